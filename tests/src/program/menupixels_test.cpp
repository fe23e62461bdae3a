// The home stage's screens as a player sees them in the presented frame,
// reached on scripted keys alone from the logo: a new game, stage 1 walked
// to its goal, the ranking, the home stage's talk in its message window,
// the save screen, the key configuration from the options, and the stage select with its map, the selected stage's name, the marker,
// the arrow toward the stage before and the dialog that asks to go home.
// Each screen's frame is held against a frame of the same place without it.
#include "tests/src/program/keyedprogram.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stagezero.h"

namespace
{
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kLeftKey;

// Colours the data builder draws these screens in (0xRRGGBB): the words'
// white and gold, the windows' light rim, the marker's red, the map.
constexpr std::uint32_t kInk = 0xffffff, kGold = 0xffd250, kRim = 0x96b4ff, kMarker = 0xe62828;

class MenuPixels : public stagetest::KeyedStageProgram
{
protected:
    // The language, NEW GAME, stage 1 walked to its goal, the ranking, and
    // the home stage once it is loaded whole.
    void playToTheHomeStage()
    {
        start();
        ASSERT_TRUE(untilScreen(UIScreenId::SelLan)) << stagetest::debugText();
        run(10);
        press(kEnterKey);
        ASSERT_TRUE(untilState(StateId::Title, 300));
        ASSERT_TRUE(untilScreen(UIScreenId::Title));
        run(30);
        press(kEnterKey);
        press(kEnterKey);
        ASSERT_TRUE(untilState(StateId::Stage, 120)) << state();
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
        run(60);
        const RwV3d goal{databuilder::StageOneGoalBoxCentre[0], 0,
                         databuilder::StageOneGoalBoxCentre[2]};
        const auto cleared = [this] { return screen() == UIScreenId::StageClear; };
        ASSERT_TRUE(walk({{-120, 0, 150}, {-120, 0, 420}, goal}, 8.0f, 1500, cleared));
        ASSERT_TRUE(untilScreen(UIScreenId::StageClear, 900));
        ASSERT_TRUE(untilState(StateId::HomeStage, 6000)) << "the ranking did not lead home";
        ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    }

    static void expectDrawn(const char* name, const d3d8::Frame& with, const d3d8::Frame& without,
                            screenpixels::Rect rect, const std::vector<std::uint32_t>& colours,
                            double share, double ownShare)
    {
        const screenpixels::Verdict v = screenpixels::Compare(name, with, without, rect, colours);
        EXPECT_TRUE(v.drawn(share, ownShare))
            << v << "; most common: " << std::hex
            << ::testing::PrintToString(screenpixels::CommonColours(with, rect));
    }
};

TEST_F(MenuPixels, HomeStageMessageWindowAndStageSelectWithNamesMarkerArrowsAndDialog)
{
    ASSERT_NO_FATAL_FAILURE(playToTheHomeStage());
    // The save spot: its talk in a message window, held against the same
    // place before the talk, then the save screen, which saves and closes.
    for (int i = 0; i < 10 && screen() == UIScreenId::MsgNPC; ++i)
        press(kEnterKey);
    ASSERT_TRUE(walkTo(databuilder::stageZeroSpot));
    run(30);
    const d3d8::Frame home = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MsgNPC)) << screen();
    run(40);
    const d3d8::Frame message = screenpixels::PresentedFrame();
    for (int i = 0; i < 10 && screen() == UIScreenId::MsgNPC; ++i)
        press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MemCardSave)) << screen();
    run(70);
    const d3d8::Frame save = screenpixels::PresentedFrame();
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();
    run(10);

    // The options' talk point, round the save spot: the options, down to
    // the key configuration, into it; pause leaves it, cancel the options.
    ASSERT_TRUE(walk({{-50, 0, 15}, databuilder::stageZeroTalks[2].at}, 6.0f, 900,
                     [] { return false; }));
    run(10);
    ASSERT_TRUE(talk(UIScreenId::OptionMenu)) << screen();
    run(30);
    const d3d8::Frame options = screenpixels::PresentedFrame();
    for (int i = 0; i < 6 && screen() == UIScreenId::OptionMenu; ++i)
        press(testkeys::kDownKey);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::KeyCfOpt)) << screen();
    run(30);
    const d3d8::Frame keys = screenpixels::PresentedFrame();
    for (int i = 0; i < 4 && screen() != kNoScreen; ++i)
        press(kEscapeKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();
    run(10);

    // The talk point behind the start asks for the stage select: yes.
    ASSERT_TRUE(walk({{-90, 0, -60}, databuilder::stageZeroStageSelectSpot}, 6.0f, 900,
                     [] { return false; }));
    run(10);
    ASSERT_TRUE(talk(UIScreenId::GoStageSelect)) << screen();
    const d3d8::Frame question = screenpixels::PresentedFrame();
    press(kLeftKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::SelStage, 300));
    ASSERT_TRUE(untilScreen(UIScreenId::StageSelect));
    run(60);
    // Stage 1 cleared: the select stands on stage 2, with the arrow back
    // toward stage 1; left walks the marker there and the arrow goes.
    const d3d8::Frame second = screenpixels::PresentedFrame();
    press(kLeftKey);
    run(60);
    const d3d8::Frame first = screenpixels::PresentedFrame();
    press(kEscapeKey);
    run(20);
    const d3d8::Frame home_dialog = screenpixels::PresentedFrame();
    press(kEscapeKey);
    run(10);
    EXPECT_EQ(screen(), UIScreenId::StageSelect);
    EXPECT_EQ(state(), StateId::SelStage);

    const std::uint32_t map = databuilder::MenuPictureColour("StgBG");
    const std::uint32_t frame = databuilder::MenuPictureColour("StgNmFrm");
    expectDrawn("save screen", save, home, {0, 0, 640, 480},
                {databuilder::MenuPictureColour("MemCard"), kInk}, 0.3, 0.05);
    // The key configuration: the actions' names in the left column, the
    // title and the columns' heads over the options' screen.
    expectDrawn("key configuration actions", keys, options, {10, 100, 240, 290}, {kInk}, 0.1,
                0.03);
    expectDrawn("key configuration title", keys, options, {0, 10, 640, 100}, {kGold}, 0.1, 0.03);
    expectDrawn("home message window", message, home, {40, 23, 559, 150}, {kRim}, 0.2, 0.03);
    expectDrawn("stage select map", second, question, {0, 0, 640, 374}, {map}, 0.5, 0.05);
    expectDrawn("stage select name frame", second, question, {0, 374, 640, 106}, {frame}, 0.5, 0.3);
    expectDrawn("stage select bar and name", second, question, {24, 384, 552, 68}, {kGold, kInk},
                0.2, 0.02);
    // The marker stands on stage 2's start of way, then on stage 1's.
    expectDrawn("stage select marker", second, first, {334, 214, 81, 70}, {kMarker, kInk}, 0.2,
                0.1);
    expectDrawn("stage select marker moved", first, second, {165, 158, 81, 70}, {kMarker, kInk},
                0.2, 0.1);
    // The left arrow, 1.6 times its 41 x 43 picture (at x 58 while stage 2
    // is selected), only while a stage before the selected one is there.
    expectDrawn("stage select left arrow", second, first, {58, 322, 65, 68}, {kGold}, 0.1, 0.05);
    expectDrawn("stage select home dialog", home_dialog, first, {140, 214, 360, 76},
                {kInk, kRim, kGold}, 0.2, 0.05);
}
} // namespace
