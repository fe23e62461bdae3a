// The real display path: a window on an X server (Xvfb), a device presenting
// a known frame into it, and the window's pixels read back with xwd.
#include "d3d8fixture.h"

#include "platform/win32/winuser.h"
#include "tests/support/x11display.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace
{
using namespace x11test;

// Shows a known frame in a real window on a private X server and checks that the same pixels can
// be read back. The frame is drawn twice in parallel, once with Clear calls on the device and once
// into a plain array, and Present sends the device's copy to the window. A window dump taken
// through xwd then has to equal the array. The server, the environment variables, the window and
// the device depend on one another in that order, so they are set up in that order and taken down
// in reverse.
LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(D3D8X11, PresentedFrameAppearsInTheWindow)
{
    const auto xvfb = findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    const auto xwd = findProgram("xwd");
    ASSERT_TRUE(xwd) << "xwd (x11-apps) is needed to read the window back";
    // Declared outside the block below, so the server object is destroyed after the environment
    // scopes and everything else made in that block.
    Xvfb server;
    ASSERT_TRUE(server.start(*xvfb)) << "Xvfb did not start";

    win32::shutdownWindows();
    {
        LeakCheckPause pause;
        EnvScope display("DISPLAY", server.display());
        EnvScope driver("SDL_VIDEODRIVER", "x11");
        WNDCLASSA cls{};
        cls.lpfnWndProc = windowProc;
        cls.lpszClassName = "PomelX11Test";
        ASSERT_NE(RegisterClassA(&cls), 0);
        const std::string title = "pomel-x11-" + std::to_string(::getpid());
        constexpr int kW = 40, kH = 30;
        // WS_POPUP gives a window without border or caption, so its client area is the full 40 by
        // 30 and the back buffer matches the array's size. The title carries the process id
        // because the dump later finds the window by title.
        HWND window = CreateWindowExA(0, "PomelX11Test", title.c_str(), WS_POPUP | WS_VISIBLE, 10,
                                      20, kW, kH, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        MSG msg{};
        for (int i = 0; i < 20; ++i)
        {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            Sleep(5);
        }

        // A windowed device sized from the client area.
        IDirect3D8* d3d = d3d8::createDirect3D(d3d8::mainProfile());
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        p.hDeviceWindow = window;
        IDirect3DDevice8* dev = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &p, &dev),
                  D3D_OK);

        // A frame of four quadrants and a diagonal of single pixels.
        const D3DCOLOR quadrant[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff80};
        // Row by row, pixel (x, y) at y * 40 + x. Whole 32-bit words are compared later, so all
        // the colours used carry alpha ff.
        std::vector<std::uint32_t> expected(kW * kH);
        for (int q = 0; q < 4; ++q)
        {
            // For q = 3 this is x 20 to 40 and y 15 to 30; the right and bottom edges are
            // exclusive, so the quadrants neither overlap nor leave gaps.
            const D3DRECT r{(q % 2) * kW / 2, (q / 2) * kH / 2, (q % 2 + 1) * kW / 2,
                            (q / 2 + 1) * kH / 2};
            ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, quadrant[q], 1.0f, 0), D3D_OK);
            for (LONG y = r.y1; y < r.y2; ++y)
                for (LONG x = r.x1; x < r.x2; ++x)
                    expected[y * kW + x] = quadrant[q];
        }
        // Drawn after the quadrants, since the dots overwrite them. The last dot, i = 24, is at
        // (29, 26), still inside the frame, and its red of 240 still fits a byte. For i = 3 the
        // colour is 0xff1ee133.
        for (int i = 0; i < 25; ++i)
        {
            const D3DRECT dot{i + 5, i + 2, i + 6, i + 3};
            const D3DCOLOR c = 0xff000000u | (i * 10) << 16 | (255 - i * 10) << 8 | 0x33;
            ASSERT_EQ(dev->Clear(1, &dot, D3DCLEAR_TARGET, c, 1.0f, 0), D3D_OK);
            expected[(i + 2) * kW + i + 5] = c;
        }

        std::optional<Dump> dump;
        bool same = false;
        // The window may not show the frame at once, so it is presented and dumped up to ten
        // times. The copy swap effect leaves the back buffer intact, so presenting again sends the
        // same frame.
        for (int attempt = 0; attempt < 10 && !same; ++attempt)
        {
            ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            dump = dumpWindow(*xwd, server.display(), title);
            ASSERT_TRUE(dump) << "no readable window dump";
            same = dump->width == UINT(kW) && dump->height == UINT(kH) && dump->pixels == expected;
            if (!same) Sleep(50);
        }
        // Repeats the comparison piece by piece so that a failure names the wrong dimension or the
        // first wrong pixel. The size comes first because the loop indexes the dump by it.
        ASSERT_EQ(dump->width, UINT(kW));
        ASSERT_EQ(dump->height, UINT(kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(dump->pixels[y * kW + x], expected[y * kW + x]) << x << "," << y;

        dev->Release();
        d3d->Release();
        win32::shutdownWindows();
        UnregisterClassA("PomelX11Test", nullptr);
    }
}

} // namespace
