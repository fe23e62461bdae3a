/*
 * Draws skinned atomics through Direct3D 8 by blending their vertices on the CPU and handing the
 * result to a render callback. Opening the plugin builds the pipelines and one matrix cache, which
 * all skinned atomics share. For each draw, RwSkinAtomicInstance finds or remakes the instanced
 * data, RwSkinAtomicSkin fills a vertex buffer with the blended vertices or the bind pose, and
 * then lights, world matrix and render callback follow in that order. Blended vertices go to the
 * frame's dynamic buffer when possible, otherwise to a static range kept with the instanced data.
 * Blending works in the atomic's own space, so the world matrix is still applied by the device
 * afterwards.
 */
#include "engine/plugins/rpskind3d8.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8cpu.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpmatfxd3d8.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpd3d8lights.h"
#include "engine/world/rpd3d8vertexbuffer.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define POMEL_SKIN_HAVE_SSE 1
#else
#define POMEL_SKIN_HAVE_SSE 0
#endif

namespace
{
constexpr RwUInt32 cacheHint = rwMEMHINTDUR_ENGINE | rwID_SKINPLUGIN;
// Used to ask the engine whether the material-effects plugin is attached; without it the second
// pipeline is not made.
constexpr RwUInt32 matfxPluginId = 0x120;

// One instance serves the whole plugin. The first open fills it and the last close empties it,
// apart from the device state and the blend path, which stay as they were.
struct PluginState
{
    // Nested opens are counted, and resources are made on the step from 0 to 1 and freed on the
    // step back to 0.
    RwInt32 openCount = 0;
    RwPipeline* pipelines[2] = {nullptr, nullptr}; // sub-types 1 and 2
    RwSkinDeviceState device{};
    // The pointer that was allocated and must be freed; `cache` is the first 16-byte boundary
    // inside it and is never freed itself.
    void* cacheBlock = nullptr;
    RwMatrix* cache = nullptr;
    // What the cache holds: the matrices of this skin, hierarchy and atomic
    // frame at this render frame.
    bool keyValid = false;
    // The key's pointers are compared and never followed, so they may outlive what they point at.
    const RwHierarchy* keyHierarchy = nullptr;
    RwUInt16 keyFrameCounter = 0;
    const RwFrame* keyAtomicFrame = nullptr;
    const RwSkin* keySkin = nullptr;
    // Goes up each time the matrices are computed for a draw, which shows how often the key spared
    // that work.
    RwUInt32 cacheFills = 0;
    RwInt32 blendPath = rwSKINBLENDAUTO;
};
PluginState state;

void setupLights(RwAtomic* atomic)
{
    RwD3D8AtomicSetupLights(atomic);
}

// Puts the default render callback in the node; makePipeline replaces it once the pipeline is
// unlocked.
RwInt32 nodeInit(RwPipelineNode* node)
{
    *static_cast<RwSkinNodeCallbacks*>(node->privateData) = {RwD3D8DefaultRenderCallback,
                                                             setupLights};
    return 1;
}

// The private data size has to match the structure nodeInit writes and RwSkinAtomicInstance reads.
RwNodeDefinition makeDefinition()
{
    RwNodeDefinition def{};
    def.name = "nodeD3D8SkinAtomicAllInOne.csl";
    def.nodeBody = RwSkinAtomicInstance;
    def.pipelineNodeInit = nodeInit;
    def.privateDataSize = sizeof(RwSkinNodeCallbacks);
    return def;
}
RwNodeDefinition skinNode = makeDefinition();

// Returns a finished pipeline or null; a pipeline that fails half way is destroyed here, so the
// caller has nothing to undo.
RwPipeline* makePipeline(RwInt32 subType, RwD3D8RenderCallback render)
{
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = rwID_SKINPLUGIN;
    pipeline->pluginData = static_cast<std::uintptr_t>(subType);
    if (RwPipelineLock(pipeline) == nullptr ||
        RwPipelineAddFragment(pipeline, nullptr, &skinNode, nullptr) == nullptr ||
        RwPipelineUnlock(pipeline) == nullptr)
    {
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    // The node is looked up after the unlock, when the pipeline has its own copy of the node with
    // private data; the shared definition cannot hold a callback per pipeline.
    if (RwPipelineNode* node = RwPipelineFindNamedNode(pipeline, skinNode.name, nullptr, nullptr))
        static_cast<RwSkinNodeCallbacks*>(node->privateData)->render = render;
    return pipeline;
}

// Serves both the last close and an open that failed part way, so some of these may never have
// been made. Clearing the pointers and the key lets a later open start afresh.
void destroyAll()
{
    for (RwPipeline*& p : state.pipelines)
    {
        if (p != nullptr) RwPipelineDestroy(p);
        p = nullptr;
    }
    _rwSkinFreeListClose();
    RwFree(state.cacheBlock);
    state.cacheBlock = nullptr;
    state.cache = nullptr;
    state.keyValid = false;
}

// Vertex layout of a geometry's instanced vertices.
struct VertexFormat
{
    RwUInt32 fvf;
    RwUInt32 stride;
    RwUInt32 colorOffset;
    RwUInt32 texOffset;
    RwUInt32 numSets;
};

// Lays fields out in the order Direct3D fixes for such formats: position, normal, diffuse colour,
// texture coordinates. With normals, pre-lit colours and one coordinate set the colour lies at 24,
// the coordinates at 28, and the stride is 12 + 12 + 4 + 8 = 36.
VertexFormat vertexFormat(const RwGeometry* g)
{
    // A set count outside 1 to rwMAXTEXTURECOORDS is taken as no sets, which keeps the stride and
    // the loops over the sets bounded.
    const RwUInt32 sets = g->numTexCoordSets >= 1 && g->numTexCoordSets <= rwMAXTEXTURECOORDS
                              ? static_cast<RwUInt32>(g->numTexCoordSets)
                              : 0;
    VertexFormat f{D3DFVF_XYZ, 12, 0, 0, sets};
    if (g->flags & rwGEOMETRYNORMALS)
    {
        f.fvf |= D3DFVF_NORMAL;
        f.stride += 12;
    }
    f.colorOffset = f.stride;
    if (g->flags & rwGEOMETRYPRELIT)
    {
        f.fvf |= D3DFVF_DIFFUSE;
        f.stride += 4;
    }
    f.texOffset = f.stride;
    f.fvf |= sets << D3DFVF_TEXCOUNT_SHIFT;
    // Each set is two floats, the default size when the format has no further texture bits.
    f.stride += 8 * sets;
    return f;
}

// What the instanced data keeps after its records: the vertices it was made
// for and the static range, when it has one.
struct InstanceTail
{
    // The vertex count, format and stride must not change while a range is held, because
    // releaseRange works out the size to give back from them.
    RwUInt32 numVertices;
    RwUInt32 fvf;
    RwUInt32 stride;
    IDirect3DVertexBuffer8* range; // null: no static range
    RwUInt32 rangeOffset;          // first vertex of the range in its buffer
    // Set once the bind pose is written and cleared when the range is new or blended over, so
    // unblended draws need not lock the buffer again.
    RwBool rangeHoldsBindPose;
};

// Also the offset of the tail within the instanced data, so the allocation and tailOf must both go
// through this.
std::size_t recordsSize(RwUInt32 numMeshes)
{
    return sizeof(RwD3D8InstanceData) + numMeshes * sizeof(RwD3D8InstanceRecord);
}

// Depends on data->numMeshes being set already; with the zero of freshly cleared data the tail
// would fall on top of the first record.
InstanceTail* tailOf(RwResourceEntry* entry)
{
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    return reinterpret_cast<InstanceTail*>(reinterpret_cast<RwUInt8*>(data) +
                                           recordsSize(data->numMeshes));
}

// Copies bytes because a field inside a vertex has no type or alignment the compiler may rely on.
void put(RwUInt8* at, const void* value, std::size_t size)
{
    std::memcpy(at, value, size);
}

bool releaseRange(InstanceTail* tail)
{
    // No range is a normal state: atomics blended into the dynamic buffer hold none.
    if (tail->range == nullptr) return false;
    RwD3D8VertexBufferFree(tail->fvf, tail->numVertices * tail->stride, tail->range,
                           tail->rangeOffset);
    tail->range = nullptr;
    return true;
}

// Points every record at a buffer whose vertex 0 is at `base`.
void pointRecords(RwResourceEntry* entry, IDirect3DVertexBuffer8* buffer, RwUInt32 base,
                  RwUInt8 isStatic)
{
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        records[i].vertexBuffer = buffer;
        // Index buffers count from the mesh's lowest vertex, so that vertex is added back here. A
        // mesh using vertices 10 to 20 in a buffer based at 100 gets baseIndex 110, and its index
        // 0 reaches vertex 110.
        records[i].baseIndex = records[i].minVertexIndex + base;
        records[i].sharedBuffer = isStatic;
    }
}

// Makes sure the entry has a static range and that its records draw from it. A range already held
// needs no repointing, since the records are turned to the dynamic buffer only after the range has
// been released.
bool takeRange(RwResourceEntry* entry)
{
    InstanceTail* tail = tailOf(entry);
    if (tail->range != nullptr) return true;
    if (!RwD3D8VertexBufferAlloc(tail->fvf, tail->numVertices * tail->stride, &tail->range,
                                 &tail->rangeOffset))
    {
        tail->range = nullptr;
        return false;
    }
    // A new range holds nothing useful yet, so both the pose and the colours and coordinates must
    // be written before drawing.
    tail->rangeHoldsBindPose = 0;
    pointRecords(entry, tail->range, tail->rangeOffset, 1);
    return true;
}

// Locks this entry's part of the buffer alone, since the buffer may hold other ranges; the offset
// is kept in vertices and Lock wants bytes. Each non-null result must be matched by an Unlock on
// the range.
RwUInt8* lockRange(InstanceTail* tail)
{
    BYTE* data = nullptr;
    if (tail->range->Lock(tail->rangeOffset * tail->stride, tail->numVertices * tail->stride, &data,
                          D3DLOCK_NOSYSLOCK) < 0)
        return nullptr;
    return data;
}

void writeBindPose(RwUInt8* out, const VertexFormat& f, const RwGeometry* g)
{
    // Writes positions and normals and leaves the rest of each vertex alone, so it can restore the
    // bind pose over blended vertices without redoing colours and coordinates.
    const RwMorphTarget& mt = g->morphTargets[0];
    const bool normals = (g->flags & rwGEOMETRYNORMALS) && mt.normals != nullptr;
    if (mt.verts == nullptr) return;
    for (RwInt32 v = 0; v < g->numVertices; ++v)
    {
        put(out + v * f.stride, &mt.verts[v], 12);
        if (normals) put(out + v * f.stride + 12, &mt.normals[v], 12);
    }
}

// Texture coordinates of every vertex, and each mesh's pre-lit colours as
// device colours, modulated by its material's colour when the geometry asks.
void writeColorsAndCoords(RwUInt8* out, const VertexFormat& f, const RwGeometry* g,
                          RwResourceEntry* entry)
{
    for (RwUInt32 k = 0; k < f.numSets; ++k)
    {
        const RwTexCoords* uv = g->texCoords[k];
        if (uv == nullptr) continue;
        for (RwInt32 v = 0; v < g->numVertices; ++v)
            put(out + v * f.stride + f.texOffset + 8 * k, &uv[v], 8);
    }
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    const bool prelit = (g->flags & rwGEOMETRYPRELIT) && g->preLitColors != nullptr;
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        RwD3D8InstanceRecord& r = records[i];
        // Reset here and set again below, so the flag always describes the colours last written.
        r.vertexAlpha = 0;
        if (!prelit) continue;
        // A mesh without a material counts as white, which leaves its colours unchanged.
        const RwColorRGBA m =
            r.material != nullptr ? r.material->color : RwColorRGBA{255, 255, 255, 255};
        // White is skipped just to save work: its factor is 255 + 1, and multiplying by 256 and
        // shifting by 8 gives the same colour back.
        const bool modulate = (g->flags & rwGEOMETRYMODULATEMATERIALCOLOR) &&
                              !(m.red == 255 && m.green == 255 && m.blue == 255 && m.alpha == 255);
        for (RwUInt32 v = r.minVertexIndex; v < r.minVertexIndex + r.numVertices; ++v)
        {
            const RwColorRGBA c = g->preLitColors[v];
            // Tests the geometry's own alpha, before the material's colour is multiplied in.
            if (c.alpha != 255) r.vertexAlpha = 1;
            RwUInt32 red = c.red, green = c.green, blue = c.blue, alpha = c.alpha;
            if (modulate)
            {
                // Adding 1 lets a factor of 255 keep full brightness without a division. A red of
                // 200 under a material red of 127 becomes 200 * 128 >> 8 = 100.
                red = (red * (m.red + 1u)) >> 8;
                green = (green * (m.green + 1u)) >> 8;
                blue = (blue * (m.blue + 1u)) >> 8;
                alpha = (alpha * (m.alpha + 1u)) >> 8;
            }
            // Packed as alpha, red, green, blue from the top byte down, the layout of a Direct3D
            // diffuse colour.
            const RwUInt32 colour = alpha << 24 | red << 16 | green << 8 | blue;
            put(out + v * f.stride + f.colorOffset, &colour, 4);
        }
    }
}

// Makes the instanced data: one record per mesh with its index buffer and,
// when the atomic is drawn unblended or needs it, the static range filled
// with the bind pose.
RwResourceEntry* instance(RwAtomic* atomic, RwGeometry* g, RwResourceEntry** slot, void* owner)
{
    RwMeshHeader* h = g->meshHeader;
    const std::size_t size = recordsSize(h->numMeshes) + sizeof(InstanceTail);
    RwResourceEntry* entry =
        RwResourcesAllocateEntry(owner, slot, static_cast<RwInt32>(size), RwSkinInstanceDestroy);
    if (entry == nullptr) return nullptr;
    // Zeroed before anything can fail: the destroy callback releases each index buffer and range
    // that is not null, so those never reached must read as null.
    std::memset(RwResourceEntryGetData(entry), 0, size);
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    data->serialNum = h->serialNum;
    // Has to come before tailOf below, which finds the tail by this count.
    data->numMeshes = h->numMeshes;
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    const VertexFormat f = vertexFormat(g);
    InstanceTail* tail = tailOf(entry);
    tail->numVertices = static_cast<RwUInt32>(g->numVertices);
    tail->fvf = f.fvf;
    tail->stride = f.stride;

    const RwMesh* meshes = RwMeshHeaderGetMeshes(h);
    const bool unindexed = (h->flags & rwMESHUNINDEXED) != 0;
    const RwUInt32 primType = RwD3D8PrimitiveTypeOfMesh(h->flags & rwMESHKINDMASK);
    RwUInt32 running = 0;
    bool ok = true;
    for (RwUInt32 i = 0; ok && i < h->numMeshes; ++i)
    {
        const RwMesh& mesh = meshes[i];
        RwD3D8InstanceRecord& r = records[i];
        // Meshes without indices take their vertices one after another: counts of 30 and 12 give
        // ranges starting at 0 and 30. With indices the range is measured from them, and an empty
        // mesh keeps the zero range from the clearing.
        if (unindexed)
        {
            r.numVertices = mesh.numIndices;
            r.minVertexIndex = running;
            running += mesh.numIndices;
        }
        else if (mesh.numIndices > 0)
            RwD3D8GetVertexIndexRange(mesh.indices, mesh.numIndices, &r.numVertices,
                                      &r.minVertexIndex);
        r.numIndices = mesh.numIndices;
        r.material = mesh.material;
        r.primType = primType;
        r.stride = f.stride;
        // Direct3D 8 accepts a vertex format code in place of a vertex shader handle, which
        // selects the fixed-function pipeline. The check that follows adds in 64 bits so that the
        // sum cannot wrap round and pass.
        r.vertexShader = f.fvf;
        // The vertex data covers the geometry's vertices and no more.
        ok = std::uint64_t{r.minVertexIndex} + r.numVertices <= tail->numVertices;
        if (ok && !unindexed && mesh.numIndices > 0)
        {
            BYTE* out = nullptr;
            ok = RwD3D8CreateIndexBuffer(mesh.numIndices, &r.indexBuffer) &&
                 r.indexBuffer->Lock(0, mesh.numIndices * sizeof(RwUInt16), &out, 0) >= 0 &&
                 out != nullptr;
            if (ok)
            {
                auto* indices = reinterpret_cast<RwUInt16*>(out);
                // Indices are stored relative to the mesh's lowest vertex, to match the baseIndex
                // pointRecords sets.
                for (RwUInt32 k = 0; k < mesh.numIndices; ++k)
                    indices[k] = static_cast<RwUInt16>(mesh.indices[k] - r.minVertexIndex);
                r.indexBuffer->Unlock();
            }
        }
    }
    if (ok &&
        (RwAtomicGetSkinHierarchy(atomic) == nullptr || RwSkinAtomicNeedsStaticBuffer(atomic)))
    {
        // Filling the range now also stores the colours and coordinates, so a later blend into the
        // same range has to replace just positions and normals.
        ok = takeRange(entry);
        RwUInt8* out = ok ? lockRange(tail) : nullptr;
        ok = out != nullptr;
        if (ok)
        {
            writeBindPose(out, f, g);
            writeColorsAndCoords(out, f, g, entry);
            tail->rangeHoldsBindPose = 1;
            tail->range->Unlock();
        }
    }
    if (!ok)
    {
        // Freeing the entry runs RwSkinInstanceDestroy, which releases whatever index buffers and
        // range were obtained before the failure.
        RwResourcesFreeEntry(entry);
        return nullptr;
    }
    // The edits are now taken into the new data; while this is nonzero RwSkinAtomicInstance throws
    // the data away and makes it again.
    g->lockFlags = 0;
    return entry;
}

// Whether the atomic is blended this time: a skin with vertex data for the
// geometry, and a hierarchy with a node for every bone.
bool blendable(const RwAtomic* atomic, const RwGeometry* g)
{
    const RwSkin* skin = RwGeometryGetSkin(g);
    const RwHierarchy* h = RwAtomicGetSkinHierarchy(atomic);
    // Equal vertex counts keep the blend loop inside the skin's arrays, and a native skin, which
    // holds 0 vertices, is turned away by the same line. The limit on bones is the size of the
    // matrix cache. An atomic that fails is still drawn, in its bind pose.
    return skin != nullptr && h != nullptr && skin->numVertices == g->numVertices &&
           skin->numVertices > 0 && skin->numBones >= 1 && skin->numBones <= rwSKINMAXBONES &&
           h->numNodes >= skin->numBones && g->morphTargets[0].verts != nullptr &&
           state.cache != nullptr;
}

// Unblended drawing: the static range with the bind pose in it.
bool bindPose(RwGeometry* g, RwResourceEntry* entry)
{
    InstanceTail* tail = tailOf(entry);
    // Must be read before takeRange, which would make the range non-null. Blending leaves colours
    // and coordinates in place, so they are written for a new range alone.
    const bool fresh = tail->range == nullptr;
    if (!takeRange(entry)) return false;
    if (tail->rangeHoldsBindPose) return true;
    RwUInt8* out = lockRange(tail);
    if (out == nullptr) return false;
    const VertexFormat f = vertexFormat(g);
    writeBindPose(out, f, g);
    if (fresh) writeColorsAndCoords(out, f, g, entry);
    tail->rangeHoldsBindPose = 1;
    tail->range->Unlock();
    return true;
}

// The pose is identified by the render frame alone; the bone matrices themselves are not compared.
bool sameKey(const RwSkin* skin, const RwHierarchy* h, const RwFrame* frame)
{
    return state.keyValid && state.keySkin == skin && state.keyHierarchy == h &&
           state.keyAtomicFrame == frame &&
           state.keyFrameCounter == RwEngineInstancePtr->renderFrame;
}

// Points are row vectors: right, up and at say where the axes go and pos is added last. With unit
// axes and pos (10, 0, 0) the point (1, 2, 0) becomes (11, 2, 0).
RwV3d transformPoint(const RwMatrix& m, const RwV3d& p)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

// Leaves out pos, since a direction does not move. The result is not brought back to unit length
// here.
RwV3d transformVector(const RwMatrix& m, const RwV3d& n)
{
    return {n.x * m.right.x + n.y * m.up.x + n.z * m.at.x,
            n.x * m.right.y + n.y * m.up.y + n.z * m.at.y,
            n.x * m.right.z + n.y * m.up.z + n.z * m.at.z};
}

void addScaled(RwV3d& acc, RwReal w, const RwV3d& v)
{
    acc.x += w * v.x;
    acc.y += w * v.y;
    acc.z += w * v.z;
}

RwV3d scaled(RwReal w, const RwV3d& v)
{
    return {w * v.x, w * v.y, w * v.z};
}
} // namespace

// Plugin lifetime --------------------------------------------------------------------------------

void* RwSkinPluginOpen(void* instance, RwInt32, RwInt32)
{
    // Later opens add to the count and share what the first one made.
    if (state.openCount == 0)
    {
        const D3DCAPS8* caps = RwD3D8GetCaps();
        state.device.hardwareTnL =
            caps != nullptr && (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
        // hardwareTnL comes first because it implies that caps is not null. The low 16 bits hold
        // the version as major and minor bytes, so 0x0101 stands for 1.1.
        state.device.vertexShaders =
            state.device.hardwareTnL && (caps->VertexShaderVersion & 0xffff) >= 0x0101;
        state.pipelines[0] = makePipeline(rwSKINTYPEGENERIC, RwD3D8DefaultRenderCallback);
        if (RwEngineGetPluginOffset(matfxPluginId) >= 0)
            state.pipelines[1] = makePipeline(rwSKINTYPEMATFX, RwMaterialEffectsRenderCallback);
        // The 15 spare bytes leave room to move up to a 16-byte boundary. A block at an address
        // ending in 0x08 gives 0x17 after adding 15 and 0x10 after masking, so 8 of the spare
        // bytes are used.
        state.cacheBlock = RwMalloc(rwSKINMAXBONES * sizeof(RwMatrix) + 15, cacheHint);
        if (state.cacheBlock != nullptr)
        {
            std::memset(state.cacheBlock, 0, rwSKINMAXBONES * sizeof(RwMatrix) + 15);
            state.cache = reinterpret_cast<RwMatrix*>(
                (reinterpret_cast<std::uintptr_t>(state.cacheBlock) + 15) &
                ~static_cast<std::uintptr_t>(15));
        }
        // The free list is opened last, and only if everything before it worked. On failure the
        // count stays 0, so the next open tries again from the start.
        if (state.pipelines[0] == nullptr ||
            (RwEngineGetPluginOffset(matfxPluginId) >= 0 && state.pipelines[1] == nullptr) ||
            state.cache == nullptr || !_rwSkinFreeListOpen())
        {
            destroyAll();
            return nullptr;
        }
        state.keyValid = false;
        state.cacheFills = 0;
    }
    ++state.openCount;
    return instance;
}

void* RwSkinPluginClose(void* instance, RwInt32, RwInt32)
{
    // A close without a matching open changes nothing.
    if (state.openCount > 0 && --state.openCount == 0) destroyAll();
    return instance;
}

// Each type but material effects gets the generic pipeline; the material-effects one is null when
// that plugin is absent.
RwPipeline* RwSkinGetPipeline(RwInt32 type)
{
    return type == rwSKINTYPEMATFX ? state.pipelines[1] : state.pipelines[0];
}

RwAtomic* _rwSkinAtomicSetPipeline(RwAtomic* atomic, RwInt32 type)
{
    if (atomic == nullptr) return nullptr;
    // Material effects fall back to generic skinning when their pipeline was not made, so the
    // atomic is still skinned.
    RwPipeline* p = RwSkinGetPipeline(type);
    if (p == nullptr) p = state.pipelines[0];
    atomic->pipeline = p;
    return atomic;
}

RwNodeDefinition* RwSkinGetAtomicNode()
{
    return &skinNode;
}

// Holds the matrices of the last blended atomic and is overwritten as soon as one with another key
// is drawn.
RwMatrix* RwSkinGetMatrixCache()
{
    return state.cache;
}

const RwSkinDeviceState* _rwSkinGetDeviceState()
{
    return &state.device;
}

RwUInt32 _rwSkinMatrixCacheFills()
{
    return state.cacheFills;
}

// Stores the wish as given; _rwSkinGetBlendPath decides what can be used.
void _rwSkinSetBlendPath(RwInt32 path)
{
    state.blendPath = path;
}

// Asking for the portable path always wins, then a build without SSE forces it. An explicit
// request for SSE is granted without looking at the processor flag, which decides just the
// automatic case.
RwInt32 _rwSkinGetBlendPath()
{
    if (state.blendPath == rwSKINBLENDPORTABLE) return rwSKINBLENDPORTABLE;
    if (!POMEL_SKIN_HAVE_SSE) return rwSKINBLENDPORTABLE;
    if (state.blendPath == rwSKINBLENDSSE) return rwSKINBLENDSSE;
    return RwD3D8ProcessorFlags.sse ? rwSKINBLENDSSE : rwSKINBLENDPORTABLE;
}

// Node ---------------------------------------------------------------------------------------

RwBool RwSkinAtomicNeedsStaticBuffer(const RwAtomic* atomic)
{
    // Without hardware transform and lighting every atomic keeps a static range.
    if (!state.device.hardwareTnL) return 1;
    const RwGeometry* g = atomic->geometry;
    if (g == nullptr || g->meshHeader == nullptr) return 0;
    const RwMesh* meshes = RwMeshHeaderGetMeshes(g->meshHeader);
    // One mesh with a bump map is enough, because all meshes of the atomic draw from the same
    // vertex buffer.
    for (RwUInt32 i = 0; i < g->meshHeader->numMeshes; ++i)
        if (meshes[i].material != nullptr && RwMaterialEffectsNeedsBumpMap(meshes[i].material))
            return 1;
    return 0;
}

// Its address also marks the data as belonging here: RwSkinAtomicInstance compares destroyNotify
// with it before reusing an entry.
void RwSkinInstanceDestroy(RwResourceEntry* entry)
{
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        // Each index buffer is owned by its record, whereas the vertex buffer is borrowed from the
        // range or the dynamic buffer and is merely forgotten.
        if (records[i].indexBuffer != nullptr) records[i].indexBuffer->Release();
        records[i].indexBuffer = nullptr;
        records[i].vertexBuffer = nullptr;
    }
    releaseRange(tailOf(entry));
}

// Each output matrix takes a bind-pose vertex into its bone's space, out to the bone's present
// place in the world, and back into the atomic's space. Take a bone bound at x = 5 that is now at
// world x = 7, and an atomic at world x = 2: a vertex at 6 goes to 1, then 8, then 6, so an
// unmoved bone leaves it where it was.
void _rwSkinComputeMatrices(const RwSkin* skin, const RwHierarchy* h, RwFrame* atomicFrame,
                            RwMatrix* out)
{
    RwMatrix invAtomic;
    if (atomicFrame != nullptr)
        RwMatrixInvert(&invAtomic, RwFrameGetWorldMatrix(atomicFrame));
    else
        _rwMatrixSetIdentity(&invAtomic);
    // The bones' own frames are used when the hierarchy is flagged as having no matrices or has no
    // array of them.
    const bool frames = (h->flags & rwHIERARCHYNOMATRICES) || h->pMatrixArray == nullptr;
    // The smallest of the three bounds keeps the loop inside the inverse matrices, the hierarchy's
    // nodes and the cache.
    const RwInt32 count = std::min(std::min(skin->numBones, h->numNodes), rwSKINMAXBONES);
    for (RwInt32 i = 0; i < count; ++i)
    {
        RwMatrix bone;
        RwMatrix* m = &out[i];
        if (frames)
        {
            // A node with no frame counts as standing at the world's origin.
            RwFrame* f = h->pNodeInfo[i].pFrame;
            if (f != nullptr)
                bone = *RwFrameGetWorldMatrix(f);
            else
                _rwMatrixSetIdentity(&bone);
            RwMatrix t;
            // The left matrix of a product is applied first, so the inverse bind matrix has to be
            // on the left.
            RwMatrixMultiply(&t, &skin->inverseMatrices[i], &bone);
            RwMatrixMultiply(m, &t, &invAtomic);
        }
        else if (h->flags & rwHIERARCHYLOCALSPACEMATRICES)
            RwMatrixMultiply(m, &skin->inverseMatrices[i], &h->pMatrixArray[i]);
        else
        {
            // These matrices are in world space and need the atomic's inverse as well. The
            // local-space ones above are used without it, since applying it would take the
            // atomic's placement out twice.
            RwMatrix t;
            RwMatrixMultiply(&t, &skin->inverseMatrices[i], &h->pMatrixArray[i]);
            RwMatrixMultiply(m, &t, &invAtomic);
        }
        // These fields fill the fourth word of each row, and the SSE path loads whole rows; as
        // zeros they read as 0.0 in the unused lane.
        m->flags = m->pad1 = m->pad2 = m->pad3 = 0;
    }
}

void _rwSkinBlendPortable(const RwSkinBlendJob* job)
{
    const RwMatrix* mats = job->matrices;
    // With one weight per vertex the weight's value is ignored and the bone counts in full.
    const bool single = job->weightsPerVertex == 1;
    // If a single bone moves the whole skin its index is taken from usedBones and the per-vertex
    // indices are not consulted.
    const bool oneBone = single && job->numUsedBones == 1;
    const RwUInt32 only = oneBone ? job->usedBones[0] : 0;
    for (RwUInt32 v = 0; v < job->numVertices; ++v)
    {
        RwUInt8* out = job->out + v * job->stride;
        const RwV3d& p = job->positions[v];
        const RwUInt32 idx = job->boneIndices[v];
        const RwMatrixWeights& w = job->weights[v];
        RwV3d pos, nor{};
        const RwV3d* n = job->normals != nullptr ? &job->normals[v] : nullptr;
        // A first weight of 1 or more means the other bones add nothing, so one transform is
        // enough and the weight is not multiplied in.
        if (single || w.w0 >= 1.0f)
        {
            const RwMatrix& m = mats[oneBone ? only : RwSkinVertexBone(idx, 0)];
            pos = transformPoint(m, p);
            if (n != nullptr) nor = transformVector(m, *n);
        }
        else
        {
            // The second bone is read even when its weight is 0. Its index is 8 bits wide, so it
            // stays inside the 256 matrices of the cache.
            const RwMatrix& m0 = mats[RwSkinVertexBone(idx, 0)];
            const RwMatrix& m1 = mats[RwSkinVertexBone(idx, 1)];
            pos = scaled(w.w0, transformPoint(m0, p));
            addScaled(pos, w.w1, transformPoint(m1, p));
            if (n != nullptr)
            {
                nor = scaled(w.w0, transformVector(m0, *n));
                addScaled(nor, w.w1, transformVector(m1, *n));
            }
            // Weights count only as an unbroken run from the first: the fourth is looked at inside
            // the test of the third. Weights 0.5, 0.3, 0.2, 0 blend three bones. They are used as
            // given, without being scaled to add up to 1.
            if (job->weightsPerVertex >= 3 && w.w2 > 0.0f)
            {
                const RwMatrix& m2 = mats[RwSkinVertexBone(idx, 2)];
                addScaled(pos, w.w2, transformPoint(m2, p));
                if (n != nullptr) addScaled(nor, w.w2, transformVector(m2, *n));
                if (w.w3 > 0.0f)
                {
                    const RwMatrix& m3 = mats[RwSkinVertexBone(idx, 3)];
                    addScaled(pos, w.w3, transformPoint(m3, p));
                    if (n != nullptr) addScaled(nor, w.w3, transformVector(m3, *n));
                }
            }
        }
        // Writes just the first 12 or 24 bytes of the vertex; colour and coordinates after them
        // belong to writeColorsAndCoords.
        put(out, &pos, 12);
        if (n != nullptr) put(out + 12, &nor, 12);
    }
}

#if POMEL_SKIN_HAVE_SSE
namespace
{
// One matrix's rows, the fourth lane zero.
struct Rows
{
    __m128 right, up, at, pos;
};

// These loads demand 16-byte alignment and fault without it, which is why the cache is aligned
// when the plugin opens.
inline Rows rowsOf(const RwMatrix& m)
{
    return {_mm_load_ps(&m.right.x), _mm_load_ps(&m.up.x), _mm_load_ps(&m.at.x),
            _mm_load_ps(&m.pos.x)};
}

// Each coordinate is spread over all lanes and multiplies a whole row, so x, y and z of the result
// come out together. The additions run in the same order as in transformPoint.
inline __m128 point(const Rows& r, __m128 x, __m128 y, __m128 z)
{
    return _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r.right), _mm_mul_ps(y, r.up)), _mm_mul_ps(z, r.at)),
        r.pos);
}

inline __m128 vector(const Rows& r, __m128 x, __m128 y, __m128 z)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r.right), _mm_mul_ps(y, r.up)), _mm_mul_ps(z, r.at));
}

// Writes exactly 12 bytes, two floats and then the third moved down from the upper half. A full
// 16-byte store would spill into the next field, and for the last vertex of a position-only layout
// past the end of the range.
inline void store3(RwUInt8* out, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_movehl_ps(v, v));
}
} // namespace

// Takes the same decisions as _rwSkinBlendPortable, vertex by vertex; a change to the weight rules
// has to be made in both.
void _rwSkinBlendSSE(const RwSkinBlendJob* job)
{
    const RwMatrix* mats = job->matrices;
    const bool single = job->weightsPerVertex == 1;
    const bool oneBone = single && job->numUsedBones == 1;
    const RwUInt32 only = oneBone ? job->usedBones[0] : 0;
    const bool normals = job->normals != nullptr;
    for (RwUInt32 v = 0; v < job->numVertices; ++v)
    {
        RwUInt8* out = job->out + v * job->stride;
        const RwV3d& p = job->positions[v];
        const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
        // Stays zero for a skin without normals, where the values are not used.
        __m128 nx = _mm_setzero_ps(), ny = nx, nz = nx;
        if (normals)
        {
            const RwV3d& n = job->normals[v];
            nx = _mm_set1_ps(n.x);
            ny = _mm_set1_ps(n.y);
            nz = _mm_set1_ps(n.z);
        }
        const RwUInt32 idx = job->boneIndices[v];
        const RwMatrixWeights& w = job->weights[v];
        __m128 pos, nor = _mm_setzero_ps();
        if (single || w.w0 >= 1.0f)
        {
            const Rows r = rowsOf(mats[oneBone ? only : RwSkinVertexBone(idx, 0)]);
            pos = point(r, px, py, pz);
            if (normals) nor = vector(r, nx, ny, nz);
        }
        else
        {
            const Rows r0 = rowsOf(mats[RwSkinVertexBone(idx, 0)]);
            const Rows r1 = rowsOf(mats[RwSkinVertexBone(idx, 1)]);
            const __m128 w0 = _mm_set1_ps(w.w0), w1 = _mm_set1_ps(w.w1);
            pos = _mm_add_ps(_mm_mul_ps(w0, point(r0, px, py, pz)),
                             _mm_mul_ps(w1, point(r1, px, py, pz)));
            if (normals)
                nor = _mm_add_ps(_mm_mul_ps(w0, vector(r0, nx, ny, nz)),
                                 _mm_mul_ps(w1, vector(r1, nx, ny, nz)));
            if (job->weightsPerVertex >= 3 && w.w2 > 0.0f)
            {
                const Rows r2 = rowsOf(mats[RwSkinVertexBone(idx, 2)]);
                const __m128 w2 = _mm_set1_ps(w.w2);
                pos = _mm_add_ps(pos, _mm_mul_ps(w2, point(r2, px, py, pz)));
                if (normals) nor = _mm_add_ps(nor, _mm_mul_ps(w2, vector(r2, nx, ny, nz)));
                if (w.w3 > 0.0f)
                {
                    const Rows r3 = rowsOf(mats[RwSkinVertexBone(idx, 3)]);
                    const __m128 w3 = _mm_set1_ps(w.w3);
                    pos = _mm_add_ps(pos, _mm_mul_ps(w3, point(r3, px, py, pz)));
                    if (normals) nor = _mm_add_ps(nor, _mm_mul_ps(w3, vector(r3, nx, ny, nz)));
                }
            }
        }
        store3(out, pos);
        if (normals) store3(out + 12, nor);
    }
}
#else
// Keeps the function callable in builds without SSE, with the same result as the portable path.
void _rwSkinBlendSSE(const RwSkinBlendJob* job)
{
    _rwSkinBlendPortable(job);
}
#endif

// Leaves the entry's records pointing at a buffer that holds this draw's vertices. Returns 0 if no
// buffer could be had or locked, and the atomic is then not drawn.
RwBool RwSkinAtomicSkin(RwAtomic* atomic, RwResourceEntry* entry)
{
    RwGeometry* g = atomic->geometry;
    if (!blendable(atomic, g)) return bindPose(g, entry) ? 1 : 0;
    const RwSkin* skin = RwGeometryGetSkin(g);
    const RwHierarchy* h = RwAtomicGetSkinHierarchy(atomic);
    InstanceTail* tail = tailOf(entry);
    const VertexFormat f = vertexFormat(g);

    RwUInt8* out = nullptr;
    IDirect3DVertexBuffer8* dynamic = nullptr;
    bool colours = false;
    if (!RwSkinAtomicNeedsStaticBuffer(atomic))
    {
        // Blended vertices go to the frame's dynamic buffer; no range is held.
        void* locked = nullptr;
        RwUInt32 base = 0;
        if (RwD3D8DynamicVertexBufferLock(tail->stride, tail->numVertices, &dynamic, &locked,
                                          &base))
        {
            // The range must go before the records are turned to the dynamic buffer, because
            // takeRange takes a held range as proof that the records point at it.
            releaseRange(tail);
            pointRecords(entry, dynamic, base, 0);
            out = static_cast<RwUInt8*>(locked);
            // Dynamic space is new for each draw, so colours and coordinates have to be written
            // every time.
            colours = true;
        }
        else
            dynamic = nullptr;
    }
    // Reached when a static range is needed and also when the dynamic buffer could not be locked.
    if (out == nullptr)
    {
        // Must be read before takeRange: a range already held has its colours and coordinates, a
        // new one does not.
        colours = tail->range == nullptr;
        if (!takeRange(entry)) return 0;
        out = lockRange(tail);
        if (out == nullptr) return 0;
        // The pose is about to be overwritten; if the flag stayed set, a later unblended draw
        // would show these blended vertices.
        tail->rangeHoldsBindPose = 0;
    }

    RwFrame* frame = RwAtomicGetFrame(atomic);
    // Drawing the same atomic again in one render frame, for instance through a second camera,
    // reuses the matrices and repeats just the blending.
    if (!sameKey(skin, h, frame))
    {
        _rwSkinComputeMatrices(skin, h, frame, state.cache);
        state.keyValid = true;
        state.keySkin = skin;
        state.keyHierarchy = h;
        state.keyAtomicFrame = frame;
        state.keyFrameCounter = RwEngineInstancePtr->renderFrame;
        ++state.cacheFills;
    }
    const RwMorphTarget& mt = g->morphTargets[0];
    // The normals are null unless the geometry's flag is set, since the vertex layout then has no
    // room for them.
    const RwSkinBlendJob job{mt.verts,
                             (g->flags & rwGEOMETRYNORMALS) ? mt.normals : nullptr,
                             skin->vertexBoneIndices,
                             skin->vertexWeights,
                             tail->numVertices,
                             skin->weightsPerVertex,
                             skin->numUsedBones,
                             skin->usedBones,
                             state.cache,
                             out,
                             tail->stride};
    if (_rwSkinGetBlendPath() == rwSKINBLENDSSE)
        _rwSkinBlendSSE(&job);
    else
        _rwSkinBlendPortable(&job);
    // Also refreshes each record's vertexAlpha; when it is skipped the records keep the value from
    // the earlier write.
    if (colours) writeColorsAndCoords(out, f, g, entry);

    if (dynamic != nullptr)
        RwD3D8DynamicVertexBufferUnlock(dynamic);
    else
        tail->range->Unlock();
    atomic->interpolator.flags &= ~rwINTERPOLATORDIRTYINSTANCE;
    return 1;
}

RwInt32 RwSkinAtomicInstance(RwPipelineNode* node, const RwPipelineNodeParam* params)
{
    auto* atomic = static_cast<RwAtomic*>(params->dataParam);
    const auto* cb = static_cast<const RwSkinNodeCallbacks*>(node->privateData);
    RwGeometry* g = atomic->geometry;
    // Nothing to draw counts as success; 0 is kept for real failures.
    if (g == nullptr || g->numVertices < 1 || g->meshHeader == nullptr ||
        g->meshHeader->numMeshes == 0)
        return 1;
    RwResourceEntry* entry = nullptr;
    if (g->flags & rwGEOMETRYNATIVE)
    {
        // Device-form geometries are drawn as they were read, unblended.
        entry = g->instanceData;
        if (entry == nullptr || (g->flags & rwGEOMETRYNATIVEINSTANCE)) return 1;
    }
    else
    {
        // With one morph target the data lives on the geometry and serves all its atomics. That
        // works for blended ones too, because each fills the vertices again right before its own
        // draw. Otherwise each atomic has its own entry.
        const bool shared = g->numMorphTargets == 1;
        RwResourceEntry** slot = shared ? &g->instanceData : &atomic->instanceData;
        entry = *slot;
        // Data another pipeline made, of older meshes, or of a geometry edited
        // since is made again.
        if (entry != nullptr &&
            (entry->destroyNotify != RwSkinInstanceDestroy ||
             RwD3D8InstanceDataOf(entry)->serialNum != g->meshHeader->serialNum ||
             tailOf(entry)->numVertices != static_cast<RwUInt32>(g->numVertices) ||
             g->lockFlags != 0))
        {
            RwResourcesFreeEntry(entry);
            entry = nullptr;
        }
        if (entry == nullptr)
        {
            // The owner passed has to be the object that holds the slot, the geometry or the
            // atomic.
            entry = instance(atomic, g, slot, shared ? static_cast<void*>(g) : atomic);
            if (entry == nullptr) return 0;
        }
        else
            RwResourcesUseEntry(entry);
        if (!RwSkinAtomicSkin(atomic, entry)) return 0;
    }

    // Runs before the lighting state is read below, so that the read sees what the lights set.
    if (cb->lighting != nullptr) cb->lighting(atomic);
    RwMatrix identity;
    _rwMatrixSetIdentity(&identity);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    const RwMatrix* m = frame != nullptr ? RwFrameGetWorldMatrix(frame) : &identity;
    RwD3D8SetTransformWorld(m);
    RwUInt32 lighting = 0;
    RwD3D8GetRenderState(D3DRS_LIGHTING, &lighting);
    RwUInt32 normalize = 0;
    if (lighting)
    {
        auto outside = [](const RwV3d& v)
        {
            // Compares squared lengths, which needs no root. A scale of 1.04 gives 1.08 and
            // passes, while 1.1 gives 1.21 and asks for normalising.
            const RwReal l = v.x * v.x + v.y * v.y + v.z * v.z;
            return l > 1.1f || l < 0.9f;
        };
        // Hardware is always asked to normalise. In software the cost is avoided when the matrix
        // is flagged as identity or normal, or when its three axes are close to unit length.
        normalize = state.device.hardwareTnL ||
                            ((m->flags & (rwMATRIXINTERNALIDENTITY | rwMATRIXTYPENORMAL)) == 0 &&
                             (outside(m->right) || outside(m->up) || outside(m->at)))
                        ? 1
                        : 0;
    }
    RwD3D8SetRenderState(D3DRS_NORMALIZENORMALS, normalize);
    // Comes last, since it draws from the records, the world matrix and the render states prepared
    // above.
    if (cb->render != nullptr) cb->render(entry, atomic, rwD3D8OBJECTATOMIC, g->flags);
    return 1;
}
