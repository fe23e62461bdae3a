/*
 * Routes allocation through the engine instance's function table and builds two allocators on top
 * of it. Free lists carve fixed-size entries out of malloc'd blocks, with a bitmap at the head of
 * each block recording which entries are taken. The resource arena is one fixed allocation with
 * its own first-fit heap, whose entries sit in two recency lists so that the oldest can be evicted
 * when space runs out. The memory module has to be opened before either allocator is used and
 * closed after both, since list records, blocks and the arena itself all come from RwMalloc.
 * Owners of arena entries must expect them to vanish: eviction calls their notify function and
 * nulls their reference.
 */
#include "engine/core/rwmemory.h"

#include "engine/core/rwengine.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace
{
// Head of every free-list block; the usage map and the entries follow.
struct FreeListBlock
{
    // Must stay the first member: blockFromLink casts a link address straight to its block.
    RwLLLink link;
};

// Holds every list that was created successfully and not yet destroyed, except freeListRecords;
// RwFreeListPurgeAll and _rwMemoryClose work from it.
RwLinkList allFreeLists;
RwFreeList freeListRecords; // the free list of free-list records; its record is ours
// True between _rwMemoryOpen and the end of _rwMemoryClose; RwFreeListDestroy reads it to decide
// where a record goes back to.
bool freeListRecordsExist = false;
// When false, creation preallocates no blocks, because _rwFreeListAllocPlain gives each entry its
// own RwMalloc and never looks at blockList.
bool freeListsEnabled = true;

void* defaultMalloc(std::size_t size, RwUInt32) { return std::malloc(size); }
void defaultFree(void* block) { std::free(block); }
void* defaultRealloc(void* block, std::size_t size, RwUInt32) { return std::realloc(block, size); }
void* defaultCalloc(std::size_t count, std::size_t size, RwUInt32)
{
    return std::calloc(count, size);
}

const RwMemoryFunctions defaultFunctions = {defaultMalloc, defaultFree, defaultRealloc,
                                            defaultCalloc};

// The mask only works when alignment is a power of two: alignUp(0x1010, 32) is 0x102f & ~0x1f =
// 0x1020.
std::uintptr_t alignUp(std::uintptr_t value, std::uintptr_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

RwUInt8* blockMap(FreeListBlock* block) { return reinterpret_cast<RwUInt8*>(block + 1); }

// Entry 0 is not at a fixed offset: it depends on the block's address and is worked out again on
// each call, so heapSize and alignment must not change while the list has blocks.
RwUInt8* blockFirstEntry(const RwFreeList* freeList, FreeListBlock* block)
{
    auto base = reinterpret_cast<std::uintptr_t>(blockMap(block)) + freeList->heapSize;
    return reinterpret_cast<RwUInt8*>(alignUp(base, freeList->alignment));
}

// The extra alignment - 1 bytes are the most that blockFirstEntry can skip. For 16 entries of 32
// bytes at alignment 16 that is 512 for entries, 2 for the map and 15 of slack, plus the link.
std::size_t blockAllocationSize(const RwFreeList* freeList)
{
    return static_cast<std::size_t>(freeList->entrySize) * freeList->entriesPerBlock +
           sizeof(FreeListBlock) + freeList->heapSize + freeList->alignment - 1;
}

FreeListBlock* blockFromLink(RwLLLink* link) { return reinterpret_cast<FreeListBlock*>(link); }

// Returns a block with all entries free, already linked at the head of blockList, or null with the
// list unchanged.
FreeListBlock* newBlock(RwFreeList* freeList, RwUInt32 hint)
{
    auto* block = static_cast<FreeListBlock*>(RwMalloc(blockAllocationSize(freeList), hint));
    if (block == nullptr)
        return nullptr;
    std::memset(blockMap(block), 0, freeList->heapSize);
    rwLinkListAddLLLink(&freeList->blockList, &block->link);
    return block;
}

// Bits past entriesPerBlock in the last map byte are never set, so whole bytes can be compared
// with zero.
bool mapIsEmpty(const RwFreeList* freeList, FreeListBlock* block)
{
    const RwUInt8* map = blockMap(block);
    for (RwUInt32 i = 0; i < freeList->heapSize; ++i)
        if (map[i] != 0)
            return false;
    return true;
}

// Releases blocks whether or not entries are still in use, so pointers into them die here.
void freeAllBlocks(RwFreeList* freeList)
{
    RwLLLink* link = rwLinkListGetFirstLLLink(&freeList->blockList);
    while (link != rwLinkListGetTerminator(&freeList->blockList))
    {
        // The link lives inside the block, so next has to be read before the block is freed.
        RwLLLink* next = link->next;
        RwFree(blockFromLink(link));
        link = next;
    }
    rwLinkListInitialize(&freeList->blockList);
}
} // namespace

// Memory functions through the instance -------------------------------------

void* RwMalloc(std::size_t size, RwUInt32 hint)
{
    return RwEngineInstancePtr->memoryFuncs.rwmalloc(size, hint);
}

void RwFree(void* block) { RwEngineInstancePtr->memoryFuncs.rwfree(block); }

void* RwRealloc(void* block, std::size_t size, RwUInt32 hint)
{
    return RwEngineInstancePtr->memoryFuncs.rwrealloc(block, size, hint);
}

void* RwCalloc(std::size_t count, std::size_t size, RwUInt32 hint)
{
    return RwEngineInstancePtr->memoryFuncs.rwcalloc(count, size, hint);
}

const RwMemoryFunctions* _rwMemoryDefaultFunctions() { return &defaultFunctions; }

// The instance's pool or plain function does the work; an entry must go back through the matching
// free function, as the two keep no common bookkeeping.
void* RwFreeListAlloc(RwFreeList* freeList, RwUInt32 hint)
{
    return RwEngineInstancePtr->memoryAllocFreeList(freeList, hint);
}

RwFreeList* RwFreeListFree(RwFreeList* freeList, void* entry)
{
    return RwEngineInstancePtr->memoryFreeFreeList(freeList, entry);
}

// Free lists -------------------------------------------------------------------

RwFreeList* RwFreeListCreateAndPreallocate(RwUInt32 entrySize, RwUInt32 entriesPerBlock,
                                           RwUInt32 alignment, RwUInt32 numBlocksToPrealloc,
                                           RwFreeList* freeList, RwUInt32 hint)
{
    if (!freeListsEnabled)
        numBlocksToPrealloc = 0;
    if (alignment == 0)
        alignment = 4;
    // Raises small requests to the platform minimum; larger ones stand but must be powers of two
    // for the rounding masks here and in alignUp.
    if (alignment < rwFREELISTMINALIGNMENT)
        alignment = rwFREELISTMINALIGNMENT;

    RwUInt32 flags = rwFREELISTFLAG_FREEBLOCKS;
    if (freeList != nullptr)
        flags |= rwFREELISTFLAG_STATIC;
    else
    {
        // Only the duration bits of the hint are kept for the record; the owner id and the
        // resizable flag describe the entries, not the record.
        freeList = static_cast<RwFreeList*>(RwFreeListAlloc(&freeListRecords, hint & 0xff0000u));
        if (freeList == nullptr)
            return nullptr;
    }

    // Each entry starts a multiple of entrySize after the first, so rounding the size keeps all of
    // them aligned: 20 bytes at alignment 16 become 32.
    freeList->entrySize = (entrySize + alignment - 1) & ~(alignment - 1);
    freeList->entriesPerBlock = entriesPerBlock;
    // One bit per entry, rounded up to whole bytes: 16 entries need 2 bytes, 20 need 3.
    freeList->heapSize = (entriesPerBlock + 7) / 8;
    freeList->alignment = alignment;
    freeList->flags = flags;
    rwLinkListInitialize(&freeList->blockList);

    for (RwUInt32 i = 0; i < numBlocksToPrealloc; ++i)
    {
        if (newBlock(freeList, hint) == nullptr)
        {
            // The list is not yet in allFreeLists, so undoing a failed creation takes only the
            // blocks and, unless the caller supplied it, the record.
            freeAllBlocks(freeList);
            if (!(flags & rwFREELISTFLAG_STATIC))
                RwFreeListFree(&freeListRecords, freeList);
            return nullptr;
        }
    }

    rwLinkListAddLLLink(&allFreeLists, &freeList->link);
    return freeList;
}

RwFreeList* RwFreeListCreate(RwUInt32 entrySize, RwUInt32 entriesPerBlock, RwUInt32 alignment,
                             RwUInt32 hint)
{
    return RwFreeListCreateAndPreallocate(entrySize, entriesPerBlock, alignment, 1, nullptr,
                                          hint);
}

// Entries still in use are released with their blocks. A static record is left to its caller; any
// other goes back to freeListRecords while that list exists.
RwBool RwFreeListDestroy(RwFreeList* freeList)
{
    rwLLLinkRemove(&freeList->link);
    freeAllBlocks(freeList);
    if (!(freeList->flags & rwFREELISTFLAG_STATIC))
    {
        if (freeListRecordsExist && freeList != &freeListRecords)
            RwFreeListFree(&freeListRecords, freeList);
        else
            RwFree(freeList);
    }
    return 1;
}

// First fit: takes the lowest free bit of the first block with room and adds a block only when all
// are full. Bits run from the top of each byte, so entry 10 is byte 1, mask 0x80 >> 2 = 0x20.
void* _rwFreeListAllocPool(RwFreeList* freeList, RwUInt32 hint)
{
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&freeList->blockList);
         link != rwLinkListGetTerminator(&freeList->blockList); link = link->next)
    {
        FreeListBlock* block = blockFromLink(link);
        RwUInt8* map = blockMap(block);
        for (RwUInt32 byte = 0; byte < freeList->heapSize; ++byte)
        {
            if (map[byte] == 0xff)
                continue;
            for (RwUInt32 bit = 0; bit < 8; ++bit)
            {
                RwUInt32 index = byte * 8 + bit;
                // The last map byte can have spare bits. With 20 entries it is full at 0xf0, never
                // 0xff, so this check is what stops index 20 from being handed out.
                if (index >= freeList->entriesPerBlock)
                    break;
                RwUInt8 mask = static_cast<RwUInt8>(0x80u >> bit);
                if (!(map[byte] & mask))
                {
                    map[byte] |= mask;
                    return blockFirstEntry(freeList, block) +
                           static_cast<std::size_t>(index) * freeList->entrySize;
                }
            }
        }
    }

    FreeListBlock* block = newBlock(freeList, hint);
    if (block == nullptr)
        return nullptr;
    // The new block's map is all zero, so entry 0 is taken directly by setting its top bit.
    blockMap(block)[0] = 0x80;
    return blockFirstEntry(freeList, block);
}

// Finds the owning block by address range. Returns null, changing nothing, when no block holds the
// address or when it falls inside an entry rather than at its start.
RwFreeList* _rwFreeListFreePool(RwFreeList* freeList, void* entry)
{
    auto* address = static_cast<RwUInt8*>(entry);
    const std::size_t span = static_cast<std::size_t>(freeList->entrySize) *
                             freeList->entriesPerBlock;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&freeList->blockList);
         link != rwLinkListGetTerminator(&freeList->blockList); link = link->next)
    {
        FreeListBlock* block = blockFromLink(link);
        RwUInt8* first = blockFirstEntry(freeList, block);
        // Half-open: the address one past the last entry belongs to no entry.
        if (address < first || address >= first + span)
            continue;
        std::size_t delta = static_cast<std::size_t>(address - first);
        if (delta % freeList->entrySize != 0)
            return nullptr;
        std::size_t index = delta / freeList->entrySize;
        // Clears the bit that _rwFreeListAllocPool set: for index 10, byte 1 is masked with ~0x20
        // = 0xdf.
        blockMap(block)[index / 8] &= static_cast<RwUInt8>(~(0x80u >> (index % 8)));
        // Creation always sets the flag, so a preallocated block is also released once its last
        // used entry comes back. The block must be unlinked before it is freed, as its link is
        // inside it.
        if ((freeList->flags & rwFREELISTFLAG_FREEBLOCKS) && mapIsEmpty(freeList, block))
        {
            rwLLLinkRemove(&block->link);
            RwFree(block);
        }
        return freeList;
    }
    return nullptr;
}

void* _rwFreeListAllocPlain(RwFreeList* freeList, RwUInt32 hint)
{
    return RwMalloc(freeList->entrySize, hint);
}

RwFreeList* _rwFreeListFreePlain(RwFreeList* freeList, void* entry)
{
    RwFree(entry);
    return freeList;
}

// Catches blocks that no free call has released, such as preallocated ones never used. Each block
// is taken off the list in turn, so the loop ends when the list is empty and the survivors wait in
// kept.
RwUInt32 RwFreeListPurge(RwFreeList* freeList)
{
    RwUInt32 released = 0;
    RwLinkList kept;
    rwLinkListInitialize(&kept);
    while (!rwLinkListEmpty(&freeList->blockList))
    {
        RwLLLink* link = rwLinkListGetFirstLLLink(&freeList->blockList);
        rwLLLinkRemove(link);
        FreeListBlock* block = blockFromLink(link);
        if (mapIsEmpty(freeList, block))
        {
            RwFree(block);
            ++released;
        }
        else
            rwLinkListAppendLLLink(&kept, link);
    }
    // Put the kept blocks back in their order.
    while (!rwLinkListEmpty(&kept))
    {
        RwLLLink* link = rwLinkListGetFirstLLLink(&kept);
        rwLLLinkRemove(link);
        rwLinkListAppendLLLink(&freeList->blockList, link);
    }
    return released * freeList->entrySize;
}

RwUInt32 RwFreeListPurgeAll()
{
    RwUInt32 total = 0;
    // Purging frees blocks but no list records, so following link->next after the call is sound.
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&allFreeLists);
         link != rwLinkListGetTerminator(&allFreeLists); link = link->next)
    {
        total += RwFreeListPurge(rwLLLinkGetData(link, RwFreeList, link));
    }
    return total;
}

// Calls back for the entries marked used in pool blocks, newest block first. Entries from
// _rwFreeListAllocPlain are in no block and are not visited. Returns null if a map copy cannot be
// allocated, possibly after some callbacks have run.
RwFreeList* RwFreeListForAllUsed(RwFreeList* freeList, RwFreeListCallBack callBack, void* data)
{
    RwLLLink* link = rwLinkListGetFirstLLLink(&freeList->blockList);
    while (link != rwLinkListGetTerminator(&freeList->blockList))
    {
        // The callback may free the block's last entry, and with it the block.
        RwLLLink* next = link->next;
        FreeListBlock* block = blockFromLink(link);
        auto* map = static_cast<RwUInt8*>(RwMalloc(freeList->heapSize, rwMEMHINTDUR_TEMPORARY));
        if (map == nullptr)
            return nullptr;
        // The loop below reads this copy and the saved first address, because the block and its
        // map may be gone after a callback.
        std::memcpy(map, blockMap(block), freeList->heapSize);
        RwUInt8* first = blockFirstEntry(freeList, block);
        for (RwUInt32 index = 0; index < freeList->entriesPerBlock; ++index)
        {
            if (map[index / 8] & (0x80u >> (index % 8)))
                callBack(first + static_cast<std::size_t>(index) * freeList->entrySize, data);
        }
        RwFree(map);
        link = next;
    }
    return freeList;
}

// Memory module ----------------------------------------------------------------

RwBool _rwMemoryOpen(const RwMemoryFunctions* functions, bool useFreeLists)
{
    freeListsEnabled = useFreeLists;
    // Must come before any allocation, since RwMalloc and RwFree read this table.
    RwEngineInstancePtr->memoryFuncs = functions != nullptr ? *functions : defaultFunctions;
    // Creation links the new list into allFreeLists, so the head has to be initialised first.
    rwLinkListInitialize(&allFreeLists);
    // No blocks are preallocated, so the first block of records is allocated when a list without a
    // caller-supplied record is created.
    if (RwFreeListCreateAndPreallocate(sizeof(RwFreeList), 16, 0, 0, &freeListRecords,
                                       rwMEMHINTDUR_ENGINE) == nullptr)
        return 0;
    // It stays out of the list of all free lists: a link of its own.
    rwLLLinkRemove(&freeListRecords.link);
    // Linked to itself, the record still has valid neighbours for the unlink in RwFreeListDestroy.
    // Being outside allFreeLists also keeps the loop in _rwMemoryClose from destroying it while
    // other lists' records live in its blocks.
    freeListRecords.link.next = freeListRecords.link.prev = &freeListRecords.link;
    freeListRecordsExist = true;
    return 1;
}

void _rwMemoryClose()
{
    // Each destroy unlinks the first list, which is what ends the loop. These lists go first
    // because their records may be entries of freeListRecords.
    while (!rwLinkListEmpty(&allFreeLists))
        RwFreeListDestroy(rwLLLinkGetData(rwLinkListGetFirstLLLink(&allFreeLists), RwFreeList,
                                          link));
    freeListRecordsExist = false;
    RwFreeListDestroy(&freeListRecords);
}

// Resource arena -------------------------------------------------------------

namespace
{
// Byte offset of the arena's globals within the engine instance, set by _rwResourcesOpen;
// resources() must not be called before that.
RwInt32 resourcesOffset = -1;
bool resourcesOpen = false;

struct ArenaHeap;

// 32-byte header of an arena heap block; the data follows.
struct ArenaBlock
{
    // Lets heapFree find its heap from the data pointer alone.
    ArenaHeap* heap;
    // The chain runs in address order with no gaps: a block's successor starts right after its
    // data. Splitting and merging depend on this.
    ArenaBlock* next;
    ArenaBlock* prev;
    RwUInt32 size; // bytes of data after the header, a multiple of 32
    RwUInt32 used;
};
static_assert(sizeof(ArenaBlock) == 32, "arena headers keep 32-byte granularity");

struct ArenaHeap
{
    ArenaBlock* first;
    // No free block lies below this one; null when every block is used. heapAlloc starts its
    // search here.
    ArenaBlock* lowestFree;
};

constexpr RwUInt32 arenaGranule = 32;

RwResourcesGlobals* resources()
{
    return rwEnginePluginData<RwResourcesGlobals>(resourcesOffset);
}

void* blockData(ArenaBlock* block) { return block + 1; }

ArenaBlock* blockFromData(void* data) { return static_cast<ArenaBlock*>(data) - 1; }

// Lays out the heap record, then one free block over the rest, with both ends trimmed to 32 bytes.
// For 1024 bytes at 0x1000 the block starts at 0x1020 and has 1024 - 32 - 32 = 960 bytes of data.
// Returns null if not even a header and one granule fit.
ArenaHeap* heapInit(void* memory, std::size_t size)
{
    auto start = reinterpret_cast<std::uintptr_t>(memory);
    auto end = (start + size) & ~static_cast<std::uintptr_t>(arenaGranule - 1);
    auto first = alignUp(start + sizeof(ArenaHeap), arenaGranule);
    if (end < first + sizeof(ArenaBlock) + arenaGranule)
        return nullptr;
    auto* heap = static_cast<ArenaHeap*>(memory);
    auto* block = reinterpret_cast<ArenaBlock*>(first);
    block->heap = heap;
    block->next = nullptr;
    block->prev = nullptr;
    block->size = static_cast<RwUInt32>(end - first - sizeof(ArenaBlock));
    block->used = 0;
    heap->first = block;
    heap->lowestFree = block;
    return heap;
}

void* heapAlloc(ArenaHeap* heap, RwUInt32 size)
{
    RwUInt32 rounded = (size + arenaGranule - 1) & ~(arenaGranule - 1);
    for (ArenaBlock* block = heap->lowestFree; block != nullptr; block = block->next)
    {
        if (block->used || block->size < rounded)
            continue;
        // Splits only when the remainder gets its own header and at least 64 bytes of data. From a
        // 256-byte block, a request for 100 takes 128 and leaves 256 - 128 - 32 = 96; a request
        // for 180 rounds to 192 and gets all 256.
        if (block->size > rounded + 2 * arenaGranule)
        {
            auto* rest = reinterpret_cast<ArenaBlock*>(static_cast<char*>(blockData(block)) +
                                                       rounded);
            rest->heap = heap;
            rest->used = 0;
            rest->size = block->size - rounded - static_cast<RwUInt32>(sizeof(ArenaBlock));
            rest->prev = block;
            rest->next = block->next;
            // Merging with a free successor keeps two free blocks from lying side by side.
            if (rest->next != nullptr && !rest->next->used)
            {
                ArenaBlock* absorbed = rest->next;
                rest->size += absorbed->size + static_cast<RwUInt32>(sizeof(ArenaBlock));
                rest->next = absorbed->next;
            }
            if (rest->next != nullptr)
                rest->next->prev = rest;
            block->next = rest;
            block->size = rounded;
        }
        // Runs after the split so that a fresh remainder, still marked free, can become the new
        // lowest free block.
        if (block == heap->lowestFree)
        {
            ArenaBlock* next = block->next;
            while (next != nullptr && next->used)
                next = next->next;
            heap->lowestFree = next;
        }
        block->used = 1;
        return blockData(block);
    }
    return nullptr;
}

// Marks the block free and merges it with free neighbours, gaining back their headers. Freeing 128
// bytes between free blocks of 64 and 96 gives 64 + 128 + 32 = 224, then 224 + 96 + 32 = 352.
void heapFree(void* data)
{
    ArenaBlock* block = blockFromData(data);
    ArenaHeap* heap = block->heap;
    block->used = 0;
    // Comparing addresses is enough because the chain is in address order. It also means the
    // successor absorbed below can no longer be lowestFree, as this block lies before it.
    if (heap->lowestFree == nullptr || block < heap->lowestFree)
        heap->lowestFree = block;
    if (block->prev != nullptr && !block->prev->used)
    {
        ArenaBlock* prev = block->prev;
        prev->size += block->size + static_cast<RwUInt32>(sizeof(ArenaBlock));
        prev->next = block->next;
        if (block->next != nullptr)
            block->next->prev = prev;
        if (heap->lowestFree == block)
            heap->lowestFree = prev;
        block = prev;
    }
    if (block->next != nullptr && !block->next->used)
    {
        ArenaBlock* next = block->next;
        block->size += next->size + static_cast<RwUInt32>(sizeof(ArenaBlock));
        block->next = next->next;
        if (next->next != nullptr)
            next->next->prev = block;
    }
}

RwResourceEntry* entryFromLink(RwLLLink* link) { return rwLLLinkGetData(link, RwResourceEntry, link); }

// Entries join at the head of a list, so the tail is the least recently used. The older list is
// drained before anything in the current one is touched.
RwResourceEntry* oldestEntry(RwResourcesGlobals* g)
{
    if (!rwLinkListEmpty(g->older))
        return entryFromLink(rwLinkListGetLastLLLink(g->older));
    if (!rwLinkListEmpty(g->current))
        return entryFromLink(rwLinkListGetLastLLLink(g->current));
    return nullptr;
}
} // namespace

// Evicts one entry at a time and retries until the request fits or no entry is left. On success
// the entry heads the current list and *ownerRef points to it; on failure an error is recorded and
// *ownerRef is null.
RwResourceEntry* RwResourcesAllocateEntry(void* owner, RwResourceEntry** ownerRef, RwInt32 size,
                                          RwResourceEntryDestroyNotify destroyNotify)
{
    RwResourcesGlobals* g = resourcesOpen ? resources() : nullptr;
    if (g != nullptr && g->memory != nullptr && size >= 0)
    {
        auto* heap = static_cast<ArenaHeap*>(g->memory);
        for (;;)
        {
            void* data = heapAlloc(heap, static_cast<RwUInt32>(size) +
                                             static_cast<RwUInt32>(sizeof(RwResourceEntry)));
            if (data != nullptr)
            {
                auto* entry = static_cast<RwResourceEntry*>(data);
                entry->size = size;
                entry->owner = owner;
                entry->ownerRef = ownerRef;
                entry->destroyNotify = destroyNotify;
                rwLinkListAddLLLink(g->current, &entry->link);
                // Counts data bytes only, without entry heads, block headers or rounding;
                // RwResourcesFreeEntry subtracts the same figure.
                g->bytesInUse += static_cast<RwUInt32>(size);
                if (ownerRef != nullptr)
                    *ownerRef = entry;
                return entry;
            }
            RwResourceEntry* victim = oldestEntry(g);
            if (victim == nullptr)
                break;
            RwResourcesFreeEntry(victim);
        }
    }
    RwErrorRecordCore(rwERRARENAFULL);
    if (ownerRef != nullptr)
        *ownerRef = nullptr;
    return nullptr;
}

RwBool RwResourcesFreeEntry(RwResourceEntry* entry)
{
    // The notify function runs first, while the entry, its data and the owner's reference are
    // still intact.
    if (entry->destroyNotify != nullptr)
        entry->destroyNotify(entry);
    if (entry->ownerRef != nullptr)
        *entry->ownerRef = nullptr;
    // A null link marks an entry outside the arena: it came from RwMalloc, is in no list and is
    // not counted in bytesInUse.
    if (entry->link.next == nullptr)
    {
        RwFree(entry);
        return 1;
    }
    rwLLLinkRemove(&entry->link);
    resources()->bytesInUse -= static_cast<RwUInt32>(entry->size);
    heapFree(entry);
    return 1;
}

// Moves the entry from whichever list holds it to the head of the current one, making it the last
// candidate for eviction. Entries outside the arena are never evicted and need no move.
void RwResourcesUseEntry(RwResourceEntry* entry)
{
    if (entry->link.next == nullptr)
        return;
    rwLLLinkRemove(&entry->link);
    rwLinkListAddLLLink(resources()->current, &entry->link);
}

// Ages every entry by one frame. With current A, B and older C, the older list becomes A, B, C and
// the current one is empty, so C is evicted first unless it is used again. The module must be
// open.
void RwResourcesNewFrame()
{
    RwResourcesGlobals* g = resources();
    // The older list's entries go after the current ones; the current list,
    // now holding everything, becomes the older list.
    while (!rwLinkListEmpty(g->older))
    {
        RwLLLink* link = rwLinkListGetFirstLLLink(g->older);
        rwLLLinkRemove(link);
        rwLinkListAppendLLLink(g->current, link);
    }
    RwLinkList* emptied = g->older;
    g->older = g->current;
    g->current = emptied;
}

RwUInt32 RwResourcesGetArenaSize() { return resourcesOpen ? resources()->arenaSize : 0; }

RwUInt32 RwResourcesGetArenaUsage() { return resourcesOpen ? resources()->bytesInUse : 0; }

void* _rwResourcesOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    resourcesOffset = offset;
    auto* g = reinterpret_cast<RwResourcesGlobals*>(static_cast<char*>(instance) + offset);
    g->arenaSize = static_cast<RwEngineInstance*>(instance)->resArenaInitSize;
    g->bytesInUse = 0;
    g->memory = nullptr;
    rwLinkListInitialize(&g->listA);
    rwLinkListInitialize(&g->listB);
    g->older = &g->listB;
    g->current = &g->listA;
    // With size 0 the module still opens, but memory stays null and RwResourcesAllocateEntry fails
    // each time with the arena-full error.
    if (g->arenaSize != 0)
    {
        g->memory = RwMalloc(g->arenaSize, rwMEMHINTDUR_ENGINE | rwID_RESOURCESMODULE);
        if (g->memory == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return nullptr;
        }
        if (heapInit(g->memory, g->arenaSize) == nullptr)
        {
            RwFree(g->memory);
            g->memory = nullptr;
            RwErrorRecordCore(rwERRARENAFULL);
            return nullptr;
        }
    }
    // Set only on success, so after a failed open the size and usage queries return 0 and
    // allocation is refused.
    resourcesOpen = true;
    return instance;
}

void* _rwResourcesClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    RwResourcesGlobals* g = resources();
    // Entries are freed one by one, before the memory that holds them, so that each notify
    // function runs and each owner's reference is nulled.
    for (RwLinkList* list : {g->current, g->older})
    {
        while (!rwLinkListEmpty(list))
            RwResourcesFreeEntry(entryFromLink(rwLinkListGetFirstLLLink(list)));
    }
    if (g->memory != nullptr)
        RwFree(g->memory);
    g->memory = nullptr;
    resourcesOpen = false;
    return instance;
}
