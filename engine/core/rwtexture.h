// Named, reference-counted textures over rasters, and texture dictionaries.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/core/rwtypes.h"

struct RwTexDictionary;

constexpr RwInt32 rwTEXTUREBASENAMELENGTH = 32;

struct RwTexture
{
    RwRaster* raster; // owned by the texture
    RwTexDictionary* dict;
    RwLLLink lInDictionary;
    RwChar name[rwTEXTUREBASENAMELENGTH];
    RwChar mask[rwTEXTUREBASENAMELENGTH];
    RwUInt32 filterAddressing; // byte 0 filter; byte 1 U (low nibble) and V (high nibble)
    RwInt32 refCount;
};

struct RwTexDictionary
{
    RwObjectHeader object;
    RwLinkList texturesInDict; // newest first
    RwLLLink lInInstance;      // in the module's list of dictionaries, newest first
};

enum RwTextureFilterMode : RwInt32
{
    rwFILTERNAFILTERMODE = 0,
    rwFILTERNEAREST = 1,
    rwFILTERLINEAR = 2,
    rwFILTERMIPNEAREST = 3,
    rwFILTERMIPLINEAR = 4,
    rwFILTERLINEARMIPNEAREST = 5,
    rwFILTERLINEARMIPLINEAR = 6,
};

enum RwTextureAddressMode : RwInt32
{
    rwTEXTUREADDRESSNATEXTUREADDRESS = 0,
    rwTEXTUREADDRESSWRAP = 1,
    rwTEXTUREADDRESSMIRROR = 2,
    rwTEXTUREADDRESSCLAMP = 3,
    rwTEXTUREADDRESSBORDER = 4,
};

// Texture chunk struct: set when the raster's mip levels are stored rather
// than generated.
constexpr RwUInt32 rwTEXTURESTOREDMIPS = 0x10000;

using RwTextureCallBackRead = RwTexture* (*)(const RwChar* name, const RwChar* maskName);
using RwTextureCallBackFind = RwTexture* (*)(const RwChar* name);
using RwTextureCallBack = RwTexture* (*)(RwTexture* texture, void* data);
using RwTextureCallBackMipmapGeneration = RwBool (*)(RwRaster* raster, RwImage* image);
using RwTextureCallBackMipmapName = RwBool (*)(RwChar* name, RwChar* maskName, RwUInt8 mipLevel,
                                               RwInt32 format);

// Textures.
RwTexture* RwTextureCreate(RwRaster* raster);
RwBool RwTextureDestroy(RwTexture* texture);
RwTexture* RwTextureSetName(RwTexture* texture, const RwChar* name);
RwTexture* RwTextureSetMaskName(RwTexture* texture, const RwChar* maskName);
RwTexture* RwTextureSetRaster(RwTexture* texture, RwRaster* raster);
inline RwRaster* RwTextureGetRaster(const RwTexture* texture)
{
    return texture->raster;
}
inline const RwChar* RwTextureGetName(const RwTexture* texture)
{
    return texture->name;
}
inline const RwChar* RwTextureGetMaskName(const RwTexture* texture)
{
    return texture->mask;
}
inline RwTexture* RwTextureAddRef(RwTexture* texture)
{
    ++texture->refCount;
    return texture;
}
inline RwInt32 RwTextureGetFilterMode(const RwTexture* t)
{
    return t->filterAddressing & 0xff;
}
inline RwInt32 RwTextureGetAddressingU(const RwTexture* t)
{
    return (t->filterAddressing >> 8) & 0x0f;
}
inline RwInt32 RwTextureGetAddressingV(const RwTexture* t)
{
    return (t->filterAddressing >> 12) & 0x0f;
}
RwTexture* RwTextureSetFilterMode(RwTexture* texture, RwInt32 filter);
RwTexture* RwTextureSetAddressing(RwTexture* texture, RwInt32 addressing);
RwTexture* RwTextureSetAddressingU(RwTexture* texture, RwInt32 addressing);
RwTexture* RwTextureSetAddressingV(RwTexture* texture, RwInt32 addressing);

RwTexture* RwTextureRead(const RwChar* name, const RwChar* maskName);
RwBool RwTextureSetReadFunction(RwTextureCallBackRead readFunction);
RwTextureCallBackRead RwTextureGetReadFunction();
RwBool RwTextureSetFindFunction(RwTextureCallBackFind findFunction);
RwTextureCallBackFind RwTextureGetFindFunction();
RwTexture* RwTextureFindDefault(const RwChar* name);
RwBool RwTextureSetMipmapping(RwBool enable);
RwBool RwTextureGetMipmapping();
RwBool RwTextureSetAutoMipmapping(RwBool enable);
RwBool RwTextureGetAutoMipmapping();
RwBool RwTextureSetMipmapGenerationCallBack(RwTextureCallBackMipmapGeneration callback);
RwTextureCallBackMipmapGeneration RwTextureGetMipmapGenerationCallBack();
RwBool RwTextureSetMipmapNameCallBack(RwTextureCallBackMipmapName callback);
RwTextureCallBackMipmapName RwTextureGetMipmapNameCallBack();
RwBool RwRasterBuildMipLevels(RwRaster* raster, RwImage* image);
// Edits both names for a mip level through the module's name generator.
RwBool RwTextureGenerateMipmapName(RwChar* name, RwChar* maskName, RwUInt8 mipLevel,
                                   RwInt32 format);

RwInt32 RwTextureAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                           RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwTextureGetPluginOffset(RwUInt32 pluginID);
// The texture registry, for readers of other chunks that carry textures.
RwPluginRegistry* _rwTextureGetRegistry();
RwInt32 RwTextureAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                 RwPluginDataChunkWriteCallBack writeCB,
                                 RwPluginDataChunkGetSizeCallBack getSizeCB);

RwUInt32 RwTextureStreamGetSize(const RwTexture* texture);
const RwTexture* RwTextureStreamWrite(const RwTexture* texture, RwStream* stream);
RwTexture* RwTextureStreamRead(RwStream* stream);

// Dictionaries.
RwTexDictionary* RwTexDictionaryCreate();
RwBool RwTexDictionaryDestroy(RwTexDictionary* dict);
RwTexture* RwTexDictionaryAddTexture(RwTexDictionary* dict, RwTexture* texture);
RwTexture* RwTexDictionaryRemoveTexture(RwTexture* texture);
RwTexture* RwTexDictionaryFindTexture(RwTexDictionary* dict, const RwChar* name);
const RwTexDictionary* RwTexDictionaryForAllTextures(const RwTexDictionary* dict,
                                                     RwTextureCallBack callBack, void* data);
RwTexDictionary* RwTexDictionarySetCurrent(RwTexDictionary* dict);
RwTexDictionary* RwTexDictionaryGetCurrent();
RwInt32 RwTexDictionaryAddPlugin(RwInt32 size, RwUInt32 pluginID,
                                 RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);

// Dictionaries in the device's own form (chunk 0x16 of native texture chunks
// 0x15), through the device's standard functions 25 to 27. Textures are
// written oldest first, so that a dictionary read back lists them as before.
RwUInt32 RwTexDictionaryStreamGetSize(const RwTexDictionary* dict);
const RwTexDictionary* RwTexDictionaryStreamWrite(const RwTexDictionary* dict, RwStream* stream);
// The stream stands after the 0x16 chunk header, which the caller has found.
RwTexDictionary* RwTexDictionaryStreamRead(RwStream* stream);

// Names are equal when they match with a-z taken as A-Z.
bool _rwTextureNamesEqual(const RwChar* a, const RwChar* b);

// The defaults that the image-file reader installs when it opens: read,
// mip-level builder and mip-level name generator.
struct RwTextureDefaultFunctions
{
    RwTextureCallBackRead read;
    RwTextureCallBackMipmapGeneration buildMipLevels;
    RwTextureCallBackMipmapName mipName;
};
void _rwTextureSetDefaultFunctions(const RwTextureDefaultFunctions* functions);

// Core module 0x408.
struct RwTextureGlobals
{
    RwLinkList texDictList;
    RwFreeList textureFreeList;
    RwFreeList dictFreeList;
    RwTexDictionary* currentTexDict;
    RwTextureCallBackRead textureReadFunction;
    RwTextureCallBackFind textureFindFunction;
    RwBool haveTexMipmaps;
    RwBool generateTexMipmaps;
    RwTextureCallBackMipmapGeneration mipmapGeneration;
    RwTextureCallBackMipmapName mipmapName;
};

void* _rwTextureOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwTextureClose(void* instance, RwInt32 offset, RwInt32 size);
