// Reactions that throw a struck enemy back: knocked flying in a direction
// that depends on what struck it, a delayed recoil, a shove by a plain blow,
// a hard knock-back that drops the enemy's item, launches whose strength
// depends on the stage or the parameter, and a shove from a blast point.
// The blow itself was recorded by the enemy's message handling: NewHit,
// HitDamage, HitKind and the own target record (the attacker's code, place
// and facing).
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"

namespace
{

RwV3d playerPosition(const EnemyActionContext* c)
{
    RwV3d q = ActionPosition(c);
    if (const EnemyProperties* player = ActionPlayerBlock())
        q = player->GetV3d(EnemyWord::Position);
    else
        ActionPlayerPosition(&q);
    return q;
}

// P - Q, horizontal.
RwV3d awayFromPlayer(const EnemyActionContext* c)
{
    return ActionGround(playerPosition(c), ActionPosition(c));
}

RwV3d negated(const RwV3d& v)
{
    return {-v.x, -v.y, -v.z};
}

// Where the knock direction of a blow comes from.
enum class Knock
{
    AwayFromPlayer,   // P - Q
    AwayFromAttacker, // P - A.Position
    AttackerForward,  // A.Forward
    PlayerAttack,     // the player's AttackDirection
    PlayerForward,    // the player's Forward
    Stored,           // A.Position holds a direction
    StoredNegated,
};

// The knock by attacker code 4 to 9, then any other code.
using KnockColumn = Knock[7];
constexpr KnockColumn flyingFacing = {
    Knock::AwayFromPlayer, Knock::AwayFromAttacker, Knock::AttackerForward, Knock::AwayFromAttacker,
    Knock::PlayerAttack,   Knock::StoredNegated,    Knock::PlayerAttack};
constexpr KnockColumn flyingAway = {
    Knock::AwayFromPlayer, Knock::AwayFromAttacker, Knock::AttackerForward, Knock::AwayFromAttacker,
    Knock::PlayerAttack,   Knock::Stored,           Knock::PlayerAttack};
// Code 7 of the launch is taken as code 5: away from the attacker.
constexpr KnockColumn launched = {Knock::AwayFromPlayer,   Knock::AwayFromAttacker,
                                  Knock::AttackerForward,  Knock::AwayFromAttacker,
                                  Knock::AwayFromAttacker, Knock::Stored,
                                  Knock::PlayerForward};

RwV3d knockDirection(const EnemyActionContext* c, const KnockColumn& column)
{
    const RwInt32 code = c->ownTarget->Int(EnemyWord::ObjectType);
    const Knock knock = code >= 4 && code <= 9 ? column[code - 4] : column[6];
    const EnemyProperties* player = ActionPlayerBlock();
    const RwV3d attacker = c->ownTarget->GetV3d(EnemyWord::Position);
    RwV3d d = {0.0f, 0.0f, 0.0f};
    switch (knock)
    {
        case Knock::AwayFromPlayer:
            d = awayFromPlayer(c);
            break;
        case Knock::AwayFromAttacker:
            d = ActionGround(attacker, ActionPosition(c));
            break;
        case Knock::AttackerForward:
            d = c->ownTarget->GetV3d(EnemyWord::Forward);
            break;
        case Knock::PlayerAttack:
            if (player != nullptr) d = player->GetV3d(EnemyWord::AttackDirection);
            break;
        case Knock::PlayerForward:
            if (player != nullptr) d = player->GetV3d(EnemyWord::Forward);
            break;
        case Knock::Stored:
            d = attacker;
            break;
        case Knock::StoredNegated:
            d = negated(attacker);
            break;
    }
    return ActionGroundUnit(d);
}

// 71, 72 and 91: knocked flying; they differ in the table column, the
// launch, which way the enemy faces and what they do to its formation.
struct FlyingRow
{
    const KnockColumn* column;
    RwReal speed;
    RwReal elevation;
    bool faceFlight;     // faces along the flight, else back at the attacker
    bool leavesChain;    // velocity cleared first; leaves its follower chain
    RwInt32 giftCommand; // the carried partner's command, 0 for none
};
constexpr FlyingRow flyingRows[3] = {
    {&flyingFacing, 100.0f, 30.0f, false, true, 0},
    {&flyingAway, 100.0f, 30.0f, true, true, 0},
    {&launched, 150.0f, 60.0f, false, false, 3},
};

class KnockedFlyingAction final : public FsmAction
{
public:
    explicit KnockedFlyingAction(const FlyingRow& row) : row(row) {}

    RwInt32 Enter(MotionRequest* request) override
    {
        ActionClearNotification(context, false);
        RwV3d d = knockDirection(context, *row.column);
        EnemyMotion* motion = ActionMotion(context);
        if (motion != nullptr)
        {
            if (row.leavesChain) motion->velocity = {0.0f, 0.0f, 0.0f};
            motion->Launch(d.x, d.y, d.z, row.speed, row.elevation);
        }
        ActionRequestTurn(request, context->frame, 360.0f, row.faceFlight ? d : negated(d));
        if (row.leavesChain) ActionCarryCommand(context, 8, &d);
        if (row.giftCommand != 0)
            if (auto* gift = ActionAttachment<MOExtraProcHeadGift>(context))
                gift->Command(row.giftCommand);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionClearNotification(context, true);
        return 1;
    }

private:
    FlyingRow row;
};

// 90: a recoil from the player: a short hard slide after a delay of the
// kind, and the kind's cry.
class RecoilAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwInt32 kind = ActionKind(context);
        push = kind == 7 || kind == 25 ? 0.3f : kind == 16 ? 0.25f : 0.0f;
        cry = 0.1f;
        const RwV3d p = ActionPosition(context);
        const RwV3d toward = context->ownTarget->Int(EnemyWord::ObjectType) == 3
                                 ? context->ownTarget->GetV3d(EnemyWord::Position)
                                 : playerPosition(context);
        ActionRequestTurn(request, context->frame, 360.0f, ActionGround(p, toward));
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        if (ActionTimerFires(push, dt))
            if (EnemyMotion* motion = ActionMotion(context))
            {
                const RwV3d d = awayFromPlayer(context);
                motion->Push(d.x, d.y, d.z, param);
                motion->friction = 350.0f;
            }
        if (ActionTimerFires(cry, dt))
            ActionPlaySound(ActionKind(context) == 16 ? 228 : 222, ActionPosition(context));
        if (context->props->Int(EnemyWord::NewHit) == 1)
        {
            ActionRequestTurn(request, context->frame, 360.0f, negated(awayFromPlayer(context)));
            ActionRestartClip(context);
        }
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->friction = 20.0f;
        return 1;
    }

private:
    RwReal push = 0.0f;
    RwReal cry = 0.1f;
};

HitResponseVariant pushed(RwReal speed)
{
    HitResponseVariant v;
    v.speed = speed;
    return v;
}

// 92: shoved by a plain blow; a carried partner is set down.
class PlainBlowAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        if (context->props->Int(EnemyWord::HitKind) == 1)
            ActionHitResponse(context, request, pushed(100.0f), nullptr);
        if (auto* gift = ActionAttachment<MOExtraProcHeadGift>(context)) gift->Command(5);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionClearNotification(context, true);
        return 1;
    }
};

// 104: a hard knock-back costing 20 HP; the enemy drops its item when that
// defeats it.
class HardKnockAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwV3d away = awayFromPlayer(context);
        ActionForceTurn(request, context->frame, 360.0f, negated(away));
        if (EnemyMotion* motion = ActionMotion(context))
            motion->Launch(away.x, away.y, away.z, 200.0f, 20.0f);
        context->props->Int(EnemyWord::HP) -= 20;
        ActionDropItem(context);
        return 1;
    }
};

// 110: launched away from the player, low and slower for kinds 40 and 25
// on stage 5.
class LaunchedAwayAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwV3d away = awayFromPlayer(context);
        ActionRequestTurn(request, context->frame, 360.0f, negated(away));
        const RwInt32 kind = ActionKind(context);
        StageWorld* world = GetStageWorld();
        const bool low =
            (kind == 40 || kind == 25) && world != nullptr && world->GetStageNumber() == 5;
        ActionPlaySound(7, ActionPosition(context));
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->PlayRandomVoice();
        if (EnemyMotion* motion = ActionMotion(context))
            motion->Launch(away.x, away.y, away.z, low ? 200.0f : 250.0f, low ? 10.0f : 45.0f);
        EnemyProperties& p = *context->props;
        p.Int(EnemyWord::HP) -= p.Int(EnemyWord::HitDamage);
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->StartHitFlash();
        return 1;
    }
};

// 111: launched away by a new blow at the parameter's speed, the hit effect
// following the enemy.
class LaunchedByParameterAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        effect.Forget();
        if (context->props->Int(EnemyWord::NewHit) != 1) return 1;
        HitResponseVariant v;
        v.launch = true;
        v.speed = param;
        v.elevation = 50.0f;
        ActionHitResponse(context, request, v, nullptr);
        effect.Play(219, context);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        effect.Follow(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        effect.Stop();
        return 1;
    }

private:
    KeptEffect effect;
};

// 113: shoved from a blast point; the state itself is the blow.
class BlastShoveAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        effect.Forget();
        const RwV3d p = ActionPosition(context);
        const RwV3d source = context->props->GetV3d(EnemyWord::SourcePoint);
        ActionRequestTurn(request, context->frame, 360.0f, ActionGround(p, source));
        ActionTakeBlow(context, true, false);
        const RwV3d away = ActionGround(source, p);
        if (EnemyMotion* motion = ActionMotion(context))
            motion->Push(away.x, away.y, away.z, 80.0f);
        effect.Play(219, context);
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->StartHitFlash();
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        effect.Follow(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        effect.Stop();
        return 1;
    }

private:
    KeptEffect effect;
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterKnockBackActions()
{
    RegisterFsmAction(71, []() -> FsmAction* { return new KnockedFlyingAction(flyingRows[0]); });
    RegisterFsmAction(72, []() -> FsmAction* { return new KnockedFlyingAction(flyingRows[1]); });
    RegisterFsmAction(90, make<RecoilAction>);
    RegisterFsmAction(91, []() -> FsmAction* { return new KnockedFlyingAction(flyingRows[2]); });
    RegisterFsmAction(92, make<PlainBlowAction>);
    RegisterFsmAction(104, make<HardKnockAction>);
    RegisterFsmAction(110, make<LaunchedAwayAction>);
    RegisterFsmAction(111, make<LaunchedByParameterAction>);
    RegisterFsmAction(113, make<BlastShoveAction>);
}
