// What the player's attacks hit while they run (the item tip's sweeps, the
// spin, the second special attack, the item throw and the landing blast), and
// how it moves with the objects it grabs, pushes, pulls and carries.
#include "src/player/mainchar.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/framework/framework.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace player
{

namespace
{
using vec3::add;
using vec3::dot;
using vec3::length;
using vec3::scale;

// The horizontal unit vector of v; false for a vertical or zero one.
bool flatUnit(RwV3d v, RwV3d& out)
{
    // Height is dropped before measuring, so (3, 9, 4) has length 5 and becomes (0.6, 0, 0.8).
    v.y = 0.0f;
    const RwReal l = length(v);
    // Written as a negated comparison so that NaN fails too. On failure out is left untouched, so
    // callers must test the result before using it.
    if (!(l > 1e-6f) || !std::isfinite(l)) return false;
    out = scale(v, 1.0f / l);
    return true;
}
// MoveWithObject pushes a box straight along the facing, with no steering and no turn afterwards,
// unlike the ridden types below.
bool isBox(RwInt32 type)
{
    return type == 211 || type == 212;
}
bool isRidden(RwInt32 type)
{
    return type == 224 || type == 237 || type == 240 || type == 241 || type == 242 || type == 245;
}
SmallEnemyManager* enemies()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetSmallEnemyManager() : nullptr;
}
BossObject* stageBoss()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetBoss() : nullptr;
}
// Minus the main camera's at axis, flat; false without a camera.
bool awayFromCamera(RwV3d& out)
{
    RwV3d at{0, 0, 1};
    RwV3d right{1, 0, 0};
    if (!GetPlayerInput()->GetCameraAxes(&at, &right)) return false;
    // A camera looking straight up or down has no flat direction, so this also returns false then.
    return flatUnit(scale(at, -1.0f), out);
}
} // namespace

// World space, as the sweeps compare it with lastTipPosition from the frame before. Without a tip
// frame the body position stands in.
RwV3d MainChar::TipPosition()
{
    return tipFrame != nullptr ? RwFrameGetWorldMatrix(tipFrame)->pos : position;
}

void MainChar::WallEffect()
{
    CollisionRegistry* registry = GetCollisionRegistry();
    // wallHitShown is a latch: once an effect has played, no other follows until the flag is
    // cleared. The contact is read from the registry instead of being passed in, so callers come
    // here straight after the LineHit that met the world.
    if (registry == nullptr || wallHitShown || frame == nullptr) return;
    // Only a steep face counts as a wall.
    if (std::fabs(registry->worldHit.normal.y) >= 0.2f) return;
    // Set only after the slope test, so touching a floor does not use up the one effect. With a
    // unit normal, the limit of 0.2 lets through faces steeper than about 78 degrees.
    wallHitShown = 1;
    // A copy, because the effect takes the player's orientation but the contact's position, and
    // the frame's own matrix must not move.
    RwMatrix at = *RwFrameGetWorldMatrix(frame);
    at.pos = registry->hitPoint;
    GetPlayerOutlets()->PlayEffect(30, &at);
}

// The object a line from the centre to the point meets, or null.
GameObject* MainChar::LineHit(const RwV3d& to)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return nullptr;
    // The line starts at the body, not at the previous tip, so an object standing between the
    // player and the tip is met as well.
    const RwV3d from = centreFrame != nullptr ? RwFrameGetWorldMatrix(centreFrame)->pos : position;
    if (registry->LineTest(this, &from, &to, CollisionMask::AllButCamera, nullptr) == 0)
        return nullptr;
    return registry->GetHit(0);
}

void MainChar::RunAttackSweeps(RwReal dt)
{
    // Without a model the time counts as 0, so state 30 sweeps and state 33 does not.
    const RwReal clipTime = animModel != nullptr ? animModel->GetClipTime() : 0.0f;
    switch (state)
    {
        case 29:
        case 106:
        case 107:
            SwingSweep();
            break;
        case 30:
            if (clipTime < 0.2f) SwingSweep();
            break;
        case 33:
            if (clipTime > 0.2f) HeavySwing();
            break;
        case 39:
        case 47:
        {
            // A sphere of radius 7 travels from the last tip position to the present one, so a
            // fast tip does not skip what lies between. Only the first object found gets the
            // message.
            const RwV3d tip = TipPosition();
            const RwV3d d{tip.x - lastTipPosition.x, tip.y - lastTipPosition.y,
                          tip.z - lastTipPosition.z};
            CollisionRegistry* registry = GetCollisionRegistry();
            if (registry != nullptr &&
                registry->QuerySphere(this, &lastTipPosition, &d, 7.0f, 0x40, 0, nullptr) > 0)
                if (GameObject* hit = registry->GetHit(0)) hit->OnMessage(17, 101, this, 0);
            lastTipPosition = tip;
            break;
        }
        case 116:
            ThrowFollow();
            break;
        case 118:
            LandingBlast();
            break;
        case 120:
            SpinHits(dt);
            break;
        case 122:
            SpecialBlast(dt);
            break;
        default:
            break;
    }
}

bool MainChar::swingBlocked(GameObject* hit)
{
    // Anything that is not a SmallEnemy cannot block, so the swing goes on as a normal hit.
    auto* enemy = dynamic_cast<SmallEnemy*>(hit);
    if (enemy == nullptr) return false;
    const RwInt32 guard = enemy->GetGuardFlags();
    const bool front = (guard & SmallEnemy::FrontGuard) != 0;
    const bool back = (guard & SmallEnemy::BackGuard) != 0;
    const RwV3d forward = enemy->GetForward();
    const RwV3d facing = WorldFacing();
    // Below 0 the player faces the enemy's front, above 0 its back.
    const RwReal along = facing.x * forward.x + facing.y * forward.y + facing.z * forward.z;
    // Example: enemy forward (0,0,1) and player facing (0,0,-1) give -1, so a front guard blocks
    // and a back guard alone does not. At exactly 0, a blow square to the side, only an enemy with
    // both guards blocks.
    return (front && back) || (front && along < 0.0f) || (back && along > 0.0f);
}

void MainChar::SwingSweep()
{
    const RwV3d tip = TipPosition();
    const RwV3d d{tip.x - lastTipPosition.x, tip.y - lastTipPosition.y, tip.z - lastTipPosition.z};
    GameObject* hit = LineHit(tip);
    const RwReal travel = length(d);
    // One step for each full 5 units of tip travel. A travel of 17 gives 3 steps, so extra lines
    // go to the points at 1/3 and 2/3 of the path; below 10 units only the line to the tip itself
    // is tested.
    const RwInt32 steps = static_cast<RwInt32>(std::floor(travel * 0.2f));
    // The in-between lines are tried only while nothing has been met, so one frame of a swing
    // reaches at most one object.
    for (RwInt32 i = 1; hit == nullptr && steps > 1 && i < steps; ++i)
        hit = LineHit(add(lastTipPosition, scale(d, static_cast<RwReal>(i) / steps)));
    if (hit != nullptr)
    {
        const RwInt32 type = hit->GetObjectType();
        if (type == ObjectType::BossStage3)
        {
            ChangeState(31);
            attackRequest = 0;
        }
        else if (type >= ObjectType::EnemyFirst && type <= 99 && swingBlocked(hit))
        {
            // A blocked swing ends here: the state changes, the waiting request and the target are
            // dropped, and the enemy gets message 10 in place of the attack message.
            ChangeState(31);
            attackRequest = 0;
            attackTarget = nullptr;
            hit->OnMessage(10, 101, this, reinterpret_cast<GameMessageParam>(senseRecord));
        }
        else if (type == ObjectType::WorldHit)
        {
            WallEffect();
        }
        else
        {
            // The receiver gets the address of this local, so it is valid only during the call and
            // must be copied if it is needed later.
            RwV3d at = tip;
            hit->OnMessage(Message::AttackMove1, 101, this,
                           reinterpret_cast<GameMessageParam>(&at));
        }
    }
    // Updated on every path, hit or not, so the next sweep starts where this one ended.
    lastTipPosition = tip;
}

// Unlike SwingSweep, this tests one line per frame and asks nothing about guards. The message is
// the same for every receiver, but its parameter depends on the type: a matrix, a position or 0.
void MainChar::HeavySwing()
{
    const RwV3d tip = TipPosition();
    if (GameObject* hit = LineHit(tip))
    {
        const RwInt32 type = hit->GetObjectType();
        if (type == 618 || type == 629)
        {
            hit->OnMessage(Message::AttackMove16, 101, this,
                           reinterpret_cast<GameMessageParam>(RwFrameGetWorldMatrix(tipFrame)));
        }
        else if (type == 223)
        {
            // This type is given the boss's lock-on position, or null when the stage has no boss.
            BossObject* boss = stageBoss();
            hit->OnMessage(Message::AttackMove16, 101, this,
                           reinterpret_cast<GameMessageParam>(
                               boss != nullptr ? boss->GetLockOnPosition() : nullptr));
        }
        else if (type == ObjectType::WorldHit)
        {
            WallEffect();
        }
        else
        {
            // The flag limits the vibration to the first enemy felt until it is cleared; the
            // attack message itself still goes out on every frame of contact.
            if (type >= ObjectType::EnemyFirst && type <= 99 && !enemyHitFelt)
            {
                enemyHitFelt = 1;
                GetPlayerOutlets()->StartVibration(3, 3);
            }
            hit->OnMessage(Message::AttackMove16, 101, this, 0);
        }
    }
    lastTipPosition = tip;
}

void MainChar::ThrowFollow()
{
    if (GetObjectType() != ObjectType::Character1 || throwEffect.handle == nullptr) return;
    // While the effect lives it is kept at the tip. The item appears on the first call that finds
    // it ended.
    if (SlotLive(throwEffect))
    {
        if (tipFrame != nullptr)
            GetPlayerOutlets()->SetEffectMatrix(throwEffect.handle,
                                                RwFrameGetWorldMatrix(tipFrame));
        return;
    }
    // Cleared before the spawn so that later calls return at the top and only one item is thrown.
    throwEffect.handle = nullptr;
    SpawnThrownItem();
}

void MainChar::SpawnThrownItem()
{
    AmmoManager* ammo = GetAmmoManager();
    if (ammo == nullptr || frame == nullptr) return;
    RwMatrix aim = *RwFrameGetWorldMatrix(frame);
    const RwV3d x{1, 0, 0};
    // Preconcatenation turns the copy about its own right axis, so the 45 degree tilt follows the
    // player's heading instead of the world's x axis.
    RwMatrixRotate(&aim, &x, 45.0f, rwCOMBINEPRECONCAT);
    const RwV3d from = TipPosition();
    ammo->SpawnAmmo(639, &from, &aim, static_cast<GameObject*>(this));
}

// Runs on each frame of state 118, so an object that stays within 40 units gets the message
// repeatedly.
void MainChar::LandingBlast()
{
    StopSlot(throwEffect);
    AreaMessage(40.0f, 0x3fff, Message::AttackMove20, 102,
                reinterpret_cast<GameMessageParam>(&position));
}

void MainChar::AreaMessage(RwReal radius, RwUInt32 mask, RwInt32 message, RwInt32 senderType,
                           GameMessageParam param)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return;
    // No displacement is given, so this is a standing sphere around the player. The copy below is
    // cut to the stored list: if found were 70 and the list held 64, 64 would be copied.
    const RwInt32 found = registry->QuerySphere(this, &position, nullptr, radius, mask, 0, nullptr);
    // The answers are copied first: a receiver may ask the registry itself.
    std::vector<GameObject*> hits(
        registry->hits.begin(),
        registry->hits.begin() +
            std::min<std::size_t>(static_cast<std::size_t>(found), registry->hits.size()));
    for (GameObject* hit : hits)
        if (hit != nullptr) hit->OnMessage(message, senderType, this, param);
}

void MainChar::SpinHits(RwReal dt)
{
    // Here idleTime is the countdown between changes of attackSerial. Messages go out every frame,
    // but all those within one interval share a serial, which runs from 0 to 99 and wraps.
    idleTime -= dt;
    if (idleTime <= 0.0f)
    {
        // Set afresh instead of added to, so the overshoot is lost: at 0.03 s a frame the serial
        // changes every 7 frames, or 0.21 s.
        idleTime = 0.2f;
        attackSerial = (attackSerial + 1) % 100;
    }
    AreaMessage(25.0f, 0x3fff, spinCharge <= 1.0f ? 22 : 21, 101, 0);
}

void MainChar::SpecialBlast(RwReal dt)
{
    // A radius under 20 means no blast is running. Whatever starts one has to set at least 20, and
    // the end of this method puts it back to 0.
    if (specialRadiusNow < 20.0f) return;
    BossObject* boss = stageBoss();
    SmallEnemyManager* manager = enemies();
    if (specialRadiusNow < numbers.specialRadius)
    {
        // The stun area grows by 20 units a second, so going from 20 to a limit of 60 would take
        // two seconds.
        specialRadiusNow += 20.0f * dt;
        AreaMessage(specialRadiusNow, 0xf0, Message::StunAreaAttack, 101, 0);
        // The boss is messaged directly at any distance, and with the player's own object type as
        // sender where the others get 101.
        if (boss != nullptr) boss->OnMessage(Message::StunAreaAttack, GetObjectType(), this, 0);
        // NextEnemy(1) starts the walk and NextEnemy(0) continues it. The 200 unit limit is fixed
        // and does not follow the growing radius.
        if (manager != nullptr)
            for (SmallEnemy* e = manager->NextEnemy(1); e != nullptr; e = manager->NextEnemy(0))
                if (e->GetTargetDistance() < 200.0f)
                    e->OnMessage(Message::StunAreaAttack, 101, this, 0);
        return;
    }
    // Zeroed on reaching the limit, so the heavy message is sent for one frame only.
    specialRadiusNow = 0;
    AreaMessage(100.0f, 0xf0, Message::HeavyAreaAttack, 101, 0);
    if (boss != nullptr) boss->OnMessage(Message::HeavyAreaAttack, GetObjectType(), this, 0);
    if (manager != nullptr) manager->BroadcastMessage(Message::HeavyAreaAttack, 101, this, 0);
    // Mode 10 outlasts the blast; every other mode ends with it.
    if (immunityMode != 10) immunityMode = 0;
}

// The aim of the spin and of the walk with an attack: the candidate whose flat
// direction is nearest the stick's; true when one was chosen in this frame.
bool MainChar::ChooseAttackTarget(RwV3d& aim)
{
    // The stick direction is the answer when no candidate is chosen. attackTarget is then left as
    // it was, so a target from an earlier frame stays.
    aim = inputDirection;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return false;
    const RwInt32 found = registry->QuerySphere(this, &position, nullptr, 20.0f, 0x300, 0, nullptr);
    // Starting at 0 rules out candidates at 90 degrees or more from the stick. Of two at 60 and 30
    // degrees, with products of about 0.5 and 0.87, the second wins; a centred stick of zero
    // length chooses none.
    RwReal best = 0.0f;
    bool chosen = false;
    for (RwInt32 i = 0; i < found; ++i)
    {
        GameObject* object = registry->GetHit(i);
        const RwV3d* at = object != nullptr ? object->GetPosition() : nullptr;
        RwV3d d{0, 0, 0};
        if (at == nullptr || !flatUnit(RwV3d{at->x - position.x, 0, at->z - position.z}, d))
            continue;
        const RwReal product = dot(d, inputDirection);
        if (product > best)
        {
            best = product;
            attackTarget = object;
            aim = d;
            chosen = true;
        }
    }
    return chosen;
}

void MainChar::MoveSpin(RwReal dt)
{
    RwV3d away{0, 0, 0};
    if (state == 120)
    {
        if (awayFromCamera(away)) TurnToward(&away, 300.0f * dt);
        RwV3d aim{0, 0, 0};
        ChooseAttackTarget(aim);
        const RwReal step = 50.0f * dt;
        groundSpeed = 0;
        // With the stick at rest the step points straight down. The step toward the aim is added
        // on top, so stick and target pulling the same way move the player at up to twice the
        // speed.
        RwV3d displacement = stickClass != 0 ? scale(inputDirection, step) : RwV3d{0, -step, 0};
        if (attackTarget != nullptr) displacement = add(displacement, scale(aim, step));
        displacement = add(displacement, pushVelocity);
        SpinMove(displacement);
        return;
    }
    // Outside state 120 a resting stick means no move at all, not even by pushVelocity.
    if (stickClass == 0) return;
    // A turn speed of 0 does not mean a fixed heading: the player snaps to face away from the
    // camera. Otherwise it turns gradually toward the stick.
    if (turnSpeed == 0.0f)
    {
        if (awayFromCamera(away)) FaceDirection(&away);
    }
    else
    {
        TurnToward(&inputDirection, dt * turnSpeed);
    }
    SpinMove(add(scale(inputDirection, dt * groundSpeed), pushVelocity));
}

void MainChar::SpinMove(RwV3d displacement)
{
    // The slide shortens or bends displacement in place, so Translate must come after it. lastMove
    // then holds the step really taken, where MoveCarrying keeps the wanted one.
    if (MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr) != 0)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            if (GameObject* hit = registry->GetHit(0))
                hit->OnMessage(5, 101, this, reinterpret_cast<GameMessageParam>(&inputDirection));
    Translate(displacement);
    lastMove = displacement;
}

// Objects ------------------------------------------------------------------------

void MainChar::MoveWithObject(RwReal dt)
{
    // Null when the target is of another class, although type is still read from it. The pushing
    // and pulling branches therefore check both.
    auto* object = dynamic_cast<InteractiveObject*>(targetObject);
    const RwInt32 type = targetObject != nullptr ? targetObject->GetObjectType() : 0;
    const RwV3d facing = WorldFacing();
    // A ridden or rolling object is faced at once after every move with it.
    auto faceObject = [&]
    {
        const RwV3d* at = targetObject != nullptr ? targetObject->GetPosition() : nullptr;
        const RwV3d from = WorldPosition();
        RwV3d toward{0, 0, 0};
        if (at != nullptr && flatUnit(RwV3d{at->x - from.x, 0, at->z - from.z}, toward))
            FaceDirection(&toward);
    };
    switch (state)
    {
        case 11:
        {
            if (targetValue == nullptr || frame == nullptr) return;
            const RwV3d here = WorldPosition();
            const RwV3d d{targetValue->pos.x - here.x, targetValue->pos.y - here.y,
                          targetValue->pos.z - here.z};
            const RwReal l = length(d);
            RwMatrix* m = RwFrameGetMatrix(frame);
            // Moves at 10 units a second: with dt 0.05 and 2 units to go, the step is 0.5, a
            // quarter of d. Once the rest is no longer than a step nothing is added, so the player
            // stops just short and never overshoots.
            if (l > 0.0f && l > 10.0f * dt) m->pos = add(m->pos, scale(d, 10.0f * dt / l));
            // The position was written straight into the matrix, so both matrix and frame have to
            // be marked for the change to be taken up.
            RwMatrixMarkChanged(m);
            RwFrameMarkDirty(frame);
            RwV3d at{0, 0, 0};
            if (flatUnit(targetValue->at, at)) TurnToward(&at, 100.0f * dt);
            return;
        }
        case 13:
        {
            RwV3d forward = scale(facing, 30.0f * dt);
            if (isBox(type) && object != nullptr)
            {
                // A push that returns 0 leaves the player in place too, so the two do not drift
                // into each other.
                if (object->Push(&forward) != 0) Translate(forward);
            }
            else if (isRidden(type) && object != nullptr)
            {
                const RwV3d right =
                    frame != nullptr ? RwFrameGetWorldMatrix(frame)->right : RwV3d{1, 0, 0};
                // The stick to one side steers; a stick straight ahead (a key
                // press gives exactly that) pushes straight on.
                const RwReal s = dot(right, inputDirection);
                // Only the sign of s counts, not how far the stick leans. At dt 0.05 the sideways
                // part is 3.5 units against 1.5 forward.
                const RwReal side = s > 0.0f ? 70.0f * dt : s < 0.0f ? -70.0f * dt : 0.0f;
                RwV3d displacement = add(add(forward, scale(right, side)), pushVelocity);
                // The object goes first and says how far it went; the player
                // follows by that much, so it stays at the handle.
                if (object->Push(&displacement) == 0) return;
                MoveAndSlide(&displacement, 5.0f, CollisionMask::AllButCamera, 1, 1, targetObject);
                Translate(displacement);
                // The sideways part has shifted the player around the object, so the facing is
                // renewed after the move, not before.
                faceObject();
            }
            return;
        }
        case 14:
        {
            RwV3d displacement = scale(facing, -30.0f * dt);
            // Pulling reverses the order of pushing: the player's backward step is fitted to the
            // surroundings first, and the object is then dragged by what is left of it.
            const RwInt32 result =
                MoveAndSlide(&displacement, 20.0f, CollisionMask::AllButCamera, 1, 1, targetObject);
            if (result != 0)
                if (CollisionRegistry* registry = GetCollisionRegistry())
                    if (GameObject* hit = registry->GetHit(0))
                        hit->OnMessage(5, 101, this,
                                       reinterpret_cast<GameMessageParam>(&inputDirection));
            // A slide that lifts the player by more than 0.3 cancels the pull for this frame, and
            // neither of the two moves.
            if (displacement.y > 0.3f || object == nullptr || (!isBox(type) && !isRidden(type)))
                return;
            if (result == 0)
            {
                // No ground behind the player: the object is let go of.
                object->LetGo();
                ChangeState(0);
                return;
            }
            // If the object cannot follow, the player does not step back either, which keeps the
            // grip distance.
            if (object->Drag(&displacement) == 0) return;
            Translate(displacement);
            if (isRidden(type)) faceObject();
            return;
        }
        default:
            return;
    }
}

void MainChar::MoveCarrying(RwReal dt)
{
    if (state != 17 && state != 18) return;
    if (stickClass <= 0)
    {
        // State 17 is carrying at rest and 18 carrying on the move; the stick alone switches
        // between them.
        if (state == 18) ChangeState(17);
        return;
    }
    const RwV3d facing = WorldFacing();
    RwV3d direction{0, 0, 0};
    // Turns by a share of 15 * dt toward the stick. At dt 0.02 the share is 0.3, so facing (0,0,1)
    // with the stick at (1,0,0) blends to (0.3, 0, 0.7) before being made a unit vector.
    const RwV3d blended = add(facing, scale(add(inputDirection, scale(facing, -1.0f)), 15.0f * dt));
    // A blend of no length keeps the facing.
    if (flatUnit(blended, direction)) FaceDirection(&direction);
    // The step follows the stick, not the facing, so the player moves off at once while the body
    // is still turning.
    lastMove = add(scale(inputDirection, 70.0f * dt), pushVelocity);
    // The body goes by the step as the walls and solid objects leave it, as
    // every other walk does; the wanted step stays in lastMove.
    RwV3d displacement = lastMove;
    MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
    Translate(displacement);
    ChangeState(18);
}

void MainChar::MoveGrabDash(RwReal dt)
{
    auto* enemy = dynamic_cast<SmallEnemy*>(attackTarget);
    RwV3d displacement{0, 0, 0};
    // With no target, or an enemy already in that state, the dash runs straight at 30 units a
    // second. Otherwise it homes in at 50.
    if (attackTarget == nullptr || (enemy != nullptr && enemy->IsInAction77State() != 0))
    {
        displacement = scale(WorldFacing(), 30.0f * dt);
    }
    else
    {
        const RwV3d* at = attackTarget->GetPosition();
        RwV3d d{0, 0, 0};
        if (at != nullptr && flatUnit(RwV3d{at->x - position.x, 0, at->z - position.z}, d))
            TurnToward(&d, 200.0f * dt);
        // The facing is read again after the turn, so the step already follows the corrected
        // heading.
        displacement = scale(WorldFacing(), 50.0f * dt);
    }
    displacement = add(displacement, pushVelocity);
    const RwInt32 result =
        MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
    CollisionRegistry* registry = GetCollisionRegistry();
    GameObject* hit = registry != nullptr ? registry->GetHit(0) : nullptr;
    // A contact counts only if the slide reported one and the animation has finished blending, so
    // touching something during the blend into the dash grabs nothing.
    if (result != 0 && hit != nullptr && (animModel == nullptr || !animModel->IsBlending()))
    {
        const RwInt32 type = hit->GetObjectType();
        if (type == 114)
        {
            hit->OnMessage(2, 101, this, 0);
        }
        else if (type >= ObjectType::EnemyFirst && type <= 99)
        {
            GetPlayerOutlets()->StartVibration(3, 3);
            hit->OnMessage(Message::TalkPointReached, 101, this, 0);
        }
    }
    // The step is taken whether or not something was touched, after the messages have gone out.
    Translate(displacement);
}

} // namespace player
