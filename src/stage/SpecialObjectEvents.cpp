// The event types that command the set pieces: each finds its object through
// the special-object manager of the executing stage event manager; an object
// that is not there makes the action do nothing.
#include "src/stage/SpecialObjectEvents.h"

#include "engine/core/rwmatrix.h"
#include "src/services/directions.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"

namespace stage
{
namespace
{
SpecialObjectManager* specialsOf(StageEventManager& m)
{
    // Null both when the event manager has no special-object manager and when it holds one of
    // another class, so each action tests the result.
    return dynamic_cast<SpecialObjectManager*>(m.GetSpecialObjectManager());
}

// The kind passed in and the class T must agree: an object found under that kind but of another
// class comes back as null, just like a missing one.
template <class T> T* find(StageEventManager& m, RwInt32 kind, RwInt32 id)
{
    SpecialObjectManager* s = specialsOf(m);
    return s != nullptr ? dynamic_cast<T*>(s->FindObject(kind, id)) : nullptr;
}

// Event records count from 1, so 0 and negative numbers give null. With three entries, 3 yields
// index 2 and 4 yields null. The lower bound is tested first, which keeps a negative number from
// becoming a huge unsigned one.
template <class T> const T* record(const std::vector<T>& list, RwInt32 number)
{
    return number >= 1 && static_cast<std::size_t>(number) <= list.size()
               ? &list[static_cast<std::size_t>(number - 1)]
               : nullptr;
}

// Type 409.
RwInt32 create(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    // The same parameter picks the pose and is the first argument of CreateObject: with 7, the
    // object is made with 7 at the seventh special pose. A number without a pose makes nothing.
    const StagePose* pose = record(m.GetStageData().specialPoses, e.p[1]);
    if (SpecialObjectManager* s = specialsOf(m); s != nullptr && pose != nullptr)
        s->CreateObject(e.p[1], 0, e.p[2], n, &pose->position, nullptr);
    return 1;
}

// Type 417: the carousel's answer is the result.
RwInt32 carousel(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    SpecialObjectManager* s = specialsOf(m);
    // Only 1 switches it on; other values count as 0. Without a manager the result is 0, where the
    // other actions still return 1.
    return s != nullptr ? s->CarouselSetRunning(e.p[1] == 1 ? 1 : 0, n) : 0;
}

// Type 419: the manager's answer, if it gives one, is not passed on; the result is 1 in every
// case.
RwInt32 turntable(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    if (SpecialObjectManager* s = specialsOf(m)) s->TurntableGo(e.p[1] == 1 ? 1 : 0, n);
    return 1;
}

// Type 421: leaves the later flag as the caller set it and does not hand on n, unlike the event
// gate below.
RwInt32 gate(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    if (SpecialObjectManager* s = specialsOf(m)) s->SetGateState(e.p[1] == 1 ? 1 : 0);
    return 1;
}

// Type 434: the gate is chosen by the first parameter and the direction by the second. Note that
// Move takes n before the state.
RwInt32 eventGate(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    later = true;
    SpecialObjectManager* s = specialsOf(m);
    if (EventGate* g = s != nullptr ? s->FindEventGate(e.p[0]) : nullptr)
        g->Move(n, e.p[1] == 1 ? 1 : 0);
    return 1;
}

// Type 435: SwitchSet takes the state first and the id second, the reverse of their order in the
// event.
RwInt32 door(StageEventManager& m, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    if (SpecialObjectManager* s = specialsOf(m)) s->SwitchSet(e.p[1] == 1 ? 1 : 0, e.p[0]);
    return 1;
}

// Type 436: reads no parameters, since the bridge is looked up without an id and can only be
// lowered from here.
RwInt32 bridge(StageEventManager& m, RwInt32 n, const StageEvent&, bool& later)
{
    later = true;
    SpecialObjectManager* s = specialsOf(m);
    if (Bridge* b = s != nullptr ? s->FindBridge() : nullptr) b->Lower(1, n);
    return 1;
}

// Type 439: the debris is made at a special pose, facing its direction.
RwInt32 debris(StageEventManager& m, RwInt32 n, const StageEvent& e, bool&)
{
    SpecialObjectManager* s = specialsOf(m);
    if (s == nullptr) return 1;
    // 1 makes the debris and 2 gives targets to debris that is already there, so an event with 1
    // has to come first for the same id. Other values do nothing.
    if (e.p[1] == 1)
    {
        const StagePose* pose = record(m.GetStageData().specialPoses, e.p[2]);
        if (pose == nullptr) return 1;
        RwMatrix matrix;
        SetMatrixFromDirection(&matrix, &pose->position, &pose->direction);
        // Makes the axes unit length and perpendicular in place, so that the debris gets a pure
        // rotation and position. The matrix is a local, and its address is good only during the
        // CreateObject call.
        RwMatrixOrthonormalize(&matrix, &matrix);
        s->CreateObject(21, 0, e.p[0], n, &pose->position, &matrix);
    }
    else if (e.p[1] == 2)
    {
        if (FallingDebris* d = s->FindDebris(e.p[0]))
            d->SetEnemyTargets(e.p[2], e.p[3], e.p[4], e.p[5]);
    }
    return 1;
}

// Type 446: 1 arms the bomb and 2 only switches its warning display. The bomb must already exist,
// as nothing here creates it.
RwInt32 bomb(StageEventManager& m, RwInt32 n, const StageEvent& e, bool& later)
{
    SpecialObjectManager* s = specialsOf(m);
    CountdownBomb* b = s != nullptr ? s->FindBomb(e.p[0]) : nullptr;
    // Set before the bomb is looked up, so the flag depends on the command alone and is the same
    // when the bomb is missing.
    later = e.p[1] != 2;
    if (b == nullptr) return 1;
    // The fourth parameter is in thousandths: 1500 becomes 1.5. The cast comes before the division
    // so that the fraction is kept.
    if (e.p[1] == 1)
        b->Arm(n, 1, e.p[2], static_cast<RwReal>(e.p[3]) / 1000.0f, e.p[4], e.p[5]);
    else if (e.p[1] == 2)
        b->SetShowWarning(e.p[2] == 1 ? 1 : 0);
    return 1;
}

// Type 450: reads no parameters; the manager picks the doors itself.
RwInt32 allFixedDoors(StageEventManager& m, RwInt32, const StageEvent&, bool&)
{
    if (SpecialObjectManager* s = specialsOf(m)) s->SwitchOnAll28();
    return 1;
}

RwInt32 dropBlocks(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    if (SpecialObjectManager* s = specialsOf(m)) s->DropBlock(e.p[0]);
    return 1;
}

// Type 457: made without a position or matrix, so both pointers are null.
RwInt32 quake(StageEventManager& m, RwInt32 n, const StageEvent&, bool& later)
{
    later = true;
    if (SpecialObjectManager* s = specialsOf(m)) s->CreateObject(5, 0, 0, n, nullptr, nullptr);
    return 1;
}

RwInt32 stage10Doors(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    if (SpecialObjectManager* s = specialsOf(m)) s->SwitchOn29(e.p[0]);
    return 1;
}

// Type 461: an id of 0 is looked up as -1, as in the other actions that use find. Any nonzero
// second parameter switches the posts on, so 2 means on here but off for the doors of familyDoor.
RwInt32 beamPosts(StageEventManager& m, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    if (auto* posts = find<BeamPosts>(m, 35, e.p[0] == 0 ? -1 : e.p[0]))
        posts->SetActive(e.p[1] != 0 ? 1 : 0);
    return 1;
}

RwInt32 searchlight(StageEventManager& m, RwInt32, const StageEvent& e, bool& later)
{
    // False for the two known commands and true for the rest, whether or not the searchlight is
    // found.
    later = e.p[1] != 1 && e.p[1] != 2;
    SpecialObjectManager* s = specialsOf(m);
    Searchlight* light = s != nullptr ? s->FindSearchlight(e.p[0]) : nullptr;
    if (light == nullptr) return 1;
    if (e.p[1] == 1)
        light->event = e.p[2];
    else if (e.p[1] == 2)
        light->SetEnabled(e.p[2] == 1 ? 1 : 0);
    return 1;
}

// Types 465, 468 and 481: a door of the family by kind and id.
template <RwInt32 Kind, bool Later>
RwInt32 familyDoor(StageEventManager& m, RwInt32, const StageEvent& e, bool& later)
{
    // Kind and Later are fixed per table row, so one body serves three event types. SetState is
    // virtual, and the door's own class decides what the state does.
    later = Later;
    if (auto* d = find<SpecialDoor>(m, Kind, e.p[0] == 0 ? -1 : e.p[0]))
        d->SetState(e.p[1] == 1 ? 1 : 0);
    return 1;
}

// Type 466: adds up to six points to a boulder that type 467 has already made, in the order of the
// parameters.
RwInt32 boulderPoints(StageEventManager& m, RwInt32, const StageEvent& e, bool&)
{
    auto* boulder = find<RollingBoulder>(m, 42, e.p[0] == 0 ? -1 : e.p[0]);
    if (boulder == nullptr) return 1;
    // The first 0 ends the list, while a number without a point is merely skipped. With 4, 9, 0, 7
    // the points 4 and 9 are added and 7 is never read.
    for (int i = 1; i <= 6 && e.p[i] != 0; ++i)
        if (const StagePoint* point = record(m.GetStageData().points, e.p[i]))
            boulder->AddPoint(&point->position);
    return 1;
}

RwInt32 boulder(StageEventManager& m, RwInt32 n, const StageEvent& e, bool&)
{
    SpecialObjectManager* s = specialsOf(m);
    if (s == nullptr) return 1;
    // Creation returns before the lookup and uses the id as it stands; the 0 to -1 change applies
    // only to the commands for an existing boulder.
    if (e.p[1] == 0)
    {
        s->CreateObject(42, 0, e.p[0], n, nullptr, nullptr);
        return 1;
    }
    auto* b = find<RollingBoulder>(m, 42, e.p[0] == 0 ? -1 : e.p[0]);
    if (b == nullptr) return 1;
    if (e.p[1] == 1)
        b->Place();
    else if (e.p[1] == 2)
        b->Start(e.p[2] != 0 ? 1 : 0);
    return 1;
}

// Type 471: only the id is read, and breaking has no reverse command here.
RwInt32 wall(StageEventManager& m, RwInt32, const StageEvent& e, bool& later)
{
    later = true;
    if (auto* w = find<BreakableWall>(m, 44, e.p[0] == 0 ? -1 : e.p[0])) w->Break();
    return 1;
}

struct Entry
{
    RwInt32 type;
    StageEventAction action;
};
// Each event type appears once. A new action needs a row here, or RegisterSpecialObjectEventTypes
// will not install it.
constexpr Entry entries[] = {
    {409, create},
    {417, carousel},
    {419, turntable},
    {421, gate},
    {434, eventGate},
    {435, door},
    {436, bridge},
    {439, debris},
    {446, bomb},
    {450, allFixedDoors},
    {456, dropBlocks},
    {457, quake},
    {459, stage10Doors},
    {461, beamPosts},
    {464, searchlight},
    {465, familyDoor<40, false>},
    {466, boulderPoints},
    {467, boulder},
    {468, familyDoor<43, true>},
    {471, wall},
    {481, familyDoor<45, true>},
};
} // namespace

// SetAction is called on the class and not on an instance, so this needs no stage event manager to
// exist yet.
void RegisterSpecialObjectEventTypes()
{
    for (const Entry& entry : entries)
        StageEventManager::SetAction(entry.type, entry.action);
}

// Reaches the bomb from outside the event table, by the same lookup as type 446. The enemy record
// number is handed on unchecked by record, and a missing bomb is ignored.
void ApplyBombEnemy(StageEventManager& manager, RwInt32 bombId, RwInt32 enemyRecord)
{
    SpecialObjectManager* s = specialsOf(manager);
    if (CountdownBomb* b = s != nullptr ? s->FindBomb(bombId) : nullptr) b->SetEnemy(enemyRecord);
}
} // namespace stage
