// Cameras: a viewpoint on a frame with projection, view window, clip planes,
// the frustum it culls with, and the per-frame update cycle.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"

// The zero value is not a usable projection; perspective and parallel start at 1, so a zeroed
// projectionType is recognisable as unset.
enum RwCameraProjection : RwInt32
{
    rwNACAMERAPROJECTION = 0,
    rwPERSPECTIVE = 1,
    rwPARALLEL = 2,
};
// The same values typed as RwInt32, which is the type RwCameraSetProjection takes.
constexpr RwInt32 rwPROJECTIONPERSPECTIVE = rwPERSPECTIVE;
constexpr RwInt32 rwPROJECTIONPARALLEL = rwPARALLEL;

// Separate bits to be combined in the clearMode of RwCameraClear: 0x1 | 0x2 = 0x3 asks for colour
// and depth together.
constexpr RwInt32 rwCAMERACLEARCOLOR = 0x1;
constexpr RwInt32 rwCAMERACLEARZ = 0x2;
constexpr RwInt32 rwCAMERACLEARSTENCIL = 0x4;

// Zero means outside, so a caller can use the result as a plain condition: boundary and inside are
// both nonzero.
enum RwFrustumTestResult : RwInt32
{
    rwSPHEREOUTSIDE = 0,
    rwSPHEREBOUNDARY = 1,
    rwSPHEREINSIDE = 2,
};

// With normal (0, 0, 1) and distance 100, a point at z = 150 gives 150 > 100 and is outside, while
// z = 50 is not. The closest flags repeat the signs of normal, so code that changes normal must
// refresh them too.
struct RwFrustumPlane
{
    RwV3d normal; // points out of the frustum
    RwReal distance; // a point X is outside when normal . X > distance
    RwUInt8 closestX; // 1 when that component of the normal is not negative
    RwUInt8 closestY;
    RwUInt8 closestZ;
    RwUInt8 pad;
};

using RwCameraBeginUpdateFunc = RwCamera* (*)(RwCamera* camera);
using RwCameraEndUpdateFunc = RwCamera* (*)(RwCamera* camera);

struct RwCamera
{
    // RwCameraSync receives only an RwFrameObject pointer; as the first member, this one shares
    // its address with the camera.
    RwFrameObject object;
    RwInt32 projectionType;
    RwCameraBeginUpdateFunc beginUpdate;
    RwCameraEndUpdateFunc endUpdate;
    RwMatrix viewMatrix;
    RwRaster* frameBuffer;
    RwRaster* zBuffer;
    RwV2d viewWindow;
    RwV2d recipViewWindow;
    RwV2d viewOffset;
    RwReal nearPlane;
    RwReal farPlane;
    RwReal fogPlane;
    // Scale and shift are derived by RwCameraComputeZScale, so code that writes nearPlane,
    // farPlane or projectionType directly must call it afterwards.
    RwReal zScale;
    RwReal zShift;
    // Planes, box and corners date from the last RwCameraSync; after the frame moves they describe
    // the old position until the next sync.
    RwFrustumPlane frustumPlanes[6];
    RwBBox frustumBoundBox;
    RwV3d frustumCorners[8];
};

RwCamera* RwCameraCreate();
RwBool RwCameraDestroy(RwCamera* camera);
RwCamera* RwCameraSetViewWindow(RwCamera* camera, const RwV2d* viewWindow);
RwCamera* RwCameraSetViewOffset(RwCamera* camera, const RwV2d* offset);
RwCamera* RwCameraSetNearClip(RwCamera* camera, RwReal nearClip);
RwCamera* RwCameraSetFarClip(RwCamera* camera, RwReal farClip);
RwCamera* RwCameraSetProjection(RwCamera* camera, RwInt32 projection);
// Only the pointer is replaced. The previous raster is not destroyed or returned, so an owner must
// fetch it with RwCameraGetRaster first.
inline RwCamera* RwCameraSetRaster(RwCamera* camera, RwRaster* raster)
{
    camera->frameBuffer = raster;
    return camera;
}
inline RwCamera* RwCameraSetZRaster(RwCamera* camera, RwRaster* raster)
{
    camera->zBuffer = raster;
    return camera;
}
inline RwRaster* RwCameraGetRaster(const RwCamera* camera) { return camera->frameBuffer; }
inline RwRaster* RwCameraGetZRaster(const RwCamera* camera) { return camera->zBuffer; }
inline RwFrame* RwCameraGetFrame(const RwCamera* camera)
{
    return static_cast<RwFrame*>(camera->object.object.parent);
}
// Attaching goes through RwObjectSetFrame with the embedded frame object instead of writing the
// parent pointer here.
inline RwCamera* RwCameraSetFrame(RwCamera* camera, RwFrame* frame)
{
    RwObjectSetFrame(&camera->object, frame);
    return camera;
}
// The result points into the camera itself, so it lasts no longer than the camera, and writes
// through it change the camera.
inline RwMatrix* RwCameraGetViewMatrix(RwCamera* camera) { return &camera->viewMatrix; }

RwFrustumTestResult RwCameraTestSphere(const RwCamera* camera, const RwBoundingSphere* sphere);
RwCamera* RwCameraBeginUpdate(RwCamera* camera);
RwCamera* RwCameraEndUpdate(RwCamera* camera);
RwCamera* RwCameraBeginUpdateDefault(RwCamera* camera);
RwCamera* RwCameraEndUpdateDefault(RwCamera* camera);
RwCamera* RwCameraClear(RwCamera* camera, RwColorRGBA* colour, RwInt32 clearMode);
RwCamera* RwCameraShowRaster(RwCamera* camera, void* dev, RwUInt32 flags);
// Brings z scale and shift in line with the clip planes and projection.
void RwCameraComputeZScale(RwCamera* camera);
// The frame-sync function of every camera: view matrix and frustum.
RwFrameObject* RwCameraSync(RwFrameObject* object);

RwInt32 RwCameraAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                          RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwCameraGetPluginOffset(RwUInt32 pluginID);
RwInt32 RwCameraAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                RwPluginDataChunkWriteCallBack writeCB,
                                RwPluginDataChunkGetSizeCallBack getSizeCB);
RwUInt32 RwCameraStreamGetSize(const RwCamera* camera);
const RwCamera* RwCameraStreamWrite(const RwCamera* camera, RwStream* stream);
RwCamera* RwCameraStreamRead(RwStream* stream);

// Core module 0x405.
struct RwCameraGlobals
{
    // Kept in the plugin area of the engine instance: rwengine.cpp registers the camera module
    // with the size of this struct.
    RwFreeList cameraFreeList;
};

void* _rwCameraOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwCameraClose(void* instance, RwInt32 offset, RwInt32 size);
