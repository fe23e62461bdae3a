// Keys by their set-1 scan codes, the codes both the window messages and the
// keyboard device report.
#pragma once

#include "platform/win32/wintypes.h"

namespace win32
{
// The set-1 scan code (0-255, extended keys + 0x80) of an SDL scan code, 0 for
// keys that have none.
BYTE scanCodeOfSdl(int sdlScancode);

// Bits 16-23 (the scan code) and 24 (the extended-key flag) of a key
// message's lParam for an SDL scan code.
LPARAM keyMessageScanBits(int sdlScancode);
} // namespace win32
