// Reactions that make a struck enemy stagger where it stands: a squash and
// stretch of its model, a vertical shiver, a dizzy spin that slows down,
// staggers that start again with every further blow, a lean back, and plain
// damage taking. Any shove here is a short push; the launches are the
// knock-backs' business.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/enemies/smallenemy.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

namespace
{

RwReal stateTime(const EnemyActionContext* c)
{
    const RwReal* t = ActionStateTimer(c);
    return t != nullptr ? *t : 0.0f;
}

void scaleStateTime(const EnemyActionContext* c, RwReal factor)
{
    if (RwReal* t = ActionStateTimer(c)) *t *= factor;
}

void setAnimSpeed(const EnemyActionContext* c, RwReal speed)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->animSpeed = speed;
}

bool newHit(const EnemyActionContext* c)
{
    return c->props->Int(EnemyWord::NewHit) == 1;
}

// 78 and 112: the model squashes over the first half of the state and
// stretches back over the second; the scale compounds frame by frame and
// Exit removes it. 78 is three times as hard (in a third of the time) on an
// enemy immune to interaction 1001; 112 is itself the blow.
template <bool blow> class SquashAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        hard = false;
        if (!blow)
        {
            SmallEnemyObject* enemy = ActionEnemy(context);
            hard = enemy != nullptr && enemy->IsImmuneTo(1001) != 0;
            if (hard) scaleStateTime(context, 0.33333334f);
        }
        half = stateTime(context) * 0.5f;
        if (blow)
        {
            ActionPlayEffect(219, context);
            ActionTakeBlow(context, true, true);
        }
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        const RwReal dt = ActionFrameDt(context);
        const RwReal wide = (hard ? 4.5f : 1.5f) * dt;
        const RwReal tall = (hard ? 12.0f : 4.0f) * dt;
        const RwReal s = stateTime(context) > half ? 1.0f : -1.0f;
        ActionScaleFrame(context->frame, {1.0f + s * wide, 1.0f - s * tall, 1.0f + s * wide});
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionOrthonormalizeFrame(context->frame);
        return 1;
    }

private:
    RwReal half = 0.0f;
    bool hard = false;
};

// 83: a shiver up and down at 150 per second, the swings shorter each time,
// ending on the tenth; blows during it still cost hit points.
class ShiverAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        reset();
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwReal dt = ActionFrameDt(context);
        timer -= dt;
        if (timer <= 0.0f)
        {
            up = up != 0 ? 0 : 1;
            timer = static_cast<RwReal>(count) * 0.007f;
            if (count-- == 1) ActionEndState(context);
        }
        else
            ActionRequestMove(request, {0.0f, up != 0 ? dt * 150.0f : -dt * 150.0f, 0.0f});
        if (newHit(context))
        {
            ActionTakeBlow(context, true, true);
            context->props->Int(EnemyWord::NewHit) = 0;
        }
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        reset();
        ActionClearNotification(context, true);
        return 1;
    }

private:
    void reset()
    {
        count = 10;
        up = 1;
        timer = 0.07f;
    }

    RwInt32 up = 1;
    RwInt32 count = 10;
    RwReal timer = 0.07f;
};

// The dizzy spin: about 900 degrees about the downward axis, fast at first
// and slowing down; the state ends when the budget is used up.
void spin(const EnemyActionContext* c, MotionRequest* request, RwReal& budget, RwReal rate)
{
    const RwReal k = ActionFrameDt(c) * rate * 0.07f;
    budget -= k * (budget + 50.0f);
    if (budget < 0.0f)
    {
        ActionEndState(c);
        return;
    }
    if (request->turnSet != 0) return;
    request->turnAngle = k * (budget + 50.0f);
    request->turnAxis = {0.0f, -1.0f, 0.0f};
    request->turnSet = 1;
}

// 96: the spin after one blow.
class DizzyAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        budget = 900.0f;
        if (newHit(context))
        {
            EnemyProperties& p = *context->props;
            p.Int(EnemyWord::HP) -= p.Int(EnemyWord::HitDamage);
            ActionPlaySound(7, ActionPosition(context));
        }
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        spin(context, request, budget, param);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        budget = 900.0f;
        return 1;
    }

private:
    RwReal budget = 900.0f;
};

// 116: the spin, started again by every further blow.
class DizzyAgainAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        effect.Forget();
        budget = 900.0f;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (newHit(context))
        {
            budget = 900.0f;
            ActionTakeBlow(context, true, false);
            ActionRestartClip(context);
            ActionRestartState(context);
            effect.Play(219, context);
            if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->StartHitFlash();
        }
        spin(context, request, budget, param);
        effect.Follow(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        setAnimSpeed(context, 1.0f);
        effect.Stop();
        return 1;
    }

private:
    KeptEffect effect;
    RwReal budget = 900.0f;
};

// 107, 108 and 118: staggers that every further blow starts again (the
// state's time, the clip and the hit effect); they differ in which blows
// count, the push, the voice, and whether the fourth blow ends them.
struct StaggerRow
{
    bool plainBlowsOnly; // HitKind 1
    RwReal push;         // 0: the parameter
    bool voice;
    RwInt32 endAtHits;     // 0: never
    RwReal stateScale;     // on entry
    RwReal enterAnimSpeed; // 0: left as it is
    bool settleOnExit;     // the motion's friction back to 20
};
constexpr StaggerRow staggerRows[3] = {
    {true, 100.0f, true, 0, 0.8f, 1.25f, true},
    {false, 0.0f, true, 0, 1.0f, 0.0f, false},
    {false, 0.0f, false, 4, 1.0f, 0.0f, false},
};

class StaggerAction final : public FsmAction
{
public:
    explicit StaggerAction(const StaggerRow& row) : row(row) {}

    RwInt32 Enter(MotionRequest*) override
    {
        effect.Forget();
        hits = 1;
        if (row.stateScale != 1.0f) scaleStateTime(context, row.stateScale);
        if (row.enterAnimSpeed != 0.0f) setAnimSpeed(context, row.enterAnimSpeed);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (newHit(context) &&
            (!row.plainBlowsOnly || context->props->Int(EnemyWord::HitKind) == 1))
        {
            ++hits;
            HitResponseVariant v;
            v.speed = row.push != 0.0f ? row.push : param;
            v.voice = row.voice;
            v.restartState = true;
            v.restartClip = true;
            ActionHitResponse(context, request, v, nullptr);
            effect.Play(219, context);
            if (row.endAtHits != 0 && hits >= row.endAtHits) ActionEndState(context);
        }
        effect.Follow(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        setAnimSpeed(context, 1.0f);
        effect.Stop();
        if (row.settleOnExit)
            if (EnemyMotion* motion = ActionMotion(context)) motion->friction = 20.0f;
        return 1;
    }

private:
    StaggerRow row;
    KeptEffect effect;
    RwInt32 hits = 1;
};

// 114: after a moment the enemy cries out and leans back over the first
// half of the remaining time, then comes upright again.
class LeanBackAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        half = stateTime(context) * 0.5f;
        delay = 0.36666667f;
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        if (delay != ActionTimerOff)
        {
            if (!ActionTimerFires(delay, ActionFrameDt(context))) return 1;
            half = stateTime(context) * 0.5f;
            ActionPlaySound(7, ActionPosition(context));
            if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->PlayRandomVoice();
            return 1;
        }
        if (context->frame == nullptr) return 1;
        const RwReal k = (stateTime(context) > half ? -10.0f : 10.0f) * ActionFrameDt(context);
        const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
        RwV3d* up = RwMatrixGetUp(RwFrameGetMatrix(context->frame));
        up->x += k * f.x;
        up->z += k * f.z;
        RwFrameMarkDirty(context->frame);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (context->frame == nullptr) return 1;
        RwV3d* up = RwMatrixGetUp(RwFrameGetMatrix(context->frame));
        up->x = 0.0f;
        up->z = 0.0f;
        ActionOrthonormalizeFrame(context->frame);
        return 1;
    }

private:
    RwReal half = 0.0f;
    RwReal delay = 0.36666667f;
};

// 115: takes the blow.
class TakeBlowAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        ActionTakeBlow(context, true, false);
        return 1;
    }
};

// 117: takes the blow, its state and clip running fast; the animation
// stands still after it until another action sets its speed.
class QuickBlowAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        ActionTakeBlow(context, true, false);
        scaleStateTime(context, 0.4f);
        setAnimSpeed(context, 2.5f);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        setAnimSpeed(context, 0.0f);
        ActionRestartClip(context);
        return 1;
    }
};

// 123: each new blow shoves the enemy.
class ShovedAction final : public FsmAction
{
public:
    RwInt32 Update(MotionRequest* request) override
    {
        HitResponseVariant v;
        v.speed = 100.0f;
        v.clearNewHit = true;
        ActionHitResponse(context, request, v, nullptr);
        return 1;
    }
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterStaggerActions()
{
    RegisterFsmAction(78, make<SquashAction<false>>);
    RegisterFsmAction(83, make<ShiverAction>);
    RegisterFsmAction(96, make<DizzyAction>);
    RegisterFsmAction(107, []() -> FsmAction* { return new StaggerAction(staggerRows[0]); });
    RegisterFsmAction(108, []() -> FsmAction* { return new StaggerAction(staggerRows[1]); });
    RegisterFsmAction(112, make<SquashAction<true>>);
    RegisterFsmAction(114, make<LeanBackAction>);
    RegisterFsmAction(115, make<TakeBlowAction>);
    RegisterFsmAction(116, make<DizzyAgainAction>);
    RegisterFsmAction(117, make<QuickBlowAction>);
    RegisterFsmAction(118, []() -> FsmAction* { return new StaggerAction(staggerRows[2]); });
    RegisterFsmAction(123, make<ShovedAction>);
}
