// The player on the keys alone, in the program's frame loop on the data set
// (stage 2, entered as the stage select enters it, once its title card has
// gone): every press of the attack key starts an attack, also one made
// while the camera flies back behind the player after the camera-reset key,
// and one made a frame after the key was let go.
#include "src/framework/ButtonConfig.h"
#include "src/services/CameraManager.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/support/defaultkeys.h"

namespace
{
using stagetest::debugText;
using testkeys::kAttackKey;

constexpr std::uint16_t kNoScreen = 0xFFFF;
constexpr RwInt32 kFirstAttack = 28;
constexpr RwInt32 kRecentreCamera = 12;
// The camera-reset role's button (L1) on the keyboard.
const int kCameraResetKey = testkeys::defaultKey(kMapL1);

class PlayerKeys : public stagetest::KeyedStageProgram
{
protected:
    void enterStageTwo()
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(2));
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

} // namespace
