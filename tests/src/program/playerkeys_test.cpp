// The player on the keys alone, in the program's frame loop on the data set
// (stage 2, entered as the stage select enters it, once its title card has
// gone): every press of the attack key starts an attack, also one made
// while the camera flies back behind the player after the camera-reset key,
// and one made a frame after the key was let go. With the action key the
// player takes the stage's trolley by its handle and pushes it, and lifts
// its round bomb, carries it and throws it; carried into the stage's far
// wall, the player stops at the wall.
#include "src/common/objectservices.h"
#include "src/framework/ButtonConfig.h"
#include "src/services/CameraManager.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageordinarylayout.h"
#include "tools/databuilder/stageordinarypieces.h"

#include <cmath>

namespace playerkeys_test {

namespace
{
using stagetest::debugText;
using testkeys::kAttackKey;

constexpr std::uint16_t kNoScreen = 0xFFFF;
constexpr RwInt32 kFirstAttack = 28;
constexpr RwInt32 kRecentreCamera = 12;
// The camera-reset role's button (L1) and the action role's (triangle) on
// the keyboard.
const int kCameraResetKey = testkeys::defaultKey(kMapL1);
const int kActionKey = testkeys::defaultKey(kMapTriangle);
constexpr RwInt32 kTrolley = 242;
constexpr RwInt32 kRoundBomb = 250;

RwReal groundDistance(const RwV3d& a, const RwV3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

class PlayerKeys : public stagetest::KeyedStageProgram
{
protected:
    void enterStageTwo(std::int32_t character = 1)
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(
            2, [character] { GetGameFlowData()->selectedCharacter = character; }));
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
        untilStanding();
    }

    player::MainChar* body() { return static_cast<player::MainChar*>(player()); }
    RwInt32 state() { return player()->GetStateNumber(); }
    CameraManager* cameras() { return GetStageWorld()->GetCameraManager(); }

    // Frames until the player stands (state 0) and the camera follows again.
    void untilStanding()
    {
        for (int n = 0; n < 240 && (state() != 0 || cameras()->GetActiveCameraId() != 6); ++n)
            frame();
        ASSERT_EQ(state(), 0);
    }

    // The arrows walk the player until it stands within `near` of the point
    // (facing the way it walked), then they are let go and it stops; false
    // when that takes more than `limit` frames.
    bool walkUpTo(const RwV3d& point, RwReal near, int limit = 900)
    {
        int n = 0;
        for (; n < limit && groundDistance(playerAt(), point) > near; ++n)
        {
            steerToward(point);
            frame();
        }
        releaseArrows();
        for (int i = 0; i < 60 && state() != 0; ++i)
            frame();
        return n < limit;
    }

    // Up to the round bomb from the start, facing it, and lifted.
    ::InteractiveObject* liftRoundBomb()
    {
        ::InteractiveObject* bomb = liveObject(kRoundBomb);
        if (bomb == nullptr) return nullptr;
        const RwV3d placed = *bomb->GetPosition();
        if (!walkUpTo(placed, 18)) return nullptr;
        keyFrames(kActionKey, 2, 0);
        input_->setKey(kActionKey, false);
        for (int n = 0; n < 120 && state() != 17; ++n)
            frame();
        return state() == 17 ? bomb : nullptr;
    }

    // The one live object of the type.
    ::InteractiveObject* liveObject(RwInt32 type)
    {
        RwInt32 count = 0;
        ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(type, &count);
        return count == 1 ? live[0] : nullptr;
    }

    // The key down for `down` frames and up for `up`; true when the player
    // began the first attack within them.
    bool keyFrames(int key, int down, int up)
    {
        bool attacked = false;
        input_->setKey(key, true);
        for (int n = 0; n < down + up; ++n)
        {
            if (n == down) input_->setKey(key, false);
            frame();
            attacked = attacked || state() == kFirstAttack;
        }
        return attacked;
    }
};

TEST_F(PlayerKeys, EveryAttackPressStartsAnAttack)
{
    ASSERT_NO_FATAL_FAILURE(enterStageTwo());
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(keyFrames(kAttackKey, 6, 18)) << "press " << i;
        ASSERT_NO_FATAL_FAILURE(untilStanding());
    }
}

TEST_F(PlayerKeys, AnAttackPressedWhileTheCameraFliesBackStartsOnceItHasArrived)
{
    ASSERT_NO_FATAL_FAILURE(enterStageTwo());
    // A tap let go during the flight, and a press held past its end.
    for (const int held : {2, 30})
    {
        SCOPED_TRACE(held);
        // Turned away from the camera first, so that it has a way to fly.
        input_->setKey(testkeys::kDownKey, true);
        run(20);
        input_->setKey(testkeys::kDownKey, false);
        ASSERT_NO_FATAL_FAILURE(untilStanding());
        keyFrames(kCameraResetKey, 1, 0);
        ASSERT_EQ(cameras()->GetActiveCameraId(), kRecentreCamera);
        ASSERT_EQ(cameras()->IsActiveCameraDone(), 0) << "the camera starts where it wants to be";
        input_->setKey(kCameraResetKey, false);
        input_->setKey(kAttackKey, true);
        frame();
        ASSERT_EQ(cameras()->IsActiveCameraDone(), 0) << "the press came after the flight";
        EXPECT_NE(state(), kFirstAttack) << "no input while the camera flies";
        bool attacked = keyFrames(kAttackKey, held - 1, 40);
        EXPECT_TRUE(attacked) << "the press was lost";
        ASSERT_NO_FATAL_FAILURE(untilStanding());
    }
}

TEST_F(PlayerKeys, AnAttackPressedAgainOneFrameAfterItsReleaseCounts)
{
    ASSERT_NO_FATAL_FAILURE(enterStageTwo());
    ASSERT_TRUE(keyFrames(kAttackKey, 4, 1));
    ASSERT_EQ(state(), kFirstAttack);
    EXPECT_EQ(body()->followUp[0], 0);
    keyFrames(kAttackKey, 4, 0);
    EXPECT_EQ(body()->followUp[0], 1) << "the second press asks for the second attack";
}

TEST_F(PlayerKeys, TheTrolleyIsTakenByItsHandleAndPushedAlong)
{
    ASSERT_NO_FATAL_FAILURE(enterStageTwo());
    // The respawner has put the trolley at its point, which the start camera
    // did not see, facing the world X axis.
    ::InteractiveObject* trolley = liveObject(kTrolley);
    ASSERT_NE(trolley, nullptr) << debugText();
    const RwV3d placed = *trolley->GetPosition();
    EXPECT_NEAR(placed.x, databuilder::trolleyAt.x, 0.5f);
    EXPECT_NEAR(placed.z, databuilder::trolleyAt.z, 0.5f);

    // Round to its handle side, then up to it, facing it.
    const RwV3d handleSide{placed.x - 45, 0, placed.z};
    ASSERT_TRUE(walkUpTo(handleSide, 6)) << playerAt().x << ", " << playerAt().z;
    ASSERT_TRUE(walkUpTo(placed, 22)) << playerAt().x << ", " << playerAt().z;

    // The action key held: taken, the player steps onto the grip.
    input_->setKey(kActionKey, true);
    for (int n = 0; n < 60 && state() != 12; ++n)
        frame();
    ASSERT_EQ(state(), 12) << "the trolley was not taken";
    EXPECT_NEAR(playerAt().x, placed.x - 20, 3.0f);

    // Pushed along +x for a second and a half with the key still held.
    const RwV3d ahead{placed.x + 400, 0, placed.z};
    bool pushing = false;
    for (int n = 0; n < 90; ++n)
    {
        steerToward(ahead);
        frame();
        pushing = pushing || state() == 13;
    }
    releaseArrows();
    EXPECT_TRUE(pushing);
    const RwV3d pushed = *trolley->GetPosition();
    // The arrows steer the push a little aside; it goes mostly along +x.
    EXPECT_GT(pushed.x - placed.x, 20.0f) << "the trolley did not move";
    EXPECT_GT(pushed.x - placed.x, 2 * std::fabs(pushed.z - placed.z));
    EXPECT_LT(groundDistance(playerAt(), pushed), 25.0f) << "the player kept to the handle";

    // Let go of the key: the player lets go of the trolley.
    input_->setKey(kActionKey, false);
    run(30);
    EXPECT_NE(state(), 13);
    EXPECT_NE(state(), 12);
}

TEST_F(PlayerKeys, TheRoundBombIsLiftedCarriedAndThrown)
{
    ASSERT_NO_FATAL_FAILURE(enterStageTwo());
    ::InteractiveObject* bomb = liveObject(kRoundBomb);
    ASSERT_NE(bomb, nullptr);
    const RwV3d placed = *bomb->GetPosition();
    EXPECT_NEAR(placed.x, databuilder::roundBombAt.x, 0.5f);

    ASSERT_EQ(liftRoundBomb(), bomb) << "the bomb was not lifted, player at " << playerAt().x
                                     << ", " << playerAt().z;
    EXPECT_EQ(body()->interactTarget, bomb);

    // Carried a way toward the goal: the bomb goes along.
    const RwV3d from = playerAt();
    const RwV3d goal{placed.x, 0, placed.z + 300};
    bool walked = false;
    for (int n = 0; n < 45; ++n)
    {
        steerToward(goal);
        frame();
        walked = walked || state() == 18;
    }
    releaseArrows();
    frame();
    EXPECT_TRUE(walked);
    EXPECT_GT(groundDistance(playerAt(), from), 15.0f);
    EXPECT_LT(groundDistance(*bomb->GetPosition(), playerAt()), 15.0f) << "the bomb stayed behind";

    // Thrown: it leaves the hands and flies on ahead.
    const RwV3d thrownFrom = playerAt();
    keyFrames(kActionKey, 2, 0);
    input_->setKey(kActionKey, false);
    RwReal farthest = 0;
    for (int n = 0; n < 90; ++n)
    {
        frame();
        farthest = std::max(farthest, groundDistance(*bomb->GetPosition(), thrownFrom));
    }
    EXPECT_EQ(body()->interactTarget, nullptr);
    EXPECT_GT(farthest, 30.0f) << "the bomb was not thrown";
}

// With the second character: the first one's next frame sweeps its body
// from where it stood to where it got to, which would pull back a step that
// went into the wall.
TEST_F(PlayerKeys, ACarryingWalkIntoTheWallStopsAtTheWall)
{
    ASSERT_NO_FATAL_FAILURE(enterStageTwo(2));
    ::InteractiveObject* bomb = liftRoundBomb();
    ASSERT_NE(bomb, nullptr) << "the bomb was not lifted, player at " << playerAt().x << ", "
                             << playerAt().z;

    // Straight on at the wall across stage 2's way (its key door shut) and
    // on against it for a second once the player has come to rest there.
    const databuilder::OrdinaryLayout* layout = databuilder::FindOrdinaryLayout(2);
    ASSERT_NE(layout, nullptr);
    const RwReal wall = layout->wallZ;
    const RwV3d beyond{databuilder::roundBombAt.x + 20, 0, wall + 200};
    RwReal farthest = playerAt().z;
    // Frames since the walk last got on by a tenth of a unit.
    int resting = 0;
    bool carried = true;
    for (int n = 0; n < 900 && resting < 60 && carried; ++n)
    {
        steerToward(beyond);
        frame();
        if (playerAt().z > farthest + 0.1f)
        {
            farthest = playerAt().z;
            resting = 0;
        }
        else
        {
            ++resting;
        }
        carried = state() == 17 || state() == 18;
    }
    releaseArrows();
    EXPECT_TRUE(carried) << "the bomb was dropped on the way, state " << state();
    EXPECT_EQ(resting, 60) << "the walk never came to rest, at " << playerAt().z;
    EXPECT_GT(farthest, wall - 40) << "stopped short of the wall";
    EXPECT_LT(farthest, wall) << "walked into the wall";
    EXPECT_LT(groundDistance(*bomb->GetPosition(), playerAt()), 15.0f) << "the bomb stayed behind";
}

} // namespace
}  // namespace playerkeys_test
