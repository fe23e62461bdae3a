// Static vertex data of many objects shares a few large managed vertex buffers
// per vertex format: each object takes a range of vertices and gives it back;
// free ranges of a buffer merge again, and buffers live until the pool closes.
#pragma once

#include "engine/core/rwtypes.h"
#include "platform/d3d8/d3d8.h"

// Bytes per vertex of an FVF code.
RwUInt32 RwD3D8GetFVFStride(RwUInt32 fvf);

// The lowest of `count` indices and the number of vertices from it to the
// highest; both 0 for no indices.
void RwD3D8GetVertexIndexRange(const RwUInt16* indices, RwUInt32 count, RwUInt32* numVertices,
                               RwUInt32* lowestIndex);

// Takes `size` bytes (whole vertices) from a buffer of the FVF code's format.
// The caller writes its vertices at byte baseIndex x stride of *vertexBuffer
// and draws with baseIndex as its first vertex. 0 when no buffer could be
// made, the code has no vertex size, or the pool is not open.
RwBool RwD3D8VertexBufferAlloc(RwUInt32 fvf, RwUInt32 size, IDirect3DVertexBuffer8** vertexBuffer,
                               RwUInt32* baseIndex);
// Gives a range back to the pool of the FVF code, or to the pool keyed by a
// vertex size (used for vertices drawn with shader handles).
void RwD3D8VertexBufferFree(RwUInt32 fvf, RwUInt32 size, IDirect3DVertexBuffer8* vertexBuffer,
                            RwUInt32 baseIndex);
void RwD3D8VertexBufferFreeByStride(RwUInt32 stride, RwUInt32 size,
                                    IDirect3DVertexBuffer8* vertexBuffer, RwUInt32 baseIndex);

// Opened and closed with the atomic pipeline; closing releases every buffer.
RwBool RwD3D8VertexBufferPoolOpen();
void RwD3D8VertexBufferPoolClose();

// Inspection, for tests and diagnostics. Keys are the FVF code, or the vertex
// size << 16 for the pool keyed by size.
struct RwD3D8VertexBufferRange
{
    RwUInt32 offset; // bytes from the start of the buffer
    RwUInt32 size;   // bytes
    IDirect3DVertexBuffer8* vertexBuffer;
};
// Copies up to `capacity` free ranges of a key's pool, in list order, and
// answers how many there are.
RwUInt32 _rwD3D8VertexBufferPoolGetFreeRanges(RwUInt32 key, RwD3D8VertexBufferRange* out,
                                              RwUInt32 capacity);
// Buffers a key's pool holds.
RwUInt32 _rwD3D8VertexBufferPoolCountBuffers(RwUInt32 key);
