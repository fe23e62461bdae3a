/*
 * Attaches named arrays of integers, reals or strings to geometries, world sectors, frames,
 * cameras, lights, materials and textures, and carries them through copying and streams.
 * Registration gives each of these types the same callbacks, which find an object's extension at
 * the offset passed to them. The extension owns its table, and each entry owns its name, its
 * element storage and its strings. The size, write and read callbacks must agree on one layout: an
 * array count, then for each array its name, format, element count and elements.
 */
#include "engine/world/rpuserdata.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"

#include <cstring>

namespace
{
constexpr RwUInt32 userDataHint = rwMEMHINTDUR_OBJECT | rwID_USERDATAPLUGINMODULE;

RwInt32 engineOpenCount = 0;
// This offset and the next stay -1 until registration has attached their type, and the accessors
// answer 0 or null while they do. The other types need no stored offset, as their callbacks are
// handed it.
RwInt32 frameOffset = -1;
RwInt32 sectorOffset = -1;

RwUserDataExtension* extensionOf(void* object, RwInt32 offset)
{
    return reinterpret_cast<RwUserDataExtension*>(static_cast<RwUInt8*>(object) + offset);
}

const RwUserDataExtension* extensionOf(const void* object, RwInt32 offset)
{
    return reinterpret_cast<const RwUserDataExtension*>(static_cast<const RwUInt8*>(object) +
                                                        offset);
}

// In memory a string element is a pointer; integers and reals are 4 bytes.
std::size_t elementSize(RwInt32 format)
{
    return format == rwUSERDATASTRING ? sizeof(RwChar*) : 4;
}

// Element storage that is never 0, even for no elements, so that an array read
// or copied with no elements still counts as holding data. Zeroed, so that a
// string array filled part-way can be freed.
void* allocateElements(RwInt32 format, RwInt32 numElements)
{
    const std::size_t count = numElements > 0 ? static_cast<std::size_t>(numElements) : 1;
    return RwCalloc(count, elementSize(format), userDataHint);
}

RwChar* duplicateString(const RwChar* source)
{
    const std::size_t bytes = std::strlen(source) + 1;
    auto* copy = static_cast<RwChar*>(RwMalloc(bytes, userDataHint));
    if (copy != nullptr) std::memcpy(copy, source, bytes);
    return copy;
}

void releaseArray(RwUserDataArray& array)
{
    if (array.name != nullptr) RwFree(array.name);
    if (array.data != nullptr)
    {
        // The strings go before the array that points to them. The format decides whether there
        // are any, so an entry must have its format set before it is given data.
        if (array.format == rwUSERDATASTRING)
        {
            auto* strings = static_cast<RwChar**>(array.data);
            for (RwInt32 i = 0; i < array.numElements; ++i)
                if (strings[i] != nullptr) RwFree(strings[i]);
        }
        RwFree(array.data);
    }
    // With the entry reset, a second release finds nothing to free.
    array = RwUserDataArray{nullptr, rwUSERDATANA, 0, nullptr};
}

void releaseAll(RwUserDataExtension* extension)
{
    if (extension->arrays != nullptr)
    {
        for (RwInt32 i = 0; i < extension->numArrays; ++i)
            releaseArray(extension->arrays[i]);
        RwFree(extension->arrays);
    }
    extension->numArrays = 0;
    extension->arrays = nullptr;
}

// A table of count zeroed entries, so that one filled part-way can be freed.
RwUserDataArray* allocateTable(RwInt32 count)
{
    return static_cast<RwUserDataArray*>(
        RwCalloc(static_cast<std::size_t>(count), sizeof(RwUserDataArray), userDataHint));
}

// An array whose storage is missing (never so in arrays the engine built) is
// written as zeros and null strings, the same way its size is counted.
const RwChar* stringAt(const RwUserDataArray& array, RwInt32 index)
{
    return array.data != nullptr ? static_cast<RwChar* const*>(array.data)[index] : nullptr;
}

RwInt32 streamLength(const RwChar* string)
{
    // The terminating zero is counted, so null gives 0, an empty string 1 and "abc" 4. The reader
    // can thus tell null from empty.
    return string != nullptr ? static_cast<RwInt32>(std::strlen(string) + 1) : 0;
}

// Copies one entry; false, with the destination entry left empty, when memory
// runs out.
bool copyArray(RwUserDataArray& dst, const RwUserDataArray& src)
{
    // The element count starts at 0 and is raised only once the storage for it exists.
    dst = RwUserDataArray{nullptr, src.format, 0, nullptr};
    if (src.name != nullptr && (dst.name = duplicateString(src.name)) == nullptr) return false;
    // A source without storage hands on its name and format with 0 elements, and this counts as
    // success.
    if (src.data == nullptr) return true;

    void* data = allocateElements(src.format, src.numElements);
    if (data == nullptr)
    {
        releaseArray(dst);
        return false;
    }
    // Attached before the strings are copied, so that releaseArray can free those already made
    // when one fails; slots not reached are still null.
    dst.data = data;
    dst.numElements = src.numElements;
    if (src.format == rwUSERDATAINT || src.format == rwUSERDATAREAL)
        std::memcpy(data, src.data, static_cast<std::size_t>(src.numElements) * 4);
    else if (src.format == rwUSERDATASTRING)
    {
        auto* strings = static_cast<RwChar**>(data);
        for (RwInt32 i = 0; i < src.numElements; ++i)
        {
            const RwChar* source = stringAt(src, i);
            if (source != nullptr && (strings[i] = duplicateString(source)) == nullptr)
            {
                releaseArray(dst);
                return false;
            }
        }
    }
    return true;
}

// The reader's view of a payload: what is left of it, taken from the
// sub-chunk's length and, when the stream knows it, what the stream still
// holds. Every count and length is checked against it before anything is
// allocated for it.
struct PayloadReader
{
    RwStream* stream;
    // Bytes of the payload not yet read. It is lowered only after a read has succeeded, and cannot
    // pass below 0 because the size was checked with fits beforehand.
    RwUInt64 left;

    bool fits(RwUInt64 bytes)
    {
        if (bytes <= left) return true;
        RwErrorRecord(rwERRSTREAMEND);
        return false;
    }

    bool readInt32(RwInt32& value)
    {
        if (!fits(4) || RwStreamReadInt32(stream, &value, 4) == nullptr) return false;
        left -= 4;
        return true;
    }

    // A count or length that may not be negative and whose smallest stream
    // form (unit bytes per item) must fit in what is left.
    bool readCount(RwInt32& value, RwUInt64 unit)
    {
        if (!readInt32(value)) return false;
        if (value < 0)
        {
            RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
            return false;
        }
        // Multiplied in 64 bits, so a huge count cannot wrap to a small size: 0x7FFFFFFF items of
        // 12 bytes just do not fit. On failure value still holds the rejected count, so callers
        // must stop there.
        return fits(static_cast<RwUInt64>(value) * unit);
    }

    // length bytes of a name or string, kept with a terminating zero of our
    // own so that bytes without one still end.
    bool readString(RwInt32 length, RwChar*& out)
    {
        // The length must have come through readCount, which makes sure that it is not negative
        // and lies within the payload.
        auto* text =
            static_cast<RwChar*>(RwMalloc(static_cast<std::size_t>(length) + 1, userDataHint));
        if (text == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return false;
        }
        text[length] = 0;
        out = text; // owned by the entry from here, freed with it on failure
        const auto bytes = static_cast<RwUInt32>(length);
        if (RwStreamRead(stream, text, bytes) != bytes) return false;
        left -= bytes;
        return true;
    }
};

bool readArray(PayloadReader& in, RwUserDataArray& array)
{
    RwInt32 nameLength;
    if (!in.readCount(nameLength, 1)) return false;
    // A length of 0 leaves the name null, matching what the writer puts out for a null name.
    if (nameLength > 0 && !in.readString(nameLength, array.name)) return false;

    RwInt32 format;
    RwInt32 numElements;
    if (!in.readInt32(format)) return false;
    // Tested before the entry takes it, because the format picks both the size of an element in
    // memory and the way the entry is freed.
    if (format != rwUSERDATAINT && format != rwUSERDATAREAL && format != rwUSERDATASTRING)
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
        return false;
    }
    array.format = format;
    // Four bytes is the smallest stream form in all three formats: an integer, a real, or the
    // length in front of a string.
    if (!in.readCount(numElements, 4)) return false;

    void* data = allocateElements(format, numElements);
    if (data == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return false;
    }
    // Given to the entry before it is filled, so that storage from a read that breaks off still
    // has an owner.
    array.data = data;
    array.numElements = numElements;

    // Cannot overflow: readCount has shown that numElements * 4 fits in what is left, which is
    // 0x7FFFFFFF at most.
    const auto bytes = static_cast<RwUInt32>(numElements) * 4;
    if (format == rwUSERDATAINT)
    {
        if (RwStreamReadInt32(in.stream, static_cast<RwInt32*>(data), bytes) == nullptr)
            return false;
        in.left -= bytes;
    }
    else if (format == rwUSERDATAREAL)
    {
        if (RwStreamReadReal(in.stream, static_cast<RwReal*>(data), bytes) == nullptr) return false;
        in.left -= bytes;
    }
    else
    {
        auto* strings = static_cast<RwChar**>(data);
        for (RwInt32 i = 0; i < numElements; ++i)
        {
            RwInt32 length;
            // Each string is checked on its own, since the test on numElements covered only the
            // length fields.
            if (!in.readCount(length, 1)) return false;
            if (length > 0 && !in.readString(length, strings[i])) return false;
        }
    }
    return true;
}

bool writeInt32(RwStream* stream, RwInt32 value)
{
    return RwStreamWriteInt32(stream, &value, 4) != nullptr;
}

bool writeString(RwStream* stream, const RwChar* string)
{
    const RwInt32 length = streamLength(string);
    if (!writeInt32(stream, length)) return false;
    return length == 0 || RwStreamWrite(stream, string, static_cast<RwUInt32>(length)) != nullptr;
}

bool writeArray(RwStream* stream, const RwUserDataArray& array)
{
    // Tested before the first write, so an array of another format adds no bytes of its own to the
    // stream.
    if (array.format != rwUSERDATAINT && array.format != rwUSERDATAREAL &&
        array.format != rwUSERDATASTRING)
    {
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
        return false;
    }
    // The order must stay the one in which readArray takes these fields.
    if (!writeString(stream, array.name) || !writeInt32(stream, array.format) ||
        !writeInt32(stream, array.numElements))
        return false;
    for (RwInt32 i = 0; i < array.numElements; ++i)
    {
        bool written;
        if (array.format == rwUSERDATASTRING)
            written = writeString(stream, stringAt(array, i));
        else if (array.format == rwUSERDATAINT)
        {
            const RwInt32 value =
                array.data != nullptr ? static_cast<const RwInt32*>(array.data)[i] : 0;
            written = RwStreamWriteInt32(stream, &value, 4) != nullptr;
        }
        else
        {
            const RwReal value =
                array.data != nullptr ? static_cast<const RwReal*>(array.data)[i] : 0.0f;
            written = RwStreamWriteReal(stream, &value, 4) != nullptr;
        }
        if (!written) return false;
    }
    return true;
}

RwInt32 countWithData(const RwUserDataExtension* extension)
{
    RwInt32 count = 0;
    // Entries without storage are left out, while an array of 0 elements built by allocateElements
    // has storage and is counted.
    for (RwInt32 i = 0; i < extension->numArrays; ++i)
        if (extension->arrays[i].data != nullptr) ++count;
    return count;
}

RwUserDataArray* entryAt(const RwUserDataExtension* extension, RwInt32 index)
{
    // The index runs over the whole table, entries without data included. Outside it the answer is
    // null, with no error recorded.
    if (index < 0 || index >= extension->numArrays) return nullptr;
    return &extension->arrays[index];
}

using AddPluginFunction = RwInt32 (*)(RwInt32, RwUInt32, RwPluginObjectConstructor,
                                      RwPluginObjectDestructor, RwPluginObjectCopy);
using AddPluginStreamFunction = RwInt32 (*)(RwUInt32, RwPluginDataChunkReadCallBack,
                                            RwPluginDataChunkWriteCallBack,
                                            RwPluginDataChunkGetSizeCallBack);

// Adds the extension and its stream callbacks to one object type: the data
// offset, or -1 when either step failed.
RwInt32 attach(AddPluginFunction addPlugin, AddPluginStreamFunction addStream)
{
    const RwInt32 offset =
        addPlugin(static_cast<RwInt32>(sizeof(RwUserDataExtension)), rwID_USERDATAPLUGINMODULE,
                  RwUserDataConstructor, RwUserDataDestructor, RwUserDataCopy);
    if (offset < 0) return -1;
    if (addStream(rwID_USERDATAPLUGINMODULE, RwUserDataStreamRead, RwUserDataStreamWrite,
                  RwUserDataStreamGetSize) < 0)
        return -1;
    return offset;
}
} // namespace

// Registration ----------------------------------------------------------------------------

RwBool RwUserDataPluginRegister()
{
    // Asks for no space in the engine instance and only hooks up the open and close callbacks.
    // Registration stops at the first step that fails, and nothing added before it is taken back
    // here.
    if (RwEngineAddPlugin(0, rwID_USERDATAPLUGINMODULE, RwUserDataEngineOpen,
                          RwUserDataEngineClose) < 0)
        return 0;
    if (attach(RwGeometryAddPlugin, RwGeometryAddPluginStream) < 0) return 0;
    // The result is stored even on failure, when it is -1 and keeps the accessors switched off.
    if ((sectorOffset = attach(RwWorldSectorAddPlugin, RwWorldSectorAddPluginStream)) < 0) return 0;
    if ((frameOffset = attach(RwFrameAddPlugin, RwFrameAddPluginStream)) < 0) return 0;
    if (attach(RwCameraAddPlugin, RwCameraAddPluginStream) < 0) return 0;
    if (attach(RwLightAddPlugin, RwLightAddPluginStream) < 0) return 0;
    if (attach(RwMaterialAddPlugin, RwMaterialAddPluginStream) < 0) return 0;
    if (attach(RwTextureAddPlugin, RwTextureAddPluginStream) < 0) return 0;
    return 1;
}

// Accessors -------------------------------------------------------------------------------

RwInt32 RwFrameGetUserDataArrayCount(const RwFrame* frame)
{
    if (frameOffset < 0) return 0;
    return countWithData(extensionOf(frame, frameOffset));
}

RwUserDataArray* RwFrameGetUserDataArray(const RwFrame* frame, RwInt32 index)
{
    if (frameOffset < 0) return nullptr;
    return entryAt(extensionOf(frame, frameOffset), index);
}

RwInt32 RwWorldSectorGetUserDataArrayCount(const RwWorldSector* sector)
{
    if (sectorOffset < 0) return 0;
    return countWithData(extensionOf(sector, sectorOffset));
}

RwUserDataArray* RwWorldSectorGetUserDataArray(const RwWorldSector* sector, RwInt32 index)
{
    if (sectorOffset < 0) return nullptr;
    return entryAt(extensionOf(sector, sectorOffset), index);
}

// Plugin callbacks ------------------------------------------------------------------------

void* RwUserDataConstructor(void* object, RwInt32 offset, RwInt32)
{
    *extensionOf(object, offset) = RwUserDataExtension{0, nullptr};
    return object;
}

void* RwUserDataDestructor(void* object, RwInt32 offset, RwInt32)
{
    releaseAll(extensionOf(object, offset));
    return object;
}

void* RwUserDataCopy(void* dstObject, const void* srcObject, RwInt32 offset, RwInt32)
{
    // Without this test, copying an object onto itself would free the source arrays before they
    // are read.
    if (dstObject == srcObject) return dstObject;
    RwUserDataExtension* dst = extensionOf(dstObject, offset);
    const RwUserDataExtension* src = extensionOf(srcObject, offset);
    // Done before looking at the source, so a source without arrays leaves the destination without
    // arrays too.
    releaseAll(dst);
    if (src->numArrays <= 0 || src->arrays == nullptr) return dstObject;

    RwUserDataArray* table = allocateTable(src->numArrays);
    if (table == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return dstObject;
    }
    // Set before the entries are copied. The table is zeroed, so the destructor can walk all of it
    // however many copies were finished.
    dst->numArrays = src->numArrays;
    dst->arrays = table;
    for (RwInt32 i = 0; i < src->numArrays; ++i)
        if (!copyArray(table[i], src->arrays[i]))
        {
            // The copy keeps the entries made so far; the rest stay unused.
            RwErrorRecord(rwERRNOMEMORY);
            break;
        }
    return dstObject;
}

RwInt32 RwUserDataStreamGetSize(const void* object, RwInt32 offset, RwInt32)
{
    const RwUserDataExtension* extension = extensionOf(object, offset);
    RwInt64 total = 0;
    for (RwInt32 i = 0; i < extension->numArrays; ++i)
    {
        const RwUserDataArray& array = extension->arrays[i];
        // The writer skips the same entries. The two tests must stay alike, or the size reported
        // here would differ from what is written.
        if (array.format == rwUSERDATANA) continue;
        // Name length, name, format and element count. An integer array named "ab" with 3 elements
        // takes 4 + 3 + 8 + 12 = 27 bytes, and 31 with the array count added below.
        total += 4 + streamLength(array.name) + 8;
        if (array.format == rwUSERDATASTRING)
            for (RwInt32 e = 0; e < array.numElements; ++e)
                total += 4 + streamLength(stringAt(array, e));
        else
            total += 4 * static_cast<RwInt64>(array.numElements);
    }
    // The array count takes space only when there is something to count. An object with nothing to
    // write has size 0, and the writer then puts out nothing.
    if (total > 0) total += 4;
    // Beyond what a chunk can hold the writer is bound to fail, and the
    // extension writer then reports it.
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<RwInt32>(total);
}

RwStream* RwUserDataStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset,
                                RwInt32)
{
    const RwUserDataExtension* extension = extensionOf(object, offset);
    // The count stands first in the payload, so the entries are counted in a pass of their own
    // before any is written.
    RwInt32 count = 0;
    for (RwInt32 i = 0; i < extension->numArrays; ++i)
        if (extension->arrays[i].format != rwUSERDATANA) ++count;
    if (count == 0) return stream;

    if (!writeInt32(stream, count)) return nullptr;
    for (RwInt32 i = 0; i < extension->numArrays; ++i)
    {
        const RwUserDataArray& array = extension->arrays[i];
        if (array.format != rwUSERDATANA && !writeArray(stream, array)) return nullptr;
    }
    return stream;
}

RwStream* RwUserDataStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset,
                               RwInt32)
{
    RwUserDataExtension* extension = extensionOf(object, offset);
    // A second sub-chunk for the same object replaces the first.
    releaseAll(extension);

    // A negative length becomes 0, so that reading the array count already fails.
    PayloadReader in{stream, length > 0 ? static_cast<RwUInt64>(length) : 0};
    RwUInt64 streamLeft;
    // The smaller limit wins: a sub-chunk that claims 100 bytes when the stream holds 60 is read
    // as having 60.
    if (_rwStreamBytesLeft(stream, &streamLeft) && streamLeft < in.left) in.left = streamLeft;

    // Every array takes at least its name length, format and count.
    RwInt32 numArrays;
    // With 32 bytes left after the count, 3 arrays would need at least 36 and are refused before a
    // table is allocated.
    if (!in.readCount(numArrays, 12)) return nullptr;
    if (numArrays == 0) return stream;
    RwUserDataArray* table = allocateTable(numArrays);
    if (table == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    extension->numArrays = numArrays;
    extension->arrays = table;
    // What an entry holds when the read stops part-way stays with the object
    // and goes with it.
    for (RwInt32 i = 0; i < numArrays; ++i)
        if (!readArray(in, table[i])) return nullptr;
    return stream;
}

// Engine plugin ---------------------------------------------------------------------------

void* RwUserDataEngineOpen(void* instance, RwInt32, RwInt32)
{
    // Goes up by one for each open and down by one for each close, so the count shows the opens
    // not yet closed.
    ++engineOpenCount;
    return instance;
}

void* RwUserDataEngineClose(void* instance, RwInt32, RwInt32)
{
    --engineOpenCount;
    return instance;
}

RwInt32 _rwUserDataEngineOpenCount()
{
    return engineOpenCount;
}
