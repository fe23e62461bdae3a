/*
 * Keeps a model's animated nodes as a flat depth-first array and turns the slots of an animation
 * player into one matrix per node, written into an array, into frames, or both. The tree shape
 * lives in push and pop flags, which the matrix update replays with a small stack of saved
 * parents. A frame extension gives frames their node ids and lets the root frame carry the
 * hierarchy through copying, streaming and destruction. Register the plugin first; opening the
 * engine then makes the free list that hierarchy heads come from. After that a hierarchy is
 * created, set on a root frame, attached to the frames by id, and updated once its player has
 * moved.
 */
#include "engine/plugins/hierarchicalanimation.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr RwUInt32 objectHint = rwMEMHINTDUR_OBJECT | rwID_HIERARCHYPLUGIN;
constexpr RwUInt32 engineHint = rwMEMHINTDUR_ENGINE | rwID_HIERARCHYPLUGIN;
// Stream figures of a slot size above this are refused.
constexpr RwInt32 maxStreamKeyFrameSize = 0x10000;

// Byte distance from a frame to its extension, set by RwHierarchyPluginRegister. While it is -1,
// extensionOf must not be used.
RwInt32 frameOffset = -1;
// Both figures are read when hierarchyOpen builds the list, so a later change waits for the next
// open.
RwInt32 freeListBlockSize = 128;
RwInt32 freeListPrealloc = 1;
RwFreeList* freeList = nullptr;

void refuse()
{
    RwErrorRecord(static_cast<RwInt32>(rwID_HIERARCHYPLUGIN), rwHIERARCHYERRBADNODES);
}

// The extension lies inside the frame's own allocation, so the pointer lives as long as the frame
// and is not freed separately.
RwHierarchyFrameExtension* extensionOf(const RwFrame* frame)
{
    return reinterpret_cast<RwHierarchyFrameExtension*>(
        reinterpret_cast<RwUInt8*>(const_cast<RwFrame*>(frame)) + frameOffset);
}

// A full hierarchy points to itself as parent and owns its matrix and node arrays. A sub-hierarchy
// points to another one and borrows slices of that one's arrays.
bool isFull(const RwHierarchy* hierarchy)
{
    return hierarchy->parentHierarchy == hierarchy;
}

// The world matrix of a frame for the update. A hierarchy waiting for its
// synchronisation is not synchronised: the modelling matrices of the frame and
// its ancestors are multiplied here instead. No frame gives the identity.
void worldOf(RwFrame* frame, RwMatrix* out)
{
    if (frame == nullptr)
    {
        _rwMatrixSetIdentity(out);
        return;
    }
    // A clean frame's stored world matrix is current, so the walk up the ancestors is needed for
    // dirty frames alone.
    if (!RwFrameIsDirty(frame))
    {
        *out = *RwFrameGetWorldMatrix(frame);
        return;
    }
    *out = frame->localMatrix;
    // Multiplies from the inside out: local, then parent, then grandparent, up to the top. The
    // separate product is there because out is also an input of the multiplication.
    for (RwFrame* p = RwFrameGetParent(frame); p != nullptr; p = RwFrameGetParent(p))
    {
        RwMatrix product;
        RwMatrixMultiply(&product, out, &p->localMatrix);
        *out = product;
    }
}

// Passes null through, so worldOf(parentOf(root)) gives the identity both for a missing root and
// for a root without a parent.
RwFrame* parentOf(const RwFrame* frame)
{
    return frame != nullptr ? RwFrameGetParent(frame) : nullptr;
}

// The frames under a root, the root first, then its children depth-first.
template <typename Visit> void forSubtree(RwFrame* root, Visit visit)
{
    // Walks without recursion or a stack by using the frame links. If A has children B and C, and
    // B has child D, the visits run A, B, D, C: D has no next, so the walk climbs to B and steps
    // to C. The visitor must leave the links alone, since they are read after it returns.
    RwFrame* f = root;
    while (f != nullptr)
    {
        visit(f);
        if (f->child != nullptr)
        {
            f = f->child;
            continue;
        }
        while (f != root && f->next == nullptr)
            f = RwFrameGetParent(f);
        // Stops before root->next is read, which keeps the root's own siblings out of the walk.
        if (f == root) break;
        f = f->next;
    }
}

// Links nodes in the range [first, last) to frames with the same id. Nodes sharing an id all get
// the frame; if several frames share an id, the last one in depth-first order wins. Nodes without
// a match keep the link they had. The caller makes sure parentFrame is set.
void attachNodes(RwHierarchy* hierarchy, RwInt32 first, RwInt32 last)
{
    forSubtree(hierarchy->parentFrame,
               [&](RwFrame* frame)
               {
                   const RwInt32 id = extensionOf(frame)->id;
                   bool matched = false;
                   for (RwInt32 i = first; i < last; ++i)
                       if (hierarchy->pNodeInfo[i].nodeID == id)
                       {
                           hierarchy->pNodeInfo[i].pFrame = frame;
                           matched = true;
                       }
                   if (matched) RwFrameMarkDirty(frame);
               });
}

// Frame extension --------------------------------------------------------------------------

void* frameConstruct(void* object, RwInt32, RwInt32)
{
    // An id of -1 with no hierarchy is the blank state, which frameStreamSize reports as 0 bytes.
    RwHierarchyFrameExtension* ext = extensionOf(static_cast<RwFrame*>(object));
    ext->id = -1;
    ext->hierarchy = nullptr;
    return object;
}

// Clears the node links when the dying frame carries a hierarchy, and destroys that hierarchy if
// this frame is its root. The links go first because a sub-hierarchy's nodes belong to its parent
// and outlive it.
void* frameDestruct(void* object, RwInt32, RwInt32)
{
    auto* frame = static_cast<RwFrame*>(object);
    RwHierarchyFrameExtension* ext = extensionOf(frame);
    if (RwHierarchy* h = ext->hierarchy)
    {
        for (RwInt32 i = 0; i < h->numNodes; ++i)
            h->pNodeInfo[i].pFrame = nullptr;
        if (h->parentFrame == frame) RwHierarchyDestroy(h);
    }
    ext->id = -1;
    ext->hierarchy = nullptr;
    return object;
}

// Copies the id and, for a full hierarchy, builds a new one of the same shape for the new frame.
// The copy's nodes have no frames until RwHierarchyAttachFrames is called. If it cannot be
// created, the frame is still copied, just without a hierarchy.
void* frameCopy(void* dstObject, const void* srcObject, RwInt32, RwInt32)
{
    auto* dst = static_cast<RwFrame*>(dstObject);
    const RwHierarchyFrameExtension* src = extensionOf(static_cast<const RwFrame*>(srcObject));
    RwHierarchyFrameExtension* ext = extensionOf(dst);
    ext->id = src->id;
    const RwHierarchy* h = src->hierarchy;
    if (h != nullptr && isFull(h))
    {
        RwHierarchy* copy = RwHierarchyCreateLike(h, h->flags, h->currentAnim->maxKeyFrameSize);
        if (copy != nullptr)
        {
            copy->parentFrame = dst;
            ext->hierarchy = copy;
        }
    }
    return dstObject;
}

// Must agree with what frameStreamWrite emits. The head is version, id and count (12 bytes); a
// full hierarchy adds flags and slot size (8) and 12 per node, so 3 nodes give 20 + 36 = 56.
RwInt32 frameStreamSize(const void* object, RwInt32, RwInt32)
{
    const RwHierarchyFrameExtension* ext = extensionOf(static_cast<const RwFrame*>(object));
    if (ext->hierarchy != nullptr && isFull(ext->hierarchy))
        return 20 + 12 * ext->hierarchy->numNodes;
    if (ext->id == -1 && ext->hierarchy == nullptr) return 0;
    return 12;
}

RwStream* frameStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32)
{
    const RwHierarchyFrameExtension* ext = extensionOf(static_cast<const RwFrame*>(object));
    const RwHierarchy* h = ext->hierarchy;
    // A sub-hierarchy is written as a bare id with a node count of 0, because its nodes belong to
    // the parent.
    const bool full = h != nullptr && isFull(h);
    const RwInt32 head[3] = {static_cast<RwInt32>(rwHIERARCHYSTREAMVERSION), ext->id,
                             full ? h->numNodes : 0};
    if (RwStreamWriteInt32(stream, head, sizeof(head)) == nullptr) return nullptr;
    if (!full) return stream;
    // The slot size is converted from its size in memory to the stream's figure, with 0 as the
    // floor. frameStreamRead adds the same difference back.
    const RwInt32 more[2] = {
        static_cast<RwInt32>(h->flags),
        std::max<RwInt32>(0, h->currentAnim->maxKeyFrameSize - rwHIERARCHYSTREAMKEYFRAMESIZEDELTA)};
    if (RwStreamWriteInt32(stream, more, sizeof(more)) == nullptr) return nullptr;
    for (RwInt32 i = 0; i < h->numNodes; ++i)
    {
        const RwHierarchyNode& n = h->pNodeInfo[i];
        const RwInt32 node[3] = {n.nodeID, n.nodeIndex, static_cast<RwInt32>(n.flags)};
        if (RwStreamWriteInt32(stream, node, sizeof(node)) == nullptr) return nullptr;
    }
    return stream;
}

// Reads the head, checks the node figures against the chunk length, then builds the hierarchy and
// hangs it on the frame. A count below 1 means the frame has an id only, which is a successful
// read.
RwStream* frameStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32)
{
    auto* frame = static_cast<RwFrame*>(object);
    RwInt32 head[3];
    if (RwStreamReadInt32(stream, head, sizeof(head)) == nullptr) return nullptr;
    if (static_cast<RwUInt32>(head[0]) != rwHIERARCHYSTREAMVERSION)
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    RwHierarchyFrameExtension* ext = extensionOf(frame);
    ext->id = head[1];
    const RwInt32 numNodes = head[2];
    if (numNodes < 1) return stream;

    RwInt32 more[2]; // flags, slot size
    if (RwStreamReadInt32(stream, more, sizeof(more)) == nullptr) return nullptr;
    // Every node record must be inside the extension before anything is made.
    if (numNodes > rwHIERARCHYMAXNODES || length < 20 ||
        static_cast<RwInt64>(numNodes) * 12 > static_cast<RwInt64>(length) - 20 ||
        more[1] > maxStreamKeyFrameSize)
    {
        refuse();
        return nullptr;
    }
    const auto count = static_cast<std::size_t>(numNodes);
    // The node records are read in one block of three integers each: id, index, flags. Past this
    // point the paths meet at the RwFree below.
    auto* records =
        static_cast<RwInt32*>(RwMalloc(count * 12, rwMEMHINTDUR_TEMPORARY | rwID_HIERARCHYPLUGIN));
    if (records == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    RwStream* result = nullptr;
    if (RwStreamReadInt32(stream, records, static_cast<RwUInt32>(count * 12)) != nullptr)
    {
        const RwInt32* ids = records;
        std::vector<RwInt32> idArray(count);
        std::vector<RwUInt32> flagArray(count);
        bool indicesUsable = true;
        for (std::size_t i = 0; i < count; ++i)
        {
            idArray[i] = ids[3 * i];
            flagArray[i] = static_cast<RwUInt32>(ids[3 * i + 2]);
            // Indices must lie in 0..numNodes-1. One bad index refuses the whole hierarchy, but
            // the loop still finishes filling both arrays.
            const RwInt32 index = ids[3 * i + 1];
            if (index < 0 || index >= numNodes) indicesUsable = false;
        }
        // A sub-hierarchy is never streamed with its nodes: the bit is dropped.
        const RwUInt32 flags = static_cast<RwUInt32>(more[0]) & ~rwHIERARCHYSUBHIERARCHY;
        // A small or negative result does no harm here, since RwHierarchyCreate raises the slot
        // size to the largest one of the registered schemes.
        const RwInt32 slotSize = more[1] + rwHIERARCHYSTREAMKEYFRAMESIZEDELTA;
        RwHierarchy* h = nullptr;
        if (!indicesUsable)
            refuse();
        else
            h = RwHierarchyCreate(numNodes, flagArray.data(), idArray.data(), flags, slotSize);
        if (h != nullptr)
        {
            // RwHierarchyCreate numbers the nodes by position, so the streamed indices have to be
            // put in afterwards.
            for (std::size_t i = 0; i < count; ++i)
                h->pNodeInfo[i].nodeIndex = ids[3 * i + 1];
            // A hierarchy already rooted at this frame is replaced. It is destroyed only once the
            // new one exists, so a failed read leaves it in place.
            if (ext->hierarchy != nullptr && ext->hierarchy->parentFrame == frame)
                RwHierarchyDestroy(ext->hierarchy);
            ext->hierarchy = h;
            h->parentFrame = frame;
            result = stream;
        }
    }
    RwFree(records);
    return result;
}

// Engine plugin -------------------------------------------------------------------------------

void* hierarchyOpen(void* instance, RwInt32, RwInt32)
{
    // RwHierarchyDestroy returns heads to this list, so hierarchies must be destroyed before the
    // engine closes.
    freeList = RwFreeListCreateAndPreallocate(
        sizeof(RwHierarchy), static_cast<RwUInt32>(freeListBlockSize), 0,
        static_cast<RwUInt32>(freeListPrealloc), nullptr, engineHint);
    if (freeList == nullptr) return nullptr;
    // The toolkit opens first and keeps the scheme table.
    RwInterpolationSchemeRegister(RwHierarchyKeyframeScheme());
    return instance;
}

void* hierarchyClose(void* instance, RwInt32, RwInt32)
{
    if (freeList != nullptr) RwFreeListDestroy(freeList);
    // With the list null, the create functions return null instead of allocating.
    freeList = nullptr;
    return instance;
}
} // namespace

// Attaches the engine part, then the frame extension, then its stream callbacks, and stops at the
// first failure. The stream callbacks come last because they belong to the extension added just
// before.
RwBool RwHierarchyPluginRegister()
{
    if (RwEngineAddPlugin(0, rwID_HIERARCHYPLUGIN, hierarchyOpen, hierarchyClose) <= 0) return 0;
    frameOffset = RwFrameAddPlugin(sizeof(RwHierarchyFrameExtension), rwID_HIERARCHYPLUGIN,
                                   frameConstruct, frameDestruct, frameCopy);
    if (frameOffset < 0) return 0;
    return RwFrameAddPluginStream(rwID_HIERARCHYPLUGIN, frameStreamRead, frameStreamWrite,
                                  frameStreamSize) >= 0;
}

RwInt32 RwHierarchySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    freeListBlockSize = blockSize;
    freeListPrealloc = numBlocksToPrealloc;
    return blockSize;
}

// Checks the flags by counting alone. With flags none, push, pop, pop the depth runs 0, 1, 0, -1
// and passes; one more pop would reach -2 and be refused, as would a push to depth 32. A node with
// both flags leaves the depth unchanged.
RwBool _rwHierarchyNestingUsable(const RwUInt32* nodeFlags, RwInt32 numNodes)
{
    // Depth counts saved parents; -1 is the pop that returns to the root's
    // own parent, which ends a well-formed hierarchy.
    RwInt32 depth = 0;
    for (RwInt32 i = 0; i < numNodes; ++i)
    {
        const RwUInt32 f =
            nodeFlags[i] & (rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX);
        if (f == rwHIERARCHYPUSHPARENTMATRIX && ++depth > rwHIERARCHYMAXSTACK) return 0;
        if (f == rwHIERARCHYPOPPARENTMATRIX && --depth < -1) return 0;
    }
    return 1;
}

// Creates a full hierarchy with its own player, node array and, unless rwHIERARCHYNOMATRICES is
// set, matrix array. Null nodeFlags give a single chain in which each node is the child of the one
// before; null nodeIDs give id 0 throughout. No frame is linked yet.
RwHierarchy* RwHierarchyCreate(RwInt32 numNodes, const RwUInt32* nodeFlags, const RwInt32* nodeIDs,
                               RwUInt32 flags, RwInt32 maxKeyFrameSize)
{
    if (numNodes < 0 || numNodes > rwHIERARCHYMAXNODES ||
        (nodeFlags != nullptr && !_rwHierarchyNestingUsable(nodeFlags, numNodes)))
    {
        refuse();
        return nullptr;
    }
    if (freeList == nullptr) return nullptr;
    auto* h = static_cast<RwHierarchy*>(RwFreeListAlloc(freeList, engineHint));
    if (h == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Zeroing first lets the failure path below hand a half-built head to RwHierarchyDestroy,
    // which tests these pointers.
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    // Every slot holds at least what the registered schemes write.
    h->currentAnim = RwAnimationPlayerCreate(
        numNodes, std::max(maxKeyFrameSize, _rwAnimationLargestInterpKeyFrameSize()));
    const auto count = static_cast<std::size_t>(numNodes);
    if (!(flags & rwHIERARCHYNOMATRICES))
    {
        // The 15 spare bytes leave room to round up to a multiple of 16: a block at 0x1004 gives
        // 0x1013, masked to 0x1010. The unrounded pointer is kept because that is the one to free.
        h->pMatrixArrayUnaligned = RwMalloc(count * sizeof(RwMatrix) + 15, objectHint);
        if (h->pMatrixArrayUnaligned != nullptr)
            h->pMatrixArray = reinterpret_cast<RwMatrix*>(
                (reinterpret_cast<std::uintptr_t>(h->pMatrixArrayUnaligned) + 15) &
                ~static_cast<std::uintptr_t>(15));
    }
    // Room for at least one node is requested, so with 0 nodes a null result still means that
    // memory ran out.
    h->pNodeInfo = static_cast<RwHierarchyNode*>(
        RwMalloc(std::max<std::size_t>(count, 1) * sizeof(RwHierarchyNode), objectHint));
    h->flags = flags & ~rwHIERARCHYSUBHIERARCHY;
    h->numNodes = numNodes;
    // Must be set before the failure check, since RwHierarchyDestroy frees the arrays only when
    // the hierarchy is full.
    h->parentHierarchy = h;
    h->rootParentOffset = -1;
    if (h->currentAnim == nullptr || h->pNodeInfo == nullptr ||
        (!(flags & rwHIERARCHYNOMATRICES) && h->pMatrixArray == nullptr))
    {
        RwErrorRecord(rwERRNOMEMORY);
        RwHierarchyDestroy(h);
        return nullptr;
    }
    for (RwInt32 i = 0; i < numNodes; ++i)
    {
        RwHierarchyNode& n = h->pNodeInfo[i];
        n.pFrame = nullptr;
        n.nodeID = nodeIDs != nullptr ? nodeIDs[i] : 0;
        n.nodeIndex = i;
        n.flags = nodeFlags != nullptr ? nodeFlags[i] : 0;
    }
    return h;
}

// Copies the shape: node flags, ids and indices. Frame links are left null and the new player does
// not take over the animation or time of the source.
RwHierarchy* RwHierarchyCreateLike(const RwHierarchy* hierarchy, RwUInt32 flags,
                                   RwInt32 maxKeyFrameSize)
{
    const auto count = static_cast<std::size_t>(hierarchy->numNodes);
    std::vector<RwUInt32> nodeFlags(count);
    std::vector<RwInt32> ids(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        nodeFlags[i] = hierarchy->pNodeInfo[i].flags;
        ids[i] = hierarchy->pNodeInfo[i].nodeID;
    }
    RwHierarchy* h = RwHierarchyCreate(hierarchy->numNodes, nodeFlags.data(), ids.data(), flags,
                                       maxKeyFrameSize);
    if (h == nullptr) return nullptr;
    for (std::size_t i = 0; i < count; ++i)
        h->pNodeInfo[i].nodeIndex = hierarchy->pNodeInfo[i].nodeIndex;
    return h;
}

// Makes a view of the subtree that starts at startNode. Nodes and matrices are slices of the
// parent's arrays and the player is a sub-player of the parent's, so the parent must outlive the
// result. The root frame is whatever the start node is linked to now, which is null if frames are
// not attached yet.
RwHierarchy* RwHierarchyCreateSub(RwHierarchy* parent, RwInt32 startNode, RwUInt32 flags,
                                  RwInt32 maxKeyFrameSize)
{
    if (startNode < 0 || startNode >= parent->numNodes || freeList == nullptr) return nullptr;
    const RwHierarchyNode* nodes = parent->pNodeInfo;
    // Counts the subtree. A start node with the pop flag is a leaf, so the count stays 1.
    // Otherwise depth begins at 1 for the open child chain, and the node that brings it to 0 is
    // the last. With flags none, push, pop, pop, starting at node 1 gives nodes 1 and 2.
    RwInt32 count = 1;
    if (!(nodes[startNode].flags & rwHIERARCHYPOPPARENTMATRIX))
    {
        RwInt32 depth = 1;
        for (RwInt32 j = startNode + 1; j < parent->numNodes; ++j)
        {
            ++count;
            if (nodes[j].flags & rwHIERARCHYPUSHPARENTMATRIX) ++depth;
            if (nodes[j].flags & rwHIERARCHYPOPPARENTMATRIX) --depth;
            if (depth == 0) break;
        }
    }
    auto* h = static_cast<RwHierarchy*>(RwFreeListAlloc(freeList, engineHint));
    if (h == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    h->currentAnim =
        RwAnimationPlayerCreateSub(parent->currentAnim, startNode, count, maxKeyFrameSize);
    if (h->currentAnim == nullptr)
    {
        RwFreeListFree(freeList, h);
        return nullptr;
    }
    h->flags = flags | rwHIERARCHYSUBHIERARCHY;
    h->numNodes = count;
    // The parent of the first node: the node saved by the matching push.
    RwInt32 current = -1;
    RwInt32 stack[rwHIERARCHYMAXSTACK + 1];
    RwInt32 depth = 0;
    for (RwInt32 j = 0; j < startNode; ++j)
    {
        if (nodes[j].flags & rwHIERARCHYPUSHPARENTMATRIX)
        {
            if (depth <= rwHIERARCHYMAXSTACK) stack[depth++] = current;
        }
        current = j;
        if (nodes[j].flags & rwHIERARCHYPOPPARENTMATRIX) current = depth > 0 ? stack[--depth] : -1;
    }
    h->rootParentOffset = current;
    h->parentFrame = nodes[startNode].pFrame;
    h->pMatrixArray = parent->pMatrixArray != nullptr ? parent->pMatrixArray + startNode : nullptr;
    h->pNodeInfo = parent->pNodeInfo + startNode;
    h->parentHierarchy = parent;
    return h;
}

// Frees the arrays only for a full hierarchy, then the player, then the root frame's reference,
// then the head. Sub-hierarchies must go before their parent because they point into its arrays.
// Returns null, so the caller can assign the result to its pointer.
RwHierarchy* RwHierarchyDestroy(RwHierarchy* hierarchy)
{
    if (isFull(hierarchy))
    {
        RwFree(hierarchy->pMatrixArrayUnaligned);
        RwFree(hierarchy->pNodeInfo);
    }
    if (hierarchy->currentAnim != nullptr) RwAnimationPlayerDestroy(hierarchy->currentAnim);
    if (RwFrame* root = hierarchy->parentFrame)
    {
        RwHierarchyFrameExtension* ext = extensionOf(root);
        // The frame may carry a different hierarchy by now, or none, so the reference is cleared
        // only if it is this one.
        if (ext->hierarchy == hierarchy) ext->hierarchy = nullptr;
    }
    RwFreeListFree(freeList, hierarchy);
    return nullptr;
}

// Needs a root frame, set by RwFrameSetHierarchy, copying or stream reading; without one nothing
// is linked. The hierarchy is returned either way.
RwHierarchy* RwHierarchyAttachFrames(RwHierarchy* hierarchy)
{
    if (hierarchy->parentFrame != nullptr) attachNodes(hierarchy, 0, hierarchy->numNodes);
    return hierarchy;
}

// Searches the whole subtree for a single node. An index outside the array is ignored.
RwHierarchy* RwHierarchyAttachFrameIndex(RwHierarchy* hierarchy, RwInt32 nodeIndex)
{
    if (hierarchy->parentFrame != nullptr && nodeIndex >= 0 && nodeIndex < hierarchy->numNodes)
        attachNodes(hierarchy, nodeIndex, nodeIndex + 1);
    return hierarchy;
}

// Clears the links only; frames, ids and the root frame reference stay, so RwHierarchyAttachFrames
// can link them again.
RwHierarchy* RwHierarchyDetachFrames(RwHierarchy* hierarchy)
{
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i)
        hierarchy->pNodeInfo[i].pFrame = nullptr;
    return hierarchy;
}

RwHierarchy* RwHierarchyDetachFrameIndex(RwHierarchy* hierarchy, RwInt32 nodeIndex)
{
    if (nodeIndex >= 0 && nodeIndex < hierarchy->numNodes)
        hierarchy->pNodeInfo[nodeIndex].pFrame = nullptr;
    return hierarchy;
}

// Returns the position in the node array, not the nodeIndex field. With duplicate ids the first
// one wins; -1 means no match.
RwInt32 RwHierarchyGetNodeIndex(const RwHierarchy* hierarchy, RwInt32 nodeID)
{
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i)
        if (hierarchy->pNodeInfo[i].nodeID == nodeID) return i;
    return -1;
}

// Builds each node's matrix as local times parent in one pass over the depth-first array, so a
// parent is always finished before its children. The player's slots must already hold the pose
// wanted.
RwBool RwHierarchyUpdateMatrices(RwHierarchy* hierarchy)
{
    const RwUInt32 flags = hierarchy->flags;
    const bool hasArray = !(flags & rwHIERARCHYNOMATRICES) && hierarchy->pMatrixArray != nullptr;
    RwFrame* root = hierarchy->parentFrame;
    RwMatrix rootParent;
    RwMatrix extra; // the world the frame writes of relative matrices are put into
    bool useExtra = false;
    // Without an array the matrices serve the frames alone, so they start from the world of the
    // root's parent frame.
    if (!hasArray)
        worldOf(parentOf(root), &rootParent);
    else if (!isFull(hierarchy) && hierarchy->rootParentOffset != -1)
    {
        // The start matrix is read from the parent hierarchy's array, so the parent must be
        // updated before this sub-hierarchy.
        const RwHierarchy* p = hierarchy->parentHierarchy;
        if (p->pMatrixArray != nullptr)
            rootParent = p->pMatrixArray[hierarchy->rootParentOffset];
        else
            _rwMatrixSetIdentity(&rootParent);
        if ((flags & rwHIERARCHYUPDATELTMS) && (flags & rwHIERARCHYLOCALSPACEMATRICES))
        {
            worldOf(parentOf(p->parentFrame), &extra);
            useExtra = true;
        }
    }
    else if (!(flags & rwHIERARCHYLOCALSPACEMATRICES))
        worldOf(parentOf(root), &rootParent);
    else
    {
        // Local-space matrices start from the identity and leave out the world above the root.
        // Frames still need true world matrices, so that world is kept in extra and multiplied in
        // when they are written.
        _rwMatrixSetIdentity(&rootParent);
        if (flags & rwHIERARCHYUPDATELTMS)
        {
            worldOf(parentOf(root), &extra);
            useExtra = true;
        }
    }
    if ((flags & rwHIERARCHYUPDATELTMS) && root != nullptr)
    {
        // The world matrices are written below; only the objects on the
        // frames still need telling.
        RwFrame* top = root->root;
        // A link can sit in a list only once, so a top frame already marked dirty is not added
        // again.
        if ((top->object.privateFlags & rwFRAMEPRIVATEROOTDIRTY) == 0)
        {
            rwLinkListAddLLLink(&RwEngineInstancePtr->dirtyFrameList, &top->dirtyLink);
            top->object.privateFlags |= rwFRAMEPRIVATEHIERARCHYOBJECTSSTALE;
        }
    }

    RwAnimationPlayer* player = hierarchy->currentAnim;
    const RwAnimKeyFrameApplyCallBack apply = player->keyFrameApplyCB;
    RwMatrix stack[rwHIERARCHYMAXSTACK];
    RwInt32 depth = 0;
    RwMatrix parent = rootParent;
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i)
    {
        RwMatrix local;
        void* slot = rwAnimationPlayerGetInterpFrame(player, i);
        // The hierarchy scheme's own callback is recognised by its address and its conversion is
        // called directly; other schemes go through the pointer. Without a callback the node
        // simply takes its parent's matrix.
        if (apply == RwHierarchyKeyframeApply)
        {
            const auto* f = static_cast<const RwHierarchyInterpFrame*>(slot);
            _rwHierarchyQuatToMatrix(&local, &f->q, &f->t);
        }
        else if (apply != nullptr)
            apply(&local, slot);
        else
            _rwMatrixSetIdentity(&local);

        RwMatrix temporary;
        RwMatrix* node = hasArray ? &hierarchy->pMatrixArray[i] : &temporary;
        RwMatrixMultiply(node, &local, &parent);

        RwHierarchyNode& info = hierarchy->pNodeInfo[i];
        if (RwFrame* frame = info.pFrame)
        {
            if (flags & rwHIERARCHYUPDATEMODELLINGMATRICES)
            {
                frame->localMatrix = local;
                // Without world matrices written here, the frame is marked dirty so that
                // synchronisation works them out from the new local matrix.
                if (!(flags & rwHIERARCHYUPDATELTMS)) RwFrameMarkDirty(frame);
            }
            if (flags & rwHIERARCHYUPDATELTMS)
            {
                if (useExtra && hasArray)
                    RwMatrixMultiply(&frame->worldMatrix, node, &extra);
                else
                    frame->worldMatrix = *node;
                // The world matrix has just been written, so the local-changed bit is dropped,
                // while the other bit leaves the frame's objects still to be told.
                frame->object.privateFlags = static_cast<RwUInt8>(
                    (frame->object.privateFlags & ~rwFRAMEPRIVATELOCALCHANGED) |
                    rwFRAMEPRIVATETELLOBJECTS);
            }
        }

        // Push and pop nest within the stack for every hierarchy that was
        // created; nodes edited later are kept inside it here.
        switch (info.flags & (rwHIERARCHYPUSHPARENTMATRIX | rwHIERARCHYPOPPARENTMATRIX))
        {
            case 0:
                parent = *node;
                break;
            case rwHIERARCHYPOPPARENTMATRIX:
                parent = depth > 0 ? stack[--depth] : rootParent;
                break;
            case rwHIERARCHYPUSHPARENTMATRIX:
                if (depth < rwHIERARCHYMAXSTACK) stack[depth++] = parent;
                parent = *node;
                break;
            default:
                break; // a leaf followed by a sibling: the parent stays
        }
    }
    return 1;
}

RwHierarchy* RwFrameGetHierarchy(const RwFrame* frame)
{
    return extensionOf(frame)->hierarchy;
}

// Links both directions and releases the frame's earlier hierarchy without destroying it, so the
// caller still has to. The old link is cleared first, which keeps setting the same hierarchy twice
// correct. Nodes are not attached here.
RwBool RwFrameSetHierarchy(RwFrame* frame, RwHierarchy* hierarchy)
{
    RwHierarchyFrameExtension* ext = extensionOf(frame);
    if (ext->hierarchy != nullptr) ext->hierarchy->parentFrame = nullptr;
    ext->hierarchy = hierarchy;
    if (hierarchy != nullptr) hierarchy->parentFrame = frame;
    return 1;
}

RwInt32 RwFrameGetNodeId(const RwFrame* frame)
{
    return extensionOf(frame)->id;
}

// Node links already made do not follow the new id; it counts from the next attach on.
RwBool RwFrameSetNodeId(RwFrame* frame, RwInt32 id)
{
    extensionOf(frame)->id = id;
    return 1;
}
