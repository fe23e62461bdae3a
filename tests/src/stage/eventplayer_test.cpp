// The player's event commands received by the real player: the key and the
// health gift take effect, and a scripted placement on an actor's matrix
// lets the chain go on.
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/player/mainchar.h"
#include "tests/src/stage/eventdoubles.h"

#include <gtest/gtest.h>

namespace eventplayer_test {

using namespace eventdoubles;

namespace
{
class PlayerEvents : public StageEventTypes
{
protected:
    void SetUp() override
    {
        StageEventTypes::SetUp();
        SetProgressRecord(&record);
        SetGameFlowData(&flow);
        world.real = &pc;
    }
    void TearDown() override
    {
        world.real = nullptr;
        SetGameFlowData(nullptr);
        SetProgressRecord(nullptr);
        StageEventTypes::TearDown();
    }
    ProgressRecord record{};
    GameFlowData flow;
    player::MainCharCh01 pc;
};
} // namespace

TEST_F(PlayerEvents, KeysAndHealthGiftsReachThePlayer)
{
    // Sub-type 4 hands over a key of the type p2.
    for (RwInt32 key : {ObjectType::KeyRed, ObjectType::KeyYellow, ObjectType::KeyBlue})
    {
        SCOPED_TRACE(key);
        run(101, {0, 4, key});
        EXPECT_EQ(pc.GetKeyCount(key), 1);
        EXPECT_EQ(manager.GetPendingCount(), 1);
    }
    // Type 495: the gift of the partner type p1 raises the maximum; a type
    // that gives none leaves it.
    const RwInt32 before = pc.GetMaxHitPoints();
    run(495, {0, 110});
    EXPECT_EQ(pc.GetMaxHitPoints(), before);
    run(495, {0, 111});
    EXPECT_EQ(pc.GetMaxHitPoints(), before + 1);
    EXPECT_EQ(manager.GetPendingCount(), 1);
    // The stage keeps the gift for the record's flag at its clear.
    EXPECT_EQ(flow.specialItemIndex, 0u);
    EXPECT_EQ(flow.specialItemNumber, static_cast<std::uint32_t>(before + 1));
    // A partner gives once: the same gift again in the stage raises nothing,
    // nor does one whose flag the record already holds.
    run(495, {0, 111});
    EXPECT_EQ(pc.GetMaxHitPoints(), before + 1);
    record.itemFlags[1] = 1;
    run(495, {0, 117});
    EXPECT_EQ(pc.GetMaxHitPoints(), before + 1);
    // Another partner's gift is a gift of its own.
    run(495, {0, 113});
    EXPECT_EQ(pc.GetMaxHitPoints(), before + 2);
    EXPECT_EQ(flow.specialItemIndex, 2u);
}

// Mode 9 places the player on the actor's matrix and is done at once: the
// chain's next event runs on the manager's next update.
TEST_F(PlayerEvents, PlacedOnAnActorTheChainGoesOn)
{
    start({{101, {0, 2, 9, 110}}, {485, {99}}}, {2});
    calls.clear();
    manager.RunEvent(1);
    manager.Update(1.0f / 60.0f);
    EXPECT_NE(calls.find("sound(99)"), std::string::npos) << calls;
}

// Modes 6 to 8 pose the player on the actor's matrix in states 83 to 85:
// 83 and 85 hand the chain on when their clip ends (85 back to standing),
// 84 holds the pose and the chain waits on it.
TEST_F(PlayerEvents, PosedOnAnActorTheChainGoesOnWhenThePoseEnds)
{
    // The held pose last: a later scripted command would hand its event on.
    const struct
    {
        RwInt32 p2;
        RwInt32 state;
        bool goesOn;
        RwInt32 after;
    } cases[] = {{6, 83, true, 83}, {8, 85, true, 0}, {7, 84, false, 84}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.p2);
        start({{101, {0, 2, c.p2, 110}}, {485, {99}}}, {2});
        calls.clear();
        manager.RunEvent(1);
        manager.Update(1.0f / 60.0f);
        EXPECT_EQ(pc.state, c.state);
        EXPECT_EQ(pc.scriptedMatrix, world.partner.GetMatrix());
        EXPECT_EQ(calls.find("sound(99)"), std::string::npos) << "the chain ran on during the pose";
        // The pose's clip comes to its end, as the clip controller reports it.
        player::MainChar::OnClipEnd(c.state, nullptr);
        manager.Update(1.0f / 60.0f);
        EXPECT_EQ(calls.find("sound(99)") != std::string::npos, c.goesOn) << calls;
        EXPECT_EQ(pc.state, c.after);
    }
}

// The actor leaves the stage mid-pose: the player lets go of its matrix, and
// a matrix it does not follow changes nothing.
TEST_F(PlayerEvents, PosedOnAnActorThatLeavesThePlayerLetsGoOfItsMatrix)
{
    start({{101, {0, 2, 7, 110}}}, {});
    manager.RunEvent(1);
    ASSERT_EQ(pc.scriptedMatrix, world.partner.GetMatrix());
    const RwMatrix other{};
    pc.ForgetFollowedMatrix(&other);
    EXPECT_EQ(pc.scriptedMatrix, world.partner.GetMatrix());
    pc.ForgetFollowedMatrix(world.partner.GetMatrix());
    EXPECT_EQ(pc.scriptedMatrix, nullptr);
}
}  // namespace eventplayer_test
