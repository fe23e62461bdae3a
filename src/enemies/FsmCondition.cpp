#include "src/enemies/FsmCondition.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/FsmRunner.h"
#include "src/services/directions.h"

#include <array>
#include <cmath>

#include "src/common/enemyservices.h"

namespace
{

FsmStopMotionHook stopMotionHook = nullptr;

// Scales x and z to unit ground length; false, and v untouched, when the
// length is zero.
bool toGroundUnit(RwV3d& v)
{
    const RwReal length = std::sqrt(v.x * v.x + v.z * v.z);
    if (!(length > 0.0f)) return false;
    v.x /= length;
    v.z /= length;
    return true;
}

// Zero-length vectors stay zero rather than dividing by zero.
RwV3d groundDirection(const RwV3d& from, const RwV3d& to)
{
    RwV3d d = {to.x - from.x, 0.0f, to.z - from.z};
    if (!toGroundUnit(d)) d = {0.0f, 0.0f, 0.0f};
    return d;
}

RwReal groundDot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.z * b.z;
}

// The range word chosen by a range condition's parameter; -1 for none.
int rangeWord(RwInt32 param)
{
    switch (param)
    {
    case 1: return EnemyWord::CheckRunawayArea;
    case 2: return EnemyWord::CheckAlertArea;
    case 3: return EnemyWord::CheckAttack10Area;
    case 4: return EnemyWord::CheckWhistledArea;
    case 5: return EnemyWord::CheckAttack3Area;
    case 6: return EnemyWord::CheckWhistleArea;
    case 7: return EnemyWord::CheckAttack23Area;
    case 8: return EnemyWord::CheckAttackType1Area;
    case 9: return EnemyWord::CheckAttackType2Area;
    case 11: return EnemyWord::CheckAttackType3Area;
    default: return -1;
    }
}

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
    RwInt32 Evaluate(FsmContext*, RwUInt8*) override { return 1; }
};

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

bool facingTarget(FsmContext* c, RwInt32, RwInt32)
{
    if (!hasTarget(c)) return false;
    RwV3d forward = c->props->GetV3d(EnemyWord::Forward);
    forward.y = 0.0f;
    toGroundUnit(forward);
    const RwV3d d = groundDirection(c->props->GetV3d(EnemyWord::Position),
                                    c->target->GetV3d(EnemyWord::Position));
    RwReal cosine = groundDot(forward, d);
    if (cosine > 1.0f) cosine = 1.0f;
    if (cosine < -1.0f) cosine = -1.0f;
    const RwReal degrees = std::acos(cosine) * 57.296375f;
    return degrees < 6.0f;
}

bool outOfHitPoints(FsmContext* c, RwInt32, RwInt32)
{
    return c->props->Int(EnemyWord::HP) <= 0;
}

// Types 11, 27 and 29: the target's distance against a range word. The
// mend query (parameter 10) and the hand-over (parameter 12) need the carry
// manager and do not hold in this build.
bool targetInRange(FsmContext* c, RwInt32 type, RwInt32 param)
{
    const int word = rangeWord(param);
    if (word < 0 || !hasTarget(c)) return false;
    const RwReal distance = c->props->Real(EnemyWord::TargetDistance);
    const RwReal range = c->props->Real(word);
    const RwInt32 targetType = c->target->Int(EnemyWord::ObjectType);
    if (type == 11)
        return distance <= range && heightDifference(c) < 30.0f &&
               (param != 4 || targetType == 2);
    if (type == 27) return distance <= range && targetType == (param == 4 ? 2 : 1);
    return distance >= range && targetType == (param == 4 ? 2 : 1) &&
           heightDifference(c) < 30.0f;
}

bool hitFromSide(FsmContext* c, RwInt32, RwInt32 param)
{
    if (!hasTarget(c)) return false;
    const EnemyProperties& t = *c->target;
    const RwInt32 kind = t.Int(EnemyWord::AttackKind);
    if (t.Int(EnemyWord::Attacking) != 1 || kind == 0) return false;
    const RwInt32 targetType = t.Int(EnemyWord::ObjectType);
    if (targetType == 4 || targetType == 5 || targetType == 6 || targetType == 7 ||
        targetType == 9)
    {
        if (kind != 2 && kind != 3) return false;
    }
    else if (targetType == 1)
    {
        if (kind < 1 || kind > 4) return false;
        if (c->props->Real(EnemyWord::BoundingSphere) + 25.0f <
            t.Real(EnemyWord::PlayerPoint2Distance))
            return false;
        const RwReal height = t.Real(EnemyWord::Position + 1) - 5.0f;
        const RwReal own = c->props->Real(EnemyWord::Position + 1);
        if (height < own || height > own + 15.0f) return false;
    }
    else
    {
        return false;
    }
    const RwV3d d = groundDirection(t.GetV3d(EnemyWord::Position),
                                    c->props->GetV3d(EnemyWord::Position));
    const bool behind = groundDot(c->props->GetV3d(EnemyWord::Forward), d) > 0.0f;
    return param == (behind ? 3 : 2);
}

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
    if (param == 1 && c->props->Real(EnemyWord::Duration1Left) == 0.0f) return true;
    c->change->Real(EnemyWord::Duration1Left) = -c->FrameDt();
    return false;
}

bool inContact(FsmContext* c, RwInt32, RwInt32)
{
    if (c->props->Int(EnemyWord::Blocked) != 1) return false;
    c->props->Int(93) = 0;
    return true;
}

bool levelDifferenceWithin(FsmContext* c, RwInt32, RwInt32 param)
{
    return hasTarget(c) && heightDifference(c) < static_cast<RwReal>(param);
}

bool playerInCone(FsmContext* c, RwInt32, RwInt32 param)
{
    if (!hasTarget(c) || c->target->Int(EnemyWord::ObjectType) != 1) return false;
    RwReal cosine = 1.0f;
    if (param == 30) cosine = 0.9666f;
    else if (param == 60) cosine = 0.866f;
    else if (param == 90) cosine = 0.707f;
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
    if (param == 8 && t.Int(EnemyWord::ObjectType) == 1 && t.Int(87) == 1 && kind == 1)
        return own.Real(EnemyWord::BoundingSphere) + 40.0f >= own.Real(EnemyWord::TargetDistance);
    if (t.Int(EnemyWord::Attacking) != 1 || kind == 0 || t.Int(EnemyWord::ObjectType) != 1)
        return false;
    bool holds = false;
    bool damage = false;
    switch (kind)
    {
    case 1: holds = param == 1; break;
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: holds = param == kind; break;
    case 10: holds = damage = param == 10; break;
    case 2:
    case 3: holds = param == 2 || param == 3; break;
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
        TurnToward(360.0f, {to.x - from.x, 0.0f, to.z - from.z}, facing, &axis, &angle);
        const RwInt32 wanted = std::fabs(angle) <= 20.0f ? 5 : (axis.y > 0.0f ? 7 : 6);
        holds = damage = param == wanted;
        break;
    }
    default: break;
    }
    if (!holds) return false;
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
    if (p.Int(EnemyWord::NotifyFlag) != 1 || p.Int(EnemyWord::NotifyCode) != param) return false;
    if (param == 2 && stopMotionHook != nullptr) stopMotionHook(c->enemy);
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
        manager != nullptr ? manager->FindEnemy(c->props->Int(EnemyWord::LinkedEnemyId))
                           : nullptr;
    return linked != nullptr && linked->IsNotDefeated() == 0;
}

template <class T>
FsmCondition* make()
{
    return new T;
}

std::array<FsmConditionMaker, FsmCondition::typeCount>& makers()
{
    static std::array<FsmConditionMaker, FsmCondition::typeCount> table = []
    {
        std::array<FsmConditionMaker, FsmCondition::typeCount> t = {};
        t[0] = make<TestedCondition<timerRanOut>>;
        t[3] = make<TestedCondition<hitByPlayer>>;
        t[5] = make<TestedCondition<targetOutOfPlay>>;
        t[6] = make<EmptyCondition>;
        t[7] = make<EmptyCondition>;
        t[8] = make<TestedCondition<facingTarget, false>>;
        t[9] = make<TestedCondition<notified>>;
        t[10] = make<TestedCondition<outOfHitPoints>>;
        t[11] = make<TestedCondition<targetInRange>>;
        t[12] = make<TestedCondition<hitFromSide>>;
        t[13] = make<TestedCondition<struck>>;
        t[16] = make<TestedCondition<durationOver>>;
        t[18] = make<TestedCondition<inContact>>;
        t[19] = make<TestedCondition<linkedDefeated>>;
        t[21] = make<TestedCondition<levelDifferenceWithin>>;
        t[23] = make<EmptyCondition>;
        t[25] = make<TestedCondition<playerInCone, true, 0>>;
        t[27] = make<TestedCondition<targetInRange>>;
        t[29] = make<TestedCondition<targetInRange>>;
        t[30] = make<TestedCondition<playerNotAbove>>;
        t[33] = make<TestedCondition<standingStill>>;
        return t;
    }();
    return table;
}

} // namespace

FsmCondition::~FsmCondition()
{
    Release();
}

RwInt32 FsmCondition::Release()
{
    delete transition;
    transition = nullptr;
    return 1;
}

RwInt32 FsmCondition::Init(FsmTransition* t, RwInt32 conditionType, RwInt32 conditionParam,
                           RwInt32 conditionOp)
{
    if (transition != t) delete transition;
    transition = t;
    type = conditionType;
    param = conditionParam;
    op = conditionOp;
    return 1;
}

void FsmCondition::ClearChange(FsmContext* context)
{
    EnemyProperties& c = *context->change;
    c.Int(EnemyWord::HP) = 0;
    c.Int(9) = 0;
    c.Int(EnemyWord::Defence) = 0;
    c.Int(EnemyWord::Str) = 0;
    for (int w = 24; w <= 32; ++w) c.Int(w) = 0;
    for (int w = 57; w <= 72; ++w) c.Int(w) = 0;
    c.Int(EnemyWord::Duration1Left) = 0;
    for (int w = 79; w <= 81; ++w) c.Int(w) = 0;
    c.Int(EnemyWord::HasWaypointAfter) = 0;
}

void FsmCondition::Hold(FsmContext* context, RwUInt8* fired) const
{
    context->change->Int(EnemyWord::State) = transition != nullptr ? transition->PickTarget() : 0;
    *fired = 1;
}

FsmCondition* CreateFsmCondition(RwInt32 type)
{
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
    makers()[static_cast<std::size_t>(type)] = maker;
    return true;
}

void SetFsmStopMotionHook(FsmStopMotionHook hook)
{
    stopMotionHook = hook;
}
