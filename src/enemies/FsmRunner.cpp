/*
 * Binds one enemy to a shared state definition and carries state changes over to its live
 * properties. Init builds the context through which the conditions reach the timer and both
 * property sets; it also clears the definition, so SetFsm has to come after it. Step lets the
 * definition run on that context, takes over the timer and code of a valid change, and then has
 * Tick add the change record.
 */
#include "src/enemies/FsmRunner.h"

#include "src/enemies/EnemyFsm.h"

FsmRunner::~FsmRunner()
{
    Release();
}

RwInt32 FsmRunner::Init()
{
    fsm = nullptr;
    // An existing context is reused, so a repeated Init allocates nothing new.
    if (context == nullptr) context = new FsmContext;
    context->enemy = owner;
    context->stateTimer = &stateTimer;
    context->props = &props;
    context->change = &change;
    context->target = nullptr;
    context->frameDt = frameSource;
    return 1;
}

void FsmRunner::SetOwner(SmallEnemy* enemy)
{
    // Kept in the member as well, so the owner may be set before Init creates the context.
    owner = enemy;
    if (context != nullptr) context->enemy = enemy;
}

void FsmRunner::SetFrameTimeSource(const RwReal* frameDt)
{
    frameSource = frameDt;
    if (context != nullptr) context->frameDt = frameDt;
}

void FsmRunner::ResetChangeRecord()
{
    // The record's own starting values: the property defaults except for a
    // few words, which stay as they have always been.
    change.SetDefaults();
    change.Int(EnemyWord::PreviousState) = 0;
    change.Int(EnemyWord::LinkedEnemyId) = 1000000;
    change.Real(EnemyWord::BoundingSphere) = 15.0f;
    change.Real(EnemyWord::CheckRunawayArea) = 150.0f;
    change.Real(EnemyWord::CheckWhistledArea) = 100.0f;
    change.Real(EnemyWord::CheckWhistleArea) = 100.0f;
    change.SetV3d(EnemyWord::Forward, {1.0f, 0.0f, 0.0f});
    change.SetV3d(EnemyWord::Right, {0.0f, 0.0f, -1.0f});
}

RwInt32 FsmRunner::SetFsm(EnemyFsm* definition)
{
    if (definition == nullptr || fsm != nullptr) return 0;
    fsm = definition;
    return 1;
}

void FsmRunner::CopyProperties(const EnemyProperties& properties)
{
    props = properties;
}

RwInt32 FsmRunner::Step(EnemyProperties* target)
{
    if (fsm == nullptr || context == nullptr) return 0;
    context->target = target;
    RwInt32 changed = 0;
    RwInt32 newState = 0;
    RwReal duration = 0.0f;
    RwInt32 code = 0;
    if (fsm->Step(context, &changed, &newState, &duration, &code) == 0) return 0;
    // A change to a state the definition lacks keeps the timer and code: the
    // next step then finds no state and the enemy stays put.
    if (changed != 0 && fsm->FindState(newState) != nullptr)
    {
        stateTimer = duration;
        props.Int(EnemyWord::StateCode) = code;
    }
    Tick();
    return 1;
}

void FsmRunner::Tick()
{
    RwInt32& hp = props.Int(EnemyWord::HP);
    // Wide sum: a change record can hold any 32-bit value.
    const long long sum = static_cast<long long>(hp) + change.Int(EnemyWord::HP);
    // With 30 HP and a change of -50 the sum is -20: HP becomes 0 and HPOut is set.
    if (sum <= 0)
    {
        hp = 0;
        props.Int(EnemyWord::HPOut) = 1;
    }
    else
    {
        hp = sum > 0x7fffffffLL ? 0x7fffffff : static_cast<RwInt32>(sum);
    }
    const RwReal delta = change.Real(EnemyWord::Duration1Left);
    // A zero delta leaves the remaining time alone; otherwise 0.5 with a delta of -0.7 ends at 0,
    // not -0.2.
    if (delta != 0.0f)
    {
        RwReal& left = props.Real(EnemyWord::Duration1Left);
        left += delta;
        if (left <= 0.0f) left = 0.0f;
    }
}

RwInt32 FsmRunner::EnterState(RwInt32 stateId)
{
    if (fsm == nullptr) return 0;
    const FsmState* state = fsm->FindState(stateId);
    if (state == nullptr) return 0;
    props.Int(EnemyWord::State) = stateId;
    state->GetDuration(&stateTimer);
    props.Int(EnemyWord::StateCode) = state->GetCode();
    return 1;
}

RwInt32 FsmRunner::Release()
{
    delete context;
    // Cleared so that the destructor can call Release again after an explicit one.
    context = nullptr;
    return 1;
}
