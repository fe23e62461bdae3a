/*
 * Hands out memory from one caller-supplied buffer, with the bookkeeping written into the buffer
 * in front of the data. ZenMemInitPool must come first and turns the buffer into a single free
 * block; allocation takes the first free block that fits, splits it and moves it to the used list,
 * and ZenMemFree moves it back and joins it with its neighbours. These functions share the one
 * static pool and take no lock. The handle functions do not touch the pool: they work on the block
 * and size in the ZenHandle they are given.
 */
#include "src/framework/ZenMem.h"

#include "src/common/debugout.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace
{
// Blocks cover the pool without gaps: the headers and data sizes of both lists add up to size.
// Splitting and joining must keep that sum, because joining finds neighbours by comparing
// addresses.
struct Pool
{
    unsigned char* start = nullptr;
    std::size_t size = 0;
    bool debug = false;
    std::size_t header = 0;
    // Sentinels of the two circular lists; the free list is in address order.
    ZenBlock freeList{};
    ZenBlock usedList{};
};

Pool pool;
bool poolExists = false;

// The mask works only when to is a power of two. With 16, 33 becomes 48 and 48 stays 48.
constexpr std::size_t roundUp(std::size_t value, std::size_t to)
{
    return (value + to - 1) & ~(to - 1);
}

// The plain header stops before file, so in a plain pool file and line would lie in the caller's
// data; hence the tests of pool.debug before they are written. With 8-byte pointers and sizes,
// file starts at 24 and the header is 32 bytes, against 64 in debug mode.
constexpr std::size_t kPlainHeader = roundUp(offsetof(ZenBlock, file), kZenAlign);
constexpr std::size_t kDebugHeader = roundUp(sizeof(ZenBlock), kZenAlign);

unsigned char* dataOf(ZenBlock* block)
{
    return reinterpret_cast<unsigned char*>(block) + pool.header;
}

unsigned char* endOf(ZenBlock* block)
{
    return dataOf(block) + block->size;
}

// The sentinel closes the circle, so the first and last blocks need no case of their own. The
// block's own links stay stale until it is linked again.
void unlink(ZenBlock* block)
{
    block->prev->next = block->next;
    block->next->prev = block->prev;
}

void linkAfter(ZenBlock* at, ZenBlock* block)
{
    block->prev = at;
    block->next = at->next;
    at->next->prev = block;
    at->next = block;
}

// Writes a header over raw pool memory; the block belongs to no list until linkAfter is called.
ZenBlock* makeBlock(unsigned char* at, std::size_t size)
{
    auto* block = reinterpret_cast<ZenBlock*>(at);
    block->size = size;
    block->prev = nullptr;
    block->next = nullptr;
    if (pool.debug)
    {
        block->file[0] = 0;
        block->line = 0;
    }
    return block;
}

// Takes need bytes from the front of a free block; a remainder too small for
// a block of its own goes with it.
void* take(ZenBlock* block, std::size_t need, const char* file, int line)
{
    const std::size_t remainder = block->size - need;
    // With a 32-byte header, a free block of 128 and a need of 48 leave 80, which becomes a new
    // block with 48 data bytes. A free block of 80 leaves just 32, so it is handed out whole and
    // its size stays 80.
    if (remainder > pool.header)
    {
        ZenBlock* rest = makeBlock(dataOf(block) + need, remainder - pool.header);
        // The rest is linked while block is still on the free list, which puts it in the right
        // place in the address order.
        linkAfter(block, rest);
        block->size = need;
    }
    unlink(block);
    linkAfter(pool.usedList.prev, block);
    if (pool.debug)
    {
        const char* name = file != nullptr ? file : "";
        // p runs on through the original string while name jumps behind each separator, so
        // "src/a/b.cpp" ends as "b.cpp".
        for (const char* p = name; *p != 0; ++p)
            if (*p == '/' || *p == '\\') name = p + 1;
        std::strncpy(block->file, name, sizeof block->file - 1);
        block->file[sizeof block->file - 1] = 0;
        block->line = line;
    }
    return dataOf(block);
}

// A request for 0 bytes still takes 16, so it gets an address of its own. Callers compare size
// with pool.size first, which keeps the rounding from overflowing.
std::size_t blockNeed(std::size_t size)
{
    return roundUp(size == 0 ? 1 : size, kZenAlign);
}

// count is checked first so that the subtraction cannot wrap. For size 100, offset 90 and count 20
// fail because 90 is above 80; offset 100 with count 0 passes.
bool inHandle(const ZenHandle* handle, std::size_t offset, std::size_t count)
{
    return handle != nullptr && handle->block != nullptr && count <= handle->size &&
           offset <= handle->size - count;
}
} // namespace

HRESULT ZenMemInitPool(void* buffer, std::size_t size, int debug)
{
    if (poolExists || buffer == nullptr) return E_FAIL;
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    // A buffer at 0x1008 loses 8 bytes so that the pool starts at 0x1010. The tail is cut to a
    // multiple of 16 as well, which keeps block sizes and data addresses aligned.
    const std::size_t skip = roundUp(address, kZenAlign) - address;
    const std::size_t header = debug != 0 ? kDebugHeader : kPlainHeader;
    if (size < skip + header + kZenAlign) return E_FAIL;
    pool = Pool{};
    pool.start = static_cast<unsigned char*>(buffer) + skip;
    pool.size = (size - skip) & ~(kZenAlign - 1);
    pool.debug = debug != 0;
    pool.header = header;
    // Empty lists point at their own sentinels, inside pool itself. This has to follow the
    // assignment above, and a linked Pool cannot be copied elsewhere.
    pool.freeList.prev = pool.freeList.next = &pool.freeList;
    pool.usedList.prev = pool.usedList.next = &pool.usedList;
    linkAfter(&pool.freeList, makeBlock(pool.start, pool.size - header));
    poolExists = true;
    return S_OK;
}

// The buffer stays the caller's and is neither freed nor cleared. Addresses handed out earlier are
// no longer known to ZenMemFree.
void ZenMemResetPool()
{
    pool = Pool{};
    poolExists = false;
}

int ZenMemIsInitialised()
{
    return poolExists ? 1 : 0;
}

void* ZenMemAlloc(std::size_t size, const char* file, int line)
{
    if (!poolExists || size > pool.size) return nullptr;
    const std::size_t need = blockNeed(size);
    for (ZenBlock* b = pool.freeList.next; b != &pool.freeList; b = b->next)
        if (b->size >= need) return take(b, need, file, line);
    return nullptr;
}

void* ZenMemAllocAligned(std::size_t alignment, std::size_t size, const char* file, int line)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 24 & 23 is 16 and
    // is refused.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (alignment <= kZenAlign) return ZenMemAlloc(size, file, line);
    if (!poolExists || size > pool.size || alignment > pool.size) return nullptr;
    const std::size_t need = blockNeed(size);
    for (ZenBlock* b = pool.freeList.next; b != &pool.freeList; b = b->next)
    {
        const auto data = reinterpret_cast<std::uintptr_t>(dataOf(b));
        std::uintptr_t at = roundUp(data, alignment);
        // A gap before the aligned address becomes a free block of its own,
        // so it must hold a header and some data.
        if (at != data && at - data < pool.header + kZenAlign)
            at = roundUp(data + pool.header + kZenAlign, alignment);
        const std::uintptr_t end = data + b->size;
        // at may lie beyond the block, so that is tested before end - at, which would otherwise
        // wrap.
        if (at > end || end - at < need) continue;
        if (at != data)
        {
            // The new header sits directly before the aligned address, so dataOf gives exactly at.
            // The shortened front block stays on the free list, ahead of it in address order.
            ZenBlock* aligned =
                makeBlock(reinterpret_cast<unsigned char*>(at - pool.header), end - at);
            b->size = at - pool.header - data;
            linkAfter(b, aligned);
            b = aligned;
        }
        return take(b, need, file, line);
    }
    return nullptr;
}

void ZenMemFree(void* address)
{
    if (!poolExists || address == nullptr) return;
    ZenBlock* block = nullptr;
    // The search accepts only the exact data address of a used block, so an address inside a block
    // is ignored. Its cost grows with the number of used blocks.
    for (ZenBlock* b = pool.usedList.next; b != &pool.usedList; b = b->next)
        if (dataOf(b) == address)
        {
            block = b;
            break;
        }
    if (block == nullptr) return;
    unlink(block);
    // Finds the last free block below this one; address order is what makes list neighbours the
    // only candidates for joining.
    ZenBlock* before = &pool.freeList;
    while (before->next != &pool.freeList && before->next < block)
        before = before->next;
    linkAfter(before, block);
    ZenBlock* after = block->next;
    if (after != &pool.freeList && endOf(block) == reinterpret_cast<unsigned char*>(after))
    {
        block->size += pool.header + after->size;
        unlink(after);
    }
    // Done after the join with the following block, so three adjoining blocks become one. With a
    // 32-byte header, sizes 64, 48 and 96 give 48 + 32 + 96 = 176, then 64 + 32 + 176 = 272.
    if (before != &pool.freeList && endOf(before) == reinterpret_cast<unsigned char*>(block))
    {
        before->size += pool.header + block->size;
        unlink(block);
    }
}

// free leaves out the headers of free blocks, so poolSize equals used + free + freeBlocks times
// the header size. Without a pool every figure is 0.
ZenPoolFigures ZenMemGetFigures()
{
    ZenPoolFigures f{};
    if (!poolExists) return f;
    f.poolSize = pool.size;
    for (ZenBlock* b = pool.usedList.next; b != &pool.usedList; b = b->next)
    {
        f.allocated += b->size;
        f.used += pool.header + b->size;
        ++f.blocks;
    }
    for (ZenBlock* b = pool.freeList.next; b != &pool.freeList; b = b->next)
    {
        f.free += b->size;
        ++f.freeBlocks;
    }
    return f;
}

void ZenMemShowPool()
{
    DebugPrintf("\n\n********< ZenMem Show Pool Start >********\n\n\n");
    if (poolExists)
    {
        int number = 0;
        // The used list grows at its tail, so the blocks are numbered from 0 in the order they
        // were allocated.
        for (ZenBlock* b = pool.usedList.next; b != &pool.usedList; b = b->next)
        {
            DebugPrintf("Pool Memory Block NO.%d\n\tAddress: 0x%08zX\n\tSize: %zu ( 0x%08zX )\n",
                        number++, reinterpret_cast<std::uintptr_t>(dataOf(b)), b->size, b->size);
            if (pool.debug)
                DebugPrintf("\tAllocated in:\n\t\tFile: %s\n\t\tLine: %d\n", b->file,
                            static_cast<int>(b->line));
        }
    }
    const ZenPoolFigures f = ZenMemGetFigures();
    DebugPrintf("Pool Size: %zu\nTotal Allocated: %zu\nMemory Used: %zu\nFree Memory: %zu\n"
                "Blocks: %d\n",
                f.poolSize, f.allocated, f.used, f.free, f.blocks);
    DebugPrintf("********< ZenMem Show Pool End >********\n");
}

HRESULT ZenMemInitHandleHeap(void* buffer, std::size_t size)
{
    (void)buffer;
    (void)size;
    return E_FAIL;
}

ZenHandle* ZenMemAllocHandle(std::size_t size, const char* file, int line)
{
    (void)size;
    (void)file;
    (void)line;
    return nullptr;
}

void ZenMemFreeHandle(ZenHandle* handle)
{
    (void)handle;
}

void ZenMemCompact() {}

// The lock is one bit and not a count: a single ZenMemUnlock undoes any number of locks. The copy,
// compare and fill functions below do not look at it.
void* ZenMemLock(ZenHandle* handle)
{
    if (handle == nullptr) return nullptr;
    handle->flags |= 1u;
    return handle->block;
}

void ZenMemUnlock(ZenHandle* handle)
{
    if (handle != nullptr) handle->flags &= ~1u;
}

void* ZenMemHandlePointer(const ZenHandle* handle)
{
    return handle != nullptr ? handle->block : nullptr;
}

std::size_t ZenMemHandleSize(const ZenHandle* handle)
{
    return handle != nullptr ? handle->size : 0;
}

bool ZenMemCopyInto(ZenHandle* handle, std::size_t offset, const void* source, std::size_t count)
{
    if (!inHandle(handle, offset, count) || (source == nullptr && count != 0)) return false;
    // A zero count may come with a null source, which memmove must not be given. memmove also
    // allows the source to overlap the handle's own memory.
    if (count != 0)
        std::memmove(static_cast<unsigned char*>(handle->block) + offset, source, count);
    return true;
}

bool ZenMemCopyOut(void* target, const ZenHandle* handle, std::size_t offset, std::size_t count)
{
    if (!inHandle(handle, offset, count) || (target == nullptr && count != 0)) return false;
    if (count != 0)
        std::memmove(target, static_cast<const unsigned char*>(handle->block) + offset, count);
    return true;
}

bool ZenMemCopyBetween(ZenHandle* target, std::size_t targetOffset, const ZenHandle* source,
                       std::size_t sourceOffset, std::size_t count)
{
    // Both ranges are checked before a byte moves, so a refusal leaves the target unchanged. The
    // two handles may be the same one with overlapping ranges.
    if (!inHandle(target, targetOffset, count) || !inHandle(source, sourceOffset, count))
        return false;
    if (count != 0)
        std::memmove(static_cast<unsigned char*>(target->block) + targetOffset,
                     static_cast<const unsigned char*>(source->block) + sourceOffset, count);
    return true;
}

int ZenMemCompare(const ZenHandle* handle, std::size_t offset, const void* other, std::size_t count)
{
    if (!inHandle(handle, offset, count) || other == nullptr || count == 0) return 0;
    return std::memcmp(static_cast<const unsigned char*>(handle->block) + offset, other, count);
}

bool ZenMemFill(ZenHandle* handle, std::size_t offset, std::uint8_t pattern, std::size_t count)
{
    if (!inHandle(handle, offset, count)) return false;
    if (count != 0)
        std::memset(static_cast<unsigned char*>(handle->block) + offset, pattern, count);
    return true;
}

// Comes from the C heap and works without a pool. Such memory goes back through ZenFree;
// ZenMemFree would not find it.
void* ZenMalloc(std::size_t size)
{
    return std::malloc(size);
}

void ZenFree(void* address)
{
    std::free(address);
}
