// Device rasters: every raster's Direct3D resource (a managed texture, a
// render-target texture, a depth-stencil surface, or the back buffer itself
// for camera rasters), the raster pixel formats, locks level by level,
// palettes, sub-rasters, and the list of rasters whose resources must be
// released and re-created around a device reset.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8device.h"
#include "platform/d3d8/d3d8.h"

// Plugin id of the driver's raster extension.
constexpr RwUInt32 rwID_D3D8RASTEREXTENSION = 0x40c;

// The Z pixel-format codes as this driver names them.
constexpr RwInt32 rwRASTERFORMATZ16 = rwRASTERFORMAT16;
constexpr RwInt32 rwRASTERFORMATZ32 = rwRASTERFORMAT32;
constexpr RwInt32 rwRASTERFORMATL8 = rwRASTERFORMATLUM8;

constexpr RwUInt32 rwD3D8NOLOCKEDLEVEL = 0xff;

// One row of the raster format table, indexed by pixel-format code >> 8.
struct RwD3D8RasterFormatInfo
{
    D3DFORMAT format;
    RwUInt8 depth;
    RwUInt8 alpha;
};
const RwD3D8RasterFormatInfo* _rwD3D8RasterFormatInfo(RwInt32 formatCode);

// Engine initialisation, device start and stop.
RwBool RwD3D8RasterPluginAttach();
RwBool RwD3D8RasterOpen();
void RwD3D8RasterClose();

// Around a device reset: release frees every default-pool raster resource;
// restore re-creates them and answers 1 when every raster came back.
void RwD3D8ReleaseVideoRasters();
RwBool RwD3D8RestoreVideoRasters();

// The pixel-format code of the first table row with that Direct3D format.
RwInt32 RwD3D8RasterFormatFromD3DFormat(D3DFORMAT format);
// Clamps a texture size to what the device can make for that request.
void RwD3D8RasterFitSize(RwInt32* width, RwInt32* height, RwInt32 request);

RwBool RwD3D8TextureHasAlpha(const RwTexture* texture);
RwBool RwD3D8RasterIsCubeMap(const RwRaster* raster);
RwBool RwD3D8RasterIsCompressed(const RwRaster* raster);

// Resource creation by raster type (the raster's size and format are set).
RwBool RwD3D8RasterCreateTexture(RwRaster* raster);
RwBool RwD3D8RasterCreateCameraTexture(RwRaster* raster);
RwBool RwD3D8RasterCreateZBuffer(RwRaster* raster);

// Standard functions (out, in-out, value).
RwBool RwD3D8RasterCreate(void* out, void* raster, RwInt32 request);
RwBool RwD3D8RasterDestroy(void* out, void* raster, RwInt32 unused);
RwBool RwD3D8TextureSetRaster(void* texture, void* raster, RwInt32 unused);
RwBool RwD3D8RasterSubRaster(void* subRaster, void* parent, RwInt32 unused);
RwBool RwD3D8RasterLock(void* pixels, void* raster, RwInt32 levelAndMode);
RwBool RwD3D8RasterUnlock(void* out, void* raster, RwInt32 unused);
RwBool RwD3D8RasterLockPalette(void* palette, void* raster, RwInt32 lockMode);
RwBool RwD3D8RasterUnlockPalette(void* out, void* raster, RwInt32 unused);
RwBool RwD3D8RasterGetMipLevels(void* count, void* raster, RwInt32 unused);

// Stores the functions above in their slots of the standard-function table.
void _rwD3D8RasterFillStandardFunctions(RwStandardFunc* table);

// Inspection for tests: rasters on the video-memory list, palette numbers
// handed out and not given back.
RwInt32 _rwD3D8VideoRasterCount();
bool _rwD3D8RasterIsVideoRaster(const RwRaster* raster);
