/*
 * Holds pointers to one stage's five lights and rewrites their flags from a table when the mode
 * changes. The table's columns follow StageLightIndex, while Set takes the lights in a different
 * order. A single global pointer tells renderers which set to switch; neither it nor the set owns
 * what it points to.
 */
#include "src/effects/StageLightSet.h"

#include "engine/world/rplight.h"

namespace
{
StageLightSet* current = nullptr;

// Light flags per mode; -1 leaves the light as it is.
constexpr int kModeFlags[4][kStageLightCount] = {
    {0, rwLIGHTLIGHTWORLD, rwLIGHTLIGHTATOMICS, rwLIGHTLIGHTWORLD, rwLIGHTLIGHTATOMICS},
    {rwLIGHTLIGHTWORLD | rwLIGHTLIGHTATOMICS, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},
};
} // namespace

void StageLightSet::Set(RwLight* worldDirectional, RwLight* atomicDirectional,
                        RwLight* worldAmbient, RwLight* atomicAmbient, RwLight* effectAmbient)
{
    lights_[kEffectAmbient] = effectAmbient;
    lights_[kWorldAmbient] = worldAmbient;
    lights_[kAtomicAmbient] = atomicAmbient;
    lights_[kWorldDirectional] = worldDirectional;
    lights_[kAtomicDirectional] = atomicDirectional;
}

void StageLightSet::Clear()
{
    for (RwLight*& light : lights_)
        light = nullptr;
}

void StageLightSet::SetMode(std::int32_t mode)
{
    if (mode < 0 || mode > 3) return;
    // In mode 2 the -1 makes the effect ambient keep its earlier flags: after mode 1 it still
    // lights both kinds, after mode 0 it stays off.
    for (int i = 0; i < kStageLightCount; ++i)
        if (lights_[i] != nullptr && kModeFlags[mode][i] >= 0)
            RwLightSetFlags(lights_[i], static_cast<RwUInt8>(kModeFlags[mode][i]));
}

RwLight* StageLightSet::GetLight(int index) const
{
    return index >= 0 && index < kStageLightCount ? lights_[index] : nullptr;
}

StageLightSet* GetStageLightSet()
{
    return current;
}

void SetStageLightSet(StageLightSet* set)
{
    current = set;
}
