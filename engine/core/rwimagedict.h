// Image texture dictionaries: chunk 0x23, the game's device-independent form
// of a texture dictionary, holding per texture its mip levels as image
// chunks with its names and filter word. Reading it builds every raster on
// the running device.
#pragma once

#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwtypes.h"

// Levels an entry may hold: a raster of 32768 texels a side has 16.
constexpr RwUInt32 rwIMAGEDICTMAXLEVELS = 16;
// Bytes of a record-form entry before its image chunks.
constexpr RwUInt32 rwIMAGEDICTRECORDSIZE = 72;

// The stream is positioned after the 0x23 chunk header.
RwTexDictionary* RwTexDictionaryStreamReadImages(RwStream* stream);

// Reads one record-form entry and adds its texture to the dictionary;
// answers the texture, or null when the entry could not be made.
RwTexture* RwTexDictionaryReadImageTexture(RwStream* stream, RwTexDictionary* dict);

// Reads the struct, name and mask of a texture chunk (the stream positioned
// after its header) into a new texture without raster, looking nothing up;
// the extension chunk is left for the caller.
RwTexture* RwTextureStreamReadDescription(RwStream* stream);
