// The pack layer: the index, pack records and keys, dictionaries, the object
// stream, the file region and line reading in both modes.
#include "src/framework/VPKlib.h"

#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpworld.h"
#include "engine/core/rwframe.h"
#include "packtestfixture.h"
#include "tests/support/chunkbytes.h"
#include "src/common/debugout.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/worldfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using chunkbytes::Bytes;
using chunkbytes::put32;

// Writes exactly size bytes: the name, then zeros. A name of size bytes or more would be cut and
// get no terminator, so callers keep names shorter than the field.
void putName(Bytes& b, const std::string& s, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        b.push_back(i < s.size() ? static_cast<RwUInt8>(s[i]) : 0);
}

// An index whose record 0 has key 040502 and the value 0x100 + offset at
// every other offset; record 3 has key 020200; the rest are zero.
Bytes indexFixture()
{
    // The whole index is 8844 bytes: 85 records of 104 bytes plus 4 bytes after them.
    Bytes b;
    put32(b, 40502);
    // Each field holds a value that tells its own place, so a field read from the wrong offset
    // shows in the number. The region size at offset 4, for example, must read back as 0x104.
    for (RwUInt32 offset = 4; offset < 104; offset += 4)
        put32(b, 0x100 + offset);
    // Growing to 3 * 104 = 312 bytes puts the next word at the start of record 3. Records 1 and 2
    // stay zero, so a search has to step over them.
    b.resize(3 * 104, 0);
    put32(b, 20200);
    b.resize(8844, 0);
    return b;
}

// One directory entry: name[256], offset, size, name sum, spare.
void entry(Bytes& b, const std::string& name, RwUInt32 offset, RwUInt32 size, RwUInt32 sum)
{
    // An entry takes 256 + 4 * 4 = 272 bytes. The region tests compute byte positions from this
    // size, so a change here must be carried over to them.
    putName(b, name, 256);
    put32(b, offset);
    put32(b, size);
    put32(b, sum);
    put32(b, 0xdeadbeef);
}

// A region of two files: "Global\Vib.txt" holding "abc\r\nde" at 0 and
// "ten.bin" holding the bytes 0-9 at 7; the trailer's third word is 2.
Bytes regionFixture()
{
    // The layout is data, directory, trailer: 7 + 10 data bytes, two entries of 272 and four
    // trailer words, 577 bytes in all. The file offsets count from the start of the region.
    Bytes b = {'a', 'b', 'c', '\r', '\n', 'd', 'e'};
    for (RwUInt8 i = 0; i < 10; ++i)
        b.push_back(i);
    // Sums of the lower-cased names' bytes.
    RwUInt32 vib = 0, ten = 0;
    // The sum is taken over the lower-case name although the entry stores "Global\Vib.txt". That
    // is what lets a name asked for in another case match the stored sum.
    for (char c : std::string("global\\vib.txt"))
        vib += static_cast<RwUInt8>(c);
    for (char c : std::string("ten.bin"))
        ten += static_cast<RwUInt8>(c);
    entry(b, "Global\\Vib.txt", 0, 7, vib);
    entry(b, "ten.bin", 7, 10, ten);
    // The four trailer words differ from each other, so a reader that takes the entry count from
    // the wrong word gets an impossible number instead of 2.
    put32(b, 0x11111111);
    put32(b, 0x22222222);
    put32(b, 2);
    put32(b, 0x33333333);
    return b;
}

// A chunk of type 2 with no payload fills the place of an object in the stream. A read that meets
// it answers null and moves on to the next object.
Bytes placeholderChunk()
{
    return chunkbytes::chunk(2, {});
}

// Shared steps for tests that work on pack files on disk. A test first writes V1.OSK and
// HEADER.OSK, then calls beginHandMadePack, after which PackOpen serves names from the region
// instead of from loose files.
class Packs : public PackFolder
{
protected:
    // A clump of one frame, as the engine writes it.
    static Bytes clumpChunk()
    {
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        RwMemory memory{nullptr, 0};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
        RwClumpStreamWrite(clump, stream);
        // Closing a memory stream opened for writing hands its buffer over through memory, so
        // start and length are read after this call. The buffer then belongs to this function,
        // which copies it and frees it.
        RwStreamClose(stream, &memory);
        RwClumpDestroy(clump);
        Bytes b(memory.start, memory.start + memory.length);
        RwFree(memory.start);
        return b;
    }

    // V1.OSK: the object stream (placeholder, clump, clump, world-less end)
    // at 0, then the region fixture; HEADER.OSK with its record as key 030001.
    void writeHandMadePack(Bytes objects)
    {
        Bytes pack = objects;
        // Taken before the region is appended, so it equals the length of the objects and is the
        // region's offset in the file.
        const RwUInt32 regionOffset = static_cast<RwUInt32>(pack.size());
        const Bytes region = regionFixture();
        chunkbytes::append(pack, region);
        writeFile("V1.OSK", pack);
        Bytes index;
        // The words follow the record's field order: key, region size and offset, common
        // dictionary size and offset, one more word, object stream offset at byte 24, two more
        // words, pack number at byte 36. The number 30001 is the key written as 030001.
        put32(index, 30001);
        put32(index, static_cast<RwUInt32>(region.size()));
        put32(index, regionOffset);
        put32(index, 0); // no common dictionary
        put32(index, 0);
        put32(index, 0);
        put32(index, 0); // object stream at 0
        put32(index, 0);
        put32(index, 0);
        put32(index, 1); // V1.OSK
        // The zeros that follow leave the language dictionaries of record 0 empty and give the
        // other 84 records key 0.
        index.resize(8844, 0);
        writeFile("HEADER.OSK", index);
    }

    // Goes through the calls in the order a loader uses: read the index, find the record, open the
    // file the record names, begin the pack. The key is the one both hand-written indexes store,
    // and it must be in record 0.
    void beginHandMadePack()
    {
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(30001);
        ASSERT_EQ(record, 0);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        ASSERT_NE(BeginPack(record), nullptr);
        ASSERT_TRUE(PackModeOn());
    }
};

TEST_F(Packs, IndexRecordsAreReadFieldByFieldAndMissingKeysFindNothing)
{
    writeFile("HEADER.OSK", indexFixture());
    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    EXPECT_EQ(FindPackRecord(20200), 3);
    // A successful search also leaves its result in the reader, so the index changes with the next
    // search.
    EXPECT_EQ(VpkReader::Instance().RecordIndex(), 3);
    ASSERT_EQ(FindPackRecord(40502), 0);
    const PackRecord* r = GetPackRecord(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->regionSize, 0x104u);
    EXPECT_EQ(r->regionOffset, 0x108u);
    EXPECT_EQ(r->commonDictSize, 0x10cu);
    EXPECT_EQ(r->commonDictOffset, 0x110u);
    EXPECT_EQ(r->objectStreamOffset, 0x118u);
    EXPECT_EQ(r->packNumber, 0x124u);
    for (int l = 0; l < 7; ++l)
    {
        // The seven size and offset pairs start at byte 40 and are 8 bytes apart. For language 6
        // the size lies at 40 + 48 = 88 and the offset at 92, so the pairs end at byte 96 of 104.
        EXPECT_EQ(r->language[l].size, 0x100u + 40 + 8 * l) << l;
        EXPECT_EQ(r->language[l].offset, 0x100u + 44 + 8 * l) << l;
    }
    // The writer lays the same record out byte for byte.
    const Bytes written = databuilder::PackRecordBytes(*r);
    // Comparing all 104 bytes also covers the words that have no check of their own above, such as
    // those at offsets 20, 28 and 32.
    const Bytes fixture = indexFixture();
    EXPECT_EQ(written, Bytes(fixture.begin(), fixture.begin() + 104));

    // A key that is not there names no record, and nothing takes record 85.
    EXPECT_EQ(FindPackRecord(999999), kPackRecordNotFound);
    // The value for a missing key may be passed straight on: each of these calls turns it into
    // null, -1 or a refused begin, so a caller can check late.
    EXPECT_EQ(GetPackRecord(kPackRecordNotFound), nullptr);
    EXPECT_EQ(PackRecordFile(kPackRecordNotFound), -1);
    EXPECT_EQ(ReadPackCommonTexDict(kPackRecordNotFound), nullptr);
    EXPECT_EQ(BeginPack(kPackRecordNotFound), nullptr);
    EXPECT_FALSE(PackModeOn());
}

TEST_F(Packs, ShortOrMissingIndexIsRefused)
{
    // No index has been written yet, so this is the case of the missing file.
    EXPECT_FALSE(ReadPackHeader("HEADER.OSK"));
    Bytes index = indexFixture();
    // One byte short of the 85 records, 8839 instead of 8840. A refused index must leave no
    // records to find, though the key of record 0 is whole in the file.
    index.resize(85 * 104 - 1);
    writeFile("HEADER.OSK", index);
    EXPECT_FALSE(ReadPackHeader("HEADER.OSK"));
    EXPECT_EQ(FindPackRecord(40502), kPackRecordNotFound);
    // The 4 bytes after the records are not needed.
    index = indexFixture();
    index.resize(85 * 104);
    writeFile("HEADER.OSK", index);
    EXPECT_TRUE(ReadPackHeader("HEADER.OSK"));
    EXPECT_EQ(FindPackRecord(40502), 0);
}

TEST(PackKeys, KeysFollowTheStateTheThemeAndTheCharacter)
{
    struct Case
    {
        int id;
        PackKeyInputs in; // theme, loading variant, character, stage
        const char* key;
    };
    // A key is six digits, in pairs: the state, then two pairs that depend on it. State 4 with
    // stage 5 and character 2 gives 04 05 02. Loading in theme 1 uses the variant plus one and the
    // character, so variant 1 and character 1 give 17 02 01. The dates in the notes are not
    // inputs; they stand for the theme number. Inputs a state does not use are ignored, as stage 7
    // is for state 3.
    const Case cases[] = {
        {4, {1, 0, 2, 5}, "040502"},   // stage 5, character 2
        {2, {2, 0, 2, 5}, "020200"},   // title on 24 December
        {2, {3, 0, 1, 0}, "020100"},   // title early in November
        {2, {1, 0, 1, 0}, "020000"},   // title on an ordinary day
        {17, {1, 0, 2, 0}, "170102"},  // loading on 5 March, character 2, variant 0
        {17, {1, 1, 1, 0}, "170201"},  // loading with the variant byte set
        {17, {2, 1, 2, 0}, "170200"},  // loading at the year's end: no character
        {17, {3, 0, 2, 0}, "170100"},  // loading in November
        {3, {1, 0, 1, 7}, "030001"},   // home stage
        {21, {1, 0, 2, 0}, "210002"},  // character pack
        {25, {1, 0, 1, 3}, "250001"},  // ranking without pack
        {9, {2, 1, 2, 4}, "090000"},   // any other state
    };
    for (const Case& c : cases)
    {
        char key[16];
        MakePackKey(c.id, c.in, key);
        EXPECT_STREQ(key, c.key) << c.id;
    }
}

TEST_F(Packs, RegionFilesOpenByNameInAnyCaseAndReadWithinTheirSize)
{
    writeHandMadePack(placeholderChunk());
    beginHandMadePack();

    PackFile* ten = PackOpen("TEN.BIN", "rb");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(PackGetSize(ten), 10u);
    RwUInt8 out[12] = {};
    // Reads count whole items. Ten bytes hold two items of 4, so the position stops at 8 and not
    // at 10.
    EXPECT_EQ(PackRead(out, 4, 3, ten), 2u);
    EXPECT_EQ(PackTell(ten), 8);
    EXPECT_EQ(out[7], 7);
    // The two bytes left make no item of 4. The read takes nothing, which is why the next one can
    // still fetch both as single bytes.
    EXPECT_EQ(PackRead(out, 4, 1, ten), 0u);
    EXPECT_EQ(PackRead(out, 1, 5, ten), 2u);
    PackClose(ten);

    EXPECT_EQ(PackOpen("missing.txt", "rb"), nullptr);
    EXPECT_TRUE(PackExists("global\\VIB.TXT"));
    // The whole name must match; the beginning of a stored name is not enough.
    EXPECT_FALSE(PackExists("ten.bi"));

    // Ten files of a region may be open at once, not eleven.
    std::vector<PackFile*> open;
    // The earlier handle has been closed, so all ten places are free here. Opening the same name
    // again takes a new place each time.
    for (int i = 0; i < 10; ++i)
        open.push_back(PackOpen("ten.bin", "rb"));
    for (PackFile* f : open)
        EXPECT_NE(f, nullptr);
    EXPECT_EQ(PackOpen("ten.bin", "rb"), nullptr);
    for (PackFile* f : open)
        PackClose(f);
}

TEST_F(Packs, LinesLoseTheirEndingInPackModeAndKeepTheLineFeedLoose)
{
    writeHandMadePack(placeholderChunk());
    writeText("loose.txt", "abc\r\nde");
    char line[64];

    // Opened before the pack is begun, so the name is looked up on disk. The file has the same
    // text as the packed one, and the two halves of the test differ just in the mode.
    PackFile* loose = PackOpen("loose.txt", "rb");
    ASSERT_NE(loose, nullptr);
    ASSERT_NE(PackGets(line, sizeof(line), loose), nullptr);
    // The loose mode drops the carriage return even though the file was opened as binary, and
    // keeps the line feed. Code that compares whole lines has to allow for this difference between
    // the modes.
    EXPECT_STREQ(line, "abc\n");
    ASSERT_NE(PackGets(line, sizeof(line), loose), nullptr);
    EXPECT_STREQ(line, "de");
    // The last line came back without an ending, and the end is told by null on the call after it.
    EXPECT_EQ(PackGets(line, sizeof(line), loose), nullptr);
    PackClose(loose);

    beginHandMadePack();
    PackFile* packed = PackOpen("Global\\Vib.txt", "rb");
    ASSERT_NE(packed, nullptr);
    ASSERT_NE(PackGets(line, sizeof(line), packed), nullptr);
    EXPECT_STREQ(line, "abc");
    ASSERT_NE(PackGets(line, sizeof(line), packed), nullptr);
    EXPECT_STREQ(line, "de");
    EXPECT_EQ(PackGets(line, sizeof(line), packed), nullptr);
    PackClose(packed);
}

TEST_F(Packs, LongLinesAreCutAtTheCapacityInBothModes)
{
    writeHandMadePack(placeholderChunk());
    writeText("loose.txt", "abcdef\nxy\n");
    char line[4];
    PackFile* loose = PackOpen("loose.txt", "rb");
    ASSERT_NE(loose, nullptr);
    // Four bytes hold three characters and the terminator, so "abcdef" comes in two parts. The
    // line feed no longer fits with "def" and arrives as a line of its own.
    const char* expected[] = {"abc", "def", "\n", "xy\n"};
    for (const char* text : expected)
    {
        ASSERT_NE(PackGets(line, sizeof(line), loose), nullptr);
        EXPECT_STREQ(line, text);
    }
    EXPECT_EQ(PackGets(line, sizeof(line), loose), nullptr);
    PackClose(loose);

    beginHandMadePack();
    PackFile* packed = PackOpen("global\\vib.txt", "rb");
    // "abc" fills the buffer before the line ending is reached. The next call finds just the
    // ending, drops it and gives an empty string. An empty line therefore does not mean the end of
    // the file; null does.
    const char* packedExpected[] = {"abc", "", "de"};
    for (const char* text : packedExpected)
    {
        ASSERT_NE(PackGets(line, sizeof(line), packed), nullptr);
        EXPECT_STREQ(line, text);
    }
    PackClose(packed);
}

TEST_F(Packs, WideLinesFromLooseFilesAreAlwaysTerminated)
{
    // "AB" LF "CDEF" with no ending.
    Bytes text;
    // Two bytes per character and no byte order mark, so the first character read is the A.
    for (char16_t c : std::u16string(u"AB\nCDEF"))
        chunkbytes::put16(text, c);
    writeFile("wide.txt", text);
    PackFile* f = PackOpen("wide.txt", "rb");
    ASSERT_NE(f, nullptr);
    char16_t line[4];
    // The filler makes a missing terminator visible: without one the comparison would run on into
    // the # characters.
    std::fill(std::begin(line), std::end(line), u'#');
    ASSERT_NE(PackGetws(line, 4, f), nullptr);
    EXPECT_EQ(std::u16string(line), u"AB");
    ASSERT_NE(PackGetws(line, 4, f), nullptr);
    EXPECT_EQ(std::u16string(line), u"CDE"); // capacity - 1 characters and the terminator
    ASSERT_NE(PackGetws(line, 4, f), nullptr);
    EXPECT_EQ(std::u16string(line), u"F"); // the last line without an ending
    EXPECT_EQ(PackGetws(line, 4, f), nullptr);
    // At the end a loose file gives 0xFFFF, whereas a file in a mounted region gives 0, as the
    // MemFiles test of wide characters shows.
    EXPECT_EQ(PackGetwc(f), 0xFFFF);
    PackClose(f);
}

TEST_F(Packs, ObjectStreamSkipsPlaceholdersAndDiscardsInOrder)
{
    // Objects are fetched by their order in the stream, not by name. The names given to ReadClump
    // below are stored nowhere in the pack.
    Bytes objects = placeholderChunk();
    chunkbytes::append(objects, clumpChunk());
    chunkbytes::append(objects, clumpChunk());
    chunkbytes::append(objects, clumpChunk());
    writeHandMadePack(objects);
    beginHandMadePack();
    VpkReader& reader = VpkReader::Instance();

    EXPECT_EQ(reader.ReadClump("models\\a.dff"), nullptr); // the placeholder
    RwClump* clump = reader.ReadClump("models\\b.dff");
    ASSERT_NE(clump, nullptr);
    RwClumpDestroy(clump);
    reader.SetDiscard(true);
    // While discarding, the read still passes over the third object but hands out nothing. If it
    // left the stream where it was, the read after it would get the wrong clump.
    EXPECT_EQ(reader.ReadClump("models\\c.dff"), nullptr);
    EXPECT_EQ(PackOpen("ten.bin", "rb"), nullptr); // present, but discarding
    reader.SetDiscard(false);
    clump = reader.ReadClump("models\\d.dff");
    ASSERT_NE(clump, nullptr); // the discarded one kept the order
    RwClumpDestroy(clump);
    // No end mark is written after the last clump. The bytes that follow are the first of the
    // region, and the read must answer null for them too.
    EXPECT_EQ(reader.ReadClump("models\\e.dff"), nullptr); // end of stream
    // A world asked where no world is stored answers null, not a crash.
    EXPECT_EQ(reader.ReadWorld(), nullptr);
}

TEST_F(Packs, TraceNamesEveryObjectFileAndTexture)
{
    Bytes objects = placeholderChunk();
    chunkbytes::append(objects, clumpChunk());
    writeHandMadePack(objects);
    std::vector<std::string> lines;
    // The lambda captures nothing and reaches the list through the user pointer, so lines must
    // live as long as the trace can be called.
    SetPackTrace([](const PackTraceEntry& e, void* user)
                 { static_cast<std::vector<std::string>*>(user)->push_back(FormatPackTraceEntry(e)); },
                 &lines);
    beginHandMadePack();
    EXPECT_EQ(VpkReader::Instance().ReadClump("models\\ph.dff"), nullptr);
    VpkReader::Instance().SetDiscard(true);
    // The caller gets null, yet the trace says found with discard=1. That tells an object passed
    // over on purpose from one the pack does not hold.
    EXPECT_EQ(VpkReader::Instance().ReadClump("models\\body.dff"), nullptr);
    VpkReader::Instance().SetDiscard(false);
    PackClose(PackOpen("ten.bin", "rb"));
    EXPECT_EQ(PackOpen("nothere.txt", "rb"), nullptr);
    // With the owner cleared the texture cannot be found, but the request still leaves its line in
    // the trace.
    SetPackTextureOwner(nullptr, nullptr);
    EXPECT_EQ(LoadPackTexture("wall"), nullptr);
    // The order is that of the calls. Reading the index and opening the pack file leave no line,
    // although the trace was set before them.
    const std::vector<std::string> expected = {
        "1 object placeholder discard=0 missing models\\ph.dff",
        "1 object clump discard=1 found models\\body.dff",
        "1 file pack discard=0 found ten.bin",
        "1 file pack discard=0 missing nothere.txt",
        "1 texture texture discard=0 missing wall",
    };
    EXPECT_EQ(lines, expected);
}

// A loader that asks for one kind of object where the pack stores another
// (its order and the pack's disagree) is told so in the debug text and the
// trace; the object is stepped over whole and the next read gets the next
// object.
TEST_F(Packs, AReadThatMeetsAnotherKindOfObjectReportsItAndStepsOverIt)
{
    std::string error;
    // An empty result means the writer failed, with the reason in error. The test stops there,
    // since the cases would otherwise have no world to read.
    const Bytes world = databuilder::WriteWorld(databuilder::GridWorld(1, 9, false), error);
    ASSERT_FALSE(world.empty()) << error;
    databuilder::DictionaryTexture wall;
    wall.name = "wall";
    wall.width = wall.height = 2;
    // Four bytes per pixel: 2 * 2 * 4 = 16.
    wall.pixels.assign(16, 200);
    const Bytes dictionary = databuilder::ImageDictionaryBytes({wall});
    const Bytes clump = clumpChunk();

    struct Case
    {
        const char* what;
        bool askWorld; // else a clump is asked for
        Bytes met, next;
        const char* metWords;
    };
    // In each case the second object is of the kind asked for. If the first were skipped by too
    // few or too many bytes, the second read would fail.
    const Case cases[] = {
        {"a world where a clump is asked for", false, world, clump, "world"},
        {"a texture dictionary where a clump is asked for", false, dictionary, clump,
         "texture dictionary"},
        {"a clump where a world is asked for", true, clump, world, "clump"},
    };
    // Static because the hook gets the text alone, with no user pointer, and the lambda captures
    // nothing.
    static std::string said;
    SetDebugOutputHook([](const char* text) { said += text; });
    std::vector<std::string> lines;
    SetPackTrace(
        [](const PackTraceEntry& e, void* user)
        { static_cast<std::vector<std::string>*>(user)->push_back(FormatPackTraceEntry(e)); },
        &lines);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both collect over the whole test and are emptied for each case, so the count of two
        // lines below belongs to this case alone.
        said.clear();
        lines.clear();
        Bytes objects = c.met;
        chunkbytes::append(objects, c.next);
        writeHandMadePack(objects);
        beginHandMadePack();
        VpkReader& reader = VpkReader::Instance();
        const std::string asked = c.askWorld ? "world" : "clump";
        if (c.askWorld)
        {
            EXPECT_EQ(reader.ReadWorld(), nullptr);
            RwWorld* next = reader.ReadWorld();
            EXPECT_NE(next, nullptr) << "the object after the stepped-over one";
            if (next != nullptr) RwWorldDestroy(next);
        }
        else
        {
            EXPECT_EQ(reader.ReadClump("models\\a.dff"), nullptr);
            RwClump* next = reader.ReadClump("models\\b.dff");
            EXPECT_NE(next, nullptr) << "the object after the stepped-over one";
            if (next != nullptr) RwClumpDestroy(next);
        }
        // A world is asked for without a name, so its trace line ends in the space after the
        // bracket.
        const std::string name = c.askWorld ? "" : "models\\a.dff";
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0],
                  "1 object " + asked + " discard=0 missing (met " + c.metWords + ") " + name);
        // A match at position 0 means the line starts with this text. The rest, the name, is left
        // unchecked.
        EXPECT_EQ(lines[1].rfind("1 object " + asked + " discard=0 found", 0), 0u) << lines[1];
        EXPECT_NE(said.find("Pack 030001: reading " + asked), std::string::npos) << said;
        EXPECT_NE(said.find(std::string("met ") + c.metWords), std::string::npos) << said;
        EXPECT_NE(said.find("stepped over"), std::string::npos) << said;
        // The pack is ended and its file closed before the next case writes V1.OSK and HEADER.OSK
        // anew.
        EndPack();
        ClosePackFiles();
    }
    // From here on debug text no longer gathers in said.
    SetDebugOutputHook(nullptr);
}

TEST_F(Packs, RecordsThatDoNotFitTheirPackFileAreRefused)
{
    struct Case
    {
        const char* what;
        RwUInt32 regionSize, regionOffset, streamOffset;
    };
    const Bytes region = regionFixture();
    const RwUInt32 size = static_cast<RwUInt32>(region.size());
    // The file is the bare region, 577 bytes. The first two cases end at byte 578. In the third,
    // 0xffffff00 + 0x200 is 0x100 in 32 bits, which looks as if it lay inside the file, so the
    // check must not add in 32 bits. The fourth leaves 8 bytes for a trailer of 16.
    const Case cases[] = {
        {"region past the end", size + 1, 0, 0},
        {"region offset past the end", size, 1, 0},
        {"offset and size wrap", 0xffffff00u, 0x200u, 0},
        {"region smaller than its trailer", 8, 0, 0},
        {"object stream past the end", size, 0, size + 1},
    };
    writeFile("V1.OSK", region);
    for (const Case& c : cases)
    {
        Bytes index;
        put32(index, 30001);
        put32(index, c.regionSize);
        put32(index, c.regionOffset);
        for (int i = 0; i < 3; ++i)
            put32(index, 0);
        put32(index, c.streamOffset);
        put32(index, 0);
        put32(index, 0);
        put32(index, 1);
        index.resize(8844, 0);
        writeFile("HEADER.OSK", index);
        // Closes the file of the case before, so that each case opens the pack again under its own
        // index.
        ClosePackFiles();
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        ASSERT_TRUE(OpenPackFile(1));
        // A refused begin must leave nothing half done: pack mode stays off and the reader counts
        // as not begun, so names still go to the loose files.
        EXPECT_EQ(BeginPack(0), nullptr) << c.what;
        EXPECT_FALSE(PackModeOn()) << c.what;
        EXPECT_FALSE(VpkReader::Instance().IsBegun()) << c.what;
    }
}

TEST(MemFileRegions, DirectoriesThatDoNotFitTheRegionAreRefused)
{
    struct Case
    {
        const char* what;
        void (*corrupt)(Bytes& region);
        bool accepted;
    };
    const std::size_t dir = 17; // the directory starts after the two files' data
    // The count is the third trailer word, low byte first: its low byte is 8 from the end and its
    // high byte 5 from the end. A count of 3 needs 816 directory bytes, more than the region has.
    // The second entry is at dir + 272, with its offset at 256 and its size at 260. Size 11 at
    // offset 7, or size 10 at offset 8, ends at 18, past the 17 data bytes.
    const Case cases[] = {
        {"as written", [](Bytes&) {}, true},
        {"one entry more than there is room for",
         [](Bytes& r) { r[r.size() - 8] = 3; }, false},
        {"huge entry count", [](Bytes& r) { r[r.size() - 5] = 0x7f; }, false},
        {"entry past the data part",
         [](Bytes& r) { r[dir + 272 + 260] = 11; }, false},
        {"entry offset past the data part",
         [](Bytes& r) { r[dir + 272 + 256] = 8; }, false},
        {"name without a terminator",
         [](Bytes& r) { std::memset(r.data() + dir, 'x', 256); }, false},
        {"no entries", [](Bytes& r) { r[r.size() - 8] = 0; }, true},
    };
    for (const Case& c : cases)
    {
        Bytes region = regionFixture();
        c.corrupt(region);
        // MountImage takes the bytes over through the unique_ptr, so each case copies the region
        // into an array of its own.
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[region.size()]);
        std::memcpy(bytes.get(), region.data(), region.size());
        MemFile mem;
        EXPECT_EQ(mem.MountImage(std::move(bytes), static_cast<std::uint32_t>(region.size()), "r"),
                  c.accepted)
            << c.what;
        EXPECT_EQ(mem.RegionCount(), c.accepted ? 1 : 0) << c.what;
    }
}

// Tests the region reader by itself: the fixture region is mounted from memory as "V1", with no
// pack file, index or pack mode involved.
class MemFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const Bytes region = regionFixture();
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[region.size()]);
        std::memcpy(bytes.get(), region.data(), region.size());
        ASSERT_TRUE(mem.MountImage(std::move(bytes), static_cast<std::uint32_t>(region.size()),
                                   "V1"));
    }
    MemFile mem;
};

TEST_F(MemFiles, SeeksAreRefusedOutsideTheFile)
{
    MemFileSlot* f = mem.Open("ten.bin", true);
    ASSERT_NE(f, nullptr);
    struct Case
    {
        std::int32_t from, offset;
        int origin, result;
        std::int32_t position;
    };
    // Origins are 0 for the start, 1 for the position and 2 for the end; a result of 0 means moved
    // and 1 refused. The limits differ by origin: 10 from the start is refused, while 7 on from
    // position 3 reaches 10. From the end, -9 gives 1 and -10 is refused. Origin 3 is no origin.
    const Case cases[] = {
        {3, 9, 0, 0, 9},   {3, 10, 0, 1, 3}, {3, -1, 0, 1, 3}, // from the start
        {3, 7, 1, 0, 10},  {3, 8, 1, 1, 3},  {3, -4, 1, 1, 3}, // from the position
        {3, -10, 2, 1, 3}, {3, -9, 2, 0, 1}, {3, 1, 2, 1, 3},  // from the end
        {3, 0, 3, 1, 3},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a known position, so a refused seek can be seen to have left it at
        // 3.
        ASSERT_EQ(mem.Seek(f, c.from, 0), 0);
        EXPECT_EQ(mem.Seek(f, c.offset, c.origin), c.result) << c.offset << " " << c.origin;
        EXPECT_EQ(mem.Tell(f), c.position) << c.offset << " " << c.origin;
    }
    EXPECT_EQ(mem.Close(f), 1);
    // Closing ends the slot's use: a second close answers 0 and the position reads as -1.
    EXPECT_EQ(mem.Close(f), 0);
    EXPECT_EQ(mem.Tell(f), -1);
}

TEST_F(MemFiles, WideCharactersAndLinesComeFromTheRegion)
{
    MemFileSlot* f = mem.Open("ten.bin", true);
    // The bytes 00 01 give 0x0100, so the low byte comes first. Two bytes are used up, which
    // leaves 2 for the next read.
    EXPECT_EQ(mem.Getwc(f), 0x0100);
    EXPECT_EQ(mem.Getc(f), 2);
    char16_t line[8];
    ASSERT_NE(mem.Getws(line, 8, f), nullptr); // 03 04 | 05 06 | 07 08, then one byte
    EXPECT_EQ(line[0], 0x0403);
    EXPECT_EQ(line[2], 0x0807);
    EXPECT_EQ(line[3], 0);
    // The refused read leaves byte 9 in place, and Getc can still fetch it below.
    EXPECT_EQ(mem.Getws(line, 8, f), nullptr); // a lone last byte is no character
    EXPECT_EQ(mem.Getwc(f), 0);
    EXPECT_EQ(mem.Getc(f), 9);
    // At the end Getc gives 0, the same value as a zero byte in the data. AtEnd is what tells the
    // two apart.
    EXPECT_EQ(mem.Getc(f), 0);
    EXPECT_TRUE(mem.AtEnd(f));
    mem.Close(f);
}

TEST_F(MemFiles, TheSixtyFourBitFormsStayWithinTheFile)
{
    MemFileSlot* f = mem.Open("ten.bin", true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(mem.OpenCount(0), 1);
    EXPECT_EQ(mem.GetSize64(f), 10u);
    // The position just after the last byte is allowed and counts as the end; 11 is not.
    EXPECT_TRUE(mem.SetPosition64(f, 10));
    EXPECT_TRUE(mem.AtEnd(f));
    EXPECT_TRUE(mem.SetPosition64(f, 4));
    EXPECT_FALSE(mem.SetPosition64(f, 11));
    // Cut to 32 bits this would be 0, a valid position, so the check has to be made on the full
    // value.
    EXPECT_FALSE(mem.SetPosition64(f, std::uint64_t{1} << 32)); // no wrap to a small position
    EXPECT_EQ(mem.Tell(f), 4);
    mem.Close(f);
    EXPECT_EQ(mem.OpenCount(0), 0);
    EXPECT_FALSE(mem.SetPosition64(f, 0));
}

TEST_F(MemFiles, UnmountingDropsTheRegionAndItsFiles)
{
    // Left open on purpose: unmounting the region must also end the files open in it, so the later
    // Close answers 0.
    MemFileSlot* f = mem.Open("ten.bin", true);
    EXPECT_FALSE(mem.UnmountByName("V2"));
    EXPECT_TRUE(mem.UnmountByName("V1"));
    EXPECT_EQ(mem.RegionCount(), 0);
    EXPECT_EQ(mem.Close(f), 0);
    EXPECT_EQ(mem.Open("ten.bin", true), nullptr);
}

TEST(LocalizedPaths, AreBoundedAndTakeOnlyTheSevenLanguages)
{
    char out[32];
    EXPECT_TRUE(MakeLocalizedPath(out, sizeof(out), "", "inp\\s01.inp", 0));
    EXPECT_STREQ(out, "IF_ENG\\inp\\s01.inp");
    // The base is put in front as it is, so it brings its own backslash. Language 6 is the last
    // one taken.
    EXPECT_TRUE(MakeLocalizedPath(out, sizeof(out), "A\\", "x", 6));
    EXPECT_STREQ(out, "A\\IF_CHINE\\x");
    EXPECT_FALSE(MakeLocalizedPath(out, sizeof(out), "", "x", 7));
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(MakeLocalizedPath(out, sizeof(out), "", "x", -1));
    // The path needs 18 characters and a terminator, more than 12. It is refused and the buffer
    // emptied, not cut to a path that names something else.
    EXPECT_FALSE(MakeLocalizedPath(out, 12, "", "inp\\s01.inp", 0));
    EXPECT_STREQ(out, "");
}

TEST(PackFolders, StateNamesMapToTheirLooseFolders)
{
    struct Case
    {
        const char* state;
        int character;
        const char* folder; // "" when there is none
    };
    const Case cases[] = {
        {"S03", 1, "PK_STGK1\\S03"}, {"S12", 2, "PK_STGB2\\S12"}, {"S17", 1, ""},
        {"TITLE", 1, "PK_TITLE\\TITLE"}, {"OPTION", 2, "PK_HOME\\OPTION"},
        {"LOAD_BIR", 1, "PK_LOAD\\LOAD_BIR"}, {"SELNPC", 1, "PK_OTHER\\SELNPC"},
        {"NONE", 1, ""},
    };
    for (const Case& c : cases)
    {
        char out[32];
        // The call returns true exactly where the row has a folder. Where there is none, as for
        // S17 and NONE, it returns false and the buffer must be empty.
        EXPECT_EQ(MakePackFolderName(out, sizeof(out), c.state, c.character), c.folder[0] != 0)
            << c.state;
        EXPECT_STREQ(out, c.folder) << c.state;
    }
}

TEST_F(Packs, DictionariesAreReadWhereTheRecordSaysAndRefusedOutsideTheFile)
{
    databuilder::PackContents pack;
    pack.key = 90000;
    pack.packNumber = 3;
    pack.commonDictionary = databuilder::ImageDictionaryBytes(
        {{"SelLan", 2, 1, {255, 0, 0, 255, 0, 255, 0, 255}}, {"SelLanBG", 1, 1, {}}});
    pack.languageDictionaries[1] = databuilder::ImageDictionaryBytes({{"Load_K1", 1, 1, {}}});
    databuilder::PackContents other;
    other.key = 20000;
    // The same number as the first pack, so both are written to V3.OSK and take records 0 and 1 in
    // the order they are passed.
    other.packNumber = 3;
    other.files.push_back({"SD_PC\\TITLE.TXT", {'1', '\n'}});
    std::string error;
    ASSERT_TRUE(databuilder::WritePackSet(".", {pack, other}, error)) << error;

    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    const int record = FindPackRecord(90000);
    ASSERT_EQ(record, 0);
    ASSERT_TRUE(OpenPackFile(3));
    RwTexDictionary* common = ReadPackCommonTexDict(record);
    ASSERT_NE(common, nullptr);
    // Stored as "SelLanBG" and found in lower case: texture names match in any case.
    EXPECT_NE(RwTexDictionaryFindTexture(common, "sellanbg"), nullptr);
    EXPECT_EQ(ReadPackLanguageTexDict(record, 0), nullptr); // none for English
    RwTexDictionary* japanese = ReadPackLanguageTexDict(record, 1);
    ASSERT_NE(japanese, nullptr);
    EXPECT_NE(RwTexDictionaryFindTexture(japanese, "Load_K1"), nullptr);
    EXPECT_EQ(ReadPackLanguageTexDict(record, 7), nullptr);
    // The dictionaries read from the pack belong to the caller, which destroys them.
    RwTexDictionaryDestroy(common);
    RwTexDictionaryDestroy(japanese);

    // The second pack shares the file and serves its own region.
    const int title = FindPackRecord(20000);
    ASSERT_EQ(title, 1);
    // V3.OSK is still open from the first record, so the second pack begins without opening a
    // file.
    ASSERT_NE(BeginPack(title), nullptr);
    PackBuffer* list = PackReadWhole("sd_pc\\title.txt");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->length, 2u);
    PackFreeWhole(list);
    EndPack();

    // A dictionary said to run past the end of the file is not read.
    const auto fileSize = static_cast<RwUInt32>(std::filesystem::file_size("V3.OSK"));
    PackRecord bad = *GetPackRecord(record);
    // The size alone would just fit. With the offset of 1 the dictionary ends one byte past the
    // file, so size and offset have to be checked together.
    bad.commonDictSize = fileSize;
    bad.commonDictOffset = 1;
    writeFile("HEADER.OSK", databuilder::PackIndexBytes({bad}));
    ClosePackFiles();
    ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
    ASSERT_TRUE(OpenPackFile(3));
    EXPECT_EQ(ReadPackCommonTexDict(0), nullptr);
}

TEST_F(Packs, HandlesOfAnEndedPackReadNothing)
{
    writeHandMadePack(placeholderChunk());
    beginHandMadePack();
    PackFile* f = PackOpen("ten.bin", "rb");
    ASSERT_NE(f, nullptr);
    // A file in a region can give its bytes in memory directly. That pointer is of use only while
    // the pack is begun, and the same call answers null after EndPack.
    EXPECT_NE(PackGetMemData(f), nullptr);
    EndPack();
    EXPECT_FALSE(PackModeOn());
    EXPECT_EQ(VpkReader::Instance().ReadAnimation("models\\a.anm"), nullptr); // no pack begun
    EXPECT_EQ(VpkReader::Instance().ReadClump("models\\a.dff"), nullptr);
    EXPECT_EQ(VpkReader::Instance().ReadWorld(), nullptr);
    RwUInt8 b[4];
    // The handle is still there, but the region behind it is gone. Each call answers with its
    // failure value, and the handle is closed as usual afterwards.
    EXPECT_EQ(PackRead(b, 1, 4, f), 0u);
    EXPECT_EQ(PackTell(f), -1);
    EXPECT_EQ(PackGetMemData(f), nullptr);
    PackClose(f);
}

// A peek tells the next object's chunk type and leaves the stream as it was:
// nothing is read, traced or discarded, so the read after it gets the same
// object, placeholders included. No pack, or fewer bytes than a chunk header
// left in the pack file, answer false.
TEST_F(Packs, PeekingTellsTheNextObjectWithoutMovingTheStream)
{
    VpkReader& reader = VpkReader::Instance();
    // A value that is no chunk type here, to show that a failed peek leaves the caller's variable
    // untouched.
    std::uint32_t type = 0xffffffffu;
    EXPECT_FALSE(reader.PeekObjectType(type)); // no pack begun
    EXPECT_EQ(type, 0xffffffffu);

    // The region first and the object stream last, so that the stream ends
    // in the middle of a chunk header: 8 bytes of one.
    Bytes pack = regionFixture();
    const RwUInt32 regionSize = static_cast<RwUInt32>(pack.size());
    chunkbytes::append(pack, placeholderChunk());
    chunkbytes::append(pack, clumpChunk());
    // Just the type and length words, so the header lacks its last 4 bytes at the end of the file.
    put32(pack, rwID_CLUMP);
    put32(pack, 40);
    writeFile("V1.OSK", pack);
    Bytes index;
    put32(index, 30001);
    put32(index, regionSize);
    put32(index, 0); // the region at 0
    put32(index, 0); // no common dictionary
    put32(index, 0);
    put32(index, 0);
    put32(index, regionSize); // the object stream after the region
    put32(index, 0);
    put32(index, 0);
    put32(index, 1); // V1.OSK
    index.resize(8844, 0);
    writeFile("HEADER.OSK", index);
    std::vector<std::string> lines;
    SetPackTrace(
        [](const PackTraceEntry& e, void* user)
        { static_cast<std::vector<std::string>*>(user)->push_back(FormatPackTraceEntry(e)); },
        &lines);
    beginHandMadePack();

    ASSERT_TRUE(reader.PeekObjectType(type));
    EXPECT_EQ(type, 2u);
    ASSERT_TRUE(reader.PeekObjectType(type)); // again: still there
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(reader.ReadClump("models\\ph.dff"), nullptr);
    reader.SetDiscard(true);
    ASSERT_TRUE(reader.PeekObjectType(type)); // discarding reads nothing either
    EXPECT_EQ(type, rwID_CLUMP);
    reader.SetDiscard(false);
    RwClump* clump = reader.ReadClump("models\\body.dff");
    EXPECT_NE(clump, nullptr) << "the peeked clump is read whole";
    if (clump != nullptr) RwClumpDestroy(clump);
    // The false answer leaves type at the value from the last successful peek, so the result has
    // to be checked before type is used.
    EXPECT_FALSE(reader.PeekObjectType(type)); // 8 bytes of a header left
    EXPECT_EQ(type, rwID_CLUMP);
    EXPECT_EQ(reader.ReadClump("models\\cut.dff"), nullptr);
    // One line for each read and none for the peeks. The cut header is reported as a missing
    // clump, the kind that was asked for.
    const std::vector<std::string> expected = {
        "1 object placeholder discard=0 missing models\\ph.dff",
        "1 object clump discard=0 found models\\body.dff",
        "1 object clump discard=0 missing models\\cut.dff",
    };
    EXPECT_EQ(lines, expected);
    EndPack();
    EXPECT_FALSE(reader.PeekObjectType(type));
}

TEST_F(Packs, LooseFilesSeekReportTheirEndAndReadWhole)
{
    writeText("data/a.bin", "0123456789");
    // The file was written as data/a.bin. Loose names too are found in any case and with
    // backslashes.
    PackBuffer* whole = PackReadWhole("DATA\\A.BIN");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole->start, whole->start + whole->length), "0123456789");
    PackFreeWhole(whole);
    writeText("empty.bin", "");
    // An empty file answers null just like an absent one, so a caller of PackReadWhole cannot tell
    // the two apart.
    EXPECT_EQ(PackReadWhole("empty.bin"), nullptr);
    EXPECT_EQ(PackReadWhole("absent.bin"), nullptr);
    PackFile* f = PackOpen("data\\a.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PackSeek(f, 8, 0), 0);
    EXPECT_EQ(PackGetPosition64(f), 8u);
    EXPECT_FALSE(PackEof(f));
    char c[4];
    // From position 8 two of the ten bytes are left, so the read gives 2 and not the 4 asked for.
    EXPECT_EQ(PackRead(c, 1, 4, f), 2u);
    EXPECT_EQ(PackGetSize(f), 10u);
    // A loose file has no bytes in memory to point to. Callers need the reading calls for this
    // case.
    EXPECT_EQ(PackGetMemData(f), nullptr);
    PackClose(f);
    // Naming a file before reading it changes nothing; without regions there
    // is nothing to unmount by name.
    PackPreload("data\\a.bin");
    EXPECT_EQ(PackGetSize(f = PackOpen("data\\a.bin", "rb")), 10u);
    PackClose(f);
    EXPECT_FALSE(UnmountPackRegionByName("V1"));
    EXPECT_FALSE(UnmountPackRegionByName(nullptr));
}
} // namespace
