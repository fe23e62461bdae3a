/*
 * Creates, links, clones, draws and destroys atomics (a geometry placed by a frame) and clumps,
 * which hold atomics, lights and cameras over a frame hierarchy. Records of both kinds come from
 * free lists made when the module opens, with entries sized from the plugin registries, so plugins
 * must be added before then. An atomic carries its own clump link, while a light or camera carries
 * one in a plugin extension found through an offset looked up at open. Moving a frame only marks
 * an atomic's world sphere as stale, and the sphere is worked out when asked for. Closing the
 * module releases whatever clumps and atomics are left.
 */
#include "engine/world/rpclump.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpworldplugin.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cmath>
#include <cstring>

namespace
{
// The registry starts from the bare record's size. Its sizeOfStruct is read once per open to size
// the free list's entries, so a plugin added while the module is open would have no room in them.
RwPluginRegistry atomicRegistry = rwPluginRegistryMake(sizeof(RwAtomic));
RwPluginRegistry clumpRegistry = rwPluginRegistryMake(sizeof(RwClump));

// Place of this module's globals in the engine's plugin data. It is set on open, and globals()
// must not be used before that.
RwInt32 clumpModuleOffset = -1;
// Raised only at the end of a successful open. While it is zero, creation returns null and close
// does nothing, so a failed open leaves nothing for close to undo.
RwInt32 clumpModuleOpenCount = 0;
// Storage for the two free lists' own records, handed to the create calls on open.
RwFreeList atomicFreeListRecord;
RwFreeList clumpFreeListRecord;

// Where the clump extension sits in lights and cameras for the engine that is
// open; -1 when it was not attached, and then no light or camera joins a clump.
RwInt32 lightExtensionOffset = -1;
RwInt32 cameraExtensionOffset = -1;

// Kept across opens and closes, unlike inWorldQuery, which each successful open sets again from
// this one or to null.
RwAtomicInWorldQuery installedInWorldQuery = nullptr;
RwAtomicInWorldQuery inWorldQuery = nullptr; // valid for the engine that is open

constexpr RwUInt32 atomicHint = rwMEMHINTDUR_OBJECT | rwID_ATOMIC;
constexpr RwUInt32 clumpHint = rwMEMHINTDUR_OBJECT | rwID_CLUMP;
constexpr RwUInt32 atomicFreeListHint = rwMEMHINTDUR_ENGINE | rwID_CLUMP;
constexpr RwUInt32 clumpFreeListHint = rwMEMHINTDUR_ENGINE | rwID_ATOMIC;
constexpr RwUInt32 entriesPerBlock = 128;
// Four bytes were enough for records of 32-bit fields; records holding
// pointers and plugin data need the alignment of their widest field.
constexpr RwUInt32 entryAlignment =
    std::max<RwUInt32>({4, alignof(RwAtomic), alignof(RwClump), rwPLUGINDATAALIGNMENT});
// The id under which the world-object ties extend atomics.
constexpr RwUInt32 worldObjectTiesID = 0x509;

RwClumpGlobals* globals()
{
    return rwEnginePluginData<RwClumpGlobals>(clumpModuleOffset);
}

// The cast holds only while the frame object is the first member of RwAtomic.
RwAtomic* atomicOf(RwFrameObject* object)
{
    return reinterpret_cast<RwAtomic*>(object);
}

// Steps back from the link inside an atomic to the atomic itself. The list's terminator is not
// inside an atomic, so callers must compare against it before calling this.
RwAtomic* atomicOfLink(RwLLLink* link)
{
    return reinterpret_cast<RwAtomic*>(reinterpret_cast<char*>(link) -
                                       offsetof(RwAtomic, inClumpLink));
}

// Constness is dropped here so that the getters taking const lights and cameras can share this.
// The offset must not be negative; the public functions test for that first.
RwClumpObjectExtension* extensionAt(const void* object, RwInt32 offset)
{
    return reinterpret_cast<RwClumpObjectExtension*>(
        const_cast<char*>(static_cast<const char*>(object)) + offset);
}

RwClumpObjectExtension* lightExtension(const RwLight* light)
{
    return extensionAt(light, lightExtensionOffset);
}

RwClumpObjectExtension* cameraExtension(const RwCamera* camera)
{
    return extensionAt(camera, cameraExtensionOffset);
}

// The object whose extension holds `link`, the extension being at `offset`.
template <typename T> T* objectOfLink(RwLLLink* link, RwInt32 offset)
{
    // Two steps back: from the link to the start of its extension, then to the start of the
    // object. With the extension 200 bytes into a light and the link 8 bytes into the extension,
    // the link is at light + 208, and 208 - 8 - 200 gives the light.
    char* extension = reinterpret_cast<char*>(link) - offsetof(RwClumpObjectExtension, inClumpLink);
    return reinterpret_cast<T*>(extension - offset);
}

// With no query in force for the open engine, no atomic counts as being in a world.
bool atomicInWorld(const RwAtomic* atomic)
{
    return inWorldQuery != nullptr && inWorldQuery(atomic);
}

// A frame that has moved in a world has its sector ties worked out again.
void markFrameDirtyInWorld(RwAtomic* atomic)
{
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (frame != nullptr && atomicInWorld(atomic)) RwFrameMarkDirty(frame);
}

// Everything of an atomic's destruction but leaving its clump.
void releaseAtomic(RwAtomic* atomic)
{
    // Plugin destructors run first, while the geometry, frame and instance data they may look at
    // are still in place.
    RwPluginRegistryDeInitObject(&atomicRegistry, atomic);
    if (atomic->instanceData != nullptr) RwResourcesFreeEntry(atomic->instanceData);
    atomic->instanceData = nullptr;
    if (atomic->geometry != nullptr)
    {
        RwGeometry* geometry = atomic->geometry;
        // The pointer is cleared before the reference is given up, so that the atomic never names
        // a geometry that may just have been freed.
        atomic->geometry = nullptr;
        RwGeometryDestroy(geometry);
        markFrameDirtyInWorld(atomic);
    }
    // The frame is unlinked after the geometry, because marking it dirty above needs it. It must
    // still happen before the record is freed, or the frame would keep a link into freed memory.
    if (RwAtomicGetFrame(atomic) != nullptr) RwObjectUnlinkFrame(&atomic->object);
    RwFreeListFree(globals()->atomicFreeList, atomic);
}

// Everything of a clump's destruction: its plugins, atomics, lights, cameras
// and frame hierarchy, then the clump.
void releaseClump(RwClump* clump)
{
    // The caller must already have taken the clump out of its world, as nothing below touches
    // inWorldLink.
    RwPluginRegistryDeInitObject(&clumpRegistry, clump);

    RwLLLink* end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->atomicList); link != end;)
    {
        // The next link is read before the release, since the current one lies inside the record
        // being freed.
        RwLLLink* next = link->next;
        releaseAtomic(atomicOfLink(link));
        link = next;
    }
    // The atomics were freed without being unlinked one by one, so the list head still points into
    // freed records until it is reset here.
    rwLinkListInitialize(&clump->atomicList);

    end = rwLinkListGetTerminator(&clump->lightList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->lightList); link != end;)
    {
        RwLLLink* next = link->next;
        auto* light = objectOfLink<RwLight>(link, lightExtensionOffset);
        rwLLLinkRemove(link);
        // Clearing the owner before RwLightDestroy makes destructExtension find nothing to do.
        // Otherwise it would take the light out of the list a second time.
        lightExtension(light)->clump = nullptr;
        rwLLLinkInitialize(link);
        RwLightDestroy(light);
        link = next;
    }

    end = rwLinkListGetTerminator(&clump->cameraList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->cameraList); link != end;)
    {
        RwLLLink* next = link->next;
        auto* camera = objectOfLink<RwCamera>(link, cameraExtensionOffset);
        rwLLLinkRemove(link);
        cameraExtension(camera)->clump = nullptr;
        rwLLLinkInitialize(link);
        RwCameraDestroy(camera);
        link = next;
    }

    // The frames go after the objects, so that atomics have unlinked themselves from frames that
    // still exist.
    if (RwClumpGetFrame(clump) != nullptr) RwFrameDestroyHierarchy(RwClumpGetFrame(clump));
    RwFreeListFree(globals()->clumpFreeList, clump);
}

// Copy of an atomic without frame or clump, sharing the source's geometry.
RwAtomic* cloneAtomic(const RwAtomic* source)
{
    RwAtomic* copy = RwAtomicCreate();
    if (copy == nullptr) return nullptr;
    copy->object.object.type = source->object.object.type;
    copy->object.object.subType = source->object.object.subType;
    copy->object.object.flags = source->object.object.flags;
    // The world sphere is not copied, so the copy starts with it marked stale whatever the state
    // of the source's.
    copy->object.object.privateFlags =
        source->object.object.privateFlags | rwATOMICPRIVATEWORLDBOUNDDIRTY;
    if (source->geometry != nullptr && RwAtomicSetGeometry(copy, source->geometry, 0) == nullptr)
    {
        RwAtomicDestroy(copy);
        return nullptr;
    }
    // This must follow RwAtomicSetGeometry, which, called with no flags, replaces the sphere with
    // that of the first morph target. The source may have an interpolated sphere or one of its
    // own.
    copy->boundingSphere = source->boundingSphere;
    copy->renderCallback = source->renderCallback;
    copy->pipeline = source->pipeline;
    copy->interpolator = source->interpolator;
    RwPluginRegistryCopyObject(&atomicRegistry, copy, source);
    return copy;
}

// Whether `frame` lies in the hierarchy below (or at) `top`.
bool frameIsBelow(const RwFrame* frame, const RwFrame* top)
{
    // Climbs parent by parent, so the cost is the frame's depth. A frame counts as below itself,
    // and a null frame gives false.
    for (const RwFrame* f = frame; f != nullptr; f = RwFrameGetParent(f))
        if (f == top) return true;
    return false;
}

// A null clump is what marks the object as being in no list; the add, remove and destruct
// functions all rely on it.
void* constructExtension(void* object, RwInt32 offset, RwInt32)
{
    RwClumpObjectExtension* extension = extensionAt(object, offset);
    extension->clump = nullptr;
    rwLLLinkInitialize(&extension->inClumpLink);
    return object;
}

// A light or camera destroyed while its clump keeps it (by the game, or by
// its module's close, which comes before the clump module's) leaves the
// clump's list, so that the clump never reaches freed memory.
void* destructExtension(void* object, RwInt32 offset, RwInt32)
{
    RwClumpObjectExtension* extension = extensionAt(object, offset);
    if (extension->clump != nullptr)
    {
        rwLLLinkRemove(&extension->inClumpLink);
        rwLLLinkInitialize(&extension->inClumpLink);
        extension->clump = nullptr;
    }
    return object;
}

// Membership is deliberately not copied: the copy keeps the empty extension its constructor made.
// Copying the links would make two objects claim one place in the clump's list.
void* copyExtension(void* dst, const void*, RwInt32, RwInt32)
{
    return dst;
}

void destroyLeftOverClump(void* entry, void*)
{
    releaseClump(static_cast<RwClump*>(entry));
}

void destroyLeftOverAtomic(void* entry, void*)
{
    releaseAtomic(static_cast<RwAtomic*>(entry));
}

// Walks the whole list on each call, as no count is stored; an empty list gives 0.
RwInt32 countList(RwLinkList* list)
{
    RwInt32 n = 0;
    RwLLLink* end = rwLinkListGetTerminator(list);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != end; link = link->next)
        ++n;
    return n;
}
} // namespace

// Atomics -------------------------------------------------------------------------------

RwFrameObject* RwAtomicDefaultSyncCallback(RwFrameObject* object)
{
    RwAtomic* atomic = atomicOf(object);
    // A pending morph change is folded into the local sphere first. The world sphere is then only
    // marked, and RwAtomicGetWorldBoundingSphere does the transform when someone needs it.
    if (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE)
        RwAtomicUpdateMorphBoundingSphere(atomic);
    atomic->object.object.privateFlags |= rwATOMICPRIVATEWORLDBOUNDDIRTY;
    return object;
}

RwAtomic* RwAtomicDefaultRenderCallback(RwAtomic* atomic)
{
    // Until the device's pipelines are made at engine start there is no
    // default pipeline, and nothing is drawn: the render fails.
    RwPipeline* pipeline = atomic->pipeline;
    // The atomic's own pipeline takes precedence, and the device's current one is used only when
    // it has none.
    if (pipeline == nullptr)
    {
        const RwPipelineGlobals* pipelines = _rwPipelineGetGlobals();
        if (pipelines != nullptr) pipeline = pipelines->currentAtomicPipeline;
    }
    if (RwPipelineExecute(pipeline, atomic, 1) == nullptr) return nullptr;
    return atomic;
}

RwAtomic* RwAtomicCreate()
{
    if (clumpModuleOpenCount == 0) return nullptr;
    auto* atomic = static_cast<RwAtomic*>(RwFreeListAlloc(globals()->atomicFreeList, atomicHint));
    if (atomic == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Clears only the base record. Plugin data beyond it keeps whatever the free list's memory
    // held until the plugins' constructors run.
    std::memset(static_cast<void*>(atomic), 0, sizeof(RwAtomic));
    atomic->object.object.type = rwOBJTYPEATOMIC;
    atomic->object.object.subType = 0;
    atomic->object.object.flags = rwATOMICCOLLISIONTEST | rwATOMICRENDER;
    atomic->object.object.privateFlags = rwATOMICPRIVATEWORLDBOUNDDIRTY;
    atomic->object.object.parent = nullptr;
    // An unattached frame link points at itself, making a ring of one.
    atomic->object.inFrameLink.next = &atomic->object.inFrameLink;
    atomic->object.inFrameLink.prev = &atomic->object.inFrameLink;
    atomic->object.sync = RwAtomicDefaultSyncCallback;
    atomic->renderCallback = RwAtomicDefaultRenderCallback;
    rwLLLinkInitialize(&atomic->inClumpLink);
    // Both parts start dirty, so the first sync or world sphere request takes the sphere from the
    // geometry, if one has been set by then.
    atomic->interpolator.flags = rwINTERPOLATORDIRTYINSTANCE | rwINTERPOLATORDIRTYSPHERE;
    atomic->interpolator.startMorphTarget = 0;
    atomic->interpolator.endMorphTarget = 0;
    atomic->interpolator.time = 1.0f;
    atomic->interpolator.recipTime = 1.0f;
    atomic->interpolator.position = 0.0f;
    rwLinkListInitialize(&atomic->sectorTies);
    if (RwPluginRegistryInitObject(&atomicRegistry, atomic) == nullptr)
    {
        // The atomic has no geometry, frame or clump yet, so handing back the record is enough.
        RwFreeListFree(globals()->atomicFreeList, atomic);
        return nullptr;
    }
    return atomic;
}

RwBool RwAtomicDestroy(RwAtomic* atomic)
{
    // An atomic destroyed on its own leaves its clump first, so that the clump
    // never lists a freed atomic.
    if (atomic->clump != nullptr) RwClumpRemoveAtomic(atomic->clump, atomic);
    releaseAtomic(atomic);
    return 1;
}

RwAtomic* RwAtomicSetGeometry(RwAtomic* atomic, RwGeometry* geometry, RwUInt32 flags)
{
    // Setting the same geometry again changes nothing: no reference is taken and the sphere is
    // left alone, whatever the flags.
    if (geometry == atomic->geometry) return atomic;
    // The new reference is taken before the old one is dropped, so a failure here leaves the
    // atomic with its old geometry intact.
    if (geometry != nullptr && RwGeometryAddRef(geometry) == nullptr) return nullptr;
    if (atomic->geometry != nullptr) RwGeometryDestroy(atomic->geometry);
    atomic->geometry = geometry;
    if ((flags & rwATOMICSAMEBOUNDINGSPHERE) == 0)
    {
        if (geometry != nullptr && geometry->numMorphTargets > 0)
            atomic->boundingSphere = geometry->morphTargets[0].boundingSphere;
        markFrameDirtyInWorld(atomic);
    }
    return atomic;
}

RwAtomic* RwAtomicSetFrame(RwAtomic* atomic, RwFrame* frame)
{
    RwObjectSetFrame(&atomic->object, frame);
    // The new frame may already be clean, in which case its state alone would not show that the
    // cached world sphere belongs to the old frame.
    atomic->object.object.privateFlags |= rwATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

const RwBoundingSphere* RwAtomicGetWorldBoundingSphere(RwAtomic* atomic)
{
    // This comes before the stale test below because the update itself sets
    // rwATOMICPRIVATEWORLDBOUNDDIRTY; done later, a changed morph could return the old world
    // sphere.
    if (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE)
        RwAtomicUpdateMorphBoundingSphere(atomic);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    RwUInt8& privateFlags = atomic->object.object.privateFlags;
    if (frame == nullptr)
    {
        // Without a frame the atomic's space is the world's.
        atomic->worldBoundingSphere = atomic->boundingSphere;
        privateFlags &= static_cast<RwUInt8>(~rwATOMICPRIVATEWORLDBOUNDDIRTY);
        return &atomic->worldBoundingSphere;
    }
    // The cached sphere is good only if both hold: the frame has no change waiting, and nothing
    // has marked the sphere stale since it was last worked out.
    if (!RwFrameIsDirty(frame) && (privateFlags & rwATOMICPRIVATEWORLDBOUNDDIRTY) == 0)
        return &atomic->worldBoundingSphere;

    const RwMatrix* matrix = RwFrameGetWorldMatrix(frame);
    RwV3dTransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center,
                        matrix);
    RwReal radius = atomic->boundingSphere.radius;
    // All the orthonormal bits must be set for the radius to pass unchanged. Otherwise it grows by
    // the longest axis: squared lengths of 4, 1 and 1 give a factor of 2, so a radius of 3 becomes
    // 6. The root is taken once, after the largest square is known.
    if ((matrix->flags & rwMATRIXTYPEORTHONORMAL) != rwMATRIXTYPEORTHONORMAL)
    {
        const RwReal largest = std::max({RwV3dDotProduct(&matrix->right, &matrix->right),
                                         RwV3dDotProduct(&matrix->up, &matrix->up),
                                         RwV3dDotProduct(&matrix->at, &matrix->at)});
        radius *= std::sqrt(largest);
    }
    atomic->worldBoundingSphere.radius = radius;
    privateFlags &= static_cast<RwUInt8>(~rwATOMICPRIVATEWORLDBOUNDDIRTY);
    return &atomic->worldBoundingSphere;
}

RwAtomic* RwAtomicUpdateMorphBoundingSphere(RwAtomic* atomic)
{
    const RwGeometry* geometry = atomic->geometry;
    // The dirty flag stays set on this path, so the sphere is worked out later, once a geometry
    // with morph targets is there.
    if (geometry == nullptr || geometry->numMorphTargets < 1) return atomic;
    const RwInt32 n = geometry->numMorphTargets;
    const RwInt32 s = atomic->interpolator.startMorphTarget;
    const RwInt32 e = atomic->interpolator.endMorphTarget;
    const auto inRange = [n](RwInt32 i) { return i >= 0 && i < n; };
    // Morph target numbers may not fit the geometry, for instance after it was exchanged for one
    // with fewer targets. The first target then stands in, which the count test above guarantees
    // to exist.
    if (!inRange(s) || !inRange(e))
        atomic->boundingSphere = geometry->morphTargets[0].boundingSphere;
    else if (s == e)
        atomic->boundingSphere = geometry->morphTargets[s].boundingSphere;
    else
    {
        const RwBoundingSphere& a = geometry->morphTargets[s].boundingSphere;
        const RwBoundingSphere& b = geometry->morphTargets[e].boundingSphere;
        // The fraction is not clamped. A position of 0.5 with a recipTime of 0.5 gives t = 0.25,
        // and radii of 2 and 6 then blend to 2 + 4 * 0.25 = 3.
        const RwReal t = atomic->interpolator.position * atomic->interpolator.recipTime;
        atomic->boundingSphere.center.x = a.center.x + (b.center.x - a.center.x) * t;
        atomic->boundingSphere.center.y = a.center.y + (b.center.y - a.center.y) * t;
        atomic->boundingSphere.center.z = a.center.z + (b.center.z - a.center.z) * t;
        atomic->boundingSphere.radius = a.radius + (b.radius - a.radius) * t;
    }
    atomic->interpolator.flags &= ~rwINTERPOLATORDIRTYSPHERE;
    atomic->object.object.privateFlags |= rwATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

RwInt32 RwAtomicAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&atomicRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwAtomicAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                RwPluginDataChunkWriteCallBack writeCB,
                                RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&atomicRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwAtomicSetPluginStreamAlways(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryAddAlwaysCallBack(&atomicRegistry, pluginID, alwaysCB);
}

RwInt32 RwAtomicSetPluginStreamRights(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB)
{
    return RwPluginRegistryAddRightsCallBack(&atomicRegistry, pluginID, rightsCB);
}

RwInt32 RwAtomicGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&atomicRegistry, pluginID);
}

RwPluginRegistry* _rwAtomicGetRegistry()
{
    return &atomicRegistry;
}

// Takes effect at the next module open, and then only if the world-object ties are attached to
// atomics; an engine already open keeps the query it has.
void _rwAtomicSetInWorldQuery(RwAtomicInWorldQuery query)
{
    installedInWorldQuery = query;
}

// Clumps --------------------------------------------------------------------------------

RwClump* RwClumpDefaultCallBack(RwClump* clump)
{
    return clump;
}

RwClump* RwClumpCreate()
{
    // Returns null without recording an error when the module is not open, whereas running out of
    // memory does record one.
    if (clumpModuleOpenCount == 0) return nullptr;
    auto* clump = static_cast<RwClump*>(RwFreeListAlloc(globals()->clumpFreeList, clumpHint));
    if (clump == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    std::memset(static_cast<void*>(clump), 0, sizeof(RwClump));
    clump->object.type = rwOBJTYPECLUMP;
    clump->object.parent = nullptr;
    rwLinkListInitialize(&clump->atomicList);
    rwLinkListInitialize(&clump->lightList);
    rwLinkListInitialize(&clump->cameraList);
    rwLLLinkInitialize(&clump->inWorldLink);
    clump->callback = RwClumpDefaultCallBack;
    if (RwPluginRegistryInitObject(&clumpRegistry, clump) == nullptr)
    {
        RwFreeListFree(globals()->clumpFreeList, clump);
        return nullptr;
    }
    return clump;
}

RwBool RwClumpDestroy(RwClump* clump)
{
    // A clump still listed by a world would leave a dangling link there.
    assert(clump->inWorldLink.next == nullptr && "remove the clump from its world first");
    releaseClump(clump);
    return 1;
}

// Copies the frame hierarchy, then the atomics, then the plugin data. Lights and cameras are not
// copied, and the clone belongs to no world. On failure the source is left as it was, and
// everything built so far goes with the clone.
RwClump* RwClumpClone(RwClump* source)
{
    RwClump* clone = RwClumpCreate();
    if (clone == nullptr) return nullptr;

    RwFrame* sourceRoot = RwClumpGetFrame(source);
    if (sourceRoot != nullptr)
    {
        RwFrame* copyRoot = RwFrameCloneHierarchy(sourceRoot);
        if (copyRoot == nullptr)
        {
            releaseClump(clone);
            return nullptr;
        }
        // From here the clone owns the copied hierarchy, so releasing it on a later failure frees
        // the frames as well.
        RwClumpSetFrame(clone, copyRoot);
    }

    // While the hierarchy is being copied each source frame's root names its
    // copy. An atomic outside the clump's hierarchy has no copy to go to.
    bool copied = true;
    RwLLLink* end = rwLinkListGetTerminator(&source->atomicList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&source->atomicList); link != end;
         link = link->next)
    {
        RwAtomic* atomic = atomicOfLink(link);
        RwFrame* frame = RwAtomicGetFrame(atomic);
        // One atomic without a frame in the hierarchy fails the whole clone, and so does any
        // atomic in a clump that has no frame.
        if (frame == nullptr || sourceRoot == nullptr || !frameIsBelow(frame, sourceRoot))
        {
            RwErrorRecord(rwWORLDERRORPLUGINID, rwERRCLUMPATOMICNOFRAME);
            copied = false;
            break;
        }
        RwAtomic* copy = cloneAtomic(atomic);
        if (copy == nullptr)
        {
            copied = false;
            break;
        }
        // Here root is the matching frame in the copy, not the top of the source hierarchy. This
        // works only before RwFrameUpdateRoots below.
        RwAtomicSetFrame(copy, frame->root);
        RwClumpAddAtomic(clone, copy);
    }
    // Runs on failure too. Without it the source's frames would go on naming frames of the copy as
    // their roots, even after the copy was released.
    if (sourceRoot != nullptr) RwFrameUpdateRoots(sourceRoot);

    if (!copied)
    {
        releaseClump(clone);
        return nullptr;
    }
    clone->callback = source->callback;
    RwPluginRegistryCopyObject(&clumpRegistry, clone, source);
    return clone;
}

RwClump* RwClumpRender(RwClump* clump)
{
    RwClump* result = clump;
    RwLLLink* end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->atomicList); link != end;)
    {
        RwLLLink* next = link->next;
        RwAtomic* atomic = atomicOfLink(link);
        if (atomic->object.object.flags & rwATOMICRENDER)
        {
            if (RwAtomicGetFrame(atomic) != nullptr)
                RwFrameGetWorldMatrix(RwAtomicGetFrame(atomic));
            // A failed atomic does not stop the rest from being drawn; it only turns the clump's
            // result into null.
            if (atomic->renderCallback(atomic) == nullptr) result = nullptr;
        }
        link = next;
    }
    return result;
}

RwClump* RwClumpForAllAtomics(RwClump* clump, RwAtomicCallBack callback, void* data)
{
    RwLLLink* end = rwLinkListGetTerminator(&clump->atomicList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->atomicList); link != end;)
    {
        // Taken before the call, so the callback may remove or destroy the atomic it is given. It
        // must not remove the following one, whose link is already held here.
        RwLLLink* next = link->next;
        // A null return ends the walk early, but the caller still gets the clump back and cannot
        // tell the difference.
        if (callback(atomicOfLink(link), data) == nullptr) break;
        link = next;
    }
    return clump;
}

RwClump* RwClumpForAllLights(RwClump* clump, RwLightCallBack callback, void* data)
{
    RwLLLink* end = rwLinkListGetTerminator(&clump->lightList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->lightList); link != end;)
    {
        RwLLLink* next = link->next;
        if (callback(objectOfLink<RwLight>(link, lightExtensionOffset), data) == nullptr) break;
        link = next;
    }
    return clump;
}

RwClump* RwClumpForAllCameras(RwClump* clump, RwCameraCallBack callback, void* data)
{
    RwLLLink* end = rwLinkListGetTerminator(&clump->cameraList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&clump->cameraList); link != end;)
    {
        RwLLLink* next = link->next;
        if (callback(objectOfLink<RwCamera>(link, cameraExtensionOffset), data) == nullptr) break;
        link = next;
    }
    return clump;
}

RwClump* RwClumpAddAtomic(RwClump* clump, RwAtomic* atomic)
{
    // An atomic is in one clump at most, since it has a single link. Adding it to the clump it is
    // already in takes it out and links it afresh.
    if (atomic->clump != nullptr) RwClumpRemoveAtomic(atomic->clump, atomic);
    rwLinkListAddLLLink(&clump->atomicList, &atomic->inClumpLink);
    atomic->clump = clump;
    return clump;
}

RwClump* RwClumpRemoveAtomic(RwClump* clump, RwAtomic* atomic)
{
    // An atomic of another clump, or of none, is refused with null and left untouched.
    if (atomic->clump != clump) return nullptr;
    rwLLLinkRemove(&atomic->inClumpLink);
    rwLLLinkInitialize(&atomic->inClumpLink);
    atomic->clump = nullptr;
    return clump;
}

RwClump* RwClumpAddLight(RwClump* clump, RwLight* light)
{
    // Without the extension there is nowhere to keep the link, and a negative offset would address
    // memory in front of the light.
    if (lightExtensionOffset < 0) return nullptr;
    RwClumpObjectExtension* extension = lightExtension(light);
    if (extension->clump != nullptr) RwClumpRemoveLight(extension->clump, light);
    rwLinkListAddLLLink(&clump->lightList, &extension->inClumpLink);
    extension->clump = clump;
    return clump;
}

RwClump* RwClumpRemoveLight(RwClump* clump, RwLight* light)
{
    if (lightExtensionOffset < 0) return nullptr;
    RwClumpObjectExtension* extension = lightExtension(light);
    if (extension->clump != clump) return nullptr;
    rwLLLinkRemove(&extension->inClumpLink);
    rwLLLinkInitialize(&extension->inClumpLink);
    extension->clump = nullptr;
    return clump;
}

RwClump* RwClumpAddCamera(RwClump* clump, RwCamera* camera)
{
    if (cameraExtensionOffset < 0) return nullptr;
    RwClumpObjectExtension* extension = cameraExtension(camera);
    if (extension->clump != nullptr) RwClumpRemoveCamera(extension->clump, camera);
    rwLinkListAddLLLink(&clump->cameraList, &extension->inClumpLink);
    extension->clump = clump;
    return clump;
}

RwClump* RwClumpRemoveCamera(RwClump* clump, RwCamera* camera)
{
    if (cameraExtensionOffset < 0) return nullptr;
    // The extension's own record of its clump decides membership, so no list has to be searched.
    RwClumpObjectExtension* extension = cameraExtension(camera);
    if (extension->clump != clump) return nullptr;
    rwLLLinkRemove(&extension->inClumpLink);
    rwLLLinkInitialize(&extension->inClumpLink);
    extension->clump = nullptr;
    return clump;
}

RwInt32 RwClumpGetNumAtomics(RwClump* clump)
{
    return countList(&clump->atomicList);
}

RwInt32 RwClumpGetNumLights(RwClump* clump)
{
    return countList(&clump->lightList);
}

RwInt32 RwClumpGetNumCameras(RwClump* clump)
{
    return countList(&clump->cameraList);
}

RwClump* RwLightGetClump(const RwLight* light)
{
    return lightExtensionOffset < 0 ? nullptr : lightExtension(light)->clump;
}

RwClump* RwCameraGetClump(const RwCamera* camera)
{
    return cameraExtensionOffset < 0 ? nullptr : cameraExtension(camera)->clump;
}

RwInt32 RwClumpAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&clumpRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwClumpAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&clumpRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwClumpGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&clumpRegistry, pluginID);
}

RwPluginRegistry* _rwClumpGetRegistry()
{
    return &clumpRegistry;
}

// Module ---------------------------------------------------------------------------------

void* RwClumpModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Must be stored before globals() is called, which finds the module's data through it.
    clumpModuleOffset = offset;
    RwClumpGlobals* g = globals();
    g->atomicFreeList = RwFreeListCreateAndPreallocate(
        static_cast<RwUInt32>(atomicRegistry.sizeOfStruct), entriesPerBlock, entryAlignment, 1,
        &atomicFreeListRecord, atomicFreeListHint);
    if (g->atomicFreeList == nullptr) return nullptr;
    g->clumpFreeList = RwFreeListCreateAndPreallocate(
        static_cast<RwUInt32>(clumpRegistry.sizeOfStruct), entriesPerBlock, entryAlignment, 1,
        &clumpFreeListRecord, clumpFreeListHint);
    if (g->clumpFreeList == nullptr)
    {
        // Undoes the first list so that a failed open leaves neither behind; the open count has
        // not been raised yet.
        RwFreeListDestroy(g->atomicFreeList);
        g->atomicFreeList = nullptr;
        return nullptr;
    }
    // The registries are complete now; what was attached to this engine
    // decides where the extensions are and whether atomics can be in worlds.
    lightExtensionOffset = RwLightGetPluginOffset(rwID_CLUMPEXTENSION);
    cameraExtensionOffset = RwCameraGetPluginOffset(rwID_CLUMPEXTENSION);
    inWorldQuery =
        RwAtomicGetPluginOffset(worldObjectTiesID) >= 0 ? installedInWorldQuery : nullptr;
    ++clumpModuleOpenCount;
    return instance;
}

void* RwClumpModuleClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    if (clumpModuleOpenCount == 0) return instance;
    RwClumpGlobals* g = globals();
    // Clumps go first, because each one releases its own atomics. The second pass then meets only
    // atomics outside any clump; in the other order the clumps would walk lists of freed atomics.
    RwFreeListForAllUsed(g->clumpFreeList, destroyLeftOverClump, nullptr);
    RwFreeListForAllUsed(g->atomicFreeList, destroyLeftOverAtomic, nullptr);
    RwFreeListDestroy(g->clumpFreeList);
    RwFreeListDestroy(g->atomicFreeList);
    g->clumpFreeList = nullptr;
    g->atomicFreeList = nullptr;
    --clumpModuleOpenCount;
    return instance;
}

RwInt32 _rwClumpModuleOpenCount()
{
    return clumpModuleOpenCount;
}

// Must run before the module opens, which looks both offsets up by plugin id. Both registrations
// are attempted even if the first fails, and the result is true only when both succeed.
RwBool RwClumpRegisterExtensions()
{
    const RwInt32 camera = RwCameraAddPlugin(sizeof(RwClumpObjectExtension), rwID_CLUMPEXTENSION,
                                             constructExtension, destructExtension, copyExtension);
    const RwInt32 light = RwLightAddPlugin(sizeof(RwClumpObjectExtension), rwID_CLUMPEXTENSION,
                                           constructExtension, destructExtension, copyExtension);
    return camera >= 0 && light >= 0;
}
