/*
 * Brings the engine up in stages, takes it down again, and moves bytes between engine streams,
 * memory and disk. A start goes through window, driver, init, plugins, open, video mode and engine
 * start, then the optional file system and image readers. Flags record which stages were reached,
 * so one stop function serves both a normal shutdown and a start that failed halfway. The shared
 * session wraps one such object for the whole process and starts it on demand. The byte helpers
 * report failure through an error string or an empty result.
 */
#include "tools/databuilder/enginesession.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwimagereaders.h"
#include "engine/core/rwmemory.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworldplugin.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace databuilder
{

namespace
{

struct Attachment
{
    const char* name;
    // A plain function pointer is enough because the table's lambdas capture nothing. The name
    // beside it serves only the error text when registration fails.
    bool (*attach)();
};

// The engine plugins every session registers, in this order; areas add their
// plugin's registration here.
constexpr Attachment attachments[] = {
    {"world", [] { return RwWorldPluginRegister() != 0; }},
    {"user data", [] { return RwUserDataPluginRegister() != 0; }},
    {"collision", [] { return RwCollisionPluginRegister() != 0; }},
    {"animation toolkit", [] { return RwAnimationToolkitRegister() != 0; }},
    {"hierarchical animation", [] { return RwHierarchyPluginRegister() != 0; }},
    {"skin", [] { return RwSkinPluginRegister() != 0; }},
    {"morph", [] { return RwMorphPluginRegister() != 0; }},
    {"particle batch", [] { return RwParticleBatchPluginRegister() != 0; }},
    {"particle system", [] { return RwParticleSystemPluginRegister() != 0; }},
    // Material effects come last of the engine's plugins.
    {"material effects", [] { return RwMaterialEffectsPluginRegister() != 0; }},
};

LRESULT sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// The style lacks WS_VISIBLE and nothing here shows the window, so it stays hidden. The result is
// null on failure, which the caller checks.
HWND createHiddenWindow()
{
    WNDCLASSA cls{};
    cls.lpfnWndProc = sessionWindowProc;
    cls.lpszClassName = "PomelEngineSession";
    RegisterClassA(&cls); // fails harmlessly when already registered
    return CreateWindowExA(0, "PomelEngineSession", "engine session", WS_POPUP, 0, 0, 640, 480,
                           nullptr, nullptr, nullptr, nullptr);
}

// Takes the first mode that is exclusive, 640x480 and 32 bits deep, so a 640x480 mode of 16 bits
// is passed over. With no match it answers 0, and the session then takes its width and height from
// whatever mode 0 reports.
RwInt32 gameVideoMode()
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

} // namespace

bool EngineSession::start(const SessionOptions& options, std::string& error)
{
    // A running session is kept as it is: the options of a second call are ignored until stop has
    // run.
    if (started_) return true;
    // Each failure after this point leaves through here, so the stages already reached are undone
    // before the caller sees false.
    auto fail = [&](const std::string& what)
    {
        error = what;
        stop();
        return false;
    };
    window_ = options.window;
    if (window_ == nullptr)
    {
        // A window of its own is never shown: keep it off any display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        window_ = createHiddenWindow();
        // Only a window made here is marked as owned; one passed in by the caller survives stop.
        ownWindow_ = window_ != nullptr;
        if (window_ == nullptr) return fail("cannot create the session's window");
    }
    RwEngineSetDriver(&RwD3D8DriverEntry);
    if (!RwEngineInit(nullptr, options.initFlags, options.arena)) return fail("engine init failed");
    inited_ = true;
    for (const Attachment& a : attachments)
        if (!a.attach()) return fail(std::string("cannot register the ") + a.name + " plugins");
    if (options.attach && !options.attach()) return fail("cannot register the caller's plugins");
    if (!RwEngineOpen(&window_)) return fail("engine open failed");
    opened_ = true;
    const RwInt32 mode = gameVideoMode();
    RwVideoModeInfo info{};
    if (!RwEngineSelectVideoMode(mode) || !RwEngineQueryVideoMode(&info, mode))
        return fail("cannot select the video mode");
    width_ = info.width;
    height_ = info.height;
    if (!RwEngineStart()) return fail("engine start failed");
    started_ = true;
    if (options.imageFiles)
    {
        // The flag is set before anything else can fail, so stop closes the manager even if the
        // file system cannot be created or added. A failed open leaves the pointer null, and the
        // one check below covers both cases.
        fileSystems_ = RwFileSystemManagerOpen(-1) != 0;
        RwFileSystem* files = fileSystems_ ? RwWin32FileSystemCreate(8, "C:", "C") : nullptr;
        if (files == nullptr || !RwFileSystemManagerAdd(files))
            return fail("cannot open the file system");
        RwFileSystemManagerSetDefault(files);
        if (!RwImageAddFileFormat("png", RwImageReadPNG, nullptr) ||
            !RwImageAddFileFormat("bmp", RwImageReadBMP, nullptr) ||
            !RwImageAddFileFormat("tga", RwImageReadTGA, nullptr))
            return fail("cannot add the image readers");
    }
    return true;
}

// Undoes the stages in reverse order, each only if its flag is set. If the engine failed to open,
// for example, only the init flag is up: the engine is deinitialised and an owned window
// destroyed, with no stop or close. Clearing the flags makes a second call do nothing and lets the
// session start again. The width and height keep their last values.
void EngineSession::stop()
{
    if (fileSystems_) RwFileSystemManagerClose();
    fileSystems_ = false;
    if (started_) RwEngineStop();
    started_ = false;
    if (opened_) RwEngineClose();
    opened_ = false;
    if (inited_) RwEngineDeinit();
    inited_ = false;
    // The window goes last because the engine was opened on it. IsWindow skips one that has
    // already been destroyed.
    if (ownWindow_ && IsWindow(window_)) DestroyWindow(window_);
    ownWindow_ = false;
    window_ = nullptr;
}

namespace {
// Never destroyed: reachable until the process ends.
EngineSession& sharedSession()
{
    static EngineSession* session = new EngineSession;
    return *session;
}
} // namespace

EngineSession* SharedEngine(std::string& error)
{
    EngineSession& session = sharedSession();
    // A failed start has cleaned up after itself, so the next call simply tries again; so does a
    // call after the shared engine was stopped.
    if (!session.started() && !session.start(error)) return nullptr;
    return &session;
}

void StopSharedEngine()
{
    sharedSession().stop();
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = path.string() + ": cannot open the file";
        return false;
    }
    // Replaces whatever the vector held. An empty file gives an empty vector and true, so callers
    // must judge by the result and not by the size.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        error = path.string() + ": cannot read the file";
        return false;
    }
    return true;
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error)
{
    std::error_code ec;
    // The error code keeps this from throwing. If the folder cannot be made, opening the file
    // fails and the check at the end reports it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing before the check flushes the buffer, so a write that fails only at that point, as on
    // a full disk, is still caught.
    out.close();
    if (!out)
    {
        error = path.string() + ": cannot write the file";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> WriteToMemory(const std::function<bool(RwStream*)>& write)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    if (stream == nullptr) return {};
    const bool ok = write(stream);
    // The block's address and length are read only after the close, which hands them over in the
    // memory record. The block then belongs to this function, which copies it and frees it even
    // when the writer failed.
    RwStreamClose(stream, &memory);
    std::vector<std::uint8_t> bytes;
    if (ok && memory.start != nullptr) bytes.assign(memory.start, memory.start + memory.length);
    if (memory.start != nullptr) RwFree(memory.start);
    return bytes;
}

std::vector<std::uint8_t> AnimationBytes(RwAnimation* animation, const char* name,
                                         std::string& error)
{
    if (animation == nullptr)
    {
        error = std::string(name) + ": cannot make the animation";
        return {};
    }
    std::vector<std::uint8_t> bytes =
        WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(animation, s) != 0; });
    // Destroyed whether or not the write worked, so the caller must not use the animation again.
    RwAnimationDestroy(animation);
    if (bytes.empty()) error = std::string("cannot write ") + name;
    return bytes;
}

} // namespace databuilder
