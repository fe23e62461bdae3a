// The game's sound manager over the sound library on the silent output: the
// sound lists, effects by id, positions, volumes, the music stream and the
// no-sound switch.
#include "src/framework/audioplay.h"

#include "packtestfixture.h"
#include "soundtestsupport.h"
#include "src/common/debugout.h"
#include "src/common/stageservices.h"
#include "src/framework/framework.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace audioplay_test {

namespace
{
using soundtest::Bytes;

// Debug output of the current test, one entry for each call of the hook. SetUp empties it.
std::vector<std::string> debugLines;

void captureDebug(const char* text)
{
    debugLines.emplace_back(text);
}

bool debugSaid(const std::string& part)
{
    for (const std::string& line : debugLines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Gives the player a stage number and nothing else. RestartBGM turns stage 3 into music id 100003,
// which is why SetUp writes B100003.WAV.
class Stage : public StageWorldDouble
{
public:
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    RwInt32 GetStageNumber() override { return number; }
    RwInt32 number = 3;
};

// Each test gets a fresh player over a folder holding five effects and two pieces of music. Ids
// without a file there stand for missing sounds.
class AudioPlayerTest : public PackFolder
{
protected:
    void SetUp() override
    {
        PackFolder::SetUp();
        debugLines.clear();
        SetDebugOutputHook(captureDebug);
        // Switched on before the player exists and off only after it is deleted. Tests move the
        // sound forward themselves by calling dsound8::Render.
        dsound8::UseManualOutput(true);
        const Bytes mono = soundtest::Wav(1, 22050, 16, Bytes(4000, 1));
        for (const char* name : {"SD_PC/VSE00001.WAV", "SD_PC/VSE00002.WAV", "SD_PC/VSE00003.WAV",
                                 "SD_PC/VSE10001.WAV", "SD_PC/VSE10002.WAV"})
            writeFile(name, mono);
        writeFile("SD_PC/B100003.WAV", soundtest::Wav(2, 44100, 16, Bytes(100000, 2)));
        writeFile("SD_PC/B200000.WAV", soundtest::Wav(2, 44100, 16, Bytes(100000, 3)));
        player = new AudioPlayer;
        ASSERT_EQ(GetSoundLibrary(&library), S_OK);
    }

    void TearDown() override
    {
        delete player;
        // Tests pass in local objects as the stage world and the framework, so neither pointer may
        // be carried over into the next test.
        SetStageWorld(nullptr);
        SetFramework(nullptr);
        dsound8::UseManualOutput(false);
        SetDebugOutputHook(nullptr);
        PackFolder::TearDown();
    }

    static LONG volumeOf(Sound* sound)
    {
        // DirectSound volumes run from -10000 to 0, so 1 cannot be mistaken for a real answer if
        // the call writes nothing.
        LONG volume = 1;
        EXPECT_EQ(SoundGetVolume(sound, &volume), S_OK);
        return volume;
    }

    // Asks about one voice, since a sound can play on several at once. State 1 counts as playing.
    static bool playing(Sound* sound, int voice)
    {
        DWORD state = 0;
        DWORD progress = 0;
        EXPECT_EQ(SoundGetStatus(sound, voice, &state, &progress), S_OK);
        return state == 1;
    }

    AudioPlayer* player = nullptr;
    SoundLibrary* library = nullptr;
};

TEST_F(AudioPlayerTest, ASoundListLoadsEachPositiveIdOnceInFileOrder)
{
    // Mixes commas, blanks, tabs and both kinds of line end. Zero, the negative number and the
    // word are dropped and the repeated 1 and 2 load once, so 1, 2, 3 and 7 are left to try.
    writeText("SD_PC/TITLE.TXT", "1, 2 0 -5,abc\n3,2\t7\r\n1");
    EXPECT_TRUE(player->LoadAudioListFile("TITLE"));
    EXPECT_EQ(player->LoadedCount(), 3u);
    // One library sound per id, made in the list's order; the missing
    // effect 7 is reported and skipped.
    ASSERT_EQ(library->sounds.size(), 3u);
    EXPECT_EQ(library->sounds[0]->name, "SD_PC\\VSE00001.WAV");
    EXPECT_EQ(library->sounds[1]->name, "SD_PC\\VSE00002.WAV");
    EXPECT_EQ(library->sounds[2]->name, "SD_PC\\VSE00003.WAV");
    EXPECT_TRUE(debugSaid("VSE00007"));
    EXPECT_EQ(player->FindSE(7), nullptr);
    // Effect 1 gets voices with a 3D position and tag 4. Effect 10001 in the next test has tag 3
    // and no 3D voices.
    EXPECT_EQ(library->sounds[0]->tag, 4u);
    EXPECT_NE(library->sounds[0]->voices3D[0], nullptr);

    // Entering the state again loads nothing new.
    EXPECT_TRUE(player->LoadAudioListFile("TITLE"));
    EXPECT_EQ(library->sounds.size(), 3u);

    // Emptied so that the search below can find only what the failing list reports. Sounds already
    // loaded stay loaded.
    debugLines.clear();
    EXPECT_FALSE(player->LoadAudioListFile("RANK"));
    EXPECT_TRUE(debugSaid("RANK.TXT"));
    EXPECT_EQ(player->LoadedCount(), 3u);
}

TEST_F(AudioPlayerTest, EffectsPlayAtTheirLevelAndPlaceByTheWorldScale)
{
    // The library keeps sounds in loading order, so index 1 below is effect 10001.
    for (std::int32_t id : {1, 10001, 10002})
        ASSERT_TRUE(player->LoadSE(id));
    EXPECT_EQ(library->sounds[1]->tag, 3u);
    EXPECT_EQ(library->sounds[1]->voices3D[0], nullptr);

    // Before a level is set, effects keep the full volume.
    SoundHandle h = player->PlaySE(10002, 0);
    ASSERT_TRUE(h.IsValid());
    EXPECT_EQ(volumeOf(h.sound), 0);

    // The two levels differ in order to show which one an effect follows. Effect 10001 comes out
    // at -500, the music level of 3, while 10002 comes out at -2000, the effect level of 1.
    player->SetBGMLevel(3, 1);
    player->SetSELevel(1);
    EXPECT_EQ(volumeOf(player->PlaySE(10001, 0).sound), -500);
    h = player->PlaySE(10002, 0);
    // Nothing has been rendered since the first play of 10002, so voice 0 is still busy and the
    // second play takes voice 1.
    EXPECT_EQ(h.voice, 1);
    EXPECT_EQ(volumeOf(h.sound), -2000);

    // World units are divided by 20 on the way to the library, so 1000 becomes 50. The handle
    // stays valid even though the voice is not playing at that distance.
    const float far[3] = {1000.0f, 0.0f, 0.0f};
    const SoundHandle placed = player->PlaySE(1, 0, far);
    ASSERT_TRUE(placed.IsValid());
    EXPECT_EQ(placed.voice, 0);
    EXPECT_FLOAT_EQ(placed.sound->position[0], 50.0f);
    EXPECT_FALSE(playing(placed.sound, 0)); // beyond the library's cut-off

    // The same scale of 20 turns this into 1, 2 and -3, read back from the DirectSound voice
    // itself.
    const float near[3] = {20.0f, 40.0f, -60.0f};
    player->SetSEPosition(placed, near);
    D3DVECTOR v{};
    ASSERT_EQ(placed.sound->voices3D[0]->GetPosition(&v), DS_OK);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, -3.0f);

    const SoundHandle missing = player->PlaySE(5, 0);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.voice, -1);
    EXPECT_TRUE(debugSaid("Can't find sound 5!!!\n"));
}

TEST_F(AudioPlayerTest, AMissingSoundIsReportedOncePerId)
{
    // Counts lines that match exactly, so a repeated report shows up as a number above 1.
    const auto said = [](const std::string& line)
    { return std::count(debugLines.begin(), debugLines.end(), line); };
    // The two missing ids alternate, so remembering only the last one reported would not be enough
    // to keep each to a single line.
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_FALSE(player->PlaySE(43, 1).IsValid());
        EXPECT_FALSE(player->PlaySE(10020, 0).IsValid());
    }
    EXPECT_EQ(said("Can't find sound 43!!!\n"), 1);
    EXPECT_EQ(said("Can't find sound 10020!!!\n"), 1);
    // A list that loads it later makes it play; unloading it again does not
    // report it anew.
    ASSERT_TRUE(player->LoadSE(10002));
    EXPECT_TRUE(player->PlaySE(10002, 0).IsValid());
    // Effect 10002 has never been missed up to here. The one line counted below comes from the
    // first play after the unload, and the second play adds none.
    player->UnloadAllSounds();
    player->PlaySE(10002, 0);
    player->PlaySE(10002, 0);
    EXPECT_EQ(said("Can't find sound 10002!!!\n"), 1);
}

TEST_F(AudioPlayerTest, StopSEStopsTheVoiceAndIgnoresHandlesOfUnloadedSounds)
{
    ASSERT_TRUE(player->LoadSE(10001));
    const SoundHandle a = player->PlaySE(10001, 1);
    const SoundHandle b = player->PlaySE(10001, 1);
    // Both handles come from the same effect, so stopping has to go by the voice and leave the
    // other one playing.
    player->StopSE(a);
    EXPECT_FALSE(playing(a.sound, a.voice));
    EXPECT_TRUE(playing(b.sound, b.voice));

    player->UnloadAllSounds();
    EXPECT_EQ(player->LoadedCount(), 0u);
    EXPECT_TRUE(library->sounds.empty());
    // The handle still holds the pointer of a deleted sound. It has to be looked up among the
    // loaded sounds before anything is read through it.
    player->StopSE(b); // the sound is gone: nothing to touch
    // The position is null as well, so the call must also return before reading it.
    player->SetSEPosition(b, nullptr);
}

TEST_F(AudioPlayerTest, PauseAllSoundsHoldsEveryPlayingEffectUntilResumed)
{
    ASSERT_TRUE(player->LoadSE(10001));
    ASSERT_TRUE(player->LoadSE(10002));
    const SoundHandle a = player->PlaySE(10001, 1);
    const SoundHandle b = player->PlaySE(10002, 1);
    // Part-way through both: resuming brings back only what was heard.
    IDirectSound8* device = nullptr;
    ASSERT_EQ(GetSoundDevice(&device), S_OK);
    // Room for 300 stereo frames, two values each.
    std::vector<std::int16_t> out(2 * 300);
    ASSERT_TRUE(dsound8::Render(device, out.data(), 300));
    player->PauseAllSounds();
    EXPECT_FALSE(playing(a.sound, a.voice));
    EXPECT_FALSE(playing(b.sound, b.voice));
    player->ResumeAllSounds();
    EXPECT_TRUE(playing(a.sound, a.voice));
    EXPECT_TRUE(playing(b.sound, b.voice));
}

TEST_F(AudioPlayerTest, VolumeLevelsFollowTheTable)
{
    // Levels outside 0 to 5 give 0, which is full volume and not silence.
    const std::pair<int, LONG> table[] = {{0, -10000}, {1, -2000}, {2, -1000}, {3, -500},
                                          {4, 0},      {5, 0},     {-1, 0},    {7, 0}};
    for (const auto& [level, volume] : table)
        EXPECT_EQ(SoundLevelVolume(level), volume) << level;

    // Without music the volume is the answer.
    EXPECT_EQ(player->SetBGMLevel(1, 1), -2000);
    EXPECT_EQ(player->bgmVolume, -2000);
    ASSERT_TRUE(player->PlayBGM(200000));
    // The level was set before the music was opened, so PlayBGM has to apply the stored volume to
    // the new stream.
    EXPECT_EQ(volumeOf(player->bgm), -2000);
    EXPECT_EQ(player->SetBGMLevel(0, 1), S_OK);
    EXPECT_EQ(player->bgmVolume, -10000);
    EXPECT_EQ(volumeOf(player->bgm), -10000);
    // With 0 as the second argument the level reaches the stream but is not remembered: the stream
    // goes to 0 while bgmVolume stays at -10000.
    EXPECT_EQ(player->SetBGMLevel(7, 0), S_OK);
    EXPECT_EQ(player->bgmVolume, -10000);
    EXPECT_EQ(volumeOf(player->bgm), 0);
}

TEST_F(AudioPlayerTest, RestartOpensTheStageMusicAndPlaysItLooping)
{
    // Outside a stage there is no music to open.
    player->RestartBGM();
    EXPECT_EQ(player->bgm, nullptr);

    // A local object, so it has to stay alive for as long as the player may ask for the stage
    // number.
    Stage stage;
    SetStageWorld(&stage);
    player->RestartBGM();
    ASSERT_NE(player->bgm, nullptr);
    EXPECT_EQ(player->bgm->name, "SD_PC\\B100003.WAV");
    EXPECT_EQ(player->bgmId, 100003);
    EXPECT_EQ(player->bgmOpen, 1u);
    EXPECT_TRUE(playing(player->bgm, 0));
    player->UpdateBGM();

    // A second piece while one is open is refused and the first plays on.
    Sound* first = player->bgm;
    EXPECT_FALSE(player->PlayBGM(200000));
    EXPECT_EQ(player->bgm, first);
    EXPECT_TRUE(debugSaid("m_hBGM == Invalid_VoskSOUND"));

    IDirectSound8* device = nullptr;
    ASSERT_EQ(GetSoundDevice(&device), S_OK);
    std::vector<std::int16_t> out(2 * 1000);
    // Moves the play cursor off 0. Without this the check for a restart from the beginning would
    // pass even if nothing were rewound.
    ASSERT_TRUE(dsound8::Render(device, out.data(), 1000));
    DWORD play = 0;
    ASSERT_EQ(first->voices[0]->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_GT(play, 0u);
    player->StopBGM();
    EXPECT_FALSE(playing(first, 0));
    player->RestartBGM();
    EXPECT_EQ(player->bgm, first);
    EXPECT_TRUE(playing(first, 0));
    // Set to something other than 0, so the check below cannot pass on an untouched variable.
    play = 1;
    ASSERT_EQ(first->voices[0]->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 0u); // from the start of the buffer

    player->PauseAll();
    EXPECT_FALSE(playing(first, 0));
    player->ResumeAll();
    EXPECT_TRUE(playing(first, 0));

    // Releasing closes the stream in the library and also clears the id and the open flag, whereas
    // StopBGM above kept the stream for the next restart.
    player->ReleaseBGM();
    EXPECT_EQ(player->bgm, nullptr);
    EXPECT_EQ(player->bgmOpen, 0u);
    EXPECT_EQ(player->bgmId, 0);
    EXPECT_TRUE(library->streams.empty());
}

TEST_F(AudioPlayerTest, NoSoundSilencesPlayingButStillLoadsAndOpens)
{
    Framework framework;
    // The switch is read through the framework pointer. Loading and opening still succeed, but
    // PlaySE returns an invalid handle although the effect is loaded.
    framework.noSound = 1;
    SetFramework(&framework);
    ASSERT_TRUE(player->LoadSE(10001));
    EXPECT_FALSE(player->PlaySE(10001, 0).IsValid());
    ASSERT_TRUE(player->PlayBGM(200000));
    // Restart and resume are tried separately, since either one could start the stream that
    // PlayBGM left silent.
    player->RestartBGM();
    EXPECT_FALSE(playing(player->bgm, 0));
    player->ResumeBGM();
    EXPECT_FALSE(playing(player->bgm, 0));
}

// The position is divided by 20 like that of an effect, so 20 and 60 become 1 and 3. The view
// direction changes sign, from 1 to -1 along z, and the up vector is passed on as it is.
TEST_F(AudioPlayerTest, TheListenerTakesTheScaledPositionAndTheReversedView)
{
    const float position[3] = {20.0f, 40.0f, 60.0f};
    const float at[3] = {0.0f, 0.0f, 1.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    player->SetListener(position, at, up);
    float where[3] = {};
    float front[3] = {};
    float top[3] = {};
    ASSERT_EQ(ListenerGetPosition(where), S_OK);
    ASSERT_EQ(ListenerGetOrientation(front, top), S_OK);
    EXPECT_FLOAT_EQ(where[0], 1.0f);
    EXPECT_FLOAT_EQ(where[2], 3.0f);
    EXPECT_FLOAT_EQ(front[2], -1.0f);
    EXPECT_FLOAT_EQ(top[1], 1.0f);
}
} // namespace
}  // namespace audioplay_test
