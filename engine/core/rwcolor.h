// The colour module (core module 0x40d): it keeps no data; its open and close
// only count.
#pragma once

#include "engine/core/rwtypes.h"

void* RwColorModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwColorModuleClose(void* instance, RwInt32 offset, RwInt32 size);

// Opens not yet closed.
RwInt32 _rwColorModuleOpenCount();
