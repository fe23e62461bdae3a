// The save file "VOSK-ZQ.vav" in the working folder: the option block and
// three save slots, 984 bytes of 32-bit little-endian values, read and
// written whole.
//
// A file of any length is read as far as it goes and reads as zeros after
// its end; bytes beyond 984 are not read. Nothing in the file is checked:
// every value is copied as it stands. A write replaces the whole file through
// a temporary file beside it, so that a failed write leaves the previous file
// as it was and is reported to the caller.
#pragma once

#include "src/framework/ProgressRecord.h"

#include <cstddef>
#include <cstdint>

constexpr const char* kSaveFileName = "VOSK-ZQ.vav";
constexpr std::size_t kSaveFileBytes = 984;
constexpr int kSaveSlots = 3;
// Offsets of the option block and of slot n: 36 + 316 n.
constexpr std::size_t kSaveSlotOffset = kOptionBlockBytes;

// Results of the save manager.
constexpr int kMemCardWriteFailed = 0; // the file could not be written; the old one is kept
constexpr int kMemCardOk = 1;
constexpr int kMemCardNoFile = 5;    // the file does not exist (or cannot be read)
constexpr int kMemCardCreated = 100; // there was no file; an empty one was made

// What the save screens are told of the place the save file lives in.
constexpr int kCardReady = 1;
constexpr int kCardMissing = 2;     // the save folder cannot be written
constexpr int kCardUnformatted = 3; // not answered for a folder
constexpr int kCardUnreadable = 4;  // the save file is there but cannot be read
constexpr int kCardNoSaveData = 5;  // the folder is usable, the save file is not there yet

// What the save screens show of a slot.
struct SlotSummary
{
    // An unused slot: every field 0.
    int Reset();

    std::uint32_t tag = 0;
    std::uint32_t used = 0;
    std::int32_t stagesOpened = 0;
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t characterKind = 0;
};

// The whole file decoded.
struct SaveImage
{
    OptionBlock options;
    ProgressRecord slots[kSaveSlots];
};

// Reads the file image from size bytes: a shorter image reads as zeros after
// its end, a longer one is read to byte 984.
void DecodeSaveFile(const std::uint8_t* bytes, std::size_t size, SaveImage& image);
void EncodeSaveFile(const SaveImage& image, std::uint8_t out[kSaveFileBytes]);

// The local time a save is stamped with.
struct SaveTime
{
    std::int32_t year;
    std::int32_t month; // 1 to 12
    std::int32_t day;
    std::int32_t hour;
    std::int32_t minute;
};
using SaveClock = SaveTime (*)();
// Tests install a fixed clock; null restores the local time.
void SetSaveClock(SaveClock clock);

// The steps of reading the save file that a test can make fail as a disk
// error would: opening the file that is there, or reading its bytes.
enum class SaveReadStep
{
    none,
    open,
    read,
    folder, // the save folder reads as one that cannot be written
};
void SetSaveReadFault(SaveReadStep step);

class MemCardData
{
public:
    MemCardData() = default;
    virtual ~MemCardData() = default;
    MemCardData(const MemCardData&) = delete;
    MemCardData& operator=(const MemCardData&) = delete;

    // The three slot records reset and the summaries unused; 1.
    int Init();
    int Release();
    // The live record that SaveSlot saves and Format clears.
    void SetProgress(ProgressRecord* live);

    // The option block of the file into the option copy, answered through
    // out; 1. Without a file: the live options take their level and clear
    // defaults, an empty file is made and 100 is answered (the caller then
    // writes the options so that the file gets its full size).
    int ReadOptions(OptionBlock** out);
    // Replaces the file's option block by the live options, keeping its
    // slots; 1, or 0 when the file could not be written or read.
    int WriteOptions();
    // The slots into the copies and the summaries; 1, or 5 without a file.
    int ReadSlots(SlotSummary** out);
    int GetSlotSummaries(SlotSummary** out);
    // The slots into the copies, answered through out; 1, or 5.
    int LoadSlot(ProgressRecord** out);
    // Stamps the live record with the local time and saves it into slot 0 to
    // 2; 1, 5 without a file, 0 when it could not be written (or there is no
    // live record or no such slot). The summaries keep the state before.
    int SaveSlot(int slot);
    // A new file with default options and three reset slots; 1, or 0.
    int Format();
    // The card queries of the screens, answered for the working folder and
    // the save file in it: kCardReady when the folder takes a new file and
    // the file reads, else why not (kCardMissing, kCardUnreadable,
    // kCardNoSaveData). Virtual, as is FormatCard: a store that can be
    // unformatted (kCardUnformatted) answers for itself.
    virtual int GetCardStatus();
    // 1 while the save folder can be written.
    int IsCardPresent();
    int EndCardAccess() { return 1; }
    // A folder needs no formatting: 1.
    virtual int FormatCard() { return 1; }
    // Records the ending reached by the selected character in the file's
    // option block; 1, or 0.
    int WriteClearFlags();
    int GetFreeSpace() { return 999; }

    SlotSummary summaries[kSaveSlots];
    OptionBlock optionCopy;
    ProgressRecord slots[kSaveSlots];
    ProgressRecord scratchRecord;
    OptionBlock scratchOptions;
    ProgressRecord* live = nullptr;

private:
    enum class ReadResult
    {
        present,
        missing,
        failed, // there but unreadable
    };
    ReadResult readFile();
    int writeFile(const OptionBlock& options, const ProgressRecord (&records)[kSaveSlots]);
    // Unused slots are cleared and shown unused; used ones give their
    // summary. usedIsNonZero: a slot counts as used unless its word is 0
    // (otherwise only a word of 1 counts).
    void applySummaryRule(bool usedIsNonZero);
    void summarise(int slot);
};

// The framework's save manager (null until start-up makes it).
MemCardData* GetMemCardData();
void SetMemCardData(MemCardData* data);
