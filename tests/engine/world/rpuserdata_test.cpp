// User data: the arrays, their accessors, copies, and sub-chunk 0x11f in the
// extension chunks of frames and geometries.
#include "engine/world/rpuserdata.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rplight.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "engine/world/rpworldstream.h"
#include "tests/support/enginefixture.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/engineerrors.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace rpuserdata_test {

namespace
{
using Bytes = std::vector<RwUInt8>;
// Version word that header() puts in the chunk headers; the hand-written bytes below hold the same
// value as 65 00 02 1c.
constexpr RwUInt32 stamp = 0x1C020065;
// Allocation hint by which the memory functions recognise user data. It is compared for equality,
// so a block asked for with another hint is neither counted nor kept in liveBlocks.
constexpr RwUInt32 userDataHint = 0x3011f;

// Memory functions that keep the blocks allocated for user data, so that a
// test can tell that nothing of it is left, and that can refuse the n-th of
// those allocations (counting from 1).
std::unordered_set<void*> liveBlocks;
// Counts user-data requests since the last reset, refused ones included.
int userAllocations = 0;
// Zero refuses nothing, because the count is raised before it is compared and so starts at 1.
int failUserAllocation = 0;

void* track(void* block)
{
    // A failed allocation is not recorded, so null never looks like a block left over.
    if (block != nullptr) liveBlocks.insert(block);
    return block;
}
bool refuse(RwUInt32 hint)
{
    // The hint is tested first, so other allocations do not move the count. A refused request
    // counts too: with failUserAllocation at 3 the third request fails and the fourth goes
    // through.
    return hint == userDataHint && ++userAllocations == failUserAllocation;
}
void* trackingMalloc(std::size_t size, RwUInt32 hint)
{
    if (refuse(hint)) return nullptr;
    // malloc(0) may return null, which the engine could not tell from a lack of memory, so at
    // least one byte is asked for.
    void* block = std::malloc(size != 0 ? size : 1);
    return hint == userDataHint ? track(block) : block;
}
void trackingFree(void* block)
{
    // Erasing an address that was not recorded does nothing, so blocks with other hints, and null,
    // can pass through here as well.
    liveBlocks.erase(block);
    std::free(block);
}
void* trackingRealloc(void* block, std::size_t size, RwUInt32 hint)
{
    // A refusal leaves the old block allocated and recorded, just as a failing realloc does.
    if (refuse(hint)) return nullptr;
    void* grown = std::realloc(block, size != 0 ? size : 1);
    // The old address has to go before track() adds the new one. realloc may return the same
    // address, and erasing afterwards would drop a block that is still in use.
    if (grown != nullptr) liveBlocks.erase(block);
    return hint == userDataHint ? track(grown) : grown;
}
void* trackingCalloc(std::size_t count, std::size_t size, RwUInt32 hint)
{
    if (refuse(hint)) return nullptr;
    void* block = std::calloc(count != 0 ? count : 1, size != 0 ? size : 1);
    return hint == userDataHint ? track(block) : block;
}
// The order is that of the structure's fields: malloc, free, realloc, calloc.
const RwMemoryFunctions trackingFunctions = {trackingMalloc, trackingFree, trackingRealloc,
                                             trackingCalloc};

// Little-endian stream bytes.
constexpr auto& u32 = chunkbytes::put32;
constexpr auto& f32 = chunkbytes::putReal;
// Writes the 12 bytes in front of a chunk's contents. The size given leaves these 12 bytes out,
// and tests that skip a header step over the same 12.
void header(Bytes& b, RwUInt32 type, RwUInt32 size)
{
    u32(b, type);
    u32(b, size);
    u32(b, stamp);
}
using chunkbytes::append;
// A name or string in the payload: its length with the zero, then its bytes.
void text(Bytes& b, const char* s)
{
    // "x" becomes the length 2, then 'x' and a zero byte. The length is at least 1 here, so a null
    // name or string has to be written as a plain 0 word instead.
    u32(b, static_cast<RwUInt32>(std::strlen(s) + 1));
    b.insert(b.end(), s, s + std::strlen(s) + 1);
}

// The frame with one string array {"3dsmax User Properties", {"collision"}}
// as its sub-chunk 0x11f, header included, byte by byte.
const Bytes propertiesSubChunk = {
    0x1f, 0x01, 0x00, 0x00, // sub-chunk id 0x11f
    0x35, 0x00, 0x00, 0x00, // 53 bytes of payload
    0x65, 0x00, 0x02, 0x1c, // version 0x37002, build 101
    0x01, 0x00, 0x00, 0x00, // one array
    0x17, 0x00, 0x00, 0x00, // name of 23 bytes with its zero
    '3',  'd',  's',  'm',  'a', 'x', ' ', 'U', 's',  'e',  'r',  ' ',  'P',  'r',
    'o',  'p',  'e',  'r',  't', 'i', 'e', 's', 0x00, 0x03, 0x00, 0x00, 0x00, // strings
    0x01, 0x00, 0x00, 0x00,                                                   // one element
    0x0a, 0x00, 0x00, 0x00, // of 10 bytes with its zero
    'c',  'o',  'l',  'l',  'i', 's', 'i', 'o', 'n',  0x00,
};
// The 53 bytes after the header: 4 for the array count, 4 + 23 for the name, 4 for the format, 4
// for the element count and 4 + 10 for the string. It must stay below propertiesSubChunk, since
// globals of one file are initialised in order.
const Bytes propertiesPayload(propertiesSubChunk.begin() + 12, propertiesSubChunk.end());

// A frame-list chunk 0x0e of one identity frame whose extension chunk holds
// the given sub-chunks.
Bytes frameListWith(const Bytes& subChunks)
{
    Bytes body;
    // 4 bytes for the frame count and 56 for the frame: twelve reals, the parent index and the
    // flags.
    header(body, rwID_STRUCT, 4 + 56);
    u32(body, 1);
    for (float v : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
        f32(body, v);
    u32(body, 0xffffffff); // no parent
    u32(body, 3);          // orthonormal
    header(body, rwID_EXTENSION, static_cast<RwUInt32>(subChunks.size()));
    append(body, subChunks);
    Bytes list;
    // The list's header needs the size of its contents, so the body is built first and appended
    // afterwards.
    header(list, rwID_FRAMELIST, static_cast<RwUInt32>(body.size()));
    append(list, body);
    return list;
}

Bytes written(const std::function<bool(RwStream*)>& write)
{
    // Starts out empty; closing the write stream fills in the buffer and its length, and the
    // buffer then belongs to this function.
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    // EXPECT lets a failed write go on to the close and the free below instead of leaving the
    // stream open.
    EXPECT_TRUE(write(stream));
    RwStreamClose(stream, &memory);
    // The bytes are copied before RwFree gives the engine's buffer back.
    Bytes out(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return out;
}

// Runs read on a stream over bytes.
template <typename Read> auto readFrom(Bytes bytes, Read read)
{
    // The stream reads from the by-value parameter, which lives until this function returns. What
    // read returns must therefore not point into the bytes.
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    auto result = read(stream);
    RwStreamClose(stream, &memory);
    return result;
}

// Reads a frame list chunk, header included: its one frame, or 0.
RwFrame* readOneFrame(const Bytes& chunk)
{
    return readFrom(chunk,
                    [](RwStream* s) -> RwFrame*
                    {
                        RwFrameList list{nullptr, 0};
                        // RwStreamFindChunk takes the chunk header off the stream; the list reader
                        // expects to start right behind it.
                        if (!RwStreamFindChunk(s, rwID_FRAMELIST, nullptr, nullptr) ||
                            RwFrameListStreamRead(s, &list) == nullptr)
                            return nullptr;
                        RwFrame* frame = list.numFrames == 1 ? list.frames[0] : nullptr;
                        // Releases the list's own table; the frame lives on and is the caller's to
                        // destroy.
                        RwFrameListDeinitialize(&list);
                        return frame;
                    });
}

Bytes writeFrameList(RwFrame* root)
{
    RwFrameList list;
    // The list is collected from the hierarchy under root and let go after the write; the frames
    // themselves stay with the caller.
    RwFrameListInitialize(&list, root);
    Bytes out =
        written([&list](RwStream* s) { return RwFrameListStreamWrite(&list, s) != nullptr; });
    RwFrameListDeinitialize(&list);
    return out;
}

RwUserDataExtension* extensionOf(void* object, RwInt32 offset)
{
    // The extension lies inside the object's own memory. The offset must be the one registered for
    // that object's type, as nothing here can check it.
    return reinterpret_cast<RwUserDataExtension*>(static_cast<RwUInt8*>(object) + offset);
}
RwUserDataExtension* extensionOf(RwFrame* frame)
{
    // Looked up on each call, because the offset is settled at registration and may differ from
    // one object type to the next.
    return extensionOf(frame, RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE));
}
RwUserDataExtension* extensionOf(RwGeometry* geometry)
{
    return extensionOf(geometry, RwGeometryGetPluginOffset(rwID_USERDATAPLUGINMODULE));
}

// Arrays made as the loaders make them, in user-data memory, for the writer
// and the copies.
RwChar* owned(const char* s)
{
    // Null stays null, which is how an array without a name and a null string element are made.
    if (s == nullptr) return nullptr;
    // The user-data hint puts the copy in liveBlocks, so a name or string that is not released
    // with its object fails the tear-down.
    auto* copy = static_cast<RwChar*>(RwMalloc(std::strlen(s) + 1, userDataHint));
    std::strcpy(copy, s);
    return copy;
}
RwUserDataArray intArray(const char* name, const std::vector<RwInt32>& values)
{
    // One element more than needed, so that an empty array still has a data block; a null data
    // pointer is what marks the unused slots here. The count stored below leaves the spare element
    // out.
    void* data = RwCalloc(values.size() + 1, 4, userDataHint);
    // Skipped when empty, since data() of an empty vector may be null and memcpy must not be given
    // null.
    if (!values.empty()) std::memcpy(data, values.data(), values.size() * 4);
    return {owned(name), rwUSERDATAINT, static_cast<RwInt32>(values.size()), data};
}
RwUserDataArray realArray(const char* name, const std::vector<RwReal>& values)
{
    void* data = RwCalloc(values.size() + 1, 4, userDataHint);
    if (!values.empty()) std::memcpy(data, values.data(), values.size() * 4);
    return {owned(name), rwUSERDATAREAL, static_cast<RwInt32>(values.size()), data};
}
RwUserDataArray stringArray(const char* name, const std::vector<const char*>& values)
{
    auto* data = static_cast<RwChar**>(RwCalloc(values.size() + 1, sizeof(RwChar*), userDataHint));
    // Every string gets a block of its own, so an array of n strings without nulls takes n + 2
    // blocks with its pointer table and name.
    for (std::size_t i = 0; i < values.size(); ++i)
        data[i] = owned(values[i]);
    return {owned(name), rwUSERDATASTRING, static_cast<RwInt32>(values.size()), data};
}
RwUserDataArray unusedSlot()
{
    return {nullptr, rwUSERDATANA, 0, nullptr};
}
void give(RwUserDataExtension* extension, const std::vector<RwUserDataArray>& arrays)
{
    // The extension must still be empty: its table pointer is overwritten below, and a table
    // already there would be lost.
    ASSERT_EQ(extension->numArrays, 0);
    auto* table = static_cast<RwUserDataArray*>(
        RwMalloc(arrays.size() * sizeof(RwUserDataArray), userDataHint));
    // Copies the structures but not what they point to. Names and data blocks pass to the
    // extension, which frees them with its object; the vector's entries must not be used to free
    // them again.
    std::memcpy(table, arrays.data(), arrays.size() * sizeof(RwUserDataArray));
    extension->numArrays = static_cast<RwInt32>(arrays.size());
    extension->arrays = table;
}

// Two arrays hold the same things (not the same memory).
void expectSameArray(const RwUserDataArray& a, const RwUserDataArray& b)
{
    // A failed ASSERT leaves this function only, so the calling test goes on with its next array.
    ASSERT_EQ(a.format, b.format);
    ASSERT_EQ(a.numElements, b.numElements);
    if (a.name == nullptr)
    {
        EXPECT_EQ(b.name, nullptr);
    }
    else
    {
        ASSERT_NE(b.name, nullptr);
        EXPECT_STREQ(a.name, b.name);
        // Equal text at the same address would mean that the two objects share one block and would
        // both free it.
        EXPECT_NE(a.name, b.name);
    }
    // Required even for an array of no elements. Unused slots have null data and must not be
    // passed in.
    ASSERT_NE(b.data, nullptr);
    EXPECT_NE(a.data, b.data);
    if (a.format == rwUSERDATASTRING)
        for (RwInt32 i = 0; i < a.numElements; ++i)
        {
            // The pointer tables cannot be compared as bytes, since equal strings lie at different
            // addresses; they are compared string by string.
            const RwChar* x = RwUserDataArrayGetString(&a, i);
            const RwChar* y = RwUserDataArrayGetString(&b, i);
            if (x == nullptr)
            {
                EXPECT_EQ(y, nullptr) << i;
            }
            else
            {
                ASSERT_NE(y, nullptr) << i;
                EXPECT_STREQ(x, y);
                EXPECT_NE(x, y);
            }
        }
    else
        EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<std::size_t>(a.numElements) * 4), 0);
}

// Fixture that runs the engine on the tracking memory functions. SetUp replaces the base version
// instead of calling it, because the functions have to be handed to RwEngineInit; the base
// tear-down is still used, and the check for leftover blocks comes after it.
class UserData : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        // Plugins are attached between RwEngineInit and RwEngineOpen, the world plugin before the
        // user data that extends its objects.
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwUserDataPluginRegister());
    }

    void SetUp() override
    {
        // These are globals and outlast a test, so they are cleared before the engine makes its
        // first allocation.
        liveBlocks.clear();
        userAllocations = 0;
        failUserAllocation = 0;
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        // From here on the engine's memory goes through the tracking functions, which is why this
        // comes before any plugin or object exists.
        ASSERT_TRUE(RwEngineInit(&trackingFunctions, 0, arenaSize()));
        attachPlugins();
        ASSERT_TRUE(RwEngineOpen(&window_));
        ASSERT_TRUE(RwEngineStart());
    }

    void TearDown() override
    {
        // The base shuts the engine down first, so blocks that the engine itself releases at the
        // end are not reported.
        StartedEngine::TearDown();
        EXPECT_TRUE(liveBlocks.empty()) << liveBlocks.size() << " user-data blocks left";
    }

    // The payload read straight into a new frame: the frame, whatever the
    // read gave, and the read's result.
    static std::pair<RwFrame*, bool> readIntoFrame(const Bytes& payload)
    {
        // The frame is returned even when the read fails, so that a test can look at what is left
        // in it; the caller destroys it in both cases.
        RwFrame* frame = RwFrameCreate();
        const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
        const bool read = readFrom(payload,
                                   [&](RwStream* s)
                                   {
                                       // The reader is told the payload's exact length, so counts
                                       // and lengths that point past it can be refused.
                                       return RwUserDataStreamRead(
                                                  s, static_cast<RwInt32>(payload.size()), frame,
                                                  offset, sizeof(RwUserDataExtension)) != nullptr;
                                   });
        return {frame, read};
    }
};

// Registration -----------------------------------------------------------------------------

TEST_F(UserData, EveryObjectTypeCarriesTheExtension)
{
    const RwInt32 offsets[] = {
        RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE),
        RwGeometryGetPluginOffset(rwID_USERDATAPLUGINMODULE),
        RwWorldSectorGetPluginOffset(rwID_USERDATAPLUGINMODULE),
        RwCameraGetPluginOffset(rwID_USERDATAPLUGINMODULE),
        RwLightGetPluginOffset(rwID_USERDATAPLUGINMODULE),
        RwMaterialGetPluginOffset(rwID_USERDATAPLUGINMODULE),
        RwTextureGetPluginOffset(rwID_USERDATAPLUGINMODULE),
    };
    // A negative offset means that the plugin is not attached to that type.
    for (RwInt32 offset : offsets)
        EXPECT_GE(offset, 0);
    EXPECT_GE(RwEngineGetPluginOffset(rwID_USERDATAPLUGINMODULE), 0);
    // SetUp opened the engine once; closing it below must bring the count back to 0.
    EXPECT_EQ(_rwUserDataEngineOpenCount(), 1);

    // New objects start without arrays.
    RwFrame* frame = RwFrameCreate();
    EXPECT_EQ(extensionOf(frame)->numArrays, 0);
    EXPECT_EQ(extensionOf(frame)->arrays, nullptr);
    EXPECT_EQ(RwFrameGetUserDataArrayCount(frame), 0);
    RwFrameDestroy(frame);

    // The engine has to be stopped before it can be closed.
    RwEngineStop();
    RwEngineClose();
    EXPECT_EQ(_rwUserDataEngineOpenCount(), 0);
}

TEST_F(UserData, RegistrationIsRefusedOnceTheEngineIsOpen)
{
    // SetUp has already opened the engine, so this second registration comes too late.
    EXPECT_EQ(RwUserDataPluginRegister(), 0);
    takeError();
}

// The format -------------------------------------------------------------------------------

TEST_F(UserData, FixtureReadsIntoAFrameAndWritesBackByteForByte)
{
    const Bytes chunk = frameListWith(propertiesSubChunk);
    RwFrame* frame = readOneFrame(chunk);
    ASSERT_NE(frame, nullptr);

    ASSERT_EQ(RwFrameGetUserDataArrayCount(frame), 1);
    const RwUserDataArray* array = RwFrameGetUserDataArray(frame, 0);
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(RwUserDataArrayGetName(array), "3dsmax User Properties");
    EXPECT_EQ(RwUserDataArrayGetFormat(array), rwUSERDATASTRING);
    EXPECT_EQ(RwUserDataArrayGetCount(array), 1);
    EXPECT_STREQ(RwUserDataArrayGetString(array, 0), "collision");

    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    // The size covers the payload alone: 53, as in the hand-written sub-chunk, without its 12-byte
    // header.
    EXPECT_EQ(RwUserDataStreamGetSize(frame, offset, sizeof(RwUserDataExtension)), 53);
    // Compares the complete chunk, so the matrix, parent, flags and every chunk size have to match
    // too, not just the user data.
    EXPECT_EQ(writeFrameList(frame), chunk);
    RwFrameDestroy(frame);
}

TEST_F(UserData, EveryKindOfArrayTravelsThroughAGeometry)
{
    RwGeometry* g = RwGeometryCreate(3, 1, rwGEOMETRYPOSITIONS);
    ASSERT_NE(g, nullptr);
    RwMaterial* m = RwMaterialCreate();
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 2);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], m);
    // Drops the test's own hold on the material; the geometry keeps it alive through its triangle.
    RwMaterialDestroy(m);
    ASSERT_EQ(RwGeometryUnlock(g), g);
    // Covers the extremes of an integer, a negative zero, a null between strings, an array without
    // a name and an empty array of each format.
    give(extensionOf(g), {
                             intArray("ints", {0, -1, INT_MIN, INT_MAX, 0x01020304}),
                             realArray("reals", {1.5f, -0.0f, 3.0e38f}),
                             stringArray("strings", {"first", nullptr, "", "last"}),
                             intArray(nullptr, {7}),
                             intArray("no ints", {}),
                             realArray("no reals", {}),
                             stringArray("no strings", {}),
                         });

    const Bytes out = written([g](RwStream* s) { return RwGeometryStreamWrite(g, s) != nullptr; });
    // RwGeometryStreamRead starts behind the chunk header, so the first 12 bytes are left out.
    RwGeometry* back = readFrom(Bytes(out.begin() + 12, out.end()), RwGeometryStreamRead);
    ASSERT_NE(back, nullptr);
    const RwUserDataExtension* a = extensionOf(g);
    const RwUserDataExtension* b = extensionOf(back);
    ASSERT_EQ(b->numArrays, a->numArrays);
    for (RwInt32 i = 0; i < a->numArrays; ++i)
    {
        SCOPED_TRACE(i);
        expectSameArray(a->arrays[i], b->arrays[i]);
    }
    // Writing the copy again must give the same bytes, which also covers the parts of the geometry
    // that expectSameArray does not look at.
    EXPECT_EQ(written([back](RwStream* s) { return RwGeometryStreamWrite(back, s) != nullptr; }),
              out);
    RwGeometryDestroy(back);
    RwGeometryDestroy(g);
}

TEST_F(UserData, ArraysTravelWithCamerasLightsAndMaterials)
{
    // Objects are passed as void*, so that one loop can run the same steps for three unrelated
    // types; each lambda casts back to its own type.
    struct Type
    {
        const char* name;
        // Queried while the table is built, which works because SetUp has registered the plugin by
        // then.
        RwInt32 offset;
        std::function<void*()> create;
        std::function<bool(void*, RwStream*)> write; // the chunk with its header
        std::function<void*(RwStream*)> read;        // after the chunk's header
        std::function<void(void*)> destroy;
    };
    const Type types[] = {
        {"camera", RwCameraGetPluginOffset(rwID_USERDATAPLUGINMODULE),
         [] { return static_cast<void*>(RwCameraCreate()); },
         [](void* o, RwStream* s)
         { return RwCameraStreamWrite(static_cast<RwCamera*>(o), s) != nullptr; },
         [](RwStream* s) { return static_cast<void*>(RwCameraStreamRead(s)); },
         [](void* o) { RwCameraDestroy(static_cast<RwCamera*>(o)); }},
        {"light", RwLightGetPluginOffset(rwID_USERDATAPLUGINMODULE),
         [] { return static_cast<void*>(RwLightCreate(rwLIGHTPOINT)); },
         [](void* o, RwStream* s)
         { return RwLightStreamWrite(static_cast<RwLight*>(o), s) != nullptr; },
         [](RwStream* s) { return static_cast<void*>(RwLightStreamRead(s)); },
         [](void* o) { RwLightDestroy(static_cast<RwLight*>(o)); }},
        {"material", RwMaterialGetPluginOffset(rwID_USERDATAPLUGINMODULE),
         [] { return static_cast<void*>(RwMaterialCreate()); },
         [](void* o, RwStream* s)
         { return RwMaterialStreamWrite(static_cast<RwMaterial*>(o), s) != nullptr; },
         [](RwStream* s) { return static_cast<void*>(RwMaterialStreamRead(s)); },
         [](void* o) { RwMaterialDestroy(static_cast<RwMaterial*>(o)); }},
    };
    for (const Type& type : types)
    {
        SCOPED_TRACE(type.name);
        void* object = type.create();
        ASSERT_NE(object, nullptr);
        // One named and one unnamed array are enough here; the full range of contents is covered
        // by the geometry test.
        give(extensionOf(object, type.offset),
             {stringArray("tag", {"apple1"}), realArray(nullptr, {0.25f})});
        const Bytes out = written([&](RwStream* s) { return type.write(object, s); });
        void* back = readFrom(Bytes(out.begin() + 12, out.end()), type.read);
        ASSERT_NE(back, nullptr);
        const RwUserDataExtension* a = extensionOf(object, type.offset);
        const RwUserDataExtension* b = extensionOf(back, type.offset);
        ASSERT_EQ(b->numArrays, 2);
        for (RwInt32 i = 0; i < 2; ++i)
            expectSameArray(a->arrays[i], b->arrays[i]);
        type.destroy(back);
        type.destroy(object);
    }
}

TEST_F(UserData, ReadArraysAreLaidOutAsTheFormatSays)
{
    // Integers, reals and a null string, written out by hand.
    Bytes payload;
    // The payload opens with the number of arrays. Each array then has its name, its format, its
    // element count and its elements.
    u32(payload, 3);
    text(payload, "i");
    u32(payload, rwUSERDATAINT);
    u32(payload, 2);
    // Read as a signed integer this is -2, so the sign has to survive the trip.
    u32(payload, 0xfffffffe);
    u32(payload, 0x12345678);
    u32(payload, 0); // no name
    u32(payload, rwUSERDATAREAL);
    u32(payload, 1);
    f32(payload, -2.5f);
    text(payload, "s");
    u32(payload, rwUSERDATASTRING);
    u32(payload, 2);
    u32(payload, 0); // null
    text(payload, "x");

    auto [frame, read] = readIntoFrame(payload);
    ASSERT_TRUE(read);
    ASSERT_EQ(RwFrameGetUserDataArrayCount(frame), 3);
    const RwUserDataArray* ints = RwFrameGetUserDataArray(frame, 0);
    EXPECT_STREQ(ints->name, "i");
    EXPECT_EQ(RwUserDataArrayGetInt(ints, 0), -2);
    EXPECT_EQ(RwUserDataArrayGetInt(ints, 1), 0x12345678);
    const RwUserDataArray* reals = RwFrameGetUserDataArray(frame, 1);
    EXPECT_EQ(RwUserDataArrayGetName(reals), nullptr);
    EXPECT_EQ(RwUserDataArrayGetFormat(reals), rwUSERDATAREAL);
    // Reads the data block directly, which checks that reals are stored one after another as
    // RwReal.
    EXPECT_EQ(static_cast<const RwReal*>(reals->data)[0], -2.5f);
    const RwUserDataArray* strings = RwFrameGetUserDataArray(frame, 2);
    EXPECT_EQ(RwUserDataArrayGetString(strings, 0), nullptr);
    EXPECT_STREQ(RwUserDataArrayGetString(strings, 1), "x");

    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    // 66 bytes: 4 for the array count, 22 for the integers, 16 for the unnamed real and 24 for the
    // strings.
    EXPECT_EQ(RwUserDataStreamGetSize(frame, offset, sizeof(RwUserDataExtension)),
              static_cast<RwInt32>(payload.size()));
    EXPECT_EQ(written(
                  [&, frame = frame](RwStream* s) {
                      return RwUserDataStreamWrite(s, 0, frame, offset,
                                                   sizeof(RwUserDataExtension)) != nullptr;
                  }),
              payload);
    RwFrameDestroy(frame);
}

TEST_F(UserData, NamesAndStringsWithoutTheirZeroAreEnded)
{
    Bytes payload;
    u32(payload, 1);
    // The length 3 counts just the letters and no zero follows them, so the next bytes belong to
    // the format. The reader has to add the ending itself, or the comparison below would run past
    // the name.
    u32(payload, 3);
    payload.insert(payload.end(), {'a', 'b', 'c'});
    u32(payload, rwUSERDATASTRING);
    u32(payload, 1);
    u32(payload, 2);
    payload.insert(payload.end(), {'x', 'y'});
    auto [frame, read] = readIntoFrame(payload);
    ASSERT_TRUE(read);
    EXPECT_STREQ(RwFrameGetUserDataArray(frame, 0)->name, "abc");
    EXPECT_STREQ(RwUserDataArrayGetString(RwFrameGetUserDataArray(frame, 0), 0), "xy");
    RwFrameDestroy(frame);
}

TEST_F(UserData, UnusedSlotsAreNeitherWrittenNorCounted)
{
    RwFrame* bare = RwFrameCreate();
    // The reference: what a frame that was never given user data writes.
    const Bytes bareList = writeFrameList(bare);
    RwFrameDestroy(bare);

    // Only unused slots: no sub-chunk at all.
    RwFrame* frame = RwFrameCreate();
    give(extensionOf(frame), {unusedSlot(), unusedSlot()});
    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    // Size 0 tells the writer to leave the sub-chunk out, header included; an array count of 0
    // would already take 4 bytes.
    EXPECT_EQ(RwUserDataStreamGetSize(frame, offset, sizeof(RwUserDataExtension)), 0);
    EXPECT_EQ(RwFrameGetUserDataArrayCount(frame), 0);
    EXPECT_EQ(writeFrameList(frame), bareList);
    RwFrameDestroy(frame);

    // Used slots around an unused one are written without a gap.
    frame = RwFrameCreate();
    give(extensionOf(frame), {intArray("a", {1}), unusedSlot(), stringArray("b", {"c"})});
    EXPECT_EQ(RwFrameGetUserDataArrayCount(frame), 2);
    RwFrame* back = readOneFrame(writeFrameList(frame));
    ASSERT_NE(back, nullptr);
    // The table of three slots comes back with two, because the gap is not stored.
    ASSERT_EQ(extensionOf(back)->numArrays, 2);
    EXPECT_EQ(RwFrameGetUserDataArrayCount(back), 2);
    expectSameArray(extensionOf(frame)->arrays[0], extensionOf(back)->arrays[0]);
    // The array from slot 2 has moved to slot 1, so an index is not kept across a write and a read
    // when unused slots are present.
    expectSameArray(extensionOf(frame)->arrays[2], extensionOf(back)->arrays[1]);
    RwFrameDestroy(back);
    RwFrameDestroy(frame);
}

TEST_F(UserData, AnUnknownFormatInTheTableFailsTheWrite)
{
    RwFrame* frame = RwFrameCreate();
    give(extensionOf(frame), {intArray("a", {1})});
    // Set directly in the table, after the array was built with a valid format.
    extensionOf(frame)->arrays[0].format = 5;
    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    EXPECT_EQ(RwUserDataStreamWrite(stream, 0, frame, offset, sizeof(RwUserDataExtension)),
              nullptr);
    // Closing hands over whatever had been written before the failure; the test has no use for it
    // and frees it.
    RwMemory memory{nullptr, 0};
    RwStreamClose(stream, &memory);
    RwFree(memory.start);
    const RwError error = takeError();
    // The error is reported under the world plugin's id, not under that of the user-data plugin.
    EXPECT_EQ(error.pluginID, rwWORLDERRORPLUGINID);
    EXPECT_EQ(error.errorCode, rwERRWORLDBADDATA);
    // The valid format is put back before the frame, and with it the table, is destroyed.
    extensionOf(frame)->arrays[0].format = rwUSERDATAINT;
    RwFrameDestroy(frame);
}

// Accessors --------------------------------------------------------------------------------

TEST_F(UserData, IndicesOutsideTheTableGiveNoArray)
{
    RwFrame* frame = RwFrameCreate();
    EXPECT_EQ(RwFrameGetUserDataArray(frame, 0), nullptr);
    give(extensionOf(frame), {intArray("a", {1}), unusedSlot(), realArray("b", {})});
    // The count leaves the unused slot out while indices run over the whole table. Here the count
    // is 2 but the last index is 2 as well, so a loop that stops at the count would miss array
    // "b".
    EXPECT_EQ(RwFrameGetUserDataArrayCount(frame), 2);
    for (RwInt32 index : {-1, 3, 4, INT_MIN, INT_MAX})
        EXPECT_EQ(RwFrameGetUserDataArray(frame, index), nullptr) << index;
    for (RwInt32 index : {0, 1, 2})
        EXPECT_EQ(RwFrameGetUserDataArray(frame, index), &extensionOf(frame)->arrays[index]);
    RwFrameDestroy(frame);
}

// Copies -----------------------------------------------------------------------------------

TEST_F(UserData, ClonedFramesOwnTheirCopies)
{
    RwFrame* root = RwFrameCreate();
    RwFrame* child = RwFrameCreate();
    RwFrameAddChild(root, child);
    give(extensionOf(root), {stringArray("3dsmax User Properties", {"attack", nullptr})});
    // The child's unused slot shows what a copy does with gaps.
    give(extensionOf(child), {intArray(nullptr, {4, 5}), realArray("r", {0.5f}), unusedSlot()});

    RwFrame* copy = RwFrameCloneHierarchy(root);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->child, nullptr);
    const RwUserDataExtension* sources[] = {extensionOf(root), extensionOf(child)};
    const RwUserDataExtension* copies[] = {extensionOf(copy), extensionOf(copy->child)};
    for (int f = 0; f < 2; ++f)
    {
        ASSERT_EQ(copies[f]->numArrays, sources[f]->numArrays);
        for (RwInt32 i = 0; i < sources[f]->numArrays; ++i)
            if (sources[f]->arrays[i].data != nullptr)
                expectSameArray(sources[f]->arrays[i], copies[f]->arrays[i]);
    }
    // A copy keeps the unused slot in its place, whereas writing to a stream closes the gap.
    EXPECT_EQ(copies[1]->arrays[2].data, nullptr);

    // The originals go first. If a copy still shared their memory, the reads below would touch
    // freed blocks.
    RwFrameDestroyHierarchy(root);
    const RwUserDataArray* kept = RwFrameGetUserDataArray(copy, 0);
    EXPECT_STREQ(kept->name, "3dsmax User Properties");
    EXPECT_STREQ(RwUserDataArrayGetString(kept, 0), "attack");
    EXPECT_EQ(RwUserDataArrayGetInt(RwFrameGetUserDataArray(copy->child, 0), 1), 5);
    RwFrameDestroyHierarchy(copy);
}

TEST_F(UserData, ACopyReplacesWhatTheDestinationHeld)
{
    RwFrame* source = RwFrameCreate();
    RwFrame* destination = RwFrameCreate();
    give(extensionOf(source), {intArray("new", {1})});
    // The destination holds two arrays of other formats, so the copy has to release strings,
    // tables and names before it takes over one array. Anything forgotten shows up in the
    // tear-down.
    give(extensionOf(destination), {stringArray("old", {"a", "b"}), intArray("older", {2})});
    const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
    EXPECT_EQ(RwUserDataCopy(destination, source, offset, sizeof(RwUserDataExtension)),
              destination);
    ASSERT_EQ(extensionOf(destination)->numArrays, 1);
    EXPECT_STREQ(RwFrameGetUserDataArray(destination, 0)->name, "new");

    // Onto itself an object keeps what it has.
    RwUserDataCopy(destination, destination, offset, sizeof(RwUserDataExtension));
    ASSERT_EQ(extensionOf(destination)->numArrays, 1);
    EXPECT_EQ(RwUserDataArrayGetInt(RwFrameGetUserDataArray(destination, 0), 0), 1);

    // A source without arrays leaves the destination without any.
    RwFrame* empty = RwFrameCreate();
    RwUserDataCopy(destination, empty, offset, sizeof(RwUserDataExtension));
    EXPECT_EQ(extensionOf(destination)->numArrays, 0);
    // The pointer has to be cleared along with the count, as in a new object.
    EXPECT_EQ(extensionOf(destination)->arrays, nullptr);
    RwFrameDestroy(empty);
    RwFrameDestroy(destination);
    RwFrameDestroy(source);
}

// Refused data -----------------------------------------------------------------------------

TEST_F(UserData, CorruptPayloadsAreRefused)
{
    // Marks the cases whose error belongs to the world plugin; the others carry a core error code
    // and plugin id 0.
    constexpr RwInt32 badData = -1; // {world plugin, bad data}
    struct Case
    {
        const char* what;
        // The payload in 32-bit words: array count, name length, format, element count, then
        // elements.
        std::vector<RwUInt32> words;
        RwInt32 error;
    };
    const RwInt32 streamEnd = static_cast<RwInt32>(rwERRSTREAMEND);
    // Some counts are picked to overflow: 0x40000000 elements of 4 bytes come to 0 in 32-bit
    // arithmetic, and so would pass a careless size check. In "second array missing" the words 0,
    // 1, 1, 9 form one complete unnamed integer array, after which the second one finds no bytes.
    const Case cases[] = {
        {"format 5", {1, 0, 5, 0}, badData},
        {"format 0", {1, 0, 0, 0}, badData},
        {"negative array count", {0xffffffff}, badData},
        {"more arrays than fit", {0x7fffffff, 0, 1, 0}, streamEnd},
        {"second array missing", {2, 0, 1, 1, 9}, streamEnd},
        {"negative name length", {1, 0xfffffffe, 1, 0}, badData},
        {"name longer than the payload", {1, 1000, 1, 0}, streamEnd},
        {"negative element count", {1, 0, 1, 0xffffffff}, badData},
        {"more integers than fit", {1, 0, 1, 0x40000000, 1}, streamEnd},
        {"more reals than fit", {1, 0, 2, 2, 1}, streamEnd},
        {"more strings than fit", {1, 0, 3, 0x20000000, 0}, streamEnd},
        {"negative string length", {1, 0, 3, 1, 0x80000000}, badData},
        {"string longer than the payload", {1, 0, 3, 1, 9, 0}, streamEnd},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes payload;
        for (RwUInt32 w : c.words)
            u32(payload, w);
        auto [frame, read] = readIntoFrame(payload);
        EXPECT_FALSE(read);
        const RwError error = takeError();
        if (c.error == badData)
        {
            EXPECT_EQ(error.pluginID, rwWORLDERRORPLUGINID);
            EXPECT_EQ(error.errorCode, rwERRWORLDBADDATA);
        }
        else
        {
            EXPECT_EQ(error.pluginID, 0);
            EXPECT_EQ(error.errorCode, c.error);
        }
        RwFrameDestroy(frame);
        // Checked inside the loop, so a leftover block is pinned to its case; the tear-down would
        // merely report that there was one.
        EXPECT_TRUE(liveBlocks.empty());
    }
}

TEST_F(UserData, EveryTruncationOfTheFixtureFailsTheFrameList)
{
    // n runs from 0 to 52, leaving out the complete payload. Even n = 0 must fail, because the
    // array count itself is missing then.
    for (std::size_t n = 0; n < propertiesPayload.size(); ++n)
    {
        SCOPED_TRACE(n);
        // A sub-chunk that says it is n bytes long, in an extension that agrees.
        Bytes sub;
        header(sub, 0x11f, static_cast<RwUInt32>(n));
        sub.insert(sub.end(), propertiesPayload.begin(),
                   propertiesPayload.begin() + static_cast<std::ptrdiff_t>(n));
        // A broken sub-chunk makes the whole frame list fail instead of giving a frame without its
        // data.
        EXPECT_EQ(readOneFrame(frameListWith(sub)), nullptr);
        const RwError error = takeError();
        EXPECT_EQ(static_cast<RwUInt32>(error.errorCode), static_cast<RwUInt32>(rwERRSTREAMEND));
        EXPECT_TRUE(liveBlocks.empty());
    }
}

TEST_F(UserData, DataBeyondTheArraysIsSkipped)
{
    // The frame's sub-chunk holds four bytes more than its arrays; the
    // sub-chunk after it is still found.
    Bytes sub;
    // The header states 57 bytes, 53 of arrays and 4 more. A reader that stopped behind the arrays
    // would take 0xdeadbeef for the start of the next chunk header.
    header(sub, 0x11f, static_cast<RwUInt32>(propertiesPayload.size() + 4));
    append(sub, propertiesPayload);
    u32(sub, 0xdeadbeef);
    // An empty sub-chunk under another id, placed where it is found only if the extra bytes were
    // skipped.
    header(sub, 0x7ff, 0);
    RwFrame* frame = readOneFrame(frameListWith(sub));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(RwFrameGetUserDataArrayCount(frame), 1);
    RwFrameDestroy(frame);
}

TEST_F(UserData, ASecondSubChunkReplacesTheFirst)
{
    Bytes subs = propertiesSubChunk;
    Bytes second;
    u32(second, 1);
    text(second, "n");
    u32(second, rwUSERDATAINT);
    u32(second, 1);
    u32(second, 42);
    header(subs, 0x11f, static_cast<RwUInt32>(second.size()));
    append(subs, second);
    RwFrame* frame = readOneFrame(frameListWith(subs));
    ASSERT_NE(frame, nullptr);
    // One array, not two: the second sub-chunk does not add to the first. The blocks of the first
    // must have been freed, which the tear-down checks.
    ASSERT_EQ(RwFrameGetUserDataArrayCount(frame), 1);
    EXPECT_EQ(RwUserDataArrayGetInt(RwFrameGetUserDataArray(frame, 0), 0), 42);
    RwFrameDestroy(frame);
}

TEST_F(UserData, FailedAllocationsLeaveNothingBehind)
{
    Bytes payload;
    u32(payload, 2);
    text(payload, "names");
    u32(payload, rwUSERDATASTRING);
    u32(payload, 3);
    text(payload, "one");
    // The null string and the missing name below need no block, so they do not appear in the count
    // of six.
    u32(payload, 0);
    text(payload, "three");
    u32(payload, 0);
    u32(payload, rwUSERDATAINT);
    u32(payload, 1);
    u32(payload, 8);

    // Reading: table, name, elements, two strings, elements of the second.
    const int allocationsOfARead = 6;
    // One round more than there are allocations. With failAt at 7 nothing is refused unless the
    // read makes a seventh request, so that round also proves the number six.
    for (int failAt = 1; failAt <= allocationsOfARead + 1; ++failAt)
    {
        SCOPED_TRACE(failAt);
        // Counting starts again just before the read, so failAt refers to that read's own
        // requests.
        userAllocations = 0;
        failUserAllocation = failAt;
        auto [frame, read] = readIntoFrame(payload);
        EXPECT_EQ(read, failAt > allocationsOfARead);
        if (!read)
        {
            EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode),
                      static_cast<RwUInt32>(rwERRNOMEMORY));
        }

        // Copying the complete arrays with the same failure.
        if (read)
        {
            RwFrame* copy = RwFrameCreate();
            // The same destination is used throughout, so each attempt also starts from whatever
            // the failed one before it left.
            for (int copyFailAt = 1; copyFailAt <= allocationsOfARead + 1; ++copyFailAt)
            {
                userAllocations = 0;
                failUserAllocation = copyFailAt;
                const RwInt32 offset = RwFrameGetPluginOffset(rwID_USERDATAPLUGINMODULE);
                RwUserDataCopy(copy, frame, offset, sizeof(RwUserDataExtension));
                if (copyFailAt <= allocationsOfARead)
                {
                    EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode),
                              static_cast<RwUInt32>(rwERRNOMEMORY));
                }
                else
                {
                    // With nothing refused the copy is complete, which shows that copying takes no
                    // more than six allocations either.
                    EXPECT_EQ(RwFrameGetUserDataArrayCount(copy), 2);
                }
            }
            RwFrameDestroy(copy);
        }
        // Refusals are switched off before the clean-up and before the next round creates its
        // frame.
        failUserAllocation = 0;
        RwFrameDestroy(frame);
        EXPECT_TRUE(liveBlocks.empty());
    }
}
// World sectors ---------------------------------------------------------------------------

// The smallest world file, byte by byte: one atomic sector with one triangle
// of one material, whose extension chunk holds the given sub-chunks.
Bytes worldWithSectorData(const Bytes& subChunks)
{
    const auto n = static_cast<RwUInt32>(subChunks.size());
    Bytes b;
    // 308 bytes without the sector's data: 76 for the world's struct, 96 for the material list,
    // 124 for the sector and 12 for the closing extension header, each with its header. The data's
    // n bytes must be added here and in both headers below.
    header(b, rwID_WORLD, 308 + n);
    const Bytes head = {
        0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (64)
        0x01, 0x00, 0x00, 0x00,                                                 // root is atomic
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // inverse origin
        0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, // 1 triangle, 3 vertices
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // 0 planes, 1 sector
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // reserved, format
        0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // sup (1, 1, 0)
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // inf (0, 0, 0)
        0x08, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // list (84)
        0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (8)
        0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,                         // 1 entry, new
        0x07, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // material (52)
        0x01, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (28)
        0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, // flags, white
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, // untextured
        0x00, 0x00, 0x80, 0x3f,                                                 // 1.0 x3
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // its ext (0)
    };
    append(b, head);
    // 112 is the sector's struct of 88 bytes with its 12-byte header, and the 12-byte header of
    // its extension.
    header(b, rwID_ATOMICSECT, 112 + n);
    const Bytes sector = {
        0x01, 0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (88)
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, // base, 1, 3
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // tight inf
        0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // tight sup
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // unused
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // (0, 0, 0)
        0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // (1, 0, 0)
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // (0, 1, 0)
        0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,                         // triangle
    };
    append(b, sector);
    // Without sub-chunks this is an empty extension of size 0, the case of a sector that has no
    // user data.
    header(b, rwID_EXTENSION, n);
    append(b, subChunks);
    header(b, rwID_EXTENSION, 0); // the world's
    return b;
}

// Fixture for tests that read a whole world. UserData::SetUp calls attachPlugins as a virtual
// function, so the override below changes what is registered while the tracking memory and the
// check for leftover blocks stay the same.
class UserDataOnSectors : public UserData
{
protected:
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        // The world's modules, where the world's registration does not yet
        // make them.
        if (RwEngineGetPluginOffset(rwID_WORLDMODULE) < 0)
        {
            ASSERT_GE(RwEngineAddPlugin(0, rwID_WORLDSECTORMODULE, RwWorldSectorModuleOpen,
                                        RwWorldSectorModuleClose),
                      0);
            // The world module is the one of the three that asks for storage in the engine's
            // globals, sizeof(RwWorldGlobals) bytes.
            ASSERT_GE(RwEngineAddPlugin(sizeof(RwWorldGlobals), rwID_WORLDMODULE, RwWorldModuleOpen,
                                        RwWorldModuleClose),
                      0);
            ASSERT_GE(RwEngineAddPlugin(0, rwID_BINWORLDMODULE, RwBinaryWorldModuleOpen,
                                        RwBinaryWorldModuleClose),
                      0);
        }
        // Comes after the world's modules, whichever way they were attached.
        ASSERT_TRUE(RwUserDataPluginRegister());
    }

    static RwWorld* readWorld(const Bytes& bytes)
    {
        return readFrom(bytes,
                        [](RwStream* s) -> RwWorld*
                        {
                            // Finding the chunk consumes its header, and RwWorldStreamRead carries
                            // on from there.
                            if (!RwStreamFindChunk(s, rwID_WORLD, nullptr, nullptr)) return nullptr;
                            return RwWorldStreamRead(s);
                        });
    }
};

TEST_F(UserDataOnSectors, ArraysOfASectorAreReadWithTheWorld)
{
    Bytes payload;
    u32(payload, 2);
    text(payload, "name");
    u32(payload, rwUSERDATASTRING);
    u32(payload, 1);
    text(payload, "floor");
    u32(payload, 0);
    u32(payload, rwUSERDATAINT);
    u32(payload, 3);
    // The last value has all bits set and must come back as -1.
    for (RwUInt32 v : {4u, 0u, 0xffffffffu})
        u32(payload, v);
    Bytes sub;
    header(sub, 0x11f, static_cast<RwUInt32>(payload.size()));
    append(sub, payload);

    RwWorld* world = readWorld(worldWithSectorData(sub));
    ASSERT_NE(world, nullptr);
    // The cast on the next line is valid for an atomic sector alone, so the kind is asserted
    // first.
    ASSERT_TRUE(rwSectorIsAtomic(world->rootSector));
    const RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
    ASSERT_EQ(RwWorldSectorGetUserDataArrayCount(sector), 2);
    const RwUserDataArray* names = RwWorldSectorGetUserDataArray(sector, 0);
    EXPECT_STREQ(RwUserDataArrayGetName(names), "name");
    EXPECT_STREQ(RwUserDataArrayGetString(names, 0), "floor");
    const RwUserDataArray* ints = RwWorldSectorGetUserDataArray(sector, 1);
    EXPECT_EQ(RwUserDataArrayGetName(ints), nullptr);
    EXPECT_EQ(RwUserDataArrayGetFormat(ints), rwUSERDATAINT);
    ASSERT_EQ(RwUserDataArrayGetCount(ints), 3);
    EXPECT_EQ(RwUserDataArrayGetInt(ints, 0), 4);
    EXPECT_EQ(RwUserDataArrayGetInt(ints, 2), -1);
    // The indices just outside a table of two, one on either side.
    for (RwInt32 index : {-1, 2})
        EXPECT_EQ(RwWorldSectorGetUserDataArray(sector, index), nullptr);
    // Destroys the sector along with the world, and the sector's arrays have to go with it to pass
    // the tear-down.
    RwWorldDestroy(world);
}

TEST_F(UserDataOnSectors, ASectorWithoutUserDataHasNoArrays)
{
    // No sub-chunks at all, so the reader is not called and the arrays must come from the sector's
    // initial state.
    RwWorld* world = readWorld(worldWithSectorData({}));
    ASSERT_NE(world, nullptr);
    const RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
    EXPECT_EQ(RwWorldSectorGetUserDataArrayCount(sector), 0);
    EXPECT_EQ(RwWorldSectorGetUserDataArray(sector, 0), nullptr);
    RwWorldDestroy(world);
}

TEST_F(UserDataOnSectors, BadSectorDataFailsTheWorldWithNothingLeft)
{
    // Every truncation of the fixture, then a format no reader knows.
    std::vector<Bytes> subs;
    // Adds 53 sub-chunks, with lengths 0 to 52. Their position in subs equals their length, so the
    // index traced below tells which truncation failed.
    for (std::size_t n = 0; n < propertiesPayload.size(); ++n)
    {
        Bytes sub;
        header(sub, 0x11f, static_cast<RwUInt32>(n));
        sub.insert(sub.end(), propertiesPayload.begin(),
                   propertiesPayload.begin() + static_cast<std::ptrdiff_t>(n));
        subs.push_back(sub);
    }
    Bytes bad = propertiesSubChunk;
    // Steps over the header (12), the array count (4), the name length (4) and the name (23) to
    // the low byte of the format, turning 3 into 5.
    bad[12 + 4 + 4 + 23] = 5;
    subs.push_back(bad);
    for (std::size_t i = 0; i < subs.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The failure of one sector's extension has to reach the caller as a failed world.
        EXPECT_EQ(readWorld(worldWithSectorData(subs[i])), nullptr);
        // The code is not compared, because the truncations and the unknown format give different
        // errors.
        takeError();
        // By now the half-read world must have released the sector's arrays, including a name or
        // table read before the error.
        EXPECT_TRUE(liveBlocks.empty());
    }
}
} // namespace
}  // namespace rpuserdata_test
