// Vibration patterns of the table "global\vibtable.txt" and the channels that
// play them.
//
// The table is text: line 1 holds the pattern count N, each of the next N lines
// one pattern: its key count K, then K pairs of level (0 to 255) and duration
// (seconds), then a loop token (a token beginning with "1" loops). Tokens are
// separated by spaces, tabs and line ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VibPattern
{
    std::int32_t keyCount = 0; // 0: a line that was refused; it cannot be started
    std::vector<float> levels;
    std::vector<float> durations;
    std::vector<float> slopes; // level change per second
    std::uint8_t loop = 0;
};

// The most keys a pattern may have and the most patterns a table may have.
constexpr std::int32_t kVibMaxKeys = 1024;
constexpr std::int32_t kVibMaxPatterns = 4096;

// Reads a table from its lines (nextLine answers false at the end). A pattern
// line that does not hold what its key count asks for, or holds a level outside
// 0..255 or a duration that is negative or not a number, keeps its place as a
// pattern with no keys. Lines missing at the end leave the table shorter; a
// first line without a usable count gives no patterns.
std::vector<VibPattern> ParseVibTable(const std::function<bool(std::string&)>& nextLine);

// Slopes from the levels and durations: towards the next key's level; after the
// last key towards 0 (or, looping, towards the first level); 0 for a key
// without duration.
void DeriveVibSlopes(VibPattern& pattern);

struct VibChannel
{
    std::int32_t key = 0;
    float level = 0.0f;
    float time = 0.0f;
    const VibPattern* pattern = nullptr; // null when idle
    // A pattern starting at level 0 fades over its first key from where the
    // channel was; that fade belongs to the channel, so channels sharing a
    // pattern keep theirs.
    float fadeSlope = 0.0f;
    bool fading = false;

    void Start(const VibPattern* p);
    float Update(float dt);
    bool Idle() const { return pattern == nullptr; }
};
