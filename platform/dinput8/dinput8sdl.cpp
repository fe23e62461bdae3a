// SDL's game controllers and keyboard as input sources.
#include "platform/dinput8/dinput8source.h"
#include "platform/win32/winscancode.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace
{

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
        for (int i = 0; i < count && i < SDL_NUM_SCANCODES; ++i)
            if (const BYTE code = keys[i] ? win32::scanCodeOfSdl(i) : 0; code != 0)
                s.buttons[code] = true;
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

namespace dinput8::detail
{
std::unique_ptr<Backend> makeSdlBackend()
{
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->started()) return nullptr;
    return backend;
}
} // namespace dinput8::detail
