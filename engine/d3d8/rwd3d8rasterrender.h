// Raster render and clear: the driver's current raster context, the target
// of copying or drawing a source raster into it (plain, scaled, or fast
// without blending) and of filling a rectangle of it. Standard functions 11,
// 13, 14 and 17 to 19.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwraster.h"

// Positions and rectangles in the context raster's own coordinates.
struct RwD3D8RasterPosition
{
    RwInt32 x, y;
};
struct RwD3D8RasterRect
{
    RwInt32 x, y, w, h;
};

// Standard functions (out, in-out, value).
RwBool RwD3D8RasterSetContext(void* out, void* raster, RwInt32 unused);
RwBool RwD3D8RasterClearRect(void* out, void* rect, RwInt32 pixel);
RwBool RwD3D8RasterClear(void* out, void* in, RwInt32 pixel);
RwBool RwD3D8RasterRender(void* source, void* position, RwInt32 unused);
RwBool RwD3D8RasterRenderScaled(void* source, void* rect, RwInt32 unused);
RwBool RwD3D8RasterRenderFast(void* source, void* position, RwInt32 unused);

// The operations behind them. `place` is a position, or a rectangle when
// scaled.
RwBool RwD3D8RasterBlit(RwRaster* source, const void* place, RwBool scaled, RwBool blend);
RwBool RwD3D8RasterCopySurface(RwRaster* source, const void* place, RwBool scaled);
RwBool RwD3D8RasterDrawQuad(RwRaster* source, const void* place, RwBool scaled, RwBool blend);
RwBool RwD3D8RasterFillRect(const RwD3D8RasterRect* rect, RwUInt32 pixel);

RwRaster* _rwD3D8RasterGetContext();
void _rwD3D8RasterRenderFillStandardFunctions(RwStandardFunc* table);
