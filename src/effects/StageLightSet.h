// The five stage lights and the four lighting modes that say which of them
// light the world and which the atomics. Effect renderers switch the mode
// around their drawing.
#pragma once

#include <cstdint>

struct RwLight;

enum StageLightIndex : int
{
    kEffectAmbient = 0,
    kWorldAmbient = 1,
    kAtomicAmbient = 2,
    kWorldDirectional = 3,
    kAtomicDirectional = 4,
    kStageLightCount = 5,
};

class StageLightSet
{
public:
    // The stage loader's five lights, any of which may be null.
    void Set(RwLight* worldDirectional, RwLight* atomicDirectional, RwLight* worldAmbient,
             RwLight* atomicAmbient, RwLight* effectAmbient);
    void Clear();
    // 0 normal, 1 effects (only the effect ambient lights, and both kinds),
    // 2 everything but the effect ambient off, 3 dark. Modes above 3 and
    // missing lights change nothing.
    void SetMode(std::int32_t mode);
    // By StageLightIndex; null when missing or out of range.
    RwLight* GetLight(int index) const;

private:
    RwLight* lights_[kStageLightCount] = {};
};

// The stage's set (null outside a stage).
StageLightSet* GetStageLightSet();
void SetStageLightSet(StageLightSet* set);
