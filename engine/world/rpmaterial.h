// Materials (colour, lighting coefficients and an optional texture of a part
// of a geometry or world), material lists, and their stream chunks 0x07 and
// 0x08.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"

struct RwPipeline;

struct RwMaterial
{
    RwTexture* texture; // one reference held, 0 when untextured
    RwColorRGBA color;
    RwPipeline* pipeline; // the material's own pipeline, 0 by default
    RwSurfaceProperties surfaceProperties;
    RwInt16 refCount;
};

// Entries hold one reference each; the same material may stand in several.
struct RwMaterialList
{
    RwMaterial** materials;
    RwInt32 numMaterials;
    RwInt32 space;
};

// Materials.
RwMaterial* RwMaterialCreate();
RwBool RwMaterialDestroy(RwMaterial* material);
// Adds one reference; 0 when the count is already at its largest value.
RwMaterial* RwMaterialAddRef(RwMaterial* material);
RwMaterial* RwMaterialSetTexture(RwMaterial* material, RwTexture* texture);
inline RwTexture* RwMaterialGetTexture(const RwMaterial* material)
{
    return material->texture;
}
inline const RwColorRGBA* RwMaterialGetColor(const RwMaterial* material)
{
    return &material->color;
}
inline RwMaterial* RwMaterialSetColor(RwMaterial* material, const RwColorRGBA* color)
{
    material->color = *color;
    return material;
}
inline const RwSurfaceProperties* RwMaterialGetSurfaceProperties(const RwMaterial* material)
{
    return &material->surfaceProperties;
}
inline RwMaterial* RwMaterialSetSurfaceProperties(RwMaterial* material,
                                                  const RwSurfaceProperties* properties)
{
    material->surfaceProperties = *properties;
    return material;
}

// The material plugin registry.
RwInt32 RwMaterialAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                            RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwMaterialAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                  RwPluginDataChunkWriteCallBack writeCB,
                                  RwPluginDataChunkGetSizeCallBack getSizeCB);
// The callback that takes a material's rights to render for the plugin.
RwInt32 RwMaterialSetStreamRightsCallBack(RwUInt32 pluginID,
                                          RwPluginDataChunkRightsCallBack rightsCB);
RwInt32 RwMaterialGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry* _rwMaterialGetRegistry();

// Chunk 0x07: payload size, writer, and reader (the stream standing after the
// chunk's header).
RwUInt32 RwMaterialStreamGetSize(const RwMaterial* material);
const RwMaterial* RwMaterialStreamWrite(const RwMaterial* material, RwStream* stream);
RwMaterial* RwMaterialStreamRead(RwStream* stream);

// The rights to render found in the extension chunk of the material being
// read: the rights stream callback fills it, the material reader clears it
// before the extension and hands it on after.
struct RwMaterialPendingRights
{
    RwUInt32 pluginID;
    RwUInt32 data;
};
RwMaterialPendingRights* _rwMaterialGetPendingRights();

// Material lists.
RwMaterialList* RwMaterialListInitialize(RwMaterialList* list);
RwMaterialList* RwMaterialListDeinitialize(RwMaterialList* list);
// No range check: callers pass indices the list gave them.
inline RwMaterial* RwMaterialListGetMaterial(const RwMaterialList* list, RwInt32 index)
{
    return list->materials[index];
}
inline RwInt32 RwMaterialListGetNumMaterials(const RwMaterialList* list)
{
    return list->numMaterials;
}
// Index of the new entry, -1 on failure (the list is then unchanged).
RwInt32 RwMaterialListAppendMaterial(RwMaterialList* list, RwMaterial* material);
// The highest index holding the material, -1 when none does.
RwInt32 RwMaterialListFindMaterialIndex(const RwMaterialList* list, const RwMaterial* material);

// Chunk 0x08. The reader starts after the chunk's header and fills an empty
// list.
RwUInt32 RwMaterialListStreamGetSize(const RwMaterialList* list);
const RwMaterialList* RwMaterialListStreamWrite(const RwMaterialList* list, RwStream* stream);
RwMaterialList* RwMaterialListStreamRead(RwStream* stream, RwMaterialList* list);

// The material module, engine plugin 0x501: its data is the material free
// list.
constexpr RwUInt32 rwID_MATERIALMODULE = 0x501;
struct RwMaterialGlobals
{
    RwFreeList* materialFreeList; // the module's static record while open
};
void* RwMaterialModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwMaterialModuleClose(void* instance, RwInt32 offset, RwInt32 size);
// How often the module is open now (0 or 1 for the one engine).
RwInt32 _rwMaterialModuleOpenCount();
