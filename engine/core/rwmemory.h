// Memory functions, free lists and the resource arena.
#pragma once

#include "engine/core/rwtypes.h"

// The four memory functions of the engine instance. Every allocation passes a
// usage hint: bits 0-15 the owner's chunk type or plugin id, bits 16-23 the
// duration, bit 24 set when the block may be reallocated.
struct RwMemoryFunctions
{
    void* (*rwmalloc)(std::size_t size, RwUInt32 hint);
    void (*rwfree)(void* block);
    void* (*rwrealloc)(void* block, std::size_t size, RwUInt32 hint);
    void* (*rwcalloc)(std::size_t count, std::size_t size, RwUInt32 hint);
};

constexpr RwUInt32 rwMEMHINTDUR_TEMPORARY = 0x10000u; // freed before the taking call returns
constexpr RwUInt32 rwMEMHINTDUR_OBJECT = 0x30000u;    // the life of one object
constexpr RwUInt32 rwMEMHINTDUR_ENGINE = 0x40000u;    // the life of the engine
constexpr RwUInt32 rwMEMHINTFLAG_RESIZABLE = 0x1000000u;

// A pool of fixed-size entries carved from blocks.
struct RwFreeList
{
    RwUInt32 entrySize;       // requested size rounded up to the alignment
    RwUInt32 entriesPerBlock;
    RwUInt32 heapSize;        // bytes of a block's usage map
    RwUInt32 alignment;
    RwLinkList blockList;     // most recently added block first
    RwUInt32 flags;
    RwLLLink link;            // in the list of all free lists
};

enum RwFreeListFlag : RwUInt32
{
    rwFREELISTFLAG_STATIC = 1,     // the record belongs to the caller
    rwFREELISTFLAG_FREEBLOCKS = 2, // a block goes as soon as its last entry is freed
};

// Entries are never less aligned than anything the platform allocator returns:
// records hold pointers and 16-byte vector types.
constexpr RwUInt32 rwFREELISTMINALIGNMENT = alignof(std::max_align_t);

using RwFreeListCallBack = void (*)(void* entry, void* data);

RwFreeList* RwFreeListCreateAndPreallocate(RwUInt32 entrySize, RwUInt32 entriesPerBlock,
                                           RwUInt32 alignment, RwUInt32 numBlocksToPrealloc,
                                           RwFreeList* freeList, RwUInt32 hint);
RwFreeList* RwFreeListCreate(RwUInt32 entrySize, RwUInt32 entriesPerBlock, RwUInt32 alignment,
                             RwUInt32 hint);
RwBool RwFreeListDestroy(RwFreeList* freeList);
RwUInt32 RwFreeListPurge(RwFreeList* freeList);
RwUInt32 RwFreeListPurgeAll();
RwFreeList* RwFreeListForAllUsed(RwFreeList* freeList, RwFreeListCallBack callBack, void* data);

// Allocation through the engine instance's free-list functions (pool or plain,
// as the engine was initialised).
void* RwFreeListAlloc(RwFreeList* freeList, RwUInt32 hint);
RwFreeList* RwFreeListFree(RwFreeList* freeList, void* entry);

// The memory functions of the engine instance.
void* RwMalloc(std::size_t size, RwUInt32 hint);
void RwFree(void* block);
void* RwRealloc(void* block, std::size_t size, RwUInt32 hint);
void* RwCalloc(std::size_t count, std::size_t size, RwUInt32 hint);

// The two implementations the instance can hold.
void* _rwFreeListAllocPool(RwFreeList* freeList, RwUInt32 hint);
RwFreeList* _rwFreeListFreePool(RwFreeList* freeList, void* entry);
void* _rwFreeListAllocPlain(RwFreeList* freeList, RwUInt32 hint);
RwFreeList* _rwFreeListFreePlain(RwFreeList* freeList, void* entry);

// The memory module: opened by RwEngineInit, closed by RwEngineDeinit.
RwBool _rwMemoryOpen(const RwMemoryFunctions* functions, bool useFreeLists);
void _rwMemoryClose();
// The C library's functions; the hint is ignored.
const RwMemoryFunctions* _rwMemoryDefaultFunctions();

// Resource arena -------------------------------------------------------------

struct RwResourceEntry;
using RwResourceEntryDestroyNotify = void (*)(RwResourceEntry* entry);

// Head of a block of instanced data; the data follows the head.
struct RwResourceEntry
{
    RwLLLink link; // both null for an entry outside the arena
    RwInt32 size;  // bytes of data after the head
    void* owner;
    RwResourceEntry** ownerRef;
    RwResourceEntryDestroyNotify destroyNotify;
};

static_assert(sizeof(RwResourceEntry) % 16 == 0, "entry data stays 16-byte aligned");

inline void* RwResourceEntryGetData(RwResourceEntry* entry) { return entry + 1; }

RwResourceEntry* RwResourcesAllocateEntry(void* owner, RwResourceEntry** ownerRef, RwInt32 size,
                                          RwResourceEntryDestroyNotify destroyNotify);
RwBool RwResourcesFreeEntry(RwResourceEntry* entry);
void RwResourcesUseEntry(RwResourceEntry* entry);
void RwResourcesNewFrame();

// Inspection, for the arena's users and tests.
RwUInt32 RwResourcesGetArenaSize();
RwUInt32 RwResourcesGetArenaUsage();

// Core module 0x40b.
struct RwResourcesGlobals
{
    RwUInt32 arenaSize;
    RwUInt32 bytesInUse;
    void* memory;
    RwLinkList listA;
    RwLinkList listB;
    RwLinkList* older;
    RwLinkList* current;
};

void* _rwResourcesOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwResourcesClose(void* instance, RwInt32 offset, RwInt32 size);
