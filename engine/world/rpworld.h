// Worlds: the static scene of a stage as a binary space partition whose inner
// nodes (plane sectors) split space along an axis and whose leaves (atomic, or
// world, sectors) hold the static geometry of their region. Creation,
// destruction, rendering, the sector walk, the world-side engine modules and
// the hooks through which the world-object ties and the device's pipelines
// plug into them.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"

struct RwMeshHeader;
struct RwPipeline;

// Sector types: a plane sector's type is the byte offset of its split axis
// inside an RwV3d.
constexpr RwInt32 rwSECTORATOMIC = -1;
constexpr RwInt32 rwSECTORPLANEX = 0;
constexpr RwInt32 rwSECTORPLANEY = 4;
constexpr RwInt32 rwSECTORPLANEZ = 8;

// The walks of a world's tree keep at most this many pending subtrees, which
// bounds the depth of every world; readers refuse deeper trees.
constexpr RwInt32 rwSECTORSTACKDEPTH = 64;

// The head both kinds of sector share.
struct RwSector
{
    RwInt32 type; // rwSECTORATOMIC, or the split axis of a plane sector
};

struct RwPlaneSector : RwSector
{
    RwReal value;           // the split coordinate
    RwSector* leftSubTree;  // at or below the plane
    RwSector* rightSubTree; // at or above the plane
    RwReal leftValue;       // upper bound of the left side
    RwReal rightValue;      // lower bound of the right side
};

// A vertex normal packed as signed bytes scaled by 128.
struct RwPackedNormal
{
    RwInt8 x, y, z;
    RwUInt8 pad;
};

struct RwWorldSector : RwSector
{
    RwTriangle* triangles; // matIndex counts from matListWindowBase
    RwV3d* vertices;
    RwPackedNormal* normals; // with world flag rwGEOMETRYNORMALS
    RwTexCoords* texCoords[rwMAXTEXTURECOORDS];
    RwColorRGBA* preLitColors; // with world flag rwGEOMETRYPRELIT
    RwResourceEntry* instanceData;
    RwLinkList atomicTies;   // ties to the atomics that touch the sector
    RwLinkList lightTies;    // ties to the local lights that reach it
    RwBBox boundingBox;      // the sector's region
    RwBBox tightBoundingBox; // the sector's geometry
    RwMeshHeader* meshHeader;
    RwPipeline* pipeline; // 0: the world's or the default one
    RwUInt16 matListWindowBase;
    RwUInt16 numVertices;
    RwUInt16 numTriangles;
};

inline bool rwSectorIsAtomic(const RwSector* sector)
{
    return sector->type < 0;
}
inline RwWorldSector* rwSectorAsAtomic(RwSector* sector)
{
    return static_cast<RwWorldSector*>(sector);
}
inline RwPlaneSector* rwSectorAsPlane(RwSector* sector)
{
    return static_cast<RwPlaneSector*>(sector);
}

using RwWorldSectorCallBackRender = RwWorldSector* (*)(RwWorldSector* sector);
using RwWorldSectorCallBack = RwWorldSector* (*)(RwWorldSector* sector, void* data);

// Private flags of a world.
enum RwWorldPrivateFlag : RwUInt8
{
    // The world, its sectors and their arrays lie in one allocation, as the
    // stream reader makes them.
    rwWORLDSINGLEMALLOC = 0x01,
};

// World flags beyond the geometry format bits (rwGEOMETRY...), kept from a
// world file's format word.
constexpr RwUInt32 rwWORLDTEXCOORDSETSMASK = 0x00ff0000; // number of texture-coordinate sets
constexpr RwUInt32 rwWORLDSECTORSOVERLAP = 0x40000000;   // plane sectors have two bounds

// The order in which a camera lists the visible sectors.
enum RwWorldRenderOrder : RwUInt32
{
    rwRENDERORDERFRONT2BACK = 1,
    rwRENDERORDERBACK2FRONT = 2,
};

struct RwWorld
{
    RwObjectHeader object; // type 7; private flags rwWORLDSINGLEMALLOC
    RwUInt32 flags;
    RwUInt32 renderOrder;
    RwMaterialList matList; // shared by all sectors
    RwSector* rootSector;
    RwInt32 numTexCoordSets;
    RwInt32 numClumpsInWorld;
    RwLLLink* clumpCursor; // moved on when the clump it points at leaves
    RwLinkList clumpList;
    RwLinkList localLights;  // types from rwLIGHTLOCAL
    RwLinkList globalLights; // types below it
    RwV3d origin;
    RwBBox boundingBox;
    RwWorldSectorCallBackRender renderCallback;
    RwPipeline* pipeline; // the world's default sector pipeline, 0 for the engine's
};

// Worlds.
RwWorld* RwWorldCreate(const RwBBox* boundingBox);
RwBool RwWorldDestroy(RwWorld* world);
// Draws the sectors the current camera sees, and once each the atomics tied to
// them; between the camera's begin and end of update.
RwWorld* RwWorldRender(RwWorld* world);
// Every atomic sector, depth first, left before right; a callback returning 0
// stops the walk.
RwWorld* RwWorldForAllSectors(RwWorld* world, RwWorldSectorCallBack callBack, void* data);
RwWorldSector* RwWorldSectorRender(RwWorldSector* sector);
// 0 installs the default sector renderer.
RwWorld* RwWorldSetSectorRenderCallback(RwWorld* world, RwWorldSectorCallBackRender callBack);
RwWorldSector* RwWorldDefaultSectorRender(RwWorldSector* sector);
// The live world that holds the sector, or 0.
RwWorld* RwWorldSectorGetWorld(const RwWorldSector* sector);

inline RwMaterialList* RwWorldGetMaterialList(RwWorld* world)
{
    return &world->matList;
}
inline RwSector* RwWorldGetRootSector(RwWorld* world)
{
    return world->rootSector;
}
inline const RwBBox* RwWorldGetBBox(const RwWorld* world)
{
    return &world->boundingBox;
}

// Registries of worlds and world sectors.
RwInt32 RwWorldAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwWorldAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwWorldSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB);
RwInt32 RwWorldGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwWorldGetRegistry();

RwInt32 RwWorldSectorAddPlugin(RwInt32 size, RwUInt32 pluginID,
                               RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwWorldSectorAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwWorldSectorSetStreamRightsCallBack(RwUInt32 pluginID,
                                             RwPluginDataChunkRightsCallBack rightsCB);
RwInt32 RwWorldSectorGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwWorldSectorGetRegistry();

// The rights to render found in the extension chunk of the world or sector
// being read: the rights stream callback fills them, the reader clears them
// before the extension and hands them on after.
struct RwWorldPendingRights
{
    RwUInt32 pluginID;
    RwUInt32 data;
};
RwWorldPendingRights* _rwWorldGetPendingRights();
RwWorldPendingRights* _rwWorldSectorGetPendingRights();

// Builds the meshes of every atomic sector that has none; on failure the
// sectors built so far keep theirs. Every triangle must name a material of the
// world's list and vertices of its sector.
RwWorld* _rwWorldBuildSectorMeshes(RwWorld* world);
// Tears a world down: its record, every sector's meshes, instanced data, ties
// and plugin data, the material list, separately allocated sectors, and the
// world's own plugin data when its constructors ran.
void _rwWorldDestroy(RwWorld* world, RwBool constructed);
// What a constructed sector lets go of when it goes, whatever the layout: its
// meshes, instanced data, ties and plugin data.
void _rwWorldSectorRelease(RwWorldSector* sector);
// The same for every atomic sector of a tree.
void _rwSectorTreeRelease(RwSector* root);
// Derives every atomic sector's region from the world box and the planes.
RwWorld* _rwWorldSetSectorBoundingBoxes(RwWorld* world);

// The sector's mesh chunk (plugin 0x50e) as plugin stream callbacks, indexing
// the whole material list of the sector's world; the world-object ties
// register them on world sectors.
RwStream* _rwWorldSectorMeshStreamRead(RwStream* stream, RwInt32 length, void* object,
                                       RwInt32 offset, RwInt32 size);
RwStream* _rwWorldSectorMeshStreamWrite(RwStream* stream, RwInt32 length, const void* object,
                                        RwInt32 offset, RwInt32 size);
RwInt32 _rwWorldSectorMeshStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);

// Hooks ------------------------------------------------------------------------------
// The world-object ties build on worlds, so they hand the world what it needs
// of them when they attach. Without them no camera has visible sectors and no
// sector has ties.

struct RwWorldTieFunctions
{
    // The camera's visible sectors in drawing order.
    RwCamera* (*forAllSectorsInFrustum)(RwCamera* camera, RwWorldSectorCallBack callBack,
                                        void* data);
    // Every atomic tied to the sector; the next is taken before the callback.
    RwWorldSector* (*forAllAtomicsInSector)(RwWorldSector* sector, RwAtomicCallBack callBack,
                                            void* data);
    // Cuts every atomic and light tie of a sector that is going away.
    RwWorldSector* (*sectorCutTies)(RwWorldSector* sector);
};
// Copies the functions; 0 removes them.
void _rwWorldSetTieFunctions(const RwWorldTieFunctions* functions);

// The makers of the engine's default atomic and world-sector pipelines, run by
// the world module's open (atomic first, then sector; nonzero on success) and
// close (sector first). The device's pipelines install theirs before the
// engine starts; until then the world module makes node-less pipelines, which
// draw nothing.
struct RwWorldPipelineFunctions
{
    RwInt32 (*atomicPipelineCreate)();
    RwInt32 (*worldSectorPipelineCreate)();
    void (*atomicPipelineDestroy)();
    void (*worldSectorPipelineDestroy)();
};
// Copies the functions; 0 goes back to the node-less pipelines.
void _rwWorldSetPipelineFunctions(const RwWorldPipelineFunctions* functions);
// The engine's default world-sector pipeline, or 0 while the module is closed.
RwPipeline* _rwWorldGetDefaultSectorPipeline();

// Modules ----------------------------------------------------------------------------

constexpr RwUInt32 rwID_WORLDSECTORMODULE = 0x50a;
constexpr RwUInt32 rwID_WORLDMODULE = 0x507;
constexpr RwUInt32 rwID_BINWORLDMODULE = 0x50b;

// A live world and the bytes of its allocation.
struct RwWorldRecord
{
    RwWorld* world;
    RwUInt32 size;
    RwLLLink link;
};

struct RwWorldGlobals
{
    RwFreeList* recordFreeList; // the module's static record while open
    RwLinkList records;
};
// The world-sector and binary-world modules keep no data: they only count how
// often they are open.

void* RwWorldModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwWorldModuleClose(void* instance, RwInt32 offset, RwInt32 size);
void* RwWorldSectorModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwWorldSectorModuleClose(void* instance, RwInt32 offset, RwInt32 size);
void* RwBinaryWorldModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwBinaryWorldModuleClose(void* instance, RwInt32 offset, RwInt32 size);
RwInt32 _rwWorldModuleOpenCount();
RwInt32 _rwWorldSectorModuleOpenCount();
RwInt32 _rwBinaryWorldModuleOpenCount();

// Records a world in the list of live worlds; 0 when no record can be had.
RwBool _rwWorldRecordAdd(RwWorld* world, RwUInt32 size);
void _rwWorldRecordRemove(RwWorld* world);
