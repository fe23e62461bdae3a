// Lights: global (directional and ambient) and local (point and spot) lights
// hung on frames, their plugin registry, their stream chunk and their module.
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"

// Light types, kept in the header's sub-type byte. Types below 0x80 light the
// whole world (1 along the frame's at vector, any other as ambient light);
// types from 0x80 reach only the sectors they touch.
enum RwLightType : RwUInt8
{
    rwLIGHTDIRECTIONAL = 0x01,
    rwLIGHTAMBIENT = 0x02,
    rwLIGHTPOINT = 0x80,
    rwLIGHTSPOT = 0x81,
    rwLIGHTSPOTSOFT = 0x82,
};
constexpr RwUInt8 rwLIGHTLOCAL = 0x80; // the first local type

// Header flags: what the light lights.
enum RwLightFlag : RwUInt8
{
    rwLIGHTLIGHTATOMICS = 0x01,
    rwLIGHTLIGHTWORLD = 0x02,
};

// Header private flags.
enum RwLightPrivateFlag : RwUInt8
{
    rwLIGHTPRIVATENOCHROMA = 0x01, // red, green and blue are equal
};

struct RwLight
{
    RwFrameObject object; // type 3, sub-type the light type; its sync is the light's
    RwReal radius;        // reach of a local light
    RwRGBAReal color;
    RwReal minusCosAngle;  // -cos of a spot light's cone angle
    RwLinkList sectorTies; // ties to the world sectors the light reaches
    RwLLLink inWorldLink;  // in the world's local or global light list; null outside a world
    RwUInt16 lightFrame;   // lighting-frame count at which the light was last taken
};

RwLight* RwLightCreate(RwInt32 type);
RwBool RwLightDestroy(RwLight* light);
RwLight* RwLightSetColor(RwLight* light, const RwRGBAReal* color);
RwReal RwLightGetConeAngle(const RwLight* light);
// The frame-sync function of a new light: there is nothing of its own to bring
// up to date.
RwFrameObject* RwLightSync(RwFrameObject* object);

inline RwUInt8 RwLightGetType(const RwLight* light)
{
    return light->object.object.subType;
}
inline RwUInt8 RwLightGetFlags(const RwLight* light)
{
    return light->object.object.flags;
}
inline RwLight* RwLightSetFlags(RwLight* light, RwUInt8 flags)
{
    light->object.object.flags = flags;
    return light;
}
inline const RwRGBAReal* RwLightGetColor(const RwLight* light)
{
    return &light->color;
}
inline RwReal RwLightGetRadius(const RwLight* light)
{
    return light->radius;
}
inline RwLight* RwLightSetRadius(RwLight* light, RwReal radius)
{
    light->radius = radius;
    return light;
}
inline RwFrame* RwLightGetFrame(const RwLight* light)
{
    return static_cast<RwFrame*>(light->object.object.parent);
}
inline RwLight* RwLightSetFrame(RwLight* light, RwFrame* frame)
{
    RwObjectSetFrame(&light->object, frame);
    return light;
}

// The light plugin registry.
RwInt32 RwLightAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                         RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwLightAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                               RwPluginDataChunkWriteCallBack writeCB,
                               RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwLightGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwLightGetRegistry();

// Chunk 0x12: payload size, writer, and reader (the stream standing after the
// chunk's header).
RwUInt32 RwLightStreamGetSize(const RwLight* light);
const RwLight* RwLightStreamWrite(const RwLight* light, RwStream* stream);
RwLight* RwLightStreamRead(RwStream* stream);

// The light module, engine plugin 0x505: its data is the light free list.
constexpr RwUInt32 rwID_LIGHTMODULE = 0x505;
struct RwLightGlobals
{
    RwFreeList* lightFreeList; // the module's static record while open
};
void* RwLightModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwLightModuleClose(void* instance, RwInt32 offset, RwInt32 size);
// How often the module is open now (0 or 1 for the one engine).
RwInt32 _rwLightModuleOpenCount();
