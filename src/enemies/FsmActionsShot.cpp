// Actions that use projectiles and the enemy's attachment: a shot from the
// muzzle with a recoil hop, a shot from the centre of a covered enemy, a
// projectile taken into the hand, a four-way throw, the attachment's stage
// event and the pulsing balloon.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

namespace
{

// 49: one shot from the "Shoot" frame 0.533 s into the state, with a hop
// back away from the target.
class MuzzleShotAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        timer = delay;
        muzzle = ActionFindFrame(context->frame, "Shoot");
        // A model without the muzzle shoots from its own frame.
        if (muzzle == nullptr) muzzle = context->frame;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        const RwV3d p = ActionPosition(context);
        const RwV3d t = ActionTargetPosition(context);
        ActionRequestTurn(request, context->frame, 360.0f, ActionGround(p, t));
        if (!ActionTimerFires(timer, ActionFrameDt(context)) || muzzle == nullptr) return 1;
        const RwMatrix* m = RwFrameGetWorldMatrix(muzzle);
        const RwV3d from = m->pos;
        ActionSpawnAmmo(context, 632, from, ActionGroundUnit(ActionGround(from, t)));
        ActionPlayEffectAt(132, m);
        const RwV3d back = ActionGround(t, p);
        if (EnemyMotion* motion = ActionMotion(context))
            motion->Launch(back.x, back.y, back.z, 100.0f, 30.0f);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        timer = delay;
        return 1;
    }

private:
    static constexpr RwReal delay = 0.533f;
    RwReal timer = delay;
    RwFrame* muzzle = nullptr;
};

// 54: one shot along Forward from the cover's centre half a second into the
// state; none while the HUD's Warning panel flashes.
class CentreShotAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        timer = 0.5f;
        if (ActionWarningActive()) ActionEndState(context);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        if (!ActionTimerFires(timer, ActionFrameDt(context))) return 1;
        // An enemy without its cover shoots from its own frame.
        auto* cover = ActionAttachment<MOExtraProcCover>(context);
        RwFrame* centre =
            cover != nullptr && cover->center != nullptr ? cover->center : context->frame;
        if (centre == nullptr) return 1;
        const RwMatrix* m = RwFrameGetWorldMatrix(centre);
        ActionPlayEffectAt(192, m);
        ActionSpawnAmmo(context, 614, m->pos, context->props->GetV3d(EnemyWord::Forward));
        return 1;
    }

private:
    RwReal timer = 0.5f;
};

// 60: a projectile model taken into the hand.
class TakeItemAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        ActionTakeHandItem(context);
        return 1;
    }
};

// 61: four throws at 90-degree steps around the enemy, the last along its
// facing; the first rearms the hand.
class FourWayThrowAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        end = 0.75f;
        for (int k = 1; k <= 4; ++k)
            throws[k - 1] = 0.3f + 0.112f * static_cast<RwReal>(k);
        if (EnemyMotion* motion = ActionMotion(context)) motion->ClearMoving();
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        const RwReal dt = ActionFrameDt(context);
        for (int k = 1; k <= 4; ++k)
            if (ActionTimerFires(throws[k - 1], dt)) throwOne(k);
        if (ActionTimerFires(end, dt))
            if (EnemyMotion* motion = ActionMotion(context)) motion->EndAction();
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        end = 0.75f;
        if (EnemyMotion* motion = ActionMotion(context)) motion->EndAction();
        return 1;
    }

private:
    void throwOne(int k)
    {
        if (context->frame != nullptr)
        {
            RwMatrix m = *RwFrameGetMatrix(context->frame);
            const RwV3d up = {0.0f, 1.0f, 0.0f};
            const RwV3d side = {1.0f, 0.0f, 0.0f};
            RwMatrixRotate(&m, &up, 90.0f * static_cast<RwReal>(k), rwCOMBINEPRECONCAT);
            RwMatrixRotate(&m, &side, 25.0f, rwCOMBINEPRECONCAT);
            const RwV3d p = *RwMatrixGetPos(&m);
            ActionSpawnAmmo(context, 615, {p.x, p.y + 10.0f, p.z}, *RwMatrixGetAt(&m));
        }
        if (k == 1)
            if (auto* hand = ActionAttachment<MOExtraProcHandItem>(context)) hand->Rearm();
    }

    RwReal end = 0.75f;
    RwReal throws[4] = {};
};

// 88: the stage event the enemy's carried partner holds.
class AttachmentEventAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        if (auto* gift = ActionAttachment<MOExtraProcHeadGift>(context))
            ActionRunEvent(gift->event);
        return 1;
    }
};

// 101: the balloon swells and shrinks over the state, with pad vibration.
class BalloonPulseAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        const RwReal* t = ActionStateTimer(context);
        half = t != nullptr ? *t * 0.5f : 0.0f;
        ActionVibratePad();
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        const RwReal* timer = ActionStateTimer(context);
        auto* balloon = ActionAttachment<MOExtraProcBalloon>(context);
        if (timer == nullptr || balloon == nullptr) return 1;
        const RwReal t = *timer;
        const RwReal v = (t <= half ? t : 2.0f * half - t) * ActionFrameDt(context) * 100.0f;
        balloon->SetScale(1.0f + v, 1.0f - v, 1.0f + v);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (auto* balloon = ActionAttachment<MOExtraProcBalloon>(context))
            balloon->OrthonormalizeBalloon();
        return 1;
    }

private:
    RwReal half = 0.0f;
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterShotActions()
{
    RegisterFsmAction(49, make<MuzzleShotAction>);
    RegisterFsmAction(54, make<CentreShotAction>);
    RegisterFsmAction(60, make<TakeItemAction>);
    RegisterFsmAction(61, make<FourWayThrowAction>);
    RegisterFsmAction(88, make<AttachmentEventAction>);
    RegisterFsmAction(101, make<BalloonPulseAction>);
}
