// Large triangle draws assemble runs of primitives on several threads: the
// pixels stay those of one thread whatever the thread count and run size,
// through lists, strips (alternate winding), fans, indexed meshes with shared
// vertices, clipping, culling and flat shading.
#include "d3d8drawfixture.h"

#include "platform/d3d8/d3d8device.h"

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
