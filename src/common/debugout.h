// Debug output and assertions of the game. Both go through hooks so that tests
// can capture the text or turn a failed assertion into an exception.
//
// Assertions guard the program's own invariants only: data read from files,
// saves or input is checked and refused with an error before it could reach
// one.
#pragma once

// Receives every line of debug text, unchanged.
using DebugOutputHook = void (*)(const char* text);

// Called with the condition text, the source file and the line of a failed
// assertion. When the hook returns, the program stops.
using AssertHook = void (*)(const char* condition, const char* file, int line);

// Null restores the default: debug text goes to OutputDebugStringA (standard
// error); a failed assertion is written there and stops the program.
void SetDebugOutputHook(DebugOutputHook hook);
void SetAssertHook(AssertHook hook);

// printf-style debug text; longer than 1023 characters is cut.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void AssertFailed(const char* condition, const char* file, int line);

#define POMEL_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::AssertFailed(#condition, __FILE__, __LINE__))
