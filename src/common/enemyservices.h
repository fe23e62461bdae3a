// What the stage, the player, the effects and the bosses use of the small
// enemies: one enemy, the request record that scripts an enemy, the spawn
// record and the enemy manager; the property block (enemyproperties.h) and
// the behaviour-file cache (fsmcache.h) are common records of their own. The
// enemy subsystem derives the concrete classes (in a namespace of its own,
// since these names are taken here) and installs its maker; the stage makes
// the manager through it and the rest of the game reaches the manager through
// the stage world (GetSmallEnemyManager).
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/enemyproperties.h"
#include "src/common/fsmcache.h"
#include "src/common/gameobject.h"

#include <cstdint>

struct RwFrame;
class AnimModel;

class SmallEnemy : public GameObject
{
public:
    // 1 while the enemy's defeated flag is clear.
    virtual RwInt32 IsNotDefeated() = 0;
    virtual void SetExtraProcValue(RwInt32 value) = 0;
    virtual void SetCommand(RwInt32 code, RwInt32 argument) = 0;
    virtual void EnableAwareness() = 0;
    virtual void DisableAwareness() = 0;
    // The enemy's own frame, which moves it (may be null).
    virtual RwFrame* GetFrame() = 0;

    // The live property block (message 104 carries it to the target); null
    // for an enemy without one.
    virtual EnemyProperties* GetProperties() = 0;
    // The awareness switch an event turns off for a while: suspended
    // enemies ignore the player until resumed.
    virtual void SuspendAwareness() = 0;
    virtual void ResumeAwareness() = 0;
    // The two flags an event sets when it switches the awareness off.
    virtual RwInt32 IsAwarenessOff() const = 0;
    virtual RwInt32 IsAwarenessSuspended() const = 0;
    // The forward axis of the enemy's frame.
    virtual RwV3d GetForward() = 0;
    // Distance to the player; 99999 when defeated.
    virtual RwReal GetTargetDistance() = 0;
    // 1 while the current behaviour action is 77 or 107 (the player may
    // grab the enemy then).
    virtual RwInt32 IsInAction77State() = 0;
    virtual RwInt32 IsInAction107State() = 0;
    // The launch-pad flag (property word ExtraFlag).
    virtual RwInt32 GetExtraFlag() = 0;
    // The guards that turn the player's swing away: FrontGuard blocks a
    // swing at the enemy's front, BackGuard one at its back (both: every
    // swing).
    static constexpr RwInt32 FrontGuard = 1;
    static constexpr RwInt32 BackGuard = 2;
    virtual RwInt32 GetGuardFlags() { return 0; }
    // 1 when the enemy ignores attacks of that attacker type.
    virtual RwInt32 IsImmuneTo(RwInt32 attackerType) = 0;
    // Stores frame time x the enemy's time scale; the effect cues count
    // down with the scaled value.
    virtual void SetFrameTime(RwReal frameTime) = 0;
    virtual RwReal GetFrameTime() = 0;
    // The enemy's animated model and the time its clip has played.
    virtual AnimModel* GetAnimModel() = 0;
    virtual RwReal GetClipTime() { return 0.0f; }
};

// Message 103 (Message::StageCommand) carries a ReactionRequest: the record
// that takes an enemy out of its state machine and plays a scripted
// reaction. The enemy copies it whole when the message arrives, so it may
// live on the sender's stack. The senders (set pieces, stage events, the
// player) fill the words they mean; the reaction reads the words it knows.
struct ReactionRequest
{
    static constexpr int Words = 43;
    // The action number the enemy plays.
    static constexpr int ModeWord = 37;
    std::uint32_t words[Words] = {};

    RwInt32 GetMode() const { return static_cast<RwInt32>(words[ModeWord]); }
    void SetMode(RwInt32 mode) { words[ModeWord] = static_cast<std::uint32_t>(mode); }
};

// What the stage hands to SmallEnemyManager::Spawn for every enemy of its
// data. The pointed-to vectors belong to the stage data and outlive the
// enemy; the manager may change variant (kind 20 always starts out of play).
struct EnemySpawnRecord
{
    RwInt32 kind = 0;
    const RwV3d* position = nullptr;
    const RwV3d* facing = nullptr;
    // 1 without route, 2 with a route, 6 out of play until called.
    RwInt32 variant = 1;
    RwInt32 routePointCount = 0;
    const RwV3d* routePoints = nullptr;
    RwInt32 command = 0;
    RwInt32 reserved = 0;
    RwInt32 commandArg = 0;
    RwInt32 spawnValue = 0;
};

// A stage route of an enemy, kept by the enemy manager: the point the enemy
// walks to next and the points (three reals each). The index survives the
// enemy's state changes.
struct EnemyRoute
{
    RwInt32 enemyId = 0;
    RwInt32 index = 0;
    RwInt32 count = 0;
    const RwV3d* points = nullptr;
};

// What the carry manager's queries write through their data pointer:
// operation 6 (nearest wounded) and operation 10 (farthest kind-1 enemy
// within the radius; out null when there is none).
struct CarryNearestWounded
{
    RwInt32 id = 0;
    RwReal distance = 0.0f;
};
struct CarryFarthestInRange
{
    RwReal radius = 0.0f;
    SmallEnemy* self = nullptr;
    SmallEnemy* out = nullptr;
};

class SmallEnemyManager
{
public:
    virtual ~SmallEnemyManager() = default;
    // The enemy whose behaviour the manager is running at the moment of the
    // call, or null between enemy updates.
    virtual GameObject* GetUpdatingEnemy() = 0;

    // What the stage events use. restart 1 answers the first enemy of every
    // array, 0 the next; null at the end.
    virtual SmallEnemy* NextEnemy(RwInt32 restart) = 0;
    virtual SmallEnemy* FindEnemy(RwInt32 enemyId) = 0;
    virtual RwInt32 GetEnemyCount() = 0;
    virtual void DisableAllAwareness() = 0;
    virtual void EnableAllAwareness() = 0;
    // The enemies inside the box (x and z) that are not held start their
    // special state.
    virtual void TriggerInBox(const RwBBox& box) = 0;
    virtual void SetActiveInBox(RwInt32 active, const RwBBox& box) = 0;

    // The stage's life cycle: Reset at entry, one Spawn per spawn record,
    // ApplyActivationBoxes after the last spawn, Update and Render every
    // frame, Unload at leave.
    virtual RwInt32 Reset() = 0;
    // Answers the id of the last enemy made (kind x 100000 + serial), 0 when
    // none was made.
    virtual RwInt32 Spawn(EnemySpawnRecord& record) = 0;
    virtual void ApplyActivationBoxes() = 0;
    virtual void Update(RwReal dt) = 0;
    virtual void Render() = 0;
    virtual RwInt32 Unload() = 0;

    // Enemy groups: at most 10; ids are 100000 + n, -1 when refused.
    virtual RwInt32 CreateGroup(RwInt32 type, const RwV3d& facing, const RwV3d& position) = 0;
    virtual void SetGroupArea(RwInt32 groupId, const RwBBox& box) = 0;
    virtual void AddToGroup(RwInt32 groupId, RwInt32 enemyId) = 0;
    // For a type-3 group with two defeated members: revives them and
    // launches them from the matrix.
    virtual void LaunchFromGroup(RwInt32 groupId, const RwMatrix* matrix) = 0;

    // Writes the enemies whose position lies in the box (all three axes,
    // bounds included) into out, at most capacity of them, and answers how
    // many were written.
    virtual RwInt32 CollectInBox(SmallEnemy** out, RwInt32 capacity, const RwBBox& box) = 0;
    virtual void DefeatAll() = 0;
    virtual RwInt32 CountDefeated() = 0;
    // Calls the message operation of every enemy.
    virtual void BroadcastMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                                  GameMessageParam param) = 0;
    // The world matrix of the enemy's frame of that name (letter case
    // ignored), or null when the enemy or the frame is missing.
    virtual RwMatrix* GetEnemyBoneMatrix(RwInt32 enemyId, const char* frameName) = 0;
    // The route of the enemy, or null when its spawn record gave none.
    virtual EnemyRoute* FindRoute(RwInt32 enemyId) = 0;
    // The carry manager's commands (operation, enemy id, argument, data):
    // 1 nearest of kind (data: one real), 3 drop from stack, 6 nearest
    // wounded (CarryNearestWounded), 10 farthest kind 1 in range
    // (CarryFarthestInRange). 0 when the stage has no carry manager or the
    // operation found nothing.
    virtual RwInt32 CarryCommand(RwInt32 operation, RwInt32 id, RwInt32 argument, void* data) = 0;
};

// The enemy subsystem installs its maker at start-up; until then (and in
// tests without one) a stage runs without enemies, and a behaviour cache
// made without a reader of its own reads nothing.
struct EnemyMaker
{
    SmallEnemyManager* (*createManager)();
    // Reads ".fsm" files for the stage's FsmCache.
    FsmReader* fsmReader;
};

namespace enemyservices_detail
{
inline const EnemyMaker*& makerSlot()
{
    static const EnemyMaker* maker = nullptr;
    return maker;
}
} // namespace enemyservices_detail

inline void SetEnemyMaker(const EnemyMaker* maker)
{
    enemyservices_detail::makerSlot() = maker;
}
inline SmallEnemyManager* CreateSmallEnemyManager()
{
    const EnemyMaker* maker = enemyservices_detail::makerSlot();
    return maker != nullptr && maker->createManager != nullptr ? maker->createManager() : nullptr;
}
inline FsmReader* GetFsmReader()
{
    const EnemyMaker* maker = enemyservices_detail::makerSlot();
    return maker != nullptr ? maker->fsmReader : nullptr;
}
