// The landing pad and the event spot on a small stage with a fake clock: the
// pad settles onto the ground and is pressed by message 4; the spot sits at
// its offsets, runs its events on use and on targeting, and stays the target
// while its use lasts.
#include "src/objects/EventSpot.h"

#include "tests/src/objects/kinds2world.h"

namespace eventspot_test {

namespace
{
using namespace kinds2test;
using objects::EventSpot;
using objects::LandingPad;

// Builds event spots on a shared stage and drives them by hand: a test sets a parameter block,
// makes a spot through the helper, then calls targeting, use and update itself and reads back the
// events run, the distance and the in-use flag. Landing pads come from the base fixture's maker
// instead.
class Spots : public Kinds2World
{
protected:
    // The point and facing are set before Init, which brings in the offsets measured from them.
    // Init takes the parameter block as an address cast to an integer, with 0 standing for none.
    EventSpot* spot(RwV3d at, RwV3d facing, const EventSpotParam& p)
    {
        auto* s = new EventSpot;
        s->Reset();
        s->LoadModel("ignored", nullptr);
        s->SetPosition(&at, &facing, 0);
        s->Init(reinterpret_cast<std::intptr_t>(&p));
        s->Activate(1);
        made.push_back(s);
        return s;
    }
};

TEST_F(Spots, TheSpotSitsAtItsOffsetsFromItsPoint)
{
    struct Case
    {
        RwV3d facing;
        RwReal side, forward;
        RwV3d expected;
    };
    // Forward runs along the facing and side along (facing.z, 0, -facing.x). With facing +X, side
    // 10 gives (0, 0, -10) and forward 5 gives (5, 0, 0), together (5, 0, -10).
    const Case cases[] = {
        {{0, 0, 1}, 10, 0, {10, 0, 0}},
        {{0, 0, 1}, 0, 10, {0, 0, 10}},
        {{1, 0, 0}, 10, 5, {5, 0, -10}},
        {{0, 0, 1}, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        EventSpotParam p;
        p.sideOffset = c.side;
        p.forwardOffset = c.forward;
        EventSpot* s = spot({0, 0, 0}, c.facing, p);
        expectNear(*s->GetPosition(), c.expected);
    }
    // Even after LoadModel and Activate(1), a spot has no clump and is absent from the registry.
    EventSpot* s = made.back() != nullptr ? static_cast<EventSpot*>(made.back()) : nullptr;
    EXPECT_EQ(s->GetObjectType(), 249);
    EXPECT_EQ(s->GetClump(), nullptr);
    EXPECT_EQ(registered(249), 0);
}

TEST_F(Spots, AUseRunsItsEventAndKeepsTheSpotTheTargetUntilTheScreenCloses)
{
    EventSpotParam p;
    p.useEvent = 5;
    p.targetEvent = 6;
    p.untargetEvent = 7;
    EventSpot* s = spot({0, 0, 20}, {0, 0, 1}, p);
    s->UpdateDistance();
    EXPECT_FLOAT_EQ(s->GetDistance(), 20.0f);
    EXPECT_FLOAT_EQ(s->GetFacing(), 1.0f);
    // The hero now looks along +X while the spot lies along +Z, so the facing value drops from 1
    // to 0.
    keyHero.place({0, 0, 0}, {1, 0, 0});
    s->UpdateDistance();
    EXPECT_NEAR(s->GetFacing(), 0.0f, 1e-5f);

    s->SetTargeted(1);
    EXPECT_EQ(events.run, std::vector<RwInt32>{6});
    // An open screen refuses the use, and the event list checked below shows that the refused
    // attempt ran nothing.
    openScreen(true);
    EXPECT_EQ(s->Interact(), 0);
    openScreen(false);
    ASSERT_EQ(s->Interact(), 1);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{6, 5}));
    openScreen(true); // the screen the event opened
    // Five steps of 0.2 make a full second, so the open screen alone holds the use. Meanwhile the
    // distance reads 0 although the hero is 520 units away.
    keyHero.place({0, 0, -500});
    run(s, 0.2f, 5);
    s->UpdateDistance();
    EXPECT_FLOAT_EQ(s->GetDistance(), 0.0f);
    EXPECT_EQ(s->IsInUse(), 1);
    openScreen(false);
    s->Update(0.2f);
    EXPECT_EQ(s->IsInUse(), 0);
    s->UpdateDistance();
    expectNear(*s->GetPosition(), {0, 0, 20});
    EXPECT_NEAR(s->GetDistance(), 500.0f + 20.0f, 0.5f);
}

TEST_F(Spots, AUseLastsAtLeastHalfASecond)
{
    EventSpotParam p;
    p.useEvent = 5;
    EventSpot* s = spot({0, 0, 20}, {0, 0, 1}, p);
    ASSERT_EQ(s->Interact(), 1);
    // Two steps reach exactly 0.5 seconds and the use still holds; the third, at 0.75, ends it.
    run(s, 0.25f, 2);
    EXPECT_EQ(s->IsInUse(), 1);
    s->Update(0.25f);
    EXPECT_EQ(s->IsInUse(), 0);
}

TEST_F(Spots, LosingTheTargetEndsTheUseAtOnce)
{
    EventSpotParam p;
    p.useEvent = 5;
    p.untargetEvent = 7;
    EventSpot* s = spot({0, 0, 20}, {0, 0, 1}, p);
    ASSERT_EQ(s->Interact(), 1);
    // No update runs in between: the call itself ends the use and runs event 7.
    s->SetTargeted(0);
    EXPECT_EQ(s->IsInUse(), 0);
    EXPECT_EQ(events.run, (std::vector<RwInt32>{5, 7}));
    // Without a parameter it runs nothing.
    auto* bare = new EventSpot;
    made.push_back(bare);
    bare->Init(0);
    bare->SetTargeted(1);
    EXPECT_EQ(bare->Interact(), 1);
    EXPECT_EQ(events.run.size(), 2u);
}

TEST_F(Spots, ALandingPadFallsOneUnitAFrameAndRestsOnTheGround)
{
    LandingPad* pad = make<LandingPad>({0, 4, 20});
    EXPECT_EQ(pad->GetObjectType(), 210);
    // The fall is counted per update, not by elapsed time: half a second still lowers the pad only
    // from 4 to 3.
    pad->Update(0.5f);
    EXPECT_NEAR(positionOf(pad).y, 3.0f, 1e-4f);
    run(pad, 0.016f, 10);
    EXPECT_EQ(pad->IsGrounded(), 1);
    const RwReal rest = positionOf(pad).y;
    EXPECT_NEAR(rest, 0.0f, 1.0f);
    run(pad, 0.016f, 3);
    EXPECT_FLOAT_EQ(positionOf(pad).y, rest);
    expectNear(*pad->GetInteractPoint(), {0, rest + 2.0f, 20});
    // Without clips a press changes nothing.
    pad->OnMessage(Message::RestingOn, 211, nullptr, 0);
    EXPECT_EQ(pad->GetState(), 0);
}

TEST_F(Spots, SomethingMovingOverALandingPadPressesIt)
{
    Testable<LandingPad>* pad = make<LandingPad>({0, 0, 20}, 0, animatedModel(), {0, 0, 1}, true);
    pad->OnMessage(Message::RestingOn, 211, nullptr, 0);
    EXPECT_EQ(pad->GetState(), 2);
    EXPECT_EQ(pad->GetAnimController()->GetClip(), 1);
    // These 1.25 seconds let the press play out, returning the pad to state 0 and clip 0. A Hit
    // message afterwards doesn't press it.
    run(pad, 0.25f, 5);
    EXPECT_EQ(pad->GetState(), 0);
    EXPECT_EQ(pad->GetAnimController()->GetClip(), 0);
    pad->OnMessage(Message::Hit, 1, nullptr, 0);
    EXPECT_EQ(pad->GetState(), 0);
}

} // namespace
}  // namespace eventspot_test
