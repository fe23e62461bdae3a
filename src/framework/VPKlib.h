// The pack layer, through which the game reads all of its data.
//
// The index "HEADER.OSK" holds 85 records of 104 bytes (then 4 bytes that are
// not read); each names a pack file "V%i.OSK" and the places in it of its
// texture dictionaries, its object stream and its file region. While a pack is
// begun (pack mode) the file operations read the named files of its region
// from memory; at all other times they read loose files through the engine's
// file systems. Every count, offset and size of the index, the pack and the
// region is checked against the file before use; what does not fit is refused
// with an error.
#pragma once

#include "src/framework/MemFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct RwAnimation;
struct RwClump;
struct RwStream;
struct RwTexDictionary;
struct RwTexture;
struct RwWorld;

constexpr int kPackRecordCount = 85;
constexpr std::uint32_t kPackRecordSize = 104;
constexpr std::uint32_t kPackIndexSize = 8844;
constexpr int kPackLanguageCount = 7;
// FindPackRecord's answer when no record has the key.
constexpr int kPackRecordNotFound = kPackRecordCount;

struct PackRecord
{
    std::uint32_t key; // the six-digit pack key as a number
    std::uint32_t regionSize;
    std::uint32_t regionOffset;
    std::uint32_t commonDictSize;
    std::uint32_t commonDictOffset;
    std::uint32_t spare20;
    std::uint32_t objectStreamOffset;
    std::uint32_t spare28;
    std::uint32_t spare32;
    std::uint32_t packNumber; // the pack is "V%i.OSK"
    struct
    {
        std::uint32_t size; // 0: the pack has no dictionary for the language
        std::uint32_t offset;
    } language[kPackLanguageCount];
    std::uint32_t spare96;
    std::uint32_t spare100;
};

// Decodes one 104-byte record.
PackRecord DecodePackRecord(const std::uint8_t* bytes);

// An open file of the pack layer; callers never look inside.
struct PackFile;

// A whole file in memory; length is never 0. No terminator is added.
struct PackBuffer
{
    std::uint8_t* start;
    std::uint32_t length;
};

// The language folders "IF_ENG" to "IF_CHINE" (0 to 6); null outside.
const char* PackLanguageFolder(int language);

// --- Pack set-up -----------------------------------------------------------

// Opens the index and keeps it open; reads the table when none is loaded.
// False when the index cannot be opened or is shorter than its records.
bool ReadPackHeader(const char* indexName);

// What the pack key of a state depends on.
struct PackKeyInputs
{
    int dateTheme;         // 1 ordinary, 2 year's end, 3 early November
    int loadingVariant;    // the loading overlay's variant byte
    int selectedCharacter; // 1 or 2, 0 before the choice
    int stageNumber;
};
// The six-digit key text of a state ("%02d%02d%02d" of id, variant and
// character) into out.
void MakePackKey(int stateId, const PackKeyInputs& inputs, char (&out)[16]);
// The same with the running game's values (GameFlowData, date theme, loading
// variant byte).
void MakePackKey(int stateId, char (&out)[16]);
PackKeyInputs CurrentPackKeyInputs();

// The first record with the key, or kPackRecordNotFound (also when no table is
// loaded); stored in the reader.
int FindPackRecord(std::uint32_t key);
// The record, or null for an index outside the table or without a table.
const PackRecord* GetPackRecord(int recordIndex);
// The record's pack file number, or -1 for a bad index.
int PackRecordFile(int recordIndex);
// Opens "V%i.OSK" and keeps it open. False when it cannot be opened.
bool OpenPackFile(int packNumber);
// The record's dictionaries, or null: no dictionary (size 0), a bad record,
// a dictionary outside the pack file, a short read, or bytes that are not a
// texture dictionary.
RwTexDictionary* ReadPackCommonTexDict(int recordIndex);
RwTexDictionary* ReadPackLanguageTexDict(int recordIndex); // current language
RwTexDictionary* ReadPackLanguageTexDict(int recordIndex, int language);
// Mounts the record's file region (pack mode on) and opens the object
// stream. Null, with nothing begun, when the record, the region or the
// object stream's offset does not fit the pack file.
RwStream* BeginPack(int recordIndex);
// Closes the object stream and unmounts every region (pack mode off).
void EndPack();
// Frees the table and closes the pack file and the index.
void ClosePackFiles();

// The memory-file wrappers of the pack layer.
bool MountPackRegionByRecord(int recordIndex);
void UnmountAllPackRegions();
bool UnmountPackRegionByName(const char* name);

bool PackModeOn();
// The memory files of the begun pack (null when none), for tools that list
// a region's directory.
const MemFile* PackMemFiles();
// Runs at every progress step of pack reading (null for none).
using PackProgressHook = void (*)();
void SetPackProgressHook(PackProgressHook hook);
PackProgressHook GetPackProgressHook();

// --- File operations -------------------------------------------------------

PackFile* PackOpen(const char* name, const char* mode);
PackFile* PackOpenLocalized(const char* folder, const char* name, const char* mode);
void PackClose(PackFile* file);
std::uint32_t PackRead(void* buffer, std::uint32_t size, std::uint32_t count, PackFile* file);
// One text line: in pack mode without its ending; from a loose file with its
// line feed (a carriage return before it dropped). Null at the end.
char* PackGets(char* buffer, int capacity, PackFile* file);
// One 16-bit text line, always terminated: in pack mode without its ending;
// from a loose file up to its line feed or 0 character. Null at the end.
char16_t* PackGetws(char16_t* buffer, int capacity, PackFile* file);
// Pack mode: the next character, 0 at the end. Loose: 0 for a line feed or a
// 0 character, 0xFFFF at the end.
char16_t PackGetwc(PackFile* file);
std::int32_t PackTell(PackFile* file);
std::uint32_t PackGetSize(PackFile* file);
// Answers 0 when moved.
int PackSeek(PackFile* file, std::int32_t offset, int origin);
bool PackEof(PackFile* file);
std::uint64_t PackGetPosition64(PackFile* file);
// Pack mode: the file's bytes in the region; null for a loose file.
const std::uint8_t* PackGetMemData(PackFile* file);
bool PackExists(const char* name);

// Null when the file is missing or empty, or a read comes up short.
PackBuffer* PackReadWhole(const char* name);
PackBuffer* PackReadWholeLocalized(const char* name);
void PackFreeWhole(PackBuffer* buffer);
void PackPreload(const char* name);

// "%s%s\%s" of folder, the language folder and name into out. False when the
// language is not 0 to 6 or the text does not fit (out is then "").
bool MakeLocalizedPath(char* out, std::size_t capacity, const char* folder, const char* name,
                       int language);
// The loose-file folder of a state's pack ("PK_TITLE\TITLE", "PK_STGK1\S03",
// ...); false for a name without one.
bool MakePackFolderName(char* out, std::size_t capacity, const char* stateName, int character);

// --- Object stream and textures --------------------------------------------

class VpkReader
{
public:
    static VpkReader& Instance();

    // The next object of the begun pack's stream, in the order stored; the
    // name only labels the request. Null for a placeholder (chunk type 2),
    // for a chunk of another kind (reported in the debug text and the trace,
    // and stepped over whole, so that the next read stays in order), at the
    // end of the stream, for refused data, and for everything read while
    // discarding (destroyed at once).
    RwClump* ReadClump(const char* name);
    // The same for an animation; null too when no pack is begun.
    RwAnimation* ReadAnimation(const char* name);
    // The chunk type of the next object of the begun pack's stream, leaving
    // the stream where it is (nothing is read, traced or discarded). False
    // when no pack is begun or no whole chunk header is left.
    bool PeekObjectType(std::uint32_t& type) const;
    RwWorld* ReadWorld();
    // Discarding: objects read are destroyed and PackOpen fails.
    void SetDiscard(bool discard);
    bool GetDiscard() const;

    bool IsBegun() const;
    int RecordIndex() const;
};

// The dictionaries LoadPackTexture reads from: those of the current pack
// owner (the state whose pack was opened last).
void SetPackTextureOwner(RwTexDictionary* common, RwTexDictionary* language);
// The texture from the owner's language dictionary, or where the engine's
// search finds it, with the current language folder as the image path.
RwTexture* LoadPackTexture(const char* name);

// --- Trace -----------------------------------------------------------------

enum class PackTraceKind
{
    object,  // what: "clump", "animation", "world", "placeholder"
    file,    // what: "pack" or "loose"
    texture, // what: "texture"
};

struct PackTraceEntry
{
    PackTraceKind kind;
    const char* what;
    const char* name;
    bool discard;
    bool found;
    int stateId; // the current game state, 1 for none
    // An object read that met another kind of object: what the stream held
    // there ("world", "texture dictionary", "chunk 0x1f"); null otherwise.
    const char* met = nullptr;
};

// Receives every object read, file opened and texture looked up through the
// pack layer; null switches tracing off.
using PackTraceSink = void (*)(const PackTraceEntry& entry, void* user);
void SetPackTrace(PackTraceSink sink, void* user);
// One line per entry into the file (null switches tracing off).
void SetPackTraceFile(std::FILE* file);
// "22 object clump discard=0 found models\a.dff", and for a read that met
// another object "22 object clump discard=0 missing (met world) models\a.dff"
std::string FormatPackTraceEntry(const PackTraceEntry& entry);
