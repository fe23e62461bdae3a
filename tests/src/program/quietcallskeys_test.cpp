// Calls the game makes that show nothing on the screen, met on scripted keys
// alone: the title's demo movie after 75 idle seconds, which any key ends
// (the pad poll asks the title whether it plays); NEW GAME, whose state sets
// the price tables up; a boss stage entered from a saved game through the
// home stage and the stage select, whose load tells the HUD of its boss.
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/ui/InfoPrice.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/moviefiles.h"
#include "tools/databuilder/stagezero.h"

namespace
{
using testkeys::kEnterKey;
using testkeys::kLeftKey;

std::uint32_t Rgb(databuilder::Colour c)
{
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

class QuietCallsKeys : public stagetest::KeyedStageProgram
{
protected:
    void startToTheTitle()
    {
        ASSERT_TRUE(startPastTheLogo()) << stagetest::debugText();
        run(10);
        press(kEnterKey);
        ASSERT_TRUE(untilState(StateId::Title, 300));
        ASSERT_TRUE(untilScreen(UIScreenId::Title));
        run(30);
    }

    // The share of the window's pixels near a colour.
    double windowShare(std::uint32_t colour)
    {
        const d3d8::Frame shown = windowFrame();
        if (shown.width == 0 || shown.height == 0) return 0.0;
        const int near = screenpixels::PixelsNear(
            shown, {0, 0, int(shown.width), int(shown.height)}, colour, 16);
        return double(near) / double(shown.width * shown.height);
    }

    // A saved game in the first slot, written with the game's own encoder:
    // stages 1 and 2 cleared, no partner met.
    void writeSavedGame()
    {
        SaveImage image;
        image.options.SetDefaults();
        for (ProgressRecord& slot : image.slots)
            slot.Reset();
        image.slots[0].used = 1;
        image.slots[0].stagesOpened = 2;
        std::vector<std::uint8_t> bytes(kSaveFileBytes);
        EncodeSaveFile(image, bytes.data());
        std::string error;
        ASSERT_TRUE(databuilder::WriteFileBytes(folder_ / kSaveFileName, bytes, error)) << error;
    }
};

TEST_F(QuietCallsKeys, TheDemoEndsOnAnArrowKeyAndNewGameSetsThePricesUp)
{
    ASSERT_NO_FATAL_FAILURE(startToTheTitle());
    const std::uint32_t demoBackdrop = Rgb(databuilder::FindDataSetMovie("demo")->backdrop);
    EXPECT_LT(windowShare(demoBackdrop), 0.1);

    // 75 idle seconds at the title start the demo in the window (frames of
    // a quarter of a second: a slow machine's, to keep the wait short).
    for (int i = 0; i < 80 * 4 && !moviePlays(); ++i)
        frame(0.25f);
    ASSERT_TRUE(moviePlays()) << "no demo after 80 idle seconds";
    EXPECT_EQ(TitleIsPlayingDemo(), 1);
    run(30);
    EXPECT_GT(windowShare(demoBackdrop), 0.5);

    // An arrow key, neither confirm nor start, ends it at its first frame.
    input_->setKey(kLeftKey, true);
    frame();
    EXPECT_FALSE(moviePlays()) << "the demo went on under an arrow key";
    EXPECT_EQ(TitleIsPlayingDemo(), 0);
    run(5);
    input_->setKey(kLeftKey, false);
    run(30);
    EXPECT_EQ(state(), StateId::Title);
    EXPECT_EQ(screen(), UIScreenId::Title);
    EXPECT_LT(windowShare(demoBackdrop), 0.1) << "the demo's picture stayed";
    // The idle count started again: no demo ten seconds later.
    for (int i = 0; i < 40; ++i)
        frame(0.25f);
    EXPECT_FALSE(moviePlays());

    // NEW GAME: its state sets the price tables up once, then plays the
    // opening.
    const int resets = GetPriceResetCount();
    press(kEnterKey);
    press(kEnterKey);
    EXPECT_EQ(state(), StateId::NewGame);
    EXPECT_EQ(GetPriceResetCount(), resets + 1);
    ASSERT_TRUE(untilMoviePlays()) << "no opening movie";
    run(10);
    EXPECT_GT(windowShare(Rgb(databuilder::FindDataSetMovie("OPENING")->backdrop)), 0.5);
    EXPECT_EQ(GetPriceResetCount(), resets + 1);
}

TEST_F(QuietCallsKeys, ABossStageFromTheStageSelectTellsItsHudOfTheBoss)
{
    ASSERT_NO_FATAL_FAILURE(writeSavedGame());
    ASSERT_NO_FATAL_FAILURE(startToTheTitle());
    press(kEnterKey);
    press(testkeys::kDownKey);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(UIScreenId::MemCardLoad)) << screen();
    run(70);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::HomeStage, 600)) << screen();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    // The home stage has no boss.
    EXPECT_EQ(GetUIManager()->GetHudHook9Calls(), 0);

    ASSERT_NO_FATAL_FAILURE(goToTheStageSelect());
    run(30);
    // The select stands on the stage after the last cleared, the boss of
    // stage 3, in the map's second area. Left walks the marker back to
    // stage 2, in the first area: the map scrolls 266 pixels right, so
    // that what the frame showed at x now shows at x + 266. Right walks
    // back and the map scrolls home again.
    const d3d8::Frame third = screenpixels::PresentedFrame();
    press(kLeftKey);
    run(60);
    const d3d8::Frame second = screenpixels::PresentedFrame();
    const auto matching = [](const d3d8::Frame& now, const d3d8::Frame& before, int shift)
    {
        int n = 0;
        screenpixels::forEachPixel(before, {0, 0, 640 - 266, 374},
                                   [&](UINT x, UINT y)
                                   { n += screenpixels::channelDistance(now.at(x + UINT(shift), y),
                                                                        before.at(x, y)) <= 8; });
        return n;
    };
    const int area = (640 - 266) * 374;
    const int scrolled = matching(second, third, 266), still = matching(second, third, 0);
    EXPECT_GT(scrolled, area * 8 / 10) << "the map did not scroll to the first area; " << still << " unmoved";
    EXPECT_LT(still, scrolled * 8 / 10) << "the map stayed where it was";
    press(testkeys::kRightKey);
    run(60);
    const d3d8::Frame back = screenpixels::PresentedFrame();
    EXPECT_GT(matching(back, third, 0), area * 8 / 10) << "the map did not scroll back";
    // No partner was met, so Enter goes straight in.
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Stage, 300)) << state();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    ASSERT_EQ(GetStageWorld()->GetStageNumber(), 3);
    ASSERT_NE(GetStageWorld()->GetBoss(), nullptr);
    expectGoldenTrace("stage03_pack_trace.txt");
    EXPECT_EQ(GetUIManager()->GetHudHook9Calls(), 1);

    // The fight runs under the HUD it told: the card gives way to it.
    for (int i = 0; i < 600 && screen() == UIScreenId::StageTitle; ++i)
        frame();
    run(30);
    EXPECT_EQ(screen(), kNoScreen);
    EXPECT_EQ(GetUIManager()->IsHudShown(), 1);
    const d3d8::Frame shown = screenpixels::PresentedFrame();
    int drawn = 0;
    screenpixels::forEachPixel(shown, {0, 0, int(shown.width), int(shown.height)},
                               [&](UINT x, UINT y) { drawn += (shown.at(x, y) & 0xffffffu) != 0; });
    EXPECT_GT(drawn, int(shown.width * shown.height) / 2) << "the fight is not drawn";
    EXPECT_EQ(GetUIManager()->GetHudHook9Calls(), 1);
}
} // namespace
