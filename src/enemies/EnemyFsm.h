// Behaviour state machines of the small enemies: the definition read from a
// kind's ".fsm" text file (states, each with an action id, a state code, a
// default next state and a chain of conditions with weighted transitions),
// and the per-stage cache that lets every enemy of a kind share one
// definition.
//
// The file is outside data. Lines the game cannot run are refused with a
// debug text: a condition type without a class, a transition of more than
// ten pairs, label words or lines too long for their buffers, records with
// missing fields. A file naming a condition or action class this build does
// not have is refused as a whole, so that an enemy never runs half a machine.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/fsmcache.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class FsmCondition;
struct FsmContext;

// Up to ten target states with cumulative percents, picked at random.
class FsmTransition
{
public:
    static constexpr int maxTargets = 10;

    virtual ~FsmTransition() = default;

    void Reset();
    // 0 (and nothing added) when the transition already holds ten pairs.
    RwInt32 AddTarget(RwInt32 target, RwInt32 percent);
    // The target of the first pair whose cumulative percent reaches the draw
    // (RandomNext modulo 100, plus 1); 0 when none does.
    RwInt32 PickTarget() const;
    // The same for a given draw of 0 to 99.
    RwInt32 PickTargetFor(RwUInt32 draw) const;

    RwInt32 GetCount() const { return count; }
    RwInt32 GetTotal() const { return total; }
    RwInt32 GetTarget(int index) const { return targets[index]; }
    RwInt32 GetCumulative(int index) const { return cumulative[index]; }

private:
    RwInt32 count = 0;
    RwInt32 total = 0;
    RwInt32 targets[maxTargets] = {};
    RwInt32 cumulative[maxTargets] = {};
};

// The mapped flag byte of a file's state code 1 to 11; 0 for any other.
RwInt32 MapFsmStateCode(RwInt32 fileCode);

// What a state line gives a state: its timing, the action's values, its id,
// the default next state, the mapped state code and the action id.
struct FsmStateRecord
{
    RwReal scale = 0.0f;
    RwReal durationMin = 0.0f;
    RwReal durationMax = 0.0f;
    RwReal actionParam = 0.0f;
    RwReal extra = 0.0f;
    RwInt32 id = 0;
    RwInt32 defaultNext = 0;
    RwInt32 code = 0;
    RwInt32 action = 0;
};

class FsmState
{
public:
    FsmState() = default;
    virtual ~FsmState();
    FsmState(const FsmState&) = delete;
    FsmState& operator=(const FsmState&) = delete;

    void Init(const FsmStateRecord& values);
    // Creates the condition of the type's class and takes the transition
    // over; 0 (the transition deleted) when the type has no class.
    RwInt32 AddCondition(FsmTransition* transition, RwInt32 type, RwInt32 param, RwInt32 op);
    // 0 without conditions (fired left alone); else 1 with fired telling
    // whether a group passed or the default next state was chosen.
    RwInt32 Evaluate(FsmContext* context, RwUInt8* fired);
    // scale x durationMin when the bounds are equal, else a random time
    // between the scaled bounds.
    void GetDuration(RwReal* duration) const;
    RwInt32 Release();

    RwInt32 GetId() const { return record.id; }
    RwInt32 GetDefaultNext() const { return record.defaultNext; }
    RwInt32 GetCode() const { return record.code; }
    RwInt32 GetAction() const { return record.action; }
    RwReal GetScale() const { return record.scale; }
    RwReal GetDurationMin() const { return record.durationMin; }
    RwReal GetDurationMax() const { return record.durationMax; }
    RwReal GetActionParam() const { return record.actionParam; }
    RwReal GetExtra() const { return record.extra; }
    RwInt32 GetConditionCount() const { return static_cast<RwInt32>(conditions.size()); }
    const FsmCondition* GetCondition(int index) const { return conditions[index]; }

private:
    FsmStateRecord record;
    std::vector<FsmCondition*> conditions;
};

class EnemyFsm
{
public:
    EnemyFsm() = default;
    virtual ~EnemyFsm();
    EnemyFsm(const EnemyFsm&) = delete;
    EnemyFsm& operator=(const EnemyFsm&) = delete;

    // 0 when a state with the record's id exists.
    RwInt32 AddState(const FsmStateRecord& values);
    // 0 when there is no state or the type has no class.
    RwInt32 AddConditionToLastState(RwInt32 type, FsmTransition* transition, RwInt32 param,
                                    RwInt32 op);
    // 0 when there is no state list or the live State is not in it.
    RwInt32 Step(FsmContext* context, RwInt32* changed, RwInt32* newState, RwReal* duration,
                 RwInt32* code);

    RwInt32 GetAction(RwInt32 stateId) const;
    RwReal GetScaledMinimum(RwInt32 stateId) const;
    RwReal GetScale(RwInt32 stateId) const;
    RwReal GetActionParam(RwInt32 stateId) const;
    RwInt32 HasHitCondition(RwInt32 stateId) const;
    RwInt32 FindStateWithAction22() const;
    RwInt32 Release();

    // Null when there is no such state.
    const FsmState* FindState(RwInt32 stateId) const;
    RwInt32 GetStateCount() const { return static_cast<RwInt32>(states.size()); }
    const FsmState* GetState(int index) const { return states[index]; }

    RwInt32 state103 = 0;
    RwInt32 state23 = 0;
    RwInt32 state80 = 0;
    RwInt32 state78 = 0;
    RwInt32 state79 = 0;

private:
    FsmState* find(RwInt32 stateId) const;
    std::vector<FsmState*> states;
};

// Reads ".fsm" text into an empty definition. Refused lines are reported
// through the debug output and skipped; answers false (with the reason in
// error) when the file cannot be used at all: it names a condition or action
// class this build does not have, or it has no state.
bool ReadFsmText(std::string_view text, EnemyFsm& fsm, std::string* error = nullptr);

// The ".fsm" text of a definition, in the usual shape (a state heading, one
// state line, a condition heading and its lines, per state). File codes are
// written back from the mapped codes (0 as file code 1).
std::string WriteFsmText(const EnemyFsm& fsm);

// The enemies' reader of ".fsm" files through the pack layer, with this
// build's condition and action classes; the stage's FsmCache
// (src/common/fsmcache.h) reads through it. The enemy maker hands it over.
class PackFsmReader final : public FsmReader
{
public:
    Result Read(const char* name, EnemyFsm** out) override;
    void Free(EnemyFsm* fsm) override;
};
FsmReader& GetPackFsmReader();
