/*
 * Runs the body of one stage character and the commands a script gives it. LoadModel reads the
 * clump and animation from the pack stream; Place must follow, since it sets the root frame, finds
 * the centre frame the shadow hangs on and resets the command state. RunCommand then sets
 * commandState and either queues the given event at once or keeps it in doneEvent, and
 * UpdateCommand carries the state on. The talk hook works beside this: SetTalkEvent arms it and
 * OnMessage runs its event. Release must come before deletion, because the defaulted destructor
 * does not destroy the clump or the model.
 */
#include "src/player/Partner.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/common/effectservices.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/effects/CharacterSizes.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace player
{
namespace
{
// Measured on the ground plane, since walkCommand zeroes the height difference first: a target
// straight above the partner counts as reached.
constexpr RwReal kArriveDistance = 5.0f;
constexpr RwReal kWalkSpeed = 70.0f;
constexpr RwReal kTurnRate = 300.0f;
// The part of a walking step that collision may leave for the step to count
// as blocked.
constexpr RwReal kBlockedShare = 0.01f;
} // namespace

bool EffectStillOwned(const EffectSlot& slot)
{
    return slot.handle != nullptr &&
           GetPlayerOutlets()->GetEffectSerial(slot.handle) == slot.serial;
}

void StopOwnedEffect(EffectSlot& slot)
{
    if (EffectStillOwned(slot)) GetPlayerOutlets()->StopEffect(slot.handle);
    slot = EffectSlot{};
}

// Does not stop what the slot held before, so the caller tests for an empty slot first, as
// SetTalkEvent does.
void PlayIntoSlot(EffectSlot& slot, RwInt32 number, const RwMatrix* matrix, bool loop)
{
    PlayerOutlets* out = GetPlayerOutlets();
    slot.handle = out->PlayEffect(number, matrix);
    if (slot.handle == nullptr)
    {
        slot = EffectSlot{};
        return;
    }
    // Read right after the play, while the handle still stands for this effect: EffectStillOwned
    // compares against it later.
    slot.serial = out->GetEffectSerial(slot.handle);
    if (loop) out->SetEffectLoop(slot.handle);
}

void PlaySoundAt(RwInt32 id, const RwV3d* position)
{
    GetPlayerOutlets()->PlaySound(id, 0, position);
}

void QueuePartnerEvent(RwInt32 eventNumber)
{
    if (eventNumber == 0) return;
    if (StageEventManager* events = GetStageEventManager()) events->QueueEvent(0, eventNumber);
}

// Without a stage world the answer is false, so becomeIdle then falls back to motion 0.
bool InHomeStage()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr && world->GetStageNumber() == 0;
}

RwFrame* FindChildFrame(RwFrame* root, const char* name)
{
    if (root == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof(search.name) - 1);
    RwFrameForAllChildren(root, FindFrameByName, &search);
    return search.found;
}

AnimController* LoadPropController(RwClump* clump, const char* animation, const char* clips)
{
    if (clump == nullptr)
    {
        // Even without a model the animation is the next object in the stream, so it has to be
        // read and dropped or the following read would get it instead.
        DropStreamAnimation(animation);
        return nullptr;
    }
    // A refused or missing clip table has moved the stream past the prop's
    // animation all the same.
    auto* controller = new AnimController;
    if (controller->Load(clump, animation, clips) != 0) return controller;
    controller->Release();
    delete controller;
    return nullptr;
}

void DropStreamAnimation(const char* animation)
{
    VpkReader& reader = VpkReader::Instance();
    // The earlier setting is put back at the end, so a caller that was already discarding goes on
    // doing so.
    const bool wasDiscarding = reader.GetDiscard();
    reader.SetDiscard(true);
    if (RwAnimation* dropped = reader.ReadAnimation(animation)) RwAnimationDestroy(dropped);
    reader.SetDiscard(wasDiscarding);
}

StagePartner::StagePartner()
{
    talkSound = SoundHandle{};
    arrivalSound = SoundHandle{};
}

RwV3d* StagePartner::GetPosition()
{
    return rootFrame != nullptr ? &RwFrameGetWorldMatrix(rootFrame)->pos : nullptr;
}

RwMatrix* StagePartner::GetMatrix()
{
    return rootFrame != nullptr ? RwFrameGetWorldMatrix(rootFrame) : nullptr;
}

// Returns a copy, with the origin for a partner without a frame. Forward and Right fall back to +z
// and +x in the same way.
RwV3d StagePartner::RootPosition()
{
    return rootFrame != nullptr ? RwFrameGetWorldMatrix(rootFrame)->pos : RwV3d{0, 0, 0};
}

RwV3d StagePartner::Forward()
{
    return rootFrame != nullptr ? RwFrameGetWorldMatrix(rootFrame)->at : RwV3d{0, 0, 1};
}

RwV3d StagePartner::Right()
{
    return rootFrame != nullptr ? RwFrameGetWorldMatrix(rootFrame)->right : RwV3d{1, 0, 0};
}

RwInt32 StagePartner::LoadModel(const char* modelFile, const char* animationFile,
                                const char* clipFile)
{
    // Named before they are read, so that a pack reader may fetch them ahead.
    PackPreload(modelFile);
    PackPreload(clipFile);
    // The pack stream is read in order: the clump first, then the animation inside Load. Swapping
    // the two would hand each reader the other's object.
    clump = VpkReader::Instance().ReadClump(modelFile);
    if (clump == nullptr)
    {
        // The stream object was not a model: the partner has no body, and
        // the caller drops it.
        DebugPrintf("partner: no model in the pack for %s\n", modelFile);
        return 0;
    }
    rootFrame = RwClumpGetFrame(clump);
    RwFrameMarkDirty(rootFrame);
    model = new AnimModel;
    model->Load(clump, animationFile, clipFile);
    motion = 0;
    clipEnd = nullptr;
    centreFrame = nullptr;
    talkSound = SoundHandle{};
    arrivalSound = SoundHandle{};
    return 1;
}

// The shadow needs the centreFrame that Place finds. The caster is known by the address of that
// frame's position, the same one RemoveShadowAndCollision passes to take it off, so both must run
// while the frame lives.
void StagePartner::AddShadowAndCollision()
{
    if (GetStageWorld() != nullptr)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->Register(this, GetObjectType());
    ShadowManager* shadows = GetShadowManager();
    if (shadows != nullptr && centreFrame != nullptr)
        shadows->AddCaster(&RwFrameGetWorldMatrix(centreFrame)->pos,
                           GetCharacterRadius(GetObjectType()), 1, 1, nullptr);
}

void StagePartner::RemoveShadowAndCollision()
{
    ShadowManager* shadows = GetShadowManager();
    if (shadows != nullptr && centreFrame != nullptr)
        shadows->RemoveCaster(&RwFrameGetWorldMatrix(centreFrame)->pos);
    if (GetStageWorld() != nullptr)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->Unregister(this, GetObjectType());
}

RwInt32 StagePartner::Place(const RwMatrix* matrix)
{
    if (rootFrame == nullptr) return 0;
    RwFrameTransform(rootFrame, matrix, rwCOMBINEREPLACE);
    if (GetStageWorld() != nullptr)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->Register(this, GetObjectType());
    // Looked up before the shadow block below, which adds no caster when the model has no such
    // frame.
    centreFrame = FindChildFrame(rootFrame, "Center");
    ShadowManager* shadows = GetShadowManager();
    if (shadows != nullptr && centreFrame != nullptr)
        shadows->AddCaster(&RwFrameGetWorldMatrix(centreFrame)->pos,
                           GetCharacterRadius(GetObjectType()), 1, 1, nullptr);
    commandState = CommandIdle;
    followedMatrix = nullptr;
    actionClip = doneEvent = 0;
    talkPoint = nullptr;
    talkEffect = EffectSlot{};
    stopped = level = step = stamina = staminaMax = counter = 0;
    talkEvent = -1;
    talkSound = SoundHandle{};
    arrivalSound = SoundHandle{};
    arrivalSoundId = -1;
    moveRadius = 2.0f;
    inView = 1;
    speedScale = runScale = 1.0f;
    return 1;
}

void StagePartner::AdvanceAnimation(RwReal dt)
{
    if (model != nullptr) model->Update(dt);
}

// Runs the animation but no command; commands go through UpdateCommand. The answer is 1 while
// stamina is not 0, and Place starts it at 0.
RwInt32 StagePartner::Update(RwReal dt)
{
    AdvanceAnimation(dt);
    return stamina != 0 ? 1 : 0;
}

// Changes stepVector in place and does not move the partner; the caller passes the result to
// Translate. Without a registry or a stage world the step is left whole.
RwInt32 StagePartner::MoveWithCollision(RwV3d* stepVector, RwInt32 groundFollow, RwInt32 raise)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr || GetStageWorld() == nullptr) return 0;
    return registry->MoveAndSlide(this, GetPosition(), stepVector, moveRadius,
                                  CollisionMask::AllButCamera, groundFollow, raise, nullptr);
}

void StagePartner::Translate(const RwV3d& stepVector)
{
    if (rootFrame == nullptr) return;
    RwFrameTranslate(rootFrame, &stepVector, rwCOMBINEPOSTCONCAT);
}

// Clearing the number makes a second call do nothing, since 0 is not queued.
void StagePartner::queueDoneEvent()
{
    QueuePartnerEvent(doneEvent);
    doneEvent = 0;
}

// Leaves the state at CommandAction rather than idle: UpdateCommand then only advances the
// animation. The next RunCommand takes the partner for busy and calls queueDoneEvent, which finds
// the event already cleared.
void StagePartner::arrive(bool withSound)
{
    commandState = CommandAction;
    SetMotion(0);
    QueuePartnerEvent(doneEvent);
    // The sound needs an id of 0 or more, no stage world, and no handle held from an earlier
    // arrival. The handle is kept so that Release can stop it.
    if (withSound && arrivalSoundId >= 0 && !arrivalSound.IsValid() && GetStageWorld() == nullptr)
    {
        const RwV3d at = RootPosition();
        arrivalSound = GetPlayerOutlets()->PlaySound(arrivalSoundId, 1, &at);
    }
    doneEvent = 0;
}

// Turns first and then steps along the way the partner faces, not straight at the target, so the
// walk to a target at its side bends in a curve. dt comes in already scaled by speedScale.
void StagePartner::walkCommand(RwReal dt, bool withCollision, bool backwards)
{
    RwV3d toTarget = vec3::sub(targetPoint, RootPosition());
    toTarget.y = 0.0f;
    const RwReal distance = vec3::length(toTarget);
    if (distance < kArriveDistance)
    {
        arrive(!backwards);
        return;
    }
    RwV3d direction = vec3::scale(toTarget, 1.0f / distance);
    // Walking backwards turns the partner's back to the target, and the negative speed below then
    // moves it closer.
    if (backwards) direction = vec3::scale(direction, -1.0f);
    TurnFrameToward(rootFrame, &direction, dt * kTurnRate, 1);
    RwV3d stepVector = vec3::scale(Forward(), dt * (backwards ? -kWalkSpeed : kWalkSpeed));
    // Taken before the collision call, which changes stepVector. With dt 0.1 a full step is 7
    // units, and it counts as blocked when 0.07 or less is left of it on the ground plane.
    const RwReal wanted = std::hypot(stepVector.x, stepVector.z);
    if (withCollision) MoveWithCollision(&stepVector, 1, 1);
    Translate(stepVector);
    // Blocked counts as arrived, so that a script never waits on a point it
    // cannot reach: the collision took the whole step (a head-on wall leaves
    // only its rounding and the ground's pull). A step that leads away while
    // the partner turns toward a target behind it is no block: the walk
    // goes on.
    if (std::hypot(stepVector.x, stepVector.z) <= wanted * kBlockedShare) arrive(!backwards);
}

// Hidden returns before the animation call at the end, so the pose stands still while the partner
// is hidden.
RwInt32 StagePartner::UpdateCommand(RwReal dt)
{
    switch (commandState)
    {
        case CommandWalk:
        case CommandWalkFree:
        case CommandWalkBack:
            // The scaled dt also reaches AdvanceAnimation below, so the clip keeps pace with the
            // walk: at speedScale 2 and dt 0.1 the step is 14 units and the clip advances by 0.2.
            dt *= speedScale;
            walkCommand(dt, commandState == CommandWalk, commandState == CommandWalkBack);
            break;
        case CommandTurn:
            // The turn takes the direction as the frame's axis: a unit one;
            // a zero direction ends the turn at once.
            if (!vec3::normalise(targetDirection, targetDirection) ||
                TurnFrameToward(rootFrame, &targetDirection, dt * kTurnRate, 1) != 0)
            {
                commandState = CommandIdle;
                SetMotion(0);
                queueDoneEvent();
            }
            break;
        case CommandFollowMatrix:
            // Copied anew on each update through the pointer RunCommand stored, so the matrix must
            // outlive the command. The state has no end of its own: its event waits for the next
            // command.
            if (followedMatrix != nullptr && rootFrame != nullptr)
            {
                RwFrameTransform(rootFrame, followedMatrix, rwCOMBINEREPLACE);
                RwMatrixMarkChanged(RwFrameGetMatrix(rootFrame));
            }
            break;
        case CommandHidden:
            return 1;
        default:
            break;
    }
    AdvanceAnimation(dt);
    return 1;
}

RwInt32 StagePartner::Render()
{
    if (commandState != CommandHidden && clump != nullptr) RwClumpRender(clump);
    return 1;
}

void StagePartner::returnTalkPoint()
{
    if (talkPoint != nullptr) talkPoint->ReturnToPool();
    talkPoint = nullptr;
}

// The order matters: GetMatrix and the shadow's address both come from the clump's frames, so
// every link that uses them is cut first and the clump is destroyed after the model that was
// loaded on it.
RwInt32 StagePartner::Release()
{
    // The talk point outlives the partner in the objects' pool: left
    // attached it would read the partner after it is gone.
    returnTalkPoint();
    stopTalkMarker();
    // Whatever still points at the partner or its matrix lets go of it now:
    // the turntable's seats and the player posed on it.
    if (StageEventManager* events = GetStageEventManager())
        if (SpecialObjectManager* specials = events->GetSpecialObjectManager())
            specials->ForgetRider(this);
    if (StageWorld* world = GetStageWorld())
        if (::MainChar* player = world->GetPlayer()) player->ForgetFollowedMatrix(GetMatrix());
    if (GetStageWorld() != nullptr)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->Unregister(this, GetObjectType());
    ShadowManager* shadows = GetShadowManager();
    if (shadows != nullptr && centreFrame != nullptr)
        shadows->RemoveCaster(&RwFrameGetWorldMatrix(centreFrame)->pos);
    if (arrivalSound.IsValid())
    {
        GetPlayerOutlets()->StopSound(arrivalSound);
        arrivalSound = SoundHandle{};
    }
    if (model != nullptr)
    {
        model->Release();
        delete model;
        model = nullptr;
    }
    if (clump != nullptr) RwClumpDestroy(clump);
    clump = nullptr;
    rootFrame = nullptr;
    centreFrame = nullptr;
    return 1;
}

// Looks the clip up by position: action 8 gives clip 10, action 13 gives 500, and so does anything
// outside 0 to 17. Object type 121 differs in action 7 alone, where it gets clip 9 instead of 7.
RwInt32 StagePartner::MapActionToClip(RwInt32 actionCode)
{
    static constexpr RwInt32 clips[] = {0,  1,  3,  5,  6,   7,  8, 7, 10,
                                        11, 12, 14, 12, 500, 14, 4, 6, 17};
    if (actionCode == 7 && GetObjectType() == 121) return 9;
    if (actionCode < 0 || actionCode >= static_cast<RwInt32>(std::size(clips))) return 500;
    return clips[actionCode];
}

// Throws doneEvent away without queuing it. RunCommand therefore calls queueDoneEvent for a busy
// partner before it reaches a case.
void StagePartner::becomeIdle()
{
    commandState = CommandIdle;
    followedMatrix = nullptr;
    actionClip = 0;
    SetMotion(InHomeStage() ? 10 : 0);
    doneEvent = 0;
}

void StagePartner::stopTalkSound()
{
    if (talkSound.IsValid()) GetPlayerOutlets()->StopSound(talkSound);
}

void StagePartner::stopTalkMarker()
{
    if (talkEffect.handle != nullptr) StopOwnedEffect(talkEffect);
}

// What parameter holds depends on code: a pointer to a position or direction for 1 to 4, to a
// matrix for 5 and 6, an action number for 7 and 8, a show flag for 9. Codes 1, 2 and 7, and 6
// with a matrix, keep givenEvent in doneEvent for later.
void StagePartner::RunCommand(RwInt32 code, RwInt32 givenEvent, std::intptr_t parameter)
{
    // A command that gets cut off still queues its event, so that a script waiting for it can go
    // on.
    if (commandState != CommandIdle) queueDoneEvent();
    const bool wasHidden = commandState == CommandHidden;
    // Code 9 is left out because its own case adds or removes the shadow and the collision.
    if (wasHidden && code != 9) AddShadowAndCollision();
    const RwV3d* point = reinterpret_cast<const RwV3d*>(parameter);
    const RwMatrix* matrix = reinterpret_cast<const RwMatrix*>(parameter);
    switch (code)
    {
        case 0:
            // For an idle partner the command does nothing, and givenEvent is not queued.
            if (commandState == CommandIdle) break;
            becomeIdle();
            QueuePartnerEvent(givenEvent);
            break;
        case 1:
            // A partner sent off while its talk marker shows takes the marker down and plays a
            // sound. The talk event itself stays set.
            if (talkEffect.handle != nullptr)
            {
                stopTalkMarker();
                stopTalkSound();
                const RwV3d at = RootPosition();
                PlaySoundAt(PartnerEffect::WalkStartSound, &at);
            }
            doneEvent = givenEvent;
            commandState = CommandWalk;
            SetMotion(5);
            if (point != nullptr) targetPoint = *point;
            break;
        case 2:
            commandState = CommandTurn;
            doneEvent = givenEvent;
            SetMotion(5);
            if (point != nullptr) targetDirection = *point;
            break;
        case 3:
            if (point != nullptr && rootFrame != nullptr)
            {
                RwMatrix* local = RwFrameGetMatrix(rootFrame);
                // Only the position changes; the facing stays. Writing the matrix directly goes
                // past the frame functions, so the two calls below have to report the change.
                local->pos = *point;
                RwMatrixMarkChanged(local);
                RwFrameMarkDirty(rootFrame);
            }
            commandState = CommandIdle;
            QueuePartnerEvent(givenEvent);
            break;
        case 4:
            if (point != nullptr && rootFrame != nullptr)
            {
                RwV3d unit;
                if (vec3::normalise(unit, *point)) SetFrameDirection(rootFrame, &unit);
            }
            commandState = CommandIdle;
            QueuePartnerEvent(givenEvent);
            break;
        case 5:
            if (matrix != nullptr && rootFrame != nullptr)
            {
                // Copied once, unlike code 6, so the caller's matrix may change or go away
                // afterwards.
                RwFrameTransform(rootFrame, matrix, rwCOMBINEREPLACE);
                RwMatrixMarkChanged(RwFrameGetMatrix(rootFrame));
                RwFrameMarkDirty(rootFrame);
            }
            commandState = CommandIdle;
            QueuePartnerEvent(givenEvent);
            break;
        case 6:
            if (matrix != nullptr)
            {
                commandState = CommandFollowMatrix;
                doneEvent = givenEvent;
                followedMatrix = matrix;
                ShadowManager* shadows = GetShadowManager();
                // The shadow comes off while the partner follows; the same command with a null
                // matrix puts it back.
                if (shadows != nullptr && centreFrame != nullptr)
                    shadows->RemoveCaster(&RwFrameGetWorldMatrix(centreFrame)->pos);
            }
            else
            {
                commandState = CommandIdle;
                followedMatrix = nullptr;
                ShadowManager* shadows = GetShadowManager();
                if (shadows != nullptr && centreFrame != nullptr)
                    shadows->AddCaster(&RwFrameGetWorldMatrix(centreFrame)->pos,
                                       GetCharacterRadius(GetObjectType()), 1, 1, nullptr);
                QueuePartnerEvent(givenEvent);
            }
            break;
        case 7:
        case 8:
            if (parameter == -1)
            {
                becomeIdle();
                QueuePartnerEvent(givenEvent);
                break;
            }
            commandState = code == 7 ? CommandActionWait : CommandAction;
            actionClip = MapActionToClip(static_cast<RwInt32>(parameter));
            SetMotion(actionClip);
            // Code 7 holds the event back for the end of the action, code 8 lets the script go on
            // at once; both start the same clip.
            if (code == 7)
                doneEvent = givenEvent;
            else
                QueuePartnerEvent(givenEvent);
            break;
        case 9:
            // Any value but 0 shows the partner. Only hiding queues givenEvent.
            if (parameter != 0)
            {
                if (commandState == CommandHidden) commandState = CommandIdle;
                AddShadowAndCollision();
            }
            else
            {
                commandState = CommandHidden;
                RemoveShadowAndCollision();
                QueuePartnerEvent(givenEvent);
            }
            break;
        default:
            break;
    }
    // UpdateCommand does not advance the animation of a hidden partner, so its matrices are
    // brought up to date when it comes back.
    if (wasHidden && code != 9 && model != nullptr) model->UpdateMatrices();
}

void StagePartner::SetTalkEvent(RwInt32 eventNumber)
{
    if (eventNumber == -1 && talkEvent != -1)
    {
        talkEvent = -1;
        // Given back, not only forgotten: a talk point left attached stays
        // selectable and the next talk event would take a second one.
        returnTalkPoint();
        stopTalkMarker();
        return;
    }
    // With a hook already in place only the number changes: the talk point and the marker are not
    // taken a second time.
    talkEvent = eventNumber;
    if (talkPoint == nullptr)
        if (InteractiveObjectManager* objects = GetInteractiveObjectManager())
            talkPoint = objects->AcquireObject(224, reinterpret_cast<std::intptr_t>(this), 0);
    if (talkEffect.handle == nullptr && rootFrame != nullptr)
        PlayIntoSlot(talkEffect, PartnerEffect::TalkMarker, RwFrameGetWorldMatrix(rootFrame), true);
}

void StagePartner::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                             GameMessageParam param)
{
    (void)senderType;
    (void)param;
    if (message != Message::TalkPointReached) return;
    // Our own talk point sends this after it has gone back to the pool: kept,
    // the pointer would block the next talk hook and hand back whichever
    // partner's point the pool gives out next. A talk through any other
    // sender leaves the point attached, so it is given back here.
    const bool pointLeftAlready =
        talkPoint != nullptr && sender == static_cast<GameObject*>(talkPoint);
    if (pointLeftAlready) talkPoint = nullptr;
    if (talkEvent <= 0) return;
    // Copied out because talkEvent is cleared before the event runs, so that one talk runs it
    // once.
    const RwInt32 event = talkEvent;
    talkEvent = -1;
    returnTalkPoint();
    stopTalkMarker();
    // Last, so that the event may give this partner a new talk hook.
    if (StageEventManager* events = GetStageEventManager()) events->RunEvent(event);
}

} // namespace player
