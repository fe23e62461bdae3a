// Ground projectiles on the small stage: the peels trip who steps on them,
// the bounding ball hops on along the floor and bursts at a wall, and the
// shock ring widens and hurts the player when its edge passes under.
#include "ammotestsupport.h"

#include "src/common/enemyproperties.h"
#include "src/common/enemyservices.h"
#include "src/objects/GroundShots.h"
#include "tests/support/servicedoubles.h"

#include <cmath>

namespace groundshots_test {

using namespace ammotest;

namespace
{
// A small enemy with its property block, whose state word a test sets.
class Enemy : public SmallEnemyDouble
{
public:
    Enemy(RwInt32 kind, RwV3d at) : position(at), kind_(kind) {}
    RwInt32 GetObjectType() override { return kind_; }
    RwV3d* GetPosition() override { return &position; }
    EnemyProperties* GetProperties() override { return &properties; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam) override
    {
        messages.push_back({message, senderType, sender});
    }

    struct Received
    {
        RwInt32 message, senderType;
        GameObject* sender;
    };
    RwV3d position;
    EnemyProperties properties;
    std::vector<Received> messages;

private:
    RwInt32 kind_;
};
} // namespace

TEST_F(AmmoStage, APeelTrapLandsAndMakesThePlayerSlipOnce)
{
    preload();
    // Thrown forward and down onto the floor.
    const RwV3d start{0, 10, -110}, forward{0, 0, 1};
    const RwInt32 handle = manager.SpawnAmmo(610, &start, &forward, nullptr);
    ASSERT_NE(handle, 0);
    auto* trap = static_cast<PeelTrap*>(manager.GetSlot(handle - 1));
    EXPECT_EQ(trap->GetObjectType(), 610);
    step(1.0f);
    ASSERT_TRUE(trap->HasLanded());
    EXPECT_NEAR(trap->GetPosition()->z, -105.0f, 2.0f);
    EXPECT_EQ(player.count(Message::Hit3), 0);

    // The player walks onto it: it slips, and the trap is gone.
    player.position = {0, 0, -103};
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    ASSERT_EQ(player.count(Message::Hit3), 1);
    EXPECT_EQ(player.messages[0].senderType, 610);
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, TheDancingEnemyKeepsThePeelTrapAndAnUntouchedTrapEndsAtTwentySeconds)
{
    preload();
    Enemy dancer(25, {0, 0, 0});
    dancer.properties.Int(EnemyWord::State) = 2530;
    registry.Register(&dancer);
    const RwV3d above{0, 10, 0}, drop{0, -1, 0};
    const RwInt32 handle = manager.SpawnAmmo(610, &above, &drop, nullptr);
    step(1.0f);
    ASSERT_GE(dancer.messages.size(), 1u);
    EXPECT_EQ(dancer.messages[0].message, Message::Hit3);
    EXPECT_EQ(manager.IsAlive(handle), 1);
    // Out of that state it slips off, and the trap goes.
    dancer.properties.Int(EnemyWord::State) = 2532;
    manager.UpdateAll(kFrame);
    EXPECT_EQ(manager.IsAlive(handle), 0);
    registry.Unregister(&dancer);

    const RwInt32 lonely = manager.SpawnAmmo(610, &above, &drop, nullptr);
    const int frames = runUntilGone(lonely, 25.0f);
    EXPECT_NEAR(frames * kFrame, 20.0f, 2 * kFrame);
}

TEST_F(AmmoStage, ABananaPeelHitsWhatItFliesIntoAndOnceLandedTripsOneEnemyOnce)
{
    preload();
    Actor partner(109, {0, 0, 0});
    Enemy enemy(1, {0, 0, 40});
    registry.Register(&enemy);
    // Straight at the enemy: the partner's attack, and the peel is gone.
    const RwV3d start{0, 12, 0}, atEnemy{0, 0, 40};
    const RwInt32 thrown = manager.SpawnAmmo(616, &start, &atEnemy, &partner);
    ASSERT_NE(thrown, 0);
    EXPECT_EQ(outlets.countEffect(528), 1);
    runUntilGone(thrown, 2.0f);
    EXPECT_EQ(manager.IsAlive(thrown), 0);
    ASSERT_EQ(enemy.messages.size(), 1u);
    EXPECT_EQ(enemy.messages[0].message, Message::PartnerAction);
    EXPECT_EQ(enemy.messages[0].senderType, 113);
    EXPECT_EQ(enemy.messages[0].sender, &partner);
    EXPECT_EQ(outlets.countEffect(411), 1);
    EXPECT_EQ(outlets.countSound(2201), 1);
    enemy.messages.clear();

    // Onto the floor beside it: landed, it waits.
    const RwV3d aside{-40, 0, 0};
    const RwInt32 peel = manager.SpawnAmmo(616, &start, &aside, &partner);
    auto* banana = static_cast<BananaPeel*>(manager.GetSlot(peel - 1));
    step(1.5f);
    ASSERT_TRUE(banana->HasLanded());
    EXPECT_NEAR(banana->GetPosition()->x, -40.0f, 3.0f);
    EXPECT_TRUE(enemy.messages.empty());
    // The enemy steps on it and slips; the peel is used up.
    enemy.position = *banana->GetPosition();
    enemy.position.y = 0;
    manager.UpdateAll(kFrame);
    EXPECT_EQ(banana->GetGroundState(), BananaPeel::slipping);
    runUntilGone(peel, 1.0f);
    EXPECT_EQ(manager.IsAlive(peel), 0);
    ASSERT_EQ(enemy.messages.size(), 1u);
    EXPECT_EQ(enemy.messages[0].message, Message::Hit3);
    EXPECT_EQ(enemy.messages[0].senderType, 113);
    registry.Unregister(&enemy);
}

TEST_F(AmmoStage, TheBoundingBallBouncesOnTheFloorAndBurstsAtTheWall)
{
    preload();
    // Along the open floor: the floor sends it up again at 120, 40 across.
    const RwV3d open{0, 10, -60}, away{-1, 0, 0};
    const RwInt32 hopping = manager.SpawnAmmo(633, &open, &away, nullptr);
    ASSERT_NE(hopping, 0);
    auto* ball = static_cast<BoundingBall*>(manager.GetSlot(hopping - 1));
    EXPECT_EQ(outlets.countSound(627), 1);
    int frames = 0;
    while (ball->GetBounces() == 0 && frames++ < 60)
        manager.UpdateAll(kFrame);
    ASSERT_EQ(ball->GetBounces(), 1);
    EXPECT_EQ(manager.IsAlive(hopping), 1);
    EXPECT_EQ(ball->GetArc().startVerticalSpeed, 120.0f);
    EXPECT_EQ(ball->GetArc().startHorizontalSpeed, 40.0f);
    EXPECT_EQ(outlets.countSound(637), 1);
    EXPECT_GE(ball->GetScale(), 1.5f);
    // It ends at its fifth contact.
    runUntilGone(hopping, 10.0f);
    EXPECT_EQ(manager.IsAlive(hopping), 0);
    EXPECT_EQ(outlets.countSound(637), 4);
    EXPECT_EQ(outlets.countEffect(411), 1);

    // Into the wall: it bursts, hurting the player and object 211 nearby,
    // not the enemy beside them.
    Actor box(211, {85, 0, 12});
    Actor enemy(1, {90, 0, -12});
    registry.Register(&box);
    registry.Register(&enemy);
    player.position = {95, 0, 10};
    const RwV3d nearWall{85, 10, 0}, toWall{1, 0, 0};
    const RwInt32 bursting = manager.SpawnAmmo(633, &nearWall, &toWall, nullptr);
    runUntilGone(bursting, 1.0f);
    EXPECT_EQ(manager.IsAlive(bursting), 0);
    EXPECT_EQ(outlets.countSound(405), 2);
    EXPECT_EQ(box.count(Message::Hit), 1);
    EXPECT_EQ(player.count(Message::Hit), 1);
    EXPECT_TRUE(enemy.messages.empty());
    registry.Unregister(&box);
    registry.Unregister(&enemy);
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, TheShockRingGrowsAtTwoHundredAndHitsThePlayerUnderItsEdge)
{
    preload();
    struct Case
    {
        RwReal across, height;
        bool hit;
    };
    const Case cases[] = {
        {110, 0, true},
        {110, 9.9f, true},
        {110, 10, false}, // 10 or more above its base
        {1100, 0, false}, // beyond its last radius of 1010
    };
    for (const Case& c : cases)
    {
        player.messages.clear();
        player.position = {c.across, c.height, 0};
        const RwV3d centre{0, 0, 0};
        const RwInt32 handle = manager.SpawnAmmo(619, &centre, nullptr, nullptr);
        ASSERT_NE(handle, 0);
        auto* ring = static_cast<ShockRing*>(manager.GetSlot(handle - 1));
        EXPECT_EQ(ring->GetRadius(), 10.0f);
        std::vector<RwReal> hitRadii;
        int frames = 0;
        while (manager.IsAlive(handle) && frames++ < 200)
        {
            const size_t before = player.messages.size();
            manager.UpdateAll(kFrame);
            if (player.messages.size() > before && manager.IsAlive(handle))
                hitRadii.push_back(ring->GetRadius());
        }
        // Five seconds of growth.
        EXPECT_NEAR(frames * kFrame, 5.0f, 2 * kFrame) << c.across;
        EXPECT_EQ(!hitRadii.empty(), c.hit) << c.across << " " << c.height;
        for (RwReal r : hitRadii)
            EXPECT_LT(std::fabs(r - c.across), 5.0f);
        for (const Player::Received& r : player.messages)
        {
            EXPECT_EQ(r.message, Message::Hit);
            EXPECT_EQ(r.senderType, 619);
        }
    }
    player.position = {0, 0, -150};
}

TEST_F(AmmoStage, TheShockRingIsAnOpenBandOfSixSegments)
{
    preload();
    const RwV3d centre{0, 0, 0};
    const RwInt32 handle = manager.SpawnAmmo(619, &centre, nullptr, nullptr);
    auto* ring = static_cast<ShockRing*>(manager.GetSlot(handle - 1));
    const RwIm3DVertex* v = ring->GetVertices();
    // Vertex 0 at 60 degrees on the ground, vertex 6 above it.
    EXPECT_NEAR(v[0].objVertex.x, 5.0f, 1e-4f);
    EXPECT_NEAR(v[0].objVertex.z, 8.660254f, 1e-4f);
    EXPECT_EQ(v[0].objVertex.y, 0.0f);
    EXPECT_EQ(v[6].objVertex.y, 10.0f);
    EXPECT_NEAR(v[5].objVertex.x, 10.0f, 1e-4f); // 360 degrees
    EXPECT_NEAR(v[0].objNormal.x, 0.5f, 1e-4f);
    EXPECT_EQ(v[3].color, 0x80ffffffu);
    const RwImVertexIndex* i = ring->GetIndices();
    const RwImVertexIndex first[6] = {0, 6, 1, 6, 7, 1};
    const RwImVertexIndex last[6] = {5, 11, 0, 11, 6, 0};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(i[k], first[k]);
        EXPECT_EQ(i[30 + k], last[k]);
    }
}
}  // namespace groundshots_test
