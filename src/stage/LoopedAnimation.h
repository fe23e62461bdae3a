// A stage model that plays one animation in a loop: the river and the
// decoration. The animation drives the model's frames through the animation
// hierarchy found on them; a model without a hierarchy or an animation is
// shown as it stands.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAnimation;
struct RwClump;
struct RwHierarchy;

class LoopedAnimation
{
public:
    // Takes both (either may be null). When both the hierarchy and the
    // animation exist, every atomic gets the hierarchy as its skin, the
    // hierarchy writes the frames, and the animation starts at time 0.
    void Take(RwClump* clump, RwAnimation* animation);
    // Advances by dt; past the end the time wraps keeping the overshoot.
    void Update(RwReal dt);
    // Detaches the hierarchy's frames, destroys the animation, clears every
    // atomic's skin and destroys the clump.
    void Release();

    RwClump* GetClump() const { return clump; }
    RwAnimation* GetAnimation() const { return animation; }
    RwHierarchy* GetHierarchy() const { return hierarchy; }
    RwReal GetDuration() const { return duration; }
    // The animation's current time; 0 when it does not play.
    RwReal GetTime() const;
    bool IsAnimated() const { return hierarchy != nullptr && animation != nullptr; }

private:
    RwClump* clump = nullptr;
    RwAnimation* animation = nullptr;
    RwHierarchy* hierarchy = nullptr;
    RwReal duration = 0.0f;
};
