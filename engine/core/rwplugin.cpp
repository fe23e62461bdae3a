/*
 * Extends objects with extra data blocks laid out behind their base structure. A registry keeps
 * its plugins in a doubly linked list in registration order, and each entry holds an offset, a
 * size and callbacks. Plugins have to be added after the module opens and while no engine is open.
 * Objects are then constructed and copied by walking the list forwards and destroyed by walking it
 * backwards. The same entries drive the extension chunk of a stream, which holds one sub-chunk per
 * plugin with data to save. Closing the module frees the entries and returns touched registries to
 * their starting size.
 */
#include "engine/core/rwplugin.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwstream.h"


namespace
{
constexpr RwUInt32 pluginEntryHint = rwMEMHINTDUR_ENGINE;

// One free list supplies the entries of all registries, so an entry must go back to this list and
// not to RwFree.
RwFreeList pluginEntryList;
bool registryModuleOpen = false;

// Registries that received plugins, so that closing the module can give every
// registry back its starting size.
RwPluginRegistry** touchedRegistries = nullptr;
// Length of touchedRegistries. The array grows by one slot per new registry, so length and
// capacity are the same.
RwInt32 numTouchedRegistries = 0;

void* passThrough(void* object, RwInt32, RwInt32) { return object; }
void* passThroughCopy(void* dst, const void*, RwInt32, RwInt32) { return dst; }

// Lists a registry once, however many plugins it receives. Returns false only when the array
// cannot grow. The pointer is kept until the module closes, so the registry must live at least
// that long.
bool noteRegistry(RwPluginRegistry* reg)
{
    for (RwInt32 i = 0; i < numTouchedRegistries; ++i)
        if (touchedRegistries[i] == reg)
            return true;
    // The result goes to a separate variable so that a failed growth leaves the old array and its
    // count usable.
    auto* grown = static_cast<RwPluginRegistry**>(
        RwRealloc(touchedRegistries, sizeof(RwPluginRegistry*) * (numTouchedRegistries + 1),
                  pluginEntryHint | rwMEMHINTFLAG_RESIZABLE));
    if (grown == nullptr)
        return false;
    touchedRegistries = grown;
    touchedRegistries[numTouchedRegistries++] = reg;
    return true;
}

RwPluginRegistryEntry* findEntry(const RwPluginRegistry* reg, RwUInt32 pluginID)
{
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        if (e->pluginID == pluginID)
            return e;
    return nullptr;
}

// Rounds up to a multiple of the alignment, which must be a power of two for the mask to work.
// With an alignment of 8, 13 becomes 20 and is masked down to 16, while 16 stays 16.
RwInt32 roundedSize(RwInt32 size)
{
    return (size + rwPLUGINDATAALIGNMENT - 1) & ~(rwPLUGINDATAALIGNMENT - 1);
}
} // namespace

// Returns the offset of the plugin's data within the object, or -1 on failure. A size of 0 is
// accepted: it reserves nothing, and the next plugin then gets the same offset.
RwInt32 RwPluginRegistryAddPlugin(RwPluginRegistry* reg, RwInt32 size, RwUInt32 pluginID,
                                  RwPluginObjectConstructor constructCB,
                                  RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    if (!registryModuleOpen || reg == nullptr || size < 0)
        return -1;
    // Objects allocated before a registration would lack room for the new data, so the layout is
    // frozen while an engine is open.
    if (_rwEngineGetOpenCount() != 0)
    {
        RwErrorRecord(rwERRPLUGINREFUSED);
        return -1;
    }
    // A second registration of an id records an error yet returns the first one's offset. Its size
    // and callbacks are ignored, so a result other than -1 does not prove that the new callbacks
    // are in use.
    if (RwPluginRegistryEntry* existing = findEntry(reg, pluginID))
    {
        RwErrorRecord(rwERRPLUGINREFUSED);
        return existing->offset;
    }
    // Done before an entry exists, so that no entry is ever linked to a registry that closing
    // would miss. If the allocation below fails, the registry is merely listed without gaining a
    // plugin.
    if (!noteRegistry(reg))
        return -1;
    auto* entry =
        static_cast<RwPluginRegistryEntry*>(RwFreeListAlloc(&pluginEntryList, pluginEntryHint));
    if (entry == nullptr)
        return -1;

    // The data starts where the structure ended so far. With sizeOfStruct at 40, an alignment of 8
    // and a size of 13, the offset is 40 and sizeOfStruct becomes 56. The entry keeps the
    // unrounded 13, which is what the callbacks receive.
    entry->offset = reg->sizeOfStruct;
    reg->sizeOfStruct += roundedSize(size);
    entry->size = size;
    entry->pluginID = pluginID;
    entry->readCB = nullptr;
    entry->writeCB = nullptr;
    entry->getSizeCB = nullptr;
    entry->alwaysCB = nullptr;
    entry->rightsCB = nullptr;
    // These three are never null, so the object loops call them untested. The stream, always and
    // rights callbacks may stay null and are tested before use.
    entry->constructCB = constructCB != nullptr ? constructCB : passThrough;
    entry->destructCB = destructCB != nullptr ? destructCB : passThrough;
    entry->copyCB = copyCB != nullptr ? copyCB : passThroughCopy;
    entry->parentRegistry = reg;
    entry->nextRegEntry = nullptr;
    entry->prevRegEntry = reg->lastRegEntry;
    if (reg->lastRegEntry != nullptr)
        reg->lastRegEntry->nextRegEntry = entry;
    else
        reg->firstRegEntry = entry;
    reg->lastRegEntry = entry;
    return entry->offset;
}

RwInt32 RwPluginRegistryGetPluginOffset(const RwPluginRegistry* reg, RwUInt32 pluginID)
{
    const RwPluginRegistryEntry* entry = findEntry(reg, pluginID);
    return entry != nullptr ? entry->offset : -1;
}

// Constructs plugin data in registration order, so a constructor can rely on the data of plugins
// registered before it. Returns null when a constructor fails.
const RwPluginRegistry* RwPluginRegistryInitObject(const RwPluginRegistry* reg, void* object)
{
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
    {
        if (e->constructCB(object, e->offset, e->size) == nullptr)
        {
            // Starts at the entry before the failed one: that constructor gets no matching
            // destructor call and must undo its own partial work. If the third of four fails, the
            // second and then the first are destroyed.
            for (RwPluginRegistryEntry* back = e->prevRegEntry; back != nullptr;
                 back = back->prevRegEntry)
                back->destructCB(object, back->offset, back->size);
            return nullptr;
        }
    }
    return reg;
}

// Runs in the reverse of construction, so a destructor can still use the data of plugins
// registered earlier. The destructors' results are ignored.
const RwPluginRegistry* RwPluginRegistryDeInitObject(const RwPluginRegistry* reg, void* object)
{
    for (RwPluginRegistryEntry* e = reg->lastRegEntry; e != nullptr; e = e->prevRegEntry)
        e->destructCB(object, e->offset, e->size);
    return reg;
}

const RwPluginRegistry* RwPluginRegistryCopyObject(const RwPluginRegistry* reg, void* dstObject,
                                                   const void* srcObject)
{
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        e->copyCB(dstObject, srcObject, e->offset, e->size);
    return reg;
}

// Attaches stream callbacks to a plugin already added, or returns -1 if there is none. All three
// are replaced at once, so passing null removes an earlier one.
RwInt32 RwPluginRegistryAddPluginStream(RwPluginRegistry* reg, RwUInt32 pluginID,
                                        RwPluginDataChunkReadCallBack readCB,
                                        RwPluginDataChunkWriteCallBack writeCB,
                                        RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    RwPluginRegistryEntry* entry = findEntry(reg, pluginID);
    if (entry == nullptr)
        return -1;
    entry->readCB = readCB;
    entry->writeCB = writeCB;
    entry->getSizeCB = getSizeCB;
    return entry->offset;
}

RwInt32 RwPluginRegistryAddAlwaysCallBack(RwPluginRegistry* reg, RwUInt32 pluginID,
                                          RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    RwPluginRegistryEntry* entry = findEntry(reg, pluginID);
    if (entry == nullptr)
        return -1;
    entry->alwaysCB = alwaysCB;
    return entry->offset;
}

RwInt32 RwPluginRegistryAddRightsCallBack(RwPluginRegistry* reg, RwUInt32 pluginID,
                                          RwPluginDataChunkRightsCallBack rightsCB)
{
    RwPluginRegistryEntry* entry = findEntry(reg, pluginID);
    if (entry == nullptr)
        return -1;
    entry->rightsCB = rightsCB;
    return entry->offset;
}

// Sums the sub-chunks, each with 12 bytes for its header, and leaves out the header of the
// extension itself. Plugins reporting 20, 0 and 8 bytes give 32 + 20 = 52.
RwInt32 RwPluginRegistryGetSize(const RwPluginRegistry* reg, const void* object)
{
    RwInt32 total = 0;
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
    {
        if (e->getSizeCB == nullptr)
            continue;
        RwInt32 size = e->getSizeCB(object, e->offset, e->size);
        if (size > 0)
            total += size + 12;
    }
    return total;
}

// Returns the registry only if the callback gives a positive result. An unknown plugin, a missing
// callback and a result of 0 or less all come back as null.
const RwPluginRegistry* RwPluginRegistryInvokeRights(const RwPluginRegistry* reg,
                                                     RwUInt32 pluginID, void* object,
                                                     RwUInt32 extraData)
{
    RwPluginRegistryEntry* entry = findEntry(reg, pluginID);
    if (entry == nullptr || entry->rightsCB == nullptr)
        return nullptr;
    if (entry->rightsCB(object, entry->offset, entry->size, extraData) <= 0)
        return nullptr;
    return reg;
}

bool _rwPluginRegistryIsOpen() { return registryModuleOpen; }

RwBool _rwPluginRegistryOpen()
{
    if (RwFreeListCreateAndPreallocate(sizeof(RwPluginRegistryEntry), 64, 0, 1, &pluginEntryList,
                                       pluginEntryHint) == nullptr)
        return 0;
    touchedRegistries = nullptr;
    numTouchedRegistries = 0;
    registryModuleOpen = true;
    return 1;
}

// Returns 0 if the module is not open. Afterwards the touched registries are empty and can take
// plugins again once the module is reopened.
RwBool _rwPluginRegistryClose()
{
    if (!registryModuleOpen)
        return 0;
    for (RwInt32 i = 0; i < numTouchedRegistries; ++i)
    {
        RwPluginRegistry* reg = touchedRegistries[i];
        RwPluginRegistryEntry* e = reg->firstRegEntry;
        while (e != nullptr)
        {
            // Read before the entry goes back to the free list, since its memory is no longer ours
            // after that.
            RwPluginRegistryEntry* next = e->nextRegEntry;
            RwFreeListFree(&pluginEntryList, e);
            e = next;
        }
        reg->sizeOfStruct = reg->origSizeOfStruct;
        reg->firstRegEntry = nullptr;
        reg->lastRegEntry = nullptr;
    }
    if (touchedRegistries != nullptr)
        RwFree(touchedRegistries);
    touchedRegistries = nullptr;
    numTouchedRegistries = 0;
    RwFreeListDestroy(&pluginEntryList);
    registryModuleOpen = false;
    return 1;
}

// Extension chunks -------------------------------------------------------------

namespace
{
// RwPluginRegistryGetSize adds the same amount as a literal 12, so the two must change together.
constexpr RwUInt32 subChunkHeaderSize = 12;

// Checks the next sub-chunk of an extension whose unread part is `remaining`
// bytes and reads its header: a header or a size that does not fit in what
// remains makes the extension unreadable (0x8000001a).
bool readSubChunkHeader(RwStream* stream, RwUInt32& remaining, RwUInt32& id, RwUInt32& size)
{
    if (remaining < subChunkHeaderSize)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return false;
    }
    if (!RwStreamReadChunkHeader(stream, &id, &size, nullptr, nullptr)) return false;
    remaining -= subChunkHeaderSize;
    // The second test matters because the size is later passed to a read callback as a signed
    // 32-bit value.
    if (size > remaining || size > 0x7FFFFFFFu)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return false;
    }
    // The payload is charged before it is consumed, so the caller must read or skip exactly `size`
    // bytes. From 40 remaining, a sub-chunk of 20 leaves 40 - 12 - 20 = 8, too few for another
    // header, and the next call fails.
    remaining -= size;
    return true;
}
} // namespace

const RwPluginRegistry* RwPluginRegistryWriteDataChunks(const RwPluginRegistry* reg,
                                                        RwStream* stream, const void* object)
{
    // Only plugins that can write their data count towards the chunk's size,
    // so that the size always matches what follows.
    RwInt64 total = 0;
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
    {
        if (e->getSizeCB == nullptr || e->writeCB == nullptr) continue;
        const RwInt32 size = e->getSizeCB(object, e->offset, e->size);
        if (size > 0) total += static_cast<RwInt64>(size) + subChunkHeaderSize;
    }
    // The 64-bit sum cannot wrap on the way here, and an oversized extension is refused before
    // anything is written.
    if (total > 0x7FFFFFFF) return nullptr;
    if (RwStreamWriteChunkHeader(stream, rwID_EXTENSION, static_cast<RwUInt32>(total),
                                 rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) == nullptr)
        return nullptr;

    // The sizes are asked for again, so getSizeCB must give the same answer as in the first pass;
    // otherwise the total already written would be wrong.
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
    {
        if (e->getSizeCB == nullptr || e->writeCB == nullptr) continue;
        const RwInt32 size = e->getSizeCB(object, e->offset, e->size);
        if (size <= 0) continue;
        if (RwStreamWriteChunkHeader(stream, e->pluginID, static_cast<RwUInt32>(size),
                                     rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) == nullptr)
            return nullptr;
        const RwUInt64 start = _rwStreamTell(stream);
        if (e->writeCB(stream, size, object, e->offset, e->size) == nullptr) return nullptr;
        // A writer that wrote other than it announced would leave a chunk that
        // no reader can follow.
        if (_rwStreamTell(stream) - start != static_cast<RwUInt64>(size))
        {
            RwErrorRecord(rwERRSTREAMWRITE);
            return nullptr;
        }
    }
    return reg;
}

// Returns null on the first failure without undoing what earlier callbacks stored in the object,
// so the caller still has to dispose of it.
const RwPluginRegistry* RwPluginRegistryReadDataChunks(const RwPluginRegistry* reg,
                                                       RwStream* stream, void* object)
{
    RwUInt32 remaining;
    if (!RwStreamFindChunk(stream, rwID_EXTENSION, &remaining, nullptr))
        return nullptr; // a version outside the accepted range is recorded there

    while (remaining != 0)
    {
        RwUInt32 id;
        RwUInt32 size;
        if (!readSubChunkHeader(stream, remaining, id, size)) return nullptr;
        RwPluginRegistryEntry* entry = findEntry(reg, id);
        if (entry != nullptr && entry->readCB != nullptr)
        {
            // The reader cannot read past its sub-chunk, and whatever it leaves
            // unread is skipped, so the stream stays in step.
            const RwUInt64 start = _rwStreamTell(stream);
            const RwUInt64 saved = _rwStreamLimitPush(stream, size);
            RwStream* result = entry->readCB(stream, static_cast<RwInt32>(size), object,
                                             entry->offset, entry->size);
            // Restored before the result is checked, so that a failed reader does not leave its
            // limit on the stream.
            _rwStreamLimitPop(stream, saved);
            if (result == nullptr) return nullptr;
            const RwUInt64 used = _rwStreamTell(stream) - start;
            // A reader that takes 12 of 20 bytes has the other 8 skipped here.
            if (used < size && RwStreamSkip(stream, static_cast<RwUInt32>(size - used)) == nullptr)
                return nullptr;
        }
        else if (RwStreamSkip(stream, size) == nullptr)
            return nullptr;
    }

    // Runs after all sub-chunks, also for plugins the stream held nothing for and for an empty
    // extension, so a plugin can complete its data here. A result of 0 fails the whole read.
    for (RwPluginRegistryEntry* e = reg->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        if (e->alwaysCB != nullptr && e->alwaysCB(object, e->offset, e->size) == 0) return nullptr;
    return reg;
}

// Moves the stream past an extension without calling any plugin, the always callbacks included. It
// walks the sub-chunks one by one, so a malformed one is still reported as null.
const RwPluginRegistry* RwPluginRegistrySkipDataChunks(const RwPluginRegistry* reg,
                                                       RwStream* stream)
{
    RwUInt32 remaining;
    if (!RwStreamFindChunk(stream, rwID_EXTENSION, &remaining, nullptr)) return nullptr;
    while (remaining != 0)
    {
        RwUInt32 id;
        RwUInt32 size;
        if (!readSubChunkHeader(stream, remaining, id, size)) return nullptr;
        if (RwStreamSkip(stream, size) == nullptr) return nullptr;
    }
    return reg;
}
