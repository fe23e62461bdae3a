// The spine of the process: the application object, the game window and its
// window procedure, the engine started as the game drives it, the frame clock
// and the main loop that steps the scene switcher once per frame.
#pragma once

#include "platform/win32/winuser.h"
#include "src/common/padrecord.h"

#include <cstdint>
#include <initializer_list>

struct RwCamera;
struct RwTexture;
struct RwWorld;
class VpkReader;
class PadManager;
class ProgressRecord;
class OptionBlock;
class MemCardData;
class FrameworkFont;
struct IDirect3DDevice8;

// The two bitmap fonts, read through the engine's file systems.
constexpr const char* kFontFolder = "FONT_EUR\\";
constexpr const char* kLargeFontFile = "ALL.VBF";
constexpr const char* kSmallFontFile = "ALL_S.VBF";

// A camera's viewport rectangle in pixels.
struct CameraRect
{
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// The game's screen size.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// The longest frame step the game takes, in seconds.
constexpr float kMaxFrameTime = 0.033f;

class Framework
{
public:
    Framework();
    ~Framework();
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    // Window and engine, then the game's objects; sets the initialised flag.
    int Init(HINSTANCE instance);
    int CreateAppWindow(HINSTANCE instance);
    int StartEngine();
    int MountFileSystems(const char* currentFolder);
    int Run();
    // Answers false when no millisecond passed since the last reading (the
    // step is then the longest one).
    bool UpdateFrameTime();
    float GetFrameTime() const { return frameTime; }
    float GetRawFrameTime() const { return rawFrameTime; }
    void ResetFrameClock();
    int PollPad();
    RwCamera* GetCamera() const { return currentCamera; }
    HWND GetWindow() const { return window; }
    void Quit() { quit = 1; }
    void PostClose();
    void SetResumeFlag(std::uint32_t value) { resumeFlag = value; }
    int Shutdown();
    int StopEngine();

    // The game's objects, made after the engine and released before it stops.
    int StartGame();
    int EndGame();
    int CreateMainCamera();
    int DestroyMainCamera();
    void CreateWorld();
    void DestroyWorld();
    // (Re)loads both fonts (the language selection does it after a language
    // change); the old ones are released first. 0 when a font file cannot be
    // read or is refused: the start-up error then names it.
    int LoadFonts(std::uint32_t unused = 0);
    void FreeFonts();
    // After a state freed its textures: the fonts' glyph rasters go too.
    void ClearGlyphCaches();
    // The pad manager on the game window, and its service for the frame loop.
    void InitPad();
    void ReleasePad();
    // The frame clock's milliseconds now.
    DWORD ReadClock() const;
    // Releases the engine and everything made on it (the current game state
    // and overlay, the character pack's model, the main camera, the world,
    // the screens, the fonts' glyphs), starts the engine again in the same
    // sub-system and video mode, and makes them again (the state on the next
    // frame). 0, with the reason in the start-up error, when the engine
    // cannot start again.
    int RecreateDevice();
    // Makes a camera current and destroys the one that was current.
    void SetCamera(RwCamera* camera);
    void DestroyCameraRasters();
    void RecreateCameraRasters();

    HINSTANCE instance = nullptr;
    char title[64];
    std::uint32_t active = 1;
    VpkReader* vpkReader = nullptr;
    PadRecord padCopy = {};
    std::uint32_t noSound = 0;
    RwCamera* currentCamera = nullptr;
    RwWorld* world = nullptr;
    HWND window = nullptr;
    std::uint32_t quit = 0;
    RwCamera* mainCamera = nullptr;
    float frameTime = 0.0f;
    float rawFrameTime = 0.0f;
    std::uint32_t lastTime = 0;
    // The graphics device, kept only by RecreateDevice.
    IDirect3DDevice8* device = nullptr;
    char currentFolder[256];
    std::uint32_t fullScreen = 0;
    std::uint32_t resumeFlag = 0;
    PadManager* padManager = nullptr;
    ProgressRecord* progress = nullptr;
    OptionBlock* options = nullptr;
    MemCardData* saveManager = nullptr;
    FrameworkFont* largeFont = nullptr;
    FrameworkFont* smallFont = nullptr;
};

// Why the last start-up failed ("" when it did not): names the file missed.
const char* GetStartupError();
void SetStartupError(const char* message);

// 1 once the whole start-up succeeded.
extern std::uint32_t g_initialised;
// Copied into the framework by the entry; 1 chooses the exclusive mode.
extern std::uint32_t g_fullScreenDefault;

// The screen-mode question's procedure ("Select Screen Mode": "window" is
// control 1000, "fullscreen" 1001, OK 1): it starts on "window", each choice
// sets the full-screen default, OK closes the question. Nothing shows the
// question; the game starts in the default its entry sets.
constexpr int ScreenModeWindowButton = 1000;
constexpr int ScreenModeFullScreenButton = 1001;
constexpr int ScreenModeOkButton = 1;
INT_PTR ScreenModeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Destroys the texture; answers the pointer it was given (no longer usable),
// non-null when there was a texture to destroy.
RwTexture* DestroyTextureChecked(RwTexture* texture);

// The game key code of each key index (scan code, plus 128 for an extended
// key); 255 for no key.
extern const std::uint32_t KeyMapTable[256];
// Per game role, the pad button that serves it; then the menus' cancel word.
extern std::uint8_t ButtonRoleTable[9];
// Layout 1 or 0 of the roles 0, 1, 2 and 5.
void SetButtonLayout(int layout);

// Each of the pad words that is down now (its button held at the last poll,
// or newly pressed) reads released until it is let go: a press meant for what
// came before does not reach what comes next.
void HoldBackButtonsDown(std::initializer_list<int> words);

// Where the frame clock reads its milliseconds (timeGetTime unless a test
// installs another source; null restores it).
using FrameClockSource = DWORD (*)();
void SetFrameClockSource(FrameClockSource source);
// Where the game's random numbers take their seed (the time of day unless a
// replay installs another source; null restores it).
using RandomSeedSource = unsigned (*)();
void SetRandomSeedSource(RandomSeedSource source);

struct KeyEvent
{
    std::uint32_t keyIndex;
    std::uint32_t keyCode;
};

struct MouseEvent
{
    float x;
    float y;
    float dx;
    float dy;
    std::uint32_t shift;
    std::uint32_t control;
    std::uint32_t wheelForward;
};

// Key index of a key message: bits 16 to 23, plus 128 for an extended key.
std::uint32_t ScanCodeToKeyIndex(LPARAM lParam);
// kind 6 down, 7 up.
int RouteKeyEvent(int kind, const KeyEvent& event);
// kind 0 left down, 1 left up, 2 move, 3 wheel, 4 right down, 5 right up.
int RouteMouseEvent(int kind, const MouseEvent& event);
LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Asks the running game to close its window as if the user had; safe to call
// from a signal handler.
void RequestCloseFromOutside();

// 1 when the command line holds "nosound" anywhere (case sensitive).
std::uint32_t CommandLineHasNoSound(const char* commandLine);

// The entry: runs the whole program on the command line's words; answers 0,
// or 1 when the game could not start (the start-up error says why).
int GameMain(const char* commandLine);
// The entry's two ends around the main loop: the framework made, installed
// and started (started false when the window, the engine or the game could
// not start), and everything of it shut down and deleted.
Framework* StartFramework(const char* commandLine, bool& started);
void EndFramework(Framework* framework);

// Cameras sized to the window (made at 640x480 for the game).
RwCamera* CreateCamera(std::int32_t width, std::int32_t height, int zBuffer, float viewWindow,
                       float aspect);
void DestroyCamera(RwCamera* camera);
// Sizes the camera's rasters to the rectangle (null: the colour raster's size;
// in an exclusive mode always the mode's size, written back into rect) and
// sets its view window for that shape.
void SetCameraViewport(RwCamera* camera, CameraRect* rect, float viewWindow, float aspect);

// Camera moves the game never makes: a move along the camera's own right, up
// and at axes, and turns (degrees) about its up, right or at vector through a
// pivot (null: the camera's own position).
struct RwV3d;
void CameraTranslateLocal(RwCamera* camera, const RwV3d* delta);
void CameraRotateAboutUp(RwCamera* camera, const RwV3d* pivot, float angle);
void CameraRotateAboutRight(RwCamera* camera, const RwV3d* pivot, float angle);
void CameraRotateAboutAt(RwCamera* camera, const RwV3d* pivot, float angle);
// A 16x16 raster of type 0 set from a 16x16 32-bit image over a static
// pixel buffer; nothing calls it.
struct RwRaster;
RwRaster* CreateBlankRaster();
