/*
 * Reads game controllers and the keyboard through DirectInput and turns them into device records
 * the game can use. InitInputDevices stores the caller's allocator, counts the controllers, sets
 * up one entry per usable pad and then opens the keyboard. For pads, the caller sizes a buffer
 * with GetPollBufferSize, prepares it with LayoutPollBuffer, then runs PollPads and MapPadRecords
 * in that order; for keys, ReadKeyboard feeds MapKeyboardRecord. The devices, button maps and
 * previous input states live in one shared Library object, which ShutdownInputDevices returns to
 * its starting values.
 */
#include "src/framework/InputDevices.h"

#include "platform/win32/winuser.h"
#include "src/framework/ButtonConfig.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr std::uint8_t kKindButton = 0;
constexpr std::uint8_t kKindAxis = 1;
constexpr std::uint8_t kKindHat = 2;
// Size of one input's kind record; the setup code writes just the first byte and the rest stay
// zero.
constexpr int kInputKindBytes = 6;
constexpr LONG kAxisRange = 1000;
// DirectInput counts dead zones in ten-thousandths, so 2500 makes the quarter of an axis's travel
// nearest the centre read as centred.
constexpr DWORD kAxisDeadZone = 2500;

struct PadObject
{
    std::uint8_t kind;
    // Raw value from the last poll, which PollPads compares with the new one to notice a release.
    std::uint32_t previous;
};

// One pad's device, buffers and button map. Entries are created and cleared with memset, so the
// members must stay plain data for which all-zero bytes mean empty.
struct PadEntry
{
    IDirectInputDevice8A* device;
    // Objects are physical controls and inputs are what the game maps. They differ because a hat
    // is one object but four inputs: 10 buttons, 2 axes and 1 hat give 13 objects and 16 inputs.
    std::uint32_t objectCount;
    std::uint32_t buttonCount;
    std::uint32_t axisCount;
    std::uint32_t povCount;
    std::uint32_t inputCount;
    // One 32-bit value per object, filled by GetDeviceState in the order of the data format;
    // objects runs parallel to it.
    std::uint32_t* state;
    PadObject* objects;
    std::uint8_t* inputKinds;
    // Holds input indices, not object indices. A zeroed map has no kMapPresent, so MapPadRecords
    // reports the pad as not valid.
    PadMap map;
    IDirectInputEffect* effect;
    std::uint32_t* forceAxes;
    std::int32_t* forceDirections;
    std::uint32_t forceResolution;
    std::uint32_t forceAxisCount;
};

struct Library
{
    bool initialised = false;
    HWND window = nullptr;
    InputAllocate allocate = nullptr;
    InputFree free = nullptr;
    IDirectInput8A* directInput = nullptr;
    PadEntry* pads = nullptr;
    std::uint32_t padCount = 0;
    std::uint32_t padCapacity = 0;
    IDirectInputDevice8A* keyboard = nullptr;
    IDirectInputDevice8A* mouse = nullptr;
    // Two snapshots used in turn: currentKeyBuffer selects the one the next read overwrites, and
    // the other holds the read before it.
    std::uint8_t keyBuffers[2][256] = {};
    int currentKeyBuffer = 0;
    KeyboardMap keyboardMap = {};
    // Points into the pads array, so it must not outlive that block.
    PadMap* currentPadMap = nullptr;
};

Library& lib()
{
    static Library l;
    return l;
}

// Uses the allocator given to InitInputDevices, so it can't be called before that is stored.
// Returns null when the allocation fails, which callers check.
void* zeroed(std::size_t size)
{
    void* p = lib().allocate(size);
    if (p != nullptr) std::memset(p, 0, size);
    return p;
}

void freeBlock(void* p)
{
    if (p != nullptr) lib().free(p);
}

// Clears the pointers after freeing, so running it twice on the same entry does no harm.
void freePadArrays(PadEntry& pad)
{
    freeBlock(pad.state);
    freeBlock(pad.objects);
    freeBlock(pad.inputKinds);
    freeBlock(pad.forceAxes);
    freeBlock(pad.forceDirections);
    pad.state = nullptr;
    pad.objects = nullptr;
    pad.inputKinds = nullptr;
    pad.forceAxes = nullptr;
    pad.forceDirections = nullptr;
}

// Undoes a setup that may have stopped at any step, hence the null checks. The final memset
// matters because the slot is used again for the next device, and countObject adds to whatever
// counts it finds there.
void dropPad(PadEntry& pad)
{
    freePadArrays(pad);
    if (pad.effect != nullptr) pad.effect->Release();
    if (pad.device != nullptr)
    {
        pad.device->Unacquire();
        pad.device->Release();
    }
    std::memset(&pad, 0, sizeof pad);
}

BOOL countDevice(const DIDEVICEINSTANCEA*, LPVOID context)
{
    ++*static_cast<std::uint32_t*>(context);
    return DIENUM_CONTINUE;
}

// First pass over a pad's controls: its totals size the arrays that setupPad allocates. The entry
// must arrive with its counts at zero.
BOOL countObject(const DIDEVICEOBJECTINSTANCEA* object, LPVOID context)
{
    PadEntry& pad = *static_cast<PadEntry*>(context);
    const DWORD type = DIDFT_GETTYPE(object->dwType);
    if (type & DIDFT_BUTTON)
    {
        ++pad.buttonCount;
        ++pad.objectCount;
        ++pad.inputCount;
    }
    else if (type & DIDFT_AXIS)
    {
        ++pad.axisCount;
        ++pad.objectCount;
        ++pad.inputCount;
        if (object->dwFlags & DIDOI_FFACTUATOR) ++pad.forceAxisCount;
    }
    else if (type & DIDFT_POV)
    {
        ++pad.povCount;
        ++pad.objectCount;
        // A hat is offered to the game as four direction buttons.
        pad.inputCount += 4;
    }
    return DIENUM_CONTINUE;
}

// Gives one axis the range -1000 to 1000 and its dead zone. DIPH_BYID makes dwObj name the control
// by its id, so this does not depend on offsets in the data format.
BOOL setAxisProperties(const DIDEVICEOBJECTINSTANCEA* object, LPVOID context)
{
    auto* device = static_cast<IDirectInputDevice8A*>(context);
    DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID},
                      -kAxisRange,
                      kAxisRange};
    device->SetProperty(DIPROP_RANGE, &range.diph);
    DIPROPDWORD dead{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), object->dwType, DIPH_BYID},
                     kAxisDeadZone};
    device->SetProperty(DIPROP_DEADZONE, &dead.diph);
    return DIENUM_CONTINUE;
}

// Carries the pad and the next free slot of forceAxes through the enumeration.
struct ForceWalk
{
    PadEntry* pad;
    std::uint32_t found;
};

BOOL collectForceAxis(const DIDEVICEOBJECTINSTANCEA* object, LPVOID context)
{
    ForceWalk& walk = *static_cast<ForceWalk*>(context);
    if (!(object->dwFlags & DIDOI_FFACTUATOR)) return DIENUM_CONTINUE;
    // The array was sized by the earlier count, so this stops a second enumeration that finds more
    // axes from writing past its end.
    if (walk.found >= walk.pad->forceAxisCount) return DIENUM_STOP;
    walk.pad->forceAxes[walk.found++] = object->dwType;
    // Keeps the largest value reported by the pad's force axes; PadHasFineForce tests it later.
    walk.pad->forceResolution =
        std::max<std::uint32_t>(walk.pad->forceResolution, object->dwFFForceResolution);
    return DIENUM_CONTINUE;
}

// Describes an endless constant force for both creating and updating the effect. The result only
// points at force and at the pad's arrays, so these must stay alive until DirectInput has been
// called with it.
DIEFFECT constantForce(PadEntry& pad, DICONSTANTFORCE& force)
{
    DIEFFECT e{};
    e.dwSize = sizeof e;
    e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTIDS;
    e.dwDuration = INFINITE;
    e.dwGain = DI_FFNOMINALMAX;
    e.dwTriggerButton = DIEB_NOTRIGGER;
    e.cAxes = pad.forceAxisCount;
    e.rgdwAxes = reinterpret_cast<const DWORD*>(pad.forceAxes);
    e.rglDirection = reinterpret_cast<const LONG*>(pad.forceDirections);
    e.cbTypeSpecificParams = sizeof force;
    e.lpvTypeSpecificParams = &force;
    return e;
}

// Sets up one pad entry; false drops it.
bool setupPad(PadEntry& pad, const GUID& instance)
{
    Library& l = lib();
    if (FAILED(l.directInput->CreateDevice(instance, &pad.device, nullptr))) return false;
    if (FAILED(pad.device->SetCooperativeLevel(l.window, DISCL_EXCLUSIVE | DISCL_BACKGROUND)))
        return false;
    pad.device->EnumObjects(countObject, &pad, DIDFT_ALL);
    // A device without any button, axis or hat is of no use, and its arrays would have no size.
    if (pad.objectCount == 0) return false;

    pad.state = static_cast<std::uint32_t*>(zeroed(4u * pad.objectCount));
    pad.objects = static_cast<PadObject*>(zeroed(sizeof(PadObject) * pad.objectCount));
    pad.inputKinds = static_cast<std::uint8_t*>(zeroed(kInputKindBytes * pad.inputCount));
    // Whatever was allocated so far stays in the entry; the caller's dropPad frees it.
    if (pad.state == nullptr || pad.objects == nullptr || pad.inputKinds == nullptr) return false;
    if (pad.forceAxisCount > 0)
    {
        pad.forceAxes = static_cast<std::uint32_t*>(zeroed(4u * pad.forceAxisCount));
        pad.forceDirections = static_cast<std::int32_t*>(zeroed(4u * pad.forceAxisCount));
        if (pad.forceAxes == nullptr || pad.forceDirections == nullptr) return false;
        // With two or more force axes the direction becomes (1, 0, ...), pointing along the first
        // axis; a single axis keeps the zero direction.
        if (pad.forceAxisCount >= 2) pad.forceDirections[0] = 1;
    }

    // The data format: every button, then every axis, then every hat.
    auto* formatObjects =
        static_cast<DIOBJECTDATAFORMAT*>(zeroed(sizeof(DIOBJECTDATAFORMAT) * pad.objectCount));
    if (formatObjects == nullptr) return false;
    // Shared by the three add calls below, so offsets run on from one group to the next. With 10
    // buttons and 2 axes, the axes take objects 10 and 11 at byte offsets 40 and 44.
    std::uint32_t i = 0;
    const auto add = [&](std::uint32_t count, DWORD type)
    {
        for (std::uint32_t k = 0; k < count; ++k, ++i)
            formatObjects[i] = {nullptr, 4 * i, DIDFT_ANYINSTANCE | type, 0};
    };
    add(pad.buttonCount, DIDFT_BUTTON);
    add(pad.axisCount, DIDFT_AXIS);
    add(pad.povCount, DIDFT_POV);
    const DIDATAFORMAT format{sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT),
                              DIDF_ABSAXIS,         4 * pad.objectCount,
                              pad.objectCount,      formatObjects};
    const HRESULT formatResult = pad.device->SetDataFormat(&format);
    // Freed before the result is tested so that the failure path does not leak it.
    freeBlock(formatObjects);
    if (FAILED(formatResult)) return false;

    // Walks objects and inputs side by side in the order of the data format. PollPads advances
    // through its inputs by the same steps, so the two must change together.
    std::uint32_t input = 0;
    for (std::uint32_t o = 0; o < pad.objectCount; ++o)
    {
        if (o < pad.buttonCount)
        {
            pad.objects[o] = {kKindButton, 0};
            ++input;
        }
        else if (o < pad.buttonCount + pad.axisCount)
        {
            pad.objects[o] = {kKindAxis, 0};
            // This byte is not a kKind value: axes get 2 here although kKindAxis is 1. Buttons and
            // hat directions keep the 0 from the zeroed block.
            pad.inputKinds[kInputKindBytes * input] = 2;
            ++input;
        }
        else
        {
            // All bits set is DirectInput's centred hat. Starting from 0 would mean "was pointing
            // up", and the first poll of a resting hat would report a release.
            pad.objects[o] = {kKindHat, 0xFFFFFFFFu};
            input += 4;
        }
    }

    // Ranges, dead zones and auto-centre are set before Acquire, because DirectInput refuses such
    // property changes on an acquired device.
    pad.device->EnumObjects(setAxisProperties, pad.device, DIDFT_AXIS);
    DIPROPDWORD autoCenter{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE},
                           DIPROPAUTOCENTER_OFF};
    pad.device->SetProperty(DIPROP_AUTOCENTER, &autoCenter.diph);

    if (FAILED(pad.device->Acquire())) return false;

    if (pad.forceAxisCount > 0)
    {
        ForceWalk walk{&pad, 0};
        pad.device->EnumObjects(collectForceAxis, &walk, DIDFT_AXIS);
        // Trimmed to the axes really collected, so the effect never names an unfilled slot.
        pad.forceAxisCount = walk.found;
        // The effect starts at strength 0, so it runs unfelt until SetPadForce raises it.
        DICONSTANTFORCE force{0};
        const DIEFFECT e = constantForce(pad, force);
        // Failing here costs the pad only its force effect: the entry stays usable for input, with
        // effect left null.
        if (pad.forceAxisCount == 0 ||
            FAILED(pad.device->CreateEffect(GUID_ConstantForce, &e, &pad.effect, nullptr)) ||
            FAILED(pad.effect->Start(1, 0)))
        {
            if (pad.effect != nullptr) pad.effect->Release();
            pad.effect = nullptr;
        }
    }
    return true;
}

// Fills the slot at padCount and moves on only on success, so the pads stay contiguous. If the
// second of three devices fails, the third takes slot 1.
BOOL setupPadCallback(const DIDEVICEINSTANCEA* device, LPVOID)
{
    Library& l = lib();
    // Devices that arrived after the count wait for the next start.
    if (l.padCount >= l.padCapacity) return DIENUM_STOP;
    PadEntry& pad = l.pads[l.padCount];
    if (setupPad(pad, device->guidInstance))
        ++l.padCount;
    else
        dropPad(pad);
    return DIENUM_CONTINUE;
}

void setupKeyboard()
{
    Library& l = lib();
    if (FAILED(l.directInput->CreateDevice(GUID_SysKeyboard, &l.keyboard, nullptr)))
    {
        // A null keyboard is what ReadKeyboard and MapKeyboardRecord test to report failure.
        l.keyboard = nullptr;
        return;
    }
    // Its result does not matter: a keyboard refused exclusive use is read
    // beside other programs.
    l.keyboard->SetCooperativeLevel(l.window, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
    if (FAILED(l.keyboard->SetDataFormat(&c_dfDIKeyboard)) || FAILED(l.keyboard->Acquire()))
    {
        l.keyboard->Unacquire();
        l.keyboard->Release();
        l.keyboard = nullptr;
    }
}

// A release is reported only on the poll where the control goes from down to up; the next poll
// gives kInputUp. There is no separate state for a fresh press.
std::uint16_t buttonState(bool now, bool before)
{
    return now ? kInputHeld : before ? kInputReleased : kInputUp;
}

// An index outside the pad's inputs, negative ones included, reads as 0, so a map made for a pad
// with more inputs can't read past the buffer.
std::int32_t mappedState(const PollInput* inputs, std::uint32_t count, std::int32_t index)
{
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return 0;
    return inputs[index].state;
}

std::int32_t mappedValue(const PollInput* inputs, std::uint32_t count, std::int32_t index)
{
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return 0;
    return inputs[index].value;
}

} // namespace

// Once it has succeeded, further calls return S_OK and ignore their arguments until
// ShutdownInputDevices. Having no pads or no keyboard is not a failure; a bad argument or a
// missing DirectInput is.
HRESULT InitInputDevices(HWND window, InputAllocate allocate, InputFree free)
{
    Library& l = lib();
    if (l.initialised) return S_OK;
    if (window == nullptr || allocate == nullptr || free == nullptr || !IsWindow(window))
        return E_FAIL;
    l.window = window;
    // Must be stored before any pad is set up, since zeroed and freeBlock call these.
    l.allocate = allocate;
    l.free = free;
    void* di = nullptr;
    if (FAILED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A, &di, nullptr)))
        return E_FAIL;
    l.directInput = static_cast<IDirectInput8A*>(di);

    // Two passes: the first only counts, so the pad array can be allocated once and never moves
    // while pointers into it are held.
    std::uint32_t count = 0;
    l.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, countDevice, &count, DIEDFL_ALLDEVICES);
    l.padCount = 0;
    l.padCapacity = 0;
    l.pads = nullptr;
    if (count > 0)
    {
        l.pads = static_cast<PadEntry*>(zeroed(sizeof(PadEntry) * count));
        // If the array can't be allocated, padCount stays 0 and setup goes on with the keyboard
        // alone.
        if (l.pads != nullptr)
        {
            l.padCapacity = count;
            l.directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, setupPadCallback, nullptr,
                                       DIEDFL_ALLDEVICES);
        }
    }
    setupKeyboard();
    std::memset(l.keyBuffers, 0, sizeof l.keyBuffers);
    l.currentKeyBuffer = 0;
    std::memset(&l.keyboardMap, 0, sizeof l.keyboardMap);
    l.currentPadMap = l.padCount > 0 ? &l.pads[0].map : nullptr;
    // Runs after the maps are cleared and the pads exist, so nothing it stores in them is wiped by
    // the setup above.
    ReadButtonPrefs();
    l.initialised = true;
    return S_OK;
}

// Frees everything while the stored free function is still there, then resets the library so that
// InitInputDevices can run again. Pointers from InputPadMap and InputCurrentPadMap are dead
// afterwards.
HRESULT ShutdownInputDevices()
{
    Library& l = lib();
    for (std::uint32_t i = 0; i < l.padCount; ++i)
    {
        PadEntry& pad = l.pads[i];
        freePadArrays(pad);
        // The effect belongs to the device, so it is stopped and released first.
        if (pad.effect != nullptr)
        {
            pad.effect->Stop();
            pad.effect->Release();
        }
        pad.device->SetCooperativeLevel(l.window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        pad.device->Unacquire();
        pad.device->Release();
    }
    if (l.keyboard != nullptr)
    {
        l.keyboard->Unacquire();
        l.keyboard->SetCooperativeLevel(l.window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        l.keyboard->Release();
    }
    if (l.mouse != nullptr)
    {
        l.mouse->Unacquire();
        l.mouse->Release();
    }
    if (l.directInput != nullptr) l.directInput->Release();
    if (l.pads != nullptr) l.free(l.pads);
    l = Library{};
    return S_OK;
}

std::uint32_t GetInputDeviceCount()
{
    return lib().padCount;
}

HRESULT QueryPadCount(std::uint32_t* count)
{
    if (count != nullptr) *count = lib().padCount;
    return S_OK;
}

// A pad index out of range gives a count of 0 and still returns S_OK.
HRESULT GetPadInputCount(std::uint32_t pad, std::uint32_t* count)
{
    if (count != nullptr) *count = pad < lib().padCount ? lib().pads[pad].inputCount : 0;
    return S_OK;
}

// Adds one header per pad plus one PollInput per input: two pads with 16 and 10 inputs need 2
// headers and 26 inputs. Without pads the size is 0.
HRESULT GetPollBufferSize(std::uint32_t* size)
{
    Library& l = lib();
    std::uint32_t bytes = 0;
    for (std::uint32_t i = 0; i < l.padCount; ++i)
        bytes += sizeof(PollHeader) + sizeof(PollInput) * l.pads[i].inputCount;
    if (size != nullptr) *size = bytes;
    return S_OK;
}

// Places all headers first and each pad's inputs after them, in pad order. The buffer must have at
// least GetPollBufferSize bytes, and since the headers hold pointers into it, it must be laid out
// again if it is moved or copied.
HRESULT LayoutPollBuffer(void* buffer)
{
    Library& l = lib();
    if (buffer == nullptr || l.padCount == 0) return S_OK;
    std::uint32_t size = 0;
    GetPollBufferSize(&size);
    std::memset(buffer, 0, size);
    auto* headers = static_cast<PollHeader*>(buffer);
    auto* inputs = reinterpret_cast<PollInput*>(headers + l.padCount);
    for (std::uint32_t i = 0; i < l.padCount; ++i)
    {
        headers[i].valid = 0;
        headers[i].inputs = inputs;
        inputs += l.pads[i].inputCount;
    }
    return S_OK;
}

// Needs a buffer prepared by LayoutPollBuffer, as it writes through each header's inputs pointer.
// Each call replaces the previous raw values, so a release shows up in one call only.
HRESULT PollPads(void* buffer)
{
    Library& l = lib();
    if (buffer == nullptr) return S_OK;
    auto* headers = static_cast<PollHeader*>(buffer);
    for (std::uint32_t p = 0; p < l.padCount; ++p)
    {
        PadEntry& pad = l.pads[p];
        const DWORD bytes = 4 * pad.objectCount;
        pad.device->Poll();
        HRESULT hr = pad.device->GetDeviceState(bytes, pad.state);
        // Losing the device is expected, so it is acquired again and read once more before the pad
        // is given up for this poll.
        if (FAILED(hr) && SUCCEEDED(pad.device->Acquire()))
        {
            pad.device->Poll();
            hr = pad.device->GetDeviceState(bytes, pad.state);
        }
        if (FAILED(hr))
        {
            // A pad that stays lost reads as let go: buttons up, sticks centred,
            // hats centred, so nothing stays held while it is away.
            for (std::uint32_t o = 0; o < pad.objectCount; ++o)
                pad.state[o] = pad.objects[o].kind == kKindHat ? 0xFFFFFFFFu : 0;
        }
        // Set even for a lost pad, whose inputs then read as let go.
        headers[p].valid = 1;
        PollInput* in = headers[p].inputs;
        for (std::uint32_t o = 0; o < pad.objectCount; ++o)
        {
            PadObject& object = pad.objects[o];
            const std::uint32_t raw = pad.state[o];
            switch (object.kind)
            {
                case kKindButton:
                    in->value = 0;
                    in->state = buttonState(raw != 0, object.previous != 0);
                    ++in;
                    break;
                case kKindAxis:
                    // The range fits in 16 bits, so the low half keeps the sign: -1000 arrives as
                    // 0xFFFFFC18, and 0xFC18 as a signed 16-bit number is -1000 again.
                    in->value = static_cast<std::int16_t>(raw & 0xffff);
                    in->state = 0;
                    ++in;
                    break;
                default:
                    // Hat angles are hundredths of a degree clockwise from up, so the four inputs
                    // are up, right, down and left. Going from 0 to 9000 reports up as released
                    // and right as held.
                    for (std::uint32_t angle = 0; angle < 36000; angle += 9000, ++in)
                    {
                        in->value = 0;
                        in->state = buttonState(raw == angle, object.previous == angle);
                    }
                    break;
            }
            // Must come after the comparisons above, which need the old value.
            object.previous = raw;
        }
    }
    return S_OK;
}

// Fills keyStates with held, released or up for each key code. Every call moves the history on by
// one step, even with a null keyStates, so a second call in the same frame would use up the
// releases.
HRESULT ReadKeyboard(std::uint8_t keyStates[256])
{
    Library& l = lib();
    if (l.keyboard == nullptr) return E_FAIL;
    std::uint8_t* current = l.keyBuffers[l.currentKeyBuffer];
    const std::uint8_t* previous = l.keyBuffers[1 - l.currentKeyBuffer];
    HRESULT hr = l.keyboard->GetDeviceState(256, current);
    if (FAILED(hr) && SUCCEEDED(l.keyboard->Acquire()))
        hr = l.keyboard->GetDeviceState(256, current);
    // A keyboard that stays lost reads as all keys let go.
    if (FAILED(hr)) std::memset(current, 0, 256);
    // DirectInput sets the high bit of a key's byte while it is down. On a lost keyboard this
    // still runs, so keys held before come out as released along with the error code.
    if (keyStates != nullptr)
        for (int k = 0; k < 256; ++k)
            keyStates[k] = static_cast<std::uint8_t>(
                buttonState((current[k] & 0x80) != 0, (previous[k] & 0x80) != 0));
    // The snapshot just taken becomes the previous one; the swap happens after a failed read too.
    l.currentKeyBuffer = 1 - l.currentKeyBuffer;
    return FAILED(hr) ? hr : S_OK;
}

// Takes the states made by ReadKeyboard, not raw DirectInput bytes, and looks up each control's
// key code in the keyboard map.
HRESULT MapKeyboardRecord(const std::uint8_t keyStates[256], DeviceRecord* record)
{
    Library& l = lib();
    if (l.keyboard == nullptr) return E_FAIL;
    if (keyStates == nullptr || record == nullptr) return E_INVALIDARG;
    const KeyboardMap& map = l.keyboardMap;
    const auto key = [&](int word) -> std::int32_t
    {
        const std::int32_t code = map.word[word];
        // A code outside 0 to 255 counts as no key and gives 0.
        return code >= 0 && code < 256 ? keyStates[code] : 0;
    };
    // Turns two keys into full stick travel, matching the pads' range of -1000 to 1000. The
    // positive key is tested first, so it wins when both are down.
    const auto stick = [&](int positive, int negative) -> std::int32_t
    {
        if (key(positive) != 0) return 1000;
        if (key(negative) != 0) return -1000;
        return 0;
    };
    // Words not assigned below stay 0.
    std::memset(record, 0, sizeof *record);
    record->word[kDeviceValid] = 1;
    record->word[kDeviceStart] = key(kMapStart);
    record->word[kDeviceSelect] = key(kMapSelect);
    record->word[kDeviceL1] = key(kMapL1);
    record->word[kDeviceR1] = key(kMapR1);
    record->word[kDeviceR2] = key(kMapR2);
    record->word[kDeviceTriangle] = key(kMapTriangle);
    record->word[kDeviceCircle] = key(kMapCircle);
    record->word[kDeviceCross] = key(kMapCross);
    record->word[kDeviceSquare] = key(kMapSquare);
    record->word[kDeviceLeftX] = stick(kMapLeftX, kMapLeftXNegative);
    record->word[kDeviceLeftY] = stick(kMapLeftY, kMapLeftYNegative);
    record->word[kDeviceRightX] = stick(kMapRightX, kMapRightXNegative);
    return S_OK;
}

// Needs a buffer already filled by PollPads and room for one record per pad. The current pad map
// follows the loop, so it ends on the last pad's map.
HRESULT MapPadRecords(const void* buffer, DeviceRecord* records)
{
    Library& l = lib();
    if (buffer == nullptr || records == nullptr) return S_OK;
    const auto* headers = static_cast<const PollHeader*>(buffer);
    static constexpr struct
    {
        int record;
        int map;
    } buttons[] = {
        {kDeviceStart, kMapStart},   {kDeviceSelect, kMapSelect},
        {kDeviceL1, kMapL1},         {kDeviceL2, kMapL2},
        {kDeviceL3, kMapL3},         {kDeviceR1, kMapR1},
        {kDeviceR2, kMapR2},         {kDeviceR3, kMapR3},
        {kDeviceSquare, kMapSquare}, {kDeviceTriangle, kMapTriangle},
        {kDeviceCross, kMapCross},   {kDeviceCircle, kMapCircle},
        {kDeviceLeft, kMapLeft},     {kDeviceRight, kMapRight},
        {kDeviceDown, kMapDown},     {kDeviceUp, kMapUp},
    };
    static constexpr struct
    {
        int record;
        int map;
    } sticks[] = {{kDeviceLeftX, kMapLeftX},
                  {kDeviceLeftY, kMapLeftY},
                  {kDeviceRightX, kMapRightX},
                  {kDeviceRightY, kMapRightY}};
    for (std::uint32_t p = 0; p < l.padCount; ++p)
    {
        PadEntry& pad = l.pads[p];
        l.currentPadMap = &pad.map;
        DeviceRecord& record = records[p];
        if (headers[p].valid == 0 || pad.map.word[kMapPresent] == 0)
        {
            // Only this word is written for such a pad; the rest of the record keeps its old
            // contents, so readers must check it first.
            record.word[kDeviceValid] = 0;
            continue;
        }
        record.word[kDeviceValid] = 1;
        // Buttons take an input's state and sticks its value. PollPads sets the unused one to 0,
        // so a stick mapped to a button input, or a button mapped to an axis, reads 0.
        for (const auto& b : buttons)
            record.word[b.record] =
                mappedState(headers[p].inputs, pad.inputCount, pad.map.word[b.map]);
        for (const auto& s : sticks)
            record.word[s.record] =
                mappedValue(headers[p].inputs, pad.inputCount, pad.map.word[s.map]);
    }
    return S_OK;
}

// Puts the keyboard map on its default keys but clears the pad maps, so pads read as not valid
// until a map with kMapPresent is filled in.
HRESULT ResetInputDefaults()
{
    Library& l = lib();
    KeyboardMap& k = l.keyboardMap;
    k.word[kMapSquare] = DIK_NUMPAD4;
    k.word[kMapCross] = DIK_NUMPAD2;
    k.word[kMapTriangle] = DIK_NUMPAD8;
    k.word[kMapCircle] = DIK_NUMPAD6;
    k.word[kMapL1] = DIK_NUMPAD1;
    k.word[kMapR1] = DIK_NUMPAD3;
    k.word[kMapL2] = DIK_NUMPAD7;
    k.word[kMapR2] = DIK_NUMPAD9;
    k.word[kMapL3] = DIK_NUMPAD0;
    k.word[kMapR3] = DIK_NUMPAD5;
    k.word[kMapSelect] = DIK_DECIMAL;
    k.word[kMapStart] = DIK_NUMPADENTER;
    k.word[kMapUp] = DIK_SCROLL;
    k.word[kMapDown] = DIK_END;
    k.word[kMapLeft] = DIK_INSERT;
    k.word[kMapRight] = DIK_PRIOR;
    k.word[kMapLeftX] = DIK_RIGHT;
    k.word[kMapLeftY] = DIK_UP;
    k.word[kMapRightX] = DIK_MULTIPLY;
    k.word[kMapRightY] = DIK_ADD;
    k.word[kMapLeftXNegative] = DIK_LEFT;
    k.word[kMapLeftYNegative] = DIK_DOWN;
    k.word[kMapRightXNegative] = DIK_DIVIDE;
    k.word[kMapRightYNegative] = DIK_SUBTRACT;
    for (std::uint32_t p = 0; p < l.padCount; ++p)
        std::memset(&l.pads[p].map, 0, sizeof(PadMap));
    return S_OK;
}

// Gives only the first byte of the input's record: 2 for an axis, 0 for a button or hat direction.
HRESULT GetPadInputKind(std::uint32_t pad, std::uint32_t input, std::uint8_t* kind)
{
    Library& l = lib();
    if (kind == nullptr || pad >= l.padCount || input >= l.pads[pad].inputCount)
        return E_INVALIDARG;
    *kind = l.pads[pad].inputKinds[kInputKindBytes * input];
    return S_OK;
}

// Copies the whole records, so kinds must have room for six bytes per input, as counted by
// GetPadInputCount.
HRESULT GetPadInputKinds(std::uint32_t pad, std::uint8_t* kinds)
{
    Library& l = lib();
    if (kinds == nullptr || pad >= l.padCount) return E_INVALIDARG;
    std::memcpy(kinds, l.pads[pad].inputKinds, kInputKindBytes * l.pads[pad].inputCount);
    return S_OK;
}

int PadHasEffect(std::uint32_t pad)
{
    return pad < lib().padCount && lib().pads[pad].effect != nullptr ? 1 : 0;
}

int PadHasFineForce(std::uint32_t pad)
{
    return pad < lib().padCount && lib().pads[pad].forceResolution > 1 ? 1 : 0;
}

// Takes a strength from 0 to 255, clamping anything outside, and returns E_FAIL for a pad without
// a force effect.
HRESULT SetPadForce(std::uint32_t pad, int level)
{
    Library& l = lib();
    if (pad >= l.padCount) return E_INVALIDARG;
    PadEntry& entry = l.pads[pad];
    if (entry.effect == nullptr) return E_FAIL;
    level = std::clamp(level, 0, 255);
    // Scales to DirectInput's nominal maximum of 10000: 128 gives 5000, and 255 gives 9960 after
    // the fraction is cut.
    DICONSTANTFORCE force{static_cast<LONG>(level * 39.0625)};
    const DIEFFECT e = constantForce(entry, force);
    // DIEP_START restarts the effect with the new strength, so no separate Start call is needed.
    return entry.effect->SetParameters(&e, DIEP_DIRECTION | DIEP_AXES | DIEP_TYPESPECIFICPARAMS |
                                               DIEP_START);
}

// The caller's block must hold 16 bytes, the size of DirectInput's DIMOUSESTATE.
HRESULT GetMouseState(void* state16)
{
    if (state16 == nullptr) return E_INVALIDARG;
    if (lib().mouse == nullptr) return E_FAIL;
    return lib().mouse->GetDeviceState(16, state16);
}

// This is the live map, so a change takes effect at the next MapKeyboardRecord.
KeyboardMap& InputKeyboardMap()
{
    return lib().keyboardMap;
}

// Null for an index out of range; otherwise the pad's live map, valid until ShutdownInputDevices.
PadMap* InputPadMap(std::uint32_t pad)
{
    return pad < lib().padCount ? &lib().pads[pad].map : nullptr;
}

// The first pad's map after start-up, then the one MapPadRecords visited last; null when there are
// no pads.
PadMap* InputCurrentPadMap()
{
    return lib().currentPadMap;
}
