#include "engine/core/rwimagedict.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwquantize.h"
#include "engine/core/rwraster.h"

#include <cstring>

namespace
{
constexpr RwInt32 descriptionNameLength = 128;

// How an entry ended: its texture made, or not made with the stream at the
// next entry, or not made with the stream somewhere inside it.
enum class Entry
{
    made,
    skipped,
    broken,
};

struct Levels
{
    RwImage* images[rwIMAGEDICTMAXLEVELS] = {};
    RwUInt32 count = 0;

    void destroy()
    {
        for (RwUInt32 k = 0; k < count; ++k)
            if (images[k] != nullptr) RwImageDestroy(images[k]);
        count = 0;
    }
};

// Levels of 0, or more than a raster can have, leave nothing to build the
// texture from; refused before anything is allocated for them.
bool levelCountAccepted(RwUInt32 count)
{
    if (count >= 1 && count <= rwIMAGEDICTMAXLEVELS) return true;
    RwErrorRecord(rwERRTEXDICTREAD);
    return false;
}

// How reading an entry's level images ended.
enum class LevelsRead
{
    read,
    failed, // an image could not be made; the stream is after the last level's chunk
    lost,   // a chunk is missing or cut short: the stream is somewhere inside the entry
};

// The level images of an entry, each gamma-corrected unless it is already.
// Each image chunk's length says where the next begins, so a bad image only
// fails its entry: the remaining level chunks are passed over.
LevelsRead readLevels(RwStream* stream, RwUInt32 count, Levels* levels)
{
    bool failed = false;
    for (RwUInt32 k = 0; k < count; ++k)
    {
        RwUInt32 length = 0;
        if (!RwStreamFindChunk(stream, rwID_IMAGE, &length, nullptr)) return LevelsRead::lost;
        const RwUInt64 start = _rwStreamTell(stream);
        if (!failed)
        {
            const RwUInt64 fence = _rwStreamLimitPush(stream, length);
            RwImage* image = RwImageStreamReadSized(stream, length);
            _rwStreamLimitPop(stream, fence);
            if (image == nullptr)
                failed = true;
            else
            {
                levels->images[levels->count++] = image;
                if (!(image->flags & rwIMAGEGAMMACORRECTED)) RwImageGammaCorrect(image);
            }
        }
        if (!_rwStreamFinishChunk(stream, start, length)) return LevelsRead::lost;
    }
    return failed ? LevelsRead::failed : LevelsRead::read;
}

RwInt32 rasterFlagsFor(RwUInt32 levelCount, RwInt32 filter)
{
    if (levelCount >= 2) return rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP;
    if (filter == rwFILTERNEAREST || filter == rwFILTERLINEAR) return rwRASTERTYPETEXTURE;
    return rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
}

// Writes the levels that both the file and the raster have.
bool writeLevels(RwRaster* raster, Levels* levels, RwUInt32 written)
{
    // Lower levels of a palettised raster use level 0's palette: give every
    // level that one.
    RwColorRGBA palette[256];
    const RwInt32 format = RwRasterGetFormat(raster);
    if ((format & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) && written >= 2 &&
        !RwImagePalettizeList(palette, nullptr, levels->images, static_cast<RwInt32>(written),
                              (format & rwRASTERFORMATPAL4) ? 4 : 8))
        return false;

    const RwUInt8 savedFormat = raster->cFormat;
    if (levels->count >= 2)
        raster->cFormat = static_cast<RwUInt8>(savedFormat & ~(rwRASTERFORMATAUTOMIPMAP >> 8));
    bool ok = true;
    for (RwUInt32 k = 0; k < written && ok; ++k)
    {
        ok = RwRasterLock(raster, static_cast<RwUInt8>(k), rwRASTERLOCKWRITE) != nullptr;
        if (!ok) break;
        ok = RwRasterSetFromImage(raster, levels->images[k]) != nullptr;
        RwRasterUnlock(raster);
    }
    raster->cFormat = static_cast<RwUInt8>((raster->cFormat & ~(rwRASTERFORMATAUTOMIPMAP >> 8)) |
                                           (savedFormat & (rwRASTERFORMATAUTOMIPMAP >> 8)));
    return ok;
}

// The raster of an entry, filled from its levels; the levels are destroyed
// whatever happens.
RwRaster* buildRaster(Levels* levels, RwInt32 filter)
{
    const RwInt32 flags = rasterFlagsFor(levels->count, filter);
    RwImage* top = levels->images[0];
    RwInt32 width = 0, height = 0, depth = 0, format = 0;
    if (RwImageFindRasterFormat(top, flags, &width, &height, &depth, &format) == nullptr)
    {
        levels->destroy();
        return nullptr;
    }
    RwRaster* raster = RwRasterCreate(width, height, depth, format | flags);
    if (raster == nullptr)
    {
        levels->destroy();
        return nullptr;
    }

    if (width != top->width || height != top->height)
    {
        // A palette made for the whole picture may not suit its resampled
        // copy: such rasters are made in true colour instead.
        if (depth == 8)
        {
            RwRasterDestroy(raster);
            raster = RwRasterCreate(width, height, 32, flags | rwRASTERFORMAT8888);
            if (raster == nullptr)
                raster = RwRasterCreate(width, height, 16, flags | rwRASTERFORMAT1555);
            if (raster == nullptr)
            {
                levels->destroy();
                return nullptr;
            }
        }
        const RwInt32 rasterLevels = RwRasterGetMipLevelCount(raster);
        for (RwUInt32 k = 0; k < levels->count && static_cast<RwInt32>(k) < rasterLevels; ++k)
        {
            const RwInt32 w = width >> k > 0 ? width >> k : 1;
            const RwInt32 h = height >> k > 0 ? height >> k : 1;
            RwImage* resampled = RwImageCreateResample(levels->images[k], w, h);
            if (resampled == nullptr)
            {
                levels->destroy();
                RwRasterDestroy(raster);
                return nullptr;
            }
            RwImageDestroy(levels->images[k]);
            levels->images[k] = resampled;
        }
    }

    const RwInt32 rasterLevels = RwRasterGetMipLevelCount(raster);
    const RwUInt32 written = rasterLevels < 1 ? 0
                                              : (static_cast<RwUInt32>(rasterLevels) < levels->count
                                                     ? static_cast<RwUInt32>(rasterLevels)
                                                     : levels->count);
    const bool ok = written > 0 && writeLevels(raster, levels, written);
    levels->destroy();
    if (!ok)
    {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

// Filter byte, then U and V addressing, each taking the other's when it is
// 0, and wrap when both are.
RwUInt32 filterAddressing(RwUInt32 word)
{
    RwUInt32 u = (word >> 8) & 0x0f;
    RwUInt32 v = (word >> 12) & 0x0f;
    if (u == 0)
    {
        u = v;
        if (u == 0) u = v = rwTEXTUREADDRESSWRAP;
    }
    else if (v == 0)
        v = u;
    return (word & 0xff) | (u << 8) | (v << 12);
}

Entry readRecord(RwStream* stream, RwTexDictionary* dict, RwTexture** made)
{
    *made = nullptr;
    RwUInt8 record[rwIMAGEDICTRECORDSIZE];
    if (RwStreamRead(stream, record, rwIMAGEDICTRECORDSIZE) != rwIMAGEDICTRECORDSIZE)
        return Entry::broken;

    // The names' fields need not hold a terminator.
    RwChar name[rwTEXTUREBASENAMELENGTH + 1];
    RwChar mask[rwTEXTUREBASENAMELENGTH + 1];
    const std::size_t nameLength =
        strnlen(reinterpret_cast<const char*>(record), rwTEXTUREBASENAMELENGTH);
    const std::size_t maskLength = strnlen(
        reinterpret_cast<const char*>(record + rwTEXTUREBASENAMELENGTH), rwTEXTUREBASENAMELENGTH);
    std::memcpy(name, record, nameLength);
    name[nameLength] = '\0';
    std::memcpy(mask, record + rwTEXTUREBASENAMELENGTH, maskLength);
    mask[maskLength] = '\0';
    const RwUInt32 count = rwReadLE32(record + 64);
    const RwUInt32 word = rwReadLE32(record + 68);

    // No level at all: nothing follows the record, so the next entry can
    // still be read.
    if (count == 0)
    {
        RwErrorRecord(rwERRTEXDICTREAD);
        return Entry::skipped;
    }
    if (!levelCountAccepted(count)) return Entry::broken;
    Levels levels;
    if (const LevelsRead read = readLevels(stream, count, &levels); read != LevelsRead::read)
    {
        levels.destroy();
        return read == LevelsRead::failed ? Entry::skipped : Entry::broken;
    }

    RwRaster* raster = buildRaster(&levels, static_cast<RwInt32>(word & 0xff));
    if (raster == nullptr) return Entry::skipped;
    RwTexture* texture = RwTextureCreate(raster);
    if (texture == nullptr)
    {
        RwRasterDestroy(raster);
        return Entry::skipped;
    }
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    texture->filterAddressing = filterAddressing(word);
    RwTexDictionaryAddTexture(dict, texture);
    *made = texture;
    return Entry::made;
}

bool readChunkEntry(RwStream* stream)
{
    RwUInt8 head[4];
    if (RwStreamRead(stream, head, 4) != 4) return false;
    const RwUInt32 count = rwReadLE32(head);
    if (!levelCountAccepted(count)) return false;
    Levels levels;
    if (readLevels(stream, count, &levels) != LevelsRead::read ||
        !RwStreamFindChunk(stream, rwID_TEXTURE, nullptr, nullptr))
    {
        levels.destroy();
        return false;
    }
    RwTexture* texture = RwTextureStreamReadDescription(stream);
    if (texture == nullptr)
    {
        levels.destroy();
        return false;
    }
    RwRaster* raster = buildRaster(&levels, RwTextureGetFilterMode(texture));
    if (raster == nullptr)
    {
        RwTextureDestroy(texture);
        return false;
    }
    if (RwTextureSetRaster(texture, raster) == nullptr || RwTextureGetRaster(texture) != raster)
    {
        RwRasterDestroy(raster);
        RwTextureDestroy(texture);
        return false;
    }
    if (RwPluginRegistryReadDataChunks(_rwTextureGetRegistry(), stream, texture) == nullptr)
    {
        RwTextureDestroy(texture);
        return false;
    }
    RwTexDictionaryAddTexture(RwTexDictionaryGetCurrent(), texture);
    return true;
}
} // namespace

RwTexture* RwTextureStreamReadDescription(RwStream* stream)
{
    RwUInt32 size = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &size, &version)) return nullptr;
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    if (size < 4)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    // One word; anything a later writer added is passed over.
    RwUInt8 bytes[4] = {0, 0, 0, 0};
    if (RwStreamRead(stream, bytes, 4) != 4) return nullptr;
    if (size > 4 && RwStreamSkip(stream, size - 4) == nullptr) return nullptr;
    RwUInt32 word = rwReadLE32(bytes);
    if ((word & 0xf000u) == 0) word |= (word & 0x0f00u) << 4;

    RwChar name[descriptionNameLength];
    RwChar mask[descriptionNameLength];
    if (RwStringStreamRead(name, stream, descriptionNameLength) == nullptr ||
        RwStringStreamRead(mask, stream, descriptionNameLength) == nullptr)
        return nullptr;

    RwTexture* texture = RwTextureCreate(nullptr);
    if (texture == nullptr)
    {
        RwPluginRegistrySkipDataChunks(_rwTextureGetRegistry(), stream);
        return nullptr;
    }
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    texture->filterAddressing = word & 0xffffu;
    return texture;
}

RwTexture* RwTexDictionaryReadImageTexture(RwStream* stream, RwTexDictionary* dict)
{
    RwTexture* texture = nullptr;
    readRecord(stream, dict, &texture);
    return texture;
}

RwTexDictionary* RwTexDictionaryStreamReadImages(RwStream* stream)
{
    RwUInt8 head[4];
    if (RwStreamRead(stream, head, 4) != 4) return nullptr;
    const RwUInt32 count = _rwReadLE16(head);
    const RwUInt32 form = _rwReadLE16(head + 2);
    RwTexDictionary* dict = RwTexDictionaryCreate();
    if (dict == nullptr) return nullptr;

    if (form == 0)
    {
        // An entry that failed where its extent is known is left out and the
        // next one read; one that left the stream somewhere inside it ends
        // the read, as what follows is no entry.
        for (RwUInt32 i = 0; i < count; ++i)
        {
            RwTexture* texture = nullptr;
            if (readRecord(stream, dict, &texture) == Entry::broken) break;
        }
        return dict;
    }

    RwTexDictionary* previous = RwTexDictionaryGetCurrent();
    RwTexDictionarySetCurrent(dict);
    for (RwUInt32 i = 0; i < count; ++i)
    {
        if (!readChunkEntry(stream))
        {
            RwTexDictionarySetCurrent(previous);
            RwTexDictionaryDestroy(dict);
            return nullptr;
        }
    }
    RwTexDictionarySetCurrent(previous);
    return dict;
}
