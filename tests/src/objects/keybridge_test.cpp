// The key bridge and the water tank on a small stage with a fake clock: the
// bridge swings once for a blue key and is solid through its proxy; the tank
// bursts on its first attack and removes the trigger volumes around it.
#include "src/objects/KeyBridge.h"

#include "tests/src/objects/kinds2world.h"

namespace keybridge_test {

namespace
{
using namespace kinds2test;
using objects::MechArm;
using objects::WaterTank;

class Bridges : public Kinds2World
{
};

TEST_F(Bridges, TheBridgeSwingsOnceForABlueKey)
{
    struct Case
    {
        RwInt32 keys;
        RwInt32 accepted;
    };
    // One key or more will do: 3 is accepted just as 1 is, whereas a key door insists on exactly
    // one.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 1}})
    {
        SCOPED_TRACE(c.keys);
        keyHero.keys[ObjectType::KeyBlue] = c.keys;
        MechArm* bridge = posed<MechArm>({0, 0, 40});
        EXPECT_EQ(bridge->GetObjectType(), 244);
        EXPECT_EQ(bridge->Interact(), c.accepted);
        // Once swung it never accepts again (and takes no second key).
        EXPECT_EQ(bridge->Interact(), 0);
        EXPECT_EQ(bridge->IsUsed(), c.accepted);
        // The bridge leaves the world before the next case puts another at the same place.
        bridge->Activate(0);
    }
    // Neither accepting nor refusing plays a sound or runs a stage event.
    EXPECT_TRUE(sounds.played.empty());
    EXPECT_TRUE(events.run.empty());
}

TEST_F(Bridges, TheSwingTakesTwoSecondsAndKeepsItsLastPose)
{
    keyHero.keys[ObjectType::KeyBlue] = 1;
    MechArm* bridge = posed<MechArm>({0, 0, 40});
    EXPECT_NEAR(poseOf(bridge), 0.0f, 1e-5f);
    ASSERT_EQ(bridge->Interact(), 1);
    // The pose follows the elapsed seconds: three steps of 0.5 s give 1.5. The fourth reaches 2 s
    // and ends the swing without posing again, so 1.5 remains the last pose.
    run(bridge, 0.5f, 3);
    EXPECT_NEAR(poseOf(bridge), 1.5f, 1e-4f);
    EXPECT_EQ(bridge->IsSwinging(), 1);
    bridge->Update(0.5f);
    EXPECT_EQ(bridge->IsSwinging(), 0);
    EXPECT_NEAR(poseOf(bridge), 1.5f, 1e-4f);
    run(bridge, 0.5f, 3);
    EXPECT_NEAR(poseOf(bridge), 1.5f, 1e-4f);
    expectNear(*bridge->GetInteractPoint(), {0, 0, 40});
}

TEST_F(Bridges, TheBridgeIsSolidThroughItsProxyOnly)
{
    MechArm* bridge = posed<MechArm>({0, 0, 40});
    // The count goes by object type: the bridge's own 244 is absent, and its proxy is the one 227.
    EXPECT_EQ(registered(244), 0);
    EXPECT_EQ(registered(227), 1);
    ASSERT_NE(bridge->GetProxy(), nullptr);
    bridge->Activate(0);
    EXPECT_EQ(registered(227), 0);
}

TEST_F(Bridges, ATankBurstsOnItsFirstAttackAndRemovesTheVolumesAroundIt)
{
    // Set before the burst, so that the removal of the volumes is recorded in events2.
    SetStageEventManager(&events2);
    WaterTank* tank = posed<WaterTank>({10, 0, 40});
    EXPECT_EQ(tank->GetObjectType(), 237);
    EXPECT_EQ(registered(237), 1);
    // A message that is no attack leaves the tank whole.
    tank->OnMessage(2, 101, &keyHero, 0);
    EXPECT_EQ(tank->GetState(), 0);
    tank->OnMessage(Message::AttackMove20, 101, &keyHero, 0);
    EXPECT_EQ(tank->GetState(), 4);
    EXPECT_EQ(tank->IsActive(), 0);
    EXPECT_EQ(registered(237), 0);
    EXPECT_EQ(sounds.count(306), 1);
    EXPECT_EQ(outlets.played, (std::vector<RwInt32>{521, 705}));
    ASSERT_EQ(events2.volumes.removed.size(), 1u);
    expectNear(events2.volumes.removed[0].centre, {10, 0, 40});
    EXPECT_FLOAT_EQ(events2.volumes.removed[0].halfSize, 48.0f);
    // Burst, it ignores everything.
    tank->OnMessage(Message::Hit, 1, nullptr, 0);
    // Returning a burst tank to the pool must not repeat the sound or the removal.
    tank->ReturnToPool();
    EXPECT_EQ(sounds.count(306), 1);
    EXPECT_EQ(events2.volumes.removed.size(), 1u);
}

TEST_F(Bridges, ATankIsOfferedOnlyToAPlayerWithin100AlongXAndZ)
{
    WaterTank* tank = posed<WaterTank>({0, 0, 0});
    struct Case
    {
        RwV3d player;
        bool offered;
    };
    // Each axis is tested on its own, and height not at all. The player at (99, 0, 99) is offered
    // the tank although about 140 away in a straight line, while exactly 100 on one axis is too
    // far.
    for (const Case c : {Case{{99, 0, 99}, true}, Case{{100, 0, 0}, false},
                         Case{{0, 0, -100}, false}, Case{{0, 300, 0}, true}})
    {
        keyHero.place(c.player);
        tank->UpdateDistance();
        // A tank that is not offered reports a distance of at least 1000, well above the real
        // distances used here.
        EXPECT_EQ(tank->GetDistance() < 1000.0f, c.offered);
    }
}

} // namespace
}  // namespace keybridge_test
