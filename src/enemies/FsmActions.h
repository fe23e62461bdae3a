// What the action classes share: how they reach the enemy through the action
// context, the move and turn requests built from it, the state's time, the
// hit window, the reaction to a blow during an attack, flee points, path
// planning and waypoints, route following. Each piece is a few statements
// that many actions would otherwise repeat.
#pragma once

#include "src/enemies/FsmAction.h"

struct RwMatrix;
class SmallEnemyObject;
class SpecEffHandle;
struct EnemyRoute;

// The enemy behind the context; null for a context without one (then the
// actions leave the enemy alone).
SmallEnemyObject* ActionEnemy(const EnemyActionContext* context);
// The enemy's scaled frame time (0 without an enemy).
RwReal ActionFrameDt(const EnemyActionContext* context);
// The runner's remaining time of the current state, or null.
RwReal* ActionStateTimer(const EnemyActionContext* context);

// The position and at vector of the local matrix of the enemy's frame.
RwV3d ActionFramePosition(const EnemyActionContext* context);
RwV3d ActionFrameFacing(const EnemyActionContext* context);

// to - from with y set to 0.
RwV3d ActionGround(const RwV3d& from, const RwV3d& to);
// v with y set to 0, scaled to unit length; zero stays zero.
RwV3d ActionGroundUnit(const RwV3d& v);
// v scaled to unit length in all three components; zero stays zero.
RwV3d ActionUnit(const RwV3d& v);

// Ends the state at the runner's next step (its timer condition fires).
void ActionEndState(const EnemyActionContext* context);
// The state's time starts again from its scaled minimum duration.
void ActionRestartState(const EnemyActionContext* context);
// The move of a frame along the enemy's Forward at speed (x and z only); with
// rootMotion set, the animation's root slide whenever the enemy has one.
RwV3d ActionForwardMove(const EnemyActionContext* context, RwReal speed, bool rootMotion);
// The root slide (x and z) of the enemy's last animation update; false
// when the animation gave none.
bool ActionRootMotion(const EnemyActionContext* context, RwV3d* out);
// The frame facing x speed x frame time, all three components.
RwV3d ActionFacingMove(const EnemyActionContext* context, RwReal speed);
// Opens (1) or closes (0) the hit window: Attacking and AttackKind.
void ActionSetHitWindow(const EnemyActionContext* context, RwInt32 flag);
// A turn written whether or not another action wrote the frame's turn.
void ActionForceTurn(MotionRequest* request, RwFrame* frame, RwReal stepLimit,
                     const RwV3d& direction);

// The path query from Position to the goal; its points and count replace
// the path buffer only when it answers with at least one point that fits,
// otherwise the buffer keeps its path. True when the buffer was replaced.
bool ActionQueryPath(const EnemyActionContext* context, const RwV3d& goal);
// NextWaypoint, WaypointAfter and HasWaypointAfter for the path index.
void ActionPublishWaypoints(EnemyActionContext* context);
// The path to the goal (the held path when the query gives none), then
// index 1 and its waypoints published.
void ActionPlanPath(EnemyActionContext* context, const RwV3d& goal);
// Moves to the next path point once the frame is within 5 of the current.
void ActionAdvanceWaypoint(EnemyActionContext* context);
// The path point at the index, or null when the index is outside the path.
const RwV3d* ActionPathPoint(const EnemyActionContext* context, RwInt32 index);

// The enemy's stage route, or null.
EnemyRoute* ActionRoute(const EnemyActionContext* context);
// The route's current point; the index moves on (after the last point back
// to 0) when the position is within 5 of it. Null for a route without points.
const RwV3d* ActionRoutePoint(EnemyRoute* route, const RwV3d& position);
void ActionAdvanceRoute(EnemyRoute* route, const RwV3d& position);

// Stands the frame level, facing the horizontal part of its at vector.
void ActionStandUpright(RwFrame* frame);

// Sound at the position, when sound runs.
void ActionPlaySound(RwInt32 id, const RwV3d& at);
// A special effect at the enemy frame's matrix; null when none was made.
SpecEffHandle* ActionPlayEffect(RwInt32 number, const EnemyActionContext* context);
const RwMatrix* ActionFrameMatrix(const EnemyActionContext* context);

// The player's property block, or null.
EnemyProperties* ActionPlayerBlock();

// What a blow during an attack or reaction does besides the shove: turn to
// the player, sound and voice, damage, flash. With the clip restart and the
// state restart where the variant asks for them.
struct HitResponseVariant
{
    bool launch = false; // EnemyMotion::Launch, else Push
    RwReal speed = 0.0f;
    RwReal elevation = 0.0f;
    bool restartState = false;
    bool restartClip = false;
    bool effect = false; // special effect 219 following the frame
    bool clearNewHit = false;
};
// Runs only while NewHit is 1; effect holds the handle of the variant's
// effect (the previous one is stopped first).
void ActionHitResponse(EnemyActionContext* context, MotionRequest* request,
                       const HitResponseVariant& variant, SpecEffHandle** effect);

// Registration of the action classes by family; the action factory calls
// them once before it first answers.
void RegisterMovementActions();
void RegisterFacingActions();
void RegisterHitReactionActions();
void RegisterAttackActions();
