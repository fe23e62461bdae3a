// The stage-16 gauges on a fake clock, with doubles of the player, the boss
// and the stage.
#include "src/ui/EnergyBar.h"

#include "src/services/random.h"
#include "tests/src/ui/huddoubles.h"
#include "tests/src/ui/uirecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace energybar_test {

using namespace hudtest;

namespace
{
// Fixture whose bar reads the player, boss and events through globals pointing at its own members.
// The stage number and both pointers are set before the globals are installed and before Init
// runs.
class GaugeTest : public UIRecorded
{
protected:
    void SetUp() override
    {
        UIRecorded::SetUp();
        pictures = std::make_unique<HudPictures>();
        stage.stage = 16;
        stage.player = &hero;
        stage.boss = &boss;
        SetStageWorld(&stage);
        SetStageEventManager(&events);
        bar.Init();
        bar.SetEvent(90);
    }

    void TearDown() override
    {
        // Release comes first, while the stage and event manager are still installed. The pictures
        // go after the bar, and the base fixture is torn down last, the reverse of SetUp.
        bar.Release();
        SetStageWorld(nullptr);
        SetStageEventManager(nullptr);
        pictures.reset();
        UIRecorded::TearDown();
    }

    // Steps of 0.05 s. The step that raises the level restarts the level
    // timer, so a level takes 30.05 s of steps.
    void run(float seconds)
    {
        // Adding 0.5 rounds to the nearest step. Plain truncation could lose a step when the float
        // quotient lands just under a whole number, and these tests depend on single steps: 300.45
        // s must give 6009.
        const int steps = static_cast<int>(seconds / 0.05f + 0.5f);
        for (int i = 0; i < steps; ++i)
            bar.Update(0.05f);
    }

    std::unique_ptr<HudPictures> pictures;
    FakePlayer hero;
    FakeRobot boss;
    FakeStage stage;
    FakeEvents events;
    EnergyBar bar;
};
} // namespace

TEST_F(GaugeTest, LevelRisesEveryThirtySeconds)
{
    run(30.0f);
    EXPECT_EQ(bar.GetLevel(), 0);
    run(0.05f);
    EXPECT_EQ(bar.GetLevel(), 1);
    // 240.05 s have now run. Seven levels take 7 * 30.05 = 210.35 s and the eighth is due at
    // 240.40 s, which the next 0.35 s reach exactly.
    run(210.0f);
    EXPECT_EQ(bar.GetLevel(), 7);
    run(0.35f);
    EXPECT_EQ(bar.GetLevel(), 8);
}

TEST_F(GaugeTest, LevelEightFlashesItsMessageForOneSecond)
{
    // 240.4 s is 8 * 30.05, so the run ends on the very step that raises level 8 and the flash has
    // just begun.
    run(240.4f);
    ASSERT_EQ(bar.GetLevel(), 8);
    EXPECT_TRUE(bar.IsFlashOn());
    int highest = 0;
    int frames = 0;
    // The frame limit ends the loop if the flash never stops; the duration check below then fails
    // instead of the test hanging.
    while (bar.IsFlashOn() && frames < 100)
    {
        bar.Update(0.05f);
        highest = std::max(highest, bar.GetFlashAlpha());
        ++frames;
    }
    EXPECT_EQ(highest, 255);
    EXPECT_EQ(bar.GetFlashAlpha(), 0);
    EXPECT_EQ(bar.GetMessage(8).GetAlpha(), 0);
    EXPECT_NEAR(frames * 0.05f, 1.0f, 0.11f);
}

TEST_F(GaugeTest, FullTubeFreezesThePlayerAndRunsTheEventOnce)
{
    // One step short of 10 * 30.05 = 300.5 s, so the next single step is the one that fills the
    // tube.
    run(300.45f);
    EXPECT_EQ(bar.GetLevel(), 9);
    EXPECT_EQ(hero.frozenCalls, 0);
    run(0.05f);
    EXPECT_EQ(bar.GetLevel(), 10);
    EXPECT_EQ(hero.frozenCalls, 1);
    EXPECT_EQ(hero.frozen, 1);
    EXPECT_TRUE(events.run.empty());
    // The freeze comes with level 10 itself, but the event waits: it has not run 0.4 s later and
    // has run by 0.55 s. Its number is the 90 given in SetUp.
    run(0.4f);
    EXPECT_TRUE(events.run.empty());
    run(0.15f);
    EXPECT_EQ(events.run, std::vector<RwInt32>{90});
    run(60.0f);
    EXPECT_EQ(events.run.size(), 1u);
    EXPECT_EQ(bar.GetLevel(), 10);
    // The fill and the float's rest line both climbed the whole 231 pixels.
    EXPECT_NEAR(bar.GetFillHeight(), 231.0f, 0.5f);
    EXPECT_NEAR(bar.GetRestLine(), EnergyBar::kRestTop - 231.0f, 1e-3f);
}

TEST_F(GaugeTest, DeadPlayerGetsNoFlashAndIsNotFrozen)
{
    run(300.45f);
    // The player dies one step before the tube fills, so the step that reaches level 10 already
    // sees no hit points.
    hero.hp = 0;
    run(0.05f);
    EXPECT_EQ(bar.GetLevel(), 10);
    EXPECT_FALSE(bar.IsFlashOn());
    EXPECT_EQ(hero.frozenCalls, 0);
    // The level never passes 10, so later drops stay inside the rate table.
    run(120.0f);
    EXPECT_EQ(bar.GetLevel(), 10);
    EXPECT_TRUE(events.run.empty());
}

TEST_F(GaugeTest, PauseStopsTheTubeButNotTheBossBar)
{
    stage.paused = 1;
    // Dividing by the scale makes the scaled progress 0.5, so the marker's centre belongs halfway
    // along the 418 pixels, at 56 + 209 = 265.
    boss.progress = 0.5f / BossBar::kProgressScale;
    run(60.0f);
    EXPECT_EQ(bar.GetLevel(), 0);
    EXPECT_FLOAT_EQ(bar.GetFillHeight(), 0.0f);
    const UISprite& body = bar.GetBossBar().GetMarker(BossBar::kRocking)->GetBody();
    EXPECT_NEAR(body.GetX() + body.GetWidth() / 2, 56.0f + 418.0f * 0.5f, 0.01f);
}

TEST_F(GaugeTest, BossBarMarkersFollowProgressAndPhase)
{
    BossBar& bossBar = bar.GetBossBar();
    EXPECT_EQ(bossBar.GetCurrentMarker(), BossBar::kRocking);
    boss.phase = 3;
    bar.Update(0.016f);
    EXPECT_EQ(bossBar.GetCurrentMarker(), BossBar::kShaking);
    boss.phase = 5;
    bar.Update(0.016f);
    EXPECT_EQ(bossBar.GetCurrentMarker(), BossBar::kBobbing);
    boss.phase = 1;
    bar.Update(0.016f);
    EXPECT_EQ(bossBar.GetCurrentMarker(), BossBar::kRocking);
    // The phase stays 1 here; scaled progress of 0.85 alone swaps the rocking marker for its
    // near-end form.
    boss.progress = 0.85f / BossBar::kProgressScale;
    bar.Update(0.016f);
    EXPECT_EQ(bossBar.GetCurrentMarker(), BossBar::kRockingNearEnd);
    EXPECT_TRUE(bossBar.IsNearEnd());
    // Going through phase 3 and back must return to the near-end marker, not to the plain rocking
    // one.
    boss.phase = 3;
    bar.Update(0.016f);
    boss.phase = 1;
    bar.Update(0.016f);
    EXPECT_EQ(bossBar.GetCurrentMarker(), BossBar::kRockingNearEnd);
}

TEST_F(GaugeTest, MarkersRockShakeAndBob)
{
    RockingMarker rocking(nullptr, 0, 0);
    for (int i = 0; i < 100; ++i)
    {
        rocking.Update(0.016f, 200, 421);
        EXPECT_LE(std::fabs(rocking.GetAngle()), 0.5235984f + 1e-6f);
    }
    BobbingMarker bobbing(nullptr);
    float lowest = 1000, highest = -1000;
    for (int i = 0; i < 12; ++i)
    {
        bobbing.Update(0.016f, 200, 421);
        lowest = std::min(lowest, bobbing.GetBody().GetY());
        highest = std::max(highest, bobbing.GetBody().GetY());
    }
    EXPECT_FLOAT_EQ(highest - lowest, 10.0f);
    // Seeding makes the shake repeatable. The expected offset uses the first draw, so nothing may
    // draw between here and the Update: 0.62945 * 20 - 10 is about 2.59 pixels.
    RandomSeed(5489);
    ShakingMarker shaking(nullptr);
    shaking.Update(0.016f, 200, 421);
    const float dx = shaking.GetBody().GetX() + shaking.GetBody().GetWidth() / 2 - 200.0f;
    // The first draw after seed 5489 is 1351727964.
    EXPECT_NEAR(dx, 1351727964.0 / 2147483648.0 * 20.0 - 10.0, 1e-3);
}

TEST_F(GaugeTest, MoveFloatClimbsOneRate)
{
    int calls = 0;
    const float start = bar.GetFloat().GetY();
    bar.MoveFloat(0.1f);
    ++calls;
    // Four calls climb 36 pixels, one short of the 37 asked for, so a fifth is needed. The small
    // margin absorbs float rounding.
    while (bar.GetFloat().GetY() > start - 37.0f + 1e-3f && calls < 100)
    {
        bar.MoveFloat(0.1f);
        ++calls;
    }
    EXPECT_EQ(calls, 5); // 9 pixels a call
    EXPECT_FLOAT_EQ(bar.GetFloatVelocity(), -90.0f);
}
}  // namespace energybar_test
