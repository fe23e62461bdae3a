// The screens' road to the engine's immediate-mode 2D: render states and the
// one draw they use, each doing nothing while the engine is not started or
// the device has no such function.
#pragma once

#include "engine/d3d8/rwd3d8im2d.h"

#include <cstdint>

struct RwRaster;

void UISetRenderState(std::int32_t state, std::intptr_t value);
void UISetTextureRaster(RwRaster* raster);
// A 4-vertex (or longer) triangle strip; false when nothing was drawn.
bool UIDrawStrip(RwIm2DVertex* vertices, std::int32_t count);
// The device's near screen z (0 before the engine starts).
float UINearScreenZ();
// 1 / near clip distance of the engine's current camera; 0.1 without one.
float UICurrentCameraRhw();
// 1 / near clip distance of the framework's main camera; 0.1 without one.
float UIMainCameraRhw();
