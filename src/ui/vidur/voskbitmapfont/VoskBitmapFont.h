// Bitmap fonts read from VBF files: 1-bit glyph bitmaps by character code,
// turned into small 32-bit texture rasters the first time a character is
// drawn (softened by a 2 x 2 box filter) and cached by code. Every character
// is one textured quad of the engine's immediate-mode 2D. The font also
// measures text, word-wraps it to a width and breaks it into lines for a box.
//
// VBF file, little-endian, offsets from the start of the file:
//   0 u32 signature 0x56424600 (bytes 00 'F' 'B' 'V'), 4 u32 version
//   0x00010200, 8 u32 glyph count, 12 u32 glyph table offset, 16 reserved,
//   20 u32 bitmap data offset, 24 reserved, 28 u8 largest width, 29 u8
//   largest height, 30 u16 default character.
//   Glyph records of 12 bytes: u16 code, u8 width, u8 height, u8 bytes per
//   row, reserved byte, u16 bitmap size, u32 user value.
//   Bitmaps back to back in table order, width x height bits without row
//   padding, least significant bit first; 1 is ink.
#pragma once

#include "engine/d3d8/rwd3d8im2d.h"
#include "src/services/idmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct RwRaster;

constexpr std::uint32_t VoskBF_SIGNATURE = 0x56424600;
constexpr std::uint32_t VoskBF_VERSION = 0x00010200;
constexpr std::uint32_t kVbfHeaderSize = 32;
constexpr std::uint32_t kVbfRecordSize = 12;

// Character codes with a meaning of their own.
constexpr char16_t kVbfBreakMark = 0xFF5C; // invisible break opportunity
constexpr char16_t kVbfWideSpace = 0xFF3F; // drawn as a space
constexpr std::uint32_t kVbfNoCacheLimit = 0xFFFFFFFFu;
// The line tables of BreakLines.
constexpr int kVbfMaxLines = 100;

// Why the last parse failed.
enum VbfLoadState : std::int32_t
{
    kVbfLoadOk = 0,
    kVbfBadSignature = 1,
    kVbfBadVersion = 2,
    kVbfTruncated = 3,       // shorter than its header, table or bitmaps say
    kVbfBadOffset = 4,       // the table or the bitmaps start outside the file
    kVbfUndersizedBitmap = 5 // a record's size is below width x height bits
};

struct VoskBitmapGlyphInfo
{
    std::uint16_t code = 0;
    std::uint8_t byWidth = 0;
    std::uint8_t byHeight = 0;
    std::uint8_t byBytesPerRow = 0;
    std::uint16_t bitmapSize = 0;
    std::uint32_t userValue = 0;
};

// Bytes a width x height bitmap needs: ceil(w x h / 8).
std::uint32_t VbfBitmapBytes(std::uint32_t width, std::uint32_t height);

class VoskBitmapGlyph
{
public:
    // Copies bitmapSize bytes of the bitmap.
    VoskBitmapGlyph(const VoskBitmapGlyphInfo& info, const std::uint8_t* bitmap);
    // An empty glyph: all bits 0.
    VoskBitmapGlyph(std::uint16_t code, std::uint8_t width, std::uint8_t height);
    VoskBitmapGlyph(const VoskBitmapGlyph& other) = default;
    VoskBitmapGlyph& operator=(const VoskBitmapGlyph& other) = default;

    std::uint16_t GetCode() const { return m_stInfo.code; }
    void SetCode(std::uint16_t code) { m_stInfo.code = code; }
    std::uint8_t GetWidth() const { return m_stInfo.byWidth; }
    std::uint8_t GetHeight() const { return m_stInfo.byHeight; }
    std::uint8_t GetBytesPerRow() const { return m_stInfo.byBytesPerRow; }
    std::uint16_t GetBitmapSize() const { return m_stInfo.bitmapSize; }
    std::uint32_t GetUserValue() const { return m_stInfo.userValue; }
    // Recompute the size and keep as much of the old bytes as fits.
    void SetWidth(std::uint8_t width);
    void SetHeight(std::uint8_t height);
    // Replaces the bitmap bytes; the size becomes count.
    void SetBitmap(const std::uint8_t* bytes, std::uint16_t count);
    const std::uint8_t* GetBitmap() const { return m_bitmap.data(); }
    void SetPixel(std::uint32_t uiX, std::uint32_t uiY, bool on);
    int GetPixel(std::uint32_t uiX, std::uint32_t uiY) const;

private:
    void resize();

    VoskBitmapGlyphInfo m_stInfo;
    std::vector<std::uint8_t> m_bitmap;
};

struct VoskGlyphCacheEntry
{
    RwRaster* raster = nullptr;
    std::uint32_t fresh = 0; // 1 when made, 0 once drawn
    std::uint32_t age = 0;
    VoskBitmapGlyph* glyph = nullptr;
};

class VoskBitmapFont
{
public:
    VoskBitmapFont();
    ~VoskBitmapFont();
    VoskBitmapFont(const VoskBitmapFont&) = delete;
    VoskBitmapFont& operator=(const VoskBitmapFont&) = delete;

    // Reads a whole file through the engine's file systems and parses it.
    int LoadFontFile(const char* name);
    // 1, or 0 with the load state set and the font unchanged otherwise.
    int ParseImage(const std::uint8_t* bytes, std::size_t length);
    // The same for a file whose multi-byte fields are big-endian.
    int ParseSwappedFontImage(const std::uint8_t* bytes, std::size_t length);

    VoskBitmapGlyph* FindGlyph(std::uint16_t code);
    void DrawChar(std::uint16_t code);
    int DrawLine(const char16_t* text, int count);
    int MeasureLine(const char16_t* text, float boundWidth, float* width);
    int BreakLines(const char16_t* text, float boundWidth, float boundHeight, int* lengths,
                   float* widths, float* widest, float* height);
    int DrawTextBox(const char16_t* text, float boundWidth, float boundHeight);
    void BeginDraw();

    void Release();
    void ClearGlyphCache();
    void SetCacheLimit(std::uint32_t limit);
    std::uint32_t GetCacheLimit() const { return m_cacheLimit; }
    std::uint32_t GetCacheCount() const { return m_cache.GetCount(); }
    void RemoveCachedGlyph(std::uint16_t code);
    // The cached raster of a code, or null.
    RwRaster* GetCachedRaster(std::uint16_t code) const;

    // Inserts a glyph the font then owns; 0 (and the glyph deleted) when the
    // code is already present.
    int AddGlyph(VoskBitmapGlyph* glyph);
    int RemoveGlyph(std::uint16_t code);
    std::uint32_t GetGlyphCount() const { return m_glyphs.GetCount(); }

    void SetVertexColor(int corner, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    std::uint32_t GetVertexColor(int corner) const;
    // The quad of the last character drawn (its colours are the template's).
    const RwIm2DVertex* GetQuad() const { return m_quad; }

    std::uint8_t GetMaxWidth() const { return m_byMaxWidth; }
    std::uint8_t GetMaxHeight() const { return m_byMaxHeight; }
    std::uint16_t GetDefaultChar() const { return m_defaultChar; }
    std::int32_t GetLoadState() const { return m_loadState; }

    // Width of one character as measuring counts it.
    float CharWidth(std::uint16_t code);

    // Plain settings the text modules write directly.
    std::int32_t m_fixedPitch = 0;
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_letterSpacing = 0.0f;
    float m_lineSpacing = 0.0f;
    float m_penX = 0.0f;
    float m_penY = 0.0f;
    std::int32_t m_wordWrap = 1;

private:
    int parse(const std::uint8_t* bytes, std::size_t length, bool bigEndian);
    VoskGlyphCacheEntry* cacheGlyph(std::uint16_t code);
    void evictOne();
    float lineHeight() const;

    std::uint16_t m_defaultChar = 0;
    IdMap m_glyphs;
    std::uint8_t m_byMaxWidth = 0;
    std::uint8_t m_byMaxHeight = 0;
    std::int32_t m_loadState = kVbfLoadOk;
    IdMap m_cache;
    std::uint32_t m_cacheLimit = kVbfNoCacheLimit;
    RwIm2DVertex m_quad[4];
};

// The glyph's texture raster: 32-bit, each side the smallest power of two of
// at least 2 that holds the glyph; ink opaque white, softened inside. Null
// when the device cannot make it.
RwRaster* MakeGlyphRaster(const VoskBitmapGlyph& glyph);

// The program's two fonts, large and small, once start-up has loaded them
// (null before).
VoskBitmapFont* GetFrameworkFont(int small);
void SetFrameworkFonts(VoskBitmapFont* large, VoskBitmapFont* small);

// The flat set over a font, for callers outside the game's classes.
VoskBitmapFont* VbfCreate();
void VbfDestroy(VoskBitmapFont* font);
int VbfLoadFile(VoskBitmapFont* font, const char* name);
int VbfParse(VoskBitmapFont* font, const std::uint8_t* bytes, std::size_t length);
void VbfSetPen(VoskBitmapFont* font, float x, float y);
void VbfSetScale(VoskBitmapFont* font, float x, float y);
void VbfSetSpacing(VoskBitmapFont* font, float letter, float line);
void VbfSetColor(VoskBitmapFont* font, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a);
void VbfSetWordWrap(VoskBitmapFont* font, int on);
void VbfSetFixedPitch(VoskBitmapFont* font, int on);
void VbfBeginDraw(VoskBitmapFont* font);
void VbfDrawChar(VoskBitmapFont* font, std::uint16_t code);
int VbfDrawLine(VoskBitmapFont* font, const char16_t* text, int count);
int VbfDrawTextBox(VoskBitmapFont* font, const char16_t* text, float width, float height);
int VbfMeasureLine(VoskBitmapFont* font, const char16_t* text, float width, float* out);
std::uint32_t VbfGetGlyphCount(VoskBitmapFont* font);
void VbfClearCache(VoskBitmapFont* font);
