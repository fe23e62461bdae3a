// User data: named arrays of integers, reals or strings that modelling tools
// attach to frames, world sectors, geometries, cameras, lights, materials and
// textures, carried in the objects' extension chunks as sub-chunk 0x11f.
#pragma once

#include "engine/core/rwtypes.h"

struct RwFrame;
struct RwWorldSector;

constexpr RwUInt32 rwID_USERDATAPLUGINMODULE = 0x11f;

enum RwUserDataFormat : RwInt32
{
    rwUSERDATANA = 0, // an unused slot
    rwUSERDATAINT = 1,
    rwUSERDATAREAL = 2,
    rwUSERDATASTRING = 3,
};

// One named array. Integers and reals are 4 bytes each; strings are pointers
// to zero-terminated strings owned by the array, or 0.
struct RwUserDataArray
{
    RwChar* name; // owned by the array, or 0
    RwInt32 format;
    RwInt32 numElements;
    void* data; // numElements elements, or 0
};

// The plugin data of every object type that carries user data.
struct RwUserDataExtension
{
    RwInt32 numArrays; // entries in the table, in use or not
    RwUserDataArray* arrays;
};

// The game's one call at start-up, after RwWorldPluginRegister and before the
// engine opens. 1 on success, 0 as soon as one attachment fails.
RwBool RwUserDataPluginRegister();

// Accessors. The counts are of the entries that hold data; an index outside
// the table gives 0.
RwInt32 RwFrameGetUserDataArrayCount(const RwFrame* frame);
RwUserDataArray* RwFrameGetUserDataArray(const RwFrame* frame, RwInt32 index);
RwInt32 RwWorldSectorGetUserDataArrayCount(const RwWorldSector* sector);
RwUserDataArray* RwWorldSectorGetUserDataArray(const RwWorldSector* sector, RwInt32 index);

inline RwChar* RwUserDataArrayGetName(const RwUserDataArray* array)
{
    return array->name;
}
inline RwInt32 RwUserDataArrayGetFormat(const RwUserDataArray* array)
{
    return array->format;
}
inline RwInt32 RwUserDataArrayGetCount(const RwUserDataArray* array)
{
    return array->numElements;
}
// No range check: callers keep the index below the element count.
inline RwInt32 RwUserDataArrayGetInt(const RwUserDataArray* array, RwInt32 index)
{
    return static_cast<const RwInt32*>(array->data)[index];
}
inline RwChar* RwUserDataArrayGetString(const RwUserDataArray* array, RwInt32 index)
{
    return static_cast<RwChar* const*>(array->data)[index];
}

// Plugin callbacks, the same for every object type.
void* RwUserDataConstructor(void* object, RwInt32 offset, RwInt32 size);
void* RwUserDataDestructor(void* object, RwInt32 offset, RwInt32 size);
void* RwUserDataCopy(void* dstObject, const void* srcObject, RwInt32 offset, RwInt32 size);
RwInt32 RwUserDataStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);
RwStream* RwUserDataStreamWrite(RwStream* stream, RwInt32 length, const void* object,
                                RwInt32 offset, RwInt32 size);
RwStream* RwUserDataStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset,
                               RwInt32 size);

// Engine plugin 0x11f: it has no data and only counts the opens.
void* RwUserDataEngineOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwUserDataEngineClose(void* instance, RwInt32 offset, RwInt32 size);
RwInt32 _rwUserDataEngineOpenCount();
