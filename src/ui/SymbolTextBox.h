// One message of a stage's instruction table at a time, laid out glyph by
// glyph with the large bitmap font: typed out one character every 0.05 s
// with a small pop on each glyph, or shown whole at once. "#c" in the text
// is a key label naming the keyboard key bound to a pad button, so that
// instructions written for a pad read correctly on the keyboard.
//
// Instruction table: 16-bit little-endian text with the byte-order mark,
// lines of at most 127 characters. Line 1: the message count N. Then N
// messages, each a header line "number,next,lineCount,kind" (the number is
// not used: messages are addressed 1 to N in file order) followed by
// lineCount lines "x,y,text" (the text may hold commas). Text positions are
// stored shifted by (+50, -35).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RwTexture;
class VoskBitmapFont;

constexpr int kTextBoxItemLimit = 200;
constexpr int kTextBoxLabelLimit = 20;
constexpr int kInpLineLimit = 128;
constexpr float kTypewriterStep = 0.05f;

struct InpLine
{
    std::u16string text;
    std::uint16_t length = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0; // laid-out width, 0 until shown whole
    std::int32_t itemCount = 0;
};

struct InpMessage
{
    std::vector<InpLine> lines;
    std::int32_t lineCount = 0;
    std::int32_t next = 0;
    std::int32_t kind = 0;
    std::int32_t centred = 0;
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};

// Why a table was refused.
enum class InpError
{
    None,
    NoByteOrderMark,
    BadCount,
    Truncated,
    BadHeader,
    BadLine,
};

// Parses a whole instruction table held in memory (the bytes of the file).
// Refuses, with out left empty, a file without the mark, a count that is
// missing, negative or larger than the file could hold, a header without
// four fields, a text line without x and y, and a file that ends early.
InpError ParseInpTable(const std::uint8_t* bytes, std::size_t size, std::vector<InpMessage>& out);

// The name of a keyboard scan code in the key-name table ("" for a code
// without a name or outside the table).
const char16_t* KeyNameOfScanCode(std::uint32_t scanCode);
// The text of the key label "#c": "[" name "]", "->" for "8", "[]" for an
// unknown c.
std::u16string KeyLabelText(char16_t c);

// One laid-out item: a glyph or a key label.
class TextBoxItem
{
public:
    virtual ~TextBoxItem() = default;
    // Both answer the advance width.
    virtual std::int32_t InitAnimated(std::int32_t x, std::int32_t y, char16_t code) = 0;
    virtual std::int32_t InitPlain(std::int32_t x, std::int32_t y, char16_t code) = 0;
    virtual void Update(float dt) = 0;
    virtual void Render(RwTexture* texture, const std::uint8_t textColour[4],
                        const std::uint8_t outlineColour[4], std::int32_t mode) = 0;
    virtual void Move(std::int32_t dx, std::int32_t dy) = 0;
};

class TextBoxGlyph : public TextBoxItem
{
public:
    std::int32_t InitAnimated(std::int32_t x, std::int32_t y, char16_t code) override;
    std::int32_t InitPlain(std::int32_t x, std::int32_t y, char16_t code) override;
    void Update(float dt) override;
    void Render(RwTexture* texture, const std::uint8_t textColour[4],
                const std::uint8_t outlineColour[4], std::int32_t mode) override;
    void Move(std::int32_t dx, std::int32_t dy) override;

    float extraSize = 0.0f;
    std::int32_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t code = 0;
    float popTimer = 0.0f;
    std::uint16_t popStage = 4;
    std::int32_t visible = 0;
    float glyphWidth = 0.0f;
    float glyphHeight = 0.0f;

private:
    void measure(char16_t c);
};

class TextBoxLabel : public TextBoxItem
{
public:
    std::int32_t InitAnimated(std::int32_t x, std::int32_t y, char16_t code) override;
    std::int32_t InitPlain(std::int32_t x, std::int32_t y, char16_t code) override;
    void Update(float) override {}
    void Render(RwTexture* texture, const std::uint8_t textColour[4],
                const std::uint8_t outlineColour[4], std::int32_t mode) override;
    void Move(std::int32_t dx, std::int32_t dy) override;

    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::u16string text;
};

class SymbolTextBox
{
public:
    // Uses the framework's large font and reads "PS2_SYMBOL\symbol.png".
    SymbolTextBox();
    ~SymbolTextBox();
    SymbolTextBox(const SymbolTextBox&) = delete;
    SymbolTextBox& operator=(const SymbolTextBox&) = delete;

    void Release();
    // "inp\s%02d.inp" for the first playable character, else "inp2\...".
    void LoadStage(std::int32_t stage);
    // Reads a table through the pack layer (language folder inserted); an
    // unopenable or malformed file leaves the box without a table. 1 when read.
    int ReadInpTable(const char* path);
    // The same from bytes in memory.
    int ReadInpBytes(const std::uint8_t* bytes, std::size_t size);
    void FreeTable();

    // 1-based; any other n selects nothing and ends number insertion.
    void BeginMessage(std::int32_t n);
    std::int32_t GetNextMessage(std::int32_t n) const;
    std::int32_t GetMessageKind(std::int32_t n) const;
    int ShowAll(std::int32_t centre, std::int32_t left, std::int32_t right);
    void ShiftMessage(std::int32_t n, std::int32_t dx, std::int32_t dy);
    int Update(float dt);
    void Render();

    void SetNumberInsertion(std::int32_t on, std::int32_t number)
    {
        m_numberOn = on;
        m_number = number;
    }
    void SetDrawMode(std::int32_t mode) { m_mode = mode; }
    void SetTextColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void SetOutlineColour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

    // Inspection.
    std::int32_t GetMessageCount() const { return m_count; }
    std::int32_t GetCurrentMessage() const { return m_current; }
    const InpMessage* GetMessage(std::int32_t n) const; // 1-based
    int IsTyping() const { return m_typing; }
    std::int32_t GetDrawCount() const { return m_drawCount; }
    TextBoxItem* GetDrawItem(std::int32_t i) const;
    std::int32_t GetCursorX() const { return m_cursorX; }

private:
    void advance(int animated);
    TextBoxGlyph* newGlyph();
    TextBoxLabel* newLabel();

    std::vector<InpMessage> m_table;
    std::int32_t m_count = 0;
    std::int32_t m_current = -1;
    float m_timer = 0.0f;
    std::int32_t m_typing = 0;
    std::int32_t m_line = 0;
    std::int32_t m_char = -1;
    std::int32_t m_drawCount = 0;
    std::uint16_t m_cursorX = 0;
    std::vector<TextBoxGlyph> m_glyphs;
    std::int32_t m_glyphsUsed = 0;
    std::vector<TextBoxLabel> m_labels;
    std::int32_t m_labelsUsed = 0;
    std::vector<TextBoxItem*> m_drawList;
    std::int32_t m_numberOn = 0;
    std::int32_t m_number = 0;
    std::int32_t m_mode = 0;
    std::uint8_t m_outline[4] = {178, 178, 178, 255};
    std::uint8_t m_text[4] = {30, 50, 255, 255};
    RwTexture* m_symbol = nullptr;
};

// The font of every text box: the framework's large font as it is now (null
// while no font is loaded).
VoskBitmapFont* GetTextBoxFont();
