/*
 * Runs a camera's clear, begin update, end update and show on a Direct3D 8 device that records its
 * calls and can be made to fail, then checks the call log, the presented pixels and the device
 * state. A test starts the engine before it creates rasters, points camera_ at them and usually
 * goes through frame(), which performs the four steps in order. Results are read back through
 * presented() for pixels and find() for the order of calls. Faults are set just before the step
 * that has to meet them, and the log is cleared after setup so that counts and positions cover
 * only the step under test.
 */
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "driverfixture.h"

#include <algorithm>
#include <cmath>

namespace
{
// Owns what a test creates: rasters through rasters_, and one camera with its frame through
// camera_. There is a single camera record, so a test that needs a second camera first has to
// dispose of the first one's frame.
class CameraUpdates : public DriverTest
{
protected:
    void TearDown() override
    {
        for (RwRaster* r : rasters_)
            RwRasterDestroy(r);
        rasters_.clear();
        // A null parent means that no camera was built, or that the test has already destroyed the
        // frame and cleared the pointer.
        if (camera_.object.object.parent != nullptr) RwFrameDestroy(RwCameraGetFrame(&camera_));
        DriverTest::TearDown();
    }

    // The windowed desktop mode (640x480) on a profile.
    void start(d3d8::DeviceProfile profile = d3d8::mainProfile())
    {
        // The profile has to be chosen before open(), and the engine starts last. The assertion
        // ends only this helper when it fails, not the test that called it.
        useProfile(std::move(profile));
        open();
        ASSERT_TRUE(RwEngineStart());
    }

    // Depth is passed as 0 and left to the driver. A failed creation is reported and returned as
    // null, but kept out of rasters_ so that TearDown destroys only real rasters.
    RwRaster* raster(RwInt32 w, RwInt32 h, RwInt32 flags)
    {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        EXPECT_NE(r, nullptr);
        if (r != nullptr) rasters_.push_back(r);
        return r;
    }

    RwRaster* subRaster(RwRaster* parent, RwInt16 x, RwInt16 y, RwInt32 w, RwInt32 h)
    {
        // The sub raster starts as 0 x 0 with no storage of its own, and takes the parent's type.
        // Its offset and size are written by hand before the driver call links it to the parent's
        // surface. Offset 64, 32 with size 128 x 96 covers columns 64 to 191 and rows 32 to 127.
        RwRaster* sub = raster(0, 0, parent->cType | rwRASTERDONTALLOCATE);
        sub->parent = parent;
        sub->nOffsetX = x;
        sub->nOffsetY = y;
        sub->width = w;
        sub->height = h;
        RwD3D8RasterSubRaster(sub, parent, 0);
        return sub;
    }

    // A perspective camera on its own frame, view window 0.5 x 0.375.
    RwCamera* camera(RwRaster* frameBuffer, RwRaster* zBuffer, RwReal nearClip = 0.05f,
                     RwReal farClip = 10.0f)
    {
        // Wipes everything left from an earlier camera, including the pointer to its frame, which
        // is not destroyed here. The caller must have done that already.
        camera_ = RwCamera{};
        camera_.object.object.type = 4;
        camera_.object.object.parent = RwFrameCreate();
        camera_.projectionType = rwPERSPECTIVE;
        camera_.beginUpdate = RwCameraBeginUpdateDefault;
        camera_.endUpdate = RwCameraEndUpdateDefault;
        // These are half extents at unit depth, in the 4:3 shape of a 640x480 raster. The
        // reciprocals are filled in by hand as well and must be changed together with them: 1 /
        // 0.5 = 2 and 1 / 0.375 = 2.6667.
        camera_.viewWindow = {0.5f, 0.375f};
        camera_.recipViewWindow = {2.0f, 1.0f / 0.375f};
        camera_.nearPlane = nearClip;
        camera_.farPlane = farClip;
        camera_.frameBuffer = frameBuffer;
        camera_.zBuffer = zBuffer;
        return &camera_;
    }

    RwCamera* screenCamera()
    {
        return camera(raster(640, 480, rwRASTERTYPECAMERA), raster(640, 480, rwRASTERTYPEZBUFFER));
    }

    // Draws one frame: clear, begin and end update, show.
    bool frame(RwCamera* c, RwColorRGBA colour, RwUInt32 showFlags = 0)
    {
        // The clear runs outside the begin and end pair. A failing step returns false at once, so
        // a refused begin update is followed by neither an end nor a show.
        if (RwCameraClear(c, &colour, rwCAMERACLEARCOLOR | rwCAMERACLEARZ) == nullptr) return false;
        if (RwCameraBeginUpdate(c) == nullptr) return false;
        RwCameraEndUpdate(c);
        return RwCameraShowRaster(c, &window_, showFlags) != nullptr;
    }

    const d3d8::Frame& presented()
    {
        const d3d8::Frame* f = d3d8::lastFrame(RwD3D8Device.device);
        // A missing frame fails the test here, yet the caller still gets a valid reference to an
        // empty frame. That frame is static because the reference outlives this call.
        EXPECT_NE(f, nullptr);
        static const d3d8::Frame none;
        return f != nullptr ? *f : none;
    }

    // Position of the first recorded call starting with a prefix, from an index.
    std::ptrdiff_t find(const std::string& prefix, std::ptrdiff_t from = 0)
    {
        // The entry at the start index is itself tested, so a search can match the same call
        // again. A start of -1, from an earlier search that found nothing, becomes a huge unsigned
        // index; the loop then does not run and -1 is passed on.
        const auto& log = recorder()->log();
        for (std::size_t i = static_cast<std::size_t>(from); i < log.size(); ++i)
            if (log[i].compare(0, prefix.size(), prefix) == 0)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    }

    RwCamera camera_ = {};
    std::vector<RwRaster*> rasters_;
};

TEST_F(CameraUpdates, ProjectionMapsAPointToItsPixel)
{
    start();
    RwCamera* c = camera(raster(640, 480, rwRASTERTYPECAMERA), nullptr, 10.0f, 2000.0f);
    ASSERT_NE(RwCameraBeginUpdate(c), nullptr);
    D3DMATRIX p = {};
    RwD3D8GetTransform(D3DTS_PROJECTION, &p);
    // With near 10 and far 2000 the depth scale is 2000 / (2000 - 10) = 1.0050251 and the offset
    // is -10 times that. The first two diagonal entries are the reciprocals of the view window.
    const float expected[4][4] = {{2.0f, 0.0f, 0.0f, 0.0f},
                                  {0.0f, 2.6666667f, 0.0f, 0.0f},
                                  {0.0f, 0.0f, 1.0050251f, 1.0f},
                                  {0.0f, 0.0f, -10.050251f, 0.0f}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p.m[r][k], expected[r][k], 1e-5f) << r << "," << k;

    // World (1, 1, 20) seen from the origin along +z: left of and above the
    // centre, x of camera space growing to the left.
    D3DMATRIX v = {};
    RwD3D8GetTransform(D3DTS_VIEW, &v);
    const float world[4] = {1.0f, 1.0f, 20.0f, 1.0f};
    float eye[4] = {}, clip[4] = {};
    // Direct3D multiplies row vectors from the left, so component r of the point pairs with row r
    // of the matrix, and view comes before projection.
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 4; ++r)
            eye[k] += world[r] * v.m[r][k];
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 4; ++r)
            clip[k] += eye[r] * p.m[r][k];
    // Camera space x is -1, so clip x is -2 and clip w is 20: (1 - 0.1) * 0.5 * 640 = 288. Clip y
    // is 2.6667, giving (1 - 0.13333) * 0.5 * 480 = 208. The y term is subtracted because rows
    // count downwards.
    const float px = (1.0f + clip[0] / clip[3]) * 0.5f * 640.0f;
    const float py = (1.0f - clip[1] / clip[3]) * 0.5f * 480.0f;
    EXPECT_NEAR(px, 288.0f, 1e-3f);
    EXPECT_NEAR(py, 208.0f, 1e-3f);
    EXPECT_NEAR(clip[2] / clip[3], (20.0f - 10.0f) * 1.0050251f / 20.0f, 1e-5f);
    RwCameraEndUpdate(c);
    EXPECT_TRUE(RwD3D8RasterShow(nullptr, nullptr, 0));
}

// A camera away from the origin and turned: a world point given by its
// offsets along the camera's own axes must land on the pixel those offsets
// give through the device's view and projection.
TEST_F(CameraUpdates, AMovedAndTurnedCameraProjectsAPointToItsPixel)
{
    start();
    struct Case
    {
        const char* name;
        RwV3d axis;
        RwReal angle;
        RwV3d pitchAxis;
        RwReal pitch;
        RwV3d position;
    };
    const Case cases[] = {
        {"moved only", {0, 1, 0}, 0.0f, {1, 0, 0}, 0.0f, {7.0f, -3.0f, 11.0f}},
        {"turned a quarter about y", {0, 1, 0}, 90.0f, {1, 0, 0}, 0.0f, {-40.0f, 5.0f, 12.0f}},
        {"turned and pitched", {0, 1, 0}, 150.0f, {1, 0, 0}, -25.0f, {30.0f, 60.0f, -80.0f}},
    };
    // Offsets along the camera's right, up and at axes.
    const RwReal a = 1.5f, b = -2.0f, c = 25.0f;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        RwCamera* cam = camera(raster(640, 480, rwRASTERTYPECAMERA), nullptr, 10.0f, 2000.0f);
        RwFrame* frame = RwCameraGetFrame(cam);
        // Pitch replaces the frame's matrix, then the turn and the move are concatenated after it.
        // Moving before turning would swing the position around the origin and put the camera
        // elsewhere.
        RwFrameRotate(frame, &k.pitchAxis, k.pitch, rwCOMBINEREPLACE);
        RwFrameRotate(frame, &k.axis, k.angle, rwCOMBINEPOSTCONCAT);
        RwFrameTranslate(frame, &k.position, rwCOMBINEPOSTCONCAT);
        ASSERT_NE(RwCameraBeginUpdate(cam), nullptr);

        // Builds the world point from the camera's own axes. For the case that is only moved the
        // axes are the world's, so the point is (7 + 1.5, -3 - 2, 11 + 25) = (8.5, -5, 36).
        const RwMatrix* m = RwFrameGetWorldMatrix(frame);
        const RwV3d w = {m->pos.x + a * m->right.x + b * m->up.x + c * m->at.x,
                         m->pos.y + a * m->right.y + b * m->up.y + c * m->at.y,
                         m->pos.z + a * m->right.z + b * m->up.z + c * m->at.z};
        // The window is 0.5 x 0.375 at unit depth, camera x to the left.
        const float u = 0.5f - 0.5f * (a / c) / 0.5f;
        // The offsets are the same in each case, so the pixel is too: u = 0.5 - 0.06 = 0.44 gives
        // column 281.6, and v = 0.5 + 0.10667 gives row 291.2.
        const float v = 0.5f - 0.5f * (b / c) / 0.375f;

        D3DMATRIX view = {}, proj = {};
        RwD3D8GetTransform(D3DTS_VIEW, &view);
        RwD3D8GetTransform(D3DTS_PROJECTION, &proj);
        const float world[4] = {w.x, w.y, w.z, 1.0f};
        float eye[4] = {}, clip[4] = {};
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                eye[col] += world[row] * view.m[row][col];
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                clip[col] += eye[row] * proj.m[row][col];
        EXPECT_NEAR((1.0f + clip[0] / clip[3]) * 0.5f * 640.0f, u * 640.0f, 1e-2f);
        EXPECT_NEAR((1.0f - clip[1] / clip[3]) * 0.5f * 480.0f, v * 480.0f, 1e-2f);
        // The projection copies camera depth into w, so w must equal the offset along the at axis.
        EXPECT_NEAR(clip[3], c, 1e-3f);

        RwCameraEndUpdate(cam);
        // The frame goes before the next camera() call overwrites the pointer, and the null keeps
        // TearDown from destroying it a second time.
        RwFrameDestroy(frame);
        camera_.object.object.parent = nullptr;
    }
}

TEST_F(CameraUpdates, ClearAndShowReachThePresentedFrame)
{
    start();
    RwCamera* c = screenCamera();
    const unsigned before = d3d8::presentedFrames(RwD3D8Device.device);
    recorder()->clear();
    ASSERT_TRUE(frame(c, RwColorRGBA{200, 40, 10, 255}));
    EXPECT_EQ(d3d8::presentedFrames(RwD3D8Device.device), before + 1);
    const d3d8::Frame& f = presented();
    ASSERT_EQ(f.width, 640u);
    // Colours read back as alpha, red, green, blue: 200, 40, 10 is c8, 28, 0a. The two opposite
    // corners show that the clear covered the full raster.
    EXPECT_EQ(f.at(0, 0), 0xffc8280au);
    EXPECT_EQ(f.at(639, 479), 0xffc8280au);
    // Colour and depth on a D24S8 device clear the stencil as well.
    EXPECT_EQ(find("Clear(0, 0, 7, " + std::to_string(0xffc8280au) + ","), find("Clear("));
    EXPECT_FALSE(_rwD3D8InScene());
    EXPECT_EQ(_rwD3D8CurrentCamera(), nullptr);
}

TEST_F(CameraUpdates, SubRasterCameraClearsAndRendersIntoItsViewport)
{
    start();
    RwCamera* c = screenCamera();
    RwColorRGBA blue = {0, 0, 255, 255};
    // Fills the whole window with blue first, so that pixels outside the sub raster have a known
    // colour to keep.
    ASSERT_NE(RwCameraClear(c, &blue, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);

    // The full-size parent stays alive through rasters_ although the camera no longer points at
    // it.
    c->frameBuffer = subRaster(c->frameBuffer, 64, 32, 128, 96);
    recorder()->clear();
    RwColorRGBA red = {255, 0, 0, 255};
    ASSERT_NE(RwCameraClear(c, &red, rwCAMERACLEARCOLOR), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(c), nullptr);
    RwCameraEndUpdate(c);
    ASSERT_NE(RwCameraShowRaster(c, &window_, 0), nullptr);
    EXPECT_EQ(calls({"SetViewport"}),
              (std::vector<std::string>{DriverTest::call("SetViewport", {64, 32, 128, 96}),
                                        DriverTest::call("SetViewport", {64, 32, 128, 96})}));
    const d3d8::Frame& f = presented();
    ASSERT_EQ(f.width, 640u);
    // The last column inside is 64 + 128 - 1 = 191 and the last row 32 + 96 - 1 = 127. Column 63,
    // column 192 and row 128 lie one pixel outside and must still be blue.
    EXPECT_EQ(f.at(64, 32), 0xffff0000u);
    EXPECT_EQ(f.at(191, 127), 0xffff0000u);
    EXPECT_EQ(f.at(63, 32), 0xff0000ffu);
    EXPECT_EQ(f.at(192, 127), 0xff0000ffu);
    EXPECT_EQ(f.at(64, 128), 0xff0000ffu);
}

TEST_F(CameraUpdates, VsyncShowResetsOnlyWhenTheModeChanges)
{
    start();
    RwCamera* c = screenCamera();
    recorder()->clear();
    // Only the first of these shows changes the swap effect; the other two find it already set and
    // must not reset again.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame(c, RwColorRGBA{0, 255, 0, 255}, rwRASTERSHOWVSYNC));
    EXPECT_EQ(recorder()->count("Reset"), 1);
    EXPECT_EQ(RwD3D8Device.presentParameters.SwapEffect, D3DSWAPEFFECT_COPY_VSYNC);
    EXPECT_EQ(presented().at(10, 10), 0xff00ff00u);

    ASSERT_TRUE(frame(c, RwColorRGBA{0, 255, 0, 255}));
    ASSERT_TRUE(frame(c, RwColorRGBA{0, 255, 0, 255}));
    // The log was not cleared in between, so this is the earlier reset plus one for going back to
    // the plain copy.
    EXPECT_EQ(recorder()->count("Reset"), 2);
    EXPECT_EQ(RwD3D8Device.presentParameters.SwapEffect, D3DSWAPEFFECT_COPY);
}

TEST_F(CameraUpdates, FirstVsyncShowOnAFullScreenDeviceResetsOnce)
{
    useProfile(d3d8::mainProfile());
    startGameMode();
    ASSERT_FALSE(RwD3D8Device.presentParameters.Windowed);
    ASSERT_EQ(RwD3D8Device.presentParameters.FullScreen_PresentationInterval,
              D3DPRESENT_INTERVAL_IMMEDIATE);
    RwCamera* c = screenCamera();
    recorder()->clear();
    // The first frame is presented before the reset that changes the
    // interval, which would have discarded it.
    ASSERT_TRUE(frame(c, RwColorRGBA{9, 9, 9, 255}, rwRASTERSHOWVSYNC));
    EXPECT_EQ(presented().at(10, 10), 0xff090909u);
    ASSERT_GE(find("Reset("), 0);
    EXPECT_LT(find("Present("), find("Reset("));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(frame(c, RwColorRGBA{9, 9, 9, 255}, rwRASTERSHOWVSYNC));
    EXPECT_EQ(recorder()->count("Reset"), 1);
    EXPECT_EQ(RwD3D8Device.presentParameters.FullScreen_PresentationInterval,
              D3DPRESENT_INTERVAL_ONE);
}

TEST_F(CameraUpdates, LostDeviceIsReleasedResetAndRestoredInOrder)
{
    start();
    // Rendering into a texture with a depth raster of its own gives the recovery two surfaces to
    // create again after the reset.
    RwCamera* c = camera(raster(256, 256, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT8888),
                         raster(256, 256, rwRASTERTYPEZBUFFER));
    RwRaster* target = c->frameBuffer;
    ASSERT_TRUE(frame(c, RwColorRGBA{1, 2, 3, 4}));

    // Instanced data in the arena, which may refer to re-created buffers.
    static int dropped = 0;
    // A static can be reached from a lambda without captures, but it keeps its value when the test
    // is repeated in one process, so it is zeroed here.
    dropped = 0;
    RwResourceEntry* instanced = nullptr;
    ASSERT_NE(
        RwResourcesAllocateEntry(&instanced, &instanced, 64, [](RwResourceEntry*) { ++dropped; }),
        nullptr);

    // With a count of 1 the first begin update still finds the device lost and the second can
    // reset it. A count of 0, as in the next test, allows the reset at once.
    d3d8::injectDeviceLost(RwD3D8Device.device, 1);
    RwColorRGBA colour = {5, 6, 7, 255};
    RwCameraClear(c, &colour, rwCAMERACLEARCOLOR);
    EXPECT_EQ(RwCameraBeginUpdate(c), nullptr); // lost: nothing to do yet
    EXPECT_FALSE(_rwD3D8InScene());
    recorder()->clear();
    ASSERT_NE(RwCameraBeginUpdate(c), nullptr); // can be reset now
    RwCameraEndUpdate(c);
    EXPECT_TRUE(RwCameraShowRaster(c, &window_, 0));

    std::vector<std::ptrdiff_t> order;
    // Each search starts from the previous match, so the steps must appear in this order, with
    // other calls allowed between them. Bindings have to be dropped before Reset, and the surfaces
    // and vertex buffer are created again before the scene begins.
    std::ptrdiff_t at = 0;
    for (const std::string& step :
         {DriverTest::call("SetTexture", {0, 0}), DriverTest::call("SetTexture", {7, 0}),
          DriverTest::call("SetStreamSource", {0, 0, 0}), DriverTest::call("SetIndices", {0, 0}),
          std::string("Reset("), std::string("GetRenderTarget("),
          std::string("GetDepthStencilSurface("),
          std::string("CreateTexture(256, 256, 1, 1, 21, 0)"),
          std::string("CreateDepthStencilSurface(256, 256"), std::string("CreateVertexBuffer("),
          std::string("BeginScene(")})
    {
        at = find(step, at);
        EXPECT_GE(at, 0) << step;
        if (at < 0) break;
    }
    EXPECT_NE(RwD3D8RasterGetExtension(target)->resource, nullptr);
    // The update after the reset still renders into the texture: the first
    // target set in the scene is not the back buffer.
    const std::ptrdiff_t retarget = find("SetRenderTarget(", find("BeginScene("));
    ASSERT_GE(retarget, 0);
    // The log writes pointers as decimal numbers. The trailing comma keeps this address from
    // matching a longer one that begins with the same digits.
    const std::string backBuffer =
        "SetRenderTarget(" +
        std::to_string(reinterpret_cast<unsigned long long>(RwD3D8Device.backBuffer)) + ",";
    EXPECT_NE(recorder()->log()[static_cast<std::size_t>(retarget)].compare(0, backBuffer.size(),
                                                                            backBuffer),
              0);
    EXPECT_FALSE(_rwD3D8DeviceResourcesMissing());
    // The recovery releases the arena entry exactly once, and its release also nulls the owner's
    // pointer.
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(instanced, nullptr);
}

TEST_F(CameraUpdates, FailedRestoreFailsUpdatesUntilARecoverySucceeds)
{
    start();
    RwCamera* c =
        camera(raster(640, 480, rwRASTERTYPECAMERA), raster(128, 128, rwRASTERTYPEZBUFFER));
    ASSERT_TRUE(frame(c, RwColorRGBA{1, 2, 3, 255}));

    d3d8::injectDeviceLost(RwD3D8Device.device, 0);
    // The reset itself succeeds and one creation after it fails, which leaves a working device
    // with a resource missing. Updates and shows are refused in that state.
    d3d8::faultPlan().failCreations = 1; // the z buffer's surface after Reset
    EXPECT_EQ(RwCameraBeginUpdate(c), nullptr);
    EXPECT_TRUE(_rwD3D8DeviceResourcesMissing());
    EXPECT_EQ(RwCameraShowRaster(c, &window_, 0), nullptr);

    // No fault is left, so the begin update inside this frame repeats the recovery and completes
    // it.
    EXPECT_TRUE(frame(c, RwColorRGBA{40, 50, 60, 255}));
    EXPECT_FALSE(_rwD3D8DeviceResourcesMissing());
    EXPECT_NE(RwD3D8RasterGetExtension(c->zBuffer)->resource, nullptr);
    // The reset came after that frame's clear; the next frame is whole again.
    EXPECT_TRUE(frame(c, RwColorRGBA{40, 50, 60, 255}));
    EXPECT_EQ(presented().at(5, 5), 0xff28323cu);
}

TEST_F(CameraUpdates, MinimisedWindowSkipsTheUpdateButStillPresents)
{
    start();
    RwCamera* c = screenCamera();
    ASSERT_TRUE(frame(c, RwColorRGBA{1, 1, 1, 255}));
    ShowWindow(window_, SW_MINIMIZE);
    // Taken after the first frame, so the count below covers just the show made while the window
    // is minimised.
    const unsigned before = d3d8::presentedFrames(RwD3D8Device.device);
    RwColorRGBA colour = {9, 9, 9, 255};
    EXPECT_EQ(RwCameraClear(c, &colour, rwCAMERACLEARCOLOR), nullptr);
    EXPECT_EQ(RwCameraBeginUpdate(c), nullptr);
    EXPECT_NE(RwCameraShowRaster(c, &window_, 0), nullptr);
    EXPECT_EQ(d3d8::presentedFrames(RwD3D8Device.device), before + 1);
    ShowWindow(window_, SW_RESTORE);
}

TEST_F(CameraUpdates, ResizedWindowResetsToTheNewClientSize)
{
    start();
    // The camera's raster is smaller than the window, so the new mode has to come from the client
    // area and not from the raster.
    RwCamera* c = camera(raster(320, 240, rwRASTERTYPECAMERA), nullptr);
    ASSERT_TRUE(frame(c, RwColorRGBA{1, 1, 1, 255}));
    // The expected mode equals the outer size given here, which holds only for a window whose
    // client area fills it.
    SetWindowPos(window_, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    recorder()->clear();
    ASSERT_TRUE(frame(c, RwColorRGBA{7, 8, 9, 255}));
    EXPECT_EQ(recorder()->count("Reset"), 1);
    EXPECT_EQ(RwD3D8Device.currentMode.width, 800u);
    EXPECT_EQ(RwD3D8Device.currentMode.height, 600u);
    EXPECT_EQ(RwD3D8Device.presentParameters.BackBufferWidth, 800u);
    EXPECT_EQ(presented().width, 800u);
}
TEST_F(CameraUpdates, RefusedResizeResetPutsTheWindowBackToTheOldSize)
{
    start();
    RwCamera* c = screenCamera();
    ASSERT_TRUE(frame(c, RwColorRGBA{1, 1, 1, 255}));
    SetWindowPos(window_, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    d3d8::faultPlan().failResets = 1;
    recorder()->clear();
    ASSERT_TRUE(frame(c, RwColorRGBA{7, 8, 9, 255}));
    // The first Reset, for 800x600, is refused. The window then returns to 640x480 and a second
    // Reset at that size succeeds, so the frame is still drawn and shown.
    EXPECT_EQ(recorder()->count("Reset"), 2);
    RECT client = {};
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(RwD3D8Device.currentMode.width, 640u);
    EXPECT_EQ(RwD3D8Device.presentParameters.BackBufferWidth, 640u);
    EXPECT_FALSE(_rwD3D8DeviceResourcesMissing());
    EXPECT_EQ(presented().at(1, 1), 0xff070809u);
}

TEST_F(CameraUpdates, TextureThatCannotBeATargetGetsTheBackBufferCopied)
{
    start();
    // The fault is armed before the raster is created: the texture asked for as a render target is
    // refused once, and the next attempt makes a plain texture, seen below as Usage 0.
    d3d8::faultPlan().failCreations = 1;
    d3d8::faultPlan().creationResult = D3DERR_INVALIDCALL;
    RwRaster* target = raster(128, 64, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(RwRasterGetFormat(target), rwRASTERFORMAT888); // the display's format
    D3DSURFACE_DESC desc = {};
    static_cast<IDirect3DTexture8*>(RwD3D8RasterGetExtension(target)->resource)
        ->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Usage, 0u);

    RwCamera* c = camera(target, nullptr);
    RwColorRGBA colour = {10, 20, 30, 255};
    ASSERT_NE(RwCameraClear(c, &colour, rwCAMERACLEARCOLOR), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(c), nullptr);
    // Drawing goes to the back buffer now; end update copies it.
    ASSERT_EQ(RwD3D8Device.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff405060u, 1.0f, 0),
              D3D_OK);
    recorder()->clear();
    RwCameraEndUpdate(c);
    EXPECT_EQ(recorder()->count("CopyRects"), 1);
    auto* pixels = reinterpret_cast<RwUInt32*>(RwRasterLock(target, 0, rwRASTERLOCKREAD));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0] & 0xffffffu, 0x405060u);
    // Stride is in bytes, so dividing by 4 gives pixels per row. Row 63, column 127 is the last
    // pixel of the 128 x 64 raster, and the mask ignores the byte that this format does not use
    // for alpha.
    EXPECT_EQ(pixels[(target->stride / 4) * 63 + 127] & 0xffffffu, 0x405060u);
    RwRasterUnlock(target);
    EXPECT_TRUE(RwD3D8RasterShow(nullptr, nullptr, 0));
}
} // namespace
