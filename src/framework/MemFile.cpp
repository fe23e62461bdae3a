/*
 * Serves named files out of archive regions that are held whole in memory. Mount reads a region
 * from an open file and MountImage checks its trailer and directory, so that later reads need only
 * compare a position with the file's size. Open finds a name through Lookup and hands out one of
 * the region's slots, which carries the read position for the reading and seeking calls until
 * Close. Slots and their data belong to the region: unmounting it ends every file still open in
 * it.
 */
#include "src/framework/MemFile.h"

#include "engine/core/rwfile.h"
#include "engine/core/rwstream.h"
#include "src/common/debugout.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// Folds only the ASCII letters, whatever the locale; other bytes pass unchanged.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool namesEqual(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // The loop stops at the end of the shorter name, so the names match only if both end here:
    // \"ab\" against \"abc\" compares the terminator with 'c' and fails.
    return *a == *b;
}

// Reads exactly `size` bytes at `offset`; a short read is a failure.
bool readAt(RwFile* file, std::uint32_t offset, std::uint8_t* out, std::uint32_t size)
{
    if (RwFileSeek(file, static_cast<RwInt32>(offset), 0) != 0) return false;
    return RwFileRead(out, 1, size, file) == size;
}
} // namespace

// Adds up the lower-cased bytes, so \"Ab\" gives 97 + 98 = 195, and so does \"ba\"; Lookup must
// therefore compare the names too. Bytes from 0x80 up count as negative on every platform: 0xE9
// adds -23, modulo 2 to the 32nd.
std::uint32_t MemFileNameSum(const char* name)
{
    std::uint32_t sum = 0;
    for (; *name != '\0'; ++name)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(lower(*name))));
    return sum;
}

MemFile::MemFile()
{
    for (Region& region : regions_)
    {
        region.mounted = false;
        region.openCount = 0;
        region.entryCount = 0;
        region.size = 0;
        region.lastPositioned = -1;
        region.name[0] = '\0';
        for (MemFileSlot& slot : region.slots)
            slot = MemFileSlot{};
    }
}

MemFile::~MemFile()
{
    UnmountAll();
}

// Copies the region into memory, so the file is not needed once this returns. The end is computed
// in 64 bits because offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 and pass as inside the
// file.
bool MemFile::Mount(RwFile* file, std::uint32_t offset, std::uint32_t size, const char* name)
{
    if (file == nullptr || count_ >= kMemFileMaxRegions) return false;
    // The region must lie inside the file and hold at least its trailer.
    if (size < kMemFileTrailerSize || std::uint64_t{offset} + size > file->size) return false;
    // readAt passes the offset on as a signed 32-bit number, which a larger one would turn
    // negative.
    if (offset > 0x7fffffffu) return false;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (bytes == nullptr || !readAt(file, offset, bytes.get(), size)) return false;
    return MountImage(std::move(bytes), size, name);
}

// Takes ownership of the bytes, and a refused image is freed on return. Every check comes before
// the region is written to, so a failure leaves the mounted regions as they were.
bool MemFile::MountImage(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t size,
                         const char* name)
{
    if (bytes == nullptr || count_ >= kMemFileMaxRegions || size < kMemFileTrailerSize)
        return false;
    // The search needs no bound: count_ equals the number of mounted regions and was just found to
    // be below the maximum.
    int free = 0;
    while (regions_[free].mounted)
        ++free;
    Region& region = regions_[free];

    std::uint32_t trailer[4];
    for (int i = 0; i < 4; ++i)
        trailer[i] = rwReadLE32(bytes.get() + size - kMemFileTrailerSize + 4 * i);
    // The third trailer word is the number of directory entries. It is multiplied in 64 bits
    // below, so that a huge count cannot wrap to a small tail.
    const std::uint32_t count = trailer[2];
    // The directory ends where the trailer begins; the data part lies before.
    const std::uint64_t tail = kMemFileTrailerSize + std::uint64_t{kMemFileEntrySize} * count;
    if (tail > size) return false;
    const std::uint32_t dataEnd = size - static_cast<std::uint32_t>(tail);

    std::unique_ptr<MemFileEntry[]> directory;
    if (count > 0)
    {
        directory.reset(new (std::nothrow) MemFileEntry[count]);
        if (directory == nullptr) return false;
        const std::uint8_t* p = bytes.get() + dataEnd;
        for (std::uint32_t i = 0; i < count; ++i, p += kMemFileEntrySize)
        {
            MemFileEntry& e = directory[i];
            std::memcpy(e.name, p, kMemFileNameSize);
            e.offset = rwReadLE32(p + 256);
            e.size = rwReadLE32(p + 260);
            // Stored as read and not recomputed. Lookup never finds an entry whose stored sum
            // differs from MemFileNameSum of its name.
            e.nameSum = rwReadLE32(p + 264);
            e.spare = rwReadLE32(p + 268);
            // Name comparison runs to the terminator, so one unterminated name refuses the whole
            // image.
            if (std::memchr(e.name, '\0', kMemFileNameSize) == nullptr) return false;
            // Offsets count from the start of the region, and a file must end before the directory
            // begins.
            if (std::uint64_t{e.offset} + e.size > dataEnd) return false;
        }
    }

    std::memcpy(region.trailer, trailer, sizeof(trailer));
    region.directory = std::move(directory);
    region.entryCount = count;
    for (MemFileSlot& slot : region.slots)
        slot = MemFileSlot{};
    region.openCount = 0;
    region.lastPositioned = -1;
    region.bytes = std::move(bytes);
    region.size = size;
    std::snprintf(region.name, sizeof(region.name), "%s", name != nullptr ? name : "");
    region.mounted = true;
    ++count_;
    return true;
}

// Searches by region index, then in directory order, and the first match wins. A new mount takes
// the lowest free index, so a later mount can come first in the search. On failure the entry is -1
// and the region output is untouched.
bool MemFile::Lookup(const char* name, int* regionOut, int* entryOut) const
{
    if (entryOut != nullptr) *entryOut = -1;
    if (name == nullptr) return false;
    const std::uint32_t sum = MemFileNameSum(name);
    for (int r = 0; r < kMemFileMaxRegions; ++r)
    {
        const Region& region = regions_[r];
        if (!region.mounted) continue;
        for (std::uint32_t e = 0; e < region.entryCount; ++e)
            if (region.directory[e].nameSum == sum && namesEqual(region.directory[e].name, name))
            {
                if (regionOut != nullptr) *regionOut = r;
                if (entryOut != nullptr) *entryOut = static_cast<int>(e);
                return true;
            }
    }
    return false;
}

// Opening a file twice gives two slots with separate positions. Null means an unknown name or a
// region with no free slot.
MemFileSlot* MemFile::Open(const char* name, bool cached)
{
    int r = 0, e = -1;
    if (!Lookup(name, &r, &e)) return nullptr;
    Region& region = regions_[r];
    if (region.openCount >= kMemFileMaxSlots) return nullptr;
    int s = 0;
    while (s < kMemFileMaxSlots && region.slots[s].inUse)
        ++s;
    if (s == kMemFileMaxSlots) return nullptr;
    const MemFileEntry& entry = region.directory[e];
    MemFileSlot& slot = region.slots[s];
    slot.inUse = true;
    // The whole region is in memory, so every file is served from it.
    slot.data = GetEntryData(entry.size, r, e);
    region.lastPositioned = s;
    // Only recorded here; the data comes from memory either way.
    slot.cached = cached;
    slot.size = entry.size;
    slot.region = r;
    slot.slot = s;
    slot.offset = entry.offset;
    slot.position = 0;
    ++region.openCount;
    return &slot;
}

// The indexes are checked before they are used, then the address must be that of the very slot
// they name. A closed slot fails on inUse, but its address is valid again once Open reuses it, so
// callers must drop the pointer after Close.
bool MemFile::validSlot(const MemFileSlot* slot) const
{
    if (slot == nullptr || slot->region < 0 || slot->region >= kMemFileMaxRegions ||
        slot->slot < 0 || slot->slot >= kMemFileMaxSlots)
        return false;
    const Region& region = regions_[slot->region];
    return &region.slots[slot->slot] == slot && region.mounted && slot->inUse;
}

int MemFile::Close(MemFileSlot* slot)
{
    if (!validSlot(slot)) return 0;
    Region& region = regions_[slot->region];
    if (region.openCount <= 0) return 0;
    slot->inUse = false;
    slot->data = nullptr;
    region.lastPositioned = -1;
    --region.openCount;
    return 1;
}

// The byte is sign-extended, so 0xFF reads as -1. The end reads as 0, just like a zero byte; AtEnd
// tells them apart.
int MemFile::Getc(MemFileSlot* slot)
{
    if (!validSlot(slot) || slot->position >= slot->size) return 0;
    return static_cast<signed char>(slot->data[slot->position++]);
}

// Low byte first: 0x41 0x00 gives 0x0041. A single byte left at the end is not consumed.
char16_t MemFile::Getwc(MemFileSlot* slot)
{
    if (!validSlot(slot) || std::uint64_t{slot->position} + 2 > slot->size) return 0;
    const std::uint8_t* p = slot->data + slot->position;
    slot->position += 2;
    return static_cast<char16_t>(p[0] | (p[1] << 8));
}

// The line end is consumed but not stored: \"ab\\r\\n\" counts up to 4 characters, drops back to 2
// and returns \"ab\". An empty line gives an empty string, and null comes only at the end or for
// bad arguments. A line longer than capacity - 1 continues in the next call.
char* MemFile::Gets(char* buffer, int capacity, MemFileSlot* slot)
{
    if (buffer == nullptr || capacity < 2 || !validSlot(slot) || slot->position >= slot->size)
        return nullptr;
    int n = 0;
    while (n < capacity - 1 && slot->position < slot->size)
    {
        const char c = static_cast<char>(slot->data[slot->position++]);
        buffer[n++] = c;
        if (c == '\n')
        {
            --n;
            if (n > 0 && buffer[n - 1] == '\r') --n;
            break;
        }
    }
    buffer[n] = '\0';
    return buffer;
}

// Works as Gets does, in two-byte units. With one odd byte left it returns null although AtEnd is
// still false, so a reading loop should stop on null.
char16_t* MemFile::Getws(char16_t* buffer, int capacity, MemFileSlot* slot)
{
    if (buffer == nullptr || capacity < 2 || !validSlot(slot) ||
        std::uint64_t{slot->position} + 2 > slot->size)
        return nullptr;
    int n = 0;
    while (n < capacity - 1 && std::uint64_t{slot->position} + 2 <= slot->size)
    {
        const char16_t c = Getwc(slot);
        buffer[n++] = c;
        if (c == u'\n')
        {
            --n;
            if (n > 0 && buffer[n - 1] == u'\r') --n;
            break;
        }
    }
    buffer[n] = 0;
    return buffer;
}

// Counts whole items. From a 10-byte file, three items of 4 bytes copy 8 bytes and return 2, with
// the position left at 8.
std::uint32_t MemFile::Read(void* buffer, std::uint32_t size, std::uint32_t count,
                            MemFileSlot* slot)
{
    if (!validSlot(slot) || slot->position >= slot->size) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (std::uint64_t{slot->position} + size > slot->size) return i;
        if (size > 0) std::memcpy(out, slot->data + slot->position, size);
        out += size;
        slot->position += size;
    }
    return count;
}

// Returns 0 on success and 1 when refused, with the position unchanged. In a 100-byte file, origin
// 0 reaches 0 to 99, origin 1 reaches 0 to 100, and origin 2 takes offsets -99 to 0 and reaches 1
// to 100.
int MemFile::Seek(MemFileSlot* slot, std::int32_t offset, int origin)
{
    if (!validSlot(slot)) return 1;
    const std::int64_t size = slot->size;
    std::int64_t target = 0;
    switch (origin)
    {
        case 0:
            if (offset < 0 || offset >= size) return 1;
            target = offset;
            break;
        case 1:
            target = std::int64_t{slot->position} + offset;
            if (target < 0 || target > size) return 1;
            break;
        case 2:
            // Past the end is refused as well as before the start.
            if (offset > 0 || -std::int64_t{offset} >= size) return 1;
            target = size + offset;
            break;
        default:
            return 1;
    }
    slot->position = static_cast<std::uint32_t>(target);
    return 0;
}

std::int32_t MemFile::Tell(const MemFileSlot* slot) const
{
    if (!validSlot(slot)) return -1;
    return static_cast<std::int32_t>(slot->position);
}

std::uint32_t MemFile::GetSize(const MemFileSlot* slot) const
{
    return validSlot(slot) ? slot->size : 0;
}

// A slot that is not valid counts as ended, so loops that test this stop.
bool MemFile::AtEnd(const MemFileSlot* slot) const
{
    return !validSlot(slot) || slot->position >= slot->size;
}

std::uint64_t MemFile::GetSize64(const MemFileSlot* slot) const
{
    return GetSize(slot);
}

// Accepts the size itself as a position, which Seek from the start refuses.
bool MemFile::SetPosition64(MemFileSlot* slot, std::uint64_t position)
{
    if (!validSlot(slot) || position > slot->size) return false;
    slot->position = static_cast<std::uint32_t>(position);
    return true;
}

// Returns a pointer into the region's own bytes, good until the region is unmounted. The size
// serves only to check that the caller means this entry.
const std::uint8_t* MemFile::GetEntryData(std::uint32_t size, int r, int e) const
{
    POMEL_ASSERT(r >= 0 && r < kMemFileMaxRegions && regions_[r].mounted);
    const Region& region = regions_[r];
    POMEL_ASSERT(e >= 0 && static_cast<std::uint32_t>(e) < region.entryCount);
    POMEL_ASSERT(region.directory[e].size == size);
    return region.bytes.get() + region.directory[e].offset;
}

// Clearing the slots makes pointers still held by callers fail validSlot. count_ is left to the
// caller.
void MemFile::release(Region& region)
{
    for (MemFileSlot& slot : region.slots)
        slot = MemFileSlot{};
    region.openCount = 0;
    region.mounted = false;
    region.directory.reset();
    region.entryCount = 0;
    region.bytes.reset();
    region.size = 0;
    region.lastPositioned = -1;
    region.name[0] = '\0';
}

// Matches the mount name exactly, case included, unlike Lookup. Open files do not prevent the
// unmount, and only the first region of that name goes.
bool MemFile::UnmountByName(const char* name)
{
    if (name == nullptr) return false;
    for (Region& region : regions_)
        if (region.mounted && std::strcmp(region.name, name) == 0)
        {
            release(region);
            --count_;
            return true;
        }
    return false;
}

bool MemFile::UnmountAll()
{
    for (Region& region : regions_)
        if (region.mounted) release(region);
    count_ = 0;
    return true;
}

int MemFile::EntryCount(int r) const
{
    if (r < 0 || r >= kMemFileMaxRegions || !regions_[r].mounted) return 0;
    return static_cast<int>(regions_[r].entryCount);
}

const MemFileEntry* MemFile::Entry(int r, int e) const
{
    // EntryCount is 0 for a bad or unmounted region, so this one test covers both indexes.
    if (e < 0 || e >= EntryCount(r)) return nullptr;
    return &regions_[r].directory[e];
}

int MemFile::OpenCount(int r) const
{
    if (r < 0 || r >= kMemFileMaxRegions || !regions_[r].mounted) return 0;
    return regions_[r].openCount;
}
