/*
 * Plays one character, or a pair that acts as one partner. One matrix, reference, says where the
 * duo stands, and placeBoth sets each model off to its side of it; code that moves the first model
 * alone must bring reference back in line, or the next placement jumps back. RunCommand handles
 * the placing commands itself and leaves the rest to the base, UpdateCommand moves the duo, and
 * OnDuoClipEnd finishes commands that wait for a clip. For a pair, two body objects carry the
 * members' collision and shadows.
 */
#include "src/player/PartnerDuo.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/stageservices.h"
#include "src/common/visualservices.h"
#include "src/framework/VPKlib.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"
#include "src/services/vec3.h"

namespace player
{
namespace
{
constexpr RwReal kTurnRate = 300.0f;
constexpr RwReal kWalkSpeed = 100.0f;
constexpr RwInt32 kWalkLoop = 2002;

// Needed after a local matrix is written directly: the frame could otherwise go on giving out its
// old world matrix.
void markMoved(RwFrame* frame)
{
    RwMatrixMarkChanged(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}
} // namespace

// The pair's bodies -------------------------------------------------------------------

RwV3d* DuoMemberBody::GetPosition()
{
    return frame != nullptr ? &RwFrameGetWorldMatrix(frame)->pos : nullptr;
}

// The type and the centre frame have to be set before Attach, which registers with both. The frame
// still belongs to its clump.
void DuoMemberBody::Bind(RwInt32 bodyType, RwFrame* bodyFrame)
{
    type = bodyType;
    frame = bodyFrame;
    centreFrame = FindChildFrame(frame, "Center");
    Attach();
}

void DuoMemberBody::Attach()
{
    // The flag pairs each Attach with one Detach, so that repeated show or hide commands do not
    // stack up casters or registrations.
    if (attached) return;
    attached = true;
    if (GetStageWorld() != nullptr)
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Register(this, type);
    if (ShadowManager* shadows = GetShadowManager())
        if (centreFrame != nullptr)
            shadows->AddCaster(&RwFrameGetWorldMatrix(centreFrame)->pos, 6.0f, 1, 1, nullptr);
}

void DuoMemberBody::Detach()
{
    if (!attached) return;
    attached = false;
    if (GetStageWorld() != nullptr)
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, type);
    if (ShadowManager* shadows = GetShadowManager())
        if (centreFrame != nullptr) shadows->RemoveCaster(&RwFrameGetWorldMatrix(centreFrame)->pos);
}

// The duo -----------------------------------------------------------------------------

void PartnerDuo::placeOnSide(RwFrame* frame, const RwMatrix& at, RwReal side)
{
    if (frame == nullptr) return;
    RwFrameTransform(frame, &at, rwCOMBINEREPLACE);
    RwMatrix* local = RwFrameGetMatrix(frame);
    // side is a factor along the matrix's right axis: 1 is a full kSideOffset that way, -1 the
    // same distance the other way, and 0 the matrix itself.
    local->pos = vec3::add(local->pos, vec3::scale(at.right, kSideOffset * side));
    markMoved(frame);
}

void PartnerDuo::placeBoth()
{
    placeOnSide(rootFrame, reference, ownSide());
    if (isPair()) placeOnSide(secondFrame, reference, 1.0f);
}

// Takes the model's matrix as it is, without removing the side offset, so reference and model
// share one place until the next placement on a side.
void PartnerDuo::takeReferenceFromModel()
{
    if (rootFrame != nullptr) reference = *RwFrameGetWorldMatrix(rootFrame);
}

RwV3d* PartnerDuo::GetPosition()
{
    return isPair() ? &reference.pos : StagePartner::GetPosition();
}

RwInt32 PartnerDuo::LoadModel(const char* modelFile, const char* animationFile,
                              const char* clipFile)
{
    // A pair's two models come from Init, which calls the base loader by its qualified name and so
    // passes this refusal by.
    if (isPair()) return 0;
    return StagePartner::LoadModel(modelFile, animationFile, clipFile);
}

RwInt32 PartnerDuo::Init()
{
    const bool first17 = kind == kCh17;
    // Set before the read, so that the model's textures are looked for in its own folder; a pair
    // sets it again for its second model.
    RwImageSetSearchPath(first17 ? "models\\object\\ch17\\" : "models\\object\\ch16\\");
    const RwInt32 loaded = first17 ? StagePartner::LoadModel("models\\object\\ch17\\ch17.dff",
                                                             "models\\object\\ch17\\ch17.anm",
                                                             "models\\object\\ch17\\ch17.anc")
                                   : StagePartner::LoadModel("models\\object\\ch16\\ch16.dff",
                                                             "models\\object\\ch16\\ch16.anm",
                                                             "models\\object\\ch16\\ch16.anc");
    if (loaded == 0) return 0;
    duoMotion = 0;
    _rwMatrixSetIdentity(&reference);
    if (!isPair()) return 1;
    RwImageSetSearchPath("models\\object\\ch17\\");
    secondClump = VpkReader::Instance().ReadClump("models\\object\\ch17\\ch17.dff");
    if (secondClump == nullptr) return 0;
    secondFrame = RwClumpGetFrame(secondClump);
    RwFrameMarkDirty(secondFrame);
    secondModel = new AnimModel;
    secondModel->Load(secondClump, "models\\object\\ch17\\ch17.anm",
                      "models\\object\\ch17\\ch17.anc");
    // What the base hangs on its centre frame lies far below the stage.
    centreFrame = RwFrameCreate();
    const RwV3d below{0, -500, 0};
    // The pair owns this frame, which is part of no clump, so Release has to destroy it.
    RwFrameTranslate(centreFrame, &below, rwCOMBINEREPLACE);
    bodies[0] = new DuoMemberBody;
    bodies[1] = new DuoMemberBody;
    return 1;
}

RwInt32 PartnerDuo::Place(const RwMatrix* matrix)
{
    if (rootFrame == nullptr || matrix == nullptr) return 0;
    if (!isPair())
    {
        if (StagePartner::Place(matrix) == 0) return 0;
    }
    else
    {
        // The base Place is left out for a pair: it would look up centreFrame in the first model
        // and overwrite the frame made in Init, which Release destroys as the pair's own.
        if (GetStageWorld() != nullptr)
            if (CollisionRegistry* registry = GetCollisionRegistry())
                registry->Register(this, kind);
        speedScale = runScale = 1.0f;
        commandState = CommandIdle;
        doneEvent = 0;
        followedMatrix = nullptr;
        talkEvent = -1;
        talkPoint = nullptr;
        talkEffect = EffectSlot{};
        talkSound = arrivalSound = SoundHandle{};
        arrivalSoundId = 0;
        moveRadius = 2.0f;
        stopped = level = step = stamina = staminaMax = 0;
        inView = 1;
    }
    reference = *matrix;
    placeBoth();
    if (isPair())
    {
        bodies[0]->Bind(128, rootFrame);
        bodies[1]->Bind(129, secondFrame);
    }
    clipEnd = &PartnerDuo::OnDuoClipEnd;
    commandState = CommandIdle;
    doneEvent = 0;
    followedMatrix = nullptr;
    talkEvent = -1;
    if (model != nullptr) model->Play(0, isPair() ? clipEnd : nullptr, 0.0f, this, 1.0f);
    if (secondModel != nullptr) secondModel->Play(0, nullptr, 0.0f, nullptr, 1.0f);
    motionSound = otherSound = walkSound = SoundHandle{};
    duoMotion = 0;
    return 1;
}

void PartnerDuo::stopSound(SoundHandle& handle)
{
    if (!handle.IsValid()) return;
    GetPlayerOutlets()->StopSound(handle);
    handle = SoundHandle{};
}

void PartnerDuo::playClip(RwInt32 clip, RwReal blend)
{
    if (model != nullptr) model->Play(clip, &PartnerDuo::OnDuoClipEnd, blend, this, 1.0f);
    // No callback here: both models play the same clip, and the first one's report is enough to
    // end a command once.
    if (secondModel != nullptr) secondModel->Play(clip, nullptr, blend, nullptr, 1.0f);
}

void PartnerDuo::SetMotion(RwInt32 m)
{
    // Catches repeats by the stored number. 5 is stored as 10 or 16, and 13 and 14 are not stored,
    // so asking for these again restarts their clip.
    if (m == duoMotion) return;
    switch (m)
    {
        case 0:
        case 5:
        case 9:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 17:
            break;
        // Numbers outside the list change nothing, among them the 500 that MapActionToClip gives
        // for an unknown action.
        default:
            return;
    }
    if (duoMotion == 17)
    {
        stopSound(motionSound);
        stopSound(otherSound);
    }
    const RwV3d at = RootPosition();
    const bool sounds = kind != kCh17;
    switch (m)
    {
        case 0:
        {
            // Motion 11 is left without a blend, and the models are put back on their sides.
            const bool fromPose = duoMotion == 11;
            duoMotion = 0;
            playClip(0, fromPose ? 0.0f : 0.1f);
            if (fromPose) placeBoth();
            break;
        }
        case 5:
        {
            // After motion 15 the walk takes clip 16 instead of 10 and starts without the sound.
            // duoMotion still reads 15 when that clip has ended, because the 16 that endCommand
            // asks for is not on the list above.
            const bool rising = duoMotion == 15 || duoMotion == 16;
            duoMotion = rising ? 16 : 10;
            playClip(duoMotion, 0.0f);
            if (!rising && sounds) PlaySoundAt(2003, &at);
            break;
        }
        case 9:
        case 12:
            duoMotion = m;
            playClip(m, 0.0f);
            // These scenes play on the reference itself.
            placeOnSide(rootFrame, reference, 0.0f);
            if (isPair()) placeOnSide(secondFrame, reference, 0.0f);
            if (m == 9 && sounds) PlaySoundAt(2001, &at);
            break;
        case 11:
            duoMotion = 11;
            playClip(11, 0.0f);
            if (sounds) PlaySoundAt(2003, &at);
            break;
        case 13:
        case 14:
            playClip(m, 0.0f);
            break;
        case 15:
            duoMotion = 15;
            playClip(15, 0.0f);
            break;
        case 17:
            duoMotion = 17;
            playClip(17, 0.1f);
            // A pair plays no sound here, and a valid handle keeps a second one from starting over
            // the first.
            if (!isPair() && !motionSound.IsValid())
                motionSound = GetPlayerOutlets()->PlaySound(kind == kCh16 ? 1301 : 1401, 1, &at);
            break;
        default:
            break;
    }
}

void PartnerDuo::endCommand(RwInt32 nextMotion)
{
    commandState = CommandIdle;
    actionClip = 0;
    SetMotion(nextMotion);
    queueDoneEvent();
}

// data is the duo that playClip passed in. Clip 12 goes over to 13 and ends the command, 14 leads
// into 15, and the end of 15 ends the command while duoMotion stays. After other clips except 16,
// a command ends only if it waits, so an action started with code 8 keeps its state.
void PartnerDuo::OnDuoClipEnd(RwInt32 clip, void* data)
{
    auto* self = static_cast<PartnerDuo*>(data);
    switch (clip)
    {
        case 12:
            self->endCommand(13);
            break;
        case 14:
            self->SetMotion(15);
            break;
        case 15:
            self->endCommand(16);
            break;
        case 16:
            break;
        default:
            if (self->commandState == CommandActionWait) self->endCommand(0);
            break;
    }
}

RwInt32 PartnerDuo::Update(RwReal dt)
{
    // UpdateCommand advances the animations itself, hence the return: going on would advance them
    // twice.
    if (commandState != CommandIdle) return UpdateCommand(dt);
    AdvanceAnimation(dt);
    if (secondModel != nullptr) secondModel->Update(dt);
    return 1;
}

RwInt32 PartnerDuo::UpdateCommand(RwReal dt)
{
    if (rootFrame == nullptr) return 1;
    switch (commandState)
    {
        case CommandWalk:
        {
            // Unlike the base walk this goes straight at the target, height included, without
            // collision or speedScale; the turn only changes the facing. For a way of (30, 0, 40)
            // and dt 0.1 the distance is 50, the factor 0.1 * 100 / 50 = 0.2 and the step (6, 0,
            // 8), 10 units long.
            const RwV3d to = vec3::sub(targetPoint, RootPosition());
            const RwReal distance = vec3::length(to);
            const RwV3d at = RootPosition();
            if (distance >= 5.0f)
            {
                RwV3d flat{to.x, 0.0f, to.z};
                if (vec3::normalise(flat, flat))
                    TurnFrameToward(rootFrame, &flat, dt * kTurnRate, 1);
                const RwV3d stepVector = vec3::scale(to, dt * kWalkSpeed / distance);
                RwFrameTranslate(rootFrame, &stepVector, rwCOMBINEPOSTCONCAT);
                RwFrameMarkDirty(rootFrame);
                if (kind != kCh17)
                {
                    // The first step starts the sound and later ones move it along; stopSound
                    // clears the handle on arrival, so the next walk starts it anew.
                    if (!walkSound.IsValid())
                        walkSound = GetPlayerOutlets()->PlaySound(kWalkLoop, 1, &at);
                    else if (AudioPlayer* audio = GetAudioPlayer())
                        audio->SetSEPosition(walkSound, &at.x);
                }
            }
            else
            {
                commandState = CommandIdle;
                queueDoneEvent();
                stopSound(walkSound);
            }
            takeReferenceFromModel();
            // The pair's ch17 walks on ch16's own matrix.
            if (isPair() && secondFrame != nullptr)
            {
                RwFrameTransform(secondFrame, &reference, rwCOMBINEREPLACE);
                markMoved(secondFrame);
            }
            break;
        }
        case CommandTurn:
        {
            RwV3d direction;
            const bool done = !vec3::normalise(direction, targetDirection) ||
                              TurnFrameToward(rootFrame, &direction, dt * kTurnRate, 1) != 0;
            // The model turns where it stands: the reference keeps 13 to its
            // side, so the duo does not drift a step further every frame.
            const RwMatrix turned = *RwFrameGetWorldMatrix(rootFrame);
            reference = turned;
            // The offset taken off here is the one placeBoth adds again, so the first model stays
            // on its spot and a pair's second is carried round it.
            reference.pos =
                vec3::sub(turned.pos, vec3::scale(turned.right, kSideOffset * ownSide()));
            placeBoth();
            if (done)
            {
                commandState = CommandIdle;
                SetMotion(0);
                queueDoneEvent();
            }
            break;
        }
        case CommandFollowMatrix:
            if (followedMatrix != nullptr)
            {
                reference = *followedMatrix;
                placeBoth();
            }
            break;
        case CommandActionWait:
            // Motion 15 lifts the duo, by 1 unit for a dt of 0.1, but only under a command that
            // waits for it. The second model takes the first one's matrix and so rises with it.
            if (duoMotion == 15)
            {
                const RwV3d rise{0, dt * 10.0f, 0};
                RwFrameTranslate(rootFrame, &rise, rwCOMBINEPOSTCONCAT);
                RwFrameMarkDirty(rootFrame);
                takeReferenceFromModel();
                if (isPair() && secondFrame != nullptr)
                {
                    RwFrameTransform(secondFrame, &reference, rwCOMBINEREPLACE);
                    markMoved(secondFrame);
                }
            }
            break;
        case CommandHidden:
            return 1;
        default:
            break;
    }
    // Both models get the same dt, which keeps their clips in step.
    AdvanceAnimation(dt);
    if (secondModel != nullptr) secondModel->Update(dt);
    return 1;
}

void PartnerDuo::attachBodies(bool attach)
{
    for (DuoMemberBody* body : bodies)
        if (body != nullptr)
        {
            if (attach)
                body->Attach();
            else
                body->Detach();
        }
}

void PartnerDuo::RunCommand(RwInt32 code, RwInt32 givenEvent, std::intptr_t parameter)
{
    // The bodies come back before the state is changed below, since the state is what tells that
    // the pair was hidden.
    if (isPair() && commandState == CommandHidden && code != 9) attachBodies(true);
    if (commandState != CommandIdle)
    {
        queueDoneEvent();
        if (isPair()) commandState = CommandIdle;
    }
    const RwV3d* point = reinterpret_cast<const RwV3d*>(parameter);
    switch (code)
    {
        case 3:
            // The base moves the first model's frame alone, so the duo is placed here through
            // reference. A null point keeps the old reference and sets the models on their sides
            // of it again.
            if (point != nullptr) reference.pos = *point;
            placeBoth();
            commandState = CommandIdle;
            QueuePartnerEvent(givenEvent);
            return;
        case 4:
            if (point != nullptr && rootFrame != nullptr)
            {
                RwV3d unit;
                if (vec3::normalise(unit, *point)) SetFrameDirection(rootFrame, &unit);
                takeReferenceFromModel();
                if (isPair()) placeOnSide(secondFrame, reference, 1.0f);
                // placeOnSide overwrites the frame before it reads the right axis, so it is given
                // a copy and not the frame's own world matrix.
                const RwMatrix turned = *RwFrameGetWorldMatrix(rootFrame);
                placeOnSide(rootFrame, turned, ownSide());
            }
            commandState = CommandIdle;
            QueuePartnerEvent(givenEvent);
            return;
        case 5:
            if (!isPair()) break;
            if (const auto* matrix = reinterpret_cast<const RwMatrix*>(parameter))
            {
                reference = *matrix;
                placeBoth();
            }
            commandState = CommandIdle;
            QueuePartnerEvent(givenEvent);
            return;
        case 9:
            // Covers just the members' shadows and collision; the base call below still changes
            // the state and handles the event.
            if (isPair()) attachBodies(parameter != 0);
            break;
        default:
            break;
    }
    StagePartner::RunCommand(code, givenEvent, parameter);
}

RwInt32 PartnerDuo::Render()
{
    if (!isPair()) return StagePartner::Render();
    if (commandState == CommandHidden) return 1;
    if (clump != nullptr) RwClumpRender(clump);
    if (secondClump != nullptr) RwClumpRender(secondClump);
    return 1;
}

RwInt32 PartnerDuo::Release()
{
    stopSound(motionSound);
    stopSound(otherSound);
    stopSound(walkSound);
    if (!isPair()) return StagePartner::Release();
    // The bodies go before the clumps, whose frames they point into.
    for (DuoMemberBody*& body : bodies)
    {
        if (body != nullptr) body->Release();
        delete body;
        body = nullptr;
    }
    // For a pair this is the frame made in Init. A single character's centre frame belongs to its
    // clump, and its release has already returned above.
    if (centreFrame != nullptr) RwFrameDestroy(centreFrame);
    centreFrame = nullptr;
    for (AnimModel** animation : {&model, &secondModel})
        if (*animation != nullptr)
        {
            (*animation)->Release();
            delete *animation;
            *animation = nullptr;
        }
    for (RwClump** body : {&clump, &secondClump})
        if (*body != nullptr)
        {
            RwClumpDestroy(*body);
            *body = nullptr;
        }
    rootFrame = secondFrame = nullptr;
    if (GetStageWorld() != nullptr)
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, kind);
    return 1;
}
} // namespace player
