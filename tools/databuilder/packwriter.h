#pragma once
// Writer of the pack index "HEADER.OSK" and the pack files "V%i.OSK": each
// pack's texture dictionaries, its object stream and its region of named
// files, laid out one after another in its pack file.

#include "src/framework/VPKlib.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace databuilder {

using Bytes = std::vector<std::uint8_t>;

// Little-endian appends, as every binary file the builder writes lays out
// its numbers.
inline void PutLe16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void PutLe32(Bytes& b, std::uint32_t v)
{
    PutLe16(b, v & 0xffff);
    PutLe16(b, v >> 16);
}

struct PackNamedFile {
    std::string name; // as the game asks for it, e.g. "LevelData\stage01.txt"
    Bytes data;
};

// A text file's bytes: the text as it stands.
Bytes TextBytes(std::string_view text);
// A 16-bit text file: the mark FF FE, then the lines, each ending in CR LF.
Bytes WideLines(const std::vector<std::string>& lines);

struct PackContents {
    std::uint32_t key = 0; // the six-digit key as a number
    std::uint32_t packNumber = 0;
    Bytes commonDictionary; // an engine stream holding one chunk 0x23; empty for none
    std::array<Bytes, kPackLanguageCount> languageDictionaries;
    Bytes objectStream; // engine chunks in the order the loaders ask for them
    std::vector<PackNamedFile> files;
};

// The 104 bytes of a record.
Bytes PackRecordBytes(const PackRecord& record);
// The index: the records (at most 85) then zero records, then 4 zero bytes.
Bytes PackIndexBytes(const std::vector<PackRecord>& records);
// A file region: the files' data, the directory, the 16-byte trailer. False
// (with the reason) for a name of 256 characters or more.
bool FileRegionBytes(const std::vector<PackNamedFile>& files, Bytes& out, std::string& error);
// Appends a pack's sections to its pack file's bytes; the record says where.
bool AppendPack(Bytes& packFile, const PackContents& pack, PackRecord& record, std::string& error);
// Writes HEADER.OSK and every V%i.OSK into folder.
bool WritePackSet(const std::filesystem::path& folder, const std::vector<PackContents>& packs,
                  std::string& error);

// Object stream pieces: a placeholder (chunk type 2) for an object the pack
// does not hold, and a whole chunk of another writer's payload.
void AppendPlaceholder(Bytes& objectStream);
void AppendChunk(Bytes& objectStream, std::uint32_t type, const Bytes& payload);

// A texture dictionary stream (chunk 0x23, record form); pixels are red,
// green, blue, alpha bytes, row by row. A texture is written as one 32-bit
// level unless it asks for mip levels (each half the one before, a box
// filter's average, down to `levels` or 1x1) or to be palettised (8-bit
// indices into a palette of its colours; 32-bit when it has more than 256).
struct DictionaryTexture {
    std::string name;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    Bytes pixels;
    std::uint32_t filterWord = 2; // linear
    std::uint32_t levels = 1;
    bool palettised = false;
};
Bytes ImageDictionaryBytes(const std::vector<DictionaryTexture>& textures);

} // namespace databuilder
