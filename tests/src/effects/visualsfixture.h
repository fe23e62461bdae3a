// The engine on the software device, headless, with a 640 x 480 camera, a
// temporary current folder for loose files, the game's debug text captured,
// and helpers that make small models and textures and read the presented
// frame back.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "platform/d3d8/d3d8diag.h"
#include "src/common/debugout.h"
#include "tests/support/modelparts.h"
#include "tools/databuilder/enginesession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

inline std::string& visualsDebugText()
{
    static std::string text;
    return text;
}

class VisualsTest : public ::testing::Test
{
protected:
    static constexpr int W = 640, H = 480;

    void SetUp() override
    {
        saved_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() /
            ("pomel_visuals_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
        std::string error;
        ASSERT_TRUE(session_.start(error)) << error;
        visualsDebugText().clear();
        SetDebugOutputHook([](const char* text) { visualsDebugText() += text; });

        frame_ = RwFrameCreate();
        camera_ = RwCameraCreate();
        colour_ = RwRasterCreate(W, H, 0, rwRASTERTYPECAMERA);
        depth_ = RwRasterCreate(W, H, 0, rwRASTERTYPEZBUFFER);
        ASSERT_TRUE(frame_ && camera_ && colour_ && depth_);
        RwCameraSetFrame(camera_, frame_);
        RwCameraSetRaster(camera_, colour_);
        RwCameraSetZRaster(camera_, depth_);
        RwCameraSetNearClip(camera_, 1.0f);
        RwCameraSetFarClip(camera_, 1000.0f);
        const RwV2d window{0.4f, 0.3f};
        RwCameraSetViewWindow(camera_, &window);
    }

    void TearDown() override
    {
        SetDebugOutputHook(nullptr);
        if (lightWorld_ != nullptr)
        {
            RwWorldRemoveCamera(lightWorld_, camera_);
            RwWorldRemoveLight(lightWorld_, ambient_);
            RwLightDestroy(ambient_);
            RwWorldDestroy(lightWorld_);
        }
        for (RwClump* c : clumps_)
            RwClumpDestroy(c);
        for (RwTexture* t : textures_)
            RwTextureDestroy(t);
        if (dictionary_ != nullptr)
        {
            RwTexDictionarySetCurrent(nullptr);
            RwTexDictionaryDestroy(dictionary_);
        }
        if (camera_ != nullptr)
        {
            RwCameraSetFrame(camera_, nullptr);
            RwCameraDestroy(camera_);
        }
        if (depth_ != nullptr) RwRasterDestroy(depth_);
        if (colour_ != nullptr) RwRasterDestroy(colour_);
        if (frame_ != nullptr) RwFrameDestroy(frame_);
        session_.stop();
        std::filesystem::current_path(saved_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // The camera at eye looking along at (unit), with up (unit, at right
    // angles to at).
    void placeCamera(RwV3d eye, RwV3d at, RwV3d up)
    {
        RwMatrix* m = RwFrameGetMatrix(frame_);
        m->up = up;
        m->at = at;
        m->right = {up.y * at.z - up.z * at.y, up.z * at.x - up.x * at.z,
                    up.x * at.y - up.y * at.x};
        m->pos = eye;
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame_);
        eye_ = eye;
        at_ = at;
        up_ = up;
        right_ = m->right;
    }

    // Where the camera shows a world point, in pixels.
    RwV2d project(RwV3d p) const
    {
        const RwV3d d{p.x - eye_.x, p.y - eye_.y, p.z - eye_.z};
        const RwReal x = d.x * right_.x + d.y * right_.y + d.z * right_.z;
        const RwReal y = d.x * up_.x + d.y * up_.y + d.z * up_.z;
        const RwReal z = d.x * at_.x + d.y * at_.y + d.z * at_.z;
        return {W * (0.5f - 0.5f * x / (z * 0.4f)), H * (0.5f - 0.5f * y / (z * 0.3f))};
    }

    // Clears to the colour, runs draw inside the camera's update and
    // presents; the frame shown.
    template <typename Draw> const d3d8::Frame& frame(RwColorRGBA background, Draw draw)
    {
        EXPECT_NE(RwCameraClear(camera_, &background, rwCAMERACLEARCOLOR | rwCAMERACLEARZ),
                  nullptr);
        EXPECT_NE(RwCameraBeginUpdate(camera_), nullptr);
        draw();
        RwCameraEndUpdate(camera_);
        HWND window = session_.window();
        EXPECT_NE(RwCameraShowRaster(camera_, &window, 0), nullptr);
        const d3d8::Frame* shot = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
        EXPECT_NE(shot, nullptr);
        if (const char* dir = std::getenv("POMEL_VISUALS_PNG"))
            d3d8::writePng(*shot,
                           std::string(dir) + "/" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                               ".png");
        return *shot;
    }

    static int channel(std::uint32_t pixel, int shift) { return int((pixel >> shift) & 0xff); }
    static int red(std::uint32_t p) { return channel(p, 16); }
    static int green(std::uint32_t p) { return channel(p, 8); }
    static int blue(std::uint32_t p) { return channel(p, 0); }
    static std::uint32_t at(const d3d8::Frame& f, RwV2d p)
    {
        return f.at(static_cast<UINT>(std::lround(p.x)), static_cast<UINT>(std::lround(p.y)));
    }

    // A w x h 8888 texture of the given name whose pixels come from fill(x,
    // y) as ARGB, put in a dictionary of its own that is made current.
    template <typename Fill> RwTexture* makeTexture(const char* name, int w, int h, Fill fill)
    {
        RwRaster* r = RwRasterCreate(w, h, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        EXPECT_NE(r, nullptr);
        RwUInt8* pixels = RwRasterLock(r, 0, rwRASTERLOCKWRITE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<RwUInt32*>(pixels + y * RwRasterGetStride(r))[x] = fill(x, y);
        RwRasterUnlock(r);
        RwTexture* t = RwTextureCreate(r);
        RwTextureSetName(t, name);
        if (dictionary_ == nullptr)
        {
            dictionary_ = RwTexDictionaryCreate();
            RwTexDictionarySetCurrent(dictionary_);
        }
        RwTexDictionaryAddTexture(dictionary_, t);
        return t;
    }

    // Writes a file below the current folder; backslashes in the name are
    // folder separators, as in the game's paths.
    static void writeText(std::string name, const std::string& text)
    {
        for (char& c : name)
            if (c == '\\') c = '/';
        const std::filesystem::path path(name);
        if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // A world holding the camera and a white ambient light, so that lit
    // models show their material colours as they are when drawn.
    void lightWithAmbient()
    {
        const RwBBox box{{1000, 1000, 1000}, {-1000, -1000, -1000}};
        lightWorld_ = RwWorldCreate(&box);
        ambient_ = RwLightCreate(rwLIGHTAMBIENT);
        ASSERT_TRUE(lightWorld_ && ambient_);
        const RwRGBAReal white{1, 1, 1, 1};
        RwLightSetColor(ambient_, &white);
        RwWorldAddLight(lightWorld_, ambient_);
        RwWorldAddCamera(lightWorld_, camera_);
    }

    // A clump of one atomic on its own frame at `at`: a box of half size h,
    // each of its six faces of its own material (colours[face % count]),
    // lit (see lightWithAmbient) and drawn in the material colours.
    RwClump* makeBox(RwV3d at, RwReal h, const std::vector<RwColorRGBA>& colours)
    {
        RwClump* clump = RwClumpCreate();
        RwFrame* frame = RwFrameCreate();
        RwClumpSetFrame(clump, frame);
        RwFrameTranslate(frame, &at, rwCOMBINEREPLACE);
        std::vector<RwMaterial*> materials;
        for (const RwColorRGBA& c : colours)
        {
            materials.push_back(RwMaterialCreate());
            materials.back()->color = c;
        }
        RwGeometry* g = RwGeometryCreate(24, 12,
                                         rwGEOMETRYPOSITIONS | rwGEOMETRYNORMALS | rwGEOMETRYLIGHT |
                                             rwGEOMETRYMODULATEMATERIALCOLOR);
        RwMorphTarget* mt = RwGeometryGetMorphTarget(g, 0);
        const RwV3d p[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                            {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
        const int faces[6][4] = {{1, 0, 3, 2}, {4, 5, 6, 7}, {0, 4, 7, 3},
                                 {5, 1, 2, 6}, {3, 7, 6, 2}, {0, 1, 5, 4}};
        for (int f = 0; f < 6; ++f)
        {
            for (int i = 0; i < 4; ++i)
            {
                mt->verts[4 * f + i] = p[faces[f][i]];
                mt->normals[4 * f + i] = {0, 1, 0};
            }
            const auto b = static_cast<RwUInt16>(4 * f);
            RwMaterial* m = materials[std::size_t(f) % materials.size()];
            // Both windings, so that the face shows from either side.
            RwGeometrySetTriangleVertices(g, &g->triangles[2 * f], b, RwUInt16(b + 1),
                                          RwUInt16(b + 2));
            RwGeometrySetTriangleVertices(g, &g->triangles[2 * f + 1], b, RwUInt16(b + 2),
                                          RwUInt16(b + 3));
            RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f], m);
            RwGeometrySetTriangleMaterial(g, &g->triangles[2 * f + 1], m);
        }
        RwMorphTargetCalcBoundingSphere(mt, &mt->boundingSphere);
        modelparts::addGeometryAtomic(clump, frame, g);
        for (RwMaterial* m : materials)
            RwMaterialDestroy(m);
        clumps_.push_back(clump);
        return clump;
    }

    static std::string& debugText() { return visualsDebugText(); }

    // The clump's first atomic (the boxes have one).
    static RwAtomic* firstAtomic(RwClump* clump)
    {
        RwAtomic* found = nullptr;
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void* d) -> RwAtomic*
            {
                *static_cast<RwAtomic**>(d) = a;
                return nullptr;
            },
            &found);
        return found;
    }

    databuilder::EngineSession session_;
    RwFrame* frame_ = nullptr;
    RwCamera* camera_ = nullptr;
    RwRaster* colour_ = nullptr;
    RwRaster* depth_ = nullptr;
    RwTexDictionary* dictionary_ = nullptr;
    RwWorld* lightWorld_ = nullptr;
    RwLight* ambient_ = nullptr;
    std::vector<RwClump*> clumps_;
    std::vector<RwTexture*> textures_;
    RwV3d eye_{0, 0, 0}, at_{0, 0, 1}, up_{0, 1, 0}, right_{1, 0, 0};
    std::filesystem::path saved_, folder_;
    static inline int counter_ = 0;
};
