// The screen transition on the software device: the white overlay's
// coverage at the half time of a fade-out, and the shrinking dissolve of the
// last screen image under the overlay fading in, and a 16-bit screen taken
// into the snapshot.
#include "src/effects/ScreenTransition.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "tests/src/effects/visualsfixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class Transition : public VisualsTest
{
protected:
    // Clears, draws the scene, runs the transition's own drawing and shows.
    template <typename Scene>
    const d3d8::Frame& show(RwColorRGBA background, Scene scene, ScreenTransition* transition)
    {
        EXPECT_NE(RwCameraClear(camera_, &background, rwCAMERACLEARCOLOR | rwCAMERACLEARZ),
                  nullptr);
        EXPECT_NE(RwCameraBeginUpdate(camera_), nullptr);
        scene();
        RwCameraEndUpdate(camera_);
        if (transition != nullptr) transition->Render();
        HWND window = session_.window();
        EXPECT_NE(RwCameraShowRaster(camera_, &window, 0), nullptr);
        return *d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
    }

    // Steps at 60 frames a second, each given the seconds since the start,
    // until the step of frame `frames` or the end; the frames stepped.
    static int run(ScreenTransition& t, int frames)
    {
        int k = 0;
        while (k < frames && t.Step(static_cast<RwReal>(k) / 60.0f) == 1)
            ++k;
        return k;
    }
};
} // namespace

TEST_F(Transition, FadeOutCoversTheScreenAsItsAlphaSaysAtItsHalfTime)
{
    ScreenTransition whole;
    ASSERT_EQ(whole.Create(0, camera_), 1);
    const int total = run(whole, 1000);
    // The block size runs from 8 past 128 at 5 per second summed over the
    // cumulative times: n (n - 1) / 120 * 5 > 120.
    int expectedFrames = 0;
    for (RwReal sum = 0; 8.0f + sum * 5.0f <= 128.0f; ++expectedFrames)
        sum += static_cast<RwReal>(expectedFrames + 1) / 60.0f;
    EXPECT_NEAR(total, expectedFrames, 1);
    EXPECT_NEAR(total / 60.0f, 0.9f, 0.05f);

    ScreenTransition half;
    ASSERT_EQ(half.Create(0, camera_), 1);
    const int middle = total / 2;
    ASSERT_EQ(run(half, middle), middle);
    RwReal alpha = 1.0f;
    for (int k = 0; k < middle; ++k)
        alpha -= static_cast<RwReal>(k) / 60.0f / 24.0f;
    EXPECT_NEAR(half.GetAlpha(), alpha, 1e-4f);
    const int expected = int(std::lround(alpha * 255.0f));
    EXPECT_EQ(half.GetOverlay()[0].emissiveColor >> 24, RwUInt32(expected));
    const d3d8::Frame& f = show(
        {0, 0, 0, 255}, [] {}, &half);
    for (UINT y : {0u, 240u, 479u})
        for (UINT x : {0u, 320u, 639u})
        {
            EXPECT_NEAR(red(f.at(x, y)), expected, 2) << x << "," << y;
            EXPECT_NEAR(blue(f.at(x, y)), expected, 2);
        }
}

TEST_F(Transition, ShrinkingDissolvesTheLastImageUnderTheOverlay)
{
    // The last frame: red on the left half, blue on the right.
    RwTexture* halves = makeTexture("halves", 64, 64,
                                    [](int x, int) { return x < 32 ? 0xffff0000u : 0xff0000ffu; });
    RwIm2DVertex quad[4];
    const RwReal rhw = 1.0f;
    const RwReal corners[4][4] = {{0, 0, 0, 0}, {0, 480, 0, 1}, {640, 0, 1, 0}, {640, 480, 1, 1}};
    for (int i = 0; i < 4; ++i)
        quad[i] = {corners[i][0], corners[i][1], 0, rhw, 0xffffffffu, corners[i][2], corners[i][3]};
    auto scene = [&]
    {
        RwDevice& d = RwEngineInstancePtr->dOpenDevice;
        d.renderStateSet(rwRENDERSTATETEXTURERASTER, RwTextureGetRaster(halves));
        d.renderStateSet(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void*>(1));
        d.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
        d.renderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    };
    const d3d8::Frame& last = show({0, 0, 0, 255}, scene, nullptr);
    ASSERT_GT(red(last.at(10, 240)), 250);
    ASSERT_GT(blue(last.at(630, 240)), 250);

    ScreenTransition t;
    ASSERT_EQ(t.Create(1, camera_), 1);
    EXPECT_EQ(t.GetSmallSize(), 128);
    const int frames = run(t, 30);
    ASSERT_EQ(frames, 30);
    // 128 - 5 x (0 + 1 + ... + 29) / 60 = 91.75: a block of 91 in a 128 raster.
    EXPECT_EQ(t.GetBlockSize(), 91);
    RwReal alpha = 0;
    for (int k = 0; k < 30; ++k)
        alpha += static_cast<RwReal>(k) / 60.0f / 24.0f;
    EXPECT_NEAR(t.GetAlpha(), alpha, 1e-4f);
    const int a = int(std::lround(alpha * 255.0f));
    // The screen now shows the snapshot (not a fresh black clear) under the
    // overlay: red at the left, blue at the right, each whitened by alpha.
    const d3d8::Frame& f = show(
        {0, 0, 0, 255}, [] {}, &t);
    const int white = a;
    EXPECT_NEAR(red(f.at(20, 240)), 255, 3);
    EXPECT_NEAR(blue(f.at(20, 240)), white, 3);
    EXPECT_NEAR(blue(f.at(620, 240)), 255, 3);
    EXPECT_NEAR(red(f.at(620, 240)), white, 3);

    // The block shrinks under 8 and the transition ends.
    EXPECT_LT(run(t, 1000), 1000);
    EXPECT_GE(t.GetBlockSize(), 8);
    EXPECT_LE(t.GetBlockSize(), 9);
    EXPECT_LE(t.GetSmallSize(), 16);
}

TEST_F(Transition, ASixteenBitScreenIsWidenedIntoTheSnapshot)
{
    // A 5-6-5 screen: red on the left half, green on the right, the last row
    // blue.
    RwRaster* screen = RwRasterCreate(640, 480, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT565);
    ASSERT_NE(screen, nullptr);
    RwUInt8* pixels = RwRasterLock(screen, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
        {
            const RwUInt16 p = y == 479 ? 0x001F : x < 320 ? 0xF800 : 0x07E0;
            std::memcpy(pixels + y * RwRasterGetStride(screen) + 2 * x, &p, 2);
        }
    RwRasterUnlock(screen);
    RwCamera* camera = RwCameraCreate();
    ASSERT_NE(camera, nullptr);
    RwCameraSetRaster(camera, screen);

    ScreenTransition t;
    ASSERT_EQ(t.Create(1, camera), 1);
    ASSERT_EQ(t.Step(0), 1);
    RwRaster* snapshot = t.GetSnapshot();
    ASSERT_NE(snapshot, nullptr);
    const RwUInt8* taken = RwRasterLock(snapshot, 0, rwRASTERLOCKREAD);
    ASSERT_NE(taken, nullptr);
    const auto at = [&](int x, int y)
    {
        RwUInt32 v;
        std::memcpy(&v, taken + y * RwRasterGetStride(snapshot) + 4 * x, 4);
        return v;
    };
    const struct
    {
        int x, y;
        RwUInt32 argb;
    } cases[] = {{0, 0, 0xffff0000u},     {319, 240, 0xffff0000u}, {320, 0, 0xff00ff00u},
                 {639, 478, 0xff00ff00u}, {0, 479, 0xff0000ffu},   {639, 479, 0xff0000ffu}};
    for (const auto& c : cases)
        EXPECT_EQ(at(c.x, c.y), c.argb) << c.x << "," << c.y;
    RwRasterUnlock(snapshot);
    t.Release();
    RwCameraSetRaster(camera, nullptr);
    RwCameraDestroy(camera);
    RwRasterDestroy(screen);
}

TEST_F(Transition, OnlyShrinkingHasASnapshotCameraOverItsSnapshot)
{
    ScreenTransition shrink;
    ASSERT_EQ(shrink.Create(1, camera_), 1);
    RwCamera* taker = shrink.GetSnapshotCamera();
    ASSERT_NE(taker, nullptr);
    EXPECT_NE(taker, camera_);
    EXPECT_EQ(RwCameraGetRaster(taker), shrink.GetSnapshot());
    EXPECT_NE(RwCameraGetFrame(taker), nullptr);
    EXPECT_FLOAT_EQ(taker->nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(taker->farPlane, 250.0f);
    EXPECT_FLOAT_EQ(shrink.GetAlphaRate(), 1.0f / 24.0f);
    shrink.Release();
    EXPECT_EQ(shrink.GetSnapshotCamera(), nullptr);
    EXPECT_EQ(shrink.GetSnapshot(), nullptr);

    ScreenTransition fade;
    ASSERT_EQ(fade.Create(0, camera_), 1);
    EXPECT_EQ(fade.GetSnapshotCamera(), nullptr);
    EXPECT_EQ(fade.GetSnapshot(), nullptr);
    EXPECT_FLOAT_EQ(fade.GetAlphaRate(), 1.0f / 24.0f);
}
