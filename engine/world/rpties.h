// World-object ties: clumps, atomics, lights and cameras join and leave
// worlds; every atomic and local light keeps ties to the atomic sectors it
// touches, rebuilt when its frame is synchronised; every camera in a world
// finds the sectors inside its frustum, in drawing order, when its frame is
// synchronised, and makes its world the current one while it updates. The
// module also registers the stream-only plugins of meshes (0x50e), native
// data (0x510) and rights to render (0x1f). One engine plugin, 0x509.
#pragma once

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpclump.h"
#include "engine/world/rplight.h"
#include "engine/world/rpworld.h"

constexpr RwUInt32 rwID_WORLDOBJTIESMODULE = 0x509;

// Plain error code (plugin id 2): the clump to be removed is in no world.
constexpr RwInt32 rwERRWORLDCLUMPNOTINWORLD = 4;

// One (sector, object) pair: in the sector's atomicTies or lightTies list and
// in the object's sectorTies list.
struct RwSectorTie
{
    RwLLLink sectorLink;
    union
    {
        RwAtomic* atomic; // in an atomic tie
        RwLight* light;   // in a light tie
    };
    RwLLLink objectLink;
    RwWorldSector* sector;
};

// The extensions the module attaches under its id. Their sizes are those of
// these records (the 32-bit layout's 28 and 8 bytes hold pointers).
struct RwCameraTiesExtension
{
    RwWorldSector** visibleSectors; // in drawing order
    RwInt32 capacity;               // entries allocated
    RwInt32 count;                  // entries in use
    RwWorld* world;
    // The camera's own functions, which the ties' versions wrap.
    RwCameraBeginUpdateFunc beginUpdate;
    RwCameraEndUpdateFunc endUpdate;
    RwFrameObjectSyncFunction sync;
};

struct RwAtomicTiesExtension
{
    RwWorld* world;
    RwFrameObjectSyncFunction sync; // the atomic's own frame-sync callback
};

struct RwClumpTiesExtension
{
    RwWorld* world;
    RwUInt32 passStamp; // the module's pass counter when the clump was added
};

struct RwLightTiesExtension
{
    RwWorld* world;
    RwFrameObjectSyncFunction sync; // the light's own frame-sync callback
};

// Module data.
struct RwWorldTiesGlobals
{
    RwFreeList* atomicTieFreeList; // 256 ties a block
    RwFreeList* lightTieFreeList;  // 32 ties a block
    RwUInt32 passCounter;
};

// The attachment RwWorldPluginRegister makes after the world modules: the
// module, its camera, atomic, clump and light extensions, then plugin 0x50e on
// geometries and world sectors, 0x510 on both, and 0x1f on atomics, worlds,
// world sectors and materials, in this order. 1 when every registration
// succeeded.
//
// Plugin 0x510 only takes its place in the order here: its stream callbacks
// (the native-data payload of meshes) need the device's pipelines and
// shared vertex buffers, which install them on the same id with
// RwGeometryAddPluginStream and RwWorldSectorAddPluginStream (the world
// registration does so on the device's driver). Without them a native-data
// sub-chunk is skipped when read and nothing writes one.
RwBool RwWorldObjectTiesAttach();

void* RwWorldTiesModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwWorldTiesModuleClose(void* instance, RwInt32 offset, RwInt32 size);
RwInt32 _rwWorldTiesModuleOpenCount();

// Clumps. Adding a clump adds its atomics, lights and cameras, whose ties and
// visible sectors follow at the next synchronisation; a clump already in a
// world leaves it first. A clump must be removed before it is destroyed.
RwWorld* RwWorldAddClump(RwWorld* world, RwClump* clump);
// 0 with error {2, rwERRWORLDCLUMPNOTINWORLD} when the clump is in no world.
RwWorld* RwWorldRemoveClump(RwWorld* world, RwClump* clump);
RwWorld* RwClumpGetWorld(const RwClump* clump);

// Lights. A local light (type from rwLIGHTLOCAL) gets its ties at the next
// synchronisation; a light already in a world leaves it first. A light must
// be removed before it is destroyed.
RwWorld* RwWorldAddLight(RwWorld* world, RwLight* light);
// A light in no world is left as it is.
RwWorld* RwWorldRemoveLight(RwWorld* world, RwLight* light);
RwWorld* RwLightGetWorld(const RwLight* light);

// Cameras: the visible sectors are found at the next synchronisation.
RwWorld* RwWorldAddCamera(RwWorld* world, RwCamera* camera);
// 0 when the camera is in no world.
RwWorld* RwWorldRemoveCamera(RwWorld* world, RwCamera* camera);
RwWorld* RwCameraGetWorld(const RwCamera* camera);
// The sectors found at the camera's last synchronisation, in drawing order; a
// callback returning 0 stops the walk.
RwCamera* RwCameraForAllSectorsInFrustum(RwCamera* camera, RwWorldSectorCallBack callBack,
                                         void* data);

// Atomics follow their clump.
RwWorld* RwAtomicGetWorld(const RwAtomic* atomic);

// Every atomic tied to the sector; the next is taken before the callback, and
// a callback returning 0 stops the walk.
RwWorldSector* RwWorldSectorForAllAtomics(RwWorldSector* sector, RwAtomicCallBack callBack,
                                          void* data);
// Every local light tied to the sector, the same way.
RwWorldSector* RwWorldSectorForAllLights(RwWorldSector* sector, RwLightCallBack callBack,
                                         void* data);
// Cuts every atomic and light tie of a sector.
RwWorldSector* _rwWorldSectorCutTies(RwWorldSector* sector);

// The extensions of the engine that is open (null when the ties were not
// attached to it), for the modules and tests that look inside.
RwCameraTiesExtension* _rwCameraGetTiesExtension(const RwCamera* camera);
RwAtomicTiesExtension* _rwAtomicGetTiesExtension(const RwAtomic* atomic);
RwClumpTiesExtension* _rwClumpGetTiesExtension(const RwClump* clump);
RwLightTiesExtension* _rwLightGetTiesExtension(const RwLight* light);
