// Actions that move an enemy through the air or straight up and down: a
// leap at the target that shoves its neighbours, a rise and a sink, a flight
// up to a point that reports to the stage's boss, two short hops, a short
// step, and the boss's minions' leaps and hops along a course to their
// destination, with a hit window after every jump.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/framework.h"

#include "engine/core/rwmatrix.h"

#include <cmath>
#include <limits>

namespace
{

// |a.x - b.x| + |a.z - b.z|: how far the minions' actions count from their
// destination.
RwReal groundBlocks(const RwV3d& a, const RwV3d& b)
{
    return std::fabs(a.x - b.x) + std::fabs(a.z - b.z);
}

void launchAlong(const EnemyActionContext* c, const RwV3d& d, RwReal speed, RwReal elevation)
{
    if (EnemyMotion* motion = ActionMotion(c)) motion->Launch(d.x, d.y, d.z, speed, elevation);
}

// The forward hop of the minions: landed cleared so the hop ends at its
// first impact, and the jump sound.
void hopForward(const EnemyActionContext* c)
{
    launchAlong(c, c->props->GetV3d(EnemyWord::Forward), 180.0f, 45.0f);
    if (EnemyMotion* motion = ActionMotion(c)) motion->landed = 0;
    ActionPlaySound(213, ActionPosition(c));
}

void stopMotion(const EnemyActionContext* c)
{
    if (EnemyMotion* motion = ActionMotion(c)) motion->Stop();
}

// 43: a leap at the target lasting as many frames as the forward move needs
// to cover 1.6 times the target distance; it shoves the neighbours it passes.
class LeapAtTargetAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        EnemyProperties& p = *context->props;
        ActionSetHitWindow(context, 1);
        const RwV3d f = p.GetV3d(EnemyWord::Forward);
        launchAlong(context, f, 80.0f, 60.0f);
        firstFrame = 1;
        const RwReal dt = ActionFrameDt(context);
        const double step = std::sqrt(static_cast<double>(dt * f.x * param) * (dt * f.x * param) +
                                      static_cast<double>(dt * f.z * param) * (dt * f.z * param));
        // A zero step (parameter or frame time 0) ends the leap at once; a
        // count beyond what a frame counter holds is held at its largest.
        const double frames = step > 0.0 ? p.Real(EnemyWord::TargetDistance) * 1.6 / step : 0.0;
        framesLeft = !(frames > 0.0) ? 0
                     : frames >= static_cast<double>(std::numeric_limits<RwInt32>::max())
                         ? std::numeric_limits<RwInt32>::max()
                         : static_cast<RwInt32>(frames);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        --framesLeft;
        ActionRequestMove(request, ActionForwardMove(context, param, false));
        if (framesLeft < 1 || (context->props->Int(EnemyWord::Stationary) == 1 && firstFrame == 0))
            ActionEndState(context);
        firstFrame = 0;
        ActionCarryCommand(context, 7, nullptr);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionSetHitWindow(context, 0);
        return 1;
    }

private:
    RwInt32 firstFrame = 0;
    RwInt32 framesLeft = 0;
};

// 57: rises, slowing down as the state's time runs out.
class RiseAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwV3d p = ActionPosition(context);
        ActionForceTurn(request, context->frame, 360.0f,
                        ActionGround(p, ActionTargetPosition(context)));
        if (EnemyMotion* motion = ActionMotion(context)) motion->ClearMoving();
        ActionPlaySound(200, p);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal* t = ActionStateTimer(context);
        const RwReal left = t != nullptr ? *t : 0.0f;
        ActionRequestMove(request, {0.0f, ActionFrameDt(context) * left * 700.0f, 0.0f});
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->EndAction();
        return 1;
    }
};

// 63: sinks through the collision world at the parameter's speed.
class SinkAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context))
        {
            enemy->SetFreeMove(1);
            enemy->SetVisible(1);
        }
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        ActionRequestMove(request, {0.0f, -ActionFrameDt(context) * param, 0.0f});
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->SetFreeMove(0);
        stopMotion(context);
        return 1;
    }
};

// 93: flies up to the source point, back first and faster and faster; the
// boss hears of it when the state ends.
class FlyUpAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        goal = context->props->GetV3d(EnemyWord::SourcePoint);
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->SetFreeMove(1);
        speed = 1.0f;
        const RwV3d p = ActionPosition(context);
        ActionForceTurn(request, context->frame, 360.0f, ActionGround(goal, p));
        const RwV3d u = ActionUnit({goal.x - p.x, goal.y - p.y, goal.z - p.z});
        step = {u.x * 4.0f, u.y * 4.0f, u.z * 4.0f};
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        speed += dt * 5.0f;
        const RwReal k = speed * dt;
        RwV3d m = {step.x * k, step.y * k, step.z * k};
        const RwV3d p = ActionPosition(context);
        if (p.y + m.y >= goal.y)
        {
            m = {goal.x - p.x, goal.y - p.y, goal.z - p.z};
            ActionEndState(context);
        }
        ActionForceMove(request, m);
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = speed * 0.4f;
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context))
        {
            enemy->animSpeed = 1.0f;
            enemy->SetFreeMove(0);
        }
        ActionTellBoss(context, 110, 0);
        return 1;
    }

private:
    RwV3d goal = {0.0f, 0.0f, 0.0f};
    RwV3d step = {0.0f, 0.0f, 0.0f};
    RwReal speed = 1.0f;
};

// 100: a hop backward.
class HopBackAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
        launchAlong(context, {-f.x, f.y, -f.z}, 110.0f, 30.0f);
        return 1;
    }
};

// 102: a jump away from the source point, facing it.
class JumpAwayAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        ActionClearNotification(context, false);
        const RwV3d d =
            ActionGround(context->props->GetV3d(EnemyWord::SourcePoint), ActionPosition(context));
        launchAlong(context, d, 120.0f, 60.0f);
        ActionRequestTurn(request, context->frame, 360.0f, {-d.x, 0.0f, -d.z});
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionClearNotification(context, true);
        return 1;
    }
};

// What the minions do when their course ends: land exactly on the
// destination facing the plan's way, and tell the boss.
void arrive(const EnemyActionContext* c, MotionRequest* request, const RwMatrix& plan)
{
    ActionSetHitWindow(c, 0);
    stopMotion(c);
    ActionForceTurn(request, c->frame, 360.0f, plan.at);
    ActionTellBoss(c, 109, 40);
    const RwV3d p = ActionPosition(c);
    ActionForceMove(request, {plan.pos.x - p.x, plan.pos.y - p.y, plan.pos.z - p.z});
}

RwMatrix jumpPlan(const EnemyActionContext* c)
{
    RwMatrix m;
    c->props->GetJumpPlan(&m);
    return m;
}

// How near the player must be for a minion's leap or hop to strike it.
constexpr RwReal kLeapReach = 25.0f;

// 119: leaps along a path to the destination, with a hit window after every
// leap; a leap that did not move it is tried again toward its next point.
class CourseLeapAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        restartLeap();
        last = {9999.0f, 9999.0f, 9999.0f};
        const RwV3d destination = jumpPlan(context).pos;
        // The held path led to another goal: only a path the query gives
        // now comes before the destination.
        context->pathCount = 0;
        ActionQueryPath(context, destination);
        if (context->pathPoints != nullptr)
        {
            // Room for the two destination points at the end.
            const RwInt32 room = SmallEnemyObject::PathPointCount - 2;
            if (context->pathCount > room) context->pathCount = room;
            context->pathPoints[context->pathCount++] = destination;
            context->pathPoints[context->pathCount++] = destination;
        }
        context->pathIndex = 1;
        if (const RwV3d* point = ActionPathPoint(context, 1))
            ActionForceTurn(request, context->frame, 360.0f,
                            ActionGround(ActionPosition(context), *point));
        ActionPublishWaypoints(context);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        if (ActionTimerFires(leap, dt))
        {
            hopForward(context);
            leapFlag = 0;
        }
        windowStart -= dt;
        windowEnd -= dt;
        // The blow reaches as far as the hop's (121): a window open
        // whatever the distance struck a player across the arena.
        const bool window = windowStart < 0.0f && windowEnd > 0.0f;
        ActionSetHitWindow(context,
                           window && context->props->Real(EnemyWord::TargetDistance) <= kLeapReach
                               ? 1
                               : 0);
        ActionAdvanceWaypoint(context);
        const RwV3d p = ActionPosition(context);
        RwV3d d = {0.0f, 0.0f, 0.0f};
        if (EnemyMotion* motion = ActionMotion(context)) motion->GetDisplacement(&d);
        if (p.x == last.x && p.z == last.z)
        {
            restartLeap();
            ActionRestartClip(context);
            const RwV3d* point = ActionPathPoint(context, context->pathIndex);
            d = ActionGround(p, point != nullptr ? *point : jumpPlan(context).pos);
            ActionForceTurn(request, context->frame, 360.0f, d);
        }
        last = p;
        if (context->props->Real(EnemyWord::TargetDistance) < 7.0f)
            ActionForceMove(request, ActionSlideOff(context, {-d.x, 0.0f, -d.z}));
        if (groundBlocks(jumpPlan(context).pos, p) <= 30.0f) ActionEndState(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest* request) override
    {
        arrive(context, request, jumpPlan(context));
        return 1;
    }

private:
    void restartLeap()
    {
        leap = 0.0f;
        windowStart = 0.0f;
        windowEnd = 0.833f;
        context->props->Int(EnemyWord::Attacking) = 0;
        leapFlag = 1;
    }

    RwReal leap = 0.0f;
    RwReal windowStart = 0.0f;
    RwReal windowEnd = 0.833f;
    RwInt32 leapFlag = 1;
    RwV3d last = {9999.0f, 9999.0f, 9999.0f};
};

// 120: a step of 17 forward.
class StepForwardAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        const RwV3d p = ActionPosition(context);
        const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
        goal = {p.x + f.x * 17.0f, p.y + f.y * 17.0f, p.z + f.z * 17.0f};
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        ActionRequestMove(request, ActionForwardMove(context, param, false));
        if (groundBlocks(ActionPosition(context), goal) <= 4.0f) ActionEndState(context);
        return 1;
    }

private:
    RwV3d goal = {0.0f, 0.0f, 0.0f};
};

// 121: hops toward the destination, again whenever a hop touches something,
// for at most 10 s of game time.
class HopToDestinationAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        openWindowSoon();
        plan = jumpPlan(context);
        elapsed = 0.0f;
        ActionForceTurn(request, context->frame, 360.0f,
                        ActionGround(ActionPosition(context), plan.pos));
        hopForward(context);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        // Game time, not the enemy's scaled time: a slowed enemy still gives
        // up after 10 s.
        const Framework* framework = GetFramework();
        elapsed += framework != nullptr ? framework->GetFrameTime() : ActionFrameDt(context);
        if (context->props->Int(EnemyWord::Blocked) == 1)
        {
            hopForward(context);
            openWindowSoon();
            ActionRestartClip(context);
        }
        const RwV3d p = ActionPosition(context);
        const RwV3d destination = jumpPlan(context).pos;
        ActionForceTurn(request, context->frame, 360.0f, ActionGround(p, destination));
        const RwReal dt = ActionFrameDt(context);
        windowStart -= dt;
        windowEnd -= dt;
        const bool window = windowStart < 0.0f && windowEnd > 0.0f;
        ActionSetHitWindow(
            context, window && context->props->Real(EnemyWord::TargetDistance) <= kLeapReach ? 1 : 0);
        if (groundBlocks(destination, p) <= 30.0f || elapsed >= 10.0f) ActionEndState(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest* request) override
    {
        elapsed = 0.0f;
        arrive(context, request, plan);
        return 1;
    }

private:
    void openWindowSoon()
    {
        windowStart = 0.0f;
        windowEnd = 0.833f;
        context->props->Int(EnemyWord::Attacking) = 0;
    }

    RwReal windowStart = 0.0f;
    RwReal windowEnd = 0.833f;
    RwReal elapsed = 0.0f;
    RwMatrix plan{};
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterJumpActions()
{
    RegisterFsmAction(43, make<LeapAtTargetAction>);
    RegisterFsmAction(57, make<RiseAction>);
    RegisterFsmAction(63, make<SinkAction>);
    RegisterFsmAction(93, make<FlyUpAction>);
    RegisterFsmAction(100, make<HopBackAction>);
    RegisterFsmAction(102, make<JumpAwayAction>);
    RegisterFsmAction(119, make<CourseLeapAction>);
    RegisterFsmAction(120, make<StepForwardAction>);
    RegisterFsmAction(121, make<HopToDestinationAction>);
}
