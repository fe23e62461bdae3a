/*
 * Links the stage's set pieces to the game's services and to the engine's clumps, frames and
 * animations. Sound, effect, camera, music and screen requests go through one outlets object,
 * either the installed one or the shared default. Each default outlet looks its service up anew on
 * every call, so a service that is absent turns the request into nothing or into a neutral answer
 * such as null, 0 or 65535. The helpers below put clumps into the render world, move them through
 * their frames and drive their hierarchies. StartAnimation has to give a hierarchy its animation
 * before SetAnimationTime or AdvanceAnimation has any effect.
 */
#include "src/stage/SpecialObject.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/effectservices.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/BeamRenderer.h"
#include "src/effects/SpecEffMan.h"
#include "src/framework/framework.h"
#include "src/services/CameraManager.h"
#include "src/services/directions.h"
#include "src/services/utility.h"
#include "src/ui/UIManager.h"

#include <cstring>

namespace stage
{
namespace
{
SpecialObjectOutlets defaultOutlets;
// Not owned: only the pointer is kept, so an installed object must outlive its use or be replaced
// by null first.
SpecialObjectOutlets* installedOutlets = nullptr;

const float* asFloats(const RwV3d* v)
{
    // The sound calls take a position as a float pointer, which relies on x, y and z lying in a
    // row. Null is passed on as null.
    return v != nullptr ? &v->x : nullptr;
}
} // namespace

SpecialObjectOutlets& GetSpecialObjectOutlets()
{
    return installedOutlets != nullptr ? *installedOutlets : defaultOutlets;
}
void SetSpecialObjectOutlets(SpecialObjectOutlets* outlets)
{
    installedOutlets = outlets;
}

SoundHandle SpecialObjectOutlets::PlaySound(RwInt32 soundId, RwInt32 loop, const RwV3d* at)
{
    AudioPlayer* audio = GetAudioPlayer();
    // Without an audio player the caller gets a default handle, which StopSound and MoveSound
    // filter out through IsValid.
    return audio != nullptr ? audio->PlaySE(soundId, loop, asFloats(at)) : SoundHandle{};
}
void SpecialObjectOutlets::StopSound(const SoundHandle& handle)
{
    if (AudioPlayer* audio = GetAudioPlayer(); audio != nullptr && handle.IsValid())
        audio->StopSE(handle);
}
void SpecialObjectOutlets::MoveSound(const SoundHandle& handle, const RwV3d* at)
{
    if (AudioPlayer* audio = GetAudioPlayer(); audio != nullptr && handle.IsValid())
        audio->SetSEPosition(handle, asFloats(at));
}
SpecEffHandle* SpecialObjectOutlets::PlayEffect(RwInt32 number, const RwMatrix& matrix)
{
    SpecEffMan* effects = GetSpecEffMan();
    return effects != nullptr ? effects->PlaySpecEff(number, &matrix) : nullptr;
}
void SpecialObjectOutlets::LoopEffect(SpecEffHandle* handle)
{
    if (handle != nullptr) handle->SetLoop();
}
void SpecialObjectOutlets::MoveEffect(SpecEffHandle* handle, const RwMatrix& matrix)
{
    if (handle != nullptr) handle->SetMatrix(&matrix);
}
void SpecialObjectOutlets::StopEffect(SpecEffHandle* handle)
{
    if (handle != nullptr) handle->Stop();
}
void SpecialObjectOutlets::Vibrate(RwInt32 pattern)
{
    if (PadService* pads = GetPadService()) pads->StartVibration(pattern, 3, -1);
}
void SpecialObjectOutlets::Shake(RwReal amplitude, RwReal seconds)
{
    ::StageWorld* world = GetStageWorld();
    if (CameraManager* cameras = world != nullptr ? world->GetCameraManager() : nullptr)
        cameras->Shake(amplitude, seconds);
}
void SpecialObjectOutlets::SwitchMusic(RwInt32 musicId)
{
    AudioPlayer* audio = GetAudioPlayer();
    // The id alone is not enough: a matching bgmId counts only while bgmOpen is set, so music that
    // has been closed is started again. Asking for the music that is already open leaves it
    // playing without a break.
    if (audio == nullptr || (audio->bgmOpen != 0 && audio->bgmId == musicId)) return;
    // The old music is stopped and released before the new one is opened.
    audio->StopBGM();
    audio->ReleaseBGM();
    audio->PlayBGM(musicId);
    audio->RestartBGM();
}
void SpecialObjectOutlets::SetWarningFrame(RwInt32 frame)
{
    if (UIManager* ui = GetUIManager()) ui->SetWarningFrame(frame);
}
void SpecialObjectOutlets::ShowItemPopup(RwInt32 partnerType)
{
    if (UIManager* ui = GetUIManager()) ui->ShowItemPopup(partnerType);
}
RwInt32 SpecialObjectOutlets::GetOpenScreen()
{
    UIManager* ui = GetUIManager();
    // Without a UI manager the answer is the same 65535 that stands for no open screen, so callers
    // need only one test.
    return ui != nullptr ? ui->GetCurrentScreenId() : 65535;
}
void SpecialObjectOutlets::SpawnAmmo(RwInt32 type, const RwV3d& from, const RwV3d& target)
{
    if (AmmoManager* ammo = GetAmmoManager()) ammo->SpawnAmmo(type, &from, &target, nullptr);
}
void SpecialObjectOutlets::DrawBeam(const RwV3d& from, const RwV3d& to)
{
    static const RwColorRGBA yellow{255, 255, 0, 255};
    if (BeamRenderer* beams = GetBeamRenderer()) beams->DrawBetween(&from, &to, 1.0f, &yellow);
}
bool SpecialObjectOutlets::IsInView(const RwV3d& centre, RwReal radius)
{
    Framework* framework = GetFramework();
    const RwCamera* camera = framework != nullptr ? framework->mainCamera : nullptr;
    // With no camera nothing counts as visible.
    if (camera == nullptr) return false;
    const RwBoundingSphere sphere{centre, radius};
    // Only a sphere wholly outside the view volume fails; one that merely touches the edge still
    // passes.
    return RwCameraTestSphere(camera, &sphere) != rwSPHEREOUTSIDE;
}
RwInt32 SpecialObjectOutlets::GetBossPhase()
{
    ::StageWorld* world = GetStageWorld();
    BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
    return boss != nullptr ? boss->GetLife() : 0;
}
void SpecialObjectOutlets::CollectItems(std::vector<GameObject*>& out)
{
    // Emptied before the manager is looked up, so the caller never keeps items from an earlier
    // call, even when there is no item manager.
    out.clear();
    if (ItemManager* items = GetItemManager()) items->CollectItems(out);
}

namespace specials
{
RwWorld* StageRenderWorld()
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetRenderWorld() : nullptr;
}
void AddToWorld(RwClump* clump)
{
    RwWorld* world = StageRenderWorld();
    // A clump that already stands in a world stays in that one, even if it is not the stage's.
    // This makes repeated calls harmless and keeps the message below for clumps that really have
    // nowhere to go.
    if (clump == nullptr || RwClumpGetWorld(clump) != nullptr) return;
    if (world == nullptr)
    {
        DebugPrintf("special objects: no stage world yet; a set piece stands in none and is "
                    "not seen\n");
        return;
    }
    RwWorldAddClump(world, clump);
}
void RemoveFromWorld(RwClump* clump)
{
    if (clump == nullptr) return;
    // The clump itself is asked for its world, so this still works after the stage world has gone
    // or changed.
    if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
}
void DestroyClump(RwClump* clump)
{
    if (clump == nullptr) return;
    // The world links to the clump, so it has to be taken out before its memory is freed.
    RemoveFromWorld(clump);
    RwClumpDestroy(clump);
}
void PlaceClump(RwClump* clump, const RwMatrix& matrix)
{
    if (clump == nullptr) return;
    RwFrame* frame = RwClumpGetFrame(clump);
    RwMatrix* local = RwFrameGetMatrix(frame);
    *local = matrix;
    // The flags copied along with the matrix are worked out again from its values, because the
    // engine uses them to choose shortcuts in matrix arithmetic.
    RwMatrixUpdateFlags(local, nullptr);
    // Writing the local matrix is not enough: the frame must be marked so that the world matrices
    // below it are brought up to date.
    RwFrameMarkDirty(frame);
}
void PlaceClumpAt(RwClump* clump, const RwV3d& at)
{
    if (clump == nullptr) return;
    RwFrame* frame = RwClumpGetFrame(clump);
    // Only the translation changes; the rotation and scale already in the frame stay.
    RwFrameGetMatrix(frame)->pos = at;
    RwMatrixMarkChanged(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}
RwV3d* ClumpPositionRow(RwClump* clump)
{
    // Points straight into the frame's local matrix. Whoever writes through it must mark the frame
    // dirty, as PlaceClumpAt does, and must not keep it beyond the life of the clump.
    return clump != nullptr ? &RwFrameGetMatrix(RwClumpGetFrame(clump))->pos : nullptr;
}
const RwMatrix* ClumpWorldMatrix(RwClump* clump)
{
    // Includes the transforms of parent frames, unlike ClumpPositionRow, which gives the local
    // position.
    return clump != nullptr ? RwFrameGetWorldMatrix(RwClumpGetFrame(clump)) : nullptr;
}
RwFrame* FindNamedFrame(RwClump* clump, const char* name)
{
    if (clump == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof search.name - 1);
    RwFrame* root = RwClumpGetFrame(clump);
    // RwFrameForAllChildren does not visit the frame it starts from, so the root is tested first.
    // The callback returns null to end a search, and then the children are skipped.
    if (FindFrameByName(root, &search) != nullptr)
        RwFrameForAllChildren(root, FindFrameByName, &search);
    return search.found;
}

namespace
{
RwAtomic* bindSkin(RwAtomic* atomic, void* hierarchy)
{
    RwAtomicSetSkinHierarchy(atomic, static_cast<RwHierarchy*>(hierarchy));
    // Returning the atomic keeps RwClumpForAllAtomics going; null would stop it after the first
    // one.
    return atomic;
}
} // namespace

RwHierarchy* StartAnimation(RwClump* clump, RwAnimation* animation, bool skin)
{
    RwHierarchy* hierarchy = clump != nullptr ? GetClumpHierarchy(clump) : nullptr;
    if (hierarchy == nullptr) return nullptr;
    if (skin) RwClumpForAllAtomics(clump, bindSkin, hierarchy);
    // The flag makes the matrix update write to the attached frames as well, so parts that hang on
    // frames follow the animation.
    hierarchy->flags |= rwHIERARCHYUPDATEMODELLINGMATRICES;
    RwHierarchyAttachFrames(hierarchy);
    if (RwAnimationPlayer* player = hierarchy->currentAnim;
        player != nullptr && animation != nullptr)
    {
        RwAnimationPlayerSetAnimation(player, animation);
        RwAnimationPlayerSetTime(player, 0.0f);
    }
    // Done even when no animation was given, so that the matrices match the hierarchy's present
    // pose.
    RwHierarchyUpdateMatrices(hierarchy);
    return hierarchy;
}
void SetAnimationTime(RwHierarchy* hierarchy, RwReal time)
{
    RwAnimationPlayer* player = hierarchy != nullptr ? hierarchy->currentAnim : nullptr;
    // A player that holds no animation has no keyframes to seek in, so it is left alone.
    if (player == nullptr || player->pCurrentAnim == nullptr) return;
    RwAnimationPlayerSetTime(player, time);
    // Setting the time only moves the keyframes; the matrices follow with this update.
    RwHierarchyUpdateMatrices(hierarchy);
}
void AdvanceAnimation(RwHierarchy* hierarchy, RwReal delta)
{
    RwAnimationPlayer* player = hierarchy != nullptr ? hierarchy->currentAnim : nullptr;
    if (player == nullptr || player->pCurrentAnim == nullptr) return;
    // The delta is relative to the current time, where SetAnimationTime takes an absolute one.
    RwAnimationPlayerAddTime(player, delta);
    RwHierarchyUpdateMatrices(hierarchy);
}
// Landing exactly on a bound does not yet count as the end. From 0.5 with step 0.5 and high 1.0,
// the first call gives 1.0 and false; the second reaches 1.5, is put back to 1.0 and returns true.
// The step is expected to be positive in both directions, since the downward branch subtracts it.
bool StepBetween(RwReal& value, RwReal step, bool up, RwReal low, RwReal high)
{
    if (up)
    {
        value += step;
        if (value > high)
        {
            value = high;
            return true;
        }
        return false;
    }
    value -= step;
    if (value < low)
    {
        value = low;
        return true;
    }
    return false;
}
RwV3d* PlayerPosition()
{
    ::StageWorld* world = GetStageWorld();
    MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
    return player != nullptr ? player->GetPosition() : nullptr;
}
void QueueStageEvent(RwInt32 callerCode, RwInt32 event)
{
    if (::StageEventManager* events = GetStageEventManager()) events->QueueEvent(callerCode, event);
}
void RunStageEvent(RwInt32 event)
{
    if (::StageEventManager* events = GetStageEventManager()) events->RunEvent(event);
}
RwMatrix MatrixAt(const RwV3d& at)
{
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    m.pos = at;
    // The identity flag must not outlive the new position, or matrix products could skip the
    // translation.
    RwMatrixUpdateFlags(&m, nullptr);
    return m;
}
} // namespace specials
} // namespace stage
