/*
 * Sub-allocates Direct3D 8 vertex buffers. Formats form a list by key, and each holds the buffers
 * made for it and the free byte ranges inside them. Allocation takes the first free range that
 * fits, or makes a new buffer, and answers a base index in whole vertices. Giving a range back
 * turns that index into bytes again, checks them against the buffer's size and merges them with
 * free neighbours. All records come from three free lists, so the pool must be opened before use,
 * and closing it releases the buffers and forgets every format.
 */
#include "engine/world/rpd3d8vertexbuffer.h"

#include "engine/core/rwmemory.h"
#include "engine/d3d8/rwd3d8device.h"

#include <initializer_list>

namespace
{
// Describes free bytes only. A range in use has no record here: its holder keeps the buffer, base
// index and size and must pass the same values back. The links go both ways so that a range can
// leave the middle of the list without a search.
struct RangeRecord
{
    RwUInt32 offset; // bytes
    RwUInt32 size;   // bytes
    IDirect3DVertexBuffer8* vertexBuffer;
    RangeRecord* next;
    RangeRecord* prev;
};

struct BufferRecord
{
    IDirect3DVertexBuffer8* vertexBuffer;
    RwUInt32 size; // bytes, to refuse ranges given back beyond the buffer
    BufferRecord* next;
};

struct FormatRecord
{
    RwUInt32 key;
    RangeRecord* freeRanges; // doubly linked
    BufferRecord* buffers;
    FormatRecord* next;
};

constexpr RwUInt32 poolHint = rwMEMHINTDUR_ENGINE | 0x50D;
constexpr RwUInt32 defaultBufferSize = 131072;

RwFreeList* formatFreeList = nullptr;
RwFreeList* rangeFreeList = nullptr;
RwFreeList* bufferFreeList = nullptr;
FormatRecord* formats = nullptr; // newest first

// The first of the three free lists stands for them all, because opening either creates all three
// or closes the pool again.
bool poolOpen()
{
    return formatFreeList != nullptr;
}

FormatRecord* findFormat(RwUInt32 key)
{
    for (FormatRecord* f = formats; f != nullptr; f = f->next)
        if (f->key == key) return f;
    return nullptr;
}

void linkRange(FormatRecord* format, RangeRecord* range)
{
    range->prev = nullptr;
    range->next = format->freeRanges;
    if (format->freeRanges != nullptr) format->freeRanges->prev = range;
    format->freeRanges = range;
}

// A range without a predecessor is the head, so the format's own pointer must move on. The record
// itself is not freed; the caller either reuses it or returns it to the free list.
void unlinkRange(FormatRecord* format, RangeRecord* range)
{
    if (range->prev != nullptr)
        range->prev->next = range->next;
    else
        format->freeRanges = range->next;
    if (range->next != nullptr) range->next->prev = range->prev;
}

// Bytes from `offset` up to the next whole vertex.
RwUInt32 padding(RwUInt32 offset, RwUInt32 stride)
{
    // With offset 40 and stride 32 this is (32 - 8) % 32 = 24, which leads to byte 64. The outer
    // remainder turns a full stride into 0 when the offset is already aligned. The stride must not
    // be 0.
    return (stride - offset % stride) % stride;
}

bool adjacent(const RangeRecord* range, IDirect3DVertexBuffer8* buffer, RwUInt64 start,
              RwUInt64 end)
{
    // True when the range ends where the given bytes start, or starts where they end. The sum is
    // made in 64 bits so that it cannot wrap near the 4 GB limit.
    return range->vertexBuffer == buffer &&
           (static_cast<RwUInt64>(range->offset) + range->size == start || range->offset == end);
}

// A new buffer of `size` bytes as one free range at the head of the format's
// list, or null when the device cannot make it.
RangeRecord* newBuffer(FormatRecord* format, RwUInt32 size)
{
    IDirect3DDevice8* device = RwD3D8Device.device;
    if (device == nullptr) return nullptr;
    // Both records are taken before the device buffer is created. Once the buffer exists nothing
    // else can fail, so no error path has to release it.
    auto* range = static_cast<RangeRecord*>(RwFreeListAlloc(rangeFreeList, poolHint));
    if (range == nullptr) return nullptr;
    auto* record = static_cast<BufferRecord*>(RwFreeListAlloc(bufferFreeList, poolHint));
    if (record == nullptr)
    {
        RwFreeListFree(rangeFreeList, range);
        return nullptr;
    }
    IDirect3DVertexBuffer8* buffer = nullptr;
    // Only a key that fits in 16 bits is passed on as the FVF code. Larger keys, such as a stride
    // shifted left by 16, create the buffer with code 0, which Direct3D 8 takes as a buffer
    // without a fixed vertex format.
    const DWORD fvf = format->key <= 0xFFFF ? format->key : 0;
    if (FAILED(
            device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &buffer)) ||
        buffer == nullptr)
    {
        RwFreeListFree(bufferFreeList, record);
        RwFreeListFree(rangeFreeList, range);
        return nullptr;
    }
    range->offset = 0;
    range->size = size;
    range->vertexBuffer = buffer;
    linkRange(format, range);
    record->vertexBuffer = buffer;
    record->size = size;
    record->next = format->buffers;
    format->buffers = record;
    return range;
}

RwBool allocate(RwUInt32 key, RwUInt32 stride, RwUInt32 size, IDirect3DVertexBuffer8** vertexBuffer,
                RwUInt32* baseIndex)
{
    // A zero stride is turned away here because the padding and the base index both divide by it.
    if (!poolOpen() || stride == 0) return 0;
    FormatRecord* format = findFormat(key);
    if (format == nullptr)
    {
        format = static_cast<FormatRecord*>(RwFreeListAlloc(formatFreeList, poolHint));
        if (format == nullptr) return 0;
        format->key = key;
        format->freeRanges = nullptr;
        format->buffers = nullptr;
        format->next = formats;
        formats = format;
    }

    // First fit. The range must hold the bytes up to its first whole vertex as
    // well as the caller's: a range left by a size that was not whole vertices
    // can start inside one.
    RangeRecord* range = format->freeRanges;
    while (range != nullptr &&
           static_cast<RwUInt64>(padding(range->offset, stride)) + size > range->size)
        range = range->next;
    if (range == nullptr)
    {
        // The default size is rounded up to whole vertices: a stride of 36 gives 3641 vertices, or
        // 131076 bytes. A larger request gets a buffer of exactly its own size. A new buffer
        // starts at offset 0 and needs no padding, so the request fits.
        RwUInt64 bufferSize =
            (static_cast<RwUInt64>(defaultBufferSize) + stride - 1) / stride * stride;
        if (size >= bufferSize) bufferSize = size;
        if (bufferSize > 0xFFFFFFFFu) return 0;
        range = newBuffer(format, static_cast<RwUInt32>(bufferSize));
        if (range == nullptr) return 0;
    }

    // The base index counts vertices from the start of the buffer. For a range at offset 40,
    // stride 32 and 64 bytes, base is 2 and end is 128, so the range shrinks by 88 bytes: 24 of
    // padding and 64 for the caller. The fit test above keeps end inside the buffer, so 32 bits
    // are enough.
    const RwUInt32 base = (range->offset + padding(range->offset, stride)) / stride;
    const RwUInt32 end = base * stride + size;
    range->size -= end - range->offset;
    range->offset = end;
    *vertexBuffer = range->vertexBuffer;
    *baseIndex = base;
    // Empty ranges leave the list at once, so a search does not have to step over them.
    if (range->size == 0)
    {
        unlinkRange(format, range);
        RwFreeListFree(rangeFreeList, range);
    }
    return 1;
}

void release(RwUInt32 key, RwUInt32 stride, RwUInt32 size, IDirect3DVertexBuffer8* vertexBuffer,
             RwUInt32 baseIndex)
{
    if (!poolOpen() || size == 0) return;
    FormatRecord* format = findFormat(key);
    if (format == nullptr) return;
    // Undoes the allocation's arithmetic: base 2 with stride 32 starts at byte 64. Working in 64
    // bits lets the bounds check below see a too large index instead of a wrapped one.
    const RwUInt64 start = static_cast<RwUInt64>(baseIndex) * stride;
    const RwUInt64 end = start + size;
    // Only a range of a buffer this pool made, lying inside it, may come back:
    // anything else would later be handed out over memory the pool does not own.
    const BufferRecord* owner = format->buffers;
    while (owner != nullptr && owner->vertexBuffer != vertexBuffer)
        owner = owner->next;
    if (owner == nullptr || end > owner->size) return;

    RangeRecord* merged = format->freeRanges;
    while (merged != nullptr && !adjacent(merged, vertexBuffer, start, end))
        merged = merged->next;
    if (merged == nullptr)
    {
        auto* range = static_cast<RangeRecord*>(RwFreeListAlloc(rangeFreeList, poolHint));
        if (range == nullptr) return; // the bytes stay unused until the pool closes
        range->offset = static_cast<RwUInt32>(start);
        range->size = size;
        range->vertexBuffer = vertexBuffer;
        linkRange(format, range);
        return;
    }
    // If the returned bytes lie in front, the free range must start earlier; if they lie behind,
    // only its size grows.
    if (merged->offset == end) merged->offset = static_cast<RwUInt32>(start);
    merged->size += size;

    // The grown range may now touch another one; fold it into that one, and
    // so on until no neighbour is left.
    for (;;)
    {
        // With [0,64) and [128,192) free, giving back [64,128) first joins one of them and then
        // meets the other here, leaving [0,192). The search restarts from the head after each fold
        // because the grown range has new ends.
        RangeRecord* other = format->freeRanges;
        while (other != nullptr &&
               (other == merged || !adjacent(other, vertexBuffer, merged->offset,
                                             static_cast<RwUInt64>(merged->offset) + merged->size)))
            other = other->next;
        if (other == nullptr) return;
        unlinkRange(format, merged);
        // When the other range ends where the merged one starts, its offset stays.
        if (other->offset == static_cast<RwUInt64>(merged->offset) + merged->size)
            other->offset = merged->offset;
        other->size += merged->size;
        RwFreeListFree(rangeFreeList, merged);
        merged = other;
    }
}
} // namespace

RwUInt32 RwD3D8GetFVFStride(RwUInt32 fvf)
{
    // Indexed by the position bits of the code. For 0x112 the index is 1, giving 12 bytes; the
    // normal adds 12 and one set of two floats adds 8, so the stride is 32.
    static constexpr RwUInt32 positionSize[8] = {0, 12, 16, 16, 20, 24, 28, 32};
    RwUInt32 stride = positionSize[(fvf & 0x0E) >> 1];
    if (fvf & 0x10) stride += 12; // normal
    if (fvf & 0x20) stride += 4;  // point size
    if (fvf & 0x40) stride += 4;  // diffuse
    if (fvf & 0x80) stride += 4;  // specular
    static constexpr RwUInt32 texCoordSize[4] = {8, 12, 16, 4};
    const RwUInt32 sets = (fvf >> 8) & 0xF;
    for (RwUInt32 k = 0; k < sets; ++k)
    {
        // A code names the sizes of eight sets; any further set has none
        // named and counts as two floats.
        const RwUInt32 format = k < 8 ? (fvf >> (16 + 2 * k)) & 3 : 0;
        stride += texCoordSize[format];
    }
    return stride;
}

void RwD3D8GetVertexIndexRange(const RwUInt16* indices, RwUInt32 count, RwUInt32* numVertices,
                               RwUInt32* lowestIndex)
{
    if (count == 0)
    {
        *numVertices = 0;
        *lowestIndex = 0;
        return;
    }
    // Indices 5, 9 and 7 give lowest 5 and a count of 5: vertices inside the span count even if no
    // index names them.
    RwUInt32 lowest = indices[0];
    RwUInt32 highest = indices[0];
    for (RwUInt32 i = 1; i < count; ++i)
    {
        if (indices[i] < lowest) lowest = indices[i];
        if (indices[i] > highest) highest = indices[i];
    }
    *numVertices = highest - lowest + 1;
    *lowestIndex = lowest;
}

RwBool RwD3D8VertexBufferAlloc(RwUInt32 fvf, RwUInt32 size, IDirect3DVertexBuffer8** vertexBuffer,
                               RwUInt32* baseIndex)
{
    return allocate(fvf, RwD3D8GetFVFStride(fvf), size, vertexBuffer, baseIndex);
}

void RwD3D8VertexBufferFree(RwUInt32 fvf, RwUInt32 size, IDirect3DVertexBuffer8* vertexBuffer,
                            RwUInt32 baseIndex)
{
    release(fvf, RwD3D8GetFVFStride(fvf), size, vertexBuffer, baseIndex);
}

void RwD3D8VertexBufferFreeByStride(RwUInt32 stride, RwUInt32 size,
                                    IDirect3DVertexBuffer8* vertexBuffer, RwUInt32 baseIndex)
{
    // The key holds the stride in its upper half, so 32 becomes 0x200000.
    release(stride << 16, stride, size, vertexBuffer, baseIndex);
}

RwBool RwD3D8VertexBufferPoolOpen()
{
    // Opening an open pool first releases its buffers, so ranges handed out earlier are lost.
    RwD3D8VertexBufferPoolClose();
    formatFreeList = RwFreeListCreate(sizeof(FormatRecord), 16, 4, poolHint);
    rangeFreeList = RwFreeListCreate(sizeof(RangeRecord), 100, 4, poolHint);
    bufferFreeList = RwFreeListCreate(sizeof(BufferRecord), 100, 4, poolHint);
    if (formatFreeList == nullptr || rangeFreeList == nullptr || bufferFreeList == nullptr)
    {
        // Closing copes with a partly opened pool, since it skips the free lists that are null.
        RwD3D8VertexBufferPoolClose();
        return 0;
    }
    return 1;
}

void RwD3D8VertexBufferPoolClose()
{
    // Every record goes back to its free list before the lists are destroyed below. Afterwards the
    // null pointers make allocation fail and make returned ranges be ignored.
    while (formats != nullptr)
    {
        FormatRecord* format = formats;
        formats = format->next;
        while (RangeRecord* range = format->freeRanges)
        {
            format->freeRanges = range->next;
            RwFreeListFree(rangeFreeList, range);
        }
        while (BufferRecord* record = format->buffers)
        {
            format->buffers = record->next;
            // Gives up the reference that CreateVertexBuffer handed to the pool.
            record->vertexBuffer->Release();
            RwFreeListFree(bufferFreeList, record);
        }
        RwFreeListFree(formatFreeList, format);
    }
    for (RwFreeList** list : {&formatFreeList, &rangeFreeList, &bufferFreeList})
    {
        if (*list != nullptr) RwFreeListDestroy(*list);
        *list = nullptr;
    }
}

RwUInt32 _rwD3D8VertexBufferPoolGetFreeRanges(RwUInt32 key, RwD3D8VertexBufferRange* out,
                                              RwUInt32 capacity)
{
    const FormatRecord* format = poolOpen() ? findFormat(key) : nullptr;
    RwUInt32 count = 0;
    // Counting goes on past the capacity, but writing stops there. With capacity 0 the array is
    // not touched, so a first call can find the size needed.
    for (const RangeRecord* r = format != nullptr ? format->freeRanges : nullptr; r != nullptr;
         r = r->next, ++count)
        if (count < capacity) out[count] = {r->offset, r->size, r->vertexBuffer};
    return count;
}

RwUInt32 _rwD3D8VertexBufferPoolCountBuffers(RwUInt32 key)
{
    const FormatRecord* format = poolOpen() ? findFormat(key) : nullptr;
    RwUInt32 count = 0;
    for (const BufferRecord* b = format != nullptr ? format->buffers : nullptr; b != nullptr;
         b = b->next)
        ++count;
    return count;
}
