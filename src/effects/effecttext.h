// The line form shared by the effect text files (".sev", ".cps"): only lines
// that begin with '*' count; the key runs up to the first ':', the values
// follow, each ending at a separator. Numbers are read the way the files were
// always read (leading blanks skipped, reading stops at the first character
// that is not part of the number), but never beyond the value of the type:
// out-of-range and non-finite numbers read as 0.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace effecttext
{
// Longest line the readers take at once; longer lines are read in pieces of
// this size, each piece a line of its own.
constexpr std::size_t kLineCapacity = 511;

struct KeyedLine
{
    std::string_view key;
    std::string_view rest; // after the ':'
};

// False for a line that does not begin with '*' or has no ':'.
bool SplitKeyedLine(std::string_view line, KeyedLine& out);

// The next value of rest: leading separators skipped, the value ends at the
// next separator. False when none is left.
bool NextValue(std::string_view& rest, std::string_view separators, std::string_view& value);

RwInt32 ReadInt(std::string_view value);
RwReal ReadReal(std::string_view value);

// Calls the handler with every line of the text (without its line end; a
// carriage return before a line feed dropped), in pieces of kLineCapacity.
void ForEachLine(const char* text, std::size_t length,
                 const std::function<void(std::string_view)>& handler);

// The part of a path after its last backslash (or slash).
std::string_view FileNamePart(std::string_view path);
// The part of a name after its last '.', empty without one.
std::string_view Extension(std::string_view name);
} // namespace effecttext

#include <string>

namespace effecttext
{
// Largest effect text file read.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// Reads a whole file through the pack layer. False when it cannot be opened,
// is larger than kMaxFileBytes or a read comes up short.
bool ReadWholeFile(const char* path, std::string& out);
} // namespace effecttext
