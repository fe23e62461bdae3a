/*
 * Turns a stage file into the lists of StageData and back. The file has no names or tags, so one
 * function, visitItems, fixes the order of the items and is run with either a Reader or a Writer.
 * Parse clears the object, lets the Reader copy records straight from the bytes, and clears it
 * again if any read failed. The Writer collects its output in memory, in little or big-endian
 * order, and the file functions then hand the whole buffer over at once. Only the little-endian
 * form can be parsed back.
 */
#include "src/stage/StageData.h"

#include "src/common/filereplace.h"
#include "src/stage/StageEvent.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "stage records are copied as the file lays them out");
// Records are copied whole, so a changed size would shift everything read after it. The sizes are
// also multiples of 4, which Writer::words needs to write every byte.
static_assert(sizeof(StagePose) == 24 && sizeof(StagePoint) == 12 && sizeof(StageBossRecord) == 28);
static_assert(sizeof(StageCameraRecord) == 36 && sizeof(StageEnemyRecord) == 48);
static_assert(sizeof(StageCakeMachine) == 32 && sizeof(StageDoor) == 28);
static_assert(sizeof(StageObject215) == 32 && sizeof(StageButton) == 32);
static_assert(sizeof(StagePoseValue) == 28 && sizeof(StagePoseAB) == 32);
static_assert(sizeof(StageKeyDoor) == 40 && sizeof(StagePickup) == 16);
static_assert(sizeof(StageEnemyGroup) == 32 && sizeof(StageSwitchBox) == 32);
static_assert(sizeof(StageArea) == 32 && sizeof(StageBox) == 24);
static_assert(sizeof(StageEnemyCountBox) == 52 && sizeof(StageIdRecord) == 4);
static_assert(sizeof(StageEmitter) == 16 && sizeof(StageActivityBox) == 28);
static_assert(sizeof(StagePoseWords3) == 36 && sizeof(StageWords9) == 36);

// Size is the full extent, not the half: centre 10 and size 4 on an axis give 12 and 8.
RwBBox StageBoxFromCentre(const RwV3d& centre, const RwV3d& size)
{
    RwBBox box;
    box.sup = {centre.x + size.x / 2, centre.y + size.y / 2, centre.z + size.z / 2};
    box.inf = {centre.x - size.x / 2, centre.y - size.y / 2, centre.z - size.z / 2};
    return box;
}

namespace
{
// The one order of the file's items: the reader and both writers walk it.
template <class Visitor>
void visitItems(StageData& d, Visitor& v)
{
    // Only its place in this sequence identifies an item. Moving, adding or dropping a line
    // changes the format for reading and writing alike, and even a list of no interest must be
    // walked to reach the next one.
    v.flag(d.hasPlayerStart, d.playerStart);
    v.flag(d.hasGoal, d.goalPose);
    v.list(d.partnerPoses);
    v.flag(d.hasBoss, d.boss);
    v.list(d.bossPoints);
    v.list(d.cameras);
    v.list(d.enemies);
    v.groups(d.enemyRoutes, "route");
    v.list(d.cakeMachines);
    v.list(d.unused10);
    v.list(d.doors);
    v.list(d.objects210);
    v.list(d.objects215);
    v.list(d.unused14);
    v.list(d.buttons);
    v.list(d.objects211);
    v.list(d.objects212);
    v.list(d.objects204);
    v.list(d.objects225);
    v.list(d.objects226);
    v.list(d.objects237);
    v.list(d.objects213);
    v.list(d.objects243);
    v.list(d.unused24);
    v.list(d.objects250);
    v.list(d.objects246);
    v.list(d.objects244);
    v.list(d.redKeyDoors);
    v.list(d.yellowKeyDoors);
    v.list(d.blueKeyDoors);
    v.list(d.objects247);
    v.list(d.mysteryBoxes);
    v.list(d.pickups);
    v.list(d.upgradeItems);
    v.list(d.enemyGroups);
    v.list(d.switchBoxes);
    v.list(d.areas);
    v.list(d.unused38);
    v.list(d.points);
    v.list(d.poses);
    v.list(d.triggerBoxes);
    v.list(d.specialPoses);
    v.list(d.enemyCountBoxes);
    v.groups(d.specialPaths, "path");
    v.list(d.special41);
    v.pairs(d.special35);
    v.list(d.special36);
    v.list(d.special22);
    v.list(d.special24);
    v.list(d.emitters);
    v.list(d.activityBoxes);
    v.list(d.missionTargets);
    v.list(d.special30);
    v.list(d.special45);
    v.list(d.unused55);
}

// The first failure sticks: every later read refuses, so visitItems can run to its end without
// checking and Parse looks at failed once.
class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    // A 32-bit flag comes first, and the record follows only when it is non-zero. Otherwise the
    // record keeps its cleared value.
    template <class T>
    void flag(bool& present, T& record)
    {
        RwInt32 f;
        if (!int32(f, "present flag")) return;
        present = f != 0;
        if (present) bytes(&record, sizeof(T), "record");
    }

    template <class T>
    void list(std::vector<T>& records)
    {
        RwInt32 count;
        if (!int32(count, "list count")) return;
        if (count <= 0) return;
        // The size is checked before resize, so a damaged count ends in an error instead of a huge
        // allocation. The count is positive here, and 64-bit arithmetic keeps the product from
        // overflowing.
        if (!fits(std::uint64_t(count) * sizeof(T), "list")) return;
        records.resize(static_cast<std::size_t>(count));
        bytes(records.data(), records.size() * sizeof(T), "list");
    }

    // Each group is a slot number, a point count and the points. A slot outside the array fails
    // the whole file, a slot named twice keeps its last group, and a count of zero or less leaves
    // it empty.
    template <std::size_t N>
    void groups(std::array<std::vector<RwV3d>, N>& slots, const char* what)
    {
        RwInt32 count;
        if (!int32(count, "group count")) return;
        for (RwInt32 g = 0; g < count && !failed; ++g)
        {
            RwInt32 slot, points;
            if (!int32(slot, "group slot") || !int32(points, "group point count")) return;
            if (slot < 0 || static_cast<std::size_t>(slot) >= N)
            {
                fail(std::string(what) + " slot " + std::to_string(slot) + " beyond its " +
                     std::to_string(N) + " places");
                return;
            }
            std::vector<RwV3d> read;
            if (points > 0)
            {
                if (!fits(std::uint64_t(points) * sizeof(RwV3d), "group points")) return;
                read.resize(static_cast<std::size_t>(points));
                if (!bytes(read.data(), read.size() * sizeof(RwV3d), "group points")) return;
            }
            slots[static_cast<std::size_t>(slot)] = std::move(read);
        }
    }

    void pairs(std::vector<StagePointPairs>& records)
    {
        RwInt32 count;
        if (!int32(count, "list count")) return;
        if (count <= 0) return;
        // Every record has at least its pair count.
        if (!fits(std::uint64_t(count) * 4, "list")) return;
        records.resize(static_cast<std::size_t>(count));
        for (StagePointPairs& record : records)
        {
            RwInt32 n;
            if (!int32(n, "pair count")) return;
            if (n <= 0) continue;
            // A pair takes 24 bytes, so 3 pairs need 72. With all of them checked here, the copies
            // in the loop cannot run out of data.
            if (!fits(std::uint64_t(n) * 2 * sizeof(RwV3d), "point pairs")) return;
            record.first.resize(static_cast<std::size_t>(n));
            record.second.resize(static_cast<std::size_t>(n));
            // The file alternates first and second points, while memory keeps them in two parallel
            // lists.
            for (RwInt32 i = 0; i < n; ++i)
            {
                bytes(&record.first[static_cast<std::size_t>(i)], sizeof(RwV3d), "pair");
                bytes(&record.second[static_cast<std::size_t>(i)], sizeof(RwV3d), "pair");
            }
        }
    }

    bool failed = false;
    std::string error;
    std::size_t at = 0;

private:
    // Only the first error is kept. at has not moved past the failed read, so the message gives
    // the place where that read began.
    void fail(const std::string& text)
    {
        if (failed) return;
        failed = true;
        error = text + " at byte " + std::to_string(at);
    }
    bool fits(std::uint64_t n, const char* what)
    {
        if (failed) return false;
        // at never exceeds size, so the subtraction cannot wrap, while at + n could overflow.
        if (n > size - at)
        {
            fail(std::string("stage data file ends inside a ") + what);
            return false;
        }
        return true;
    }
    bool bytes(void* out, std::size_t n, const char* what)
    {
        if (!fits(n, what)) return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    bool int32(RwInt32& out, const char* what) { return bytes(&out, 4, what); }

    const std::uint8_t* data;
    std::size_t size;
};

// The overloads are chosen by operand width, so callers convert to the matching unsigned type
// first.
std::uint32_t swap(std::uint32_t v)
{
    return __builtin_bswap32(v);
}
std::uint16_t swap(std::uint16_t v)
{
    return __builtin_bswap16(v);
}

// Offers the same calls as Reader so that visitItems accepts both. That is why records arrive as
// non-const references, though nothing here changes them.
class Writer
{
public:
    explicit Writer(bool bigEndian) : bigEndian(bigEndian) {}

    template <class T>
    void flag(bool& present, T& record)
    {
        int32(present ? 1 : 0);
        if (present) words(&record, sizeof(T));
    }

    template <class T>
    void list(std::vector<T>& records)
    {
        int32(static_cast<RwInt32>(records.size()));
        for (T& record : records) words(&record, sizeof(T));
    }

    // Being no template, this overload wins over the general list for this type. The record ends
    // in two 16-bit fields, and swapping them as one 32-bit word would exchange their places, so
    // only the first 28 bytes go through words.
    void list(std::vector<StageObject215>& records)
    {
        int32(static_cast<RwInt32>(records.size()));
        for (StageObject215& r : records)
        {
            words(&r, 28);
            // In big-endian output 0x1234 goes out as 0x0034 and 0x00FF as 0xFFFF; little-endian
            // output keeps all 16 bits.
            if (bigEndian)
            {
                // Each 16-bit field goes out as its low byte, sign-extended.
                int16(static_cast<std::int8_t>(r.a & 0xFF));
                int16(static_cast<std::int8_t>(r.b & 0xFF));
            }
            else
            {
                int16(r.a);
                int16(r.b);
            }
        }
    }

    // Empty slots are left out, so each group carries its slot number. With slots 0 and 3 filled,
    // the count is 2 and the groups are numbered 0 and 3.
    template <std::size_t N>
    void groups(std::array<std::vector<RwV3d>, N>& slots, const char*)
    {
        RwInt32 count = 0;
        for (const auto& s : slots) count += s.empty() ? 0 : 1;
        int32(count);
        for (std::size_t i = 0; i < N; ++i)
        {
            if (slots[i].empty()) continue;
            int32(static_cast<RwInt32>(i));
            int32(static_cast<RwInt32>(slots[i].size()));
            words(slots[i].data(), slots[i].size() * sizeof(RwV3d));
        }
    }

    void pairs(std::vector<StagePointPairs>& records)
    {
        int32(static_cast<RwInt32>(records.size()));
        for (StagePointPairs& r : records)
        {
            // Only complete pairs are written: with 4 first and 3 second points, the count is 3
            // and the last first point is dropped.
            const std::size_t n = std::min(r.first.size(), r.second.size());
            int32(static_cast<RwInt32>(n));
            for (std::size_t i = 0; i < n; ++i)
            {
                words(&r.first[i], sizeof(RwV3d));
                words(&r.second[i], sizeof(RwV3d));
            }
        }
    }

    std::vector<std::uint8_t> out;

private:
    // Handles the record as 32-bit units, which suits its floats and integers alike when bytes are
    // swapped. A remainder under 4 bytes would not be written.
    void words(const void* p, std::size_t n)
    {
        const std::uint8_t* b = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i + 4 <= n; i += 4)
        {
            std::uint32_t w;
            std::memcpy(&w, b + i, 4);
            int32(static_cast<RwInt32>(w));
        }
    }
    // The value 1 becomes the bytes 1, 0, 0, 0 in little-endian output and 0, 0, 0, 1 in
    // big-endian output.
    void int32(RwInt32 value)
    {
        std::uint32_t v = static_cast<std::uint32_t>(value);
        if (bigEndian) v = swap(v);
        const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(&v);
        out.insert(out.end(), b, b + 4);
    }
    void int16(std::int16_t value)
    {
        std::uint16_t v = static_cast<std::uint16_t>(value);
        if (bigEndian) v = swap(v);
        const std::uint8_t* b = reinterpret_cast<const std::uint8_t*>(&v);
        out.insert(out.end(), b, b + 2);
    }

    bool bigEndian;
};
} // namespace

// On failure the object is left cleared, never half filled, and error is set if given; on success
// error is not touched. Bytes after the last item are ignored.
bool StageData::Parse(const std::uint8_t* data, std::size_t size, std::string* error)
{
    Clear();
    Reader reader(data, size);
    visitItems(*this, reader);
    if (reader.failed)
    {
        Clear();
        if (error != nullptr) *error = reader.error;
        return false;
    }
    return true;
}

// A file that cannot be opened also clears the object, so earlier contents do not survive a failed
// read.
bool StageData::Read(const char* fileName, std::string* error)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadPackFileBytes(fileName, bytes))
    {
        Clear();
        if (error != nullptr) *error = std::string("cannot open ") + fileName;
        return false;
    }
    return Parse(bytes.data(), bytes.size(), error);
}

std::vector<std::uint8_t> StageData::Write() const
{
    Writer writer(false);
    // The const is cast away only because visitItems also serves the Reader, which must write into
    // the object.
    visitItems(const_cast<StageData&>(*this), writer);
    // out is a member, not a local, so without the move the whole buffer would be copied.
    return std::move(writer.out);
}

std::vector<std::uint8_t> StageData::WriteBigEndian() const
{
    Writer writer(true);
    visitItems(const_cast<StageData&>(*this), writer);
    return std::move(writer.out);
}

// The complete buffer exists before the target is touched, and the answer is that of
// ReplaceFileContents.
bool StageData::WriteFile(const char* path) const
{
    const std::vector<std::uint8_t> bytes = Write();
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

bool StageData::WriteFileBigEndian(const char* path) const
{
    const std::vector<std::uint8_t> bytes = WriteBigEndian();
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}
