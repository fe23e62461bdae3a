// Actions that move an enemy along a planned or given course: a path to the
// target planned again every 1.175 s, keeping behind the enemy ahead in a
// chain, driving or walking the stage route, hovering along it, dropping to
// or rising above the floor on it, and a fast chase. The route's current
// point lives in its record, so every route action goes on where the last
// one stopped.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"
#include "src/services/directions.h"

#include "engine/core/rwmatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

RwReal groundLength(const RwV3d& d)
{
    return std::sqrt(d.x * d.x + d.z * d.z);
}

// The horizontal move toward the route's current point at the speed, written
// whatever the request held (the height the action chose stays), and the
// route advanced. False without a route.
bool alongRoute(const EnemyActionContext* c, MotionRequest* request, RwReal speed)
{
    EnemyRoute* route = ActionRoute(c);
    const RwV3d p = ActionPosition(c);
    const RwV3d* point = ActionRoutePoint(route, p);
    if (point == nullptr) return false;
    const RwV3d d = ActionGroundUnit(ActionGround(p, *point));
    const RwReal step = speed * ActionFrameDt(c);
    request->move.x = d.x * step;
    request->move.z = d.z * step;
    request->moveSet = 1;
    ActionAdvanceRoute(route, p);
    return true;
}

// 52: follows a path to the target that is planned again every 1.175 s, or
// at once when the path is used up.
class TargetPathAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        context->pathIndex = 1;
        period = timer = 1.175f;
        ActionPlanPath(context, ActionTargetPosition(context));
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        timer -= dt;
        if (timer <= 0.0f)
        {
            timer = period;
            context->pathIndex = 1;
            ActionPublishWaypoints(context);
            ActionQueryPath(context, ActionTargetPosition(context));
        }
        if (context->pathIndex < context->pathCount)
        {
            const RwV3d* point = ActionPathPoint(context, context->pathIndex);
            ActionRequestTurn(request, context->frame, dt * 80.0f,
                              ActionGround(ActionFramePosition(context), *point));
            ActionRequestMove(request, ActionForwardMove(context, param, true));
            ActionAdvanceWaypoint(context);
        }
        else
            timer = 0.0f;
        return 1;
    }

private:
    RwReal period = 1.175f;
    RwReal timer = 1.175f;
};

// 70: keeps 17 behind the enemy ahead in its chain, faster the further it
// falls back.
class KeepBehindAction final : public FsmAction
{
public:
    RwInt32 Update(MotionRequest* request) override
    {
        const RwMatrix* leader = context->props->GetFollowMatrix();
        if (leader == nullptr) return 1;
        const RwV3d d = ActionGround(ActionPosition(context), leader->pos);
        const RwReal behind = groundLength(d) - 17.0f;
        if (behind <= 0.0f) return 1;
        const RwReal speed = 1.2f * behind;
        ActionRequestTurn(request, context->frame, speed * ActionFrameDt(context) * 20.0f, d);
        ActionRequestMove(request, ActionForwardMove(context, speed, false));
        return 1;
    }
};

// 73 and 74: drive the route, gathering speed in the move counter (or in
// the action, for an enemy without one); they
// differ in their turn rate and whether a standing start creeps at 0.1.
struct DriveRow
{
    RwReal turnRate;
    RwReal creep;
};
constexpr DriveRow driveRows[2] = {{120.0f, 0.1f}, {240.0f, 0.0f}};

class DriveRouteAction final : public FsmAction
{
public:
    explicit DriveRouteAction(const DriveRow& row) : row(row) {}

    RwInt32 Update(MotionRequest* request) override
    {
        EnemyRoute* route = ActionRoute(context);
        const RwV3d p = ActionPosition(context);
        const RwV3d* point = ActionRoutePoint(route, p);
        if (point == nullptr) return 1;
        const RwReal dt = ActionFrameDt(context);
        ActionRequestTurn(request, context->frame, dt * row.turnRate, ActionGround(p, *point));
        // An enemy without the counter keeps its speed in the action.
        auto* counter = ActionAttachment<MOExtraProcMoveCounter>(context);
        RwReal speed = counter != nullptr ? counter->GetValue() : ownSpeed;
        if (speed == 0.0f && row.creep > 0.0f) speed = row.creep;
        ActionRequestMove(request, ActionForwardMove(context, speed, false));
        // The counter caps the speed at 81; the action's own speed too.
        ownSpeed = std::min(speed + dt * 20.0f, 81.0f);
        if (counter != nullptr) counter->SetValue(ownSpeed);
        ActionAdvanceRoute(route, p);
        return 1;
    }

private:
    DriveRow row;
    RwReal ownSpeed = 0.0f;
};

// 75: walks to the route point current on entry and ends the state within
// 12 of it; the route index stays. Without a route the goal is where the
// enemy stands, so the state ends at once.
class WalkToRoutePointAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        const RwV3d p = ActionPosition(context);
        const RwV3d* point = ActionRoutePoint(ActionRoute(context), p);
        goal = point != nullptr ? *point : p;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwV3d d = ActionGround(ActionPosition(context), goal);
        ActionRequestTurn(request, context->frame, ActionFrameDt(context) * 300.0f, d);
        ActionRequestMove(request, ActionForwardMove(context, param, false));
        if (groundLength(d) < 12.0f) ActionEndState(context);
        return 1;
    }

private:
    RwV3d goal = {0.0f, 0.0f, 0.0f};
};

// 81, 82 and 86: hover along the route at a random speed drawn again every
// one to three seconds, climbing or sinking toward the route point's height;
// 81 spins at random, 82 and 86 turn to the target (86 before the route
// move, 82 after it).
enum class Hover
{
    Spin,
    TurnAfter,
    TurnBefore,
};

class HoverAction final : public FsmAction
{
public:
    explicit HoverAction(Hover mode) : mode(mode) {}

    RwInt32 Enter(MotionRequest*) override
    {
        draw();
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        timer -= dt;
        if (timer <= 0.0f)
        {
            draw();
            return 1;
        }
        const RwV3d p = ActionPosition(context);
        const RwV3d* point = ActionRoutePoint(ActionRoute(context), p);
        if (point != nullptr && request->moveSet == 0)
        {
            request->move.y = point->y > p.y ? dt * 6.0f : dt * -6.0f;
            request->moveSet = 1;
        }
        const RwV3d aim = ActionGround(p, ActionTargetPosition(context));
        if (mode == Hover::Spin && request->turnSet == 0)
        {
            request->turnAngle = spinSign == 1 ? -dt * spinRate : dt * spinRate;
            request->turnAxis = {0.0f, 1.0f, 0.0f};
            request->turnSet = 1;
        }
        if (mode == Hover::TurnBefore) ActionRequestTurn(request, context->frame, dt * param, aim);
        if (!alongRoute(context, request, speed)) return 1;
        if (mode == Hover::TurnAfter) ActionRequestTurn(request, context->frame, dt * param, aim);
        return 1;
    }

private:
    void draw()
    {
        if (mode == Hover::Spin)
        {
            timer = RandomRange(1.0f, 3.0f);
            spinRate = RandomRange(30.0f, 100.0f);
            spinSign = RandomHalfChance() ? 1 : 0;
            speed = RandomRange(10.0f, 30.0f);
            return;
        }
        speed = RandomRange(10.0f, 30.0f);
        timer = RandomRange(1.0f, 3.0f);
    }

    Hover mode;
    RwReal timer = 0.0f;
    RwReal spinRate = 0.0f;
    RwInt32 spinSign = 0;
    RwReal speed = 0.0f;
};

// The floor height under the point, when the path mesh gives a face.
bool floorHeight(const RwV3d& p, RwReal* height)
{
    // The stages' path finder may answer without writing the face: a face
    // still holding its marker gives no height.
    const RwReal unset = std::numeric_limits<RwReal>::quiet_NaN();
    RwV3d face[3] = {{unset, unset, unset}, {unset, unset, unset}, {unset, unset, unset}};
    if (StageFindFace(p, nullptr, face) == 0) return false;
    for (const RwV3d& v : face)
        if (std::isnan(v.y)) return false;
    *height = (face[0].y + face[1].y + face[2].y) / 3.0f;
    return true;
}

// 84 and 85: drop to the floor, or rise 30 above it, while moving along the
// route; the state ends when the height is reached.
template <bool rise> class FloorHeightAction final : public FsmAction
{
public:
    RwInt32 Update(MotionRequest* request) override
    {
        const RwV3d p = ActionPosition(context);
        RwReal h = 0.0f;
        if (floorHeight(p, &h))
        {
            const bool going = rise ? h + 30.0f > p.y : h < p.y;
            if (going)
            {
                const RwReal step = ActionFrameDt(context) * 10.0f;
                request->move.y = rise ? step : -step;
                request->moveSet = 1;
            }
            else
                ActionEndState(context);
        }
        alongRoute(context, request, param);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (!rise)
            if (EnemyMotion* motion = ActionMotion(context)) motion->Stop();
        return 1;
    }
};

// 122: a chase at three times the speed, the animation three times as fast.
class FastChaseAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = speedFactor;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        ActionRequestTurn(request, context->frame, ActionFrameDt(context) * 200.0f,
                          ActionGround(ActionPosition(context), ActionTargetPosition(context)));
        ActionRequestMove(request, ActionForwardMove(context, speedFactor * param, true));
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 1.0f;
        return 1;
    }

private:
    RwReal speedFactor = 3.0f;
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterRouteActions()
{
    RegisterFsmAction(52, make<TargetPathAction>);
    RegisterFsmAction(70, make<KeepBehindAction>);
    RegisterFsmAction(73, []() -> FsmAction* { return new DriveRouteAction(driveRows[0]); });
    RegisterFsmAction(74, []() -> FsmAction* { return new DriveRouteAction(driveRows[1]); });
    RegisterFsmAction(75, make<WalkToRoutePointAction>);
    RegisterFsmAction(81, []() -> FsmAction* { return new HoverAction(Hover::Spin); });
    RegisterFsmAction(82, []() -> FsmAction* { return new HoverAction(Hover::TurnAfter); });
    RegisterFsmAction(84, make<FloorHeightAction<false>>);
    RegisterFsmAction(85, make<FloorHeightAction<true>>);
    RegisterFsmAction(86, []() -> FsmAction* { return new HoverAction(Hover::TurnBefore); });
    RegisterFsmAction(122, make<FastChaseAction>);
}
