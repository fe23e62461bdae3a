/*
 * Ties a clump and an animation together through the hierarchy found on the clump, steps that
 * hierarchy's player on each update and takes it all apart at the end. Take overwrites the held
 * pointers without destroying them, so Release has to run before a second Take. Playback hangs on
 * IsAnimated, while Release still destroys whichever part was given.
 */
#include "src/stage/LoopedAnimation.h"

#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "src/services/directions.h"

namespace
{
RwAtomic* setSkin(RwAtomic* atomic, void* hierarchy)
{
    RwAtomicSetSkinHierarchy(atomic, static_cast<RwHierarchy*>(hierarchy));
    return atomic;
}

RwAnimationPlayer* playerOf(RwHierarchy* hierarchy)
{
    return hierarchy != nullptr ? hierarchy->currentAnim : nullptr;
}
} // namespace

void LoopedAnimation::Take(RwClump* model, RwAnimation* anim)
{
    clump = model;
    animation = anim;
    hierarchy = clump != nullptr ? GetClumpHierarchy(clump) : nullptr;
    duration = animation != nullptr ? animation->duration : 0.0f;
    if (!IsAnimated()) return;
    RwClumpForAllAtomics(clump, setSkin, hierarchy);
    hierarchy->flags |= rwHIERARCHYUPDATEMODELLINGMATRICES;
    RwHierarchyAttachFrames(hierarchy);
    if (RwAnimationPlayer* player = playerOf(hierarchy))
    {
        RwAnimationPlayerSetAnimation(player, animation);
        RwAnimationPlayerSetTime(player, 0.0f);
    }
    // Setting the player's time does not move the model by itself; this puts it in its first pose
    // before any Update.
    RwHierarchyUpdateMatrices(hierarchy);
}

RwReal LoopedAnimation::GetTime() const
{
    const RwAnimationPlayer* player = IsAnimated() ? playerOf(hierarchy) : nullptr;
    return player != nullptr ? player->currentTime : 0.0f;
}

void LoopedAnimation::Update(RwReal dt)
{
    RwAnimationPlayer* player = IsAnimated() ? playerOf(hierarchy) : nullptr;
    // An animation of no length has nothing to loop.
    if (player == nullptr || !(duration > 0.0f)) return;
    // With duration 2.0, time 1.9 and dt 0.25, t is 2.15 and play goes on from 0.15.
    const RwReal t = player->currentTime + dt;
    if (t < duration)
        RwAnimationPlayerAddTime(player, dt);
    else
        RwAnimationPlayerSetTime(player, t - duration);
    RwHierarchyUpdateMatrices(hierarchy);
}

void LoopedAnimation::Release()
{
    // Detached first, while the clump and its frames still exist.
    if (IsAnimated()) RwHierarchyDetachFrames(hierarchy);
    if (animation != nullptr) RwAnimationDestroy(animation);
    if (clump != nullptr)
    {
        RwClumpForAllAtomics(clump, setSkin, nullptr);
        RwClumpDestroy(clump);
    }
    clump = nullptr;
    animation = nullptr;
    hierarchy = nullptr;
    duration = 0.0f;
}
