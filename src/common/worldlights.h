// Taking a light down: out of its world, its frame destroyed with it.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"

inline void DestroyWorldLight(RwLight* light)
{
    if (light == nullptr) return;
    if (RwWorld* world = RwLightGetWorld(light)) RwWorldRemoveLight(world, light);
    RwFrame* frame = RwLightGetFrame(light);
    RwLightSetFrame(light, nullptr);
    if (frame != nullptr) RwFrameDestroy(frame);
    RwLightDestroy(light);
}
