// Morph targets: key lists on geometries, the walk of an atomic's time through
// them, and the geometry extension stream with the keys it refuses.
#include "animtestsupport.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morphtargets_test {

namespace
{
using namespace animtest;
using chunkbytes::put32;
using chunkbytes::putReal;

// One key in the order keyData writes it: five 32-bit words, 20 bytes in all. The targets and the
// next index are signed so that a test can give -1, and no value is checked here, so a bad record
// reaches the reader exactly as written. The bytes then go through extension, which frames them,
// and readKeys, which hands them to the geometry.
struct KeyRecord
{
    RwUInt32 first;
    RwInt32 start, end;
    float duration;
    RwInt32 next;
};

// Plugin 0x105 data of a geometry as the format describes it.
Bytes keyData(const std::vector<KeyRecord>& keys, RwInt32 count = -1)
{
    Bytes b;
    // A negative count, the default, stands for the true number of records. Zero or more is
    // written as given, so a test can claim two keys and supply one.
    put32(b, static_cast<RwUInt32>(count >= 0 ? count : static_cast<RwInt32>(keys.size())));
    for (const KeyRecord& k : keys)
    {
        put32(b, k.first);
        put32(b, static_cast<RwUInt32>(k.start));
        put32(b, static_cast<RwUInt32>(k.end));
        putReal(b, k.duration);
        put32(b, static_cast<RwUInt32>(k.next));
    }
    return b;
}

Bytes extension(const Bytes& data)
{
    // The morph chunk sits inside an extension chunk because readKeys goes through the geometry's
    // plugin registry, which finds each plugin's data by its chunk ID.
    return chunkbytes::chunk(rwID_EXTENSION, chunkbytes::chunk(rwID_MORPHPLUGIN, data));
}

// Searches for a run of bytes anywhere, so the morph chunk is found whatever other plugins write
// before or after it.
bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Gives each test a geometry with three morph targets and no keys, and an atomic on its own frame,
// outside any clump. A test that hands the atomic and frame to a clump must null the members, or
// TearDown destroys them twice.
class MorphTargets : public AnimEngine
{
protected:
    void SetUp() override
    {
        AnimEngine::SetUp();
        geometry_ = RwGeometryCreate(3, 1, 0);
        ASSERT_NE(geometry_, nullptr);
        // A new geometry already has one target, so adding two makes 0 to 2 the valid indexes and
        // 3 the first bad one.
        ASSERT_GE(RwGeometryAddMorphTargets(geometry_, 2), 0); // three targets
        atomic_ = RwAtomicCreate();
        RwAtomicSetGeometry(atomic_, geometry_, 0);
        frame_ = RwFrameCreate();
        RwAtomicSetFrame(atomic_, frame_);
    }
    void TearDown() override
    {
        // The atomic goes before the frame and geometry it refers to. The null checks cover a
        // SetUp that stopped early and the test that gives its atomic and frame away.
        if (atomic_ != nullptr) RwAtomicDestroy(atomic_);
        if (frame_ != nullptr) RwFrameDestroy(frame_);
        if (geometry_ != nullptr) RwGeometryDestroy(geometry_);
        AnimEngine::TearDown();
    }

    // Keys (0->1, 0.5 s), (1->2, 0.5 s), (2->0, 1 s).
    void threeKeys()
    {
        // The keys form a loop of 2 s: 0.5 + 0.5 + 1. The time walks below are worked out from
        // these lengths.
        ASSERT_NE(RwGeometryAllocMorphKeys(geometry_, 3), nullptr);
        ASSERT_NE(RwGeometrySetMorphKey(geometry_, 0, 0, 1, 0.5f), nullptr);
        ASSERT_NE(RwGeometrySetMorphKey(geometry_, 1, 1, 2, 0.5f), nullptr);
        ASSERT_NE(RwGeometrySetMorphKey(geometry_, 2, 2, 0, 1.0f), nullptr);
    }

    bool readKeys(const Bytes& bytes)
    {
        // Reading through the registry covers the chunk framing as well as the key data. A null
        // result from the registry becomes false.
        return readFrom(bytes,
                        [&](RwStream* s) {
                            return RwPluginRegistryReadDataChunks(_rwGeometryGetRegistry(), s,
                                                                  geometry_) != nullptr;
                        });
    }

    RwGeometry* geometry_ = nullptr;
    RwAtomic* atomic_ = nullptr;
    RwFrame* frame_ = nullptr;
};

TEST_F(MorphTargets, AddingTimeWalksTheLoopOfKeys)
{
    threeKeys();
    // 0.7 s uses up key 0's 0.5 s and leaves 0.2 s in key 1.
    ASSERT_NE(RwAtomicAddMorphTime(atomic_, 0.7f), nullptr);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic_), 1);
    EXPECT_NEAR(RwAtomicGetMorphPosition(atomic_), 0.2f, 1e-6f);
    const RwInterpolator& in = atomic_->interpolator;
    EXPECT_EQ(in.startMorphTarget, 1);
    EXPECT_EQ(in.endMorphTarget, 2);
    EXPECT_EQ(in.time, 0.5f);
    // The reciprocal of the key's duration: 1 / 0.5 = 2.
    EXPECT_EQ(in.recipTime, 2.0f);
    EXPECT_NEAR(in.position, 0.2f, 1e-6f);

    // 0.2 + 1.9 = 2.1 s; less 0.5 for key 1, 1.0 for key 2 and 0.5 for key 0 leaves 0.1 s, again
    // in key 1.
    RwAtomicAddMorphTime(atomic_, 1.9f); // through keys 1, 2 and 0
    EXPECT_EQ(RwAtomicGetMorphKey(atomic_), 1);
    EXPECT_NEAR(RwAtomicGetMorphPosition(atomic_), 0.1f, 1e-5f);
}

TEST_F(MorphTargets, WritesMarkTheInterpolationAndTheFrame)
{
    threeKeys();
    // Emptying the dirty list and the flags first means that what is found dirty afterwards comes
    // from RwAtomicSetMorphKey alone.
    RwFrameSyncDirtyList();
    atomic_->interpolator.flags = 0;
    RwAtomicSetMorphKey(atomic_, 2);
    EXPECT_EQ(atomic_->interpolator.flags, rwINTERPOLATORDIRTYINSTANCE | rwINTERPOLATORDIRTYSPHERE);
    EXPECT_EQ(atomic_->interpolator.startMorphTarget, 2);
    EXPECT_TRUE(RwFrameIsDirty(frame_));

    RwFrameSyncDirtyList();
    atomic_->interpolator.flags = rwINTERPOLATORNOFRAMEDIRTY;
    RwAtomicSetMorphTime(atomic_, 0.25f);
    EXPECT_FALSE(RwFrameIsDirty(frame_));
    // The flag that spares the frame stays set, and the two dirty bits join it, which makes 7.
    EXPECT_EQ(atomic_->interpolator.flags, 7);
}

TEST_F(MorphTargets, SetTimeKeepsAPositionBeyondTheKeyUntilTheNextAdd)
{
    threeKeys();
    // 0.8 s lies beyond key 0's 0.5 s, but setting only stores it. Adding 0 s then runs the walk:
    // 0.8 - 0.5 = 0.3 s in key 1.
    RwAtomicSetMorphTime(atomic_, 0.8f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic_), 0);
    EXPECT_EQ(atomic_->interpolator.position, 0.8f);
    RwAtomicAddMorphTime(atomic_, 0.0f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic_), 1);
    EXPECT_NEAR(RwAtomicGetMorphPosition(atomic_), 0.3f, 1e-6f);
}

// The return value becomes the new position. From 2.0 the calls give 1.99, 1.98 and then 0.1. The
// counter is static and never reset, so the expected result needs the count to start at a multiple
// of three.
RwReal keepKey(RwAtomic*, RwReal position)
{
    static int calls = 0;
    ++calls;
    return calls % 3 == 0 ? 0.1f : position - 0.01f; // still beyond the key twice
}

// Without a bound on the number of calls, a walk using this callback would never end.
RwReal stuck(RwAtomic*, RwReal position)
{
    return position; // never takes time off
}

TEST_F(MorphTargets, KeyEndCallbacksAreCalledUntilThePositionFits)
{
    threeKeys();
    RwGeometrySetMorphKeyEndCallback(geometry_, keepKey);
    EXPECT_EQ(RwGeometryGetMorphKeyEndCallback(geometry_), keepKey);
    RwAtomicAddMorphTime(atomic_, 2.0f);
    EXPECT_EQ(RwAtomicGetMorphKey(atomic_), 0);
    EXPECT_NEAR(RwAtomicGetMorphPosition(atomic_), 0.1f, 1e-6f);

    // A callback that takes no time off ends after a round of keys.
    RwGeometrySetMorphKeyEndCallback(geometry_, stuck);
    // Only the return of the call is checked; the key and position it ends on are left open.
    returnsPromptly([&] { RwAtomicAddMorphTime(atomic_, 5.0f); }, "a stuck key-end callback");
}

TEST_F(MorphTargets, HugeStepsComeOffByWholeLoops)
{
    threeKeys();
    returnsPromptly(
        [&]
        {
            // At two million a float's steps are 0.125, so the 0.7 is already rounded to 0.75 and
            // no exact position could be expected.
            RwAtomicAddMorphTime(atomic_, 2.0f * 1000000.0f + 0.7f);
            // Taking 0.5 from 1e30 gives 1e30 again, so a walk key by key would make no progress.
            // Infinity behaves the same way.
            RwAtomicAddMorphTime(atomic_, 1e30f);
            RwAtomicAddMorphTime(atomic_, std::numeric_limits<float>::infinity());
        },
        "huge morph steps");
    EXPECT_GE(RwAtomicGetMorphKey(atomic_), 0);
}

TEST_F(MorphTargets, KeysThatCannotBeWalkedAreRefusedWhenSet)
{
    // With two keys but three targets, the first bad key index is 2 while the first bad target is
    // 3, so the two limits cannot be confused.
    ASSERT_NE(RwGeometryAllocMorphKeys(geometry_, 2), nullptr);
    // Every ordered comparison with NaN is false, so a test for a duration of 0 or less does not
    // catch it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        RwInt32 index, start, end;
        float duration;
    } cases[] = {{2, 0, 1, 1},  {-1, 0, 1, 1}, {0, 3, 1, 1},  {0, 0, 3, 1},
                 {0, -1, 0, 1}, {0, 0, 1, 0},  {0, 0, 1, -1}, {0, 0, 1, nan}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(RwGeometrySetMorphKey(geometry_, c.index, c.start, c.end, c.duration), nullptr)
            << c.index << " " << c.start << " " << c.end << " " << c.duration;
        const RwError e = takeError();
        EXPECT_EQ(e.pluginID, static_cast<RwInt32>(rwID_MORPHPLUGIN));
        EXPECT_EQ(e.errorCode, rwMORPHERRBADKEY);
    }
    EXPECT_EQ(RwGeometryGetMorphKey(geometry_, 2), nullptr);
    EXPECT_EQ(RwGeometryGetMorphKey(geometry_, -1), nullptr);
}

TEST_F(MorphTargets, AtomicsWithoutGeometry)
{
    EXPECT_EQ(_rwMorphEngineOpenCount(), 1);
    RwAtomic* bare = RwAtomicCreate();
    // With no geometry there are no keys to walk: the functions that return an atomic or a record
    // give null, and the key index is -1.
    EXPECT_EQ(RwAtomicAddMorphTime(bare, 1.0f), nullptr);
    EXPECT_EQ(takeError().errorCode, rwMORPHERRNOGEOMETRY);
    EXPECT_EQ(RwAtomicGetMorphKey(bare), -1);
    EXPECT_EQ(RwAtomicSetMorphKey(bare, 0), nullptr);
    EXPECT_EQ(RwAtomicSetMorphTime(bare, 0.0f), nullptr);
    EXPECT_EQ(RwAtomicGetMorphKeyRecord(bare, 0), nullptr);
    RwAtomicDestroy(bare);
}

TEST_F(MorphTargets, ExtensionFromTheFormatReadsAndWritesBack)
{
    const Bytes data = keyData({{7, 0, 1, 0.5f, 1}, {0, 1, 2, 0.5f, 2}, {0, 2, 0, 1.0f, 0}});
    // Four bytes of count and three records of 20 bytes.
    ASSERT_EQ(data.size(), 64u);
    ASSERT_TRUE(readKeys(extension(data)));
    const RwMorphKey* k = RwGeometryGetMorphKey(geometry_, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->firstWord, 7u);
    EXPECT_EQ(k->endMorphTarget, 1);
    // The stream holds only the duration; the reciprocal is worked out on reading, 1 / 0.5.
    EXPECT_EQ(k->recipDuration, 2.0f);
    // Next indexes in the stream become pointers in memory, and key 2's index 0 closes the loop.
    // Writing must turn them back into indexes for the bytes below to match.
    EXPECT_EQ(k->next, RwGeometryGetMorphKey(geometry_, 1));
    EXPECT_EQ(RwGeometryGetMorphKey(geometry_, 2)->next, k);
    const Bytes written = writtenBy(
        [&](RwStream* s) {
            return RwPluginRegistryWriteDataChunks(_rwGeometryGetRegistry(), s, geometry_) !=
                   nullptr;
        });
    EXPECT_TRUE(contains(written, chunkbytes::chunk(rwID_MORPHPLUGIN, data)));

    // No keys: no data. A count below 1 keeps the keys the geometry has.
    RwGeometry* plain = RwGeometryCreate(3, 1, 0);
    const Bytes none = writtenBy(
        [&](RwStream* s)
        { return RwPluginRegistryWriteDataChunks(_rwGeometryGetRegistry(), s, plain) != nullptr; });
    // These bytes are plugin ID 0x105 in little-endian order, the start of a chunk header. Their
    // absence shows that the whole chunk is left out, not written empty.
    EXPECT_FALSE(contains(none, Bytes{0x05, 0x01, 0, 0}));
    RwGeometryDestroy(plain);
    ASSERT_TRUE(readKeys(extension(keyData({}, 0))));
    EXPECT_EQ(RwGeometryGetNumMorphKeys(geometry_), 3);
}

TEST_F(MorphTargets, MalformedKeysAreRefusedAndTheOldKeysKept)
{
    threeKeys();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Bytes cut = extension(keyData({{0, 0, 1, 0.5f, 0}}));
    // Drops half of the last word while the chunk headers still state the full length.
    cut.resize(cut.size() - 2);
    // Each case spoils one thing in a single valid key. 0x10000 + 5 keeps 5 in its low 16 bits,
    // still past target 2, and 0x7FFFFFFF records of 20 bytes would overflow a 32-bit size.
    const struct
    {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"next key outside", extension(keyData({{0, 0, 1, 0.5f, 1}}))},
        {"negative next key", extension(keyData({{0, 0, 1, 0.5f, -1}}))},
        {"start target missing", extension(keyData({{0, 3, 1, 0.5f, 0}}))},
        {"end target missing", extension(keyData({{0, 0, 0x10000 + 5, 0.5f, 0}}))},
        {"duration 0", extension(keyData({{0, 0, 1, 0.0f, 0}}))},
        {"negative duration", extension(keyData({{0, 0, 1, -1.0f, 0}}))},
        {"duration not a number", extension(keyData({{0, 0, 1, nan, 0}}))},
        {"count beyond the data", extension(keyData({{0, 0, 1, 0.5f, 0}}, 2))},
        {"huge count", extension(keyData({{0, 0, 1, 0.5f, 0}}, 0x7FFFFFFF))},
        {"cut short", cut},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(readKeys(c.bytes));
        // No case supplies three keys, so a count of 3 means the old list is still in place.
        EXPECT_EQ(RwGeometryGetNumMorphKeys(geometry_), 3);
        EXPECT_FALSE(noError());
    }
    // A target's low 16 bits are what counts.
    EXPECT_TRUE(readKeys(extension(keyData({{0, 0x10000 + 2, 1, 0.5f, 0}}))));
    // 0x10002 keeps 2 in its low 16 bits. Key 0 started at target 0 before, so this also shows
    // that the new key replaced it.
    EXPECT_EQ(RwGeometryGetMorphKey(geometry_, 0)->startMorphTarget, 2);
}

TEST_F(MorphTargets, CopiedAtomicsKeepTheirPlace)
{
    threeKeys();
    RwAtomicAddMorphTime(atomic_, 0.7f);
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, frame_);
    RwClumpAddAtomic(clump, atomic_);
    RwClump* clone = RwClumpClone(clump);
    ASSERT_NE(clone, nullptr);
    RwAtomic* copy = nullptr;
    // Returning the atomic lets the walk go on; the clone has one atomic, so the pointer kept is
    // the copy.
    RwClumpForAllAtomics(
        clone,
        [](RwAtomic* a, void* data) -> RwAtomic*
        {
            *static_cast<RwAtomic**>(data) = a;
            return a;
        },
        &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(RwAtomicGetMorphKey(copy), 1);
    EXPECT_NEAR(RwAtomicGetMorphPosition(copy), 0.2f, 1e-6f);
    EXPECT_EQ(copy->interpolator.startMorphTarget, 1);
    RwClumpDestroy(clone);
    RwClumpDestroy(clump);
    // Destroying the clump took the atomic and frame with it, so TearDown must not touch them. The
    // geometry is still the fixture's to destroy.
    atomic_ = nullptr;
    frame_ = nullptr;
}
} // namespace
}  // namespace morphtargets_test
