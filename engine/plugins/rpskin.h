// Skins (engine plugin 0x116): per-vertex bone indices and weights and the
// inverse bind-pose matrix of every bone, carried by a geometry and streamed
// in its extension chunk; the hierarchy that drives a skinned atomic; and the
// choice of the skinned pipeline for atomics whose geometry has a skin.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtypes.h"

struct RwAtomic;
struct RwFreeList;
struct RwGeometry;
struct RwHierarchy;

constexpr RwUInt32 rwID_SKINPLUGIN = 0x116;

// The most bones a skin may have: the renderer's matrix cache holds this many.
constexpr RwInt32 rwSKINMAXBONES = 256;

// Error codes recorded with plugin id 0x116 (the native-chunk version error is
// the core's rwERRBADVERSION, recorded with the plugin's id).
enum RwSkinError : RwInt32
{
    rwSKINERRBADDATA = 1, // counts, bone indices or split sizes refused
};

// Skin types of RwSkinAtomicSetType: the plain and the material-effects
// skinned pipelines (type 3 asks for a plugin that never exists here).
enum RwSkinType : RwInt32
{
    rwSKINTYPENA = 0,
    rwSKINTYPEGENERIC = 1,
    rwSKINTYPEMATFX = 2,
    rwSKINTYPETOON = 3,
};

// The four weights of one vertex.
struct RwMatrixWeights
{
    RwReal w0;
    RwReal w1;
    RwReal w2;
    RwReal w3;
};

struct RwSkin
{
    RwInt32 numBones;
    RwInt32 numUsedBones;
    RwUInt8* usedBones;          // ascending once attached
    RwMatrix* inverseMatrices;   // numBones, 16-byte aligned
    RwInt32 weightsPerVertex;    // 1 to 4
    RwUInt32* vertexBoneIndices; // the bone of weight k in bits 8k..8k+7
    RwMatrixWeights* vertexWeights;
    // Split data: streamed and kept, read by nothing else.
    RwInt32 boneLimit;
    RwInt32 numMeshes; // 0: not split
    RwInt32 numRuns;
    RwUInt8* boneRemap; // owned block: numBones remap bytes, then the two run arrays
    RwUInt8* meshBoneRuns;
    RwUInt8* boneRuns;
    void* dataBlock; // owned: used bones, inverse matrices, indices and weights
    // Vertices the per-vertex arrays hold (0 for a native skin).
    RwInt32 numVertices;
};

inline RwUInt32 RwSkinVertexBone(RwUInt32 packed, RwInt32 k)
{
    return (packed >> (8 * k)) & 0xffu;
}

// Plugin -----------------------------------------------------------------------------------

// Adds the engine plugin, the atomic extension (legacy skin read, always and
// rights callbacks) and the geometry extension with its stream; after the
// hierarchical-animation plugin and before the engine opens.
RwBool RwSkinPluginRegister();
// Entries per block and blocks made in advance of the skin free list; for the
// next open.
void RwSkinSetFreeListCreateParams(RwInt32 entriesPerBlock, RwInt32 preallocateBlocks);

RwAtomic* RwAtomicSetSkinHierarchy(RwAtomic* atomic, RwHierarchy* hierarchy);
RwHierarchy* RwAtomicGetSkinHierarchy(const RwAtomic* atomic);
RwSkin* RwGeometryGetSkin(const RwGeometry* geometry);
// Stores the skin (null removes it) and sorts its vertex data; a skin made for
// another vertex count is refused (null).
RwGeometry* RwGeometrySetSkin(RwGeometry* geometry, RwSkin* skin);

// A skin of numVertices vertices and numBones bones (at most rwSKINMAXBONES)
// from the given arrays, each of which may be null; null when refused (a bone
// index with a weight outside the bones) or out of memory.
RwSkin* RwSkinCreate(RwInt32 numVertices, RwInt32 numBones, const RwMatrixWeights* vertexWeights,
                     const RwUInt32* vertexBoneIndices, const RwMatrix* inverseMatrices);
RwBool RwSkinDestroy(RwSkin* skin);

RwInt32 RwSkinGetNumBones(const RwSkin* skin);
const RwMatrixWeights* RwSkinGetVertexWeights(const RwSkin* skin);
const RwUInt32* RwSkinGetVertexIndices(const RwSkin* skin);
const RwMatrix* RwSkinGetInverseMatrices(const RwSkin* skin);
RwBool RwSkinIsSplit(const RwSkin* skin);
const RwUInt8* RwSkinGetBoneRemap(const RwSkin* skin);
const RwUInt8* RwSkinGetMeshBoneRuns(const RwSkin* skin);
const RwUInt8* RwSkinGetBoneRuns(const RwSkin* skin);
// Replaces the split data by zeroed arrays; null for negative counts, a bone
// count other than the skin's, or when out of memory.
RwSkin* RwSkinSetSplitData(RwSkin* skin, RwInt32 boneLimit, RwInt32 numBones, RwInt32 numMeshes,
                           RwInt32 numRuns);

RwAtomic* RwSkinAtomicSetType(RwAtomic* atomic, RwInt32 type);
RwInt32 RwSkinAtomicGetType(const RwAtomic* atomic);

// Streams ----------------------------------------------------------------------------------

RwInt32 RwSkinGeometryStreamGetSize(const void* geometry, RwInt32 offset, RwInt32 size);
RwStream* RwSkinGeometryStreamWrite(RwStream* stream, RwInt32 length, const void* geometry,
                                    RwInt32 offset, RwInt32 size);
RwStream* RwSkinGeometryStreamRead(RwStream* stream, RwInt32 length, void* geometry, RwInt32 offset,
                                   RwInt32 size);
// The old form, in the atomic's extension: read only.
RwStream* RwSkinAtomicStreamRead(RwStream* stream, RwInt32 length, void* atomic, RwInt32 offset,
                                 RwInt32 size);

// Shared with the renderer ---------------------------------------------------------------------

// Weights per vertex of a skin's data: the longest run of leading nonzero
// weights, 1 to 4.
RwInt32 _rwSkinWeightsPerVertex(const RwMatrixWeights* weights, RwInt32 numVertices);
// Whether every bone index that carries a nonzero weight lies below numBones.
RwBool _rwSkinIndicesUsable(const RwUInt32* indices, const RwMatrixWeights* weights,
                            RwInt32 numVertices, RwInt32 numBones);
// The skin free list's lifetime, run by the plugin's engine open and close.
RwBool _rwSkinFreeListOpen();
void _rwSkinFreeListClose();
