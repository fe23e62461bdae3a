// The actions of the behaviour state machines: the code that runs while a
// state is current. One action object is made per state of an enemy's
// definition; the enemy's action list calls Exit on the state left, Enter on
// the state entered and Update on the current state, every frame.
#pragma once

#include "engine/core/rwtypes.h"

class EnemyFsm;
class EnemyProperties;
class SmallEnemy;
struct RwFrame;

// The only channel by which actions move or turn the enemy's frame in a
// frame; the first writer of each half wins (see ActionRequestTurn and
// ActionRequestMove), the move pass applies it and the render pass clears it.
struct MotionRequest
{
    RwV3d move = {0.0f, 0.0f, 0.0f}; // this frame's displacement
    RwReal turnAngle = 0.0f;         // degrees
    RwV3d turnAxis = {0.0f, 1.0f, 0.0f};
    RwInt32 turnSet = 0;
    RwInt32 moveSet = 0;

    void Clear() { *this = MotionRequest{}; }
};

// What the enemy hands to each of its action objects.
struct EnemyActionContext
{
    RwV3d* pathPoints = nullptr; // 100 points
    RwInt32 pathCount = 0;
    RwInt32 pathIndex = 0;
    EnemyProperties* props = nullptr;
    EnemyProperties* change = nullptr;
    EnemyProperties* ownTarget = nullptr;
    RwInt32 id = 0;
    RwFrame* frame = nullptr;
    // 1 when the enemy's last animation update slid its root; the slide is
    // then in animSlide.
    RwInt32 animResult = 0;
    SmallEnemy* enemy = nullptr;
    RwV3d animSlide = {0.0f, 0.0f, 0.0f};
};

class FsmAction
{
public:
    // Action ids run from 1 to 123.
    static constexpr RwInt32 maxId = 123;

    FsmAction() = default;
    virtual ~FsmAction() = default;
    FsmAction(const FsmAction&) = delete;
    FsmAction& operator=(const FsmAction&) = delete;

    virtual RwInt32 Init(RwInt32 stateId, RwReal param, EnemyActionContext* context);
    virtual RwInt32 Enter(MotionRequest* request);
    virtual RwInt32 Exit(MotionRequest* request);
    virtual RwInt32 Update(MotionRequest* request);

    RwInt32 GetStateId() const { return stateId; }
    RwReal GetParam() const { return param; }
    EnemyActionContext* GetContext() const { return context; }

protected:
    EnemyActionContext* context = nullptr;
    RwInt32 stateId = 0;
    RwReal param = 0.0f;
};

using FsmActionMaker = FsmAction* (*)();

// Null for an id without a class in this build.
FsmAction* CreateFsmAction(RwInt32 id);
bool HasFsmActionClass(RwInt32 id);
// Lets a later module supply the class of an id (null takes it away again,
// for tests); ids outside 1 to 123 are refused.
bool RegisterFsmAction(RwInt32 id, FsmActionMaker maker);
// The maker registered for the id (null for none), so that a test that
// replaces a class can put it back.
FsmActionMaker GetFsmActionMaker(RwInt32 id);

// The turn toward the direction (at most stepLimit degrees; 360 turns fully)
// that the frame's facing needs, written only when no action wrote the turn
// this frame.
void ActionRequestTurn(MotionRequest* request, RwFrame* frame, RwReal stepLimit,
                       const RwV3d& direction);
// The request's move, written only when no action wrote it this frame.
void ActionRequestMove(MotionRequest* request, const RwV3d& move);

class FsmActionList
{
public:
    FsmActionList() = default;
    virtual ~FsmActionList();
    FsmActionList(const FsmActionList&) = delete;
    FsmActionList& operator=(const FsmActionList&) = delete;

    RwInt32 Update(RwInt32 stateId, MotionRequest* request);
    RwInt32 ExitCurrent(RwInt32 stateId, MotionRequest* request);
    RwInt32 Release();

    RwInt32 GetCurrent() const { return current; }
    RwInt32 GetCount() const { return count; }
    FsmAction* GetItem(int index) const { return items[index]; }

private:
    friend RwInt32 BuildActionList(FsmActionList* list, const EnemyFsm* fsm,
                                   EnemyActionContext* context);
    RwInt32 current = 0;
    RwInt32 count = 0;
    FsmAction** items = nullptr;
};

// The player's position; false (out untouched) when there is no player.
bool ActionPlayerPosition(RwV3d* out);

// One action object per state whose action id has a class, in state order.
// 0 (empty list) without a definition or context.
RwInt32 BuildActionList(FsmActionList* list, const EnemyFsm* fsm, EnemyActionContext* context);
