/*
 * Creates, shares and destroys reference-counted materials, and reads and writes single materials
 * and material lists as stream chunks. Materials come from a free list that the module creates
 * when it opens, so RwMaterialCreate refuses to work before that. A static plugin registry fixes
 * the size of a material and runs the plugins' constructors, destructors and stream callbacks.
 * Each list entry owns one reference, and a list chunk stores a repeated material once and refers
 * back to it by index. The size functions and the writers have to agree byte for byte, because
 * sizes go into the chunk headers before the data is written.
 */
#include "engine/world/rpmaterial.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpworldplugin.h"

#include <cstring>
#include <limits>

namespace
{
constexpr RwUInt32 materialHint = rwMEMHINTDUR_OBJECT | 0x0007;
constexpr RwUInt32 freeListHint = rwMEMHINTDUR_ENGINE | 0x0007;
constexpr RwUInt32 listArrayHint = rwMEMHINTFLAG_RESIZABLE | rwMEMHINTDUR_OBJECT | 0x0008;
constexpr RwUInt32 scratchHint = rwMEMHINTDUR_TEMPORARY | rwID_MATERIALMODULE;
// Bytes of the material struct chunk: colour at 4 to 7, the texture flag at 12, then ambient,
// specular and diffuse as reals at 16, 20 and 24. The writer leaves bytes 0 to 3 and 8 to 11 zero.
constexpr RwUInt32 structSize = 28;
constexpr RwInt32 listGrowth = 20;

RwPluginRegistry materialRegistry = rwPluginRegistryMake(sizeof(RwMaterial));
RwFreeList materialFreeListRecord;
RwInt32 materialModuleOffset = -1;
RwInt32 materialModuleOpens = 0;
// One slot for the whole module, so it can describe the extension of just one material at a time.
RwMaterialPendingRights pendingRights = {0, 0};

// Valid only once RwMaterialModuleOpen has stored the offset; until then the offset is -1.
RwMaterialGlobals* globals()
{
    return rwEnginePluginData<RwMaterialGlobals>(materialModuleOffset);
}

// Reads one material chunk whose header has been read, never past its end, and
// leaves the stream after it.
RwMaterial* readMaterialChunk(RwStream* stream, RwUInt32 length)
{
    const RwUInt64 start = _rwStreamTell(stream);
    const RwUInt64 saved = _rwStreamLimitPush(stream, length);
    RwMaterial* material = RwMaterialStreamRead(stream);
    // Restored before the result is tested, so that a failed read also gives the caller its own
    // limit back.
    _rwStreamLimitPop(stream, saved);
    if (material == nullptr) return nullptr;
    if (!_rwStreamFinishChunk(stream, start, length))
    {
        // The material has just been created with a single reference, so this frees it.
        RwMaterialDestroy(material);
        return nullptr;
    }
    return material;
}
} // namespace

// Materials ------------------------------------------------------------------

RwMaterial* RwMaterialCreate()
{
    if (materialModuleOpens == 0)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    auto* material =
        static_cast<RwMaterial*>(RwFreeListAlloc(globals()->materialFreeList, materialHint));
    if (material == nullptr) return nullptr;
    // The fields are filled before the plugin constructors run, so that those see a complete
    // material.
    material->texture = nullptr;
    material->color = RwColorRGBA{255, 255, 255, 255};
    material->pipeline = nullptr;
    material->surfaceProperties = RwSurfaceProperties{1.0f, 1.0f, 1.0f};
    material->refCount = 1;
    if (RwPluginRegistryInitObject(&materialRegistry, material) == nullptr)
    {
        // The memory goes straight back to the free list. RwMaterialDestroy would run the plugin
        // destructors on an object whose construction failed.
        RwFreeListFree(globals()->materialFreeList, material);
        return nullptr;
    }
    return material;
}

// Drops one reference and tears the material down with the last one. A count of 3 becomes 2 and
// nothing else happens; a count of 1 frees the material, after which the caller's pointer is dead.
RwBool RwMaterialDestroy(RwMaterial* material)
{
    if (material->refCount != 1)
    {
        --material->refCount;
        return 1;
    }
    // The plugin destructors run first, while the texture and the other fields are still valid.
    RwPluginRegistryDeInitObject(&materialRegistry, material);
    if (material->texture != nullptr) RwTextureDestroy(material->texture);
    material->texture = nullptr;
    material->refCount = 0;
    RwFreeListFree(globals()->materialFreeList, material);
    return 1;
}

RwMaterial* RwMaterialAddRef(RwMaterial* material)
{
    // The count is 16 bits; a wrapped count would free the material while
    // holders remain.
    if (material->refCount == std::numeric_limits<RwInt16>::max())
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
        return nullptr;
    }
    ++material->refCount;
    return material;
}

RwMaterial* RwMaterialSetTexture(RwMaterial* material, RwTexture* texture)
{
    // The new reference is taken before the old one is dropped. Setting the texture the material
    // already holds then moves its count from 1 to 2 and back to 1; the other order would destroy
    // it in between.
    if (texture != nullptr) RwTextureAddRef(texture);
    if (material->texture != nullptr) RwTextureDestroy(material->texture);
    material->texture = texture;
    return material;
}

// The free list takes its entry size from this registry when the module opens, so plugin data has
// to be registered before then.
RwInt32 RwMaterialAddPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                            RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&materialRegistry, size, pluginID, constructCB, destructCB,
                                     copyCB);
}

RwInt32 RwMaterialAddPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                  RwPluginDataChunkWriteCallBack writeCB,
                                  RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryAddPluginStream(&materialRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwMaterialSetStreamRightsCallBack(RwUInt32 pluginID,
                                          RwPluginDataChunkRightsCallBack rightsCB)
{
    return RwPluginRegistryAddRightsCallBack(&materialRegistry, pluginID, rightsCB);
}

RwInt32 RwMaterialGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&materialRegistry, pluginID);
}

RwPluginRegistry* _rwMaterialGetRegistry()
{
    return &materialRegistry;
}

RwMaterialPendingRights* _rwMaterialGetPendingRights()
{
    return &pendingRights;
}

// Material chunk ---------------------------------------------------------------

RwUInt32 RwMaterialStreamGetSize(const RwMaterial* material)
{
    // The payload without the material's own 12-byte header: struct header, struct, extension
    // header and plugin data. An untextured material with no plugin data gives 12 + 28 + 12 = 52.
    RwUInt32 size = 12 + structSize + 12 +
                    static_cast<RwUInt32>(RwPluginRegistryGetSize(&materialRegistry, material));
    if (material->texture != nullptr) size += 12 + RwTextureStreamGetSize(material->texture);
    return size;
}

// Writes struct, texture and extension in the order RwMaterialStreamRead expects them. A failure
// part way leaves the chunks written so far in the stream.
const RwMaterial* RwMaterialStreamWrite(const RwMaterial* material, RwStream* stream)
{
    RwUInt8 record[structSize] = {};
    record[4] = material->color.red;
    record[5] = material->color.green;
    record[6] = material->color.blue;
    record[7] = material->color.alpha;
    // Tells the reader whether a texture chunk follows the struct.
    rwWriteLE32(record + 12, material->texture != nullptr ? 1 : 0);
    rwWriteLEReal(record + 16, material->surfaceProperties.ambient);
    rwWriteLEReal(record + 20, material->surfaceProperties.specular);
    rwWriteLEReal(record + 24, material->surfaceProperties.diffuse);
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_MATERIAL, RwMaterialStreamGetSize(material)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, structSize) == nullptr ||
        RwStreamWrite(stream, record, structSize) == nullptr)
        return nullptr;
    if (material->texture != nullptr && RwTextureStreamWrite(material->texture, stream) == nullptr)
        return nullptr;
    if (RwPluginRegistryWriteDataChunks(&materialRegistry, stream, material) == nullptr)
        return nullptr;
    return material;
}

RwMaterial* RwMaterialStreamRead(RwStream* stream)
{
    RwUInt32 size = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &size, nullptr)) return nullptr;
    // Fields a short struct lacks read as 0; anything beyond the record is
    // skipped.
    RwUInt8 record[structSize] = {};
    // A 16-byte struct supplies the colour and the texture flag and leaves all three coefficients
    // at 0, not at the 1.0 of a new material. A 40-byte struct is read for 28 bytes and the other
    // 12 are skipped.
    const RwUInt32 wanted = size < structSize ? size : structSize;
    if (RwStreamRead(stream, record, wanted) != wanted) return nullptr;
    if (size > structSize && RwStreamSkip(stream, size - structSize) == nullptr) return nullptr;

    // Created only after the whole struct has been read, so the returns above have nothing to
    // release.
    RwMaterial* material = RwMaterialCreate();
    if (material == nullptr) return nullptr;
    material->color = RwColorRGBA{record[4], record[5], record[6], record[7]};
    material->surfaceProperties.ambient = rwReadLEReal(record + 16);
    material->surfaceProperties.specular = rwReadLEReal(record + 20);
    material->surfaceProperties.diffuse = rwReadLEReal(record + 24);

    if (rwReadLE32(record + 12) != 0)
    {
        RwUInt32 length = 0;
        // A set flag without a texture chunk fails the whole material, unlike a texture chunk
        // whose content cannot be read.
        if (!RwStreamFindChunk(stream, rwID_TEXTURE, &length, nullptr))
        {
            RwMaterialDestroy(material);
            return nullptr;
        }
        // A texture that cannot be had leaves the material untextured, so the
        // texture reader is kept inside its chunk and the rest of the chunk is
        // skipped whatever it did.
        const RwUInt64 start = _rwStreamTell(stream);
        const RwUInt64 saved = _rwStreamLimitPush(stream, length);
        // The reference that comes with the texture becomes the material's own, so none is added
        // here.
        material->texture = RwTextureStreamRead(stream);
        _rwStreamLimitPop(stream, saved);
        if (!_rwStreamFinishChunk(stream, start, length))
        {
            RwMaterialDestroy(material);
            return nullptr;
        }
    }

    // Cleared right before the extension is read, since an earlier material that failed part way
    // may have left its rights in the slot.
    pendingRights = RwMaterialPendingRights{0, 0};
    if (RwPluginRegistryReadDataChunks(&materialRegistry, stream, material) == nullptr)
    {
        RwMaterialDestroy(material);
        return nullptr;
    }
    if (pendingRights.pluginID != 0)
    {
        // Copied and cleared before the callback runs, so that a callback which reads another
        // material finds the slot free. The call waits until the whole extension is read, so the
        // callback sees the other plugins' data too.
        const RwMaterialPendingRights rights = pendingRights;
        pendingRights = RwMaterialPendingRights{0, 0};
        RwPluginRegistryInvokeRights(&materialRegistry, rights.pluginID, material, rights.data);
    }
    return material;
}

// Material lists ---------------------------------------------------------------

RwMaterialList* RwMaterialListInitialize(RwMaterialList* list)
{
    list->materials = nullptr;
    list->numMaterials = 0;
    list->space = 0;
    return list;
}

// Releases one reference per entry, so a material that stands at three entries loses three. It
// covers just the first numMaterials entries, which lets it clean up a partly read list, and the
// reset at the end makes a second call harmless.
RwMaterialList* RwMaterialListDeinitialize(RwMaterialList* list)
{
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
    {
        RwMaterialDestroy(list->materials[i]);
        list->materials[i] = nullptr;
    }
    if (list->materials != nullptr) RwFree(list->materials);
    return RwMaterialListInitialize(list);
}

// The list takes a reference of its own; the caller keeps the one it had and still has to release
// it.
RwInt32 RwMaterialListAppendMaterial(RwMaterialList* list, RwMaterial* material)
{
    // Room grows by 20 entries at a time, from 0 to 20 to 40. A list read from a stream starts
    // with exactly its count, so a list of 7 grows to 27 at the next append.
    if (list->space <= list->numMaterials)
    {
        if (list->space > std::numeric_limits<RwInt32>::max() - listGrowth)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return -1;
        }
        const std::size_t bytes =
            static_cast<std::size_t>(list->space + listGrowth) * sizeof(RwMaterial*);
        auto* grown = static_cast<RwMaterial**>(
            list->materials != nullptr ? RwRealloc(list->materials, bytes, listArrayHint)
                                       : RwMalloc(bytes, listArrayHint));
        if (grown == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return -1;
        }
        // Stored at once, because the reallocation may have moved the array and left the old
        // pointer dead. If the reference below is then refused, the list has more room but the
        // same entries.
        list->materials = grown;
        list->space += listGrowth;
    }
    if (RwMaterialAddRef(material) == nullptr) return -1;
    list->materials[list->numMaterials] = material;
    return list->numMaterials++;
}

RwInt32 RwMaterialListFindMaterialIndex(const RwMaterialList* list, const RwMaterial* material)
{
    for (RwInt32 i = list->numMaterials - 1; i >= 0; --i)
        if (list->materials[i] == material) return i;
    return -1;
}

namespace
{
// The index word of entry i: the nearest earlier entry that holds the same
// material, or -1 for its first occurrence.
RwInt32 earlierEntry(const RwMaterialList* list, RwInt32 i)
{
    // For the entries A, B, A, A the results are -1, -1, 0 and 2: the last one names entry 2, not
    // entry 0.
    for (RwInt32 j = i - 1; j >= 0; --j)
        if (list->materials[j] == list->materials[i]) return j;
    return -1;
}
} // namespace

RwUInt32 RwMaterialListStreamGetSize(const RwMaterialList* list)
{
    // The struct holds a count and one word per entry, and each distinct material adds a chunk
    // with its header. For A, B, A with 52-byte payloads that is 12 + 4 + 12 + 2 * 64 = 156.
    RwUInt32 size = 12 + 4 + 4 * static_cast<RwUInt32>(list->numMaterials);
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
        if (earlierEntry(list, i) < 0) size += 12 + RwMaterialStreamGetSize(list->materials[i]);
    return size;
}

const RwMaterialList* RwMaterialListStreamWrite(const RwMaterialList* list, RwStream* stream)
{
    const RwUInt32 structBytes = 4 + 4 * static_cast<RwUInt32>(list->numMaterials);
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_MATLIST, RwMaterialListStreamGetSize(list)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, structBytes) == nullptr)
        return nullptr;
    RwUInt8 word[4];
    rwWriteLE32(word, static_cast<RwUInt32>(list->numMaterials));
    if (RwStreamWrite(stream, word, 4) == nullptr) return nullptr;
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
    {
        // A first occurrence goes out as 0xffffffff, which the reader takes back as a negative
        // number. All the words come before the first material chunk.
        rwWriteLE32(word, static_cast<RwUInt32>(earlierEntry(list, i)));
        if (RwStreamWrite(stream, word, 4) == nullptr) return nullptr;
    }
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
        if (earlierEntry(list, i) < 0 &&
            RwMaterialStreamWrite(list->materials[i], stream) == nullptr)
            return nullptr;
    return list;
}

// Overwrites the list without releasing anything, so it must not hold entries. After a failure the
// list is empty again.
RwMaterialList* RwMaterialListStreamRead(RwStream* stream, RwMaterialList* list)
{
    RwMaterialListInitialize(list);
    RwUInt32 size = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &size, nullptr)) return nullptr;
    // The struct must be there before its count sizes anything.
    RwUInt64 left = 0;
    // At least 4 bytes are needed for the count, and that also keeps size - 4 below from wrapping.
    // If the stream cannot tell how much is left, the check on its length is skipped.
    if (size < 4 || (_rwStreamBytesLeft(stream, &left) && size > left))
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    RwInt32 count = 0;
    if (RwStreamReadInt32(stream, &count, 4) == nullptr) return nullptr;
    // The count must be one the struct can hold: it sizes an allocation.
    if (count < 0 || static_cast<RwUInt64>(count) > (size - 4) / 4)
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
        return nullptr;
    }
    // Bytes after the index words: a 20-byte struct with a count of 3 leaves 4. The check above
    // keeps this from going below zero.
    const RwUInt32 rest = size - 4 - 4 * static_cast<RwUInt32>(count);
    if (count == 0)
    {
        if (rest != 0 && RwStreamSkip(stream, rest) == nullptr) return nullptr;
        return list;
    }

    list->materials = static_cast<RwMaterial**>(
        RwMalloc(static_cast<std::size_t>(count) * sizeof(RwMaterial*), listArrayHint));
    if (list->materials == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Only the room is set; numMaterials stays 0 and grows with each append. The appends below
    // therefore need no reallocation, and a failure releases exactly the entries that were filled.
    list->space = count;

    auto* words = static_cast<RwInt32*>(
        RwMalloc(static_cast<std::size_t>(count) * sizeof(RwInt32), scratchHint));
    if (words == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        RwMaterialListDeinitialize(list);
        return nullptr;
    }
    // Usable only from here on, when both the words and the list's array exist.
    auto fail = [&]() -> RwMaterialList*
    {
        RwFree(words);
        RwMaterialListDeinitialize(list);
        return nullptr;
    };
    if (RwStreamReadInt32(stream, words, 4 * static_cast<RwUInt32>(count)) == nullptr)
        return fail();
    if (rest != 0 && RwStreamSkip(stream, rest) == nullptr) return fail();

    for (RwInt32 i = 0; i < count; ++i)
    {
        RwMaterial* material = nullptr;
        if (words[i] < 0)
        {
            RwUInt32 length = 0;
            if (!RwStreamFindChunk(stream, rwID_MATERIAL, &length, nullptr)) return fail();
            material = readMaterialChunk(stream, length);
            if (material == nullptr) return fail();
        }
        else
        {
            // Only an entry already read can be named.
            if (words[i] >= i)
            {
                RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
                return fail();
            }
            // Entry words[i] is already filled, since each earlier round appended one entry. Words
            // of -1, -1, 0 give a third entry equal to the first. The added reference puts this
            // branch on the same footing as a freshly read material.
            material = RwMaterialAddRef(list->materials[words[i]]);
            if (material == nullptr) return fail();
        }
        const RwInt32 index = RwMaterialListAppendMaterial(list, material);
        // The append took its own reference, so the local one goes whether or not it succeeded. A
        // new material goes from 1 to 2 and back to 1; after a failed append it is freed here.
        RwMaterialDestroy(material);
        if (index < 0) return fail();
    }
    RwFree(words);
    return list;
}

// Module -----------------------------------------------------------------------

void* RwMaterialModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // Set before anything else, because globals() depends on it.
    materialModuleOffset = offset;
    RwFreeList* freeList =
        RwFreeListCreateAndPreallocate(static_cast<RwUInt32>(materialRegistry.sizeOfStruct), 256, 4,
                                       1, &materialFreeListRecord, freeListHint);
    if (freeList == nullptr) return nullptr;
    globals()->materialFreeList = freeList;
    pendingRights = RwMaterialPendingRights{0, 0};
    // Counted last, so that after a failed open RwMaterialCreate still refuses to allocate.
    ++materialModuleOpens;
    return instance;
}

// Materials have to be destroyed before this, since RwMaterialDestroy hands their memory back to
// the free list that goes away here. The plugin registry is left as it is.
void* RwMaterialModuleClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    if (globals()->materialFreeList != nullptr) RwFreeListDestroy(globals()->materialFreeList);
    globals()->materialFreeList = nullptr;
    --materialModuleOpens;
    return instance;
}

RwInt32 _rwMaterialModuleOpenCount()
{
    return materialModuleOpens;
}
