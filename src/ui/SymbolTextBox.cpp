/*
 * Reads a stage's instruction table into messages and shows one of them at a time as a list of
 * positioned items, glyphs and key labels, drawn with the framework's bitmap font. A table has to
 * be read before BeginMessage can select a message. From then on advance() places the text in
 * small steps, driven by Update's timer or by ShowAll's loop. Items come from pools of fixed size,
 * and the draw list holds pointers into them in reading order, which centring, updating and
 * drawing all rely on. Each new message starts the pools and the draw list again from zero.
 */
#include "src/ui/SymbolTextBox.h"

#include "engine/core/rwimage.h"
#include "engine/core/rwtexread.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/debugout.h"
#include "src/common/stageservices.h"
#include "src/common/wideline.h"
#include "src/framework/ButtonConfig.h"
#include "src/framework/PadManager.h"
#include "src/framework/VPKlib.h"
#include "src/services/directions.h"
#include "src/ui/uidraw.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <cstdio>

namespace
{
// --- Key names ---------------------------------------------------------------

struct KeyName
{
    std::uint8_t code;
    const char16_t* name;
};

// The codes have gaps, for instance between 0x53 and 0x57, so an entry is found by comparing codes
// and not by using the code as an index.
constexpr KeyName kKeyNames[] = {
    {0x01, u"ESC"},     {0x02, u"1"},        {0x03, u"2"},       {0x04, u"3"},
    {0x05, u"4"},       {0x06, u"5"},        {0x07, u"6"},       {0x08, u"7"},
    {0x09, u"8"},       {0x0A, u"9"},        {0x0B, u"0"},       {0x0C, u"-"},
    {0x0D, u"="},       {0x0E, u"BACK"},     {0x0F, u"TAB"},     {0x10, u"Q"},
    {0x11, u"W"},       {0x12, u"E"},        {0x13, u"R"},       {0x14, u"T"},
    {0x15, u"Y"},       {0x16, u"U"},        {0x17, u"I"},       {0x18, u"O"},
    {0x19, u"P"},       {0x1A, u"["},        {0x1B, u"]"},       {0x1C, u"RETURN"},
    {0x1D, u"L.CTRL"},  {0x1E, u"A"},        {0x1F, u"S"},       {0x20, u"D"},
    {0x21, u"F"},       {0x22, u"G"},        {0x23, u"H"},       {0x24, u"J"},
    {0x25, u"K"},       {0x26, u"L"},        {0x27, u";"},       {0x28, u"'"},
    {0x29, u"`"},       {0x2A, u"L.SHIFT"},  {0x2B, u"\\"},      {0x2C, u"Z"},
    {0x2D, u"X"},       {0x2E, u"C"},        {0x2F, u"V"},       {0x30, u"B"},
    {0x31, u"N"},       {0x32, u"M"},        {0x33, u","},       {0x34, u"."},
    {0x35, u"/"},       {0x36, u"R.SHIFT"},  {0x37, u"*"},       {0x38, u"L.ALT"},
    {0x39, u"SPACE"},   {0x3A, u"CAP"},      {0x3B, u"F1"},      {0x3C, u"F2"},
    {0x3D, u"F3"},      {0x3E, u"F4"},       {0x3F, u"F5"},      {0x40, u"F6"},
    {0x41, u"F7"},      {0x42, u"F8"},       {0x43, u"F9"},      {0x44, u"F10"},
    {0x45, u"NUMLOCK"}, {0x46, u"SCROLL"},   {0x47, u"NUMPAD7"}, {0x48, u"NUMPAD8"},
    {0x49, u"NUMPAD9"}, {0x4A, u"SUBTRACT"}, {0x4B, u"NUMPAD4"}, {0x4C, u"NUMPAD5"},
    {0x4D, u"NUMPAD6"}, {0x4E, u"ADD"},      {0x4F, u"NUMPAD1"}, {0x50, u"NUMPAD2"},
    {0x51, u"NUMPAD3"}, {0x52, u"NUMPAD0"},  {0x53, u"."},       {0x57, u"F11"},
    {0x58, u"F12"},     {0x9C, u"ENTER"},    {0x9D, u"R.CTRL"},  {0xB5, u"/"},
    {0xB7, u"SYSRQ"},   {0xB8, u"R.ALT"},    {0xC5, u"PAUSE"},   {0xC7, u"HOME"},
    {0xC8, u"UP"},      {0xC9, u"PAGEUP"},   {0xCB, u"LEFT"},    {0xCD, u"RIGHT"},
    {0xCF, u"END"},     {0xD0, u"DOWN"},     {0xD1, u"PGDOWN"},  {0xD2, u"INSERT"},
    {0xD3, u"DELETE"},  {0xDB, u"L.WIN"},    {0xDC, u"R.WIN"},   {0xDD, u"APPS"},
};

// Button slots named by the label characters "0" to "6".
constexpr int kLabelSlots[7] = {0, 2, 3, 1, 4, 5, 8};

// --- Table text --------------------------------------------------------------

// The 16-bit units of the file after the byte-order mark, read line by line
// as the pack layer's line reader does: a line ends at a line feed, a 0
// character or after 127 characters.
class WideLines
{
public:
    // Halving the size drops an odd last byte, so unit() is not asked for half a character. The
    // bytes are borrowed and must outlive the reader.
    WideLines(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_units(size / 2) {}

    // False means the end of the data. An empty line still answers true with an empty string, so
    // callers can tell a blank line from a file that ends early.
    bool next(std::u16string& line)
    {
        line.clear();
        if (m_pos >= m_units) return false;
        // At 127 characters the line is cut and the rest is handed out by the next call: a line of
        // 130 characters comes back as 127 and then 3.
        while (m_pos < m_units && line.size() < static_cast<std::size_t>(kInpLineLimit - 1))
        {
            const char16_t c = unit(m_pos++);
            // The terminator is consumed but not stored. A carriage return before it stays in the
            // line, counts towards the limit, and is dropped later by nextToken, which treats it
            // as a delimiter.
            if (c == u'\n' || c == 0) break;
            line.push_back(c);
        }
        return true;
    }
    void skip(std::size_t units) { m_pos += units; }
    // Puts the low byte first whatever the byte order of the machine. The index is not checked
    // here, so the caller must keep it below m_units.
    char16_t unit(std::size_t i) const
    {
        return static_cast<char16_t>(m_bytes[2 * i] | (m_bytes[2 * i + 1] << 8));
    }
    // skip() moves the position without a check, and the subtraction is unsigned, so the
    // comparison keeps a position beyond the end from turning into a huge count.
    std::size_t remaining() const { return m_units > m_pos ? m_units - m_pos : 0; }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_units;
    std::size_t m_pos = 0;
};

bool isDelimiter(char16_t c, bool commas)
{
    // Commas separate the numeric fields only. With the flag off they are ordinary characters,
    // which is how the text part of a line keeps its own commas.
    return c == u'\r' || c == u'\n' || (commas && c == u',');
}

// The next token as the C library's tokeniser finds it: leading delimiters
// skipped, the token ends at the next delimiter, which is consumed.
bool nextToken(const std::u16string& s, std::size_t& pos, bool commas, std::u16string& out)
{
    // A run of delimiters counts as one, so "1,,3" yields "1" and then "3", with no empty token
    // between them.
    while (pos < s.size() && isDelimiter(s[pos], commas))
        ++pos;
    if (pos >= s.size()) return false;
    const std::size_t start = pos;
    while (pos < s.size() && !isDelimiter(s[pos], commas))
        ++pos;
    out.assign(s, start, pos - start);
    if (pos < s.size()) ++pos;
    return true;
}

std::int32_t toInt(const std::u16string& s)
{
    return WideToInt(s.c_str());
}

float glyphWidthOf(VoskBitmapFont* font, char16_t c, float* height)
{
    // Set before the early returns, so the caller has a defined height even without a font or a
    // glyph.
    if (height != nullptr) *height = 0.0f;
    if (font == nullptr) return 0.0f;
    const VoskBitmapGlyph* glyph = font->FindGlyph(c);
    // A character the font lacks is measured as the font's default character. If that is missing
    // too, the width is 0 and the cursor does not move.
    if (glyph == nullptr) glyph = font->FindGlyph(font->GetDefaultChar());
    if (glyph == nullptr) return 0.0f;
    if (height != nullptr) *height = glyph->GetHeight();
    return glyph->GetWidth();
}

void setFontColour(VoskBitmapFont* font, const std::uint8_t c[4])
{
    for (int corner = 0; corner < 4; ++corner)
        font->SetVertexColor(corner, c[0], c[1], c[2], c[3]);
}

void drawAt(VoskBitmapFont* font, char16_t c, std::int32_t x, std::int32_t y)
{
    // The pen is set before every character, so the outline passes and the text do not depend on
    // where the previous draw left it.
    font->m_penX = static_cast<float>(x);
    font->m_penY = static_cast<float>(y);
    font->DrawChar(c);
}

// The eight one-pixel neighbours, beginning right and down.
constexpr std::int32_t kRing[8][2] = {{1, 1},   {1, 0},  {1, -1}, {0, -1},
                                      {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}};
} // namespace

VoskBitmapFont* GetTextBoxFont()
{
    // Asked at each use, never kept: the framework frees and reloads its
    // fonts on a change of language while boxes stay alive.
    return GetFrameworkFont(0);
}

const char16_t* KeyNameOfScanCode(std::uint32_t scanCode)
{
    // The table's byte is widened for the comparison, so a scan code above 0xFF matches nothing
    // instead of wrapping onto an entry. The result is never null and points to static text.
    for (const KeyName& k : kKeyNames)
        if (k.code == scanCode) return k.name;
    return u"";
}

// Example: '3' selects slot 1 through kLabelSlots. With a pad active and index 4 for that slot the
// label reads "[Button 5]"; otherwise the key bound to the slot is named. A slot with neither
// gives "[]".
std::u16string KeyLabelText(char16_t c)
{
    if (c == u'8') return u"->";
    std::u16string name;
    if (c >= u'0' && c <= u'6')
    {
        // A player on a pad reads the pad's button, named as the key
        // configuration names it; on the keyboard, the key.
        const int slot = kLabelSlots[c - u'0'];
        // -1 stands both for no active pad and for the keyboard fallback, so a slot for which the
        // pad gives a negative index is also named by its key.
        const int button = PadIsActive() != 0 ? GetPadButtonIndex(slot) : -1;
        if (button >= 0)
            name = u"Button " + WideFromAscii(std::to_string(button + 1).c_str());
        else if (const int key = GetKeyboardButtonKey(slot); key > 0)
            name = KeyNameOfScanCode(static_cast<std::uint32_t>(key));
    }
    else if (c == u'7')
        name = u"L2";
    else if (c == u'9')
        name = u"R3";
    else if (c == u'A')
        name = u"L3";
    else if (c == u'B')
        name = u"ENTER";
    else if (c == u'C')
        name = u"ESC";
    return u"[" + name + u"]";
}

InpError ParseInpTable(const std::uint8_t* bytes, std::size_t size, std::vector<InpMessage>& out)
{
    out.clear();
    // The size check must come before unit(0), which reads two bytes unchecked.
    if (bytes == nullptr || size < 2) return InpError::NoByteOrderMark;
    WideLines lines(bytes, size);
    if (lines.unit(0) != 0xFEFF) return InpError::NoByteOrderMark;
    lines.skip(1);

    std::u16string line;
    std::u16string token;
    if (!lines.next(line)) return InpError::BadCount;
    std::size_t pos = 0;
    if (!nextToken(line, pos, true, token)) return InpError::BadCount;
    const std::int32_t count = toInt(token);
    // Every message needs at least its header line.
    if (count < 0 || static_cast<std::size_t>(count) > lines.remaining()) return InpError::BadCount;

    // The count has been held against the units left in the file, so a corrupt number cannot ask
    // for an allocation out of proportion to the data. Parsing fills this local table, and out
    // receives it only after the last line has been accepted.
    std::vector<InpMessage> table(static_cast<std::size_t>(count));
    for (InpMessage& message : table)
    {
        // A missing line is reported as Truncated, while a blank one is read successfully and then
        // fails as BadHeader for want of fields.
        if (!lines.next(line)) return InpError::Truncated;
        std::int32_t fields[4];
        pos = 0;
        for (std::int32_t& field : fields)
        {
            if (!nextToken(line, pos, true, token)) return InpError::BadHeader;
            field = toInt(token);
        }
        message.next = fields[1];
        message.kind = fields[3];
        // The same bound as for the message count, applied before the lines are allocated. A
        // negative number is a malformed header; one larger than the rest of the file means the
        // file ends too soon.
        if (fields[2] < 0 || static_cast<std::size_t>(fields[2]) > lines.remaining())
            return fields[2] < 0 ? InpError::BadHeader : InpError::Truncated;
        message.lineCount = fields[2];
        message.lines.resize(static_cast<std::size_t>(fields[2]));
        for (InpLine& text : message.lines)
        {
            if (!lines.next(line)) return InpError::Truncated;
            pos = 0;
            std::u16string x;
            std::u16string y;
            if (!nextToken(line, pos, true, x) || !nextToken(line, pos, true, y))
                return InpError::BadLine;
            // Read without commas as delimiters: "10,20,Stop, now" gives the text "Stop, now". A
            // line with only x and y is accepted as an empty line, which advance() later steps
            // over.
            if (!nextToken(line, pos, false, text.text)) text.text.clear();
            text.length = static_cast<std::uint16_t>(text.text.size());
            // Positions are 16-bit: the shift wraps there instead of
            // overflowing for extreme numbers.
            text.x = static_cast<std::uint16_t>(static_cast<std::int64_t>(toInt(x)) + 50);
            // A y of 100 in the file is stored as 65.
            text.y = static_cast<std::uint16_t>(static_cast<std::int64_t>(toInt(y)) - 35);
        }
    }
    out = std::move(table);
    return InpError::None;
}

// --- Items -------------------------------------------------------------------

void TextBoxGlyph::measure(char16_t c)
{
    // Render divides by this size to turn the pop into a scale, so it must be measured before the
    // glyph is drawn.
    glyphWidth = glyphWidthOf(GetTextBoxFont(), c, &glyphHeight);
}

// Answers the width cut to a whole number, so a glyph 10.7 wide moves the cursor by 10. A space
// takes its width too, but is not drawn and goes straight to the resting stage 4.
std::int32_t TextBoxGlyph::InitAnimated(std::int32_t px, std::int32_t py, char16_t c)
{
    x = px;
    y = static_cast<std::uint16_t>(py);
    code = c;
    measure(c);
    if (c == u' ')
    {
        visible = 0;
        popStage = 4;
        extraSize = 0.0f;
    }
    else
    {
        visible = 1;
        popStage = 1;
        extraSize = 2.0f;
        popTimer = 0.015f;
    }
    return static_cast<std::int32_t>(glyphWidth);
}

// Starts at stage 4 with no extra size, so Update leaves the glyph alone. Inserted digits use this
// even while the message is being typed.
std::int32_t TextBoxGlyph::InitPlain(std::int32_t px, std::int32_t py, char16_t c)
{
    x = px;
    y = static_cast<std::uint16_t>(py);
    code = c;
    measure(c);
    visible = 1;
    popStage = 4;
    extraSize = 0.0f;
    popTimer = 0.0f;
    return static_cast<std::int32_t>(glyphWidth);
}

void TextBoxGlyph::Update(float dt)
{
    switch (popStage)
    {
        case 1:
            popTimer -= dt;
            if (popTimer > 0.0f)
                extraSize += 200.0f * dt;
            else
            {
                extraSize = 5.0f;
                popTimer = 0.06f;
                popStage = 2;
            }
            break;
        case 2:
            popTimer -= dt;
            if (popTimer <= 0.0f)
            {
                popTimer = 0.025f;
                popStage = 3;
            }
            break;
        case 3:
            popTimer -= dt;
            if (popTimer > 0.0f)
                extraSize -= 200.0f * dt;
            else
            {
                extraSize = 0.0f;
                popStage = 4;
            }
            break;
        default:
            break;
    }
}

void TextBoxGlyph::Render(RwTexture*, const std::uint8_t textColour[4],
                          const std::uint8_t outlineColour[4], std::int32_t mode)
{
    VoskBitmapFont* font = GetTextBoxFont();
    if (visible == 0 || font == nullptr) return;
    const float e = extraSize;
    // The extra size widens the glyph by half its value: 20 wide with 5 extra gives 5 / 40 + 1 =
    // 1.125, or 22.5. The tests avoid a division by zero for a glyph that could not be measured.
    font->m_xScale = glyphWidth > 0.0f ? e / (2.0f * glyphWidth) + 1.0f : 1.0f;
    font->m_yScale = glyphHeight > 0.0f ? (e / glyphHeight + 1.0f) * 0.8f : 0.8f;
    UISetRenderState(rwRENDERSTATETEXTUREFILTER, 2);
    // The low 16 bits of x are read as signed, so a stored position of 65526 is drawn at -10.
    // Moving left by a quarter of the extra size, half of the added width, keeps the growing glyph
    // centred.
    const auto px =
        static_cast<std::int32_t>(static_cast<float>(static_cast<std::int16_t>(x)) - e / 4.0f);
    const auto py = static_cast<std::int32_t>(static_cast<float>(y) - e / 2.0f);
    // Mode 2 draws one copy down and to the right as a shadow, mode 1 a copy at each of the eight
    // neighbours, any other value none. The copies come first so that the text lies on top.
    if (mode == 2)
    {
        setFontColour(font, outlineColour);
        drawAt(font, code, px + 1, py + 1);
    }
    else if (mode == 1)
    {
        setFontColour(font, outlineColour);
        for (const auto& d : kRing)
            drawAt(font, code, px + d[0], py + d[1]);
    }
    setFontColour(font, textColour);
    drawAt(font, code, px, py);
    // The font belongs to the framework and is not private to the box, so the scale is put back
    // for whoever draws with it next.
    font->m_xScale = 1.0f;
    font->m_yScale = 1.0f;
}

void TextBoxGlyph::Move(std::int32_t dx, std::int32_t dy)
{
    x += dx;
    y = static_cast<std::uint16_t>(y + dy);
}

std::int32_t TextBoxLabel::InitAnimated(std::int32_t px, std::int32_t py, char16_t c)
{
    // Labels have no pop, so both ways of placing them are the same.
    return InitPlain(px, py, c);
}

std::int32_t TextBoxLabel::InitPlain(std::int32_t px, std::int32_t py, char16_t c)
{
    x = px;
    y = py;
    text = KeyLabelText(c);
    width = 0;
    // The sum is cut to a whole number after each character: three characters 10 wide give 6, 12
    // and 18, not 18.9. The factor 0.63 has to match the horizontal scale in Render, or the
    // following text would no longer start where the label ends.
    for (char16_t ch : text)
        width = static_cast<std::int32_t>(static_cast<float>(width) +
                                          glyphWidthOf(GetTextBoxFont(), ch, nullptr) * 0.63f);
    return width;
}

// Ignores the box's colours and mode: a label is yellow with a black outline on all eight sides,
// so it stands out from the text around it.
void TextBoxLabel::Render(RwTexture*, const std::uint8_t*, const std::uint8_t*, std::int32_t)
{
    VoskBitmapFont* font = GetTextBoxFont();
    if (font == nullptr || text.empty()) return;
    font->m_xScale = 0.63f;
    font->m_yScale = 0.8f;
    const std::uint8_t black[4] = {0, 0, 0, 255};
    const std::uint8_t yellow[4] = {255, 238, 3, 255};
    const int n = static_cast<int>(text.size());
    setFontColour(font, black);
    for (const auto& d : kRing)
    {
        font->m_penX = static_cast<float>(x + d[0]);
        font->m_penY = static_cast<float>(y + d[1]);
        font->DrawLine(text.c_str(), n);
    }
    setFontColour(font, yellow);
    font->m_penX = static_cast<float>(x);
    font->m_penY = static_cast<float>(y);
    font->DrawLine(text.c_str(), n);
    font->m_xScale = 1.0f;
    font->m_yScale = 1.0f;
}

void TextBoxLabel::Move(std::int32_t dx, std::int32_t dy)
{
    x += dx;
    y += dy;
}

// --- The box -----------------------------------------------------------------

SymbolTextBox::SymbolTextBox()
    : m_glyphs(kTextBoxItemLimit), m_labels(kTextBoxLabelLimit), m_drawList(kTextBoxItemLimit)
{
    // The search path is a setting of the image library as a whole and is not put back here, so
    // later texture reads see it too.
    RwImageSetSearchPath("PS2_SYMBOL\\");
    m_symbol = RwTextureRead("symbol", nullptr);
}

SymbolTextBox::~SymbolTextBox()
{
    Release();
}

void SymbolTextBox::Release()
{
    // Clearing the pointer after the texture is destroyed lets Release be called again, as the
    // destructor does after an explicit call.
    FreeTable();
    m_drawCount = 0;
    m_glyphsUsed = 0;
    m_labelsUsed = 0;
    if (m_symbol != nullptr)
    {
        RwTextureDestroy(m_symbol);
        m_symbol = nullptr;
    }
}

void SymbolTextBox::LoadStage(std::int32_t stage)
{
    StageWorld* world = GetStageWorld();
    // Without a stage world the first character's tables are used. Stage 3 then gives
    // "inp\s03.inp".
    const bool first = world == nullptr || world->GetCharacter() == 1;
    char path[32];
    std::snprintf(path, sizeof(path), first ? "inp\\s%02d.inp" : "inp2\\s%02d.inp",
                  static_cast<int>(stage));
    ReadInpTable(path);
}

int SymbolTextBox::ReadInpTable(const char* path)
{
    // The old table goes first, so every failure below leaves the box empty instead of showing
    // messages of the previous stage.
    FreeTable();
    if (path == nullptr) return 0;
    PackBuffer* buffer = PackReadWholeLocalized(path);
    if (buffer == nullptr) return 0;
    const int read = ReadInpBytes(buffer->start, buffer->length);
    if (read == 0) DebugPrintf("SymbolTextBox: instruction table %s refused\n", path);
    // The parser has copied the text into its own strings, so the buffer can be freed as soon as
    // the bytes are read, whether they were accepted or refused.
    PackFreeWhole(buffer);
    return read;
}

int SymbolTextBox::ReadInpBytes(const std::uint8_t* bytes, std::size_t size)
{
    FreeTable();
    std::vector<InpMessage> table;
    if (ParseInpTable(bytes, size, table) != InpError::None) return 0;
    m_table = std::move(table);
    // m_count must follow the size of m_table, since the range checks use it in place of the
    // vector. A table with a count of 0 is valid and still answers 1.
    m_count = static_cast<std::int32_t>(m_table.size());
    return 1;
}

void SymbolTextBox::FreeTable()
{
    m_table.clear();
    m_count = 0;
    // With no current message, Update and Render return at once. Colours, draw mode and number
    // insertion are kept for the next table.
    m_current = -1;
    m_typing = 0;
    m_drawCount = 0;
}

const InpMessage* SymbolTextBox::GetMessage(std::int32_t n) const
{
    // Messages are numbered from 1 while m_current counts from 0. The pointer is good only until
    // the table is freed or read again.
    return n >= 1 && n <= m_count ? &m_table[static_cast<std::size_t>(n - 1)] : nullptr;
}

TextBoxItem* SymbolTextBox::GetDrawItem(std::int32_t i) const
{
    return i >= 0 && i < m_drawCount ? m_drawList[static_cast<std::size_t>(i)] : nullptr;
}

void SymbolTextBox::SetTextColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    // Colours are read at each Render, so a change also shows on glyphs already placed.
    m_text[0] = r;
    m_text[1] = g;
    m_text[2] = b;
    m_text[3] = a;
}

void SymbolTextBox::SetOutlineColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    m_outline[0] = r;
    m_outline[1] = g;
    m_outline[2] = b;
    m_outline[3] = a;
}

void SymbolTextBox::BeginMessage(std::int32_t n)
{
    // The draw list keeps its items here, but nothing is drawn while m_current is -1. A valid
    // number leaves number insertion as it was set.
    if (n < 1 || n > m_count)
    {
        m_current = -1;
        m_typing = 0;
        m_numberOn = 0;
        return;
    }
    m_current = n - 1;
    m_typing = 1;
    m_line = 0;
    // advance() steps before it reads, so starting at -1 makes the first character index 0.
    m_char = -1;
    m_drawCount = 0;
    InpMessage& message = m_table[static_cast<std::size_t>(m_current)];
    // A message shown again lays out afresh: widths and counts start over.
    for (InpLine& line : message.lines)
    {
        line.width = 0;
        line.itemCount = 0;
    }
    m_cursorX = message.lines.empty() ? 0 : message.lines[0].x;
    // A full timer makes the next Update place the first character without a wait.
    m_timer = kTypewriterStep;
    m_glyphsUsed = 0;
    m_labelsUsed = 0;
}

std::int32_t SymbolTextBox::GetNextMessage(std::int32_t n) const
{
    const InpMessage* message = GetMessage(n);
    // Message numbers start at 1, so 0 can stand for no successor, and passing it to BeginMessage
    // selects nothing.
    return message != nullptr && message->next >= 0 ? message->next : 0;
}

std::int32_t SymbolTextBox::GetMessageKind(std::int32_t n) const
{
    const InpMessage* message = GetMessage(n);
    return message != nullptr ? message->kind : 0;
}

TextBoxGlyph* SymbolTextBox::newGlyph()
{
    // Null when either the pool or the draw list is full. The character is then left out, but
    // typing still goes on to its end.
    if (m_glyphsUsed >= kTextBoxItemLimit || m_drawCount >= kTextBoxItemLimit) return nullptr;
    // The pools get their size in the constructor and must not be resized while items are shown,
    // because the draw list points into them. Entries are reused from message to message, hence
    // the reset to defaults.
    TextBoxGlyph* glyph = &m_glyphs[static_cast<std::size_t>(m_glyphsUsed++)];
    *glyph = TextBoxGlyph{};
    m_drawList[static_cast<std::size_t>(m_drawCount++)] = glyph;
    return glyph;
}

TextBoxLabel* SymbolTextBox::newLabel()
{
    // Labels have their own limit of 20 and also take places in the draw list they share with
    // glyphs.
    if (m_labelsUsed >= kTextBoxLabelLimit || m_drawCount >= kTextBoxItemLimit) return nullptr;
    TextBoxLabel* label = &m_labels[static_cast<std::size_t>(m_labelsUsed++)];
    *label = TextBoxLabel{};
    m_drawList[static_cast<std::size_t>(m_drawCount++)] = label;
    return label;
}

// Performs one typing step: finds the next character, then places what it stands for. Every call
// moves forward in the text or ends the typing, even when the pools are full, which is what lets
// ShowAll loop until m_typing is 0.
void SymbolTextBox::advance(int animated)
{
    if (m_current < 0 || m_typing == 0) return;
    InpMessage& message = m_table[static_cast<std::size_t>(m_current)];
    // 1. The next character, over empty lines.
    if (m_line < static_cast<std::int32_t>(message.lines.size()) &&
        m_char + 1 < static_cast<std::int32_t>(message.lines[m_line].text.size()))
        ++m_char;
    else
    {
        // A new line puts the cursor back at that line's x. Empty lines are passed within the same
        // step, so they cost no typing time. Typing ends on the call after the last character, not
        // on the one that places it.
        do
        {
            ++m_line;
            m_char = 0;
            if (m_line >= static_cast<std::int32_t>(message.lines.size()))
            {
                m_typing = 0;
                return;
            }
            m_cursorX = message.lines[static_cast<std::size_t>(m_line)].x;
        } while (message.lines[static_cast<std::size_t>(m_line)].text.empty());
    }

    InpLine& line = message.lines[static_cast<std::size_t>(m_line)];
    const std::u16string& text = line.text;
    const auto len = static_cast<std::int32_t>(text.size());
    // Sets the item at the cursor and adds its width to the cursor and the line. The item count
    // must match what went into the draw list, since ShowAll uses it to tell which items belong to
    // which line; a null item therefore changes nothing.
    auto place = [&](TextBoxItem* item, char16_t c)
    {
        if (item == nullptr) return;
        const std::int32_t advanceWidth = animated != 0 ? item->InitAnimated(m_cursorX, line.y, c)
                                                        : item->InitPlain(m_cursorX, line.y, c);
        m_cursorX = static_cast<std::uint16_t>(m_cursorX + advanceWidth);
        line.width = static_cast<std::uint16_t>(line.width + advanceWidth);
        ++line.itemCount;
    };

    // 2. The item for the character.
    const char16_t c = text[static_cast<std::size_t>(m_char)];
    // A '#' at the very end of a line has no partner and is drawn as an ordinary glyph.
    if (c == u'#' && m_char + 1 < len)
    {
        const char16_t after = text[static_cast<std::size_t>(m_char + 1)];
        if (after == u'#' && m_numberOn != 0)
        {
            // Room for two digits and the terminating 0; the loop places no more than two.
            char16_t digits[3] = {};
            IntToWide(m_number, digits, 3);
            for (int i = 0; i < 2 && digits[i] != 0; ++i)
            {
                TextBoxGlyph* digit = newGlyph();
                if (digit == nullptr) break;
                const std::int32_t w = digit->InitPlain(m_cursorX, line.y, digits[i]);
                m_cursorX = static_cast<std::uint16_t>(m_cursorX + w);
                line.width = static_cast<std::uint16_t>(line.width + w);
                ++line.itemCount;
            }
            // Steps over both '#' and places the character after them in the same step: with the
            // number 12, "##x" adds "1", "2" and "x" at once.
            m_char += 2;
            if (m_char >= len)
            {
                // The number ended the line: nothing follows it.
                m_char = len - 1;
                return;
            }
            place(newGlyph(), text[static_cast<std::size_t>(m_char)]);
            return;
        }
        ++m_char;
        place(newLabel(), after);
        return;
    }
    place(newGlyph(), c);
}

int SymbolTextBox::ShowAll(std::int32_t centre, std::int32_t left, std::int32_t right)
{
    // Answers 0 when nothing is selected or the message is already complete, so a second call does
    // not centre the items twice. Called halfway through typing, it keeps the glyphs already
    // placed and adds the rest without a pop.
    if (m_current < 0 || m_typing == 0) return 0;
    while (m_typing != 0)
        advance(0);
    InpMessage& message = m_table[static_cast<std::size_t>(m_current)];
    if (centre != 0)
    {
        message.centred = 1;
        message.left = static_cast<std::uint16_t>(left);
        message.right = static_cast<std::uint16_t>(right);
        std::int32_t item = 0;
        for (const InpLine& line : message.lines)
        {
            const std::int32_t dx = (right - line.width - left) / 2 - line.x + left;
            for (std::int32_t k = 0; k < line.itemCount && item < m_drawCount; ++k, ++item)
                m_drawList[static_cast<std::size_t>(item)]->Move(dx, 0);
        }
    }
    return 1;
}

// Moves the positions stored in the table, not items already placed, and the shift stays until the
// table is replaced, so repeated calls add up. BeginMessage copies the first line's x into the
// cursor, so a sideways shift has to come before it to affect that line.
void SymbolTextBox::ShiftMessage(std::int32_t n, std::int32_t dx, std::int32_t dy)
{
    if (n < 1 || n > m_count) return;
    for (InpLine& line : m_table[static_cast<std::size_t>(n - 1)].lines)
    {
        line.x = static_cast<std::uint16_t>(line.x + dx);
        line.y = static_cast<std::uint16_t>(line.y + dy);
    }
}

int SymbolTextBox::Update(float dt)
{
    if (m_current < 0) return 1;
    if (m_typing != 0)
    {
        m_timer += dt;
        if (m_timer >= kTypewriterStep)
        {
            // Reset to zero and not reduced by the step, so at most one step happens per call and
            // surplus time is lost: with frames of 0.03 s a step comes every 0.06 s.
            m_timer = 0.0f;
            advance(1);
        }
    }
    // Runs after typing has ended as well, so that the last glyphs can finish their pop.
    for (std::int32_t i = 0; i < m_drawCount; ++i)
        m_drawList[static_cast<std::size_t>(i)]->Update(dt);
    return 1;
}

void SymbolTextBox::Render()
{
    if (m_current < 0) return;
    // Drawn in the order of placing, so where items overlap the later one lies on top.
    for (std::int32_t i = 0; i < m_drawCount; ++i)
        m_drawList[static_cast<std::size_t>(i)]->Render(m_symbol, m_text, m_outline, m_mode);
}
