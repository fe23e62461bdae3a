// The particle-system stream: an atomic extension written byte by byte from
// the format, read and written back; version 2; records without classes;
// and one malformed fixture per refusal.
#include "prtfixture.h"

#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclumpstream.h"
#include "tests/support/chunkbytes.h"

#include <algorithm>
#include <functional>

namespace
{
using namespace prt;
using chunkbytes::Bytes;
using chunkbytes::put32;
using chunkbytes::putReal;

// The defaults build one version-3 record that reads and writes back unchanged, so a test sets
// just the fields it wants to spoil. Counts, keys and flags are held apart from the data they
// describe, which lets a record contradict itself.
struct Fixture
{
    // Goes into the top byte of the count word and also decides whether record() writes the spin.
    RwUInt32 version = 3;
    RwUInt32 emitterId = 51;
    RwUInt32 flags = 0x7f;
    // Signed, as is maxParticles, so that a negative value can be put in the stream and its
    // refusal tested.
    RwInt32 perBlock = 100;
    // The size the table gives for property 1, which is not its length in the stream: the table
    // says 172 while the streamed property takes 156 bytes. A version-2 table says 168, as the
    // four-byte spin is missing.
    RwUInt32 stdSizeInTable = 172;
    // Written as the table's count whatever the entries are. The table holds four, so 6 claims
    // more than the chunk contains.
    RwUInt32 particleCount = 4;
    RwUInt32 particleTableKey = 0x3450;
    // The key that the emitter class chunk names. Its table is written under 0x3860 regardless, so
    // another value here leaves the class without a table.
    RwUInt32 emitterClassKey = 0x3860;
    RwUInt32 emitterTableType = 0x25;
    // Independent of the texture field below, so a record can raise the flag and still carry no
    // chunk.
    RwUInt32 textureFlag = 0;
    RwUInt32 colourBytes = 0x281e140au; // 10, 20, 30, 40 as they lie in memory
    RwInt32 maxParticles = 50;
    Bytes texture;        // chunk written after the flag
    // False writes a 0 word and leaves out the two tables and two class chunks, 152 bytes. Such a
    // record reads only if its classes are already known.
    bool classes = true;
};

// A table is its key, its count, then all the ids followed by all the sizes, not id and size
// pairs. Four entries take 8 + 4 * 8 = 40 bytes, or 52 with the chunk header. The count is passed
// in rather than taken from the lists so that it can be wrong.
Bytes table(RwUInt32 key, std::initializer_list<RwUInt32> ids, std::initializer_list<RwUInt32> sizes,
            RwUInt32 count)
{
    Bytes b;
    put32(b, key);
    put32(b, count);
    for (RwUInt32 id : ids)
        put32(b, id);
    for (RwUInt32 s : sizes)
        put32(b, s);
    return b;
}

// One emitter record of classes 51/101 as the format lays it out.
Bytes record(const Fixture& f)
{
    // The order is five words (20 bytes), the optional class chunks, then the data of properties
    // 1, 2, 5 and 6. Nothing in the record states its total length, so a reader has to work out
    // the end from the parts.
    Bytes b;
    put32(b, f.emitterId);
    put32(b, f.flags);
    put32(b, 101);
    put32(b, static_cast<RwUInt32>(f.perBlock));
    put32(b, f.classes ? 1 : 0);
    if (f.classes)
    {
        // The tables come before the classes because a class refers to its table by key.
        chunkbytes::append(b, chunkbytes::chunk(0x25, table(f.particleTableKey, {0, 6, 2, 5},
                                                            {16, 12, 32, 32}, f.particleCount)));
        // The ids run 0, 1, 2, 6, 5 here, but the data further down runs 1, 2, 5, 6, and id 0 has
        // no data in the record at all.
        chunkbytes::append(b, chunkbytes::chunk(f.emitterTableType,
                                                table(0x3860, {0, 1, 2, 6, 5},
                                                      {40, f.stdSizeInTable, 64, 52, 32}, 5)));
        Bytes pc, ec;
        put32(pc, 101);
        put32(pc, 0x3450);
        put32(ec, f.emitterId);
        put32(ec, f.emitterClassKey);
        chunkbytes::append(b, chunkbytes::chunk(0x25, pc));
        chunkbytes::append(b, chunkbytes::chunk(0x25, ec));
    }
    // Property 1.
    put32(b, 7);  // seed
    put32(b, static_cast<RwUInt32>(f.maxParticles));
    for (RwReal r : {0.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 0.5f, 0.5f, 0.5f, 0.1f, 0.05f})
        putReal(b, r);
    put32(b, 3); // particles per emission
    put32(b, 1);
    for (RwReal r : {4.0f, 1.0f, 2.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.2f, 0.2f, 0.2f, 0.5f, 0.75f})
        putReal(b, r);
    // The colour is in the stream twice, first as four bytes in memory order and then as a packed
    // word. With the defaults both say 10, 20, 30, 40; a test changes this one alone to see which
    // of them counts.
    put32(b, f.colourBytes);
    put32(b, (10u << 24) | (20u << 16) | (30u << 8) | 40u); // packed R, G, B, A
    for (RwReal r : {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f})
        putReal(b, r);
    put32(b, f.textureFlag);
    chunkbytes::append(b, f.texture);
    // Version 2 stops before this value, making property 1 152 bytes long instead of 156. A reader
    // that takes the wrong version is four bytes off for all that follows.
    if (f.version >= 3) putReal(b, 0.25f); // spin
    // Property 2: colour range.
    for (int i = 0; i < 16; ++i)
        putReal(b, static_cast<RwReal>(100 + i));
    // Property 5: size range.
    for (RwReal r : {1.0f, 2.0f, 0.1f, 0.2f, 3.0f, 4.0f, 0.3f, 0.4f})
        putReal(b, r);
    // Property 6: the link.
    put32(b, 0xffffffffu);
    put32(b, 0xffffffffu);
    // Read back as srcBlend 5, destBlend 6 and vertexAlpha 1. As the last words of the record,
    // they also show whether the reader kept its place up to the end.
    put32(b, 5);
    put32(b, 6);
    put32(b, 1);
    return b;
}

// The first word holds the version in its top byte and the number of records below it: version 3
// with one record is 0x03000001. The records that follow are identical copies.
Bytes payload(const Fixture& f, RwUInt32 records = 1)
{
    Bytes b;
    put32(b, (f.version << 24) | records);
    for (RwUInt32 i = 0; i < records; ++i)
        chunkbytes::append(b, record(f));
    return b;
}

// Keeps the atomics a test reads into and offers a read and a write through the extension
// callbacks, so that a test can compare bytes with bytes.
class ParticleStream : public ParticleEngine
{
protected:
    void TearDown() override
    {
        // The atomics go first, while what the base class set up for them is still there.
        for (RwAtomic* a : atomics_)
            RwAtomicDestroy(a);
        ParticleEngine::TearDown();
    }

    // Reads a payload into a new atomic through the extension callback.
    RwAtomic* read(Bytes bytes, bool expectOk = true)
    {
        RwAtomic* atomic = RwAtomicCreate();
        // Recorded before the read, so the atomic is destroyed in TearDown whatever the read or
        // the checks do.
        atomics_.push_back(atomic);
        RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        // The length announced is that of the bytes given. A payload cut short is therefore a
        // complete extension holding an incomplete record, and the callback still returns the
        // stream.
        RwStream* result = _rwParticleSystemAtomicStreamRead(
            stream, static_cast<RwInt32>(bytes.size()), atomic, 0, 0);
        RwStreamClose(stream, &memory);
        EXPECT_EQ(result != nullptr, expectOk);
        // The version is in force only during the read of an atomic and must be back at 0 after
        // it, even when a record was refused. Reading the registry chunk behaves differently and
        // leaves its version set.
        EXPECT_EQ(RwParticleSystemGetStreamVersion(), 0u);
        return atomic;
    }

    // Asks for the size first and hands it to the write, then checks that exactly so many bytes
    // came out. A mismatch would put a wrong length in the chunk header of a model file.
    Bytes write(RwAtomic* atomic)
    {
        const RwInt32 size = _rwParticleSystemAtomicStreamGetSize(atomic, 0, 0);
        // Starting from null, the stream allocates the buffer itself and hands it over at the
        // close, so it is copied and then released with RwFree.
        RwMemory memory{nullptr, 0};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
        EXPECT_NE(_rwParticleSystemAtomicStreamWrite(stream, size, atomic, 0, 0), nullptr);
        RwStreamClose(stream, &memory);
        Bytes out(memory.start, memory.start + memory.length);
        RwFree(memory.start);
        EXPECT_EQ(out.size(), static_cast<std::size_t>(size));
        return out;
    }

    static RwInt32 emitters(RwAtomic* atomic)
    {
        RwInt32 n = 0;
        // Returning the emitter lets the walk go on to the next one.
        RwAtomicForAllEmitters(
            atomic, [](RwEmitter* e, void* d) -> RwEmitter* { ++*static_cast<RwInt32*>(d); return e; },
            &n);
        return n;
    }

    // Owned by the fixture. A test that destroys one of these itself must also take it off the
    // list, or TearDown destroys it a second time.
    std::vector<RwAtomic*> atomics_;
};

TEST_F(ParticleStream, ByteFixtureReadsAndWritesBackExactly)
{
    const Bytes bytes = payload(Fixture{});
    // The 444 bytes are 20 for the words, 152 for the class chunks (52 + 60 + 20 + 20) and 156 +
    // 64 + 32 + 20 for the properties.
    ASSERT_EQ(bytes.size(), 448u); // 4 + a 444-byte record
    RwAtomic* atomic = read(bytes);
    ASSERT_EQ(emitters(atomic), 1);
    EXPECT_EQ(RwAtomicGetRenderCallBack(atomic), RwAtomicRenderEmitters);
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    EXPECT_EQ(e->emitterClass->id, 51u);
    EXPECT_EQ(e->particleClass->id, 101u);
    EXPECT_EQ(e->flags, 0x7fu);
    EXPECT_EQ(e->particlesPerBlock, 100);
    // The classes read are the standard ones, with their callbacks.
    EXPECT_EQ(RwEmitterClassCreateStandard(51), e->emitterClass);
    // Gives back the reference taken by the call above. The emitter still holds its own, so the
    // class can be used on the next line.
    RwEmitterClassDestroy(e->emitterClass);
    EXPECT_EQ(e->emitterClass->callBackBlocks[0].emit, RwStdEmitterEmit);
    const auto* s = prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD);
    EXPECT_EQ(s->seed, 7u);
    EXPECT_EQ(s->maxParticles, 50);
    EXPECT_EQ(s->force.y, -1.0f);
    EXPECT_EQ(s->centre.z, 3.0f);
    EXPECT_EQ(s->intervalVariation, 0.05f);
    EXPECT_EQ(s->perEmission, 3);
    EXPECT_EQ(s->lifetimeVariation, 0.5f);
    EXPECT_EQ(s->directionVariation.z, 0.2f);
    EXPECT_EQ(s->size.y, 0.75f);
    // The packed word gives the colour.
    EXPECT_EQ(s->color.red, 10);
    EXPECT_EQ(s->color.green, 20);
    EXPECT_EQ(s->color.blue, 30);
    EXPECT_EQ(s->color.alpha, 40);
    EXPECT_EQ(s->texCoords[3], 1.0f);
    EXPECT_EQ(s->spin, 0.25f);
    EXPECT_EQ(s->texture, nullptr);
    // The last of the sixteen values, 100 + 15. Being right here means the whole range was read in
    // order.
    EXPECT_EQ(prop<RwEmitterColorRange>(atomic, rwEMITTERPROPCOLOR)->endVariation[3], 115.0f);
    EXPECT_EQ(prop<RwEmitterSizeRange>(atomic, rwEMITTERPROPSIZE)->endVariation.y, 0.4f);
    const auto* link = prop<RwEmitterBatchLink>(atomic, rwEMITTERPROPBATCHLINK);
    EXPECT_EQ(link->srcBlend, 5u);
    EXPECT_EQ(link->destBlend, 6u);
    EXPECT_EQ(link->vertexAlpha, 1);
    EXPECT_EQ(write(atomic), bytes);
    // The packed word wins over the bytes before it.
    Fixture other;
    // These bytes lie in memory as 1, 2, 3, 4, so a red of 10 can only come from the packed word.
    other.colourBytes = 0x04030201u;
    EXPECT_EQ(prop<RwStdEmitter>(read(payload(other)), rwEMITTERPROPSTANDARD)->color.red, 10);
}

TEST_F(ParticleStream, CountWordSwitchAndEmptyAtomics)
{
    RwAtomic* two = read(payload(Fixture{}, 2));
    ASSERT_EQ(emitters(two), 2);
    const Bytes written = write(two);
    ASSERT_GE(written.size(), 4u);
    // The count word 0x03000002 in little-endian order: two records, version 3.
    EXPECT_EQ(chunkbytes::Bytes(written.begin(), written.begin() + 4), (Bytes{2, 0, 0, 3}));
    // Without the classes: 20 bytes and the data.
    RwParticleSystemSetWriteClasses(0);
    Fixture bare;
    bare.classes = false;
    const Bytes withoutClasses = write(two);
    EXPECT_EQ(withoutClasses, payload(bare, 2));
    // That is 292 bytes a record against 444 with the classes, 588 in all.
    EXPECT_EQ(withoutClasses.size(), 4u + 2 * (20 + 156 + 64 + 32 + 20));
    // This can be read because the emitters of the first atomic are still alive and keep classes
    // 51 and 101 known. With no such classes around, the same record is refused with
    // rwPRTERRNOCLASS.
    RwAtomic* again = read(withoutClasses);
    EXPECT_EQ(emitters(again), 2);
    // The switch is global to the plugin, so it is put back for whatever is written next.
    RwParticleSystemSetWriteClasses(1);
    // An atomic without emitters contributes nothing.
    RwAtomic* plain = RwAtomicCreate();
    atomics_.push_back(plain);
    EXPECT_EQ(_rwParticleSystemAtomicStreamGetSize(plain, 0, 0), 0);
}

TEST_F(ParticleStream, VersionTwoHasNoSpin)
{
    Fixture f;
    f.version = 2;
    // The table must shrink together with the data: 172 less the four bytes of the spin.
    f.stdSizeInTable = 168;
    RwAtomic* atomic = read(payload(f));
    ASSERT_EQ(emitters(atomic), 1);
    EXPECT_EQ(prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD)->spin, 0.0f);
    // The standard record gained 4 bytes: the table is the standard one.
    RwEmitterClass* standard = RwEmitterClassCreateStandard(51);
    // Compares pointers: the table read with 168 has to end up as the very table the standard
    // class uses, not as a second one beside it.
    EXPECT_EQ(standard->table, RwAtomicGetEmitter(atomic)->emitterClass->table);
    RwEmitterClassDestroy(standard);
    // The last property is checked because a reader that expected a spin would arrive here four
    // bytes late.
    EXPECT_EQ(prop<RwEmitterBatchLink>(atomic, rwEMITTERPROPBATCHLINK)->destBlend, 6u);
}

TEST_F(ParticleStream, TextureFlagWithOrWithoutItsChunk)
{
    // Flag 1 with no texture chunk: the spin still follows.
    Fixture f;
    // The four bytes after the flag are then the spin, 0.25. The reader has to notice that they do
    // not begin a texture chunk and leave them for the next field.
    f.textureFlag = 1;
    f.flags = 0x7f | rwEMITTERFLAGOWNSTEXTURE;
    RwAtomic* atomic = read(payload(f));
    ASSERT_EQ(emitters(atomic), 1);
    EXPECT_EQ(prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD)->texture, nullptr);
    EXPECT_EQ(prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD)->spin, 0.25f);
    // The flag was set in the stream, but no texture was obtained, so it must be dropped;
    // otherwise the emitter would claim a reference it does not hold.
    EXPECT_EQ(RwAtomicGetEmitter(atomic)->flags & rwEMITTERFLAGOWNSTEXTURE, 0u);

    // With a texture chunk naming a texture of the current dictionary, the
    // emitter holds a reference of its own and gives it back.
    RwTexDictionary* dictionary = RwTexDictionaryCreate();
    // The texture is found by name in the current dictionary, which is global state and is unset
    // again before the dictionary is destroyed.
    RwTexDictionarySetCurrent(dictionary);
    RwTexture* texture = RwTextureCreate(RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888));
    RwTextureSetName(texture, "spark");
    RwTexDictionaryAddTexture(dictionary, texture);
    Bytes body = chunkbytes::chunk(0x01, Bytes{2, 0x11, 0, 0});
    // The name and its terminator take 6 bytes and are padded to 8, a multiple of four.
    Bytes name = {'s', 'p', 'a', 'r', 'k', 0, 0, 0};
    chunkbytes::append(body, chunkbytes::chunk(0x02, name));
    chunkbytes::append(body, chunkbytes::chunk(0x02, Bytes{0, 0, 0, 0}));
    chunkbytes::append(body, chunkbytes::chunk(0x03, Bytes{}));
    f.texture = chunkbytes::chunk(0x06, body);
    RwAtomic* textured = read(payload(f));
    ASSERT_EQ(emitters(textured), 1);
    EXPECT_EQ(prop<RwStdEmitter>(textured, rwEMITTERPROPSTANDARD)->texture, texture);
    EXPECT_EQ(prop<RwStdEmitter>(textured, rwEMITTERPROPSTANDARD)->spin, 0.25f);
    EXPECT_NE(RwAtomicGetEmitter(textured)->flags & rwEMITTERFLAGOWNSTEXTURE, 0u);
    // One reference from the creation, now in the dictionary's care, and one held by the emitter.
    EXPECT_EQ(texture->refCount, 2);
    RwAtomicDestroy(textured);
    // The atomic just destroyed was the last one added, so this takes the right entry off.
    atomics_.pop_back();
    EXPECT_EQ(texture->refCount, 1);
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionaryDestroy(dictionary);
}

// Each malformed record is refused with an error, never read past; the
// extension (and so the model) stays readable.
TEST_F(ParticleStream, MalformedRecordsAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<Bytes()> bytes;
        RwInt32 code;
        RwInt32 emittersKept;
    };
    // The two count cases differ in kind: 1000 is refused as a number, while 6 would need 8 + 48
    // bytes from a chunk of 40. The first case is refused because nothing has made class 51 known
    // yet.
    const Case cases[] = {
        {"record without classes naming none",
         [] { Fixture f; f.classes = false; return payload(f); }, rwPRTERRNOCLASS, 0},
        {"standard record smaller than the engine writes",
         [] { Fixture f; f.stdSizeInTable = 100; return payload(f); }, rwPRTERRBADTABLE, 0},
        {"table count beyond any class",
         [] { Fixture f; f.particleCount = 1000; return payload(f); }, rwPRTERRBADTABLE, 0},
        {"table count beyond its chunk",
         [] { Fixture f; f.particleCount = 6; return payload(f); }, rwPRTERRBADTABLE, 0},
        {"class naming no table",
         [] { Fixture f; f.emitterClassKey = 0xdead; return payload(f); }, rwPRTERRNOCLASS, 0},
        {"a chunk of another type where a table belongs",
         [] { Fixture f; f.emitterTableType = 0x26; return payload(f); }, rwPRTERRBADRECORD, 0},
        {"negative particles per block",
         [] { Fixture f; f.perBlock = -1; return payload(f); }, rwPRTERRBADRECORD, 0},
        {"unknown stream version",
         [] { Fixture f; f.version = 4; return payload(f); }, rwPRTERRBADRECORD, 0},
        {"a bad record after a good one",
         []
         {
             Fixture bad;
             bad.stdSizeInTable = 100;
             Bytes b = payload(Fixture{}, 1);
             b[3] = 3;
             // The payload was built for one record, with the word 0x03000001. Changing its low
             // byte makes it announce two, and the bad one is appended by hand.
             b[0] = 2;
             chunkbytes::append(b, record(bad));
             return b;
         },
         rwPRTERRBADTABLE, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RwAtomic* atomic = read(c.bytes());
        // Kept in a local so that the plugin and the code are checked on the same error.
        const RwError e = error();
        EXPECT_EQ(e.pluginID, static_cast<RwInt32>(rwID_PARTICLESYSTEMPLUGIN));
        EXPECT_EQ(e.errorCode, c.code);
        EXPECT_EQ(emitters(atomic), c.emittersKept);
    }
}

// Every cut of a record short of its end fails the record; an extension
// the stream cannot deliver whole fails the read.
TEST_F(ParticleStream, ShortReadsFailTheRecord)
{
    const Bytes whole = payload(Fixture{});
    // The cuts fall in the count word (0, 3), the leading words (20), the first table's header
    // (30), the emitter table (100), property 1 (200, 300) and the link (440, 447). The last is a
    // single byte short.
    for (std::size_t cut : {0ul, 3ul, 20ul, 30ul, 100ul, 200ul, 300ul, 440ul, 447ul})
    {
        SCOPED_TRACE(cut);
        RwAtomic* atomic = read(Bytes(whole.begin(), whole.begin() + cut));
        EXPECT_EQ(emitters(atomic), 0);
        EXPECT_NE(error().errorCode, 0);
    }
    RwAtomic* atomic = RwAtomicCreate();
    atomics_.push_back(atomic);
    // The reverse of the loop above: the size announced is the full 448 bytes while the stream
    // holds 300, so the callback itself has to return null.
    Bytes cut(whole.begin(), whole.begin() + 300);
    RwMemory memory{cut.data(), static_cast<RwUInt32>(cut.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_EQ(
        _rwParticleSystemAtomicStreamRead(stream, static_cast<RwInt32>(whole.size()), atomic, 0, 0),
        nullptr);
    RwStreamClose(stream, &memory);
    EXPECT_EQ(emitters(atomic), 0);
    error();
}

// A record refused for what it holds is stepped over by its structure (its
// words, chunk headers and emitter table): the records after it are read.
// A record whose end cannot be known ends the list, keeping what was read.
TEST_F(ParticleStream, ABadRecordIsSkippedAndTheNextOnesRead)
{
    struct Case
    {
        const char* what;
        std::function<void(Fixture&)> spoil;
        RwInt32 code;
        RwInt32 emittersKept;
    };
    const Case cases[] = {
        {"negative particles per block", [](Fixture& f) { f.perBlock = -1; }, rwPRTERRBADRECORD, 2},
        {"standard record smaller than the engine writes",
         [](Fixture& f) { f.stdSizeInTable = 100; }, rwPRTERRBADTABLE, 2},
        {"class naming no table",
         [](Fixture& f)
         {
             // The good record before this one has already made class 51 known, so the spoiled
             // class needs an id of its own for its missing table to matter.
             f.emitterId = 52;
             f.emitterClassKey = 0xdead;
         },
         rwPRTERRNOCLASS, 2},
        {"maximum particles out of range", [](Fixture& f) { f.maxParticles = -5; },
         rwPRTERRBADRECORD, 2},
        {"a texture chunk after its flag",
         [](Fixture& f)
         {
             f.textureFlag = 1;
             f.maxParticles = -5;
             // The negative maximum comes earlier in the record than this chunk, so the refused
             // record still has 12 + 40 bytes of chunk to step over. Its filling is no texture,
             // which leaves the header's length as the way past it.
             f.texture = chunkbytes::chunk(0x06, Bytes(40, 0xee));
         },
         rwPRTERRBADRECORD, 2},
        {"no classes and a flag word naming none",
         [](Fixture& f)
         {
             // Without classes there is no table to tell which properties follow, so the end of
             // the record is unknown. The third record cannot be found and just the first is kept.
             f.emitterId = 52;
             f.classes = false;
         },
         rwPRTERRNOCLASS, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fixture first, bad, last;
        c.spoil(bad);
        // Values unlike the defaults, so that the last record can be told from the first.
        last.perBlock = 200;
        last.flags = 0x3f;
        Bytes b;
        put32(b, (3u << 24) | 3u);
        chunkbytes::append(b, record(first));
        chunkbytes::append(b, record(bad));
        chunkbytes::append(b, record(last));
        RwAtomic* atomic = read(b);
        EXPECT_EQ(error().errorCode, c.code);
        ASSERT_EQ(emitters(atomic), c.emittersKept);
        // The list is kept from first to last.
        RwEmitter* newest = RwAtomicGetEmitter(atomic);
        // The atomic gives the emitter read last, and next leads to the one before it. When one
        // emitter is kept, next has to lead back to that same emitter, so the check holds in both
        // cases.
        EXPECT_EQ(newest->next->particlesPerBlock, 100);
        if (c.emittersKept == 2)
        {
            EXPECT_EQ(newest->particlesPerBlock, 200);
            EXPECT_EQ(newest->flags, 0x3fu);
            EXPECT_EQ(prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD)->spin, 0.25f);
        }
    }
}

// Through a whole model: an atomic with emitters in a clump file, and the
// same file with a record that cannot be read.
TEST_F(ParticleStream, ModelRoundTrip)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(clump, root);
    RwAtomic* atomic = gameEmitter();
    RwFrame* own = RwAtomicGetFrame(atomic);
    // The atomic moves to the clump's root before its own frame is destroyed, so that it never
    // points to a dead frame.
    RwAtomicSetFrame(atomic, root);
    RwFrameDestroy(own);
    prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD)->spin = 1.5f;
    RwClumpAddAtomic(clump, atomic);
    RwMemory memory{nullptr, 0};
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    ASSERT_NE(RwClumpStreamWrite(clump, out), nullptr);
    RwStreamClose(out, &memory);
    RwClumpDestroy(clump);
    Bytes file(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    // Reads the model from the bytes as they are at the time of the call, which lets the test
    // damage the file between two reads.
    const auto readModel = [&](Bytes& bytes, RwInt32 expectedEmitters)
    {
        RwMemory in{bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
        // Moves the stream past the clump's chunk header, which RwClumpStreamRead expects to have
        // been read.
        ASSERT_TRUE(RwStreamFindChunk(stream, rwID_CLUMP, nullptr, nullptr));
        RwClump* back = RwClumpStreamRead(stream);
        RwStreamClose(stream, &in);
        ASSERT_NE(back, nullptr);
        RwAtomic* read = nullptr;
        RwClumpForAllAtomics(
            back,
            [](RwAtomic* a, void* d) -> RwAtomic*
            {
                *static_cast<RwAtomic**>(d) = a;
                return a;
            },
            &read);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(emitters(read), expectedEmitters);
        if (expectedEmitters > 0)
        {
            EXPECT_EQ(prop<RwStdEmitter>(read, rwEMITTERPROPSTANDARD)->spin, 1.5f);
            EXPECT_EQ(prop<RwStdEmitter>(read, rwEMITTERPROPSTANDARD)->maxParticles, 100);
        }
        RwClumpDestroy(back);
    };
    readModel(file, 1);
    // Its one record made bad (particles per block below 0): the emitter is
    // lost, the model is read.
    const Bytes header = {0x30, 0x01, 0, 0};
    const auto at = std::search(file.begin(), file.end(), header.begin(), header.end());
    ASSERT_NE(at, file.end());
    // From the start of the chunk, 12 bytes of header, 4 of count word and 12 for the three words
    // before particles per block: emitter class, flags and particle class.
    const std::size_t perBlock = static_cast<std::size_t>(at - file.begin()) + 12 + 4 + 12;
    ASSERT_LT(perBlock + 4, file.size());
    // Four bytes of 0xff make the signed word -1. The length of the file does not change, so the
    // chunk sizes around it still hold.
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(perBlock), 4, 0xff);
    readModel(file, 0);
    EXPECT_EQ(error().errorCode, rwPRTERRBADRECORD);
}

// The registry chunk of the classes 51/101 as the format lays it out: the
// version, the two tables, the particle class and the emitter class, each
// group behind its count.
Bytes registry(RwUInt32 version, RwUInt32 stdSize, RwUInt32 tableCount = 2)
{
    Bytes b;
    put32(b, version);
    // Passed in apart from the two tables written below, so that a count of 3 announces one that
    // is not there.
    put32(b, tableCount);
    chunkbytes::append(b, chunkbytes::chunk(0x25, table(0x3450, {0, 6, 2, 5}, {16, 12, 32, 32}, 4)));
    chunkbytes::append(
        b, chunkbytes::chunk(0x25, table(0x3860, {0, 1, 2, 6, 5}, {40, stdSize, 64, 52, 32}, 5)));
    // The particle class comes first and the emitter class second, each as a group with a count of
    // 1.
    for (const auto& [id, key] : {std::pair<RwUInt32, RwUInt32>{101, 0x3450}, {51, 0x3860}})
    {
        Bytes words;
        put32(words, id);
        put32(words, key);
        put32(b, 1);
        chunkbytes::append(b, chunkbytes::chunk(0x25, words));
    }
    return chunkbytes::chunk(0x25, b);
}

// Reads a registry chunk from its header on.
bool readRegistry(Bytes bytes)
{
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // The search leaves the stream at the chunk's contents, where the registry read begins; if no
    // chunk is found, the read is not tried.
    const bool ok = RwStreamFindChunk(stream, 0x25, nullptr, nullptr) &&
                    RwParticleSystemStreamRead(stream) != 0;
    RwStreamClose(stream, &memory);
    return ok;
}

TEST_F(ParticleStream, RegistryChunkHoldsEveryTableAndClass)
{
    ASSERT_EQ(RwPropertyTableCount(), 0);
    // Version 2 lays the standard record out 4 bytes larger: the same tables
    // and classes again.
    for (RwUInt32 version : {3u, 2u})
    {
        SCOPED_TRACE(version);
        const Bytes bytes = registry(version, version == 3 ? 172 : 168);
        ASSERT_TRUE(readRegistry(bytes));
        EXPECT_EQ(RwParticleSystemGetStreamVersion(), version) << "left as the registry's";
        // The classes read are the standard ones, with their callbacks; a
        // version-2 standard record gains the spin.
        RwEmitterClass* emitterClass = RwEmitterClassFind(51);
        RwParticleClass* particleClass = RwParticleClassFind(101);
        ASSERT_NE(emitterClass, nullptr);
        ASSERT_NE(particleClass, nullptr);
        EXPECT_EQ(RwEmitterClassCreateStandard(51), emitterClass);
        EXPECT_EQ(RwParticleClassCreateStandard(101), particleClass);
        RwEmitterClassDestroy(emitterClass);
        RwParticleClassDestroy(particleClass);
        EXPECT_EQ(emitterClass->callBackBlocks[0].emit, RwStdEmitterEmit);
        EXPECT_EQ(emitterClass->table->key, 0x3860u);

        // Written back: the same bytes at version 3, and the announced size.
        RwMemory memory{nullptr, 0};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
        EXPECT_TRUE(RwParticleSystemStreamWrite(stream));
        RwStreamClose(stream, &memory);
        const Bytes written(memory.start, memory.start + memory.length);
        RwFree(memory.start);
        // The announced size leaves out the chunk's own 12-byte header.
        EXPECT_EQ(written.size(), 12u + RwParticleSystemStreamGetSize());
        // The 16 bytes are four words: the version, the table count and the two class counts. The
        // whole comes to 180 bytes.
        EXPECT_EQ(written.size(), 12u + 16 + (12 + 8 + 32) + (12 + 8 + 40) + 20 + 20);
        // Expected on both passes: what was read as version 2 with a size of 168 is written as
        // version 3 with 172.
        EXPECT_EQ(written, registry(3, 172));
    }
}

TEST_F(ParticleStream, RegistryChunkMissingAChunkOrATableIsRefused)
{
    EXPECT_FALSE(readRegistry(registry(3, 172, 3))) << "three tables counted, two there";
    Bytes noTable;
    // No tables and no particle classes, then one emitter class, 52, whose key 0x7777 matches no
    // table.
    put32(noTable, 3);
    put32(noTable, 0);
    put32(noTable, 0);
    put32(noTable, 1);
    Bytes ec;
    put32(ec, 52);
    put32(ec, 0x7777);
    chunkbytes::append(noTable, chunkbytes::chunk(0x25, ec));
    // Clears the error left by the refusal above, so that the code checked at the end belongs to
    // the second read.
    error();
    EXPECT_FALSE(readRegistry(chunkbytes::chunk(0x25, noTable))) << "a class naming no table";
    // The refused class must not stay behind in the registry.
    EXPECT_EQ(RwEmitterClassFind(52), nullptr);
    EXPECT_EQ(error().errorCode, rwPRTERRNOCLASS);
}

} // namespace
