// The player's state machine: the exit and entry actions of every state, the
// body and item clips a state plays, where each clip's end leads, the frame
// events and the blend-finished callback, and the start of the player's down.
#include "src/player/mainchar.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <cmath>

namespace player
{

namespace
{
using vec3::dot;

// With no stage world the answer is 1, so the two stage 9 tests in this file fail instead of
// reading through a null pointer.
RwInt32 stageNumber()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetStageNumber() : 1;
}

// These are the target types that releaseHeld tells to let go. For a type outside the list it just
// forgets the pointer, without a call to the object.
bool heldType(RwInt32 type)
{
    switch (type)
    {
        case 211:
        case 212:
        case 224:
        case 237:
        case 240:
        case 241:
        case 242:
        case 245:
            return true;
        default:
            return false;
    }
}

void broadcastToEnemies(RwInt32 message, GameObject* sender)
{
    StageWorld* world = GetStageWorld();
    SmallEnemyManager* enemies = world != nullptr ? world->GetSmallEnemyManager() : nullptr;
    if (enemies != nullptr) enemies->BroadcastMessage(message, 101, sender, 0);
}

// The blend time of a change, and whether the run's blend-finished callback is
// installed.
RwReal blendFor(RwInt32 oldState, RwInt32 newState, bool& blendCallback)
{
    // Cleared before the first return, so every early way out leaves the callback uninstalled. The
    // branch for state 5 near the end is the one place that sets it.
    blendCallback = false;
    // The tests run from strongest to weakest and the first match wins. These states cut in at
    // once whatever the old state was, even from 10 or 42, which would otherwise ask for a blend.
    switch (newState)
    {
        case 27:
        case 30:
        case 33:
        case 34:
        case 39:
        case 47:
        case 61:
        case 106:
        case 107:
            return 0.0f;
        default:
            break;
    }
    if (oldState == 35 || oldState == 43 || oldState == 121) return 0.0f;
    switch (newState)
    {
        case 16:
        case 22:
        case 29:
        case 78:
        case 83:
        case 84:
        case 85:
        case 86:
        case 87:
        case 88:
        case 89:
        case 91:
        case 93:
        case 95:
        case 97:
        case 101:
        case 102:
        case 103:
        case 109:
        case 110:
        case 114:
        case 117:
        case 120:
        case 121:
        case 124:
            return 0.0f;
        default:
            break;
    }
    // This stands before the test for old state 10, so 10 to 6 blends in 0.1 while 10 to 0 takes
    // 0.5. Moving it below would slow the change to 6, 15, 35 and 43.
    if (newState == 6 || newState == 15 || newState == 35 || newState == 43 || oldState == 42)
        return 0.1f;
    if (oldState == 10) return 0.5f;
    // Reached when no earlier rule matched: going from 10 to 5 has already returned 0.5, and from
    // 35, 43 or 121 it has returned 0, so those entries into 5 do not install the callback.
    if (newState == 5)
    {
        blendCallback = true;
        return 0.0f;
    }
    return 0.1f;
}
} // namespace

// Runs the exit actions of the old state, then the entry actions of the new one, while the state
// field still holds the old number, because both read it to know where the body comes from. A
// refusal from either leaves the state and the clips as they were, but exit actions already
// carried out are not undone. Asking for the present state does nothing and answers 1, so a clip
// is not restarted this way.
RwInt32 MainChar::ChangeState(RwInt32 newState)
{
    if (newState == state) return 1;
    bool skipEntry = false;
    const RwInt32 exitAnswer = exitActions(newState, skipEntry);
    if (exitAnswer >= 0) return exitAnswer;
    // States above 124 have no entry actions. For the others the answer counts only when the
    // refused flag is set; the plain 0 at the end of entryActions is ignored.
    if (!skipEntry && newState <= 124)
    {
        bool refused = false;
        const RwInt32 answer = entryActions(newState, refused);
        if (refused) return answer;
    }
    const RwInt32 oldState = state;
    state = newState;
    bool blendCallback = false;
    const RwReal blend = blendFor(oldState, newState, blendCallback);
    if (animModel != nullptr)
    {
        // The state number is also the clip number, which is why clipEnd can choose the next state
        // from the clip that ended. The callback data is the player itself when the blend callback
        // is wanted and null otherwise.
        animModel->Play(newState, OnClipEnd, blend, blendCallback ? this : nullptr, 1.0f);
        if (blendCallback) animModel->SetBlendEndCallback(OnBlendDone, this);
    }
    startItemClip(newState);
    return 1;
}

// The item's clip may span several body states. State 28 starts clip 1 and 29 and 30 leave it
// running; 38 starts clip 6, 39 leaves it, and 40 changes to clip 7. A new state that is in
// neither group stops the item, so a state continuing an item clip has to be added to the empty
// cases.
void MainChar::startItemClip(RwInt32 newState)
{
    if (itemController == nullptr) return;
    switch (newState)
    {
        case 28:
            itemController->SetClip(1, 0, nullptr, nullptr);
            break;
        case 33:
            itemController->SetClip(3, 0, nullptr, nullptr);
            break;
        case 38:
        case 46:
            itemController->SetClip(6, -1, nullptr, nullptr);
            break;
        case 40:
        case 48:
            itemController->SetClip(7, 0, nullptr, nullptr);
            break;
        case 95:
            if (itemClump != nullptr && frame != nullptr)
            {
                RwFrame* itemFrame = RwClumpGetFrame(itemClump);
                // The item's place is copied out before its matrix is replaced. The result has the
                // body's orientation at the item's own position; m is a copy too, so the body's
                // frame is not touched. The quarter turn is combined before that matrix and
                // therefore turns about the item's own z axis.
                const RwV3d kept = RwFrameGetWorldMatrix(itemFrame)->pos;
                RwMatrix m = *RwFrameGetWorldMatrix(frame);
                m.pos = kept;
                RwFrameTransform(itemFrame, &m, rwCOMBINEREPLACE);
                const RwV3d z{0, 0, 1};
                RwFrameRotate(itemFrame, &z, 90.0f, rwCOMBINEPRECONCAT);
            }
            itemController->SetClip(9, 9, nullptr, nullptr);
            break;
        case 96:
            itemController->SetClip(9, 0, nullptr, nullptr);
            break;
        case 106:
            itemController->SetClip(2, 0, nullptr, nullptr);
            break;
        case 119:
            itemController->SetClip(4, -1, nullptr, nullptr);
            break;
        case 121:
            itemController->SetClip(5, 0, nullptr, nullptr);
            break;
        case 122:
            itemController->SetClip(10, 0, nullptr, nullptr);
            break;
        case 29:
        case 30:
        case 34:
        case 39:
        case 47:
        case 97:
        case 107:
        case 120:
            break;
        default:
            itemController->Stop();
            break;
    }
}

// -1 to go on; else the answer of a refusal.
RwInt32 MainChar::exitActions(RwInt32 newState, bool& skipEntry)
{
    (void)skipEntry;
    // Immunity mode 10 outranks the modes that states set: through this helper it stays until
    // something else takes it away. hitEntry writes the mode directly and does replace it.
    auto modeUnless10 = [&](RwInt32 mode)
    {
        if (immunityMode != 10) immunityMode = mode;
    };
    auto clearRequests = [&]
    {
        attackRequest = 0;
        followUp[0] = followUp[1] = followUp[2] = 0;
        attackTarget = nullptr;
    };
    switch (state)
    {
        case 1:
            idleTime = 0;
            break;
        case 11:
            // On leaving, the body is set exactly on the target matrix, so any remainder of the
            // movement towards it is made up here. The pointer is dropped afterwards and cannot be
            // applied a second time.
            if (targetValue != nullptr && frame != nullptr)
                RwFrameTransform(frame, targetValue, rwCOMBINEREPLACE);
            targetValue = nullptr;
            break;
        case 12:
            if (newState == 0) targetObject = nullptr;
            break;
        case 13:
        case 14:
            // States 13 and 14 share one vibration. Changing between them keeps it running; any
            // other way out stops it and stores -1, which the entry action tests before starting a
            // new one.
            if (newState != 13 && newState != 14)
            {
                GetPlayerOutlets()->StopVibration(3, vibration[0]);
                vibration[0] = -1;
            }
            if (newState == 0) targetObject = nullptr;
            break;
        case 19:
            // State 19 throws the object only on the way to 0, whereas state 23 throws it on every
            // way out.
            if (newState == 0) throwInteractTarget();
            break;
        case 23:
            throwInteractTarget();
            break;
        case 30:
        case 107:
            clearRequests();
            break;
        case 33:
            StopSlot(swingEffect);
            StopSlot(specialEffect);
            // State 120 carries on with the requests, the voice, the tip effect and the motors,
            // and its own exit ends them. Clearing them here on the way to 120 would cut them off
            // half way.
            if (newState != 120)
            {
                clearRequests();
                StopVoice();
                StopSlot(tipEffect);
                StopMotors21();
            }
            break;
        case 39:
        case 47:
            // The landing that belongs to the air attack (40 after 39, 48 after 47) needs the
            // bounce request, because clipEnd reads it when the landing clip is over. On any other
            // way out it is dropped, so that it cannot start a bounce later.
            if (bounceRequest && newState != (state == 39 ? 40 : 48))
            {
                DebugPrintf("player: bounce request dropped on leaving the air attack\n");
                bounceRequest = 0;
            }
            PlaySoundAt(numbers.swingSound);
            attackRequest = 0;
            break;
        case 40:
        case 48:
            // Mode 4 is given by the entries of 61 and 62 and lasts through the flight; leaving
            // one of the landing states 40, 42, 48 or 50 ends it. Another mode set in the meantime
            // is kept.
            if (immunityMode == 4) immunityMode = 0;
            bounceRequest = 0;
            break;
        case 42:
        case 50:
            if (immunityMode == 4) immunityMode = 0;
            break;
        case 51:
        case 52:
            // With no health left and no script running, the fall has to play out: 51 can go on
            // only to 52 or 54, and every other request is refused with 1. The entry of 54 then
            // begins the down. The states from 55 follow the same rule with 56 and 58.
            if (health <= 0 && !scripted && newState != 52 && newState != 54) return 1;
            break;
        case 55:
        case 56:
            if (health <= 0 && !scripted && newState != 56 && newState != 58) return 1;
            break;
        case 78:
            modeUnless10(0);
            targetObject = nullptr;
            interactTarget = nullptr;
            break;
        case 90:
        case 92:
            // The mode set on entering 90 or 92 has to last through the second half of the
            // movement, so it is kept on the way to 91 or 93, whose own exits clear it.
            if (newState != 91 && newState != 93) modeUnless10(0);
            break;
        case 91:
        case 93:
            modeUnless10(0);
            break;
        case 105:
        case 108:
        case 109:
        case 113:
            followUpDirection = 0;
            break;
        case 117:
            // An attack request survives the step from 117 to its landing 118 and is cleared when
            // 118 is left.
            if (newState != 118) attackRequest = 0;
            break;
        case 118:
            attackRequest = 0;
            break;
        case 119:
            // Like the exit of 33: when 120 follows, everything goes on and is ended by later
            // exits. Any other way out, such as a hit, ends the requests, sounds, effects and
            // motors here.
            if (newState != 120)
            {
                clearRequests();
                StopVoice();
                StopSlot(tipEffect);
                StopSlot(swingEffect);
                StopSlot(specialEffect);
                StopMotors21();
            }
            break;
        case 120:
            // The swing and special effects are not stopped here, since 121 goes on showing them
            // and stops them in its own exit.
            StopVoice();
            clearRequests();
            StopSlot(tipEffect);
            StopMotors21();
            break;
        case 121:
            StopSlot(swingEffect);
            StopSlot(specialEffect);
            break;
        default:
            break;
    }
    return -1;
}

// Prepares the new state while the state field still names the old one, so tests on it here ask
// where the body comes from. Setting the refused flag makes ChangeState return the answer and keep
// the old state and clip.
RwInt32 MainChar::entryActions(RwInt32 newState, bool& refused)
{
    PlayerOutlets* out = GetPlayerOutlets();
    const RwMatrix* body = frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
    auto modeUnless10 = [&](RwInt32 mode)
    {
        if (immunityMode != 10) immunityMode = mode;
    };
    // The serial runs from 0 to 99 and 99 is followed by 0, so a number comes back after a hundred
    // swings.
    auto newSwing = [&] { attackSerial = (attackSerial + 1) % 100; };
    // Without a tip frame the body's position stands in, so the swing states still have a point to
    // start from.
    auto tipPosition = [&]
    { return tipFrame != nullptr ? RwFrameGetWorldMatrix(tipFrame)->pos : position; };
    // Common to the landing states in the first group below. It clears only the first follow-up
    // and leaves the bounce request alone, which 40 and 48 still need at the end of their clips.
    auto landingSet = [&]
    {
        launched = 0;
        attackRequest = 0;
        attackTarget = nullptr;
        followUp[0] = 0;
        if (body != nullptr) out->PlayEffect(0, body);
        PlaySoundAt(1111);
    };
    switch (newState)
    {
        case 0:
            idleTime = 0;
            groundSpeed = 0;
            slipCount = 0;
            break;
        case 5:
            // State 13 cannot go straight to 5; the request is refused before anything of state 5
            // is set up.
            if (state == 13)
            {
                refused = true;
                return 1;
            }
            idleTime = 0;
            // OnAnimEvent returns at once for frame 702 without removing the callback, so it stays
            // in place for the following rounds of the clip.
            if (animModel != nullptr) animModel->SetFrameCallback(702, OnAnimEvent, this);
            break;
        case 9:
            if (body != nullptr) out->PlayEffect(18, body);
            break;
        case 13:
        case 14:
            if (state != 13 && state != 14 && vibration[0] < 0)
                vibration[0] = out->StartVibration(6, 3);
            break;
        case 22:
            if (jumpArc != nullptr) jumpArc->StartToHeight(25.0f, 0.4167f, jumpSpeed * 0.5f);
            airborne = 1;
            break;
        case 25:
        case 27:
        case 40:
        case 42:
        case 48:
        case 50:
        case 111:
        case 115:
            landingSet();
            break;
        case 28:
            broadcastToEnemies(13, this);
            if (body != nullptr) PlayInto(swingEffect, numbers.state28Effect, body);
            break;
        case 29:
            PlaySoundAt(numbers.swingSound);
            broadcastToEnemies(7, this);
            wallHitShown = enemyHitFelt = 0;
            // The last tip position is set to where the tip is now, so the new swing does not
            // inherit the place where the previous one ended.
            lastTipPosition = tipPosition();
            newSwing();
            break;
        case 31:
            attackRequest = 0;
            followUp[0] = 0;
            hitFlag = 0;
            attackTarget = nullptr;
            break;
        case 32:
            broadcastToEnemies(14, this);
            break;
        case 33:
        {
            // Mode 7 covers the length of this clip; clipEnd sets the mode back to 0 when clip 33
            // is over.
            modeUnless10(7);
            // The swing's sound is the character's own (its state change
            // plays it at the tip).
            const RwV3d tip = tipPosition();
            lastTipPosition = tip;
            wallHitShown = enemyHitFelt = 0;
            newSwing();
            if (centreFrame != nullptr)
                PlayInto(swingEffect, numbers.state33Effect, RwFrameGetWorldMatrix(centreFrame));
            if (tipFrame != nullptr) PlayInto(tipEffect, 6601, RwFrameGetWorldMatrix(tipFrame));
            break;
        }
        case 36:
            if (body != nullptr) out->PlayEffect(14, body);
            if (jumpArc != nullptr) jumpArc->StartToHeight(25.0f, 0.4333f, 0.0f);
            airborne = 1;
            PlaySoundAt(numbers.jumpSound);
            break;
        case 39:
        case 47:
            lastTipPosition = tipPosition();
            newSwing();
            break;
        case 44:
            // Coming from 61, launchAtClipEnd has already chosen and started the arc and sets the
            // airborne flag itself. Starting another arc here would overwrite that launch.
            if (state != 61)
            {
                if (jumpArc != nullptr)
                {
                    // The first match wins: a scripted jump flies to its given point, a jump out
                    // of 124 starts with fixed upward speed, a high bounce keeps its arc, and
                    // everything else gets the ordinary jump.
                    if (scripted)
                    {
                        const RwV3d from = position;
                        jumpArc->StartToPoint(&from, &scriptedTarget, 1.0f);
                    }
                    else if (state == 124)
                    {
                        jumpArc->Start(70.0f, 0.2f * jumpSpeed);
                    }
                    else if (highBounce)
                    {
                        // Landed on a bouncer: its high arc is already running.
                    }
                    else
                    {
                        jumpArc->StartToHeight(25.0f, 0.4333f, 20.0f);
                    }
                }
                airborne = 1;
                if (body != nullptr) out->PlayEffect(14, body);
                PlaySoundAt(numbers.jumpSound);
            }
            break;
        case 51:
        case 55:
        {
            const RwInt32 answer = hitEntry(newState);
            if (answer >= 0)
            {
                refused = true;
                return answer;
            }
            break;
        }
        case 54:
        case 58:
            // These effects end whether or not the player gets up, so they are stopped before the
            // health is looked at.
            StopSlot(trailEffect);
            StopSlot(bodyEffect2);
            StopSlot(centreEffect);
            // With no health left the player does not get up: the down begins and the refusal
            // keeps the body in the state it was lying in.
            if (health <= 0)
            {
                BeginDown();
                refused = true;
                return 1;
            }
            break;
        case 61:
            modeUnless10(4);
            if (standObject != nullptr && standObject->GetObjectType() == 210 && frame != nullptr)
                if (const RwV3d* at = standObject->GetPosition())
                {
                    // Only the height is taken from the object; x and z stay where the body
                    // landed. Writing into the matrix directly goes past RenderWare's own
                    // bookkeeping, so the matrix and the frame have to be marked, or the world
                    // matrix would stay the old one.
                    RwMatrix* m = RwFrameGetMatrix(frame);
                    m->pos.y = at->y;
                    RwMatrixMarkChanged(m);
                    RwFrameMarkDirty(frame);
                }
            PlaySoundAt(515);
            // When clip 44 ends in stage 9, this flag is what sends the player on to state 79.
            launched = 1;
            break;
        case 62:
            modeUnless10(4);
            launched = 1;
            break;
        case 76:
            attackRequest = 0;
            followUp[0] = followUp[1] = followUp[2] = 0;
            attackArmed = 1;
            break;
        case 77:
            modeUnless10(6);
            newSwing();
            followUp[0] = followUp[1] = followUp[2] = 0;
            attackArmed = 1;
            PlaySoundAt(numbers.grabSound);
            // Entered as a follow-up to 106, the state looks for an enemy in the direction of the
            // input. If the registry is null the count is 0, so the loop does not touch it.
            if (state == 106)
            {
                CollisionRegistry* registry = GetCollisionRegistry();
                const RwInt32 found =
                    registry != nullptr
                        ? registry->QuerySphere(this, &position, nullptr, 20.0f, 0x300, 0, nullptr)
                        : 0;
                // Starting at 0 means that only enemies in front of the input direction can be
                // chosen, and none at all while the input is zero. On a tie the first one found
                // stays.
                RwReal best = 0.0f;
                GameObject* chosen = nullptr;
                for (RwInt32 i = 0; i < found; ++i)
                {
                    auto* enemy = dynamic_cast<SmallEnemy*>(registry->GetHit(i));
                    const RwV3d* at = enemy != nullptr ? enemy->GetPosition() : nullptr;
                    if (at == nullptr || enemy->IsInAction107State() == 0) continue;
                    RwV3d d{at->x - position.x, 0, at->z - position.z};
                    const RwReal length = std::sqrt(d.x * d.x + d.z * d.z);
                    // An enemy at the same x and z gives no direction, and dividing by its zero
                    // length would spoil the comparison.
                    if (length <= 0.0f) continue;
                    // The flat distance is divided out, so the enemy best in line wins, not the
                    // nearest. With input (0,0,1), one at offset (3,0,4) scores 4/5 = 0.8 and
                    // loses to one at (0,0,10), which scores 1. The length of the input scales all
                    // scores alike and does not change the order.
                    const RwReal product =
                        (d.x * inputDirection.x + d.z * inputDirection.z) / length;
                    if (product > best)
                    {
                        best = product;
                        chosen = enemy;
                    }
                }
                if (chosen != nullptr)
                {
                    // The chosen enemy gets the message at once and is kept as the attack target,
                    // so that frame event 14930 can send it the message again. The end of clip 77
                    // lets it go.
                    chosen->OnMessage(Message::TalkPointReached, 101, this, 0);
                    out->StartVibration(3, 3);
                    attackTarget = chosen;
                }
            }
            break;
        case 82:
            if (jumpArc != nullptr)
            {
                // The running arc is started afresh before the bounce is laid on it. The request
                // is used up here, so one bounce does not lead to another.
                jumpArc->Restart();
                jumpArc->StartToHeight(30.0f, 0.4333f, 80.0f);
            }
            airborne = 1;
            bounceRequest = 0;
            break;
        case 86:
        case 88:
            sideStepSpeed = 50.0f;
            break;
        case 90:
        case 92:
        {
            sideStepSpeed = 50.0f;
            modeUnless10(5);
            const RwV3d at = body != nullptr ? body->pos : position;
            out->PlaySound(dodgeSound, 0, &at);
            if (body != nullptr) PlayInto(dodgeEffect, 702, body);
            break;
        }
        case 99:
            launched = 0;
            break;
        case 104:
            if (animModel != nullptr) animModel->SetFrameCallback(702, OnAnimEvent, this);
            break;
        case 106:
            wallHitShown = 0;
            lastTipPosition = tipPosition();
            if (animModel != nullptr)
                animModel->SetFrameCallback(numbers.swingFrame, OnAnimEvent, this);
            if (body != nullptr) PlayInto(swingEffect, numbers.state106Effect, body);
            break;
        case 108:
        case 113:
            // The follow-up jump needs an arc that began with an upward speed of at least 30: at
            // 29.9 it is refused and the old state goes on. A player without an arc is let
            // through.
            if (jumpArc != nullptr && jumpArc->startVerticalSpeed < 30.0f)
            {
                refused = true;
                return 1;
            }
            followUpDirection = 0;
            if (jumpArc != nullptr) jumpArc->StartToHeight(15.0f, 0.4167f, 0.7f * jumpSpeed);
            airborne = 1;
            break;
        case 116:
            newSwing();
            break;
        case 118:
            launched = 0;
            attackTarget = nullptr;
            followUp[0] = 0;
            // An effect number of 0 means that this character shows none on this landing.
            if (body != nullptr && numbers.state118Effect != 0)
                out->PlayEffect(numbers.state118Effect, body);
            PlaySoundAt(1111);
            break;
        case 119:
            idleTime = 0.2f;
            attackRequest = 1;
            // The spin's supply: each end of clip 120 takes part of it, and when it is used up
            // clipEnd goes on to 121.
            spinCharge = 15.0f;
            newSwing();
            modeUnless10(8);
            if (body != nullptr) PlayInto(swingEffect, numbers.state119Effect, body);
            if (specialEffectFrame != nullptr)
                PlayInto(specialEffect, specialEffectNumber,
                         RwFrameGetWorldMatrix(specialEffectFrame));
            // The two motors are started as a pair, and only when neither handle is in use, so a
            // spin begun while they still run does not lose their handles.
            if (vibration[1] < 0 && vibration[2] < 0)
            {
                vibration[1] = out->StartVibration(10, 2);
                vibration[2] = out->StartVibration(11, 1);
            }
            break;
        case 122:
            if (animModel != nullptr) animModel->SetFrameCallback(20500, OnAnimEvent, this);
            attackRequest = 1;
            newSwing();
            if (body != nullptr) PlayInto(swingEffect, numbers.state122Effect, body);
            out->StartVibration(12, 3);
            specialRadiusNow = 20.0f;
            modeUnless10(8);
            break;
        case 124:
            launched = 0;
            break;
        default:
            break;
    }
    return 0;
}

// The hit entry of states 51 and 55: -1 to go on, else the refusal's answer.
RwInt32 MainChar::hitEntry(RwInt32 newState)
{
    // State 51 is the hit from the front and 55 the hit from behind; each has its own chain of
    // falling and getting up, and the rest of the method serves both. The result is -1 when the
    // hit goes ahead.
    const bool front = newState == 51;
    // A player already struck or getting up on the same side is not struck again. The lying state
    // 52 or 56 is not in this test, so a hit there does start the fall anew, but without the voice
    // and without costing health.
    if (front ? (state == 51 || state == 53 || state == 54)
              : (state == 55 || state == 57 || state == 58))
        return 0;
    const RwInt32 downState = front ? 52 : 56;
    PlayerOutlets* out = GetPlayerOutlets();
    if (state != downState) PlaySoundAt(numbers.hitVoice);
    StopMotors21();
    out->StartVibration(4, 3);
    // What the player holds is let go before the state fields are cleared, while the pointers
    // still name the objects.
    releaseHeld();
    bounceRequest = altAttack = launched = 0;
    followUp[0] = 0;
    attackRequest = airborne = 0;
    attackTarget = nullptr;
    StopSlot(groundEffect);
    StopSlot(swingEffect);
    StopSlot(bodyEffect2);
    if (frame != nullptr) PlayInto(centreEffect, 700, RwFrameGetWorldMatrix(frame));
    // Written directly, so a hit replaces even mode 10.
    immunityMode = front ? 1 : 2;
    // A hit costs one point, however strong. It costs nothing while damage is switched off, when
    // the player is already down on that side, or for hit kind 640.
    if (health > 0 && !noDamage && state != downState && lastHitKind != 640)
    {
        --health;
        // The stage's event runs as soon as the last point is lost, at the start of the fall;
        // BeginDown follows later, when the player would get up.
        if (health <= 0)
            if (StageEventManager* events = GetStageEventManager()) events->RunPlayerDownEvent();
    }
    if (scripted)
    {
        scripted = 0;
        if (scriptedMode == 0 && interactTarget != nullptr)
            interactTarget->OnMessage(Message::ManOrLeave, 101, this, 0);
    }
    // ReactToHitByFacing stores the attacker's facing as the knockback. For a front hit it is
    // reversed, so the player looks at the attacker: a knockback of (0,0,1) turns the body to
    // (0,0,-1). For a hit from behind the body faces along it, to (0,0,1).
    RwV3d d = front ? RwV3d{-knockback.x, -knockback.y, -knockback.z} : knockback;
    FaceDirection(&d);
    if (jumpArc != nullptr) jumpArc->Start(50.0f, 50.0f);
    return -1;
}

void MainChar::releaseHeld()
{
    // An object in interactTarget is dealt with first and ends the method, so targetObject is then
    // left as it was. Types 226 and 243 are left by message; other interactive objects are dropped
    // with a weak throw, with no upward part and 10 forward.
    if (interactTarget != nullptr)
    {
        const RwInt32 type = interactTarget->GetObjectType();
        if (type == 226 || type == 243)
            interactTarget->OnMessage(Message::ManOrLeave, 101, this, 0);
        else if (auto* object = dynamic_cast<InteractiveObject*>(interactTarget))
        {
            const RwV3d vertical{0, 0, 0};
            const RwV3d horizontal{10, 0, 0};
            const RwV3d facing = LocalFacing();
            object->Throw(&vertical, &horizontal, &facing);
        }
        interactTarget = nullptr;
        return;
    }
    if (targetObject != nullptr)
    {
        if (heldType(targetObject->GetObjectType()))
            if (auto* object = dynamic_cast<InteractiveObject*>(targetObject)) object->LetGo();
        targetObject = nullptr;
    }
}

void MainChar::throwInteractTarget()
{
    auto* object = dynamic_cast<InteractiveObject*>(interactTarget);
    // If the target is null or not an interactive object there is nothing to throw, and the
    // pointer is just forgotten.
    if (object == nullptr)
    {
        interactTarget = nullptr;
        return;
    }
    // These values hold when the stage has no boss or the object no position: a fixed throw
    // straight ahead.
    RwReal vertical = 50.0f;
    RwReal horizontal = 250.0f;
    RwV3d direction = WorldFacing();
    StageWorld* world = GetStageWorld();
    BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
    if (boss != nullptr && object->GetPosition() != nullptr)
    {
        const RwV3d a = *object->GetPosition();
        RwV3d b{0, 0, 0};
        boss->GetThrowTarget(&b);
        // Aim and distance are measured on the level. If the object is exactly under or over the
        // throw target, d stays zero, and the test below then takes the facing instead.
        RwV3d d{b.x - a.x, 0, b.z - a.z};
        const RwReal length = std::sqrt(d.x * d.x + d.z * d.z);
        if (length > 0.0f) d = RwV3d{d.x / length, 0, d.z / length};
        // The height difference is added to a fixed 150: an object at height 40 thrown at a point
        // at 60 gets 170.
        vertical = (b.y - a.y) + 150.0f;
        horizontal = length;
        // The throw is turned towards the boss only when the player already faces him to within
        // about 26 degrees (cosine above 0.9) and he is more than 50 away. Otherwise it goes
        // straight ahead, and b becomes the point at the same distance along the facing.
        if (dot(direction, d) <= 0.9f || length <= 50.0f)
        {
            d = direction;
            b = RwV3d{a.x + direction.x * length, a.y + direction.y * length,
                      a.z + direction.z * length};
        }
        direction = d;
        // The boss gets the address of the local point b, which is valid only during this call. He
        // is told before the throw, and also when it is not aimed at him.
        boss->OnMessage(Message::ThrowAtBoss, 101, this, reinterpret_cast<GameMessageParam>(&b));
    }
    // Throw takes both amounts as vectors, with the value in x.
    const RwV3d v{vertical, 0, 0};
    const RwV3d h{horizontal, 0, 0};
    object->Throw(&v, &h, &direction);
    interactTarget = nullptr;
}

// How far short of its point the stage-9 launch sets the body down: the
// item's strike point, level along the facing, so that the flight brings the
// strike, not the body, down on the pilot and the air attack at its end
// meets it; a body set down 15 short under a longer reach struck over and
// beyond the pilot and landed on its head. Never less than 15, however short
// the item.
RwReal MainChar::launchReach()
{
    const RwV3d facing = WorldFacing();
    const RwV3d here = WorldPosition();
    const RwV3d tip = TipPosition();
    // The tip's offset projected on the facing: facing (0,0,1) with the tip 5 to the side and 22
    // ahead gives 22, and the height plays no part. A result that is not finite fails the test and
    // gives 15.
    const RwReal ahead = (tip.x - here.x) * facing.x + (tip.z - here.z) * facing.z;
    return std::isfinite(ahead) && ahead > 15.0f ? ahead : 15.0f;
}

// Ends state 61 by choosing the arc: first by the stage 9 boss, whatever the player stands on,
// then by the object underfoot. Each branch clears standObject, since the body leaves it, and all
// lead to state 44, whose entry leaves the arc alone because the old state is still 61.
void MainChar::launchAtClipEnd()
{
    StageWorld* world = GetStageWorld();
    BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
    if (stageNumber() == 9 && boss != nullptr)
    {
        standObject = nullptr;
        if (jumpArc != nullptr)
        {
            jumpArc->Restart();
            // The flight turns the body to the point, so the strike's reach
            // is measured back from the point along the way there, not along
            // the facing the body landed on the springboard with: that came
            // down off the point by as much as the two ways differ. A point
            // already within reach is struck from where the body stands.
            RwV3d way = WorldFacing();
            RwReal reach = launchReach();
            const RwV3d* target = boss->GetLockOnPosition();
            if (target != nullptr)
            {
                const RwReal dx = target->x - position.x;
                const RwReal dz = target->z - position.z;
                const RwReal apart = std::sqrt(dx * dx + dz * dz);
                // With the target straight above or below there is no way to turn to, and the
                // facing is kept.
                if (apart > 1e-3f && std::isfinite(apart)) way = {dx / apart, 0, dz / apart};
                // Written as a negated comparison so that a distance that is no number is caught
                // as well and gives a reach of 0. With a reach of 22 and the target 100 away, the
                // arc's start is moved 22 forward and it spans 78; with the target 10 away the
                // reach is cut to 10 and the arc has no level distance to cover.
                if (!(apart > reach)) reach = std::isfinite(apart) ? apart : 0.0f;
            }
            const RwV3d from{position.x + way.x * reach, position.y, position.z + way.z * reach};
            if (target != nullptr) jumpArc->StartToPoint(&from, target, 2.5f);
        }
        boss->OnMessage(Message::JumpAtBoss, 101, this, 0);
    }
    else if (standObject != nullptr && standObject->GetObjectType() == 40)
    {
        standObject = nullptr;
        if (jumpArc != nullptr)
        {
            jumpArc->Restart();
            jumpArc->Start(200.0f, static_cast<RwReal>(stickClass) * 0.05f);
        }
    }
    else if (auto* object = dynamic_cast<InteractiveObject*>(standObject))
    {
        RwV3d vertical{0, 0, 0};
        RwV3d horizontal{0, 0, 0};
        RwV3d direction = WorldFacing();
        // The three vectors are handed over by address, and what they hold after the call decides
        // the launch: the direction turns the body, and the x members give the arc its upward and
        // forward speeds.
        object->Throw(&vertical, &horizontal, &direction);
        standObject = nullptr;
        // The height is taken out so that the body turns on the level and does not tilt.
        direction.y = 0.0f;
        FaceDirection(&direction);
        if (jumpArc != nullptr) jumpArc->Start(vertical.x, horizontal.x);
    }
    else
    {
        standObject = nullptr;
    }
    ChangeState(44);
    // Set here because the entry of 44 skips it when the player comes from 61.
    airborne = 1;
}

// Finds the player through the stage world and ignores the data pointer, so a clip ending with no
// player in the world does nothing. In a scripted state 5 the clip's end is passed over and the
// state goes on.
void MainChar::OnClipEnd(RwInt32 clip, void* data)
{
    (void)data;
    StageWorld* world = GetStageWorld();
    auto* player = world != nullptr ? dynamic_cast<MainChar*>(world->GetPlayer()) : nullptr;
    if (player == nullptr) return;
    if (player->scripted && player->state == 5) return;
    player->clipEnd(clip);
}

// Chooses the next state from the clip that ended. Requests and follow-ups gathered during the
// clip are read here; several cases write attackRequest again after ChangeState, because the exit
// and entry actions may have cleared it.
void MainChar::clipEnd(RwInt32 clip)
{
    auto standing = [&]
    {
        ChangeState(0);
        if (attackRequest == 1) attackRequest = 0;
    };
    auto modeUnless10 = [&](RwInt32 mode)
    {
        if (immunityMode != 10) immunityMode = mode;
    };
    auto stopItem = [&]
    {
        if (itemController != nullptr) itemController->Stop();
    };
    // A number outside the handled range leads back to state 0 instead of leaving the player in a
    // state with no way on.
    if (clip < 1 || clip > 126)
    {
        standing();
        return;
    }
    switch (clip)
    {
        case 1:
            idleTime = 0;
            ChangeState(0);
            scripted = 0;
            QueueScriptedEvent();
            break;
        case 2:
        case 3:
        case 20:
        case 59:
        case 60:
        case 98:
        case 112:
        case 8:
            standing();
            break;
        case 6:
            DashRepeatCounter() = 0;
            ChangeState(7);
            break;
        case 7:
            // The counter is set to 0 at the end of clip 6. The first end of clip 7 raises it to 1
            // and stays in the state; the second resets it and goes on to 8.
            if (DashRepeatCounter() < 1)
                ++DashRepeatCounter();
            else
            {
                DashRepeatCounter() = 0;
                ChangeState(8);
            }
            break;
        case 10:
            ChangeState(58);
            break;
        case 11:
            ChangeState(12);
            break;
        case 15:
            ChangeState(16);
            break;
        case 16:
            ChangeState(17);
            break;
        case 19:
            ChangeState(0);
            break;
        case 21:
            ChangeState(22);
            break;
        case 22:
            if (attackRequest)
            {
                ChangeState(23);
                // The arc is started again for the attack with its present forward speed, so the
                // body does not lose its way through the air.
                if (jumpArc != nullptr)
                    jumpArc->StartToHeight(5.0f, 0.25f, jumpArc->horizontalSpeed);
            }
            else
                ChangeState(26);
            break;
        case 23:
            attackRequest = 0;
            ChangeState(24);
            break;
        case 25:
        case 27:
            ChangeState(17);
            break;
        case 28:
            ChangeState(29);
            attackRequest = 1;
            break;
        case 29:
            // A bounce goes before a follow-up, and a follow-up before the plain ending 30. The
            // follow-up is then used up, while the attack request is set again for the next state.
            if (bounceRequest)
                ChangeState(82);
            else if (followUp[0])
                ChangeState(106);
            else
                ChangeState(30);
            attackRequest = 1;
            followUp[0] = 0;
            break;
        case 30:
            stopItem();
            ChangeState(0);
            attackRequest = 0;
            break;
        case 31:
            ChangeState(0);
            attackRequest = 0;
            break;
        case 32:
            ChangeState(33);
            break;
        case 33:
            ChangeState(34);
            attackRequest = 0;
            modeUnless10(0);
            break;
        case 34:
            if (bounceRequest) ChangeState(82);
            stopItem();
            standing();
            break;
        case 35:
            ChangeState(36);
            break;
        case 36:
            // After this clip an attack goes before a sideways follow-up: with both asked for, the
            // player goes to 38.
            if (attackRequest && !altAttack)
                ChangeState(38);
            else if (followUpDirection > 0)
                ChangeState(108);
            else if (followUpDirection < 0)
                ChangeState(113);
            else
                ChangeState(37);
            break;
        case 37:
            ChangeState(41);
            break;
        case 38:
            ChangeState(39);
            break;
        case 39:
        case 47:
            // The end of the clip does not leave the state; it only records that the blow is over,
            // and the player keeps this state until something else changes it.
            airAttackDone = 1;
            break;
        case 40:
        case 48:
            // The choice is made before ChangeState runs, which matters because the exit of 40 and
            // 48 clears the request.
            ChangeState(bounceRequest ? 82 : 0);
            break;
        case 42:
        case 50:
            ChangeState(0);
            if (immunityMode == 4) immunityMode = 0;
            break;
        case 43:
            ChangeState(44);
            break;
        case 44:
            // Here the order differs from clip 36: the stage 9 launch comes first, then the
            // sideways follow-up, and the attack last. With both asked for, the player goes to 108
            // or 113, not to 46.
            if (launched && stageNumber() == 9)
                ChangeState(79);
            else if (followUpDirection > 0)
                ChangeState(108);
            else if (followUpDirection < 0)
                ChangeState(113);
            else if (attackRequest && !altAttack)
                ChangeState(46);
            else
                ChangeState(45);
            break;
        case 45:
            ChangeState(49);
            break;
        case 46:
            ChangeState(47);
            break;
        case 51:
            ChangeState(52);
            break;
        case 52:
        case 53:
            ChangeState(54);
            break;
        case 54:
        case 58:
            // Mode 3 replaces the mode of the hit once the player is up again.
            modeUnless10(3);
            ChangeState(0);
            break;
        case 55:
        case 56:
        case 57:
            ChangeState(58);
            break;
        case 61:
            launchAtClipEnd();
            break;
        case 76:
            ChangeState(77);
            break;
        case 77:
            attackRequest = 0;
            attackTarget = nullptr;
            ChangeState(78);
            break;
        case 78:
            ChangeState(0);
            break;
        case 79:
        case 80:
        case 81:
            // The launch in stage 9 ends in the air attack without any input, so the request is
            // made here before 47 begins.
            attackRequest = 1;
            ChangeState(47);
            break;
        case 82:
            bounceRequest = 0;
            // Both forward speeds are set to zero, so after the bounce the player comes down
            // without drifting on.
            if (jumpArc != nullptr) jumpArc->horizontalSpeed = jumpArc->startHorizontalSpeed = 0;
            ChangeState(41);
            break;
        case 83:
            // The script's hold is released and its event queued, but the state stays. Cases 85
            // and 126 return to 0 as well, and 101 to 103 queue the event without releasing the
            // hold.
            scripted = 0;
            QueueScriptedEvent();
            break;
        case 85:
        case 126:
            scripted = 0;
            ChangeState(0);
            QueueScriptedEvent();
            break;
        case 86:
            ChangeState(87);
            break;
        case 88:
            ChangeState(89);
            break;
        case 87:
        case 89:
        case 91:
        case 93:
        case 95:
        case 97:
        case 125:
            ChangeState(0);
            break;
        case 90:
            ChangeState(91);
            break;
        case 92:
            ChangeState(93);
            break;
        case 94:
            ChangeState(95);
            break;
        case 101:
        case 102:
        case 103:
            QueueScriptedEvent();
            break;
        case 104:
            ChangeState(5);
            break;
        case 106:
            // A bounce goes first, then the second follow-up to 33, then the third to 77. That
            // last step makes the entry of 77 look for an enemy, since it does so when coming from
            // 106.
            if (bounceRequest)
                ChangeState(82);
            else if (followUp[1])
                ChangeState(33);
            else if (followUp[2])
                ChangeState(77);
            else
                ChangeState(107);
            attackRequest = 1;
            followUp[1] = followUp[2] = 0;
            break;
        case 107:
            ChangeState(0);
            attackRequest = 0;
            stopItem();
            break;
        case 108:
            ChangeState(109);
            break;
        case 113:
            ChangeState(attackRequest ? 116 : 114);
            break;
        case 109:
            ChangeState(attackRequest ? 116 : 110);
            break;
        case 111:
        case 115:
        case 118:
            ChangeState(0);
            stopItem();
            break;
        case 116:
            ChangeState(117);
            break;
        case 117:
            airAttackDone = 1;
            break;
        case 119:
            ChangeState(120);
            break;
        case 120:
            // The test comes before the subtraction. From 15, type 101 uses 1 at each end and
            // moves on at the sixteenth; the others use 4 (15, 11, 7, 3, -1) and move on at the
            // fifth, if nothing else changes the charge.
            if (spinCharge <= 0.0f)
                ChangeState(121);
            else
                spinCharge -= GetObjectType() == 101 ? 1.0f : 4.0f;
            break;
        case 121:
        case 122:
            attackRequest = 0;
            modeUnless10(0);
            ChangeState(0);
            break;
        case 123:
            ChangeState(124);
            break;
        default:
            break;
    }
}

// The data is the player given when the callback was set. Cases that return keep the callback for
// the next round of the clip; those that break fall through to the removal at the end and so
// happen once for each time it is set.
void MainChar::OnAnimEvent(RwInt32 frameNumber, void* data)
{
    auto* player = static_cast<MainChar*>(data);
    if (player == nullptr) return;
    switch (frameNumber)
    {
        case 702:
        case 752:
            return;
        case 14930:
            if (player->attackTarget != nullptr)
                player->attackTarget->OnMessage(Message::TalkPointReached, 101, player, 0);
            GetPlayerOutlets()->StartVibration(3, 3);
            break;
        case 18405:
        case 23005:
            // The same count as in entryActions, wrapping from 99 to 0, so this blow gets a number
            // of its own.
            player->attackSerial = (player->attackSerial + 1) % 100;
            player->PlaySoundAt(player->numbers.swingSound);
            broadcastToEnemies(13, player);
            break;
        case 20500:
            player->PlaySoundAt(1207);
            return;
        default:
            break;
    }
    if (player->animModel != nullptr) player->animModel->SetFrameCallback(0, nullptr, nullptr);
}

void MainChar::OnBlendDone(RwInt32 clip, void* data)
{
    auto* player = static_cast<MainChar*>(data);
    // The callback is installed for state 5, so the end of a blend into any other clip is ignored.
    if (player == nullptr || clip != 5 || player->frame == nullptr) return;
    GetPlayerOutlets()->PlayEffect(39, RwFrameGetWorldMatrix(player->frame));
}

void MainChar::BeginDown()
{
    // Either sign of a down already begun ends the method, so repeated requests to get up without
    // health neither restart the effect nor repeat the clearing.
    if (deathEffect.handle != nullptr || downStarted) return;
    // Without an effect to wait for, the next frame fails the stage.
    downStarted = 1;
    if (frame != nullptr) PlayInto(deathEffect, 81, RwFrameGetWorldMatrix(frame));
    if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(&position);
    StopSlot(readyEffect);
    StopVoice();
    StopItemEffect();
}

} // namespace player
