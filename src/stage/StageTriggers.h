// Three of the stage event manager's sub-managers: timed events (delays and
// repeating timers), switch boxes (regions that run an event once when the
// player or the boss walks in) and trigger boxes (box objects that events
// put into and take out of the collision registry, waking the enemies in
// them).
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/stageservices.h"

#include <memory>
#include <vector>

class TimedEventList
{
public:
    explicit TimedEventList(StageEventManager& events) : events(events) {}
    // mode 1 once, 2 repeating; any other mode queues on every update once
    // the period has passed.
    void Add(RwInt32 mode, RwReal period, RwInt32 eventNumber);
    void Update(RwReal dt);
    std::size_t GetCount() const { return entries.size(); }

private:
    struct Entry
    {
        RwReal period;
        RwReal elapsed;
        RwInt32 mode;
        RwInt32 event;
    };
    StageEventManager& events;
    std::vector<Entry> entries;
};

class EventSwitchList
{
public:
    explicit EventSwitchList(StageEventManager& events) : events(events) {}
    // An armed box from its two corners; number is its 1-based switch record.
    void Add(RwInt32 number, RwInt32 eventNumber, const RwV3d& maximum, const RwV3d& minimum,
             RwInt32 watchBoss);
    void SetWatchedPosition(RwV3d* position) { watched = position; }
    // The first box with that number becomes armed (or disarmed) and n is
    // queued; nothing when no box has the number.
    void Arm(RwInt32 eventNumber, RwInt32 number);
    void Disarm(RwInt32 eventNumber, RwInt32 number);
    void Update();
    void SaveFlags();
    void RestoreFlags();
    std::size_t GetCount() const { return boxes.size(); }
    bool IsArmed(std::size_t index) const { return boxes.at(index).armed != 0; }

private:
    struct Box
    {
        RwBBox box;
        RwInt32 number;
        RwInt32 armed;
        RwInt32 event;
        RwInt32 watchBoss;
    };
    void setArmed(RwInt32 eventNumber, RwInt32 number, RwInt32 armed);

    StageEventManager& events;
    std::vector<Box> boxes;
    RwV3d* watched = nullptr;
    std::vector<RwInt32> savedFlags;
    bool saved = false;
};

// A box of the trigger box list: a game object of type 403.
class TriggerBox : public EventTriggerBox
{
public:
    RwInt32 eventNumber = 0;
    RwInt32 key = 0; // the trigger-box record number
};

// Other code knows this list as EventTriggerList.
class TriggerBoxList
{
public:
    explicit TriggerBoxList(StageEventManager& events) : events(events) {}
    ~TriggerBoxList();
    TriggerBoxList(const TriggerBoxList&) = delete;
    TriggerBoxList& operator=(const TriggerBoxList&) = delete;

    void Add(RwInt32 eventNumber, RwInt32 key, const RwV3d& centre, const RwV3d& half);
    // The first box with the key is removed and n queued; nothing otherwise.
    void Remove(RwInt32 eventNumber, RwInt32 key);
    void Render() {}
    void SaveBoxes();
    void RestoreBoxes();
    std::size_t GetCount() const { return boxes.size(); }
    const TriggerBox& GetBox(std::size_t index) const { return *boxes.at(index); }

private:
    void release(TriggerBox& box);
    void registerBox(TriggerBox& box, const RwBBox& wake);

    StageEventManager& events;
    std::vector<std::unique_ptr<TriggerBox>> boxes;
    bool saved = false;
    std::vector<RwBBox> savedBoxes;
    std::vector<RwInt32> savedEvents;
};
using EventTriggerList = TriggerBoxList;
