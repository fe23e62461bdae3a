#include "src/enemies/FsmCondition.h"

#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/EnemyProperties.h"
#include "src/enemies/FsmRunner.h"
#include "src/services/directions.h"

#include <array>
#include <cmath>

#include "src/common/enemyservices.h"

namespace
{

FsmStopMotionHook stopMotionHook = nullptr;

// Zero-length vectors stay zero rather than dividing by zero.
RwV3d groundDirection(const RwV3d& from, const RwV3d& to)
{
    RwV3d d = {to.x - from.x, 0.0f, to.z - from.z};
    const RwReal length = std::sqrt(d.x * d.x + d.z * d.z);
    if (length > 0.0f)
    {
        d.x /= length;
        d.z /= length;
    }
    else
    {
        d = {0.0f, 0.0f, 0.0f};
    }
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

class TimerCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *c->stateTimer -= c->FrameDt();
        if (*c->stateTimer <= 0.0f)
            Hold(c, fired);
        else
            *fired = 0;
        return 1;
    }
};

class TargetFlagCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        if (hasTarget(c) && c->target->Int(EnemyWord::HPOut) == 1 &&
            c->target->Int(EnemyWord::ObjectType) == 1)
            Hold(c, fired);
        else
            *fired = 0;
        return 1;
    }
};

// Keeps the result byte of the condition before it.
class EmptyCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext*, RwUInt8*) override { return 1; }
};

class FacingTargetCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        if (!hasTarget(c))
        {
            *fired = 0;
            return 1;
        }
        RwV3d forward = c->props->GetV3d(EnemyWord::Forward);
        forward.y = 0.0f;
        const RwReal length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
        if (length > 0.0f)
        {
            forward.x /= length;
            forward.z /= length;
        }
        const RwV3d d = groundDirection(c->props->GetV3d(EnemyWord::Position),
                                        c->target->GetV3d(EnemyWord::Position));
        RwReal cosine = groundDot(forward, d);
        if (cosine > 1.0f) cosine = 1.0f;
        if (cosine < -1.0f) cosine = -1.0f;
        const RwReal degrees = std::acos(cosine) * 57.296375f;
        if (degrees < 6.0f)
            Hold(c, fired);
        else
            *fired = 0;
        return 1;
    }
};

class OutOfHitPointsCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        if (c->props->Int(EnemyWord::HP) <= 0)
            Hold(c, fired);
        else
            *fired = 0;
        return 1;
    }
};

// Types 11, 27 and 29: the target's distance against a range word. The
// mend query (parameter 10) and the hand-over (parameter 12) need the carry
// manager and do not hold in this build.
class RangeCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *fired = 0;
        const int word = rangeWord(param);
        if (word < 0 || !hasTarget(c)) return 1;
        const RwReal distance = c->props->Real(EnemyWord::TargetDistance);
        const RwReal range = c->props->Real(word);
        const RwInt32 targetType = c->target->Int(EnemyWord::ObjectType);
        bool holds = false;
        if (type == 11)
            holds = distance <= range && heightDifference(c) < 30.0f &&
                    (param != 4 || targetType == 2);
        else if (type == 27)
            holds = distance <= range && targetType == (param == 4 ? 2 : 1);
        else
            holds = distance >= range && targetType == (param == 4 ? 2 : 1) &&
                    heightDifference(c) < 30.0f;
        if (holds) Hold(c, fired);
        return 1;
    }
};

class HitFromSideCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *fired = 0;
        if (!hasTarget(c)) return 1;
        const EnemyProperties& t = *c->target;
        const RwInt32 kind = t.Int(EnemyWord::AttackKind);
        if (t.Int(EnemyWord::Attacking) != 1 || kind == 0) return 1;
        const RwInt32 targetType = t.Int(EnemyWord::ObjectType);
        if (targetType == 4 || targetType == 5 || targetType == 6 || targetType == 7 ||
            targetType == 9)
        {
            if (kind != 2 && kind != 3) return 1;
        }
        else if (targetType == 1)
        {
            if (kind < 1 || kind > 4) return 1;
            if (c->props->Real(EnemyWord::BoundingSphere) + 25.0f <
                t.Real(EnemyWord::PlayerPoint2Distance))
                return 1;
            const RwReal height = t.Real(EnemyWord::Position + 1) - 5.0f;
            const RwReal own = c->props->Real(EnemyWord::Position + 1);
            if (height < own || height > own + 15.0f) return 1;
        }
        else
        {
            return 1;
        }
        const RwV3d d = groundDirection(t.GetV3d(EnemyWord::Position),
                                        c->props->GetV3d(EnemyWord::Position));
        const bool behind = groundDot(c->props->GetV3d(EnemyWord::Forward), d) > 0.0f;
        if (param == (behind ? 3 : 2)) Hold(c, fired);
        return 1;
    }
};

class StruckCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *fired = 0;
        if (!hasTarget(c)) return 1;
        const RwInt32 targetType = c->target->Int(EnemyWord::ObjectType);
        const RwInt32 kind = c->target->Int(EnemyWord::AttackKind);
        if (targetType >= 3 && targetType <= 9 && (kind == 2 || kind == 3) &&
            (param == 2 || param == 3))
            Hold(c, fired);
        return 1;
    }
};

class DurationOverCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        if (param == 1 && c->props->Real(EnemyWord::Duration1Left) == 0.0f)
        {
            Hold(c, fired);
            return 1;
        }
        c->change->Real(EnemyWord::Duration1Left) = -c->FrameDt();
        *fired = 0;
        return 1;
    }
};

class ContactCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        if (c->props->Int(EnemyWord::Blocked) == 1)
        {
            c->props->Int(93) = 0;
            Hold(c, fired);
        }
        else
        {
            *fired = 0;
        }
        return 1;
    }
};

class LevelDifferenceCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        if (hasTarget(c) && heightDifference(c) < static_cast<RwReal>(param))
            Hold(c, fired);
        else
            *fired = 0;
        return 1;
    }
};

class PlayerInConeCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *fired = 0;
        if (!hasTarget(c) || c->target->Int(EnemyWord::ObjectType) != 1) return 0;
        RwReal cosine = 1.0f;
        if (param == 30) cosine = 0.9666f;
        else if (param == 60) cosine = 0.866f;
        else if (param == 90) cosine = 0.707f;
        const RwV3d d = groundDirection(c->props->GetV3d(EnemyWord::Position),
                                        c->target->GetV3d(EnemyWord::Position));
        if (groundDot(c->props->GetV3d(EnemyWord::Forward), d) > cosine)
        {
            Hold(c, fired);
            return 1;
        }
        return 0;
    }
};

class StandingStillCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        if (c->props->Int(EnemyWord::StoodStill) != 0)
            Hold(c, fired);
        else
            *fired = 0;
        return 1;
    }
};

MainChar* stagePlayer()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

// Type 3: a blow of the player's, matched by its attack kind against the
// parameter; some kinds also put the damage into the change record.
class HitByPlayerCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *fired = 0;
        if (!hasTarget(c)) return 1;
        const EnemyProperties& t = *c->target;
        const EnemyProperties& own = *c->props;
        const RwInt32 kind = t.Int(EnemyWord::AttackKind);
        if (param == 8 && t.Int(EnemyWord::ObjectType) == 1 && t.Int(87) == 1 && kind == 1)
        {
            if (own.Real(EnemyWord::BoundingSphere) + 40.0f >= own.Real(EnemyWord::TargetDistance))
                Hold(c, fired);
            return 1;
        }
        if (t.Int(EnemyWord::Attacking) != 1 || kind == 0 || t.Int(EnemyWord::ObjectType) != 1)
            return 1;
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
        if (!holds) return 1;
        if (damage && t.Int(EnemyWord::Str) > own.Int(EnemyWord::Defence))
            c->change->Int(EnemyWord::HP) = own.Int(EnemyWord::Defence) - t.Int(EnemyWord::Str);
        Hold(c, fired);
        return 1;
    }
};

// Type 30: the player is not above the enemy.
class PlayerNotAboveCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *fired = 0;
        MainChar* player = stagePlayer();
        const RwV3d* position = player != nullptr ? player->GetPosition() : nullptr;
        if (position != nullptr && hasTarget(c) && c->target->Int(EnemyWord::ObjectType) == 1 &&
            position->y <= c->props->Real(EnemyWord::Position + 1))
            Hold(c, fired);
        return 1;
    }
};

// Type 9: a notification left by the enemy's message handling.
class NotificationCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        EnemyProperties& p = *c->props;
        if (p.Int(EnemyWord::NotifyFlag) != 1 || p.Int(EnemyWord::NotifyCode) != param)
        {
            *fired = 0;
            return 1;
        }
        if (param == 2 && stopMotionHook != nullptr) stopMotionHook(c->enemy);
        p.Int(EnemyWord::NotifyFlag) = 0;
        p.Int(EnemyWord::NotifyCode) = 0;
        Hold(c, fired);
        return 1;
    }
};

// Type 19: the linked enemy is out of play. An id that names no enemy of
// the stage does not count as defeated.
class LinkedDefeatedCondition final : public FsmCondition
{
public:
    RwInt32 Evaluate(FsmContext* c, RwUInt8* fired) override
    {
        ClearChange(c);
        *fired = 0;
        StageWorld* world = GetStageWorld();
        SmallEnemyManager* manager = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
        SmallEnemy* linked =
            manager != nullptr ? manager->FindEnemy(c->props->Int(EnemyWord::LinkedEnemyId))
                               : nullptr;
        if (linked != nullptr && linked->IsNotDefeated() == 0) Hold(c, fired);
        return 1;
    }
};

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
        t[0] = make<TimerCondition>;
        t[3] = make<HitByPlayerCondition>;
        t[5] = make<TargetFlagCondition>;
        t[6] = make<EmptyCondition>;
        t[7] = make<EmptyCondition>;
        t[8] = make<FacingTargetCondition>;
        t[9] = make<NotificationCondition>;
        t[10] = make<OutOfHitPointsCondition>;
        t[19] = make<LinkedDefeatedCondition>;
        t[11] = make<RangeCondition>;
        t[12] = make<HitFromSideCondition>;
        t[13] = make<StruckCondition>;
        t[16] = make<DurationOverCondition>;
        t[18] = make<ContactCondition>;
        t[21] = make<LevelDifferenceCondition>;
        t[23] = make<EmptyCondition>;
        t[25] = make<PlayerInConeCondition>;
        t[27] = make<RangeCondition>;
        t[29] = make<RangeCondition>;
        t[30] = make<PlayerNotAboveCondition>;
        t[33] = make<StandingStillCondition>;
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
