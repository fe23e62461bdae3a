// The material-effects plugin on the Direct3D 8 driver over a call-recording
// software device of a chosen profile, with a camera looking along +z at a
// quad that fills the view, and textures of one colour in the current
// dictionary.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpmatfxd3d8.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpd3d8pipes.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/drawingengine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

class MaterialEffectsTest : public DrawingEngine
{
protected:
    // The profile the device reports; the main one unless a test says.
    virtual d3d8::DeviceProfile profile() const { return d3d8::mainProfile(); }

    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startDrawing(profile(), DevicePipelines::beforePlugins,
                                             {RwMaterialEffectsPluginRegister}));
        // The effects' textures are found in the current dictionary.
        dictionary();
    }

    void TearDown() override
    {
        for (RwClump* c : clumps_)
            RwClumpDestroy(c);
        for (RwFrame* f : frames_)
            RwFrameDestroy(f);
        DrawingEngine::TearDown();
    }

    // A named texture of one colour in the current dictionary; with alpha it
    // has an alpha channel (8888), without none (888).
    RwTexture* texture(const char* name, RwColorRGBA colour, bool alpha = false, RwInt32 size = 4)
    {
        return oneColourTexture(name, colour, alpha, size);
    }

    // A clump of one atomic: a quad at depth z facing the camera, pre-lit
    // white unless said, with normals toward the camera, drawn by the
    // effects pipeline.
    RwAtomic* quad(RwMaterial* material,
                   RwUInt32 flags = rwGEOMETRYPOSITIONS | rwGEOMETRYPRELIT | rwGEOMETRYTEXTURED |
                                    rwGEOMETRYNORMALS,
                   RwColorRGBA prelit = {255, 255, 255, 255}, RwReal z = 10)
    {
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        RwGeometry* g = RwGeometryCreate(4, 2, flags);
        EXPECT_NE(g, nullptr);
        const std::array<RwV3d, 4> verts = {
            {{-20, -20, z}, {20, -20, z}, {20, 20, z}, {-20, 20, z}}};
        const std::array<RwTexCoords, 4> uv = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
        RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
        for (int i = 0; i < 4; ++i)
        {
            mt->verts[i] = verts[i];
            for (RwInt32 s = 0; s < g->numTexCoordSets; ++s)
                g->texCoords[s][i] = uv[i];
            if (g->preLitColors != nullptr) g->preLitColors[i] = prelit;
            if (mt->normals != nullptr) mt->normals[i] = {0, 0, -1};
        }
        RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 2, 1);
        RwGeometrySetTriangleVertices(g, &g->triangles[1], 0, 3, 2);
        RwGeometrySetTriangleMaterial(g, &g->triangles[0], material);
        RwGeometrySetTriangleMaterial(g, &g->triangles[1], material);
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        RwGeometryUnlock(g);
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetFrame(a, RwClumpGetFrame(clump));
        RwAtomicSetGeometry(a, g, 0);
        RwGeometryDestroy(g);
        RwClumpAddAtomic(clump, a);
        EXPECT_NE(RwAtomicEnableMaterialEffects(a), nullptr);
        clumps_.push_back(clump);
        return a;
    }

    // A material with a base texture (or none) and an effect type.
    static RwMaterial* material(RwTexture* base, RwUInt32 type)
    {
        RwMaterial* m = RwMaterialCreate();
        if (base != nullptr) RwMaterialSetTexture(m, base);
        EXPECT_NE(RwMaterialSetEffectType(m, type), nullptr);
        return m;
    }

    // Renders the atomic over a cleared camera, recording only the calls the
    // atomic's drawing makes; the centre pixel as 0xRRGGBB.
    RwUInt32 render(RwAtomic* atomic, RwColorRGBA clear = {0, 0, 0, 255})
    {
        EXPECT_NE(RwCameraClear(camera_, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
        EXPECT_NE(RwCameraBeginUpdate(camera_), nullptr);
        RwD3D8FlushRenderStates();
        recorder()->clear();
        EXPECT_NE(RwAtomicRender(atomic), nullptr);
        log_ = recorder()->log();
        RwCameraEndUpdate(camera_);
        auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(colour_, 0, rwRASTERLOCKREAD));
        EXPECT_NE(pixels, nullptr);
        if (pixels == nullptr) return 0;
        const RwUInt32 centre = pixels[(colour_->stride / 4) * 240 + 320] & 0xffffffu;
        RwRasterUnlock(colour_);
        return centre;
    }

    // Calls of one method in the last render.
    int drawn(const char* method) const
    {
        int n = 0;
        const std::string prefix = std::string(method) + "(";
        for (const std::string& e : log_)
            if (e.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }
    int draws() const { return drawn("DrawIndexedPrimitive") + drawn("DrawPrimitive"); }
    bool logged(const std::string& call) const
    {
        for (const std::string& e : log_)
            if (e == call) return true;
        return false;
    }

    static void expectColour(RwUInt32 got, RwUInt32 r, RwUInt32 g, RwUInt32 b, int tolerance = 2)
    {
        const int dr = static_cast<int>((got >> 16) & 0xff) - static_cast<int>(r);
        const int dg = static_cast<int>((got >> 8) & 0xff) - static_cast<int>(g);
        const int db = static_cast<int>(got & 0xff) - static_cast<int>(b);
        EXPECT_LE(std::abs(dr), tolerance) << std::hex << got;
        EXPECT_LE(std::abs(dg), tolerance) << std::hex << got;
        EXPECT_LE(std::abs(db), tolerance) << std::hex << got;
    }

    RwFrame* frameAt(RwV3d position)
    {
        RwFrame* f = RwFrameCreate();
        RwFrameTranslate(f, &position, rwCOMBINEREPLACE);
        frames_.push_back(f);
        return f;
    }

    std::vector<RwClump*> clumps_;
    std::vector<RwFrame*> frames_;
    std::vector<std::string> log_;
};

// Profiles of the device's texture-stage abilities, without pixel shaders.
inline d3d8::DeviceProfile stagesProfile(DWORD stages, bool multiplyAdd, bool modulate2x)
{
    d3d8::DeviceProfile p = d3d8::noShadersProfile();
    p.name = "stages" + std::to_string(stages);
    p.caps.MaxTextureBlendStages = stages;
    p.caps.MaxSimultaneousTextures = stages;
    if (!multiplyAdd) p.caps.TextureOpCaps &= ~static_cast<DWORD>(D3DTEXOPCAPS_MULTIPLYADD);
    if (!modulate2x) p.caps.TextureOpCaps &= ~static_cast<DWORD>(D3DTEXOPCAPS_MODULATE2X);
    return p;
}
