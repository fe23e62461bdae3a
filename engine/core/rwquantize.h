// Palette quantisation of one or more images to a shared palette of at most
// 256 colours, and the box-filter resampler of 32-bit images.
#pragma once

#include "engine/core/rwimage.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtypes.h"

// Statistics of a tree node or a box.
struct RwPaletteQuantizerStats
{
    RwReal weight;    // sum of the weights of the colours
    RwReal sums[4];   // weighted sums of the weighted channel values: red, green, blue, alpha
    RwReal deviation; // weighted sum of squared deviations from the mean
    RwUInt8 index;    // palette index of a leaf
};

struct RwPaletteQuantizerNode
{
    RwPaletteQuantizerStats stats;
    RwPaletteQuantizerNode* children[16]; // by the 4-bit child index: red, green, blue, alpha bits
};

// A box of the colour grid: min inclusive, max exclusive, per channel.
struct RwPaletteQuantizerBox
{
    RwUInt32 min[4];
    RwUInt32 max[4];
};

constexpr RwInt32 rwPALETTEQUANTIZERMAXCOLORS = 256;

// The caller's record.
struct RwPaletteQuantizer
{
    RwPaletteQuantizerBox boxes[rwPALETTEQUANTIZERMAXCOLORS];
    RwReal boxErrors[rwPALETTEQUANTIZERMAXCOLORS]; // 0: not to be split
    RwPaletteQuantizerStats boxStats[rwPALETTEQUANTIZERMAXCOLORS];
    RwPaletteQuantizerNode* root;
    RwFreeList* nodeFreeList;
};

// Bits of each channel that go into the tree (6 at start).
extern RwInt32 rwPaletteQuantizerTreeDepth;

RwBool RwPaletteQuantizerInitialize(RwPaletteQuantizer* quantizer);
void RwPaletteQuantizerAddImage(RwPaletteQuantizer* quantizer, const RwImage* image, RwReal weight);
RwInt32 RwPaletteQuantizerMakePalette(RwColorRGBA* palette, RwInt32 numColors,
                                      RwPaletteQuantizer* quantizer);
void RwPaletteQuantizerMatchImage(RwUInt8* destPixels, RwInt32 destStride,
                                  RwPaletteQuantizer* quantizer, const RwImage* sourceImage);
void RwPaletteQuantizerDeinitialize(RwPaletteQuantizer* quantizer);

// Gives the images one palette of 1 << depth colours (depth 4 or 8) in
// `palette` (256 entries of room). When they already share one, it is copied
// and the images stay; otherwise every image is replaced by a new one of that
// depth whose palette is `palette`, and the old image is destroyed unless it
// is `keep`. 1, or 0 when the quantiser cannot start or an image cannot be
// made.
RwBool RwImagePalettizeList(RwColorRGBA* palette, const RwImage* keep, RwImage** images,
                            RwInt32 count, RwInt32 depth);

// Resampling of 32-bit images.
RwImage* RwImageResample(RwImage* destImage, const RwImage* sourceImage);
RwImage* RwImageCreateResample(const RwImage* image, RwInt32 width, RwInt32 height);
