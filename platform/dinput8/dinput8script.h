// Scripted input devices for tests. While a ScriptedInput lives, input objects
// created by DirectInput8Create see only its pads and its keyboard, whose
// buttons, axes, hats, keys and connection the test sets between reads.
#pragma once

#include "platform/dinput8/dinput8.h"

#include <memory>

namespace dinput8
{

struct ScriptedPadDesc
{
    int buttons = 12;
    int axes = 4;
    int hats = 1;
    int forceAxes = 0; // the first forceAxes axes are force-feedback actuators
    DWORD forceResolution = 1;
    const char* name = "Scripted pad";
};

struct ScriptedState;

class ScriptedInput
{
public:
    ScriptedInput();
    ~ScriptedInput();
    ScriptedInput(const ScriptedInput&) = delete;
    ScriptedInput& operator=(const ScriptedInput&) = delete;

    // Adds a connected pad, enumerated after those added before; its index.
    int addPad(const ScriptedPadDesc& desc = {});
    void setButton(int pad, int button, bool down);
    // Raw position from -32768 to 32767.
    void setAxis(int pad, int axis, LONG value);
    // Hundredths of a degree clockwise from up, 0xFFFFFFFF centred.
    void setHat(int pad, int hat, DWORD angle);
    // An unplugged pad reports its loss; plugged in again it can be acquired.
    void setAttached(int pad, bool attached);
    // The force a playing constant-force effect puts on the pad, 0 to 10000.
    DWORD force(int pad) const;

    void setKey(int scanCode, bool down);
    void setKeyboardAttached(bool attached);
    // Without a keyboard, creating it fails.
    void setKeyboardPresent(bool present);
    // DirectInput8Create fails while set.
    void setCreateFails(bool fails);

private:
    std::shared_ptr<ScriptedState> state_;
};

} // namespace dinput8
