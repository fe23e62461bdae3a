/*
 * Gives the action classes their common tools: reading the enemy, moving and turning it, following
 * paths and routes, taking hits, and playing effects and sounds. Nearly everything starts from the
 * EnemyActionContext, which leads to the enemy object, its frame and its property blocks; stage
 * services are looked up again at each call, and a missing one usually turns the call into a no-op
 * or a null, zero or false answer. Movement is written to the MotionRequest. For a path,
 * ActionPlanPath fills the context's points and publishes the next two, and ActionAdvanceWaypoint
 * then moves the index on. Helpers that read props or ownTarget directly need those pointers set.
 */
#include "src/enemies/FsmActions.h"

#include "src/common/effectservices.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/common/bossservices.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/SmallEnemyManager.h"
#include "src/enemies/smallenemy.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/services/collisionregistry.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"
#include "src/framework/audioplay.h"
#include "src/services/AnimModel.h"
#include "src/services/directions.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <cmath>
#include <cstring>

// The cast gives null when there is no enemy or it is of another class. The helpers below build on
// this one test, so they inherit its null answer.
SmallEnemyObject* ActionEnemy(const EnemyActionContext* context)
{
    return context != nullptr ? dynamic_cast<SmallEnemyObject*>(context->enemy) : nullptr;
}

// Without an enemy the step is 0, which makes speed-based moves zero instead of failing.
RwReal ActionFrameDt(const EnemyActionContext* context)
{
    const SmallEnemyObject* enemy = ActionEnemy(context);
    return enemy != nullptr ? enemy->GetFrameDt() : 0.0f;
}

// Points at the runner's own timer, so a write through it changes the running state directly.
RwReal* ActionStateTimer(const EnemyActionContext* context)
{
    SmallEnemyObject* enemy = ActionEnemy(context);
    return enemy != nullptr ? &enemy->Runner().StateTimer() : nullptr;
}

// Reads the frame's own matrix, whereas ActionPosition reads the position word of the property
// block; the two are separate values.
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
    // Written as a negated test so that a NaN length also ends in the zero vector, as a zero
    // length does. Callers must expect a zero vector, not only unit ones.
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

void ActionEndState(const EnemyActionContext* context)
{
    if (RwReal* timer = ActionStateTimer(context)) *timer = 0.0f;
}

// Gives the current state its scaled minimum time again, looked up by the state number in the
// property block. Without a definition the timer stays as it is.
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

// The animation's slide is already a displacement for this frame, so it is returned without speed
// or time step. When there is none, the forward word is scaled: forward (0, 0, 1) at speed 60 with
// a step of 0.05 gives 3 along z. Height is zero either way.
RwV3d ActionForwardMove(const EnemyActionContext* context, RwReal speed, bool rootMotion)
{
    RwV3d move;
    if (rootMotion && ActionRootMotion(context, &move)) return move;
    const RwV3d forward = context->props->GetV3d(EnemyWord::Forward);
    const RwReal dt = ActionFrameDt(context);
    return {forward.x * speed * dt, 0.0f, forward.z * speed * dt};
}

// Unlike ActionForwardMove it follows the frame's at vector and keeps its y part, so a tilted
// enemy also climbs or sinks.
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

// Dropping the flag first lets this turn replace one already written this frame. The request sets
// it again, so later ordinary requests still lose.
void ActionForceTurn(MotionRequest* request, RwFrame* frame, RwReal stepLimit,
                     const RwV3d& direction)
{
    if (request == nullptr) return;
    request->turnSet = 0;
    ActionRequestTurn(request, frame, stepLimit, direction);
}

// Copies a found path into the enemy's own array and sets its length, but leaves pathIndex to the
// caller. A false answer means that the old points and count are still in place.
bool ActionQueryPath(const EnemyActionContext* context, const RwV3d& goal)
{
    if (context->pathPoints == nullptr) return false;
    // An answer without points, or with more than the enemy's path holds,
    // leaves the enemy's path as it was.
    RwV3d* points = nullptr;
    RwInt32 count = 0;
    const RwV3d from = context->props->GetV3d(EnemyWord::Position);
    if (StageFindPath(from, goal, &points, &count) == 0) return false;
    if (points == nullptr || count < 1 || count > SmallEnemyObject::PathPointCount) return false;
    // The context comes in const, yet the path fields belong to it and must change; this holds
    // only while the context object itself was not defined const.
    auto* c = const_cast<EnemyActionContext*>(context);
    for (RwInt32 i = 0; i < count; ++i)
        c->pathPoints[i] = points[i];
    c->pathCount = count;
    return true;
}

// Null marks the end of the path as well as a missing one, so callers can step the index past the
// last point without harm.
const RwV3d* ActionPathPoint(const EnemyActionContext* context, RwInt32 index)
{
    if (context->pathPoints == nullptr || index < 0 || index >= context->pathCount) return nullptr;
    return &context->pathPoints[index];
}

// Copies the current waypoint and the one after it into the property block. With 3 points and
// index 1, these are points 1 and 2; an index past the end leaves the matching words as they were.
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
    // Following starts at the second point, passing over point 0. The index is reset even when the
    // query fails, in which case the previous path is followed again from there.
    context->pathIndex = 1;
    ActionPublishWaypoints(context);
}

void ActionAdvanceWaypoint(EnemyActionContext* context)
{
    const RwV3d* point = ActionPathPoint(context, context->pathIndex);
    if (point == nullptr) return;
    const RwV3d d = ActionGround(ActionFramePosition(context), *point);
    // Distance is measured on the ground only, so a difference in height never holds the enemy
    // back. An offset of (3, 0, 4) is exactly 5 and does not count as reached yet. One call passes
    // at most one waypoint.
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
    // Routes are closed loops: in a route of 4 points, index 3 goes back to 0. ActionRoutePoint
    // has already brought the index into range above.
    route->index = route->index + 1 >= route->count ? 0 : route->index + 1;
}

// Rebuilds the rotation from the heading alone, dropping pitch and roll while the position stays.
// The right vector is derived from at, so at (0, 0, 1) gives right (1, 0, 0) and the three axes
// stay perpendicular.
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
        // This inverts the relation used for the right vector below: right (1, 0, 0) gives back at
        // (0, 0, 1).
        at = {-right.z, 0.0f, right.x};
        if (at.x == 0.0f && at.z == 0.0f) at = {0.0f, 0.0f, 1.0f};
    }
    *RwMatrixGetAt(m) = at;
    *RwMatrixGetUp(m) = {0.0f, 1.0f, 0.0f};
    *RwMatrixGetRight(m) = {at.z, 0.0f, -at.x};
    // The axes were written directly into the matrix, so both the matrix and the frame must be
    // told, or cached flags and world matrices would stay old.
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
    return ActionPlayEffectAt(number, ActionFrameMatrix(context));
}

EnemyProperties* ActionPlayerBlock()
{
    StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    return player != nullptr ? player->GetProperties() : nullptr;
}

// Runs the common reaction to a new hit: turn to the player, sound, push or launch away, damage,
// then the extras the variant selects. It does nothing unless NewHit is 1.
void ActionHitResponse(EnemyActionContext* context, MotionRequest* request,
                       const HitResponseVariant& variant, SpecEffHandle** effect)
{
    EnemyProperties& p = *context->props;
    if (p.Int(EnemyWord::NewHit) != 1) return;
    SmallEnemyObject* enemy = ActionEnemy(context);
    const RwV3d position = p.GetV3d(EnemyWord::Position);
    // Starting from the enemy's own position makes both directions zero when there is no player,
    // instead of leaving them undefined.
    RwV3d player = position;
    ActionPlayerPosition(&player);
    ActionRequestTurn(request, context->frame, 360.0f, ActionGround(position, player));
    ActionPlaySound(7, position);
    if (enemy != nullptr && variant.voice) enemy->PlayRandomVoice();
    const RwV3d away = ActionGround(player, position);
    if (enemy != nullptr)
    {
        if (variant.launch)
            enemy->Motion().Launch(away.x, away.y, away.z, variant.speed, variant.elevation);
        else
            enemy->Motion().Push(away.x, away.y, away.z, variant.speed);
    }
    // There is no lower limit: HP 5 with damage 8 becomes -3, so tests for defeat must use zero or
    // less.
    p.Int(EnemyWord::HP) -= p.Int(EnemyWord::HitDamage);
    if (enemy != nullptr) enemy->StartHitFlash();
    if (variant.restartState) ActionRestartState(context);
    if (variant.restartClip) ActionRestartClip(context);
    if (variant.effect && effect != nullptr)
    {
        // The old effect is stopped before its handle is overwritten, as this pointer may be the
        // only way to reach it.
        if (*effect != nullptr) (*effect)->Stop();
        *effect = ActionPlayEffect(219, context);
    }
    // If the variant keeps the flag, another call takes the damage again until something else
    // clears it.
    if (variant.clearNewHit) p.Int(EnemyWord::NewHit) = 0;
}

// Counts down and answers true once. The value off means not running: with off at -1, a timer of
// 0.05 and steps of 0.03, the first call leaves 0.02, the second falls below zero, fires and
// stores -1, and later calls return false at once.
bool ActionTimerFires(RwReal& timer, RwReal dt, RwReal off)
{
    if (timer == off) return false;
    timer -= dt;
    if (timer > 0.0f) return false;
    timer = off;
    return true;
}

RwV3d ActionPosition(const EnemyActionContext* context)
{
    return context->props->GetV3d(EnemyWord::Position);
}

RwV3d ActionTargetPosition(const EnemyActionContext* context)
{
    return context->ownTarget->GetV3d(EnemyWord::Position);
}

EnemyMotion* ActionMotion(const EnemyActionContext* context)
{
    SmallEnemyObject* enemy = ActionEnemy(context);
    return enemy != nullptr ? &enemy->Motion() : nullptr;
}

RwInt32 ActionKind(const EnemyActionContext* context)
{
    const SmallEnemyObject* enemy = ActionEnemy(context);
    return enemy != nullptr ? enemy->GetKind() : 0;
}

RwFrame* ActionFindFrame(RwFrame* root, const char* name)
{
    if (root == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof search.name - 1);
    FindFrameByName(root, &search);
    return search.found;
}

// Uses the world matrix, so parent frames are included. The frame must not be null; a result of
// ActionFindFrame has to be tested first.
RwV3d ActionWorldPosition(RwFrame* frame)
{
    return *RwMatrixGetPos(RwFrameGetWorldMatrix(frame));
}

// Replaces a move already written this frame and keeps the flag set, so later ordinary requests
// are refused.
void ActionForceMove(MotionRequest* request, const RwV3d& move)
{
    if (request == nullptr) return;
    request->move = move;
    request->moveSet = 1;
}

void ActionScaleFrame(RwFrame* frame, const RwV3d& factors)
{
    if (frame == nullptr) return;
    // Combining in front scales along the frame's own axes and leaves its position alone. Calls
    // accumulate: a factor of 0.5 applied twice leaves a quarter of the size.
    RwFrameScale(frame, &factors, rwCOMBINEPRECONCAT);
    RwFrameMarkDirty(frame);
}

// Brings the axes back to unit length and right angles, which also removes what ActionScaleFrame
// has built up.
void ActionOrthonormalizeFrame(RwFrame* frame)
{
    if (frame == nullptr) return;
    RwFrameOrthonormalize(frame);
    RwFrameMarkDirty(frame);
}

namespace
{
// The world hands out the general manager type; the cast reaches the class in namespace enemies,
// which has the effect slots and group calls used here. Null when either is missing.
enemies::SmallEnemyManager* stageEnemies()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr
               ? dynamic_cast<enemies::SmallEnemyManager*>(world->GetSmallEnemyManager())
               : nullptr;
}
} // namespace

void ActionCancelEffectSlots(const EnemyActionContext* context)
{
    enemies::SmallEnemyManager* manager = stageEnemies();
    SmallEnemyObject* enemy = ActionEnemy(context);
    if (manager != nullptr && enemy != nullptr) manager->EffectSlots().Cancel(enemy);
}

void ActionCarryCommand(const EnemyActionContext* context, RwInt32 operation, void* data)
{
    StageWorld* world = GetStageWorld();
    SmallEnemyManager* manager = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
    if (manager != nullptr)
        manager->CarryCommand(operation, context->props->Int(EnemyWord::Id), 0, data);
}

void ActionRunEvent(RwInt32 number)
{
    // Number 0 stands for no event.
    if (number == 0) return;
    if (StageEventManager* events = GetStageEventManager()) events->RunEvent(number);
}

void ActionTellBoss(const EnemyActionContext* context, RwInt32 message, RwInt32 senderType)
{
    StageWorld* world = GetStageWorld();
    BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
    if (boss != nullptr) boss->OnMessage(message, senderType, ActionEnemy(context), 0);
}

// Marks the defeat in the property block first, which happens even without an enemy object, and
// then deactivates the object. It drops no item; that is ActionDropItem's work.
void ActionDefeat(const EnemyActionContext* context)
{
    context->props->Int(EnemyWord::HP) = 0;
    context->props->Int(EnemyWord::Defeated) = 1;
    if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->SetActive(0);
}

// The cast is unchecked, so whatever is stored in extraProc has to be a MOExtraProc.
MOExtraProc* ActionAttachmentBase(const EnemyActionContext* context)
{
    SmallEnemyObject* enemy = ActionEnemy(context);
    return enemy != nullptr ? static_cast<MOExtraProc*>(enemy->extraProc) : nullptr;
}

bool ActionPickFleePoint(const EnemyActionContext* context, RwV3d* point, RwReal probe)
{
    // A local result keeps the caller's point and the waypoint word unchanged when no free
    // direction is found.
    RwV3d found;
    if (FindFreeDirection(ActionPosition(context), ActionTargetPosition(context),
                          context->props->Real(EnemyWord::RunAwayRange), probe, &found) == 0)
        return false;
    *point = found;
    context->props->SetV3d(EnemyWord::NextWaypoint, found);
    return true;
}

// Tries the four diagonal corners 40 units away and keeps those the collision sweep reaches
// without a hit, at most three. The array needs room for three points. From (100, 0, 100) the
// first candidate is (60, 50, 60), placed 50 units above the enemy.
RwInt32 ActionSummonPoints(const EnemyActionContext* context, RwV3d* points)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return 0;
    const RwV3d from = ActionPosition(context);
    const RwReal radius = context->props->Real(EnemyWord::QVCollisSphere);
    static constexpr RwReal offsets[3] = {-40.0f, 0.0f, 40.0f};
    RwInt32 count = 0;
    for (RwReal x : offsets)
        for (RwReal z : offsets)
        {
            if (x == 0.0f || z == 0.0f) continue;
            if (count == 3) return count;
            RwV3d sweep = {x, 15.0f, z};
            if (registry->MoveAndSlide(ActionEnemy(context), &from, &sweep, radius, 32767, 0, 1,
                                       nullptr) != 0)
                continue;
            points[count++] = {from.x + x, from.y + 50.0f, from.z + z};
        }
    return count;
}

// Finds free points, reserves up to that many defeated group members under a key, places them and
// gives the key back. The answer is the number of points found, not of members placed: 3 points
// with 2 members reserved still return 3.
RwInt32 ActionSummonGroup(const EnemyActionContext* context)
{
    PlacementRequest request;
    const RwInt32 found = ActionSummonPoints(context, request.positions);
    enemies::SmallEnemyManager* manager = stageEnemies();
    if (found == 0 || manager == nullptr) return found;
    RwInt32 count = found;
    RwInt32 key = 0;
    manager->ReserveDefeatedGroupMembers(&count, &key);
    if (key != 0)
    {
        request.key = key;
        // The group manager answers at most what was asked; a larger answer
        // would read past the points found.
        request.count = count < 0 ? 0 : (count > found ? found : count);
        for (RwInt32 i = 0; i < request.count; ++i)
            request.facings[i] = {1.0f, 0.0f, 0.0f};
        manager->PlaceReservedGroupMembers(request);
    }
    manager->ReleaseGroupKey(key);
    return found;
}

namespace
{
// One counter for all enemies. Whoever remembers its value can tell by comparison that it was
// raised since.
RwInt32 blowAwaySerial = 0;
} // namespace

RwInt32 BlowAwaySerial()
{
    return blowAwaySerial;
}

void RaiseBlowAwaySerial()
{
    ++blowAwaySerial;
}

void KeptEffect::Play(RwInt32 number, const EnemyActionContext* context, bool loop)
{
    // Stopping first keeps at most one effect per object; otherwise the earlier handle would be
    // lost while it plays.
    Stop();
    handle = ActionPlayEffect(number, context);
    if (handle == nullptr) return;
    serial = handle->GetSerial();
    if (loop) handle->SetLoop();
}

// A handle can come to stand for another play, so the pointer alone proves nothing; only an
// unchanged serial shows that it is still this effect. The handle must stay readable after its
// effect ends.
bool KeptEffect::Held() const
{
    return handle != nullptr && handle->GetSerial() == serial;
}

void KeptEffect::Follow(const EnemyActionContext* context)
{
    if (!Held())
    {
        Forget();
        return;
    }
    if (const RwMatrix* m = ActionFrameMatrix(context)) handle->SetMatrix(m);
}

void KeptEffect::Stop()
{
    // The test keeps this from stopping an effect that is no longer its own.
    if (Held()) handle->Stop();
    Forget();
}

RwInt32 ActionSpawnAmmo(const EnemyActionContext* context, RwInt32 type, const RwV3d& from,
                        const RwV3d& direction)
{
    AmmoManager* ammo = GetAmmoManager();
    return ammo != nullptr ? ammo->SpawnAmmo(type, &from, &direction, ActionEnemy(context)) : 0;
}

SpecEffHandle* ActionPlayEffectAt(RwInt32 number, const RwMatrix* matrix)
{
    SpecEffMan* effects = GetSpecEffMan();
    return effects != nullptr && matrix != nullptr ? effects->PlaySpecEff(number, matrix) : nullptr;
}

bool ActionWarningActive()
{
    UIManager* ui = GetUIManager();
    auto* hud = ui != nullptr ? dynamic_cast<InGameHud*>(ui->GetScreen(UIScreenId::Hud)) : nullptr;
    return hud != nullptr && hud->IsWarningActive() != 0;
}

void ActionVibratePad()
{
    if (PadService* pads = GetPadService()) pads->StartVibration(4, 3, -1);
}

void ActionTakeHandItem(const EnemyActionContext* context)
{
    SmallEnemyObject* enemy = ActionEnemy(context);
    if (enemy == nullptr) return;
    // The enemy owns its attachment: the one it held is released here, or
    // every activation would leave one behind.
    if (auto* old = static_cast<MOExtraProc*>(enemy->extraProc))
    {
        old->Release();
        delete old;
    }
    // A new item of the hand projectile's model in the "Hand" frame, held
    // after the item's delay.
    auto* held = new MOExtraProcHandItem;
    held->Init();
    AmmoManager* ammo = GetAmmoManager();
    // Without an ammo manager the item is still made, with a null model.
    held->SetItem(ammo != nullptr ? ammo->CloneModel(615) : nullptr,
                  ActionFindFrame(enemy->GetFrame(), "Hand"));
    held->Load(enemy);
    held->Rearm();
    enemy->extraProc = held;
    // The property block holds its own copy of the pointer and must follow the field, or it would
    // keep pointing at the deleted attachment.
    enemy->Props().SetExtraProc(enemy->extraProc);
}

void ActionRestartClip(const EnemyActionContext* context)
{
    SmallEnemyObject* enemy = ActionEnemy(context);
    if (enemy != nullptr && enemy->Anim() != nullptr)
        enemy->Anim()->Replay(nullptr, 0.1f, nullptr, 1.0f);
}

RwV3d ActionSlideOff(const EnemyActionContext* context, const RwV3d& away)
{
    RwV3d d = ActionGroundUnit(away);
    // With no direction to slide in, the x axis is taken so that the enemy still moves. The speed
    // is 100 units per second: a step of 0.02 gives 2 units.
    if (d.x == 0.0f && d.z == 0.0f) d = {1.0f, 0.0f, 0.0f};
    const RwReal step = ActionFrameDt(context) * 100.0f;
    return {d.x * step, 0.0f, d.z * step};
}

// Unlike ActionHitResponse it neither tests nor clears NewHit, so each call costs HP again and the
// caller must make it once per hit.
void ActionTakeBlow(const EnemyActionContext* context, bool voice, bool flash)
{
    EnemyProperties& p = *context->props;
    ActionPlaySound(7, p.GetV3d(EnemyWord::Position));
    SmallEnemyObject* enemy = ActionEnemy(context);
    if (voice && enemy != nullptr) enemy->PlayRandomVoice();
    p.Int(EnemyWord::HP) -= p.Int(EnemyWord::HitDamage);
    if (flash && enemy != nullptr) enemy->StartHitFlash();
}

void ActionDropItem(const EnemyActionContext* context)
{
    EnemyProperties& p = *context->props;
    // A reference, so that the zero written at the end lands in the property block and a second
    // call drops nothing. It is cleared even when there is no item manager.
    RwInt32& item = p.Int(EnemyWord::Command);
    if (p.Int(EnemyWord::HP) > 0 || item == 0) return;
    const RwV3d at = p.GetV3d(EnemyWord::Position);
    const RwV3d forward = p.GetV3d(EnemyWord::Forward);
    if (ItemManager* items = GetItemManager()) items->SpawnItem(item, &at, &forward, 0);
    item = 0;
}

void ActionClearNotification(const EnemyActionContext* context, bool attacker)
{
    context->props->Int(EnemyWord::NotifyFlag) = 0;
    context->props->Int(EnemyWord::NotifyCode) = 0;
    // Only this case touches ownTarget, so that block is needed only when attacker is true.
    if (attacker) context->ownTarget->Int(EnemyWord::ObjectType) = 0;
}
