// The driver's copy of the device state it changes most: shaders, stream and
// indices, transforms, material and lights, so that setting a value already on
// the device costs no device call; the vertex-buffer pool and the appending
// dynamic vertex buffers; pixel shaders; frustum tests; format checks.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwmatrix.h"
#include "platform/d3d8/d3d8.h"

// A material's lighting coefficients.
constexpr RwUInt32 rwD3D8UNKNOWN = 0xFFFFFFFFu;
constexpr RwUInt32 rwD3D8TRANSFORMSLOTS = 260;
constexpr RwUInt32 rwD3D8DYNAMICSLOTS = 4;
constexpr RwUInt32 rwD3D8DYNAMICSIZE = 0x40000;

// Shaders, stream, indices and draws.
RwBool RwD3D8SetVertexShader(RwUInt32 handle);
RwBool RwD3D8SetPixelShader(RwUInt32 handle);
RwBool RwD3D8SetStreamSource(RwUInt32 stream, IDirect3DVertexBuffer8* buffer, RwUInt32 stride);
RwBool RwD3D8SetIndices(IDirect3DIndexBuffer8* buffer, RwUInt32 baseVertexIndex);
RwBool RwD3D8DrawIndexedPrimitive(RwUInt32 primitiveType, RwUInt32 minIndex, RwUInt32 numVertices,
                                  RwUInt32 startIndex, RwUInt32 numIndices);
RwBool RwD3D8DrawPrimitive(RwUInt32 primitiveType, RwUInt32 startVertex, RwUInt32 numVertices);

// Transforms and material.
RwBool RwD3D8SetTransform(RwUInt32 state, const D3DMATRIX* matrix);
void RwD3D8GetTransform(RwUInt32 state, D3DMATRIX* matrix);
RwBool RwD3D8SetTransformWorld(const RwMatrix* matrix);
RwBool RwD3D8SetSurfaceProperties(const RwColorRGBA* color, const RwSurfaceProperties* surfaceProps,
                                  RwBool modulate);
void RwD3D8TransformCacheReset();

// The sum of the ambient lights (red, green, blue), set by the lighting code.
extern RwRGBAReal RwD3D8AmbientLight;

// Lights.
RwBool RwD3D8SetLight(RwInt32 index, const D3DLIGHT8* light);
RwBool RwD3D8EnableLight(RwInt32 index, RwUInt32 enable);
RwInt32 _rwD3D8LightCount();

// Buffers and shaders.
RwBool RwD3D8CreateVertexBuffer(RwUInt32 fvf, RwUInt32 size, IDirect3DVertexBuffer8** location);
void RwD3D8DestroyVertexBuffer(IDirect3DVertexBuffer8* buffer);
RwBool RwD3D8DynamicVertexBufferLock(RwUInt32 vertexSize, RwUInt32 numVertex,
                                     IDirect3DVertexBuffer8** vertexBufferOut, void** vertexDataOut,
                                     RwUInt32* baseIndexOut);
RwBool RwD3D8DynamicVertexBufferUnlock(IDirect3DVertexBuffer8* buffer);
RwBool RwD3D8DynamicVertexBuffersCreate();
void RwD3D8DynamicVertexBuffersRelease();
RwBool RwD3D8CreateIndexBuffer(RwUInt32 numIndices, IDirect3DIndexBuffer8** buffer);
RwBool RwD3D8CreatePixelShader(const RwUInt32* function, RwUInt32* handle);
void RwD3D8DeletePixelShader(RwUInt32 handle);
RwBool RwD3D8SetPixelShaderConstant(RwUInt32 reg, const void* data, RwUInt32 count);
const D3DCAPS8* RwD3D8GetCaps();

// Frustum tests: 1 when the volume lies wholly inside the camera's frustum.
RwBool RwD3D8CameraIsSphereFullyInsideFrustum(const RwCamera* camera,
                                              const RwBoundingSphere* sphere);
RwBool RwD3D8CameraIsBBoxFullyInsideFrustum(const RwCamera* camera, const RwBBox* box);

// Format checks against the open device's adapter and display format.
RwBool RwD3D8CheckDepthStencilFormat(D3DFORMAT format);
RwBool RwD3D8CheckTextureFormat(D3DFORMAT format);
RwBool RwD3D8CheckRenderTargetFormat(D3DFORMAT format);
RwBool RwD3D8CheckCubeTextureFormat(D3DFORMAT format);

// The cache reset; returns the device.
IDirect3DDevice8* RwD3D8ResetCacheGetD3DDevice();

// Device start and stop (rwd3d8device.cpp).
void _rwD3D8CacheReset();             // every cached value unknown, transforms and lights reset
RwBool _rwD3D8VertexBufferPoolOpen(); // the pool's record free list
void RwD3D8VertexBuffersDestroyAll(); // releases every pooled buffer and the records
void RwD3D8PixelShadersDestroyAll();  // deletes the listed shaders and frees the records
void _rwD3D8CacheClose();             // transform blocks and the light array

// For tests and the recovery code: the dynamic slots and the pool.
struct RwD3D8DynamicSlot
{
    RwUInt32 used;
    RwUInt32 capacity;
    IDirect3DVertexBuffer8* buffer;
};
const RwD3D8DynamicSlot* _rwD3D8DynamicSlot(RwUInt32 index);
RwUInt32 _rwD3D8DynamicCurrentSlot();
// Pooled buffers alive (held or released for reuse).
RwUInt32 _rwD3D8PooledBufferCount();
