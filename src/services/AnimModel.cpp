/*
 * Plays skeletal clips on one clump and measures how far the planted foot slides, so that the
 * caller can move the model by it. A load takes the clip table and binds the clump, Play or Replay
 * starts a clip through startClip, and Update advances the fade or the clock, calls the callbacks
 * and then updates the matrices. A fade mixes two stored poses, blendSource and blendTarget, into
 * the hierarchy's own player, so the skin stays on one hierarchy throughout. Callbacks may change
 * or release the model, which is why Update checks its state again after them. Update does not
 * drive the morph methods; they are called from outside.
 */
#include "src/services/AnimModel.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "src/services/ClipMorphs.h"
#include "src/services/ClipTable.h"
#include "src/services/directions.h"
#include "src/services/utility.h"

#include <cmath>
#include <cstring>

namespace
{

RwAtomic* setSkinHierarchy(RwAtomic* atomic, void* data)
{
    RwAtomicSetSkinHierarchy(atomic, static_cast<RwHierarchy*>(data));
    return atomic;
}

RwFrame* findFrame(RwClump* clump, const char* name)
{
    RwFrame* root = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    if (root == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof(search.name) - 1);
    FindFrameByName(root, &search);
    return search.found;
}

// The wrapped clip time of a looping clip stays inside the clip even when one
// step is longer than the whole clip.
RwReal wrapInside(RwReal time, RwReal duration)
{
    if (duration == 0.0f) return 0.0f;
    if ((duration > 0.0f && (time < 0.0f || time >= duration)) ||
        (duration < 0.0f && (time > 0.0f || time <= duration)))
    {
        time = std::fmod(time, duration);
        if (duration > 0.0f && time < 0.0f) time += duration;
        if (duration < 0.0f && time > 0.0f) time += duration;
    }
    return time;
}

// The key the frame callback fires at: its share of the way from the clip's
// first key frame to its second, times the clip's duration; 0 when outside.
RwReal callbackTimeFor(const ClipRecord& record, RwInt32 frame, RwReal duration)
{
    // With key frames 10 to 30, frame 15 and duration 2 this gives 0.25 of the way, so 0.5. The
    // first and second key frames themselves give 0, which Update takes as no callback time.
    const RwReal span = static_cast<RwReal>(record.keyFrame[1] - record.keyFrame[0]);
    if (span == 0.0f) return 0.0f;
    const RwReal f = static_cast<RwReal>(frame - record.keyFrame[0]) / span;
    return f > 0.0f && f < 1.0f ? f * duration : 0.0f;
}

} // namespace

// Forgets the blend players and the footstep vector without freeing them, so Release must come
// before another load. clipTable, clipTime and previousClip are not touched; the loads see to the
// table themselves.
void AnimModel::resetFields(bool keepPause)
{
    clipCount = 0;
    if (!keepPause) pauseTime = 0.0f;
    currentClip = -1;
    blendTime = animModelDefaultBlendTime;
    clipDuration = 0.0f;
    clump = nullptr;
    blending = 0;
    blendElapsed = 0.0f;
    endCallback = nullptr;
    endData = nullptr;
    blendEndCallback = nullptr;
    blendEndData = nullptr;
    frameCallback = nullptr;
    frameCallbackData = nullptr;
    callbackFrame = 0;
    callbackTime = 0.0f;
    footstepVector = nullptr;
    rightFoot = leftFoot = nullptr;
    hierarchy = nullptr;
    blendSource = blendTarget = nullptr;
    rootFrame = nullptr;
    speed = 1.0f;
}

void AnimModel::bindClump(RwClump* newClump)
{
    clump = newClump;
    // The feet are looked up only for a table with footsteps. A footstepVector that is not null
    // later tells Update that both were found.
    if (clump != nullptr && clipTable != nullptr && clipTable->footsteps != 0)
    {
        rightFoot = findFrame(clump, "Right_Foot");
        leftFoot = findFrame(clump, "Left_Foot");
        // Without both feet there is no foot to measure the slide by.
        if (rightFoot != nullptr && leftFoot != nullptr) footstepVector = new RwV3d{0, 0, 0};
    }
    hierarchy = clump != nullptr ? GetClumpHierarchy(clump) : nullptr;
    if (hierarchy == nullptr) return;
    // Kept because startClip puts this frame back on the hierarchy when it cuts to a clip.
    rootFrame = hierarchy->parentFrame;
    hierarchy->flags |= rwHIERARCHYUPDATEMODELLINGMATRICES | rwHIERARCHYUPDATELTMS;
    RwHierarchyAttachFrames(hierarchy);
    RwClumpForAllAtomics(clump, setSkinHierarchy, hierarchy);
    RwAnimation* animation = clipTable != nullptr ? clipTable->animation : nullptr;
    RwAnimationPlayer* player = hierarchy->currentAnim;
    if (animation != nullptr && player != nullptr)
    {
        RwAnimationPlayerSetAnimation(player, animation);
        RwAnimationPlayerSetTime(player, 0.0f);
        RwHierarchyUpdateMatrices(hierarchy);
        // These players hold poses for a fade and belong to this object until Release. If either
        // cannot be created, startClip cuts to its clips instead of fading.
        blendSource = RwAnimationPlayerCreate(hierarchy->numNodes, player->maxKeyFrameSize);
        blendTarget = RwAnimationPlayerCreate(hierarchy->numNodes, player->maxKeyFrameSize);
        if (blendSource != nullptr) RwAnimationPlayerSetAnimation(blendSource, animation);
        if (blendTarget != nullptr) RwAnimationPlayerSetAnimation(blendTarget, animation);
    }
}

// Answers 1 even when the table cannot be loaded: the clump is bound all the same, clipCount stays
// 0, and Play then refuses any clip number.
RwInt32 AnimModel::Load(RwClump* newClump, const char* animationName, const char* clipTablePath)
{
    resetFields(false);
    clipTable = LoadClipTable(clipTablePath, ClipLayout::model, nullptr, animationName);
    if (clipTable != nullptr) clipCount = clipTable->clipCount;
    bindClump(newClump);
    clipTime = 0.0f;
    previousClip = 0;
    return 1;
}

RwInt32 AnimModel::LoadWithAnimation(RwClump* newClump, RwAnimation* animation,
                                     const char* clipTablePath)
{
    resetFields(false);
    clipTable = animation != nullptr
                    ? LoadClipTable(clipTablePath, ClipLayout::model, animation, nullptr)
                    : nullptr;
    if (clipTable != nullptr) clipCount = clipTable->clipCount;
    bindClump(newClump);
    clipTime = 0.0f;
    previousClip = 0;
    return 1;
}

// The shared table gets a reference of its own, which Release gives back. Unlike the other loads,
// this one keeps a pause that is running.
RwInt32 AnimModel::LoadShared(AnimModel* other, RwClump* newClump)
{
    resetFields(true);
    clipTable = other != nullptr ? other->clipTable : nullptr;
    if (clipTable != nullptr)
    {
        clipTable->AddRef();
        clipCount = clipTable->clipCount;
    }
    bindClump(newClump);
    return 1;
}

// The clump must still exist here, since its frames are detached from the hierarchy first. Setting
// currentClip to -1 and clipTable to null is what makes Update leave early when a callback has
// called this. The vector that Update returned is gone afterwards.
RwInt32 AnimModel::Release()
{
    if (hierarchy != nullptr) RwHierarchyDetachFrames(hierarchy);
    ClipTable::Release(clipTable);
    clipTable = nullptr;
    clipCount = 0;
    currentClip = -1;
    if (blendSource != nullptr) RwAnimationPlayerDestroy(blendSource);
    if (blendTarget != nullptr) RwAnimationPlayerDestroy(blendTarget);
    blendSource = blendTarget = nullptr;
    delete footstepVector;
    footstepVector = nullptr;
    hierarchy = nullptr;
    clump = nullptr;
    return 1;
}

void AnimModel::setPlayerTime(RwReal time)
{
    if (hierarchy == nullptr || hierarchy->currentAnim == nullptr) return;
    if (hierarchy->currentAnim->pCurrentAnim == nullptr) return;
    RwAnimationPlayerSetTime(hierarchy->currentAnim, time);
}

// The footstep clock counts in animation time, clip start included, because it is compared with
// the table's footstep times. For a clip without footsteps the old values stay and are not read.
void AnimModel::restartFootsteps(const ClipRecord& record, RwReal clock)
{
    if (record.footstepCount <= 0) return;
    plantedFoot = record.startFoot;
    footstepIndex = 0;
    footstepClock = clock;
    nextFootstep = record.footstepTime[0];
}

void AnimModel::startClip()
{
    const ClipRecord& record = clipTable->clips[currentClip];
    RwAnimationPlayer* player = hierarchy != nullptr ? hierarchy->currentAnim : nullptr;
    const bool canFade = player != nullptr && player->pCurrentAnim != nullptr &&
                         blendSource != nullptr && blendTarget != nullptr;
    // blendSource takes the pose of the player, which during an earlier fade is the mix reached so
    // far. The same player is then set to the clip's start to produce the pose for blendTarget,
    // and put back to its old time afterwards. Footsteps restart when the fade ends, not here.
    if (blendTime > 0.0f && canFade)
    {
        clipTime = 0.0f;
        RwAnimationPlayerCopyNodes(blendSource, player);
        const RwReal was = player->currentTime;
        RwAnimationPlayerSetTime(player, record.startTime);
        RwHierarchyUpdateMatrices(hierarchy);
        RwAnimationPlayerCopyNodes(blendTarget, player);
        RwAnimationPlayerSetTime(player, was);
        RwHierarchyUpdateMatrices(hierarchy);
        blendElapsed = 0.0f;
        blending = 1;
        return;
    }
    if (player != nullptr && clipTable->animation != nullptr)
    {
        RwAnimationPlayerSetAnimation(player, clipTable->animation);
        RwAnimationPlayerSetTime(player, record.startTime);
    }
    clipTime = 0.0f;
    if (hierarchy != nullptr)
    {
        hierarchy->parentFrame = rootFrame;
        RwHierarchyAttachFrames(hierarchy);
    }
    blending = 0;
    blendElapsed = 0.0f;
    if (hierarchy != nullptr) RwHierarchyUpdateMatrices(hierarchy);
    restartFootsteps(record, record.startTime);
}

// The callback is replaced and the pause lifted even when the clip is refused. Asking for the clip
// already playing is refused with 0 and does not restart it, so repeated calls let it run on;
// Replay is the way to restart.
RwInt32 AnimModel::Play(RwInt32 clip, AnimModelCallback callback, RwReal newBlendTime, void* data,
                        RwReal newSpeed)
{
    endCallback = callback;
    endData = data;
    pauseTime = 0.0f;
    if (clip >= clipCount || clip < 0 || clip == currentClip) return 0;
    if (currentClip == -1 && hierarchy != nullptr && hierarchy->currentAnim != nullptr &&
        clipTable->animation != nullptr)
        RwAnimationPlayerSetAnimation(hierarchy->currentAnim, clipTable->animation);
    if (currentClip != -1) previousClip = currentClip;
    blendTime = newBlendTime;
    currentClip = clip;
    speed = newSpeed;
    startClip();
    clipDuration = clipTable->clips[clip].duration;
    // Comes after clipDuration is set, because the callback time is a share of the new clip's
    // duration.
    if (frameCallback != nullptr)
        callbackTime = callbackTimeFor(clipTable->clips[clip], callbackFrame, clipDuration);
    return 1;
}

// Starts the current clip from its beginning, with a fade if the blend time allows. callbackTime
// needs no new value, as the clip and its duration are the same.
RwInt32 AnimModel::Replay(AnimModelCallback callback, RwReal newBlendTime, void* data,
                          RwReal newSpeed)
{
    endCallback = callback;
    endData = data;
    pauseTime = 0.0f;
    if (currentClip == -1) return 1;
    previousClip = currentClip;
    blendTime = newBlendTime;
    speed = newSpeed;
    startClip();
    clipDuration = clipTable->clips[currentClip].duration;
    return 1;
}

RwV3d* AnimModel::Update(RwReal dt)
{
    if (currentClip < 0 || clipTable == nullptr) return nullptr;
    if (pauseTime > 0.0f)
    {
        pauseTime -= dt;
        return nullptr;
    }
    footstepClock += clipDuration < 0.0f ? -dt : dt;

    if (!blending)
    {
        const RwReal step = dt * speed;
        const ClipRecord& record = clipTable->clips[currentClip];
        bool fire = false;
        const bool atEnd = (clipDuration >= 0.0f && clipTime + step >= clipDuration) ||
                           (clipDuration < 0.0f && clipTime - step <= clipDuration);
        if (atEnd)
        {
            // The overshoot carries into the next round: duration 1, clipTime 0.9 and a step of
            // 0.2 go on at 0.1. A clip that does not loop stays current with its last pose, so its
            // end can be met again in later updates.
            if (record.loop)
            {
                fire = callbackTime != 0.0f;
                clipTime = clipDuration >= 0.0f ? clipTime + step - clipDuration
                                                : clipTime - step - clipDuration;
                clipTime = wrapInside(clipTime, clipDuration);
                setPlayerTime(record.startTime + clipTime);
                restartFootsteps(record, record.startTime + clipTime);
            }
            if (endCallback != nullptr) endCallback(currentClip, endData);
            // The callback may have started another clip or released the model.
            if (currentClip < 0 || clipTable == nullptr) return nullptr;
        }
        else
        {
            // Strictly before the callback time, so that a step landing on it
            // exactly does not fire it a second time in the next update.
            fire = callbackTime != 0.0f && std::fabs(clipTime) < std::fabs(callbackTime);
            clipTime += clipDuration < 0.0f ? -step : step;
            setPlayerTime(record.startTime + clipTime);
        }
        // The callback fires on the step that reaches its time: with callbackTime 0.5, going from
        // 0.45 to 0.55 fires, while going from 0.3 to 0.4 is cancelled here. Absolute values let
        // the same test serve clips that play backwards.
        if (frameCallback != nullptr && fire && std::fabs(clipTime) < std::fabs(callbackTime))
            fire = false;
        if (callbackTime != 0.0f && fire && frameCallback != nullptr)
            frameCallback(callbackFrame, frameCallbackData);
        if (currentClip < 0 || clipTable == nullptr) return nullptr;
    }
    else
    {
        // The fade runs on dt without the speed. startClip begins one only with a player and a
        // blend time above 0, so neither the hierarchy nor the division needs a check.
        const RwReal elapsed = blendElapsed + dt;
        if (elapsed <= blendTime)
        {
            blendElapsed = elapsed;
            RwAnimationPlayerBlend(hierarchy->currentAnim, blendSource, blendTarget,
                                   elapsed / blendTime);
        }
        else
        {
            // The clip proper begins at its start time, and time beyond the fade is dropped. The
            // state is settled before blendEndCallback, which may play another clip.
            const ClipRecord& record = clipTable->clips[currentClip];
            setPlayerTime(record.startTime);
            clipTime = 0.0f;
            blending = 0;
            blendElapsed = 0.0f;
            restartFootsteps(record, record.startTime);
            if (blendEndCallback != nullptr) blendEndCallback(currentClip, blendEndData);
            if (currentClip < 0 || clipTable == nullptr) return nullptr;
        }
    }

    if (blending)
    {
        if (hierarchy != nullptr) RwHierarchyUpdateMatrices(hierarchy);
        return nullptr;
    }

    // Looked up afresh, because a callback above may have started another clip.
    const ClipRecord& record = clipTable->clips[currentClip];
    const bool steps = record.footstepCount > 0 && footstepVector != nullptr;
    RwV3d before{0, 0, 0};
    if (steps)
    {
        // Past the last footstep the foot planted last stays planted.
        if (footstepIndex < record.footstepCount &&
            ((clipDuration >= 0.0f && nextFootstep <= footstepClock) ||
             (clipDuration < 0.0f && footstepClock <= nextFootstep)))
        {
            // The foot changes before the measurement, so the newly planted foot is the one
            // followed over this step. At most one footstep is taken in each update.
            plantedFoot = plantedFoot != 0 ? 0 : 1;
            ++footstepIndex;
            if (footstepIndex < record.footstepCount)
                nextFootstep = record.footstepTime[footstepIndex];
        }
        RwFrame* foot = plantedFoot != 0 ? rightFoot : leftFoot;
        before = RwFrameGetWorldMatrix(foot)->pos;
    }
    // The player already has its new time, but the frames keep the old pose until this call, so it
    // must stand between the two readings of the foot. A foot that goes from x 1.0 to 0.7 gives
    // 0.3, the shift that holds it in place.
    if (hierarchy != nullptr) RwHierarchyUpdateMatrices(hierarchy);
    if (!steps) return nullptr;
    RwFrame* foot = plantedFoot != 0 ? rightFoot : leftFoot;
    const RwV3d after = RwFrameGetWorldMatrix(foot)->pos;
    *footstepVector = {before.x - after.x, before.y - after.y, before.z - after.z};
    // The vector belongs to the model and is overwritten by a later update.
    return footstepVector;
}

void AnimModel::SetBlendTime(RwReal seconds)
{
    if (!blending) blendTime = seconds;
}

void AnimModel::Pause()
{
    if (pauseTime <= 0.0f) pauseTime = animModelPauseTime;
}

// A null callback removes the current one. With no clip playing the frame is just remembered, and
// Play works out its time once the duration is known.
RwInt32 AnimModel::SetFrameCallback(RwInt32 frame, AnimModelCallback callback, void* data)
{
    if (callback == nullptr)
    {
        callbackFrame = 0;
        callbackTime = 0.0f;
        frameCallback = nullptr;
        frameCallbackData = nullptr;
        return 1;
    }
    callbackFrame = frame;
    frameCallback = callback;
    frameCallbackData = data;
    if (currentClip >= 0 && clipTable != nullptr)
        callbackTime = callbackTimeFor(clipTable->clips[currentClip], frame, clipDuration);
    return 1;
}

void AnimModel::SetBlendEndCallback(AnimModelCallback callback, void* data)
{
    blendEndCallback = callback;
    blendEndData = data;
}

void AnimModel::UpdateMatrices()
{
    if (hierarchy != nullptr) RwHierarchyUpdateMatrices(hierarchy);
}

// An unknown clip gives 0; a negative answer means that the clip plays backwards.
RwReal AnimModel::GetClipDuration(RwInt32 clip) const
{
    const ClipRecord* record = clipTable != nullptr ? clipTable->GetClip(clip) : nullptr;
    return record != nullptr ? record->duration : 0.0f;
}

void AnimModel::BlendMorphs(RwInt32 clip)
{
    const ClipRecord* record = clipTable != nullptr ? clipTable->GetClip(clip) : nullptr;
    if (record != nullptr) BlendClipMorphKeys(clump, *record);
}

// The table's keys are set with the end that loops to the first, where AnimController stops at the
// last.
void AnimModel::SetMorphClip(RwInt32 clip)
{
    const ClipRecord* record = clipTable != nullptr ? clipTable->GetClip(clip) : nullptr;
    if (record != nullptr) SetClipMorphKeys(clump, *record, ClipMorphEnd::loopToFirst);
}

void AnimModel::SetMorphTime(RwReal time)
{
    // Sets the time outright instead of adding to it. Zero, negative and NaN times are ignored;
    // ResetMorphs takes its time without this test.
    if (clump == nullptr || !(time > 0.0f)) return;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            if (ClipAtomicHasMorphKeys(atomic))
                RwAtomicSetMorphTime(atomic, *static_cast<RwReal*>(data));
            return atomic;
        },
        &time);
}

void AnimModel::ResetMorphs(RwReal time)
{
    ResetClipMorphKeys(clump, time);
}
