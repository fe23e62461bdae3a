// The digit strip a lying countdown bomb shows above itself: "0" to "9",
// each in an 18-pixel cell from the left of a 256-pixel texture, white
// figures with a dark rim so that they read over the floor and the bomb.
#pragma once

#include "tools/databuilder/canvas.h"

#include <string>

namespace databuilder
{

inline constexpr const char* countdownDigitsName = "number";
inline constexpr int countdownDigitCell = 18;
inline constexpr Colour countdownDigitColour{250, 250, 250, 255};

inline DictionaryTexture CountdownDigits()
{
    Canvas canvas(256, 32, 1, Colour{32, 32, 32, 0});
    for (int n = 0; n <= 9; ++n)
    {
        const std::string digit(1, static_cast<char>('0' + n));
        const int x = n * countdownDigitCell;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0)
                    canvas.text(x + dx, dy, countdownDigitCell, 32, digit, 2, Colour{0, 0, 0, 255});
        canvas.text(x, 0, countdownDigitCell, 32, digit, 2, countdownDigitColour);
    }
    return canvas.texture(countdownDigitsName);
}

} // namespace databuilder
