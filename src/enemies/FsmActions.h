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
    bool voice = true;
};
// Runs only while NewHit is 1; effect holds the handle of the variant's
// effect (the previous one is stopped first).
void ActionHitResponse(EnemyActionContext* context, MotionRequest* request,
                       const HitResponseVariant& variant, SpecEffHandle** effect);

// A timer of an action that fires once per activation: off while it holds
// the marker (9999 unless an action says otherwise).
constexpr RwReal ActionTimerOff = 9999.0f;
// Counts the timer down by dt unless it is off; true on the frame it reaches
// 0 or below, and the timer is then off.
bool ActionTimerFires(RwReal& timer, RwReal dt, RwReal off = ActionTimerOff);

// The enemy's Position and its own target record's Position.
RwV3d ActionPosition(const EnemyActionContext* context);
RwV3d ActionTargetPosition(const EnemyActionContext* context);
// The enemy's motion, or null without an enemy.
class EnemyMotion;
EnemyMotion* ActionMotion(const EnemyActionContext* context);
// The enemy's kind (0 without an enemy).
RwInt32 ActionKind(const EnemyActionContext* context);
// The frame of that user-data name under root (root included), or null.
RwFrame* ActionFindFrame(RwFrame* root, const char* name);
// The world position of a frame.
RwV3d ActionWorldPosition(RwFrame* frame);
// A move written whatever the request's moveSet holds (the flag is set).
void ActionForceMove(MotionRequest* request, const RwV3d& move);
// The frame's local matrix scaled by the factors, pre-concatenated, so that
// scales compound from frame to frame; its orthonormalisation undoes them.
void ActionScaleFrame(RwFrame* frame, const RwV3d& factors);
void ActionOrthonormalizeFrame(RwFrame* frame);
// Ends the enemy's slowing or disarming effects.
void ActionCancelEffectSlots(const EnemyActionContext* context);
// The enemy's carry-manager command (operation, the enemy's id, data).
void ActionCarryCommand(const EnemyActionContext* context, RwInt32 operation, void* data);
// Runs the stage event when the number is not 0 and a stage runs.
void ActionRunEvent(RwInt32 number);
// The stage's boss receives (message, sender type, the enemy, 0); nothing
// on a stage without a boss.
void ActionTellBoss(const EnemyActionContext* context, RwInt32 message, RwInt32 senderType);
// HP 0, Defeated 1 and the enemy taken out of play (inactive).
void ActionDefeat(const EnemyActionContext* context);
// The enemy's attachment (null for none), and the same when it is of the
// class T.
class MOExtraProc;
MOExtraProc* ActionAttachmentBase(const EnemyActionContext* context);
template <class T> T* ActionAttachment(const EnemyActionContext* context);

// A projectile of the type from the point along the direction, owned by the
// enemy; 0 when none was made.
RwInt32 ActionSpawnAmmo(const EnemyActionContext* context, RwInt32 type, const RwV3d& from,
                        const RwV3d& direction);
// A special effect at the matrix; null when none was made.
SpecEffHandle* ActionPlayEffectAt(RwInt32 number, const RwMatrix* matrix);
// True while the stage HUD's Warning panel flashes.
bool ActionWarningActive();
// Starts pad vibration pattern 4 on both motors, first free channel.
void ActionVibratePad();
// The enemy takes a projectile model into its "Hand" frame: a new hand-item
// attachment replaces (and releases) the one it held.
void ActionTakeHandItem(const EnemyActionContext* context);

// The enemy's animation restarts its current clip.
void ActionRestartClip(const EnemyActionContext* context);
// The forced move that slides an enemy off a target it landed on: along the
// direction (horizontal) at 100 per second, along +x for a zero direction.
RwV3d ActionSlideOff(const EnemyActionContext* context, const RwV3d& away);

// A blow the state itself stands for: sound 7 at the enemy, its voice when
// asked, HP less the blow's damage, and the hit flash when asked.
void ActionTakeBlow(const EnemyActionContext* context, bool voice, bool flash);
// Once HP is down to 0 or below, the item the enemy carries (Command) drops
// at its place and Command is cleared, so it drops only once.
void ActionDropItem(const EnemyActionContext* context);
// NotifyFlag and NotifyCode cleared, and with attacker set the own target
// record's attacker code too, so the next blow is judged afresh.
void ActionClearNotification(const EnemyActionContext* context, bool attacker);

// A new free point away from the target (probe 120 on an action's first
// pick, 60 on re-picks), published as NextWaypoint; the point is left as it
// was when no direction is free. True when a point was found.
bool ActionPickFleePoint(const EnemyActionContext* context, RwV3d* point, RwReal probe);
// Revives up to three defeated members of the stage's summonable groups on
// free diagonals around the enemy; nothing without a free diagonal. The
// number of points found.
RwInt32 ActionSummonGroup(const EnemyActionContext* context);
// The free diagonals around the enemy a summon places members on (at most
// three, into points); their count.
RwInt32 ActionSummonPoints(const EnemyActionContext* context, RwV3d* points);

// The serial of blow-aways shared by all enemies: raised when an enemy
// starts flying, so that a neighbour reacts to each flight once.
RwInt32 BlowAwaySerial();
void RaiseBlowAwaySerial();

// An effect an action keeps on the enemy frame's matrix: a new one stops the
// old one first; it follows the frame while the handle is still its own
// (the effect table may have reused a finished handle).
class KeptEffect
{
public:
    void Play(RwInt32 number, const EnemyActionContext* context, bool loop = false);
    void Follow(const EnemyActionContext* context);
    void Stop();
    // Forgets the handle without stopping it.
    void Forget()
    {
        handle = nullptr;
        serial = 0;
    }
    bool Held() const;

private:
    SpecEffHandle* handle = nullptr;
    RwUInt16 serial = 0;
};

// Registration of the action classes by family; the action factory calls
// them once before it first answers.
void RegisterMovementActions();
void RegisterFacingActions();
void RegisterHitReactionActions();
void RegisterAttackActions();
void RegisterMeleeActions();
void RegisterShotActions();
void RegisterFleeActions();
void RegisterRouteActions();
void RegisterJumpActions();
void RegisterKnockBackActions();
void RegisterStaggerActions();
void RegisterDefeatActions();
void RegisterTimingActions();

// (Instantiated where the attachment classes are complete.)
template <class T> T* ActionAttachment(const EnemyActionContext* context)
{
    return dynamic_cast<T*>(ActionAttachmentBase(context));
}
