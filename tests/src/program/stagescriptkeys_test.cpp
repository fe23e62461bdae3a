// Stage 2's watch post on the keys alone, in the program's frame loop on the
// data set: the player walks back from the start into the post's switch
// box, which starts the post's chain: the player is held and the letterbox
// comes in, the view leaves the game camera for the post, the sentries held
// out of play come in and turn to face the player, the ground shakes, and a
// few seconds on the view comes back, the player goes free and the count
// box over the sentries stands. In stage 10 the wall across the back holds
// the player out of the room until both plates have been stepped on, the
// second only after the first; the room lights up for who walks in.
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/services/CameraManager.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageWorld.h"
#include "src/ui/InGameHud.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/screenpixels.h"
#include "tools/databuilder/stagescripts.h"

#include <cmath>

namespace stagescriptkeys_test {

namespace
{
constexpr std::uint16_t kNoScreen = 0xFFFF;
constexpr RwInt32 kFollowCamera = 6;

class StageScriptKeys : public stagetest::KeyedStageProgram
{
protected:
    stage::StageEventManager* events()
    {
        return dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
    }
    CameraManager* cameras() { return GetStageWorld()->GetCameraManager(); }
    // The sentry of the post at the place, by its stage record.
    SmallEnemyObject* sentry(const RwV3d& at)
    {
        for (const StageEnemyRecord& r : events()->GetStageData().enemies)
            if (r.pose.position.x == at.x && r.pose.position.z == at.z)
                return dynamic_cast<SmallEnemyObject*>(
                    GetStageWorld()->GetSmallEnemyManager()->FindEnemy(r.enemyId));
        return nullptr;
    }
    InGameHud* hud() { return dynamic_cast<InGameHud*>(GetUIManager()->GetScreen(UIScreenId::Hud)); }

    void enterStage(int stage)
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(stage));
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
        ASSERT_NE(events(), nullptr);
    }

    // Steers toward the point until within `near` of it or `limit` frames
    // have gone; where the walk got to.
    RwV3d walkToward(const RwV3d& p, float near, int limit, bool stopWhenHeld = false)
    {
        for (int n = 0; n < limit && std::hypot(p.x - playerAt().x, p.z - playerAt().z) > near;
             ++n)
        {
            if (stopWhenHeld && events()->GetFreezeFlag() != 0) break;
            steerToward(p);
            frame();
        }
        releaseArrows();
        return playerAt();
    }
};

TEST_F(StageScriptKeys, WalkingIntoThePostsBoxPlaysItsSceneAndLetsThePlayerGo)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::scriptPostStage));
    ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
    stage::StageEventManager* manager = events();
    ASSERT_NE(manager, nullptr);
    SmallEnemyObject* sentries[2] = {sentry(databuilder::postSentries[0]),
                                     sentry(databuilder::postSentries[1])};
    ASSERT_NE(sentries[0], nullptr);
    ASSERT_NE(sentries[1], nullptr);
    // Held out of play until the scene.
    EXPECT_EQ(sentries[0]->IsActive(), 0);
    EXPECT_EQ(sentries[1]->IsActive(), 0);
    ASSERT_NE(hud(), nullptr);

    const screenpixels::Rect top{0, 0, 640, 40}, bottom{0, 440, 640, 40};
    const std::uint32_t topBefore = screenpixels::CommonColours(screenpixels::PresentedFrame(), top, 1).at(0);

    // Back from the start toward the post until its box takes the player.
    const RwV3d box = databuilder::postBoxCentre;
    int n = 0;
    for (; n < 60 * 10 && manager->GetFreezeFlag() == 0; ++n)
    {
        steerToward({box.x, 0, box.z - 40});
        frame();
    }
    releaseArrows();
    ASSERT_EQ(manager->GetFreezeFlag(), 1u)
        << "the box did not take the player at " << playerAt().x << ", " << playerAt().z;
    const RwV3d caught = playerAt();
    EXPECT_LT(caught.z, box.z + databuilder::postBoxSize.z / 2 + 1);
    EXPECT_NE(hud()->IsLetterboxRunning(), 0);

    // The scene: the view leaves the game camera, the sentries come in and
    // turn to the player, the ground shakes; the arrows move no one.
    bool away = false, shook = false, inPlay = false, turned = false;
    for (n = 0; n < 60 * 8 && manager->GetFreezeFlag() != 0; ++n)
    {
        steerToward({0, 0, -500});
        frame();
        away = away || cameras()->GetActiveCameraId() != kFollowCamera;
        shook = shook || cameras()->shakeRemaining > 0;
        inPlay = inPlay || (sentries[0]->IsActive() != 0 && sentries[1]->IsActive() != 0);
        if (inPlay)
        {
            bool both = true;
            for (SmallEnemyObject* s : sentries)
            {
                const RwMatrix* m = RwFrameGetWorldMatrix(s->GetFrame());
                const RwV3d to{caught.x - m->pos.x, 0, caught.z - m->pos.z};
                const RwReal length = std::hypot(to.x, to.z);
                both = both && length > 0 && (m->at.x * to.x + m->at.z * to.z) / length > 0.9f;
            }
            turned = turned || both;
        }
        // Once the bars are in: one colour over the top and the bottom of
        // the picture, not what the top showed before.
        if (n == 45)
        {
            const d3d8::Frame shown = screenpixels::PresentedFrame();
            const std::uint32_t bar = screenpixels::CommonColours(shown, top, 1).at(0);
            EXPECT_NE(bar, topBefore);
            EXPECT_GT(screenpixels::PixelsNear(shown, top, bar, 4), 640 * 40 * 9 / 10);
            EXPECT_GT(screenpixels::PixelsNear(shown, bottom, bar, 4), 640 * 40 * 9 / 10);
        }
    }
    releaseArrows();
    EXPECT_TRUE(away) << "the view never left the game camera";
    EXPECT_TRUE(inPlay) << "the sentries stayed out of play";
    EXPECT_TRUE(turned) << "the sentries did not turn to the player";
    EXPECT_TRUE(shook) << "the ground did not shake";
    EXPECT_GT(n, 60) << "the scene ended at once";
    EXPECT_LT(std::hypot(playerAt().x - caught.x, playerAt().z - caught.z), 12.0f)
        << "the arrows moved the held player";

    // Seconds on: the player goes free, the view comes back, and the count
    // box over the sentries stands (both still up: its event waits).
    ASSERT_EQ(manager->GetFreezeFlag(), 0u) << "the scene never ended";
    for (n = 0; n < 60 && cameras()->GetActiveCameraId() != kFollowCamera; ++n)
        frame();
    EXPECT_EQ(cameras()->GetActiveCameraId(), kFollowCamera);
    EXPECT_EQ(cameras()->GetEventCamera(), nullptr);
    EXPECT_EQ(manager->GetEventMode(), 0u);
    const auto* counted = manager->GetEnemyCountBoxes().FindBox(
        static_cast<RwInt32>(manager->GetStageData().enemyCountBoxes.size()));
    ASSERT_NE(counted, nullptr) << "no count box over the sentries";
    EXPECT_EQ(counted->event, databuilder::StageScriptEvent::postBeaten);
    EXPECT_EQ(counted->done, 0);
    // The arrows move the player again.
    const RwV3d freed = playerAt();
    for (n = 0; n < 30; ++n)
    {
        steerToward({0, 0, 0});
        frame();
    }
    releaseArrows();
    EXPECT_GT(std::hypot(playerAt().x - freed.x, playerAt().z - freed.z), 10.0f);
    // The bars have gone out (a second at most).
    for (n = 0; n < 60 && hud()->IsLetterboxRunning() != 0; ++n)
        frame();
    EXPECT_EQ(hud()->IsLetterboxRunning(), 0);
}

TEST_F(StageScriptKeys, BothPlatesInTurnTakeTheWallAwayAndTheRoomLightsUp)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(databuilder::scriptPlatesStage));
    stage::StageEventManager* manager = events();
    auto* world = dynamic_cast<stage::StageWorld*>(GetStageWorld());
    ASSERT_NE(world, nullptr);
    // The wall stands from the start, and holds the player out of the room.
    const std::size_t walls = manager->GetTriggerBoxes().GetCount();
    ASSERT_GE(walls, 1u);
    const RwV3d room = databuilder::platesRoomCentre;
    EXPECT_GT(walkToward(room, 10, 60 * 3).z, databuilder::platesWallCentre.z);
    EXPECT_EQ(world->FindStageEffect(databuilder::postLightEffect), nullptr);

    // The second plate first: nothing. Then the first, then the second:
    // the wall goes.
    const RwV3d left = databuilder::platesAt[0], right = databuilder::platesAt[1];
    walkToward(right, 6, 60 * 6);
    run(10);
    EXPECT_EQ(manager->GetTriggerBoxes().GetCount(), walls);
    walkToward(left, 6, 60 * 8);
    run(10);
    EXPECT_EQ(manager->GetTriggerBoxes().GetCount(), walls) << "one plate opened the wall";
    walkToward({0, 0, right.z}, 6, 60 * 6); // off the plate, so that it is walked onto
    walkToward(right, 6, 60 * 6, true);
    run(10);
    EXPECT_EQ(manager->GetTriggerBoxes().GetCount(), walls - 1) << "the wall stands";
    // The view is on the wall for a moment, the player held; then it is
    // back behind the player, who goes free.
    EXPECT_EQ(manager->GetFreezeFlag(), 1u);
    EXPECT_NE(cameras()->GetActiveCameraId(), kFollowCamera);
    int n = 0;
    for (; n < 60 * 4 && manager->GetFreezeFlag() != 0; ++n)
        frame();
    EXPECT_EQ(manager->GetFreezeFlag(), 0u) << "the wall's scene never ended";
    EXPECT_GT(n, 30);

    // Into the room, which lights up.
    EXPECT_LT(walkToward(room, 10, 60 * 6).z, databuilder::platesWallCentre.z)
        << "the open wall held the player back";
    run(2);
    EXPECT_NE(world->FindStageEffect(databuilder::postLightEffect), nullptr);
}

} // namespace
} // namespace stagescriptkeys_test
