// The clip player of props and simple models: a clip runs a stretch of the
// skeletal animation, shows a sequence of morph targets, or both; each clip
// names its follow-up (itself to loop, none to stop); skeletal clips
// cross-fade through two blend hierarchies of the controller's own, so that
// the skin shows the blended pose while the clump's hierarchy keeps the old.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAnimation;
struct RwClump;
struct RwHierarchy;
class ClipTable;

using AnimControllerCallback = void (*)(RwInt32 clip, void* data);

constexpr RwReal animControllerPauseTime = 0.03f;

class AnimController
{
public:
    AnimController() = default;
    // Release must have been called.
    ~AnimController() = default;
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    // Reads the clip table (controller layout) with the next animation of the
    // begun pack's stream and binds the clump; 0 when the file cannot be
    // opened or is refused.
    RwInt32 Load(RwClump* clump, const char* animationName, const char* clipTablePath);
    // The same with the caller's animation (not owned by the table).
    RwInt32 LoadWithAnimation(RwClump* clump, RwAnimation* animation, const char* clipTablePath);
    // Shares the other controller's table; blend time 0.1. Returns 1.
    RwInt32 LoadShared(AnimController* other, RwClump* clump);
    // Binds another clump; the clip state stays.
    void SetClump(RwClump* clump);
    RwInt32 Release();

    // 0 for numbers below -1 or not below the clip count; clip -1 stops.
    RwInt32 SetClip(RwInt32 clip, RwInt32 nextClip, AnimControllerCallback endCallback, void* data);
    // A skeletal clip on a model without a skeleton keeps its clock: it
    // poses nothing but ends, loops and calls back as it would on one.
    void Update(RwReal frameTime);
    // Back to animation time 0, no clip; the clip that was playing (0 without
    // a hierarchy).
    RwInt32 Stop();
    void SetBlendTime(RwReal seconds);
    void Pause();
    void UpdateMatrices();

    RwInt32 GetClip() const { return currentClip; }
    RwInt32 GetNextClip() const { return nextClip; }
    void SetNextClip(RwInt32 clip) { nextClip = clip; }
    RwInt32 IsBlending() const { return blending; }
    RwReal GetClipDuration() const { return clipDuration; }

    RwInt32 GetClipCount() const { return clipCount; }
    ClipTable* GetClipTable() const { return clipTable; }
    RwClump* GetModelClump() const { return clump; }
    RwHierarchy* GetHierarchy() const { return hierarchy; }
    RwHierarchy* GetBlendHierarchy() const { return blendHierarchy; }
    RwReal GetClipTime() const { return clipTime; }
    RwInt32 IsStopped() const { return stopped; }
    RwReal GetBlendTime() const { return blendTime; }
    RwInt32 GetPreviousClip() const { return previousClip; }

    // Morph-target steps over the clump's atomics.
    void SetMorphClip(RwInt32 clip);
    void BlendMorphs(RwInt32 previous);
    void AddMorphTime(RwReal dt);
    void ResetMorphs(RwReal time);
    void ClearMorphs();

private:
    enum class BindKind
    {
        load,
        shared,
        rebind,
    };
    void resetFields(RwReal initialBlendTime);
    void bindClump(RwClump* clump, BindKind kind);
    void destroyBlendHierarchies();
    void startClip();
    void setSkinHierarchy(RwHierarchy* h);

    RwInt32 currentClip = -1;
    RwInt32 previousClip = 0;
    RwInt32 nextClip = -1;
    RwReal blendElapsed = 0.0f;
    RwInt32 blending = 0;
    RwReal blendTime = 0.0f;
    RwInt32 clipCount = 0;
    ClipTable* clipTable = nullptr;
    RwReal clipDuration = 0.0f;
    RwClump* clump = nullptr;
    RwHierarchy* hierarchy = nullptr;
    RwHierarchy* blendHierarchy = nullptr;
    RwHierarchy* blendTarget = nullptr;
    AnimControllerCallback endCallback = nullptr;
    RwReal clipTime = 0.0f;
    void* endData = nullptr;
    RwInt32 stopped = 1;
    RwReal pauseTime = 0.0f;
};
