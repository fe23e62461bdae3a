// The special-effect manager: reads the stage's effect table, keeps one
// template link per effect and a pool of handles per effect, and hands a
// handle out whenever the game asks for an effect by number.
//
// Holders keep a handle only while SpecEffHandle::GetSerial still answers
// the serial seen when the effect was played: the manager stamps a new serial
// whenever it takes a handle back, after which the handle may play for
// somebody else.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/effectservices.h"
#include "src/effects/SpecEffLink.h"

#include <cstddef>
#include <string>
#include <vector>

struct RwMatrix;

// Handle slots of one table entry, and the largest serial.
constexpr int kSpecEffHandleSlots = 50;
constexpr RwUInt16 kSpecEffMaxSerial = 1000;
constexpr RwUInt16 kSpecEffUnstamped = 65535;
// The number that never plays.
constexpr RwInt32 kSpecEffNeverPlays = 201;

class SpecEffHandle
{
public:
    SpecEffHandle() = default;
    ~SpecEffHandle();
    SpecEffHandle(const SpecEffHandle&) = delete;
    SpecEffHandle& operator=(const SpecEffHandle&) = delete;

    // Not busy, a new empty link, serial unstamped.
    void Init(RwInt16 number);
    // Frees the link.
    void Release();

    void SetMatrix(const RwMatrix* matrix);
    void SetLoop();
    // Stops the effects (they fade by their own rules), frees the handle and
    // answers its new serial.
    RwUInt16 Stop();
    RwUInt16 GetSerial() const { return serial; }
    SpecEffLink* GetLink() const { return link; }
    void SetSerial(RwUInt16 value) { serial = value; }
    void SetBusy(RwInt32 flag) { busy = flag; }
    RwInt32 IsBusy() const { return busy; }

    // Read directly by the stage world.
    RwInt16 number = 0;
    RwInt32 busy = 0;
    SpecEffLink* link = nullptr;
    RwUInt16 serial = kSpecEffUnstamped;
};

// What the table reader takes from the running game; the one-argument load
// gathers it from the stage world and the game flow data.
struct SpecEffTableContext
{
    RwInt32 stageNumber = 0;
    RwInt32 character = 1; // 1 or 2
    RwInt32 language = 0;  // 0 to 6
};

class SpecEffMan
{
public:
    SpecEffMan() = default;
    ~SpecEffMan();
    SpecEffMan(const SpecEffMan&) = delete;
    SpecEffMan& operator=(const SpecEffMan&) = delete;

    // Reads the table for the current stage and makes the particle and
    // model-effect engines. A missing, empty or malformed table is refused
    // with a debug text and leaves an empty table (every request then fails).
    void LoadSpecEffTable(const char* path);
    // The same with the stage, character and language given; false when the
    // table was refused.
    bool LoadSpecEffTable(const char* path, const SpecEffTableContext& context);

    // One copy of the effect at the matrix (copied), or null: number 201
    // (silently), a number the table does not load, every handle busy.
    SpecEffHandle* PlaySpecEff(RwInt32 number, const RwMatrix* matrix);
    // Advances the effect engines and takes finished handles back.
    void Update(RwReal frameTime);
    // Model effects first, then particles over them.
    void Render();
    // Frees everything the load made, the two engines included.
    void Release();

    // The template of a table entry, or null.
    SpecEffLink* GetTemplateLink(int index) const;

    // The table as loaded.
    int GetEntryCount() const { return m_entryCount; }
    RwInt32 GetEffectNumber(int index) const;
    RwInt16 GetHandleCount(int index) const;
    RwInt16 GetMaximum(int index) const;
    SpecEffHandle* GetHandle(int index, int slot) const;
    RwInt16 GetSerialCounter() const { return m_serialCounter; }

private:
    struct Entry
    {
        RwInt32 number = -1;
        RwInt16 maximum = 0;
        RwInt16 handleCount = 0;
        SpecEffLink* templ = nullptr;
        SpecEffHandle** handles = nullptr; // kSpecEffHandleSlots slots
    };
    SpecEffHandle* NewHandle(Entry& entry);
    void NextSerial();

    int m_entryCount = 0;
    Entry* m_entries = nullptr;
    RwInt16 m_serialCounter = 0;
    bool m_ownsEngines = false;
};

// GetSpecEffMan and SetSpecEffMan: src/common/effectservices.h.

// --- The table file ----------------------------------------------------------

// Copies the text from the offset up to the next line feed (or the end) into
// the line, cut to its capacity and terminated, and answers the offset of
// that line feed (the length at the end); the next line starts one past it.
std::size_t ReadTableLine(char* line, std::size_t capacity, const char* text, std::size_t length,
                          std::size_t offset);

// Effects whose textures come from the language's folder.
bool IsLanguageEffect(RwInt32 number);

// The effect folder becomes the folder of the ".sev" path (up to and with its
// last backslash); the effect texture folder becomes that folder (flag 0) or
// the language folder's "SpecEff\" folder (flag 1), and the image search path.
void SetEffectTexturePath(const char* sevPath, RwInt32 flag);
const char* GetEffectFolder();
const char* GetEffectTextureFolder();

// One entry of a table as read for a stage: loaded or not, and what a loaded
// entry names.
struct SpecEffTableRow
{
    bool loaded = false;
    std::string sevPath;
    RwInt32 number = -1;
    RwInt16 maximum = 0;
};

// Reads a table text for the context's stage and character into rows, one
// per entry the table holds. False for a text without a count line; entries
// announced but missing, unusable link paths and maximums beyond the handle
// slots are reported through the debug output (the file name labels it).
bool ParseSpecEffTable(const char* text, std::size_t length, const SpecEffTableContext& context,
                       const char* fileName, std::vector<SpecEffTableRow>& rows);

// One entry of a table file, for the writer.
struct SpecEffTableEntry
{
    std::vector<RwInt32> stages; // -1 for every stage
    std::string sevPath;
    RwInt32 number = 0;
    RwInt32 maximum = 2;
};

// Writes a table file as the reader expects it: CR LF line ends, the first
// two stages after blanks and the others after commas. False when it cannot be
// written.
bool WriteSpecEffTable(const char* path, const std::vector<SpecEffTableEntry>& entries);
// The same into a text.
std::string FormatSpecEffTable(const std::vector<SpecEffTableEntry>& entries);
