// Pixel formats: packing and unpacking of every plain format, computed here
// from the formats' bit layouts, and the storage sizes of every format.
#include "platform/d3d8/d3d8formats.h"

#include <gtest/gtest.h>

namespace
{
using d3d8::Rgba8;

// The packing of each format written out from its bit layout: the top bits
// of each channel, in the positions the format names.
DWORD expectedPack(D3DFORMAT f, Rgba8 c)
{
    // Keeps the high bits and truncates, without rounding: top(200, 5) is 200 >> 3 = 25.
    auto top = [](BYTE v, int bits) { return DWORD(v) >> (8 - bits); };
    switch (f)
    {
        case D3DFMT_R5G6B5:
            return top(c.r, 5) << 11 | top(c.g, 6) << 5 | top(c.b, 5);
        case D3DFMT_A1R5G5B5:
            // One bit of alpha is simply the top bit, so 127 packs to 0 and 128 to 1.
            return top(c.a, 1) << 15 | top(c.r, 5) << 10 | top(c.g, 5) << 5 | top(c.b, 5);
        case D3DFMT_X1R5G5B5:
            // The unused bit stays 0 here, while X8R8G8B8 below fills its unused byte with ones.
            return top(c.r, 5) << 10 | top(c.g, 5) << 5 | top(c.b, 5);
        case D3DFMT_A4R4G4B4:
            return top(c.a, 4) << 12 | top(c.r, 4) << 8 | top(c.g, 4) << 4 | top(c.b, 4);
        case D3DFMT_A8R8G8B8:
            return DWORD(c.a) << 24 | DWORD(c.r) << 16 | DWORD(c.g) << 8 | c.b;
        case D3DFMT_X8R8G8B8:
            return 0xff000000u | DWORD(c.r) << 16 | DWORD(c.g) << 8 | c.b;
        case D3DFMT_L8:
        {
            // The weights add up to 100, so white gives 25500 / 100 = 255 and the value never
            // leaves a byte. Both divisions truncate. Alpha then scales the result, as the format
            // has no place to store it: white at alpha 127 packs to 127.
            const DWORD luminance = (30 * c.r + 59 * c.g + 11 * c.b) / 100;
            return luminance * c.a / 255;
        }
        default:
            return 0;
    }
}

// Unpacking: each channel's bits moved to the top of the byte, low bits zero.
Rgba8 expectedUnpack(D3DFORMAT f, DWORD p)
{
    // Masks the channel out and shifts it up without filling the low bits: five set bits give 31
    // << 3 = 0xf8, six give 63 << 2 = 0xfc.
    auto field = [&](int shift, int bits) -> BYTE
    { return static_cast<BYTE>(((p >> shift) & ((1u << bits) - 1)) << (8 - bits)); };
    switch (f)
    {
        case D3DFMT_R5G6B5:
            return {field(11, 5), field(5, 6), field(0, 5), 0xff};
        case D3DFMT_A1R5G5B5:
            return {field(10, 5), field(5, 5), field(0, 5), BYTE((p & 0x8000) ? 0xff : 0)};
        case D3DFMT_X1R5G5B5:
            return {field(10, 5), field(5, 5), field(0, 5), 0xff};
        case D3DFMT_A4R4G4B4:
        {
            // Only the full nibble is widened to 0xff, so that opaque stays opaque; 0xe still
            // gives 0xe0. The colour channels get no such step and end at 0xf0.
            const BYTE a = field(12, 4);
            return {field(8, 4), field(4, 4), field(0, 4), BYTE(a == 0xf0 ? 0xff : a)};
        }
        case D3DFMT_A8R8G8B8:
            return {field(16, 8), field(8, 8), field(0, 8), field(24, 8)};
        case D3DFMT_X8R8G8B8:
            return {field(16, 8), field(8, 8), field(0, 8), 0xff};
        case D3DFMT_L8:
            // Alpha comes back as 0xff whatever it was when packed, so packing and unpacking L8
            // does not restore the colour.
            return {field(0, 8), field(0, 8), field(0, 8), 0xff};
        default:
            return {0, 0, 0, 0};
    }
}

// A format added here needs a case in both functions above; without one the expected values fall
// through to zero.
const D3DFORMAT kPlain[] = {D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4,
                            D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_L8};

TEST(D3D8Formats, PackMatchesTheBitLayoutForEveryPlainFormat)
{
    // The values sit on both sides of the steps where a truncated channel changes: 7 and 8 for
    // five bits, 15 and 16 for four, 127 and 128 for one. With three blues and four alphas that
    // makes 11 * 11 * 3 * 4 = 1452 colours a format.
    const BYTE values[] = {0, 1, 7, 8, 15, 16, 127, 128, 200, 254, 255};
    for (D3DFORMAT f : kPlain)
        for (BYTE r : values)
            for (BYTE g : values)
                for (BYTE b : {BYTE(0), BYTE(99), BYTE(255)})
                    for (BYTE a : {BYTE(0), BYTE(127), BYTE(128), BYTE(255)})
                    {
                        const Rgba8 c{r, g, b, a};
                        ASSERT_EQ(d3d8::packColour(f, c), expectedPack(f, c))
                            << "format " << f << " rgba " << int(r) << "," << int(g) << ","
                            << int(b) << "," << int(a);
                    }
}

TEST(D3D8Formats, UnpackMatchesTheBitLayoutForEveryPixel)
{
    for (D3DFORMAT f : kPlain)
    {
        // Four-byte pixels are too many to run through, so a few patterns with different bytes in
        // each channel stand for them.
        if (d3d8::formatInfo(f).bytesPerPixel == 4)
        {
            for (DWORD p : {0x00000000u, 0xffffffffu, 0x80402010u, 0x7f00ff01u, 0x12345678u})
                EXPECT_EQ(d3d8::unpackColour(f, p), expectedUnpack(f, p)) << f;
            continue;
        }
        // One- and two-byte formats are checked for every pixel value, 256 or 65536 of them.
        // ASSERT stops at the first mismatch instead of printing thousands.
        const DWORD limit = d3d8::formatInfo(f).bytesPerPixel == 1 ? 0x100 : 0x10000;
        for (DWORD p = 0; p < limit; ++p)
            ASSERT_EQ(d3d8::unpackColour(f, p), expectedUnpack(f, p)) << f << " pixel " << p;
    }
}

TEST(D3D8Formats, DocumentedEdgeValues)
{
    using d3d8::packColour;
    using d3d8::unpackColour;
    // Both results are 0x7fff by different routes: one alpha bit drops to 0 below fifteen set
    // colour bits, while four alpha bits give 127 >> 4 = 7 above twelve.
    EXPECT_EQ(packColour(D3DFMT_A1R5G5B5, {255, 255, 255, 127}), 0x7fffu);
    EXPECT_EQ(packColour(D3DFMT_A4R4G4B4, {255, 255, 255, 127}), 0x7fffu);
    EXPECT_EQ(packColour(D3DFMT_L8, {255, 255, 255, 255}), 255u);
    EXPECT_EQ(packColour(D3DFMT_L8, {255, 255, 255, 0}), 0u);
    EXPECT_EQ(unpackColour(D3DFMT_A4R4G4B4, 0xe000).a, 0xe0);
    EXPECT_EQ(unpackColour(D3DFMT_A4R4G4B4, 0xf000).a, 0xff);
    // Low bits are never replicated.
    EXPECT_EQ(unpackColour(D3DFMT_R5G6B5, 0xffff), (Rgba8{0xf8, 0xfc, 0xf8, 0xff}));
}

TEST(D3D8Formats, StorageSizes)
{
    // For compressed formats pitch is the bytes of one row of blocks, not of one row of pixels.
    struct Case
    {
        D3DFORMAT format;
        UINT width, height, pitch;
        std::size_t bytes;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 5, 3, 20, 60},
        {D3DFMT_R5G6B5, 5, 3, 10, 30},
        {D3DFMT_L8, 5, 3, 5, 15},
        {D3DFMT_P8, 7, 2, 7, 14},
        {D3DFMT_D24S8, 4, 4, 16, 64},
        {D3DFMT_D16, 4, 4, 8, 32},
        // Compressed formats by 4x4 blocks: 8 bytes for DXT1, 16 for the others;
        // a level smaller than a block still takes one.
        {D3DFMT_DXT1, 16, 8, 32, 64},
        {D3DFMT_DXT1, 2, 1, 8, 8},
        {D3DFMT_DXT3, 16, 8, 64, 128},
        {D3DFMT_DXT5, 5, 5, 32, 64},
        {D3DFMT_DXT2, 1, 1, 16, 16},
        {D3DFMT_DXT4, 8, 4, 32, 32},
    };
    // DXT5 at 5x5 rounds up to 2x2 blocks: pitch 2 * 16 = 32, and two block rows make 64 bytes.
    for (const Case& c : cases)
    {
        EXPECT_EQ(d3d8::formatPitch(c.format, c.width), c.pitch) << c.format;
        EXPECT_EQ(d3d8::formatSurfaceBytes(c.format, c.width, c.height), c.bytes) << c.format;
    }
}

TEST(D3D8Formats, DepthAndStencilBitsSitWhereTheFormatSays)
{
    // D24S8: depth in the top 24 bits, stencil in the low 8.
    EXPECT_EQ(d3d8::packDepthStencil(D3DFMT_D24S8, 1.0f, 0x5a), 0xffffff5au);
    // Stencil bits above the low eight are dropped, so 0x1ff must not spill into the depth.
    EXPECT_EQ(d3d8::packDepthStencil(D3DFMT_D24S8, 0.0f, 0x1ff), 0x000000ffu);
    // Half of 0xffffff is 8388607.5, and the expected depth is that rounded up. The D16 case below
    // is alike: 32767.5 becomes 32768.
    EXPECT_EQ(d3d8::packDepthStencil(D3DFMT_D24S8, 0.5f, 0), DWORD(8388608) << 8);
    // D16 has no stencil, so the 7 must leave no trace.
    EXPECT_EQ(d3d8::packDepthStencil(D3DFMT_D16, 1.0f, 7), 0xffffu);
    EXPECT_EQ(d3d8::packDepthStencil(D3DFMT_D16, 0.5f, 0), 32768u);
    // Fifteen depth bits sit above one stencil bit: 0x7fff << 1 is 0xfffe, and the stencil adds
    // the last 1.
    EXPECT_EQ(d3d8::packDepthStencil(D3DFMT_D15S1, 1.0f, 1), 0xffffu);
    EXPECT_EQ(d3d8::packDepthStencil(D3DFMT_D15S1, 1.0f, 0), 0xfffeu);
    EXPECT_EQ(d3d8::stencilMask(D3DFMT_D16), 0u);
    EXPECT_EQ(d3d8::stencilMask(D3DFMT_D24S8), 0xffu);
    EXPECT_EQ(d3d8::depthMask(D3DFMT_D24X8), 0xffffff00u);
    EXPECT_FLOAT_EQ(d3d8::unpackDepth(D3DFMT_D24S8, 0xffffff12u), 1.0f);
    EXPECT_EQ(d3d8::unpackStencil(D3DFMT_D24S8, 0xffffff12u), 0x12u);
}

} // namespace
