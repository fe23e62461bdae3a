// The player's frame: input, the movement of the state on the ground and in
// the air with collision, scripted control, the animation step, the effects
// that follow the body and the blinking after a hit.
#include "src/player/mainchar.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>

namespace player
{

namespace
{
using vec3::add;
using vec3::dot;
using vec3::isZero;
using vec3::scale;

// These types turn contact back on the player: the movement code sends the player itself a Hit for
// them, where the stick-driven walk would send other objects a message instead.
bool isBossBody(RwInt32 type)
{
    return type == 501 || type == 508 || type == 510 || type == 512 || type == 521 || type == 522;
}
// Reads entry 0 of the shared registry, so it has to be called before another sweep or query
// replaces the result. It gives null without a registry or a hit, and callers test for that.
GameObject* firstHit()
{
    CollisionRegistry* registry = GetCollisionRegistry();
    return registry != nullptr ? registry->GetHit(0) : nullptr;
}
// Without a stage world the answer is 1, which keeps both the stage 3 limits and the stage 9 pull
// switched off.
RwInt32 stageNumber()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetStageNumber() : 1;
}

// Update multiplies dt by this factor before stepping the body and item animations. It changes
// playback only; the movement methods receive the plain dt.
RwReal animationFactor(RwInt32 state, RwReal groundSpeed, RwReal scriptedAnimSpeed)
{
    switch (state)
    {
        case 4:
            // In state 4 MoveOnGround sets the speed to 10 times (1 + stickSum / 300), so a
            // stickSum of 150 gives speed 15 and factor 1.5, and the steps keep pace with the
            // ground covered.
            return groundSpeed * 0.1f;
        case 5:
            return 1.2f;
        case 6:
        case 35:
        case 37:
        case 41:
        case 43:
        case 45:
        case 49:
        case 109:
        case 110:
        case 113:
        case 114:
        case 120:
            return 1.5f;
        case 15:
        case 22:
        case 28:
        case 29:
        case 30:
        case 32:
        case 34:
        case 38:
        case 39:
        case 40:
        case 42:
        case 46:
        case 47:
        case 48:
        case 50:
        case 86:
        case 87:
        case 90:
        case 91:
        case 92:
        case 93:
        case 94:
        case 96:
        case 97:
        case 124:
            return 2.0f;
        case 16:
        case 19:
        case 21:
        case 23:
        case 108:
            return 3.0f;
        case 101:
        case 102:
        case 103:
            return scriptedAnimSpeed;
        case 104:
            // The animation starts fast and settles: factor 2 at speed 0, 1.5 at 35 and 1 at 70,
            // the cap MoveOnGround puts on this state while the stick is held.
            return 2.0f - groundSpeed / 70.0f;
        default:
            return 1.0f;
    }
}
} // namespace

// The counter runs 0, 1, 2, 3 and back to 0, so it is zero on one call in four whatever the frame
// rate. Only the total length depends on dt. At the end the counter is left at 1, so the blinking
// cannot stop on a zero.
void MainChar::StepBlink(RwReal dt, RwReal seconds)
{
    blinkTime += dt;
    visible = (visible + 1) % 5;
    if (visible == 4) visible = 0;
    if (blinkTime > seconds)
    {
        immunityMode = 0;
        blinkTime = 0;
        visible = 1;
    }
}

// Returns true as long as the down phase owns the frame, including the call that ends it. Update
// tells the two apart by the active flag, which is cleared here together with the request for the
// failed stage. With no death effect in the slot the phase ends on its first call.
bool MainChar::StepDown()
{
    if (!downStarted) return false;
    PlayerOutlets* out = GetPlayerOutlets();
    // The handle alone does not prove the effect is still the same one, so the serial kept in the
    // slot has to match as well.
    if (deathEffect.handle != nullptr &&
        out->GetEffectSerial(deathEffect.handle) == deathEffect.serial)
        return true;
    deathEffect.handle = nullptr;
    downStarted = 0;
    active = 0;
    out->RequestStageFailed();
    return true;
}

// Returns 0 while the player is inactive or still waiting to appear, and 1 otherwise. The order
// matters: input is gathered before the move that reads it, the animation is stepped after the
// move that may change the state, and the things attached to the body are placed last.
RwInt32 MainChar::Update(RwReal dt)
{
    if (!active) return 0;
    if (appearDelay > 0.0f)
    {
        // OnAppear runs once, in the frame where the delay crosses zero. That frame still returns
        // 0, so movement begins with the next call.
        appearDelay -= dt;
        if (appearDelay <= 0.0f) OnAppear();
        return 0;
    }
    if (StepDown())
    {
        if (active) return 1;
        // With active cleared, later calls leave at the top and no longer reach UpdateCameraFade,
        // so a fade in progress is brought to full alpha here.
        fadeAlpha = 255;
        fadeLevel = 255.0f;
        fadeState = 0;
        setBodyAlpha(255, true, false);
        fadeDone = 1;
        return 1;
    }
    PlayerOutlets* out = GetPlayerOutlets();

    GatherInput(dt);
    BeforeMove();

    // Movement of the state.
    const bool none = immunityMode == 1 || immunityMode == 2;
    // Immunity modes 1 and 2 hold back every movement except the knock-back states 51, 52 and 55.
    // Both modes become 3 at the end of this same call, so the hold lasts one frame.
    switch (state)
    {
        case 51:
        case 52:
        case 55:
            MoveKnockBack(dt);
            break;
        default:
            if (none) break;
            // The states in this first group stay where they are. The rest are tried in order in
            // the default branch, where being airborne comes before the state tests: a state such
            // as 7 that leaves the ground is moved by MoveInAir, not by MoveTumble.
            switch (state)
            {
                case 10:
                case 19:
                case 23:
                case 32:
                case 54:
                case 58:
                case 61:
                case 62:
                case 76:
                case 78:
                case 94:
                case 95:
                case 96:
                case 97:
                case 122:
                case 126:
                case 38:
                case 40:
                case 46:
                case 48:
                case 125:
                    break;
                case 77:
                    MoveGrabDash(dt);
                    break;
                case 39:
                case 47:
                    if (airborne) MoveInAir(dt);
                    break;
                case 123:
                case 124:
                    MoveHop(dt);
                    break;
                default:
                    // Nothing in the game starts the dash (6, and so its roll, end
                    // and skid), the slides 71 and 73 or the hop start (123) of the
                    // action characters: no key, ground or message asks for them.
                    // They move as built for whatever asks.
                    if (airborne)
                        MoveInAir(dt);
                    else if (state >= 6 && state <= 9)
                        MoveTumble(dt);
                    else if (state >= 86 && state <= 93)
                        MoveSideStep(dt);
                    else if (state == 72 || state == 74)
                        break;
                    else if (state == 73)
                        MoveSlide(dt, 70.0f);
                    else if (state == 31 || state == 71)
                        MoveSlide(dt, -140.0f);
                    else if (state >= 11 && state <= 14)
                        MoveWithObject(dt);
                    else if (interactTarget != nullptr)
                        MoveCarrying(dt);
                    else if (state == 120 || state == 121)
                        MoveSpin(dt);
                    else if (state == 118 && GetObjectType() == 102)
                        break;
                    else
                        MoveOnGround(dt);
                    break;
            }
            break;
    }

    if (stageNumber() == 3 && frame != nullptr)
    {
        // The position is written straight into the frame's matrix, so the matrix has to be marked
        // changed and the frame dirty, or the world matrices read further down would still hold
        // the unclamped place.
        RwMatrix* m = RwFrameGetMatrix(frame);
        m->pos.x = std::clamp(m->pos.x, -kStageThreeReachX, kStageThreeReachX);
        m->pos.z = std::clamp(m->pos.z, -kStageThreeReachZ, kStageThreeReachZ);
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame);
    }
    if (!attackRequest)
        attackTarget = nullptr;
    else
        RunAttackSweeps(dt);
    // The moves above add the push without multiplying it by dt, so it is a distance for one
    // frame. Clearing it here keeps it from being applied again; a state that did not move loses
    // it.
    pushVelocity = RwV3d{0, 0, 0};

    if (scripted)
    {
        auto endScripted = [&]
        {
            scripted = 0;
            QueueScriptedEvent();
        };
        switch (scriptedMode)
        {
            case 5:
            {
                // Only the ground distance counts, height is ignored. Offsets of 3 and 3.9 give
                // about 4.92 and end the walk, while 3 and 4 give exactly 5 and do not.
                const RwReal dx = scriptedTarget.x - groundPosition.x;
                const RwReal dz = scriptedTarget.z - groundPosition.z;
                if (std::sqrt(dx * dx + dz * dz) < 5.0f) endScripted();
                break;
            }
            case 43:
                if (state == 0) endScripted();
                break;
            case 0:
            {
                PlayerInput* input = GetPlayerInput();
                if (interactTarget != nullptr && input->IsPressed(input->RoleWord(RoleAction)))
                    interactTarget->OnMessage(Message::ManOrLeave, 101, this, 0);
                break;
            }
            case 83:
            case 84:
            case 85:
                // Replaces the whole body matrix on each frame of these modes, overriding whatever
                // the movement above did to it.
                if (scriptedMatrix != nullptr && frame != nullptr)
                    RwFrameTransform(frame, scriptedMatrix, rwCOMBINEREPLACE);
                break;
            default:
                break;
        }
    }

    AfterMove();

    // The factor is taken after the move and AfterMove, so a state entered during this frame
    // already plays at its own rate.
    const RwReal step = dt * animationFactor(state, groundSpeed, scriptedAnimSpeed);
    if (animModel != nullptr) animModel->Update(step);
    // The item is placed after the body animation has been stepped, so it takes the hand from this
    // frame's pose and does not trail one frame behind. Its controller gets the same scaled step
    // to stay in time with the body.
    if (itemClump != nullptr && handFrame != nullptr)
        RwFrameTransform(RwClumpGetFrame(itemClump), RwFrameGetWorldMatrix(handFrame),
                         rwCOMBINEREPLACE);
    if (itemController != nullptr) itemController->Update(step);

    // The carried object also needs the updated hand. State 15 is left out, so during it this code
    // does not hold the object to the hand.
    if (interactTarget != nullptr && state != 15 && handFrame != nullptr)
        if (auto* object = dynamic_cast<InteractiveObject*>(interactTarget))
            object->CarryAt(RwFrameGetWorldMatrix(handFrame));

    if (powerUpEffect.handle != nullptr)
    {
        // The effect takes the position but an identity rotation, so it does not turn with the
        // body. The time runs down only while the slot holds a handle, and stopping the effect and
        // telling the HUD happen together when it runs out.
        RwMatrix at;
        _rwMatrixSetIdentity(&at);
        at.pos = position;
        out->SetEffectMatrix(powerUpEffect.handle, &at);
        powerUpTime -= dt;
        if (powerUpTime <= 0.0f)
        {
            StopSlot(powerUpEffect);
            powerUpTime = 0;
            out->HudNotice(0);
        }
    }
    UpdateCameraFade(dt);
    followEffects();

    if (immunityMode == 3)
        StepBlink(dt, 2.0f);
    else if (immunityMode == 1 || immunityMode == 2)
    {
        // The hit modes pass into mode 3, and from the next call StepBlink runs for two seconds
        // before clearing the immunity.
        immunityMode = 3;
        visible = 1;
    }
    else
    {
        visible = 1;
    }
    UpdateSenseRecord();
    // The object that knock-back movement passes to its collision test applies to one frame and
    // must be set again for the next.
    skipObject = nullptr;
    return 1;
}

void MainChar::followEffects()
{
    if (frame == nullptr) return;
    PlayerOutlets* out = GetPlayerOutlets();
    const RwMatrix* body = RwFrameGetWorldMatrix(frame);
    // A copy of the body matrix with its translation swapped for the tracked position: effects
    // using it turn with the body but sit at that point.
    RwMatrix atPosition = *body;
    atPosition.pos = position;
    if (groundEffect.handle != nullptr) out->SetEffectMatrix(groundEffect.handle, &atPosition);
    // Forgets the handle of an effect that is no longer live, so its matrix is not sent again in
    // later frames.
    auto follow = [&](EffectSlot& slot, const RwMatrix* matrix)
    {
        if (slot.handle == nullptr) return;
        if (!SlotLive(slot))
        {
            slot.handle = nullptr;
            return;
        }
        out->SetEffectMatrix(slot.handle, matrix);
    };
    follow(bodyEffect1, &atPosition);
    follow(bodyEffect2, body);
    if (centreFrame != nullptr)
    {
        // Works on a copy, since raising the frame's own matrix by 10 would move the bone itself.
        RwMatrix raised = *RwFrameGetWorldMatrix(centreFrame);
        raised.pos.y += 10.0f;
        follow(centreEffect, &raised);
    }
    follow(swingEffect, body);
    if (specialEffectFrame != nullptr)
        follow(specialEffect, RwFrameGetWorldMatrix(specialEffectFrame));
    if (tipFrame != nullptr) follow(tipEffect, RwFrameGetWorldMatrix(tipFrame));
    follow(dodgeEffect, body);
    follow(readyEffect, body);
}

// Ground ------------------------------------------------------------------------

bool MainChar::ForwardDownSweepHits(RwReal dt)
{
    const RwV3d facing = WorldFacing();
    // Equal forward and downward parts give a sweep at 45 degrees; with dt 0.02 both are 1.4. The
    // callers use it to tell a slope or low step, where the player keeps walking, from an edge,
    // where a fall starts.
    const RwV3d sweep{facing.x * 70.0f * dt, -70.0f * dt, facing.z * 70.0f * dt};
    return SweepSphere(&sweep, 10.0f, CollisionMask::AllButCamera, 1, nullptr) != 0;
}

// Four cases follow in order: stick pushed past 200, scripted standing, fully stopped, and
// braking. The first three return early. A MoveAndSlide result of 3 is taken as standing on
// ground, and other results lead to the checks for a fall.
void MainChar::MoveOnGround(RwReal dt)
{
    const RwV3d facing = LocalFacing();
    const RwV3d worldFacing = WorldFacing();
    if (stickClass > 200)
    {
        // Measured before TurnToward, so whether the player may advance in this frame depends on
        // the facing it began with.
        const RwReal facingDot = dot(worldFacing, inputDirection);
        RwV3d aim = inputDirection;
        if (attackRequest)
        {
            // ChooseAttackTarget may redirect aim. With a target the turn is faster, 500 against
            // 300, and further down the step gains a second part of 50 * dt along aim.
            const bool chosen = ChooseAttackTarget(aim);
            TurnToward(chosen ? &aim : &inputDirection, (chosen ? 500.0f : 300.0f) * dt);
        }
        else
        {
            TurnToward(&inputDirection, 1000.0f * dt);
        }
        groundSpeed += 70.0f * dt;
        RwV3d displacement{0, 0, 0};
        if (facingDot < 0.7f && state != 9)
        {
            // While the facing is too far from the stick the body turns on the spot and only a
            // push moves it. Speed still builds up to 70, ready for when the directions agree.
            if (groundSpeed > 70.0f) groundSpeed = 70.0f;
        }
        else if (attackRequest)
        {
            groundSpeed = 0;
            displacement = scale(facing, 50.0f * dt);
            if (attackTarget != nullptr) displacement = add(displacement, scale(aim, 50.0f * dt));
        }
        else
        {
            switch (state)
            {
                case 104:
                    if (groundSpeed > 70.0f) groundSpeed = 70.0f;
                    // This state travels at a fixed 70 from the start. Its groundSpeed climbs
                    // toward 70 only to slow the animation from double to normal rate.
                    displacement = scale(facing, 70.0f * dt);
                    break;
                case 5:
                    if (groundSpeed > 70.0f) groundSpeed = 90.0f;
                    displacement = scale(facing, groundSpeed * dt);
                    break;
                case 4:
                    groundSpeed = (1.0f + static_cast<RwReal>(stickSum) / 300.0f) * 10.0f;
                    displacement = scale(facing, groundSpeed * dt);
                    break;
                default:
                    if (groundSpeed > 10.0f) groundSpeed = 10.0f;
                    displacement = scale(facing, groundSpeed * dt);
                    break;
            }
        }
        displacement = add(displacement, pushVelocity);
        // This sweep moves nothing; it finds what the step would touch so that contact can be
        // reported before MoveAndSlide alters the displacement.
        if (SweepSphere(&displacement, 10.0f, 0x3fff, 1, nullptr) != 0)
        {
            GameObject* hit = firstHit();
            if (hit != nullptr)
            {
                const RwInt32 type = hit->GetObjectType();
                if (isBossBody(type))
                    OnMessage(Message::Hit, type, hit,
                              reinterpret_cast<GameMessageParam>(GetCollisionRegistry()));
                else
                    hit->OnMessage(5, 101, this,
                                   reinterpret_cast<GameMessageParam>(&inputDirection));
            }
        }
        // With the ground check off, the step below is applied as it stands, without sliding or a
        // test for falling.
        if (groundCheck)
        {
            const RwInt32 result =
                MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
            if (result != 3)
            {
                // An attack or state 100 does not carry the player off an edge: the step is
                // cancelled and no fall starts.
                if (state == 100 || attackRequest)
                {
                    displacement = RwV3d{0, 0, 0};
                }
                else if (isZero(displacement))
                {
                    // The slide left no movement at all, so a probe of 3 straight down finds out
                    // why. If the probe cannot move either, the body is wedged and hops free
                    // through state 124; if it can, there is room below and a fall starts. The hop
                    // needs no airborne flag, because Update picks MoveHop by state.
                    RwV3d probe{0, -3, 0};
                    const RwInt32 probed =
                        MoveAndSlide(&probe, 10.0f, CollisionMask::AllButCamera, 0, 1, nullptr);
                    if (probed != 3 && !attackRequest)
                    {
                        if (probe.x == 0.0f && probe.z == 0.0f && probe.y >= 0.0f)
                        {
                            jumpArc->Start(30.0f, 20.0f);
                            ChangeState(124);
                        }
                        else
                        {
                            jumpArc->Start(50.0f, 10.0f);
                            airborne = 1;
                            ChangeState(99);
                        }
                    }
                }
                else if (!ForwardDownSweepHits(dt) && state != 35 && state != 43)
                {
                    jumpArc->Start(30.0f, 20.0f);
                    airborne = 1;
                    ChangeState(99);
                }
            }
        }
        Translate(displacement);
        lastMove = displacement;
        return;
    }
    if (scripted)
    {
        lastMove = RwV3d{0, 0, 0};
        return;
    }
    if (groundSpeed == 0.0f && groundCheck)
    {
        // The drop of 3 presses a standing player onto the floor, so lost ground is noticed even
        // without input.
        RwV3d displacement = add(pushVelocity, RwV3d{0, -3, 0});
        const RwV3d asked = displacement;
        const RwInt32 result =
            MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 0, 1, nullptr);
        if (result == 3 || attackRequest)
        {
            // Counts frames in which the floor pushes the body up after it had also moved against
            // the asked direction. With no push and a last move of 0.1 upward, the dot product is
            // 0.1 * -3 = -0.3, which counts.
            if (displacement.y > 0.0f && dot(lastMove, asked) < 0.0f) ++slipCount;
        }
        else if (displacement.x == 0.0f && displacement.z == 0.0f && displacement.y >= 0.0f)
        {
            jumpArc->Start(30.0f, 20.0f);
            ChangeState(124);
        }
        else if (!ForwardDownSweepHits(dt))
        {
            jumpArc->Start(50.0f, 10.0f);
            airborne = 1;
            ChangeState(99);
        }
        // After six such frames the displacement is dropped, which stops a resting body from
        // creeping upward. Nothing in this method lowers the count again.
        if (slipCount >= 6)
        {
            slipCount = 6;
            displacement = RwV3d{0, 0, 0};
        }
        Translate(displacement);
        lastMove = displacement;
        return;
    }
    // Braking from 70 takes half a second. The frame that reaches zero does not move; the next one
    // takes the stopped branch above if ground checking is on.
    groundSpeed -= 140.0f * dt;
    if (groundSpeed < 0.0f)
    {
        groundSpeed = 0.0f;
        return;
    }
    // Braking coasts at a fixed 10 a second; groundSpeed only decides how long that lasts.
    RwV3d displacement = add(scale(facing, 10.0f * dt), pushVelocity);
    if (SweepSphere(&displacement, 10.0f, CollisionMask::AllButCamera, 1, nullptr) != 0)
    {
        GameObject* hit = firstHit();
        if (hit != nullptr && isBossBody(hit->GetObjectType()))
            OnMessage(Message::Hit, 522, hit,
                      reinterpret_cast<GameMessageParam>(GetCollisionRegistry()));
    }
    if (groundCheck)
    {
        const RwInt32 result =
            MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
        if (result != 3 && !ForwardDownSweepHits(dt) && state != 35 && state != 43)
        {
            jumpArc->Start(50.0f, 10.0f);
            airborne = 1;
            ChangeState(99);
        }
    }
    Translate(displacement);
    // A zero last move makes the dot product in the stopped branch zero, so its first frame after
    // braking cannot count as a slip.
    lastMove = RwV3d{0, 0, 0};
}

// Handles states 6 to 9: steering without displacement, rolling at 140, coming to rest on the
// ground, and skidding.
void MainChar::MoveTumble(RwReal dt)
{
    const RwV3d facing = LocalFacing();
    if (state == 6)
    {
        if (stickClass > 0)
        {
            const RwV3d world = WorldFacing();
            // Moves the facing part of the way to the stick. With dt 0.02 the share is 0.4: facing
            // (0, 0, 1) and stick (1, 0, 0) blend to (0.4, 0, 0.6), a turn of about 34 degrees
            // once normalised.
            RwV3d d = add(world, scale(add(inputDirection, scale(world, -1.0f)), 20.0f * dt));
            d.y = 0.0f;
            const RwReal length = std::sqrt(d.x * d.x + d.z * d.z);
            // Exactly opposite the facing the blend has no length: keep the facing.
            // The facing is a unit vector: the roll's speed is measured along it.
            if (length > 1e-6f)
            {
                d.x /= length;
                d.z /= length;
                FaceDirection(&d);
            }
        }
        return;
    }
    if (state == 7)
    {
        RwV3d displacement = add(scale(facing, 140.0f * dt), pushVelocity);
        if (!isZero(displacement))
        {
            // The first moving frame starts the trail and later ones only move it. States 8 and 9
            // reset the count so that the next roll starts a new trail.
            ++trailCount;
            if (frame != nullptr)
            {
                if (trailCount == 1)
                    PlayInto(trailEffect, 12, RwFrameGetWorldMatrix(frame));
                else if (trailEffect.handle != nullptr)
                    GetPlayerOutlets()->SetEffectMatrix(trailEffect.handle,
                                                        RwFrameGetWorldMatrix(frame));
            }
            const RwV3d asked = displacement;
            const RwInt32 result =
                MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
            CollisionRegistry* registry = GetCollisionRegistry();
            if (registry != nullptr && tipFrame != nullptr)
            {
                // The tip is tested along the requested step when the body met nothing, and only
                // in place when it did. Receivers get a pointer to a local vector, so it is valid
                // only during the call.
                const RwV3d tip = RwFrameGetWorldMatrix(tipFrame)->pos;
                const RwInt32 found = registry->QuerySphere(
                    this, &tip, result == 0 ? &asked : nullptr, 10.0f, 0x40, 0, nullptr);
                for (RwInt32 i = 0; i < found; ++i)
                    if (GameObject* hit = registry->GetHit(i))
                        hit->OnMessage(2, 101, this, reinterpret_cast<GameMessageParam>(&asked));
                lastTipPosition = RwFrameGetWorldMatrix(tipFrame)->pos;
            }
            Translate(displacement);
        }
        lastMove = displacement;
        return;
    }
    if (state == 8)
    {
        trailCount = 0;
        position = groundPosition;
        RwV3d displacement = add(pushVelocity, RwV3d{0, -3, 0});
        const RwInt32 result =
            MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
        if (result != 3)
        {
            jumpArc->StartToHeight(1.0f, 0.01f, 0.0f);
            airborne = 1;
            ChangeState(41);
        }
        // A downward correction of 0.2 or less is ignored to keep the body still: -0.1 is dropped,
        // -0.5 is applied. Any sideways part is dropped with it.
        if (displacement.y < -0.2f || displacement.y > 0.0f) Translate(displacement);
        lastMove = displacement;
        return;
    }
    // Skid (9).
    groundSpeed -= 175.0f * dt;
    if (groundSpeed < 0.0f) groundSpeed = 0.0f;
    trailCount = 0;
    SlideMove(add(scale(facing, 10.0f * dt), pushVelocity));
}

// The MoveAndSlide result is not looked at, so these moves start no fall at an edge. lastMove
// receives the requested step, not the one left after sliding.
void MainChar::SlideMove(RwV3d displacement)
{
    const RwV3d asked = displacement;
    if (!isZero(displacement))
    {
        MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
        if (!isZero(displacement)) Translate(displacement);
    }
    lastMove = asked;
}

// A negative speed moves the player backward against its facing. lastMove is left as it was.
void MainChar::MoveSlide(RwReal dt, RwReal speed)
{
    RwV3d displacement = add(scale(WorldFacing(), speed * dt), pushVelocity);
    MoveAndSlide(&displacement, 10.0f, CollisionMask::AllButCamera, 0, 1, nullptr);
    if (!isZero(displacement)) Translate(displacement);
}

void MainChar::MoveSideStep(RwReal dt)
{
    RwV3d displacement{0, 0, 0};
    if (state >= 86 && state <= 89)
    {
        const RwReal step = 50.0f * dt;
        // The sideways speed falls by 50 a second while the forward part stays constant, which
        // bends the path. From 60 with dt 0.02 it drops to 59, giving 1.18 sideways and 1 forward;
        // states 88 and 89 mirror the side.
        sideStepSpeed -= step;
        RwReal side = sideStepSpeed * dt;
        if (state == 88 || state == 89) side = -side;
        const RwV3d right = frame != nullptr ? RwFrameGetMatrix(frame)->right : RwV3d{1, 0, 0};
        displacement = add(add(scale(LocalFacing(), step), scale(right, side)), pushVelocity);
    }
    else
    {
        if (stickClass <= 0) return;
        RwV3d toward = inputDirection;
        // In these two states object type 102 turns its back to the stick, and so moves away from
        // it.
        if (GetObjectType() == 102 && (state == 92 || state == 93)) toward = scale(toward, -1.0f);
        TurnToward(&toward, 300.0f * dt);
        displacement = add(scale(WorldFacing(), groundSpeed * dt), pushVelocity);
    }
    SlideMove(displacement);
}

// Air ---------------------------------------------------------------------------

void MainChar::MoveInAir(RwReal dt)
{
    // The steps below build on one another: turn, advance the arc, add stick steering, react to an
    // object underfoot, collide, then choose the landing by state.
    if (jumpArc == nullptr || frame == nullptr) return;
    BossObject* boss = nullptr;
    if (StageWorld* world = GetStageWorld()) boss = world->GetBoss();
    const bool pulled = stageNumber() == 9 && launched && boss != nullptr;
    if (pulled)
    {
        // Clearing the stick takes steering away for the rest of this frame, since every steering
        // term below is multiplied by it. pulled also guarantees a non-null boss for the uses
        // further down.
        stickClass = 0;
        const RwV3d* target = boss->GetLockOnPosition();
        const RwV3d from = add(WorldPosition(), scale(WorldFacing(), 15.0f));
        if (target != nullptr)
        {
            RwV3d d{target->x - from.x, 0, target->z - from.z};
            // The heading is taken from a point 15 ahead of the body, and within 5 of the target
            // no turn is made, since a direction over so short a distance would swing about.
            if (std::sqrt(d.x * d.x + d.z * d.z) > 5.0f) TurnToward(&d, 300.0f * dt);
        }
    }
    else if (stickClass > 0 && state != 82 && state != 116)
    {
        if (state == 113 || state == 114)
        {
            const RwV3d away = scale(inputDirection, -1.0f);
            TurnToward(&away, 50.0f * dt);
        }
        else
        {
            TurnToward(&inputDirection, 300.0f * dt);
        }
    }

    const RwV3d facing = WorldFacing();
    const RwV3d up = RwFrameGetWorldMatrix(frame)->up;
    RwV3d delta{0, 0, 0};
    switch (state)
    {
        case 44:
            // The stage-9 launch's arc is built to meet its point in its own
            // time; the quickened rise would bring the player down short of
            // it, the farther the shorter.
            if (pulled)
            {
                jumpArc->Step(&facing, &up, dt, &delta);
                break;
            }
            [[fallthrough]];
        case 35:
        case 36:
        case 43:
            // The arc runs at one and a half times its pace, and 1.5 * 2/3 = 1 brings the
            // horizontal travel back to its normal rate, so only rise and fall are quickened.
            jumpArc->Step(&facing, &up, 1.5f * dt, &delta);
            delta.x *= 2.0f / 3.0f;
            delta.z *= 2.0f / 3.0f;
            break;
        case 39:
        case 47:
            jumpArc->Step(&facing, &up, pulled ? dt : 2.5f * dt, &delta);
            if (pulled && boss->IsPullingPlayer()) limitToPullPoint(boss, delta);
            break;
        case 82:
            jumpArc->Step(&facing, &up, dt, &delta);
            delta.x = -delta.x;
            delta.z = -delta.z;
            break;
        case 105:
            jumpArc->Step(&facing, &up, 1.8f * dt, &delta);
            break;
        case 110:
        case 114:
        case 117:
            jumpArc->Step(&facing, &up, 1.5f * dt, &delta);
            break;
        case 116:
            break;
        default:
            jumpArc->Step(&facing, &up, dt, &delta);
            break;
    }
    // The limit is a distance per call, not multiplied by dt. It keeps a long fall from taking
    // overly large steps.
    if (delta.y < -5.0f) delta.y = -5.0f;

    const RwReal stick = static_cast<RwReal>(stickClass);
    const bool steerState = state == 36 || state == 37 || state == 39 || state == 41 ||
                            state == 44 || state == 45 || state == 47 || state == 49;
    // An arc started without horizontal speed may be steered by the stick in the states below; one
    // that has such speed keeps to its path.
    const bool noStartSpeed = jumpArc->startHorizontalSpeed == 0.0f;
    if (launched)
    {
        // With a stick value of 200 this adds 200 * 0.03 = 6 units a second; the 0.05 used for
        // ordinary jumps gives 10.
        delta.x += stick * inputDirection.x * dt * 0.03f;
        delta.z += stick * inputDirection.z * dt * 0.03f;
    }
    else if ((stickClass >= 1 && steerState) ||
             ((state == 108 || state == 109 || state == 110 || state == 117) && noStartSpeed))
    {
        delta.x += stick * inputDirection.x * dt * 0.05f;
        delta.z += stick * inputDirection.z * dt * 0.05f;
    }
    else if ((state == 113 || state == 114) && noStartSpeed)
    {
        delta = add(delta, scale(facing, dot(facing, inputDirection) * 0.5f));
    }
    else
    {
        if (state == 99)
        {
            delta.x += stick * inputDirection.x * dt * 0.05f;
            delta.z += stick * inputDirection.z * dt * 0.05f;
        }
        else if (state == 113 || state == 114)
        {
            delta.x = -delta.x;
            delta.z = -delta.z;
        }
        if (state != 82 && dot(facing, inputDirection) < 0.7f)
            delta.x = delta.z = 0.0f;
    }

    CollisionRegistry* registry = GetCollisionRegistry();
    if (delta.y < 0.0f && registry != nullptr &&
        SweepSphere(&delta, 10.0f, 900, 1, standObject) != 0)
    {
        // An upward slide means the contact is underneath the player. Touching a side gives none
        // and is left to the general collision below.
        RwV3d slide{0, 0, 0};
        registry->ComputeSlide(&slide, 10.0f);
        GameObject* hit = firstHit();
        if (slide.y > 0.0f && hit != nullptr)
        {
            const RwInt32 type = hit->GetObjectType();
            if (type == 210)
            {
                InteractiveObjectManager* objects = GetInteractiveObjectManager();
                auto* object = dynamic_cast<InteractiveObject*>(hit);
                standObject = objects != nullptr && object != nullptr
                                  ? static_cast<GameObject*>(objects->ActivateType210(object))
                                  : hit;
                ChangeState(61);
                delta = RwV3d{0, 0, 0};
            }
            else if (type == 12)
            {
                // The high bounce into a running jump; its entry keeps this arc.
                jumpArc->Restart();
                jumpArc->Start(100.0f, stick * 0.05f);
                // Raised only around ChangeState, so that the entry into 44 can tell this bounce
                // from an ordinary jump.
                highBounce = 1;
                ChangeState(44);
                highBounce = 0;
            }
            else if (type == 40 && dynamic_cast<SmallEnemy*>(hit) != nullptr &&
                     static_cast<SmallEnemy*>(hit)->GetExtraFlag() != 0)
            {
                // Types 12 and 40 also fall within 1 to 99, so their tests must come before the
                // general hop. A type 40 without the extra flag goes on to that hop.
                standObject = hit;
                delta = RwV3d{0, 0, 0};
                ChangeState(61);
            }
            else if (!attackRequest && ((type >= 1 && type <= 99) || (type >= 103 && type <= 125)))
            {
                jumpArc->Start(30.0f, jumpArc->horizontalSpeed);
                ChangeState(124);
            }
            hit->OnMessage(Message::RestingOn, 101, this, 0);
        }
    }

    if (state == 117 && attackRequest && registry != nullptr)
    {
        const RwInt32 found =
            registry->QuerySphere(this, &position, nullptr, 12.0f, 0x3fff, 0, nullptr);
        for (RwInt32 i = 0; i < found; ++i)
            if (GameObject* hit = registry->GetHit(i))
                hit->OnMessage(Message::AttackMove20, 102, this,
                               reinterpret_cast<GameMessageParam>(&position));
    }
    delta = add(delta, pushVelocity);

    RwInt32 result = 0;
    // These cases skip collision: a zero step with result 3 is handled as a landing. With ground
    // checking off, any downward step counts as one too.
    if (state == 61 || bounceRequest)
    {
        delta = RwV3d{0, 0, 0};
        result = 3;
    }
    else if (!groundCheck && delta.y < 0.0f)
    {
        result = 3;
    }
    else
    {
        result = MoveAndSlide(&delta, 10.0f, CollisionMask::AllButCamera, 0, 1, standObject);
    }

    auto land = [&]
    {
        airborne = 0;
        jumpArc->Restart();
    };
    // Unlike the plain airborne path, which leaves groundPosition alone, this also records the new
    // place as the ground position.
    auto settle = [&]
    {
        Translate(delta);
        lastMove = delta;
        groundPosition = WorldPosition();
    };
    if (state == 36 || state == 44 || state == 108 || state == 109 || state == 113 ||
        state == 116 || standObject != nullptr)
    {
        // These states, and a player held by a standObject, move on without any landing test, so
        // airborne stays set and the state does not change here.
        Translate(delta);
        lastMove = delta;
        return;
    }
    // A hop begun above discards this frame's step; MoveHop takes over on the next Update.
    if (state == 124) return;
    // This is the arc's own vertical movement, while delta.y has been through the fall limit and
    // collision. Comparing them shows whether something interrupted the fall.
    const RwReal lastRise = jumpArc->verticalDisplacement.y;
    if (result == 3)
    {
        land();
        settle();
        switch (state)
        {
            case 26:
                ChangeState(27);
                break;
            case 110:
                ChangeState(111);
                break;
            case 114:
                ChangeState(115);
                break;
            case 117:
                ChangeState(118);
                break;
            case 45:
            case 49:
                ChangeState(50);
                break;
            case 61:
            case 51:
            case 55:
            case 39:
            case 47:
                break;
            default:
                ChangeState(42);
                break;
        }
        return;
    }
    if (!attackRequest)
    {
        // Still rising or still descending means the flight goes on. Otherwise the arc was falling
        // but collision stopped it without finding ground, for example -2 turned into 0.3, and the
        // branches below land, bounce or slide the player off.
        if (lastRise > 0.0f || delta.y < 0.0f)
        {
            Translate(delta);
            GameObject* hit = firstHit();
            if (result != 0 && hit != nullptr && isBossBody(hit->GetObjectType()))
                OnMessage(Message::Hit, 522, hit,
                          reinterpret_cast<GameMessageParam>(GetCollisionRegistry()));
            lastMove = delta;
        }
        else if (isZero(delta))
        {
            land();
            settle();
            ChangeState(42);
        }
        else if (GetObjectType() == 102 && state == 117)
        {
            land();
            settle();
            ChangeState(118);
        }
        else if (state == 49 || state == 41 || state == 110 || state == 114 || state == 117)
        {
            land();
            jumpArc->Start(30.0f, jumpArc->horizontalSpeed);
            settle();
            ChangeState(124);
        }
        else
        {
            settle();
        }
        return;
    }
    auto diveRule = [&]
    {
        if (state == 117 && lastRise <= 0.0f && delta.y > 0.0f)
        {
            land();
            ChangeState(118);
        }
    };
    if (result == 0)
    {
        diveRule();
    }
    else
    {
        GameObject* hit = firstHit();
        // After a finished air attack, losing more than a tenth of the fall counts as touching
        // down. With a fall of -4 the threshold is -3.6: a remaining -3 lands, -3.8 does not. The
        // fall gets the same limit of 5 as delta, or a fast one would seem blocked when it was
        // merely capped.
        const RwReal fall = lastRise < -5.0f ? -5.0f : lastRise;
        if (hit != nullptr && hit->GetObjectType() == 521)
            land();
        else if (airAttackDone && lastRise <= 0.0f && (delta.y >= 0.0f || delta.y > 0.9f * fall))
            land();
        else
            diveRule();
    }
    settle();
}

// While the boss pulls, a step never carries the player past its pull point:
// the horizontal part heads for the point and is at most the way left.
void MainChar::limitToPullPoint(BossObject* boss, RwV3d& delta)
{
    const RwV3d* target = boss->GetLockOnPosition();
    if (target == nullptr) return;
    const RwV3d here = WorldPosition();
    const RwV3d d{target->x - here.x, 0, target->z - here.z};
    const RwReal left = std::sqrt(d.x * d.x + d.z * d.z);
    const RwReal step = std::sqrt(delta.x * delta.x + delta.z * delta.z);
    // Written as a negated comparison so that a NaN distance is caught as well; the division below
    // needs a finite length above zero.
    if (!(left > 1e-6f) || !std::isfinite(left))
    {
        delta.x = delta.z = 0.0f;
        return;
    }
    // For an offset of (6, 8) the way left is 10, so a step of 5 becomes (3, 4). With only 3 left
    // the same step is cut to 3 and ends on the point.
    const RwReal length = step < left ? step : left;
    delta.x = d.x / left * length;
    delta.z = d.z / left * length;
}

void MainChar::MoveHop(RwReal dt)
{
    if (jumpArc == nullptr || frame == nullptr) return;
    if (stickClass > 0) TurnToward(&inputDirection, 300.0f * dt);
    const RwV3d facing = WorldFacing();
    const RwV3d up{0, 1, 0};
    RwV3d delta{0, 0, 0};
    jumpArc->Step(&facing, &up, dt, &delta);
    if (delta.y < -5.0f) delta.y = -5.0f;
    delta = add(delta, pushVelocity);
    const RwInt32 result = MoveAndSlide(&delta, 10.0f, CollisionMask::AllButCamera, 0, 1, nullptr);
    if (result == 3)
    {
        // Whatever was landed on is told before the player returns to state 0.
        if (GameObject* hit = firstHit())
            hit->OnMessage(26, 101, this, reinterpret_cast<GameMessageParam>(&position));
        airborne = 0;
        ChangeState(0);
    }
    else if (jumpArc->verticalDisplacement.y <= 0.0f && delta.y > 0.0f)
    {
        // Pushed upward while falling, yet not on ground: the hop is renewed with its horizontal
        // speed kept, so the player bounces on until it finds a floor.
        jumpArc->Start(40.0f, jumpArc->horizontalSpeed);
        if (result != 0)
            if (GameObject* hit = firstHit())
                hit->OnMessage(26, 101, this, reinterpret_cast<GameMessageParam>(&position));
    }
    Translate(delta);
    lastMove = delta;
}

void MainChar::MoveKnockBack(RwReal dt)
{
    if (jumpArc == nullptr || frame == nullptr) return;
    RwV3d d = WorldFacing();
    // States 51 and 52 fly backward from the facing, 55 forward along it.
    if (state != 55) d = scale(d, -1.0f);
    const RwV3d up = RwFrameGetWorldMatrix(frame)->up;
    RwV3d delta{0, 0, 0};
    jumpArc->Step(&d, &up, dt, &delta);
    delta = add(delta, pushVelocity);
    MoveAndSlide(&delta, 10.0f, CollisionMask::AllButCamera, 0, 1, skipObject);
    // The flight ends when no movement is left, whether the arc is spent or the way is blocked. 51
    // leads to 52 and 52 to 54, while 55 leads to 58; Update does not move 54 or 58.
    if (isZero(delta))
    {
        ChangeState(state == 51 ? 52 : state == 52 ? 54 : 58);
        return;
    }
    Translate(delta);
    if (trailEffect.handle != nullptr)
        GetPlayerOutlets()->SetEffectMatrix(trailEffect.handle, RwFrameGetWorldMatrix(frame));
}

} // namespace player
