/*
 * Draws models and a world sector through the default device pipelines on a software device, then
 * checks the centre pixel and the instanced data behind it. In most tests model() builds a quad,
 * writes it to a memory stream and reads it back, so what is drawn has been through the file
 * format; render() then clears, draws and returns one pixel. The first draw turns a geometry into
 * vertex and index buffers described by records, and later draws reuse or refill them. That data
 * hangs on the geometry, on the sector, or on the atomic itself when it morphs. World, camera,
 * lights and clumps are shared through the fixture, which takes them apart in a fixed order.
 */
#include "engine/world/rpd3d8pipes.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/drawingengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rpd3d8pipes_test {

namespace
{
// The pipelines on the software device in the game's mode, with a camera
// looking along +z at a quad that fills the view.
class Pipelines : public DrawingEngine
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // A fatal failure inside a helper leaves just the helper, so it is passed on here to stop
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(startDrawing(d3d8::mainProfile(), DevicePipelines::atOpen));
    }

    // Lights and clumps leave the world before they are destroyed, and the world goes after them.
    // The camera is taken out but not destroyed, because it belongs to the base fixture.
    void TearDown() override
    {
        for (RwLight* l : lights_)
        {
            if (world_ != nullptr) RwWorldRemoveLight(world_, l);
            RwFrame* f = RwLightGetFrame(l);
            RwLightDestroy(l);
            if (f != nullptr) RwFrameDestroy(f);
        }
        for (RwClump* c : clumps_)
        {
            // Few tests put their clump into the world, so the clump itself is asked whether it is
            // in one.
            if (RwClumpGetWorld(c) != nullptr) RwWorldRemoveClump(RwClumpGetWorld(c), c);
            RwClumpDestroy(c);
        }
        if (world_ != nullptr)
        {
            RwWorldRemoveCamera(world_, camera_);
            RwWorldDestroy(world_);
        }
        DrawingEngine::TearDown();
    }

    // A named one-colour texture with alpha in the current dictionary.
    void addTexture(const char* name, RwColorRGBA colour)
    {
        ASSERT_NE(oneColourTexture(name, colour, true), nullptr);
    }

    struct Quad
    {
        // These flags decide which vertex arrays the geometry gets; a colour or texture without
        // its flag has no array to go into.
        RwUInt32 flags;
        RwColorRGBA material;
        RwColorRGBA prelit;
        const char* texture; // 0: untextured
        RwReal z;
    };

    // A model of one atomic with a quad at depth z, written and read back;
    // native holds its instanced data instead of its vertices.
    RwClump* model(const Quad& q, bool native = false)
    {
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        RwGeometry* g = RwGeometryCreate(4, 2, q.flags);
        EXPECT_NE(g, nullptr);
        if (g == nullptr) return nullptr;
        // At a depth of 10 a quad reaching 20 units to each side covers the view, so the centre
        // pixel is sure to fall on it.
        const std::array<RwV3d, 4> verts = {
            {{-20, -20, q.z}, {20, -20, q.z}, {20, 20, q.z}, {-20, 20, q.z}}};
        const std::array<RwTexCoords, 4> uv = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
        RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
        for (int i = 0; i < 4; ++i)
        {
            mt->verts[i] = verts[i];
            // Texture coordinates, pre-lit colours and normals are null when their flag isn't set,
            // hence the checks.
            if (g->texCoords[0] != nullptr) g->texCoords[0][i] = uv[i];
            if (g->preLitColors != nullptr) g->preLitColors[i] = q.prelit;
            // The normals point back at the camera, against the +z direction in which an unrotated
            // directional light shines.
            if (mt->normals != nullptr) mt->normals[i] = {0, 0, -1};
        }
        RwMaterial* m = RwMaterialCreate();
        m->color = q.material;
        if (q.texture != nullptr)
        {
            RwTexture* t = RwTexDictionaryFindTexture(dictionary(), q.texture);
            EXPECT_NE(t, nullptr);
            RwMaterialSetTexture(m, t);
        }
        RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 2, 1);
        RwGeometrySetTriangleVertices(g, &g->triangles[1], 0, 3, 2);
        RwGeometrySetTriangleMaterial(g, &g->triangles[0], m);
        RwGeometrySetTriangleMaterial(g, &g->triangles[1], m);
        // The triangles hold the material from here on, so the local reference can go.
        RwMaterialDestroy(m);
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        // Unlocking builds the meshes from the triangles, so corners and materials have to be in
        // place by now.
        RwGeometryUnlock(g);
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetFrame(a, RwClumpGetFrame(clump));
        RwAtomicSetGeometry(a, g, 0);
        // The atomic keeps the geometry alive, so g and mt stay usable until the clump is
        // destroyed below.
        RwGeometryDestroy(g);
        RwClumpAddAtomic(clump, a);
        // A native geometry is written without its vertex arrays.
        const RwGeometry kept = *g;
        const RwMorphTarget keptTarget = *mt;
        if (native)
        {
            // The instanced data is made by drawing, so a native model has to be drawn once before
            // it can be written.
            render(clump);
            EXPECT_NE(g->instanceData, nullptr);
            g->flags |= rwGEOMETRYNATIVE;
            // Only the pointers are cleared. The arrays stay allocated and are reachable through
            // the two copies taken above.
            g->triangles = nullptr;
            g->preLitColors = nullptr;
            g->texCoords[0] = nullptr;
            mt->verts = nullptr;
            mt->normals = nullptr;
        }

        // With no buffer given, the stream allocates one and hands it back through memory on
        // closing; it is released with RwFree below.
        RwMemory memory{nullptr, 0};
        RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
        EXPECT_NE(RwClumpStreamWrite(clump, out), nullptr);
        RwStreamClose(out, &memory);
        // The pointers go back before the clump is destroyed, so that the geometry is torn down
        // with the arrays it was created with. For a model that isn't native this writes back the
        // same values.
        g->flags = kept.flags;
        g->triangles = kept.triangles;
        g->preLitColors = kept.preLitColors;
        g->texCoords[0] = kept.texCoords[0];
        *mt = keptTarget;
        RwClumpDestroy(clump);
        // Kept so that a test can damage the bytes and read them again.
        lastFile_.assign(memory.start, memory.start + memory.length);
        RwFree(memory.start);
        RwClump* read = readClump(lastFile_);
        EXPECT_NE(read, nullptr);
        if (read != nullptr) clumps_.push_back(read);
        return read;
    }

    // Returns null both when the file has no clump chunk and when the clump is refused. The vector
    // isn't const because the stream's memory block takes a writable pointer.
    static RwClump* readClump(std::vector<RwUInt8>& file)
    {
        RwMemory memory{file.data(), static_cast<RwUInt32>(file.size())};
        RwStream* in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwClump* read = nullptr;
        if (RwStreamFindChunk(in, rwID_CLUMP, nullptr, nullptr)) read = RwClumpStreamRead(in);
        RwStreamClose(in, &memory);
        return read;
    }

    // The callback stores its atomic and returns null, which ends the walk after the first one. It
    // captures nothing, as it has to convert to a plain function pointer, so the result travels
    // through data. An empty clump gives null.
    static RwAtomic* firstAtomic(RwClump* clump)
    {
        RwAtomic* found = nullptr;
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void* data) -> RwAtomic*
            {
                *static_cast<RwAtomic**>(data) = a;
                return nullptr;
            },
            &found);
        return found;
    }

    // Renders the clump over a cleared camera; the centre pixel as 0xRRGGBB.
    RwUInt32 render(RwClump* clump, RwColorRGBA clear = {0, 0, 0, 255})
    {
        EXPECT_NE(RwCameraClear(camera_, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
        EXPECT_NE(RwCameraBeginUpdate(camera_), nullptr);
        EXPECT_NE(RwClumpRender(clump), nullptr);
        RwCameraEndUpdate(camera_);
        // The pixels are read after the camera's update has ended, when the drawing is complete.
        auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(colour_, 0, rwRASTERLOCKREAD));
        EXPECT_NE(pixels, nullptr);
        if (pixels == nullptr) return 0;
        // The stride is in bytes and a pixel takes 4, so a row of 2560 bytes holds 640 pixels and
        // the centre is pixel 640 * 240 + 320. The mask drops the alpha byte.
        const RwUInt32 centre = pixels[(colour_->stride / 4) * 240 + 320] & 0xffffffu;
        RwRasterUnlock(colour_);
        return centre;
    }

    // Allows a difference of 1 in each channel for rounding. The channels are compared as signed
    // numbers, since 199 - 200 would wrap to a huge value in unsigned arithmetic.
    static void expectColour(RwUInt32 got, RwUInt32 r, RwUInt32 g, RwUInt32 b)
    {
        const int dr = static_cast<int>((got >> 16) & 0xff) - static_cast<int>(r);
        const int dg = static_cast<int>((got >> 8) & 0xff) - static_cast<int>(g);
        const int db = static_cast<int>(got & 0xff) - static_cast<int>(b);
        EXPECT_LE(std::abs(dr), 1) << std::hex << got;
        EXPECT_LE(std::abs(dg), 1) << std::hex << got;
        EXPECT_LE(std::abs(db), 1) << std::hex << got;
    }

    // A world holding the camera, made on first use.
    RwWorld* world()
    {
        // Tests that need no world leave the camera outside one, and TearDown then skips the world
        // altogether.
        if (world_ == nullptr)
        {
            const RwBBox box{{100, 100, 100}, {-100, -100, -100}};
            world_ = RwWorldCreate(&box);
            EXPECT_NE(world_, nullptr);
            RwWorldAddCamera(world_, camera_);
        }
        return world_;
    }

    // A light of the world on its own unrotated frame.
    void addLight(RwInt32 type, RwRGBAReal colour)
    {
        RwLight* l = RwLightCreate(type);
        ASSERT_NE(l, nullptr);
        RwLightSetFrame(l, RwFrameCreate());
        RwLightSetColor(l, &colour);
        // Calling world() makes the world if this is the first light, so lights_ can't hold
        // anything while world_ is null.
        RwWorldAddLight(world(), l);
        lights_.push_back(l);
    }

    std::vector<RwUInt8> lastFile_; // the last model as written
    RwWorld* world_ = nullptr;
    std::vector<RwLight*> lights_;
    // The fixture destroys these clumps, so a test that makes its own has to add it here.
    std::vector<RwClump*> clumps_;
};

TEST_F(Pipelines, EngineOpenInstallsTheDevicePipelines)
{
    const RwPipelineGlobals* g = _rwPipelineGetGlobals();
    ASSERT_NE(g->currentAtomicPipeline, nullptr);
    // The platform's pipeline is the current one, so an atomic without a pipeline of its own is
    // drawn by the device's.
    EXPECT_EQ(g->currentAtomicPipeline, g->platformAtomicPipeline);
    EXPECT_EQ(g->currentAtomicPipeline->pluginId, rwD3D8PIPELINEPLUGINID);
    ASSERT_NE(g->currentWorldSectorPipeline, nullptr);
    EXPECT_EQ(g->currentWorldSectorPipeline, g->platformWorldSectorPipeline);
    RwPipelineNode* node = RwPipelineFindNamedNode(g->currentAtomicPipeline,
                                                   "nodeD3D8AtomicAllInOne.csl", nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    // The node's private data is the table of functions that the pipeline calls, so comparing its
    // entries shows which code will run.
    const auto* cb = static_cast<RwD3D8AllInOneCallbacks*>(node->privateData);
    EXPECT_EQ(cb->instance, RwD3D8AtomicInstance);
    EXPECT_EQ(cb->reinstance, RwD3D8AtomicReinstance);
    EXPECT_NE(cb->lighting, nullptr);
    EXPECT_EQ(cb->render, RwD3D8DefaultRenderCallback);
    node = RwPipelineFindNamedNode(g->currentWorldSectorPipeline, "nodeD3D8WorldSectorAllInOne.csl",
                                   nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    cb = static_cast<RwD3D8AllInOneCallbacks*>(node->privateData);
    EXPECT_EQ(cb->instance, RwD3D8WorldSectorInstance);
    // Unlike an atomic, a sector has no function for refilling its data.
    EXPECT_EQ(cb->reinstance, nullptr);
}

// Unlit pre-lit quads: the texture modulated by the vertex colour, itself
// modulated by the material colour when the geometry asks for it.
TEST_F(Pipelines, AtomicDrawsPrelitTexturedAndModulated)
{
    const RwColorRGBA texel = {100, 200, 50, 255};
    addTexture("solid", texel);
    struct Case
    {
        RwUInt32 flags;
        RwColorRGBA material;
        RwColorRGBA prelit;
        const char* texture;
    };
    const RwUInt32 prelit = rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT;
    // The third case repeats the second without the modulate flag, so the material colour must
    // have no effect there.
    const Case cases[] = {
        {prelit, {255, 255, 255, 255}, {10, 20, 30, 255}, nullptr},
        {prelit | rwGEOMETRYMODULATEMATERIALCOLOR,
         {255, 128, 0, 255},
         {200, 200, 200, 255},
         nullptr},
        {prelit, {255, 128, 0, 255}, {200, 200, 200, 255}, nullptr},
        {prelit | rwGEOMETRYTEXTURED, {255, 255, 255, 255}, {255, 255, 255, 255}, "solid"},
        {prelit | rwGEOMETRYTEXTURED | rwGEOMETRYMODULATEMATERIALCOLOR,
         {255, 128, 0, 255},
         {200, 200, 200, 255},
         "solid"},
    };
    for (const Case& c : cases)
    {
        RwClump* clump = model({c.flags, c.material, c.prelit, c.texture, 10});
        ASSERT_NE(clump, nullptr);
        RwUInt32 v[3] = {c.prelit.red, c.prelit.green, c.prelit.blue};
        const RwUInt32 m[3] = {c.material.red, c.material.green, c.material.blue};
        if (c.flags & rwGEOMETRYMODULATEMATERIALCOLOR)
            for (int k = 0; k < 3; ++k)
                v[k] = ((m[k] + 1) * v[k]) >> 8;
        if (c.texture != nullptr)
        {
            const RwUInt32 t[3] = {texel.red, texel.green, texel.blue};
            // The product of texel and colour is rounded back to a byte: (200 * 100 + 127) / 255 =
            // 78.
            for (int k = 0; k < 3; ++k)
                v[k] = (t[k] * v[k] + 127) / 255;
        }
        SCOPED_TRACE(c.flags);
        expectColour(render(clump), v[0], v[1], v[2]);
    }
}

// The material colour is written into the pre-lit colours when they are
// instanced; changing it later (a highlight, a colour animation) must reach
// the next frame without the geometry being locked.
TEST_F(Pipelines, MaterialColourChangeReachesInstancedPrelitColours)
{
    RwClump* clump =
        model({rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYMODULATEMATERIALCOLOR,
               {255, 255, 255, 255},
               {200, 200, 200, 255},
               nullptr,
               10});
    ASSERT_NE(clump, nullptr);
    expectColour(render(clump), 200, 200, 200);
    // The material is taken from the clump that was read back; the one built inside model() is
    // gone by now.
    RwMaterial* material = RwMaterialListGetMaterial(&firstAtomic(clump)->geometry->matList, 0);
    ASSERT_NE(material, nullptr);
    const RwColorRGBA red = {255, 0, 0, 255};
    RwMaterialSetColor(material, &red);
    // Red keeps 256 * 200 >> 8 = 200, while the other channels drop to 1 * 200 >> 8 = 0.
    expectColour(render(clump), 200, 0, 0);
    const RwColorRGBA white = {255, 255, 255, 255};
    RwMaterialSetColor(material, &white);
    // White must restore the old picture, so a refill has to start from the geometry's own pre-lit
    // colours and not from the zeros already in the buffer.
    expectColour(render(clump), 200, 200, 200);
}

// The instanced data is kept with the geometry and used again until the
// meshes change.
TEST_F(Pipelines, AtomicInstancesOnceIntoTheArena)
{
    RwClump* clump = model({rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT,
                            {255, 255, 255, 255},
                            {10, 20, 30, 255},
                            nullptr,
                            10});
    ASSERT_NE(clump, nullptr);
    RwAtomic* a = firstAtomic(clump);
    ASSERT_NE(a, nullptr);
    // Reading a model that isn't native makes no instanced data; the first draw does.
    EXPECT_EQ(a->geometry->instanceData, nullptr);
    render(clump);
    RwResourceEntry* entry = a->geometry->instanceData;
    ASSERT_NE(entry, nullptr);
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    // The data carries the serial number of the meshes it was made from, which is how stale data
    // can be recognised.
    EXPECT_EQ(data->serialNum, a->geometry->meshHeader->serialNum);
    ASSERT_EQ(data->numMeshes, 1);
    const RwD3D8InstanceRecord& r = RwD3D8InstanceDataGetRecords(data)[0];
    EXPECT_EQ(r.minVertexIndex, 0u);
    EXPECT_EQ(r.numVertices, 4u);
    // Two triangles of three corners each, sharing the four vertices.
    EXPECT_EQ(r.numIndices, 6u);
    // 12 bytes of position and 4 of colour.
    EXPECT_EQ(r.stride, 16u);
    EXPECT_EQ(r.vertexShader, static_cast<RwUInt32>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    EXPECT_EQ(r.primType, static_cast<RwUInt32>(D3DPT_TRIANGLELIST));
    EXPECT_EQ(r.sharedBuffer, 1);
    // The pre-lit alpha is 255, so the mesh needs no blending.
    EXPECT_EQ(r.vertexAlpha, 0);
    render(clump);
    // The same entry after the second draw shows that the data was reused and not built again.
    EXPECT_EQ(a->geometry->instanceData, entry);
}

TEST_F(Pipelines, PrelitAlphaBelowOpaqueBlends)
{
    RwClump* clump = model({rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT,
                            {255, 255, 255, 255},
                            {200, 100, 50, 128},
                            nullptr,
                            10});
    ASSERT_NE(clump, nullptr);
    // Over a white background, half of each.
    const RwUInt32 got = render(clump, {255, 255, 255, 255});
    // Red comes to (200 * 128 + 255 * 127) / 255 = 227, green to 177 and blue to 152.
    const RwUInt32 a = 128;
    expectColour(got, (200 * a + 255 * (255 - a)) / 255, (100 * a + 255 * (255 - a)) / 255,
                 (50 * a + 255 * (255 - a)) / 255);
    const RwD3D8InstanceRecord& r = RwD3D8InstanceDataGetRecords(
        RwD3D8InstanceDataOf(firstAtomic(clump)->geometry->instanceData))[0];
    // One pre-lit alpha below 255 is enough to mark the mesh for blending.
    EXPECT_EQ(r.vertexAlpha, 1);
}

TEST_F(Pipelines, UnlitGeometryWithoutColoursIsBlack)
{
    RwClump* clump = model({rwGEOMETRYPOSITIONS, {255, 255, 255, 255}, {0, 0, 0, 0}, nullptr, 10});
    ASSERT_NE(clump, nullptr);
    // Black is drawn flat without dither; both come back as they were.
    RwD3D8SetRenderState(D3DRS_DITHERENABLE, 1);
    RwD3D8SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // The grey background tells a black quad from one that wasn't drawn at all.
    EXPECT_EQ(render(clump, {90, 90, 90, 255}), 0u);
    RwUInt32 dither = 0, shade = 0;
    RwD3D8GetRenderState(D3DRS_DITHERENABLE, &dither);
    RwD3D8GetRenderState(D3DRS_SHADEMODE, &shade);
    EXPECT_EQ(dither, 1u);
    EXPECT_EQ(shade, RwUInt32{D3DSHADE_GOURAUD});
}

// A geometry flagged to be instanced but not drawn gets its data outside the
// arena (a plain block with no owner) and leaves the camera as it was.
TEST_F(Pipelines, InstancedNotDrawnGeometryKeepsItsDataOutsideTheArena)
{
    RwClump* clump = model({rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT,
                            {255, 255, 255, 255},
                            {200, 10, 10, 255},
                            nullptr,
                            10});
    ASSERT_NE(clump, nullptr);
    RwGeometry* g = firstAtomic(clump)->geometry;
    // The flag is set after reading and before the first draw, so it decides where the instanced
    // data is created.
    g->flags |= rwGEOMETRYNATIVEINSTANCE;
    // 0x5a is 90 in each channel, the clear colour, so nothing was drawn over it.
    EXPECT_EQ(render(clump, {90, 90, 90, 255}), 0x5a5a5au);
    ASSERT_NE(g->instanceData, nullptr);
    EXPECT_EQ(g->instanceData->owner, nullptr);
    EXPECT_EQ(g->instanceData->link.next, nullptr);
    EXPECT_EQ(RwD3D8InstanceDataGetRecords(RwD3D8InstanceDataOf(g->instanceData))[0].numIndices,
              6u);
    // Drawn once the flag is gone, from the same data.
    g->flags &= ~rwGEOMETRYNATIVEINSTANCE;
    // The pixel is the pre-lit colour {200, 10, 10}, drawn this time.
    EXPECT_EQ(render(clump, {90, 90, 90, 255}), 0xc80a0au);
}

// Lit quads facing the camera: the material's ambient share of the ambient
// light plus its diffuse share of a directional light shining on the quad,
// with the material colour taking part only when the geometry modulates.
TEST_F(Pipelines, AtomicIsLitByTheWorldsLights)
{
    struct Case
    {
        bool modulate;
        RwRGBAReal ambient;
        RwRGBAReal directional; // alpha 0: none
        RwColorRGBA material;
    };
    const Case cases[] = {
        {true, {0.5f, 0.25f, 1.0f, 1}, {0, 0, 0, 0}, {200, 100, 50, 255}},
        {false, {0.5f, 0.25f, 1.0f, 1}, {0, 0, 0, 0}, {200, 100, 50, 255}},
        {true, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.25f, 0.125f, 1}, {200, 100, 50, 255}},
        {false, {0, 0, 0, 1}, {0.5f, 0.75f, 0.25f, 1}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.modulate);
        // Ambient lights add up, so the previous case's lights have to go before the new ones
        // come. In the first case the list is empty and the null world_ isn't touched.
        for (RwLight* l : lights_)
        {
            RwWorldRemoveLight(world_, l);
            RwFrame* f = RwLightGetFrame(l);
            RwLightDestroy(l);
            RwFrameDestroy(f);
        }
        // Without this, TearDown would destroy the same lights again.
        lights_.clear();
        addLight(rwLIGHTAMBIENT, c.ambient);
        if (c.directional.alpha != 0) addLight(rwLIGHTDIRECTIONAL, c.directional);
        const RwUInt32 flags = rwGEOMETRYPOSITIONS | rwGEOMETRYLIGHT | rwGEOMETRYNORMALS |
                               (c.modulate ? rwGEOMETRYMODULATEMATERIALCOLOR : 0u);
        RwClump* clump = model({flags, c.material, {0, 0, 0, 0}, nullptr, 10});
        ASSERT_NE(clump, nullptr);
        RwWorldAddClump(world(), clump);
        const RwReal a[3] = {c.ambient.red, c.ambient.green, c.ambient.blue};
        const RwReal d[3] = {c.directional.red, c.directional.green, c.directional.blue};
        const RwUInt32 m[3] = {c.material.red, c.material.green, c.material.blue};
        RwUInt32 want[3];
        for (int k = 0; k < 3; ++k)
        {
            // With modulation the material colour scales both kinds of light: a red of 200 under
            // 0.25 + 0.5 gives 200 / 255 * 0.75, a byte of 150. Without it the share is 1, and an
            // ambient 0.5 alone gives 128.
            const RwReal share = c.modulate ? m[k] / 255.0f : 1.0f;
            // The quad faces the directional light squarely, so that light counts in full without
            // a cosine factor; the sum is capped at 1 as the device caps it.
            const RwReal light = std::min(share * (a[k] + d[k]), 1.0f);
            want[k] = static_cast<RwUInt32>(light * 255.0f + 0.5f);
        }
        expectColour(render(clump), want[0], want[1], want[2]);
    }
}

// A world whose one sector holds a pre-lit quad at depth 10, drawn by the
// world through the sector pipeline with the identity world transform.
TEST_F(Pipelines, WorldSectorDrawsItsPrelitQuad)
{
    const RwColorRGBA texel = {100, 200, 50, 255};
    addTexture("solid", texel);
    RwWorld* w = world();
    ASSERT_NE(w, nullptr);
    RwMaterial* m = RwMaterialCreate();
    m->color = {255, 128, 0, 255};
    RwMaterialSetTexture(m, RwTexDictionaryFindTexture(dictionary(), "solid"));
    ASSERT_GE(RwMaterialListAppendMaterial(&w->matList, m), 0);
    // The world's list holds the material now, so this gives up just the local reference.
    RwMaterialDestroy(m);
    w->flags = rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYTEXTURED |
               rwGEOMETRYMODULATEMATERIALCOLOR;
    // These arrays live on the stack and are merely lent to the sector. They have to be taken out
    // again before the world is destroyed, which the end of the test does.
    RwV3d verts[5] = {{99, 99, 99}, {-20, -20, 10}, {20, -20, 10}, {20, 20, 10}, {-20, 20, 10}};
    RwTexCoords uv[5] = {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
    RwColorRGBA prelit[5];
    for (RwColorRGBA& c : prelit)
        c = {200, 200, 200, 255};
    // Vertex 0 is not used, so the mesh's range starts at vertex 1.
    RwTriangle triangles[2] = {{{1, 3, 2}, 0}, {{1, 4, 3}, 0}};
    RwWorldSector* sector = rwSectorAsAtomic(w->rootSector);
    // The sector comes with a mesh header of its own, which is released before the new meshes are
    // built.
    RwMeshHeaderDestroy(sector->meshHeader);
    sector->meshHeader = nullptr;
    sector->vertices = verts;
    sector->texCoords[0] = uv;
    sector->preLitColors = prelit;
    sector->triangles = triangles;
    sector->numVertices = 5;
    sector->numTriangles = 2;
    // The box has to enclose the quad, because the world's draw tests sectors against the view. It
    // is flat, as both corners have a depth of 10.
    sector->tightBoundingBox = {{20, 20, 10}, {-20, -20, 10}};
    // The meshes are built from the triangles and the world's materials, so both are filled in
    // first.
    ASSERT_EQ(_rwWorldBuildSectorMeshes(w), w);

    RwColorRGBA black = {0, 0, 0, 255};
    // render() draws a clump, so the same steps are spelled out here for the world.
    ASSERT_NE(RwCameraClear(camera_, &black, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(RwWorldRender(w), w);
    RwCameraEndUpdate(camera_);
    auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(colour_, 0, rwRASTERLOCKREAD));
    ASSERT_NE(pixels, nullptr);
    const RwUInt32 got = pixels[(colour_->stride / 4) * 240 + 320] & 0xffffffu;
    RwRasterUnlock(colour_);
    // The material modulates the pre-lit 200 to 200, 100 and 0. With the texel this gives (100 *
    // 200 + 127) / 255 = 78 for red, the same for green, and 0 for blue.
    const RwUInt32 c[3] = {((255 + 1) * 200) >> 8, ((128 + 1) * 200) >> 8, 0};
    expectColour(got, (texel.red * c[0] + 127) / 255, (texel.green * c[1] + 127) / 255,
                 (texel.blue * c[2] + 127) / 255);

    ASSERT_NE(sector->instanceData, nullptr);
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(sector->instanceData);
    ASSERT_EQ(data->numMeshes, 1);
    const RwD3D8InstanceRecord& r = RwD3D8InstanceDataGetRecords(data)[0];
    EXPECT_EQ(r.minVertexIndex, 1u);
    EXPECT_EQ(r.numVertices, 4u);
    // 12 bytes of position, 4 of colour and 8 of texture coordinates.
    EXPECT_EQ(r.stride, 24u);
    EXPECT_EQ(r.vertexShader, static_cast<RwUInt32>(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));

    // Kept as native data and read back, the sector draws the same without
    // its vertex arrays.
    w->flags |= rwGEOMETRYNATIVE;
    const RwInt32 size = RwWorldSectorNativeDataStreamGetSize(sector, 0, 0);
    // In order: the chunk header, the platform and block size words, the serial number with the
    // mesh count, one record, six 16-bit indices and four vertices of 24 bytes, 176 bytes in all.
    EXPECT_EQ(size, 12 + 8 + 4 + 44 + 2 * 6 + 24 * 4);
    RwMemory memory{nullptr, 0};
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    EXPECT_EQ(RwWorldSectorNativeDataStreamWrite(out, size, sector, 0, 0), out);
    RwStreamClose(out, &memory);
    // The bytes written must match the size announced beforehand, since the reader is given that
    // same number.
    ASSERT_EQ(memory.length, static_cast<RwUInt32>(size));
    // Freeing the entry also clears the sector's pointer to it, so the data found after reading
    // can only come from the stream.
    RwResourcesFreeEntry(sector->instanceData);
    ASSERT_EQ(sector->instanceData, nullptr);
    // With the arrays gone, the second picture has to come from the stored buffers.
    sector->vertices = nullptr;
    sector->texCoords[0] = nullptr;
    sector->preLitColors = nullptr;
    RwStream* in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_EQ(RwWorldSectorNativeDataStreamRead(in, size, sector, 0, 0), in);
    RwStreamClose(in, &memory);
    RwFree(memory.start);
    ASSERT_NE(sector->instanceData, nullptr);
    ASSERT_NE(RwCameraClear(camera_, &black, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(RwWorldRender(w), w);
    RwCameraEndUpdate(camera_);
    pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(colour_, 0, rwRASTERLOCKREAD));
    ASSERT_NE(pixels, nullptr);
    // Compared exactly and without the usual tolerance, as the same buffer contents should give
    // the same pixel.
    EXPECT_EQ(pixels[(colour_->stride / 4) * 240 + 320] & 0xffffffu, got);
    RwRasterUnlock(colour_);

    // The entry is freed while the sector is still whole. Then the stack arrays are detached and
    // the counts set to 0, so that destroying the world doesn't try to free them.
    RwResourcesFreeEntry(sector->instanceData);
    sector->vertices = nullptr;
    sector->texCoords[0] = nullptr;
    sector->preLitColors = nullptr;
    sector->triangles = nullptr;
    sector->numVertices = 0;
    sector->numTriangles = 0;
}

// The vertex buffer contents of a record: the x of each vertex position.
std::vector<RwReal> positionsX(const RwD3D8InstanceRecord& r)
{
    std::vector<RwReal> xs;
    BYTE* data = nullptr;
    // Several meshes can share one vertex buffer, so the lock starts at the record's first vertex:
    // vertex 100 with a stride of 16 lies at byte 1600. If the lock fails the list stays empty and
    // the caller's comparison fails.
    if (r.vertexBuffer->Lock(r.baseIndex * r.stride, r.numVertices * r.stride, &data, 0) < 0)
        return xs;
    for (RwUInt32 i = 0; i < r.numVertices; ++i)
    {
        RwReal x;
        // The position opens each vertex, so its x is the first four bytes. Copying them avoids
        // reading a float through a byte pointer.
        std::memcpy(&x, data + i * r.stride, sizeof x);
        xs.push_back(x);
    }
    r.vertexBuffer->Unlock();
    return xs;
}

// Reads from the start of the index buffer and gives an empty list when there is no buffer or it
// can't be locked.
std::vector<RwUInt16> indicesOf(const RwD3D8InstanceRecord& r)
{
    std::vector<RwUInt16> out(r.numIndices);
    BYTE* data = nullptr;
    if (r.indexBuffer == nullptr ||
        r.indexBuffer->Lock(0, r.numIndices * sizeof(RwUInt16), &data, 0) < 0)
        return {};
    std::memcpy(out.data(), data, out.size() * sizeof(RwUInt16));
    r.indexBuffer->Unlock();
    return out;
}

// One triangle among ten vertices whose x is ten times their index: the
// atomic instancer keeps only the vertices the triangle uses, numbered in
// order of first use, and every later fill takes the same source vertices.
TEST_F(Pipelines, AtomicMeshesAreCompactedToTheirVertices)
{
    struct Case
    {
        std::array<RwUInt16, 3> triangle;
        RwUInt32 minVertexIndex;
        RwUInt8 remapped;
        std::vector<RwUInt16> indices;
        std::vector<RwReal> xs;
    };
    // {0, 5, 9} spans ten vertices but uses three, so they are packed and renumbered. {5, 7, 6}
    // fills its range 5 to 7 without gaps, so it isn't remapped and its indices are just made
    // relative to 5: 0, 2, 1. {9, 2, 5} is packed in the order 9, 2, 5, while its lowest source
    // index is still reported as 2.
    const Case cases[] = {
        {{0, 5, 9}, 0, 1, {0, 1, 2}, {0, 50, 90}},
        {{5, 7, 6}, 5, 0, {0, 2, 1}, {50, 60, 70}},
        {{9, 2, 5}, 2, 1, {0, 1, 2}, {90, 20, 50}}, // in order of use
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.triangle[0]);
        RwGeometry* g = RwGeometryCreate(10, 1, rwGEOMETRYPOSITIONS);
        ASSERT_NE(g, nullptr);
        RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
        // The x of a vertex tells its source index, so the buffer contents show which vertices
        // were taken.
        for (int i = 0; i < 10; ++i)
            mt->verts[i] = {10.0f * i, 0, 10};
        RwMaterial* m = RwMaterialCreate();
        RwGeometrySetTriangleVertices(g, &g->triangles[0], c.triangle[0], c.triangle[1],
                                      c.triangle[2]);
        RwGeometrySetTriangleMaterial(g, &g->triangles[0], m);
        RwMaterialDestroy(m);
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        RwGeometryUnlock(g);
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetFrame(a, RwClumpGetFrame(clump));
        RwAtomicSetGeometry(a, g, 0);
        RwGeometryDestroy(g);
        RwClumpAddAtomic(clump, a);
        // Handed to the fixture before the checks, so that a failed assertion still leaves the
        // clump to be destroyed.
        clumps_.push_back(clump);

        // The vertices lie on one line, so nothing can be seen; the draw is there to create the
        // instanced data.
        render(clump);
        ASSERT_NE(g->instanceData, nullptr);
        const RwD3D8InstanceRecord& r =
            RwD3D8InstanceDataGetRecords(RwD3D8InstanceDataOf(g->instanceData))[0];
        EXPECT_EQ(r.minVertexIndex, c.minVertexIndex);
        EXPECT_EQ(r.numVertices, 3u);
        EXPECT_EQ(r.remapped, c.remapped);
        EXPECT_EQ(indicesOf(r), c.indices);
        EXPECT_EQ(positionsX(r), c.xs);

        // Moving every vertex up by one refills the same source vertices.
        RwGeometryLock(g, rwGEOMETRYLOCKVERTICES);
        for (int i = 0; i < 10; ++i)
            mt->verts[i].x += 1;
        // The meshes are unchanged, so the next draw refills the existing record in place, and the
        // reference r taken above stays valid.
        RwGeometryUnlock(g);
        render(clump);
        std::vector<RwReal> moved = c.xs;
        for (RwReal& x : moved)
            x += 1;
        EXPECT_EQ(positionsX(r), moved);
        // The second fill keeps the numbering made by the first one, so the indices still fit the
        // vertices.
        EXPECT_EQ(indicesOf(r), c.indices);
        // The draw clears the lock flags once it has taken in the change, or the next draw would
        // refill the buffers again.
        EXPECT_EQ(g->lockFlags, 0);
    }
}

// A native model carries its instanced data and buffers in the file and is
// drawn from them as it was before writing.
TEST_F(Pipelines, NativeModelsDrawFromTheirStoredBuffers)
{
    const RwColorRGBA texel = {100, 200, 50, 255};
    addTexture("solid", texel);
    const RwColorRGBA material = {255, 128, 0, 255};
    const RwColorRGBA prelit = {200, 200, 200, 255};
    RwClump* clump = model({rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYTEXTURED |
                                rwGEOMETRYMODULATEMATERIALCOLOR,
                            material, prelit, "solid", 10},
                           true);
    ASSERT_NE(clump, nullptr);
    RwGeometry* g = firstAtomic(clump)->geometry;
    // The native flag travels through the file, so the geometry read back knows that it has no
    // vertex arrays.
    EXPECT_TRUE(RwGeometryIsNative(g));
    ASSERT_NE(g->instanceData, nullptr);
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(g->instanceData);
    ASSERT_EQ(data->numMeshes, 1);
    const RwD3D8InstanceRecord& r = RwD3D8InstanceDataGetRecords(data)[0];
    EXPECT_EQ(r.numVertices, 4u);
    EXPECT_EQ(r.numIndices, 6u);
    // The file holds a position in the material list; the record has to end up pointing at the
    // material of this geometry.
    EXPECT_EQ(r.material, g->matList.materials[0]);
    EXPECT_EQ(positionsX(r), (std::vector<RwReal>{-20, 20, 20, -20}));
    const RwUInt32 c[3] = {((255 + 1) * 200) >> 8, ((128 + 1) * 200) >> 8, 0};
    // The pre-lit and material colours were merged when the data was instanced, so the stored
    // vertices hold 200, 100 and 0, and just the texture is left to apply.
    expectColour(render(clump), (texel.red * c[0] + 127) / 255, (texel.green * c[1] + 127) / 255,
                 (texel.blue * c[2] + 127) / 255);
}

// Normals are renormalised only when lighting is on and the atomic's frame
// scales an axis by more than about five per cent.
TEST_F(Pipelines, ScaledLitAtomicsRenormaliseTheirNormals)
{
    struct Case
    {
        RwReal scale;
        bool lit;
        RwUInt32 normalize;
    };
    // The results agree with comparing the squared axis length with 1 at a tolerance of 0.1: 1.05
    // squared is 1.1025 and 0.9 squared is 0.81, both outside, while 1.04 gives 1.0816 and 0.95
    // gives 0.9025, both inside.
    const Case cases[] = {
        {1.05f, true, 1}, {1.04f, true, 0},  {0.95f, true, 0},
        {0.9f, true, 1},  {1.05f, false, 0}, {1.0f, true, 0},
    };
    // Without some light the lit cases would be drawn with lighting off, and their normals would
    // not matter.
    addLight(rwLIGHTAMBIENT, {1, 1, 1, 1});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        const RwUInt32 flags =
            rwGEOMETRYPOSITIONS | rwGEOMETRYNORMALS | (c.lit ? rwGEOMETRYLIGHT : 0u);
        RwClump* clump = model({flags, {255, 255, 255, 255}, {0, 0, 0, 0}, nullptr, 10});
        ASSERT_NE(clump, nullptr);
        RwWorldAddClump(world(), clump);
        const RwV3d scale = {c.scale, c.scale, c.scale};
        RwFrameScale(RwClumpGetFrame(clump), &scale, rwCOMBINEREPLACE);
        render(clump);
        // Starts at a value that is neither on nor off, so a failed read can't match.
        RwUInt32 normalize = 2;
        RwD3D8GetRenderState(D3DRS_NORMALIZENORMALS, &normalize);
        EXPECT_EQ(normalize, c.normalize);
    }
}

// A two-target geometry is drawn between its targets where the atomic's
// interpolator stands, in a buffer of the atomic's own.
TEST_F(Pipelines, MorphingAtomicsInterpolateBetweenTargets)
{
    RwGeometry* g = RwGeometryCreate(3, 1, rwGEOMETRYPOSITIONS);
    ASSERT_NE(g, nullptr);
    // A geometry is created with one target, so the one added here gets index 1.
    ASSERT_EQ(RwGeometryAddMorphTargets(g, 1), 1);
    for (int i = 0; i < 3; ++i)
    {
        g->morphTargets[0].verts[i] = {10.0f * i, 0, 10};
        // The second target lies 8 units further along x, so a blend at fraction f moves each
        // vertex by 8 * f.
        g->morphTargets[1].verts[i] = {10.0f * i + 8, 0, 10};
    }
    RwMaterial* m = RwMaterialCreate();
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 2, 1);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], m);
    RwMaterialDestroy(m);
    for (int t = 0; t < 2; ++t)
        RwMorphTargetCalcBoundingSphere(&g->morphTargets[t], &g->morphTargets[t].boundingSphere);
    RwGeometryUnlock(g);
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, RwFrameCreate());
    RwAtomic* a = RwAtomicCreate();
    RwAtomicSetFrame(a, RwClumpGetFrame(clump));
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);
    RwClumpAddAtomic(clump, a);
    clumps_.push_back(clump);

    struct Case
    {
        RwInt16 start, end;
        RwReal position;
        RwReal offset; // of every x from target 0
    };
    // From 0 to 1, a quarter gives 2 and a half gives 4. With both ends on target 1 the offset is
    // the full 8. An end target that doesn't exist leaves the start target as it is, with offset
    // 0. Backwards from 1 to 0, a quarter gives 8 - 2 = 6.
    const Case cases[] = {
        {0, 1, 0.25f, 2}, {0, 1, 0.5f, 4}, {1, 1, 0.5f, 8}, {0, 5, 0.5f, 0}, {1, 0, 0.25f, 6},
    };
    IDirect3DVertexBuffer8* buffer = nullptr;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        a->interpolator.startMorphTarget = c.start;
        a->interpolator.endMorphTarget = c.end;
        // The position is multiplied by this to get the fraction, so with 1 the position is the
        // fraction.
        a->interpolator.recipTime = 1;
        a->interpolator.position = c.position;
        // The fields are written directly, so the atomic has to be told that its instanced
        // vertices are out of date.
        a->interpolator.flags |= rwINTERPOLATORDIRTYINSTANCE;
        render(clump);
        ASSERT_NE(a->instanceData, nullptr);
        // Atomics that share a geometry can stand at different points between its targets, so the
        // result is kept with the atomic.
        EXPECT_EQ(g->instanceData, nullptr);
        const RwD3D8InstanceRecord& r =
            RwD3D8InstanceDataGetRecords(RwD3D8InstanceDataOf(a->instanceData))[0];
        EXPECT_EQ(positionsX(r), (std::vector<RwReal>{c.offset, 10 + c.offset, 20 + c.offset}));
        // With hardware transform the atomic has a buffer of its own, refilled
        // whole (discarding the old contents) in place.
        EXPECT_EQ(r.sharedBuffer, 0);
        // The first case records the buffer, and the later ones must find the same one.
        if (&c == &cases[0]) buffer = r.vertexBuffer;
        EXPECT_EQ(r.vertexBuffer, buffer);
        // The first draw makes the data; later ones refresh it and clear the flag.
        if (&c != &cases[0])
        {
            EXPECT_EQ(a->interpolator.flags & rwINTERPOLATORDIRTYINSTANCE, 0);
        }
    }
}

// Reads four bytes with the lowest first: 00 00 02 00 gives 0x00020000. The top byte is made
// unsigned before its shift, since a value of 0x80 or more would not fit a signed int. The caller
// keeps the position within the file.
RwUInt32 wordAt(const std::vector<RwUInt8>& file, std::size_t at)
{
    return static_cast<RwUInt32>(file[at] | file[at + 1] << 8 | file[at + 2] << 16) |
           static_cast<RwUInt32>(file[at + 3]) << 24;
}

// The counterpart of wordAt: it overwrites four bytes in the same order and leaves the file's
// length alone.
void setWord(std::vector<RwUInt8>& file, std::size_t at, RwUInt32 v)
{
    for (int k = 0; k < 4; ++k)
        file[at + k] = static_cast<RwUInt8>(v >> (8 * k));
}

// Native data that does not hold together is refused and the model with it.
TEST_F(Pipelines, DamagedNativeDataIsRefused)
{
    RwClump* clump = model({rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT,
                            {255, 255, 255, 255},
                            {10, 20, 30, 255},
                            nullptr,
                            10},
                           true);
    ASSERT_NE(clump, nullptr);
    // A copy, because each damage starts again from these bytes.
    const std::vector<RwUInt8> file = lastFile_;
    // The sub-chunk: id, size, stamp, then the struct chunk's header.
    std::size_t at = 0;
    // Searches byte by byte for two chunk headers in a row, 12 bytes each, the second being the
    // struct chunk. The length is tested first, so no word is read past the end.
    while (at + 24 <= file.size() &&
           !(wordAt(file, at) == rwID_NATIVEDATAPLUGIN && wordAt(file, at + 12) == rwID_STRUCT))
        ++at;
    // A search that found nothing ends with fewer than 24 bytes left and fails here.
    ASSERT_LE(at + 24, file.size());
    const std::size_t body = at + 24;       // platform word
    const std::size_t block = body + 8;     // serial number and mesh count
    const std::size_t record = block + 4;   // the one record
    // The four bytes of serial number and mesh count and the record's 44 come before the indices.
    const std::size_t indices = block + 48; // its first index
    struct Damage
    {
        std::size_t at;
        RwUInt32 value;
    };
    // Each entry replaces one word. The mesh count sits in the upper half of its word, so
    // 0x00020000 means two meshes. The last entry covers the first two indices and sets the first
    // to 9, where the quad has four vertices.
    const Damage damages[] = {
        {body, 9},               // another platform
        {body + 4, 4 + 44 + 1},  // a block of part of a record
        {body + 4, 0xfffffff0u}, // a block beyond the chunk
        {block, 0x00020000},     // two meshes in a block of one
        {record + 4, 20},        // a stride not of the vertex format
        {record + 8, 400},       // more vertices than the chunk holds
        {record + 12, 4000},     // more indices than the chunk holds
        {record + 16, 7},        // a material outside the list
        {record + 20, 0x43},     // a shader handle
        {record + 24, 9},        // an unknown primitive type
        {indices, 0x00000009},   // an index beyond the vertices
    };
    for (const Damage& d : damages)
    {
        SCOPED_TRACE(d.at - body);
        // A fresh copy keeps the damages apart, so each refusal has a single cause.
        std::vector<RwUInt8> damaged = file;
        setWord(damaged, d.at, d.value);
        RwClump* read = readClump(damaged);
        EXPECT_EQ(read, nullptr);
        if (read != nullptr) RwClumpDestroy(read);
        RwError ignored;
        // Fetching the error also clears it, so the next case doesn't start with this one's.
        RwErrorGet(&ignored);
    }
    std::vector<RwUInt8> intact = file;
    // The same bytes without damage still load, so the refusals above come from the changed words
    // and not from the way the file is read.
    RwClump* read = readClump(intact);
    ASSERT_NE(read, nullptr);
    RwClumpDestroy(read);
}
} // namespace
}  // namespace rpd3d8pipes_test
