/*
 * Makes and runs the action objects behind an enemy's states. A table indexed by action id holds
 * maker functions; the first lookup or registration fills it with the built-in classes, and later
 * registrations replace single entries. BuildActionList asks the table for one object per state,
 * and the list then owns those objects and turns a change of state id into Exit, Enter and Update
 * calls. The request helpers at the centre let the first writer of a move or turn win for the
 * frame.
 */
#include "src/enemies/FsmAction.h"

#include "src/enemies/FsmActions.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/services/directions.h"

#include <array>

namespace
{

// A static inside the function exists from the first call on, whatever order the program's files
// are initialised in. It has maxId + 1 entries so that an id is its own index; entry 0 stays
// unused.
std::array<FsmActionMaker, FsmAction::maxId + 1>& makers()
{
    static std::array<FsmActionMaker, FsmAction::maxId + 1> table = {};
    return table;
}

// The classes of this build register themselves the first time the factory
// is asked; the flag is set first, so that their registrations come back
// here without recursing.
void ensureBuiltIns()
{
    static bool done = false;
    if (done) return;
    done = true;
    RegisterMovementActions();
    RegisterFacingActions();
    RegisterHitReactionActions();
    RegisterAttackActions();
    RegisterMeleeActions();
    RegisterShotActions();
    RegisterFleeActions();
    RegisterRouteActions();
    RegisterJumpActions();
    RegisterKnockBackActions();
    RegisterStaggerActions();
    RegisterDefeatActions();
    RegisterTimingActions();
}

} // namespace

RwInt32 FsmAction::Init(RwInt32 id, RwReal value, EnemyActionContext* actionContext)
{
    stateId = id;
    param = value;
    context = actionContext;
    return 1;
}

RwInt32 FsmAction::Enter(MotionRequest*)
{
    return 1;
}

RwInt32 FsmAction::Exit(MotionRequest*)
{
    return 1;
}

RwInt32 FsmAction::Update(MotionRequest*)
{
    return 1;
}

FsmAction* CreateFsmAction(RwInt32 id)
{
    // Ids 0 and 124 stop here, before they could index outside the table. The caller owns the
    // object it gets.
    if (id < 1 || id > FsmAction::maxId) return nullptr;
    ensureBuiltIns();
    FsmActionMaker maker = makers()[static_cast<std::size_t>(id)];
    return maker != nullptr ? maker() : nullptr;
}

bool HasFsmActionClass(RwInt32 id)
{
    ensureBuiltIns();
    return id >= 1 && id <= FsmAction::maxId && makers()[static_cast<std::size_t>(id)] != nullptr;
}

bool RegisterFsmAction(RwInt32 id, FsmActionMaker maker)
{
    if (id < 1 || id > FsmAction::maxId) return false;
    // The built-ins must be in the table first, or their later registration would overwrite the
    // maker stored here.
    ensureBuiltIns();
    makers()[static_cast<std::size_t>(id)] = maker;
    return true;
}

FsmActionMaker GetFsmActionMaker(RwInt32 id)
{
    if (id < 1 || id > FsmAction::maxId) return nullptr;
    ensureBuiltIns();
    return makers()[static_cast<std::size_t>(id)];
}

void ActionRequestTurn(MotionRequest* request, RwFrame* frame, RwReal stepLimit,
                       const RwV3d& direction)
{
    if (request == nullptr || request->turnSet != 0) return;
    if (frame != nullptr)
        TurnToward(stepLimit, direction, frame, &request->turnAxis, &request->turnAngle);
    // The turn counts as taken even without a frame, so later requests this frame are still
    // refused.
    request->turnSet = 1;
}

bool ActionPlayerPosition(RwV3d* out)
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    const RwV3d* position = player != nullptr ? player->GetPosition() : nullptr;
    if (position == nullptr) return false;
    *out = *position;
    return true;
}

void ActionRequestMove(MotionRequest* request, const RwV3d& move)
{
    if (request == nullptr || request->moveSet != 0) return;
    request->move = move;
    request->moveSet = 1;
}

FsmActionList::~FsmActionList()
{
    Release();
}

// Three passes keep the order fixed: going from state 3 to 5 exits every item of 3, then enters
// and updates those of 5 in the same frame. A move written in Exit or Enter therefore beats one
// requested in Update.
RwInt32 FsmActionList::Update(RwInt32 stateId, MotionRequest* request)
{
    for (RwInt32 i = 0; i < count; ++i)
    {
        const RwInt32 s = items[i]->GetStateId();
        if (s == current && s != stateId) items[i]->Exit(request);
    }
    for (RwInt32 i = 0; i < count; ++i)
    {
        const RwInt32 s = items[i]->GetStateId();
        if (s != current && s == stateId) items[i]->Enter(request);
    }
    for (RwInt32 i = 0; i < count; ++i)
        if (items[i]->GetStateId() == stateId) items[i]->Update(request);
    // Changed only after the passes, because the first two compare against the state being left.
    current = stateId;
    return 1;
}

// Leaves the old state without entering the new one. As current already equals stateId afterwards,
// a following Update with that id calls no Enter.
RwInt32 FsmActionList::ExitCurrent(RwInt32 stateId, MotionRequest* request)
{
    for (RwInt32 i = 0; i < count; ++i)
    {
        const RwInt32 s = items[i]->GetStateId();
        if (s == current && s != stateId) items[i]->Exit(request);
    }
    current = stateId;
    return 1;
}

RwInt32 FsmActionList::Release()
{
    for (RwInt32 i = 0; i < count; ++i)
        delete items[i];
    delete[] items;
    items = nullptr;
    count = 0;
    return 1;
}

RwInt32 BuildActionList(FsmActionList* list, const EnemyFsm* fsm, EnemyActionContext* context)
{
    if (list == nullptr) return 0;
    list->Release();
    // Release leaves current alone, so it is reset here; the first Update with a nonzero state id
    // then calls Enter.
    list->current = 0;
    if (fsm == nullptr || context == nullptr) return 0;
    const RwInt32 states = fsm->GetStateCount();
    if (states == 0) return 1;
    // One allocation: at most one object per state.
    list->items = new FsmAction*[static_cast<std::size_t>(states)];
    for (RwInt32 i = 0; i < states; ++i)
    {
        const FsmState* state = fsm->GetState(i);
        FsmAction* action = CreateFsmAction(state->GetAction());
        // States without a class leave no gap, so an item's index can differ from its state's
        // index.
        if (action == nullptr) continue;
        list->items[list->count] = action;
        action->Init(state->GetId(), state->GetActionParam(), context);
        ++list->count;
    }
    return 1;
}
