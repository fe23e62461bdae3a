// Actions that strike at close range: a dash, a frying-pan blow, two swings,
// a kick, a slam when the state ends, a lunge, a leaping body slam and a
// pulse beam. Apart from the beam they only open the hit window while a
// named frame of the model (or the body) is close enough to the target; the
// enemy's own update delivers the blow.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"
#include "src/services/collisionregistry.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"

#include <cmath>

namespace
{

RwReal distance3(const RwV3d& a, const RwV3d& b)
{
    const RwReal x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// A model without the named frame strikes from the enemy's own frame.
RwFrame* strikeFrame(const EnemyActionContext* c, const char* name)
{
    RwFrame* found = ActionFindFrame(c->frame, name);
    return found != nullptr ? found : c->frame;
}

// The window is open while the frame lies closer than reach (3D) to the
// point; without a frame it is closed.
void openWithin(const EnemyActionContext* c, RwFrame* frame, const RwV3d& point, RwReal reach)
{
    const bool open = frame != nullptr && distance3(ActionWorldPosition(frame), point) < reach;
    ActionSetHitWindow(c, open ? 1 : 0);
}

HitResponseVariant pushAt(RwReal speed, bool voice = true)
{
    HitResponseVariant v;
    v.speed = speed;
    v.voice = voice;
    return v;
}

// 44: a dash along the aim taken on entry; the window is open while the
// "attack" frame is beside the target at its height.
class DashAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        context->props->Int(EnemyWord::Stationary) = 0;
        direction =
            ActionGroundUnit(ActionGround(ActionPosition(context), ActionTargetPosition(context)));
        attack = strikeFrame(context, "attack");
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (context->props->Int(EnemyWord::Stationary) == 1)
            ActionEndState(context);
        else
        {
            const RwReal step = param * ActionFrameDt(context);
            ActionRequestMove(request, {direction.x * step, 0.0f, direction.z * step});
        }
        const RwV3d t = ActionTargetPosition(context);
        RwInt32 open = 0;
        if (attack != nullptr)
        {
            RwMatrix* m = RwFrameGetWorldMatrix(attack);
            const RwV3d at = *RwMatrixGetPos(m);
            const RwV3d d = ActionGround(at, t);
            if (std::sqrt(d.x * d.x + d.z * d.z) < 15.0f && std::fabs(at.y - (t.y + 11.5f)) < 17.0f)
            {
                open = 1;
                context->props->SetV3d(EnemyWord::AttackDirection, *RwMatrixGetAt(m));
            }
        }
        ActionSetHitWindow(context, open);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context))
        {
            motion->Push(direction.x, direction.y, direction.z, 50.0f);
            motion->SetSpin(-50.0f);
        }
        ActionSetHitWindow(context, 0);
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
    RwFrame* attack = nullptr;
};

// 48: one blow of the pan a second after entry; the window opens for that
// frame only, when the pan is within 20 of the target's chest.
class PanBlowAction final : public FsmAction
{
public:
    RwInt32 Init(RwInt32 id, RwReal value, EnemyActionContext* actionContext) override
    {
        FsmAction::Init(id, value, actionContext);
        pan = nullptr;
        return 1;
    }
    RwInt32 Enter(MotionRequest* request) override
    {
        timer = 1.0f;
        RwV3d d = ActionGround(ActionPosition(context), ActionTargetPosition(context));
        if (d.x == 0.0f && d.z == 0.0f) d = context->props->GetV3d(EnemyWord::Forward);
        ActionRequestTurn(request, context->frame, 360.0f, d);
        if (pan == nullptr) pan = strikeFrame(context, "Frying_Pan");
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        ActionCancelEffectSlots(context);
        timer -= ActionFrameDt(context);
        if (timer <= 0.0f)
        {
            const RwV3d t = ActionTargetPosition(context);
            const bool near = pan != nullptr &&
                              distance3(ActionWorldPosition(pan), {t.x, t.y + 10.0f, t.z}) <= 20.0f;
            ActionSetHitWindow(context, near ? 1 : 0);
            timer = 99999.0f;
        }
        else
            ActionSetHitWindow(context, 0);
        ActionHitResponse(context, request, pushAt(10.0f), nullptr);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        timer = 1.0f;
        ActionSetHitWindow(context, 0);
        return 1;
    }

private:
    RwReal timer = 1.0f;
    RwFrame* pan = nullptr;
};

// Two timed windows: window one between the first two timers running out,
// window two between the last two.
struct TwoWindows
{
    RwReal t[4] = {};
    void step(RwReal dt)
    {
        for (RwReal& v : t)
            v -= dt;
    }
    bool first() const { return t[0] <= 0.0f && t[1] > 0.0f; }
    bool second() const { return t[2] <= 0.0f && t[3] > 0.0f; }
};

// 50: two swings of the "Attack" frame while turning to the target.
class TwoSwingsAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        ActionSetHitWindow(context, 0);
        windows = TwoWindows{{0.6f, 0.9f, 1.3f, 1.6f}};
        attack = strikeFrame(context, "Attack");
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (context->props->Int(EnemyWord::State) == 1643) ActionCancelEffectSlots(context);
        const RwReal dt = ActionFrameDt(context);
        const RwV3d t = ActionTargetPosition(context);
        ActionRequestTurn(request, context->frame, dt * 80.0f,
                          ActionGround(ActionPosition(context), t));
        windows.step(dt);
        if (windows.first() || windows.second())
            openWithin(context, attack, t, 30.0f);
        else
            ActionSetHitWindow(context, 0);
        ActionHitResponse(context, request, pushAt(param, false), nullptr);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionSetHitWindow(context, 0);
        return 1;
    }

private:
    TwoWindows windows;
    RwFrame* attack = nullptr;
};

// 51: a kick: the "Attack" frame strikes in window one, the right foot in
// window two.
class KickAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        ActionSetHitWindow(context, 0);
        reset();
        attack = strikeFrame(context, "Attack");
        foot = strikeFrame(context, "Right_Foot");
        ActionForceTurn(request, context->frame, 360.0f,
                        ActionGround(ActionPosition(context), ActionTargetPosition(context)));
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        windows.step(ActionFrameDt(context));
        const RwV3d t = ActionTargetPosition(context);
        if (windows.first())
            openWithin(context, attack, t, 20.0f);
        else if (windows.second())
            openWithin(context, foot, t, 20.0f);
        else
            ActionSetHitWindow(context, 0);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionSetHitWindow(context, 0);
        reset();
        return 1;
    }

private:
    void reset() { windows = TwoWindows{{0.216f, 0.766f, 1.35f, 1.983f}}; }

    TwoWindows windows;
    RwFrame* attack = nullptr;
    RwFrame* foot = nullptr;
};

// 64: a slam when the state ends: the window opens (and stays open) when
// the target is within 25.
class SlamAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->ClearMoving();
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->EndAction();
        const RwV3d p = ActionPosition(context);
        if (distance3(ActionTargetPosition(context), p) < 25.0f) ActionSetHitWindow(context, 1);
        ActionPlaySound(405, p);
        return 1;
    }
};

// 76: a lunge at the target on the first update of the state.
class LungeAtAction final : public FsmAction
{
public:
    static constexpr RwReal off = -9999.0f;

    RwInt32 Enter(MotionRequest* request) override
    {
        timer = 0.0f;
        const RwV3d p = ActionPosition(context);
        direction = ActionGround(p, ActionTargetPosition(context));
        ActionForceTurn(request, context->frame, 360.0f, direction);
        ActionPlaySound(215, p);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        if (!ActionTimerFires(timer, ActionFrameDt(context), off)) return 1;
        ActionSetHitWindow(context, 1);
        if (EnemyMotion* motion = ActionMotion(context))
            motion->Push(direction.x, direction.y, direction.z, 150.0f);
        if (auto* counter = ActionAttachment<MOExtraProcMoveCounter>(context))
            counter->SetValue(0.0f);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        timer = 0.0f;
        ActionSetHitWindow(context, 0);
        return 1;
    }

private:
    RwReal timer = 0.0f;
    RwV3d direction = {0.0f, 0.0f, 0.0f};
};

// 95: a leap a second after entry whose window is open from landing time
// while the target is within 26.
class BodySlamAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        leap = 1.0f;
        windowStart = 1.0f;
        windowEnd = 2.1f;
        context->props->Int(EnemyWord::Attacking) = 0;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        EnemyProperties& p = *context->props;
        const RwReal dt = ActionFrameDt(context);
        const RwV3d position = ActionPosition(context);
        if (ActionTimerFires(leap, dt))
        {
            if (EnemyMotion* motion = ActionMotion(context))
            {
                const RwV3d f = p.GetV3d(EnemyWord::Forward);
                motion->Launch(f.x, f.y, f.z, 180.0f, 60.0f);
                motion->landed = 0;
            }
            ActionPlaySound(213, position);
        }
        windowStart -= dt;
        windowEnd -= dt;
        const RwReal distance = p.Real(EnemyWord::TargetDistance);
        ActionSetHitWindow(context,
                           windowStart < 0.0f && windowEnd > 0.0f && distance <= 26.0f ? 1 : 0);
        const RwV3d t = ActionTargetPosition(context);
        ActionRequestTurn(request, context->frame, dt * param,
                          {t.x - position.x, t.y - position.y, t.z - position.z});
        if (distance < 7.0f)
            ActionForceMove(request, ActionSlideOff(context, ActionGround(t, position)));
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionSetHitWindow(context, 0);
        return 1;
    }

private:
    RwReal leap = 1.0f;
    RwReal windowStart = 1.0f;
    RwReal windowEnd = 2.1f;
};

// 106: a beam from the "Pulse" frame after a charge; the whole state runs
// parameter times faster.
class PulseBeamAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // A parameter of 0 or below would stretch the charge and the state
        // without end: it runs at normal speed instead.
        const RwReal speed = param > 0.0f ? param : 1.0f;
        timer = 1.666f / speed;
        if (RwReal* t = ActionStateTimer(context)) *t /= speed;
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = speed;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (context->props->Int(EnemyWord::State) == 755) ActionCancelEffectSlots(context);
        const RwV3d aim = ActionGround(ActionPosition(context), ActionTargetPosition(context));
        const bool charged = timer == ActionTimerOff;
        if (!charged && !ActionTimerFires(timer, ActionFrameDt(context)))
            ActionRequestTurn(request, context->frame, 360.0f, aim);
        if (charged)
        {
            beam();
            ActionRequestTurn(request, context->frame, 360.0f, aim);
        }
        ActionHitResponse(context, request, pushAt(param), nullptr);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        ActionSetHitWindow(context, 0);
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 1.0f;
        return 1;
    }

private:
    void beam()
    {
        SmallEnemyObject* enemy = ActionEnemy(context);
        RwClump* clump = enemy != nullptr ? enemy->GetClump() : nullptr;
        RwFrame* root = clump != nullptr ? RwClumpGetFrame(clump) : context->frame;
        RwFrame* pulse = ActionFindFrame(root, "Pulse");
        if (pulse == nullptr) pulse = context->frame;
        CollisionRegistry* registry = GetCollisionRegistry();
        if (pulse == nullptr || registry == nullptr) return;
        RwMatrix* m = RwFrameGetWorldMatrix(pulse);
        const RwV3d start = *RwMatrixGetPos(m);
        const RwV3d at = *RwMatrixGetAt(m);
        const RwV3d end = {start.x + at.x * 50.0f, start.y + at.y * 50.0f, start.z + at.z * 50.0f};
        GameObject* hit = registry->LineTest(enemy, &start, &end, 6, nullptr) != 0
                              ? registry->GetHit(0)
                              : nullptr;
        if (hit != nullptr)
            hit->OnMessage(104, 7, enemy, reinterpret_cast<GameMessageParam>(context->props));
        context->props->Int(EnemyWord::AttackKind) = hit != nullptr ? 1 : 0;
    }

    RwReal timer = 0.0f;
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterMeleeActions()
{
    RegisterFsmAction(44, make<DashAction>);
    RegisterFsmAction(48, make<PanBlowAction>);
    RegisterFsmAction(50, make<TwoSwingsAction>);
    RegisterFsmAction(51, make<KickAction>);
    RegisterFsmAction(64, make<SlamAction>);
    RegisterFsmAction(76, make<LungeAtAction>);
    RegisterFsmAction(95, make<BodySlamAction>);
    RegisterFsmAction(106, make<PulseBeamAction>);
}
