/*
 * Converts pixels both ways between images held in memory and device rasters, and chooses the
 * raster format an image or a creation request gets on the current device. Image pixels are
 * RwColorRGBA or palette indices, while raster pixels are packed words, so the pack and unpack
 * functions form the base on which the whole-picture converters are built. A typical path finds a
 * format for an image, resolves it against the device's supported formats and display depth, and
 * later fills the raster from the image under a write lock. The converters borrow locks the caller
 * already holds and release just those they took themselves. Failures are recorded in the error
 * state and answered with 0 or false.
 */
#include "engine/d3d8/rwd3d8convert.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwquantize.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8raster.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr RwInt32 paletteFlags = rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4;
constexpr RwInt32 mipFlags = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
constexpr RwUInt32 quantizerHint = rwMEMHINTDUR_TEMPORARY | 0x411;

RwD3D8RasterExtension* ext(RwRaster* raster)
{
    return RwD3D8RasterGetExtension(raster);
}

// Climbs from a sub-raster to the raster that owns the chain. The climb ends at a raster that is
// its own parent or has a null parent, so a raster outside a chain answers itself.
RwRaster* topRaster(RwRaster* raster)
{
    while (raster->parent != raster && raster->parent != nullptr)
        raster = raster->parent;
    return raster;
}

// Records the text under the core plugin with code 2, for refusals that have a message instead of
// a numbered error.
void driverError(const char* message)
{
    RwErrorRecord(rwCOREPLUGINID, RwErrorMakeCode(2, message));
}

RwInt32 pixelCode(RwInt32 flags)
{
    return flags & rwRASTERFORMATPIXELFORMATMASK;
}

bool textureFormat(D3DFORMAT format)
{
    return RwD3D8CheckTextureFormat(format) != 0;
}

bool targetFormat(D3DFORMAT format)
{
    return RwD3D8CheckRenderTargetFormat(format) != 0;
}

RwInt32 displayDepth()
{
    return static_cast<RwInt32>(RwD3D8Device.currentMode.depth);
}

bool codeHasAlpha(RwInt32 code)
{
    return _rwD3D8RasterFormatInfo(code)->alpha != 0;
}

// Locked rows are plain bytes; pixels are read and written without assuming
// their alignment.
RwUInt32 load16(const RwUInt8* p)
{
    RwUInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}
RwUInt32 load32(const RwUInt8* p)
{
    RwUInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void store16(RwUInt8* p, RwUInt32 value)
{
    // The cut to 16 bits drops the upper half of the packed word, which the 16-bit packers leave
    // at zero.
    const auto v = static_cast<RwUInt16>(value);
    std::memcpy(p, &v, 2);
}
void store32(RwUInt8* p, RwUInt32 value)
{
    std::memcpy(p, &value, 4);
}

RwColorRGBA grey(RwUInt32 v)
{
    const auto g = static_cast<RwUInt8>(v);
    return RwColorRGBA{g, g, g, 0xff};
}

// The colours of a palettised picture's indices: its palette, or a grey ramp
// where it has none. Entries beyond the palette's own stay grey.
void paletteColours(RwColorRGBA (&table)[256], const RwUInt8* palette, RwInt32 entries)
{
    // The ramp goes in first, so a short palette overwrites the front of the table and the rest
    // stays defined. With 16 entries, indices 16 to 255 keep their grey.
    for (RwUInt32 i = 0; i < 256; ++i)
        table[i] = grey(i);
    // The copy is not checked against the table, so entries must not exceed 256.
    if (palette != nullptr)
        std::memcpy(table, palette, static_cast<std::size_t>(entries) * sizeof(RwColorRGBA));
}

// Raster to image -----------------------------------------------------------------------

bool unpackInto32(RwImage* image, RwRaster* raster, RwInt32 width, RwInt32 height)
{
    // Pixels are expanded by the raster's depth first and its pixel code second. A pair without a
    // branch here leaves the switch, records a conversion error and writes nothing. The caller
    // must have locked the pixels and limited width and height to what both pictures hold.
    const RwInt32 format = RwRasterGetFormat(raster);
    const RwInt32 code = pixelCode(format);
    switch (raster->depth)
    {
        case 4:
        case 8:
        {
            // Indexed pixels go through a table of 256 colours. A raster without a palette flag,
            // such as a luminance one, is given a null palette here and so reads as the grey ramp,
            // where index 100 becomes {100, 100, 100, 255}.
            RwColorRGBA table[256];
            paletteColours(table, (format & paletteFlags) ? raster->palette : nullptr,
                           raster->depth == 4 ? 16 : 256);
            // A 4-bit raster still stores one index in a whole byte. The mask drops the upper
            // half, so a byte of 0x3a selects entry 10.
            const RwUInt8 mask = raster->depth == 4 ? 0x0f : 0xff;
            for (RwInt32 y = 0; y < height; ++y)
            {
                const RwUInt8* in = raster->cpPixels + static_cast<std::size_t>(y) * raster->stride;
                auto* out = reinterpret_cast<RwColorRGBA*>(
                    image->cpPixels + static_cast<std::size_t>(y) * image->stride);
                for (RwInt32 x = 0; x < width; ++x)
                    out[x] = table[in[x] & mask];
            }
            return true;
        }
        case 16:
            // The code is checked once before the loop because the result of the unpack call is
            // ignored inside it. An unknown code would otherwise leave the image's pixels
            // unwritten while reporting success.
            if (code != rwRASTERFORMAT565 && code != rwRASTERFORMAT1555 &&
                code != rwRASTERFORMAT4444 && code != rwRASTERFORMAT555)
                break;
            for (RwInt32 y = 0; y < height; ++y)
            {
                const RwUInt8* in = raster->cpPixels + static_cast<std::size_t>(y) * raster->stride;
                auto* out = reinterpret_cast<RwColorRGBA*>(
                    image->cpPixels + static_cast<std::size_t>(y) * image->stride);
                for (RwInt32 x = 0; x < width; ++x)
                    _rwD3D8UnpackPixel(&out[x], load16(in + 2 * x), code);
            }
            return true;
        case 24:
        case 32:
        {
            if (code != rwRASTERFORMAT8888 && code != rwRASTERFORMAT888) break;
            const RwInt32 bytes = raster->depth / 8;
            for (RwInt32 y = 0; y < height; ++y)
            {
                const RwUInt8* in = raster->cpPixels + static_cast<std::size_t>(y) * raster->stride;
                auto* out = reinterpret_cast<RwColorRGBA*>(
                    image->cpPixels + static_cast<std::size_t>(y) * image->stride);
                for (RwInt32 x = 0; x < width; ++x)
                {
                    const RwUInt8* p = in + bytes * x;
                    // A 24-bit pixel is put together byte by byte with the lowest byte first,
                    // since a 4-byte load would read into the next pixel and, at the last one,
                    // past the row. Bytes 0x10, 0x20, 0x30 give 0x302010, which unpacks to red
                    // 0x30, green 0x20 and blue 0x10.
                    const RwUInt32 pixel =
                        bytes == 4 ? load32(p) : (p[0] | (p[1] << 8) | (RwUInt32{p[2]} << 16));
                    _rwD3D8UnpackPixel(&out[x], pixel, code);
                }
            }
            return true;
        }
        default:
            break;
    }
    RwErrorRecord(rwERRCONVERSION);
    return false;
}

// Copies indices unchanged and then gives the image a full palette, so no colour matching is
// needed. Direct-colour rasters are refused because they would have to be quantised, and a 4-bit
// raster or an image without palette storage ends in a conversion error.
bool copyInto8(RwImage* image, RwRaster* raster, RwInt32 width, RwInt32 height)
{
    if (raster->depth == 16 || raster->depth == 24 || raster->depth == 32)
    {
        driverError("Conversion from non palettised rasters to 8bit images is not supported");
        return false;
    }
    if (raster->depth != 8 || image->palette == nullptr)
    {
        RwErrorRecord(rwERRCONVERSION);
        return false;
    }
    // One block copy is possible when neither picture has padding and both are exactly width by
    // height. Otherwise the rows are copied singly, because the strides may differ and the bytes
    // beyond width must stay as they were.
    if (image->stride == raster->stride && raster->stride == width && image->width == width &&
        image->height == height)
        std::memcpy(image->cpPixels, raster->cpPixels,
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    else
        for (RwInt32 y = 0; y < height; ++y)
            std::memcpy(image->cpPixels + static_cast<std::size_t>(y) * image->stride,
                        raster->cpPixels + static_cast<std::size_t>(y) * raster->stride,
                        static_cast<std::size_t>(width));
    // The palette is built in a local table so that the image receives 256 defined entries even
    // when the raster has none. A luminance raster thus becomes an indexed image with a grey
    // palette, where each index equals its brightness.
    RwColorRGBA table[256];
    const bool palettised = (RwRasterGetFormat(raster) & paletteFlags) != 0;
    paletteColours(table, palettised ? raster->palette : nullptr, 256);
    std::memcpy(image->palette, table, sizeof(table));
    return true;
}

// Image to raster -----------------------------------------------------------------------

// Writes a 32-bit or palettised image into locked 16- or 32-bit pixels.
template <int Bytes, class Packer>
void packRows(RwRaster* raster, const RwImage* image, Packer pack, RwInt32 width, RwInt32 height)
{
    // The width of the store is settled at compile time, so the pixel loops carry no branch for
    // it. Bytes must be 2 or 4, because a value other than 2 takes the 32-bit store.
    const auto store = [](RwUInt8* p, RwUInt32 v)
    {
        if constexpr (Bytes == 2)
            store16(p, v);
        else
            store32(p, v);
    };
    if (image->depth == 32)
    {
        for (RwInt32 y = 0; y < height; ++y)
        {
            const auto* in = reinterpret_cast<const RwColorRGBA*>(
                image->cpPixels + static_cast<std::size_t>(y) * image->stride);
            RwUInt8* out = raster->cpPixels + static_cast<std::size_t>(y) * raster->stride;
            for (RwInt32 x = 0; x < width; ++x)
                store(out + Bytes * x, pack(&in[x]));
        }
        return;
    }
    // For an indexed image the colours are packed once into a table and the loop merely looks them
    // up. The cost is at most 256 packings, however large the picture is.
    RwColorRGBA colours[256];
    paletteColours(colours, reinterpret_cast<const RwUInt8*>(image->palette),
                   _rwImagePaletteEntries(image->depth));
    RwUInt32 table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = pack(&colours[i]);
    // A 4-bit image keeps its index in the low half of a byte, so the mask holds lookups within
    // the first 16 entries.
    const RwUInt8 mask = image->depth == 4 ? 0x0f : 0xff;
    for (RwInt32 y = 0; y < height; ++y)
    {
        const RwUInt8* in = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
        RwUInt8* out = raster->cpPixels + static_cast<std::size_t>(y) * raster->stride;
        for (RwInt32 x = 0; x < width; ++x)
            store(out + Bytes * x, table[in[x] & mask]);
    }
}

// Marks the raster and the top of its parent chain together, so that a sub-raster and the raster
// owning its pixels agree. For a raster without a parent both lines write the same field.
void setHasAlpha(RwRaster* raster, RwUInt8 value)
{
    ext(raster)->hasAlpha = value;
    ext(topRaster(raster))->hasAlpha = value;
}

// Quantises a 32-bit image to a new image of the raster's palettised depth.
RwImage* quantize(const RwImage* image, RwInt32 depth)
{
    // The new image belongs to the caller, who has to destroy it. Every failure path releases what
    // was made so far and answers null.
    RwImage* result = RwImageCreate(image->width, image->height, depth);
    if (result == nullptr) return nullptr;
    if (RwImageAllocatePixels(result) == nullptr)
    {
        RwImageDestroy(result);
        return nullptr;
    }
    auto* q = static_cast<RwPaletteQuantizer*>(RwMalloc(sizeof(RwPaletteQuantizer), quantizerHint));
    if (q == nullptr || !RwPaletteQuantizerInitialize(q))
    {
        if (q == nullptr) RwErrorRecord(rwERRNOMEMORY);
        RwFree(q);
        RwImageDestroy(result);
        return nullptr;
    }
    // The order matters: the image's colours are gathered first, then reduced to a palette, and
    // the pixels are matched against that palette last. The limit 1 << depth gives 16 colours at
    // depth 4 and 256 at depth 8, which is what the result's palette and the raster's indices can
    // hold.
    RwPaletteQuantizerAddImage(q, image, 1.0f);
    RwPaletteQuantizerMakePalette(result->palette, 1 << depth, q);
    RwPaletteQuantizerMatchImage(result->cpPixels, result->stride, q, image);
    RwPaletteQuantizerDeinitialize(q);
    RwFree(q);
    return result;
}

// Fills a 4- or 8-bit raster in one of two ways. Without a palette flag it must be 8-bit luminance
// and receives brightness values; with one it receives indices, and a 32-bit image is quantised
// first. Both the pixels and, where there is one, the palette must already be locked for writing.
bool writePalettised(RwRaster* raster, const RwImage* image, RwInt32 width, RwInt32 height)
{
    const RwInt32 format = RwRasterGetFormat(raster);
    const RwUInt8 rasterMask = raster->depth == 4 ? 0x0f : 0xff;
    if (!(format & paletteFlags))
    {
        if (pixelCode(format) != rwRASTERFORMATL8 || raster->depth != 8)
        {
            RwErrorRecord(rwERRCONVERSION);
            return false;
        }
        // Luminance: straight from 32-bit pixels, or through the palette.
        RwUInt8 table[256];
        // The brightness of the palette's colours is worked out once here. A 32-bit image has no
        // palette and leaves the table unset, which is harmless because its branch below does not
        // read it.
        if (image->depth != 32)
        {
            RwColorRGBA colours[256];
            paletteColours(colours, reinterpret_cast<const RwUInt8*>(image->palette),
                           _rwImagePaletteEntries(image->depth));
            for (int i = 0; i < 256; ++i)
                table[i] = static_cast<RwUInt8>(RwD3D8PackPixelL8(&colours[i]));
        }
        const RwUInt8 mask = image->depth == 4 ? 0x0f : 0xff;
        for (RwInt32 y = 0; y < height; ++y)
        {
            const RwUInt8* in = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
            RwUInt8* out = raster->cpPixels + static_cast<std::size_t>(y) * raster->stride;
            if (image->depth == 32)
                for (RwInt32 x = 0; x < width; ++x)
                    out[x] = static_cast<RwUInt8>(
                        RwD3D8PackPixelL8(reinterpret_cast<const RwColorRGBA*>(in) + x));
            else
                for (RwInt32 x = 0; x < width; ++x)
                    out[x] = table[in[x] & mask];
        }
        return true;
    }

    RwImage* quantized = nullptr;
    if (image->depth == 32)
    {
        // Without a quantiser nothing could be written: the conversion fails.
        quantized = quantize(image, raster->depth);
        if (quantized == nullptr) return false;
        // The alpha flag was set before quantising. If no pixel of the quantised picture uses a
        // translucent entry, the raster is relabelled as opaque, keeping its palette and mip
        // flags. The pixel format lives in the upper byte of the flag word, hence the shift by 8
        // into cFormat.
        if (ext(raster)->hasAlpha &&
            pixelCode(RwD3D8ImageFindFormat(quantized)) == rwRASTERFORMAT888)
        {
            raster->cFormat = static_cast<RwUInt8>(
                ((format & ~rwRASTERFORMATPIXELFORMATMASK) | rwRASTERFORMAT888) >> 8);
            ext(raster)->hasAlpha = 0;
        }
        // From here on the quantised picture stands in for the caller's image, so both kinds share
        // the index copy below. The separate pointer is kept because just the temporary may be
        // destroyed at the end.
        image = quantized;
    }

    // The block copy is limited to 8-bit rasters because a 4-bit one needs its indices masked. An
    // 8-bit image written to a 4-bit raster takes the loop, where index 0x25 is stored as 5.
    if (image->stride == raster->stride && raster->stride == width && image->width == width &&
        image->height == height && raster->depth == 8)
        std::memcpy(raster->cpPixels, image->cpPixels,
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    else
        for (RwInt32 y = 0; y < height; ++y)
        {
            const RwUInt8* in = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
            RwUInt8* out = raster->cpPixels + static_cast<std::size_t>(y) * raster->stride;
            for (RwInt32 x = 0; x < width; ++x)
                out[x] = in[x] & rasterMask;
        }

    // Only the top level carries the palette.
    if (ext(raster)->lockedMipLevel == 0 && raster->palette != nullptr && image->palette != nullptr)
    {
        // The smaller of the two palettes bounds the copy. An 8-bit image going into a 4-bit
        // raster passes on its first 16 colours, in line with the masked indices above.
        const RwInt32 entries =
            std::min(_rwImagePaletteEntries(image->depth), raster->depth == 4 ? 16 : 256);
        std::memcpy(raster->palette, image->palette,
                    static_cast<std::size_t>(entries) * sizeof(RwColorRGBA));
    }
    if (quantized != nullptr) RwImageDestroy(quantized);
    return true;
}

bool writeImage(RwRaster* raster, const RwImage* image)
{
    // The overlap of both pictures is what gets written, so neither buffer is overrun if their
    // sizes differ.
    const RwInt32 width = std::min(image->width, raster->width);
    const RwInt32 height = std::min(image->height, raster->height);
    const RwInt32 code = pixelCode(RwRasterGetFormat(raster));
    switch (raster->depth)
    {
        case 4:
        case 8:
            return writePalettised(raster, image, width, height);
        case 16:
            // Checking the code first also guarantees that RwD3D8GetPixelPacker answers a function
            // here, since each of these four has a packer.
            if (code != rwRASTERFORMAT555 && code != rwRASTERFORMAT4444 &&
                code != rwRASTERFORMAT1555 && code != rwRASTERFORMAT565)
                break;
            packRows<2>(raster, image, RwD3D8GetPixelPacker(code), width, height);
            return true;
        case 32:
            if (code != rwRASTERFORMAT888 && code != rwRASTERFORMAT8888) break;
            // The packer inline: textures are read a pixel at a time.
            if (code == rwRASTERFORMAT888)
                packRows<4>(
                    raster, image, [](const RwColorRGBA* c) { return RwD3D8PackPixel888(c); },
                    width, height);
            else
                packRows<4>(
                    raster, image, [](const RwColorRGBA* c) { return RwD3D8PackPixel8888(c); },
                    width, height);
            // For 32-bit rasters the flag follows the raster's format and replaces what
            // RwD3D8RasterSetFromImage worked out from the image. An opaque image written to an
            // 8888 raster therefore still leaves hasAlpha at 1.
            setHasAlpha(raster, code == rwRASTERFORMAT8888 ? 1 : 0);
            return true;
        default:
            break;
    }
    // An unsupported pair writes nothing, so the raster is not filled.
    RwErrorRecord(rwERRCONVERSION);
    return false;
}
} // namespace

// Pixels ----------------------------------------------------------------------------------

RwUInt32 RwD3D8PackPixel1555(const RwColorRGBA* c)
{
    // Alpha shrinks to its top bit, so 128 and above count as opaque and 127 and below as clear.
    // Red 255, green 128, blue 0, alpha 200 gives 0x8000 | 0x7c00 | 0x0200 = 0xfe00.
    return ((c->alpha & 0x80u) << 8) | ((c->red & 0xf8u) << 7) | ((c->green & 0xf8u) << 2) |
           (c->blue >> 3);
}

RwUInt32 RwD3D8PackPixel565(const RwColorRGBA* c)
{
    // Green keeps six bits and the others five, and alpha is dropped. Red 255, green 128, blue 0
    // gives 0xf800 | 0x0400 = 0xfc00.
    return ((c->red & 0xf8u) << 8) | ((c->green & 0xfcu) << 3) | (c->blue >> 3);
}

RwUInt32 RwD3D8PackPixel4444(const RwColorRGBA* c)
{
    // The upper half of each channel is kept. Red 0x12, green 0x34, blue 0x56, alpha 0xff packs to
    // 0xf135.
    return ((c->alpha & 0xf0u) << 8) | ((c->red & 0xf0u) << 4) | (c->green & 0xf0u) |
           (c->blue >> 4);
}

RwUInt32 RwD3D8PackPixelL8(const RwColorRGBA* c)
{
    // The weights add up to 100, so white stays 255. The result is then darkened by alpha because
    // the format has no place for it: pure red gives 7650 / 100 = 76, and at alpha 128 it becomes
    // 76 * 128 / 255 = 38. Both divisions round down.
    const RwUInt32 luminance = (30u * c->red + 59u * c->green + 11u * c->blue) / 100u;
    return luminance * c->alpha / 255u;
}

RwUInt32 RwD3D8PackPixel8888(const RwColorRGBA* c)
{
    // The channels are widened to unsigned before shifting, since a byte promoted to a signed int
    // could overflow when moved up by 24 bits.
    return (RwUInt32{c->alpha} << 24) | (RwUInt32{c->red} << 16) | (RwUInt32{c->green} << 8) |
           c->blue;
}

RwUInt32 RwD3D8PackPixel888(const RwColorRGBA* c)
{
    // The unused top byte is filled with 0xff, so the word also reads as opaque if taken as 8888.
    return 0xff000000u | (RwUInt32{c->red} << 16) | (RwUInt32{c->green} << 8) | c->blue;
}

RwUInt32 RwD3D8PackPixel555(const RwColorRGBA* c)
{
    // This is the 1555 layout with the top bit left at zero.
    return ((c->red & 0xf8u) << 7) | ((c->green & 0xf8u) << 2) | (c->blue >> 3);
}

// Palette and mip flags are masked off before the choice, so a full format word may be passed. A
// format without a code packs like 8888, and an unknown code answers null, which callers have to
// rule out or test for.
RwD3D8PixelPacker RwD3D8GetPixelPacker(RwInt32 format)
{
    switch (pixelCode(format))
    {
        case rwRASTERFORMAT1555:
            return RwD3D8PackPixel1555;
        case rwRASTERFORMAT565:
            return RwD3D8PackPixel565;
        case rwRASTERFORMAT4444:
            return RwD3D8PackPixel4444;
        case rwRASTERFORMATL8:
            return RwD3D8PackPixelL8;
        case rwRASTERFORMATDEFAULT:
        case rwRASTERFORMAT8888:
            return RwD3D8PackPixel8888;
        case rwRASTERFORMAT888:
            return RwD3D8PackPixel888;
        case rwRASTERFORMAT555:
            return RwD3D8PackPixel555;
        default:
            return nullptr;
    }
}

// The reverse of the packers. Channels are moved back to the top of their byte with the low bits
// left at zero, so white in 565, 0xffff, returns as 248, 252, 248. An unknown code answers false
// and leaves the colour untouched.
bool _rwD3D8UnpackPixel(RwColorRGBA* c, RwUInt32 p, RwInt32 format)
{
    const auto byte = [](RwUInt32 v) { return static_cast<RwUInt8>(v); };
    switch (pixelCode(format))
    {
        case rwRASTERFORMAT565:
            *c = {byte((p >> 8) & 0xf8), byte((p >> 3) & 0xfc), byte((p & 0x1f) << 3), 0xff};
            return true;
        case rwRASTERFORMAT1555:
            *c = {byte((p >> 7) & 0xf8), byte((p >> 2) & 0xf8), byte((p & 0x1f) << 3),
                  byte((p & 0x8000) ? 0xff : 0)};
            return true;
        case rwRASTERFORMAT555:
            *c = {byte((p >> 7) & 0xf8), byte((p >> 2) & 0xf8), byte((p & 0x1f) << 3), 0xff};
            return true;
        // Alpha 15 is widened to 255 instead of 240, so that an opaque pixel stays opaque. Other
        // values are just shifted: 0xf135 reads as 0x10, 0x30, 0x50 with alpha 255, while an alpha
        // of 8 becomes 0x80.
        case rwRASTERFORMAT4444:
            *c = {byte((p >> 4) & 0xf0), byte(p & 0xf0), byte((p & 0xf) << 4),
                  byte(((p >> 12) & 0xf) == 0xf ? 0xff : (p >> 8) & 0xf0)};
            return true;
        case rwRASTERFORMATL8:
            *c = grey(p & 0xff);
            return true;
        case rwRASTERFORMATDEFAULT:
        case rwRASTERFORMAT8888:
            *c = {byte(p >> 16), byte(p >> 8), byte(p), byte(p >> 24)};
            return true;
        case rwRASTERFORMAT888:
            *c = {byte(p >> 16), byte(p >> 8), byte(p), 0xff};
            return true;
        default:
            return false;
    }
}

// Writes a whole 32-bit word to out even for 16-bit and 8-bit formats, so out must have room for
// it. On an unknown format out stays unchanged.
RwBool RwD3D8PixelFromColor(void* out, void* in, RwInt32 format)
{
    const RwD3D8PixelPacker pack = RwD3D8GetPixelPacker(format);
    if (pack == nullptr)
    {
        RwErrorRecord(rwERRRASTERFORMAT);
        return 0;
    }
    *static_cast<RwUInt32*>(out) = pack(static_cast<const RwColorRGBA*>(in));
    return 1;
}

RwBool RwD3D8ColorFromPixel(void* out, void* in, RwInt32 format)
{
    auto* colour = static_cast<RwColorRGBA*>(out);
    const RwUInt32 pixel = *static_cast<const RwUInt32*>(in);
    // With this flag the word holds red in its lowest byte, the reverse of the 8888 layout, so it
    // must be split before the general unpacking is reached. 0xff030201 becomes red 1, green 2,
    // blue 3, alpha 255.
    if (format & rwRASTERFORMATPAL8)
    {
        *colour = {static_cast<RwUInt8>(pixel), static_cast<RwUInt8>(pixel >> 8),
                   static_cast<RwUInt8>(pixel >> 16), static_cast<RwUInt8>(pixel >> 24)};
        return 1;
    }
    if (!_rwD3D8UnpackPixel(colour, pixel, format))
    {
        RwErrorRecord(rwERRRASTERFORMAT);
        return 0;
    }
    return 1;
}

// Formats ---------------------------------------------------------------------------------

RwInt32 RwD3D8ImageFindFormat(const RwImage* image)
{
    if (image->depth == 4 || image->depth == 8)
    {
        const RwInt32 flag = image->depth == 4 ? rwRASTERFORMATPAL4 : rwRASTERFORMATPAL8;
        const RwInt32 entries = _rwImagePaletteEntries(image->depth);
        const RwColorRGBA* palette = image->palette;
        if (palette == nullptr) return flag | rwRASTERFORMAT888;
        bool opaque = true;
        // The palette is looked at first because it is short. If no entry is translucent, the scan
        // over the pixels is skipped.
        for (RwInt32 i = 0; i < entries && opaque; ++i)
            opaque = palette[i].alpha == 0xff;
        if (opaque || image->cpPixels == nullptr) return flag | rwRASTERFORMAT888;
        // Translucent entries count only when a pixel uses them.
        const RwUInt8 mask = static_cast<RwUInt8>(entries - 1);
        for (RwInt32 y = 0; y < image->height; ++y)
        {
            const RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x)
                if (palette[row[x] & mask].alpha != 0xff) return flag | rwRASTERFORMAT8888;
        }
        return flag | rwRASTERFORMAT888;
    }

    // Direct-colour choices also depend on the display: 32-bit textures are considered when the
    // mode is deeper than 16 bits. An image without pixels, or of another depth, counts as opaque.
    const bool deep = displayDepth() > 16;
    bool lowAlpha = false;
    if (image->depth == 32 && image->cpPixels != nullptr)
    {
        for (RwInt32 y = 0; y < image->height; ++y)
        {
            const auto* row = reinterpret_cast<const RwColorRGBA*>(
                image->cpPixels + static_cast<std::size_t>(y) * image->stride);
            for (RwInt32 x = 0; x < image->width; ++x)
            {
                const RwUInt8 alpha = row[x].alpha;
                // One alpha from 16 to 254 needs real levels of transparency and settles the
                // format at once. Values of 15 and below are merely noted, because one alpha bit
                // can show them and a later pixel may still need more. An image with alphas 255, 0
                // and 128 is decided at the third pixel.
                if (alpha >= 16 && alpha <= 254)
                {
                    if (deep && textureFormat(D3DFMT_A8R8G8B8)) return rwRASTERFORMAT8888;
                    return textureFormat(D3DFMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555;
                }
                if (alpha <= 15) lowAlpha = true;
            }
        }
    }
    // Here the alphas were all either nearly clear or 255, so one alpha bit is enough and 4444,
    // which has fewer colour bits, is not considered.
    if (lowAlpha)
    {
        if (!deep) return rwRASTERFORMAT1555;
        return textureFormat(D3DFMT_A8R8G8B8) ? rwRASTERFORMAT8888 : rwRASTERFORMAT1555;
    }
    return deep && textureFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565;
}

namespace
{
// Replaces a code the device cannot use as a texture with the nearest one, keeping alpha where
// there was some. 8888 steps down to 4444 and then 1555, and luminance becomes a colour format.
// The last choices, 1555 and 565, are answered without asking the device.
RwInt32 resolveTextureCode(RwInt32 code)
{
    switch (code)
    {
        case rwRASTERFORMAT8888:
            if (textureFormat(D3DFMT_A8R8G8B8)) return code;
            return textureFormat(D3DFMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555;
        case rwRASTERFORMAT888:
            return textureFormat(D3DFMT_X8R8G8B8) ? code : rwRASTERFORMAT565;
        case rwRASTERFORMAT4444:
            return textureFormat(D3DFMT_A4R4G4B4) ? code : rwRASTERFORMAT1555;
        case rwRASTERFORMATL8:
            if (textureFormat(D3DFMT_L8)) return code;
            return textureFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565;
        default:
            return code;
    }
}

// The old code must be cleared before the new one is set, because codes are numbers in a shared
// field and would mix if combined by OR. Palette and mip flags pass through.
RwInt32 withCode(RwInt32 flags, RwInt32 code)
{
    return (flags & ~rwRASTERFORMATPIXELFORMATMASK) | code;
}
} // namespace

// Turns a requested type and format into one for this device, with code 0 meaning that the caller
// leaves the choice open. Nothing is created; results depend on the request, the display mode, the
// z-buffer depth and the supported formats.
RwInt32 RwD3D8RasterResolveFormat(RwInt32 type, RwInt32 flags)
{
    RwInt32 F = flags & rwRASTERFORMATMASK;
    const RwInt32 code = pixelCode(F);
    const bool p8 = textureFormat(D3DFMT_P8);
    const bool paletteAlpha = (RwD3D8Device.caps.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;
    const bool deep = displayDepth() > 16;
    switch (type & rwRASTERTYPEMASK)
    {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            // Palettes are 8-bit on this device.
            if (F & rwRASTERFORMATPAL4) F = (F & ~rwRASTERFORMATPAL4) | rwRASTERFORMATPAL8;
            // With no code given, a palette is kept if the device has 8-bit palettised textures,
            // and its code says whether palette alpha works. Otherwise the palette flag is dropped
            // and a format with alpha is picked, so nothing an image might contain is ruled out.
            if (code == 0)
            {
                if (F & rwRASTERFORMATPAL8)
                {
                    if (p8) return F | (paletteAlpha ? rwRASTERFORMAT8888 : rwRASTERFORMAT888);
                    F &= ~rwRASTERFORMATPAL8;
                }
                if (textureFormat(D3DFMT_A8R8G8B8)) return F | rwRASTERFORMAT8888;
                return F |
                       (textureFormat(D3DFMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
            }
            if (F & rwRASTERFORMATPAL8)
            {
                // A palette with alpha needs both palettised textures and the device's palette
                // alpha capability; an opaque one needs just the former. A request for PAL4 and
                // 888 thus becomes PAL8 and 888 when P8 is supported.
                if (p8 &&
                    (code == rwRASTERFORMAT888 || (code == rwRASTERFORMAT8888 && paletteAlpha)))
                    return F;
                // Without usable palettes the raster turns into direct colour, following the
                // display depth as RwD3D8ImageFindFormat does. PAL8 with 888 becomes 565 on a
                // 16-bit display. Palette codes other than 888 and 8888 lose the flag and go on to
                // the general fallback below.
                F &= ~rwRASTERFORMATPAL8;
                if (code == rwRASTERFORMAT888)
                    return withCode(F, deep && textureFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888
                                                                              : rwRASTERFORMAT565);
                if (code == rwRASTERFORMAT8888)
                {
                    if (deep && textureFormat(D3DFMT_A8R8G8B8)) return F;
                    return withCode(F, textureFormat(D3DFMT_A4R4G4B4) ? rwRASTERFORMAT4444
                                                                      : rwRASTERFORMAT1555);
                }
            }
            return withCode(F, resolveTextureCode(code));

        case rwRASTERTYPECAMERATEXTURE:
        {
            if (code == 0)
            {
                if (RwD3D8Device.zBufferDepth == 16) return F | rwRASTERFORMAT565;
                return F | (targetFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565);
            }
            RwInt32 c = code;
            // With a 16-bit z-buffer the target is held to 16-bit formats. The tests run in
            // falling order so that one can feed the next: 8888 becomes 4444, then 1555 if 4444
            // cannot be rendered to, then 565 if 1555 cannot either.
            if (RwD3D8Device.zBufferDepth == 16)
            {
                if (c == rwRASTERFORMAT8888) c = rwRASTERFORMAT4444;
                if (c == rwRASTERFORMAT888) c = rwRASTERFORMAT565;
                if (c == rwRASTERFORMAT4444 && !targetFormat(D3DFMT_A4R4G4B4))
                    c = rwRASTERFORMAT1555;
                if (c == rwRASTERFORMAT1555 && !targetFormat(D3DFMT_A1R5G5B5))
                    c = rwRASTERFORMAT565;
                return withCode(F, c);
            }
            if (c == rwRASTERFORMAT555) return rwRASTERFORMAT888;
            // With other z-buffer depths the 16-bit codes are raised to their 32-bit partners. The
            // test for a renderable 8888 comes last so that it also covers the codes just raised
            // to it.
            if (c == rwRASTERFORMAT4444 || c == rwRASTERFORMAT1555) c = rwRASTERFORMAT8888;
            if (c == rwRASTERFORMAT565) c = rwRASTERFORMAT888;
            if (c == rwRASTERFORMAT8888 && !targetFormat(D3DFMT_A8R8G8B8)) c = rwRASTERFORMAT888;
            return withCode(F, c);
        }

        case rwRASTERTYPECAMERA:
            // A camera raster has to match the display mode, so a request that names a code is an
            // error. The requested flags are not carried over into the answer.
            if (code != 0)
            {
                RwErrorRecord(rwERRRASTERFORMAT);
                return F;
            }
            return RwD3D8RasterFormatFromD3DFormat(RwD3D8Device.currentMode.format);

        case rwRASTERTYPEZBUFFER:
            if (code != 0)
            {
                RwErrorRecord(rwERRRASTERFORMAT);
                return F;
            }
            if (RwD3D8Device.zBufferDepth == 16) return rwRASTERFORMATZ16;
            if (RwD3D8Device.zBufferDepth == 32) return rwRASTERFORMATZ32;
            return F;

        default:
            RwErrorRecord(rwERRRASTERFORMAT);
            return F;
    }
}

RwBool RwD3D8RasterSetFormat(RwRaster* raster, RwInt32 request)
{
    const RwInt32 type = request & rwRASTERTYPEMASK;
    const RwInt32 resolved = RwD3D8RasterResolveFormat(type, request);
    raster->cType = static_cast<RwUInt8>(type);
    // The request's low byte is split between two fields, the type in its own and bits 3 to 7 in
    // cFlags. The resolved format supplies the byte above, so cFormat shows what the device will
    // hold and may differ from what was asked for.
    raster->cFlags = static_cast<RwUInt8>(request & 0xf8);
    raster->cFormat = static_cast<RwUInt8>(resolved >> 8);
    // A palettised raster holds one index a pixel whatever its palette's code.
    if (resolved & rwRASTERFORMATPAL8)
        raster->depth = 8;
    else if (resolved & rwRASTERFORMATPAL4)
        raster->depth = 4;
    else
        raster->depth = _rwD3D8RasterFormatInfo(resolved)->depth;
    return 1;
}

RwBool RwD3D8ImageFindRasterFormat(void* out, void* in, RwInt32 request)
{
    auto* raster = static_cast<RwRaster*>(out);
    const auto* image = static_cast<const RwImage*>(in);
    raster->width = image->width;
    raster->height = image->height;
    raster->depth = 0;
    const RwInt32 type = request & rwRASTERTYPEMASK;
    switch (type)
    {
        case rwRASTERTYPENORMAL:
            // The size is fitted before the format is set. The mip flags are then left out for
            // this type, while the request's other bits, its type among them, are combined with
            // the image's format.
            RwD3D8RasterFitSize(&raster->width, &raster->height, request);
            return RwD3D8RasterSetFormat(raster,
                                         RwD3D8ImageFindFormat(image) | (request & ~mipFlags));
        case rwRASTERTYPETEXTURE:
        case rwRASTERTYPECAMERATEXTURE:
            RwD3D8RasterFitSize(&raster->width, &raster->height, request);
            // Only the type and mip flags are taken from the request; the pixel format comes from
            // the image.
            return RwD3D8RasterSetFormat(raster, type | RwD3D8ImageFindFormat(image) |
                                                     (request & mipFlags));
        case rwRASTERTYPEZBUFFER:
        case rwRASTERTYPECAMERA:
            // These two follow the device, so the image contributes its size, unfitted, and its
            // pixels are not examined.
            return RwD3D8RasterSetFormat(raster, request);
        default:
            RwErrorRecord(rwERRRASTERFORMAT);
            return 0;
    }
}

// Conversions -----------------------------------------------------------------------------

RwBool RwD3D8ImageGetFromRaster(void* out, void* in, RwInt32)
{
    auto* image = static_cast<RwImage*>(out);
    auto* raster = static_cast<RwRaster*>(in);
    // The refusals come before any lock is taken, so these paths have nothing to undo.
    if (RwD3D8RasterIsCompressed(raster))
    {
        driverError("Conversion from compressed rasters is not supported.");
        return 0;
    }
    if (image->cpPixels == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return 0;
    }
    if (image->depth != 32 && image->depth != 8)
    {
        driverError("Conversion from rasters to 4bit images is not supported");
        return 0;
    }

    bool lockedPixels = false;
    bool lockedPalette = false;
    // Pixels already locked by the caller are used as they are and stay locked afterwards. The
    // flags remember which locks were taken here.
    if (raster->cpPixels == nullptr)
    {
        if (RwRasterLock(raster, 0, rwRASTERLOCKREAD) == nullptr) return 0;
        lockedPixels = true;
    }
    // A palette that cannot be locked does not stop the conversion: the palette stays null and the
    // indices come out as greys.
    if ((RwRasterGetFormat(raster) & paletteFlags) && raster->palette == nullptr)
        lockedPalette = RwRasterLockPalette(raster, rwRASTERLOCKREAD) != nullptr;

    // Never more than both hold.
    const RwInt32 width = std::min(image->width, raster->width);
    const RwInt32 height = std::min(image->height, raster->height);
    const bool done = image->depth == 32 ? unpackInto32(image, raster, width, height)
                                         : copyInto8(image, raster, width, height);

    if (lockedPalette) RwRasterUnlockPalette(raster);
    if (lockedPixels) RwRasterUnlock(raster);
    return done ? 1 : 0;
}

RwBool RwD3D8RasterSetFromImage(void* out, void* in, RwInt32)
{
    auto* raster = static_cast<RwRaster*>(out);
    const auto* image = static_cast<const RwImage*>(in);
    if (RwD3D8RasterIsCompressed(raster))
    {
        driverError("Conversion to compressed rasters is not supported.");
        return 0;
    }
    if (image->cpPixels == nullptr ||
        (image->depth != 32 && image->depth != 8 && image->depth != 4))
    {
        RwErrorRecord(rwERRIMAGEDEPTH);
        return 0;
    }

    const RwInt32 format = RwRasterGetFormat(raster);
    // A raster of the normal type takes its alpha flag from what the image contains, the other
    // types from their own format. This happens before the pixels are written because
    // writePalettised reads the flag.
    const RwInt32 alphaCode = (raster->cType & rwRASTERTYPEMASK) == rwRASTERTYPENORMAL
                                  ? pixelCode(RwD3D8ImageFindFormat(image))
                                  : pixelCode(format);
    // Setting the flag also marks the top of the parent chain, while clearing it here touches this
    // raster alone.
    if (codeHasAlpha(alphaCode))
        setHasAlpha(raster, 1);
    else
        ext(raster)->hasAlpha = 0;

    RwImage* resampled = nullptr;
    // A resampled copy makes both sizes equal, so the whole locked level is overwritten. That is
    // what permits the locks below to skip fetching the old contents.
    if (image->width != raster->width || image->height != raster->height)
    {
        resampled = RwImageCreateResample(image, raster->width, raster->height);
        if (resampled == nullptr) return 0;
        image = resampled;
    }

    bool lockedPixels = false;
    bool lockedPalette = false;
    bool done = false;
    // A write lock held by the caller is kept, which allows a lower mip level to be filled;
    // otherwise level 0 is locked. Pixels locked just for reading do not count.
    if (raster->cpPixels == nullptr || !(raster->privateFlags & rwRASTERPIXELLOCKEDWRITE))
        lockedPixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH) != nullptr;
    const bool pixelsReady =
        raster->cpPixels != nullptr && (raster->privateFlags & rwRASTERPIXELLOCKEDWRITE);
    bool paletteReady = true;
    // The palette is locked after the pixels and not at all if they failed. A raster that needs
    // its palette is left unwritten when this lock fails, since indices without matching colours
    // would be useless.
    if (pixelsReady && (format & paletteFlags) &&
        !(raster->privateFlags & rwRASTERPALETTELOCKEDWRITE))
    {
        lockedPalette =
            RwRasterLockPalette(raster, rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH) != nullptr;
        paletteReady = lockedPalette;
    }
    if (pixelsReady && paletteReady) done = writeImage(raster, image);

    // Success and failure share this cleanup, and the locks are given back in the reverse order of
    // taking them.
    if (lockedPalette) RwRasterUnlockPalette(raster);
    if (lockedPixels) RwRasterUnlock(raster);
    if (resampled != nullptr) RwImageDestroy(resampled);
    return done ? 1 : 0;
}

void _rwD3D8ConvertFillStandardFunctions(RwStandardFunc* table)
{
    // The converters are called through these slots, which is why they share one signature of two
    // untyped pointers and a number, even where the number is not used.
    table[rwSTDFUNCRGBTOPIXEL] = RwD3D8PixelFromColor;
    table[rwSTDFUNCPIXELTORGB] = RwD3D8ColorFromPixel;
    table[rwSTDFUNCIMAGEGET] = RwD3D8ImageGetFromRaster;
    table[rwSTDFUNCRASTERSET] = RwD3D8RasterSetFromImage;
    table[rwSTDFUNCIMAGEFINDRASTERFORMAT] = RwD3D8ImageFindRasterFormat;
}
