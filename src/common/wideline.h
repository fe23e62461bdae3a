// 16-bit text: the game's message files are little-endian 16-bit text that
// begins with the byte-order mark 0xFEFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char16_t kByteOrderMark = 0xFEFF;

// Characters before the first 0.
std::size_t WideLength(const char16_t* text);

// Copies at most capacity - 1 characters and always terminates (capacity 0
// writes nothing). Answers the characters copied.
std::size_t WideCopy(char16_t* out, std::size_t capacity, const char16_t* text);

// The text with characters 0x80 and above written as UTF-8, for debug output
// and tests.
std::string WideToUtf8(const char16_t* text);
std::u16string WideFromAscii(const char* text);
