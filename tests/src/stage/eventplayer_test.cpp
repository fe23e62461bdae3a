// The player's event commands received by the real player: the key and the
// health gift take effect, and a scripted placement on an actor's matrix
// lets the chain go on.
#include "src/framework/ProgressRecord.h"
#include "src/player/mainchar.h"
#include "tests/src/stage/eventdoubles.h"

#include <gtest/gtest.h>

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
        world.real = &pc;
    }
    void TearDown() override
    {
        world.real = nullptr;
        SetProgressRecord(nullptr);
        StageEventTypes::TearDown();
    }
    ProgressRecord record{};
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
