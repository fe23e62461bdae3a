// Pipelines: ordered chains of nodes, each an instance of a static node
// definition, compiled once and executed on every object drawn; and the
// pipeline heap, the scratch memory node bodies allocate from while a pipeline
// runs.
#pragma once

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtypes.h"

#include <cstdint>

struct RwPipeline;
struct RwPipelineNode;
struct RwNodeDefinition;
struct RwHeap;

// What a node body receives: the object being drawn and the pipeline heap.
struct RwPipelineNodeParam
{
    void* dataParam;
    RwHeap* heap;
};

using RwNodeBodyFn = RwInt32 (*)(RwPipelineNode* self, const RwPipelineNodeParam* params);
using RwNodeInitFn = RwInt32 (*)(RwNodeDefinition* self);
using RwNodeTermFn = void (*)(RwNodeDefinition* self);
using RwPipelineNodeInitFn = RwInt32 (*)(RwPipelineNode* self);
using RwPipelineNodeTermFn = void (*)(RwPipelineNode* self);
using RwPipelineNodeConfigFn = RwInt32 (*)(RwPipelineNode* self, RwPipeline* pipeline);

// A kind of data carried between nodes in packets.
struct RwClusterDefinition
{
    const RwChar* name;
    RwUInt32 defaultStride;
    RwUInt32 defaultAttributes;
};

// One cluster a node definition deals with.
struct RwClusterRef
{
    RwClusterDefinition* clusterDef;
    RwUInt32 forcePresent; // carry the cluster even when no later node asks for it
    RwUInt32 reserved;
};

// What a node needs of each of its clusters on input.
enum RwClusterRequirement : RwUInt32
{
    rwCLREQ_DONTWANT = 0,
    rwCLREQ_REQUIRED = 1,
    rwCLREQ_OPTIONAL = 2,
};

// What an output does with a cluster.
enum RwClusterValid : RwUInt32
{
    rwCLVALID_PASSTHROUGH = 0, // the cluster goes on as it came in
    rwCLVALID_VALID = 1,       // this node supplies the cluster
    rwCLVALID_INVALID = 2,     // the cluster is dropped
};

struct RwNodeOutput
{
    const RwChar* name;
    RwUInt32* outputClusters;  // one per cluster of interest
    RwUInt32 allOtherClusters; // for clusters the definition does not list
};

// Static description of a node, owned by the module that provides it.
struct RwNodeDefinition
{
    const RwChar* name;
    RwNodeBodyFn nodeBody;
    RwNodeInitFn nodeInit;
    RwNodeTermFn nodeTerm;
    RwPipelineNodeInitFn pipelineNodeInit;
    RwPipelineNodeTermFn pipelineNodeTerm;
    RwPipelineNodeConfigFn pipelineNodeConfig;
    void* reserved; // never called
    RwUInt32 numClustersOfInterest;
    RwClusterRef* clustersOfInterest;
    RwUInt32* inputRequirements; // one RwClusterRequirement per cluster of interest
    RwUInt32 numOutputs;
    RwNodeOutput* outputs;
    RwUInt32 privateDataSize;
    RwUInt32 editable; // a run-time copy, freed with RwFree when its last node goes
    RwUInt32 inPipes;  // initialised pipeline nodes of this definition
};

// Bookkeeping of the compiler's ordering pass.
struct RwPipelineNodeTopSortData
{
    RwUInt32 numIns;
    RwUInt32 numInsVisited;
};

constexpr RwUInt32 rwPIPELINENODEUNCONNECTED = 0xFFFFFFFFu;
constexpr RwUInt32 rwPIPELINEMAXOUTPUTS = 32;
constexpr RwUInt32 rwPIPELINEMAXCLUSTERS = 32;
constexpr RwUInt32 rwPIPELINEMAXNODES = 64;

struct RwPipelineNode
{
    RwNodeDefinition* nodeDef;
    RwUInt32 numOutputs;
    RwUInt32* outputs;                     // target node indices
    RwClusterDefinition** slotClusterRefs; // per packet slot, null when the node has none there
    RwUInt32* slotsContinue;               // [0] AND of all, then 1 per slot that leaves the node
    void* privateData;
    RwUInt32* inputToClusterSlot;           // per cluster of interest, its slot or unconnected
    RwPipelineNodeTopSortData* topSortData; // while compiling only
    void* initializationData;
    RwUInt32 initializationDataSize;
};

// A cluster the first node needs, as the entry to the pipeline sees it.
struct RwPipelineRequiresCluster
{
    RwClusterDefinition* clusterDef;
    RwUInt32 rqdOrOpt;
    RwUInt32 slotIndex;
};

struct RwPipeline
{
    RwUInt32 locked;
    RwUInt32 numNodes;
    RwPipelineNode* nodes;
    RwUInt32 packetNumClusterSlots;
    RwUInt32 packetState; // above 1 while an execution holds a packet
    void* packet;
    RwUInt32 numInputRequirements;
    RwPipelineRequiresCluster* inputRequirements;
    void* superBlock;
    RwUInt32 superBlockSize;
    RwUInt32 entryPoint;
    RwUInt32 pluginId; // who made it: 1 immediate mode, 2 the device's world pipelines
    std::uintptr_t pluginData;
};

// Pipeline heap -------------------------------------------------------------

struct RwHeapFreeBlock;

struct RwHeapBlockHeader
{
    RwHeapBlockHeader* prev;
    RwHeapBlockHeader* next;
    RwUInt32 size;              // payload bytes, a multiple of 32
    RwHeapFreeBlock* freeEntry; // null while allocated
};

static_assert(sizeof(RwHeapBlockHeader) == 32, "payloads follow 32-byte headers");

struct RwHeapFreeBlock
{
    RwUInt32 size;
    RwHeapBlockHeader* ptr;
};

struct RwHeapSuperBlockHeader
{
    RwHeapSuperBlockHeader* next;
    RwUInt32 size;
    RwHeapBlockHeader* first; // the leading sentinel
};

struct RwHeap
{
    RwUInt32 superBlockSize;
    RwHeapSuperBlockHeader* head;
    RwHeapBlockHeader* headBlock;
    RwHeapFreeBlock* freeBlocks;
    RwUInt32 entriesAlloced;
    RwUInt32 entriesUsed;
    RwBool dirty;
};

// Bytes a super-block spends on its two sentinels and the header of its first
// block, so a super-block of size s starts with one free block of s - 96.
constexpr RwUInt32 rwHEAPSUPERBLOCKOVERHEAD = 3 * sizeof(RwHeapBlockHeader);
// Two free blocks are worth keeping apart only when the rest is this large.
constexpr RwUInt32 rwHEAPSPLITTHRESHOLD = 256;

RwHeap* RwHeapCreate(RwUInt32 size);
void RwHeapDestroy(RwHeap* heap);
void* RwHeapAlloc(RwHeap* heap, RwUInt32 size);
void RwHeapFree(RwHeap* heap, void* block);
void* RwHeapRealloc(RwHeap* heap, void* block, RwUInt32 newSize);
void RwHeapReset(RwHeap* heap);

// Pipelines -----------------------------------------------------------------

// Plain error codes of this module, recorded with plugin id 1.
enum RwPipelineErrorCode : RwInt32
{
    rwERRPIPELINECYCLE = 28, // a node is not reached through all of its inputs
    rwERRPIPELINECLUSTERDROPPED = 29,
    rwERRPIPELINECLUSTERTWICE = 30,
    rwERRPIPELINECLUSTERNULL = 31,
    rwERRPIPELINENOROOM = 32,
    rwERRPIPELINENODEWITHOUTINPUT = 34,
    rwERRPIPELINEBADENTRY = 36,
    rwERRPIPELINETOOMANYCLUSTERS = 40,
    rwERRPIPELINETOOMANYOUTPUTS = 41,
    rwERRPIPELINETOOMANYNODES = 42,
    rwERRPIPELINENOTLOCKED = 52,
};

RwPipeline* RwPipelineCreate();
void RwPipelineDestroy(RwPipeline* pipeline);
RwPipeline* RwPipelineLock(RwPipeline* pipeline);
// Appends one node per definition; the list of definitions ends with null.
RwPipeline* RwPipelineAddFragment(RwPipeline* pipeline, RwUInt32* firstIndex,
                                  RwNodeDefinition* nodeDef, ...);
RwPipeline* RwPipelineUnlock(RwPipeline* pipeline);
RwPipelineNode* RwPipelineFindNamedNode(RwPipeline* pipeline, const RwChar* name,
                                        RwPipelineNode* start, RwUInt32* index);
RwPipeline* RwPipelineExecute(RwPipeline* pipeline, void* data, RwBool heapReset);
RwHeap* RwPipelineGetHeap();

// Module data (core module 0x409).
struct RwPipelineGlobals
{
    RwFreeList* pipesFreeList;
    RwUInt32 defaultRenderState[11]; // nothing reads it
    RwUInt32 reserved[2];
    RwUInt32 maxNodesPerPipeline;
    // Kept here for the world module and the device's pipelines.
    RwPipeline* currentAtomicPipeline;
    RwPipeline* currentWorldSectorPipeline;
    RwPipeline* currentMaterialPipeline;
    RwPipeline* platformAtomicPipeline;
    RwPipeline* platformWorldSectorPipeline;
    RwPipeline* platformMaterialPipeline;
};

void* RwPipelineModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwPipelineModuleClose(void* instance, RwInt32 offset, RwInt32 size);
// Null while the module is closed.
RwPipelineGlobals* _rwPipelineGetGlobals();
