// The engine drawing on the software device in the game's mode, for the
// suites of its pipelines and the plugins that draw: the world plugin and the
// suite's plugins attached in the game's order, the view camera, a texture
// dictionary of one-colour textures made current when a suite first wants
// one, and the tear-down that leaves no pipeline functions behind for the
// next engine.
#pragma once

#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpd3d8pipes.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "tests/engine/d3d8/driverfixture.h"
#include "tests/support/viewcamera.h"

#include <gtest/gtest.h>

#include <initializer_list>

class DrawingEngine : public DriverTest, public ViewCamera
{
protected:
    // Whether the world's device pipelines are installed before the plugins
    // attach (the engine's open installs them in any case).
    enum class DevicePipelines
    {
        atOpen,
        beforePlugins
    };

    // Wrap in ASSERT_NO_FATAL_FAILURE, in SetUp after DriverTest's: the
    // device reports `profile`; the world plugin, then each of `plugins` in
    // order, registered; the engine started in the game's mode with the view
    // camera.
    void startDrawing(const d3d8::DeviceProfile& profile, DevicePipelines pipelines,
                      std::initializer_list<RwBool (*)()> plugins = {})
    {
        useProfile(profile);
        ASSERT_TRUE(RwWorldPluginRegister());
        if (pipelines == DevicePipelines::beforePlugins) RwD3D8WorldPipelinesInstall();
        for (RwBool (*attach)() : plugins)
            ASSERT_TRUE(attach());
        ASSERT_NO_FATAL_FAILURE(startGameMode());
        ASSERT_NO_FATAL_FAILURE(makeViewCamera(100.0f));
    }

    // After the suite has destroyed what it made.
    void TearDown() override
    {
        if (dictionary_ != nullptr)
        {
            RwTexDictionarySetCurrent(nullptr);
            RwTexDictionaryDestroy(dictionary_);
            dictionary_ = nullptr;
        }
        destroyViewCamera();
        DriverTest::TearDown();
        _rwWorldSetPipelineFunctions(nullptr);
    }

    // The suite's dictionary, made and made current the first time.
    RwTexDictionary* dictionary()
    {
        if (dictionary_ == nullptr)
        {
            dictionary_ = RwTexDictionaryCreate();
            RwTexDictionarySetCurrent(dictionary_);
        }
        return dictionary_;
    }

    // A named texture of one colour in the dictionary; with alpha it has an
    // alpha channel (8888), without none (888, its alpha read as 255).
    RwTexture* oneColourTexture(const char* name, RwColorRGBA colour, bool alpha, RwInt32 size = 4)
    {
        RwRaster* raster = RwRasterCreate(
            size, size, 32, rwRASTERTYPETEXTURE | (alpha ? rwRASTERFORMAT8888 : rwRASTERFORMAT888));
        EXPECT_NE(raster, nullptr);
        if (raster == nullptr) return nullptr;
        RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
        EXPECT_NE(pixels, nullptr);
        if (pixels == nullptr)
        {
            RwRasterDestroy(raster);
            return nullptr;
        }
        for (RwInt32 y = 0; y < size; ++y)
            for (RwInt32 x = 0; x < size; ++x)
            {
                RwUInt8* p = pixels + y * RwRasterGetStride(raster) + x * 4;
                p[0] = colour.blue;
                p[1] = colour.green;
                p[2] = colour.red;
                p[3] = alpha ? colour.alpha : 255;
            }
        RwRasterUnlock(raster);
        RwTexture* texture = RwTextureCreate(raster);
        RwTextureSetName(texture, name);
        RwTexDictionaryAddTexture(dictionary(), texture);
        return texture;
    }

private:
    RwTexDictionary* dictionary_ = nullptr;
};
