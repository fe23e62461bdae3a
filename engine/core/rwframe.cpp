#include "engine/core/rwframe.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwstream.h"

#include <cstring>

namespace
{
RwInt32 frameModuleOffset = -1;

RwPluginRegistry frameRegistry = rwPluginRegistryMake(sizeof(RwFrame));

constexpr RwUInt32 freeListHint = rwMEMHINTDUR_ENGINE | rwID_FRAMELIST;
constexpr RwUInt32 frameHint = rwMEMHINTDUR_OBJECT | rwID_FRAMELIST;
constexpr RwUInt32 listFromHierarchyHint = rwMEMHINTDUR_ENGINE | rwID_FRAMELIST;
constexpr RwUInt32 listFromStreamHint = rwMEMHINTDUR_OBJECT | rwID_FRAMELIST;
constexpr RwUInt32 scratchHint = rwMEMHINTDUR_TEMPORARY | rwID_FRAMELIST;
constexpr RwUInt32 framesPerBlock = 50;
constexpr RwUInt32 frameAlignment = 16;

// Stream record of one frame: 12 reals, the parent index and the flags.
constexpr RwUInt32 frameRecordSize = 56;

// Flag test of read matrices.
constexpr RwReal readTolerance = 0.01f;
constexpr RwReal readMinDeterminant = 0.99f;

RwFrameGlobals* globals()
{
    return rwEnginePluginData<RwFrameGlobals>(frameModuleOffset);
}

RwLinkList* dirtyList()
{
    return &RwEngineInstancePtr->dirtyFrameList;
}

// The frame after `f` in a walk of the sub-tree under `top`: a frame, then its
// children, then its next sibling. Iterative, so that hierarchies of any depth
// cost no stack.
RwFrame* nextBelow(RwFrame* f, const RwFrame* top)
{
    if (f->child != nullptr) return f->child;
    while (f != top)
    {
        if (f->next != nullptr) return f->next;
        f = RwFrameGetParent(f);
    }
    return nullptr;
}

// A changed local matrix moves the world matrices of the whole sub-tree: the
// walks hand the changed bit down to the children as they pass.
void passChangeToChildren(RwFrame* frame)
{
    for (RwFrame* c = frame->child; c != nullptr; c = c->next)
        c->object.privateFlags |= rwFRAMEPRIVATELOCALCHANGED;
}

void setRootOfSubtree(RwFrame* frame, RwFrame* root)
{
    for (RwFrame* f = frame; f != nullptr; f = nextBelow(f, frame))
        f->root = root;
}

// Takes a root off the dirty-frame list if it is on it.
void leaveDirtyList(RwFrame* frame)
{
    if (frame->object.privateFlags & rwFRAMEPRIVATEROOTDIRTY)
    {
        rwLLLinkRemove(&frame->dirtyLink);
        frame->object.privateFlags &= static_cast<RwUInt8>(~rwFRAMEPRIVATEROOTDIRTY);
    }
}

// Unlinks a frame from its parent's child list, leaving it without parent or
// sibling.
void unlinkFromParent(RwFrame* frame)
{
    RwFrame* parent = RwFrameGetParent(frame);
    if (parent == nullptr) return;
    RwFrame** slot = &parent->child;
    while (*slot != nullptr && *slot != frame)
        slot = &(*slot)->next;
    if (*slot == frame) *slot = frame->next;
    frame->object.parent = nullptr;
    frame->next = nullptr;
}

// Destructors, the dirty list and the free list: the end of one frame.
void releaseFrame(RwFrame* frame)
{
    RwPluginRegistryDeInitObject(&frameRegistry, frame);
    leaveDirtyList(frame);
    RwFreeListFree(globals()->frameFreeList, frame);
}

void initFrameFields(RwFrame* frame)
{
    frame->object = RwObjectHeader{rwOBJTYPEFRAME, 0, 0, 0, nullptr};
    rwLLLinkInitialize(&frame->dirtyLink);
    _rwMatrixSetIdentity(&frame->localMatrix);
    _rwMatrixSetIdentity(&frame->worldMatrix);
    rwLinkListInitialize(&frame->objectList);
    frame->child = nullptr;
    frame->next = nullptr;
    frame->root = frame;
}

// World matrices below a root whose own world matrix is current: a frame is
// recomputed when its local matrix or that of an ancestor changed.
void updateChildren(RwFrame* root)
{
    if (root->object.privateFlags & rwFRAMEPRIVATELOCALCHANGED) passChangeToChildren(root);
    for (RwFrame* f = nextBelow(root, root); f != nullptr; f = nextBelow(f, root))
    {
        if (f->object.privateFlags & rwFRAMEPRIVATELOCALCHANGED)
        {
            RwMatrixMultiply(&f->worldMatrix, &f->localMatrix, &RwFrameGetParent(f)->worldMatrix);
            passChangeToChildren(f);
            f->object.privateFlags &= static_cast<RwUInt8>(~rwFRAMEPRIVATELOCALCHANGED);
        }
    }
}

void syncObjects(RwFrame* frame)
{
    RwLLLink* end = rwLinkListGetTerminator(&frame->objectList);
    RwLLLink* link = rwLinkListGetFirstLLLink(&frame->objectList);
    while (link != end)
    {
        RwLLLink* next = link->next;
        RwFrameObject* object = rwLLLinkGetData(link, RwFrameObject, inFrameLink);
        if (object->sync != nullptr) object->sync(object);
        link = next;
    }
}

// Depth first below a root: a frame, its children, then its next sibling.
void syncChildren(RwFrame* root, bool matrices)
{
    if (matrices && (root->object.privateFlags & rwFRAMEPRIVATELOCALCHANGED))
        passChangeToChildren(root);
    for (RwFrame* f = nextBelow(root, root); f != nullptr; f = nextBelow(f, root))
    {
        if (matrices && (f->object.privateFlags & rwFRAMEPRIVATELOCALCHANGED))
        {
            RwMatrixMultiply(&f->worldMatrix, &f->localMatrix, &RwFrameGetParent(f)->worldMatrix);
            passChangeToChildren(f);
        }
        syncObjects(f);
        f->object.privateFlags &=
            static_cast<RwUInt8>(matrices ? ~rwFRAMEPRIVATEFRAMEDIRTY : ~rwFRAMEPRIVATETELLOBJECTS);
    }
}

RwInt32 countSubtree(RwFrame* frame)
{
    RwInt32 n = 0;
    for (RwFrame* f = frame; f != nullptr; f = nextBelow(f, frame))
        ++n;
    return n;
}

// Releases a sub-tree that is linked to nothing outside it, children before
// parents, without recursion: descend to a leaf, release it, then go on with
// its next sibling or, when it was the last, with its parent.
template <typename Release> void releaseSubtree(RwFrame* top, Release release)
{
    RwFrame* f = top;
    while (true)
    {
        while (f->child != nullptr)
            f = f->child;
        RwFrame* next = f->next;
        RwFrame* parent = RwFrameGetParent(f);
        const bool last = f == top;
        release(f);
        if (last) break;
        parent->child = next;
        f = next != nullptr ? next : parent;
    }
}

// Visits a sub-tree children before parents, siblings in order.
template <typename Visit> void forSubtreeChildrenFirst(RwFrame* top, Visit visit)
{
    RwFrame* f = top;
    while (f->child != nullptr)
        f = f->child;
    while (true)
    {
        visit(f);
        if (f == top) break;
        if (f->next != nullptr)
        {
            f = f->next;
            while (f->child != nullptr)
                f = f->child;
        }
        else
            f = RwFrameGetParent(f);
    }
}

// Fills `out` with the hierarchy under `root` in list order; `stack` has room
// for as many entries as there are frames.
void flatten(RwFrame* root, RwFrame** out, RwFrame** stack)
{
    RwInt32 n = 0;
    RwInt32 top = 0;
    out[n++] = root;
    if (root->child != nullptr) stack[top++] = root->child;
    while (top > 0)
    {
        RwFrame* f = stack[--top];
        out[n++] = f;
        // The sibling is expanded before the child: pushed last, popped first.
        if (f->child != nullptr) stack[top++] = f->child;
        if (f->next != nullptr) stack[top++] = f->next;
    }
}

// Destroys every hierarchy built so far by a failed read. Ancestors always
// precede their descendants in the array, so walking it backwards only ever
// looks at frames whose hierarchy is still alive.
void destroyBuilt(RwFrame** frames, RwInt32 count)
{
    for (RwInt32 i = count - 1; i >= 0; --i)
        if (RwFrameGetParent(frames[i]) == nullptr) RwFrameDestroyHierarchy(frames[i]);
}
} // namespace

RwPluginRegistry* _rwFrameGetRegistry()
{
    return &frameRegistry;
}

// Creation and destruction ------------------------------------------------------

RwFrame* RwFrameCreate()
{
    auto* frame = static_cast<RwFrame*>(RwFreeListAlloc(globals()->frameFreeList, frameHint));
    if (frame == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    initFrameFields(frame);
    RwPluginRegistryInitObject(&frameRegistry, frame);
    return frame;
}

RwBool RwFrameDestroy(RwFrame* frame)
{
    RwPluginRegistryDeInitObject(&frameRegistry, frame);
    unlinkFromParent(frame);
    leaveDirtyList(frame);
    // The children become roots of their own sub-trees, with no siblings
    // left over from the family they had.
    RwFrame* c = frame->child;
    while (c != nullptr)
    {
        RwFrame* next = c->next;
        c->object.parent = nullptr;
        c->next = nullptr;
        setRootOfSubtree(c, c);
        c = next;
    }
    RwFreeListFree(globals()->frameFreeList, frame);
    return 1;
}

RwBool RwFrameDestroyHierarchy(RwFrame* top)
{
    if (top == nullptr) return 1;
    unlinkFromParent(top);
    releaseSubtree(top, releaseFrame);
    return 1;
}

// Hierarchy -----------------------------------------------------------------------

RwFrame* RwFrameMarkDirty(RwFrame* frame)
{
    RwFrame* root = frame->root;
    if ((root->object.privateFlags & rwFRAMEPRIVATEROOTDIRTY) == 0)
        rwLinkListAddLLLink(dirtyList(), &root->dirtyLink);
    root->object.privateFlags |= rwFRAMEPRIVATEROOTDIRTY;
    frame->object.privateFlags |= rwFRAMEPRIVATEFRAMEDIRTY;
    return frame;
}

RwFrame* RwFrameAddChild(RwFrame* parent, RwFrame* child)
{
    if (RwFrameGetParent(child) != nullptr) RwFrameRemoveChild(child);
    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    setRootOfSubtree(child, parent->root);
    leaveDirtyList(child);
    RwFrameMarkDirty(child);
    return parent;
}

RwFrame* RwFrameRemoveChild(RwFrame* child)
{
    if (RwFrameGetParent(child) == nullptr) return child;
    unlinkFromParent(child);
    setRootOfSubtree(child, child);
    RwFrameMarkDirty(child);
    return child;
}

RwFrame* RwFrameGetRoot(const RwFrame* frame)
{
    return frame->root;
}

RwInt32 RwFrameIsDirty(const RwFrame* frame)
{
    return frame->root->object.privateFlags & rwFRAMEPRIVATEROOTDIRTY;
}

RwMatrix* RwFrameGetWorldMatrix(RwFrame* frame)
{
    RwFrame* root = frame->root;
    if (root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYWORLDSTALE)
    {
        if (root->object.privateFlags & rwFRAMEPRIVATELOCALCHANGED)
            root->worldMatrix = root->localMatrix;
        updateChildren(root);
        root->object.privateFlags &=
            static_cast<RwUInt8>(~(rwFRAMEPRIVATEHIERARCHYWORLDSTALE | rwFRAMEPRIVATELOCALCHANGED));
    }
    return &frame->worldMatrix;
}

RwFrame* RwFrameUpdateRoots(RwFrame* frame)
{
    RwFrame* parent = RwFrameGetParent(frame);
    setRootOfSubtree(frame, parent != nullptr ? parent->root : frame);
    return frame;
}

RwInt32 RwFrameCount(RwFrame* frame)
{
    return countSubtree(frame);
}

RwFrame* RwFrameForAllChildren(RwFrame* frame, RwFrameCallBack callBack, void* data)
{
    RwFrame* c = frame->child;
    while (c != nullptr)
    {
        RwFrame* next = c->next;
        if (callBack(c, data) == nullptr) break;
        c = next;
    }
    return frame;
}

RwFrame* RwFrameForAllObjects(RwFrame* frame, RwFrameObjectCallBack callBack, void* data)
{
    RwLLLink* end = rwLinkListGetTerminator(&frame->objectList);
    RwLLLink* link = rwLinkListGetFirstLLLink(&frame->objectList);
    while (link != end)
    {
        RwLLLink* next = link->next;
        if (callBack(rwLLLinkGetData(link, RwFrameObject, inFrameLink), data) == nullptr) break;
        link = next;
    }
    return frame;
}

RwFrame* RwFrameCloneHierarchy(RwFrame* root)
{
    // Copies in walk order (a frame before its children), each source frame's
    // root naming its copy, so that a copy finds its parent's copy there. Each
    // copy goes to the head of its parent copy's child list, so children end
    // up in reverse order.
    RwFrame* top = nullptr;
    for (RwFrame* source = root; source != nullptr; source = nextBelow(source, root))
    {
        auto* copy = static_cast<RwFrame*>(RwFreeListAlloc(globals()->frameFreeList, frameHint));
        if (copy == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            // Nothing was constructed yet: the copies only go back to the free
            // list, and the source's roots, which named them, are put back.
            if (top != nullptr)
                releaseSubtree(top,
                               [](RwFrame* f) { RwFreeListFree(globals()->frameFreeList, f); });
            RwFrameUpdateRoots(root);
            return nullptr;
        }
        copy->object = source->object;
        copy->object.parent = nullptr;
        // Only the top copy becomes a dirty root, below.
        copy->object.privateFlags &= static_cast<RwUInt8>(~rwFRAMEPRIVATEROOTDIRTY);
        rwLLLinkInitialize(&copy->dirtyLink);
        copy->localMatrix = source->localMatrix;
        copy->worldMatrix = source->worldMatrix;
        rwLinkListInitialize(&copy->objectList);
        copy->child = nullptr;
        copy->next = nullptr;
        if (top == nullptr)
            top = copy;
        else
        {
            RwFrame* parentCopy = RwFrameGetParent(source)->root;
            copy->next = parentCopy->child;
            parentCopy->child = copy;
            copy->object.parent = parentCopy;
        }
        copy->root = top;
        source->root = copy;
    }
    // Plugin data, children before parents.
    forSubtreeChildrenFirst(root,
                            [](RwFrame* source)
                            {
                                RwPluginRegistryInitObject(&frameRegistry, source->root);
                                RwPluginRegistryCopyObject(&frameRegistry, source->root, source);
                            });
    RwFrameMarkDirty(top);
    return top;
}

// Local-matrix edits -----------------------------------------------------------------

RwFrame* RwFrameTranslate(RwFrame* frame, const RwV3d* translation, RwInt32 combine)
{
    if (RwMatrixTranslate(&frame->localMatrix, translation, combine) == nullptr) return nullptr;
    return RwFrameMarkDirty(frame);
}

RwFrame* RwFrameScale(RwFrame* frame, const RwV3d* scale, RwInt32 combine)
{
    if (RwMatrixScale(&frame->localMatrix, scale, combine) == nullptr) return nullptr;
    return RwFrameMarkDirty(frame);
}

RwFrame* RwFrameTransform(RwFrame* frame, const RwMatrix* matrix, RwInt32 combine)
{
    if (RwMatrixTransform(&frame->localMatrix, matrix, combine) == nullptr) return nullptr;
    return RwFrameMarkDirty(frame);
}

RwFrame* RwFrameRotate(RwFrame* frame, const RwV3d* axis, RwReal angle, RwInt32 combine)
{
    if (RwMatrixRotate(&frame->localMatrix, axis, angle, combine) == nullptr) return nullptr;
    return RwFrameMarkDirty(frame);
}

RwFrame* RwFrameOrthonormalize(RwFrame* frame)
{
    RwMatrixOrthonormalize(&frame->localMatrix, &frame->localMatrix);
    return RwFrameMarkDirty(frame);
}

RwFrame* RwFrameSetIdentity(RwFrame* frame)
{
    const RwUInt32 otherFlags = frame->localMatrix.flags;
    _rwMatrixSetIdentity(&frame->localMatrix);
    frame->localMatrix.flags |= otherFlags;
    return RwFrameMarkDirty(frame);
}

// Plugins ------------------------------------------------------------------------------

RwInt32 RwFrameAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&frameRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwFrameAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&frameRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwFrameGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&frameRegistry, pluginID);
}

// Frame objects --------------------------------------------------------------------------

void RwObjectSetFrame(RwFrameObject* object, RwFrame* frame)
{
    if (object->object.parent != nullptr) rwLLLinkRemove(&object->inFrameLink);
    object->object.parent = frame;
    if (frame != nullptr)
    {
        rwLinkListAddLLLink(&frame->objectList, &object->inFrameLink);
        RwFrameMarkDirty(frame);
    }
}

void RwObjectUnlinkFrame(RwFrameObject* object)
{
    if (object->object.parent != nullptr)
    {
        rwLLLinkRemove(&object->inFrameLink);
        // The parent pointer stays; a link to itself makes a later removal
        // (a second unlink, or setting another frame) harmless.
        object->inFrameLink.next = &object->inFrameLink;
        object->inFrameLink.prev = &object->inFrameLink;
    }
}

// Synchronisation --------------------------------------------------------------------------

RwBool RwFrameSyncDirtyList()
{
    // The roots move to a list of our own first: a frame-sync function that
    // marks a frame dirty then puts its root on the engine's list for the
    // next pass instead of on the one being walked.
    RwLinkList pending;
    rwLinkListInitialize(&pending);
    RwLinkList* engineList = dirtyList();
    if (!rwLinkListEmpty(engineList))
    {
        pending.link.next = engineList->link.next;
        pending.link.prev = engineList->link.prev;
        pending.link.next->prev = &pending.link;
        pending.link.prev->next = &pending.link;
        rwLinkListInitialize(engineList);
    }

    while (!rwLinkListEmpty(&pending))
    {
        RwLLLink* link = rwLinkListGetFirstLLLink(&pending);
        rwLLLinkRemove(link);
        // Linked to itself, so that a removal while it is being synchronised
        // changes nothing.
        link->next = link;
        link->prev = link;
        RwFrame* root = rwLLLinkGetData(link, RwFrame, dirtyLink);
        const RwUInt8 flags = root->object.privateFlags;
        if (flags & rwFRAMEPRIVATEHIERARCHYWORLDSTALE)
        {
            if (flags & rwFRAMEPRIVATELOCALCHANGED) root->worldMatrix = root->localMatrix;
            syncObjects(root);
            syncChildren(root, true);
        }
        else
        {
            syncObjects(root);
            syncChildren(root, false);
        }
        root->object.privateFlags &=
            static_cast<RwUInt8>(~(rwFRAMEPRIVATEROOTDIRTY | rwFRAMEPRIVATEFRAMEDIRTY));
    }
    return 1;
}

// Frame lists -------------------------------------------------------------------------------

RwFrameList* RwFrameListInitialize(RwFrameList* list, RwFrame* root)
{
    const RwInt32 count = RwFrameCount(root);
    auto* frames = static_cast<RwFrame**>(
        RwMalloc(sizeof(RwFrame*) * static_cast<std::size_t>(count), listFromHierarchyHint));
    auto* stack = static_cast<RwFrame**>(
        RwMalloc(sizeof(RwFrame*) * static_cast<std::size_t>(count), scratchHint));
    if (frames == nullptr || stack == nullptr)
    {
        if (frames != nullptr) RwFree(frames);
        if (stack != nullptr) RwFree(stack);
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    flatten(root, frames, stack);
    RwFree(stack);
    list->frames = frames;
    list->numFrames = count;
    return list;
}

RwBool RwFrameListFindFrame(const RwFrameList* list, const RwFrame* frame, RwInt32* index)
{
    for (RwInt32 i = 0; i < list->numFrames; ++i)
    {
        if (list->frames[i] == frame)
        {
            *index = i;
            return 1;
        }
    }
    return 0;
}

RwFrameList* RwFrameListDeinitialize(RwFrameList* list)
{
    if (list->numFrames != 0 && list->frames != nullptr) RwFree(list->frames);
    list->frames = nullptr;
    list->numFrames = 0;
    return list;
}

RwUInt32 RwFrameListStreamGetSize(const RwFrameList* list)
{
    RwUInt32 size = 12 + 4 + frameRecordSize * static_cast<RwUInt32>(list->numFrames);
    for (RwInt32 i = 0; i < list->numFrames; ++i)
        size +=
            12 + static_cast<RwUInt32>(RwPluginRegistryGetSize(&frameRegistry, list->frames[i]));
    return size;
}

const RwFrameList* RwFrameListStreamWrite(const RwFrameList* list, RwStream* stream)
{
    const RwUInt32 count = static_cast<RwUInt32>(list->numFrames);
    const RwInt32 countValue = list->numFrames;
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_FRAMELIST, RwFrameListStreamGetSize(list)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, 4 + frameRecordSize * count) ==
            nullptr ||
        RwStreamWriteInt32(stream, &countValue, sizeof(countValue)) == nullptr)
        return nullptr;

    for (RwInt32 i = 0; i < list->numFrames; ++i)
    {
        const RwFrame* f = list->frames[i];
        const RwMatrix& m = f->localMatrix;
        const RwReal values[12] = {m.right.x, m.right.y, m.right.z, m.up.x,  m.up.y,  m.up.z,
                                   m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
        RwInt32 tail[2] = {-1, static_cast<RwInt32>(m.flags)};
        const RwFrame* parent = RwFrameGetParent(f);
        if (parent != nullptr && !RwFrameListFindFrame(list, parent, &tail[0])) tail[0] = -1;
        if (RwStreamWriteReal(stream, values, sizeof(values)) == nullptr ||
            RwStreamWriteInt32(stream, tail, sizeof(tail)) == nullptr)
            return nullptr;
    }
    for (RwInt32 i = 0; i < list->numFrames; ++i)
    {
        if (RwPluginRegistryWriteDataChunks(&frameRegistry, stream, list->frames[i]) == nullptr)
            return nullptr;
    }
    return list;
}

RwFrameList* RwFrameListStreamRead(RwStream* stream, RwFrameList* out)
{
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) return nullptr;
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    RwInt32 count = 0;
    if (length < 4 || RwStreamReadInt32(stream, &count, sizeof(count)) == nullptr)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    // Every record must lie inside the struct, and the struct in the data.
    RwUInt64 left = 0;
    if (count < 0 ||
        static_cast<std::uint64_t>(count) * frameRecordSize > static_cast<std::uint64_t>(length) - 4 ||
        (_rwStreamBytesLeft(stream, &left) && static_cast<std::uint64_t>(count) * frameRecordSize > left))
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }

    RwFrame** frames = nullptr;
    if (count > 0)
    {
        frames = static_cast<RwFrame**>(
            RwMalloc(sizeof(RwFrame*) * static_cast<std::size_t>(count), listFromStreamHint));
        if (frames == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return nullptr;
        }
    }
    auto fail = [&](RwInt32 built) -> RwFrameList*
    {
        destroyBuilt(frames, built);
        if (frames != nullptr) RwFree(frames);
        return nullptr;
    };

    for (RwInt32 i = 0; i < count; ++i)
    {
        RwReal v[12];
        RwInt32 tail[2];
        if (RwStreamReadReal(stream, v, sizeof(v)) == nullptr ||
            RwStreamReadInt32(stream, tail, sizeof(tail)) == nullptr)
            return fail(i);
        const RwInt32 parentIndex = tail[0];
        if (parentIndex >= i)
        {
            RwErrorRecord(rwERRSTREAMEND);
            return fail(i);
        }
        RwFrame* frame = RwFrameCreate();
        if (frame == nullptr) return fail(i);
        RwMatrix& m = frame->localMatrix;
        m.right = RwV3d{v[0], v[1], v[2]};
        m.up = RwV3d{v[3], v[4], v[5]};
        m.at = RwV3d{v[6], v[7], v[8]};
        m.pos = RwV3d{v[9], v[10], v[11]};
        // The stored flags are not trusted: they are derived from the values.
        if (_rwMatrixNormalError(&m) <= readTolerance &&
            RwMatrixOrthogonalError(&m) <= readTolerance &&
            RwMatrixDeterminant(&m) >= readMinDeterminant)
            m.flags = rwMATRIXTYPEORTHONORMAL;
        else
            m.flags &= ~static_cast<RwUInt32>(rwMATRIXTYPEMASK);
        frames[i] = frame;
        if (parentIndex >= 0) RwFrameAddChild(frames[parentIndex], frame);
    }
    // Anything the struct holds beyond the records is not ours to read.
    const std::uint64_t used = 4 + static_cast<std::uint64_t>(count) * frameRecordSize;
    if (used < length && RwStreamSkip(stream, static_cast<RwUInt32>(length - used)) == nullptr)
        return fail(count);

    for (RwInt32 i = 0; i < count; ++i)
    {
        if (RwPluginRegistryReadDataChunks(&frameRegistry, stream, frames[i]) == nullptr)
            return fail(count);
        if (frames[i]->root == frames[i]) RwFrameMarkDirty(frames[i]);
    }
    out->frames = frames;
    out->numFrames = count;
    return out;
}

// Module ---------------------------------------------------------------------------------------

void* _rwFrameOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    frameModuleOffset = offset;
    auto* g = reinterpret_cast<RwFrameGlobals*>(static_cast<char*>(instance) + offset);
    g->frameFreeList = RwFreeListCreateAndPreallocate(
        static_cast<RwUInt32>(frameRegistry.sizeOfStruct), framesPerBlock, frameAlignment, 1,
        &g->frameFreeListRecord, freeListHint);
    if (g->frameFreeList == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    rwLinkListInitialize(&static_cast<RwEngineInstance*>(instance)->dirtyFrameList);
    return instance;
}

void* _rwFrameClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    auto* g = reinterpret_cast<RwFrameGlobals*>(static_cast<char*>(instance) + offset);
    if (g->frameFreeList != nullptr) RwFreeListDestroy(g->frameFreeList);
    g->frameFreeList = nullptr;
    return instance;
}
