/*
 * Keeps named animations in one growable array and moves them to and from a table file. Add and
 * ReadEntries fill the array, and a null name marks a slot as free. Find is a binary search, so it
 * needs the order that Sort makes: call Sort after the last Add, while a file written by Save
 * already holds its entries in that order. The table owns its names and animations, which Clear
 * and the destructor free.
 */
#include "src/services/AnimTable.h"

#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"

#include <algorithm>
#include <cstring>

namespace
{

// Names longer than this are refused when read from a table file.
constexpr RwInt32 animTableMaxNameBytes = 4096;

char* copyName(const char* name)
{
    const std::size_t n = std::strlen(name) + 1;
    char* copy = new char[n];
    std::memcpy(copy, name, n);
    return copy;
}

// A strict ordering, as std::sort and std::lower_bound require: two free entries compare false
// both ways and so count as equal, while a named entry comes before a free one.
bool nameBefore(const AnimTableEntry& a, const AnimTableEntry& b)
{
    // Free entries go last.
    if (a.name == nullptr || b.name == nullptr) return a.name != nullptr && b.name == nullptr;
    return std::strcmp(a.name, b.name) < 0;
}

// Entries that have a name but no animation are skipped by both loops, which must use the same
// test or the count would not match what follows it. Three names of which one got no animation
// give a count of 2.
bool writeTable(RwStream* stream, const AnimTableEntry* entries, RwInt32 capacity)
{
    // The count is of the entries written, so that a reader finds them all.
    RwInt32 written = 0;
    for (RwInt32 i = 0; i < capacity; ++i)
        if (entries[i].name != nullptr && entries[i].animation != nullptr) ++written;
    if (RwStreamWriteInt32(stream, &written, 4) == nullptr) return false;
    for (RwInt32 i = 0; i < capacity; ++i)
    {
        const AnimTableEntry& e = entries[i];
        if (e.name == nullptr || e.animation == nullptr) continue;
        // The length includes the terminating zero, which ReadEntries checks for: "walk" is
        // written as 5 and five bytes.
        const RwInt32 length = static_cast<RwInt32>(std::strlen(e.name) + 1);
        if (RwStreamWriteInt32(stream, &length, 4) == nullptr ||
            RwStreamWrite(stream, e.name, static_cast<RwUInt32>(length)) == nullptr ||
            !RwAnimationStreamWrite(e.animation, stream))
            return false;
    }
    return true;
}

} // namespace

AnimTable::AnimTable()
    : entries(new AnimTableEntry[animTableInitialCapacity]), capacity(animTableInitialCapacity)
{
}

AnimTable::~AnimTable()
{
    for (RwInt32 i = 0; i < capacity; ++i)
    {
        delete[] entries[i].name;
        if (entries[i].animation != nullptr) RwAnimationDestroy(entries[i].animation);
    }
    delete[] entries;
    delete[] fileName;
}

void AnimTable::SetTexDictionary()
{
    texDictionary = RwTexDictionaryGetCurrent();
}

RwAnimation* AnimTable::Add(const char* name)
{
    if (name == nullptr) return nullptr;
    Grow();
    for (RwInt32 i = 0; i < capacity; ++i)
    {
        // The first free slot is taken, so the new name usually lands out of order and Find may
        // miss entries until Sort has run.
        if (entries[i].name != nullptr) continue;
        entries[i].name = copyName(name);
        entries[i].animation = VpkReader::Instance().ReadAnimation(name);
        // The slot counts as used even when no animation was read; the name stays and the caller
        // gets null.
        ++count;
        return entries[i].animation;
    }
    return nullptr;
}

void AnimTable::Sort()
{
    std::sort(entries, entries + capacity, nameBefore);
}

RwAnimation* AnimTable::Find(const char* name) const
{
    if (name == nullptr) return nullptr;
    const AnimTableEntry* begin = entries;
    // Only the first count slots are searched, which relies on the used entries lying together at
    // the front of the array.
    const AnimTableEntry* end = entries + std::min(count, capacity);
    // The key merely borrows the caller's string for the comparison; nothing writes to it or frees
    // it.
    const AnimTableEntry key{const_cast<char*>(name), nullptr};
    const AnimTableEntry* at = std::lower_bound(begin, end, key, nameBefore);
    return at != end && at->name != nullptr && std::strcmp(at->name, name) == 0 ? at->animation
                                                                                : nullptr;
}

bool AnimTable::growTo(RwInt32 wanted)
{
    // Grows in steps of 50 until the wanted size fits: from 20, a wish for 21 gives 70. Pointers
    // into the old array, such as those from GetEntry, are invalid afterwards.
    while (capacity < wanted)
    {
        auto* bigger = new AnimTableEntry[capacity + animTableGrowth];
        // The copy moves the name and animation pointers across; deleting the old array frees just
        // the slots, because an entry has no destructor of its own.
        std::copy(entries, entries + capacity, bigger);
        delete[] entries;
        entries = bigger;
        capacity += animTableGrowth;
    }
    return true;
}

void AnimTable::Grow()
{
    if (count == capacity) growTo(capacity + 1);
}

// The new array has the capacity reached so far, so a table that has grown does not shrink when
// cleared.
void AnimTable::Clear()
{
    for (RwInt32 i = 0; i < capacity; ++i)
    {
        delete[] entries[i].name;
        if (entries[i].animation != nullptr) RwAnimationDestroy(entries[i].animation);
    }
    count = 0;
    delete[] fileName;
    fileName = nullptr;
    delete[] entries;
    entries = new AnimTableEntry[capacity];
}

RwInt32 AnimTable::Load(const char* name)
{
    if (name == nullptr) return 0;
    if (fileName != nullptr && std::strcmp(fileName, name) == 0) return 1;
    Clear();
    if (name[0] == '\0') return 0;
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, name);
    if (stream == nullptr) return 0;
    fileName = copyName(name);
    const RwInt32 ok = ReadEntries(stream);
    RwStreamClose(stream, nullptr);
    return ok;
}

// Appends after the entries already present, taking them in stream order without sorting. Each
// entry is stored only once its name and animation are complete, so a refusal midway leaves no
// half-filled slot.
RwInt32 AnimTable::ReadEntries(RwStream* stream)
{
    RwInt32 n = 0;
    if (stream == nullptr || RwStreamReadInt32(stream, &n, 4) == nullptr || n < 0)
    {
        DebugPrintf("animation table: no entry count\n");
        return 0;
    }
    for (RwInt32 i = 0; i < n; ++i)
    {
        RwInt32 length = 0;
        // The length is checked before it is used to allocate, so it lies between 1 and 4096 and
        // name[length - 1] below is a valid index.
        if (RwStreamReadInt32(stream, &length, 4) == nullptr || length <= 0 ||
            length > animTableMaxNameBytes)
        {
            DebugPrintf("animation table: entry %d has no usable name length\n", i);
            return 0;
        }
        char* name = new char[static_cast<std::size_t>(length)];
        if (RwStreamRead(stream, name, static_cast<RwUInt32>(length)) !=
                static_cast<RwUInt32>(length) ||
            name[length - 1] != '\0')
        {
            delete[] name;
            DebugPrintf("animation table: entry %d has a cut or unterminated name\n", i);
            return 0;
        }
        RwUInt32 chunkLength = 0;
        RwChunkHeaderInfo header{};
        RwAnimation* animation = nullptr;
        if (RwStreamReadChunkHeaderInfo(stream, &header) != nullptr &&
            header.type == rwID_ANIMANIMATION)
        {
            chunkLength = header.length;
            // The limit keeps the animation reader inside its own chunk, and it must be popped on
            // the same path, whatever the reader returned, before the next entry is read.
            const RwUInt64 saved = _rwStreamLimitPush(stream, chunkLength);
            animation = RwAnimationStreamRead(stream);
            _rwStreamLimitPop(stream, saved);
        }
        if (animation == nullptr)
        {
            delete[] name;
            DebugPrintf("animation table: entry %d has no animation\n", i);
            return 0;
        }
        growTo(count + 1);
        entries[count].name = name;
        entries[count].animation = animation;
        ++count;
    }
    return 1;
}

RwInt32 AnimTable::Save(const char* tableFileName, const char* texDictionaryFileName)
{
    if (tableFileName == nullptr) return 0;
    // Sorting first puts the file in the order Find needs after a later Load.
    Sort();
    if (fileName == nullptr || std::strcmp(fileName, tableFileName) != 0)
    {
        delete[] fileName;
        fileName = copyName(tableFileName);
    }
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, tableFileName);
    if (stream == nullptr) return 0;
    const bool ok = writeTable(stream, entries, capacity);
    RwStreamClose(stream, nullptr);
    if (!ok) return 0;
    RwTexDictionary* dict = RwTexDictionaryGetCurrent();
    if (dict != nullptr && texDictionaryFileName != nullptr)
    {
        RwStream* tex = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, texDictionaryFileName);
        if (tex == nullptr) return 0;
        const bool written = RwTexDictionaryStreamWrite(dict, tex) != nullptr;
        RwStreamClose(tex, nullptr);
        if (!written) return 0;
    }
    return 1;
}

RwInt32 AnimTable::ExportAnimations()
{
    if (fileName == nullptr) return 0;
    // The file is read back into a table of its own, so the first two animations on disk are
    // exported, not those in memory, and the temporary table destroys them on return.
    AnimTable read;
    if (!read.Load(fileName)) return 0;
    const char* outputs[] = {".\\models2\\new_head_rfoot.anm", ".\\models2\\new_magician.anm"};
    RwInt32 written = 0;
    for (RwInt32 i = 0; i < 2 && i < read.count; ++i)
        if (read.entries[i].animation != nullptr &&
            RwAnimationWrite(read.entries[i].animation, outputs[i]))
            ++written;
    return written;
}

RwTexDictionary* LoadTexDictionaryFile(const char* name)
{
    RwStream* stream =
        name != nullptr ? RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, name) : nullptr;
    if (stream == nullptr) return nullptr;
    RwTexDictionary* dict = nullptr;
    RwUInt32 length = 0;
    if (RwStreamFindChunk(stream, rwID_TEXDICTIONARY, &length, nullptr))
    {
        const RwUInt64 saved = _rwStreamLimitPush(stream, length);
        dict = RwTexDictionaryStreamRead(stream);
        _rwStreamLimitPop(stream, saved);
    }
    RwStreamClose(stream, nullptr);
    // The current dictionary is given up only once the new one has been read, so a failed read
    // leaves it in place.
    if (dict != nullptr)
    {
        if (RwTexDictionary* old = RwTexDictionaryGetCurrent()) RwTexDictionaryDestroy(old);
        RwTexDictionarySetCurrent(dict);
    }
    return dict;
}
