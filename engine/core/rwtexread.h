// Texture reading from image files: the texture module's default read
// function (a texture name and optional mask name become a texture whose
// raster the device chose and which was filled from image files found along
// the image search path), mip levels read from one file per level or built
// from level 0, and the names of the level files.
#pragma once

#include "engine/core/rwimage.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwtypes.h"

// Characters of the working buffer of each file name, terminator included.
constexpr RwInt32 rwTEXTUREREADNAMELENGTH = 256;

RwTexture* RwTextureReadDefault(const RwChar* name, const RwChar* maskName);
RwTexture* RwTextureReadMipmapped(const RwChar* name, const RwChar* maskName);

// Reads the image (with alpha from the mask's brightness) for a raster of the
// given flags. With a width or height of 0 the device chooses the raster's
// size, depth and format flags, which come back; the image is resampled to
// the raster's size and palettised back to its own depth when it had one.
RwImage* RwTextureReadImage(const RwChar* name, const RwChar* maskName, RwInt32 rasterFlags,
                            RwInt32* width, RwInt32* height, RwInt32* depth, RwInt32* format);

// Fills every lower mip level of a raster from level 0: from `image` when
// given (never destroyed here), else from the raster's own level 0.
RwRaster* RwTextureBuildMipLevelsDefault(RwRaster* raster, RwImage* image);

// Appends "m" and the level's hexadecimal digit (levels 1 to 15) to the
// name, and to the mask name when it is not empty. Both are buffers of
// rwTEXTUREREADNAMELENGTH characters; a name with no room left is not
// changed and the generator answers 0.
RwBool RwTextureGenerateMipName(RwChar* name, RwChar* maskName, RwUInt8 mipLevel, RwInt32 format);

// Installs the read function, mip-level builder and name generator above as
// the texture module's defaults, taken when the module opens. Done when the
// program starts; callable again after the defaults were changed.
void _rwTextureReadSetDefaults();
