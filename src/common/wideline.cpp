/*
 * Fills bounded 16-bit buffers and widens byte strings, taking null text as empty.
 */
#include "src/common/wideline.h"

std::size_t WideCopy(char16_t* out, std::size_t capacity, const char16_t* text)
{
    if (out == nullptr || capacity == 0) return 0;
    std::size_t n = 0;
    if (text != nullptr)
        for (; n + 1 < capacity && text[n] != 0; ++n)
            out[n] = text[n];
    out[n] = 0;
    return n;
}

std::u16string WideFromAscii(const char* text)
{
    std::u16string out;
    // Through unsigned char, byte 0xE9 becomes 0x00E9; a signed char would extend to 0xFFE9.
    if (text != nullptr)
        for (; *text != '\0'; ++text)
            out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}
