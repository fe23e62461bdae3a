/*
 * Implements the tests that decide when an enemy's state machine moves on, plus the table that
 * makes a test object from its type number. CreateFsmCondition looks up a maker, and Init then
 * gives the object its transition, type and parameter. An evaluation usually zeroes the change
 * record, runs a test over the enemy's and target's records and, when the test passes, lets Hold
 * write the next state and set the fired byte. Some tests also write as they run, such as counting
 * down a timer or consuming a notification, so evaluating one twice is not the same as once. The
 * attachment queries and the stop-motion hook are shared by all conditions and may be null.
 */
#include "src/enemies/FsmCondition.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/CarryManager.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmRunner.h"
#include "src/services/directions.h"

#include <array>
#include <cmath>

#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/framework.h"
#include "src/services/collisionregistry.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwmatrix.h"

namespace
{

FsmStopMotionHook stopMotionHook = nullptr;
// Borrowed pointer, not a copy. Users test both the table and the member they call, because either
// may be null.
const FsmAttachmentQueries* attachmentQueries = nullptr;

// Scales x and z to unit ground length; false, and v untouched, when the
// length is too short to give a direction.
bool toGroundUnit(RwV3d& v)
{
    return Normalize2(&v.x, &v.z) != 0;
}

// Zero-length vectors stay zero rather than dividing by zero.
RwV3d groundDirection(const RwV3d& from, const RwV3d& to)
{
    // The height is dropped before scaling, so the result is a unit vector on the ground however
    // far apart the two points are vertically.
    RwV3d d = {to.x - from.x, 0.0f, to.z - from.z};
    if (!toGroundUnit(d)) d = {0.0f, 0.0f, 0.0f};
    return d;
}

// With two unit ground vectors this is the cosine of the angle between them. A zero direction
// gives 0, which reads as exactly sideways.
RwReal groundDot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.z * b.z;
}

// The range word chosen by a range condition's parameter; -1 for none.
int rangeWord(RwInt32 param)
{
    // 10 and 12 are absent because they name no range: targetInRange turns them into the mend
    // query and the hand-over.
    switch (param)
    {
        case 1:
            return EnemyWord::CheckRunawayArea;
        case 2:
            return EnemyWord::CheckAlertArea;
        case 3:
            return EnemyWord::CheckAttack10Area;
        case 4:
            return EnemyWord::CheckWhistledArea;
        case 5:
            return EnemyWord::CheckAttack3Area;
        case 6:
            return EnemyWord::CheckWhistleArea;
        case 7:
            return EnemyWord::CheckAttack23Area;
        case 8:
            return EnemyWord::CheckAttackType1Area;
        case 9:
            return EnemyWord::CheckAttackType2Area;
        case 11:
            return EnemyWord::CheckAttackType3Area;
        default:
            return -1;
    }
}

// Dereferences the target without a check, so callers test hasTarget first.
RwReal heightDifference(const FsmContext* c)
{
    return std::fabs(c->props->Real(EnemyWord::Position + 1) -
                     c->target->Real(EnemyWord::Position + 1));
}

// Conditions that read the target need one; a step without a target
// record never passes them.
bool hasTarget(const FsmContext* c)
{
    return c->target != nullptr;
}

// Nearly every condition takes one step: zero the change words, test the
// records and hold when the test passes. A test may write the records on its
// way (a countdown, damage, a notification taken).
using ConditionTest = bool (*)(FsmContext* c, RwInt32 type, RwInt32 param);

// clearsChange false leaves the change record as the condition before it
// left it; missed is what a test that fails returns.
template <ConditionTest test, bool clearsChange = true, RwInt32 missed = 1>
class TestedCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        // Clearing has to come before the test, since tests such as durationOver and hitByPlayer
        // leave results in the change record that a later clear would wipe.
        if constexpr (clearsChange) ClearChange(c);
        if (test(c, type, param))
        {
            Hold(c, fired);
            return 1;
        }
        *fired = 0;
        return missed;
    }
};

// Keeps the result byte of the condition before it.
class EmptyCondition final : public FsmCondition
{
public:
    // Neither fires nor clears anything. The fired byte is not written, so the caller must have
    // given it a value beforehand.
    RwInt32 Evaluate(FsmContext*, RwUInt8*) override { return 1; }
};

// Each evaluation takes one frame's time off the state timer, so it should run once per frame.
// With 0.05 left and frames of 0.03, the first call leaves 0.02 and fails, and the second leaves
// -0.01 and holds.
bool timerRanOut(FsmContext* c, RwInt32, RwInt32)
{
    *c->stateTimer -= c->FrameDt();
    return *c->stateTimer <= 0.0f;
}

bool targetOutOfPlay(FsmContext* c, RwInt32, RwInt32)
{
    return hasTarget(c) && c->target->Int(EnemyWord::HPOut) == 1 &&
           c->target->Int(EnemyWord::ObjectType) == 1;
}

// Compares ground headings only, so a target straight above or below has no direction: the dot
// product is 0, the angle 90 degrees, and the test fails.
bool facingTarget(FsmContext* c, RwInt32, RwInt32)
{
    if (!hasTarget(c)) return false;
    RwV3d forward = c->props->GetV3d(EnemyWord::Forward);
    forward.y = 0.0f;
    toGroundUnit(forward);
    const RwV3d d = groundDirection(c->props->GetV3d(EnemyWord::Position),
                                    c->target->GetV3d(EnemyWord::Position));
    RwReal cosine = groundDot(forward, d);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN and the comparison below would fail for a perfectly aligned enemy.
    if (cosine > 1.0f) cosine = 1.0f;
    if (cosine < -1.0f) cosine = -1.0f;
    // Converts radians to degrees. A cosine of 0.996 is about 5.1 degrees and passes; 0.99 is
    // about 8.1 and does not.
    const RwReal degrees = std::acos(cosine) * 57.296375f;
    return degrees < 6.0f;
}

bool outOfHitPoints(FsmContext* c, RwInt32, RwInt32)
{
    return c->props->Int(EnemyWord::HP) <= 0;
}

SmallEnemyManager* enemyManager()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetSmallEnemyManager() : nullptr;
}

// Returns 0 when the stage or its manager is missing, so callers that check the result treat that
// like a query that found nothing.
RwInt32 carryCommand(RwInt32 operation, RwInt32 id, RwInt32 argument, void* data)
{
    SmallEnemyManager* manager = enemyManager();
    return manager != nullptr ? manager->CarryCommand(operation, id, argument, data) : 0;
}

// The mend query: the nearest other wounded enemy, against CheckFixArea
// (within it for types 11 and 27, at or beyond it for 29); the found enemy
// becomes the linked one.
bool mendQuery(FsmContext* c, RwInt32 type)
{
    CarryNearestWounded found;
    if (carryCommand(6, c->props->Int(EnemyWord::Id), 0, &found) == 0) return false;
    const RwReal fix = c->props->Real(EnemyWord::CheckFixArea);
    // Both comparisons include equality, so an enemy exactly at CheckFixArea satisfies either
    // side.
    const bool holds = type == 29 ? fix <= found.distance : fix >= found.distance;
    // The link is stored only when the test holds. linkedDefeated later looks the enemy up by this
    // id.
    if (holds) c->props->Int(EnemyWord::LinkedEnemyId) = found.id;
    return holds;
}

// The hand-over: the farthest kind-1 enemy within CheckThrowArea takes the
// head gift over and plays its catching state.
bool handOver(FsmContext* c)
{
    CarryFarthestInRange query;
    query.radius = c->props->Real(EnemyWord::CheckThrowArea);
    query.self = c->enemy;
    // The command's result is not used; query.out alone tells whether a taker was found.
    carryCommand(10, c->props->Int(EnemyWord::Id), 0, &query);
    if (query.out == nullptr) return false;
    // The taker enters its catching state before the gift is moved. The hand-over still counts as
    // done when no gift query is installed.
    if (auto* taker = dynamic_cast<SmallEnemyObject*>(query.out)) taker->EnterLocalState(62);
    if (attachmentQueries != nullptr && attachmentQueries->handOverGift != nullptr)
        attachmentQueries->handOverGift(c->enemy, query.out);
    return true;
}

// Types 11, 27 and 29: the target's distance against a range word; with
// parameter 10 the mend query, and for 11 and 29 with parameter 12 the
// hand-over.
bool targetInRange(FsmContext* c, RwInt32 type, RwInt32 param)
{
    // Handled before the target check, because the mend query looks for another enemy and works
    // without a target.
    if (param == 10) return mendQuery(c, type);
    const int word = rangeWord(param);
    // Parameter 12 has no range word and so always ends up here, with or without a target. The
    // type test comes before handOver, so type 27 never starts a hand-over.
    if (word < 0 || !hasTarget(c)) return param == 12 && type != 27 && handOver(c);
    const RwReal distance = c->props->Real(EnemyWord::TargetDistance);
    const RwReal range = c->props->Real(word);
    const RwInt32 targetType = c->target->Int(EnemyWord::ObjectType);
    // Type 11 accepts any target type except with parameter 4, which wants type 2; types 27 and 29
    // want type 1 otherwise. Type 27 alone ignores height. At distance 40 with a range of 50,
    // types 11 and 27 pass the distance part and 29 fails it; at exactly 50 all three pass.
    if (type == 11)
        return distance <= range && heightDifference(c) < 30.0f && (param != 4 || targetType == 2);
    if (type == 27) return distance <= range && targetType == (param == 4 ? 2 : 1);
    return distance >= range && targetType == (param == 4 ? 2 : 1) && heightDifference(c) < 30.0f;
}

// Decides whether an attacking target threatens the enemy from the front (parameter 2) or from
// behind (parameter 3). The attack kind, and for target type 1 also reach and height, must fit
// before the side is looked at.
bool hitFromSide(FsmContext* c, RwInt32, RwInt32 param)
{
    if (!hasTarget(c)) return false;
    const EnemyProperties& t = *c->target;
    const RwInt32 kind = t.Int(EnemyWord::AttackKind);
    if (t.Int(EnemyWord::Attacking) != 1 || kind == 0) return false;
    const RwInt32 targetType = t.Int(EnemyWord::ObjectType);
    if (targetType == 4 || targetType == 5 || targetType == 6 || targetType == 7 || targetType == 9)
    {
        if (kind != 2 && kind != 3) return false;
    }
    else if (targetType == 1)
    {
        if (kind < 1 || kind > 4) return false;
        // Reach is the enemy's bounding sphere plus 25: with a sphere of 10, a point distance of
        // 35 still counts and 36 does not.
        if (c->props->Real(EnemyWord::BoundingSphere) + 25.0f <
            t.Real(EnemyWord::PlayerPoint2Distance))
            return false;
        // The target's height less 5 must lie from 0 to 15 above the enemy, both ends included.
        // For an enemy at height 0 that means a target between 5 and 20.
        const RwReal height = t.Real(EnemyWord::Position + 1) - 5.0f;
        const RwReal own = c->props->Real(EnemyWord::Position + 1);
        if (height < own || height > own + 15.0f) return false;
    }
    else
    {
        return false;
    }
    // The direction runs from the target to the enemy, so a positive dot product means the enemy
    // faces away from the target. Standing on the same ground point gives 0 and counts as the
    // front.
    const RwV3d d =
        groundDirection(t.GetV3d(EnemyWord::Position), c->props->GetV3d(EnemyWord::Position));
    const bool behind = groundDot(c->props->GetV3d(EnemyWord::Forward), d) > 0.0f;
    return param == (behind ? 3 : 2);
}

// Parameters 2 and 3 are interchangeable here, and so are attack kinds 2 and 3. Unlike
// hitFromSide, it looks at neither the Attacking word nor the side.
bool struck(FsmContext* c, RwInt32, RwInt32 param)
{
    if (!hasTarget(c)) return false;
    const RwInt32 targetType = c->target->Int(EnemyWord::ObjectType);
    const RwInt32 kind = c->target->Int(EnemyWord::AttackKind);
    return targetType >= 3 && targetType <= 9 && (kind == 2 || kind == 3) &&
           (param == 2 || param == 3);
}

// Counts down through the change record while it does not hold.
bool durationOver(FsmContext* c, RwInt32, RwInt32 param)
{
    // The comparison is exact: 0.001 left, or -0.001, keeps counting. A parameter other than 1
    // never holds but still writes the countdown.
    if (param == 1 && c->props->Real(EnemyWord::Duration1Left) == 0.0f) return true;
    // A change is written here, not a new total: a frame of 0.03 gives -0.03. It survives because
    // ClearChange has already run.
    c->change->Real(EnemyWord::Duration1Left) = -c->FrameDt();
    return false;
}

bool inContact(FsmContext* c, RwInt32, RwInt32)
{
    if (c->props->Int(EnemyWord::Blocked) != 1) return false;
    c->props->Int(93) = 0;
    return true;
}

// The limit itself is excluded: with parameter 30, a difference of 29.9 holds and 30 does not.
// Parameter 0 can therefore never hold.
bool levelDifferenceWithin(FsmContext* c, RwInt32, RwInt32 param)
{
    return hasTarget(c) && heightDifference(c) < static_cast<RwReal>(param);
}

bool playerInCone(FsmContext* c, RwInt32, RwInt32 param)
{
    if (!hasTarget(c) || c->target->Int(EnemyWord::ObjectType) != 1) return false;
    // The parameter is the full width of the cone in degrees and the cosine belongs to half of it:
    // 60 gives 0.866, the cosine of 30, so 30 degrees to either side. Other parameters keep 1,
    // which the strict comparison below makes practically unreachable.
    RwReal cosine = 1.0f;
    if (param == 30)
        cosine = 0.9666f;
    else if (param == 60)
        cosine = 0.866f;
    else if (param == 90)
        cosine = 0.707f;
    const RwV3d d = groundDirection(c->props->GetV3d(EnemyWord::Position),
                                    c->target->GetV3d(EnemyWord::Position));
    return groundDot(c->props->GetV3d(EnemyWord::Forward), d) > cosine;
}

bool standingStill(FsmContext* c, RwInt32, RwInt32)
{
    return c->props->Int(EnemyWord::StoodStill) != 0;
}

MainChar* stagePlayer()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

// Type 3: a blow of the player's, matched by its attack kind against the
// parameter; some kinds also put the damage into the change record.
bool hitByPlayer(FsmContext* c, RwInt32, RwInt32 param)
{
    if (!hasTarget(c)) return false;
    const EnemyProperties& t = *c->target;
    const EnemyProperties& own = *c->props;
    const RwInt32 kind = t.Int(EnemyWord::AttackKind);
    // The only way parameter 8 can hold, as no case below accepts it. It does not need the
    // Attacking word. With a bounding sphere of 10, the target may be up to 50 away.
    if (param == 8 && t.Int(EnemyWord::ObjectType) == 1 && t.Int(87) == 1 && kind == 1)
        return own.Real(EnemyWord::BoundingSphere) + 40.0f >= own.Real(EnemyWord::TargetDistance);
    if (t.Int(EnemyWord::Attacking) != 1 || kind == 0 || t.Int(EnemyWord::ObjectType) != 1)
        return false;
    bool holds = false;
    bool damage = false;
    switch (kind)
    {
        case 1:
            holds = param == 1;
            break;
        case 9:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            holds = param == kind;
            break;
        case 10:
            holds = damage = param == 10;
            break;
        case 2:
        // Either kind satisfies either parameter; the side of the blow is not checked here.
        case 3:
            holds = param == 2 || param == 3;
            break;
        case 4:
        {
            if (own.Real(EnemyWord::PlayerPoint2Distance) > own.Real(EnemyWord::BoundingSphere))
                break;
            MainChar* player = stagePlayer();
            RwFrame* facing = player != nullptr ? player->GetFacingFrame() : nullptr;
            if (facing == nullptr) break;
            const RwV3d from = t.GetV3d(EnemyWord::Position);
            const RwV3d to = own.GetV3d(EnemyWord::Position);
            RwV3d axis = {0.0f, 1.0f, 0.0f};
            RwReal angle = 0.0f;
            // Measures how far the player's facing is from the direction to the enemy. Up to 20
            // degrees selects parameter 5; beyond that the sign of the turning axis selects 7 for
            // positive y and 6 otherwise. An angle of 35 with axis y at 1 thus holds only for
            // parameter 7.
            TurnToward(360.0f, {to.x - from.x, 0.0f, to.z - from.z}, facing, &axis, &angle);
            const RwInt32 wanted = std::fabs(angle) <= 20.0f ? 5 : (axis.y > 0.0f ? 7 : 6);
            holds = damage = param == wanted;
            break;
        }
        default:
            break;
    }
    if (!holds) return false;
    // The change is negative: Str 12 against Defence 5 writes -7. When Defence is at least as
    // high, the blow still holds but the HP change stays at the zero ClearChange left.
    if (damage && t.Int(EnemyWord::Str) > own.Int(EnemyWord::Defence))
        c->change->Int(EnemyWord::HP) = own.Int(EnemyWord::Defence) - t.Int(EnemyWord::Str);
    return true;
}

// Type 30: the player is not above the enemy.
bool playerNotAbove(FsmContext* c, RwInt32, RwInt32)
{
    MainChar* player = stagePlayer();
    const RwV3d* position = player != nullptr ? player->GetPosition() : nullptr;
    return position != nullptr && hasTarget(c) && c->target->Int(EnemyWord::ObjectType) == 1 &&
           position->y <= c->props->Real(EnemyWord::Position + 1);
}

// Type 9: a notification left by the enemy's message handling, taken when
// it matches.
bool notified(FsmContext* c, RwInt32, RwInt32 param)
{
    EnemyProperties& p = *c->props;
    // A code that does not match is left pending, so a condition with another parameter can still
    // take it.
    if (p.Int(EnemyWord::NotifyFlag) != 1 || p.Int(EnemyWord::NotifyCode) != param) return false;
    if (param == 2 && stopMotionHook != nullptr) stopMotionHook(c->enemy);
    // Clearing flag and code consumes the notification, so only one condition can react to it.
    p.Int(EnemyWord::NotifyFlag) = 0;
    p.Int(EnemyWord::NotifyCode) = 0;
    return true;
}

// Type 19: the linked enemy is out of play. An id that names no enemy of
// the stage does not count as defeated.
bool linkedDefeated(FsmContext* c, RwInt32, RwInt32)
{
    StageWorld* world = GetStageWorld();
    SmallEnemyManager* manager = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
    SmallEnemy* linked =
        manager != nullptr ? manager->FindEnemy(c->props->Int(EnemyWord::LinkedEnemyId)) : nullptr;
    return linked != nullptr && linked->IsNotDefeated() == 0;
}

GameObject* selfObject(const FsmContext* c)
{
    return c->enemy;
}

RwV3d raised(RwV3d v, RwReal by)
{
    v.y += by;
    return v;
}

// Type 1: the nearest whistler (kind 10) is within CheckWhistledArea; a
// stage without one counts as 10000 away.
bool whistlerNear(FsmContext* c, RwInt32, RwInt32)
{
    RwReal distance = 10000.0f;
    // Sets the distance again so that a failed query counts as 10000 whatever it may have written.
    if (carryCommand(1, c->props->Int(EnemyWord::Id), 10, &distance) == 0) distance = 10000.0f;
    return c->props->Real(EnemyWord::CheckWhistledArea) >= distance;
}

// Type 2: nothing of the parameter's lists between the enemy and its target.
bool lineOfSight(FsmContext* c, RwInt32, RwInt32 param)
{
    if (!hasTarget(c) || (param != 1 && param != 2)) return false;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return false;
    // Both ends are lifted by 5 so that the line does not run along the ground.
    const RwV3d from = raised(c->props->GetV3d(EnemyWord::Position), 5.0f);
    const RwV3d to = raised(c->target->GetV3d(EnemyWord::Position), 5.0f);
    // The mask for parameter 1 includes the 8192 bit used for parameter 2, so whatever blocks
    // parameter 2 also blocks parameter 1.
    return registry->LineTest(selfObject(c), &from, &to, param == 1 ? 32761u : 8192u, nullptr) == 0;
}

RwInt32 ammoAlive(RwInt32 handle)
{
    AmmoManager* ammo = GetAmmoManager();
    return ammo != nullptr ? ammo->IsAlive(handle) : 0;
}

// Type 14: the enemy's shot still flies; a dead handle is forgotten.
bool shotInFlight(FsmContext* c, RwInt32, RwInt32)
{
    // A reference into the enemy's record, so setting it to 0 forgets the shot for later
    // conditions too. Without an ammo manager the shot counts as dead.
    RwInt32& handle = c->props->Int(EnemyWord::AmmoHandle);
    if (handle == 0) return false;
    if (ammoAlive(handle) != 0) return true;
    handle = 0;
    return false;
}

// Type 15: the enemy has no shot flying.
bool shotGone(FsmContext* c, RwInt32, RwInt32)
{
    // The opposite answer to shotInFlight for the same handle. Either may run first, since a
    // handle cleared by one still gives the other the right result.
    RwInt32& handle = c->props->Int(EnemyWord::AmmoHandle);
    if (handle == 0) return true;
    if (ammoAlive(handle) != 0) return false;
    handle = 0;
    return true;
}

// Type 17: a wall within 30 ahead at knee height; the probe's end is kept.
bool wallAhead(FsmContext* c, RwInt32, RwInt32)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return false;
    const RwV3d from = raised(c->props->GetV3d(EnemyWord::Position), 10.0f);
    const RwV3d f = c->props->GetV3d(EnemyWord::Forward);
    // The probe stays level because only the x and z of Forward are used. An enemy at the origin
    // facing +z probes from (0, 10, 0) to (0, 10, 30).
    const RwV3d to = {from.x + 30.0f * f.x, from.y, from.z + 30.0f * f.z};
    if (registry->LineTest(selfObject(c), &from, &to, 804u, nullptr) == 0) return false;
    // What is stored is the far end of the probe, not the point where it met the wall.
    c->props->SetV3d(EnemyWord::ProbePoint, to);
    return true;
}

MainChar* stagePlayerOf()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

// Type 20: details of the player's block; parameters 4 and 5 ask on which
// side of the enemy the point in target words 36 to 38 lies.
bool playerDetails(FsmContext* c, RwInt32, RwInt32 param)
{
    // Relies on PlayerDetailsCondition having checked that a target exists. A case that fails
    // breaks out to the side test at the end, which can match only parameters 4 and 5, so the
    // other parameters return false there.
    const EnemyProperties& t = *c->target;
    switch (param)
    {
        case 1:
            if (t.Int(EnemyWord::Lying) == 1) return true;
            break;
        case 2:
            if (t.Int(EnemyWord::Lying) == 0) return true;
            break;
        case 3:
            if (t.Int(84) == 1) return true;
            break;
        case 6:
            if (t.Int(94) == 1) return true;
            break;
        case 7:
        {
            auto* enemy = dynamic_cast<SmallEnemyObject*>(c->enemy);
            MainChar* player = stagePlayerOf();
            if (enemy == nullptr || player == nullptr || c->props->Int(95) != 1) break;
            const RwInt32 attack = player->GetAttackNumber();
            // Remembering the attack number lets one attack count once: attack 7 holds on the
            // first evaluation and then fails until the number changes.
            if (attack == enemy->lastPlayerAttackId) break;
            c->props->Int(EnemyWord::NewHit) = 1;
            enemy->lastPlayerAttackId = attack;
            return true;
        }
        case 8:
        {
            const RwMatrix* light =
                attachmentQueries != nullptr && attachmentQueries->lightMatrix != nullptr
                    ? attachmentQueries->lightMatrix(c->enemy)
                    : nullptr;
            CollisionRegistry* registry = GetCollisionRegistry();
            if (light == nullptr || registry == nullptr) break;
            const RwV3d from = light->pos;
            const RwV3d to = {from.x + 100.0f * light->at.x, from.y + 100.0f * light->at.y,
                              from.z + 100.0f * light->at.z};
            // Here a hit makes the condition hold, the reverse of lineOfSight. The ray is 100
            // times the light's at vector.
            if (registry->LineTest(selfObject(c), &from, &to, 2u, nullptr) != 0) return true;
            break;
        }
        default:
            break;
    }
    // The direction runs from the point to the enemy, so a non-negative dot product means the
    // point lies behind. With the enemy at the origin facing +z and the point at z -10, the dot
    // product is 1 and parameter 5 holds; a point in front gives parameter 4.
    const RwV3d d = groundDirection(t.GetV3d(36), c->props->GetV3d(EnemyWord::Position));
    const bool ahead = groundDot(c->props->GetV3d(EnemyWord::Forward), d) >= 0.0f;
    return param == (ahead ? 5 : 4);
}

// Type 20 reads the player's block only; another target neither holds nor
// clears the change record.
class PlayerDetailsCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        if (!hasTarget(c) || c->target->Int(EnemyWord::ObjectType) != 1)
        {
            *fired = 0;
            return 1;
        }
        ClearChange(c);
        if (playerDetails(c, type, param))
            Hold(c, fired);
        else
            *fired = 0;
        return 1;
    }
};

// Type 22: ground within one unit below the enemy.
bool groundBelow(FsmContext* c, RwInt32, RwInt32)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return false;
    const RwV3d from = c->props->GetV3d(EnemyWord::Position);
    RwV3d down = {0.0f, -1.0f, 0.0f};
    // The mask sets all fifteen low bits, including the two that lineOfSight's parameter 1 leaves
    // out.
    return registry->MoveAndSlide(selfObject(c), &from, &down, 10.0f, 32767u, 0, 0, nullptr) != 0;
}

// Type 24: on which side the enemy's current route point lies.
bool routeSide(FsmContext* c, RwInt32, RwInt32 param)
{
    SmallEnemyManager* manager = enemyManager();
    EnemyRoute* route =
        manager != nullptr ? manager->FindRoute(c->props->Int(EnemyWord::Id)) : nullptr;
    // The index must be checked before the point is read, as a route may be missing, empty or
    // already past its end.
    if (route == nullptr || route->points == nullptr || route->index < 0 ||
        route->index >= route->count)
        return false;
    const RwV3d d =
        groundDirection(c->props->GetV3d(EnemyWord::Position), route->points[route->index]);
    const RwReal f = groundDot(c->props->GetV3d(EnemyWord::Forward), d);
    const RwReal s = groundDot(c->props->GetV3d(EnemyWord::Right), d);
    // A forward value of 0.966 is about 15 degrees off straight ahead, and s is positive on the
    // side Right points to. Parameters 1 and 3 are opposites, as are 2 and 4. Parameters 5 to 8
    // compare s with 0.1 either way, so a point directly ahead or behind satisfies 6 and 7.
    // Standing on the point makes both values 0, which satisfies 1, 4, 6 and 7.
    switch (param)
    {
        case 1:
            return f > 0.966f || s <= 0.0f;
        case 2:
            return f > 0.966f || s > 0.0f;
        case 3:
            return f <= 0.966f && s > 0.0f;
        case 4:
            return f <= 0.966f && s <= 0.0f;
        case 5:
            return s > 0.1f;
        case 6:
            return s < 0.1f;
        case 7:
            return s > -0.1f;
        case 8:
            return s < -0.1f;
        default:
            return false;
    }
}

// Type 26: the movement counter has passed the parameter.
bool movementCounter(FsmContext* c, RwInt32, RwInt32 param)
{
    RwReal value = 0.0f;
    // The checks run left to right, so value is compared only after the query has reported a
    // counter. The comparison is strict: parameter 3 needs more than 3.
    return attachmentQueries != nullptr && attachmentQueries->moveCounterValue != nullptr &&
           attachmentQueries->moveCounterValue(c->enemy, &value) &&
           static_cast<RwReal>(param) < value;
}

// Type 28: wholly outside the main camera's view.
bool outOfView(FsmContext* c, RwInt32, RwInt32 param)
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    if (param != 1 || camera == nullptr) return false;
    // A sphere of radius 15 stands in for the enemy's body. If it is even partly in view, the
    // condition fails.
    const RwBoundingSphere sphere = {c->props->GetV3d(EnemyWord::Position), 15.0f};
    return RwCameraTestSphere(camera, &sphere) == rwSPHEREOUTSIDE;
}

// Type 31: the player has started an attack the enemy has not marked.
bool newPlayerAttack(FsmContext* c, RwInt32, RwInt32)
{
    MainChar* player = stagePlayerOf();
    // Only compares and does not update PlayerMark, so it keeps holding until other code stores
    // the new attack number.
    return player != nullptr && player->GetAttackNumber() != c->props->Int(EnemyWord::PlayerMark);
}

// Type 32: the HUD's warning panel is not running.
bool noWarning(FsmContext*, RwInt32, RwInt32)
{
    UIManager* ui = GetUIManager();
    auto* hud = ui != nullptr ? dynamic_cast<InGameHud*>(ui->GetScreen(UIScreenId::Hud)) : nullptr;
    // A missing UI manager or HUD counts as no warning, so the condition holds then.
    return hud == nullptr || hud->IsWarningActive() == 0;
}

template <class T> FsmCondition* make()
{
    return new T;
}

// Building the table on first use makes it ready even for registrations made during static
// initialisation. It is returned by reference so that RegisterFsmCondition changes the one shared
// copy.
std::array<FsmConditionMaker, FsmCondition::typeCount>& makers()
{
    static std::array<FsmConditionMaker, FsmCondition::typeCount> table = []
    {
        // Value-initialised to null, which is how type 4, never assigned below, ends up without a
        // class.
        std::array<FsmConditionMaker, FsmCondition::typeCount> t = {};
        t[0] = make<TestedCondition<timerRanOut>>;
        t[1] = make<TestedCondition<whistlerNear>>;
        // The false argument, also used for type 8, keeps the change words left by the condition
        // before it.
        t[2] = make<TestedCondition<lineOfSight, false>>;
        t[3] = make<TestedCondition<hitByPlayer>>;
        t[5] = make<TestedCondition<targetOutOfPlay>>;
        t[6] = make<EmptyCondition>;
        t[7] = make<EmptyCondition>;
        t[8] = make<TestedCondition<facingTarget, false>>;
        t[9] = make<TestedCondition<notified>>;
        t[10] = make<TestedCondition<outOfHitPoints>>;
        // Types 11, 27 and 29 share one test, which tells them apart by the type number stored in
        // Init. An object of these types must therefore be initialised with the number it was
        // created for.
        t[11] = make<TestedCondition<targetInRange>>;
        t[12] = make<TestedCondition<hitFromSide>>;
        t[13] = make<TestedCondition<struck>>;
        t[14] = make<TestedCondition<shotInFlight>>;
        t[15] = make<TestedCondition<shotGone>>;
        t[16] = make<TestedCondition<durationOver>>;
        t[17] = make<TestedCondition<wallAhead>>;
        t[18] = make<TestedCondition<inContact>>;
        t[19] = make<TestedCondition<linkedDefeated>>;
        t[20] = make<PlayerDetailsCondition>;
        t[21] = make<TestedCondition<levelDifferenceWithin>>;
        t[22] = make<TestedCondition<groundBelow>>;
        t[23] = make<EmptyCondition>;
        t[24] = make<TestedCondition<routeSide>>;
        // The only entry whose failed test returns 0 instead of 1.
        t[25] = make<TestedCondition<playerInCone, true, 0>>;
        t[26] = make<TestedCondition<movementCounter>>;
        t[27] = make<TestedCondition<targetInRange>>;
        t[28] = make<TestedCondition<outOfView>>;
        t[29] = make<TestedCondition<targetInRange>>;
        t[30] = make<TestedCondition<playerNotAbove>>;
        t[31] = make<TestedCondition<newPlayerAttack>>;
        t[32] = make<TestedCondition<noWarning>>;
        t[33] = make<TestedCondition<standingStill>>;
        return t;
    }();
    return table;
}

} // namespace

FsmCondition::~FsmCondition()
{
    // During destruction a virtual call reaches only this class's Release, so an override in a
    // derived class will not run from here.
    Release();
}

RwInt32 FsmCondition::Release()
{
    delete transition;
    // Nulling the pointer lets Release be called again, or be followed by the destructor, without
    // deleting twice.
    transition = nullptr;
    return 1;
}

RwInt32 FsmCondition::Init(FsmTransition* t, RwInt32 conditionType, RwInt32 conditionParam,
                           RwInt32 conditionOp)
{
    // The condition owns its transition, so a different one replaces and deletes the old. Passing
    // the same pointer again must not delete it, or the condition would keep a dangling one.
    if (transition != t) delete transition;
    transition = t;
    type = conditionType;
    param = conditionParam;
    op = conditionOp;
    return 1;
}

void FsmCondition::ClearChange(FsmContext* context)
{
    // Words are zeroed as integers even where they are read as reals, as with Duration1Left,
    // because all-zero bits are also 0.0. A new word that a test writes to the change record
    // belongs in this list, or its value would carry over into later evaluations.
    EnemyProperties& c = *context->change;
    c.Int(EnemyWord::HP) = 0;
    c.Int(9) = 0;
    c.Int(EnemyWord::Defence) = 0;
    c.Int(EnemyWord::Str) = 0;
    for (int w = 24; w <= 32; ++w)
        c.Int(w) = 0;
    for (int w = 57; w <= 72; ++w)
        c.Int(w) = 0;
    c.Int(EnemyWord::Duration1Left) = 0;
    for (int w = 79; w <= 81; ++w)
        c.Int(w) = 0;
    c.Int(EnemyWord::HasWaypointAfter) = 0;
}

void FsmCondition::Hold(FsmContext* context, RwUInt8* fired) const
{
    // The target is picked only when a condition holds. Without a transition the next state is 0,
    // and the condition still fires.
    context->change->Int(EnemyWord::State) = transition != nullptr ? transition->PickTarget() : 0;
    *fired = 1;
}

FsmCondition* CreateFsmCondition(RwInt32 type)
{
    // The range check must precede the cast, which would turn a negative type into a huge index.
    // The caller owns the returned object and must call Init before evaluating it.
    if (type < 0 || type >= FsmCondition::typeCount) return nullptr;
    FsmConditionMaker maker = makers()[static_cast<std::size_t>(type)];
    return maker != nullptr ? maker() : nullptr;
}

bool HasFsmConditionClass(RwInt32 type)
{
    return type >= 0 && type < FsmCondition::typeCount &&
           makers()[static_cast<std::size_t>(type)] != nullptr;
}

bool RegisterFsmCondition(RwInt32 type, FsmConditionMaker maker)
{
    if (type < 0 || type >= FsmCondition::typeCount || type == 4) return false;
    // Replaces any earlier maker for the type. Objects already created keep their old class; only
    // later creations use the new one.
    makers()[static_cast<std::size_t>(type)] = maker;
    return true;
}

FsmConditionMaker GetFsmConditionMaker(RwInt32 type)
{
    if (type < 0 || type >= FsmCondition::typeCount) return nullptr;
    return makers()[static_cast<std::size_t>(type)];
}

void SetFsmAttachmentQueries(const FsmAttachmentQueries* queries)
{
    // Only the pointer is kept, so the table must stay alive until it is replaced or set to null.
    // With null, the queries give no answer and the conditions depending on them fail.
    attachmentQueries = queries;
}

void SetFsmStopMotionHook(FsmStopMotionHook hook)
{
    // One hook serves all enemies, and the notification condition passes it the enemy concerned.
    // Null leaves notification 2 working without the call.
    stopMotionHook = hook;
}
