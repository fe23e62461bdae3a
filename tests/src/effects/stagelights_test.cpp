// The blend pairs on a recorder of the engine's render states, the stage
// light modes, and the light pulse with its looped sound and music level on
// the silent sound output.
#include "src/effects/BlendModePairs.h"
#include "src/effects/StageLightPulse.h"
#include "src/effects/StageLightSet.h"

#include "engine/world/rplight.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/ProgressRecord.h"
#include "tests/src/framework/packtestfixture.h"
#include "tests/src/framework/soundtestsupport.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace stagelights_test {

namespace
{
// Checks the effects code by what it leaves in the engine: render states written for a blend pair,
// flags that a mode puts on the stage lights, and the colours, sound and music level the pulse
// changes. LightsTest makes the lights, registers them as the current set and puts recordState in
// the device table, so state writes end up in this list. PulseTest adds a player, options and an
// audio player, registered before a test starts and unregistered only after the pulse is deleted.
// Expected flag lists follow the light index order and break if it changes.
std::vector<std::pair<RwInt32, std::intptr_t>> states;

// Called through the engine's device table, so it must keep this signature. The value arrives as a
// pointer and is stored as a number; nothing is passed on to a device.
RwBool recordState(RwInt32 state, void* value)
{
    states.emplace_back(state, reinterpret_cast<std::intptr_t>(value));
    return 1;
}

class LightsTest : public PackFolder
{
protected:
    void SetUp() override
    {
        PackFolder::SetUp();
        states.clear();
        RwEngineInstancePtr->dOpenDevice.renderStateSet = &recordState;
        for (int i = 0; i < kStageLightCount; ++i)
        {
            lights[i] =
                RwLightCreate(i == kWorldDirectional || i == kAtomicDirectional ? rwLIGHTDIRECTIONAL
                                                                                : rwLIGHTAMBIENT);
            ASSERT_NE(lights[i], nullptr);
            // None of the expected flag lists holds 0x55, so a light that a mode should have
            // written but did not shows up in flags().
            RwLightSetFlags(lights[i], 0x55);
            const RwRGBAReal c{0.1f * static_cast<float>(i + 1), 0.5f, 0.25f, 1.0f};
            RwLightSetColor(lights[i], &c);
        }
        // Set takes the directional lights first and the effect ambient last, which is not the
        // index order of the array.
        set.Set(lights[kWorldDirectional], lights[kAtomicDirectional], lights[kWorldAmbient],
                lights[kAtomicAmbient], lights[kEffectAmbient]);
        SetStageLightSet(&set);
    }

    void TearDown() override
    {
        SetStageLightSet(nullptr);
        // A failed ASSERT in SetUp leaves the later slots null, hence the check on each light.
        for (RwLight* l : lights)
            if (l != nullptr) RwLightDestroy(l);
        PackFolder::TearDown();
    }

    std::vector<int> flags() const
    {
        std::vector<int> out;
        for (RwLight* l : lights)
            out.push_back(RwLightGetFlags(l));
        return out;
    }

    RwLight* lights[kStageLightCount] = {};
    StageLightSet set;
};
} // namespace

TEST_F(LightsTest, EachBlendPairSetsSourceAndDestinationBlend)
{
    InitBlendModePairs();
    const std::pair<int, int> expected[8] = {{5, 6}, {3, 4}, {5, 4}, {3, 6},
                                             {2, 6}, {2, 4}, {5, 2}, {3, 2}};
    for (int i = 0; i < 8; ++i)
    {
        states.clear();
        SetBlendModePair(i);
        // Comparing whole lists also fixes the order, source (10) before destination (11), and
        // fails on an extra state write.
        const std::vector<std::pair<RwInt32, std::intptr_t>> want = {{10, expected[i].first},
                                                                     {11, expected[i].second}};
        EXPECT_EQ(states, want) << "pair " << i;
    }
    states.clear();
    SetDefaultBlendMode();
    EXPECT_EQ(states, (std::vector<std::pair<RwInt32, std::intptr_t>>{{10, 5}, {11, 6}}));

    // An index from a file that names no pair falls back to the default.
    for (int bad : {8, 65535, -1})
    {
        // 8 is one past the last pair, 65535 is -1 held in 16 unsigned bits, and -1 lies below the
        // range.
        states.clear();
        SetBlendModePair(bad);
        EXPECT_EQ(states, (std::vector<std::pair<RwInt32, std::intptr_t>>{{10, 5}, {11, 6}}));
    }
}

TEST_F(LightsTest, ModesWriteTheLightFlagsOfTheirTable)
{
    // Light order: effect ambient, world ambient, atomic ambient, world
    // directional, atomic directional.
    set.SetMode(0);
    // World lights get 2 and atomic lights 1, the engine's bits for lighting world sectors and
    // atomics; the effect light's 3 in mode 1 is both.
    EXPECT_EQ(flags(), (std::vector<int>{0, 2, 1, 2, 1}));
    set.SetMode(1);
    EXPECT_EQ(flags(), (std::vector<int>{3, 0, 0, 0, 0}));
    set.SetMode(2); // the effect ambient light keeps what it had
    EXPECT_EQ(flags(), (std::vector<int>{3, 0, 0, 0, 0}));
    // Mode 0 first puts the effect light at 0, so the 0 after mode 2 is a kept value, just as the
    // 3 above was.
    set.SetMode(0);
    set.SetMode(2);
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0, 0, 0}));
    set.SetMode(1);
    set.SetMode(3);
    EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0, 0, 0}));
    set.SetMode(0);
    set.SetMode(4);
    set.SetMode(-1);
    EXPECT_EQ(flags(), (std::vector<int>{0, 2, 1, 2, 1}));

    // Missing lights are skipped; a cleared set touches nothing.
    StageLightSet partial;
    partial.Set(nullptr, lights[kAtomicDirectional], nullptr, nullptr, nullptr);
    partial.SetMode(1);
    EXPECT_EQ(flags(), (std::vector<int>{0, 2, 1, 2, 0}));
    partial.Clear();
    // Mode 0 would write 1 here if the cleared set still held the light.
    partial.SetMode(0);
    EXPECT_EQ(RwLightGetFlags(lights[kAtomicDirectional]), 0);
}

namespace
{
class Player : public MainCharDouble
{
public:
    RwV3d* GetPosition() override { return &at; }
    RwV3d at{40.0f, 0.0f, -20.0f};
};

class Stage : public StageWorldDouble
{
public:
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return &player; }
    Player player;
};

class PulseTest : public LightsTest
{
protected:
    void SetUp() override
    {
        LightsTest::SetUp();
        // Manual output has to be on before the player is created and goes off only after it is
        // deleted.
        dsound8::UseManualOutput(true);
        writeFile("SD_PC/VSE00300.WAV", soundtest::Wav(1, 22050, 16, soundtest::Bytes(4000, 1)));
        writeFile("SD_PC/B100000.WAV", soundtest::Wav(2, 44100, 16, soundtest::Bytes(100000, 2)));
        audio = new AudioPlayer;
        SetAudioPlayer(audio);
        SetOptionBlock(&options);
        SetStageWorld(&stage);
        ASSERT_TRUE(audio->LoadSE(kPulseSound));
        ASSERT_TRUE(audio->PlayBGM(100000));
        audio->SetBGMLevel(options.bgmLevel, 1);
    }

    void TearDown() override
    {
        // The pulse goes first, while the services it was started with are still registered. The
        // last test leaves it active, so a live record can reach this delete.
        delete pulse;
        SetStageWorld(nullptr);
        SetOptionBlock(nullptr);
        SetAudioPlayer(nullptr);
        delete audio;
        dsound8::UseManualOutput(false);
        LightsTest::TearDown();
    }

    LONG musicVolume() const
    {
        LONG v = 1;
        EXPECT_EQ(SoundGetVolume(audio->bgm, &v), S_OK);
        return v;
    }

    bool soundPlays(const SoundHandle& h) const
    {
        DWORD state = 0, progress = 0;
        if (!h.IsValid()) return false;
        EXPECT_EQ(SoundGetStatus(h.sound, h.voice, &state, &progress), S_OK);
        return state == 1;
    }

    RwRGBAReal colour(int light) const { return *RwLightGetColor(lights[light]); }

    AudioPlayer* audio = nullptr;
    OptionBlock options;
    Stage stage;
    StageLightPulser* pulse = new StageLightPulser;
};

void expectColour(const RwRGBAReal& c, float r, float g, float b)
{
    EXPECT_NEAR(c.red, r, 1e-5f);
    EXPECT_NEAR(c.green, g, 1e-5f);
    EXPECT_NEAR(c.blue, b, 1e-5f);
}
} // namespace

TEST_F(PulseTest, ThrobsBetweenBrightAndDarkRedAndGivesTheColoursBack)
{
    set.SetMode(0);
    const RwRGBAReal before[4] = {colour(1), colour(2), colour(3), colour(4)};
    const RwRGBAReal effectBefore = colour(kEffectAmbient);

    pulse->SetActive(1);
    ASSERT_NE(pulse->GetRecord(), nullptr);
    EXPECT_TRUE(soundPlays(pulse->GetSound()));
    EXPECT_EQ(musicVolume(), SoundLevelVolume(kPulseMusicLevel));
    EXPECT_EQ(RwLightGetFlags(lights[kWorldAmbient]), 0); // switched off

    // A full swing from A (1, 0.3, 0.3) to B (0.3, 0.2, 0.2) takes 0.2 s. After 0.15 s three
    // quarters are done, so red is 1 - 0.75 * 0.7 = 0.475.
    pulse->Update(0.15f);
    for (int i = 1; i <= 4; ++i)
        expectColour(colour(i), 0.475f, 0.225f, 0.225f);
    pulse->Update(0.15f); // past B: snaps to it and turns
    for (int i = 1; i <= 4; ++i)
        expectColour(colour(i), 0.3f, 0.2f, 0.2f);
    EXPECT_EQ(pulse->GetRecord()->direction, 1);
    // Half of the way back, 0.1 of 0.2 s, gives red 0.3 + 0.5 * 0.7 = 0.65. The 0.1 s by which the
    // last update overshot B is not carried over.
    pulse->Update(0.1f);
    expectColour(colour(1), 0.65f, 0.25f, 0.25f);
    pulse->Update(0.2f); // past A
    expectColour(colour(1), 1.0f, 0.3f, 0.3f);
    EXPECT_EQ(pulse->GetRecord()->direction, 0);
    expectColour(colour(kEffectAmbient), effectBefore.red, effectBefore.green, effectBefore.blue);

    // A second start (the event fires again) keeps one looped sound and the
    // colours from before the first.
    const SoundHandle first = pulse->GetSound();
    pulse->Update(0.05f);
    pulse->SetActive(1);
    pulse->Update(0.05f);
    EXPECT_TRUE(soundPlays(pulse->GetSound()));

    // Cleared by hand, so the 2 and 1 found after the stop must have been written by it.
    RwLightSetFlags(lights[kWorldDirectional], 0);
    RwLightSetFlags(lights[kAtomicDirectional], 0);
    pulse->SetActive(0);
    EXPECT_EQ(pulse->GetRecord(), nullptr);
    EXPECT_FALSE(pulse->GetSound().IsValid());
    EXPECT_FALSE(soundPlays(first));
    EXPECT_EQ(musicVolume(), SoundLevelVolume(options.bgmLevel));
    for (int i = 0; i < 4; ++i)
    {
        const RwRGBAReal now = colour(i + 1);
        EXPECT_EQ(now.red, before[i].red);
        EXPECT_EQ(now.green, before[i].green);
        EXPECT_EQ(now.blue, before[i].blue);
        EXPECT_EQ(now.alpha, before[i].alpha);
    }
    EXPECT_EQ(RwLightGetFlags(lights[kWorldDirectional]), 2);
    EXPECT_EQ(RwLightGetFlags(lights[kAtomicDirectional]), 1);
    EXPECT_EQ(RwLightGetFlags(lights[kWorldAmbient]), 0); // left to the next mode change

    // Updates without a record change nothing.
    pulse->Update(0.3f);
    EXPECT_EQ(colour(1).red, before[0].red);
}

TEST_F(PulseTest, MusicOffStaysOffAndReleaseStopsTheSound)
{
    options.bgmLevel = 0;
    audio->SetBGMLevel(0, 1);
    pulse->SetActive(1);
    EXPECT_EQ(musicVolume(), SoundLevelVolume(0));
    pulse->SetActive(0);
    EXPECT_EQ(musicVolume(), SoundLevelVolume(0));

    // Only the option changes to 3; the player was last set to 0. Finding level 3 after Release
    // shows that the level comes from the option block and not from the volume heard before the
    // start.
    options.bgmLevel = 3;
    pulse->SetActive(1);
    const SoundHandle sound = pulse->GetSound();
    EXPECT_TRUE(soundPlays(sound));
    pulse->Release();
    EXPECT_FALSE(soundPlays(sound));
    EXPECT_EQ(musicVolume(), SoundLevelVolume(3));
}

TEST_F(PulseTest, WithoutLightsOrSoundThePulseStillRuns)
{
    SetStageLightSet(nullptr);
    audio->UnloadAllSounds();
    pulse->SetActive(1);
    EXPECT_FALSE(pulse->GetSound().IsValid());
    ASSERT_NE(pulse->GetRecord(), nullptr);
    // Without a set there is no light to read, so the record's own colour is checked; it follows
    // the same swing as with lights.
    pulse->Update(0.15f);
    expectColour(pulse->GetRecord()->current, 0.475f, 0.225f, 0.225f);
    pulse->SetActive(0);
    // The interface the overlays use reaches it.
    SetStageLightPulse(pulse);
    GetStageLightPulse()->SetActive(1);
    EXPECT_NE(pulse->GetRecord(), nullptr);
    SetStageLightPulse(nullptr);
}
}  // namespace stagelights_test
