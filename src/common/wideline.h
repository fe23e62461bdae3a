// 16-bit text: the game's message files are little-endian 16-bit text that
// begins with the byte-order mark 0xFEFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char16_t kByteOrderMark = 0xFEFF;

// Copies at most capacity - 1 characters and always terminates (capacity 0
// writes nothing). Answers the characters copied.
std::size_t WideCopy(char16_t* out, std::size_t capacity, const char16_t* text);

std::u16string WideFromAscii(const char* text);
