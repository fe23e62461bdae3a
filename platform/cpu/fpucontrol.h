// Raw access to the floating-point control registers: the x87 control word
// and the SSE control and status register (MXCSR). Header-only, so that the
// engine core can switch precision without a link dependency on this folder.
#pragma once

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#define POMEL_CPU_X86 1
#else
#define POMEL_CPU_X86 0
#endif

namespace cpu
{
// x87 control word bits.
constexpr std::uint16_t x87ExceptionMask = 0x003f;   // bits 0-5: all six exceptions masked
constexpr std::uint16_t x87PrecisionMask = 0x0300;   // bits 8-9: precision control
constexpr std::uint16_t x87PrecisionSingle = 0x0000; // 24-bit mantissa

// MXCSR bits.
constexpr std::uint32_t mxcsrFlushToZero = 0x8000;

#if POMEL_CPU_X86
inline std::uint16_t rawReadX87ControlWord()
{
    std::uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void rawWriteX87ControlWord(std::uint16_t word)
{
    __asm__ volatile("fldcw %0" : : "m"(word));
}

inline std::uint32_t rawReadMxcsr()
{
    return _mm_getcsr();
}
inline void rawWriteMxcsr(std::uint32_t value)
{
    _mm_setcsr(value);
}
#else
// Without an x87 unit or SSE the registers read as their reset values and
// writes go nowhere; arithmetic is single precision wherever it is float.
inline std::uint16_t rawReadX87ControlWord()
{
    return 0x037f;
}
inline void rawWriteX87ControlWord(std::uint16_t) {}
inline std::uint32_t rawReadMxcsr()
{
    return 0x1f80;
}
inline void rawWriteMxcsr(std::uint32_t) {}
#endif
} // namespace cpu
