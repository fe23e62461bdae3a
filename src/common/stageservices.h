// What the rest of the game sees of the stage: the stage world behind its
// global pointer (null outside the stages), the stage event manager and its
// set pieces, the trigger boxes, the path-finding interface, the spotlights,
// the ground impact and the stage game state's makers. The stage subsystem
// derives the concrete classes (in a namespace of its own where a name is
// taken here).
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/enemyservices.h"
#include "src/common/gameobject.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct RwAtomic;
struct RwMatrix;
struct RwWorld;
struct RpLight;
class MainChar;             // the player (src/common/playerservices.h)
class StagePartner;         // src/common/playerservices.h
class BossObject;           // the stage's boss (src/common/bossservices.h)
class CameraManager;        // the stage cameras (src/services)
class StageHint;            // control texts and hints (src/ui)
class MenuCharModel;        // src/common/frontendservices.h
class SpecialObjectManager; // below
class PathFinderStub;       // below

class StageWorld
{
public:
    virtual ~StageWorld() = default;
    virtual RwWorld* GetCollisionWorld() = 0;
    // May be null: camera queries then run against the collision world.
    virtual RwWorld* GetCameraCollisionWorld() = 0;
    // Null on the stages without one.
    virtual PathFinderStub* GetPathFinder() = 0;
    virtual SmallEnemyManager* GetSmallEnemyManager() = 0;
    // The first actor of the stage's actor list of that type, or null.
    virtual GameObject* FindActorByType(RwInt32 type) = 0;
    // The stage being played (0 the home stage); its music is 100000 + it.
    virtual RwInt32 GetStageNumber() = 0;

    virtual MainChar* GetPlayer() = 0;
    // Also where the window procedure's arrow keys and mouse go.
    virtual CameraManager* GetCameraManager() = 0;
    // 1 the first playable character, 2 the second.
    virtual RwInt32 GetCharacter() = 0;
    // The object type (109 to 115) of the partner that goes with the player,
    // 0 when none does.
    virtual RwInt32 GetPartnerType() = 0;
    virtual BossObject* GetBoss() = 0;
    // A boss that removes itself when beaten empties the boss field (only
    // while the field holds that boss).
    virtual void ClearBoss(BossObject* boss) = 0;
    // While set the stage does not update its boss.
    virtual bool IsBossPaused() = 0;
    virtual void SetBossPaused(bool paused) = 0;
    // index 0 or 1; either light may be missing.
    virtual RpLight* GetStageLight(RwInt32 index) = 0;
    // The world that is drawn (a shadow receiver).
    virtual RwWorld* GetRenderWorld() = 0;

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
    virtual std::uint32_t GetPauseFlag() = 0;

    // The stage's managers and helpers; null when the stage has none. The
    // behaviour cache, the special effects and the interactive objects are
    // reached through their own accessors only (GetFsmCache, GetSpecEffMan,
    // GetInteractiveObjectManager), which the stage slot installer sets.
    virtual StageHint* GetStageHint() = 0;
    // The menu character model the stage keeps for the clothes and the
    // stage-failed screens.
    virtual MenuCharModel* GetMenuCharModel() = 0;
    // The partners a stage event has stopped (at most two, rebuilt every
    // frame): the ones enemies may take as targets besides the player.
    virtual RwInt32 GetListedTypeCount() = 0;
    virtual RwInt32 GetListedType(RwInt32 index) = 0;
    // The first partner of the actor list with that type, or null.
    virtual StagePartner* FindPartner(RwInt32 type) = 0;
    // An enemy of the kind was defeated: the stage counts it (kinds 7, 16
    // and 25 apart) for the game's tallies.
    virtual void AddEnemyDefeat(RwInt32 kind) = 0;
    // Takes the first partner of that type off the actor list, releases and
    // deletes it (a follower out of stamina leaves this way).
    virtual void RemoveActor(RwInt32 type) = 0;

    // The atomic render callback that the player's environment-map look
    // draws with, kept by the first atomic it is put on; null until then.
    RwAtomic* (*savedAtomicRender)(RwAtomic* atomic) = nullptr;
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
    virtual void RunEvent(RwInt32 eventNumber) = 0;
    // Nonzero while the stage events freeze the game (the HUD's energy bar
    // and the warning counter stand still).
    virtual std::uint32_t GetFreezeFlag() = 0;
    // The mystery box raises the flag itself when it freezes the player and
    // the enemies; an event with the ending freeze mode clears it again.
    virtual void SetFreezeFlag(std::uint32_t on) = 0;
    // Nonzero while an event holds the stage (no camera reset then).
    virtual std::uint32_t GetEventMode() = 0;
    // Nonzero: the stage-clear camera model is placed by the matrix the event
    // supplies; 0: from the player's position and facing.
    virtual std::uint32_t GetClearCameraByMatrix() = 0;
    // The world position of a mission's target (0-based; from the stage data;
    // the HUD's radar shows it); null when the mission has none.
    virtual const RwV3d* GetMissionTargetPosition(RwInt32 mission) = 0;

    // RunEvent with the executor's result (0 for numbers of 0 or below).
    virtual RwInt32 RunEventResult(RwInt32 eventNumber) = 0;
    // Runs the event registered as the player-down event (event type 702)
    // and answers the executor's result; 0 and nothing done when none was
    // registered. The player calls it when its health runs out.
    virtual RwInt32 RunPlayerDownEvent() = 0;
    // Carries out one event's action now, without its queue bookkeeping.
    virtual RwInt32 ExecuteEvent(RwInt32 eventNumber) = 0;
    // The flag events of type 415 set or clear; 1 at stage start.
    virtual RwInt32 GetEventFlag() = 0;
    // The stage data's activation boxes (each a box and an on flag), which
    // the enemy manager applies after the spawns. Answers 0 past the end.
    virtual RwInt32 GetActivationBoxCount() = 0;
    virtual RwInt32 GetActivationBox(RwInt32 index, RwBBox* box, RwInt32* on) = 0;
    // The boss points of the stage data, 12 bytes each; the caller's array
    // holds GetBossPointCount of them.
    virtual RwInt32 GetBossPointCount() = 0;
    virtual void GetBossPoints(RwV3d* out) = 0;
    // Field 7 of enemy-group record n; -1 when there is none.
    virtual RwInt32 GetEnemyGroupId(RwInt32 index) = 0;
    // Opens (1) or closes (0) the special object of kind 12 + n.
    virtual void SetSpecialObjectState(RwInt32 n, RwInt32 state) = 0;
    // Makes the destroyed interactive objects of the type again at their
    // respawn points.
    virtual void RespawnObjects(RwInt32 objectType) = 0;
    // The stage's set pieces; null when there are none.
    virtual SpecialObjectManager* GetSpecialObjectManager() = 0;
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

// The stage event manager keeps its trigger boxes in a TriggerBoxList
// (src/stage; the collision code's texts call it EventTriggerList).
// A trigger box of the stage event manager (object type 403): a game object
// with a world-space box of its own, which the collision registry keeps a
// pointer to while the box is registered.
class EventTriggerBox : public GameObject
{
public:
    RwInt32 GetObjectType() override { return 403; }
    RwBBox box{{0, 0, 0}, {0, 0, 0}};
};

// The stage's set pieces (doors, shutters, turntables, bombs and the
// rest), as far as the rest of the game commands them.
class SpecialObjectManager
{
public:
    virtual ~SpecialObjectManager() = default;
    virtual void Update(RwReal dt) = 0;
    virtual void Render() = 0;
    // The positions of the trigger volumes (kind 33) standing in the stage.
    virtual void GetVolumePositions(std::vector<RwV3d>& out) const = 0;
    virtual RwInt32 CheckSpecialObject(RwInt32 id) const = 0;
    // The first object of kind 12 + (n & 255) runs its open (state not 0)
    // or close animation.
    virtual void SetSpecialObjectState(RwInt32 n, RwInt32 state) = 0;
    virtual void LoadSpecialModel(RwInt32 model) = 0;
    virtual void SaveCheckpoint() = 0;
    virtual void RestoreCheckpoint() = 0;
    // Deletes every trigger volume whose position lies in the cube centre
    // +- halfSize.
    virtual void RemoveVolumesInBox(const RwV3d& centre, RwReal halfSize) = 0;
    // The enemy launcher of that id sends out a small enemy.
    virtual void FireEnemyLoader(RwInt32 id) = 0;
    // The object leaves the stage: no set piece may keep it as a rider.
    virtual void ForgetRider(GameObject* rider) = 0;
};

// The stage's path finder: which navigation-mesh face lies under a point and
// a route from one place to another. The stage makes one through the
// installed maker as it loads (every stage but 0, 12 and 16) and tells it the
// names of the stage's mesh files. Every question answers 1 (success); an
// answer may leave its outputs as the caller set them, so callers fill the
// face or the route count before asking and read only what they filled or
// the finder wrote.
class PathFinderStub
{
public:
    virtual ~PathFinderStub() = default;

    // The stages that have one.
    static bool StageHasPathFinder(RwInt32 stageNumber)
    {
        return stageNumber != 0 && stageNumber != 12 && stageNumber != 16;
    }
    // "PathMesh\MeshEx_%02d.txt" and "PathMesh\NaviEx_%02d".
    static std::string MeshFileName(RwInt32 stageNumber)
    {
        return numbered("PathMesh\\MeshEx_%02d.txt", stageNumber);
    }
    static std::string NavigationFileName(RwInt32 stageNumber)
    {
        return numbered("PathMesh\\NaviEx_%02d", stageNumber);
    }

    virtual RwInt32 Load(const char* meshFileName, const char* navigationFileName) = 0;
    virtual RwInt32 Release() = 0;
    // size: the asking enemy's size (may be null); face: three corners.
    virtual RwInt32 FindFace(RwV3d point, const RwReal* size, RwV3d* face) = 0;
    // points: where the route's points are; count: how many.
    virtual RwInt32 FindPath(RwV3d start, RwV3d goal, RwV3d** points, RwInt32* count) = 0;
    // A trigger box was added or removed.
    virtual RwInt32 AddObstacle(const RwBBox* box) = 0;
    virtual RwInt32 RemoveObstacle(const RwBBox* box) = 0;
    // One id of a stage group.
    virtual RwInt32 ApplyGevId(RwInt32 id) = 0;
    // The distance between two places over the mesh.
    virtual RwReal Distance(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f) = 0;
    // The mesh's further queries, named by their argument counts; nothing in
    // the game asks them.
    virtual RwInt32 Query4(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d) = 0;
    virtual RwInt32 Query6(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f) = 0;
    virtual RwInt32 Query8(RwInt32 a, RwInt32 b, RwInt32 c, RwInt32 d, RwInt32 e, RwInt32 f,
                           RwInt32 g, RwInt32 h) = 0;
    virtual RwInt32 Query1(RwInt32 a) = 0;

private:
    static std::string numbered(const char* format, RwInt32 stageNumber)
    {
        char name[64];
        std::snprintf(name, sizeof name, format, static_cast<int>(stageNumber));
        return name;
    }
};

// The maker the stage subsystem installs at start-up; without one a stage
// has no path finder.
using PathFinderMaker = PathFinderStub* (*)();
namespace stageservices_detail
{
inline PathFinderMaker& pathFinderMakerSlot()
{
    static PathFinderMaker maker = nullptr;
    return maker;
}
} // namespace stageservices_detail
inline void SetPathFinderMaker(PathFinderMaker maker)
{
    stageservices_detail::pathFinderMakerSlot() = maker;
}
inline PathFinderStub* MakePathFinder()
{
    const PathFinderMaker maker = stageservices_detail::pathFinderMakerSlot();
    return maker != nullptr ? maker() : nullptr;
}

// The running stage's path finder, or null (no stage, or one without).
inline PathFinderStub* GetStagePathFinder()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPathFinder() : nullptr;
}
// The enemies' questions to the running stage's path finder. Where the stage
// has none they answer as it would: success, nothing written.
inline RwInt32 StageFindFace(RwV3d point, const RwReal* size, RwV3d* face)
{
    PathFinderStub* finder = GetStagePathFinder();
    return finder != nullptr ? finder->FindFace(point, size, face) : 1;
}
inline RwInt32 StageFindPath(RwV3d start, RwV3d goal, RwV3d** points, RwInt32* count)
{
    PathFinderStub* finder = GetStagePathFinder();
    return finder != nullptr ? finder->FindPath(start, goal, points, count) : 1;
}

// The spotlights of stage 13: a light cone on a world matrix (kind 0 or 1).
// Exists only on the stages that have them.
class SpotlightManager
{
public:
    virtual ~SpotlightManager() = default;
    virtual void Add(const RwMatrix* target, RwInt32 kind) = 0;
    virtual void Remove(const RwMatrix* target) = 0;
};

namespace stageservices_detail
{
inline SpotlightManager*& spotlightSlot()
{
    static SpotlightManager* manager = nullptr;
    return manager;
}
struct StageImpact
{
    RwInt32 level = 0;
    RwReal duration = 0.0f;
};
inline StageImpact& impactSlot()
{
    static StageImpact impact;
    return impact;
}
} // namespace stageservices_detail

inline SpotlightManager* GetSpotlightManager()
{
    return stageservices_detail::spotlightSlot();
}
inline void SetSpotlightManager(SpotlightManager* manager)
{
    stageservices_detail::spotlightSlot() = manager;
}

// The level and duration in seconds of the last ground impact (a bomb's
// landing); kept for the stage, nothing acts on them yet.
inline void SetStageImpact(RwInt32 level, RwReal duration)
{
    stageservices_detail::impactSlot() = {level, duration};
}
inline RwInt32 GetStageImpactLevel()
{
    return stageservices_detail::impactSlot().level;
}
inline RwReal GetStageImpactDuration()
{
    return stageservices_detail::impactSlot().duration;
}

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
// The home stage's screens-only flag: while set the stage draws only the
// UI manager's screens (the doctor talk screen holds it from its Init to
// its Release).
namespace stageservices_detail
{
inline RwInt32& screensOnlySlot()
{
    static RwInt32 on = 0;
    return on;
}
} // namespace stageservices_detail
inline void SetStageScreensOnly(RwInt32 on)
{
    stageservices_detail::screensOnlySlot() = on;
}
inline RwInt32 GetStageScreensOnly()
{
    return stageservices_detail::screensOnlySlot();
}

inline GameState* MakeStageState(RwInt32 id)
{
    const StageStateMaker maker = stageservices_detail::stageStateMakerSlot();
    return maker != nullptr && (id == 3 || id == 4) ? maker(id) : nullptr;
}
