// The per-enemy runner of a behaviour state machine: binds the enemy to its
// kind's shared definition, owns the state timer, the live properties and the
// change record, and steps the machine once per frame.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/enemyproperties.h"

class EnemyFsm;
class SmallEnemy;

// What every condition receives.
struct FsmContext
{
    SmallEnemy* enemy = nullptr;
    RwReal* stateTimer = nullptr;
    EnemyProperties* props = nullptr;
    EnemyProperties* change = nullptr;
    EnemyProperties* target = nullptr; // written by every FsmRunner::Step
    // The owner's scaled frame time, which the timer conditions count down
    // by; the enemy points it at its own frame time (null reads as 0).
    const RwReal* frameDt = nullptr;

    RwReal FrameDt() const { return frameDt != nullptr ? *frameDt : 0.0f; }
};

class FsmRunner
{
public:
    FsmRunner() = default;
    virtual ~FsmRunner();
    FsmRunner(const FsmRunner&) = delete;
    FsmRunner& operator=(const FsmRunner&) = delete;

    RwInt32 Init();
    void SetOwner(SmallEnemy* enemy);
    // Where the conditions read the owner's scaled frame time.
    void SetFrameTimeSource(const RwReal* frameDt);
    void ResetChangeRecord();
    // 1 only for a definition when none is set yet.
    RwInt32 SetFsm(EnemyFsm* definition);
    void CopyProperties(const EnemyProperties& properties);
    // 0 without a definition or when the current state is not in it.
    RwInt32 Step(EnemyProperties* target);
    // 0 (nothing changed) when the definition lacks the state.
    RwInt32 EnterState(RwInt32 stateId);
    RwInt32 GetState() const { return props.Int(EnemyWord::State); }
    RwInt32 Release();

    EnemyFsm* GetFsm() const { return fsm; }
    FsmContext* GetContext() const { return context; }
    RwReal& StateTimer() { return stateTimer; }
    EnemyProperties& Props() { return props; }
    EnemyProperties& Change() { return change; }
    SmallEnemy* GetOwner() const { return owner; }

private:
    // Applies the change record to the live properties.
    void Tick();

    EnemyFsm* fsm = nullptr;
    FsmContext* context = nullptr;
    SmallEnemy* owner = nullptr;
    const RwReal* frameSource = nullptr;
    RwReal stateTimer = 0.0f;
    EnemyProperties change;
    EnemyProperties props;
};
