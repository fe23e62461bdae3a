// The clip player of animated characters: plays the clips of a clip table on
// a skinned clump through its animation hierarchy, with cross-fades from the
// current pose, a speed factor, looping or holding clips at their end, end,
// cross-fade-end and frame callbacks, a short hit pause, and the slide of the
// planted foot for walking clips. The owner renders the clump itself.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAnimation;
struct RwAnimationPlayer;
struct RwClump;
struct RwFrame;
struct RwHierarchy;
class ClipTable;

// Called with the clip number (or the callback frame) and the data given.
using AnimModelCallback = void (*)(RwInt32 clip, void* data);

// The hit pause, in seconds.
constexpr RwReal animModelPauseTime = 0.03f;
constexpr RwReal animModelDefaultBlendTime = 0.1f;

class AnimModel
{
public:
    AnimModel() = default;
    // Release must have been called.
    ~AnimModel() = default;
    AnimModel(const AnimModel&) = delete;
    AnimModel& operator=(const AnimModel&) = delete;

    // Reads the clip table (model layout) with the next animation of the
    // begun pack's stream and binds the clump. A missing or refused table
    // gives a model without clips. Returns 1.
    RwInt32 Load(RwClump* clump, const char* animationName, const char* clipTablePath);
    // The same with the caller's animation (not owned by the table).
    RwInt32 LoadWithAnimation(RwClump* clump, RwAnimation* animation, const char* clipTablePath);
    // Shares the other model's table and binds the clump. Returns 1.
    RwInt32 LoadShared(AnimModel* other, RwClump* clump);
    RwInt32 Release();

    // Starts a clip; 0 for a clip number out of range or the clip already
    // playing (the end callback and data are replaced and the pause ends even
    // then).
    RwInt32 Play(RwInt32 clip, AnimModelCallback endCallback, RwReal blendTime, void* endData,
                 RwReal speed);
    RwInt32 Replay(AnimModelCallback endCallback, RwReal blendTime, void* endData, RwReal speed);
    // The slide of the planted foot in this update when the clip has
    // footsteps and no cross-fade runs, else null.
    RwV3d* Update(RwReal frameTime);

    RwInt32 GetClip() const { return currentClip; }
    RwInt32 IsBlending() const { return blending; }
    void SetBlendTime(RwReal seconds);
    void Pause();
    // A null function clears the frame callback. Returns 1.
    RwInt32 SetFrameCallback(RwInt32 frame, AnimModelCallback callback, void* data);
    void SetBlendEndCallback(AnimModelCallback callback, void* data);
    void UpdateMatrices();
    RwReal GetClipDuration(RwInt32 clip) const;

    // Morph-target steps over the clump's atomics.
    void BlendMorphs(RwInt32 clip);
    void SetMorphClip(RwInt32 clip);
    void SetMorphTime(RwReal time);
    void ResetMorphs(RwReal time);

    RwInt32 GetClipCount() const { return clipCount; }
    ClipTable* GetClipTable() const { return clipTable; }
    RwClump* GetModelClump() const { return clump; }
    RwHierarchy* GetHierarchy() const { return hierarchy; }
    RwReal GetClipTime() const { return clipTime; }
    RwInt32 GetPreviousClip() const { return previousClip; }
    RwReal GetSpeed() const { return speed; }
    RwReal GetPauseTime() const { return pauseTime; }
    RwReal GetBlendTime() const { return blendTime; }
    RwInt32 GetPlantedFoot() const { return plantedFoot; }
    RwInt32 GetFootstepIndex() const { return footstepIndex; }

private:
    void resetFields(bool keepPause);
    void bindClump(RwClump* clump);
    void startClip();
    void restartFootsteps(const struct ClipRecord& record, RwReal clock);
    void setPlayerTime(RwReal time);

    RwInt32 currentClip = -1;
    RwInt32 previousClip = 0;
    RwReal blendElapsed = 0.0f;
    RwInt32 blending = 0;
    RwReal blendTime = animModelDefaultBlendTime;
    RwInt32 clipCount = 0;
    ClipTable* clipTable = nullptr;
    RwReal clipDuration = 0.0f;
    RwClump* clump = nullptr;
    RwHierarchy* hierarchy = nullptr;
    RwAnimationPlayer* blendSource = nullptr;
    RwAnimationPlayer* blendTarget = nullptr;
    AnimModelCallback endCallback = nullptr;
    AnimModelCallback blendEndCallback = nullptr;
    RwReal clipTime = 0.0f;
    void* endData = nullptr;
    void* blendEndData = nullptr;
    RwFrame* rightFoot = nullptr;
    RwFrame* leftFoot = nullptr;
    RwReal footstepClock = 0.0f;
    RwReal nextFootstep = 0.0f;
    RwInt32 footstepIndex = 0;
    RwInt32 plantedFoot = 0;
    RwV3d* footstepVector = nullptr;
    RwReal speed = 1.0f;
    RwReal pauseTime = 0.0f;
    RwFrame* rootFrame = nullptr;
    RwInt32 callbackFrame = 0;
    RwReal callbackTime = 0.0f;
    AnimModelCallback frameCallback = nullptr;
    void* frameCallbackData = nullptr;
};
