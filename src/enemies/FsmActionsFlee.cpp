// Actions that move an enemy away from its target or about the stage
// without a fixed route: fleeing along the path mesh, fleeing from free point
// to free point, backing off and side-stepping while facing the target,
// roaming to random points, and a summoner that revives the fallen members
// of its group around it (alone or before it flees).
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/enemies/smallenemy.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>

namespace
{

RwReal groundLength(const RwV3d& d)
{
    return std::sqrt(d.x * d.x + d.z * d.z);
}

bool stands(const RwV3d& m)
{
    return std::fabs(m.x) < 0.01f && std::fabs(m.z) < 0.01f;
}

// 46: flees along a path of the path mesh to a point away from the target;
// once it cannot move forward it wanders with random turns until the state
// is entered again. Without path points it heads straight for the point.
class MeshFleeAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        context->pathIndex = 1;
        RwV3d found;
        if (FindFreeDirectionOnNavMesh(ActionPosition(context), ActionTargetPosition(context),
                                       context->props->Real(EnemyWord::RunAwayRange), &found) != 0)
            fleePoint = found;
        ActionPlanPath(context, fleePoint);
        wander = 0;
        wanderTurn = 0.0f;
        wanderTimer = 0.0f;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (wander != 0) return wanderStep(request);
        const RwV3d* point = ActionPathPoint(context, context->pathIndex);
        const RwV3d here = ActionFramePosition(context);
        ActionRequestTurn(request, context->frame, context->pathIndex < 2 ? 20.0f : 8.0f,
                          ActionGround(here, point != nullptr ? *point : fleePoint));
        const RwV3d m = ActionFacingMove(context, param);
        if (stands(m))
        {
            wander = 1;
            drawTurn();
            // It turns away from what it last ran into.
            CollisionRegistry* registry = GetCollisionRegistry();
            GameObject* last = registry != nullptr ? registry->GetHit(0) : nullptr;
            const RwV3d* at = last != nullptr ? last->GetPosition() : nullptr;
            if (at != nullptr)
                ActionForceTurn(request, context->frame, 360.0f, ActionGround(*at, here));
            return 1;
        }
        ActionRequestMove(request, m);
        ActionAdvanceWaypoint(context);
        return 1;
    }

private:
    void drawTurn()
    {
        wanderTurn = RandomRange(-5.1f, 5.1f);
        wanderTimer = 0.3f;
    }
    RwInt32 wanderStep(MotionRequest* request)
    {
        if (wanderTimer <= 0.0f)
            drawTurn();
        else
            wanderTimer -= ActionFrameDt(context);
        if (request->turnSet == 0)
        {
            request->turnAngle = wanderTurn;
            request->turnAxis = {0.0f, 1.0f, 0.0f};
            request->turnSet = 1;
        }
        const RwV3d m = ActionFacingMove(context, param);
        if (stands(m))
            wanderTimer = 0.0f;
        else
            ActionRequestMove(request, m);
        return 1;
    }

    RwInt32 wander = 0;
    RwReal wanderTurn = 0.0f;
    RwReal wanderTimer = 0.0f;
    RwV3d fleePoint = {0.0f, 0.0f, 0.0f};
};

// Fleeing from free point to free point: a new point when the enemy comes
// within 25 of its point, and every fifth frame while it is stuck.
struct FleeSteps
{
    RwInt32 frames = 0;
    RwV3d point = {0.0f, 0.0f, 0.0f};

    void begin(const EnemyActionContext* c)
    {
        frames = 0;
        ActionPickFleePoint(c, &point, 120.0f);
    }
    void step(const EnemyActionContext* c, MotionRequest* request, RwReal speed)
    {
        const RwV3d d = ActionGround(ActionPosition(c), point);
        if (groundLength(d) <= 25.0f)
            ActionPickFleePoint(c, &point, 60.0f);
        else
        {
            ActionRequestTurn(request, c->frame, ActionFrameDt(c) * speed * 8.0f, d);
            ActionRequestMove(request, ActionForwardMove(c, speed, false));
        }
        if (++frames < 5) return;
        frames = 0;
        if (c->props->Int(EnemyWord::Stationary) == 1) ActionPickFleePoint(c, &point, 60.0f);
    }
};

// 47 and 69: flee to free points away from the target.
class FleePointsAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        flee.begin(context);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        flee.step(context, request, param);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        flee.frames = 0;
        return 1;
    }

private:
    FleeSteps flee;
};

// 58: backs off while facing the target.
class BackOffAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwV3d p = ActionPosition(context);
        direction = ActionGroundUnit(ActionGround(ActionTargetPosition(context), p));
        ActionForceTurn(request, context->frame, 360.0f, {-direction.x, 0.0f, -direction.z});
        ActionPlaySound(208, p);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal step = param * ActionFrameDt(context);
        ActionRequestMove(request, {direction.x * step, 0.0f, direction.z * step});
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
};

// 59: side-steps to its left after turning to the target.
class SideStepAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwV3d p = ActionPosition(context);
        ActionForceTurn(request, context->frame, 360.0f,
                        ActionGround(p, ActionTargetPosition(context)));
        ActionPlaySound(208, p);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (context->frame == nullptr) return 1;
        const RwV3d right = *RwMatrixGetRight(RwFrameGetMatrix(context->frame));
        const RwReal step = param * ActionFrameDt(context);
        ActionRequestMove(request, {-right.x * step, 0.0f, -right.z * step});
        return 1;
    }
};

// 68: a summon 2.67 s of frame time into a state cut to a third, the
// animation three times as fast.
class SummonAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        speedFactor = 3.0f;
        summon = 2.6666667f;
        if (RwReal* t = ActionStateTimer(context)) *t *= 0.33333334f;
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = speedFactor;
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        if (ActionTimerFires(summon, ActionFrameDt(context))) ActionSummonGroup(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 1.0f;
        return 1;
    }

private:
    RwReal speedFactor = 3.0f;
    RwReal summon = 2.6666667f;
};

// 87: roams to random points 50 to 100 away whose line is clear; a new point
// on arrival or when it did not move since the last frame.
class RoamAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        largest = 100.0f;
        smallest = 50.0f;
        last = {9999.0f, 9999.0f, 9999.0f};
        draw(ActionPosition(context));
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwV3d p = ActionPosition(context);
        if (groundLength(ActionGround(p, roamPoint)) <= 5.0f || (p.x == last.x && p.z == last.z))
            draw(p);
        last = {p.x, p.y + 5.0f, p.z};
        ActionRequestTurn(request, context->frame, ActionFrameDt(context) * param * 10.0f,
                          ActionGround(p, roamPoint));
        ActionRequestMove(request, ActionForwardMove(context, param, false));
        return 1;
    }

private:
    RwReal offset()
    {
        const RwReal sign = RandomHalfChance() ? 1.0f : -1.0f;
        return sign * RandomRange(smallest, largest);
    }
    void draw(const RwV3d& p)
    {
        const RwV3d origin = {p.x, p.y + 5.0f, p.z};
        CollisionRegistry* registry = GetCollisionRegistry();
        RwReal ox = 0.0f, oz = 0.0f;
        // Nine tested draws; the tenth is taken untested.
        for (int tries = 0; tries < 10; ++tries)
        {
            ox = offset();
            oz = offset();
            if (tries == 9 || registry == nullptr) break;
            const RwV3d end = {origin.x + ox, origin.y, origin.z + oz};
            if (registry->LineTest(ActionEnemy(context), &origin, &end, 32767, nullptr) == 0) break;
        }
        roamPoint = {origin.x + 0.9f * ox, origin.y, origin.z + 0.9f * oz};
    }

    RwReal largest = 100.0f;
    RwReal smallest = 50.0f;
    RwV3d last = {9999.0f, 9999.0f, 9999.0f};
    RwV3d roamPoint = {0.0f, 0.0f, 0.0f};
};

// 105: a summon a second into the state, fleeing to free points throughout.
class SummonFleeAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        summon = 1.0f;
        flee.begin(context);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (ActionTimerFires(summon, ActionFrameDt(context))) ActionSummonGroup(context);
        flee.step(context, request, param);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        flee.frames = 0;
        return 1;
    }

private:
    RwReal summon = 1.0f;
    FleeSteps flee;
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterFleeActions()
{
    RegisterFsmAction(46, make<MeshFleeAction>);
    RegisterFsmAction(47, make<FleePointsAction>);
    RegisterFsmAction(58, make<BackOffAction>);
    RegisterFsmAction(59, make<SideStepAction>);
    RegisterFsmAction(68, make<SummonAction>);
    RegisterFsmAction(69, make<FleePointsAction>);
    RegisterFsmAction(87, make<RoamAction>);
    RegisterFsmAction(105, make<SummonFleeAction>);
}
