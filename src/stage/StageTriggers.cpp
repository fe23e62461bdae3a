/*
 * Turns elapsed time and positions inside boxes into stage events, and keeps a set of boxes known
 * to the collision registry and the path finder. The timed and switch lists do their work in
 * Update, while the trigger box list acts as soon as Add, Remove or RestoreBoxes is called. Arm,
 * Disarm, Add and Remove only queue a notice carrying the caller's event number; a switch box that
 * is entered runs its own event directly. The save and restore pairs put back a recorded state and
 * do nothing before the first save.
 */
#include "src/stage/StageTriggers.h"

#include "engine/core/rwvector.h"
#include "src/common/bossservices.h"
#include "src/common/playerservices.h"
#include "src/services/collisionregistry.h"

void TimedEventList::Add(RwInt32 mode, RwReal period, RwInt32 eventNumber)
{
    entries.push_back({period, 0.0f, mode, eventNumber});
}

void TimedEventList::Update(RwReal dt)
{
    for (std::size_t i = 0; i < entries.size();)
    {
        Entry& e = entries[i];
        e.elapsed += dt;
        if (e.elapsed >= e.period)
        {
            // Keeping the remainder holds the average rate: with period 1.0 and elapsed 1.2, 0.2
            // carries over. One update queues an entry at most once, so a long dt is worked off
            // over later updates.
            if (e.mode == 2) e.elapsed -= e.period;
            const RwInt32 mode = e.mode;
            events.QueueEvent(401, e.event);
            if (mode == 1)
            {
                // The next entry slides into index i, so the loop goes on without advancing.
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
}

void EventSwitchList::Add(RwInt32 number, RwInt32 eventNumber, const RwV3d& maximum,
                          const RwV3d& minimum, RwInt32 watchBoss)
{
    boxes.push_back({{maximum, minimum}, number, 1, eventNumber, watchBoss});
}

void EventSwitchList::setArmed(RwInt32 eventNumber, RwInt32 number, RwInt32 armed)
{
    for (Box& b : boxes)
        if (b.number == number)
        {
            b.armed = armed;
            events.QueueEvent(402, eventNumber);
            return;
        }
}

void EventSwitchList::Arm(RwInt32 eventNumber, RwInt32 number)
{
    setArmed(eventNumber, number, 1);
}

void EventSwitchList::Disarm(RwInt32 eventNumber, RwInt32 number)
{
    setArmed(eventNumber, number, 0);
}

// Without a player or a position the pointer from an earlier update or SetWatchedPosition stays in
// use.
void EventSwitchList::Update()
{
    StageWorld* stage = GetStageWorld();
    // The watched position is the player's current one.
    if (stage != nullptr)
        if (MainChar* player = stage->GetPlayer())
            if (RwV3d* position = player->GetPosition()) watched = position;
    // Running an event can add boxes: walk by index, the new ones from the
    // next update on.
    const std::size_t count = boxes.size();
    // Each access indexes boxes afresh, because an added box may move the whole vector.
    for (std::size_t i = 0; i < count; ++i)
    {
        if (boxes[i].armed == 0) continue;
        const RwV3d* point = nullptr;
        if (boxes[i].watchBoss != 0)
        {
            BossObject* boss = stage != nullptr ? stage->GetBoss() : nullptr;
            point = boss != nullptr ? boss->GetPosition() : nullptr;
        }
        else
        {
            point = watched;
        }
        if (point == nullptr || !RwBBoxContainsPoint(&boxes[i].box, point)) continue;
        // Disarming comes before the event, so an event that arms this same box again has the last
        // word.
        boxes[i].armed = 0;
        events.RunEvent(boxes[i].event);
    }
}

void EventSwitchList::SaveFlags()
{
    savedFlags.clear();
    for (const Box& b : boxes) savedFlags.push_back(b.armed);
    saved = true;
}

// Flags are matched by position: with three saved and five boxes present, the last two keep their
// current state.
void EventSwitchList::RestoreFlags()
{
    if (!saved || savedFlags.empty()) return;
    for (std::size_t i = 0; i < boxes.size() && i < savedFlags.size(); ++i)
        boxes[i].armed = savedFlags[i];
}

TriggerBoxList::~TriggerBoxList()
{
    for (auto& box : boxes) release(*box);
}

// Withdraws the box's address from both holders. The memory is freed by the caller afterwards, so
// this must come before any erase or clear.
void TriggerBoxList::release(TriggerBox& box)
{
    if (PathFinderStub* finder = GetStagePathFinder()) finder->RemoveObstacle(&box.box);
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->RemoveTriggerBox(&box);
}

void TriggerBoxList::registerBox(TriggerBox& box, const RwBBox& wake)
{
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->AddTriggerBox(&box);
    StageWorld* stage = GetStageWorld();
    if (stage != nullptr)
    {
        if (SmallEnemyManager* enemies = stage->GetSmallEnemyManager()) enemies->TriggerInBox(wake);
        if (PathFinderStub* finder = stage->GetPathFinder()) finder->AddObstacle(&box.box);
    }
}

// Turns a centre and half extents into corners: centre x 5 and half x 2 give 3 to 7, and a wake
// range of -7 to 17.
void TriggerBoxList::Add(RwInt32 eventNumber, RwInt32 key, const RwV3d& centre, const RwV3d& half)
{
    auto box = std::make_unique<TriggerBox>();
    box->box.sup = {centre.x + half.x, centre.y + half.y, centre.z + half.z};
    box->box.inf = {centre.x - half.x, centre.y - half.y, centre.z - half.z};
    box->eventNumber = eventNumber;
    box->key = key;
    // The enemies are woken in the box widened by 10 on x and z.
    RwBBox wake = box->box;
    wake.sup.x += 10;
    wake.sup.z += 10;
    wake.inf.x -= 10;
    wake.inf.z -= 10;
    // Moving the unique_ptr leaves the box itself in place on the heap, so this reference and the
    // registered address survive growth of the vector.
    TriggerBox& added = *box;
    boxes.push_back(std::move(box));
    registerBox(added, wake);
    events.QueueEvent(403, eventNumber);
}

void TriggerBoxList::Remove(RwInt32 eventNumber, RwInt32 key)
{
    for (auto it = boxes.begin(); it != boxes.end(); ++it)
    {
        if ((*it)->key != key) continue;
        release(**it);
        boxes.erase(it);
        events.QueueEvent(403, eventNumber);
        return;
    }
}

void TriggerBoxList::SaveBoxes()
{
    savedBoxes.clear();
    savedEvents.clear();
    for (const auto& box : boxes)
    {
        savedBoxes.push_back(box->box);
        savedEvents.push_back(box->eventNumber);
    }
    saved = true;
}

void TriggerBoxList::RestoreBoxes()
{
    // The flag tells an empty save from no save: restoring an empty one clears the list.
    if (!saved) return;
    for (auto& box : boxes) release(*box);
    boxes.clear();
    for (std::size_t i = 0; i < savedBoxes.size(); ++i)
    {
        auto box = std::make_unique<TriggerBox>();
        box->box = savedBoxes[i];
        box->eventNumber = savedEvents[i];
        TriggerBox& added = *box;
        boxes.push_back(std::move(box));
        // A restored box wakes enemies only within its own bounds, not the widened ones, and no
        // event is queued.
        registerBox(added, added.box);
    }
}
