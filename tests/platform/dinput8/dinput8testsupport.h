// What the input-device tests share: a window, the input object, the game's
// data format (every button, then every axis, then every hat), pads opened
// the way the game opens them, a constant-force effect and a recorder of the
// rumble SDL's virtual joysticks are asked for.
#pragma once

#include "platform/dinput8/dinput8.h"
#include "platform/win32/winuser.h"
#include "tests/support/quietwindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace dinput8test
{

class Dinput8Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = testsupport::openQuietWindow("PomelInputTest");
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { testsupport::closeQuietWindows("PomelInputTest"); }

    IDirectInput8A* create()
    {
        void* out = nullptr;
        EXPECT_EQ(
            DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr),
            DI_OK);
        return static_cast<IDirectInput8A*>(out);
    }

    static std::vector<DIDEVICEINSTANCEA> devices(IDirectInput8A* di, DWORD kind, DWORD flags)
    {
        std::vector<DIDEVICEINSTANCEA> found;
        di->EnumDevices(
            kind,
            [](const DIDEVICEINSTANCEA* d, LPVOID ctx) -> BOOL
            {
                static_cast<std::vector<DIDEVICEINSTANCEA>*>(ctx)->push_back(*d);
                return DIENUM_CONTINUE;
            },
            &found, flags);
        return found;
    }

    // The format the game builds: every button, then every axis, then every
    // hat, one four-byte slot each.
    static std::vector<DIOBJECTDATAFORMAT> gameFormat(int buttons, int axes, int hats)
    {
        std::vector<DIOBJECTDATAFORMAT> objects;
        DWORD offset = 0;
        for (int i = 0; i < buttons; ++i, offset += 4)
            objects.push_back({nullptr, offset, DIDFT_ANYINSTANCE | DIDFT_BUTTON, 0});
        for (int i = 0; i < axes; ++i, offset += 4)
            objects.push_back({nullptr, offset, DIDFT_ANYINSTANCE | DIDFT_AXIS, 0});
        for (int i = 0; i < hats; ++i, offset += 4)
            objects.push_back({nullptr, offset, DIDFT_ANYINSTANCE | DIDFT_POV, 0});
        return objects;
    }

    static DIDATAFORMAT formatOf(const std::vector<DIOBJECTDATAFORMAT>& objects)
    {
        return {sizeof(DIDATAFORMAT),
                sizeof(DIOBJECTDATAFORMAT),
                DIDF_ABSAXIS,
                static_cast<DWORD>(objects.size() * 4),
                static_cast<DWORD>(objects.size()),
                objects.data()};
    }

    static void setAxisProps(IDirectInputDevice8A* dev, DWORD id)
    {
        DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), id, DIPH_BYID}, -1000, 1000};
        ASSERT_EQ(dev->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
        DIPROPDWORD dead{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), id, DIPH_BYID}, 2500};
        ASSERT_EQ(dev->SetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
    }

    // A pad of the game's shape, acquired, with the game's ranges.
    IDirectInputDevice8A* openPad(IDirectInput8A* di, const GUID& instance,
                                  std::vector<DIOBJECTDATAFORMAT>& objects, int buttons = 12,
                                  int axes = 4, int hats = 1)
    {
        IDirectInputDevice8A* dev = nullptr;
        EXPECT_EQ(di->CreateDevice(instance, &dev, nullptr), DI_OK);
        if (dev == nullptr) return nullptr;
        EXPECT_EQ(dev->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        objects = gameFormat(buttons, axes, hats);
        const DIDATAFORMAT format = formatOf(objects);
        EXPECT_EQ(dev->SetDataFormat(&format), DI_OK);
        for (int a = 0; a < axes; ++a)
            setAxisProps(dev, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(a));
        EXPECT_EQ(dev->Acquire(), DI_OK);
        return dev;
    }

    HWND window = nullptr;
};

inline std::vector<std::int32_t> readState(IDirectInputDevice8A* dev, std::size_t objects,
                                           HRESULT* result = nullptr)
{
    std::vector<std::int32_t> raw(objects, 0x5a5a5a5a);
    const HRESULT hr = dev->GetDeviceState(static_cast<DWORD>(objects * 4), raw.data());
    if (result) *result = hr;
    return raw;
}

// A constant force of the given magnitude on the actuator axes named by their
// object ids, pushing along the first; effect points into the record.
struct ConstantForce
{
    ConstantForce(std::vector<DWORD> actuators, LONG magnitude)
        : axes(std::move(actuators)), directions(axes.size(), 0), force{magnitude}
    {
        if (!directions.empty()) directions[0] = 1;
        effect.dwSize = sizeof effect;
        effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTIDS;
        effect.dwDuration = INFINITE;
        effect.dwGain = DI_FFNOMINALMAX;
        effect.dwTriggerButton = DIEB_NOTRIGGER;
        effect.cAxes = static_cast<DWORD>(axes.size());
        effect.rgdwAxes = axes.data();
        effect.rglDirection = directions.data();
        effect.cbTypeSpecificParams = sizeof force;
        effect.lpvTypeSpecificParams = &force;
    }
    ConstantForce(const ConstantForce&) = delete;
    ConstantForce& operator=(const ConstantForce&) = delete;

    std::vector<DWORD> axes;
    std::vector<LONG> directions;
    DICONSTANTFORCE force;
    DIEFFECT effect{};
};

// What a virtual joystick was last asked to rumble.
struct Rumble
{
    int calls = 0;
    Uint16 low = 0;
    Uint16 high = 0;
};

inline int SDLCALL recordRumble(void* userdata, Uint16 low, Uint16 high)
{
    auto* r = static_cast<Rumble*>(userdata);
    ++r->calls;
    r->low = low;
    r->high = high;
    return 0;
}

} // namespace dinput8test
