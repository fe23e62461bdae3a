#include "platform/cpu/cpu.h"
#include "platform/cpu/fpucontrol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
#if POMEL_CPU_X86
TEST(Cpu, NativeProcessorAnswersCpuId)
{
    ASSERT_EQ(cpu::currentProcessor(), cpu::nativeProcessor());
    ASSERT_TRUE(cpu::hasCpuId());
    const cpu::CpuIdRegisters vendor = cpu::cpuId(0);
    EXPECT_GE(vendor.eax, 1u); // function 1 exists on every processor with CPUID
    // The vendor string is twelve printable characters in EBX, EDX, ECX.
    char name[13] = {};
    std::memcpy(name, &vendor.ebx, 4);
    std::memcpy(name + 4, &vendor.edx, 4);
    std::memcpy(name + 8, &vendor.ecx, 4);
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(name[i] >= 0x20 && name[i] < 0x7f) << i;
}

TEST(Cpu, X87ControlWordTakesSinglePrecisionAndIsRestored)
{
    const std::uint16_t saved = cpu::readX87ControlWord();
    // Only the precision field is replaced. The exception bits are set as well, which masks x87
    // exceptions so that the inexact sum below rounds instead of trapping.
    const std::uint16_t single = static_cast<std::uint16_t>(
        (saved & ~cpu::x87PrecisionMask) | cpu::x87PrecisionSingle | cpu::x87ExceptionMask);
    cpu::writeX87ControlWord(single);
    EXPECT_EQ(cpu::readX87ControlWord(), single);
    EXPECT_EQ(cpu::readX87ControlWord() & cpu::x87PrecisionMask, 0);

    // Long double arithmetic now rounds to 24 bits: 1 + 2^-30 is 1.
    volatile long double one = 1.0L;
    // 1 + 2^-30 needs 31 significant bits: too many for 24, but few enough for the wider
    // precisions. The volatile operands make the additions happen at run time, under the control
    // word then in force.
    volatile long double tiny = 1.0L / (1u << 30);
    volatile long double sum = one + tiny;
    EXPECT_EQ(sum, 1.0L);

    cpu::writeX87ControlWord(saved);
    EXPECT_EQ(cpu::readX87ControlWord(), saved);
    sum = one + tiny;
    EXPECT_NE(sum, 1.0L);
}

TEST(Cpu, MxcsrFlushToZeroFlushesDenormalResults)
{
    const std::uint32_t saved = cpu::readMxcsr();
    volatile float small = 1e-30f;
    volatile float scale = 1e-10f;

    // 1e-30 * 1e-10 is 1e-40, below the smallest normal float (about 1.2e-38) but still
    // representable as a denormal, so the flush bit alone decides between it and zero.
    cpu::writeMxcsr(saved & ~cpu::mxcsrFlushToZero);
    float product = small * scale;
    EXPECT_GT(product, 0.0f); // a denormal

    cpu::writeMxcsr(saved | cpu::mxcsrFlushToZero);
    EXPECT_NE(cpu::readMxcsr() & cpu::mxcsrFlushToZero, 0u);
    product = small * scale;
    EXPECT_EQ(product, 0.0f);

    cpu::writeMxcsr(saved);
    EXPECT_EQ(cpu::readMxcsr(), saved);
}
#endif

std::uint32_t fixedMxcsr = 0;
bool noCpuId()
{
    return false;
}
cpu::CpuIdRegisters zeroCpuId(std::uint32_t)
{
    return cpu::CpuIdRegisters{7, 7, 7, 7};
}
std::uint32_t readFixed()
{
    return fixedMxcsr;
}
void writeFixed(std::uint32_t v)
{
    fixedMxcsr = v;
}

TEST(Cpu, AReplacementProcessorAnswersUntilTheNativeOneIsRestored)
{
    const cpu::Processor stand = {noCpuId, zeroCpuId, readFixed, writeFixed};
    cpu::setProcessor(&stand);
    EXPECT_FALSE(cpu::hasCpuId());
    EXPECT_EQ(cpu::cpuId(1).edx, 7u);
    cpu::writeMxcsr(0x1234);
    EXPECT_EQ(fixedMxcsr, 0x1234u);
    EXPECT_EQ(cpu::readMxcsr(), 0x1234u);

    cpu::setProcessor(nullptr);
    EXPECT_EQ(cpu::currentProcessor(), cpu::nativeProcessor());
}
} // namespace
