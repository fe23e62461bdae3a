/*
 * Checks the engine's free lists, which hand out fixed-size entries from larger blocks, and its
 * resource arena, which evicts older entries to make room. The fixtures vary how the engine
 * starts: with recording memory functions, without free lists, with an arena of 4096 bytes or with
 * none. Free list tests count the blocks on a list as entries come and go, or look an entry up
 * among the recorded allocations. Arena tests read the eviction order from the shared `notified`
 * vector, which the Arena fixture clears before the engine starts.
 */
#include "engine/core/rwmemory.h"
#include "tests/support/enginefixture.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace
{
// The block list is circular and the list's own link is its sentinel, so the walk ends on
// returning there and an empty list counts 0.
int countBlocks(RwFreeList* list)
{
    int n = 0;
    for (RwLLLink* l = list->blockList.link.next; l != &list->blockList.link; l = l->next)
        ++n;
    return n;
}

// With no blocks on the list this is the sentinel itself, not a block.
RwLLLink* firstBlock(RwFreeList* list) { return list->blockList.link.next; }

class FreeLists : public StartedEngine
{
};

// Every block the engine allocates, with its size, so that a test can say
// where an entry may lie.
std::map<const void*, std::size_t> liveBlocks;
void* recordingMalloc(std::size_t size, RwUInt32)
{
    void* p = std::malloc(size);
    if (p != nullptr) liveBlocks[p] = size;
    return p;
}
void recordingFree(void* p)
{
    liveBlocks.erase(p);
    std::free(p);
}
void* recordingRealloc(void* p, std::size_t size, RwUInt32)
{
    // A failed realloc leaves the old block valid, so its record stays. On success the old key
    // goes before the new one is stored: when the block grew in place both are the same address,
    // and the other order would lose the record.
    void* q = std::realloc(p, size);
    if (q != nullptr)
    {
        liveBlocks.erase(p);
        liveBlocks[q] = size;
    }
    return q;
}
void* recordingCalloc(std::size_t n, std::size_t size, RwUInt32)
{
    void* p = std::calloc(n, size);
    if (p != nullptr) liveBlocks[p] = n * size;
    return p;
}
const RwMemoryFunctions recordingFunctions = {recordingMalloc, recordingFree, recordingRealloc,
                                              recordingCalloc};

// The allocation holding [p, p + size), or null.
const void* blockHolding(const void* p, std::size_t size)
{
    // upper_bound finds the first block starting beyond p, so the one before it is the only
    // candidate. With blocks at 100 (50 bytes) and 200, p = 120 and size 16 step back to 100, and
    // 136 <= 150 accepts it; size 40 would end at 160 and give null.
    auto it = liveBlocks.upper_bound(p);
    if (it == liveBlocks.begin()) return nullptr;
    --it;
    const auto* start = static_cast<const char*>(it->first);
    const auto* at = static_cast<const char*>(p);
    return at + size <= start + it->second ? it->first : nullptr;
}

class RecordedFreeLists : public StartedEngine
{
protected:
    const RwMemoryFunctions* memoryFunctions() const override { return &recordingFunctions; }
};

// Starts the engine with free lists switched off, so that a list keeps no blocks.
class PlainFreeLists : public StartedEngine
{
protected:
    RwUInt32 initFlags() const override { return rwENGINEINITNOFREELISTS; }
};
} // namespace

TEST_F(FreeLists, EntrySizeAlignmentAndUsageMap)
{
    struct Case
    {
        RwUInt32 size, perBlock, alignment, entrySize, mapBytes;
    };
    // Sizes round up to the alignment, which is at least 16: 33 becomes 48, and 10 aligned to 64
    // becomes 64. The usage map has one bit per entry in whole bytes, so 9 entries need 2 bytes
    // and 256 need 32.
    const Case cases[] = {
        {33, 16, 4, 48, 2},  // alignment raised to the platform's
        {33, 16, 0, 48, 2},  // 0 means the default
        {64, 256, 16, 64, 32},
        {10, 9, 64, 64, 2},
        {1, 1, 4, 16, 1},
    };
    for (const Case& c : cases)
    {
        RwFreeList* list = RwFreeListCreate(c.size, c.perBlock, c.alignment, 0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->entrySize, c.entrySize) << c.size;
        EXPECT_EQ(list->heapSize, c.mapBytes) << c.perBlock;
        void* entry = RwFreeListAlloc(list, 0);
        const std::uintptr_t align = c.alignment > 16 ? c.alignment : 16;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry) % align, 0u);
        RwFreeListDestroy(list);
    }
}

// Whatever the entry size, alignment and entries per block, every entry
// handed out lies wholly inside one allocated block, and a full block makes
// the next entry come from a new one.
TEST_F(RecordedFreeLists, EntriesLieInsideTheirBlockForEverySize)
{
    struct Case
    {
        RwUInt32 size, perBlock, alignment;
    };
    // None of the entry counts is a multiple of eight, so the last byte of each usage map is
    // partly unused, and most sizes need padding to reach their alignment.
    const Case cases[] = {
        {24, 9, 0}, {33, 7, 0}, {40, 3, 16}, {10, 9, 64}, {100, 13, 32}, {1, 1, 0}, {48, 17, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.size << " x " << c.perBlock << " aligned "
                                          << c.alignment);
        RwFreeList* list = RwFreeListCreate(c.size, c.perBlock, c.alignment, 0);
        ASSERT_NE(list, nullptr);
        std::vector<void*> entries;
        std::set<const void*> blocks;
        // Enough entries to fill two blocks and open a third: with 9 per block, 19 entries, where
        // 0, 9 and 18 each start a block.
        for (RwUInt32 i = 0; i < 2 * c.perBlock + 1; ++i)
        {
            void* entry = RwFreeListAlloc(list, 0);
            ASSERT_NE(entry, nullptr);
            // Looks up the padded entry size rather than the requested one, so the padding of a
            // block's last entry must lie inside the block too.
            const void* block = blockHolding(entry, list->entrySize);
            ASSERT_NE(block, nullptr) << "entry " << i << " outside every block";
            if (i % c.perBlock == 0)
                EXPECT_TRUE(blocks.insert(block).second) << "entry " << i << " in an old block";
            else
                EXPECT_EQ(blocks.count(block), 1u) << "entry " << i << " in a new block";
            entries.push_back(entry);
        }
        EXPECT_EQ(countBlocks(list), 3);
        for (void* entry : entries)
            EXPECT_EQ(RwFreeListFree(list, entry), list);
        RwFreeListDestroy(list);
    }
}

TEST_F(FreeLists, BlocksGrowAtTheHeadAndGoWhenEmpty)
{
    // 24 bytes pad to 32, the distance between entries checked below.
    RwFreeList* list = RwFreeListCreate(24, 16, 0, 0);
    ASSERT_EQ(countBlocks(list), 1);
    RwLLLink* original = firstBlock(list);
    std::vector<void*> entries;
    std::set<void*> distinct;
    for (int i = 0; i < 17; ++i)
    {
        entries.push_back(RwFreeListAlloc(list, 0));
        ASSERT_NE(entries.back(), nullptr);
        distinct.insert(entries.back());
    }
    EXPECT_EQ(distinct.size(), 17u);
    EXPECT_EQ(countBlocks(list), 2);
    // The 17th entry did not fit the first block's 16, and its new block went in at the head.
    EXPECT_NE(firstBlock(list), original);
    // Entries of one block are consecutive.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(static_cast<char*>(entries[i]) - static_cast<char*>(entries[i - 1]), 32);

    // Freeing all of the first block's entries releases it at once.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(RwFreeListFree(list, entries[i]), list);
    // The block that remains is the one holding entry 16.
    EXPECT_EQ(countBlocks(list), 1);
    // A freed entry is handed out again before a new block is made.
    ASSERT_EQ(RwFreeListFree(list, entries[16]), list);
    EXPECT_EQ(countBlocks(list), 0);
    void* again = RwFreeListAlloc(list, 0);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(countBlocks(list), 1);
    void* second = RwFreeListAlloc(list, 0);
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(again), 32);
    // `again` is still out, so the block is not released and its second entry can be handed out
    // once more at the same address.
    RwFreeListFree(list, second);
    void* reused = RwFreeListAlloc(list, 0);
    EXPECT_EQ(reused, second);
    RwFreeListDestroy(list);
}

TEST_F(FreeLists, FreeRefusesAddressesThatAreNoEntry)
{
    RwFreeList* list = RwFreeListCreate(32, 8, 0, 0);
    char* first = static_cast<char*>(RwFreeListAlloc(list, 0));
    // 32 is already a multiple of 16, so entries are not padded and 8 * 32 bytes from the first
    // entry is just past the last.
    char* onePastEnd = first + 8 * 32;
    int outside = 0;
    EXPECT_EQ(RwFreeListFree(list, onePastEnd), nullptr);
    // This address lies inside a used entry but not at its start, so a range check alone would
    // accept it.
    EXPECT_EQ(RwFreeListFree(list, first + 4), nullptr);
    EXPECT_EQ(RwFreeListFree(list, &outside), nullptr);
    EXPECT_EQ(RwFreeListFree(list, first - 32), nullptr);
    // The refusals changed nothing: the one used entry is still used.
    EXPECT_NE(RwFreeListAlloc(list, 0), first);
    EXPECT_EQ(RwFreeListFree(list, first), list);
    RwFreeListDestroy(list);
}

TEST_F(FreeLists, PurgeReleasesUnusedBlocks)
{
    RwFreeList* list = RwFreeListCreateAndPreallocate(33, 16, 4, 2, nullptr, 0);
    ASSERT_EQ(countBlocks(list), 2);
    // The result counts one entry size for each block released, not the block's full bytes: two
    // blocks of 48-byte entries give 96.
    EXPECT_EQ(RwFreeListPurge(list), 2 * list->entrySize);
    EXPECT_EQ(countBlocks(list), 0);

    RwFreeListPurgeAll(); // the engine's own lists' unused blocks
    RwFreeList* other = RwFreeListCreateAndPreallocate(8, 4, 0, 3, nullptr, 0);
    void* used = RwFreeListAlloc(other, 0);
    // Of the three blocks one holds the used entry and stays. The other two give 2 * 16 = 32, and
    // `list` adds nothing because its blocks went above.
    EXPECT_EQ(RwFreeListPurgeAll(), 2 * other->entrySize);
    EXPECT_EQ(countBlocks(other), 1);
    RwFreeListFree(other, used);
    RwFreeListDestroy(other);
    RwFreeListDestroy(list);
}

TEST_F(FreeLists, CallerOwnedRecordAndForAllUsed)
{
    RwFreeList record;
    // The list's record is a local here, so the list has to be destroyed before the function
    // returns.
    RwFreeList* list = RwFreeListCreateAndPreallocate(16, 4, 0, 1, &record, 0);
    ASSERT_EQ(list, &record);
    EXPECT_EQ(list->flags, static_cast<RwUInt32>(rwFREELISTFLAG_STATIC | rwFREELISTFLAG_FREEBLOCKS));
    std::vector<void*> entries;
    // Six entries at four per block take two blocks. With entry 1 freed, three are used in the
    // first and two in the second, so the walk must visit five.
    for (int i = 0; i < 6; ++i)
        entries.push_back(RwFreeListAlloc(list, 0));
    RwFreeListFree(list, entries[1]);

    // The callback frees every entry it visits, emptying (and releasing) blocks.
    struct Visit
    {
        RwFreeList* list;
        std::set<void*> seen;
    } visit{list, {}};
    // The lambda captures nothing, so it converts to a plain function pointer, and its state
    // travels through the data argument. Freeing a block's last used entry releases the block
    // under the walk, which must still reach the other one.
    ASSERT_EQ(RwFreeListForAllUsed(
                  list,
                  [](void* entry, void* data) {
                      auto* v = static_cast<Visit*>(data);
                      v->seen.insert(entry);
                      RwFreeListFree(v->list, entry);
                  },
                  &visit),
              list);
    EXPECT_EQ(visit.seen.size(), 5u);
    EXPECT_EQ(visit.seen.count(entries[1]), 0u);
    EXPECT_EQ(countBlocks(list), 0);
    RwFreeListDestroy(list);
}

TEST_F(PlainFreeLists, AllocateAndFreeGoStraightToMemory)
{
    // Four blocks are asked for in advance, but with free lists off none is made.
    RwFreeList* list = RwFreeListCreateAndPreallocate(40, 16, 0, 4, nullptr, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(countBlocks(list), 0);
    void* a = RwFreeListAlloc(list, 0);
    void* b = RwFreeListAlloc(list, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(countBlocks(list), 0);
    EXPECT_EQ(RwFreeListPurge(list), 0u);
    EXPECT_EQ(RwFreeListFree(list, a), list);
    EXPECT_EQ(RwFreeListFree(list, b), list);
    RwFreeListDestroy(list);
}

// Resource arena ---------------------------------------------------------------

namespace
{
// Owners in the order in which their entries were freed or evicted.
std::vector<void*> notified;
void notify(RwResourceEntry* entry) { notified.push_back(entry->owner); }

class Arena : public StartedEngine
{
protected:
    RwUInt32 arenaSize() const override { return 4096; }
    void SetUp() override
    {
        // Stopping the engine notifies the owners of entries still in the arena, so owners from an
        // earlier test could be left here.
        notified.clear();
        StartedEngine::SetUp();
    }

    // The largest entry an empty arena takes.
    RwInt32 largestEntry()
    {
        // Binary search: lo is known to fit and everything above hi is known not to. Each entry is
        // freed at once, so each try meets an empty arena.
        RwInt32 lo = 0, hi = static_cast<RwInt32>(arenaSize());
        while (lo < hi)
        {
            // Rounds up so that lo = mid makes progress. With lo = 5 and hi = 6, rounding down
            // would try 5 again and, if it fits, loop for ever.
            RwInt32 mid = (lo + hi + 1) / 2;
            RwResourceEntry* e = RwResourcesAllocateEntry(nullptr, nullptr, mid, nullptr);
            if (e != nullptr)
            {
                RwResourcesFreeEntry(e);
                lo = mid;
            }
            else
                hi = mid - 1;
        }
        // The refused tries leave an error pending. Fetching it keeps it from being taken for one
        // raised by the test itself.
        RwError ignored;
        RwErrorGet(&ignored);
        return lo;
    }

    // Only the addresses of the owners matter. Each slot is the owner's reference to its entry,
    // which the arena sets to null when the entry goes.
    int owners[8] = {};
    RwResourceEntry* slots[8] = {};
};

class NoArena : public StartedEngine
{
protected:
    RwUInt32 arenaSize() const override { return 0; }
};
} // namespace

TEST_F(Arena, EvictsLeastRecentlyUsedFirstAndTellsTheOwner)
{
    // Four entries are 3600 bytes and five are 4500, more than the 4096 of the arena, so the fifth
    // at the latest forces an eviction.
    const RwInt32 quarter = 900;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(RwResourcesAllocateEntry(&owners[i], &slots[i], quarter, notify), nullptr);
    EXPECT_EQ(RwResourcesGetArenaUsage(), 3u * quarter);
    // The new frame makes all three entries old, and using the first one then marks it as needed
    // in this frame.
    RwResourcesNewFrame();
    RwResourcesUseEntry(slots[0]);

    // Two more entries do not fit: the oldest unused ones go, B before C.
    ASSERT_NE(RwResourcesAllocateEntry(&owners[3], &slots[3], quarter, notify), nullptr);
    ASSERT_NE(RwResourcesAllocateEntry(&owners[4], &slots[4], quarter, notify), nullptr);
    ASSERT_GE(notified.size(), 1u);
    EXPECT_EQ(notified[0], &owners[1]);
    EXPECT_EQ(slots[1], nullptr);
    // One eviction may already make enough room, so the second is checked only if it happened.
    if (notified.size() > 1)
    {
        EXPECT_EQ(notified[1], &owners[2]);
    }
    // The entry used this frame survives.
    EXPECT_NE(slots[0], nullptr);
    for (void* owner : notified)
        EXPECT_NE(owner, &owners[0]);
}

TEST_F(Arena, AnArenaSmallerThanOneFrameEvictsThatFramesOldest)
{
    // Three entries take 3600 bytes and a fourth would make 4800, so at most three are held at
    // once and the earlier ones must go.
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(RwResourcesAllocateEntry(&owners[i], &slots[i], 1200, notify), nullptr);
    // No frame boundary: the entries of this frame go oldest first.
    ASSERT_FALSE(notified.empty());
    for (std::size_t i = 0; i < notified.size(); ++i)
        EXPECT_EQ(notified[i], &owners[i]);
    EXPECT_NE(slots[7], nullptr);
}

TEST_F(Arena, FreedNeighboursMergeIntoOneBlock)
{
    const RwInt32 whole = largestEntry();
    ASSERT_GT(whole, 1024);
    RwResourceEntry* a = RwResourcesAllocateEntry(nullptr, nullptr, 100, nullptr);
    RwResourceEntry* b = RwResourcesAllocateEntry(nullptr, nullptr, 100, nullptr);
    RwResourceEntry* c = RwResourcesAllocateEntry(nullptr, nullptr, 100, nullptr);
    ASSERT_TRUE(a && b && c);
    // Freeing b last puts it between two free stretches, so one call has to join both sides.
    RwResourcesFreeEntry(a);
    RwResourcesFreeEntry(c);
    RwResourcesFreeEntry(b);
    EXPECT_EQ(RwResourcesGetArenaUsage(), 0u);
    // Only a single free block can hold the whole arena again.
    RwResourceEntry* all = RwResourcesAllocateEntry(nullptr, nullptr, whole, nullptr);
    EXPECT_NE(all, nullptr);
    RwResourcesFreeEntry(all);
}

TEST_F(Arena, TooLargeForTheArenaFailsWithArenaFull)
{
    // A made-up non-null value, not dereferenced here, shows that a failed allocation clears the
    // owner's reference.
    slots[0] = reinterpret_cast<RwResourceEntry*>(&owners[0]);
    EXPECT_EQ(RwResourcesAllocateEntry(&owners[0], &slots[0], 8192, nullptr), nullptr);
    EXPECT_EQ(slots[0], nullptr);
    RwError error;
    RwErrorGet(&error);
    EXPECT_EQ(error.pluginID, 1);
    EXPECT_EQ(error.errorCode, 12);
}

TEST_F(Arena, EntriesOutsideTheArenaAreFreedPlainly)
{
    // The entry and its 64 bytes of data share one allocation, which RwResourcesFreeEntry gives
    // back, so the test does not free it.
    auto* entry = static_cast<RwResourceEntry*>(RwMalloc(sizeof(RwResourceEntry) + 64, 0));
    // Null links mark an entry that belongs to no arena list.
    entry->link.next = entry->link.prev = nullptr;
    entry->size = 64;
    entry->owner = &owners[0];
    entry->ownerRef = &slots[0];
    entry->destroyNotify = notify;
    slots[0] = entry;
    RwResourcesUseEntry(entry); // ignored: it is in no list
    EXPECT_TRUE(RwResourcesFreeEntry(entry));
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(notified, std::vector<void*>{&owners[0]});
}

TEST_F(Arena, CloseFreesWhatIsLeftAndNotifiesOwners)
{
    ASSERT_NE(RwResourcesAllocateEntry(&owners[0], &slots[0], 100, notify), nullptr);
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(notified.size(), 1u);
}

TEST_F(NoArena, EveryAllocationFails)
{
    RwResourceEntry* slot = nullptr;
    EXPECT_EQ(RwResourcesAllocateEntry(nullptr, &slot, 16, nullptr), nullptr);
    RwError error;
    RwErrorGet(&error);
    EXPECT_EQ(error.errorCode, 12);
}
