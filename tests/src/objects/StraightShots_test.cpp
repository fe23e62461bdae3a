// Straight shots on the small stage: each flies at its speed, hits what it
// touches, and ends at the wall; the dish curves, the board passes through,
// the star sticks, the held cannon ball stays, the cork grows.
#include "ammotestsupport.h"

#include "src/objects/StraightShots.h"

#include <cmath>

namespace straightshots_test {

using namespace ammotest;

namespace
{
struct Flight
{
    int frames = 0;
    RwV3d last{0, 0, 0}; // the position in the last frame it lived
};

Flight fly(StageAmmoManager& manager, RwInt32 handle, RwReal seconds)
{
    Flight f;
    while (manager.IsAlive(handle) && f.frames * kFrame < seconds)
    {
        f.last = *manager.GetSlot(handle - 1)->GetPosition();
        manager.UpdateAll(kFrame);
        ++f.frames;
    }
    return f;
}

GameObject* gPartner = nullptr;
} // namespace

TEST_F(AmmoStage, EachStraightShotFliesHitsTheWallAndIsRemoved)
{
    preload();
    struct Case
    {
        RwInt32 type;
        RwInt32 answers;
        RwInt32 killSound; // 0: the ending makes none
        RwReal minSeconds, maxSeconds;
        RwReal height = 10;
    };
    // From x 0 toward the wall at x 100, 10 above the floor.
    const Case cases[] = {
        {603, 603, 408, 0.55f, 0.75f},  // 150 a second, radius 3
        {604, 603, 408, 0.55f, 0.75f},
        {606, 606, 412, 0.85f, 1.05f},  // 100 a second, radius 4
        {609, 606, 412, 0.85f, 1.05f},
        // Sticks at 0.65 s, having moved on into the wall, ends 0.5 s later.
        {615, 615, 0, 1.10f, 1.25f},
        {631, 631, 412, 0.40f, 0.55f},  // 200 a second
        {632, 632, 0, 0.15f, 0.40f, 40}, // grows to 600 a second, lowered a little
        {611, 611, 0, 0.55f, 0.80f},    // hangs 0.4 s, then 350 a second
    };
    const RwV3d dir{1, 0, 0};
    for (const Case& c : cases)
    {
        const RwV3d start{0, c.height, 0};
        outlets.sounds.clear();
        const RwInt32 handle = manager.SpawnAmmo(c.type, &start, &dir, nullptr);
        ASSERT_NE(handle, 0) << c.type;
        EXPECT_EQ(manager.GetSlot(handle - 1)->GetObjectType(), c.answers) << c.type;
        const Flight f = fly(manager, handle, 6.0f);
        EXPECT_EQ(manager.IsAlive(handle), 0) << c.type;
        EXPECT_GE(f.frames * kFrame, c.minSeconds) << c.type;
        EXPECT_LE(f.frames * kFrame, c.maxSeconds) << c.type;
        EXPECT_GT(f.last.x, 60.0f) << c.type;
        EXPECT_LT(f.last.x, c.type == 615 ? kWallX + 5 : kWallX) << c.type;
        if (c.killSound != 0)
        {
            ASSERT_EQ(outlets.countSound(c.killSound), 1) << c.type;
            EXPECT_GT(outlets.lastSound(c.killSound)->at.x, 60.0f) << c.type;
        }
    }
    EXPECT_EQ(outlets.shadows, 0); // the coloured ball took its shadow along
}

TEST_F(AmmoStage, StraightShotsHitWhatTheyTouchAndLeaveTheirOwnerOut)
{
    preload();
    Actor owner(1, {0, 0, 0});
    Actor target(2, {50, 0, 0});
    registry.Register(&owner);
    registry.Register(&target);
    const RwV3d start{0, 10, 0}, dir{1, 0, 0};
    const RwInt32 dish = manager.SpawnAmmo(603, &start, &dir, &owner);
    fly(manager, dish, 2.0f);
    EXPECT_EQ(manager.IsAlive(dish), 0);
    EXPECT_EQ(owner.count(Message::Hit), 0);
    ASSERT_EQ(target.count(Message::Hit), 1);
    EXPECT_EQ(target.messages[0].senderType, 603);
    EXPECT_NE(target.messages[0].param, 0);
    ASSERT_EQ(outlets.countSound(408), 1);
    EXPECT_LT(outlets.lastSound(408)->at.x, 50.0f); // ended at the target, not the wall

    // A star that touches something within its first 0.2 s passes it by.
    target.messages.clear();
    target.position = {8, 0, 0};
    const RwInt32 star = manager.SpawnAmmo(615, &start, &dir, &owner);
    fly(manager, star, 3.0f);
    EXPECT_EQ(target.count(Message::Hit), 0);
    registry.Unregister(&owner);
    registry.Unregister(&target);
}

TEST_F(AmmoStage, DishesCurveToTheirSides)
{
    preload();
    player.position = {-150, 0, 150};
    const RwV3d start{0, 10, -150}, dir{0, 0, 1};
    RwReal x[3] = {};
    for (RwInt32 type : {603, 604, 605})
    {
        const RwInt32 handle = manager.SpawnAmmo(type, &start, &dir, nullptr);
        step(1.0f);
        ASSERT_EQ(manager.IsAlive(handle), 1);
        auto* dish = static_cast<DishShot*>(manager.GetSlot(handle - 1));
        x[type - 603] = dish->GetPosition()->x;
        EXPECT_EQ(dish->GetKind(), type);
        manager.RemoveAmmo(handle);
    }
    EXPECT_LT(std::fabs(x[0]), 0.5f);
    // Drifting 10 a second, and turning a little the same way.
    EXPECT_GT(x[1], 9.0f);
    EXPECT_LT(x[1], 30.0f);
    EXPECT_NEAR(x[2], -x[1], 1e-2f);
}

TEST_F(AmmoStage, TheBoardPassesThroughEnemiesHittingThemUntilTheWall)
{
    preload();
    Actor enemy(1, {50, 0, 0});
    registry.Register(&enemy);
    const RwV3d start{0, 10, 0}, dir{1, 0, 0};
    const RwInt32 board = manager.SpawnAmmo(611, &start, &dir, nullptr);
    step(0.4f);
    expectNear(*manager.GetSlot(board - 1)->GetPosition(), {0, 10, 0}, 0); // hanging
    fly(manager, board, 2.0f);
    EXPECT_EQ(manager.IsAlive(board), 0);
    EXPECT_GE(enemy.count(Message::Hit), 2);
    for (const Actor::Received& r : enemy.messages)
        EXPECT_EQ(r.senderType, 611);
    registry.Unregister(&enemy);
}

TEST_F(AmmoStage, AHeldCannonBallStaysWithItsEffectUntilItsTimeRunsOut)
{
    preload();
    Actor partner(110, {40, 0, 0});
    gPartner = &partner;
    // The partner takes hold of what hits it.
    partner.onMessage = [](RwInt32 message, GameObject* sender)
    {
        if (message == Message::Hit)
            sender->OnMessage(Message::SetProjectileOwner, 110, gPartner, PointerParam(gPartner));
    };
    registry.Register(&partner);
    const RwV3d start{0, 10, 0}, dir{1, 0, 0};
    const RwInt32 ball = manager.SpawnAmmo(606, &start, &dir, nullptr);
    step(1.0f);
    ASSERT_EQ(manager.IsAlive(ball), 1);
    Ammo* held = manager.GetSlot(ball - 1);
    EXPECT_EQ(held->GetHolder(), &partner);
    const RwV3d stopped = *held->GetPosition();
    step(1.0f);
    expectNear(*held->GetPosition(), stopped, 0);
    EXPECT_TRUE(outlets.stopped.empty());
    ASSERT_EQ(outlets.looping.size(), 1u);
    const Flight f = fly(manager, ball, 4.0f);
    EXPECT_NEAR((f.frames + 60) * kFrame, 5.0f, 0.1f);
    EXPECT_EQ(partner.count(Message::ProjectileEnded), 1);
    EXPECT_EQ(outlets.stopped.size(), 1u);
    registry.Unregister(&partner);
}

TEST_F(AmmoStage, TheCorkGrowsAndFliesFasterAsItGrows)
{
    preload();
    const RwV3d start{0, 40, -150}, dir{0, 0, 1};
    const RwInt32 cork = manager.SpawnAmmo(632, &start, &dir, nullptr);
    auto* shot = static_cast<CorkShot*>(manager.GetSlot(cork - 1));
    manager.UpdateAll(kFrame);
    EXPECT_NEAR(shot->GetScale(), 1 + 40 * kFrame, 1e-4f);
    step(0.1f);
    EXPECT_EQ(shot->GetScale(), 4.0f);
    const RwV3d before = *shot->GetPosition();
    manager.UpdateAll(kFrame);
    const RwV3d after = *shot->GetPosition();
    // Lowered by 0.1 when fired: 600 a second along (0, -0.1, 1) normalised.
    EXPECT_NEAR(after.z - before.z, 600 * kFrame * 0.995f, 0.1f);
    EXPECT_LT(after.y, before.y);
}

TEST_F(AmmoStage, AColouredBallLeavingItsBandOfHeightsExplodes)
{
    preload();
    const RwV3d start{0, 290, -150}, up{0, 1, 0};
    const RwInt32 ball = manager.SpawnAmmo(631, &start, &up, nullptr);
    EXPECT_EQ(outlets.shadows, 1);
    const Flight f = fly(manager, ball, 1.0f);
    EXPECT_EQ(f.frames, 2);
    EXPECT_EQ(outlets.countEffect(411), 2);
    EXPECT_EQ(outlets.countSound(412), 1);
    EXPECT_EQ(outlets.shadows, 0);
}
}  // namespace straightshots_test
