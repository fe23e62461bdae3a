// Palette quantisation and the box-filter resampler.
#include "engine/core/rwquantize.h"

#include "engine/core/rwimage.h"
#include "tests/support/enginefixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace
{
// Owns the images a test makes, through images_. A test that hands an image to a call which
// destroys it must take that pointer out of the list itself, or teardown would destroy it a second
// time.
class Quantizer : public StartedEngine
{
protected:
    // Gives back an image with a pixel block and makes no promise about its contents, so tests
    // write the pixels they rely on. The checks are EXPECT rather than ASSERT because a fatal
    // assertion does a bare return, which does not compile in a function that returns a value.
    RwImage* make(RwInt32 w, RwInt32 h, RwInt32 depth)
    {
        RwImage* image = RwImageCreate(w, h, depth);
        EXPECT_NE(image, nullptr);
        EXPECT_NE(RwImageAllocatePixels(image), nullptr);
        images_.push_back(image);
        return image;
    }
    void TearDown() override
    {
        // The images go before the base teardown runs, while what the base fixture set up still
        // stands.
        for (RwImage* image : images_)
            RwImageDestroy(image);
        StartedEngine::TearDown();
    }
    std::vector<RwImage*> images_;
};

// Fits 32-bit images: four bytes per pixel, with stride as the byte distance between rows, so
// pixel (1, 1) lies at stride + 4. Callers keep x and y inside the image.
void setPixel(RwImage* image, int x, int y, RwColorRGBA c)
{
    std::memcpy(image->cpPixels + y * image->stride + 4 * x, &c, 4);
}

RwColorRGBA getPixel(const RwImage* image, int x, int y)
{
    RwColorRGBA c;
    std::memcpy(&c, image->cpPixels + y * image->stride + 4 * x, 4);
    return c;
}

// Sum of the four channel differences: 0 for equal colours, 4 * 255 = 1020 at most. The byte
// channels promote to int before the subtraction, so 10 - 20 counts as 10 and does not wrap to
// 246.
int distance(RwColorRGBA a, RwColorRGBA b)
{
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) +
           std::abs(a.alpha - b.alpha);
}

TEST_F(Quantizer, FewColoursGetOneEntryEachInTreeOrder)
{
    // Colours on 6-bit cell origins come back exactly (the low bits are 0).
    const RwColorRGBA colours[] = {
        {0xfc, 0, 0, 255}, {0, 0xfc, 0, 255}, {0, 0, 0xfc, 255}, {0x40, 0x40, 0x40, 255}};
    // Both rows hold the same four colours, so each one is added twice; a count of 4 below shows
    // that repeats share an entry.
    RwImage* image = make(4, 2, 32);
    for (int i = 0; i < 8; ++i)
        setPixel(image, i % 4, i / 4, colours[i % 4]);

    RwPaletteQuantizer q;
    ASSERT_TRUE(RwPaletteQuantizerInitialize(&q));
    RwPaletteQuantizerAddImage(&q, image, 1.0f);
    RwColorRGBA palette[256];
    // The filler makes entries that were cleared differ from entries that were merely left alone.
    std::memset(palette, 0xcd, sizeof(palette));
    EXPECT_EQ(RwPaletteQuantizerMakePalette(palette, 256, &q), 4);
    // Depth first, child 0 first: the root's child index holds the most
    // significant bits as red 8, green 4, blue 2, alpha 1, so grey (1) comes
    // before blue (3), green (5) and red (9).
    EXPECT_EQ(distance(palette[0], colours[3]), 0);
    EXPECT_EQ(distance(palette[1], colours[2]), 0);
    EXPECT_EQ(distance(palette[2], colours[1]), 0);
    EXPECT_EQ(distance(palette[3], colours[0]), 0);
    EXPECT_EQ(palette[4].red, 0); // the rest of the asked-for entries is cleared
    EXPECT_EQ(palette[255].alpha, 0);

    // Two rows with a stride of 5 for an image 4 wide: the fifth byte of each row is padding, and
    // it has to keep its 0xee after matching.
    RwUInt8 indices[2 * 5];
    std::memset(indices, 0xee, sizeof(indices));
    RwPaletteQuantizerMatchImage(indices, 5, &q, image);
    // The first pixel is red, which sits last in the palette, so each row reads 3, 2, 1, 0.
    const RwUInt8 expected[] = {3, 2, 1, 0, 0xee, 3, 2, 1, 0, 0xee};
    EXPECT_EQ(std::memcmp(indices, expected, sizeof(expected)), 0);
    RwPaletteQuantizerDeinitialize(&q);
}

TEST_F(Quantizer, LowBitsAreAveragedWithinACell)
{
    // Both pixels fall into one 6-bit cell: 0x81 and 0x83 shifted right by 2 both give 0x20, green
    // gives 4 twice and blue 8 twice. One entry therefore comes out, holding the means 0x82, 0x11
    // and 0x21.
    RwImage* image = make(2, 1, 32);
    setPixel(image, 0, 0, RwColorRGBA{0x81, 0x10, 0x20, 0xff});
    setPixel(image, 1, 0, RwColorRGBA{0x83, 0x12, 0x22, 0xff});
    RwPaletteQuantizer q;
    ASSERT_TRUE(RwPaletteQuantizerInitialize(&q));
    RwPaletteQuantizerAddImage(&q, image, 1.0f);
    RwColorRGBA palette[16];
    EXPECT_EQ(RwPaletteQuantizerMakePalette(palette, 16, &q), 1);
    // A tolerance of one leaves room for the mean to lose a fraction when it becomes a byte.
    EXPECT_NEAR(palette[0].red, 0x82, 1);
    EXPECT_NEAR(palette[0].green, 0x11, 1);
    EXPECT_NEAR(palette[0].blue, 0x21, 1);
    EXPECT_EQ(palette[0].alpha, 0xff); // the alpha mean 1.0 truncates to 255
    RwPaletteQuantizerDeinitialize(&q);
}

TEST_F(Quantizer, ManyColoursAreCutIntoBoxes)
{
    // 1024 colours in four tight clusters, 16 entries asked for: every
    // pixel's entry lies near its own cluster, and all 16 entries are used.
    RwImage* image = make(32, 32, 32);
    const RwColorRGBA centres[] = {
        {30, 30, 30, 255}, {220, 40, 40, 255}, {40, 220, 60, 255}, {60, 60, 230, 128}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            // Each 16x16 quarter takes one centre: top left 0, top right 1, bottom left 2, bottom
            // right 3. Pixel (20, 5) uses centre 1 plus 4, 5 and 25 % 8 = 1, giving {224, 45, 41,
            // 255}. No sum passes 255, so the casts lose nothing.
            RwColorRGBA c = centres[(y / 16) * 2 + x / 16];
            c.red = static_cast<RwUInt8>(c.red + (x % 16));
            c.green = static_cast<RwUInt8>(c.green + (y % 16));
            c.blue = static_cast<RwUInt8>(c.blue + (x + y) % 8);
            setPixel(image, x, y, c);
        }
    RwPaletteQuantizer q;
    ASSERT_TRUE(RwPaletteQuantizerInitialize(&q));
    RwPaletteQuantizerAddImage(&q, image, 1.0f);
    RwColorRGBA palette[16];
    EXPECT_EQ(RwPaletteQuantizerMakePalette(palette, 16, &q), 16);
    std::vector<RwUInt8> indices(32 * 32);
    RwPaletteQuantizerMatchImage(indices.data(), 32, &q, image);
    std::set<int> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const RwUInt8 index = indices[y * 32 + x];
            // Fatal on purpose: the index is used on the 16-entry palette just below, and a larger
            // one would read past it.
            ASSERT_LT(index, 16);
            used.insert(index);
            // Offsets inside a cluster differ by at most 15 + 15 + 7 = 37, so an entry averaged
            // from one cluster stays under 40. The two nearest centres are 210 apart, so an entry
            // mixing clusters evenly would fail.
            EXPECT_LT(distance(palette[index], getPixel(image, x, y)), 40) << x << "," << y;
        }
    EXPECT_EQ(used.size(), 16u);
    RwPaletteQuantizerDeinitialize(&q);
}

TEST_F(Quantizer, PalettedSourcesAndMoreThan256ColoursAsked)
{
    // A 4-bit image still spends a whole byte on each pixel; the high nibble of 0x37 must be
    // ignored, which leaves index 7.
    RwImage* image = make(3, 1, 4);
    for (int i = 0; i < 16; ++i)
        image->palette[i] = RwColorRGBA{static_cast<RwUInt8>(i * 16), 0, 0, 255};
    image->cpPixels[0] = 2;
    image->cpPixels[1] = 0x37; // low nibble 7
    image->cpPixels[2] = 2;
    RwPaletteQuantizer q;
    ASSERT_TRUE(RwPaletteQuantizerInitialize(&q));
    RwPaletteQuantizerAddImage(&q, image, 1.0f);
    RwColorRGBA palette[256];
    EXPECT_EQ(RwPaletteQuantizerMakePalette(palette, 1000, &q), 2); // cut to 256 entries
    RwUInt8 indices[3];
    RwPaletteQuantizerMatchImage(indices, 3, &q, image);
    // Comparing colours through the returned indices keeps the test free of the entry order. Index
    // 2 means red 2 * 16 = 32 and index 7 means 7 * 16 = 112.
    EXPECT_EQ(palette[indices[0]].red, 32);
    EXPECT_EQ(palette[indices[1]].red, 112);
    EXPECT_EQ(indices[2], indices[0]);

    // A colour that was never added matches entry 0.
    RwImage* other = make(1, 1, 32);
    setPixel(other, 0, 0, RwColorRGBA{1, 200, 3, 4});
    // Matching needs no new palette: the quantizer still holds the tree from the earlier calls,
    // and this image was not added to it.
    RwPaletteQuantizerMatchImage(indices, 1, &q, other);
    EXPECT_EQ(indices[0], 0);
    RwPaletteQuantizerDeinitialize(&q);
}

// Palettising a list -----------------------------------------------------------

TEST_F(Quantizer, PalettizeListKeepsAPaletteTheImagesShare)
{
    // The two palettes are separate blocks with equal contents, so sharing is judged by value and
    // not by pointer.
    RwImage* a = make(2, 1, 8);
    RwImage* b = make(1, 1, 8);
    for (int i = 0; i < 256; ++i)
        a->palette[i] = b->palette[i] = RwColorRGBA{static_cast<RwUInt8>(i), 1, 2, 3};
    RwImage* list[] = {a, b};
    RwColorRGBA palette[256] = {};
    // At depth 8 all 256 entries take part in the comparison. The null second argument means there
    // is no image to keep.
    ASSERT_TRUE(RwImagePalettizeList(palette, nullptr, list, 2, 8));
    // Unchanged list pointers show that nothing was replaced, so images_ still owns both images.
    EXPECT_EQ(list[0], a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(palette[200].red, 200);
}

TEST_F(Quantizer, PalettizeListQuantisesOtherwise)
{
    // Two 4-bit images with the same 16 entries, asked for depth 8: their
    // palettes are not compared as 256 entries (ASan would see the read past
    // 64 bytes); they are quantised into one new palette.
    RwImage* a = make(2, 1, 4);
    RwImage* b = make(2, 1, 4);
    for (int i = 0; i < 16; ++i)
        a->palette[i] = b->palette[i] = RwColorRGBA{static_cast<RwUInt8>(i * 16), 0, 0, 255};
    // Together the pixels use entries 1, 2 and 3, with reds 16, 32 and 48; the true-colour pixel
    // adds one blue. Four colours fit in 256 entries, so they can be checked exactly.
    a->cpPixels[0] = 1;
    a->cpPixels[1] = 2;
    b->cpPixels[0] = 2;
    b->cpPixels[1] = 3;
    RwImage* truecolour = make(1, 1, 32);
    setPixel(truecolour, 0, 0, RwColorRGBA{0, 0, 0xfc, 255});
    RwImage* list[] = {a, b, truecolour};
    RwColorRGBA palette[256];
    ASSERT_TRUE(RwImagePalettizeList(palette, a, list, 3, 8));
    // `a` is the image to keep: replaced in the list, not destroyed.
    for (RwImage* image : list)
    {
        EXPECT_EQ(image->depth, 8);
        // The new images point at the caller's array instead of holding copies, so that array must
        // stay alive while their colours are used.
        EXPECT_EQ(image->palette, palette);
        images_.push_back(image);
    }
    // images_ now runs a, b, truecolour, then the three new images. Positions 1 and 2 name images
    // the call has destroyed, so they leave the list before teardown reaches them.
    images_.erase(images_.begin() + 1, images_.begin() + 3); // b and truecolour are gone
    EXPECT_EQ(palette[list[0]->cpPixels[0]].red, 16);
    EXPECT_EQ(palette[list[1]->cpPixels[1]].red, 48);
    EXPECT_EQ(palette[list[2]->cpPixels[0]].blue, 0xfc);
}

// Resampling -------------------------------------------------------------------

TEST_F(Quantizer, ResampleAveragesSpans)
{
    RwImage* src = make(2, 1, 32);
    setPixel(src, 0, 0, RwColorRGBA{0, 100, 200, 255});
    setPixel(src, 1, 0, RwColorRGBA{100, 200, 0, 255});
    // Set on the source alone, so finding the flag on the destination later proves that resampling
    // carried it over.
    src->flags |= rwIMAGEGAMMACORRECTED;
    RwImage* dst = make(1, 1, 32);
    ASSERT_EQ(RwImageResample(dst, src), dst);
    const RwColorRGBA c = getPixel(dst, 0, 0);
    // The span 0 .. 2 - 1/65536: the second pixel weighs a hair less.
    EXPECT_EQ(c.red, 50);
    // With that slightly smaller weight green comes to just under 150, so truncating the mean
    // would give 149.
    EXPECT_EQ(c.green, 150);
    EXPECT_EQ(c.blue, 100);
    EXPECT_EQ(c.alpha, 255);
    EXPECT_TRUE(dst->flags & rwIMAGEGAMMACORRECTED);

    RwImage* tall = make(1, 4, 32);
    for (int y = 0; y < 4; ++y)
        setPixel(tall, 0, y, RwColorRGBA{static_cast<RwUInt8>(y * 40), 0, 0, 255});
    // Each destination row covers two source rows: (0 + 40) / 2 = 20 and (80 + 120) / 2 = 100.
    RwImage* half = make(1, 2, 32);
    RwImageResample(half, tall);
    EXPECT_EQ(getPixel(half, 0, 0).red, 20);
    EXPECT_EQ(getPixel(half, 0, 1).red, 100);
}

TEST_F(Quantizer, ResampleToTheSameSizeCopiesAndUpscalingRepeats)
{
    RwImage* src = make(3, 2, 32);
    for (int i = 0; i < 6; ++i)
        setPixel(src, i % 3, i / 3,
                 RwColorRGBA{static_cast<RwUInt8>(i * 40), static_cast<RwUInt8>(255 - i),
                             static_cast<RwUInt8>(i), static_cast<RwUInt8>(i * 7)});
    RwImage* same = make(3, 2, 32);
    RwImageResample(same, src);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(distance(getPixel(same, i % 3, i / 3), getPixel(src, i % 3, i / 3)), 0) << i;

    // At twice the size each source pixel becomes a 2x2 block, so (5, 3) must equal source pixel
    // (2, 1).
    RwImage* big = make(6, 4, 32);
    RwImageResample(big, src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(distance(getPixel(big, x, y), getPixel(src, x / 2, y / 2)), 0)
                << x << "," << y;
}

// Enlargements beyond 65536 times have a ratio below the smallest 16.16
// step; every destination pixel must still come from inside the source.
TEST_F(Quantizer, ResampleByMoreThanTheSmallestStepStaysInsideTheSource)
{
    struct Case
    {
        RwInt32 fromW, fromH, toW, toH;
    };
    // In 16.16, 1 / 65537 is below one step and truncates to 0, as does 2 / 200000 (131072 /
    // 200000). An enlargement of exactly 65536 gives a step of 1, the smallest that survives.
    const Case cases[] = {
        {1, 1, 65537, 1}, {1, 1, 1, 65537}, {1, 1, 65536, 1}, {2, 1, 200000, 1}, {3, 2, 3, 140000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.fromW << "x" << c.fromH << " to " << c.toW << "x"
                                          << c.toH);
        RwImage* src = make(c.fromW, c.fromH, 32);
        for (RwInt32 y = 0; y < c.fromH; ++y)
            for (RwInt32 x = 0; x < c.fromW; ++x)
                setPixel(src, x, y,
                         RwColorRGBA{static_cast<RwUInt8>(10 + 100 * x),
                                     static_cast<RwUInt8>(20 + 100 * y), 30, 255});
        // The result belongs to the caller. It is not in images_, so each round destroys it by
        // hand.
        RwImage* big = RwImageCreateResample(src, c.toW, c.toH);
        ASSERT_NE(big, nullptr);
        // Each destination pixel is the source pixel under it.
        for (RwInt32 y : {0, c.toH / 2, c.toH - 1})
            for (RwInt32 x : {0, c.toW / 3, c.toW - 1})
            {
                // The source position is rounded down: for 2 to 200000, x = 66666 gives 0 and x =
                // 199999 gives 1.
                const RwInt32 sx = static_cast<RwInt32>(static_cast<RwInt64>(x) * c.fromW / c.toW);
                const RwInt32 sy = static_cast<RwInt32>(static_cast<RwInt64>(y) * c.fromH / c.toH);
                EXPECT_EQ(distance(getPixel(big, x, y), getPixel(src, sx, sy)), 0)
                    << x << "," << y;
            }
        RwImageDestroy(big);
    }
}

TEST_F(Quantizer, CreateResampleOfAPalettedImage)
{
    RwImage* src = make(4, 4, 8);
    src->palette[1] = RwColorRGBA{10, 20, 30, 40};
    // With one colour throughout, each mean equals that colour, even where 4 rows shrink to 3 and
    // the spans cut through pixels.
    std::memset(src->cpPixels, 1, 16);
    RwImage* result = RwImageCreateResample(src, 2, 3);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->depth, 32);
    EXPECT_EQ(result->width, 2);
    EXPECT_EQ(result->height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(distance(getPixel(result, x, y), RwColorRGBA{10, 20, 30, 40}), 0);
    RwImageDestroy(result);
}
} // namespace
