/*
 * Stores particle emitters in binary streams and rebuilds them, from property tables and classes
 * up to the emitters attached to an atomic and the standard emitter's own data. An atomic's
 * payload is read whole into memory and split into records; each record resolves its classes,
 * creates an emitter and lets the class's callback blocks read the data. The reader, writer and
 * size functions must agree byte for byte, because chunk lengths are written ahead of their
 * contents. The stream version is shared state: it has to be set before tables or standard data
 * are read, since it decides whether the spin real is expected. Tables come before the classes
 * that name them, so that keys can be resolved.
 */
#include "engine/plugins/rpprtstream.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/rpprtstdemitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Version of the data being read, consulted by readTable, recordLength and RwStdEmitterStreamRead.
// At 0, as at anything below 3, the layout without the spin real is assumed. The writers do not
// look at it and put the spin out regardless.
RwUInt32 streamVersion = 0;

constexpr RwUInt32 tempHint = rwMEMHINTDUR_TEMPORARY | rwID_PARTICLESYSTEMPLUGIN;

void refuse(RwInt32 code)
{
    RwErrorRecord(rwID_PARTICLESYSTEMPLUGIN, code);
}

// Exactly n bytes, or failure: a short record is never accepted.
bool readBytes(RwStream* stream, void* buffer, RwUInt32 n)
{
    return RwStreamRead(stream, buffer, n) == n;
}

// Reads little-endian words through a 64-byte buffer, so the result does not depend on the byte
// order of the machine. A request for 38 words goes in steps of 16, 16 and 6. On failure the words
// of earlier steps have already been stored and the stream has moved, so callers must give up the
// record.
bool readWords(RwStream* stream, RwUInt32* words, RwUInt32 count)
{
    RwUInt8 bytes[64];
    while (count > 0)
    {
        const RwUInt32 n = std::min<RwUInt32>(count, 16);
        if (!readBytes(stream, bytes, 4 * n)) return false;
        for (RwUInt32 i = 0; i < n; ++i)
            words[i] = rwReadLE32(bytes + 4 * i);
        words += n;
        count -= n;
    }
    return true;
}

// Reinterprets the bits instead of converting the number: 0x3f800000 becomes 1.0. The memcpy
// avoids the aliasing trouble a pointer cast would bring.
RwReal realOf(RwUInt32 w)
{
    RwReal r;
    std::memcpy(&r, &w, 4);
    return r;
}

RwUInt32 wordOf(RwReal r)
{
    RwUInt32 w;
    std::memcpy(&w, &r, 4);
    return w;
}

// Mirror of readWords. A count of 0 writes nothing and succeeds, which RwStdEmitterStreamWrite
// needs when none of the optional records it gathers is present.
bool writeWords(RwStream* stream, const RwUInt32* words, RwUInt32 count)
{
    RwUInt8 bytes[64];
    while (count > 0)
    {
        const RwUInt32 n = std::min<RwUInt32>(count, 16);
        for (RwUInt32 i = 0; i < n; ++i)
            rwWriteLE32(bytes + 4 * i, words[i]);
        if (RwStreamWrite(stream, bytes, 4 * n) == nullptr) return false;
        words += n;
        count -= n;
    }
    return true;
}

// The next chunk header, read where the stream stands: it must have the type
// asked for, an accepted version and fit what is left. Nothing is scanned.
bool readHeaderInPlace(RwStream* stream, RwUInt32 type, RwUInt32* length)
{
    // The length is handed out only when every check has passed. When the stream cannot tell how
    // much is left, the fit is not tested and a short payload shows up later as a failed read.
    RwChunkHeaderInfo info;
    if (RwStreamReadChunkHeaderInfo(stream, &info) == nullptr) return false;
    if (info.type != type || !rwStreamVersionSupported(info.version)) return false;
    RwUInt64 left;
    if (_rwStreamBytesLeft(stream, &left) && info.length > left) return false;
    *length = info.length;
    return true;
}

// Whether the next bytes of a memory stream hold a chunk header of `type`
// with an accepted version; false when that cannot be known.
bool peekHeader(RwStream* stream, RwUInt32 type, bool* known)
{
    *known = false;
    RwUInt64 left;
    if (stream->type != rwSTREAMMEMORY || stream->accessType != rwSTREAMREAD ||
        !_rwStreamBytesLeft(stream, &left))
        return false;
    *known = true;
    // A header takes 12 bytes: type, length and version stamp. With fewer left the answer is a
    // definite no, which is why `known` has already been set to true at this point.
    if (left < 12) return false;
    // Looks straight into the memory block, so the stream position stays where it is and the
    // caller can still read the header in the normal way.
    const RwUInt8* p = stream->Type.memory.memBlock + stream->Type.memory.position;
    RwUInt32 version, build;
    _rwStreamDecodeStamp(rwReadLE32(p + 8), &version, &build);
    return rwReadLE32(p) == type && rwStreamVersionSupported(version);
}

// Runs a body reader fenced to a chunk of `length` bytes and skips what it
// left.
template <class F> bool fenced(RwStream* stream, RwUInt32 length, F body)
{
    // The start is noted before the body runs because _rwStreamFinishChunk needs it to work out
    // how much of the chunk remains.
    const RwUInt64 start = _rwStreamTell(stream);
    const RwUInt64 saved = _rwStreamLimitPush(stream, length);
    const bool ok = body();
    // The outer limit comes back whether or not the body succeeded; otherwise the enclosing chunk
    // would stay cut to the length of this one. When the body fails the rest is not skipped, and
    // the stream stands wherever the body stopped.
    _rwStreamLimitPop(stream, saved);
    return ok && _rwStreamFinishChunk(stream, start, length);
}

// Standard records: their file figures and in-memory sizes.
struct RecordSize
{
    // `file` is the size a table in a stream states for the record, `memory` the least room the
    // engine needs for it here. Where the two differ, readTable adds the difference and fileSizeOf
    // takes it off again.
    RwInt32 id, file, memory;
};
// The entries with sizeof follow the structures of the current build, while their file figures are
// fixed. The others have the same size in both places and need no conversion.
constexpr RecordSize emitterRecords[] = {
    {rwPRTPROPHEADER, rwPRTFILEEMITTERHEADER, static_cast<RwInt32>(sizeof(RwEmitter))},
    {rwEMITTERPROPSTANDARD, rwPRTFILESTDEMITTER, static_cast<RwInt32>(sizeof(RwStdEmitter))},
    {rwEMITTERPROPCOLOR, 64, 64},
    {rwEMITTERPROPTEXCOORDS, 64, 64},
    {rwEMITTERPROPROTATION, 16, 16},
    {rwEMITTERPROPSIZE, 32, 32},
    {rwEMITTERPROPBATCHLINK, rwPRTFILEBATCHLINK, static_cast<RwInt32>(sizeof(RwEmitterBatchLink))},
    {rwEMITTERPROPMATRIX, 116, 116},
};
constexpr RecordSize particleRecords[] = {
    {rwPRTPROPHEADER, 16, 16},        {rwPARTICLEPROPPOSITION, 12, 12},
    {rwPARTICLEPROPCOLOR, 32, 32},    {rwPARTICLEPROPTEXCOORDS, 32, 32},
    {rwPARTICLEPROPROTATION, 8, 8},   {rwPARTICLEPROPSIZE, 32, 32},
    {rwPARTICLEPROPVELOCITY, 12, 12}, {rwPARTICLEPROPMATRIX, 64, 64},
};

// Gives null for an id that is not a standard one. Callers then leave the size of that property as
// it is.
template <std::size_t N> const RecordSize* recordOf(const RecordSize (&table)[N], RwInt32 id)
{
    for (const RecordSize& r : table)
        if (r.id == id) return &r;
    return nullptr;
}

// Tells whether a table can carry the standard records: its first entry must have id 0, and each
// standard record it does contain must be large enough and, if its sizes differ between file and
// memory, aligned for pointers. A null or empty table does not fit.
template <std::size_t N>
bool tableFits(const RwPropertyTable* t, const RecordSize (&records)[N])
{
    if (t == nullptr || t->count < 1 || t->ids[0] != 0) return false;
    for (const RecordSize& r : records)
    {
        // A standard record missing from the table is no fault, since everything beyond the
        // leading entry is optional.
        const RwInt32 index = RwPropertyTableGetIndex(t, r.id);
        if (index < 0) continue;
        if (t->sizes[index] < r.memory) return false;
        // Records that hold pointers sit on pointer boundaries.
        if (r.memory != r.file && t->offsets[index] % static_cast<RwInt32>(alignof(void*)) != 0)
            return false;
    }
    return true;
}

// Turns a size in memory back into the figure for the file, the inverse of the adjustment in
// readTable. If a record is 8 bytes larger in memory than in files, a requested size of 200 is
// written as 192. Particle tables pass through unchanged because their sizes are equal on both
// sides.
RwInt32 fileSizeOf(const RwPropertyTable* t, RwInt32 index, bool emitterTable)
{
    const RwInt32 size = t->requestedSizes[index];
    if (!emitterTable) return size;
    // Only the first entry of an id is the record the engine uses.
    if (RwPropertyTableGetIndex(t, t->ids[index]) != index) return size;
    const RecordSize* r = recordOf(emitterRecords, t->ids[index]);
    // A record smaller than the engine's own is written with its size as it stands, because the
    // difference was not added to it.
    return r != nullptr && size >= r->memory ? size - (r->memory - r->file) : size;
}

bool standardRecordIsPresent(RwEmitter* e, RwInt32 id)
{
    return RwEmitterGetProperty(e, id) != nullptr;
}
} // namespace

RwUInt32 RwParticleSystemGetStreamVersion()
{
    return streamVersion;
}

// For callers that read tables or emitters on their own, outside the atomic extension. The value
// stays until the next call, the next registry read or the next extension payload, which leaves 0
// behind.
void _rwParticleSystemSetStreamVersion(RwUInt32 version)
{
    streamVersion = version;
}

RwBool _rwPropertyTableFitsEmitter(const RwPropertyTable* table)
{
    return tableFits(table, emitterRecords) ? 1 : 0;
}

RwBool _rwPropertyTableFitsParticle(const RwPropertyTable* table)
{
    return tableFits(table, particleRecords) ? 1 : 0;
}

// Tables and classes ---------------------------------------------------------------

RwInt32 RwPropertyTableStreamGetSize(const RwPropertyTable* table)
{
    return 8 + 8 * table->count;
}

// Writes the key, the count, all ids and then all sizes, rather than pairs of id and size;
// readTable relies on that order. `emitterTable` must match the kind of the table, or the sizes of
// records that differ between file and memory are written unconverted.
const RwPropertyTable* RwPropertyTableStreamWrite(const RwPropertyTable* t, RwStream* stream,
                                                  RwBool emitterTable)
{
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_PARTICLESYSTEMCHUNK,
                                        static_cast<RwUInt32>(RwPropertyTableStreamGetSize(t))) ==
        nullptr)
        return nullptr;
    std::vector<RwUInt32> words;
    words.push_back(t->key);
    words.push_back(static_cast<RwUInt32>(t->count));
    for (RwInt32 i = 0; i < t->count; ++i)
        words.push_back(static_cast<RwUInt32>(t->ids[i]));
    for (RwInt32 i = 0; i < t->count; ++i)
        words.push_back(static_cast<RwUInt32>(fileSizeOf(t, i, emitterTable != 0)));
    return writeWords(stream, words.data(), static_cast<RwUInt32>(words.size())) ? t : nullptr;
}

namespace
{
// A particle table starts with the 16-byte particle header; an emitter table
// with the emitter header, larger in memory and in files alike.
enum class TableKind
{
    // The kinds differ in the set of standard records whose sizes are checked and converted.
    particle,
    emitter,
    // For the registry chunk, which does not say which kind a table is; readTable settles it from
    // the size of the first property.
    byFirstSize,
};

RwPropertyTable* readTable(RwStream* stream, RwUInt32 length, TableKind kind);
} // namespace

RwPropertyTable* RwPropertyTableStreamRead(RwStream* stream, RwUInt32 length, RwBool emitterTable)
{
    return readTable(stream, length, emitterTable ? TableKind::emitter : TableKind::particle);
}

namespace
{
// Builds a table from a chunk payload whose header has already been taken. The figures are
// checked, brought up to the current version, converted to memory sizes and checked again on the
// finished table. Nothing is allocated until the figures have passed, so the early refusals have
// nothing to release. Bytes beyond the last size are left for the caller to skip.
RwPropertyTable* readTable(RwStream* stream, RwUInt32 length, TableKind kind)
{
    RwUInt32 head[2];
    if (length < 8 || !readWords(stream, head, 2)) return nullptr;
    // The count is made signed so that a word with the top bit set turns negative and fails the
    // test below. After that test the multiplication by 8 works on a small number and the arrays
    // of fixed length are large enough.
    const auto count = static_cast<RwInt32>(head[1]);
    // The count is bounded by the chunk and by what a class can use.
    if (count < 0 || count > rwPRTMAXTABLEPROPERTIES ||
        8 + 8 * static_cast<RwUInt32>(count) > length)
    {
        refuse(rwPRTERRBADTABLE);
        return nullptr;
    }
    RwUInt32 words[2 * rwPRTMAXTABLEPROPERTIES];
    if (!readWords(stream, words, 2 * static_cast<RwUInt32>(count))) return nullptr;
    RwInt32 ids[rwPRTMAXTABLEPROPERTIES], sizes[rwPRTMAXTABLEPROPERTIES];
    for (RwInt32 i = 0; i < count; ++i)
    {
        // Ids fill the first half of the words and sizes the second: with count 3, property 1 has
        // its id in word 1 and its size in word 4.
        ids[i] = static_cast<RwInt32>(words[i]);
        sizes[i] = static_cast<RwInt32>(words[count + i]);
        if (sizes[i] < 0 || sizes[i] > rwPRTMAXPROPERTYSIZE)
        {
            refuse(rwPRTERRBADTABLE);
            return nullptr;
        }
    }
    // The size is rounded up to a multiple of 4 before the comparison, so 13 to 16 all count as
    // the particle header. An empty table is taken as an emitter table and is refused by tableFits
    // further down.
    if (kind == TableKind::byFirstSize)
        kind = count > 0 && ((sizes[0] + 3) & ~3) == 16 ? TableKind::particle : TableKind::emitter;
    const bool emitterTable = kind == TableKind::emitter;
    // Streams before version 3 lack the spin real of the standard record.
    if (emitterTable && streamVersion < 3)
        for (RwInt32 i = 0; i < count; ++i)
            if (ids[i] == rwEMITTERPROPSTANDARD) sizes[i] += 4;
    // File figures to memory, refusing records smaller than the engine
    // writes into them.
    for (RwInt32 i = 0; i < count; ++i)
    {
        // Repeated ids are left alone. The engine works with the entry found first, and fileSizeOf
        // makes the same exception when writing, so that sizes survive a round trip.
        bool first = true;
        for (RwInt32 j = 0; j < i; ++j)
            first = first && ids[j] != ids[i];
        if (!first) continue;
        const RecordSize* r = emitterTable ? recordOf(emitterRecords, ids[i])
                                           : recordOf(particleRecords, ids[i]);
        if (r == nullptr) continue;
        // This test compares file figures, so it has to come before the difference is added, and
        // after the correction for older versions, which would otherwise fail here for lacking 4
        // bytes.
        if (sizes[i] < r->file)
        {
            refuse(rwPRTERRBADTABLE);
            return nullptr;
        }
        sizes[i] += r->memory - r->file;
    }
    // The limit applies to the sizes as they are laid out, each rounded up to a multiple of 4:
    // properties of 16, 13 and 6 bytes count as 16 + 16 + 8 = 40.
    RwInt32 total = 0;
    for (RwInt32 i = 0; i < count; ++i)
        total += (sizes[i] + 3) & ~3;
    if (total > rwPRTMAXTABLEBYTES)
    {
        refuse(rwPRTERRBADTABLE);
        return nullptr;
    }
    RwPropertyTable* table = RwPropertyTableCreate(count, ids, sizes);
    if (table == nullptr) return nullptr;
    // Offsets exist only once the table has been created, so the alignment of records holding
    // pointers cannot be tested any earlier.
    if (!(emitterTable ? tableFits(table, emitterRecords) : tableFits(table, particleRecords)))
    {
        RwPropertyTableDestroy(table);
        refuse(rwPRTERRBADTABLE);
        return nullptr;
    }
    // The key from the stream replaces whatever the new table had, because class chunks refer to
    // their table by it. The hook runs last and therefore sees the finished table.
    table->key = head[0];
    if (RwPropertyTableHook hook = RwPropertyTableGetReadHook()) hook(table);
    return table;
}
} // namespace

RwInt32 RwEmitterClassStreamGetSize(const RwEmitterClass*)
{
    return 8;
}
RwInt32 RwParticleClassStreamGetSize(const RwParticleClass*)
{
    return 8;
}

// Writes the id of the class and the key of its table, not the table itself. A reader must already
// have that table unless it knows the class by its id. A class without a table gets key 0.
template <class Class> const Class* classWrite(const Class* c, RwStream* stream)
{
    const RwUInt32 words[2] = {c->id, c->table != nullptr ? c->table->key : 0};
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_PARTICLESYSTEMCHUNK, 8) == nullptr ||
        !writeWords(stream, words, 2))
        return nullptr;
    return c;
}

const RwEmitterClass* RwEmitterClassStreamWrite(const RwEmitterClass* c, RwStream* stream)
{
    return classWrite(c, stream);
}
const RwParticleClass* RwParticleClassStreamWrite(const RwParticleClass* c, RwStream* stream)
{
    return classWrite(c, stream);
}

// Returns a class already known by its id, or creates one on the table named by the key. Either
// way the caller receives a reference that it must give back with RwEmitterClassDestroy.
RwEmitterClass* RwEmitterClassStreamRead(RwStream* stream, RwUInt32 length)
{
    RwUInt32 words[2];
    if (length < 8 || !readWords(stream, words, 2)) return nullptr;
    // For a known class the table key in the stream is not looked at, so the class may use a
    // different table. readClassChunks checks for this afterwards.
    if (RwEmitterClass* found = RwEmitterClassFind(words[0]))
    {
        ++found->refCount;
        return found;
    }
    // A class must name a table that can carry an emitter.
    RwPropertyTable* table = RwPropertyTableFindByKey(words[1]);
    if (table == nullptr || !tableFits(table, emitterRecords))
    {
        refuse(rwPRTERRNOCLASS);
        return nullptr;
    }
    RwEmitterClass* c = RwEmitterClassCreate();
    if (c == nullptr) return nullptr;
    // Table and id are in place before the hook runs, so that the hook can rely on both.
    RwEmitterClassSetPropertyTable(c, table);
    c->id = words[0];
    if (RwEmitterClassHook hook = RwEmitterClassGetReadHook()) hook(c);
    return c;
}

// Works as RwEmitterClassStreamRead does, with the particle records as the measure of whether the
// table fits.
RwParticleClass* RwParticleClassStreamRead(RwStream* stream, RwUInt32 length)
{
    RwUInt32 words[2];
    if (length < 8 || !readWords(stream, words, 2)) return nullptr;
    if (RwParticleClass* found = RwParticleClassFind(words[0]))
    {
        ++found->refCount;
        return found;
    }
    RwPropertyTable* table = RwPropertyTableFindByKey(words[1]);
    if (table == nullptr || !tableFits(table, particleRecords))
    {
        refuse(rwPRTERRNOCLASS);
        return nullptr;
    }
    RwParticleClass* c = RwParticleClassCreate();
    if (c == nullptr) return nullptr;
    RwParticleClassSetPropertyTable(c, table);
    c->id = words[0];
    if (RwParticleClassHook hook = RwParticleClassGetReadHook()) hook(c);
    return c;
}

// Emitter records ------------------------------------------------------------------

namespace
{
// What one record's class chunks hold, released in one place.
struct RecordClasses
{
    RwPropertyTable* particleTable = nullptr;
    RwPropertyTable* emitterTable = nullptr;
    RwParticleClass* particleClass = nullptr;
    RwEmitterClass* emitterClass = nullptr;

    // Classes go before the tables they point to. This runs after a successful read as well, so an
    // emitter cannot depend on these references once RwEmitterStreamRead has returned.
    ~RecordClasses()
    {
        if (emitterClass != nullptr) RwEmitterClassDestroy(emitterClass);
        if (particleClass != nullptr) RwParticleClassDestroy(particleClass);
        if (emitterTable != nullptr) RwPropertyTableDestroy(emitterTable);
        if (particleTable != nullptr) RwPropertyTableDestroy(particleTable);
    }
};

// Takes one particle system chunk from the stream and has `body` make an object of its payload.
// The body receives the payload length and signals failure with null. Reads inside it cannot run
// past the chunk, and on success the stream stands at the end of the chunk.
template <class T, class F> T* readChunk(RwStream* stream, F body)
{
    RwUInt32 length = 0;
    if (!readHeaderInPlace(stream, rwID_PARTICLESYSTEMCHUNK, &length)) return nullptr;
    T* result = nullptr;
    if (!fenced(stream, length, [&] { return (result = body(length)) != nullptr; }))
        return nullptr;
    return result;
}

// Reads the four chunks in the order RwEmitterStreamWrite puts them out: particle table, emitter
// table, particle class, emitter class. The tables lead because each class looks its table up by
// key. Each object is stored in `rc` at once, so a return halfway releases what has been read so
// far.
bool readClassChunks(RwStream* stream, RwUInt32 emitterId, RwUInt32 particleId, RecordClasses& rc)
{
    rc.particleTable = readChunk<RwPropertyTable>(
        stream, [&](RwUInt32 n) { return RwPropertyTableStreamRead(stream, n, 0); });
    if (rc.particleTable == nullptr) return false;
    rc.emitterTable = readChunk<RwPropertyTable>(
        stream, [&](RwUInt32 n) { return RwPropertyTableStreamRead(stream, n, 1); });
    if (rc.emitterTable == nullptr) return false;
    rc.particleClass = readChunk<RwParticleClass>(
        stream, [&](RwUInt32 n) { return RwParticleClassStreamRead(stream, n); });
    if (rc.particleClass == nullptr) return false;
    rc.emitterClass = readChunk<RwEmitterClass>(
        stream, [&](RwUInt32 n) { return RwEmitterClassStreamRead(stream, n); });
    if (rc.emitterClass == nullptr) return false;

    // The classes must use the tables of the record.
    if (rc.emitterClass->table != rc.emitterTable)
    {
        // The class was found by an id already in use here, or its key led to another table with
        // the same key. A class on the record's own table is preferred, then a new one under the
        // id from the record's opening words. Without this the data that follows could be read by
        // the wrong layout.
        RwEmitterClass* c = RwEmitterClassFindByTable(rc.emitterTable);
        if (c != nullptr)
            ++c->refCount;
        else if ((c = RwEmitterClassCreate()) != nullptr)
        {
            RwEmitterClassSetPropertyTable(c, rc.emitterTable);
            c->id = emitterId;
            if (RwEmitterClassHook hook = RwEmitterClassGetReadHook()) hook(c);
        }
        // The old reference is dropped only after the replacement has been sought, and `rc` takes
        // the new value even when it is null, so the destructor does not release the old class a
        // second time.
        RwEmitterClassDestroy(rc.emitterClass);
        rc.emitterClass = c;
        if (c == nullptr) return false;
    }
    // The same exchange for the particle class.
    if (rc.particleClass->table != rc.particleTable)
    {
        RwParticleClass* c = RwParticleClassFindByTable(rc.particleTable);
        if (c != nullptr)
            ++c->refCount;
        else if ((c = RwParticleClassCreate()) != nullptr)
        {
            RwParticleClassSetPropertyTable(c, rc.particleTable);
            c->id = particleId;
            if (RwParticleClassHook hook = RwParticleClassGetReadHook()) hook(c);
        }
        RwParticleClassDestroy(rc.particleClass);
        rc.particleClass = c;
        if (c == nullptr) return false;
    }
    return true;
}
} // namespace

// Reads one record: five words, the class chunks if the last word is 1, then the data of each
// callback block. The words are emitter class id, flags, particle class id, particles per block
// and the mark for class chunks. Returns null when anything fails, and the stream then stands
// somewhere inside the record; readEmitters finds the next record with recordLength.
RwEmitter* RwEmitterStreamRead(RwAtomic* atomic, RwStream* stream)
{
    RwUInt32 w[5];
    if (!readWords(stream, w, 5)) return nullptr;
    const auto perBlock = static_cast<RwInt32>(w[3]);
    if (perBlock < 0 || perBlock > rwPRTMAXPARTICLES || w[4] > 1)
    {
        refuse(rwPRTERRBADRECORD);
        return nullptr;
    }
    // Declared before the classes are resolved so that it lives until the function returns; the
    // class pointers taken from it below stay usable throughout.
    RecordClasses rc;
    RwEmitterClass* emitterClass = nullptr;
    RwParticleClass* particleClass = nullptr;
    if (w[4] == 1)
    {
        if (!readClassChunks(stream, w[0], w[2], rc)) return nullptr;
        emitterClass = rc.emitterClass;
        particleClass = rc.particleClass;
    }
    else
    {
        // Without class chunks the classes must already be known. No reference is taken for these
        // lookups, so none is given back.
        emitterClass = RwEmitterClassFind(w[0]);
        particleClass = RwParticleClassFind(w[2]);
    }
    if (emitterClass == nullptr || particleClass == nullptr ||
        !tableFits(emitterClass->table, emitterRecords) ||
        !tableFits(particleClass->table, particleRecords))
    {
        refuse(rwPRTERRNOCLASS);
        return nullptr;
    }
    // tableFits has been asked about both tables by now, so the records the callbacks write into
    // have the room the engine expects.
    RwEmitter* e = RwEmitterCreate(emitterClass, nullptr);
    if (e == nullptr) return nullptr;
    // The emitter owns a texture only once its data has given it one.
    e->flags = w[1] & ~static_cast<RwUInt32>(rwEMITTERFLAGOWNSTEXTURE);
    RwEmitterSetParticleClass(e, particleClass, perBlock);
    // The blocks are called in the order of the class, the same order the writer uses. Nothing in
    // the stream separates their data, so one block reading too much or too little would shift
    // everything after it.
    for (RwInt32 i = 0; i < emitterClass->numCallBackBlocks; ++i)
    {
        const RwEmitterCallBack cb = emitterClass->callBackBlocks[i].streamRead;
        if (cb != nullptr && cb(atomic, e, stream) != e)
        {
            RwEmitterDestroy(e);
            return nullptr;
        }
    }
    // Comes last, so that an emitter whose data failed is destroyed without having been attached
    // to the atomic here.
    RwAtomicAddEmitter(atomic, e);
    return e;
}

// Adds the length of one record to `*size`, leaving it untouched on failure because the sum is
// kept apart until the end. The 20 bytes are the five opening words. With class chunks and tables
// of 3 and 5 properties the part before the callback data is 20 + (12 + 32) + (12 + 48) + 40 =
// 164.
RwEmitter* RwEmitterStreamGetSize(RwAtomic* atomic, RwEmitter* e, RwInt32* size)
{
    RwInt32 total = 20;
    if (RwParticleSystemGetWriteClasses())
    {
        if (e->particleClass == nullptr || e->particleClass->table == nullptr ||
            e->emitterClass->table == nullptr)
            return nullptr;
        total += 12 + RwPropertyTableStreamGetSize(e->particleClass->table);
        total += 12 + RwPropertyTableStreamGetSize(e->emitterClass->table);
        // The particle class and the emitter class, each a 12-byte header with 8 bytes of payload.
        total += 12 + 8 + 12 + 8;
    }
    for (RwInt32 i = 0; i < e->emitterClass->numCallBackBlocks; ++i)
    {
        const RwEmitterCallBack cb = e->emitterClass->callBackBlocks[i].streamGetSize;
        if (cb != nullptr && cb(atomic, e, &total) != e) return nullptr;
    }
    *size += total;
    return e;
}

// The setting for class chunks is read once, so the mark in the fifth word and the chunks that
// follow cannot disagree. An emitter without a particle class is written with id 0, but fails when
// class chunks are wanted, by which time the five words are already in the stream.
RwEmitter* RwEmitterStreamWrite(RwAtomic* atomic, RwEmitter* e, RwStream* stream)
{
    const RwBool classes = RwParticleSystemGetWriteClasses();
    const RwUInt32 w[5] = {e->emitterClass->id, e->flags,
                           e->particleClass != nullptr ? e->particleClass->id : 0,
                           static_cast<RwUInt32>(e->particlesPerBlock), classes ? 1u : 0u};
    if (!writeWords(stream, w, 5)) return nullptr;
    if (classes)
    {
        if (e->particleClass == nullptr ||
            RwPropertyTableStreamWrite(e->particleClass->table, stream, 0) == nullptr ||
            RwPropertyTableStreamWrite(e->emitterClass->table, stream, 1) == nullptr ||
            RwParticleClassStreamWrite(e->particleClass, stream) == nullptr ||
            RwEmitterClassStreamWrite(e->emitterClass, stream) == nullptr)
            return nullptr;
    }
    for (RwInt32 i = 0; i < e->emitterClass->numCallBackBlocks; ++i)
    {
        const RwEmitterCallBack cb = e->emitterClass->callBackBlocks[i].streamWrite;
        if (cb != nullptr && cb(atomic, e, stream) != e) return nullptr;
    }
    return e;
}

// The atomic extension -------------------------------------------------------------

namespace
{
// Walks the bytes of one emitter record by its structure alone: the five
// words, the chunk headers and the ids of the emitter table.
class RecordWalk
{
public:
    // Keeps `at_` no greater than `size_`, so that the subtractions in the checks cannot wrap. A
    // failure sticks: later calls take nothing and return 0, which lets recordLength make several
    // steps before asking ok().
    RecordWalk(const RwUInt8* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }

    void skip(std::size_t n)
    {
        if (!ok_ || size_ - at_ < n)
            ok_ = false;
        else
            at_ += n;
    }

    RwUInt32 word()
    {
        if (!ok_ || size_ - at_ < 4)
        {
            ok_ = false;
            return 0;
        }
        const RwUInt32 w = rwReadLE32(bytes_ + at_);
        at_ += 4;
        return w;
    }

    // Whether the next bytes are a chunk header of `type` with an accepted
    // version whose payload fits; nothing is taken.
    bool headerAhead(RwUInt32 type) const
    {
        if (!ok_ || size_ - at_ < 12) return false;
        RwUInt32 version, build;
        _rwStreamDecodeStamp(rwReadLE32(bytes_ + at_ + 8), &version, &build);
        // The 12 bytes of the header have been accounted for above, so the last subtraction is not
        // below zero.
        return rwReadLE32(bytes_ + at_) == type && rwStreamVersionSupported(version) &&
               rwReadLE32(bytes_ + at_ + 4) <= size_ - at_ - 12;
    }

    // Takes a chunk header of `type`; its payload's length, or fails.
    RwUInt32 header(RwUInt32 type)
    {
        // On success the payload is known to fit. On failure the 0 returned makes the form
        // skip(header(type)) harmless, as the skip finds the walk already stopped.
        if (!headerAhead(type))
        {
            ok_ = false;
            return 0;
        }
        const RwUInt32 length = rwReadLE32(bytes_ + at_ + 4);
        at_ += 12;
        return length;
    }

private:
    const RwUInt8* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The length of the emitter record at the start of `bytes`, known from its
// structure whatever its values say, so that a record refused for its
// contents can be stepped over; 0 when its end cannot be known (a record
// that names no class and carries none, or one cut short). The data is
// measured as the standard emitter lays it out, the layout of every class
// the read hook makes.
std::size_t recordLength(const RwUInt8* bytes, std::size_t size)
{
    RecordWalk walk(bytes, size);
    const RwUInt32 emitterId = walk.word();
    walk.skip(12); // flags, particle class, particles per block
    const RwUInt32 classes = walk.word();
    if (!walk.ok() || classes > 1) return 0;
    std::vector<RwInt32> ids;
    if (classes == 1)
    {
        walk.skip(walk.header(rwID_PARTICLESYSTEMCHUNK));
        const RwUInt32 length = walk.header(rwID_PARTICLESYSTEMCHUNK);
        // Marks the end of the emitter table's payload, so that the sizes and anything after them
        // can be passed over once the ids have been taken.
        const std::size_t end = walk.at() + length;
        walk.skip(4); // key
        const RwUInt32 count = walk.word();
        // The payload holds key and count in 8 bytes and 8 bytes for each property, so a length of
        // 48 allows at most 5. The test also makes sure the walk does not pass `end`, which keeps
        // the subtraction below from wrapping.
        if (!walk.ok() || length < 8 || count > (length - 8) / 8) return 0;
        for (RwUInt32 i = 0; i < count; ++i)
            ids.push_back(static_cast<RwInt32>(walk.word()));
        walk.skip(end - walk.at());
        // The particle class and emitter class chunks, whose contents have no influence on the
        // length.
        walk.skip(walk.header(rwID_PARTICLESYSTEMCHUNK));
        walk.skip(walk.header(rwID_PARTICLESYSTEMCHUNK));
    }
    else
    {
        const RwEmitterClass* c = RwEmitterClassFind(emitterId);
        if (c == nullptr || c->table == nullptr) return 0;
        // Without a table in the record, the layout comes from the class known here under the same
        // id.
        ids.assign(c->table->ids, c->table->ids + c->table->count);
    }
    const auto has = [&](RwInt32 id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    if (has(rwEMITTERPROPSTANDARD))
    {
        // The standard data has 38 words; the texture flag is the last of them, after 37 words or
        // 148 bytes. A texture chunk is stepped over only if its header is really there, because a
        // record may set the flag and carry no texture.
        walk.skip(37 * 4);
        const auto textureFlag = static_cast<RwInt32>(walk.word());
        if (textureFlag > 0 && walk.headerAhead(rwID_TEXTURE)) walk.skip(walk.header(rwID_TEXTURE));
        if (streamVersion >= 3) walk.skip(4); // spin
    }
    // From here on the order must be that of RwStdEmitterStreamWrite. Only the matrix has a chunk
    // header of its own; the 52 bytes behind it are 13 words.
    if (has(rwEMITTERPROPCOLOR)) walk.skip(64);
    if (has(rwEMITTERPROPTEXCOORDS)) walk.skip(64);
    if (has(rwEMITTERPROPMATRIX))
    {
        walk.skip(walk.header(rwID_MATRIX));
        walk.skip(52);
    }
    if (has(rwEMITTERPROPSIZE)) walk.skip(32);
    if (has(rwEMITTERPROPROTATION)) walk.skip(16);
    if (has(rwEMITTERPROPBATCHLINK)) walk.skip(20);
    return walk.ok() ? walk.at() : 0;
}

// Reads the records of an extension payload. A record that fails is stepped
// over when its end is known and the next one is read; one whose end cannot
// be known ends the list (the rest of the payload is left unread). The
// emitters read stay either way.
void readEmitters(RwAtomic* atomic, const RwUInt8* bytes, std::size_t size)
{
    // The payload opens with one word: version in the top byte, number of records in the other
    // three. 0x03000002 stands for version 3 with two records.
    if (size < 4) return refuse(rwPRTERRBADRECORD);
    const RwUInt32 word = rwReadLE32(bytes);
    const RwUInt32 version = word >> 24;
    const RwUInt32 count = word & 0xffffffu;
    if (version != 2 && version != 3) return refuse(rwPRTERRBADRECORD);
    // Must be set before the first record, since both reading and stepping over a record depend on
    // it.
    streamVersion = version;
    std::size_t at = 4;
    for (RwUInt32 i = 0; i < count; ++i)
    {
        // Each record gets a stream of its own that begins at the record and runs to the end of
        // the payload. Its position after reading is therefore the length of the record.
        RwMemory memory{const_cast<RwUInt8*>(bytes + at), static_cast<RwUInt32>(size - at)};
        RwStream* record = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        if (record == nullptr) break;
        const bool read = RwEmitterStreamRead(atomic, record) != nullptr;
        // Taken before the stream is closed, as the position is lost with it.
        const std::size_t used = static_cast<std::size_t>(_rwStreamTell(record));
        RwStreamClose(record, &memory);
        std::size_t length = used;
        if (!read)
        {
            refuse(rwPRTERRBADRECORD);
            // After a failure the position tells nothing about where the record ends, so the
            // length is measured afresh from the bytes. If the count promises more records than
            // there are, the measurement finds no complete record and the loop ends.
            length = recordLength(bytes + at, size - at);
            if (length == 0) break;
        }
        at += length;
    }
    // Also reached when the loop breaks off, so the version of this payload does not carry over to
    // later reads.
    streamVersion = 0;
    // An atomic that received no emitters, and had none before, keeps its own render callback.
    if (RwAtomicHasEmitters(atomic)) RwAtomicSetRenderCallBack(atomic, RwAtomicRenderEmitters);
}
} // namespace

// Emitters are an addition to a model: a record that cannot be read costs its
// emitter (with an error recorded), never the model. Only a payload the
// stream cannot deliver fails.
RwStream* _rwParticleSystemAtomicStreamRead(RwStream* stream, RwInt32 length, void* object,
                                            RwInt32, RwInt32)
{
    auto* atomic = static_cast<RwAtomic*>(object);
    if (length < 0) return nullptr;
    // The payload is read whole, so that the records can look ahead at the
    // next chunk header without reading past it.
    RwUInt64 left = static_cast<RwUInt64>(length);
    RwUInt64 known;
    // The buffer is sized by what the stream still holds when that is less than the stated length,
    // so an overlong length does not lead to an equally large allocation. The shortfall is
    // reported through `whole` below.
    if (_rwStreamBytesLeft(stream, &known)) left = std::min(left, known);
    const auto n = static_cast<RwUInt32>(left);
    // At least one byte is requested, so that an empty payload is not mistaken for a lack of
    // memory.
    auto* bytes = static_cast<RwUInt8*>(RwMalloc(std::max<RwUInt32>(n, 1), tempHint));
    if (bytes == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Both conditions are needed: the stream must deliver all that was asked for, and what was
    // asked for must not have been reduced above. No record is read from a partial payload.
    const bool whole = RwStreamRead(stream, bytes, n) == n && n == static_cast<RwUInt32>(length);
    if (whole) readEmitters(atomic, bytes, n);
    RwFree(bytes);
    if (!whole)
    {
        refuse(rwPRTERRBADRECORD);
        return nullptr;
    }
    return stream;
}

// Sums the opening word and all records, or gives 0 for an atomic without emitters, for which the
// writer puts out nothing either.
RwInt32 _rwParticleSystemAtomicStreamGetSize(const void* object, RwInt32, RwInt32)
{
    auto* atomic = static_cast<RwAtomic*>(const_cast<void*>(object));
    // The list is a ring and the atomic hands out its last emitter, so `last->next` is the first.
    // The loop tests for the end after handling an emitter, which makes it work for a ring of one.
    RwEmitter* last = RwAtomicGetEmitter(atomic);
    if (last == nullptr) return 0;
    RwInt32 size = 4;
    RwEmitter* e = last->next;
    for (;;)
    {
        // A record whose size cannot be known stops the sum there.
        if (RwEmitterStreamGetSize(atomic, e, &size) == nullptr) break;
        if (e == last) break;
        e = e->next;
    }
    return size;
}

RwStream* _rwParticleSystemAtomicStreamWrite(RwStream* stream, RwInt32, const void* object,
                                             RwInt32, RwInt32)
{
    auto* atomic = static_cast<RwAtomic*>(const_cast<void*>(object));
    RwEmitter* last = RwAtomicGetEmitter(atomic);
    if (last == nullptr) return stream;
    RwUInt32 count = 0;
    // A pass just for counting, because the number stands before the records in the stream.
    for (RwEmitter* e = last->next;; e = e->next)
    {
        ++count;
        if (e == last) break;
    }
    // The layout readEmitters takes apart: count in the lower 24 bits, version above them.
    const RwUInt32 word = count | (rwPRTSTREAMVERSION << 24);
    if (!writeWords(stream, &word, 1)) return nullptr;
    for (RwEmitter* e = last->next;; e = e->next)
    {
        if (RwEmitterStreamWrite(atomic, e, stream) == nullptr) return nullptr;
        if (e == last) break;
    }
    return stream;
}

// The standard emitter's data ------------------------------------------------------

RwEmitter* RwStdEmitterStreamGetSize(RwAtomic*, RwEmitter* e, void* data)
{
    auto* size = static_cast<RwInt32*>(data);
    if (auto* std = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD)))
        *size += std->texture != nullptr
                     ? 168 + static_cast<RwInt32>(RwTextureStreamGetSize(std->texture))
                     : 156;
    if (standardRecordIsPresent(e, rwEMITTERPROPCOLOR)) *size += 64;
    if (standardRecordIsPresent(e, rwEMITTERPROPTEXCOORDS)) *size += 64;
    // The matrix record takes 12 bytes for the chunk header and 52 for the 13 words after the
    // matrix, besides the matrix payload itself.
    if (standardRecordIsPresent(e, rwEMITTERPROPMATRIX))
        *size += 64 + static_cast<RwInt32>(RwMatrixStreamGetSize(nullptr));
    if (standardRecordIsPresent(e, rwEMITTERPROPSIZE)) *size += 32;
    if (standardRecordIsPresent(e, rwEMITTERPROPROTATION)) *size += 16;
    if (standardRecordIsPresent(e, rwEMITTERPROPBATCHLINK)) *size += 20;
    return e;
}

namespace
{
void putV3d(std::vector<RwUInt32>& w, const RwV3d& v)
{
    w.push_back(wordOf(v.x));
    w.push_back(wordOf(v.y));
    w.push_back(wordOf(v.z));
}

// The array length is part of the type, so a whole field is written without a count that could
// fall out of step with its declaration.
template <std::size_t N> void putReals(std::vector<RwUInt32>& w, const RwReal (&r)[N])
{
    for (RwReal x : r)
        w.push_back(wordOf(x));
}

RwV3d v3dAt(const RwUInt32* w)
{
    return RwV3d{realOf(w[0]), realOf(w[1]), realOf(w[2])};
}
} // namespace

// Callback that writes the records the emitter has, in a fixed order and without marks for absent
// ones. The reader knows what to expect from the emitter's table, so the order here, in
// RwStdEmitterStreamRead and in recordLength must change together.
RwEmitter* RwStdEmitterStreamWrite(RwAtomic*, RwEmitter* e, void* data)
{
    auto* stream = static_cast<RwStream*>(data);
    std::vector<RwUInt32> w;
    if (auto* s = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD)))
    {
        w = {s->seed, static_cast<RwUInt32>(s->maxParticles)};
        putV3d(w, s->force);
        putV3d(w, s->centre);
        putV3d(w, s->box);
        w.push_back(wordOf(s->interval));
        w.push_back(wordOf(s->intervalVariation));
        w.push_back(static_cast<RwUInt32>(s->perEmission));
        w.push_back(static_cast<RwUInt32>(s->perEmissionVariation));
        w.push_back(wordOf(s->speed));
        w.push_back(wordOf(s->speedVariation));
        w.push_back(wordOf(s->lifetime));
        w.push_back(wordOf(s->lifetimeVariation));
        putV3d(w, s->direction);
        putV3d(w, s->directionVariation);
        w.push_back(wordOf(s->size.x));
        w.push_back(wordOf(s->size.y));
        const RwColorRGBA c = s->color;
        // The colour is stored twice, in opposite byte orders. Red 0x11, green 0x22, blue 0x33 and
        // alpha 0x44 give 0x44332211 here and 0x11223344 in the next word. The reader takes the
        // second one.
        w.push_back(RwUInt32(c.red) | (RwUInt32(c.green) << 8) | (RwUInt32(c.blue) << 16) |
                    (RwUInt32(c.alpha) << 24));
        w.push_back((RwUInt32(c.red) << 24) | (RwUInt32(c.green) << 16) |
                    (RwUInt32(c.blue) << 8) | RwUInt32(c.alpha));
        putReals(w, s->texCoords);
        putReals(w, s->reserved2);
        // Word 37, the last of the fixed part. It tells the reader whether to look for a texture
        // chunk before the spin.
        w.push_back(s->texture != nullptr ? 1u : 0u);
        if (!writeWords(stream, w.data(), static_cast<RwUInt32>(w.size()))) return nullptr;
        if (s->texture != nullptr && RwTextureStreamWrite(s->texture, stream) == nullptr)
            return nullptr;
        const RwUInt32 spin = wordOf(s->spin);
        if (!writeWords(stream, &spin, 1)) return nullptr;
    }
    // The buffer is used again for the colour and texture coordinate ranges, which are gathered
    // and written together.
    w.clear();
    if (auto* r = static_cast<RwEmitterColorRange*>(RwEmitterGetProperty(e, rwEMITTERPROPCOLOR)))
    {
        putReals(w, r->start);
        putReals(w, r->startVariation);
        putReals(w, r->end);
        putReals(w, r->endVariation);
    }
    if (auto* r = static_cast<RwEmitterTexCoordRange*>(RwEmitterGetProperty(e, rwEMITTERPROPTEXCOORDS)))
    {
        putReals(w, r->start0);
        putReals(w, r->start0Variation);
        putReals(w, r->end0);
        putReals(w, r->end0Variation);
        putReals(w, r->start1);
        putReals(w, r->start1Variation);
        putReals(w, r->end1);
        putReals(w, r->end1Variation);
    }
    // Has to be written before the matrix, which goes directly to the stream and would otherwise
    // land ahead of these ranges.
    if (!writeWords(stream, w.data(), static_cast<RwUInt32>(w.size()))) return nullptr;
    w.clear();
    if (auto* m = static_cast<RwEmitterMatrixSetup*>(RwEmitterGetProperty(e, rwEMITTERPROPMATRIX)))
    {
        if (RwMatrixStreamWrite(&m->matrix, stream) == nullptr) return nullptr;
        putV3d(w, m->directionA);
        putV3d(w, m->directionAVariation);
        putV3d(w, m->directionB);
        putV3d(w, m->directionBVariation);
        w.push_back(static_cast<RwUInt32>(m->perUpdate));
    }
    if (auto* r = static_cast<RwEmitterSizeRange*>(RwEmitterGetProperty(e, rwEMITTERPROPSIZE)))
    {
        const RwReal v[8] = {r->start.x, r->start.y, r->startVariation.x, r->startVariation.y,
                             r->end.x,   r->end.y,   r->endVariation.x,   r->endVariation.y};
        putReals(w, v);
    }
    if (auto* r = static_cast<RwEmitterRotationRange*>(RwEmitterGetProperty(e, rwEMITTERPROPROTATION)))
    {
        const RwReal v[4] = {r->start, r->startVariation, r->end, r->endVariation};
        putReals(w, v);
    }
    if (auto* l = static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(e, rwEMITTERPROPBATCHLINK)))
    {
        w.push_back(l->updateMembers);
        w.push_back(l->emitMembers);
        w.push_back(l->srcBlend);
        w.push_back(l->destBlend);
        w.push_back(static_cast<RwUInt32>(l->vertexAlpha));
    }
    return writeWords(stream, w.data(), static_cast<RwUInt32>(w.size())) ? e : nullptr;
}

// Callback that fills the records of a new emitter from the stream. Returning null makes
// RwEmitterStreamRead destroy the emitter. A bad particle limit records no error here;
// readEmitters records one for each record that fails.
RwEmitter* RwStdEmitterStreamRead(RwAtomic*, RwEmitter* e, void* data)
{
    auto* stream = static_cast<RwStream*>(data);
    // Sized for the largest group, the 38 words of the standard record, and used again for the
    // smaller groups after it.
    RwUInt32 w[38];
    if (auto* s = static_cast<RwStdEmitter*>(RwEmitterGetProperty(e, rwEMITTERPROPSTANDARD)))
    {
        if (!readWords(stream, w, 38)) return nullptr;
        const auto maxParticles = static_cast<RwInt32>(w[1]);
        // Tested before anything is stored in the record. A word with the top bit set turns
        // negative and is refused as well.
        if (maxParticles < 0 || maxParticles > rwPRTMAXPARTICLES) return nullptr;
        s->seed = w[0];
        s->maxParticles = maxParticles;
        s->force = v3dAt(w + 2);
        s->centre = v3dAt(w + 5);
        s->box = v3dAt(w + 8);
        s->interval = realOf(w[11]);
        s->intervalVariation = realOf(w[12]);
        s->perEmission = static_cast<RwInt32>(w[13]);
        s->perEmissionVariation = static_cast<RwInt32>(w[14]);
        s->speed = realOf(w[15]);
        s->speedVariation = realOf(w[16]);
        s->lifetime = realOf(w[17]);
        s->lifetimeVariation = realOf(w[18]);
        s->direction = v3dAt(w + 19);
        s->directionVariation = v3dAt(w + 22);
        s->size = RwV2d{realOf(w[25]), realOf(w[26])};
        // The packed word replaces the bytes before it.
        const RwUInt32 packed = w[28];
        s->color = RwColorRGBA{static_cast<RwUInt8>(packed >> 24), static_cast<RwUInt8>(packed >> 16),
                               static_cast<RwUInt8>(packed >> 8), static_cast<RwUInt8>(packed)};
        for (RwInt32 i = 0; i < 4; ++i)
        {
            s->texCoords[i] = realOf(w[29 + i]);
            s->reserved2[i] = realOf(w[33 + i]);
        }
        // Cleared first, so that the record holds no stale pointer if one of the steps below
        // fails.
        s->texture = nullptr;
        if (static_cast<RwInt32>(w[37]) > 0)
        {
            bool known = false;
            // In a memory stream a flag without a texture chunk can be recognised, and reading
            // goes on with the spin and no texture. When the stream does not allow a look ahead,
            // the chunk has to be there and a different header fails the read.
            const bool present = peekHeader(stream, rwID_TEXTURE, &known);
            if (present || !known)
            {
                RwUInt32 length = 0;
                if (!readHeaderInPlace(stream, rwID_TEXTURE, &length)) return nullptr;
                RwTexture* texture = nullptr;
                // The body reports success even if no texture could be made. The chunk is then
                // skipped and the emitter goes on without one. Only a chunk that cannot be
                // finished fails, and the texture is released right there because the emitter does
                // not hold it yet.
                if (!fenced(stream, length, [&] { texture = RwTextureStreamRead(stream); return true; }))
                {
                    if (texture != nullptr) RwTextureDestroy(texture);
                    return nullptr;
                }
                s->texture = texture;
                if (texture != nullptr) e->flags |= rwEMITTERFLAGOWNSTEXTURE;
            }
        }
        // The value for streams before version 3, which have no spin; there the next bytes already
        // belong to the next record.
        s->spin = 0.0f;
        if (streamVersion >= 3)
        {
            RwUInt32 spin;
            if (!readWords(stream, &spin, 1)) return nullptr;
            s->spin = realOf(spin);
        }
    }
    if (auto* r = static_cast<RwEmitterColorRange*>(RwEmitterGetProperty(e, rwEMITTERPROPCOLOR)))
    {
        if (!readWords(stream, w, 16)) return nullptr;
        for (RwInt32 i = 0; i < 4; ++i)
        {
            // The 16 words are four groups of four, so component 2 of `end` comes from word 10.
            r->start[i] = realOf(w[i]);
            r->startVariation[i] = realOf(w[4 + i]);
            r->end[i] = realOf(w[8 + i]);
            r->endVariation[i] = realOf(w[12 + i]);
        }
    }
    if (auto* r = static_cast<RwEmitterTexCoordRange*>(RwEmitterGetProperty(e, rwEMITTERPROPTEXCOORDS)))
    {
        if (!readWords(stream, w, 16)) return nullptr;
        // Lists the fields in the order they are written, two words each: entry 3,
        // `end0Variation`, takes words 6 and 7.
        RwReal* fields[8] = {r->start0, r->start0Variation, r->end0, r->end0Variation,
                             r->start1, r->start1Variation, r->end1, r->end1Variation};
        for (RwInt32 i = 0; i < 8; ++i)
        {
            fields[i][0] = realOf(w[2 * i]);
            fields[i][1] = realOf(w[2 * i + 1]);
        }
    }
    if (auto* m = static_cast<RwEmitterMatrixSetup*>(RwEmitterGetProperty(e, rwEMITTERPROPMATRIX)))
    {
        RwUInt32 length = 0;
        if (!readHeaderInPlace(stream, rwID_MATRIX, &length)) return nullptr;
        // The fence ends with the matrix. The 13 words that follow lie outside its chunk and are
        // read without it.
        if (!fenced(stream, length, [&] { return RwMatrixStreamRead(stream, &m->matrix) != nullptr; }))
            return nullptr;
        if (!readWords(stream, w, 13)) return nullptr;
        m->directionA = v3dAt(w);
        m->directionAVariation = v3dAt(w + 3);
        m->directionB = v3dAt(w + 6);
        m->directionBVariation = v3dAt(w + 9);
        m->perUpdate = static_cast<RwInt32>(w[12]);
    }
    if (auto* r = static_cast<RwEmitterSizeRange*>(RwEmitterGetProperty(e, rwEMITTERPROPSIZE)))
    {
        if (!readWords(stream, w, 8)) return nullptr;
        r->start = RwV2d{realOf(w[0]), realOf(w[1])};
        r->startVariation = RwV2d{realOf(w[2]), realOf(w[3])};
        r->end = RwV2d{realOf(w[4]), realOf(w[5])};
        r->endVariation = RwV2d{realOf(w[6]), realOf(w[7])};
    }
    if (auto* r = static_cast<RwEmitterRotationRange*>(RwEmitterGetProperty(e, rwEMITTERPROPROTATION)))
    {
        if (!readWords(stream, w, 4)) return nullptr;
        *r = RwEmitterRotationRange{realOf(w[0]), realOf(w[1]), realOf(w[2]), realOf(w[3])};
    }
    if (auto* l = static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(e, rwEMITTERPROPBATCHLINK)))
    {
        if (!readWords(stream, w, 5)) return nullptr;
        l->updateMembers = w[0];
        l->emitMembers = w[1];
        l->srcBlend = w[2];
        l->destBlend = w[3];
        l->vertexAlpha = static_cast<RwBool>(w[4]);
    }
    return e;
}

// The registry chunk: every table and class of the plugin -------------------------

namespace
{
// Tells the kinds apart by the size of the particle header, as readTable does for the registry.
// The answer decides how sizes are converted when writing, so the two tests must stay in
// agreement.
bool isParticleTable(const RwPropertyTable* t)
{
    return t->count > 0 && t->sizes[0] == 16;
}

// Visitor that contributes 1 for its item; the totals returned by the ForAll functions serve as
// the counts in the registry.
template <class T> RwBool countOne(T*, void*)
{
    return 1;
}

// Passed through the untyped pointer of the ForAll functions: takes the stream to the visitors and
// brings back whether writing worked, since the return value of ForAll is not used for that.
struct RegistryWriter
{
    RwStream* stream;
    bool ok = true;
};

RwBool writeTable(RwPropertyTable* t, void* data)
{
    auto* w = static_cast<RegistryWriter*>(data);
    w->ok = RwPropertyTableStreamWrite(t, w->stream, isParticleTable(t) ? 0 : 1) != nullptr;
    return w->ok ? 1 : 0;
}

template <class Class> RwBool writeClass(Class* c, void* data)
{
    auto* w = static_cast<RegistryWriter*>(data);
    w->ok = classWrite(c, w->stream) != nullptr;
    return w->ok ? 1 : 0;
}

// Reads a count and that many chunks 0x25 through `read`.
template <class T, class F> bool readCounted(RwStream* stream, F read)
{
    RwUInt32 count = 0;
    if (!readWords(stream, &count, 1)) return false;
    for (RwUInt32 i = 0; i < count; ++i)
        if (readChunk<T>(stream, read) == nullptr) return false;
    return true;
}
} // namespace

// Payload of the registry chunk. The 16 bytes are the version and three counts; each class takes
// 12 + 8 bytes. One table of 4 properties with one class of each kind gives 16 + (12 + 40) + 40 =
// 108.
RwInt32 RwParticleSystemStreamGetSize()
{
    RwInt32 size = 16;
    RwPropertyTableForAll(
        [](RwPropertyTable* t, void* data) -> RwBool
        {
            *static_cast<RwInt32*>(data) += 12 + RwPropertyTableStreamGetSize(t);
            return 1;
        },
        &size);
    size += 20 * (RwParticleClassForAll(countOne<RwParticleClass>, nullptr) +
                  RwEmitterClassForAll(countOne<RwEmitterClass>, nullptr));
    return size;
}

// Writes the header, the version and then three counted lists: tables, particle classes, emitter
// classes. The number of entries must not change during the call, because the length in the header
// and the counts are taken at different moments.
RwBool RwParticleSystemStreamWrite(RwStream* stream)
{
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_PARTICLESYSTEMCHUNK,
                                        static_cast<RwUInt32>(RwParticleSystemStreamGetSize())) ==
        nullptr)
        return 0;
    RegistryWriter writer{stream};
    RwUInt32 words[2] = {rwPRTSTREAMVERSION,
                         static_cast<RwUInt32>(RwPropertyTableForAll(countOne<RwPropertyTable>, nullptr))};
    if (!writeWords(stream, words, 2)) return 0;
    RwPropertyTableForAll(writeTable, &writer);
    if (!writer.ok) return 0;
    words[0] = static_cast<RwUInt32>(RwParticleClassForAll(countOne<RwParticleClass>, nullptr));
    if (!writeWords(stream, words, 1)) return 0;
    RwParticleClassForAll(writeClass<RwParticleClass>, &writer);
    if (!writer.ok) return 0;
    words[0] = static_cast<RwUInt32>(RwEmitterClassForAll(countOne<RwEmitterClass>, nullptr));
    if (!writeWords(stream, words, 1)) return 0;
    RwEmitterClassForAll(writeClass<RwEmitterClass>, &writer);
    return writer.ok ? 1 : 0;
}

// Expects the chunk header to have been taken already and starts at the version word. The lists
// are read in the order they were written, and the first failure stops the rest.
RwBool RwParticleSystemStreamRead(RwStream* stream)
{
    RwUInt32 version = 0;
    if (!readWords(stream, &version, 1)) return 0;
    // Left set after the read: table chunks read on their own afterwards are
    // laid out for the registry's version.
    streamVersion = version;
    // The tables have to be in place before either list of classes, which looks them up by key.
    const bool ok =
        readCounted<RwPropertyTable>(
            stream, [&](RwUInt32 n) { return readTable(stream, n, TableKind::byFirstSize); }) &&
        readCounted<RwParticleClass>(
            stream, [&](RwUInt32 n) { return RwParticleClassStreamRead(stream, n); }) &&
        readCounted<RwEmitterClass>(
            stream, [&](RwUInt32 n) { return RwEmitterClassStreamRead(stream, n); });
    return ok ? 1 : 0;
}
