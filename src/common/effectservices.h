// What the overlay sub-states use of the visual effects: the stage-light
// colour pulse, stopped while the game is paused.
#pragma once

#include "engine/core/rwtypes.h"

class StageLightPulse
{
public:
    virtual ~StageLightPulse() = default;
    // 0 stops the colour pulse, its looped sound and its music level change;
    // 1 starts them.
    virtual void SetActive(RwInt32 on) = 0;
};

namespace effectservices_detail
{
inline StageLightPulse*& pulseSlot()
{
    static StageLightPulse* pulse = nullptr;
    return pulse;
}
} // namespace effectservices_detail

// Null while no stage with a light pulse runs.
inline StageLightPulse* GetStageLightPulse()
{
    return effectservices_detail::pulseSlot();
}
inline void SetStageLightPulse(StageLightPulse* pulse)
{
    effectservices_detail::pulseSlot() = pulse;
}

// The stage's special-effect manager (src/effects/SpecEffMan.h): the stage
// sets it while a stage with an effect table runs; callers find it there and
// play numbered effects through it.
class SpecEffMan;
namespace effectservices_detail
{
inline SpecEffMan*& specEffManSlot()
{
    static SpecEffMan* manager = nullptr;
    return manager;
}
} // namespace effectservices_detail
inline SpecEffMan* GetSpecEffMan()
{
    return effectservices_detail::specEffManSlot();
}
inline void SetSpecEffMan(SpecEffMan* manager)
{
    effectservices_detail::specEffManSlot() = manager;
}
