// SDL's joysticks and keyboard as input sources.
#include "platform/dinput8/dinput8source.h"
#include "platform/win32/windebug.h"
#include "platform/win32/winscancode.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace
{

using dinput8::detail::Backend;
using dinput8::detail::PadListing;
using dinput8::detail::Sample;
using dinput8::detail::Source;

// A pad read through SDL's game-controller mapping shows this fixed layout.
constexpr int kMappedButtons = 12;
constexpr int kMappedAxes = 4;
constexpr int kMappedHats = 1;
// A trigger counts as pressed past a quarter of its travel.
constexpr Sint16 kTriggerPressed = 8192;

// Built from SDL's instance ID and not the device index, because indexes shift as joysticks come
// and go. A pad plugged in again gets a new instance ID and so a new GUID.
GUID instanceGuid(SDL_JoystickID id)
{
    GUID g{};
    g.Data1 = static_cast<DWORD>(id);
    g.Data2 = 0x5344; // "SD"
    g.Data3 = 0x4C50; // "LP"
    return g;
}

// Spreads SDL's 16 bytes over the fields as 4 + 2 + 2 + 8, in memory order, so equal SDL GUIDs
// give equal results.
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
// a joystick that no other pad holds.
std::set<SDL_JoystickID>& heldJoysticks()
{
    // One set for the whole process, so pads opened through different backends respect each
    // other's holds too.
    static std::set<SDL_JoystickID> held;
    return held;
}

// Hundredths of a degree clockwise from up; 0xFFFFFFFF centred or when
// opposite directions cancel out.
DWORD hatAngle(bool up, bool right, bool down, bool left)
{
    // Each difference is -1, 0 or 1 and is shifted by one to index the table, whose rows are up,
    // level, down and columns left, centre, right. Up with right gives dy = -1, dx = 1, so
    // angles[0][2] = 4500; left with right gives dx = 0, as if neither were pressed.
    const int dy = (down ? 1 : 0) - (up ? 1 : 0);
    const int dx = (right ? 1 : 0) - (left ? 1 : 0);
    static constexpr DWORD angles[3][3] = {
        {31500, 0, 4500}, {27000, 0xFFFFFFFFu, 9000}, {22500, 18000, 13500}};
    return angles[dy + 1][dx + 1];
}

// What a pad shows: a joystick SDL knows a game-controller mapping for shows the
// fixed layout; any other joystick shows its own buttons, axes and hats in
// SDL's order.
struct Shape
{
    int buttons = 0;
    int axes = 0;
    int hats = 0;
    bool operator==(const Shape&) const = default;
};

// SDL answers a negative count on error, which is taken as 0 so that the counts can size vectors
// and bound loops.
Shape shapeOf(SDL_Joystick* joystick, bool mapped)
{
    if (mapped) return {kMappedButtons, kMappedAxes, kMappedHats};
    return {std::max(SDL_JoystickNumButtons(joystick), 0),
            std::max(SDL_JoystickNumAxes(joystick), 0), std::max(SDL_JoystickNumHats(joystick), 0)};
}

// An opened joystick, with its game controller when read through a mapping.
struct Opened
{
    // With a controller set, the joystick is borrowed from it and must not be closed on its own.
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
};

// Failure shows as a null joystick in both cases, which is what callers test. The index is valid
// only until SDL next updates its device list.
Opened openAt(int index, bool mapped)
{
    Opened o;
    if (mapped)
    {
        o.controller = SDL_GameControllerOpen(index);
        if (o.controller != nullptr) o.joystick = SDL_GameControllerGetJoystick(o.controller);
    }
    else
        o.joystick = SDL_JoystickOpen(index);
    return o;
}

// Closing the controller also closes the joystick it owns, hence one branch or the other. The
// reset at the end makes a second call harmless.
void closeOpened(Opened& o)
{
    if (o.controller != nullptr)
        SDL_GameControllerClose(o.controller);
    else if (o.joystick != nullptr)
        SDL_JoystickClose(o.joystick);
    o = {};
}

// Owns one opened joystick and its entry in heldJoysticks. The object counts and the way of
// reading are fixed at construction and survive a loss; the handle, instance ID and model change
// when reattach binds another joystick.
class SdlPad final : public Source
{
public:
    // The joystick must be open and not null. Ownership passes to this object, which closes it.
    SdlPad(Opened opened, bool mapped) : mapped_(mapped)
    {
        const Shape shape = shapeOf(opened.joystick, mapped);
        buttonCount = shape.buttons;
        axisCount = shape.axes;
        hatCount = shape.hats;
        const char* n =
            mapped ? SDL_GameControllerName(opened.controller) : SDL_JoystickName(opened.joystick);
        name = n ? n : (mapped ? "Game controller" : "Joystick");
        // The rumble shakes the left stick: axes 2 and 3 of the fixed layout,
        // and most plain joysticks report that stick as their first two axes.
        actuators.assign(axisCount, false);
        if (SDL_JoystickHasRumble(opened.joystick))
        {
            // Marks axes 2 and 3 of a mapped pad, or 0 and 1 of a plain one. The upper bound also
            // covers few axes: a plain joystick with one axis gets a single actuator.
            for (int a = mapped ? 2 : 0; a < std::min(axisCount, mapped ? 4 : 2); ++a)
                actuators[a] = true;
            forceResolution = 1;
        }
        bind(opened);
    }

    ~SdlPad() override { close(); }

    // Not a plain query: when the joystick is gone it is closed and its hold released, and each
    // later call answers false until reattach succeeds. The update comes first because SDL notices
    // an unplugged device there.
    bool attached() override
    {
        if (opened_.joystick == nullptr) return false;
        SDL_JoystickUpdate();
        if (SDL_JoystickGetAttached(opened_.joystick)) return true;
        close();
        return false;
    }

    // Another joystick read the same way and showing the same objects takes
    // the lost one's place, the same model first.
    bool reattach() override
    {
        // Releasing the current joystick first lets a pad that is still connected be found again
        // by the search below, which skips held ones.
        close();
        SDL_JoystickUpdate();
        const Shape wanted{buttonCount, axisCount, hatCount};
        // The first pass accepts equal product GUIDs, the second different ones, so a joystick of
        // another model is taken only after every one of the same model has been ruled out.
        for (const bool sameModel : {true, false})
        {
            const int count = SDL_NumJoysticks();
            for (int i = 0; i < count; ++i)
            {
                // A mapped pad is not replaced by a plain one or the reverse, even with equal
                // counts, because the same index would then mean a different control.
                if ((SDL_IsGameController(i) == SDL_TRUE) != mapped_) continue;
                if (heldJoysticks().count(SDL_JoystickGetDeviceInstanceID(i))) continue;
                const SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
                if ((std::memcmp(g.data, product_.data, sizeof g.data) == 0) != sameModel) continue;
                Opened o = openAt(i, mapped_);
                if (o.joystick == nullptr) continue;
                // Counts are known only once the joystick is open. They must match exactly, since
                // buttonCount, axisCount and hatCount are not updated here and bound the reads.
                if (!(shapeOf(o.joystick, mapped_) == wanted))
                {
                    closeOpened(o);
                    continue;
                }
                bind(o);
                // Makes the next read send the rumble at once, so a force that was playing at the
                // loss resumes on the new joystick.
                lastRumble_ = 0;
                return true;
            }
        }
        return false;
    }

    bool read(Sample& s) override
    {
        // The check also runs SDL's joystick update, so the values read below are current. On loss
        // the sample is left untouched.
        if (!attached()) return false;
        if (mapped_)
            readMapped(s);
        else
            readRaw(s);
        refreshRumble();
        return true;
    }

    // The level is stored even with no joystick open and takes effect after reattach. Zeroing
    // lastRumble_ skips the renewal wait, so a change is felt immediately.
    void setForce(DWORD level) override
    {
        level_ = level;
        lastRumble_ = 0;
        refreshRumble();
    }

private:
    // The counterpart of close: each joystick bound here is entered in heldJoysticks and stays
    // there until close removes it. product_ is kept after closing, as reattach compares
    // candidates with it.
    void bind(const Opened& o)
    {
        opened_ = o;
        id_ = SDL_JoystickInstanceID(o.joystick);
        product_ = SDL_JoystickGetGUID(o.joystick);
        heldJoysticks().insert(id_);
    }

    // Writes by index without resizing, so the sample must already hold 12 buttons, 4 axes and 1
    // hat.
    void readMapped(Sample& s) const
    {
        SDL_GameController* c = opened_.controller;
        // The position in this table is the button number shown. The two invalid entries hold
        // places 6 and 7, which the loop skips and the trigger axes fill afterwards.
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
        for (int i = 0; i < kMappedButtons; ++i)
        {
            if (order[i] != SDL_CONTROLLER_BUTTON_INVALID)
                s.buttons[i] = SDL_GameControllerGetButton(c, order[i]) != 0;
        }
        // SDL reports a trigger as 0 at rest to 32767 fully pulled: 8192 is still released, 8193
        // pressed.
        s.buttons[6] =
            SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerPressed;
        s.buttons[7] =
            SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerPressed;
        s.axes[0] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
        s.axes[1] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        s.axes[2] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        s.axes[3] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        s.hats[0] = hatAngle(SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP),
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                             SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    }

    // The sample must be sized to this pad's counts. Those stay valid after a reattach because
    // only a joystick of the same shape is accepted.
    void readRaw(Sample& s) const
    {
        SDL_Joystick* j = opened_.joystick;
        for (int i = 0; i < buttonCount; ++i)
            s.buttons[i] = SDL_JoystickGetButton(j, i) != 0;
        for (int i = 0; i < axisCount; ++i)
            s.axes[i] = SDL_JoystickGetAxis(j, i);
        for (int i = 0; i < hatCount; ++i)
        {
            const Uint8 h = SDL_JoystickGetHat(j, i);
            // SDL sets one bit per direction, so a diagonal has two: up and right together give
            // 4500.
            s.hats[i] =
                hatAngle(h & SDL_HAT_UP, h & SDL_HAT_RIGHT, h & SDL_HAT_DOWN, h & SDL_HAT_LEFT);
        }
    }

    // Does nothing when already closed, so attached, reattach and the destructor can each call it.
    void close()
    {
        if (opened_.joystick == nullptr) return;
        // Without this the joystick would count as held for the rest of the process and could not
        // be opened or reattached again.
        heldJoysticks().erase(id_);
        // The motors are stopped while the handle is still valid. level_ keeps its value, so
        // reattach can resume the force.
        if (level_ != 0) SDL_JoystickRumble(opened_.joystick, 0, 0, 0);
        closeOpened(opened_);
    }

    // SDL rumbles for a bounded time: a lasting force is renewed while read.
    void refreshRumble()
    {
        if (opened_.joystick == nullptr || forceResolution == 0) return;
        const Uint32 now = SDL_GetTicks();
        // Renewed after 10 seconds, well inside the 30 seconds asked for below. The unsigned
        // difference stays right when the tick counter wraps: from 0xFFFFF000 to 5000 is 4096 +
        // 5000 = 9096 ms, so no renewal yet.
        if (lastRumble_ != 0 && now - lastRumble_ < 10000) return;
        // Scales 0 to 10000 onto 0 to 65535: 5000 gives 32767. Capping first keeps the product at
        // 655350000 or less, which fits 32 bits.
        const Uint16 strength = static_cast<Uint16>(std::min<DWORD>(level_, 10000) * 65535 / 10000);
        SDL_JoystickRumble(opened_.joystick, strength, strength, level_ ? 30000 : 0);
        // 0 means there is nothing to wait for, so a clock reading of 0 is stored as 1.
        lastRumble_ = level_ ? (now ? now : 1) : 0;
    }

    bool mapped_;
    Opened opened_;
    SDL_JoystickID id_ = -1;
    SDL_JoystickGUID product_{};
    // Wanted force, nominally 0 to 10000; larger values are capped when sent.
    DWORD level_ = 0;
    // Tick in milliseconds of the last non-zero rumble sent, or 0 to send at the next refresh.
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
    // SDL's key array changes when events are pumped, which this method does not do: without
    // pumping elsewhere it keeps returning the same keys. The sample needs 256 buttons, as any
    // non-zero byte can be an index.
    bool read(Sample& s) override
    {
        // Cleared up front because the loop only sets keys. Writing false per key instead could
        // undo a held key if two SDL keys shared a scan code.
        std::fill(s.buttons.begin(), s.buttons.end(), false);
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        // A code of 0 marks a key that is up or has no scan code, so entry 0 stays false.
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
        // The game-controller subsystem brings up SDL's joystick subsystem as well, so plain
        // joysticks work too. SDL counts these starts, hence the destructor undoes only one that
        // succeeded.
        started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    ~SdlBackend() override
    {
        if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    bool started() const { return started_; }

    // Every joystick: through its game-controller mapping when SDL knows one,
    // else as a plain joystick. Each is announced once, with how it is read.
    std::vector<PadListing> listPads() override
    {
        std::vector<PadListing> pads;
        // Brings SDL's device list up to date, so pads plugged in since the last call are
        // included.
        SDL_JoystickUpdate();
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            const bool mapped = SDL_IsGameController(i) == SDL_TRUE;
            const char* n =
                mapped ? SDL_GameControllerNameForIndex(i) : SDL_JoystickNameForIndex(i);
            const std::string name = n ? n : (mapped ? "Game controller" : "Joystick");
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            // Rumble and a plain joystick's objects are known only once opened.
            SDL_Joystick* j = SDL_JoystickOpen(i);
            // A joystick that cannot be opened is reported but not listed, so it takes no pad
            // number.
            if (j == nullptr)
            {
                announce(id,
                         "Input: pad \"" + name + "\" cannot be opened: " + SDL_GetError() + "\n");
                continue;
            }
            const bool rumble = SDL_JoystickHasRumble(j) == SDL_TRUE;
            const Shape shape = shapeOf(j, mapped);
            // SDL counts opens of the same joystick, so this close leaves a pad held by an SdlPad
            // open.
            SDL_JoystickClose(j);
            char line[512];
            // A very long name is cut to fit the buffer. The number shown is the pad's place in
            // the returned list, not SDL's index.
            std::snprintf(line, sizeof line,
                          "Input: pad %d \"%s\" %s: %d button%s, %d ax%s, %d hat%s%s\n",
                          static_cast<int>(pads.size()), name.c_str(),
                          mapped ? "is read through its game-controller mapping"
                                 : "has no game-controller mapping and is read as a plain "
                                   "joystick, buttons then axes then hats in its own order",
                          shape.buttons, shape.buttons == 1 ? "" : "s", shape.axes,
                          shape.axes == 1 ? "is" : "es", shape.hats, shape.hats == 1 ? "" : "s",
                          rumble ? ", rumble" : "");
            announce(id, line);
            pads.push_back(
                {instanceGuid(id), productGuid(SDL_JoystickGetDeviceGUID(i)), name, rumble});
        }
        if (pads.empty() && !announcedNone_)
        {
            OutputDebugStringA("Input: no game pads found\n");
            announcedNone_ = true;
        }
        return pads;
    }

    // Searches by instance ID, so a GUID from an earlier listing still finds its pad after indexes
    // have shifted. Null means the pad is gone, cannot be opened or is already held by another
    // source.
    std::unique_ptr<Source> openPad(const GUID& instance) override
    {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            if (!(instanceGuid(id) == instance)) continue;
            if (heldJoysticks().count(id)) return nullptr;
            const bool mapped = SDL_IsGameController(i) == SDL_TRUE;
            const Opened o = openAt(i, mapped);
            if (o.joystick == nullptr) return nullptr;
            return std::make_unique<SdlPad>(o, mapped);
        }
        return nullptr;
    }

    std::unique_ptr<Source> openKeyboard() override { return std::make_unique<SdlKeyboard>(); }

private:
    // insert reports whether the ID was new, so only the first line for a joystick is printed. One
    // plugged in again has a new ID and is announced again.
    void announce(SDL_JoystickID id, const std::string& line)
    {
        if (!announced_.insert(id).second) return;
        OutputDebugStringA(line.c_str());
    }

    std::set<SDL_JoystickID> announced_;
    bool announcedNone_ = false;
    bool started_ = false;
};

} // namespace

namespace dinput8::detail
{
// Null when SDL's subsystem did not start.
std::unique_ptr<Backend> makeSdlBackend()
{
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->started()) return nullptr;
    return backend;
}
} // namespace dinput8::detail
