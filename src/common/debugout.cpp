/*
 * Formats debug text into a fixed buffer and passes it to one replaceable sink; a failed assertion
 * runs its own hook first, then reports through that same sink and aborts.
 */
#include "src/common/debugout.h"

#include "platform/win32/windebug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
DebugOutputHook debugHook = nullptr;
AssertHook assertHook = nullptr;

void emit(const char* text)
{
    if (debugHook != nullptr)
        debugHook(text);
    else
        OutputDebugStringA(text);
}
} // namespace

void SetDebugOutputHook(DebugOutputHook hook)
{
    debugHook = hook;
}

void SetAssertHook(AssertHook hook)
{
    assertHook = hook;
}

void DebugPrintf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    emit(text);
}

void AssertFailed(const char* condition, const char* file, int line)
{
    // A hook that throws skips both the message and the abort.
    if (assertHook != nullptr) assertHook(condition, file, line);
    DebugPrintf("Assertion failed: %s, file %s, line %d\n", condition, file, line);
    std::abort();
}
