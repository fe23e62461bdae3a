// Homing shots on the small stage: the missile and the fist turn toward the
// player at their rates and hit; struck back they turn on whoever fired
// them; the torpedo cruises its 24 runs, and ends against a wall it cannot
// climb.
#include "ammotestsupport.h"

#include "engine/core/rwvector.h"

#include "src/objects/HomingShots.h"

#include <cmath>

namespace homingshots_test {

using namespace ammotest;

namespace
{
// The player's facing frame, turned toward a direction.
struct Facing
{
    explicit Facing(RwV3d direction)
    {
        frame = RwFrameCreate();
        RwMatrix m{};
        MatrixFacing(&m, {0, 0, 0}, direction);
        SetFrameMatrix(frame, &m);
    }
    ~Facing() { RwFrameDestroy(frame); }
    RwFrame* frame;
};

RwV3d Normalised(RwV3d v)
{
    RwV3dNormalize(&v, &v);
    return v;
}

GameObject* gStruck = nullptr;
} // namespace

TEST_F(AmmoStage, AMissileTurnsTowardAMovingPlayerAtItsRateAndHitsIt)
{
    preload();
    Actor part(513, {0, 0, 150});
    const RwV3d start{0, 20, 0};
    const RwInt32 handle = manager.SpawnAmmo(612, &start, nullptr, &part);
    ASSERT_NE(handle, 0);
    auto* missile = static_cast<HomingMissile*>(manager.GetSlot(handle - 1));
    // It starts pointing straight up, and the control hint for hitting it
    // back is asked for.
    expectNear(missile->GetMatrix().at, {0, 1, 0}, 1e-5f);
    ASSERT_EQ(outlets.hintMarks.size(), 1u);
    EXPECT_EQ(outlets.hintMarks[0], std::make_pair(3, 1));
    ASSERT_EQ(outlets.loops.size(), 1u);
    EXPECT_EQ(outlets.loops[0].id, 413);
    EXPECT_EQ(outlets.countEffect(135), 1);

    // One frame: the aim is 20 above the player; the facing moves (d - at)
    // x 6 x dt toward it, and the missile 110 a second along it.
    manager.UpdateAll(kFrame);
    const RwV3d d = Normalised({0, 20 - 20, -150});
    const RwV3d expected =
        Normalised({d.x * 6 * kFrame, 1 + (d.y - 1) * 6 * kFrame, d.z * 6 * kFrame});
    expectNear(missile->GetMatrix().at, expected, 1e-4f);
    expectNear(*missile->GetPosition(),
               {start.x + expected.x * 110 * kFrame, start.y + expected.y * 110 * kFrame,
                start.z + expected.z * 110 * kFrame},
               1e-3f);
    EXPECT_EQ(outlets.warnings, 1);

    // The player runs sideways; the missile follows and strikes.
    int frames = 0;
    while (manager.IsAlive(handle) && frames < 300)
    {
        player.position.x += 40.0f * kFrame;
        manager.UpdateAll(kFrame);
        ++frames;
    }
    EXPECT_EQ(manager.IsAlive(handle), 0);
    ASSERT_EQ(player.count(Message::Hit), 1);
    EXPECT_EQ(player.messages[0].senderType, 612);
    EXPECT_GT(player.position.x, 20.0f);
    EXPECT_EQ(outlets.countEffect(411), 1);
    EXPECT_EQ(outlets.countSound(412), 1);
    // Gone: the hint withdrawn and its blinking stopped.
    EXPECT_EQ(outlets.hintMarks.back(), std::make_pair(3, 0));
    ASSERT_FALSE(outlets.blinks.empty());
    EXPECT_EQ(outlets.blinks.back(), 0);
    EXPECT_GT(outlets.warnings, 30);
}

TEST_F(AmmoStage, AMissileStruckBackFliesToTheBossAndEndsOnItsAnswer)
{
    preload();
    Boss boss(512);
    boss.aim = {0, 30, 200};
    stage.boss = &boss;
    // The part at the boss's aim answers a returned missile with 2001.
    Actor part(513, {0, 0, 200});
    gStruck = &part;
    part.onMessage = [](RwInt32 message, GameObject* sender)
    {
        if (message == Message::Hit && sender != nullptr && sender->GetObjectType() == 612)
            sender->OnMessage(Message::BossOrder2001, 513, gStruck, 0);
    };
    registry.Register(&part);
    const RwV3d start{0, 20, 0};
    const RwInt32 handle = manager.SpawnAmmo(612, &start, nullptr, &part);
    auto* missile = static_cast<HomingMissile*>(manager.GetSlot(handle - 1));

    // Struck as it closes on the player: it turns about and spins in place.
    step(0.9f);
    ASSERT_EQ(manager.IsAlive(handle), 1);
    missile->OnMessage(Message::AttackMove1, 101, &player, 0);
    EXPECT_EQ(missile->GetPhase(), HomingMissile::knockedBack);
    EXPECT_EQ(missile->GetTarget(), &boss.aim);
    EXPECT_EQ(outlets.countSound(402), 1);
    EXPECT_EQ(outlets.vibration, 3);
    EXPECT_EQ(outlets.hintMarks.back(), std::make_pair(3, 0));
    // Spinning for 0.3 s where it was struck.
    const RwV3d struckAt = *missile->GetPosition();
    step(0.25f);
    expectNear(*missile->GetPosition(), struckAt, 1e-4f);
    EXPECT_EQ(missile->GetPhase(), HomingMissile::knockedBack);
    const int warningsBefore = outlets.warnings;

    runUntilGone(handle, 6.0f);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    // The part was hit, answered, and was told of the hit once more.
    EXPECT_EQ(part.count(Message::Hit), 2);
    EXPECT_EQ(player.count(Message::Hit), 0);
    // No warning while it flies away from the player.
    EXPECT_EQ(outlets.warnings, warningsBefore);
    registry.Unregister(&part);
    stage.boss = nullptr;
}

TEST_F(AmmoStage, AMissileStruckInItsFirstHalfSecondIsHitBackAllTheSame)
{
    preload();
    const RwV3d start{0, 20, 0};
    const RwInt32 handle = manager.SpawnAmmo(612, &start, nullptr, nullptr);
    auto* missile = static_cast<HomingMissile*>(manager.GetSlot(handle - 1));
    step(0.1f);
    missile->OnMessage(Message::AttackMove16, 101, &player, 0);
    EXPECT_EQ(missile->GetPhase(), HomingMissile::knockedBack);
    // Struck again while spinning, nothing more happens.
    missile->OnMessage(17, 101, &player, 0);
    EXPECT_EQ(outlets.countSound(402), 1);
}

TEST_F(AmmoStage, APlayerInStateThirtyThreeKnocksTheMissileBackInsteadOfBeingHurt)
{
    preload();
    player.state = 33;
    const RwV3d start{0, 20, -60};
    const RwInt32 handle = manager.SpawnAmmo(612, &start, nullptr, nullptr);
    auto* missile = static_cast<HomingMissile*>(manager.GetSlot(handle - 1));
    int frames = 0;
    while (missile->GetPhase() == HomingMissile::homing && frames++ < 200)
        manager.UpdateAll(kFrame);
    EXPECT_EQ(missile->GetPhase(), HomingMissile::knockedBack);
    EXPECT_EQ(player.count(Message::Hit), 0);
    EXPECT_EQ(outlets.countSound(402), 1);
}

TEST_F(AmmoStage, TheFistStruckBackByThePlayerHitsTheEnemyThatFiredIt)
{
    preload();
    Actor enemy(1, {0, 0, 0});
    registry.Register(&enemy);
    // The player faces the fist with its counter flag set.
    Facing facing({0, 0, 1});
    player.facing = facing.frame;
    player.counter = 1;
    // Fired from just in front of the enemy.
    const RwV3d start{0, 10, -8}, dir{0, 0, -1};
    const RwInt32 handle = manager.SpawnAmmo(614, &start, &dir, &enemy);
    ASSERT_NE(handle, 0);
    auto* fist = static_cast<PunchShot*>(manager.GetSlot(handle - 1));
    EXPECT_EQ(fist->GetObjectType(), 614);
    ASSERT_EQ(outlets.loops.size(), 1u);
    EXPECT_EQ(outlets.loops[0].id, 413);

    // 70 a second along its facing.
    manager.UpdateAll(kFrame);
    EXPECT_NEAR(fist->GetPosition()->z, -8 - 70 * kFrame, 1e-3f);
    EXPECT_GT(outlets.warnings, 0); // within 25 of the player's height

    int frames = 0;
    while (fist->GetPhase() == PunchShot::homing && frames++ < 90)
        manager.UpdateAll(kFrame);
    ASSERT_EQ(fist->GetPhase(), PunchShot::knockedBack);
    EXPECT_EQ(player.count(Message::Hit), 0);
    EXPECT_EQ(outlets.countSound(402), 1);

    runUntilGone(handle, 3.0f);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    ASSERT_EQ(enemy.count(Message::Hit), 1);
    EXPECT_EQ(enemy.messages[0].senderType, 614);
    EXPECT_EQ(player.count(Message::Hit), 0);
    EXPECT_EQ(outlets.countEffect(411), 1);
    EXPECT_EQ(outlets.countEffect(704), 1);
    registry.Unregister(&enemy);
    player.facing = nullptr;
}

TEST_F(AmmoStage, AFistThatMissesEndsAfterThreeSecondsAndItsHolderIsTold)
{
    preload();
    // Fired away from a player who is far off: it cannot turn in time.
    player.position = {0, 300, 0};
    Actor partner(109, {500, 0, 500});
    const RwV3d start{0, 10, 0}, dir{0, 0, 1};
    const RwInt32 handle = manager.SpawnAmmo(614, &start, &dir, nullptr);
    manager.GetSlot(handle - 1)
        ->OnMessage(Message::SetProjectileOwner, 109, &partner, PointerParam(&partner));
    const int frames = runUntilGone(handle, 4.0f);
    EXPECT_NEAR(frames * kFrame, 3.0f, 2 * kFrame);
    EXPECT_EQ(partner.count(Message::ProjectileEnded), 1);
}

TEST_F(AmmoStage, TheTorpedoHitsThePlayerItSteersFor)
{
    preload();
    // Fired a little to the side of the player: it turns in.
    const RwV3d start{-60, 5, -60}, dir{1, 0, -1};
    const RwInt32 handle = manager.SpawnAmmo(608, &start, &dir, nullptr);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(outlets.loops.size(), 1u);
    EXPECT_EQ(outlets.loops[0].id, 407);
    EXPECT_EQ(outlets.countSound(406), 1);
    auto* torpedo = static_cast<Torpedo*>(manager.GetSlot(handle - 1));
    const RwV3d before = torpedo->GetMatrix().at;
    // Turning at most 20 degrees a second toward the player.
    manager.UpdateAll(kFrame);
    const RwV3d after = torpedo->GetMatrix().at;
    const RwReal turned =
        std::acos(std::fmin(1.0f, RwV3dDotProduct(&before, &after))) * 180.0f / 3.14159265f;
    EXPECT_NEAR(turned, 20.0f * kFrame, 0.05f);
    EXPECT_LT(after.z, before.z); // toward the player's side
    runUntilGone(handle, 10.0f);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    ASSERT_EQ(player.count(Message::Hit), 1);
    EXPECT_EQ(player.messages[0].senderType, 608);
    EXPECT_EQ(outlets.countSound(412), 1);
    EXPECT_GT(outlets.warnings, 30);
}

TEST_F(AmmoStage, TheTorpedoRunsTwentyFourTimesAndEndsAgainstAWallItCannotClimb)
{
    preload();
    // Nobody to steer for: it cruises straight on, off the edge of the floor.
    stage.player = nullptr;
    const RwV3d start{0, 5, 0}, away{-1, 0, 0};
    const RwInt32 cruising = manager.SpawnAmmo(608, &start, &away, nullptr);
    auto* torpedo = static_cast<Torpedo*>(manager.GetSlot(cruising - 1));
    step(23.9f);
    ASSERT_EQ(manager.IsAlive(cruising), 1);
    EXPECT_EQ(torpedo->GetRuns(), 23);
    step(0.2f);
    EXPECT_EQ(manager.IsAlive(cruising), 0);

    // Toward the wall 100 high: the climb is blocked too, so it ends there.
    const RwV3d near{60, 5, 0}, toWall{1, 0, 0};
    const RwInt32 blocked = manager.SpawnAmmo(608, &near, &toWall, nullptr);
    const int frames = runUntilGone(blocked, 3.0f);
    EXPECT_EQ(manager.IsAlive(blocked), 0);
    // 15 ahead plus the probe's radius of 5 reach the wall 20 early.
    EXPECT_NEAR(frames * kFrame, 20.0f / 70.0f, 0.1f);
    EXPECT_EQ(outlets.countEffect(411), 2);
    stage.player = &player;
}
}  // namespace homingshots_test
