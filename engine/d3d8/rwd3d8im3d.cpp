/*
 * Draws immediate-mode 3D batches unlit and manages the index buffer they go through. In a
 * pipeline run the instance node stores the batch pointer, and the submit node after it sets the
 * states, uploads the vertices and draws, falling back to the caller's arrays. The attach function
 * puts wrappers in the driver's 2D open and close slots, so one call handles both the 2D buffers
 * and the index buffer. Batch, index position and last upload live in one module-wide state, so
 * two runs must not overlap.
 */
#include "engine/d3d8/rwd3d8im3d.h"

#include "engine/core/rwerror.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8renderstate.h"

#include <cstring>

namespace
{
constexpr DWORD appendLock = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
constexpr DWORD discardLock = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
constexpr DWORD indexUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
constexpr RwUInt32 texturedFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x142
constexpr RwUInt32 plainFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;                  // 0x42
// Describes the batch's vertices as they lie in the caller's memory: 12 bytes of position, 12 of
// normal, 4 of colour and 8 of texture coordinates.
constexpr RwUInt32 callerFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Draws of this many indices or fewer expand their vertices instead.
constexpr RwUInt32 expandLimit = 8;

RwD3D8Im3DState state = {};
// The immediate-mode module holds the index buffer, so a device reset gives
// it back afterwards.
bool indexBufferWanted = false;

// A definition with a name and a body, nothing else.
RwNodeDefinition nodeDefinition(const RwChar* name, RwNodeBodyFn body)
{
    RwNodeDefinition def{};
    def.name = name;
    def.nodeBody = body;
    return def;
}

RwNodeDefinition instanceNode = nodeDefinition("ImmInstance.csl", RwD3D8Im3DInstanceNode);
RwNodeDefinition submitNode = nodeDefinition("nodeD3D8SubmitNoLight.csl", RwD3D8Im3DSubmitNode);

bool succeeded(HRESULT result)
{
    return result >= 0;
}

IDirect3DDevice8* device()
{
    return RwD3D8Device.device;
}

// Overwrites the stored pointer, so a caller must first release the old buffer or find it null.
// Without hardware transform and lighting the processor reads the indices, which suits system
// memory.
bool createIndexBuffer()
{
    state.indexPosition = 0;
    const D3DPOOL pool = (RwD3D8Device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
                             ? D3DPOOL_DEFAULT
                             : D3DPOOL_SYSTEMMEM;
    IDirect3DIndexBuffer8* buffer = nullptr;
    if (device() == nullptr ||
        !succeeded(device()->CreateIndexBuffer(rwD3D8IM3DMAXINDICES * sizeof(RwImVertexIndex),
                                               indexUsage, D3DFMT_INDEX16, pool, &buffer)) ||
        buffer == nullptr)
    {
        if (buffer != nullptr) buffer->Release();
        return false;
    }
    state.indexBuffer = buffer;
    return true;
}

void releaseIndexBuffer()
{
    if (state.indexBuffer != nullptr) state.indexBuffer->Release();
    state.indexBuffer = nullptr;
    state.indexPosition = 0;
}

// What device start, stop and the reset sequences call: the 2D buffers, and
// the immediate-mode index buffer while the module holds one.
RwBool openBuffers()
{
    if (!RwD3D8Im2DOpen()) return 0;
    // Brings the index buffer back after a reset if the module had one. If that fails, the 2D
    // buffers are closed again, so a failed open leaves neither behind.
    if (indexBufferWanted && state.indexBuffer == nullptr && !createIndexBuffer())
    {
        RwD3D8Im2DClose();
        return 0;
    }
    return 1;
}

// Leaves the wanted flag as it is, which is how the next open knows whether to make the index
// buffer again.
void closeBuffers()
{
    RwD3D8Im2DClose();
    releaseIndexBuffer();
}

const RwIm3DDeviceHooks hooks = {RwIm3DGetInstanceNode, RwD3D8GetIm3DSubmitNode,
                                 RwD3D8Im3DCreateIndexBuffer, RwD3D8Im3DDestroyIndexBuffer};

// The batch's vertices as the device's smaller vertices: position, colour
// and, when textured, the texture coordinates; the normal is dropped.
void shrink(BYTE* out, const RwIm3DVertex* vertices, const RwImVertexIndex* order, RwUInt32 count,
            bool textured)
{
    // Position and colour take 12 + 4 = 16 bytes, and two texture coordinates of 4 make it 24. The
    // upload uses the same strides, and they must match the vertex format that the submit node
    // sets.
    const RwUInt32 stride = textured ? 24 : 16;
    for (RwUInt32 i = 0; i < count; ++i, out += stride)
    {
        const RwIm3DVertex& v = vertices[order != nullptr ? order[i] : i];
        std::memcpy(out, &v.objVertex, 12);
        std::memcpy(out + 12, &v.color, 4);
        if (textured)
        {
            std::memcpy(out + 16, &v.u, 4);
            std::memcpy(out + 20, &v.v, 4);
        }
    }
}

// Uploads count vertices into a dynamic vertex buffer; false when no lock.
bool upload(const RwIm3DBatch& b, const RwImVertexIndex* order, RwUInt32 count, bool textured)
{
    const RwUInt32 stride = textured ? 24 : 16;
    IDirect3DVertexBuffer8* buffer = nullptr;
    void* data = nullptr;
    RwUInt32 base = 0;
    if (!RwD3D8DynamicVertexBufferLock(stride, count, &buffer, &data, &base) || data == nullptr)
        return false;
    shrink(static_cast<BYTE*>(data), b.vertices, order, count, textured);
    RwD3D8DynamicVertexBufferUnlock(buffer);
    // The draw that follows takes its start from this base, since the lock may have placed the
    // vertices behind those of other draws.
    state.vertexBuffer = buffer;
    state.baseVertexIndex = base;
    RwD3D8SetStreamSource(0, buffer, stride);
    return true;
}

// Draws the caller's vertices from its own memory.
void drawFromCaller(const RwIm3DBatch& b, D3DPRIMITIVETYPE type, RwUInt32 primitives,
                    const RwImVertexIndex* indices)
{
    // Direct3D leaves stream 0 unset after a draw from user memory, and the index buffer too after
    // an indexed one. Clearing both through the wrappers first keeps their last settings in step
    // with the device.
    RwD3D8SetVertexShader(callerFVF);
    RwD3D8SetStreamSource(0, nullptr, 0);
    RwD3D8SetIndices(nullptr, 0);
    RwD3D8FlushRenderStates();
    if (indices == nullptr)
        device()->DrawPrimitiveUP(type, primitives, b.vertices, sizeof(RwIm3DVertex));
    else
        device()->DrawIndexedPrimitiveUP(type, 0, b.numVertices, primitives, indices,
                                         D3DFMT_INDEX16, b.vertices, sizeof(RwIm3DVertex));
}

// The indexed draw through the immediate-mode index buffer; false when a
// buffer could not be used or the device refused.
bool drawThroughIndexBuffer(const RwIm3DBatch& b, D3DPRIMITIVETYPE type, RwUInt32 primitives,
                            bool textured)
{
    const RwUInt32 k = b.numIndices;
    // A false answer sends the batch to the draw from the caller's arrays, so 70000 indices are
    // still submitted.
    if (state.indexBuffer == nullptr || k > rwD3D8IM3DMAXINDICES) return false;
    if (!upload(b, nullptr, b.numVertices, textured)) return false;
    DWORD flags = appendLock;
    // At position 65000, 535 more indices are still appended, while 600 would pass 65535 and
    // restart at 0 with a discard.
    if (state.indexPosition + k > rwD3D8IM3DMAXINDICES)
    {
        state.indexPosition = 0;
        flags = discardLock;
    }
    BYTE* data = nullptr;
    if (!succeeded(state.indexBuffer->Lock(state.indexPosition * sizeof(RwImVertexIndex),
                                           k * sizeof(RwImVertexIndex), &data, flags)) ||
        data == nullptr)
        return false;
    std::memcpy(data, b.indices, std::size_t{k} * sizeof(RwImVertexIndex));
    state.indexBuffer->Unlock();
    RwD3D8SetIndices(state.indexBuffer, state.baseVertexIndex);
    RwD3D8FlushRenderStates();
    const HRESULT result =
        device()->DrawIndexedPrimitive(type, 0, b.numVertices, state.indexPosition, primitives);
    // Moves on even when the device refused the draw, as the indices are already written.
    state.indexPosition += k;
    return succeeded(result);
}
} // namespace

RwNodeDefinition* RwIm3DGetInstanceNode()
{
    return &instanceNode;
}

RwNodeDefinition* RwD3D8GetIm3DSubmitNode()
{
    return &submitNode;
}

RwInt32 RwD3D8Im3DInstanceNode(RwPipelineNode*, const RwPipelineNodeParam* params)
{
    // Stores just the pointer, so the batch must stay alive until the submit node has run. Without
    // parameters the earlier batch is forgotten and the submit node does nothing.
    state.batch = params != nullptr ? static_cast<const RwIm3DBatch*>(params->dataParam) : nullptr;
    return 1;
}

RwInt32 RwD3D8Im3DSubmitNode(RwPipelineNode*, const RwPipelineNodeParam*)
{
    const RwIm3DBatch* batch = state.batch;
    if (batch == nullptr || device() == nullptr) return 1;
    const RwIm3DBatch& b = *batch;
    const bool textured = (b.flags & rwIM3D_VERTEXUV) != 0;
    const RwUInt32 fvf = textured ? texturedFVF : plainFVF;

    RwD3D8SetVertexAlphaEnable((b.flags & rwIM3D_ALLOPAQUE) ? 0 : 1);
    RwD3D8SetTransformWorld(b.matrix);
    RwD3D8SetRenderState(D3DRS_LIGHTING, 0);
    RwD3D8SetRenderState(D3DRS_NORMALIZENORMALS, 0);
    RwD3D8SetRenderState(D3DRS_CLIPPING, (b.flags & rwIM3D_NOCLIP) ? 0 : 1);
    RwD3D8SetPixelShader(0);
    RwD3D8SetVertexShader(fvf);

    // This check comes after the states are set, so an empty batch still changes them.
    if (b.numVertices == 0 || b.vertices == nullptr) return 1;
    const D3DPRIMITIVETYPE type = _rwD3D8ImPrimitiveType(static_cast<RwInt32>(b.primType));
    // Point lists have no immediate-mode pipeline; nothing else draws here.
    if (type == 0 || type == D3DPT_POINTLIST) return 1;

    if (b.indices == nullptr || b.numIndices == 0)
    {
        const RwUInt32 primitives = _rwD3D8ImPrimitiveCount(type, b.numVertices);
        // A failed upload and a refused draw both fall through to the caller's memory.
        if (upload(b, nullptr, b.numVertices, textured))
        {
            RwD3D8FlushRenderStates();
            if (succeeded(device()->DrawPrimitive(type, state.baseVertexIndex, primitives)))
                return 1;
        }
        drawFromCaller(b, type, primitives, nullptr);
        return 1;
    }

    const RwUInt32 k = b.numIndices;
    // Every way of drawing below reads vertices[index].
    for (RwUInt32 i = 0; i < k; ++i)
        if (b.indices[i] >= b.numVertices)
        {
            // Refuses the whole batch before anything is uploaded; with 4 vertices, index 4 is
            // already too high.
            RwErrorRecord(rwCOREPLUGINID, rwERRIM3DBADINDEX);
            return 0;
        }
    const RwUInt32 primitives = _rwD3D8ImPrimitiveCount(type, k);
    // Six indices into 100 vertices upload 6 vertices in index order and need no index buffer,
    // while six into 4 vertices use it. If the short way fails, the caller's arrays come next, not
    // the index buffer.
    if (k <= b.numVertices && k <= expandLimit)
    {
        if (upload(b, b.indices, k, textured))
        {
            RwD3D8FlushRenderStates();
            if (succeeded(device()->DrawPrimitive(type, state.baseVertexIndex, primitives)))
                return 1;
        }
    }
    else if (drawThroughIndexBuffer(b, type, primitives, textured))
    {
        return 1;
    }
    drawFromCaller(b, type, primitives, b.indices);
    return 1;
}

RwBool RwD3D8Im3DCreateIndexBuffer()
{
    // Releasing first lets a second call replace the buffer without leaking it.
    releaseIndexBuffer();
    if (!createIndexBuffer()) return 0;
    // Set after success, so a failed first creation does not make later device opens try for the
    // buffer.
    indexBufferWanted = true;
    return 1;
}

void RwD3D8Im3DDestroyIndexBuffer()
{
    releaseIndexBuffer();
    // Cleared so that a later reset does not bring the buffer back.
    indexBufferWanted = false;
    // The batch lives in the module that is closing.
    state.batch = nullptr;
}

// Has to run before the device starts, since the start opens whatever the slots hold at that time.
void _rwD3D8ImmediateModeAttach()
{
    RwD3D8Parts.im2DOpen = openBuffers;
    RwD3D8Parts.im2DClose = closeBuffers;
    _rwIm3DSetDeviceHooks(&hooks);
}

const RwD3D8Im3DState* _rwD3D8Im3DGetState()
{
    return &state;
}
