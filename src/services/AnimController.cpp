/*
 * Plays numbered clips from a clip table on one clump, moving its skeleton, its morph keys or
 * both. A load takes the table and binds the clump, SetClip picks a clip and its follow-up,
 * startClip cuts or begins a fade, and Update runs the clock, the fade and what comes after the
 * end. During a fade the clump's own hierarchy keeps the pose being left, blendTarget the first
 * pose of the new clip, and blendHierarchy the mix that the skin shows. The flag blending tells
 * which hierarchy the skin is on, so the two have to change together.
 */
#include "src/services/AnimController.h"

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

#include <cmath>

namespace
{

RwAtomic* setSkinHierarchy(RwAtomic* atomic, void* data)
{
    RwAtomicSetSkinHierarchy(atomic, static_cast<RwHierarchy*>(data));
    return atomic;
}

// Brings a clip time back between 0 and the duration, whose sign gives the direction of play. With
// duration 2 a time of 4.5 becomes 0.5. std::fmod keeps the sign of the time, so a result on the
// wrong side of 0 is moved by one duration: -0.5 becomes 1.5.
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

RwAnimationPlayer* playerOf(RwHierarchy* h)
{
    return h != nullptr ? h->currentAnim : nullptr;
}

} // namespace

// Forgets pointers without freeing them, so a controller in use must go through Release before it
// is loaded again. clipTime and previousClip are left to bindClump, which keeps them for a rebind.
void AnimController::resetFields(RwReal initialBlendTime)
{
    stopped = 1;
    pauseTime = 0.0f;
    clipCount = 0;
    currentClip = -1;
    nextClip = -1;
    blendTime = initialBlendTime;
    clipDuration = 0.0f;
    blending = 0;
    blendElapsed = 0.0f;
    clipTable = nullptr;
    hierarchy = nullptr;
    blendHierarchy = nullptr;
    blendTarget = nullptr;
    endCallback = nullptr;
    endData = nullptr;
    clump = nullptr;
}

void AnimController::setSkinHierarchy(RwHierarchy* h)
{
    if (clump != nullptr) RwClumpForAllAtomics(clump, ::setSkinHierarchy, h);
}

// clipTable and clipCount must be set before this, as they decide whether there is anything to
// pose. A clump without a hierarchy is still kept, so that its morph targets can play.
void AnimController::bindClump(RwClump* newClump, BindKind kind)
{
    clump = newClump;
    hierarchy = clump != nullptr ? GetClumpHierarchy(clump) : nullptr;
    RwAnimation* animation = clipTable != nullptr ? clipTable->animation : nullptr;
    RwAnimationPlayer* player = playerOf(hierarchy);
    const bool wanted = kind == BindKind::load ? animation != nullptr : clipCount > 0;
    if (hierarchy != nullptr && player != nullptr && animation != nullptr && wanted)
    {
        hierarchy->flags |= rwHIERARCHYUPDATEMODELLINGMATRICES;
        RwHierarchyAttachFrames(hierarchy);
        RwAnimationPlayerSetAnimation(player, animation);
        setSkinHierarchy(hierarchy);
        RwAnimationPlayerSetTime(player, 0.0f);
        RwHierarchyUpdateMatrices(hierarchy);
        if (kind != BindKind::load) RwHierarchyUpdateMatrices(hierarchy);
        // The two blend hierarchies are kept as a pair, each with a player, or not at all;
        // startClip then needs no more than null tests to know that a fade can run.
        blendHierarchy =
            RwHierarchyCreateLike(hierarchy, hierarchy->flags, player->maxKeyFrameSize);
        blendTarget =
            blendHierarchy != nullptr
                ? RwHierarchyCreateLike(blendHierarchy, hierarchy->flags, player->maxKeyFrameSize)
                : nullptr;
        if (blendHierarchy != nullptr && blendTarget != nullptr &&
            playerOf(blendHierarchy) != nullptr && playerOf(blendTarget) != nullptr)
        {
            // No animation is set on this player; it receives copied and blended nodes, so its
            // key-frame type has to be given here.
            RwAnimationPlayerSetKeyframeType(playerOf(blendHierarchy), rwHIERARCHYKEYFRAMETYPEID);
            blendHierarchy->parentFrame = hierarchy->parentFrame;
        }
        else
        {
            destroyBlendHierarchies();
        }
    }
    else
    {
        blendHierarchy = nullptr;
        blendTarget = nullptr;
    }
    // A rebind keeps the clock, so that the running clip goes on from the same place on the new
    // clump.
    if (kind != BindKind::rebind)
    {
        clipTime = 0.0f;
        previousClip = 0;
    }
}

// Has to run while hierarchy and clump are still those the fade was started on. A second call
// finds null pointers and destroys nothing.
void AnimController::destroyBlendHierarchies()
{
    // A fade cut short: the skin goes back to the clump's own hierarchy
    // before the blend hierarchy it shows is gone.
    if (blending && hierarchy != nullptr)
    {
        setSkinHierarchy(hierarchy);
        RwHierarchyAttachFrames(hierarchy);
        blending = 0;
        blendElapsed = 0.0f;
    }
    if (blendHierarchy != nullptr)
    {
        // The root frame keeps the clump's own hierarchy.
        blendHierarchy->parentFrame = nullptr;
        RwHierarchyDestroy(blendHierarchy);
    }
    if (blendTarget != nullptr)
    {
        blendTarget->parentFrame = nullptr;
        RwHierarchyDestroy(blendTarget);
    }
    blendHierarchy = nullptr;
    blendTarget = nullptr;
}

RwInt32 AnimController::Load(RwClump* newClump, const char* animationName,
                             const char* clipTablePath)
{
    resetFields(0.0f);
    clipTable = LoadClipTable(clipTablePath, ClipLayout::controller, nullptr, animationName);
    if (clipTable == nullptr) return 0;
    clipCount = clipTable->clipCount;
    bindClump(newClump, BindKind::load);
    return 1;
}

RwInt32 AnimController::LoadWithAnimation(RwClump* newClump, RwAnimation* animation,
                                          const char* clipTablePath)
{
    resetFields(0.0f);
    if (animation == nullptr) return 0;
    clipTable = LoadClipTable(clipTablePath, ClipLayout::controller, animation, nullptr);
    if (clipTable == nullptr) return 0;
    clipCount = clipTable->clipCount;
    bindClump(newClump, BindKind::load);
    return 1;
}

// The reference added to the table here is given back by this controller's own Release. With no
// table to share it still binds the clump and answers 1, but there is no clip to play.
RwInt32 AnimController::LoadShared(AnimController* other, RwClump* newClump)
{
    resetFields(0.1f);
    clipTable = other != nullptr ? other->clipTable : nullptr;
    if (clipTable != nullptr)
    {
        clipTable->AddRef();
        clipCount = clipTable->clipCount;
    }
    bindClump(newClump, BindKind::shared);
    return 1;
}

void AnimController::SetClump(RwClump* newClump)
{
    // The old blend hierarchies go first, because bindClump overwrites their pointers and a fade
    // under way must hand back the skin of the old clump.
    destroyBlendHierarchies();
    bindClump(newClump, BindKind::rebind);
}

RwInt32 AnimController::Release()
{
    destroyBlendHierarchies();
    ClipTable::Release(clipTable);
    clipTable = nullptr;
    clipCount = 0;
    currentClip = -1;
    stopped = 1;
    return 1;
}

RwInt32 AnimController::SetClip(RwInt32 clip, RwInt32 next, AnimControllerCallback callback,
                                void* data)
{
    if (clip < -1 || clip >= clipCount || next < -1 || next >= clipCount) return 0;
    // Clip -1 halts the clock but keeps currentClip, the pose and the callback; Stop is the call
    // that returns to time 0.
    if (clip == -1)
    {
        stopped = 1;
        return 1;
    }
    stopped = 0;
    endCallback = callback;
    endData = data;
    pauseTime = 0.0f;
    previousClip = currentClip;
    currentClip = clip;
    nextClip = next;
    startClip();
    clipTime = 0.0f;
    clipDuration = clipTable->clips[clip].duration;
    return 1;
}

// Takes one of three ways: morph keys alone with a blend time, a skeletal fade, or an immediate
// cut. currentClip must be a valid number and clipTable set. A skeletal clip that cannot fade for
// want of the blend hierarchies falls through to the cut.
void AnimController::startClip()
{
    const ClipRecord& record = clipTable->clips[currentClip];
    const bool s = record.skeletal != 0;
    const RwInt32 k = record.keyCount;
    RwAnimation* animation = clipTable->animation;
    RwAnimationPlayer* player = playerOf(hierarchy);
    const bool canPlay = player != nullptr && animation != nullptr;
    const bool canFade = canPlay && blendHierarchy != nullptr && blendTarget != nullptr;

    if (blendTime > 0.0f && !s)
    {
        // A fade cut short by a clip without skeletal range: the skin shows the
        // clump's own hierarchy again.
        if (blending && hierarchy != nullptr)
        {
            setSkinHierarchy(hierarchy);
            RwHierarchyAttachFrames(hierarchy);
        }
        SetMorphClip(currentClip);
        blending = 0;
        return;
    }
    if (blendTime > 0.0f && canFade)
    {
        // The fade begins from what the skin shows now: the clump's own pose or, when it
        // interrupts another fade, the mix reached so far. This avoids a jump.
        if (!blending)
            RwAnimationPlayerCopyNodes(playerOf(blendHierarchy), player);
        else
            RwAnimationPlayerCopyNodes(player, playerOf(blendHierarchy));
        RwAnimationPlayerSetAnimation(playerOf(blendTarget), animation);
        RwAnimationPlayerSetTime(playerOf(blendTarget), record.startTime);
        setSkinHierarchy(blendHierarchy);
        RwHierarchyAttachFrames(blendHierarchy);
        RwHierarchyUpdateMatrices(blendHierarchy);
        RwHierarchyUpdateMatrices(blendTarget);
        blendElapsed = 0.0f;
        blending = 1;
        if (k > 0 && previousClip >= 0) BlendMorphs(previousClip);
        return;
    }
    if (s && canPlay)
    {
        if (blending) setSkinHierarchy(hierarchy);
        RwHierarchyAttachFrames(hierarchy);
        RwAnimationPlayerSetAnimation(player, animation);
        RwAnimationPlayerSetTime(player, record.startTime);
        RwHierarchyUpdateMatrices(hierarchy);
    }
    clipTime = 0.0f;
    blending = 0;
    blendElapsed = 0.0f;
    if (k > 0) SetMorphClip(currentClip);
}

void AnimController::Update(RwReal dt)
{
    // With a pause of 0.03 and steps of 0.02, the time left goes to 0.01 and then to -0.01, so two
    // updates are skipped and the third plays on.
    if (pauseTime > 0.0f)
    {
        pauseTime -= dt;
        return;
    }
    if (stopped || currentClip < 0 || clipTable == nullptr)
    {
        if (hierarchy != nullptr) RwHierarchyUpdateMatrices(hierarchy);
        return;
    }
    const ClipRecord& record = clipTable->clips[currentClip];
    // A clip with skeletal range runs its clock whether or not the model has
    // a skeleton to pose, so that a clip on a model without one still ends,
    // starts its follow-up and calls back on time.
    const bool timed = record.skeletal != 0;
    const bool s = timed && playerOf(hierarchy) != nullptr && clipTable->animation != nullptr;
    const RwInt32 k = record.keyCount;
    RwAnimationPlayer* player = playerOf(hierarchy);

    if (!blending)
    {
        // A negative duration plays backwards, with clipTime running down from 0. With duration
        // -2, clipTime -1.9 and dt 0.2, the step would reach -2.1 and so ends the clip.
        const bool atEnd = (clipDuration >= 0.0f && clipTime + dt >= clipDuration) ||
                           (clipDuration < 0.0f && clipTime - dt <= clipDuration);
        if (!atEnd)
        {
            if (timed) clipTime += clipDuration < 0.0f ? -dt : dt;
            if (s)
            {
                RwAnimationPlayerSetTime(player, record.startTime + clipTime);
                RwHierarchyUpdateMatrices(hierarchy);
            }
            if (k > 0) AddMorphTime(dt);
            return;
        }
        const RwInt32 ended = currentClip;
        // A clip that names itself as follow-up loops and keeps the overshoot: duration 1,
        // clipTime 0.9 and dt 0.3 go on at 0.2.
        if (nextClip == currentClip)
        {
            clipTime =
                clipDuration >= 0.0f ? clipTime + dt - clipDuration : clipTime - dt - clipDuration;
            clipTime = wrapInside(clipTime, clipDuration);
            if (s)
            {
                RwAnimationPlayerSetTime(player, record.startTime + clipTime);
                RwHierarchyUpdateMatrices(hierarchy);
            }
            if (k > 0) ResetMorphs(clipTime);
        }
        else if (nextClip < 0)
        {
            stopped = 1;
            currentClip = -1;
        }
        else
        {
            // nextClip keeps its value, so the follow-up now names itself and loops unless SetClip
            // or SetNextClip, perhaps called from the callback, says otherwise.
            currentClip = nextClip;
            startClip();
            // The follow-up starts from its own beginning.
            if (!blending) clipTime = 0.0f;
            // This frame already counts towards the new fade: with blendTime 0.1 and dt 0.02 the
            // first mix is 0.2 of the way. A step longer than the fade gives 1.
            const RwReal b = dt + blendElapsed;
            clipDuration = clipTable->clips[currentClip].duration;
            blendElapsed = b;
            if (blending && clipTable->clips[currentClip].skeletal != 0)
            {
                RwAnimationPlayerBlend(playerOf(blendHierarchy), player, playerOf(blendTarget),
                                       blendTime < b ? 1.0f : b / blendTime);
                RwHierarchyUpdateMatrices(blendHierarchy);
            }
        }
        // Called last, with the follow-up already in place, because the callback may itself set a
        // clip. It stays installed, so it is called again at the end of each loop.
        if (endCallback != nullptr) endCallback(ended, endData);
        return;
    }

    const RwReal b = dt + blendElapsed;
    if (b <= blendTime)
    {
        blendElapsed = b;
        if (s)
        {
            RwAnimationPlayerBlend(playerOf(blendHierarchy), player, playerOf(blendTarget),
                                   b / blendTime);
            RwHierarchyUpdateMatrices(blendHierarchy);
        }
        if (k > 0) AddMorphTime(dt);
        return;
    }
    // The clump's hierarchy still holds the old pose, so it is set to the clip's start before its
    // matrices are updated for the skin. Time beyond the fade is dropped: with blendTime 0.1 and b
    // 0.12 the clip still begins at 0.
    if (hierarchy != nullptr)
    {
        setSkinHierarchy(hierarchy);
        if (player != nullptr && clipTable->animation != nullptr)
        {
            RwAnimationPlayerSetAnimation(player, clipTable->animation);
            RwAnimationPlayerSetTime(player, record.startTime);
        }
        RwHierarchyAttachFrames(hierarchy);
        RwHierarchyUpdateMatrices(hierarchy);
        if (clump != nullptr && RwClumpGetFrame(clump) != nullptr)
            RwFrameMarkDirty(RwClumpGetFrame(clump));
    }
    clipTime = 0.0f;
    blending = 0;
    blendElapsed = 0.0f;
    if (k > 0) SetMorphClip(currentClip);
}

// Without a hierarchy this changes nothing. Otherwise it answers the clip that was current, -1 if
// there was none, and keeps that number in previousClip too.
RwInt32 AnimController::Stop()
{
    if (hierarchy == nullptr) return 0;
    // A fade in progress ends with the stop: the skin shows the clump's own
    // hierarchy at time 0.
    if (blending)
    {
        setSkinHierarchy(hierarchy);
        RwHierarchyAttachFrames(hierarchy);
        blending = 0;
        blendElapsed = 0.0f;
    }
    if (playerOf(hierarchy) != nullptr && playerOf(hierarchy)->pCurrentAnim != nullptr)
        RwAnimationPlayerSetTime(playerOf(hierarchy), 0.0f);
    RwHierarchyUpdateMatrices(hierarchy);
    ClearMorphs();
    const RwInt32 was = currentClip;
    previousClip = currentClip;
    currentClip = -1;
    stopped = 1;
    return was;
}

void AnimController::SetBlendTime(RwReal seconds)
{
    // blendTime divides the elapsed time during a fade, so a change half-way would make the mix
    // jump, and 0 would break the division.
    if (!blending) blendTime = seconds;
}

void AnimController::Pause()
{
    if (pauseTime <= 0.0f) pauseTime = animControllerPauseTime;
}

void AnimController::UpdateMatrices()
{
    if (hierarchy != nullptr) RwHierarchyUpdateMatrices(hierarchy);
}

void AnimController::SetMorphClip(RwInt32 clip)
{
    const ClipRecord* record = clipTable != nullptr ? clipTable->GetClip(clip) : nullptr;
    if (record != nullptr) SetClipMorphKeys(clump, *record, ClipMorphEnd::stopAtLast);
}

void AnimController::BlendMorphs(RwInt32 previous)
{
    const ClipRecord* record = clipTable != nullptr ? clipTable->GetClip(previous) : nullptr;
    if (record != nullptr) BlendClipMorphKeys(clump, *record);
}

void AnimController::AddMorphTime(RwReal dt)
{
    // Written as a negated test so that a NaN is turned away along with 0 and negative steps.
    if (clump == nullptr || !(dt > 0.0f)) return;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            if (ClipAtomicShowsMorphKey(atomic))
                RwAtomicAddMorphTime(atomic, *static_cast<RwReal*>(data));
            return atomic;
        },
        &dt);
}

void AnimController::ResetMorphs(RwReal time)
{
    ResetClipMorphKeys(clump, time);
}

// Brings the shapes back to morph target 0 with a single key. The keys lie in the geometry, the
// current key and time in the atomic, so atomics that share a geometry share the new key.
void AnimController::ClearMorphs()
{
    if (clump == nullptr) return;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void*) -> RwAtomic*
        {
            if (!ClipAtomicShowsMorphKey(atomic)) return atomic;
            RwGeometry* g = RwAtomicGetGeometry(atomic);
            if (RwGeometryAllocMorphKeys(g, 1) == nullptr) return atomic;
            RwGeometrySetMorphKey(g, 0, 0, 0, 0.1f);
            RwAtomicSetMorphKey(atomic, 0);
            RwAtomicSetMorphTime(atomic, 0.0f);
            return atomic;
        },
        nullptr);
}
