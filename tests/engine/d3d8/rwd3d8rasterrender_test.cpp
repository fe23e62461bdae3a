/*
 * Draws and clears rasters through the Direct3D 8 raster functions, then reads the result back and
 * compares pixels, render states, errors or recorded device calls. A context raster is the
 * destination of every draw and clear, and it stays set until it is replaced, so the order of
 * context calls matters. Most tests clear the camera raster, which also makes it the context, draw
 * into it and fetch its pixels through a read lock. Rasters are handed to the fixture, which
 * destroys them at the end.
 */
#include "engine/d3d8/rwd3d8rasterrender.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "tests/engine/d3d8/driverfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Raster render and clear into a 640x480 camera raster (the back buffer) or
// into textures, checked pixel by pixel.
class RasterRender : public DriverTest
{
protected:
    // Call it inside ASSERT_NO_FATAL_FAILURE: a failed ASSERT here leaves only this function, and
    // the test would carry on with a null camera. The camera raster matches the 640x480 mode,
    // which cameraPixels and at rely on.
    void start(const d3d8::DeviceProfile& profile = d3d8::mainProfile(), RwInt32 depth = 32)
    {
        useProfile(profile);
        ASSERT_NO_FATAL_FAILURE(startInMode(640, 480, depth, rwVIDEOMODEEXCLUSIVE));
        camera_ = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
        ASSERT_NE(camera_, nullptr);
        keep(camera_);
    }

    // The context is cleared first so that it does not point at a destroyed raster. Rasters then
    // go in reverse order of creation, which removes a sub-raster before its parent, and the base
    // class tears down last.
    void TearDown() override
    {
        RwD3D8RasterSetContext(nullptr, nullptr, 0);
        for (auto it = rasters_.rbegin(); it != rasters_.rend(); ++it)
            RwRasterDestroy(*it);
        DriverTest::TearDown();
    }

    // Hands the raster to the fixture, so a test must not destroy it as well. Null passes through
    // unrecorded, for the caller to check.
    RwRaster* keep(RwRaster* r)
    {
        if (r != nullptr) rasters_.push_back(r);
        return r;
    }

    // A texture whose texel (x, y) is 0xAA0xxyy-like: red x, green y.
    RwRaster* coordinateTexture(RwInt32 w, RwInt32 h, RwUInt8 alpha = 0xff)
    {
        RwRaster* r = keep(RwRasterCreate(w, h, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888));
        RwUInt8* p = RwRasterLock(r, 0, rwRASTERLOCKWRITE);
        for (RwInt32 y = 0; y < h; ++y)
            for (RwInt32 x = 0; x < w; ++x)
            {
                // With full alpha, texel (3, 5) is 0xff030540. The constant blue of 0x40 tells
                // texels apart from the backgrounds used here, and coordinates repeat after 255.
                const RwUInt32 c = (RwUInt32{alpha} << 24) | (RwUInt32(x & 0xff) << 16) |
                                   (RwUInt32(y & 0xff) << 8) | 0x40u;
                std::memcpy(p + y * r->stride + x * 4, &c, 4);
            }
        RwRasterUnlock(r);
        return r;
    }

    // The raster given here receives all later renders and clears until the next call.
    void setContext(RwRaster* r) { ASSERT_TRUE(RwD3D8RasterSetContext(nullptr, r, 0)); }

    // Clears the back buffer to a colour.
    void clearCamera(RwUInt32 colour)
    {
        // The camera remains the context afterwards, and tests count on this when they render
        // right after a clear.
        setContext(camera_);
        ASSERT_TRUE(RwD3D8RasterClear(nullptr, nullptr, static_cast<RwInt32>(colour)));
    }

    // The camera's pixels, 0xAARRGGBB (32-bit) or the raw 16-bit values.
    std::vector<RwUInt32> cameraPixels()
    {
        // The result holds 640 * 480 values row by row, without the padding a stride may add. It
        // is empty if the lock failed, and at does not check for that.
        std::vector<RwUInt32> out;
        const RwUInt8* p = RwRasterLock(camera_, 0, rwRASTERLOCKREAD);
        EXPECT_NE(p, nullptr);
        if (p == nullptr) return out;
        for (RwInt32 y = 0; y < 480; ++y)
            for (RwInt32 x = 0; x < 640; ++x)
            {
                RwUInt32 v = 0;
                // Copies 4 or 2 bytes by depth. As v starts at zero, a 16-bit pixel ends up in the
                // low half with the upper half clear.
                std::memcpy(&v, p + y * camera_->stride + x * (camera_->depth / 8),
                            static_cast<std::size_t>(camera_->depth / 8));
                out.push_back(v);
            }
        RwRasterUnlock(camera_);
        return out;
    }

    // Drops the alpha byte. Pixel (100, 50) is element 50 * 640 + 100 = 32100; coordinates outside
    // the screen are not caught.
    static RwUInt32 at(const std::vector<RwUInt32>& px, int x, int y)
    {
        return px[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)] & 0xffffffu;
    }

    // Reading the error also removes it, so a second call would not return the same code.
    static RwUInt32 pendingCode()
    {
        RwError e{};
        RwErrorGet(&e);
        return static_cast<RwUInt32>(e.errorCode);
    }

    RwRaster* camera_ = nullptr;
    // Kept in order of creation, which the teardown walks backwards.
    std::vector<RwRaster*> rasters_;
};

TEST_F(RasterRender, ASubRasterIsDrawnAtItsPlaceWithItsTexels)
{
    ASSERT_NO_FATAL_FAILURE(start());
    RwRaster* texture = coordinateTexture(256, 256);
    RwRaster* sub = keep(RwRasterCreate(64, 32, 0, rwRASTERTYPETEXTURE | rwRASTERDONTALLOCATE));
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(RwD3D8RasterSubRaster(sub, texture, 0));
    sub->parent = texture; // what the core's sub-raster step records
    // The offset makes red start at 64 and not at 0, so drawing the parent from its corner by
    // mistake would show up in the pixel values.
    sub->nOffsetX = 64;
    sub->nOffsetY = 0;
    sub->width = 64;
    sub->height = 32;
    clearCamera(0xff000080u);
    const RwD3D8RasterPosition place = {10, 20};
    ASSERT_TRUE(RwD3D8RasterRender(sub, const_cast<RwD3D8RasterPosition*>(&place), 0));
    const auto px = cameraPixels();
    // Texel (64 + i, j) lands on (10 + i, 20 + j); nothing outside 74 x 52.
    for (int i : {0, 1, 31, 63})
        for (int j : {0, 7, 31})
            EXPECT_EQ(at(px, 10 + i, 20 + j), (RwUInt32(64 + i) << 16) | (RwUInt32(j) << 8) | 0x40)
                << i << "," << j;
    // The drawn area spans x 10 to 73 and y 20 to 51. These four points lie one pixel outside its
    // left, right, top and bottom edges and must keep the background.
    for (auto [x, y] : {std::pair{9, 20}, {74, 20}, {10, 19}, {10, 52}})
        EXPECT_EQ(at(px, x, y), 0x000080u) << x << "," << y;
}

TEST_F(RasterRender, ScaledIsFilteredUnscaledNearestFastNeverBlends)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Two texels: black and red, half transparent.
    RwRaster* pair = keep(RwRasterCreate(2, 1, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888));
    RwUInt8* p = RwRasterLock(pair, 0, rwRASTERLOCKWRITE);
    const RwUInt32 texels[2] = {0x80000000u, 0x80ff0000u};
    // Both texels sit in the only row, so eight bytes cover it and the stride is not needed.
    std::memcpy(p, texels, 8);
    RwRasterUnlock(pair);

    clearCamera(0xff0000ffu);
    // Two texels stretched over 200 pixels put x = 100 on the border between them.
    const RwD3D8RasterRect wide = {0, 0, 200, 10};
    ASSERT_TRUE(RwD3D8RasterRenderScaled(pair, const_cast<RwD3D8RasterRect*>(&wide), 0));
    auto px = cameraPixels();
    // Linear: the middle is between black and red; blended half over blue.
    const RwUInt32 middle = at(px, 100, 5);
    // Filtering gives about half red, and blending halves it again to about 0x40. Nearest sampling
    // would give 0 or 0x80 here, and both fall outside these limits.
    EXPECT_GT((middle >> 16) & 0xff, 0x20u);
    EXPECT_LT((middle >> 16) & 0xff, 0x70u);
    EXPECT_NEAR(static_cast<int>(middle & 0xff), 0x80, 2);

    clearCamera(0xff0000ffu);
    const RwD3D8RasterPosition origin = {0, 0};
    ASSERT_TRUE(RwD3D8RasterRenderFast(pair, const_cast<RwD3D8RasterPosition*>(&origin), 0));
    px = cameraPixels();
    // The fast path copies the colours at full strength although their alpha is 0x80. Pixel 2 is
    // still blue, so the image was not stretched.
    EXPECT_EQ(at(px, 0, 0), 0x000000u);
    EXPECT_EQ(at(px, 1, 0), 0xff0000u);
    EXPECT_EQ(at(px, 2, 0), 0x0000ffu);

    clearCamera(0xff0000ffu);
    ASSERT_TRUE(RwD3D8RasterRender(pair, const_cast<RwD3D8RasterPosition*>(&origin), 0));
    px = cameraPixels();
    // The ordinary unscaled draw blends: red is 0xff * 0x80 / 0xff = 0x80, and the blue background
    // keeps the remaining 0x7f. The tolerance of 2 allows for rounding.
    EXPECT_NEAR(static_cast<int>((at(px, 1, 0) >> 16) & 0xff), 0x80, 2);
    EXPECT_NEAR(static_cast<int>(at(px, 1, 0) & 0xff), 0x7f, 2);
}

TEST_F(RasterRender, AQuadDrawLeavesTheStatesAsItFoundThem)
{
    ASSERT_NO_FATAL_FAILURE(start());
    RwRaster* texture = coordinateTexture(8, 8);
    // A second raster is bound before the draw, so the final check can tell a restored binding
    // from one left on the drawn texture.
    RwRaster* bound = coordinateTexture(4, 4);
    // Device states and engine states are set through separate calls, and the draw has to preserve
    // both kinds.
    RwD3D8SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    RwD3D8SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void*>(1));
    RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREADDRESSU, reinterpret_cast<void*>(2));
    RwD3D8SetEngineRenderState(rwRENDERSTATETEXTUREADDRESSV, reinterpret_cast<void*>(1));
    RwD3D8SetEngineRenderState(rwRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(1));
    RwD3D8SetEngineRenderState(rwRENDERSTATESRCBLEND, reinterpret_cast<void*>(2));
    RwD3D8SetEngineRenderState(rwRENDERSTATETEXTURERASTER, bound);
    setContext(camera_);
    const RwD3D8RasterRect r = {5, 5, 30, 30};
    ASSERT_TRUE(RwD3D8RasterRenderScaled(texture, const_cast<RwD3D8RasterRect*>(&r), 0));
    RwUInt32 v = 0;
    RwD3D8GetRenderState(D3DRS_ZENABLE, &v);
    EXPECT_EQ(v, RwUInt32{D3DZB_TRUE});
    RwD3D8GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, RwUInt32{D3DCULL_CW});
    // Fog is the one state in this list that the test did not set; 0 is its value from start-up.
    const std::pair<RwInt32, RwUInt32> engine[] = {
        {rwRENDERSTATETEXTUREFILTER, 1},   {rwRENDERSTATETEXTUREADDRESSU, 2},
        {rwRENDERSTATETEXTUREADDRESSV, 1}, {rwRENDERSTATEVERTEXALPHAENABLE, 1},
        {rwRENDERSTATESRCBLEND, 2},        {rwRENDERSTATEFOGENABLE, 0}};
    for (auto [state, want] : engine)
    {
        // The odd starting value makes the check fail if the query writes nothing.
        RwUInt32 got = 0xdead;
        RwD3D8GetEngineRenderState(state, &got);
        EXPECT_EQ(got, want) << state;
    }
    RwRaster* raster = nullptr;
    RwD3D8GetEngineRenderState(rwRENDERSTATETEXTURERASTER, &raster);
    EXPECT_EQ(raster, bound);
    // The stage's colour operation is the one the restored raster takes, not
    // the quad's select-texture.
    RwD3D8GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, RwUInt32{D3DTOP_MODULATE});
}

TEST_F(RasterRender, RefusedCombinationsSayWhy)
{
    ASSERT_NO_FATAL_FAILURE(start());
    RwRaster* depth = keep(RwRasterCreate(64, 64, 0, rwRASTERTYPEZBUFFER));
    RwRaster* a8888 = coordinateTexture(8, 8);
    RwRaster* b8888 = keep(RwRasterCreate(8, 8, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888));
    RwRaster* c565 = keep(RwRasterCreate(8, 8, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT565));
    const RwD3D8RasterPosition origin = {0, 0};
    const RwD3D8RasterRect rect = {0, 0, 8, 8};
    auto* o = const_cast<RwD3D8RasterPosition*>(&origin);
    auto* r = const_cast<RwD3D8RasterRect*>(&rect);
    // All four refusals must report this same code, built from the number and the message text.
    const RwInt32 message = RwErrorMakeCode(2, "SRC, DST Raster render combination not supported");
    struct Case
    {
        const char* what;
        RwRaster* context;
        RwRaster* source;
        bool scaled;
    } cases[] = {
        {"z buffer into the camera", camera_, depth, false},
        {"a texture into a z buffer", depth, a8888, false},
        {"different formats", c565, a8888, false},
        {"scaled into a texture", b8888, a8888, true},
    };
    for (const Case& c : cases)
    {
        // The context has to be set before the old error is drained below, so that the code read
        // after the draw can come only from the draw.
        setContext(c.context);
        {
            RwError cleared;
            RwErrorGet(&cleared);
        }
        EXPECT_FALSE(c.scaled ? RwD3D8RasterRenderScaled(c.source, r, 0)
                              : RwD3D8RasterRender(c.source, o, 0))
            << c.what;
        EXPECT_EQ(pendingCode(), static_cast<RwUInt32>(message)) << c.what;
    }
    // A null source is refused too; only the result is checked here, not the error.
    EXPECT_FALSE(RwD3D8RasterRender(nullptr, o, 0));
    // The same format copies texel for texel.
    setContext(b8888);
    // This is the unscaled form of the last refused case: same format and same size are accepted
    // between textures.
    ASSERT_TRUE(RwD3D8RasterRender(a8888, o, 0));
    const RwUInt8* from = RwRasterLock(a8888, 0, rwRASTERLOCKREAD);
    // The pixels are copied out because the pointer is valid only until the unlock. The strides of
    // both rasters enter the comparison, so it relies on their being equal.
    const std::vector<RwUInt8> expected(from, from + a8888->stride * 8);
    RwRasterUnlock(a8888);
    const RwUInt8* to = RwRasterLock(b8888, 0, rwRASTERLOCKREAD);
    EXPECT_EQ(std::vector<RwUInt8>(to, to + b8888->stride * 8), expected);
    RwRasterUnlock(b8888);
}

TEST_F(RasterRender, ClearsFillRectanglesWithTheContextsPixels)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::paletteProfile()));
    // A camera rectangle.
    clearCamera(0xff000000u);
    // The fields are x, y, width and height, so the box covers x 100 to 119 and y 50 to 59. The
    // checks take two opposite corners and the first pixel past the right and bottom edges.
    const RwD3D8RasterRect box = {100, 50, 20, 10};
    ASSERT_TRUE(RwD3D8RasterClearRect(nullptr, const_cast<RwD3D8RasterRect*>(&box),
                                      static_cast<RwInt32>(0xff123456u)));
    const auto px = cameraPixels();
    EXPECT_EQ(at(px, 100, 50), 0x123456u);
    EXPECT_EQ(at(px, 119, 59), 0x123456u);
    EXPECT_EQ(at(px, 120, 59), 0u);
    EXPECT_EQ(at(px, 100, 60), 0u);

    // A 16-bit texture takes the low 16 bits.
    RwRaster* t565 = keep(RwRasterCreate(8, 8, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT565));
    setContext(t565);
    // The upper half, 0x1234, must be dropped and leave 0xf81f in every texel.
    ASSERT_TRUE(RwD3D8RasterClear(nullptr, nullptr, 0x1234f81f));
    const RwUInt8* p = RwRasterLock(t565, 0, rwRASTERLOCKREAD);
    // The bytes are joined low byte first. The second check reads the last texel, in row 7 at byte
    // 7 * 2 = 14.
    EXPECT_EQ(p[0] | (p[1] << 8), 0xf81f);
    EXPECT_EQ(p[7 * t565->stride + 14] | (p[7 * t565->stride + 15] << 8), 0xf81f);
    RwRasterUnlock(t565);

    // A palettised texture takes the nearest entry's index, the first of
    // equals winning.
    RwRaster* pal = keep(
        RwRasterCreate(4, 4, 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATPAL8));
    ASSERT_NE(pal, nullptr);
    RwUInt8* entries = RwRasterLockPalette(pal, rwRASTERLOCKWRITE);
    // Clears all 256 entries of four bytes, so the ones not set below are equal and a fill value
    // of 0 has to pick index 0, the first of them.
    std::memset(entries, 0, 1024);
    // Entries 9 and 12 get the same colour, so a search that let later equals win would answer 12.
    const RwUInt8 e7[4] = {200, 100, 50, 255}, e9[4] = {10, 20, 30, 255};
    std::memcpy(entries + 4 * 7, e7, 4);
    std::memcpy(entries + 4 * 9, e9, 4);
    std::memcpy(entries + 4 * 12, e9, 4);
    RwRasterUnlockPalette(pal);
    setContext(pal);
    // The first value adds up to 0xff3264c8, whose bytes from the lowest are 200, 100, 50 and 255,
    // exactly entry 7. The second matches entry 9. The third is one step of red away from it and
    // still takes 9 as the nearest.
    const struct
    {
        RwUInt32 value; // bytes red, green, blue, alpha in memory order
        RwUInt8 index;
    } fills[] = {{0xff326496u + 0x32u, 7}, {0xff1e140au, 9}, {0xff1e140bu, 9}, {0u, 0}};
    for (const auto& f : fills)
    {
        ASSERT_TRUE(RwD3D8RasterClear(nullptr, nullptr, static_cast<RwInt32>(f.value)));
        const RwUInt8* q = RwRasterLock(pal, 0, rwRASTERLOCKREAD);
        EXPECT_EQ(q[0], f.index) << std::hex << f.value;
        // The last texel of the 4x4 raster, at one byte per texel, shows that the fill reached the
        // far corner.
        EXPECT_EQ(q[3 * pal->stride + 3], f.index);
        RwRasterUnlock(pal);
    }

    // A z buffer clears depth to 1 over the rectangle, whatever the value.
    RwRaster* depth = keep(RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER));
    setContext(depth);
    // Emptied after the context is set, so that the list holds only what the clear sends to the
    // device.
    recorder()->clear();
    ASSERT_TRUE(RwD3D8RasterClearRect(nullptr, const_cast<RwD3D8RasterRect*>(&box), 77));
    const auto clears = calls({"Clear"});
    ASSERT_EQ(clears.size(), 1u);
    // The text holds the flags, colour, depth and stencil arguments. Flag 2 is D3DCLEAR_ZBUFFER,
    // and 1065353216 is 0x3f800000, the bit pattern of 1.0f. The 77 passed in does not appear.
    EXPECT_NE(clears[0].find(", 2, 0, 1065353216, 0)"), std::string::npos) << clears[0];
}

TEST_F(RasterRender, A16BitCameraClearsToTheSameColour)
{
    // The display profile and the mode depth have to agree, so both are given as 16-bit.
    ASSERT_NO_FATAL_FAILURE(start(d3d8::display16Profile(), 16));
    setContext(camera_);
    ASSERT_TRUE(RwD3D8RasterClear(nullptr, nullptr, 0xf81f)); // 565 magenta
    const auto px = cameraPixels();
    // The value is taken as raw 565 bits and not converted from 8888, so it reads back unchanged
    // at the first and the last pixel.
    EXPECT_EQ(px[0] & 0xffffu, 0xf81fu);
    EXPECT_EQ(px[640 * 480 - 1] & 0xffffu, 0xf81fu);
}

} // namespace
