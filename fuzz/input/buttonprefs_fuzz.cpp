// libFuzzer target: arbitrary bytes as the text of "buttons.pref", read into a
// keyboard map and three pad maps of different sizes, then validated. Traps
// when a validated map still holds a value the input library could not use,
// or when the maps written out and read again differ.
#include "fuzz/fuzz_options.h"
#include "src/framework/ButtonConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
constexpr std::uint32_t kInputs[3] = {17, 4, 40};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    KeyboardMap keyboard{};
    PadMap pads[3] = {};
    PadMap* padPointers[3] = {&pads[0], &pads[1], &pads[2]};
    const HRESULT hr = ParseButtonPrefs(text, keyboard, padPointers, 3);
    if (hr != S_OK && hr != kButtonPrefsForeignKey) __builtin_trap();
    ValidateKeyboardMap(keyboard);
    for (int p = 0; p < 3; ++p)
        ValidatePadMap(pads[p], kInputs[p]);
    for (int w = 1; w < kButtonMapWords; ++w)
        if (keyboard.word[w] < 1 || keyboard.word[w] > 255) __builtin_trap();
    for (int p = 0; p < 3; ++p)
        for (int w = 1; w <= 20; ++w)
            if (pads[p].word[w] < 0 || static_cast<std::uint32_t>(pads[p].word[w]) >= kInputs[p])
                __builtin_trap();

    // What is written reads back the same.
    const std::string written = FormatButtonPrefs(keyboard, &pads[0]);
    KeyboardMap keyboard2{};
    PadMap again{};
    PadMap* againPointer = &again;
    if (ParseButtonPrefs(written, keyboard2, &againPointer, 1) != S_OK) __builtin_trap();
    if (std::memcmp(keyboard.word + 1, keyboard2.word + 1, 24 * sizeof(std::int32_t)) != 0 ||
        std::memcmp(pads[0].word + 1, again.word + 1, 20 * sizeof(std::int32_t)) != 0)
        __builtin_trap();
    return 0;
}
