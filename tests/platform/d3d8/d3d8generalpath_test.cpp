// The general pixel path in one pass (power-of-two wrap textures, 32-bit
// target and depth) against the same path block by block (the same draws
// with clamped textures, which it does not take): random stage cascades,
// fog, specular, flat shading, blends of any factors, alpha and depth tests
// and write masks must give the same pixels. Texture coordinates stay inside
// the texture and the filter is point, so that wrap and clamp read the same
// texels.
#include "d3d8drawfixture.h"
#include "platform/d3d8/d3d8pixel.h"

#include <bit>
#include <random>
#include <vector>

namespace
{

// Field order and sizes must match the FVF given to draw: transformed position, two colours, one
// pair of texture coordinates.
struct LitVertex // FVF 0x1c4
{
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

// Draws the same random picture under two address modes. Everything but the mode comes from the
// seed, so any difference between the pictures is one between the two paths.
class GeneralPath : public DrawTest
{
protected:
    std::vector<DWORD> scene(DWORD address, unsigned seed)
    {
        // The textures are made on the first scene and reused by later ones. Their own fixed seed
        // keeps the texels the same whichever scene seed comes first.
        if (textures[0] == nullptr)
        {
            std::mt19937 fill(3);
            std::vector<DWORD> texels(16 * 16);
            for (DWORD& t : texels)
                t = static_cast<DWORD>(fill());
            textures[0] = texture(16, 16, D3DFMT_A8R8G8B8,
                                  [texels](UINT x, UINT y, UINT) { return texels[y * 16 + x]; });
            textures[1] = texture(8, 4, D3DFMT_X8R8G8B8,
                                  [texels](UINT x, UINT y, UINT) { return texels[y * 8 + x] ^ 0x5a5a5au; });
        }
        // The test counts pixels that differ from this colour, so the two constants must stay
        // equal.
        clear(0x80102030);
        // Two scenes with one seed must take the same numbers in the same order. Nothing drawn
        // from this generator may depend on the address mode, or every later state would differ.
        std::mt19937 random(seed);
        auto pick = [&](int n) { return static_cast<DWORD>(random() % unsigned(n)); };
        // Each modifier is added one time in four, independently, so about one argument in sixteen
        // carries both.
        auto argument = [&]()
        {
            const DWORD sources[] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE,
                                     D3DTA_TFACTOR, D3DTA_SPECULAR, D3DTA_TEMP};
            DWORD a = sources[pick(6)];
            if (pick(4) == 0) a |= D3DTA_COMPLEMENT;
            if (pick(4) == 0) a |= D3DTA_ALPHAREPLICATE;
            return a;
        };
        // Positions reach past all edges of the target, so clipping is exercised too: x runs from
        // -8 to 72 on a width of 64, and y, scaled by 0.75 below, from -6 to 54 on a height of 48.
        // The coordinates stay off the texture's edges: 0.98 * 16 = 15.68 is still texel 15.
        std::uniform_real_distribution<float> pos(-8.0f, 72.0f), unit(0.0f, 1.0f),
            uv(0.02f, 0.98f), w(0.3f, 3.0f);
        for (int pass = 0; pass < 40; ++pass)
        {
            const int stages = 1 + static_cast<int>(pick(3));
            // All three stages are set on each pass, even those switched off, so nothing is left
            // over from the pass before.
            for (DWORD s = 0; s < 3; ++s)
            {
                const bool on = static_cast<int>(s) < stages;
                // Operations 2-26; DOTPRODUCT3 runs block by block in both.
                dev->SetTextureStageState(s, D3DTSS_COLOROP, on ? 2 + pick(25) : D3DTOP_DISABLE);
                dev->SetTextureStageState(s, D3DTSS_ALPHAOP,
                                          pick(4) == 0 ? D3DTOP_DISABLE : 2 + pick(25));
                for (D3DTEXTURESTAGESTATETYPE t :
                     {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0,
                      D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
                    dev->SetTextureStageState(s, t, argument());
                // A result sent to TEMP leaves CURRENT as it was, and a later stage can read it
                // through the TEMP argument.
                dev->SetTextureStageState(s, D3DTSS_RESULTARG,
                                          pick(3) == 0 ? D3DTA_TEMP : D3DTA_CURRENT);
                // One time in three no texture is bound, though the arguments may still ask for
                // one.
                const DWORD which = pick(3);
                dev->SetTexture(s, which == 2 ? nullptr : textures[which]);
                // Every stage shares set 0, the only one in LitVertex.
                dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
                dev->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
                dev->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
                dev->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_NONE);
                dev->SetTextureStageState(s, D3DTSS_ADDRESSU, address);
                dev->SetTextureStageState(s, D3DTSS_ADDRESSV, address);
            }
            dev->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(random()));
            dev->SetRenderState(D3DRS_FOGENABLE, pick(2));
            // The values 0 to 3 are none, exponential, squared exponential and linear fog.
            dev->SetRenderState(D3DRS_FOGTABLEMODE, pick(4));
            dev->SetRenderState(D3DRS_FOGVERTEXMODE, pick(2) ? D3DFOG_LINEAR : D3DFOG_NONE);
            dev->SetRenderState(D3DRS_FOGCOLOR, static_cast<DWORD>(random()));
            // Float states travel as their bit patterns. Start stays below 0.3 and end is at least
            // 0.5, so the linear range is never empty.
            dev->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(0.3f * unit(random)));
            dev->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(0.5f + 2.0f * unit(random)));
            dev->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(2.0f * unit(random)));
            dev->SetRenderState(D3DRS_SPECULARENABLE, pick(2));
            dev->SetRenderState(D3DRS_SHADEMODE, pick(4) == 0 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, pick(3) != 0);
            // Blend factors, blend operations and compare functions are numbered from 1, hence 1 +
            // pick here and below; 0 is not a valid value.
            dev->SetRenderState(D3DRS_SRCBLEND, 1 + pick(13));
            dev->SetRenderState(D3DRS_DESTBLEND, 1 + pick(13));
            dev->SetRenderState(D3DRS_BLENDOP, pick(4) == 0 ? 1 + pick(5) : D3DBLENDOP_ADD);
            dev->SetRenderState(D3DRS_ALPHATESTENABLE, pick(3) == 0);
            dev->SetRenderState(D3DRS_ALPHAFUNC, 1 + pick(8));
            dev->SetRenderState(D3DRS_ALPHAREF, pick(256));
            // One time in three any mask from 0 to 15 is used; 0 writes no colour at all.
            dev->SetRenderState(D3DRS_COLORWRITEENABLE, pick(3) == 0 ? pick(16) : 15);
            dev->SetRenderState(D3DRS_ZENABLE, pick(5) == 0 ? D3DZB_FALSE : D3DZB_TRUE);
            dev->SetRenderState(D3DRS_ZFUNC, pick(3) == 0 ? 1 + pick(8) : D3DCMP_LESSEQUAL);
            dev->SetRenderState(D3DRS_ZWRITEENABLE, pick(4) != 0);
            std::vector<LitVertex> v;
            for (int i = 0; i < 3 * 6; ++i)
            {
                // About half the vertices get a w other than 1, so interpolation runs both with
                // and without perspective.
                const float rhw = pick(2) ? 1.0f / w(random) : 1.0f;
                // A braced list is evaluated from left to right, which fixes the order of the
                // random calls; plain function arguments would not.
                v.push_back({pos(random), pos(random) * 0.75f, unit(random), rhw,
                             static_cast<DWORD>(random()), static_cast<DWORD>(random()), uv(random),
                             uv(random)});
            }
            draw(D3DPT_TRIANGLELIST, 6, v.data(), 0x1c4);
        }
        return readBackBuffer();
    }

    IDirect3DTexture8* textures[2] = {nullptr, nullptr};
};

TEST_F(GeneralPath, OnePassGivesTheBlockByBlockPixels)
{
    for (unsigned seed : {1u, 2u, 3u, 4u})
    {
        const std::vector<DWORD> onePass = scene(D3DTADDRESS_WRAP, seed);
        const std::vector<DWORD> blocks = scene(D3DTADDRESS_CLAMP, seed);
        // Two blank pictures would also be equal, so more than a quarter of the target, 768
        // pixels, must have changed.
        int drawn = 0;
        for (DWORD c : onePass)
            drawn += c != 0x80102030u;
        EXPECT_GT(drawn, int(kWidth * kHeight) / 4) << seed;
        ASSERT_EQ(onePass, blocks) << "seed " << seed;
    }
    // And the SSE2 variant of the one pass.
    d3d8::setSimdLimit(d3d8::SimdLevel::Sse2);
    const std::vector<DWORD> sse2 = scene(D3DTADDRESS_WRAP, 1);
    // The limit is raised again before the comparison picture, so that only the wrap scene ran
    // with the lower one.
    d3d8::setSimdLimit(d3d8::SimdLevel::Avx2);
    EXPECT_EQ(sse2, scene(D3DTADDRESS_CLAMP, 1));
}

} // namespace
