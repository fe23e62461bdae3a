// The switch and the lever on a small stage with a fake clock: the switch
// toggles its event, each direction locked without one; the lever is pulled
// once, blanks the input while its clip plays and runs its event at the end.
#include "src/objects/Switch.h"

#include "tests/src/objects/kinds2world.h"

namespace switches_test {

namespace
{
using namespace kinds2test;
using objects::Switch;
using objects::switchbar;

constexpr RwV3d kStep{5, 0, 0};

class Switches : public Kinds2World
{
protected:
    static std::intptr_t ptr(const SwitchParam& p) { return reinterpret_cast<std::intptr_t>(&p); }
    static SwitchParam param(std::int16_t on, std::int16_t off, RwInt32 isOn)
    {
        SwitchParam p;
        p.onEvent = on;
        p.offEvent = off;
        p.on = isOn;
        return p;
    }
};

TEST_F(Switches, ASwitchTogglesItsEventsThroughItsClips)
{
    const SwitchParam p = param(21, 22, 0);
    Testable<Switch>* lever = make<Switch>({0, 0, 20}, ptr(p), animatedModel(), {0, 0, 1}, true);
    EXPECT_EQ(lever->GetObjectType(), 215);
    // Created off, it takes the pose of its off clip.
    EXPECT_EQ(lever->GetAnimController()->GetClip(), 2);
    EXPECT_EQ(lever->IsBusy(), 0);
    run(lever, 0.5f, 5);

    EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(events.run, std::vector<RwInt32>{21});
    EXPECT_EQ(lever->IsOn(), 1);
    EXPECT_EQ(lever->GetState(), 2);
    EXPECT_EQ(lever->GetAnimController()->GetClip(), 1);
    EXPECT_EQ(sounds.count(35), 1);
    // Used again while its clip plays: nothing happens.
    EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(events.run.size(), 1u);
    EXPECT_EQ(sounds.count(35), 1);
    run(lever, 0.25f, 5);
    EXPECT_EQ(lever->GetState(), 0);
    EXPECT_EQ(lever->IsBusy(), 0);

    EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{21, 22}));
    EXPECT_EQ(lever->IsOn(), 0);
    EXPECT_EQ(lever->GetAnimController()->GetClip(), 2);
    // The point follows the position every frame (the off clip lasts two
    // seconds).
    run(lever, 0.25f, 9);
    EXPECT_EQ(lever->GetState(), 0);
    RwFrameTranslate(RwClumpGetFrame(lever->GetClump()), &kStep, rwCOMBINEPOSTCONCAT);
    lever->Update(0.01f);
    expectNear(*lever->GetInteractPoint(), {5, 0, 20});
}

TEST_F(Switches, ADirectionWithoutEventIsLocked)
{
    const SwitchParam p = param(5, 0, 1);
    Testable<Switch>* lever = make<Switch>({0, 0, 20}, ptr(p), animatedModel(), {0, 0, 1}, true);
    EXPECT_EQ(lever->GetAnimController()->GetClip(), 1);
    run(lever, 0.5f, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(lever->IsOn(), 1);
    EXPECT_EQ(lever->GetState(), 0);
    EXPECT_TRUE(events.run.empty());
    EXPECT_TRUE(sounds.played.empty());
}

TEST_F(Switches, ADirectionWhoseEventRefusesIsLocked)
{
    const SwitchParam p = param(5, 6, 0);
    Testable<Switch>* lever = make<Switch>({0, 0, 20}, ptr(p), animatedModel(), {0, 0, 1}, true);
    run(lever, 0.5f, 5);
    // The event's condition does not hold: asked, it runs nothing and the
    // switch stays off, silent and ready.
    events.refused = {5};
    EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(events.run, std::vector<RwInt32>{5});
    EXPECT_EQ(lever->IsOn(), 0);
    EXPECT_EQ(lever->GetState(), 0);
    EXPECT_EQ(lever->IsBusy(), 0);
    EXPECT_TRUE(sounds.played.empty());
    // Once it holds, the same use switches.
    events.refused.clear();
    EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(lever->IsOn(), 1);
    EXPECT_EQ(sounds.count(35), 1);
}

TEST_F(Switches, ASwitchWithoutClipsIsReadyAgainAtOnce)
{
    const SwitchParam p = param(5, 6, 0);
    Switch* lever = make<Switch>({0, 0, 20}, ptr(p));
    EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(lever->IsBusy(), 0);
    EXPECT_EQ(lever->Interact(), 1);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{5, 6}));
}

TEST_F(Switches, ALeverIsPulledOnceWithTheInputLockedUntilItsEventRuns)
{
    Testable<switchbar>* bar = make<switchbar>({0, 0, 20}, 61, animatedModel(), {0, 0, 1}, true);
    EXPECT_EQ(bar->GetObjectType(), 246);
    // Sunk 2.5 into the ground, marked 10 above.
    expectNear(positionOf(bar), {0, -2.5f, 20});
    ASSERT_EQ(outlets.played, std::vector<RwInt32>{532});
    expectNear(outlets.playedAt[0], {0, 7.5f, 20});
    bar->UpdateDistance();
    EXPECT_LT(bar->GetDistance(), 100.0f);

    ASSERT_EQ(bar->Interact(), 1);
    EXPECT_EQ(flow.inputLock, 1u);
    EXPECT_EQ(outlets.stopped, 1);
    EXPECT_EQ(sounds.count(35), 1);
    EXPECT_EQ(bar->GetAnimController()->GetClip(), 1);
    EXPECT_EQ(bar->Interact(), 0);
    bar->UpdateDistance();
    EXPECT_FLOAT_EQ(bar->GetDistance(), 2000.0f);
    run(bar, 0.25f, 3);
    EXPECT_EQ(flow.inputLock, 1u);
    EXPECT_TRUE(events.run.empty());
    run(bar, 0.25f, 2);
    EXPECT_EQ(events.run, std::vector<RwInt32>{61});
    EXPECT_EQ(flow.inputLock, 0u);
    EXPECT_EQ(bar->IsDone(), 1);
    EXPECT_EQ(bar->GetAnimController()->GetClip(), 0);
    EXPECT_EQ(bar->Interact(), 0);
    bar->UpdateDistance();
    EXPECT_FLOAT_EQ(bar->GetDistance(), 2000.0f);
}

TEST_F(Switches, ALeverWithoutEventOrClipsStillLocksAndReleasesTheInput)
{
    switchbar* bar = make<switchbar>({0, 0, 20}, 0);
    ASSERT_EQ(bar->Interact(), 1);
    EXPECT_EQ(flow.inputLock, 0u);
    EXPECT_EQ(bar->IsDone(), 1);
    EXPECT_TRUE(events.run.empty());
}

} // namespace
}  // namespace switches_test
