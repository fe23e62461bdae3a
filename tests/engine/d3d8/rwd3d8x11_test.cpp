// The whole road on a real display: the engine opened on the driver in the
// game's video mode on an X server of the test's own, a camera cleared and
// shown, and the window's pixels read back.
#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8.h"
#include "platform/win32/winuser.h"
#include "tests/support/x11display.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace
{
using namespace x11test;

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// Returns the index of the first exclusive 640 by 480 mode with 32 bits, or -1 when there is none.
// The query comes first in the condition, so the fields are read only after it has filled them.
RwInt32 gameMode()
{
    for (RwInt32 i = 0; i < RwEngineCountVideoModes(); ++i)
    {
        RwVideoModeInfo info;
        if (RwEngineQueryVideoMode(&info, i) && (info.flags & rwVIDEOMODEEXCLUSIVE) &&
            info.width == 640 && info.height == 480 && info.depth == 32)
            return i;
    }
    return -1;
}

TEST(EngineOnX11, ACameraClearAndShowReachesTheWindow)
{
    const auto xvfb = findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    const auto xwd = findProgram("xwd");
    // A missing server skips the test, but a missing xwd fails it, since with the server present
    // the test is expected to run.
    ASSERT_TRUE(xwd) << "xwd (x11-apps) is needed to read the window back";
    Xvfb server;
    ASSERT_TRUE(server.start(*xvfb)) << "Xvfb did not start";

    // Drops any window state left from before, ahead of the change of display and video driver
    // below.
    win32::shutdownWindows();
    LeakCheckPause pause;
    EnvScope display("DISPLAY", server.display());
    EnvScope driver("SDL_VIDEODRIVER", "x11");

    WNDCLASSA cls{};
    cls.lpfnWndProc = windowProc;
    cls.lpszClassName = "PomelEngineX11Test";
    ASSERT_NE(RegisterClassA(&cls), 0);
    // The dump finds the window by its title, so the process number keeps it unique.
    const std::string title = "pomel-engine-x11-" + std::to_string(::getpid());
    HWND window = CreateWindowExA(0, cls.lpszClassName, title.c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                                  640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    // The driver is named before the engine is initialised. Opening, choosing the mode and
    // starting must then follow in this order.
    RwEngineSetDriver(&RwD3D8DriverEntry);
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x300000));
    ASSERT_TRUE(RwEngineOpen(&window));
    const RwInt32 mode = gameMode();
    ASSERT_GE(mode, 0);
    ASSERT_TRUE(RwEngineSelectVideoMode(mode));
    ASSERT_TRUE(RwEngineStart());

    RwFrame* frame = RwFrameCreate();
    RwCamera* camera = RwCameraCreate();
    RwRaster* colour = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    RwRaster* depth = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
    ASSERT_TRUE(frame && camera && colour && depth);
    RwCameraSetFrame(camera, frame);
    RwCameraSetRaster(camera, colour);
    RwCameraSetZRaster(camera, depth);

    RwColorRGBA clear = {0x20, 0x80, 0xc0, 0xff};
    // The clear colour's bytes are red, green, blue, alpha, while the dump's pixels are alpha
    // first: 20 80 c0 ff becomes ff2080c0.
    const std::uint32_t expected = 0xff2080c0u;
    std::optional<Dump> dump;
    bool same = false;
    // The picture may reach the X server late, so up to ten frames are drawn and read back, with
    // 50 ms between them.
    for (int attempt = 0; attempt < 10 && !same; ++attempt)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        ASSERT_TRUE(RwCameraClear(camera, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ));
        ASSERT_TRUE(RwCameraBeginUpdate(camera));
        ASSERT_TRUE(RwCameraEndUpdate(camera));
        ASSERT_TRUE(RwCameraShowRaster(camera, &window, 0));
        dump = dumpWindow(*xwd, server.display(), title);
        // The size is checked first, then the loop stops at the first pixel that differs.
        same = dump && dump->width == 640 && dump->height == 480;
        for (std::size_t i = 0; same && i < dump->pixels.size(); ++i)
            same = dump->pixels[i] == expected;
        if (!same) Sleep(50);
    }
    // Fatal, because the checks below look inside the dump of the last attempt.
    ASSERT_TRUE(dump) << "no readable window dump";
    EXPECT_EQ(dump->width, 640u);
    EXPECT_EQ(dump->height, 480u);
    EXPECT_TRUE(same) << std::hex << "first pixel " << dump->pixels[0];

    // The camera goes before the rasters and the frame it refers to, and the engine shuts down in
    // the reverse of its start.
    RwCameraDestroy(camera);
    RwRasterDestroy(depth);
    RwRasterDestroy(colour);
    RwFrameDestroy(frame);
    EXPECT_TRUE(RwEngineStop());
    EXPECT_TRUE(RwEngineClose());
    EXPECT_TRUE(RwEngineDeinit());
    DestroyWindow(window);
    win32::shutdownWindows();
    // A window class can only be removed once its windows are gone, so this comes after the window
    // is destroyed.
    UnregisterClassA(cls.lpszClassName, nullptr);
}
} // namespace
