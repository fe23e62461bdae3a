// Actions of the states an enemy enters when it has been struck: thrown up
// and away (with or without bouncing off walls), pushed along the player's
// facing, spun away, or slid back a short way; a new hit also costs hit
// points and brings the shout, the flash and the hit effect.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/enemies/smallenemy.h"
#include "src/services/collisionregistry.h"

namespace
{

// What the blow's direction is read from: the player's block and the
// enemy's own target record, which holds the attacker of the last blow.
struct Blow
{
    RwV3d position; // the enemy's
    RwV3d playerPosition;
    RwV3d playerForward;
    RwV3d playerAttack; // the player's AttackDirection
    RwV3d attackerPosition;
    RwV3d attackerForward;
    RwInt32 attacker; // the attacker code
};

Blow readBlow(const EnemyActionContext* c)
{
    Blow b{};
    b.position = c->props->GetV3d(EnemyWord::Position);
    b.playerPosition = b.position;
    if (const EnemyProperties* player = ActionPlayerBlock())
    {
        b.playerPosition = player->GetV3d(EnemyWord::Position);
        b.playerForward = player->GetV3d(EnemyWord::Forward);
        b.playerAttack = player->GetV3d(EnemyWord::AttackDirection);
    }
    else
        ActionPlayerPosition(&b.playerPosition);
    b.attackerPosition = c->ownTarget->GetV3d(EnemyWord::Position);
    b.attackerForward = c->ownTarget->GetV3d(EnemyWord::Forward);
    b.attacker = c->ownTarget->Int(EnemyWord::ObjectType);
    return b;
}

RwV3d flat(const RwV3d& v)
{
    return {v.x, 0.0f, v.z};
}

// The blow direction of actions 3, 4, 12 and 13 by attacker code; the
// actions differ only for codes 8, 9 and the rest.
enum class BlowColumn
{
    Thrown3,
    ThrownUp4,
    Bouncing12,
    Thrown13,
};

RwV3d blowDirection(const Blow& b, BlowColumn column)
{
    switch (b.attacker)
    {
        case 4:
            return ActionGround(b.playerPosition, b.position);
        case 5:
        case 7:
            return ActionGround(b.attackerPosition, b.position);
        case 6:
            return flat(b.attackerForward);
        case 8:
            if (column == BlowColumn::Thrown3 || column == BlowColumn::ThrownUp4)
                return ActionGround(b.attackerPosition, b.position);
            return flat(b.playerAttack);
        case 9:
            if (column == BlowColumn::Bouncing12)
                return {-b.attackerPosition.x, 0.0f, -b.attackerPosition.z};
            return flat(b.attackerPosition);
        default:
            if (column == BlowColumn::Thrown3) return ActionGround(b.playerPosition, b.position);
            return flat(b.playerAttack);
    }
}

RwV3d negated(const RwV3d& v)
{
    return {-v.x, -v.y, -v.z};
}

void clearNotify(const EnemyActionContext* c)
{
    c->props->Int(EnemyWord::NotifyFlag) = 0;
    c->props->Int(EnemyWord::NotifyCode) = 0;
}

// The notification cleared and the attacker forgotten, as the throws end.
void endThrow(const EnemyActionContext* c)
{
    clearNotify(c);
    c->ownTarget->Int(EnemyWord::ObjectType) = 0;
}

void launch(const EnemyActionContext* c, const RwV3d& d, RwReal speed, RwReal elevation)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c))
        enemy->Motion().Launch(d.x, d.y, d.z, speed, elevation);
}

void push(const EnemyActionContext* c, const RwV3d& d, RwReal speed)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->Motion().Push(d.x, d.y, d.z, speed);
}

void stopMotion(const EnemyActionContext* c)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->Motion().velocity = {0.0f, 0.0f, 0.0f};
}

void dropFromStack(const EnemyActionContext* c)
{
    StageWorld* world = GetStageWorld();
    if (SmallEnemyManager* manager = world != nullptr ? world->GetSmallEnemyManager() : nullptr)
        manager->CarryCommand(3, c->props->Int(EnemyWord::Id), 0, nullptr);
}

// The hit of a new blow: sound, shout, damage, flash.
void takeHit(const EnemyActionContext* c)
{
    EnemyProperties& p = *c->props;
    SmallEnemyObject* enemy = ActionEnemy(c);
    ActionPlaySound(7, p.GetV3d(EnemyWord::Position));
    if (enemy != nullptr) enemy->PlayRandomVoice();
    p.Int(EnemyWord::HP) -= p.Int(EnemyWord::HitDamage);
}

void flash(const EnemyActionContext* c)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->StartHitFlash();
}

// 3: thrown hard away from the blow; a new hit also costs hit points and
// shows effect 709 following the enemy while the effect stays its own.
class ThrownHardAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        clearNotify(context);
        effect = nullptr;
        direction = ActionGroundUnit(blowDirection(readBlow(context), BlowColumn::Thrown3));
        launch(context, direction, 140.0f, 30.0f);
        if (context->props->Int(EnemyWord::NewHit) != 1) return 1;
        ActionRequestTurn(request, context->frame, 360.0f, negated(direction));
        takeHit(context);
        effect = ActionPlayEffect(709, context);
        effectSerial = effect != nullptr ? effect->GetSerial() : 0;
        flash(context);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        if (effect == nullptr) return 1;
        if (effect->GetSerial() != effectSerial)
        {
            effect = nullptr;
            effectSerial = 0;
            return 1;
        }
        effect->SetMatrix(ActionFrameMatrix(context));
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        endThrow(context);
        effect = nullptr;
        effectSerial = 0;
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
    SpecEffHandle* effect = nullptr;
    RwUInt16 effectSerial = 0;
};

// 4: thrown up, facing its flight.
class ThrownUpAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        clearNotify(context);
        direction = blowDirection(readBlow(context), BlowColumn::ThrownUp4);
        launch(context, direction, 100.0f, 60.0f);
        ActionRequestTurn(request, context->frame, 360.0f, direction);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        endThrow(context);
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
};

// 5: pushed along the player's facing.
class PushedAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        direction = flat(readBlow(context).playerForward);
        ActionRequestTurn(request, context->frame, 360.0f, direction);
        push(context, direction, 100.0f);
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
};

// 11: knocked out of a carried stack, away from the player.
class KnockedOffStackAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const Blow b = readBlow(context);
        direction = ActionGround(b.playerPosition, b.position);
        ActionRequestTurn(request, context->frame, 360.0f, direction);
        dropFromStack(context);
        stopMotion(context);
        launch(context, direction, 100.0f, 30.0f);
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
};

// 12 is thrown and bounces off walls, thrown again every frame at 80; 13 is
// thrown once. Both stand upright first and leave a carried stack.
template <bool bouncing> class ThrownAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        ActionStandUpright(context->frame);
        clearNotify(context);
        const Blow b = readBlow(context);
        direction = blowDirection(b, bouncing ? BlowColumn::Bouncing12 : BlowColumn::Thrown13);
        if (bouncing && b.attacker >= 4 && b.attacker <= 9 && b.attacker != 8)
            direction = ActionGroundUnit(direction);
        if constexpr (bouncing) bounce();
        stopMotion(context);
        launch(context, direction, 100.0f, 30.0f);
        ActionRequestTurn(request, context->frame, 360.0f,
                          bouncing ? negated(direction) : direction);
        dropFromStack(context);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        if constexpr (bouncing)
        {
            bounce();
            launch(context, direction, 80.0f, 30.0f);
        }
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        endThrow(context);
        return 1;
    }

private:
    // Reflects the direction on a wall a short sweep ahead meets.
    void bounce()
    {
        CollisionRegistry* registry = GetCollisionRegistry();
        if (registry == nullptr) return;
        const RwV3d from = context->props->GetV3d(EnemyWord::Position);
        RwV3d step = {3.0f * direction.x, 3.0f * direction.y, 3.0f * direction.z};
        if (registry->MoveAndSlide(ActionEnemy(context), &from, &step, 10.0f, 16384, 0, 1,
                                   nullptr) == 0)
            return;
        const RwV3d n = registry->worldHit.normal;
        const RwReal dot = direction.x * n.x + direction.y * n.y + direction.z * n.z;
        const RwV3d reflected = {direction.x - 2.0f * dot * n.x, 0.0f,
                                 direction.z - 2.0f * dot * n.z};
        // A floor or ceiling normal reflects nothing on the ground plane:
        // keep the direction rather than lose it.
        const RwV3d unit = ActionGroundUnit(reflected);
        if (unit.x != 0.0f || unit.z != 0.0f) direction = unit;
    }

    RwV3d direction = {0.0f, 0.0f, 0.0f};
};

// 25: slides back from the player at 300 a second for 0.15 s, then gets one
// push; a new hit also costs hit points with effect 219 following it.
class SlidBackAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        timer = 0.15f;
        effect.Forget();
        const Blow b = readBlow(context);
        direction =
            ActionUnit({b.position.x - b.playerPosition.x, b.position.y - b.playerPosition.y,
                        b.position.z - b.playerPosition.z});
        if (context->props->Int(EnemyWord::NewHit) != 1) return 1;
        effect.Play(219, context);
        takeHit(context);
        flash(context);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        const RwReal before = timer;
        timer -= dt;
        if (timer > 0.0f)
            ActionRequestMove(request,
                              {direction.x * 300.0f * dt, 0.0f, direction.z * 300.0f * dt});
        if (before > 0.0f && timer < 0.0f)
        {
            SmallEnemyObject* enemy = ActionEnemy(context);
            const bool carried = enemy != nullptr && GetEnemyCompanions()->IsCarried(*enemy) == 1;
            push(context, direction, carried ? 10.0f : 100.0f);
        }
        // The effect slot may have been handed to another effect meanwhile.
        effect.Follow(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        effect.Stop();
        return 1;
    }

private:
    RwReal timer = 0.0f;
    RwV3d direction = {0.0f, 0.0f, 0.0f};
    KeptEffect effect;
};

// 26: spun away along the player's attack direction.
class SpunByBlowAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        clearNotify(context);
        direction = ActionGroundUnit(readBlow(context).playerAttack);
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->Motion().SetSpin(-80.0f);
        launch(context, direction, 100.0f, 50.0f);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        context->props->Int(EnemyWord::NotifyCode) = 0;
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
};

// 31 spins one way and 32 the other while flying away from the player; the
// spin dies down fast until the state ends.
template <int sign> class SpunAwayAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        const Blow b = readBlow(context);
        const RwV3d d =
            ActionUnit({b.position.x - b.playerPosition.x, b.position.y - b.playerPosition.y,
                        b.position.z - b.playerPosition.z});
        launch(context, d, 110.0f, 30.0f);
        if (SmallEnemyObject* enemy = ActionEnemy(context))
        {
            enemy->Motion().SetSpin(sign * 180.0f);
            enemy->Motion().spinDecay = 1200.0f;
        }
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (SmallEnemyObject* enemy = ActionEnemy(context))
        {
            enemy->Motion().spinDecay = 200.0f;
            enemy->Motion().spinSpeed = 0.0f;
        }
        return 1;
    }
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterHitReactionActions()
{
    RegisterFsmAction(3, make<ThrownHardAction>);
    RegisterFsmAction(4, make<ThrownUpAction>);
    RegisterFsmAction(5, make<PushedAction>);
    RegisterFsmAction(11, make<KnockedOffStackAction>);
    RegisterFsmAction(12, make<ThrownAction<true>>);
    RegisterFsmAction(13, make<ThrownAction<false>>);
    RegisterFsmAction(25, make<SlidBackAction>);
    RegisterFsmAction(26, make<SpunByBlowAction>);
    RegisterFsmAction(31, make<SpunAwayAction<-1>>);
    RegisterFsmAction(32, make<SpunAwayAction<1>>);
}
