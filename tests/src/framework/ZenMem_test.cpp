// The memory pool over a caller's buffer: first fit, alignment, merging on
// free, the report, and the handle operations' bounds.
#include "src/framework/ZenMem.h"

#include "src/common/debugout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// Gathers everything sent to the debug hook. The hook is a plain function and cannot carry state,
// so the text is kept here.
std::string report;

void captureReport(const char* text)
{
    report += text;
}

// Runs each pool test twice, with 0 and 1 as the last argument of ZenMemInitPool.
class Pool : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // The buffer is aligned to 16, so starting 3 bytes in hands over a misaligned address, and
        // the pool has to align its blocks itself.
        ASSERT_EQ(ZenMemInitPool(buffer + 3, sizeof buffer - 3, GetParam()), S_OK);
    }
    // There is one pool for the whole process and a second setup fails while it exists, so each
    // test has to reset it.
    void TearDown() override { ZenMemResetPool(); }

    alignas(16) unsigned char buffer[4096 + 3];
};

TEST_P(Pool, AllocatesFirstFitAndMergesFreedNeighbours)
{
    EXPECT_EQ(ZenMemIsInitialised(), 1);
    EXPECT_EQ(ZenMemInitPool(buffer, sizeof buffer, 0), E_FAIL);
    const ZenPoolFigures empty = ZenMemGetFigures();
    EXPECT_EQ(empty.poolSize % 16, 0u);
    EXPECT_LE(empty.poolSize, sizeof buffer - 3);

    void* a = ZenMemAlloc(10, "src/dir/a.cpp", 12);
    void* b = ZenMemAlloc(100, "b.cpp", 34);
    void* c = ZenMemAlloc(33, "c.cpp", 56);
    ASSERT_TRUE(a && b && c);
    for (void* p : {a, b, c})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    // Sizes are rounded up to multiples of 16: 10 to 16, 100 to 112 and 33 to 48. Block headers
    // are not counted in this figure.
    EXPECT_EQ(ZenMemGetFigures().allocated, 16u + 112u + 48u);
    EXPECT_EQ(ZenMemAlloc(8192, "x", 1), nullptr);

    // A freed block is found again by the next allocation that fits it.
    ZenMemFree(a);
    EXPECT_EQ(ZenMemAlloc(16, "d.cpp", 1), a);
    // When b is freed both neighbours are in use. Freeing a joins it with the block after it, and
    // freeing c joins with the free space on both sides, which leaves one block.
    ZenMemFree(b);
    ZenMemFree(a);
    ZenMemFree(c);
    ZenMemFree(c); // not a block any more: ignored
    ZenMemFree(nullptr);
    const ZenPoolFigures after = ZenMemGetFigures();
    EXPECT_EQ(after.blocks, 0);
    EXPECT_EQ(after.freeBlocks, 1);
    EXPECT_EQ(after.free, empty.free);

    void* aligned = ZenMemAllocAligned(256, 40, "e.cpp", 7);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
    // An alignment of 48 is a multiple of 16 but not a power of two, and is refused.
    EXPECT_EQ(ZenMemAllocAligned(48, 16, "f.cpp", 1), nullptr);
    ZenMemFree(aligned);
    EXPECT_EQ(ZenMemGetFigures().free, empty.free);
}

TEST_P(Pool, TheReportListsUsedBlocks)
{
    // The text outlives a test, so lines from the other parameter's run have to be dropped.
    report.clear();
    SetDebugOutputHook(captureReport);
    ZenMemAlloc(20, "src/framework/thing.cpp", 77);
    ZenMemShowPool();
    SetDebugOutputHook(nullptr);
    EXPECT_NE(report.find("********< ZenMem Show Pool Start >********"), std::string::npos);
    EXPECT_NE(report.find("Pool Memory Block NO.0"), std::string::npos);
    EXPECT_NE(report.find("Size: 32"), std::string::npos);
    // File and line are reported only when the pool was set up with 1, and the folder part of the
    // path is cut off. The size of 32 above is the request of 20 rounded up.
    EXPECT_EQ(report.find("File: thing.cpp\n\t\tLine: 77") != std::string::npos, GetParam() != 0);
    EXPECT_NE(report.find("********< ZenMem Show Pool End >********"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PlainAndDebug, Pool, ::testing::Values(0, 1));

TEST(ZenHandles, HeapCannotBeSetUpAndOperationsStayInsideTheHandle)
{
    unsigned char heap[64];
    EXPECT_EQ(ZenMemInitHandleHeap(heap, sizeof heap), E_FAIL);
    EXPECT_EQ(ZenMemAllocHandle(16, "a", 1), nullptr);

    unsigned char data[8] = {};
    // No handle can be allocated without a heap, so one is built by hand over 8 bytes.
    ZenHandle h{data, sizeof data, 0, nullptr, nullptr, nullptr};
    EXPECT_EQ(ZenMemLock(&h), data);
    EXPECT_EQ(h.flags & 1u, 1u);
    ZenMemUnlock(&h);
    EXPECT_EQ(h.flags & 1u, 0u);
    const unsigned char four[4] = {1, 2, 3, 4};
    EXPECT_TRUE(ZenMemCopyInto(&h, 4, four, 4));
    // Offset 5 plus 4 bytes ends at 9, one past the block.
    EXPECT_FALSE(ZenMemCopyInto(&h, 5, four, 4));
    // SIZE_MAX plus 2 wraps round to 1, so a bounds check that simply adds offset and size would
    // let this through.
    EXPECT_FALSE(ZenMemFill(&h, SIZE_MAX, 0xAA, 2));
    EXPECT_TRUE(ZenMemFill(&h, 0, 0xAA, 4));
    EXPECT_EQ(ZenMemCompare(&h, 4, four, 4), 0);
    unsigned char out[8] = {};
    EXPECT_TRUE(ZenMemCopyOut(out, &h, 0, 8));
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[7], 4);
    // The source range would end at 9. The next call copies bytes 4 to 7 over the first four,
    // which puts 1 into data[0].
    EXPECT_FALSE(ZenMemCopyBetween(&h, 0, &h, 1, 8));
    EXPECT_TRUE(ZenMemCopyBetween(&h, 0, &h, 4, 4));
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(ZenMemHandleSize(&h), 8u);
    EXPECT_EQ(ZenMemHandlePointer(&h), data);
    EXPECT_EQ(ZenMemHandlePointer(nullptr), nullptr);
    // Without a heap, freeing and compacting leave the handle's memory alone.
    ZenMemFreeHandle(&h);
    ZenMemCompact();
    EXPECT_EQ(h.block, data);
    EXPECT_EQ(data[0], 1);
}

TEST(ZenHandles, TheLibraryWrappersAllocateOutsideThePool)
{
    // Makes certain no pool is set up, so the memory below cannot come from one.
    ZenMemResetPool();
    auto* bytes = static_cast<unsigned char*>(ZenMalloc(32));
    ASSERT_NE(bytes, nullptr);
    bytes[31] = 7;
    EXPECT_EQ(ZenMemIsInitialised(), 0);
    ZenFree(bytes);
    ZenFree(nullptr);
}
} // namespace
