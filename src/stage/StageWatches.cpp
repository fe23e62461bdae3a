/*
 * Tests stage conditions on each update and runs an event when one is met, or recreates
 * interactive objects at their points. Each list is filled through Add and examined by its own
 * Update. Since a run event can call back into these lists, the loops bound their visits or work
 * by index, and entries are marked or erased before their event runs. Event groups also need
 * Strike, which clears members, before Update can find them complete.
 */
#include "src/stage/StageWatches.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/stage/SpecialObjectManager.h"

#include <algorithm>

// Two events are involved: eventNumber is queued now, while boxEvent is stored and run when the
// box's test holds.
void EnemyCountBoxList::Add(RwInt32 eventNumber, RwInt32 key, const RwBBox& box, RwInt32 kindA,
                            RwInt32 wantedA, RwInt32 kindB, RwInt32 wantedB, RwInt32 noVolume,
                            RwInt32 oneShot, RwInt32 boxEvent)
{
    boxes.push_back({box, key, kindA, wantedA, kindB, wantedB, boxEvent, nullptr, noVolume,
                     oneShot, 0});
    events.QueueEvent(411, eventNumber);
}

// Chooses one of three tests: noVolume comes first and ignores the enemies, then a nonzero kindA
// counts two kinds, and otherwise enemies of every kind are counted together.
bool EnemyCountBoxList::holds(Box& b)
{
    if (b.noVolume != 0)
    {
        std::vector<RwV3d> volumes;
        specials.GetVolumePositions(volumes);
        // With no volumes at all the test holds at once.
        return std::none_of(volumes.begin(), volumes.end(),
                            [&](const RwV3d& p) { return RwBBoxContainsPoint(&b.box, &p); });
    }
    StageWorld* stage = GetStageWorld();
    SmallEnemyManager* enemies = stage != nullptr ? stage->GetSmallEnemyManager() : nullptr;
    if (b.kindA != 0)
    {
        RwInt32 c1 = 0, c2 = 0;
        bool any = false;
        for (SmallEnemy* e = enemies != nullptr ? enemies->NextEnemy(1) : nullptr; e != nullptr;
             e = enemies->NextEnemy(0))
        {
            any = true;
            if (e->IsNotDefeated() == 0) continue;
            const RwV3d* p = e->GetPosition();
            if (p == nullptr || !RwBBoxContainsPoint(&b.box, p)) continue;
            const RwInt32 type = e->GetObjectType();
            // A type equal to both kinds counts for kindA only, so with equal kinds c2 stays 0 and
            // wantedB must be 0.
            if (type == b.kindA)
                ++c1;
            else if (type == b.kindB)
                ++c2;
        }
        if (!any) return b.wantedA == 0 && b.wantedB == 0;
        // The counts must match exactly: with wantedA 2, a third enemy of that kind in the box
        // makes the test fail.
        return c1 == b.wantedA && c2 == b.wantedB;
    }
    // Here only wantedA matters, and the position comes from the frame's world matrix, so an enemy
    // without a frame is not counted.
    RwInt32 count = 0;
    for (SmallEnemy* e = enemies != nullptr ? enemies->NextEnemy(1) : nullptr; e != nullptr;
         e = enemies->NextEnemy(0))
    {
        if (e->IsNotDefeated() == 0) continue;
        RwFrame* frame = e->GetFrame();
        if (frame == nullptr) continue;
        const RwV3d& p = RwFrameGetWorldMatrix(frame)->pos;
        if (!RwBBoxContainsPoint(&b.box, &p)) continue;
        ++count;
        // The last enemy counted in the walk remains, even when the total does not match. The
        // other two tests never set this.
        b.countedEnemy = e;
    }
    return count == b.wantedA;
}

void EnemyCountBoxList::Update()
{
    // Boxes that the events add are looked at from the next update on.
    const std::size_t count = boxes.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (boxes[i].done != 0 || !holds(boxes[i])) continue;
        // Only the value 1 retires the box; with any other value the event runs again on every
        // update while the test holds.
        if (boxes[i].oneShot == 1) boxes[i].done = 1;
        // Running the event may add boxes; the index stays valid.
        events.RunEvent(boxes[i].event);
    }
}

// The pointer leads into the vector, so a later Add may invalidate it.
const EnemyCountBoxList::Box* EnemyCountBoxList::FindBox(RwInt32 key) const
{
    for (const Box& b : boxes)
        if (b.key == key) return &b;
    return nullptr;
}

SmallEnemy* EnemyCountBoxList::GetCountedEnemy(RwInt32 key) const
{
    const Box* b = FindBox(key);
    return b != nullptr ? b->countedEnemy : nullptr;
}

void ConditionWatchList::Add(RwInt32 kind, RwInt32 value, RwInt32 eventNumber)
{
    watches.push_back({kind, value, eventNumber});
}

void ConditionWatchList::Update()
{
    StageWorld* stage = GetStageWorld();
    BossObject* boss = stage != nullptr ? stage->GetBoss() : nullptr;
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    // Watches that the events add wait for the next update: an event that
    // adds a watch which holds at once cannot run itself without end.
    std::size_t toVisit = watches.size();
    // Counting visits keeps new watches out: with three watches, if the first fires and adds one,
    // two visits remain and cover the two old ones, now at indexes 0 and 1.
    for (std::size_t i = 0; toVisit > 0 && i < watches.size(); --toVisit)
    {
        // A copy is needed because the entry is erased before its event runs.
        const Watch w = watches[i];
        bool holds = false;
        switch (w.kind)
        {
        case 1: holds = boss == nullptr || boss->GetLife() <= w.value; break;
        case 2: holds = player != nullptr && player->GetPowerStars() >= w.value; break;
        case 3: holds = player != nullptr && player->GetMoney() >= w.value; break;
        // A stage without a boss never holds: there is no phase to test.
        case 4: holds = boss != nullptr && boss->finalPhase != 0; break;
        default: break;
        }
        if (!holds)
        {
            ++i;
            continue;
        }
        watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
        events.RunEvent(w.event);
    }
}

void EnterLeaveAreaList::Add(RwInt32 number, RwInt32 enterEvent, RwInt32 leaveEvent,
                             const RwV3d& maximum, const RwV3d& minimum)
{
    if (leaveEvent < 0 || number < 1) return;
    // Numbers come from the stage data's area list, which the file bounds.
    if (static_cast<std::size_t>(number) > areas.size())
        areas.resize(static_cast<std::size_t>(number));
    auto area = std::make_unique<Area>();
    *area = {enterEvent, leaveEvent, {maximum, minimum}, 1, number, 0};
    // Replacing an existing area leaves the count alone. The new area starts enabled and marked
    // outside, so a position already within it runs the enter event on the next update.
    if (!areas[static_cast<std::size_t>(number - 1)]) ++made;
    areas[static_cast<std::size_t>(number - 1)] = std::move(area);
}

bool EnterLeaveAreaList::Exists(RwInt32 number) const
{
    return number >= 1 && static_cast<std::size_t>(number) <= areas.size() &&
           areas[static_cast<std::size_t>(number - 1)] != nullptr;
}

// The inside mark is kept while disabled: if the position leaves during that time, the leave event
// runs on the first update after enabling.
void EnterLeaveAreaList::setEnabled(RwInt32 number, RwInt32 on)
{
    if (Exists(number)) areas[static_cast<std::size_t>(number - 1)]->enabled = on;
}

void EnterLeaveAreaList::Update()
{
    if (watched == nullptr) return;
    for (std::size_t i = 0; i < areas.size(); ++i)
    {
        Area* a = areas[i].get();
        if (a == nullptr || a->enabled == 0) continue;
        const bool in = RwBBoxContainsPoint(&a->box, watched);
        if (a->inside == 0 && in)
        {
            // The mark changes even when the event number is below 1 and nothing runs. The area is
            // not touched after RunEvent, which may replace it through Add.
            a->inside = 1;
            if (a->enterEvent >= 1) events.RunEvent(a->enterEvent);
        }
        else if (a->inside != 0 && !in)
        {
            a->inside = 0;
            if (a->leaveEvent >= 1) events.RunEvent(a->leaveEvent);
        }
    }
}

void RespawnerList::Add(RwInt32 objectType, const RwV3d* points, RwInt32 pointCount)
{
    // Zeroed objects make every point count as free, so the first update already considers them
    // all.
    Respawner r{};
    r.objectType = objectType;
    // The clamp protects the fixed array: a count of 8 keeps the first 5 points, and a negative
    // count keeps none.
    r.pointCount = std::clamp<RwInt32>(pointCount, 0, MaxPoints);
    for (RwInt32 i = 0; i < r.pointCount; ++i) r.points[i] = points[i];
    respawners.push_back(r);
}

void RespawnerList::make(Respawner& r, int point)
{
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    if (objects == nullptr) return;
    static const RwV3d xAxis{1, 0, 0};
    r.objects[point] = objects->CreateObject(r.objectType, &r.points[point], &xAxis, 0, 0);
}

namespace
{
bool isFree(InteractiveObject* object)
{
    return object == nullptr || object->GetState() == InteractiveObject::FreeState;
}
} // namespace

void RespawnerList::Update()
{
    StageWorld* stage = GetStageWorld();
    // Stage 15 gets no automatic respawning, but RespawnNow still works there.
    if (stage != nullptr && stage->GetStageNumber() == 15) return;
    for (Respawner& r : respawners)
        for (int i = 0; i < r.pointCount; ++i)
        {
            if (!isFree(r.objects[i])) continue;
            // An unset view test counts as not outside, so Update then creates nothing.
            if (outsideView && outsideView(r.points[i], 30.0f))
                make(r, i);
            else
                r.objects[i] = nullptr; // tested again next time
        }
}

// Fills the free points of every respawner of this type without asking the view test, so objects
// can appear in sight.
void RespawnerList::RespawnNow(RwInt32 objectType)
{
    for (Respawner& r : respawners)
    {
        if (r.objectType != objectType) continue;
        for (int i = 0; i < r.pointCount; ++i)
            if (isFree(r.objects[i])) make(r, i);
    }
}

// A member of 0 counts as already struck, so 4, 7, 0, 0, 0, 0 waits only for events 4 and 7. The
// caller must supply all six values.
void EventGroupList::Add(RwInt32 resultEvent, const RwInt32 members[6])
{
    Group g{};
    std::copy(members, members + 6, g.members);
    g.result = resultEvent;
    groups.push_back(g);
}

// One number clears every member equal to it, across all groups. Nothing runs here; a completed
// group waits for Update.
void EventGroupList::Strike(const RwInt32* numbers, RwInt32 count)
{
    if (count <= 0) return;
    for (Group& g : groups)
        for (RwInt32& m : g.members)
            for (RwInt32 i = 0; i < count; ++i)
                if (m == numbers[i]) m = 0;
}

void EventGroupList::Update()
{
    bool ready = true;
    // Groups that the result events add wait for the next update.
    std::size_t toVisit = groups.size();
    for (std::size_t i = 0; toVisit > 0 && i < groups.size(); --toVisit)
    {
        const bool complete =
            std::all_of(groups[i].members, groups[i].members + 6, [](RwInt32 m) { return m == 0; });
        if (!complete)
        {
            ready = false;
            ++i;
            continue;
        }
        // An incomplete group holds back all later ones: with complete, incomplete, complete, the
        // first fires and the third waits.
        if (!ready)
        {
            ++i;
            continue;
        }
        const RwInt32 result = groups[i].result;
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(i));
        events.RunEvent(result);
    }
}
