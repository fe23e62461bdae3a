// Immediate-mode 2D on the device: screen-space vertices drawn through the
// four 2D slots of the device record. Vertices are appended to a vertex
// buffer with no-overwrite locks (the driver's own buffer, or the dynamic
// vertex buffers when it has none) and indices to a 2D index buffer; a buffer
// is discarded only when the next draw does not fit.
#pragma once

#include "engine/core/rwengine.h"
#include "engine/core/rwtypes.h"
#include "platform/d3d8/d3d8.h"

#include <cstddef>

// The vertex the callers fill. The device reads it as it stands (transformed
// position, diffuse colour, one set of texture coordinates).
struct RwIm2DVertex
{
    RwReal x; // screen position in pixels
    RwReal y;
    RwReal z;               // depth
    RwReal rhw;             // reciprocal of the homogeneous w
    RwUInt32 emissiveColor; // ARGB
    RwReal u;
    RwReal v;
};

static_assert(sizeof(RwIm2DVertex) == 28 && offsetof(RwIm2DVertex, emissiveColor) == 16 &&
                  offsetof(RwIm2DVertex, u) == 20,
              "the device reads 2D vertices in this layout");

constexpr RwUInt32 rwD3D8IM2DFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x144
constexpr RwUInt32 rwD3D8IM2DVERTEXBUFFERSIZE = 0x40000;
constexpr RwUInt32 rwD3D8IM2DMAXVERTICES = rwD3D8IM2DVERTEXBUFFERSIZE / sizeof(RwIm2DVertex);
constexpr RwUInt32 rwD3D8IM2DMAXINDICES = 10000;

// The 2D drawing state, module-wide.
struct RwD3D8Im2DState
{
    RwUInt32 ownVertexBuffer; // 1 when the driver made its own vertex buffer
    // The own buffer, or the dynamic buffer of the last dynamic lock.
    IDirect3DVertexBuffer8* vertexBuffer;
    // The next free vertex of the own buffer, or the base vertex index of the
    // last dynamic lock.
    RwUInt32 vertexPosition;
    IDirect3DIndexBuffer8* indexBuffer;
    RwUInt32 indexPosition; // the next free index
};

// The draws of the device record; each answers 1 when the device took the
// draw. A draw naming a vertex outside the array is refused.
RwBool RwD3D8Im2DRenderLine(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1,
                            RwInt32 vert2);
RwBool RwD3D8Im2DRenderTriangle(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1,
                                RwInt32 vert2, RwInt32 vert3);
RwBool RwD3D8Im2DRenderPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices,
                                 RwInt32 numVertices);
RwBool RwD3D8Im2DRenderIndexedPrimitive(RwPrimitiveType primType, RwIm2DVertex* vertices,
                                        RwInt32 numVertices, RwImVertexIndex* indices,
                                        RwInt32 numIndices);

// Engine primitive types on the device: the Direct3D type (0 for none) and
// the number of primitives n vertices or indices make.
D3DPRIMITIVETYPE _rwD3D8ImPrimitiveType(RwInt32 primType);
RwUInt32 _rwD3D8ImPrimitiveCount(D3DPRIMITIVETYPE type, RwUInt32 n);

// Device start and stop, and around a device reset: the 2D buffers.
RwBool RwD3D8Im2DOpen();
void RwD3D8Im2DClose();

// The state, for tests.
const RwD3D8Im2DState* _rwD3D8Im2DGetState();
