/*
 * Draws lines, triangles and primitives of screen-space vertices by copying them into a locked
 * vertex buffer and issuing a device draw. A draw checks its arguments, reserves room, writes the
 * vertices with the target raster's offset added, unlocks, sets the drawing states and then moves
 * the position past what it wrote. The buffers and their positions sit in one module-wide state,
 * so two draws must not overlap. Opening needs a started device, and closing gives the buffers
 * back.
 */
#include "engine/d3d8/rwd3d8im2d.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8renderstate.h"

#include <cstring>

namespace
{
constexpr RwUInt32 vertexSize = sizeof(RwIm2DVertex);
constexpr RwUInt32 bufferUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP;
// No-overwrite promises the device that data of earlier draws stays untouched, so it need not wait
// for them; the positions keep that promise by moving past what was written.
constexpr DWORD appendLock = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
// A discard hands out fresh memory while the device may still read the old contents, so the
// position can restart at 0.
constexpr DWORD discardLock = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
// Below this much texture memory the own vertex buffer is not worth its room.
constexpr UINT ownBufferMinTextureMemory = 0x800000;

RwD3D8Im2DState state = {};

bool succeeded(HRESULT result)
{
    return result >= 0;
}

IDirect3DDevice8* device()
{
    return RwD3D8Device.device;
}

void releaseBuffers()
{
    // Without an own buffer the pointer came from the last dynamic lock and is just forgotten
    // here. The flag must be tested before the next line clears it.
    if (state.ownVertexBuffer && state.vertexBuffer != nullptr) state.vertexBuffer->Release();
    state.ownVertexBuffer = 0;
    state.vertexBuffer = nullptr;
    state.vertexPosition = 0;
    if (state.indexBuffer != nullptr) state.indexBuffer->Release();
    state.indexBuffer = nullptr;
    state.indexPosition = 0;
}

// Vertices reserved for one draw: where to write them, and the buffer to
// unlock afterwards.
struct Reservation
{
    RwIm2DVertex* data = nullptr;
    IDirect3DVertexBuffer8* buffer = nullptr;
};

// Locks room for n vertices at the vertex position, which it moves to 0 when
// the own buffer is full. Null data when nothing could be locked.
Reservation reserve(RwUInt32 n)
{
    Reservation r;
    if (state.ownVertexBuffer)
    {
        // The own buffer holds 9362 vertices (0x40000 bytes at 28 each). A larger draw would not
        // fit even after a discard, so it is refused before the position changes.
        if (n > rwD3D8IM2DMAXVERTICES) return r;
        DWORD flags = appendLock;
        // With the position at 9300, 62 more vertices fit exactly and are appended, while 63
        // restart at vertex 0 with a discard. The position is left at the start of the reservation
        // because the draw needs it as its first vertex; the caller moves it afterwards.
        if (state.vertexPosition + n > rwD3D8IM2DMAXVERTICES)
        {
            state.vertexPosition = 0;
            flags = discardLock;
        }
        BYTE* data = nullptr;
        if (!succeeded(state.vertexBuffer->Lock(state.vertexPosition * vertexSize, n * vertexSize,
                                                &data, flags)) ||
            data == nullptr)
            return r;
        r.data = reinterpret_cast<RwIm2DVertex*>(data);
        r.buffer = state.vertexBuffer;
        return r;
    }
    IDirect3DVertexBuffer8* buffer = nullptr;
    void* data = nullptr;
    RwUInt32 base = 0;
    if (!RwD3D8DynamicVertexBufferLock(vertexSize, n, &buffer, &data, &base) || data == nullptr)
        return r;
    // The draw code reads buffer and position from the state, so a dynamic lock is recorded in the
    // same two fields that the own buffer uses.
    state.vertexBuffer = buffer;
    state.vertexPosition = base;
    r.data = static_cast<RwIm2DVertex*>(data);
    r.buffer = buffer;
    return r;
}

// The raster the vertices land in: the frame buffer of the camera being
// updated, else the current raster context.
void targetOffset(RwReal* x, RwReal* y)
{
    *x = 0.0f;
    *y = 0.0f;
    const RwCamera* camera = _rwD3D8CurrentCamera();
    const RwRaster* raster = camera != nullptr ? camera->frameBuffer : RwRasterGetCurrentContext();
    if (raster == nullptr) return;
    *x = static_cast<RwReal>(raster->nOffsetX);
    *y = static_cast<RwReal>(raster->nOffsetY);
}

// Writes vertices (all of them, or those the indices name, in index order),
// shifted into the target raster's place in its parent.
void writeVertices(RwIm2DVertex* out, const RwIm2DVertex* vertices, const RwImVertexIndex* order,
                   RwUInt32 count)
{
    RwReal dx = 0.0f;
    RwReal dy = 0.0f;
    targetOffset(&dx, &dy);
    const bool shift = dx != 0.0f || dy != 0.0f;
    // A plain copy will do when neither order nor position changes. With a raster offset of 16, 8
    // the loop runs instead and turns x = 10, y = 10 into 26, 18.
    if (order == nullptr && !shift)
    {
        std::memcpy(out, vertices, std::size_t{count} * vertexSize);
        return;
    }
    for (RwUInt32 i = 0; i < count; ++i)
    {
        out[i] = vertices[order != nullptr ? order[i] : i];
        out[i].x += dx;
        out[i].y += dy;
    }
}

// Must run after the reservation, since a dynamic lock may have changed the vertex buffer bound
// here. The vertices are already in screen space, so lighting and clipping are turned off.
void setDrawStates()
{
    RwD3D8SetVertexShader(rwD3D8IM2DFVF);
    RwD3D8SetPixelShader(0);
    RwD3D8SetRenderState(D3DRS_CLIPPING, 0);
    RwD3D8SetRenderState(D3DRS_LIGHTING, 0);
    RwD3D8SetStreamSource(0, state.vertexBuffer, vertexSize);
}

// Scans before anything is locked, so a bad index leaves buffers and positions as they were. With
// 4 vertices, index 4 is already out of range.
bool indicesInRange(const RwImVertexIndex* indices, RwUInt32 count, RwUInt32 numVertices)
{
    for (RwUInt32 i = 0; i < count; ++i)
        if (indices[i] >= numVertices) return false;
    return true;
}

// Writes the vertices and draws them as primitives of a Direct3D type; the
// vertex position moves past them whatever the device answers.
RwBool drawVertices(D3DPRIMITIVETYPE type, const RwIm2DVertex* vertices,
                    const RwImVertexIndex* order, RwUInt32 count)
{
    // For example, 6 vertices of a triangle list at position 100 are drawn as 2 primitives
    // starting at vertex 100, and the position becomes 106.
    Reservation r = reserve(count);
    if (r.data == nullptr) return 0;
    writeVertices(r.data, vertices, order, count);
    r.buffer->Unlock();
    setDrawStates();
    RwD3D8FlushRenderStates();
    const HRESULT result =
        device()->DrawPrimitive(type, state.vertexPosition, _rwD3D8ImPrimitiveCount(type, count));
    state.vertexPosition += count;
    return succeeded(result) ? 1 : 0;
}
} // namespace

// Direct3D has no primitive type 0, so callers test for 0 to refuse an unknown type.
D3DPRIMITIVETYPE _rwD3D8ImPrimitiveType(RwInt32 primType)
{
    switch (primType)
    {
        case rwPRIMTYPELINELIST:
            return D3DPT_LINELIST;
        case rwPRIMTYPEPOLYLINE:
            return D3DPT_LINESTRIP;
        case rwPRIMTYPETRILIST:
            return D3DPT_TRIANGLELIST;
        case rwPRIMTYPETRISTRIP:
            return D3DPT_TRIANGLESTRIP;
        case rwPRIMTYPETRIFAN:
            return D3DPT_TRIANGLEFAN;
        case rwPRIMTYPEPOINTLIST:
            return D3DPT_POINTLIST;
        default:
            return static_cast<D3DPRIMITIVETYPE>(0);
    }
}

// Incomplete primitives are dropped: 7 vertices make 2 separate triangles, and 5 make a strip or
// fan of 3.
RwUInt32 _rwD3D8ImPrimitiveCount(D3DPRIMITIVETYPE type, RwUInt32 n)
{
    switch (type)
    {
        case D3DPT_POINTLIST:
            return n;
        case D3DPT_LINELIST:
            return n / 2;
        case D3DPT_LINESTRIP:
            return n > 0 ? n - 1 : 0;
        case D3DPT_TRIANGLELIST:
            return n / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            // The test keeps the unsigned subtraction from wrapping: 1 vertex gives 0, not
            // 0xFFFFFFFF.
            return n > 1 ? n - 2 : 0;
        default:
            return 0;
    }
}

RwBool RwD3D8Im2DRenderLine(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1,
                            RwInt32 vert2)
{
    if (device() == nullptr || vertices == nullptr || vert1 < 0 || vert2 < 0 ||
        vert1 >= numVertices || vert2 >= numVertices)
        return 0;
    // Vertex 70000 would narrow to 4464, so the results are compared with the original numbers
    // before they are used.
    const RwImVertexIndex order[2] = {static_cast<RwImVertexIndex>(vert1),
                                      static_cast<RwImVertexIndex>(vert2)};
    // Indices of 16 bits cannot name every vertex of a larger array.
    if (order[0] != vert1 || order[1] != vert2) return 0;
    return drawVertices(D3DPT_LINELIST, vertices, order, 2);
}

RwBool RwD3D8Im2DRenderTriangle(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1,
                                RwInt32 vert2, RwInt32 vert3)
{
    if (device() == nullptr || vertices == nullptr || vert1 < 0 || vert2 < 0 || vert3 < 0 ||
        vert1 >= numVertices || vert2 >= numVertices || vert3 >= numVertices)
        return 0;
    const RwImVertexIndex order[3] = {static_cast<RwImVertexIndex>(vert1),
                                      static_cast<RwImVertexIndex>(vert2),
                                      static_cast<RwImVertexIndex>(vert3)};
    if (order[0] != vert1 || order[1] != vert2 || order[2] != vert3) return 0;
    return drawVertices(D3DPT_TRIANGLELIST, vertices, order, 3);
}

RwBool RwD3D8Im2DRenderPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices,
                                 RwInt32 numVertices)
{
    const D3DPRIMITIVETYPE type = _rwD3D8ImPrimitiveType(primType);
    // The count must be positive before the cast to unsigned, or -1 would ask for 4294967295
    // vertices.
    if (device() == nullptr || vertices == nullptr || numVertices <= 0 || type == 0) return 0;
    return drawVertices(type, vertices, nullptr, static_cast<RwUInt32>(numVertices));
}

RwBool RwD3D8Im2DRenderIndexedPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices,
                                        RwInt32 numVertices, RwImVertexIndex* indices,
                                        RwInt32 numIndices)
{
    const D3DPRIMITIVETYPE type = _rwD3D8ImPrimitiveType(primType);
    if (device() == nullptr || vertices == nullptr || indices == nullptr || numVertices <= 0 ||
        numIndices <= 0 || type == 0)
        return 0;
    const RwUInt32 n = static_cast<RwUInt32>(numVertices);
    const RwUInt32 k = static_cast<RwUInt32>(numIndices);
    // Both ways of drawing read vertices[index] for every index.
    if (!indicesInRange(indices, k, n)) return 0;

    // Few indices: cheaper to write the vertices they name in their order.
    if (k <= n) return drawVertices(type, vertices, indices, k);

    // Reached with more indices than vertices, such as a quad of 4 vertices and 6 indices. A
    // missing index buffer or more than 10000 indices refuse the draw before any vertex is
    // reserved.
    if (state.indexBuffer == nullptr || k > rwD3D8IM2DMAXINDICES) return 0;
    Reservation r = reserve(n);
    if (r.data == nullptr) return 0;
    writeVertices(r.data, vertices, nullptr, n);
    r.buffer->Unlock();

    DWORD flags = appendLock;
    // Indices wrap as the vertices do: at position 9998, 6 more pass 10000 and restart at 0 with a
    // discard.
    if (state.indexPosition + k > rwD3D8IM2DMAXINDICES)
    {
        state.indexPosition = 0;
        flags = discardLock;
    }
    BYTE* data = nullptr;
    if (!succeeded(state.indexBuffer->Lock(state.indexPosition * sizeof(RwImVertexIndex),
                                           k * sizeof(RwImVertexIndex), &data, flags)) ||
        data == nullptr)
    {
        // The vertices are already in the buffer, so their room counts as used although nothing
        // was drawn.
        state.vertexPosition += n;
        return 0;
    }
    std::memcpy(data, indices, std::size_t{k} * sizeof(RwImVertexIndex));
    state.indexBuffer->Unlock();
    setDrawStates();
    // The device adds this base to the indices, so the caller's zero-based ones can be copied
    // unchanged: at position 200, index 3 reads vertex 203.
    RwD3D8SetIndices(state.indexBuffer, state.vertexPosition);
    RwD3D8FlushRenderStates();
    const HRESULT result = device()->DrawIndexedPrimitive(type, 0, n, state.indexPosition,
                                                          _rwD3D8ImPrimitiveCount(type, k));
    state.indexPosition += k;
    state.vertexPosition += n;
    return succeeded(result) ? 1 : 0;
}

RwBool RwD3D8Im2DOpen()
{
    IDirect3DDevice8* d = device();
    if (d == nullptr) return 0;
    // Earlier buffers are dropped first, so opening twice does not leak them.
    releaseBuffers();
    // With hardware vertex processing the dynamic vertex buffers serve 2D as
    // well; only a software-processing device with room to spare gets its own.
    if (!(RwD3D8Device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
        d->GetAvailableTextureMem() > ownBufferMinTextureMemory)
    {
        // A failure here is not fatal: the flag stays 0 and draws use the dynamic vertex buffers.
        IDirect3DVertexBuffer8* buffer = nullptr;
        if (succeeded(d->CreateVertexBuffer(rwD3D8IM2DVERTEXBUFFERSIZE, bufferUsage, rwD3D8IM2DFVF,
                                            D3DPOOL_DEFAULT, &buffer)) &&
            buffer != nullptr)
        {
            state.ownVertexBuffer = 1;
            state.vertexBuffer = buffer;
        }
        else if (buffer != nullptr)
        {
            buffer->Release();
        }
    }
    IDirect3DIndexBuffer8* indices = nullptr;
    if (!succeeded(d->CreateIndexBuffer(rwD3D8IM2DMAXINDICES * sizeof(RwImVertexIndex), bufferUsage,
                                        D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices)) ||
        indices == nullptr)
    {
        if (indices != nullptr) indices->Release();
        // The index buffer is required, so a vertex buffer just made is given back too and the
        // open fails.
        releaseBuffers();
        return 0;
    }
    state.indexBuffer = indices;
    return 1;
}

// Direct3D cannot reset a device while default-pool buffers exist, so this has to run before a
// reset as well as at stop.
void RwD3D8Im2DClose()
{
    releaseBuffers();
}

const RwD3D8Im2DState* _rwD3D8Im2DGetState()
{
    return &state;
}
