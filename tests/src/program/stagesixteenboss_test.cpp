// Stage 16 of the data set played headless from the game flow: the load
// reads the pack stream as its golden trace says; the robot walks its chain
// of boss points through the town, breaks the houses on its way (their
// collapse clips end inside their own updates), jumps once, and answers two
// hits from the player with its counter-attacks; the HUD's energy bar fills
// over five minutes and its event runs the ending to the stage-clear screen,
// which hands the last stage over to the ending's video; the video plays
// until it completes, then the splash sequence runs and the title comes back.
#include "platform/dshow/dshowdiag.h"
#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage16Boss.h"
#include "src/common/bossservices.h"
#include "src/common/frontendservices.h"
#include "src/common/playerservices.h"
#include "src/framework/GameStates.h"
#include "src/framework/MovieControl.h"
#include "src/framework/VPKlib.h"
#include "src/ui/EnergyBar.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stagesixteen.h"

#include <fstream>
#include <set>

namespace
{
using stagetest::debugText;

class StageSixteen : public stagetest::TracedStageProgram
{
protected:
    void SetUp() override
    {
        TracedStageProgram::SetUp();
        // The ending's video, as the clear screen names it.
        video_ = dshow::AddFakeMovie("v1603.AVI");
    }

    void TearDown() override
    {
        stop();
        video_.reset();
        dshow::ClearFakeMovies();
        TracedStageProgram::TearDown();
    }

    // One sixtieth of a second of the game; the long fight draws one frame
    // in sixty and only updates the others.
    void tick(int frame)
    {
        if (frame % 60 == 0)
            frames();
        else if (GameState* state = GetCurrentGameState())
            state->Update(1.0f / 60.0f);
    }

    std::shared_ptr<dshow::FakeMovie> video_;
};

TEST_F(StageSixteen, FromTheFlowDataThroughTheRobotsWalkToTheStageClearScreenAndTheEnding)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::stageSixteen));

    // The load read the stream as the golden trace says, read by read.
    expectGoldenTrace("stage16_pack_trace.txt");
    ASSERT_EQ(GetStageWorld()->GetStageNumber(), databuilder::stageSixteen);

    MainChar* player = GetStageWorld()->GetPlayer();
    ASSERT_NE(player, nullptr);
    auto* hud = dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud));
    ASSERT_NE(hud, nullptr);
    auto* boss = dynamic_cast<bosses::RobotBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 0);
    for (RwInt32 n = 1; n <= bosses::RobotHouse::Count; ++n)
        ASSERT_NE(boss->GetHouse(n), nullptr) << n;
    const RwV3d entry = *boss->GetPosition();
    EXPECT_EQ(entry.z, -500.0f);

    // The start event began the fight, showed the energy bar and opened the
    // stage's title card, which gives way to the HUD.
    frames(30);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(boss->IsActivated(), 1);
    EXPECT_EQ(hud->IsEnergyBarShown(), 1);
    ASSERT_NE(hud->GetEnergyBar(), nullptr);

    // Five minutes and a little: the walk, the houses, the jump, two hits.
    std::set<RwInt32> states;
    int hudPhaseFive = 0;
    int hitsSent = 0;
    bool firstHouseGone = false;
    RwReal lastTravelled = 0.0f;
    RwInt32 lowestHealth = bosses::PlayerHealth();
    int bannerFrame = -1;
    int clearFrame = -1;
    bool travelShrank = false;
    int frame = 0;
    for (; frame < 60 * 330 && GetCurrentStateId() == StateId::Stage; ++frame)
    {
        if (GetStageWorld() == nullptr) break;
        // The player strikes the robot twice: before the jump and after it.
        if ((frame == 60 * 20 || (boss->HasJumped() != 0 && hitsSent == 1)) &&
            boss->GetHitTimer() == 0.0f && boss->GetState() != bosses::RobotBoss::Lasers &&
            boss->GetState() != bosses::RobotBoss::Flame)
        {
            boss->OnMessage(Message::Hit, player->GetObjectType(), player, 0);
            ++hitsSent;
        }
        states.insert(boss->GetState());
        hudPhaseFive += boss->GetHudPhase() == 5 ? 1 : 0;
        firstHouseGone = firstHouseGone || boss->GetHouse(1) == nullptr;
        travelShrank = travelShrank || boss->GetTravelled() < lastTravelled;
        lastTravelled = boss->GetTravelled();
        lowestHealth = std::min(lowestHealth, bosses::PlayerHealth());
        const RankClearBanner* banner = hud->GetRankClear();
        if (bannerFrame < 0 && banner != nullptr && banner->IsRunning() != 0) bannerFrame = frame;
        if (clearFrame < 0 && GetUIManager()->GetCurrentScreenId() == UIScreenId::StageClear)
            clearFrame = frame;
        tick(frame);
        if (GetCurrentStateId() != StateId::Stage || GetStageWorld() == nullptr) break;
    }
    EXPECT_EQ(hitsSent, 2);
    for (RwInt32 state : {1, 2, 3, 5, 7, 8})
        EXPECT_EQ(states.count(state), 1u) << "state " << state;
    EXPECT_GT(hudPhaseFive, 0);
    EXPECT_TRUE(firstHouseGone);
    EXPECT_FALSE(travelShrank);
    EXPECT_GT(lastTravelled, 3000.0f);
    EXPECT_GT(lowestHealth, 0) << "the player fell before the bar was full";

    // The bar filled after five minutes of the fight: the "rank clear"
    // banner ran three seconds, the stage-clear screen two, and the last
    // stage hands the game to the ending's video.
    EXPECT_GE(bannerFrame, 60 * 300) << debugText();
    EXPECT_GE(clearFrame - bannerFrame, 60 * 3 - 2);
    EXPECT_GE(frame - clearFrame, 60 * 2 - 2);
    ASSERT_EQ(GetCurrentStateId(), StateId::EndStageVideo) << debugText();
    EXPECT_EQ(GetStageWorld(), nullptr);
    // The clear screens came from their own pack.
    EXPECT_EQ(debugText().find("180000"), std::string::npos) << debugText();

    // The ending's video is the one the clear screen named; it holds the
    // game until it completes, and nothing else moves meanwhile.
    EXPECT_STREQ(GetGameFlowData()->movieName, "v1603");
    EXPECT_EQ(video_->runs, 1);
    EXPECT_TRUE(GetMovieControl()->IsPlaying());
    EXPECT_EQ(GetGameFlowData()->stageMovie, 1u);
    frames(30);
    EXPECT_EQ(GetCurrentStateId(), StateId::EndStageVideo);
    EXPECT_TRUE(video_->running);
    video_->Complete();
    frames(2);
    EXPECT_FALSE(GetMovieControl()->IsPlaying());
    EXPECT_EQ(video_->liveGraphs, 0);
    EXPECT_EQ(GetGameFlowData()->stageMovie, 0u);

    // The go-to-ranking word was cleared, so the ranking without a pack
    // shows the splash sequence; the last stage came through, so it ends in
    // the credits, which end on the title screen.
    ASSERT_EQ(GetCurrentStateId(), StateId::RankingNoPack) << debugText();
    int splashFrames = 0;
    for (; splashFrames < 60 * 60 && GetCurrentStateId() == StateId::RankingNoPack; ++splashFrames)
        tick(splashFrames);
    EXPECT_GT(splashFrames, 60 * 15) << "the splash pictures were cut short";
    ASSERT_EQ(GetCurrentStateId(), StateId::EndVideo) << debugText();
    for (int i = 0; i < 60 && GetCurrentStateId() == StateId::EndVideo; ++i)
        frames(1);
    ASSERT_EQ(GetCurrentStateId(), StateId::Title) << debugText();
    frames(10);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), FrontEndScreen::TitleScreen);
    EXPECT_EQ(video_->runs, 1) << "the ending's video played again";
    // Every effect the robot and its houses asked for was in the table.
    stagetest::expectNothingAskedForIsMissing(debugText());
}

} // namespace
