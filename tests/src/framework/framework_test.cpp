// The program spine: the frame clock, the command line, the key table, the
// window procedure's routing, and the cameras sized to the window.
#include "src/framework/framework.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"
#include "src/common/gameglobals.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "tests/support/enginefixture.h"
#include "tests/support/testdriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace framework_test {

namespace
{
// Milliseconds that the clock double reports. The test sets this before each call, so elapsed
// times are exact and do not depend on how fast the machine runs.
DWORD fakeNow = 0;
DWORD fakeClock()
{
    return fakeNow;
}

TEST(FrameClock, StepsAreClampedAndNeverZero)
{
    // `moved` false tells the frame loop to wait for the next millisecond
    // instead of running a frame of the longest step.
    struct Case
    {
        // `last` goes straight into the framework and `now` into the fake clock. `frame` is the
        // clamped step and `raw` the unclamped one, both in seconds.
        DWORD last, now;
        float frame, raw;
        bool moved;
    };
    // The pause row tells the two results apart: 3000 - 1000 is 2.0 s raw, while the frame step is
    // held at 0.033. In the last row the 32-bit counter runs out: 16 ms up to zero and 5 ms after
    // it make 21 ms.
    const Case cases[] = {
        {1000, 1016, 0.016f, 0.016f, true},          // an ordinary frame
        {1000, 1033, 0.033f, 0.033f, true},          // the clamp itself stays
        {1000, 1000, 0.033f, 0.033f, false},         // two frames in one millisecond
        {1000, 1001, 0.001f, 0.001f, true},          // the next millisecond
        {1000, 3000, 0.033f, 2.0f, true},            // a pause of 2 s
        {0x7ffffff0u, 0x80000005u, 0.033f, 0.033f, true}, // the counter passes its sign
        {0xfffffff0u, 0x00000005u, 0.021f, 0.021f, true}, // and its end
    };
    SetFrameClockSource(fakeClock);
    Framework framework;
    for (const Case& c : cases)
    {
        // Writing the start time directly makes each row independent of the one before.
        framework.lastTime = c.last;
        fakeNow = c.now;
        EXPECT_EQ(framework.UpdateFrameTime(), c.moved) << c.last << " " << c.now;
        EXPECT_FLOAT_EQ(framework.GetFrameTime(), c.frame) << c.last << " " << c.now;
        EXPECT_FLOAT_EQ(framework.GetRawFrameTime(), c.raw) << c.last << " " << c.now;
        // The stored time moves on to `now` even when the step was clamped, so the rest of a long
        // pause is not made up in later frames.
        EXPECT_EQ(framework.lastTime, c.now);
    }
    fakeNow = 5000;
    // The reset takes 5000 as the new start, so the next step is 5010 - 5000 = 10 ms. Without it
    // the start would still be 5, left by the last row, and the step would come out clamped at
    // 0.033.
    framework.ResetFrameClock();
    fakeNow = 5010;
    framework.UpdateFrameTime();
    EXPECT_FLOAT_EQ(framework.GetFrameTime(), 0.010f);
    // The clock source is process-wide, so the double is taken out before other tests run.
    SetFrameClockSource(nullptr);
}

TEST(CommandLine, NoSoundIsAPlainCaseSensitiveSubstring)
{
    // The match may sit inside a longer word, as in "x nosounds", but a different case or an
    // inserted space defeats it. A null line counts as one without the switch.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"nosound", 1}, {"-nosound", 1}, {"x nosounds", 1}, {"NOSOUND", 0},
        {"", 0},        {nullptr, 0},    {"no sound", 0},
    };
    // The null row needs its own text in the message, because streaming a null character pointer
    // is undefined.
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(CommandLineHasNoSound(line), expected) << (line ? line : "(null)");
}

TEST(ScreenModeQuestion, ChoicesSetTheFullScreenDefaultAndOkCloses)
{
    const std::uint32_t saved = g_fullScreenDefault;
    // Starts at 1 so that the 0 written by WM_INITDIALOG shows as a change.
    g_fullScreenDefault = 1;
    EXPECT_EQ(ScreenModeDlgProc(nullptr, WM_INITDIALOG, 0, 0), 1);
    EXPECT_EQ(g_fullScreenDefault, 0u) << "the question opens on \"window\"";
    EXPECT_EQ(ScreenModeDlgProc(nullptr, WM_COMMAND, ScreenModeFullScreenButton, 0), 1);
    EXPECT_EQ(g_fullScreenDefault, 1u);
    // The notification code in the high word does not change which control it is.
    EXPECT_EQ(ScreenModeDlgProc(nullptr, WM_COMMAND, 0x10000 | ScreenModeWindowButton, 0), 1);
    EXPECT_EQ(g_fullScreenDefault, 0u);
    // An unknown control and an unhandled message are both answered with 0, the dialog procedure's
    // way of saying "not handled", and the choice already made stays as it was.
    EXPECT_EQ(ScreenModeDlgProc(nullptr, WM_COMMAND, 1234, 0), 0);
    EXPECT_EQ(ScreenModeDlgProc(nullptr, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(g_fullScreenDefault, 0u);

    // The earlier calls pass a null window, but OK has to close something real. A plain window of
    // a class using DefWindowProcA is enough, since the dialog procedure is called directly.
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "ScreenModeQuestion";
    RegisterClassA(&windowClass);
    HWND dialog = CreateWindowExA(0, "ScreenModeQuestion", "Select Screen Mode", 0, 0, 0, 200, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ScreenModeDlgProc(dialog, WM_COMMAND, ScreenModeOkButton, 0), 1);
    EXPECT_FALSE(IsWindow(dialog));
    g_fullScreenDefault = saved;
}

using TextureRelease = StartedEngine;

TEST_F(TextureRelease, DestroyTextureCheckedReleasesOneReferenceAndAnswersTheTexture)
{
    RwRaster* raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    RwTexture* texture = RwTextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    // Creation gives the texture one reference and this adds a second. The first destroy therefore
    // leaves a live texture whose count can still be read; after the second the pointer is only
    // compared, not followed.
    RwTextureAddRef(texture);
    EXPECT_EQ(DestroyTextureChecked(texture), texture);
    EXPECT_EQ(texture->refCount, 1) << "one destroy, one reference given back";
    EXPECT_EQ(DestroyTextureChecked(texture), texture);
    EXPECT_EQ(DestroyTextureChecked(nullptr), nullptr);
}

TEST(KeyTable, ScanCodesMapToTheGamesKeyCodes)
{
    // The index is the scan code, plus 128 for an extended key. Scan code 72 therefore has two
    // entries: 200 is the arrow (147) and 72 is the keypad key (157). Other pairs share one code,
    // such as 71 and 199, which both give 143.
    const std::pair<int, std::uint32_t> cases[] = {
        {128 + 72, 147}, {72, 157},       // the up arrow and keypad 8
        {128 + 80, 148}, {80, 158},       // the down arrow and keypad 2
        {30, 'a'},       {50, 'm'},       {2, '1'},   {11, '0'}, {12, '-'}, {41, '`'},
        {57, ' '},       {43, '#'},       {86, '\\'}, {1, 128},  {59, 129}, {68, 138},
        {87, 139},       {88, 140},       {28, 171},  {128 + 28, 166},
        {128 + 71, 143}, {71, 143},       {69, 161},  {128 + 69, 161},
        {128 + 56, 177}, {56, 176},       {70, 255},  {0, 255},  {128 + 30, 255},
    };
    for (const auto& [index, code] : cases)
        EXPECT_EQ(KeyMapTable[index], code) << index;
    // Scan code 72 with the extended bit.
    EXPECT_EQ(ScanCodeToKeyIndex((LPARAM{72} << 16) | (LPARAM{1} << 24) | 1), 200u);
    // Bits 16 to 23 of the message word hold the scan code and bit 24 the extended mark, which
    // adds 128: above, 72 + 128 = 200, with the repeat count in the low bits ignored. Here the
    // mark is clear, so 30 stays 30.
    EXPECT_EQ(ScanCodeToKeyIndex(LPARAM{30} << 16), 30u);
}

TEST(ButtonLayout, TheChosenLayoutReachesTheSaveFile)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("pomel_layout_" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id could still hold an old save file.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto saved = std::filesystem::current_path();
    // The save file is written under a relative name, so the current folder decides where it
    // lands.
    std::filesystem::current_path(folder);
    OptionBlock options;
    options.SetDefaults();
    // SetButtonLayout records its choice in the installed option block, so the block must be in
    // place before the first layout is set.
    SetOptionBlock(&options);
    MemCardData card;
    card.Init();
    SetButtonLayout(0);
    EXPECT_EQ(options.buttonLayout, 0);
    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    std::ifstream in(folder / kSaveFileName, std::ios::binary);
    std::uint8_t bytes[20] = {};
    // Twenty bytes are five 32-bit words. Word 4 starts at byte 4 * 4 = 16, and its low byte comes
    // first, so a layout of 0 or 1 can be read from that byte alone.
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    EXPECT_EQ(bytes[16], 0) << "word 4: the layout";
    // The array began as zeros, so it is this second pass, with layout 1, that shows the byte
    // really comes from the file.
    SetButtonLayout(1);
    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    std::ifstream again(folder / kSaveFileName, std::ios::binary);
    again.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    EXPECT_EQ(bytes[16], 1);
    // A layout that does not exist leaves whole roles and a layout that does.
    SetButtonLayout(0);
    // Layout 0 was set just before so that the fallback is visible: 7 is stored as 1, and the
    // roles become those of layout 1.
    SetButtonLayout(7);
    EXPECT_EQ(options.buttonLayout, 1);
    EXPECT_EQ(std::vector<int>(ButtonRoleTable, ButtonRoleTable + 9),
              (std::vector<int>{3, 1, 4, 2, 6, 2, 5, 1, 2}));
    // The block is a local of this test, so the global pointer to it must be cleared before it
    // goes out of scope.
    SetOptionBlock(nullptr);
    // The working folder is left before it is removed.
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(folder);
}

TEST(ButtonLayout, LayoutsRewriteTheirRoles)
{
    // The two layouts differ only at indexes 0, 1 and 5: 1, 2, 3 here against 3, 1, 2 in layout 1.
    // No option block is installed in this test, so the role table is set without one.
    SetButtonLayout(0);
    EXPECT_EQ(std::vector<int>(ButtonRoleTable, ButtonRoleTable + 9),
              (std::vector<int>{1, 2, 4, 2, 6, 3, 5, 1, 2}));
    SetButtonLayout(1);
    EXPECT_EQ(std::vector<int>(ButtonRoleTable, ButtonRoleTable + 9),
              (std::vector<int>{3, 1, 4, 2, 6, 2, 5, 1, 2}));
}

// The doubles below append one line per recorded call. Tests compare the whole list, so the order
// of calls and the absence of extra ones are checked together.
std::vector<std::string> routed;

struct CameraDouble : CameraInputSink
{
    void SetArrowKey(int code, bool down) override
    {
        routed.push_back("arrow " + std::to_string(code) + (down ? " down" : " up"));
    }
    void SetMouseButton(bool down) override { routed.push_back(down ? "button down" : "button up"); }
    // The distances are cut to whole numbers to keep the text simple; the tests move the mouse by
    // whole pixels.
    void SetMouseMove(float dx, float dy) override
    {
        routed.push_back("move " + std::to_string(int(dx)) + " " + std::to_string(int(dy)));
    }
};

struct Cheats : CheatKeySink
{
    // The key code is written as a character, so the code for scan code 30 appears as "a".
    void FeedKey(int code, int down) override
    {
        routed.push_back("cheat " + std::string(1, char(code)) + " " + std::to_string(down));
    }
};

struct Sound : SoundService
{
    void PauseAll() override { routed.push_back("pause"); }
    void ResumeAll() override { routed.push_back("resume"); }
};

struct Movie : MovieService
{
    // True from the start, so that activation finds a movie it could stop. Whether it does so then
    // depends on the window's own state.
    bool playing = true;
    bool IsPlaying() override { return playing; }
    void Render() override {}
    void RequestStop() override { routed.push_back("stop movie"); }
};

// Sends messages to the real WndProc with a real window and a fresh Framework for each test. The
// cameras, cheat keys, sound and movie are left uninstalled, so each test adds just the sinks it
// wants to observe.
class WindowProcedure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        routed.clear();
        // Installed before the window is created, because creating a window already sends messages
        // to its procedure.
        SetFramework(&framework);
        WNDCLASSA cls{};
        cls.lpfnWndProc = WndProc;
        cls.lpszClassName = "PomelWndProcTest";
        RegisterClassA(&cls);
        window = CreateWindowExA(0, "PomelWndProcTest", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        framework.window = window;
    }
    void TearDown() override
    {
        // A test that closes the window has already destroyed it, hence the check. The framework
        // is still installed here, as destroying the window calls the procedure again.
        if (IsWindow(window)) DestroyWindow(window);
        SetFramework(nullptr);
        // These are process-wide pointers to doubles that were locals of the test body. Left in
        // place, they would dangle in the next test.
        SetCameraInput(nullptr);
        SetCheatKeys(nullptr);
        SetSoundService(nullptr);
        SetMovieService(nullptr);
        g_initialised = 0;
        win32::shutdownWindows();
    }
    // Builds the message word as Windows does: a repeat count of 1, the scan code from bit 16, the
    // extended mark in bit 24 and "was already down" in bit 30. Extended scan code 72 gives
    // 0x01480001. The virtual key is passed as 0, so the routing has to work from the scan code.
    LRESULT key(UINT message, int scan, bool extended, bool repeat)
    {
        LPARAM l = 1 | (LPARAM(scan) << 16);
        if (extended) l |= LPARAM(1) << 24;
        if (repeat) l |= LPARAM(1) << 30;
        return WndProc(window, message, 0, l);
    }

    Framework framework;
    HWND window = nullptr;
};

TEST_F(WindowProcedure, KeysReachTheCamerasAndTheCheatMatcherOnlyWhenTheyExist)
{
    key(WM_KEYDOWN, 72, true, false); // no stage: nothing
    key(WM_KEYDOWN, 30, false, false);
    EXPECT_TRUE(routed.empty());
    CameraDouble cameras;
    Cheats cheats;
    SetCameraInput(&cameras);
    // Index 72 + 128 = 200 maps to 147, the code recorded for the press and the release. Without
    // the extended mark the same key maps to 157, which is not passed on as an arrow.
    key(WM_KEYDOWN, 72, true, false);
    key(WM_KEYDOWN, 72, true, true); // auto-repeat is ignored
    key(WM_KEYUP, 72, true, false);
    key(WM_KEYDOWN, 72, false, false); // keypad 8 is no arrow
    // With no cheat sink installed this key goes nowhere. The same message gives "cheat a 1" once
    // the sink is there, which also shows that system key messages are routed like ordinary ones.
    key(WM_SYSKEYDOWN, 30, false, false);
    SetCheatKeys(&cheats);
    key(WM_SYSKEYDOWN, 30, false, false);
    key(WM_KEYUP, 30, false, false);
    EXPECT_EQ(routed, (std::vector<std::string>{"arrow 147 down", "arrow 147 up", "cheat a 1",
                                                "cheat a 0"}));
}

TEST_F(WindowProcedure, MouseMovesAreDifferencesAndCountOnlyWhileActive)
{
    CameraDouble cameras;
    SetCameraInput(&cameras);
    WndProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)); // the first only stores
    // The difference from the stored point: 13 - 10 = 3 across and 15 - 20 = -5 down.
    WndProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(13, 15));
    // While the window is inactive, even a large move must add nothing to the list.
    framework.active = 0;
    WndProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    framework.active = 1;
    WndProc(window, WM_LBUTTONDOWN, 0x4, MAKELPARAM(1, 1));
    WndProc(window, WM_RBUTTONDOWN, 0, MAKELPARAM(1, 1)); // changes nothing
    WndProc(window, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(routed,
              (std::vector<std::string>{"move 3 -5", "button down", "button up"}));
}

TEST_F(WindowProcedure, ActivationPausesAndResumesTheGame)
{
    Sound sound;
    Movie movie;
    SetSoundService(&sound);
    SetMovieService(&movie);
    WndProc(window, WM_ACTIVATE, WA_INACTIVE, 0); // not started: no sound calls
    EXPECT_EQ(framework.active, 0u);
    EXPECT_TRUE(routed.empty());
    g_initialised = 1;
    // The window's first activation, while it was never left: the movie
    // plays on.
    framework.active = 1;
    // The sound is resumed at every activation once the game has started, but the movie is stopped
    // only on a return. `active` is already 1 here, so there is no "stop movie".
    WndProc(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(routed, (std::vector<std::string>{"resume"}));
    routed.clear();
    // Leaving clears `active`, so the activation after it counts as a return and also stops the
    // movie.
    WndProc(window, WM_ACTIVATE, WA_INACTIVE, 0);
    WndProc(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(framework.active, 1u);
    EXPECT_EQ(framework.resumeFlag, 1u);
    EXPECT_EQ(routed, (std::vector<std::string>{"pause", "resume", "stop movie"}));
}

TEST_F(WindowProcedure, ClosingTheWindowEndsTheLoop)
{
    framework.PostClose();
    MSG msg;
    // The close request travels through the message queue, so nothing happens until it is pumped.
    // The null window filter takes messages for any window of this thread, and the loop ends once
    // the queue is empty.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(framework.quit, 1u);
    EXPECT_FALSE(IsWindow(window));
    // The framework must drop the handle when the window dies, or later calls would use a dead
    // one.
    EXPECT_EQ(framework.window, nullptr);
}

TEST_F(WindowProcedure, ButtonsHoldTheMouseUntilTheirRelease)
{
    struct Case
    {
        UINT down;
        UINT up;
    };
    for (const Case c : {Case{WM_LBUTTONDOWN, WM_LBUTTONUP}, Case{WM_RBUTTONDOWN, WM_RBUTTONUP}})
    {
        // The window is 100 wide and the release comes at x = 700. Only a window that holds the
        // mouse capture is sure to hear of a release outside it, so the press must take the
        // capture and the release give it back, for both buttons.
        SendMessageA(window, c.down, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(GetCapture(), window) << c.down;
        SendMessageA(window, c.up, 0, MAKELPARAM(700, 5)); // released outside
        EXPECT_EQ(GetCapture(), nullptr) << c.up;
    }
}

TEST_F(WindowProcedure, DraggingTheBorderSizesTheWindow)
{
    RECT before{};
    ASSERT_TRUE(GetWindowRect(window, &before));
    // WM_SIZING carries a pointer to the proposed outer rectangle in screen coordinates. Keeping
    // the top left corner and asking for 300 by 250 differs from the 100 by 100 window, so the
    // result shows that the procedure applied the rectangle itself.
    RECT dragged{before.left, before.top, before.left + 300, before.top + 250};
    SendMessageA(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&dragged));
    RECT after{};
    ASSERT_TRUE(GetWindowRect(window, &after));
    EXPECT_EQ(after.right - after.left, 300);
    EXPECT_EQ(after.bottom - after.top, 250);
    EXPECT_EQ(after.left, before.left) << "the drag does not move the window";
}

TEST_F(WindowProcedure, ClosingTheWindowFreesTheCursor)
{
    const RECT clip{10, 10, 50, 60};
    ASSERT_TRUE(ClipCursor(&clip));
    RECT held{};
    GetClipCursor(&held);
    ASSERT_EQ(held.right, 50);
    // The press takes the mouse capture as well, so closing has two things to give back: the
    // capture and the cursor's clip rectangle.
    SendMessageA(window, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    framework.PostClose();
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    GetClipCursor(&held);
    // What an unclipped cursor reports depends on the screen, so the test only asks that the old
    // rectangle is gone.
    EXPECT_FALSE(held.left == 10 && held.top == 10 && held.right == 50 && held.bottom == 60);
    EXPECT_EQ(GetCapture(), nullptr);
}

// --- Cameras on the test driver -------------------------------------------

class CameraSizes : public ::testing::Test
{
protected:
    // Brings the engine up in its required order: the driver before the initialisation, and the
    // video mode between opening and starting. `mode` selects one of the test driver's modes,
    // which decides whether the cameras follow the window or the mode.
    void start(RwInt32 mode)
    {
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 64 * 1024));
        ASSERT_TRUE(RwEngineOpen(&window_));
        ASSERT_TRUE(RwEngineSelectVideoMode(mode));
        ASSERT_TRUE(RwEngineStart());
    }
    void TearDown() override
    {
        // Undoes start() in reverse order. Cameras must be destroyed before this, while the engine
        // still runs.
        RwEngineStop();
        RwEngineClose();
        RwEngineDeinit();
    }
    int window_ = 0;
};

TEST_F(CameraSizes, TheViewWindowFollowsTheWindowsShape)
{
    start(0); // windowed
    // The height of the view follows from the aspect: 0.5 / (4/3) = 0.375. The third argument asks
    // for a depth raster.
    RwCamera* camera = CreateCamera(640, 480, 1, 0.5f, 4.0f / 3.0f);
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.5f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.375f);
    struct Case
    {
        CameraRect rect;
        float x, y;
    };
    // The longer side keeps 0.5 and the shorter is scaled by the window's own shape: 800 by 600
    // gives y = 0.5 * 600 / 800 = 0.375, 600 by 800 gives that value to x, and a square gives 0.5
    // to both.
    const Case cases[] = {
        {{0, 0, 800, 600}, 0.5f, 0.375f},
        {{0, 0, 600, 800}, 0.375f, 0.5f},
        {{0, 0, 500, 500}, 0.5f, 0.5f},
    };
    // Each row is copied because the viewport call takes the rectangle by non-const pointer and
    // may write to it, as an exclusive mode does.
    for (Case c : cases)
    {
        SetCameraViewport(camera, &c.rect, 0.5f, 4.0f / 3.0f);
        EXPECT_FLOAT_EQ(camera->viewWindow.x, c.x) << c.rect.width;
        EXPECT_FLOAT_EQ(camera->viewWindow.y, c.y) << c.rect.width;
        EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(camera)), c.rect.width);
        EXPECT_EQ(RwRasterGetHeight(RwCameraGetZRaster(camera)), c.rect.height);
    }
    // A zero width is refused before anything is touched; otherwise the 0.9 passed here would show
    // in the view window. A null camera is likewise ignored.
    CameraRect empty{0, 0, 0, 300};
    SetCameraViewport(camera, &empty, 0.9f, 1.0f); // changes nothing
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.5f);
    SetCameraViewport(nullptr, nullptr, 0.5f, 1.0f);
    DestroyCamera(camera);
    // Each new size needed new rasters, so a count of zero shows that the replaced ones were freed
    // as well as the last pair.
    EXPECT_EQ(testdriver::liveRasters(), 0u);
}

TEST_F(CameraSizes, AnExclusiveModeKeepsTheModesSizeAndShape)
{
    start(3); // 1024x768 exclusive
    RwCamera* camera = CreateCamera(640, 480, 0, 0.5f, 4.0f / 3.0f);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(RwCameraGetZRaster(camera), nullptr);
    // The portrait shape asked for is overruled: the mode's 1024 by 768 is written back into the
    // rectangle, and the view keeps 0.5 by 0.5 / (4/3) = 0.375 instead of turning upright.
    CameraRect rect{0, 0, 600, 800};
    SetCameraViewport(camera, &rect, 0.5f, 4.0f / 3.0f);
    EXPECT_EQ(rect.width, 1024);
    EXPECT_EQ(rect.height, 768);
    EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(camera)), 1024);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.5f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.375f);
    DestroyCamera(camera);
}

TEST_F(CameraSizes, LeavingAStageGivesTheNextStateAFreshMainCamera)
{
    start(0);
    Framework framework;
    SetFramework(&framework);
    ASSERT_EQ(framework.CreateMainCamera(), 1);
    RwCamera* camera = framework.GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->nearPlane, 10.0f);
    // Copied by value, since the matrix belongs to a camera that is replaced later in the test.
    const RwMatrix start = *RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
    EXPECT_NEAR(start.pos.x, 60.0f, 1e-4f);
    EXPECT_NEAR(start.pos.y, 100.0f, 1e-4f);
    EXPECT_NEAR(start.pos.z, -100.0f, 1e-4f);
    // A stage moves the camera; the switcher makes a new one as it leaves.
    const RwV3d away{500.0f, 0.0f, 0.0f};
    RwFrameTranslate(RwCameraGetFrame(camera), &away, rwCOMBINEPOSTCONCAT);
    struct NoStates : SceneSwitcher
    {
    } switcher;
    // The switcher obtains its states through this table. The lambda captures nothing, so it
    // converts to a plain function pointer, and each state it makes does no work beyond carrying
    // the id it was asked for.
    const GameStateFactory factory = {[](std::int32_t id) -> GameState* {
                                          struct Plain : GameState
                                          {
                                              void* OpenPack() override { return nullptr; }
                                              void ClosePack() override {}
                                              void FreeTextures() override {}
                                              void Init() override {}
                                              void Term() override {}
                                              void Enter() override {}
                                              void Leave() override {}
                                              void Render() override {}
                                              int Update(float) override { return 1; }
                                          };
                                          auto* s = new Plain;
                                          s->id = id;
                                          return s;
                                      },
                                      nullptr, nullptr, nullptr};
    SetGameStateFactory(&factory);
    switcher.RequestState(4);
    switcher.ApplyRequests();
    // Leaving state 4 for state 2 is the step that replaces the camera. The moved one stood at x =
    // 60 + 500 = 560, so finding 60 again shows that a fresh camera is in use.
    switcher.RequestState(2);
    switcher.ApplyRequests();
    const RwMatrix after = *RwFrameGetWorldMatrix(RwCameraGetFrame(framework.GetCamera()));
    EXPECT_NEAR(after.pos.x, 60.0f, 1e-4f);
    // The states are released while the factory, framework and engine are still in place. The
    // camera then goes before the framework is uninstalled, and both before TearDown stops the
    // engine.
    switcher.Release();
    SetGameStateFactory(nullptr);
    framework.DestroyMainCamera();
    EXPECT_EQ(framework.GetCamera(), nullptr);
    SetFramework(nullptr);
    EXPECT_EQ(testdriver::liveRasters(), 0u);
}
} // namespace

namespace
{
// The window procedure's sizing on the test driver's video modes.
class WindowSizes : public CameraSizes
{
protected:
    // The engine must run before the camera is made, and the camera must exist before the window
    // can send it sizes. `g_initialised` is set last, so messages sent while the window is being
    // created still find it 0.
    void open(RwInt32 mode)
    {
        start(mode);
        SetFramework(&framework);
        ASSERT_EQ(framework.CreateMainCamera(), 1);
        WNDCLASSA cls{};
        cls.lpfnWndProc = WndProc;
        cls.lpszClassName = "PomelWindowSizes";
        RegisterClassA(&cls);
        window = CreateWindowExA(0, "PomelWindowSizes", "", WS_POPUP, 0, 0, 640, 480, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        framework.window = window;
        g_initialised = 1;
    }
    void TearDown() override
    {
        // Cleared first, so that messages sent while the window is destroyed are not handled as
        // those of a running game. The camera must go before the base class stops the engine.
        g_initialised = 0;
        if (IsWindow(window)) DestroyWindow(window);
        UnregisterClassA("PomelWindowSizes", nullptr);
        framework.DestroyMainCamera();
        SetFramework(nullptr);
        win32::shutdownWindows();
        CameraSizes::TearDown();
    }
    UINT showState()
    {
        WINDOWPLACEMENT placement{};
        // Windows requires the structure's size to be filled in before the call.
        placement.length = sizeof(placement);
        EXPECT_TRUE(GetWindowPlacement(window, &placement));
        return placement.showCmd;
    }
    Framework framework;
    HWND window = nullptr;
};

TEST_F(WindowSizes, AMaximisedWindowInAnExclusiveModeReturnsToTheModesSize)
{
    open(3); // 1024x768 exclusive
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ASSERT_EQ(showState(), static_cast<UINT>(SW_SHOWMAXIMIZED));
    // Takes the capture, so that the size message below has something to release.
    SendMessageA(window, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(GetCapture(), window);
    // The 1280 by 1000 in the message is not adopted. The window returns to its normal state with
    // the mode's 1024 by 768 as client area, and the camera's raster has the same width.
    SendMessageA(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1280, 1000));
    EXPECT_EQ(GetCapture(), nullptr) << "the drag no longer holds the mouse";
    EXPECT_EQ(showState(), static_cast<UINT>(SW_SHOWNORMAL));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 768);
    EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(framework.GetCamera())), 1024);
}

TEST_F(WindowSizes, AWindowedGameFollowsTheWindowAndKeepsItsState)
{
    open(0); // windowed
    ShowWindow(window, SW_SHOWMAXIMIZED);
    SendMessageA(window, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    // Here the size in the message is adopted: the camera becomes 800 wide and its view 0.5 * 600
    // / 800 = 0.375 high. In contrast to the exclusive mode, the capture and the maximised state
    // are left alone.
    SendMessageA(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600));
    EXPECT_EQ(GetCapture(), window);
    EXPECT_EQ(showState(), static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(framework.GetCamera())), 800);
    EXPECT_FLOAT_EQ(framework.GetCamera()->viewWindow.y, 0.375f);
    SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}
} // namespace
}  // namespace framework_test
