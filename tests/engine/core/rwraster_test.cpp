/*
 * Drives the raster calls against the test driver and checks both the raster record and what
 * reached the device. The driver keeps a count of live rasters, which each teardown expects to be
 * zero, and a log of standard calls, which tests clear before the step they measure. Rasters are
 * therefore destroyed inside the test that made them. The last fixture adds plugins to the raster
 * record, one of which refuses construction, to follow creation through its failure path.
 */
#include "engine/core/rwraster.h"
#include "tests/support/enginefixture.h"

#include <algorithm>

namespace rwraster_test {

namespace
{
// The live count is read before the base teardown, so a raster that a test or a failed creation
// left behind is reported against that test.
class Rasters : public StartedEngine
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(testdriver::liveRasters(), 0u);
        StartedEngine::TearDown();
    }
};

// Counts the logged calls for one slot since the log was last cleared, so the result depends on
// where the caller clears it.
int calls(RwInt32 slot)
{
    const auto& c = testdriver::log.standardCalls;
    return static_cast<int>(std::count(c.begin(), c.end(), slot));
}

// A plugin that fails to construct, to check creation cleans up.
void* refuse(void*, RwInt32, RwInt32) { return nullptr; }
} // namespace

TEST_F(Rasters, CreationPassesTheFlagsWordAndTheDeviceCompletesIt)
{
    struct Case
    {
        RwInt32 width, height, depth, flags;
        RwUInt8 type, noAlloc;
        RwInt32 format, expectDepth;
    };
    // The flags word joins type and format: 0x505 is type 5 with format 0x500, and 0x2204 is type
    // 4 with 565 plus an 8-bit palette. Depth 0 leaves the choice to the device. A camera raster
    // ends up with the no-allocation bit whether it was asked for (0x82) or not (0x2).
    const Case cases[] = {
        {256, 256, 32, 0x505, rwRASTERTYPECAMERATEXTURE, 0, rwRASTERFORMAT8888, 32},
        {64, 64, 32, 0x504, rwRASTERTYPETEXTURE, 0, rwRASTERFORMAT8888, 32},
        {640, 480, 0, 0x2, rwRASTERTYPECAMERA, rwRASTERNOALLOC, rwRASTERFORMAT8888, 32},
        {640, 480, 0, 0x82, rwRASTERTYPECAMERA, rwRASTERNOALLOC, rwRASTERFORMAT8888, 32},
        {640, 480, 0, 0x1, rwRASTERTYPEZBUFFER, 0, rwRASTERFORMAT32, 32},
        {16, 16, 0, 0x2204, rwRASTERTYPETEXTURE, 0, rwRASTERFORMAT565 | rwRASTERFORMATPAL8, 8},
    };
    for (const Case& c : cases)
    {
        RwRaster* raster = RwRasterCreate(c.width, c.height, c.depth, c.flags);
        ASSERT_NE(raster, nullptr) << std::hex << c.flags;
        // A raster that is no part of another one is its own parent.
        EXPECT_EQ(raster->parent, raster);
        EXPECT_EQ(RwRasterGetType(raster), c.type);
        EXPECT_EQ(raster->cFlags & rwRASTERNOALLOC, c.noAlloc);
        EXPECT_EQ(RwRasterGetFormat(raster), c.format);
        EXPECT_EQ(RwRasterGetDepth(raster), c.expectDepth);
        // Pixels have no address until a lock supplies one.
        EXPECT_EQ(raster->cpPixels, nullptr);
        EXPECT_EQ(raster->nOffsetX, 0);
        RwRasterDestroy(raster);
    }
}

TEST_F(Rasters, RefusedCreationsGiveTheRecordBack)
{
    // Types 3 and 6 are refused. Teardown then checks that the device holds nothing for either
    // attempt.
    EXPECT_EQ(RwRasterCreate(4, 4, 32, 3), nullptr);
    RwError error;
    RwErrorGet(&error);
    EXPECT_EQ(static_cast<RwUInt32>(error.errorCode), rwERRRASTERFORMAT);
    EXPECT_EQ(RwRasterCreate(4, 4, 32, 6), nullptr);
}

TEST_F(Rasters, LockingALevelDescribesThatLevel)
{
    struct Case
    {
        RwInt32 width, height;
        RwUInt8 level;
        RwInt32 lockedWidth, lockedHeight;
    };
    // Each level halves both sides and stops at 1: 64x32 at level 2 is 16x8, while 4x2 gives 1 and
    // 2 >> 2 = 0, raised to 1.
    const Case cases[] = {{64, 32, 2, 16, 8}, {4, 2, 2, 1, 1}, {64, 32, 0, 64, 32}};
    for (const Case& c : cases)
    {
        RwRaster* raster =
            RwRasterCreate(c.width, c.height, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 |
                                                      rwRASTERFORMATMIPMAP);
        ASSERT_NE(raster, nullptr);
        RwUInt8* pixels = RwRasterLock(raster, c.level, rwRASTERLOCKWRITE);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(raster->cpPixels, pixels);
        EXPECT_EQ(RwRasterGetWidth(raster), c.lockedWidth);
        EXPECT_EQ(RwRasterGetHeight(raster), c.lockedHeight);
        EXPECT_EQ(RwRasterGetStride(raster), c.lockedWidth * 4);
        // The mask covers the read and the write bit, so equality also proves that the read bit is
        // clear.
        EXPECT_EQ(raster->privateFlags & rwRASTERPIXELLOCKED, rwRASTERPIXELLOCKEDWRITE);
        // A second lock is refused while one is held.
        EXPECT_EQ(RwRasterLock(raster, 0, rwRASTERLOCKREAD), nullptr);
        EXPECT_EQ(RwRasterUnlock(raster), raster);
        // Locking overwrote the size in the record, so unlocking has to bring back the full size.
        // Stride and pixel pointer return to their unlocked values, 0 and null.
        EXPECT_EQ(RwRasterGetWidth(raster), c.width);
        EXPECT_EQ(RwRasterGetHeight(raster), c.height);
        EXPECT_EQ(RwRasterGetStride(raster), 0);
        EXPECT_EQ(raster->cpPixels, nullptr);
        EXPECT_EQ(raster->privateFlags & rwRASTERPIXELLOCKED, 0);
        RwRasterDestroy(raster);
    }
}

TEST_F(Rasters, TheLevelAndModeReachTheDeviceInOneNumber)
{
    // An 8x8 raster with mipmaps has the levels 8, 4, 2 and 1, so level 3 is the last one that can
    // be locked.
    RwRaster* raster = RwRasterCreate(8, 8, 32, 0x8504);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(RwRasterLock(raster, 3, rwRASTERLOCKREAD), nullptr);
    EXPECT_EQ(raster->privateFlags & rwRASTERPIXELLOCKED, rwRASTERPIXELLOCKEDREAD);
    EXPECT_EQ(RwRasterGetWidth(raster), 1);
    RwRasterUnlock(raster);
    EXPECT_EQ(RwRasterLock(raster, 4, rwRASTERLOCKREAD), nullptr); // no fifth level
    RwRasterDestroy(raster);
}

TEST_F(Rasters, MipLevelCount)
{
    RwRaster* plain = RwRasterCreate(64, 64, 32, 0x504);
    RwRaster* mipped = RwRasterCreate(64, 16, 32, 0x8504);
    // Cleared after both creations, so that the counts below come from the level queries alone.
    testdriver::log.standardCalls.clear();
    // Without the mipmap flag the answer is 1 and the device is not asked.
    EXPECT_EQ(RwRasterGetNumLevels(plain), 1);
    EXPECT_EQ(calls(rwSTDFUNCRASTERGETMIPLEVELS), 0);
    // The longer side decides: 64, 32, 16, 8, 4, 2, 1 makes seven levels, though the shorter side
    // reaches 1 after five.
    EXPECT_EQ(RwRasterGetNumLevels(mipped), 7);
    EXPECT_EQ(calls(rwSTDFUNCRASTERGETMIPLEVELS), 1);
    RwRasterDestroy(plain);
    RwRasterDestroy(mipped);
}

TEST_F(Rasters, PaletteLockAndUnlock)
{
    RwRaster* raster = RwRasterCreate(16, 16, 0, 0x2504);
    ASSERT_NE(raster, nullptr);
    RwUInt8* palette = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(raster->privateFlags & rwRASTERPALETTELOCKED, rwRASTERPALETTELOCKED);
    RwRasterUnlockPalette(raster);
    EXPECT_EQ(raster->privateFlags & rwRASTERPALETTELOCKED, 0);
    // The bits go even when the device reports failure (nothing locked now).
    raster->privateFlags |= rwRASTERPALETTELOCKED;
    RwRasterUnlockPalette(raster);
    EXPECT_EQ(raster->privateFlags & rwRASTERPALETTELOCKED, 0);
    RwRasterDestroy(raster);

    RwRaster* trueColour = RwRasterCreate(16, 16, 32, 0x504);
    // A raster without a palette format has nothing to lock, so the call gives null.
    EXPECT_EQ(RwRasterLockPalette(trueColour, rwRASTERLOCKREAD), nullptr);
    RwRasterDestroy(trueColour);
}

TEST_F(Rasters, ShowAgesTheArenaThenPresents)
{
    // The allocation stores the entry in this pointer, and it is freed through the same pointer
    // later.
    RwResourceEntry* slot = nullptr;
    int owner = 0;
    ASSERT_NE(RwResourcesAllocateEntry(&owner, &slot, 64, nullptr), nullptr);
    RwRaster* camera = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    int window = 0;
    testdriver::log.standardCalls.clear();
    EXPECT_EQ(RwRasterShowRaster(camera, &window, rwRASTERSHOWVSYNC), camera);
    EXPECT_EQ(calls(rwSTDFUNCRASTERSHOWRASTER), 1);
    // The entry made before the show now counts as last frame's: a new one
    // allocated in a full arena would evict it first.
    RwResourcesFreeEntry(slot);
    RwRasterDestroy(camera);
}

TEST_F(Rasters, TheCurrentContextIsTheBuiltInEmptyRaster)
{
    RwRaster* context = RwRasterGetCurrentContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->width, 0);
    EXPECT_EQ(context->height, 0);
    EXPECT_EQ(context->depth, 0);
    EXPECT_EQ(context->cFlags, rwRASTERNOALLOC);
}

class RasterPlugins : public Rasters
{
protected:
    // Both plugins use this hook so that they are registered before the test body creates its
    // first raster.
    void attachPlugins() override
    {
        offset = RwRasterAddPlugin(4, 0x7300, nullptr, nullptr, nullptr);
        failing = RwRasterAddPlugin(4, 0x7301, refuse, nullptr, nullptr);
    }
    // Starting at -1 makes a registration that never ran fail the offset check.
    RwInt32 offset = -1, failing = -1;
};

TEST_F(RasterPlugins, PluginDataFollowsTheRecordAndAFailedConstructorUndoesTheCreate)
{
    EXPECT_GE(offset, static_cast<RwInt32>(sizeof(RwRaster)));
    EXPECT_EQ(RwRasterGetPluginOffset(0x7300), offset);
    // The refusing constructor makes creation fail for this fixture, whatever the size or format.
    EXPECT_EQ(RwRasterCreate(8, 8, 32, 0x504), nullptr);
    // The device's memory for the refused raster went too (checked on teardown).
}
}  // namespace rwraster_test
