// The stage's models on the software device, headless: the sky stays behind
// what is drawn after it, and a searchlight cone brightens what lies in front
// of its outer faces and darkens what lies behind its inner ones.
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/stage/SpotlightManager.h"
#include "src/stage/StageSky.h"
#include "tests/support/viewcamera.h"
#include "tools/databuilder/enginesession.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace
{
struct QuadSpec
{
    RwReal z;
    RwColorRGBA prelit;
    bool facingCamera = true;
};

// One atomic with one material: quads across the view at the given depths.
RwClump* quads(std::initializer_list<QuadSpec> specs)
{
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    const auto n = static_cast<RwInt32>(specs.size());
    RwGeometry* g = RwGeometryCreate(
        4 * n, 2 * n, rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYMODULATEMATERIALCOLOR);
    RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
    RwMaterial* m = RwMaterialCreate();
    RwInt32 k = 0;
    for (const QuadSpec& q : specs)
    {
        const std::array<RwV3d, 4> verts = {
            {{-200, -200, q.z}, {200, -200, q.z}, {200, 200, q.z}, {-200, 200, q.z}}};
        const auto v = static_cast<RwUInt16>(4 * k);
        for (int i = 0; i < 4; ++i)
        {
            mt->verts[v + i] = verts[static_cast<std::size_t>(i)];
            g->preLitColors[v + i] = q.prelit;
        }
        RwTriangle* t = &g->triangles[2 * k];
        if (q.facingCamera)
        {
            RwGeometrySetTriangleVertices(g, &t[0], v, v + 2, v + 1);
            RwGeometrySetTriangleVertices(g, &t[1], v, v + 3, v + 2);
        }
        else
        {
            RwGeometrySetTriangleVertices(g, &t[0], v, v + 1, v + 2);
            RwGeometrySetTriangleVertices(g, &t[1], v, v + 2, v + 3);
        }
        RwGeometrySetTriangleMaterial(g, &t[0], m);
        RwGeometrySetTriangleMaterial(g, &t[1], m);
        ++k;
    }
    RwMaterialDestroy(m);
    RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
    RwGeometryUnlock(g);
    RwAtomic* a = RwAtomicCreate();
    RwAtomicSetFrame(a, RwClumpGetFrame(clump));
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);
    RwClumpAddAtomic(clump, a);
    return clump;
}

class StageDrawing : public ::testing::Test, public ViewCamera
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(session.start(error)) << error;
        ASSERT_NO_FATAL_FAILURE(makeViewCamera(1000.0f));
    }
    void TearDown() override
    {
        destroyViewCamera();
        session.stop();
    }

    void begin(RwColorRGBA clear)
    {
        ASSERT_NE(RwCameraClear(camera, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
        ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    }
    // The centre pixel as 0xRRGGBB.
    RwUInt32 end()
    {
        RwCameraEndUpdate(camera);
        auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(colour, 0, rwRASTERLOCKREAD));
        if (pixels == nullptr) return 0xdeadbeef;
        const RwUInt32 centre = pixels[(colour->stride / 4) * 240 + 320] & 0xffffffu;
        RwRasterUnlock(colour);
        return centre;
    }
    static void expectColour(RwUInt32 got, double r, double g, double b)
    {
        EXPECT_NEAR(static_cast<double>((got >> 16) & 0xff), r, 2.0) << std::hex << got;
        EXPECT_NEAR(static_cast<double>((got >> 8) & 0xff), g, 2.0) << std::hex << got;
        EXPECT_NEAR(static_cast<double>(got & 0xff), b, 2.0) << std::hex << got;
    }

    databuilder::EngineSession session;
    // The names the suite's tests use.
    RwCamera*& camera = camera_;
    RwRaster*& colour = colour_;
};
} // namespace

TEST_F(StageDrawing, SkyStaysBehindWhatIsDrawnAfterIt)
{
    const RwColorRGBA blue{0, 0, 255, 255};
    const RwColorRGBA red{255, 0, 0, 255};
    RwClump* wall = quads({{80, red}});
    // Drawn the ordinary way, the near blue quad hides the farther red one.
    RwClump* plain = quads({{50, blue}});
    begin({0, 0, 0, 255});
    RwClumpRender(plain);
    RwClumpRender(wall);
    expectColour(end(), 0, 0, 255);
    RwClumpDestroy(plain);

    // As the sky it leaves no depth behind: the red quad shows.
    StageSky sky(camera, quads({{50, blue}}), nullptr, nullptr);
    begin({0, 0, 0, 255});
    sky.Render();
    RwClumpRender(wall);
    expectColour(end(), 255, 0, 0);
    // Alone, the sky is drawn.
    begin({0, 0, 0, 255});
    sky.Render();
    expectColour(end(), 0, 0, 255);
    sky.Release();
    RwClumpDestroy(wall);
}

TEST_F(StageDrawing, ConeBrightensThroughItsOuterFacesAndDarkensThroughItsInnerOnes)
{
    const RwColorRGBA white{255, 255, 255, 255};
    RwMatrix at{};
    _rwMatrixSetIdentity(&at);
    // Only an outer face toward the camera: the first pass adds the glow
    // (150, 150, 120) at alpha 120; the second pass draws inner faces only.
    {
        stage::SpotlightManager cones(camera, quads({{10, white, true}}), nullptr);
        cones.Add(&at, 0);
        begin({100, 100, 100, 255});
        cones.Render();
        const double rg = 100.0 + 150.0 * 120.0 / 255.0;
        const double b = 100.0 + 120.0 * 120.0 / 255.0;
        expectColour(end(), rg, rg, b);
        cones.Release();
    }
    // Only an inner face: the second pass takes nothing of its own colour
    // and keeps a share of what lies behind, the same in every channel.
    {
        stage::SpotlightManager cones(camera, quads({{10, white, false}}), nullptr);
        cones.Add(&at, 0);
        begin({100, 100, 100, 255});
        cones.Render();
        const RwUInt32 got = end();
        EXPECT_LT(got & 0xff, 100u) << std::hex << got;
        EXPECT_GT(got & 0xff, 0u) << std::hex << got;
        EXPECT_EQ((got >> 16) & 0xff, got & 0xff) << std::hex << got;
        EXPECT_EQ((got >> 8) & 0xff, got & 0xff) << std::hex << got;
        cones.Release();
    }
    // Out of view (behind the camera): nothing drawn.
    {
        stage::SpotlightManager cones(camera, quads({{10, white, true}}), nullptr);
        RwMatrix away = at;
        away.pos = {0, 0, -300};
        away.at = {0, 0, -1};
        cones.Add(&away, 0);
        begin({100, 100, 100, 255});
        cones.Render();
        expectColour(end(), 100, 100, 100);
        cones.Release();
    }
}
