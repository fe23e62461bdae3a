/*
 * Keeps pictures in memory as rows of palette indices or 32-bit colours, and moves them between
 * files, binary streams and device rasters. A read by name picks a registered format from the
 * extension, then walks the search path until that format's reader returns a picture. Stream reads
 * check the stored sizes against the bytes left before they allocate anything. The gamma table,
 * search path, scratch buffer, format list and free lists sit in one record of engine plugin data,
 * so _rwImageOpen must run before any function that uses them. Raster conversions are passed to
 * the device's standard functions, with the gamma flag carried across here.
 */
#include "engine/core/rwimage.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr RwUInt32 imageEntryHint = 0x40018;
constexpr RwUInt32 imageHint = 0x30018;
constexpr RwUInt32 formatEntryHint = 0x40406;
constexpr RwUInt32 formatHint = 0x30406;
constexpr RwUInt32 searchPathHint = 0x1040406;
constexpr RwUInt32 scratchHint = 0x1040018;
// Starting size in bytes of both the search path and the scratch buffer; growBuffer enlarges them
// on demand.
constexpr RwInt32 initialBufferSize = 256;
constexpr RwUInt32 entriesPerBlock = 128;

// Spare room the walk leaves after a candidate: a read needs only the
// terminator, finding a file type appends an extension of up to 19 characters.
constexpr RwInt32 readSpare = 5;
constexpr RwInt32 findSpare = rwIMAGEEXTENSIONSIZE;

RwInt32 imageModuleOffset = -1;
// Set only at the end of a successful open. Close tests it, so closing after a failed open does
// not free the same buffers a second time.
bool imageModuleOpen = false;

// The record is found afresh through the plugin offset on each call, so the result means nothing
// before _rwImageOpen has stored that offset.
RwImageGlobals* globals()
{
    return rwEnginePluginData<RwImageGlobals>(imageModuleOffset);
}

// Entry i becomes 255 * (i / 255) ^ (1 / gamma), rounded to nearest by adding 0.5 and truncating.
// With a gamma of 2, entry 64 gives 0.251 ^ 0.5 = 0.501, times 255 is 127.75, and so 128. A gamma
// of 1 maps each value to itself, which RwImageGammaCorrect relies on to skip work.
void buildGammaTable(RwImageGlobals* g, RwReal gammaValue)
{
    // A gamma of zero, below zero or not a number has no curve: the identity.
    if (!(gammaValue > 0.0f) || !std::isfinite(gammaValue)) gammaValue = 1.0f;
    g->gammaVal = gammaValue;
    g->gammaTable[0] = 0;
    const double exponent = 1.0 / static_cast<double>(gammaValue);
    for (int i = 1; i < 256; ++i)
    {
        const RwReal x = static_cast<RwReal>(i) * 0.003921569f;
        double value = std::pow(static_cast<double>(x), exponent) * 255.0 + 0.5;
        // The rounding term lifts entry 255 to about 255.5, and a tiny gamma means a huge
        // exponent, so the value is capped before it is narrowed to a byte.
        if (value > 255.0) value = 255.0;
        g->gammaTable[i] = static_cast<RwUInt8>(static_cast<int>(value));
    }
}

// Grows a module buffer to at least `size` bytes; it never shrinks.
bool growBuffer(RwChar** buffer, RwInt32* bufferSize, std::size_t size, RwUInt32 hint)
{
    if (size <= static_cast<std::size_t>(*bufferSize)) return true;
    if (size > static_cast<std::size_t>(std::numeric_limits<RwInt32>::max()))
    {
        RwErrorRecord(rwERRNOMEMORY);
        return false;
    }
    // The pointer and its size are replaced only once the new block is in hand, so a failed grow
    // leaves the pair matching each other.
    auto* grown = static_cast<RwChar*>(RwRealloc(*buffer, size, hint));
    if (grown == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return false;
    }
    *buffer = grown;
    *bufferSize = static_cast<RwInt32>(size);
    return true;
}

// Callers make sure the palette is not null. A pixel byte of 0x23 picks entry 3 in a 4-bit image
// and entry 35 in an 8-bit one.
RwColorRGBA paletteEntry(const RwImage* image, RwUInt8 index)
{
    // A 4-bit image keeps a whole byte per pixel; only the low nibble indexes
    // its 16 entries.
    return image->palette[image->depth == 4 ? (index & 0x0f) : index];
}

bool hasPixels(const RwImage* image)
{
    return image->cpPixels != nullptr;
}
} // namespace

// Images -----------------------------------------------------------------------

RwImage* RwImageCreate(RwInt32 width, RwInt32 height, RwInt32 depth)
{
    // Width, height and depth are stored as given; RwImageAllocatePixels is where they are
    // checked. Until then the image has no pixels and a stride of 0. A buffer hung on cpPixels
    // without rwIMAGEALLOCATED stays the property of whoever supplied it.
    auto* image = static_cast<RwImage*>(RwFreeListAlloc(globals()->imageFreeList, imageHint));
    if (image == nullptr) return nullptr;
    image->flags = 0;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->stride = 0;
    image->cpPixels = nullptr;
    image->palette = nullptr;
    return image;
}

// Pixels are released only when the image owns them. The record itself goes back to the module's
// free list, so the module must still be open.
RwBool RwImageDestroy(RwImage* image)
{
    if (image->flags & rwIMAGEALLOCATED) RwImageFreePixels(image);
    RwFreeListFree(globals()->imageFreeList, image);
    return 1;
}

// Pixels and palette share one block, with the palette straight after the last row. A 4-bit image
// of 3 rows and a stride of 12 has its palette at byte 36 and a block of 36 + 64 = 100 bytes. The
// image must not own pixels yet. The record is changed only after the allocation succeeds, so a
// failure leaves it as it was.
RwImage* RwImageAllocatePixels(RwImage* image)
{
    if (image->width < 0 || image->height < 0)
    {
        RwErrorRecord(rwERRIMAGESIZE);
        return nullptr;
    }
    if (image->depth < 1 || image->depth > 32)
    {
        RwErrorRecord(rwERRIMAGEDEPTH);
        return nullptr;
    }
    const RwInt64 paletteBytes = static_cast<RwInt64>(_rwImagePaletteEntries(image->depth)) * 4;
    const RwInt64 stride = _rwImageStrideFor(image->width, image->depth);
    const RwInt64 pixelBytes = stride * image->height;
    // The sums are kept in 64 bits so that a large picture is refused here instead of wrapping:
    // 40000 by 40000 at 32 bits needs at least 6.4 billion bytes, far above the 2147483647
    // allowed.
    if (stride > std::numeric_limits<RwInt32>::max() ||
        pixelBytes + paletteBytes > std::numeric_limits<RwInt32>::max())
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    const auto blockSize = static_cast<std::size_t>(pixelBytes + paletteBytes);
    // Row padding and unread rows hold zeros rather than whatever the heap
    // had. Cleared allocation, not a fill: a large picture then costs only the
    // pages its reader actually writes.
    auto* block = static_cast<RwUInt8*>(RwCalloc(1, blockSize > 0 ? blockSize : 1, imageHint));
    // A picture without any area still asks for one byte, so null here means that the allocation
    // failed.
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    image->stride = static_cast<RwInt32>(stride);
    image->cpPixels = block;
    image->palette =
        paletteBytes != 0 ? reinterpret_cast<RwColorRGBA*>(block + pixelBytes) : nullptr;
    image->flags |= rwIMAGEALLOCATED;
    return image;
}

// One free releases the palette as well, since both lie in the same block. Pixels the image does
// not own are only detached. Size, depth and stride keep their values.
RwImage* RwImageFreePixels(RwImage* image)
{
    if (image->flags & rwIMAGEALLOCATED) RwFree(image->cpPixels);
    image->cpPixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~rwIMAGEALLOCATED;
    return image;
}

// Copy and conversion ----------------------------------------------------------

RwBool RwImageCopyPixels(RwImage* destImage, const RwImage* sourceImage)
{
    // Works for images of equal size and depth that both have pixels; RwImageCopy checks this
    // before calling. Rows are copied one at a time because the two strides may differ, and the
    // padding of the destination is left alone.
    const RwInt32 depth = sourceImage->depth;
    // A palette takes four bytes for each of 2 ^ depth entries: 4 << 4 = 64 bytes at depth 4 and 4
    // << 8 = 1024 at depth 8.
    if (depth <= 8 && destImage->palette != nullptr && sourceImage->palette != nullptr)
        std::memcpy(destImage->palette, sourceImage->palette, static_cast<std::size_t>(4) << depth);
    // Bits are rounded up to whole bytes per pixel: depths 4 and 8 take one byte, 16 takes two and
    // 32 takes four.
    const auto rowBytes =
        static_cast<std::size_t>((depth + 7) / 8) * static_cast<std::size_t>(sourceImage->width);
    for (RwInt32 y = 0; y < sourceImage->height; ++y)
        std::memcpy(destImage->cpPixels + static_cast<std::size_t>(y) * destImage->stride,
                    sourceImage->cpPixels + static_cast<std::size_t>(y) * sourceImage->stride,
                    rowBytes);
    return 1;
}

// Converts towards more bits only: 4 to 8, and 4 or 8 to 32 through the source palette. Other
// pairs record a depth error and leave the destination untouched. Sizes are not compared here, so
// the destination must be at least as large as the source.
RwBool RwImageConvertPixels(RwImage* destImage, const RwImage* sourceImage)
{
    const RwInt32 from = sourceImage->depth;
    const RwInt32 to = destImage->depth;
    // Reports success without copying anything. RwImageCopy sends equal depths to
    // RwImageCopyPixels, so it does not depend on this case.
    if (from == to && (from == 4 || from == 8 || from == 32)) return 1;
    // Both depths store one index byte per pixel, so the rows can be copied unchanged. Only pixels
    // move; the palette of the destination stays as it is.
    if (from == 4 && to == 8)
    {
        for (RwInt32 y = 0; y < sourceImage->height; ++y)
            std::memcpy(destImage->cpPixels + static_cast<std::size_t>(y) * destImage->stride,
                        sourceImage->cpPixels + static_cast<std::size_t>(y) * sourceImage->stride,
                        static_cast<std::size_t>(sourceImage->width));
        return 1;
    }
    // Each index is replaced by its colour, in the byte order red, green, blue, alpha. Pixel x = 2
    // lands in bytes 8 to 11 of its row.
    if ((from == 4 || from == 8) && to == 32 && sourceImage->palette != nullptr)
    {
        for (RwInt32 y = 0; y < sourceImage->height; ++y)
        {
            const RwUInt8* src =
                sourceImage->cpPixels + static_cast<std::size_t>(y) * sourceImage->stride;
            RwUInt8* dst = destImage->cpPixels + static_cast<std::size_t>(y) * destImage->stride;
            for (RwInt32 x = 0; x < sourceImage->width; ++x)
            {
                const RwColorRGBA c = paletteEntry(sourceImage, src[x]);
                dst[4 * x + 0] = c.red;
                dst[4 * x + 1] = c.green;
                dst[4 * x + 2] = c.blue;
                dst[4 * x + 3] = c.alpha;
            }
        }
        return 1;
    }
    RwErrorRecord(rwERRIMAGEDEPTH);
    return 0;
}

RwImage* RwImageCopy(RwImage* destImage, const RwImage* sourceImage)
{
    // There is no scaling, so the sizes must match exactly. Equal depths are copied and differing
    // ones go through RwImageConvertPixels.
    if (destImage->width != sourceImage->width || destImage->height != sourceImage->height)
    {
        RwErrorRecord(rwERRIMAGESIZE);
        return nullptr;
    }
    if (!hasPixels(destImage) || !hasPixels(sourceImage))
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    if (destImage->depth == sourceImage->depth)
    {
        if (destImage->depth < 1 || destImage->depth > 32)
        {
            RwErrorRecord(rwERRIMAGEDEPTH);
            return nullptr;
        }
        RwImageCopyPixels(destImage, sourceImage);
    }
    else if (!RwImageConvertPixels(destImage, sourceImage))
        return nullptr;
    // The gamma mark belongs to the pixels and so follows them from the source. The other flags of
    // the destination stay, above all rwIMAGEALLOCATED, because its buffer has not changed hands.
    destImage->flags =
        (destImage->flags & ~rwIMAGEGAMMACORRECTED) | (sourceImage->flags & rwIMAGEGAMMACORRECTED);
    return destImage;
}

// Alpha ------------------------------------------------------------------------

RwImage* RwImageSetAlphaFromColor(RwImage* image)
{
    // Alpha becomes the largest of the three colour values: (200, 40, 90) gets 200, black gets 0
    // and white 255.
    auto brightest = [](RwUInt8 r, RwUInt8 g, RwUInt8 b)
    {
        RwUInt8 m = r > g ? r : g;
        return m > b ? m : b;
    };
    // Changing the palette is enough here, since the pixels only refer to it. An image of another
    // depth, or one without the needed palette or pixels, is returned unchanged and without an
    // error.
    if ((image->depth == 4 || image->depth == 8) && image->palette != nullptr)
    {
        const RwInt32 entries = _rwImagePaletteEntries(image->depth);
        for (RwInt32 i = 0; i < entries; ++i)
        {
            RwColorRGBA& c = image->palette[i];
            c.alpha = brightest(c.red, c.green, c.blue);
        }
    }
    else if (image->depth == 32 && hasPixels(image))
    {
        for (RwInt32 y = 0; y < image->height; ++y)
        {
            RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x)
                row[4 * x + 3] = brightest(row[4 * x], row[4 * x + 1], row[4 * x + 2]);
        }
    }
    return image;
}

// Takes the alpha of each mask pixel and leaves the colours alone. A paletted image has to become
// 32-bit first, because two pixels that share an index may need different alpha. The caller keeps
// the mask, and the image pointer stays valid through the change of depth.
RwImage* RwImageSetAlphaFromMask(RwImage* image, const RwImage* mask)
{
    if (image->width != mask->width || image->height != mask->height)
    {
        RwErrorRecord(rwERRIMAGESIZE);
        return nullptr;
    }
    if (image->depth == 4 || image->depth == 8)
    {
        // The image becomes 32-bit. The new buffer is made and filled before
        // the old one goes, so a failure leaves the image as it was.
        RwImage* scratch = RwImageCreate(image->width, image->height, 32);
        if (scratch == nullptr) return nullptr;
        if (RwImageAllocatePixels(scratch) == nullptr || !RwImageConvertPixels(scratch, image))
        {
            RwImageDestroy(scratch);
            return nullptr;
        }
        RwImageFreePixels(image);
        image->depth = 32;
        image->stride = scratch->stride;
        image->cpPixels = scratch->cpPixels;
        image->palette = nullptr;
        image->flags |= rwIMAGEALLOCATED;
        // The pixel buffer now belongs to the image. Without clearing the flag, destroying the
        // scratch record would free the pixels the image has just taken over.
        scratch->flags &= ~rwIMAGEALLOCATED;
        scratch->cpPixels = nullptr;
        RwImageDestroy(scratch);
    }
    else if (image->depth != 32)
    {
        RwErrorRecord(rwERRIMAGEDEPTH);
        return nullptr;
    }
    if (!hasPixels(image) || !hasPixels(mask)) return image;

    const bool paletted = (mask->depth == 4 || mask->depth == 8) && mask->palette != nullptr;
    // A mask that offers no readable alpha leaves the image's alpha alone and is not an error. By
    // this point a paletted image has already become 32-bit.
    if (!paletted && mask->depth != 32) return image;
    for (RwInt32 y = 0; y < image->height; ++y)
    {
        RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
        const RwUInt8* maskRow = mask->cpPixels + static_cast<std::size_t>(y) * mask->stride;
        for (RwInt32 x = 0; x < image->width; ++x)
            row[4 * x + 3] = paletted ? paletteEntry(mask, maskRow[x]).alpha : maskRow[4 * x + 3];
    }
    return image;
}

// Gamma ------------------------------------------------------------------------

RwBool RwImageSetGamma(RwReal gammaValue)
{
    // Affects corrections made from now on; images already corrected keep their colours. After a
    // value that has no curve, RwImageGetGamma reports 1.
    buildGammaTable(globals(), gammaValue);
    return 1;
}

RwReal RwImageGetGamma()
{
    return globals()->gammaVal;
}

// Hands out the live table, not a copy: RwImageSetGamma rewrites it in place, so a holder of the
// pointer sees the new curve.
const RwUInt8* _rwImageGetGammaTable()
{
    return globals()->gammaTable;
}

// Paletted images are corrected through their palette alone, 32-bit ones pixel by pixel, and alpha
// is left as it is in both. The gamma flag is set at the end but not tested at the start, so a
// second call applies the curve again. It is set for an identity table too.
RwImage* RwImageGammaCorrect(RwImage* image)
{
    const RwUInt8* table = globals()->gammaTable;
    if (image->depth == 4 || image->depth == 8)
    {
        if (image->palette == nullptr)
        {
            RwErrorRecord(rwERRNULLARG);
            return nullptr;
        }
        const RwInt32 entries = _rwImagePaletteEntries(image->depth);
        for (RwInt32 i = 0; i < entries; ++i)
        {
            RwColorRGBA& c = image->palette[i];
            c.red = table[c.red];
            c.green = table[c.green];
            c.blue = table[c.blue];
        }
    }
    else if (image->depth == 32)
    {
        if (!hasPixels(image))
        {
            RwErrorRecord(rwERRNULLARG);
            return nullptr;
        }
        // The usual gamma of 1 leaves every pixel as it is: a texture read
        // need not pass over them all.
        bool identity = true;
        for (int i = 0; i < 256 && identity; ++i)
            identity = table[i] == i;
        for (RwInt32 y = 0; y < image->height && !identity; ++y)
        {
            RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x)
            {
                row[4 * x + 0] = table[row[4 * x + 0]];
                row[4 * x + 1] = table[row[4 * x + 1]];
                row[4 * x + 2] = table[row[4 * x + 2]];
            }
        }
    }
    else
    {
        RwErrorRecord(rwERRIMAGEUNSUPPORTED);
        return nullptr;
    }
    image->flags |= rwIMAGEGAMMACORRECTED;
    return image;
}

// Search path ------------------------------------------------------------------

const RwChar* RwImageSetSearchPath(const RwChar* path)
{
    if (path == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    RwImageGlobals* g = globals();
    const std::size_t length = std::strlen(path);
    if (!growBuffer(&g->searchPath, &g->searchPathSize, length + 1, searchPathHint)) return nullptr;
    // The path may point into this very buffer, for instance when it came from
    // RwImageGetSearchPath. Such a path already fits, so growBuffer does not move it, and memmove
    // copes with the overlap.
    std::memmove(g->searchPath, path, length + 1);
    return path;
}

const RwChar* RwImageGetSearchPath()
{
    return globals()->searchPath;
}

// Offers the callback one candidate name after another; a nonzero result asks for the next and
// zero ends the walk. The name comes back whether or not anything was found, and null means only
// that the buffer could not grow, so results travel through data. Candidates share one scratch
// buffer: they last no longer than the callback, and a walk started inside it overwrites them.
const RwChar* RwImageSearchPathWalk(const RwChar* name, RwInt32 spare,
                                    RwImageSearchPathCallBack callBack, void* data)
{
    RwImageGlobals* g = globals();
    const std::size_t nameLength = std::strlen(name);
    // The spare bytes include the terminator, so at least one is always reserved.
    const std::size_t room = static_cast<std::size_t>(spare > 0 ? spare : 1);
    const RwChar* path = g->searchPath;

    // An absolute name, or any name while the path is empty, is tried once just as it stands.
    if (RwOsPathIsAbsolute(name) || path[0] == '\0')
    {
        if (!growBuffer(&g->scratchBuffer, &g->scratchBufferSize, nameLength + room, scratchHint))
            return nullptr;
        std::memcpy(g->scratchBuffer, name, nameLength + 1);
        callBack(g->scratchBuffer, data);
        return name;
    }

    // Readers called by the walk never change the search path.
    const RwChar* entry = path;
    // With the path "a/;b/" the name "x.bmp" is tried as "a/x.bmp" and then "b/x.bmp". A semicolon
    // at the very end adds no further candidate, while an empty entry between two semicolons tries
    // the bare name.
    while (*entry != '\0')
    {
        const RwChar* end = std::strchr(entry, ';');
        const std::size_t entryLength =
            end != nullptr ? static_cast<std::size_t>(end - entry) : std::strlen(entry);
        if (!growBuffer(&g->scratchBuffer, &g->scratchBufferSize, entryLength + nameLength + room,
                        scratchHint))
            return nullptr;
        // Entry and name are joined with nothing between them, so each entry has to bring its own
        // closing slash.
        std::memcpy(g->scratchBuffer, entry, entryLength);
        std::memcpy(g->scratchBuffer + entryLength, name, nameLength + 1);
        if (!callBack(g->scratchBuffer, data) || end == nullptr) break;
        entry = end + 1;
    }
    return name;
}

// File formats -----------------------------------------------------------------

RwBool RwImageAddFileFormat(const RwChar* extension, RwImageCallBackRead imageRead,
                            RwImageCallBackWrite imageWrite)
{
    // The extension is given without its dot: "Bmp" is stored as ".bmp" and ".BMP". Only the
    // letters A to Z change case, and characters beyond rwIMAGEEXTENSIONMAXCHARS are dropped,
    // which leaves room for the dot and the terminator.
    if (extension == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return 0;
    }
    RwChar lower[rwIMAGEEXTENSIONSIZE];
    RwChar upper[rwIMAGEEXTENSIONSIZE];
    lower[0] = upper[0] = '.';
    std::size_t n = 0;
    for (; n < static_cast<std::size_t>(rwIMAGEEXTENSIONMAXCHARS) && extension[n] != '\0'; ++n)
    {
        const char c = extension[n];
        lower[n + 1] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        upper[n + 1] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    lower[n + 1] = upper[n + 1] = '\0';

    RwImageGlobals* g = globals();
    RwImageFileFormat* format = g->firstFormat;
    // Comparing the lower-case form makes "bmp" and "BMP" one format, so a repeated registration
    // updates the record instead of adding another.
    while (format != nullptr && std::strcmp(format->lcExtension, lower) != 0)
        format = format->nextFormat;
    if (format == nullptr)
    {
        format = static_cast<RwImageFileFormat*>(RwFreeListAlloc(g->formatFreeList, formatHint));
        if (format == nullptr) return 0;
        std::memcpy(format->lcExtension, lower, sizeof(lower));
        std::memcpy(format->ucExtension, upper, sizeof(upper));
        format->imageRead = nullptr;
        format->imageWrite = nullptr;
        // New formats go to the front, so searches try the latest registered one first.
        format->nextFormat = g->firstFormat;
        g->firstFormat = format;
    }
    // A null callback keeps the one already there, so reader and writer can be registered by
    // separate calls.
    if (imageRead != nullptr) format->imageRead = imageRead;
    if (imageWrite != nullptr) format->imageWrite = imageWrite;
    return 1;
}

const RwImageFileFormat* _rwImageGetFirstFileFormat()
{
    return globals()->firstFormat;
}

namespace
{
// Returns the text after the last c, or the whole string when c does not occur. RwImageRead chains
// it: "c:gfx/car.bmp" becomes "gfx/car.bmp" and then "car.bmp".
const RwChar* findLast(const RwChar* string, char c)
{
    const RwChar* found = std::strrchr(string, c);
    return found != nullptr ? found + 1 : string;
}

struct ReadWalk
{
    RwImageCallBackRead reader;
    RwImage* image;
};

// Goes on to the next directory both when the file is missing and when it exists but the reader
// returns null. The first picture read ends the walk.
RwBool readCandidate(RwChar* candidate, void* data)
{
    auto* walk = static_cast<ReadWalk*>(data);
    if (!RwFileExists(candidate)) return 1;
    walk->image = walk->reader(candidate);
    return walk->image == nullptr;
}

// Points into a format record, so the result stays valid until the module closes.
struct FindWalk
{
    const RwChar* found;
};

// Tries all formats, lower case before upper, within one directory before the walk moves to the
// next. An earlier directory therefore wins over a format that stands earlier in the list.
RwBool findCandidate(RwChar* candidate, void* data)
{
    auto* walk = static_cast<FindWalk*>(data);
    const std::size_t length = std::strlen(candidate);
    for (const RwImageFileFormat* f = globals()->firstFormat; f != nullptr; f = f->nextFormat)
    {
        // The walk left rwIMAGEEXTENSIONSIZE bytes of room after the name.
        std::memcpy(candidate + length, f->lcExtension, sizeof(f->lcExtension));
        if (RwFileExists(candidate))
            walk->found = f->lcExtension;
        else
        {
            std::memcpy(candidate + length, f->ucExtension, sizeof(f->ucExtension));
            if (RwFileExists(candidate)) walk->found = f->ucExtension;
        }
        // Cuts the extension off again, which hands the candidate back as the walk built it.
        candidate[length] = '\0';
        if (walk->found != nullptr) return 0;
    }
    return 1;
}
} // namespace

RwImage* RwImageRead(const RwChar* imageName)
{
    if (imageName == nullptr) return nullptr;
    const RwChar* part = findLast(imageName, ':');
    part = findLast(part, '/');
    part = findLast(part, '\\');
    // The dot is looked for only in the last part of the name, so "maps.v2/car" counts as having
    // no extension. The match is against the two stored forms: ".bmp" and ".BMP" are found, ".Bmp"
    // is not. These early exits record no error.
    const RwChar* extension = std::strrchr(part, '.');
    if (extension == nullptr) return nullptr;

    const RwImageFileFormat* format = globals()->firstFormat;
    while (format != nullptr && std::strcmp(format->lcExtension, extension) != 0 &&
           std::strcmp(format->ucExtension, extension) != 0)
        format = format->nextFormat;
    if (format == nullptr || format->imageRead == nullptr) return nullptr;

    ReadWalk walk{format->imageRead, nullptr};
    RwImageSearchPathWalk(imageName, readSpare, readCandidate, &walk);
    return walk.image;
}

// Expects a name without its extension and returns the one that completes it to an existing file,
// dot included, or null. No picture is read.
const RwChar* RwImageFindFileType(const RwChar* imageName)
{
    if (imageName == nullptr) return nullptr;
    FindWalk walk{nullptr};
    RwImageSearchPathWalk(imageName, findSpare, findCandidate, &walk);
    return walk.found;
}

// The brightness of the mask picture becomes the alpha of the image. A mask that is named but
// cannot be read fails the whole call, and the image already read is destroyed. A null or empty
// mask name returns the picture as read.
RwImage* RwImageReadMaskedImage(const RwChar* imageName, const RwChar* maskName)
{
    RwImage* image = RwImageRead(imageName);
    if (image == nullptr) return nullptr;
    if (maskName == nullptr || maskName[0] == '\0') return image;
    RwImage* mask = RwImageRead(maskName);
    if (mask == nullptr)
    {
        RwImageDestroy(image);
        return nullptr;
    }
    // Replaces whatever alpha the mask had, so only its colours count from here on.
    RwImageSetAlphaFromColor(mask);
    RwImage* result = RwImageSetAlphaFromMask(image, mask);
    RwImageDestroy(mask);
    if (result == nullptr)
    {
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}

// Image chunk ------------------------------------------------------------------

namespace
{
constexpr RwUInt32 structSize = 16;
constexpr RwUInt32 structHeaderSize = 12;

// Reads in parts of at most 0x40000000 bytes, so that each length fits 32 bits. A short read is a
// failure, with the stream left wherever it stopped.
bool readExactly(RwStream* stream, void* buffer, RwUInt64 length)
{
    auto* out = static_cast<RwUInt8*>(buffer);
    while (length > 0)
    {
        const RwUInt32 part = length > 0x40000000u ? 0x40000000u : static_cast<RwUInt32>(length);
        if (RwStreamRead(stream, out, part) != part) return false;
        out += part;
        length -= part;
    }
    return true;
}

bool skipExactly(RwStream* stream, RwUInt64 length)
{
    while (length > 0)
    {
        const RwUInt32 part = length > 0x40000000u ? 0x40000000u : static_cast<RwUInt32>(length);
        if (RwStreamSkip(stream, part) == nullptr) return false;
        length -= part;
    }
    return true;
}

// chunkLeft: bytes of the image chunk after its header, or the bytes the
// stream holds when the caller does not know the chunk.
RwImage* streamReadImage(RwStream* stream, RwUInt64 chunkLeft)
{
    // The struct chunk holds width, height, depth and stride, four little-endian bytes each. The
    // rows and then the palette follow it, outside the struct but still inside the image chunk.
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) return nullptr;
    // The first test must come first: chunkLeft is unsigned, so subtracting the 12 header bytes
    // from a smaller number would wrap to a huge one and let any length pass.
    if (chunkLeft < structHeaderSize || length < structSize ||
        length > chunkLeft - structHeaderSize)
    {
        RwErrorRecordCore(rwERRREADPASTEND);
        return nullptr;
    }
    RwUInt8 raw[structSize];
    // A struct longer than 16 bytes is accepted and its extra bytes are skipped, so the stream
    // stands at the first row afterwards.
    if (!readExactly(stream, raw, structSize) || !skipExactly(stream, length - structSize))
        return nullptr;
    chunkLeft -= structHeaderSize + static_cast<RwUInt64>(length);

    const RwInt32 width = _rwReadLE32(raw + 0);
    const RwInt32 height = _rwReadLE32(raw + 4);
    const RwInt32 depth = _rwReadLE32(raw + 8);
    const RwInt32 storedStride = _rwReadLE32(raw + 12);
    if (depth != 4 && depth != 8 && depth != 32)
    {
        RwErrorRecord(rwERRIMAGEDEPTH);
        return nullptr;
    }
    const RwUInt64 paletteBytes = static_cast<RwUInt64>(_rwImagePaletteEntries(depth)) * 4;
    // Stored rows may be padded differently from ours, but must hold a row's
    // pixels: narrower rows would let a few bytes stand for a large picture.
    const RwUInt64 rowBytes =
        width > 0 ? static_cast<RwUInt64>((depth + 7) / 8) * static_cast<RwUInt64>(width) : 0;
    // The sign tests stand before the casts, which would turn a negative number into a huge one.
    // Stride and height are then both below 2 ^ 31, so their product fits 64 bits. Checking it
    // against the bytes left keeps a short stream from causing a large allocation.
    if (width <= 0 || height <= 0 || storedStride < 0 ||
        static_cast<RwUInt64>(storedStride) < rowBytes ||
        static_cast<RwUInt64>(storedStride) * static_cast<RwUInt64>(height) + paletteBytes >
            chunkLeft ||
        static_cast<RwUInt64>(width) * static_cast<RwUInt64>(height) > rwIMAGEREADERMAXPIXELS)
    {
        RwErrorRecord(rwERRIMAGESIZE);
        return nullptr;
    }

    RwImage* image = RwImageCreate(width, height, depth);
    if (image == nullptr) return nullptr;
    if (RwImageAllocatePixels(image) == nullptr)
    {
        RwImageDestroy(image);
        return nullptr;
    }
    const RwInt32 ownStride = image->stride;
    bool ok = true;
    if (ownStride == storedStride)
        ok = readExactly(stream, image->cpPixels,
                         static_cast<RwUInt64>(ownStride) * static_cast<RwUInt64>(height));
    else if (storedStride != 0)
    {
        // A stored stride of 0 holds no pixels: the rows stay clear without
        // a pass over every one of them.
        const RwInt32 take = ownStride < storedStride ? ownStride : storedStride;
        // Each row takes what both strides have in common and skips the rest: stored rows of 16
        // bytes going into rows of 12 read 12 and skip 4. A failed read ends the loop through ok.
        for (RwInt32 y = 0; ok && y < height; ++y)
        {
            RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * ownStride;
            ok = readExactly(stream, row, static_cast<RwUInt64>(take)) &&
                 skipExactly(stream, static_cast<RwUInt64>(storedStride - take));
        }
    }
    if (ok && paletteBytes != 0) ok = readExactly(stream, image->palette, paletteBytes);
    if (!ok)
    {
        RwImageDestroy(image);
        return nullptr;
    }
    if (depth == 4)
    {
        // Index bytes above 15 would reach past the 16-entry palette. Only
        // the bytes read can be above it; the rest of a row is clear.
        const RwInt32 read = storedStride < width ? storedStride : width;
        for (RwInt32 y = 0; read > 0 && y < height; ++y)
        {
            RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * ownStride;
            for (RwInt32 x = 0; x < read; ++x)
                row[x] &= 0x0f;
        }
    }
    return image;
}
} // namespace

// The image chunk's own header must already have been consumed, as reading starts with the struct
// chunk.
RwImage* RwImageStreamRead(RwStream* stream)
{
    return streamReadImage(stream, _rwImageStreamBytesLeft(stream));
}

RwImage* RwImageStreamReadSized(RwStream* stream, RwUInt32 chunkLength)
{
    // The fence keeps every read of the image inside its chunk.
    const RwUInt64 saved = _rwStreamLimitPush(stream, chunkLength);
    RwImage* image = streamReadImage(stream, _rwImageStreamBytesLeft(stream));
    // The old limit is restored whether or not the image was read; otherwise later reads would
    // stay confined to this chunk.
    _rwStreamLimitPop(stream, saved);
    return image;
}

// Counts the bytes after the image chunk's header. A 4-bit image with a stride of 8 and 2 rows
// gives 12 + 16 + 16 + 64 = 108. RwImageStreamWrite puts this in the header, so the sum must
// change along with what that function writes.
RwUInt32 RwImageStreamGetSize(const RwImage* image)
{
    return structHeaderSize + structSize +
           static_cast<RwUInt32>(image->height) * static_cast<RwUInt32>(image->stride) +
           static_cast<RwUInt32>(_rwImagePaletteEntries(image->depth)) * 4;
}

const RwImage* RwImageStreamWrite(const RwImage* image, RwStream* stream)
{
    const RwInt32 entries = _rwImagePaletteEntries(image->depth);
    if (image->depth != 4 && image->depth != 8 && image->depth != 32)
    {
        RwErrorRecord(rwERRIMAGEDEPTH);
        return nullptr;
    }
    // All checks come before the first write, so a refused image leaves nothing in the stream. A
    // write that fails later leaves the part already written.
    if (image->cpPixels == nullptr || (entries != 0 && image->palette == nullptr))
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    RwUInt8 raw[structSize];
    _rwWriteLE32(raw + 0, image->width);
    _rwWriteLE32(raw + 4, image->height);
    _rwWriteLE32(raw + 8, image->depth);
    _rwWriteLE32(raw + 12, image->stride);
    // The tests run from left to right and stop at the first failure, which fixes the order in the
    // stream. Rows go out with their padding, matching the stored stride.
    if (!RwStreamWriteChunkHeaderCurrent(stream, rwID_IMAGE, RwImageStreamGetSize(image)) ||
        !RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, structSize) ||
        !RwStreamWrite(stream, raw, structSize) ||
        !RwStreamWrite(stream, image->cpPixels,
                       static_cast<RwUInt32>(image->height) * static_cast<RwUInt32>(image->stride)))
        return nullptr;
    if (entries != 0 && !RwStreamWrite(stream, image->palette, static_cast<RwUInt32>(entries) * 4))
        return nullptr;
    return image;
}

RwUInt64 _rwImageStreamBytesLeft(const RwStream* stream)
{
    RwUInt64 left = 0;
    return _rwStreamBytesLeft(stream, &left) ? left : rwSTREAMBYTESUNKNOWN;
}

// Raster conversions -----------------------------------------------------------

RwImage* RwImageSetFromRaster(RwImage* image, RwRaster* raster)
{
    if (!_rwStandardFunction(rwSTDFUNCIMAGEGET, image, raster, 0)) return nullptr;
    // The mark is only ever added: a raster without it leaves the image's own flag as it was.
    if (raster->privateFlags & rwRASTERGAMMACORRECTED) image->flags |= rwIMAGEGAMMACORRECTED;
    return image;
}

RwRaster* RwRasterSetFromImage(RwRaster* raster, RwImage* image)
{
    if (!_rwStandardFunction(rwSTDFUNCRASTERSET, raster, image, 0)) return nullptr;
    // Passes the mark on the other way, so the raster remembers that its colours are already
    // corrected.
    if (image->flags & rwIMAGEGAMMACORRECTED) raster->privateFlags |= rwRASTERGAMMACORRECTED;
    return raster;
}

RwImage* RwImageFindRasterFormat(RwImage* image, RwInt32 rasterType, RwInt32* width,
                                 RwInt32* height, RwInt32* depth, RwInt32* format)
{
    // A cleared raster on the stack only carries the answer; no real raster is made. The outputs
    // are written on success alone. The format joins two fields: a cFormat of 0x05 and a cType of
    // 0x04 give 0x0504.
    RwRaster scratch{};
    if (!_rwStandardFunction(rwSTDFUNCIMAGEFINDRASTERFORMAT, &scratch, image, rasterType))
        return nullptr;
    *width = scratch.width;
    *height = scratch.height;
    *depth = scratch.depth;
    *format = (static_cast<RwInt32>(scratch.cFormat) << 8) | scratch.cType;
    return image;
}

RwUInt32 RwPixelFromColor(RwColorRGBA* color, RwInt32 format)
{
    // The result of the standard function is not looked at, so the pixel stays 0 when nothing is
    // written to it.
    RwUInt32 pixel = 0;
    _rwStandardFunction(rwSTDFUNCRGBTOPIXEL, &pixel, color, format);
    return pixel;
}

RwColorRGBA* RwColorFromPixel(RwColorRGBA* color, RwUInt32 pixel, RwInt32 format)
{
    _rwStandardFunction(rwSTDFUNCPIXELTORGB, color, &pixel, format);
    return color;
}

// Module -----------------------------------------------------------------------

void* _rwImageOpen(void* instance, RwInt32 offset, RwInt32)
{
    // The offset has to be stored first, because globals() finds the record through it.
    imageModuleOffset = offset;
    RwImageGlobals* g = globals();
    std::memset(static_cast<void*>(g), 0, sizeof(*g));

    g->imageFreeList = RwFreeListCreateAndPreallocate(sizeof(RwImage), entriesPerBlock, 0, 1,
                                                      &g->imageFreeListRecord, imageEntryHint);
    if (g->imageFreeList == nullptr) return nullptr;
    g->formatFreeList =
        RwFreeListCreateAndPreallocate(sizeof(RwImageFileFormat), entriesPerBlock, 0, 1,
                                       &g->formatFreeListRecord, formatEntryHint);
    g->searchPath = static_cast<RwChar*>(RwMalloc(initialBufferSize, searchPathHint));
    g->scratchBuffer = static_cast<RwChar*>(RwMalloc(initialBufferSize, scratchHint));
    // The three results are tested together, so some may exist while others are null; only those
    // obtained are released. The image list is known to exist here. The open flag is still false,
    // which makes a later close do nothing.
    if (g->formatFreeList == nullptr || g->searchPath == nullptr || g->scratchBuffer == nullptr)
    {
        if (g->formatFreeList != nullptr) RwFreeListDestroy(g->formatFreeList);
        if (g->searchPath != nullptr) RwFree(g->searchPath);
        if (g->scratchBuffer != nullptr) RwFree(g->scratchBuffer);
        RwFreeListDestroy(g->imageFreeList);
        return nullptr;
    }
    g->searchPath[0] = '\0';
    g->searchPathSize = initialBufferSize;
    g->scratchBuffer[0] = '\0';
    g->scratchBufferSize = initialBufferSize;
    g->firstFormat = nullptr;
    buildGammaTable(g, 1.0f);
    imageModuleOpen = true;
    return instance;
}

void* _rwImageClose(void* instance, RwInt32 offset, RwInt32)
{
    imageModuleOffset = offset;
    if (!imageModuleOpen) return instance;
    RwImageGlobals* g = globals();
    // The records go back before their free list is destroyed, and the next pointer is read before
    // its record is given up.
    while (g->firstFormat != nullptr)
    {
        RwImageFileFormat* next = g->firstFormat->nextFormat;
        RwFreeListFree(g->formatFreeList, g->firstFormat);
        g->firstFormat = next;
    }
    RwFree(g->searchPath);
    RwFree(g->scratchBuffer);
    g->searchPath = nullptr;
    g->scratchBuffer = nullptr;
    RwFreeListDestroy(g->formatFreeList);
    RwFreeListDestroy(g->imageFreeList);
    imageModuleOpen = false;
    return instance;
}
