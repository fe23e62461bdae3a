// The model file: a clump as chunk 0x10 with its frame list, geometry list,
// atomics, lights, cameras and every object's extension data; and the
// atomic's rights-to-render extension.
#pragma once

#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpclump.h"

// Writes the whole chunk 0x10, header included. Fails (0) for a clump without
// a frame, an atomic without a geometry, or an atomic, light or camera whose
// frame lies outside the clump's hierarchy; nothing is written then.
const RwClump* RwClumpStreamWrite(const RwClump* clump, RwStream* stream);
// Reads a clump; the stream stands after the header of chunk 0x10.
RwClump* RwClumpStreamRead(RwStream* stream);
// Payload size of the clump's chunk; 0 when it cannot be written.
RwUInt32 RwClumpStreamGetSize(const RwClump* clump);

// The rights to render found in the extension chunk of the atomic being read:
// the rights stream callback fills it, the atomic reader clears it before the
// extension and hands it to the plugin's rights callback after.
struct RwAtomicPendingRights
{
    RwUInt32 pluginID;
    RwUInt32 data;
};
RwAtomicPendingRights* _rwAtomicGetPendingRights();

// Stream callbacks of the rights-to-render sub-chunk (plugin 0x1f) of atomics,
// for the module that registers that plugin on atomics: 8 bytes (the plugin id
// and data of the atomic's pipeline) when its pipeline has a plugin id, else
// nothing; read into the pending record.
RwStream* _rwAtomicRightsStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset,
                                    RwInt32 size);
RwStream* _rwAtomicRightsStreamWrite(RwStream* stream, RwInt32 length, const void* object,
                                     RwInt32 offset, RwInt32 size);
RwInt32 _rwAtomicRightsStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);
