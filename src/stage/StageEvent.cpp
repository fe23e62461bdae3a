/*
 * Turns the bytes of a stage's event file into a sparse table keyed by event number, and back
 * again. Read fetches the whole file through the pack layer and hands it to Parse, which empties
 * the table first, so a refused file leaves no old events behind. Find, Set and Resize share one
 * rule: no record is kept above count, while count itself may be larger than the number of filled
 * slots.
 */
#include "src/stage/StageEvent.h"

#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"

#include <algorithm>
#include <cstring>

namespace
{
// Built byte by byte, lowest first, so p needs no alignment: 01 02 00 00 gives 513.
RwInt32 loadInt32(const std::uint8_t* p)
{
    std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24;
    return static_cast<RwInt32>(v);
}

void storeInt32(std::vector<std::uint8_t>& out, RwInt32 value)
{
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void setError(std::string* error, const std::string& text)
{
    if (error != nullptr) *error = text;
}
} // namespace

const StageEvent* StageEventTable::Find(RwInt32 number) const
{
    if (number < 1 || number > count) return nullptr;
    auto it = records.find(number);
    return it != records.end() ? &it->second : nullptr;
}

StageEvent* StageEventTable::Find(RwInt32 number)
{
    return const_cast<StageEvent*>(static_cast<const StageEventTable*>(this)->Find(number));
}

void StageEventTable::Resize(RwInt32 newCount)
{
    count = std::clamp<RwInt32>(newCount, 0, MaxEvents);
    // upper_bound is the first number above count, so Resize(10) keeps event 10 and drops 11
    // onwards.
    records.erase(records.upper_bound(count), records.end());
}

void StageEventTable::Set(RwInt32 number, const StageEvent& event)
{
    if (number < 1 || number > MaxEvents) return;
    if (number > count) count = number;
    records[number] = event;
}

bool StageEventTable::Parse(const std::uint8_t* data, std::size_t size, std::string* error)
{
    Clear();
    if (size < 4)
    {
        setError(error, "event file too short for its count");
        return false;
    }
    const RwInt32 fileCount = loadInt32(data);
    if (fileCount < 0 || fileCount > MaxEvents)
    {
        setError(error, "event count " + std::to_string(fileCount) + " out of range");
        return false;
    }
    count = fileCount;
    std::size_t at = 4;
    // at never passes size, so the unsigned subtraction cannot wrap round.
    while (size - at >= 4)
    {
        const RwInt32 number = loadInt32(data + at);
        at += 4;
        // An entry without an event is just its number; no record follows that would have to be
        // skipped.
        if (number <= 0) continue;
        if (size - at < sizeof(StageEvent))
        {
            Clear();
            setError(error, "event file ends inside the record of event " + std::to_string(number));
            return false;
        }
        if (number > count)
        {
            // A data error: the record is read and dropped.
            DebugPrintf("FALSE: event %d beyond the table of %d\n", number, count);
        }
        else
        {
            // When a number occurs twice, the later record overwrites the earlier one.
            std::memcpy(&records[number], data + at, sizeof(StageEvent));
        }
        at += sizeof(StageEvent);
    }
    // A few trailing bytes too short for a number are ignored, as the
    // reader stops when a number cannot be read.
    return true;
}

bool StageEventTable::Read(const char* fileName, std::string* error)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadPackFileBytes(fileName, bytes))
    {
        Clear();
        setError(error, std::string("cannot open ") + fileName);
        return false;
    }
    return Parse(bytes.data(), bytes.size(), error);
}

std::vector<std::uint8_t> StageEventTable::Write() const
{
    std::vector<std::uint8_t> out;
    // The count goes out, not the number of filled slots, so empty slots at the end survive a new
    // Parse.
    storeInt32(out, GetCount());
    for (const auto& [n, event] : records)
    {
        storeInt32(out, n);
        const RwInt32* words = reinterpret_cast<const RwInt32*>(&event);
        for (std::size_t i = 0; i < sizeof(StageEvent) / 4; ++i) storeInt32(out, words[i]);
    }
    return out;
}

bool ReadPackFileBytes(const char* fileName, std::vector<std::uint8_t>& out)
{
    out.clear();
    PackFile* file = PackOpen(fileName, "rb");
    if (file == nullptr) return false;
    std::uint8_t buffer[4096];
    for (;;)
    {
        const std::uint32_t got = PackRead(buffer, 1, sizeof buffer, file);
        out.insert(out.end(), buffer, buffer + got);
        // A short read marks the end; a file of exactly 8192 bytes takes a third read that returns
        // 0.
        if (got < sizeof buffer) break;
    }
    PackClose(file);
    return true;
}
