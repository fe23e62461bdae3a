// A stage's scripted events: the 96-byte event record and the event table
// read from the stage's event file (".evt"). The file is little-endian: an
// int32 slot count, then entries of an int32 event number followed, when the
// number is above 0, by its record.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct StageEvent
{
    RwInt32 simultaneous = 0; // executed at once after this event's action
    // > 0 chained when this event's number is processed; < 0 the stage ends.
    RwInt32 followUp = 0;
    RwInt32 keyA = 0; // 410 with key b 0: the start event; 433: an initial value
    RwInt32 keyB = 0;
    RwInt32 type = 0;
    RwInt32 p[7] = {};
    // 1 freeze the player and the enemies when the event runs; 2 end the
    // freeze when the event is processed.
    RwInt32 freezeMode = 0;
    // 2: drop the event camera when the event is processed.
    RwInt32 cameraRelease = 0;
    RwInt32 moreSimultaneous[10] = {};
};
static_assert(sizeof(StageEvent) == 96, "an event record is 24 words");

class StageEventTable
{
public:
    // Slot n-1 holds event n; an empty slot is an event that does nothing.
    RwInt32 GetCount() const { return count; }
    // Null for numbers outside 1..count and for empty slots.
    const StageEvent* Find(RwInt32 number) const;
    StageEvent* Find(RwInt32 number);
    // Grows the table when number is beyond it.
    void Set(RwInt32 number, const StageEvent& event);
    // Slots beyond a smaller count are emptied.
    void Resize(RwInt32 count);
    void Clear()
    {
        records.clear();
        count = 0;
    }
    // The filled slots in number order.
    const std::map<RwInt32, StageEvent>& GetRecords() const { return records; }

    // Reads a whole event file. Entries whose number is beyond the count are
    // reported and skipped. A file shorter than its count word, with a count
    // beyond MaxEvents, or ending inside a record is refused (the table is
    // left empty); error says why.
    bool Parse(const std::uint8_t* data, std::size_t size, std::string* error);
    // Through the pack layer ("rb"). A missing file is an error.
    bool Read(const char* fileName, std::string* error);
    // The file bytes: the count, then every filled slot in number order.
    std::vector<std::uint8_t> Write() const;

    static constexpr RwInt32 MaxEvents = 1 << 20;

private:
    // Only the filled slots are kept: a table costs what its file holds,
    // whatever count it claims.
    std::map<RwInt32, StageEvent> records;
    RwInt32 count = 0;
};

// The bytes of a whole file read through the pack layer; false when it
// cannot be opened.
bool ReadPackFileBytes(const char* fileName, std::vector<std::uint8_t>& out);
