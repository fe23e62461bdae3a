// Lobbed shells on the small stage: where each arc comes down and what it
// does there.
#include "ammotestsupport.h"

#include "src/objects/LobbedShells.h"
#include "src/services/utility.h"

#include <cmath>

namespace lobbedshells_test {

using namespace ammotest;

// Launches one lob at a floor point 60 away and checks the flight time, the landing point and that
// the thrower under the launch point takes no hit.
TEST_F(AmmoStage, ALobbedPineappleLandsOnItsTargetAfterOneSecond)
{
    preload();
    Actor thrower(1, {0, 0, -100});
    // The registry is given the address of a local actor, so each test takes the actor out again
    // before it goes out of scope.
    registry.Register(&thrower);
    const RwV3d start{0, 30, -100}, target{60, 0, -100};
    const RwInt32 lob = manager.SpawnAmmo(627, &start, &target, &thrower);
    ASSERT_NE(lob, 0);
    // A handle is one more than its slot's index, which leaves 0 free to mean that nothing was
    // spawned.
    EXPECT_EQ(manager.GetSlot(lob - 1)->GetObjectType(), 627);
    const int frames = runUntilGone(lob, 3.0f);
    // Its sphere of radius 5 meets the floor a moment before its centre
    // would reach the point.
    EXPECT_GE(frames * kFrame, 0.9f);
    EXPECT_LE(frames * kFrame, 1.05f);
    ASSERT_EQ(outlets.countSound(526), 1);
    const RwV3d landed = outlets.lastSound(526)->at;
    // At 60 a second across, 4 units allow for a touchdown about 0.07 s early. The throw has no z
    // component, so z has to match almost exactly.
    EXPECT_NEAR(landed.x, target.x, 4.0f);
    EXPECT_NEAR(landed.z, target.z, 1e-3f);
    EXPECT_NEAR(landed.y, 5.0f, 2.0f);
    EXPECT_EQ(outlets.countEffect(411), 1);
    EXPECT_EQ(thrower.count(Message::Hit), 0);
    registry.Unregister(&thrower);
}

TEST_F(AmmoStage, TheShellStartsAt350AlongItsDirectionAndItsHitsCarryItsLaunchPoint)
{
    preload();
    Actor enemy(1, {40, 0, 0});
    registry.Register(&enemy);
    const RwV3d muzzle{0, 10, 0}, dir{1, 0, 0};
    const RwInt32 shell = manager.SpawnAmmo(626, &muzzle, &dir, nullptr);
    // The slot is read while the shell is alive. After runUntilGone only the recorded messages and
    // outlets are examined, not the shell.
    auto* s = static_cast<PineappleShell*>(manager.GetSlot(shell - 1));
    EXPECT_EQ(s->GetArc()->startHorizontalSpeed, 350.0f);
    EXPECT_EQ(s->GetArc()->startVerticalSpeed, 0.0f);
    EXPECT_EQ(outlets.countEffect(519) + outlets.countEffect(522), 2);
    manager.UpdateAll(kFrame);
    EXPECT_NEAR(s->GetPosition()->x, 350 * kFrame, 1e-3f);
    runUntilGone(shell, 1.0f);
    EXPECT_EQ(manager.IsAlive(shell), 0);
    ASSERT_GE(enemy.count(Message::Hit), 1);
    // The shell may hit more than once, so each message is checked. Its position must equal the
    // muzzle exactly, not the place of impact.
    for (const Actor::Received& r : enemy.messages)
    {
        EXPECT_EQ(r.senderType, 626);
        expectNear(r.at, muzzle, 0);
    }
    EXPECT_EQ(outlets.vibration, 3);
    ASSERT_EQ(outlets.countSound(526), 1);
    expectNear(outlets.lastSound(526)->at, player.position, 0); // heard at the player
    registry.Unregister(&enemy);

    // A shell launched upward at an angle: 350 along b.
    const RwV3d steep{0.6f, 0.8f, 0};
    const RwInt32 second = manager.SpawnAmmo(626, &muzzle, &steep, nullptr);
    auto* t = static_cast<PineappleShell*>(manager.GetSlot(second - 1));
    // The direction has length 1, so 350 splits into 0.6 x 350 = 210 across and 0.8 x 350 = 280
    // up.
    EXPECT_NEAR(t->GetArc()->startHorizontalSpeed, 210.0f, 1e-3f);
    EXPECT_NEAR(t->GetArc()->startVerticalSpeed, 280.0f, 1e-3f);
}

// The cake is spawned as 628 but reports itself as 304, the type also carried by its healing
// message and by the item it leaves.
TEST_F(AmmoStage, ACakeGoesToThePlayerItReachesOrBecomesAnItemWhereItLands)
{
    preload();
    // Thrown at the player: caught, nothing left behind.
    const RwV3d start{0, 20, -100};
    const RwInt32 caught = manager.SpawnAmmo(628, &start, &player.position, nullptr);
    EXPECT_EQ(manager.GetSlot(caught - 1)->GetObjectType(), 304);
    runUntilGone(caught, 2.0f);
    EXPECT_EQ(manager.IsAlive(caught), 0);
    // The assertion ends the test on a mismatch, so messages[0] is never read from an empty list.
    ASSERT_EQ(player.messages.size(), 1u);
    EXPECT_EQ(player.messages[0].message, Message::HealingTaken);
    EXPECT_EQ(player.messages[0].senderType, 304);
    EXPECT_TRUE(outlets.items.empty());

    // Thrown where nobody stands: one berry cake where it touched down.
    const RwV3d spot{60, 0, -100};
    const RwInt32 missed = manager.SpawnAmmo(628, &start, &spot, nullptr);
    runUntilGone(missed, 2.0f);
    EXPECT_EQ(manager.IsAlive(missed), 0);
    ASSERT_EQ(outlets.items.size(), 1u);
    EXPECT_EQ(outlets.items[0].type, 304);
    EXPECT_GT(outlets.items[0].at.x, 50.0f);
    // Where it stood when its next step would touch the floor.
    EXPECT_NEAR(outlets.items[0].at.y, 0.0f, 5.0f);
    // Still the one message from the first cake: the missed one healed nobody.
    EXPECT_EQ(player.messages.size(), 1u);
}

TEST_F(AmmoStage, ThePuddingGrowsAndHitsAsItsThrowersAttack)
{
    preload();
    Actor partner(110, {-50, 0, 0});
    Actor enemy(1, {60, 0, 0});
    registry.Register(&enemy);
    const RwV3d start{0, 10, 0};
    const RwInt32 pudding = manager.SpawnAmmo(607, &start, &enemy.position, &partner);
    auto* p = static_cast<PuddingShot*>(manager.GetSlot(pudding - 1));
    step(0.2f);
    // Radius 5 x scale: about 15 after 0.2 s.
    EXPECT_NEAR(p->GetScale(), 3.0f, 10 * kFrame + 1e-4f);
    runUntilGone(pudding, 2.0f);
    ASSERT_EQ(enemy.count(Message::PartnerAction), 1);
    EXPECT_EQ(enemy.messages[0].sender, &partner);
    // The message names the partner as sender but carries type 109, although this partner's own
    // type is 110.
    EXPECT_EQ(enemy.messages[0].senderType, 109);
    EXPECT_EQ(outlets.countSound(2201), 1);
    ASSERT_EQ(outlets.looping.size(), 1u);
    // The one looping sound that was started has also been stopped by the time the pudding is
    // gone.
    EXPECT_EQ(outlets.stopped.size(), 1u);
    registry.Unregister(&enemy);
}

// Follows the tornado through flight, landing and sweep, then ends its effect. A second tornado is
// refused an effect from the start.
TEST_F(AmmoStage, TheTornadoLandsShortAndSweepsThePlayerWhileItsEffectPlays)
{
    preload();
    const RwV3d start{-100, 5.5f, -100}, target{20, 0, -100};
    const RwInt32 tornado = manager.SpawnAmmo(613, &start, &target, nullptr);
    auto* t = static_cast<TornadoShot*>(manager.GetSlot(tornado - 1));
    int frames = 0;
    // The frame limit keeps a tornado that never lands from hanging the test; the assertion after
    // the loop then reports it.
    while (!t->HasLanded() && frames < 120)
    {
        manager.UpdateAll(kFrame);
        ++frames;
    }
    ASSERT_TRUE(t->HasLanded());
    // 250 up against 300 of gravity: 1.67 s in the air at 60 a second.
    EXPECT_NEAR(frames * kFrame, 5.0f / 3.0f, 0.1f);
    // 60 a second for 1.67 s covers 100 of the 120 to the target, so it lands at x = 0, 20 short.
    // The tolerance of 6 is 0.1 s of travel.
    EXPECT_NEAR(t->GetPosition()->x, 0.0f, 6.0f);
    EXPECT_GT(outlets.warnings, 40);
    EXPECT_EQ(outlets.countSound(528), 1);
    // Nothing reaches the player during the flight, so the messages counted below all come from
    // the sweep.
    EXPECT_EQ(player.messages.size(), 0u);

    step(0.3f);
    EXPECT_EQ(t->GetSweepRadius(), 200.0f);
    const std::size_t hits = player.messages.size();
    EXPECT_GE(hits, 7u); // every frame once the sweep reached it
    EXPECT_EQ(player.messages.back().senderType, 613);
    manager.UpdateAll(kFrame);
    // Exactly one more message for one more frame: the hit repeats while the player stays inside
    // the sweep.
    EXPECT_EQ(player.messages.size(), hits + 1);

    // The effect ends: so does the tornado.
    ++outlets.serials.back();
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(tornado), 0);

    // Without its effect it cannot stay.
    outlets.refuseEffects = true;
    const RwInt32 second = manager.SpawnAmmo(613, &start, &target, nullptr);
    runUntilGone(second, 3.0f);
    EXPECT_EQ(manager.IsAlive(second), 0);
    // Still the first tornado's sound: the second ended without playing it.
    EXPECT_EQ(outlets.countSound(528), 1);
}

TEST_F(AmmoStage, TheRoundBombExplodesOnWhatItMeets)
{
    preload();
    Actor enemy(1, {50, 0, 0});
    registry.Register(&enemy);
    const RwV3d start{0, 10, 0};
    const RwInt32 bomb = manager.SpawnAmmo(638, &start, &enemy.position, nullptr);
    // Counts the model shadows now in use: one while the bomb flies, and back to none once it has
    // exploded.
    EXPECT_EQ(outlets.modelShadows, 1);
    EXPECT_EQ(outlets.countSound(601), 1);
    runUntilGone(bomb, 2.0f);
    EXPECT_EQ(manager.IsAlive(bomb), 0);
    ASSERT_EQ(enemy.count(Message::Hit), 1);
    // Unlike the pudding's, this hit carries the projectile's own type.
    EXPECT_EQ(enemy.messages[0].senderType, 638);
    EXPECT_EQ(outlets.countEffect(411), 1);
    EXPECT_EQ(outlets.countSound(405), 1);
    EXPECT_EQ(outlets.modelShadows, 0);
    registry.Unregister(&enemy);
}
}  // namespace lobbedshells_test
