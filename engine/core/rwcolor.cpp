/*
 * Counts module opens and closes in one static counter and returns the instance unchanged, which
 * signals success.
 */
#include "engine/core/rwcolor.h"

namespace
{
RwInt32 openCount = 0;
} // namespace

void* RwColorModuleOpen(void* instance, RwInt32, RwInt32)
{
    ++openCount;
    return instance;
}

void* RwColorModuleClose(void* instance, RwInt32, RwInt32)
{
    --openCount;
    return instance;
}

RwInt32 _rwColorModuleOpenCount()
{
    return openCount;
}
