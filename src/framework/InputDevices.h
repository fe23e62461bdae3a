// The input device library: finds the game pads and the keyboard, reads them
// once a frame and turns each device's raw state into one 21-word device record
// through the button maps of the button configuration (ButtonConfig.h). All its
// state is global; the pad manager starts it and shuts it down.
#pragma once

#include "platform/dinput8/dinput8.h"

#include <cstddef>
#include <cstdint>

// Words of a device record.
enum DeviceWord : int
{
    kDeviceValid = 0,
    kDeviceStart = 1,
    kDeviceSelect = 2,
    kDeviceL1 = 3,
    kDeviceL2 = 4,
    kDeviceL3 = 5,
    kDeviceR1 = 6,
    kDeviceR2 = 7,
    kDeviceR3 = 8,
    kDeviceSquare = 9,
    kDeviceTriangle = 10,
    kDeviceCross = 11,
    kDeviceCircle = 12,
    kDeviceLeft = 13,
    kDeviceRight = 14,
    kDeviceDown = 15,
    kDeviceUp = 16,
    kDeviceLeftX = 17,
    kDeviceLeftY = 18,
    kDeviceRightX = 19,
    kDeviceRightY = 20,
};

constexpr int kDeviceRecordWords = 21;

// One device's state: button words 0 up, 1 held, 2 released since the previous
// read; stick words -1000 to 1000 with right and down positive.
struct DeviceRecord
{
    std::int32_t word[kDeviceRecordWords];
};

// Button states of inputs and keys.
constexpr std::uint16_t kInputUp = 0;
constexpr std::uint16_t kInputHeld = 1;
constexpr std::uint16_t kInputReleased = 2;

// One input of the poll buffer: value (axes: the position) and state (buttons
// and hat directions).
struct PollInput
{
    std::int16_t value;
    std::uint16_t state;
};

// The poll buffer starts with one header per pad, followed by the pads' input
// arrays one after the other.
struct PollHeader
{
    std::uint32_t valid;
    PollInput* inputs;
};

// The shape of the keyboard map and of each pad map: word 0 is the present
// flag, words 1 to 24 the bindings (ButtonConfig.h names them).
constexpr int kButtonMapWords = 25;
struct ButtonMap
{
    std::int32_t word[kButtonMapWords];
};
using KeyboardMap = ButtonMap;
using PadMap = ButtonMap;

using InputAllocate = void* (*)(std::size_t size);
using InputFree = void (*)(void* block);

// 0 on success or when already started; E_FAIL for a null argument, a window
// that does not exist, or an input object that cannot be created. Devices that
// fail to set up are left out; the button configuration is read.
HRESULT InitInputDevices(HWND window, InputAllocate allocate, InputFree free);
// Releases everything; the library can be started again. 0.
HRESULT ShutdownInputDevices();

std::uint32_t GetInputDeviceCount();
HRESULT QueryPadCount(std::uint32_t* count);
// The pad's input count (buttons + axes + 4 per hat); 0 for a pad that does
// not exist.
HRESULT GetPadInputCount(std::uint32_t pad, std::uint32_t* count);
HRESULT GetPollBufferSize(std::uint32_t* size);
// Clears the buffer and fills its headers.
HRESULT LayoutPollBuffer(void* buffer);
// Reads every pad into the buffer. A pad that cannot be read is acquired again
// and, while it stays lost, reads as released with its sticks centred.
HRESULT PollPads(void* buffer);
// Key states (0 up, 1 held, 2 released) of the 256 scan codes. A failed read
// acquires the keyboard again; while it stays lost the keys read as released
// and its error is returned. E_FAIL without keyboard.
HRESULT ReadKeyboard(std::uint8_t keyStates[256]);
HRESULT MapKeyboardRecord(const std::uint8_t keyStates[256], DeviceRecord* record);
// One record per pad; the current pad map becomes each pad's map in turn.
HRESULT MapPadRecords(const void* buffer, DeviceRecord* records);

// Offered beside what the game calls.
// Keyboard map to a numeric-keypad layout; every pad map cleared.
HRESULT ResetInputDefaults();
// Input kind byte (0 button or hat direction, 2 axis); E_INVALIDARG outside.
HRESULT GetPadInputKind(std::uint32_t pad, std::uint32_t input, std::uint8_t* kind);
// All of the pad's input kind records, 6 bytes per input.
HRESULT GetPadInputKinds(std::uint32_t pad, std::uint8_t* kinds);
int PadHasEffect(std::uint32_t pad);
// 1 when the pad's force resolution is above 1.
int PadHasFineForce(std::uint32_t pad);
// Level clamped to 0..255; magnitude level x 39.0625, restarted.
HRESULT SetPadForce(std::uint32_t pad, int level);
// The mouse is never created: E_FAIL (E_INVALIDARG for a null argument).
HRESULT GetMouseState(void* state16);

// What the button configuration works on.
KeyboardMap& InputKeyboardMap();
// Null for a pad that does not exist.
PadMap* InputPadMap(std::uint32_t pad);
// The map of the last pad whose record was built; null without pads.
PadMap* InputCurrentPadMap();
