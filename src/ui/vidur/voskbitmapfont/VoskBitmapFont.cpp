/*
 * Parses a font image into glyphs kept by character code, builds textures from them on demand and
 * draws text as textured strips from a moving pen. Drawing asks the cache for a code; a miss makes
 * a raster from the one-bit bitmap, evicting an entry first when the limit is reached. Measuring
 * needs glyph widths alone and moves no pen, and box drawing measures its lines before it draws
 * them. Cache entries point at glyphs the glyph list owns, so a glyph must outlive its entries.
 * The flat functions that take a font do nothing when it is null.
 */
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include "engine/core/rwfile.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/debugout.h"
#include "src/ui/uidraw.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. Bytes 01
// 02 03 04 give 0x01020304 with big set and 0x04030201 without.
std::uint32_t read32(const std::uint8_t* p, bool big)
{
    return big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                     (std::uint32_t{p[2]} << 8) | p[3]
               : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                     (std::uint32_t{p[1]} << 8) | p[0];
}

std::uint16_t read16(const std::uint8_t* p, bool big)
{
    return static_cast<std::uint16_t>(big ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

// Starts at 2, so 0 and 1 also give 2; 16 stays 16 and 17 becomes 32. Glyph sides fit in a byte,
// so the result here is at most 256 and the shift cannot overflow.
std::uint32_t powerOfTwoAtLeast(std::uint32_t n)
{
    std::uint32_t p = 2;
    while (p < n)
        p <<= 1;
    return p;
}

// Slot 0 is the large font, slot 1 the small one. The pointers are borrowed: replacing them
// deletes nothing.
VoskBitmapFont* g_fonts[2] = {nullptr, nullptr};
} // namespace

// Rows follow each other without padding, so only the total is rounded up to whole bytes. A 5 by 7
// glyph has 35 bits and takes (35 + 7) / 8 = 5 bytes, where padded rows would take 7.
std::uint32_t VbfBitmapBytes(std::uint32_t width, std::uint32_t height)
{
    return (width * height + 7) / 8;
}

// --- Glyphs ------------------------------------------------------------------

VoskBitmapGlyph::VoskBitmapGlyph(const VoskBitmapGlyphInfo& info, const std::uint8_t* bitmap)
    : m_stInfo(info), m_bitmap(info.bitmapSize)
{
    // Without source bytes the buffer keeps its zero fill, which makes a blank glyph of the stated
    // size.
    if (bitmap != nullptr && info.bitmapSize > 0)
        std::memcpy(m_bitmap.data(), bitmap, info.bitmapSize);
}

VoskBitmapGlyph::VoskBitmapGlyph(std::uint16_t code, std::uint8_t width, std::uint8_t height)
{
    m_stInfo.code = code;
    m_stInfo.byWidth = width;
    m_stInfo.byHeight = height;
    resize();
}

// Brings the derived sizes back in step with width and height. Bytes added by growth are zero, but
// existing bits are not rearranged: a pixel's bit number depends on the width, so a new width
// makes old ink appear at other places.
void VoskBitmapGlyph::resize()
{
    m_stInfo.byBytesPerRow = static_cast<std::uint8_t>((m_stInfo.byWidth + 7) / 8);
    m_stInfo.bitmapSize =
        static_cast<std::uint16_t>(VbfBitmapBytes(m_stInfo.byWidth, m_stInfo.byHeight));
    m_bitmap.resize(m_stInfo.bitmapSize, 0);
}

void VoskBitmapGlyph::SetWidth(std::uint8_t width)
{
    m_stInfo.byWidth = width;
    resize();
}

void VoskBitmapGlyph::SetHeight(std::uint8_t height)
{
    m_stInfo.byHeight = height;
    resize();
}

// Copies the bytes, so the caller keeps its buffer. The stored size follows count, not width and
// height.
void VoskBitmapGlyph::SetBitmap(const std::uint8_t* bytes, std::uint16_t count)
{
    m_bitmap.assign(bytes, bytes + count);
    m_stInfo.bitmapSize = count;
}

void VoskBitmapGlyph::SetPixel(std::uint32_t uiX, std::uint32_t uiY, bool on)
{
    POMEL_ASSERT(uiX < m_stInfo.byWidth);
    POMEL_ASSERT(uiY < m_stInfo.byHeight);
    // Pixels are numbered row after row with no gap, lowest bit of each byte first. In a glyph 10
    // wide, pixel (3, 2) is bit 23, which is byte 2 with mask 0x80.
    const std::uint32_t bit = uiY * m_stInfo.byWidth + uiX;
    if (bit / 8 >= m_bitmap.size()) return;
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    if (on)
        m_bitmap[bit / 8] |= mask;
    else
        m_bitmap[bit / 8] &= static_cast<std::uint8_t>(~mask);
}

int VoskBitmapGlyph::GetPixel(std::uint32_t uiX, std::uint32_t uiY) const
{
    POMEL_ASSERT(uiX < m_stInfo.byWidth);
    POMEL_ASSERT(uiY < m_stInfo.byHeight);
    const std::uint32_t bit = uiY * m_stInfo.byWidth + uiX;
    // A glyph whose bitmap was replaced by fewer bytes reads blank there.
    if (bit / 8 >= m_bitmap.size()) return 0;
    return (m_bitmap[bit / 8] >> (bit % 8)) & 1;
}

// --- Rasters -------------------------------------------------------------------

RwRaster* MakeGlyphRaster(const VoskBitmapGlyph& glyph)
{
    // The raster returned belongs to the caller. Null means it could not be created or locked.
    const std::uint32_t gw = glyph.GetWidth();
    const std::uint32_t gh = glyph.GetHeight();
    const std::uint32_t tw = powerOfTwoAtLeast(gw);
    const std::uint32_t th = powerOfTwoAtLeast(gh);
    RwRaster* raster = RwRasterCreate(static_cast<RwInt32>(tw), static_cast<RwInt32>(th), 32,
                                      rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    if (raster == nullptr) return nullptr;
    RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
    if (pixels == nullptr)
    {
        // Nobody else holds the raster yet, so it has to be destroyed here or it would be lost.
        RwRasterDestroy(raster);
        return nullptr;
    }
    // The stride is in bytes and may be more than four times the width, so rows are located with
    // it and not with tw.
    const RwInt32 stride = RwRasterGetStride(raster);

    // Alpha of every glyph pixel, with 255 standing for opaque white ink;
    // then the interior is softened in two passes, across and down.
    const std::size_t n = std::size_t(gw) * gh;
    std::vector<std::uint8_t> alpha(n, 0);
    std::vector<std::uint8_t> white(n, 0);
    for (std::uint32_t y = 0; y < gh; ++y)
        for (std::uint32_t x = 0; x < gw; ++x)
            if (glyph.GetPixel(x, y))
            {
                alpha[y * gw + x] = 255;
                white[y * gw + x] = 1;
            }
    // Only pixels with a neighbour on all four sides are softened; the outermost rows and columns
    // keep their hard on or off alpha. A glyph under 3 pixels either way has no such interior.
    if (gw >= 3 && gh >= 3)
    {
        std::vector<std::uint8_t> scratch(n, 0);
        // Each pixel is averaged with the one to its right, then below with the one under it. Ink
        // with blank pixels on both those sides goes from 255 to 127 in this pass and to 63 in the
        // next.
        for (std::uint32_t y = 1; y + 1 < gh; ++y)
            for (std::uint32_t x = 1; x + 1 < gw; ++x)
                scratch[y * gw + x] =
                    static_cast<std::uint8_t>((alpha[y * gw + x] + alpha[y * gw + x + 1]) / 2);
        for (std::uint32_t y = 1; y + 1 < gh; ++y)
            for (std::uint32_t x = 1; x + 1 < gw; ++x)
            {
                alpha[y * gw + x] = static_cast<std::uint8_t>(
                    (scratch[y * gw + x] + scratch[(y + 1) * gw + x]) / 2);
                // Interior pixels turn white whether inked or not: a blank one that gained alpha
                // from its neighbours would otherwise be drawn black.
                white[y * gw + x] = 1;
            }
    }
    RwColorRGBA clear = {0, 0, 0, 0};
    const RwUInt32 blank = RwPixelFromColor(&clear, rwRASTERFORMAT8888);
    for (std::uint32_t y = 0; y < th; ++y)
    {
        auto* row = reinterpret_cast<RwUInt32*>(pixels + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < tw; ++x)
        {
            // Padding is handled first because alpha and white hold only gw by gh values; indexing
            // them with a padding position would read the wrong pixel or run past the end.
            if (x >= gw || y >= gh)
            {
                row[x] = blank;
                continue;
            }
            const std::uint8_t c = white[y * gw + x] ? 255 : 0;
            RwColorRGBA colour = {c, c, c, alpha[y * gw + x]};
            row[x] = RwPixelFromColor(&colour, rwRASTERFORMAT8888);
        }
    }
    RwRasterUnlock(raster);
    return raster;
}

// --- The font ----------------------------------------------------------------

VoskBitmapFont::VoskBitmapFont()
{
    // Colour is set here and by the colour setters only. DrawChar rewrites position and texture
    // coordinates and leaves it alone, so a colour lasts until it is changed.
    for (RwIm2DVertex& v : m_quad)
        v = RwIm2DVertex{0.0f, 0.0f, 0.0f, 1.0f, kWhite, 0.0f, 0.0f};
}

VoskBitmapFont::~VoskBitmapFont()
{
    // The game calls Release before deleting; a font dropped without it still
    // frees its glyphs (rasters belong to the engine and may be gone).
    for (void* g = m_glyphs.First(); g != nullptr; g = m_glyphs.Next())
        delete static_cast<VoskBitmapGlyph*>(g);
    for (void* e = m_cache.First(); e != nullptr; e = m_cache.Next())
        delete static_cast<VoskGlyphCacheEntry*>(e);
}

// A failure to open or read returns before parsing, so the glyphs and m_loadState stay as they
// were.
int VoskBitmapFont::LoadFontFile(const char* name)
{
    RwFile* file = name != nullptr ? RwFileOpen(name, "rb") : nullptr;
    if (file == nullptr)
    {
        DebugPrintf("VoskBitmapFont: cannot open %s\n", name != nullptr ? name : "(null)");
        return 0;
    }
    // The position after seeking to the end is the file size. The second seek is needed because
    // the read would otherwise start at the end.
    RwFileSeek(file, 0, 2);
    const RwInt32 size = RwFileTell(file);
    RwFileSeek(file, 0, 0);
    if (size <= 0)
    {
        RwFileClose(file);
        DebugPrintf("VoskBitmapFont: %s is empty\n", name);
        return 0;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const RwUInt32 read = RwFileRead(bytes.data(), 1, static_cast<RwUInt32>(size), file);
    RwFileClose(file);
    if (read != static_cast<RwUInt32>(size))
    {
        DebugPrintf("VoskBitmapFont: short read of %s\n", name);
        return 0;
    }
    return ParseImage(bytes.data(), bytes.size());
}

int VoskBitmapFont::ParseImage(const std::uint8_t* bytes, std::size_t length)
{
    return parse(bytes, length, false);
}

int VoskBitmapFont::ParseSwappedFontImage(const std::uint8_t* bytes, std::size_t length)
{
    return parse(bytes, length, true);
}

int VoskBitmapFont::parse(const std::uint8_t* bytes, std::size_t length, bool big)
{
    // Each rejection goes through here, so the state, the log line and the 0 result stay together.
    auto refuse = [this](std::int32_t state, const char* why)
    {
        m_loadState = state;
        DebugPrintf("VoskBitmapFont: %s\n", why);
        return 0;
    };
    if (bytes == nullptr || length < kVbfHeaderSize) return refuse(kVbfTruncated, "short header");
    if (read32(bytes, big) != VoskBF_SIGNATURE) return refuse(kVbfBadSignature, "bad signature");
    if (read32(bytes + 4, big) != VoskBF_VERSION) return refuse(kVbfBadVersion, "bad version");
    // Held in 64 bits so that the offset sums and the count times the record size cannot wrap
    // round and slip past the length checks.
    const std::uint64_t count = read32(bytes + 8, big);
    const std::uint64_t tableOffset = read32(bytes + 12, big);
    const std::uint64_t bitmapOffset = read32(bytes + 20, big);
    // An offset equal to the length passes, which lets a font with no glyphs end right after its
    // header.
    if (tableOffset > length || bitmapOffset > length)
        return refuse(kVbfBadOffset, "offset outside the file");
    if (tableOffset + count * kVbfRecordSize > length)
        return refuse(kVbfTruncated, "glyph table runs past the end");

    // Everything is checked before the first glyph joins the font, so that a
    // refused file leaves it as it was.
    std::uint64_t run = 0;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const std::uint8_t* r = bytes + tableOffset + i * kVbfRecordSize;
        const std::uint16_t size = read16(r + 6, big);
        // A record may state more bytes than its pixels need, but not fewer. An 8 by 16 glyph
        // needs 16: 20 is accepted, 15 is refused.
        if (size < VbfBitmapBytes(r[2], r[3]))
            return refuse(kVbfUndersizedBitmap, "bitmap smaller than its glyph");
        run += size;
    }
    if (bitmapOffset + run > length) return refuse(kVbfTruncated, "bitmaps run past the end");

    const std::uint8_t* bitmap = bytes + bitmapOffset;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const std::uint8_t* r = bytes + tableOffset + i * kVbfRecordSize;
        VoskBitmapGlyphInfo info;
        info.code = read16(r, big);
        info.byWidth = r[2];
        info.byHeight = r[3];
        info.byBytesPerRow = r[4];
        info.bitmapSize = read16(r + 6, big);
        info.userValue = read32(r + 8, big);
        AddGlyph(new VoskBitmapGlyph(info, bitmap));
        // Steps by info and not by the glyph, which AddGlyph has already deleted if its code was a
        // duplicate. The step is due even then, or each later glyph would get the wrong bitmap.
        bitmap += info.bitmapSize;
    }
    // A second image adds to the first: the maximum sizes can only grow, while the default
    // character is taken from the latest image.
    m_byMaxWidth = std::max(m_byMaxWidth, bytes[28]);
    m_byMaxHeight = std::max(m_byMaxHeight, bytes[29]);
    m_defaultChar = read16(bytes + 30, big);
    m_loadState = kVbfLoadOk;
    return 1;
}

// Takes ownership whatever the result. After a 0 for a duplicate the pointer is dead, so callers
// must not touch it again.
int VoskBitmapFont::AddGlyph(VoskBitmapGlyph* glyph)
{
    if (glyph == nullptr) return 0;
    if (m_glyphs.Find(glyph->GetCode()) != nullptr)
    {
        // The first glyph of a code stays.
        delete glyph;
        return 0;
    }
    m_glyphs.Insert(glyph->GetCode(), glyph);
    return 1;
}

int VoskBitmapFont::RemoveGlyph(std::uint16_t code)
{
    auto* glyph = static_cast<VoskBitmapGlyph*>(m_glyphs.Find(code));
    if (glyph == nullptr) return 0;
    // A cached raster keeps pointing at its glyph: it goes too.
    if (auto* entry = static_cast<VoskGlyphCacheEntry*>(m_cache.Find(code)))
    {
        if (entry->raster != nullptr) RwRasterDestroy(entry->raster);
        delete entry;
        m_cache.Remove(code);
    }
    m_glyphs.Remove(code);
    delete glyph;
    return 1;
}

// Tries the cache, then the glyph list, then the default character. Null comes back only when the
// default is missing too. The glyph remains the font's.
VoskBitmapGlyph* VoskBitmapFont::FindGlyph(std::uint16_t code)
{
    if (auto* entry = static_cast<VoskGlyphCacheEntry*>(m_cache.Find(code))) return entry->glyph;
    if (auto* glyph = static_cast<VoskBitmapGlyph*>(m_glyphs.Find(code))) return glyph;
    return static_cast<VoskBitmapGlyph*>(m_glyphs.Find(m_defaultChar));
}

// A missing character has the width of the default glyph, the one DrawChar would draw for it. A
// glyph 7 wide at scale 2 gives 14; with fixed pitch and a maximum width of 12 it gives 24.
float VoskBitmapFont::CharWidth(std::uint16_t code)
{
    if (code == kVbfBreakMark) return 0.0f;
    if (code == kVbfWideSpace) code = u' ';
    const VoskBitmapGlyph* glyph = FindGlyph(code);
    if (glyph == nullptr) return 0.0f;
    return (m_fixedPitch ? m_byMaxWidth : glyph->GetWidth()) * m_xScale;
}

// Uses the font's tallest glyph and not those in the line, so lines are evenly spaced: height 16
// at scale 1.5 with spacing 2 gives 26. Negative spacing can bring it to 0 or below, which
// BreakLines tests for.
float VoskBitmapFont::lineHeight() const
{
    return m_byMaxHeight * m_yScale + m_lineSpacing;
}

// One walk ages the entries and finds the victim. Ages count evictions, not draws, and a cache hit
// does not reset them, so entries leave by time spent in the cache. Three entries of age 0 all
// become 1 and the first in the walk goes; with a new one added, the next eviction sees 2, 2 and
// 1.
void VoskBitmapFont::evictOne()
{
    if (m_cache.GetCount() == 0) return;
    std::uint32_t oldestKey = 0;
    std::uint32_t oldestAge = 0;
    bool found = false;
    for (void* e = m_cache.First(); e != nullptr; e = m_cache.Next())
    {
        auto* entry = static_cast<VoskGlyphCacheEntry*>(e);
        // Stops at the largest value, since wrapping to 0 would make the oldest entry look the
        // newest.
        if (entry->age != 0xFFFFFFFFu) ++entry->age;
        if (!found || entry->age > oldestAge)
        {
            found = true;
            oldestAge = entry->age;
            oldestKey = m_cache.GetKey();
        }
    }
    // Removal waits until the walk is over, because the list itself keeps the walk's position. The
    // key was saved for this, as the entry does not hold its own.
    auto* victim = static_cast<VoskGlyphCacheEntry*>(m_cache.Find(oldestKey));
    m_cache.Remove(oldestKey);
    if (victim->raster != nullptr) RwRasterDestroy(victim->raster);
    delete victim;
}

// Returns the entry for a code, building it on a miss. It is stored under the code asked for even
// when the default glyph stands in, so the next request for that missing character is a plain hit.
VoskGlyphCacheEntry* VoskBitmapFont::cacheGlyph(std::uint16_t code)
{
    if (auto* entry = static_cast<VoskGlyphCacheEntry*>(m_cache.Find(code))) return entry;
    auto* glyph = static_cast<VoskBitmapGlyph*>(m_glyphs.Find(code));
    if (glyph == nullptr) glyph = static_cast<VoskBitmapGlyph*>(m_glyphs.Find(m_defaultChar));
    // Neither the character nor the default one: nothing to draw.
    if (glyph == nullptr) return nullptr;
    // Room is made before the insertion, so the count stays within a limit of 1 or more. With
    // limit 0 an empty cache has nothing to evict, and one entry is still held because DrawChar
    // needs it.
    if (m_cacheLimit != kVbfNoCacheLimit && m_cacheLimit <= m_cache.GetCount()) evictOne();
    RwRaster* raster = MakeGlyphRaster(*glyph);
    if (raster == nullptr) return nullptr;
    auto* entry = new VoskGlyphCacheEntry;
    entry->raster = raster;
    entry->fresh = 1;
    entry->age = 0;
    entry->glyph = glyph;
    m_cache.Insert(code, entry);
    return entry;
}

// Looks without building; null means the code is not cached. The raster stays the cache's, and a
// later miss may destroy it.
RwRaster* VoskBitmapFont::GetCachedRaster(std::uint16_t code) const
{
    auto* entry = static_cast<VoskGlyphCacheEntry*>(m_cache.Find(code));
    return entry != nullptr ? entry->raster : nullptr;
}

// Draws at the pen and moves it right. When neither the character nor the default glyph exists,
// the pen stays put.
void VoskBitmapFont::DrawChar(std::uint16_t code)
{
    if (code == kVbfBreakMark) return;
    if (code == kVbfWideSpace) code = u' ';
    VoskGlyphCacheEntry* entry = cacheGlyph(code);
    if (entry == nullptr) return;
    const VoskBitmapGlyph& glyph = *entry->glyph;
    const float gw = glyph.GetWidth();
    const float gh = glyph.GetHeight();

    float left = m_penX;
    // Centres the glyph in a cell as wide as the widest glyph: 6 wide in a cell of 10 at scale 2
    // starts (10 - 6) * 2 * 0.5 = 4 pixels in.
    if (m_fixedPitch) left += (m_byMaxWidth - gw) * m_xScale * 0.5f;
    // The quad is put on whole pixels, but m_penX keeps its fraction, so the rounding does not add
    // up along a line.
    const auto X = static_cast<float>(static_cast<std::int32_t>(left));
    const auto Y = static_cast<float>(static_cast<std::int32_t>(m_penY));
    const float W = gw * m_xScale;
    const float H = gh * m_yScale;
    const float Tw = static_cast<float>(RwRasterGetWidth(entry->raster));
    const float Th = static_cast<float>(RwRasterGetHeight(entry->raster));
    const float z = UINearScreenZ();
    const float rhw = UICurrentCameraRhw();
    // Both edges shift by half a texel, which puts texel centres on Direct3D 8's pixel centres,
    // and the span stays gw texels. A glyph 10 wide in a texture of 16 runs from 0.5 / 16 to 10.5
    // / 16.
    const float uR = (gw + 0.5f) / Tw, uL = 0.5f / Tw;
    const float vB = (gh + 0.5f) / Th, vT = 0.5f / Th;
    // Corners run bottom right, top right, bottom left, top left, the zigzag a strip needs.
    // SetVertexColor numbers them the same way.
    const float xs[4] = {X + W, X + W, X, X};
    const float ys[4] = {Y + H, Y, Y + H, Y};
    const float us[4] = {uR, uR, uL, uL};
    const float vs[4] = {vB, vT, vB, vT};
    for (int i = 0; i < 4; ++i)
    {
        m_quad[i].x = xs[i];
        m_quad[i].y = ys[i];
        m_quad[i].z = z;
        m_quad[i].rhw = rhw;
        m_quad[i].u = us[i];
        m_quad[i].v = vs[i];
    }
    UISetTextureRaster(entry->raster);
    UIDrawStrip(m_quad, 4);
    entry->fresh = 0;
    m_penX += (m_fixedPitch ? m_byMaxWidth * m_xScale : W) + m_letterSpacing;
}

// A negative count means up to the terminator. A newline ends the line undrawn but is counted, so
// the caller's offset moves past it: "ab\ncd" with count -1 draws two characters and returns 3.
// Even empty or null text moves the pen down a line.
int VoskBitmapFont::DrawLine(const char16_t* text, int count)
{
    const float startX = m_penX;
    int taken = 0;
    if (text != nullptr)
    {
        while (count < 0 || taken < count)
        {
            const char16_t c = text[taken];
            if (c == 0) break;
            ++taken;
            if (c == u'\n') break;
            DrawChar(c);
        }
    }
    m_penX = startX;
    m_penY += lineHeight();
    return taken;
}

// Returns how many characters the next line takes, and their width through width when that is not
// null. Without word wrap the line may end after any character; with it, only after a space, a
// break mark or the end of the text or line.
int VoskBitmapFont::MeasureLine(const char16_t* text, float boundWidth, float* width)
{
    float lineWidth = 0.0f;
    int count = 0;
    if (text == nullptr)
    {
        if (width != nullptr) *width = 0.0f;
        return 0;
    }
    if (!m_wordWrap)
    {
        for (int i = 0;; ++i)
        {
            const char16_t c = text[i];
            if (c == 0) break;
            if (c == u'\n')
            {
                ++count;
                break;
            }
            // A break mark has no width and is simply passed over; a
            // character that alone is wider than the bound ends the line
            // empty, and the caller stops there.
            const float w = CharWidth(c);
            if (lineWidth + w > boundWidth) break;
            lineWidth += w;
            ++count;
        }
    }
    else
    {
        float wordWidth = 0.0f;
        for (int i = 0;; ++i)
        {
            const char16_t c = text[i];
            if (c == 0 || c == u'\n')
            {
                // The last word joins only if it fits whole. Otherwise count stays at the last
                // break, or at 0 if there was none, which tells BreakLines to stop.
                if (lineWidth + wordWidth <= boundWidth)
                {
                    lineWidth += wordWidth;
                    count = i + (c == u'\n' ? 1 : 0);
                }
                break;
            }
            wordWidth += CharWidth(c);
            if (c == u' ' || c == kVbfBreakMark)
            {
                // The space belongs to the word before it and must fit with it. With characters 10
                // wide and a bound of 50, "abc def" takes "abc " as 4 characters and 40 wide;
                // "def" would make 70, so it is left for the next line.
                if (lineWidth + wordWidth > boundWidth) break;
                lineWidth += wordWidth;
                wordWidth = 0.0f;
                count = i + 1;
            }
        }
    }
    if (width != nullptr) *width = lineWidth;
    return count;
}

// Splits text into the lines that fit the box. Each output may be null; lengths and widths, when
// given, need room for kVbfMaxLines values.
int VoskBitmapFont::BreakLines(const char16_t* text, float boundWidth, float boundHeight,
                               int* lengths, float* widths, float* widest, float* height)
{
    const float lh = lineHeight();
    int lines = 0;
    float most = 0.0f;
    // A line height of 0 or less would never fill the box, and a box lower
    // than one line holds none.
    if (text != nullptr && lh > 0.0f && boundHeight >= lh)
    {
        int pos = 0;
        while (lines < kVbfMaxLines && (lines + 1) * lh <= boundHeight && text[pos] != 0)
        {
            float w = 0.0f;
            const int n = MeasureLine(text + pos, boundWidth, &w);
            // A word wider than the box: the text cannot advance.
            if (n <= 0) break;
            if (lengths != nullptr) lengths[lines] = n;
            if (widths != nullptr) widths[lines] = w;
            most = std::max(most, w);
            pos += n;
            ++lines;
        }
    }
    if (widest != nullptr) *widest = most;
    // Measures from the top of the first line to the top of the last, so one line gives 0 and
    // three lines of 20 give 40.
    if (height != nullptr) *height = lines > 0 ? lines * lh - lh : 0.0f;
    return lines;
}

// The count drawn is also the offset of the next line. This holds because measured lengths include
// the newline, just as DrawLine's result does. Null text yields no lines and is never read.
int VoskBitmapFont::DrawTextBox(const char16_t* text, float boundWidth, float boundHeight)
{
    int lengths[kVbfMaxLines];
    const int lines = BreakLines(text, boundWidth, boundHeight, lengths, nullptr, nullptr, nullptr);
    int drawn = 0;
    for (int i = 0; i < lines; ++i)
        drawn += DrawLine(text + drawn, lengths[i]);
    return drawn;
}

// Goes before the text is drawn, since DrawChar sets nothing but the texture. The former states
// are not saved, so a caller that needs them must set them again.
void VoskBitmapFont::BeginDraw()
{
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    UISetRenderState(rwRENDERSTATESRCBLEND, 5);
    UISetRenderState(rwRENDERSTATEDESTBLEND, 6);
}

// Empties the font but leaves the object usable for another load. It destroys rasters, so it
// belongs before the engine shuts down. Clearing the cache after the glyphs works because that
// step never follows an entry's glyph pointer.
void VoskBitmapFont::Release()
{
    for (void* g = m_glyphs.First(); g != nullptr; g = m_glyphs.Next())
        delete static_cast<VoskBitmapGlyph*>(g);
    m_glyphs.Clear();
    ClearGlyphCache();
}

void VoskBitmapFont::ClearGlyphCache()
{
    for (void* e = m_cache.First(); e != nullptr; e = m_cache.Next())
    {
        auto* entry = static_cast<VoskGlyphCacheEntry*>(e);
        if (entry->raster != nullptr) RwRasterDestroy(entry->raster);
        delete entry;
    }
    m_cache.Clear();
}

void VoskBitmapFont::SetCacheLimit(std::uint32_t limit)
{
    // A limit below the present count drops the whole cache, not just the excess. The glyphs
    // remain, so later draws rebuild what they need.
    m_cacheLimit = limit;
    // Only the cache holds its rasters: emptying it frees them, or they
    // would outlive every reference to them.
    if (m_cache.GetCount() > limit) ClearGlyphCache();
}

void VoskBitmapFont::RemoveCachedGlyph(std::uint16_t code)
{
    auto* entry = static_cast<VoskGlyphCacheEntry*>(m_cache.Find(code));
    if (entry == nullptr) return;
    m_cache.Remove(code);
    delete entry;
}

void VoskBitmapFont::SetVertexColor(int corner, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                    std::uint8_t a)
{
    if (corner < 0 || corner > 3) return;
    // Packed with alpha in the top byte, then red, green and blue: 16, 32, 48 with alpha 255 gives
    // 0xFF102030.
    m_quad[corner].emissiveColor =
        (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

void VoskBitmapFont::SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    for (int i = 0; i < 4; ++i)
        SetVertexColor(i, r, g, b, a);
}

std::uint32_t VoskBitmapFont::GetVertexColor(int corner) const
{
    // The 0 for a corner out of range is also a valid colour, transparent black, so it cannot
    // serve as an error check.
    return corner >= 0 && corner <= 3 ? m_quad[corner].emissiveColor : 0;
}

// --- The program's fonts and the flat set ------------------------------------

VoskBitmapFont* GetFrameworkFont(int small)
{
    // Null until SetFrameworkFonts has installed a font in that slot.
    return g_fonts[small != 0 ? 1 : 0];
}

void SetFrameworkFonts(VoskBitmapFont* large, VoskBitmapFont* small)
{
    g_fonts[0] = large;
    g_fonts[1] = small;
}

VoskBitmapFont* VbfCreate()
{
    return new VoskBitmapFont;
}

void VbfDestroy(VoskBitmapFont* font)
{
    if (font == nullptr) return;
    // Release comes first because it destroys the cached rasters; the destructor frees only the
    // entries that point at them.
    font->Release();
    delete font;
}

int VbfLoadFile(VoskBitmapFont* font, const char* name)
{
    return font != nullptr ? font->LoadFontFile(name) : 0;
}

int VbfParse(VoskBitmapFont* font, const std::uint8_t* bytes, std::size_t length)
{
    return font != nullptr ? font->ParseImage(bytes, length) : 0;
}

void VbfSetPen(VoskBitmapFont* font, float x, float y)
{
    if (font == nullptr) return;
    font->m_penX = x;
    font->m_penY = y;
}

void VbfSetScale(VoskBitmapFont* font, float x, float y)
{
    if (font == nullptr) return;
    font->m_xScale = x;
    font->m_yScale = y;
}

void VbfSetSpacing(VoskBitmapFont* font, float letter, float line)
{
    if (font == nullptr) return;
    // Both spacings are added after scaling, so changing the scale leaves them as they are.
    font->m_letterSpacing = letter;
    font->m_lineSpacing = line;
}

void VbfSetColor(VoskBitmapFont* font, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint8_t a)
{
    if (font != nullptr) font->SetColor(r, g, b, a);
}

void VbfSetWordWrap(VoskBitmapFont* font, int on)
{
    // Only MeasureLine reads this flag, so it changes how boxes are broken into lines and not what
    // DrawLine draws.
    if (font != nullptr) font->m_wordWrap = on;
}

void VbfSetFixedPitch(VoskBitmapFont* font, int on)
{
    if (font != nullptr) font->m_fixedPitch = on;
}

void VbfBeginDraw(VoskBitmapFont* font)
{
    if (font != nullptr) font->BeginDraw();
}

void VbfDrawChar(VoskBitmapFont* font, std::uint16_t code)
{
    if (font != nullptr) font->DrawChar(code);
}

int VbfDrawLine(VoskBitmapFont* font, const char16_t* text, int count)
{
    return font != nullptr ? font->DrawLine(text, count) : 0;
}

int VbfDrawTextBox(VoskBitmapFont* font, const char16_t* text, float width, float height)
{
    return font != nullptr ? font->DrawTextBox(text, width, height) : 0;
}

int VbfMeasureLine(VoskBitmapFont* font, const char16_t* text, float width, float* out)
{
    // With a null font, out is left unwritten, so callers should not rely on it then.
    return font != nullptr ? font->MeasureLine(text, width, out) : 0;
}

std::uint32_t VbfGetGlyphCount(VoskBitmapFont* font)
{
    return font != nullptr ? font->GetGlyphCount() : 0;
}

void VbfClearCache(VoskBitmapFont* font)
{
    if (font != nullptr) font->ClearGlyphCache();
}
