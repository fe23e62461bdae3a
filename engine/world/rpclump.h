// Atomics and clumps: renderable instances of geometry placed by frames, and
// the groups of atomics, lights and cameras on one frame hierarchy that model
// files hold; their plugin registries, rendering, cloning and destruction, and
// the clump module.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwpipeline.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"

struct RwAtomic;
struct RwClump;

using RwAtomicCallBackRender = RwAtomic* (*)(RwAtomic* atomic);
using RwClumpCallBack = RwClump* (*)(RwClump* clump);
using RwAtomicCallBack = RwAtomic* (*)(RwAtomic* atomic, void* data);
using RwLightCallBack = RwLight* (*)(RwLight* light, void* data);
using RwCameraCallBack = RwCamera* (*)(RwCamera* camera, void* data);

// Which morph targets an atomic's geometry is taken between, and where.
struct RwInterpolator
{
    RwInt32 flags;
    RwInt16 startMorphTarget;
    RwInt16 endMorphTarget;
    RwReal time;
    RwReal recipTime;
    RwReal position;
};

enum RwInterpolatorFlag : RwInt32
{
    rwINTERPOLATORDIRTYINSTANCE = 0x01, // the pipeline must instance again
    rwINTERPOLATORDIRTYSPHERE = 0x02,   // the local bounding sphere must be re-interpolated
    rwINTERPOLATORNOFRAMEDIRTY = 0x04,  // changes do not mark the frame dirty
};

struct RwAtomic
{
    // Its sync function is the atomic's frame-sync callback: run when the world
    // matrix of the atomic's frame changed.
    RwFrameObject object; // type 1
    RwResourceEntry* instanceData;
    RwGeometry* geometry;                 // one reference held
    RwBoundingSphere boundingSphere;      // in the frame's space
    RwBoundingSphere worldBoundingSphere; // valid unless private flag 0x01
    RwClump* clump;
    RwLLLink inClumpLink;
    RwAtomicCallBackRender renderCallback;
    RwInterpolator interpolator;
    RwUInt16 renderFrame;  // render-frame count at which a world last drew it
    RwLinkList sectorTies; // ties to the world sectors it touches
    RwPipeline* pipeline;  // null: the engine's default atomic pipeline
};

// Header flags of an atomic.
enum RwAtomicFlag : RwUInt8
{
    rwATOMICCOLLISIONTEST = 0x01, // takes part in collision queries against the world
    rwATOMICRENDER = 0x04,        // drawn by RwClumpRender and by the world
};

// Header private flags of an atomic.
enum RwAtomicPrivateFlag : RwUInt8
{
    rwATOMICPRIVATEWORLDBOUNDDIRTY = 0x01,
};

struct RwClump
{
    RwObjectHeader object; // type 2; parent is the root frame, not attached to it
    RwLinkList atomicList;
    RwLinkList lightList;  // the lights' clump extension links
    RwLinkList cameraList; // the cameras' clump extension links
    RwLLLink inWorldLink;  // null outside a world
    RwClumpCallBack callback;
};

// The clump module's extension of lights and cameras (plugin 0x10): the
// clump the object belongs to and its link in that clump's list.
constexpr RwUInt32 rwID_CLUMPEXTENSION = 0x10;
struct RwClumpObjectExtension
{
    RwClump* clump;
    RwLLLink inClumpLink;
};

// Plain error code (plugin id 2) of clumps: an atomic to be cloned or written
// has no frame, or one outside its clump's hierarchy.
constexpr RwInt32 rwERRCLUMPATOMICNOFRAME = 5;

// Atomics.
RwAtomic* RwAtomicCreate();
RwBool RwAtomicDestroy(RwAtomic* atomic);
RwAtomic* RwAtomicSetGeometry(RwAtomic* atomic, RwGeometry* geometry, RwUInt32 flags);
constexpr RwUInt32 rwATOMICSAMEBOUNDINGSPHERE = 0x01; // RwAtomicSetGeometry keeps the sphere
RwAtomic* RwAtomicSetFrame(RwAtomic* atomic, RwFrame* frame);
const RwBoundingSphere* RwAtomicGetWorldBoundingSphere(RwAtomic* atomic);
RwAtomic* RwAtomicUpdateMorphBoundingSphere(RwAtomic* atomic);
RwFrameObject* RwAtomicDefaultSyncCallback(RwFrameObject* object);
// Executes the atomic's pipeline, or the engine's default atomic pipeline when
// it has none; fails when there is no pipeline to execute.
RwAtomic* RwAtomicDefaultRenderCallback(RwAtomic* atomic);

inline RwFrame* RwAtomicGetFrame(const RwAtomic* atomic)
{
    return static_cast<RwFrame*>(atomic->object.object.parent);
}
inline RwGeometry* RwAtomicGetGeometry(const RwAtomic* atomic)
{
    return atomic->geometry;
}
inline RwClump* RwAtomicGetClump(const RwAtomic* atomic)
{
    return atomic->clump;
}
inline RwUInt8 RwAtomicGetFlags(const RwAtomic* atomic)
{
    return atomic->object.object.flags;
}
inline RwAtomic* RwAtomicSetFlags(RwAtomic* atomic, RwUInt8 flags)
{
    atomic->object.object.flags = flags;
    return atomic;
}
inline RwAtomic* RwAtomicSetRenderCallBack(RwAtomic* atomic, RwAtomicCallBackRender callback)
{
    atomic->renderCallback = callback != nullptr ? callback : RwAtomicDefaultRenderCallback;
    return atomic;
}
inline RwAtomicCallBackRender RwAtomicGetRenderCallBack(const RwAtomic* atomic)
{
    return atomic->renderCallback;
}
inline RwAtomic* RwAtomicSetPipeline(RwAtomic* atomic, RwPipeline* pipeline)
{
    atomic->pipeline = pipeline;
    return atomic;
}
inline RwPipeline* RwAtomicGetPipeline(const RwAtomic* atomic)
{
    return atomic->pipeline;
}
inline RwAtomic* RwAtomicRender(RwAtomic* atomic)
{
    return atomic->renderCallback(atomic);
}
inline const RwBoundingSphere* RwAtomicGetBoundingSphere(const RwAtomic* atomic)
{
    return &atomic->boundingSphere;
}

// The atomic plugin registry.
RwInt32 RwAtomicAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwAtomicAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                RwPluginDataChunkWriteCallBack writeCB,
                                RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwAtomicSetPluginStreamAlways(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RwAtomicSetPluginStreamRights(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB);
RwInt32 RwAtomicGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwAtomicGetRegistry();

// Whether an atomic is in a world is known to the world-object ties, which
// install this query when they attach; without it no atomic is in a world.
using RwAtomicInWorldQuery = RwBool (*)(const RwAtomic* atomic);
void _rwAtomicSetInWorldQuery(RwAtomicInWorldQuery query);

// Clumps.
RwClump* RwClumpCreate();
RwBool RwClumpDestroy(RwClump* clump);
RwClump* RwClumpClone(RwClump* clump);
RwClump* RwClumpRender(RwClump* clump);
RwClump* RwClumpForAllAtomics(RwClump* clump, RwAtomicCallBack callback, void* data);
RwClump* RwClumpForAllLights(RwClump* clump, RwLightCallBack callback, void* data);
RwClump* RwClumpForAllCameras(RwClump* clump, RwCameraCallBack callback, void* data);
// Insert at the front of the clump's lists.
RwClump* RwClumpAddAtomic(RwClump* clump, RwAtomic* atomic);
RwClump* RwClumpAddLight(RwClump* clump, RwLight* light);
RwClump* RwClumpAddCamera(RwClump* clump, RwCamera* camera);
RwClump* RwClumpRemoveAtomic(RwClump* clump, RwAtomic* atomic);
RwClump* RwClumpRemoveLight(RwClump* clump, RwLight* light);
RwClump* RwClumpRemoveCamera(RwClump* clump, RwCamera* camera);
RwInt32 RwClumpGetNumAtomics(RwClump* clump);
RwInt32 RwClumpGetNumLights(RwClump* clump);
RwInt32 RwClumpGetNumCameras(RwClump* clump);
RwClump* RwClumpDefaultCallBack(RwClump* clump);

inline RwFrame* RwClumpGetFrame(const RwClump* clump)
{
    return static_cast<RwFrame*>(clump->object.parent);
}
inline RwClump* RwClumpSetFrame(RwClump* clump, RwFrame* frame)
{
    clump->object.parent = frame;
    return clump;
}
inline RwClump* RwClumpSetCallBack(RwClump* clump, RwClumpCallBack callback)
{
    clump->callback = callback;
    return clump;
}
inline RwClumpCallBack RwClumpGetCallBack(const RwClump* clump)
{
    return clump->callback;
}

// The clump a light or camera belongs to, or null.
RwClump* RwLightGetClump(const RwLight* light);
RwClump* RwCameraGetClump(const RwCamera* camera);

// The clump plugin registry.
RwInt32 RwClumpAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwClumpAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwClumpGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwClumpGetRegistry();

// The clump module, engine plugin 0x504: the atomic and clump free lists.
constexpr RwUInt32 rwID_CLUMPMODULE = 0x504;
struct RwClumpGlobals
{
    RwFreeList* atomicFreeList;
    RwFreeList* clumpFreeList;
};
void* RwClumpModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwClumpModuleClose(void* instance, RwInt32 offset, RwInt32 size);
RwInt32 _rwClumpModuleOpenCount();
// Attaches the clump extension (plugin 0x10) to cameras and lights; 0 when
// either registration failed.
RwBool RwClumpRegisterExtensions();
