// The standby character ch00: a state machine of its own (stand, walk, jump,
// fall, land and two knock-backs), its own frame, and the swaps that bring it
// in and send it back.
#include "src/player/mainchar.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimModel.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstdlib>

namespace player
{

namespace
{
using vec3::dot;
using vec3::isZero;

// The standby character's own stick classes.
RwInt32 standbyStickClass(RwInt32 sum)
{
    // The result serves both as a yes/no for stick movement and as a speed factor: sums of 299,
    // 300, 500 and 1000 give 0, 300, 900 and 1200, so a jump starts at speed 0, 12, 36 or 48 once
    // Update multiplies by 0.04.
    if (sum < 300) return 0;
    if (sum < 500) return 300;
    if (sum < 1000) return 900;
    return 1200;
}
} // namespace

// Returns 0 when the model cannot be read, before any other member is touched, and 1 otherwise.
RwInt32 MainCharCh00::Init()
{
    clump = VpkReader::Instance().ReadClump("models\\object\\ch00\\ch00.dff");
    if (clump == nullptr) return 0;
    frame = RwClumpGetFrame(clump);
    animModel = new AnimModel;
    animModel->Load(clump, "models\\object\\ch00\\ch00.anm", "models\\object\\ch00\\ch00.anc");
    animModel->Play(0, nullptr, 0.1f, nullptr, 1.0f);
    jumpArc = new JumpArc;
    senseRecord = new EnemyProperties;
    senseRecord->Clear();
    senseRecord->Int(EnemyWord::State) = 1;
    senseRecord->Int(EnemyWord::Str) = 20;
    senseRecord->Int(EnemyWord::ObjectType) = 1;
    // The character starts parked 500 units below the origin, and all the remembered positions are
    // read back from the frame so that they agree with it.
    RwFrameSetIdentity(frame);
    const RwV3d down{0, -500, 0};
    RwFrameTranslate(frame, &down, rwCOMBINEREPLACE);
    groundPosition = respawnPoint = position = savedPosition = RwFrameGetWorldMatrix(frame)->pos;
    senseRecord->SetV3d(EnemyWord::Position, groundPosition);
    // With health at 0, hit() turns every knock-back away until something gives the character
    // health.
    health = maxHealth = 0;
    spinCharge = 0;
    ProgressRecord* record = GetProgressRecord();
    specialGauge = RecordGauge(record);
    money = RecordMoney(record);
    coinsThisStage = redKeys = yellowKeys = blueKeys = powerStars = altAttack = 0;
    interactTarget = standObject = targetObject = nullptr;
    targetValue = nullptr;
    scripted = scriptedEvent = scriptedMode = 0;
    powerUpTime = 0;
    trailEffect = powerUpEffect = groundEffect = bodyEffect1 = bodyEffect2 = EffectSlot{};
    readyEffect = deathEffect = EffectSlot{nullptr, -1};
    groundCheck = 1;
    noDamage = 0;
    active = 1;
    itemController = nullptr;
    loopSound = SoundHandle{};
    // The caster is registered by the address of position, so this object must stay alive and
    // unmoved until Release removes it with the same address.
    if (ShadowManager* shadows = GetShadowManager())
        shadows->AddCaster(&position, 6.0f, 1, 1, nullptr);
    return 1;
}

RwInt32 MainCharCh00::Place(const RwMatrix* matrix)
{
    itemClump = nullptr;
    MainChar::Place(matrix);
    centreFrame = frame;
    loopSound = GetPlayerOutlets()->PlaySound(1124, 1, &position);
    return 1;
}

// The sound and the shadow caster both depend on this object's position, so they go before the
// base class releases the rest.
RwInt32 MainCharCh00::Release()
{
    StopVoice();
    if (loopSound.IsValid()) GetPlayerOutlets()->StopSound(loopSound);
    loopSound = SoundHandle{};
    if (ShadowManager* shadows = GetShadowManager()) shadows->RemoveCaster(&position);
    return MainChar::Release();
}

RwInt32 MainCharCh00::Render()
{
    if (visible && active && clump != nullptr) RwClumpRender(clump);
    return 1;
}

// State and clip share one number, and the state changes even when there is no model to play it.
// Without an end callback nothing leads on from the clip, so states 0 and 1 last until Update or a
// hit changes them.
void MainCharCh00::playClip(RwInt32 clip, bool withEnd, RwReal blend)
{
    state = clip;
    if (animModel != nullptr)
        animModel->Play(clip, withEnd ? OnStandbyClipEnd : nullptr, blend, nullptr, 1.0f);
}

// Returns 0 when the hit is ignored: the same knock-back is already in its first part, or no
// health is left. A hit from the other side still takes over. With health 1 and noDamage 0, health
// drops to 0 and BeginDown runs instead of a knock-back clip.
RwInt32 MainCharCh00::hit(bool front)
{
    if ((front ? state == 6 : state == 9) || health < 1) return 0;
    altAttack = launched = attackRequest = airborne = 0;
    // Mode 3 is the value that makes Update run the blinking.
    immunityMode = 3;
    if (!noDamage) --health;
    if (health > 0)
    {
        // Both cases travel along the knockback. For a knockback of (0, 0, 1), a front hit faces
        // (0, 0, -1) and move() pushes against that facing in state 6; the other case faces (0, 0,
        // 1) and is pushed forwards in state 9.
        RwV3d d = front ? RwV3d{-knockback.x, -knockback.y, -knockback.z} : knockback;
        FaceDirection(&d);
        if (jumpArc != nullptr) jumpArc->Start(50.0f, 50.0f);
        playClip(front ? 6 : 9, true, 0.1f);
        PlaySoundAt(1126);
        return 1;
    }
    BeginDown();
    return 1;
}

// Asking for the current state does nothing, which lets Update ask for 0 or 1 each frame without
// restarting the clip. Unknown numbers are ignored and still return 1; only an ignored hit returns
// 0.
RwInt32 MainCharCh00::ChangeState(RwInt32 newState)
{
    if (newState == state) return 1;
    switch (newState)
    {
        case 0:
            playClip(0, false, 0.1f);
            return 1;
        case 1:
            playClip(1, false, 0.1f);
            if (animModel != nullptr) animModel->SetFrameCallback(308, OnFootstep, this);
            return 1;
        case 2:
            // Set from the take-off clip on, and cleared by landing or by a hit.
            airborne = 1;
            playClip(2, true, 0.1f);
            return 1;
        case 3:
            // jumpSpeed must be set before this state is entered; Update does that when it accepts
            // the jump.
            if (jumpArc != nullptr) jumpArc->StartToHeight(25.0f, 1.0f / 3.0f, jumpSpeed);
            playClip(3, true, 0.0f);
            return 1;
        case 5:
            airborne = 0;
            playClip(5, true, 0.0f);
            return 1;
        case 4:
        case 7:
        case 8:
        case 10:
        case 11:
            playClip(newState, true, 0.0f);
            return 1;
        // 51 and 55 are requests and never become the state, which ends up as 6 or 9. The test at
        // the top therefore cannot catch a repeated hit, and hit() makes its own.
        case 51:
            return hit(true);
        case 55:
            return hit(false);
        default:
            return 1;
    }
}

// The character is found through the stage, not through the data pointer. The chains are 2, 3, 4
// for a jump, 6, 7, 8, 0 and 9, 10, 11, 0 for the knock-backs, and 5, 0 for a landing. The end of
// clip 4 changes nothing: a fall ends only by touching down or by a hit.
void MainCharCh00::OnStandbyClipEnd(RwInt32 clip, void* data)
{
    (void)data;
    StageWorld* world = GetStageWorld();
    ::MainChar* current = world != nullptr ? world->GetPlayer() : nullptr;
    auto* p = dynamic_cast<MainChar*>(current);
    if (p == nullptr) return;
    switch (clip)
    {
        // A state plays the clip of its number, so these clips' ends lead on
        // to the state after theirs; a knock-back's first part does so only
        // while the character lives.
        case 2:
        case 3:
        case 7:
        case 10:
            p->ChangeState(clip + 1);
            break;
        case 6:
        case 9:
            if (p->health > 0) p->ChangeState(clip + 1);
            break;
        case 5:
        case 11:
        case 8:
            p->ChangeState(0);
            break;
        default:
            break;
    }
}

// One callback is armed at a time: frame 308 plays its step and arms 324, which plays the other
// and arms 308 again, for as long as the clip runs.
void MainCharCh00::OnFootstep(RwInt32 frameNumber, void* data)
{
    auto* self = static_cast<MainCharCh00*>(data);
    if (self == nullptr || self->animModel == nullptr) return;
    if (frameNumber == 308)
    {
        self->PlaySoundAt(1123);
        self->animModel->SetFrameCallback(324, OnFootstep, self);
    }
    else if (frameNumber == 324)
    {
        self->PlaySoundAt(1122);
        self->animModel->SetFrameCallback(308, OnFootstep, self);
    }
}

// The move is applied before the position is read, so groundPosition is the point of touchdown and
// not the one before it.
void MainCharCh00::land(const RwV3d& delta)
{
    airborne = 0;
    if (jumpArc != nullptr) jumpArc->Restart();
    Translate(delta);
    lastMove = delta;
    groundPosition = WorldPosition();
    ChangeState(5);
}

RwInt32 MainCharCh00::Update(RwReal dt)
{
    if (!active) return 0;
    if (StepDown()) return 1;
    // This clock runs whatever the stick does. Past ten seconds the character is sent back, and
    // the rest of the frame is skipped because another character is then in play.
    idleTime += dt;
    if (idleTime > 10.0f)
    {
        idleTime = 0;
        SwapBack();
        return 1;
    }
    PlayerInput* input = GetPlayerInput();
    PadRecord& pad = *input->GetRecord();
    inputDirection = RwV3d{0, 0, 0};
    const RwInt32 side = pad.words[kPadLeftStickX];
    const RwInt32 forward = pad.words[kPadLeftStickY];
    // The class comes from the sum of both axes, not the stick's length: 200 sideways and 200
    // forwards make 400, which is class 300.
    stickClass = standbyStickClass(std::abs(side) + std::abs(forward));
    if (stickClass > 0) CameraStickDirection(side, forward, inputDirection);
    const RwInt32 jumpWord = pad.words[input->RoleWord(RoleJump)];
    if (state == 0 || state == 1)
    {
        // A jump needs the word at 1 and jumpArmed set. A 1 clears the flag further down and only
        // a 2 sets it again, so holding the word at 1 gives one jump.
        if (jumpWord == 1 && !airborne && jumpArmed)
        {
            jumpSpeed = static_cast<RwReal>(stickClass) * 0.04f;
            ChangeState(2);
        }
        else
        {
            ChangeState(stickClass != 0 ? 1 : 0);
        }
    }
    else if (state == 5 && jumpWord == 1 && jumpArmed)
    {
        // A jump out of the landing skips the take-off clip and goes straight to the rise.
        jumpSpeed = static_cast<RwReal>(stickClass) * 0.04f;
        ChangeState(3);
    }
    if (jumpWord == 1)
        jumpArmed = 0;
    else if (jumpWord == 2)
        jumpArmed = 1;

    // Read before the move, so these fields hold where the character stood when the frame began.
    groundPosition = savedPosition = position = WorldPosition();
    move(dt, pad);
    // Runs after the move, so a landing in this frame already advances the landing clip. Walk and
    // take-off play at double speed.
    if (animModel != nullptr) animModel->Update(state == 1 || state == 2 ? 2.0f * dt : dt);
    if (immunityMode == 3) StepBlink(dt, 3.0f);
    UpdateCameraFade(dt);
    // The looping sound goes where the character goes.
    if (loopSound.IsValid()) GetPlayerOutlets()->SetSoundPosition(loopSound, &position);
    UpdateSenseRecord();
    return 1;
}

// Each state builds a step for this frame, lets the collision code shorten or bend it, and applies
// what is left. The airborne states also use a blocked step as their sign of landing.
void MainCharCh00::move(RwReal dt, const PadRecord& pad)
{
    (void)pad;
    const RwV3d up{0, 1, 0};
    switch (state)
    {
        case 0:
        case 5:
            if (groundCheck)
            {
                RwV3d d{0, -100.0f * dt, 0};
                MoveAndSlide(&d, 10.0f, CollisionMask::AllButCamera, 0, 1, nullptr);
                Translate(d);
            }
            return;
        case 1:
        case 2:
        {
            // Taken before the turn. The character advances only when it already faces within
            // about 45 degrees of the stick (cosine 0.7); otherwise it turns on the spot. A
            // centred stick gives a dot of 0 and so no advance.
            const RwReal facingDot = dot(WorldFacing(), inputDirection);
            if (stickClass != 0) TurnToward(&inputDirection, 500.0f * dt);
            const RwV3d facing = LocalFacing();
            RwV3d d = facingDot >= 0.7f ? RwV3d{facing.x * 70.0f * dt, facing.y * 70.0f * dt,
                                                facing.z * 70.0f * dt}
                                        : RwV3d{0, 0, 0};
            if (groundCheck)
            {
                MoveAndSlide(&d, 10.0f, CollisionMask::AllButCamera, 1, 1, nullptr);
                Translate(d);
            }
            return;
        }
        case 3:
        {
            if (stickClass > 0) TurnToward(&inputDirection, 400.0f * dt);
            RwReal facingDot = 1.0f;
            if (stickClass != 0)
            {
                facingDot = dot(WorldFacing(), inputDirection);
                // Steering along the facing gains up to 100 units of speed per second, and
                // steering against it loses as much.
                jumpSpeed += facingDot * dt * 100.0f;
                if (jumpSpeed > 50.0f) jumpSpeed = 50.0f;
                jumpArc->horizontalSpeed = jumpSpeed;
            }
            const RwV3d facing = WorldFacing();
            RwV3d delta{0, 0, 0};
            jumpArc->Step(&facing, &up, 2.0f * dt, &delta);
            // While facing too far from the stick, only the vertical part of the jump is kept.
            if (stickClass != 0 && facingDot < 0.7f) delta.x = delta.z = 0.0f;
            const RwInt32 result = slideFromBody(&delta);
            if (result == 3 || isZero(delta))
            {
                land(delta);
                return;
            }
            Translate(delta);
            lastMove = delta;
            return;
        }
        case 4:
        {
            if (stickClass > 0) TurnToward(&inputDirection, 400.0f * dt);
            if (stickClass != 0)
            {
                jumpSpeed += 100.0f * dt;
                if (jumpSpeed > 50.0f) jumpSpeed = 50.0f;
                jumpArc->horizontalSpeed = jumpSpeed;
            }
            const RwV3d facing = WorldFacing();
            RwV3d delta{0, 0, 0};
            jumpArc->Step(&facing, &up, dt, &delta);
            // This caps the drop per step, not per second, so one long frame cannot carry the
            // character far down.
            if (delta.y < -5.0f) delta.y = -5.0f;
            // Extra steering in the air: full stick gives 1200 * 0.03, or 36 units per second, on
            // top of the arc's own speed.
            delta.x += static_cast<RwReal>(stickClass) * inputDirection.x * dt * 0.03f;
            delta.z += static_cast<RwReal>(stickClass) * inputDirection.z * dt * 0.03f;
            if (groundCheck || delta.y >= 0.0f)
            {
                const RwInt32 result = slideFromBody(&delta);
                if (result != 3 && !isZero(delta))
                {
                    Translate(delta);
                    lastMove = delta;
                    return;
                }
            }
            land(delta);
            return;
        }
        case 6:
        case 9:
        {
            RwV3d d = WorldFacing();
            if (state == 6) d = RwV3d{-d.x, -d.y, -d.z};
            const RwV3d worldUp = frame != nullptr ? RwFrameGetWorldMatrix(frame)->up : up;
            RwV3d delta{0, 0, 0};
            jumpArc->Step(&d, &worldUp, dt, &delta);
            MoveAndSlide(&delta, 10.0f, CollisionMask::AllButCamera, 0, 1, nullptr);
            // A push that no longer moves the body ends the first part at once, without waiting
            // for its clip.
            if (isZero(delta))
                ChangeState(state == 6 ? 7 : 10);
            else
                Translate(delta);
            return;
        }
        default:
            return;
    }
}

// Hands back the registry's result, which the jump and fall need to recognise a landing. Without a
// registry it returns 0 and leaves the step as it was.
RwInt32 MainCharCh00::slideFromBody(RwV3d* delta)
{
    const RwV3d from = WorldPosition();
    CollisionRegistry* registry = GetCollisionRegistry();
    return registry != nullptr ? registry->MoveAndSlide(this, &from, delta, 10.0f,
                                                        CollisionMask::AllButCamera, 0, 1, nullptr)
                               : 0;
}

// The gauge goes into the record before the swap, so it is there when the next character comes in.
// The player is looked up after the swap, because only then does the stage name the new one.
void MainCharCh00::SwapBack()
{
    if (ProgressRecord* record = GetProgressRecord()) record->carriedValue = specialGauge;
    SwapPlayerCharacter(0);
    StageWorld* world = GetStageWorld();
    ::MainChar* next = world != nullptr ? world->GetPlayer() : nullptr;
    RetargetCameras();
    if (loopSound.IsValid()) GetPlayerOutlets()->StopSound(loopSound);
    loopSound = SoundHandle{};
    PlaySoundAt(1125);
    // If the swap left this character as the player, it must not send the message to itself.
    if (next != nullptr && next != this) next->OnMessage(Message::StageGoal, 100, this, 0);
    SinkOutOfPlay();
    groundPosition.y -= 500.0f;
}

RwAtomic* ForwardAtomicRender(RwAtomic* atomic)
{
    StageWorld* world = GetStageWorld();
    RwAtomicCallBackRender draw = world != nullptr ? world->savedAtomicRender : nullptr;
    // Forwarding to itself would never end.
    if (draw == nullptr || draw == ForwardAtomicRender) draw = RwAtomicDefaultRenderCallback;
    draw(atomic);
    return atomic;
}

// There is a single slot, so only the first callback found is saved. Leaving out the forwarder
// itself keeps a second installation on the same atomic from saving it.
RwAtomic* InstallAtomicRenderForwarder(RwAtomic* atomic)
{
    if (atomic == nullptr) return nullptr;
    StageWorld* world = GetStageWorld();
    const RwAtomicCallBackRender current = RwAtomicGetRenderCallBack(atomic);
    if (world != nullptr && world->savedAtomicRender == nullptr && current != ForwardAtomicRender)
        world->savedAtomicRender = current;
    RwAtomicSetRenderCallBack(atomic, ForwardAtomicRender);
    return atomic;
}

// Scripts are meant for the character that returns, so the swap comes first and the event is
// passed on. Passing it to itself would only start another swap.
void MainCharCh00::BeginScriptedControl(RwInt32 eventNumber, RwInt32 mode, void* data)
{
    SwapBack();
    StageWorld* world = GetStageWorld();
    ::MainChar* next = world != nullptr ? world->GetPlayer() : nullptr;
    if (next != nullptr && next != this) next->BeginScriptedControl(eventNumber, mode, data);
}

} // namespace player
