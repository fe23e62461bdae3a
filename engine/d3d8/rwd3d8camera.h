// Camera updates on the device: clear, begin and end update (view and
// projection, render target, viewport, the scene), raster show with the
// vertical-sync switch, and recovery of the device after it was lost, its
// window was resized or its presentation mode changed.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwraster.h"

// Standard functions (out, in-out, value).
RwBool RwD3D8CameraBeginUpdate(void* out, void* camera, RwInt32 unused);
RwBool RwD3D8CameraEndUpdate(void* out, void* camera, RwInt32 unused);
RwBool RwD3D8CameraClear(void* camera, void* colour, RwInt32 clearFlags);
RwBool RwD3D8RasterShow(void* raster, void* deviceParameter, RwInt32 flags);

// Stores the functions above in their slots of the standard-function table.
void _rwD3D8CameraFillStandardFunctions(RwStandardFunc* table);

// Begins the scene, recovering the device first when it can be reset; 1 when
// a scene is begun (or already was).
RwBool RwD3D8RestoreDevice();

// The release and restore sequences around every Reset. The restore answers
// 1 when everything released is back; until a restore succeeds, begin update
// and raster show answer 0.
void _rwD3D8ReleaseDeviceResources();
RwBool _rwD3D8RestoreDeviceResources();

// Pieces of the sequences that live with the state cache's records
// (rwd3d8cache.cpp): cached device state unknown except the lights; pooled
// default-pool vertex buffers; pixel shaders; lights back on the device.
void _rwD3D8CacheInvalidate();
void RwD3D8VertexBuffersRelease();
RwBool RwD3D8VertexBuffersRestore();
void RwD3D8PixelShadersRelease();
RwBool RwD3D8PixelShadersRestore();
RwBool RwD3D8RestoreLights();

// The camera between its begin and end update, else null.
RwCamera* _rwD3D8CurrentCamera();
// 1 between a successful BeginScene and the next raster show.
RwBool _rwD3D8InScene();
// 1 while default-pool resources are missing after a release whose restore
// has not (yet) succeeded.
RwBool _rwD3D8DeviceResourcesMissing();
