// Actions that change how a state runs rather than move the enemy: the
// speed of the state and its animation, the swelling of a model before it
// bursts (with the fuse's last chase), flags other parts of the enemy read,
// a colour animation, and states that only play their clip.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/enemies/smallenemy.h"
#include "src/ui/UIManager.h"

namespace
{

RwReal stateTime(const EnemyActionContext* c)
{
    const RwReal* t = ActionStateTimer(c);
    return t != nullptr ? *t : 0.0f;
}

void setAnimSpeed(const EnemyActionContext* c, RwReal speed)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->animSpeed = speed;
}

// 45: the animation speeds up from standstill to normal over a second,
// which ends the state.
class SpeedUpAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        ramp = 0.0f;
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        ramp += ActionFrameDt(context);
        if (ramp > 1.0f)
        {
            ramp = 1.0f;
            ActionEndState(context);
        }
        setAnimSpeed(context, ramp);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ramp = 1.0f;
        setAnimSpeed(context, 1.0f);
        return 1;
    }

private:
    RwReal ramp = 0.0f;
};

// 53: the state and its animation run parameter times as fast.
class StateSpeedAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // A parameter of 0 or below would stretch the state without end: it
        // runs at normal speed instead.
        const RwReal speed = param > 0.0f ? param : 1.0f;
        if (RwReal* t = ActionStateTimer(context)) *t /= speed;
        setAnimSpeed(context, speed);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        setAnimSpeed(context, 1.0f);
        return 1;
    }
};

// 55, 56, 79, 80 and 98: the state only plays its clip for its duration.
class ClipOnlyAction final : public FsmAction
{
};

// 62: the next motion ends at its first impact.
class LandAtImpactAction final : public FsmAction
{
public:
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->landed = 0;
        return 1;
    }
};

// The swell pulses: the model grows every frame and snaps back to its size
// when the state's time passes 0.6 and 0.3.
struct SwellPulses
{
    RwInt32 phase = 1;

    void step(const EnemyActionContext* c)
    {
        const RwReal t = stateTime(c);
        if (t <= 0.6f && t > 0.3f && phase == 1)
        {
            ActionOrthonormalizeFrame(c->frame);
            phase = 2;
        }
        else if (t <= 0.3f && phase == 2)
        {
            ActionOrthonormalizeFrame(c->frame);
            phase = 3;
        }
        const RwReal s = 1.0f + ActionFrameDt(c);
        ActionScaleFrame(c->frame, {s, s, s});
    }
};

// 66: the fuse of a self-destructing enemy: it chases until 0.9 s are left,
// then swells in three pulses while the HUD's Warning panel flashes.
class FuseAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        pulses.phase = 1;
        ramp = 1.0f;
        if (EnemyMotion* motion = ActionMotion(context)) motion->Stop();
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (UIManager* ui = GetUIManager()) ui->StartWarningFlash();
        const RwReal dt = ActionFrameDt(context);
        ramp += dt * 0.5f;
        setAnimSpeed(context, ramp);
        if (stateTime(context) > 0.9f)
        {
            ActionRequestTurn(request, context->frame, dt * 300.0f,
                              ActionGround(ActionPosition(context), ActionTargetPosition(context)));
            ActionRequestMove(request, ActionForwardMove(context, param, false));
        }
        else
            pulses.step(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionOrthonormalizeFrame(context->frame);
        setAnimSpeed(context, 1.0f);
        return 1;
    }

private:
    RwReal ramp = 1.0f;
    SwellPulses pulses;
};

// 67: swells in pulses from the start of the state.
class SwellAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        pulses.phase = 1;
        ActionOrthonormalizeFrame(context->frame);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        pulses.step(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionOrthonormalizeFrame(context->frame);
        return 1;
    }

private:
    SwellPulses pulses;
};

// 94 and 97: raise the enemy's extra flag while the state runs; 97 also
// cries out and shakes the pad on entry.
class ExtraFlagAction final : public FsmAction
{
public:
    explicit ExtraFlagAction(bool announce) : announce(announce) {}

    RwInt32 Enter(MotionRequest*) override
    {
        context->props->Int(EnemyWord::ExtraFlag) = 1;
        if (!announce) return 1;
        ActionPlaySound(221, ActionPosition(context));
        ActionVibratePad();
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        context->props->Int(EnemyWord::ExtraFlag) = 1;
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        context->props->Int(EnemyWord::ExtraFlag) = 0;
        return 1;
    }

private:
    bool announce;
};

// 109: holds the enemy's clip and starts its colour animation (which keeps
// running after the state).
class ColourAnimAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        context->props->Int(EnemyWord::ClipLock) = 1;
        if (SmallEnemyObject* enemy = ActionEnemy(context))
            GetEnemyCompanions()->StartMaterialAnim(enemy->GetClump(), 1, 1, 3.5f);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->Stop();
        context->props->Int(EnemyWord::ClipLock) = 0;
        return 1;
    }
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterTimingActions()
{
    RegisterFsmAction(45, make<SpeedUpAction>);
    RegisterFsmAction(53, make<StateSpeedAction>);
    RegisterFsmAction(55, make<ClipOnlyAction>);
    RegisterFsmAction(56, make<ClipOnlyAction>);
    RegisterFsmAction(62, make<LandAtImpactAction>);
    RegisterFsmAction(66, make<FuseAction>);
    RegisterFsmAction(67, make<SwellAction>);
    RegisterFsmAction(79, make<ClipOnlyAction>);
    RegisterFsmAction(80, make<ClipOnlyAction>);
    RegisterFsmAction(94, []() -> FsmAction* { return new ExtraFlagAction(false); });
    RegisterFsmAction(97, []() -> FsmAction* { return new ExtraFlagAction(true); });
    RegisterFsmAction(98, make<ClipOnlyAction>);
    RegisterFsmAction(109, make<ColourAnimAction>);
}
