// Input devices of the platform layer on scripted devices: enumeration, data
// formats, ranges and dead zones, acquisition and loss, effects, the keyboard
// and its scan codes.
#include "platform/dinput8/dinput8.h"
#include "platform/dinput8/dinput8script.h"

#include "dinput8testsupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using dinput8test::ConstantForce;
using dinput8test::readState;

// Checks the DirectInput interface mostly against scripted devices, whose buttons, axes, hats,
// keys and presence a test sets directly, and whose applied force it reads back. A device is
// created from an enumerated identifier, given a data format, acquired and then read. The tests
// hold it to that order: acquiring without a format fails, and format, cooperative level and range
// are locked while acquired. Loss ends the acquisition until the device is back and acquired
// again. The last test repeats reading, rumble and replugging on a virtual SDL controller instead
// of a script.
class Dinput8 : public dinput8test::Dinput8Test
{
};

TEST_F(Dinput8, CreationChecksVersionInterfaceAndScriptedFailure)
{
    dinput8::ScriptedInput script;
    // Starts as a non-null marker, so the null check below proves that the failing call clears the
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr),
              DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(out, nullptr);
    // The version is right this time, so the failure comes from the interface id alone.
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, GUID_SysMouse, &out, nullptr),
              E_NOINTERFACE);
    script.setCreateFails(true);
    EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr),
              DIERR_GENERIC);
}

TEST_F(Dinput8, EnumerationListsScriptedPadsInOrderAndFiltersForceFeedback)
{
    dinput8::ScriptedInput script;
    script.addPad({.name = "first"});
    script.addPad({.forceAxes = 2, .name = "second"});
    const int third = script.addPad({.name = "third"});
    // Added but not attached, so it must be missing from the list although all devices are asked
    // for.
    script.setAttached(third, false);
    IDirectInput8A* di = create();
    const auto pads = devices(di, DI8DEVCLASS_GAMECTRL, DIEDFL_ALLDEVICES);
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_STREQ(pads[0].tszProductName, "first");
    EXPECT_STREQ(pads[1].tszProductName, "second");
    EXPECT_EQ(pads[0].dwDevType, DI8DEVTYPE_GAMEPAD);
    // The filter keeps just the pad with force axes.
    const auto ff = devices(di, DI8DEVCLASS_GAMECTRL, DIEDFL_FORCEFEEDBACK);
    ASSERT_EQ(ff.size(), 1u);
    EXPECT_STREQ(ff[0].tszProductName, "second");
    const auto keyboards = devices(di, DI8DEVCLASS_KEYBOARD, DIEDFL_ALLDEVICES);
    ASSERT_EQ(keyboards.size(), 1u);
    EXPECT_TRUE(keyboards[0].guidInstance == GUID_SysKeyboard);

    // Again a non-null marker: a refused device must leave the pointer null.
    IDirectInputDevice8A* mouse = reinterpret_cast<IDirectInputDevice8A*>(1);
    EXPECT_EQ(di->CreateDevice(GUID_SysMouse, &mouse, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(mouse, nullptr);
    di->Release();
}

TEST_F(Dinput8, ObjectsAreCountedByKindWithActuatorsAndTheirResolution)
{
    dinput8::ScriptedInput script;
    // The resolution is an arbitrary recognisable number, so finding it on the actuators shows
    // that it was passed through from the pad.
    script.addPad({.buttons = 10, .axes = 3, .hats = 2, .forceAxes = 2, .forceResolution = 7});
    IDirectInput8A* di = create();
    const auto pads = devices(di, DI8DEVCLASS_GAMECTRL, 0);
    IDirectInputDevice8A* dev = nullptr;
    ASSERT_EQ(di->CreateDevice(pads.at(0).guidInstance, &dev, nullptr), DI_OK);
    struct Count
    {
        int buttons = 0, axes = 0, hats = 0, actuators = 0;
        DWORD resolution = 0;
    } count;
    dev->EnumObjects(
        [](const DIDEVICEOBJECTINSTANCEA* o, LPVOID ctx) -> BOOL
        {
            auto& c = *static_cast<Count*>(ctx);
            // DIDFT_GETTYPE keeps the low byte, which holds the kind, and drops the instance
            // number. The actuator bit lies above that byte, so it is tested on the whole dwType
            // further down.
            if (DIDFT_GETTYPE(o->dwType) & DIDFT_BUTTON) ++c.buttons;
            if (DIDFT_GETTYPE(o->dwType) & DIDFT_AXIS) ++c.axes;
            if (DIDFT_GETTYPE(o->dwType) & DIDFT_POV) ++c.hats;
            // An actuator is marked twice, in the flags and in the type, and the two must agree.
            // It is also an axis, so it has already been counted there.
            if (o->dwFlags & DIDOI_FFACTUATOR)
            {
                ++c.actuators;
                EXPECT_TRUE(o->dwType & DIDFT_FFACTUATOR);
                c.resolution = o->dwFFForceResolution;
            }
            return DIENUM_CONTINUE;
        },
        &count, DIDFT_ALL);
    EXPECT_EQ(count.buttons, 10);
    EXPECT_EQ(count.axes, 3);
    EXPECT_EQ(count.hats, 2);
    EXPECT_EQ(count.actuators, 2);
    EXPECT_EQ(count.resolution, 7u);
    dev->Release();
    di->Release();
}

TEST_F(Dinput8, StateFollowsTheFormatWithRangeDeadZoneAndHatAngles)
{
    dinput8::ScriptedInput script;
    const int pad = script.addPad({.buttons = 3, .axes = 2, .hats = 1});
    IDirectInput8A* di = create();
    std::vector<DIOBJECTDATAFORMAT> objects;
    // Three buttons, two axes and one hat give six slots: buttons in 0 to 2, axes in 3 and 4, the
    // hat in 5.
    IDirectInputDevice8A* dev =
        openPad(di, devices(di, DI8DEVCLASS_GAMECTRL, 0).at(0).guidInstance, objects, 3, 2, 1);
    ASSERT_NE(dev, nullptr);

    script.setButton(pad, 1, true);
    script.setHat(pad, 0, 9000);
    // Axis positions through a range of -1000..1000 with a quarter dead zone.
    const struct
    {
        // Up to a quarter of the travel, 8192, reads as 0, and the rest is stretched over the full
        // range. 16384 is 8192 past the edge out of 24575, which gives 333.3 and so 333; 24576
        // gives 666.7 and so 667, which shows that the result is rounded rather than cut.
        LONG raw;
        std::int32_t value;
    } axes[] = {{0, 0},        {8191, 0},       {-8192, 0},   {16384, 333},
                {32767, 1000}, {-32768, -1000}, {24576, 667}, {-16384, -333}};
    for (const auto& a : axes)
    {
        script.setAxis(pad, 0, a.raw);
        // The second axis mirrors the first. The negative side is one unit longer than the
        // positive one, so the mirrored value may differ by 1.
        script.setAxis(pad, 1, -a.raw);
        HRESULT hr = 0;
        const auto raw = readState(dev, objects.size(), &hr);
        ASSERT_EQ(hr, DI_OK);
        EXPECT_EQ(raw[0], 0);
        EXPECT_EQ(raw[1], 0x80) << "a held button is one byte 0x80, the rest of its slot 0";
        EXPECT_EQ(raw[2], 0);
        EXPECT_EQ(raw[3], a.value) << a.raw;
        EXPECT_NEAR(raw[4], -a.value, 1) << a.raw;
        EXPECT_EQ(raw[5], 9000);
    }
    // All bits set is the centred hat, as opposed to 0, which means up.
    script.setHat(pad, 0, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<DWORD>(readState(dev, objects.size())[5]), 0xFFFFFFFFu);

    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER),
                       DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), DIPH_BYID},
                      0,
                      0};
    // The range can't be changed while the device is acquired, but it can be read. The structure
    // holds 0 and 0 here, so reading -1000 and 1000 afterwards also shows that the refused call
    // changed nothing.
    EXPECT_EQ(dev->SetProperty(DIPROP_RANGE, &range.diph), DIERR_ACQUIRED);
    ASSERT_EQ(dev->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    EXPECT_EQ(range.lMin, -1000);
    EXPECT_EQ(range.lMax, 1000);
    // Wrong buffer size.
    std::vector<std::int32_t> small(2);
    // Eight bytes, where the format's six slots take 24.
    EXPECT_EQ(dev->GetDeviceState(8, small.data()), DIERR_INVALIDPARAM);
    dev->Release();
    di->Release();
}

TEST_F(Dinput8, FormatsAreCheckedAgainstTheDeviceAndTheirOwnSize)
{
    dinput8::ScriptedInput script;
    script.addPad({.buttons = 2, .axes = 1, .hats = 0});
    IDirectInput8A* di = create();
    IDirectInputDevice8A* dev = nullptr;
    ASSERT_EQ(
        di->CreateDevice(devices(di, DI8DEVCLASS_GAMECTRL, 0).at(0).guidInstance, &dev, nullptr),
        DI_OK);
    // Not acquirable before a format is set.
    EXPECT_EQ(dev->Acquire(), DIERR_INVALIDPARAM);
    ASSERT_EQ(dev->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    // Exclusive and non-exclusive contradict each other, so asking for both is refused.
    EXPECT_EQ(
        dev->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
        DIERR_INVALIDPARAM);

    // An axis or hat fills four aligned bytes, a button a single one. In eight bytes of data a
    // button at offset 7 therefore fits, while an axis at offset 8 lies outside and one at offset
    // 2 is misaligned.
    const struct
    {
        std::vector<DIOBJECTDATAFORMAT> objects;
        DWORD size;
        HRESULT result;
    } cases[] = {
        // A hat the pad does not have.
        {{{nullptr, 0, DIDFT_ANYINSTANCE | DIDFT_POV, 0}}, 4, DIERR_INVALIDPARAM},
        // ... unless optional.
        {{{nullptr, 0, DIDFT_ANYINSTANCE | DIDFT_POV | DIDFT_OPTIONAL, 0}}, 4, DI_OK},
        // A third button.
        {gameFormat(3, 0, 0), 12, DIERR_INVALIDPARAM},
        // An axis slot past the end and one misaligned.
        {{{nullptr, 8, DIDFT_ANYINSTANCE | DIDFT_AXIS, 0}}, 8, DIERR_INVALIDPARAM},
        {{{nullptr, 2, DIDFT_ANYINSTANCE | DIDFT_AXIS, 0}}, 8, DIERR_INVALIDPARAM},
        // A button in the last byte fits.
        {{{nullptr, 7, DIDFT_ANYINSTANCE | DIDFT_BUTTON, 0}}, 8, DI_OK},
        // Button instance 1 by number, then instance 5 which does not exist.
        {{{nullptr, 0, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(1), 0}}, 4, DI_OK},
        {{{nullptr, 0, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(5), 0}}, 4, DIERR_INVALIDPARAM},
        // The data size must be a whole number of four-byte words.
        {{}, 6, DIERR_INVALIDPARAM},
    };
    for (const auto& c : cases)
    {
        DIDATAFORMAT f = formatOf(c.objects);
        // Replaces the size worked out by formatOf, so a case can pair its objects with a size
        // that doesn't suit them.
        f.dwDataSize = c.size;
        // The pointer difference is the index of the case, printed on failure.
        EXPECT_EQ(dev->SetDataFormat(&f), c.result) << &c - cases;
    }
    // The last case was refused, so a format that fits the pad is set before acquiring. The
    // objects are kept in a named variable because the format refers to them by pointer.
    auto good = gameFormat(2, 1, 0);
    const DIDATAFORMAT format = formatOf(good);
    ASSERT_EQ(dev->SetDataFormat(&format), DI_OK);
    ASSERT_EQ(dev->Acquire(), DI_OK);
    // Acquiring twice is not an error; DI_NOEFFECT is a success code.
    EXPECT_EQ(dev->Acquire(), DI_NOEFFECT);
    // Even the format already in use is refused while the device is acquired.
    EXPECT_EQ(dev->SetDataFormat(&format), DIERR_ACQUIRED);
    EXPECT_EQ(dev->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
              DIERR_ACQUIRED);
    dev->Release();
    di->Release();
}

TEST_F(Dinput8, AnUnpluggedPadIsLostUntilPluggedBack)
{
    dinput8::ScriptedInput script;
    const int pad = script.addPad();
    IDirectInput8A* di = create();
    std::vector<DIOBJECTDATAFORMAT> objects;
    IDirectInputDevice8A* dev =
        openPad(di, devices(di, DI8DEVCLASS_GAMECTRL, 0).at(0).guidInstance, objects);
    ASSERT_NE(dev, nullptr);
    script.setButton(pad, 0, true);
    EXPECT_EQ(readState(dev, objects.size())[0], 0x80);

    script.setAttached(pad, false);
    // The first call to meet the missing pad reports the loss and ends the acquisition. That is
    // why the read after it says "not acquired" rather than "lost".
    EXPECT_EQ(dev->Poll(), DIERR_INPUTLOST);
    HRESULT hr = 0;
    readState(dev, objects.size(), &hr);
    EXPECT_EQ(hr, DIERR_NOTACQUIRED);
    // Acquiring fails for as long as the pad is away; it has to be repeated after the pad returns.
    EXPECT_EQ(dev->Acquire(), DIERR_INPUTLOST);

    script.setAttached(pad, true);
    // Released while the device is not acquired, so the 0 read below shows that the button state
    // from before the loss is not kept.
    script.setButton(pad, 0, false);
    EXPECT_EQ(dev->Acquire(), DI_OK);
    const auto raw = readState(dev, objects.size(), &hr);
    EXPECT_EQ(hr, DI_OK);
    EXPECT_EQ(raw[0], 0);
    dev->Release();
    di->Release();
}

TEST_F(Dinput8, ConstantForceReachesTheActuatorsWhilePlayingAndAcquired)
{
    dinput8::ScriptedInput script;
    const int plain = script.addPad();
    const int ff = script.addPad({.forceAxes = 2});
    IDirectInput8A* di = create();
    const auto pads = devices(di, DI8DEVCLASS_GAMECTRL, 0);
    std::vector<DIOBJECTDATAFORMAT> objects;
    // The script's pad numbers serve as positions in the list, which works because both pads are
    // attached and are listed in the order they were added.
    IDirectInputDevice8A* noForce = openPad(di, pads.at(plain).guidInstance, objects);
    IDirectInputDevice8A* dev = openPad(di, pads.at(ff).guidInstance, objects);
    ASSERT_NE(dev, nullptr);

    // Starts with magnitude 0 on both actuators, so the effect can be playing without any force.
    ConstantForce force(
        {DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1)}, 0);
    DIEFFECT& e = force.effect;
    // A reference into the same helper object: a new magnitude written here reaches the device at
    // the next SetParameters call with e.
    DICONSTANTFORCE& cf = force.force;

    IDirectInputEffect* effect = nullptr;
    EXPECT_EQ(noForce->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DIERR_UNSUPPORTED);
    // An axis that is no actuator.
    DWORD wrong[1] = {DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(3)};
    // A copy, so the good description stays untouched. Its single axis is instance 3, while the
    // actuators are on instances 0 and 1.
    DIEFFECT bad = e;
    bad.cAxes = 1;
    bad.rgdwAxes = wrong;
    EXPECT_EQ(dev->CreateEffect(GUID_ConstantForce, &bad, &effect, nullptr), DIERR_INVALIDPARAM);

    ASSERT_EQ(dev->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    EXPECT_EQ(script.force(ff), 0u);
    // 255 * 39 is 9945, just under the maximum of 10000, so it arrives uncapped.
    cf.lMagnitude = 255 * 39; // the game's level 255
    ASSERT_EQ(effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS | DIEP_START), DI_OK);
    EXPECT_EQ(script.force(ff), 9945u);
    cf.lMagnitude = -20000; // a negative push shakes as hard, capped
    // No DIEP_START this time: the new magnitude takes effect on the effect already playing. The
    // sign is dropped and 20000 is cut to 10000.
    ASSERT_EQ(effect->SetParameters(&e, DIEP_TYPESPECIFICPARAMS), DI_OK);
    EXPECT_EQ(script.force(ff), 10000u);
    ASSERT_EQ(effect->Stop(), DI_OK);
    EXPECT_EQ(script.force(ff), 0u);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    // Giving up the device silences it but does not stop the effect; acquiring again brings the
    // force back without another Start.
    EXPECT_EQ(dev->Unacquire(), DI_OK);
    EXPECT_EQ(script.force(ff), 0u);
    EXPECT_EQ(dev->Acquire(), DI_OK);
    EXPECT_EQ(script.force(ff), 10000u);
    // Released while still playing, which must silence the pad as well.
    effect->Release();
    EXPECT_EQ(script.force(ff), 0u);
    noForce->Release();
    dev->Release();
    di->Release();
}

TEST_F(Dinput8, KeyboardReadsHeldKeysAndRefusesExclusiveBackground)
{
    dinput8::ScriptedInput script;
    IDirectInput8A* di = create();
    IDirectInputDevice8A* kb = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);
    // The keyboard can't be taken exclusively in the background, although the same combination is
    // accepted for a pad.
    EXPECT_EQ(kb->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND),
              DIERR_UNSUPPORTED);
    ASSERT_EQ(kb->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    // These two keys share the scan code 0x48, and the arrow key has 0x80 added as an extended
    // key. Holding both shows that they are kept apart.
    script.setKey(DIK_UP, true);
    script.setKey(DIK_NUMPAD8, true);
    BYTE keys[256];
    ASSERT_EQ(kb->GetDeviceState(256, keys), DI_OK);
    // Goes through the whole array, so a key reported in a wrong place is noticed too.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(keys[i], i == DIK_UP || i == DIK_NUMPAD8 ? 0x80 : 0) << i;

    // Detaching loses a keyboard that is already open, and it can be acquired again later. Not
    // being present, further down, keeps the device from being created at all.
    script.setKeyboardAttached(false);
    EXPECT_EQ(kb->GetDeviceState(256, keys), DIERR_INPUTLOST);
    EXPECT_EQ(kb->Acquire(), DIERR_INPUTLOST);
    script.setKeyboardAttached(true);
    EXPECT_EQ(kb->Acquire(), DI_OK);
    kb->Release();

    script.setKeyboardPresent(false);
    EXPECT_EQ(di->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DIERR_DEVICENOTREG);
    di->Release();
}

using dinput8test::recordRumble;
using dinput8test::Rumble;

// A standard controller through SDL's own mapping: a virtual joystick that SDL
// describes as a game controller.
int attachVirtualPad(Rumble* rumble)
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    // All bits up to the count are set: 15 buttons give 0x7FFF and 6 axes 0x3F. SDL thus takes
    // joystick button n as controller button n, and the test can use the controller constants as
    // joystick indices. The recorder passed in must outlive the joystick, and a negative result
    // means failure.
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = "Virtual pad";
    desc.userdata = rumble;
    desc.Rumble = recordRumble;
    return SDL_JoystickAttachVirtualEx(&desc);
}

TEST_F(Dinput8, StandardControllerShowsTheFixedLayoutAndSurvivesReplugging)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    Rumble rumble;
    const int index = attachVirtualPad(&rumble);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);

    IDirectInput8A* di = create();
    const auto pads = devices(di, DI8DEVCLASS_GAMECTRL, 0);
    const DIDEVICEINSTANCEA* mine = nullptr;
    // Searched by name, since real controllers on the machine may be listed as well. The pointer
    // refers into the list, which therefore has to stay alive.
    for (const auto& p : pads)
        if (std::string(p.tszProductName) == "Virtual pad") mine = &p;
    ASSERT_NE(mine, nullptr);
    std::vector<DIOBJECTDATAFORMAT> objects;
    IDirectInputDevice8A* dev = openPad(di, mine->guidInstance, objects);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(objects.size(), 17u) << "12 buttons, 4 axes, 1 hat";

    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    // An axis to SDL, but the fixed layout shows the trigger as a button: it accounts for the 0x80
    // in slot 11 below. Slot 0 comes from A and slot 7 from Start.
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    HRESULT hr = 0;
    auto raw = readState(dev, objects.size(), &hr);
    ASSERT_EQ(hr, DI_OK);
    const std::int32_t buttons[12] = {0x80, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(raw[i], buttons[i]) << "button " << i;
    // The axis slots run right Y, right X, left Y, left X. Right X is pushed to 16384, half way,
    // and the dead zone turns that into 333.
    EXPECT_EQ(raw[12], 0) << "right stick Y";
    EXPECT_EQ(raw[13], 333) << "right stick X";
    EXPECT_EQ(raw[14], -1000) << "left stick Y, up negative";
    EXPECT_EQ(raw[15], 1000) << "left stick X";
    // The four direction buttons are merged into one hat; up and right give 45 degrees, in
    // hundredths.
    EXPECT_EQ(raw[16], 4500) << "up and right together";

    // Rumble through the left stick's actuators.
    ConstantForce force(
        {DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(2), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(3)}, 5000);
    DIEFFECT& e = force.effect;
    IDirectInputEffect* effect = nullptr;
    ASSERT_EQ(dev->CreateEffect(GUID_ConstantForce, &e, &effect, nullptr), DI_OK);
    ASSERT_EQ(effect->Start(1, 0), DI_OK);
    SDL_JoystickUpdate();
    EXPECT_GE(rumble.calls, 1);
    // Half the maximum, 5000 of 10000, is 32767.5 of 65535, cut to 32767. One actuator drives the
    // low motor and the other the high one.
    EXPECT_EQ(rumble.low, 32767);
    EXPECT_EQ(rumble.high, 32767);

    // Unplugged: lost; a controller plugged in later takes its place.
    SDL_JoystickClose(stick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    // No Poll comes before it, so here the read itself discovers the loss and reports it as such.
    readState(dev, objects.size(), &hr);
    EXPECT_EQ(hr, DIERR_INPUTLOST);
    EXPECT_EQ(dev->Acquire(), DIERR_INPUTLOST);
    // A fresh recorder, so a strength found in it can only have been sent to the new pad.
    Rumble second;
    const int again = attachVirtualPad(&second);
    ASSERT_GE(again, 0);
    stick = SDL_JoystickOpen(again);
    // The device object and its effect are kept and attach themselves to the new pad; Start is not
    // called again.
    ASSERT_EQ(dev->Acquire(), DI_OK);
    SDL_JoystickUpdate();
    EXPECT_EQ(second.low, 32767) << "the playing effect moves to the new pad";
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 1);
    raw = readState(dev, objects.size(), &hr);
    ASSERT_EQ(hr, DI_OK);
    // A was held on the old pad and is not on the new one, so its state must not carry over.
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 0x80);

    // The effect and the device go first, while the joystick still exists; then the joystick is
    // closed and detached, and the subsystem ends last.
    effect->Release();
    dev->Release();
    di->Release();
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(again);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace
