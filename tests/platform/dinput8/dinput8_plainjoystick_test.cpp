// Joysticks SDL has no game-controller mapping for, on the real SDL path: they
// are enumerated with the mapped pads, show their own buttons, axes and hats
// in SDL's order, rumble through their first two axes, are announced once in
// the debug output, and come back after being unplugged.
#include "dinput8testsupport.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using dinput8test::ConstantForce;
using dinput8test::readState;
using dinput8test::recordRumble;
using dinput8test::Rumble;

// Checks joysticks without a controller mapping by attaching virtual ones to SDL and looking at
// them through the DirectInput interface. The fixture owns the opened SDL handles, through which a
// test moves buttons, axes and hats, while a device object opened for the same joystick reports
// what arrives. One test attaches three shapes, compares their listing, debug text and object
// counts, and then follows the first one through reading, rumble, unplugging and return. The
// joysticks must be attached before the enumeration, and the rumble recorders must outlive them.
std::string counted(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Keeps the joystick subsystem running for the whole test and tracks the handles opened by attach,
// so that a test that stops early still has them closed.
class PlainJoysticks : public dinput8test::Dinput8Test
{
protected:
    void SetUp() override
    {
        Dinput8Test::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        // Handles still open are closed while the subsystem is running; the base class is torn
        // down last, mirroring SetUp.
        for (SDL_Joystick* s : sticks)
            SDL_JoystickClose(s);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        Dinput8Test::TearDown();
    }

    // A virtual joystick of no known kind, opened by the test to move it.
    SDL_Joystick* attach(const char* name, int buttons, int axes, int hats, Rumble* rumble)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        // With no recorder the callback stays null from the zeroed descriptor, and the joystick
        // then offers no rumble.
        if (rumble != nullptr)
        {
            desc.userdata = rumble;
            desc.Rumble = recordRumble;
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        // The caller has to test the result for null.
        EXPECT_GE(index, 0) << SDL_GetError();
        if (index < 0) return nullptr;
        EXPECT_FALSE(SDL_IsGameController(index)) << name << " must have no mapping";
        SDL_Joystick* s = SDL_JoystickOpen(index);
        if (s != nullptr) sticks.push_back(s);
        return s;
    }

    void detach(SDL_Joystick* s)
    {
        // The instance id is read while the handle is still open and identifies the joystick
        // afterwards, since device indices shift as joysticks come and go. The handle must be one
        // that attach stored in the list: erasing an element that was not found is undefined.
        const SDL_JoystickID id = SDL_JoystickInstanceID(s);
        SDL_JoystickClose(s);
        sticks.erase(std::find(sticks.begin(), sticks.end(), s));
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }

    // Returns a pointer into the list, valid as long as the list is unchanged, or null if no
    // product has that name. With duplicate names the first one wins.
    static const DIDEVICEINSTANCEA* named(const std::vector<DIDEVICEINSTANCEA>& list,
                                          const std::string& name)
    {
        for (const auto& d : list)
            if (name == d.tszProductName) return &d;
        return nullptr;
    }

    // Counts of the device's objects by kind, and its actuators.
    struct Counts
    {
        int buttons = 0, axes = 0, hats = 0, actuators = 0;
    };
    static Counts countObjects(IDirectInputDevice8A* dev)
    {
        Counts c;
        dev->EnumObjects(
            [](const DIDEVICEOBJECTINSTANCEA* o, LPVOID ctx) -> BOOL
            {
                // The lambda captures nothing so that it converts to the plain callback pointer;
                // the totals travel through the context argument. The tests are independent, so an
                // axis with an actuator counts under both kinds.
                auto* c = static_cast<Counts*>(ctx);
                if (o->dwType & DIDFT_BUTTON) ++c->buttons;
                if (o->dwType & DIDFT_AXIS) ++c->axes;
                if (o->dwType & DIDFT_POV) ++c->hats;
                if (o->dwType & DIDFT_FFACTUATOR) ++c->actuators;
                return DIENUM_CONTINUE;
            },
            &c, DIDFT_ALL);
        return c;
    }

    // Open handles: attach adds them, detach closes and removes them, and TearDown closes what is
    // left.
    std::vector<SDL_Joystick*> sticks;
};

TEST_F(PlainJoysticks, AreEnumeratedAndReadInTheirOwnOrder)
{
    struct Shape
    {
        const char* name;
        int buttons, axes, hats;
        bool rumble;
        // Expected actuators: two at most, fewer if there are fewer axes. The wheel has three axes
        // and two actuators, the stick one of each.
        int actuators;
    };
    const Shape shapes[] = {
        {"Plain wheel", 5, 3, 2, true, 2},
        {"Plain buttons", 4, 0, 0, false, 0},
        {"Plain stick", 2, 1, 1, true, 1},
    };
    // Sized once and never grown, because SDL keeps the address of an element as the callback's
    // user data.
    std::vector<Rumble> rumbles(std::size(shapes));
    std::vector<SDL_Joystick*> joysticks;
    for (std::size_t i = 0; i < std::size(shapes); ++i)
    {
        const Shape& s = shapes[i];
        joysticks.push_back(
            attach(s.name, s.buttons, s.axes, s.hats, s.rumble ? &rumbles[i] : nullptr));
        ASSERT_NE(joysticks.back(), nullptr);
    }

    ::testing::internal::CaptureStderr();
    IDirectInput8A* di = create();
    ASSERT_NE(di, nullptr);
    // Enumerated three times within the capture, so that a message repeated on a later enumeration
    // would show up in the text.
    const auto all = devices(di, DI8DEVCLASS_GAMECTRL, 0);
    const auto again = devices(di, DI8DEVCLASS_GAMECTRL, 0);
    const auto shaking = devices(di, DI8DEVCLASS_GAMECTRL, DIEDFL_FORCEFEEDBACK);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.size(), all.size());

    for (std::size_t i = 0; i < std::size(shapes); ++i)
    {
        const Shape& s = shapes[i];
        SCOPED_TRACE(s.name);
        const DIDEVICEINSTANCEA* listed = named(all, s.name);
        ASSERT_NE(listed, nullptr) << "an unmapped joystick is enumerated";
        EXPECT_EQ(named(shaking, s.name) != nullptr, s.rumble);
        // Announced once, with how it is read.
        const std::string line =
            std::string("\"") + s.name +
            "\" has no game-controller mapping and is read as a plain joystick";
        const std::size_t at = said.find(line);
        EXPECT_NE(at, std::string::npos) << said;
        // Searching on from one past the first match finds a second announcement if there is one.
        EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
        // For "Plain stick" this gives "2 buttons, 1 axis, 1 hat"; zero takes the plural, as in "0
        // axes".
        const std::string counts = counted(s.buttons, "button", "buttons") + ", " +
                                   counted(s.axes, "axis", "axes") + ", " +
                                   counted(s.hats, "hat", "hats");
        EXPECT_NE(said.find(counts, at), std::string::npos) << said;

        IDirectInputDevice8A* dev = nullptr;
        ASSERT_EQ(di->CreateDevice(listed->guidInstance, &dev, nullptr), DI_OK);
        const Counts c = countObjects(dev);
        dev->Release();
        EXPECT_EQ(c.buttons, s.buttons);
        EXPECT_EQ(c.axes, s.axes);
        EXPECT_EQ(c.hats, s.hats);
        EXPECT_EQ(c.actuators, s.actuators);
    }

    // The wheel, read: every button, axis and hat lands in its own place.
    const Shape& w = shapes[0];
    SDL_Joystick* wheel = joysticks[0];
    std::vector<DIOBJECTDATAFORMAT> objects;
    // The format lays the objects out as buttons, then axes, then hats. For the wheel, slots 0 to
    // 4 are buttons, 5 to 7 axes, and 8 and 9 hats.
    IDirectInputDevice8A* dev =
        openPad(di, named(all, w.name)->guidInstance, objects, w.buttons, w.axes, w.hats);
    ASSERT_NE(dev, nullptr);
    // One button held, one axis deflected and a position for both hats; the remaining buttons are
    // released and the remaining axes centred, so a value landing in a wrong slot is noticed.
    struct Step
    {
        int button;
        int axis;
        Sint16 value;
        Uint8 hat0, hat1;
    };
    const Step steps[] = {
        {0, 0, 32767, SDL_HAT_UP, SDL_HAT_CENTERED},
        {4, 1, -32768, SDL_HAT_RIGHTDOWN, SDL_HAT_LEFT},
        {2, 2, 32767, SDL_HAT_CENTERED, SDL_HAT_DOWN},
    };
    for (const Step& st : steps)
    {
        for (int b = 0; b < w.buttons; ++b)
            SDL_JoystickSetVirtualButton(wheel, b, b == st.button);
        for (int a = 0; a < w.axes; ++a)
            SDL_JoystickSetVirtualAxis(wheel, a, a == st.axis ? st.value : 0);
        SDL_JoystickSetVirtualHat(wheel, 0, st.hat0);
        SDL_JoystickSetVirtualHat(wheel, 1, st.hat1);
        HRESULT hr = 0;
        const auto raw = readState(dev, objects.size(), &hr);
        ASSERT_EQ(hr, DI_OK);
        for (int b = 0; b < w.buttons; ++b)
            EXPECT_EQ(raw[b], b == st.button ? 0x80 : 0) << "button " << b;
        // Full deflection reads as 1000 or -1000. In the second step axis 1 is at -32768, so slot
        // 6 must be -1000 while slots 5 and 7 stay 0.
        for (int a = 0; a < w.axes; ++a)
            EXPECT_EQ(raw[w.buttons + a], a == st.axis ? (st.value > 0 ? 1000 : -1000) : 0)
                << "axis " << a;
        // Hundredths of a degree clockwise from up, with -1 for a centred hat. Just the positions
        // used in the steps are handled.
        auto angle = [](Uint8 h) -> std::int32_t
        {
            switch (h)
            {
                case SDL_HAT_UP:
                    return 0;
                case SDL_HAT_RIGHTDOWN:
                    return 13500;
                case SDL_HAT_DOWN:
                    return 18000;
                case SDL_HAT_LEFT:
                    return 27000;
                default:
                    return -1;
            }
        };
        EXPECT_EQ(raw[w.buttons + w.axes], angle(st.hat0));
        EXPECT_EQ(raw[w.buttons + w.axes + 1], angle(st.hat1));
    }

    // A constant force shakes it.
    ConstantForce force({DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0)}, 10000);
    DIEFFECT& e = force.effect;
    IDirectInputEffect* effect = nullptr;
    ASSERT_EQ(dev->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    SDL_JoystickUpdate();
    EXPECT_GE(rumbles[0].calls, 1);
    // The full magnitude of 10000 becomes the full motor strength of 65535.
    EXPECT_EQ(rumbles[0].low, 65535);

    // Unplugged, it is lost; a joystick of the same shape plugged in takes its
    // place, while one of another shape does not.
    detach(wheel);
    HRESULT hr = 0;
    readState(dev, objects.size(), &hr);
    EXPECT_EQ(hr, DIERR_INPUTLOST);
    // Differs from the wheel in the number of buttons alone, three instead of five, which is
    // enough to be refused.
    ASSERT_NE(attach("Plain other", 3, 3, 2, nullptr), nullptr);
    EXPECT_EQ(dev->Acquire(), DIERR_INPUTLOST) << "not the same objects";
    // Returns without a rumble recorder and is accepted all the same. The other joysticks are
    // still attached, so Acquire has to pick this one out.
    SDL_Joystick* back = attach("Plain wheel", w.buttons, w.axes, w.hats, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(dev->Acquire(), DI_OK);
    SDL_JoystickSetVirtualButton(back, 3, 1);
    const auto raw = readState(dev, objects.size(), &hr);
    ASSERT_EQ(hr, DI_OK);
    EXPECT_EQ(raw[3], 0x80);

    effect->Release();
    dev->Release();
    di->Release();
    // Iterates over a copy, because detach erases from the list. Detaching here also ends SDL's
    // use of the recorders before they go out of scope.
    for (SDL_Joystick* s : std::vector<SDL_Joystick*>(sticks))
        detach(s);
}

} // namespace
