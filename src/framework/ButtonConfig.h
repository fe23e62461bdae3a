// The button configuration: which keyboard key and which pad input stands for
// each button of the console-style pad, kept in the text file "buttons.pref" in
// the working folder, and the rebinding operations of the key-configuration
// screen. The maps themselves belong to the input device library.
#pragma once

#include "src/framework/InputDevices.h"

#include <string>
#include <string_view>

// Words of a button map (keyboard: scan codes; pad: input indices).
enum ButtonMapWord : int
{
    kMapPresent = 0,
    kMapLeft = 1,
    kMapRight = 2,
    kMapUp = 3,
    kMapDown = 4,
    kMapStart = 5,
    kMapSelect = 6,
    kMapL1 = 7,
    kMapR1 = 8,
    kMapL2 = 9,
    kMapR2 = 10,
    kMapL3 = 11,
    kMapR3 = 12,
    kMapTriangle = 13,
    kMapCircle = 14,
    kMapCross = 15,
    kMapSquare = 16,
    kMapLeftX = 17,
    kMapLeftY = 18,
    kMapRightX = 19,
    kMapRightY = 20,
    kMapLeftXNegative = 21,
    kMapLeftYNegative = 22,
    kMapRightXNegative = 23,
    kMapRightYNegative = 24,
};

// A section holding a key that does not belong to it.
constexpr HRESULT kButtonPrefsForeignKey = E_UNEXPECTED;

constexpr const char* kButtonPrefsName = "buttons.pref";

// Reads "buttons.pref" into the maps of the input library, creating it with
// the defaults when it is missing (once: when it can be neither created nor
// read back, the defaults are used in memory). Then validates every map.
// 0, or kButtonPrefsForeignKey with what was read before the foreign key kept.
HRESULT ReadButtonPrefs();
// Writes the keyboard map and the current pad map (the pad defaults without a
// pad). Replaces the file only once the whole text is written; E_FAIL when it
// cannot be.
HRESULT WriteButtonPrefs();
// Every pad map's words 1 to 20 outside the pad's inputs become 0.
void ValidatePadMaps();

// Key-configuration slots 0 to 9: square, cross, triangle, circle, R1, R2,
// right stick X positive, right stick X negative, L1, restore defaults.
// The new scan code, 300 after restoring, -1 when no listed key is held.
int RebindKeyboardButton(int slot);
// The new input of pad 0, 400 after restoring, -1 when nothing is held or the
// slot has no pad binding.
int RebindPadButton(int slot);
int GetKeyboardButtonKey(int slot);
// The key RebindKeyboardButton would take from these key states: the first
// held one in its order; -1 when none is held.
int FirstHeldRebindKey(const std::uint8_t keyStates[256]);
int GetPadButtonIndex(int slot);

// The file's text on its own, for the reader, the writer and the tests.
const ButtonMap& DefaultKeyboardMap();
const ButtonMap& DefaultPadMap();
// Applies the text to the maps: pads[n] is the map of pad n (padCount of them).
// Present flags are set for the sections read; values are taken as they stand
// (validation is separate).
HRESULT ParseButtonPrefs(std::string_view text, KeyboardMap& keyboard, PadMap* const* pads,
                         std::uint32_t padCount);
// Keyboard words 1 to 24 that are no scan code (outside 1..255) take their
// default.
void ValidateKeyboardMap(KeyboardMap& keyboard);
void ValidatePadMap(PadMap& pad, std::uint32_t inputCount);
// The file's layout: the pad section (pad null: the defaults), an empty line,
// the keyboard section.
std::string FormatButtonPrefs(const KeyboardMap& keyboard, const PadMap* pad);
