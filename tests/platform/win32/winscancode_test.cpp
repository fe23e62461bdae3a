// Set-1 scan codes of SDL keys, in the keyboard state and in key messages.
#include "platform/win32/winscancode.h"
#include "platform/win32/winuser.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

// Keys with an extended twin on the numeric pad share a base code, and the extended one adds 128.
// KP_8 is 72 and Up is 72 + 128 = 200; Return is 28 and KP_ENTER is 156. A key that loses the 128
// would read as its twin, so the table lists both keys of such pairs.
TEST(ScanCodes, SdlKeysMapToSetOneCodesWithExtendedKeysAboveTheMainBlock)
{
    const struct
    {
        SDL_Scancode sdl;
        int code;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},      {SDL_SCANCODE_RETURN, 28},
        {SDL_SCANCODE_KP_ENTER, 156},  {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_KP_8, 72},       {SDL_SCANCODE_DOWN, 208},
        {SDL_SCANCODE_KP_2, 80},       {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_RIGHT, 205},     {SDL_SCANCODE_INSERT, 210},
        {SDL_SCANCODE_KP_0, 82},       {SDL_SCANCODE_DELETE, 211},
        {SDL_SCANCODE_KP_PERIOD, 83},  {SDL_SCANCODE_HOME, 199},
        {SDL_SCANCODE_KP_7, 71},       {SDL_SCANCODE_PAGEUP, 201},
        {SDL_SCANCODE_END, 207},       {SDL_SCANCODE_PAGEDOWN, 209},
        {SDL_SCANCODE_RCTRL, 157},     {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_RALT, 184},      {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_SLASH, 53},      {SDL_SCANCODE_KP_MULTIPLY, 55},
        {SDL_SCANCODE_KP_MINUS, 74},   {SDL_SCANCODE_KP_PLUS, 78},
        {SDL_SCANCODE_SCROLLLOCK, 70}, {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_S, 31},          {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_Z, 44},          {SDL_SCANCODE_X, 45},
        {SDL_SCANCODE_1, 2},           {SDL_SCANCODE_0, 11},
        {SDL_SCANCODE_NONUSHASH, 43},  {SDL_SCANCODE_NONUSBACKSLASH, 86},
        {SDL_SCANCODE_F10, 68},        {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::scanCodeOfSdl(c.sdl), c.code) << SDL_GetScancodeName(c.sdl);
    // The two values just outside SDL's range, one below the first and one past the last, must
    // give 0, the same answer as an unknown key, and not index a table out of bounds.
    EXPECT_EQ(win32::scanCodeOfSdl(-1), 0);
    EXPECT_EQ(win32::scanCodeOfSdl(SDL_NUM_SCANCODES), 0);
}

// A key message splits the code in two: the base code goes in bits 16 to 23 and the extended flag
// in bit 24. KP_ENTER, 156 as a single number, becomes 28 in the code bits with the flag set,
// while Return is the same 28 without it.
TEST(ScanCodes, KeyMessagesCarryTheCodeAndTheExtendedFlag)
{
    const struct
    {
        SDL_Scancode sdl;
        LPARAM bits;
    } cases[] = {
        {SDL_SCANCODE_RETURN, LPARAM(28) << 16},
        {SDL_SCANCODE_KP_ENTER, (LPARAM(28) << 16) | (LPARAM(1) << 24)},
        {SDL_SCANCODE_RCTRL, (LPARAM(29) << 16) | (LPARAM(1) << 24)},
        {SDL_SCANCODE_UP, (LPARAM(72) << 16) | (LPARAM(1) << 24)},
        {SDL_SCANCODE_KP_8, LPARAM(72) << 16},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win32::keyMessageScanBits(c.sdl), c.bits) << SDL_GetScancodeName(c.sdl);
}

// Written by keyProc and read by the test once its loop has emptied the queue.
UINT lastMessage = 0;
LPARAM lastLParam = 0;
LRESULT keyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only key messages are kept, so creation or paint traffic handled in the same loop can't
    // overwrite the values under test.
    if (message == WM_KEYDOWN || message == WM_KEYUP)
    {
        lastMessage = message;
        lastLParam = lParam;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The message loop turns SDL key events into key messages whose lParam holds
// the set-1 code, so the numeric pad's Enter and the main Enter differ only by
// the extended flag.
TEST(ScanCodes, TheMessageLoopPostsSetOneCodes)
{
    // The last argument 0 keeps a driver already set in the environment. This has to come before
    // the first window, because SDL reads the variable when its video part starts.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    WNDCLASSA cls{};
    cls.lpfnWndProc = keyProc;
    cls.lpszClassName = "PomelScanWindow";
    ASSERT_NE(RegisterClassA(&cls), 0);
    HWND w = CreateWindowExA(0, "PomelScanWindow", "scan codes", WS_POPUP, 0, 0, 16, 16, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    Uint32 id = 0;
    // SDL events name a window by SDL's own id, not by HWND, so the id is looked up by the
    // window's title. The scan stops at the first match, and id stays 0 if there is none.
    for (Uint32 i = 1; i < 256 && id == 0; ++i)
        if (SDL_Window* sw = SDL_GetWindowFromID(i);
            sw != nullptr && std::strcmp(SDL_GetWindowTitle(sw), "scan codes") == 0)
            id = i;
    ASSERT_NE(id, 0u);

    for (const auto& [sdl, sym, bits] :
         {std::tuple{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, (LPARAM(28) << 16) | (LPARAM(1) << 24)},
          std::tuple{SDL_SCANCODE_RETURN, SDLK_RETURN, LPARAM(28) << 16}})
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = id;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = sdl;
        e.key.keysym.sym = sym;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        // Cleared on each pass, so the message from the first key can't satisfy the check for the
        // second.
        lastMessage = 0;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        EXPECT_EQ(lastMessage, static_cast<UINT>(WM_KEYDOWN)) << SDL_GetScancodeName(sdl);
        // The mask keeps bits 16 to 24, the code and the extended flag: 0x011c0000 for KP_ENTER
        // and 0x001c0000 for Return.
        EXPECT_EQ(lastLParam & 0x01ff0000, bits) << SDL_GetScancodeName(sdl);
        // The low 16 bits hold the repeat count, which is 1 for a single press.
        EXPECT_EQ(lastLParam & 0xffff, 1);
    }
    // The window goes first, then the class it was made from.
    DestroyWindow(w);
    win32::shutdownWindows();
    UnregisterClassA("PomelScanWindow", nullptr);
}

} // namespace
