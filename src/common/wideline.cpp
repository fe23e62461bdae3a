#include "src/common/wideline.h"

std::size_t WideLength(const char16_t* text)
{
    std::size_t n = 0;
    if (text != nullptr)
        while (text[n] != 0)
            ++n;
    return n;
}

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

std::string WideToUtf8(const char16_t* text)
{
    std::string out;
    for (std::size_t i = 0, n = WideLength(text); i < n; ++i)
    {
        const char32_t c = text[i];
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string WideFromAscii(const char* text)
{
    std::u16string out;
    if (text != nullptr)
        for (; *text != '\0'; ++text)
            out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}
