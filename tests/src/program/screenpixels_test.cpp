// Every 2D screen a player meets, checked in the presented frame: the
// program's own frame loop runs to the screen on the data builder's data set,
// and inside the screen's rectangle the frame must differ from the frame
// without it and show the screen's own colours.
#include "src/framework/SubStates.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/bossstagesupport.h"
#include "tests/src/program/stagetestsupport.h"
#include "tests/support/defaultkeys.h"
#include "tests/support/screenpixels.h"
#include "platform/dinput8/dinput8script.h"
#include "tools/databuilder/stagethree.h"

#include <set>
#include <utility>

namespace screenpixels_test {

using namespace testkeys;

namespace
{

class ScreenPixels : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
    }

    void TearDown() override
    {
        stop();
        StageProgram::TearDown();
    }

    // One frame as the program runs it: the pads read, then the states.
    void frame()
    {
        framework_->PollPad();
        GetSceneSwitcher()->Frame(1.0f / 60.0f);
    }

    void run(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // A key down for six frames and up for eighteen.
    void press(int key)
    {
        input_.setKey(key, true);
        run(6);
        input_.setKey(key, false);
        run(18);
    }

    std::uint16_t screen() { return GetUIManager()->GetCurrentScreenId(); }

    dinput8::ScriptedInput input_;
};

// Colours the data builder draws the stage's screens in (0xRRGGBB): the
// words' white and gold, the windows' light rim, the HUD's apples.
constexpr std::uint32_t kInk = 0xffffff, kGold = 0xffd250, kRim = 0x96b4ff, kApple = 0xdc1e1e;
// The key configuration's names of keys and pad buttons.
constexpr std::uint32_t kKeyName = 0xfff200;

// Where a name of the key configuration stands, relative to the corner of
// its cell in row `row` (the rows' text tops) of the keyboard or pad column.
std::set<std::pair<int, int>> nameInk(const d3d8::Frame& f, bool padColumn, int row)
{
    constexpr int kRowTop[] = {112, 146};
    const screenpixels::Rect cell{padColumn ? 425 : 255, kRowTop[row] - 2, padColumn ? 165 : 160, 26};
    std::set<std::pair<int, int>> ink;
    screenpixels::forEachPixel(f, cell,
                               [&](UINT x, UINT y)
                               {
                                   if (screenpixels::channelDistance(f.at(x, y), kKeyName) <= 40)
                                       ink.emplace(int(x) - cell.x, int(y) - cell.y);
                               });
    return ink;
}

// Pixels in one of two inks and not in the other.
std::size_t inkDifference(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b)
{
    std::size_t n = 0;
    for (const auto& p : a)
        n += b.count(p) == 0;
    for (const auto& p : b)
        n += a.count(p) == 0;
    return n;
}

// A name moved from one cell to another: the cells' inks agree but for a
// few pixels at the glyphs' edges, where the row's highlight shows through.
void expectSameName(const char* what, const std::set<std::pair<int, int>>& now,
                    const std::set<std::pair<int, int>>& before)
{
    EXPECT_GT(now.size(), 10u) << what << ": no name drawn";
    EXPECT_LE(inkDifference(now, before) * 10, std::max(now.size(), before.size())) << what;
}

// Stage 1 entered as the stage select enters it, then played by keys as a
// player would: the title card, the HUD once it goes, the pause menu with its
// first entry highlighted, the mission list from it, back, the question of
// "quit to title", and the key configuration. Each screen's frame is held
// against the frame of the same stage with no screen and the HUD hidden.
TEST_F(ScreenPixels, StageOneTitleCardHudPauseMissionsAndQuestion)
{
    // A pad is plugged in from the start, so that the key configuration
    // shows its column too.
    const int pad = input_.addPad();
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
    UIManager* ui = GetUIManager();
    ASSERT_EQ(screen(), UIScreenId::StageTitle);
    run(30);
    const d3d8::Frame card = screenpixels::PresentedFrame();
    for (int i = 0; i < 900 && screen() != kNoScreen; ++i)
        frame();
    ASSERT_EQ(screen(), kNoScreen);
    ASSERT_EQ(ui->IsHudShown(), 1);
    run(30);
    const d3d8::Frame hud = screenpixels::PresentedFrame();
    ui->SetHudShown(0);
    run(1);
    const d3d8::Frame bare = screenpixels::PresentedFrame();
    ui->SetHudShown(1);
    run(1);

    press(kEscapeKey);
    ASSERT_EQ(screen(), UIScreenId::Pause);
    const d3d8::Frame pause = screenpixels::PresentedFrame();
    press(kDownKey);
    press(kEnterKey);
    ASSERT_EQ(screen(), UIScreenId::Mission);
    const d3d8::Frame mission = screenpixels::PresentedFrame();
    press(kEscapeKey);
    ASSERT_EQ(screen(), UIScreenId::Pause);
    press(kDownKey);
    press(kEnterKey);
    const d3d8::Frame question = screenpixels::PresentedFrame();
    // No; down to the key configuration, which the pause menu opens over
    // the stage and Escape closes back into the pause menu; then up to
    // "resume" and on with the stage.
    press(kEnterKey);
    ASSERT_EQ(screen(), UIScreenId::Pause);
    press(kDownKey);
    press(kEnterKey);
    ASSERT_EQ(screen(), UIScreenId::KeyCfOpt);
    run(10);
    const d3d8::Frame keys = screenpixels::PresentedFrame();
    // A player rebinds the jump: the keyboard column, down to the jump's
    // row, Enter, then the attack's key. The two rows trade their keys on
    // the frame at once; then, in the pad column, the jump takes the attack's
    // pad button the same way.
    const auto* keyScreen = dynamic_cast<const KeyCfOpt*>(ui->GetScreen(UIScreenId::KeyCfOpt));
    ASSERT_NE(keyScreen, nullptr);
    press(kLeftKey);
    press(kDownKey);
    run(5);
    const d3d8::Frame keysBefore = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(keyScreen->IsCapturing()) << "Enter starts no wait for a key";
    press(kAttackKey);
    EXPECT_FALSE(keyScreen->IsCapturing()) << "the attack's key ends no wait";
    run(5);
    const d3d8::Frame keysAfter = screenpixels::PresentedFrame();
    // The first row, plain, now shows the jump's old key as the second row
    // showed it, and the highlighted second row the attack's key.
    expectSameName("first row's key", nameInk(keysAfter, false, 0), nameInk(keysBefore, false, 1));
    expectSameName("second row's key", nameInk(keysAfter, false, 1), nameInk(keysBefore, false, 0));
    EXPECT_GT(inkDifference(nameInk(keysBefore, false, 0), nameInk(keysBefore, false, 1)), 20u)
        << "the two keys' names look alike";
    press(kRightKey);
    ASSERT_EQ(keyScreen->GetDevice(), 1) << "no pad column";
    run(5);
    const d3d8::Frame padBefore = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(keyScreen->IsCapturing());
    // The pad's third button is the attack's.
    input_.setButton(pad, 2, true);
    run(6);
    input_.setButton(pad, 2, false);
    run(10);
    EXPECT_FALSE(keyScreen->IsCapturing()) << "the pad button ends no wait";
    const d3d8::Frame padAfter = screenpixels::PresentedFrame();
    expectSameName("first row's pad button", nameInk(padAfter, true, 0), nameInk(padBefore, true, 1));
    expectSameName("second row's pad button", nameInk(padAfter, true, 1), nameInk(padBefore, true, 0));
    EXPECT_GT(inkDifference(nameInk(padBefore, true, 0), nameInk(padBefore, true, 1)), 5u)
        << "the two pad buttons' names look alike";
    press(kEscapeKey);
    ASSERT_EQ(screen(), UIScreenId::Pause);
    press(kUpKey);
    press(kUpKey);
    press(kUpKey);
    // The attack's key, now the jump's, decides in the menus at once:
    // "resume" goes on with the stage.
    press(kAttackKey);
    ASSERT_EQ(screen(), kNoScreen) << "the rebound key does not decide";
    // The stage-clear screen as the player's end of the stage opens it.
    GetSceneSwitcher()->RequestSubState(SubStateId::Fail);
    ui->ShowScreen(UIScreenId::StageClear, -1, -1, 0);
    run(30);
    ASSERT_EQ(screen(), UIScreenId::StageClear);
    const d3d8::Frame cleared = screenpixels::PresentedFrame();

    struct Case
    {
        const char* screen;
        const d3d8::Frame& with;
        const d3d8::Frame& without;
        screenpixels::Rect rect;
        std::vector<std::uint32_t> colours;
        double share;
        double ownShare;
    };
    const Case cases[] = {
        {"title card", card, bare, {64, 184, 512, 72}, {kGold, kInk}, 0.2, 0.02},
        {"HUD", hud, bare, {40, 30, 200, 100}, {kApple, kGold}, 0.1, 0.05},
        // The money: the coin and the amount's digits.
        {"HUD money", hud, bare, {430, 49, 150, 43}, {kGold, kInk}, 0.05, 0.03},
        {"pause menu", pause, bare, {118, 88, 386, 301}, {kGold, kInk, kRim}, 0.2, 0.05},
        // The first entry, highlighted: its words in gold on their band.
        {"pause highlight", pause, bare, {221, 178, 200, 24}, {kGold}, 0.2, 0.01},
        {"mission list", mission, bare, {38, 76, 557, 353}, {kGold, kRim}, 0.2, 0.02},
        {"stage clear", cleared, bare, {192, 208, 256, 32}, {kGold}, 0.2, 0.02},
        // Under the frame, clear of the menu's rows.
        {"yes-no question", question, pause, {170, 392, 300, 82}, {kGold, kInk, kRim}, 0.1, 0.02},
        // The key configuration from the pause menu: its sheets from the
        // stage's pack, the title and the first row highlighted.
        {"pause key configuration title", keys, pause, {0, 10, 640, 50}, {kGold}, 0.1, 0.03},
        {"pause key configuration highlight", keys, pause, {8, 107, 585, 26}, {kGold}, 0.5, 0.05},
    };
    for (const Case& c : cases)
    {
        const screenpixels::Verdict v =
            screenpixels::Compare(c.screen, c.with, c.without, c.rect, c.colours);
        EXPECT_TRUE(v.drawn(c.share, c.ownShare)) << v << "; most common: " << std::hex
                                                   << ::testing::PrintToString(screenpixels::CommonColours(c.with, c.rect));
    }
}

// A boss stage's HUD: the boss's portrait in its frame and a mark for each
// of its lives along the bottom left, against the same fight a moment
// before, while the title card still holds the HUD back.
class BossBarPixels : public bossstagetest::BossStage
{
};

TEST_F(BossBarPixels, StageThreeShowsTheBossPortraitFrameAndLives)
{
    enterStage(databuilder::stageThree, "stage03_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    padFrames(30);
    ASSERT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    const d3d8::Frame card = screenpixels::PresentedFrame();
    ASSERT_TRUE(framesUntilTheCardGoes()) << bossstagetest::debugText();
    padFrames(30);
    const d3d8::Frame hud = screenpixels::PresentedFrame();
    ASSERT_EQ(hud_->GetBossAppleCount(), 6);

    // The data builder's boss marks, the frame's red and the portrait's ring.
    constexpr std::uint32_t kMark = 0xaa28c8, kFrame = 0xdc2828, kPortrait = 0xa0283c;
    const screenpixels::Verdict bar = screenpixels::Compare(
        "boss bar", hud, card, {28, 354, 352, 101}, {kMark, kFrame, kPortrait});
    EXPECT_TRUE(bar.drawn(0.2, 0.1))
        << bar << "; most common: " << std::hex
        << ::testing::PrintToString(screenpixels::CommonColours(hud, {28, 354, 352, 101}));
    // Each of the six lives has its mark, 39 pixels apart.
    for (int k = 0; k < 6; ++k)
    {
        const screenpixels::Verdict mark = screenpixels::Compare(
            "boss mark " + std::to_string(k + 1), hud, card, {128 + 39 * k, 395, 37, 38}, {kMark});
        EXPECT_TRUE(mark.drawn(0.3, 0.3)) << mark;
    }
}

} // namespace
}  // namespace screenpixels_test
