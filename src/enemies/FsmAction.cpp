#include "src/enemies/FsmAction.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/services/directions.h"

#include <array>

namespace
{

// 16 and 19: a state whose behaviour is only its clip, time and conditions.
class IdleAction final : public FsmAction
{
};

RwV3d fromOwnPosition(const EnemyActionContext* c, const RwV3d& point, bool away)
{
    const RwV3d own = c->props->GetV3d(EnemyWord::Position);
    return away ? RwV3d{own.x - point.x, own.y - point.y, own.z - point.z}
                : RwV3d{point.x - own.x, point.y - own.y, point.z - own.z};
}

// 20 faces the player and 21 turns its back on it, both once on entry.
template <bool away>
class FacePlayerAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        RwV3d player;
        if (context != nullptr && context->props != nullptr && ActionPlayerPosition(&player))
            ActionRequestTurn(request, context->frame, 360.0f,
                              fromOwnPosition(context, player, away));
        return 1;
    }
};

// 37: the countdown starts again when the state is left.
class RestartCountdownAction final : public FsmAction
{
public:
    RwInt32 Exit(MotionRequest*) override
    {
        if (context != nullptr && context->props != nullptr)
            context->props->Real(EnemyWord::Duration1Left) =
                context->props->Real(EnemyWord::Duration1);
        return 1;
    }
};

template <class T>
FsmAction* make()
{
    return new T;
}

std::array<FsmActionMaker, FsmAction::maxId + 1>& makers()
{
    static std::array<FsmActionMaker, FsmAction::maxId + 1> table = []
    {
        std::array<FsmActionMaker, FsmAction::maxId + 1> t = {};
        t[16] = make<IdleAction>;
        t[19] = make<IdleAction>;
        t[20] = make<FacePlayerAction<false>>;
        t[21] = make<FacePlayerAction<true>>;
        t[37] = make<RestartCountdownAction>;
        return t;
    }();
    return table;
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
    if (id < 1 || id > FsmAction::maxId) return nullptr;
    FsmActionMaker maker = makers()[static_cast<std::size_t>(id)];
    return maker != nullptr ? maker() : nullptr;
}

bool HasFsmActionClass(RwInt32 id)
{
    return id >= 1 && id <= FsmAction::maxId && makers()[static_cast<std::size_t>(id)] != nullptr;
}

bool RegisterFsmAction(RwInt32 id, FsmActionMaker maker)
{
    if (id < 1 || id > FsmAction::maxId) return false;
    makers()[static_cast<std::size_t>(id)] = maker;
    return true;
}

void ActionRequestTurn(MotionRequest* request, RwFrame* frame, RwReal stepLimit,
                       const RwV3d& direction)
{
    if (request == nullptr || request->turnSet != 0) return;
    if (frame != nullptr)
        TurnToward(stepLimit, direction, frame, &request->turnAxis, &request->turnAngle);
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
    current = stateId;
    return 1;
}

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
    for (RwInt32 i = 0; i < count; ++i) delete items[i];
    delete[] items;
    items = nullptr;
    count = 0;
    return 1;
}

RwInt32 BuildActionList(FsmActionList* list, const EnemyFsm* fsm, EnemyActionContext* context)
{
    if (list == nullptr) return 0;
    list->Release();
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
        if (action == nullptr) continue;
        list->items[list->count] = action;
        action->Init(state->GetId(), state->GetActionParam(), context);
        ++list->count;
    }
    return 1;
}
