// Dual-texture rendering: a second texture combined with the base texture by
// a pair of blend modes, in one pass over several texture stages when the
// device can, else in a second pass blended into the frame buffer.
#pragma once

#include "engine/core/rwtexture.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpd3d8pipes.h"

void RwMaterialEffectsRenderDualTexture(const RwD3D8InstanceRecord* mesh, RwUInt32 flags,
                                        RwTexture* baseTexture, RwTexture* secondTexture);
