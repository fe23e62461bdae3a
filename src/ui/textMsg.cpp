/*
 * Reads text messages from a localized file, keeps a list of those on display and draws them glyph
 * by glyph with a bitmap font. Load comes first, since it picks the font and fills the messages;
 * Add then puts a message on the display list, the scroll and page calls move its first line, and
 * Render walks the list. SetFormatArgs supplies the strings that replace '#' while drawing. The
 * mission part shows a stage's missions as such messages and keeps a done flag for each and one
 * selection. Messages and missions are numbered from 1, and a selection of 0 means none.
 */
#include "src/ui/textMsg.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/common/wideline.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/VPKlib.h"
#include "src/services/directions.h"
#include "src/ui/uidraw.h"
#include "src/ui/uiservices.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <cstdarg>
#include <cstdio>

namespace
{
bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The first token of a line with the given separators.
std::u16string firstToken(const char16_t* text, bool (*separator)(char16_t))
{
    // Leading separators are skipped, so an empty line or one of separators alone gives an empty
    // string.
    std::size_t i = 0;
    while (text[i] != 0 && separator(text[i]))
        ++i;
    const std::size_t start = i;
    while (text[i] != 0 && !separator(text[i]))
        ++i;
    return std::u16string(text + start, i - start);
}

// Spaces do not separate, so they stay part of a header token.
bool isHeaderSeparator(char16_t c)
{
    return c == u',' || isLineBreak(c);
}

// Screen y of each line row; LoadFile gives each mission the row where the one before it ended.
const std::int32_t kMissionRows[kMissionLineRows] = {125, 162, 201, 239, 278, 317, 356, 394};
} // namespace

// Returns 0 when the file cannot be opened, but the font, the layout and an empty display list are
// set by then, so later calls find no messages rather than stale ones.
int textMsg::Load(const char* name, int small, std::int32_t centreX, std::int32_t letterGap)
{
    Free();
    m_font = GetFrameworkFont(small);
    m_small = small;
    m_centreX = centreX;
    m_letterGap = letterGap;
    m_display = new LinkedList;
    PackFile* file = name != nullptr ? PackOpenLocalized("", name, "rb") : nullptr;
    if (file == nullptr) return 0;

    // The first character is used up whether or not it is the mark; a wrong one is only reported
    // and reading goes on.
    if (PackGetwc(file) != kByteOrderMark)
        DebugPrintf("textMsg: %s does not begin with the byte-order mark\n", name);
    char16_t line[kTextLineCapacity];
    std::int32_t count = PackGetws(line, kTextLineCapacity, file) != nullptr ? WideToInt(line) : 0;
    // Messages are added as they are read, so a count larger than the file
    // costs nothing and the file's end keeps what was read.
    for (std::int32_t m = 0; m < count; ++m)
    {
        if (PackGetws(line, kTextLineCapacity, file) == nullptr) break;
        // A header's first token is passed over and its second is the line count: "3,2" leaves i
        // at the comma, and firstToken returns "2".
        std::size_t i = 0;
        while (line[i] != 0 && isHeaderSeparator(line[i]))
            ++i;
        while (line[i] != 0 && !isHeaderSeparator(line[i]))
            ++i;
        const std::int32_t lineCount = WideToInt(firstToken(line + i, isHeaderSeparator).c_str());
        m_messages.emplace_back();
        std::vector<std::u16string>& lines = m_messages.back();
        for (std::int32_t l = 0; l < lineCount; ++l)
        {
            // When the file ends inside a message, the message stays with the lines read so far.
            if (PackGetws(line, kTextLineCapacity, file) == nullptr) break;
            // Cuts the line's ending only, so commas and spaces remain; a blank line is stored as
            // an empty string and still takes up a row.
            lines.push_back(firstToken(line, isLineBreak));
        }
    }
    PackClose(file);
    return 1;
}

void textMsg::SetLayout(std::int32_t centreX, std::int32_t letterGap)
{
    m_centreX = centreX;
    m_letterGap = letterGap;
}

// Also the first step of Load, so an object can be loaded again. The entries go before the list
// that points to them; the font is left alone.
void textMsg::Free()
{
    if (m_display != nullptr)
    {
        Clear();
        delete m_display;
        m_display = nullptr;
    }
    m_messages.clear();
    clearFormatArgs();
    delete m_formatArgs;
    m_formatArgs = nullptr;
    m_substitute = 0;
}

// The list holds untyped pointers, so the strings are deleted through their real type before the
// nodes are dropped.
void textMsg::clearFormatArgs()
{
    if (m_formatArgs == nullptr) return;
    for (m_formatArgs->Rewind(); m_formatArgs->GetCursor() != nullptr; m_formatArgs->Next())
        delete static_cast<std::u16string*>(m_formatArgs->GetCurrent());
    m_formatArgs->Clear();
}

// An out-of-range number gives 0, which lets callers use the count as their validity test; a
// negative number cast to unsigned fails the same way.
std::int32_t textMsg::GetLineCount(std::uint32_t message) const
{
    if (message < 1 || message > m_messages.size()) return 0;
    return static_cast<std::int32_t>(m_messages[message - 1].size());
}

// The pointer leads into the stored messages, so it is valid only until the next Load or Free.
const std::u16string* textMsg::GetLine(std::uint32_t message, std::int32_t line) const
{
    if (line < 0 || line >= GetLineCount(message)) return nullptr;
    return &m_messages[message - 1][static_cast<std::size_t>(line)];
}

// Returns the height in pixels: the window's lines, or the whole message when visibleLines is 0 or
// less. Three lines at height 35 give 105. An unknown message adds nothing and returns 0. Adding a
// message twice makes two entries.
std::int32_t textMsg::Add(std::uint32_t message, std::int32_t x, std::int32_t y, std::uint8_t red,
                          std::uint8_t green, std::uint8_t blue, std::int32_t visibleLines,
                          std::int32_t mode, std::uint8_t outlineRed, std::uint8_t outlineGreen,
                          std::uint8_t outlineBlue, std::uint8_t lineHeight)
{
    if (message < 1 || message > m_messages.size()) return 0;
    if (m_display == nullptr) m_display = new LinkedList;
    auto* d = new textMsgDisplay{message,
                                 x,
                                 y,
                                 visibleLines,
                                 0,
                                 red,
                                 green,
                                 blue,
                                 mode,
                                 outlineRed,
                                 outlineGreen,
                                 outlineBlue,
                                 lineHeight != 0 ? lineHeight : kDefaultLineHeight};
    m_display->Append(d);
    return d->lineHeight * (visibleLines > 0 ? visibleLines : GetLineCount(message));
}

void textMsg::Clear()
{
    if (m_display == nullptr) return;
    for (m_display->Rewind(); m_display->GetCursor() != nullptr; m_display->Next())
        delete static_cast<textMsgDisplay*>(m_display->GetCurrent());
    m_display->Clear();
}

// Finds the first entry for the message; later duplicates are not reached by the calls built on
// this.
textMsgDisplay* textMsg::FindDisplay(std::uint32_t message)
{
    if (m_display == nullptr) return nullptr;
    for (LinkedListNode* n = m_display->GetHead(); n != nullptr; n = n->next)
    {
        auto* d = static_cast<textMsgDisplay*>(n->data);
        if (d->message == message) return d;
    }
    return nullptr;
}

// Moves on by a whole window and returns 1, or returns 0 on the last page. Five lines shown two at
// a time start at 0, 2, then 4; there 4 + 2 is not below 5, so it stops.
int textMsg::PageDown(std::uint32_t message)
{
    if (m_display == nullptr) return 0;
    for (LinkedListNode* n = m_display->GetHead(); n != nullptr; n = n->next)
    {
        auto* d = static_cast<textMsgDisplay*>(n->data);
        // Entries that show the whole message are passed over, so this may settle on a later
        // duplicate than FindDisplay would.
        if (d->message != message || d->visibleLines < 1) continue;
        if (d->firstLine + d->visibleLines < GetLineCount(message))
        {
            d->firstLine += d->visibleLines;
            return 1;
        }
        return 0;
    }
    return 0;
}

// A message that is not on display gives 0, while one shown whole is always on its last page.
int textMsg::IsLastPage(std::uint32_t message)
{
    const textMsgDisplay* d = FindDisplay(message);
    if (d == nullptr) return 0;
    return d->visibleLines <= 0 || d->firstLine + d->visibleLines >= GetLineCount(message) ? 1 : 0;
}

int textMsg::Update(float)
{
    return 1;
}

void textMsg::SetTextColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    if (m_font != nullptr) m_font->SetColor(r, g, b, a);
}

// A character without a glyph advances by the gap alone, which moves the pen back when the gap is
// negative, as with the missions' -2. Render's centring adds up these same values, so measured and
// drawn widths agree.
std::int32_t textMsg::glyphAdvance(char16_t c)
{
    const VoskBitmapGlyph* glyph = m_font != nullptr ? m_font->FindGlyph(c) : nullptr;
    return (glyph != nullptr ? glyph->GetWidth() : 0) + m_letterGap;
}

// Mode 1 draws eight outline copies, mode 2 just the one down and to the right, other modes none.
// Needs a font; Render checks that before calling.
std::int32_t textMsg::drawGlyph(char16_t c, std::int32_t x, std::int32_t y, const textMsgDisplay& d)
{
    auto drawAt = [&](std::int32_t px, std::int32_t py)
    {
        m_font->m_penX = static_cast<float>(px);
        m_font->m_penY = static_cast<float>(py);
        m_font->DrawChar(c);
    };
    if (d.mode == 1 || d.mode == 2)
    {
        SetTextColour(d.outlineRed, d.outlineGreen, d.outlineBlue, 255);
        drawAt(x + 1, y + 1);
        if (d.mode == 1)
        {
            // The eighth neighbour, (1, 1), has been drawn above for both modes.
            const std::int32_t around[7][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                               {0, 1},   {1, -1}, {1, 0}};
            for (const auto& o : around)
                drawAt(x + o[0], y + o[1]);
        }
    }
    // Set again for each glyph because the outline pass changed the font's colour; the text goes
    // last so that it covers the outline.
    SetTextColour(d.red, d.green, d.blue, 255);
    drawAt(x, y);
    return glyphAdvance(c);
}

void textMsg::Render()
{
    if (m_font == nullptr || m_display == nullptr) return;
    m_font->m_xScale = 1.0f;
    m_font->m_yScale = 1.0f;
    // One position runs through all entries and lines, so arguments are handed out in drawing
    // order and start over with each Render. Only a '#' in a drawn line takes one.
    LinkedListNode* nextArg =
        m_substitute && m_formatArgs != nullptr ? m_formatArgs->GetHead() : nullptr;
    UISetRenderState(rwRENDERSTATETEXTUREADDRESS, 3);
    for (LinkedListNode* n = m_display->GetHead(); n != nullptr; n = n->next)
    {
        const textMsgDisplay& d = *static_cast<textMsgDisplay*>(n->data);
        const std::int32_t count = GetLineCount(d.message);
        if (count == 0) continue;
        std::int32_t first = 0, last = count - 1;
        if (d.visibleLines > 0)
        {
            first = d.firstLine < 0 ? 0 : d.firstLine;
            // The sum is made in 64 bits so that a huge window cannot overflow. With five lines,
            // first 4 and a window of 2, end is 5 and last stays 4: one line is drawn.
            const std::int64_t end = std::int64_t{first} + d.visibleLines - 1;
            if (end < last) last = static_cast<std::int32_t>(end);
        }
        std::int32_t y = d.y;
        for (std::int32_t l = first; l <= last; ++l)
        {
            const std::u16string& source = m_messages[d.message - 1][static_cast<std::size_t>(l)];
            std::u16string shown;
            for (char16_t c : source)
            {
                if (m_substitute && c == u'#')
                {
                    // Once the arguments run out, further '#' marks are dropped from the text.
                    if (nextArg != nullptr)
                    {
                        shown += *static_cast<const std::u16string*>(nextArg->data);
                        nextArg = nextArg->next;
                    }
                    continue;
                }
                shown += c;
            }
            std::int32_t x = d.x;
            if (m_centreX > 0)
            {
                std::int32_t total = 0;
                for (char16_t c : shown)
                    total += glyphAdvance(c);
                x = m_centreX - total / 2;
            }
            for (char16_t c : shown)
                x += drawGlyph(c, x, y, d);
            y += d.lineHeight;
        }
    }
}

// Takes out every entry for the message, duplicates included.
void textMsg::RemoveMessage(std::uint32_t message)
{
    if (m_display == nullptr) return;
    m_display->Rewind();
    while (m_display->GetCursor() != nullptr)
    {
        auto* d = static_cast<textMsgDisplay*>(m_display->GetCurrent());
        if (d->message == message)
        {
            delete d;
            // Next is not called after a removal; the loop relies on the cursor already standing
            // at the following node.
            m_display->RemoveCurrent();
        }
        else
            m_display->Next();
    }
}

void textMsg::ScrollUp(std::uint32_t message)
{
    if (textMsgDisplay* d = FindDisplay(message); d != nullptr && d->firstLine >= 1) --d->firstLine;
}

void textMsg::ScrollDown(std::uint32_t message)
{
    textMsgDisplay* d = FindDisplay(message);
    if (d != nullptr && d->firstLine < GetLineCount(message) - d->visibleLines) ++d->firstLine;
}

void textMsg::PageUp(std::uint32_t message)
{
    if (textMsgDisplay* d = FindDisplay(message); d != nullptr && d->visibleLines > 0)
    {
        d->firstLine -= d->visibleLines;
        if (d->firstLine < 0) d->firstLine = 0;
    }
}

// Takes count pairs of a type code and a value: (2, 0, 7, 1, 2.5) makes "7" and "2.50". The text
// is copied, so the caller's strings need not outlive the call.
void textMsg::SetFormatArgs(int count, ...)
{
    // Only switches substitution off, after which '#' is drawn as itself; the old strings stay
    // until the next call with arguments or Free.
    if (count <= 0)
    {
        m_substitute = 0;
        return;
    }
    if (m_formatArgs == nullptr)
        m_formatArgs = new LinkedList;
    else
        clearFormatArgs();
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
    {
        const int type = va_arg(args, int);
        char text[64];
        auto* s = new std::u16string;
        switch (type)
        {
            case 0:
                std::snprintf(text, sizeof(text), "%0d", va_arg(args, int));
                *s = WideFromAscii(text);
                break;
            case 1:
                // A float passed through the variable arguments arrives as a double, so that is
                // the type to read.
                std::snprintf(text, sizeof(text), "%0.2f", va_arg(args, double));
                *s = WideFromAscii(text);
                break;
            case 2:
                s->push_back(static_cast<char16_t>(va_arg(args, int)));
                break;
            case 3:
                // A null pointer leaves an empty string, which still uses up its '#'.
                if (const char16_t* w = va_arg(args, const char16_t*)) *s = w;
                break;
            default:
                // Unknown codes carry no value the list could use.
                (void)va_arg(args, int);
                // Nothing is appended, so the next value takes the '#' this one would have filled.
                delete s;
                s = nullptr;
                break;
        }
        if (s != nullptr) m_formatArgs->Append(s);
    }
    va_end(args);
    m_substitute = 1;
}

// --- Missions ----------------------------------------------------------------

int MissionText::Load(std::int32_t x, std::int32_t, std::int32_t)
{
    // Without flow data this falls back to stage 0 and character 1, which gives
    // "mission\mis00.txt".
    const GameFlowData* flow = GetGameFlowData();
    const int stage = flow != nullptr ? flow->stageNumber : 0;
    const int character = flow != nullptr ? flow->selectedCharacter : 1;
    char name[32];
    std::snprintf(name, sizeof(name),
                  character != 1 ? "mission2\\mis%02d.txt" : "mission\\mis%02d.txt", stage);
    return LoadFile(name, x);
}

// Replaces the earlier missions. When loading fails the text object still exists with a count of
// 0, so the other methods work on an empty set.
int MissionText::LoadFile(const char* name, std::int32_t x)
{
    Free();
    m_text = new textMsg;
    // A centre of 0 turns centring off, so the missions are drawn from the x given to Add.
    const int loaded = m_text->Load(name, 0, 0, -2);
    m_count = m_text->GetMessageCount();
    for (int i = 0; i < kMissionLineRows; ++i)
        m_rowY[i] = m_count > 0 ? kMissionRows[i] : 0;
    std::int32_t rowsUsed = 0;
    for (std::int32_t i = 1; i <= m_count; ++i)
    {
        // Eight line rows: missions past them are not laid out.
        if (rowsUsed >= kMissionLineRows) break;
        m_text->Add(static_cast<std::uint32_t>(i), x - 20, m_rowY[rowsUsed], 182, 223, 254, 0, 1,
                    21, 22, 81, 35);
        // Missions of 2, 1 and 3 lines start at rows 0, 2 and 3, so at y 125, 201 and 239. Only
        // the starting row is checked, so the last one laid out may run past the eighth.
        rowsUsed += m_text->GetLineCount(static_cast<std::uint32_t>(i));
    }
    // The parentheses zero the array, so each mission starts as not done.
    m_done = m_count > 0 ? new std::int32_t[m_count]() : nullptr;
    m_selected = 0;
    return loaded;
}

void MissionText::Free()
{
    delete[] m_done;
    m_done = nullptr;
    if (m_text != nullptr)
    {
        m_text->Free();
        delete m_text;
        m_text = nullptr;
    }
    m_count = 0;
    m_selected = 0;
}

void MissionText::Update(float dt)
{
    if (m_text != nullptr) m_text->Update(dt);
}

void MissionText::Render()
{
    if (m_text != nullptr) m_text->Render();
}

int MissionText::IsDone(std::int32_t n) const
{
    return n >= 1 && n <= m_count && m_done != nullptr ? m_done[n - 1] : 0;
}

// Finishing the selected mission leaves none selected; SelectFirstOpen can then pick the next.
void MissionText::MarkDone(std::int32_t n)
{
    if (n < 1 || n > m_count || m_done == nullptr) return;
    m_done[n - 1] = 1;
    if (m_selected == n) m_selected = 0;
}

// Choosing a finished mission clears the selection, while an out-of-range number leaves it as it
// was.
void MissionText::Select(std::int32_t n)
{
    if (n < 1 || n > m_count || m_done == nullptr) return;
    m_selected = m_done[n - 1] ? 0 : n;
}

// Returns 1 only when it makes a selection; an existing one is kept and gives 0. With mission 1
// done and 2 open, it selects 2.
int MissionText::SelectFirstOpen()
{
    if (m_selected != 0 || m_count == 0 || m_done == nullptr) return 0;
    for (std::int32_t i = 0; i < m_count; ++i)
        if (!m_done[i])
        {
            m_selected = i + 1;
            return 1;
        }
    return 0;
}

const RwV3d* MissionText::GetSelectedTarget() const
{
    if (m_selected == 0) return nullptr;
    StageEventManager* events = GetStageEventManager();
    // The selection counts from 1 and the event manager's targets from 0.
    return events != nullptr ? events->GetMissionTargetPosition(m_selected - 1) : nullptr;
}

std::int32_t MissionText::GetLineCount(std::int32_t n) const
{
    return m_text != nullptr && n >= 1 ? m_text->GetLineCount(static_cast<std::uint32_t>(n)) : 0;
}
