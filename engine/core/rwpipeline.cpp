/*
 * Turns pipelines between an editable layout and a packed one that can run, and supplies the heap
 * their nodes work from. A locked pipeline sits in a roomy buffer of fixed size where nodes can be
 * added; RwPipelineUnlock orders them, works out from the last node back which clusters each
 * needs, shares out slots, packs the result and initialises the nodes in it. RwPipelineLock goes
 * the other way, keeping definitions, outputs and initialisation blocks. RwPipelineExecute calls
 * the body of node 0 only and records the run in state shared by the module. The module must be
 * open first, since pipeline records come from its free list.
 */
#include "engine/core/rwpipeline.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwmemory.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace
{
constexpr RwUInt32 hintModule = 0x40409u; // the engine's lifetime
constexpr RwUInt32 hintHeapRecord = 0x40409u;
constexpr RwUInt32 hintSuperBlock = 0x1040409u;
constexpr RwUInt32 hintResizable = 0x1030409u; // pipeline buffers and the free-block table
constexpr RwUInt32 hintScratch = 0x10409u;     // the compiler's working lists

constexpr RwUInt32 heapGranule = 32;
constexpr RwUInt32 superBlockAlignment = 128;
constexpr RwUInt32 freeTableGrowth = 8;
constexpr RwUInt32 defaultHeapSize = 4096;

// The module's own codes go with the core's plugin id.
void recordError(RwPipelineErrorCode code)
{
    // Codes such as rwERRNOMEMORY, which are not the module's own, go straight to RwErrorRecord
    // instead.
    RwErrorRecord(rwCOREPLUGINID, code);
}

// Larger requests could overflow the block arithmetic.
constexpr RwUInt32 heapMaxRequest = 0x40000000u;

// While this is false moduleOffset means nothing, so RwPipelineModuleOpen sets it last and
// globals() tests it first.
bool moduleOpen = false;
RwInt32 moduleOffset = 0;
// One heap serves all executions. Blocks taken from it last until they are freed, an execution
// asks for a reset, or the module closes.
RwHeap* pipelineHeap = nullptr;

// The execution under way; executions belong to the module, not to a pipeline.
struct ExecutionState
{
    // Starts at 1 for each run and is cleared when the first node's body reports failure.
    RwBool success;
    RwPipeline* pipeline;
    RwPipelineNodeParam param;
};
// Describes the innermost run only; an outer run's copy waits in a local of RwPipelineExecute.
ExecutionState execution{};

// Null before the module opens and after it closes, so callers have to test the result.
RwPipelineGlobals* globals()
{
    return moduleOpen ? rwEnginePluginData<RwPipelineGlobals>(moduleOffset) : nullptr;
}

// Works only for alignments that are powers of two: alignUp(130, 128) adds 127 to get 257 and
// clears the low seven bits, giving 256. A value already aligned is unchanged.
std::size_t alignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// A request for 0 bytes still gets a whole granule, so each allocation has a payload of its own: 0
// and 1 give 32, 33 gives 64. Callers check against heapMaxRequest first, so the addition cannot
// wrap.
RwUInt32 roundToGranule(RwUInt32 size)
{
    if (size == 0) size = 1;
    return (size + heapGranule - 1) & ~(heapGranule - 1);
}

// Heap ------------------------------------------------------------------------

RwHeapBlockHeader* headerOf(void* payload)
{
    // A block's header lies directly in front of its payload, so only pointers that the heap
    // handed out may be passed.
    return static_cast<RwHeapBlockHeader*>(payload) - 1;
}

// The distance is in bytes from base, which may be a header or a payload; callers must pass the
// right one of the two.
RwHeapBlockHeader* headerAt(void* base, std::size_t bytes)
{
    return reinterpret_cast<RwHeapBlockHeader*>(static_cast<char*>(base) + bytes);
}

// The table holds entries that blocks point at, so every move of the table
// re-points its blocks.
bool reserveFreeTable(RwHeap* heap, RwUInt32 entries)
{
    if (heap->entriesAlloced >= entries) return true;
    // Capacity goes up in steps of eight, so asking for 9 entries reserves 16 and the next seven
    // additions need no reallocation.
    const RwUInt32 capacity = (entries + freeTableGrowth - 1) / freeTableGrowth * freeTableGrowth;
    auto* table = static_cast<RwHeapFreeBlock*>(
        RwRealloc(heap->freeBlocks, capacity * sizeof(RwHeapFreeBlock), hintResizable));
    // The heap's fields change only after this test, so on failure they still describe the table
    // as it was.
    if (table == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return false;
    }
    heap->freeBlocks = table;
    heap->entriesAlloced = capacity;
    for (RwUInt32 i = 0; i < heap->entriesUsed; ++i)
        table[i].ptr->freeEntry = &table[i];
    return true;
}

// Entry and block point at each other. A block counts as free exactly when its freeEntry is not
// null, and the merging code in RwHeapFree and RwHeapRealloc depends on that.
bool addFreeEntry(RwHeap* heap, RwHeapBlockHeader* block)
{
    if (!reserveFreeTable(heap, heap->entriesUsed + 1)) return false;
    RwHeapFreeBlock* entry = &heap->freeBlocks[heap->entriesUsed++];
    entry->size = block->size;
    entry->ptr = block;
    block->freeEntry = entry;
    return true;
}

void removeFreeEntry(RwHeap* heap, RwHeapFreeBlock* entry)
{
    entry->ptr->freeEntry = nullptr;
    // The last entry fills the gap, which keeps the table dense without shifting it. Another
    // block's entry may therefore move, so a freeEntry pointer read before this call must be read
    // again afterwards.
    RwHeapFreeBlock* last = &heap->freeBlocks[--heap->entriesUsed];
    if (entry != last)
    {
        *entry = *last;
        entry->ptr->freeEntry = entry;
    }
}

RwUInt32 countSuperBlocks(const RwHeap* heap)
{
    RwUInt32 n = 0;
    for (const RwHeapSuperBlockHeader* sb = heap->head; sb != nullptr; sb = sb->next)
        ++n;
    return n;
}

// Lays a super-block out as leading sentinel, one free block, trailing
// sentinel; the sentinels look allocated, so merges never cross them.
RwHeapBlockHeader* layOutSuperBlock(RwHeapSuperBlockHeader* sb)
{
    RwHeapBlockHeader* start = sb->first;
    RwHeapBlockHeader* block = start + 1;
    // The trailing sentinel's header takes up the last bytes of the super-block, so the free
    // payload is what remains of sb->size after three headers.
    RwHeapBlockHeader* end = headerAt(start, sb->size - sizeof(RwHeapBlockHeader));
    // Only the links inside the super-block are written. start->prev and end->next join it to its
    // neighbours and must survive when RwHeapReset lays it out again.
    start->next = block;
    start->size = 0;
    start->freeEntry = nullptr;
    block->prev = start;
    block->next = end;
    block->size = sb->size - rwHEAPSUPERBLOCKOVERHEAD;
    block->freeEntry = nullptr;
    end->prev = block;
    end->size = 0;
    end->freeEntry = nullptr;
    return block;
}

bool addSuperBlock(RwHeap* heap, RwUInt32 size)
{
    // Room in the table for one free block per super-block, so that a reset
    // never has to grow it.
    if (!reserveFreeTable(heap, std::max(countSuperBlocks(heap) + 1, heap->entriesUsed + 1)))
        return false;
    // The extra superBlockAlignment - 1 bytes leave room to move the data up to an aligned address
    // behind the super-block's header, wherever the allocation happens to start.
    void* memory =
        RwMalloc(size + sizeof(RwHeapSuperBlockHeader) + superBlockAlignment - 1, hintSuperBlock);
    if (memory == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return false;
    }
    auto* sb = static_cast<RwHeapSuperBlockHeader*>(memory);
    const auto data = alignUp(reinterpret_cast<std::uintptr_t>(sb + 1), superBlockAlignment);
    // sb is also the address RwMalloc returned, which is what RwHeapDestroy has to free; first is
    // the aligned start and may lie further on.
    sb->next = nullptr;
    sb->size = size;
    sb->first = reinterpret_cast<RwHeapBlockHeader*>(data);
    RwHeapBlockHeader* block = layOutSuperBlock(sb);

    // Chain the sentinels behind the last super-block's.
    RwHeapSuperBlockHeader** tail = &heap->head;
    // Stays null for the very first super-block, whose leading sentinel then becomes headBlock and
    // has no predecessor.
    RwHeapBlockHeader* lastEnd = nullptr;
    while (*tail != nullptr)
    {
        lastEnd = headerAt((*tail)->first, (*tail)->size - sizeof(RwHeapBlockHeader));
        tail = &(*tail)->next;
    }
    *tail = sb;
    // These two outer links are set after layOutSuperBlock, which leaves them alone. They make one
    // list of blocks across all super-blocks, while the sentinels still keep neighbours from
    // merging.
    sb->first->prev = lastEnd;
    headerAt(sb->first, size - sizeof(RwHeapBlockHeader))->next = nullptr;
    if (lastEnd != nullptr)
        lastEnd->next = sb->first;
    else
        heap->headBlock = sb->first;

    addFreeEntry(heap, block); // cannot fail: the table was reserved above
    return true;
}

void* takeFreeBlock(RwHeap* heap, RwHeapFreeBlock* entry, RwUInt32 size)
{
    // The entry must belong to this heap and be at least size bytes, already rounded to the
    // granule; callers check that.
    RwHeapBlockHeader* block = entry->ptr;
    heap->dirty = 1;
    // A remainder below the threshold is not worth a header of its own, so the caller gets the
    // whole block and its size stays larger than requested.
    if (block->size - size >= rwHEAPSPLITTHRESHOLD)
    {
        RwHeapBlockHeader* rest = headerAt(block + 1, size);
        rest->prev = block;
        rest->next = block->next;
        block->next->prev = rest;
        block->next = rest;
        rest->size = block->size - size - sizeof(RwHeapBlockHeader);
        block->size = size;
        // The remainder takes over the table entry of the block it was cut from. The table neither
        // grows nor shifts, so a split cannot fail for lack of memory.
        rest->freeEntry = entry;
        entry->ptr = rest;
        entry->size = rest->size;
        block->freeEntry = nullptr;
    }
    else
    {
        removeFreeEntry(heap, entry);
    }
    return block + 1;
}

// Pipeline buffers --------------------------------------------------------------

// While locked, a pipeline's buffer holds room for the most nodes a pipeline
// can have: the nodes, one full output array per position and one ordering
// record per position.
constexpr std::size_t lockedOutputsOffset =
    (rwPIPELINEMAXNODES * sizeof(RwPipelineNode) + 15) & ~std::size_t{15};
// The three regions follow one another: nodes, rounded up to 16 bytes, then outputs, then ordering
// records. The sizes are for the maximum node count, so adding nodes never moves the buffer.
constexpr std::size_t lockedTopSortOffset =
    lockedOutputsOffset + rwPIPELINEMAXNODES * rwPIPELINEMAXOUTPUTS * sizeof(RwUInt32);
constexpr std::size_t lockedBufferSize =
    lockedTopSortOffset + rwPIPELINEMAXNODES * sizeof(RwPipelineNodeTopSortData);

// Each position owns rwPIPELINEMAXOUTPUTS entries however many its node uses. Outputs therefore
// belong to the position, and moving a node means copying them and pointing it at its new array.
RwUInt32* lockedOutputs(void* buffer, RwUInt32 position)
{
    return reinterpret_cast<RwUInt32*>(static_cast<char*>(buffer) + lockedOutputsOffset) +
           position * rwPIPELINEMAXOUTPUTS;
}

RwPipelineNodeTopSortData* lockedTopSort(void* buffer, RwUInt32 position)
{
    return reinterpret_cast<RwPipelineNodeTopSortData*>(static_cast<char*>(buffer) +
                                                        lockedTopSortOffset) +
           position;
}

// The limit in the module's globals can be lowered but not raised past rwPIPELINEMAXNODES, because
// the locked buffer has no room for more.
RwUInt32 maxNodes()
{
    const RwPipelineGlobals* g = globals();
    if (g == nullptr || g->maxNodesPerPipeline > rwPIPELINEMAXNODES) return rwPIPELINEMAXNODES;
    return g->maxNodesPerPipeline;
}

// Only editable definitions are released here, and only once no compiled node counts them in
// inPipes; other definitions are left alone.
void freeEditableDefinition(RwNodeDefinition* def)
{
    if (def != nullptr && def->editable != 0 && def->inPipes == 0) RwFree(def);
}

// One node of a compiled pipeline stops being in use.
void deinitialiseNode(RwPipelineNode* node)
{
    RwNodeDefinition* def = node->nodeDef;
    if (def == nullptr) return;
    // The node's own callback runs before the count drops, so it still sees an initialised
    // definition. The definition's nodeTerm runs only when its last user in any compiled pipeline
    // goes.
    if (def->pipelineNodeTerm != nullptr) def->pipelineNodeTerm(node);
    if (def->inPipes > 0 && --def->inPipes == 0 && def->nodeTerm != nullptr) def->nodeTerm(def);
}

// Removes a node from a locked pipeline: later nodes move down and every
// output is renumbered to match.
void removeLockedNode(RwPipeline* pipeline, RwUInt32 index)
{
    RwPipelineNode* nodes = pipeline->nodes;
    RwNodeDefinition* def = nodes[index].nodeDef;
    bool shared = false;
    // Nodes in a locked pipeline are not counted in inPipes, so other uses of the same definition
    // in this pipeline have to be looked for by hand.
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i)
        if (i != index && nodes[i].nodeDef == def) shared = true;
    if (!shared) freeEditableDefinition(def);
    // The node owns its initialisation block, which therefore goes with it.
    RwFree(nodes[index].initializationData);

    void* buffer = pipeline->superBlock;
    for (RwUInt32 j = index + 1; j < pipeline->numNodes; ++j)
    {
        nodes[j - 1] = nodes[j];
        std::memcpy(lockedOutputs(buffer, j - 1), lockedOutputs(buffer, j),
                    rwPIPELINEMAXOUTPUTS * sizeof(RwUInt32));
        *lockedTopSort(buffer, j - 1) = *lockedTopSort(buffer, j);
        // The struct copy brought along pointers to position j, so both are set again to the
        // arrays of the new position.
        nodes[j - 1].outputs = lockedOutputs(buffer, j - 1);
        nodes[j - 1].topSortData = lockedTopSort(buffer, j - 1);
    }
    --pipeline->numNodes;
    // Removing node 2 of five turns outputs naming 2 into unconnected ones, 3 into 2 and 4 into 3;
    // outputs naming 0 and 1 stay.
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i)
        for (RwUInt32 o = 0; o < nodes[i].numOutputs; ++o)
        {
            RwUInt32& target = nodes[i].outputs[o];
            if (target == rwPIPELINENODEUNCONNECTED) continue;
            if (target == index)
                target = rwPIPELINENODEUNCONNECTED;
            else if (target > index)
                --target;
        }
    // An entry point equal to index keeps its number, so it then names the node that moved down,
    // or lies past the end, which RwPipelineUnlock refuses.
    if (pipeline->entryPoint > index) --pipeline->entryPoint;
}

// Builds the locked layout from the pipeline's nodes (locked or compiled) in a
// fresh buffer. The nodes keep their definitions, outputs and initialisation
// blocks; everything the compiler made is dropped.
void* layOutForEditing(const RwPipeline* pipeline)
{
    void* buffer = RwMalloc(lockedBufferSize, hintResizable);
    if (buffer == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Zeroing leaves the fields not set below, such as the private data pointer and slot maps,
    // null; they pointed into the compiled buffer, which RwPipelineLock frees.
    std::memset(buffer, 0, lockedBufferSize);
    auto* nodes = static_cast<RwPipelineNode*>(buffer);
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i)
    {
        const RwPipelineNode& old = pipeline->nodes[i];
        RwPipelineNode& node = nodes[i];
        node.nodeDef = old.nodeDef;
        node.numOutputs = old.numOutputs;
        node.outputs = lockedOutputs(buffer, i);
        // All positions up to the maximum are filled, so unused ones read as unconnected and never
        // as node 0.
        for (RwUInt32 o = 0; o < rwPIPELINEMAXOUTPUTS; ++o)
            node.outputs[o] = o < old.numOutputs ? old.outputs[o] : rwPIPELINENODEUNCONNECTED;
        node.topSortData = lockedTopSort(buffer, i);
        // Only the pointer is copied, so old and new records share the block and just one of the
        // two buffers may go on to own it.
        node.initializationData = old.initializationData;
        node.initializationDataSize = old.initializationDataSize;
    }
    return buffer;
}

// Both the locked and the compiled layout begin with the node array, so one cast serves for both.
// The previous buffer is not freed here; callers do that when nothing needs it any more.
void installBuffer(RwPipeline* pipeline, void* buffer, std::size_t size)
{
    pipeline->superBlock = buffer;
    pipeline->superBlockSize = static_cast<RwUInt32>(size);
    pipeline->nodes = static_cast<RwPipelineNode*>(buffer);
}

// Compiler ---------------------------------------------------------------------

// One cluster in one node's requirement list.
struct Requirement
{
    // A list has at most one entry per cluster, even after a withdrawal, since add() reuses an
    // inactive entry.
    RwClusterDefinition* cluster;
    RwUInt32 usage;   // RwClusterRequirement; 0 for clusters only carried or supplied
    RwUInt32 insLeft; // inputs of the node that may still supply it
    // Bit o stands for output o: a cluster that goes on through outputs 0 and 2 has the mask 5.
    RwUInt32 outMask; // outputs the cluster leaves by
    // rwPIPELINENODEUNCONNECTED until allocateSlots has picked one.
    RwUInt32 slot;
    RwUInt32 requester; // the node that asked for it
    // Withdrawn entries stay in the list with this cleared, so indices into the list hold good and
    // each reader has to test it.
    bool active;
};

struct Compiler
{
    RwPipeline* pipeline;
    RwPipelineNode* nodes;
    RwUInt32 numNodes;
    // Set by compile() to the number of distinct clusters of interest in the pipeline. As a
    // cluster takes one entry per list, no list can outgrow it.
    RwUInt32 perNode;      // room in each node's list
    Requirement* entries;  // numNodes lists of perNode entries
    RwUInt32* listCount;   // entries used per node
    // An entry's index is node * perNode + position in the list; with perNode 3, entry 1 of node 2
    // is 7.
    RwUInt32* groupParent; // union-find over entry indices
    RwUInt32 numSlots;

    Requirement* list(RwUInt32 node) { return entries + static_cast<std::size_t>(node) * perNode; }

    // Null also when the cluster was here but has been withdrawn.
    Requirement* find(RwUInt32 node, const RwClusterDefinition* cluster)
    {
        Requirement* l = list(node);
        for (RwUInt32 j = 0; j < listCount[node]; ++j)
            if (l[j].active && l[j].cluster == cluster) return &l[j];
        return nullptr;
    }

    Requirement* add(RwUInt32 node, RwClusterDefinition* cluster, RwUInt32 usage,
                     RwUInt32 requester)
    {
        // Asking twice for a cluster yields one entry, and the stronger need wins: a required use
        // upgrades an active entry, while a weaker one leaves it as it is. A withdrawn entry
        // starts afresh with all its inputs counted again.
        Requirement* l = list(node);
        for (RwUInt32 j = 0; j < listCount[node]; ++j)
            if (l[j].cluster == cluster)
            {
                if (!l[j].active)
                {
                    l[j].active = true;
                    l[j].usage = usage;
                    l[j].insLeft = nodes[node].topSortData->numIns;
                    l[j].requester = requester;
                }
                else if (usage == rwCLREQ_REQUIRED)
                    l[j].usage = rwCLREQ_REQUIRED;
                return &l[j];
            }
        if (listCount[node] == perNode)
        {
            recordError(rwERRPIPELINENOROOM);
            return nullptr;
        }
        Requirement& e = l[listCount[node]++];
        e = Requirement{
            cluster,   usage, nodes[node].topSortData->numIns, 0, rwPIPELINENODEUNCONNECTED,
            requester, true};
        return &e;
    }

    RwUInt32 disposition(RwUInt32 node, RwUInt32 output, const RwClusterDefinition* cluster) const
    {
        const RwNodeDefinition* def = nodes[node].nodeDef;
        // A definition with no output table hands on everything it receives.
        if (def->outputs == nullptr) return rwCLVALID_PASSTHROUGH;
        const RwNodeOutput& out = def->outputs[output];
        // The table runs parallel to clustersOfInterest; a cluster the node does not list falls to
        // allOtherClusters.
        if (out.outputClusters != nullptr)
            for (RwUInt32 c = 0; c < def->numClustersOfInterest; ++c)
                if (def->clustersOfInterest[c].clusterDef == cluster) return out.outputClusters[c];
        return out.allOtherClusters;
    }

    // An optional cluster no longer reaches a node through one of its inputs;
    // when no input is left, it leaves the node and everything downstream
    // that only had it passed on from there.
    void withdraw(RwUInt32 node, const RwClusterDefinition* cluster)
    {
        Requirement* e = find(node, cluster);
        // A required cluster is never withdrawn; analyseClusters reports an error when one is cut
        // off.
        if (e == nullptr || e->usage == rwCLREQ_REQUIRED) return;
        if (e->insLeft > 0) --e->insLeft;
        // While another input may still bring the cluster, the entry stays. With two inputs, the
        // first withdrawal leaves insLeft at 1 and the second removes the entry.
        if (e->insLeft != 0) return;
        e->active = false;
        const RwPipelineNode& n = nodes[node];
        // Only outputs that merely pass the cluster on lose it. The recursion ends because edges
        // lead to higher node indices after orderNodes.
        for (RwUInt32 o = 0; o < n.numOutputs; ++o)
            if (n.outputs[o] != rwPIPELINENODEUNCONNECTED &&
                disposition(node, o, cluster) == rwCLVALID_PASSTHROUGH)
                withdraw(n.outputs[o], cluster);
    }

    // False for clusters a node only carries or supplies, which are entered with rwCLREQ_DONTWANT
    // and must not keep a cluster alive upstream.
    bool wants(RwUInt32 node, const RwClusterDefinition* cluster)
    {
        const Requirement* e = find(node, cluster);
        return e != nullptr && (e->usage == rwCLREQ_REQUIRED || e->usage == rwCLREQ_OPTIONAL);
    }

    RwUInt32 root(RwUInt32 i)
    {
        while (groupParent[i] != i)
        {
            // Halves the path on the way up by linking each visited entry to its grandparent,
            // which shortens later searches.
            groupParent[i] = groupParent[groupParent[i]];
            i = groupParent[i];
        }
        return i;
    }

    bool analyseClusters();
    void allocateSlots();
};

bool Compiler::analyseClusters()
{
    // orderNodes has put each node before its targets, so going backwards finds the targets' lists
    // already holding what they and the nodes after them need.
    for (RwUInt32 i = numNodes; i-- > 0;)
    {
        const RwPipelineNode& node = nodes[i];
        const RwNodeDefinition* def = node.nodeDef;
        for (RwUInt32 c = 0; c < def->numClustersOfInterest; ++c)
        {
            const RwClusterDefinition* cluster = def->clustersOfInterest[c].clusterDef;
            if (cluster == nullptr)
            {
                recordError(rwERRPIPELINECLUSTERNULL);
                return false;
            }
            for (RwUInt32 d = 0; d < c; ++d)
                if (def->clustersOfInterest[d].clusterDef == cluster)
                {
                    recordError(rwERRPIPELINECLUSTERTWICE);
                    return false;
                }
        }

        for (RwUInt32 o = 0; o < node.numOutputs; ++o)
        {
            // With nodes 0, 1, 2 in a chain, where node 2 requires a cluster and node 1 passes it
            // on, node 1 gets an entry with node 2 as requester. Node 0 then either supplies the
            // cluster, passes the need on to whoever fills the packet, or drops it, which is an
            // error.
            const RwUInt32 target = node.outputs[o];
            if (target == rwPIPELINENODEUNCONNECTED) continue;
            Requirement* tl = list(target);
            for (RwUInt32 j = 0; j < listCount[target]; ++j)
            {
                if (!tl[j].active) continue;
                switch (disposition(i, o, tl[j].cluster))
                {
                    case rwCLVALID_PASSTHROUGH:
                        if (add(i, tl[j].cluster, tl[j].usage, tl[j].requester) == nullptr)
                            return false;
                        break;
                    // The need is met by this node, so it goes no further up. allocateSlots later
                    // gives the node an entry for the cluster it supplies.
                    case rwCLVALID_VALID:
                        break;
                    default:
                        // This output does not deliver the cluster. That is fatal for a required
                        // one, while an optional one just loses one of its sources.
                        if (tl[j].usage == rwCLREQ_REQUIRED)
                        {
                            recordError(rwERRPIPELINECLUSTERDROPPED);
                            return false;
                        }
                        withdraw(target, tl[j].cluster);
                        break;
                }
            }
        }

        // The node's own needs are added after its outputs have been examined, so a required use
        // here also strengthens an entry that was only passed up as optional.
        for (RwUInt32 c = 0; c < def->numClustersOfInterest; ++c)
        {
            const RwUInt32 usage =
                def->inputRequirements != nullptr ? def->inputRequirements[c] : rwCLREQ_DONTWANT;
            if ((usage == rwCLREQ_REQUIRED || usage == rwCLREQ_OPTIONAL) &&
                add(i, def->clustersOfInterest[c].clusterDef, usage, i) == nullptr)
                return false;
        }
    }
    return true;
}

void Compiler::allocateSlots()
{
    // Clusters a node carries regardless, and clusters it supplies to a node
    // that wants them, live in the node too.
    for (RwUInt32 i = 0; i < numNodes; ++i)
    {
        const RwNodeDefinition* def = nodes[i].nodeDef;
        for (RwUInt32 c = 0; c < def->numClustersOfInterest; ++c)
            if (def->clustersOfInterest[c].forcePresent != 0)
                add(i, def->clustersOfInterest[c].clusterDef, rwCLREQ_DONTWANT, i);
        // Going forwards matters here: a target's list is not yet extended when it is read, so it
        // holds only clusters asked for and not those the target merely carries. Calls to add()
        // cannot run out of room, as perNode covers all clusters of interest.
        for (RwUInt32 o = 0; o < nodes[i].numOutputs; ++o)
        {
            const RwUInt32 target = nodes[i].outputs[o];
            if (target == rwPIPELINENODEUNCONNECTED) continue;
            for (RwUInt32 j = 0; j < listCount[target]; ++j)
            {
                const Requirement& e = list(target)[j];
                if (e.active && disposition(i, o, e.cluster) == rwCLVALID_VALID)
                    add(i, e.cluster, rwCLREQ_DONTWANT, i);
            }
        }
    }

    for (RwUInt32 i = 0; i < numNodes; ++i)
        for (RwUInt32 j = 0; j < listCount[i]; ++j)
        {
            Requirement& e = list(i)[j];
            // Each entry starts as its own group. This is done for inactive ones too, though they
            // are never joined.
            groupParent[i * perNode + j] = i * perNode + j;
            if (!e.active) continue;
            for (RwUInt32 o = 0; o < nodes[i].numOutputs; ++o)
            {
                const RwUInt32 target = nodes[i].outputs[o];
                if (target == rwPIPELINENODEUNCONNECTED) continue;
                // A cluster leaves by an output only if the node delivers it there and the target
                // wants it; otherwise its life ends in this node and the slot is free for reuse
                // further on.
                const RwUInt32 d = disposition(i, o, e.cluster);
                if ((d == rwCLVALID_PASSTHROUGH || d == rwCLVALID_VALID) &&
                    wants(target, e.cluster))
                    e.outMask |= 1u << o;
            }
        }

    // Each group is one stretch of a cluster's life: an entry joins the group
    // of the same cluster in the node it came from.
    for (RwUInt32 i = 0; i < numNodes; ++i)
        for (RwUInt32 j = 0; j < listCount[i]; ++j)
        {
            const Requirement& e = list(i)[j];
            if (!e.active) continue;
            for (RwUInt32 o = 0; o < nodes[i].numOutputs; ++o)
            {
                if ((e.outMask & (1u << o)) == 0) continue;
                const RwUInt32 target = nodes[i].outputs[o];
                // Never null, because a bit is set in outMask only after wants() found an active
                // entry in the target.
                const Requirement* t = find(target, e.cluster);
                const RwUInt32 a = root(i * perNode + j);
                const RwUInt32 b = root(target * perNode + static_cast<RwUInt32>(t - list(target)));
                if (a != b) groupParent[b] = a;
            }
        }

    // Every group takes the lowest slot free in all of its members' nodes.
    numSlots = 0;
    // The loops below run over entry indices, so total is zero when no node has a cluster of
    // interest, and the divisions by perNode are then never reached.
    const RwUInt32 total = numNodes * perNode;
    for (RwUInt32 g = 0; g < total; ++g)
    {
        const RwUInt32 gi = g / perNode, gj = g % perNode;
        // The order of the tests matters: groupParent is filled in only for entries within
        // listCount. A group is handled once, at its root.
        if (gj >= listCount[gi] || !list(gi)[gj].active || root(g) != g) continue;
        for (RwUInt32 slot = 0;; ++slot)
        {
            bool free = true;
            for (RwUInt32 m = 0; m < total && free; ++m)
            {
                const RwUInt32 mi = m / perNode, mj = m % perNode;
                if (mj >= listCount[mi] || !list(mi)[mj].active || root(m) != g) continue;
                // Two clusters in one node must not share a slot. With A in nodes 0 and 1, B in
                // node 1 and C only in node 2, A gets 0, B gets 1 and C can have 0 again, so two
                // slots are enough.
                for (RwUInt32 k = 0; k < listCount[mi]; ++k)
                    if (list(mi)[k].active && list(mi)[k].slot == slot) free = false;
            }
            if (!free) continue;
            for (RwUInt32 m = 0; m < total; ++m)
            {
                const RwUInt32 mi = m / perNode, mj = m % perNode;
                if (mj < listCount[mi] && list(mi)[mj].active && root(m) == g)
                    list(mi)[mj].slot = slot;
            }
            numSlots = std::max(numSlots, slot + 1);
            break;
        }
    }
}

// Moves the node at index a to index b and the one at b to a, renumbering
// every output that names either.
void swapNodes(RwPipeline* pipeline, RwUInt32 a, RwUInt32 b)
{
    if (a == b) return;
    RwPipelineNode* nodes = pipeline->nodes;
    void* buffer = pipeline->superBlock;
    // The records are swapped whole, which also swaps their pointers, so outputs and topSortData
    // have to be set again to the arrays of their positions after the contents are exchanged.
    std::swap(nodes[a], nodes[b]);
    std::swap_ranges(lockedOutputs(buffer, a), lockedOutputs(buffer, a) + rwPIPELINEMAXOUTPUTS,
                     lockedOutputs(buffer, b));
    std::swap(*lockedTopSort(buffer, a), *lockedTopSort(buffer, b));
    nodes[a].outputs = lockedOutputs(buffer, a);
    nodes[b].outputs = lockedOutputs(buffer, b);
    nodes[a].topSortData = lockedTopSort(buffer, a);
    nodes[b].topSortData = lockedTopSort(buffer, b);
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i)
        for (RwUInt32 o = 0; o < nodes[i].numOutputs; ++o)
        {
            // Both directions are handled in one pass; two passes, a to b and then b to a, would
            // send every output to the same node.
            RwUInt32& target = nodes[i].outputs[o];
            if (target == a)
                target = b;
            else if (target == b)
                target = a;
        }
}

// Puts a node at the next free position, then every node all of whose inputs
// are now placed, depth first.
void placeNode(RwPipeline* pipeline, RwUInt32 index, RwUInt32& next)
{
    swapNodes(pipeline, index, next);
    // The node stays at this position for good, since later swaps touch only positions from next
    // upwards. The reference below therefore remains valid through the recursion.
    const RwUInt32 position = next++;
    RwPipelineNode& node = pipeline->nodes[position];
    for (RwUInt32 o = 0; o < node.numOutputs; ++o)
    {
        // Read afresh for each output, because placing an earlier target may have renumbered this
        // one.
        const RwUInt32 target = node.outputs[o];
        if (target == rwPIPELINENODEUNCONNECTED) continue;
        RwPipelineNodeTopSortData* ts = pipeline->nodes[target].topSortData;
        // A node waits until its last input has been placed, so when 0 and 1 both lead to 2, only
        // the second visit places it. Nodes on a cycle never reach their count.
        if (++ts->numInsVisited == ts->numIns) placeNode(pipeline, target, next);
    }
}

bool orderNodes(RwPipeline* pipeline)
{
    RwPipelineNode* nodes = pipeline->nodes;
    const RwUInt32 n = pipeline->numNodes;
    for (RwUInt32 i = 0; i < n; ++i)
        *nodes[i].topSortData = RwPipelineNodeTopSortData{0, 0};
    for (RwUInt32 i = 0; i < n; ++i)
        for (RwUInt32 o = 0; o < nodes[i].numOutputs; ++o)
        {
            const RwUInt32 target = nodes[i].outputs[o];
            if (target == rwPIPELINENODEUNCONNECTED) continue;
            if (target >= n)
            {
                recordError(rwERRPIPELINECYCLE);
                return false;
            }
            // Counts connections and not source nodes, so two outputs of one node into the same
            // target count twice, matching the visits in placeNode.
            ++nodes[target].topSortData->numIns;
        }
    for (RwUInt32 i = 0; i < n; ++i)
    {
        // The entry node must have no inputs and each other node at least one; otherwise placing
        // could not start at the entry or could not reach them all.
        const bool entry = i == pipeline->entryPoint;
        if (entry && nodes[i].topSortData->numIns != 0)
        {
            recordError(rwERRPIPELINEBADENTRY);
            return false;
        }
        if (!entry && nodes[i].topSortData->numIns == 0)
        {
            recordError(rwERRPIPELINENODEWITHOUTINPUT);
            return false;
        }
    }
    RwUInt32 next = 0;
    placeNode(pipeline, pipeline->entryPoint, next);
    // A node left short of visits was never placed, which after the checks above means that it
    // lies on a cycle or behind one.
    for (RwUInt32 i = 0; i < n; ++i)
        if (nodes[i].topSortData->numInsVisited != nodes[i].topSortData->numIns)
        {
            recordError(rwERRPIPELINECYCLE);
            return false;
        }
    // The entry was placed first, and RwPipelineExecute and buildCompiledBuffer both count on it
    // being node 0.
    pipeline->entryPoint = 0;
    return true;
}

constexpr std::size_t regionAlignment = alignof(std::max_align_t);

// Lays out the compiled buffer: nodes, packed outputs, the entry cluster
// list, then per node its slot map, slot flags, cluster-of-interest map and
// private data. Returns the buffer, zero-filled except for what it sets.
void* buildCompiledBuffer(Compiler& c, std::size_t& bytes)
{
    const RwUInt32 n = c.numNodes;
    const RwUInt32 slots = c.numSlots;
    RwUInt32 entryClusters = 0;
    if (n > 0)
        for (RwUInt32 j = 0; j < c.listCount[0]; ++j)
        {
            const Requirement& e = c.list(0)[j];
            if (e.active && (e.usage == rwCLREQ_REQUIRED || e.usage == rwCLREQ_OPTIONAL))
                ++entryClusters;
        }

    // The size is worked out in the same steps and roundings as the filling loop below. A region
    // added or reordered in one must be changed in the other too, or the pointers run past the
    // buffer.
    std::size_t size = alignUp(n * sizeof(RwPipelineNode), regionAlignment);
    const std::size_t outputsAt = size;
    for (RwUInt32 i = 0; i < n; ++i)
        size += c.nodes[i].numOutputs * sizeof(RwUInt32);
    size = alignUp(size, regionAlignment);
    const std::size_t entryAt = size;
    size = alignUp(size + entryClusters * sizeof(RwPipelineRequiresCluster), regionAlignment);
    const std::size_t perNodeAt = size;
    for (RwUInt32 i = 0; i < n; ++i)
    {
        // Each node has room for every slot of the pipeline, so a slot number is a valid index in
        // any node.
        size += slots * sizeof(RwClusterDefinition*);
        size += (1 + slots) * sizeof(RwUInt32);
        size += c.nodes[i].nodeDef->numClustersOfInterest * sizeof(RwUInt32);
        size = alignUp(size, regionAlignment);
        size += alignUp(c.nodes[i].nodeDef->privateDataSize, 4);
        size = alignUp(size, regionAlignment);
    }
    if (size == 0) size = regionAlignment;

    auto* buffer = static_cast<char*>(RwMalloc(size, hintResizable));
    if (buffer == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    std::memset(buffer, 0, size);
    auto* nodes = reinterpret_cast<RwPipelineNode*>(buffer);
    auto* outputs = reinterpret_cast<RwUInt32*>(buffer + outputsAt);
    std::size_t at = perNodeAt;
    for (RwUInt32 i = 0; i < n; ++i)
    {
        const RwPipelineNode& old = c.nodes[i];
        RwPipelineNode& node = nodes[i];
        const RwNodeDefinition* def = old.nodeDef;
        node.nodeDef = old.nodeDef;
        node.numOutputs = old.numOutputs;
        // Packed outputs take just numOutputs entries each, unlike the locked layout, so nodes
        // with outputs 2 and 1 use three in all. No output can be added here without locking the
        // pipeline again.
        node.outputs = outputs;
        std::memcpy(outputs, old.outputs, old.numOutputs * sizeof(RwUInt32));
        outputs += old.numOutputs;
        node.initializationData = old.initializationData;
        node.initializationDataSize = old.initializationDataSize;

        node.slotClusterRefs = reinterpret_cast<RwClusterDefinition**>(buffer + at);
        at += slots * sizeof(RwClusterDefinition*);
        node.slotsContinue = reinterpret_cast<RwUInt32*>(buffer + at);
        at += (1 + slots) * sizeof(RwUInt32);
        node.inputToClusterSlot = reinterpret_cast<RwUInt32*>(buffer + at);
        at += def->numClustersOfInterest * sizeof(RwUInt32);
        at = alignUp(at, regionAlignment);
        // Private data starts out as zeros and the definition's callbacks find it in place during
        // RwPipelineUnlock.
        node.privateData = def->privateDataSize != 0 ? buffer + at : nullptr;
        at += alignUp(def->privateDataSize, 4);
        at = alignUp(at, regionAlignment);

        RwUInt32 all = 1;
        for (RwUInt32 j = 0; j < c.listCount[i]; ++j)
        {
            const Requirement& e = c.list(i)[j];
            if (!e.active || e.slot == rwPIPELINENODEUNCONNECTED) continue;
            // A cluster that leaves by at least one output continues; one that leaves by none ends
            // here.
            const RwUInt32 continues = e.outMask != 0 ? 1 : 0;
            node.slotClusterRefs[e.slot] = e.cluster;
            node.slotsContinue[1 + e.slot] = continues;
            all &= continues;
        }
        // Element 0 sums up the others: it is 1 only if every cluster in the node continues. With
        // slot 0 continuing and slot 1 ending, the array is 0, 1, 0; a node without clusters has
        // 1.
        node.slotsContinue[0] = all;
        // Lets a node find its clusters by their position in its own definition. A cluster that is
        // absent, for example an optional one withdrawn by the analysis, gets
        // rwPIPELINENODEUNCONNECTED.
        for (RwUInt32 k = 0; k < def->numClustersOfInterest; ++k)
        {
            const Requirement* e = c.find(i, def->clustersOfInterest[k].clusterDef);
            node.inputToClusterSlot[k] = e != nullptr ? e->slot : rwPIPELINENODEUNCONNECTED;
        }
    }

    // What node 0 still needs has no node to supply it, so it becomes the requirement of the whole
    // pipeline on whoever fills the packet.
    auto* entry = reinterpret_cast<RwPipelineRequiresCluster*>(buffer + entryAt);
    RwUInt32 k = 0;
    if (n > 0)
        for (RwUInt32 j = 0; j < c.listCount[0]; ++j)
        {
            const Requirement& e = c.list(0)[j];
            if (e.active && (e.usage == rwCLREQ_REQUIRED || e.usage == rwCLREQ_OPTIONAL))
                entry[k++] = RwPipelineRequiresCluster{e.cluster, e.usage, e.slot};
        }
    // The order is by address, so it may differ between runs; each entry carries its slot and does
    // not depend on its place.
    std::sort(entry, entry + k,
              [](const RwPipelineRequiresCluster& x, const RwPipelineRequiresCluster& y)
              {
                  return reinterpret_cast<std::uintptr_t>(x.clusterDef) <
                         reinterpret_cast<std::uintptr_t>(y.clusterDef);
              });
    // These fields change before the nodes are initialised, and the list lies inside the new
    // buffer. RwPipelineUnlock has to clear them if it then gives that buffer up.
    c.pipeline->numInputRequirements = k;
    c.pipeline->inputRequirements = k != 0 ? entry : nullptr;
    c.pipeline->packetNumClusterSlots = slots;
    bytes = size;
    return buffer;
}

// Steps up to and including the compiled buffer; the pipeline keeps its locked
// buffer (possibly reordered) when this fails.
void* compile(RwPipeline* pipeline, std::size_t& bytes)
{
    if (!orderNodes(pipeline)) return nullptr;

    const RwUInt32 n = pipeline->numNodes;
    // Distinct clusters of interest over all nodes bound each node's list.
    RwUInt32 distinct = 0;
    // Each cluster is counted at its first appearance, looking at earlier nodes in full and at
    // this node up to c. Nodes with A, B and B, C give three.
    for (RwUInt32 i = 0; i < n; ++i)
    {
        const RwNodeDefinition* def = pipeline->nodes[i].nodeDef;
        for (RwUInt32 c = 0; c < def->numClustersOfInterest; ++c)
        {
            bool seen = false;
            for (RwUInt32 j = 0; j <= i && !seen; ++j)
            {
                const RwNodeDefinition* other = pipeline->nodes[j].nodeDef;
                const RwUInt32 limit = j == i ? c : other->numClustersOfInterest;
                for (RwUInt32 d = 0; d < limit && !seen; ++d)
                    seen = other->clustersOfInterest[d].clusterDef ==
                           def->clustersOfInterest[c].clusterDef;
            }
            if (!seen) ++distinct;
        }
    }

    // One allocation holds three arrays, the entries first because they need the strictest
    // alignment, then groupParent and listCount.
    const std::size_t total = static_cast<std::size_t>(n) * distinct;
    const std::size_t scratchBytes =
        total * (sizeof(Requirement) + sizeof(RwUInt32)) + n * sizeof(RwUInt32);
    void* scratch = nullptr;
    if (scratchBytes != 0)
    {
        scratch = RwMalloc(scratchBytes, hintScratch);
        if (scratch == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return nullptr;
        }
        // The lists must begin empty, and analyseClusters relies on listCount being zero for that.
        std::memset(scratch, 0, scratchBytes);
    }
    Compiler c{};
    c.pipeline = pipeline;
    c.nodes = pipeline->nodes;
    c.numNodes = n;
    c.perNode = distinct;
    c.entries = static_cast<Requirement*>(scratch);
    c.groupParent = reinterpret_cast<RwUInt32*>(c.entries + total);
    c.listCount = c.groupParent + total;

    void* buffer = nullptr;
    if (c.analyseClusters())
    {
        c.allocateSlots();
        buffer = buildCompiledBuffer(c, bytes);
    }
    // Nothing in the compiled buffer points into the scratch memory, as the results were copied
    // out, so it goes on success and failure alike.
    RwFree(scratch);
    return buffer;
}
} // namespace

// Heap ---------------------------------------------------------------------------

RwHeap* RwHeapCreate(RwUInt32 size)
{
    // Guarantees that even a size of 0 leaves one usable granule after the super-block's own
    // overhead.
    size = std::max(roundToGranule(size), rwHEAPSUPERBLOCKOVERHEAD + heapGranule);
    auto* heap = static_cast<RwHeap*>(RwMalloc(sizeof(RwHeap), hintHeapRecord));
    if (heap == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    std::memset(heap, 0, sizeof(RwHeap));
    heap->superBlockSize = size;
    if (!addSuperBlock(heap, size))
    {
        // The table may already have been allocated when the super-block itself could not be.
        RwFree(heap->freeBlocks);
        RwFree(heap);
        return nullptr;
    }
    return heap;
}

void RwHeapDestroy(RwHeap* heap)
{
    if (heap == nullptr) return;
    for (RwHeapSuperBlockHeader* sb = heap->head; sb != nullptr;)
    {
        // The link is read before its memory is freed. Payloads lie within the super-blocks, so
        // all outstanding allocations end here.
        RwHeapSuperBlockHeader* next = sb->next;
        RwFree(sb);
        sb = next;
    }
    RwFree(heap->freeBlocks);
    RwFree(heap);
}

void* RwHeapAlloc(RwHeap* heap, RwUInt32 size)
{
    if (heap == nullptr) return nullptr;
    if (size > heapMaxRequest)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    const RwUInt32 n = roundToGranule(size);
    // Takes the first block that is large enough, starting with the newest entries, and not the
    // best fit. An oversized block is cut by takeFreeBlock.
    for (RwUInt32 i = heap->entriesUsed; i-- > 0;)
        if (heap->freeBlocks[i].size >= n) return takeFreeBlock(heap, &heap->freeBlocks[i], n);

    // Nothing fits: a new super-block, whose one free block is the table's
    // last entry.
    if (!addSuperBlock(heap, std::max(n + rwHEAPSUPERBLOCKOVERHEAD, heap->superBlockSize)))
        return nullptr;
    return takeFreeBlock(heap, &heap->freeBlocks[heap->entriesUsed - 1], n);
}

void RwHeapFree(RwHeap* heap, void* payload)
{
    if (heap == nullptr || payload == nullptr) return;
    RwHeapBlockHeader* block = headerOf(payload);
    if (block->freeEntry != nullptr) return; // already free
    // Both neighbours always exist, since sentinels enclose the blocks of each super-block; a
    // sentinel has no table entry and so never counts as free.
    RwHeapBlockHeader* prev = block->prev;
    RwHeapBlockHeader* next = block->next;
    const bool prevFree = prev->freeEntry != nullptr;
    const bool nextFree = next->freeEntry != nullptr;
    constexpr RwUInt32 header = sizeof(RwHeapBlockHeader);

    if (prevFree && nextFree)
    {
        prev->size += header + block->size + header + next->size;
        prev->next = next->next;
        next->next->prev = prev;
        // Removing this entry can move prev's entry into its place, so prev->freeEntry is read
        // only afterwards for the size update.
        removeFreeEntry(heap, next->freeEntry);
        prev->freeEntry->size = prev->size;
    }
    else if (prevFree)
    {
        prev->size += header + block->size;
        prev->next = next;
        next->prev = prev;
        prev->freeEntry->size = prev->size;
    }
    else if (nextFree)
    {
        // The block takes over its neighbour's entry with a new address and size, so this case
        // needs no room in the table.
        RwHeapFreeBlock* entry = next->freeEntry;
        block->size += header + next->size;
        block->next = next->next;
        next->next->prev = block;
        entry->ptr = block;
        entry->size = block->size;
        block->freeEntry = entry;
    }
    else
    {
        // Without room for a table entry the block stays out of use until
        // the next reset.
        addFreeEntry(heap, block);
    }
}

void* RwHeapRealloc(RwHeap* heap, void* payload, RwUInt32 newSize)
{
    if (heap == nullptr) return nullptr;
    if (payload == nullptr) return RwHeapAlloc(heap, newSize);
    if (newSize > heapMaxRequest)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    const RwUInt32 n = roundToGranule(newSize);
    RwHeapBlockHeader* block = headerOf(payload);
    constexpr RwUInt32 header = sizeof(RwHeapBlockHeader);

    // Payload sizes may exceed what was asked for, so a modest increase can also end here without
    // any move.
    if (n <= block->size)
    {
        if (block->size - n >= rwHEAPSPLITTHRESHOLD)
        {
            // The tail goes back to the heap, merging with a free neighbour.
            RwHeapBlockHeader* tail = headerAt(payload, n);
            tail->prev = block;
            tail->next = block->next;
            block->next->prev = tail;
            block->next = tail;
            tail->size = block->size - n - header;
            tail->freeEntry = nullptr;
            block->size = n;
            // The tail is shaped as a block in use first, so the ordinary free path can merge it
            // with the block behind it.
            RwHeapFree(heap, tail + 1);
        }
        return payload;
    }

    RwHeapBlockHeader* next = block->next;
    // The merged block gains the neighbour's header as well as its payload. Growing in place keeps
    // the caller's pointer and avoids a copy.
    if (next->freeEntry != nullptr && block->size + header + next->size >= n)
    {
        const RwUInt32 total = block->size + header + next->size;
        RwHeapFreeBlock* entry = next->freeEntry;
        RwHeapBlockHeader* after = next->next;
        heap->dirty = 1;
        if (total - n >= rwHEAPSPLITTHRESHOLD)
        {
            RwHeapBlockHeader* rest = headerAt(payload, n);
            rest->prev = block;
            rest->next = after;
            after->prev = rest;
            block->next = rest;
            rest->size = total - n - header;
            // The entry passes to the remainder as in takeFreeBlock, so the table keeps its size.
            rest->freeEntry = entry;
            entry->ptr = rest;
            entry->size = rest->size;
            block->size = n;
        }
        else
        {
            removeFreeEntry(heap, entry);
            block->next = after;
            after->prev = block;
            block->size = total;
        }
        return payload;
    }

    // If this fails the old block is untouched and still belongs to the caller.
    void* moved = RwHeapAlloc(heap, n);
    if (moved == nullptr) return nullptr;
    // Getting here means that n exceeds the old size, so the whole old payload fits in the new
    // block.
    std::memcpy(moved, payload, block->size);
    RwHeapFree(heap, payload);
    return moved;
}

void RwHeapReset(RwHeap* heap)
{
    if (heap == nullptr) return;
    // All outstanding allocations become invalid at once. The super-blocks themselves are kept, so
    // a heap that has grown stays at that size and later runs can reuse the memory.
    heap->entriesUsed = 0;
    for (RwHeapSuperBlockHeader* sb = heap->head; sb != nullptr; sb = sb->next)
        addFreeEntry(heap, layOutSuperBlock(sb)); // the table has room for every super-block
    heap->dirty = 0;
}

// Pipelines ------------------------------------------------------------------------

RwPipeline* RwPipelineCreate()
{
    RwPipelineGlobals* g = globals();
    void* entry = g != nullptr ? RwFreeListAlloc(g->pipesFreeList, hintModule) : nullptr;
    if (entry == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    auto* pipeline = static_cast<RwPipeline*>(entry);
    // A new pipeline is unlocked and has no nodes or buffer, so it must be locked before fragments
    // can be added.
    std::memset(pipeline, 0, sizeof(RwPipeline));
    return pipeline;
}

void RwPipelineDestroy(RwPipeline* pipeline)
{
    if (pipeline == nullptr) return;
    while (pipeline->numNodes > 0)
    {
        // Working from the end means that no later node has to move or be renumbered.
        const RwUInt32 last = pipeline->numNodes - 1;
        RwPipelineNode* node = &pipeline->nodes[last];
        if (pipeline->locked)
            removeLockedNode(pipeline, last);
        else
        {
            // De-initialising lowers inPipes, so it has to come before the test in
            // freeEditableDefinition. A definition used by several nodes goes with the last of
            // them.
            deinitialiseNode(node);
            freeEditableDefinition(node->nodeDef);
            RwFree(node->initializationData);
            --pipeline->numNodes;
        }
    }
    RwFree(pipeline->superBlock);
    // The record returns to the free list it came from, which is possible only while the module is
    // open.
    if (RwPipelineGlobals* g = globals()) RwFreeListFree(g->pipesFreeList, pipeline);
}

RwPipeline* RwPipelineLock(RwPipeline* pipeline)
{
    if (pipeline == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    if (pipeline->locked) return pipeline;
    void* buffer = layOutForEditing(pipeline);
    // The new buffer is built before anything is torn down, so on failure the pipeline is still
    // compiled and able to run.
    if (buffer == nullptr) return nullptr;

    pipeline->locked = 1;
    // The nodes are de-initialised while their compiled records and private
    // data still exist.
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i)
        deinitialiseNode(&pipeline->nodes[i]);
    RwFree(pipeline->superBlock);
    installBuffer(pipeline, buffer, lockedBufferSize);
    // The list pointed into the buffer just freed, and the slot count belongs to the old
    // compilation.
    pipeline->numInputRequirements = 0;
    pipeline->inputRequirements = nullptr;
    pipeline->packetNumClusterSlots = 0;
    return pipeline;
}

RwPipeline* RwPipelineAddFragment(RwPipeline* pipeline, RwUInt32* firstIndex,
                                  RwNodeDefinition* nodeDef, ...)
{
    if (pipeline == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    if (!pipeline->locked)
    {
        recordError(rwERRPIPELINENOTLOCKED);
        return nullptr;
    }
    if (nodeDef == nullptr) return nullptr;

    // Only as many definitions as could ever fit are kept; counting the
    // rest is enough to refuse.
    RwNodeDefinition* defs[rwPIPELINEMAXNODES + 1];
    RwUInt32 count = 0;
    va_list args;
    va_start(args, nodeDef);
    // The argument list must end with a null definition pointer; without it the loop reads past
    // the arguments.
    for (RwNodeDefinition* def = nodeDef; def != nullptr; def = va_arg(args, RwNodeDefinition*))
    {
        if (count <= rwPIPELINEMAXNODES) defs[count] = def;
        ++count;
    }
    va_end(args);

    // Checked before any node is added. It also ensures that the loop below reads only those
    // entries of defs that were stored.
    if (pipeline->numNodes + count > maxNodes())
    {
        recordError(rwERRPIPELINETOOMANYNODES);
        return nullptr;
    }

    const RwUInt32 first = pipeline->numNodes;
    bool ok = true;
    for (RwUInt32 k = 0; k < count && ok; ++k)
    {
        RwNodeDefinition* def = defs[k];
        if (def->numOutputs > rwPIPELINEMAXOUTPUTS)
        {
            recordError(rwERRPIPELINETOOMANYOUTPUTS);
            ok = false;
        }
        if (def->numClustersOfInterest > rwPIPELINEMAXCLUSTERS)
        {
            recordError(rwERRPIPELINETOOMANYCLUSTERS);
            ok = false;
        }
        if (!ok) break;
        const RwUInt32 index = pipeline->numNodes;
        RwPipelineNode& node = pipeline->nodes[index];
        std::memset(&node, 0, sizeof(node));
        node.nodeDef = def;
        node.numOutputs = def->numOutputs;
        node.outputs = lockedOutputs(pipeline->superBlock, index);
        for (RwUInt32 o = 0; o < rwPIPELINEMAXOUTPUTS; ++o)
            node.outputs[o] = rwPIPELINENODEUNCONNECTED;
        node.topSortData = lockedTopSort(pipeline->superBlock, index);
        *node.topSortData = RwPipelineNodeTopSortData{0, 0};
        ++pipeline->numNodes;

        // The new nodes are chained by their first outputs, so a definition without outputs can
        // only come last. The first node is not connected to any node already in the pipeline.
        if (k > 0)
        {
            RwPipelineNode& prev = pipeline->nodes[index - 1];
            if (prev.numOutputs == 0 || prev.outputs[0] != rwPIPELINENODEUNCONNECTED)
                ok = false;
            else
                prev.outputs[0] = index;
        }
    }
    if (!ok)
    {
        // Takes the fragment back from the end, leaving the earlier nodes as they were. An
        // editable definition that no remaining node uses is released along with its node.
        while (pipeline->numNodes > first)
            removeLockedNode(pipeline, pipeline->numNodes - 1);
        return nullptr;
    }
    if (firstIndex != nullptr) *firstIndex = first;
    return pipeline;
}

RwPipeline* RwPipelineUnlock(RwPipeline* pipeline)
{
    if (pipeline == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    if (!pipeline->locked)
    {
        recordError(rwERRPIPELINENOTLOCKED);
        return nullptr;
    }
    // An empty pipeline needs no compiling. It keeps its locked buffer, which the next lock or
    // destroy frees.
    if (pipeline->numNodes == 0)
    {
        pipeline->locked = 0;
        return pipeline;
    }
    if (pipeline->entryPoint >= pipeline->numNodes ||
        pipeline->nodes[pipeline->entryPoint].nodeDef == nullptr)
    {
        recordError(rwERRPIPELINEBADENTRY);
        return nullptr;
    }
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i)
        if (pipeline->nodes[i].nodeDef == nullptr)
        {
            recordError(rwERRPIPELINENODEWITHOUTINPUT);
            return nullptr;
        }

    std::size_t bytes = 0;
    // Nodes may change places here, so indices obtained before unlocking, such as those from
    // RwPipelineAddFragment, need not name the same nodes afterwards.
    void* compiled = compile(pipeline, bytes);
    if (compiled == nullptr) return nullptr;

    // The nodes are initialised in their compiled records; a failure goes back
    // to the locked buffer, which is still whole.
    void* lockedBuffer = pipeline->superBlock;
    const RwUInt32 lockedSize = pipeline->superBlockSize;
    installBuffer(pipeline, compiled, bytes);
    RwPipelineNode* nodes = pipeline->nodes;
    const RwUInt32 n = pipeline->numNodes;
    RwUInt32 initialisedFrom = n; // nodes [initialisedFrom, n) are initialised
    bool ok = true;
    // Runs from the last node to the first, so the nodes a node leads to are already initialised
    // when its own turn comes.
    for (RwUInt32 i = n; i-- > 0 && ok;)
    {
        RwNodeDefinition* def = nodes[i].nodeDef;
        // The count goes up for each node, but nodeInit runs only for the first user of a
        // definition, so two nodes sharing one initialise it once.
        if (def->inPipes++ == 0 && def->nodeInit != nullptr && !def->nodeInit(def))
        {
            --def->inPipes;
            ok = false;
            break;
        }
        if (def->pipelineNodeInit != nullptr && !def->pipelineNodeInit(&nodes[i]))
        {
            // This node is not yet in the initialised range, so its count is undone here, and its
            // pipelineNodeTerm is not called.
            if (--def->inPipes == 0 && def->nodeTerm != nullptr) def->nodeTerm(def);
            ok = false;
            break;
        }
        initialisedFrom = i;
    }
    // Configuration waits until all nodes are initialised, because a callback gets the whole
    // pipeline and may look at other nodes.
    for (RwUInt32 i = n; ok && i-- > 0;)
    {
        RwNodeDefinition* def = nodes[i].nodeDef;
        if (def->pipelineNodeConfig != nullptr && !def->pipelineNodeConfig(&nodes[i], pipeline))
            ok = false;
    }
    if (!ok)
    {
        // If node 1 of four fails to initialise, initialisedFrom is 2 and only nodes 2 and 3 are
        // undone; after a configuration failure it is 0 and all are.
        for (RwUInt32 i = initialisedFrom; i < n; ++i)
            deinitialiseNode(&nodes[i]);
        installBuffer(pipeline, lockedBuffer, lockedSize);
        RwFree(compiled);
        pipeline->numInputRequirements = 0;
        pipeline->inputRequirements = nullptr;
        pipeline->packetNumClusterSlots = 0;
        return nullptr;
    }
    // Freed only after every callback has succeeded, as until then it is the way back.
    RwFree(lockedBuffer);
    pipeline->locked = 0;
    return pipeline;
}

RwPipelineNode* RwPipelineFindNamedNode(RwPipeline* pipeline, const RwChar* name,
                                        RwPipelineNode* start, RwUInt32* index)
{
    if (index != nullptr) *index = rwPIPELINENODEUNCONNECTED;
    if (pipeline == nullptr || name == nullptr) return nullptr;
    RwUInt32 from = 0;
    if (start != nullptr)
    {
        // The start node has to belong to this pipeline's current buffer; a pointer kept from
        // before a lock or unlock is no use here.
        if (start < pipeline->nodes || start >= pipeline->nodes + pipeline->numNodes)
            return nullptr;
        // The search begins after start, so passing each result back in finds all nodes of the
        // same name in turn.
        from = static_cast<RwUInt32>(start - pipeline->nodes) + 1;
    }
    // Uses the engine's own comparison when an engine is there and has one, so names match by its
    // rules, and falls back on strcmp otherwise.
    const auto compare =
        RwEngineInstancePtr != nullptr && RwEngineInstancePtr->stringFuncs.vecStrcmp != nullptr
            ? RwEngineInstancePtr->stringFuncs.vecStrcmp
            : std::strcmp;
    for (RwUInt32 i = from; i < pipeline->numNodes; ++i)
    {
        const RwNodeDefinition* def = pipeline->nodes[i].nodeDef;
        if (def != nullptr && def->name != nullptr && compare(def->name, name) == 0)
        {
            if (index != nullptr) *index = i;
            return &pipeline->nodes[i];
        }
    }
    return nullptr;
}

RwPipeline* RwPipelineExecute(RwPipeline* pipeline, void* data, RwBool heapReset)
{
    if (pipeline == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    // A locked pipeline's nodes have neither private data nor initialisation.
    if (pipeline->locked)
    {
        RwErrorRecord(rwERRBADSTATE);
        return nullptr;
    }
    // The reset discards every block in the shared heap, including those of an outer run still in
    // progress, so a nested call should ask for it only if they are no longer needed. An untouched
    // heap is skipped.
    if (heapReset && pipelineHeap != nullptr && pipelineHeap->dirty) RwHeapReset(pipelineHeap);

    // A node body may itself execute a pipeline. The outer run's state is saved here and put back
    // at the end, so its parameters are intact when that body carries on.
    const ExecutionState outer = execution;
    execution = ExecutionState{1, pipeline, RwPipelineNodeParam{data, pipelineHeap}};
    pipeline->packetState = 0;
    if (pipeline->numNodes > 0)
    {
        RwPipelineNode* first = &pipeline->nodes[0];
        if (first->nodeDef->nodeBody != nullptr &&
            !first->nodeDef->nodeBody(first, &execution.param))
            execution.success = 0;
    }
    // No node hands a packet on, so there are never clusters to release.
    if (pipeline->packetState > 1)
    {
        pipeline->packet = nullptr;
        pipeline->packetState = 0;
    }
    // Taken before the outer state returns, since success would then be that of the other run.
    RwPipeline* result = execution.success ? pipeline : nullptr;
    execution = outer;
    return result;
}

RwHeap* RwPipelineGetHeap()
{
    return pipelineHeap;
}

RwPipelineGlobals* _rwPipelineGetGlobals()
{
    return globals();
}

void* RwPipelineModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // A second open is refused, because there is only one heap and one offset for the whole
    // process.
    if (moduleOpen) return nullptr;
    auto* g = reinterpret_cast<RwPipelineGlobals*>(static_cast<char*>(instance) + offset);
    std::memset(g, 0, sizeof(*g));
    pipelineHeap = RwHeapCreate(defaultHeapSize);
    if (pipelineHeap == nullptr) return nullptr;
    g->pipesFreeList =
        RwFreeListCreateAndPreallocate(sizeof(RwPipeline), 64, 4, 1, nullptr, hintModule);
    // The heap was made first and would otherwise be left behind, as the module does not count as
    // open yet.
    if (g->pipesFreeList == nullptr)
    {
        RwHeapDestroy(pipelineHeap);
        pipelineHeap = nullptr;
        return nullptr;
    }
    g->maxNodesPerPipeline = rwPIPELINEMAXNODES;
    moduleOffset = offset;
    moduleOpen = true;
    return instance;
}

void* RwPipelineModuleClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Closing a module that never opened, or is closed already, does nothing and still succeeds.
    if (!moduleOpen) return instance;
    auto* g = reinterpret_cast<RwPipelineGlobals*>(static_cast<char*>(instance) + offset);
    RwFreeListDestroy(g->pipesFreeList);
    g->pipesFreeList = nullptr;
    RwHeapDestroy(pipelineHeap);
    pipelineHeap = nullptr;
    // From here on globals() gives null, so RwPipelineCreate fails and RwPipelineDestroy no longer
    // returns records. Pipelines should be destroyed before the module closes.
    moduleOpen = false;
    return instance;
}
