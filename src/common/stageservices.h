// What the game-object services see of the stage and of the small-enemy
// manager: the stage world behind its global pointer (null outside the
// stages), the trigger boxes of the stage events, and the path-finding
// interface. The stage subsystem derives the concrete classes.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

#include <cstdint>

struct RwWorld;
struct RpLight;
class MainChar;      // the player (src/common/playerservices.h)
class BossObject;    // the stage's boss (src/common/bossservices.h)
class CameraManager; // the stage cameras (src/services)

class SmallEnemy; // src/common/enemyservices.h

class SmallEnemyManager
{
public:
    virtual ~SmallEnemyManager() = default;
    // The enemy whose behaviour the manager is running at the moment of the
    // call, or null between enemy updates.
    virtual GameObject* GetUpdatingEnemy() = 0;

    // What the stage events use; the defaults are those of a stage without
    // enemies. restart 1 answers the first enemy of every array, 0 the
    // next; null at the end.
    virtual SmallEnemy* NextEnemy(RwInt32 restart)
    {
        (void)restart;
        return nullptr;
    }
    virtual SmallEnemy* FindEnemy(RwInt32 enemyId)
    {
        (void)enemyId;
        return nullptr;
    }
    virtual RwInt32 GetEnemyCount() { return 0; }
    virtual void DisableAllAwareness() {}
    virtual void EnableAllAwareness() {}
    // The enemies inside the box (x and z) that are not held start their
    // special state.
    virtual void TriggerInBox(const RwBBox& box) { (void)box; }
    virtual void SetActiveInBox(RwInt32 active, const RwBBox& box)
    {
        (void)active;
        (void)box;
    }
};

class StageWorld
{
public:
    virtual ~StageWorld() = default;
    virtual RwWorld* GetCollisionWorld() = 0;
    // May be null: camera queries then run against the collision world.
    virtual RwWorld* GetCameraCollisionWorld() = 0;
    virtual void* GetPathFinderData() = 0;
    virtual SmallEnemyManager* GetSmallEnemyManager() = 0;
    // The first actor of the stage's actor list of that type, or null.
    virtual GameObject* FindActorByType(RwInt32 type) = 0;
    // The stage being played (0 the home stage); its music is 100000 + it.
    // Doubles that do not care answer the home stage.
    virtual RwInt32 GetStageNumber() { return 0; }

    // The rest answer what a stage without the thing has: doubles override
    // only what their test needs.
    virtual MainChar* GetPlayer() { return nullptr; }
    // Also where the window procedure's arrow keys and mouse go.
    virtual CameraManager* GetCameraManager() { return nullptr; }
    // 1 the first playable character, 2 the second.
    virtual RwInt32 GetCharacter() { return 1; }
    // The object type (109 to 115) of the partner that goes with the player,
    // 0 when none does.
    virtual RwInt32 GetPartnerType() { return 0; }
    virtual BossObject* GetBoss() { return nullptr; }
    // While set the stage does not update its boss.
    virtual bool IsBossPaused() { return false; }
    virtual void SetBossPaused(bool paused) { (void)paused; }
    // index 0 or 1; either light may be missing.
    virtual RpLight* GetStageLight(RwInt32 index)
    {
        (void)index;
        return nullptr;
    }
    // The world that is drawn (a shadow receiver).
    virtual RwWorld* GetRenderWorld() { return nullptr; }

    // What the scene switcher copies into the running game's data when a
    // stage ends.
    struct StageEndValues
    {
        std::uint32_t stageCleared = 0;
        RwInt32 stageNumber = 0;
        RwInt32 money = 0;
        std::uint32_t counts[9] = {};
    };
    virtual void GetStageEndValues(StageEndValues& out) { out = StageEndValues{}; }
    // The stage state's pause flag: set while the game is paused over the
    // stage (the pause screen, the stage-failed screen); the HUD's stage-16
    // gauges stand still then.
    virtual std::uint32_t GetPauseFlag() { return 0; }
};

namespace stageservices_detail
{
inline StageWorld*& stageWorldSlot()
{
    static StageWorld* world = nullptr;
    return world;
}
} // namespace stageservices_detail

inline StageWorld* GetStageWorld()
{
    return stageservices_detail::stageWorldSlot();
}
// The stage sets it when its world has loaded and clears it when it leaves;
// tests install doubles.
inline void SetStageWorld(StageWorld* world)
{
    stageservices_detail::stageWorldSlot() = world;
}

// The stage event manager as the other subsystems see it: event numbers
// queued for its next update. Exists only while a stage runs; callers test
// for it before they queue.
class StageEventManager
{
public:
    virtual ~StageEventManager() = default;
    // callerCode is not used (the screens pass 0, the cameras 408); numbers
    // outside 1 to the stage's event count are ignored.
    virtual void QueueEvent(RwInt32 callerCode, RwInt32 eventNumber) = 0;
    // Runs the event at once; numbers of 0 or below do nothing.
    virtual void RunEvent(RwInt32 eventNumber) { (void)eventNumber; }
    // Nonzero while the stage events freeze the game (the HUD's energy bar
    // and the warning counter stand still).
    virtual std::uint32_t GetFreezeFlag() { return 0; }
    // Nonzero while an event holds the stage (no camera reset then).
    virtual std::uint32_t GetEventMode() { return 0; }
    // Nonzero: the stage-clear camera model is placed by the matrix the event
    // supplies; 0: from the player's position and facing.
    virtual std::uint32_t GetClearCameraByMatrix() { return 0; }
    // The stage's target for a mission (from its event data); 0 when the
    // mission has none or the index is outside the table.
    virtual RwInt32 GetMissionTarget(RwInt32 mission)
    {
        (void)mission;
        return 0;
    }
    // The world position of that target (the HUD's radar shows it); null
    // when the mission has none.
    virtual const RwV3d* GetMissionTargetPosition(RwInt32 mission)
    {
        (void)mission;
        return nullptr;
    }
};

namespace stageservices_detail
{
inline StageEventManager*& stageEventManagerSlot()
{
    static StageEventManager* manager = nullptr;
    return manager;
}
} // namespace stageservices_detail

inline StageEventManager* GetStageEventManager()
{
    return stageservices_detail::stageEventManagerSlot();
}
inline void SetStageEventManager(StageEventManager* manager)
{
    stageservices_detail::stageEventManagerSlot() = manager;
}

// The stage event manager's trigger box list is called EventTriggerList
// (other code knows it as TriggerBoxList).
// A trigger box of the stage event manager (object type 403): a game object
// with a world-space box of its own, which the collision registry keeps a
// pointer to while the box is registered.
class EventTriggerBox : public GameObject
{
public:
    RwInt32 GetObjectType() override { return 403; }
    RwBBox box{{0, 0, 0}, {0, 0, 0}};
};

// The stage's path-finding interface. Every face query succeeds and writes
// no face, so callers must not read a face they did not fill themselves.
struct PathFinderStub
{
    static RwInt32 FindFace(RwReal x, RwReal y, RwReal z, void* data, RwV3d* face)
    {
        (void)x;
        (void)y;
        (void)z;
        (void)data;
        (void)face;
        return 1;
    }
    static RwInt32 ApplyGevId(RwInt32 id)
    {
        (void)id;
        return 1;
    }
    // Obstacles are accepted and not kept.
    static RwInt32 AddObstacle(const RwBBox* box)
    {
        (void)box;
        return 1;
    }
    static RwInt32 RemoveObstacle(const RwBBox* box)
    {
        (void)box;
        return 1;
    }
};

// The stage game states (ids 3 and 4) are the stage subsystem's classes; the
// game-state factory makes them through the maker the stage installs. Until
// then (and for other ids) it answers null and the switcher runs without a
// state.
class GameState; // src/framework/GameState.h
using StageStateMaker = GameState* (*)(RwInt32 id);

namespace stageservices_detail
{
inline StageStateMaker& stageStateMakerSlot()
{
    static StageStateMaker maker = nullptr;
    return maker;
}
} // namespace stageservices_detail

inline void SetStageStateMaker(StageStateMaker maker)
{
    stageservices_detail::stageStateMakerSlot() = maker;
}
inline GameState* MakeStageState(RwInt32 id)
{
    const StageStateMaker maker = stageservices_detail::stageStateMakerSlot();
    return maker != nullptr && (id == 3 || id == 4) ? maker(id) : nullptr;
}
