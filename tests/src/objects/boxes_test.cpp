// The wood box, the iron box and the trash can on a small stage with a fake
// clock: crates fall, stack, break on attacks and on characters and release
// their items; the iron box is inert; the can wobbles and drops its item once.
#include "src/objects/WoodBox.h"

#include "tests/src/objects/kindsworld.h"

#include <algorithm>

namespace boxes_test {

namespace
{
using namespace kindstest;
using objects::IronBox;
using objects::trashcan;
using objects::WoodBox;

// Fixture for the three kinds: each test makes its objects on the shared stage, drives them with
// messages and hand-fed frame times, then reads what the fake outlets, sounds and item spawner
// recorded.
class Boxes : public KindsWorld
{
protected:
    // Hands over the address of the item number, not its value, so the tests keep each number in a
    // local that lives as long as the crate is used. A literal would leave a dangling address.
    WoodBox* crate(RwV3d at, const RwInt32& item) { return make<WoodBox>(at, ptr(item)); }
    static std::intptr_t ptr(const RwInt32& item) { return reinterpret_cast<std::intptr_t>(&item); }
    int effects(RwInt32 number) const
    {
        return static_cast<int>(std::count(outlets.played.begin(), outlets.played.end(), number));
    }
    // Steps every crate together, as the manager does.
    static void runAll(const std::vector<WoodBox*>& boxes, RwReal dt, int n)
    {
        // Each crate moves one frame before any moves the next, in the order of the vector. Stacks
        // are therefore listed bottom first, so that a lower crate has already moved when the one
        // above it looks for support.
        for (int i = 0; i < n; ++i)
            for (WoodBox* box : boxes)
                if (box->GetState() != objects::InteractiveObject::FreeState) box->Update(dt);
    }
};

TEST_F(Boxes, ACrateFallsToTheGroundAndBreaksIntoItsItemOnce)
{
    const RwInt32 item = 309;
    WoodBox* box = crate({30, 40, 0}, item);
    EXPECT_EQ(box->GetObjectType(), 211);
    EXPECT_EQ(registered(211), 1);
    // 100 a second, whatever the frame length.
    box->Update(0.1f);
    EXPECT_NEAR(positionOf(box).y, 30.0f, 1e-3f);
    EXPECT_EQ(box->IsGrounded(), 0);
    // 30 units are left at 10 a step, so three steps reach the ground and the last two show that
    // it holds there.
    run(box, 0.1f, 5);
    EXPECT_EQ(box->IsGrounded(), 1);
    EXPECT_NEAR(positionOf(box).y, 0.0f, 0.05f);
    const RwV3d rest = positionOf(box);
    box->Update(0.1f);
    expectNear(positionOf(box), rest);
    expectNear(*box->GetInteractPoint(), objects::Add(rest, {0, 0.2f, 0}));

    box->OnMessage(Message::AttackMove16, 101, &hero, 0);
    EXPECT_EQ(box->GetState(), 4);
    EXPECT_EQ(box->IsActive(), 0);
    EXPECT_EQ(registered(211), 0);
    EXPECT_EQ(sounds.count(1), 1);
    // The whole list is compared, order included, so an effect played while falling or landing
    // would fail here too.
    ASSERT_EQ(outlets.played, (std::vector<RwInt32>{501, 46}));
    expectNear(outlets.playedAt[0], objects::Add(rest, {0, 14.0f, 0}));
    expectNear(outlets.playedAt[1], rest);
    ASSERT_EQ(items.spawned.size(), 1u);
    EXPECT_EQ(items.spawned[0].id, 309);
    expectNear(items.spawned[0].at, rest);
    expectNear(items.spawned[0].facing, {0, 0, 1});
    EXPECT_EQ(items.spawned[0].parameter, 0);

    // Broken, it hears nothing and releases nothing more.
    box->OnMessage(Message::Hit, 1, nullptr, 0);
    box->ReturnToPool();
    EXPECT_EQ(items.spawned.size(), 1u);
    EXPECT_EQ(sounds.count(1), 1);
}

TEST_F(Boxes, OnlyAttacksAndHitsBreakACrate)
{
    struct Case
    {
        RwInt32 message;
        bool breaks;
    };
    const Case cases[] = {{1, true},    {2, false},   {16, true},    {17, true}, {18, false},
                          {20, true},   {21, true},   {22, true},    {25, true}, {23, false},
                          {1001, true}, {1002, true}, {1003, false}, {4, false}, {10001, false}};
    // Item 0 means nothing to release: nine of the cases below break their crate, and still no
    // item may be spawned.
    const RwInt32 none = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        // Message 10001 is sent with the address of this angle; the other messages get 0 as their
        // parameter.
        RwReal angle = 0;
        WoodBox* box = crate({0, 0, 30}, none);
        box->OnMessage(c.message, 101, &hero,
                       c.message == 10001 ? reinterpret_cast<GameMessageParam>(&angle) : 0);
        EXPECT_EQ(box->GetState() == 4, c.breaks);
        // A crate that survives its message would otherwise stay registered at the very point
        // where the next case makes its own.
        registry.Unregister(box, 0);
    }
    EXPECT_TRUE(items.spawned.empty());
}

TEST_F(Boxes, AHeldCrateLetsThePlayerGoBeforeItBreaks)
{
    const RwInt32 none = 0;
    WoodBox* box = crate({0, 0, 30}, none);
    // Puts the crate into state 2, the held state, without going through a real pick-up.
    box->Throw(nullptr, nullptr, nullptr);
    EXPECT_EQ(box->GetState(), 2);
    box->OnMessage(Message::Hit, 1, nullptr, 0);
    // The hit has no sender, so the notice to the player comes from the crate's held state and not
    // from whoever struck it.
    ASSERT_EQ(hero.count(Message::InteractionEnded), 1);
    EXPECT_EQ(hero.received[0].senderType, 211);
    EXPECT_EQ(hero.received[0].sender, box);
    EXPECT_EQ(box->GetState(), 4);
}

TEST_F(Boxes, BreakingTheBottomCrateOfAStackDropsTheOthersWithTheirItems)
{
    // Different numbers tell from the spawn list which crate released what, and in which order.
    const RwInt32 items0 = 0, items1 = 305, items2 = 309;
    // A crate is about 16.468 high, so these heights leave gaps between the three. At 5 units a
    // step the top one has some 17 to fall, from 50 to about 33, which takes four of the 20 steps.
    WoodBox* bottom = crate({0, 0.5f, 40}, items0);
    WoodBox* middle = crate({0, 25, 40}, items1);
    WoodBox* top = crate({0, 50, 40}, items2);
    const std::vector<WoodBox*> stack{bottom, middle, top};
    runAll(stack, 0.05f, 20);
    ASSERT_EQ(bottom->IsGrounded(), 1);
    ASSERT_EQ(middle->IsGrounded(), 1);
    ASSERT_EQ(top->IsGrounded(), 1);
    EXPECT_EQ(middle->GetBoxBelow(), bottom);
    EXPECT_EQ(bottom->GetBoxAbove(), middle);
    EXPECT_EQ(top->GetBoxBelow(), middle);
    EXPECT_EQ(middle->GetBoxAbove(), top);
    // Taken before the break, because the items must appear where the crates stood and not where
    // they fall to.
    const RwReal middleRest = positionOf(middle).y;
    const RwReal topRest = positionOf(top).y;
    // Each rests on the one below, within the sweep's margin.
    EXPECT_NEAR(middleRest, 16.468f, 1.0f);
    EXPECT_NEAR(topRest, 2 * 16.468f, 2.0f);

    bottom->OnMessage(Message::AttackMove1, 101, &hero, 0);
    // The bottom crate had nothing; the two above release theirs at once, in
    // their order, and fall.
    ASSERT_EQ(items.spawned.size(), 2u);
    EXPECT_EQ(items.spawned[0].id, 305);
    EXPECT_EQ(items.spawned[1].id, 309);
    EXPECT_NEAR(items.spawned[0].at.y, middleRest, 1e-3f);
    // Only the bottom crate got the message. The others must lose their support and their grounded
    // flag with it, or they would stay hanging in the air.
    EXPECT_EQ(middle->GetBoxBelow(), nullptr);
    EXPECT_EQ(middle->IsGrounded(), 0);
    EXPECT_EQ(top->IsGrounded(), 0);
    // The item is cleared as it is released, which leaves nothing to give out a second time.
    EXPECT_EQ(middle->GetItem(), 0);
    EXPECT_EQ(top->GetItem(), 0);

    runAll(stack, 0.05f, 20);
    EXPECT_EQ(middle->IsGrounded(), 1);
    EXPECT_EQ(top->IsGrounded(), 1);
    EXPECT_NEAR(positionOf(middle).y, 0.0f, 1.0f);
    EXPECT_NEAR(positionOf(top).y, 16.468f, 2.0f);
    EXPECT_EQ(top->GetBoxBelow(), middle);
    // Nothing is released twice.
    EXPECT_EQ(items.spawned.size(), 2u);
}

TEST_F(Boxes, ACrateOnAFallingCrateKeepsFalling)
{
    const RwInt32 none = 0;
    // The gap is about 3.5 units (60 less 40 and a height of 16.468), so the upper crate makes
    // contact in its first step of 5.
    WoodBox* lower = crate({0, 40, 40}, none);
    WoodBox* upper = crate({0, 60, 40}, none);
    // Only the upper one runs: it lands on a crate that is still in the air.
    run(upper, 0.05f, 4);
    EXPECT_EQ(upper->GetBoxBelow(), lower);
    EXPECT_EQ(lower->GetBoxAbove(), upper);
    // Contact links the two crates, but the upper one does not count as grounded while its support
    // is not grounded itself.
    EXPECT_EQ(upper->IsGrounded(), 0);
    // The lower one falls and takes its load along.
    const std::vector<WoodBox*> both{lower, upper};
    runAll(both, 0.05f, 20);
    EXPECT_EQ(lower->IsGrounded(), 1);
    EXPECT_EQ(upper->IsGrounded(), 1);
    EXPECT_NEAR(positionOf(lower).y, 0.0f, 1.0f);
    EXPECT_NEAR(positionOf(upper).y, 16.468f, 2.0f);
}

TEST_F(Boxes, ACrateLandingOnACharacterBreaksBeforeTheGround)
{
    const RwInt32 item = 305;
    stand(1, {0, 0, 60});
    WoodBox* box = crate({0, 40, 60}, item);
    // Ten steps of 5 cover 50 units, enough to reach the ground from 40 if the character did not
    // stop the crate.
    run(box, 0.05f, 10);
    EXPECT_EQ(box->GetState(), 4);
    ASSERT_EQ(items.spawned.size(), 1u);
    EXPECT_EQ(items.spawned[0].id, 305);
    // A height above 10 shows that the crate broke in the air, on the character.
    EXPECT_GT(items.spawned[0].at.y, 10.0f);
}

TEST_F(Boxes, TheTargetIsOfferedByHeight)
{
    const RwInt32 none = 0;
    WoodBox* box = crate({0, 0, 20}, none);
    IronBox* iron = make<IronBox>({20, 0, 0});
    struct Case
    {
        RwReal playerY;
        bool offered;
    };
    // The limit lies between 13 and 13.5 above the crate, and 13.5 below is refused as well. A
    // refused crate reports a distance of 1000 or more, although it is only 20 away on the ground.
    for (const Case c : {Case{0, true}, Case{13, true}, Case{13.5f, false}, Case{-13.5f, false}})
    {
        SCOPED_TRACE(c.playerY);
        hero.place({0, c.playerY, 0});
        box->UpdateDistance();
        EXPECT_EQ(box->GetDistance() < 1000.0f, c.offered);
        iron->UpdateDistance();
        // The iron box reports the same values at every height, so it is not offered even when the
        // player is level with it.
        EXPECT_FLOAT_EQ(iron->GetDistance(), 10000.0f);
        EXPECT_FLOAT_EQ(iron->GetFacing(), 0.0f);
    }
}

TEST_F(Boxes, TheIronBoxIgnoresEverything)
{
    IronBox* iron = make<IronBox>({20, 0, 0});
    EXPECT_EQ(iron->GetObjectType(), 212);
    RwReal angle = 30;
    for (RwInt32 message : {1, 1001, 10001})
        iron->OnMessage(message, 101, &hero, reinterpret_cast<GameMessageParam>(&angle));
    EXPECT_EQ(iron->GetState(), 0);
    EXPECT_EQ(iron->IsActive(), 1);
    expectNear(positionOf(iron), {20, 0, 0});
    // Only messages are ignored: Throw still moves the box to state 2.
    iron->Throw(nullptr, nullptr, nullptr);
    EXPECT_EQ(iron->GetState(), 2);
    EXPECT_TRUE(outlets.played.empty());
}

TEST_F(Boxes, ATrashCanWobblesOnHitsAndDropsItsItemOnlyOnce)
{
    // The can takes its item number directly, 311 here, where a crate takes an address.
    Testable<trashcan>* can = make<trashcan>({10, 0, 30}, 311, animatedModel(), {0, 0, 1}, true);
    EXPECT_EQ(can->GetObjectType(), 213);
    expectNear(*can->GetInteractPoint(), {10, 2, 30});
    can->OnMessage(Message::Hit2, 101, &hero, 0);
    EXPECT_EQ(can->GetState(), 0);

    // Messages 2 and 18 leave a crate whole, but both set the can wobbling.
    can->OnMessage(2, 101, &hero, 0);
    EXPECT_EQ(can->GetState(), 5);
    EXPECT_EQ(can->GetAnimController()->GetClip(), 0);
    EXPECT_EQ(sounds.count(310), 1);
    EXPECT_EQ(sounds.vibrations, std::vector<RwInt32>{7});
    EXPECT_EQ(effects(201), 1);
    ASSERT_EQ(items.spawned.size(), 1u);
    EXPECT_EQ(items.spawned[0].id, 311);
    expectNear(items.spawned[0].at, {10, 30, 30});
    EXPECT_EQ(effects(46), 1);
    can->UpdateDistance();
    EXPECT_FLOAT_EQ(can->GetDistance(), 1000.0f);

    // A hit while it wobbles is ignored.
    can->OnMessage(Message::Hit, 1, nullptr, 0);
    EXPECT_EQ(sounds.count(310), 1);

    // 1.25 s is enough for the clip to end, and its end brings the can back to state 0, ready for
    // the next hit.
    run(can, 0.25f, 5);
    EXPECT_EQ(can->GetState(), 0);
    // The point stays where it was set.
    expectNear(*can->GetInteractPoint(), {10, 2, 30});
    can->OnMessage(18, 101, &hero, 0);
    EXPECT_EQ(can->GetState(), 5);
    EXPECT_EQ(sounds.count(310), 2);
    EXPECT_EQ(items.spawned.size(), 1u);
    EXPECT_EQ(can->IsItemDropped(), 1);
}

TEST_F(Boxes, ATrashCanWithoutClipsRestsAgainAtOnce)
{
    // With no model there is no clip to wait for, so the wobble is over within the message itself.
    // The second hit is heard without any Update in between, hence two sounds.
    trashcan* can = make<trashcan>({10, 0, 30}, 0);
    can->OnMessage(1, 101, &hero, 0);
    EXPECT_EQ(can->GetState(), 0);
    can->OnMessage(1, 101, &hero, 0);
    EXPECT_EQ(sounds.count(310), 2);
    EXPECT_TRUE(items.spawned.empty());
}

} // namespace
}  // namespace boxes_test
