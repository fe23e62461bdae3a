/*
 * Turns image files into textures: names are copied into fixed buffers, the files read as images,
 * the images fitted to a raster, and a texture made over it. RwTextureReadDefault handles a single
 * level and hands over to RwTextureReadMipmapped when mipmapping is on, which reads one file per
 * level unless the raster has a single level or builds its own. Both rely on RwTextureReadImage
 * for loading and resizing. RwTextureBuildMipLevelsDefault derives the lower levels from level 0
 * instead. _rwTextureReadSetDefaults must run before these serve as the texture defaults. Images
 * and rasters made along the way are owned here until a texture takes the raster, so the failure
 * paths destroy them.
 */
#include "engine/core/rwtexread.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwquantize.h"

#include <cstring>

namespace
{
constexpr RwUInt32 quantizerHint = rwMEMHINTDUR_TEMPORARY | 0x406;
// More levels than any raster the device can make (a 2^31 side has 32).
constexpr RwInt32 maxLevels = 32;
constexpr RwInt32 mipRasterFlags = rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP;

// Copies a name into a working buffer; one too long for it is cut.
void copyName(RwChar* buffer, const RwChar* name)
{
    // A null name becomes an empty one, which later steps treat as no mask.
    if (name == nullptr)
    {
        buffer[0] = '\0';
        return;
    }
    // The scan stops at the buffer's size, so a result equal to it means that no terminator was
    // found in reach and one character must give way to it.
    std::size_t length = strnlen(name, rwTEXTUREREADNAMELENGTH);
    if (length >= static_cast<std::size_t>(rwTEXTUREREADNAMELENGTH))
    {
        RwErrorRecord(rwERRNAMECUT);
        length = rwTEXTUREREADNAMELENGTH - 1;
    }
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
}

// Appends to a working buffer when the whole tail fits; otherwise the name
// stays as it is and the caller fails, since a cut name would open another
// file.
bool appendName(RwChar* buffer, const RwChar* tail)
{
    const std::size_t length = std::strlen(buffer);
    const std::size_t extra = std::strlen(tail);
    // The sum leaves out the terminator, so a sum equal to the buffer's size is already one too
    // many.
    if (length + extra >= static_cast<std::size_t>(rwTEXTUREREADNAMELENGTH))
    {
        RwErrorRecord(rwERRNAMECUT);
        return false;
    }
    // The extra byte carries the tail's terminator over.
    std::memcpy(buffer + length, tail, extra + 1);
    return true;
}

// A name without its extension gets the one of the first file found along
// the search path.
bool addExtension(RwChar* buffer)
{
    const RwChar* extension = RwImageFindFileType(buffer);
    // No extension found is not a failure here: the name stays as it is and the image read that
    // follows decides.
    return extension == nullptr || appendName(buffer, extension);
}

// The callback may rewrite both buffers in place, and a zero result makes the read fail. With no
// callback set the names are used as they stand.
bool generateName(RwChar* name, RwChar* mask, RwInt32 level, RwInt32 flags)
{
    RwTextureCallBackMipmapName generate = RwTextureGetMipmapNameCallBack();
    return generate == nullptr || generate(name, mask, static_cast<RwUInt8>(level), flags);
}

// An image of the depth given with a palette made for it alone, or null.
RwImage* palettise(const RwImage* image, RwInt32 depth)
{
    auto* q = static_cast<RwPaletteQuantizer*>(RwMalloc(sizeof(RwPaletteQuantizer), quantizerHint));
    if (q == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    if (!RwPaletteQuantizerInitialize(q))
    {
        RwFree(q);
        return nullptr;
    }
    RwPaletteQuantizerAddImage(q, image, 1.0f);
    RwImage* result = RwImageCreate(image->width, image->height, depth);
    if (result != nullptr && RwImageAllocatePixels(result) == nullptr)
    {
        RwImageDestroy(result);
        result = nullptr;
    }
    if (result != nullptr)
    {
        // The palette must exist before the pixels are matched to it. It has 16 entries at depth 4
        // and 256 at depth 8.
        RwPaletteQuantizerMakePalette(result->palette, 1 << depth, q);
        RwPaletteQuantizerMatchImage(result->cpPixels, result->stride, q, image);
        // The colours come from the source as they were, so its gamma state goes with them and
        // gammaCorrect can still tell.
        result->flags |= image->flags & rwIMAGEGAMMACORRECTED;
    }
    RwPaletteQuantizerDeinitialize(q);
    RwFree(q);
    return result;
}

bool isPalettised(const RwRaster* raster)
{
    return (RwRasterGetFormat(raster) & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) != 0;
}

// Only meaningful once isPalettised has said yes; a raster without a palette would also give 8.
RwInt32 paletteDepth(const RwRaster* raster)
{
    return (RwRasterGetFormat(raster) & rwRASTERFORMATPAL4) ? 4 : 8;
}

void gammaCorrect(RwImage* image)
{
    if (!(image->flags & rwIMAGEGAMMACORRECTED)) RwImageGammaCorrect(image);
}

// Covers from up to but not including to, and passes over null entries. keep is an image the
// caller still owns, or null when there is none.
void destroyImages(RwImage** images, RwInt32 from, RwInt32 to, const RwImage* keep)
{
    for (RwInt32 i = from; i < to; ++i)
        if (images[i] != nullptr && images[i] != keep) RwImageDestroy(images[i]);
}

// The texture over a filled raster, named as the caller asked.
RwTexture* makeTexture(RwRaster* raster, const RwChar* name, const RwChar* mask)
{
    RwTexture* texture = RwTextureCreate(raster);
    if (texture == nullptr)
    {
        RwRasterDestroy(raster);
        return nullptr;
    }
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    return texture;
}

// Gives every level its image and writes them level by level; the images
// are destroyed whatever happens.
bool writeLevels(RwRaster* raster, RwImage** levels, RwInt32 count, const RwImage* keep)
{
    for (RwInt32 n = 0; n < count; ++n)
    {
        // The lock chooses the level that the image is written to, and the old contents are not
        // fetched because they are replaced.
        if (RwRasterLock(raster, static_cast<RwUInt8>(n),
                         rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH) != nullptr)
        {
            const bool written = RwRasterSetFromImage(raster, levels[n]) != nullptr;
            RwRasterUnlock(raster);
            if (!written)
            {
                // Entries before n were destroyed as they were written, so cleanup starts at n.
                destroyImages(levels, n, count, keep);
                return false;
            }
        }
        if (levels[n] != keep) RwImageDestroy(levels[n]);
        levels[n] = nullptr;
    }
    return true;
}

// Turns the builder's raster pointer into the RwBool that the table of defaults expects.
RwBool buildMipLevels(RwRaster* raster, RwImage* image)
{
    return RwTextureBuildMipLevelsDefault(raster, image) != nullptr ? 1 : 0;
}

const RwTextureDefaultFunctions readDefaults = {RwTextureReadDefault, buildMipLevels,
                                                RwTextureGenerateMipName};
} // namespace

void _rwTextureReadSetDefaults()
{
    _rwTextureSetDefaultFunctions(&readDefaults);
}

// Width and height work both ways. If either is zero, the raster format search fills in all four
// values; if both are set, they are the size wanted, and depth and format stay untouched. The
// image returned has the size in *width and *height, and the caller destroys it. The names are
// extended in local copies, so the caller's buffers never gain an extension.
RwImage* RwTextureReadImage(const RwChar* name, const RwChar* maskName, RwInt32 rasterFlags,
                            RwInt32* width, RwInt32* height, RwInt32* depth, RwInt32* format)
{
    RwChar imageName[rwTEXTUREREADNAMELENGTH];
    RwChar maskBuffer[rwTEXTUREREADNAMELENGTH];
    copyName(imageName, name);
    if (!addExtension(imageName)) return nullptr;
    const bool hasMask = maskName != nullptr && maskName[0] != '\0';
    if (hasMask)
    {
        copyName(maskBuffer, maskName);
        if (!addExtension(maskBuffer)) return nullptr;
    }

    RwImage* image = RwImageReadMaskedImage(imageName, hasMask ? maskBuffer : nullptr);
    if (image == nullptr) return nullptr;

    if (*width == 0 || *height == 0)
    {
        if (RwImageFindRasterFormat(image, rasterFlags, width, height, depth, format) == nullptr)
        {
            RwImageDestroy(image);
            RwErrorRecord(rwERRIMAGEDEPTH);
            return nullptr;
        }
    }
    // An image of 100 by 60 for which the search answered 128 by 64 goes on to be resampled; an
    // exact fit is returned as read.
    if (image->width == *width && image->height == *height) return image;

    // Another size: resampled in 32 bits, then brought back to its depth.
    const RwInt32 readDepth = image->depth;
    RwImage* resampled = RwImageCreateResample(image, *width, *height);
    RwImageDestroy(image);
    if (resampled == nullptr) return nullptr;
    if (readDepth != 4 && readDepth != 8) return resampled;
    RwImage* palettised = palettise(resampled, readDepth);
    // Without a palette the 32-bit image still has the right size, so it is returned rather than
    // failing the read.
    if (palettised == nullptr) return resampled;
    RwImageDestroy(resampled);
    return palettised;
}

RwTexture* RwTextureReadDefault(const RwChar* name, const RwChar* maskName)
{
    if (RwTextureGetMipmapping()) return RwTextureReadMipmapped(name, maskName);

    RwChar nameBuffer[rwTEXTUREREADNAMELENGTH];
    RwChar maskBuffer[rwTEXTUREREADNAMELENGTH];
    copyName(nameBuffer, name);
    copyName(maskBuffer, maskName);
    // Level 0 goes through the name callback too, and what it leaves in the buffers becomes the
    // texture's names.
    if (!generateName(nameBuffer, maskBuffer, 0, rwRASTERTYPETEXTURE)) return nullptr;

    // Zero sizes ask RwTextureReadImage to choose the raster's size, depth and format.
    RwInt32 width = 0, height = 0, depth = 0, format = 0;
    RwImage* image = RwTextureReadImage(nameBuffer, maskBuffer, rwRASTERTYPETEXTURE, &width,
                                        &height, &depth, &format);
    if (image == nullptr) return nullptr;
    RwRaster* raster = RwRasterCreate(width, height, depth, format);
    if (raster == nullptr)
    {
        RwImageDestroy(image);
        return nullptr;
    }

    // Declared outside the block so that it outlives the image it is set on, which is destroyed
    // before the function returns.
    RwColorRGBA palette[256];
    if (isPalettised(raster))
    {
        RwImage* list[1] = {image};
        if (!RwImagePalettizeList(palette, nullptr, list, 1, paletteDepth(raster)))
        {
            // The call may change the entry in the list, so the image is destroyed, and on success
            // picked up again, through list[0] and not through image.
            if (list[0] != nullptr) RwImageDestroy(list[0]);
            RwRasterDestroy(raster);
            return nullptr;
        }
        image = list[0];
        RwImageSetPalette(image, palette);
    }
    RwImageGammaCorrect(image);
    const bool written = RwRasterSetFromImage(raster, image) != nullptr;
    // Destroyed before the result is tested, so both outcomes release it.
    RwImageDestroy(image);
    if (!written)
    {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return makeTexture(raster, nameBuffer, maskBuffer);
}

RwTexture* RwTextureReadMipmapped(const RwChar* name, const RwChar* maskName)
{
    const RwInt32 flags =
        mipRasterFlags | (RwTextureGetAutoMipmapping() ? rwRASTERFORMATAUTOMIPMAP : 0);
    RwChar nameBuffer[rwTEXTUREREADNAMELENGTH];
    RwChar maskBuffer[rwTEXTUREREADNAMELENGTH];
    copyName(nameBuffer, name);
    copyName(maskBuffer, maskName);
    if (!generateName(nameBuffer, maskBuffer, 0, flags)) return nullptr;

    RwInt32 width = 0, height = 0, depth = 0, format = 0;
    RwImage* image =
        RwTextureReadImage(nameBuffer, maskBuffer, flags, &width, &height, &depth, &format);
    if (image == nullptr) return nullptr;
    RwRaster* raster = RwRasterCreate(width, height, depth, format);
    if (raster == nullptr)
    {
        RwImageDestroy(image);
        return nullptr;
    }

    // The raster may differ from what was asked for, so its own format, not flags, decides how the
    // levels are filled.
    const RwInt32 rasterFormat = RwRasterGetFormat(raster);
    if (!(rasterFormat & rwRASTERFORMATMIPMAP) || (rasterFormat & rwRASTERFORMATAUTOMIPMAP))
    {
        // One level, or the device builds the others from level 0 (and then
        // corrects every level itself).
        if (!(rasterFormat & rwRASTERFORMATMIPMAP)) RwImageGammaCorrect(image);
        const bool written = RwRasterSetFromImage(raster, image) != nullptr;
        RwImageDestroy(image);
        if (!written)
        {
            RwRasterDestroy(raster);
            return nullptr;
        }
        return makeTexture(raster, nameBuffer, maskBuffer);
    }

    const RwInt32 count = RwRasterGetMipLevelCount(raster);
    // The count must fit the levels array, which has maxLevels entries.
    if (count < 1 || count > maxLevels)
    {
        RwImageDestroy(image);
        RwRasterDestroy(raster);
        return nullptr;
    }
    // Starts as nulls: a null entry marks a level that could not be read.
    RwImage* levels[maxLevels] = {};
    levels[0] = image;
    for (RwInt32 n = 1; n < count; ++n)
    {
        RwChar levelName[rwTEXTUREREADNAMELENGTH];
        RwChar levelMask[rwTEXTUREREADNAMELENGTH];
        // Each level starts again from the caller's names, since nameBuffer may already carry
        // changes made for level 0. With the default generator "brick" gives "brickm1", then
        // "brickm2".
        copyName(levelName, name);
        copyName(levelMask, maskName);
        RwInt32 w = 0, h = 0, d = 0, f = 0;
        bool known = false;
        if (generateName(levelName, levelMask, n, flags) &&
            RwRasterLock(raster, static_cast<RwUInt8>(n),
                         rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH) != nullptr)
        {
            // The lock is held just to learn the level's size: on a raster 64 wide, level 2 is 16
            // wide. As these sizes are not zero, RwTextureReadImage skips the format search and
            // resamples a file of another size to fit.
            w = RwRasterGetWidth(raster);
            h = RwRasterGetHeight(raster);
            d = RwRasterGetDepth(raster);
            f = RwRasterGetFormat(raster) | RwRasterGetType(raster);
            RwRasterUnlock(raster);
            known = true;
        }
        if (known) levels[n] = RwTextureReadImage(levelName, levelMask, flags, &w, &h, &d, &f);
        if (levels[n] == nullptr)
        {
            // Entry n is null here, so the levels before it are all there is to destroy.
            destroyImages(levels, 0, n, nullptr);
            RwRasterDestroy(raster);
            return nullptr;
        }
    }

    RwColorRGBA palette[256];
    if (isPalettised(raster))
    {
        // The levels are palettised as one list because the raster has one palette for them all.
        if (!RwImagePalettizeList(palette, nullptr, levels, count, paletteDepth(raster)))
        {
            destroyImages(levels, 0, count, nullptr);
            RwRasterDestroy(raster);
            return nullptr;
        }
        // One palette serves the whole list, so it is corrected once, through level 0; a pass for
        // each level would correct it again.
        RwImageGammaCorrect(levels[0]);
    }
    else
        for (RwInt32 n = 0; n < count; ++n)
            RwImageGammaCorrect(levels[n]);

    // No image is left to destroy after this call, even when it fails.
    if (!writeLevels(raster, levels, count, nullptr))
    {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return makeTexture(raster, nameBuffer, maskBuffer);
}

// Returns the raster, or null on failure. The caller keeps ownership of image, but a 32-bit one
// may be gamma corrected in place, as it then serves as level 0 itself. With a null image, level 0
// is read back from the raster.
RwRaster* RwTextureBuildMipLevelsDefault(RwRaster* raster, RwImage* image)
{
    RwImage* level0 = image;
    // Any other depth, or no image, needs a 32-bit working copy, which belongs to this function.
    if (image == nullptr || image->depth != 32)
    {
        const RwInt32 w = image != nullptr ? image->width : RwRasterGetWidth(raster);
        const RwInt32 h = image != nullptr ? image->height : RwRasterGetHeight(raster);
        level0 = RwImageCreate(w, h, 32);
        if (level0 == nullptr) return nullptr;
        const bool filled = RwImageAllocatePixels(level0) != nullptr &&
                            (image != nullptr ? RwImageCopy(level0, image) != nullptr
                                              : RwImageSetFromRaster(level0, raster) != nullptr);
        if (!filled)
        {
            RwImageDestroy(level0);
            return nullptr;
        }
    }

    // Writing the levels must not start the builder again.
    const RwUInt8 savedFormat = raster->cFormat;
    // cFormat holds the format flags shifted down by 8 bits, hence the shift of the mask. Each
    // return from here on must put savedFormat back.
    raster->cFormat = static_cast<RwUInt8>(savedFormat & ~(rwRASTERFORMATAUTOMIPMAP >> 8));

    RwInt32 count = RwRasterGetMipLevelCount(raster);
    if (count > maxLevels) count = maxLevels;
    if (count < 1) count = 1;
    RwImage* levels[maxLevels] = {};
    levels[0] = level0;
    for (RwInt32 n = 1; n < count; ++n)
    {
        if (RwRasterLock(raster, static_cast<RwUInt8>(n), rwRASTERLOCKREAD) != nullptr)
        {
            // Each level is made from the one above it, so sizes of 64, 32 and 16 take two
            // halvings. The entry above is never null, because a failed level ends the loop.
            levels[n] = RwImageCreateResample(levels[n - 1], RwRasterGetWidth(raster),
                                              RwRasterGetHeight(raster));
            RwRasterUnlock(raster);
        }
        if (levels[n] == nullptr)
        {
            // Passing image as keep spares level 0 when it is the caller's own; a working copy is
            // a different pointer and is destroyed.
            destroyImages(levels, 0, n, image);
            raster->cFormat = savedFormat;
            return nullptr;
        }
    }

    RwColorRGBA palette[256];
    if (isPalettised(raster))
    {
        if (!RwImagePalettizeList(palette, image, levels, count, paletteDepth(raster)))
        {
            destroyImages(levels, 0, count, image);
            raster->cFormat = savedFormat;
            return nullptr;
        }
        // Level 0 read back from a corrected raster is corrected already.
        gammaCorrect(levels[0]);
    }
    else
        for (RwInt32 n = 0; n < count; ++n)
            gammaCorrect(levels[n]);

    // The format is restored before the result is looked at, so success and failure both leave the
    // raster's flags as they were.
    const bool written = writeLevels(raster, levels, count, image);
    raster->cFormat = savedFormat;
    return written ? raster : nullptr;
}

// Adds 'm' and one hexadecimal digit, so level 3 of "brick" is "brickm3" and level 10 is
// "brickma". Level 0 and levels above 15 succeed with the names unchanged.
RwBool RwTextureGenerateMipName(RwChar* name, RwChar* maskName, RwUInt8 mipLevel, RwInt32)
{
    if (mipLevel < 1 || mipLevel > 15) return 1;
    static const RwChar digits[] = "0123456789abcdef";
    const RwChar suffix[3] = {'m', digits[mipLevel], '\0'};
    const bool withMask = maskName != nullptr && maskName[0] != '\0';
    // Both names fit, or neither is changed.
    const std::size_t room = static_cast<std::size_t>(rwTEXTUREREADNAMELENGTH) - 2;
    // The suffix takes two characters and the terminator one, so the longest name accepted is
    // three short of the buffer's size.
    if (std::strlen(name) >= room || (withMask && std::strlen(maskName) >= room))
    {
        RwErrorRecord(rwERRNAMECUT);
        return 0;
    }
    // The lengths were checked above, so neither append can fail and the results need no test.
    appendName(name, suffix);
    if (withMask) appendName(maskName, suffix);
    return 1;
}
