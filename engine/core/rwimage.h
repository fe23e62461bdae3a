// Images: the engine's system-memory pictures of depth 4, 8 and 32 with their
// palettes and strides, the gamma tables, the image search path, the registry
// of image file formats by extension and the image chunk of engine streams.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwtypes.h"

struct RwImage
{
    RwInt32 flags;
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;        // bits per pixel: 4, 8 or 32
    RwInt32 stride;       // bytes from one row to the next
    RwUInt8* cpPixels;    // rows top to bottom
    RwColorRGBA* palette; // 16 or 256 entries for depth 4 or 8, else null
};

enum RwImageFlag : RwInt32
{
    rwIMAGEALLOCATED = 0x1,      // the image owns its pixel block
    rwIMAGEGAMMACORRECTED = 0x2, // pixels or palette went through the gamma table
};

inline RwInt32 RwImageGetWidth(const RwImage* image)
{
    return image->width;
}
inline RwInt32 RwImageGetHeight(const RwImage* image)
{
    return image->height;
}
inline RwInt32 RwImageGetDepth(const RwImage* image)
{
    return image->depth;
}
inline RwInt32 RwImageGetStride(const RwImage* image)
{
    return image->stride;
}
inline RwUInt8* RwImageGetPixels(const RwImage* image)
{
    return image->cpPixels;
}
inline RwColorRGBA* RwImageGetPalette(const RwImage* image)
{
    return image->palette;
}

// Attaching a buffer owned elsewhere: the image never frees it.
inline RwImage* RwImageSetStride(RwImage* image, RwInt32 stride)
{
    image->stride = stride;
    return image;
}
inline RwImage* RwImageSetPixels(RwImage* image, RwUInt8* pixels)
{
    image->cpPixels = pixels;
    return image;
}
inline RwImage* RwImageSetPalette(RwImage* image, RwColorRGBA* palette)
{
    image->palette = palette;
    return image;
}

// Bytes of a row for a width and depth: one byte per pixel up to 8 bits, four
// for 32, rounded up to a multiple of 4.
inline RwInt64 _rwImageStrideFor(RwInt32 width, RwInt32 depth)
{
    return ((static_cast<RwInt64>((depth + 7) / 8) * width) + 3) & ~static_cast<RwInt64>(3);
}

// Palette entries of a depth: 16 for 4 bits, 256 for 8, none otherwise.
inline RwInt32 _rwImagePaletteEntries(RwInt32 depth)
{
    return depth == 4 ? 16 : depth == 8 ? 256 : 0;
}

RwImage* RwImageCreate(RwInt32 width, RwInt32 height, RwInt32 depth);
RwBool RwImageDestroy(RwImage* image);
RwImage* RwImageAllocatePixels(RwImage* image);
RwImage* RwImageFreePixels(RwImage* image);

RwImage* RwImageCopy(RwImage* destImage, const RwImage* sourceImage);
// The two halves of the copy: same-depth copy, and conversion to a deeper image.
RwBool RwImageCopyPixels(RwImage* destImage, const RwImage* sourceImage);
RwBool RwImageConvertPixels(RwImage* destImage, const RwImage* sourceImage);

RwImage* RwImageSetAlphaFromColor(RwImage* image);
RwImage* RwImageSetAlphaFromMask(RwImage* image, const RwImage* mask);

// Gamma.
RwBool RwImageSetGamma(RwReal gammaValue);
RwReal RwImageGetGamma();
const RwUInt8* _rwImageGetGammaTable();
RwImage* RwImageGammaCorrect(RwImage* image);

// Search path: entries separated by ';', each put directly in front of a name.
const RwChar* RwImageSetSearchPath(const RwChar* path);
const RwChar* RwImageGetSearchPath();

// Called for every candidate of a search-path walk with the candidate in the
// module's scratch buffer, which has `spare` bytes of room beyond the name
// (terminator included); answers 0 to end the walk.
using RwImageSearchPathCallBack = RwBool (*)(RwChar* candidate, void* data);
// Answers the name, or null when the scratch buffer could not grow.
const RwChar* RwImageSearchPathWalk(const RwChar* name, RwInt32 spare,
                                    RwImageSearchPathCallBack callBack, void* data);

// File formats.
using RwImageCallBackRead = RwImage* (*)(const RwChar* imageName);
using RwImageCallBackWrite = RwImage* (*)(RwImage* image, const RwChar* imageName);

constexpr RwInt32 rwIMAGEEXTENSIONSIZE = 20;     // "." + 18 characters + terminator
constexpr RwInt32 rwIMAGEEXTENSIONMAXCHARS = 18; // characters of the extension kept

struct RwImageFileFormat
{
    RwChar lcExtension[rwIMAGEEXTENSIONSIZE];
    RwChar ucExtension[rwIMAGEEXTENSIONSIZE];
    RwImageCallBackRead imageRead;
    RwImageCallBackWrite imageWrite;
    RwImageFileFormat* nextFormat;
};

RwBool RwImageAddFileFormat(const RwChar* extension, RwImageCallBackRead imageRead,
                            RwImageCallBackWrite imageWrite);
const RwImageFileFormat* _rwImageGetFirstFileFormat();

RwImage* RwImageRead(const RwChar* imageName);
const RwChar* RwImageFindFileType(const RwChar* imageName);
RwImage* RwImageReadMaskedImage(const RwChar* imageName, const RwChar* maskName);

// Image chunk 0x18. The stream is positioned after the chunk header.
RwImage* RwImageStreamRead(RwStream* stream);
// The same, when the caller knows the chunk's length: nothing beyond it is
// taken for the image.
RwImage* RwImageStreamReadSized(RwStream* stream, RwUInt32 chunkLength);
RwUInt32 RwImageStreamGetSize(const RwImage* image);
const RwImage* RwImageStreamWrite(const RwImage* image, RwStream* stream);

// Raster conversions, answered by the device.
RwImage* RwImageSetFromRaster(RwImage* image, RwRaster* raster);
RwRaster* RwRasterSetFromImage(RwRaster* raster, RwImage* image);
RwImage* RwImageFindRasterFormat(RwImage* image, RwInt32 rasterType, RwInt32* width,
                                 RwInt32* height, RwInt32* depth, RwInt32* format);
RwUInt32 RwPixelFromColor(RwColorRGBA* color, RwInt32 format);
RwColorRGBA* RwColorFromPixel(RwColorRGBA* color, RwUInt32 pixel, RwInt32 format);

// Core module 0x406.
struct RwImageGlobals
{
    RwFreeList imageFreeListRecord;
    RwFreeList* imageFreeList;
    RwChar* searchPath;
    RwInt32 searchPathSize;
    RwUInt8 gammaTable[256];
    RwReal gammaVal;
    RwChar* scratchBuffer;
    RwInt32 scratchBufferSize;
    RwFreeList formatFreeListRecord;
    RwFreeList* formatFreeList;
    RwImageFileFormat* firstFormat;
};

// Helpers shared with the image file readers ---------------------------------

// Readers refuse pictures with more pixels than this, so that a few bytes of
// a corrupt header never ask for gigabytes. Fuzzing builds of the engine core
// lower it: run-length pictures legitimately expand a few bytes into
// megabytes, which would make every such input cost a large picture.
#ifndef POMEL_IMAGE_READER_MAX_PIXELS
#define POMEL_IMAGE_READER_MAX_PIXELS (RwUInt64{1} << 24)
#endif
constexpr RwUInt64 rwIMAGEREADERMAXPIXELS = POMEL_IMAGE_READER_MAX_PIXELS;

// The bytes a reading stream still holds when it can tell, else all ones.
constexpr RwUInt64 rwSTREAMBYTESUNKNOWN = ~RwUInt64{0};
RwUInt64 _rwImageStreamBytesLeft(const RwStream* stream);

inline RwUInt16 _rwReadLE16(const RwUInt8* p)
{
    return static_cast<RwUInt16>(p[0] | (p[1] << 8));
}
inline RwInt32 _rwReadLE32(const RwUInt8* p)
{
    return static_cast<RwInt32>(static_cast<RwUInt32>(p[0]) | (static_cast<RwUInt32>(p[1]) << 8) |
                                (static_cast<RwUInt32>(p[2]) << 16) |
                                (static_cast<RwUInt32>(p[3]) << 24));
}
inline void _rwWriteLE32(RwUInt8* p, RwInt32 value)
{
    const auto v = static_cast<RwUInt32>(value);
    p[0] = static_cast<RwUInt8>(v);
    p[1] = static_cast<RwUInt8>(v >> 8);
    p[2] = static_cast<RwUInt8>(v >> 16);
    p[3] = static_cast<RwUInt8>(v >> 24);
}

void* _rwImageOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwImageClose(void* instance, RwInt32 offset, RwInt32 size);
