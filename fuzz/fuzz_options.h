// Sanitizer settings every fuzz target starts with (an environment variable
// still overrides them). Include from exactly one source file per target.
//
// Fresh allocations are not filled and freed ones are not held back long:
// the readers allocate pictures and blocks of up to megabytes for a moment,
// and filling and unmapping them cost more than the reading itself. Leaks
// are still checked.
#pragma once

extern "C" const char* __asan_default_options()
{
    return "max_malloc_fill_size=0:quarantine_size_mb=16:malloc_context_size=8";
}

extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
