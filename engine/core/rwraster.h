// Rasters: device images (textures, camera colour and depth buffers). The
// core keeps the record and its flags; the device does everything with pixels.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"

struct RwRaster
{
    RwRaster* parent; // the raster whose pixel memory this one uses
    RwUInt8* cpPixels; // the locked level's pixels, null when unlocked
    RwUInt8* palette;  // while the palette is locked
    RwInt32 width;
    RwInt32 height; // of the locked level while one is locked
    RwInt32 depth;
    RwInt32 stride; // of the locked level; 0 when unlocked
    RwInt16 nOffsetX;
    RwInt16 nOffsetY;
    RwUInt8 cType;
    RwUInt8 cFlags;
    RwUInt8 privateFlags;
    RwUInt8 cFormat;
    // Device bookkeeping: while a level is locked, the full width and height.
    void* originalPixels;
    RwInt32 originalWidth;
    RwInt32 originalHeight;
    RwInt32 originalStride;
};

constexpr RwInt32 rwRASTERTYPENORMAL = 0x00;
constexpr RwInt32 rwRASTERTYPEZBUFFER = 0x01;
constexpr RwInt32 rwRASTERTYPECAMERA = 0x02;
constexpr RwInt32 rwRASTERTYPETEXTURE = 0x04;
constexpr RwInt32 rwRASTERTYPECAMERATEXTURE = 0x05;
constexpr RwInt32 rwRASTERTYPEMASK = 0x07;

constexpr RwInt32 rwRASTERDONTALLOCATE = 0x80; // no pixel memory of its own
constexpr RwUInt8 rwRASTERNOALLOC = 0x80;

// Pixel-format codes and format flags (in the flags word, bits 8-15).
constexpr RwInt32 rwRASTERFORMATDEFAULT = 0x0000;
constexpr RwInt32 rwRASTERFORMAT1555 = 0x0100;
constexpr RwInt32 rwRASTERFORMAT565 = 0x0200;
constexpr RwInt32 rwRASTERFORMAT4444 = 0x0300;
constexpr RwInt32 rwRASTERFORMATLUM8 = 0x0400;
constexpr RwInt32 rwRASTERFORMAT8888 = 0x0500;
constexpr RwInt32 rwRASTERFORMAT888 = 0x0600;
constexpr RwInt32 rwRASTERFORMAT16 = 0x0700;
constexpr RwInt32 rwRASTERFORMAT32 = 0x0900;
constexpr RwInt32 rwRASTERFORMAT555 = 0x0a00;
constexpr RwInt32 rwRASTERFORMATAUTOMIPMAP = 0x1000;
constexpr RwInt32 rwRASTERFORMATPAL8 = 0x2000;
constexpr RwInt32 rwRASTERFORMATPAL4 = 0x4000;
constexpr RwInt32 rwRASTERFORMATMIPMAP = 0x8000;
constexpr RwInt32 rwRASTERFORMATPIXELFORMATMASK = 0x0f00;
constexpr RwInt32 rwRASTERFORMATMASK = 0xff00;

// Private flags.
constexpr RwUInt8 rwRASTERGAMMACORRECTED = 0x01;
constexpr RwUInt8 rwRASTERPIXELLOCKEDREAD = 0x02;
constexpr RwUInt8 rwRASTERPIXELLOCKEDWRITE = 0x04;
constexpr RwUInt8 rwRASTERPIXELLOCKED = 0x06;
constexpr RwUInt8 rwRASTERPALETTELOCKEDREAD = 0x08;
constexpr RwUInt8 rwRASTERPALETTELOCKEDWRITE = 0x10;
constexpr RwUInt8 rwRASTERPALETTELOCKED = 0x18;

constexpr RwInt32 rwRASTERLOCKWRITE = 0x01;
constexpr RwInt32 rwRASTERLOCKREAD = 0x02;
constexpr RwInt32 rwRASTERLOCKNOFETCH = 0x04;
constexpr RwInt32 rwRASTERLOCKREADWRITE = 0x03;

constexpr RwInt32 rwRASTERSHOWVSYNC = 0x01;

inline RwInt32 RwRasterGetFormat(const RwRaster* raster) { return raster->cFormat << 8; }
inline RwInt32 RwRasterGetType(const RwRaster* raster) { return raster->cType; }
inline RwInt32 RwRasterGetWidth(const RwRaster* raster) { return raster->width; }
inline RwInt32 RwRasterGetHeight(const RwRaster* raster) { return raster->height; }
inline RwInt32 RwRasterGetDepth(const RwRaster* raster) { return raster->depth; }
inline RwInt32 RwRasterGetStride(const RwRaster* raster) { return raster->stride; }
inline RwRaster* RwRasterGetParent(const RwRaster* raster) { return raster->parent; }

RwRaster* RwRasterCreate(RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags);
RwBool RwRasterDestroy(RwRaster* raster);
RwUInt8* RwRasterLock(RwRaster* raster, RwUInt8 level, RwInt32 lockMode);
RwRaster* RwRasterUnlock(RwRaster* raster);
RwUInt8* RwRasterLockPalette(RwRaster* raster, RwInt32 lockMode);
RwRaster* RwRasterUnlockPalette(RwRaster* raster);
RwInt32 RwRasterGetNumLevels(RwRaster* raster);
inline RwInt32 RwRasterGetMipLevelCount(RwRaster* raster) { return RwRasterGetNumLevels(raster); }
RwRaster* RwRasterShowRaster(RwRaster* raster, void* dev, RwUInt32 flags);
RwRaster* RwRasterGetCurrentContext();

RwInt32 RwRasterAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwRasterGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwRasterGetRegistry();

// Core module 0x407.
struct RwRasterGlobals
{
    RwRaster* rasterStack[10];
    RwInt32 rasterSP;
    RwRaster dummyRaster;
    RwFreeList rasterFreeList;
};

void* _rwRasterOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwRasterClose(void* instance, RwInt32 offset, RwInt32 size);
