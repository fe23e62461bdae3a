/*
 * Cuts a line into views of the caller's text and turns them into numbers, fixed character fields
 * or case-blind comparisons. Both number readers take their token from Next, so words, integers
 * and reals can be read in turn from one cursor, which only moves forward.
 */
#include "src/common/tokens.h"

#include "src/common/numparse.h"

#include <cstring>

void TokenCursor::skipSeparators()
{
    while (at < text.size() && separators.find(text[at]) != std::string_view::npos)
        ++at;
}

std::string_view TokenCursor::Next()
{
    skipSeparators();
    const std::size_t start = at;
    // The cursor stops on the separator after the token, which the next call skips: with spaces as
    // separators, " ab  c" gives "ab" and leaves at = 3, then "c".
    while (at < text.size() && separators.find(text[at]) == std::string_view::npos)
        ++at;
    return text.substr(start, at - start);
}

namespace
{
// Numbers longer than this are not numbers any file of the game holds; the
// first characters still decide the value as they would for the C library.
constexpr std::size_t kNumberChars = 63;

// A view carries no terminator and the parsers get no length, so the token is copied into a buffer
// that ends in zero.
void terminated(std::string_view token, char (&buffer)[kNumberChars + 1])
{
    const std::size_t n = token.size() < kNumberChars ? token.size() : kNumberChars;
    std::memcpy(buffer, token.data(), n);
    buffer[n] = '\0';
}
} // namespace

bool TokenCursor::NextInt(std::int32_t& value)
{
    const std::string_view token = Next();
    if (token.empty()) return false;
    char buffer[kNumberChars + 1];
    terminated(token, buffer);
    const char* end = buffer;
    const std::int32_t v = ParseIntC(buffer, &end);
    // An end still at the start means nothing was read. Characters left after a number are not
    // checked.
    if (end == buffer) return false;
    value = v;
    return true;
}

bool TokenCursor::NextReal(float& value)
{
    const std::string_view token = Next();
    if (token.empty()) return false;
    char buffer[kNumberChars + 1];
    terminated(token, buffer);
    const char* end = buffer;
    const float v = ParseFloatC(buffer, &end);
    if (end == buffer) return false;
    value = v;
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool CopyToken(char* out, std::size_t capacity, std::string_view token)
{
    if (capacity == 0) return token.empty();
    // Strictly less, to leave room for the terminator: capacity 4 takes "abc" whole, but cuts
    // "abcd" to "abc" and answers false.
    const bool fits = token.size() < capacity;
    const std::size_t n = fits ? token.size() : capacity - 1;
    std::memcpy(out, token.data(), n);
    out[n] = '\0';
    return fits;
}
