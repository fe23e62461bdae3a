// The eight-pixel AVX2 kernel of the one-pass path draws exactly the pixels
// of the SSE2 path: random triangles of every size (rows of one pixel to the
// whole target, perspective or not) under each state the kernel specialises
// or tests per draw, drawn in two overlapping layers so that depth writes
// and blending read what the first layer left.
#include "d3d8drawfixture.h"

#include "platform/d3d8/d3d8device.h"
#include "platform/d3d8/d3d8pixel.h"

#include <cstring>
#include <random>

namespace d3d8fastspan_test {

namespace
{

struct KernelCase
{
    const char* name;
    DWORD magFilter, mipFilter;
    D3DFORMAT texFormat; // D3DFMT_UNKNOWN: no texture
    bool blend;
    bool alphaTest;
    DWORD zFunc; // 0: no depth test
    bool zWrite;
    DWORD colourWrite;
    DWORD colourOp, colourArg1, colourArg2, alphaOp;
    bool flat;
    UINT texSize;
    DWORD address = D3DTADDRESS_WRAP; // both coordinates
};

constexpr DWORD kAllChannels = 0xf;

const KernelCase kCases[] = {
    {"bilinear", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_A8R8G8B8, false, false, D3DCMP_LESSEQUAL,
     true, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, false, 32},
    {"bilinear blended", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_A8R8G8B8, true, false,
     D3DCMP_LESSEQUAL, true, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 32},
    {"opaque texture, no depth", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_X8R8G8B8, true, false, 0,
     false, kAllChannels, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG2, false,
     16},
    {"point, alpha test, greater depth", D3DTEXF_POINT, D3DTEXF_NONE, D3DFMT_A8R8G8B8, false, true,
     D3DCMP_GREATER, true, kAllChannels, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 8},
    {"no depth write, red and alpha only", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_A8R8G8B8, true,
     false, D3DCMP_LESS, false, 0x9, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_SELECTARG1, false, 64},
    {"trilinear", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DFMT_A8R8G8B8, false, false, D3DCMP_LESSEQUAL,
     true, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, false, 64},
    {"trilinear blended, opaque texture", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8, true,
     false, D3DCMP_LESSEQUAL, true, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 32},
    {"nearest level, alpha test", D3DTEXF_LINEAR, D3DTEXF_POINT, D3DFMT_A8R8G8B8, false, true,
     D3DCMP_LESSEQUAL, true, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 64},
    {"no texture, flat, equal depth", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_UNKNOWN, true, false,
     D3DCMP_EQUAL, true, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, true, 0},
    {"diffuse only, not equal depth", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_A8R8G8B8, false, true,
     D3DCMP_NOTEQUAL, true, kAllChannels, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 16},
    // Clamped textures (the 2D draws', the shadows'), of sizes that are not
    // powers of two too; the texture coordinates reach three times past
    // either edge.
    {"bilinear clamped, blended", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_A8R8G8B8, true, false,
     D3DCMP_LESSEQUAL, false, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 24, D3DTADDRESS_CLAMP},
    {"bilinear clamped, opaque texture, no depth", D3DTEXF_LINEAR, D3DTEXF_NONE, D3DFMT_X8R8G8B8,
     false, false, 0, false, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_SELECTARG2, false, 32, D3DTADDRESS_CLAMP},
    {"point clamped, alpha test", D3DTEXF_POINT, D3DTEXF_NONE, D3DFMT_A8R8G8B8, false, true,
     D3DCMP_LESSEQUAL, true, kAllChannels, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 13, D3DTADDRESS_CLAMP},
    {"trilinear clamped", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DFMT_A8R8G8B8, false, false,
     D3DCMP_LESSEQUAL, true, kAllChannels, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_MODULATE, false, 32, D3DTADDRESS_CLAMP},
};

class FastKernelDraw : public DrawTest
{
protected:
    void apply(const KernelCase& c)
    {
        IDirect3DTexture8* tex = nullptr;
        if (c.texFormat != D3DFMT_UNKNOWN)
            tex = texture(
                c.texSize, c.texSize, c.texFormat,
                [](UINT x, UINT y, UINT l)
                {
                    const DWORD a = ((x * 37 + y * 11 + l * 50) & 0xff) << 24;
                    return a | ((x * 29 + l * 70) & 0xff) << 16 | ((y * 23) & 0xff) << 8 |
                           (((x ^ y) * 13 + l * 90) & 0xff);
                },
                c.mipFilter == D3DTEXF_NONE ? 1 : 0);
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, c.magFilter);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, c.magFilter);
        dev->SetTextureStageState(0, D3DTSS_MIPFILTER, c.mipFilter);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, c.address);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSV, c.address);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, c.colourOp);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.colourArg1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.colourArg2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        dev->SetRenderState(D3DRS_ZENABLE, c.zFunc != 0 ? D3DZB_TRUE : D3DZB_FALSE);
        dev->SetRenderState(D3DRS_ZFUNC, c.zFunc != 0 ? c.zFunc : D3DCMP_ALWAYS);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
        dev->SetRenderState(D3DRS_COLORWRITEENABLE, c.colourWrite);
        dev->SetRenderState(D3DRS_SHADEMODE, c.flat ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
    }

    // Two layers of random triangles: large ones with perspective, small
    // ones (rows of one to a few pixels), thin ones; depth values repeat so
    // that the equal tests pass somewhere.
    std::vector<DWORD> scene(const KernelCase& c)
    {
        clear(0x80406080, 0.75f);
        apply(c);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> pos(-10.0f, 74.0f), w(0.25f, 4.0f), uv(-3.0f, 3.0f),
            small(0.0f, 9.0f);
        const float depths[] = {0.25f, 0.5f, 0.75f, 0.9f};
        for (int layer = 0; layer < 2; ++layer)
        {
            std::vector<Vertex2D> v;
            for (int i = 0; i < 3 * 24; ++i)
            {
                const float rhw = 1.0f / w(random);
                v.push_back({pos(random), pos(random) * 0.75f, depths[random() % 4], rhw,
                             static_cast<DWORD>(random()), uv(random), uv(random)});
            }
            for (int i = 0; i < 150; ++i)
            {
                const float x = pos(random), y = pos(random) * 0.75f;
                const float z = depths[random() % 4];
                for (int k = 0; k < 3; ++k)
                    v.push_back({x + small(random), y + small(random) * float(k != 0), z,
                                 1.0f / w(random), static_cast<DWORD>(random()), uv(random),
                                 uv(random)});
            }
            draw2D(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data());
        }
        return readBackBuffer();
    }

    // Each state drawn on one thread by the kernel and by the SSE2 path: the
    // same pixels, and at least minDrawn of them drawn.
    template <class Draw> void bothPathsAgree(Draw draw, int minDrawn)
    {
        static_cast<d3d8::Device*>(dev)->workerThreads = 1;
        for (const KernelCase& c : kCases)
        {
            d3d8::setSimdLimit(d3d8::SimdLevel::Avx2);
            const std::vector<DWORD> avx2 = draw(c);
            d3d8::setSimdLimit(d3d8::SimdLevel::Sse2);
            const std::vector<DWORD> sse2 = draw(c);
            int drawn = 0, differ = 0;
            for (std::size_t i = 0; i < sse2.size(); ++i)
            {
                drawn += sse2[i] != 0x80406080u;
                differ += sse2[i] != avx2[i];
            }
            EXPECT_EQ(differ, 0) << c.name;
            EXPECT_GT(drawn, minDrawn) << c.name;
        }
        d3d8::setSimdLimit(d3d8::SimdLevel::Avx2);
    }
};

TEST_F(FastKernelDraw, DrawsTheSse2PixelsInEveryState)
{
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    bothPathsAgree([&](const KernelCase& c) { return scene(c); }, int(kWidth * kHeight) / 4);
}

// Small triangles are kept and drawn several at once, a group of eight
// pixels taking pixels of different triangles: piled on the same few pixels
// in one draw (affine and perspective ones mixed, so that batches also end
// early), each pixel must still see them one after another.
TEST_F(FastKernelDraw, PiledSmallTrianglesKeepTheirOrder)
{
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    auto pile = [&](const KernelCase& c)
    {
        clear(0x80406080, 0.75f);
        apply(c);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> jitter(-0.7f, 0.7f), w(0.5f, 2.0f);
        const float depths[] = {0.25f, 0.5f, 0.75f, 0.5f};
        std::vector<Vertex2D> v;
        for (int i = 0; i < 300; ++i)
        {
            const float x = 8.0f + float(i % 3) + jitter(random), y = 8.0f + jitter(random);
            const float z = depths[(i / 3) % 4];
            const bool affine = (i / 5) % 2 == 0;
            const float size = 1.5f + float(i % 4);
            for (int k = 0; k < 3; ++k)
                v.push_back({x + size * float(k == 1), y + size * float(k == 2), z,
                             affine ? 1.0f : 1.0f / w(random), static_cast<DWORD>(random()),
                             jitter(random), jitter(random)});
        }
        draw2D(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data());
        return readBackBuffer();
    };
    bothPathsAgree(pile, 20);
}

// The kernel keeps the mip levels it chose from draw to draw; a level of
// detail bias or a mip filter changed between draws must not reuse them.
TEST_F(FastKernelDraw, ChoosesLevelsAfreshWhenTheBiasOrMipFilterChanges)
{
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here";
    static_cast<d3d8::Device*>(dev)->workerThreads = 1;
    const KernelCase& trilinear = kCases[5];
    ASSERT_STREQ(trilinear.name, "trilinear");
    struct Step
    {
        float bias;
        DWORD mipFilter;
    };
    const Step steps[] = {{0.0f, D3DTEXF_LINEAR}, {0.375f, D3DTEXF_LINEAR},
                          {-0.625f, D3DTEXF_LINEAR}, {0.375f, D3DTEXF_POINT},
                          {0.0f, D3DTEXF_LINEAR}};
    auto draw = [&](d3d8::SimdLevel simd)
    {
        d3d8::setSimdLimit(simd);
        std::vector<std::vector<DWORD>> frames;
        for (const Step& step : steps)
        {
            KernelCase c = trilinear;
            c.mipFilter = step.mipFilter;
            DWORD bias;
            std::memcpy(&bias, &step.bias, 4);
            // A plane over the whole target whose level of detail changes
            // slowly: the ranges kept from the last draw would cover it.
            clear(0x80406080, 0.75f);
            apply(c);
            dev->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, bias);
            const float right = float(kWidth), bottom = float(kHeight);
            const Vertex2D plane[] = {{0, 0, 0.5f, 1.0f, 0xffffffff, 0.0f, 0.0f},
                                      {right, 0, 0.5f, 0.995f, 0xffffffff, 1.6f, 0.0f},
                                      {0, bottom, 0.5f, 1.0f, 0xffffffff, 0.0f, 1.2f},
                                      {right, bottom, 0.5f, 0.995f, 0xffffffff, 1.6f, 1.2f}};
            draw2D(D3DPT_TRIANGLESTRIP, 2, plane);
            frames.push_back(readBackBuffer());
        }
        return frames;
    };
    const auto avx2 = draw(d3d8::SimdLevel::Avx2);
    const auto sse2 = draw(d3d8::SimdLevel::Sse2);
    d3d8::setSimdLimit(d3d8::SimdLevel::Avx2);
    for (std::size_t i = 0; i < sse2.size(); ++i)
    {
        int differ = 0;
        for (std::size_t k = 0; k < sse2[i].size(); ++k)
            differ += sse2[i][k] != avx2[i][k];
        EXPECT_EQ(differ, 0) << "step " << i;
    }
    // The biases change what is drawn (else the test shows nothing).
    EXPECT_NE(sse2[0], sse2[1]);
    EXPECT_NE(sse2[0], sse2[2]);
}

} // namespace
}  // namespace d3d8fastspan_test
