/*
 * Counts nested COM start-ups in a thread-local counter, so one thread's calls never affect
 * another's.
 */
#include "platform/win32/wincom.h"

namespace
{
thread_local int comInitCount = 0;
}

HRESULT CoInitialize(LPVOID reserved)
{
    if (reserved != nullptr) return E_INVALIDARG;
    return comInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (comInitCount > 0) --comInitCount;
}

int win32::ComInitCount()
{
    return comInitCount;
}
