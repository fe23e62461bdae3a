// Formations of small enemies and the neighbourhood questions of their state
// machines. A carry stack is a kind-3 enemy with two kind-1 enemies on top of
// it, all riding a kind-99 carrier; a follower chain is a kind-5 head with
// two kind-1 followers, the first carrying a gift box. One spawn record of
// kind 3 or 5 makes a whole formation: the manager rewrites the spawn
// requests of the enemy manager.
#pragma once

#include "engine/core/rwtypes.h"

struct RwFrame;
class SmallEnemyObject;
namespace enemies
{
class SmallEnemyManager;
}

// Slot values: 0 free, -1 reserved for the enemy being spawned, -2 emptied,
// anything else an enemy id.
class CarryStack
{
public:
    virtual ~CarryStack() = default;
    RwInt32 slots[3] = {};
    RwInt32 lastStates[3] = {};
    RwInt32 carrierId = 0;
    RwFrame* carrierFrame = nullptr;
    RwFrame* bones[3] = {};
};

class FollowerChain
{
public:
    virtual ~FollowerChain() = default;
    RwInt32 slots[3] = {};
};

// Command operations 6 and 10 write through CarryNearestWounded and
// CarryFarthestInRange (src/common/enemyservices.h).

class CarryManager
{
public:
    static constexpr int StackCount = 40;
    static constexpr int ChainCount = 40;
    static constexpr RwInt32 reserved = -1;
    static constexpr RwInt32 emptied = -2;

    virtual ~CarryManager() = default;
    // The enemies the formations are made of.
    void SetEnemies(enemies::SmallEnemyManager* manager) { enemies = manager; }
    void Init();
    void Release() {}
    // All values in and out; 1 to spawn, 0 to drop.
    RwInt32 PrepareSpawn(RwInt32* kind, RwV3d* position, RwInt32* state, RwInt32* command,
                         RwInt32* argument);
    void OnSpawned(RwInt32 id);
    // The enemy a reserved slot waited for could not be made: the slots
    // reserved for it are freed again.
    void CancelPending();
    RwInt32 IsCarried(RwInt32 id) const;
    RwInt32 GetFollower(RwInt32 headId) const;
    RwInt32 Command(RwInt32 operation, RwInt32 id, RwInt32 argument, void* data);

    RwInt32 GetFormationMode() const { return formationMode; }
    const CarryStack& GetStack(int index) const { return stacks[index]; }
    const FollowerChain& GetChain(int index) const { return chains[index]; }

private:
    SmallEnemyObject* enemy(RwInt32 id) const;
    void updateStack(CarryStack& stack);
    void setState(RwInt32 id, RwInt32 localState) const;
    RwInt32 dropFromStack(RwInt32 id);
    RwInt32 closeChain(RwInt32 id, const RwV3d* knock);
    void passSpawnRecord(RwInt32 from, RwInt32 to) const;

    enemies::SmallEnemyManager* enemies = nullptr;
    RwInt32 savedCommand = 0;
    RwInt32 savedCommandArg = 0;
    RwInt32 formationMode = 0;
    RwV3d savedPosition{0, 0, 0};
    RwInt32 pending = 0;
    CarryStack stacks[StackCount];
    FollowerChain chains[ChainCount];
};

// Divides both by their length; 0 (and nothing changed) when the length is
// below 0.0001.
RwInt32 Normalize2(RwReal* a, RwReal* b);
