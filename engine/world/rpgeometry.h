// Geometry: vertices, triangles, morph targets, a material list and the meshes
// built from them; reference counted and instanced by atomics. Stream chunk
// 0x0f.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpmaterial.h"

struct RwMeshHeader;
struct RwGeometry;

struct RwTriangle
{
    RwUInt16 vertIndex[3];
    RwUInt16 matIndex; // 0xffff: no material
};
constexpr RwUInt16 rwTRIANGLENOMATERIAL = 0xffff;

struct RwTexCoords
{
    RwReal u;
    RwReal v;
};

struct RwMorphTarget
{
    RwGeometry* parentGeometry;
    RwBoundingSphere boundingSphere; // in the geometry's space
    RwV3d* verts;                    // 0 for a native geometry or one without vertices
    RwV3d* normals;                  // only with rwGEOMETRYNORMALS
};

constexpr RwInt32 rwMAXTEXTURECOORDS = 8;

struct RwGeometry
{
    RwObjectHeader object; // type 8
    RwUInt32 flags;
    RwUInt16 lockFlags; // parts changed since the pipeline last instanced them
    RwInt16 refCount;
    RwInt32 numTriangles;
    RwInt32 numVertices;
    RwInt32 numMorphTargets;
    RwInt32 numTexCoordSets;
    RwMaterialList matList;
    RwTriangle* triangles;
    RwColorRGBA* preLitColors;
    RwTexCoords* texCoords[rwMAXTEXTURECOORDS];
    RwMeshHeader* meshHeader;
    RwResourceEntry* instanceData;
    RwMorphTarget* morphTargets;
};

// Format flags. Bits 16-23 of a format given to RwGeometryCreate (and of the
// stream's format word) count the texture-coordinate sets.
enum RwGeometryFlag : RwUInt32
{
    rwGEOMETRYTRISTRIP = 0x01,
    rwGEOMETRYPOSITIONS = 0x02,
    rwGEOMETRYTEXTURED = 0x04, // one texture-coordinate set
    rwGEOMETRYPRELIT = 0x08,
    rwGEOMETRYNORMALS = 0x10,
    rwGEOMETRYLIGHT = 0x20,
    rwGEOMETRYMODULATEMATERIALCOLOR = 0x40,
    rwGEOMETRYTEXTURED2 = 0x80, // two or more sets
    rwGEOMETRYNATIVE = 0x01000000,
    rwGEOMETRYNATIVEINSTANCE = 0x02000000,
    rwGEOMETRYNATIVEFLAGSMASK = 0x0f000000,
};

// Lock flags: the parts edited since the pipeline last instanced them.
enum RwGeometryLockMode : RwUInt32
{
    rwGEOMETRYLOCKPOLYGONS = 0x01,
    rwGEOMETRYLOCKVERTICES = 0x02,
    rwGEOMETRYLOCKNORMALS = 0x04,
    rwGEOMETRYLOCKPRELIGHT = 0x08,
    rwGEOMETRYLOCKTEXCOORDS1 = 0x10, // set n is 0x10 << n
    rwGEOMETRYLOCKALL = 0xfff,
};

RwGeometry* RwGeometryCreate(RwInt32 numVertices, RwInt32 numTriangles, RwUInt32 format);
RwGeometry* RwGeometryCreateEmpty(RwReal radius);
RwBool RwGeometryDestroy(RwGeometry* geometry);
// Adds one reference; 0 when the count is already at its largest value.
RwGeometry* RwGeometryAddRef(RwGeometry* geometry);
RwGeometry* RwGeometryLock(RwGeometry* geometry, RwInt32 lockMode);
RwGeometry* RwGeometryUnlock(RwGeometry* geometry);
RwGeometry* RwGeometrySetTriangleVertices(RwGeometry* geometry, RwTriangle* triangle, RwUInt16 v1,
                                          RwUInt16 v2, RwUInt16 v3);
RwGeometry* RwGeometrySetTriangleMaterial(RwGeometry* geometry, RwTriangle* triangle,
                                          RwMaterial* material);
using RwMaterialCallBack = RwMaterial* (*)(RwMaterial* material, void* data);
RwGeometry* RwGeometryForAllMaterials(RwGeometry* geometry, RwMaterialCallBack callBack,
                                      void* data);
RwMorphTarget* RwMorphTargetCalcBoundingSphere(RwMorphTarget* morphTarget,
                                               RwBoundingSphere* sphere);
// Adds numTargets morph targets; the index of the first, -1 on failure.
RwInt32 RwGeometryAddMorphTargets(RwGeometry* geometry, RwInt32 numTargets);

inline RwMorphTarget* RwGeometryGetMorphTarget(const RwGeometry* geometry, RwInt32 index)
{
    return &geometry->morphTargets[index];
}
inline RwTexCoords* RwGeometryGetVertexTexCoords(const RwGeometry* geometry, RwInt32 set)
{
    return geometry->texCoords[set];
}
inline RwBool RwGeometryIsNative(const RwGeometry* geometry)
{
    return (geometry->flags & rwGEOMETRYNATIVE) != 0;
}

// The geometry plugin registry.
RwInt32 RwGeometryAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                            RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwGeometryAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                  RwPluginDataChunkWriteCallBack writeCB,
                                  RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwGeometryGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwGeometryGetRegistry();

// Chunk 0x0f: payload size, writer, and reader (the stream standing after the
// chunk's header).
RwUInt32 RwGeometryStreamGetSize(const RwGeometry* geometry);
const RwGeometry* RwGeometryStreamWrite(const RwGeometry* geometry, RwStream* stream);
RwGeometry* RwGeometryStreamRead(RwStream* stream);

// The geometry module, engine plugin 0x503.
constexpr RwUInt32 rwID_GEOMETRYMODULE = 0x503;
struct RwGeometryGlobals
{
    RwInt32 openCount;
};
void* RwGeometryModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwGeometryModuleClose(void* instance, RwInt32 offset, RwInt32 size);
RwInt32 _rwGeometryModuleOpenCount();
