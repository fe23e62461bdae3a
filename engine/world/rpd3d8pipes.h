// The device's default atomic and world-sector pipelines: one all-in-one node
// each that instances an object's meshes into the resource arena, sets up the
// lights and draws every mesh with its material.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtypes.h"
#include "platform/d3d8/d3d8.h"

struct RwAtomic;
struct RwMaterial;
struct RwMeshHeader;
struct RwWorldSector;

// One mesh's vertex range and buffers.
struct RwD3D8InstanceRecord
{
    RwUInt32 minVertexIndex; // first source vertex of the range
    RwUInt32 stride;         // bytes per vertex
    RwUInt32 numVertices;
    RwUInt32 numIndices;
    RwMaterial* material;
    RwUInt32 vertexShader; // an FVF code (even) or a shader handle (odd)
    RwUInt32 primType;
    IDirect3DIndexBuffer8* indexBuffer; // 0 for an unindexed mesh
    IDirect3DVertexBuffer8* vertexBuffer;
    RwUInt32 baseIndex; // the range's first vertex inside the buffer
    RwUInt8 vertexAlpha;
    RwUInt8 sharedBuffer; // taken from the shared vertex buffers
    RwUInt8 remapped;     // the atomic instancer renumbered the vertices
    // The material colour the pre-lit colours were last modulated with, so a
    // later change of the material's colour is written into the buffer.
    RwColorRGBA bakedColor;
};

// The data of an instanced entry: the header it was made from and one record
// per mesh in the header's order. The head is padded so that the records
// after it are aligned.
struct alignas(RwD3D8InstanceRecord) RwD3D8InstanceData
{
    RwUInt16 serialNum;
    RwUInt16 numMeshes;
};

inline RwD3D8InstanceRecord* RwD3D8InstanceDataGetRecords(RwD3D8InstanceData* data)
{
    return reinterpret_cast<RwD3D8InstanceRecord*>(data + 1);
}
inline RwD3D8InstanceData* RwD3D8InstanceDataOf(RwResourceEntry* entry)
{
    return static_cast<RwD3D8InstanceData*>(RwResourceEntryGetData(entry));
}

using RwD3D8InstanceCallback = RwBool (*)(void* object, RwD3D8InstanceRecord* record,
                                          RwInt32 reinstance);
using RwD3D8ReinstanceCallback = RwBool (*)(void* atomic, RwResourceEntry* entry,
                                            const RwMeshHeader* header,
                                            RwD3D8InstanceCallback instance);
using RwD3D8LightingCallback = void (*)(void* object);
using RwD3D8RenderCallback = void (*)(RwResourceEntry* entry, void* object, RwUInt8 type,
                                      RwUInt32 flags);

// The private data of every node made from the two definitions.
struct RwD3D8AllInOneCallbacks
{
    RwD3D8InstanceCallback instance;
    RwD3D8ReinstanceCallback reinstance; // 0 for world sectors
    RwD3D8LightingCallback lighting;
    RwD3D8RenderCallback render;
};

constexpr RwUInt32 rwD3D8PIPELINEPLUGINID = 2;
constexpr RwUInt8 rwD3D8OBJECTATOMIC = 1;
constexpr RwUInt8 rwD3D8OBJECTSECTOR = 0xff;

// Lifetime, run by the world module's open and close.
RwInt32 RwD3D8AtomicPipelineCreate();
RwInt32 RwD3D8WorldSectorPipelineCreate();
void RwD3D8AtomicPipelineDestroy();
void RwD3D8WorldSectorPipelineDestroy();
// Hands the four functions above to the world module; before the engine opens.
void RwD3D8WorldPipelinesInstall();

RwNodeDefinition* RwD3D8GetWorldSectorNode();
RwNodeDefinition* RwD3D8GetAtomicNode();
RwPipelineNode* RwD3D8NodeSetRenderCallback(RwPipelineNode* node, RwD3D8RenderCallback render);

RwInt32 RwD3D8WorldSectorAllInOneNode(RwPipelineNode* node, const RwPipelineNodeParam* params);
RwInt32 RwD3D8AtomicAllInOneNode(RwPipelineNode* node, const RwPipelineNodeParam* params);
RwInt32 RwD3D8WorldSectorNodeInit(RwPipelineNode* node);
RwInt32 RwD3D8AtomicNodeInit(RwPipelineNode* node);

RwResourceEntry* RwD3D8InstanceDataCreate(void* object, void* owner, RwResourceEntry** slot,
                                          const RwMeshHeader* header,
                                          RwD3D8InstanceCallback instance, RwUInt32 outsideArena);
void RwD3D8InstanceDataDestroy(RwResourceEntry* entry);

RwBool RwD3D8WorldSectorInstance(void* sector, RwD3D8InstanceRecord* record, RwInt32 reinstance);
RwBool RwD3D8AtomicInstance(void* atomic, RwD3D8InstanceRecord* record, RwInt32 reinstance);
RwBool RwD3D8AtomicReinstance(void* atomic, RwResourceEntry* entry, const RwMeshHeader* header,
                              RwD3D8InstanceCallback instance);
void RwD3D8DefaultRenderCallback(RwResourceEntry* entry, void* object, RwUInt8 type,
                                 RwUInt32 flags);

// Direct3D 8 primitive type of a mesh kind, 0 for an unknown kind.
RwUInt32 RwD3D8PrimitiveTypeOfMesh(RwUInt32 kind);

// Native data (plugin 0x510) of native geometries and world sectors: the instanced data with the
// contents of its buffers, records in a fixed 44-byte layout.
constexpr RwUInt32 rwD3D8NATIVEPLATFORM = 8;
constexpr RwUInt32 rwD3D8NATIVERECORDSIZE = 44;
RwInt32 RwGeometryNativeDataStreamGetSize(const void* geometry, RwInt32 offset, RwInt32 size);
RwStream* RwGeometryNativeDataStreamWrite(RwStream* stream, RwInt32 length, const void* geometry,
                                          RwInt32 offset, RwInt32 size);
RwStream* RwGeometryNativeDataStreamRead(RwStream* stream, RwInt32 length, void* geometry,
                                         RwInt32 offset, RwInt32 size);
RwInt32 RwWorldSectorNativeDataStreamGetSize(const void* sector, RwInt32 offset, RwInt32 size);
RwStream* RwWorldSectorNativeDataStreamWrite(RwStream* stream, RwInt32 length, const void* sector,
                                             RwInt32 offset, RwInt32 size);
RwStream* RwWorldSectorNativeDataStreamRead(RwStream* stream, RwInt32 length, void* sector,
                                            RwInt32 offset, RwInt32 size);
// Installs both native-data streams; after RwWorldPluginRegister.
RwBool RwD3D8NativeDataPluginAttach();
