/*
 * Follows text messages from the bytes of a table to the glyphs that reach the screen. Parsing
 * turns UTF-16 bytes into messages, BeginMessage picks one by its number, and Update types it out
 * or ShowAll lays it out at once. The result is a draw list of glyphs and key labels, which Render
 * draws with the framework's current fonts. The tests look at the parsed table, the draw list or
 * the recorded draws, depending on the stage they check.
 */
#include "src/ui/SymbolTextBox.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/src/ui/uimanagerfixture.h"
#include "tools/databuilder/uifonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// 16-bit little-endian units after the byte-order mark, spelled out.
std::vector<std::uint8_t> units(const std::u16string& text)
{
    // The low byte of each unit goes first, matching the mark FF FE. Unlike an ASCII-only writer,
    // this keeps the high byte of the character.
    std::vector<std::uint8_t> b{0xFF, 0xFE};
    for (char16_t c : text)
    {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

// Registers one font as both framework fonts before the box is created, so glyph widths are known
// when a message is laid out: 12 pixels for the letters used here.
class SymbolTextBoxTest : public UIRecorded
{
protected:
    void SetUp() override
    {
        UIRecorded::SetUp();
        const std::vector<std::uint8_t> vbf =
            databuilder::WriteVbf(databuilder::LargeFontGlyphs(), u'?');
        ASSERT_EQ(font.ParseImage(vbf.data(), vbf.size()), 1);
        SetFrameworkFonts(&font, &font);
        box = new SymbolTextBox;
        ASSERT_EQ(GetTextBoxFont(), &font);
    }
    void TearDown() override
    {
        // The box goes before the font it draws with. The pointer starts as null, so this is also
        // harmless when SetUp stopped at a failed assertion before creating the box.
        delete box;
        font.Release();
        SetFrameworkFonts(nullptr, nullptr);
        UIRecorded::TearDown();
    }

    // A failed assertion in here leaves only this helper, not the test that called it, so a test
    // that goes on to use a message pointer should check it first.
    void load(const std::u16string& text)
    {
        const std::vector<std::uint8_t> b = units(text);
        ASSERT_EQ(box->ReadInpBytes(b.data(), b.size()), 1);
    }

    // The text of the draw list: glyph codes, labels as their text.
    std::u16string drawn() const
    {
        std::u16string out;
        for (std::int32_t i = 0; i < box->GetDrawCount(); ++i)
        {
            // The list mixes two item types behind one base pointer, and the casts tell them
            // apart. Line breaks leave no item, so the lines of a message run together in the
            // result.
            TextBoxItem* item = box->GetDrawItem(i);
            if (auto* g = dynamic_cast<TextBoxGlyph*>(item))
                out += static_cast<char16_t>(g->code);
            else if (auto* l = dynamic_cast<TextBoxLabel*>(item))
                out += l->text;
        }
        return out;
    }

    VoskBitmapFont font;
    SymbolTextBox* box = nullptr;
};
} // namespace

TEST_F(SymbolTextBoxTest, ParsesHeadersAndLinesFromBytes)
{
    // "2" CR LF "3,7,2,101" CR LF "120,200,Hi, you" CR LF "0,0,x" LF
    // "9,0,0,440" (no line end), written unit by unit.
    const std::vector<std::uint8_t> bytes = {
        0xFF, 0xFE, '2',  0, '\r', 0, '\n', 0, '3',  0, ',', 0, '7', 0, ',',  0, '2', 0, ',', 0,
        '1',  0,    '0',  0, '1',  0, '\r', 0, '\n', 0, '1', 0, '2', 0, '0',  0, ',', 0, '2', 0,
        '0',  0,    '0',  0, ',',  0, 'H',  0, 'i',  0, ',', 0, ' ', 0, 'y',  0, 'o', 0, 'u', 0,
        '\r', 0,    '\n', 0, '0',  0, ',',  0, '0',  0, ',', 0, 'x', 0, '\n', 0, '9', 0, ',', 0,
        '0',  0,    ',',  0, '0',  0, ',',  0, '4',  0, '4', 0, '0', 0};
    // The table mixes CR LF, a bare LF and an end without any line break, and all three must end a
    // line. Positions are shifted while parsing: 120 + 50 = 170 and 200 - 35 = 165.
    std::vector<InpMessage> table;
    ASSERT_EQ(ParseInpTable(bytes.data(), bytes.size(), table), InpError::None);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].next, 7);
    EXPECT_EQ(table[0].lineCount, 2);
    EXPECT_EQ(table[0].kind, 101);
    EXPECT_EQ(table[0].lines[0].x, 170);
    EXPECT_EQ(table[0].lines[0].y, 165);
    EXPECT_EQ(table[0].lines[0].text, u"Hi, you"); // only two commas separate fields
    EXPECT_EQ(table[0].lines[0].length, 7);
    EXPECT_EQ(table[0].lines[1].text, u"x");
    EXPECT_EQ(table[1].kind, 440);
    EXPECT_EQ(table[1].lineCount, 0);
}

TEST_F(SymbolTextBoxTest, MalformedTablesAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        InpError error;
    };
    // Each row breaks one thing and names the error expected for it. A count that the file cannot
    // hold is BadCount when it is as large as 99999, but Truncated when only some messages are
    // missing.
    const Case cases[] = {
        {"empty", {}, InpError::NoByteOrderMark},
        {"no mark", {'1', 0, '\n', 0}, InpError::NoByteOrderMark},
        {"no count", units(u""), InpError::BadCount},
        {"negative count", units(u"-1\n"), InpError::BadCount},
        {"count beyond the file", units(u"99999\n1,0,0,1\n"), InpError::BadCount},
        {"messages missing", units(u"3\n1,0,0,1\n"), InpError::Truncated},
        {"short header", units(u"1\n1,0,1\n0,0,a\n"), InpError::BadHeader},
        {"negative line count", units(u"1\n1,0,-2,1\n\n\n"), InpError::BadHeader},
        {"line without y", units(u"1\n1,0,1,1\n12\n"), InpError::BadLine},
        {"lines missing", units(u"2\n1,0,1,1\n0,0,a\n2,0,5,1\n"), InpError::Truncated},
    };
    for (const Case& c : cases)
    {
        // The table starts with one entry so that the check below proves a refused parse empties
        // it, rather than finding it empty from the start.
        std::vector<InpMessage> table(1);
        EXPECT_EQ(ParseInpTable(c.bytes.data(), c.bytes.size(), table), c.error) << c.what;
        EXPECT_TRUE(table.empty()) << c.what;
        EXPECT_EQ(box->ReadInpBytes(c.bytes.data(), c.bytes.size()), 0) << c.what;
        EXPECT_EQ(box->GetMessageCount(), 0);
        // With no messages loaded, number 1 is out of range and the box must stay without a
        // current message.
        box->BeginMessage(1);
        EXPECT_EQ(box->GetCurrentMessage(), -1);
    }
}

TEST_F(SymbolTextBoxTest, ExtremePositionsWrapInSixteenBits)
{
    load(u"1\n1,0,1,1\n2147483647,-2147483648,A\n");
    const InpMessage* m = box->GetMessage(1);
    ASSERT_NE(m, nullptr);
    // Only the low 16 bits are kept, so x becomes 49 and y becomes 65501. The LL suffix makes the
    // expected sums 64-bit, because they would overflow in 32.
    EXPECT_EQ(m->lines[0].x, static_cast<std::uint16_t>(2147483647LL + 50));
    EXPECT_EQ(m->lines[0].y, static_cast<std::uint16_t>(-2147483648LL - 35));
}

TEST_F(SymbolTextBoxTest, LongLinesAreReadInPiecesOf127Characters)
{
    load(u"1\n1,0,1,1\n0,0," + std::u16string(200, u'a') + u"\n");
    // The first 127 characters are the line; the rest would be the next one.
    ASSERT_NE(box->GetMessage(1), nullptr);
    // The prefix "0,0," uses four of the 127 characters, which leaves 123 for the text. The other
    // 77 are not joined to it.
    EXPECT_EQ(box->GetMessage(1)->lines[0].text, std::u16string(123, u'a'));
}

TEST_F(SymbolTextBoxTest, TypesOneCharacterEveryTwentiethOfASecond)
{
    load(u"1\n1,0,2,101\n10,50,AB\n10,80,C\n");
    box->BeginMessage(1);
    EXPECT_EQ(box->IsTyping(), 1);
    box->Update(0.01f); // the first character comes with the first update
    EXPECT_EQ(drawn(), u"A");
    // The steps since the first character add up to 0.025 s and then 0.05 s, so B appears only
    // with the second one.
    box->Update(0.025f);
    EXPECT_EQ(drawn(), u"A");
    box->Update(0.025f);
    EXPECT_EQ(drawn(), u"AB");
    // Moving on to the second line costs no extra time: C comes one ordinary interval after B.
    box->Update(0.05f);
    EXPECT_EQ(drawn(), u"ABC");
    auto* c = dynamic_cast<TextBoxGlyph*>(box->GetDrawItem(2));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->x, 60); // the second line starts at its own x
    EXPECT_EQ(c->y, 45);
    auto* b = dynamic_cast<TextBoxGlyph*>(box->GetDrawItem(1));
    EXPECT_EQ(b->x, 60 + 12); // after A's 12-pixel advance
    // Typing ends one interval after the last character, not together with it. From then on
    // ShowAll has nothing left to complete and returns 0.
    box->Update(0.05f);
    EXPECT_EQ(box->IsTyping(), 0);
    EXPECT_EQ(box->ShowAll(0, 0, 0), 0);
}

TEST_F(SymbolTextBoxTest, GlyphsPopThenSettle)
{
    TextBoxGlyph g;
    EXPECT_EQ(g.InitAnimated(0, 0, u'A'), 12);
    EXPECT_EQ(g.popStage, 1);
    EXPECT_FLOAT_EQ(g.extraSize, 2.0f);
    // The extra size grows by 2 for each 0.01 s, from 2 to 4, and then stops at 5 instead of
    // reaching 6. It holds there until stage 3, shrinks to 3, and is exactly 0 in stage 4.
    g.Update(0.01f);
    EXPECT_FLOAT_EQ(g.extraSize, 4.0f);
    g.Update(0.01f);
    EXPECT_EQ(g.popStage, 2);
    EXPECT_FLOAT_EQ(g.extraSize, 5.0f);
    g.Update(0.07f);
    EXPECT_EQ(g.popStage, 3);
    g.Update(0.01f);
    EXPECT_FLOAT_EQ(g.extraSize, 3.0f);
    g.Update(0.02f);
    EXPECT_EQ(g.popStage, 4);
    EXPECT_EQ(g.extraSize, 0.0f);
    TextBoxGlyph space;
    // A space still takes part in the layout but has nothing to animate, so it starts in the final
    // stage.
    space.InitAnimated(0, 0, u' ');
    EXPECT_EQ(space.visible, 0);
    EXPECT_EQ(space.popStage, 4);
}

TEST_F(SymbolTextBoxTest, KeyLabelsAndNumberInsertion)
{
    // A # takes the next character as a key: #B is [ENTER], #8 is -> and the unknown #Z is an
    // empty pair of brackets.
    load(u"3\n"
         u"1,0,1,1\n0,0,a#Bb#8#Zc#\n"
         u"2,0,1,1\n0,0,x##y\n"
         u"3,0,1,1\n0,0,##\n");
    box->BeginMessage(1);
    EXPECT_EQ(box->ShowAll(0, 0, 0), 1);
    EXPECT_EQ(drawn(), u"a[ENTER]b->[]c#"); // a trailing # is a glyph
    auto* label = dynamic_cast<TextBoxLabel*>(box->GetDrawItem(1));
    ASSERT_NE(label, nullptr);
    // Seven glyphs of 12 pixels at 0.63, truncated after each.
    EXPECT_EQ(label->width, 7 * 7);

    struct Case
    {
        std::int32_t number;
        std::u16string text;
    };
    // The two # are places for digits. A longer number keeps its leading digits, so 123 shows as
    // 12, a shorter one closes up, and 0 shows nothing at all.
    for (const Case& c : {Case{12, u"x12y"}, Case{123, u"x12y"}, Case{0, u"xy"}, Case{7, u"x7y"}})
    {
        box->SetNumberInsertion(1, c.number);
        box->BeginMessage(2);
        box->ShowAll(0, 0, 0);
        EXPECT_EQ(drawn(), c.text) << c.number;
    }
    // A number that ends the line adds nothing after it.
    box->SetNumberInsertion(1, 5);
    box->BeginMessage(3);
    box->ShowAll(0, 0, 0);
    EXPECT_EQ(drawn(), u"5");
    // Without number insertion two # are a label.
    box->BeginMessage(0);
    box->BeginMessage(2);
    box->ShowAll(0, 0, 0);
    EXPECT_EQ(drawn(), u"x[]y");
}

TEST_F(SymbolTextBoxTest, ShowAllCentresAndAnswersOnlyOnce)
{
    load(u"1\n1,4,2,102\n0,0,AB\n30,20,ABCD\n");
    EXPECT_EQ(box->GetNextMessage(1), 4);
    EXPECT_EQ(box->GetMessageKind(1), 102);
    // Message numbers start at 1, so with one message loaded both 2 and 0 are out of range and
    // give 0 instead of reading the table.
    EXPECT_EQ(box->GetNextMessage(2), 0);
    EXPECT_EQ(box->GetMessageKind(0), 0);
    EXPECT_EQ(box->ShowAll(0, 0, 0), 0); // nothing current
    box->BeginMessage(1);
    EXPECT_EQ(box->ShowAll(1, 100, 300), 1);
    EXPECT_EQ(box->ShowAll(1, 100, 300), 0);
    // Line 1 (x 50, width 24) moves by (300 - 24 - 100) / 2 - 50 + 100.
    EXPECT_EQ(dynamic_cast<TextBoxGlyph*>(box->GetDrawItem(0))->x, 50 + 88 - 50 + 100);
    // Line 2 (x 80, width 48): centred the same way.
    EXPECT_EQ(dynamic_cast<TextBoxGlyph*>(box->GetDrawItem(2))->x, 80 + 76 - 80 + 100);
    // Shown again, the layout starts over rather than adding up widths.
    box->BeginMessage(1);
    box->ShowAll(1, 100, 300);
    // The width must be counted afresh: if the 24 pixels of the first layout were still included,
    // the line would land at 176 instead of 188.
    EXPECT_EQ(dynamic_cast<TextBoxGlyph*>(box->GetDrawItem(0))->x, 188);
    box->BeginMessage(0);
    EXPECT_EQ(box->GetCurrentMessage(), -1);
    box->Render();
    // The shift changes the stored lines, so it works with no message current: x goes from 50 to
    // 55.
    box->ShiftMessage(1, 5, -5);
    EXPECT_EQ(box->GetMessage(1)->lines[0].x, 55);
}

TEST_F(SymbolTextBoxTest, AMessageBeyondThePoolsIsCutShort)
{
    std::u16string text = u"1\n1,0,3,1\n";
    for (int i = 0; i < 3; ++i)
        text += u"0,0," + std::u16string(100, u'a') + u"\n";
    // The header takes 10 characters and "0,0," four, so this replaces the fourth character of the
    // first line. It forms a label with the letter after it, and the message asks for 298 glyphs
    // and one label.
    text[10 + 4 + 3] = u'#';
    load(text);
    box->BeginMessage(1);
    box->ShowAll(0, 0, 0);
    EXPECT_EQ(box->GetDrawCount(), kTextBoxItemLimit);
    // 25 labels ask for more than the 20 the pool holds.
    std::u16string labels = u"1\n1,0,1,1\n0,0,";
    for (int i = 0; i < 25; ++i)
        labels += u"#B";
    load(labels + u"\n");
    box->BeginMessage(1);
    box->ShowAll(0, 0, 0);
    // Nothing stands between the labels, so the draw count is the number of labels the pool gave
    // out.
    EXPECT_EQ(box->GetDrawCount(), kTextBoxLabelLimit);
}

TEST_F(SymbolTextBoxTest, KeyNamesByScanCode)
{
    EXPECT_EQ(std::u16string(KeyNameOfScanCode(0x1D)), u"L.CTRL");
    EXPECT_EQ(std::u16string(KeyNameOfScanCode(0xD1)), u"PGDOWN");
    EXPECT_EQ(std::u16string(KeyNameOfScanCode(0x39)), u"SPACE");
    // A code outside the table must give an empty string and not null, since a std::u16string
    // cannot be built from a null pointer.
    EXPECT_EQ(std::u16string(KeyNameOfScanCode(0x300)), u"");
    EXPECT_EQ(KeyLabelText(u'7'), u"[L2]");
    EXPECT_EQ(KeyLabelText(u'C'), u"[ESC]");
}

TEST_F(SymbolTextBoxTest, DrawsEachGlyphInItsModes)
{
    load(u"1\n1,0,1,1\n0,100,A\n");
    box->BeginMessage(1);
    box->ShowAll(0, 0, 0);
    // The count is taken once, so the second check covers both renders: 9 draws in mode 1 and 2
    // more in mode 2.
    const std::size_t before = rec().draws.size();
    box->SetDrawMode(1);
    box->Render();
    EXPECT_EQ(rec().draws.size() - before, 9u); // eight outline copies and the text
    box->SetDrawMode(2);
    box->Render();
    EXPECT_EQ(rec().draws.size() - before, 9u + 2u);
    EXPECT_EQ(rec().last(9), 2); // linear filtering
}

TEST_F(SymbolTextBoxTest, DrawsWithTheFontsOfTheLanguageNowLoaded)
{
    load(u"1\n1,0,1,1\n0,100,A#B\n");
    box->BeginMessage(1);
    box->ShowAll(0, 0, 0);
    // A change of language: the framework frees its fonts and loads the new
    // language's while the box stays alive.
    const std::vector<std::uint8_t> vbf =
        databuilder::WriteVbf(databuilder::LargeFontGlyphs(), u'?');
    VoskBitmapFont next;
    ASSERT_EQ(next.ParseImage(vbf.data(), vbf.size()), 1);
    // The new font is registered before the old one is released, so the framework never points at
    // a released font. The draw list was laid out under the old font, and only Render has to pick
    // up the new one.
    SetFrameworkFonts(&next, &next);
    font.Release();
    const std::size_t before = rec().draws.size();
    box->Render();
    // The glyph, then the label's eight black copies and its text, each the
    // seven characters of "[ENTER]".
    ASSERT_EQ(rec().draws.size() - before, 1u + 9u * 7u);
    // The first draw must use the new font's raster for A. The cached E below shows that the label
    // went through the new font too, since E occurs only in its text.
    EXPECT_EQ(rec().draws[before].raster, next.GetCachedRaster(u'A'));
    EXPECT_NE(next.GetCachedRaster(u'E'), nullptr);

    // Between freeing and loading no font exists: nothing is drawn.
    SetFrameworkFonts(nullptr, nullptr);
    const std::size_t without = rec().draws.size();
    // The draw list still holds its items here, so it is the missing font alone that keeps Render
    // from drawing.
    box->Render();
    EXPECT_EQ(rec().draws.size(), without);
    next.Release();
}
