// The pad state of one frame: 21 32-bit words, 84 bytes.
#pragma once

#include <cstdint>

enum PadWord : int
{
    kPadValid = 0,
    kPadCross = 1,
    kPadCircle = 2,
    kPadSquare = 3,
    kPadTriangle = 4,
    kPadL1 = 5,
    kPadR1 = 6,
    kPadL2 = 7,
    kPadR2 = 8,
    kPadL3 = 9,
    kPadR3 = 10,
    kPadSelect = 11,
    kPadStart = 12,
    kPadUp = 13,
    kPadDown = 14,
    kPadLeft = 15,
    kPadRight = 16,
    kPadLeftStickX = 17,
    kPadLeftStickY = 18,
    kPadRightStickX = 19,
    kPadRightStickY = 20,
    kPadWordCount = 21,
};

// Buttons: 0 up, 1 held, 2 released since the previous frame. Sticks: -1000
// to 1000, right and up positive.
struct PadRecord
{
    std::int32_t words[kPadWordCount];
};
static_assert(sizeof(PadRecord) == 84);
