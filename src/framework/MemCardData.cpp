/*
 * Keeps the option block and three save slots as one file image and tells the save screens what
 * state it is in. readFile decodes the file into optionCopy and slots, an operation changes its
 * own part, and writeFile encodes everything again. A save or an option write therefore reads
 * first; otherwise the parts it does not mean to change would be overwritten with stale copies.
 * The summaries are a shorter view, refreshed from the slot copies. The clock and the read fault
 * are shared by all MemCardData objects.
 */
#include "src/framework/MemCardData.h"

#include "platform/win32/windebug.h"
#include "platform/win32/winpath.h"
#include "src/common/filereplace.h"
#include "src/framework/GameFlowData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

namespace
{
MemCardData* memCardData = nullptr;

// tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3. A failed conversion
// gives five zeros, the same as a cleared save time.
SaveTime localSaveTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return SaveTime{0, 0, 0, 0, 0};
    return SaveTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min};
}

SaveClock saveClock = nullptr;
// Stays in force until it is set again. An open fault is met only after the path has resolved, so
// it counts as an unreadable file and not as a missing one.
SaveReadStep saveReadFault = SaveReadStep::none;

SaveTime currentSaveTime()
{
    return saveClock != nullptr ? saveClock() : localSaveTime();
}

void clearSaveTime(ProgressRecord& record)
{
    record.year = 0;
    record.month = 0;
    record.day = 0;
    record.hour = 0;
    record.minute = 0;
}
} // namespace

void SetSaveClock(SaveClock clock)
{
    saveClock = clock;
}

void DecodeSaveFile(const std::uint8_t* bytes, std::size_t size, SaveImage& image)
{
    // The zeroed full-size buffer spares the decoders any length check: of 100 bytes, 36 go to the
    // options and 64 to slot 0, and the rest decodes as zeros.
    std::uint8_t whole[kSaveFileBytes] = {};
    if (bytes != nullptr) std::memcpy(whole, bytes, std::min(size, kSaveFileBytes));
    image.options.Decode(whole);
    for (int n = 0; n < kSaveSlots; ++n)
        image.slots[n].Decode(whole + kSaveSlotOffset + n * kProgressRecordBytes);
}

void EncodeSaveFile(const SaveImage& image, std::uint8_t out[kSaveFileBytes])
{
    image.options.Encode(out);
    for (int n = 0; n < kSaveSlots; ++n)
        image.slots[n].Encode(out + kSaveSlotOffset + n * kProgressRecordBytes);
}

int SlotSummary::Reset()
{
    used = 0;
    stagesOpened = 0;
    year = 0;
    month = 0;
    day = 0;
    hour = 0;
    minute = 0;
    characterKind = 0;
    return 1;
}

int MemCardData::Init()
{
    for (int n = 0; n < kSaveSlots; ++n)
    {
        slots[n].Reset();
        summaries[n].Reset();
    }
    return 1;
}

int MemCardData::Release()
{
    return 1;
}

void MemCardData::SetProgress(ProgressRecord* record)
{
    live = record;
}

void SetSaveReadFault(SaveReadStep step)
{
    saveReadFault = step;
}

int MemCardData::IsCardPresent()
{
    // A save replaces the file through a new one beside it: the folder
    // itself must take a file.
    if (saveReadFault == SaveReadStep::folder) return 0;
    // Adding an entry to a folder takes both write and search permission on it.
    return ::access(".", W_OK | X_OK) == 0 ? 1 : 0;
}

int MemCardData::GetCardStatus()
{
    if (IsCardPresent() == 0) return kCardMissing;
    std::string path;
    const DWORD found = win32::ResolvePath(kSaveFileName, win32::PathUse::Existing, path);
    if (found == ERROR_FILE_NOT_FOUND || found == ERROR_PATH_NOT_FOUND) return kCardNoSaveData;
    if (found != 0) return kCardUnreadable;
    std::FILE* f = saveReadFault == SaveReadStep::open ? nullptr : std::fopen(path.c_str(), "rb");
    if (f == nullptr) return kCardUnreadable;
    std::uint8_t first[1];
    // One byte is enough to show a read error. The count is ignored because an empty file, such as
    // ReadOptions makes, must still answer kCardReady.
    [[maybe_unused]] const std::size_t got = std::fread(first, 1, sizeof first, f);
    const bool failed = std::ferror(f) != 0 || saveReadFault == SaveReadStep::read;
    std::fclose(f);
    return failed ? kCardUnreadable : kCardReady;
}

// Fills optionCopy and slots only on success; otherwise they keep what they held. WriteOptions and
// WriteClearFlags go on when the file is missing but stop when it is unreadable, so the two
// results must stay distinct.
MemCardData::ReadResult MemCardData::readFile()
{
    std::string path;
    const DWORD found = win32::ResolvePath(kSaveFileName, win32::PathUse::Existing, path);
    if (found == ERROR_FILE_NOT_FOUND || found == ERROR_PATH_NOT_FOUND) return ReadResult::missing;
    if (found != 0) return ReadResult::failed;
    std::FILE* f = saveReadFault == SaveReadStep::open ? nullptr : std::fopen(path.c_str(), "rb");
    if (f == nullptr) return ReadResult::failed;
    std::uint8_t bytes[kSaveFileBytes] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    const bool failed = std::ferror(f) != 0 || saveReadFault == SaveReadStep::read;
    std::fclose(f);
    if (failed) return ReadResult::failed;

    SaveImage image;
    DecodeSaveFile(bytes, got, image);
    optionCopy = image.options;
    for (int n = 0; n < kSaveSlots; ++n)
        slots[n] = image.slots[n];
    return ReadResult::present;
}

int MemCardData::writeFile(const OptionBlock& options, const ProgressRecord (&records)[kSaveSlots])
{
    SaveImage image;
    image.options = options;
    for (int n = 0; n < kSaveSlots; ++n)
        image.slots[n] = records[n];
    std::uint8_t bytes[kSaveFileBytes];
    EncodeSaveFile(image, bytes);
    std::string path;
    if (win32::ResolvePath(kSaveFileName, win32::PathUse::Create, path) != 0)
        return kMemCardWriteFailed;
    return ReplaceFileContents(path.c_str(), bytes, sizeof bytes) ? kMemCardOk
                                                                  : kMemCardWriteFailed;
}

void MemCardData::summarise(int n)
{
    const ProgressRecord& r = slots[n];
    SlotSummary& s = summaries[n];
    s.used = r.used;
    s.stagesOpened = r.stagesOpened;
    s.year = r.year;
    s.month = r.month;
    s.day = r.day;
    s.hour = r.hour;
    s.minute = r.minute;
    s.characterKind = r.characterKind;
}

// A used word of 7 shows the difference: WriteOptions passes true and keeps that slot, while
// ReadSlots and SaveSlot pass false and clear it. Clearing covers the used word, stage count and
// time of the copy; the file changes only if the caller then writes.
void MemCardData::applySummaryRule(bool usedIsNonZero)
{
    for (int n = 0; n < kSaveSlots; ++n)
    {
        ProgressRecord& r = slots[n];
        const bool used = usedIsNonZero ? r.used != 0 : r.used == 1;
        if (used)
        {
            summarise(n);
            continue;
        }
        r.used = 0;
        r.stagesOpened = 0;
        clearSaveTime(r);
        summaries[n].Reset();
    }
}

int MemCardData::ReadOptions(OptionBlock** out)
{
    const ReadResult read = readFile();
    if (read == ReadResult::present)
    {
        if (out != nullptr) *out = &optionCopy;
        return kMemCardOk;
    }
    // With no usable file the live block is changed too, so the game and the copy agree. Whatever
    // else the live block holds carries over into the copy.
    OptionBlock* options = GetOptionBlock();
    if (options != nullptr)
    {
        options->bgmLevel = 2;
        options->seLevel = 2;
        options->clearedCharacter1 = 0;
        options->specialEnding = 0;
        options->clearedCharacter2 = 0;
        optionCopy = *options;
    }
    else
    {
        optionCopy.SetDefaults();
    }
    // A file that is there but cannot be read is never replaced by an empty one.
    if (read == ReadResult::missing)
    {
        std::string path;
        if (win32::ResolvePath(kSaveFileName, win32::PathUse::Create, path) == 0)
            ReplaceFileContents(path.c_str(), nullptr, 0);
    }
    if (out != nullptr) *out = &optionCopy;
    return kMemCardCreated;
}

int MemCardData::WriteOptions()
{
    const ReadResult read = readFile();
    if (read == ReadResult::failed) return kMemCardWriteFailed;
    if (read == ReadResult::present) applySummaryRule(true);
    // Without a live option block, the options just read go back as they were.
    if (const OptionBlock* options = GetOptionBlock()) optionCopy = *options;
    return writeFile(optionCopy, slots);
}

int MemCardData::ReadSlots(SlotSummary** out)
{
    // Set before the read, so the caller has three blank summaries to show even when no file is
    // found.
    if (out != nullptr) *out = summaries;
    if (readFile() != ReadResult::present)
    {
        for (SlotSummary& s : summaries)
            s.Reset();
        return kMemCardNoFile;
    }
    applySummaryRule(false);
    return kMemCardOk;
}

int MemCardData::GetSlotSummaries(SlotSummary** out)
{
    if (out != nullptr) *out = summaries;
    return kMemCardOk;
}

// Hands out the array of all three records and leaves the choice to the caller. Summaries of slots
// whose used word is not 1 stay as they were, and on failure out is not set.
int MemCardData::LoadSlot(ProgressRecord** out)
{
    if (readFile() != ReadResult::present) return kMemCardNoFile;
    for (int n = 0; n < kSaveSlots; ++n)
        if (slots[n].used == 1) summarise(n);
    if (out != nullptr) *out = slots;
    return kMemCardOk;
}

int MemCardData::SaveSlot(int slot)
{
    if (slot < 0 || slot >= kSaveSlots || live == nullptr) return kMemCardWriteFailed;
    const ReadResult read = readFile();
    if (read == ReadResult::missing) return kMemCardNoFile;
    if (read == ReadResult::failed) return kMemCardWriteFailed;
    applySummaryRule(false);
    const SaveTime now = currentSaveTime();
    live->year = now.year;
    live->month = now.month;
    live->day = now.day;
    live->hour = now.hour;
    live->minute = now.minute;
    // Only the copy is marked used. The live record keeps its new time stamp even if the write
    // then fails.
    slots[slot] = *live;
    slots[slot].used = 1;
    return writeFile(optionCopy, slots);
}

// Does not read first, so an unreadable file can be replaced as well. The slot copies, optionCopy
// and summaries are not touched.
int MemCardData::Format()
{
    scratchOptions = OptionBlock{};
    scratchOptions.SetDefaults();
    ProgressRecord fresh[kSaveSlots];
    for (ProgressRecord& r : fresh)
        r.Reset();
    const int result = writeFile(scratchOptions, fresh);
    if (live != nullptr) clearSaveTime(*live);
    return result;
}

// Flags are set here and not cleared, so an ending recorded earlier for the other character
// survives. Any character but 1, or no flow data at all, counts for clearedCharacter2.
int MemCardData::WriteClearFlags()
{
    if (readFile() == ReadResult::failed) return kMemCardWriteFailed;
    const GameFlowData* flow = GetGameFlowData();
    if (flow != nullptr && flow->selectedCharacter == 1)
        optionCopy.clearedCharacter1 = 1;
    else
        optionCopy.clearedCharacter2 = 1;
    if (const OptionBlock* options = GetOptionBlock();
        options != nullptr && options->specialEnding == 1)
        optionCopy.specialEnding = 1;
    return writeFile(optionCopy, slots);
}

MemCardData* GetMemCardData()
{
    return memCardData;
}
void SetMemCardData(MemCardData* data)
{
    memCardData = data;
}
