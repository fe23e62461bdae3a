// Actions that carry an enemy about while its state lasts: walking on and
// turning back when stuck, fleeing along a path, chasing on a path planned
// again and again, coasting, chasing straight, patrolling the stage route,
// going where the target was, backing away, hopping to the next waypoint and
// going to another enemy.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/smallenemy.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"

#include <cmath>

namespace
{

// The actions below that flee, chase or back off read the goal through ownTarget without a check,
// so it must be set before one of them is entered.
RwV3d ownTargetPosition(const EnemyActionContext* c)
{
    return c->ownTarget->GetV3d(EnemyWord::Position);
}

RwV3d position(const EnemyActionContext* c)
{
    return c->props->GetV3d(EnemyWord::Position);
}

// Length on the ground plane: y is left out, so a waypoint above or below the enemy counts as near
// once x and z match.
RwReal groundLength(const RwV3d& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// The enemy of that id on the stage, or null.
SmallEnemy* findEnemy(RwInt32 id)
{
    // Each link may be absent, the stage world as well as its manager, and every gap ends in null,
    // so callers have a single case to test.
    StageWorld* world = GetStageWorld();
    SmallEnemyManager* manager = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
    return manager != nullptr ? manager->FindEnemy(id) : nullptr;
}

// On false, *out is left as it was. Callers pass an uninitialised vector, so they must test the
// result before they read it.
bool enemyPosition(RwInt32 id, RwV3d* out)
{
    SmallEnemy* enemy = findEnemy(id);
    const RwV3d* at = enemy != nullptr ? enemy->GetPosition() : nullptr;
    if (at == nullptr) return false;
    *out = *at;
    return true;
}

// 1: walks along its facing; five frames in a row without moving turn it
// back at 3 degrees a frame until the remaining turn is below 2 degrees.
class WalkOnAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        sampleIndex = 0;
        mode = 0;
        context->props->Int(EnemyWord::Stationary) = 0;
        // Cleared samples mean that five fresh frames are needed before a turn back can start,
        // whatever an earlier run of the state recorded.
        for (RwInt32& s : samples)
            s = 0;
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        mode = 0;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (mode == 0)
        {
            // Mode 0 is walking. The last five NotMoving flags sit in a ring, so one frame with
            // the flag at 0 keeps the enemy walking until that sample is overwritten: 1,1,0,1,1
            // still walks.
            samples[sampleIndex] = context->props->Int(EnemyWord::NotMoving);
            bool allSet = true;
            for (RwInt32 s : samples)
                allSet = allSet && s != 0;
            // Wraps 4 back to 0, keeping the index inside the five samples.
            sampleIndex = (sampleIndex + 1) % 5;
            if (!allSet)
            {
                RwV3d move;
                // The slide taken from the clip wins; the speed parameter counts only when there
                // is no root motion to use.
                if (!ActionRootMotion(context, &move)) move = ActionFacingMove(context, param);
                ActionRequestMove(request, move);
                return 1;
            }
            mode = 1;
            // The goal is fixed once, as the reverse of Forward at this moment. Taking it anew
            // each frame would move it along with the turning enemy and the turn would not finish.
            const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
            turnBack = {-f.x, -f.y, -f.z};
            return 1;
        }
        // Mode 1 asks for no movement, so the enemy turns on the spot. The angle tested next is
        // read back from the request, which is why the turn has to be requested first.
        ActionRequestTurn(request, context->frame, 3.0f, turnBack);
        if (request->turnAngle > -2.0f && request->turnAngle < 2.0f)
        {
            mode = 0;
            // Without this the five old flags would still be set, and the first walking frame that
            // found the enemy not yet moving would send it round again.
            for (RwInt32& s : samples)
                s = 0;
        }
        return 1;
    }

private:
    RwInt32 mode = 0;
    RwInt32 samples[5] = {};
    RwInt32 sampleIndex = 0;
    RwV3d turnBack = {0.0f, 0.0f, 0.0f};
};

// 2: flees along a path to a free point away from its target; where the path
// ends against something it wanders with random turns.
class FleePathAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        RwV3d goal;
        // A result of 0 means no free point was found; goal is then unset, so no path is queried
        // with it.
        if (FindFreeDirection(position(context), ownTargetPosition(context),
                              context->props->Real(EnemyWord::RunAwayRange), 200.0f, &goal) != 0)
            ActionQueryPath(context, goal);
        ActionPublishWaypoints(context);
        reset();
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        reset();
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        // Once wandering starts it lasts until the state is left or entered again, since only
        // reset() puts mode back to 0.
        if (mode == 1) return wander(request);
        const RwV3d* point = ActionPathPoint(context, context->pathIndex);
        const RwV3d here = ActionFramePosition(context);
        // With no point to head for, the enemy keeps its facing and still walks on below, until
        // its step shrinks to nothing.
        if (point != nullptr)
            ActionRequestTurn(request, context->frame, context->pathIndex < 2 ? 20.0f : 8.0f,
                              ActionGround(here, *point));
        const RwV3d m = ActionFacingMove(context, param);
        // One component of 0.01 or more is enough to go on: (0.005, 0.5) still walks, while
        // (0.005, 0.002) counts as blocked and starts the wandering. The test is on the step of
        // one frame, so a very small parameter trips it as well.
        if (std::fabs(m.x) >= 0.01f || std::fabs(m.z) >= 0.01f)
        {
            ActionRequestMove(request, m);
            ActionAdvanceWaypoint(context);
            return 1;
        }
        mode = 1;
        turnRate = RandomRange(-5.1f, 5.1f);
        wanderTimer = 0.3f;
        // Turn away from what the last collision query met, if anything.
        CollisionRegistry* registry = GetCollisionRegistry();
        GameObject* hit = registry != nullptr ? registry->GetHit(0) : nullptr;
        const RwV3d* at = hit != nullptr ? hit->GetPosition() : nullptr;
        // The direction runs from the object hit to the enemy, so it points away: with the object
        // at x = 10 and the enemy at x = 4 it is -6. With no object, turnSet is marked instead and
        // no angle is written here.
        if (at != nullptr)
            ActionForceTurn(request, context->frame, 360.0f, ActionGround(*at, here));
        else
            request->turnSet = 1;
        return 1;
    }

private:
    void reset()
    {
        mode = 0;
        turnRate = 0.0f;
        wanderTimer = 0.0f;
    }
    RwInt32 wander(MotionRequest* request)
    {
        // A frame that finds the timer run out only draws a new rate; turning and moving resume on
        // the next one.
        if (wanderTimer <= 0.0f)
        {
            wanderTimer = 0.3f;
            turnRate = RandomRange(-5.1f, 5.1f);
            return 1;
        }
        wanderTimer -= ActionFrameDt(context);
        // A turn already in the request is kept. Otherwise the drawn angle is applied per frame,
        // not per second: at 60 frames a second, 0.3 s of 5.1 degrees adds up to about 92 degrees.
        if (request->turnSet == 0)
        {
            request->turnAxis = {0.0f, 1.0f, 0.0f};
            request->turnAngle = turnRate;
            request->turnSet = 1;
        }
        const RwV3d m = ActionFacingMove(context, param);
        // A blocked step empties the timer, so the next frame draws another rate instead of
        // pushing on for the rest of the 0.3 s.
        if (std::fabs(m.x) >= 0.01f || std::fabs(m.z) >= 0.01f)
            ActionRequestMove(request, m);
        else
            wanderTimer = 0.0f;
        return 1;
    }

    RwInt32 mode = 0;
    RwReal turnRate = 0.0f;
    RwReal wanderTimer = 0.0f;
};

// 6: chases its target along a path planned again every 1.175 s, at three
// times its speed with its clip at three times its pace.
class ChasePathAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        context->pathIndex = 1;
        interval = countdown = 1.175f;
        speedFactor = 3.0f;
        ActionPlanPath(context, ownTargetPosition(context));
        // The clip speed belongs to the enemy, not to this action, so it outlasts the state unless
        // Exit puts it back to 1.
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 3.0f;
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 1.0f;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        countdown -= ActionFrameDt(context);
        if (countdown <= 0.0f)
        {
            // The index goes back to 1 along with each new query, because an index reached on the
            // old path says nothing about the new one.
            countdown = interval;
            context->pathIndex = 1;
            ActionPublishWaypoints(context);
            ActionQueryPath(context, ownTargetPosition(context));
        }
        const RwV3d* point = ActionPathPoint(context, context->pathIndex);
        // No point at this index: the zeroed countdown makes the next update plan again instead of
        // waiting out the interval.
        if (point == nullptr)
        {
            countdown = 0.0f;
            return 1;
        }
        ActionRequestTurn(request, context->frame, 6.0f,
                          ActionGround(ActionFramePosition(context), *point));
        ActionRequestMove(request, ActionForwardMove(context, speedFactor * param, true));
        ActionAdvanceWaypoint(context);
        return 1;
    }

private:
    RwReal interval = 0.0f;
    RwReal countdown = 0.0f;
    RwReal speedFactor = 0.0f;
};

// 8: coasts along Forward from speed P, slowing by 150 a second.
class CoastAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // Exit sets the same value, but this line is what makes each entry start from the full
        // parameter.
        speed = param;
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        speed = param;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        // The loss is taken before the step, so even the first step is below the parameter. From
        // 300 the enemy stops after 2 s, having covered about 300 units.
        speed -= 150.0f * dt;
        // speed goes on falling below 0 after the stop; without this test the enemy would slide
        // backwards.
        if (speed > 0.0f)
        {
            const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
            ActionRequestMove(request, {f.x * dt * speed, f.y * dt * speed, f.z * dt * speed});
        }
        return 1;
    }

private:
    RwReal speed = 0.0f;
};

// 10 chases its target's position and 24 the position the target had when
// the state began, both straight on, turning at 300 degrees a second.
template <bool keepGoal> class GoStraightAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // Action 24 stores the position here and does not look at the target again; action 10
        // leaves goal unused and reads the target on every update.
        if constexpr (keepGoal) goal = ownTargetPosition(context);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwV3d to = keepGoal ? goal : ownTargetPosition(context);
        // Scaled by frame time, unlike the fixed angles per frame of the path actions: at 60
        // frames a second it allows 5 degrees a frame. There is no arrival test, so movement is
        // still requested once the point is reached.
        ActionRequestTurn(request, context->frame, ActionFrameDt(context) * 300.0f,
                          ActionGround(position(context), to));
        ActionRequestMove(request, ActionForwardMove(context, param, false));
        return 1;
    }

private:
    RwV3d goal = {0.0f, 0.0f, 0.0f};
};

// 15 patrols the stage route with slow turns from the frame; 22 turns
// faster from Position and moves with its clip's root slide where it has one.
template <bool fast> class PatrolAction final : public FsmAction
{
public:
    // The action holds no progress of its own: the route finds the point and is advanced, both
    // from Position, and without a point nothing is requested. Only the origin of the turn differs
    // between the two variants.
    RwInt32 Update(MotionRequest* request) override
    {
        EnemyRoute* route = ActionRoute(context);
        const RwV3d here = position(context);
        const RwV3d* point = ActionRoutePoint(route, here);
        if (point == nullptr) return 1;
        const RwV3d from = fast ? here : ActionFramePosition(context);
        ActionRequestTurn(request, context->frame, fast ? 6.0f : 2.0f, ActionGround(from, *point));
        RwV3d move;
        // The order of the test matters: the slow variant does not ask for root motion at all, and
        // move gets its value from one of the two calls in every case.
        if (!fast || !ActionRootMotion(context, &move)) move = ActionFacingMove(context, param);
        if (fast) move.y = 0.0f;
        ActionRequestMove(request, move);
        ActionAdvanceRoute(route, here);
        return 1;
    }
};

// 30: backs away along a path to a free point, its back to the next point.
class BackAwayAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // Sets the enemy's clip speed for as long as the state lasts; Exit brings it back to 1.
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 6.0f;
        context->pathIndex = 1;
        RwV3d goal;
        // The path is queried on entry only. If no free point is found, or the points run out,
        // Update has nothing to head for and requests nothing.
        if (FindFreeDirectionOnNavMesh(position(context), ownTargetPosition(context),
                                       context->props->Real(EnemyWord::RunAwayRange), &goal) != 0)
            ActionQueryPath(context, goal);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 1.0f;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwV3d* point = ActionPathPoint(context, context->pathIndex);
        if (point == nullptr) return 1;
        const RwV3d here = ActionFramePosition(context);
        // The arguments are swapped compared with the chasing actions: the direction runs from the
        // point to the enemy. With the enemy at x = 0 and the point at x = 10 it faces -x, and
        // stepping against Forward carries it to +x.
        ActionRequestTurn(request, context->frame, 4.0f, ActionGround(*point, here));
        RwV3d move;
        if (!ActionRootMotion(context, &move))
        {
            const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
            const RwReal step = ActionFrameDt(context) * param;
            move = {-f.x * step, 0.0f, -f.z * step};
        }
        ActionRequestMove(request, move);
        // Heights are ignored, and at most one point is passed per update.
        if (groundLength(ActionGround(here, *point)) < 5.0f) ++context->pathIndex;
        return 1;
    }
};

// 40: faces the next waypoint and hops toward it each time it has landed.
class HopAction final : public FsmAction
{
public:
    // One hop per entry: there is no Update here, so the next hop needs the state to be entered
    // again.
    RwInt32 Enter(MotionRequest* request) override
    {
        RwV3d d = ActionGround(position(context), context->props->GetV3d(EnemyWord::NextWaypoint));
        // Standing exactly on the waypoint gives no direction to turn to, so the present facing is
        // used.
        if (d.x == 0.0f && d.z == 0.0f) d = context->props->GetV3d(EnemyWord::Forward);
        ActionRequestTurn(request, context->frame, 360.0f, d);
        SmallEnemyObject* enemy = ActionEnemy(context);
        // An enemy still in the air only turns; launching it again would start a second leap in
        // mid-flight.
        if (enemy != nullptr && enemy->Motion().landed == 1)
        {
            EnemyMotion& motion = enemy->Motion();
            // Speed left from before is dropped so that it does not add to the new leap.
            motion.velocity = {0.0f, 0.0f, 0.0f};
            const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
            motion.Launch(f.x, f.y, f.z, 150.0f, 60.0f);
            // Marks the enemy as airborne, which blocks another launch until landed is 1 again.
            motion.landed = 0;
        }
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        // Clears both notification words so that what was set during the hop does not carry over
        // into the next state.
        context->props->Int(EnemyWord::NotifyFlag) = 0;
        context->props->Int(EnemyWord::NotifyCode) = 0;
        return 1;
    }
};

// 42: goes along a path to the linked enemy and ends the state near it.
class GoToLinkedAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        linkedId = context->props->Int(EnemyWord::LinkedEnemyId);
        context->pathIndex = 1;
        // The countdown starts full because the path is planned right here; the first new query
        // comes 1.645 s later.
        interval = countdown = 1.645f;
        RwV3d goal;
        if (enemyPosition(linkedId, &goal)) ActionPlanPath(context, goal);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        RwV3d goal;
        // Without the linked enemy there is nothing to go to: the state ends.
        if (!enemyPosition(linkedId, &goal))
        {
            ActionEndState(context);
            return 1;
        }
        countdown -= ActionFrameDt(context);
        if (countdown <= 0.0f)
        {
            // Index and countdown are renewed only when the query succeeds. After a failure the
            // countdown stays at 0, so the query is repeated on every update until it works.
            if (ActionQueryPath(context, goal))
            {
                context->pathIndex = 1;
                countdown = interval;
                ActionPublishWaypoints(context);
            }
            else
                countdown = 0.0f;
        }
        if (const RwV3d* point = ActionPathPoint(context, context->pathIndex))
        {
            ActionRequestTurn(request, context->frame, 10.0f,
                              ActionGround(ActionFramePosition(context), *point));
            ActionRequestMove(request, ActionFacingMove(context, param));
            ActionAdvanceWaypoint(context);
        }
        else
            countdown = 0.0f;
        RwV3d linked;
        if (enemyPosition(context->props->Int(EnemyWord::LinkedEnemyId), &linked))
        {
            const RwV3d here = position(context);
            const RwV3d d = {linked.x - here.x, linked.y - here.y, linked.z - here.z};
            // The distance includes height: 20 along the ground and 12 up make about 23.3, so the
            // state goes on although the ground distance alone is below 23.
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 23.0f) ActionEndState(context);
        }
        return 1;
    }

private:
    RwInt32 linkedId = 0;
    RwReal interval = 0.0f;
    RwReal countdown = 0.0f;
};

// Gives each action class a plain function to register. Every call allocates a separate object, so
// timers and modes are not shared, and nothing here deletes it.
template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

// The ids must match those used by the state data. 10 and 24 share one template, as do 15 and 22,
// so a change to either template affects both of its ids.
void RegisterMovementActions()
{
    RegisterFsmAction(1, make<WalkOnAction>);
    RegisterFsmAction(2, make<FleePathAction>);
    RegisterFsmAction(6, make<ChasePathAction>);
    RegisterFsmAction(8, make<CoastAction>);
    RegisterFsmAction(10, make<GoStraightAction<false>>);
    RegisterFsmAction(15, make<PatrolAction<false>>);
    RegisterFsmAction(22, make<PatrolAction<true>>);
    RegisterFsmAction(24, make<GoStraightAction<true>>);
    RegisterFsmAction(30, make<BackAwayAction>);
    RegisterFsmAction(40, make<HopAction>);
    RegisterFsmAction(42, make<GoToLinkedAction>);
}
