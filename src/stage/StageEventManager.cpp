/*
 * Runs a stage's scripted events: loads the stage data and the event table, executes events by
 * number and settles their consequences once per update. ExecuteEvent performs an event's action
 * through runType, queues its number in pending and then runs its simultaneous events. Update
 * first lets the condition lists work, then goes through pending for camera release, unfreezing
 * and follow-ups, and executes the follow-ups near its end. Init or InitWith has to come first,
 * because they make the lists that Update and runType use.
 */
#include "src/stage/StageEventManager.h"
#include "src/stage/SpecialObjectEvents.h"
#include "src/stage/StageEventTypes.h"

#include "engine/core/rwvector.h"
#include "src/common/debugout.h"
#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/framework/SceneSwitcher.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace
{
std::map<RwInt32, StageEventAction>& actions()
{
    // Made on first use and shared by every manager, so a registered action outlasts the manager
    // that registered it.
    static std::map<RwInt32, StageEventAction> table;
    return table;
}

SmallEnemyManager* smallEnemies()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetSmallEnemyManager() : nullptr;
}

MainChar* player()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPlayer() : nullptr;
}

// Record k of a 1-based list, or null.
template <class T>
const T* record(const std::vector<T>& list, RwInt32 k)
{
    // Script parameters count records from 1: k = 3 gives list[2], while 0, negative numbers and
    // anything past the end give null.
    return k >= 1 && static_cast<std::size_t>(k) <= list.size() ? &list[static_cast<std::size_t>(k - 1)]
                                                                 : nullptr;
}
} // namespace

namespace stage
{
StageEventManager::StageEventManager()
{
    RegisterStageEventTypes();
    RegisterSpecialObjectEventTypes();
}

StageEventManager::~StageEventManager()
{
    // The data goes first: with the event table empty, ExecuteEvent finds nothing to run and
    // cannot reach the lists destroyed next.
    ReleaseData();
    ReleaseManagers();
}

void StageEventManager::SetAction(RwInt32 type, StageEventAction action)
{
    // Types that runType handles in its own switch never reach this table, so an action set for
    // one of them is not called.
    if (action == nullptr)
        actions().erase(type);
    else
        actions()[type] = action;
}

// Starts the stage afresh: new lists, nothing queued, chained or blocked, no freeze. branchFlag
// begins at 1, so a type 426 event takes its first branch until the flag is cleared. The player
// position given to the old lists has to be given again.
void StageEventManager::createManagers()
{
    timed = std::make_unique<TimedEventList>(*this);
    switches = std::make_unique<EventSwitchList>(*this);
    triggers = std::make_unique<TriggerBoxList>(*this);
    specials = std::make_unique<SpecialObjectManager>();
    // The count boxes are handed the special-object manager, so it has to exist before them.
    countBoxes = std::make_unique<EnemyCountBoxList>(*this, *specials);
    watches = std::make_unique<ConditionWatchList>(*this);
    areas = std::make_unique<EnterLeaveAreaList>(*this);
    respawners = std::make_unique<RespawnerList>(
        [](const RwV3d& centre, RwReal radius)
        { return GetStageEventSinks().IsOutsideView(centre, radius); });
    groups = std::make_unique<EventGroupList>(*this);
    gimmicks.Clear();
    eventCameraHeld = 0;
    calmedEnemies.clear();
    eventFlag = 1;
    pendingCount = chainedCount = 0;
    playerDownEvent = freezeHold = unfreezeRequested = frozen = 0;
    branchFlag = 1;
    blockedCount = 0;
    running.clear();
}

// Stage 7 reads "LevelData\s07.stg" and "LevelData\s07.evt", or the same names under LevelData2
// for character 2. A file that cannot be read makes the result 0 but does not keep the other from
// loading. Switches, areas and initial states are left to BuildSwitchesAndAreas and
// ApplyInitialStates.
RwInt32 StageEventManager::Init()
{
    createManagers();
    StageWorld* stage = GetStageWorld();
    const RwInt32 number = stage != nullptr ? stage->GetStageNumber() : 0;
    const char* folder = stage != nullptr && stage->GetCharacter() == 2 ? "LevelData2" : "LevelData";
    char name[64];
    std::string error;
    RwInt32 result = 1;
    std::snprintf(name, sizeof name, "%s\\s%02d.stg", folder, number);
    if (!data.Read(name, &error))
    {
        DebugPrintf("stage data %s: %s; the stage runs without it\n", name, error.c_str());
        result = 0;
    }
    std::snprintf(name, sizeof name, "%s\\s%02d.evt", folder, number);
    if (!events.Read(name, &error))
    {
        DebugPrintf("stage events %s: %s; the stage runs without them\n", name, error.c_str());
        result = 0;
    }
    return result;
}

void StageEventManager::InitWith(StageData stageData, StageEventTable table)
{
    createManagers();
    data = std::move(stageData);
    events = std::move(table);
}

void StageEventManager::SetPlayerPosition(RwV3d* position)
{
    if (switches) switches->SetWatchedPosition(position);
    if (areas) areas->SetWatchedPosition(position);
}

void StageEventManager::BuildSwitchesAndAreas(RwInt32)
{
    if (!switches || !areas) return;
    for (std::size_t i = 0; i < data.switchBoxes.size(); ++i)
    {
        const StageSwitchBox& s = data.switchBoxes[i];
        const RwBBox box = StageBoxFromCentre(s.centre, s.size);
        // Numbered from 1, because type 402 events name a switch that way in p[0]; the areas below
        // are numbered alike for type 427.
        switches->Add(static_cast<RwInt32>(i + 1), s.event, box.sup, box.inf, s.watchBoss);
    }
    for (std::size_t i = 0; i < data.areas.size(); ++i)
    {
        const StageArea& a = data.areas[i];
        const RwBBox box = StageBoxFromCentre(a.centre, a.size);
        areas->Add(static_cast<RwInt32>(i + 1), a.enterEvent, a.leaveEvent, box.sup, box.inf);
    }
}

// Applies the events that describe a starting state without executing or queueing them, so their
// follow-ups do not run. Key 433 marks the values for types 414 and 446; type 451 is the reverse,
// and any keyA but 433 prepares an object.
void StageEventManager::ApplyInitialStates()
{
    for (const auto& [n, entry] : events.GetRecords())
    {
        const StageEvent* e = &entry;
        if (e->keyA == 433 && e->type == 414)
        {
            const StageEnemyRecord* r = record(data.enemies, e->p[0]);
            SmallEnemyManager* enemies = smallEnemies();
            SmallEnemy* enemy = r != nullptr && enemies != nullptr ? enemies->FindEnemy(r->enemyId) : nullptr;
            if (enemy != nullptr) enemy->SetExtraProcValue(e->p[1]);
        }
        else if (e->keyA == 433 && e->type == 446)
            ApplyBombEnemy(*this, e->p[0], e->p[1]);
        else if (e->keyA != 433 && e->type == 451)
        {
            InteractiveObjectManager* objects = GetInteractiveObjectManager();
            // Made like any object of its type (model and all, in the pack's
            // order), only unplaced, so that a later event can place it.
            InteractiveObject* object =
                objects != nullptr ? objects->CreateObject(e->p[1], nullptr, nullptr, 0, 0) : nullptr;
            if (object != nullptr)
            {
                object->SetState(InteractiveObject::FreeState);
                object->Activate(0);
            }
        }
    }
}

void StageEventManager::QueueEvent(RwInt32, RwInt32 eventNumber)
{
    // Empty slots within the count get through here; Update skips them when Find returns null.
    if (eventNumber < 1 || eventNumber > events.GetCount()) return;
    if (pendingCount >= ListCapacity)
    {
        DebugPrintf("stage events: more than %d events queued in one frame; event %d dropped\n",
                    ListCapacity, eventNumber);
        return;
    }
    pending[static_cast<std::size_t>(pendingCount++)] = eventNumber;
}

RwInt32 StageEventManager::RunEventResult(RwInt32 eventNumber)
{
    // 0 means the number named no event; an empty slot or a blocked event still gives 1, as in
    // ExecuteEvent.
    return eventNumber >= 1 ? ExecuteEvent(eventNumber) : 0;
}

void StageEventManager::FindEvent(RwInt32 keyA, RwInt32 keyB)
{
    // Records come in number order, so among events with equal keys the lowest number runs and the
    // others do not. The return right after ExecuteEvent matters: an action may reload the table,
    // and the iterator must not be used after that.
    for (const auto& [n, e] : events.GetRecords())
        if (e.keyA == keyA && e.keyB == keyB)
        {
            ExecuteEvent(n);
            return;
        }
}

RwInt32 StageEventManager::RunPlayerDownEvent()
{
    return RunEventResult(playerDownEvent);
}

bool StageEventManager::isBlocked(RwInt32 n) const
{
    return std::find(blocked.begin(), blocked.begin() + blockedCount, n) != blocked.begin() + blockedCount;
}

void StageEventManager::freeze()
{
    // A second freezing event does not repeat these calls, and one unfreeze ends the freeze
    // however many events asked for it.
    if (frozen == 0)
    {
        if (MainChar* p = player()) p->SetFrozen(1);
        if (SmallEnemyManager* enemies = smallEnemies()) enemies->DisableAllAwareness();
        GetStageEventSinks().SetLetterbox(1);
    }
    frozen = 1;
}

void StageEventManager::unfreeze()
{
    if (SmallEnemyManager* enemies = smallEnemies()) enemies->EnableAllAwareness();
    if (MainChar* p = player()) p->SetFrozen(0);
    GetStageEventSinks().SetLetterbox(0);
    frozen = 0;
}

// The result is that of the event's own action; what its simultaneous events return is dropped. An
// empty, blocked or stopped event gives 1 and is not queued, so neither its follow-up nor its
// simultaneous events happen.
RwInt32 StageEventManager::ExecuteEvent(RwInt32 n)
{
    const StageEvent* found = events.Find(n);
    if (found == nullptr) return 1;
    if (isBlocked(n)) return 1;
    // running holds the events now being executed, outermost first. If 5 runs 8 at once and 8
    // names 5 again, 5 is found in the list and the loop ends there. A number may still run twice
    // side by side, as it is popped after each run.
    if (std::find(running.begin(), running.end(), n) != running.end() ||
        static_cast<RwInt32>(running.size()) >= MaxDepth)
    {
        DebugPrintf("stage events: event %d leads back to itself (or nests deeper than %d); "
                    "stopped\n",
                    n, MaxDepth);
        return 1;
    }
    // Simultaneous events that fan out at every level would multiply
    // without end even without a cycle.
    if (running.empty()) executedInRun = 0;
    // Counts everything started from one outermost call; the text is printed just for the first
    // event over the limit.
    if (++executedInRun > MaxEventsPerRun)
    {
        if (executedInRun == MaxEventsPerRun + 1)
            DebugPrintf("stage events: event %d would run more than %d events at once; stopped\n",
                        running.front(), MaxEventsPerRun);
        return 1;
    }
    // The action may add records to nothing, but copy: the table is the
    // file's and an action may reload it.
    const StageEvent e = *found;
    running.push_back(n);
    if (e.freezeMode == 1) freeze();
    bool later = false;
    const RwInt32 result = runType(n, e, later);
    // When the action has set later, the follow-up, camera release and unfreezing wait until
    // something else queues the number. Queueing before the simultaneous events puts a parent
    // ahead of its children in pending.
    if (!later) QueueEvent(e.type, n);
    if (e.simultaneous > 0) ExecuteEvent(e.simultaneous);
    for (RwInt32 more : e.moreSimultaneous)
        if (more > 0) ExecuteEvent(more);
    running.pop_back();
    return result;
}

RwInt32 StageEventManager::runType(RwInt32 n, const StageEvent& e, bool& later)
{
    const RwInt32* p = e.p;
    switch (e.type)
    {
    case 401:
        later = true;
        timed->Add(p[1], static_cast<RwReal>(p[2]) / 1000.0f, n);
        return 1;
    case 402:
        later = true;
        if (p[1] == 1)
            switches->Arm(n, p[0]);
        else
            switches->Disarm(n, p[0]);
        return 1;
    case 403:
        later = true;
        if (p[1] == 1)
        {
            const StageBox* box = record(data.triggerBoxes, p[0]);
            if (box == nullptr)
            {
                DebugPrintf("stage events: event %d names trigger box %d of %zu\n", n, p[0],
                            data.triggerBoxes.size());
                return 1;
            }
            // The trigger boxes take half sizes: a box 10 wide goes in as 5 to each side of the
            // centre.
            const RwV3d half{box->size.x / 2, box->size.y / 2, box->size.z / 2};
            triggers->Add(n, p[0], box->centre, half);
        }
        else
        {
            triggers->Remove(n, p[0]);
        }
        return 1;
    case 411:
    {
        later = true;
        const StageEnemyCountBox* r = record(data.enemyCountBoxes, p[0]);
        if (r == nullptr)
        {
            DebugPrintf("stage events: event %d names enemy-count box %d of %zu\n", n, p[0],
                        data.enemyCountBoxes.size());
            return 1;
        }
        countBoxes->Add(n, p[0], StageBoxFromCentre(r->centre, r->size), r->kindA, r->wantedA,
                        r->kindB, r->wantedB, r->noVolume, r->oneShot, r->event);
        return 1;
    }
    case 415: eventFlag = p[1] == 1 ? 1 : 0; return 1;
    case 422: watches->Add(p[1], p[2], p[3]); return 1;
    case 425:
        later = true;
        // 1 sets the flag, 0 leaves it as it is and any other value clears it.
        if (p[1] != 0) branchFlag = p[1] == 1 ? 1 : 0;
        return 1;
    case 426:
        later = true;
        // With the flag at 1 event p[1] runs and the result is 1, otherwise p[2] runs and the
        // result is 0. Either runs nested in this event and counts towards the depth limit.
        if (branchFlag == 1)
        {
            ExecuteEvent(p[1]);
            return 1;
        }
        ExecuteEvent(p[2]);
        return 0;
    case 427:
        if (p[1] == 1)
            areas->Enable(p[0]);
        else
            areas->Disable(p[0]);
        return 1;
    case 451:
    {
        RwV3d points[RespawnerList::MaxPoints];
        RwInt32 count = 0;
        // p[2] to p[6] name up to five points. Zeros and numbers without a record are left out and
        // the rest close up.
        for (int i = 2; i <= 6; ++i)
        {
            if (p[i] <= 0) continue;
            if (const StagePoint* point = record(data.points, p[i]))
                points[count++] = point->position;
        }
        respawners->Add(p[1], points, count);
        return 1;
    }
    case 477:
        later = true;
        SetAreaActive(p[0], p[1]);
        return 1;
    case 487: groups->Add(p[0], &p[1]); return 1;
    case 498:
        // A blocked event no longer executes, but one already in pending is still processed by
        // Update. With the list full the request is dropped.
        if (blockedCount < MaxBlocked) blocked[static_cast<std::size_t>(blockedCount++)] = p[1];
        return 1;
    case 702:
        later = true;
        playerDownEvent = p[0];
        return 1;
    default: break;
    }
    auto it = actions().find(e.type);
    // A type without an action counts as done: it gives 1 and is queued, so its follow-up still
    // runs.
    if (it == actions().end()) return 1;
    return it->second(*this, n, e, later);
}

void StageEventManager::Update(RwReal dt)
{
    if (!timed) return;
    // The lists run before the pending loop, so an event they queue is settled in this same
    // update.
    timed->Update(dt);
    switches->Update();
    specials->Update(dt);
    countBoxes->Update();
    watches->Update();
    areas->Update();
    respawners->Update();
    gimmicks.Update(dt);

    for (RwInt32 i = 0; i < pendingCount; ++i)
    {
        const StageEvent* e = events.Find(pending[static_cast<std::size_t>(i)]);
        if (e == nullptr) continue;
        if (e->cameraRelease == 2)
        {
            GetStageEventSinks().DeleteEventCamera();
            eventCameraHeld = 0;
        }
        if (e->freezeMode == 2) unfreezeRequested = 1;
        if (e->followUp > 0)
        {
            if (chainedCount >= ListCapacity)
                DebugPrintf("stage events: more than %d follow-ups in one frame; event %d dropped\n",
                            ListCapacity, e->followUp);
            else
                chained[static_cast<std::size_t>(chainedCount++)] = e->followUp;
        }
        else if (e->followUp < 0)
        {
            if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(10);
            GetStageEventSinks().ShowScreen(20, -1, -1, 0);
        }
    }
    // Strike needs this update's numbers, so it has to come before pendingCount is cleared;
    // anything queued after that waits for the next update.
    groups->Strike(pending.data(), pendingCount);
    pendingCount = 0;
    groups->Update();

    // The list is copied and emptied before anything runs. An executed follow-up goes into
    // pending, which is looked at again in the next update, so a chain advances one link per
    // update: if 1 leads to 2 and 2 to 3, 2 runs now and 3 an update later.
    const std::array<RwInt32, ListCapacity> toRun = chained;
    const RwInt32 toRunCount = chainedCount;
    chainedCount = 0;
    for (RwInt32 i = 0; i < toRunCount; ++i) ExecuteEvent(toRun[static_cast<std::size_t>(i)]);

    // A request made while the hold is on is dropped, not kept; SetFreezeHold(0) makes a new one.
    if (unfreezeRequested != 0 && frozen != 0 && freezeHold == 0) unfreeze();
    unfreezeRequested = 0;
}

void StageEventManager::Render()
{
    if (triggers) triggers->Render();
    if (specials) specials->Render();
}

void StageEventManager::ReleaseData()
{
    data.Clear();
    events.Clear();
}

void StageEventManager::ReleaseManagers()
{
    timed.reset();
    switches.reset();
    triggers.reset();
    specials.reset();
    countBoxes.reset();
    watches.reset();
    areas.reset();
    gimmicks.Clear();
    respawners.reset();
    groups.reset();
}

const RwV3d* StageEventManager::GetMissionTargetPosition(RwInt32 mission)
{
    if (mission < 0 || static_cast<std::size_t>(mission) >= data.missionTargets.size())
        return nullptr;
    // The pointer goes into data and holds until the data is cleared or replaced.
    return &data.missionTargets[static_cast<std::size_t>(mission)].position;
}

void StageEventManager::GetBossPoints(RwV3d* out)
{
    const RwInt32 count = GetBossPointCount();
    for (RwInt32 i = 0; i < count; ++i) out[i] = data.bossPoints[static_cast<std::size_t>(i)].position;
}

RwInt32 StageEventManager::GetEnemyGroupId(RwInt32 index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= data.enemyGroups.size()) return -1;
    return data.enemyGroups[static_cast<std::size_t>(index)].groupId;
}

RwInt32 StageEventManager::GetActivationBoxCount()
{
    return static_cast<RwInt32>(data.activityBoxes.size());
}

RwInt32 StageEventManager::GetActivationBox(RwInt32 index, RwBBox* box, RwInt32* on)
{
    if (index < 0 || static_cast<std::size_t>(index) >= data.activityBoxes.size()) return 0;
    const StageActivityBox& a = data.activityBoxes[static_cast<std::size_t>(index)];
    if (box != nullptr) *box = {a.maximum, a.minimum};
    if (on != nullptr) *on = a.word;
    return 1;
}

void StageEventManager::RespawnObjects(RwInt32 objectType)
{
    if (respawners) respawners->RespawnNow(objectType);
}

void StageEventManager::SetAreaActive(RwInt32 activityRecord, RwInt32 on)
{
    // activityRecord counts from 1, unlike the index of GetActivationBox: record 1 here is index 0
    // there.
    const StageActivityBox* r = record(data.activityBoxes, activityRecord);
    if (r == nullptr) return;
    const RwBBox box{r->maximum, r->minimum};
    if (ItemManager* items = GetItemManager()) items->SetAllVisible(box, on);
    if (SmallEnemyManager* enemies = smallEnemies()) enemies->SetActiveInBox(on, box);
}

void StageEventManager::SetFreezeHold(RwInt32 on)
{
    freezeHold = on;
    // Letting go of the hold asks for the unfreeze itself, so no event with freezeMode 2 is needed
    // afterwards.
    if (on == 0) unfreezeRequested = 1;
}

void StageEventManager::SaveCheckpoint()
{
    // The lists are made and dropped together, so switches stands for all three. Pending and
    // blocked events are not part of a checkpoint.
    if (!switches) return;
    switches->SaveFlags();
    triggers->SaveBoxes();
    specials->SaveCheckpoint();
}

void StageEventManager::RestoreCheckpoint()
{
    if (!switches) return;
    switches->RestoreFlags();
    triggers->RestoreBoxes();
    specials->RestoreCheckpoint();
}

// Reads both files again but keeps the lists and what they hold; switches and areas are not
// rebuilt. The initial states are applied even when a file failed, from whatever the event table
// then holds.
RwInt32 StageEventManager::Reload()
{
    ReleaseData();
    StageWorld* stage = GetStageWorld();
    const RwInt32 number = stage != nullptr ? stage->GetStageNumber() : 0;
    const char* folder = stage != nullptr && stage->GetCharacter() == 2 ? "LevelData2" : "LevelData";
    char name[64];
    std::string error;
    RwInt32 result = 1;
    std::snprintf(name, sizeof name, "%s\\s%02d.stg", folder, number);
    if (!data.Read(name, &error)) result = 0;
    std::snprintf(name, sizeof name, "%s\\s%02d.evt", folder, number);
    if (!events.Read(name, &error)) result = 0;
    ApplyInitialStates();
    return result;
}

void StageEventManager::CalmNearbyEnemies(RwReal halfSize)
{
    MainChar* p = player();
    SmallEnemyManager* enemies = smallEnemies();
    const RwV3d* at = p != nullptr ? p->GetPosition() : nullptr;
    if (at == nullptr || enemies == nullptr) return;
    for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
    {
        const RwV3d* q = e->GetPosition();
        // A square on x and z, edges included and height ignored: with the player at x = 50 and
        // halfSize 10, enemies from 40 to 60 pass the x test.
        if (q == nullptr || q->x < at->x - halfSize || q->x > at->x + halfSize ||
            q->z < at->z - halfSize || q->z > at->z + halfSize)
            continue;
        e->DisableAwareness();
        calmedEnemies.push_back(e);
    }
}

void StageEventManager::ReleaseCalmedEnemies()
{
    for (SmallEnemy* e : calmedEnemies) e->EnableAwareness();
    calmedEnemies.clear();
}

void StageEventManager::GetPoses(RwV3d* positions, RwV3d* directions) const
{
    // Both arrays need room for as many entries as data.poses holds.
    for (std::size_t i = 0; i < data.poses.size(); ++i)
    {
        positions[i] = data.poses[i].position;
        directions[i] = data.poses[i].direction;
    }
}
} // namespace stage
