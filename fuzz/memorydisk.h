// A file system of the engine's kind that keeps its files in memory, for the
// fuzz targets whose readers open files by name: an input is "written" by
// handing its bytes to the disk, so that reading it costs no system calls.
// Names are matched without regard to the case of A to Z, as the game's
// names are; a disk may also serve one file under every name. Read only: an
// open for writing is refused. One disk per process, installed once.
#pragma once

#include "engine/core/rwfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace memorydisk
{
using Bytes = std::vector<std::uint8_t>;

inline std::map<std::string, Bytes> files;
// Served for a name the disk does not hold, when set.
inline bool anyName = false;
inline Bytes anyNameFile;

constexpr RwInt32 recordCount = 8;
inline RwFile records[recordCount];

inline std::string lowered(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The file of that name now holds the bytes.
inline void write(const char* name, const std::uint8_t* data, std::size_t size)
{
    files[lowered(name)].assign(data, data + size);
}

// Every name the disk does not hold opens these bytes.
inline void serveForAnyName(const std::uint8_t* data, std::size_t size)
{
    anyName = true;
    anyNameFile.assign(data, data + size);
}

namespace detail
{
inline RwFile* record(RwFileSystem*, RwInt32 index)
{
    return index >= 0 && index < recordCount ? &records[index] : nullptr;
}

inline RwInt32 open(RwFileSystem* fs, RwFile* file, const RwChar* name, RwUInt32 flags)
{
    if (flags != rwFILEOPENREAD) return rwFILEOPENOSREFUSED;
    Bytes* bytes = nullptr;
    auto it = files.find(lowered(name));
    if (it != files.end())
        bytes = &it->second;
    else if (anyName)
        bytes = &anyNameFile;
    else
        return rwFILEOPENOSREFUSED;
    file->handle = bytes;
    file->fileSystem = fs;
    file->size = bytes->size();
    file->position = 0;
    return rwFILEOPENOK;
}

inline void close(RwFile* file)
{
    file->handle = nullptr;
}

inline RwUInt32 read(RwFile* file, void* buffer, RwUInt32 bytes)
{
    const auto* data = static_cast<const Bytes*>(file->handle);
    if (file->position >= data->size()) return 0;
    const std::uint64_t left = data->size() - file->position;
    const RwUInt32 n = bytes < left ? bytes : static_cast<RwUInt32>(left);
    std::memcpy(buffer, data->data() + file->position, n);
    file->position += n;
    return n;
}

inline RwUInt32 write(RwFile*, const void*, RwUInt32)
{
    return 0;
}

inline void seek(RwFile* file, RwInt32 offset, RwInt32 method)
{
    const std::int64_t base = method == rwFILESEEKBEGIN ? 0
                              : method == rwFILESEEKCURRENT
                                  ? static_cast<std::int64_t>(file->position)
                                  : static_cast<std::int64_t>(file->size);
    const std::int64_t target = base + offset;
    file->position = target < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(target);
}

inline RwBool atEnd(RwFile* file)
{
    return file->position >= file->size;
}

inline RwBool exists(RwFileSystem*, const RwChar* name)
{
    return anyName || files.count(lowered(name)) != 0;
}
} // namespace detail

// Opens the engine's file-system manager with the disk as its default file
// system (aborts when the engine refuses it).
inline void install()
{
    static RwChar prefix[] = "M:";
    static RwFileSystem fs{};
    fs.numFiles = recordCount;
    fs.devicePrefix = prefix;
    fs.fsFunctions = {detail::record, detail::open, detail::close, detail::read,
                      detail::write,  detail::seek, detail::atEnd, detail::exists};
    std::strcpy(fs.name, "mem");
    fs.files = records;
    for (RwFile& r : records)
    {
        r = RwFile{};
        r.status = rwFILESTATUSFREE;
        r.fileSystem = &fs;
    }
    if (!RwFileSystemManagerOpen(-1) || !RwFileSystemManagerAdd(&fs)) std::abort();
    RwFileSystemManagerSetDefault(&fs);
}
} // namespace memorydisk
