/*
 * Answers processor feature questions from CPUID and keeps the answers in one shared set of flags,
 * which the flush-to-zero pair consults. Detection has to run before the begin call, because the
 * flags start at 0 and a zero SSE flag makes begin return without reading MXCSR. Begin remembers
 * how the bit stood and end puts it back.
 */
#include "engine/d3d8/rwd3d8cpu.h"

#include "platform/cpu/cpu.h"

RwD3D8ProcessorFlagSet RwD3D8ProcessorFlags = {0, 0, 0, 0};

namespace
{
constexpr std::uint32_t edxMMX = 1u << 23;
constexpr std::uint32_t edxSSE = 1u << 25;
constexpr std::uint32_t edxSSE2 = 1u << 26;
constexpr std::uint32_t edx3DNow = 1u << 31;
constexpr std::uint32_t extendedBase = 0x80000000u;
constexpr std::uint32_t mxcsrFlushToZero = 0x8000u;

// Whether flush-to-zero was on before the device turned it on.
bool flushToZeroWasOn = false;
bool flushToZeroActive = false;

std::uint32_t featureEdx()
{
    if (!cpu::hasCpuId()) return 0;
    return cpu::cpuId(1).edx;
}
} // namespace

RwBool RwD3D8CPUHasMMX()
{
    return (featureEdx() & edxMMX) != 0 ? 1 : 0;
}

RwBool RwD3D8CPUHasSSE()
{
    return (featureEdx() & (edxSSE | edxSSE2)) != 0 ? 1 : 0;
}

RwBool RwD3D8CPUHasSSE2()
{
    return (featureEdx() & edxSSE2) != 0 ? 1 : 0;
}

RwBool RwD3D8CPUHas3DNow()
{
    if (!cpu::hasCpuId()) return 0;
    // Leaf 0x80000000 returns the highest extended leaf in eax, so the feature leaf 0x80000001 is
    // read only when the processor has it.
    if (cpu::cpuId(extendedBase).eax <= extendedBase) return 0;
    return (cpu::cpuId(extendedBase + 1).edx & edx3DNow) != 0 ? 1 : 0;
}

void _rwD3D8CPUDetect()
{
    RwD3D8ProcessorFlags.mmx = RwD3D8CPUHasMMX();
    RwD3D8ProcessorFlags.sse = RwD3D8CPUHasSSE();
    RwD3D8ProcessorFlags.sse2 = RwD3D8CPUHasSSE2();
    RwD3D8ProcessorFlags.amd3DNow = RwD3D8CPUHas3DNow();
}

void _rwD3D8CPUFlushToZeroBegin()
{
    // A second begin before the end returns here; otherwise it would record the forced bit as the
    // earlier state.
    if (RwD3D8ProcessorFlags.sse == 0 || flushToZeroActive) return;
    const std::uint32_t mxcsr = cpu::readMxcsr();
    flushToZeroWasOn = (mxcsr & mxcsrFlushToZero) != 0;
    cpu::writeMxcsr(mxcsr | mxcsrFlushToZero);
    flushToZeroActive = true;
}

void _rwD3D8CPUFlushToZeroEnd()
{
    if (!flushToZeroActive) return;
    // Read again rather than saved at begin, so changes made to other bits in between survive.
    const std::uint32_t mxcsr = cpu::readMxcsr();
    cpu::writeMxcsr(flushToZeroWasOn ? (mxcsr | mxcsrFlushToZero) : (mxcsr & ~mxcsrFlushToZero));
    flushToZeroActive = false;
}
