// Processor identification and floating-point control for the engine's
// driver: CPUID queries and the control registers, behind a replaceable
// processor record so that tests can stand in for processors they do not run
// on.
#pragma once

#include <cstdint>

namespace cpu
{
struct CpuIdRegisters
{
    std::uint32_t eax, ebx, ecx, edx;
};

// What the driver asks of the processor. Every field is set.
struct Processor
{
    // Whether the CPUID instruction exists (the ID flag of the flags
    // register can be toggled).
    bool (*hasCpuId)();
    CpuIdRegisters (*cpuId)(std::uint32_t function);
    std::uint32_t (*readMxcsr)();
    void (*writeMxcsr)(std::uint32_t value);
};

// The processor the program runs on.
const Processor* nativeProcessor();

// The processor the queries below go to; null restores the native one.
void setProcessor(const Processor* processor);
const Processor* currentProcessor();

bool hasCpuId();
CpuIdRegisters cpuId(std::uint32_t function);
std::uint32_t readMxcsr();
void writeMxcsr(std::uint32_t value);

// The x87 control word of the calling thread.
std::uint16_t readX87ControlWord();
void writeX87ControlWord(std::uint16_t word);
} // namespace cpu
