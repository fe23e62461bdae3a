// Actions that take an enemy out of play: a fall under its parachute that
// ends in its defeat, a blow-away as a flying effect that bumps into other
// enemies and steers back into view, a model shown in the hand before the
// enemy vanishes, a flight as an effect away from a blast point, and a
// plain vanish a tenth of a second after dropping to the floor.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/enemies/MOExtraProc.h"
#include "src/enemies/smallenemy.h"
#include "src/framework/framework.h"
#include "src/services/directions.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <algorithm>

namespace
{

// A drop the collision move stops at the floor.
void drop(MotionRequest* request, RwReal depth)
{
    if (request == nullptr) return;
    request->move.y = -depth;
    request->moveSet = 1;
}

void setVisible(const EnemyActionContext* c, RwInt32 flag)
{
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->SetVisible(flag);
}

// Defeated and out of play, the enemy's time at its normal rate again.
void defeatWithTime(const EnemyActionContext* c)
{
    ActionDefeat(c);
    if (SmallEnemyObject* enemy = ActionEnemy(c)) enemy->timeScale = 1.0f;
}

RwV3d playerPosition(const EnemyActionContext* c)
{
    RwV3d q = ActionPosition(c);
    ActionPlayerPosition(&q);
    return q;
}

// 65: falls under its parachute; the state's end defeats it.
class ParachuteFallAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->ClearMoving();
        if (auto* para = ActionAttachment<MOExtraProcPara>(context))
        {
            para->Load(ActionEnemy(context));
            para->SetBody(ActionFindFrame(context->frame, "Body_Dummy"));
        }
        drop(request, 9999.0f);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = ActionMotion(context)) motion->EndAction();
        defeatWithTime(context);
        return 1;
    }
};

// 77: blown away: the model gives way to a looping effect that flies along
// the enemy's facing, knocks the enemies it meets and steers back in front
// of the camera when it leaves the view. The flight ends after 4 s once it
// has a partner or a direction, or when it has not moved for five frames.
class BlownAwayAction final : public FsmAction
{
public:
    static constexpr int historySize = 5;

    RwInt32 Init(RwInt32 id, RwReal value, EnemyActionContext* actionContext) override
    {
        FsmAction::Init(id, value, actionContext);
        effect.Forget();
        return 1;
    }
    RwInt32 Enter(MotionRequest*) override
    {
        delay = 0.0f;
        phase = 0;
        std::fill(std::begin(bumped), std::end(bumped), 0);
        std::fill(std::begin(stuck), std::end(stuck), 0);
        bumpedIndex = stuckIndex = 0;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        if (phase == 0) return start(request);
        EnemyProperties& p = *context->props;
        const RwReal dt = ActionFrameDt(context);
        flight -= dt;
        bumped[bumpedIndex] = p.Int(EnemyWord::Bumped);
        stuck[stuckIndex] = p.Int(EnemyWord::NotMoving);
        bumpedIndex = (bumpedIndex + 1) % historySize;
        stuckIndex = (stuckIndex + 1) % historySize;
        ActionCarryCommand(context, 9, nullptr);
        if (allSet(stuck)) ActionEndState(context);
        if (!steer(request)) return 1;
        const RwV3d f = p.GetV3d(EnemyWord::Forward);
        ActionRequestMove(request, {f.x * dt * 150.0f, 0.0f, f.z * dt * 150.0f});
        effect.Follow(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        effect.Stop();
        setVisible(context, 1);
        return 1;
    }

private:
    static bool allSet(const RwInt32 (&history)[historySize])
    {
        return std::all_of(std::begin(history), std::end(history),
                           [](RwInt32 v) { return v != 0; });
    }

    RwInt32 start(MotionRequest* request)
    {
        delay -= ActionFrameDt(context);
        if (delay > 0.0f) return 1;
        phase = 1;
        RaiseBlowAwaySerial();
        flight = 4.0f;
        if (EnemyMotion* motion = ActionMotion(context)) motion->Stop();
        setVisible(context, 0);
        const RwV3d p = ActionPosition(context);
        ActionForceTurn(request, context->frame, 360.0f, ActionGround(playerPosition(context), p));
        if (!effect.Held())
        {
            effect.Play(188, context, true);
            if (const RwMatrix* m = ActionFrameMatrix(context))
            {
                RwMatrix raised = *m;
                raised.pos.y += 25.0f;
                ActionPlayEffectAt(701, &raised);
            }
        }
        context->props->Int(EnemyWord::HP) -= 20;
        ActionDropItem(context);
        ActionCancelEffectSlots(context);
        return 1;
    }

    // A forced turn toward 2 x the unit direction + Forward.
    void bounce(MotionRequest* request, const RwV3d& direction)
    {
        const RwV3d u = ActionGroundUnit(direction);
        const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
        ActionForceTurn(request, context->frame, 360.0f,
                        {2.0f * u.x + f.x, 0.0f, 2.0f * u.z + f.z});
    }

    // Steering by what the last move ran into; false when the flight ended
    // and nothing more happens this frame.
    bool steer(MotionRequest* request)
    {
        EnemyProperties& p = *context->props;
        const RwInt32 other = p.Int(EnemyWord::BumpedId);
        const RwV3d position = ActionPosition(context);
        if (other == 0)
        {
            offScreenReturn(request, position);
            return true;
        }
        if (flight <= 0.0f) ActionEndState(context);
        if (other == -1)
        {
            const RwV3d d = p.GetV3d(EnemyWord::SlideDeflection);
            if (d.x == 0.0f && d.z == 0.0f)
            {
                ActionEndState(context);
                return false;
            }
            bounce(request, {d.x, 0.0f, d.z});
            return true;
        }
        StageWorld* world = GetStageWorld();
        SmallEnemyManager* manager = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
        SmallEnemy* hit = manager != nullptr ? manager->FindEnemy(other) : nullptr;
        if (hit != nullptr) hit->OnMessage(106, 24, ActionEnemy(context), 0);
        if (other / 100000 == 14)
        {
            const RwV3d* at = hit != nullptr ? hit->GetPosition() : nullptr;
            if (at == nullptr)
            {
                ActionEndState(context);
                return false;
            }
            RwV3d away = ActionGround(*at, position);
            if (away.x == 0.0f && away.z == 0.0f) away = {1.0f, 0.0f, 0.0f};
            bounce(request, away);
            return true;
        }
        if (allSet(bumped)) ActionEndState(context);
        return true;
    }

    // Out of the camera's view, the flight turns back toward a point in
    // front of the camera near the player.
    void offScreenReturn(MotionRequest* request, const RwV3d& position)
    {
        const Framework* framework = GetFramework();
        RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
        if (camera == nullptr) return;
        const RwBoundingSphere sphere = {position, 25.0f};
        if (RwCameraTestSphere(camera, &sphere) != rwSPHEREOUTSIDE) return;
        const RwV3d c = RwCameraGetViewMatrix(camera)->at;
        const RwV3d q = playerPosition(context);
        const RwV3d aim = {q.x + c.x * RandomRange(20.0f, 35.0f), 0.0f,
                           q.z + c.z * RandomRange(20.0f, 35.0f)};
        ActionForceTurn(request, context->frame, 360.0f,
                        {aim.x - position.x, 0.0f, aim.z - position.z});
    }

    RwReal delay = 0.0f;
    RwReal flight = 4.0f;
    RwInt32 phase = 0;
    RwInt32 bumped[historySize] = {};
    RwInt32 stuck[historySize] = {};
    RwInt32 bumpedIndex = 0;
    RwInt32 stuckIndex = 0;
    KeptEffect effect;
};

// The end of the vanishing actions: defeated and out of play, and the
// enemy's own stage event run.
void vanish(const EnemyActionContext* c)
{
    ActionDefeat(c);
    ActionEndState(c);
    ActionRunEvent(c->props->Int(EnemyWord::SpawnValue));
}

// 89: shows a projectile model in its hand for 3 s, then vanishes.
class ShowThenVanishAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        timer = 0.0f;
        ActionTakeHandItem(context);
        drop(request, 9999.0f);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        timer += ActionFrameDt(context);
        if (timer < 3.0f) return 1;
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->timeScale = 1.0f;
        vanish(context);
        return 1;
    }

private:
    RwReal timer = 0.0f;
};

// 99: flies off as a looping effect away from the blast point.
class FlyOffAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        direction = ActionGroundUnit(
            ActionGround(context->props->GetV3d(EnemyWord::SourcePoint), ActionPosition(context)));
        if (EnemyMotion* motion = ActionMotion(context)) motion->Stop();
        setVisible(context, 0);
        ActionForceTurn(request, context->frame, 360.0f, direction);
        effect.Play(188, context, true);
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        // Word 88 asks the flight to end; nothing in the game sets it yet.
        if (context->props->Int(88) != 0)
        {
            ActionEndState(context);
            ActionPlaySound(203, ActionPosition(context));
        }
        ActionCarryCommand(context, 9, nullptr);
        const RwReal step = ActionFrameDt(context) * 150.0f;
        ActionRequestMove(request, {direction.x * step, 0.0f, direction.z * step});
        effect.Follow(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        effect.Stop();
        setVisible(context, 1);
        return 1;
    }

private:
    RwV3d direction = {0.0f, 0.0f, 0.0f};
    KeptEffect effect;
};

// 103: drops to the floor and vanishes a tenth of a second later.
class VanishAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        timer = 0.0f;
        drop(request, 999.0f);
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        timer += ActionFrameDt(context);
        if (timer >= 0.1f) vanish(context);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        timer = 0.0f;
        return 1;
    }

private:
    RwReal timer = 0.0f;
};

template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

void RegisterDefeatActions()
{
    RegisterFsmAction(65, make<ParachuteFallAction>);
    RegisterFsmAction(77, make<BlownAwayAction>);
    RegisterFsmAction(89, make<ShowThenVanishAction>);
    RegisterFsmAction(99, make<FlyOffAction>);
    RegisterFsmAction(103, make<VanishAction>);
}
