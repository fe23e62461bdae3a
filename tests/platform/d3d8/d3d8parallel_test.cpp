// Large triangle draws assemble runs of primitives on several threads: the
// pixels stay those of one thread whatever the thread count and run size,
// through lists, strips (alternate winding), fans, indexed meshes with shared
// vertices, clipping, culling and flat shading; and for untransformed
// vertices (lists straight from the vertex data, lists from a vertex buffer,
// indexed lists, lit and unlit) they are the pixels the device drew before
// those took the threads.
#include "d3d8drawfixture.h"

#include "platform/d3d8/d3d8device.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{

class ParallelDraw : public DrawTest
{
protected:
    void settings(int threads, UINT run)
    {
        auto* device = static_cast<d3d8::Device*>(dev);
        device->workerThreads = threads;
        device->parallelMinPixels = 0;
        device->parallelRunPrimitives = run;
    }

    std::vector<DWORD> scene()
    {
        clear(0xff102030);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> pos(-6.0f, 70.0f), depth(0.0f, 1.0f),
            unit(-1.0f, 1.0f);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        auto colour = [&] { return static_cast<DWORD>(random()) | 0x40000000u; };

        // Small and larger triangles in a list; then a strip and a fan, culled
        // one way and shaded flat.
        std::vector<Vertex2D> v;
        for (int i = 0; i < 700; ++i)
        {
            const float x = pos(random), y = pos(random) * 0.75f, s = i % 7 == 0 ? 20.0f : 3.0f;
            for (int k = 0; k < 3; ++k)
                v.push_back({x + s * unit(random), y + s * unit(random), depth(random), 1.0f,
                             colour(), 0, 0});
        }
        draw2D(D3DPT_TRIANGLELIST, 700, v.data());
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        v.clear();
        for (int i = 0; i < 402; ++i)
            v.push_back({float(i % 67), 10.0f + 8.0f * float(i & 1) + unit(random), depth(random),
                         1.0f, colour(), 0, 0});
        draw2D(D3DPT_TRIANGLESTRIP, 400, v.data());
        v.clear();
        v.push_back({32.0f, 24.0f, 0.3f, 1.0f, colour(), 0, 0});
        for (int i = 0; i <= 300; ++i)
        {
            const float a = 6.2831853f * float(i) / 300.0f;
            v.push_back({32.0f + 30.0f * std::cos(a), 24.0f + 30.0f * std::sin(a), depth(random),
                         1.0f, colour(), 0, 0});
        }
        draw2D(D3DPT_TRIANGLEFAN, 300, v.data());
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);

        // An indexed mesh in perspective reaching past the near plane and
        // the sides, so that triangles are clipped; its vertices are shared.
        D3DMATRIX id{}, proj{};
        id._11 = id._22 = id._33 = id._44 = 1.0f;
        proj._11 = proj._22 = 1.0f;
        proj._33 = 100.0f / 99.0f;
        proj._34 = 1.0f;
        proj._43 = -100.0f / 99.0f;
        dev->SetTransform(D3DTS_WORLD, &id);
        dev->SetTransform(D3DTS_VIEW, &id);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        constexpr int kSide = 30;
        std::vector<Vertex3D> mesh;
        for (int j = 0; j <= kSide; ++j)
            for (int i = 0; i <= kSide; ++i)
                mesh.push_back({float(i) / 6.0f - 2.5f, -1.0f + 0.1f * unit(random),
                                0.5f + float(j) / 4.0f, 0, 1, 0, colour(), 0, 0});
        std::vector<WORD> indices;
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
            {
                const auto a = WORD(j * (kSide + 1) + i), b = WORD(a + 1), c = WORD(a + kSide + 1),
                           d = WORD(c + 1);
                for (WORD k : {a, b, c, b, d, c})
                    indices.push_back(k);
            }
        EXPECT_EQ(dev->SetVertexShader(0x152), D3D_OK);
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(mesh.size()),
                                              UINT(indices.size() / 3), indices.data(),
                                              D3DFMT_INDEX16, mesh.data(), sizeof(Vertex3D)),
                  D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        return readBackBuffer();
    }
};

// Untransformed vertices through a perspective camera: small triangles at
// random places and depths, a few reaching across the whole target, some
// crossing the near plane and the sides (clipped). Drawn as one list from
// user memory, a list from a vertex buffer from a start vertex, an indexed
// list from buffers with a base vertex, the same lit by a directional
// light, and a list culled and shaded flat.
class TransformedParallelDraw : public ParallelDraw
{
protected:
    struct Plain // FVF 0x142
    {
        float x, y, z;
        DWORD colour;
        float u, v;
    };

    void TearDown() override
    {
        if (dev)
        {
            dev->SetStreamSource(0, nullptr, 0);
            dev->SetIndices(nullptr, 0);
        }
        for (IUnknown* r : buffers_)
            r->Release();
        buffers_.clear();
        ParallelDraw::TearDown();
    }

    template <class V> IDirect3DVertexBuffer8* vertexBuffer(const std::vector<V>& v, DWORD fvf)
    {
        IDirect3DVertexBuffer8* vb = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(UINT(v.size() * sizeof(V)), D3DUSAGE_WRITEONLY, fvf,
                                          D3DPOOL_MANAGED, &vb),
                  D3D_OK);
        BYTE* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, v.data(), v.size() * sizeof(V));
        vb->Unlock();
        buffers_.push_back(vb);
        return vb;
    }

    IDirect3DIndexBuffer8* indexBuffer(const std::vector<WORD>& indices)
    {
        IDirect3DIndexBuffer8* ib = nullptr;
        EXPECT_EQ(dev->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY,
                                         D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
                  D3D_OK);
        BYTE* p = nullptr;
        EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        std::memcpy(p, indices.data(), indices.size() * 2);
        ib->Unlock();
        buffers_.push_back(ib);
        return ib;
    }

    std::vector<DWORD> transformedScene(IDirect3DTexture8* tex)
    {
        clear(0xff102030);
        D3DMATRIX world{}, view{}, projection{};
        world._11 = world._22 = world._33 = world._44 = 1.0f;
        view = world;
        world._41 = 0.25f;
        view._42 = 0.1f;
        view._43 = 3.0f;
        // A 90-degree perspective, near 1, far 20.
        projection._11 = projection._22 = 1.0f;
        projection._33 = 20.0f / 19.0f;
        projection._34 = 1.0f;
        projection._43 = -20.0f / 19.0f;
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &projection);
        dev->SetTexture(0, tex);
        dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

        std::mt19937 random(23);
        std::uniform_real_distribution<float> xy(-4.0f, 4.0f), z(-2.5f, 9.0f), unit(-1.0f, 1.0f),
            uv(-2.0f, 2.0f);
        // About one pixel is 0.03 of a unit at depth 1 in front of the
        // camera; every 50th triangle is large.
        auto triangles = [&](int count, auto make)
        {
            using V = decltype(make(0.0f, 0.0f, 0.0f));
            std::vector<V> v;
            for (int t = 0; t < count; ++t)
            {
                const float x = xy(random), y = xy(random) * 0.75f, d = z(random);
                const float size = t % 50 == 0 ? 4.0f : 0.12f * (d + 3.0f);
                for (int k = 0; k < 3; ++k)
                    v.push_back(make(x + size * unit(random), y + size * unit(random),
                                     d + 0.2f * unit(random)));
            }
            return v;
        };
        auto colour = [&] { return static_cast<DWORD>(random()) | 0x60000000u; };
        const std::vector<Plain> plain =
            triangles(3000, [&](float x, float y, float d)
                      { return Plain{x, y, d, colour(), uv(random), uv(random)}; });
        const std::vector<Vertex3D> normals =
            triangles(3000,
                      [&](float x, float y, float d) {
                          return Vertex3D{x,     y,        d,          unit(random), unit(random),
                                          -1.0f, colour(), uv(random), uv(random)};
                      });
        // Indices of each triangle's own vertices, in a shuffled triangle
        // order, from a base vertex of 3.
        std::vector<int> order(2999);
        for (int t = 0; t < 2999; ++t)
            order[std::size_t(t)] = t;
        std::shuffle(order.begin(), order.end(), random);
        std::vector<WORD> indices;
        for (int t : order)
            for (int k = 0; k < 3; ++k)
                indices.push_back(static_cast<WORD>(3 * t + k));

        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->SetVertexShader(0x142), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 3000, plain.data(), sizeof(Plain)),
                  D3D_OK);
        EXPECT_EQ(dev->SetStreamSource(0, vertexBuffer(plain, 0x142), sizeof(Plain)), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2990), D3D_OK);
        EXPECT_EQ(dev->SetIndices(indexBuffer(indices), 3), D3D_OK);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 2997, 0, 2999), D3D_OK);
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 0.8f, 0.6f, 1.0f};
        light.Direction = {0.3f, -0.5f, 0.8f};
        EXPECT_EQ(dev->SetLight(0, &light), D3D_OK);
        EXPECT_EQ(dev->LightEnable(0, TRUE), D3D_OK);
        dev->SetRenderState(D3DRS_LIGHTING, TRUE);
        dev->SetRenderState(D3DRS_AMBIENT, 0xff202020u);
        dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
        EXPECT_EQ(dev->SetVertexShader(0x152), D3D_OK);
        EXPECT_EQ(dev->SetStreamSource(0, vertexBuffer(normals, 0x152), sizeof(Vertex3D)), D3D_OK);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 2997, 0, 2999), D3D_OK);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        EXPECT_EQ(dev->SetVertexShader(0x142), D3D_OK);
        EXPECT_EQ(
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2500, plain.data() + 1500, sizeof(Plain)),
            D3D_OK);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        return readBackBuffer();
    }

    std::vector<IUnknown*> buffers_;
};

TEST_F(TransformedParallelDraw, AnyThreadCountAndRunSizeGivesThePixelsDrawnBefore)
{
    IDirect3DTexture8* tex =
        texture(16, 16, D3DFMT_A8R8G8B8,
                [](UINT x, UINT y, UINT)
                { return 0xa0000000u | (x * 16) << 16 | (y * 16) << 8 | ((x ^ y) * 16); });
    settings(1, 1024);
    const std::vector<DWORD> one = transformedScene(tex);
    int drawn = 0;
    for (DWORD c : one)
        drawn += (c & 0xffffff) != 0x102030;
    ASSERT_GT(drawn, int(kWidth * kHeight) * 3 / 4);
    // The pixels of the device before untransformed lists went straight to
    // the rasteriser and runs kept their triangles by band.
    EXPECT_EQ(pixelChecksum(one), 0xf2e8198b586fd716ull) << std::hex << pixelChecksum(one);
    for (UINT run : {1u, 7u, 100u, 5000u})
        for (int threads : {2, 3, 8})
        {
            settings(threads, run);
            EXPECT_EQ(transformedScene(tex), one) << threads << " threads, runs of " << run;
        }
}

TEST_F(ParallelDraw, AnyThreadCountAndRunSizeGivesTheOneThreadPixels)
{
    settings(1, 1024);
    const std::vector<DWORD> one = scene();
    int drawn = 0;
    for (DWORD c : one)
        drawn += (c & 0xffffff) != 0x102030;
    ASSERT_GT(drawn, int(kWidth * kHeight) / 2);
    // Runs of one primitive (a round holds fewer than the draw, so a draw
    // takes several), of a few, and of more than a draw holds (one thread
    // assembles).
    for (UINT run : {1u, 7u, 100u, 5000u})
        for (int threads : {2, 3, 8})
        {
            settings(threads, run);
            EXPECT_EQ(scene(), one) << threads << " threads, runs of " << run;
        }
}

} // namespace
