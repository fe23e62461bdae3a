// textline: one line of text in a bitmap font on the software device, over a
// sprite, in the game's 640x480 mode.
//
//   textline [--text TEXT] [--font FILE.VBF] [--large] [--frames N] [--png FILE]
//
// Without --font the data set's small font (or with --large its large one) is
// made in memory. Without a display it runs headless; --png writes the last
// frame shown. Esc or closing the window ends it.
#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/win32/winuser.h"
#include "src/ui/UISprite.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/uifonts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Filled by parse() before the window exists and read by readFont() and main(). An empty font
// means the built-in one and an empty png means that no picture is written. A frames value of -1
// means no limit; main() replaces it with 2 on a run without a display.
struct Options
{
    std::string text = "The quick brown fox jumps over the lazy dog.";
    std::string font;
    bool large = false;
    long frames = -1;
    std::string png;
} options;

// Set by windowProc and tested by main's loop condition, so the frame during which it is set is
// still drawn and shown before the loop ends.
bool quit = false;

// WM_CLOSE is answered here instead of going on to DefWindowProcA, which would destroy the window
// while the frame loop still presents to it. main() destroys the window itself, after the engine
// session has stopped.
LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE || (message == WM_KEYDOWN && wParam == VK_ESCAPE))
    {
        quit = true;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// An option that needs a value but stands last on the command line fails its `more` test and falls
// through to the final else, so it is refused like an unknown one.
bool parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--text" && more)
            options.text = argv[++i];
        else if (a == "--font" && more)
            options.font = argv[++i];
        else if (a == "--large")
            options.large = true;
        else if (a == "--frames" && more)
        {
            char* end = nullptr;
            options.frames = std::strtol(argv[++i], &end, 10);
            // strtol stops at the first character it cannot use: "12x" leaves end at the x and is
            // refused. An empty value gives 0, as "0" does, and fails the lower limit of 1.
            if (*end != 0 || options.frames < 1) return false;
        }
        else if (a == "--png" && more)
            options.png = argv[++i];
        else
            return false;
    }
    return true;
}

// Both ways hand ParseImage a complete font file in memory and take 1 as success. A failure of the
// font made in memory prints nothing here; the general line in main() reports it.
bool readFont(VoskBitmapFont& font)
{
    if (options.font.empty())
    {
        const std::vector<std::uint8_t> bytes = databuilder::WriteVbf(
            options.large ? databuilder::LargeFontGlyphs() : databuilder::SmallFontFileGlyphs(), u'?');
        return font.ParseImage(bytes.data(), bytes.size()) == 1;
    }
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!databuilder::ReadFileBytes(options.font, bytes, error))
    {
        std::fprintf(stderr, "textline: %s\n", error.c_str());
        return false;
    }
    if (font.ParseImage(bytes.data(), bytes.size()) != 1)
    {
        std::fprintf(stderr, "textline: %s is not a font this reader takes (state %d)\n",
                     options.font.c_str(), font.GetLoadState());
        return false;
    }
    return true;
}

// Makes a translucent 32x32 texture with alpha 0xC0 whose blue rises by 3 a row: 0x60 in the first
// row and 0x60 + 31 * 3 = 0xBD in the last, so the sum stays within the blue byte. Null when the
// raster cannot be made or locked.
RwTexture* makeBackdrop()
{
    RwRaster* raster = RwRasterCreate(32, 32, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    if (raster == nullptr) return nullptr;
    RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
    if (pixels == nullptr)
    {
        RwRasterDestroy(raster);
        return nullptr;
    }
    // Each row is reached through the raster's stride, because the device may keep rows longer
    // than 32 * 4 = 128 bytes.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            reinterpret_cast<RwUInt32*>(pixels + y * RwRasterGetStride(raster))[x] =
                0xC0203060u + static_cast<RwUInt32>(y * 3);
    RwRasterUnlock(raster);
    return RwTextureCreate(raster);
}
} // namespace

int main(int argc, char** argv)
{
    if (!parse(argc, argv))
    {
        std::fprintf(stderr, "usage: textline [--text TEXT] [--font FILE.VBF] [--large] "
                             "[--frames N] [--png FILE]\n");
        return 2;
    }
    // The driver has to be chosen before the first window is made, since SDL reads the variable
    // when its video starts. The limit ends a run that has no window to close; a count given with
    // --frames is kept.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (options.frames < 0) options.frames = 2;
    }

    WNDCLASSA cls{};
    cls.lpfnWndProc = windowProc;
    cls.lpszClassName = "PomelTextLine";
    RegisterClassA(&cls);
    RECT r{0, 0, 640, 480};
    // Grows the rectangle by border and caption, so that the client area and not the whole window
    // is 640x480.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, "PomelTextLine", "textline", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
    {
        std::fprintf(stderr, "textline: no window\n");
        return 1;
    }
    databuilder::EngineSession session;
    databuilder::SessionOptions sessionOptions;
    sessionOptions.window = window;
    std::string error;
    if (!session.start(sessionOptions, error))
    {
        std::fprintf(stderr, "textline: %s\n", error.c_str());
        DestroyWindow(window);
        return 1;
    }

    bool ok = true;
    VoskBitmapFont font;
    RwFrame* frame = RwFrameCreate();
    RwCamera* camera = RwCameraCreate();
    RwRaster* colour = RwRasterCreate(session.width(), session.height(), 0, rwRASTERTYPECAMERA);
    RwRaster* depth = RwRasterCreate(session.width(), session.height(), 0, rwRASTERTYPEZBUFFER);
    RwTexture* backdrop = makeBackdrop();
    // Whatever could not be made stays null, and the clean-up at the end tests each pointer, so no
    // step has to be undone here.
    ok = readFont(font) && frame && camera && colour && depth && backdrop;
    if (!ok) std::fprintf(stderr, "textline: cannot make the font, the camera or the sprite\n");
    if (ok)
    {
        RwCameraSetFrame(camera, frame);
        RwCameraSetRaster(camera, colour);
        RwCameraSetZRaster(camera, depth);
        RwCameraSetNearClip(camera, 10.0f);
        RwCameraSetFarClip(camera, 2000.0f);
        const std::u16string text(options.text.begin(), options.text.end());
        UISprite panel;
        panel.Init(backdrop);
        // The layout follows the font's height: with a GetMaxHeight() of 16 the line spacing is 4,
        // lineHeight is 32, the panel is 64 high from y 200 and the text starts at y 216.
        font.m_lineSpacing = font.GetMaxHeight() / 4.0f;
        const float lineHeight = font.GetMaxHeight() * 2.0f;
        panel.SetRect(40, 200, 560, lineHeight * 2, 0, 0, 32, 32, 32, 32, 0.1f);
        const RwColorRGBA clear = {16, 16, 24, 255};
        for (long shown = 0; ok && !quit && (options.frames < 0 || shown < options.frames); ++shown)
        {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            ok = RwCameraClear(camera, const_cast<RwColorRGBA*>(&clear),
                               rwCAMERACLEARCOLOR | rwCAMERACLEARZ) != nullptr;
            if (ok && RwCameraBeginUpdate(camera) != nullptr)
            {
                // The panel is drawn before the text, so that the letters lie over it.
                panel.Render();
                font.BeginDraw();
                font.SetColor(255, 255, 255, 255);
                font.m_penX = 60;
                font.m_penY = 200 + lineHeight / 2;
                font.DrawTextBox(text.c_str(), 520, lineHeight * 4);
                RwCameraEndUpdate(camera);
            }
            ok = ok && RwCameraShowRaster(camera, &window, rwRASTERSHOWVSYNC) != nullptr;
            if (!ok) std::fprintf(stderr, "textline: frame %ld could not be shown\n", shown);
        }
        panel.Release();
        if (ok && !options.png.empty())
        {
            // The picture comes from the device, so it has to be fetched before session.stop()
            // below.
            const d3d8::Frame* last = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
            ok = last != nullptr && d3d8::writePng(*last, options.png);
            if (!ok) std::fprintf(stderr, "textline: cannot write %s\n", options.png.c_str());
        }
    }
    font.Release();
    if (backdrop != nullptr) RwTextureDestroy(backdrop);
    if (camera != nullptr)
    {
        // The camera lets go of its frame before either is destroyed; the rasters go after the
        // camera that draws into them.
        RwCameraSetFrame(camera, nullptr);
        RwCameraDestroy(camera);
    }
    if (depth != nullptr) RwRasterDestroy(depth);
    if (colour != nullptr) RwRasterDestroy(colour);
    if (frame != nullptr) RwFrameDestroy(frame);
    session.stop();
    if (IsWindow(window)) DestroyWindow(window);
    win32::shutdownWindows();
    return ok ? 0 : 1;
}
