// Processor feature tests of the driver, and the flush-to-zero span that the
// SSE answer controls.
#pragma once

#include "engine/core/rwtypes.h"

// Each 0 or 1; all 0 until the first device open, rewritten by every open.
struct RwD3D8ProcessorFlagSet
{
    RwInt32 mmx;
    RwInt32 sse; // read by the skinning plugin to pick its SSE path
    RwInt32 sse2;
    RwInt32 amd3DNow;
};

extern RwD3D8ProcessorFlagSet RwD3D8ProcessorFlags;

RwBool RwD3D8CPUHasMMX();
RwBool RwD3D8CPUHasSSE(); // SSE or SSE2: a processor reporting only SSE2 counts
RwBool RwD3D8CPUHasSSE2();
RwBool RwD3D8CPUHas3DNow();

// Device open: runs the four tests in the order MMX, SSE, SSE2, 3DNow! and
// stores the answers.
void _rwD3D8CPUDetect();

// After the device starts: with the SSE flag, turns MXCSR flush-to-zero on.
// At device stop: puts the bit back as it was. Without the SSE flag neither
// touches MXCSR.
void _rwD3D8CPUFlushToZeroBegin();
void _rwD3D8CPUFlushToZeroEnd();
