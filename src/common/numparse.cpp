/*
 * Reads a number from the start of a C string, the integer digit by digit and the float through
 * std::from_chars, neither of which consults the locale. Both parsers first set the end pointer to
 * the text itself and move it only after a number was read, so a caller can tell a parsed 0 from
 * no number. A null text gives 0.
 */
#include "src/common/numparse.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

std::int32_t ParseIntC(const char* text, const char** end)
{
    if (end != nullptr) *end = text;
    if (text == nullptr) return 0;
    const char* p = text;
    while (isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    std::int64_t value = 0;
    // Past 2^32 further digits are skipped but still consumed, so the value cannot overflow 64
    // bits and the end pointer lands after the whole number. For "99999999999" it stops at
    // 9999999999, which is then cut to 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value <= std::int64_t{1} << 32) value = value * 10 + (*p - '0');
    if (end != nullptr) *end = p;
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t ParseIntC(const char* text)
{
    return ParseIntC(text, nullptr);
}

float ParseFloatC(const char* text, const char** end)
{
    if (end != nullptr) *end = text;
    if (text == nullptr) return 0.0f;
    const char* p = text;
    while (isSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // from_chars takes no sign of its own and no hexadecimal in the general
    // form, which matches a decimal-only reading.
    const char* last = p;
    while (*last != '\0')
        ++last;
    float value = 0.0f;
    const auto result = std::from_chars(p, last, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) return 0.0f;
    if (result.ec == std::errc::result_out_of_range)
    {
        // from_chars leaves the value alone then: decide between overflow and
        // underflow from the exponent's sign as atof would.
        bool tiny = false;
        for (const char* q = p; q < result.ptr; ++q)
            if ((*q == 'e' || *q == 'E') && q + 1 < result.ptr && q[1] == '-') tiny = true;
        value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    }
    // An out-of-range number still counts as read. The sign applies to it as well, so "-1e99"
    // gives minus infinity.
    if (end != nullptr) *end = result.ptr;
    return negative ? -value : value;
}

float ParseFloatC(const char* text)
{
    return ParseFloatC(text, nullptr);
}
