// The messages of one 16-bit text file and a display list of the messages to
// draw, each with its own position, colour, outline or shadow, line height
// and scroll position, drawn with one of the program's two bitmap fonts; and
// the stage's mission list built on it.
//
// Message file: 16-bit little-endian text beginning with the byte-order mark
// 0xFEFF. Lines end with a line feed (a carriage return before it is
// dropped) and hold at most 127 characters. The rest of the first line,
// after the mark, is the message count M; then M messages, each a header
// line "id,lineCount" (the id is not used: messages are numbered 1 to M in
// file order) followed by lineCount text lines.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/services/linkedlist.h"

#include <cstdint>
#include <string>
#include <vector>

class VoskBitmapFont;

constexpr int kTextLineCapacity = 128;
constexpr std::uint8_t kDefaultLineHeight = 22;

struct textMsgDisplay
{
    std::uint32_t message; // 1-based
    std::int32_t x, y;
    std::int32_t visibleLines; // 0 or less: all lines
    std::int32_t firstLine;
    std::uint8_t red, green, blue;
    std::int32_t mode; // 0 plain, 1 outline, 2 shadow
    std::uint8_t outlineRed, outlineGreen, outlineBlue;
    std::uint8_t lineHeight;
};

class textMsg
{
public:
    textMsg() = default;
    ~textMsg() { Free(); }
    textMsg(const textMsg&) = delete;
    textMsg& operator=(const textMsg&) = delete;

    // Reads name in the current language folder through the pack layer; a
    // file that cannot be opened leaves an empty object. 1 when read.
    int Load(const char* name, int small, std::int32_t centreX, std::int32_t letterGap);
    void Free();

    std::int32_t Add(std::uint32_t message, std::int32_t x, std::int32_t y, std::uint8_t red,
                     std::uint8_t green, std::uint8_t blue, std::int32_t visibleLines,
                     std::int32_t mode, std::uint8_t outlineRed, std::uint8_t outlineGreen,
                     std::uint8_t outlineBlue, std::uint8_t lineHeight);
    // 0 for a message number outside 1 to M.
    std::int32_t GetLineCount(std::uint32_t message) const;
    void Clear();
    int PageDown(std::uint32_t message);
    int IsLastPage(std::uint32_t message);
    int Update(float dt);
    void Render();
    void SetTextColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

    // Operations nothing calls.
    void RemoveMessage(std::uint32_t message);
    void ScrollUp(std::uint32_t message);
    void ScrollDown(std::uint32_t message);
    void PageUp(std::uint32_t message);
    // count pairs of (type, value): 0 integer, 1 double, 2 character, 3 a
    // 16-bit string (a pointer); 0 pairs switches substitution off.
    void SetFormatArgs(int count, ...);

    std::int32_t GetMessageCount() const { return static_cast<std::int32_t>(m_messages.size()); }
    const std::u16string* GetLine(std::uint32_t message, std::int32_t line) const;
    textMsgDisplay* FindDisplay(std::uint32_t message);
    VoskBitmapFont* GetFont() const { return m_font; }
    void SetFont(VoskBitmapFont* font) { m_font = font; }
    std::int32_t GetDisplayCount() const
    {
        return m_display != nullptr ? m_display->GetCount() : 0;
    }
    // The font and the position lines centre on.
    void SetLayout(std::int32_t centreX, std::int32_t letterGap);

private:
    std::int32_t drawGlyph(char16_t c, std::int32_t x, std::int32_t y, const textMsgDisplay& d);
    std::int32_t glyphAdvance(char16_t c);
    void clearFormatArgs();

    std::vector<std::vector<std::u16string>> m_messages;
    VoskBitmapFont* m_font = nullptr;
    LinkedList* m_display = nullptr;
    std::int32_t m_small = 0;
    LinkedList* m_formatArgs = nullptr;
    std::int32_t m_substitute = 0;
    std::int32_t m_centreX = 0;
    std::int32_t m_letterGap = 0;
};

constexpr int kMissionLineRows = 8;

class MissionText
{
public:
    MissionText() = default;
    ~MissionText() { Free(); }
    MissionText(const MissionText&) = delete;
    MissionText& operator=(const MissionText&) = delete;

    // The stage's mission file; only x is used.
    int Load(std::int32_t x, std::int32_t y, std::int32_t z);
    // The same with a given file (for tests and tools).
    int LoadFile(const char* name, std::int32_t x);
    void Free();
    void Update(float dt);
    void Render();
    // Missions outside 1 to the count are ignored.
    void MarkDone(std::int32_t n);
    void Select(std::int32_t n);
    int SelectFirstOpen();
    // The world position of the selected mission's target, as the stage event
    // manager keeps it; null when nothing is selected or it has none.
    const RwV3d* GetSelectedTarget() const;
    std::int32_t GetLineCount(std::int32_t n) const;

    std::int32_t GetSelected() const { return m_selected; }
    std::int32_t GetCount() const { return m_count; }
    int IsDone(std::int32_t n) const;
    textMsg* GetText() const { return m_text; }
    // The y of line row i (0 to 7).
    std::int32_t GetRowY(int i) const { return i >= 0 && i < kMissionLineRows ? m_rowY[i] : 0; }

private:
    textMsg* m_text = nullptr;
    std::int32_t* m_done = nullptr;
    std::int32_t m_selected = 0;
    std::int32_t m_count = 0;
    std::int32_t m_rowY[kMissionLineRows] = {};
};
