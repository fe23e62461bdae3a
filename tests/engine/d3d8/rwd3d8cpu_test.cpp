/*
 * Runs the processor detection and the flush-to-zero pair against a scripted processor in place of
 * the real one. The fixture points a file-level pointer at its own FakeProcessor and installs a
 * record of plain functions; a test then sets the answers, calls the driver's functions and reads
 * the outcome in the global RwD3D8ProcessorFlags or in the fake. Because the fake logs the
 * questions it gets and counts MXCSR accesses, tests can also prove that something was not done.
 * The flags outlive a test, so they are cleared afterwards. On x86-64 builds a further test runs
 * the detection with no fake installed.
 */
#include "engine/d3d8/rwd3d8cpu.h"
#include "platform/cpu/cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// A processor described by its answers; it records what it was asked.
struct FakeProcessor
{
    bool hasCpuId = true;
    std::uint32_t edx1 = 0;
    std::uint32_t maxExtended = 0x80000000u;
    std::uint32_t edxExtended1 = 0;
    // The usual reset value of MXCSR: exceptions masked and flush-to-zero, bit 15, off.
    std::uint32_t mxcsr = 0x1f80;
    std::vector<std::uint32_t> functions;
    int mxcsrAccesses = 0;
};

// The installed functions take no context argument, so they reach the running test's processor
// through this pointer. They dereference it unchecked, which makes them callable only between
// SetUp and TearDown.
FakeProcessor* fake = nullptr;

bool fakeHasCpuId()
{
    return fake->hasCpuId;
}
cpu::CpuIdRegisters fakeCpuId(std::uint32_t function)
{
    fake->functions.push_back(function);
    // A function number without a scripted answer yields four zeros, yet it has already been
    // logged.
    cpu::CpuIdRegisters r{0, 0, 0, 0};
    if (function == 1)
        r.edx = fake->edx1;
    else if (function == 0x80000000u)
        r.eax = fake->maxExtended;
    else if (function == 0x80000001u)
        r.edx = fake->edxExtended1;
    return r;
}
std::uint32_t fakeReadMxcsr()
{
    ++fake->mxcsrAccesses;
    return fake->mxcsr;
}
void fakeWriteMxcsr(std::uint32_t value)
{
    ++fake->mxcsrAccesses;
    fake->mxcsr = value;
}
const cpu::Processor fakeRecord = {fakeHasCpuId, fakeCpuId, fakeReadMxcsr, fakeWriteMxcsr};

class ProcessorFeatures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fake = &processor;
        cpu::setProcessor(&fakeRecord);
    }
    void TearDown() override
    {
        // The record is withdrawn before the pointer becomes null, because its functions would
        // dereference that null.
        cpu::setProcessor(nullptr);
        fake = nullptr;
        RwD3D8ProcessorFlags = RwD3D8ProcessorFlagSet{0, 0, 0, 0};
    }
    FakeProcessor processor;
};

struct FeatureCase
{
    const char* name;
    std::uint32_t edx1;
    std::uint32_t maxExtended;
    std::uint32_t edxExtended1;
    RwD3D8ProcessorFlagSet expected;
};

TEST_F(ProcessorFeatures, AnswersFollowTheFeatureBits)
{
    const FeatureCase cases[] = {
        {"nothing", 0, 0x80000000u, 0, {0, 0, 0, 0}},
        {"mmx only", 1u << 23, 0x80000000u, 0, {1, 0, 0, 0}},
        {"sse only", 1u << 25, 0x80000000u, 0, {0, 1, 0, 0}},
        {"sse2 without the sse bit counts as sse", 1u << 26, 0x80000000u, 0, {0, 1, 1, 0}},
        {"all of function 1", (1u << 23) | (1u << 25) | (1u << 26), 0x80000000u, 0, {1, 1, 1, 0}},
        {"3dnow bit with extended functions", 0, 0x80000001u, 1u << 31, {0, 0, 0, 1}},
        {"extended functions without the bit", 0, 0x80000008u, 1u << 30, {0, 0, 0, 0}},
        {"3dnow bit but no extended function above the base",
         0,
         0x80000000u,
         1u << 31,
         {0, 0, 0, 0}},
    };
    // The flags are not cleared between rows, so detection has to write zeros as well as ones:
    // "sse only" follows "mmx only" and expects mmx to drop back to 0.
    for (const FeatureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor.edx1 = c.edx1;
        processor.maxExtended = c.maxExtended;
        processor.edxExtended1 = c.edxExtended1;
        _rwD3D8CPUDetect();
        EXPECT_EQ(RwD3D8ProcessorFlags.mmx, c.expected.mmx);
        EXPECT_EQ(RwD3D8ProcessorFlags.sse, c.expected.sse);
        EXPECT_EQ(RwD3D8ProcessorFlags.sse2, c.expected.sse2);
        EXPECT_EQ(RwD3D8ProcessorFlags.amd3DNow, c.expected.amd3DNow);
    }
}

TEST_F(ProcessorFeatures, DetectionAsksInOrderAndSkipsAbsentExtendedFunction)
{
    processor.maxExtended = 0x80000000u;
    _rwD3D8CPUDetect();
    // Function 1 is asked once for each of MMX, SSE and SSE2, with no answer kept between them.
    // The base 0x80000000 then reports the highest extended function, and 0x80000001 is asked only
    // when that is above the base.
    EXPECT_EQ(processor.functions, (std::vector<std::uint32_t>{1, 1, 1, 0x80000000u}));

    processor.functions.clear();
    processor.maxExtended = 0x80000004u;
    _rwD3D8CPUDetect();
    EXPECT_EQ(processor.functions, (std::vector<std::uint32_t>{1, 1, 1, 0x80000000u, 0x80000001u}));
}

TEST_F(ProcessorFeatures, WithoutCpuIdEveryTestAnswersZeroWithoutAsking)
{
    // The other answers claim every feature, so the zeros below can only come from the missing
    // CPUID.
    processor.hasCpuId = false;
    processor.edx1 = 0xffffffffu;
    processor.maxExtended = 0x80000008u;
    processor.edxExtended1 = 0xffffffffu;
    EXPECT_EQ(RwD3D8CPUHasMMX(), 0);
    EXPECT_EQ(RwD3D8CPUHasSSE(), 0);
    EXPECT_EQ(RwD3D8CPUHasSSE2(), 0);
    EXPECT_EQ(RwD3D8CPUHas3DNow(), 0);
    EXPECT_TRUE(processor.functions.empty());
}

TEST_F(ProcessorFeatures, FlushToZeroIsSetForTheDeviceSpanAndPutBack)
{
    processor.edx1 = 1u << 25;
    _rwD3D8CPUDetect();
    processor.mxcsr = 0x1f80;
    // Begin relies on the sse flag stored by the detection above. It turns on bit 15, so 0x1f80
    // becomes 0x9f80, and End brings 0x1f80 back.
    _rwD3D8CPUFlushToZeroBegin();
    EXPECT_EQ(processor.mxcsr, 0x1f80u | 0x8000u);
    _rwD3D8CPUFlushToZeroEnd();
    EXPECT_EQ(processor.mxcsr, 0x1f80u);

    // A bit that was already on before the start stays on after the stop.
    processor.mxcsr = 0x9f80;
    _rwD3D8CPUFlushToZeroBegin();
    EXPECT_EQ(processor.mxcsr, 0x9f80u);
    _rwD3D8CPUFlushToZeroEnd();
    EXPECT_EQ(processor.mxcsr, 0x9f80u);
}

TEST_F(ProcessorFeatures, WithoutSseMxcsrIsNeverTouched)
{
    processor.edx1 = 1u << 23;
    _rwD3D8CPUDetect();
    // Fatal, because the access count below proves nothing unless detection really left sse at 0.
    ASSERT_EQ(RwD3D8ProcessorFlags.sse, 0);
    _rwD3D8CPUFlushToZeroBegin();
    _rwD3D8CPUFlushToZeroEnd();
    EXPECT_EQ(processor.mxcsrAccesses, 0);
}

#if defined(__x86_64__)
// The x86-64 baseline includes all three features, so the answers are known without a fake. There
// is no fixture here, hence the flags are cleared by hand at the end.
TEST(ProcessorFeaturesNative, EverySixtyFourBitProcessorHasMmxSseAndSse2)
{
    _rwD3D8CPUDetect();
    EXPECT_EQ(RwD3D8ProcessorFlags.mmx, 1);
    EXPECT_EQ(RwD3D8ProcessorFlags.sse, 1);
    EXPECT_EQ(RwD3D8ProcessorFlags.sse2, 1);
    RwD3D8ProcessorFlags = RwD3D8ProcessorFlagSet{0, 0, 0, 0};
}
#endif
} // namespace
