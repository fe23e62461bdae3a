// Skinned rendering on the software device: bone matrices and the blending
// routines, the vertex buffers each device takes, the matrix cache, the
// normalisation rule, re-instancing, and a frame of a posed arm whose drawn
// vertices are checked against positions worked out here.
#include "engine/plugins/rpskind3d8.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpmatfxd3d8.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpd3d8pipes.h"
#include "engine/world/rpd3d8vertexbuffer.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/drawingengine.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
RwMatrix translation(RwReal x, RwReal y, RwReal z)
{
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    m.pos = {x, y, z};
    m.flags = rwMATRIXTYPEORTHONORMAL;
    return m;
}

// A rotation of `degrees` about z about the point (x, y, 0).
RwMatrix turnAbout(RwReal degrees, RwReal x, RwReal y)
{
    const RwReal a = degrees * 3.14159265358979f / 180.0f;
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    m.right = {std::cos(a), std::sin(a), 0};
    m.up = {-std::sin(a), std::cos(a), 0};
    m.at = {0, 0, 1};
    m.pos = {x - (x * std::cos(a) - y * std::sin(a)), y - (x * std::sin(a) + y * std::cos(a)), 0};
    m.flags = rwMATRIXTYPEORTHONORMAL;
    return m;
}

RwV3d apply(const RwMatrix& m, RwV3d p)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

void expectNear(RwV3d got, RwV3d want, RwReal tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

RwUInt32 bones(RwUInt8 b0, RwUInt8 b1 = 0, RwUInt8 b2 = 0, RwUInt8 b3 = 0)
{
    return static_cast<RwUInt32>(b0) | static_cast<RwUInt32>(b1) << 8 |
           static_cast<RwUInt32>(b2) << 16 | static_cast<RwUInt32>(b3) << 24;
}

// The matrix cache as the blending routines read it.
struct alignas(16) Matrices
{
    RwMatrix m[rwSKINMAXBONES];
};

// Blending runs over one buffer of position and normal (24 bytes a vertex).
std::vector<RwV3d> blend(RwInt32 path, const std::vector<RwV3d>& p, const std::vector<RwV3d>& n,
                         const std::vector<RwUInt32>& idx, const std::vector<RwMatrixWeights>& w,
                         RwInt32 weightsPerVertex, const Matrices& mats,
                         const std::vector<RwUInt8>& used = {})
{
    std::vector<RwUInt8> out(p.size() * 24);
    const RwSkinBlendJob job{p.data(),
                             n.empty() ? nullptr : n.data(),
                             idx.data(),
                             w.data(),
                             static_cast<RwUInt32>(p.size()),
                             weightsPerVertex,
                             static_cast<RwInt32>(used.size()),
                             used.data(),
                             mats.m,
                             out.data(),
                             24};
    if (path == rwSKINBLENDSSE)
        _rwSkinBlendSSE(&job);
    else
        _rwSkinBlendPortable(&job);
    std::vector<RwV3d> result(2 * p.size());
    for (std::size_t v = 0; v < p.size(); ++v)
    {
        std::memcpy(&result[2 * v], &out[24 * v], 12);
        std::memcpy(&result[2 * v + 1], &out[24 * v + 12], 12);
    }
    return result;
}

class SkinBlending : public ::testing::TestWithParam<RwInt32>
{
};

// The blending facts; both routines must give them.
TEST_P(SkinBlending, WeightsPickAndMixTransforms)
{
    Matrices mats{};
    for (RwMatrix& m : mats.m)
        m = translation(0, 0, 0);
    mats.m[1] = turnAbout(90, 0, 0);
    mats.m[2] = translation(10, 0, 0);
    mats.m[3] = translation(0, 20, 0);
    const RwReal nan = std::numeric_limits<RwReal>::quiet_NaN();
    mats.m[7] = translation(nan, nan, nan);
    for (RwMatrix& m : mats.m)
        m.flags = 0;

    const std::vector<RwV3d> p = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 0, 0}};
    const std::vector<RwV3d> n = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // {1,0,0,0} takes bone 1 alone; {0.5,0.5} averages 2 and 3 and never
    // reads bones 7 (NaN) in the third and fourth places; three weights mix.
    const std::vector<RwUInt32> idx = {bones(1, 7, 7, 7), bones(2, 3, 7, 7), bones(2, 3, 1, 7),
                                       bones(1)};
    const std::vector<RwMatrixWeights> w = {
        {1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 0.25f, 0.25f, 0}, {1, 0, 0, 0}};
    const auto out = blend(GetParam(), p, n, idx, w, 4, mats);
    // A single weight of 1 takes exactly the bone's transform.
    const RwV3d exact = apply(mats.m[1], p[0]);
    EXPECT_EQ(out[0].x, exact.x);
    EXPECT_EQ(out[0].y, exact.y);
    EXPECT_EQ(out[0].z, exact.z);
    expectNear(out[0], {-2, 1, 3});
    expectNear(out[1], {0, 1, 0});
    expectNear(out[2], {6, 12, 3});
    expectNear(out[3], {1, 0, 0});
    expectNear(out[4], {5.25f, 6.75f, 3});
    expectNear(out[5], {0.75f, 0.25f, 0});
    expectNear(out[6], {0, 1, 0});
    expectNear(out[7], {-1, 0, 0});

    // One weight per vertex and one used bone: every vertex takes that bone.
    const auto single =
        blend(GetParam(), {{1, 2, 3}}, {}, {bones(7)}, {{0.3f, 0, 0, 0}}, 1, mats, {2});
    expectNear(single[0], {11, 2, 3});
}

// Random skins: the SSE routine agrees with the portable one.
TEST(SkinBlendingPaths, SSEAgreesWithPortable)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<RwReal> r(-2, 2);
    Matrices mats{};
    for (RwMatrix& m : mats.m)
    {
        m.right = {r(rng), r(rng), r(rng)};
        m.up = {r(rng), r(rng), r(rng)};
        m.at = {r(rng), r(rng), r(rng)};
        m.pos = {r(rng), r(rng), r(rng)};
        m.flags = m.pad1 = m.pad2 = m.pad3 = 0;
    }
    for (RwInt32 wpv = 1; wpv <= 4; ++wpv)
    {
        std::vector<RwV3d> p, n;
        std::vector<RwUInt32> idx;
        std::vector<RwMatrixWeights> w;
        for (int v = 0; v < 500; ++v)
        {
            p.push_back({r(rng), r(rng), r(rng)});
            n.push_back({r(rng), r(rng), r(rng)});
            idx.push_back(rng());
            RwReal a = std::abs(r(rng)), b = std::abs(r(rng)) * (wpv > 1),
                   c = std::abs(r(rng)) * (wpv > 2), d = std::abs(r(rng)) * (wpv > 3);
            const RwReal s = a + b + c + d;
            w.push_back({a / s, b / s, c / s, d / s});
        }
        const auto portable = blend(rwSKINBLENDPORTABLE, p, n, idx, w, wpv, mats);
        const auto sse = blend(rwSKINBLENDSSE, p, n, idx, w, wpv, mats);
        for (std::size_t i = 0; i < portable.size(); ++i)
            expectNear(sse[i], portable[i], 1e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, SkinBlending,
                         ::testing::Values(rwSKINBLENDPORTABLE, rwSKINBLENDSSE));

// The engine on the software device with the plugins in the game's order, and
// a camera looking along +z at the origin from z = -10.
class SkinnedRender : public DrawingEngine
{
protected:
    virtual d3d8::DeviceProfile profile() const { return d3d8::mainProfile(); }

    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            startDrawing(profile(), DevicePipelines::beforePlugins,
                         {RwAnimationToolkitRegister, RwHierarchyPluginRegister,
                          RwSkinPluginRegister, RwMaterialEffectsPluginRegister}));
        const RwV3d back{0, 0, -10};
        RwFrameTranslate(frame_, &back, rwCOMBINEREPLACE);
        _rwSkinSetBlendPath(rwSKINBLENDAUTO);
    }

    void TearDown() override
    {
        for (RwClump* c : clumps_)
            RwClumpDestroy(c);
        for (RwHierarchy* h : hierarchies_)
            RwHierarchyDestroy(h);
        DrawingEngine::TearDown();
    }

    // An arm of two bones along +y: bone 0 from y = 0 to 1, bone 1 from 1 to
    // 2. Vertices in pairs (x = -0.2, 0.2) at y = 0, 0.5, 1, 1.5, 2; the pair
    // at the elbow is weighted half and half, above it bone 1 alone. Pre-lit
    // white, with normals and one coordinate set (a 36-byte vertex).
    RwAtomic* arm(RwMaterial* material = nullptr, RwColorRGBA prelit = {255, 255, 255, 255})
    {
        const RwUInt32 flags = rwGEOMETRYPOSITIONS | rwGEOMETRYNORMALS | rwGEOMETRYPRELIT |
                               rwGEOMETRYTEXTURED | rwGEOMETRYMODULATEMATERIALCOLOR;
        RwGeometry* g = RwGeometryCreate(10, 8, flags);
        EXPECT_NE(g, nullptr);
        RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
        std::vector<RwMatrixWeights> w;
        std::vector<RwUInt32> idx;
        for (int row = 0; row < 5; ++row)
            for (int side = 0; side < 2; ++side)
            {
                const int v = 2 * row + side;
                mt->verts[v] = {side == 0 ? -0.2f : 0.2f, 0.5f * row, 0};
                mt->normals[v] = {0, 0, -1};
                g->texCoords[0][v] = {static_cast<RwReal>(side), 0.25f * row};
                g->preLitColors[v] = prelit;
                if (row < 2)
                    w.push_back({1, 0, 0, 0}), idx.push_back(bones(0));
                else if (row == 2)
                    w.push_back({0.5f, 0.5f, 0, 0}), idx.push_back(bones(0, 1));
                else
                    w.push_back({1, 0, 0, 0}), idx.push_back(bones(1));
            }
        if (material == nullptr)
        {
            material = RwMaterialCreate();
            materials_.push_back(material);
        }
        for (int q = 0; q < 4; ++q)
        {
            const auto b = static_cast<RwUInt16>(2 * q);
            RwGeometrySetTriangleVertices(g, &g->triangles[2 * q], b, b + 3, b + 1);
            RwGeometrySetTriangleVertices(g, &g->triangles[2 * q + 1], b, b + 2, b + 3);
            RwGeometrySetTriangleMaterial(g, &g->triangles[2 * q], material);
            RwGeometrySetTriangleMaterial(g, &g->triangles[2 * q + 1], material);
        }
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        RwGeometryUnlock(g);
        // Inverse bind matrices: the bones' joints at y = 0 and y = 1.
        const RwMatrix inverse[2] = {translation(0, 0, 0), translation(0, -1, 0)};
        RwSkin* skin = RwSkinCreate(10, 2, w.data(), idx.data(), inverse);
        EXPECT_NE(skin, nullptr);
        EXPECT_EQ(RwGeometrySetSkin(g, skin), g);
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetFrame(a, RwClumpGetFrame(clump));
        RwAtomicSetGeometry(a, g, 0);
        RwGeometryDestroy(g);
        RwClumpAddAtomic(clump, a);
        RwSkinAtomicSetType(a, rwSKINTYPEGENERIC);
        clumps_.push_back(clump);
        for (RwMaterial* m : materials_)
            RwMaterialDestroy(m);
        materials_.clear();
        return a;
    }

    // A two-node hierarchy whose matrices are the world matrices of the
    // bones: bone 0 at the origin, bone 1 at the elbow turned by `elbow`.
    RwHierarchy* pose(RwReal elbow, RwInt32 nodes = 2)
    {
        RwHierarchy* h = RwHierarchyCreate(nodes, nullptr, nullptr, 0, 36);
        EXPECT_NE(h, nullptr);
        hierarchies_.push_back(h);
        setPose(h, elbow);
        return h;
    }

    static void setPose(RwHierarchy* h, RwReal elbow)
    {
        h->pMatrixArray[0] = translation(0, 0, 0);
        for (RwInt32 i = 1; i < h->numNodes; ++i)
        {
            const RwMatrix joint = translation(0, 1, 0);
            const RwMatrix turn = turnAbout(elbow, 0, 1);
            RwMatrixMultiply(&h->pMatrixArray[i], &joint, &turn);
        }
    }

    // Where the arm's vertex v goes in that pose.
    static RwV3d expected(RwV3d bind, int v, RwReal elbow)
    {
        const RwV3d straight = bind;
        const RwV3d turned = apply(turnAbout(elbow, 0, 1), bind);
        const int row = v / 2;
        if (row < 2) return straight;
        if (row > 2) return turned;
        return {0.5f * (straight.x + turned.x), 0.5f * (straight.y + turned.y),
                0.5f * (straight.z + turned.z)};
    }

    // Renders the atomics in one camera update.
    void render(std::initializer_list<RwAtomic*> atomics)
    {
        RwColorRGBA clear{0, 0, 0, 255};
        ASSERT_NE(RwCameraClear(camera_, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
        ASSERT_NE(RwCameraBeginUpdate(camera_), nullptr);
        for (RwAtomic* a : atomics)
            EXPECT_NE(RwAtomicRender(a), nullptr);
        RwCameraEndUpdate(camera_);
    }

    static RwD3D8InstanceRecord* records(RwAtomic* a)
    {
        RwResourceEntry* e = a->geometry->instanceData;
        return e != nullptr ? RwD3D8InstanceDataGetRecords(RwD3D8InstanceDataOf(e)) : nullptr;
    }

    // The drawn vertex v of the atomic's first record (position, normal,
    // colour, coordinates), read from the buffer the record draws from.
    struct Drawn
    {
        RwV3d position, normal;
        RwUInt32 colour;
        RwTexCoords uv;
    };
    static Drawn drawn(RwAtomic* a, RwUInt32 v)
    {
        Drawn d{};
        RwD3D8InstanceRecord* r = records(a);
        EXPECT_NE(r, nullptr);
        if (r == nullptr) return d;
        BYTE* data = nullptr;
        const RwUInt32 first = r->baseIndex - r->minVertexIndex;
        EXPECT_GE(r->vertexBuffer->Lock((first + v) * r->stride, r->stride, &data, 0), 0);
        std::memcpy(&d.position, data, 12);
        std::memcpy(&d.normal, data + 12, 12);
        std::memcpy(&d.colour, data + 24, 4);
        std::memcpy(&d.uv, data + 28, 8);
        r->vertexBuffer->Unlock();
        return d;
    }

    RwUInt32 pixel(int x, int y)
    {
        auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(colour_, 0, rwRASTERLOCKREAD));
        const RwUInt32 p = pixels[(colour_->stride / 4) * y + x] & 0xffffffu;
        RwRasterUnlock(colour_);
        return p;
    }

    // The screen pixel of a point in the atomic's (identity) world; looking
    // along +z, the camera's right is world -x.
    static void project(RwV3d p, int& x, int& y)
    {
        const RwReal z = p.z + 10;
        x = static_cast<int>(std::lround(320 - 320 * (p.x / z) / 0.5f));
        y = static_cast<int>(std::lround(240 - 240 * (p.y / z) / 0.375f));
    }

    std::vector<RwClump*> clumps_;
    std::vector<RwHierarchy*> hierarchies_;
    std::vector<RwMaterial*> materials_;
};

TEST_F(SkinnedRender, FrameOfAPosedArmDrawsTheBlendedVertices)
{
    RwAtomic* a = arm();
    RwAtomicSetSkinHierarchy(a, pose(90));
    for (RwInt32 path : {rwSKINBLENDPORTABLE, rwSKINBLENDSSE})
    {
        SCOPED_TRACE(path);
        _rwSkinSetBlendPath(path);
        render({a});
        const RwMorphTarget* mt = RwGeometryGetMorphTarget(a->geometry, 0);
        for (RwUInt32 v = 0; v < 10; ++v)
            expectNear(drawn(a, v).position, expected(mt->verts[v], static_cast<int>(v), 90));
        // The forearm turned left: its far end is drawn at (-1, 1), the
        // straight arm's would have been at (0, 2).
        int x, y;
        project({-0.9f, 1.0f, 0}, x, y);
        EXPECT_NE(pixel(x, y), 0u);
        project({0, 1.9f, 0}, x, y);
        EXPECT_EQ(pixel(x, y), 0u);
    }
    // The device's layout: normals, a colour and one coordinate set.
    EXPECT_EQ(records(a)->stride, 36u);
    EXPECT_EQ(records(a)->vertexShader,
              static_cast<RwUInt32>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    const Drawn top = drawn(a, 9);
    expectNear(top.normal, {0, 0, -1});
    EXPECT_EQ(top.uv.u, 1.0f);
    EXPECT_EQ(top.uv.v, 1.0f);
}

TEST_F(SkinnedRender, BoneMatricesOfEachHierarchyKind)
{
    RwAtomic* a = arm();
    RwHierarchy* h = pose(0);
    // The hierarchy in the bind pose under an identity atomic frame: every
    // bone matrix is the identity, so the output is the input.
    _rwSkinComputeMatrices(RwGeometryGetSkin(a->geometry), h, RwAtomicGetFrame(a),
                           RwSkinGetMatrixCache());
    for (int i = 0; i < 2; ++i)
        expectNear(apply(RwSkinGetMatrixCache()[i], {3, 4, 5}), {3, 4, 5});

    // The atomic's frame moved by (0, 0, 5): the hierarchy's world-space
    // matrices are taken back into the atomic's space.
    const RwV3d along{0, 0, 5};
    RwFrameTranslate(RwAtomicGetFrame(a), &along, rwCOMBINEREPLACE);
    _rwSkinComputeMatrices(RwGeometryGetSkin(a->geometry), h, RwAtomicGetFrame(a),
                           RwSkinGetMatrixCache());
    expectNear(apply(RwSkinGetMatrixCache()[1], {0, 1, 0}), {0, 1, -5});
    // Local-space matrices are used as they are.
    h->flags |= rwHIERARCHYLOCALSPACEMATRICES;
    _rwSkinComputeMatrices(RwGeometryGetSkin(a->geometry), h, RwAtomicGetFrame(a),
                           RwSkinGetMatrixCache());
    expectNear(apply(RwSkinGetMatrixCache()[1], {0, 1, 0}), {0, 1, 0});
    // Without matrices the node frames' world matrices are read.
    RwHierarchy* frames = RwHierarchyCreate(2, nullptr, nullptr, rwHIERARCHYNOMATRICES, 36);
    hierarchies_.push_back(frames);
    RwFrame* bone1 = RwFrameCreate();
    const RwV3d up{0, 3, 5};
    RwFrameTranslate(bone1, &up, rwCOMBINEREPLACE);
    frames->pNodeInfo[1].pFrame = bone1;
    _rwSkinComputeMatrices(RwGeometryGetSkin(a->geometry), frames, RwAtomicGetFrame(a),
                           RwSkinGetMatrixCache());
    expectNear(apply(RwSkinGetMatrixCache()[1], {0, 1, 0}), {0, 3, 0});
    RwFrameDestroy(bone1);
}

TEST_F(SkinnedRender, HardwareTransformTakesTheDynamicBuffer)
{
    RwAtomic* a = arm();
    RwAtomicSetSkinHierarchy(a, pose(30));
    render({a});
    EXPECT_EQ(records(a)->sharedBuffer, 0);
    EXPECT_EQ(_rwD3D8VertexBufferPoolCountBuffers(records(a)->vertexShader), 0u);

    // A material drawn as a bump map needs a range of its own.
    RwMaterial* bumpy = RwMaterialCreate();
    RwMaterialSetEffectType(bumpy, rwMATFXEFFECTBUMPMAP);
    RwAtomic* b = arm(bumpy);
    RwMaterialDestroy(bumpy);
    RwAtomicSetSkinHierarchy(b, pose(30));
    EXPECT_TRUE(RwSkinAtomicNeedsStaticBuffer(b));
    render({b});
    EXPECT_EQ(records(b)->sharedBuffer, 1);
}

TEST_F(SkinnedRender, WithoutAHierarchyTheBindPoseIsDrawnUnblended)
{
    RwAtomic* a = arm();
    const RwUInt32 fills = _rwSkinMatrixCacheFills();
    render({a});
    EXPECT_EQ(_rwSkinMatrixCacheFills(), fills);
    EXPECT_EQ(records(a)->sharedBuffer, 1);
    expectNear(drawn(a, 9).position, {0.2f, 2, 0});

    // A hierarchy with fewer nodes than the skin has bones would index
    // matrices that were never made: the bind pose is drawn instead.
    RwAtomicSetSkinHierarchy(a, pose(90, 1));
    render({a});
    EXPECT_EQ(_rwSkinMatrixCacheFills(), fills);
    expectNear(drawn(a, 9).position, {0.2f, 2, 0});

    // Blended, then unblended again: the range is refilled with the bind pose.
    RwAtomicSetSkinHierarchy(a, pose(90));
    render({a});
    expectNear(drawn(a, 9).position, expected({0.2f, 2, 0}, 9, 90));
    RwAtomicSetSkinHierarchy(a, nullptr);
    render({a});
    expectNear(drawn(a, 9).position, {0.2f, 2, 0});
}

TEST_F(SkinnedRender, MatrixCacheIsSharedWithinAFrame)
{
    // Two atomics on one frame, hierarchy and skin: one fill per frame.
    RwAtomic* a = arm();
    RwAtomic* b = RwAtomicCreate();
    RwAtomicSetFrame(b, RwAtomicGetFrame(a));
    RwAtomicSetGeometry(b, a->geometry, 0);
    RwClumpAddAtomic(RwAtomicGetClump(a), b);
    RwSkinAtomicSetType(b, rwSKINTYPEGENERIC);
    RwHierarchy* h = pose(45);
    RwAtomicSetSkinHierarchy(a, h);
    RwAtomicSetSkinHierarchy(b, h);
    const RwUInt32 fills = _rwSkinMatrixCacheFills();
    render({a, b});
    EXPECT_EQ(_rwSkinMatrixCacheFills(), fills + 1);
    render({a, b});
    EXPECT_EQ(_rwSkinMatrixCacheFills(), fills + 2);

    // Another skin on the same hierarchy and frame does not take the first
    // skin's matrices: its bind pose differs.
    RwAtomic* c = arm();
    RwAtomicSetFrame(c, RwAtomicGetFrame(a));
    RwSkin* other = RwGeometryGetSkin(c->geometry);
    other->inverseMatrices[1] = translation(0, -2, 0);
    RwAtomicSetSkinHierarchy(c, h);
    render({a, c});
    EXPECT_EQ(_rwSkinMatrixCacheFills(), fills + 4);
    // Vertex 9 under bone 1 with a joint placed at y = 2 in the bind pose.
    expectNear(drawn(c, 9).position,
               apply(turnAbout(45, 0, 1), apply(translation(0, -1, 0), {0.2f, 2, 0})));
}

TEST_F(SkinnedRender, ColoursAreModulatedAndWrittenAsDeviceColours)
{
    RwMaterial* m = RwMaterialCreate();
    m->color = {128, 255, 0, 255};
    RwAtomic* a = arm(m, {200, 100, 50, 254});
    RwMaterialDestroy(m);
    RwAtomicSetSkinHierarchy(a, pose(10));
    render({a});
    // 200 x (128 + 1) >> 8 = 100; 100 x 256 >> 8 = 100; 50 x 1 >> 8 = 0.
    EXPECT_EQ(drawn(a, 0).colour, 0xFE646400u);
    EXPECT_EQ(records(a)->vertexAlpha, 1);
}

TEST_F(SkinnedRender, MeshChangesAndEvictionInstanceAgain)
{
    RwAtomic* a = arm();
    RwAtomicSetSkinHierarchy(a, pose(90));
    render({a});
    RwResourceEntry* first = a->geometry->instanceData;
    ASSERT_NE(first, nullptr);
    // A new mesh header serial: the data is made again.
    a->geometry->meshHeader->serialNum++;
    render({a});
    ASSERT_NE(a->geometry->instanceData, nullptr);
    EXPECT_EQ(RwD3D8InstanceDataOf(a->geometry->instanceData)->serialNum,
              a->geometry->meshHeader->serialNum);
    // Evicted by the arena: the next frame instances again and draws right.
    RwResourcesFreeEntry(a->geometry->instanceData);
    EXPECT_EQ(a->geometry->instanceData, nullptr);
    render({a});
    ASSERT_NE(a->geometry->instanceData, nullptr);
    expectNear(drawn(a, 9).position, expected({0.2f, 2, 0}, 9, 90));
}

TEST_F(SkinnedRender, EffectsTypeDrawsThroughTheEffectsCallback)
{
    RwAtomic* a = arm();
    RwSkinAtomicSetType(a, rwSKINTYPEMATFX);
    RwPipelineNode* node =
        RwPipelineFindNamedNode(a->pipeline, "nodeD3D8SkinAtomicAllInOne.csl", nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<RwSkinNodeCallbacks*>(node->privateData)->render,
              &RwMaterialEffectsRenderCallback);
    RwAtomicSetSkinHierarchy(a, pose(90));
    render({a});
    expectNear(drawn(a, 9).position, expected({0.2f, 2, 0}, 9, 90));
}

// Lighting on: a device with hardware transform and lighting always
// normalises; without it, only a world matrix that scales.
class SkinnedRenderSoftwareTnL : public SkinnedRender
{
protected:
    d3d8::DeviceProfile profile() const override { return d3d8::noHardwareTnLProfile(); }
};

void lightingOn(RwAtomic* a)
{
    auto* cb = static_cast<RwSkinNodeCallbacks*>(
        RwPipelineFindNamedNode(a->pipeline, "nodeD3D8SkinAtomicAllInOne.csl", nullptr, nullptr)
            ->privateData);
    cb->lighting = [](RwAtomic*) { RwD3D8SetRenderState(D3DRS_LIGHTING, 1); };
}

RwUInt32 normalizeState()
{
    RwUInt32 v = 0;
    RwD3D8GetRenderState(D3DRS_NORMALIZENORMALS, &v);
    return v;
}

TEST_F(SkinnedRenderSoftwareTnL, NormalsAreNormalisedUnderAScalingWorldMatrix)
{
    RwAtomic* a = arm();
    RwAtomicSetSkinHierarchy(a, pose(30));
    lightingOn(a);
    render({a});
    EXPECT_EQ(normalizeState(), 0u);
    EXPECT_EQ(records(a)->sharedBuffer, 1); // no hardware transform: a static range
    const RwV3d twice{2, 2, 2};
    RwFrameScale(RwAtomicGetFrame(a), &twice, rwCOMBINEREPLACE);
    render({a});
    EXPECT_EQ(normalizeState(), 1u);
}

TEST_F(SkinnedRender, HardwareTransformAlwaysNormalisesLitSkins)
{
    RwAtomic* a = arm();
    RwAtomicSetSkinHierarchy(a, pose(30));
    lightingOn(a);
    render({a});
    EXPECT_EQ(normalizeState(), 1u);
}
} // namespace
