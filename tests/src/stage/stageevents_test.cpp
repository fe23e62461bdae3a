// The stage event manager and its sub-managers on a stage made of doubles:
// events queued, chained, frozen, blocked and guarded against cycles; the
// triggers, watches, areas, respawners and groups raising their events.
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/framework/SceneSwitcher.h"
#include "src/services/collisionregistry.h"
#include "src/stage/StageEventManager.h"
#include "src/stage/StageEventTypes.h"
#include "tests/support/servicedoubles.h"
#include "tools/databuilder/stagefiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace stageevents_test {

namespace
{
struct Player : MainCharDouble
{
    RwV3d position{0, 0, 0};
    RwInt32 money = 0;
    std::vector<RwInt32> frozenCalls;
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetMoney() override { return money; }
    void SetFrozen(RwInt32 on) override { frozenCalls.push_back(on); }
};

struct Enemy : SmallEnemyDouble
{
    RwV3d position{0, 0, 0};
    RwInt32 type = 5;
    RwInt32 defeated = 0;
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetObjectType() override { return type; }
    RwInt32 IsNotDefeated() override { return defeated ? 0 : 1; }
};

struct Enemies : SmallEnemyManagerDouble
{
    std::vector<Enemy*> list;
    std::size_t cursor = 0;
    int awarenessOff = 0, awarenessOn = 0;
    std::vector<RwBBox> woken;
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    SmallEnemy* NextEnemy(RwInt32 restart) override
    {
        if (restart) cursor = 0;
        return cursor < list.size() ? list[cursor++] : nullptr;
    }
    void DisableAllAwareness() override { ++awarenessOff; }
    void EnableAllAwareness() override { ++awarenessOn; }
    void TriggerInBox(const RwBBox& box) override { woken.push_back(box); }
};

struct Stage : StageWorldDouble
{
    Player player;
    Enemies enemies;
    BossObject* boss = nullptr;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return &enemies; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return &player; }
    BossObject* GetBoss() override { return boss; }
};

struct Outlets : stage::StageEventSinks
{
    std::vector<RwInt32> letterbox;
    std::vector<RwInt32> screens;
    int cameraDeletes = 0;
    bool outside = true;
    void SetLetterbox(RwInt32 on) override { letterbox.push_back(on); }
    void ShowScreen(RwInt32 id, RwInt32, RwInt32, RwInt32) override { screens.push_back(id); }
    void DeleteEventCamera() override { ++cameraDeletes; }
    bool IsOutsideView(const RwV3d&, RwReal) override { return outside; }
};

// Type 900 records every run of an event, in order.
std::vector<RwInt32> ran;
RwInt32 recordRun(stage::StageEventManager&, RwInt32 n, const StageEvent&, bool&)
{
    ran.push_back(n);
    return 1;
}

std::string debugText;
void capture(const char* text)
{
    debugText += text;
}

StageEvent plain(RwInt32 followUp = 0)
{
    StageEvent e;
    e.type = 900;
    e.followUp = followUp;
    return e;
}

class StageEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ran.clear();
        debugText.clear();
        stage::StageEventManager::SetAction(900, recordRun);
        SetStageWorld(&world);
        SetSceneSwitcher(&switcher);
        SetDebugOutputHook(capture);
        stage::SetStageEventSinks(&outlets);
    }
    void TearDown() override
    {
        stage::SetStageEventSinks(nullptr);
        stage::StageEventManager::SetAction(900, nullptr);
        SetStageWorld(nullptr);
        SetSceneSwitcher(nullptr);
        SetDebugOutputHook(nullptr);
    }
    // The manager over these events (numbered from 1) and stage data.
    void start(const std::vector<StageEvent>& list, StageData data = {})
    {
        StageEventTable table;
        table.Resize(static_cast<RwInt32>(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i) table.Set(static_cast<RwInt32>(i + 1), list[i]);
        manager.InitWith(std::move(data), std::move(table));
    }

    Stage world;
    SceneSwitcher switcher;
    Outlets outlets;
    stage::StageEventManager manager;
};
} // namespace

TEST_F(StageEvents, QueuedEventRunsOnceAndChainsOneFollowUpPerFrame)
{
    start({plain(2), plain(3), plain(0)});
    manager.QueueEvent(0, 1);
    manager.QueueEvent(0, 0);  // ignored
    manager.QueueEvent(0, -2); // ignored
    manager.QueueEvent(0, 4);  // beyond the table: ignored
    EXPECT_EQ(manager.GetPendingCount(), 1);
    manager.Update(0.016f);
    // Queuing does not execute: the update processes 1 and runs its
    // follow-up 2, which queues itself for the next frame.
    EXPECT_EQ(ran, (std::vector<RwInt32>{2}));
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{2, 3}));
    manager.Update(0.016f);
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{2, 3}));
}

TEST_F(StageEvents, SimultaneousEventsRunInOrderWithinTheCall)
{
    std::vector<StageEvent> list(4, plain());
    list[0].simultaneous = 3;
    list[0].moreSimultaneous[0] = 2;
    list[0].moreSimultaneous[5] = 4;
    start(list);
    manager.RunEvent(1);
    EXPECT_EQ(ran, (std::vector<RwInt32>{1, 3, 2, 4}));
}

TEST_F(StageEvents, CyclesInTheDataAreStoppedAndReported)
{
    std::vector<StageEvent> list(2, plain());
    list[0].simultaneous = 2;
    list[1].moreSimultaneous[3] = 1; // 2 leads back to 1
    start(list);
    manager.RunEvent(1);
    EXPECT_EQ(ran, (std::vector<RwInt32>{1, 2}));
    EXPECT_NE(debugText.find("event 1 leads back"), std::string::npos);

    // A branch (type 426) to itself likewise.
    StageEvent branch;
    branch.type = 426;
    branch.p[1] = 1;
    start({branch});
    EXPECT_EQ(manager.RunEventResult(1), 1);
}

TEST_F(StageEvents, FanOutWithoutACycleIsBounded)
{
    // Each event runs the next one eleven times at once: no cycle, but 11^20
    // executions if nothing bounds them.
    std::vector<StageEvent> list(21, plain());
    for (RwInt32 n = 1; n <= 20; ++n)
    {
        list[static_cast<std::size_t>(n - 1)].simultaneous = n + 1;
        for (RwInt32& more : list[static_cast<std::size_t>(n - 1)].moreSimultaneous) more = n + 1;
    }
    start(list);
    manager.RunEvent(1);
    EXPECT_EQ(ran.size(), static_cast<std::size_t>(stage::StageEventManager::MaxEventsPerRun));
    EXPECT_NE(debugText.find("more than 1024 events"), std::string::npos);
    // The next outermost run has its own budget.
    ran.clear();
    manager.RunEvent(21);
    EXPECT_EQ(ran, (std::vector<RwInt32>{21}));
}

TEST_F(StageEvents, NegativeFollowUpEndsTheStageOncePerProcessedEvent)
{
    start({plain(-1), plain(-1)});
    manager.QueueEvent(0, 1);
    manager.QueueEvent(0, 2);
    manager.Update(0.016f);
    EXPECT_EQ(switcher.requestedStateId, 10);
    EXPECT_EQ(outlets.screens, (std::vector<RwInt32>{20, 20}));
}

TEST_F(StageEvents, ListsRefuseAndReportBeyondTheirCapacity)
{
    start(std::vector<StageEvent>(3, plain()));
    for (int i = 0; i < 105; ++i) manager.QueueEvent(0, 1);
    EXPECT_EQ(manager.GetPendingCount(), stage::StageEventManager::ListCapacity);
    EXPECT_NE(debugText.find("dropped"), std::string::npos);
}

TEST_F(StageEvents, FreezeAndUnfreeze)
{
    StageEvent freezing = plain();
    freezing.freezeMode = 1;
    StageEvent thaw = plain();
    thaw.freezeMode = 2;
    thaw.cameraRelease = 2;
    start({freezing, freezing, thaw});
    manager.RunEvent(1);
    manager.RunEvent(2); // already frozen: nobody is called again
    EXPECT_EQ(manager.GetFreezeFlag(), 1u);
    EXPECT_EQ(world.player.frozenCalls, (std::vector<RwInt32>{1}));
    EXPECT_EQ(world.enemies.awarenessOff, 1);
    EXPECT_EQ(outlets.letterbox, (std::vector<RwInt32>{1}));
    manager.Update(0.016f);
    // Events 1 and 2 queued themselves; processing them changes nothing.
    EXPECT_EQ(manager.GetFreezeFlag(), 1u);
    manager.QueueEvent(0, 3);
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetFreezeFlag(), 0u);
    EXPECT_EQ(world.player.frozenCalls, (std::vector<RwInt32>{1, 0}));
    EXPECT_EQ(world.enemies.awarenessOn, 1);
    EXPECT_EQ(outlets.letterbox, (std::vector<RwInt32>{1, 0}));
    EXPECT_EQ(outlets.cameraDeletes, 1);
    // A thaw while not frozen does nothing.
    manager.QueueEvent(0, 3);
    manager.Update(0.016f);
    EXPECT_EQ(world.player.frozenCalls.size(), 2u);
}

TEST_F(StageEvents, BlockedEventsDoNothingAtAll)
{
    StageEvent block;
    block.type = 498;
    block.p[1] = 2;
    StageEvent blocked = plain();
    blocked.freezeMode = 1;
    blocked.simultaneous = 3;
    start({block, blocked, plain()});
    manager.RunEvent(1);
    manager.RunEvent(2);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(manager.GetFreezeFlag(), 0u);
    EXPECT_EQ(manager.GetBlockedCount(), 1);
}

TEST_F(StageEvents, StartEventIsTheLowestNumberedMatch)
{
    std::vector<StageEvent> list(3, plain());
    list[1].keyA = 410;
    list[2].keyA = 410;
    start(list);
    manager.FindEvent(410, 0);
    EXPECT_EQ(ran, (std::vector<RwInt32>{2}));
    EXPECT_EQ(manager.RunPlayerDownEvent(), 0); // none registered
}

TEST_F(StageEvents, TimedEvents)
{
    StageEvent once;
    once.type = 401;
    once.p[1] = 1;
    once.p[2] = 0; // period 0: fires on the first update
    StageEvent repeat;
    repeat.type = 401;
    repeat.p[1] = 2;
    repeat.p[2] = 100;
    start({once, repeat});
    manager.RunEvent(1);
    manager.RunEvent(2);
    EXPECT_EQ(manager.GetPendingCount(), 0); // timers complete later
    manager.Update(0.05f);
    // The once-timer queued 1 in the update's first step.
    EXPECT_EQ(manager.GetTimedEvents().GetCount(), 1u);
    // dt beyond two periods fires the repeating timer once per update.
    manager.Update(0.25f);
    EXPECT_EQ(manager.GetPendingCount(), 0);
    manager.GetTimedEvents().Update(0.0f); // remainder 0.15: fires again
    EXPECT_EQ(manager.GetPendingCount(), 1);
}

TEST_F(StageEvents, SwitchBoxesFireOnceOnEnteringBoundsIncluded)
{
    StageData data;
    data.switchBoxes.push_back({{10, 0, 0}, {4, 4, 4}, 2, 0});
    data.switchBoxes.push_back({{10, 0, 0}, {4, 4, 4}, 2, 1}); // watches the boss
    StageEvent arm;
    arm.type = 402;
    arm.p[0] = 1;
    arm.p[1] = 1;
    start({arm, plain()}, std::move(data));
    manager.BuildSwitchesAndAreas(1);
    manager.SetPlayerPosition(&world.player.position);
    manager.Update(0.016f);
    EXPECT_TRUE(ran.empty());
    world.player.position = {12, 2, -2}; // the box's corner
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{2}));
    EXPECT_FALSE(manager.GetSwitches().IsArmed(0));
    manager.Update(0.016f);
    EXPECT_EQ(ran.size(), 1u); // disarmed
    manager.RunEvent(1);       // arms it again
    manager.Update(0.016f);
    EXPECT_EQ(ran.size(), 2u);
    // No boss on this stage: the boss-watching box never fired.
    EXPECT_TRUE(manager.GetSwitches().IsArmed(1));
}

TEST_F(StageEvents, TriggerBoxesRegisterWakeAndQueue)
{
    CollisionRegistry registry;
    SetCollisionRegistry(&registry);
    StageData data;
    data.triggerBoxes.push_back({{0, 0, 0}, {4, 2, 6}});
    StageEvent add;
    add.type = 403;
    add.p[0] = 1;
    add.p[1] = 1;
    StageEvent removeOther;
    removeOther.type = 403;
    removeOther.p[0] = 7; // no such key
    StageEvent remove;
    remove.type = 403;
    remove.p[0] = 1;
    start({add, removeOther, remove}, std::move(data));
    manager.RunEvent(1);
    ASSERT_EQ(manager.GetTriggerBoxes().GetCount(), 1u);
    const TriggerBox& box = manager.GetTriggerBoxes().GetBox(0);
    EXPECT_EQ(box.box.sup.x, 2);
    EXPECT_EQ(box.box.inf.z, -3);
    EXPECT_EQ(const_cast<TriggerBox&>(box).GetObjectType(), 403);
    ASSERT_EQ(world.enemies.woken.size(), 1u);
    EXPECT_EQ(world.enemies.woken[0].sup.x, 12); // widened by 10 on x and z
    EXPECT_EQ(world.enemies.woken[0].sup.y, 1);
    EXPECT_EQ(manager.GetPendingCount(), 1);
    manager.RunEvent(2);
    EXPECT_EQ(manager.GetPendingCount(), 1); // nothing removed, nothing queued
    manager.RunEvent(3);
    EXPECT_EQ(manager.GetTriggerBoxes().GetCount(), 0u);
    EXPECT_EQ(manager.GetPendingCount(), 2);
    SetCollisionRegistry(nullptr);
}

TEST_F(StageEvents, ConditionWatches)
{
    StageEvent noBoss;
    noBoss.type = 422;
    noBoss.p[1] = 1; // boss gone or life at most 0
    noBoss.p[3] = 4;
    StageEvent rich;
    rich.type = 422;
    rich.p[1] = 3;
    rich.p[2] = 50;
    rich.p[3] = 4;
    StageEvent finalPhase;
    finalPhase.type = 422;
    finalPhase.p[1] = 4;
    finalPhase.p[3] = 4;
    start({noBoss, rich, finalPhase, plain()});
    manager.RunEvent(1);
    manager.RunEvent(2);
    manager.RunEvent(3);
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{4})); // kind 1 without a boss
    world.player.money = 50;
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{4, 4}));
    // Kind 4 on a stage without a boss stays.
    EXPECT_EQ(manager.GetConditionWatches().GetCount(), 1u);
    BossObjectDouble boss;
    world.boss = &boss;
    manager.Update(0.016f);
    EXPECT_EQ(ran.size(), 2u);
    boss.finalPhase = 1;
    manager.Update(0.016f);
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(manager.GetConditionWatches().GetCount(), 0u);
}

TEST_F(StageEvents, WatchesAndGroupsAddedByTheirOwnEventsWaitForTheNextUpdate)
{
    // Event 1 adds a watch that holds at once and runs event 1 again; event
    // 2 adds an empty group whose result is event 2.
    StageEvent watch;
    watch.type = 422;
    watch.p[1] = 1; // no boss: holds
    watch.p[3] = 1;
    StageEvent group;
    group.type = 487;
    group.p[0] = 2;
    start({watch, group});
    manager.RunEvent(1);
    manager.RunEvent(2);
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetConditionWatches().GetCount(), 1u);
    EXPECT_EQ(manager.GetEventGroups().GetCount(), 1u);
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetConditionWatches().GetCount(), 1u);
}

TEST_F(StageEvents, EnterAndLeaveAreas)
{
    StageData data;
    data.areas.push_back({2, 3, {0, 0, 0}, {2, 2, 2}});
    data.areas.push_back({2, -1, {0, 0, 0}, {2, 2, 2}}); // no area
    start({plain(), plain(), plain()}, std::move(data));
    manager.BuildSwitchesAndAreas(1);
    world.player.position = {0.5f, 0, 0};
    manager.SetPlayerPosition(&world.player.position);
    EXPECT_FALSE(manager.GetAreas().Exists(2));
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{2}));
    manager.Update(0.016f);
    world.player.position = {5, 0, 0};
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{2, 3}));
}

TEST_F(StageEvents, EnemyCountBoxes)
{
    StageData data;
    data.enemyCountBoxes.push_back({{0, 0, 0}, {10, 10, 10}, 5, 0, 0, 0, 0, 1, 2});
    StageEvent add;
    add.type = 411;
    add.p[0] = 1;
    start({add, plain()}, std::move(data));
    Enemy inside, outside;
    outside.position = {50, 0, 0};
    world.enemies.list = {&inside, &outside};
    manager.RunEvent(1);
    manager.Update(0.016f);
    EXPECT_TRUE(ran.empty()); // one enemy of kind 5 in the box, 0 wanted
    inside.defeated = 1;
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{2}));
    inside.defeated = 0;
    manager.Update(0.016f);
    inside.defeated = 1;
    manager.Update(0.016f);
    EXPECT_EQ(ran.size(), 1u); // one-shot
}

namespace
{
struct Objects : InteractiveObjectManagerDouble
{
    std::vector<RwV3d> made;
    std::vector<std::unique_ptr<InteractiveObject>> owned;
    InteractiveObject* CreateObject(RwInt32, const RwV3d* position, const RwV3d*, RwInt32,
                                    std::intptr_t) override
    {
        made.push_back(*position);
        owned.push_back(std::make_unique<InteractiveObjectDouble>());
        return owned.back().get();
    }
};
} // namespace

TEST_F(StageEvents, RespawnersMakeObjectsOutOfView)
{
    Objects objects;
    SetInteractiveObjectManager(&objects);
    StageData data;
    data.points.push_back({{1, 2, 3}});
    data.points.push_back({{4, 5, 6}});
    StageEvent add;
    add.type = 451;
    add.p[1] = 205;
    add.p[2] = 2;
    add.p[4] = 1; // p3 is 0: skipped
    start({add}, std::move(data));
    manager.RunEvent(1);
    outlets.outside = false;
    manager.Update(0.016f);
    EXPECT_TRUE(objects.made.empty());
    outlets.outside = true;
    manager.Update(0.016f);
    ASSERT_EQ(objects.made.size(), 2u);
    EXPECT_EQ(objects.made[0].x, 4);
    EXPECT_EQ(objects.made[1].x, 1);
    manager.Update(0.016f); // the objects are in use
    EXPECT_EQ(objects.made.size(), 2u);
    SetInteractiveObjectManager(nullptr);
}

TEST_F(StageEvents, EventGroupsWaitForEarlierIncompleteGroups)
{
    StageEvent first;
    first.type = 487;
    first.p[0] = 5;
    first.p[1] = 3;
    StageEvent second;
    second.type = 487;
    second.p[0] = 6; // no members: complete at once
    start({first, second, plain(), plain(), plain(), plain()});
    manager.RunEvent(1);
    manager.RunEvent(2);
    manager.Update(0.016f);
    EXPECT_TRUE(ran.empty()); // the first group still waits for 3
    manager.QueueEvent(0, 3);
    manager.Update(0.016f);
    EXPECT_EQ(ran, (std::vector<RwInt32>{5, 6}));
    EXPECT_EQ(manager.GetEventGroups().GetCount(), 0u);
}

// The builder's small stage, read back from its file bytes and played: the
// start event sets the timer, the timer walls off the goal, the switch takes
// the wall away, and the goal area ends the stage.
TEST_F(StageEvents, BuilderStagePlaysThrough)
{
    CollisionRegistry registry;
    SetCollisionRegistry(&registry);
    StageData data;
    const std::vector<std::uint8_t> dataBytes = databuilder::SampleStageData().Write();
    ASSERT_TRUE(data.Parse(dataBytes.data(), dataBytes.size(), nullptr));
    StageEventTable events;
    const std::vector<std::uint8_t> eventBytes = databuilder::SampleStageEvents().Write();
    ASSERT_TRUE(events.Parse(eventBytes.data(), eventBytes.size(), nullptr));
    manager.InitWith(std::move(data), std::move(events));
    manager.BuildSwitchesAndAreas(1);
    manager.SetPlayerPosition(&world.player.position);
    manager.FindEvent(410, 0);
    for (int frame = 0; frame < 3; ++frame) manager.Update(0.5f); // the timer runs out
    EXPECT_EQ(manager.GetTriggerBoxes().GetCount(), 1u);
    world.player.position = {0, 0, 50};
    manager.Update(0.016f);
    EXPECT_EQ(manager.GetTriggerBoxes().GetCount(), 0u);
    world.player.position = {0, 0, 200};
    manager.Update(0.016f);
    manager.Update(0.016f);
    EXPECT_EQ(switcher.requestedStateId, 10);
    SetCollisionRegistry(nullptr);
}

TEST_F(StageEvents, LaterSubsystemsReadTheStageDataThroughTheSharedInterface)
{
    StageData data;
    data.activityBoxes.push_back({{10, 10, 10}, {-10, -10, -10}, 1});
    data.activityBoxes.push_back({{5, 5, 5}, {0, 0, 0}, 0});
    data.enemyGroups.push_back({{}, 3, 100000});
    data.missionTargets = {{{1, 2, 3}}, {{4, 5, 6}}};
    start({plain()}, std::move(data));
    ::StageEventManager& events = manager;
    // The radar's targets: one a mission, none beyond the list.
    ASSERT_NE(events.GetMissionTargetPosition(1), nullptr);
    EXPECT_EQ(events.GetMissionTargetPosition(1)->x, 4.0f);
    EXPECT_EQ(events.GetMissionTargetPosition(0)->z, 3.0f);
    for (RwInt32 outside : {-1, 2})
        EXPECT_EQ(events.GetMissionTargetPosition(outside), nullptr);
    ASSERT_EQ(events.GetActivationBoxCount(), 2);
    RwBBox box{};
    RwInt32 on = -1;
    ASSERT_EQ(events.GetActivationBox(1, &box, &on), 1);
    EXPECT_EQ(box.sup.x, 5.0f);
    EXPECT_EQ(box.inf.x, 0.0f);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(events.GetActivationBox(0, &box, &on), 1);
    EXPECT_EQ(on, 1);
    for (RwInt32 outside : {-1, 2, 1000}) EXPECT_EQ(events.GetActivationBox(outside, &box, &on), 0);
    EXPECT_EQ(events.GetEnemyGroupId(0), 100000);
    EXPECT_EQ(events.GetEnemyGroupId(1), -1);
    EXPECT_EQ(events.GetEventFlag(), 1);
    EXPECT_NE(events.GetSpecialObjectManager(), nullptr);
    // No boss in this stage's data: no points to copy.
    EXPECT_EQ(events.GetBossPointCount(), 0);
    // The result-returning run reaches the same executor as RunEvent.
    EXPECT_EQ(events.RunEventResult(1), 1);
    EXPECT_EQ(events.RunEventResult(0), 0);
    EXPECT_EQ(ran, std::vector<RwInt32>{1});
}

TEST_F(StageEvents, AFreezeRaisedFromOutsideIsEndedByTheEvents)
{
    // The mystery box freezes the player and the enemies itself and only
    // raises the flag; the thawing event then ends the freeze as usual.
    StageEvent thaw = plain();
    thaw.freezeMode = 2;
    start({thaw});
    ::StageEventManager& events = manager;
    events.SetFreezeFlag(1);
    EXPECT_EQ(events.GetFreezeFlag(), 1u);
    EXPECT_TRUE(world.player.frozenCalls.empty());
    EXPECT_TRUE(outlets.letterbox.empty());
    events.QueueEvent(0, 1);
    manager.Update(0.016f);
    EXPECT_EQ(events.GetFreezeFlag(), 0u);
    EXPECT_EQ(world.player.frozenCalls, (std::vector<RwInt32>{0}));
    EXPECT_EQ(world.enemies.awarenessOn, 1);
}

namespace
{
// An object that remembers what the start-up states did to it.
struct StartObject : InteractiveObjectDouble
{
    RwInt32 state = 0;
    std::vector<RwInt32> activations;
    RwInt32 GetState() override { return state; }
    void SetState(RwInt32 s) override { state = s; }
    void Activate(RwInt32 on) override { activations.push_back(on); }
};

// The two ways of making an object: created objects read their model from
// the pack like every object of their type; acquired ones are bare shells.
struct StartObjects : InteractiveObjectManagerDouble
{
    struct Made
    {
        RwInt32 type;
        const RwV3d* position;
        const RwV3d* direction;
        RwInt32 value;
        std::intptr_t parameter;
    };
    std::vector<Made> created;
    std::vector<RwInt32> acquired;
    std::vector<std::unique_ptr<StartObject>> owned;
    InteractiveObject* CreateObject(RwInt32 type, const RwV3d* position, const RwV3d* direction,
                                    RwInt32 value, std::intptr_t parameter) override
    {
        created.push_back({type, position, direction, value, parameter});
        owned.push_back(std::make_unique<StartObject>());
        return owned.back().get();
    }
    InteractiveObject* AcquireObject(RwInt32 type, std::intptr_t, RwInt32) override
    {
        acquired.push_back(type);
        owned.push_back(std::make_unique<StartObject>());
        return owned.back().get();
    }
};

struct ExtraEnemy : Enemy
{
    std::vector<RwInt32> extra;
    void SetExtraProcValue(RwInt32 value) override { extra.push_back(value); }
};

struct FindingEnemies : Enemies
{
    std::vector<ExtraEnemy*> byId;
    SmallEnemy* FindEnemy(RwInt32 id) override
    {
        for (ExtraEnemy* e : byId)
            if (e->type == id) return e;
        return nullptr;
    }
};

StageEvent initial(RwInt32 keyA, RwInt32 type, RwInt32 p0, RwInt32 p1)
{
    StageEvent e;
    e.keyA = keyA;
    e.type = type;
    e.p[0] = p0;
    e.p[1] = p1;
    return e;
}
} // namespace

TEST_F(StageEvents, StartUpObjectsAreMadeLikeEveryOtherObjectOfTheirType)
{
    // Type 451 outside key 433 makes one object of type field 6 the ordinary
    // way (so it reads its model in the pack's order), unplaced, and frees
    // it at once for a later event to place. Under key 433 it is an initial
    // value of something else and makes nothing.
    StartObjects objects;
    SetInteractiveObjectManager(&objects);
    start({initial(0, 451, 0, 215), initial(433, 451, 0, 216), initial(7, 451, 0, 217)});
    manager.ApplyInitialStates();
    EXPECT_TRUE(objects.acquired.empty()) << "a bare object has no model";
    ASSERT_EQ(objects.created.size(), 2u);
    const RwInt32 types[] = {215, 217};
    for (std::size_t i = 0; i < 2; ++i)
    {
        const StartObjects::Made& made = objects.created[i];
        EXPECT_EQ(made.type, types[i]);
        EXPECT_EQ(made.position, nullptr);
        EXPECT_EQ(made.direction, nullptr);
        EXPECT_EQ(made.value, 0);
        EXPECT_EQ(made.parameter, 0);
        EXPECT_EQ(objects.owned[i]->state, InteractiveObject::FreeState);
        EXPECT_EQ(objects.owned[i]->activations, std::vector<RwInt32>{0});
    }
    SetInteractiveObjectManager(nullptr);
    // Without an object manager the records are passed over.
    manager.ApplyInitialStates();
}

TEST_F(StageEvents, StartUpValuesReachTheEnemiesTheStageDataNames)
{
    // Type 414 under key 433: the enemy of enemy record field 5 gets the
    // extra value field 6. Records that name no record, or an enemy that was
    // never spawned, change nothing; other keys are not initial values.
    FindingEnemies enemies;
    ExtraEnemy first, second;
    first.type = 100001;
    second.type = 200001;
    enemies.byId = {&first, &second};
    struct EnemiesStage : Stage
    {
        SmallEnemyManager* manager = nullptr;
        SmallEnemyManager* GetSmallEnemyManager() override { return manager; }
    } enemyStage;
    enemyStage.manager = &enemies;
    SetStageWorld(&enemyStage);
    StageData data;
    StageEnemyRecord record{};
    record.enemyId = 200001;
    data.enemies.push_back(record);
    record.enemyId = 100001;
    data.enemies.push_back(record);
    record.enemyId = 300001; // not spawned
    data.enemies.push_back(record);
    start({initial(433, 414, 2, 7), initial(433, 414, 1, 9), initial(433, 414, 3, 5),
           initial(433, 414, 4, 6), initial(433, 414, 0, 6), initial(0, 414, 1, 8)},
          std::move(data));
    manager.ApplyInitialStates();
    EXPECT_EQ(first.extra, std::vector<RwInt32>{7});
    EXPECT_EQ(second.extra, std::vector<RwInt32>{9});
}

TEST_F(StageEvents, PlayerDownEventRunsThroughTheSharedInterface)
{
    // The player reaches the event manager only through the shared
    // interface: before an event of type 702 named the event nothing runs.
    StageEvent down;
    down.type = 702;
    down.p[0] = 2;
    start({down, plain()});
    ::StageEventManager& shared = manager;
    EXPECT_EQ(shared.RunPlayerDownEvent(), 0);
    EXPECT_TRUE(ran.empty());
    manager.RunEvent(1);
    EXPECT_EQ(shared.RunPlayerDownEvent(), 1);
    EXPECT_EQ(ran, std::vector<RwInt32>{2});
}
}  // namespace stageevents_test
