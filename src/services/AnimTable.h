// A tool-side table of animations looked up by name, saved to and loaded
// from a file of its own beside a texture dictionary file. The game keeps it
// but never calls it.
//
// Table file (engine stream, little-endian): i32 entry count N, then per
// entry with an animation: i32 L (name length + 1), the name with its
// terminating zero, the animation as chunk 0x1b.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAnimation;
struct RwStream;
struct RwTexDictionary;

struct AnimTableEntry
{
    char* name = nullptr; // owned; null for a free entry
    RwAnimation* animation = nullptr;
};

constexpr RwInt32 animTableInitialCapacity = 20;
constexpr RwInt32 animTableGrowth = 50;

class AnimTable
{
public:
    AnimTable();
    ~AnimTable();
    AnimTable(const AnimTable&) = delete;
    AnimTable& operator=(const AnimTable&) = delete;

    void SetTexDictionary();
    // A copy of the name with the next animation of the begun pack's stream;
    // null for a null name, when no entry is free or no animation was read.
    RwAnimation* Add(const char* name);
    void Sort();
    // Binary search of the sorted entries.
    RwAnimation* Find(const char* name) const;
    // 1 at once for the file already loaded; 0 for the empty name or a file
    // that does not open or is refused.
    RwInt32 Load(const char* fileName);
    // Reads a table stream: 0 for a count, length or name the data cannot
    // hold (the entries read so far are kept).
    RwInt32 ReadEntries(RwStream* stream);
    RwInt32 Save(const char* tableFileName, const char* texDictionaryFileName);
    void Clear();
    void Grow();
    RwInt32 ExportAnimations();

    RwInt32 GetCount() const { return count; }
    RwInt32 GetCapacity() const { return capacity; }
    const char* GetFileName() const { return fileName; }
    RwTexDictionary* GetTexDictionary() const { return texDictionary; }
    const AnimTableEntry* GetEntry(RwInt32 index) const
    {
        return index >= 0 && index < capacity ? &entries[index] : nullptr;
    }

private:
    bool growTo(RwInt32 wanted);

    RwInt32 count = 0;
    char* fileName = nullptr; // null: the empty name
    AnimTableEntry* entries = nullptr;
    RwInt32 capacity = 0;
    RwTexDictionary* texDictionary = nullptr;
};

// Opens the file, finds the first texture dictionary chunk and reads it; the
// dictionary read replaces (and destroys) the current one. Null when none.
RwTexDictionary* LoadTexDictionaryFile(const char* fileName);
