// Effect-only projectiles on the small stage: the power shot climbs to its
// aim and stops on what it meets, the ship's beam charges, fires and strikes
// the player on its line, the flame wave grows, and the blast shot strikes
// everything around it once.
#include "ammotestsupport.h"

#include "engine/core/rwvector.h"

#include "src/objects/PowerShots.h"

#include <cmath>

namespace powershots_test {

using namespace ammotest;

TEST_F(AmmoStage, EachPowerShotShowsItsEffectAndStopsOnWhatItMeets)
{
    preload();
    struct Case
    {
        RwInt32 type, effect;
        RwInt32 struckType; // what stands in its way
        bool told;          // whether that one hears of it
    };
    const Case cases[] = {
        {620, 397, 101, true}, // the player
        {621, 398, 109, true}, // a partner
        {622, 399, 514, true}, // a power part of the boss
        {623, 400, 1, false},  // an enemy: it stops without a word
    };
    for (const Case& c : cases)
    {
        outlets.effects.clear();
        Actor target(c.struckType, {0, 0, 60});
        const bool isPlayer = c.struckType == 101;
        if (!isPlayer) registry.Register(&target);
        player.position = isPlayer ? RwV3d{0, 0, 60} : RwV3d{190, 0, -190};
        player.messages.clear();
        // Level at 12, through the middle of what stands there.
        const RwV3d start{0, 12, 0}, aim{0, -8, 60};
        const RwInt32 handle = manager.SpawnAmmo(c.type, &start, &aim, nullptr);
        ASSERT_NE(handle, 0) << c.type;
        auto* shot = static_cast<PowerShot*>(manager.GetSlot(handle - 1));
        EXPECT_EQ(shot->GetObjectType(), c.type);
        ASSERT_EQ(outlets.effects.size(), 1u);
        EXPECT_EQ(outlets.effects[0], c.effect);
        // Toward a point 20 above the aim, at 300 a second.
        expectNear(shot->GetDirection(), {0, 0, 1}, 1e-5f);
        manager.UpdateAll(kFrame);
        expectNear(*shot->GetPosition(), {0, 12, 300 * kFrame}, 1e-3f);
        runUntilGone(handle, 1.0f);
        EXPECT_EQ(manager.IsAlive(handle), 0) << c.type;
        const RwInt32 heard = isPlayer ? player.count(Message::Hit) : target.count(Message::Hit);
        EXPECT_EQ(heard, c.told ? 1 : 0) << c.type;
        // Release: its sound and its effect stopped.
        EXPECT_GE(outlets.countSound(531), 1);
        if (!isPlayer) registry.Unregister(&target);
    }
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, APowerShotPassesAlongAWallButStopsOnTheFloorAndBelowHeightTen)
{
    preload();
    // Along the wall (its normal is level): it goes on past the wall's face.
    const RwV3d start{97, 40, -100}, along{97, 20, 100};
    const RwInt32 grazing = manager.SpawnAmmo(620, &start, &along, nullptr);
    step(0.3f);
    EXPECT_EQ(manager.IsAlive(grazing), 1);
    manager.RemoveAmmo(grazing);
    // Down at the floor: stopped by the flat floor (or by sinking below 10).
    const RwV3d high{0, 60, 0}, down{0, -40, 1};
    const RwInt32 falling = manager.SpawnAmmo(620, &high, &down, nullptr);
    auto* shot = static_cast<PowerShot*>(manager.GetSlot(falling - 1));
    int frames = 0;
    RwReal lowest = 100;
    while (manager.IsAlive(falling) && frames++ < 60)
    {
        lowest = shot->GetPosition()->y;
        manager.UpdateAll(kFrame);
    }
    EXPECT_EQ(manager.IsAlive(falling), 0);
    EXPECT_GE(lowest, 0.0f);
}

TEST_F(AmmoStage, TheBeamChargesAtThePlayerThenFiresAndStrikesOnItsLine)
{
    preload();
    // The speed is higher for near targets: 20000 / distance + 300.
    const RwV3d from{0, 110, -150};
    const RwInt32 near = manager.SpawnAmmo(625, &from, &player.position, nullptr);
    EXPECT_NEAR(static_cast<ShipBeam*>(manager.GetSlot(near - 1))->GetSpeed(), 500.0f, 1e-2f);
    manager.RemoveAmmo(near);
    EXPECT_EQ(outlets.countEffect(40323), 1); // its ending

    const RwV3d ship{0, 200, 50};
    const RwInt32 handle = manager.SpawnAmmo(625, &ship, &player.position, nullptr);
    auto* beam = static_cast<ShipBeam*>(manager.GetSlot(handle - 1));
    EXPECT_EQ(beam->GetPhase(), ShipBeam::charging);
    // While charging it keeps aiming 10 above the player.
    player.position = {40, 0, -150};
    manager.UpdateAll(kFrame);
    RwV3d toPlayer{40 - ship.x, 10 - ship.y, -150 - ship.z};
    RwV3dNormalize(&toPlayer, &toPlayer);
    expectNear(beam->GetDirection(), toPlayer, 1e-4f);
    EXPECT_EQ(beam->GetPhase(), ShipBeam::charging);
    // The charge effect ends: it fires.
    ++outlets.serials[outlets.serials.size() - 1];
    manager.UpdateAll(kFrame);
    EXPECT_EQ(beam->GetPhase(), ShipBeam::extending);
    EXPECT_EQ(outlets.countEffect(40322), 1);
    EXPECT_EQ(outlets.countSound(643), 1);
    runUntilGone(handle, 3.0f);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    ASSERT_EQ(player.count(Message::Hit), 1);
    EXPECT_EQ(player.messages[0].senderType, 625);
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, ABeamWhoseChargeDidNotStartEndsAtOnceAndAMissedBeamSinks)
{
    preload();
    outlets.refuseEffects = true;
    const RwV3d ship{0, 200, 50};
    const RwInt32 refused = manager.SpawnAmmo(625, &ship, &player.position, nullptr);
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(refused), 0);
    outlets.refuseEffects = false;

    // The player steps aside once it fires: it extends into the floor,
    // retracts, and is gone when its tail is below 0.
    const RwInt32 handle = manager.SpawnAmmo(625, &ship, &player.position, nullptr);
    auto* beam = static_cast<ShipBeam*>(manager.GetSlot(handle - 1));
    ++outlets.serials[outlets.serials.size() - 1];
    manager.UpdateAll(kFrame);
    player.position = {190, 0, 190};
    int frames = 0;
    bool retracted = false;
    while (manager.IsAlive(handle) && frames++ < 200)
    {
        retracted = retracted || beam->GetPhase() == ShipBeam::retracting;
        manager.UpdateAll(kFrame);
    }
    EXPECT_EQ(manager.IsAlive(handle), 0);
    EXPECT_TRUE(retracted);
    EXPECT_EQ(player.count(Message::Hit), 0);
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, TheFlameWaveGrowsAheadAndHitsWhatItOverlapsEveryFrame)
{
    preload();
    Actor enemy(1, {10, 0, 0});
    registry.Register(&enemy);
    player.position = {10, 0, 2};
    const RwV3d start{0, 0, 0}, ahead{1, 0, 0};
    const RwInt32 handle = manager.SpawnAmmo(634, &start, &ahead, nullptr);
    EXPECT_EQ(outlets.countEffect(32), 1);
    step(0.5f);
    // At 0.5 s: centre 6 ahead and 8 up, radius 2.5.
    const RwV3d centre = *manager.GetSlot(handle - 1)->GetPosition();
    EXPECT_NEAR(centre.x, 6.0f, 0.5f);
    EXPECT_NEAR(centre.y, 8.0f, 1e-4f);
    const RwInt32 early = enemy.count(Message::Hit);
    runUntilGone(handle, 2.0f);
    const RwInt32 total = enemy.count(Message::Hit);
    EXPECT_GT(total, early + 5); // once a frame while it overlaps
    for (const Actor::Received& r : enemy.messages)
        EXPECT_EQ(r.senderType, 634);
    EXPECT_EQ(player.count(Message::Hit), 0); // never the player characters
    registry.Unregister(&enemy);
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, TheBlastShotStrikesEveryObjectWithinFortyOnceButNotThePlayer)
{
    preload();
    // Fired at the wall from the player's side.
    player.position = {30, 0, 0};
    const RwV3d start{40, 10, 0}, dir{1, 0, 0};
    Actor nearA(1, {95, 0, 20}), nearB(211, {70, 0, -25}), far(1, {40, 0, 60});
    for (Actor* a : {&nearA, &nearB, &far})
        registry.Register(a);
    const RwInt32 handle = manager.SpawnAmmo(639, &start, &dir, &player);
    ASSERT_NE(handle, 0);
    auto* shot = static_cast<BlastShot*>(manager.GetSlot(handle - 1));
    EXPECT_EQ(outlets.countEffect(6702), 1);
    ASSERT_EQ(outlets.loops.size(), 1u);
    EXPECT_EQ(outlets.loops[0].id, 409);
    // 250 a second until it meets the wall, then the explosion.
    manager.UpdateAll(kFrame);
    EXPECT_NEAR(shot->GetPosition()->x, 40 + 250 * kFrame, 1e-3f);
    int frames = 0;
    while (!shot->HasExploded() && frames++ < 30)
        manager.UpdateAll(kFrame);
    ASSERT_TRUE(shot->HasExploded());
    EXPECT_EQ(outlets.countEffect(6703), 1);
    EXPECT_EQ(outlets.countSound(410), 1);
    EXPECT_EQ(outlets.vibration, 3);
    EXPECT_EQ(outlets.loopsPlaying(), 0);
    EXPECT_EQ(nearA.count(Message::AttackMove20), 0); // the blast comes next frame
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    for (Actor* a : {&nearA, &nearB})
    {
        ASSERT_EQ(a->messages.size(), 1u);
        EXPECT_EQ(a->messages[0].message, Message::AttackMove20);
        EXPECT_EQ(a->messages[0].senderType, 101);
    }
    EXPECT_TRUE(far.messages.empty());
    EXPECT_TRUE(player.messages.empty());
    for (Actor* a : {&nearA, &nearB, &far})
        registry.Unregister(a);
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, ABlastShotWithoutItsFlightEffectStillFlies)
{
    preload();
    outlets.refuseEffects = true;
    const RwV3d start{0, 10, 0}, dir{-1, 0, 0};
    const RwInt32 handle = manager.SpawnAmmo(639, &start, &dir, &player);
    auto* shot = static_cast<BlastShot*>(manager.GetSlot(handle - 1));
    manager.UpdateAll(kFrame);
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(handle), 1);
    EXPECT_FALSE(shot->HasExploded());
    EXPECT_NEAR(shot->GetPosition()->x, -500 * kFrame, 1e-3f);
}

TEST_F(AmmoStage, ABeamAimedAtItsOwnTailHasAFiniteSpeed)
{
    preload();
    // The target 10 below the tail: the raised target is the tail itself.
    const RwV3d tail{0, 50, 0}, below{0, 40, 0};
    const RwInt32 handle = manager.SpawnAmmo(625, &tail, &below, nullptr);
    auto* beam = static_cast<ShipBeam*>(manager.GetSlot(handle - 1));
    EXPECT_TRUE(std::isfinite(beam->GetSpeed()));
    EXPECT_TRUE(std::isfinite(beam->GetHead().x) && std::isfinite(beam->GetHead().y));
}
}  // namespace powershots_test
