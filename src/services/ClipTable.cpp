#include "src/services/ClipTable.h"

#include "engine/plugins/animationtoolkit.h"
#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr const char* clipSeparators = " \t\r\n";

// Walks the tokens of one line without changing it.
class Tokens
{
public:
    explicit Tokens(const char* line) : p_(line) {}

    // The next token, or false at the line's end.
    bool next(const char*& start, std::size_t& length)
    {
        p_ += std::strspn(p_, clipSeparators);
        if (*p_ == '\0') return false;
        start = p_;
        length = std::strcspn(p_, clipSeparators);
        p_ += length;
        return true;
    }

    // The next token as a decimal integer of 32 bits.
    bool nextInt(RwInt32& value)
    {
        const char* start = nullptr;
        std::size_t length = 0;
        if (!next(start, length) || length > 15) return false;
        char text[16];
        std::memcpy(text, start, length);
        text[length] = '\0';
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(text, &end, 10);
        if (end != text + length || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
        value = static_cast<RwInt32>(v);
        return true;
    }

private:
    const char* p_;
};

RwReal frameTime(RwInt32 frame)
{
    return static_cast<RwReal>(frame) / clipFramesPerSecond;
}

// The key frame divided by 5, to the nearest integer, halves up.
RwInt32 morphTargetOfFrame(RwInt32 frame)
{
    return static_cast<RwInt32>(std::floor(static_cast<double>(frame) / 5.0 + 0.5));
}

bool parseModelLine(Tokens& t, ClipRecord& r, bool& hasFootsteps)
{
    RwInt32 k = 0;
    if (!t.nextInt(k) || k < 1 || k > clipMaxKeys) return false;
    for (RwInt32 i = 0; i < k; ++i)
    {
        if (!t.nextInt(r.keyFrame[i])) return false;
        r.keyTime[i] = frameTime(r.keyFrame[i]);
        r.morphTarget[i] = morphTargetOfFrame(r.keyFrame[i]);
    }
    RwInt32 loop = 0, f = 0;
    if (!t.nextInt(loop) || !t.nextInt(f) || f < 0 || f > clipMaxFootsteps) return false;
    r.loop = loop != 0 ? 1 : 0;
    r.startTime = r.keyTime[0];
    r.endTime = r.keyTime[k - 1];
    r.duration = r.endTime - r.startTime;
    // A clip of only its start and end key has no morph keys.
    r.keyCount = k == 2 ? 0 : k;
    r.footstepCount = f;
    if (f > 0)
    {
        const char* side = nullptr;
        std::size_t length = 0;
        if (!t.next(side, length)) return false;
        r.startFoot = side[0] == 'R' ? 1 : 0;
        for (RwInt32 i = 0; i < f; ++i)
        {
            RwInt32 frame = 0;
            if (!t.nextInt(frame)) return false;
            r.footstepTime[i] = frameTime(frame);
        }
        hasFootsteps = true;
    }
    return true;
}

bool parseControllerLine(Tokens& t, ClipRecord& r)
{
    RwInt32 range = 0;
    if (!t.nextInt(range)) return false;
    r.skeletal = range != 0 ? 1 : 0;
    if (r.skeletal)
    {
        RwInt32 start = 0, end = 0;
        if (!t.nextInt(start) || !t.nextInt(end)) return false;
        r.startTime = frameTime(start);
        r.endTime = frameTime(end);
    }
    RwInt32 k = 0;
    if (!t.nextInt(k) || k < 0 || k > clipMaxKeys) return false;
    r.keyCount = k;
    for (RwInt32 i = 0; i < k; ++i)
    {
        RwInt32 frame = 0;
        if (!t.nextInt(r.morphTarget[i]) || r.morphTarget[i] < 0 || !t.nextInt(frame)) return false;
        r.keyTime[i] = frameTime(frame);
    }
    if (r.skeletal)
        r.duration = r.endTime - r.startTime;
    else if (k >= 1)
        r.duration = r.keyTime[k - 1] - r.keyTime[0];
    r.footstepCount = 0;
    return true;
}

// Reads the count line and the clip lines from a source of lines; false when
// the count line is missing or refused.
template <typename NextLine>
bool readClipLines(NextLine nextLine, ClipLayout layout, std::vector<ClipRecord>& clips,
                   bool& footsteps)
{
    char line[clipLineCapacity];
    RwInt32 count = 0;
    if (!nextLine(line) || !ParseClipCountLine(line, count))
    {
        DebugPrintf("clip table: the clip count line is missing or not a count above 0\n");
        return false;
    }
    for (RwInt32 i = 0; i < count; ++i)
    {
        if (!nextLine(line))
        {
            DebugPrintf("clip table: %d of %d clip lines\n", i, count);
            break;
        }
        ClipRecord record;
        bool steps = false;
        if (!ParseClipLine(line, layout, record, steps))
        {
            DebugPrintf("clip table: clip line %d refused; %d clips kept\n", i + 1, i);
            break;
        }
        if (steps) footsteps = true;
        clips.push_back(record);
    }
    return true;
}

ClipTable* fillTable(ClipTable* table, const std::vector<ClipRecord>& clips, bool footsteps)
{
    for (std::size_t i = 0; i < clips.size(); ++i)
        table->clips[i] = clips[i];
    table->footsteps = footsteps ? 1 : 0;
    return table;
}

// A model without its clip table has no clips, but the animation stored for
// it must still leave the pack stream, or the next read meets it and every
// read after that gets the object meant for the one before. Only an
// animation is taken: a pack made without the table holds the next model
// there instead.
void dropAnimationOfMissingTable(const char* animationName)
{
    VpkReader& reader = VpkReader::Instance();
    std::uint32_t type = 0;
    if (!reader.PeekObjectType(type) || type != rwID_ANIMANIMATION) return;
    if (RwAnimation* dropped = reader.ReadAnimation(animationName)) RwAnimationDestroy(dropped);
}

} // namespace

bool ParseClipCountLine(const char* line, RwInt32& count)
{
    if (line == nullptr) return false;
    Tokens t(line);
    RwInt32 value = 0;
    if (!t.nextInt(value) || value < 1) return false;
    count = value;
    return true;
}

bool ParseClipLine(const char* line, ClipLayout layout, ClipRecord& out, bool& hasFootsteps)
{
    if (line == nullptr) return false;
    out = ClipRecord{};
    hasFootsteps = false;
    Tokens t(line);
    return layout == ClipLayout::model ? parseModelLine(t, out, hasFootsteps)
                                       : parseControllerLine(t, out);
}

ClipTable::ClipTable(RwInt32 count, const char* animationName)
    : clips(new ClipRecord[count > 0 ? count : 0]), clipCount(count > 0 ? count : 0)
{
    animation = VpkReader::Instance().ReadAnimation(animationName);
    animationNotOwned = 0;
}

ClipTable::ClipTable(RwInt32 count, RwAnimation* givenAnimation)
    : clips(new ClipRecord[count > 0 ? count : 0]), clipCount(count > 0 ? count : 0),
      animation(givenAnimation), animationNotOwned(1)
{
}

ClipTable::~ClipTable()
{
    Free();
}

void ClipTable::Free()
{
    if (animation != nullptr && animationNotOwned == 0) RwAnimationDestroy(animation);
    animation = nullptr;
    delete[] clips;
    clips = nullptr;
    clipCount = 0;
}

bool ClipTable::Release(ClipTable* table)
{
    if (table == nullptr) return false;
    if (--table->refCount > 0) return false;
    table->Free();
    delete table;
    return true;
}

ClipTable* ParseClipTableText(const char* text, std::size_t length, ClipLayout layout,
                              RwAnimation* animation)
{
    if (text == nullptr) return nullptr;
    std::size_t pos = 0;
    // As the pack layer gives lines: up to the line feed, at most the buffer.
    auto nextLine = [&](char(&line)[clipLineCapacity])
    {
        if (pos >= length) return false;
        std::size_t n = 0;
        while (pos < length && n + 1 < sizeof(line))
        {
            const char c = text[pos++];
            if (c == '\n') break;
            line[n++] = c == '\0' ? ' ' : c;
        }
        line[n] = '\0';
        return true;
    };
    std::vector<ClipRecord> clips;
    bool footsteps = false;
    if (!readClipLines(nextLine, layout, clips, footsteps)) return nullptr;
    return fillTable(new ClipTable(static_cast<RwInt32>(clips.size()), animation), clips,
                     footsteps);
}

ClipTable* LoadClipTable(const char* path, ClipLayout layout, RwAnimation* animation,
                         const char* animationName, bool* opened)
{
    if (opened != nullptr) *opened = false;
    PackFile* file = path != nullptr ? PackOpen(path, "rt") : nullptr;
    if (file == nullptr)
    {
        if (animation == nullptr) dropAnimationOfMissingTable(animationName);
        return nullptr;
    }
    if (opened != nullptr) *opened = true;
    auto nextLine = [&](char(&line)[clipLineCapacity])
    { return PackGets(line, clipLineCapacity, file) != nullptr; };
    std::vector<ClipRecord> clips;
    bool footsteps = false;
    const bool ok = readClipLines(nextLine, layout, clips, footsteps);
    PackClose(file);
    // The animation is the next object of the pack stream whatever the file
    // holds, so that the stream stays in order for the objects after it: a
    // table without a given animation reads it, and a refused file's table
    // takes it away again.
    const auto count = static_cast<RwInt32>(ok ? clips.size() : 0);
    auto* table = animation != nullptr ? new ClipTable(count, animation)
                                       : new ClipTable(count, animationName);
    if (!ok)
    {
        delete table;
        return nullptr;
    }
    return fillTable(table, clips, footsteps);
}
