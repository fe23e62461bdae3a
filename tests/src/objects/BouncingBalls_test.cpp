// Bouncing balls on the small stage: each bounce keeps the Part's share of
// the speeds, a ball at rest becomes the object the player picks up, and
// the baseballs go back and forth between the player and the boss.
#include "ammotestsupport.h"

#include "src/objects/BouncingBalls.h"

#include <cmath>

namespace bouncingballs_test {

using namespace ammotest;

namespace
{
struct SpeedLog
{
    std::vector<std::pair<RwReal, RwReal>> changes; // (vertical, horizontal) at each change
};

// Steps the manager until the handle ends, noting every change of the
// ball's stored speeds.
template <class Ball>
SpeedLog followBounces(StageAmmoManager& manager, RwInt32 handle, RwReal seconds)
{
    SpeedLog log;
    auto* ball = static_cast<Ball*>(manager.GetSlot(handle - 1));
    RwReal v = ball->GetVerticalSpeed(), h = ball->GetHorizontalSpeed();
    for (int i = 0; manager.IsAlive(handle) && i * kFrame < seconds; ++i)
    {
        manager.UpdateAll(kFrame);
        if (!manager.IsAlive(handle)) break;
        if (ball->GetVerticalSpeed() != v || ball->GetHorizontalSpeed() != h)
        {
            v = ball->GetVerticalSpeed();
            h = ball->GetHorizontalSpeed();
            log.changes.push_back({v, h});
        }
    }
    return log;
}
} // namespace

TEST_F(AmmoStage, BouncingBallsLoseTheirShareOfSpeedAtEachBounceAndStop)
{
    preload();
    struct Case
    {
        RwInt32 type;
        RwReal keepVertical, keepHorizontal; // at a bounce on the floor
        RwReal stopBelow;                    // a bounce at or below this stops it
        RwInt32 becomes;                     // the object left behind (0 none)
    };
    const Case cases[] = {
        {617, 0.4f, 0.6f, 50.0f, ObjectType::CarriedObjectA},
        {618, 0.5f, 0.5f, 5.0f, ObjectType::CarriedObjectB},
        {630, 0.4f, 0.5f, 5.0f, 0},
    };
    for (const Case& c : cases)
    {
        outlets.madeObjects.clear();
        // From 60 up onto a point on the floor 60 ahead: v = -60 + 150.
        const RwV3d start{0, 60, 0}, target{60, 0, 0};
        const RwInt32 handle = manager.SpawnAmmo(c.type, &start, &target, nullptr);
        ASSERT_NE(handle, 0) << c.type;
        EXPECT_EQ(manager.GetSlot(handle - 1)->GetObjectType(), c.type);
        const SpeedLog log = followBounces<BouncingAmmo>(manager, handle, 5.0f);
        EXPECT_EQ(manager.IsAlive(handle), 0) << c.type;
        ASSERT_FALSE(log.changes.empty()) << c.type;
        RwReal v = 90.0f, h = 60.0f;
        for (const auto& [gotV, gotH] : log.changes)
        {
            if (v <= c.stopBelow)
            {
                EXPECT_EQ(gotV, 0.0f) << c.type;
                EXPECT_EQ(gotH, h) << c.type;
                break;
            }
            v *= c.keepVertical;
            h *= c.keepHorizontal;
            EXPECT_NEAR(gotV, v, 1e-3f) << c.type;
            EXPECT_NEAR(gotH, h, 1e-3f) << c.type;
        }
        EXPECT_EQ(log.changes.back().first, 0.0f) << c.type;
        if (c.becomes != 0)
        {
            ASSERT_EQ(outlets.madeObjects.size(), 1u) << c.type;
            EXPECT_EQ(outlets.madeObjects[0].type, c.becomes);
            // Lying on the floor, not far past where it first came down.
            EXPECT_LT(outlets.madeObjects[0].at.y, 9.0f) << c.type;
            EXPECT_GT(outlets.madeObjects[0].at.x, 55.0f) << c.type;
        }
        else
            EXPECT_TRUE(outlets.madeObjects.empty()) << c.type;
    }
}

TEST_F(AmmoStage, TheBombBouncesOffItsBossAtFullSpeedAndVanishesAfterFiveSeconds)
{
    preload();
    Actor boss(501, {50, 0, 0});
    registry.Register(&boss);
    // A flat throw into the boss's side: v = 50, h = 100.
    const RwV3d start{0, 40, 0}, target{100, -60, 0};
    const RwInt32 handle = manager.SpawnAmmo(617, &start, &target, nullptr);
    auto* bomb = static_cast<GBombShot*>(manager.GetSlot(handle - 1));
    EXPECT_EQ(outlets.countSound(601), 1);
    EXPECT_EQ(outlets.modelShadows, 1);
    int frames = 0;
    while (boss.count(Message::Hit) == 0 && frames++ < 30)
        manager.UpdateAll(kFrame);
    ASSERT_EQ(boss.count(Message::Hit), 1);
    EXPECT_EQ(boss.messages[0].senderType, 617);
    EXPECT_EQ(bomb->GetVerticalSpeed(), 50.0f);
    EXPECT_EQ(bomb->GetHorizontalSpeed(), 100.0f);
    EXPECT_EQ(outlets.countSound(43), 1);
    // Thrown off the floor's edge it never lands: gone at 5 s with nothing
    // left behind.
    manager.RemoveAmmo(handle);
    registry.Unregister(&boss);
    const RwV3d edge{-190, 40, 0}, beyond{-290, 40, 0};
    const RwInt32 lost = manager.SpawnAmmo(617, &edge, &beyond, nullptr);
    const int lived = runUntilGone(lost, 6.0f);
    EXPECT_NEAR(lived * kFrame, 5.0f, 2 * kFrame);
    EXPECT_TRUE(outlets.madeObjects.empty());
}

TEST_F(AmmoStage, ABaseballWaitsAtThePlayerUntilStruckThenFliesBackToTheBoss)
{
    preload();
    Boss boss(507);
    boss.throwTarget = {0, 40, 100};
    stage.boss = &boss;
    const RwV3d start{0, 20, -60};
    const RwInt32 handle = manager.SpawnAmmo(618, &start, &player.position, nullptr);
    auto* ball = static_cast<BaseballShot*>(manager.GetSlot(handle - 1));
    // Up to the player, who is not striking: it stays where it met the player.
    int frames = 0;
    RwV3d last = *ball->GetPosition();
    int still = 0;
    while (still < 5 && frames++ < 60)
    {
        manager.UpdateAll(kFrame);
        const RwV3d now = *ball->GetPosition();
        still = now.x == last.x && now.y == last.y && now.z == last.z ? still + 1 : 0;
        last = now;
    }
    ASSERT_EQ(still, 5);
    EXPECT_LT(last.z, -130.0f);
    EXPECT_EQ(player.count(Message::Hit), 0);
    EXPECT_TRUE(boss.messages.empty());

    // Struck: the boss hears of it with the point the ball returns to.
    player.state = 33;
    manager.UpdateAll(kFrame);
    ASSERT_EQ(boss.messages.size(), 1u);
    EXPECT_EQ(boss.messages[0].message, Message::BallHitBack);
    EXPECT_EQ(boss.messages[0].senderType, 618);
    expectNear(boss.messages[0].at, boss.throwTarget, 0);
    EXPECT_EQ(ball->GetHorizontalSpeed(), 250.0f);
    const RwReal across = HorizontalDistance(last, boss.throwTarget);
    EXPECT_NEAR(ball->GetLife(), across * 0.004f, 1e-3f);
    player.state = 0;
    player.position = {190, 0, -190}; // out of the way

    // Its flight time over, it is finished.
    runUntilGone(handle, 2.0f);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    ASSERT_EQ(boss.messages.size(), 2u);
    EXPECT_EQ(boss.messages[1].message, Message::BallFinished);
    EXPECT_TRUE(outlets.madeObjects.empty());
    stage.boss = nullptr;
}

TEST_F(AmmoStage, ARollingBaseballBouncesBackFromTheWallAndLiesDown)
{
    preload();
    const RwV3d start{40, 8, 0}, facing{1, 0, 0};
    const RwInt32 handle = manager.SpawnAmmo(629, &start, &facing, nullptr);
    ASSERT_NE(handle, 0);
    auto* ball = static_cast<RollingBaseball*>(manager.GetSlot(handle - 1));
    EXPECT_EQ(outlets.blobRadius, 7.0f);
    manager.UpdateAll(kFrame);
    EXPECT_NEAR(ball->GetPosition()->x, 40 + 100 * kFrame, 1e-3f);
    // Rolling at 100 a second to the wall, 53 away less its radius.
    int frames = 1;
    while (ball->IsRolling() && frames++ < 60)
        manager.UpdateAll(kFrame);
    ASSERT_FALSE(ball->IsRolling());
    EXPECT_NEAR(frames * kFrame, 0.53f, 0.05f);
    EXPECT_EQ(ball->GetVerticalSpeed(), 50.0f);
    EXPECT_EQ(ball->GetHorizontalSpeed(), 250.0f);
    // A second of bouncing, then it lies on the floor back from the wall.
    const int more = runUntilGone(handle, 2.0f);
    EXPECT_NEAR(more * kFrame, 1.0f, 2 * kFrame);
    ASSERT_EQ(outlets.madeObjects.size(), 1u);
    EXPECT_EQ(outlets.madeObjects[0].type, ObjectType::CarriedObjectB);
    EXPECT_LT(outlets.madeObjects[0].at.x, 90.0f);
}

TEST_F(AmmoStage, TheArcBaseballEndsOnItsFirstContactAndTheSkipBaseballOnItsThird)
{
    preload();
    Actor boss(507, {0, 0, 150});
    // Lobbed at a target: the first thing it meets is hit and it bursts.
    const RwV3d start{0, 30, 0}, target{60, 0, 0};
    const RwInt32 arc = manager.SpawnAmmo(635, &start, &target, &boss);
    ASSERT_NE(arc, 0);
    EXPECT_EQ(outlets.countEffect(152), 1);
    runUntilGone(arc, 3.0f);
    EXPECT_EQ(manager.IsAlive(arc), 0);
    EXPECT_EQ(outlets.countSound(405), 1);
    EXPECT_EQ(outlets.countEffect(411), 1);
    EXPECT_EQ(outlets.stopped.size(), 1u); // its glow

    // Along the floor into the wall and the player: three contacts.
    Actor post(211, {0, 0, 60});
    registry.Register(&post);
    const RwV3d low{0, 10, 0}, toWall{1, 0, 0};
    const RwInt32 skip = manager.SpawnAmmo(636, &low, &toWall, &boss);
    auto* ball = static_cast<SkipBaseball*>(manager.GetSlot(skip - 1));
    manager.UpdateAll(kFrame);
    EXPECT_NEAR(ball->GetPosition()->x, 250 * kFrame, 1e-3f);
    int frames = 0;
    while (ball->GetContacts() == 0 && frames++ < 30)
        manager.UpdateAll(kFrame);
    ASSERT_EQ(ball->GetContacts(), 1);
    // Off the wall: the horizontal direction reflected about its normal.
    const RwV3d turned = ball->GetMatrix().at;
    EXPECT_NEAR(turned.x, -1.0f, 1e-3f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
    // Send it at the post next, and then at the wall once more.
    RwMatrix* m = const_cast<RwMatrix*>(&ball->GetMatrix());
    MatrixFacing(m, {0, 10, 0}, {0, 0, 1});
    frames = 0;
    while (ball->GetContacts() == 1 && frames++ < 30)
        manager.UpdateAll(kFrame);
    EXPECT_EQ(post.count(Message::Hit), 1);
    EXPECT_EQ(post.messages[0].senderType, 636);
    MatrixFacing(m, {60, 10, 0}, {1, 0, 0});
    runUntilGone(skip, 2.0f);
    EXPECT_EQ(manager.IsAlive(skip), 0);
    registry.Unregister(&post);
}

TEST_F(AmmoStage, AReturnBaseballGlowsAndHitsOnlyWhenAimed)
{
    preload();
    Boss boss(507);
    boss.aim = {0, 10, 300};
    stage.boss = &boss;
    Actor post(202, {0, 0, 80}); // a post 30 high
    registry.Register(&post);
    const RwV3d start{0, 10, 0}, dir{0, 0, 1};

    // Made by a struck object (c not null): no aim, no glow, no hits.
    Actor struck(223, {0, 0, 0});
    const RwInt32 plain = manager.SpawnAmmo(637, &start, &dir, &struck);
    auto* first = static_cast<ReturnBaseball*>(manager.GetSlot(plain - 1));
    EXPECT_FALSE(first->IsGlowing());
    EXPECT_EQ(outlets.countSound(522), 1);
    runUntilGone(plain, 4.0f);
    EXPECT_EQ(manager.IsAlive(plain), 0);
    EXPECT_EQ(post.count(Message::Hit), 0);
    ASSERT_EQ(outlets.madeObjects.size(), 1u);
    EXPECT_EQ(outlets.madeObjects[0].type, ObjectType::CarriedObjectB);

    // Made with c null: aimed (within 60 degrees) at the boss and glowing;
    // at 500 across it still meets the post 80 ahead instead of passing it.
    const RwV3d aside{1, 0, 1};
    const RwInt32 aimed = manager.SpawnAmmo(637, &start, &aside, nullptr);
    auto* second = static_cast<ReturnBaseball*>(manager.GetSlot(aimed - 1));
    EXPECT_TRUE(second->IsGlowing());
    expectNear(second->GetMatrix().at, {0, 0, 1}, 1e-3f);
    runUntilGone(aimed, 4.0f);
    EXPECT_EQ(manager.IsAlive(aimed), 0);
    EXPECT_GE(post.count(Message::Hit), 1);
    EXPECT_EQ(post.messages[0].senderType, 637);
    registry.Unregister(&post);
    stage.boss = nullptr;
}

TEST_F(AmmoStage, ABallStruckBackTowardAPointStraightAboveFinishesAtOnce)
{
    preload();
    Boss boss(507);
    stage.boss = &boss;
    const RwV3d start{0, 20, 0}, target{0, 0, 60};
    const RwInt32 handle = manager.SpawnAmmo(618, &start, &target, nullptr);
    auto* ball = static_cast<BaseballShot*>(manager.GetSlot(handle - 1));
    boss.throwTarget = {0, 80, 0};
    boss.throwTarget.x = ball->GetPosition()->x;
    boss.throwTarget.z = ball->GetPosition()->z;
    ball->OnMessage(Message::AttackMove16, 101, ball, 0);
    EXPECT_TRUE(std::isfinite(ball->GetVerticalSpeed()));
    EXPECT_EQ(ball->GetLife(), 0.0f);
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    ASSERT_EQ(boss.messages.size(), 2u);
    EXPECT_EQ(boss.messages[1].message, Message::BallFinished);
    stage.boss = nullptr;
}
}  // namespace bouncingballs_test
