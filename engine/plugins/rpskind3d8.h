// Skinned rendering on the Direct3D 8 driver: two atomic pipelines of one
// all-in-one node that instances a skinned geometry, blends its positions and
// normals on the processor with the matrices of the atomic's skin hierarchy,
// and draws the result with the default or the material-effects render
// callback; and the bone-matrix cache they share.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwtypes.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpd3d8pipes.h"

struct RwAtomic;
struct RwFrame;
struct RwHierarchy;

// The plugin's engine open and close: the first open makes the pipelines, the
// skin free list and the matrix cache; the last close destroys them.
void* RwSkinPluginOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwSkinPluginClose(void* instance, RwInt32 offset, RwInt32 size);

// The skinned pipeline of a skin type (2 material effects, else plain); null
// while the plugin is closed or for type 2 without the material-effects plugin.
RwPipeline* RwSkinGetPipeline(RwInt32 type);
// Gives the atomic the pipeline of the type: 2 the material-effects one, any
// other the plain one.
RwAtomic* _rwSkinAtomicSetPipeline(RwAtomic* atomic, RwInt32 type);

RwNodeDefinition* RwSkinGetAtomicNode();
// The node's private data: the callbacks it draws and lights with.
struct RwSkinNodeCallbacks
{
    RwD3D8RenderCallback render;
    void (*lighting)(RwAtomic* atomic);
};
RwInt32 RwSkinAtomicInstance(RwPipelineNode* node, const RwPipelineNodeParam* params);
void RwSkinInstanceDestroy(RwResourceEntry* entry);
// Nonzero when the atomic's blended vertices must live in a static range of
// its own: a device without hardware transform and lighting, or a material
// drawn as a bump map (several passes over the same vertices).
RwBool RwSkinAtomicNeedsStaticBuffer(const RwAtomic* atomic);
// Blends the atomic's vertices into its instanced data's vertex buffer;
// 0 when no buffer could be had.
RwBool RwSkinAtomicSkin(RwAtomic* atomic, RwResourceEntry* entry);

// The rwSKINMAXBONES bone matrices of the last skinned atomic, 16-byte
// aligned: rows right, up, at, position with the fourth column zero.
RwMatrix* RwSkinGetMatrixCache();

// What the node learned of the device at open.
struct RwSkinDeviceState
{
    RwBool hardwareTnL;
    RwBool vertexShaders; // kept; nothing reads it
};
const RwSkinDeviceState* _rwSkinGetDeviceState();
// Times the matrix cache was filled since the plugin opened (for tests).
RwUInt32 _rwSkinMatrixCacheFills();

// Blending ---------------------------------------------------------------------------------

// One run of the blending over a skin's vertices.
struct RwSkinBlendJob
{
    const RwV3d* positions;
    const RwV3d* normals; // null: positions only
    const RwUInt32* boneIndices;
    const RwMatrixWeights* weights;
    RwUInt32 numVertices;
    RwInt32 weightsPerVertex;
    RwInt32 numUsedBones;
    const RwUInt8* usedBones;
    const RwMatrix* matrices; // rwSKINMAXBONES, 16-byte aligned, fourth column zero
    RwUInt8* out;             // position at byte 0 of each vertex, the normal at 12
    RwUInt32 stride;
};

void _rwSkinBlendPortable(const RwSkinBlendJob* job);
void _rwSkinBlendSSE(const RwSkinBlendJob* job);

enum RwSkinBlendPath : RwInt32
{
    rwSKINBLENDAUTO = 0, // SSE when the driver's processor test found it
    rwSKINBLENDPORTABLE = 1,
    rwSKINBLENDSSE = 2,
};
void _rwSkinSetBlendPath(RwInt32 path);
// The routine the node uses now.
RwInt32 _rwSkinGetBlendPath();

// Bone matrix i = inverse bone matrix i x the hierarchy's matrix i (or the
// world matrix of node i's frame) x the inverse of the atomic frame's world
// matrix, for the skin's bones; the fourth column is zeroed.
void _rwSkinComputeMatrices(const RwSkin* skin, const RwHierarchy* hierarchy, RwFrame* atomicFrame,
                            RwMatrix* out);
