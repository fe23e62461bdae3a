// COM start-up per thread (CoInitialize, CoUninitialize) and the null GUID.
// Nothing here creates objects: the stand-ins make their objects directly.
#pragma once

#include "platform/win32/wintypes.h"

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
using LPCGUID = const GUID*;

// S_OK for the thread's first call, S_FALSE for each nested one; reserved
// must be null (E_INVALIDARG otherwise). Each success needs a CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);

// Ends one CoInitialize of the calling thread; extra calls do nothing.
void CoUninitialize();

namespace win32
{
// How many CoInitialize calls of the calling thread are not yet ended.
int ComInitCount();
} // namespace win32
