// A small window the input devices can bind to, on SDL's dummy video driver
// unless the environment chose another. Every test that opens devices needs
// one; closing shuts the window layer down so the next test starts clean.
#pragma once

#include "platform/win32/winuser.h"

#include <cstdlib>

namespace testsupport
{

inline LRESULT quietWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

inline HWND openQuietWindow(const char* className)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    WNDCLASSA cls{};
    cls.lpfnWndProc = quietWindowProc;
    cls.lpszClassName = className;
    RegisterClassA(&cls);
    return CreateWindowExA(0, className, "input", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                           nullptr);
}

inline void closeQuietWindows(const char* className)
{
    win32::shutdownWindows();
    UnregisterClassA(className, nullptr);
}

} // namespace testsupport
