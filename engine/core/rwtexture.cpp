/*
 * Keeps reference-counted textures and the dictionaries that list them, and reads and writes both
 * as stream chunks. A read by name first asks the find function, then the read function, and links
 * a newly made texture into the current dictionary. Module state lives in the engine instance at
 * an offset set on opening, so the open function must run before anything that reaches that state.
 * The mipmapping switches there are shared too: the texture chunk reader sets them for one read
 * and then puts them back. Dictionaries are also stored in the device's own form, where the device
 * handles the texture bodies and this code handles counts, chunk headers and plugin data.
 */
#include "engine/core/rwtexture.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"

#include <cstring>

namespace
{
// The free lists take their block size from these registries when the module opens, so plugin data
// that enlarges a texture or dictionary has to be registered before that.
RwPluginRegistry textureRegistry = rwPluginRegistryMake(sizeof(RwTexture));
RwPluginRegistry dictRegistry = rwPluginRegistryMake(sizeof(RwTexDictionary));
// Stays -1 until the module opens; globals() has no valid block to return before then.
RwInt32 textureModuleOffset = -1;
// Made on opening and destroyed on closing. It is cleared when the dictionary is destroyed
// earlier, so that closing does not destroy it a second time.
RwTexDictionary* defaultDictionary = nullptr;
// Copied into the module's globals on opening; a change made while the module is open has no
// effect until it opens again.
RwTextureDefaultFunctions defaults = {nullptr, nullptr, nullptr};

constexpr RwUInt32 textureHint = rwMEMHINTDUR_OBJECT | 0x06;
constexpr RwUInt32 dictHint = rwMEMHINTDUR_OBJECT | 0x16;
// Nearest filtering with wrap addressing (1) in both the U and the V nibble, which gives 0x1101.
constexpr RwUInt32 defaultFilterAddressing = rwFILTERNEAREST | 0x1100;
// Room for names read from a stream. It is larger than a texture's own 32-character field, so a
// longer name can still be read whole and passed to the find and read functions.
constexpr RwInt32 nameBufferLength = 128;

RwTextureGlobals* globals()
{
    return rwEnginePluginData<RwTextureGlobals>(textureModuleOffset);
}

// Steps back from the link embedded in a texture to the texture itself; the list terminator is not
// inside a texture and must not be passed.
RwTexture* textureFromLink(RwLLLink* link)
{
    return rwLLLinkGetData(link, RwTexture, lInDictionary);
}

RwTexDictionary* dictFromLink(RwLLLink* link)
{
    return rwLLLinkGetData(link, RwTexDictionary, lInInstance);
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies a name of at most 31 characters; a longer one is cut and reported.
void setName(RwChar* field, const RwChar* name)
{
    // A null name is stored as an empty one.
    if (name == nullptr) name = "";
    // The search for the terminator stops at 32 characters. A name of 31 gives 31 and is copied
    // with its terminator, filling the field exactly; one of 32 or more gives 32 and is cut to 31.
    const std::size_t length = strnlen(name, rwTEXTUREBASENAMELENGTH);
    if (length >= static_cast<std::size_t>(rwTEXTUREBASENAMELENGTH))
    {
        RwErrorRecord(rwERRNAMECUT);
        std::memcpy(field, name, rwTEXTUREBASENAMELENGTH - 1);
        field[rwTEXTUREBASENAMELENGTH - 1] = '\0';
        return;
    }
    std::memcpy(field, name, length + 1);
}

// A null dict means the texture is in no list, so a repeated call does nothing. The link and the
// pointer change together, which keeps that test reliable.
void unlinkFromDictionary(RwTexture* texture)
{
    if (texture->dict == nullptr) return;
    rwLLLinkRemove(&texture->lInDictionary);
    texture->dict = nullptr;
}
} // namespace

bool _rwTextureNamesEqual(const RwChar* a, const RwChar* b)
{
    for (;; ++a, ++b)
    {
        // When one name ends first, its terminator differs from the other's character and the loop
        // stops here, so neither name is read past its end.
        if (upper(*a) != upper(*b)) return false;
        if (*a == '\0') return true;
    }
}

void _rwTextureSetDefaultFunctions(const RwTextureDefaultFunctions* functions)
{
    // Null clears all three defaults, and a module opened afterwards starts without a reader,
    // mip-level builder or name generator.
    defaults = functions != nullptr ? *functions : RwTextureDefaultFunctions{};
}

// Textures ------------------------------------------------------------------

RwTexture* RwTextureCreate(RwRaster* raster)
{
    // The new texture starts with one reference, which belongs to the caller, and takes over the
    // raster.
    auto* texture =
        static_cast<RwTexture*>(RwFreeListAlloc(&globals()->textureFreeList, textureHint));
    if (texture == nullptr) return nullptr;
    texture->raster = raster;
    texture->dict = nullptr;
    rwLLLinkInitialize(&texture->lInDictionary);
    texture->name[0] = '\0';
    texture->mask[0] = '\0';
    texture->filterAddressing = defaultFilterAddressing;
    texture->refCount = 1;
    // Plugin constructors run last and see every base field set. If one fails, just the texture's
    // block is given back; the raster is not destroyed and stays with the caller.
    if (RwPluginRegistryInitObject(&textureRegistry, texture) == nullptr)
    {
        RwFreeListFree(&globals()->textureFreeList, texture);
        return nullptr;
    }
    return texture;
}

// Gives up one reference; the texture is torn down when the last one goes. With a count of 2 the
// call leaves 1 and changes nothing else.
RwBool RwTextureDestroy(RwTexture* texture)
{
    if (--texture->refCount > 0) return 1;
    texture->refCount = 1; // plugins see a live texture while they let go
    // Plugins let go first, while the raster, names and dictionary link are still in place.
    RwPluginRegistryDeInitObject(&textureRegistry, texture);
    // The block is about to return to the free list, so it must leave the dictionary's list first,
    // or the list would run through freed memory.
    unlinkFromDictionary(texture);
    if (texture->raster != nullptr) RwRasterDestroy(texture->raster);
    texture->refCount = 0;
    RwFreeListFree(&globals()->textureFreeList, texture);
    return 1;
}

RwTexture* RwTextureSetName(RwTexture* texture, const RwChar* name)
{
    setName(texture->name, name);
    return texture;
}

RwTexture* RwTextureSetMaskName(RwTexture* texture, const RwChar* maskName)
{
    setName(texture->mask, maskName);
    return texture;
}

RwTexture* RwTextureSetRaster(RwTexture* texture, RwRaster* raster)
{
    // Detaching does not destroy the old raster; a caller that needs it must have taken its
    // pointer beforehand.
    if (raster == nullptr)
    {
        texture->raster = nullptr;
        return texture;
    }
    // The device attaches the raster, so it can refuse one; null then tells the caller that the
    // call failed.
    if (!_rwStandardFunction(rwSTDFUNCTEXTURESETRASTER, texture, raster, 0)) return nullptr;
    return texture;
}

RwTexture* RwTextureSetFilterMode(RwTexture* texture, RwInt32 filter)
{
    // Replaces the low byte and keeps both addressing nibbles.
    texture->filterAddressing = (texture->filterAddressing & ~0xffu) | (filter & 0xff);
    return texture;
}

RwTexture* RwTextureSetAddressing(RwTexture* texture, RwInt32 addressing)
{
    const RwUInt32 mode = static_cast<RwUInt32>(addressing) & 0x0f;
    // Puts the same mode in both nibbles: clamp (3) gives 0x3300 above an unchanged filter byte.
    texture->filterAddressing = (texture->filterAddressing & ~0xff00u) | (mode << 8) | (mode << 12);
    return texture;
}

RwTexture* RwTextureSetAddressingU(RwTexture* texture, RwInt32 addressing)
{
    // Changes bits 8 to 11, so the V mode and the filter stay as they were.
    texture->filterAddressing =
        (texture->filterAddressing & ~0x0f00u) | ((static_cast<RwUInt32>(addressing) & 0x0f) << 8);
    return texture;
}

RwTexture* RwTextureSetAddressingV(RwTexture* texture, RwInt32 addressing)
{
    // Changes bits 12 to 15, so the U mode and the filter stay as they were.
    texture->filterAddressing =
        (texture->filterAddressing & ~0xf000u) | ((static_cast<RwUInt32>(addressing) & 0x0f) << 12);
    return texture;
}

RwTexture* RwTextureFindDefault(const RwChar* name)
{
    RwTextureGlobals* g = globals();
    // A current dictionary limits the search to itself: a miss there is final, even if another
    // dictionary holds the name. Without one, the dictionaries are tried from newest to oldest.
    if (g->currentTexDict != nullptr) return RwTexDictionaryFindTexture(g->currentTexDict, name);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&g->texDictList);
         link != rwLinkListGetTerminator(&g->texDictList); link = link->next)
    {
        if (RwTexture* found = RwTexDictionaryFindTexture(dictFromLink(link), name)) return found;
    }
    return nullptr;
}

// Returns a texture for which the caller holds a reference, whether it was found or newly made.
// The mask name matters just for a new one; the find function sees the name alone.
RwTexture* RwTextureRead(const RwChar* name, const RwChar* maskName)
{
    RwTextureGlobals* g = globals();
    if (name == nullptr)
    {
        RwErrorRecord(rwERRNULLARG);
        return nullptr;
    }
    if (g->textureFindFunction != nullptr)
    {
        // The find function hands out the texture without counting it, so the caller's reference
        // is added here.
        if (RwTexture* found = g->textureFindFunction(name)) return RwTextureAddRef(found);
    }
    // Without a read function, a name that was not found ends in the same error as a failed read.
    RwTexture* made =
        g->textureReadFunction != nullptr ? g->textureReadFunction(name, maskName) : nullptr;
    if (made == nullptr)
    {
        RwErrorRecord(rwCOREPLUGINID, RwErrorMakeCode(rwERRTEXTURENOTFOUND, name));
        return nullptr;
    }
    // The dictionary adds no reference of its own. A new texture with a count of 1 is therefore
    // freed along with the dictionary unless the caller adds a reference.
    if (g->currentTexDict != nullptr) RwTexDictionaryAddTexture(g->currentTexDict, made);
    return made;
}

RwBool RwTextureSetReadFunction(RwTextureCallBackRead readFunction)
{
    globals()->textureReadFunction = readFunction;
    return 1;
}

RwTextureCallBackRead RwTextureGetReadFunction()
{
    return globals()->textureReadFunction;
}

RwBool RwTextureSetFindFunction(RwTextureCallBackFind findFunction)
{
    // With null here, RwTextureRead skips the search and goes straight to the read function.
    globals()->textureFindFunction = findFunction;
    return 1;
}

RwTextureCallBackFind RwTextureGetFindFunction()
{
    return globals()->textureFindFunction;
}

RwBool RwTextureSetMipmapping(RwBool enable)
{
    globals()->haveTexMipmaps = enable;
    return 1;
}

RwBool RwTextureGetMipmapping()
{
    return globals()->haveTexMipmaps;
}

RwBool RwTextureSetAutoMipmapping(RwBool enable)
{
    globals()->generateTexMipmaps = enable;
    return 1;
}

RwBool RwTextureGetAutoMipmapping()
{
    return globals()->generateTexMipmaps;
}

RwBool RwTextureSetMipmapGenerationCallBack(RwTextureCallBackMipmapGeneration callback)
{
    globals()->mipmapGeneration = callback;
    return 1;
}

RwTextureCallBackMipmapGeneration RwTextureGetMipmapGenerationCallBack()
{
    return globals()->mipmapGeneration;
}

RwBool RwTextureSetMipmapNameCallBack(RwTextureCallBackMipmapName callback)
{
    globals()->mipmapName = callback;
    return 1;
}

RwTextureCallBackMipmapName RwTextureGetMipmapNameCallBack()
{
    return globals()->mipmapName;
}

RwBool RwRasterBuildMipLevels(RwRaster* raster, RwImage* image)
{
    // Without a builder the answer is 0, the same as for a builder that failed; any other nonzero
    // answer becomes 1.
    RwTextureCallBackMipmapGeneration build = globals()->mipmapGeneration;
    return build != nullptr && build(raster, image) ? 1 : 0;
}

RwBool RwTextureGenerateMipmapName(RwChar* name, RwChar* maskName, RwUInt8 mipLevel, RwInt32 format)
{
    // Without a generator the names are left alone and the answer is 0.
    RwTextureCallBackMipmapName generate = globals()->mipmapName;
    return generate != nullptr && generate(name, maskName, mipLevel, format) ? 1 : 0;
}

RwInt32 RwTextureAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                           RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    // The data becomes part of the texture's block, so this belongs before the module opens and
    // sets the block size.
    return RwPluginRegistryAddPlugin(&textureRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwPluginRegistry* _rwTextureGetRegistry()
{
    return &textureRegistry;
}

RwInt32 RwTextureGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&textureRegistry, pluginID);
}

RwInt32 RwTextureAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                 RwPluginDataChunkWriteCallBack writeCB,
                                 RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&textureRegistry, pluginID, readCB, writeCB, getSizeCB);
}

// Texture chunk --------------------------------------------------------------

namespace
{
RwUInt32 structWord(const RwTexture* texture)
{
    RwUInt32 word = texture->filterAddressing & 0xffffu;
    // The bit is set for any raster that lacks the automatic mipmap flag, even one with a single
    // level; the reader heeds it just for the mip filters. Linear filtering with wrap in both
    // directions and such a raster gives 0x11102.
    if (texture->raster != nullptr &&
        !(RwRasterGetFormat(texture->raster) & rwRASTERFORMATAUTOMIPMAP))
        word |= rwTEXTURESTOREDMIPS;
    return word;
}
} // namespace

RwUInt32 RwTextureStreamGetSize(const RwTexture* texture)
{
    // Counts the contents without the texture chunk's own header. The four inner headers of 12
    // bytes and the 4-byte record make 52, to which the two strings and the plugin data are added.
    return 12 + 4 + 12 + RwStringStreamGetSize(texture->name) + 12 +
           RwStringStreamGetSize(texture->mask) + 12 +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(&textureRegistry, texture));
}

const RwTexture* RwTextureStreamWrite(const RwTexture* texture, RwStream* stream)
{
    const RwUInt32 word = structWord(texture);
    RwUInt8 bytes[4];
    rwWriteLE32(bytes, word);
    // The order here is the file format: record, name, mask, plugin data. The first failure stops
    // the chain, leaving what was already written in the stream.
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_TEXTURE, RwTextureStreamGetSize(texture)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, 4) == nullptr ||
        RwStreamWrite(stream, bytes, 4) == nullptr ||
        RwStringStreamWrite(texture->name, stream) == nullptr ||
        RwStringStreamWrite(texture->mask, stream) == nullptr ||
        RwPluginRegistryWriteDataChunks(&textureRegistry, stream, texture) == nullptr)
        return nullptr;
    return texture;
}

// Expects the stream just after the texture chunk's header. The texture comes from RwTextureRead,
// so it may be one that is already loaded rather than a new one.
RwTexture* RwTextureStreamRead(RwStream* stream)
{
    RwUInt32 size = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &size, &version)) return nullptr;
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    // The record is one word; later writers may add fields, which are skipped.
    RwUInt8 bytes[4] = {0, 0, 0, 0};
    if (size < 4)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    if (RwStreamRead(stream, bytes, 4) != 4) return nullptr;
    if (size > 4 && RwStreamSkip(stream, size - 4) == nullptr) return nullptr;
    RwUInt32 word = rwReadLE32(bytes);
    // A record without a V mode uses the U mode for both: 0x0302 becomes 0x3302.
    if ((word & 0xf000u) == 0) word |= (word & 0x0f00u) << 4;

    RwTextureGlobals* g = globals();
    // The read function takes no mipmap arguments, so the record's wishes travel through the
    // global switches. The caller's settings are saved here and put back on each path that leaves
    // after they change.
    const RwBool savedMipmaps = g->haveTexMipmaps;
    const RwBool savedAuto = g->generateTexMipmaps;
    const RwUInt32 filter = word & 0xffu;
    // Filters 3 to 6 use mip levels, so those levels are asked for: loaded when the record says
    // they are stored, generated otherwise. The remaining filters turn both switches off.
    if (filter >= rwFILTERMIPNEAREST && filter <= rwFILTERLINEARMIPLINEAR)
    {
        g->haveTexMipmaps = 1;
        g->generateTexMipmaps = (word & rwTEXTURESTOREDMIPS) ? 0 : 1;
    }
    else
    {
        g->haveTexMipmaps = 0;
        g->generateTexMipmaps = 0;
    }

    RwChar name[nameBufferLength];
    RwChar mask[nameBufferLength];
    if (RwStringStreamRead(name, stream, nameBufferLength) == nullptr ||
        RwStringStreamRead(mask, stream, nameBufferLength) == nullptr)
    {
        g->haveTexMipmaps = savedMipmaps;
        g->generateTexMipmaps = savedAuto;
        return nullptr;
    }

    RwTexture* texture = RwTextureRead(name, mask);
    g->haveTexMipmaps = savedMipmaps;
    g->generateTexMipmaps = savedAuto;
    if (texture == nullptr)
    {
        // Passes over the plugin data so that a caller can go on with what follows this texture.
        RwPluginRegistrySkipDataChunks(&textureRegistry, stream);
        return nullptr;
    }
    // A count of 1 marks a newly made texture. With the default find function, one already loaded
    // has at least 2 here, since RwTextureRead added a reference; its filter, addressing and
    // plugin data are in use elsewhere and are not overwritten.
    if (texture->refCount == 1)
    {
        texture->filterAddressing = word & 0xffffu;
        if (RwPluginRegistryReadDataChunks(&textureRegistry, stream, texture) == nullptr)
        {
            // Drops the last reference, which also takes the texture out of the current dictionary
            // where RwTextureRead put it.
            RwTextureDestroy(texture);
            return nullptr;
        }
    }
    else if (RwPluginRegistrySkipDataChunks(&textureRegistry, stream) == nullptr)
    {
        // Gives back just the reference that RwTextureRead added; the other holders keep the
        // texture.
        RwTextureDestroy(texture);
        return nullptr;
    }
    return texture;
}

// Dictionaries -----------------------------------------------------------------

RwTexDictionary* RwTexDictionaryCreate()
{
    RwTextureGlobals* g = globals();
    auto* dict = static_cast<RwTexDictionary*>(RwFreeListAlloc(&g->dictFreeList, dictHint));
    if (dict == nullptr) return nullptr;
    dict->object = RwObjectHeader{rwOBJTYPETEXDICTIONARY, 0, 0, 0, nullptr};
    rwLinkListInitialize(&dict->texturesInDict);
    // Linked before the plugin constructors run, so a failed constructor means unlinking it again
    // before the block is freed.
    rwLinkListAddLLLink(&g->texDictList, &dict->lInInstance);
    if (RwPluginRegistryInitObject(&dictRegistry, dict) == nullptr)
    {
        rwLLLinkRemove(&dict->lInInstance);
        RwFreeListFree(&g->dictFreeList, dict);
        return nullptr;
    }
    return dict;
}

// Gives up one reference on each texture in the list, then unlinks those that survive, and finally
// frees the dictionary.
RwBool RwTexDictionaryDestroy(RwTexDictionary* dict)
{
    RwTextureGlobals* g = globals();
    // Finds and reads use the current dictionary without further checks, so it must not go on
    // pointing at a freed one.
    if (g->currentTexDict == dict) g->currentTexDict = nullptr;
    RwLLLink* link = rwLinkListGetFirstLLLink(&dict->texturesInDict);
    while (link != rwLinkListGetTerminator(&dict->texturesInDict))
    {
        // Taken first, because destroying the texture may unlink it and free the block that holds
        // the link.
        RwLLLink* next = link->next;
        RwTexture* texture = textureFromLink(link);
        RwTextureDestroy(texture);
        link = next;
    }
    // Textures that other owners still hold no longer point at this
    // dictionary, so destroying them later touches nothing freed.
    while (!rwLinkListEmpty(&dict->texturesInDict))
        unlinkFromDictionary(textureFromLink(rwLinkListGetFirstLLLink(&dict->texturesInDict)));
    RwPluginRegistryDeInitObject(&dictRegistry, dict);
    rwLLLinkRemove(&dict->lInInstance);
    if (dict == defaultDictionary) defaultDictionary = nullptr;
    RwFreeListFree(&g->dictFreeList, dict);
    return 1;
}

RwTexture* RwTexDictionaryAddTexture(RwTexDictionary* dict, RwTexture* texture)
{
    // A texture is in at most one dictionary, as it has a single link, so adding it here moves it
    // out of its old one. The count does not change: the dictionary relies on a reference the
    // texture already has.
    unlinkFromDictionary(texture);
    rwLinkListAddLLLink(&dict->texturesInDict, &texture->lInDictionary);
    texture->dict = dict;
    return texture;
}

RwTexture* RwTexDictionaryRemoveTexture(RwTexture* texture)
{
    // The count stays as it is, so the reference the dictionary would have given up now has to be
    // released by the caller.
    unlinkFromDictionary(texture);
    return texture;
}

RwTexture* RwTexDictionaryFindTexture(RwTexDictionary* dict, const RwChar* name)
{
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&dict->texturesInDict);
         link != rwLinkListGetTerminator(&dict->texturesInDict); link = link->next)
    {
        RwTexture* texture = textureFromLink(link);
        // The list runs newest first, so of two textures with the same name the later one is
        // found. No reference is added for the caller.
        if (_rwTextureNamesEqual(texture->name, name)) return texture;
    }
    return nullptr;
}

const RwTexDictionary* RwTexDictionaryForAllTextures(const RwTexDictionary* dict,
                                                     RwTextureCallBack callBack, void* data)
{
    auto* list = const_cast<RwLinkList*>(&dict->texturesInDict);
    RwLLLink* link = rwLinkListGetFirstLLLink(list);
    while (link != rwLinkListGetTerminator(list))
    {
        RwLLLink* next = link->next; // the callback may remove or destroy the texture
        // Null from the callback ends the walk early, but the dictionary is returned either way.
        // The callback may remove its own texture but not the next one, whose link is already
        // held.
        if (callBack(textureFromLink(link), data) == nullptr) break;
        link = next;
    }
    return dict;
}

RwTexDictionary* RwTexDictionarySetCurrent(RwTexDictionary* dict)
{
    // Null is allowed: finds then search all dictionaries, and newly read textures are not added
    // to one.
    globals()->currentTexDict = dict;
    return dict;
}

RwTexDictionary* RwTexDictionaryGetCurrent()
{
    return globals()->currentTexDict;
}

RwInt32 RwTexDictionaryAddPlugin(RwInt32 size, RwUInt32 pluginID,
                                 RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    // The dictionary free list is sized on opening, so this too must be called before then.
    return RwPluginRegistryAddPlugin(&dictRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

// Module ---------------------------------------------------------------------

void* _rwTextureOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Must come first, since globals() finds the module's block through this offset.
    textureModuleOffset = offset;
    RwTextureGlobals* g = globals();
    if (RwFreeListCreateAndPreallocate(static_cast<RwUInt32>(textureRegistry.sizeOfStruct), 128, 4,
                                       1, &g->textureFreeList,
                                       rwMEMHINTDUR_ENGINE | 0x06) == nullptr)
        return nullptr;
    if (RwFreeListCreateAndPreallocate(static_cast<RwUInt32>(dictRegistry.sizeOfStruct), 5, 4, 1,
                                       &g->dictFreeList,
                                       rwMEMHINTDUR_ENGINE | rwID_TEXTUREMODULE) == nullptr)
    {
        RwFreeListDestroy(&g->textureFreeList);
        return nullptr;
    }
    rwLinkListInitialize(&g->texDictList);
    g->currentTexDict = nullptr;
    g->haveTexMipmaps = 0;
    g->generateTexMipmaps = 0;
    // Finding has a built-in default here, while reading, mip building and level naming come from
    // the installed defaults and may be null.
    g->textureFindFunction = RwTextureFindDefault;
    g->textureReadFunction = defaults.read;
    g->mipmapGeneration = defaults.buildMipLevels;
    g->mipmapName = defaults.mipName;
    // Needs the dictionary free list and the initialised list above. If it fails, both free lists
    // are released and the module does not open.
    defaultDictionary = RwTexDictionaryCreate();
    if (defaultDictionary == nullptr)
    {
        RwFreeListDestroy(&g->dictFreeList);
        RwFreeListDestroy(&g->textureFreeList);
        return nullptr;
    }
    g->currentTexDict = defaultDictionary;
    return instance;
}

void* _rwTextureClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    RwTextureGlobals* g = globals();
    // Comes before the free lists go, because destroying the dictionary returns its block, and
    // those of its freed textures, to them.
    if (defaultDictionary != nullptr) RwTexDictionaryDestroy(defaultDictionary);
    RwFreeListDestroy(&g->dictFreeList);
    RwFreeListDestroy(&g->textureFreeList);
    return instance;
}

// Dictionaries in the device's form -------------------------------------------------

namespace
{
constexpr RwUInt32 nativeStructSize = 4;
// The count is stored in two bytes, which sets this limit.
constexpr RwUInt32 maxNativeTextures = 0xffff;

// A size of 0 means that the device could not measure the texture; the callers treat it as
// failure.
RwUInt32 nativeTextureSize(const RwTexture* texture)
{
    RwUInt32 size = 0;
    if (!_rwStandardFunction(rwSTDFUNCNATIVETEXTUREGETSIZE, &size,
                             const_cast<RwTexture*>(texture), 0))
        return 0;
    return size;
}

RwUInt8 deviceIdByte()
{
    RwUInt16 id = 0;
    RwDevice& device = RwEngineInstancePtr->dOpenDevice;
    // Without a device that answers, the id is 0, which the reader takes as unknown and does not
    // compare.
    if (device.system == nullptr || !device.system(rwDEVICESYSTEMGETID, &id, nullptr, 0)) return 0;
    return static_cast<RwUInt8>(id & 0xff);
}
} // namespace

RwUInt32 RwTexDictionaryStreamGetSize(const RwTexDictionary* dict)
{
    // Summed in 64 bits so that a total beyond 32 bits is noticed and answered with 0 instead of
    // wrapping round.
    RwUInt64 size = 12 + nativeStructSize;
    auto* list = const_cast<RwLinkList*>(&dict->texturesInDict);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list);
         link = link->next)
    {
        const RwTexture* texture = textureFromLink(link);
        const RwUInt32 body = nativeTextureSize(texture);
        if (body == 0) return 0;
        // The two 12s are the headers of the native texture chunk and of its plugin data. One
        // texture with a body of 1000 and no plugin data makes 16 + 1024 + 12 = 1052 for the
        // dictionary.
        size += RwUInt64{body} + 12 +
                static_cast<RwUInt32>(RwPluginRegistryGetSize(&textureRegistry, texture)) + 12;
    }
    size += static_cast<RwUInt32>(RwPluginRegistryGetSize(&dictRegistry, dict)) + 12;
    return size > 0xffffffffu ? 0 : static_cast<RwUInt32>(size);
}

const RwTexDictionary* RwTexDictionaryStreamWrite(const RwTexDictionary* dict, RwStream* stream)
{
    // Measures every texture before anything is written, so one the device cannot measure leaves
    // the stream untouched.
    const RwUInt32 size = RwTexDictionaryStreamGetSize(dict);
    if (size == 0) return nullptr;
    auto* list = const_cast<RwLinkList*>(&dict->texturesInDict);
    RwUInt32 count = 0;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list);
         link = link->next)
        ++count;
    if (count > maxNativeTextures) return nullptr;
    // The count goes low byte first: 300 is stored as 0x2c, 0x01. The device's id follows, and the
    // last byte is 0.
    RwUInt8 head[4] = {static_cast<RwUInt8>(count), static_cast<RwUInt8>(count >> 8),
                       deviceIdByte(), 0};
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_TEXDICTIONARY, size) == nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, nativeStructSize) == nullptr ||
        RwStreamWrite(stream, head, sizeof(head)) == nullptr)
        return nullptr;
    // Oldest first: the list holds the newest first.
    for (RwLLLink* link = rwLinkListGetLastLLLink(list); link != rwLinkListGetTerminator(list);
         link = link->prev)
    {
        RwTexture* texture = textureFromLink(link);
        const RwUInt32 body = nativeTextureSize(texture);
        if (body == 0) return nullptr;
        const RwUInt32 extension =
            static_cast<RwUInt32>(RwPluginRegistryGetSize(&textureRegistry, texture)) + 12;
        // The length covers the body and the plugin data with its header, but not this chunk's own
        // header, which the size function adds separately.
        if (RwStreamWriteChunkHeaderCurrent(stream, rwID_TEXTURENATIVE, body + extension) ==
                nullptr ||
            !_rwStandardFunction(rwSTDFUNCNATIVETEXTUREWRITE, stream, texture,
                                 static_cast<RwInt32>(body)) ||
            RwPluginRegistryWriteDataChunks(&textureRegistry, stream, texture) == nullptr)
            return nullptr;
    }
    if (RwPluginRegistryWriteDataChunks(&dictRegistry, stream, dict) == nullptr) return nullptr;
    return dict;
}

RwTexDictionary* RwTexDictionaryStreamRead(RwStream* stream)
{
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) return nullptr;
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    RwUInt8 head[nativeStructSize];
    if (length < nativeStructSize)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    if (RwStreamRead(stream, head, nativeStructSize) != nativeStructSize) return nullptr;
    if (length > nativeStructSize && RwStreamSkip(stream, length - nativeStructSize) == nullptr)
        return nullptr;
    // Undoes the writer's split: 0x2c and 0x01 give 300 again.
    const RwUInt32 count = head[0] | (RwUInt32{head[1]} << 8);
    const RwUInt8 device = deviceIdByte();
    // Native data suits the device it was written for, so two known ids that differ end the read;
    // a 0 on either side lets it go on.
    if (device != 0 && head[2] != 0 && head[2] != device) return nullptr;

    // Created once the header has been accepted, so the returns above have nothing to undo.
    RwTexDictionary* dict = RwTexDictionaryCreate();
    if (dict == nullptr) return nullptr;
    bool ok = true;
    for (RwUInt32 i = 0; i < count && ok; ++i)
    {
        RwUInt32 chunkLength = 0;
        ok = RwStreamFindChunk(stream, rwID_TEXTURENATIVE, &chunkLength, &version) != 0;
        if (ok && !rwStreamVersionSupported(version))
        {
            RwErrorRecord(rwERRBADVERSION);
            ok = false;
        }
        if (!ok) break;
        // The body and the texture's extension stay inside the chunk.
        const RwUInt64 start = _rwStreamTell(stream);
        const RwUInt64 fence = _rwStreamLimitPush(stream, chunkLength);
        RwTexture* texture = nullptr;
        ok = _rwStandardFunction(rwSTDFUNCNATIVETEXTUREREAD, stream, &texture,
                                 static_cast<RwInt32>(chunkLength)) &&
             texture != nullptr;
        if (ok && RwPluginRegistryReadDataChunks(&textureRegistry, stream, texture) == nullptr)
            ok = false;
        // Restores the earlier limit after a failure too; otherwise the caller's later reads would
        // stay confined to this chunk.
        _rwStreamLimitPop(stream, fence);
        if (ok) ok = _rwStreamFinishChunk(stream, start, chunkLength) != 0;
        // The device may have made a texture before a later step failed. It is not in the
        // dictionary yet, so it has to be destroyed here.
        if (texture != nullptr)
        {
            if (ok)
                RwTexDictionaryAddTexture(dict, texture);
            else
                RwTextureDestroy(texture);
        }
    }
    // The dictionary's own plugin data follows the last texture, so it is read once all of them
    // have succeeded.
    if (ok && RwPluginRegistryReadDataChunks(&dictRegistry, stream, dict) == nullptr) ok = false;
    if (!ok)
    {
        // Destroys the textures read so far with it.
        RwTexDictionaryDestroy(dict);
        return nullptr;
    }
    return dict;
}
