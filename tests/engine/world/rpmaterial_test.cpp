// Materials, material lists and their chunks 0x07 and 0x08.
#include "engine/world/rpmaterial.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/measuringmemory.h"
#include "tests/support/engineerrors.h"

#include <cstring>
#include <functional>
#include <vector>

namespace rpmaterial_test {

namespace
{
using Bytes = std::vector<RwUInt8>;
// Default version for header(), so hand-built bytes can be compared directly with what the writers
// produce. A test that needs another version patches the finished bytes.
constexpr RwUInt32 stamp = 0x1C020065; // version 0x37002, build 101

constexpr auto& u32 = chunkbytes::put32;
constexpr auto& f32 = chunkbytes::putReal;
// Appends the 12 bytes that open a chunk. The size counts only what follows them, which is why the
// tests subtract 12 from whole chunks and skip 12 bytes to get at a payload.
void header(Bytes& b, RwUInt32 type, RwUInt32 size, RwUInt32 version = stamp)
{
    u32(b, type);
    u32(b, size);
    u32(b, version);
}

// A material chunk's payload: struct, optional texture chunk, extension.
Bytes materialPayload(RwColorRGBA c, RwUInt32 textured, const Bytes& texture = {},
                      const Bytes& extension = {})
{
    Bytes b;
    // The 28 bytes are seven 4-byte fields. Counted from the start of the payload, the colour lies
    // at 16, the textured word at 24, the three surface values at 28 to 39, and the struct ends at
    // 40. Tests below cut the payload at these offsets.
    header(b, rwID_STRUCT, 28);
    u32(b, 0);
    b.insert(b.end(), {c.red, c.green, c.blue, c.alpha});
    u32(b, 0);
    // The flag and the texture bytes are passed separately, so a test can claim a texture and
    // supply none.
    u32(b, textured);
    f32(b, 0.25f);
    f32(b, 0.5f);
    f32(b, 0.75f);
    b.insert(b.end(), texture.begin(), texture.end());
    // The extension header is written even when there is nothing in it; its size is then 0.
    header(b, rwID_EXTENSION, static_cast<RwUInt32>(extension.size()));
    b.insert(b.end(), extension.begin(), extension.end());
    return b;
}

using chunkbytes::chunk;

// A texture chunk naming a texture: struct, two strings, extension.
Bytes textureChunk(const char* name)
{
    Bytes p;
    header(p, rwID_STRUCT, 4);
    u32(p, 0x1102);
    const std::size_t len = std::strlen(name);
    // Rounds up to a multiple of four while leaving room for at least one terminating zero: length
    // 4 ("wood") gives 8, and length 7 ("missing") also gives 8.
    const RwUInt32 padded = static_cast<RwUInt32>((len + 4) & ~std::size_t{3});
    header(p, rwID_STRING, padded);
    for (std::size_t i = 0; i < padded; ++i)
        p.push_back(i < len ? static_cast<RwUInt8>(name[i]) : 0);
    // The second string is empty, and by the same rounding it still takes four zero bytes.
    header(p, rwID_STRING, 4);
    u32(p, 0);
    header(p, rwID_EXTENSION, 0);
    return chunk(rwID_TEXTURE, p);
}

// Runs a writer against a memory stream that starts without a buffer and returns the bytes it
// produced. After the close, memory describes the buffer, which belongs to the caller, so it is
// copied first and then released with RwFree.
Bytes written(const std::function<bool(RwStream*)>& write)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    EXPECT_NE(stream, nullptr);
    EXPECT_TRUE(write(stream));
    RwStreamClose(stream, &memory);
    Bytes out(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return out;
}

// Opens a memory stream over the bytes, hands it to the reader and passes the result on, null
// included, so callers can test for refusal. The const_cast is needed only because RwMemory holds
// a non-const pointer.
template <typename T> T* readFrom(const Bytes& data, const std::function<T*(RwStream*)>& read)
{
    RwMemory memory{const_cast<RwUInt8*>(data.data()), static_cast<RwUInt32>(data.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_NE(stream, nullptr);
    T* result = read(stream);
    RwStreamClose(stream, &memory);
    return result;
}

class WorldMaterials : public StartedEngine
{
protected:
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }

    // Counts the materials still allocated by walking the used blocks of the material module's
    // free list. Tests expect 0 once everything is released, so a leaked reference shows up here.
    // The callback captures nothing; the counter reaches it through the data pointer.
    static int liveMaterials()
    {
        const RwInt32 offset = RwEngineGetPluginOffset(rwID_MATERIALMODULE);
        int count = 0;
        RwFreeListForAllUsed(
            rwEnginePluginData<RwMaterialGlobals>(offset)->materialFreeList,
            [](void*, void* data) { ++*static_cast<int*>(data); }, &count);
        return count;
    }

    // Takes the payload without the outer material header, as RwMaterialStreamRead expects the
    // stream to stand just past it.
    RwMaterial* readMaterial(const Bytes& payload)
    {
        return readFrom<RwMaterial>(payload, [](RwStream* s) { return RwMaterialStreamRead(s); });
    }

    // The caller supplies the list to fill; the result is that same pointer on success and null on
    // refusal.
    RwMaterialList* readList(const Bytes& payload, RwMaterialList* list)
    {
        return readFrom<RwMaterialList>(payload, [list](RwStream* s)
                                        { return RwMaterialListStreamRead(s, list); });
    }
};

TEST_F(WorldMaterials, NewMaterialIsOpaqueWhiteAndDestroyDropsOneReference)
{
    RwMaterial* m = RwMaterialCreate();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->refCount, 1);
    EXPECT_EQ(m->texture, nullptr);
    EXPECT_EQ(m->pipeline, nullptr);
    // Each channel is at most 255, so the sum reaches 1020 only if all four are at their maximum.
    EXPECT_EQ(m->color.red + m->color.green + m->color.blue + m->color.alpha, 4 * 255);
    EXPECT_EQ(m->surfaceProperties.ambient, 1.0f);
    EXPECT_EQ(m->surfaceProperties.specular, 1.0f);
    EXPECT_EQ(m->surfaceProperties.diffuse, 1.0f);

    RwMaterialAddRef(m);
    RwMaterialAddRef(m);
    // The call returns 1 although the material lives on: with three references held, it only
    // lowers the count to 2. The last of the two later calls frees it.
    EXPECT_EQ(RwMaterialDestroy(m), 1);
    EXPECT_EQ(m->refCount, 2);
    EXPECT_EQ(liveMaterials(), 1);
    RwMaterialDestroy(m);
    RwMaterialDestroy(m);
    EXPECT_EQ(liveMaterials(), 0);
}

TEST_F(WorldMaterials, TextureReferencesFollowTheMaterial)
{
    RwTexture* a = RwTextureCreate(nullptr);
    RwTexture* b = RwTextureCreate(nullptr);
    RwMaterial* m = RwMaterialCreate();
    RwMaterialSetTexture(m, a);
    // One reference belongs to the test since creation, the other to the material.
    EXPECT_EQ(a->refCount, 2);
    RwMaterialSetTexture(m, a); // the same texture again changes nothing
    EXPECT_EQ(a->refCount, 2);
    // Replacing the texture releases the material's hold on a and takes one on b. The test keeps
    // its own references, so both textures can still be inspected after the material is gone.
    RwMaterialSetTexture(m, b);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->refCount, 2);
    RwMaterialDestroy(m);
    EXPECT_EQ(b->refCount, 1);
    RwTextureDestroy(a);
    RwTextureDestroy(b);
}

TEST_F(WorldMaterials, ListGrowsByTwentyAndFindsTheHighestEntry)
{
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    RwMaterial* a = RwMaterialCreate();
    RwMaterial* b = RwMaterialCreate();
    EXPECT_EQ(RwMaterialListFindMaterialIndex(&list, a), -1);
    EXPECT_EQ(RwMaterialListAppendMaterial(&list, a), 0);
    EXPECT_EQ(list.space, 20);
    // With entry 0 already added, this fills the list to exactly 20 entries, b at 1 and 4 and a
    // everywhere else. The space must stay at 20 until the 21st append.
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(RwMaterialListAppendMaterial(&list, (i == 1 || i == 4) ? b : a), i);
    EXPECT_EQ(list.space, 20);
    EXPECT_EQ(RwMaterialListAppendMaterial(&list, a), 20);
    EXPECT_EQ(list.space, 40);
    // b is at entries 1 and 4, and the search reports the later one. The list writer's output,
    // checked further down, shows the same choice.
    EXPECT_EQ(RwMaterialListFindMaterialIndex(&list, b), 4);
    EXPECT_EQ(b->refCount, 3);
    // 21 entries less the two of b leave 19 references from the list, plus the one from creation.
    EXPECT_EQ(a->refCount, 20);
    RwMaterialListDeinitialize(&list);
    EXPECT_EQ(list.materials, nullptr);
    EXPECT_EQ(list.numMaterials + list.space, 0);
    EXPECT_EQ(a->refCount, 1);
    RwMaterialDestroy(a);
    RwMaterialDestroy(b);
    EXPECT_EQ(liveMaterials(), 0);
}

TEST_F(WorldMaterials, ReferenceCountNeverWraps)
{
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    RwMaterial* m = RwMaterialCreate();
    // The count starts at 1, so 32766 appends bring it to 32767, the largest value of a signed
    // 16-bit integer. ASSERT stops at the first failure instead of reporting thousands.
    for (int i = 1; i < 32767; ++i)
        ASSERT_EQ(RwMaterialListAppendMaterial(&list, m), i - 1);
    EXPECT_EQ(m->refCount, 32767);
    // The refused append must leave the list as it was; an entry without a reference behind it
    // would be released once too often by the deinitialize below.
    EXPECT_EQ(RwMaterialListAppendMaterial(&list, m), -1);
    EXPECT_EQ(list.numMaterials, 32766);
    EXPECT_EQ(takeError().errorCode, rwERRWORLDBADDATA);
    RwMaterialListDeinitialize(&list);
    EXPECT_EQ(m->refCount, 1);
    RwMaterialDestroy(m);
}

TEST_F(WorldMaterials, ChunkIsWrittenFieldByField)
{
    RwMaterial* m = RwMaterialCreate();
    const RwColorRGBA colour{10, 20, 30, 40};
    const RwSurfaceProperties surface{0.25f, 0.5f, 0.75f};
    RwMaterialSetColor(m, &colour);
    RwMaterialSetSurfaceProperties(m, &surface);
    const Bytes expected = chunk(rwID_MATERIAL, materialPayload(colour, 0));
    // The reported size leaves out the material chunk's own 12-byte header.
    EXPECT_EQ(RwMaterialStreamGetSize(m), expected.size() - 12);
    EXPECT_EQ(written([m](RwStream* s) { return RwMaterialStreamWrite(m, s) != nullptr; }),
              expected);
    RwMaterialDestroy(m);
}

TEST_F(WorldMaterials, StructOfAnyLengthReadsTheFieldsItHolds)
{
    // A short struct leaves the missing fields 0; a long one is skipped past,
    // and the extension after it is still found.
    Bytes full = materialPayload({1, 2, 3, 4}, 0);
    Bytes shortPayload;
    header(shortPayload, rwID_STRUCT, 8);
    // Bytes 12 to 19 of the full payload are the first struct word and the colour, so this struct
    // ends before the textured word and the surface values.
    shortPayload.insert(shortPayload.end(), full.begin() + 12, full.begin() + 20);
    header(shortPayload, rwID_EXTENSION, 0);
    RwMaterial* m = readMaterial(shortPayload);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->color.blue, 3);
    // A missing field reads as 0 and does not keep the 1.0 that RwMaterialCreate gives.
    EXPECT_EQ(m->surfaceProperties.ambient, 0.0f);
    EXPECT_EQ(m->surfaceProperties.diffuse, 0.0f);
    RwMaterialDestroy(m);

    Bytes longPayload;
    // The 28 known bytes plus two filler words make 36. If the reader did not skip the filler, it
    // would take 0xdeadbeef for the next chunk's header.
    header(longPayload, rwID_STRUCT, 36);
    longPayload.insert(longPayload.end(), full.begin() + 12, full.begin() + 40);
    u32(longPayload, 0xdeadbeef);
    u32(longPayload, 0xdeadbeef);
    header(longPayload, rwID_EXTENSION, 0);
    m = readMaterial(longPayload);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->surfaceProperties.diffuse, 0.75f);
    RwMaterialDestroy(m);
}

TEST_F(WorldMaterials, TexturedMaterialFindsItsTextureOrLoadsWithout)
{
    RwTexDictionary* dict = RwTexDictionaryCreate();
    // The texture chunk carries only a name, so the reader can find wood only through the current
    // dictionary.
    RwTexDictionarySetCurrent(dict);
    RwTexture* wood = RwTextureCreate(nullptr);
    RwTextureSetName(wood, "wood");
    RwTexDictionaryAddTexture(dict, wood);

    RwMaterial* m = readMaterial(materialPayload({1, 2, 3, 4}, 1, textureChunk("wood")));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->texture, wood);
    // The material adds one reference to the one from creation; adding the texture to the
    // dictionary did not raise the count.
    EXPECT_EQ(wood->refCount, 2);

    // Written back, it reads back as the same bytes.
    const Bytes again =
        written([m](RwStream* s) { return RwMaterialStreamWrite(m, s) != nullptr; });
    // Drops the outer header that the writer adds, as readMaterial starts after it.
    const Bytes payload(again.begin() + 12, again.end());
    RwMaterial* copy = readMaterial(payload);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->texture, wood);
    RwMaterialDestroy(copy);
    RwMaterialDestroy(m);
    EXPECT_EQ(wood->refCount, 1);

    // A texture that cannot be had leaves the material untextured, and the
    // texture's whole chunk is passed over.
    m = readMaterial(materialPayload({1, 2, 3, 4}, 1, textureChunk("missing")));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->texture, nullptr);
    EXPECT_EQ(m->color.alpha, 4);
    RwMaterialDestroy(m);
    RwTexDictionaryDestroy(dict);
}

TEST_F(WorldMaterials, MaterialReadFailuresReleaseTheMaterial)
{
    // A texture that cannot be found is not a failure in itself, as the test above shows, so each
    // null below comes from the cut. Having a texture chunk lets the cuts fall inside nested
    // chunks too.
    const Bytes good = materialPayload({1, 2, 3, 4}, 1, textureChunk("missing"));
    // Every truncation fails without leaving a material behind.
    for (std::size_t len = 0; len < good.size(); ++len)
    {
        Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(readMaterial(cut), nullptr) << len;
        EXPECT_EQ(liveMaterials(), 0) << len;
    }
    // Textured without a texture chunk; a struct of a version out of range.
    EXPECT_EQ(readMaterial(materialPayload({1, 2, 3, 4}, 1)), nullptr);
    EXPECT_EQ(liveMaterials(), 0);
    Bytes old = materialPayload({1, 2, 3, 4}, 0);
    // Bytes 8 to 11 are the version word of the struct header, lowest byte first.
    old[8] = 0x00, old[9] = 0x04, old[10] = 0, old[11] = 0; // plain version 0x400 << 8
    // Takes the error left by the failed reads above, so that the next one seen belongs to this
    // read.
    takeError();
    EXPECT_EQ(readMaterial(old), nullptr);
    EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode), rwERRBADVERSION);
}

// The callbacks below are lambdas without captures, passed as plain functions, so they can report
// only through variables outside the test.
RwUInt32 rightsSeen = 0;
RwUInt32 rightsData = 0;

TEST_F(WorldMaterials, RightsFoundInTheExtensionGoToTheirPlugin)
{
    // A plugin whose sub-chunk carries rights, as the rights extension does.
    constexpr RwUInt32 pluginID = 0x7f01;
    // The fixture has already started the engine, but plugins are attached between init and open.
    // The engine is therefore taken down and brought up again, with the world plugin registered
    // anew before the material plugin is added.
    ASSERT_EQ(RwEngineStop(), 1);
    ASSERT_EQ(RwEngineClose(), 1);
    ASSERT_EQ(RwEngineDeinit(), 1);
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 64 * 1024));
    ASSERT_TRUE(RwWorldPluginRegister());
    ASSERT_GE(RwMaterialAddPlugin(0, pluginID, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(RwMaterialAddPluginStream(
                  pluginID,
                  [](RwStream* s, RwInt32, void*, RwInt32, RwInt32) -> RwStream*
                  {
                      // The reader does not act on the rights itself; it leaves the plugin ID and
                      // the data word in the pending slot, from which the material reader passes
                      // them to the rights callback.
                      RwInt32 words[2];
                      if (RwStreamReadInt32(s, words, 8) == nullptr) return nullptr;
                      *_rwMaterialGetPendingRights() = {static_cast<RwUInt32>(words[0]),
                                                        static_cast<RwUInt32>(words[1])};
                      return s;
                  },
                  nullptr, nullptr),
              0);
    ASSERT_GE(RwMaterialSetStreamRightsCallBack(pluginID,
                                                [](void*, RwInt32, RwInt32, RwUInt32 data)
                                                {
                                                    ++rightsSeen;
                                                    rightsData = data;
                                                    return RwBool{1};
                                                }),
              0);
    ASSERT_TRUE(RwEngineOpen(&window_));
    ASSERT_TRUE(RwEngineStart());

    Bytes extension;
    header(extension, pluginID, 8);
    u32(extension, pluginID);
    u32(extension, 0x1234);
    rightsSeen = 0;
    RwMaterial* m = readMaterial(materialPayload({1, 2, 3, 4}, 0, {}, extension));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(rightsSeen, 1u);
    EXPECT_EQ(rightsData, 0x1234u);
    // The slot must be empty again afterwards, or the next material read would inherit these
    // rights.
    EXPECT_EQ(_rwMaterialGetPendingRights()->pluginID, 0u);
    RwMaterialDestroy(m);
}

TEST_F(WorldMaterials, ListChunkNamesEachMaterialOnce)
{
    RwMaterial* a = RwMaterialCreate();
    RwMaterial* b = RwMaterialCreate();
    const RwColorRGBA red{255, 0, 0, 255};
    RwMaterialSetColor(b, &red);
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    for (RwMaterial* m : {a, b, a, a})
        RwMaterialListAppendMaterial(&list, m);
    // The list now holds the only references, three on a and one on b, so deinitializing it frees
    // both.
    RwMaterialDestroy(a);
    RwMaterialDestroy(b);

    Bytes payload;
    header(payload, rwID_STRUCT, 20);
    // The struct holds the count and one word per entry. 0xffffffff means the material's own chunk
    // follows; another value names an earlier entry with the same material. The last entry names
    // 2, not 0, because the highest earlier match is taken.
    for (RwUInt32 w : {4u, 0xffffffffu, 0xffffffffu, 0u, 2u})
        u32(payload, w);
    const Bytes first =
        written([a](RwStream* s) { return RwMaterialStreamWrite(a, s) != nullptr; });
    const Bytes second =
        written([b](RwStream* s) { return RwMaterialStreamWrite(b, s) != nullptr; });
    // Only the two entries marked 0xffffffff have a chunk, in entry order.
    payload.insert(payload.end(), first.begin(), first.end());
    payload.insert(payload.end(), second.begin(), second.end());
    const Bytes expected = chunk(rwID_MATLIST, payload);
    EXPECT_EQ(RwMaterialListStreamGetSize(&list), expected.size() - 12);
    EXPECT_EQ(
        written([&list](RwStream* s) { return RwMaterialListStreamWrite(&list, s) != nullptr; }),
        expected);
    RwMaterialListDeinitialize(&list);
    EXPECT_EQ(liveMaterials(), 0);

    RwMaterialList back;
    ASSERT_EQ(readList(payload, &back), &back);
    ASSERT_EQ(back.numMaterials, 4);
    EXPECT_EQ(back.materials[0], back.materials[2]);
    EXPECT_EQ(back.materials[0], back.materials[3]);
    EXPECT_NE(back.materials[0], back.materials[1]);
    // The reader gives each entry its own reference, so a material named three times counts 3,
    // with none left over from reading.
    EXPECT_EQ(back.materials[0]->refCount, 3);
    EXPECT_EQ(back.materials[1]->refCount, 1);
    EXPECT_EQ(back.materials[1]->color.green, 0);
    RwMaterialListDeinitialize(&back);
    EXPECT_EQ(liveMaterials(), 0);
}

TEST_F(WorldMaterials, ListChunkOfNoMaterialsIsEmpty)
{
    Bytes payload;
    header(payload, rwID_STRUCT, 4);
    u32(payload, 0);
    RwMaterialList list;
    ASSERT_EQ(readList(payload, &list), &list);
    // A count of 0 is valid: the read succeeds and allocates no array.
    EXPECT_EQ(list.numMaterials, 0);
    EXPECT_EQ(list.materials, nullptr);
}

// The same fixture running on memory functions that record the largest allocation, so a test can
// show that a claimed size was refused before it was used.
class WorldMaterialsMeasuringMemory : public WorldMaterials
{
protected:
    const RwMemoryFunctions* memoryFunctions() const override
    {
        return testsupport::measuringMemory();
    }
};

// A struct whose length claims more than the stream holds is refused before
// its count sizes the material and index arrays.
TEST_F(WorldMaterialsMeasuringMemory, ListStructBeyondTheDataAllocatesNothingLarge)
{
    Bytes p;
    // The struct claims 0x01000000 entries, 67108868 bytes in all, while only 8 bytes follow. The
    // count and the struct size agree, so only the stream's real length gives the claim away.
    header(p, rwID_STRUCT, 4 + 4 * 0x01000000u);
    u32(p, 0x01000000u);
    u32(p, 0xffffffffu);
    // Reset just before the read, so allocations made while the engine started do not count.
    testsupport::largestAllocation = 0;
    RwMaterialList result;
    EXPECT_EQ(readList(p, &result), nullptr);
    EXPECT_EQ(result.materials, nullptr);
    EXPECT_LT(testsupport::largestAllocation, std::size_t{1} << 20);
}

TEST_F(WorldMaterials, ListChunksThatNameWhatIsNotThereAreRefused)
{
    const Bytes material = chunk(rwID_MATERIAL, materialPayload({1, 2, 3, 4}, 0));
    // Builds a list payload whose struct size, words and number of material chunks are chosen
    // independently, so that each case can make one of them disagree with the others.
    auto list = [&](std::vector<RwUInt32> words, RwUInt32 structSize, int materials)
    {
        Bytes p;
        header(p, rwID_STRUCT, structSize);
        for (RwUInt32 w : words)
            u32(p, w);
        for (int i = 0; i < materials; ++i)
            p.insert(p.end(), material.begin(), material.end());
        return p;
    };
    struct Case
    {
        const char* what;
        Bytes payload;
    };
    // In the second case four times 0x40000000 wraps to 0 in 32 bits, so a size computed that way
    // would seem to fit. In the fifth, one material has already been read when the second chunk
    // turns out to be missing, and it must be released.
    const Case cases[] = {
        {"negative count", list({0xffffffffu}, 4, 0)},
        {"count beyond the struct", list({0x40000000u, 0xffffffffu}, 8, 1)},
        {"entry naming itself", list({2, 0xffffffffu, 1}, 12, 1)},
        {"entry naming a later one", list({2, 1, 0xffffffffu}, 12, 1)},
        {"material chunk missing", list({2, 0xffffffffu, 0xffffffffu}, 12, 1)},
        {"struct shorter than its count", list({1}, 4, 1)},
    };
    for (const Case& c : cases)
    {
        RwMaterialList result;
        EXPECT_EQ(readList(c.payload, &result), nullptr) << c.what;
        // A refused read must still leave the caller's list empty, although nothing here
        // initialized it beforehand.
        EXPECT_EQ(result.numMaterials, 0) << c.what;
        EXPECT_EQ(result.materials, nullptr) << c.what;
        EXPECT_EQ(liveMaterials(), 0) << c.what;
    }
}
} // namespace
}  // namespace rpmaterial_test
