// The engine's smallest program: opens the engine on the software device in
// the game's video mode, and shows frames through a camera until the window
// closes or a number of frames have been shown.
#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwim3d.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwimagereaders.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/win32/winuser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
struct Options
{
    RwUInt32 arena = 3u * 1024u * 1024u;
    RwUInt32 flags = 0;
    long frames = -1; // until the window closes
    RwColorRGBA clear = {0x30, 0x50, 0xa0, 0xff};
    std::string png;
    std::string image; // shown on the sprite instead of the checkerboard
    bool quiet = false;
    bool drawScene = true;
};

Options options;

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: viewer [options]\n"
                 "\n"
                 "Opens the engine on the software device in the game's video mode (the first\n"
                 "exclusive 640x480 32-bit mode), and shows a camera's frames in a window until\n"
                 "the window is closed: a textured 2D sprite with vertex alpha and a turning 3D\n"
                 "triangle over the cleared camera. Without a display it runs headless for 60\n"
                 "frames.\n"
                 "\n"
                 "options:\n"
                 "  --frames N      show N frames, then stop\n"
                 "  --clear RRGGBB  the camera's clear colour (default 3050a0)\n"
                 "  --png FILE      write the last frame shown to FILE as PNG\n"
                 "  --image FILE    show the PNG, BMP or TGA image FILE on the sprite\n"
                 "  --clear-only    draw nothing over the cleared camera\n"
                 "  --arena BYTES   size of the resource arena (default 3145728)\n"
                 "  --no-freelists  allocate every engine record plainly\n"
                 "  --quiet         report only failures\n"
                 "  --help          show this text\n"
                 "\n"
                 "Headless runs: SDL_VIDEODRIVER=offscreen (or dummy).\n");
}

bool step(const char* name, bool ok)
{
    if (!ok || !options.quiet) std::printf("%-28s %s\n", name, ok ? "ok" : "FAILED");
    return ok;
}

bool parse(int argc, char** argv, int& exitCode)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h")
        {
            usage(stdout);
            exitCode = 0;
            return false;
        }
        if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--clear-only")
            options.drawScene = false;
        else if (arg == "--no-freelists")
            options.flags |= rwENGINEINITNOFREELISTS;
        else if (arg == "--arena" && hasValue)
        {
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 0);
            if (end == argv[i] || *end != '\0' || value > 0xffffffffUL)
            {
                std::fprintf(stderr, "viewer: bad arena size '%s'\n", argv[i]);
                exitCode = 2;
                return false;
            }
            options.arena = static_cast<RwUInt32>(value);
        }
        else if (arg == "--frames" && hasValue)
        {
            char* end = nullptr;
            options.frames = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || options.frames < 0)
            {
                std::fprintf(stderr, "viewer: bad frame count '%s'\n", argv[i]);
                exitCode = 2;
                return false;
            }
        }
        else if (arg == "--clear" && hasValue)
        {
            char* end = nullptr;
            const unsigned long rgb = std::strtoul(argv[++i], &end, 16);
            if (std::strlen(argv[i]) != 6 || *end != '\0')
            {
                std::fprintf(stderr, "viewer: bad colour '%s' (RRGGBB)\n", argv[i]);
                exitCode = 2;
                return false;
            }
            options.clear = {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
                             static_cast<RwUInt8>(rgb), 0xff};
        }
        else if (arg == "--png" && hasValue)
            options.png = argv[++i];
        else if (arg == "--image" && hasValue)
            options.image = argv[++i];
        else
        {
            std::fprintf(stderr, "viewer: unknown option '%s'\n\n", argv[i]);
            usage(stderr);
            exitCode = 2;
            return false;
        }
    }
    return true;
}

// Without a display to open a window on, run headless rather than fail.
void chooseVideoDriver()
{
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return;
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (options.frames < 0) options.frames = 60;
    if (!options.quiet) std::printf("no display: running headless\n");
}

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createWindow()
{
    WNDCLASSA cls{};
    cls.lpfnWndProc = windowProc;
    cls.lpszClassName = "PomelViewer";
    if (RegisterClassA(&cls) == 0) return nullptr;
    RECT r{0, 0, 640, 480};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    return CreateWindowExA(0, "PomelViewer", "viewer", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                           nullptr, nullptr, nullptr, nullptr);
}

// The game's choice: the first exclusive 640x480 mode with 32-bit colour, or
// mode 0 when there is none.
RwInt32 chooseVideoMode()
{
    const RwInt32 modes = RwEngineCountVideoModes();
    for (RwInt32 i = 0; i < modes; ++i)
    {
        RwVideoModeInfo info;
        if (RwEngineQueryVideoMode(&info, i) != nullptr && (info.flags & rwVIDEOMODEEXCLUSIVE) &&
            info.width == 640 && info.height == 480 && info.depth == 32)
            return i;
    }
    return 0;
}

// A camera on its own frame with colour and depth rasters of the mode's size.
struct Scene
{
    RwFrame* frame = nullptr;
    RwCamera* camera = nullptr;
    RwRaster* colour = nullptr;
    RwRaster* depth = nullptr;
    RwRaster* texture = nullptr;
    bool fileSystems = false;
    RwInt32 width = 0, height = 0;

    bool create(RwInt32 w, RwInt32 h)
    {
        width = w;
        height = h;
        frame = RwFrameCreate();
        camera = RwCameraCreate();
        colour = RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA);
        depth = RwRasterCreate(width, height, 0, rwRASTERTYPEZBUFFER);
        if (frame == nullptr || camera == nullptr || colour == nullptr || depth == nullptr)
            return false;
        RwCameraSetFrame(camera, frame);
        RwCameraSetRaster(camera, colour);
        RwCameraSetZRaster(camera, depth);
        const RwV2d window = {0.5f, 0.375f};
        RwCameraSetViewWindow(camera, &window);
        RwCameraSetNearClip(camera, 1.0f);
        RwCameraSetFarClip(camera, 1000.0f);
        return options.image.empty() ? createTexture() : createImageTexture();
    }

    // The image file through the engine's readers, in a texture raster of
    // the format and size the device chooses for it.
    bool createImageTexture()
    {
        fileSystems = RwFileSystemManagerOpen(-1) != 0;
        RwFileSystem* files = fileSystems ? RwWin32FileSystemCreate(8, "C:", "C") : nullptr;
        if (!step("open file system", files != nullptr && RwFileSystemManagerAdd(files)))
            return false;
        RwFileSystemManagerSetDefault(files);
        if (!step("image formats", RwImageAddFileFormat("png", RwImageReadPNG, nullptr) &&
                                       RwImageAddFileFormat("bmp", RwImageReadBMP, nullptr) &&
                                       RwImageAddFileFormat("tga", RwImageReadTGA, nullptr)))
            return false;
        RwImage* image = RwImageRead(options.image.c_str());
        if (!step("read image", image != nullptr)) return false;
        std::printf("image %s: %dx%d, depth %d\n", options.image.c_str(), RwImageGetWidth(image),
                    RwImageGetHeight(image), RwImageGetDepth(image));
        RwInt32 w = 0, h = 0, d = 0, format = 0;
        bool ok =
            RwImageFindRasterFormat(image, rwRASTERTYPETEXTURE, &w, &h, &d, &format) != nullptr;
        if (ok) texture = RwRasterCreate(w, h, d, format);
        ok = ok && texture != nullptr && RwRasterSetFromImage(texture, image) != nullptr;
        if (ok && !options.quiet)
            std::printf("texture raster: %dx%d, depth %d, format 0x%04x\n",
                        RwRasterGetWidth(texture), RwRasterGetHeight(texture),
                        RwRasterGetDepth(texture),
                        static_cast<unsigned>(RwRasterGetFormat(texture)));
        RwImageDestroy(image);
        return step("image texture", ok);
    }

    // A 64x64 checkerboard of two colours, for the sprite.
    bool createTexture()
    {
        texture = RwRasterCreate(64, 64, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        if (texture == nullptr) return false;
        RwUInt8* pixels = RwRasterLock(texture, 0, rwRASTERLOCKWRITE);
        if (pixels == nullptr) return false;
        const RwInt32 stride = RwRasterGetStride(texture);
        for (RwInt32 y = 0; y < 64; ++y)
        {
            auto* row = reinterpret_cast<RwUInt32*>(pixels + y * stride);
            for (RwInt32 x = 0; x < 64; ++x)
                row[x] = ((x / 8 + y / 8) & 1) ? 0xfff0c040u : 0xff2a2a2au;
        }
        RwRasterUnlock(texture);
        return true;
    }

    // Draws inside the camera update: the sprite, then the triangle.
    void draw(long frameNumber)
    {
        RwDevice& device = RwEngineInstancePtr->dOpenDevice;
        auto state = [&](RwInt32 id, std::uintptr_t value)
        { device.renderStateSet(id, reinterpret_cast<void*>(value)); };

        // A sprite at a quarter of the screen, half transparent at its bottom.
        state(rwRENDERSTATEZTESTENABLE, 0);
        state(rwRENDERSTATEZWRITEENABLE, 0);
        state(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        state(rwRENDERSTATETEXTURERASTER, reinterpret_cast<std::uintptr_t>(texture));
        state(rwRENDERSTATETEXTUREFILTER, 2);
        const RwReal x0 = width * 0.1f, y0 = height * 0.1f;
        const RwReal x1 = width * 0.45f, y1 = height * 0.55f;
        const RwReal z = RwEngineInstancePtr->dOpenDevice.zBufferNear;
        RwIm2DVertex sprite[4] = {
            {x0, y0, z, 1.0f, 0xffffffffu, 0.0f, 0.0f},
            {x0, y1, z, 1.0f, 0x60ffffffu, 0.0f, 1.0f},
            {x1, y0, z, 1.0f, 0xffffffffu, 1.0f, 0.0f},
            {x1, y1, z, 1.0f, 0x60ffffffu, 1.0f, 1.0f},
        };
        device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, sprite, 4);

        // A triangle turning about the view axis, 5 units in front.
        state(rwRENDERSTATETEXTURERASTER, 0);
        state(rwRENDERSTATEVERTEXALPHAENABLE, 0);
        state(rwRENDERSTATEZTESTENABLE, 1);
        state(rwRENDERSTATEZWRITEENABLE, 1);
        state(rwRENDERSTATECULLMODE, 1);
        RwMatrix* ltm = RwMatrixCreate();
        if (ltm == nullptr) return;
        const RwV3d axis = {0.0f, 0.0f, 1.0f};
        const RwV3d ahead = {0.35f, 0.0f, 5.0f};
        RwMatrixRotate(ltm, &axis, static_cast<RwReal>(frameNumber % 360) * 2.0f, 0);
        RwMatrixTranslate(ltm, &ahead, 2);
        RwIm3DVertex triangle[3] = {
            {{0.0f, 0.8f, 0.0f}, {0, 0, -1}, 0xffe04040u, 0, 0},
            {{-0.7f, -0.4f, 0.0f}, {0, 0, -1}, 0xff40e040u, 0, 0},
            {{0.7f, -0.4f, 0.0f}, {0, 0, -1}, 0xff4040e0u, 0, 0},
        };
        if (RwIm3DTransform(triangle, 3, ltm, rwIM3D_ALLOPAQUE) != nullptr)
        {
            RwIm3DRenderPrimitive(rwPRIMTYPETRILIST);
            RwIm3DEnd();
        }
        RwMatrixDestroy(ltm);
    }

    void destroy()
    {
        if (texture != nullptr) RwRasterDestroy(texture);
        if (camera != nullptr) RwCameraDestroy(camera);
        if (depth != nullptr) RwRasterDestroy(depth);
        if (colour != nullptr) RwRasterDestroy(colour);
        if (frame != nullptr) RwFrameDestroy(frame);
        if (fileSystems) RwFileSystemManagerClose();
        *this = Scene{};
    }
};

// Pumps window messages; false once the window asked to quit.
bool pumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT) return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

bool showFrames(Scene& scene, HWND& window)
{
    long shown = 0;
    bool ok = true;
    while (ok && (options.frames < 0 || shown < options.frames) && pumpMessages())
    {
        ok = RwCameraClear(scene.camera, &options.clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
        if (ok && RwCameraBeginUpdate(scene.camera) != nullptr)
        {
            if (options.drawScene) scene.draw(shown);
            RwCameraEndUpdate(scene.camera);
        }
        ok = ok && RwCameraShowRaster(scene.camera, &window, rwRASTERSHOWVSYNC) != nullptr;
        if (ok) ++shown;
    }
    if (!options.quiet) std::printf("shown %ld frame%s\n", shown, shown == 1 ? "" : "s");
    return step("show frames", ok);
}
} // namespace

int main(int argc, char** argv)
{
    int exitCode = 0;
    if (!parse(argc, argv, exitCode)) return exitCode;
    chooseVideoDriver();

    HWND window = createWindow();
    if (!step("create window", window != nullptr)) return 1;

    RwEngineSetDriver(&RwD3D8DriverEntry);
    if (!step("engine init", RwEngineInit(nullptr, options.flags, options.arena) != 0)) return 1;
    if (!step("engine open", RwEngineOpen(&window) != 0))
    {
        RwEngineDeinit();
        return 1;
    }
    const RwInt32 mode = chooseVideoMode();
    RwVideoModeInfo info{};
    const bool selected = RwEngineSelectVideoMode(mode) && RwEngineQueryVideoMode(&info, mode);
    if (!options.quiet && selected)
        std::printf("video mode %d: %dx%dx%d%s\n", mode, info.width, info.height, info.depth,
                    (info.flags & rwVIDEOMODEEXCLUSIVE) ? " exclusive" : " windowed");
    bool ok = step("select video mode", selected);

    if (ok && step("engine start", RwEngineStart() != 0))
    {
        Scene scene;
        ok = step("create camera", scene.create(info.width, info.height));
        if (ok) ok = showFrames(scene, window);
        if (ok && !options.png.empty())
        {
            const d3d8::Frame* last = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
            ok = step("write PNG", last != nullptr && d3d8::writePng(*last, options.png));
        }
        scene.destroy();
        ok = step("engine stop", RwEngineStop() != 0) && ok;
    }
    else
        ok = false;
    ok = step("engine close", RwEngineClose() != 0) && ok;
    ok = step("engine deinit", RwEngineDeinit() != 0) && ok;
    if (IsWindow(window)) DestroyWindow(window);
    win32::shutdownWindows();
    return ok ? 0 : 1;
}
