#include "src/enemies/FsmActions.h"

#include "src/common/effectservices.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/audioplay.h"
#include "src/services/AnimModel.h"
#include "src/services/directions.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>

SmallEnemyObject* ActionEnemy(const EnemyActionContext* context)
{
    return context != nullptr ? dynamic_cast<SmallEnemyObject*>(context->enemy) : nullptr;
}

RwReal ActionFrameDt(const EnemyActionContext* context)
{
    const SmallEnemyObject* enemy = ActionEnemy(context);
    return enemy != nullptr ? enemy->GetFrameDt() : 0.0f;
}

RwReal* ActionStateTimer(const EnemyActionContext* context)
{
    SmallEnemyObject* enemy = ActionEnemy(context);
    return enemy != nullptr ? &enemy->Runner().StateTimer() : nullptr;
}

RwV3d ActionFramePosition(const EnemyActionContext* context)
{
    if (context == nullptr || context->frame == nullptr) return {0.0f, 0.0f, 0.0f};
    return *RwMatrixGetPos(RwFrameGetMatrix(context->frame));
}

RwV3d ActionFrameFacing(const EnemyActionContext* context)
{
    if (context == nullptr || context->frame == nullptr) return {0.0f, 0.0f, 1.0f};
    return *RwMatrixGetAt(RwFrameGetMatrix(context->frame));
}

RwV3d ActionGround(const RwV3d& from, const RwV3d& to)
{
    return {to.x - from.x, 0.0f, to.z - from.z};
}

RwV3d ActionGroundUnit(const RwV3d& v)
{
    return ActionUnit({v.x, 0.0f, v.z});
}

RwV3d ActionUnit(const RwV3d& v)
{
    const RwReal length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

void ActionEndState(const EnemyActionContext* context)
{
    if (RwReal* timer = ActionStateTimer(context)) *timer = 0.0f;
}

void ActionRestartState(const EnemyActionContext* context)
{
    SmallEnemyObject* enemy = ActionEnemy(context);
    if (enemy == nullptr || enemy->Fsm() == nullptr) return;
    enemy->Runner().StateTimer() =
        enemy->Fsm()->GetScaledMinimum(enemy->Props().Int(EnemyWord::State));
}

bool ActionRootMotion(const EnemyActionContext* context, RwV3d* out)
{
    if (context == nullptr || context->animResult == 0) return false;
    *out = {context->animSlide.x, 0.0f, context->animSlide.z};
    return true;
}

RwV3d ActionForwardMove(const EnemyActionContext* context, RwReal speed, bool rootMotion)
{
    RwV3d move;
    if (rootMotion && ActionRootMotion(context, &move)) return move;
    const RwV3d forward = context->props->GetV3d(EnemyWord::Forward);
    const RwReal dt = ActionFrameDt(context);
    return {forward.x * speed * dt, 0.0f, forward.z * speed * dt};
}

RwV3d ActionFacingMove(const EnemyActionContext* context, RwReal speed)
{
    const RwV3d at = ActionFrameFacing(context);
    const RwReal step = speed * ActionFrameDt(context);
    return {at.x * step, at.y * step, at.z * step};
}

void ActionSetHitWindow(const EnemyActionContext* context, RwInt32 flag)
{
    context->props->Int(EnemyWord::Attacking) = flag;
    context->props->Int(EnemyWord::AttackKind) = flag;
}

void ActionForceTurn(MotionRequest* request, RwFrame* frame, RwReal stepLimit,
                     const RwV3d& direction)
{
    if (request == nullptr) return;
    request->turnSet = 0;
    ActionRequestTurn(request, frame, stepLimit, direction);
}

bool ActionQueryPath(const EnemyActionContext* context, const RwV3d& goal)
{
    if (context->pathPoints == nullptr) return false;
    // The path finder writes into scratch first: an answer without points,
    // or with more than the buffer holds, leaves the enemy's path as it was.
    RwV3d points[SmallEnemyObject::PathPointCount];
    RwInt32 count = -1;
    const RwV3d from = context->props->GetV3d(EnemyWord::Position);
    if (PathFinderStub::FindPath(&from, &goal, points, &count) == 0) return false;
    if (count < 1 || count > SmallEnemyObject::PathPointCount) return false;
    auto* c = const_cast<EnemyActionContext*>(context);
    for (RwInt32 i = 0; i < count; ++i)
        c->pathPoints[i] = points[i];
    c->pathCount = count;
    return true;
}

const RwV3d* ActionPathPoint(const EnemyActionContext* context, RwInt32 index)
{
    if (context->pathPoints == nullptr || index < 0 || index >= context->pathCount) return nullptr;
    return &context->pathPoints[index];
}

void ActionPublishWaypoints(EnemyActionContext* context)
{
    EnemyProperties& p = *context->props;
    if (const RwV3d* next = ActionPathPoint(context, context->pathIndex))
        p.SetV3d(EnemyWord::NextWaypoint, *next);
    if (const RwV3d* after = ActionPathPoint(context, context->pathIndex + 1))
    {
        p.SetV3d(EnemyWord::WaypointAfter, *after);
        p.Int(EnemyWord::HasWaypointAfter) = 1;
    }
}

void ActionPlanPath(EnemyActionContext* context, const RwV3d& goal)
{
    ActionQueryPath(context, goal);
    context->pathIndex = 1;
    ActionPublishWaypoints(context);
}

void ActionAdvanceWaypoint(EnemyActionContext* context)
{
    const RwV3d* point = ActionPathPoint(context, context->pathIndex);
    if (point == nullptr) return;
    const RwV3d d = ActionGround(ActionFramePosition(context), *point);
    if (std::sqrt(d.x * d.x + d.z * d.z) >= 5.0f) return;
    ++context->pathIndex;
    ActionPublishWaypoints(context);
}

EnemyRoute* ActionRoute(const EnemyActionContext* context)
{
    StageWorld* world = GetStageWorld();
    SmallEnemyManager* manager = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
    return manager != nullptr ? manager->FindRoute(context->props->Int(EnemyWord::Id)) : nullptr;
}

const RwV3d* ActionRoutePoint(EnemyRoute* route, const RwV3d&)
{
    if (route == nullptr || route->points == nullptr || route->count < 1) return nullptr;
    // A stored index outside the route starts it from its first point.
    if (route->index < 0 || route->index >= route->count) route->index = 0;
    return &route->points[route->index];
}

void ActionAdvanceRoute(EnemyRoute* route, const RwV3d& position)
{
    const RwV3d* point = ActionRoutePoint(route, position);
    if (point == nullptr) return;
    const RwV3d d = ActionGround(position, *point);
    if (std::sqrt(d.x * d.x + d.z * d.z) >= 5.0f) return;
    route->index = route->index + 1 >= route->count ? 0 : route->index + 1;
}

void ActionStandUpright(RwFrame* frame)
{
    if (frame == nullptr) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    RwV3d at = ActionGroundUnit(*RwMatrixGetAt(m));
    // An at vector straight up or down has no ground part: keep the right
    // vector's heading instead of producing a zero basis.
    if (at.x == 0.0f && at.z == 0.0f)
    {
        const RwV3d right = ActionGroundUnit(*RwMatrixGetRight(m));
        at = {-right.z, 0.0f, right.x};
        if (at.x == 0.0f && at.z == 0.0f) at = {0.0f, 0.0f, 1.0f};
    }
    *RwMatrixGetAt(m) = at;
    *RwMatrixGetUp(m) = {0.0f, 1.0f, 0.0f};
    *RwMatrixGetRight(m) = {at.z, 0.0f, -at.x};
    RwMatrixMarkChanged(m);
    RwFrameMarkDirty(frame);
}

void ActionPlaySound(RwInt32 id, const RwV3d& at)
{
    if (AudioPlayer* audio = GetAudioPlayer()) audio->PlaySE(id, 0, &at.x);
}

const RwMatrix* ActionFrameMatrix(const EnemyActionContext* context)
{
    return context != nullptr && context->frame != nullptr ? RwFrameGetMatrix(context->frame)
                                                           : nullptr;
}

SpecEffHandle* ActionPlayEffect(RwInt32 number, const EnemyActionContext* context)
{
    SpecEffMan* effects = GetSpecEffMan();
    const RwMatrix* matrix = ActionFrameMatrix(context);
    return effects != nullptr && matrix != nullptr ? effects->PlaySpecEff(number, matrix) : nullptr;
}

EnemyProperties* ActionPlayerBlock()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    return player != nullptr ? player->GetProperties() : nullptr;
}

void ActionHitResponse(EnemyActionContext* context, MotionRequest* request,
                       const HitResponseVariant& variant, SpecEffHandle** effect)
{
    EnemyProperties& p = *context->props;
    if (p.Int(EnemyWord::NewHit) != 1) return;
    SmallEnemyObject* enemy = ActionEnemy(context);
    const RwV3d position = p.GetV3d(EnemyWord::Position);
    RwV3d player = position;
    ActionPlayerPosition(&player);
    ActionRequestTurn(request, context->frame, 360.0f, ActionGround(position, player));
    ActionPlaySound(7, position);
    if (enemy != nullptr) enemy->PlayRandomVoice();
    const RwV3d away = ActionGround(player, position);
    if (enemy != nullptr)
    {
        if (variant.launch)
            enemy->Motion().Launch(away.x, away.y, away.z, variant.speed, variant.elevation);
        else
            enemy->Motion().Push(away.x, away.y, away.z, variant.speed);
    }
    p.Int(EnemyWord::HP) -= p.Int(EnemyWord::HitDamage);
    if (enemy != nullptr) enemy->StartHitFlash();
    if (variant.restartState) ActionRestartState(context);
    if (variant.restartClip && enemy != nullptr && enemy->Anim() != nullptr)
        enemy->Anim()->Replay(nullptr, 0.1f, nullptr, 1.0f);
    if (variant.effect && effect != nullptr)
    {
        if (*effect != nullptr) (*effect)->Stop();
        *effect = ActionPlayEffect(219, context);
    }
    if (variant.clearNewHit) p.Int(EnemyWord::NewHit) = 0;
}
