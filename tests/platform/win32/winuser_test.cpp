// Windows on SDL2 (headless): classes, geometry and styles, the message loop,
// timers and the clock.
#include "platform/win32/winuser.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// One call of recordingProc with its arguments as they came, so tests can check both which
// messages arrived and in what order.
struct Seen
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// One list serves the whole process, because a window procedure is a plain function with no
// fixture to write to. SetUp empties it for each test, and tests empty it again where creation
// messages would get in the way.
std::vector<Seen>& seen()
{
    static std::vector<Seen> s;
    return s;
}

LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Recorded before the default procedure runs, so a message sent from inside that procedure is
    // listed after the one that caused it.
    seen().push_back({window, message, wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

class WinUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Headless unless the caller chose a video driver.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        seen().clear();
        WNDCLASSA cls{};
        cls.lpfnWndProc = recordingProc;
        cls.lpszClassName = "PomelTestWindow";
        // The result isn't checked here; a test that creates a window fails at its own assertion
        // if the class is missing.
        RegisterClassA(&cls);
    }

    void TearDown() override
    {
        // Some tests end with their window still open, so the windows are shut down before their
        // class is unregistered.
        win32::shutdownWindows();
        UnregisterClassA("PomelTestWindow", nullptr);
    }

    static bool sawMessage(UINT message)
    {
        for (const Seen& s : seen())
            if (s.message == message) return true;
        return false;
    }
};

// SetUp has already registered PomelTestWindow. The lower-case spelling must therefore be refused
// as a duplicate, and the upper-case one must find that same class.
TEST_F(WinUser, ClassesAreRegisteredOnceAndMatchedWithoutCase)
{
    WNDCLASSA cls{};
    cls.lpfnWndProc = recordingProc;
    cls.lpszClassName = "pomeltestwindow";
    EXPECT_EQ(RegisterClassA(&cls), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr),
              nullptr);
    HWND w = CreateWindowExA(0, "POMELTESTWINDOW", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // No message loop has run, so WM_CREATE must have been sent from within CreateWindowExA
    // itself, and WM_DESTROY likewise from within DestroyWindow.
    EXPECT_TRUE(sawMessage(WM_CREATE));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(sawMessage(WM_DESTROY));
    EXPECT_FALSE(IsWindow(w));
    // A handle that is already gone is answered with FALSE.
    EXPECT_FALSE(DestroyWindow(w));
}

TEST_F(WinUser, ClientAreaIsTheOuterSizeLessTheFrameTheStylesDescribe)
{
    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT outer{0, 0, 320, 240};
    // The rectangle goes in as the wanted client area and comes out as the outer one. The frame
    // grows it outwards, so left and top turn negative, and the size to ask for is right minus
    // left, not right alone.
    ASSERT_TRUE(AdjustWindowRect(&outer, style, FALSE));
    EXPECT_LT(outer.left, 0);
    EXPECT_LT(outer.top, 0);
    HWND w =
        CreateWindowExA(0, "PomelTestWindow", "geometry", style, 30, 40, outer.right - outer.left,
                        outer.bottom - outer.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RECT client{};
    ASSERT_TRUE(GetClientRect(w, &client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    // A client rectangle starts at 0,0, so right and bottom are its width and height. They must
    // come back as the 320 by 240 that AdjustWindowRect started from.
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    RECT window{};
    ASSERT_TRUE(GetWindowRect(w, &window));
    EXPECT_EQ(window.right - window.left, outer.right - outer.left);
    EXPECT_EQ(window.bottom - window.top, outer.bottom - outer.top);

    // A pop-up has no frame.
    RECT popup{0, 0, 100, 50};
    AdjustWindowRectEx(&popup, WS_POPUP, FALSE, 0);
    EXPECT_EQ(popup.left, 0);
    EXPECT_EQ(popup.right, 100);
    DestroyWindow(w);
}

TEST_F(WinUser, ResizeThroughStylesAndSetWindowPosRestoresTheClientSize)
{
    HWND w = CreateWindowExA(0, "PomelTestWindow", "resize", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // What the driver does to return the client area to 200x150.
    LONG style = GetWindowLongA(w, GWL_STYLE);
    EXPECT_TRUE(static_cast<DWORD>(style) & WS_CAPTION);
    // The new style is written back before the frame is computed, because the call below reads the
    // styles from the window again.
    SetWindowLongA(w, GWL_STYLE, style & ~static_cast<LONG>(WS_MAXIMIZE));
    RECT r{0, 0, 200, 150};
    // GetMenu gives null for this window, so the menu argument is false and no menu row is added
    // to the height.
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), GetMenu(w) != nullptr,
                       static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)));
    // Creation may have recorded a WM_SIZE already; emptying the list makes the later check depend
    // on SetWindowPos alone.
    seen().clear();
    // SWP_NOMOVE makes the two zeros for the position count for nothing, and SWP_NOZORDER does the
    // same for the null window.
    ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                             SWP_NOMOVE | SWP_NOZORDER));
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);
    EXPECT_TRUE(sawMessage(WM_SIZE));
    EXPECT_EQ(GetMenu(w), nullptr);
    // SetWindowLongA returns the previous value, which is 0 for user data nobody has set yet.
    EXPECT_EQ(SetWindowLongA(w, GWL_USERDATA, 77), 0);
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), 77);
    DestroyWindow(w);
}

TEST_F(WinUser, ShowAndMinimise)
{
    HWND w = CreateWindowExA(0, "PomelTestWindow", "show", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // Without WS_VISIBLE at creation a window stays hidden until ShowWindow.
    EXPECT_FALSE(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)) & WS_VISIBLE);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(UpdateWindow(w));
    EXPECT_FALSE(IsIconic(w));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 0); // a minimised window has an empty client area
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    // ShowCursor returns the display count after the change. Hiding takes one off and showing puts
    // it back, so the second result is one above the first whatever the count was at the start.
    const int shown = ShowCursor(FALSE);
    EXPECT_EQ(ShowCursor(TRUE), shown + 1);
    DestroyWindow(w);
}

TEST_F(WinUser, PostedMessagesAreDispatchedToTheWindowProcedureInOrder)
{
    HWND w = CreateWindowExA(0, "PomelTestWindow", "loop", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // Drops the creation messages, so the indexes below count from the first posted message.
    seen().clear();
    ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 10, 20));
    ASSERT_TRUE(PostMessageA(w, WM_KEYDOWN, 'Q', 1));
    MSG msg{};
    // A filter leaves other messages waiting.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    int dispatched = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        // For the key, TranslateMessage queues a WM_CHAR, which the same loop then picks up on its
        // third pass. Virtual key 'Q' gives the character 'q' because Shift isn't held.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++dispatched;
    }
    EXPECT_EQ(dispatched, 3); // the user message, the key and its character
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].message, WM_USER + 1);
    EXPECT_EQ(seen()[0].wParam, 10u);
    EXPECT_EQ(seen()[1].message, WM_KEYDOWN);
    EXPECT_EQ(seen()[2].message, WM_CHAR);
    EXPECT_EQ(seen()[2].wParam, WPARAM('q'));

    // WM_CLOSE through the default procedure destroys the window.
    PostMessageA(w, WM_CLOSE, 0, 0);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_FALSE(IsWindow(w));

    // GetMessageA returns FALSE only for WM_QUIT, whose wParam carries the exit code. Fetching it
    // uses it up, so the queue is empty afterwards.
    PostQuitMessage(3);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WinUser, TimersPostOneMessageAtATimeUntilKilled)
{
    HWND w = CreateWindowExA(0, "PomelTestWindow", "timer", WS_POPUP, 0, 0, 16, 16, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // Several periods pass before the queue is read; a long period keeps the
    // next one from falling due while the queue is drained on a busy machine.
    ASSERT_NE(SetTimer(w, 42, 200, nullptr), 0u);
    // With a period of 200 ms, the timer falls due at 200 and 400 within these 450 ms, yet only
    // one WM_TIMER may be waiting. The next is due at about 600, which leaves some 150 ms to drain
    // the queue.
    Sleep(450);
    MSG msg{};
    int timers = 0;
    while (PeekMessageA(&msg, w, 0, 0, PM_REMOVE))
        if (msg.message == WM_TIMER)
        {
            EXPECT_EQ(msg.wParam, 42u);
            ++timers;
        }
    EXPECT_EQ(timers, 1);
    EXPECT_TRUE(KillTimer(w, 42));
    // The timer no longer exists, so killing it again reports FALSE.
    EXPECT_FALSE(KillTimer(w, 42));
    // Longer than one period, so a timer still alive would have posted by now.
    Sleep(250);
    EXPECT_FALSE(PeekMessageA(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE));
    DestroyWindow(w);
}

TEST(WinClock, TimeGetTimeAdvancesWithSleep)
{
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    // A period of 0 ms is out of range and is refused. Only the accepted request for 1 ms is
    // paired with a timeEndPeriod.
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    const DWORD start = timeGetTime();
    Sleep(20);
    // Unsigned subtraction gives the right difference even if the millisecond counter wraps to
    // zero between the two readings.
    const DWORD elapsed = timeGetTime() - start;
    EXPECT_GE(elapsed, 20u);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

} // namespace

namespace
{

TEST_F(WinUser, FramesAreShownScaledToTheClientArea)
{
    HWND w = CreateWindowExA(0, "PomelTestWindow", "frame", WS_POPUP | WS_VISIBLE, 0, 0, 8, 6,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // A 4x3 frame in an 8x6 client area: every pixel covers a 2x2 square.
    std::vector<std::uint32_t> frame(12);
    // Each pixel gets its own colour, so a swapped row, column or channel shows up. The last one,
    // i = 11, has red 220, green 35 and blue 11, all still within a byte.
    for (int i = 0; i < 12; ++i)
        frame[i] = 0xff000000u | std::uint32_t(i * 20) << 16 | std::uint32_t(255 - i * 20) << 8 |
                   std::uint32_t(i);
    ASSERT_TRUE(win32::presentFrame(w, frame.data(), 4, 3));
    std::vector<std::uint32_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(win32::readWindowPixels(w, shown, width, height));
    ASSERT_EQ(width, 8);
    ASSERT_EQ(height, 6);
    // Halving a window coordinate with integer division finds its source pixel. Pixel 5,3 must
    // show frame[1 * 4 + 2], which is frame[6].
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(shown[y * 8 + x], frame[(y / 2) * 4 + x / 2]) << x << "," << y;
    // The same size is copied as it is.
    std::vector<std::uint32_t> exact(48);
    // The values run up to 47 * 5 = 235, so they stay in the blue byte and no two pixels are
    // alike.
    for (int i = 0; i < 48; ++i)
        exact[i] = 0xff000000u | std::uint32_t(i * 5);
    ASSERT_TRUE(win32::presentFrame(w, exact.data(), 8, 6));
    ASSERT_TRUE(win32::readWindowPixels(w, shown, width, height));
    EXPECT_EQ(shown, exact);
    EXPECT_FALSE(win32::presentFrame(nullptr, exact.data(), 8, 6));
    DestroyWindow(w);
}

} // namespace

namespace
{
// Dispatches everything waiting.
void dispatchAll()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

TEST_F(WinUser, TheDisplaysMouseAndBorderDragsBecomeWindowMessages)
{
    HWND window = CreateWindowExA(0, "PomelTestWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Creation messages are handled and forgotten first, so what is recorded afterwards comes from
    // the two pushed events.
    dispatchAll();
    seen().clear();
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = 0;
    // The one window the layer made is the newest SDL window.
    for (Uint32 sdlId = 1; sdlId < 64; ++sdlId)
        if (SDL_GetWindowFromID(sdlId) != nullptr) wheel.wheel.windowID = sdlId;
    ASSERT_NE(wheel.wheel.windowID, 0u);
    // One notch towards the user, which is negative in SDL and in Windows alike.
    wheel.wheel.y = -1;
    SDL_PushEvent(&wheel);
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.windowID = wheel.wheel.windowID;
    resized.window.event = SDL_WINDOWEVENT_RESIZED;
    SDL_PushEvent(&resized);
    dispatchAll();

    bool sawWheel = false;
    bool sawSizing = false;
    RECT outline{};
    ASSERT_TRUE(GetWindowRect(window, &outline));
    for (const Seen& s : seen())
    {
        if (s.message == WM_MOUSEWHEEL)
        {
            sawWheel = true;
            // The wheel distance is a signed value in the high word. Without the cast to 16 signed
            // bits, -120 would read as 65416.
            EXPECT_EQ(static_cast<std::int16_t>(HIWORD(s.wParam)), -WHEEL_DELTA);
        }
        if (s.message == WM_SIZING)
        {
            sawSizing = true;
            const auto* dragged = reinterpret_cast<const RECT*>(s.lParam);
            ASSERT_NE(dragged, nullptr);
            // Nothing has really changed the window's size, so the rectangle sent with WM_SIZING
            // must measure the same as the outer window.
            EXPECT_EQ(dragged->right - dragged->left, outline.right - outline.left);
            EXPECT_EQ(dragged->bottom - dragged->top, outline.bottom - outline.top);
        }
    }
    // The checks inside the loop run only if the messages came; these two flags make their absence
    // a failure.
    EXPECT_TRUE(sawWheel);
    EXPECT_TRUE(sawSizing);
}

TEST_F(WinUser, AMaximisedWindowTakesThePlaceItIsSent)
{
    HWND window = CreateWindowExA(0, "PomelTestWindow", "", WS_POPUP, 0, 0, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement expects the caller to fill in the structure's length beforehand.
    placement.length = sizeof(placement);
    ShowWindow(window, SW_SHOWMAXIMIZED);
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZE);
    // Minimised and restored, it is maximised again.
    ShowWindow(window, SW_MINIMIZE);
    // SW_RESTORE on a minimised window goes back to the state it had before, here maximised, and
    // not straight to the normal size.
    ShowWindow(window, SW_RESTORE);
    GetWindowPlacement(window, &placement);
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));

    WINDOWPOS pos{window, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER};
    // The message is sent by hand and reaches the default procedure through recordingProc.
    // Handling it must end the maximised state and apply the 640 by 480 given in pos. A pop-up has
    // no frame, so the client area gets that whole size.
    SendMessageA(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    GetWindowPlacement(window, &placement);
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(WinUser, CaptureAndClipLastUntilReleasedOrTheWindowGoes)
{
    HWND window = CreateWindowExA(0, "PomelTestWindow", "", WS_POPUP, 0, 0, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // SetCapture returns the window that held the mouse before: none the first time, then the
    // window itself.
    EXPECT_EQ(SetCapture(window), nullptr);
    EXPECT_EQ(GetCapture(), window);
    EXPECT_EQ(SetCapture(window), window);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    // Captured again, so that the destruction below has a capture to end.
    SetCapture(window);
    const RECT clip{5, 6, 100, 90};
    ClipCursor(&clip);
    RECT held{};
    GetClipCursor(&held);
    EXPECT_EQ(held.left, 5);
    EXPECT_EQ(held.bottom, 90);
    DestroyWindow(window);
    EXPECT_EQ(GetCapture(), nullptr) << "a window that is gone holds no mouse";
    ClipCursor(nullptr);
    GetClipCursor(&held);
    // The free area depends on the display, so the test only asks that the old rectangle is no
    // longer reported.
    EXPECT_FALSE(held.left == 5 && held.bottom == 90);
}
} // namespace
