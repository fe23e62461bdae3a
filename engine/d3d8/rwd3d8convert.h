// Image and raster conversion: the raster format that suits an image on the
// running device, resolution of a requested format to one the device
// supports, images into rasters of every device format (quantising into
// palettised rasters) and back, and single colours to pixels and back.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwraster.h"

// Packs one colour into a pixel of one format.
using RwD3D8PixelPacker = RwUInt32 (*)(const RwColorRGBA* color);

RwUInt32 RwD3D8PackPixel1555(const RwColorRGBA* color);
RwUInt32 RwD3D8PackPixel565(const RwColorRGBA* color);
RwUInt32 RwD3D8PackPixel4444(const RwColorRGBA* color);
RwUInt32 RwD3D8PackPixelL8(const RwColorRGBA* color);
RwUInt32 RwD3D8PackPixel8888(const RwColorRGBA* color);
RwUInt32 RwD3D8PackPixel888(const RwColorRGBA* color);
RwUInt32 RwD3D8PackPixel555(const RwColorRGBA* color);

// The packer of a format's pixel code (the default code packs 8888), or null
// for codes without one.
RwD3D8PixelPacker RwD3D8GetPixelPacker(RwInt32 format);

// Unpacks a pixel of a format's code; false for codes without a conversion.
bool _rwD3D8UnpackPixel(RwColorRGBA* color, RwUInt32 pixel, RwInt32 format);

// The format flags (pixel code, palette flag) that suit an image.
RwInt32 RwD3D8ImageFindFormat(const RwImage* image);
// A requested format resolved to one the device can make for a raster type.
RwInt32 RwD3D8RasterResolveFormat(RwInt32 type, RwInt32 flags);
// Fills a raster record's type, flags, format and depth from a request.
RwBool RwD3D8RasterSetFormat(RwRaster* raster, RwInt32 request);

// Standard functions (out, in-out, value).
RwBool RwD3D8PixelFromColor(void* pixel, void* color, RwInt32 format);
RwBool RwD3D8ColorFromPixel(void* color, void* pixel, RwInt32 format);
RwBool RwD3D8ImageGetFromRaster(void* image, void* raster, RwInt32 unused);
RwBool RwD3D8RasterSetFromImage(void* raster, void* image, RwInt32 unused);
RwBool RwD3D8ImageFindRasterFormat(void* raster, void* image, RwInt32 request);

// Stores the functions above in their slots of the standard-function table.
void _rwD3D8ConvertFillStandardFunctions(RwStandardFunc* table);
