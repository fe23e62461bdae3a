/*
 * Brings the game up, runs its loop and takes it down again. GameMain makes the framework, whose
 * Init opens the window, starts the engine and then builds the game's objects; Run takes turns
 * between window messages and frames, and EndFramework releases the objects before the engine
 * under them. The window procedure, the pad adapter and the camera view live outside that object,
 * so they look it up through GetFramework and cope when there is none. They share state with the
 * loop: quit ends it, active stops its frames, and g_initialised holds messages back until the
 * game's objects stand.
 */
#include "src/framework/framework.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwimagereaders.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rpties.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "platform/win32/windebug.h"
#include "platform/win32/winpath.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/random.h"
#include "src/common/cameraview.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MemCardData.h"
#include "src/framework/MovieControl.h"
#include "src/framework/PadManager.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/StateServices.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// Becomes 1 only when Init has succeeded as a whole. The window already receives messages while
// the engine and the game start, so WndProc tests this before it touches the camera, the sound or
// the scene switcher.
std::uint32_t g_initialised = 0;
// StartFramework copies this into the framework's fullScreen field, so a change after that copy no
// longer affects the running framework.
std::uint32_t g_fullScreenDefault = 0;

namespace
{
// The message loop's peek flag that the platform does not name.
constexpr UINT kPmNoYield = 0x0002;
// The timer runs only while the window is inactive. WndProc ignores its messages; their arrival is
// what makes waitMessage return every 20 milliseconds or so.
constexpr UINT_PTR kInactiveTimer = 1;

// Milliseconds. Every reading of the frame clock goes through now(), so a replaced source drives
// all the frame times.
FrameClockSource clockSource = timeGetTime;
unsigned timeSeed()
{
    return static_cast<unsigned>(std::time(nullptr));
}
RandomSeedSource seedSource = timeSeed;
// Of a type that even a signal handler may write. Run clears it and turns it into an ordinary
// WM_CLOSE.
volatile std::sig_atomic_t closeRequested = 0;
std::string startupError;

// The pad manager as the frame loop sees it.
class FrameworkPads : public PadService
{
public:
    int Poll(PadRecord& record) override
    {
        PadManager* pads = padManager();
        // Without a manager the answer is 0, which PollPad takes as a failed poll and answers by
        // clearing the pad copy.
        return pads != nullptr ? pads->Poll(record) : 0;
    }
    void EnableVibration(bool on) override
    {
        if (PadManager* pads = padManager()) pads->EnableVibration(on);
    }
    std::uint32_t GetEdge(int word) override
    {
        PadManager* pads = padManager();
        // The word indexes the edges array directly, so anything outside 0 to kPadWordCount - 1
        // gives 0 instead of a read past its ends.
        return pads != nullptr && word >= 0 && word < kPadWordCount ? pads->edges[word] : 0;
    }
    void ClearEdge(int word) override
    {
        if (PadManager* pads = padManager()) pads->GetAndClearEdge(word);
    }
    void ReleaseUntilUp(int word) override
    {
        if (PadManager* pads = padManager()) pads->ReleaseUntilUp(word);
    }
    void PauseVibration() override
    {
        if (PadManager* pads = padManager()) pads->PauseVibration();
    }
    void ResumeVibration() override
    {
        if (PadManager* pads = padManager()) pads->ResumeVibration();
    }
    void StopAllVibration() override
    {
        if (PadManager* pads = padManager()) pads->StopAllVibration();
    }
    int StartVibration(int pattern, int motorMask, int channel) override
    {
        PadManager* pads = padManager();
        return pads != nullptr ? pads->StartVibration(pattern, motorMask, channel) : -2;
    }
    void StopVibration(int motorMask, int channel) override
    {
        if (PadManager* pads = padManager()) pads->StopVibration(motorMask, channel);
    }
    void VibrationTick(float frameTime) override
    {
        if (PadManager* pads = padManager()) pads->VibrationTick(frameTime);
    }
    void Restart() override
    {
        if (PadManager* pads = padManager()) pads->Restart();
    }
    std::int32_t GetActivePad() override
    {
        PadManager* pads = padManager();
        return pads != nullptr ? pads->activePad : -1;
    }
    void LockActivePad() override
    {
        if (PadManager* pads = padManager()) pads->LockActivePad();
    }

private:
    static PadManager* padManager()
    {
        // Looked up on every call: framePads is a static object that outlives any one framework,
        // so it must not keep a manager that ReleasePad has deleted.
        Framework* framework = GetFramework();
        return framework != nullptr ? framework->padManager : nullptr;
    }
} framePads;

// The main camera as the camera probe sees it.
class FrameworkCameraView : public MainCameraView
{
public:
    RwReal GetNearClip() override
    {
        const Framework* framework = GetFramework();
        // The fallback of 10 equals the near clip that CreateMainCamera sets, so a caller gets the
        // same value before the camera exists.
        return framework != nullptr && framework->mainCamera != nullptr
                   ? framework->mainCamera->nearPlane
                   : 10.0f;
    }
} mainCameraView;

void trace(const char* step)
{
    TraceStartupStep(step);
}

// A whole file through the engine's file systems (not the pack layer).
bool readEngineFile(const char* path, std::vector<std::uint8_t>& bytes)
{
    RwFile* file = RwFileOpen(path, "rb");
    if (file == nullptr) return false;
    // The size is found by seeking to the end and asking for the position; the second seek goes
    // back to the start for the read.
    RwFileSeek(file, 0, 2);
    const RwInt32 size = RwFileTell(file);
    RwFileSeek(file, 0, 0);
    // An empty file counts as unreadable, as does a negative position from a failed query, which
    // would otherwise become a huge size in the cast below.
    bool ok = size > 0;
    if (ok)
    {
        bytes.assign(static_cast<std::size_t>(size), 0);
        // A short read is a failure too, so on success the vector holds the whole file.
        ok = RwFileRead(bytes.data(), 1, static_cast<RwUInt32>(size), file) ==
             static_cast<RwUInt32>(size);
    }
    RwFileClose(file);
    return ok;
}

// The mouse tracker of the window procedure.
struct MouseTracker
{
    std::int16_t x = 0;
    std::int16_t y = 0;
    // False until the first move arrives. That move only stores its position, so the camera gets
    // no jump measured from (0, 0).
    bool valid = false;
} mouse;

DWORD now()
{
    return clockSource();
}

// Builds the table from key index to key code. The index is the scan code, plus 128 for an
// extended key, as ScanCodeToKeyIndex computes it.
constexpr std::array<std::uint32_t, 256> makeKeyMap()
{
    std::array<std::uint32_t, 256> map{};
    // 255 stands for a key without a code; RouteKeyEvent matches it with neither the arrows nor
    // the letters.
    for (auto& code : map)
        code = 255;
    // Keys that print a character give that character, unshifted.
    constexpr const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
    // The scan code of each row's first key; the rest of the row follows without gaps. In the
    // second row 'e' is at position 2, so its index is 16 + 2 = 18.
    constexpr int firstScan[] = {2, 16, 30, 44};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i] != '\0'; ++i)
            map[firstScan[r] + i] = static_cast<unsigned char>(rows[r][i]);
    map[57] = ' ';
    map[43] = '#';
    map[86] = '\\';
    // The offset of extended keys. It keeps the right Ctrl key (128 + 29 = 157) apart from the
    // left one (29).
    constexpr int ext = 128;
    map[1] = 128;
    for (int f = 0; f < 10; ++f)
        map[59 + f] = 129 + f;
    map[87] = 139;
    map[88] = 140;
    map[ext + 82] = 141;
    map[ext + 83] = 142;
    map[ext + 71] = 143;
    map[71] = 143;
    map[ext + 79] = 144;
    map[ext + 73] = 145;
    map[ext + 81] = 146;
    // The four arrow keys must keep the codes 147 to 150, because RouteKeyEvent picks them out by
    // that range. The keypad's arrows have codes of their own, 157 to 160, and are not routed to
    // the camera.
    map[ext + 72] = 147;
    map[ext + 80] = 148;
    map[ext + 75] = 149;
    map[ext + 77] = 150;
    map[82] = 151;
    map[83] = 152;
    map[79] = 154;
    map[73] = 155;
    map[81] = 156;
    map[72] = 157;
    map[80] = 158;
    map[75] = 159;
    map[77] = 160;
    map[69] = 161;
    map[ext + 69] = 161;
    map[ext + 53] = 162;
    map[55] = 163;
    map[74] = 164;
    map[78] = 165;
    map[ext + 28] = 166;
    map[76] = 167;
    map[14] = 168;
    map[15] = 169;
    map[58] = 170;
    map[28] = 171;
    map[42] = 172;
    map[54] = 173;
    map[29] = 174;
    map[ext + 29] = 175;
    map[56] = 176;
    map[ext + 56] = 177;
    return map;
}

constexpr std::array<std::uint32_t, 256> keyMap = makeKeyMap();

// Sleeps until a message waits (or a close was asked for from outside).
void waitMessage()
{
    // The message is only looked at and stays queued for Run to take. Short sleeps replace a
    // blocking wait because closeRequested is a plain flag that would not wake one.
    MSG msg;
    while (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && closeRequested == 0)
        Sleep(5);
}

// The layout and the vibration switch of the save file's option block, when
// the file holds the whole block; a layout that does not exist is refused.
void takeSavedPadOptions(OptionBlock& options)
{
    std::string path;
    // No save file is the normal case of a first start: the defaults already in the options stay.
    if (win32::ResolvePath(kSaveFileName, win32::PathUse::Existing, path) != ERROR_SUCCESS) return;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    std::uint8_t bytes[kOptionBlockBytes] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    if (got < sizeof bytes) return; // a file made empty by a start that did not finish
    OptionBlock saved;
    saved.Decode(bytes);
    if (saved.buttonLayout == 0 || saved.buttonLayout == 1)
        options.buttonLayout = saved.buttonLayout;
    else
        DebugPrintf("The save file's button layout %d does not exist; layout %d is kept\n",
                    static_cast<int>(saved.buttonLayout), static_cast<int>(options.buttonLayout));
    // Any nonzero byte counts as on, so the option holds just 0 or 1.
    options.vibration = saved.vibration != 0 ? 1 : 0;
}

void deleteDebugLog()
{
    // Called at the very start, before anything else runs, so that a log left by an earlier run
    // goes first. A missing file is no error.
    std::string path;
    if (win32::ResolvePath("rwdebug.log", win32::PathUse::Existing, path) == ERROR_SUCCESS)
        std::remove(path.c_str());
}

// The engine plugins the game attaches, in its order; the first failure
// stops the list. Material effects come last: they wrap the pipelines the
// plugins before them install.
int AttachEnginePlugins()
{
    if (!RwWorldPluginRegister()) return 0;
    if (!RwAnimationToolkitRegister()) return 0;
    if (!RwHierarchyPluginRegister()) return 0;
    if (!RwSkinPluginRegister()) return 0;
    // This one answers with a number that is negative on failure, unlike its neighbours, which
    // answer zero. Testing it with ! would treat a valid 0 as a failure.
    if (RwCollisionPluginRegister() < 0) return 0;
    if (!RwMorphPluginRegister()) return 0;
    if (!RwUserDataPluginRegister()) return 0;
    if (!RwParticleBatchPluginRegister()) return 0;
    if (!RwParticleSystemPluginRegister()) return 0;
    if (!RwMaterialEffectsPluginRegister()) return 0;
    return 1;
}

int RegisterImageFormats()
{
    // Stops at the first format that fails. The engine has to be started before this runs, and a
    // recreated engine needs the formats registered again.
    return RwImageAddFileFormat("tga", RwImageReadTGA, nullptr) &&
           RwImageAddFileFormat("bmp", RwImageReadBMP, nullptr) &&
           RwImageAddFileFormat("png", RwImageReadPNG, nullptr);
}

// Clockwise culling, through the engine's render-state function.
void setGameCullMode()
{
    // Does nothing unless the engine is started and its device offers the render-state function,
    // so StartGame and RecreateDevice can call it without a test of their own.
    if (RwEngineGetState() == rwENGINESTATUSSTARTED &&
        RwEngineInstancePtr->dOpenDevice.renderStateSet != nullptr)
        RwEngineInstancePtr->dOpenDevice.renderStateSet(rwRENDERSTATECULLMODE,
                                                        reinterpret_cast<void*>(2));
}
} // namespace

// Copies the compile-time keyMap into a plain array. The macros unroll the indices as four blocks
// of 64, each made of eight groups of 8, which gives 0 to 255 in order. A constant initialiser
// means that no start-up order matters to users of the table.
const std::uint32_t KeyMapTable[256] = {
#define POMEL_KEY(i) keyMap[i]
#define POMEL_KEYS8(i)                                                                          \
    POMEL_KEY(i), POMEL_KEY(i + 1), POMEL_KEY(i + 2), POMEL_KEY(i + 3), POMEL_KEY(i + 4),         \
        POMEL_KEY(i + 5), POMEL_KEY(i + 6), POMEL_KEY(i + 7)
#define POMEL_KEYS64(i)                                                                         \
    POMEL_KEYS8(i), POMEL_KEYS8(i + 8), POMEL_KEYS8(i + 16), POMEL_KEYS8(i + 24),               \
        POMEL_KEYS8(i + 32), POMEL_KEYS8(i + 40), POMEL_KEYS8(i + 48), POMEL_KEYS8(i + 56)
    POMEL_KEYS64(0), POMEL_KEYS64(64), POMEL_KEYS64(128), POMEL_KEYS64(192)
#undef POMEL_KEYS64
#undef POMEL_KEYS8
#undef POMEL_KEY
};

// SetButtonLayout rewrites entries 0, 1, 2 and 5, and the other five keep these values. Layout 0
// gives {1, 2, 4, 2, 6, 3, 5, 1, 2} and layout 1 gives {3, 1, 4, 2, 6, 2, 5, 1, 2}.
std::uint8_t ButtonRoleTable[9] = {3, 1, 4, 2, 6, 8, 5, 1, 2};

// Passes to ReleaseUntilUp just those listed words that are down at this moment; out-of-range
// words are skipped, and without a pad service nothing happens.
void HoldBackButtonsDown(std::initializer_list<int> words)
{
    PadService* pads = GetPadService();
    if (pads == nullptr) return;
    const Framework* framework = GetFramework();
    for (int word : words)
    {
        if (word < 0 || word >= kPadWordCount) continue;
        // A word is down when its edge is still waiting or when the last poll's copy shows it as
        // 1. The edge alone would miss a button that has been held since an earlier frame and
        // whose edge was already taken.
        const bool down = pads->GetEdge(word) != 0 ||
                          (framework != nullptr && framework->padCopy.words[word] == 1);
        if (down) pads->ReleaseUntilUp(word);
    }
}

void SetButtonLayout(int layout)
{
    if (layout != 0 && layout != 1)
    {
        // Only a damaged save holds another value: the roles stay whole.
        DebugPrintf("Button layout %d does not exist; layout 1 is used\n", layout);
        // Replacing the value here, before the roles are chosen, also means that the option block
        // stores the corrected layout at the end.
        layout = 1;
    }
    if (layout == 1)
    {
        ButtonRoleTable[0] = 3;
        ButtonRoleTable[1] = 1;
        ButtonRoleTable[5] = 2;
    }
    else
    {
        ButtonRoleTable[0] = 1;
        ButtonRoleTable[1] = 2;
        ButtonRoleTable[5] = 3;
    }
    // The same under both layouts, but written each time so that the table does not depend on what
    // it held before.
    ButtonRoleTable[2] = 4;
    // The choice reaches the save file with the next write of the options.
    if (OptionBlock* options = GetOptionBlock()) options->buttonLayout = layout;
}

// Null brings back the system's millisecond clock. A new source may start from a quite different
// value, so ResetFrameClock should follow while a game is running.
void SetFrameClockSource(FrameClockSource source)
{
    clockSource = source != nullptr ? source : timeGetTime;
}

// Null brings back the time of day. The source is asked twice during a start, once for RandomSeed
// and once for std::srand, so it takes effect only when set before Init.
void SetRandomSeedSource(RandomSeedSource source)
{
    seedSource = source != nullptr ? source : timeSeed;
}

void RequestCloseFromOutside()
{
    // Nothing but the flag is touched here; the closing itself happens in Run, on the thread that
    // owns the window.
    closeRequested = 1;
}

// --- The application object ----------------------------------------------------

Framework::Framework()
{
    std::snprintf(title, sizeof(title), "%s", "Pomelin Demo");
    currentFolder[0] = '\0';
    char folder[256];
    const DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
    // The folder needs room for a backslash and the final zero as well: "C:\G" has 4 characters
    // and takes 6 bytes as "C:\G\". A folder that does not fit leaves currentFolder empty.
    if (length > 0 && length + 1 < sizeof(currentFolder))
    {
        std::memcpy(currentFolder, folder, length);
        currentFolder[length] = '\\';
        currentFolder[length + 1] = '\0';
    }
}

Framework::~Framework() = default;

int Framework::Init(HINSTANCE inst)
{
    // The window and the engine come first because the game's objects create cameras, a world and
    // fonts on them. The flag is raised last, so a failed start leaves it at 0.
    if (!CreateAppWindow(inst)) return 0;
    if (StartGame() != 1) return 0;
    g_initialised = 1;
    return 1;
}

int Framework::CreateAppWindow(HINSTANCE inst)
{
    // Every game subsystem draws from this generator: a run replays exactly
    // when the seed source gives the same seed.
    RandomSeed(seedSource());
    instance = inst;
    WNDCLASSA cls{};
    cls.style = 0x2000; // byte-aligned window
    cls.lpfnWndProc = WndProc;
    cls.hInstance = inst;
    // The title doubles as the class name. EndFramework unregisters the class by the same field,
    // so the title must not change in between.
    cls.lpszClassName = title;
    if (RegisterClassA(&cls) == 0) return 0;
    // The wanted size is that of the client area. AdjustWindowRect widens the rectangle by the
    // frame and the caption, which moves its left and top below zero; hence the differences taken
    // below.
    RECT rect{0, 0, kScreenWidth, kScreenHeight};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    window = CreateWindowExA(0, title, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                             inst, nullptr);
    if (window == nullptr) return 0;
    return StartEngine();
}

int Framework::StartEngine()
{
    // Each step undoes the earlier ones when it fails, so a return of 0 leaves no engine behind.
    // The order of driver, init, plugins, open, subsystem, video mode and start is fixed by the
    // engine.
    RwEngineSetDriver(&RwD3D8DriverEntry);
    if (!RwEngineInit(nullptr, 0, 3 * 1024 * 1024)) return 0;
    if (!AttachEnginePlugins())
    {
        RwEngineDeinit();
        return 0;
    }
    if (!RwEngineOpen(&window))
    {
        RwEngineDeinit();
        return 0;
    }
    // Valid between RwEngineOpen and RwEngineStart only. It returns 0 so that a failing step can
    // report and clean up in one return statement.
    auto unwindOpened = [] {
        RwEngineClose();
        RwEngineDeinit();
        return 0;
    };
    if (RwEngineCountSubSystems() <= 0) return unwindOpened();
    RwEngineGetSubSystemIndex();
    if (!RwEngineSelectSubSystem(0)) return unwindOpened();

    // Mode 0 is used for a windowed start and also when full screen finds no 640 by 480 mode of 32
    // bits.
    RwInt32 mode = 0;
    if (fullScreen != 0)
    {
        const RwInt32 modes = RwEngineCountVideoModes();
        for (RwInt32 i = 0; i < modes; ++i)
        {
            RwVideoModeInfo info{};
            if (RwEngineQueryVideoMode(&info, i) != nullptr &&
                (info.flags & rwVIDEOMODEEXCLUSIVE) && info.width == 640 && info.height == 480 &&
                info.depth == 32)
            {
                mode = i;
                break;
            }
        }
        ShowCursor(FALSE);
    }
    if (!RwEngineSelectVideoMode(mode)) return unwindOpened();
    RwVideoModeInfo chosen{};
    // The chosen mode decides, not the fullScreen wish: only an exclusive mode takes the borders
    // off the window.
    if (RwEngineQueryVideoMode(&chosen, mode) != nullptr && (chosen.flags & rwVIDEOMODEEXCLUSIVE))
    {
        SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WS_POPUP));
        // Windows keeps the old frame after a style change until SWP_FRAMECHANGED makes it work
        // the frame out again; size and place stay as they are.
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    if (!RwEngineStart()) return unwindOpened();
    if (!RegisterImageFormats() || !MountFileSystems(currentFolder))
    {
        // The engine is already running here, so it must be stopped before the close and deinit of
        // unwindOpened.
        RwEngineStop();
        return unwindOpened();
    }
    return 1;
}

int Framework::MountFileSystems(const char* folder)
{
    // Fails when the manager or the game folder's file system cannot be made; a drive that fails
    // is merely left out. RecreateDevice calls this again, after StopEngine has closed the
    // manager.
    if (!RwFileSystemManagerOpen(-1))
    {
        DebugPrintf("The file systems cannot be set up\n");
        return 0;
    }
    RwFileSystem* folderSystem = RwWin32FileSystemCreate(8, folder, "unc");
    char upper[256];
    // An upper-case copy, because the drive letters made below are capitals while the folder may
    // begin with a small one.
    std::snprintf(upper, sizeof(upper), "%s", folder);
    CharUpperA(upper);
    const DWORD drives = GetLogicalDrives();
    // Starts at 1, so drive A: is never mounted.
    for (int letter = 1; letter < 26; ++letter)
    {
        // Bit 0 of the mask is A:, so C: is letter 2 and is tested with 1 << 2 = 4.
        if ((drives & (1u << letter)) == 0) continue;
        const char root[4] = {static_cast<char>('A' + letter), ':', '\\', '\0'};
        const UINT type = GetDriveTypeA(root);
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
        const char device[3] = {root[0], ':', '\0'};
        const char name[2] = {root[0], '\0'};
        RwFileSystem* drive = RwWin32FileSystemCreate(8, device, name);
        if (drive == nullptr) continue;
        if (!RwFileSystemManagerAdd(drive)) continue;
        // The drive that holds the game folder becomes the default: for "c:\game\" that is C:. An
        // empty folder matches no drive and sets none.
        if (root[0] == upper[0]) RwFileSystemManagerSetDefault(drive);
    }
    if (folderSystem == nullptr || !RwFileSystemManagerAdd(folderSystem))
    {
        DebugPrintf("The file system of the folder %s cannot be set up\n", folder);
        return 0;
    }
    return 1;
}

int Framework::Run()
{
    // First gives the game five frames before the window shows, then loops until the window is
    // closed. It returns 1 however the loop ends.
    SceneSwitcher* switcher = GetSceneSwitcher();
    if (g_initialised != 0 && switcher != nullptr)
    {
        UpdateFrameTime();
        PollPad();
        // All five frames get the same step, because the clock is read once before them.
        for (int i = 0; i < 5; ++i)
            switcher->Frame(frameTime);
    }
    // Without a window nothing could ever close the loop.
    if (window == nullptr) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    if (quit != 0) return 1;
    for (;;)
    {
        // Tested on each pass, including the one after waitMessage, so an inactive window can be
        // closed from outside too.
        if (closeRequested != 0)
        {
            closeRequested = 0;
            PostClose();
        }
        MSG msg;
        // Takes one message per pass, and a frame runs only when none is waiting. Messages
        // therefore always come before frames.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | kPmNoYield))
        {
            // WndProc does not post this message; the usual end is the quit flag tested at the
            // bottom of the loop.
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        else if (active == 0)
            waitMessage();
        else if (g_initialised != 0 && (switcher = GetSceneSwitcher()) != nullptr)
        {
            // A frame within the last one's millisecond waits for the next:
            // run at once with the longest step, frames that draw nothing (a
            // movie's, a loading screen's) would run the game's timers
            // thousands of times faster than the clock.
            if (!UpdateFrameTime())
            {
                Sleep(1);
                continue;
            }
            // The pads are read before the frame, so that the frame sees the input of its own
            // moment.
            PollPad();
            switcher->Frame(GetFrameTime());
        }
        else
            UpdateFrameTime();
        // WM_CLOSE sets quit while the message is dispatched, so the loop ends in that same pass
        // without drawing a frame for a window that is gone.
        if (quit != 0) break;
    }
    return 1;
}

bool Framework::UpdateFrameTime()
{
    // Measures the step since the last call in seconds and tells whether the clock has moved. From
    // 1000 to 1016 the step is 16 * 0.001 = 0.016. A false result leaves the longest step in
    // frameTime, and Run then skips the frame.
    const DWORD time = now();
    const bool moved = time != lastTime;
    // The comparison is signed so that the clock may wrap: from 0xFFFFFFF0 to 5 is read as -16 to
    // 5, a step of 21 milliseconds. A clock that stands still or goes back takes the other branch
    // and gets the longest step.
    if (static_cast<std::int32_t>(time) > static_cast<std::int32_t>(lastTime))
    {
        const std::int32_t elapsed = static_cast<std::int32_t>(time - lastTime);
        rawFrameTime = frameTime = static_cast<float>(elapsed) * 0.001f;
    }
    else
    {
        lastTime = time;
        rawFrameTime = frameTime = kMaxFrameTime;
    }
    // Only frameTime is limited; rawFrameTime keeps the time that was measured, so the two differ
    // after a long stall.
    if (frameTime > kMaxFrameTime) frameTime = kMaxFrameTime;
    lastTime = time;
    return moved;
}

void Framework::ResetFrameClock()
{
    // Makes the next step count from this moment, so that the time spent in long work before it is
    // not charged to the game.
    lastTime = now();
}

int Framework::PollPad()
{
    // An inactive window leaves the last copy as it is. With an active one, a failed poll or a
    // missing service clears the copy, so no button stays pressed after a pad is lost.
    if (active != 1) return 0;
    PadService* pads = GetPadService();
    if (pads != nullptr && pads->Poll(padCopy) == 1) return 0;
    std::memset(&padCopy, 0, sizeof(padCopy));
    return 0;
}

void Framework::PostClose()
{
    // Posted and not sent, so the window closes when the loop reaches the message and not in the
    // middle of the caller's work. Without the test a null window would turn this into a message
    // to the thread, which no window procedure sees.
    if (window != nullptr) PostMessageA(window, WM_CLOSE, 0, 0);
}

int Framework::Shutdown()
{
    // The game's objects go first, since their cameras, world and fonts are destroyed through an
    // engine that still runs.
    if (EndGame() == 1) StopEngine();
    return 1;
}

int Framework::StopEngine()
{
    // Exactly the reverse of the start: stop, close, deinit.
    RwEngineStop();
    RwEngineClose();
    RwEngineDeinit();
    // The file systems go with the engine, so that nothing outlives it.
    RwFileSystemManagerClose();
    // Forgets the handle without destroying the window. RecreateDevice goes on with the same
    // window and therefore saves the handle around this call.
    window = nullptr;
    return 1;
}

// --- The game's objects ------------------------------------------------------

int Framework::StartGame()
{
    // Builds the objects in order of need and publishes each through its Set function once it is
    // ready. A trace after each step shows how far a failed start came.
    const GameObjectMakers& makers = GetGameObjectMakers();
    startupError.clear();
    resumeFlag = 0;
    largeFont = nullptr;
    smallFont = nullptr;
    world = nullptr;
    SetLanguageNumber(0);
    trace("language");
    CreateMainCamera();
    SetMainCameraView(&mainCameraView);
    trace("main camera");
    SetGameFlowData(new GameFlowData);
    trace("game flow data");
    // The C library's generator is separate from the one seeded in CreateAppWindow and needs a
    // seed of its own.
    std::srand(seedSource());
    setGameCullMode();
    trace("cull mode");
    progress = new ProgressRecord;
    progress->Reset();
    SetProgressRecord(progress);
    SetProgressLink(LiveProgressLink());
    trace("progress record");
    options = new OptionBlock;
    options->SetDefaults();
    SetOptionBlock(options);
    trace("options");
    saveManager = new MemCardData;
    saveManager->Init();
    saveManager->SetProgress(progress);
    SetMemCardData(saveManager);
    trace("save manager");
    // The pads start as the player left them (the title takes the rest of
    // the saved options).
    takeSavedPadOptions(*options);
    // Asks Windows for a timer of one millisecond, the unit in which UpdateFrameTime measures.
    // EndGame must give it back with timeEndPeriod.
    timeBeginPeriod(1);
    frameTime = 0.0f;
    // Starts the clock now; otherwise the first step would be measured from whatever lastTime held
    // before.
    lastTime = now();
    trace("timer period");
    // A shared instance that the framework does not own, so EndGame only forgets the pointer.
    vpkReader = &VpkReader::Instance();
    trace("pack reader");
    // Must come after the saved options have been read, because InitPad applies them.
    InitPad();
    trace("pads");
    // The constructor starts the sound library on the framework's window, so both must exist by
    // now. The one object is then published twice, as the full player and as the narrower service
    // that WndProc pauses and resumes.
    auto* audio = new AudioPlayer;
    SetAudioPlayer(audio);
    SetSoundService(audio);
    trace("sound manager");
    auto* movies = new MovieControl;
    movies->Init();
    SetMovieControl(movies);
    SetMovieService(movies);
    trace("movies");
    SetSceneSwitcher(new SceneSwitcher);
    trace("scene switcher");
    // Any of the makers may be null, which simply skips that part of the game.
    if (makers.createCollisionRegistry != nullptr) makers.createCollisionRegistry();
    trace("collision registry");
    CreateWorld();
    trace("world");
    if (makers.createUIManager != nullptr) makers.createUIManager();
    trace("ui manager");
    // Only a request: the state is named here, and the switcher's frames in Run come later.
    GetSceneSwitcher()->RequestState(22);
    trace("logo requested");
    if (StateScreens* screens = GetStateScreens()) screens->ShowScreen(-1, -1, -1, 0);
    trace("no screen");
    // The fonts decide the result. A font that cannot be loaded makes Init fail, and LoadFonts has
    // by then stored the reason for GameMain to show.
    const int fonts = LoadFonts(0);
    trace("fonts");
    return fonts;
}

int Framework::EndGame()
{
    // Also runs after a start that failed halfway, so the objects are tested for null before they
    // are released. Published pointers are cleared along the way, so that nobody can fetch a
    // deleted object.
    const GameObjectMakers& makers = GetGameObjectMakers();
    // The switcher goes first: its states hold models and textures and may still use the services
    // released below.
    if (SceneSwitcher* switcher = GetSceneSwitcher())
    {
        switcher->Release();
        delete switcher;
        SetSceneSwitcher(nullptr);
    }
    trace("release scene switcher");
    if (GameFlowData* flow = GetGameFlowData())
    {
        flow->ReleaseCharacter();
        delete flow;
        SetGameFlowData(nullptr);
    }
    trace("release game flow data");
    FreeFonts();
    trace("release fonts");
    timeEndPeriod(1);
    ShowCursor(TRUE);
    trace("release timer period");
    if (makers.destroyCollisionRegistry != nullptr) makers.destroyCollisionRegistry();
    trace("release collision registry");
    if (MovieControl* movies = GetMovieControl())
    {
        movies->Stop();
        movies->Release();
        SetMovieService(nullptr);
        SetMovieControl(nullptr);
        delete movies;
    }
    trace("release movies");
    if (saveManager != nullptr)
    {
        saveManager->Release();
        SetMemCardData(nullptr);
        delete saveManager;
        saveManager = nullptr;
    }
    trace("release save manager");
    if (progress != nullptr)
    {
        // The link and the record are withdrawn before the delete, so that no reader is left with
        // the old pointer.
        SetProgressLink(nullptr);
        SetProgressRecord(nullptr);
        delete progress;
        progress = nullptr;
    }
    trace("release progress record");
    if (options != nullptr)
    {
        SetOptionBlock(nullptr);
        delete options;
        options = nullptr;
    }
    trace("release options");
    if (makers.destroyUIManager != nullptr) makers.destroyUIManager();
    trace("release ui manager");
    vpkReader = nullptr;
    trace("release pack reader");
    ReleasePad();
    trace("release pads");
    // The camera view reads mainCamera, so it is withdrawn before the camera goes.
    SetMainCameraView(nullptr);
    DestroyMainCamera();
    trace("release main camera");
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        audio->ShutdownAudio();
        SetSoundService(nullptr);
        SetAudioPlayer(nullptr);
        delete audio;
    }
    trace("release sound manager");
    // The world goes before the engine stops, so that nothing of it is left.
    DestroyWorld();
    return 1;
}

void Framework::InitPad()
{
    // An existing manager is kept and only reset, so a second call does not leak the first one.
    if (padManager == nullptr) padManager = new PadManager(window);
    padManager->Reset();
    std::memset(&padCopy, 0, sizeof(padCopy));
    SetPadService(&framePads);
    // The layout and the vibration switch (the sound manager, made later,
    // takes the levels itself).
    OptionBlock defaults;
    // The defaults serve only when there is no option block; Apply then works the same way in both
    // cases.
    defaults.SetDefaults();
    (options != nullptr ? *options : defaults).Apply();
}

void Framework::ReleasePad()
{
    // A service that someone else has put in place of framePads is left alone. framePads itself
    // needs no deletion, being static.
    if (GetPadService() == &framePads) SetPadService(nullptr);
    delete padManager;
    padManager = nullptr;
}

DWORD Framework::ReadClock() const
{
    return now();
}

int Framework::LoadFonts(std::uint32_t)
{
    const GameObjectMakers& makers = GetGameObjectMakers();
    // Loads both fonts or none. The old ones are freed first, and the new ones are published only
    // after both have been made. The argument is not used.
    const std::string largePath = std::string(kFontFolder) + kLargeFontFile;
    const std::string smallPath = std::string(kFontFolder) + kSmallFontFile;
    FreeFonts();
    // A program without a font maker has no fonts, and that counts as success.
    if (makers.makeFont == nullptr) return 1;
    FrameworkFont** fields[2] = {&largeFont, &smallFont};
    const std::string* paths[2] = {&largePath, &smallPath};
    for (int i = 0; i < 2; ++i)
    {
        std::vector<std::uint8_t> bytes;
        if (!readEngineFile(paths[i]->c_str(), bytes))
        {
            // The reason is stored before the return, because GameMain prints it when the start
            // fails. FreeFonts then drops a first font that did load.
            SetStartupError(("the font file " + *paths[i] + " cannot be read").c_str());
            FreeFonts();
            return 0;
        }
        *fields[i] = makers.makeFont(bytes.data(), bytes.size());
        if (*fields[i] == nullptr)
        {
            SetStartupError(("the font file " + *paths[i] + " is not a bitmap font").c_str());
            FreeFonts();
            return 0;
        }
    }
    if (makers.publishFonts != nullptr) makers.publishFonts(largeFont, smallFont);
    return 1;
}

void Framework::FreeFonts()
{
    const GameObjectMakers& makers = GetGameObjectMakers();
    // Nulls are published before the deletes, so that whoever received the fonts does not keep
    // pointers to freed ones. When no font is loaded there is nothing to withdraw.
    if ((largeFont != nullptr || smallFont != nullptr) && makers.publishFonts != nullptr)
        makers.publishFonts(nullptr, nullptr);
    delete largeFont;
    largeFont = nullptr;
    delete smallFont;
    smallFont = nullptr;
}

void Framework::ClearGlyphCaches()
{
    if (largeFont != nullptr) largeFont->ClearGlyphCache();
    if (smallFont != nullptr) smallFont->ClearGlyphCache();
}

const char* GetStartupError()
{
    return startupError.c_str();
}

void SetStartupError(const char* message)
{
    // Null clears the message. An empty message means that no reason is known, and GameMain then
    // supplies a general one.
    startupError = message != nullptr ? message : "";
    if (!startupError.empty()) DebugPrintf("%s\n", startupError.c_str());
}

int Framework::CreateMainCamera()
{
    // An existing main camera is not made again; the call then only makes it the current one.
    if (mainCamera == nullptr)
    {
        mainCamera = CreateCamera(kScreenWidth, kScreenHeight, 1, 0.5f, 4.0f / 3.0f);
        if (mainCamera == nullptr) return 0;
        RwCameraSetFarClip(mainCamera, 2000.0f);
        RwCameraSetNearClip(mainCamera, 10.0f);
        RwFrame* frame = RwCameraGetFrame(mainCamera);
        const RwV3d xAxis{1.0f, 0.0f, 0.0f};
        const RwV3d yAxis{0.0f, 1.0f, 0.0f};
        const RwV3d place{60.0f, 100.0f, -100.0f};
        // An angle of 0 with rwCOMBINEREPLACE resets the frame to no rotation at all, which gives
        // the next two steps a known start. The turn of -75 degrees follows, and the translation
        // last, so the camera stands at exactly (60, 100, -100) and its place is not rotated.
        RwFrameRotate(frame, &xAxis, 0.0f, rwCOMBINEREPLACE);
        RwFrameRotate(frame, &yAxis, -75.0f, rwCOMBINEPOSTCONCAT);
        RwFrameTranslate(frame, &place, rwCOMBINEPOSTCONCAT);
    }
    currentCamera = mainCamera;
    return 1;
}

int Framework::DestroyMainCamera()
{
    if (mainCamera != nullptr)
    {
        // DestroyCamera knows nothing of worlds, so the camera has to leave its world here or the
        // world would keep a pointer to it.
        if (RwWorld* in = RwCameraGetWorld(mainCamera)) RwWorldRemoveCamera(in, mainCamera);
        DestroyCamera(mainCamera);
    }
    mainCamera = nullptr;
    currentCamera = nullptr;
    return 1;
}

void Framework::CreateWorld()
{
    if (world != nullptr) return;
    // A cube of 2000 units a side around the origin; a world that already exists is kept.
    RwBBox box;
    box.sup = RwV3d{1000.0f, 1000.0f, 1000.0f};
    box.inf = RwV3d{-1000.0f, -1000.0f, -1000.0f};
    world = RwWorldCreate(&box);
}

void Framework::DestroyWorld()
{
    if (world != nullptr) RwWorldDestroy(world);
    world = nullptr;
}

int Framework::RecreateDevice()
{
    // Takes down whatever lives in the engine, restarts the engine on the same window and builds
    // those parts again. The pads, sound, movies, options and progress are not touched. On failure
    // it stores the reason, sets quit and returns 0.
    const GameObjectMakers& makers = GetGameObjectMakers();
    GameFlowData* flow = GetGameFlowData();
    // Remembered here because character 0 is applied before the engine stops; the player's own
    // choice is applied again on the new one.
    const std::int32_t character = flow != nullptr ? flow->selectedCharacter : 0;
    // The states hold models and textures of the engine: they go with it and
    // are made again by the next frame.
    SceneSwitcher* switcher = GetSceneSwitcher();
    std::int32_t stateId = kNoState;
    std::int32_t subStateId = kNoState;
    if (switcher != nullptr)
    {
        // Both ids are read before Release and then reset, and are requested again at the end.
        stateId = switcher->currentStateId;
        subStateId = switcher->currentSubStateId;
        switcher->Release();
        switcher->currentStateId = kNoState;
        switcher->currentSubStateId = kNoState;
    }
    if (flow != nullptr)
    {
        flow->selectedCharacter = 0;
        flow->ApplyCharacter();
    }
    DestroyMainCamera();
    DestroyWorld();
    if (makers.freeUIForNewDevice != nullptr) makers.freeUIForNewDevice();
    ClearGlyphCaches();
    // The indices can only be asked of the running engine, so they are read before StopEngine and
    // used to open the new one with the same choice.
    const RwInt32 subSystem = RwEngineGetSubSystemIndex();
    const RwInt32 mode = RwEngineGetVideoModeIndex();
    device = nullptr;
    // StopEngine forgets the window; the window itself stays.
    const HWND keptWindow = window;
    StopEngine();
    window = keptWindow;

    // Without an engine the game cannot go on: it says why and ends.
    const auto fail = [this](const char* why)
    {
        SetStartupError(why);
        quit = 1;
        return 0;
    };
    RwEngineSetDriver(&RwD3D8DriverEntry);
    if (!RwEngineInit(nullptr, 0, 3670016)) return fail("the engine cannot start again");
    if (!MountFileSystems(currentFolder) || !AttachEnginePlugins())
    {
        // Here the file systems are mounted before the engine opens, so this path closes them
        // itself instead of calling StopEngine.
        RwFileSystemManagerClose();
        RwEngineDeinit();
        return fail("the engine's plugins or file systems cannot be set up again");
    }
    // Opened on the game window again: the new device shows its pictures there.
    if (!RwEngineOpen(&window) || !RwEngineSelectSubSystem(subSystem) ||
        !RwEngineSelectVideoMode(mode) || !RwEngineStart())
    {
        // The four calls above can fail at different depths. Close is due only when the engine was
        // opened but not started; when RwEngineOpen itself failed there is nothing to close.
        if (RwEngineGetState() == rwENGINESTATUSOPENED) RwEngineClose();
        RwFileSystemManagerClose();
        RwEngineDeinit();
        return fail("the graphics device cannot be made again");
    }
    device = RwD3D8ResetCacheGetD3DDevice();
    if (!RegisterImageFormats() || !CreateMainCamera())
    {
        // The engine runs by now, so the full StopEngine is due, and it clears the window handle
        // once more.
        StopEngine();
        window = keptWindow;
        return fail("the image readers or the main camera cannot be made again");
    }
    setGameCullMode();
    CreateWorld();
    if (makers.initUIOnNewDevice != nullptr)
        makers.initUIOnNewDevice(flow != nullptr ? flow->language : GetLanguageNumber());
    if (flow != nullptr)
    {
        flow->selectedCharacter = character;
        flow->ApplyCharacter();
    }
    // Set a second time so that the culling is right on return, whatever the interface and the
    // character set up in between.
    setGameCullMode();
    if (switcher != nullptr)
    {
        if (stateId != kNoState) switcher->RequestState(stateId);
        if (subStateId != kNoState) switcher->RequestSubState(subStateId);
    }
    return 1;
}

void Framework::SetCamera(RwCamera* camera)
{
    // The framework takes over the camera it is given and destroys the one it replaces. Setting
    // the same camera again changes nothing.
    if (currentCamera != nullptr && currentCamera != camera)
    {
        // Without this, DestroyMainCamera would later destroy the same camera a second time.
        if (currentCamera == mainCamera) mainCamera = nullptr;
        DestroyCamera(currentCamera);
    }
    currentCamera = camera;
}

void Framework::DestroyCameraRasters()
{
    if (currentCamera == nullptr) return;
    if (RwRaster* colour = RwCameraGetRaster(currentCamera)) RwRasterDestroy(colour);
    if (RwRaster* depth = RwCameraGetZRaster(currentCamera)) RwRasterDestroy(depth);
    // The camera would otherwise go on pointing at destroyed rasters, and a second call would
    // destroy them again.
    RwCameraSetRaster(currentCamera, nullptr);
    RwCameraSetZRaster(currentCamera, nullptr);
}

void Framework::RecreateCameraRasters()
{
    if (currentCamera == nullptr) return;
    DestroyCameraRasters();
    RwCameraSetRaster(currentCamera,
                      RwRasterCreate(kScreenWidth, kScreenHeight, 0, rwRASTERTYPECAMERA));
    RwCameraSetZRaster(currentCamera,
                       RwRasterCreate(kScreenWidth, kScreenHeight, 0, rwRASTERTYPEZBUFFER));
    // A named variable, not a constant, because SetCameraViewport may write the mode's size into
    // it.
    CameraRect rect{0, 0, kScreenWidth, kScreenHeight};
    SetCameraViewport(currentCamera, &rect, 0.5f, 4.0f / 3.0f);
}

// --- Cameras -----------------------------------------------------------------

RwCamera* CreateCamera(std::int32_t width, std::int32_t height, int zBuffer, float viewWindow,
                       float aspect)
{
    RwCamera* camera = RwCameraCreate();
    if (camera == nullptr) return nullptr;
    // A failure of this or of a raster is not handled at once; the test below looks at what the
    // camera really holds and gives up on it as a whole.
    if (RwFrame* frame = RwFrameCreate()) RwCameraSetFrame(camera, frame);
    RwCameraSetRaster(camera, RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA));
    if (zBuffer) RwCameraSetZRaster(camera, RwRasterCreate(width, height, 0, rwRASTERTYPEZBUFFER));
    if (RwCameraGetFrame(camera) == nullptr || RwCameraGetRaster(camera) == nullptr ||
        (zBuffer && RwCameraGetZRaster(camera) == nullptr))
    {
        // Copes with a camera that has only some of its parts, because each of them is tested
        // before it is destroyed.
        DestroyCamera(camera);
        return nullptr;
    }
    CameraRect rect{0, 0, width, height};
    SetCameraViewport(camera, &rect, viewWindow, aspect);
    return camera;
}

void DestroyCamera(RwCamera* camera)
{
    if (camera == nullptr) return;
    if (RwFrame* frame = RwCameraGetFrame(camera))
    {
        // The frame is detached before it is destroyed, so the camera never refers to a freed
        // frame.
        RwCameraSetFrame(camera, nullptr);
        RwFrameDestroy(frame);
    }
    if (RwRaster* colour = RwCameraGetRaster(camera)) RwRasterDestroy(colour);
    if (RwRaster* depth = RwCameraGetZRaster(camera)) RwRasterDestroy(depth);
    RwCameraSetRaster(camera, nullptr);
    RwCameraSetZRaster(camera, nullptr);
    RwCameraDestroy(camera);
}

void SetCameraViewport(RwCamera* camera, CameraRect* rect, float w, float a)
{
    if (camera == nullptr) return;
    RwVideoModeInfo mode{};
    const bool haveMode = RwEngineQueryVideoMode(&mode, RwEngineGetVideoModeIndex()) != nullptr;
    RwRaster* colour = RwCameraGetRaster(camera);
    CameraRect local{0, 0, colour != nullptr ? colour->width : 0,
                     colour != nullptr ? colour->height : 0};
    // The caller's rectangle is used by reference and is both input and output: in an exclusive
    // mode it comes back holding the mode's size. WM_SIZE compares it with its own numbers to
    // notice that. Without a rectangle the colour raster's size is used.
    CameraRect& r = rect != nullptr ? *rect : local;
    const bool exclusive = haveMode && (mode.flags & rwVIDEOMODEEXCLUSIVE) != 0;
    if (exclusive) r = CameraRect{0, 0, mode.width, mode.height};
    // An empty rectangle leaves the camera unchanged, which also keeps zero out of the divisions
    // below.
    if (r.width < 1 || r.height < 1) return;
    if (colour != nullptr)
    {
        // Only the size fields change; the rasters are not allocated again.
        colour->width = r.width;
        colour->height = r.height;
    }
    if (RwRaster* depth = RwCameraGetZRaster(camera))
    {
        depth->width = r.width;
        depth->height = r.height;
    }
    RwV2d view;
    // The longer side gets w and the shorter one its share. With w = 0.5, a window of 640 by 480
    // gives 0.5 by 480 * 0.5 / 640 = 0.375, and one of 480 by 640 gives 0.375 by 0.5. The aspect a
    // counts only in an exclusive mode, where 4/3 gives 0.5 by 0.375 whatever the pixels are.
    if (exclusive)
        view = RwV2d{w, w / a};
    else if (r.width <= r.height)
        view = RwV2d{static_cast<float>(r.width) * w / static_cast<float>(r.height), w};
    else
        view = RwV2d{w, static_cast<float>(r.height) * w / static_cast<float>(r.width)};
    RwCameraSetViewWindow(camera, &view);
}

namespace
{
void rotateAbout(RwCamera* camera, const RwV3d* pivot, float angle, int axis)
{
    if (camera == nullptr) return;
    RwFrame* frame = RwCameraGetFrame(camera);
    if (frame == nullptr) return;
    const RwMatrix* m = RwFrameGetMatrix(frame);
    // Without a pivot the camera turns on the spot. The pivot and the axis are copied by value,
    // because the calls below change the matrix that m points to.
    const RwV3d at = pivot != nullptr ? *pivot : m->pos;
    // The order is fixed by the callers: 0 is up, 1 is right, 2 is the viewing direction.
    const RwV3d axes[3] = {m->up, m->right, m->at};
    const RwV3d about = axes[axis];
    const RwV3d back{-at.x, -at.y, -at.z};
    // Moves the pivot to the origin, turns, and moves it back. A camera at (10, 0, 5) with the
    // pivot (10, 0, 0) is turned as if at (0, 0, 5), so it stays 5 units from the pivot.
    RwFrameTranslate(frame, &back, rwCOMBINEPOSTCONCAT);
    RwFrameRotate(frame, &about, angle, rwCOMBINEPOSTCONCAT);
    RwFrameTranslate(frame, &at, rwCOMBINEPOSTCONCAT);
}

// Sixteen rows of 64 bytes, zero because the array is static.
RwUInt8 blankPixels[16 * 64];
} // namespace

void CameraTranslateLocal(RwCamera* camera, const RwV3d* delta)
{
    if (camera == nullptr || delta == nullptr) return;
    RwFrame* frame = RwCameraGetFrame(camera);
    if (frame == nullptr) return;
    const RwMatrix* m = RwFrameGetMatrix(frame);
    // The step is given along the camera's own axes and turned into world directions: (0, 0, 5)
    // moves 5 units along the viewing direction, wherever that points.
    const RwV3d move{m->right.x * delta->x + m->up.x * delta->y + m->at.x * delta->z,
                     m->right.y * delta->x + m->up.y * delta->y + m->at.y * delta->z,
                     m->right.z * delta->x + m->up.z * delta->y + m->at.z * delta->z};
    RwFrameTranslate(frame, &move, rwCOMBINEPOSTCONCAT);
}

void CameraRotateAboutUp(RwCamera* camera, const RwV3d* pivot, float angle)
{
    rotateAbout(camera, pivot, angle, 0);
}

void CameraRotateAboutRight(RwCamera* camera, const RwV3d* pivot, float angle)
{
    rotateAbout(camera, pivot, angle, 1);
}

void CameraRotateAboutAt(RwCamera* camera, const RwV3d* pivot, float angle)
{
    rotateAbout(camera, pivot, angle, 2);
}

RwRaster* CreateBlankRaster()
{
    RwImage* image = RwImageCreate(16, 16, 32);
    if (image == nullptr) return nullptr;
    // 16 pixels of 4 bytes make a row of 64 bytes. The stride must be set by hand, since the image
    // gets its pixels from outside.
    RwImageSetStride(image, 64);
    RwImageSetPixels(image, blankPixels);
    RwRaster* raster = RwRasterCreate(16, 16, 0, 0);
    if (raster != nullptr) RwRasterSetFromImage(raster, image);
    // The pixels belong to the static array, so they are taken away before the image is destroyed.
    // The raster has its own copy by then and belongs to the caller.
    RwImageSetPixels(image, nullptr);
    RwImageDestroy(image);
    return raster;
}

// --- Input routing and the window procedure ------------------------------------

std::uint32_t ScanCodeToKeyIndex(LPARAM lParam)
{
    // Windows puts the scan code in bits 16 to 23 and the extended flag in bit 24. For the Up
    // arrow, 0x01480001 gives 72 + 128 = 200, which KeyMapTable turns into 147.
    const auto bits = static_cast<std::uint32_t>(lParam);
    return ((bits >> 16) & 0xff) + ((bits & (1u << 24)) ? 128 : 0);
}

int RouteKeyEvent(int kind, const KeyEvent& event)
{
    // Kind 6 is a key going down and 7 one coming up. Both reach the sinks, so a listener can
    // follow how long a key is held. A missing sink is skipped.
    if (kind != 6 && kind != 7) return 0;
    const bool down = kind == 6;
    if (event.keyCode >= 147 && event.keyCode <= 150)
        if (CameraInputSink* cameras = GetCameraInput())
            cameras->SetArrowKey(static_cast<int>(event.keyCode), down);
    if (event.keyCode >= 'a' && event.keyCode <= 'z')
        if (CheatKeySink* cheats = GetCheatKeys())
            cheats->FeedKey(static_cast<int>(event.keyCode), down ? 1 : 0);
    return 0;
}

int RouteMouseEvent(int kind, const MouseEvent& event)
{
    // Kinds 0 and 1 are the left button down and up, and 2 is a move. The wheel (3) and the right
    // button (4 and 5) arrive here as well and are not passed on.
    CameraInputSink* cameras = GetCameraInput();
    if (cameras == nullptr) return 0;
    if (kind == 0)
        cameras->SetMouseButton(true);
    else if (kind == 1)
        cameras->SetMouseButton(false);
    else if (kind == 2)
        cameras->SetMouseMove(event.dx, event.dy);
    return 0;
}

LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // May be null, since a window can outlive its framework; the cases below test it before use.
    Framework* framework = GetFramework();
    switch (message)
    {
        case WM_CREATE:
        case WM_TIMER:
            return 0;
        case WM_CLOSE:
        case WM_DESTROY:
            // On WM_DESTROY the window is already going away.
            if (message == WM_CLOSE) DestroyWindow(hwnd);
            if (framework != nullptr)
            {
                // DestroyWindow sends WM_DESTROY at once, so on WM_CLOSE these lines run twice,
                // first for the inner message. The second run only repeats harmless assignments.
                framework->quit = 1;
                if (framework->window == hwnd) framework->window = nullptr;
            }
            ClipCursor(nullptr);
            KillTimer(hwnd, kInactiveTimer);
            return 0;
        case WM_SIZE:
        {
            const int width = LOWORD(static_cast<DWORD_PTR>(lParam));
            const int height = HIWORD(static_cast<DWORD_PTR>(lParam));
            // A minimised window reports a size of 0 by 0, which is ignored.
            if (g_initialised != 0 && framework != nullptr && width > 0 && height > 0)
            {
                CameraRect rect{0, 0, width, height};
                SetCameraViewport(framework->GetCamera(), &rect, 0.5f, 4.0f / 3.0f);
                // The picture keeps the exclusive mode's size: a drag that
                // resized the window no longer holds it, and a maximised
                // window goes back to the mode's size.
                if (rect.width != width && rect.height != height)
                {
                    ReleaseCapture();
                    WINDOWPLACEMENT placement{};
                    placement.length = sizeof(placement);
                    if (GetWindowPlacement(hwnd, &placement) &&
                        placement.showCmd == SW_SHOWMAXIMIZED)
                    {
                        // The mode's size is for the picture, so the frame of the window's present
                        // style is added around it.
                        RECT outline{0, 0, rect.width, rect.height};
                        AdjustWindowRect(
                            &outline, static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), FALSE);
                        WINDOWPOS pos{hwnd,
                                      nullptr,
                                      0,
                                      0,
                                      static_cast<int>(outline.right - outline.left),
                                      static_cast<int>(outline.bottom - outline.top),
                                      SWP_NOMOVE | SWP_NOZORDER};
                        SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
                    }
                }
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE)
            {
                SetTimer(hwnd, kInactiveTimer, 20, nullptr);
                if (framework != nullptr) framework->active = 0;
                if (g_initialised != 0)
                    if (SoundService* sound = GetSoundService()) sound->PauseAll();
            }
            else
            {
                KillTimer(hwnd, kInactiveTimer);
                // Only a return to the window ends a movie: the first
                // activation, as the window shows at start, came while the
                // logo began, and ended it before it was seen.
                const bool cameBack = framework != nullptr && framework->active == 0;
                // Has to follow the reading of cameBack, which depends on the old value.
                if (framework != nullptr) framework->active = 1;
                if (g_initialised != 0)
                {
                    if (SoundService* sound = GetSoundService()) sound->ResumeAll();
                    if (framework != nullptr) framework->SetResumeFlag(1);
                    if (MovieService* movies = GetMovieService();
                        cameBack && movies && movies->IsPlaying())
                        movies->RequestStop();
                }
            }
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Bit 30 says that the key was already down, so the repeats of a held key are dropped
            // and each press is reported once. The test sits before the fallthrough because the
            // bit is always set on a release.
            if (static_cast<DWORD_PTR>(lParam) & (DWORD_PTR{1} << 30)) return 0;
            [[fallthrough]];
        case WM_KEYUP:
        case WM_SYSKEYUP:
        {
            const std::uint32_t index = ScanCodeToKeyIndex(lParam);
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            RouteKeyEvent(down ? 6 : 7, KeyEvent{index, KeyMapTable[index]});
            // Keys pressed with Alt end here too, so Windows' own handling of them, such as
            // Alt+F4, does not take place.
            return 0;
        }
        case WM_MOUSEMOVE:
        {
            if (framework == nullptr || framework->active == 0) return 0;
            // Signed, because a captured drag can leave the window on the left or at the top:
            // 65535 means -1.
            const auto x = static_cast<std::int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            const auto y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            if (mouse.valid)
            {
                MouseEvent event{};
                event.x = x;
                event.y = y;
                event.dx = static_cast<std::int16_t>(x - mouse.x);
                event.dy = static_cast<std::int16_t>(y - mouse.y);
                RouteMouseEvent(2, event);
            }
            mouse = MouseTracker{x, y, true};
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        {
            MouseEvent event{};
            event.x = static_cast<std::int16_t>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            event.y = static_cast<std::int16_t>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            // The bits 0x4 and 0x8 of wParam are Windows' flags for Shift and Ctrl.
            event.shift = (wParam & 0x4) != 0;
            event.control = (wParam & 0x8) != 0;
            const int kind = message == WM_LBUTTONDOWN ? 0
                             : message == WM_LBUTTONUP ? 1
                             : message == WM_RBUTTONDOWN ? 4
                                                         : 5;
            // A drag that leaves the window still reaches it until release.
            if (kind == 0 || kind == 4)
                SetCapture(hwnd);
            else
                ReleaseCapture();
            RouteMouseEvent(kind, event);
            return 0;
        }
        case WM_MOUSEWHEEL:
        {
            MouseEvent event{};
            // The high word is a signed distance: 120 is one notch forward, and 0xFF88, which is
            // -120, one notch back.
            event.wheelForward = static_cast<std::int16_t>(HIWORD(wParam)) >= 0;
            RouteMouseEvent(3, event);
            return 0;
        }
        case WM_SIZING:
        {
            // The picture follows the drag, then the window takes its size.
            if (g_initialised != 0 && framework != nullptr)
                if (SceneSwitcher* switcher = GetSceneSwitcher())
                {
                    // Windows runs a loop of its own while the border is dragged, so Run gets no
                    // turn. The frame is made here instead, in the same order as there.
                    framework->UpdateFrameTime();
                    framework->PollPad();
                    switcher->Frame(framework->GetFrameTime());
                }
            if (const auto* dragged = reinterpret_cast<const RECT*>(lParam))
                SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(dragged->right - dragged->left),
                             static_cast<int>(dragged->bottom - dragged->top), SWP_NOMOVE);
            return 0;
        }
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// --- The screen-mode question ------------------------------------------------------

INT_PTR ScreenModeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG:
        // The question opens with "window" chosen, as a click on it would.
        g_fullScreenDefault = 0;
        return 1;
    case WM_COMMAND:
        // The low word of wParam is the control's id; the high word carries the notification code
        // and must be masked off.
        switch (static_cast<int>(wParam & 0xFFFF))
        {
        case ScreenModeWindowButton:
            g_fullScreenDefault = 0;
            return 1;
        case ScreenModeFullScreenButton:
            g_fullScreenDefault = 1;
            return 1;
        case ScreenModeOkButton:
            // The answer stays behind in g_fullScreenDefault for whoever opened the dialog.
            DestroyWindow(dialog);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

RwTexture* DestroyTextureChecked(RwTexture* texture)
{
    // The pointer comes back unchanged and only tells whether there was a texture; after the
    // destroy it must not be used as one.
    if (texture != nullptr) RwTextureDestroy(texture);
    return texture;
}

// --- The entry -----------------------------------------------------------------

std::uint32_t CommandLineHasNoSound(const char* commandLine)
{
    // Finds the word anywhere in the line, so "-nosound" works as well; capitals do not match.
    return commandLine != nullptr && std::strstr(commandLine, "nosound") != nullptr ? 1 : 0;
}

Framework* StartFramework(const char* commandLine, bool& started)
{
    deleteDebugLog();
    g_fullScreenDefault = 1;
    auto* framework = new Framework;
    // Published before Init, because the window procedure and the pad adapter reach the framework
    // through GetFramework while Init is still running.
    SetFramework(framework);
    framework->noSound = CommandLineHasNoSound(commandLine);
    framework->fullScreen = g_fullScreenDefault;
    // The framework is returned even when the start failed, so the caller must pass it to
    // EndFramework in both cases.
    started = framework->Init(nullptr) != 0;
    return framework;
}

void EndFramework(Framework* framework)
{
    if (framework == nullptr) return;
    // Must come before the class is unregistered and the framework withdrawn, since the release
    // steps and the messages they cause still look it up.
    framework->Shutdown();
    // The window class goes with the framework, so that another can start.
    UnregisterClassA(framework->title, framework->instance);
    SetFramework(nullptr);
    delete framework;
    g_initialised = 0;
}

int GameMain(const char* commandLine)
{
    bool started = false;
    Framework* framework = StartFramework(commandLine, started);
    if (started)
        framework->Run();
    else
    {
        // A game that could not start says why and ends; an engine that never
        // started leaves only its window to close.
        if (*GetStartupError() == '\0') SetStartupError("the window or the engine cannot start");
        std::fprintf(stderr, "pomel: the game cannot start: %s\n", GetStartupError());
    }
    EndFramework(framework);
    // The result is the process's exit code: 0 after a game that ran, 1 after one that could not
    // start.
    return started ? 0 : 1;
}
