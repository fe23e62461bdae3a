// The cheat-code matcher: five words typed on the keyboard, followed by up to
// 18 partial matches at once, each applied when its last letter is typed. The
// window procedure feeds letters only while a matcher set exists, and the
// game never makes one.
#pragma once

#include "src/common/gameglobals.h"

#include <cstdint>

constexpr int kCheatCodes = 5;
constexpr int kCheatMatchers = 18;
constexpr int kCheatCodeLength = 12; // characters, the closing 0 included

enum CheatCode : int
{
    kCheatFullPower = 0,
    kCheatAllStages = 1,
    kCheatInvincible = 2,
    kCheatAllItems = 3,
    kCheatMuchMoney = 4,
};

// The codes as key codes ("a" to "z"), each ending with 0.
extern const char16_t kCheatCodeTable[kCheatCodes][kCheatCodeLength];

// 1 once the code was applied (0 for a code outside 0 to 4).
std::uint8_t IsCheatActive(int code);
// Applies the code's effect to the live progress record and marks it active.
void ApplyCheat(int code);

class CheatMatcherSet;

class CheatMatcher
{
public:
    // A free matcher does nothing; the awaited key moves it on (and completes
    // the code at its end); any other key frees it.
    void Step(int key);
    bool IsFree() const { return position == nullptr; }

    const char16_t* position = nullptr; // the next awaited character, null when free
    CheatMatcherSet* owner = nullptr;
    int code = 0;
};

class CheatMatcherSet : public CheatKeySink
{
public:
    CheatMatcherSet();
    ~CheatMatcherSet() override;
    CheatMatcherSet(const CheatMatcherSet&) = delete;
    CheatMatcherSet& operator=(const CheatMatcherSet&) = delete;

    // Every matcher free and every code inactive.
    void Reset();
    CheatMatcher* FindFreeMatcher();
    void FeedKey(int code, int down) override;

    CheatMatcher* matchers[kCheatMatchers] = {};
};

// Releases are ignored; every matcher steps, then each inactive code that
// begins with the key starts on a free matcher (none when all are busy).
void CheatFeedKey(CheatMatcherSet* set, int key, int down);
