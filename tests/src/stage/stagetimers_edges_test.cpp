// Timed events frame by frame and the boss-life watch at its boundary, each
// list driven directly: a repeating timer waits its whole period between
// firings (carrying what is left over), and a watch on the boss's life holds
// at exactly the watched life.
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/stage/StageTriggers.h"
#include "src/stage/StageWatches.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Recorder : StageEventManagerDouble
{
    std::vector<RwInt32> queued;
    std::vector<RwInt32> run;
    void QueueEvent(RwInt32, RwInt32 eventNumber) override { queued.push_back(eventNumber); }
    void RunEvent(RwInt32 eventNumber) override { run.push_back(eventNumber); }
};

TEST(TimedEvents, FireOnlyWhenTheirPeriodHasPassedSinceTheLastFiring)
{
    struct Case
    {
        const char* what;
        RwInt32 mode;
        RwReal period;
        RwReal dt;
        int updates;
        std::vector<int> firings; // the updates (from 0) that queue the event
        std::size_t left;         // entries kept afterwards
    };
    // Quarters and halves add up exactly in binary, so the boundaries hold.
    const Case cases[] = {
        {"repeating, four frames a period", 2, 1.0f, 0.25f, 12, {3, 7, 11}, 1},
        {"repeating, the remainder carries", 2, 0.75f, 0.5f, 6, {1, 2, 4, 5}, 1},
        {"repeating, shorter than a frame", 2, 0.25f, 0.5f, 3, {0, 1, 2}, 1},
        {"once", 1, 0.5f, 0.25f, 6, {1}, 0},
        {"any other mode keeps firing", 3, 0.5f, 0.25f, 4, {1, 2, 3}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Recorder events;
        TimedEventList list(events);
        list.Add(c.mode, c.period, 7);
        std::vector<int> fired;
        for (int u = 0; u < c.updates; ++u)
        {
            const std::size_t before = events.queued.size();
            list.Update(c.dt);
            for (std::size_t k = before; k < events.queued.size(); ++k)
            {
                EXPECT_EQ(events.queued[k], 7);
                fired.push_back(u);
            }
        }
        EXPECT_EQ(fired, c.firings);
        EXPECT_EQ(list.GetCount(), c.left);
    }
}

struct LifeBoss : BossObjectDouble
{
    RwInt32 life = 0;
    RwInt32 GetLife() override { return life; }
};

struct BossStage : StageWorldDouble
{
    BossObject* boss = nullptr;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return nullptr; }
    BossObject* GetBoss() override { return boss; }
};

TEST(ConditionWatchEdges, BossLifeWatchHoldsAtAndBelowTheWatchedLife)
{
    struct Case
    {
        RwInt32 life;
        RwInt32 watched;
        bool holds;
    };
    const Case cases[] = {
        {11, 10, false}, {10, 10, true}, {9, 10, true},     {1, 0, false},
        {0, 0, true},    {-3, 0, true},  {500, 499, false}, {499, 499, true},
    };
    BossStage stage;
    LifeBoss boss;
    stage.boss = &boss;
    SetStageWorld(&stage);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "life " << c.life << ", watched " << c.watched);
        Recorder events;
        ConditionWatchList watches(events);
        watches.Add(1, c.watched, 5);
        boss.life = c.life;
        watches.Update();
        EXPECT_EQ(events.run, c.holds ? std::vector<RwInt32>{5} : std::vector<RwInt32>{});
        EXPECT_EQ(watches.GetCount(), c.holds ? 0u : 1u) << "a watch that held is done";
        if (c.holds) continue;
        // Falling to the watched life later makes it hold then.
        boss.life = c.watched;
        watches.Update();
        EXPECT_EQ(events.run, std::vector<RwInt32>{5});
    }
    SetStageWorld(nullptr);
}

} // namespace
