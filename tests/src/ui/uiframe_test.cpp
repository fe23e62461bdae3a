// The 2D layer on the real device, headless: a frame with a sprite at a known
// rectangle and a line of text in the data set's small font, checked pixel by
// pixel against the sprite's rectangle and the glyphs' bitmaps.
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "platform/d3d8/d3d8diag.h"
#include "src/ui/UISprite.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/uifonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::uint32_t red(std::uint32_t pixel)
{
    return (pixel >> 16) & 0xFF;
}

std::uint32_t blue(std::uint32_t pixel)
{
    return pixel & 0xFF;
}

// The alpha the font's raster gives texel (x, y) of a glyph: ink opaque, the
// interior averaged across, then down.
std::vector<int> expectedAlpha(const databuilder::VbfGlyphSpec& g)
{
    const int w = g.width, h = g.height;
    std::vector<int> a(std::size_t(w) * h), s(std::size_t(w) * h, 0);
    for (int i = 0; i < w * h; ++i)
        a[i] = g.pixels[i] ? 255 : 0;
    std::vector<int> out = a;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            s[y * w + x] = (a[y * w + x] + a[y * w + x + 1]) / 2;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            out[y * w + x] = (s[y * w + x] + s[(y + 1) * w + x]) / 2;
    return out;
}
} // namespace

TEST(UIFrame, SpriteAndTextLineOnTheSoftwareDevice)
{
    databuilder::EngineSession session;
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;

    RwFrame* frame = RwFrameCreate();
    RwCamera* camera = RwCameraCreate();
    RwRaster* colour = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    RwRaster* depth = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
    ASSERT_TRUE(frame && camera && colour && depth);
    RwCameraSetFrame(camera, frame);
    RwCameraSetRaster(camera, colour);
    RwCameraSetZRaster(camera, depth);
    RwCameraSetNearClip(camera, 10.0f);
    RwCameraSetFarClip(camera, 2000.0f);

    // A solid red 16 x 16 texture for the sprite.
    RwRaster* picture = RwRasterCreate(16, 16, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(picture, nullptr);
    RwUInt8* pixels = RwRasterLock(picture, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<RwUInt32*>(pixels + y * RwRasterGetStride(picture))[x] = 0xFFFF0000u;
    RwRasterUnlock(picture);
    RwTexture* texture = RwTextureCreate(picture);

    const std::vector<databuilder::VbfGlyphSpec> glyphs = databuilder::SmallFontGlyphs();
    const std::vector<std::uint8_t> vbf = databuilder::WriteVbf(glyphs, u'?');
    VoskBitmapFont font;
    ASSERT_EQ(font.ParseImage(vbf.data(), vbf.size()), 1);

    UISprite sprite;
    sprite.Init(texture);
    const std::u16string line = u"Hi!";
    const RwColorRGBA black = {0, 0, 0, 255};
    for (int shown = 0; shown < 2; ++shown)
    {
        ASSERT_NE(RwCameraClear(camera, const_cast<RwColorRGBA*>(&black),
                                rwCAMERACLEARCOLOR | rwCAMERACLEARZ),
                  nullptr);
        ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
        sprite.SetRect(100, 60, 64, 32, 0, 0, 16, 16, 16, 16, 1.0f / 10.0f);
        sprite.Render();
        font.BeginDraw();
        font.SetColor(255, 255, 255, 255);
        font.m_penX = 300;
        font.m_penY = 200;
        EXPECT_EQ(font.DrawLine(line.c_str(), -1), 3);
        RwCameraEndUpdate(camera);
        HWND window = session.window();
        ASSERT_NE(RwCameraShowRaster(camera, &window, 0), nullptr);
    }
    const d3d8::Frame* shot = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
    ASSERT_NE(shot, nullptr);
    if (const char* path = std::getenv("POMEL_UI_FRAME_PNG")) d3d8::writePng(*shot, path);

    // The sprite covers exactly [100, 164) x [60, 92).
    EXPECT_GT(red(shot->at(100, 60)), 200u);
    EXPECT_GT(red(shot->at(163, 91)), 200u);
    EXPECT_LT(red(shot->at(99, 60)), 20u);
    EXPECT_LT(red(shot->at(164, 70)), 20u);
    EXPECT_LT(red(shot->at(120, 59)), 20u);
    EXPECT_LT(red(shot->at(120, 92)), 20u);

    // Each character's 6 x 8 cell shows its glyph: white over black at the
    // raster's alpha, the pen moving by the glyph's width.
    for (std::size_t k = 0; k < line.size(); ++k)
    {
        const databuilder::VbfGlyphSpec& g = glyphs[line[k] - 0x20];
        const std::vector<int> alpha = expectedAlpha(g);
        int ink = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
            {
                const std::uint32_t p = shot->at(300 + 6 * static_cast<unsigned>(k) + x, 200 + y);
                const int expected = alpha[std::size_t(y) * g.width + x];
                EXPECT_NEAR(static_cast<int>(blue(p)), expected, 3)
                    << "character " << k << " at " << x << "," << y;
                if (g.pixels[std::size_t(y) * g.width + x]) ++ink;
            }
        EXPECT_GT(ink, 0);
    }
    // Nothing beyond the line.
    EXPECT_EQ(blue(shot->at(300 + 18, 203)), 0u);

    sprite.Release();
    font.Release();
    RwTextureDestroy(texture);
    RwCameraSetFrame(camera, nullptr);
    RwCameraDestroy(camera);
    RwRasterDestroy(depth);
    RwRasterDestroy(colour);
    RwFrameDestroy(frame);
    session.stop();
}
