// Five more of the stage event manager's sub-managers, which watch the stage
// every frame and raise events: enemy-count boxes, condition watches on the
// boss and the player, enter and leave areas, respawners of interactive
// objects, and event groups that fire once all their members have run.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/stageservices.h"

#include <functional>
#include <memory>
#include <vector>

class SmallEnemy;
class InteractiveObject;
class SpecialObjectManager;

class EnemyCountBoxList
{
public:
    EnemyCountBoxList(StageEventManager& events, SpecialObjectManager& specials)
        : events(events), specials(specials)
    {
    }
    struct Box
    {
        RwBBox box; // maximum corner, then minimum corner
        RwInt32 key;
        RwInt32 kindA, wantedA, kindB, wantedB;
        RwInt32 event;
        SmallEnemy* countedEnemy;
        RwInt32 noVolume;
        RwInt32 oneShot;
        RwInt32 done;
    };
    // Appends the box and queues n.
    void Add(RwInt32 eventNumber, RwInt32 key, const RwBBox& box, RwInt32 kindA, RwInt32 wantedA,
             RwInt32 kindB, RwInt32 wantedB, RwInt32 noVolume, RwInt32 oneShot, RwInt32 boxEvent);
    void Update();
    const Box* FindBox(RwInt32 key) const;
    SmallEnemy* GetCountedEnemy(RwInt32 key) const;

private:
    bool holds(Box& box);

    StageEventManager& events;
    SpecialObjectManager& specials;
    std::vector<Box> boxes;
};

class ConditionWatchList
{
public:
    explicit ConditionWatchList(StageEventManager& events) : events(events) {}
    // kind 1 the boss gone or its life at most value; 2 the player's power
    // stars at least value; 3 its money at least value; 4 the boss in its
    // final phase. Other kinds never hold.
    void Add(RwInt32 kind, RwInt32 value, RwInt32 eventNumber);
    void Update();
    std::size_t GetCount() const { return watches.size(); }

private:
    struct Watch
    {
        RwInt32 kind, value, event;
    };
    StageEventManager& events;
    std::vector<Watch> watches;
};

class EnterLeaveAreaList
{
public:
    explicit EnterLeaveAreaList(StageEventManager& events) : events(events) {}
    // A negative leave event makes no area. Numbers of 1 or more are kept;
    // the list grows beyond its first 30 places as the stage needs.
    void Add(RwInt32 number, RwInt32 enterEvent, RwInt32 leaveEvent, const RwV3d& maximum,
             const RwV3d& minimum);
    void SetWatchedPosition(RwV3d* position) { watched = position; }
    void Enable(RwInt32 number) { setEnabled(number, 1); }
    void Disable(RwInt32 number) { setEnabled(number, 0); }
    void Update();
    bool Exists(RwInt32 number) const;
    RwInt32 GetMadeCount() const { return made; }

private:
    struct Area
    {
        RwInt32 enterEvent, leaveEvent;
        RwBBox box;
        RwInt32 enabled, number, inside;
    };
    void setEnabled(RwInt32 number, RwInt32 on);

    StageEventManager& events;
    std::vector<std::unique_ptr<Area>> areas; // by number - 1
    RwInt32 made = 0;
    RwV3d* watched = nullptr;
};

class RespawnerList
{
public:
    // Asked for every respawn point: whether a sphere there is entirely
    // outside the main camera's view.
    using ViewTest = std::function<bool(const RwV3d& centre, RwReal radius)>;

    explicit RespawnerList(ViewTest outsideView) : outsideView(std::move(outsideView)) {}
    static constexpr int MaxPoints = 5;
    void Add(RwInt32 objectType, const RwV3d* points, RwInt32 pointCount);
    void Update();
    void RespawnNow(RwInt32 objectType);
    std::size_t GetCount() const { return respawners.size(); }

private:
    struct Respawner
    {
        InteractiveObject* objects[MaxPoints];
        RwV3d points[MaxPoints];
        RwInt32 objectType;
        RwInt32 pointCount;
    };
    void make(Respawner& r, int point);

    ViewTest outsideView;
    std::vector<Respawner> respawners;
};

class EventGroupList
{
public:
    explicit EventGroupList(StageEventManager& events) : events(events) {}
    void Add(RwInt32 resultEvent, const RwInt32 members[6]);
    // Every member equal to one of the numbers becomes 0.
    void Strike(const RwInt32* numbers, RwInt32 count);
    // Complete groups fire in list order while no incomplete group stands
    // before them.
    void Update();
    std::size_t GetCount() const { return groups.size(); }

private:
    struct Group
    {
        RwInt32 members[6];
        RwInt32 result;
    };
    StageEventManager& events;
    std::vector<Group> groups;
};
