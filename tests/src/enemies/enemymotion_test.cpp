// The enemy's velocity, impacts, friction and spin, against an owner double
// that holds a state id and a Blocked flag.
#include "src/enemies/enemymotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Stands in for the enemy that owns the motion. MotionBlockedFlag returns a reference, so the
// motion clears the flag directly in this object and a test can read the result back from blocked.
struct Owner : EnemyMotionOwner
{
    // 101 is not among the frozen states listed further down, so by default Update runs in full.
    RwInt32 state = 101;
    RwInt32 blocked = 0;
    RwInt32 GetMotionState() override { return state; }
    RwInt32& MotionBlockedFlag() override { return blocked; }
};

void expectV3d(const RwV3d& got, RwReal x, RwReal y, RwReal z, RwReal tol = 1e-3f)
{
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
}

class Motion : public ::testing::Test
{
protected:
    // Init also binds the owner, so it must run before Update, which reads the owner's state and
    // flag.
    void SetUp() override { motion.Init(&owner); }
    Owner owner;
    EnemyMotion motion;
};
} // namespace

TEST_F(Motion, InitGivesTheRestingValues)
{
    // Fields are dirtied first so that the checks prove Init resets them, not that a fresh object
    // happens to hold these values.
    motion.velocity = {1, 2, 3};
    motion.landed = 0;
    motion.moving = 1;
    motion.spinSpeed = 5;
    motion.lastDt = 0.5f;
    motion.Init(&owner);
    expectV3d(motion.velocity, 0, 0, 0);
    EXPECT_EQ(motion.landed, 1);
    EXPECT_EQ(motion.moving, 0);
    EXPECT_FLOAT_EQ(motion.friction, 30.0f);
    EXPECT_FLOAT_EQ(motion.spinDecay, 200.0f);
    EXPECT_FLOAT_EQ(motion.spinSpeed, 0.0f);
    EXPECT_FLOAT_EQ(motion.lastDt, 0.0f);
}

TEST_F(Motion, PushAndLaunchSetVelocityAndClearBlocked)
{
    owner.blocked = 1;
    // The direction (0, 1, 1) has length 1.4142, so z becomes 0.7071 x 100 = 70.71. Dropping y
    // after the normalisation is why the ground speed is below the 100 asked for.
    EXPECT_EQ(motion.Push(0, 1, 1, 100), 1);
    // Normalised with its vertical part, which is then dropped.
    expectV3d(motion.velocity, 0, 0, 70.7107f);
    EXPECT_EQ(motion.moving, 1);
    EXPECT_EQ(owner.blocked, 0);

    owner.blocked = 1;
    motion.landed = 0;
    // The direction is normalised over x and z only: (3, 4) gives (0.6, 0.8) and the 99 has no
    // effect. The 30 degree angle then splits 150 into 150 x cos 30 = 129.9 along the ground and
    // 150 x sin 30 = 75 upward.
    EXPECT_EQ(motion.Launch(3, 99, 4, 150, 30), 1);
    expectV3d(motion.velocity, 150 * 0.8660254f * 0.6f, 75.0f, 150 * 0.8660254f * 0.8f);
    EXPECT_EQ(owner.blocked, 0);
    EXPECT_EQ(motion.landed, 0) << "a launch leaves landed to its caller";
}

TEST_F(Motion, ZeroDirectionsAreRefusedWithoutChange)
{
    // Non-zero velocity and a set flag make a partial write visible: a refused call returns 0 and
    // must leave the earlier motion intact.
    motion.velocity = {5, 6, 7};
    motion.moving = 0;
    owner.blocked = 1;
    EXPECT_EQ(motion.Push(0, 0, 0, 50), 0);
    EXPECT_EQ(motion.Launch(0, 0, 0, 50, 45), 0);
    EXPECT_EQ(motion.Launch(0, 5, 0, 50, 45), 0) << "the vertical direction is ignored";
    expectV3d(motion.velocity, 5, 6, 7);
    EXPECT_EQ(motion.moving, 0);
    EXPECT_EQ(owner.blocked, 1);
}

TEST_F(Motion, GravityAndDisplacementUseTheLastFrameTime)
{
    motion.Push(1, 0, 0, 60);
    // Gravity takes 300 x 0.1 = 30 off y, and the frame time is kept as lastDt. GetDisplacement
    // multiplies by it: 60 x 0.1 = 6 and -30 x 0.1 = -3.
    motion.Update(0.1f);
    expectV3d(motion.velocity, 60, -30, 0);
    RwV3d d;
    expectV3d(*motion.GetDisplacement(&d), 6, -3, 0);
    // A zero frame changes nothing, lastDt included.
    motion.Update(0.0f);
    expectV3d(motion.velocity, 60, -30, 0);
    expectV3d(*motion.GetDisplacement(&d), 6, -3, 0);
}

TEST_F(Motion, FrozenStatesHoldTheWholeMotion)
{
    motion.Push(1, 0, 0, 60);
    motion.SetSpin(10);
    motion.Update(0.1f);
    // In these states Update returns with velocity, lastDt and the blocked flag as they were, so
    // even a pending impact waits until the state changes. The 0.05 frames differ from the earlier
    // 0.1 so that a stored frame time would show.
    for (RwInt32 state : {128, 198, 321, 353, 399, 9901, 9904})
    {
        owner.state = state;
        owner.blocked = 1;
        for (int i = 0; i < 5; ++i)
            motion.Update(0.05f);
        expectV3d(motion.velocity, 60, -30, 0);
        EXPECT_FLOAT_EQ(motion.lastDt, 0.1f) << state;
        EXPECT_EQ(owner.blocked, 1);
    }
    // 320 is next to the frozen 321, which shows that the match is on exact values and not on a
    // range.
    owner.state = 320;
    motion.Update(0.05f);
    EXPECT_FLOAT_EQ(motion.lastDt, 0.05f);
}

TEST_F(Motion, GroundSlideStopsWhenFrictionOvershootsBothAxes)
{
    struct Case
    {
        RwReal vx, vz;
        RwReal wantX, wantZ;
        RwInt32 wantMoving;
    };
    // At this frame time the friction of 30 takes a step of 4 units/s off the speed, the figure
    // used in the cases below.
    const RwReal dt = 1.0f / 30.0f;
    // The step is split along the direction of travel. (1.2, 1.6) has direction (0.6, 0.8) and
    // loses (2.4, 3.2), giving (-1.2, -1.6): both signs flip, so it rests. With (2, 0) only x
    // flips, so the slide goes on at -2.
    const Case cases[] = {
        {1.2f, 1.6f, 0, 0, 0},           // a step of 4 reverses both: rest
        {2.0f, 0.0f, -2.0f, 0, 1},       // z never turns negative: keeps sliding
        {30.0f, 40.0f, 27.6f, 36.8f, 1}, // ordinary deceleration of 4 along v
        {0.0f, 0.0f, 0, 0, 1},           // no direction: no friction step
    };
    for (const Case& c : cases)
    {
        motion.Init(&owner);
        motion.moving = 1;
        motion.lastDt = dt;
        // A fall of exactly one frame of gravity, measured with lastDt, is what marks a blocked
        // enemy as resting on the ground. That is why lastDt is set by hand above; any other y
        // would be handled as an impact.
        motion.velocity = {c.vx, -EnemyMotion::Gravity * dt, c.vz};
        owner.blocked = 1;
        motion.Update(dt);
        EXPECT_NEAR(motion.velocity.x, c.wantX, 1e-3f) << c.vx << "," << c.vz;
        EXPECT_NEAR(motion.velocity.z, c.wantZ, 1e-3f) << c.vx << "," << c.vz;
        EXPECT_EQ(motion.moving, c.wantMoving) << c.vx << "," << c.vz;
        EXPECT_EQ(owner.blocked, 0);
        // The slide zeroed the fall, then one frame of gravity again.
        EXPECT_FLOAT_EQ(motion.velocity.y, -EnemyMotion::Gravity * dt);
    }
}

TEST_F(Motion, ImpactsBounceOrEndALaunch)
{
    // A shove (landed) hitting a wall bounces and loses 45 units/s.
    motion.Push(1, 0, 0, 100);
    motion.Update(0.1f);
    motion.Update(0.1f); // velocity (100, -60, 0): falling, not resting
    owner.blocked = 1;
    motion.Update(0.1f);
    // The impact reverses y and scales the whole vector: the speed is 116.6, so keep is 71.6 /
    // 116.6 = 0.614. That gives (61.4, 36.8), and the same frame's gravity then brings y to 6.8.
    const RwReal s = std::sqrt(100.0f * 100.0f + 60.0f * 60.0f);
    const RwReal keep = (s - 45.0f) / s;
    expectV3d(motion.velocity, 100 * keep, 60 * keep - 30.0f, 0);
    EXPECT_EQ(owner.blocked, 1) << "a bounce leaves the flag to the move pass";
    EXPECT_EQ(motion.moving, 1);

    // Slow enough (48 or less) comes to rest.
    motion.Init(&owner);
    motion.velocity = {40, 20, 0}; // |v| = 44.7
    motion.moving = 1;
    owner.blocked = 1;
    motion.Update(0.1f);
    expectV3d(motion.velocity, 0, -30, 0);
    EXPECT_EQ(motion.moving, 0);

    // The first impact of a launch stops it dead whatever the speed.
    motion.Init(&owner);
    motion.Launch(1, 0, 0, 150, 45);
    // Launch does not touch landed, so the test clears it as a caller would. With landed at 0 the
    // next impact ends the flight, although the speed of about 130 is well above the resting limit
    // of 48.
    motion.landed = 0;
    motion.Update(0.1f);
    owner.blocked = 1;
    motion.Update(0.1f);
    expectV3d(motion.velocity, 0, -30, 0);
    EXPECT_EQ(motion.landed, 1);
    EXPECT_EQ(motion.moving, 0);
}

TEST_F(Motion, SpinDecaysByThePreviousFrameTimeToExactlyZero)
{
    // SetSpin stores eight times its argument: 45 gives 360, and -10 below gives -80.
    motion.SetSpin(45);
    EXPECT_FLOAT_EQ(motion.spinSpeed, 360.0f);
    motion.Update(0.5f); // k uses lastDt 0: unchanged
    EXPECT_FLOAT_EQ(motion.spinSpeed, 360.0f);
    // The step is the spin speed times the latest frame time, 360 x 0.5 = 180.
    EXPECT_FLOAT_EQ(motion.GetSpinStep(), 180.0f);
    motion.Update(0.25f); // k = 200 x 0.5
    EXPECT_FLOAT_EQ(motion.spinSpeed, 260.0f);
    motion.Update(1.0f); // k = 50
    EXPECT_FLOAT_EQ(motion.spinSpeed, 210.0f);
    motion.Update(1.0f); // k = 200
    EXPECT_FLOAT_EQ(motion.spinSpeed, 10.0f);
    // k is 200 again but only 10 is left, so the speed is held at zero instead of swinging to
    // -190.
    motion.Update(1.0f);
    EXPECT_FLOAT_EQ(motion.spinSpeed, 0.0f);

    motion.SetSpin(-10); // -80, decays upward
    // k comes from the 1.0 frame before this one, not from the 0.1 passed here, so the -80 is used
    // up at once. The next update uses the 0.1 and takes off only 20.
    motion.Update(0.1f); // k = 200
    EXPECT_FLOAT_EQ(motion.spinSpeed, 0.0f);
    motion.SetSpin(-10);
    motion.Update(0.1f); // k = 20
    EXPECT_FLOAT_EQ(motion.spinSpeed, -60.0f);
}

TEST_F(Motion, StopKeepsSpinAndLanded)
{
    motion.Launch(0, 0, 1, 100, 60);
    motion.landed = 0;
    motion.SetSpin(5);
    motion.Stop();
    expectV3d(motion.velocity, 0, 0, 0);
    EXPECT_EQ(motion.moving, 0);
    EXPECT_EQ(motion.landed, 0);
    EXPECT_FLOAT_EQ(motion.spinSpeed, 40.0f);
    // Stop has already cleared moving, so it is set again to give ClearMoving something to clear.
    motion.moving = 1;
    motion.ClearMoving();
    EXPECT_EQ(motion.moving, 0);
    EXPECT_EQ(motion.EndAction(), 1);
    EXPECT_EQ(motion.Release(), 1);
}
