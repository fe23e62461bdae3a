// Event 206 on the game's dry trees: the tree whose fall event is p0 takes
// p1 as its hit points, so a stage script can make a tree fall sooner or
// later; the other trees keep theirs.
#include "src/objects/AppleTree.h"
#include "tests/src/stage/eventdoubles.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace eventdrytree_test {

using namespace eventdoubles;

namespace
{
struct Trees : InteractiveObjectManagerDouble
{
    std::vector<InteractiveObject*> live;
    InteractiveObject* CreateObject(RwInt32, const RwV3d*, const RwV3d*, RwInt32,
                                    std::intptr_t) override
    {
        return nullptr;
    }
    InteractiveObject** GetLiveObjects(RwInt32 type, RwInt32* count) override
    {
        *count = type == 206 ? static_cast<RwInt32>(live.size()) : 0;
        return type == 206 && !live.empty() ? live.data() : nullptr;
    }
};

class DryTreeEvents : public StageEventTypes
{
protected:
    void SetUp() override
    {
        StageEventTypes::SetUp();
        for (std::size_t i = 0; i < 3; ++i)
        {
            trees[i].Init(reinterpret_cast<std::intptr_t>(&fallEvents[i]));
            manager_.live.push_back(&trees[i]);
        }
        SetInteractiveObjectManager(&manager_);
    }
    void TearDown() override
    {
        SetInteractiveObjectManager(nullptr);
        StageEventTypes::TearDown();
    }
    const std::uint16_t fallEvents[3] = {12, 13, 13};
    objects::DryTree trees[3];
    Trees manager_;
};

TEST_F(DryTreeEvents, TheTreeOfTheFallEventTakesTheHitPoints)
{
    struct Case
    {
        std::vector<RwInt32> p;
        RwInt32 hitPoints[3];
    };
    const Case cases[] = {
        {{12, 1}, {1, 5, 5}},
        {{13, 9}, {5, 9, 5}},                // the first of two with the event
        {{0x1000C, 0x10002}, {2, 5, 5}},      // 16 bits of each
        {{12, -3}, {-3, 5, 5}},
        {{5, 1}, {5, 5, 5}},                 // hit points are not the key
        {{14, 1}, {5, 5, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1]);
        for (std::size_t i = 0; i < 3; ++i)
            trees[i].Init(reinterpret_cast<std::intptr_t>(&fallEvents[i]));
        run(206, c.p);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(trees[i].GetHitPoints(), c.hitPoints[i]) << i;
        EXPECT_EQ(manager.GetPendingCount(), 0); // nothing queues it
    }
}
} // namespace
}  // namespace eventdrytree_test
