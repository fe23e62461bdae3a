// The control and hint lines of a stage on a fake clock, from control and
// hint tables written byte by byte.
#include "src/ui/StageHint.h"

#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tools/databuilder/uifonts.h"
#include "tests/src/ui/huddoubles.h"
#include "tests/src/ui/uirecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace stagehint_test {

using namespace hudtest;

namespace
{
// 16-bit little-endian text after the byte-order mark FF FE; lines end in
// CR LF.
std::vector<std::uint8_t> utf16File(const std::string& text)
{
    // The mark comes first because the table parser refuses bytes that do not start with it.
    std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
    for (char c : text)
    {
        if (c == '\n')
        {
            bytes.insert(bytes.end(), {0x0D, 0x00, 0x0A, 0x00});
            continue;
        }
        // The high byte is a fixed zero, so this helper can only carry plain ASCII text.
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0x00);
    }
    return bytes;
}

// Five one-line control messages.
const std::vector<std::uint8_t> kControl = utf16File("5\n"
                                                     "1,0,1,0\n100,200,Jump with #0\n"
                                                     "2,0,1,0\n120,210,Line two\n"
                                                     "3,0,1,0\n130,220,Line three\n"
                                                     "4,0,1,0\n140,230,Line four\n"
                                                     "5,0,1,0\n150,240,Line five\n");
// Both hint lines have y 60 in the file, which becomes 60 - 35 = 25 once loaded.
const std::vector<std::uint8_t> kHints = utf16File("2\n"
                                                   "1,0,1,0\n10,60,Hint one\n"
                                                   "2,0,1,0\n10,60,Hint two\n");

// Gives each test a fake stage, flow data and a hint object that has no tables until the test
// calls load() or Load(). Time passes only through the seconds given to Update, so the tests can
// place themselves just before or just after a limit.
class HintTest : public UIRecorded
{
protected:
    void SetUp() override
    {
        UIRecorded::SetUp();
        SetStageWorld(&stage);
        SetGameFlowData(&flow);
        // Character 1 makes Load read from IF_ENG/inp; character 2 reads from IF_ENG/inp2.
        flow.currentPackCharacter = 1;
    }

    void TearDown() override
    {
        // The hint is freed while the stage and flow data are still registered, and the global
        // pointers are cleared before those members are destroyed.
        hint.Free();
        SetGameFlowData(nullptr);
        SetStageWorld(nullptr);
        UIRecorded::TearDown();
    }

    // Tables come straight from memory, so no files are needed. The control line heights depend on
    // the stage number at this moment, so a test that wants another stage must set it before
    // calling this.
    void load() { hint.LoadTables(kControl.data(), kControl.size(), kHints.data(), kHints.size()); }

    FakeStage stage;
    GameFlowData flow;
    StageHint hint;
};
} // namespace

TEST_F(HintTest, FixtureStartsWithTheMarkAndTheCount)
{
    // The mark, "5", CR LF: the table format's first line, by hand.
    const std::uint8_t head[] = {0xFF, 0xFE, 0x35, 0x00, 0x0D, 0x00, 0x0A, 0x00};
    // The comparison below reads eight bytes from the table, so a shorter one has to stop the test
    // here.
    ASSERT_GE(kControl.size(), sizeof(head));
    EXPECT_TRUE(std::equal(head, head + sizeof(head), kControl.begin()));
    load();
    EXPECT_EQ(hint.GetLineCount(), 5);
    ASSERT_NE(hint.GetControlBox(), nullptr);
    // The first line has y 200 in the table and loading takes off 35, which gives 165.
    EXPECT_EQ(hint.GetControlBox()->GetMessage(1)->lines[0].y, 165);
}

TEST_F(HintTest, FirstRequestedLineIsShown)
{
    load();
    hint.MarkHint(5, 1);
    hint.MarkHint(3, 1);
    hint.Update(0.016f);
    EXPECT_EQ(hint.GetShownLine(), 3);
    EXPECT_EQ(hint.GetControlBox()->GetCurrentMessage(), 2);
    hint.MarkHint(3, 0);
    hint.Update(0.016f);
    EXPECT_EQ(hint.GetShownLine(), 5);
    hint.MarkHint(5, 0);
    hint.Update(0.016f);
    EXPECT_EQ(hint.GetShownLine(), 0);
    EXPECT_EQ(hint.GetControlBox()->GetCurrentMessage(), -1);
}

TEST_F(HintTest, LineNumbersOutsideTheTableAreIgnored)
{
    load();
    // With five lines loaded, 6 is the first number past the end. The lowest 32-bit value is
    // written as a subtraction because 2147483648 does not fit in an int before the minus sign is
    // applied.
    for (std::int32_t n : {0, -1, 6, 1000, -2147483647 - 1, 2147483647})
        hint.MarkHint(n, 1);
    hint.Update(0.016f);
    EXPECT_EQ(hint.GetShownLine(), 0);
    // Without a table nothing can be asked for.
    hint.LoadTables(nullptr, 0, nullptr, 0);
    EXPECT_EQ(hint.GetLineCount(), 0);
    hint.MarkHint(1, 1);
    hint.Update(0.016f);
    EXPECT_EQ(hint.GetShownLine(), 0);
    // Asking for a hint and drawing have no result to compare here; the calls only have to get
    // through with empty tables.
    hint.ShowHint(1);
    hint.Render();
}

TEST_F(HintTest, HintLastsSixSecondsAndASecondCallRestartsIt)
{
    load();
    hint.ShowHint(1);
    EXPECT_EQ(hint.GetShownHint(), 1);
    // Four seconds of the first hint pass, so without a restart the second would have only two
    // left. The 59 steps that follow bring the total to 9.9 s, yet hint 2 is still up because its
    // own time is 5.9 s.
    for (int i = 0; i < 40; ++i)
        hint.Update(0.1f);
    hint.ShowHint(2);
    EXPECT_EQ(hint.GetHintBox()->GetCurrentMessage(), 1);
    for (int i = 0; i < 59; ++i)
        hint.Update(0.1f);
    EXPECT_EQ(hint.GetShownHint(), 2);
    hint.Update(0.1f);
    // Sixty float steps of 0.1 may land slightly under six seconds, so a further millisecond
    // carries the clock past the end.
    hint.Update(0.001f);
    EXPECT_EQ(hint.GetShownHint(), 0);
    EXPECT_EQ(hint.GetHintBox()->GetCurrentMessage(), -1);
}

// The hint lasts as long as it is asked to; a length that is no time at
// all (no length in the event data, or a broken one) gives the usual six
// seconds rather than a line that never shows or never goes.
TEST_F(HintTest, HintLastsTheTimeItIsGiven)
{
    // Each row pairs the length asked for with the length expected. NaN needs its own row because
    // every ordered comparison with it is false, so a plain test for zero or less would let it
    // through.
    const struct
    {
        float seconds, lasts;
    } cases[] = {{2.5f, 2.5f},
                 {9.0f, 9.0f},
                 {0.0f, 6.0f},
                 {-3.0f, 6.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 6.0f},
                 {std::numeric_limits<float>::infinity(), 6.0f}};
    load();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        hint.ShowHint(1, c.seconds);
        // Rounding keeps the step count exact: 2.5 s gives 25 tenths, so the hint must still be up
        // after 24 steps and gone after the 25th and the extra millisecond.
        const int tenths = static_cast<int>(std::lround(c.lasts * 10.0f));
        for (int i = 0; i < tenths - 1; ++i)
            hint.Update(0.1f);
        EXPECT_EQ(hint.GetShownHint(), 1);
        hint.Update(0.1f);
        hint.Update(0.001f);
        EXPECT_EQ(hint.GetShownHint(), 0);
    }
}

TEST_F(HintTest, BlinkHidesForAMomentAndShowsLonger)
{
    load();
    hint.StartBlink(1);
    EXPECT_FALSE(hint.IsBlinking()); // no line shown yet
    hint.MarkHint(2, 1);
    hint.Update(0.016f);
    hint.StartBlink(1);
    EXPECT_TRUE(hint.IsBlinking());
    // The visible phase lasts 0.2 s and the hidden one 0.05 s. After 0.15 s the line is still
    // visible, at 0.25 s it is hidden, and 0.06 s more brings it back.
    hint.Update(0.15f);
    EXPECT_TRUE(hint.IsVisible());
    hint.Update(0.1f); // 0.2 s ran out: hidden for 0.05 s
    EXPECT_FALSE(hint.IsVisible());
    hint.Update(0.06f);
    EXPECT_TRUE(hint.IsVisible());
    // A new line stops the blinking.
    hint.MarkHint(1, 1);
    hint.Update(0.016f);
    EXPECT_FALSE(hint.IsBlinking());
    EXPECT_TRUE(hint.IsVisible());
}

TEST_F(HintTest, StagesSixAndSixteenRaiseTheControlLines)
{
    struct Case
    {
        RwInt32 stage;
        std::uint16_t y;
    };
    // From y 200, stages 6 and 16 give 200 - 35 - 20 = 145 and stage 5 gives 165. Stage 5 comes
    // last to show that a reload starts again from the table and does not keep the earlier raise.
    for (const Case& c : {Case{16, 145}, Case{6, 145}, Case{5, 165}})
    {
        stage.stage = c.stage;
        load();
        EXPECT_EQ(hint.GetControlBox()->GetMessage(1)->lines[0].y, c.y) << "stage " << c.stage;
        // The fifth line has y 240 in the table, 40 below the first, so this shows that the whole
        // set of lines moves together.
        EXPECT_EQ(hint.GetControlBox()->GetMessage(5)->lines[0].y, c.y + 40) << "stage " << c.stage;
        // The hint lines stay where their file puts them.
        EXPECT_EQ(hint.GetHintBox()->GetMessage(1)->lines[0].y, 60 - 35);
    }
}

TEST_F(HintTest, LoadReadsTheFilesOfTheStageAndTheCharacterPack)
{
    // The control files hold 5, 1 and 2 messages, so the line count alone tells which one was
    // read.
    writeFile("IF_ENG/inp/stageCtl.txt", kControl);
    writeFile("IF_ENG/inp/stageCtl0.txt", utf16File("1\n1,0,1,0\n0,0,Home\n"));
    writeFile("IF_ENG/inp2/stageCtl.txt", utf16File("2\n1,0,1,0\n0,0,A\n2,0,1,0\n0,0,B\n"));
    writeFile("IF_ENG/inp/stageHin.txt", kHints);
    struct Case
    {
        RwInt32 stage;
        std::int32_t character;
        std::int32_t lines;
        std::int32_t hints;
    };
    // Stage 0 has a control file of its own, while stage 3 uses the common one. The last case
    // finds no hint file in inp2, so its count of 0 also shows that the two hints of the previous
    // load are gone.
    for (const Case& c : {Case{3, 1, 5, 2}, Case{0, 1, 1, 2}, Case{3, 2, 2, 0}})
    {
        stage.stage = c.stage;
        flow.currentPackCharacter = c.character;
        hint.Load();
        EXPECT_EQ(hint.GetLineCount(), c.lines) << c.stage << "/" << c.character;
        EXPECT_EQ(hint.GetHintBox()->GetMessageCount(), c.hints) << c.stage << "/" << c.character;
    }
}

TEST_F(HintTest, DrawnOnlyWithNoScreenOpenAndTheStageNotFrozen)
{
    VoskBitmapFont font;
    const std::vector<std::uint8_t> vbf =
        databuilder::WriteVbf(databuilder::LargeFontGlyphs(), u'?');
    ASSERT_EQ(font.ParseImage(vbf.data(), vbf.size()), 1);
    SetFrameworkFonts(&font, &font);
    FakeEvents events;
    SetStageEventManager(&events);
    UIManager ui;
    SetUIManager(&ui);
    load();
    hint.MarkHint(2, 1);
    hint.ShowHint(1);
    hint.Update(0.016f);
    auto draws = [&]
    {
        // The record is emptied before each render, so the result counts the draws of that one
        // call.
        rec().draws.clear();
        hint.Render();
        return rec().draws.size();
    };
    const std::size_t both = draws();
    EXPECT_GT(both, 0u);
    // The hint alone once the control line is withdrawn.
    hint.MarkHint(2, 0);
    hint.Update(0.016f);
    const std::size_t hintOnly = draws();
    EXPECT_GT(hintOnly, 0u);
    EXPECT_LT(hintOnly, both);
    // The freeze and the open screen are tried one at a time, so each is shown to stop drawing by
    // itself.
    events.freeze = 1;
    EXPECT_EQ(draws(), 0u);
    events.freeze = 0;
    ui.SetScreen(UIScreenId::Pause);
    EXPECT_EQ(draws(), 0u);
    ui.SetScreen(kNoScreen);
    // Getting the same count back shows that the hint was only held back, not dropped, while the
    // screen was open.
    EXPECT_EQ(draws(), hintOnly);
    // The font, events and manager are locals of this test, so they must be unregistered before it
    // returns. TearDown frees the hint a second time, which has to be harmless.
    hint.Free();
    SetUIManager(nullptr);
    SetStageEventManager(nullptr);
    SetFrameworkFonts(nullptr, nullptr);
    font.Release();
}

TEST_F(HintTest, ExtremePositionsInTheTablesAreTaken)
{
    // The fuzz target's finding: a position at the top of 32 bits, shifted by
    // the table's +50, overflowed.
    const std::vector<std::uint8_t> far =
        utf16File("2\n1,0,1,0\n2147483647,-2147483648,Far\n2,0,1,0\n-99999999999,99999999999,X\n");
    hint.LoadTables(far.data(), far.size(), far.data(), far.size());
    EXPECT_EQ(hint.GetLineCount(), 2);
    hint.MarkHint(1, 1);
    hint.ShowHint(2);
    hint.Update(0.016f);
    EXPECT_EQ(hint.GetShownLine(), 1);
    hint.Render();
}
}  // namespace stagehint_test
