/*
 * Reads the game's data from numbered pack files, or named files from loose ones when no pack is
 * mounted. ReadPackHeader loads the record table, MakePackKey and FindPackRecord choose a record,
 * and OpenPackFile opens the file it lies in. BeginPack then mounts the record's region of named
 * files and opens its object stream, from which VpkReader takes objects in their stored order,
 * until EndPack undoes both. The texture dictionaries need only the table and the open pack file.
 * All of this shares the one PackLayer below, without locks, so one pack is in use at a time and
 * calls must not overlap between threads.
 */
#include "src/framework/VPKlib.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwimagedict.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldstream.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/numparse.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/SceneSwitcher.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// An open file handle, made by PackOpen and deleted by PackClose. Either slot or file is set,
// never both; mountTag has a meaning only together with slot.
struct PackFile
{
    MemFileSlot* slot;      // pack mode
    std::uint32_t mountTag; // the mount the slot belongs to
    RwFile* file;           // loose mode
};

namespace
{
constexpr std::uint32_t kDictionaryPiece = 64000;
constexpr std::uint32_t kPlaceholderChunk = 2;
constexpr std::size_t kPackPathMax = 260;

struct PackLayer
{
    // True only while memFile exists, which is why PackOpen and PackExists use memFile without a
    // test.
    bool packMode = false;
    // While set, objects are read and destroyed at once, and opening a file from a mounted region
    // fails.
    bool discard = false;
    PackProgressHook hook = nullptr;
    RwStream* objectStream = nullptr;
    bool tableLoaded = false;
    PackRecord table[kPackRecordCount] = {};
    RwFile* indexFile = nullptr;
    RwFile* packFile = nullptr;
    std::string indexName;
    std::unique_ptr<MemFile> memFile;
    // Raised at each mount and at each unmounting of all regions. A handle that carries an older
    // value is stale, and its slot is not touched again.
    std::uint32_t mountTag = 0;
    bool begun = false;
    // Set by FindPackRecord and BeginPack, and kept after EndPack. The report of a mismatched
    // object takes the pack key from it.
    int recordIndex = kPackRecordNotFound;
    // The two owner dictionaries are borrowed. They are made current in LoadPackTexture and not
    // destroyed here.
    RwTexDictionary* ownerCommon = nullptr;
    RwTexDictionary* ownerLanguage = nullptr;
    PackTraceSink traceSink = nullptr;
    void* traceUser = nullptr;
};

PackLayer layer;

// Runs at each PackOpen and PackClose and between the pieces of a dictionary, so that the hook
// gets its turn during a long load.
void progress()
{
    if (layer.hook != nullptr) layer.hook();
}

// The entry and the strings in it may live on the caller's stack, as the met text of readObject
// does, so a sink that keeps them has to copy them.
void trace(PackTraceKind kind, const char* what, const char* name, bool found,
           const char* met = nullptr)
{
    if (layer.traceSink == nullptr) return;
    const PackTraceEntry entry{
        kind, what, name != nullptr ? name : "", layer.discard, found, GetCurrentStateId(), met};
    layer.traceSink(entry, layer.traceUser);
}

// What a chunk of the object stream holds, in words, for the reports of a
// read that met another object than it asked for.
void describeChunk(RwUInt32 type, char (&out)[32])
{
    const char* known = type == rwID_CLUMP             ? "clump"
                        : type == rwID_WORLD           ? "world"
                        : type == rwID_ANIMANIMATION   ? "animation"
                        : type == rwID_TEXDICTIONARY   ? "texture dictionary"
                        : type == rwID_PITEXDICTIONARY ? "texture dictionary"
                        : type == rwID_ATOMIC          ? "atomic"
                        : type == rwID_GEOMETRY        ? "geometry"
                        : type == rwID_FRAMELIST       ? "frame list"
                                                       : nullptr;
    if (known != nullptr)
        std::snprintf(out, sizeof(out), "%s", known);
    else
        std::snprintf(out, sizeof(out), "chunk 0x%x", static_cast<unsigned>(type));
}

void traceToFile(const PackTraceEntry& entry, void* user)
{
    const std::string line = FormatPackTraceEntry(entry);
    std::fprintf(static_cast<std::FILE*>(user), "%s\n", line.c_str());
    // Flushed line by line, so the entries written so far survive a crash.
    std::fflush(static_cast<std::FILE*>(user));
}

int currentLanguage()
{
    const GameFlowData* data = GetGameFlowData();
    return data != nullptr ? data->language : 0;
}

bool fitsFile(const RwFile* file, std::uint32_t offset, std::uint32_t size)
{
    // Added in 64 bits, because a 32-bit sum could wrap and pass: offset 0xFFFFFFF0 with size 0x20
    // would come out as 0x10.
    return file != nullptr && std::uint64_t{offset} + size <= file->size;
}

// Gives the memory file only to a handle of the current mount. Loose handles and stale ones get
// null; a stale one has no loose file either, so the operations below then report failure or end
// of file.
MemFile* liveMemFile(const PackFile* file)
{
    if (file == nullptr || file->slot == nullptr || layer.memFile == nullptr ||
        file->mountTag != layer.mountTag)
        return nullptr;
    return layer.memFile.get();
}

// Loads the whole dictionary into memory and parses it from there. A size of 0, meaning no
// dictionary, a range outside the file, a short read or a missing dictionary chunk gives null.
// Offsets above 0x7fffffff are refused because the seek takes a signed 32-bit offset.
RwTexDictionary* readDictionary(std::uint32_t offset, std::uint32_t size)
{
    if (size == 0 || !fitsFile(layer.packFile, offset, size) || offset > 0x7fffffffu)
        return nullptr;
    if (RwFileSeek(layer.packFile, static_cast<RwInt32>(offset), 0) != 0) return nullptr;
    std::unique_ptr<RwUInt8[]> bytes(new (std::nothrow) RwUInt8[size]);
    if (bytes == nullptr) return nullptr;
    progress();
    std::uint32_t done = 0;
    // The hook runs once before the loop and after each full piece. A dictionary of 150000 bytes
    // is read as 64000, 64000 and 22000, which makes three calls.
    while (done < size)
    {
        const std::uint32_t piece = std::min(kDictionaryPiece, size - done);
        if (RwFileRead(bytes.get() + done, 1, piece, layer.packFile) != piece) return nullptr;
        done += piece;
        if (piece == kDictionaryPiece) progress();
    }
    RwMemory memory{bytes.get(), size};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (stream == nullptr) return nullptr;
    RwTexDictionary* dict = nullptr;
    RwUInt32 length = 0;
    if (RwStreamFindChunk(stream, rwID_PITEXDICTIONARY, &length, nullptr))
    {
        // The limit keeps the reader inside this chunk even when the lengths stored within it are
        // wrong. It must be popped before the stream is used further.
        const RwUInt64 fence = _rwStreamLimitPush(stream, length);
        dict = RwTexDictionaryStreamReadImages(stream);
        _rwStreamLimitPop(stream, fence);
    }
    // The stream reads straight from bytes, so it is closed before the buffer goes out of scope.
    RwStreamClose(stream, nullptr);
    return dict;
}

// Reads the next chunk header of the object stream and the object in it when
// it has the wanted type. Anything else is stepped over whole so that the
// next read stays in the stored order.
template <typename T>
T* readObject(RwUInt32 wantedType, const char* what, const char* name, T* (*read)(RwStream*),
              RwBool (*destroy)(T*))
{
    // No pack begun, or a pack whose record has no object stream: the reader
    // gets nothing, as for a missing object.
    RwStream* stream = layer.objectStream;
    if (stream == nullptr)
    {
        trace(PackTraceKind::object, what, name, false);
        return nullptr;
    }
    RwChunkHeaderInfo header{};
    if (RwStreamReadChunkHeaderInfo(stream, &header) == nullptr)
    {
        trace(PackTraceKind::object, what, name, false);
        return nullptr;
    }
    // A placeholder holds the position of an object that the pack does not have. Skipping it uses
    // up this read, and the caller gets null just as for a missing object.
    if (header.type == kPlaceholderChunk)
    {
        RwStreamSkip(stream, header.length);
        trace(PackTraceKind::object, "placeholder", name, false);
        return nullptr;
    }
    if (header.type != wantedType)
    {
        // The loader and the pack disagree about the order: say so, and step
        // over the whole object so that the reads after it stay in order.
        char met[32];
        describeChunk(header.type, met);
        const PackRecord* record = GetPackRecord(layer.recordIndex);
        DebugPrintf("Pack %06u: reading %s \"%s\", met %s (%u bytes) in the object "
                    "stream; stepped over it\n",
                    record != nullptr ? static_cast<unsigned>(record->key) : 0u, what,
                    name != nullptr && *name != '\0' ? name : "no name", met,
                    static_cast<unsigned>(header.length));
        RwStreamSkip(stream, header.length);
        trace(PackTraceKind::object, what, name, false, met);
        return nullptr;
    }
    // Taken after the header, so start and the header's length mark the body of the chunk.
    // Finishing the chunk needs both, to leave the stream ready for the next read however much the
    // object's reader consumed.
    const RwUInt64 start = _rwStreamTell(stream);
    const RwUInt64 fence = _rwStreamLimitPush(stream, header.length);
    T* object = read(stream);
    _rwStreamLimitPop(stream, fence);
    // An object whose chunk cannot be finished is not handed out, since the reads after it could
    // no longer be relied on to start at a header.
    if (!_rwStreamFinishChunk(stream, start, header.length) && object != nullptr)
    {
        destroy(object);
        object = nullptr;
    }
    // Traced before the discard, so a discarded object is still recorded as found although the
    // caller gets null.
    trace(PackTraceKind::object, what, name, object != nullptr);
    if (object != nullptr && layer.discard)
    {
        destroy(object);
        object = nullptr;
    }
    return object;
}

RwBool destroyClump(RwClump* clump)
{
    return RwClumpDestroy(clump);
}

RwBool destroyWorld(RwWorld* world)
{
    return RwWorldDestroy(world);
}
} // namespace

// Decodes one record of 104 bytes, stored as little-endian 32-bit words; b must point to that
// many. In each pair the size comes before the offset.
PackRecord DecodePackRecord(const std::uint8_t* b)
{
    PackRecord r{};
    r.key = rwReadLE32(b + 0);
    r.regionSize = rwReadLE32(b + 4);
    r.regionOffset = rwReadLE32(b + 8);
    r.commonDictSize = rwReadLE32(b + 12);
    r.commonDictOffset = rwReadLE32(b + 16);
    r.spare20 = rwReadLE32(b + 20);
    r.objectStreamOffset = rwReadLE32(b + 24);
    r.spare28 = rwReadLE32(b + 28);
    r.spare32 = rwReadLE32(b + 32);
    r.packNumber = rwReadLE32(b + 36);
    for (int l = 0; l < kPackLanguageCount; ++l)
    {
        // The language pairs start at byte 40 and take 8 bytes each: language 3 has its size at 64
        // and its offset at 68. Seven of them end at 96, where the next field starts.
        r.language[l].size = rwReadLE32(b + 40 + 8 * l);
        r.language[l].offset = rwReadLE32(b + 44 + 8 * l);
    }
    r.spare96 = rwReadLE32(b + 96);
    r.spare100 = rwReadLE32(b + 100);
    return r;
}

const char* PackLanguageFolder(int language)
{
    static const char* const folders[kPackLanguageCount] = {
        "IF_ENG", "IF_JAP", "IF_SPAN", "IF_FREN", "IF_ITA", "IF_GER", "IF_CHINE"};
    // Null outside the range leaves the choice to the caller: LoadPackTexture falls back to
    // IF_ENG, while MakeLocalizedPath fails.
    if (language < 0 || language >= kPackLanguageCount) return nullptr;
    return folders[language];
}

// --- Pack set-up -------------------------------------------------------------

bool ReadPackHeader(const char* indexName)
{
    if (indexName == nullptr) return false;
    // Kept even when the open below fails, because PackExists takes the folder for loose files
    // from it.
    layer.indexName = indexName;
    if (layer.indexFile != nullptr) RwFileClose(layer.indexFile);
    layer.indexFile = RwFileOpen(indexName, "rb");
    if (layer.indexFile == nullptr)
    {
        DebugPrintf("Pack index %s cannot be opened\n", indexName);
        return false;
    }
    // A table that was loaded earlier is kept, even when another index name is given.
    // ClosePackFiles clears the flag and so makes the next call read it again.
    if (layer.tableLoaded) return true;
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[kPackIndexSize]);
    const RwUInt32 got = RwFileRead(bytes.get(), 1, kPackIndexSize, layer.indexFile);
    // A read shorter than kPackIndexSize is accepted as long as it covers the records. Otherwise
    // the table stays marked as not loaded and lookups find nothing.
    if (got < kPackRecordCount * kPackRecordSize)
    {
        DebugPrintf("Pack index %s is too short: %u bytes\n", indexName,
                    static_cast<unsigned>(got));
        return false;
    }
    for (int i = 0; i < kPackRecordCount; ++i)
        layer.table[i] = DecodePackRecord(bytes.get() + i * kPackRecordSize);
    layer.tableLoaded = true;
    return true;
}

// Builds the key from two digits each for the id, the variant and the character. Id 4 at stage 7
// with character 2 gives 040702. Parts that an id does not use stay 00, so id 11 gives 110000
// whatever is selected.
void MakePackKey(int id, const PackKeyInputs& in, char (&out)[16])
{
    int variant = 0, character = 0;
    switch (id)
    {
        case 2:
            variant = in.dateTheme == 3 ? 1 : in.dateTheme == 2 ? 2 : 0;
            break;
        case 3:
            character = in.selectedCharacter;
            break;
        case 4:
            variant = in.stageNumber;
            character = in.selectedCharacter;
            break;
        case 17:
            // A date theme replaces the loading variant and drops the character: theme 3 gives
            // 170100. Without one, a loading variant of 0 and character 2 give 170102, and any
            // other variant gives 170202.
            if (in.dateTheme == 3 || in.dateTheme == 2)
                variant = in.dateTheme == 3 ? 1 : 2;
            else
            {
                variant = in.loadingVariant != 0 ? 2 : 1;
                character = in.selectedCharacter;
            }
            break;
        case 21:
        case 25:
            character = in.selectedCharacter;
            break;
        default:
            break;
    }
    std::snprintf(out, sizeof(out), "%02d%02d%02d", id, variant, character);
}

// Without flow data the character and the stage number stay 0.
PackKeyInputs CurrentPackKeyInputs()
{
    PackKeyInputs in{GetDateTheme(), GetLoadingVariant(), 0, 0};
    if (const GameFlowData* data = GetGameFlowData())
    {
        in.selectedCharacter = data->selectedCharacter;
        in.stageNumber = data->stageNumber;
    }
    return in;
}

void MakePackKey(int id, char (&out)[16])
{
    MakePackKey(id, CurrentPackKeyInputs(), out);
}

int FindPackRecord(std::uint32_t key)
{
    // Reset before the search, so a failed lookup does not leave the record of an earlier pack
    // selected.
    layer.recordIndex = kPackRecordNotFound;
    if (!layer.tableLoaded) return kPackRecordNotFound;
    for (int i = 0; i < kPackRecordCount; ++i)
        if (layer.table[i].key == key)
        {
            layer.recordIndex = i;
            return i;
        }
    DebugPrintf("Pack key %06u is not in the pack index\n", static_cast<unsigned>(key));
    return kPackRecordNotFound;
}

// The range check that the record readers here rely on: a bad index or an unloaded table gives
// null, so they can pass on a failed lookup untested.
const PackRecord* GetPackRecord(int recordIndex)
{
    if (!layer.tableLoaded || recordIndex < 0 || recordIndex >= kPackRecordCount) return nullptr;
    return &layer.table[recordIndex];
}

int PackRecordFile(int recordIndex)
{
    const PackRecord* r = GetPackRecord(recordIndex);
    // A number that does not fit an int would turn negative in the cast, so it is reported as -1,
    // like a missing record.
    if (r == nullptr || r->packNumber > 0x7fffffffu) return -1;
    return static_cast<int>(r->packNumber);
}

bool OpenPackFile(int packNumber)
{
    // The previous pack file is closed even if the new one cannot be opened. An object stream
    // still open reads from that file, so EndPack has to come before the next OpenPackFile.
    if (layer.packFile != nullptr)
    {
        RwFileClose(layer.packFile);
        layer.packFile = nullptr;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "V%i.OSK", packNumber);
    layer.packFile = RwFileOpen(name, "rb");
    if (layer.packFile == nullptr) DebugPrintf("Pack file %s cannot be opened\n", name);
    return layer.packFile != nullptr;
}

RwTexDictionary* ReadPackCommonTexDict(int recordIndex)
{
    const PackRecord* r = GetPackRecord(recordIndex);
    if (r == nullptr) return nullptr;
    return readDictionary(r->commonDictOffset, r->commonDictSize);
}

RwTexDictionary* ReadPackLanguageTexDict(int recordIndex, int language)
{
    const PackRecord* r = GetPackRecord(recordIndex);
    if (r == nullptr || language < 0 || language >= kPackLanguageCount) return nullptr;
    return readDictionary(r->language[language].offset, r->language[language].size);
}

RwTexDictionary* ReadPackLanguageTexDict(int recordIndex)
{
    return ReadPackLanguageTexDict(recordIndex, currentLanguage());
}

bool MountPackRegionByRecord(int recordIndex)
{
    const PackRecord* r = GetPackRecord(recordIndex);
    if (r == nullptr || layer.packFile == nullptr) return false;
    // Remembered so that a failed mount removes only a memory file made by this call and leaves
    // one with earlier regions alone.
    const bool created = layer.memFile == nullptr;
    if (created) layer.memFile = std::make_unique<MemFile>();
    char name[16];
    std::snprintf(name, sizeof(name), "%06u", static_cast<unsigned>(r->key));
    bool mounted = false;
    // Mounting an empty image still turns pack mode on. Opening a name then fails inside the pack
    // instead of falling through to a loose file.
    if (r->regionSize == 0)
    {
        // A pack without named files: an empty region.
        std::unique_ptr<std::uint8_t[]> empty(new std::uint8_t[kMemFileTrailerSize]());
        mounted = layer.memFile->MountImage(std::move(empty), kMemFileTrailerSize, name);
    }
    else
        mounted = layer.memFile->Mount(layer.packFile, r->regionOffset, r->regionSize, name);
    if (!mounted)
    {
        DebugPrintf("Pack %06u: the file region does not fit its pack file\n",
                    static_cast<unsigned>(r->key));
        if (created) layer.memFile.reset();
        return false;
    }
    // Handles opened before this mount become stale here, even though the memory file may be the
    // same one.
    ++layer.mountTag;
    layer.packMode = true;
    return true;
}

void UnmountAllPackRegions()
{
    if (layer.memFile != nullptr) layer.memFile->UnmountAll();
    // Destroys the memory file the slots belong to. The new tag on the next line keeps old handles
    // from matching a later mount.
    layer.memFile.reset();
    ++layer.mountTag;
    layer.packMode = false;
}

bool UnmountPackRegionByName(const char* name)
{
    return layer.memFile != nullptr && layer.memFile->UnmountByName(name);
}

// Needs OpenPackFile first, and EndPack before the next BeginPack, since packs do not nest. On
// failure nothing stays mounted and begun stays false, so EndPack must not be called then.
RwStream* BeginPack(int recordIndex)
{
    POMEL_ASSERT(!layer.begun);
    const PackRecord* r = GetPackRecord(recordIndex);
    if (r == nullptr || layer.packFile == nullptr) return nullptr;
    if (r->objectStreamOffset > layer.packFile->size || r->objectStreamOffset > 0x7fffffffu)
    {
        DebugPrintf("Pack %06u: the object stream lies outside its pack file\n",
                    static_cast<unsigned>(r->key));
        return nullptr;
    }
    if (!MountPackRegionByRecord(recordIndex)) return nullptr;
    RwStream* stream = nullptr;
    // The seek comes after the mount because both work on the same file, and the stream starts
    // wherever the file then stands.
    if (RwFileSeek(layer.packFile, static_cast<RwInt32>(r->objectStreamOffset), 0) == 0)
        stream = RwStreamOpen(rwSTREAMFILE, rwSTREAMREAD, layer.packFile);
    if (stream == nullptr)
    {
        UnmountAllPackRegions();
        return nullptr;
    }
    layer.objectStream = stream;
    layer.recordIndex = recordIndex;
    layer.begun = true;
    return stream;
}

void EndPack()
{
    POMEL_ASSERT(layer.begun);
    // Closing the stream leaves the pack file open, so another record in the same file can be
    // begun without opening it again.
    if (layer.objectStream != nullptr) RwStreamClose(layer.objectStream, nullptr);
    layer.objectStream = nullptr;
    UnmountAllPackRegions();
    layer.begun = false;
}

// Belongs after EndPack, because an open object stream still reads from the pack file closed here.
void ClosePackFiles()
{
    layer.tableLoaded = false;
    if (layer.packFile != nullptr) RwFileClose(layer.packFile);
    if (layer.indexFile != nullptr) RwFileClose(layer.indexFile);
    layer.packFile = nullptr;
    layer.indexFile = nullptr;
}

bool PackModeOn()
{
    return layer.packMode;
}

const MemFile* PackMemFiles()
{
    return layer.memFile.get();
}

void SetPackProgressHook(PackProgressHook hook)
{
    layer.hook = hook;
}

PackProgressHook GetPackProgressHook()
{
    return layer.hook;
}

// --- File operations ---------------------------------------------------------

PackFile* PackOpen(const char* name, const char* mode)
{
    progress();
    if (name == nullptr || mode == nullptr) return nullptr;
    if (layer.packMode)
    {
        MemFileSlot* slot = layer.discard ? nullptr : layer.memFile->Open(name, true);
        trace(PackTraceKind::file, "pack", name, slot != nullptr);
        if (slot == nullptr) return nullptr;
        return new PackFile{slot, layer.mountTag, nullptr};
    }
    RwFile* file = RwFileOpen(name, mode);
    trace(PackTraceKind::file, "loose", name, file != nullptr);
    if (file == nullptr) return nullptr;
    return new PackFile{nullptr, 0, file};
}

PackFile* PackOpenLocalized(const char* folder, const char* name, const char* mode)
{
    char path[kPackPathMax];
    if (!MakeLocalizedPath(path, sizeof(path), folder, name, currentLanguage())) return nullptr;
    return PackOpen(path, mode);
}

void PackClose(PackFile* file)
{
    progress();
    if (file == nullptr) return;
    // For a stale handle neither branch applies. Its slot went away with its mount, so only the
    // handle itself is deleted.
    if (MemFile* mem = liveMemFile(file))
        mem->Close(file->slot);
    else if (file->file != nullptr)
        RwFileClose(file->file);
    delete file;
}

std::uint32_t PackRead(void* buffer, std::uint32_t size, std::uint32_t count, PackFile* file)
{
    if (buffer == nullptr || file == nullptr) return 0;
    // The result counts whole items and not bytes, so callers that want bytes pass a size of 1.
    if (MemFile* mem = liveMemFile(file)) return mem->Read(buffer, size, count, file->slot);
    if (file->file == nullptr) return 0;
    return RwFileRead(buffer, size, count, file->file);
}

char* PackGets(char* buffer, int capacity, PackFile* file)
{
    if (buffer == nullptr || file == nullptr || capacity < 2) return nullptr;
    if (MemFile* mem = liveMemFile(file)) return mem->Gets(buffer, capacity, file->slot);
    if (file->file == nullptr) return nullptr;
    // A loose file is read a block at a time and what lies past the line is given back. With
    // "ab\r\ncd" six bytes are read, the carriage return is dropped, the line "ab\n" is returned
    // and the file moves back by 2 to the "c". The newline stays in the line, and a line longer
    // than the buffer comes back in parts.
    const RwUInt32 got = RwFileRead(buffer, 1, static_cast<RwUInt32>(capacity - 1), file->file);
    if (got == 0) return nullptr;
    RwUInt32 n = got;
    for (RwUInt32 i = 0; i < n; ++i)
    {
        if (buffer[i] == '\r' && i + 1 < n && buffer[i + 1] == '\n')
        {
            std::memmove(buffer + i, buffer + i + 1, n - i - 1);
            --n;
        }
        if (buffer[i] == '\n')
        {
            // Give back what was read past the line: the bytes after it in
            // the buffer, counting the carriage return that was dropped.
            const RwUInt32 consumedFromBuffer = i + 1;
            const RwInt32 back = static_cast<RwInt32>(n - consumedFromBuffer);
            if (back > 0) RwFileSeek(file->file, -back, 1);
            buffer[i + 1] = '\0';
            return buffer;
        }
    }
    buffer[n] = '\0';
    return buffer;
}

char16_t* PackGetws(char16_t* buffer, int capacity, PackFile* file)
{
    if (buffer == nullptr || file == nullptr || capacity < 2) return nullptr;
    if (MemFile* mem = liveMemFile(file)) return mem->Getws(buffer, capacity, file->slot);
    if (file->file == nullptr) return nullptr;
    int n = 0;
    while (n < capacity - 1)
    {
        RwUInt8 b[2];
        if (RwFileRead(b, 2, 1, file->file) != 1)
        {
            if (n == 0) return nullptr;
            break;
        }
        const char16_t c = static_cast<char16_t>(b[0] | (b[1] << 8));
        // Unlike in PackGets the newline is consumed but not stored, so an empty line gives an
        // empty string. Null means that the file ended before any character. A carriage return is
        // kept.
        if (c == u'\n' || c == 0) break;
        buffer[n++] = c;
    }
    buffer[n] = 0;
    return buffer;
}

char16_t PackGetwc(PackFile* file)
{
    if (file == nullptr) return 0;
    if (MemFile* mem = liveMemFile(file)) return mem->Getwc(file->slot);
    if (file->file == nullptr) return 0xFFFF;
    RwUInt8 b[2];
    if (RwFileRead(b, 2, 1, file->file) != 1) return 0xFFFF;
    const char16_t c = static_cast<char16_t>(b[0] | (b[1] << 8));
    // A newline is returned as 0, the same as a stored zero or a null handle, while the end of the
    // file gives 0xFFFF.
    return c == u'\n' ? 0 : c;
}

std::int32_t PackTell(PackFile* file)
{
    if (file == nullptr) return -1;
    if (MemFile* mem = liveMemFile(file)) return mem->Tell(file->slot);
    if (file->file == nullptr) return -1;
    return RwFileTell(file->file);
}

std::uint32_t PackGetSize(PackFile* file)
{
    if (file == nullptr) return 0;
    if (MemFile* mem = liveMemFile(file)) return mem->GetSize(file->slot);
    if (file->file == nullptr) return 0;
    // Sizes beyond 32 bits are capped and not wrapped, so a huge file does not look small.
    return file->file->size > 0xffffffffu ? 0xffffffffu
                                          : static_cast<std::uint32_t>(file->file->size);
}

int PackSeek(PackFile* file, std::int32_t offset, int origin)
{
    if (file == nullptr) return 1;
    if (MemFile* mem = liveMemFile(file)) return mem->Seek(file->slot, offset, origin);
    if (file->file == nullptr) return 1;
    // Turns the result into 0 for success and 1 for failure, the value the guards above return for
    // an unusable handle.
    return RwFileSeek(file->file, offset, origin) == 0 ? 0 : 1;
}

bool PackEof(PackFile* file)
{
    if (file == nullptr) return true;
    if (MemFile* mem = liveMemFile(file)) return mem->AtEnd(file->slot);
    if (file->file == nullptr) return true;
    return RwFileAtEnd(file->file) != 0;
}

std::uint64_t PackGetPosition64(PackFile* file)
{
    const std::int32_t position = PackTell(file);
    // The -1 of a failed PackTell becomes 0, so a failure looks like the start of the file.
    return position < 0 ? 0 : static_cast<std::uint64_t>(position);
}

const std::uint8_t* PackGetMemData(PackFile* file)
{
    // Hands out the slot's own pointer without a copy. It must not be used after the region is
    // unmounted, and a loose handle has none.
    return liveMemFile(file) != nullptr ? file->slot->data : nullptr;
}

bool PackExists(const char* name)
{
    if (name == nullptr) return false;
    // Unlike PackOpen this ignores the discard flag, so a name can exist here and still fail to
    // open.
    if (layer.packMode) return layer.memFile->Lookup(name, nullptr, nullptr);
    // Loose files are looked for beside the index file.
    std::string path = layer.indexName;
    const std::size_t slash = path.find_last_of("\\/");
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    path += name;
    RwFile* file = RwFileOpen(path.c_str(), "rb");
    if (file == nullptr) return false;
    RwFileClose(file);
    return true;
}

PackBuffer* PackReadWhole(const char* name)
{
    PackFile* file = PackOpen(name, "rb");
    if (file == nullptr) return nullptr;
    const std::uint32_t size = PackGetSize(file);
    PackBuffer* buffer = nullptr;
    // An empty file, a failed allocation and a short read all return null, so a buffer that is
    // returned is complete. The caller releases it with PackFreeWhole.
    if (size != 0)
    {
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
        if (bytes != nullptr && PackRead(bytes.get(), 1, size, file) == size)
            buffer = new PackBuffer{bytes.release(), size};
    }
    PackClose(file);
    return buffer;
}

PackBuffer* PackReadWholeLocalized(const char* name)
{
    char path[kPackPathMax];
    if (!MakeLocalizedPath(path, sizeof(path), "", name, currentLanguage())) return nullptr;
    return PackReadWhole(path);
}

void PackFreeWhole(PackBuffer* buffer)
{
    if (buffer == nullptr) return;
    // start must still be the pointer that PackReadWhole set; one that was moved along while
    // parsing cannot be deleted.
    delete[] buffer->start;
    delete buffer;
}

void PackPreload(const char*) {}

bool MakeLocalizedPath(char* out, std::size_t capacity, const char* folder, const char* name,
                       int language)
{
    if (out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    const char* languageFolder = PackLanguageFolder(language);
    if (languageFolder == nullptr || folder == nullptr || name == nullptr) return false;
    const int n = std::snprintf(out, capacity, "%s%s\\%s", folder, languageFolder, name);
    // snprintf returns the length it needed, so a value of capacity or more means the path was
    // cut. It is emptied, because a shortened path could name another file.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity)
    {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool MakePackFolderName(char* out, std::size_t capacity, const char* state, int character)
{
    if (out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    if (state == nullptr) return false;
    struct Group
    {
        const char* folder;
        const char* names[6];
    };
    static const Group groups[] = {
        {"PK_TITLE", {"SELLAN", "CHAR1", "CHAR2", "SELCHAR", "TITLE"}},
        {"PK_HOME", {"ANIM", "CLOTHING", "DOCTOR", "INTROWIX", "MUSIC", "OPTION"}},
        {"PK_LOAD", {"LOAD1K", "LOAD2K", "LOAD1B", "LOAD2B", "LOAD_BIR", "LOAD_CHR"}},
        {"PK_OTHER", {"FAIL", "RANKING", "MEMSAVE", "MEMLOAD", "SELSTAGE", "SELNPC"}},
    };
    int n = -1;
    // Stage states are an S and two digits. The tests run from left to right and stop at the
    // terminator, so a short name is not read past its end.
    if (state[0] == 'S' && state[1] >= '0' && state[1] <= '1' && state[2] >= '0' &&
        state[2] <= '9' && state[3] == '\0')
    {
        const int stage = (state[1] - '0') * 10 + (state[2] - '0');
        // S07 with character 2 gives PK_STGB1\S07, and S12 with another character gives
        // PK_STGK2\S12. S17 to S19 pass the digit test but are refused here.
        if (stage > 16) return false;
        const char* stageFolder = character == 2 ? "PK_STGB" : "PK_STGK";
        n = std::snprintf(out, capacity, "%s%d\\%s", stageFolder, stage <= 9 ? 1 : 2, state);
    }
    else
        for (const Group& g : groups)
            for (const char* candidate : g.names)
                if (candidate != nullptr && std::strcmp(candidate, state) == 0)
                    n = std::snprintf(out, capacity, "%s\\%s", g.folder, state);
    if (n < 0 || static_cast<std::size_t>(n) >= capacity)
    {
        out[0] = '\0';
        return false;
    }
    return true;
}

// --- Object stream and textures ----------------------------------------------

VpkReader& VpkReader::Instance()
{
    // The reader's methods work on the shared layer, so this one instance always sees the pack
    // that was begun last.
    static VpkReader reader;
    return reader;
}

RwClump* VpkReader::ReadClump(const char* name)
{
    return readObject<RwClump>(rwID_CLUMP, "clump", name, RwClumpStreamRead, destroyClump);
}

RwAnimation* VpkReader::ReadAnimation(const char* name)
{
    // Without a pack this returns before readObject and leaves no trace entry, whereas ReadClump
    // records a missing object.
    if (layer.objectStream == nullptr) return nullptr;
    return readObject<RwAnimation>(rwID_ANIMANIMATION, "animation", name, RwAnimationStreamRead,
                                   RwAnimationDestroy);
}

bool VpkReader::PeekObjectType(std::uint32_t& type) const
{
    // The object stream is a file stream over the pack file: the header is
    // read from the file and the file moved back by what was read, so the
    // stream's own count of bytes stays true.
    RwStream* stream = layer.objectStream;
    constexpr RwUInt32 headerSize = 12;
    RwUInt64 left = 0;
    if (stream == nullptr || stream->type != rwSTREAMFILE || !_rwStreamBytesLeft(stream, &left) ||
        left < headerSize)
        return false;
    RwUInt8 header[headerSize];
    const RwUInt32 got = RwFileRead(header, 1, headerSize, stream->Type.file);
    // Moves back by what was really read, so a short read does not shift the stream either. A call
    // therefore never uses up an object.
    if (got > 0) RwFileSeek(stream->Type.file, -static_cast<RwInt32>(got), 1);
    if (got != headerSize) return false;
    // The type is the first of the three words in a chunk header.
    type = rwReadLE32(header);
    return true;
}

RwWorld* VpkReader::ReadWorld()
{
    return readObject<RwWorld>(rwID_WORLD, "world", "", RwWorldStreamRead, destroyWorld);
}

void VpkReader::SetDiscard(bool discard)
{
    layer.discard = discard;
}

bool VpkReader::GetDiscard() const
{
    return layer.discard;
}

bool VpkReader::IsBegun() const
{
    return layer.begun;
}

int VpkReader::RecordIndex() const
{
    return layer.recordIndex;
}

void SetPackTextureOwner(RwTexDictionary* common, RwTexDictionary* language)
{
    // Only the pointers are stored, so the owner has to replace them before it destroys the
    // dictionaries.
    layer.ownerCommon = common;
    layer.ownerLanguage = language;
}

RwTexture* LoadPackTexture(const char* name)
{
    // The language dictionary is searched first, and the language's folder serves for a picture it
    // does not hold. Afterwards the common dictionary is current, whatever was current before the
    // call.
    RwTexDictionarySetCurrent(layer.ownerLanguage);
    char folder[32];
    std::snprintf(folder, sizeof(folder), "%s\\", PackLanguageFolder(currentLanguage()) != nullptr
                                                       ? PackLanguageFolder(currentLanguage())
                                                       : "IF_ENG");
    RwImageSetSearchPath(folder);
    RwTexture* texture = RwTextureRead(name, "");
    RwTexDictionarySetCurrent(layer.ownerCommon);
    trace(PackTraceKind::texture, "texture", name, texture != nullptr);
    return texture;
}

// --- Trace -------------------------------------------------------------------

void SetPackTrace(PackTraceSink sink, void* user)
{
    layer.traceSink = sink;
    layer.traceUser = user;
}

// The file stays the caller's: pass null here before closing it, or the next entry is written to a
// closed file.
void SetPackTraceFile(std::FILE* file)
{
    if (file == nullptr)
        SetPackTrace(nullptr, nullptr);
    else
        SetPackTrace(traceToFile, file);
}

std::string FormatPackTraceEntry(const PackTraceEntry& e)
{
    const char* kind = e.kind == PackTraceKind::object ? "object"
                       : e.kind == PackTraceKind::file ? "file"
                                                       : "texture";
    // Only the short leading fields go through the fixed buffer. The name is appended to the
    // string, so its length does not matter. A line reads like "4 object clump discard=0 missing
    // (met world) TREE".
    char head[160];
    std::snprintf(head, sizeof(head), "%d %s %s discard=%d %s ", e.stateId, kind,
                  e.what != nullptr ? e.what : "", e.discard ? 1 : 0,
                  e.found ? "found" : "missing");
    std::string line = head;
    if (e.met != nullptr) line += std::string("(met ") + e.met + ") ";
    return line + (e.name != nullptr ? e.name : "");
}
