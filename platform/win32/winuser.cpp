// Windows and the message loop on SDL2.
#include "platform/win32/winuser.h"
#include "platform/win32/winscancode.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The record behind a window handle. CreateWindowExA allocates it and DestroyWindow frees it; in
// between it is listed in State::windows. A handle from a caller must pass isWindow before it is
// dereferenced, since it may already be freed.
struct HWND__
{
    SDL_Window* sdl = nullptr;
    // SDL events name their window by this id, and windowOfSdl maps it back to the record.
    Uint32 sdlId = 0;
    WNDPROC proc = nullptr;
    // Kept without the visible, maximised and minimised bits; GetWindowLongA adds those from the
    // live state.
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG userData = 0;
    HMENU menu = nullptr;
    // Both flags can be set at once: a minimised window that is also marked maximised comes back
    // maximised.
    bool minimised = false;
    bool maximised = false;
    // The dragged rectangle a posted WM_SIZING points at.
    RECT sizing = {};
};

namespace
{
// A timer is identified by its window and id together; thread timers have a null window.
struct Timer
{
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    // A timeGetTime value, which wraps, so it is compared by signed difference and never with a
    // plain less-than.
    DWORD due;
};

// The one set of window state for the process. Nothing here takes a lock, so windows, messages and
// timers must be used from one thread.
struct State
{
    std::map<std::string, WNDCLASSA> classes; // by lower-case name
    std::vector<HWND> windows;
    std::deque<MSG> queue;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    // Quit is a flag and not a queued message, so PeekMessageA can hold it back until no queued
    // message matches.
    bool quitPosted = false;
    int quitCode = 0;
    int cursorCount = 0;
    bool videoStarted = false;
    HWND capture = nullptr;
    bool clipped = false;
    RECT clip = {};
};

State& state()
{
    static State s;
    return s;
}

std::string lower(LPCSTR text)
{
    // A null name becomes an empty one. The cast below matters because tolower is undefined for
    // negative char values.
    std::string s = text ? text : "";
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Called by CreateWindowExA, so the display is not opened before the first window. A failed start
// leaves the flag clear and the next window tries again.
bool startVideo()
{
    State& s = state();
    if (s.videoStarted) return true;
    // Frames reach a window through the window surface; a plain software
    // framebuffer keeps that path free of any graphics library.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    s.videoStarted = true;
    return true;
}

bool isWindow(HWND window)
{
    // Only compares pointer values, so it can be asked about a handle that has already been freed.
    const auto& w = state().windows;
    return window != nullptr && std::find(w.begin(), w.end(), window) != w.end();
}

HWND windowOfSdl(Uint32 id)
{
    for (HWND w : state().windows)
        if (w->sdlId == id) return w;
    // Events still arriving for a destroyed window end up here, and translateEvent drops them.
    return nullptr;
}

// The frame around the client area that the styles describe.
RECT frameInsets(DWORD style, bool menu)
{
    // The thickest matching style wins; the borders do not add up.
    LONG border = 0;
    if (style & WS_THICKFRAME)
        border = 4;
    else if (style & WS_DLGFRAME)
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    // WS_CAPTION is made of several bits that also have meanings of their own, so the whole mask
    // must be present. A thick frame with caption and menu has insets of 4 on three sides and 4 +
    // 19 + 19 = 42 at the top.
    const LONG caption = (style & WS_CAPTION) == WS_CAPTION ? 19 : 0;
    const LONG menuBar = menu ? 19 : 0;
    return RECT{border, border + caption + menuBar, border, border};
}

// Appends without checking the window; callers pass a live one, or null for a message that belongs
// to no window.
void post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = timeGetTime();
    state().queue.push_back(m);
}

WPARAM virtualKey(SDL_Keycode key)
{
    // Letters map to their upper-case codes whatever the shift state, so SDLK_a + 1 gives 'B'. The
    // key follows the keyboard layout, whereas the scan bits added in translateEvent follow the
    // physical key.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    switch (key)
    {
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        case SDLK_PAUSE:
            return VK_PAUSE;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_END:
            return VK_END;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_INSERT:
            return VK_INSERT;
        case SDLK_DELETE:
            return VK_DELETE;
        default:
            // Zero means the key has no code here, and translateEvent then posts nothing for it.
            return 0;
    }
}

// The key states a mouse message carries.
WPARAM mouseKeys()
{
    // Reads the state at the time the event is translated, not a state stored in the event.
    WPARAM keys = 0;
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    if (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) keys |= MK_LBUTTON;
    if (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) keys |= MK_RBUTTON;
    const SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT) keys |= MK_SHIFT;
    if (mods & KMOD_CTRL) keys |= MK_CONTROL;
    return keys;
}

// Keeps the cursor of one window inside the clip (or frees it).
void applyClip(HWND window)
{
    const State& s = state();
    if (!s.clipped)
    {
        // A null rectangle lifts the restriction for this window.
        SDL_SetWindowMouseRect(window->sdl, nullptr);
        return;
    }
    // The clip is in screen coordinates but SDL wants it relative to the window: a clip starting
    // at 300 with the window at 100 becomes 200. The conversion uses the window's position at the
    // time of this call.
    int x = 0, y = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    const SDL_Rect area{static_cast<int>(s.clip.left) - x, static_cast<int>(s.clip.top) - y,
                        static_cast<int>(s.clip.right - s.clip.left),
                        static_cast<int>(s.clip.bottom - s.clip.top)};
    SDL_SetWindowMouseRect(window->sdl, &area);
}

// Turns one SDL event into zero, one or two queued messages. It never calls a window procedure;
// that waits for DispatchMessageA. Events for unknown windows are dropped.
void translateEvent(const SDL_Event& e)
{
    switch (e.type)
    {
        case SDL_WINDOWEVENT:
        {
            HWND w = windowOfSdl(e.window.windowID);
            if (w == nullptr) break;
            switch (e.window.event)
            {
                case SDL_WINDOWEVENT_CLOSE:
                    post(w, WM_CLOSE, 0, 0);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // The client width goes in the low word and the height in the high word of
                    // lParam.
                    post(w, WM_SIZE, SIZE_RESTORED,
                         MAKELPARAM(static_cast<WORD>(e.window.data1),
                                    static_cast<WORD>(e.window.data2)));
                    break;
                case SDL_WINDOWEVENT_RESIZED:
                {
                    // The user dragged the border: the window's new outline.
                    RECT outline{};
                    GetWindowRect(w, &outline);
                    // The message carries a pointer to this field, so the rectangle must outlive
                    // the queue entry. If two resizes are waiting, both messages show the latest
                    // outline.
                    w->sizing = outline;
                    post(w, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&w->sizing));
                    break;
                }
                case SDL_WINDOWEVENT_MINIMIZED:
                    w->minimised = true;
                    post(w, WM_SIZE, SIZE_MINIMIZED, 0);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                {
                    // Restoring a minimised window keeps it maximised when it was.
                    if (e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
                        w->maximised = true;
                    else if (!w->minimised)
                        w->maximised = false;
                    // Cleared only after the test above has used it. For a maximised window that
                    // was minimised, the first restore keeps the maximised flag and a second one
                    // clears it.
                    w->minimised = false;
                    int cw = 0, ch = 0;
                    SDL_GetWindowSize(w->sdl, &cw, &ch);
                    post(w, WM_SIZE,
                         e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SIZE_MAXIMIZED
                                                                     : SIZE_RESTORED,
                         MAKELPARAM(static_cast<WORD>(cw), static_cast<WORD>(ch)));
                    break;
                }
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // On gaining focus the application message goes before the window message; on
                    // losing it the order is reversed.
                    post(w, WM_ACTIVATEAPP, TRUE, 0);
                    post(w, WM_ACTIVATE, WA_ACTIVE, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    post(w, WM_ACTIVATE, WA_INACTIVE, 0);
                    post(w, WM_ACTIVATEAPP, FALSE, 0);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    post(w, WM_PAINT, 0, 0);
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            HWND w = windowOfSdl(e.key.windowID);
            const WPARAM vk = virtualKey(e.key.keysym.sym);
            if (w == nullptr || vk == 0) break;
            const bool down = e.type == SDL_KEYDOWN;
            const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            // The low bits hold a repeat count, which is always 1 here because each SDL repeat
            // posts its own message.
            LPARAM l = 1 | win32::keyMessageScanBits(e.key.keysym.scancode);
            // Bit 30 says the key was already down and bit 31 that it is being released: a first
            // press sets neither, a repeat sets bit 30, a release sets both.
            if (e.key.repeat || !down) l |= LPARAM(1) << 30;
            if (!down) l |= LPARAM(1) << 31;
            // Keys pressed with Alt held take the system variants, for which TranslateMessage
            // makes no character.
            const UINT message =
                alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
            post(w, message, vk, l);
            break;
        }
        case SDL_MOUSEMOTION:
        {
            if (HWND w = windowOfSdl(e.motion.windowID))
                post(w, WM_MOUSEMOVE, 0,
                     MAKELPARAM(static_cast<WORD>(e.motion.x), static_cast<WORD>(e.motion.y)));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        {
            HWND w = windowOfSdl(e.button.windowID);
            if (w == nullptr) break;
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            UINT message = 0;
            if (e.button.button == SDL_BUTTON_LEFT)
                message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            else if (e.button.button == SDL_BUTTON_RIGHT)
                message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            // Buttons other than left and right leave the message at 0 and are not reported.
            if (message)
                post(w, message, mouseKeys(),
                     MAKELPARAM(static_cast<WORD>(e.button.x), static_cast<WORD>(e.button.y)));
            break;
        }
        case SDL_MOUSEWHEEL:
        {
            HWND w = windowOfSdl(e.wheel.windowID);
            // Purely horizontal scrolling has a y of 0 and posts nothing.
            if (w == nullptr || e.wheel.y == 0) break;
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            // The delta is signed but travels in an unsigned high word: one notch down with a
            // WHEEL_DELTA of 120 is -120, stored as 0xFF88. The receiver must read it back as a
            // signed 16-bit value.
            const auto delta = static_cast<std::int16_t>(e.wheel.y * WHEEL_DELTA);
            post(w, WM_MOUSEWHEEL,
                 mouseKeys() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16),
                 MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
            break;
        }
        default:
            break;
    }
}

// Moves everything SDL has waiting into the message queue, then adds messages for timers that are
// due. Each PeekMessageA runs it first, so timers advance only while the program asks for
// messages.
void pump()
{
    State& s = state();
    if (s.videoStarted)
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            translateEvent(e);
    }
    const DWORD now = timeGetTime();
    for (Timer& t : s.timers)
    {
        // The signed difference works across the wrap of the clock: due 0xFFFFFFF0 and now 0x10
        // gives 32, which is due. It holds for gaps below 2^31 milliseconds.
        if (static_cast<LONG>(now - t.due) < 0) continue;
        // Counted from now, so missed ticks are not made up: a 50 ms timer due at 100 but pumped
        // at 270 fires once and is next due at 320.
        t.due = now + t.elapse;
        // A timer has at most one message waiting.
        const bool waiting =
            std::any_of(s.queue.begin(), s.queue.end(),
                        [&](const MSG& m) {
                            return m.message == WM_TIMER && m.hwnd == t.window && m.wParam == t.id;
                        });
        if (!waiting) post(t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
    }
}

bool matches(const MSG& m, HWND window, UINT filterMin, UINT filterMax)
{
    // A null window accepts messages for every window and for none; two zero filters accept every
    // message, and otherwise both ends of the range are included.
    if (window != nullptr && m.hwnd != window) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

void killTimersOf(HWND window)
{
    auto& timers = state().timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == window; }),
                 timers.end());
}
} // namespace

// ---------------------------------------------------------------------------
// Classes and windows

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        windowClass->lpfnWndProc == nullptr)
        return 0;
    State& s = state();
    const std::string name = lower(windowClass->lpszClassName);
    // A name already registered in any mix of case is refused, and the first registration stays.
    if (name.empty() || s.classes.count(name)) return 0;
    // Copies the structure but not what its pointers refer to; the key holds its own copy of the
    // name.
    s.classes[name] = *windowClass;
    // The count is taken after the insertion, so the first class gets 0xC001 and success is never
    // 0.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    // Windows already created keep working, because each one copied the procedure from its class.
    return state().classes.erase(lower(className)) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU menu, HINSTANCE, LPVOID param)
{
    State& s = state();
    auto cls = s.classes.find(lower(className));
    // The class is looked up first, so an unknown name fails without starting video.
    if (cls == s.classes.end() || !startVideo()) return nullptr;
    const RECT in = frameInsets(style, menu != nullptr);
    // A default width makes the client area 640 by 480 and ignores the height passed in.
    if (width == CW_USEDEFAULT)
    {
        width = 640 + in.left + in.right;
        height = 480 + in.top + in.bottom;
    }
    // The caller gives the outer size, and SDL is given the client size, kept at 1 or more when
    // the frame would use up everything.
    const int clientW = std::max(1, width - static_cast<int>(in.left + in.right));
    const int clientH = std::max(1, height - static_cast<int>(in.top + in.bottom));
    // x alone decides the default placement; y is not looked at for CW_USEDEFAULT.
    const int sx = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED)
                                      : x + static_cast<int>(in.left);
    const int sy = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED)
                                      : y + static_cast<int>(in.top);
    // Created hidden, so that nothing shows before WM_CREATE has been accepted.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    if ((style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* sdl =
        SDL_CreateWindow(windowName ? windowName : "", sx, sy, clientW, clientH, flags);
    if (sdl == nullptr) return nullptr;
    HWND window = new HWND__;
    window->sdl = sdl;
    window->sdlId = SDL_GetWindowID(sdl);
    window->proc = cls->second.lpfnWndProc;
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->menu = menu;
    // The window must be listed before WM_CREATE is sent, or every call its procedure makes on the
    // handle would fail the isWindow test.
    s.windows.push_back(window);
    // lParam is the creation parameter itself, not a pointer to a structure holding it. A result
    // of -1 destroys the window, which also sends WM_DESTROY.
    if (window->proc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1)
    {
        DestroyWindow(window);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

BOOL DestroyWindow(HWND window)
{
    if (!isWindow(window)) return FALSE;
    // Sent while the window is still listed and its SDL window exists, so the handler can still
    // use the handle.
    window->proc(window, WM_DESTROY, 0, 0);
    State& s = state();
    // The position is looked up only now, because the handler may have created or destroyed other
    // windows.
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), window));
    // Waiting messages go before the record is freed; a WM_SIZING among them points into it.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                 [&](const MSG& m) { return m.hwnd == window; }),
                  s.queue.end());
    killTimersOf(window);
    if (s.capture == window)
    {
        // Clears the capture so that GetCapture cannot return the freed handle.
        s.capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
    SDL_DestroyWindow(window->sdl);
    delete window;
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return isWindow(window) ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_CLOSE) DestroyWindow(window);
    // No window manager applied the record before it was sent: the window
    // takes it here (a maximised window is restored to its size).
    if (message == WM_WINDOWPOSCHANGED && lParam != 0 && isWindow(window))
    {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        // The restore comes before the new size is applied. A record with SWP_NOSIZE leaves the
        // window maximised.
        if (window->maximised && !(pos->flags & SWP_NOSIZE))
        {
            window->maximised = false;
            SDL_RestoreWindow(window->sdl);
        }
        // Only the no-size and no-move bits are passed on. A change of client size sends WM_SIZE
        // from inside this call.
        SetWindowPos(window, nullptr, pos->x, pos->y, pos->cx, pos->cy,
                     pos->flags & (SWP_NOSIZE | SWP_NOMOVE));
    }
    return 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The procedure runs at once, ahead of anything queued, and its result is returned.
    if (!isWindow(window)) return 0;
    return window->proc(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null window is accepted: the message is queued and PeekMessageA can return it, but
    // DispatchMessageA has no procedure to give it to.
    if (window != nullptr && !isWindow(window)) return FALSE;
    post(window, message, wParam, lParam);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Geometry and styles

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD)
{
    if (rect == nullptr) return FALSE;
    const RECT in = frameInsets(style, menu != FALSE);
    // Grows a client rectangle to its outline, the reverse of the subtraction in CreateWindowExA.
    // With a thick frame and caption, {0, 0, 640, 480} becomes {-4, -23, 644, 484}.
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    if (!isWindow(window) || rect == nullptr) return FALSE;
    int w = 0, h = 0;
    // A minimised window reports an empty client area, whatever size SDL still holds for it.
    if (!window->minimised) SDL_GetWindowSize(window->sdl, &w, &h);
    *rect = RECT{0, 0, w, h};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    if (!isWindow(window) || rect == nullptr) return FALSE;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    // SDL's position and size are those of the client area. The frame is the calculated one, so
    // the result agrees with AdjustWindowRect and SetWindowPos whatever the desktop draws.
    const RECT in = frameInsets(window->style, window->menu != nullptr);
    *rect = RECT{x - in.left, y - in.top, x + w + in.right, y + h + in.bottom};
    return TRUE;
}

BOOL IsIconic(HWND window)
{
    if (!isWindow(window)) return FALSE;
    // Either source is enough: ShowWindow sets the field at once, while SDL's flag may follow
    // later.
    return window->minimised || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED) ? TRUE
                                                                                         : FALSE;
}

LONG GetWindowLongA(HWND window, int index)
{
    if (!isWindow(window)) return 0;
    switch (index)
    {
        case GWL_STYLE:
        {
            DWORD style = window->style;
            const Uint32 flags = SDL_GetWindowFlags(window->sdl);
            // The state bits are worked out on each call, so they follow changes the user makes
            // through the desktop.
            if (flags & SDL_WINDOW_SHOWN) style |= WS_VISIBLE;
            if ((flags & SDL_WINDOW_MAXIMIZED) || window->maximised) style |= WS_MAXIMIZE;
            if (window->minimised) style |= WS_MINIMIZE;
            return static_cast<LONG>(style);
        }
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->exStyle);
        case GWL_USERDATA:
            return window->userData;
        default:
            return 0;
    }
}

LONG SetWindowLongA(HWND window, int index, LONG value)
{
    if (!isWindow(window)) return 0;
    // Read before anything changes, so the returned style includes the visible, maximised and
    // minimised bits as they were.
    const LONG old = GetWindowLongA(window, index);
    switch (index)
    {
        case GWL_STYLE:
        {
            const DWORD style = static_cast<DWORD>(value);
            window->style = style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
            SDL_SetWindowBordered(window->sdl,
                                  (style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
            SDL_SetWindowResizable(window->sdl, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
            const Uint32 flags = SDL_GetWindowFlags(window->sdl);
            // Taking WS_MAXIMIZE out of the style restores a maximised window. Putting it in does
            // not maximise one, and changing WS_VISIBLE does not show or hide.
            if (((flags & SDL_WINDOW_MAXIMIZED) || window->maximised) && !(style & WS_MAXIMIZE))
            {
                window->maximised = false;
                SDL_RestoreWindow(window->sdl);
            }
            break;
        }
        case GWL_EXSTYLE:
            window->exStyle = static_cast<DWORD>(value);
            break;
        case GWL_USERDATA:
            window->userData = value;
            break;
        default:
            return 0;
    }
    return old;
}

HMENU GetMenu(HWND window)
{
    return isWindow(window) ? window->menu : nullptr;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    if (!isWindow(window)) return FALSE;
    const RECT in = frameInsets(window->style, window->menu != nullptr);
    if (!(flags & SWP_NOSIZE))
    {
        const int cw = std::max(1, width - static_cast<int>(in.left + in.right));
        const int ch = std::max(1, height - static_cast<int>(in.top + in.bottom));
        int ow = 0, oh = 0;
        // The old size is read before the change, so that WM_SIZE is sent only when the client
        // size differs. It goes straight to the procedure, before the window is moved or shown.
        SDL_GetWindowSize(window->sdl, &ow, &oh);
        SDL_SetWindowSize(window->sdl, cw, ch);
        if (cw != ow || ch != oh)
            window->proc(window, WM_SIZE, SIZE_RESTORED,
                         MAKELPARAM(static_cast<WORD>(cw), static_cast<WORD>(ch)));
    }
    // The caller's position is that of the outline; the insets move it to the client corner SDL
    // expects.
    if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(window->sdl, x + in.left, y + in.top);
    if (flags & SWP_SHOWWINDOW) SDL_ShowWindow(window->sdl);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command)
{
    if (!isWindow(window)) return FALSE;
    // Taken before the command runs, because the result tells whether the window was visible
    // earlier, not whether the call worked.
    const BOOL wasVisible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
    switch (command)
    {
        case SW_HIDE:
            SDL_HideWindow(window->sdl);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            SDL_ShowWindow(window->sdl);
            SDL_MinimizeWindow(window->sdl);
            // Set at once instead of waiting for SDL's event, so GetClientRect and IsIconic agree
            // straight away. The maximised flag is left alone, for a later restore.
            window->minimised = true;
            break;
        case SW_SHOWMAXIMIZED:
            SDL_ShowWindow(window->sdl);
            SDL_MaximizeWindow(window->sdl);
            window->minimised = false;
            window->maximised = true;
            break;
        case SW_RESTORE:
            SDL_ShowWindow(window->sdl);
            SDL_RestoreWindow(window->sdl);
            // A minimised window comes back as it was; a maximised one normal.
            if (!window->minimised) window->maximised = false;
            window->minimised = false;
            break;
        default:
            // Every other command just shows the window and leaves the maximised flag as it is.
            SDL_ShowWindow(window->sdl);
            window->minimised = false;
            break;
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window)
{
    // Draws nothing; WM_PAINT is posted when SDL reports the window exposed.
    return isWindow(window) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    if (!isWindow(window)) return FALSE;
    SDL_SetWindowTitle(window->sdl, text ? text : "");
    return TRUE;
}

int ShowCursor(BOOL show)
{
    State& s = state();
    // A counter, not a switch: two hides take it to -2, and two shows are needed before the cursor
    // returns at 0. Before video starts only the count changes.
    s.cursorCount += show ? 1 : -1;
    if (s.videoStarted) SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return s.cursorCount;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    if (!isWindow(window) || placement == nullptr) return FALSE;
    placement->flags = 0;
    // Minimised is tested first, since a window can carry both flags.
    placement->showCmd = window->minimised   ? SW_SHOWMINIMIZED
                         : window->maximised ? SW_SHOWMAXIMIZED
                                             : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    GetWindowRect(window, &placement->rcNormalPosition);
    return TRUE;
}

HWND SetCapture(HWND window)
{
    State& s = state();
    const HWND previous = s.capture;
    // An invalid window, null included, leaves the current capture in place.
    if (!isWindow(window)) return previous;
    s.capture = window;
    // Without a display there is nothing to capture; the state still holds.
    SDL_CaptureMouse(SDL_TRUE);
    return previous;
}

BOOL ReleaseCapture()
{
    State& s = state();
    if (s.capture != nullptr && s.videoStarted) SDL_CaptureMouse(SDL_FALSE);
    s.capture = nullptr;
    return TRUE;
}

HWND GetCapture()
{
    return state().capture;
}

BOOL ClipCursor(const RECT* rect)
{
    State& s = state();
    // A null, empty or inverted rectangle frees the cursor. Only a usable one replaces the stored
    // clip.
    s.clipped = rect != nullptr && rect->right > rect->left && rect->bottom > rect->top;
    if (s.clipped) s.clip = *rect;
    for (HWND w : s.windows)
        applyClip(w);
    return TRUE;
}

BOOL GetClipCursor(RECT* rect)
{
    if (rect == nullptr) return FALSE;
    const State& s = state();
    if (s.clipped)
    {
        *rect = s.clip;
        return TRUE;
    }
    // With no clip set the answer is the bounds of the first display, or an empty rectangle before
    // video starts.
    SDL_Rect desktop{0, 0, 0, 0};
    if (s.videoStarted) SDL_GetDisplayBounds(0, &desktop);
    *rect = RECT{desktop.x, desktop.y, desktop.x + desktop.w, desktop.y + desktop.h};
    return TRUE;
}

// ---------------------------------------------------------------------------
// The message loop

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr) return FALSE;
    pump();
    State& s = state();
    // Takes the oldest message that matches and leaves the ones skipped in their order.
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
    {
        if (!matches(*it, window, filterMin, filterMax)) continue;
        *msg = *it;
        // Erasing invalidates the iterator, so the function must return without advancing it.
        if (removeFlags & PM_REMOVE) s.queue.erase(it);
        return TRUE;
    }
    // Reached only when no queued message matches, so quit comes after them. The window filter
    // does not apply to it, but the message range does.
    if (s.quitPosted &&
        ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax)))
    {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(s.quitCode);
        msg->time = timeGetTime();
        // Looking without PM_REMOVE keeps the quit pending for the next call.
        if (removeFlags & PM_REMOVE) s.quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr) return -1;
    // Waits in short steps, because a due timer is noticed only when PeekMessageA pumps. The null
    // event pointer leaves the arriving event in SDL's queue for that pump.
    while (!PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE))
    {
        if (state().videoStarted)
            SDL_WaitEventTimeout(nullptr, 5);
        else
            Sleep(1);
    }
    // Quit ends the usual loop with FALSE. A null msg gives -1, which is not zero, so a loop
    // testing only for nonzero would go on.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
    const WPARAM vk = msg->wParam;
    // Shift is read now, not when the key was pressed. It affects letters only: 'A' (0x41) gives
    // 'a' (0x61) without it, and digits stay digits.
    const bool shift = state().videoStarted && (SDL_GetModState() & KMOD_SHIFT);
    WPARAM ch = 0;
    if (vk >= 'A' && vk <= 'Z')
        ch = shift ? vk : vk - 'A' + 'a';
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK ||
             vk == VK_ESCAPE || vk == VK_TAB)
        ch = vk;
    if (ch == 0) return FALSE;
    // The character goes to the end of the queue, behind messages already waiting, and carries the
    // key's scan bits.
    post(msg->hwnd, WM_CHAR, ch, msg->lParam);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr) return 0;
    // A timer with a callback bypasses the window procedure. This is tested before the window,
    // because a thread timer has a null one.
    if (msg->message == WM_TIMER && msg->lParam != 0)
    {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!isWindow(msg->hwnd)) return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    state().quitPosted = true;
    state().quitCode = exitCode;
}

// ---------------------------------------------------------------------------
// Timers and the clock

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    State& s = state();
    // Zero means failure, so the returns below turn a window timer with id 0 into a nonzero
    // result.
    if (window != nullptr && !isWindow(window)) return 0;
    // Thread timers get an id of their own.
    if (window == nullptr) id = s.nextTimerId++;
    // An interval of 0 is raised to 1 ms, so the timer is never due again at the moment it fires.
    const DWORD due = timeGetTime() + std::max<UINT>(elapse, 1);
    // Setting the same window and id again replaces the interval and callback and restarts the
    // wait, instead of adding a second timer.
    for (Timer& t : s.timers)
        if (t.window == window && t.id == id)
        {
            t = Timer{window, id, std::max<UINT>(elapse, 1), proc, due};
            return window ? 1 : id;
        }
    s.timers.push_back(Timer{window, id, std::max<UINT>(elapse, 1), proc, due});
    return window ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    auto& timers = state().timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    auto& queue = state().queue;
    // A tick already queued is removed too, so none arrives after the timer is killed.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const MSG& m) {
                                   return m.message == WM_TIMER && m.hwnd == window &&
                                          m.wParam == id;
                               }),
                queue.end());
    return TRUE;
}

DWORD timeGetTime()
{
    using namespace std::chrono;
    // Time counts from the first call, on a clock that changes of the system time do not move. The
    // 32-bit result wraps after about 49.7 days.
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

MMRESULT timeBeginPeriod(UINT period)
{
    // No timer resolution changes; only a period of 0 is refused.
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------------------

namespace win32
{
bool presentFrame(HWND window, const std::uint32_t* pixels, int width, int height)
{
    if (!isWindow(window) || pixels == nullptr || width <= 0 || height <= 0) return false;
    // This surface belongs to the window and must not be freed here; only the wrapper around the
    // caller's pixels is.
    SDL_Surface* target = SDL_GetWindowSurface(window->sdl);
    if (target == nullptr) return false;
    // Wraps the pixels without copying, so they need to stay valid only during this call. Rows
    // must be packed, each width * 4 bytes long.
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(pixels), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (frame == nullptr) return false;
    // Without this the alpha byte would count, and pixels with alpha 0 would leave the old picture
    // showing.
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    int result;
    // Equal sizes are copied directly; otherwise the frame is stretched to the window without
    // keeping its proportions.
    if (target->w == width && target->h == height)
        result = SDL_BlitSurface(frame, nullptr, target, nullptr);
    else
        result = SDL_BlitScaled(frame, nullptr, target, nullptr);
    SDL_FreeSurface(frame);
    return result == 0 && SDL_UpdateWindowSurface(window->sdl) == 0;
}

// Paces the caller with a clock at the display's refresh rate; it does not wait on the display
// itself.
void waitForVerticalBlank(HWND window)
{
    if (!isWindow(window)) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    // Drivers that show nothing have no refresh to wait for, so frames run unpaced there.
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0)
        return;
    int hz = 60;
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(window->sdl, &mode) == 0 && mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    // One deadline is shared by all windows. It starts at 0, so the first call does not wait.
    static Uint64 next = 0;
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 period = frequency / static_cast<Uint64>(hz);
    const Uint64 now = SDL_GetPerformanceCounter();
    // The wait is cut to whole milliseconds, so with 5.9 ms left it asks for 5. The next deadline
    // still builds on the exact value, so the rounding does not add up.
    if (now < next) SDL_Delay(static_cast<Uint32>((next - now) * 1000 / frequency));
    // A caller more than a period late starts a new cadence instead of
    // catching up with frames it missed.
    next = std::max(now, next) + period;
}

bool readWindowPixels(HWND window, std::vector<std::uint32_t>& pixels, int& width, int& height)
{
    if (!isWindow(window)) return false;
    SDL_Surface* shown = SDL_GetWindowSurface(window->sdl);
    if (shown == nullptr) return false;
    // Works on a converted copy, which gives callers the same pixel format whatever the window
    // uses.
    SDL_Surface* copy = SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_ARGB8888, 0);
    if (copy == nullptr) return false;
    width = copy->w;
    height = copy->h;
    pixels.resize(std::size_t(width) * height);
    SDL_LockSurface(copy);
    for (int y = 0; y < height; ++y)
    {
        // Rows are found through the pitch, which may be larger than width * 4; the output is
        // packed with no gaps.
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const Uint8*>(copy->pixels) + std::size_t(y) * copy->pitch);
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y) * width + x] = row[x] | 0xff000000u;
    }
    SDL_UnlockSurface(copy);
    SDL_FreeSurface(copy);
    return true;
}

void shutdownWindows()
{
    State& s = state();
    // Each DestroyWindow takes its window out of the list, which ends the loop. WM_DESTROY
    // handlers still run, so the state below is cleared only afterwards.
    while (!s.windows.empty())
        DestroyWindow(s.windows.back());
    // Messages and timers that belong to no window are still left at this point.
    s.queue.clear();
    s.timers.clear();
    // A WM_DESTROY handler may just have posted a quit, which must not end a message loop started
    // later. Registered classes are kept.
    s.quitPosted = false;
    s.capture = nullptr;
    s.clipped = false;
    if (s.videoStarted)
    {
        // Comes after the windows are gone, since they depend on the video subsystem. With the
        // flag cleared, a later CreateWindowExA starts video again.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        s.videoStarted = false;
        // With nothing else of SDL in use, let it release what it holds
        // process-wide (the desktop bus connection among others).
        if (SDL_WasInit(0) == 0) SDL_Quit();
    }
}
} // namespace win32
