// The road a new player takes through the data set, headless, on scripted
// keys alone (nothing written into the game, no state or screen forced): the
// logo, the language screen, the title, a new game, stage 1 walked to its
// goal and cleared, the stage-clear screen, the ranking and its splash, the
// home stage, the save at its talk point, the talk point that leads to the
// stage select, stage 2, the pause menu back to the title, and LOAD GAME back
// into the home stage. At each step the game state and the open screen are
// checked, and that the presented frame shows a picture.
#include "engine/d3d8/rwd3d8cache.h"
#include "platform/d3d8/d3d8diag.h"
#include "src/framework/GameStates.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SubStates.h"
#include "src/frontend/MemCardSave.h"
#include "src/frontend/TitleScreen.h"
#include "tests/src/program/keyedprogram.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stagezero.h"

#include <string>

namespace
{
using stagetest::debugText;
using testkeys::kDownKey;
using testkeys::kEnterKey;
using testkeys::kEscapeKey;
using testkeys::kLeftKey;

constexpr std::uint16_t kLanguageScreen = 36;
constexpr std::uint16_t kTitleScreen = 9;
constexpr std::uint16_t kSplashScreen = 20;
constexpr std::uint16_t kSaveScreen = 31;
constexpr std::uint16_t kLoadScreen = 32;
constexpr std::uint16_t kStageSelectScreen = 24;
constexpr std::int32_t kLoadOverlay = 20;
// Any screen: the state alone is checked.
constexpr int kAnyScreen = -2;

class Road : public stagetest::KeyedStageProgram
{
protected:
    std::int32_t state() { return GetCurrentGameState() != nullptr ? GetCurrentGameState()->GetId() : -1; }

    // Frames until the game state is `id`, at most `limit`.
    bool untilState(std::int32_t id, int limit)
    {
        for (int i = 0; i < limit && state() != id; ++i)
            frame();
        return state() == id;
    }

    // The share of the presented frame's sampled pixels that are not the
    // clear colour (black).
    double drawnShare()
    {
        const d3d8::Frame* shown = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
        if (shown == nullptr || shown->width == 0 || shown->height == 0) return 0.0;
        std::size_t sampled = 0, drawn = 0;
        for (UINT y = 2; y < shown->height; y += 8)
            for (UINT x = 2; x < shown->width; x += 8)
            {
                ++sampled;
                if ((shown->at(x, y) & 0xffffffu) != 0) ++drawn;
            }
        return static_cast<double>(drawn) / static_cast<double>(sampled);
    }

    // What every step checks: the game state, the open screen, and that
    // the frame the program presented shows a picture.
    void expectStep(const char* step, std::int32_t wantedState, int wantedScreen)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(state(), wantedState);
        if (wantedScreen != kAnyScreen)
        {
            EXPECT_EQ(screen(), wantedScreen);
        }
        EXPECT_GT(drawnShare(), 0.2) << "the presented frame is mostly black";
        steps_.push_back(step);
    }

    std::vector<std::string> steps_;
};

TEST_F(Road, FromTheLogoThroughStageOneHomeStageSelectAndStageTwoToLoadGame)
{
    start();
    // The title writes a fresh save file when there is none; until a game
    // is saved there LOAD GAME is not offered.
    ASSERT_TRUE(untilScreen(kLanguageScreen)) << debugText();
    run(10);
    expectStep("language", StateId::SelLan, kLanguageScreen);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Title, 300));
    ASSERT_TRUE(untilScreen(kTitleScreen));
    run(30);
    expectStep("title", StateId::Title, kTitleScreen);
    auto* title = dynamic_cast<TitleScreen*>(GetUIManager()->GetScreen(kTitleScreen));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->OffersLoadGame());

    // NEW GAME: the prompt, then the first item; the opening movie state
    // (the data set has no movie: it ends at once) hands over to stage 1.
    press(kEnterKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Stage, 120)) << state();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 1);
    run(60);
    expectStep("stage 1", StateId::Stage, kAnyScreen);

    // To the goal, round the kind-1 enemy that stands in the middle of the
    // way; entering the goal's box ends the stage: the stage-clear screen.
    const RwV3d goal{databuilder::StageOneGoalBoxCentre[0], 0,
                     databuilder::StageOneGoalBoxCentre[2]};
    const auto cleared = [this] { return screen() == UIScreenId::StageClear; };
    ASSERT_TRUE(walk({{-120, 0, 150}, {-120, 0, 420}, goal}, 8.0f, 1500, cleared));
    ASSERT_TRUE(untilScreen(UIScreenId::StageClear, 900)) << "the goal did not end the stage";
    expectStep("stage clear", StateId::Stage, UIScreenId::StageClear);

    // The ranking shows the splash; when its pictures have gone the game
    // goes on in the home stage.
    ASSERT_TRUE(untilState(StateId::Ranking, 600));
    ASSERT_TRUE(untilScreen(kSplashScreen));
    run(400);
    expectStep("ranking", StateId::Ranking, kSplashScreen);
    ASSERT_TRUE(untilState(StateId::HomeStage, 4000)) << "the ranking did not lead home";
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 0);
    EXPECT_EQ(GetProgressRecord()->stagesOpened, 1) << "stage 1 does not count as cleared";
    // A new game's first visit greets the player with a message; Enter
    // closes it while it is open.
    run(30);
    expectStep("home stage", StateId::HomeStage, kAnyScreen);
    for (int i = 0; i < 10 && screen() == stagetest::kMessageWindowScreen; ++i)
        press(kEnterKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 120)) << screen();

    // The save spot before the player: its talk opens the save screen, which
    // saves into the first slot and closes into the stage.
    ASSERT_TRUE(walkTo(databuilder::stageZeroSpot));
    run(10);
    ASSERT_TRUE(talk(kSaveScreen)) << screen();
    run(70);
    expectStep("save", StateId::HomeStage, kSaveScreen);
    auto* save = dynamic_cast<MemCardSave*>(GetUIManager()->GetScreen(kSaveScreen));
    ASSERT_NE(save, nullptr);
    ASSERT_EQ(save->GetState(), MemCardSave::kSlotList);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kNoScreen, 300)) << screen();
    run(10);
    {
        MemCardData card;
        card.Init();
        SlotSummary* summaries = nullptr;
        ASSERT_EQ(card.ReadSlots(&summaries), 1);
        EXPECT_EQ(summaries[0].used, 1u);
        EXPECT_EQ(summaries[0].stagesOpened, 1);
    }

    // The talk point behind the start asks for the stage select: yes.
    ASSERT_TRUE(walkTo(databuilder::stageZeroStageSelectSpot));
    run(10);
    ASSERT_TRUE(talk(UIScreenId::GoStageSelect)) << screen();
    expectStep("go to the stage select", StateId::HomeStage, UIScreenId::GoStageSelect);
    press(kLeftKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::SelStage, 300));
    ASSERT_TRUE(untilScreen(kStageSelectScreen));
    run(60);
    expectStep("stage select", StateId::SelStage, kStageSelectScreen);

    // The select stands on the stage after the last cleared: stage 2. Enter
    // takes it (and, should it ask about a partner, goes without one).
    press(kEnterKey);
    for (int i = 0; i < 3 && state() == StateId::SelStage; ++i)
        press(kEnterKey);
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 2);
    run(60);
    expectStep("stage 2", StateId::Stage, kAnyScreen);

    // Once the title card has gone, pause: down twice to the title entry,
    // decide, yes.
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << screen();
    press(kEscapeKey);
    ASSERT_TRUE(untilScreen(UIScreenId::Pause));
    expectStep("pause", StateId::Stage, UIScreenId::Pause);
    press(kDownKey);
    press(kDownKey);
    press(kEnterKey);
    press(kLeftKey);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::Title, 600));
    ASSERT_TRUE(untilScreen(kTitleScreen));
    run(30);
    expectStep("title again", StateId::Title, kTitleScreen);
    title = dynamic_cast<TitleScreen*>(GetUIManager()->GetScreen(kTitleScreen));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->OffersLoadGame());

    // LOAD GAME: the prompt, down to the second item, decide; the load
    // screen takes the saved slot and goes home.
    press(kEnterKey);
    press(kDownKey);
    EXPECT_EQ(title->GetCursor(), 1);
    press(kEnterKey);
    ASSERT_TRUE(untilScreen(kLoadScreen)) << screen();
    ASSERT_NE(GetCurrentSubState(), nullptr);
    EXPECT_EQ(GetCurrentSubState()->GetId(), kLoadOverlay);
    run(70);
    expectStep("load game", StateId::Title, kLoadScreen);
    press(kEnterKey);
    ASSERT_TRUE(untilState(StateId::HomeStage, 600)) << screen();
    ASSERT_NO_FATAL_FAILURE(untilLoadedWhole());
    EXPECT_EQ(GetStageWorld()->GetStageNumber(), 0);
    EXPECT_EQ(GetProgressRecord()->stagesOpened, 1);
    run(60);
    expectStep("home stage loaded", StateId::HomeStage, kAnyScreen);

    EXPECT_EQ(steps_.size(), 14u);
    // Every sound the road played was in the data set.
    stagetest::expectNothingAskedForIsMissing(debugText());
}
} // namespace
