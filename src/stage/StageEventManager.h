// The stage event manager: runs the scripted events of one stage. It reads
// the stage's data file and event table, owns the sub-managers that raise
// events by themselves, queues raised events for its next update, chains
// each processed event to its follow-up (a negative follow-up ends the
// stage) and holds the freeze that stills the player and the enemies while
// an event sequence plays.
//
// The rest of the game sees it through the StageEventManager interface of
// src/common/stageservices.h; this is the stage's own class.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/stageservices.h"
#include "src/stage/EventGimmicks.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "src/stage/StageTriggers.h"
#include "src/stage/StageWatches.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class SmallEnemy;

namespace stage
{
class StageEventManager;
}

// The action of one event type. Answers the executor's result; sets later
// when the event does not queue itself (what it started does, or nothing).
using StageEventAction = RwInt32 (*)(stage::StageEventManager& manager, RwInt32 number,
                                     const StageEvent& event, bool& later);

namespace stage
{
class StageEventManager final : public ::StageEventManager
{
public:
    static constexpr RwInt32 ListCapacity = 100;
    static constexpr RwInt32 MaxBlocked = 6;
    // Simultaneous events and branches nest at most this deep, and one
    // outermost execution runs at most this many events in all.
    static constexpr RwInt32 MaxDepth = 64;
    static constexpr RwInt32 MaxEventsPerRun = 1024;

    StageEventManager();
    ~StageEventManager() override;
    StageEventManager(const StageEventManager&) = delete;
    StageEventManager& operator=(const StageEventManager&) = delete;

    // Creates the sub-managers and reads the stage's data and event files
    // ("LevelData\s%02d.stg" and ".evt" for the first playable character,
    // "LevelData2\..." for the second). A missing or bad file is reported
    // and the stage runs without that data. Answers 1 when both were read.
    RwInt32 Init();
    // As Init, with data and events made by the caller.
    void InitWith(StageData data, StageEventTable events);

    void SetPlayerPosition(RwV3d* position);
    void BuildSwitchesAndAreas(RwInt32 stageNumber);
    void ApplyInitialStates();

    void QueueEvent(RwInt32 callerCode, RwInt32 eventNumber) override;
    void RunEvent(RwInt32 eventNumber) override { RunEventResult(eventNumber); }
    RwInt32 RunEventResult(RwInt32 eventNumber) override;
    void FindEvent(RwInt32 keyA, RwInt32 keyB);
    RwInt32 RunPlayerDownEvent() override;
    RwInt32 ExecuteEvent(RwInt32 eventNumber) override;
    void Update(RwReal dt);
    void Render();
    void ReleaseData();
    void ReleaseManagers();

    std::uint32_t GetFreezeFlag() override { return frozen; }
    void SetFreezeFlag(std::uint32_t on) override { frozen = on != 0 ? 1 : 0; }
    std::uint32_t GetEventMode() override { return eventCameraHeld; }
    // The stage-clear camera rides the matrix that the clear event builds
    // from the goal pose; a stage without a goal pose has no such matrix and
    // places it behind the player.
    std::uint32_t GetClearCameraByMatrix() override { return data.hasGoal ? 1 : 0; }

    RwInt32 GetEventFlag() override { return eventFlag; }
    RwInt32 GetBossPointCount() override { return data.GetBossPointCount(); }
    void GetBossPoints(RwV3d* out) override;
    const RwV3d* GetMissionTargetPosition(RwInt32 mission) override;
    RwInt32 GetEnemyGroupId(RwInt32 index) override;
    RwInt32 GetActivationBoxCount() override;
    RwInt32 GetActivationBox(RwInt32 index, RwBBox* box, RwInt32* on) override;
    SpecialObjectManager* GetSpecialObjectManager() override { return specials.get(); }
    RwInt32 CheckSpecialObject(RwInt32 id) { return specials->CheckSpecialObject(id); }
    void SetSpecialObjectState(RwInt32 n, RwInt32 state) override
    {
        specials->SetSpecialObjectState(n, state);
    }
    void LoadSpecialModel(RwInt32 model) { specials->LoadSpecialModel(model); }
    void RespawnObjects(RwInt32 objectType) override;
    void SetAreaActive(RwInt32 activityRecord, RwInt32 on);
    void SetFreezeHold(RwInt32 on);

    // Facilities nothing in the game calls.
    void SaveCheckpoint();
    void RestoreCheckpoint();
    RwInt32 Reload();
    // The enemies within halfSize of the player (x and z) stop noticing it.
    void CalmNearbyEnemies(RwReal halfSize);
    void ReleaseCalmedEnemies();
    RwInt32 GetPoseCount() const { return static_cast<RwInt32>(data.poses.size()); }
    void GetPoses(RwV3d* positions, RwV3d* directions) const;

    // What the event types read and change.
    StageData& GetStageData() { return data; }
    const StageEventTable& GetEvents() const { return events; }
    SpecialObjectManager& GetSpecialObjects() { return *specials; }
    TimedEventList& GetTimedEvents() { return *timed; }
    EventSwitchList& GetSwitches() { return *switches; }
    TriggerBoxList& GetTriggerBoxes() { return *triggers; }
    EnemyCountBoxList& GetEnemyCountBoxes() { return *countBoxes; }
    ConditionWatchList& GetConditionWatches() { return *watches; }
    EnterLeaveAreaList& GetAreas() { return *areas; }
    RespawnerList& GetRespawners() { return *respawners; }
    EventGroupList& GetEventGroups() { return *groups; }
    EventGimmickList& GetGimmicks() { return gimmicks; }
    RwInt32 IsFrozen() const { return frozen; }
    void SetEventCameraHeld(RwInt32 held) { eventCameraHeld = held; }
    RwInt32 GetBranchFlag() const { return branchFlag; }
    RwInt32 GetPendingCount() const { return pendingCount; }
    RwInt32 GetBlockedCount() const { return blockedCount; }
    RwInt32 GetPlayerDownEvent() const { return playerDownEvent; }

    // Later modules give the event types they carry out; a type without an
    // action only queues itself, a plain link in a chain.
    static void SetAction(RwInt32 type, StageEventAction action);

private:
    void createManagers();
    void freeze();
    void unfreeze();
    RwInt32 runType(RwInt32 n, const StageEvent& e, bool& later);
    bool isBlocked(RwInt32 n) const;

    std::unique_ptr<TimedEventList> timed;
    std::unique_ptr<EventSwitchList> switches;
    std::unique_ptr<TriggerBoxList> triggers;
    std::unique_ptr<SpecialObjectManager> specials;
    std::unique_ptr<EnemyCountBoxList> countBoxes;
    std::unique_ptr<ConditionWatchList> watches;
    std::unique_ptr<EnterLeaveAreaList> areas;
    std::unique_ptr<RespawnerList> respawners;
    std::unique_ptr<EventGroupList> groups;
    EventGimmickList gimmicks;

    StageEventTable events;
    StageData data;
    RwInt32 eventCameraHeld = 0;
    std::vector<SmallEnemy*> calmedEnemies;
    RwInt32 eventFlag = 1;
    std::array<RwInt32, ListCapacity> pending{};
    RwInt32 pendingCount = 0;
    std::array<RwInt32, ListCapacity> chained{};
    RwInt32 chainedCount = 0;
    RwInt32 playerDownEvent = 0;
    RwInt32 freezeHold = 0;
    RwInt32 unfreezeRequested = 0;
    RwInt32 frozen = 0;
    RwInt32 branchFlag = 1;
    std::array<RwInt32, MaxBlocked> blocked{};
    RwInt32 blockedCount = 0;
    // The events being executed, innermost last: guards against data whose
    // simultaneous events or branches lead back to a running event.
    std::vector<RwInt32> running;
    // Events executed since the outermost execution began.
    RwInt32 executedInRun = 0;
};
} // namespace stage
