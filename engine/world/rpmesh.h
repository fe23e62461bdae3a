// Meshes: the triangles of a geometry or world sector grouped by material as
// 16-bit index lists, the builder that sorts triangles into them, the mesh
// module, and the mesh chunk (plugin 0x50e) that stores them.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"

struct RwMaterial;
struct RwMaterialList;
struct RwTriangle;

// Mesh kinds: every mesh of a header is of the kind in its flags' low byte.
enum RwMeshHeaderFlag : RwUInt32
{
    rwMESHTRIANGLES = 0x00,
    rwMESHTRIANGLESTRIP = 0x01,
    rwMESHTRIANGLEFAN = 0x02,
    rwMESHLINES = 0x04,
    rwMESHLINESTRIP = 0x08,
    rwMESHPOINTS = 0x10,
    rwMESHUNINDEXED = 0x100, // drawn from vertex ranges, not index lists
};
constexpr RwUInt32 rwMESHKINDMASK = 0xff;

struct RwMesh
{
    RwUInt16* indices; // inside the header's index array
    RwUInt32 numIndices;
    RwMaterial* material; // no reference: the owner's list holds it
};

// One allocation: this head, numMeshes RwMesh records, then all the indices.
struct RwMeshHeader
{
    RwUInt32 flags;
    RwUInt16 numMeshes;
    RwUInt16 serialNum; // compared by instanced data made from the header
    RwUInt32 totalIndices;
    RwUInt32 firstMeshOffset; // bytes from the end of the head to the first mesh
};

inline RwMesh* RwMeshHeaderGetMeshes(RwMeshHeader* header)
{
    return reinterpret_cast<RwMesh*>(reinterpret_cast<RwUInt8*>(header + 1) +
                                     header->firstMeshOffset);
}
inline const RwMesh* RwMeshHeaderGetMeshes(const RwMeshHeader* header)
{
    return reinterpret_cast<const RwMesh*>(reinterpret_cast<const RwUInt8*>(header + 1) +
                                           header->firstMeshOffset);
}

// The header of every owner without triangles; never freed.
RwMeshHeader* RwMeshHeaderGetEmpty();

// Building --------------------------------------------------------------------

// One triangle handed to the builder. The keys are the positions of the
// material's texture, raster and pipeline among the distinct ones the owner met.
struct RwMeshBuildTriangle
{
    RwUInt16 vertIndex[3];
    RwMaterial* material;
    RwUInt16 matIndex;
    RwUInt16 textureKey;
    RwUInt16 rasterKey;
    RwUInt16 pipelineKey;
};

struct RwMeshBuildList
{
    RwUInt32 capacity;
    RwUInt32 count;
    RwMeshBuildTriangle* triangles;
};

RwMeshBuildList* RwMeshBuildListCreate(RwUInt32 capacity);
RwMeshBuildList* RwMeshBuildListAddTriangle(RwMeshBuildList* list, RwMaterial* material,
                                            RwUInt16 v0, RwUInt16 v1, RwUInt16 v2,
                                            RwUInt16 matIndex, RwUInt16 textureKey,
                                            RwUInt16 rasterKey, RwUInt16 pipelineKey);
// RwMeshBuildListAddTriangle for the builders' per-triangle loops: filled in
// place while the list has room.
inline RwMeshBuildList* _rwMeshBuildListAddTriangleInPlace(RwMeshBuildList* list,
                                                           RwMaterial* material, RwUInt16 v0,
                                                           RwUInt16 v1, RwUInt16 v2,
                                                           RwUInt16 matIndex, RwUInt16 textureKey,
                                                           RwUInt16 rasterKey, RwUInt16 pipelineKey)
{
    if (list->count >= list->capacity)
        return RwMeshBuildListAddTriangle(list, material, v0, v1, v2, matIndex, textureKey,
                                          rasterKey, pipelineKey);
    RwMeshBuildTriangle& t = list->triangles[list->count++];
    t.vertIndex[0] = v0;
    t.vertIndex[1] = v1;
    t.vertIndex[2] = v2;
    t.material = material;
    t.matIndex = matIndex;
    t.textureKey = textureKey;
    t.rasterKey = rasterKey;
    t.pipelineKey = pipelineKey;
    return list;
}
RwBool RwMeshBuildListDestroy(RwMeshBuildList* list);
// Consumes the list on success; on failure the list stays the caller's.
RwMeshHeader* RwMeshHeaderBuild(RwMeshBuildList* list, RwBool strip);
// The triangle-list build.
RwMeshHeader* RwMeshHeaderBuildSorted(RwMeshBuildList* list, void* data);

// The material order of build triangles: <0, 0 or >0. Opaque materials first,
// then by raster, pipeline, texture and material index.
RwInt32 RwMeshBuildTriangleCompare(const RwMeshBuildTriangle* a, const RwMeshBuildTriangle* b);
// The list's triangles in material order, as an array of count pointers that
// the caller frees (RwFree); 0 when out of memory. A material that stands at
// several entries of the owner's list sorts as one, at its lowest index.
RwMeshBuildTriangle** _rwMeshBuildListSort(RwMeshBuildList* list);
// The meshes of a geometry's or a sector's triangles, whose list entries are
// base + matIndex of `list` (every one of them in the list), exactly as a build
// list of those triangles keyed by their entries (texture, raster and pipeline
// numbered in the order first met) gives through RwMeshHeaderBuild without
// strips; without the build list. Null (error recorded) when memory runs out.
RwMeshHeader* _rwMeshHeaderBuildFromTriangles(const RwTriangle* triangles, RwUInt32 numTriangles,
                                              const RwMaterialList* list, RwInt32 base);

// A header with room for numMeshes records and numIndices indices, the head
// cleared; 0 when out of memory.
RwMeshHeader* RwMeshHeaderAllocate(RwUInt32 numMeshes, RwUInt32 numIndices);
// Takes the module's next serial number.
RwUInt16 _rwMeshNextSerialNum();

// The builder of strip meshes.
using RwMeshStripMethodFunction = RwMeshHeader* (*)(RwMeshBuildList* list, void* data);
struct RwMeshStripMethodRecord
{
    RwMeshStripMethodFunction method;
    void* data;
};
extern RwMeshStripMethodRecord RwMeshStripMethod;

// Using and dropping ------------------------------------------------------------

using RwMeshCallBack = RwMesh* (*)(RwMesh* mesh, RwMeshHeader* header, void* data);
RwMeshHeader* RwMeshHeaderForAllMeshes(RwMeshHeader* header, RwMeshCallBack callBack, void* data);
RwBool RwMeshHeaderDestroy(RwMeshHeader* header);
// Re-emits a triangle-list mesh so that no two triangles of one pass share a
// vertex.
RwMesh* RwMeshSpreadTriangles(RwMesh* mesh, RwMeshHeader* header, void* data);

// Streams -------------------------------------------------------------------------
// The mesh chunk's payload. A native owner (its vertex data only in the
// device's form) stores no indices.

RwInt32 RwMeshHeaderStreamGetSize(const RwMeshHeader* header, RwBool native);
RwStream* RwMeshHeaderStreamWrite(const RwMeshHeader* header, RwBool native, RwStream* stream,
                                  const RwMaterialList* matList);
// Reads a payload of `length` bytes. Every material index must name an entry
// of matList and, when indices are stored, every index a vertex below
// numVertices.
RwMeshHeader* RwMeshHeaderStreamRead(RwStream* stream, RwUInt32 length, RwBool native,
                                     RwInt32 numVertices, const RwMaterialList* matList);

// The geometry's mesh chunk, in the form of plugin stream callbacks: the
// world-object ties register them as plugin 0x50e of geometries.
RwStream* _rwGeometryMeshStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset,
                                    RwInt32 size);
RwStream* _rwGeometryMeshStreamWrite(RwStream* stream, RwInt32 length, const void* object,
                                     RwInt32 offset, RwInt32 size);
RwInt32 _rwGeometryMeshStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);

// Module ----------------------------------------------------------------------------

constexpr RwUInt32 rwID_MESHMODULE = 0x502;
struct RwMeshGlobals
{
    RwUInt16 nextSerialNum;
    RwFreeList* stripPool;       // while a strip build runs
    RwUInt8 kindToPrimitive[32]; // by the low byte of a header's flags
    RwUInt8 primitiveToKind[6];  // by primitive type - 1
};
RwMeshGlobals* _rwMeshGetGlobals();
// The primitive type that draws meshes of the header's kind; 0 for none.
RwInt32 _rwMeshGetPrimitiveType(const RwMeshHeader* header);

void* RwMeshModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwMeshModuleClose(void* instance, RwInt32 offset, RwInt32 size);
RwBool RwMeshPluginAttach();
