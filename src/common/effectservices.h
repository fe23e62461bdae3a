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

// The stage-wide effect singletons the visual effects provide (src/effects):
// the projected shadows and the blob shadows, the beams and the mortar's
// ground marker, and the material colour animation. The stage makes them at
// entry and the stage slot installer (src/stage/StageSlots.h) sets these
// slots; callers find them here and test for null (outside a stage, and
// before the effects exist).
class ShadowManager;
class SimpleShadow;
class BeamRenderer;
class TargetMarker;
class MaterialAnimManager;
namespace effectservices_detail
{
template <class T>
inline T*& effectSlot()
{
    static T* object = nullptr;
    return object;
}
} // namespace effectservices_detail
inline ShadowManager* GetShadowManager()
{
    return effectservices_detail::effectSlot<ShadowManager>();
}
inline void SetShadowManager(ShadowManager* manager)
{
    effectservices_detail::effectSlot<ShadowManager>() = manager;
}
inline SimpleShadow* GetSimpleShadow()
{
    return effectservices_detail::effectSlot<SimpleShadow>();
}
inline void SetSimpleShadow(SimpleShadow* shadows)
{
    effectservices_detail::effectSlot<SimpleShadow>() = shadows;
}
inline BeamRenderer* GetBeamRenderer()
{
    return effectservices_detail::effectSlot<BeamRenderer>();
}
inline void SetBeamRenderer(BeamRenderer* beams)
{
    effectservices_detail::effectSlot<BeamRenderer>() = beams;
}
inline TargetMarker* GetTargetMarker()
{
    return effectservices_detail::effectSlot<TargetMarker>();
}
inline void SetTargetMarker(TargetMarker* marker)
{
    effectservices_detail::effectSlot<TargetMarker>() = marker;
}
inline MaterialAnimManager* GetMaterialAnimManager()
{
    return effectservices_detail::effectSlot<MaterialAnimManager>();
}
inline void SetMaterialAnimManager(MaterialAnimManager* manager)
{
    effectservices_detail::effectSlot<MaterialAnimManager>() = manager;
}
