// The engine's smallest program: brings the engine up and down and reports
// every step. It grows with the engine.
#include "engine/core/rwengine.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/win32/winuser.h"
#include "tests/support/testdriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: viewer [options]\n"
                 "\n"
                 "Starts the engine, selects the first exclusive 640x480 32-bit video mode\n"
                 "(or mode 0), and shuts it down again, reporting each step.\n"
                 "\n"
                 "options:\n"
                 "  --arena BYTES   size of the resource arena (default 3145728)\n"
                 "  --no-freelists  allocate every engine record plainly\n"
                 "  --quiet         report only failures\n"
                 "  --frames N      then open a window and present N cleared frames through\n"
                 "                  the software device (headless with SDL_VIDEODRIVER=offscreen\n"
                 "                  or dummy)\n"
                 "  --clear RRGGBB  the colour of those frames (default 3050a0)\n"
                 "  --png FILE      write the last presented frame to FILE as PNG\n"
                 "  --help          show this text\n"
                 "\n"
                 "The engine runs on the memory device: it opens and starts, but draws\n"
                 "nothing. Only --frames opens a window.\n");
}

bool quiet = false;

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

bool step(const char* name, bool ok)
{
    if (!ok || !quiet) std::printf("%-28s %s\n", name, ok ? "ok" : "FAILED");
    return ok;
}
// Opens a 640x480 window and presents frames cleared to one colour through
// the software device; the last frame goes to a PNG file when one is named.
bool presentFrames(long frames, D3DCOLOR colour, const std::string& png)
{
    WNDCLASSA cls{};
    cls.lpfnWndProc = windowProc;
    cls.lpszClassName = "PomelViewer";
    if (!step("register window class", RegisterClassA(&cls) != 0)) return false;
    RECT r{0, 0, 640, 480};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, "PomelViewer", "viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                                  nullptr, nullptr, nullptr, nullptr);
    if (!step("create window", window != nullptr)) return false;

    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DDISPLAYMODE desktop{};
    if (!step("create Direct3D object",
              d3d != nullptr && SUCCEEDED(d3d->GetAdapterDisplayMode(0, &desktop))))
    {
        DestroyWindow(window);
        return false;
    }
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferFormat = desktop.Format; // size 0: the client area
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY_VSYNC; // paced to the display
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice8* device = nullptr;
    bool ok = step("create device",
                   SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                               D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)));
    long presented = 0;
    bool closed = false;
    while (ok && presented < frames && !closed)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT) closed = true;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (closed) break;
        ok = SUCCEEDED(
                 device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0)) &&
             SUCCEEDED(device->BeginScene()) && SUCCEEDED(device->EndScene()) &&
             SUCCEEDED(device->Present(nullptr, nullptr, nullptr, nullptr));
        if (ok) ++presented;
    }
    if (!quiet && device != nullptr)
        std::printf("presented %ld frame%s\n", presented, presented == 1 ? "" : "s");
    ok = step("present frames", ok) && ok;
    if (ok && !png.empty())
    {
        const d3d8::Frame* last = d3d8::lastFrame(device);
        ok = step("write PNG", last != nullptr && d3d8::writePng(*last, png));
    }
    if (device) device->Release();
    d3d->Release();
    if (IsWindow(window)) DestroyWindow(window);
    win32::shutdownWindows();
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    RwUInt32 arena = 3u * 1024u * 1024u;
    RwUInt32 flags = 0;
    long frames = 0;
    D3DCOLOR clearColour = 0xff3050a0;
    std::string png;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            usage(stdout);
            return 0;
        }
        if (arg == "--quiet")
            quiet = true;
        else if (arg == "--no-freelists")
            flags |= rwENGINEINITNOFREELISTS;
        else if (arg == "--arena" && i + 1 < argc)
        {
            char* end = nullptr;
            unsigned long value = std::strtoul(argv[++i], &end, 0);
            if (end == argv[i] || *end != '\0' || value > 0xffffffffUL)
            {
                std::fprintf(stderr, "viewer: bad arena size '%s'\n", argv[i]);
                return 2;
            }
            arena = static_cast<RwUInt32>(value);
        }
        else if (arg == "--frames" && i + 1 < argc)
        {
            char* end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || frames < 0)
            {
                std::fprintf(stderr, "viewer: bad frame count '%s'\n", argv[i]);
                return 2;
            }
        }
        else if (arg == "--clear" && i + 1 < argc)
        {
            char* end = nullptr;
            const unsigned long rgb = std::strtoul(argv[++i], &end, 16);
            if (std::strlen(argv[i]) != 6 || *end != '\0')
            {
                std::fprintf(stderr, "viewer: bad colour '%s' (RRGGBB)\n", argv[i]);
                return 2;
            }
            clearColour = 0xff000000u | static_cast<D3DCOLOR>(rgb);
        }
        else if (arg == "--png" && i + 1 < argc)
            png = argv[++i];
        else
        {
            std::fprintf(stderr, "viewer: unknown option '%s'\n\n", argv[i]);
            usage(stderr);
            return 2;
        }
    }

    RwEngineSetDriver(testdriver::entry());
    if (!step("engine init", RwEngineInit(nullptr, flags, arena) != 0)) return 1;

    int window = 0; // no window yet: the device parameter only has to exist
    if (!step("engine open", RwEngineOpen(&window) != 0))
    {
        RwEngineDeinit();
        return 1;
    }

    RwInt32 modes = RwEngineCountVideoModes();
    RwInt32 chosen = 0;
    for (RwInt32 i = 0; i < modes; ++i)
    {
        RwVideoModeInfo info;
        if (RwEngineQueryVideoMode(&info, i) == nullptr) continue;
        if ((info.flags & rwVIDEOMODEEXCLUSIVE) && info.width == 640 && info.height == 480 &&
            info.depth == 32)
        {
            chosen = i;
            break;
        }
    }
    RwVideoModeInfo info{};
    bool selected = RwEngineSelectVideoMode(chosen) && RwEngineQueryVideoMode(&info, chosen);
    if (!quiet && selected)
        std::printf("video mode %d: %dx%dx%d%s\n", chosen, info.width, info.height, info.depth,
                    (info.flags & rwVIDEOMODEEXCLUSIVE) ? " exclusive" : " windowed");
    step("select video mode", selected);

    bool ok = step("engine start", RwEngineStart() != 0);
    if (ok) ok = step("engine stop", RwEngineStop() != 0);
    ok = step("engine close", RwEngineClose() != 0) && ok;
    ok = step("engine deinit", RwEngineDeinit() != 0) && ok;
    if (frames > 0) ok = presentFrames(frames, clearColour, png) && ok;
    return ok ? 0 : 1;
}
