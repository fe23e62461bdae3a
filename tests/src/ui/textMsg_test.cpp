#include "src/ui/textMsg.h"

#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/UIRectangleInfo.h"
#include "src/ui/UISprite.h"
#include "src/ui/uiservices.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/src/ui/uirecorder.h"
#include "tests/support/servicedoubles.h"
#include "tools/databuilder/uifonts.h"
#include "tools/databuilder/vbfwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// 16-bit little-endian bytes of text, written unit by unit.
std::vector<RwUInt8> wide(const std::u16string& text)
{
    std::vector<RwUInt8> out;
    for (char16_t c : text)
    {
        out.push_back(static_cast<RwUInt8>(c));
        out.push_back(static_cast<RwUInt8>(c >> 8));
    }
    return out;
}

// One language group of 13 fields.
std::string group(const std::string& name, int value, int x, int y, int w, int h, int u, int v,
                  int tw, int th, int texW, int texH, int turn)
{
    std::string s = name;
    for (int n : {value, x, y, w, h, u, v, tw, th, texW, texH, turn})
        s += "," + std::to_string(n);
    return s;
}

std::string row(int number, const std::string& languageGroup, int groups = 7)
{
    std::string s = std::to_string(number) + ",screen,note";
    for (int i = 0; i < groups; ++i)
        s += "," + languageGroup;
    return s + "\r\n";
}

class TextTest : public UIRecorded
{
protected:
    void SetUp() override
    {
        UIRecorded::SetUp();
        // 10 x 12 glyphs for the letters, the space and '#'.
        std::vector<databuilder::VbfGlyphSpec> glyphs;
        for (char16_t c : std::u16string(u"abcdefghijklmnopqrstuvwxyz #0123456789"))
            glyphs.push_back({c, 10, 12, std::vector<std::uint8_t>(120, 1), 0});
        const std::vector<std::uint8_t> bytes = databuilder::WriteVbf(glyphs, u'a');
        ASSERT_EQ(font.ParseImage(bytes.data(), bytes.size()), 1);
        SetFrameworkFonts(&font, &font);
        SetLanguageNumber(0);
    }

    void TearDown() override
    {
        SetFrameworkFonts(nullptr, nullptr);
        font.Release();
        UIRecorded::TearDown();
    }

    VoskBitmapFont font;
};
} // namespace

TEST_F(TextTest, ReadsTheHandWrittenMessageFile)
{
    // The mark, the count on the first line, then "id,lines" headers; line
    // ends of both kinds; an empty line stays an empty string.
    writeFile("IF_ENG/msg.txt", wide(u"\xFEFF"
                                     u"2\r\n"
                                     u"10,1\r\n"
                                     u"hello\r\n"
                                     u"20,3\n"
                                     u"one\r\n"
                                     u"\r\n"
                                     u"three\n"));
    textMsg text;
    ASSERT_EQ(text.Load("msg.txt", 0, 0, 0), 1);
    EXPECT_EQ(text.GetMessageCount(), 2);
    EXPECT_EQ(text.GetLineCount(1), 1);
    EXPECT_EQ(text.GetLineCount(2), 3);
    EXPECT_EQ(*text.GetLine(1, 0), u"hello");
    EXPECT_EQ(*text.GetLine(2, 1), u"");
    EXPECT_EQ(*text.GetLine(2, 2), u"three");
    for (std::uint32_t bad : {0u, 3u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(text.GetLineCount(bad), 0);
        EXPECT_EQ(text.Add(bad, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(text.PageDown(bad), 0);
        EXPECT_EQ(text.IsLastPage(bad), 0);
    }
    EXPECT_EQ(text.GetDisplayCount(), 0);
    // Line height 0 means 22.
    EXPECT_EQ(text.Add(2, 0, 0, 255, 255, 255, 2, 0, 0, 0, 0, 0), 44);
    EXPECT_EQ(text.Add(1, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 30), 30);

    // The writer makes files the reader takes back.
    writeFile("IF_ENG/written.txt", databuilder::WriteMessageFile({{u"a b"}, {u"c", u"d"}}));
    textMsg written;
    ASSERT_EQ(written.Load("written.txt", 1, 0, 0), 1);
    EXPECT_EQ(written.GetLineCount(2), 2);
    EXPECT_EQ(*written.GetLine(1, 0), u"a b");
}

TEST_F(TextTest, MalformedFilesKeepWhatTheyHold)
{
    struct Case
    {
        const char* what;
        std::u16string text;
        std::int32_t messages;
        std::int32_t linesOfFirst;
    } cases[] = {
        {"claims more messages than it has",
         u"\xFEFF"
         u"1000000\r\n1,1\r\nonly\r\n",
         1, 1},
        {"claims more lines than it has",
         u"\xFEFF"
         u"1\r\n1,99999\r\nx\r\ny",
         1, 2},
        {"negative counts",
         u"\xFEFF"
         u"-3\r\n",
         0, 0},
        {"negative line count",
         u"\xFEFF"
         u"1\r\n1,-5\r\nx\r\n",
         1, 0},
        {"header without a line count",
         u"\xFEFF"
         u"1\r\n7\r\n",
         1, 0},
        {"no mark", u"1\r\n1,1\r\nx\r\n", 0, 0},
        {"empty", u"", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFile("IF_ENG/bad.txt", wide(c.text));
        textMsg text;
        text.Load("bad.txt", 0, 0, 0);
        EXPECT_EQ(text.GetMessageCount(), c.messages);
        EXPECT_EQ(text.GetLineCount(1), c.linesOfFirst);
        text.Add(1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0);
        text.Render();
    }
    // A line longer than the 127-character buffer is read in pieces.
    writeFile("IF_ENG/long.txt", wide(u"\xFEFF"
                                      u"1\r\n1,1\r\n" +
                                      std::u16string(200, u'x') + u"\r\n"));
    textMsg text;
    text.Load("long.txt", 0, 0, 0);
    ASSERT_EQ(text.GetLineCount(1), 1);
    EXPECT_EQ(text.GetLine(1, 0)->size(), 127u);
    // A file that is not there leaves an empty object that draws nothing.
    textMsg missing;
    EXPECT_EQ(missing.Load("missing.txt", 0, 0, 0), 0);
    EXPECT_EQ(missing.GetMessageCount(), 0);
    const std::size_t before = rec().draws.size();
    missing.Render();
    EXPECT_EQ(rec().draws.size(), before);
}

TEST_F(TextTest, PagesScrollAndRenderModes)
{
    writeFile("IF_ENG/five.txt",
              databuilder::WriteMessageFile({{u"aa", u"bb", u"cc", u"dd", u"ee"}, {u"abcdefgh"}}));
    textMsg text;
    ASSERT_EQ(text.Load("five.txt", 0, 0, 0), 1);
    text.Add(1, 0, 0, 255, 255, 255, 2, 0, 0, 0, 0, 0);
    const textMsgDisplay* d = text.FindDisplay(1);
    EXPECT_EQ(text.IsLastPage(1), 0);
    EXPECT_EQ(text.PageDown(1), 1);
    EXPECT_EQ(d->firstLine, 2);
    EXPECT_EQ(text.PageDown(1), 1);
    EXPECT_EQ(d->firstLine, 4);
    EXPECT_EQ(text.IsLastPage(1), 1);
    EXPECT_EQ(text.PageDown(1), 0);
    text.PageUp(1);
    EXPECT_EQ(d->firstLine, 2);
    text.ScrollDown(1);
    text.ScrollDown(1);
    EXPECT_EQ(d->firstLine, 3);
    text.ScrollUp(1);
    EXPECT_EQ(d->firstLine, 2);

    // Lines 2 and 3 shown, two characters each, 22 pixels apart.
    text.Render();
    ASSERT_EQ(rec().draws.size(), 4u);
    EXPECT_EQ(rec().draws[0].vertices[3].y, 0.0f);
    EXPECT_EQ(rec().draws[2].vertices[3].y, 22.0f);
    EXPECT_EQ(rec().last(2), 3);

    // Outline draws every character nine times, shadow twice, plain once.
    for (auto [mode, copies] : {std::pair{0, 1u}, {1, 9u}, {2, 2u}})
    {
        text.Clear();
        rec().draws.clear();
        text.Add(2, 0, 0, 255, 255, 255, 0, mode, 0, 0, 0, 0);
        text.Render();
        EXPECT_EQ(rec().draws.size(), 8 * copies) << "mode " << mode;
    }
    // The last copy is the text colour; the outline's come first.
    EXPECT_EQ(font.GetVertexColor(0), 0xFFFFFFFFu);

    // Centred at 320: eight 10-pixel characters with a gap of -2 start at 288.
    text.Clear();
    rec().draws.clear();
    text.SetLayout(320, -2);
    text.Add(2, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0);
    text.Render();
    ASSERT_EQ(rec().draws.size(), 8u);
    EXPECT_EQ(rec().draws[0].vertices[3].x, 288.0f);
    EXPECT_EQ(rec().draws[1].vertices[3].x, 296.0f);

    // Substitution: "#" takes the next argument, and is dropped when none is
    // left.
    writeFile("IF_ENG/args.txt", databuilder::WriteMessageFile({{u"a#b#c#"}}));
    textMsg args;
    ASSERT_EQ(args.Load("args.txt", 0, 0, 0), 1);
    args.SetFormatArgs(2, 0, 42, 3, u"zz");
    args.Add(1, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0);
    rec().draws.clear();
    args.Render();
    EXPECT_EQ(rec().draws.size(), 7u); // a 4 2 b z z c
    args.SetFormatArgs(0);
    rec().draws.clear();
    args.Render();
    EXPECT_EQ(rec().draws.size(), 6u);
    args.RemoveMessage(1);
    EXPECT_EQ(args.GetDisplayCount(), 0);
}

TEST_F(TextTest, MissionListLaysOutRowsAndGuardsItsNumbers)
{
    struct Sounds : UIGameServices
    {
        void PlaySE(std::int32_t) override {}
        int IsStageFrozen() override { return 0; }
    } sounds;
    SetUIGameServices(&sounds);
    // The stage keeps a target for its first two missions only.
    struct Targets : StageEventManagerDouble
    {
        RwV3d points[2] = {{1, 2, 3}, {4, 5, 6}};
        void QueueEvent(RwInt32, RwInt32) override {}
        const RwV3d* GetMissionTargetPosition(RwInt32 mission) override
        {
            return mission >= 0 && mission < 2 ? &points[mission] : nullptr;
        }
    } targets;
    SetStageEventManager(&targets);
    writeFile("IF_ENG/mission/mis03.txt",
              databuilder::WriteMessageFile({{u"ab", u"cd"}, {u"ef"}, {u"gh"}}));
    GameFlowData flow;
    flow.stageNumber = 3;
    flow.selectedCharacter = 1;
    SetGameFlowData(&flow);
    MissionText missions;
    ASSERT_EQ(missions.Load(135, 125, 0), 1);
    EXPECT_EQ(missions.GetCount(), 3);
    EXPECT_EQ(missions.GetText()->FindDisplay(1)->y, 125);
    EXPECT_EQ(missions.GetText()->FindDisplay(2)->y, 201);
    EXPECT_EQ(missions.GetText()->FindDisplay(3)->y, 239);
    EXPECT_EQ(missions.GetText()->FindDisplay(1)->x, 115);
    EXPECT_EQ(missions.GetLineCount(1), 2);

    EXPECT_EQ(missions.SelectFirstOpen(), 1);
    EXPECT_EQ(missions.GetSelected(), 1);
    EXPECT_EQ(missions.GetSelectedTarget(), &targets.points[0]);
    missions.MarkDone(1);
    EXPECT_EQ(missions.GetSelected(), 0);
    EXPECT_EQ(missions.GetSelectedTarget(), nullptr);
    EXPECT_EQ(missions.SelectFirstOpen(), 1);
    EXPECT_EQ(missions.GetSelected(), 2);
    EXPECT_EQ(missions.GetSelectedTarget(), &targets.points[1]);
    missions.Select(3); // a mission the stage keeps no target for
    EXPECT_EQ(missions.GetSelectedTarget(), nullptr);
    missions.Select(1); // done: nothing selected
    EXPECT_EQ(missions.GetSelected(), 0);
    for (std::int32_t bad : {0, 4, -1, 1 << 30})
    {
        missions.MarkDone(bad);
        missions.Select(bad);
    }
    EXPECT_EQ(missions.GetSelected(), 0);
    missions.MarkDone(2);
    missions.MarkDone(3);
    EXPECT_EQ(missions.SelectFirstOpen(), 0);
    missions.Free();

    // The second character reads the other folder; more lines than the eight
    // rows: missions past them are not laid out.
    flow.selectedCharacter = 2;
    std::vector<std::vector<std::u16string>> many(5, std::vector<std::u16string>(3, u"x"));
    writeFile("IF_ENG/mission2/mis03.txt", databuilder::WriteMessageFile(many));
    ASSERT_EQ(missions.Load(135, 125, 0), 1);
    EXPECT_EQ(missions.GetCount(), 5);
    EXPECT_EQ(missions.GetText()->GetDisplayCount(), 3);
    EXPECT_EQ(missions.GetText()->FindDisplay(3)->y, 356);
    missions.Free();
    SetGameFlowData(nullptr);
    SetUIGameServices(nullptr);
    SetStageEventManager(nullptr);

    MissionText none;
    EXPECT_EQ(none.LoadFile("mission\\mis99.txt", 135), 0);
    EXPECT_EQ(none.GetRowY(0), 0);
    EXPECT_EQ(none.SelectFirstOpen(), 0);
}

TEST_F(TextTest, LanguageTableReadsRowsByPositionAndBoundsItsFields)
{
    std::string csv = "heading one\r\nheading two\r\n";
    csv += row(0, group("Close", 3, 10, 20, 30, 40, 1, 2, 3, 4, 64, 32, 2));
    csv += row(5, group("Closet", 0, 1, 2, 3, 4, 0, 0, 4, 4, 8, 8, 0)); // out of step
    // An empty field is not seen: every later field moves one place left.
    csv += "2,a,b,Buy,,7,8\r\n";
    // A name too long, and more groups than the seven languages.
    csv += row(3, group("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 1, 1, 1, 1, 0, 0, 1, 1, 16, 16, 0), 9);
    csv += row(4, group("NoSize", 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, 16, 0));
    MutiLanguage table;
    ASSERT_EQ(table.Parse(csv.data(), csv.size()), 1);
    EXPECT_EQ(table.GetWarningCount(), 1);
    const MutiRecord* r0 = table.GetRecord(0, 6);
    EXPECT_STREQ(r0->name, "CloseP");
    EXPECT_EQ(r0->value, 3);
    EXPECT_EQ(r0->x, 10.0f);
    EXPECT_EQ(r0->height, 40.0f);
    EXPECT_EQ(r0->textureWidth, 64.0f);
    EXPECT_EQ(r0->turn, 2);
    EXPECT_STREQ(table.GetRecord(1, 0)->name, "Closet");
    EXPECT_STREQ(table.GetRecord(2, 0)->name, "BuyP");
    EXPECT_EQ(table.GetRecord(2, 0)->value, 7);
    EXPECT_EQ(table.GetRecord(2, 0)->x, 8.0f);
    EXPECT_STREQ(table.GetRecord(3, 0)->name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(table.GetRecord(400, 0), nullptr);
    EXPECT_EQ(table.GetRecord(0, 7), nullptr);

    table.SetLanguage(3);
    EXPECT_STREQ(table.GetFolder(), "IF_FREN\\");
    EXPECT_EQ(GetLanguageNumber(), 3);
    UISprite sprite;
    sprite.Init(nullptr);
    ASSERT_EQ(table.SetSprite(&sprite, 0), 1);
    EXPECT_EQ(sprite.GetX(), 10.0f);
    EXPECT_EQ(sprite.GetWidth(), 30.0f);
    // Turn mode 2: the half turn, vertex 0 at (uR, vB).
    EXPECT_FLOAT_EQ(sprite.GetVertices()[0].u, 4.0f / 64);
    EXPECT_FLOAT_EQ(sprite.GetVertices()[0].v, 6.0f / 32);
    EXPECT_EQ(sprite.IsOwned(), 1);
    // A record without a texture size is not placed.
    EXPECT_EQ(table.SetSprite(&sprite, 4), 0);
    EXPECT_EQ(sprite.GetX(), 10.0f);

    // Languages outside 0 to 6 are stored but never index the rows.
    table.SetLanguage(9);
    EXPECT_EQ(table.GetLanguage(), 9);
    EXPECT_STREQ(table.GetFolder(), "IF_FREN\\");
    EXPECT_EQ(table.SetSprite(&sprite, 0), 0);
    table.SetLanguage(-1);
    EXPECT_EQ(table.SetSprite(&sprite, 0), 0);
    sprite.Release();
    SetLanguageNumber(0);

    // A third line numbered 5 is reported as line 2 and still fills row 0.
    static std::string said;
    said.clear();
    SetDebugOutputHook([](const char* text) { said += text; });
    const std::string skewed =
        "h\r\nh\r\n" + row(5, group("Skew", 0, 1, 1, 1, 1, 0, 0, 1, 1, 8, 8, 0));
    ASSERT_EQ(table.Parse(skewed.data(), skewed.size()), 1);
    SetDebugOutputHook(nullptr);
    EXPECT_EQ(said, "new MutiLanguage Row 2\n");
    EXPECT_STREQ(table.GetRecord(0, 0)->name, "Skew");

    // Rows 0 to 350 are read: the line of row 351 and those after it are not.
    std::string tall = "h\r\nh\r\n";
    for (int i = 0; i < 360; ++i)
        tall += row(i, group("P" + std::to_string(i), 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0), 1);
    ASSERT_EQ(table.Parse(tall.data(), tall.size()), 1);
    EXPECT_STREQ(table.GetRecord(350, 0)->name, "P350");
    EXPECT_STREQ(table.GetRecord(351, 0)->name, "");

    // Through the pack layer; a missing file leaves the rows empty.
    writeText("global/MutiLang.csv", csv);
    EXPECT_EQ(table.Load("global\\MutiLang.csv"), 1);
    EXPECT_STREQ(table.GetRecord(0, 0)->name, "CloseP");
    EXPECT_EQ(table.Load("global\\none.csv"), 0);
    EXPECT_STREQ(table.GetRecord(0, 0)->name, "");

    // The older table keeps rows 0 to 2 of twelve fields.
    std::string older = "h\r\nh\r\n";
    for (int i = 0; i < 5; ++i)
        older += std::to_string(i) + ",a,b,Pic,5,6,7,8,0,0,7,8,16,16,1\r\n";
    UIRectangleInfo info;
    ASSERT_EQ(info.Parse(older.data(), older.size()), 1);
    EXPECT_STREQ(info.GetRecord(2)->name, "Pic");
    EXPECT_EQ(info.GetRecord(2)->turn, 1);
    EXPECT_STREQ(info.GetRecord(3)->name, "");
    UISprite other;
    other.Init(nullptr);
    EXPECT_EQ(info.SetSprite(&other, 1), 1);
    EXPECT_EQ(other.GetY(), 6.0f);
    other.Release();
}

TEST_F(TextTest, TheDataSetsFontsTableAndMissionsReadBack)
{
    std::string error;
    ASSERT_TRUE(databuilder::WriteUiData(".", error)) << error;
    VoskBitmapFont large, small;
    ASSERT_EQ(large.LoadFontFile("FONT_EUR\\ALL.VBF"), 1);
    ASSERT_EQ(small.LoadFontFile("font_eur\\all_s.vbf"), 1);
    EXPECT_EQ(large.GetGlyphCount(), 95u);
    EXPECT_EQ(large.GetMaxHeight(), 16);
    // The small font's file holds the 5 x 7 design doubled, in 11-pixel cells.
    EXPECT_EQ(small.GetMaxWidth(), 11);
    EXPECT_EQ(small.GetDefaultChar(), u'?');
    // 'H' of the small font: both uprights inked, the bar on rows 6 and 7.
    const VoskBitmapGlyph* h = small.FindGlyph(u'H');
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetPixel(0, 0) + h->GetPixel(9, 13) + h->GetPixel(4, 6) + h->GetPixel(5, 7), 4);
    EXPECT_EQ(h->GetPixel(4, 0) + h->GetPixel(10, 6), 0);
    large.Release();
    small.Release();

    MutiLanguage table;
    ASSERT_EQ(table.Load("global\\MutiLang.csv"), 1);
    EXPECT_EQ(table.GetWarningCount(), 0);
    EXPECT_STREQ(table.GetRecord(0, 6)->name, "AskSure");
    EXPECT_STREQ(table.GetRecord(1, 2)->name, "CloseP");

    MissionText missions;
    ASSERT_EQ(missions.LoadFile("mission\\mis01.txt", 135), 1);
    EXPECT_EQ(missions.GetCount(), 2);
    EXPECT_EQ(missions.GetLineCount(2), 2);
}
