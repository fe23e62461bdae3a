// Per-type plugin registries: data attached by modules and plugins to every
// object of a type, and its stream form in extension chunks.
#pragma once

#include "engine/core/rwtypes.h"

using RwPluginObjectConstructor = void* (*)(void* object, RwInt32 offset, RwInt32 size);
using RwPluginObjectDestructor = void* (*)(void* object, RwInt32 offset, RwInt32 size);
using RwPluginObjectCopy = void* (*)(void* dstObject, const void* srcObject, RwInt32 offset,
                                     RwInt32 size);
using RwPluginDataChunkReadCallBack = RwStream* (*)(RwStream* stream, RwInt32 length,
                                                    void* object, RwInt32 offset, RwInt32 size);
using RwPluginDataChunkWriteCallBack = RwStream* (*)(RwStream* stream, RwInt32 length,
                                                     const void* object, RwInt32 offset,
                                                     RwInt32 size);
using RwPluginDataChunkGetSizeCallBack = RwInt32 (*)(const void* object, RwInt32 offset,
                                                     RwInt32 size);
using RwPluginDataChunkAlwaysCallBack = RwBool (*)(void* object, RwInt32 offset, RwInt32 size);
using RwPluginDataChunkRightsCallBack = RwBool (*)(void* object, RwInt32 offset, RwInt32 size,
                                                   RwUInt32 extraData);

struct RwPluginRegistry;

struct RwPluginRegistryEntry
{
    RwInt32 offset;
    RwInt32 size; // as requested; the reservation is rounded up
    RwUInt32 pluginID;
    RwPluginDataChunkReadCallBack readCB;
    RwPluginDataChunkWriteCallBack writeCB;
    RwPluginDataChunkGetSizeCallBack getSizeCB;
    RwPluginDataChunkAlwaysCallBack alwaysCB;
    RwPluginDataChunkRightsCallBack rightsCB;
    RwPluginObjectConstructor constructCB;
    RwPluginObjectDestructor destructCB;
    RwPluginObjectCopy copyCB;
    RwPluginRegistryEntry* nextRegEntry;
    RwPluginRegistryEntry* prevRegEntry;
    RwPluginRegistry* parentRegistry;
};

struct RwPluginRegistry
{
    RwInt32 sizeOfStruct;     // object size including all plugin data so far
    RwInt32 origSizeOfStruct; // the object's own fields
    RwPluginRegistryEntry* firstRegEntry;
    RwPluginRegistryEntry* lastRegEntry;
};

// Plugin data is reserved in multiples of this, so that data holding pointers
// or reals stays naturally aligned in every object.
constexpr RwInt32 rwPLUGINDATAALIGNMENT = 8;

constexpr RwUInt32 rwID_EXTENSION = 0x03;

// A registry for an object type whose own fields take `size` bytes.
constexpr RwPluginRegistry rwPluginRegistryMake(RwInt32 size)
{
    return RwPluginRegistry{(size + rwPLUGINDATAALIGNMENT - 1) & ~(rwPLUGINDATAALIGNMENT - 1),
                            (size + rwPLUGINDATAALIGNMENT - 1) & ~(rwPLUGINDATAALIGNMENT - 1),
                            nullptr, nullptr};
}

RwInt32 RwPluginRegistryAddPlugin(RwPluginRegistry* reg, RwInt32 size, RwUInt32 pluginID,
                                  RwPluginObjectConstructor constructCB,
                                  RwPluginObjectDestructor destructCB,
                                  RwPluginObjectCopy copyCB);
RwInt32 RwPluginRegistryGetPluginOffset(const RwPluginRegistry* reg, RwUInt32 pluginID);
const RwPluginRegistry* RwPluginRegistryInitObject(const RwPluginRegistry* reg, void* object);
const RwPluginRegistry* RwPluginRegistryDeInitObject(const RwPluginRegistry* reg, void* object);
const RwPluginRegistry* RwPluginRegistryCopyObject(const RwPluginRegistry* reg, void* dstObject,
                                                   const void* srcObject);

RwInt32 RwPluginRegistryAddPluginStream(RwPluginRegistry* reg, RwUInt32 pluginID,
                                        RwPluginDataChunkReadCallBack readCB,
                                        RwPluginDataChunkWriteCallBack writeCB,
                                        RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwPluginRegistryAddAlwaysCallBack(RwPluginRegistry* reg, RwUInt32 pluginID,
                                          RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RwPluginRegistryAddRightsCallBack(RwPluginRegistry* reg, RwUInt32 pluginID,
                                          RwPluginDataChunkRightsCallBack rightsCB);

// Stream size of an object's plugin sub-chunks (without the extension chunk's
// own header).
RwInt32 RwPluginRegistryGetSize(const RwPluginRegistry* reg, const void* object);
const RwPluginRegistry* RwPluginRegistryWriteDataChunks(const RwPluginRegistry* reg,
                                                        RwStream* stream, const void* object);
const RwPluginRegistry* RwPluginRegistryReadDataChunks(const RwPluginRegistry* reg,
                                                       RwStream* stream, void* object);
const RwPluginRegistry* RwPluginRegistrySkipDataChunks(const RwPluginRegistry* reg,
                                                       RwStream* stream);
const RwPluginRegistry* RwPluginRegistryInvokeRights(const RwPluginRegistry* reg,
                                                     RwUInt32 pluginID, void* object,
                                                     RwUInt32 extraData);

// The plugin-registry module: opened by RwEngineInit, closed by RwEngineDeinit.
RwBool _rwPluginRegistryOpen();
RwBool _rwPluginRegistryClose();
bool _rwPluginRegistryIsOpen();
