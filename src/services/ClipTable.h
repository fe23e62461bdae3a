// The clips of a model kind: stretches of one long keyframe animation
// addressed by number, listed in a plain-text clip-table file (.anc) next to
// the model. A table is read by the first model of a kind and shared, with a
// reference count, by every later model made from the same files.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>

struct RwAnimation;
struct PackFile;

constexpr RwInt32 clipMaxKeys = 10;
constexpr RwInt32 clipMaxFootsteps = 5;
// Frames of the clip-table files are counted at 60 per second.
constexpr RwReal clipFramesPerSecond = 60.0f;
// The line buffer the files are read with: longer lines are refused.
constexpr int clipLineCapacity = 255;

struct ClipRecord
{
    // Morph keys; a model-layout clip with only its start and end key keeps 0.
    RwInt32 keyCount = 0;
    RwInt32 morphTarget[clipMaxKeys] = {};
    RwInt32 keyFrame[clipMaxKeys] = {}; // model layout only
    RwReal keyTime[clipMaxKeys] = {};   // seconds
    RwInt32 skeletal = 0;               // controller layout only
    RwReal startTime = 0.0f;
    RwReal endTime = 0.0f;
    RwReal duration = 0.0f; // negative for a clip that runs backwards
    RwInt32 loop = 0;       // model layout only
    RwInt32 footstepCount = 0;
    RwInt32 startFoot = 0; // 1 right, 0 left
    RwReal footstepTime[clipMaxFootsteps] = {};
};

// The two line layouts: the animated model's and the clip controller's.
enum class ClipLayout
{
    model,
    controller,
};

// One clip line into the record. False, with the record unspecified, for a
// line that does not hold what its counts announce (missing tokens, a number
// token that is not a decimal integer, more than 10 keys or 5 footsteps, a
// negative count or morph target, a model-layout key count below 1); tokens
// after the last one the counts announce are ignored. hasFootsteps is set
// when the clip has footsteps.
bool ParseClipLine(const char* line, ClipLayout layout, ClipRecord& out, bool& hasFootsteps);

// The clip count of the first line: false unless it is one decimal integer
// above 0 (further tokens are ignored, as the first token is all it holds).
bool ParseClipCountLine(const char* line, RwInt32& count);

class ClipTable
{
public:
    // clip count records; the animation is the next animation chunk of the
    // begun pack's stream (the name only labels the request); the table owns it.
    ClipTable(RwInt32 clipCount, const char* animationName);
    // The same with the caller's animation, which the table does not own.
    ClipTable(RwInt32 clipCount, RwAnimation* animation);
    ~ClipTable();
    ClipTable(const ClipTable&) = delete;
    ClipTable& operator=(const ClipTable&) = delete;

    // Destroys the owned animation and the records; the owner then deletes
    // the table. Safe to call twice.
    void Free();

    void AddRef() { ++refCount; }
    // Drops one reference; the last one frees and deletes the table. True
    // when the table is gone.
    static bool Release(ClipTable* table);

    const ClipRecord* GetClip(RwInt32 clip) const
    {
        return clip >= 0 && clip < clipCount ? &clips[clip] : nullptr;
    }

    ClipRecord* clips = nullptr;
    RwInt32 clipCount = 0;
    RwInt32 footsteps = 0;
    RwAnimation* animation = nullptr;
    RwInt32 refCount = 1;
    RwInt32 animationNotOwned = 0;
};

// A whole clip-table text already in memory, lines split as the pack layer
// splits them: the count line, then the clip lines. Clips are kept up to the
// first line that is missing or refused (the clip count shrinks to them).
// Null when the count line is refused. The table does not own the animation.
ClipTable* ParseClipTableText(const char* text, std::size_t length, ClipLayout layout,
                              RwAnimation* animation);

// Opens the clip-table file through the pack layer (mode "rt") and reads its
// count and clip lines in the layout; the animation is the given one when not
// null (not owned), else the next of the pack stream (owned). Null when the
// file does not open or its first line is refused; opened tells which. Either
// way the stream moves past the animation stored for the table: a refused
// file still reads it; a file that does not open (or cannot while the reader
// discards) reads and drops it when the next object of the stream is an
// animation, and leaves any other object for the next read.
ClipTable* LoadClipTable(const char* path, ClipLayout layout, RwAnimation* animation,
                         const char* animationName, bool* opened = nullptr);
