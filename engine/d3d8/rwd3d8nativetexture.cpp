/*
 * Sizes, writes and reads textures as a struct chunk: a texture record, a raster record, an
 * optional palette, then the levels, each as a size word and its bytes. Writing asks for the size
 * first, because the chunk header states the length ahead of the data. Reading rebuilds the
 * raster, fills palette and levels through locks and makes the texture last, so until then a
 * failure has just the raster to destroy. All three take the palette size from one helper, which
 * keeps them in agreement.
 */
#include "engine/d3d8/rwd3d8nativetexture.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8convert.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8raster.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr RwUInt32 structHeaderBytes = 12;
constexpr RwUInt32 noRasterSize = structHeaderBytes + rwD3D8NATIVETEXTURERECORD;
constexpr RwUInt32 baseSize = noRasterSize + rwD3D8NATIVERASTERRECORD;

RwD3D8RasterExtension* ext(RwRaster* raster)
{
    return RwD3D8RasterGetExtension(raster);
}

// The texture is taken from the outermost raster, so a sub-raster leads to its parent's. A raster
// that is its own parent ends the walk just as a null parent does.
IDirect3DTexture8* d3dTexture(RwRaster* raster)
{
    while (raster->parent != nullptr && raster->parent != raster)
        raster = raster->parent;
    return static_cast<IDirect3DTexture8*>(ext(raster)->resource);
}

// In entries of 4 bytes, 128 bytes hold 32 and 1024 hold 256. Formats without a palette give 0,
// which callers use to skip the palette block.
RwUInt32 paletteBytes(RwInt32 format)
{
    if (format & rwRASTERFORMATPAL4) return 128;
    if (format & rwRASTERFORMATPAL8) return 1024;
    return 0;
}

// Gives the digit of the DXT code, 1 to 5, from which the reader builds the code again; 0 stands
// for anything else.
RwUInt8 compressionOf(RwUInt32 fourCC)
{
    for (RwUInt8 n = 1; n <= 5; ++n)
        if (fourCC == MAKEFOURCC('D', 'X', 'T', '0' + n)) return n;
    return 0;
}

// The size of every level of the raster's texture, walked from the last.
bool levelsSize(RwRaster* raster, RwUInt32* total)
{
    *total = 0;
    IDirect3DTexture8* texture = d3dTexture(raster);
    // A raster without a texture counts as having no levels, not as a failure.
    if (texture == nullptr) return true;
    // The counter is tested before it is lowered, so 3 levels are visited as 2, 1, 0 and a count
    // of 0 skips the loop.
    for (DWORD level = texture->GetLevelCount(); level-- > 0;)
    {
        D3DSURFACE_DESC desc = {};
        if (texture->GetLevelDesc(level, &desc) != D3D_OK) return false;
        *total += 4 + desc.Size;
    }
    return true;
}

void put32(RwUInt8* b, RwUInt32 v)
{
    rwWriteLE32(b, v);
}

// Low byte first: a width of 320 (0x140) is stored as 0x40, 0x01.
void put16(RwUInt8* b, RwUInt16 v)
{
    b[0] = static_cast<RwUInt8>(v);
    b[1] = static_cast<RwUInt8>(v >> 8);
}
} // namespace

// The answer includes the struct header. A PAL8 raster with one level of 4096 bytes adds 1024 + 4
// + 4096 = 5124 to the base size. On failure the output is left untouched.
RwBool RwD3D8NativeTextureGetSize(void* out, void* in, RwInt32)
{
    auto* texture = static_cast<RwTexture*>(in);
    RwUInt32 size = noRasterSize;
    if (RwRaster* raster = texture->raster; raster != nullptr)
    {
        RwUInt32 levels = 0;
        if (!levelsSize(raster, &levels)) return 0;
        size = baseSize + paletteBytes(RwRasterGetFormat(raster)) + levels;
    }
    *static_cast<RwUInt32*>(out) = size;
    return 1;
}

RwBool RwD3D8NativeTextureWrite(void* out, void* in, RwInt32)
{
    auto* stream = static_cast<RwStream*>(out);
    auto* texture = static_cast<RwTexture*>(in);
    RwRaster* raster = texture->raster;
    // The raster record needs a raster: a texture without one is not written.
    if (raster == nullptr) return 0;
    RwUInt32 size = 0;
    if (!RwD3D8NativeTextureGetSize(&size, texture, 0)) return 0;
    // The header gives the length without itself, hence the 12 bytes less. A failure from here on
    // leaves a partly written chunk in the stream.
    if (RwStreamWriteChunkHeader(stream, rwID_STRUCT, size - structHeaderBytes, 0x37002, 101) ==
        nullptr)
        return 0;

    RwUInt8 record[rwD3D8NATIVETEXTURERECORD + rwD3D8NATIVERASTERRECORD] = {};
    put32(record, rwD3D8NATIVETEXTUREPLATFORM);
    put32(record + 4, texture->filterAddressing & 0xffffu);
    // The names up to their terminators, the rest of each field zero: what
    // lies after a terminator is not the texture's and stays out of files.
    std::memcpy(record + 8, texture->name, strnlen(texture->name, 31));
    // At most 31 characters are copied, so the last byte of the field stays zero as a terminator.
    std::memcpy(record + 40, texture->mask, strnlen(texture->mask, 31));
    RwUInt8* r = record + rwD3D8NATIVETEXTURERECORD;
    const RwInt32 format = RwRasterGetFormat(raster);
    // Keeps the format byte with the mipmap flags. The reader applies the same mask and later
    // compares the result with the format of the raster it made.
    put32(r, static_cast<RwUInt32>(format) & 0xff00u);
    put32(r + 4, ext(raster)->hasAlpha ? 1 : 0);
    put16(r + 8, static_cast<RwUInt16>(raster->width));
    put16(r + 10, static_cast<RwUInt16>(raster->height));
    r[12] = static_cast<RwUInt8>(raster->depth);
    r[13] = static_cast<RwUInt8>(RwRasterGetMipLevelCount(raster));
    r[14] = raster->cType;
    r[15] = compressionOf(ext(raster)->compression);
    if (RwStreamWrite(stream, record, sizeof(record)) == nullptr) return 0;

    if (const RwUInt32 palette = paletteBytes(format); palette != 0)
    {
        const RwUInt8* entries = RwRasterLockPalette(raster, rwRASTERLOCKREAD);
        if (entries == nullptr) return 0;
        // The result is kept until after the unlock, so a failed write does not leave the palette
        // locked.
        const bool written = RwStreamWrite(stream, entries, palette) != nullptr;
        RwRasterUnlockPalette(raster);
        if (!written) return 0;
    }

    IDirect3DTexture8* d3d = d3dTexture(raster);
    const DWORD levels = d3d != nullptr ? d3d->GetLevelCount() : 0;
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc = {};
        if (d3d->GetLevelDesc(level, &desc) != D3D_OK) return 0;
        RwUInt8 word[4];
        // This is the number the size function counted for the level, so the chunk's length and
        // contents agree.
        put32(word, desc.Size);
        if (RwStreamWrite(stream, word, 4) == nullptr) return 0;
        const RwUInt8* pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
        if (pixels == nullptr) return 0;
        const bool written = RwStreamWrite(stream, pixels, desc.Size) != nullptr;
        RwRasterUnlock(raster);
        if (!written) return 0;
    }
    return 1;
}

// The output is set at the very end, so a failure answers 0 and leaves it untouched. The stream is
// not moved back.
RwBool RwD3D8NativeTextureRead(void* in, void* out, RwInt32)
{
    auto* stream = static_cast<RwStream*>(in);
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) return 0;
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return 0;
    }
    RwUInt8 record[rwD3D8NATIVETEXTURERECORD];
    if (RwStreamRead(stream, record, sizeof(record)) != sizeof(record)) return 0;
    // A body for another platform is refused before its raster record is read.
    if (rwReadLE32(record) != rwD3D8NATIVETEXTUREPLATFORM) return 0;
    RwUInt8 r[rwD3D8NATIVERASTERRECORD];
    if (RwStreamRead(stream, r, sizeof(r)) != sizeof(r)) return 0;

    const RwUInt32 word = rwReadLE32(record + 4);
    const RwInt32 storedFormat = static_cast<RwInt32>(rwReadLE32(r) & 0xff00u);
    const RwUInt8 hasAlpha = rwReadLE32(r + 4) != 0 ? 1 : 0;
    const RwInt32 width = r[8] | (r[9] << 8);
    const RwInt32 height = r[10] | (r[11] << 8);
    const RwInt32 depth = r[12];
    const RwUInt32 storedLevels = r[13];
    const RwInt32 type = r[14];
    const RwUInt8 compression = r[15];

    // Only texture and normal rasters hold texels that a texture draws; a
    // stored camera or depth type would make a device surface of another
    // kind that the level copy and the texture cannot use.
    if (type != rwRASTERTYPETEXTURE && type != rwRASTERTYPENORMAL) return 0;
    // A body without levels would leave the texels as the device made them.
    if (storedLevels < 1) return 0;

    RwRaster* raster = nullptr;
    if (compression != 0)
    {
        if (compression > 5) return 0;
        const auto fourCC = static_cast<D3DFORMAT>(MAKEFOURCC('D', 'X', 'T', '0' + compression));
        if (!RwD3D8CheckTextureFormat(fourCC)) return 0;
        // Makes the raster without storage; the compressed texture is created below and put into
        // its extension.
        raster = RwRasterCreate(width, height, depth, type | rwRASTERDONTALLOCATE | storedFormat);
        if (raster == nullptr) return 0;
        // A size the device would clamp or round is not made (nor allocated).
        RwInt32 fitWidth = width, fitHeight = height;
        RwD3D8RasterFitSize(&fitWidth, &fitHeight, type | storedFormat);
        // Without the mipmap flag the texture gets one level. A body that still stores 3 then
        // fails in the copy loop, when level 1 has no description.
        const UINT levels = (storedFormat & rwRASTERFORMATMIPMAP) ? storedLevels : 1;
        if (fitWidth == width && fitHeight == height)
        {
            IDirect3DTexture8* texture = nullptr;
            if (RwD3D8Device.device != nullptr && width > 0 && height > 0 &&
                RwD3D8Device.device->CreateTexture(static_cast<UINT>(width),
                                                   static_cast<UINT>(height), levels, 0, fourCC,
                                                   D3DPOOL_MANAGED, &texture) == D3D_OK &&
                texture != nullptr)
            {
                ext(raster)->resource = texture;
                // The raster now holds a texture, so it must no longer be marked as having no
                // storage.
                raster->cFlags = static_cast<RwUInt8>(raster->cFlags & ~rwRASTERNOALLOC);
                ext(raster)->hasAlpha = hasAlpha;
                ext(raster)->compression = static_cast<RwUInt32>(fourCC);
            }
        }
    }
    else
    {
        // If this gives another format than the stored one, the comparison below refuses the
        // raster, because the texels are copied without conversion.
        const RwInt32 resolved = RwD3D8RasterResolveFormat(type, storedFormat);
        raster = RwRasterCreate(
            width, height, depth,
            type | resolved | (storedFormat & (rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP)));
        if (raster == nullptr) return 0;
    }

    // Only a raster that holds the body exactly as stored is loaded.
    if (RwRasterGetFormat(raster) != storedFormat || raster->width != width ||
        raster->height != height || (compression != 0 && ext(raster)->resource == nullptr))
    {
        // This is also the way out when the compressed texture could not be made, as the resource
        // is then still null.
        RwRasterDestroy(raster);
        return 0;
    }
    auto fail = [&]
    {
        RwRasterDestroy(raster);
        return 0;
    };

    if (const RwUInt32 palette = paletteBytes(storedFormat); palette != 0)
    {
        RwUInt8* entries = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
        if (entries == nullptr) return fail();
        const bool read = RwStreamRead(stream, entries, palette) == palette;
        RwRasterUnlockPalette(raster);
        if (!read) return fail();
    }

    // Stored levels stay as stored: no rebuild from level 0 while copying.
    const RwUInt8 savedFormat = raster->cFormat;
    // The raster keeps the second byte of the format, so the flag is shifted down by 8 to match
    // it.
    raster->cFormat = static_cast<RwUInt8>(raster->cFormat & ~(rwRASTERFORMATAUTOMIPMAP >> 8));
    IDirect3DTexture8* d3d = d3dTexture(raster);
    bool ok = true;
    for (RwUInt32 level = 0; level < storedLevels && ok; ++level)
    {
        D3DSURFACE_DESC desc = {};
        RwUInt8* pixels = nullptr;
        ok = d3d != nullptr && d3d->GetLevelDesc(level, &desc) == D3D_OK &&
             (pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKWRITE)) !=
                 nullptr;
        if (!ok) break;
        RwUInt8 word[4];
        // After a short read the size counts as 0 and the level fails. A stored size below the
        // device's is accepted and fills just the front of the level.
        ok = RwStreamRead(stream, word, 4) == 4;
        const RwUInt32 size = ok ? rwReadLE32(word) : 0;
        // A level larger than the device's refuses the body rather than
        // writing past the level.
        ok = ok && size <= desc.Size && RwStreamRead(stream, pixels, size) == size;
        RwRasterUnlock(raster);
    }
    // Restored before the failure test, so the raster has its own format again whether it is kept
    // or destroyed.
    raster->cFormat = savedFormat;
    if (!ok) return fail();

    RwTexture* texture = RwTextureCreate(raster);
    if (texture == nullptr) return fail();
    // Replaces the low 16 bits and keeps the upper ones: 0x00011102 with a stored 0x3306 becomes
    // 0x00013306.
    texture->filterAddressing = (texture->filterAddressing & ~0xffffu) | (word & 0xffffu);
    // One byte more than the 32 stored, so a name that fills its whole field still ends in a zero.
    RwChar name[33] = {}, mask[33] = {};
    std::memcpy(name, record + 8, 32);
    std::memcpy(mask, record + 40, 32);
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    *static_cast<RwTexture**>(out) = texture;
    return 1;
}

// Sets three slots and leaves the rest of the table as it was.
void _rwD3D8NativeTextureFillStandardFunctions(RwStandardFunc* table)
{
    table[rwSTDFUNCNATIVETEXTUREGETSIZE] = RwD3D8NativeTextureGetSize;
    table[rwSTDFUNCNATIVETEXTUREREAD] = RwD3D8NativeTextureRead;
    table[rwSTDFUNCNATIVETEXTUREWRITE] = RwD3D8NativeTextureWrite;
}
