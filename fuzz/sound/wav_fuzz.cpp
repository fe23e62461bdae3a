// libFuzzer target: arbitrary bytes as a WAV image (borrowed and copied) and
// as a WAV file (header, samples and circular reads). Built by the "fuzz"
// preset (clang).
#include "fuzz/fuzz_options.h"
#include "src/framework/WavReader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string filePath;

// Reads every sample byte the reader points at, so that ASan sees any byte
// outside the image or the block.
unsigned Touch(const WavReader& reader)
{
    unsigned sum = 0;
    for (DWORD i = 0; i < reader.dataSize; ++i)
        sum += reader.data[i];
    return sum;
}

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample &&
           a.cbSize == b.cbSize;
}

void CheckImage(const WavReader& reader, std::size_t size)
{
    if (reader.data != nullptr &&
        static_cast<std::uint64_t>(reader.dataOffset) + reader.dataSize > size)
        __builtin_trap();
    if (reader.format.nChannels == 0 || reader.format.nBlockAlign == 0 ||
        reader.format.nSamplesPerSec == 0 || reader.format.wFormatTag != WAVE_FORMAT_PCM)
        __builtin_trap();
}

constexpr const char* kFolderPrefix = "pomel_fuzz_wav_";

// The process's folder goes with the process; the file in it too.
void RemoveFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(filePath).parent_path(), ec);
}

// Folders of processes that ended without removing theirs (a finding stops
// a process without running its exit handlers).
void RemoveFoldersOfEndedProcesses(const std::filesystem::path& tmp)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tmp, ec))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(kFolderPrefix), &end, 10);
        if (pid <= 0 || *end != 0) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A folder of its own keeps the name resolver's folder scans short.
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    RemoveFoldersOfEndedProcesses(tmp);
    const std::filesystem::path folder = tmp / (kFolderPrefix + std::to_string(getpid()));
    std::filesystem::create_directories(folder, ec);
    filePath = (folder / "in.wav").string();
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20) return 0;
    volatile unsigned sink = 0;
    WavReader image;
    if (FAILED(image.ParseMemory("image", data, static_cast<DWORD>(size)))) return 0;
    CheckImage(image, size);
    sink = sink + Touch(image);
    {
        WavReader reader;
        if (SUCCEEDED(reader.ParseMemoryCopy("image", data, static_cast<DWORD>(size))))
            sink = sink + Touch(reader);
    }
    // The same bytes as a file, for one image in eight that parse (chosen by
    // the bytes, so a finding replays): the file walk must find what the
    // image walk found. Files are slow; the walk itself is shared.
    unsigned mix = 0;
    for (std::size_t i = 0; i < size; ++i)
        mix = mix * 31 + data[i];
    if ((mix & 7) != 0) return 0;
    std::FILE* f = std::fopen(filePath.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (bool load : {false, true})
    {
        WavReader reader;
        if (FAILED(reader.Open(filePath.c_str(), load))) __builtin_trap();
        if (reader.dataOffset != image.dataOffset || !SameFormat(reader.format, image.format) ||
            (!load && reader.dataSize != image.dataSize) ||
            (load && reader.dataSize > image.dataSize))
            __builtin_trap();
        if (load) sink = sink + Touch(reader);
        if (reader.dataSize == 0) continue;
        // Circular reads across the end of the data, from a position past it.
        std::vector<BYTE> out(2 * reader.dataSize + 7, 0xCD);
        DWORD delivered = 0;
        reader.ReadAt(reader.dataSize + 3, static_cast<DWORD>(out.size()), out.data(), &delivered);
        if (delivered > out.size()) __builtin_trap();
        sink = sink + out.back();
    }
    return 0;
}
