// The data set's boss stages played headless from the game flow: the stage
// number goes into the flow data and the stage state is asked for, as the
// stage select does. The load reads the stage's pack stream as its golden
// trace says; the boss stands in its arena; a helper delivers the player's
// hits to the boss as messages, every quarter of a second whatever the
// boss is doing, and each one lands exactly when the boss's rules open a
// window for it; the boss's defeat runs the stage's script to the
// stage-clear screen, which hands over to the ranking.
#include "src/bosses/Stage3Boss.h"
#include "src/bosses/UfoBoss.h"
#include "src/common/objectservices.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/stage/StageEventManager.h"
#include "tests/src/program/bossstagesupport.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"

#include <algorithm>
#include <cmath>

namespace
{
using bossstagetest::BossStage;
using stagetest::debugText;

TEST_F(BossStage, StageTwelveFromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageTwelve, "stage12_pack_trace.txt");
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::UfoBoss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    // The saucer's three baseballs lie in the arena for the player.
    if (InteractiveObjectManager* objects = GetInteractiveObjectManager())
    {
        RwInt32 balls = 0;
        objects->GetLiveObjects(223, &balls);
        if (objects::FindObjectMaker(223) != nullptr)
        {
            EXPECT_EQ(balls, 3);
        }
    }
    // The wall stands: the registry built its mesh from the wall model.
    ASSERT_NE(boss->GetWall(), nullptr);
    EXPECT_NE(boss->GetWall()->GetClump(), nullptr);
    // The start event started the fight (the saucer left its idle clip)
    // and opened the stage's title card; the HUD, which marks the boss's
    // lives, follows it.
    frames(30);
    EXPECT_NE(boss->GetUfo()->GetState(), 0);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    EXPECT_EQ(GetUIManager()->IsHudShown(), 0);
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    // The saucer may already have crashed into the wall under the card.
    const RwInt32 lifeAtTheFight = boss->GetLife();
    EXPECT_GE(lifeAtTheFight, 5);
    EXPECT_EQ(hud_->GetBossAppleCount(), lifeAtTheFight);

    // Hits land outside the protection, the charge (pilot 19 and 20) and
    // the flight (state 5); a landed hit hurts the saucer.
    bool hurt = false;
    RwReal farthest = 0; // from the arena's middle, along x or z
    const Fight fight =
        fightToDefeat([&] { return boss->GetLife(); },
                      [&]
                      {
                          const RwV3d at = *boss->GetPosition();
                          farthest = std::max({farthest, std::fabs(at.x), std::fabs(at.z)});
                          return boss->GetHitTimer() == 0.0f && boss->GetPilotState() != 19 &&
                                 boss->GetPilotState() != 20 && boss->GetState() != 5;
                      },
                      [&] { boss->OnMessage(Message::Hit, player_->GetObjectType(), player_, 0); },
                      [&] { hurt = hurt || boss->GetUfo()->GetState() == 2; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to hits and to crashes into the wall, nothing else.
    EXPECT_EQ(fight.landed + fight.otherLosses, lifeAtTheFight);
    EXPECT_LT(farthest, databuilder::stageTwelveWallHalf) << "the saucer left the arena";
    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten: the saucer stops where it is and the boss stays in the stage.
    expectBeatenBossStandsToTheRanking(boss);
    expectShutDownFreesEveryTexture();
}

TEST_F(BossStage, StageThreeFromTheFlowDataToTheBossDefeatAndTheStageClearScreen)
{
    enterStage(databuilder::stageThree, "stage03_pack_trace.txt", true);
    if (HasFatalFailure()) return;
    auto* boss = dynamic_cast<bosses::Stage3Boss*>(GetStageWorld()->GetBoss());
    ASSERT_NE(boss, nullptr) << debugText();
    EXPECT_EQ(boss->GetLife(), 6);
    // The course of ten boss points: the boss starts at the entry.
    const RwV3d entry = *boss->GetPosition();
    EXPECT_FLOAT_EQ(entry.z, 2 * databuilder::stageThreeGridStep);
    frames(30);
    EXPECT_EQ(GetUIManager()->GetCurrentScreenId(), UIScreenId::StageTitle);
    // The start event started the fight: the boss turns about (25 degrees
    // a second) toward the grid and walks its course. The title card gives
    // way to the HUD, which marks the boss's lives.
    EXPECT_NE(boss->GetState(), bosses::Stage3Boss::Waiting);
    ASSERT_TRUE(framesUntilTheCardGoes()) << debugText();
    EXPECT_EQ(hud_->GetBossAppleCount(), 6);
    frames(60 * 2);
    const RwV3d walked = *boss->GetPosition();
    EXPECT_LT(walked.z, entry.z - 10.0f);
    EXPECT_FLOAT_EQ(walked.x, entry.x);
    // The player can pause the fight.
    expectEscapePausesTheFight([&] { return *boss->GetPosition(); });
    if (HasFatalFailure()) return;

    // Hits reach the boss through its box body: they land outside the
    // protection and outside the body's hurt clip.
    bosses::BoxBody* body = boss->GetBody();
    bool hurt = false;
    const Fight fight = fightToDefeat(
        [&] { return boss->GetLife(); },
        [&] { return boss->GetHitTimer() == 0.0f && body->GetState() != 2; },
        [&] { body->OnMessage(Message::Hit, player_->GetObjectType(), player_, 0); },
        [&]
        { hurt = hurt || boss->GetLife() == 0 || boss->GetState() == bosses::Stage3Boss::Hurt; });
    ASSERT_LE(boss->GetLife(), 0) << "delivered " << fight.delivered << ", landed " << fight.landed
                                  << "\n"
                                  << debugText();
    EXPECT_EQ(fight.wrong, 0) << fight.firstWrong;
    // Lives go to hits and to objects striking the body (its own bombs).
    EXPECT_EQ(fight.landed + fight.otherLosses, 6);
    EXPECT_GE(fight.landed, 4);

    EXPECT_GT(fight.delivered, fight.landed) << "no hit met a closed window";
    EXPECT_TRUE(hurt);
    EXPECT_EQ(fight.hudBehind, 0);
    EXPECT_GT(bosses::PlayerHealth(), 0) << "the player fell before the boss";
    ::testing::Test::RecordProperty("frames_to_defeat", fight.frames);

    // Beaten, the boss leaves the stage at once; the HUD shows no marks
    // from its next update.
    EXPECT_EQ(GetStageWorld()->GetBoss(), nullptr);
    frames();
    EXPECT_EQ(hud_->GetBossAppleCount(), 0);
    expectStageClearToTheRanking();
    expectShutDownFreesEveryTexture();
}

// A boss stage whose boss the maker refuses (here: a stage-3 boss with no
// course to walk) is not played and cleared at once by its life watch: the
// stage is given up, the log says which boss and why, and the game goes
// back to the title.
class RefusedBoss : public stagetest::StageProgram
{
};

TEST_F(RefusedBoss, TheStageGoesBackToTheTitleNamingTheBoss)
{
    stagetest::StagePack pack = stagetest::SampleStagePack();
    pack.data.hasBoss = true;
    pack.data.boss.words[6] = bosses::Stage3Boss::Type;
    pack.data.bossPoints.clear();
    ASSERT_NO_FATAL_FAILURE(writePacks(pack));
    ASSERT_NO_FATAL_FAILURE(start());
    goTo(StateId::Stage, 1);
    stage::StageModule* state = stageState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->IsBroken()) << debugText();
    EXPECT_NE(state->GetMissing().find("the boss of type 501"), std::string::npos)
        << state->GetMissing();
    EXPECT_NE(debugText().find("boss 501 needs 10 boss points; the stage data has 0"),
              std::string::npos)
        << debugText();
    EXPECT_NE(debugText().find("cannot be built: the boss of type 501"), std::string::npos)
        << debugText();
    EXPECT_FALSE(VpkReader::Instance().IsBegun());
    frames(3);
    EXPECT_EQ(GetCurrentStateId(), StateId::Title) << debugText();
    EXPECT_EQ(GetStageWorld(), nullptr);
}

} // namespace
