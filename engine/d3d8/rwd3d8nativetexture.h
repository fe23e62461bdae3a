// Native textures: a texture's raster stored in the device's own layout (the
// struct of a native texture chunk 0x15), so that reading copies the stored
// levels straight into locked texture levels. Standard functions 25 to 27.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"

constexpr RwUInt32 rwD3D8NATIVETEXTUREPLATFORM = 8;
// Bytes of the struct's first record (platform to mask name) and raster record.
constexpr RwUInt32 rwD3D8NATIVETEXTURERECORD = 72;
constexpr RwUInt32 rwD3D8NATIVERASTERRECORD = 16;

// Size of the whole struct chunk, header included: out receives a u32.
RwBool RwD3D8NativeTextureGetSize(void* size, void* texture, RwInt32 unused);
// Reads a texture: in-out receives the new texture.
RwBool RwD3D8NativeTextureRead(void* stream, void* texture, RwInt32 chunkSize);
// Writes the struct chunk of a texture; refuses a texture without raster.
RwBool RwD3D8NativeTextureWrite(void* stream, void* texture, RwInt32 unused);

void _rwD3D8NativeTextureFillStandardFunctions(RwStandardFunc* table);
