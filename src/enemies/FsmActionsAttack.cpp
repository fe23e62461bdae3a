// Actions that attack, support and end an enemy: a tackle, a lunge, a mortar
// shot, a three-shot volley, an aimed shot, a gun firing three times with
// recoil, the cancelling of a shot, a call that rouses kinds 10 and 11, the
// healing of another enemy, and the defeat.
#include "src/enemies/FsmActions.h"

#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/smallenemy.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/services/utility.h"
#include "src/ui/InGameHud.h"
#include "src/ui/UIManager.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{

// Reads straight from the property block without a test, so the context must have one; helpers
// that go through ActionEnemy cope with a missing enemy instead.
RwV3d ownPosition(const EnemyActionContext* c)
{
    return c->props->GetV3d(EnemyWord::Position);
}

// The target record uses the same Position word as the enemy's own block. The record must exist
// when an action calls this.
RwV3d ownTargetPosition(const EnemyActionContext* c)
{
    return c->ownTarget->GetV3d(EnemyWord::Position);
}

// Null without a stage as well as for a stage without a manager, so callers need a single test.
SmallEnemyManager* enemyManager()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetSmallEnemyManager() : nullptr;
}

// Without an ammo manager the result is 0, the same value that AmmoHandle holds when there is no
// shot to cancel.
RwInt32 spawnAmmo(const EnemyActionContext* c, RwInt32 type, const RwV3d& from,
                  const RwV3d& direction)
{
    AmmoManager* ammo = GetAmmoManager();
    return ammo != nullptr ? ammo->SpawnAmmo(type, &from, &direction, ActionEnemy(c)) : 0;
}

// The cast gives null for a missing screen and for a screen of another class, so both count as no
// warning.
bool warningRunning()
{
    UIManager* ui = GetUIManager();
    auto* hud = ui != nullptr ? dynamic_cast<InGameHud*>(ui->GetScreen(UIScreenId::Hud)) : nullptr;
    return hud != nullptr && hud->IsWarningActive() != 0;
}

EnemyMotion* motionOf(const EnemyActionContext* c)
{
    SmallEnemyObject* enemy = ActionEnemy(c);
    return enemy != nullptr ? &enemy->Motion() : nullptr;
}

// Kind 0 matches none of the special kinds, so the defeat treats it like an ordinary enemy.
RwInt32 kindOf(const EnemyActionContext* c)
{
    const SmallEnemyObject* enemy = ActionEnemy(c);
    return enemy != nullptr ? enemy->GetKind() : 0;
}

// 7: a tackle along Forward whose hit window is open while the target is
// within 23.
class TackleAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // Set once here, because Update rewrites only Attacking; closing the window in Exit clears
        // both words.
        context->props->Int(EnemyWord::AttackKind) = 1;
        if (EnemyMotion* motion = motionOf(context))
        {
            // This friction lasts for the whole tackle. Exit sets 20 whatever the value was
            // before.
            motion->friction = 10.0f;
            const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
            motion->Push(f.x, f.y, f.z, 150.0f);
        }
        ActionPlaySound(220, ownPosition(context));
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        // Judged afresh each frame, so the window closes again when the target gets away: 22.9
        // gives 1, 23.0 gives 0.
        context->props->Int(EnemyWord::Attacking) =
            context->props->Real(EnemyWord::TargetDistance) < 23.0f ? 1 : 0;
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        if (EnemyMotion* motion = motionOf(context))
        {
            // What is left of the push must not carry over into the next state.
            motion->Stop();
            motion->friction = 20.0f;
        }
        ActionSetHitWindow(context, 0);
        return 1;
    }
};

// 9: rouses the enemies of kinds 10 and 11, one of each kind every 10
// frames, the two kinds alternating. Each list keeps the first 50 enemies
// of its kind that the stage holds.
class CallAction final : public FsmAction
{
public:
    static constexpr RwInt32 listSize = 50;

    RwInt32 Init(RwInt32 id, RwReal value, EnemyActionContext* actionContext) override
    {
        // The base class stores the context that the other methods use, so it runs first. Until
        // Enter fills the lists, call() returns at once for both.
        FsmAction::Init(id, value, actionContext);
        a = CallList{};
        b = CallList{};
        return 1;
    }
    RwInt32 Enter(MotionRequest*) override
    {
        // The lists are gathered anew on every entry and hold plain pointers that the action does
        // not own. An enemy that appears later in the state is not called.
        a = CallList{};
        b = CallList{};
        // The head start makes the kinds alternate: kind 11 is called on updates 5, 15 and 25,
        // kind 10 on updates 10, 20 and 30.
        b.tick = 5;
        ActionPlaySound(18, ownPosition(context));
        // Argument 1 starts the walk through the stage's enemies and 0 continues it, until null
        // ends it.
        if (SmallEnemyManager* manager = enemyManager())
            for (SmallEnemy* e = manager->NextEnemy(1); e != nullptr; e = manager->NextEnemy(0))
            {
                const RwInt32 kind = e->GetObjectType();
                if (kind == 10)
                    a.add(e);
                else if (kind == 11)
                    b.add(e);
            }
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        call(a, 10);
        call(b, 11);
        ActionRequestTurn(request, context->frame, 360.0f,
                          ActionGround(ownPosition(context), ownTargetPosition(context)));
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        a.tick = 0;
        return 1;
    }

private:
    struct CallList
    {
        std::array<SmallEnemy*, listSize> enemies{};
        RwInt32 count = 0;
        RwInt32 index = 0;
        RwInt32 tick = 0;
        void add(SmallEnemy* e)
        {
            // Enemies beyond the limit are dropped silently. This keeps count within the array,
            // and call() relies on it when it indexes by count.
            if (count < listSize) enemies[static_cast<std::size_t>(count++)] = e;
        }
    };
    // Sends message 102 to the next enemy of one list. The sender type is the number given for
    // that list, 10 or 11, and the last parameter is the caller's property block.
    void call(CallList& list, RwInt32 senderType)
    {
        if (list.count <= 0) return;
        // Counts updates, not seconds, so the pace of the calls follows the frame rate.
        if (++list.tick < 10) return;
        // The index only moves forward, so an enemy is called at most once per entry. Past the end
        // the tick keeps cycling and nothing is sent.
        if (list.index < list.count)
            list.enemies[static_cast<std::size_t>(list.index++)]->OnMessage(
                102, senderType, nullptr, reinterpret_cast<GameMessageParam>(context->props));
        list.tick = 0;
    }

    CallList a;
    CallList b;
};

// 14: one mortar shot about a second after the state begins.
class MortarAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        timer = 1.0f;
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        // The test comes before the subtraction, so the shot leaves one update after the timer
        // drops below 0. With frames of 0.25 the timer reads 0 after four updates and -0.25 after
        // five, and the sixth fires.
        if (timer >= 0.0f)
        {
            timer -= ActionFrameDt(context);
            return 1;
        }
        // The handle is kept in the property block, not in this action, so that action 27 can find
        // the shot and remove it.
        context->props->Int(EnemyWord::AmmoHandle) = spawnAmmo(
            context, 601, ownPosition(context), context->props->GetV3d(EnemyWord::Forward));
        // Far longer than a state is expected to last, so one entry gives one shot. Enter and Exit
        // both set the timer back to 1.
        timer = 10000.0f;
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        timer = 1.0f;
        return 1;
    }

private:
    RwReal timer = 1.0f;
};

// 23: the enemy is defeated: effect, dropped item and power stars, a drop
// out of the field, and on leaving the state the stage's counts, the
// enemy's event and its deactivation.
class DefeatAction final : public FsmAction
{
public:
    RwInt32 Init(RwInt32 id, RwReal value, EnemyActionContext* actionContext) override
    {
        FsmAction::Init(id, value, actionContext);
        elapsed = 0.0f;
        return 1;
    }
    RwInt32 Enter(MotionRequest* request) override
    {
        EnemyProperties& p = *context->props;
        ActionPlayEffect(178, context);
        // Copied before the downward move is requested, so that items, stars and sound all stay at
        // the place of the defeat.
        const RwV3d position = ownPosition(context);
        const RwV3d forward = p.GetV3d(EnemyWord::Forward);
        const RwInt32 kind = kindOf(context);
        if (ItemManager* items = GetItemManager())
        {
            // Command holds the number of the carried item. With 0 or one of the five listed
            // numbers no item drops here, but the stars below still do.
            const RwInt32 item = p.Int(EnemyWord::Command);
            if (item != 0 && item != 303 && item != 304 && item != 309 && item != 311 &&
                item != 312)
                items->SpawnItem(item, &position, &forward, 0);
            RwInt32 stars = 0;
            // Three kinds give a fixed 6 stars and kind 20 gives none. For the others the cast
            // cuts off the fraction, so 1.0 to 3.999 yields 1, 2 or 3: a draw of 2.7 gives 2.
            if (kind == 7 || kind == 16 || kind == 25)
                stars = 6;
            else if (kind != 20)
                stars = static_cast<RwInt32>(RandomRange(1.0f, 3.999f));
            // The last argument carries the enemy's pointer as an integer, unlike the carried item
            // above, which passes 0.
            for (RwInt32 i = 0; i < stars; ++i)
                items->SpawnItem(313, &position, nullptr,
                                 reinterpret_cast<std::intptr_t>(ActionEnemy(context)));
        }
        // Only y is replaced; x and z keep what the request already held. The flag marks the move
        // as written.
        request->move.y = -999.0f;
        request->moveSet = 1;
        ActionPlaySound(kind == 7 || kind == 16 || kind == 25 ? 232 : 1505, position);
        elapsed = 0.0f;
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        elapsed += ActionFrameDt(context);
        // Leaves the state after a tenth of a second. The lasting part of the defeat happens in
        // Exit, which the end of the state brings about.
        if (elapsed >= 0.1f) ActionEndState(context);
        return 1;
    }
    // Completes the defeat however the state was left, since nothing here looks at the elapsed
    // time.
    RwInt32 Exit(MotionRequest*) override
    {
        EnemyProperties& p = *context->props;
        p.Int(EnemyWord::HP) = 0;
        p.Int(EnemyWord::Defeated) = 1;
        if (StageWorld* world = GetStageWorld()) world->AddEnemyDefeat(kindOf(context));
        const RwInt32 event = p.Int(EnemyWord::SpawnValue);
        if (event != 0)
        {
            if (StageEventManager* events = GetStageEventManager()) events->RunEvent(event);
            // Cleared so that a second pass through Exit cannot run the event again. This happens
            // even when no event manager was there to run it.
            p.Int(EnemyWord::SpawnValue) = 0;
        }
        // Comes last, after the steps that still read the enemy's kind and properties.
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->SetActive(0);
        return 1;
    }

private:
    RwReal elapsed = 0.0f;
};

// 27: takes the enemy's shot out of the air.
class CancelShotAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // A reference into the property block, so the assignment below clears the stored word
        // itself. Otherwise a later cancel would use the handle of a shot already gone.
        RwInt32& handle = context->props->Int(EnemyWord::AmmoHandle);
        if (handle == 0) return 1;
        if (AmmoManager* ammo = GetAmmoManager()) ammo->RemoveAmmo(handle);
        handle = 0;
        return 1;
    }
};

// 29: a lunge at its target.
class LungeAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwV3d d = ActionGround(ownPosition(context), ownTargetPosition(context));
        // The direction has no height part, so the push stays horizontal; the turn below uses the
        // same direction.
        if (EnemyMotion* motion = motionOf(context)) motion->Push(d.x, d.y, d.z, 100.0f);
        ActionRequestTurn(request, context->frame, 360.0f, d);
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        // Playback goes back to normal speed on leaving, whatever speed the state ran at.
        if (SmallEnemyObject* enemy = ActionEnemy(context)) enemy->animSpeed = 1.0f;
        return 1;
    }
};

// Three shots on their own delays; a fired delay holds its marker until
// the state is entered or left again.
struct ShotDelays
{
    RwReal delay[3] = {};
    // Lowers each live delay; calls fire(n) for each that runs out.
    template <class Fire> void step(RwReal dt, RwReal marker, Fire fire)
    {
        // A long frame can fire several shots, in index order. With 0.183, 0.6 and 1.016 left, a
        // frame of 1.0 fires the first two and leaves about 0.016 on the third.
        for (int n = 0; n < 3; ++n)
        {
            // Exact comparison works because the marker is assigned, never computed. It must be
            // negative: a live delay that falls to 0 or below is replaced by the marker in the
            // same step, so the two cannot be confused.
            if (delay[n] == marker) continue;
            delay[n] -= dt;
            if (delay[n] > 0.0f) continue;
            fire(n);
            delay[n] = marker;
        }
    }
};

// 33: a volley of three shots along the aim taken on entry.
class VolleyAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest* request) override
    {
        const RwV3d d = ActionGround(ownPosition(context), ownTargetPosition(context));
        // Forced, so the enemy faces the line of fire even if another action has already written
        // this frame's turn.
        ActionForceTurn(request, context->frame, 360.0f, d);
        // Kept for the whole volley, so the shots do not follow a target that moves afterwards.
        // Its y is 0, which makes them fly level.
        aim = ActionUnit(d);
        reset();
        return 1;
    }
    RwInt32 Update(MotionRequest*) override
    {
        const RwV3d p = ownPosition(context);
        // Taken from the current position, so the muzzle moves with the enemy while the aim stays.
        // At (10, 0, 20) with aim (0, 0, 1) it lies at (10, 12, 33).
        const RwV3d muzzle = {p.x + 13.0f * aim.x, p.y + 12.0f, p.z + 13.0f * aim.z};
        static constexpr RwInt32 types[3] = {603, 605, 604};
        delays.step(ActionFrameDt(context), -999.0f,
                    [&](int n)
                    {
                        spawnAmmo(context, types[n], muzzle, aim);
                        ActionPlaySound(211, p);
                    });
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        // Rearms all three delays, including those of shots that a state cut short never fired.
        reset();
        if (EnemyMotion* motion = motionOf(context)) motion->Stop();
        return 1;
    }

private:
    // Seconds from entry, not from shot to shot: the second and third follow about 0.42 after the
    // one before.
    void reset() { delays = ShotDelays{{1.183f, 1.6f, 2.016f}}; }

    RwV3d aim = {0.0f, 0.0f, 0.0f};
    ShotDelays delays;
};

// 36: an aimed shot when nothing stands between the enemy and its target.
class AimedShotAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        const RwV3d from = ownPosition(context);
        const RwV3d to = ownTargetPosition(context);
        // The line ends in its target's body: the player and the partners
        // it aims at never stand between, only walls, objects and enemies.
        constexpr RwUInt32 cover = CollisionMask::AllButCamera &
                                   ~(CollisionMask::Characters | CollisionMask::Partners);
        CollisionRegistry* registry = GetCollisionRegistry();
        // Without a registry the line counts as free. When something blocks it, the action ends
        // here with no shot, and the warning check below is skipped too.
        if (registry != nullptr &&
            registry->LineTest(ActionEnemy(context), &from, &to, cover, nullptr) != 0)
            return 1;
        // The shot flies along Forward although the line test ran to the target, so the enemy
        // should already face the target when this state begins.
        const RwV3d f = context->props->GetV3d(EnemyWord::Forward);
        spawnAmmo(context, 608, {from.x + 15.0f * f.x, from.y, from.z + 15.0f * f.z}, f);
        if (warningRunning()) ActionEndState(context);
        return 1;
    }
};

// 38: a gun fired three times from its "GunDummy" frame with recoil; the
// hit window opens at a shot while the target is within 22.
class GunAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // Looked up again on each entry, so a frame found earlier is never reused when the search
        // finds nothing.
        gun = nullptr;
        if (context->frame != nullptr)
        {
            FrameSearch search;
            std::strncpy(search.name, "GunDummy", sizeof search.name - 1);
            FindFrameByName(context->frame, &search);
            gun = search.found;
        }
        reset();
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        ActionRequestTurn(request, context->frame, 360.0f,
                          ActionGround(ownPosition(context), ownTargetPosition(context)));
        // Must run before the delays are stepped: a window opened by a shot then lasts until the
        // next update, while closing it afterwards would wipe it out at once.
        ActionSetHitWindow(context, 0);
        StageWorld* world = GetStageWorld();
        MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
        // Only asks for the end of the state; a shot that is due this frame is still fired below.
        if (player != nullptr && player->GetObjectType() == 100 &&
            context->props->Int(EnemyWord::TargetIndex) == 2)
            ActionEndState(context);
        // A model without the gun frame fires from the enemy's own frame.
        RwFrame* muzzle = gun != nullptr ? gun : context->frame;
        delays.step(ActionFrameDt(context), -9999.0f,
                    [&](int n)
                    {
                        // Leaves only the callback. The delay is still marked as fired, so this
                        // shot is lost, not postponed.
                        if (muzzle == nullptr) return;
                        RwMatrix* m = RwFrameGetWorldMatrix(muzzle);
                        const RwV3d at = *RwMatrixGetAt(m);
                        // Straight back from the barrel but without height, so a gun pointing up
                        // or down does not push the enemy vertically.
                        const RwV3d recoil = {-at.x, 0.0f, -at.z};
                        if (EnemyMotion* motion = motionOf(context))
                        {
                            // The first two shots pair a hard push of 200 with friction 300. The
                            // last one (n is 2) pushes at 75 with friction 20, the value a tackle
                            // also leaves behind.
                            motion->friction = n == 2 ? 20.0f : 300.0f;
                            motion->Push(recoil.x, recoil.y, recoil.z, n == 2 ? 75.0f : 200.0f);
                        }
                        spawnAmmo(context, 609, *RwMatrixGetPos(m), at);
                        ActionPlaySound(218, ownPosition(context));
                        if (context->props->Real(EnemyWord::TargetDistance) <= 22.0f)
                            ActionSetHitWindow(context, 1);
                    });
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        reset();
        ActionSetHitWindow(context, 0);
        return 1;
    }

private:
    void reset() { delays = ShotDelays{{1.316f, 2.283f, 3.183f}}; }

    ShotDelays delays;
    RwFrame* gun = nullptr;
};

// 41: turns to the linked enemy and heals it by 10 when the state ends
// near it; too far away (or without it) the state ends with nothing given.
class HealAction final : public FsmAction
{
public:
    RwInt32 Enter(MotionRequest*) override
    {
        // Stays 0 while healing is still allowed; Update sets it to 1 when the linked enemy is
        // missing or too far away.
        done = 0;
        return 1;
    }
    RwInt32 Update(MotionRequest* request) override
    {
        // Looked up by id every frame instead of keeping a pointer, because the linked enemy may
        // vanish during the state.
        SmallEnemy* linked = findLinked();
        const RwV3d* at = linked != nullptr ? linked->GetPosition() : nullptr;
        if (at == nullptr)
        {
            ActionEndState(context);
            done = 1;
            return 1;
        }
        const RwV3d own = ownPosition(context);
        const RwV3d d = {at->x - own.x, at->y - own.y, at->z - own.z};
        ActionRequestTurn(request, context->frame, 360.0f, d);
        // Height counts here, and exactly 35 is still near enough: an offset of (21, 0, 28) keeps
        // the heal.
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > 35.0f)
        {
            ActionEndState(context);
            done = 1;
        }
        return 1;
    }
    RwInt32 Exit(MotionRequest*) override
    {
        SmallEnemy* linked = findLinked();
        EnemyProperties* p = linked != nullptr ? linked->GetProperties() : nullptr;
        // The null test must come first: properties exist only when linked does, so the later call
        // on linked relies on it. A defeated enemy is not healed.
        if (p == nullptr || done != 0 || linked->IsNotDefeated() == 0) return 1;
        const RwInt32 max = p->Int(EnemyWord::MaxHP);
        RwInt32& hp = p->Int(EnemyWord::HP);
        if (hp == max) return 1;
        // Capped at the maximum: with a MaxHP of 100, 60 becomes 70 and 95 becomes 100.
        hp = hp + 10 > max ? max : hp + 10;
        return 1;
    }

private:
    SmallEnemy* findLinked() const
    {
        SmallEnemyManager* manager = enemyManager();
        return manager != nullptr
                   ? manager->FindEnemy(context->props->Int(EnemyWord::LinkedEnemyId))
                   : nullptr;
    }

    RwInt32 done = 0;
};

// Gives each class a plain function for the registry to store. Every call returns a new object,
// which passes to the caller.
template <class T> FsmAction* make()
{
    return new T;
}

} // namespace

// The classes are local to this source, so other code obtains them by number through these
// entries.
void RegisterAttackActions()
{
    RegisterFsmAction(7, make<TackleAction>);
    RegisterFsmAction(9, make<CallAction>);
    RegisterFsmAction(14, make<MortarAction>);
    RegisterFsmAction(23, make<DefeatAction>);
    RegisterFsmAction(27, make<CancelShotAction>);
    RegisterFsmAction(29, make<LungeAction>);
    RegisterFsmAction(33, make<VolleyAction>);
    RegisterFsmAction(36, make<AimedShotAction>);
    RegisterFsmAction(38, make<GunAction>);
    RegisterFsmAction(41, make<HealAction>);
}
