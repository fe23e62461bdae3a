// Frames: transform hierarchies with lazily derived world matrices, the heads
// of the objects hung on them, and frame lists with their stream chunk.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"

struct RwFrame
{
    RwObjectHeader object; // type 0; parent is the parent frame or null
    RwLLLink dirtyLink;    // in the engine's dirty-frame list, while a dirty root
    RwMatrix localMatrix;  // relative to the parent
    RwMatrix worldMatrix;  // local x parent's world, valid when not dirty
    RwLinkList objectList; // frame objects, most recently attached first
    RwFrame* child;        // first child
    RwFrame* next;         // next sibling
    RwFrame* root;         // top of the hierarchy; a frame without parent is its own
};

// Private flags of a frame.
enum RwFramePrivateFlag : RwUInt8
{
    rwFRAMEPRIVATEHIERARCHYWORLDSTALE = 0x01,   // root: some world matrix is out of date
    rwFRAMEPRIVATEHIERARCHYOBJECTSSTALE = 0x02, // root: objects not told of the change
    rwFRAMEPRIVATELOCALCHANGED = 0x04,          // world matrices from here down need recomputing
    rwFRAMEPRIVATETELLOBJECTS = 0x08,           // the frame's objects must be told
};
constexpr RwUInt8 rwFRAMEPRIVATEROOTDIRTY =
    rwFRAMEPRIVATEHIERARCHYWORLDSTALE | rwFRAMEPRIVATEHIERARCHYOBJECTSSTALE;
constexpr RwUInt8 rwFRAMEPRIVATEFRAMEDIRTY = rwFRAMEPRIVATELOCALCHANGED | rwFRAMEPRIVATETELLOBJECTS;

// Head of every object hung on a frame (camera, light, atomic).
struct RwFrameObject;
using RwFrameObjectSyncFunction = RwFrameObject* (*)(RwFrameObject* object);

struct RwFrameObject
{
    RwObjectHeader object;          // parent is the frame or null
    RwLLLink inFrameLink;           // in the frame's object list
    RwFrameObjectSyncFunction sync; // the object's hierarchy has changed
};

// A hierarchy flattened in its fixed visiting order: a frame, then its later
// siblings each expanded the same way, then its children. Parents always come
// before their children; clump files name frames by their index here.
struct RwFrameList
{
    RwFrame** frames;
    RwInt32 numFrames;
};

using RwFrameCallBack = RwFrame* (*)(RwFrame* frame, void* data);
using RwFrameObjectCallBack = RwFrameObject* (*)(RwFrameObject* object, void* data);

RwFrame* RwFrameCreate();
RwBool RwFrameDestroy(RwFrame* frame);
RwBool RwFrameDestroyHierarchy(RwFrame* frame);
RwFrame* RwFrameAddChild(RwFrame* parent, RwFrame* child);
RwFrame* RwFrameRemoveChild(RwFrame* child);
RwFrame* RwFrameGetRoot(const RwFrame* frame);
RwInt32 RwFrameIsDirty(const RwFrame* frame);
RwMatrix* RwFrameGetWorldMatrix(RwFrame* frame);
RwFrame* RwFrameMarkDirty(RwFrame* frame);

RwFrame* RwFrameTranslate(RwFrame* frame, const RwV3d* translation, RwInt32 combine);
RwFrame* RwFrameScale(RwFrame* frame, const RwV3d* scale, RwInt32 combine);
RwFrame* RwFrameTransform(RwFrame* frame, const RwMatrix* matrix, RwInt32 combine);
RwFrame* RwFrameRotate(RwFrame* frame, const RwV3d* axis, RwReal angle, RwInt32 combine);
RwFrame* RwFrameOrthonormalize(RwFrame* frame);
RwFrame* RwFrameSetIdentity(RwFrame* frame);

RwFrame* RwFrameForAllChildren(RwFrame* frame, RwFrameCallBack callBack, void* data);
RwFrame* RwFrameForAllObjects(RwFrame* frame, RwFrameObjectCallBack callBack, void* data);
RwFrame* RwFrameCloneHierarchy(RwFrame* root);
RwFrame* RwFrameUpdateRoots(RwFrame* frame);
RwInt32 RwFrameCount(RwFrame* frame);

inline RwFrame* RwFrameGetParent(const RwFrame* frame)
{
    return static_cast<RwFrame*>(frame->object.parent);
}
inline RwMatrix* RwFrameGetMatrix(RwFrame* frame)
{
    return &frame->localMatrix;
}

// Plugins on frames (registered before the engine opens).
RwInt32 RwFrameAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwFrameAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwFrameGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwFrameGetRegistry();

// Frame objects.
void RwObjectSetFrame(RwFrameObject* object, RwFrame* frame);
void RwObjectUnlinkFrame(RwFrameObject* object);
inline RwFrame* RwFrameObjectGetFrame(const RwFrameObject* object)
{
    return static_cast<RwFrame*>(object->object.parent);
}

// Brings every dirty hierarchy up to date and tells the objects on it.
RwBool RwFrameSyncDirtyList();

// Frame lists and chunk 0x0e.
RwFrameList* RwFrameListInitialize(RwFrameList* list, RwFrame* root);
RwBool RwFrameListFindFrame(const RwFrameList* list, const RwFrame* frame, RwInt32* index);
RwFrameList* RwFrameListDeinitialize(RwFrameList* list);
RwUInt32 RwFrameListStreamGetSize(const RwFrameList* list);
const RwFrameList* RwFrameListStreamWrite(const RwFrameList* list, RwStream* stream);
RwFrameList* RwFrameListStreamRead(RwStream* stream, RwFrameList* out);

// Core module 0x403.
struct RwFrameGlobals
{
    RwFreeList* frameFreeList; // points at the record below
    RwFreeList frameFreeListRecord;
};

void* _rwFrameOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwFrameClose(void* instance, RwInt32 offset, RwInt32 size);
