// The engine's pending error for the engine suites, which check what a call
// refused with (and that a call that succeeded left none).
#pragma once

#include "engine/core/rwerror.h"

// Takes the engine's pending error: its codes, {0, 0} when there was none.
inline RwError takeError()
{
    RwError e{0, 0};
    RwErrorGet(&e);
    return e;
}
