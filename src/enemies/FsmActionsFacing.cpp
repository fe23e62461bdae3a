// Actions that turn an enemy toward or away from the player or its target,
// stand it upright, let its frame follow a delivered matrix, change the pace
// of its state, or leave the state to its clip, time and conditions.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyproperties.h"
#include "src/enemies/smallenemy.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>

namespace
{

RwV3d between(const RwV3d& from, const RwV3d& to)
{
    return {to.x - from.x, to.y - from.y, to.z - from.z};
}

RwV3d ownPosition(const EnemyActionContext* c)
{
    return c->props->GetV3d(EnemyWord::Position);
}

RwV3d ownTargetPosition(const EnemyActionContext* c)
{
    return c->ownTarget->GetV3d(EnemyWord::Position);
}

void setAnimSpeed(const EnemyActionContext* c, RwReal speed)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->animSpeed = speed;
}

// 16 and 19: a state whose behaviour is only its clip, time and conditions.
class IdleAction final : public FsmAction
{
};

// 17: turns toward its target at P x 15 degrees a second.
class TurnToTargetAction final : public FsmAction
{
public:
    RwInt32 Update(MotionRequest* request) override
    {
        ActionRequestTurn(request, context->frame, ActionFrameDt(context) * param * 15.0f,
                          between(ownPosition(context), ownTargetPosition(context)));
        return 1;
    }
};

// 18: stands upright when the state begins.
class StandUprightAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        ActionStandUpright(context->frame);
        return 1;
    }
};

// 20 faces the player and 21 turns its back on it, both once on entry.
template <bool away> class FacePlayerAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        RwV3d player;
        if (!ActionPlayerPosition(&player)) return 1;
        const RwV3d own = ownPosition(context);
        ActionRequestTurn(request, context->frame, 360.0f,
                          away ? between(player, own) : between(own, player));
        return 1;
    }
};

// 28: keeps facing its target, its clip at normal pace.
class FaceTargetAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        setAnimSpeed(context, 1.0f);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        setAnimSpeed(context, 1.0f);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        ActionRequestTurn(request, context->frame, 360.0f,
                          ActionGround(ownPosition(context), ownTargetPosition(context)));
        return 1;
    }
};

// 34: the frame takes the matrix a message delivered, word for word, and
// stands upright again when the state ends.
class FollowMatrixAction final : public FsmAction
{
public:
    RwInt32 Update(MotionRequest*) override
    {
        if (context->frame == nullptr) return 1;
        RwMatrix* m = RwFrameGetMatrix(context->frame);
        context->props->GetJumpPlan(m);
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(context->frame);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionStandUpright(context->frame);
        return 1;
    }
};

// 35: turns away from its target and ends the state once the rest of the
// turn fits in one frame's step.
class TurnAwayAction final : public FsmAction
{
public:
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal limit = ActionFrameDt(context) * param * 15.0f;
        ActionRequestTurn(request, context->frame, limit,
                          ActionGround(ownTargetPosition(context), ownPosition(context)));
        if (std::fabs(request->turnAngle) < limit) ActionEndState(context);
        return 1;
    }
};

// 37: the countdown starts again when the state is left.
class RestartCountdownAction final : public FsmAction
{
public:
    RwInt32 Exit(MotionRequest*) override
    {
        context->props->Real(EnemyWord::Duration1Left) = context->props->Real(EnemyWord::Duration1);
        return 1;
    }
};

// 39: the state runs P times faster, its clip too. A P of 0 or below would
// stretch the state without end or run the clip backwards: such a state
// keeps its time and pace.
class HurryAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        if (!(param > 0.0f)) return 1;
        if (RwReal* timer = ActionStateTimer(context)) *timer /= param;
        setAnimSpeed(context, param);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        setAnimSpeed(context, 1.0f);
        return 1;
    }
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterFacingActions()
{
    RegisterFsmAction(16, make<IdleAction>);
    RegisterFsmAction(17, make<TurnToTargetAction>);
    RegisterFsmAction(18, make<StandUprightAction>);
    RegisterFsmAction(19, make<IdleAction>);
    RegisterFsmAction(20, make<FacePlayerAction<false>>);
    RegisterFsmAction(21, make<FacePlayerAction<true>>);
    RegisterFsmAction(28, make<FaceTargetAction>);
    RegisterFsmAction(34, make<FollowMatrixAction>);
    RegisterFsmAction(35, make<TurnAwayAction>);
    RegisterFsmAction(37, make<RestartCountdownAction>);
    RegisterFsmAction(39, make<HurryAction>);
}
