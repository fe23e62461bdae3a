// What the input devices read: a source of raw button, axis and hat values
// (SDL's game controllers and keyboard, or scripted ones), and the backend that
// lists and opens sources. The devices of dinput8.cpp put formats, ranges and
// acquisition on top.
#pragma once

#include "platform/dinput8/dinput8.h"

#include <memory>
#include <string>
#include <vector>

namespace dinput8::detail
{

// One reading: buttons held, axes from -32768 to 32767 (centre 0), hats in
// hundredths of a degree clockwise from up, 0xFFFFFFFF when centred.
struct Sample
{
    std::vector<bool> buttons;
    std::vector<LONG> axes;
    std::vector<DWORD> hats;
};

class Source
{
public:
    virtual ~Source() = default;

    int buttonCount = 0;
    int axisCount = 0;
    int hatCount = 0;
    bool keyboard = false;
    std::vector<bool> actuators; // per axis: a force-feedback actuator
    DWORD forceResolution = 0;
    std::string name;

    // False when the device is gone (unplugged, lost).
    virtual bool attached() = 0;
    // Binds the source to a device again after it was lost; true on success.
    virtual bool reattach() = 0;
    // False when the device is gone; the sample is then left as it was.
    virtual bool read(Sample& sample) = 0;
    // Constant force, 0 to 10000, on the actuators (0 stops it).
    virtual void setForce(DWORD level) { (void)level; }
};

struct PadListing
{
    GUID instance;
    GUID product;
    std::string name;
    bool forceFeedback;
};

class Backend
{
public:
    virtual ~Backend() = default;
    virtual std::vector<PadListing> listPads() = 0;
    virtual std::unique_ptr<Source> openPad(const GUID& instance) = 0;
    // Null when there is no keyboard.
    virtual std::unique_ptr<Source> openKeyboard() = 0;
};

// The SDL backend: starts SDL's game-controller subsystem for its lifetime.
std::unique_ptr<Backend> makeSdlBackend();
// The scripted backend while a dinput8::ScriptedInput lives, else null; sets
// failed when input objects are to be refused.
std::unique_ptr<Backend> makeScriptedBackend(bool& failed);

} // namespace dinput8::detail
