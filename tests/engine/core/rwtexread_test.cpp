// Texture reading from image files on the memory test driver: TGA files
// written byte by byte into a temporary folder.
#include "engine/core/rwtexread.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwimagereaders.h"
#include "engine/core/rwquantize.h"
#include "tests/support/drivefolder.h"
#include "tests/support/enginefixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Colour = std::function<RwColorRGBA(int x, int y)>;

// The channels differ by one so that a swap of red and blue shows up as a mismatch: solid(50) is
// 50, 51, 52, 255. A value above 253 would wrap in the casts; the tests stay at 180 or below.
RwColorRGBA solid(RwUInt8 v)
{
    return RwColorRGBA{v, static_cast<RwUInt8>(v + 1), static_cast<RwUInt8>(v + 2), 255};
}

bool same(const RwColorRGBA& a, const RwColorRGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Works on 32-bit images only. Rows are stepped by stride, which may be wider than four bytes a
// pixel, and the coordinates are not checked against the image's size.
RwColorRGBA pixelOf(const RwImage* image, int x, int y)
{
    RwColorRGBA c;
    std::memcpy(&c, image->cpPixels + y * image->stride + 4 * x, 4);
    return c;
}

// An uncompressed true-colour TGA: 18-byte header (no id, no colour map, type
// 2, origin 0,0, width, height, 32 bits a pixel, descriptor 0x28: top-left
// origin with 8 alpha bits), then blue, green, red, alpha per pixel.
std::string tga(int w, int h, const Colour& colour)
{
    // An initialiser list keeps the zero bytes, where a string literal would end at the first one.
    // These twelve bytes run up to and including the origin.
    std::string bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Sizes are 16-bit, low byte first: a width of 100 is written as 0x64, 0x00.
    bytes += static_cast<char>(w & 0xff);
    bytes += static_cast<char>(w >> 8);
    bytes += static_cast<char>(h & 0xff);
    bytes += static_cast<char>(h >> 8);
    bytes += static_cast<char>(32);
    bytes += static_cast<char>(0x28);
    // Rows go out from the top down to match the top-left origin in the descriptor, so colour(0,
    // 0) is the top-left pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const RwColorRGBA c = colour(x, y);
            bytes += static_cast<char>(c.blue);
            bytes += static_cast<char>(c.green);
            bytes += static_cast<char>(c.red);
            bytes += static_cast<char>(c.alpha);
        }
    return bytes;
}

// Runs the engine over a temporary folder, logs the names given to the TGA reader, and owns the
// images and textures passed to keep().
class TextureRead : public StartedEngine, public DriveFolder
{
protected:
    void SetUp() override
    {
        StartedEngine::SetUp();
        // A fatal failure inside a called function only leaves that function, so this wrapper is
        // needed to stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(openDriveFolder("rwtexread"));
        // The log is static and outlives each test object, so names from an earlier test must be
        // dropped here.
        reads().clear();
        ASSERT_TRUE(RwImageAddFileFormat("tga", recordingReader, nullptr));
        RwImageSetSearchPath("");
        // Takes any error left over from start-up, so that pendingError() reports what the test
        // itself caused.
        RwError e;
        RwErrorGet(&e);
    }

    // Undoes SetUp in reverse: images and textures are destroyed while the engine still runs, then
    // the folder is closed and the engine stopped.
    void TearDown() override
    {
        for (RwImage* image : images_)
            RwImageDestroy(image);
        for (RwTexture* texture : textures_)
            RwTextureDestroy(texture);
        closeDriveFolder();
        StartedEngine::TearDown();
    }

    // The log is static because recordingReader is registered as a plain function and has no
    // fixture object to reach.
    static std::vector<std::string>& reads()
    {
        static std::vector<std::string> r;
        return r;
    }

    // The name is logged before the read, so an attempt that fails is recorded too.
    static RwImage* recordingReader(const RwChar* name)
    {
        reads().emplace_back(name);
        return RwImageReadTGA(name);
    }

    // Null is passed through without being stored, so a test can wrap a read in keep() and still
    // assert on the result. Once kept, a texture must not be destroyed by the test, since TearDown
    // does it.
    RwTexture* keep(RwTexture* texture)
    {
        if (texture != nullptr) textures_.push_back(texture);
        return texture;
    }

    RwImage* keep(RwImage* image)
    {
        if (image != nullptr) images_.push_back(image);
        return image;
    }

    // Level `level` of a raster as a 32-bit image.
    RwImage* level(RwRaster* raster, int n)
    {
        // The lock selects the level and must come first: while it is held, raster->width and
        // raster->height are those of the level, for example 16 for level 2 of a 64-wide raster.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_NE(RwRasterLock(raster, static_cast<RwUInt8>(n), rwRASTERLOCKREAD), nullptr);
        RwImage* image = keep(RwImageCreate(raster->width, raster->height, 32));
        RwImageAllocatePixels(image);
        // The pixels have to be copied before the unlock. The image returned is a separate copy,
        // so later writes to the raster do not change it.
        EXPECT_NE(RwImageSetFromRaster(image, raster), nullptr);
        RwRasterUnlock(raster);
        return image;
    }

    static RwInt32 pendingError()
    {
        RwError e = {};
        RwErrorGet(&e);
        return e.errorCode;
    }

    std::vector<RwImage*> images_;
    std::vector<RwTexture*> textures_;
};

// Names ---------------------------------------------------------------------------------

TEST(MipNames, LevelsOneToFifteenAppendTheirHexDigit)
{
    // Level 10 adds "ma" and level 15 "mf". Level 0 and levels from 16 up have no single-digit
    // suffix, so both names stay as they were, yet the call still succeeds.
    const struct
    {
        int level;
        const char* name;
        const char* mask;
    } cases[] = {
        {1, "wallm1", "maskm1"}, {10, "wallma", "maskma"}, {15, "wallmf", "maskmf"},
        {0, "wall", "mask"},     {16, "wall", "mask"},     {255, "wall", "mask"},
    };
    for (const auto& c : cases)
    {
        // The names are edited in place, so each case starts with fresh buffers.
        char name[rwTEXTUREREADNAMELENGTH] = "wall";
        char mask[rwTEXTUREREADNAMELENGTH] = "mask";
        char empty[rwTEXTUREREADNAMELENGTH] = "";
        EXPECT_TRUE(RwTextureGenerateMipName(name, mask, static_cast<RwUInt8>(c.level), 0));
        EXPECT_STREQ(name, c.name) << c.level;
        EXPECT_STREQ(mask, c.mask) << c.level;
        // This call extends the already changed name a second time; what is checked is that an
        // empty mask stays empty and gains no suffix.
        EXPECT_TRUE(RwTextureGenerateMipName(name, empty, static_cast<RwUInt8>(c.level), 4));
        EXPECT_STREQ(empty, "");
    }
}

// Uses the fixture, unlike the test above, because a refusal is also checked through the engine's
// pending error.
TEST_F(TextureRead, MipNamesWithoutRoomAreLeftAndRefused)
{
    char name[rwTEXTUREREADNAMELENGTH];
    char mask[rwTEXTUREREADNAMELENGTH] = "";
    // 253 characters plus "m1" make 255, which with the terminator is 256 bytes: the longest
    // result that is accepted.
    std::memset(name, 'a', 253);
    name[253] = '\0';
    EXPECT_TRUE(RwTextureGenerateMipName(name, mask, 1, 0));
    EXPECT_EQ(std::strlen(name), 255u);

    name[254] = '\0'; // 254 characters: no room for two more
    EXPECT_FALSE(RwTextureGenerateMipName(name, mask, 2, 0));
    EXPECT_EQ(std::strlen(name), 254u);
    EXPECT_EQ(pendingError(), static_cast<RwInt32>(rwERRNAMECUT));

    // A long mask stops both.
    std::strcpy(name, "wall");
    // The name has ample room here, but it must stay "wall": the two names change together or not
    // at all.
    std::memset(mask, 'b', 254);
    mask[254] = '\0';
    EXPECT_FALSE(RwTextureGenerateMipName(name, mask, 3, 0));
    EXPECT_STREQ(name, "wall");
}

// Reads -----------------------------------------------------------------------------------

TEST_F(TextureRead, DefaultReadFillsARasterOfTheDevicesChoice)
{
    // Every pixel gets its own colour, at most 140 in red and 90 in green, so a shifted or swapped
    // row or column cannot pass.
    const Colour pattern = [](int x, int y) {
        return RwColorRGBA{static_cast<RwUInt8>(x * 20), static_cast<RwUInt8>(y * 30), 7, 255};
    };
    writeFile("tex/wall.tga", tga(8, 4, pattern));
    // Two folders separated by a semicolon. The first does not hold the file, so the search has to
    // go on to the second.
    RwImageSetSearchPath("none\\;tex\\");

    RwTexture* texture = keep(RwTextureRead("wall", nullptr));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(RwTextureGetName(texture), "wall");
    EXPECT_STREQ(RwTextureGetMaskName(texture), "");
    RwRaster* raster = RwTextureGetRaster(texture);
    EXPECT_EQ(RwRasterGetWidth(raster), 8);
    EXPECT_EQ(RwRasterGetHeight(raster), 4);
    // With no mask and an opaque image the raster has no alpha; the masked read in the next test
    // gets 8888.
    EXPECT_EQ(RwRasterGetFormat(raster), rwRASTERFORMAT888);
    EXPECT_EQ(RwRasterGetType(raster), rwRASTERTYPETEXTURE);
    RwImage* back = level(raster, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_TRUE(same(pixelOf(back, x, y), pattern(x, y)));
    // Found by its extension along the path: none\wall.tga is never read.
    EXPECT_EQ(reads(), std::vector<std::string>{"tex\\wall.tga"});
}

TEST_F(TextureRead, MaskBrightnessBecomesAlpha)
{
    // Both mask columns have alpha 255 and differ only in colour, white at x = 0 and black at x =
    // 1. Alpha copied from the mask's own alpha channel would give 255 twice and fail.
    writeFile("wall.tga", tga(2, 2, [](int, int) { return solid(50); }));
    writeFile("wallmask.tga",
              tga(2, 2,
                  [](int x, int) {
                      return x ? RwColorRGBA{0, 0, 0, 255} : RwColorRGBA{255, 255, 255, 255};
                  }));
    RwTexture* texture = keep(RwTextureReadDefault("wall", "wallmask"));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(RwTextureGetMaskName(texture), "wallmask");
    RwRaster* raster = RwTextureGetRaster(texture);
    EXPECT_EQ(RwRasterGetFormat(raster), rwRASTERFORMAT8888);
    RwImage* back = level(raster, 0);
    EXPECT_EQ(pixelOf(back, 0, 0).alpha, 255);
    EXPECT_EQ(pixelOf(back, 1, 0).alpha, 0);
}

TEST_F(TextureRead, ImageIsResampledToTheRasterTheDeviceChose)
{
    // Must be set before the read. Each side then drops to the power of two below it: 100 becomes
    // 64 and 60 becomes 32.
    testdriver::config.powerOfTwo = true;
    const Colour pattern = [](int x, int y) {
        return RwColorRGBA{static_cast<RwUInt8>(x * 2), static_cast<RwUInt8>(y * 4), 9, 255};
    };
    writeFile("wall.tga", tga(100, 60, pattern));
    RwTexture* texture = keep(RwTextureReadDefault("wall", nullptr));
    ASSERT_NE(texture, nullptr);
    RwRaster* raster = RwTextureGetRaster(texture);
    ASSERT_EQ(RwRasterGetWidth(raster), 64);
    ASSERT_EQ(RwRasterGetHeight(raster), 32);

    // The expected pixels come from the same file through RwImageCreateResample, so this checks
    // that the read delivers that resampler's result, not how good the filter is.
    RwImage* original = keep(RwImageReadTGA("wall.tga"));
    ASSERT_NE(original, nullptr);
    RwImage* expected = keep(RwImageCreateResample(original, 64, 32));
    RwImage* back = level(raster, 0);
    // Rows are compared one by one because the two images may differ in stride.
    for (int y = 0; y < 32; ++y)
        ASSERT_EQ(std::memcmp(back->cpPixels + y * back->stride,
                              expected->cpPixels + y * expected->stride, 64 * 4),
                  0)
            << y;
}

TEST_F(TextureRead, PalettisedImagesAreResampledInTrueColourAndPalettisedBack)
{
    // A 4-colour 6x6 TGA read as 8-bit by a reader that palettises it.
    writeFile("wall.tga", tga(6, 6,
                              [](int x, int y)
                              { return solid(static_cast<RwUInt8>(((x / 3) * 2 + y / 3) * 60)); }));
    // This reader takes over from recordingReader for the test, so nothing is logged. The lambda
    // captures nothing, which lets it convert to a plain function pointer.
    ASSERT_TRUE(RwImageAddFileFormat(
        "tga",
        [](const RwChar* name) -> RwImage*
        {
            RwImage* image = RwImageReadTGA(name);
            if (image == nullptr) return nullptr;
            // The palette is a local array and is gone once the reader returns, so the image
            // handed back needs a palette of its own.
            RwColorRGBA palette[256];
            RwImage* list[1] = {image};
            if (!RwImagePalettizeList(palette, nullptr, list, 1, 8)) return nullptr;
            // Own copy of the palette for the image.
            RwImage* own = RwImageCreate(6, 6, 8);
            RwImageAllocatePixels(own);
            RwImageCopy(own, list[0]);
            std::memcpy(own->palette, palette, sizeof(palette));
            RwImageDestroy(list[0]);
            return own;
        },
        nullptr));
    // The 6x6 file must come back at the 4x4 size passed in through w and h, and still with 8-bit
    // pixels.
    RwInt32 w = 4, h = 4, d = 0, f = 0;
    RwImage* image = keep(RwTextureReadImage("wall", nullptr, rwRASTERTYPETEXTURE, &w, &h, &d, &f));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 4);
    // The corners keep their colours.
    EXPECT_TRUE(same(image->palette[image->cpPixels[0]], solid(0)));
    // A pixel is a one-byte index, so x is not multiplied by four. The file's quadrants are 0 and
    // 120 on top, 60 and 180 below, which makes the bottom-right corner solid(180).
    EXPECT_TRUE(same(image->palette[image->cpPixels[3 * image->stride + 3]], solid(180)));
}

TEST_F(TextureRead, MipLevelsAreReadFromTheirOwnFiles)
{
    ASSERT_TRUE(RwTextureSetMipmapping(1));
    writeFile("wall.tga", tga(64, 64, [](int, int) { return solid(0); }));
    // A 64x64 base needs six more levels, with sides 32, 16, 8, 4, 2 and 1.
    for (int n = 1; n <= 6; ++n)
    {
        // Level 1's file is larger than the level: it is resampled.
        const int side = n == 1 ? 40 : 64 >> n;
        writeFile("wallm" + std::to_string(n) + ".tga",
                  tga(side, side, [n](int, int) { return solid(static_cast<RwUInt8>(n * 10)); }));
    }
    RwTexture* texture = keep(RwTextureRead("wall", nullptr));
    ASSERT_NE(texture, nullptr);
    RwRaster* raster = RwTextureGetRaster(texture);
    EXPECT_EQ(RwRasterGetFormat(raster), rwRASTERFORMAT888 | rwRASTERFORMATMIPMAP);
    ASSERT_EQ(RwRasterGetNumLevels(raster), 7);
    for (int n = 0; n <= 6; ++n)
    {
        // Each level has one flat colour, n * 10, which tells which file filled it. Flat colour
        // also survives resampling, so level 1 can be compared exactly.
        RwImage* back = level(raster, n);
        EXPECT_EQ(back->width, 64 >> n);
        for (int y = 0; y < back->height; ++y)
            for (int x = 0; x < back->width; ++x)
                ASSERT_TRUE(same(pixelOf(back, x, y), solid(static_cast<RwUInt8>(n * 10))))
                    << n << " " << x << "," << y;
    }
    // Each file is read once, the base first and then the levels in rising order.
    EXPECT_EQ(reads(),
              (std::vector<std::string>{"wall.tga", "wallm1.tga", "wallm2.tga", "wallm3.tga",
                                        "wallm4.tga", "wallm5.tga", "wallm6.tga"}));
}

TEST_F(TextureRead, OneMissingLevelFailsTheWholeRead)
{
    ASSERT_TRUE(RwTextureSetMipmapping(1));
    // An 8x8 base needs levels 1 to 3. Level 2 is left out while level 3 exists, so the gap lies
    // in the middle of the chain.
    writeFile("wall.tga", tga(8, 8, [](int, int) { return solid(0); }));
    writeFile("wallm1.tga", tga(4, 4, [](int, int) { return solid(1); }));
    writeFile("wallm3.tga", tga(1, 1, [](int, int) { return solid(3); }));
    // The read returns null, so the test has nothing to free; an unchanged count shows that the
    // raster made on the way was released.
    const std::size_t before = testdriver::liveRasters();
    EXPECT_EQ(RwTextureRead("wall", nullptr), nullptr);
    EXPECT_EQ(testdriver::liveRasters(), before);
}

TEST_F(TextureRead, AutomaticLevelsWriteLevelZeroOnly)
{
    ASSERT_TRUE(RwTextureSetMipmapping(1));
    ASSERT_TRUE(RwTextureSetAutoMipmapping(1));
    writeFile("wall.tga", tga(8, 8, [](int, int) { return solid(40); }));
    RwTexture* texture = keep(RwTextureRead("wall", nullptr));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(RwRasterGetFormat(RwTextureGetRaster(texture)),
              rwRASTERFORMAT888 | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
    // No level files exist in the folder, and the log shows that none was asked for.
    EXPECT_EQ(reads(), std::vector<std::string>{"wall.tga"});
}

TEST_F(TextureRead, OverlongNamesAreCutAndReported)
{
    // No such file exists either, so the read returns null, but the pending error must be the one
    // about the cut name.
    const std::string name(300, 'q');
    EXPECT_EQ(RwTextureReadDefault(name.c_str(), nullptr), nullptr);
    EXPECT_EQ(pendingError(), static_cast<RwInt32>(rwERRNAMECUT));
}

// Builder -------------------------------------------------------------------------------

TEST_F(TextureRead, BuilderFillsEveryLevelFromLevelZeroAndKeepsTheImage)
{
    RwRaster* raster = RwRasterCreate(8, 8, 32,
                                      rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 |
                                          rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(raster, nullptr);
    // The texture is made only to put the raster under the fixture's clean-up.
    keep(RwTextureCreate(raster));
    RwImage* image = keep(RwImageCreate(8, 8, 32));
    RwImageAllocatePixels(image);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Alpha varies along with the colours, up to 112 at x = 7, so its filtering is
            // compared too.
            const RwColorRGBA c{static_cast<RwUInt8>(x * 32), static_cast<RwUInt8>(y * 32), 0,
                                static_cast<RwUInt8>(x * 16)};
            std::memcpy(image->cpPixels + y * image->stride + 4 * x, &c, 4);
        }
    // The copy must be taken before the build: it serves both to show that the image is unchanged
    // and as the start of the expected levels.
    RwImage* copy = keep(RwImageCreate(8, 8, 32));
    RwImageAllocatePixels(copy);
    RwImageCopy(copy, image);

    ASSERT_EQ(RwTextureBuildMipLevelsDefault(raster, image), raster);
    EXPECT_TRUE(RwRasterGetFormat(raster) & rwRASTERFORMATAUTOMIPMAP);
    // The image is the caller's still, untouched at gamma 1.
    EXPECT_EQ(std::memcmp(image->cpPixels, copy->cpPixels, 8 * 8 * 4), 0);

    const RwImage* expected = copy;
    for (int n = 0; n < 4; ++n)
    {
        RwImage* back = level(raster, n);
        // Each expected level is resampled from the one before it, 8 to 4 to 2 to 1, and not
        // straight from level 0, which could round differently.
        if (n > 0) expected = keep(RwImageCreateResample(expected, 8 >> n, 8 >> n));
        ASSERT_EQ(back->width, 8 >> n);
        for (int y = 0; y < back->height; ++y)
            EXPECT_EQ(std::memcmp(back->cpPixels + y * back->stride,
                                  expected->cpPixels + y * expected->stride, back->width * 4),
                      0)
                << n;
    }

    // Without an image, level 0 comes from the raster itself.
    RwImage* levelOne = level(raster, 1);
    ASSERT_NE(RwRasterLock(raster, 0, rwRASTERLOCKWRITE), nullptr);
    // Every byte is the same, alpha included, so any averaging gives 0x80 again and level 1 has a
    // known value whatever the filter.
    std::memset(raster->cpPixels, 0x80, 8 * 8 * 4);
    RwRasterUnlock(raster);
    ASSERT_EQ(RwTextureBuildMipLevelsDefault(raster, nullptr), raster);
    RwImage* rebuilt = level(raster, 1);
    // levelOne was copied out before the rebuild, so a difference in these 64 bytes shows that
    // level 1 was really written again.
    EXPECT_NE(std::memcmp(rebuilt->cpPixels, levelOne->cpPixels, 4 * 4 * 4), 0);
    EXPECT_TRUE(same(pixelOf(rebuilt, 2, 2), RwColorRGBA{0x80, 0x80, 0x80, 0x80}));
}

// No test code installs these callbacks, so they must be in place once the engine has started.
TEST_F(TextureRead, DefaultsAreInstalledForTheTextureModule)
{
    EXPECT_EQ(RwTextureGetReadFunction(), &RwTextureReadDefault);
    EXPECT_EQ(RwTextureGetMipmapNameCallBack(), &RwTextureGenerateMipName);
    EXPECT_NE(RwTextureGetMipmapGenerationCallBack(), nullptr);
}
} // namespace
