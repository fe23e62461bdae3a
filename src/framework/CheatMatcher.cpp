/*
 * Follows typed keys through the five code words and applies a word when its last letter arrives.
 * Each key press first moves the running partial matches, then may start new ones, and a finished
 * match goes through ApplyCheat. The active flags belong to the program, not to a matcher set, so
 * constructing or resetting any set clears them all.
 */
#include "src/framework/CheatMatcher.h"

#include "src/framework/ProgressRecord.h"
#include "src/framework/audioplay.h"

const char16_t kCheatCodeTable[kCheatCodes][kCheatCodeLength] = {
    u"zetqubrin", u"mowdrixa", u"hakpotremu", u"grovend", u"wibzacketru",
};

namespace
{
std::uint8_t activeFlags[kCheatCodes] = {};
} // namespace

std::uint8_t IsCheatActive(int code)
{
    if (code < 0 || code >= kCheatCodes) return 0;
    return activeFlags[code];
}

void ApplyCheat(int code)
{
    if (code < 0 || code >= kCheatCodes) return;
    if (ProgressRecord* record = GetProgressRecord())
    {
        switch (code)
        {
            case kCheatAllStages:
                record->stagesOpened = 15;
                break;
            case kCheatAllItems:
                // Only zero entries are raised to 1; a nonzero value already stored is kept.
                for (std::uint8_t& flag : record->movieFlags)
                    if (flag == 0) flag = 1;
                for (std::uint8_t& flag : record->musicFlags)
                    if (flag == 0) flag = 1;
                for (std::uint32_t& owned : record->clothesOwned)
                    owned = 1;
                for (std::uint32_t& flag : record->partnerTypeFlags)
                    flag = 1;
                break;
            case kCheatMuchMoney:
                record->money = kMostMoney;
                break;
            default:
                break; // the player code reads the flag
        }
    }
    // Set even when there is no progress record, and from then on CheatFeedKey starts no new match
    // for this code until Reset.
    activeFlags[code] = 1;
}

void CheatMatcher::Step(int key)
{
    if (position == nullptr) return;
    if (key != *position)
    {
        position = nullptr;
        return;
    }
    ++position;
    // For "grovend" the match starts at index 1, after the "g"; six more right keys bring it to
    // the 0 at index 7, which completes it.
    if (*position != 0) return;
    position = nullptr;
    ApplyCheat(code);
    if (AudioPlayer* audio = GetAudioPlayer()) audio->PlaySE(kCheatSound, 0);
}

CheatMatcherSet::CheatMatcherSet()
{
    for (CheatMatcher*& m : matchers)
        m = new CheatMatcher;
    Reset();
}

CheatMatcherSet::~CheatMatcherSet()
{
    for (CheatMatcher*& m : matchers)
    {
        delete m;
        m = nullptr;
    }
}

void CheatMatcherSet::Reset()
{
    for (CheatMatcher* m : matchers)
    {
        m->position = nullptr;
        m->owner = this;
        m->code = 0;
    }
    // Only the flags are cleared; what ApplyCheat wrote into the progress record stays.
    for (std::uint8_t& flag : activeFlags)
        flag = 0;
}

CheatMatcher* CheatMatcherSet::FindFreeMatcher()
{
    for (CheatMatcher* m : matchers)
        if (m->IsFree()) return m;
    return nullptr;
}

void CheatMatcherSet::FeedKey(int code, int down)
{
    CheatFeedKey(this, code, down);
}

void CheatFeedKey(CheatMatcherSet* set, int key, int down)
{
    if (set == nullptr || down == 0) return;
    // Stepping must come before starting: a matcher started by this key already waits for the
    // second letter and must not be given the first one again.
    for (CheatMatcher* m : set->matchers)
        m->Step(key);
    for (int code = 0; code < kCheatCodes; ++code)
    {
        if (activeFlags[code] != 0 || kCheatCodeTable[code][0] != key) continue;
        CheatMatcher* free = set->FindFreeMatcher();
        if (free == nullptr) return;
        free->position = &kCheatCodeTable[code][1];
        free->code = code;
    }
}
