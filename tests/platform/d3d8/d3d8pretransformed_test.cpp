// Pre-transformed vertices of every layout a format code can give: a list
// without indices goes from the vertex data straight to the rasteriser, and
// must draw exactly what the same triangles draw indexed, from a vertex
// buffer at an offset, or split over worker threads; and those pixels are
// the ones the device has always drawn for them (a checksum over all cases).
#include "d3d8drawfixture.h"

#include "platform/d3d8/d3d8device.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{

// The elements of a format, in the order a vertex holds them.
struct Layout
{
    // The flags and sets below must describe the same vertex as this code: the device reads
    // vertices by the code, while vertices() writes them by the flags.
    DWORD fvf;
    bool normal, pointSize, diffuse, specular;
    std::vector<int> sets; // floats per texture set
};

// Bits 8 to 11 of a code count its texture sets, and from bit 16 up two bits per set give its
// size: 0 is two floats, 1 three, 2 four, 3 one. So 0xc02c4 has two sets, the first with 0 (two
// floats), the second with 3 (one float). Adding, removing or reordering rows changes the random
// vertices of later rows and the final checksum.
const Layout kLayouts[] = {
    {0x004, false, false, false, false, {}},
    {0x044, false, false, true, false, {}},
    {0x084, false, false, false, true, {}},
    {0x0c4, false, false, true, true, {}},
    {0x104, false, false, false, false, {2}},
    {0x144, false, false, true, false, {2}},
    {0x1c4, false, false, true, true, {2}},
    {0x244, false, false, true, false, {2, 2}},
    {0x2c4, false, false, true, true, {2, 2}},
    {0x30144, false, false, true, false, {1}},
    {0x10144, false, false, true, false, {3}},
    {0x20244, false, false, true, false, {4, 2}},
    {0xc02c4, false, false, true, true, {2, 1}},
    {0x154, true, false, true, false, {2}},
    {0x1e4, false, true, true, true, {2}},
    {0x844, false, false, true, false, {2, 2, 2, 2, 2, 2, 2, 2}},
};

// SetUp fixes the states shared by all cases, variant() the ones that differ and settings() the
// threading. Then list(), indexed() or buffered() clears, draws the same words by its own route
// and returns the back buffer for comparison.
class PreTransformed : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // With x and y at most 7, x * 32 stays at or below 224, so no channel spills into the
        // next. The alpha of 0x90 leaves blended draws partly transparent.
        textures[0] = texture(8, 8, D3DFMT_A8R8G8B8,
                              [](UINT x, UINT y, UINT)
                              { return 0x90000000u | (x * 32) << 16 | (y * 32) << 8 | 0x40u; });
        textures[1] =
            texture(4, 4, D3DFMT_A8R8G8B8,
                    [](UINT x, UINT y, UINT) { return 0xff000000u | (x ^ y) * 0x302010u; });
        // With depth testing on, the triangles' random depths decide which pixels survive, so a
        // route that changed depth or drawing order could show up in the image.
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0x00c08040u);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
        for (DWORD s = 0; s < 2; ++s)
        {
            dev->SetTexture(s, textures[s]);
            dev->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        }
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        // Stage 2 shares the first texture and takes part only in variant 4.
        dev->SetTexture(2, textures[0]);
        dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
    }

    // The states a case draws with: specular added, vertex fog, blending,
    // flat shading; one stage sampling, two, three with one between that
    // does not, or none; stages reading other sets (one the format may lack).
    void variant(int v)
    {
        // Each state changed here is written on every call, so nothing carries over from the
        // variant before.
        dev->SetRenderState(D3DRS_SPECULARENABLE, v != 2);
        dev->SetRenderState(D3DRS_FOGENABLE, v == 1 || v == 2 || v == 3);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, v == 1 || v == 4);
        dev->SetRenderState(D3DRS_SHADEMODE, v == 1 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        // Variant 3 selects the diffuse colour alone, so stage 0 needs no texture even though one
        // stays bound.
        const DWORD first = v == 3 ? D3DTA_DIFFUSE : D3DTA_TEXTURE;
        dev->SetTextureStageState(0, D3DTSS_COLOROP, v == 3 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, first);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, v == 3 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, first);
        // A disabled stage ends the chain, so in variants 0 and 3 the result of stage 0 is final.
        dev->SetTextureStageState(1, D3DTSS_COLOROP,
                                  v == 0 || v == 3 ? D3DTOP_DISABLE : D3DTOP_ADD);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, v == 4 ? D3DTA_DIFFUSE : D3DTA_TEXTURE);
        dev->SetTextureStageState(2, D3DTSS_COLOROP, v == 4 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
        // Variant 2 asks for set 2, which only the eight-set layout has, and gives stage 1 set 0,
        // so a stage's number and its set differ.
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, v == 2 ? 2 : v == 4 ? 1 : 0);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, v == 2 ? 0 : 1);
        dev->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
    }

    // These are fields of the concrete device, not of the Direct3D interface, hence the cast. They
    // persist until the next call, so a draw uses whatever was set last.
    void settings(int threads, UINT run)
    {
        auto* device = static_cast<d3d8::Device*>(dev);
        device->workerThreads = threads;
        device->parallelMinPixels = 0;
        device->parallelRunPrimitives = run;
    }

    // Vertices of random triangles in the layout's order; some rhw values
    // are not finite positive numbers.
    static std::vector<DWORD> vertices(const Layout& l, int triangles, std::mt19937& random)
    {
        // Positions start up to 8 pixels outside the 64x48 target, so some triangles are cut at
        // its edges. The size range includes negative values.
        std::uniform_real_distribution<float> pos(-8.0f, 72.0f), unit(0.0f, 1.0f), w(0.3f, 3.0f),
            uv(-2.0f, 2.0f), size(-1.0f, 9.0f);
        const float odd[] = {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
        auto f = [](float x) { return std::bit_cast<DWORD>(x); };
        std::vector<DWORD> words;
        for (int t = 0; t < triangles; ++t)
        {
            // Even triangles spread over a 48 pixel box and odd ones over 6 pixels, mixing large
            // and tiny areas in one list.
            const float x = pos(random), y = pos(random) * 0.75f, s = t % 2 == 0 ? 48.0f : 6.0f;
            for (int k = 0; k < 3; ++k)
            {
                words.push_back(f(x + s * unit(random)));
                words.push_back(f(y + s * unit(random)));
                words.push_back(f(unit(random)));
                // About one vertex in eight gets an odd value; the rest lie between 1/3 and about
                // 3.3. Each random draw advances the shared generator, so reordering these steps
                // changes all later vertices.
                words.push_back(f(random() % 8 == 0 ? odd[random() % 4] : 1.0f / w(random)));
                if (l.normal)
                    for (int c = 0; c < 3; ++c)
                        words.push_back(f(uv(random)));
                if (l.pointSize) words.push_back(f(size(random)));
                // Setting these two bits keeps the diffuse alpha at 0x30 or more, so no vertex is
                // fully transparent.
                if (l.diffuse) words.push_back(static_cast<DWORD>(random()) | 0x30000000u);
                if (l.specular) words.push_back(static_cast<DWORD>(random()));
                for (int n : l.sets)
                    for (int c = 0; c < n; ++c)
                        words.push_back(f(uv(random)));
            }
        }
        return words;
    }

    std::vector<DWORD> list(const Layout& l, const std::vector<DWORD>& words, UINT stride)
    {
        clear(0xff203040);
        EXPECT_EQ(dev->SetVertexShader(l.fvf), D3D_OK);
        dev->BeginScene();
        // The triangle count comes from the data: for 0x044, 900 words * 4 / 20 bytes / 3 = 60.
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(words.size() * 4 / stride / 3),
                                       words.data(), stride),
                  D3D_OK);
        dev->EndScene();
        return readBackBuffer();
    }

    std::vector<DWORD> indexed(const Layout& l, const std::vector<DWORD>& words, UINT stride)
    {
        clear(0xff203040);
        const UINT count = UINT(words.size() * 4 / stride);
        // Index i names vertex i, so the triangles and their order match the plain list. 16-bit
        // indices limit this to 65536 vertices; the test uses 180.
        std::vector<WORD> indices(count);
        for (UINT i = 0; i < count; ++i)
            indices[i] = WORD(i);
        EXPECT_EQ(dev->SetVertexShader(l.fvf), D3D_OK);
        dev->BeginScene();
        EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count, count / 3,
                                              indices.data(), D3DFMT_INDEX16, words.data(), stride),
                  D3D_OK);
        dev->EndScene();
        return readBackBuffer();
    }

    // The triangles from a vertex buffer after a first triangle that is not
    // drawn.
    std::vector<DWORD> buffered(const Layout& l, const std::vector<DWORD>& words, UINT stride)
    {
        clear(0xff203040);
        const UINT skipped = 3 * stride;
        IDirect3DVertexBuffer8* vb = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(skipped + UINT(words.size() * 4), D3DUSAGE_WRITEONLY, 0,
                                          D3DPOOL_MANAGED, &vb),
                  D3D_OK);
        // An empty result cannot equal a full image, so the caller's comparison fails too.
        if (vb == nullptr) return {};
        BYTE* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        // The skipped triangle would cover the whole target.
        std::vector<DWORD> first(words.begin(), words.begin() + 3 * stride / 4);
        const float big[3][2] = {{-100.0f, -100.0f}, {300.0f, -100.0f}, {-100.0f, 300.0f}};
        for (int k = 0; k < 3; ++k)
        {
            // The stride is in bytes and the vector in words: with a stride of 20, the vertices
            // begin at words 0, 5 and 10. Depth 0 would also hide most of what follows, so a draw
            // that ignored the start vertex would stand out.
            first[k * stride / 4] = std::bit_cast<DWORD>(big[k][0]);
            first[k * stride / 4 + 1] = std::bit_cast<DWORD>(big[k][1]);
            first[k * stride / 4 + 2] = std::bit_cast<DWORD>(0.0f);
        }
        std::memcpy(p, first.data(), skipped);
        std::memcpy(p + skipped, words.data(), words.size() * 4);
        vb->Unlock();
        EXPECT_EQ(dev->SetVertexShader(l.fvf), D3D_OK);
        EXPECT_EQ(dev->SetStreamSource(0, vb, stride), D3D_OK);
        dev->BeginScene();
        // Start vertex 3 steps over the extra triangle, and the count leaves it out.
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 3, UINT(words.size() * 4 / stride / 3)),
                  D3D_OK);
        dev->EndScene();
        // Stream 0 lets go of the buffer before this function gives up its own reference.
        dev->SetStreamSource(0, nullptr, 0);
        vb->Release();
        return readBackBuffer();
    }

    // Element 0 is bound to stages 0 and 2, element 1 to stage 1.
    IDirect3DTexture8* textures[2] = {};
};

// Takes the running value and returns it updated, so images chain in order; the multiplication
// wraps at 64 bits by design of unsigned arithmetic.
std::uint64_t checksum(std::uint64_t h, const std::vector<DWORD>& pixels)
{
    for (DWORD p : pixels)
        h = (h ^ p) * 1099511628211ull;
    return h;
}

TEST_F(PreTransformed, ListsDrawWhatIndexedBufferedAndThreadedDrawsDo)
{
    // The fixed seed makes the vertices repeat from run to run, which the checksum relies on.
    std::mt19937 random(11);
    std::uint64_t sum = 14695981039346656037ull;
    for (const Layout& l : kLayouts)
    {
        const UINT stride = d3d8::fvfStride(l.fvf);
        const std::vector<DWORD> words = vertices(l, 60, random);
        // Catches a row whose flags disagree with its code before drawing: 0x1e4 needs 4 + 1 + 1 +
        // 1 + 2 = 9 words, a stride of 36. Continuing would misread every later vertex.
        ASSERT_EQ(words.size() * 4, std::size_t(stride) * 180) << std::hex << "fvf " << l.fvf;
        for (int v = 0; v < 5; ++v)
        {
            variant(v);
            settings(1, 1024);
            const std::vector<DWORD> one = list(l, words, stride);
            // Only the single-threaded list enters the checksum; the other routes are compared
            // with it directly.
            sum = checksum(sum, one);
            int drawn = 0;
            for (DWORD c : one)
                drawn += (c & 0xffffff) != 0x203040;
            // At least an eighth of the target, more than 384 pixels, must differ from the clear
            // colour, or blank images could match each other.
            EXPECT_GT(drawn, int(kWidth * kHeight) / 8) << std::hex << "fvf " << l.fvf;
            EXPECT_EQ(indexed(l, words, stride), one) << std::hex << "fvf " << l.fvf << " " << v;
            EXPECT_EQ(buffered(l, words, stride), one) << std::hex << "fvf " << l.fvf << " " << v;
            // With runs of 4 instead of 1024, the 60 triangles no longer fit in one run.
            settings(3, 4);
            EXPECT_EQ(list(l, words, stride), one) << std::hex << "fvf " << l.fvf << " " << v;
            EXPECT_EQ(indexed(l, words, stride), one) << std::hex << "fvf " << l.fvf << " " << v;
        }
    }
    // The pixels the device drew for these triangles before lists took
    // their own way.
    EXPECT_EQ(sum, 0xa2a3366ccdfc6625ull) << std::hex << sum;
}

} // namespace
