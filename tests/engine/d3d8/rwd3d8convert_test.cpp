/*
 * Checks how colours, images and rasters are converted into each other on a Direct3D 8 device:
 * packing and unpacking single pixels, choosing a format for an image, fitting a requested format
 * to the device, copying both ways, and refusing what has no conversion. The fixture starts the
 * engine on a chosen device profile and owns the images and rasters that tests make through it. A
 * test that loops over profiles releases its objects and stops and closes the engine before the
 * next start(). Where a refusal is expected, takeError() fetches the error code straight after the
 * call. The tests at the end also need the texture reader's defaults, which a derived fixture sets
 * before the engine starts.
 */
#include "engine/core/rwerror.h"
#include "engine/core/rwimagedict.h"
#include "engine/core/rwtexread.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwquantize.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8convert.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "driverfixture.h"
#include "tests/support/engineerrors.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Narrows to bytes, so the int expressions used by the tests have to stay within 0 to 255 or be
// masked.
RwColorRGBA rgba(RwUInt8 r, RwUInt8 g, RwUInt8 b, RwUInt8 a)
{
    return RwColorRGBA{r, g, b, a};
}

// Alpha counts as much as the colour channels, so two pixels of the same colour but different
// alpha are unequal.
bool operator==(const RwColorRGBA& a, const RwColorRGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Objects made through image() and raster() belong to the fixture. A test that destroys them
// itself must also clear the vectors, or TearDown would destroy them again.
class Conversion : public DriverTest
{
protected:
    void start(d3d8::DeviceProfile profile = d3d8::mainProfile())
    {
        useProfile(std::move(profile));
        open();
        ASSERT_TRUE(RwEngineStart());
        // Discards whatever error the startup left, so that a later takeError() reports only what
        // the test caused.
        takeError();
    }

    void TearDown() override
    {
        for (RwImage* image : images_)
            RwImageDestroy(image);
        for (RwRaster* raster : rasters_)
            RwRasterDestroy(raster);
        DriverTest::TearDown();
    }

    RwImage* image(RwInt32 w, RwInt32 h, RwInt32 depth)
    {
        RwImage* i = RwImageCreate(w, h, depth);
        EXPECT_NE(i, nullptr);
        EXPECT_NE(RwImageAllocatePixels(i), nullptr);
        images_.push_back(i);
        return i;
    }

    // A 32-bit image whose pixels come from a function of (x, y).
    template <typename F> RwImage* image32(RwInt32 w, RwInt32 h, F colour)
    {
        RwImage* i = image(w, h, 32);
        for (RwInt32 y = 0; y < h; ++y)
            for (RwInt32 x = 0; x < w; ++x)
                pixel(i, x, y) = colour(x, y);
        return i;
    }

    static RwColorRGBA& pixel(RwImage* i, RwInt32 x, RwInt32 y)
    {
        // Stride is in bytes and can exceed the width, so the row is found first and only then
        // treated as colours. This works for 32-bit images only; the other depths hold indices.
        return reinterpret_cast<RwColorRGBA*>(i->cpPixels + y * i->stride)[x];
    }

    RwRaster* raster(RwInt32 w, RwInt32 h, RwInt32 flags)
    {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded here and the null goes back to the caller.
        EXPECT_NE(r, nullptr) << std::hex << flags;
        if (r != nullptr) rasters_.push_back(r);
        return r;
    }

    static RwUInt8 hasAlpha(RwRaster* r) { return RwD3D8RasterGetExtension(r)->hasAlpha; }

    std::vector<RwImage*> images_;
    std::vector<RwRaster*> rasters_;
};

// Pixels ------------------------------------------------------------------------------

TEST_F(Conversion, ColoursPackThroughTheStandardFunction)
{
    start();
    // Channels are cut to their top bits. In 4444, 0x12, 0x34, 0x56 with alpha 0x78 keep the
    // digits 1, 3, 5 and 7, packed with alpha first as 0x7135. In 1555 alpha is its top bit, so
    // 127 gives 0 and 128 gives 1. In 888 alpha is ignored and the top byte is ff. L8 weights the
    // channels and then scales by alpha in whole numbers: 15350 / 100 = 153, and 153 * 128 / 255 =
    // 76.
    const struct
    {
        RwColorRGBA colour;
        RwInt32 format;
        RwUInt32 pixel;
    } cases[] = {
        {rgba(255, 255, 255, 127), rwRASTERFORMAT1555, 0x7fff},
        {rgba(255, 255, 255, 128), rwRASTERFORMAT1555, 0xffff},
        {rgba(255, 255, 255, 127), rwRASTERFORMAT4444, 0x7fff},
        {rgba(0x12, 0x34, 0x56, 0x78), rwRASTERFORMAT4444, 0x7135},
        {rgba(255, 255, 255, 255), rwRASTERFORMATL8, 255},
        {rgba(255, 255, 255, 0), rwRASTERFORMATL8, 0},
        {rgba(100, 200, 50, 128), rwRASTERFORMATL8,
         (((30 * 100 + 59 * 200 + 11 * 50) / 100) * 128) / 255},
        {rgba(0xff, 0x04, 0x08, 0x00), rwRASTERFORMAT565, 0xf821},
        {rgba(0xff, 0x08, 0x08, 0xff), rwRASTERFORMAT555, 0x7c21},
        {rgba(0x12, 0x34, 0x56, 0x78), rwRASTERFORMAT8888, 0x78123456},
        {rgba(0x12, 0x34, 0x56, 0x78), rwRASTERFORMATDEFAULT, 0x78123456},
        {rgba(0x12, 0x34, 0x56, 0x00), rwRASTERFORMAT888, 0xff123456},
    };
    for (const auto& c : cases)
    {
        RwColorRGBA colour = c.colour;
        EXPECT_EQ(RwPixelFromColor(&colour, c.format), c.pixel) << std::hex << c.format;
    }

    // Codes without a row: 0 and the format error.
    for (RwInt32 code : {rwRASTERFORMAT16, 0x0800, rwRASTERFORMAT32, 0x0b00, 0x0f00})
    {
        RwColorRGBA colour = rgba(1, 2, 3, 4);
        RwUInt32 out = 0xdead;
        EXPECT_FALSE(RwD3D8PixelFromColor(&out, &colour, code));
        EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRRASTERFORMAT));
    }
}

TEST_F(Conversion, PixelsUnpackWithoutReplicatingLowBits)
{
    start();
    // The bits a format lacks come back as zero: five set bits give 0xf8, not 0xff. Alpha in 4444
    // is the exception at the top end, where 0xe gives 0xe0 but 0xf gives 0xff, so opaque stays
    // opaque. L8 reads the low byte only, and formats without alpha give 0xff.
    const struct
    {
        RwUInt32 pixel;
        RwInt32 format;
        RwColorRGBA colour;
    } cases[] = {
        {0xffff, rwRASTERFORMAT565, rgba(0xf8, 0xfc, 0xf8, 0xff)},
        {0x7fff, rwRASTERFORMAT1555, rgba(0xf8, 0xf8, 0xf8, 0)},
        {0x8000, rwRASTERFORMAT1555, rgba(0, 0, 0, 0xff)},
        {0x7fff, rwRASTERFORMAT555, rgba(0xf8, 0xf8, 0xf8, 0xff)},
        {0xe123, rwRASTERFORMAT4444, rgba(0x10, 0x20, 0x30, 0xe0)},
        {0xf123, rwRASTERFORMAT4444, rgba(0x10, 0x20, 0x30, 0xff)},
        {0x0123, rwRASTERFORMAT4444, rgba(0x10, 0x20, 0x30, 0x00)},
        {0x1234, rwRASTERFORMATL8, rgba(0x34, 0x34, 0x34, 0xff)},
        {0x78123456, rwRASTERFORMAT8888, rgba(0x12, 0x34, 0x56, 0x78)},
        {0x00123456, rwRASTERFORMAT888, rgba(0x12, 0x34, 0x56, 0xff)},
        // A palettised format gives the pixel's four bytes as they are.
        {0x78563412, rwRASTERFORMATPAL8 | rwRASTERFORMAT888, rgba(0x12, 0x34, 0x56, 0x78)},
    };
    // In the palettised row the value 0x78563412 lies in little-endian memory as 12, 34, 56, 78,
    // which are read as red, green, blue and alpha.
    for (const auto& c : cases)
    {
        RwColorRGBA colour = {};
        RwColorFromPixel(&colour, c.pixel, c.format);
        EXPECT_TRUE(colour == c.colour) << std::hex << c.pixel << " " << c.format;
    }
    RwColorRGBA colour = {};
    RwUInt32 pixel = 0;
    // Calls the driver's function directly, since its FALSE return is part of what is checked.
    EXPECT_FALSE(RwD3D8ColorFromPixel(&colour, &pixel, rwRASTERFORMAT16));
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRRASTERFORMAT));
}

// Formats -----------------------------------------------------------------------------

TEST_F(Conversion, ImageFormatFollowsAlphaAndDisplayDepth)
{
    for (const bool display16 : {false, true})
    {
        SCOPED_TRACE(display16 ? "16-bit display" : "32-bit display");
        start(display16 ? d3d8::display16Profile() : d3d8::mainProfile());
        RwImage* opaque = image32(4, 4, [](int, int) { return rgba(1, 2, 3, 255); });
        RwImage* cutOut = image32(4, 4, [](int x, int) { return rgba(1, 2, 3, x == 2 ? 0 : 255); });
        // A single partly transparent pixel, in the last position, is enough to rule out a one-bit
        // alpha. A scan that stopped early would see only zeros and choose 1555 on the 16-bit
        // display.
        RwImage* translucent =
            image32(4, 4, [](int x, int y) { return rgba(1, 2, 3, x == 3 && y == 3 ? 128 : 0); });
        EXPECT_EQ(RwD3D8ImageFindFormat(opaque), display16 ? rwRASTERFORMAT565 : rwRASTERFORMAT888);
        EXPECT_EQ(RwD3D8ImageFindFormat(cutOut),
                  display16 ? rwRASTERFORMAT1555 : rwRASTERFORMAT8888);
        EXPECT_EQ(RwD3D8ImageFindFormat(translucent),
                  display16 ? rwRASTERFORMAT4444 : rwRASTERFORMAT8888);
        // The images go while the engine is still running, and the vector is emptied for the next
        // pass. Stop and close then allow start() to open the other profile.
        for (RwImage* i : images_)
            RwImageDestroy(i);
        images_.clear();
        RwEngineStop();
        RwEngineClose();
    }
}

TEST_F(Conversion, PalettisedImageFormatCountsOnlyUsedEntries)
{
    start();
    for (const RwInt32 depth : {4, 8})
    {
        RwImage* i = image(3, 2, depth);
        const RwInt32 flag = depth == 4 ? rwRASTERFORMATPAL4 : rwRASTERFORMATPAL8;
        // A palette has 1 << depth entries, 16 or 256. Pixels take one byte each at both depths,
        // so the same code fills either image.
        for (int e = 0; e < (1 << depth); ++e)
            i->palette[e] = rgba(static_cast<RwUInt8>(e), 0, 0, 255);
        // Sets index 1 in both rows, padding included, so entry 1 is the only one in use at first.
        std::memset(i->cpPixels, 1, static_cast<std::size_t>(i->stride) * 2);
        EXPECT_EQ(RwD3D8ImageFindFormat(i), flag | rwRASTERFORMAT888);
        i->palette[5].alpha = 10; // translucent, no pixel uses it
        EXPECT_EQ(RwD3D8ImageFindFormat(i), flag | rwRASTERFORMAT888);
        // The last pixel of the 3 x 2 image now uses entry 5, whose alpha is 10. The same palette
        // therefore gives a format with alpha, where before it did not.
        i->cpPixels[i->stride + 2] = 5;
        EXPECT_EQ(RwD3D8ImageFindFormat(i), flag | rwRASTERFORMAT8888);
    }
}

TEST_F(Conversion, RequestsResolveToWhatTheDeviceHas)
{
    // Two profiles with shortened format lists force the fallbacks: neither has L8 or 4444, and
    // the second has no 32-bit texture format either.
    d3d8::DeviceProfile noL8 = d3d8::mainProfile();
    noL8.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5};
    d3d8::DeviceProfile bare16 = d3d8::display16Profile();
    bare16.textureFormats = {D3DFMT_A1R5G5B5, D3DFMT_R5G6B5};
    const RwInt32 tex = rwRASTERTYPETEXTURE;
    const RwInt32 pal = rwRASTERFORMATPAL8;
    // Texture requests fall back to something the device lists. Without palette textures the
    // palette flag is dropped and the colour code kept, or reduced on a 16-bit display; with them,
    // a 4-bit request becomes an 8-bit one. When 4444 is missing, 1555 still keeps one bit of
    // alpha. Camera textures follow the display's depth instead: 565 becomes 888 on a 32-bit
    // display, and 8888 becomes 565 on a 16-bit one. They also lose the mip flag, while ordinary
    // textures keep it.
    const struct
    {
        const char* profile;
        RwInt32 type, flags, resolved;
    } cases[] = {
        {"main", tex, pal | rwRASTERFORMAT888, rwRASTERFORMAT888},
        {"display16", tex, pal | rwRASTERFORMAT888, rwRASTERFORMAT565},
        {"display16", tex, pal | rwRASTERFORMAT8888, rwRASTERFORMAT4444},
        {"palette", tex, pal | rwRASTERFORMAT888, pal | rwRASTERFORMAT888},
        {"palette", tex, rwRASTERFORMATPAL4 | rwRASTERFORMAT8888, pal | rwRASTERFORMAT8888},
        {"palette", tex, pal, pal | rwRASTERFORMAT8888},
        {"main", tex, pal | rwRASTERFORMATMIPMAP, rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP},
        {"main", tex, rwRASTERFORMATL8, rwRASTERFORMATL8},
        {"noL8", tex, rwRASTERFORMATL8, rwRASTERFORMAT888},
        {"noL8", tex, rwRASTERFORMAT4444, rwRASTERFORMAT1555},
        {"bare16", tex, rwRASTERFORMATL8, rwRASTERFORMAT565},
        {"bare16", tex, rwRASTERFORMAT8888, rwRASTERFORMAT1555},
        {"bare16", tex, 0, rwRASTERFORMAT1555},
        {"main", tex, rwRASTERFORMAT555, rwRASTERFORMAT555},
        {"main", rwRASTERTYPECAMERATEXTURE, 0, rwRASTERFORMAT888},
        {"main", rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT565, rwRASTERFORMAT888},
        {"main", rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT555 | rwRASTERFORMATMIPMAP,
         rwRASTERFORMAT888},
        {"main", rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT4444, rwRASTERFORMAT8888},
        {"display16", rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT8888, rwRASTERFORMAT565},
        {"main", rwRASTERTYPECAMERA, 0, rwRASTERFORMAT888},
        {"main", rwRASTERTYPEZBUFFER, 0, rwRASTERFORMATZ32},
        {"display16", rwRASTERTYPEZBUFFER, 0, rwRASTERFORMATZ16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.type) + " " +
                     std::to_string(c.flags));
        const std::string name = c.profile;
        // The two local profiles are picked by hand first, because they exist only in this test;
        // the remaining names go to the shared lookup.
        start(name == "noL8" ? noL8 : name == "bare16" ? bare16 : d3d8::profileByName(name));
        EXPECT_EQ(RwD3D8RasterResolveFormat(c.type, c.flags), c.resolved);
        RwEngineStop();
        RwEngineClose();
    }
}

TEST_F(Conversion, CodesForCamerasAndZBuffersAreRefused)
{
    start();
    // A refused code is returned unchanged, so the return value alone does not show the refusal.
    // Only the error does.
    EXPECT_EQ(RwD3D8RasterResolveFormat(rwRASTERTYPECAMERA, rwRASTERFORMAT565), rwRASTERFORMAT565);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRRASTERFORMAT));
    EXPECT_EQ(RwD3D8RasterResolveFormat(rwRASTERTYPEZBUFFER, rwRASTERFORMAT16), rwRASTERFORMAT16);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRRASTERFORMAT));
    // A zeroed record on the stack is enough, since the call works out a format and creates
    // nothing. It must not go into rasters_, which TearDown destroys.
    RwRaster record{};
    RwImage* i = image(4, 4, 32);
    EXPECT_FALSE(RwD3D8ImageFindRasterFormat(&record, i, 3));
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRRASTERFORMAT));
}

TEST_F(Conversion, RasterFormatForAnImageFitsTheDevice)
{
    start(d3d8::pow2Profile());
    RwImage* i = image32(100, 50, [](int, int) { return rgba(1, 2, 3, 255); });
    RwInt32 w = 0, h = 0, d = 0, f = 0;
    ASSERT_NE(
        RwImageFindRasterFormat(i, rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP, &w, &h, &d, &f),
        nullptr);
    // Each side is rounded down to a power of two and not to the nearest one: 100 gives 64
    // although 128 is closer, and 50 gives 32 although 64 is closer.
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(d, 32);
    EXPECT_EQ(f, rwRASTERTYPETEXTURE | rwRASTERFORMAT888 | rwRASTERFORMATMIPMAP);

    // A normal raster drops the mip flags.
    ASSERT_NE(RwImageFindRasterFormat(
                  i, rwRASTERTYPENORMAL | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP, &w, &h,
                  &d, &f),
              nullptr);
    EXPECT_EQ(f, rwRASTERFORMAT888);
}

// Round trips ---------------------------------------------------------------------------

TEST_F(Conversion, ImagesRoundTripExactlyWhereTheFormatHoldsTheValues)
{
    start();
    // Each pattern uses only values its format can hold: multiples of 8 for five bits, of 4 for
    // six and of 16 for four, with 4-bit alpha 0xf written as 0xff because it unpacks to that. For
    // L8 the three channels are equal and opaque, so the weights add up to 100 and return the same
    // grey. The lambdas capture nothing and so fit the plain function pointer in the row.
    const struct
    {
        RwInt32 format;
        RwColorRGBA (*colour)(int x, int y);
    } cases[] = {
        {rwRASTERFORMAT8888,
         [](int x, int y) { return rgba(x * 16, y * 16, x * y, (x * 37 + y) & 0xff); }},
        {rwRASTERFORMAT888, [](int x, int y) { return rgba(x * 16, y * 16, x ^ y, 255); }},
        {rwRASTERFORMAT4444,
         [](int x, int y)
         {
             const int a = (x + y) & 0xf;
             return rgba(x << 4, y << 4, (x ^ y) << 4, a == 0xf ? 0xff : a << 4);
         }},
        {rwRASTERFORMAT1555,
         [](int x, int y) { return rgba(x << 3, y << 3, (x + y) << 3, (x & 1) ? 255 : 0); }},
        {rwRASTERFORMAT565, [](int x, int y) { return rgba(x << 3, y << 2, (x + y) << 3, 255); }},
        {rwRASTERFORMAT555, [](int x, int y) { return rgba(y << 3, x << 3, (x ^ y) << 3, 255); }},
        {rwRASTERFORMATL8,
         [](int x, int y) { return rgba(x * 16 + y, x * 16 + y, x * 16 + y, 255); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        RwImage* source = image32(16, 16, c.colour);
        RwRaster* r = raster(16, 16, rwRASTERTYPETEXTURE | c.format);
        ASSERT_NE(r, nullptr);
        // The exact comparison below only makes sense if the device granted the format asked for,
        // so a substitute stops the test here.
        ASSERT_EQ(RwRasterGetFormat(r) & rwRASTERFORMATPIXELFORMATMASK, c.format);
        ASSERT_EQ(RwRasterSetFromImage(r, source), r);
        RwImage* back = image(16, 16, 32);
        ASSERT_EQ(RwImageSetFromRaster(back, r), back);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_TRUE(pixel(back, x, y) == pixel(source, x, y)) << x << "," << y;
    }
}

TEST_F(Conversion, PalettisedRastersTakeIndicesAndPaletteAndGiveThemBack)
{
    start(d3d8::paletteProfile());
    RwImage* source = image(8, 4, 8);
    // Three translucent entries make the palette's alpha matter. The pixel indices x * 30 + y
    // reach at most 213 and are all different, so a swapped row or column would show.
    for (int e = 0; e < 256; ++e)
        source->palette[e] = rgba(e, 255 - e, e / 2, e < 3 ? 100 : 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            source->cpPixels[y * source->stride + x] = static_cast<RwUInt8>(x * 30 + y);
    RwRaster* r = raster(8, 4, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT8888);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->depth, 8);
    ASSERT_EQ(RwRasterSetFromImage(r, source), r);

    // The destination's depth decides what comes back: an 8-bit image receives the indices and the
    // palette, a 32-bit one receives each index looked up in the palette.
    RwImage* indices = image(8, 4, 8);
    ASSERT_EQ(RwImageSetFromRaster(indices, r), indices);
    // Rows are compared one at a time and only over their 8 pixels, because the padding after them
    // is not part of the image.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(indices->cpPixels + y * indices->stride,
                              source->cpPixels + y * source->stride, 8),
                  0);
    EXPECT_EQ(std::memcmp(indices->palette, source->palette, 256 * 4), 0);

    RwImage* colours = image(8, 4, 32);
    ASSERT_EQ(RwImageSetFromRaster(colours, r), colours);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_TRUE(pixel(colours, x, y) == source->palette[x * 30 + y]);
}

TEST_F(Conversion, OpaqueImageQuantisedIntoAnAlphaPaletteRasterDropsItsAlpha)
{
    start(d3d8::paletteProfile());
    RwImage* source = image32(8, 8, [](int x, int y) { return rgba(x * 32, y * 32, 0, 255); });
    RwRaster* r = raster(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT8888);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(RwRasterSetFromImage(r, source), r);
    // Writing changes the raster's own format: no source pixel had alpha, so 8888 becomes 888 and
    // the alpha flag is cleared. A format read before the write is out of date afterwards.
    EXPECT_EQ(RwRasterGetFormat(r) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT888);
    EXPECT_EQ(hasAlpha(r), 0);
    // Sixty-four colours fit a 256-entry palette: every pixel comes back close.
    RwImage* back = image(8, 8, 32);
    ASSERT_EQ(RwImageSetFromRaster(back, r), back);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Quantising may shift a colour slightly, hence the tolerance of 4, but alpha must
            // come back as exactly 255.
            EXPECT_NEAR(pixel(back, x, y).red, x * 32, 4);
            EXPECT_NEAR(pixel(back, x, y).green, y * 32, 4);
            EXPECT_EQ(pixel(back, x, y).alpha, 255);
        }
}

TEST_F(Conversion, PalettisedImagesGoThroughTablesInto16And32BitRasters)
{
    start();
    RwImage* source = image(5, 3, 4);
    for (int e = 0; e < 16; ++e)
        source->palette[e] = rgba(e << 4, 0xf0 - (e << 4), 0x80, 255);
    // Indices run from 0 to 14, each used by one pixel, so a wrong table entry can be traced to
    // its position.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            source->cpPixels[y * source->stride + x] = static_cast<RwUInt8>(x + y * 5);
    for (RwInt32 format : {rwRASTERFORMAT565, rwRASTERFORMAT888, rwRASTERFORMATL8})
    {
        SCOPED_TRACE(format);
        RwRaster* r = raster(5, 3, rwRASTERTYPETEXTURE | format);
        ASSERT_EQ(RwRasterSetFromImage(r, source), r);
        RwImage* back = image(5, 3, 32);
        ASSERT_EQ(RwImageSetFromRaster(back, r), back);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
            {
                // The expected colour is the palette entry packed and unpacked on its own, so the
                // table route must agree with the single-pixel one. Entry 1 is (16, 224, 128): 565
                // holds it exactly, while L8 turns it into grey 15104 / 100 = 151.
                RwColorRGBA expected = source->palette[x + y * 5];
                RwUInt32 packed = RwPixelFromColor(&expected, format);
                RwColorRGBA unpacked{};
                RwColorFromPixel(&unpacked, packed, format);
                EXPECT_TRUE(pixel(back, x, y) == unpacked) << x << "," << y;
            }
    }
}

TEST_F(Conversion, ImagesOfAnotherSizeAreResampledFirst)
{
    start();
    RwImage* source = image32(
        300, 200, [](int x, int y) { return rgba(x & 0xff, y & 0xff, (x * y) & 0xff, 255); });
    RwRaster* r = raster(256, 128, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_EQ(RwRasterSetFromImage(r, source), r);
    // The reference is the library's own resampling to the raster's size. As 8888 loses nothing,
    // the image read back must match it byte for byte.
    RwImage* expected = RwImageCreateResample(source, 256, 128);
    ASSERT_NE(expected, nullptr);
    images_.push_back(expected);
    RwImage* back = image(256, 128, 32);
    ASSERT_EQ(RwImageSetFromRaster(back, r), back);
    for (int y = 0; y < 128; ++y)
        ASSERT_EQ(std::memcmp(back->cpPixels + y * back->stride,
                              expected->cpPixels + y * expected->stride, 256 * 4),
                  0)
            << y;
}

TEST_F(Conversion, HasAlphaFollowsTheRasterFormat)
{
    start();
    RwImage* opaque = image32(4, 4, [](int, int) { return rgba(9, 9, 9, 255); });
    RwRaster* withAlpha = raster(4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwRaster* without = raster(4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    RwRaster* cutOut = raster(4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT1555);
    // Set by hand beforehand, so that the 0 expected below can only come from the write clearing
    // it.
    RwD3D8RasterGetExtension(without)->hasAlpha = 1;
    ASSERT_NE(RwRasterSetFromImage(withAlpha, opaque), nullptr);
    ASSERT_NE(RwRasterSetFromImage(without, opaque), nullptr);
    ASSERT_NE(RwRasterSetFromImage(cutOut, opaque), nullptr);
    EXPECT_EQ(hasAlpha(withAlpha), 1);
    EXPECT_EQ(hasAlpha(without), 0);
    // The image is opaque, yet the flag is set: for true colour rasters it follows the raster's
    // format and not the pixels written.
    EXPECT_EQ(hasAlpha(cutOut), 1);
}

TEST_F(Conversion, WritingALockedMipLevelUsesThatLevel)
{
    start();
    RwRaster* r = raster(8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    // Level 1 of an 8 x 8 raster is 4 x 4, so the image has that level's size and not the
    // raster's.
    RwImage* level1 = image32(4, 4, [](int x, int y) { return rgba(x, y, 7, 200); });
    // The level locked by the caller selects where the conversion writes. The conversion uses that
    // lock and leaves it in place, so the caller has to unlock.
    ASSERT_NE(RwRasterLock(r, 1, rwRASTERLOCKWRITE), nullptr);
    ASSERT_EQ(RwRasterSetFromImage(r, level1), r);
    EXPECT_NE(r->cpPixels, nullptr); // the caller's lock stays
    RwRasterUnlock(r);
    // Reading follows the same rule: the lock for level 1 must be held while the image is filled.
    ASSERT_NE(RwRasterLock(r, 1, rwRASTERLOCKREAD), nullptr);
    RwImage* back = image(4, 4, 32);
    ASSERT_EQ(RwImageSetFromRaster(back, r), back);
    RwRasterUnlock(r);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(pixel(back, x, y) == pixel(level1, x, y));
}

// Refusals --------------------------------------------------------------------------------

TEST_F(Conversion, UnsupportedPairsFailInsteadOfWritingNothing)
{
    start();
    RwImage* source = image32(4, 4, [](int, int) { return rgba(1, 2, 3, 255); });
    RwImage* eight = image(4, 4, 8);
    RwImage* four = image(4, 4, 4);
    RwRaster* r = raster(4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT565);

    // A 16-bit raster whose code has no conversion.
    const RwUInt8 saved = r->cFormat;
    r->cFormat = 0x08;
    EXPECT_EQ(RwRasterSetFromImage(r, source), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRCONVERSION));
    EXPECT_EQ(RwImageSetFromRaster(source, r), nullptr);
    EXPECT_EQ(takeError().errorCode, static_cast<RwInt32>(rwERRCONVERSION));
    r->cFormat = saved;

    // Non-palettised rasters give no 8-bit images, and no raster gives a 4-bit one.
    EXPECT_EQ(RwImageSetFromRaster(eight, r), nullptr);
    EXPECT_EQ(takeError().errorCode, 2);
    EXPECT_EQ(RwImageSetFromRaster(four, r), nullptr);
    EXPECT_EQ(takeError().errorCode, 2);

    // Compressed rasters convert neither way.
    RwD3D8RasterGetExtension(r)->compression = MAKEFOURCC('D', 'X', 'T', '1');
    EXPECT_EQ(RwImageSetFromRaster(source, r), nullptr);
    RwError e = takeError();
    EXPECT_EQ(e.pluginID, rwCOREPLUGINID);
    EXPECT_EQ(e.errorCode, 2);
    EXPECT_EQ(RwRasterSetFromImage(r, source), nullptr);
    EXPECT_EQ(takeError().errorCode, 2);
    RwD3D8RasterGetExtension(r)->compression = 0;

    // Nothing is left locked by a failed conversion.
    EXPECT_EQ(r->cpPixels, nullptr);
    EXPECT_EQ(r->privateFlags & rwRASTERPIXELLOCKED, 0);
    // The same raster and image now convert, so the failures above left neither a lock nor a
    // changed field behind.
    EXPECT_NE(RwRasterSetFromImage(r, source), nullptr);
}
} // namespace

// With the texture reader's defaults -------------------------------------------------

namespace
{
// start() is not virtual, so this version hides the base one and applies only to tests that name
// this fixture. It sets the reader's defaults first and then runs the base start.
class ConversionWithTextures : public Conversion
{
protected:
    void start(d3d8::DeviceProfile profile = d3d8::mainProfile())
    {
        _rwTextureReadSetDefaults();
        Conversion::start(std::move(profile));
    }
};

TEST_F(ConversionWithTextures, WritingLevelZeroBuildsTheAutomaticLevels)
{
    for (const bool palettised : {false, true})
    {
        SCOPED_TRACE(palettised ? "palettised" : "true colour");
        start(palettised ? d3d8::paletteProfile() : d3d8::mainProfile());
        // Four uniform 4 x 4 quadrants: halving to 4 x 4 and then 2 x 2 averages only pixels of
        // one quadrant, so each level keeps the exact colours and level 2 has one pixel for each
        // quadrant.
        RwImage* source = image32(
            8, 8, [](int x, int y) { return rgba(x < 4 ? 200 : 40, y < 4 ? 100 : 20, 60, 255); });
        const RwInt32 code =
            palettised ? rwRASTERFORMATPAL8 | rwRASTERFORMAT888 : rwRASTERFORMAT888;
        RwRaster* r = raster(
            8, 8, rwRASTERTYPETEXTURE | code | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
        ASSERT_NE(r, nullptr);
        // No level is locked, so the write goes to level 0 and the smaller levels are built from
        // it.
        ASSERT_EQ(RwRasterSetFromImage(r, source), r);
        EXPECT_TRUE(RwRasterGetFormat(r) & rwRASTERFORMATAUTOMIPMAP);

        // Level 2 (2x2) holds the four quadrant colours.
        ASSERT_NE(RwRasterLock(r, 2, rwRASTERLOCKREAD), nullptr);
        RwImage* back = image(2, 2, 32);
        ASSERT_EQ(RwImageSetFromRaster(back, r), back);
        RwRasterUnlock(r);
        EXPECT_TRUE(pixel(back, 0, 0) == rgba(200, 100, 60, 255));
        EXPECT_TRUE(pixel(back, 1, 0) == rgba(40, 100, 60, 255));
        EXPECT_TRUE(pixel(back, 0, 1) == rgba(200, 20, 60, 255));
        EXPECT_TRUE(pixel(back, 1, 1) == rgba(40, 20, 60, 255));
        // Both vectors are emptied here, with the engine still running, because the next pass
        // opens it again on the other profile.
        for (RwImage* i : images_)
            RwImageDestroy(i);
        images_.clear();
        for (RwRaster* rr : rasters_)
            RwRasterDestroy(rr);
        rasters_.clear();
        RwEngineStop();
        RwEngineClose();
    }
}

// Appends the lowest byte first, the order the stream is read in: 16 becomes 10, 00, 00, 00 in
// hexadecimal.
void le32(std::vector<RwUInt8>& b, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<RwUInt8>(v >> (8 * i)));
}

TEST_F(ConversionWithTextures, PalettisedDictionaryEntryNeedingResamplingBecomesTrueColour)
{
    d3d8::DeviceProfile profile = d3d8::paletteProfile();
    // Requires power-of-two sizes, so a 6 x 6 level cannot be stored as it is. It has to be
    // resampled to 4 x 4, and blended colours no longer match palette indices.
    profile.caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    start(profile);
    // Record form, one entry "pal" of one 6x6 8-bit level, filter 2.
    std::vector<RwUInt8> b = {1, 0, 0, 0};
    // The array fills the name up to 32 bytes with zeros, and all 32 are written, followed by 32
    // more zero bytes.
    const char name[32] = "pal";
    b.insert(b.end(), name, name + 32);
    b.insert(b.end(), 32, 0);
    le32(b, 1);
    le32(b, 2);
    le32(b, rwID_IMAGE);
    // The length of what follows: 28 for the inner chunk, made of a 12-byte header and 16 bytes of
    // values, then 6 rows of 8 bytes, then 256 palette entries of 4 bytes, 1100 in all. It has to
    // change with any of these parts.
    le32(b, 28 + 8 * 6 + 1024);
    le32(b, 0x1c020065);
    le32(b, rwID_STRUCT);
    le32(b, 16);
    le32(b, 0x1c020065);
    for (RwUInt32 v : {6u, 6u, 8u, 8u})
        le32(b, v);
    // Rows are 8 bytes wide for 6 pixels, and the last two bytes are padding. The index forms four
    // 3 x 3 blocks numbered 0 to 3, so pixel (5, 5) has index 1 + 2 = 3.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            b.push_back(static_cast<RwUInt8>(x < 6 ? (x / 3) + 2 * (y / 3) : 0));
    for (int e = 0; e < 256; ++e)
        b.insert(b.end(), {static_cast<RwUInt8>(e * 60), static_cast<RwUInt8>(e * 30), 5, 255});

    // The stream reads straight from the vector's storage, so the vector must not grow or go away
    // until the stream is closed.
    RwMemory memory{b.data(), static_cast<RwUInt32>(b.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwTexDictionary* dict = RwTexDictionaryStreamReadImages(stream);
    // Closed before the assertion, so a failed read does not leave the stream open.
    RwStreamClose(stream, nullptr);
    ASSERT_NE(dict, nullptr);
    RwTexture* texture = RwTexDictionaryFindTexture(dict, "pal");
    ASSERT_NE(texture, nullptr);
    RwRaster* r = RwTextureGetRaster(texture);
    EXPECT_EQ(RwRasterGetWidth(r), 4);
    EXPECT_EQ(RwRasterGetDepth(r), 32);
    // The palette flag must be gone and the colour code 8888, although the palette is opaque. The
    // mask leaves mip flags out of the comparison.
    EXPECT_EQ(RwRasterGetFormat(r) & (rwRASTERFORMATPAL8 | rwRASTERFORMATPIXELFORMATMASK),
              rwRASTERFORMAT8888);
    RwImage* back = image(4, 4, 32);
    ASSERT_EQ(RwImageSetFromRaster(back, r), back);
    // The corners lie within one block each, so they keep plain palette colours: entry 0 is (0, 0,
    // 5) and entry 3 is (3 * 60, 3 * 30, 5).
    EXPECT_TRUE(pixel(back, 0, 0) == rgba(0, 0, 5, 255));
    EXPECT_TRUE(pixel(back, 3, 3) == rgba(180, 90, 5, 255));
    // The texture and its raster go with the dictionary, which is why the raster was not added to
    // rasters_.
    RwTexDictionaryDestroy(dict);
}
} // namespace
