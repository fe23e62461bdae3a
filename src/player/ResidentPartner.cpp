/*
 * Drives a standing partner as a small motion machine. SetMotion filters a request, handles the
 * effects tied to the motion and plays its clip; at the clip's end OnClipEnd picks a follow-up and
 * calls SetMotion again. Update adds the changes that depend on the player's distance and keeps
 * the talk marker and the other marker from showing together. While a scripted command runs,
 * Update hands over to UpdateCommand, and a command that waits for a clip is finished in
 * OnClipEnd. Place must come before Update, since it sets the first motion and looks up the
 * player.
 */
#include "src/player/ResidentPartner.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "src/common/stageservices.h"
#include "src/services/random.h"
#include "src/services/vec3.h"

namespace player
{
namespace
{
constexpr RwInt32 kMarkerEffect = 706;
// The motion field before the first SetMotion: no motion uses it.
constexpr RwInt32 kNoMotion = 50;
} // namespace

RwInt32 ResidentPartner::LoadModelByType(const char* modelFile, const char* animationFile,
                                         const char* clipFile, RwInt32 objectType)
{
    // Stored before the base load, so GetObjectType answers with the new type from here on, even
    // if the load fails.
    type = objectType;
    return StagePartner::LoadModel(modelFile, animationFile, clipFile);
}

RwInt32 ResidentPartner::Place(const RwMatrix* matrix)
{
    if (StagePartner::Place(matrix) == 0) return 0;
    clipEnd = &ResidentPartner::OnClipEnd;
    // SetMotion drops a request for the motion already running. Setting 50 first lets the request
    // below through even when the partner was last in 12 or 0.
    motion = kNoMotion;
    SetMotion(InHomeStage() ? 12 : 0);
    markerEffect = EffectSlot{};
    markerEffect.serial = -1;
    StageWorld* world = GetStageWorld();
    player = world != nullptr ? world->GetPlayer() : nullptr;
    return 1;
}

void ResidentPartner::SetMotion(RwInt32 m)
{
    // A dropped request leaves motion, clip and effects untouched, so asking for 0 at the end of
    // clip 0 does not call Play again.
    if (m == motion || m > 17) return;
    RwReal blend = 0.1f;
    switch (m)
    {
        case 0:
            if (motion == 6)
            {
                // Leaving pose 6: the marker goes, and a talk point without its
                // marker shows it again.
                StopOwnedEffect(markerEffect);
                if (talkPoint != nullptr && talkEffect.handle == nullptr && rootFrame != nullptr)
                    PlayIntoSlot(talkEffect, PartnerEffect::TalkMarker,
                                 RwFrameGetWorldMatrix(rootFrame), true);
                blend = 0.0f;
            }
            break;
        // These four are refused before motion is stored, so the running motion stays current when
        // OnClipEnd asks for 2.
        case 2:
        case 3:
        case 13:
        case 15:
            return;
        case 4:
        {
            StopOwnedEffect(markerEffect);
            stopTalkMarker();
            const RwV3d at = RootPosition();
            PlaySoundAt(PartnerEffect::WalkStartSound, &at);
            break;
        }
        case 7:
            if (rootFrame != nullptr)
                PlayIntoSlot(markerEffect, kMarkerEffect, RwFrameGetWorldMatrix(rootFrame), true);
            break;
        case 12:
        case 14:
        case 16:
        case 17:
            blend = 0.2f;
            break;
        default:
            break;
    }
    // Stored even without a model, so Update's choices by motion still work.
    motion = m;
    if (model != nullptr) model->Play(m, &ResidentPartner::OnClipEnd, blend, this, 1.0f);
}

void ResidentPartner::OnClipEnd(RwInt32 clip, void* data)
{
    auto* self = static_cast<ResidentPartner*>(data);
    switch (clip)
    {
        // Half the time this asks for 1, a quarter for 2 and a quarter for 0. SetMotion drops the
        // last two, so motion stays 0 in the other half.
        case 0:
            if (RandomNext() & 1)
                self->SetMotion(1);
            else
                self->SetMotion((RandomNext() & 1) ? 2 : 0);
            break;
        case 1:
        case 2:
        case 4:
            self->SetMotion(0);
            break;
        case 12:
            self->SetMotion((RandomNext() & 1) ? 17 : 16);
            break;
        case 13:
            self->SetMotion(14);
            break;
        case 15:
            self->SetMotion(12);
            break;
        case 16:
        case 17:
            // On the other coin side nothing is requested and motion stays 16 or 17.
            if ((RandomNext() & 1) == 0) self->SetMotion(12);
            break;
        default:
            break;
    }
    // The switch may already have chosen a follow-up, such as 17 after clip 12. A finished command
    // puts 0 over it and then reports that it is done.
    if (self->commandState == CommandActionWait)
    {
        self->commandState = CommandIdle;
        self->actionClip = 0;
        self->SetMotion(0);
        self->queueDoneEvent();
    }
}

RwInt32 ResidentPartner::Update(RwReal dt)
{
    if (rootFrame == nullptr) return 1;
    PlayerOutlets* out = GetPlayerOutlets();
    const RwMatrix* world = RwFrameGetWorldMatrix(rootFrame);
    if (talkEffect.handle != nullptr) out->SetEffectMatrix(talkEffect.handle, world);
    if (markerEffect.handle != nullptr)
    {
        // The talk marker wins: as soon as it is live the other marker is stopped instead of
        // moved.
        if (talkEffect.handle != nullptr)
            StopOwnedEffect(markerEffect);
        else if (type == 120 && centreFrame != nullptr)
        {
            // This one's marker hangs below its centre.
            RwMatrix lowered = *world;
            // Only the height comes from the centre: with the centre at 50 the marker hangs at 30,
            // while x, z and the rotation stay the root's.
            lowered.pos.y = RwFrameGetWorldMatrix(centreFrame)->pos.y - 20.0f;
            out->SetEffectMatrix(markerEffect.handle, &lowered);
        }
        else
            out->SetEffectMatrix(markerEffect.handle, world);
    }
    if (commandState != CommandIdle) return UpdateCommand(dt);
    // Without a player the distance stays huge, so 12 and 0 greet nobody and 16 falls back to 12.
    RwReal distance = 1e30f;
    if (player != nullptr)
        if (const RwV3d* at = player->GetPosition())
        {
            RwV3d to = vec3::sub(*at, RootPosition());
            // Height is left out, so a player on a ledge straight above counts as near.
            to.y = 0.0f;
            distance = vec3::length(to);
        }
    auto greet = [this](RwInt32 near)
    {
        if (player != nullptr) player->OnMessage(Message::PartnerNotice, type, this, near);
    };
    switch (motion)
    {
        case 12:
            // Both tests are strict: at exactly 30 neither 12 nor 16 changes.
            if (distance < kGreetDistance)
            {
                greet(1);
                SetMotion(16);
            }
            break;
        case 16:
            if (distance > kGreetDistance)
            {
                greet(0);
                SetMotion(12);
            }
            break;
        case 0:
            if (distance < kGreetDistance)
            {
                greet(1);
                SetMotion(1);
            }
            break;
        default:
            break;
    }
    StagePartner::Update(dt);
    return 1;
}

RwInt32 ResidentPartner::Release()
{
    StopOwnedEffect(markerEffect);
    return StagePartner::Release();
}

void ResidentPartner::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                                GameMessageParam param)
{
    if (message == Message::PartnerDirection)
    {
        const RwV3d* direction = reinterpret_cast<const RwV3d*>(param);
        // A negative dot product means the direction points more than 90 degrees away from where
        // the partner faces. The message ends here whether or not it starts motion 4.
        if (direction != nullptr && vec3::dot(Forward(), *direction) < 0.0f) SetMotion(4);
        return;
    }
    StagePartner::OnMessage(message, senderType, sender, param);
}
} // namespace player
