// The screens' small 16-bit text files: "INP\MCSAVEPC.txt", "INP\MCLOADPC.txt"
// and "INP\CONTROL.txt" in each language folder. There are no keys in them:
// a screen reads lines 1 to N in order and knows each line by its position.
//
// Format: the byte-order mark FF FE, then 16-bit little-endian characters.
// Lines end with a line feed (a carriage return before it stays in the
// text); the last line may end at the end of the file. A line whose first
// character is '#' is a comment and does not count. Backslash-n stands for a
// line break inside a line; a backslash before any other character stands
// for that character ("\\" is a backslash, "\#" a '#' that does not make a
// comment). A line keeps at most 511 characters; the rest of it is dropped.
#pragma once

#include "src/framework/VPKlib.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kScreenTextLineChars = 512; // with the terminating 0

// The files and the screens' source modules named in their reports.
constexpr const char* kSaveScreenTextFile = "INP\\MCSAVEPC.txt";
constexpr const char* kLoadScreenTextFile = "INP\\MCLOADPC.txt";
constexpr const char* kKeyConfigTextFile = "INP\\CONTROL.txt";
constexpr int kSaveScreenTextLines = 21;
constexpr int kLoadScreenTextLines = 11;
constexpr int kKeyConfigTextLines = 1;
constexpr const char* kSaveScreenSource = "src/MemCardSave";
constexpr const char* kLoadScreenSource = "src/MemCardLoad";
constexpr const char* kKeyConfigSource = "src/KeyCfOpt";

using ScreenTextLine = char16_t[kScreenTextLineChars];

// Reads the line that starts at byte offset `offset` of the file into `line`
// (always terminated) and answers the offset at which the next line starts.
// At or past the end of the buffer (or without one) the line is empty, the
// report "iOffset < stBuffer->length" goes to the debug output under the
// source's name, and the offset comes back unchanged. A lone last byte is
// never read.
std::uint32_t ReadWideLine(const PackBuffer* buffer, std::uint32_t offset, ScreenTextLine& line,
                           const char* source = kSaveScreenSource);

// Reads lines 1 to count of a file's bytes into lines[0..count-1]. Without
// the byte-order mark the report "*(WCHAR*)pMsg->start == 0xFEFF" is written
// and the lines are read all the same from byte 2. Lines past the end of the
// file are empty. Answers 0 when the bytes lack the mark, 1 otherwise.
int ReadScreenTextLines(const PackBuffer* buffer, ScreenTextLine* lines, int count,
                        const char* source);

// The whole sequence on a file of the current language folder. A missing or
// empty file leaves every line empty and answers 0 (after the report).
int ReadScreenTextFile(const char* name, ScreenTextLine* lines, int count, const char* source);
