// The model and world viewer: reads model files (clumps), world files and
// texture dictionaries, and shows them through a camera that frames the
// model (or the world) in a window, with mouse and keyboard orbit, zoom and
// pan; headless with --frames N --png FILE. Without files it shows the
// engine's smallest scene: a sprite and a turning triangle. It plays an
// animation file on a model's hierarchy (--anim), draws materials with their
// effects (or plain, --no-effects) and moves the models' particle emitters on
// each frame. It plays a special effect from an effect-link file (--effect)
// through the game's particle manager, again each time it ends.
//
// Extending it:
// - An option is one row of `optionTable` below: its name, whether it takes a
//   value, and a handler that stores what it needs in `Options` (add a field
//   there) or refuses a bad value with a message.
// - A per-frame update is one function pushed onto `Viewer::updates` (for
//   instance from `Viewer::setUp` once the files are read, when the option
//   was given); each runs once per frame before the camera update, with the
//   viewer and the seconds since the previous frame. `Viewer::clumps` holds
//   the models read, `Viewer::world` the world everything stands in.
// - Engine plugins are registered through the engine session's attachment
//   table (tools/databuilder/enginesession.cpp).
#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwim3d.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwimagedict.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpprtstdemitter.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldstream.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/win32/winuser.h"
#include "src/effects/PrtMan.h"
#include "src/effects/SpecEffLink.h"
#include "src/effects/SpecEffMan.h"
#include "tools/databuilder/enginesession.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
// The handlers in optionTable and parse() fill this, and main() and chooseVideoDriver() adjust it
// before the window opens: --info forces quiet, --effect makes png absolute, and a run without a
// display gets a frame limit. An empty string means that the option was not given. yaw and pitch
// are only the start of the orbit; Viewer::frameScene() copies them, and mouse and keys then
// change the viewer's copies.
struct Options
{
    // 8 * 1024 * 1024 is the 8388608 that usage() names. The defaults of clear, yaw and pitch
    // stand in that text as well, so a change here needs the same change there.
    RwUInt32 arena = 8u * 1024u * 1024u;
    RwUInt32 flags = 0;
    long frames = -1; // until the window closes
    RwColorRGBA clear = {0x30, 0x50, 0xa0, 0xff};
    std::string png;
    std::string image;  // shown on the sprite instead of the checkerboard
    std::string images; // search path for textures read from image files
    std::vector<std::string> files;
    float yaw = 25.0f, pitch = 20.0f; // orbit start, degrees
    bool quiet = false;
    bool drawScene = true;
    bool info = false;
    std::string anim;     // animation file played on the first model with a hierarchy
    float animTime = 0;   // where the animation starts, seconds
    bool joints = false;  // print the animated joints' positions after the last frame
    bool effects = true;  // false: materials drawn without their effects
    std::string effect;   // effect-link file played at the origin
};

// A global, because the option handlers are plain function pointers without captures and have no
// other way to reach it.
Options options;

void usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: viewer [options] [FILE...]\n"
                 "\n"
                 "Shows model files (clumps), a world file and texture dictionaries (device or\n"
                 "image form) through the engine on the software device, in the game's video\n"
                 "mode, with a camera framing the models (or the world). Dictionaries are read\n"
                 "first, whatever their place. Without files it shows a textured 2D sprite and a\n"
                 "turning 3D triangle. Without a display it runs headless for 60 frames.\n"
                 "\n"
                 "In the window: drag with the left button to orbit, with the right button to\n"
                 "pan; arrow keys orbit, Page Up and Page Down zoom, Home frames again, Escape\n"
                 "quits.\n"
                 "\n"
                 "options:\n"
                 "  --info          print what the files hold and exit (non-zero on a bad file)\n"
                 "  --anim FILE     play the animation file on the first model with a hierarchy\n"
                 "  --anim-time S   start the animation S seconds in (default 0)\n"
                 "  --joints        after the last frame, print the animated joints' positions\n"
                 "  --effect FILE   play the effect-link (.sev) file at the origin, again each time\n"
                 "                  it ends; its particle files are read from its folder\n"
                 "  --no-effects    draw materials without their effects (environment and bump\n"
                 "                  maps, second textures), to compare\n"
                 "  --images DIR    search path for textures read from image files\n"
                 "  --frames N      show N frames, then stop\n"
                 "  --png FILE      write the last frame shown to FILE as PNG\n"
                 "  --yaw DEG       start the orbit at this angle about the vertical (default 25)\n"
                 "  --pitch DEG     and this angle above the horizon (default 20)\n"
                 "  --clear RRGGBB  the camera's clear colour (default 3050a0)\n"
                 "  --image FILE    without files: show the PNG, BMP or TGA image on the sprite\n"
                 "  --clear-only    draw nothing over the cleared camera\n"
                 "  --arena BYTES   size of the resource arena (default 8388608)\n"
                 "  --no-freelists  allocate every engine record plainly\n"
                 "  --quiet         report only failures\n"
                 "  --help          show this text\n"
                 "\n"
                 "Headless runs: SDL_VIDEODRIVER=offscreen (or dummy). They step animations by\n"
                 "a sixtieth of a second a frame, whatever the time taken, so that runs repeat.\n");
}

// Set once a failure has been said: the steps it stops say nothing more, so
// the run reports its first failure and why, not what that failure stopped.
bool failureReported = false;

// One line on stderr, "viewer: " and what failed with why.
[[gnu::format(printf, 1, 2)]] void fail(const char* format, ...)
{
    std::fflush(stdout); // the steps before it come first
    std::va_list args;
    va_start(args, format);
    // The prefix is written on its own so that the caller's format is used unchanged. No line
    // break is added, so callers end the format with one.
    std::fputs("viewer: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    failureReported = true;
}

// Reports a finished step and hands ok back, so that a call can stand inside a condition or a
// return. Success is printed unless --quiet is given. A failure is printed even then, but only
// when nothing has been said before, and it sets failureReported so that later failed steps stay
// silent.
bool step(const char* name, bool ok)
{
    if (ok && !options.quiet) std::printf("%-28s ok\n", name);
    if (!ok && !failureReported) std::printf("%-28s FAILED\n", name);
    if (!ok) failureReported = true;
    return ok;
}

// The result is false whatever the input, so a handler can refuse and explain in one expression,
// as in `parseFloat(v, options.yaw) || badValue("angle", v)`.
bool badValue(const char* what, const char* value)
{
    std::fprintf(stderr, "viewer: bad %s '%s'\n", what, value);
    return false;
}

// Accepts the text only when strtof used all of it and the number is finite: an empty text,
// "12abc", "inf" and "1e99" are refused. out is written in those cases too, so callers must not
// use it after false.
bool parseFloat(const char* text, float& out)
{
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end != text && *end == '\0' && std::isfinite(out);
}

// handle gets null when takesValue is false and otherwise the next argument, whatever it looks
// like: "--png --quiet" asks for a picture file named "--quiet".
struct OptionRow
{
    const char* name;
    bool takesValue;
    bool (*handle)(const char* value); // false: refused (the handler said why)
};

// The one-line handlers return the value of their own assignment: `options.quiet = true` gives
// true, and a flag that is switched off is negated, as in `!(options.drawScene = false)`, to give
// true as well. A handler that returns false ends the run with exit code 2.
const OptionRow optionTable[] = {
    {"--quiet", false, [](const char*) { return options.quiet = true; }},
    {"--info", false, [](const char*) { return options.info = true; }},
    {"--clear-only", false, [](const char*) { return !(options.drawScene = false); }},
    {"--no-freelists", false,
     [](const char*)
     {
         options.flags |= rwENGINEINITNOFREELISTS;
         return true;
     }},
    {"--arena", true,
     [](const char* v)
     {
         char* end = nullptr;
         // Base 0 lets strtoul take decimal, hexadecimal with 0x and octal with a leading 0, so
         // 0x800000 is the same as the default 8388608. Where unsigned long has 64 bits, the last
         // test below refuses values that the cast to 32 bits would cut.
         const unsigned long value = std::strtoul(v, &end, 0);
         if (end == v || *end != '\0' || value > 0xffffffffUL) return badValue("arena size", v);
         options.arena = static_cast<RwUInt32>(value);
         return true;
     }},
    {"--frames", true,
     [](const char* v)
     {
         char* end = nullptr;
         options.frames = std::strtol(v, &end, 10);
         // 0 is accepted and makes showFrames() return without drawing a frame. A negative count
         // is refused because it stands for "no limit" inside the program.
         if (end == v || *end != '\0' || options.frames < 0) return badValue("frame count", v);
         return true;
     }},
    {"--clear", true,
     [](const char* v)
     {
         char* end = nullptr;
         const unsigned long rgb = std::strtoul(v, &end, 16);
         if (std::strlen(v) != 6 || *end != '\0') return badValue("colour (RRGGBB)", v);
         // The casts keep the low 8 bits of each shifted value: 3050a0 shifted by 16 gives 0x30,
         // shifted by 8 gives 0x3050 and so 0x50, and unshifted gives 0xa0.
         options.clear = {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
                          static_cast<RwUInt8>(rgb), 0xff};
         return true;
     }},
    {"--yaw", true,
     [](const char* v) { return parseFloat(v, options.yaw) || badValue("angle", v); }},
    {"--pitch", true,
     [](const char* v)
     {
         // The limit is the same as the clamp in Viewer::applyInput(). At 90 degrees the camera
         // would look along the world's vertical axis, where placeCamera() has no horizontal
         // direction to build its right vector from.
         if (!parseFloat(v, options.pitch) || std::fabs(options.pitch) > 89.0f)
             return badValue("angle (-89 to 89)", v);
         return true;
     }},
    {"--png", true,
     [](const char* v)
     {
         options.png = v;
         return true;
     }},
    {"--image", true,
     [](const char* v)
     {
         options.image = v;
         return true;
     }},
    {"--effect", true,
     [](const char* v) {
         options.effect = v;
         return true;
     }},
    {"--joints", false, [](const char*) { return options.joints = true; }},
    {"--no-effects", false, [](const char*) { return !(options.effects = false); }},
    {"--anim", true,
     [](const char* v)
     {
         options.anim = v;
         return true;
     }},
    {"--anim-time", true,
     [](const char* v)
     {
         if (!parseFloat(v, options.animTime) || options.animTime < 0)
             return badValue("time (seconds, 0 or more)", v);
         return true;
     }},
    {"--images", true,
     [](const char* v)
     {
         options.images = v;
         return true;
     }},
};

// On false main() leaves at once with exitCode, which is 2 from the start, so that each refusal
// can simply return, and 0 for --help. Files and options may be mixed; files keep their order, and
// a value given twice is taken from the last place.
bool parse(int argc, char** argv, int& exitCode)
{
    exitCode = 2;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            usage(stdout);
            exitCode = 0;
            return false;
        }
        if (arg.empty() || arg[0] != '-')
        {
            options.files.push_back(arg);
            continue;
        }
        const OptionRow* row = nullptr;
        for (const OptionRow& r : optionTable)
            if (arg == r.name) row = &r;
        // The missing value has to be found here, because the call below steps the index on to the
        // next argument without another test.
        if (row == nullptr || (row->takesValue && i + 1 >= argc))
        {
            std::fprintf(stderr, "viewer: %s '%s'\n\n",
                         row == nullptr ? "unknown option" : "missing value for", argv[i]);
            usage(stderr);
            return false;
        }
        if (!row->handle(row->takesValue ? argv[++i] : nullptr)) return false;
    }
    return true;
}

// Without a display to open a window on, run headless rather than fail.
void chooseVideoDriver()
{
    // A driver chosen by the user stands, and so does a frame count: only an unlimited run is cut
    // to 60 frames, as it has no window that could be closed. main() calls this before the first
    // window is made, because SDL reads the variable when its video starts.
    if (std::getenv("SDL_VIDEODRIVER") != nullptr) return;
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (options.frames < 0) options.frames = 60;
    if (!options.quiet) std::printf("no display: running headless\n");
}

// Asks the environment and not a flag, so it sees a driver set by the user and one set by
// chooseVideoDriver() alike. showFrames() picks the fixed time step by the answer.
bool headless()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Mouse and keyboard state the window procedure collects for the frame loop.
struct Input
{
    bool left = false, right = false;
    int x = 0, y = 0;
    // Drag, pan and zoom add up over the messages that arrive between two frames;
    // Viewer::applyInput() uses the sums and sets them to 0. left, right, x and y are the present
    // state of the mouse and are kept.
    float dragX = 0, dragY = 0; // orbit, pixels
    float panX = 0, panY = 0;   // pan, pixels
    float zoom = 0;             // steps, positive closer
    bool reframe = false;
};
Input input;

// Only collects input; the camera is moved later by Viewer::applyInput(), once per frame. A
// message that returns 0 is done with, while the others go on to the default procedure, which for
// the close box destroys the window and so leads to WM_DESTROY.
LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam holds x in its low and y in its high 16 bits. The cast to a signed 16-bit type keeps
    // positions left of or above the client area negative: 0xfffb becomes -5 and not 65531.
    const int x = static_cast<std::int16_t>(lParam & 0xffff);
    const int y = static_cast<std::int16_t>((lParam >> 16) & 0xffff);
    switch (message)
    {
        case WM_DESTROY:
            PostQuitMessage(0);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            (message == WM_LBUTTONDOWN ? input.left : input.right) = true;
            // The point of the press is stored so that the first move of a drag is measured from
            // it and not from an older position.
            input.x = x;
            input.y = y;
            return 0;
        case WM_LBUTTONUP:
            input.left = false;
            return 0;
        case WM_RBUTTONUP:
            input.right = false;
            return 0;
        case WM_MOUSEMOVE:
            // With both buttons held the left one decides, and the move orbits.
            if (input.left)
            {
                input.dragX += static_cast<float>(x - input.x);
                input.dragY += static_cast<float>(y - input.y);
            }
            else if (input.right)
            {
                input.panX += static_cast<float>(x - input.x);
                input.panY += static_cast<float>(y - input.y);
            }
            input.x = x;
            input.y = y;
            return 0;
        case WM_KEYDOWN:
            switch (wParam)
            {
                case VK_LEFT:
                    // A key press counts as a drag of 20 pixels, which applyInput() turns into 20
                    // * 0.4 = 8 degrees.
                    input.dragX -= 20;
                    break;
                case VK_RIGHT:
                    input.dragX += 20;
                    break;
                case VK_UP:
                    input.dragY -= 20;
                    break;
                case VK_DOWN:
                    input.dragY += 20;
                    break;
                case VK_PRIOR:
                    input.zoom += 1;
                    break;
                case VK_NEXT:
                    input.zoom -= 1;
                    break;
                case VK_HOME:
                    input.reframe = true;
                    break;
                case VK_ESCAPE:
                    // Destroying the window brings WM_DESTROY back into this procedure, so Escape
                    // ends the run through the same quit message as the close box. The handle is
                    // dead afterwards, which is why main() tests it with IsWindow().
                    DestroyWindow(window);
                    break;
                default:
                    break;
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Null when the class cannot be registered or the window cannot be made. The rectangle is first
// grown by border and caption, so that the client area is 640x480.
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

// The engine's pending error, with what it means for the codes a file can
// give.
std::string engineError()
{
    // Fetching the error also clears it, so one failure can be described only once. When nothing
    // is pending, the reader refused the data without naming a cause, and a general text is
    // returned.
    RwError e{};
    RwErrorGet(&e);
    if (e.errorCode == 0 && e.pluginID == 0) return "the data is not valid";
    static const struct
    {
        RwInt32 plugin;
        RwUInt32 code;
        const char* meaning;
    } meanings[] = {
        {0, rwERRFILEOPEN, "a file could not be opened"},
        {0, rwERRBADVERSION, "data of a version the engine does not read"},
        {0, rwERRIMAGEUNSUPPORTED, "an image of a kind the readers do not take"},
        {0, rwERRIMAGEDEPTH, "an image depth or encoding the readers do not take"},
        {0, rwERRIMAGESIZE, "an image size the readers do not take"},
        {0, rwERRCONVERSION, "an image the device cannot convert"},
        {0, rwERRRASTERFORMAT, "a raster the device cannot make"},
        {0, rwERRTEXDICTREAD, "a texture dictionary that cannot be read"},
        {0, rwERRNOMEMORY, "out of memory"},
        {0, rwERRSTREAMEND, "the data ends early"},
        {rwCOREPLUGINID, rwERRREADPASTEND, "a read past the end of the data"},
        {rwCOREPLUGINID, rwERRTEXTURENOTFOUND, "a texture that is not there"},
    };
    char text[128];
    std::snprintf(text, sizeof(text), "engine error %d/0x%08x", e.pluginID,
                  static_cast<unsigned>(e.errorCode));
    std::string said = text;
    // Plugin and code both have to match, because a code has its meaning only within its plugin. A
    // pair that is not in the table leaves the bare numbers as the answer.
    for (const auto& m : meanings)
        if (m.plugin == e.pluginID && static_cast<RwUInt32>(e.errorCode) == m.code)
            said += std::string(" (") + m.meaning + ")";
    return said;
}

// Totals of what a model or world holds, for --info.
struct Counts
{
    long frames = 0, atomics = 0, geometries = 0, vertices = 0, triangles = 0, materials = 0;
    std::set<std::string> textures;
    // Atomics can share a geometry, so the ones already counted are remembered; geometry() then
    // adds vertices, triangles and materials once for each geometry.
    std::set<const RwGeometry*> seen;
    long effects = 0; // materials with an effect
    std::set<std::string> effectNames;
    long emitters = 0, particles = 0;

    // Counts uses and not distinct materials: one that stands in two geometries' lists counts
    // twice. Texture and effect names go into sets, so each name is held once.
    void material(const RwMaterial* m)
    {
        ++materials;
        if (m->texture != nullptr) textures.insert(m->texture->name);
        if (const RwUInt32 type = RwMaterialGetEffectType(m))
        {
            ++effects;
            effectNames.insert(effectName(type));
        }
    }
    static const char* effectName(RwUInt32 type)
    {
        // The effect type is the index, so the order of these names has to follow the engine's
        // numbering. A type past the end gives "unknown effect" and does not reach the table.
        static const char* const names[] = {"none",         "bump map",          "environment map",
                                            "bump and environment map", "dual texture",
                                            "texture transform", "dual texture with transform"};
        return type < std::size(names) ? names[type] : "unknown effect";
    }
    // The engine's walk takes a plain function, so the lambda captures nothing and receives the
    // counts through the data pointer. Returning the emitter lets the walk go on to the next one.
    void emittersOf(RwAtomic* a)
    {
        if (!RwAtomicHasEmitters(a)) return;
        RwAtomicForAllEmitters(
            a,
            [](RwEmitter* e, void* data) -> RwEmitter*
            {
                auto* c = static_cast<Counts*>(data);
                ++c->emitters;
                // Only emitters with the standard property add to the particle total, and a
                // negative maximum counts as 0.
                if (const auto* s = static_cast<const RwStdEmitter*>(
                        RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD)))
                    c->particles += std::max(0, s->maxParticles);
                return e;
            },
            this);
    }
    void geometry(const RwGeometry* g)
    {
        if (!seen.insert(g).second) return;
        ++geometries;
        vertices += g->numVertices;
        triangles += g->numTriangles;
        for (RwInt32 i = 0; i < g->matList.numMaterials; ++i)
            material(g->matList.materials[i]);
    }
};

// Counts the frame, its siblings and all that hangs below them: the loop goes sideways through
// next and the recursion down through child. A root with two children, one of which has a child,
// gives 1 + (1 + 1) + 1 = 4. Null gives 0.
long countFrames(RwFrame* frame)
{
    long n = 0;
    for (RwFrame* f = frame; f != nullptr; f = f->next)
        n += 1 + countFrames(f->child);
    return n;
}

// Joins the names with commas, or gives "none" for an empty set. The set is sorted, so the order
// is the same on each run. printModel() and printWorld() use it for effect names as well.
std::string textureList(const std::set<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? "none" : s;
}

// The first hierarchy on a frame tree, depth first.
RwHierarchy* hierarchyBelow(RwFrame* frame)
{
    RwHierarchy* found = RwFrameGetHierarchy(frame);
    // The loop stops at the first find, so a hierarchy on the frame itself goes before those below
    // it, and an earlier child goes before a later one. frame is read without a test, so callers
    // check for null first.
    for (RwFrame* child = frame->child; child != nullptr && found == nullptr; child = child->next)
        found = hierarchyBelow(child);
    return found;
}

// Turns the engine's callback walk into a list, so that callers can use plain loops with their own
// local variables and change an atomic outside the walk.
std::vector<RwAtomic*> atomicsOf(RwClump* clump)
{
    std::vector<RwAtomic*> list;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data) -> RwAtomic*
        {
            static_cast<std::vector<RwAtomic*>*>(data)->push_back(a);
            return a;
        },
        &list);
    return list;
}

// A camera on its own frame with colour and depth rasters of the mode's size.
struct Camera
{
    RwFrame* frame = nullptr;
    RwCamera* camera = nullptr;
    RwRaster* colour = nullptr;
    RwRaster* depth = nullptr;

    // After false, the parts that were made stay in the fields for destroy() to free.
    bool create(RwInt32 w, RwInt32 h, RwReal farClip)
    {
        frame = RwFrameCreate();
        camera = RwCameraCreate();
        colour = RwRasterCreate(w, h, 0, rwRASTERTYPECAMERA);
        depth = RwRasterCreate(w, h, 0, rwRASTERTYPEZBUFFER);
        if (frame == nullptr || camera == nullptr || colour == nullptr || depth == nullptr)
            return false;
        RwCameraSetFrame(camera, frame);
        RwCameraSetRaster(camera, colour);
        RwCameraSetZRaster(camera, depth);
        // Half the picture's size at distance 1; 0.5 to 0.375 is the 4 to 3 shape of 640x480.
        // frameScene() and the pan scale in applyInput() are built on the 0.375, so the three have
        // to change together.
        const RwV2d window = {0.5f, 0.375f};
        RwCameraSetViewWindow(camera, &window);
        // The near plane follows the far one at 1 to 2000, which keeps the depth range bounded in
        // large scenes, and is at least 0.05: a far clip of 1000 gives 0.5, and one of 20 gives
        // 0.05 instead of 0.01.
        RwCameraSetNearClip(camera, std::max(0.05f, farClip / 2000.0f));
        RwCameraSetFarClip(camera, farClip);
        return true;
    }

    void destroy()
    {
        // The camera goes before the rasters and the frame it refers to. The fields are reset at
        // the end, so a second call finds nothing to free.
        if (camera != nullptr) RwCameraDestroy(camera);
        if (depth != nullptr) RwRasterDestroy(depth);
        if (colour != nullptr) RwRasterDestroy(colour);
        if (frame != nullptr) RwFrameDestroy(frame);
        *this = Camera{};
    }
};

// The engine's smallest scene, shown when no files are given: a sprite with
// vertex alpha and a triangle turning about the view axis.
struct Demo
{
    RwRaster* texture = nullptr;

    bool create() { return options.image.empty() ? createTexture() : createImageTexture(); }

    // Tests path and extension itself, reads the file into an image, asks the engine which raster
    // suits it and fills a texture raster of that size and format. A raster that was made but
    // could not be filled stays in `texture` for destroy(). The image is only needed on the way
    // and is destroyed in either case.
    bool createImageTexture()
    {
        const char* path = options.image.c_str();
        // The engine's search walk answers only "no image" for a missing
        // file: say which it is before asking it.
        std::error_code ec;
        const auto status = std::filesystem::status(options.image, ec);
        if (!std::filesystem::exists(status))
        {
            // A missing file gets a plain text of its own; for another error the system's reason
            // is given.
            fail("%s: cannot read the image: %s\n", path,
                 ec && ec != std::errc::no_such_file_or_directory ? ec.message().c_str()
                                                                  : "no such file");
            return false;
        }
        if (!std::filesystem::is_regular_file(status))
        {
            fail("%s: cannot read the image: not a file\n", path);
            return false;
        }
        std::string extension = std::filesystem::path(options.image).extension().string();
        // The name is lowered so that ".PNG" passes as ".png". The cast is needed because tolower
        // is undefined for negative values, which a char outside ASCII can have.
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".png" && extension != ".bmp" && extension != ".tga")
        {
            fail("%s: cannot read the image: the readers take .png, .bmp and .tga files\n", path);
            return false;
        }
        {
            // Fetching the error drops whatever earlier work left pending, so that engineError()
            // below speaks of this image.
            RwError cleared;
            RwErrorGet(&cleared);
        }
        RwImage* image = RwImageRead(path);
        if (image == nullptr)
        {
            fail("%s: the image reader refused it: %s\n", path, engineError().c_str());
            return false;
        }
        if (!options.quiet)
            std::printf("image %s: %dx%d, depth %d\n", path, RwImageGetWidth(image),
                        RwImageGetHeight(image), RwImageGetDepth(image));
        RwInt32 w = 0, h = 0, d = 0, format = 0;
        bool ok =
            RwImageFindRasterFormat(image, rwRASTERTYPETEXTURE, &w, &h, &d, &format) != nullptr;
        // The steps hang on each other through ok: a raster is made only once size and format are
        // known, and filled only once it exists.
        if (ok) texture = RwRasterCreate(w, h, d, format);
        ok = ok && texture != nullptr && RwRasterSetFromImage(texture, image) != nullptr;
        if (!ok)
            fail("%s: the %dx%d image of depth %d cannot be made a texture: %s\n", path,
                 RwImageGetWidth(image), RwImageGetHeight(image), RwImageGetDepth(image),
                 engineError().c_str());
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
            // The sum of the two square numbers is odd in every second 8x8 square: pixel (8, 0)
            // gives 1 and the light colour, pixel (8, 8) gives 2 and the dark one.
            for (RwInt32 x = 0; x < 64; ++x)
                row[x] = ((x / 8 + y / 8) & 1) ? 0xfff0c040u : 0xff2a2a2au;
        }
        RwRasterUnlock(texture);
        return true;
    }

    void draw(long frameNumber, RwInt32 width, RwInt32 height)
    {
        RwDevice& device = RwEngineInstancePtr->dOpenDevice;
        // The device takes each state's value as a void pointer, so numbers and the texture raster
        // alike pass through uintptr_t.
        auto state = [&](RwInt32 id, std::uintptr_t value)
        { device.renderStateSet(id, reinterpret_cast<void*>(value)); };

        state(rwRENDERSTATEZTESTENABLE, 0);
        state(rwRENDERSTATEZWRITEENABLE, 0);
        state(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        state(rwRENDERSTATETEXTURERASTER, reinterpret_cast<std::uintptr_t>(texture));
        state(rwRENDERSTATETEXTUREFILTER, 2);
        // Corners are shares of the mode's size: at 640x480 the sprite spans x 64 to 288 and y 48
        // to 264.
        const RwReal x0 = width * 0.1f, y0 = height * 0.1f;
        const RwReal x1 = width * 0.45f, y1 = height * 0.55f;
        const RwReal z = device.zBufferNear;
        // The strip runs left top, left bottom, right top, right bottom. The two lower corners
        // have alpha 0x60 and the upper ones 0xff, so the sprite fades towards its bottom edge and
        // lets the clear colour through.
        RwIm2DVertex sprite[4] = {
            {x0, y0, z, 1.0f, 0xffffffffu, 0.0f, 0.0f},
            {x0, y1, z, 1.0f, 0x60ffffffu, 0.0f, 1.0f},
            {x1, y0, z, 1.0f, 0xffffffffu, 1.0f, 0.0f},
            {x1, y1, z, 1.0f, 0x60ffffffu, 1.0f, 1.0f},
        };
        device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, sprite, 4);

        // States stay set on the device until they are changed, so the sprite's texture, blending
        // and missing depth test have to be undone before the triangle is drawn.
        state(rwRENDERSTATETEXTURERASTER, 0);
        state(rwRENDERSTATEVERTEXALPHAENABLE, 0);
        state(rwRENDERSTATEZTESTENABLE, 1);
        state(rwRENDERSTATEZWRITEENABLE, 1);
        state(rwRENDERSTATECULLMODE, 1);
        RwMatrix* ltm = RwMatrixCreate();
        if (ltm == nullptr) return;
        const RwV3d axis = {0.0f, 0.0f, 1.0f};
        const RwV3d ahead = {0.35f, 0.0f, 5.0f};
        // Two degrees a frame make a whole turn in 180 frames. The remainder wraps where the angle
        // would reach 720 degrees, two whole turns, so no jump shows. The angle comes from the
        // frame number and not from the clock, so a given frame looks the same on each run.
        RwMatrixRotate(ltm, &axis, static_cast<RwReal>(frameNumber % 360) * 2.0f, 0);
        // The shift comes after the turn, so the triangle spins about its own centre and is then
        // set 5 units ahead. The camera keeps its first place in this scene, at the origin.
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
        texture = nullptr;
    }
};

// Holds all that one run loads and makes. main() calls readFiles(), readAnimation() when asked,
// setUp(), then frame() through showFrames(), and destroy() at the end. Since destroy() also
// follows a set-up that stopped half-way, pointers are null until their object exists, and objects
// are stored here as soon as they are made.
struct Viewer
{
    // The first dictionary read, which readFiles() makes the engine's current one. Further ones go
    // into extraDictionaries and are searched through findTexture().
    RwTexDictionary* dictionary = nullptr;
    std::vector<RwTexDictionary*> extraDictionaries;
    std::vector<RwClump*> clumps;
    RwWorld* world = nullptr;
    // Stays false for the empty world that setUp() makes, whose size must not count in the far
    // clip.
    bool worldFromFile = false;
    std::vector<RwLight*> lights;
    Camera view;
    Demo demo;
    RwInt32 width = 640, height = 480;

    // Per-frame updates: (viewer, seconds since the previous frame).
    std::vector<std::function<void(Viewer&, float)>> updates;

    // The animation played and the hierarchy it plays on.
    RwAnimation* animation = nullptr;
    RwHierarchy* hierarchy = nullptr;
    // Atomics of the models that carry particle emitters.
    std::vector<RwAtomic*> emitterAtomics;

    // The effect played: the game's particle manager, the link read from the
    // file and the copy that plays, as a handle of the game would.
    PrtMan* particles = nullptr;
    SpecEffLink effectTemplate;
    SpecEffLink effectCopy;
    // fileSystems and savedFolder record how far playEffect() got, so that stopEffect() closes the
    // file systems and goes back to the old folder only when there is something to undo.
    bool fileSystems = false;
    std::filesystem::path savedFolder;

    // The orbit: about `target`, at `distance`.
    RwV3d target{0, 0, 0};
    // radius is that of the framed sphere and changes only when the scene is framed again; zooming
    // changes distance, which has a lower limit of radius * 0.05.
    RwReal radius = 1, distance = 3;
    float yaw = 0, pitch = 0;

    // Reads one file; false with a one-line message naming it.
    bool read(const std::string& path, RwUInt32 onlyType)
    {
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!databuilder::ReadFileBytes(path, bytes, error))
        {
            fail("%s\n", error.c_str());
            return false;
        }
        // A chunk header is three 32-bit words, type, size and version, so a file below 12 bytes
        // cannot even name its type.
        if (bytes.size() < 12)
        {
            fail("%s: too short for a chunk header (%zu bytes)\n", path.c_str(), bytes.size());
            return false;
        }
        const RwUInt32 type = rwReadLE32(bytes.data());
        const bool dictionaryType = type == rwID_TEXDICTIONARY || type == rwID_PITEXDICTIONARY;
        if (type != rwID_CLUMP && type != rwID_WORLD && !dictionaryType)
        {
            fail("%s: not a model, world or texture dictionary (chunk type "
                 "0x%x)\n",
                 path.c_str(), type);
            return false;
        }
        // readFiles() calls this twice for each file, first for dictionaries and then, with
        // rwID_CLUMP, for models and worlds. A file of the other group is passed over with true
        // and read in its own pass. The tests above come first, so a file of an unknown type is
        // already refused in the first pass.
        if (onlyType != 0 && (onlyType == rwID_TEXDICTIONARY) != dictionaryType) return true;
        // The memory stream reads out of `bytes` directly, so the vector has to live until the
        // stream is closed.
        RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        if (stream == nullptr)
        {
            fail("%s: cannot open a stream on it\n", path.c_str());
            return false;
        }
        {
            // Errors left by files read before are dropped, so that a failure is explained by its
            // own cause.
            RwError cleared;
            RwErrorGet(&cleared);
        }
        const char* kind = "";
        // Each branch below reads only when the chunk was found and then sets ok by whether an
        // object came back, so the one message after the branches covers both ways to fail.
        bool ok = RwStreamFindChunk(stream, type, nullptr, nullptr) != 0;
        if (type == rwID_CLUMP)
        {
            kind = "model";
            RwClump* clump = ok ? RwClumpStreamRead(stream) : nullptr;
            if ((ok = clump != nullptr)) clumps.push_back(clump);
        }
        else if (type == rwID_WORLD)
        {
            kind = "world";
            RwWorld* w = ok ? RwWorldStreamRead(stream) : nullptr;
            // The second world has been read in full by now and is stored nowhere, so it is
            // destroyed here, and the stream is closed on this early way out too.
            if ((ok = w != nullptr) && world != nullptr)
            {
                fail("%s: only one world can be shown\n", path.c_str());
                RwWorldDestroy(w);
                RwStreamClose(stream, &memory);
                return false;
            }
            if (ok)
            {
                world = w;
                worldFromFile = true;
            }
        }
        else
        {
            kind = "texture dictionary";
            RwTexDictionary* d = nullptr;
            // One chunk type holds textures in the device's form, the other holds images that
            // become textures on reading; both give the same kind of dictionary.
            if (ok)
                d = type == rwID_TEXDICTIONARY ? RwTexDictionaryStreamRead(stream)
                                               : RwTexDictionaryStreamReadImages(stream);
            if ((ok = d != nullptr))
            {
                if (dictionary == nullptr)
                    dictionary = d;
                else
                    extraDictionaries.push_back(d);
                if (options.info) printDictionary(path, d);
            }
        }
        RwStreamClose(stream, &memory);
        if (!ok)
        {
            fail("%s: the %s could not be read: %s\n", path.c_str(), kind, engineError().c_str());
            return false;
        }
        if (options.info && type == rwID_CLUMP) printModel(path, clumps.back());
        if (options.info && type == rwID_WORLD) printWorld(path, world);
        return true;
    }

    // Textures are looked up in the first dictionary and then the others.
    static RwTexture* findTexture(const RwChar* name)
    {
        // The engine passes a name and nothing else, so the viewer is reached through `instance`,
        // and there can be only one at a time. A name that stands in several dictionaries is taken
        // from the one read first. The added reference belongs to whoever asked, so that releasing
        // the texture there leaves the dictionary's own reference in place.
        Viewer* v = instance;
        RwTexture* t = v->dictionary ? RwTexDictionaryFindTexture(v->dictionary, name) : nullptr;
        for (RwTexDictionary* d : v->extraDictionaries)
            if (t == nullptr) t = RwTexDictionaryFindTexture(d, name);
        return t != nullptr ? RwTextureAddRef(t) : nullptr;
    }
    static Viewer* instance;

    static void printDictionary(const std::string& path, RwTexDictionary* d)
    {
        std::printf("%s: texture dictionary\n", path.c_str());
        RwTexDictionaryForAllTextures(
            d,
            [](RwTexture* t, void*) -> RwTexture*
            {
                // A texture can be without a raster; it is then listed with zeros instead of being
                // left out.
                RwRaster* r = t->raster;
                std::printf("  texture %s: %dx%d, depth %d, format 0x%04x\n", t->name,
                            r ? r->width : 0, r ? r->height : 0, r ? r->depth : 0,
                            r ? static_cast<unsigned>(RwRasterGetFormat(r)) : 0u);
                return t;
            },
            nullptr);
    }

    static void printModel(const std::string& path, RwClump* clump)
    {
        Counts c;
        c.frames = countFrames(RwClumpGetFrame(clump));
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void* data) -> RwAtomic*
            {
                auto* counts = static_cast<Counts*>(data);
                ++counts->atomics;
                if (RwAtomicGetGeometry(a) != nullptr) counts->geometry(RwAtomicGetGeometry(a));
                counts->emittersOf(a);
                return a;
            },
            &c);
        std::printf("%s: model\n  frames %ld\n  atomics %ld\n  geometries %ld\n  vertices %ld\n"
                    "  triangles %ld\n  materials %ld\n  textures %zu (%s)\n",
                    path.c_str(), c.frames, c.atomics, c.geometries, c.vertices, c.triangles,
                    c.materials, c.textures.size(), textureList(c.textures).c_str());
        // The lines from here on are printed only when the model has such parts, so a plain model
        // ends with the totals above.
        RwFrame* root = RwClumpGetFrame(clump);
        if (const RwHierarchy* h = root != nullptr ? hierarchyBelow(root) : nullptr)
            std::printf("  hierarchy %d nodes\n", static_cast<int>(h->numNodes));
        if (c.effects > 0)
            std::printf("  material effects %ld (%s)\n", c.effects,
                        textureList(c.effectNames).c_str());
        if (c.emitters > 0)
            std::printf("  emitters %ld (%ld particles at most)\n", c.emitters, c.particles);
    }

    // Vertices and triangles are summed over the sectors, where a world keeps them. The materials
    // stand in one list on the world itself, which the sectors share, so they are counted from
    // there and not once per sector.
    static void printWorld(const std::string& path, RwWorld* w)
    {
        Counts c;
        long sectors = 0;
        // The walk passes on a single pointer, so both results travel in one struct.
        struct Walk
        {
            Counts* c;
            long* sectors;
        } walk{&c, &sectors};
        RwWorldForAllSectors(
            w,
            [](RwWorldSector* s, void* data) -> RwWorldSector*
            {
                auto* k = static_cast<Walk*>(data);
                ++*k->sectors;
                k->c->vertices += s->numVertices;
                k->c->triangles += s->numTriangles;
                return s;
            },
            &walk);
        for (RwInt32 i = 0; i < w->matList.numMaterials; ++i)
            c.material(w->matList.materials[i]);
        std::printf("%s: world\n  sectors %ld\n  vertices %ld\n  triangles %ld\n"
                    "  materials %ld\n  textures %zu (%s)\n",
                    path.c_str(), sectors, c.vertices, c.triangles, c.materials, c.textures.size(),
                    textureList(c.textures).c_str());
        if (c.effects > 0)
            std::printf("  material effects %ld (%s)\n", c.effects,
                        textureList(c.effectNames).c_str());
    }

    // The animation file of --anim; false with a one-line message naming it.
    bool readAnimation()
    {
        const std::string& path = options.anim;
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!databuilder::ReadFileBytes(path, bytes, error))
        {
            fail("%s\n", error.c_str());
            return false;
        }
        // The size is tested first, so that the type is not read from a file too short to hold
        // one. The message repeats the size test to say which of the two reasons applies.
        if (bytes.size() < 12 || rwReadLE32(bytes.data()) != rwID_ANIMANIMATION)
        {
            fail("%s: not an animation file (%s)\n", path.c_str(),
                 bytes.size() < 12 ? "too short for a chunk header" : "another chunk type");
            return false;
        }
        RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        if (stream == nullptr)
        {
            fail("%s: cannot open a stream on it\n", path.c_str());
            return false;
        }
        {
            RwError cleared;
            RwErrorGet(&cleared);
        }
        RwUInt32 length = 0;
        if (RwStreamFindChunk(stream, rwID_ANIMANIMATION, &length, nullptr))
        {
            // The limit holds reading to the chunk's own length. Push and pop have to pair, so the
            // old limit is put back whether or not the animation could be read.
            const RwUInt64 saved = _rwStreamLimitPush(stream, length);
            animation = RwAnimationStreamRead(stream);
            _rwStreamLimitPop(stream, saved);
        }
        RwStreamClose(stream, &memory);
        // animation is still null both when the chunk was not found and when reading it failed, so
        // one test covers the two.
        if (animation == nullptr)
        {
            fail("%s: the animation could not be read: %s\n", path.c_str(), engineError().c_str());
            return false;
        }
        if (options.info)
            std::printf("%s: animation\n  scheme %d\n  keyframes %d\n  duration %.3f s\n",
                        path.c_str(), static_cast<int>(animation->interpInfo->typeID),
                        static_cast<int>(animation->numFrames), animation->duration);
        return true;
    }

    // The first hierarchy on the models' frames, its frames attached; the
    // skinned atomics of its model follow it.
    RwHierarchy* findHierarchy()
    {
        for (RwClump* c : clumps)
        {
            RwFrame* root = RwClumpGetFrame(c);
            RwHierarchy* found = root != nullptr ? hierarchyBelow(root) : nullptr;
            // Models without a hierarchy are passed over, and the first one found ends the search,
            // so an animation moves one model even when several could take it.
            if (found == nullptr) continue;
            RwHierarchyAttachFrames(found);
            // Only atomics whose geometry has a skin need the link, as their vertices are moved by
            // the hierarchy's nodes. The others move with the frame they hang on.
            for (RwAtomic* a : atomicsOf(c))
                if (RwGeometry* g = RwAtomicGetGeometry(a); g != nullptr && RwGeometryGetSkin(g))
                    RwAtomicSetSkinHierarchy(a, found);
            return found;
        }
        return nullptr;
    }

    // Materials drawn with their base pass alone.
    void dropEffects()
    {
        // Changes the loaded materials themselves, so it lasts for the rest of the run. A geometry
        // shared by several atomics is visited again and set to the same value.
        for (RwClump* c : clumps)
            for (RwAtomic* a : atomicsOf(c))
                if (RwGeometry* g = RwAtomicGetGeometry(a))
                    for (RwInt32 i = 0; i < g->matList.numMaterials; ++i)
                        RwMaterialSetEffectType(g->matList.materials[i], rwMATFXEFFECTNULL);
    }

    // The models' emitters move their particles on by each frame's time.
    void runEmitters()
    {
        // The list is made once, as no model is added after the set-up, and no update is pushed
        // when it stays empty.
        for (RwClump* c : clumps)
            for (RwAtomic* a : atomicsOf(c))
                if (RwAtomicHasEmitters(a)) emitterAtomics.push_back(a);
        if (emitterAtomics.empty()) return;
        updates.push_back(
            [](Viewer& v, float seconds)
            {
                // The first frame comes with 0 seconds and shows the emitters as they were loaded.
                if (seconds <= 0) return;
                for (RwAtomic* a : v.emitterAtomics)
                {
                    // The time is passed by pointer, so each atomic gets a fresh copy and the same
                    // step, whatever the call does with it.
                    RwReal step = seconds;
                    RwAtomicUpdateEmitters(a, &step);
                }
            });
    }

    // Reads the effect-link file with the game's reader, from its own folder
    // (the game's paths are relative to the working folder), and plays a copy
    // of it at the origin, again each time it ends.
    bool playEffect()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Made absolute while the working folder is still the user's; after the change below a
        // relative path would lead elsewhere.
        const fs::path file = fs::absolute(options.effect, ec);
        if (ec || !fs::is_regular_file(file, ec))
        {
            fail("%s: no such effect file\n", options.effect.c_str());
            return false;
        }
        if (!RwFileSystemManagerOpen(-1)) return false;
        fileSystems = true;
        RwFileSystem* system = RwWin32FileSystemCreate(8, "C:", "C");
        if (system == nullptr || !RwFileSystemManagerAdd(system)) return false;
        RwFileSystemManagerSetDefault(system);
        savedFolder = fs::current_path(ec);
        fs::current_path(file.parent_path(), ec);
        if (ec) return false;
        particles = new PrtMan;
        particles->Init();
        // The game's code gets to know the manager before the effect is read, and stopEffect()
        // takes it back when the manager is deleted.
        SetPrtMan(particles);
        // The file's folder is the working folder by now, so the bare name is enough from here on.
        const std::string name = file.filename().string();
        SetEffectTexturePath(name.c_str(), 0);
        effectTemplate.Init();
        // A file that can be read but holds no effect is refused too, as there would be nothing to
        // play.
        if (!LoadSev(&effectTemplate, name.c_str(), -1) || effectTemplate.GetCount() == 0)
        {
            fail("%s: no effect could be read from it\n", options.effect.c_str());
            return false;
        }
        effectCopy.Init();
        effectCopy.Clone(&effectCopy, &effectTemplate);
        restartEffect();
        updates.push_back(
            [](Viewer& v, float seconds)
            {
                v.particles->Update(seconds);
                // The manager moves on first and the copy is looked at afterwards, so an effect
                // that ended in this step starts again within the same frame.
                if (!v.effectCopy.IsPlaying()) v.restartEffect();
            });
        return true;
    }

    // Serves both the first start and each repeat. The identity matrix, set again after every
    // Restart(), puts the copy at the origin.
    void restartEffect()
    {
        RwMatrix origin;
        _rwMatrixSetIdentity(&origin);
        effectCopy.Restart();
        effectCopy.SetMatrix(&origin);
    }

    // destroy() calls this on each run, with or without an effect, so the manager, the file
    // systems and the folder are undone only as far as playEffect() got. The order is the reverse
    // of the set-up: the effects go before the manager that runs their particles, and the manager
    // before the file systems.
    void stopEffect()
    {
        effectCopy.Release();
        effectTemplate.Release();
        if (particles != nullptr)
        {
            particles->Release();
            delete particles;
            particles = nullptr;
            // Without this the game's code would keep a pointer to the deleted manager.
            SetPrtMan(nullptr);
        }
        if (fileSystems) RwFileSystemManagerClose();
        fileSystems = false;
        if (!savedFolder.empty())
        {
            std::error_code ec;
            std::filesystem::current_path(savedFolder, ec);
            savedFolder.clear();
        }
    }

    // Sets the animation on the hierarchy's player at the start time and
    // steps it on each frame.
    bool playAnimation()
    {
        const char* path = options.anim.c_str();
        hierarchy = findHierarchy();
        if (hierarchy == nullptr)
        {
            fail("%s: no model with a hierarchy to play it on\n", path);
            return false;
        }
        RwAnimationPlayer* player = hierarchy->currentAnim;
        if (!RwAnimationPlayerSetAnimation(player, animation))
        {
            fail("%s: the animation (%d keyframes) does not fit the hierarchy of "
                 "%d nodes\n",
                 path, static_cast<int>(animation->numFrames),
                 static_cast<int>(hierarchy->numNodes));
            return false;
        }
        // The pose is worked out at once, because the update below does nothing on the first
        // frame, whose time is 0. Without it that frame would show the model as loaded and not at
        // the start time.
        RwAnimationPlayerSetTime(player, options.animTime);
        RwHierarchyUpdateMatrices(hierarchy);
        updates.push_back(
            [](Viewer& v, float seconds)
            {
                if (seconds <= 0) return;
                RwAnimationPlayerAddTime(v.hierarchy->currentAnim, seconds);
                RwHierarchyUpdateMatrices(v.hierarchy);
            });
        return true;
    }

    // "joint N: x y z" for each node of the played hierarchy, in world space.
    void printJoints()
    {
        // hierarchy is set only by playAnimation(), so --joints without --anim prints nothing.
        if (hierarchy == nullptr) return;
        for (RwInt32 i = 0; i < hierarchy->numNodes; ++i)
        {
            RwFrame* f = hierarchy->pNodeInfo[i].pFrame;
            // A node without a frame has no place in the world and is left out; the others keep
            // their own index, so the printed numbers can have gaps.
            if (f == nullptr) continue;
            const RwV3d p = RwFrameGetWorldMatrix(f)->pos;
            std::printf("joint %d: %.5f %.5f %.5f\n", static_cast<int>(i), p.x, p.y, p.z);
        }
    }

    // Dictionaries first, so that models and worlds find their textures.
    bool readFiles()
    {
        // Set before anything is read, because the engine may call findTexture() while the second
        // pass below reads models.
        instance = this;
        for (const std::string& f : options.files)
            if (!read(f, rwID_TEXDICTIONARY)) return false;
        // Materials look up their textures while a model is being read, so the dictionary, the
        // search function and the image path all have to be in place before the second pass. With
        // a single dictionary the engine's own search of the current one is enough.
        if (dictionary != nullptr) RwTexDictionarySetCurrent(dictionary);
        if (!extraDictionaries.empty()) RwTextureSetFindFunction(findTexture);
        if (!options.images.empty()) RwImageSetSearchPath(options.images.c_str());
        for (const std::string& f : options.files)
            if (!read(f, rwID_CLUMP)) return false;
        return true;
    }

    // The sphere to frame: the models', else the world's box.
    void frameScene()
    {
        RwBBox box{{0, 0, 0}, {0, 0, 0}};
        bool any = false;
        // Turns a sphere into a box and joins it to the box so far. The first one replaces the
        // starting box, which would otherwise pull the origin into the picture of a model that
        // stands far from it.
        auto grow = [&](const RwV3d& c, RwReal r)
        {
            // An RwBBox lists its upper corner first and its lower corner second.
            const RwBBox b{{c.x + r, c.y + r, c.z + r}, {c.x - r, c.y - r, c.z - r}};
            if (!any)
                box = b;
            else
            {
                box.sup = {std::max(box.sup.x, b.sup.x), std::max(box.sup.y, b.sup.y),
                           std::max(box.sup.z, b.sup.z)};
                box.inf = {std::min(box.inf.x, b.inf.x), std::min(box.inf.y, b.inf.y),
                           std::min(box.inf.z, b.inf.z)};
            }
            any = true;
        };
        for (RwClump* clump : clumps)
        {
            RwClumpForAllAtomics(
                clump,
                [](RwAtomic* a, void* data) -> RwAtomic*
                {
                    const RwBoundingSphere* s = RwAtomicGetWorldBoundingSphere(a);
                    // The callback cannot capture, so it gets the lambda `grow` itself through the
                    // data pointer; decltype names its type, which has no name of its own.
                    if (s != nullptr) (*static_cast<decltype(grow)*>(data))(s->center, s->radius);
                    return a;
                },
                &grow);
        }
        // Models decide the view when there are any. An effect comes before the world, because the
        // empty world made by setUp() would push the camera far away from it.
        if (!any && !options.effect.empty())
        {
            // An effect alone: the space above the origin where it rises.
            box = RwBBox{{1.5f, 2.5f, 1.5f}, {-1.5f, -0.5f, -1.5f}};
            any = true;
        }
        if (!any && world != nullptr)
        {
            const RwBBox* b = RwWorldGetBBox(world);
            box = *b;
            any = true;
        }
        target = {(box.sup.x + box.inf.x) / 2, (box.sup.y + box.inf.y) / 2,
                  (box.sup.z + box.inf.z) / 2};
        const RwV3d half = {(box.sup.x - box.inf.x) / 2, (box.sup.y - box.inf.y) / 2,
                            (box.sup.z - box.inf.z) / 2};
        // Half the box's diagonal, so the sphere holds the box from whatever side it is seen; the
        // lower limit keeps the distance above 0 for a box without size. A radius of 1 gives a
        // sine of about 0.351 below and so a distance of 1 / 0.351 * 1.05, about 2.99, where the
        // 1.05 leaves a small margin.
        radius = std::max(0.01f, std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z));
        // The view window's half height is 0.375 at distance 1.
        distance = radius / std::sin(std::atan(0.375f)) * 1.05f;
        // The Home key runs this method too, so it brings back the angles of the command line
        // along with target and distance.
        yaw = options.yaw;
        pitch = options.pitch;
    }

    void placeCamera()
    {
        const float toRad = 3.14159265f / 180.0f;
        // A unit vector from the target to the camera. Yaw 0 and pitch 0 give (0, 0, -1): the
        // camera stands on the negative z side and looks along positive z. A positive pitch raises
        // it.
        const RwV3d offset = {std::cos(pitch * toRad) * std::sin(yaw * toRad),
                              std::sin(pitch * toRad),
                              -std::cos(pitch * toRad) * std::cos(yaw * toRad)};
        const RwV3d pos = {target.x + offset.x * distance, target.y + offset.y * distance,
                           target.z + offset.z * distance};
        const RwV3d at = {-offset.x, -offset.y, -offset.z};
        // right = up x at, with the world's up; then up = at x right.
        RwV3d right = {at.z, 0, -at.x};
        // This length is the cosine of the pitch, about 0.017 at the limit of 89 degrees, so the
        // fixed right vector only serves a view straight up or down, where dividing would fail.
        const RwReal len = std::sqrt(right.x * right.x + right.z * right.z);
        right = len > 1e-6f ? RwV3d{right.x / len, 0, right.z / len} : RwV3d{1, 0, 0};
        const RwV3d up = {at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z,
                          at.x * right.y - at.y * right.x};
        RwMatrix m{};
        m.right = right;
        m.up = up;
        m.at = at;
        m.pos = pos;
        // Tells the engine that the axes have unit length and stand at right angles, which lets it
        // invert the matrix cheaply. It holds because of how right and up are built above; a
        // scaled axis here would break it.
        m.flags = rwMATRIXTYPEORTHONORMAL;
        RwFrameTransform(view.frame, &m, rwCOMBINEREPLACE);
    }

    // Mouse and keys move the orbit.
    void applyInput()
    {
        // Framing again comes first, so that moves collected since the last frame act on the new
        // view and are not lost.
        if (input.reframe)
        {
            frameScene();
            input.reframe = false;
        }
        // A drag of 100 pixels turns the view by 40 degrees. Yaw may grow without limit, as only
        // its sine and cosine are used; pitch has to stay short of the vertical.
        yaw += input.dragX * 0.4f;
        pitch = std::clamp(pitch + input.dragY * 0.4f, -89.0f, 89.0f);
        // Each zoom step takes a tenth off the distance: from 10, two steps closer give 8.1 and
        // one step back gives 11.1. The lower limit keeps the camera from reaching the target.
        distance = std::max(radius * 0.05f, distance * std::pow(0.9f, input.zoom));
        if (input.panX != 0 || input.panY != 0)
        {
            // These are the axes placed for the frame last shown, the picture in which the user
            // was dragging.
            const RwMatrix* m = RwFrameGetMatrix(view.frame);
            // At the target's distance the picture is 0.75 * distance high, twice the view
            // window's 0.375, spread over `height` pixels. The scale is thus the size of one pixel
            // there: at distance 6.4 and 480 lines, 6.4 * 0.75 / 480 = 0.01 units.
            const RwReal scale = distance * 0.75f / static_cast<RwReal>(height);
            target.x += (-m->right.x * input.panX + m->up.x * input.panY) * scale;
            target.y += (-m->right.y * input.panX + m->up.y * input.panY) * scale;
            target.z += (-m->right.z * input.panX + m->up.z * input.panY) * scale;
        }
        input.dragX = input.dragY = input.panX = input.panY = input.zoom = 0;
    }

    // The order matters. The models are placed and posed first, so that frameScene() measures them
    // as they will be shown; the camera comes after that, because its far clip depends on the
    // distance found. After false, whatever was made is left for destroy().
    bool setUp(RwInt32 w, RwInt32 h)
    {
        width = w;
        height = h;
        const bool scene = !options.files.empty() || !options.effect.empty();
        // This can only fail: without files there is no model, so playAnimation() finds no
        // hierarchy and reports that.
        if (!scene && animation != nullptr) return playAnimation(); // says why not
        if (!scene) return view.create(w, h, 1000.0f) && demo.create();
        // RwWorldRender() draws the scene, so a world has to exist even when no file held one,
        // also for an effect alone.
        if (world == nullptr)
        {
            // Models alone stand in an empty world around them.
            const RwBBox box{{1e4f, 1e4f, 1e4f}, {-1e4f, -1e4f, -1e4f}};
            world = RwWorldCreate(&box);
            if (world == nullptr) return false;
        }
        for (RwClump* c : clumps)
            RwWorldAddClump(world, c);
        if (animation != nullptr && !playAnimation()) return false;
        if (!options.effects) dropEffects();
        runEmitters();
        if (!options.effect.empty() && !playEffect()) return false;
        // Brings the models' frames up to date, because frameScene() asks for bounding spheres in
        // world space.
        RwFrameSyncDirtyList();
        frameScene();
        const RwBBox* wb = RwWorldGetBBox(world);
        const RwV3d span = {wb->sup.x - wb->inf.x, wb->sup.y - wb->inf.y, wb->sup.z - wb->inf.z};
        const RwReal worldSize =
            worldFromFile ? std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z) : 0;
        // The far clip is four times the distance or, for a world from a file, twice its diagonal
        // plus the distance, whichever is more: a distance of 3 and a diagonal of 100 give max(12,
        // 203) = 203. A world made here counts as 0, so its 20000 units a side do not stretch the
        // depth range.
        if (!view.create(w, h, std::max(distance * 4, worldSize * 2 + distance))) return false;
        RwWorldAddCamera(world, view.camera);
        // Lit geometry sees a soft ambient light and a light from above.
        RwLight* ambient = RwLightCreate(rwLIGHTAMBIENT);
        RwLight* sun = RwLightCreate(rwLIGHTDIRECTIONAL);
        // A light that cannot be made is left out and the view goes on without it. Those that were
        // made go into `lights`, from which destroy() frees them.
        if (ambient != nullptr)
        {
            const RwRGBAReal grey{0.4f, 0.4f, 0.4f, 1};
            RwLightSetColor(ambient, &grey);
            RwWorldAddLight(world, ambient);
            lights.push_back(ambient);
        }
        if (sun != nullptr)
        {
            // A directional light shines along the at axis of its frame. The turn of 60 degrees
            // about x tips that axis from level to steeply downwards.
            RwFrame* f = RwFrameCreate();
            if (f != nullptr)
            {
                const RwV3d xAxis{1, 0, 0};
                RwFrameRotate(f, &xAxis, 60.0f, 0);
                RwLightSetFrame(sun, f);
            }
            RwWorldAddLight(world, sun);
            lights.push_back(sun);
        }
        placeCamera();
        return true;
    }

    // The updates run before anything is drawn, so that animation, emitters and effect show this
    // frame's state. The camera is placed anew on each frame for a loaded scene, while the demo
    // scene leaves it where it was made. False means that the camera could not be cleared.
    bool frame(long number, float seconds)
    {
        for (auto& update : updates)
            update(*this, seconds);
        if (!options.files.empty() || !options.effect.empty())
        {
            applyInput();
            placeCamera();
        }
        if (RwCameraClear(view.camera, &options.clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ) ==
            nullptr)
            return false;
        if (RwCameraBeginUpdate(view.camera) != nullptr)
        {
            if (options.drawScene)
            {
                if (options.files.empty() && options.effect.empty())
                    demo.draw(number, width, height);
                else
                    RwWorldRender(world);
                // Particles go after the world, so that they are drawn over the finished scene.
                if (particles != nullptr) particles->Render();
            }
            RwCameraEndUpdate(view.camera);
        }
        return true;
    }

    // Also runs after a failed read or set-up, so parts that may be missing are tested first.
    // Lights, models and camera leave the world before it is destroyed, and the dictionaries go
    // after the models whose materials use their textures.
    void destroy()
    {
        stopEffect();
        for (RwLight* l : lights)
        {
            if (world != nullptr) RwWorldRemoveLight(world, l);
            // The frame has to be fetched while the light still exists, because nothing else keeps
            // a pointer to it. The ambient light was given none.
            RwFrame* f = RwLightGetFrame(l);
            RwLightDestroy(l);
            if (f != nullptr) RwFrameDestroy(f);
        }
        lights.clear();
        for (RwClump* c : clumps)
        {
            // After an early failure a model may not stand in a world yet, so each is asked for
            // its own.
            if (RwClumpGetWorld(c) != nullptr) RwWorldRemoveClump(RwClumpGetWorld(c), c);
            RwClumpDestroy(c);
        }
        clumps.clear();
        // These pointers died with the models above.
        emitterAtomics.clear();
        if (world != nullptr && view.camera != nullptr) RwWorldRemoveCamera(world, view.camera);
        if (world != nullptr) RwWorldDestroy(world);
        world = nullptr;
        view.destroy();
        demo.destroy();
        // The engine has to forget the search function and the current dictionary before the
        // dictionaries go, as both lead to them.
        RwTextureSetFindFunction(nullptr);
        RwTexDictionarySetCurrent(nullptr);
        if (dictionary != nullptr) RwTexDictionaryDestroy(dictionary);
        for (RwTexDictionary* d : extraDictionaries)
            RwTexDictionaryDestroy(d);
        dictionary = nullptr;
        extraDictionaries.clear();
        // The hierarchies' players went with the models' frames.
        hierarchy = nullptr;
        if (animation != nullptr) RwAnimationDestroy(animation);
        animation = nullptr;
    }
};
Viewer* Viewer::instance = nullptr;

// Pumps window messages; false once the window asked to quit.
bool pumpMessages()
{
    MSG msg;
    // Takes all waiting messages without blocking, so that the picture keeps moving while the user
    // does nothing. WM_QUIT is not dispatched; it ends the loop in showFrames() before another
    // frame is drawn.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT) return false;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

// Closing the window and reaching the frame limit both count as success; only a frame that could
// not be drawn or shown makes the result false. `shown` counts the frames presented and is also
// the number handed to Viewer::frame(), so the first frame is 0.
bool showFrames(Viewer& viewer, HWND& window)
{
    long shown = 0;
    bool ok = true;
    auto last = std::chrono::steady_clock::now();
    while (ok && (options.frames < 0 || shown < options.frames) && pumpMessages())
    {
        // The first frame shows the start; headless runs step by a fixed time.
        const auto now = std::chrono::steady_clock::now();
        float seconds = std::chrono::duration<float>(now - last).count();
        if (shown == 0)
            seconds = 0;
        else if (headless())
            seconds = 1.0f / 60.0f;
        last = now;
        ok = viewer.frame(shown, seconds);
        ok = ok && RwCameraShowRaster(viewer.view.camera, &window, rwRASTERSHOWVSYNC) != nullptr;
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
    // The effect is read from its own folder: the picture goes where asked.
    if (!options.png.empty() && !options.effect.empty())
        options.png = std::filesystem::absolute(options.png).string();
    if (options.info)
    {
        // Nothing is shown: the device runs headless.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Drops the "ok" lines of the steps, so that standard output holds only what the files
        // contain. Failures are still printed.
        options.quiet = true;
    }
    chooseVideoDriver();

    // With --info the session starts with a null window, as nothing is presented.
    HWND window = options.info ? nullptr : createWindow();
    if (!options.info && !step("create window", window != nullptr)) return 1;

    databuilder::EngineSession session;
    databuilder::SessionOptions sessionOptions;
    sessionOptions.window = window;
    sessionOptions.arena = options.arena;
    sessionOptions.initFlags = options.flags;
    std::string error;
    bool ok = session.start(sessionOptions, error);
    if (!ok) fail("the engine cannot start: %s\n", error.c_str());
    step("engine start", ok);
    if (ok)
    {
        Viewer viewer;
        ok = viewer.readFiles();
        if (ok && !options.anim.empty()) ok = viewer.readAnimation();
        if (ok && !options.info)
        {
            ok = step("create scene", viewer.setUp(session.width(), session.height()));
            if (ok) ok = showFrames(viewer, window);
            // Printed before viewer.destroy() frees the hierarchy, and only when all frames were
            // shown.
            if (ok && options.joints) viewer.printJoints();
            if (ok && !options.png.empty())
            {
                // The picture is fetched from the device, so it has to be written before
                // session.stop() below.
                const d3d8::Frame* last = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
                ok = step("write PNG", last != nullptr && d3d8::writePng(*last, options.png));
            }
        }
        // Runs whether or not the steps above succeeded, and before the session stops, because all
        // that the viewer holds was made by the running engine.
        viewer.destroy();
        session.stop();
        step("engine stop", true);
    }
    // After Escape or the close box the window is already gone, while after a frame limit it is
    // still open, so the handle is tested first.
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
    win32::shutdownWindows();
    return ok ? 0 : 1;
}
