// Hierarchical animation: the animated nodes of a model in depth-first order,
// a player over them, one matrix per node written into the frames, and the
// frame extension that names each frame's node and carries the hierarchy.
#pragma once

#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchykeyframes.h"

struct RwFrame;

constexpr RwUInt32 rwID_HIERARCHYPLUGIN = 0x11e;
constexpr RwUInt32 rwHIERARCHYSTREAMVERSION = 0x100;

// Saved parents the matrix update can hold besides the root's own parent.
constexpr RwInt32 rwHIERARCHYMAXSTACK = 31;
// Node counts above this are refused by streams and by RwHierarchyCreate.
constexpr RwInt32 rwHIERARCHYMAXNODES = 0x10000;

// Error codes recorded with plugin id 0x11e.
enum RwHierarchyError : RwInt32
{
    rwHIERARCHYERRBADNODES = 1, // node counts, sizes or push/pop nesting refused
};

enum RwHierarchyFlag : RwUInt32
{
    rwHIERARCHYSUBHIERARCHY = 0x1,
    rwHIERARCHYNOMATRICES = 0x2,
    rwHIERARCHYUPDATEMODELLINGMATRICES = 0x1000,
    rwHIERARCHYUPDATELTMS = 0x2000,
    rwHIERARCHYLOCALSPACEMATRICES = 0x4000,
};

enum RwHierarchyNodeFlag : RwUInt32
{
    rwHIERARCHYPOPPARENTMATRIX = 0x1,
    rwHIERARCHYPUSHPARENTMATRIX = 0x2,
};

struct RwHierarchyNode
{
    RwInt32 nodeID;
    RwInt32 nodeIndex;
    RwUInt32 flags;
    RwFrame* pFrame;
};

struct RwHierarchy
{
    RwUInt32 flags;
    RwInt32 numNodes;
    RwMatrix* pMatrixArray;        // 16-byte aligned; null with rwHIERARCHYNOMATRICES
    void* pMatrixArrayUnaligned;   // owned; null for a sub-hierarchy
    RwHierarchyNode* pNodeInfo;    // owned unless a sub-hierarchy
    RwFrame* parentFrame;          // the root frame
    RwHierarchy* parentHierarchy;  // itself unless a sub-hierarchy
    RwInt32 rootParentOffset;      // sub-hierarchies: the parent's node above the root, or -1
    RwAnimationPlayer* currentAnim;
};

// The frame extension.
struct RwHierarchyFrameExtension
{
    RwInt32 id;
    RwHierarchy* hierarchy;
};

// In memory a node slot of scheme 1 takes sizeof(RwHierarchyInterpFrame);
// streams carry the figure of 36 bytes. The two differ by this much.
constexpr RwInt32 rwHIERARCHYSTREAMKEYFRAMESIZEDELTA =
    static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)) - rwHIERARCHYKEYFRAMESTREAMSIZE;

RwBool RwHierarchyPluginRegister();
RwInt32 RwHierarchySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

RwHierarchy* RwHierarchyCreate(RwInt32 numNodes, const RwUInt32* nodeFlags, const RwInt32* nodeIDs,
                               RwUInt32 flags, RwInt32 maxKeyFrameSize);
RwHierarchy* RwHierarchyCreateLike(const RwHierarchy* hierarchy, RwUInt32 flags,
                                   RwInt32 maxKeyFrameSize);
RwHierarchy* RwHierarchyCreateSub(RwHierarchy* parent, RwInt32 startNode, RwUInt32 flags,
                                  RwInt32 maxKeyFrameSize);
RwHierarchy* RwHierarchyDestroy(RwHierarchy* hierarchy);
RwHierarchy* RwHierarchyAttachFrames(RwHierarchy* hierarchy);
RwHierarchy* RwHierarchyAttachFrameIndex(RwHierarchy* hierarchy, RwInt32 nodeIndex);
RwHierarchy* RwHierarchyDetachFrames(RwHierarchy* hierarchy);
RwHierarchy* RwHierarchyDetachFrameIndex(RwHierarchy* hierarchy, RwInt32 nodeIndex);
RwBool RwHierarchyUpdateMatrices(RwHierarchy* hierarchy);
RwInt32 RwHierarchyGetNodeIndex(const RwHierarchy* hierarchy, RwInt32 nodeID);

RwHierarchy* RwFrameGetHierarchy(const RwFrame* frame);
RwBool RwFrameSetHierarchy(RwFrame* frame, RwHierarchy* hierarchy);
RwInt32 RwFrameGetNodeId(const RwFrame* frame);
RwBool RwFrameSetNodeId(RwFrame* frame, RwInt32 id);

// Whether push and pop flags nest within the update's stack: no pop below the
// root's parent and no deeper nesting than the stack holds.
RwBool _rwHierarchyNestingUsable(const RwUInt32* nodeFlags, RwInt32 numNodes);
