// libFuzzer target: arbitrary bytes as the save file. The image is decoded
// and written again, which must give the bytes back (zeros after the end of a
// short file, nothing past byte 984 of a long one), and a slot is applied to
// the running game as a loaded one; for one input in sixteen the bytes are
// also the file in a folder of the process's own and the save manager reads
// its options and slots. Traps when an answer or a summary disagrees with the
// bytes.
#include "fuzz/fuzz_options.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MemCardData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
ProgressRecord* live = nullptr;
OptionBlock* options = nullptr;
GameFlowData* flow = nullptr;
MemCardData* card = nullptr;
std::string saveFolder;
std::string startFolder;

// The save file lives in the current folder; the fuzzer's own paths are
// relative to the folder it started in, so each input goes back there.
class InSaveFolder
{
public:
    InSaveFolder() : ok_(chdir(saveFolder.c_str()) == 0) {}
    ~InSaveFolder()
    {
        if (chdir(startFolder.c_str()) != 0) std::abort();
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

bool writeSave(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(kSaveFileName, "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The file lives in memory where the system offers it.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    saveFolder = std::string(base) + "/pomel_fuzz_save_" + std::to_string(getpid());
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) std::abort();
    startFolder = here;
    if (mkdir(saveFolder.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
    std::atexit(
        []
        {
            std::remove((saveFolder + "/" + kSaveFileName).c_str());
            rmdir(saveFolder.c_str());
        });
    live = new ProgressRecord;
    options = new OptionBlock;
    flow = new GameFlowData;
    card = new MemCardData;
    SetProgressRecord(live);
    SetOptionBlock(options);
    SetGameFlowData(flow);
    card->Init();
    card->SetProgress(live);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t expected[kSaveFileBytes] = {};
    std::memcpy(expected, data, std::min(size, kSaveFileBytes));
    SaveImage image;
    DecodeSaveFile(data, size, image);
    std::uint8_t again[kSaveFileBytes];
    EncodeSaveFile(image, again);
    if (std::memcmp(again, expected, kSaveFileBytes) != 0) __builtin_trap();

    // The load screen's road: a slot becomes the live record and is applied.
    const int pick = size > 0 ? data[0] % kSaveSlots : 0;
    *live = image.slots[pick];
    *options = image.options;
    live->ApplyToGame();
    if (flow->selectedCharacter != 1 && flow->selectedCharacter != 2) __builtin_trap();
    if (flow->unlockCounters[kUnlockCounterMusic] > 2 ||
        flow->unlockCounters[kUnlockCounterMovies] > 1)
        __builtin_trap();

    // The file operations cost a hundred times the decoding; one input in
    // sixteen, picked by its bytes so that a finding reproduces, takes them.
    std::uint32_t mix = static_cast<std::uint32_t>(size);
    for (std::size_t i = 0; i < size; ++i)
        mix = mix * 31u + data[i];
    if ((mix & 15u) != 0) return 0;

    InSaveFolder inFolder;
    if (!inFolder.ok() || !writeSave(data, size)) return 0;
    OptionBlock* read = nullptr;
    if (card->ReadOptions(&read) != kMemCardOk || read == nullptr) __builtin_trap();
    if (read->bgmLevel != image.options.bgmLevel || read->tag != image.options.tag)
        __builtin_trap();

    SlotSummary* summaries = nullptr;
    if (card->ReadSlots(&summaries) != kMemCardOk) __builtin_trap();
    for (int s = 0; s < kSaveSlots; ++s)
    {
        const bool used = image.slots[s].used == 1;
        if (summaries[s].used != (used ? 1u : 0u)) __builtin_trap();
        if (used && (summaries[s].minute != image.slots[s].minute ||
                     summaries[s].characterKind != image.slots[s].characterKind))
            __builtin_trap();
        if (!used && (summaries[s].year != 0 || card->slots[s].year != 0)) __builtin_trap();
    }

    ProgressRecord* slots = nullptr;
    if (card->LoadSlot(&slots) != kMemCardOk || slots == nullptr) __builtin_trap();
    std::uint8_t loaded[kProgressRecordBytes];
    slots[pick].Encode(loaded);
    if (std::memcmp(loaded, expected + kSaveSlotOffset + pick * kProgressRecordBytes,
                    kProgressRecordBytes) != 0)
        __builtin_trap();
    return 0;
}
