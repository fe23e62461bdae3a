/*
 * Passes the bosses' sounds, effects, models and player queries on to engine services, and gives a
 * harmless result when a service is absent. BossEffect and BossSound keep the handle of what they
 * started and ask GetBossOutlets at each use, so a newly installed outlet also gets the calls for
 * older handles. BossModel owns either a clump or a bare frame, and GetFrame hides which, so a
 * part without a model can still be placed. MortalBoss adds the countdown after a hit and the
 * blink computed from it.
 */
#include "src/bosses/BossSupport.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffMan.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace bosses
{
namespace
{
BossOutlets defaultOutlets;
// Borrowed, not owned: nothing here deletes it, so an installed object has to live until another
// one, or null, replaces it.
BossOutlets* installedOutlets = nullptr;

// Passes the address of x, so a callee reading three floats depends on RwV3d keeping x, y and z
// side by side. Null stays null.
const float* AsFloats(const RwV3d* position)
{
    return position != nullptr ? &position->x : nullptr;
}
} // namespace

SoundHandle BossOutlets::PlaySound(RwInt32 id, const RwV3d* position, RwInt32 loop)
{
    AudioPlayer* audio = GetAudioPlayer();
    // Without an audio player the caller gets the same default handle that BossSound::Forget
    // stores, so the holder counts as empty.
    return audio != nullptr ? audio->PlaySE(id, loop, AsFloats(position)) : SoundHandle{};
}

bool BossOutlets::SoundSwitchedOff(RwInt32 id)
{
    const Framework* framework = GetFramework();
    const AudioPlayer* audio = GetAudioPlayer();
    return framework != nullptr && framework->noSound != 0 && audio != nullptr &&
           audio->FindSE(id) != nullptr;
}

void BossOutlets::StopSound(const SoundHandle& handle)
{
    if (AudioPlayer* audio = GetAudioPlayer()) audio->StopSE(handle);
}

void BossOutlets::MoveSound(const SoundHandle& handle, const RwV3d* position)
{
    if (AudioPlayer* audio = GetAudioPlayer()) audio->SetSEPosition(handle, AsFloats(position));
}

SpecEffHandle* BossOutlets::PlayEffect(RwInt32 number, const RwMatrix* matrix)
{
    SpecEffMan* effects = GetSpecEffMan();
    // A null result is what BossEffect::Play reports as false, whether the table or the matrix was
    // absent.
    return effects != nullptr && matrix != nullptr ? effects->PlaySpecEff(number, matrix) : nullptr;
}

RwUInt32 BossOutlets::GetEffectSerial(SpecEffHandle* effect)
{
    return effect != nullptr ? effect->GetSerial() : 0;
}

void BossOutlets::SetEffectMatrix(SpecEffHandle* effect, const RwMatrix* matrix)
{
    if (effect != nullptr && matrix != nullptr) effect->SetMatrix(matrix);
}

void BossOutlets::SetEffectLoop(SpecEffHandle* effect)
{
    if (effect != nullptr) effect->SetLoop();
}

void BossOutlets::StopEffect(SpecEffHandle* effect)
{
    if (effect != nullptr) effect->Stop();
}

BossOutlets& GetBossOutlets()
{
    return installedOutlets != nullptr ? *installedOutlets : defaultOutlets;
}

// The pointer is stored as given; null brings the default outlets back.
void SetBossOutlets(BossOutlets* outlets)
{
    installedOutlets = outlets;
}

bool BossEffect::Owned() const
{
    // A handle can pass to another effect, and then its serial differs from the stored one. The
    // null test comes first because an empty holder has serial 0, which is also the default
    // outlet's answer for a null handle.
    return handle != nullptr && GetBossOutlets().GetEffectSerial(handle) == serial;
}

// Overwrites the holder without stopping what it held, so a loop still running must be stopped
// first or nobody can reach it any more.
bool BossEffect::Play(RwInt32 number, const RwMatrix* matrix, bool loop)
{
    BossOutlets& out = GetBossOutlets();
    handle = out.PlayEffect(number, matrix);
    serial = handle != nullptr ? out.GetEffectSerial(handle) : 0;
    if (handle != nullptr && loop) out.SetEffectLoop(handle);
    return handle != nullptr;
}

void BossEffect::Follow(const RwMatrix* matrix) const
{
    if (matrix != nullptr && Owned()) GetBossOutlets().SetEffectMatrix(handle, matrix);
}

void BossEffect::Stop()
{
    // An effect that has passed to someone else is left alone, but the holder is emptied in both
    // cases, so Held turns false.
    if (Owned()) GetBossOutlets().StopEffect(handle);
    Drop();
}

void BossSound::Play(RwInt32 id, const RwV3d* position, RwInt32 loop)
{
    handle = GetBossOutlets().PlaySound(id, position, loop);
}

void BossSound::Loop(RwInt32 id, const RwV3d* position)
{
    if (!Playing()) Play(id, position, 1);
}

void BossSound::Move(const RwV3d* position) const
{
    if (Playing()) GetBossOutlets().MoveSound(handle, position);
}

void BossSound::Stop()
{
    if (Playing()) GetBossOutlets().StopSound(handle);
    Forget();
}

void PlayOnce(RwInt32 id, const RwV3d* position)
{
    GetBossOutlets().PlaySound(id, position, 0);
}

void PlayOnceEffect(RwInt32 number, const RwMatrix* matrix)
{
    GetBossOutlets().PlayEffect(number, matrix);
}

BossModel::~BossModel()
{
    Release();
}

void BossModel::Load(const char* dff, const char* anm, const char* anc, const char* imagePath)
{
    // Loading into a used model frees the old parts first. Only clip_ survives, as Release does
    // not reset it.
    Release();
    char folder[256] = {};
    if (imagePath != nullptr)
    {
        // An empty path changes nothing, so the images are sought wherever the previous model's
        // were.
        if (imagePath[0] != '\0') RwImageSetSearchPath(imagePath);
    }
    else if (MakeModelImagePath(dff, folder, sizeof folder) != 0)
        RwImageSetSearchPath(folder);
    // The clump comes from the open stream at its current place, so the order of Load calls has to
    // follow the order of models in the pack.
    clump_ = VpkReader::Instance().ReadClump(dff);
    if (clump_ == nullptr)
    {
        DebugPrintf("boss model \"%s\" could not be read; the part stands without it\n", dff);
        // Gives GetFrame something to return, so Place, World and attached parts work without a
        // clump.
        ownFrame_ = RwFrameCreate();
    }
    // The clips follow the clump in the stream, so they are read (and a
    // missing model's passed over) either way.
    if (anm != nullptr && anc != nullptr)
    {
        anim_ = new AnimModel;
        anim_->Load(clump_, anm, anc);
    }
}

// The source has to be a different model, because this one is released before the source is read.
void BossModel::LoadCopy(const BossModel& source, const char* anm, const char* anc)
{
    Release();
    if (source.clump_ != nullptr) clump_ = RwClumpClone(source.clump_);
    if (clump_ == nullptr)
    {
        // Reached when the source has no clump and also when cloning fails; the copy then takes
        // over only the source frame's local matrix.
        ownFrame_ = RwFrameCreate();
        if (RwFrame* from = source.GetFrame())
            RwFrameTransform(ownFrame_, RwFrameGetMatrix(from), rwCOMBINEREPLACE);
    }
    if (anm != nullptr && anc != nullptr)
    {
        anim_ = new AnimModel;
        anim_->Load(clump_, anm, anc);
    }
    else if (source.anim_ != nullptr)
    {
        anim_ = new AnimModel;
        anim_->LoadShared(source.anim_, clump_);
    }
}

// The clips go first because they were loaded against the clump. Each pointer is nulled after its
// object is destroyed, so a second call, such as the destructor's, finds nothing to do.
void BossModel::Release()
{
    if (anim_ != nullptr)
    {
        anim_->Release();
        delete anim_;
        anim_ = nullptr;
    }
    if (clump_ != nullptr)
    {
        RwClumpDestroy(clump_);
        clump_ = nullptr;
    }
    if (ownFrame_ != nullptr)
    {
        RwFrameDestroy(ownFrame_);
        ownFrame_ = nullptr;
    }
}

RwFrame* BossModel::GetFrame() const
{
    return clump_ != nullptr ? RwClumpGetFrame(clump_) : ownFrame_;
}

RwFrame* BossModel::FindExactFrame(const char* name) const
{
    RwFrame* root = GetFrame();
    if (clump_ == nullptr || root == nullptr) return nullptr;
    FrameSearch search;
    // Copies at most the buffer's size, so a longer name is cut and then searched for in its cut
    // form.
    std::snprintf(search.name, sizeof search.name, "%s", name);
    FindFrameByName(root, &search);
    return search.found;
}

RwFrame* BossModel::FindFrame(const char* name) const
{
    RwFrame* root = GetFrame();
    // Without a clump there are no named frames, so the model's own frame is returned with no
    // report; it is null only if nothing was loaded.
    if (clump_ == nullptr || root == nullptr) return root;
    if (RwFrame* found = FindExactFrame(name)) return found;
    DebugPrintf("boss model has no frame \"%s\"; its root stands in\n", name);
    return root;
}

void BossModel::Place(const RwMatrix* matrix) const
{
    PlaceFrame(GetFrame(), matrix);
}

const RwMatrix* BossModel::World() const
{
    return FrameWorld(GetFrame());
}

RwInt32 BossModel::Play(RwInt32 clip, AnimModelCallback handler, RwReal blend, void* data)
{
    // Stored before the test, so GetClip answers even for a part without clips. Such a part gets 0
    // back and its handler is not called here, so no clip end may be awaited from it.
    clip_ = clip;
    if (anim_ == nullptr || anim_->GetModelClump() == nullptr) return 0;
    return anim_->Play(clip, handler, blend, data, 1.0f);
}

RwV3d* BossModel::Advance(RwReal dt)
{
    return anim_ != nullptr && anim_->GetModelClump() != nullptr ? anim_->Update(dt) : nullptr;
}

void BossModel::Render() const
{
    if (clump_ != nullptr) RwClumpRender(clump_);
}

RwMatrix* FrameWorld(RwFrame* frame)
{
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}

void PlaceFrame(RwFrame* frame, const RwMatrix* matrix)
{
    if (frame == nullptr || matrix == nullptr) return;
    RwFrameTransform(frame, matrix, rwCOMBINEREPLACE);
    RwFrameMarkDirty(frame);
}

MainChar* StagePlayer()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPlayer() : nullptr;
}

const RwV3d* PlayerPosition()
{
    MainChar* player = StagePlayer();
    return player != nullptr ? player->GetPosition() : nullptr;
}

RwInt32 PlayerHealth()
{
    MainChar* player = StagePlayer();
    return player != nullptr ? player->GetHitPoints() : 0;
}

RwInt32 PlayerType()
{
    MainChar* player = StagePlayer();
    return player != nullptr ? player->GetObjectType() : 0;
}

RwReal PlayerDistance(const RwV3d& point)
{
    const RwV3d* at = PlayerPosition();
    // The huge distance fails a reach test such as the boss's 200, so an absent player counts as
    // out of range.
    return at != nullptr ? vec3::length(vec3::sub(*at, point)) : 1.0e30f;
}

RwMatrix IdentityMatrix()
{
    RwMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 0, 0};
    m.flags = rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
    return m;
}

void PushAround(GameObject* skip, const RwV3d& centre, RwReal radius, RwUInt32 mask,
                GameObject* sender, RwInt32 senderType, PushRecord& push)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr) return;
    const RwInt32 count = registry->QuerySphere(skip, &centre, nullptr, radius, mask, 0, nullptr);
    // A receiver may query the registry itself: the hits are copied first.
    std::vector<GameObject*> touched;
    for (RwInt32 i = 0; i < count; ++i)
        if (GameObject* hit = registry->GetHit(i)) touched.push_back(hit);
    // Each receiver gets the address of the same record, which has to stay alive until the loop
    // ends; a change made by one receiver is seen by the next.
    for (GameObject* hit : touched)
        hit->OnMessage(Message::ContactPush, senderType, sender,
                       reinterpret_cast<GameMessageParam>(&push));
}

bool MortalBoss::IsHidden() const
{
    if (!(m_fHitTimer > 0.0f)) return false;
    // Seven blinks per 1.0 of timer, hidden for the last 0.3 of each whole step. A timer of 0.97
    // gives 6.79, whose fraction 0.79 hides the boss; 0.95 gives 6.65 and it is drawn.
    const RwReal blink = 7.0f * m_fHitTimer;
    return blink - std::floor(blink) > 0.7f;
}

bool MortalBoss::TakeSkippedUpdate()
{
    if (skipUpdate == 0) return false;
    // Clearing the request makes it cost one update, however many stuns arrived before it.
    skipUpdate = 0;
    return true;
}

void MortalBoss::CountDownHitTimer(RwReal dt)
{
    if (m_fHitTimer == 0.0f) return;
    m_fHitTimer -= dt;
    // Ends at exactly 0, because callers compare the timer with 0.0f: 0.01 less a step of 0.016
    // would otherwise stay at -0.006.
    if (m_fHitTimer < 0.0f) m_fHitTimer = 0.0f;
}

} // namespace bosses
