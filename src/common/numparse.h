// Numbers in text files, read the same whatever the process's locale: a
// decimal point is always '.'.
#pragma once

#include <cstdint>

// As the C library's atoi in the C locale: leading spaces and tabs, an
// optional sign, then decimal digits up to the first other character; 0 when
// there are none. Values beyond 32 bits saturate.
std::int32_t ParseIntC(const char* text);

// As the C library's atof in the C locale: leading white space, an optional
// sign, then the longest decimal number (digits, '.', exponent); 0 when there
// is none. Out-of-range values become infinity or 0.
float ParseFloatC(const char* text);

// The same, also telling where the number ended (text itself when there was
// none).
std::int32_t ParseIntC(const char* text, const char** end);
float ParseFloatC(const char* text, const char** end);
