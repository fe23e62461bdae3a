// Conditions of the behaviour state machines: the base class, the registry
// that makes the class of a type number, and the condition classes this
// build has. A condition tests one thing about the enemy, its target or the
// stage; when it holds it picks the next state into the change record.
#pragma once

#include "engine/core/rwtypes.h"

class FsmTransition;
class SmallEnemy;
struct FsmContext;

class FsmCondition
{
public:
    // Type numbers run from 0 to 33; 4 has never had a class.
    static constexpr RwInt32 typeCount = 34;

    FsmCondition() = default;
    virtual ~FsmCondition();
    FsmCondition(const FsmCondition&) = delete;
    FsmCondition& operator=(const FsmCondition&) = delete;

    // Releases and deletes the transition.
    virtual RwInt32 Release();
    // Takes the transition over.
    virtual RwInt32 Init(FsmTransition* transition, RwInt32 type, RwInt32 param, RwInt32 op);
    virtual RwInt32 Evaluate(FsmContext* context, RwUInt8* fired) = 0;

    RwInt32 GetType() const { return type; }
    RwInt32 GetParam() const { return param; }
    RwInt32 GetOp() const { return op; }
    const FsmTransition* GetTransition() const { return transition; }

    // Zeroes the change words of the record (not its State).
    static void ClearChange(FsmContext* context);

protected:
    // Picks the next state into the change record and sets fired.
    void Hold(FsmContext* context, RwUInt8* fired) const;

    RwInt32 type = 0;
    RwInt32 param = 0;
    RwInt32 op = 0;
    FsmTransition* transition = nullptr;
};

using FsmConditionMaker = FsmCondition* (*)();

// Null for a type without a class in this build (4, out of range, or one
// not built yet).
FsmCondition* CreateFsmCondition(RwInt32 type);
bool HasFsmConditionClass(RwInt32 type);
// Lets a later module supply the class of a type (a maker of null takes the
// class away again, for tests). Types outside 0 to 33 and 4 are refused.
bool RegisterFsmCondition(RwInt32 type, FsmConditionMaker maker);
// The maker registered for the type (null for none), so that a test that
// replaces a class can put it back.
FsmConditionMaker GetFsmConditionMaker(RwInt32 type);

// What the conditions ask of the enemy's per-kind attachments, which the
// enemy module's attachments answer once installed (null members: the kind
// has no such attachment).
struct FsmAttachmentQueries
{
    // The kind-24 movement counter's value; false without one.
    bool (*moveCounterValue)(SmallEnemy* enemy, RwReal* value) = nullptr;
    // The world matrix of the light attachment's frame; null without one.
    const struct RwMatrix* (*lightMatrix)(SmallEnemy* enemy) = nullptr;
    // The head-gift attachment moves from one enemy to the other and starts
    // throwing its carried partner over to the new owner's head.
    void (*handOverGift)(SmallEnemy* from, SmallEnemy* to) = nullptr;
};
void SetFsmAttachmentQueries(const FsmAttachmentQueries* queries);

// What the notification condition calls to stop the enemy's motion when
// notification 2 arrives; the enemy module installs it (null: nothing).
using FsmStopMotionHook = void (*)(SmallEnemy* enemy);
void SetFsmStopMotionHook(FsmStopMotionHook hook);
