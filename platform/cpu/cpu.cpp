/*
 * Routes processor queries through a replaceable record of function pointers, so that callers use
 * the same functions whichever processor is in place. CPUID and MXCSR calls go through the current
 * record, which starts as the native one. The x87 control word calls go straight to the raw
 * helpers and ignore a replacement. The current record is one global for the whole program, not
 * one per thread.
 */
#include "platform/cpu/cpu.h"

#include "platform/cpu/fpucontrol.h"

#if POMEL_CPU_X86
#include <cpuid.h>
#endif

namespace cpu
{
namespace
{
#if POMEL_CPU_X86
bool nativeHasCpuId()
{
#if defined(__x86_64__)
    // Every 64-bit processor has it: the ID-flag probe cannot fail there.
    return true;
#else
    // Toggle the ID flag (bit 21) of EFLAGS and see whether the change
    // sticks; the original flags are put back either way.
    std::uint32_t before, after;
    // The first push stays on the stack for the closing popfl; the second is popped, flipped,
    // loaded into the flags and read back.
    __asm__ volatile("pushfl\n\t"
                     "pushfl\n\t"
                     "popl %0\n\t"
                     "movl %0, %1\n\t"
                     "xorl $0x200000, %1\n\t"
                     "pushl %1\n\t"
                     "popfl\n\t"
                     "pushfl\n\t"
                     "popl %1\n\t"
                     "popfl"
                     : "=&r"(before), "=&r"(after));
    return ((before ^ after) & 0x200000u) != 0;
#endif
}

CpuIdRegisters nativeCpuId(std::uint32_t function)
{
    CpuIdRegisters r{0, 0, 0, 0};
    __cpuid(function, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}
#else
bool nativeHasCpuId()
{
    return false;
}
CpuIdRegisters nativeCpuId(std::uint32_t)
{
    return CpuIdRegisters{0, 0, 0, 0};
}
#endif

std::uint32_t nativeReadMxcsr()
{
    return rawReadMxcsr();
}
void nativeWriteMxcsr(std::uint32_t value)
{
    rawWriteMxcsr(value);
}

// Initialised by position, so the order must match the fields of Processor.
const Processor native = {nativeHasCpuId, nativeCpuId, nativeReadMxcsr, nativeWriteMxcsr};
const Processor* current = &native;
} // namespace

const Processor* nativeProcessor()
{
    return &native;
}

void setProcessor(const Processor* processor)
{
    // Only the pointer is kept, so the record must outlive its time as the current one.
    current = processor != nullptr ? processor : &native;
}

const Processor* currentProcessor()
{
    return current;
}

bool hasCpuId()
{
    return current->hasCpuId();
}

CpuIdRegisters cpuId(std::uint32_t function)
{
    return current->cpuId(function);
}

std::uint32_t readMxcsr()
{
    return current->readMxcsr();
}

void writeMxcsr(std::uint32_t value)
{
    current->writeMxcsr(value);
}

std::uint16_t readX87ControlWord()
{
    return rawReadX87ControlWord();
}

void writeX87ControlWord(std::uint16_t word)
{
    rawWriteX87ControlWord(word);
}
} // namespace cpu
