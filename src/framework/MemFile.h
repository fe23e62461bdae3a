// The memory-file cache: the named files of a pack's file region, served from
// one buffer that holds the whole region.
//
// A region is the files' data, then a directory of N 272-byte entries that
// ends 16 bytes before the region's end, then a 16-byte trailer whose third
// 32-bit word is N. Every count, offset and size in it is checked against the
// region before use; a region that does not hold together is refused.
#pragma once

#include <cstdint>
#include <memory>

struct RwFile;

constexpr int kMemFileMaxRegions = 10;
constexpr int kMemFileMaxSlots = 10;
constexpr std::uint32_t kMemFileEntrySize = 272;
constexpr std::uint32_t kMemFileTrailerSize = 16;
constexpr std::uint32_t kMemFileNameSize = 256;

struct MemFileEntry
{
    char name[kMemFileNameSize]; // zero-terminated
    std::uint32_t offset;        // from the start of the region
    std::uint32_t size;
    std::uint32_t nameSum; // see MemFileNameSum
    std::uint32_t spare;
};

// An open file of a region; the handle that the pack layer's file operations
// take in pack mode.
struct MemFileSlot
{
    const std::uint8_t* data; // the file's bytes in the region buffer
    std::uint32_t position;
    std::uint32_t size;
    std::uint32_t offset; // of the entry in the region
    std::int32_t region;
    std::int32_t slot;
    bool inUse;
    bool cached;
};

// The sum of a name's bytes as signed 8-bit values, after A-Z became a-z.
std::uint32_t MemFileNameSum(const char* name);

class MemFile
{
public:
    MemFile();
    ~MemFile();
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    // Reads the region of `size` bytes at `offset` of the open file and mounts
    // it under `name` (may be null). False when ten regions are mounted, the
    // region lies outside the file, a read comes up short, or the region's
    // directory does not fit it.
    bool Mount(RwFile* file, std::uint32_t offset, std::uint32_t size, const char* name);
    // The same over a region already in memory, which the cache takes over.
    bool MountImage(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t size, const char* name);

    // The first entry, in region order then directory order, whose name
    // equals `name` without regard to the case of A-Z.
    bool Lookup(const char* name, int* region, int* entry) const;

    // Null when the name is absent or the region has ten files open.
    MemFileSlot* Open(const char* name, bool cached);
    // 0 when the slot is not an open file of a mounted region.
    int Close(MemFileSlot* slot);

    // 0 at the end of the file.
    int Getc(MemFileSlot* slot);
    char16_t Getwc(MemFileSlot* slot);
    // One line without its ending (a line feed, and a carriage return before
    // it); the text ends after capacity - 1 characters when the line is longer.
    // Null at the end of the file and for a capacity below 2.
    char* Gets(char* buffer, int capacity, MemFileSlot* slot);
    char16_t* Getws(char16_t* buffer, int capacity, MemFileSlot* slot);
    // Copies whole elements while they fit; answers the elements copied.
    std::uint32_t Read(void* buffer, std::uint32_t size, std::uint32_t count, MemFileSlot* slot);
    // origin 0 from the start, 1 from the position, 2 from the end. Answers 0,
    // or 1 when refused: a position at or past the end from the start, past
    // the end from the position, before the start or past the end from the
    // end.
    int Seek(MemFileSlot* slot, std::int32_t offset, int origin);
    // -1 for a slot not in use.
    std::int32_t Tell(const MemFileSlot* slot) const;
    std::uint32_t GetSize(const MemFileSlot* slot) const;
    bool AtEnd(const MemFileSlot* slot) const;
    std::uint64_t GetSize64(const MemFileSlot* slot) const;
    bool SetPosition64(MemFileSlot* slot, std::uint64_t position);

    // The entry's bytes; `size` must be the entry's size.
    const std::uint8_t* GetEntryData(std::uint32_t size, int region, int entry) const;

    // Drops the mounted region of that name with its open files.
    bool UnmountByName(const char* name);
    bool UnmountAll();

    int RegionCount() const { return count_; }
    int EntryCount(int region) const;
    const MemFileEntry* Entry(int region, int entry) const;
    int OpenCount(int region) const;

private:
    struct Region
    {
        std::uint32_t trailer[4];
        std::unique_ptr<MemFileEntry[]> directory;
        std::uint32_t entryCount;
        MemFileSlot slots[kMemFileMaxSlots];
        std::int32_t openCount;
        bool mounted;
        std::int32_t lastPositioned;
        std::unique_ptr<std::uint8_t[]> bytes;
        std::uint32_t size;
        char name[kMemFileNameSize];
    };

    bool validSlot(const MemFileSlot* slot) const;
    void release(Region& region);

    Region regions_[kMemFileMaxRegions];
    int count_ = 0;
};
