/*
 * Creates, edits, streams and destroys geometries. The struct, its plugin data, colours, texture
 * coordinates and triangles share one memory block, while the morph targets with their vertices
 * and normals live in a second block that can grow. Triangles are filled in first, then unlocking
 * checks them and builds the meshes; a polygon lock throws the meshes away so that the next unlock
 * rebuilds them. Reading a stream checks the counts, creates the geometry, fills it and ends with
 * the same unlock. Geometries are reference counted, and none can be created until the module has
 * been opened.
 */
#include "engine/world/rpgeometry.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpbulkdecode.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Geometry blocks carry an object-duration hint, while the tables that live only during an unlock
// carry temporary ones.
constexpr RwUInt32 geometryHint = rwMEMHINTDUR_OBJECT | 0x000f;
constexpr RwUInt32 textureTableHint = rwMEMHINTDUR_TEMPORARY | 0x0006;
constexpr RwUInt32 scratchHint = rwMEMHINTDUR_TEMPORARY | rwID_GEOMETRYMODULE;
// The bits taken over from a caller's format. The mask leaves out 0x04 and 0x80; the texture flag
// is set separately from the number of coordinate sets.
constexpr RwUInt32 keptFlags = 0x7b;
// Triangles pass through the stack in batches of this many, so a staging buffer takes 8 x 128 =
// 1024 bytes.
constexpr RwUInt32 stagingTriangles = 128;
constexpr RwReal radiusScale = 1.001f;

// Starts at the size of the bare struct. Plugins enlarge it, and creation reads the size from
// here.
RwPluginRegistry geometryRegistry = rwPluginRegistryMake(sizeof(RwGeometry));
RwInt32 geometryModuleOffset = -1;
RwInt32 geometryModuleOpens = 0;

void refuse()
{
    RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
}

// An explicit count in bits 16 to 23 wins over the flags: 0x00030000 means three sets. Without a
// count the flags can express only none, one or two.
RwInt32 texCoordSetsOf(RwUInt32 format)
{
    const RwInt32 counted = static_cast<RwInt32>((format >> 16) & 0xff);
    if (counted != 0) return counted;
    if (format & rwGEOMETRYTEXTURED2) return 2;
    if (format & rwGEOMETRYTEXTURED) return 1;
    return 0;
}

// A native geometry can have a vertex count and still no arrays, so code must ask this rather than
// test the count alone.
bool hasVertexArrays(const RwGeometry* geometry)
{
    return !RwGeometryIsNative(geometry) && geometry->numVertices != 0;
}

// Three floats per vertex, so 100 vertices take 1200 bytes for each morph target. Native and empty
// geometries take none.
std::size_t vertexBytes(const RwGeometry* geometry)
{
    return hasVertexArrays(geometry) ? static_cast<std::size_t>(geometry->numVertices) * 12 : 0;
}

std::size_t normalBytes(const RwGeometry* geometry)
{
    return (geometry->flags & rwGEOMETRYNORMALS) ? vertexBytes(geometry) : 0;
}

// Points every target at its data: the records first, then per target its
// vertices and its normals.
void pointMorphTargets(RwGeometry* geometry)
{
    // For two targets of 100 vertices with normals, the first target's vertices follow the two
    // records directly, its normals start 1200 bytes later and the second target's vertices 2400
    // bytes later. All pointers are worked out afresh because the block may have moved.
    const std::size_t verts = vertexBytes(geometry);
    const std::size_t normals = normalBytes(geometry);
    RwUInt8* data = reinterpret_cast<RwUInt8*>(geometry->morphTargets + geometry->numMorphTargets);
    for (RwInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        RwMorphTarget& target = geometry->morphTargets[i];
        target.verts = verts != 0 ? reinterpret_cast<RwV3d*>(data) : nullptr;
        data += verts;
        target.normals = normals != 0 ? reinterpret_cast<RwV3d*>(data) : nullptr;
        data += normals;
    }
}

// Must add up exactly what the writer puts into the struct chunk. Four vertices with colours, one
// texture set, two triangles and one target with normals give 16 + 16 + 32 + 16 + 24 + 48 + 48 =
// 200 bytes.
RwUInt32 structSizeOf(const RwGeometry* geometry)
{
    RwUInt64 size = 16;
    const RwUInt64 nv = static_cast<RwUInt64>(geometry->numVertices);
    if (hasVertexArrays(geometry))
    {
        if (geometry->flags & rwGEOMETRYPRELIT) size += 4 * nv;
        size += 8 * nv * static_cast<RwUInt64>(geometry->numTexCoordSets);
        size += 8 * static_cast<RwUInt64>(geometry->numTriangles);
    }
    for (RwInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        const RwMorphTarget& target = geometry->morphTargets[i];
        size += 24;
        if (target.verts != nullptr) size += 12 * nv;
        if (target.normals != nullptr) size += 12 * nv;
    }
    return static_cast<RwUInt32>(size);
}

// The position of value in a table of distinct values, adding it when new.
RwUInt16 keyOf(const void** table, RwInt32& count, const void* value)
{
    // A linear search, with null counted as a value like any other. The table is not checked for
    // room: the caller must provide an entry for each value it may add.
    for (RwInt32 i = 0; i < count; ++i)
        if (table[i] == value) return static_cast<RwUInt16>(i);
    table[count] = value;
    return static_cast<RwUInt16>(count++);
}
} // namespace

// Creation and destruction ------------------------------------------------------------

namespace
{
// `markTriangles`: every triangle starts without a material; a reader, which
// writes every triangle itself, leaves them as allocated.
RwGeometry* createGeometry(RwInt32 numVertices, RwInt32 numTriangles, RwUInt32 format,
                           bool markTriangles)
{
    if (numVertices < 0 || numTriangles < 0) return nullptr;
    // Triangles name their vertices with 16-bit indices, so 65535 vertices are the most accepted.
    if (numVertices >= 65536)
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDTOOMANYVERTICES);
        return nullptr;
    }
    if (geometryModuleOpens == 0)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    const RwInt32 sets = texCoordSetsOf(format);
    // A geometry has room for eight set pointers.
    if (sets > rwMAXTEXTURECOORDS)
    {
        refuse();
        return nullptr;
    }
    RwUInt32 flags = (format & rwGEOMETRYNATIVEFLAGSMASK) | (format & keptFlags);
    // The flag follows the set count, so a format that only carries the count 3 still ends up
    // marked as having two or more sets.
    if (sets == 1)
        flags |= rwGEOMETRYTEXTURED;
    else if (sets >= 2)
        flags |= rwGEOMETRYTEXTURED2;
    const bool native = (flags & rwGEOMETRYNATIVE) != 0;

    const std::size_t nv = static_cast<std::size_t>(numVertices);
    // Each offset is noted before its array is added, so arrays lie in the order colours, sets,
    // triangles. With four vertices, colours, one set and two triangles, the sets start 16 bytes
    // after the struct, the triangles 48 bytes after it, and the block ends at 64. The starting
    // size already includes the plugins' data.
    std::size_t bytes = static_cast<std::size_t>(geometryRegistry.sizeOfStruct);
    const std::size_t preLitAt = bytes;
    if (!native && (flags & rwGEOMETRYPRELIT) && nv != 0) bytes += 4 * nv;
    const std::size_t setsAt = bytes;
    if (!native && nv != 0) bytes += 8 * nv * static_cast<std::size_t>(sets);
    const std::size_t trianglesAt = bytes;
    if (!native && numTriangles != 0) bytes += 8 * static_cast<std::size_t>(numTriangles);

    auto* block = static_cast<RwUInt8*>(RwMalloc(bytes, geometryHint));
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    auto* geometry = reinterpret_cast<RwGeometry*>(block);
    geometry->object = RwObjectHeader{rwOBJTYPEGEOMETRY, 0, 0, 0, nullptr};
    geometry->flags = flags;
    geometry->lockFlags = 0;
    // The creator holds the first reference and gives it up with RwGeometryDestroy.
    geometry->refCount = 1;
    // The counts are kept for native geometries too, although their triangle and vertex pointers
    // stay null.
    geometry->numTriangles = numTriangles;
    geometry->numVertices = numVertices;
    geometry->numMorphTargets = 0;
    geometry->numTexCoordSets = sets;
    RwMaterialListInitialize(&geometry->matList);
    geometry->triangles = nullptr;
    geometry->preLitColors = nullptr;
    for (auto& set : geometry->texCoords)
        set = nullptr;
    geometry->meshHeader = nullptr;
    geometry->instanceData = nullptr;
    geometry->morphTargets = nullptr;
    if (!native)
    {
        if ((flags & rwGEOMETRYPRELIT) && nv != 0)
            geometry->preLitColors = reinterpret_cast<RwColorRGBA*>(block + preLitAt);
        // The sets lie one after another, so set s starts nv x s coordinates into the area.
        // Pointers beyond the number of sets stay null.
        if (nv != 0)
            for (RwInt32 s = 0; s < sets; ++s)
                geometry->texCoords[s] = reinterpret_cast<RwTexCoords*>(block + setsAt) + nv * s;
        if (numTriangles != 0)
        {
            geometry->triangles = reinterpret_cast<RwTriangle*>(block + trianglesAt);
            // The mark lies above any index that RwGeometrySetTriangleMaterial hands out, so
            // RwGeometryUnlock refuses the geometry while a triangle still carries it.
            if (markTriangles)
                for (RwInt32 t = 0; t < numTriangles; ++t)
                    geometry->triangles[t].matIndex = rwTRIANGLENOMATERIAL;
        }
    }
    // Every geometry has at least one morph target. This must follow the setting of the flags and
    // counts, because they decide how large a target is.
    if (RwGeometryAddMorphTargets(geometry, 1) < 0)
    {
        RwMaterialListDeinitialize(&geometry->matList);
        RwFree(block);
        return nullptr;
    }
    // Plugin constructors run last, so they find the arrays, the material list and the first morph
    // target in place. If one fails, everything made above is undone by hand.
    if (RwPluginRegistryInitObject(&geometryRegistry, geometry) == nullptr)
    {
        RwFree(geometry->morphTargets);
        RwMaterialListDeinitialize(&geometry->matList);
        RwFree(block);
        return nullptr;
    }
    return geometry;
}
} // namespace

RwGeometry* RwGeometryCreate(RwInt32 numVertices, RwInt32 numTriangles, RwUInt32 format)
{
    return createGeometry(numVertices, numTriangles, format, true);
}

// Makes a geometry without vertices whose first morph target has a sphere of the given radius at
// the origin. Unlocking gives it a mesh header built from no triangles, so it ends up in the same
// state as a filled geometry.
RwGeometry* RwGeometryCreateEmpty(RwReal radius)
{
    RwGeometry* geometry = RwGeometryCreate(0, 0, 0);
    if (geometry == nullptr) return nullptr;
    geometry->morphTargets[0].boundingSphere = RwBoundingSphere{{0.0f, 0.0f, 0.0f}, radius};
    if (RwGeometryUnlock(geometry) == nullptr)
    {
        RwGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

// Answers the index of the first new target, or -1 on failure, in which case the old targets stay
// as they were. On success the block may have moved, so target, vertex and normal pointers fetched
// earlier must be fetched again.
RwInt32 RwGeometryAddMorphTargets(RwGeometry* geometry, RwInt32 numTargets)
{
    if (numTargets < 1) return -1;
    const std::size_t perTarget =
        sizeof(RwMorphTarget) + vertexBytes(geometry) + normalBytes(geometry);
    const RwInt64 oldCount = geometry->numMorphTargets;
    const RwInt64 newCount = oldCount + numTargets;
    // Checks both the signed 32-bit target count and the byte size, so the multiplication below
    // cannot wrap into a block that is too small.
    if (newCount > std::numeric_limits<RwInt32>::max() ||
        static_cast<RwUInt64>(newCount) > std::numeric_limits<std::size_t>::max() / perTarget)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return -1;
    }
    const std::size_t bytes = static_cast<std::size_t>(newCount) * perTarget;
    RwMorphTarget* block;
    if (geometry->morphTargets != nullptr)
    {
        block = static_cast<RwMorphTarget*>(RwRealloc(geometry->morphTargets, bytes, geometryHint));
        // A failed reallocation leaves the old block with the geometry, so nothing is assigned
        // until the new one is known to exist.
        if (block == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return -1;
        }
        // The record array grows in front of the vertex data, which moves up.
        const std::size_t dataBytes =
            static_cast<std::size_t>(oldCount) * (perTarget - sizeof(RwMorphTarget));
        RwUInt8* base = reinterpret_cast<RwUInt8*>(block);
        // Going from one target to two, the data moves from one record's length after the start to
        // two. The source and destination can overlap, which is why this is a memmove. It must
        // happen before the new records are written, as they occupy the space the data leaves.
        std::memmove(base + static_cast<std::size_t>(newCount) * sizeof(RwMorphTarget),
                     base + static_cast<std::size_t>(oldCount) * sizeof(RwMorphTarget), dataBytes);
    }
    else
    {
        block = static_cast<RwMorphTarget*>(RwMalloc(bytes, geometryHint));
        if (block == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return -1;
        }
    }
    geometry->morphTargets = block;
    geometry->numMorphTargets = static_cast<RwInt32>(newCount);
    // Only the new records are initialised here. Their vertices and normals are left for the
    // caller to fill, and existing spheres are kept.
    for (RwInt64 i = oldCount; i < newCount; ++i)
    {
        geometry->morphTargets[i].parentGeometry = geometry;
        geometry->morphTargets[i].boundingSphere = RwBoundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    }
    pointMorphTargets(geometry);
    return static_cast<RwInt32>(oldCount);
}

// Drops one reference and tears the geometry down only when the last one goes. The answer is 1
// either way, so a caller cannot tell from it whether the geometry still exists.
RwBool RwGeometryDestroy(RwGeometry* geometry)
{
    if (geometry->refCount - 1 > 0)
    {
        --geometry->refCount;
        return 1;
    }
    // The instance data and meshes go first and their pointers are cleared, so plugin destructors
    // find null there instead of freed memory.
    if (geometry->instanceData != nullptr) RwResourcesFreeEntry(geometry->instanceData);
    geometry->instanceData = nullptr;
    geometry->lockFlags = rwGEOMETRYLOCKALL;
    if (geometry->meshHeader != nullptr) RwMeshHeaderDestroy(geometry->meshHeader);
    geometry->meshHeader = nullptr;
    // Runs while the morph targets, materials and triangles still exist, so a plugin destructor
    // can still read them.
    RwPluginRegistryDeInitObject(&geometryRegistry, geometry);
    if (geometry->morphTargets != nullptr) RwFree(geometry->morphTargets);
    geometry->morphTargets = nullptr;
    RwMaterialListDeinitialize(&geometry->matList);
    geometry->refCount = 0;
    // The colours, texture coordinates and triangles are part of this block and go with it.
    RwFree(geometry);
    return 1;
}

RwGeometry* RwGeometryAddRef(RwGeometry* geometry)
{
    // The count is 16 bits; a wrapped count would free the geometry while
    // atomics still use it.
    if (geometry->refCount == std::numeric_limits<RwInt16>::max())
    {
        refuse();
        return nullptr;
    }
    ++geometry->refCount;
    return geometry;
}

// Editing ---------------------------------------------------------------------------------

RwGeometry* RwGeometryLock(RwGeometry* geometry, RwInt32 lockMode)
{
    // Lock bits add up over several calls, and RwGeometryUnlock does not clear them. Bits outside
    // the full lock mask are dropped.
    geometry->lockFlags =
        static_cast<RwUInt16>(geometry->lockFlags | (lockMode & rwGEOMETRYLOCKALL));
    // Only a polygon lock discards the meshes. Changing triangles under another lock leaves the
    // old meshes in use, because unlocking does nothing while a mesh header exists.
    if ((lockMode & rwGEOMETRYLOCKPOLYGONS) && geometry->meshHeader != nullptr)
    {
        RwMeshHeaderDestroy(geometry->meshHeader);
        geometry->meshHeader = nullptr;
    }
    return geometry;
}

// Checks the triangles and builds the mesh header from them. On failure it answers null and the
// geometry stays without meshes, so the caller can correct the triangles and unlock again.
RwGeometry* RwGeometryUnlock(RwGeometry* geometry)
{
    if (geometry->meshHeader != nullptr) return geometry;
    // A native geometry keeps no triangles: its meshes come only from its
    // stream, and without them it has none.
    const RwInt32 numTriangles = geometry->triangles != nullptr ? geometry->numTriangles : 0;
    const RwInt32 numMaterials = geometry->matList.numMaterials;
    // Every triangle must name an entry of the list and vertices that exist:
    // the meshes index the list and the pipelines read vertices by index.
    if (numTriangles > 0)
    {
        // One pass finds the largest material and vertex index, and if those are in range all the
        // others are too. The check must come first, because the code below indexes the material
        // list and the key table without testing.
        const RwTriangleMaxima most =
            _rwTriangleMaxima(geometry->triangles, static_cast<RwUInt32>(numTriangles));
        if (most.material >= numMaterials || most.vertex >= geometry->numVertices)
        {
            refuse();
            return nullptr;
        }
        // Plain triangle lists are built straight from the triangle array. The build list below
        // therefore serves strips and geometries without triangles.
        if (!(geometry->flags & rwGEOMETRYTRISTRIP))
        {
            RwMeshHeader* header = _rwMeshHeaderBuildFromTriangles(
                geometry->triangles, static_cast<RwUInt32>(numTriangles), &geometry->matList, 0);
            if (header == nullptr) return nullptr;
            geometry->meshHeader = header;
            return geometry;
        }
    }
    RwMeshBuildList* list = RwMeshBuildListCreate(static_cast<RwUInt32>(numTriangles));
    if (list == nullptr) return nullptr;

    if (numTriangles > 0)
    {
        // Keys of each list entry, worked out when a triangle first names it;
        // the tables hold the distinct textures, rasters and pipelines in the
        // order first met.
        const std::size_t n = static_cast<std::size_t>(numMaterials);
        // Each list entry adds at most one value to each table, so one slot per material is enough
        // room.
        auto* textures = static_cast<const void**>(RwMalloc(n * sizeof(void*), textureTableHint));
        auto* rasters = static_cast<const void**>(RwMalloc(n * sizeof(void*), scratchHint));
        auto* pipelines = static_cast<const void**>(RwMalloc(n * sizeof(void*), scratchHint));
        // Four values per material: the texture, raster and pipeline keys, then a mark that they
        // have been worked out. Only the marks need clearing before use.
        auto* keys = static_cast<RwUInt16*>(RwMalloc(n * 4 * sizeof(RwUInt16), scratchHint));
        bool ok =
            textures != nullptr && rasters != nullptr && pipelines != nullptr && keys != nullptr;
        if (!ok) RwErrorRecord(rwERRNOMEMORY);
        RwInt32 numTextures = 0, numRasters = 0, numPipelines = 0;
        if (ok)
            for (std::size_t i = 0; i < n; ++i)
                keys[4 * i + 3] = 0;
        // The loop stops at the first failure, and also does not start when an allocation failed,
        // so the tables are not touched while null.
        for (RwInt32 t = 0; ok && t < numTriangles; ++t)
        {
            const RwTriangle& tri = geometry->triangles[t];
            RwUInt16* key = keys + 4 * tri.matIndex;
            RwMaterial* material = RwMaterialListGetMaterial(&geometry->matList, tri.matIndex);
            // Two materials with the same texture but different pipelines get texture key 0 twice
            // and pipeline keys 0 and 1. Working this out once per material keeps the linear
            // searches out of the work for each triangle.
            if (key[3] == 0)
            {
                const RwTexture* texture = material->texture;
                key[0] = keyOf(textures, numTextures, texture);
                // Materials without a texture share the key of the null raster.
                key[1] = keyOf(rasters, numRasters, texture != nullptr ? texture->raster : nullptr);
                key[2] = keyOf(pipelines, numPipelines, material->pipeline);
                key[3] = 1;
            }
            ok = _rwMeshBuildListAddTriangleInPlace(
                     list, material, tri.vertIndex[0], tri.vertIndex[1], tri.vertIndex[2],
                     tri.matIndex, key[0], key[1], key[2]) != nullptr;
        }
        // The tables are needed only while triangles are added, so they are freed here whether or
        // not that succeeded.
        if (textures != nullptr) RwFree(textures);
        if (rasters != nullptr) RwFree(rasters);
        if (pipelines != nullptr) RwFree(pipelines);
        if (keys != nullptr) RwFree(keys);
        if (!ok)
        {
            RwMeshBuildListDestroy(list);
            return nullptr;
        }
    }
    // The list is destroyed here only if the build fails; after a success this function does not
    // touch it again.
    RwMeshHeader* header = RwMeshHeaderBuild(list, (geometry->flags & rwGEOMETRYTRISTRIP) ? 1 : 0);
    if (header == nullptr)
    {
        RwMeshBuildListDestroy(list);
        return nullptr;
    }
    geometry->meshHeader = header;
    return geometry;
}

// Stores the indices unchecked. RwGeometryUnlock compares them with the vertex count, provided the
// meshes were discarded by a polygon lock.
RwGeometry* RwGeometrySetTriangleVertices(RwGeometry* geometry, RwTriangle* triangle, RwUInt16 v1,
                                          RwUInt16 v2, RwUInt16 v3)
{
    triangle->vertIndex[0] = v1;
    triangle->vertIndex[1] = v2;
    triangle->vertIndex[2] = v3;
    return geometry;
}

// Gives the triangle the material's index in the geometry's list, appending the material if it is
// new. A null material sets the triangle back to having none. The material a triangle had before
// stays in the list even if nothing uses it any more.
RwGeometry* RwGeometrySetTriangleMaterial(RwGeometry* geometry, RwTriangle* triangle,
                                          RwMaterial* material)
{
    if (material == nullptr)
    {
        triangle->matIndex = rwTRIANGLENOMATERIAL;
        return geometry;
    }
    RwInt32 index = RwMaterialListFindMaterialIndex(&geometry->matList, material);
    if (index < 0)
    {
        // The index must fit a triangle's 16 bits without meaning "none".
        if (geometry->matList.numMaterials >= rwTRIANGLENOMATERIAL)
        {
            refuse();
            return nullptr;
        }
        index = RwMaterialListAppendMaterial(&geometry->matList, material);
        if (index < 0) return nullptr;
    }
    triangle->matIndex = static_cast<RwUInt16>(index);
    return geometry;
}

// A null answer from the callback ends the walk early. The geometry is returned in either case, so
// the caller does not learn of the stop from the result.
RwGeometry* RwGeometryForAllMaterials(RwGeometry* geometry, RwMaterialCallBack callBack, void* data)
{
    for (RwInt32 i = 0; i < geometry->matList.numMaterials; ++i)
        if (callBack(geometry->matList.materials[i], data) == nullptr) break;
    return geometry;
}

// Writes the sphere to the caller's struct and leaves the target's own sphere alone. It is centred
// on the bounding box and reaches the farthest vertex, so it encloses all vertices but need not be
// the smallest sphere that does. Without vertices the result is a zero sphere at the origin.
RwMorphTarget* RwMorphTargetCalcBoundingSphere(RwMorphTarget* morphTarget, RwBoundingSphere* sphere)
{
    const RwGeometry* geometry = morphTarget->parentGeometry;
    const RwInt32 count = geometry != nullptr ? geometry->numVertices : 0;
    RwBBox box;
    if (morphTarget->verts == nullptr || count < 1 ||
        RwBBoxCalculate(&box, morphTarget->verts, count) == nullptr)
    {
        *sphere = RwBoundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
        return morphTarget;
    }
    const RwV3d centre = {(box.sup.x + box.inf.x) * 0.5f, (box.sup.y + box.inf.y) * 0.5f,
                          (box.sup.z + box.inf.z) * 0.5f};
    // Squared distances are compared, so a single square root at the end is enough. For vertices
    // at x = 0 and x = 2 the centre is 1 and the radius 1, stored as 1.001 so that the farthest
    // vertex does not sit exactly on the surface.
    RwReal largest = 0.0f;
    for (RwInt32 i = 0; i < count; ++i)
    {
        const RwV3d& v = morphTarget->verts[i];
        const RwReal dx = v.x - centre.x, dy = v.y - centre.y, dz = v.z - centre.z;
        const RwReal d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > largest) largest = d2;
    }
    const RwReal radius = largest > 0.0f ? std::sqrt(largest) : 0.0f;
    *sphere = RwBoundingSphere{centre, radius * radiusScale};
    return morphTarget;
}

// Registry ------------------------------------------------------------------------------

RwInt32 RwGeometryAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                            RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    // Plugin data lies inside the geometry's own block, whose size is read from the registry at
    // creation. A plugin must therefore be registered before the geometries that are to carry its
    // data.
    return RwPluginRegistryAddPlugin(&geometryRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwGeometryAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                  RwPluginDataChunkWriteCallBack writeCB,
                                  RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&geometryRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwGeometryGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&geometryRegistry, pluginID);
}

RwPluginRegistry* _rwGeometryGetRegistry()
{
    return &geometryRegistry;
}

// Streams -----------------------------------------------------------------------------------

RwUInt32 RwGeometryStreamGetSize(const RwGeometry* geometry)
{
    // Each 12 is a chunk header: for the struct, the material list and the plugin data. The header
    // of the geometry chunk itself is not counted, as its length field describes only what follows
    // it.
    return 12 + structSizeOf(geometry) + 12 + RwMaterialListStreamGetSize(&geometry->matList) + 12 +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(&geometryRegistry, geometry));
}

const RwGeometry* RwGeometryStreamWrite(const RwGeometry* geometry, RwStream* stream)
{
    // Chunk lengths go out before their contents, so both size functions must agree with the
    // writes below or a reader would lose its place.
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_GEOMETRY, RwGeometryStreamGetSize(geometry)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, structSizeOf(geometry)) == nullptr)
        return nullptr;
    RwUInt8 head[16];
    // The set count goes into bits 16 to 23, where texCoordSetsOf looks first; two sets add
    // 0x20000.
    rwWriteLE32(head, geometry->flags |
                          ((static_cast<RwUInt32>(geometry->numTexCoordSets) & 0xff) << 16));
    rwWriteLE32(head + 4, static_cast<RwUInt32>(geometry->numTriangles));
    rwWriteLE32(head + 8, static_cast<RwUInt32>(geometry->numVertices));
    rwWriteLE32(head + 12, static_cast<RwUInt32>(geometry->numMorphTargets));
    if (RwStreamWrite(stream, head, 16) == nullptr) return nullptr;
    const RwUInt32 nv = static_cast<RwUInt32>(geometry->numVertices);
    // Native and empty geometries write none of these arrays, though the head still states their
    // counts.
    if (hasVertexArrays(geometry))
    {
        // Colours are bytes in R, G, B, A order in memory and in the file.
        if ((geometry->flags & rwGEOMETRYPRELIT) &&
            RwStreamWrite(stream, geometry->preLitColors, 4 * nv) == nullptr)
            return nullptr;
        for (RwInt32 s = 0; s < geometry->numTexCoordSets; ++s)
            if (RwStreamWriteReal(stream, &geometry->texCoords[s][0].u, 8 * nv) == nullptr)
                return nullptr;
        RwUInt8 staging[8 * stagingTriangles];
        for (RwInt32 done = 0; done < geometry->numTriangles;)
        {
            // Three hundred triangles go out as batches of 128, 128 and 44.
            const RwInt32 batch = std::min<RwInt32>(static_cast<RwInt32>(stagingTriangles),
                                                    geometry->numTriangles - done);
            for (RwInt32 i = 0; i < batch; ++i)
            {
                const RwTriangle& t = geometry->triangles[done + i];
                // The first word holds vertex 0 above vertex 1, the second vertex 2 above the
                // material. Triangle 1, 2, 3 with material 0 becomes 0x00010002 and 0x00030000,
                // and being little endian its bytes start with vertex 1, so the order differs from
                // the one in memory.
                rwWriteLE32(staging + 8 * i,
                            (static_cast<RwUInt32>(t.vertIndex[0]) << 16) | t.vertIndex[1]);
                rwWriteLE32(staging + 8 * i + 4,
                            (static_cast<RwUInt32>(t.vertIndex[2]) << 16) | t.matIndex);
            }
            if (RwStreamWrite(stream, staging, 8 * static_cast<RwUInt32>(batch)) == nullptr)
                return nullptr;
            done += batch;
        }
    }
    for (RwInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        const RwMorphTarget& target = geometry->morphTargets[i];
        RwUInt8 record[24];
        rwWriteLEReal(record, target.boundingSphere.center.x);
        rwWriteLEReal(record + 4, target.boundingSphere.center.y);
        rwWriteLEReal(record + 8, target.boundingSphere.center.z);
        rwWriteLEReal(record + 12, target.boundingSphere.radius);
        // These two words tell the reader which arrays follow the record, so they must be taken
        // from the same pointers that decide the writes below.
        rwWriteLE32(record + 16, target.verts != nullptr ? 1 : 0);
        rwWriteLE32(record + 20, target.normals != nullptr ? 1 : 0);
        if (RwStreamWrite(stream, record, 24) == nullptr) return nullptr;
        if (target.verts != nullptr &&
            RwStreamWriteReal(stream, &target.verts[0].x, 12 * nv) == nullptr)
            return nullptr;
        if (target.normals != nullptr &&
            RwStreamWriteReal(stream, &target.normals[0].x, 12 * nv) == nullptr)
            return nullptr;
    }
    // The reader expects the material list first and the plugin data after it.
    if (RwMaterialListStreamWrite(&geometry->matList, stream) == nullptr ||
        RwPluginRegistryWriteDataChunks(&geometryRegistry, stream, geometry) == nullptr)
        return nullptr;
    return geometry;
}

namespace
{
// The struct's fields after its head, read into a new geometry; false when the
// stream runs short or holds what the geometry cannot. The triangles' largest
// material index goes to *maxMaterial, for the check against the material
// list that follows the struct.
bool readStructArrays(RwStream* stream, RwGeometry* geometry, RwUInt32* maxMaterial)
{
    // Reads in the order RwGeometryStreamWrite uses. The geometry must already have all its morph
    // targets, because their count drives the last loop. A false answer can leave it half filled,
    // and the caller is expected to destroy it.
    const RwUInt32 nv = static_cast<RwUInt32>(geometry->numVertices);
    if (hasVertexArrays(geometry))
    {
        if ((geometry->flags & rwGEOMETRYPRELIT) &&
            RwStreamRead(stream, geometry->preLitColors, 4 * nv) != 4 * nv)
            return false;
        for (RwInt32 s = 0; s < geometry->numTexCoordSets; ++s)
            if (RwStreamReadReal(stream, &geometry->texCoords[s][0].u, 8 * nv) == nullptr)
                return false;
        const RwUInt32 nt = static_cast<RwUInt32>(geometry->numTriangles);
        // When the stream can lend all the triangle bytes at once they are decoded directly from
        // its memory. Otherwise they are copied through the staging buffer in batches, under the
        // same vertex check.
        if (const RwUInt8* bytes = nt != 0 ? _rwStreamBorrow(stream, 8 * nt) : nullptr)
        {
            const RwTriangleMaxima m = _rwDecodeGeometryTriangles(bytes, geometry->triangles, nt);
            // The largest vertex index of all the triangles is compared once, after decoding.
            if (m.vertex >= nv)
            {
                refuse();
                return false;
            }
            *maxMaterial = m.material;
        }
        else
        {
            RwUInt8 staging[8 * stagingTriangles];
            for (RwInt32 done = 0; done < geometry->numTriangles;)
            {
                const RwInt32 batch = std::min<RwInt32>(static_cast<RwInt32>(stagingTriangles),
                                                        geometry->numTriangles - done);
                const RwUInt32 bytes = 8 * static_cast<RwUInt32>(batch);
                if (RwStreamRead(stream, staging, bytes) != bytes) return false;
                for (RwInt32 i = 0; i < batch; ++i)
                {
                    // Takes apart the two packed words: for 0x00010002 the upper half gives vertex
                    // 0 as 1 and the lower half vertex 1 as 2.
                    const RwUInt32 first = rwReadLE32(staging + 8 * i);
                    const RwUInt32 second = rwReadLE32(staging + 8 * i + 4);
                    RwTriangle& t = geometry->triangles[done + i];
                    t.vertIndex[0] = static_cast<RwUInt16>(first >> 16);
                    t.vertIndex[1] = static_cast<RwUInt16>(first);
                    t.vertIndex[2] = static_cast<RwUInt16>(second >> 16);
                    t.matIndex = static_cast<RwUInt16>(second);
                    if (t.vertIndex[0] >= nv || t.vertIndex[1] >= nv || t.vertIndex[2] >= nv)
                    {
                        refuse();
                        return false;
                    }
                    *maxMaterial = std::max<RwUInt32>(*maxMaterial, t.matIndex);
                }
                done += batch;
            }
        }
    }
    const bool normalsFlagged = (geometry->flags & rwGEOMETRYNORMALS) != 0;
    for (RwInt32 i = 0; i < geometry->numMorphTargets; ++i)
    {
        RwMorphTarget& target = geometry->morphTargets[i];
        RwUInt8 record[24];
        if (RwStreamRead(stream, record, 24) != 24) return false;
        target.boundingSphere = RwBoundingSphere{
            {rwReadLEReal(record), rwReadLEReal(record + 4), rwReadLEReal(record + 8)},
            rwReadLEReal(record + 12)};
        // Any nonzero word counts as present, not only the 1 that the writer stores.
        const bool hasVertices = rwReadLE32(record + 16) != 0;
        const bool hasNormals = rwReadLE32(record + 20) != 0;
        // Vertices or normals the geometry has no room for are refused.
        if ((hasVertices && RwGeometryIsNative(geometry)) ||
            (hasNormals && (RwGeometryIsNative(geometry) || !normalsFlagged)))
        {
            refuse();
            return false;
        }
        // Data the file leaves out reads as zeros rather than as whatever the
        // allocation held.
        if (target.verts != nullptr)
        {
            if (hasVertices)
            {
                if (RwStreamReadReal(stream, &target.verts[0].x, 12 * nv) == nullptr) return false;
            }
            else
                std::memset(target.verts, 0, 12 * static_cast<std::size_t>(nv));
        }
        if (target.normals != nullptr)
        {
            if (hasNormals)
            {
                if (RwStreamReadReal(stream, &target.normals[0].x, 12 * nv) == nullptr)
                    return false;
            }
            else
                std::memset(target.normals, 0, 12 * static_cast<std::size_t>(nv));
        }
    }
    return true;
}
} // namespace

RwGeometry* RwGeometryStreamRead(RwStream* stream)
{
    RwUInt32 size = 0;
    // The search is for the struct chunk, so the header of the geometry chunk must already have
    // been read by the caller.
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &size, nullptr)) return nullptr;
    // The start is kept so that the chunk can later be finished from its position and declared
    // length, not from how much was read.
    const RwUInt64 structStart = _rwStreamTell(stream);
    // The struct must be there before its counts size anything.
    RwUInt64 left = 0;
    if (size < 16 || (_rwStreamBytesLeft(stream, &left) && size > left))
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    RwUInt8 head[16];
    if (RwStreamRead(stream, head, 16) != 16) return nullptr;
    const RwUInt32 format = rwReadLE32(head);
    // Counts of 0x80000000 and above turn negative in the cast and are caught by the checks below.
    const auto numTriangles = static_cast<RwInt32>(rwReadLE32(head + 4));
    const auto numVertices = static_cast<RwInt32>(rwReadLE32(head + 8));
    const auto numMorphTargets = static_cast<RwInt32>(rwReadLE32(head + 12));
    const RwInt32 sets = texCoordSetsOf(format);
    const bool native = (format & rwGEOMETRYNATIVE) != 0;
    if (numTriangles < 0 || numVertices < 0 || numMorphTargets < 1 || sets > rwMAXTEXTURECOORDS)
    {
        refuse();
        return nullptr;
    }
    // Creation makes this check too, but here it bounds the vertex count before the sizes are
    // worked out.
    if (numVertices >= 65536)
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDTOOMANYVERTICES);
        return nullptr;
    }
    // Triangles are stored only with vertices; without them they would stay
    // without a material. The counts must fit in the struct before they size
    // anything.
    if (!native && numVertices == 0 && numTriangles > 0)
    {
        refuse();
        return nullptr;
    }
    // The least the struct must hold. Vertices and normals are left out because their presence
    // words have not been read yet: the 200-byte example with four vertices needs at least 16 + 24
    // + 16 + 32 + 16 = 104 here.
    RwUInt64 needed = 16 + 24 * static_cast<RwUInt64>(numMorphTargets);
    if (!native && numVertices != 0)
    {
        const RwUInt64 nv = static_cast<RwUInt64>(numVertices);
        needed += ((format & rwGEOMETRYPRELIT) ? 4 * nv : 0) + 8 * nv * sets +
                  8 * static_cast<RwUInt64>(numTriangles);
    }
    // A native geometry stores no triangles of its own, but its native data
    // holds at least one 16-bit index per triangle after this struct.
    if (needed > size || (native && _rwStreamBytesLeft(stream, &left) &&
                          static_cast<RwUInt64>(numTriangles) > (left + 16 - size) / 2))
    {
        // For native data, the bytes left are counted from behind the 16-byte head, so adding 16
        // and subtracting the struct size gives what follows the struct. With 1000 bytes left and
        // a struct of 40, 976 bytes remain, enough for at most 488 triangles.
        refuse();
        return nullptr;
    }

    RwGeometry* geometry = createGeometry(numVertices, numTriangles, format, false);
    if (geometry == nullptr) return nullptr;
    // From here on the new geometry must be given up on every failure. Its count is still 1, so
    // destroying it frees it along with whatever has been read so far.
    auto fail = [&]() -> RwGeometry*
    {
        RwGeometryDestroy(geometry);
        return nullptr;
    };
    // Creation has already made the first target, so only the others are added.
    if (numMorphTargets > 1 && RwGeometryAddMorphTargets(geometry, numMorphTargets - 1) < 0)
        return fail();

    // Keeps the reads within the struct, whose 16-byte head is already used up. Presence words
    // that promise more data than the struct holds then fail instead of running into the next
    // chunk.
    const RwUInt64 saved = _rwStreamLimitPush(stream, size - 16);
    RwUInt32 maxMaterial = 0;
    const bool read = readStructArrays(stream, geometry, &maxMaterial);
    // The limit is restored before the result is looked at, so a failed read does not leave the
    // stream restricted.
    _rwStreamLimitPop(stream, saved);
    if (!read || !_rwStreamFinishChunk(stream, structStart, size)) return fail();

    RwUInt32 listLength = 0;
    if (!RwStreamFindChunk(stream, rwID_MATLIST, &listLength, nullptr)) return fail();
    const RwUInt64 listStart = _rwStreamTell(stream);
    const RwUInt64 listSaved = _rwStreamLimitPush(stream, listLength);
    RwMaterialList* list = RwMaterialListStreamRead(stream, &geometry->matList);
    _rwStreamLimitPop(stream, listSaved);
    if (list == nullptr || !_rwStreamFinishChunk(stream, listStart, listLength)) return fail();
    // This check has to wait for the material list, which comes after the triangles. A geometry
    // with triangles but an empty list is refused too, since even index 0 is not below 0.
    if (geometry->triangles != nullptr &&
        maxMaterial >= static_cast<RwUInt32>(geometry->matList.numMaterials))
    {
        refuse();
        return fail();
    }

    // Plugin data is read before the unlock, because it can bring a mesh header along. The unlock
    // keeps such meshes and builds new ones from the triangles only when there are none.
    if (RwPluginRegistryReadDataChunks(&geometryRegistry, stream, geometry) == nullptr)
        return fail();
    if (RwGeometryUnlock(geometry) == nullptr) return fail();
    return geometry;
}

// Module -------------------------------------------------------------------------------------

void* RwGeometryModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    geometryModuleOffset = offset;
    // Creation refuses to work while this count is 0. The copy in the engine's plugin data is
    // brought up to date on each open and close.
    ++geometryModuleOpens;
    rwEnginePluginData<RwGeometryGlobals>(offset)->openCount = geometryModuleOpens;
    return instance;
}

void* RwGeometryModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // The test keeps an extra close from driving the count below zero, which creation, comparing
    // with 0, would take for an open module.
    if (geometryModuleOpens > 0) --geometryModuleOpens;
    rwEnginePluginData<RwGeometryGlobals>(offset)->openCount = geometryModuleOpens;
    return instance;
}

RwInt32 _rwGeometryModuleOpenCount()
{
    return geometryModuleOpens;
}
