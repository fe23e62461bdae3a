// SDL's game controllers and keyboard as input sources, and the table from SDL
// scan codes to set-1 scan codes.
#include "platform/dinput8/dinput8source.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace
{

struct ScanPair
{
    SDL_Scancode sdl;
    BYTE code;
};

// Extended keys carry 0x80 on top of their set-1 code.
constexpr ScanPair kScanTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_COMMA, 0x7E},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_AC_HOME, 0xB2},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
};

const std::array<BYTE, SDL_NUM_SCANCODES>& scanTable()
{
    static const std::array<BYTE, SDL_NUM_SCANCODES> table = []
    {
        std::array<BYTE, SDL_NUM_SCANCODES> t{};
        for (const ScanPair& p : kScanTable)
            t[p.sdl] = p.code;
        return t;
    }();
    return table;
}

using dinput8::detail::Backend;
using dinput8::detail::PadListing;
using dinput8::detail::Sample;
using dinput8::detail::Source;

constexpr int kButtons = 12;
constexpr int kAxes = 4;
// A trigger counts as pressed past a quarter of its travel.
constexpr Sint16 kTriggerPressed = 8192;

GUID instanceGuid(SDL_JoystickID id)
{
    GUID g{};
    g.Data1 = static_cast<DWORD>(id);
    g.Data2 = 0x5344; // "SD"
    g.Data3 = 0x4C50; // "LP"
    return g;
}

GUID productGuid(SDL_JoystickGUID sdl)
{
    GUID g{};
    std::memcpy(&g.Data1, sdl.data, 4);
    std::memcpy(&g.Data2, sdl.data + 4, 2);
    std::memcpy(&g.Data3, sdl.data + 6, 2);
    std::memcpy(g.Data4, sdl.data + 8, 8);
    return g;
}

// Joystick instances bound to a live pad source, so that a lost pad takes only
// a controller that no other pad holds.
std::set<SDL_JoystickID>& heldControllers()
{
    static std::set<SDL_JoystickID> held;
    return held;
}

class SdlPad final : public Source
{
public:
    SdlPad(SDL_GameController* controller) : controller_(controller)
    {
        buttonCount = kButtons;
        axisCount = kAxes;
        hatCount = 1;
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        id_ = SDL_JoystickInstanceID(joystick);
        product_ = SDL_JoystickGetGUID(joystick);
        heldControllers().insert(id_);
        const char* n = SDL_GameControllerName(controller);
        name = n ? n : "Game controller";
        // Axis order: right Y, right X, left Y, left X; the left stick shakes.
        actuators = {false, false, false, false};
        if (SDL_GameControllerHasRumble(controller))
        {
            actuators[2] = actuators[3] = true;
            forceResolution = 1;
        }
    }

    ~SdlPad() override { close(); }

    bool attached() override
    {
        if (controller_ == nullptr) return false;
        SDL_GameControllerUpdate();
        if (SDL_GameControllerGetAttached(controller_)) return true;
        close();
        return false;
    }

    bool reattach() override
    {
        close();
        SDL_GameControllerUpdate();
        const int count = SDL_NumJoysticks();
        int chosen = -1;
        for (int i = 0; i < count; ++i)
        {
            if (!SDL_IsGameController(i)) continue;
            if (heldControllers().count(SDL_JoystickGetDeviceInstanceID(i))) continue;
            const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
            if (std::memcmp(g.data, product_.data, sizeof g.data) == 0)
            {
                chosen = i;
                break;
            }
            if (chosen < 0) chosen = i;
        }
        if (chosen < 0) return false;
        SDL_GameController* c = SDL_GameControllerOpen(chosen);
        if (c == nullptr) return false;
        controller_ = c;
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(c);
        id_ = SDL_JoystickInstanceID(joystick);
        product_ = SDL_JoystickGetGUID(joystick);
        heldControllers().insert(id_);
        lastRumble_ = 0;
        return true;
    }

    bool read(Sample& s) override
    {
        if (!attached()) return false;
        static constexpr SDL_GameControllerButton order[] = {
            SDL_CONTROLLER_BUTTON_A,
            SDL_CONTROLLER_BUTTON_B,
            SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y,
            SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
            SDL_CONTROLLER_BUTTON_INVALID, // left trigger
            SDL_CONTROLLER_BUTTON_INVALID, // right trigger
            SDL_CONTROLLER_BUTTON_LEFTSTICK,
            SDL_CONTROLLER_BUTTON_RIGHTSTICK,
            SDL_CONTROLLER_BUTTON_BACK,
            SDL_CONTROLLER_BUTTON_START,
        };
        for (int i = 0; i < kButtons; ++i)
        {
            if (order[i] != SDL_CONTROLLER_BUTTON_INVALID)
                s.buttons[i] = SDL_GameControllerGetButton(controller_, order[i]) != 0;
        }
        s.buttons[6] = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >
                       kTriggerPressed;
        s.buttons[7] = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >
                       kTriggerPressed;
        s.axes[0] = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTY);
        s.axes[1] = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_RIGHTX);
        s.axes[2] = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTY);
        s.axes[3] = SDL_GameControllerGetAxis(controller_, SDL_CONTROLLER_AXIS_LEFTX);
        const bool up = SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_UP);
        const bool down = SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        const bool left = SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        const bool right =
            SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        const int dy = (down ? 1 : 0) - (up ? 1 : 0);
        const int dx = (right ? 1 : 0) - (left ? 1 : 0);
        // Clockwise from up in hundredths of a degree.
        static constexpr DWORD angles[3][3] = {
            {31500, 0, 4500}, {27000, 0xFFFFFFFFu, 9000}, {22500, 18000, 13500}};
        s.hats[0] = angles[dy + 1][dx + 1];
        refreshRumble();
        return true;
    }

    void setForce(DWORD level) override
    {
        level_ = level;
        lastRumble_ = 0;
        refreshRumble();
    }

private:
    void close()
    {
        if (controller_ == nullptr) return;
        heldControllers().erase(id_);
        if (level_ != 0) SDL_GameControllerRumble(controller_, 0, 0, 0);
        SDL_GameControllerClose(controller_);
        controller_ = nullptr;
    }

    // SDL rumbles for a bounded time: a lasting force is renewed while read.
    void refreshRumble()
    {
        if (controller_ == nullptr || actuators.empty() || !actuators[2]) return;
        const Uint32 now = SDL_GetTicks();
        if (lastRumble_ != 0 && now - lastRumble_ < 10000) return;
        const Uint16 strength = static_cast<Uint16>(std::min<DWORD>(level_, 10000) * 65535 / 10000);
        SDL_GameControllerRumble(controller_, strength, strength, level_ ? 30000 : 0);
        lastRumble_ = level_ ? (now ? now : 1) : 0;
    }

    SDL_GameController* controller_;
    SDL_JoystickID id_ = -1;
    SDL_JoystickGUID product_{};
    DWORD level_ = 0;
    Uint32 lastRumble_ = 0;
};

class SdlKeyboard final : public Source
{
public:
    SdlKeyboard()
    {
        buttonCount = 256;
        keyboard = true;
        name = "Keyboard";
    }
    bool attached() override { return true; }
    bool reattach() override { return true; }
    bool read(Sample& s) override
    {
        std::fill(s.buttons.begin(), s.buttons.end(), false);
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        const auto& table = scanTable();
        for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i)
            if (keys[i] && table[i] != 0) s.buttons[table[i]] = true;
        return true;
    }
};

class SdlBackend final : public Backend
{
public:
    SdlBackend()
    {
        // Pads are read from the background too, as the game asks of them.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    ~SdlBackend() override
    {
        if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    bool started() const { return started_; }

    std::vector<PadListing> listPads() override
    {
        std::vector<PadListing> pads;
        SDL_GameControllerUpdate();
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            if (!SDL_IsGameController(i)) continue;
            const char* n = SDL_GameControllerNameForIndex(i);
            // Rumble is known only once opened; listing says no force feedback
            // for pads that are not open.
            bool rumble = false;
            if (SDL_GameController* c = SDL_GameControllerOpen(i))
            {
                rumble = SDL_GameControllerHasRumble(c);
                SDL_GameControllerClose(c);
            }
            pads.push_back({instanceGuid(SDL_JoystickGetDeviceInstanceID(i)),
                            productGuid(SDL_JoystickGetDeviceGUID(i)), n ? n : "Game controller",
                            rumble});
        }
        return pads;
    }

    std::unique_ptr<Source> openPad(const GUID& instance) override
    {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            if (!SDL_IsGameController(i)) continue;
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (!(instanceGuid(id) == instance)) continue;
            if (heldControllers().count(id)) return nullptr;
            SDL_GameController* c = SDL_GameControllerOpen(i);
            if (c == nullptr) return nullptr;
            return std::make_unique<SdlPad>(c);
        }
        return nullptr;
    }

    std::unique_ptr<Source> openKeyboard() override { return std::make_unique<SdlKeyboard>(); }

private:
    bool started_ = false;
};

} // namespace

namespace dinput8
{
BYTE scanCodeOfSdl(int sdlScancode)
{
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
    return scanTable()[sdlScancode];
}
} // namespace dinput8

namespace dinput8::detail
{
std::unique_ptr<Backend> makeSdlBackend()
{
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->started()) return nullptr;
    return backend;
}
} // namespace dinput8::detail
