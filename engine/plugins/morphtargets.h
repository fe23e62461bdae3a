// Morph targets: a looped list of morph keys on each geometry and, on each
// atomic, the current key and the time into it; advancing the time walks the
// keys and sets the atomic's interpolation between two morph targets.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAtomic;
struct RwGeometry;

constexpr RwUInt32 rwID_MORPHPLUGIN = 0x105;

// Error codes recorded with plugin id 0x105.
enum RwMorphError : RwInt32
{
    rwMORPHERRNOGEOMETRY = 1,
    rwMORPHERRBADKEY = 2, // a key with an unusable target, duration or link
};

struct RwMorphKey
{
    RwUInt32 firstWord; // 0 when made by RwGeometrySetMorphKey; as read from a stream
    RwUInt16 startMorphTarget;
    RwUInt16 endMorphTarget;
    RwReal duration;
    RwReal recipDuration;
    RwMorphKey* next;
};

using RwMorphKeyEndCallBack = RwReal (*)(RwAtomic* atomic, RwReal position);

struct RwMorphGeometryExtension
{
    RwInt32 numKeys;
    RwMorphKeyEndCallBack keyEndCallBack;
    RwMorphKey* keys;
};

struct RwMorphAtomicExtension
{
    RwMorphKey* currentKey;
    RwReal position;
    RwGeometry* geometry; // whose key array the current key belongs to
};

RwBool RwMorphPluginRegister();

RwGeometry* RwGeometryAllocMorphKeys(RwGeometry* geometry, RwInt32 count);
// Refuses (null) an index outside the keys, a target the geometry does not
// have, and a duration that is not a positive number.
RwGeometry* RwGeometrySetMorphKey(RwGeometry* geometry, RwInt32 index, RwInt32 startTarget,
                                  RwInt32 endTarget, RwReal duration);
RwMorphKey* RwGeometryGetMorphKey(const RwGeometry* geometry, RwInt32 index);
RwInt32 RwGeometryGetNumMorphKeys(const RwGeometry* geometry);
RwGeometry* RwGeometrySetMorphKeyEndCallback(RwGeometry* geometry, RwMorphKeyEndCallBack callBack);
RwMorphKeyEndCallBack RwGeometryGetMorphKeyEndCallback(const RwGeometry* geometry);

RwAtomic* RwAtomicSetMorphKey(RwAtomic* atomic, RwInt32 index);
RwInt32 RwAtomicGetMorphKey(const RwAtomic* atomic);
RwMorphKey* RwAtomicGetMorphKeyRecord(const RwAtomic* atomic, RwInt32 index);
RwAtomic* RwAtomicSetMorphTime(RwAtomic* atomic, RwReal time);
RwAtomic* RwAtomicAddMorphTime(RwAtomic* atomic, RwReal delta);
RwReal RwAtomicGetMorphPosition(const RwAtomic* atomic);

RwReal RwMorphKeyEndDefault(RwAtomic* atomic, RwReal position);

// How many times the plugin's engine data has been opened and not closed.
RwInt32 _rwMorphEngineOpenCount();
