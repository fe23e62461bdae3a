// Images: pixel rules, copy and conversion, alpha, gamma, the search path, the
// file-format registry, reading by name and the image chunk.
#include "engine/core/rwimage.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/drivefolder.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rwimage_test {

namespace
{
// The plugin ID must be 0 as well, so an error with the same number raised by some other plugin
// does not pass for the core's own.
bool errorIs(RwCoreErrorCode code)
{
    const RwError e = takeError();
    return e.pluginID == 0 && e.errorCode == static_cast<RwInt32>(code);
}

// The round-trip test ends its reads with this, to show that a successful read also leaves no
// error pending.
bool noError()
{
    return errorIs(rwERRNOERROR);
}

class Images : public StartedEngine
{
protected:
    // The caller owns the image and destroys it. The checks are EXPECT because gtest's ASSERT
    // macros return without a value and so do not compile in a function that returns one.
    RwImage* make(RwInt32 w, RwInt32 h, RwInt32 depth)
    {
        RwImage* image = RwImageCreate(w, h, depth);
        EXPECT_NE(image, nullptr);
        EXPECT_NE(RwImageAllocatePixels(image), nullptr);
        return image;
    }
};

// Pixel rules -------------------------------------------------------------------

TEST_F(Images, AllocateGivesStrideAndPaletteAfterTheRows)
{
    // One image shape with the stride and palette length expected for it; paletteEntries 0 means
    // that no palette may appear.
    struct Case
    {
        RwInt32 w, h, depth, stride, paletteEntries;
    };
    // Rows are rounded up to a multiple of four bytes. Three 8-bit pixels take 3 bytes and give
    // stride 4, three 32-bit pixels take 12 and stay at 12. A 4-bit pixel still fills a whole
    // byte, so five of them take 5 bytes and give 8.
    const Case cases[] = {
        {3, 2, 8, 4, 256}, {3, 2, 32, 12, 0}, {5, 1, 4, 8, 16}, {4, 3, 8, 4, 256}};
    for (const Case& c : cases)
    {
        RwImage* image = RwImageCreate(c.w, c.h, c.depth);
        ASSERT_NE(image, nullptr);
        // Creation fills in the header alone; flag, pixels and palette come with the allocation
        // below.
        EXPECT_EQ(image->flags, 0);
        EXPECT_EQ(image->cpPixels, nullptr);
        ASSERT_EQ(RwImageAllocatePixels(image), image);
        EXPECT_EQ(image->stride, c.stride) << c.w << "x" << c.depth;
        EXPECT_EQ(image->flags & rwIMAGEALLOCATED, rwIMAGEALLOCATED);
        if (c.paletteEntries == 0)
            EXPECT_EQ(image->palette, nullptr);
        else
        {
            // Rows and palette share one block: for the 3 x 2 image at depth 8 the palette starts
            // at byte 2 * 4 = 8.
            EXPECT_EQ(reinterpret_cast<RwUInt8*>(image->palette), image->cpPixels + c.h * c.stride);
            // The whole palette is writable: ASan checks the block's size.
            std::memset(image->palette, 0x5a, static_cast<std::size_t>(c.paletteEntries) * 4);
        }
        // Freeing clears both the flag and the pointer, so the destroy that follows finds no
        // pixels left to free. The image header stays usable in between.
        RwImageFreePixels(image);
        EXPECT_EQ(image->flags & rwIMAGEALLOCATED, 0);
        EXPECT_EQ(image->cpPixels, nullptr);
        EXPECT_TRUE(RwImageDestroy(image));
    }
}

TEST_F(Images, AttachedPixelsAreNeverFreedByTheImage)
{
    // Two rows of two 4-byte pixels: stride 8, 16 bytes in all, owned by this stack frame and not
    // by the image.
    RwUInt8 pixels[16] = {};
    RwImage* image = RwImageCreate(2, 2, 32);
    RwImageSetStride(image, 8);
    RwImageSetPixels(image, pixels);
    EXPECT_TRUE(RwImageDestroy(image)); // ASan would report freeing the stack
}

TEST_F(Images, NegativeOrOverflowingSizesAreRefused)
{
    // The size is judged when the pixels are asked for, so the error is expected from the
    // allocation and the image header still has to be destroyed.
    RwImage* image = RwImageCreate(-1, 4, 32);
    EXPECT_EQ(RwImageAllocatePixels(image), nullptr);
    EXPECT_TRUE(errorIs(rwERRIMAGESIZE));
    RwImageDestroy(image);
    // A row of 0x40000000 pixels at 4 bytes each is 2^32 bytes, which is 0 in 32-bit arithmetic.
    // The refusal shows that such a size is not wrapped into a small request.
    image = RwImageCreate(0x40000000, 0x40000000, 32);
    EXPECT_EQ(RwImageAllocatePixels(image), nullptr);
    EXPECT_TRUE(errorIs(rwERRNOMEMORY));
    RwImageDestroy(image);
}

// Copy and conversion -------------------------------------------------------

TEST_F(Images, CopySameDepthCopiesPaletteAndRowsAcrossStrides)
{
    RwImage* src = make(3, 2, 8);
    RwImage* dst = RwImageCreate(3, 2, 8);
    // The destination borrows this block: two rows of 16 bytes, then 256 palette entries of 4
    // bytes. The 0xee filling shows which bytes the copy leaves alone. The allocated flag is not
    // set on dst, so destroying it does not free the vector's memory.
    std::vector<RwUInt8> block(2 * 16 + 1024, 0xee);
    dst->stride = 16;
    dst->cpPixels = block.data();
    dst->palette = reinterpret_cast<RwColorRGBA*>(block.data() + 32);
    // i / 3 is the row and i % 3 the column: i = 4 goes to row 1, column 1 with value 14.
    for (int i = 0; i < 6; ++i)
        src->cpPixels[(i / 3) * src->stride + i % 3] = static_cast<RwUInt8>(10 + i);
    for (int i = 0; i < 256; ++i)
        src->palette[i] = RwColorRGBA{static_cast<RwUInt8>(i), 1, 2, 3};
    // The mark is set by hand, without correcting anything, to see that a copy carries it along
    // with the pixels.
    src->flags |= rwIMAGEGAMMACORRECTED;

    ASSERT_EQ(RwImageCopy(dst, src), dst);
    EXPECT_EQ(block[0], 10);
    EXPECT_EQ(block[2], 12);
    EXPECT_EQ(block[3], 0xee); // beyond the row's 3 bytes
    // The first pixel of row 1 was written with i = 3, hence 13. It sits at offset 4 in the source
    // and at 16 here, so each side must be stepped by its own stride.
    EXPECT_EQ(block[16], 13);
    EXPECT_EQ(dst->palette[200].red, 200);
    EXPECT_EQ(dst->flags & rwIMAGEGAMMACORRECTED, rwIMAGEGAMMACORRECTED);
    RwImageDestroy(dst);
    RwImageDestroy(src);
}

TEST_F(Images, CopyToDeeperImages)
{
    RwImage* src4 = make(3, 1, 4);
    // Red is 16 times the index, so a looked-up colour tells which entry it came from: index 15
    // gives 240.
    for (int i = 0; i < 16; ++i)
        src4->palette[i] = RwColorRGBA{static_cast<RwUInt8>(i * 16), 0, 0, 255};
    src4->cpPixels[0] = 1;
    src4->cpPixels[1] = 15;
    src4->cpPixels[2] = 0xf3; // only the low nibble indexes a 4-bit palette

    // Going from 4 to 8 bits carries over the indices and leaves the destination's palette as it
    // was. Source entry 1 has red 16, so the 0 checked below cannot have come from the source. A
    // caller who wants the colours has to fill in the palette separately.
    RwImage* dst8 = make(3, 1, 8);
    ASSERT_EQ(RwImageCopy(dst8, src4), dst8);
    EXPECT_EQ(dst8->cpPixels[1], 15);
    EXPECT_EQ(dst8->palette[1].red, 0); // the palette is not copied

    RwImage* dst32 = make(3, 1, 32);
    src4->flags |= rwIMAGEGAMMACORRECTED;
    ASSERT_EQ(RwImageCopy(dst32, src4), dst32);
    // Indices 1, 15 and 0xf3 & 0x0f = 3 become red 16, 240 and 48. A 32-bit destination holds
    // colours, so here the palette is looked up pixel by pixel.
    const RwUInt8 expected[] = {16, 0, 0, 255, 240, 0, 0, 255, 48, 0, 0, 255};
    EXPECT_EQ(std::memcmp(dst32->cpPixels, expected, sizeof(expected)), 0);
    EXPECT_TRUE(dst32->flags & rwIMAGEGAMMACORRECTED);

    RwImageDestroy(src4);
    RwImageDestroy(dst8);
    RwImageDestroy(dst32);
}

TEST_F(Images, CopyToShallowerDepthFailsAndLeavesTheDestination)
{
    RwImage* src = make(2, 2, 32);
    std::memset(src->cpPixels, 0x11, 16);
    RwImage* dst = make(2, 2, 8);
    // A marker byte: if the copy started writing before it checked the depths, this would turn
    // into something else.
    dst->cpPixels[0] = 0x77;
    EXPECT_EQ(RwImageCopy(dst, src), nullptr);
    EXPECT_TRUE(errorIs(rwERRIMAGEDEPTH));
    EXPECT_EQ(dst->cpPixels[0], 0x77);
    // And images of different sizes are not copied at all.
    RwImage* other = make(3, 2, 32);
    // Both images are 32 bits deep here, so the differing width is what makes the copy fail.
    EXPECT_EQ(RwImageCopy(other, src), nullptr);
    EXPECT_TRUE(errorIs(rwERRIMAGESIZE));
    RwImageDestroy(src);
    RwImageDestroy(dst);
    RwImageDestroy(other);
}

// Alpha -------------------------------------------------------------------------

TEST_F(Images, AlphaFromColorTakesTheBrightestChannel)
{
    RwImage* image = make(2, 1, 32);
    // The old alpha values, 0 and 7, take no part: the largest of 10, 200, 30 is 200 and the
    // largest of 90, 20, 91 is 91.
    const RwUInt8 pixels[] = {10, 200, 30, 0, 90, 20, 91, 7};
    std::memcpy(image->cpPixels, pixels, sizeof(pixels));
    RwImageSetAlphaFromColor(image);
    EXPECT_EQ(image->cpPixels[3], 200);
    EXPECT_EQ(image->cpPixels[7], 91);

    // In a paletted image the alpha belongs to the palette entries and the pixel indices stay as
    // they are. Entry 15 holds 15, 0, 30 and so gets alpha 30.
    RwImage* paletted = make(1, 1, 4);
    for (int i = 0; i < 16; ++i)
        paletted->palette[i] =
            RwColorRGBA{static_cast<RwUInt8>(i), 0, static_cast<RwUInt8>(i * 2), 0};
    RwImageSetAlphaFromColor(paletted);
    EXPECT_EQ(paletted->palette[15].alpha, 30);
    RwImageDestroy(image);
    RwImageDestroy(paletted);
}

TEST_F(Images, AlphaFromMaskMakesPalettedImagesTrueColour)
{
    RwImage* image = make(2, 1, 8);
    // The alphas 4 and 8 given here must be gone from the result, replaced by those of the mask.
    image->palette[3] = RwColorRGBA{1, 2, 3, 4};
    image->palette[5] = RwColorRGBA{5, 6, 7, 8};
    image->cpPixels[0] = 3;
    image->cpPixels[1] = 5;
    image->flags |= rwIMAGEGAMMACORRECTED;

    // The mask may have another depth than the image, but not another size. Its alpha channel is
    // what counts, found here through its palette: pixel 0 uses entry 2 with alpha 100, pixel 1
    // uses entry 9 with alpha 200.
    RwImage* mask = make(2, 1, 4);
    mask->palette[2].alpha = 100;
    mask->palette[9].alpha = 200;
    mask->cpPixels[0] = 2;
    mask->cpPixels[1] = 0x19; // low nibble 9

    ASSERT_EQ(RwImageSetAlphaFromMask(image, mask), image);
    // Two pixels sharing a palette entry may need different alphas, which indices cannot express,
    // so the image becomes 32 bits deep. It keeps its address, but stride and palette change (2
    // pixels * 4 bytes = 8, and null), so values fetched before the call must be read again.
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(image->stride, 8);
    EXPECT_EQ(image->palette, nullptr);
    EXPECT_TRUE(image->flags & rwIMAGEGAMMACORRECTED);
    const RwUInt8 expected[] = {1, 2, 3, 100, 5, 6, 7, 200};
    EXPECT_EQ(std::memcmp(image->cpPixels, expected, sizeof(expected)), 0);

    // One pixel cannot mask two. The image itself stays valid after the refusal and is destroyed
    // as usual.
    RwImage* small = make(1, 1, 32);
    EXPECT_EQ(RwImageSetAlphaFromMask(image, small), nullptr);
    EXPECT_TRUE(errorIs(rwERRIMAGESIZE));
    RwImageDestroy(image);
    RwImageDestroy(mask);
    RwImageDestroy(small);
}

// Gamma -------------------------------------------------------------------------

TEST_F(Images, EngineStartBuildsAnIdentityTableFromTheDevicesGamma)
{
    // With gamma 1 the curve is a straight line, so each entry equals its own index.
    const RwUInt8* table = _rwImageGetGammaTable();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], i);
    EXPECT_FLOAT_EQ(RwImageGetGamma(), 1.0f);
}

TEST_F(Images, GammaTableFollowsThePowerCurve)
{
    ASSERT_TRUE(RwImageSetGamma(2.0f));
    const RwUInt8* table = _rwImageGetGammaTable();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    // Gamma 2 means the exponent 1/2, a square root on the 0 to 1 scale; 0.003921569 is 1/255.
    // Index 64 gives sqrt(0.251) * 255 = 127.75, and adding 0.5 before the cast rounds it to 128.
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(table[i], static_cast<int>(std::sqrt(i * 0.003921569f) * 255 + 0.5)) << i;
    // No curve for a gamma that is not positive.
    RwImageSetGamma(0.0f);
    // The pointer was fetched before the gamma changed, so this also shows that the table is
    // rebuilt in place. Entry 100 holding 100 means it went back to the identity.
    EXPECT_EQ(table[100], 100);
}

TEST_F(Images, GammaCorrect)
{
    RwImage* image = make(1, 1, 32);
    const RwUInt8 pixel[] = {64, 128, 200, 77};
    std::memcpy(image->cpPixels, pixel, 4);
    // With an identity table the pixels stay the same, yet the image must be marked as corrected.
    RwImageSetGamma(1.0f);
    ASSERT_EQ(RwImageGammaCorrect(image), image);
    EXPECT_EQ(std::memcmp(image->cpPixels, pixel, 4), 0);
    EXPECT_TRUE(image->flags & rwIMAGEGAMMACORRECTED);

    // Correction reads the table that the last RwImageSetGamma built, so the gamma has to be set
    // before the images below are corrected.
    RwImageSetGamma(2.0f);
    const RwUInt8* table = _rwImageGetGammaTable();
    RwImage* paletted = make(1, 1, 8);
    // The last entry is used so that a correction stopping short of the end of the palette would
    // be noticed. Its alpha 77 must survive.
    paletted->palette[255] = RwColorRGBA{64, 128, 200, 77};
    ASSERT_EQ(RwImageGammaCorrect(paletted), paletted);
    EXPECT_EQ(paletted->palette[255].red, table[64]);
    EXPECT_EQ(paletted->palette[255].blue, table[200]);
    EXPECT_EQ(paletted->palette[255].alpha, 77);
    // A true-colour image under a curve: colour through the table, alpha kept.
    RwImage* curved = make(2, 2, 32);
    // Finds pixel i of the 2 x 2 image by way of the stride: i = 3 is row 1, column 1, so one
    // stride plus 4 bytes.
    const auto at = [curved](int i)
    { return curved->cpPixels + (i / 2) * curved->stride + (i % 2) * 4; };
    for (int i = 0; i < 4; ++i)
        std::memcpy(at(i), pixel, 4);
    ASSERT_EQ(RwImageGammaCorrect(curved), curved);
    for (int i = 0; i < 4; ++i)
    {
        const RwUInt8* p = at(i);
        EXPECT_EQ(p[0], table[64]);
        EXPECT_EQ(p[1], table[128]);
        EXPECT_EQ(p[2], table[200]);
        EXPECT_EQ(p[3], 77);
    }
    // Guards the checks above: if the table were still the identity, they would pass without any
    // correction having taken place.
    EXPECT_NE(table[64], 64);
    RwImageDestroy(curved);

    // This image never had pixels or a palette allocated, so there is nothing to correct.
    RwImage* bare = RwImageCreate(1, 1, 8);
    EXPECT_EQ(RwImageGammaCorrect(bare), nullptr);
    EXPECT_TRUE(errorIs(rwERRNULLARG));
    // The pixels are still missing, yet the error is now about the depth, so the depth is checked
    // before the pointers.
    bare->depth = 16;
    EXPECT_EQ(RwImageGammaCorrect(bare), nullptr);
    EXPECT_TRUE(errorIs(rwERRIMAGEUNSUPPORTED));
    RwImageDestroy(bare);
    RwImageDestroy(image);
    RwImageDestroy(paletted);
}

// Raster conversions: the core's side of device functions 2, 3, 6, 7 and 9 ----------

struct DeviceCall
{
    // The arguments of the latest call into a device function below, kept so that the tests can
    // check what the core passed as output and as input.
    void* out;
    void* in;
    RwInt32 number;
};
// Shared by the four device functions below, each of which overwrites it; check it right after the
// call of interest.
DeviceCall lastCall;
// The result recordCall and findFormat give back: 1 accepts, 0 refuses. The two colour functions
// ignore it and return 1.
RwBool deviceAnswer = 1;

// Serves both directions, image from raster and raster from image, because it touches neither
// object. Any change to their flags therefore comes from the core.
RwBool recordCall(void* out, void* in, RwInt32 number)
{
    lastCall = DeviceCall{out, in, number};
    return deviceAnswer;
}

// Fills in the raster even when deviceAnswer is 0. That lets the test see that the core discards
// the values of a refused call.
RwBool findFormat(void* out, void* in, RwInt32 number)
{
    recordCall(out, in, number);
    auto* raster = static_cast<RwRaster*>(out);
    raster->width = 64;
    raster->height = 32;
    raster->depth = 16;
    // The requested raster type is handed back as the raster's type, from where it reaches the
    // combined format value.
    raster->cType = static_cast<RwUInt8>(number);
    raster->cFormat = 0x82; // 565 with mip levels
    return deviceAnswer;
}

// Keeps red and blue and drops green and alpha: red 0x12 and blue 0x56 give 0x120056, so a swap of
// channels on the way would show.
RwBool colourToPixel(void* out, void* in, RwInt32 number)
{
    recordCall(out, in, number);
    const auto* c = static_cast<const RwColorRGBA*>(in);
    *static_cast<RwUInt32*>(out) = (c->red << 16) | c->blue;
    return 1;
}

// The low byte of the pixel becomes red, and alpha is a fixed 9, so the caller can tell that the
// whole colour was written here.
RwBool pixelToColour(void* out, void* in, RwInt32 number)
{
    recordCall(out, in, number);
    *static_cast<RwColorRGBA*>(out) =
        RwColorRGBA{static_cast<RwUInt8>(*static_cast<RwUInt32*>(in)), 0, 0, 9};
    return 1;
}

TEST_F(Images, RasterConversionsGoThroughTheDevice)
{
    // The core reaches the device through this table, so replacing the entries lets the test play
    // the device without drawing anything.
    RwStandardFunc* table = RwEngineInstancePtr->stdFunc;
    table[rwSTDFUNCIMAGEGET] = recordCall;
    table[rwSTDFUNCRASTERSET] = recordCall;
    table[rwSTDFUNCIMAGEFINDRASTERFORMAT] = findFormat;
    table[rwSTDFUNCRGBTOPIXEL] = colourToPixel;
    table[rwSTDFUNCPIXELTORGB] = pixelToColour;
    RwImage* image = make(2, 2, 32);
    RwRaster raster{};

    // The gamma mark travels with the pixels, both ways, and is never cleared.
    deviceAnswer = 1;
    // First the raster is marked and the image is not. Then the raster's flags are zeroed, so that
    // its mark can come back from the image alone.
    raster.privateFlags = rwRASTERGAMMACORRECTED;
    EXPECT_EQ(RwImageSetFromRaster(image, &raster), image);
    EXPECT_EQ(lastCall.out, image);
    EXPECT_EQ(lastCall.in, &raster);
    EXPECT_TRUE(image->flags & rwIMAGEGAMMACORRECTED);
    raster.privateFlags = 0;
    EXPECT_EQ(RwRasterSetFromImage(&raster, image), &raster);
    EXPECT_EQ(lastCall.out, &raster);
    EXPECT_EQ(raster.privateFlags, rwRASTERGAMMACORRECTED);
    EXPECT_EQ(RwImageSetFromRaster(image, &raster), image);
    EXPECT_TRUE(image->flags & rwIMAGEGAMMACORRECTED);

    RwInt32 w = -1, h = -1, d = -1, format = -1;
    ASSERT_EQ(RwImageFindRasterFormat(image, rwRASTERTYPETEXTURE, &w, &h, &d, &format), image);
    EXPECT_EQ(lastCall.in, image);
    EXPECT_EQ(lastCall.number, rwRASTERTYPETEXTURE);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(d, 16);
    // The format byte gives 0x82 * 256 = 0x8200, and the texture type 4, stored by findFormat, is
    // added to it.
    EXPECT_EQ(format, 0x8204); // format byte x 256, raster type in bits 0-2

    // A refusing device: null, nothing marked, out values untouched.
    deviceAnswer = 0;
    // Drops the gamma mark left by the calls above but keeps the allocated flag, which the destroy
    // at the end relies on to free the pixels.
    image->flags = rwIMAGEALLOCATED;
    raster.privateFlags = rwRASTERGAMMACORRECTED;
    EXPECT_EQ(RwImageSetFromRaster(image, &raster), nullptr);
    EXPECT_FALSE(image->flags & rwIMAGEGAMMACORRECTED);
    // With -1 in place, the 64 and the formats that findFormat still writes into its raster would
    // be seen if they leaked through.
    w = h = d = format = -1;
    EXPECT_EQ(RwImageFindRasterFormat(image, rwRASTERTYPETEXTURE, &w, &h, &d, &format), nullptr);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(format, -1);

    RwColorRGBA colour{0x12, 0x34, 0x56, 0x78};
    // deviceAnswer is still 0 here, which does not matter as colourToPixel does not look at it.
    EXPECT_EQ(RwPixelFromColor(&colour, rwRASTERFORMAT8888), 0x120056u);
    EXPECT_EQ(lastCall.in, &colour);
    EXPECT_EQ(lastCall.number, rwRASTERFORMAT8888);
    RwColorRGBA back{};
    EXPECT_EQ(RwColorFromPixel(&back, 0xab, rwRASTERFORMAT565), &back);
    EXPECT_EQ(lastCall.out, &back);
    EXPECT_EQ(back.red, 0xab);
    EXPECT_EQ(back.alpha, 9);
    RwImageDestroy(image);
}

// Search path and formats --------------------------------------------------------

std::vector<std::string> candidates(const char* path, const char* name, int stopAfter = 100)
{
    // The callback has no captures, because it has to convert to a plain function pointer, so its
    // state travels through the data argument.
    struct Walk
    {
        std::vector<std::string> seen;
        int stopAfter;
    } walk{{}, stopAfter};
    // The path stays set in the engine after the walk; a test that needs another one has to set it
    // again.
    RwImageSetSearchPath(path);
    RwImageSearchPathWalk(
        name, 20,
        [](RwChar* candidate, void* data)
        {
            auto* w = static_cast<Walk*>(data);
            w->seen.emplace_back(candidate);
            // A nonzero result asks for the next candidate and zero ends the walk. With stopAfter
            // 1 the first name makes the size 1, and 1 < 1 is false.
            return static_cast<RwBool>(static_cast<int>(w->seen.size()) < w->stopAfter);
        },
        &walk);
    return walk.seen;
}

TEST_F(Images, SearchPathCandidates)
{
    using V = std::vector<std::string>;
    // Folders are put in front of the name as they stand, so they must bring their own trailing
    // backslash.
    EXPECT_EQ(candidates("a\\;b\\", "x.png"), (V{"a\\x.png", "b\\x.png"}));
    // An empty entry, at the front or between two semicolons, stands for the bare name. A single
    // semicolon at the end adds no such entry.
    EXPECT_EQ(candidates(";a\\", "x.png"), (V{"x.png", "a\\x.png"}));
    EXPECT_EQ(candidates("a\\;", "x.png"), (V{"a\\x.png"}));
    EXPECT_EQ(candidates("a\\;;b\\", "x.png"), (V{"a\\x.png", "x.png", "b\\x.png"}));
    EXPECT_EQ(candidates("", "x.png"), (V{"x.png"}));
    // A name with a drive or a leading backslash is already complete, so the path is left out and
    // there is one candidate, not one per folder.
    EXPECT_EQ(candidates("a\\;b\\", "C:\\x.png"), (V{"C:\\x.png"}));
    EXPECT_EQ(candidates("a\\;b\\", "\\x.png"), (V{"\\x.png"}));
    EXPECT_EQ(candidates("a\\;b\\;c\\", "x.png", 1), (V{"a\\x.png"}));
}

TEST_F(Images, SearchPathIsCopiedAndGrows)
{
    // A hundred folders and, further down, a name of 300 characters, to show that neither the
    // stored path nor the candidates are cut short.
    std::string longPath;
    for (int i = 0; i < 100; ++i)
        longPath += "folder" + std::to_string(i) + "\\;";
    std::string copy = longPath;
    // The setter returns the caller's own pointer, but the engine keeps a copy: changing the first
    // letter afterwards does not reach the stored path.
    EXPECT_EQ(RwImageSetSearchPath(copy.c_str()), copy.c_str());
    copy[0] = 'X';
    EXPECT_EQ(std::string(RwImageGetSearchPath()), longPath);
    const std::vector<std::string> seen =
        candidates(longPath.c_str(), std::string(300, 'n').c_str());
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen[99], "folder99\\" + std::string(300, 'n'));
    // A shorter path must replace the long one completely, with nothing of its tail left behind.
    RwImageSetSearchPath("short\\");
    EXPECT_STREQ(RwImageGetSearchPath(), "short\\");
}

TEST_F(Images, FileFormatsAreKeyedByTheirLowerCaseExtension)
{
    // Two readers with the same behaviour but separate identities, so that the entry's pointer
    // tells which one was registered last.
    auto readerA = [](const RwChar*) -> RwImage* { return nullptr; };
    auto readerB = [](const RwChar*) -> RwImage* { return nullptr; };
    ASSERT_TRUE(RwImageAddFileFormat("tga", readerA, nullptr));
    ASSERT_TRUE(RwImageAddFileFormat("bmp", readerA, nullptr));
    ASSERT_TRUE(RwImageAddFileFormat("png", readerA, nullptr));
    // New entries go to the front of the list, so it runs png, bmp, tga after adding tga, bmp,
    // png. Each extension is stored with its dot in both cases.
    const RwImageFileFormat* f = _rwImageGetFirstFileFormat();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->lcExtension, ".png");
    EXPECT_STREQ(f->ucExtension, ".PNG");
    EXPECT_STREQ(f->nextFormat->lcExtension, ".bmp");
    EXPECT_STREQ(f->nextFormat->nextFormat->lcExtension, ".tga");
    EXPECT_EQ(f->nextFormat->nextFormat->nextFormat, nullptr);

    // "PNG" finds the same entry; a null reader leaves the reader alone.
    ASSERT_TRUE(RwImageAddFileFormat("PNG", nullptr, nullptr));
    // Still the same first entry, so no second one was added for the other spelling.
    EXPECT_EQ(_rwImageGetFirstFileFormat(), f);
    EXPECT_EQ(f->imageRead, static_cast<RwImageCallBackRead>(readerA));
    ASSERT_TRUE(RwImageAddFileFormat("Png", readerB, nullptr));
    EXPECT_EQ(f->imageRead, static_cast<RwImageCallBackRead>(readerB));

    // Both forms keep 18 characters of a long extension.
    ASSERT_TRUE(RwImageAddFileFormat("abcdefghijklmnopqrstuvwxyz", readerA, nullptr));
    // The dot comes on top of the 18 letters, a to r; the remaining 8 are dropped.
    EXPECT_STREQ(_rwImageGetFirstFileFormat()->lcExtension, ".abcdefghijklmnopqr");
    EXPECT_STREQ(_rwImageGetFirstFileFormat()->ucExtension, ".ABCDEFGHIJKLMNOPQR");
}

// Reading by name from a temporary folder -------------------------------------------

class ImageFiles : public Images, public DriveFolder
{
protected:
    // The engine has to be running before formats can be registered. The two static helpers
    // outlive a test, so what an earlier test left in them is cleared here.
    void SetUp() override
    {
        Images::SetUp();
        ASSERT_NO_FATAL_FAILURE(openDriveFolder("rwimage"));
        reads().clear();
        failing() = "";
        // The order matters to the tests below: png is added last and is therefore probed first,
        // then bmp, then tga.
        ASSERT_TRUE(RwImageAddFileFormat("tga", recordingReader, nullptr));
        ASSERT_TRUE(RwImageAddFileFormat("bmp", recordingReader, nullptr));
        ASSERT_TRUE(RwImageAddFileFormat("png", recordingReader, nullptr));
    }
    // Undoes SetUp in reverse: the folder goes while the engine is still running, and the engine
    // stops last.
    void TearDown() override
    {
        closeDriveFolder();
        Images::TearDown();
    }

    // The names given to the reader, in call order. It is static because the reader is a plain
    // callback with no fixture object to reach.
    static std::vector<std::string>& reads()
    {
        static std::vector<std::string> r;
        return r;
    }
    // A candidate whose name contains this reads as nothing.
    static std::string& failing()
    {
        static std::string f;
        return f;
    }
    // Reads a 1 x 1 image whose red value is the file's first byte.
    static RwImage* recordingReader(const RwChar* name)
    {
        // Recorded before anything can fail, so a candidate that reads as nothing still appears in
        // the list.
        reads().emplace_back(name);
        // The check for empty comes first because an empty string is found in any name and would
        // make each read fail.
        if (!failing().empty() && std::string(name).find(failing()) != std::string::npos)
            return nullptr;
        RwStream* s = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, name);
        if (s == nullptr) return nullptr;
        RwUInt8 first = 0;
        RwStreamRead(s, &first, 1);
        RwStreamClose(s, nullptr);
        RwImage* image = RwImageCreate(1, 1, 32);
        RwImageAllocatePixels(image);
        image->cpPixels[0] = first;
        // Alpha starts out equal to red, so an image read from a file starting with 0x40 has alpha
        // 0x40 until a mask changes it.
        image->cpPixels[3] = first;
        return image;
    }
};

TEST_F(ImageFiles, ReadWalksThePathAndSkipsMissingAndFailingCandidates)
{
    writeFile("b/x.png", "B");
    writeFile("c/x.png", "C");
    // Nothing was written to folder a, so the search has to get past it to reach b.
    RwImageSetSearchPath("a\\;b\\;c\\");
    RwImage* image = RwImageRead("x.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->cpPixels[0], 'B');
    // The reader was not even called for the missing file: existence is settled first. The search
    // also ends at b once an image came back, so c is not read.
    EXPECT_EQ(reads(), (std::vector<std::string>{"b\\x.png"})); // a\x.png does not exist
    RwImageDestroy(image);

    reads().clear();
    // Now b\x.png exists but its reader returns null. That does not end the search, and the image
    // comes from c.
    failing() = "b\\";
    image = RwImageRead("x.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->cpPixels[0], 'C');
    EXPECT_EQ(reads(), (std::vector<std::string>{"b\\x.png", "c\\x.png"}));
    RwImageDestroy(image);
}

TEST_F(ImageFiles, ExtensionsMatchInOneCaseOrTheOtherAfterTheLastSeparator)
{
    writeFile("x.png");
    writeFile("dir.old/name");
    RwImageSetSearchPath("");
    // The reads field says whether the reader should be called for that name.
    struct Case
    {
        const char* name;
        bool reads;
    };
    // The extension must equal the all-lower or the all-upper form, so the mixed "x.Png" matches
    // neither. A dot in a folder's name is no extension, whichever slash follows it:
    // "dir.old\name" has none.
    const Case cases[] = {
        {"x.png", true},         {"x.PNG", true},   {"x.Png", false}, {"dir.old\\name", false},
        {"dir.old/name", false}, {"C:name", false}, {"x", false}};
    for (const Case& c : cases)
    {
        reads().clear();
        RwImage* image = RwImageRead(c.name);
        EXPECT_EQ(image != nullptr, c.reads) << c.name;
        // Tells a name that no format claims from one whose reader failed: in the first case the
        // reader is not called at all.
        EXPECT_EQ(reads().size(), c.reads ? 1u : 0u) << c.name;
        if (image != nullptr) RwImageDestroy(image);
    }
}

TEST_F(ImageFiles, FindFileTypeProbesNewestFormatFirst)
{
    writeFile("tex/wall.tga");
    writeFile("tex/wall.bmp");
    writeFile("wood.tga");
    // tex holds wall in both formats, and bmp wins because it was registered after tga.
    RwImageSetSearchPath("none\\;tex\\");
    EXPECT_STREQ(RwImageFindFileType("wall"), ".bmp");
    // The empty entry between the semicolons adds the current folder, where wood.tga lies; the
    // folders on either side do not have it.
    RwImageSetSearchPath("none\\;;tex\\");
    EXPECT_STREQ(RwImageFindFileType("wood"), ".tga");
    EXPECT_EQ(RwImageFindFileType("stone"), nullptr);
}

// Filled by recordExists, which as a plain function has no access to the fixture; the test clears
// it before use.
std::vector<std::string> probed;
// Says that no file exists, so the search cannot stop early and runs through each candidate.
RwBool recordExists(RwFileSystem*, const RwChar* name)
{
    probed.emplace_back(name);
    return 0;
}

TEST_F(ImageFiles, FindFileTypeProbesEachFormatLowerCaseFirst)
{
    RwFileSystem* fs = RwFileSystemManagerGetDefault();
    ASSERT_NE(fs, nullptr);
    // RwImageFindFileType asks the default file system whether a file exists, so swapping this one
    // function shows the full order of its questions.
    fs->fsFunctions.exists = recordExists;
    probed.clear();
    RwImageSetSearchPath("a\\;b\\");
    EXPECT_EQ(RwImageFindFileType("x"), nullptr);
    // The folder is the outer loop, then the format, then the case: 2 folders * 3 formats * 2
    // cases = 12 probes. A file in an earlier folder thus wins over a newer format in a later one.
    const std::vector<std::string> expected = {"a\\x.png", "a\\x.PNG", "a\\x.bmp", "a\\x.BMP",
                                               "a\\x.tga", "a\\x.TGA", "b\\x.png", "b\\x.PNG",
                                               "b\\x.bmp", "b\\x.BMP", "b\\x.tga", "b\\x.TGA"};
    EXPECT_EQ(probed, expected);
}

TEST_F(ImageFiles, MaskedReadTakesTheMasksBrightnessAsAlpha)
{
    // One-byte files: the reader makes red 0x40 for the picture and 0x90 for the mask. The mask's
    // largest channel is 0x90, which replaces the alpha 0x40 the picture was read with.
    writeFile("wall.png", std::string(1, '\x40'));
    writeFile("wallm.png", std::string(1, '\x90'));
    RwImage* image = RwImageReadMaskedImage("wall.png", "wallm.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->cpPixels[0], 0x40);
    EXPECT_EQ(image->cpPixels[3], 0x90);
    RwImageDestroy(image);

    image = RwImageReadMaskedImage("wall.png", "");
    ASSERT_NE(image, nullptr);
    RwImageDestroy(image);
    // A mask that was asked for but cannot be found fails the whole read, although wall.png itself
    // is readable.
    EXPECT_EQ(RwImageReadMaskedImage("wall.png", "missing.png"), nullptr);
}

// Image chunk -------------------------------------------------------------------

std::vector<RwUInt8> le32(std::initializer_list<RwInt32> values)
{
    // The cast keeps the bit pattern, so negative fields can be written too: -8 becomes
    // 0xfffffff8.
    std::vector<RwUInt8> out;
    for (RwInt32 v : values)
        chunkbytes::put32(out, static_cast<RwUInt32>(v));
    return out;
}

// A struct chunk header and struct for an image chunk body.
std::vector<RwUInt8> imageBody(RwInt32 w, RwInt32 h, RwInt32 depth, RwInt32 stride)
{
    // Three header words and four fields, 28 bytes in all; the 16 is the size of the four fields.
    // Rows and palette are appended by each test.
    std::vector<RwUInt8> body = le32({1, 16, 0x1c020065, w, h, depth, stride});
    return body;
}

// Starts at the chunk's body, past the image chunk's own header. The bytes are taken by value so
// that they outlive the stream reading them. The caller owns the returned image, which is null
// when the body is refused.
RwImage* readBody(std::vector<RwUInt8> bytes)
{
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwImage* image = RwImageStreamRead(s);
    RwStreamClose(s, nullptr);
    return image;
}

TEST_F(Images, ChunkRoundTrip)
{
    RwImage* image = make(3, 2, 8);
    // Eight bytes are two rows of stride 4, so the padding byte of each row gets a value as well
    // and is compared again after reading.
    for (int i = 0; i < 8; ++i)
        image->cpPixels[i] = static_cast<RwUInt8>(i * 3);
    for (int i = 0; i < 256; ++i)
        image->palette[i] =
            RwColorRGBA{static_cast<RwUInt8>(i), static_cast<RwUInt8>(255 - i), 7, 9};
    // The struct chunk takes 12 + 16, the rows 2 * 4 and the palette 256 * 4, together 1060. The
    // image chunk's own 12-byte header is not included.
    EXPECT_EQ(RwImageStreamGetSize(image), 1060u);

    // With no memory given, the stream makes its own block. Closing it hands the block over
    // through written, and this test then has to free it.
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_EQ(RwImageStreamWrite(image, out), image);
    RwMemory written{};
    RwStreamClose(out, &written);
    ASSERT_EQ(written.length, 12u + 1060u);
    // Ten words: the image chunk's header with size 1060, the struct chunk's header with size 16,
    // then width 3, height 2, depth 8 and stride 4.
    const std::vector<RwUInt8> head = le32({0x18, 1060, 0x1c020065, 1, 16, 0x1c020065, 3, 2, 8, 4});
    EXPECT_EQ(std::memcmp(written.start, head.data(), head.size()), 0);

    RwMemory in{written.start, written.length};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
    RwUInt32 length = 0;
    // Leaves the stream at the body and yields its length, which the sized read needs as its
    // limit.
    ASSERT_TRUE(RwStreamFindChunk(s, rwID_IMAGE, &length, nullptr));
    RwImage* back = RwImageStreamReadSized(s, length);
    RwStreamClose(s, nullptr);
    RwFree(written.start);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->depth, 8);
    EXPECT_EQ(std::memcmp(back->cpPixels, image->cpPixels, 8), 0);
    EXPECT_EQ(std::memcmp(back->palette, image->palette, 1024), 0);
    EXPECT_TRUE(noError());
    RwImageDestroy(back);
    RwImageDestroy(image);
}

TEST_F(Images, ChunkWithOtherStridesIsReadRowByRow)
{
    // Stored stride 8 for a 3-pixel 8-bit row (own stride 4): 4 bytes kept,
    // 4 skipped per row.
    std::vector<RwUInt8> bytes = imageBody(3, 2, 8, 8);
    const RwUInt8 rows[] = {1, 2, 3, 4, 91, 92, 93, 94, 5, 6, 7, 8, 95, 96, 97, 98};
    bytes.insert(bytes.end(), rows, rows + sizeof(rows));
    bytes.resize(bytes.size() + 1024, 0x33);
    RwImage* image = readBody(bytes);
    ASSERT_NE(image, nullptr);
    // The image gets the stride of its own allocation, not the stored 8, so code using it must not
    // assume the file's layout.
    EXPECT_EQ(image->stride, 4);
    const RwUInt8 expected[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(image->cpPixels, expected, 8), 0);
    EXPECT_EQ(image->palette[0].red, 0x33);
    RwImageDestroy(image);

    // Stored stride 3, rows not padded: 3 bytes a row, the padding stays zero.
    bytes = imageBody(3, 2, 8, 3);
    const RwUInt8 narrow[] = {1, 2, 3, 5, 6, 7};
    bytes.insert(bytes.end(), narrow, narrow + sizeof(narrow));
    bytes.resize(bytes.size() + 1024, 0x33);
    image = readBody(bytes);
    ASSERT_NE(image, nullptr);
    // The second row is stored at offset 3 but lands at offset 4, so the rows cannot be read as
    // one block.
    const RwUInt8 expectedNarrow[] = {1, 2, 3, 0, 5, 6, 7, 0};
    EXPECT_EQ(std::memcmp(image->cpPixels, expectedNarrow, 8), 0);
    RwImageDestroy(image);
}

TEST_F(Images, ChunkFourBitIndicesAreMasked)
{
    std::vector<RwUInt8> bytes = imageBody(4, 1, 4, 4);
    // Masking with 0x0f turns 0x10 into 0, 0xff into 15 and 0x23 into 3, which keeps each index
    // within the 16 palette entries.
    const RwUInt8 row[] = {0x0f, 0x10, 0xff, 0x23};
    bytes.insert(bytes.end(), row, row + 4);
    bytes.resize(bytes.size() + 64, 1);
    RwImage* image = readBody(bytes);
    ASSERT_NE(image, nullptr);
    const RwUInt8 expected[] = {0x0f, 0x00, 0x0f, 0x03};
    EXPECT_EQ(std::memcmp(image->cpPixels, expected, 4), 0);
    RwImageDestroy(image);
}

TEST_F(Images, ChunkFieldsAreNotTrusted)
{
    // A body, the error it must give and a text that names the case when it fails.
    struct Case
    {
        const char* what;
        std::vector<RwUInt8> bytes;
        RwCoreErrorCode error;
    };
    // Appends n zero bytes as rows and palette. The depth cases get all the data their shape would
    // need, so the depth is what they fail on.
    auto withData = [](std::vector<RwUInt8> b, std::size_t n)
    {
        b.resize(b.size() + n, 0);
        return b;
    };
    // Some cases miss by one byte: 2 x 2 at 32 bits needs 16 and gets 15, and stride 7 is below 2
    // * 4. Others would slip through 32-bit arithmetic: 0x40000 * 0x10000 is 2^34, which wraps to
    // 0, and 0x7fffffff squared wraps to 1. Stride 0 needs no stored data at all, yet 4096 x 4096
    // pixels would ask for 64 MiB.
    const Case cases[] = {
        {"depth 2 has no palette", withData(imageBody(2, 2, 2, 4), 8 + 16), rwERRIMAGEDEPTH},
        {"depth 1", withData(imageBody(2, 2, 1, 4), 8 + 8), rwERRIMAGEDEPTH},
        {"depth 16", withData(imageBody(2, 2, 16, 4), 8), rwERRIMAGEDEPTH},
        {"zero width", withData(imageBody(0, 2, 32, 0), 0), rwERRIMAGESIZE},
        {"negative height", withData(imageBody(2, -2, 32, 8), 16), rwERRIMAGESIZE},
        {"negative stride", withData(imageBody(2, 2, 32, -8), 16), rwERRIMAGESIZE},
        {"rows narrower than a row of pixels", withData(imageBody(2, 2, 32, 7), 14),
         rwERRIMAGESIZE},
        {"rows of nothing", withData(imageBody(4096, 4096, 32, 0), 0), rwERRIMAGESIZE},
        {"rows beyond the data", withData(imageBody(2, 2, 32, 8), 15), rwERRIMAGESIZE},
        {"palette beyond the data", withData(imageBody(2, 2, 8, 4), 8 + 1023), rwERRIMAGESIZE},
        {"huge", withData(imageBody(0x10000, 0x10000, 32, 0x40000), 16), rwERRIMAGESIZE},
        {"stride overflow", withData(imageBody(1, 0x7fffffff, 32, 0x7fffffff), 16), rwERRIMAGESIZE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(readBody(c.bytes), nullptr) << c.what;
        EXPECT_TRUE(errorIs(c.error)) << c.what;
    }
    // A short struct chunk and a missing struct chunk read nothing.
    EXPECT_EQ(readBody(le32({1, 12, 0x1c020065, 2, 2, 32})), nullptr);
    // Takes the error away without checking its code, so this test does not settle which one is
    // raised.
    takeError();
    // All four fields are there, but the chunk's ID is 2 where a struct chunk has 1.
    EXPECT_EQ(readBody(le32({2, 16, 0x1c020065, 2, 2, 32, 8})), nullptr);
    takeError();
}

TEST_F(Images, ChunkTruncatedAnywhereReadsNothing)
{
    std::vector<RwUInt8> full = imageBody(3, 2, 8, 4);
    full.resize(full.size() + 8 + 1024, 0x44);
    // Up to byte 40 each length is tried, which covers header, fields, both rows and the start of
    // the palette. From there steps of 97 sample the palette; the whole body has 28 + 8 + 1024 =
    // 1060 bytes.
    for (std::size_t n = 0; n < full.size(); n += (n < 40 ? 1 : 97))
    {
        const std::vector<RwUInt8> part(full.begin(),
                                        full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(readBody(part), nullptr) << n;
        takeError();
    }
    // The whole body does read, so the nulls above came from the missing bytes and not from a bad
    // field.
    RwImage* image = readBody(full);
    ASSERT_NE(image, nullptr);
    RwImageDestroy(image);
}

TEST_F(Images, SizedChunkReadStaysInsideTheChunk)
{
    std::vector<RwUInt8> bytes = imageBody(2, 1, 32, 8);
    bytes.resize(bytes.size() + 8 + 100, 0x55); // more data follows the chunk
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // One byte short of the 8-byte row. The stream holds 100 more bytes, so the refusal must come
    // from the length passed in and not from the end of the data.
    EXPECT_EQ(RwImageStreamReadSized(s, 28 + 7), nullptr);
    EXPECT_TRUE(errorIs(rwERRIMAGESIZE));
    RwStreamClose(s, nullptr);

    // The first attempt has already moved its stream on, so the second one starts over on the same
    // memory.
    s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwImage* image = RwImageStreamReadSized(s, 28 + 8);
    ASSERT_NE(image, nullptr);
    // 28 bytes of struct chunk and 8 of pixels: the stream stops right at the end of the chunk,
    // where the next one could begin.
    EXPECT_EQ(_rwStreamTell(s), 36u);
    RwImageDestroy(image);
    RwStreamClose(s, nullptr);
}
} // namespace
}  // namespace rwimage_test
