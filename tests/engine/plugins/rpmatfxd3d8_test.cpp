// The material-effects pipelines on the device's profiles: passes, stage
// set-ups and draw ranges from the call recorder, and the pixels every path
// must agree on.
#include "engine/plugins/rpmatfxd3d8.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpmatfxdual.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpties.h"
#include "matfxfixture.h"

#include <cmath>
#include <cstring>

namespace
{
// The device profiles of the capability branches.
enum ProfileKind
{
    oneStage,
    twoStages, // without multiply-add and modulate-2x
    threeStages,
    shaders,
};

d3d8::DeviceProfile profileOf(ProfileKind k)
{
    switch (k)
    {
        case oneStage:
            return stagesProfile(1, false, false);
        case twoStages:
            return stagesProfile(2, false, false);
        case threeStages:
            return stagesProfile(3, true, true);
        case shaders:
            return d3d8::mainProfile();
    }
    return d3d8::mainProfile();
}

class MaterialEffectsProfiles : public MaterialEffectsTest,
                                public ::testing::WithParamInterface<ProfileKind>
{
protected:
    d3d8::DeviceProfile profile() const override { return profileOf(GetParam()); }
};

// One material of each effect type and pair, drawn over a textured quad:
// the passes each profile takes, and the same pixel whatever the path.
TEST_P(MaterialEffectsProfiles, PassesAndPixelsPerEffect)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* env = texture("env", {40, 40, 40, 255});
    RwTexture* envAlpha = texture("envalpha", {40, 40, 40, 255}, true);
    RwTexture* grey = texture("grey", {128, 128, 128, 255});
    RwTexture* blue = texture("blue", {0, 0, 255, 128}, true);
    RwTexture* height = texture("height", {128, 0, 0, 255});
    RwMatrix uv{};
    uv.right = {1, 0, 0};
    uv.up = {0, 1, 0};
    uv.at = {0, 0, 1};
    uv.pos = {0.25f, 0, 0};

    struct Case
    {
        const char* name;
        RwUInt32 type;
        RwTexture* effect; // environment, height or second texture
        RwReal coefficient;
        RwInt32 src, dst;
        int draws[4]; // one stage, two stages, three stages, shaders
        RwUInt8 r, g, b;
    };
    const Case cases[] = {
        {"none", 0, nullptr, 0, 0, 0, {1, 1, 1, 1}, 100, 200, 50},
        {"uv transform", 5, nullptr, 0, 0, 0, {1, 1, 1, 1}, 100, 200, 50},
        {"env half", 2, env, 0.5f, 0, 0, {2, 2, 1, 1}, 120, 220, 70},
        {"env full", 2, env, 1.0f, 0, 0, {2, 1, 1, 1}, 140, 240, 90},
        {"env with alpha", 2, envAlpha, 0.5f, 0, 0, {2, 2, 2, 1}, 120, 220, 70},
        {"env off", 2, env, 0.0f, 0, 0, {1, 1, 1, 1}, 100, 200, 50},
        {"bump", 1, height, 0, 0, 0, {2, 2, 2, 1}, 100, 200, 50},
        {"bump and env", 3, height, 0.5f, 0, 0, {3, 3, 3, 1}, 120, 220, 70},
        {"multiply", 4, grey, 0, 9, 1, {2, 1, 1, 1}, 50, 100, 25},
        {"multiply too", 4, grey, 0, 1, 3, {2, 1, 1, 1}, 50, 100, 25},
        {"alpha blend", 4, blue, 0, 5, 6, {2, 2, 1, 1}, 50, 100, 153},
        {"multiply 2x", 4, grey, 0, 9, 3, {2, 2, 1, 1}, 100, 201, 50},
        {"add", 4, grey, 0, 2, 2, {2, 2, 1, 1}, 228, 255, 178},
        {"by alpha", 4, blue, 0, 1, 5, {2, 1, 1, 1}, 50, 100, 25},
        {"other pair", 4, grey, 0, 3, 4, {2, 2, 2, 2}, 114, 164, 89},
        {"dual with transform", 6, grey, 0, 9, 1, {2, 1, 1, 1}, 50, 100, 25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RwMaterial* m = material(base, c.type);
        switch (c.type)
        {
            case 1:
            case 3:
                ASSERT_NE(RwMaterialSetBumpMapTexture(m, c.effect), nullptr);
                RwMaterialSetBumpMapBumpiness(m, 1.0f);
                if (c.type == 3) RwMaterialSetEnvMap(m, env, nullptr, 0, c.coefficient);
                break;
            case 2:
                RwMaterialSetEnvMap(m, c.effect, nullptr, 0, c.coefficient);
                break;
            case 5:
                RwMaterialSetUVTransformMatrices(m, &uv, nullptr);
                break;
            case 4:
            case 6:
                RwMaterialSetDualTexture(m, c.effect, c.src, c.dst);
                if (c.type == 6) RwMaterialSetUVTransformMatrices(m, nullptr, &uv);
                break;
            default:
                break;
        }
        RwAtomic* a = quad(m);
        RwMaterialDestroy(m);
        const RwUInt32 got = render(a);
        EXPECT_EQ(draws(), c.draws[GetParam()]);
        expectColour(got, c.r, c.g, c.b, 3);
        // Every pass draws the whole mesh.
        for (const std::string& e : log_)
        {
            if (e.compare(0, 20, "DrawIndexedPrimitive") == 0)
            {
                EXPECT_EQ(e, call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}));
            }
        }
        if (c.type == 1)
        {
            // Bump vertices: position, normal, colour and two coordinate sets
            // (the next bump case finds the format already set).
            EXPECT_TRUE(logged(call("SetVertexShader", {rwMATFXBUMPFVF})));
        }
        if (c.type == 5)
        {
            EXPECT_TRUE(logged(tss(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2)));
        }
        // Passes leave no pixel shader and no second stage behind.
        EXPECT_EQ(d3d8::drawState(RwD3D8Device.device)->pixelShader, 0u);
        EXPECT_EQ(RwD3D8GetStageRaster(1), nullptr);
    }
}

std::string profileName(const ::testing::TestParamInfo<ProfileKind>& info)
{
    static const char* const names[] = {"OneStage", "TwoStages", "ThreeStages", "Shaders"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Profiles, MaterialEffectsProfiles,
                         ::testing::Values(oneStage, twoStages, threeStages, shaders), profileName);

TEST_P(MaterialEffectsProfiles, CapabilitiesComeFromTheDevice)
{
    const RwMaterialEffectsDeviceState* s = _rwMaterialEffectsGetDeviceState();
    ASSERT_NE(s->atomicPipeline, nullptr);
    ASSERT_NE(s->worldSectorPipeline, nullptr);
    const bool multi = GetParam() != oneStage;
    const bool rich = GetParam() == threeStages || GetParam() == shaders;
    EXPECT_EQ(s->twoTextures, multi ? 1 : 0);
    EXPECT_EQ(s->multiplyAdd, rich ? 1 : 0);
    EXPECT_EQ(s->modulate2x, rich ? 1 : 0);
    EXPECT_EQ(s->addValidationPending, multi ? 1 : 0);
    EXPECT_EQ(s->modulate2xValidationPending, multi ? 1 : 0);
    for (RwUInt32 shader : s->pixelShaders)
        EXPECT_EQ(shader != 0, GetParam() == shaders);
    // The node draws through the effects callback.
    RwPipelineNode* node =
        RwPipelineFindNamedNode(s->atomicPipeline, "nodeD3D8AtomicAllInOne.csl", nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<RwD3D8AllInOneCallbacks*>(node->privateData)->render,
              RwMaterialEffectsRenderCallback);
}

class MaterialEffectsRender : public MaterialEffectsTest
{
protected:
    // A stage state as the driver will send it.
    static RwUInt32 stage(RwUInt32 stage, RwUInt32 type)
    {
        RwUInt32 v = 0;
        RwD3D8GetTextureStageState(stage, type, &v);
        return v;
    }
};

// The coefficient reaches the stage as a factor in all four bytes.
TEST_F(MaterialEffectsRender, EnvironmentCoefficientIsATextureFactor)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* env = texture("env", {40, 40, 40, 255});
    RwMaterial* m = material(base, rwMATFXEFFECTENVMAP);
    RwMaterialSetEnvMap(m, env, nullptr, 0, 0.5f);
    RwAtomic* a = quad(m);
    RwMaterialDestroy(m);
    render(a);
    EXPECT_TRUE(logged(rs(D3DRS_TEXTUREFACTOR, 0x80808080u)));
    EXPECT_TRUE(logged(tss(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD)));
    EXPECT_TRUE(logged(tss(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL)));
    // Afterwards stage 1 reads its own coordinates again, untransformed.
    EXPECT_EQ(stage(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(stage(1, D3DTSS_TEXTURETRANSFORMFLAGS), static_cast<RwUInt32>(D3DTTFF_DISABLE));
    EXPECT_EQ(RwD3D8GetStageRaster(1), nullptr);
}

// A full coefficient adds in one pass once the device has confirmed it can,
// and asks only once per run.
TEST_F(MaterialEffectsRender, AddingIsValidatedOnce)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* env = texture("env", {40, 40, 40, 255});
    RwMaterial* m = material(base, rwMATFXEFFECTENVMAP);
    RwMaterialSetEnvMap(m, env, nullptr, 0, 1.0f);
    RwAtomic* a = quad(m);
    RwMaterialDestroy(m);
    render(a);
    EXPECT_EQ(drawn("ValidateDevice"), 1);
    EXPECT_TRUE(logged(tss(1, D3DTSS_COLOROP, D3DTOP_ADD)));
    EXPECT_EQ(_rwMaterialEffectsGetDeviceState()->addValidated, 1);
    EXPECT_EQ(_rwMaterialEffectsGetDeviceState()->addValidationPending, 0);
    render(a);
    EXPECT_EQ(drawn("ValidateDevice"), 0);
    EXPECT_EQ(draws(), 1);
}

TEST_F(MaterialEffectsRender, UnlitGeometryWithoutColoursIsBlack)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* env = texture("env", {40, 40, 40, 255});
    RwMaterial* m = material(base, rwMATFXEFFECTENVMAP);
    RwMaterialSetEnvMap(m, env, nullptr, 0, 1.0f);
    RwAtomic* a = quad(m, rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYNORMALS);
    RwMaterialDestroy(m);
    EXPECT_EQ(render(a, {90, 90, 90, 255}), 0u);
    EXPECT_TRUE(logged(rs(D3DRS_TEXTUREFACTOR, 0xff000000u)));
    EXPECT_EQ(draws(), 1);
    EXPECT_EQ(stage(0, D3DTSS_COLORARG2), static_cast<RwUInt32>(D3DTA_DIFFUSE));
}

TEST_F(MaterialEffectsRender, DualWithoutSecondTextureIsTheBasePassUntransformed)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwMatrix uv{};
    uv.right = {2, 0, 0};
    uv.up = {0, 2, 0};
    RwMaterial* m = material(base, rwMATFXEFFECTDUALUVTRANSFORM);
    RwMaterialSetUVTransformMatrices(m, &uv, &uv);
    RwAtomic* a = quad(m);
    RwMaterialDestroy(m);
    expectColour(render(a), 100, 200, 50);
    EXPECT_EQ(draws(), 1);
    EXPECT_FALSE(logged(tss(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2)));
}

// With one coordinate set the second texture reads the first, and stage 1
// reads its own set again afterwards.
TEST_F(MaterialEffectsRender, OneCoordinateSetIsSharedByTheSecondTexture)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* grey = texture("grey", {128, 128, 128, 255});
    RwMaterial* m = material(base, rwMATFXEFFECTDUAL);
    RwMaterialSetDualTexture(m, grey, 9, 1);
    RwAtomic* a = quad(m);
    RwMaterialDestroy(m);
    render(a);
    EXPECT_EQ(draws(), 1);
    EXPECT_TRUE(logged(tss(1, D3DTSS_TEXCOORDINDEX, 0)));
    EXPECT_EQ(stage(1, D3DTSS_TEXCOORDINDEX), 1u);
}

// Without a base texture the alpha-blend pair puts the second texture over
// white by its alpha and modulates with the vertex colour, in one pass.
TEST_F(MaterialEffectsRender, AlphaBlendPairWithoutBaseBlendsOverWhite)
{
    RwTexture* blue = texture("blue", {0, 0, 255, 128}, true);
    RwMaterial* m = material(nullptr, rwMATFXEFFECTDUAL);
    RwMaterialSetDualTexture(m, blue, 5, 6);
    RwAtomic* a =
        quad(m, rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYTEXTURED, {255, 128, 255, 255});
    RwMaterialDestroy(m);
    expectColour(render(a), 127, 64, 255, 3);
    EXPECT_EQ(draws(), 1);
    EXPECT_TRUE(logged(tss(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA)));
    // Stage 1 combined without a texture; later draws must not go through it.
    EXPECT_EQ(stage(1, D3DTSS_COLOROP), static_cast<RwUInt32>(D3DTOP_DISABLE));
}

// The two-pass multiply pairs switch the alpha test off for their second
// pass and put it back, so a later draw with the same alpha texture on stage
// 0 is tested again.
class MaterialEffectsOneStage : public MaterialEffectsTest
{
protected:
    d3d8::DeviceProfile profile() const override { return stagesProfile(1, false, false); }
};

TEST_F(MaterialEffectsOneStage, TwoPassPairsRestoreTheAlphaTest)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* grey = texture("grey", {128, 128, 128, 255}, true);
    RwMaterial* m = material(base, rwMATFXEFFECTDUAL);
    RwMaterialSetDualTexture(m, grey, 9, 1);
    RwAtomic* a = quad(m);
    RwMaterialDestroy(m);
    render(a);
    EXPECT_EQ(draws(), 2);
    EXPECT_EQ(RwD3D8GetStageRaster(0), grey->raster);
    RwUInt32 alphaTest = 0;
    RwD3D8GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
    EXPECT_EQ(alphaTest, 1u);
}

// A bump map whose dynamic vertices cannot be had draws nothing at all.
TEST_F(MaterialEffectsRender, FailedBumpLockDrawsNothing)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* height = texture("height", {128, 0, 0, 255});
    RwTexture* env = texture("env", {40, 40, 40, 255});
    RwMaterial* m = material(base, rwMATFXEFFECTBUMPENVMAP);
    RwMaterialSetBumpMapTexture(m, height);
    RwMaterialSetEnvMap(m, env, nullptr, 0, 0.5f);
    RwAtomic* a = quad(m);
    RwMaterialDestroy(m);
    render(a); // instanced
    d3d8::faultPlan().failLocks = 1;
    expectColour(render(a, {7, 8, 9, 255}), 7, 8, 9, 0);
    EXPECT_EQ(draws(), 0);
}

// The sphere map of camera-space normals: u = 0.5 + 0.5 nx, v = 0.5 - 0.5 ny;
// with a frame, the map turns by the frame against the camera.
TEST_F(MaterialEffectsRender, EnvironmentStageGeneratesSphereCoordinates)
{
    RwTexture* env = texture("env", {40, 40, 40, 255});
    RwEngineInstancePtr->curCamera = camera_;
    RwMaterialEffectsSetEnvMapStage(env, 1, nullptr);
    D3DMATRIX m;
    RwD3D8GetTransform(D3DTS_TEXTURE0 + 1, &m);
    const float sphere[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 0};
    EXPECT_EQ(std::memcmp(&m, sphere, sizeof sphere), 0);
    // The camera's own frame: the identity with its right row negated.
    RwMaterialEffectsSetEnvMapStage(env, 1, frame_);
    RwD3D8GetTransform(D3DTS_TEXTURE0 + 1, &m);
    const float turned[16] = {-0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&m._11)[i], turned[i], 1e-6f) << i;
    RwEngineInstancePtr->curCamera = nullptr;
    RwD3D8SetTexture(nullptr, 1);
}

// Bump vertices: the second coordinates shifted along the texture's axes
// toward the light, for list, strip and indexed meshes; triangles whose
// indices do not fit are skipped.
TEST_F(MaterialEffectsRender, BumpVerticesShiftTowardTheLight)
{
    RwTexture* height = texture("height", {128, 0, 0, 255});
    RwMaterial* m = material(nullptr, rwMATFXEFFECTBUMPMAP);
    RwMaterialSetBumpMapTexture(m, height);
    RwMaterialSetBumpMapBumpiness(m, 0.5f); // f = 1/4 x -0.5
    RwMaterialSetBumpMapFrame(m, frameAt({10, 0, 0}));
    RwD3D8SetTransformWorld(nullptr);

    struct V
    {
        float p[3], n[3], u, v;
    };
    const V verts[3] = {
        {{0, 0, 0}, {0, 0, 1}, 0, 0}, {{1, 0, 0}, {0, 0, 1}, 1, 0}, {{0, 1, 0}, {0, 0, 1}, 0, 1}};
    const RwUInt32 fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_TRUE(RwD3D8CreateVertexBuffer(fvf, sizeof verts, &vb));
    BYTE* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, verts, sizeof verts);
    vb->Unlock();
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_TRUE(RwD3D8CreateIndexBuffer(5, &ib));
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    const RwUInt16 indices[5] = {0, 1, 2, 2, 7};
    std::memcpy(p, indices, sizeof indices);
    ib->Unlock();

    const float f = -0.125f;
    const float s = 1.0f / std::sqrt(101.0f);
    // Vertex 0 and 1 see the light along +x (T = +x); vertex 2 sees it at
    // (10, -1, 0) / sqrt(101), with Bt = T x N = -y.
    const float want[3][2] = {{0 - f, 0}, {1 - f, 0}, {0 - f * 10 * s, 1 - f * s}};
    struct Mesh
    {
        const char* name;
        RwUInt32 primType;
        IDirect3DIndexBuffer8* indices;
        RwUInt32 numIndices;
        bool shifted[3];
    };
    const Mesh meshes[] = {
        {"list", D3DPT_TRIANGLELIST, nullptr, 3, {true, true, true}},
        {"indexed with a bad triangle", D3DPT_TRIANGLELIST, ib, 5, {true, true, true}},
        {"indexed, too few indices", D3DPT_TRIANGLELIST, ib, 2, {false, false, false}},
        {"fan", D3DPT_TRIANGLEFAN, nullptr, 3, {false, false, false}},
    };
    for (const Mesh& mesh : meshes)
    {
        SCOPED_TRACE(mesh.name);
        RwD3D8InstanceRecord r{};
        r.stride = 32;
        r.numVertices = 3;
        r.numIndices = mesh.numIndices;
        r.material = m;
        r.vertexShader = fvf;
        r.primType = mesh.primType;
        r.indexBuffer = mesh.indices;
        r.vertexBuffer = vb;
        std::vector<RwUInt8> out(3 * rwMATFXBUMPSTRIDE, 0xcd);
        ASSERT_TRUE(RwMaterialEffectsBuildBumpVertices(&r, out.data()));
        for (int i = 0; i < 3; ++i)
        {
            float got[9];
            RwUInt32 colour;
            std::memcpy(got, out.data() + i * 44, 24);
            std::memcpy(&colour, out.data() + i * 44 + 24, 4);
            std::memcpy(got + 6, out.data() + i * 44 + 28, 12);
            float second[2];
            std::memcpy(second, out.data() + i * 44 + 36, 8);
            EXPECT_EQ(std::memcmp(got, verts[i].p, 24), 0) << i;
            EXPECT_EQ(colour, 0xffffffffu);
            EXPECT_EQ(got[6], verts[i].u);
            EXPECT_EQ(got[7], verts[i].v);
            EXPECT_NEAR(second[0], mesh.shifted[i] ? want[i][0] : verts[i].u, 1e-5f) << i;
            EXPECT_NEAR(second[1], mesh.shifted[i] ? want[i][1] : verts[i].v, 1e-5f) << i;
        }
    }
    // A stride too small for the format is refused.
    RwD3D8InstanceRecord bad{};
    bad.stride = 16;
    bad.numVertices = 3;
    bad.vertexShader = fvf;
    bad.primType = D3DPT_TRIANGLELIST;
    bad.vertexBuffer = vb;
    bad.material = m;
    std::vector<RwUInt8> out(3 * rwMATFXBUMPSTRIDE);
    EXPECT_FALSE(RwMaterialEffectsBuildBumpVertices(&bad, out.data()));
    ib->Release();
    RwD3D8DestroyVertexBuffer(vb);
    RwMaterialDestroy(m);
}

} // namespace

namespace
{
// A world whose one sector holds an environment-mapped quad at depth 10,
// drawn by the world through the effects sector pipeline.
TEST_F(MaterialEffectsRender, WorldSectorDrawsItsEffects)
{
    RwTexture* base = texture("base", {100, 200, 50, 255});
    RwTexture* env = texture("env", {40, 40, 40, 255});
    const RwBBox box{{100, 100, 100}, {-100, -100, -100}};
    RwWorld* w = RwWorldCreate(&box);
    ASSERT_NE(w, nullptr);
    RwWorldAddCamera(w, camera_);
    RwMaterial* m = material(base, rwMATFXEFFECTENVMAP);
    RwMaterialSetEnvMap(m, env, nullptr, 0, 0.5f);
    ASSERT_GE(RwMaterialListAppendMaterial(&w->matList, m), 0);
    RwMaterialDestroy(m);
    w->flags = rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYTEXTURED | rwGEOMETRYNORMALS;
    RwV3d verts[4] = {{-20, -20, 10}, {20, -20, 10}, {20, 20, 10}, {-20, 20, 10}};
    RwTexCoords uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    RwColorRGBA prelit[4];
    RwPackedNormal normals[4];
    for (int i = 0; i < 4; ++i)
    {
        prelit[i] = {255, 255, 255, 255};
        normals[i] = {0, 0, -127, 0};
    }
    RwTriangle triangles[2] = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}};
    RwWorldSector* sector = rwSectorAsAtomic(w->rootSector);
    RwMeshHeaderDestroy(sector->meshHeader);
    sector->meshHeader = nullptr;
    sector->vertices = verts;
    sector->normals = normals;
    sector->texCoords[0] = uv;
    sector->preLitColors = prelit;
    sector->triangles = triangles;
    sector->numVertices = 4;
    sector->numTriangles = 2;
    sector->tightBoundingBox = {{20, 20, 10}, {-20, -20, 10}};
    ASSERT_EQ(_rwWorldBuildSectorMeshes(w), w);

    EXPECT_FALSE(RwWorldSectorGetMaterialEffectsEnabled(sector));
    ASSERT_EQ(RwWorldSectorEnableMaterialEffects(sector), sector);
    EXPECT_TRUE(RwWorldSectorGetMaterialEffectsEnabled(sector));
    EXPECT_EQ(sector->pipeline, RwMaterialEffectsGetPipeline(2));

    RwColorRGBA black = {0, 0, 0, 255};
    ASSERT_NE(RwCameraClear(camera_, &black, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera_), nullptr);
    EXPECT_EQ(RwWorldRender(w), w);
    RwCameraEndUpdate(camera_);
    auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(colour_, 0, rwRASTERLOCKREAD));
    ASSERT_NE(pixels, nullptr);
    const RwUInt32 got = pixels[(colour_->stride / 4) * 240 + 320] & 0xffffffu;
    RwRasterUnlock(colour_);
    expectColour(got, 120, 220, 70, 3);

    sector->vertices = nullptr;
    sector->normals = nullptr;
    sector->texCoords[0] = nullptr;
    sector->preLitColors = nullptr;
    sector->triangles = nullptr;
    RwWorldRemoveCamera(w, camera_);
    RwWorldDestroy(w);
}
} // namespace
