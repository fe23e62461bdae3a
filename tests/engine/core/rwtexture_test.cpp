/*
 * Tests textures and texture dictionaries: defaults and name limits, lookup by name, reference
 * counts, moves between dictionaries, raster ownership and the binary texture chunk. The fixture
 * starts the engine and installs a read function that makes textures without rasters, so a lookup
 * that misses still yields a texture and a counter shows whether the function ran. Chunks travel
 * through memory streams: some are written by the engine and compared byte by byte, others are
 * built by hand and read. References decide who must destroy what, and the tests release just the
 * ones they hold.
 */
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "tests/support/enginefixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// A read function that makes a raster-less texture for names it knows.
int reads = 0;
// Only the first seven characters are compared, so a name such as "missing2" fails too. On success
// the texture leaves with the single reference that RwTextureCreate gave it.
RwTexture* makeKnown(const RwChar* name, const RwChar* mask)
{
    // Counted before the name check, so failed reads are included.
    ++reads;
    if (std::strncmp(name, "missing", 7) == 0)
        return nullptr;
    RwTexture* texture = RwTextureCreate(nullptr);
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    return texture;
}

class Textures : public StartedEngine
{
protected:
    void SetUp() override
    {
        // The counter is a file-wide variable and would otherwise carry over from the test before.
        reads = 0;
        StartedEngine::SetUp();
        RwTextureSetReadFunction(makeKnown);
    }

    // The single reference passes to the caller. RwTexDictionaryAddTexture then hands it to the
    // dictionary, so a test destroys only references it gained on top of that.
    static RwTexture* named(const char* name)
    {
        RwTexture* texture = RwTextureCreate(nullptr);
        RwTextureSetName(texture, name);
        return texture;
    }

    RwError error()
    {
        RwError e;
        RwErrorGet(&e);
        return e;
    }

    // Starts from an empty memory block, so the stream allocates the buffer itself. The block's
    // address and length are filled in by the close, which must therefore come before the copy.
    std::vector<RwUInt8> written(const RwTexture* texture)
    {
        RwMemory memory{nullptr, 0};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
        EXPECT_NE(RwTextureStreamWrite(texture, stream), nullptr);
        RwStreamClose(stream, &memory);
        std::vector<RwUInt8> bytes(memory.start, memory.start + memory.length);
        // The buffer belongs to the caller once the stream is closed; the vector holds its own
        // copy.
        RwFree(memory.start);
        return bytes;
    }
};
} // namespace

TEST_F(Textures, ANewTextureHasItsDefaults)
{
    RwTexture* texture = RwTextureCreate(nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(RwTextureGetFilterMode(texture), rwFILTERNEAREST);
    EXPECT_EQ(RwTextureGetAddressingU(texture), rwTEXTUREADDRESSWRAP);
    EXPECT_EQ(RwTextureGetAddressingV(texture), rwTEXTUREADDRESSWRAP);
    EXPECT_STREQ(texture->name, "");
    RwTextureDestroy(texture);
}

TEST_F(Textures, NamesAreCutAt31Characters)
{
    RwTexture* texture = RwTextureCreate(nullptr);
    // One character too many: 32 come back as 31 with an error, while the 31-character mask below
    // just fits.
    const std::string longName(32, 'x');
    RwTextureSetName(texture, longName.c_str());
    EXPECT_EQ(std::string(texture->name), std::string(31, 'x'));
    EXPECT_EQ(static_cast<RwUInt32>(error().errorCode), rwERRNAMECUT);
    RwTextureSetMaskName(texture, std::string(31, 'm').c_str());
    EXPECT_EQ(std::string(texture->mask), std::string(31, 'm'));
    // Passes only if the earlier rwERRNAMECUT is gone by now, so a name that fits must not report
    // a stale error.
    EXPECT_EQ(static_cast<RwUInt32>(error().errorCode), rwERRNOERROR);
    RwTextureDestroy(texture);
}

TEST_F(Textures, ReadFindsWithoutRegardToCaseAndCounts)
{
    RwTexDictionary* dict = RwTexDictionaryGetCurrent();
    ASSERT_NE(dict, nullptr); // the default dictionary
    RwTexture* wall = RwTexDictionaryAddTexture(dict, named("wall"));
    RwTexture* found = RwTextureRead("Wall", nullptr);
    EXPECT_EQ(found, wall);
    // One reference is the dictionary's, the second was added by the successful lookup for its
    // caller.
    EXPECT_EQ(wall->refCount, 2);
    // Zero calls of the read function prove that the texture came from the dictionary.
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(RwTexDictionaryFindTexture(dict, "WALL"), wall);
    // Neither a prefix nor a longer name may match: the comparison ignores case but covers the
    // whole string.
    EXPECT_EQ(RwTexDictionaryFindTexture(dict, "wal"), nullptr);
    EXPECT_EQ(RwTexDictionaryFindTexture(dict, "walls"), nullptr);
    RwTextureDestroy(found);
    EXPECT_EQ(wall->refCount, 1);
}

TEST_F(Textures, ReadMakesWhatIsNotFoundAndListsItInTheCurrentDictionary)
{
    RwTexDictionary* dict = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dict);
    RwTexture* floor = RwTextureRead("floor", "floorm");
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(reads, 1);
    // Unlike a lookup that hits, a read that makes the texture adds no second reference. The one
    // from makeKnown now belongs to the dictionary, so the test must not destroy floor itself.
    EXPECT_EQ(floor->refCount, 1);
    EXPECT_EQ(floor->dict, dict);
    EXPECT_STREQ(floor->mask, "floorm");
    // makeKnown returns null for this name, and the engine turns that into a null result with a
    // recorded error.
    EXPECT_EQ(RwTextureRead("missing", nullptr), nullptr);
    RwError e = error();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, 22);
    RwTexDictionaryDestroy(dict); // drops floor's only reference
    // Destroying the current dictionary also clears the current pointer, so that later lookups
    // don't walk a freed dictionary.
    EXPECT_EQ(RwTexDictionaryGetCurrent(), nullptr);
}

TEST_F(Textures, WithoutACurrentDictionaryEveryDictionaryIsSearchedNewestFirst)
{
    RwTexDictionary* older = RwTexDictionaryCreate();
    RwTexDictionary* newer = RwTexDictionaryCreate();
    RwTexture* inOlder = RwTexDictionaryAddTexture(older, named("stone"));
    RwTexture* inNewer = RwTexDictionaryAddTexture(newer, named("STONE"));
    // Null as the current dictionary widens the search to all of them. Both textures match "stone"
    // when case is ignored, so only the creation order decides which one is found.
    RwTexDictionarySetCurrent(nullptr);
    RwTexture* found = RwTextureRead("stone", nullptr);
    EXPECT_EQ(found, inNewer);
    RwTextureDestroy(found);
    (void)inOlder;

    // A texture read while no dictionary is current is listed nowhere.
    RwTexture* loose = RwTextureRead("loose", nullptr);
    EXPECT_EQ(loose->dict, nullptr);
    // No dictionary took the reference, so it is the test's to release.
    RwTextureDestroy(loose);
    RwTexDictionaryDestroy(newer);
    RwTexDictionaryDestroy(older);
}

TEST_F(Textures, DestroyingADictionaryDetachesTexturesStillHeldElsewhere)
{
    RwTexDictionary* dict = RwTexDictionaryCreate();
    RwTexture* held = RwTexDictionaryAddTexture(dict, named("held"));
    // Raises the count to two. The dictionary drops its own reference when it is destroyed, which
    // leaves the one taken here.
    RwTextureAddRef(held);
    RwTexDictionaryDestroy(dict);
    EXPECT_EQ(held->refCount, 1);
    EXPECT_EQ(held->dict, nullptr);
    RwTextureDestroy(held); // touches nothing of the freed dictionary (ASan)
}

TEST_F(Textures, AddingMovesBetweenDictionariesAndForAllMayDestroy)
{
    RwTexDictionary* a = RwTexDictionaryCreate();
    RwTexDictionary* b = RwTexDictionaryCreate();
    RwTexture* t = RwTexDictionaryAddTexture(a, named("t"));
    RwTexDictionaryAddTexture(a, named("u"));
    // Adding a texture that another dictionary lists takes it out of that one first; it is never
    // listed in both.
    RwTexDictionaryAddTexture(b, t);
    EXPECT_EQ(t->dict, b);
    EXPECT_EQ(RwTexDictionaryFindTexture(a, "t"), nullptr);
    EXPECT_EQ(RwTexDictionaryFindTexture(b, "t"), t);
    // Removal unlinks the texture but leaves its reference, which is why the test destroys it
    // afterwards.
    RwTexDictionaryRemoveTexture(t);
    EXPECT_EQ(t->dict, nullptr);
    RwTextureDestroy(t);

    int visited = 0;
    // Only "u" is left in the first dictionary, so one visit is expected. The callback destroys
    // the texture it is given, so the walk must have fetched the next entry before calling it.
    RwTexDictionaryForAllTextures(
        a,
        [](RwTexture* texture, void* data) {
            ++*static_cast<int*>(data);
            RwTextureDestroy(texture);
            return texture;
        },
        &visited);
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(RwTexDictionaryFindTexture(a, "u"), nullptr);
    RwTexDictionaryDestroy(a);
    RwTexDictionaryDestroy(b);
}

TEST_F(Textures, TheTextureOwnsItsRaster)
{
    RwRaster* raster = RwRasterCreate(8, 8, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwTexture* texture = RwTextureCreate(raster);
    // With two references the first destroy only lowers the count and the raster stays alive; the
    // second one ends the texture and its raster together.
    RwTextureAddRef(texture);
    RwTextureDestroy(texture);
    EXPECT_EQ(testdriver::liveRasters(), 1u);
    RwTextureDestroy(texture);
    EXPECT_EQ(testdriver::liveRasters(), 0u);
}

// Texture chunk ----------------------------------------------------------------

TEST_F(Textures, ChunkOfARasterlessTextureByteByByte)
{
    RwTexture* texture = named("wall");
    RwTextureSetFilterMode(texture, rwFILTERLINEAR);
    // A header is three little-endian 32-bit words: type, body length and a word that is the same
    // throughout. The outer length of 64 is the sum of the struct (12 + 4), the name (12 + 8), the
    // mask (12 + 4) and the empty last chunk (12 + 0). "wall" needs five bytes with its terminator
    // and is padded to eight.
    const std::vector<RwUInt8> expected = {
        0x06, 0, 0, 0, 64, 0, 0, 0, 0x65, 0x00, 0x02, 0x1c, // texture chunk
        0x01, 0, 0, 0, 4,  0, 0, 0, 0x65, 0x00, 0x02, 0x1c, // struct
        0x02, 0x11, 0x00, 0x00,                             // filter 2, wrap/wrap
        0x02, 0, 0, 0, 8,  0, 0, 0, 0x65, 0x00, 0x02, 0x1c, // name
        'w', 'a', 'l', 'l', 0, 0, 0, 0,                     //
        0x02, 0, 0, 0, 4,  0, 0, 0, 0x65, 0x00, 0x02, 0x1c, // mask
        0, 0, 0, 0,                                         //
        0x03, 0, 0, 0, 0,  0, 0, 0, 0x65, 0x00, 0x02, 0x1c, // no plugin data
    };
    // The size leaves out the chunk's own 12-byte header, so it equals the length stored in that
    // header.
    EXPECT_EQ(RwTextureStreamGetSize(texture), 64u);
    EXPECT_EQ(written(texture), expected);
    RwTextureDestroy(texture);
}

namespace
{
// A texture chunk body (after its header) built from parts.
std::vector<RwUInt8> textureBody(std::vector<RwUInt8> structBytes, const char* name)
{
    // Lengths are written as a single low byte, so the struct and the padded name must each stay
    // below 256 bytes.
    std::vector<RwUInt8> b = {0x01, 0, 0, 0, static_cast<RwUInt8>(structBytes.size()), 0, 0, 0,
                              0x65, 0x00, 0x02, 0x1c};
    b.insert(b.end(), structBytes.begin(), structBytes.end());
    const std::size_t length = std::strlen(name);
    // Makes room for the terminator and rounds up to four bytes: a length of 3 gives 4, while 4
    // gives 8.
    const std::size_t padded = (length + 4) & ~std::size_t(3);
    const std::vector<RwUInt8> nameHeader = {0x02, 0, 0, 0, static_cast<RwUInt8>(padded), 0, 0, 0,
                                             0x65, 0x00, 0x02, 0x1c};
    b.insert(b.end(), nameHeader.begin(), nameHeader.end());
    for (std::size_t i = 0; i < padded; ++i)
        b.push_back(i < length ? static_cast<RwUInt8>(name[i]) : 0);
    // An empty mask of four zero bytes, then the last chunk with no body.
    const std::vector<RwUInt8> mask = {0x02, 0, 0, 0, 4, 0, 0, 0, 0x65, 0x00, 0x02, 0x1c, 0, 0, 0, 0,
                                       0x03, 0, 0, 0, 0, 0, 0, 0, 0x65, 0x00, 0x02, 0x1c};
    b.insert(b.end(), mask.begin(), mask.end());
    return b;
}

struct SwitchesSeen
{
    // Neither 0 nor 1, so a switch that was not recorded can't pass for an expected value.
    RwBool mipmaps = -1, autoMipmaps = -1;
};
SwitchesSeen seen;
// Samples the switches while the chunk read is calling it, since they are put back by the time
// that read returns. The result goes into a global because a read function has no parameter for
// user data.
RwTexture* recordSwitches(const RwChar* name, const RwChar* mask)
{
    seen.mipmaps = RwTextureGetMipmapping();
    seen.autoMipmaps = RwTextureGetAutoMipmapping();
    return makeKnown(name, mask);
}
} // namespace

TEST_F(Textures, ChunkReadFillsVAddressingAndSetsTheMipSwitchesForTheRead)
{
    RwTextureSetReadFunction(recordSwitches);
    struct Case
    {
        std::vector<RwUInt8> word;
        RwInt32 filter, u, v;
        RwBool mipmaps, autoMipmaps;
    };
    // The first byte is the filter. The second holds U in its low four bits and V in its high
    // four: 0x31 gives U 1 and V 3. A third byte of 1 marks stored mip levels, which turns
    // automatic generation off.
    const Case cases[] = {
        {{0x02, 0x02, 0x00, 0x00}, 2, 2, 2, 0, 0}, // V 0 takes U
        {{0x06, 0x31, 0x00, 0x00}, 6, 1, 3, 1, 1}, // stored mips clear: generated
        {{0x06, 0x11, 0x01, 0x00}, 6, 1, 1, 1, 0}, // stored mips
        {{0x02, 0x11, 0x01, 0x00}, 2, 1, 1, 0, 0}, // no mip filter: both off
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A fresh name per case makes the lookup miss. With a repeated name the texture would come
        // from the dictionary and recordSwitches would not run.
        const std::string name = "chunk" + std::to_string(n++);
        std::vector<RwUInt8> body = textureBody(c.word, name.c_str());
        // The block only points at the vector's bytes, so the vector must outlive the stream. It
        // starts after the outer header, where RwTextureStreamRead expects to be.
        RwMemory memory{body.data(), static_cast<RwUInt32>(body.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwTexture* texture = RwTextureStreamRead(stream);
        RwStreamClose(stream, nullptr);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_EQ(RwTextureGetFilterMode(texture), c.filter) << name;
        EXPECT_EQ(RwTextureGetAddressingU(texture), c.u) << name;
        EXPECT_EQ(RwTextureGetAddressingV(texture), c.v) << name;
        EXPECT_EQ(seen.mipmaps, c.mipmaps) << name;
        EXPECT_EQ(seen.autoMipmaps, c.autoMipmaps) << name;
        // Restored after the read.
        EXPECT_EQ(RwTextureGetMipmapping(), 0);
        EXPECT_EQ(RwTextureGetAutoMipmapping(), 0);
    }
}

TEST_F(Textures, ChunkReadSkipsALongerStructAndRefusesAShortOne)
{
    // The struct has four bytes beyond the word the reader needs. Unless they are skipped, the
    // next header would be read from 0xAA onwards and the name would be lost.
    std::vector<RwUInt8> body = textureBody({0x02, 0x11, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}, "long");
    RwMemory memory{body.data(), static_cast<RwUInt32>(body.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwTexture* texture = RwTextureStreamRead(stream);
    RwStreamClose(stream, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "long");

    // Two bytes can't fill the struct's 32-bit word, so the read must give null.
    std::vector<RwUInt8> shortBody = textureBody({0x02, 0x11}, "short");
    memory = RwMemory{shortBody.data(), static_cast<RwUInt32>(shortBody.size())};
    stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_EQ(RwTextureStreamRead(stream), nullptr);
    RwStreamClose(stream, nullptr);

    // Truncated anywhere: refused, nothing left behind.
    for (std::size_t cut = 0; cut < body.size(); cut += 3)
    {
        // Shortens the same 68 bytes by length alone, with cuts at 0, 3, 6 and so on up to 66.
        memory = RwMemory{body.data(), static_cast<RwUInt32>(cut)};
        stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwTexture* partial = RwTextureStreamRead(stream);
        RwStreamClose(stream, nullptr);
        if (partial != nullptr)
            RwTextureDestroy(partial);
        // Two outcomes pass: null, or the texture of the first read, which the dictionary still
        // lists as "long". In the second case the destroy above returned the reference gained by
        // the lookup.
        EXPECT_EQ(partial == nullptr || partial == texture, true);
    }
}

TEST_F(Textures, WrittenChunksReadBack)
{
    RwTexture* original = named("roundtrip");
    RwTextureSetMaskName(original, "roundtripm");
    RwTextureSetFilterMode(original, rwFILTERLINEARMIPLINEAR);
    // V keeps its default, so the check below would notice U and V being mixed up.
    RwTextureSetAddressingU(original, rwTEXTUREADDRESSCLAMP);
    std::vector<RwUInt8> bytes = written(original);
    // The texture read back is then listed nowhere, and the test holds its only reference.
    RwTexDictionarySetCurrent(nullptr);
    RwTextureDestroy(original);

    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwUInt32 size = 0;
    // Consumes the outer header that written() included and leaves the stream at the chunk's body.
    ASSERT_TRUE(RwStreamFindChunk(stream, rwID_TEXTURE, &size, nullptr));
    RwTexture* texture = RwTextureStreamRead(stream);
    RwStreamClose(stream, nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "roundtrip");
    EXPECT_STREQ(texture->mask, "roundtripm");
    EXPECT_EQ(RwTextureGetFilterMode(texture), rwFILTERLINEARMIPLINEAR);
    EXPECT_EQ(RwTextureGetAddressingU(texture), rwTEXTUREADDRESSCLAMP);
    EXPECT_EQ(RwTextureGetAddressingV(texture), rwTEXTUREADDRESSWRAP);
    RwTextureDestroy(texture);
}
