// The cheat-code matcher fed with typed letters: codes applied once to the
// live progress record, wrong letters, the matcher limit, and no effect
// without a matcher set.
#include "src/framework/CheatMatcher.h"

#include "soundtestsupport.h"
#include "platform/dsound8/dsound8diag.h"
#include "src/common/idmap.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/audioplay.h"

#include <gtest/gtest.h>

#include <string>

namespace cheatmatcher_test {

namespace
{
class Cheats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgressRecord(&live);
        dsound8::UseManualOutput(true);
        audio = new AudioPlayer;
        SetAudioPlayer(audio);
        // The confirmation sound is loaded; the manual output never moves,
        // so each confirmation keeps one of its voices playing.
        const soundtest::Bytes wav =
            soundtest::Wav(1, 22050, 16, soundtest::Bytes(4000, 1));
        ASSERT_EQ(SoundCreateFromMemory(0, 3, "confirm", wav.data(),
                                        static_cast<DWORD>(wav.size()), &confirm),
                  S_OK);
        audio->sounds->Insert(static_cast<std::uint32_t>(kCheatSound),
                              new SoundHandle{confirm, -1});
    }
    void TearDown() override
    {
        set.Reset();
        SetProgressRecord(nullptr);
        SetAudioPlayer(nullptr);
        delete audio;
        dsound8::UseManualOutput(false);
    }

    int confirmations() const
    {
        int n = 0;
        for (int voice = 0; voice < kSoundVoices; ++voice)
        {
            DWORD state = 0;
            DWORD progress = 0;
            EXPECT_EQ(SoundGetStatus(confirm, voice, &state, &progress), S_OK);
            n += state == 1 ? 1 : 0;
        }
        return n;
    }

    void type(const std::string& text, CheatMatcherSet* to)
    {
        for (char c : text)
        {
            CheatFeedKey(to, c, 1);
            CheatFeedKey(to, c, 0); // releases are ignored
        }
    }

    int busy() const
    {
        int n = 0;
        for (const CheatMatcher* m : set.matchers)
            n += m->IsFree() ? 0 : 1;
        return n;
    }

    ProgressRecord live;
    CheatMatcherSet set;
    AudioPlayer* audio = nullptr;
    Sound* confirm = nullptr;
};

TEST_F(Cheats, EachCodeAppliesItsEffectOnce)
{
    type("zetqubri", &set);
    EXPECT_EQ(confirmations(), 0);
    type("n", &set);
    EXPECT_EQ(IsCheatActive(kCheatFullPower), 1);
    EXPECT_EQ(confirmations(), 1);
    EXPECT_EQ(IsCheatActive(kCheatInvincible), 0);
    type("mowdrixa", &set);
    EXPECT_EQ(live.stagesOpened, 15);
    type("wibzacketru", &set);
    EXPECT_EQ(live.money, 9999);
    live.movieFlags[2] = 2;
    type("grovend", &set);
    EXPECT_EQ(IsCheatActive(kCheatAllItems), 1);
    EXPECT_EQ(live.movieFlags[0], 1);
    EXPECT_EQ(live.movieFlags[2], 2);
    EXPECT_EQ(live.musicFlags[8], 1);
    EXPECT_EQ(live.clothesOwned[21], 1u);
    EXPECT_EQ(live.partnerTypeFlags[0] + live.partnerTypeFlags[1] + live.partnerTypeFlags[2], 3u);

    // An active code never starts a match again.
    live.money = 5;
    type("wibzacketru", &set);
    EXPECT_EQ(live.money, 5);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(confirmations(), 4);
    EXPECT_EQ(IsCheatActive(9), 0);
}

TEST_F(Cheats, AWrongLetterDropsTheMatchAndMayStartAnother)
{
    // A repeated first letter drops the match and starts it again.
    type("hhakpotremu", &set);
    EXPECT_EQ(IsCheatActive(kCheatInvincible), 1);
    type("mowdrix", &set);
    EXPECT_EQ(busy(), 1);
    type("q", &set);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(IsCheatActive(kCheatAllStages), 0);
    // "g" ends nothing and starts the all-items code, which "grovend" finishes.
    type("gg", &set);
    EXPECT_EQ(busy(), 1);
}

TEST_F(Cheats, NoMoreThanEighteenMatchesAtOnce)
{
    for (int i = 0; i < 25; ++i)
        for (CheatMatcher* m : set.matchers)
            if (m->IsFree())
            {
                m->position = &kCheatCodeTable[kCheatAllItems][1];
                m->code = kCheatAllItems;
                break;
            }
    EXPECT_EQ(busy(), 18);
    EXPECT_EQ(set.FindFreeMatcher(), nullptr);
    // Every matcher awaits "r": a "z" frees them all and the full-power
    // code starts on the first.
    type("z", &set);
    EXPECT_EQ(busy(), 1);
    EXPECT_EQ(set.matchers[0]->code, kCheatFullPower);
}

TEST_F(Cheats, WithoutAMatcherSetTypingChangesNothing)
{
    type("wibzacketru", nullptr);
    EXPECT_EQ(live.money, 0);
    EXPECT_EQ(IsCheatActive(kCheatMuchMoney), 0);
    // The window procedure's path: the set as its key sink.
    set.FeedKey('m', 1);
    EXPECT_EQ(busy(), 1);
}
} // namespace
}  // namespace cheatmatcher_test
