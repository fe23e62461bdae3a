// A memory pool over one buffer the caller supplies: first-fit blocks, each
// behind a header (in debug mode the header also names the allocating source
// file and line), kept on a free list in address order and a used list, with
// a report of the pool written to the debug output. Beside it, the interface
// of a pool of movable handles whose heap cannot be set up, and bound-checked
// byte operations on handle memory. Nothing in the game allocates from it.
#pragma once

#include "platform/win32/wintypes.h"

#include <cstddef>
#include <cstdint>

// Block sizes are multiples of this; the pool starts on it.
constexpr std::size_t kZenAlign = 16;

struct ZenBlock
{
    std::size_t size; // of the data after the header
    ZenBlock* prev;
    ZenBlock* next;
    char file[32]; // debug mode only: the source file without its folders
    std::int32_t line;
};

// The pool: one at a time.
HRESULT ZenMemInitPool(void* buffer, std::size_t size, int debug);
void ZenMemResetPool();
int ZenMemIsInitialised();
// The data address, or null when nothing fits (or there is no pool).
void* ZenMemAlloc(std::size_t size, const char* file, int line);
// The same with the data address a multiple of alignment (a power of two).
void* ZenMemAllocAligned(std::size_t alignment, std::size_t size, const char* file, int line);
// Null and addresses that are not blocks of the pool are ignored.
void ZenMemFree(void* address);
// The report through the debug output.
void ZenMemShowPool();

// Figures of the pool for its users.
struct ZenPoolFigures
{
    std::size_t poolSize;
    std::size_t allocated; // data bytes of used blocks
    std::size_t used;      // used blocks with their headers
    std::size_t free;      // data bytes of free blocks
    int blocks;            // used blocks
    int freeBlocks;
};
ZenPoolFigures ZenMemGetFigures();

// Movable handles.
struct ZenHandle
{
    void* block;
    std::size_t size;
    std::uint32_t flags; // bit 0: locked
    ZenHandle* prev;
    ZenHandle* next;
    void* heap;
};
// The handle heap cannot be set up: E_FAIL in every case.
HRESULT ZenMemInitHandleHeap(void* buffer, std::size_t size);
// Null without a handle heap.
ZenHandle* ZenMemAllocHandle(std::size_t size, const char* file, int line);
void ZenMemFreeHandle(ZenHandle* handle);
void ZenMemCompact();
void* ZenMemLock(ZenHandle* handle);
void ZenMemUnlock(ZenHandle* handle);
void* ZenMemHandlePointer(const ZenHandle* handle);
std::size_t ZenMemHandleSize(const ZenHandle* handle);
// Byte operations within the handle's size; false (nothing done) outside it.
bool ZenMemCopyInto(ZenHandle* handle, std::size_t offset, const void* source, std::size_t count);
bool ZenMemCopyOut(void* target, const ZenHandle* handle, std::size_t offset, std::size_t count);
bool ZenMemCopyBetween(ZenHandle* target, std::size_t targetOffset, const ZenHandle* source,
                       std::size_t sourceOffset, std::size_t count);
// memcmp's answer; 0 also when outside the handle (check with the size).
int ZenMemCompare(const ZenHandle* handle, std::size_t offset, const void* other,
                  std::size_t count);
bool ZenMemFill(ZenHandle* handle, std::size_t offset, std::uint8_t pattern, std::size_t count);

void* ZenMalloc(std::size_t size);
void ZenFree(void* address);
