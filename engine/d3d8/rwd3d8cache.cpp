/*
 * Stands between the engine and the Direct3D 8 device, remembering what was last set so that
 * repeated settings cost no device call. Shaders, stream, indices, transforms, material and lights
 * each have a cached copy that the setters compare with and then update. It also owns a pool of
 * vertex buffers, the dynamic buffer slots drawn from that pool, and a list of pixel shaders. Pool
 * and shader records keep the address of the caller's variable, so release, restore and destroy
 * can clear or refill it. Around a device reset the buffers and shaders are released first, then
 * restored, and the caches are invalidated because the device no longer holds what they describe.
 */
#include "engine/d3d8/rwd3d8cache.h"

#include "engine/core/rwmemory.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8renderstate.h"

#include <cstring>

// Scene ambient colour, read by RwD3D8SetSurfaceProperties on each call. A change reaches the
// device only when a material is next set.
RwRGBAReal RwD3D8AmbientLight = {0.0f, 0.0f, 0.0f, 0.0f};

namespace
{
// Index of the world matrix in transforms; it has to agree with D3DTS_WORLD, which the device
// calls use.
constexpr RwUInt32 transformWorld = 256;
constexpr RwUInt32 hintTransforms = 0x30411;
constexpr RwUInt32 hintLights = 0x1030411;
constexpr RwUInt32 hintPoolRecords = 0x40411;
constexpr RwUInt32 hintShaderRecords = 0x30411;

// Shader, stream and index cache.
RwUInt32 vertexShader = rwD3D8UNKNOWN;
RwUInt32 pixelShader = rwD3D8UNKNOWN;
// All bits set rather than null, because null is a value a caller may really set and must not look
// as if it were already in place.
void* streamBuffer = reinterpret_cast<void*>(~std::uintptr_t{0});
RwUInt32 streamStride = 0;
void* indexBuffer = reinterpret_cast<void*>(~std::uintptr_t{0});
RwUInt32 baseVertexIndex = rwD3D8UNKNOWN;

// Transform cache.
RwFreeList* transformFreeList = nullptr;
// One block per transform state, allocated when the state is first set; null means it has not been
// set since the last cache reset.
D3DMATRIX* transforms[rwD3D8TRANSFORMSLOTS] = {};
// Set while the device is known to hold identity as its world matrix. It lets
// RwD3D8SetTransformWorld skip the matrix comparison for the common untransformed case.
RwBool worldIsIdentity = 0;

// Material cache.
D3DMATERIAL8 material = {};

// Light cache.
struct LightEntry
{
    D3DLIGHT8 light;
    RwUInt32 enabled;
};
// Grown by RwD3D8SetLight to the highest index used; lightCount is its length.
LightEntry* lights = nullptr;
RwInt32 lightCount = 0;

// Vertex-buffer pool, newest record first.
struct PoolRecord
{
    RwUInt32 fvf;
    RwUInt32 size;
    RwUInt32 inUse;
    IDirect3DVertexBuffer8* buffer;
    IDirect3DVertexBuffer8** holder;
    PoolRecord* next;
};
RwFreeList* poolFreeList = nullptr;
PoolRecord* pool = nullptr;

// Dynamic vertex buffers.
RwD3D8DynamicSlot dynamicSlots[rwD3D8DYNAMICSLOTS] = {};
// Slot tried first by RwD3D8DynamicVertexBufferLock, so locks fill one buffer before moving to
// another.
RwUInt32 dynamicCurrent = 0;

// Pixel shaders, newest first.
struct ShaderRecord
{
    const RwUInt32* function;
    RwUInt32* handle;
    ShaderRecord* next;
};
RwFreeList* shaderFreeList = nullptr;
ShaderRecord* shaders = nullptr;

const D3DMATRIX identityMatrix = {{{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}}};

IDirect3DDevice8* device()
{
    return RwD3D8Device.device;
}

// Any non-negative HRESULT is a success, so codes such as S_FALSE pass as well.
bool succeeded(HRESULT result)
{
    return result >= 0;
}

bool hardwareTnL()
{
    return (RwD3D8Device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
}

// Compares bits, not values: 0.0 and -0.0 differ and a NaN equals itself. At worst this sends a
// value the device already has.
bool sameWords(const void* a, const void* b, std::size_t bytes)
{
    return std::memcmp(a, b, bytes) == 0;
}

// Turns a vertex or index count into the primitive count that the device expects. Six entries make
// 2 list triangles but 4 strip triangles; leftovers are dropped, and counts too small for one
// primitive give 0 instead of wrapping below zero.
RwUInt32 primitiveCount(RwUInt32 type, RwUInt32 n, bool pointsAllowed)
{
    switch (type)
    {
        case D3DPT_POINTLIST:
            return pointsAllowed ? n : 0;
        case D3DPT_LINELIST:
            return n / 2;
        case D3DPT_LINESTRIP:
            return n > 0 ? n - 1 : 0;
        case D3DPT_TRIANGLELIST:
            return n / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return n > 1 ? n - 2 : 0;
        default:
            return 0;
    }
}

// Returns each block to the free list, so it has to run before that list is purged or destroyed.
void freeTransformBlocks()
{
    for (D3DMATRIX*& slot : transforms)
    {
        if (slot != nullptr) RwFreeListFree(transformFreeList, slot);
        slot = nullptr;
    }
}

void freeLights()
{
    if (lights != nullptr) RwFree(lights);
    lights = nullptr;
    lightCount = 0;
}

// Takes a record out of the pool list (it must be in it) and frees it.
void poolDiscard(PoolRecord* record)
{
    // Walks the links rather than the records, so removing the first record needs no special case.
    for (PoolRecord** link = &pool; *link != nullptr; link = &(*link)->next)
    {
        if (*link == record)
        {
            *link = record->next;
            break;
        }
    }
    RwFreeListFree(poolFreeList, record);
}

PoolRecord* poolFind(IDirect3DVertexBuffer8* buffer)
{
    for (PoolRecord* r = pool; r != nullptr; r = r->next)
        if (r->buffer == buffer) return r;
    return nullptr;
}
} // namespace

// Shaders, stream, indices and draws -------------------------------------------

RwBool RwD3D8SetVertexShader(RwUInt32 handle)
{
    if (handle == vertexShader) return 1;
    if (!succeeded(device()->SetVertexShader(handle)))
    {
        // After a failure the current shader is in doubt, so the cache forgets it and the next
        // call goes to the device even for the earlier handle.
        vertexShader = rwD3D8UNKNOWN;
        return 0;
    }
    vertexShader = handle;
    return 1;
}

RwBool RwD3D8SetPixelShader(RwUInt32 handle)
{
    if (handle == pixelShader) return 1;
    if (!succeeded(device()->SetPixelShader(handle)))
    {
        pixelShader = rwD3D8UNKNOWN;
        return 0;
    }
    pixelShader = handle;
    return 1;
}

RwBool RwD3D8SetStreamSource(RwUInt32 stream, IDirect3DVertexBuffer8* buffer, RwUInt32 stride)
{
    if (buffer == streamBuffer && stride == streamStride) return 1;
    const HRESULT result = device()->SetStreamSource(stream, buffer, stride);
    streamBuffer = buffer;
    streamStride = stride;
    return succeeded(result) ? 1 : 0;
}

RwBool RwD3D8SetIndices(IDirect3DIndexBuffer8* buffer, RwUInt32 baseIndex)
{
    if (buffer == indexBuffer && baseIndex == baseVertexIndex) return 1;
    const HRESULT result = device()->SetIndices(buffer, baseIndex);
    indexBuffer = buffer;
    baseVertexIndex = baseIndex;
    return succeeded(result) ? 1 : 0;
}

RwBool RwD3D8DrawIndexedPrimitive(RwUInt32 primitiveType, RwUInt32 minIndex, RwUInt32 numVertices,
                                  RwUInt32 startIndex, RwUInt32 numIndices)
{
    // Flushed before the draw, so that the draw runs with the render states set up to this point.
    RwD3D8FlushRenderStates();
    // Point lists are refused for indexed draws and count as 0 primitives.
    const RwUInt32 count = primitiveCount(primitiveType, numIndices, false);
    return succeeded(device()->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(primitiveType),
                                                    minIndex, numVertices, startIndex, count))
               ? 1
               : 0;
}

RwBool RwD3D8DrawPrimitive(RwUInt32 primitiveType, RwUInt32 startVertex, RwUInt32 numVertices)
{
    RwD3D8FlushRenderStates();
    // Here point lists are allowed, one primitive per vertex.
    const RwUInt32 count = primitiveCount(primitiveType, numVertices, true);
    return succeeded(device()->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(primitiveType),
                                             startVertex, count))
               ? 1
               : 0;
}

// Transforms and material --------------------------------------------------------

RwBool RwD3D8SetTransform(RwUInt32 state, const D3DMATRIX* matrix)
{
    if (state >= rwD3D8TRANSFORMSLOTS) return 0;
    // A null matrix stands for identity, and is compared and stored as such.
    const D3DMATRIX* value = matrix != nullptr ? matrix : &identityMatrix;
    D3DMATRIX*& slot = transforms[state];
    if (slot != nullptr && sameWords(slot, value, sizeof(D3DMATRIX))) return 1;
    if (slot == nullptr)
    {
        // There is no free list before the first RwD3D8TransformCacheReset or after
        // _rwD3D8CacheClose, so a state without a block cannot be set then.
        if (transformFreeList == nullptr) return 0;
        slot = static_cast<D3DMATRIX*>(RwFreeListAlloc(transformFreeList, hintTransforms));
        if (slot == nullptr) return 0;
    }
    const HRESULT result = device()->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), value);
    std::memcpy(slot, value, sizeof(D3DMATRIX));
    // Keeps the flag in step with RwD3D8SetTransformWorld, which trusts it without looking at the
    // slot.
    if (state == transformWorld) worldIsIdentity = matrix == nullptr ? 1 : 0;
    return succeeded(result) ? 1 : 0;
}

// Answers from the cache without asking the device; a state that was never set, or is out of
// range, reads as identity.
void RwD3D8GetTransform(RwUInt32 state, D3DMATRIX* matrix)
{
    if (matrix == nullptr) return;
    const D3DMATRIX* slot = state < rwD3D8TRANSFORMSLOTS ? transforms[state] : nullptr;
    *matrix = slot != nullptr ? *slot : identityMatrix;
}

// World-matrix path for engine matrices. It never allocates: the slot comes from
// RwD3D8TransformCacheReset, and if that allocation failed each non-identity matrix is simply
// sent.
RwBool RwD3D8SetTransformWorld(const RwMatrix* matrix)
{
    D3DMATRIX*& slot = transforms[transformWorld];
    if (matrix == nullptr || (matrix->flags & rwMATRIXINTERNALIDENTITY) != 0)
    {
        if (worldIsIdentity) return 1;
        const HRESULT result = device()->SetTransform(D3DTS_WORLD, &identityMatrix);
        if (slot != nullptr) *slot = identityMatrix;
        worldIsIdentity = 1;
        return succeeded(result) ? 1 : 0;
    }
    // The engine matrix has three floats per row plus other data, so the fourth column is written
    // out here: 0 for the three axes and 1 for the position.
    const D3DMATRIX staging = {
        {{matrix->right.x, matrix->right.y, matrix->right.z, 0.0f, matrix->up.x, matrix->up.y,
          matrix->up.z, 0.0f, matrix->at.x, matrix->at.y, matrix->at.z, 0.0f, matrix->pos.x,
          matrix->pos.y, matrix->pos.z, 1.0f}}};
    if (!worldIsIdentity && slot != nullptr && sameWords(&staging, slot, sizeof(D3DMATRIX)))
        return 1;
    const HRESULT result = device()->SetTransform(D3DTS_WORLD, &staging);
    if (slot != nullptr) *slot = staging;
    worldIsIdentity = 0;
    return succeeded(result) ? 1 : 0;
}

RwBool RwD3D8SetSurfaceProperties(const RwColorRGBA* color, const RwSurfaceProperties* surfaceProps,
                                  RwBool modulate)
{
    D3DMATERIAL8 m = {};
    const RwReal a = surfaceProps->ambient;
    const RwReal d = surfaceProps->diffuse;
    const RwRGBAReal& ambient = RwD3D8AmbientLight;
    const bool white =
        color->red == 255 && color->green == 255 && color->blue == 255 && color->alpha == 255;
    // White would multiply by 1, so it shares the cheaper branch with unmodulated materials.
    if (!modulate || white)
    {
        m.Diffuse = {d, d, d, 1.0f};
        if (a == 1.0f)
            m.Ambient = {ambient.red, ambient.green, ambient.blue, 1.0f};
        else
            m.Ambient = {ambient.red * a, ambient.green * a, ambient.blue * a, 1.0f};
    }
    else
    {
        const RwReal s = 1.0f / 255.0f;
        // Colour bytes are scaled to 0..1 along with the factor: red 128 with diffuse 0.5 gives
        // 128 * 0.5 / 255, about 0.251. Alpha is scaled by 1/255 alone, so the surface factors do
        // not alter transparency.
        const RwReal ds = d * s;
        m.Diffuse = {static_cast<RwReal>(color->red) * ds, static_cast<RwReal>(color->green) * ds,
                     static_cast<RwReal>(color->blue) * ds, static_cast<RwReal>(color->alpha) * s};
        m.Ambient = {static_cast<RwReal>(color->red) * (ambient.red * a * s),
                     static_cast<RwReal>(color->green) * (ambient.green * a * s),
                     static_cast<RwReal>(color->blue) * (ambient.blue * a * s),
                     static_cast<RwReal>(color->alpha) * s};
    }
    m.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
    m.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
    m.Power = 0.0f;
    // Only diffuse and ambient are compared, since specular, emissive and power are the same
    // constants on each call.
    if (m.Diffuse.r == material.Diffuse.r && m.Diffuse.g == material.Diffuse.g &&
        m.Diffuse.b == material.Diffuse.b && m.Diffuse.a == material.Diffuse.a &&
        m.Ambient.r == material.Ambient.r && m.Ambient.g == material.Ambient.g &&
        m.Ambient.b == material.Ambient.b && m.Ambient.a == material.Ambient.a)
        return 1;
    const HRESULT result = device()->SetMaterial(&m);
    material = m;
    return succeeded(result) ? 1 : 0;
}

void RwD3D8TransformCacheReset()
{
    // Clearing the flag makes the next identity request reach the device instead of being taken as
    // already done.
    worldIsIdentity = 0;
    if (transformFreeList == nullptr)
    {
        // The first call creates the free list; later calls give the blocks back and keep the
        // list.
        transformFreeList = RwFreeListCreate(sizeof(D3DMATRIX), 15, 16, hintTransforms);
        for (D3DMATRIX*& slot : transforms)
            slot = nullptr;
    }
    else
    {
        freeTransformBlocks();
        RwFreeListPurge(transformFreeList);
    }
    if (transformFreeList == nullptr) return;
    // The world slot is filled in advance because RwD3D8SetTransformWorld only updates a slot that
    // exists.
    transforms[transformWorld] =
        static_cast<D3DMATRIX*>(RwFreeListAlloc(transformFreeList, hintTransforms));
    if (transforms[transformWorld] != nullptr) *transforms[transformWorld] = identityMatrix;
}

// Lights -------------------------------------------------------------------------

namespace
{
bool bitsEqual(const void* a, const void* b, std::size_t bytes)
{
    return sameWords(a, b, bytes);
}

// Type and the red, green and blue of the diffuse colour are checked for all lights, then the
// fields this switch names for the type: a directional light has no position or range to compare.
bool sameLight(const D3DLIGHT8& a, const D3DLIGHT8& b)
{
    if (!bitsEqual(&a.Type, &b.Type, sizeof(a.Type)) ||
        !bitsEqual(&a.Diffuse, &b.Diffuse, 3 * sizeof(float)))
        return false;
    switch (a.Type)
    {
        case D3DLIGHT_POINT:
            return bitsEqual(&a.Position, &b.Position, sizeof(D3DVECTOR)) &&
                   bitsEqual(&a.Range, &b.Range, sizeof(float));
        case D3DLIGHT_SPOT:
            return bitsEqual(&a.Position, &b.Position, sizeof(D3DVECTOR)) &&
                   bitsEqual(&a.Direction, &b.Direction, sizeof(D3DVECTOR)) &&
                   bitsEqual(&a.Range, &b.Range, sizeof(float)) &&
                   bitsEqual(&a.Theta, &b.Theta, sizeof(float)) &&
                   bitsEqual(&a.Phi, &b.Phi, sizeof(float));
        case D3DLIGHT_DIRECTIONAL:
            return bitsEqual(&a.Direction, &b.Direction, sizeof(D3DVECTOR));
        default:
            return true;
    }
}
} // namespace

RwBool RwD3D8SetLight(RwInt32 index, const D3DLIGHT8* light)
{
    if (index < 0 || light == nullptr) return 0;
    if (index < lightCount && sameLight(lights[index].light, *light)) return 1;
    if (index >= lightCount)
    {
        // Sized to reach index exactly, so setting light 5 first creates six entries.
        const std::size_t bytes = sizeof(LightEntry) * (static_cast<std::size_t>(index) + 1);
        auto* grown = static_cast<LightEntry*>(
            lights == nullptr ? RwMalloc(bytes, hintLights) : RwRealloc(lights, bytes, hintLights));
        // On failure the old array and its count stay as they were.
        if (grown == nullptr) return 0;
        // New entries are zeroed, so they start out as disabled, including those skipped below
        // index.
        std::memset(grown + lightCount, 0, sizeof(LightEntry) * (index + 1 - lightCount));
        lights = grown;
        lightCount = index + 1;
    }
    const HRESULT result = device()->SetLight(static_cast<DWORD>(index), light);
    lights[index].light = *light;
    return succeeded(result) ? 1 : 0;
}

RwBool RwD3D8EnableLight(RwInt32 index, RwUInt32 enable)
{
    // A light that was never set has no entry; the request is ignored and reported as success, so
    // RwD3D8SetLight has to come first.
    if (index < 0 || index >= lightCount) return 1;
    // Compares the raw value, so callers should keep to one non-zero value for enabled to gain
    // from the cache.
    if (lights[index].enabled == enable) return 1;
    const HRESULT result =
        device()->LightEnable(static_cast<DWORD>(index), static_cast<BOOL>(enable));
    lights[index].enabled = enable;
    return succeeded(result) ? 1 : 0;
}

RwInt32 _rwD3D8LightCount()
{
    return lightCount;
}

// Vertex-buffer pool ---------------------------------------------------------------

RwBool RwD3D8CreateVertexBuffer(RwUInt32 fvf, RwUInt32 size, IDirect3DVertexBuffer8** location)
{
    if (location == nullptr || poolFreeList == nullptr) return 0;
    PoolRecord* largest = nullptr;
    for (PoolRecord* r = pool; r != nullptr; r = r->next)
    {
        if (r->inUse) continue;
        // Only an exact match of format and size is reused as it is. Records whose buffer was
        // released for a device reset are passed over.
        if (r->fvf == fvf && r->size == size && r->buffer != nullptr)
        {
            r->inUse = 1;
            r->holder = location;
            *location = r->buffer;
            return 1;
        }
        // Remembers the largest idle record in case nothing matches. With idle sizes 100 and 400
        // and a request for 200, the 400 buffer is released and its record describes the new one,
        // so the list grows only when no record is idle.
        if (largest == nullptr || r->size > largest->size) largest = r;
    }

    PoolRecord* record = largest;
    if (record != nullptr)
    {
        if (record->buffer != nullptr) record->buffer->Release();
        record->buffer = nullptr;
        record->holder = nullptr;
    }
    else
    {
        record = static_cast<PoolRecord*>(RwFreeListAlloc(poolFreeList, hintPoolRecords));
        if (record == nullptr) return 0;
        *record = PoolRecord{};
        record->next = pool;
        pool = record;
    }

    IDirect3DVertexBuffer8* buffer = nullptr;
    // With hardware transform the buffers go into the default pool, which the device requires to
    // be released before a reset; system-memory buffers survive it. RwD3D8VertexBuffersRelease and
    // RwD3D8VertexBuffersRestore make the same test.
    const D3DPOOL where = hardwareTnL() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
    if (!succeeded(device()->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, fvf,
                                                where, &buffer)) ||
        buffer == nullptr)
    {
        // A record never stays in the pool without a buffer: it could be handed
        // out or released as if it held one.
        poolDiscard(record);
        *location = nullptr;
        return 0;
    }
    record->fvf = fvf;
    record->size = size;
    record->inUse = 1;
    record->buffer = buffer;
    record->holder = location;
    *location = buffer;
    return 1;
}

// Only marks the buffer idle, leaving it for a later RwD3D8CreateVertexBuffer. The holder is
// dropped so that a reset no longer writes to the caller's variable; buffers outside the pool are
// ignored.
void RwD3D8DestroyVertexBuffer(IDirect3DVertexBuffer8* buffer)
{
    if (buffer == nullptr) return;
    if (PoolRecord* r = poolFind(buffer))
    {
        r->inUse = 0;
        r->holder = nullptr;
    }
}

RwBool _rwD3D8VertexBufferPoolOpen()
{
    if (poolFreeList == nullptr)
        poolFreeList = RwFreeListCreate(sizeof(PoolRecord), 42, 4, hintPoolRecords);
    return poolFreeList != nullptr ? 1 : 0;
}

// Releases idle and used buffers alike and nulls the variables of those still in use. Afterwards
// no buffer can be created until _rwD3D8VertexBufferPoolOpen runs again.
void RwD3D8VertexBuffersDestroyAll()
{
    while (pool != nullptr)
    {
        PoolRecord* r = pool;
        pool = r->next;
        if (r->buffer != nullptr)
        {
            r->buffer->Release();
            r->buffer = nullptr;
            if (r->holder != nullptr) *r->holder = nullptr;
        }
        RwFreeListFree(poolFreeList, r);
    }
    if (poolFreeList != nullptr) RwFreeListDestroy(poolFreeList);
    poolFreeList = nullptr;
}

// Counts records that hold a buffer, idle ones included; between release and restore of
// default-pool buffers they do not count.
RwUInt32 _rwD3D8PooledBufferCount()
{
    RwUInt32 n = 0;
    for (PoolRecord* r = pool; r != nullptr; r = r->next)
        n += r->buffer != nullptr ? 1 : 0;
    return n;
}

// Dynamic vertex buffers -------------------------------------------------------------

RwBool RwD3D8DynamicVertexBuffersCreate()
{
    dynamicCurrent = 0;
    // Every slot starts empty, so that a failure part way leaves no slot
    // naming a buffer it does not hold.
    for (RwD3D8DynamicSlot& slot : dynamicSlots)
        slot = RwD3D8DynamicSlot{};
    // Without hardware transform, RwD3D8DynamicVertexBufferLock stays on slot 0, so only that one
    // is filled.
    const RwUInt32 filled = hardwareTnL() ? rwD3D8DYNAMICSLOTS : 1;
    for (RwUInt32 i = 0; i < filled; ++i)
    {
        RwD3D8DynamicSlot& slot = dynamicSlots[i];
        // The slot's own member is the holder, so a device reset clears and refills the slot
        // directly.
        if (!RwD3D8CreateVertexBuffer(0, rwD3D8DYNAMICSIZE, &slot.buffer)) return 0;
        slot.capacity = rwD3D8DYNAMICSIZE;
    }
    return 1;
}

// Hands the buffers back to the pool as idle without releasing them; the slots forget them and
// start again from empty.
void RwD3D8DynamicVertexBuffersRelease()
{
    dynamicCurrent = 0;
    for (RwD3D8DynamicSlot& slot : dynamicSlots)
    {
        slot.used = 0;
        slot.capacity = 0;
        if (slot.buffer != nullptr)
        {
            if (PoolRecord* r = poolFind(slot.buffer))
            {
                r->inUse = 0;
                r->holder = nullptr;
            }
        }
        slot.buffer = nullptr;
    }
}

RwBool RwD3D8DynamicVertexBufferLock(RwUInt32 vertexSize, RwUInt32 numVertex,
                                     IDirect3DVertexBuffer8** vertexBufferOut, void** vertexDataOut,
                                     RwUInt32* baseIndexOut)
{
    if (vertexSize == 0 || numVertex == 0) return 0;
    // Multiplied in 64 bits because 32 could wrap: 64 bytes times 0x4000001 vertices would come
    // out as 64.
    const std::uint64_t wanted = std::uint64_t{vertexSize} * numVertex;
    if (wanted > 0x7fffffffu) return 0;
    const RwUInt32 n = static_cast<RwUInt32>(wanted);
    // Rounds the used bytes up to a whole vertex, since the draw addresses the data by vertex
    // index. With 100 bytes used and 24-byte vertices the offset is 120, which is vertex 5.
    auto roundedOffset = [vertexSize](const RwD3D8DynamicSlot& slot) -> std::uint64_t
    { return (std::uint64_t{slot.used} + vertexSize - 1) / vertexSize * vertexSize; };

    std::uint64_t offset = 0;
    if (hardwareTnL())
    {
        bool found = false;
        // The current slot is tried before the others, which are searched only if the request does
        // not fit behind its data.
        offset = roundedOffset(dynamicSlots[dynamicCurrent]);
        if (offset + n <= dynamicSlots[dynamicCurrent].capacity) found = true;
        for (RwUInt32 i = 0; i < rwD3D8DYNAMICSLOTS && !found; ++i)
        {
            if (i == dynamicCurrent) continue;
            offset = roundedOffset(dynamicSlots[i]);
            if (offset + n <= dynamicSlots[i].capacity)
            {
                dynamicCurrent = i;
                found = true;
            }
        }
        if (!found)
        {
            // With every slot full the next one in turn is started afresh, which leaves the buffer
            // filled last alone for as long as possible.
            dynamicCurrent = (dynamicCurrent + 1) % rwD3D8DYNAMICSLOTS;
            offset = 0;
        }
    }

    RwD3D8DynamicSlot& slot = dynamicSlots[dynamicCurrent];
    // Reached with an empty slot or a request larger than its buffer; the replacement has at least
    // the standard size, so small requests later still fit.
    if (n > slot.capacity || slot.buffer == nullptr)
    {
        if (slot.buffer != nullptr) RwD3D8DestroyVertexBuffer(slot.buffer);
        slot.buffer = nullptr;
        slot.used = 0;
        slot.capacity = 0;
        offset = 0;
        const RwUInt32 size = n > rwD3D8DYNAMICSIZE ? n : rwD3D8DYNAMICSIZE;
        // A slot whose new buffer cannot be made stays empty and the lock fails.
        if (!RwD3D8CreateVertexBuffer(0, size, &slot.buffer)) return 0;
        slot.capacity = size;
    }

    BYTE* data = nullptr;
    HRESULT result;
    if (offset == 0)
    {
        // Writing from the start discards the old contents: the driver can supply fresh memory
        // instead of waiting for draws that still read the buffer.
        result = slot.buffer->Lock(0, n, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
        slot.used = n;
        if (baseIndexOut != nullptr) *baseIndexOut = 0;
    }
    else
    {
        // Promises not to touch bytes already handed out, so the device may go on drawing from
        // them while the new part is written. The rounded offset never falls below used, which
        // keeps that promise.
        result = slot.buffer->Lock(static_cast<UINT>(offset), n, &data,
                                   D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
        slot.used = static_cast<RwUInt32>(offset) + n;
        if (baseIndexOut != nullptr) *baseIndexOut = static_cast<RwUInt32>(offset / vertexSize);
    }
    if (vertexBufferOut != nullptr) *vertexBufferOut = slot.buffer;
    if (vertexDataOut != nullptr) *vertexDataOut = succeeded(result) ? data : nullptr;
    return succeeded(result) ? 1 : 0;
}

RwBool RwD3D8DynamicVertexBufferUnlock(IDirect3DVertexBuffer8* buffer)
{
    return buffer != nullptr && succeeded(buffer->Unlock()) ? 1 : 0;
}

const RwD3D8DynamicSlot* _rwD3D8DynamicSlot(RwUInt32 index)
{
    return index < rwD3D8DYNAMICSLOTS ? &dynamicSlots[index] : nullptr;
}

RwUInt32 _rwD3D8DynamicCurrentSlot()
{
    return dynamicCurrent;
}

// Index buffers and pixel shaders ------------------------------------------------------

RwBool RwD3D8CreateIndexBuffer(RwUInt32 numIndices, IDirect3DIndexBuffer8** buffer)
{
    // The limit keeps the byte size, two per index, within 0x7fffffff.
    if (buffer == nullptr || numIndices == 0 || numIndices > 0x7fffffffu / 2) return 0;
    // Managed buffers are kept by the runtime across a device reset, so index buffers need no
    // record here.
    return succeeded(device()->CreateIndexBuffer(numIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                 D3DPOOL_MANAGED, buffer))
               ? 1
               : 0;
}

RwBool RwD3D8CreatePixelShader(const RwUInt32* function, RwUInt32* handle)
{
    if (function == nullptr || handle == nullptr) return 0;
    if (shaderFreeList == nullptr)
    {
        shaderFreeList = RwFreeListCreate(sizeof(ShaderRecord), 40, 4, hintShaderRecords);
        if (shaderFreeList == nullptr) return 0;
    }
    DWORD created = 0;
    if (!succeeded(device()->CreatePixelShader(function, &created))) return 0;
    auto* record = static_cast<ShaderRecord*>(RwFreeListAlloc(shaderFreeList, hintShaderRecords));
    if (record == nullptr)
    {
        // Without a record the shader could not be deleted at stop: give it back.
        device()->DeletePixelShader(created);
        return 0;
    }
    *handle = created;
    *record = ShaderRecord{function, handle, shaders};
    shaders = record;
    return 1;
}

// Finds the record through the caller's variable, so that variable must still hold the handle when
// this is called.
void RwD3D8DeletePixelShader(RwUInt32 handle)
{
    device()->DeletePixelShader(handle);
    for (ShaderRecord** link = &shaders; *link != nullptr; link = &(*link)->next)
    {
        ShaderRecord* r = *link;
        if (r->handle != nullptr && *r->handle == handle)
        {
            *link = r->next;
            RwFreeListFree(shaderFreeList, r);
            return;
        }
    }
}

void RwD3D8PixelShadersDestroyAll()
{
    while (shaders != nullptr)
    {
        ShaderRecord* r = shaders;
        shaders = r->next;
        if (r->handle != nullptr && *r->handle != 0)
        {
            // The device may already be gone at shutdown; the handles are zeroed and the records
            // freed all the same.
            if (device() != nullptr) device()->DeletePixelShader(*r->handle);
            *r->handle = 0;
        }
        RwFreeListFree(shaderFreeList, r);
    }
    if (shaderFreeList != nullptr) RwFreeListDestroy(shaderFreeList);
    shaderFreeList = nullptr;
}

RwBool RwD3D8SetPixelShaderConstant(RwUInt32 reg, const void* data, RwUInt32 count)
{
    return succeeded(device()->SetPixelShaderConstant(reg, data, count)) ? 1 : 0;
}

const D3DCAPS8* RwD3D8GetCaps()
{
    return &RwD3D8Device.caps;
}

// Frustum tests ---------------------------------------------------------------------------

RwBool RwD3D8CameraIsSphereFullyInsideFrustum(const RwCamera* camera,
                                              const RwBoundingSphere* sphere)
{
    for (const RwFrustumPlane& plane : camera->frustumPlanes)
    {
        const RwReal d = plane.normal.x * sphere->center.x + plane.normal.y * sphere->center.y +
                         plane.normal.z * sphere->center.z - plane.distance;
        // The plane normals point outwards, so d is negative inside. With radius 2, a centre at d
        // = -3 is fully inside, while d = -1 means the sphere reaches through the plane.
        if (d > -sphere->radius) return 0;
    }
    return 1;
}

RwBool RwD3D8CameraIsBBoxFullyInsideFrustum(const RwCamera* camera, const RwBBox* box)
{
    for (const RwFrustumPlane& plane : camera->frustumPlanes)
    {
        // One corner per plane is enough when the flags pick the one furthest along the normal: if
        // that corner is behind the plane, the other seven are too.
        const RwReal x = plane.closestX ? box->sup.x : box->inf.x;
        const RwReal y = plane.closestY ? box->sup.y : box->inf.y;
        const RwReal z = plane.closestZ ? box->sup.z : box->inf.z;
        if (plane.normal.x * x + plane.normal.y * y + plane.normal.z * z > plane.distance) return 0;
    }
    return 1;
}

// Format checks ---------------------------------------------------------------------------

namespace
{
// Asks about the format against the current display mode. It uses d3d directly, so callers test
// that for null first.
HRESULT checkFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    const RwD3D8DeviceState& d = RwD3D8Device;
    return d.d3d->CheckDeviceFormat(d.adapter, d.deviceType, d.currentMode.format, usage, type,
                                    format);
}
} // namespace

RwBool RwD3D8CheckDepthStencilFormat(D3DFORMAT format)
{
    const RwD3D8DeviceState& d = RwD3D8Device;
    if (d.d3d == nullptr ||
        !succeeded(checkFormat(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)))
        return 0;
    // Being supported is not enough: the depth format must also work with a render target in the
    // display format.
    return succeeded(d.d3d->CheckDepthStencilMatch(d.adapter, d.deviceType, d.currentMode.format,
                                                   d.currentMode.format, format))
               ? 1
               : 0;
}

RwBool RwD3D8CheckTextureFormat(D3DFORMAT format)
{
    return RwD3D8Device.d3d != nullptr && succeeded(checkFormat(0, D3DRTYPE_TEXTURE, format)) ? 1
                                                                                              : 0;
}

RwBool RwD3D8CheckRenderTargetFormat(D3DFORMAT format)
{
    const RwD3D8DeviceState& d = RwD3D8Device;
    if (d.d3d == nullptr ||
        !succeeded(checkFormat(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format)))
        return 0;
    // A render target is drawn to with the automatic depth buffer, so the two formats have to be
    // compatible.
    return succeeded(d.d3d->CheckDepthStencilMatch(d.adapter, d.deviceType, d.currentMode.format,
                                                   format,
                                                   d.presentParameters.AutoDepthStencilFormat))
               ? 1
               : 0;
}

RwBool RwD3D8CheckCubeTextureFormat(D3DFORMAT format)
{
    return RwD3D8Device.d3d != nullptr && succeeded(checkFormat(0, D3DRTYPE_CUBETEXTURE, format))
               ? 1
               : 0;
}

// Reset, start and stop ------------------------------------------------------------------

void _rwD3D8CacheReset()
{
    vertexShader = rwD3D8UNKNOWN;
    pixelShader = rwD3D8UNKNOWN;
    streamBuffer = reinterpret_cast<void*>(~std::uintptr_t{0});
    streamStride = 0;
    indexBuffer = reinterpret_cast<void*>(~std::uintptr_t{0});
    baseVertexIndex = rwD3D8UNKNOWN;
    RwD3D8TransformCacheReset();
    // The light array goes as well, unlike in _rwD3D8CacheInvalidate, so lights must be set again
    // before they can be enabled.
    freeLights();
    material = D3DMATERIAL8{};
}

// For code that is about to use the device directly: emptying the caches first means later setters
// do not rely on values that code may have changed.
IDirect3DDevice8* RwD3D8ResetCacheGetD3DDevice()
{
    if (RwD3D8Device.device != nullptr) _rwD3D8CacheReset();
    return RwD3D8Device.device;
}

void _rwD3D8CacheClose()
{
    if (transformFreeList != nullptr)
    {
        // The blocks go back before their list is destroyed, which also leaves the slots null.
        freeTransformBlocks();
        RwFreeListDestroy(transformFreeList);
    }
    transformFreeList = nullptr;
    worldIsIdentity = 0;
    freeLights();
}

// Device reset (the release and restore sequences of rwd3d8camera.cpp) -------------------

void _rwD3D8CacheInvalidate()
{
    vertexShader = rwD3D8UNKNOWN;
    pixelShader = rwD3D8UNKNOWN;
    streamBuffer = reinterpret_cast<void*>(~std::uintptr_t{0});
    streamStride = 0;
    indexBuffer = reinterpret_cast<void*>(~std::uintptr_t{0});
    baseVertexIndex = rwD3D8UNKNOWN;
    RwD3D8TransformCacheReset();
    material = D3DMATERIAL8{};
}

// Releases default-pool buffers ahead of a device reset but keeps their records, so format, size,
// use and holder are there for the restore.
void RwD3D8VertexBuffersRelease()
{
    if (!hardwareTnL()) return;
    for (PoolRecord* r = pool; r != nullptr; r = r->next)
    {
        if (r->buffer == nullptr) continue;
        r->buffer->Release();
        r->buffer = nullptr;
        if (r->holder != nullptr) *r->holder = nullptr;
    }
}

// Makes the missing buffers again and refills their holders; the contents are not brought back, so
// owners must write them anew. It stops at the first failure, and a further call goes on with
// those still missing.
RwBool RwD3D8VertexBuffersRestore()
{
    if (!hardwareTnL()) return 1;
    for (PoolRecord* r = pool; r != nullptr; r = r->next)
    {
        if (r->buffer != nullptr) continue;
        if (!succeeded(device()->CreateVertexBuffer(r->size, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                                                    r->fvf, D3DPOOL_DEFAULT, &r->buffer)) ||
            r->buffer == nullptr)
        {
            r->buffer = nullptr;
            return 0;
        }
        if (r->holder != nullptr) *r->holder = r->buffer;
    }
    return 1;
}

// Zeroes the handles but keeps the records; a zero handle is what marks a shader for
// RwD3D8PixelShadersRestore to create.
void RwD3D8PixelShadersRelease()
{
    for (ShaderRecord* r = shaders; r != nullptr; r = r->next)
    {
        if (r->handle != nullptr && *r->handle != 0)
        {
            device()->DeletePixelShader(*r->handle);
            *r->handle = 0;
        }
    }
}

RwBool RwD3D8PixelShadersRestore()
{
    for (ShaderRecord* r = shaders; r != nullptr; r = r->next)
    {
        // Shaders that still have a handle are skipped, so calling again after a failure creates
        // only the rest.
        if (r->handle == nullptr || *r->handle != 0) continue;
        DWORD created = 0;
        if (!succeeded(device()->CreatePixelShader(r->function, &created))) return 0;
        *r->handle = created;
    }
    return 1;
}

RwBool RwD3D8RestoreLights()
{
    RwBool result = 1;
    for (RwInt32 i = 0; i < lightCount; ++i)
    {
        // The cached light is defined before its enabled state is set, and both go straight to the
        // device because the caching setters would find them unchanged and send nothing.
        device()->SetLight(static_cast<DWORD>(i), &lights[i].light);
        result = succeeded(device()->LightEnable(static_cast<DWORD>(i), lights[i].enabled)) ? 1 : 0;
    }
    return result;
}
