/*
 * Draws world sectors and atomics through Direct3D 8 and carries their device data to and from
 * streams. Each pipeline holds a single node; the node finds or builds the object's instanced data
 * (one record of buffers, material and vertex format per mesh), runs the lighting callback, sets
 * the world transform and then calls the render callback. Instanced data is rebuilt when its
 * serial number differs from the mesh header's, while lock flags, morphing and changed material
 * colours only refill vertices of atomics. Records draw their vertex ranges from a shared pool or
 * own a whole buffer, and sharedBuffer decides how they are locked and released. The atomic
 * pipeline's creation opens the pool and the lighting state that sector drawing also uses, so it
 * has to succeed before sectors are instanced. The last part writes native data as platform,
 * records and raw buffer contents, and checks the records on reading before it makes buffers.
 */
#include "engine/world/rpd3d8pipes.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpd3d8lights.h"
#include "engine/world/rpd3d8vertexbuffer.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworld.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr RwUInt32 dataHint = 0x3050d;
constexpr RwUInt32 tableHint = 0x1050d;
// Turns a packed normal component into a float: 64 becomes 0.5 and -128 becomes -1.
constexpr RwReal normalScale = 1.0f / 128.0f;

// The callback table takes untyped objects, so these two adapters cast back to the type their node
// passes in. Pairing one with the other node would cast to the wrong type.
void sectorLights(void* object)
{
    RwD3D8WorldSectorSetupLights(static_cast<RwWorldSector*>(object));
}
void atomicLights(void* object)
{
    RwD3D8AtomicSetupLights(static_cast<RwAtomic*>(object));
}

// The private data size must be that of the callback table, because callbacksOf casts a node's
// private data to it and the node init functions write the whole table there.
RwNodeDefinition makeDefinition(const RwChar* name, RwNodeBodyFn body, RwPipelineNodeInitFn init)
{
    RwNodeDefinition def{};
    def.name = name;
    def.nodeBody = body;
    def.pipelineNodeInit = init;
    def.privateDataSize = sizeof(RwD3D8AllInOneCallbacks);
    return def;
}

// The pipelines are built from these two objects, and the getters below hand out the same ones, so
// a change made through a getter's pointer reaches the definition used here.
RwNodeDefinition sectorNode = makeDefinition(
    "nodeD3D8WorldSectorAllInOne.csl", RwD3D8WorldSectorAllInOneNode, RwD3D8WorldSectorNodeInit);
RwNodeDefinition atomicNode =
    makeDefinition("nodeD3D8AtomicAllInOne.csl", RwD3D8AtomicAllInOneNode, RwD3D8AtomicNodeInit);

RwD3D8AllInOneCallbacks* callbacksOf(RwPipelineNode* node)
{
    return static_cast<RwD3D8AllInOneCallbacks*>(node->privateData);
}

// Builds a pipeline of one node. The fragment is added between lock and unlock, and a failure in
// any of the three steps destroys the half-made pipeline, so the caller gets a finished one or
// null.
RwPipeline* makePipeline(RwNodeDefinition* def)
{
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = rwD3D8PIPELINEPLUGINID;
    if (RwPipelineLock(pipeline) == nullptr ||
        RwPipelineAddFragment(pipeline, nullptr, def, nullptr) == nullptr ||
        RwPipelineUnlock(pipeline) == nullptr)
    {
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

// The FVF code and stride of a vertex with these elements.
struct VertexFormat
{
    RwUInt32 fvf;
    RwUInt32 stride;
    // Meaningful only for pre-lit vertices; without colours it equals texOffset.
    RwUInt32 colorOffset;
    RwUInt32 texOffset;
    RwUInt32 numSets;
};

// Adds up the elements in the order Direct3D lays them out: position, normal, diffuse colour,
// texture sets. With normals, colours and one set the stride is 12 + 12 + 4 + 8 = 36, the colour
// lies at 24 and the texture coordinates at 28. The writers below count on the normal being at
// byte 12.
VertexFormat vertexFormat(RwUInt32 flags, RwUInt32 numSets)
{
    VertexFormat f{D3DFVF_XYZ, 12, 0, 0, numSets};
    if (flags & rwGEOMETRYNORMALS)
    {
        f.fvf |= D3DFVF_NORMAL;
        f.stride += 12;
    }
    f.colorOffset = f.stride;
    if (flags & rwGEOMETRYPRELIT)
    {
        f.fvf |= D3DFVF_DIFFUSE;
        f.stride += 4;
    }
    f.texOffset = f.stride;
    // The FVF code keeps the number of texture sets from bit 8 upwards, so two sets add 0x200.
    f.fvf |= numSets << 8;
    f.stride += 8 * numSets;
    return f;
}

// When both texture flags are set the single set wins, and the vertices get one pair of
// coordinates.
RwUInt32 sectorSets(RwUInt32 flags)
{
    if (flags & rwGEOMETRYTEXTURED) return 1;
    if (flags & rwGEOMETRYTEXTURED2) return 2;
    return 0;
}

// A count outside 1 to rwMAXTEXTURECOORDS gives no texture sets, which keeps the loops over
// texCoords within the array.
RwUInt32 atomicSets(const RwGeometry* g)
{
    return g->numTexCoordSets >= 1 && g->numTexCoordSets <= rwMAXTEXTURECOORDS
               ? static_cast<RwUInt32>(g->numTexCoordSets)
               : 0;
}

void put(RwUInt8* at, const void* value, std::size_t size)
{
    std::memcpy(at, value, size);
}

// Writes the pre-lit colours of a range and answers the vertex-alpha flag.
RwUInt8 writeColors(RwUInt8* out, const VertexFormat& f, const RwColorRGBA* colors, RwUInt32 first,
                    RwUInt32 count, const RwMaterial* material, RwUInt32 flags,
                    const RwUInt16* map = nullptr)
{
    const RwColorRGBA c = material != nullptr ? material->color : RwColorRGBA{255, 255, 255, 255};
    // A white material is left out of the modulation since it would not change a colour: (255 + 1)
    // * v >> 8 is v again.
    const bool modulate = (flags & rwGEOMETRYMODULATEMATERIALCOLOR) &&
                          !(c.red == 255 && c.green == 255 && c.blue == 255 && c.alpha == 255);
    RwUInt8 alphaAnd = 255;
    for (RwUInt32 i = 0; i < count; ++i)
    {
        const RwColorRGBA v = colors[first + (map != nullptr ? map[i] : i)];
        // The AND stays 255 only while each alpha seen is 255, so one translucent vertex sets the
        // flag. It takes the alpha before modulation; the material's own alpha is tested
        // separately when drawing. An empty range answers 0.
        alphaAnd &= v.alpha;
        RwUInt32 r = v.red, g = v.green, b = v.blue, a = v.alpha;
        if (modulate)
        {
            // Adding 1 to the material component lets a shift replace a division by 255. A
            // component of 127 halves 200 to 128 * 200 >> 8 = 100, and 0 gives 0.
            r = ((c.red + 1u) * r) >> 8;
            g = ((c.green + 1u) * g) >> 8;
            b = ((c.blue + 1u) * b) >> 8;
            a = ((c.alpha + 1u) * a) >> 8;
        }
        // The device's diffuse colour is one 32-bit word with alpha in the top byte, then red,
        // green and blue.
        const RwUInt32 color = a << 24 | r << 16 | g << 8 | b;
        put(out + i * f.stride + f.colorOffset, &color, 4);
    }
    return alphaAnd != 255 ? 1 : 0;
}

RwColorRGBA bakedColorOf(const RwMaterial* material)
{
    return material != nullptr ? material->color : RwColorRGBA{255, 255, 255, 255};
}

// Pre-lit colours modulated by the material colour hold the colour they were
// written with; a material whose colour changed since needs them written again.
bool bakedColorStale(const RwGeometry* g, RwResourceEntry* entry)
{
    // Only with both flags is the material colour part of the vertex data. With either one
    // missing, a changed material colour needs no rewriting.
    const RwUInt32 both = rwGEOMETRYPRELIT | rwGEOMETRYMODULATEMATERIALCOLOR;
    if ((g->flags & both) != both || g->preLitColors == nullptr) return false;
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    const RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        const RwColorRGBA now = bakedColorOf(records[i].material);
        const RwColorRGBA& was = records[i].bakedColor;
        if (now.red != was.red || now.green != was.green || now.blue != was.blue ||
            now.alpha != was.alpha)
            return true;
    }
    return false;
}

// A shared range goes back to the pool by its stride, byte size and base index, so stride and
// numVertices must still be the values it was allocated with. The pointer is cleared afterwards,
// which makes a second call do nothing.
void releaseVertexBuffer(RwD3D8InstanceRecord& r)
{
    if (r.vertexBuffer != nullptr)
    {
        if (r.sharedBuffer)
            RwD3D8VertexBufferFreeByStride(r.stride, r.stride * r.numVertices, r.vertexBuffer,
                                           r.baseIndex);
        else
            RwD3D8DestroyVertexBuffer(r.vertexBuffer);
        r.vertexBuffer = nullptr;
    }
}

void releaseRecord(RwD3D8InstanceRecord& r)
{
    if (r.indexBuffer != nullptr)
    {
        r.indexBuffer->Release();
        r.indexBuffer = nullptr;
    }
    releaseVertexBuffer(r);
}

// Orders triangles by their sorted vertices while the triangles themselves keep their winding. {7,
// 3, 4} compares as {3, 4, 7} and comes before {3, 5, 6}; {5, 2, 9} and {2, 5, 9} compare equal.
int compareTriangles(const void* a, const void* b)
{
    RwUInt16 x[3], y[3];
    std::memcpy(x, a, sizeof x);
    std::memcpy(y, b, sizeof y);
    std::sort(x, x + 3);
    std::sort(y, y + 3);
    for (int i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

// A mesh's indices as its index buffer holds them before any compaction:
// relative to the range's first vertex, triangle lists sorted by vertex.
void copyIndices(const RwMesh& mesh, RwUInt32 minVertexIndex, RwUInt32 primType, RwUInt16* out)
{
    // With a first vertex of 100, the indices 100, 102, 101 become 0, 2, 1. The base index given
    // to the device at draw time then places them in the vertex buffer.
    for (RwUInt32 k = 0; k < mesh.numIndices; ++k)
        out[k] = static_cast<RwUInt16>(mesh.indices[k] - minVertexIndex);
    // A list is sorted only when its first triangle does not use relative vertex 0. The sorted
    // order decides the numbering in compact, and remapTable calls this function again to arrive
    // at the same numbers.
    if (primType == D3DPT_TRIANGLELIST && mesh.numIndices >= 3 && out[0] != 0 && out[1] != 0 &&
        out[2] != 0)
        std::qsort(out, mesh.numIndices / 3, 3 * sizeof(RwUInt16), compareTriangles);
}

// Numbers the vertices of an index list in order of first use; the count of
// numbers given. table has numVertices entries.
RwUInt32 numberByFirstUse(const RwUInt16* indices, RwUInt32 numIndices, RwUInt16* table,
                          RwUInt32 numVertices)
{
    // 0xffff marks a vertex not met yet. For the indices 4, 2, 4, 7 the table gets 4 -> 0, 2 -> 1
    // and 7 -> 2, and the count is 3. Indices at or beyond numVertices get no number.
    std::fill(table, table + numVertices, 0xffff);
    RwUInt32 count = 0;
    for (RwUInt32 k = 0; k < numIndices; ++k)
        if (indices[k] < numVertices && table[indices[k]] == 0xffff)
            table[indices[k]] = static_cast<RwUInt16>(count++);
    return count;
}

// The source vertex of each compacted vertex of a remapped record of a
// geometry's shared instanced data, rebuilt from the mesh the record was
// made from: the compaction numbered them in a fixed order. A block of
// numVertices entries from RwMalloc, or 0.
RwUInt16* remapTable(const RwGeometry* g, const RwD3D8InstanceRecord* r)
{
    // Works only for records inside the geometry's own instanced data, since the record's position
    // in that array tells which mesh it came from. A record elsewhere, or a mesh count that no
    // longer matches, gives null.
    if (g->instanceData == nullptr || g->meshHeader == nullptr) return nullptr;
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(g->instanceData);
    const RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    if (r < records || r >= records + data->numMeshes ||
        data->numMeshes != g->meshHeader->numMeshes)
        return nullptr;
    const RwMesh& mesh = RwMeshHeaderGetMeshes(g->meshHeader)[r - records];
    // The original span is the largest relative index plus one.
    RwUInt32 span = 0;
    // numVertices already holds the compacted count here, so the span before compaction has to be
    // found from the mesh. A first vertex of 100 and a largest index of 109 give 10.
    for (RwUInt32 k = 0; k < mesh.numIndices; ++k)
        span = std::max<RwUInt32>(span, mesh.indices[k] - r->minVertexIndex + 1u);
    auto* indices = static_cast<RwUInt16*>(RwMalloc(mesh.numIndices * sizeof(RwUInt16), tableHint));
    auto* table = static_cast<RwUInt16*>(RwMalloc(span * sizeof(RwUInt16), tableHint));
    auto* mapping = static_cast<RwUInt16*>(RwMalloc(r->numVertices * sizeof(RwUInt16), tableHint));
    bool ok = indices != nullptr && table != nullptr && mapping != nullptr;
    if (ok)
    {
        copyIndices(mesh, r->minVertexIndex, r->primType, indices);
        // The count must equal numVertices, the size of mapping, before anything is stored in it.
        // A mismatch means that the mesh no longer yields the numbering the record was made with.
        ok = numberByFirstUse(indices, mesh.numIndices, table, span) == r->numVertices;
        // Inverts the table: where numberByFirstUse gave source vertex 4 the number 0, mapping[0]
        // becomes 4. Entries still at 0xffff belong to vertices the mesh does not use.
        for (RwUInt32 old = 0; ok && old < span; ++old)
            if (table[old] != 0xffff) mapping[table[old]] = static_cast<RwUInt16>(old);
    }
    RwFree(indices);
    RwFree(table);
    if (!ok)
    {
        RwFree(mapping);
        return nullptr;
    }
    return mapping;
}

// Renumbers a fresh record's index buffer to the vertices it uses, in order of
// first use, when that leaves some out.
void compact(RwD3D8InstanceRecord* r)
{
    // A failed lock, or a failed table allocation below, leaves the record as it was: it keeps its
    // full vertex range and can still be drawn.
    BYTE* data = nullptr;
    if (r->indexBuffer->Lock(0, r->numIndices * sizeof(RwUInt16), &data, 0) < 0 || data == nullptr)
        return;
    auto* indices = reinterpret_cast<RwUInt16*>(data);
    auto* table = static_cast<RwUInt16*>(RwMalloc(r->numVertices * sizeof(RwUInt16), tableHint));
    if (table != nullptr)
    {
        const RwUInt32 count = numberByFirstUse(indices, r->numIndices, table, r->numVertices);
        // The indices 0, 9, 5 span 10 vertices but use 3, so they become 0, 1, 2 and numVertices
        // drops to 3. The remapped flag tells later fills to look up source vertices through
        // remapTable.
        if (count < r->numVertices)
        {
            for (RwUInt32 k = 0; k < r->numIndices; ++k)
                indices[k] = table[indices[k]];
            r->numVertices = count;
            r->remapped = 1;
        }
        RwFree(table);
    }
    r->indexBuffer->Unlock();
}

// An arena entry, or a plain block outside the arena (empty links).
void freeEntry(RwResourceEntry* entry)
{
    RwResourcesFreeEntry(entry);
}

// Interpolation targets of an atomic, with both replaced by 0 when either is
// outside the geometry.
void morphTargets(const RwAtomic* a, const RwGeometry* g, RwInt32& s, RwInt32& e, RwReal& t)
{
    // Both targets fall back together, so a bad pair gives s == e and fillAtomic copies target 0
    // instead of blending. The blend factor is position times recipTime and is not clamped:
    // position 0.5 with recipTime 0.5 gives 0.25.
    s = a->interpolator.startMorphTarget;
    e = a->interpolator.endMorphTarget;
    if (s < 0 || s >= g->numMorphTargets || e < 0 || e >= g->numMorphTargets) s = e = 0;
    t = a->interpolator.position * a->interpolator.recipTime;
}

RwV3d lerp(const RwV3d& s, const RwV3d& e, RwReal t)
{
    return {(e.x - s.x) * t + s.x, (e.y - s.y) * t + s.y, (e.z - s.z) * t + s.z};
}

// Fills a locked atomic range: positions and normals (interpolated when asked),
// colours and texture sets as the lock flags and the full flag say.
void fillAtomic(RwUInt8* out, const VertexFormat& f, RwAtomic* a, const RwGeometry* g,
                RwD3D8InstanceRecord* r, RwUInt32 lock, bool full, bool morphAlways,
                const RwUInt16* map)
{
    // Turns a vertex number in the buffer into one in the geometry's arrays. Compacted records go
    // through the map, the others are simply offset by the range's first vertex.
    auto src = [&](RwUInt32 i) { return r->minVertexIndex + (map != nullptr ? map[i] : i); };
    RwInt32 s, e;
    RwReal t;
    morphTargets(a, g, s, e, t);
    const bool normals = (g->flags & rwGEOMETRYNORMALS) != 0;
    const RwMorphTarget& ms = g->morphTargets[s];
    const RwMorphTarget& me = g->morphTargets[e];
    const RwUInt32 first = r->minVertexIndex;
    // Blending happens only between two different targets with a non-zero factor; otherwise the
    // start target is copied. The blended branch writes positions whatever the lock flags say,
    // because the factor can change without any lock.
    if (s != e && t != 0)
    {
        for (RwUInt32 i = 0; i < r->numVertices; ++i)
        {
            const RwV3d p = lerp(ms.verts[src(i)], me.verts[src(i)], t);
            put(out + i * f.stride, &p, 12);
            if (normals && ms.normals && me.normals)
            {
                const RwV3d n = lerp(ms.normals[src(i)], me.normals[src(i)], t);
                put(out + i * f.stride + 12, &n, 12);
            }
        }
    }
    else
    {
        // morphAlways is for atomics with several morph targets: the buffer may still hold an
        // earlier blended pose, so positions and normals are copied even when nothing is locked.
        const bool pos = morphAlways || full || (lock & rwGEOMETRYLOCKVERTICES);
        const bool nor = normals && (morphAlways || full || (lock & rwGEOMETRYLOCKNORMALS));
        for (RwUInt32 i = 0; i < r->numVertices; ++i)
        {
            if (pos && ms.verts) put(out + i * f.stride, &ms.verts[src(i)], 12);
            if (nor && ms.normals) put(out + i * f.stride + 12, &ms.normals[src(i)], 12);
        }
    }
    if ((g->flags & rwGEOMETRYPRELIT) && g->preLitColors &&
        (full || (lock & rwGEOMETRYLOCKPRELIGHT)))
    {
        r->vertexAlpha =
            writeColors(out, f, g->preLitColors, first, r->numVertices, r->material, g->flags, map);
        // Remembers the material colour that went into these vertices, which bakedColorStale
        // compares with the material's present colour at the next draw.
        r->bakedColor = bakedColorOf(r->material);
    }
    else
        r->vertexAlpha = 0;
    if (f.numSets != 0 && (full || (lock & 0xff0)))
        for (RwUInt32 k = 0; k < f.numSets; ++k)
        {
            // Each set has its own lock bit, rwGEOMETRYLOCKTEXCOORDS1 shifted left by k. Locking
            // just the second set rewrites k = 1 and leaves the others as they are.
            if (!full && !(lock & (rwGEOMETRYLOCKTEXCOORDS1 << k))) continue;
            const RwTexCoords* uv = g->texCoords[k];
            if (uv == nullptr) continue;
            for (RwUInt32 i = 0; i < r->numVertices; ++i)
                put(out + i * f.stride + f.texOffset + 8 * k, &uv[src(i)], 8);
        }
}

// Locks only the record's own range, in bytes: base index 100, stride 36 and 10 vertices lock 360
// bytes from byte 3600. After a result of 1 the caller has to unlock the buffer; out is written
// only in that case.
RwBool lockRange(RwD3D8InstanceRecord* r, DWORD flags, RwUInt8** out)
{
    BYTE* data = nullptr;
    if (r->vertexBuffer->Lock(r->baseIndex * r->stride, r->stride * r->numVertices, &data, flags) <
            0 ||
        data == nullptr)
        return 0;
    *out = data;
    return 1;
}

} // namespace

// The mesh kinds are the mesh header's flags under rwMESHKINDMASK. A kind without a device
// counterpart gives 0, which is not a valid primitive type.
RwUInt32 RwD3D8PrimitiveTypeOfMesh(RwUInt32 kind)
{
    switch (kind)
    {
        case rwMESHTRIANGLES:
            return D3DPT_TRIANGLELIST;
        case rwMESHTRIANGLESTRIP:
            return D3DPT_TRIANGLESTRIP;
        case rwMESHTRIANGLEFAN:
            return D3DPT_TRIANGLEFAN;
        case rwMESHLINES:
            return D3DPT_LINELIST;
        case rwMESHLINESTRIP:
            return D3DPT_LINESTRIP;
        case rwMESHPOINTS:
            return D3DPT_POINTLIST;
        default:
            return 0;
    }
}

// Lifetime ---------------------------------------------------------------------------

RwInt32 RwD3D8AtomicPipelineCreate()
{
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    if (g == nullptr) return 0;
    RwPipeline* pipeline = makePipeline(&atomicNode);
    if (pipeline == nullptr) return 0;
    // The pipeline is stored in the globals before the pool and the lighting are opened, so that
    // RwD3D8AtomicPipelineDestroy can find and destroy it when either of them fails.
    g->platformAtomicPipeline = pipeline;
    g->currentAtomicPipeline = pipeline;
    if (!RwD3D8VertexBufferPoolOpen() || !RwD3D8LightingOpen())
    {
        RwD3D8AtomicPipelineDestroy();
        return 0;
    }
    return 1;
}

// Opens neither the vertex-buffer pool nor the lighting state: RwD3D8AtomicPipelineCreate does
// that, and sector instancing allocates from the same pool.
RwInt32 RwD3D8WorldSectorPipelineCreate()
{
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    if (g == nullptr) return 0;
    RwPipeline* pipeline = makePipeline(&sectorNode);
    if (pipeline == nullptr) return 0;
    g->platformWorldSectorPipeline = pipeline;
    g->currentWorldSectorPipeline = pipeline;
    return 1;
}

// Lighting and pool are closed before the globals are looked up, so they are closed even without
// pipeline globals. Sector ranges live in this pool too, so sectors cannot be instanced after this
// call.
void RwD3D8AtomicPipelineDestroy()
{
    RwD3D8LightingClose();
    RwD3D8VertexBufferPoolClose();
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    if (g == nullptr) return;
    g->currentAtomicPipeline = nullptr;
    if (g->platformAtomicPipeline != nullptr) RwPipelineDestroy(g->platformAtomicPipeline);
    g->platformAtomicPipeline = nullptr;
}

void RwD3D8WorldSectorPipelineDestroy()
{
    RwPipelineGlobals* g = _rwPipelineGetGlobals();
    if (g == nullptr) return;
    g->currentWorldSectorPipeline = nullptr;
    if (g->platformWorldSectorPipeline != nullptr)
        RwPipelineDestroy(g->platformWorldSectorPipeline);
    g->platformWorldSectorPipeline = nullptr;
}

void RwD3D8WorldPipelinesInstall()
{
    // The table is static, so its address stays valid after this function returns.
    static const RwWorldPipelineFunctions functions = {
        RwD3D8AtomicPipelineCreate, RwD3D8WorldSectorPipelineCreate, RwD3D8AtomicPipelineDestroy,
        RwD3D8WorldSectorPipelineDestroy};
    _rwWorldSetPipelineFunctions(&functions);
}

// Nodes ------------------------------------------------------------------------------

RwNodeDefinition* RwD3D8GetWorldSectorNode()
{
    return &sectorNode;
}

RwNodeDefinition* RwD3D8GetAtomicNode()
{
    return &atomicNode;
}

// The node must be one whose private data is the callback table. With a null callback the node
// still instances, lights and sets the transform but draws nothing.
RwPipelineNode* RwD3D8NodeSetRenderCallback(RwPipelineNode* node, RwD3D8RenderCallback render)
{
    callbacksOf(node)->render = render;
    return node;
}

// Sectors have no reinstance callback, and their node does not look for one: their data is rebuilt
// only when the mesh serial number changes.
RwInt32 RwD3D8WorldSectorNodeInit(RwPipelineNode* node)
{
    *callbacksOf(node) = {RwD3D8WorldSectorInstance, nullptr, sectorLights,
                          RwD3D8DefaultRenderCallback};
    return 1;
}

// Atomics get a reinstance callback, which lets edits and morphing refill existing vertex buffers
// without rebuilding the index buffers.
RwInt32 RwD3D8AtomicNodeInit(RwPipelineNode* node)
{
    *callbacksOf(node) = {RwD3D8AtomicInstance, RwD3D8AtomicReinstance, atomicLights,
                          RwD3D8DefaultRenderCallback};
    return 1;
}

RwInt32 RwD3D8WorldSectorAllInOneNode(RwPipelineNode* node, const RwPipelineNodeParam* params)
{
    auto* sector = static_cast<RwWorldSector*>(params->dataParam);
    const RwD3D8AllInOneCallbacks* cb = callbacksOf(node);
    const RwMeshHeader* h = sector->meshHeader;
    const RwWorld* world = RwEngineInstancePtr->curWorld;
    // Nothing to draw counts as success. The current world is needed because its flags give the
    // vertex format of its sectors.
    if (sector->numVertices < 1 || h == nullptr || h->numMeshes < 1 || world == nullptr) return 1;
    const RwUInt32 f = world->flags;
    RwResourceEntry* entry = sector->instanceData;
    // Native data came from a stream and has no source arrays to rebuild from, so it is used as it
    // is, without the serial number check.
    if (!(f & rwGEOMETRYNATIVE))
    {
        // Equal serial numbers mean that the data was built from this mesh header. Using the entry
        // reports it to the resource arena; with different numbers it is freed and built anew.
        if (entry != nullptr && RwD3D8InstanceDataOf(entry)->serialNum == h->serialNum)
            RwResourcesUseEntry(entry);
        else
        {
            if (entry != nullptr) freeEntry(entry);
            entry = RwD3D8InstanceDataCreate(sector, sector, &sector->instanceData, h, cb->instance,
                                             f & rwGEOMETRYNATIVEINSTANCE);
            if (entry == nullptr) return 0;
        }
    }
    // With the native-instance flag the node is run only to build the data, so it stops before
    // lighting and drawing.
    if (entry == nullptr || (f & rwGEOMETRYNATIVEINSTANCE)) return 1;
    // Lighting has to come before the render callback, which reads D3DRS_LIGHTING to choose its
    // material and colour states.
    if (cb->lighting != nullptr) cb->lighting(sector);
    // Sector vertices are already in world space, so there is no matrix to pass and no scaling
    // that could change the length of the normals.
    RwD3D8SetTransformWorld(nullptr);
    RwD3D8SetRenderState(D3DRS_NORMALIZENORMALS, 0);
    if (cb->render != nullptr) cb->render(entry, sector, rwD3D8OBJECTSECTOR, f);
    return 1;
}

RwInt32 RwD3D8AtomicAllInOneNode(RwPipelineNode* node, const RwPipelineNodeParam* params)
{
    auto* atomic = static_cast<RwAtomic*>(params->dataParam);
    const RwD3D8AllInOneCallbacks* cb = callbacksOf(node);
    RwGeometry* g = atomic->geometry;
    if (g == nullptr || g->numVertices < 1 || g->meshHeader == nullptr ||
        g->meshHeader->numMeshes == 0)
        return 1;
    const RwMeshHeader* h = g->meshHeader;
    const RwUInt32 f = g->flags;
    RwResourceEntry* entry = nullptr;
    if (f & rwGEOMETRYNATIVE)
        entry = g->instanceData;
    else
    {
        // With one morph target the vertices are the same for each atomic of the geometry, so the
        // geometry holds the data. With several, each atomic can be in a different pose and holds
        // its own.
        const bool shared = g->numMorphTargets == 1;
        RwResourceEntry** slot = shared ? &g->instanceData : &atomic->instanceData;
        entry = *slot;
        if (entry != nullptr && RwD3D8InstanceDataOf(entry)->serialNum == h->serialNum)
        {
            // A changed material colour is handled as if the pre-lit colours had been locked,
            // which sends it through the reinstance path below.
            if (bakedColorStale(g, entry)) g->lockFlags |= rwGEOMETRYLOCKPRELIGHT;
            // With several morph targets the reinstance callback is called on each draw and
            // decides for itself, from the interpolator's dirty flag and the lock flags, whether
            // there is work to do.
            if (g->lockFlags != 0 || g->numMorphTargets > 1)
            {
                if (cb->reinstance != nullptr && !cb->reinstance(atomic, entry, h, cb->instance))
                {
                    freeEntry(entry);
                    return 0;
                }
                atomic->interpolator.flags &= ~rwINTERPOLATORDIRTYINSTANCE;
                g->lockFlags = 0;
            }
            RwResourcesUseEntry(entry);
        }
        else
        {
            if (entry != nullptr) freeEntry(entry);
            entry = RwD3D8InstanceDataCreate(atomic, shared ? static_cast<void*>(g) : atomic, slot,
                                             h, cb->instance, f & rwGEOMETRYNATIVEINSTANCE);
            if (entry == nullptr) return 0;
            g->lockFlags = 0;
        }
    }
    if (entry == nullptr || (f & rwGEOMETRYNATIVEINSTANCE)) return 1;
    // The lighting callback may switch D3DRS_LIGHTING, and that state is read just below to decide
    // about normalizing, so the order matters.
    if (cb->lighting != nullptr) cb->lighting(atomic);
    const RwMatrix* m = RwFrameGetWorldMatrix(RwAtomicGetFrame(atomic));
    RwD3D8SetTransformWorld(m);
    RwUInt32 lighting = 0;
    RwD3D8GetRenderState(D3DRS_LIGHTING, &lighting);
    RwUInt32 normalize = 0;
    // Only lit vertices use their normals, and a matrix marked as identity or normal does not
    // change their length, so the axes are measured only in the remaining case.
    if (lighting && (m->flags & (rwMATRIXINTERNALIDENTITY | rwMATRIXTYPENORMAL)) == 0)
    {
        auto outside = [](const RwV3d& v)
        {
            // This is the squared length, so the limits allow lengths from about 0.95 to 1.05. A
            // scale of 1.04 gives 1.08 and passes; 1.05 gives 1.1025 and turns normalizing on.
            const RwReal l = v.x * v.x + v.y * v.y + v.z * v.z;
            return l > 1.1f || l < 0.9f;
        };
        normalize = outside(m->right) || outside(m->up) || outside(m->at) ? 1 : 0;
    }
    RwD3D8SetRenderState(D3DRS_NORMALIZENORMALS, normalize);
    if (cb->render != nullptr) cb->render(entry, atomic, rwD3D8OBJECTATOMIC, f);
    return 1;
}

// Instanced data ---------------------------------------------------------------------

RwResourceEntry* RwD3D8InstanceDataCreate(void* object, void* owner, RwResourceEntry** slot,
                                          const RwMeshHeader* h, RwD3D8InstanceCallback instance,
                                          RwUInt32 outsideArena)
{
    const RwInt32 size = static_cast<RwInt32>(sizeof(RwD3D8InstanceData) +
                                              h->numMeshes * sizeof(RwD3D8InstanceRecord));
    RwResourceEntry* entry = nullptr;
    if (!outsideArena)
        entry = RwResourcesAllocateEntry(owner, slot, size, RwD3D8InstanceDataDestroy);
    else
    {
        // A block outside the arena keeps null links and no owner. The slot is filled here, before
        // the instance callbacks run, because remapTable looks the record up through the
        // geometry's instance data.
        entry = static_cast<RwResourceEntry*>(RwMalloc(sizeof(RwResourceEntry) + size, dataHint));
        if (entry != nullptr)
        {
            *entry = RwResourceEntry{
                {nullptr, nullptr}, size, nullptr, nullptr, RwD3D8InstanceDataDestroy};
            *slot = entry;
        }
    }
    if (entry == nullptr) return nullptr;
    // Zeroed records have null buffers and are not remapped. Destroying an entry whose later
    // meshes were never reached depends on that.
    std::memset(RwResourceEntryGetData(entry), 0, static_cast<std::size_t>(size));
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    data->serialNum = h->serialNum;
    data->numMeshes = h->numMeshes;
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    const RwMesh* meshes = RwMeshHeaderGetMeshes(h);
    const bool unindexed = (h->flags & rwMESHUNINDEXED) != 0;
    const RwUInt32 primType = RwD3D8PrimitiveTypeOfMesh(h->flags & rwMESHKINDMASK);
    // Unindexed meshes lie one after another in the vertex array and numIndices counts their
    // vertices: meshes of 30 and 12 take vertices 0 to 29 and 30 to 41.
    RwUInt32 running = 0;
    for (RwUInt32 i = 0; i < h->numMeshes; ++i)
    {
        const RwMesh& mesh = meshes[i];
        RwD3D8InstanceRecord& r = records[i];
        if (unindexed)
        {
            r.numVertices = mesh.numIndices;
            r.minVertexIndex = running;
            running += mesh.numIndices;
        }
        else if (mesh.numIndices > 0)
            RwD3D8GetVertexIndexRange(mesh.indices, mesh.numIndices, &r.numVertices,
                                      &r.minVertexIndex);
        r.primType = primType;
        r.numIndices = mesh.numIndices;
        r.material = mesh.material;
        if (!unindexed && mesh.numIndices > 0 &&
            RwD3D8CreateIndexBuffer(mesh.numIndices, &r.indexBuffer))
        {
            BYTE* out = nullptr;
            if (r.indexBuffer->Lock(0, mesh.numIndices * sizeof(RwUInt16), &out, 0) >= 0 &&
                out != nullptr)
            {
                copyIndices(mesh, r.minVertexIndex, primType, reinterpret_cast<RwUInt16*>(out));
                r.indexBuffer->Unlock();
            }
            else
            {
                // A mesh without its indices cannot be drawn.
                r.indexBuffer->Release();
                r.indexBuffer = nullptr;
                // With no index buffer and a count of 0 that differs from the vertex count, the
                // render callback takes neither of its draw branches.
                r.numIndices = 0;
            }
        }
        // The index buffer has to be filled by now, because the atomic callback may compact it and
        // shrink the vertex range. A null callback leaves the vertex buffers to be made elsewhere;
        // records without one are skipped when drawing.
        if (instance != nullptr && !instance(object, &r, 0))
        {
            // The entry is given up as a whole, together with the buffers of the meshes already
            // done, so no caller sees partly instanced data.
            freeEntry(entry);
            return nullptr;
        }
    }
    return entry;
}

// Releases the device buffers only; the memory of the entry belongs to whoever frees it. Records
// whose buffers were never made are passed over.
void RwD3D8InstanceDataDestroy(RwResourceEntry* entry)
{
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
        releaseRecord(records[i]);
}

// Instancing -------------------------------------------------------------------------

RwBool RwD3D8WorldSectorInstance(void* object, RwD3D8InstanceRecord* r, RwInt32)
{
    auto* s = static_cast<RwWorldSector*>(object);
    const RwWorld* world = RwEngineInstancePtr->curWorld;
    if (world == nullptr) return 0;
    const RwUInt32 f = world->flags;
    // The copy loops read the sector's arrays from minVertexIndex on for numVertices entries, so
    // the range has to end within them.
    if (r->minVertexIndex + r->numVertices > s->numVertices) return 0;
    const VertexFormat fmt = vertexFormat(f, sectorSets(f));
    r->stride = fmt.stride;
    // Set before the allocation, so that a range obtained here goes back to the pool even when the
    // lock after it fails and the entry is freed.
    r->sharedBuffer = 1;
    if (!RwD3D8VertexBufferAlloc(fmt.fvf, fmt.stride * r->numVertices, &r->vertexBuffer,
                                 &r->baseIndex))
        return 0;
    // In Direct3D 8 an FVF code can stand in for a vertex shader handle, so the code is what the
    // render callback sets as the shader.
    r->vertexShader = fmt.fvf;
    RwUInt8* out = nullptr;
    if (!lockRange(r, 0, &out)) return 0;
    const RwUInt32 first = r->minVertexIndex;
    for (RwUInt32 i = 0; i < r->numVertices; ++i)
    {
        RwUInt8* v = out + i * fmt.stride;
        put(v, &s->vertices[first + i], 12);
        if ((f & rwGEOMETRYNORMALS) && s->normals != nullptr)
        {
            const RwPackedNormal& p = s->normals[first + i];
            const RwV3d n{p.x * normalScale, p.y * normalScale, p.z * normalScale};
            put(v + 12, &n, 12);
        }
        for (RwUInt32 k = 0; k < fmt.numSets; ++k)
            if (s->texCoords[k] != nullptr)
                put(v + fmt.texOffset + 8 * k, &s->texCoords[k][first + i], 8);
    }
    r->vertexAlpha = 0;
    if ((f & rwGEOMETRYPRELIT) && s->preLitColors != nullptr)
        r->vertexAlpha =
            writeColors(out, fmt, s->preLitColors, first, r->numVertices, r->material, f);
    r->vertexBuffer->Unlock();
    return 1;
}

// Serves both the first fill and the refill of one mesh. With reinstance 0 it compacts, picks the
// format and allocates the vertices; with 1 it keeps the buffers and rewrites what the geometry's
// lock flags name.
RwBool RwD3D8AtomicInstance(void* object, RwD3D8InstanceRecord* r, RwInt32 reinstance)
{
    auto* a = static_cast<RwAtomic*>(object);
    RwGeometry* g = a->geometry;
    if (g == nullptr || g->numMorphTargets < 1 ||
        r->minVertexIndex + r->numVertices > static_cast<RwUInt32>(g->numVertices))
        return 0;
    const VertexFormat fmt = vertexFormat(g->flags, atomicSets(g));
    // Compaction must precede the allocation, which is sized by numVertices. It is limited to
    // single-target geometries because remapTable works from the geometry's shared data, and to
    // meshes with no more indices than vertices in their range.
    if (!reinstance && !r->remapped && g->numMorphTargets == 1 && r->indexBuffer != nullptr &&
        r->numIndices <= r->numVertices)
        compact(r);
    if (!reinstance)
    {
        r->vertexShader = fmt.fvf;
        releaseVertexBuffer(*r);
        r->stride = fmt.stride;
        const RwPipeline* own = a->pipeline;
        const D3DCAPS8* caps = RwD3D8GetCaps();
        // A morphing atomic is refilled often, so on a device with hardware transform and lighting
        // it gets a whole buffer, which can be locked with discard. A shared buffer cannot, as it
        // also holds the vertices of other meshes.
        if (g->numMorphTargets > 1 && caps != nullptr &&
            (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
            (own == nullptr || own->pluginId != 0x12e))
        {
            r->sharedBuffer = 0;
            r->baseIndex = 0;
            if (!RwD3D8CreateVertexBuffer(fmt.fvf, fmt.stride * r->numVertices, &r->vertexBuffer))
                return 0;
        }
        else
        {
            r->sharedBuffer = 1;
            if (!RwD3D8VertexBufferAlloc(fmt.fvf, fmt.stride * r->numVertices, &r->vertexBuffer,
                                         &r->baseIndex))
                return 0;
        }
    }
    if (r->vertexBuffer == nullptr) return 0;
    DWORD flags = D3DLOCK_NOSYSLOCK;
    // Discarding throws away the old contents, so a partial rewrite would leave the rest
    // undefined. Clearing reinstance makes the fill below a full one.
    if (!r->sharedBuffer && reinstance)
    {
        flags |= D3DLOCK_DISCARD;
        reinstance = 0;
    }
    RwUInt8* out = nullptr;
    if (!lockRange(r, flags, &out)) return 0;
    RwUInt16* map = nullptr;
    if (r->remapped)
    {
        // The map is rebuilt for each fill and freed after it, not kept with the record. Without
        // it the compacted vertices could not be matched to their sources, so the fill is
        // abandoned with the buffer unlocked.
        map = remapTable(g, r);
        if (map == nullptr)
        {
            r->vertexBuffer->Unlock();
            return 0;
        }
    }
    fillAtomic(out, fmt, a, g, r, g->lockFlags, reinstance == 0, false, map);
    RwFree(map);
    r->vertexBuffer->Unlock();
    return 1;
}

// Single-target geometries go back through the instance callback, mesh by mesh. Morphing ones are
// refilled here directly with the pose of this atomic, and the callback is not used.
RwBool RwD3D8AtomicReinstance(void* object, RwResourceEntry* entry, const RwMeshHeader*,
                              RwD3D8InstanceCallback instance)
{
    auto* a = static_cast<RwAtomic*>(object);
    RwGeometry* g = a->geometry;
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    if (g->numMorphTargets == 1)
    {
        if (instance == nullptr) return 1;
        for (RwUInt32 i = 0; i < data->numMeshes; ++i)
            if (!instance(a, &records[i], 1)) return 0;
        return 1;
    }
    // Neither a new pose nor an edit since the last fill: the buffers are still right.
    if (!(a->interpolator.flags & rwINTERPOLATORDIRTYINSTANCE) && g->lockFlags == 0) return 1;
    const VertexFormat fmt = vertexFormat(g->flags, atomicSets(g));
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        RwD3D8InstanceRecord* r = &records[i];
        if (r->vertexBuffer == nullptr) continue;
        // An own buffer is discarded by its lock and must be written in full. A shared one keeps
        // its contents, so only positions, normals and the locked elements are written.
        const bool full = r->sharedBuffer == 0;
        RwUInt8* out = nullptr;
        if (!lockRange(r, full ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK : D3DLOCK_NOSYSLOCK, &out))
            continue;
        // No map is needed, since records are compacted only when the geometry has a single morph
        // target.
        fillAtomic(out, fmt, a, g, r, g->lockFlags, full, true, nullptr);
        r->vertexBuffer->Unlock();
    }
    return 1;
}

// Rendering --------------------------------------------------------------------------

void RwD3D8DefaultRenderCallback(RwResourceEntry* entry, void* object, RwUInt8 type, RwUInt32 f)
{
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    if (data->numMeshes == 0) return;
    RwUInt32 lit = 0;
    RwD3D8GetRenderState(D3DRS_LIGHTING, &lit);
    const bool prelit = (f & rwGEOMETRYPRELIT) != 0;
    // Without lighting and without pre-lit colours there is no source of colour, so the object is
    // drawn in plain black from the texture factor.
    const bool black = !lit && !prelit;
    RwUInt32 dither = 0, shade = 0;
    if (lit)
    {
        // A source of 1 means the vertex's diffuse colour. Pre-lit colours thus enter the lighting
        // sum as emitted light, and the device lights are added to them.
        RwD3D8SetRenderState(D3DRS_COLORVERTEX, prelit ? 1 : 0);
        RwD3D8SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? 1 : 0);
    }
    else if (black)
    {
        // Dithering and shading mode are saved here and put back after the last mesh, so the black
        // case does not leak into later objects.
        RwD3D8GetRenderState(D3DRS_DITHERENABLE, &dither);
        RwD3D8GetRenderState(D3DRS_SHADEMODE, &shade);
        RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, 0xff000000u);
        RwD3D8SetRenderState(D3DRS_DITHERENABLE, 0);
        RwD3D8SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    }
    const RwCamera* camera = RwEngineInstancePtr->curCamera;
    RwBool inside = 0;
    if (camera != nullptr)
    {
        if (type == rwD3D8OBJECTATOMIC)
            inside = RwD3D8CameraIsSphereFullyInsideFrustum(
                camera, RwAtomicGetWorldBoundingSphere(static_cast<RwAtomic*>(object)));
        else
            inside = RwD3D8CameraIsBBoxFullyInsideFrustum(
                camera, &static_cast<RwWorldSector*>(object)->tightBoundingBox);
    }
    // An object wholly inside the frustum needs no clipping by the device. Without a current
    // camera that cannot be known, so clipping stays on.
    RwD3D8SetRenderState(D3DRS_CLIPPING, inside ? 0 : 1);
    const bool textured = (f & (rwGEOMETRYTEXTURED | rwGEOMETRYTEXTURED2)) != 0;
    if (!textured)
    {
        // One untextured setting holds for all the meshes, so it is made once before the loop;
        // textured objects set theirs per mesh.
        RwD3D8SetTexture(nullptr, 0);
        if (black)
        {
            RwD3D8SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            RwD3D8SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    }
    // The current vertex-alpha state is tracked in va, so the device is told only when a mesh
    // needs the other setting. After the loop the state of the last drawn mesh remains.
    RwBool va = RwD3D8GetVertexAlphaEnable();
    IDirect3DVertexBuffer8* last = nullptr;
    RwD3D8SetPixelShader(0);
    // Set once for all meshes, which requires the records to share the vertex format of the first
    // one. Instancing gives them that, as the format comes from the flags of the whole object.
    RwD3D8SetVertexShader(records[0].vertexShader);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        const RwD3D8InstanceRecord& r = records[i];
        if (r.vertexBuffer == nullptr || r.material == nullptr) continue;
        if (textured)
        {
            RwD3D8SetTexture(r.material->texture, 0);
            if (black)
            {
                // Follows the texture call for each mesh, so that the black constant is the last
                // word on the colour stage whatever that call has set.
                RwD3D8SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
                RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            }
        }
        // A mesh is blended when its vertices carry translucent alpha or its material does; an
        // opaque mesh after a blended one turns blending off again.
        const bool blend = r.vertexAlpha == 1 || r.material->color.alpha != 255;
        if (blend && !va)
        {
            RwD3D8SetVertexAlphaEnable(1);
            va = 1;
        }
        else if (!blend && va)
        {
            RwD3D8SetVertexAlphaEnable(0);
            va = 0;
        }
        if (lit)
        {
            // With translucent vertices the diffuse colour is taken from the vertex, so that its
            // alpha reaches the blend; otherwise it comes from the material.
            RwD3D8SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, r.vertexAlpha == 1 ? 1 : 0);
            RwD3D8SetSurfaceProperties(&r.material->color, &r.material->surfaceProperties,
                                       f & rwGEOMETRYMODULATEMATERIALCOLOR);
        }
        // Meshes from the pool may lie in one buffer at different base indices, so the stream
        // changes only when the buffer does.
        if (r.vertexBuffer != last)
        {
            RwD3D8SetStreamSource(0, r.vertexBuffer, r.stride);
            last = r.vertexBuffer;
        }
        // Indices are relative to the mesh's own range and the base index shifts them to its place
        // in the buffer. Without an index buffer, a mesh is drawn only if its index and vertex
        // counts agree, as they do for unindexed meshes.
        if (r.indexBuffer != nullptr)
        {
            RwD3D8SetIndices(r.indexBuffer, r.baseIndex);
            RwD3D8DrawIndexedPrimitive(r.primType, 0, r.numVertices, 0, r.numIndices);
        }
        else if (r.numIndices == r.numVertices && r.numVertices > 0)
            RwD3D8DrawPrimitive(r.primType, r.baseIndex, r.numVertices);
    }
    if (black)
    {
        RwD3D8SetRenderState(D3DRS_DITHERENABLE, dither);
        RwD3D8SetRenderState(D3DRS_SHADEMODE, shade);
        // The usual colour operation depends on the stage: a bound raster is modulated by the
        // diffuse colour, and without one the diffuse colour is taken alone.
        RwD3D8SetTextureStageState(0, D3DTSS_COLOROP,
                                   RwD3D8GetStageRaster(0) != nullptr ? D3DTOP_MODULATE
                                                                      : D3DTOP_SELECTARG2);
        RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
}

// Native data ------------------------------------------------------------------------

namespace
{
// The 4 bytes before the records hold the serial number and the mesh count, 16 bits each.
RwUInt32 fileBlockSize(const RwD3D8InstanceData* data)
{
    return 4 + data->numMeshes * rwD3D8NATIVERECORDSIZE;
}

// Stores the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void putWord(RwUInt8* at, RwUInt32 v)
{
    at[0] = static_cast<RwUInt8>(v);
    at[1] = static_cast<RwUInt8>(v >> 8);
    at[2] = static_cast<RwUInt8>(v >> 16);
    at[3] = static_cast<RwUInt8>(v >> 24);
}

RwUInt32 getWord(const RwUInt8* at)
{
    // The top byte is made unsigned before its shift, because moving a set bit 7 into bit 31 of a
    // signed int would overflow.
    return static_cast<RwUInt32>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<RwUInt32>(at[3])
                                                                         << 24;
}

// What the native data of a geometry or a world sector works with.
struct NativeOwner
{
    void* owner;
    RwResourceEntry** slot; // the owner's instance-data field
    // Materials are stored in the stream as indices into this list. It is null for a sector
    // without a world.
    const RwMaterialList* matList;
    bool native;
    bool ownBuffers; // several morph targets: vertex buffers of its own
};

// One structure serves size, write and read, so the const is cast away here; only readNative
// changes the owner through it.
NativeOwner geometryOwner(const RwGeometry* g)
{
    auto* m = const_cast<RwGeometry*>(g);
    return {m, &m->instanceData, &g->matList, (g->flags & rwGEOMETRYNATIVE) != 0,
            g->numMorphTargets >= 2};
}

// A sector is native when its world is; its materials are the world's.
NativeOwner sectorOwner(const RwWorldSector* sector)
{
    auto* m = const_cast<RwWorldSector*>(sector);
    // A sector without a world is not native and has no material list: its size is 0, writing adds
    // nothing, and reading fails.
    const RwWorld* world = RwWorldSectorGetWorld(sector);
    return {m, &m->instanceData, world != nullptr ? &world->matList : nullptr,
            world != nullptr && (world->flags & rwGEOMETRYNATIVE) != 0, false};
}

// Null means that there is nothing to store, either because the owner is not native or because it
// has no instanced data.
RwD3D8InstanceData* nativeDataOf(const NativeOwner& o)
{
    if (!o.native || *o.slot == nullptr) return nullptr;
    return RwD3D8InstanceDataOf(*o.slot);
}

bool writeLocked(RwStream* stream, const void* data, RwUInt32 size)
{
    return RwStreamWrite(stream, data, size) != nullptr;
}
} // namespace

namespace
{
RwInt32 nativeSize(const NativeOwner& o)
{
    const RwD3D8InstanceData* data = nativeDataOf(o);
    if (data == nullptr) return 0;
    // The chunk header of 12 bytes, platform and block length of 4 each, then the block. The
    // contents follow: 6 indices and 4 vertices of stride 36 add 12 + 144 = 156. It must match
    // what writeNative puts out, which derives the chunk length from it.
    RwUInt32 size = 12 + 8 + fileBlockSize(data);
    const RwD3D8InstanceRecord* records =
        RwD3D8InstanceDataGetRecords(const_cast<RwD3D8InstanceData*>(data));
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
        size += 2 * records[i].numIndices + records[i].stride * records[i].numVertices;
    return static_cast<RwInt32>(size);
}

RwStream* writeNative(RwStream* stream, const NativeOwner& o)
{
    RwD3D8InstanceData* data = nativeDataOf(o);
    // Having nothing to write is a success, so the stream is returned unchanged.
    if (data == nullptr) return stream;
    if (o.matList == nullptr) return nullptr;
    const RwUInt32 total = static_cast<RwUInt32>(nativeSize(o));
    const RwUInt32 block = fileBlockSize(data);
    RwUInt8* bytes = static_cast<RwUInt8*>(RwMalloc(8 + block, tableHint));
    if (bytes == nullptr) return nullptr;
    putWord(bytes, rwD3D8NATIVEPLATFORM);
    putWord(bytes + 4, block);
    // The block starts at byte 8 with the serial number and mesh count, low byte first; the
    // records follow from byte 12.
    bytes[8] = static_cast<RwUInt8>(data->serialNum);
    bytes[9] = static_cast<RwUInt8>(data->serialNum >> 8);
    bytes[10] = static_cast<RwUInt8>(data->numMeshes);
    bytes[11] = static_cast<RwUInt8>(data->numMeshes >> 8);
    const RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
    {
        const RwD3D8InstanceRecord& r = records[i];
        RwUInt8* w = bytes + 12 + i * rwD3D8NATIVERECORDSIZE;
        // The order of these words is the file layout that readNative relies on. It does not use
        // the last three: the base index is written, but a loaded mesh gets a new one when its
        // vertices are allocated.
        const RwUInt32 words[10] = {
            r.minVertexIndex,
            r.stride,
            r.numVertices,
            r.numIndices,
            static_cast<RwUInt32>(RwMaterialListFindMaterialIndex(o.matList, r.material)),
            r.vertexShader,
            r.primType,
            0,
            0,
            r.baseIndex};
        for (int k = 0; k < 10; ++k)
            putWord(w + 4 * k, words[k]);
        w[40] = r.vertexAlpha;
        w[41] = r.sharedBuffer;
        w[42] = r.remapped;
        w[43] = 0;
    }
    // The chunk's length does not count its own 12-byte header.
    bool ok = RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, total - 12) != nullptr &&
              RwStreamWrite(stream, bytes, 8 + block) != nullptr;
    RwFree(bytes);
    for (RwUInt32 i = 0; ok && i < data->numMeshes; ++i)
    {
        const RwD3D8InstanceRecord& r = records[i];
        BYTE* locked = nullptr;
        // A record that counts indices must have an index buffer, or the write fails. Each mesh
        // puts out its indices and then its vertices, the order in which they are read back.
        if (r.numIndices > 0)
        {
            ok = r.indexBuffer != nullptr &&
                 r.indexBuffer->Lock(0, 2 * r.numIndices, &locked, 0) >= 0 && locked != nullptr;
            if (!ok) break;
            ok = writeLocked(stream, locked, 2 * r.numIndices);
            // Unlocked whether or not the write succeeded; the loop condition then ends the work
            // on a failure.
            r.indexBuffer->Unlock();
        }
        const RwUInt32 bytesOfVertices = r.stride * r.numVertices;
        if (ok && bytesOfVertices > 0)
        {
            RwUInt8* v = nullptr;
            ok = r.vertexBuffer != nullptr &&
                 lockRange(const_cast<RwD3D8InstanceRecord*>(&r), D3DLOCK_NOSYSLOCK, &v);
            if (!ok) break;
            ok = writeLocked(stream, v, bytesOfVertices);
            r.vertexBuffer->Unlock();
        }
    }
    return ok ? stream : nullptr;
}

RwStream* readNative(RwStream* stream, const NativeOwner& o)
{
    if (o.matList == nullptr) return nullptr;
    RwUInt32 chunkLength = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &chunkLength, nullptr)) return nullptr;
    RwUInt8 head[8];
    if (RwStreamRead(stream, head, 8) != 8 || getWord(head) != rwD3D8NATIVEPLATFORM) return nullptr;
    // The chunk length is compared with 8 before 8 is taken from it, since an unsigned wrap would
    // let nearly any block length through. The number of records must also fit the 16-bit mesh
    // count.
    const RwUInt32 block = getWord(head + 4);
    // The block must hold whole records and nothing else.
    if (chunkLength < 8 || block < 4 || block > chunkLength - 8 ||
        (block - 4) % rwD3D8NATIVERECORDSIZE != 0 || (block - 4) / rwD3D8NATIVERECORDSIZE > 0xffff)
        return nullptr;
    const RwUInt32 numMeshes = (block - 4) / rwD3D8NATIVERECORDSIZE;
    std::vector<RwUInt8> bytes(block);
    if (RwStreamRead(stream, bytes.data(), block) != block) return nullptr;
    const std::size_t size = sizeof(RwD3D8InstanceData) + numMeshes * sizeof(RwD3D8InstanceRecord);
    auto* entry = static_cast<RwResourceEntry*>(RwMalloc(sizeof(RwResourceEntry) + size, dataHint));
    if (entry == nullptr) return nullptr;
    // The old data is freed only after the block has been read and the new entry allocated, so
    // failures up to here leave the owner with what it had.
    if (*o.slot != nullptr) RwResourcesFreeEntry(*o.slot);
    *entry = RwResourceEntry{
        {nullptr, nullptr}, static_cast<RwInt32>(size), o.owner, o.slot, RwD3D8InstanceDataDestroy};
    // The zeroed records let the failure path at the end free the entry at any stage: buffers not
    // made yet are null.
    std::memset(entry + 1, 0, size);
    *o.slot = entry;
    RwD3D8InstanceData* data = RwD3D8InstanceDataOf(entry);
    data->serialNum = static_cast<RwUInt16>(bytes[0] | bytes[1] << 8);
    data->numMeshes = static_cast<RwUInt16>(numMeshes);
    RwD3D8InstanceRecord* records = RwD3D8InstanceDataGetRecords(data);
    // The mesh count stored in the block has to agree with the count derived from its length.
    bool ok = (bytes[2] | bytes[3] << 8) == static_cast<int>(numMeshes);
    // Counted in 64 bits, because twice a 32-bit index count, or stride times vertex count, can
    // exceed 32 bits.
    std::uint64_t contents = 0;
    for (RwUInt32 i = 0; ok && i < numMeshes; ++i)
    {
        const RwUInt8* w = bytes.data() + 4 + i * rwD3D8NATIVERECORDSIZE;
        RwD3D8InstanceRecord& r = records[i];
        r.minVertexIndex = getWord(w);
        r.stride = getWord(w + 4);
        r.numVertices = getWord(w + 8);
        r.numIndices = getWord(w + 12);
        const auto material = static_cast<RwInt32>(getWord(w + 16));
        r.vertexShader = getWord(w + 20);
        r.primType = getWord(w + 24);
        // The stored base index belongs to the buffer of the writing program; allocation below
        // sets the one that counts.
        r.baseIndex = 0;
        r.vertexAlpha = w[40] != 0;
        r.remapped = w[42] != 0;
        // Only vertex formats this driver makes, with their own stride, and a
        // material of the geometry's list.
        ok = material >= 0 && material < o.matList->numMaterials && !(r.vertexShader & 1) &&
             r.stride == RwD3D8GetFVFStride(r.vertexShader) && r.numVertices <= 0xffff &&
             r.primType >= D3DPT_POINTLIST && r.primType <= D3DPT_TRIANGLEFAN;
        // The buffers' contents must lie inside the chunk.
        const std::uint64_t bytesOfRecord =
            2ull * r.numIndices + std::uint64_t{r.stride} * r.numVertices;
        // The sum so far never exceeds the room, so the subtraction cannot wrap. A chunk of 1000
        // with a block of 92 leaves 900 bytes; a record of 156 is accepted and leaves 744 for the
        // rest.
        ok = ok && bytesOfRecord <= chunkLength - 8 - block - contents;
        if (ok)
        {
            contents += bytesOfRecord;
            r.material = RwMaterialListGetMaterial(o.matList, material);
        }
    }
    // Buffers are made in a second pass, once each record has passed its checks, so a bad last
    // record costs no device work for the ones before it.
    for (RwUInt32 i = 0; ok && i < numMeshes; ++i)
    {
        RwD3D8InstanceRecord& r = records[i];
        if (r.numIndices > 0)
        {
            std::vector<RwUInt16> indices(r.numIndices);
            ok = RwStreamRead(stream, indices.data(), 2 * r.numIndices) == 2 * r.numIndices;
            for (RwUInt32 k = 0; ok && k < r.numIndices; ++k)
            {
                // Reads the two file bytes low byte first, which gives the right value on hosts of
                // either byte order. Both are read before the result replaces them.
                indices[k] =
                    static_cast<RwUInt16>(reinterpret_cast<const RwUInt8*>(&indices[k])[0] |
                                          reinterpret_cast<const RwUInt8*>(&indices[k])[1] << 8);
                // An index has to stay below the mesh's vertex count, or a draw would reach
                // vertices outside its range.
                ok = indices[k] < r.numVertices;
            }
            BYTE* locked = nullptr;
            ok = ok && RwD3D8CreateIndexBuffer(r.numIndices, &r.indexBuffer) &&
                 r.indexBuffer->Lock(0, 2 * r.numIndices, &locked, 0) >= 0 && locked != nullptr;
            if (ok)
            {
                std::memcpy(locked, indices.data(), 2 * r.numIndices);
                r.indexBuffer->Unlock();
            }
        }
        // Fits in 32 bits, since the first pass has bounded this product by the chunk's length.
        const RwUInt32 vertexBytes = r.stride * r.numVertices;
        if (ok && vertexBytes > 0)
        {
            std::vector<RwUInt8> vertices(vertexBytes);
            ok = RwStreamRead(stream, vertices.data(), vertexBytes) == vertexBytes;
            // The choice follows the morph targets as in instancing: one target takes a range of
            // the pool, several take a whole buffer, which may then be locked with discard.
            if (ok && !o.ownBuffers)
            {
                r.sharedBuffer = 1;
                ok = RwD3D8VertexBufferAlloc(r.vertexShader, vertexBytes, &r.vertexBuffer,
                                             &r.baseIndex);
            }
            else if (ok)
            {
                r.sharedBuffer = 0;
                ok = RwD3D8CreateVertexBuffer(r.vertexShader, vertexBytes, &r.vertexBuffer);
            }
            RwUInt8* out = nullptr;
            ok = ok &&
                 lockRange(&r,
                           r.sharedBuffer ? D3DLOCK_NOSYSLOCK : D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK,
                           &out);
            if (ok)
            {
                std::memcpy(out, vertices.data(), vertexBytes);
                r.vertexBuffer->Unlock();
            }
        }
    }
    if (!ok)
    {
        // The entry carries RwD3D8InstanceDataDestroy, which releases the buffers made for earlier
        // meshes.
        RwResourcesFreeEntry(entry);
        return nullptr;
    }
    return stream;
}
} // namespace

RwInt32 RwGeometryNativeDataStreamGetSize(const void* object, RwInt32, RwInt32)
{
    return nativeSize(geometryOwner(static_cast<const RwGeometry*>(object)));
}

// A geometry that is not native adds nothing to the stream, and the call still succeeds.
RwStream* RwGeometryNativeDataStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32,
                                          RwInt32)
{
    return writeNative(stream, geometryOwner(static_cast<const RwGeometry*>(object)));
}

// The geometry's material list and morph target count must be in place before this runs: material
// indices are checked against the list, and the count decides which kind of vertex buffer is made.
RwStream* RwGeometryNativeDataStreamRead(RwStream* stream, RwInt32, void* object, RwInt32, RwInt32)
{
    return readNative(stream, geometryOwner(static_cast<RwGeometry*>(object)));
}

RwInt32 RwWorldSectorNativeDataStreamGetSize(const void* object, RwInt32, RwInt32)
{
    return nativeSize(sectorOwner(static_cast<const RwWorldSector*>(object)));
}

RwStream* RwWorldSectorNativeDataStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32,
                                             RwInt32)
{
    return writeNative(stream, sectorOwner(static_cast<const RwWorldSector*>(object)));
}

// The sector must already belong to its world, whose material list gives the records their
// materials.
RwStream* RwWorldSectorNativeDataStreamRead(RwStream* stream, RwInt32, void* object, RwInt32,
                                            RwInt32)
{
    return readNative(stream, sectorOwner(static_cast<RwWorldSector*>(object)));
}

// Both registrations are tried even if the first one fails, and the result is true only when both
// succeed.
RwBool RwD3D8NativeDataPluginAttach()
{
    const bool geometries =
        RwGeometryAddPluginStream(rwID_NATIVEDATAPLUGIN, RwGeometryNativeDataStreamRead,
                                  RwGeometryNativeDataStreamWrite,
                                  RwGeometryNativeDataStreamGetSize) >= 0;
    const bool sectors =
        RwWorldSectorAddPluginStream(rwID_NATIVEDATAPLUGIN, RwWorldSectorNativeDataStreamRead,
                                     RwWorldSectorNativeDataStreamWrite,
                                     RwWorldSectorNativeDataStreamGetSize) >= 0;
    return geometries && sectors;
}
