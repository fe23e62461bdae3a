// The data builder's BMP pictures (the loading clock is one): a small
// picture written as the format describes it, byte by byte, which the writer
// must give exactly and the game's BMP reader must read back to the same
// pixels.
#include "engine/core/rwimage.h"
#include "engine/core/rwimagereaders.h"
#include "engine/core/rwstream.h"
#include "tools/databuilder/bmpfile.h"
#include "tools/databuilder/enginesession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

RwImage* readBmp(const Bytes& bytes)
{
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (s == nullptr) return nullptr;
    RwImage* image = _rwImageReadBMPStream(s);
    RwStreamClose(s, nullptr);
    return image;
}

std::uint32_t pixelAt(const RwImage* image, int x, int y)
{
    const RwUInt8* p = image->cpPixels + static_cast<std::size_t>(y) * image->stride + 4 * x;
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[0]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

TEST(BmpFile, TwoRowsOfThreeAsTheFormatLaysThemOut)
{
    std::string error;
    ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
    // Top row red, green, blue; bottom row white, black, and a clear pixel,
    // which has no alpha to keep and is written as its colour.
    const std::vector<std::uint32_t> pixels = {0xffff0000, 0xff00ff00, 0xff0000ff,
                                               0xffffffff, 0xff000000, 0x00123456};
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file header: size 78, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,           // info header, 3 x 2, bottom-up
        1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,          // one plane, 24 bits, no compression
        0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0,            // 2835 dots a metre both ways
        0, 0, 0, 0, 0, 0, 0, 0,                         // no colour table
        // The bottom row first, blue green red, padded from 9 to 12 bytes.
        0xff, 0xff, 0xff, 0, 0, 0, 0x56, 0x34, 0x12, 0, 0, 0,
        0, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0, 0, 0, 0};
    EXPECT_EQ(databuilder::WriteBmp(3, 2, pixels), expected);

    RwImage* image = readBmp(expected);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->depth, 32);
    const std::uint32_t opaque[] = {0xffff0000, 0xff00ff00, 0xff0000ff,
                                    0xffffffff, 0xff000000, 0xff123456};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixelAt(image, i % 3, i / 3), opaque[i]) << i;
    RwImageDestroy(image);

    // A size that does not match the pixels writes nothing.
    EXPECT_TRUE(databuilder::WriteBmp(2, 2, pixels).empty());
    EXPECT_TRUE(databuilder::WriteBmp(0, 6, pixels).empty());
}

} // namespace
