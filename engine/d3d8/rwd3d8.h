// The engine's Direct3D 8 driver: everything a program or plugin uses of it.
// The device contract itself (types, constants, interfaces) is
// platform/d3d8/d3d8.h.
#pragma once

#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8cpu.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "platform/d3d8/d3d8.h"
