#include "platform/d3d8/d3d8dxt.h"

#include "d3d8drawfixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace
{
using Block = std::array<BYTE, 16>;

std::array<std::uint32_t, 16> decode(D3DFORMAT format, const BYTE* block)
{
    std::array<std::uint32_t, 16> t{};
    d3d8::decodeDxtBlock(format, block, t.data());
    return t;
}

// Colour indices, two bits per texel, texel 0 lowest.
void putIndices(BYTE* b, std::initializer_list<int> indices)
{
    std::uint32_t bits = 0;
    int i = 0;
    for (int v : indices)
        bits |= std::uint32_t(v) << (2 * i++);
    std::memcpy(b, &bits, 4);
}

TEST(Dxt, Dxt1FourColoursAndTheOneBitAlphaCase)
{
    // c0 white above c1 black: two thirds and one third between.
    BYTE four[8] = {0xff, 0xff, 0x00, 0x00};
    putIndices(four + 4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1});
    const auto a = decode(D3DFMT_DXT1, four);
    EXPECT_EQ(a[0], 0xffffffffu);
    EXPECT_EQ(a[1], 0xff000000u);
    EXPECT_EQ(a[2], 0xffaaaaaau);
    EXPECT_EQ(a[3], 0xff555555u);
    EXPECT_EQ(a[4], 0xff555555u);
    EXPECT_EQ(a[15], 0xff000000u);

    // c0 blue not above c1 red: their mean, and index 3 transparent black.
    BYTE three[8] = {0x1f, 0x00, 0x00, 0xf8};
    putIndices(three + 4, {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
    const auto b = decode(D3DFMT_DXT1, three);
    EXPECT_EQ(b[0], 0xff0000ffu);
    EXPECT_EQ(b[1], 0xffff0000u);
    EXPECT_EQ(b[2], 0xff7f007fu);
    EXPECT_EQ(b[3], 0x00000000u);
    EXPECT_EQ(b[15], 0x00000000u);

    // 5:6:5 end points widen by repeating their top bits: 0x8410 is grey 132 130 132.
    BYTE grey[8] = {0x10, 0x84, 0x10, 0x84};
    EXPECT_EQ(decode(D3DFMT_DXT1, grey)[0], 0xff848284u);
}

TEST(Dxt, Dxt5InterpolatedAlphaBothWays)
{
    // a0 70 above a1 0: six steps of 10 between; index i of 3 bits each.
    Block b{};
    b[0] = 70;
    b[1] = 0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i)
        b[2 + i] = static_cast<BYTE>(bits >> (8 * i));
    b[8] = 0xff; // colour c0 white, all texels index 0
    b[9] = 0xff;
    const auto t = decode(D3DFMT_DXT5, b.data());
    const std::uint32_t expected[8] = {70, 0, 60, 50, 40, 30, 20, 10};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t[i], (expected[i % 8] << 24) | 0xffffffu) << i;

    // a0 0 not above a1 100: four steps of 20, then 0 and 255.
    b[0] = 0;
    b[1] = 100;
    const auto u = decode(D3DFMT_DXT5, b.data());
    const std::uint32_t five[8] = {0, 100, 20, 40, 60, 80, 0, 255};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(u[i] >> 24, five[i % 8]) << i;
}

TEST(Dxt, Dxt3ExplicitAlphaAndFourColoursAlways)
{
    Block b{};
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<BYTE>((2 * i) | ((2 * i + 1) << 4)); // texel i: alpha i
    // c0 black not above c1 white: still four colours in DXT3.
    b[10] = 0xff;
    b[11] = 0xff;
    putIndices(b.data() + 12, {3, 3, 3, 3, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1, 1, 1});
    const auto t = decode(D3DFMT_DXT3, b.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(t[i] >> 24, std::uint32_t(i * 17)) << i;
    EXPECT_EQ(t[0] & 0xffffff, 0xaaaaaau);
    EXPECT_EQ(t[4] & 0xffffff, 0x555555u);
    EXPECT_EQ(t[8] & 0xffffff, 0x000000u);
}

// Compressed textures draw their decoded texels, and a level locked and
// written again draws its new ones.
class DxtDraw : public DrawTest
{
};

TEST_F(DxtDraw, CompressedTexturesDrawTheirBlocksUntilRewritten)
{
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex), D3D_OK);
    auto fill = [&](BYTE c0lo, BYTE c0hi)
    {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        auto* p = static_cast<BYTE*>(lr.pBits);
        // Left block: c0 everywhere; right block: c1 (black) everywhere.
        const BYTE left[8] = {c0lo, c0hi, 0, 0, 0, 0, 0, 0};
        const BYTE right[8] = {c0lo, c0hi, 0, 0, 0x55, 0x55, 0x55, 0x55};
        std::memcpy(p, left, 8);
        std::memcpy(p + 8, right, 8);
        tex->UnlockRect(0);
    };
    fill(0x00, 0xf8); // red
    dev->SetTexture(0, tex);
    rect(0, 0, 8, 4, 0xffffffff, 0.5f);
    EXPECT_EQ(pixel(1, 1) & 0xffffff, 0xff0000u);
    EXPECT_EQ(pixel(6, 2) & 0xffffff, 0x000000u);
    fill(0xe0, 0x07); // green
    rect(0, 0, 8, 4, 0xffffffff, 0.5f);
    EXPECT_EQ(pixel(1, 1) & 0xffffff, 0x00ff00u);
    dev->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace
