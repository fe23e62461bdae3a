/*
 * Drives the sound library with wave files built in memory and checks which voice plays, what is
 * heard and which errors come back. A test writes its wave to a temporary folder or passes the
 * bytes directly, creates a Sound from it and moves playback on by exact frame counts with Render.
 * Cursor, State and the mixed samples then give the result. Most tests share a fixture that holds
 * an open library, while the last one opens and closes the library itself, because it also checks
 * calls made before it exists.
 */
#include "soundtestsupport.h"

#include "platform/win32/wincom.h"

#include <array>
#include <cmath>

using namespace soundtest;

namespace
{
// A constant level makes the mixed output readable: any sample heard shows the volume applied to
// it, whatever the cursor position.
constexpr std::int16_t kLevel = 8000;

// A mono 16-bit 44100 Hz sound of the given number of frames at kLevel.
Bytes MonoWav(std::size_t frames)
{
    // One mono 16-bit frame takes 2 bytes, so 1000 frames give 2000 bytes of data. The cursor
    // checks below multiply frames by 2 for this reason.
    return Wav(1, 44100, 16, Samples16(std::vector<std::int16_t>(frames, kLevel)));
}

using SoundLibraryApi = SoundLibraryTest;

// A sound has five voices. When all are busy, a further start falls back on voice 0, which keeps
// its position but takes on the new loop setting.
TEST_F(SoundLibraryApi, SixQuickStartsTakeVoicesZeroToFourThenZeroWithoutRewinding)
{
    Sound* sound = nullptr;
    ASSERT_EQ(SoundCreate(0, 3, folder.Write("se.wav", MonoWav(1000)).c_str(), &sound), S_OK);
    for (int expected = 0; expected < 5; ++expected)
    {
        int voice = -1;
        ASSERT_EQ(SoundPlay(sound, 0, &voice), S_OK);
        EXPECT_EQ(voice, expected);
        Render(10);
    }
    // Voice 0 has been through all five Render calls of 10 frames, so it stands at 50 frames, or
    // 100 bytes.
    const DWORD before = Cursor(sound, 0);
    EXPECT_EQ(before, 50u * 2);
    int voice = -1;
    ASSERT_EQ(SoundPlay(sound, 1, &voice), S_OK);
    EXPECT_EQ(voice, 0);
    EXPECT_EQ(Cursor(sound, 0), before);
    DWORD status = 0;
    ASSERT_EQ(sound->voices[0]->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(sound->voiceLoop[0], 1u);
}

// Positional playback needs a mono source here, so the 3D flag is dropped for stereo data and
// creation still succeeds. Calls for position and velocity then answer that there is nothing to
// do, which is not an error.
TEST_F(SoundLibraryApi, AStereoSoundAskedAs3DBecomesFlat)
{
    Sound* sound = nullptr;
    const Bytes stereo = Wav(2, 22050, 16, Samples16(std::vector<std::int16_t>(200, 1)));
    ASSERT_EQ(SoundCreate(kSound3D, 4, folder.Write("stereo.wav", stereo).c_str(), &sound), S_OK);
    EXPECT_EQ(sound->flags & kSound3D, 0u);
    EXPECT_EQ(sound->voices3D[0], nullptr);
    const float at[3] = {1.0f, 2.0f, 3.0f};
    float back[3];
    EXPECT_EQ(SoundSetPosition(sound, at), kSoundNothingToDo);
    EXPECT_EQ(SoundGetPosition(sound, back), kSoundNothingToDo);
    EXPECT_EQ(SoundSetVelocity(sound, at), kSoundNothingToDo);
    EXPECT_EQ(SoundGetVelocity(sound, back), kSoundNothingToDo);
    // Voice 2 is within range, so this answer comes from the sound being flat and not from a bad
    // index.
    EXPECT_EQ(SoundSetVoicePosition(sound, 2, at), kSoundNothingToDo);
    // A flat sound keeps its pan.
    EXPECT_EQ(SoundSetPan(sound, 500), S_OK);
    LONG pan = 0;
    ASSERT_EQ(SoundGetPan(sound, &pan), S_OK);
    EXPECT_EQ(pan, 500);
    EXPECT_EQ(SoundGetPan(sound, nullptr), E_INVALIDARG);

    Sound* mono = nullptr;
    ASSERT_EQ(SoundCreate(kSound3D, 4, folder.Write("mono.wav", MonoWav(100)).c_str(), &mono),
              S_OK);
    EXPECT_EQ(mono->flags & kSound3D, kSound3D);
    for (int i = 0; i < kSoundVoices; ++i)
        EXPECT_NE(mono->voices3D[i], nullptr) << i;
    EXPECT_EQ(SoundSetPosition(mono, at), S_OK);
    // A DirectSound buffer with 3D control has no pan control, so the error comes from the buffer
    // itself.
    EXPECT_EQ(SoundSetPan(mono, 500), DSERR_CONTROLUNAVAIL);
}

// Four sounds cover the cases of a library-wide pause: a looping voice, a one-shot voice, one that
// has already ended and a stream.
TEST_F(SoundLibraryApi, PauseAndResumeBringBackPausedVoicesOnly)
{
    const std::string path = folder.Write("se.wav", MonoWav(1000));
    Sound* looping = nullptr;
    Sound* once = nullptr;
    Sound* ended = nullptr;
    ASSERT_EQ(SoundCreate(0, 3, path.c_str(), &looping), S_OK);
    ASSERT_EQ(SoundCreate(0, 3, path.c_str(), &once), S_OK);
    ASSERT_EQ(SoundCreate(0, 3, folder.Write("short.wav", MonoWav(100)).c_str(), &ended), S_OK);
    Sound* music = nullptr;
    ASSERT_EQ(
        SoundCreate(kSoundStreamed, 3, folder.Write("bgm.wav", MonoWav(5000)).c_str(), &music),
        S_OK);
    ASSERT_EQ(SoundPlay(looping, 1), S_OK);
    ASSERT_EQ(SoundPlay(once, 0), S_OK);
    ASSERT_EQ(SoundPlay(ended, 0), S_OK);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    // The short sound has only 100 frames, while the one-shot voice is 400 frames into its 1000.
    Render(400); // "ended" is over
    EXPECT_EQ(State(ended, 0), 0u);

    ASSERT_EQ(PauseSoundLibrary(), S_OK);
    // Voice -1 asks about the sound as a whole, and a paused sound answers 0 there. Asking for a
    // single paused voice answers 2, as the next check shows.
    EXPECT_EQ(State(looping, -1), 0u);
    EXPECT_EQ(State(once, 0), 2u);
    EXPECT_EQ(State(music, 0), 1u); // the music is the manager's to pause
    Render(100);
    // The 100 frames rendered during the pause did not move the cursor, which still stands at 400
    // frames, or 800 bytes.
    EXPECT_EQ(Cursor(once, 0), 400u * 2);

    ASSERT_EQ(ResumeSoundLibrary(), S_OK);
    EXPECT_EQ(State(looping, 0), 1u);
    EXPECT_EQ(State(once, 0), 1u);
    // This voice was not playing when the pause came, so resume must not start it again.
    EXPECT_EQ(State(ended, 0), 0u);
    DWORD status = 0;
    ASSERT_EQ(looping->voices[0]->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // The one-shot voice plays its remaining 600 frames and ends.
    Render(599);
    EXPECT_EQ(State(once, 0), 1u);
    Render(1);
    EXPECT_EQ(State(once, 0), 0u);
    EXPECT_EQ(State(looping, 0), 1u);
}

TEST_F(SoundLibraryApi, PauseStopAndStatusPerVoice)
{
    Sound* sound = nullptr;
    ASSERT_EQ(SoundCreate(0, 3, folder.Write("se.wav", MonoWav(1000)).c_str(), &sound), S_OK);
    ASSERT_EQ(SoundPlay(sound, 0), S_OK);
    ASSERT_EQ(SoundPlay(sound, 0), S_OK);
    Render(250);
    DWORD progress = 0;
    EXPECT_EQ(State(sound, 0, &progress), 1u);
    // Progress is a percentage: 250 of 1000 frames is 25.
    EXPECT_EQ(progress, 25u);
    EXPECT_EQ(State(sound, -1), 1u);
    EXPECT_EQ(State(sound, 2), 0u);
    ASSERT_EQ(SoundPause(sound, 1), S_OK);
    EXPECT_EQ(State(sound, 1), 2u);
    // Valid voices are 0 to 4, so 5 is the first index refused. For SoundStop, -1 means all
    // voices.
    EXPECT_EQ(SoundPause(sound, 5), E_INVALIDARG);
    EXPECT_EQ(SoundStop(sound, 7), E_INVALIDARG);
    DWORD state = 0;
    DWORD p = 0;
    EXPECT_EQ(SoundGetStatus(sound, 5, &state, &p), E_INVALIDARG);
    ASSERT_EQ(SoundStop(sound, -1), S_OK);
    for (int i = 0; i < kSoundVoices; ++i)
        EXPECT_EQ(State(sound, i), 0u) << i;
    // Stopping rewinds the voice, while pausing keeps its position.
    EXPECT_EQ(Cursor(sound, 0), 0u);
}

TEST_F(SoundLibraryApi, SoundsOfOneNameShareSamplesAndOutliveEachOther)
{
    const std::string path = folder.Write("se.wav", MonoWav(100));
    Sound* first = nullptr;
    Sound* second = nullptr;
    ASSERT_EQ(SoundCreate(kSound3D, 4, path.c_str(), &first), S_OK);
    // The volume is changed on the first sound only, so that the level heard from the second shows
    // whether it was shared along with the samples.
    ASSERT_EQ(SoundSetVolume(first, -500), S_OK);
    // The second takes the first's flags and tag, not its own.
    ASSERT_EQ(SoundCreate(0, 3, path.c_str(), &second), S_OK);
    EXPECT_EQ(second->flags, kSound3D);
    EXPECT_EQ(second->tag, 4u);
    EXPECT_EQ(second->dataSize, 200u);
    ASSERT_EQ(lib->sounds.size(), 2u);
    ASSERT_EQ(SoundRelease(first), S_OK);
    ASSERT_EQ(lib->sounds.size(), 1u);
    ASSERT_EQ(SoundPlay(second, 1), S_OK);
    // The first sound is already released here, so hearing the full level also shows that the
    // shared samples outlive it.
    const auto out = Render(10);
    EXPECT_NEAR(out[0], kLevel, 1); // volume 0 again, at the listener
    // Names are compared byte for byte: another spelling loads again.
    Bytes other = MonoWav(100);
    Sound* image = nullptr;
    ASSERT_EQ(SoundCreateFromMemory(0, 3, "SE.wav", other.data(), static_cast<DWORD>(other.size()),
                                    &image),
              S_OK);
    // Flags of 0 show a fresh load: a match with "se.wav" would have brought that sound's 3D flag.
    EXPECT_EQ(image->flags, 0u);
    Sound* sharedImage = nullptr;
    // No image is needed when the name is already loaded. The samples come from the sound above,
    // hence 200 bytes for 100 frames.
    ASSERT_EQ(SoundCreateFromMemory(0, 3, "SE.wav", nullptr, 0, &sharedImage), S_OK);
    EXPECT_EQ(sharedImage->dataSize, 200u);
}

TEST_F(SoundLibraryApi, PositionalVoicesAreCutOffByDistanceFromTheListener)
{
    Sound* sound = nullptr;
    ASSERT_EQ(SoundCreate(kSound3D, 4, folder.Write("se.wav", MonoWav(1000)).c_str(), &sound),
              S_OK);
    // A minimum distance of 50 is larger than the cut-off radius, yet does not widen it: the sound
    // at 100 is still cut off.
    ASSERT_EQ(SetMinDistance(50.0f), S_OK);
    // The cut-off radius is sqrt(1000), about 31.6.
    const float far[3] = {100.0f, 0.0f, 0.0f};
    ASSERT_EQ(SoundSetPosition(sound, far), S_OK);
    int voice = -1;
    // A start beyond the radius reports success and names voice 0, but the voice does not play.
    // Callers cannot tell from the result alone.
    ASSERT_EQ(SoundPlay(sound, 0, &voice), S_OK);
    EXPECT_EQ(voice, 0);
    EXPECT_EQ(State(sound, 0), 0u);
    // Near the listener, wherever the listener stands.
    const float listenerAt[3] = {90.0f, 0.0f, 0.0f};
    ASSERT_EQ(ListenerSetPosition(listenerAt), S_OK);
    // The listener is now 100 - 90 = 10 away, inside the radius. Voice 0 is chosen again because
    // the earlier start left it idle.
    ASSERT_EQ(SoundPlay(sound, 0, &voice), S_OK);
    EXPECT_EQ(voice, 0);
    EXPECT_EQ(State(sound, 0), 1u);
    float minDistance = 0.0f;
    ASSERT_EQ(sound->voices3D[0]->GetMinDistance(&minDistance), DS_OK);
    EXPECT_EQ(minDistance, 50.0f);
    float placed[3] = {};
    ASSERT_EQ(SoundGetPosition(sound, placed), S_OK);
    EXPECT_EQ(placed[0], 100.0f);
    // The voice is to the listener's right and within the minimum distance.
    const auto out = Render(4);
    // The output alternates left and right, so 4 and 5 are the two channels of the third frame.
    EXPECT_NEAR(out[5], kLevel, 1);
    EXPECT_LT(out[4], kLevel / 2);
    // A wider radius from SetMaxDistance.
    ASSERT_EQ(ListenerSetPosition(std::array<float, 3>{0, 0, 0}.data()), S_OK);
    ASSERT_EQ(SetMaxDistance(101.0f), S_OK);
    ASSERT_EQ(SoundPlay(sound, 0, &voice), S_OK);
    // The distance of 100 lies within the new radius of 101. Voice 0 is still playing, so the next
    // one is taken.
    EXPECT_EQ(voice, 1);
    EXPECT_EQ(State(sound, 1), 1u);
}

TEST_F(SoundLibraryApi, VolumesOutsideTheRangeAreRefusedAndKeepTheLevel)
{
    Sound* sound = nullptr;
    ASSERT_EQ(SoundCreate(0, 3, folder.Write("se.wav", MonoWav(100)).c_str(), &sound), S_OK);
    // DirectSound volumes are attenuations in hundredths of a decibel, with 0 as the loudest, so a
    // positive value is out of range.
    EXPECT_EQ(SoundSetVolume(sound, 50), DSERR_INVALIDPARAM);
    LONG volume = 1;
    ASSERT_EQ(SoundGetVolume(sound, &volume), S_OK);
    EXPECT_EQ(volume, 0);
    ASSERT_EQ(SoundSetVolume(sound, -2000), S_OK);
    for (int i = 0; i < kSoundVoices; ++i)
    {
        ASSERT_EQ(sound->voices[i]->GetVolume(&volume), DS_OK);
        EXPECT_EQ(volume, -2000);
    }
    ASSERT_EQ(SoundPlay(sound, 1), S_OK);
    // A volume of -2000 is -20 dB, a tenth of the amplitude: 8000 becomes 800.
    EXPECT_NEAR(Render(4)[0], kLevel / 10.0, 1.0);
}

TEST_F(SoundLibraryApi, CreationFailuresHandOutNothing)
{
    Bytes notPcm = Riff({Fmt(1, 22050, 32, 3), Chunk("data", Bytes(8, 0))});
    Bytes wide = Wav(1, 22050, 24, Bytes(9, 0));
    Bytes noData = Riff({Fmt(1, 22050, 16)});
    // The data chunk claims 1000 bytes; 8 are present.
    Bytes truncated = Riff({Fmt(1, 22050, 16), Chunk("data", Bytes(8, 1), 1000)});
    struct Case
    {
        const char* what;
        DWORD flags;
        const Bytes* image;
        HRESULT expected;
    };
    const Case cases[] = {
        {"not PCM", 0, &notPcm, kSoundNotPcm},
        {"24-bit", 0, &wide, DSERR_BADFORMAT},
        {"no samples", 0, &noData, DSERR_INVALIDPARAM},
        {"streamed from memory", kSoundStreamed, &truncated, E_INVALIDARG},
        {"truncated data", 0, &truncated, S_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A non-null marker shows that a failed creation writes null into the result and does not
        // just leave it alone.
        Sound* sound = reinterpret_cast<Sound*>(1);
        EXPECT_EQ(SoundCreateFromMemory(c.flags, 3, c.what, c.image->data(),
                                        static_cast<DWORD>(c.image->size()), &sound),
                  c.expected);
        EXPECT_EQ(sound != nullptr, c.expected == S_OK);
        if (sound != nullptr)
        {
            // The truncated case is the only one that succeeds, and its size is the 8 bytes
            // present, not the 1000 claimed.
            EXPECT_EQ(sound->dataSize, 8u);
        }
        sound = reinterpret_cast<Sound*>(1);
        const std::string path = folder.Write("case.wav", *c.image);
        if (c.flags == 0)
        {
            EXPECT_EQ(SoundCreate(c.flags, 3, path.c_str(), &sound), c.expected);
        }
        // Only the sound made from the file is released, so the one made from memory in the
        // truncated case stays, giving the count of 1 below. In the streamed case no file is tried
        // and the pointer is still the marker, which must not be released.
        if (sound != nullptr && c.flags == 0) SoundRelease(sound);
    }
    EXPECT_EQ(lib->sounds.size(), 1u);
    Sound* sound = nullptr;
    EXPECT_EQ(SoundCreate(0, 3, (folder.Write("x.wav", {}) + "-missing").c_str(), &sound), E_FAIL);
}

TEST_F(SoundLibraryApi, RarelyUsedOperations)
{
    SoundLibraryNop();
    EXPECT_EQ(SetSoundLibrary(nullptr), E_INVALIDARG);
    SoundLibrary* current = nullptr;
    ASSERT_EQ(GetSoundLibrary(&current), S_OK);
    // The refused null has not replaced the current library.
    EXPECT_EQ(current, lib);
    EXPECT_EQ(SetMinDistance(-1.0f), E_INVALIDARG);
    EXPECT_EQ(SetMaxDistance(0.0f), E_INVALIDARG);
    // The limit is kept squared, and the refused 0 leaves the default of 1000. Setting 3 then
    // stores 9.
    EXPECT_EQ(lib->maxDistanceSq, 1000.0f);
    ASSERT_EQ(SetMaxDistance(3.0f), S_OK);
    EXPECT_EQ(lib->maxDistanceSq, 9.0f);

    LONG level = 1;
    ASSERT_EQ(SetMasterVolume(-300), S_OK);
    ASSERT_EQ(GetMasterVolume(&level), S_OK);
    EXPECT_EQ(level, -300);
    ASSERT_EQ(SetMasterPan(200), S_OK);
    ASSERT_EQ(GetMasterPan(&level), S_OK);
    EXPECT_EQ(level, 200);

    const float v[3] = {1.0f, 2.0f, 3.0f};
    float back[3] = {};
    float top[3] = {};
    ASSERT_EQ(ListenerSetVelocity(v), S_OK);
    ASSERT_EQ(ListenerGetVelocity(back), S_OK);
    EXPECT_EQ(back[2], 3.0f);
    ASSERT_EQ(ListenerSetOrientation(v, std::array<float, 3>{0, 1, 0}.data()), S_OK);
    ASSERT_EQ(ListenerGetOrientation(back, top), S_OK);
    EXPECT_EQ(back[1], 2.0f);
    EXPECT_EQ(top[1], 1.0f);
    float factor = 0.0f;
    ASSERT_EQ(ListenerSetDopplerFactor(2.0f), S_OK);
    ASSERT_EQ(ListenerGetDopplerFactor(&factor), S_OK);
    EXPECT_EQ(factor, 2.0f);
    ASSERT_EQ(ListenerSetDistanceFactor(0.5f), S_OK);
    ASSERT_EQ(ListenerGetDistanceFactor(&factor), S_OK);
    EXPECT_EQ(factor, 0.5f);
    // DirectSound accepts rolloff factors from 0 to 10, so 11 is refused by the listener itself.
    EXPECT_EQ(ListenerSetRolloffFactor(11.0f), DSERR_INVALIDPARAM);

    Sound* sound = nullptr;
    ASSERT_EQ(SoundCreate(kSound3D, 4, folder.Write("se.wav", MonoWav(100)).c_str(), &sound), S_OK);
    DWORD word = 1;
    ASSERT_EQ(SoundGetReserved(sound, &word), S_OK);
    EXPECT_EQ(word, 0u);
    ASSERT_EQ(SoundGetDataSize(sound, &word), S_OK);
    EXPECT_EQ(word, 200u);
    ASSERT_EQ(SoundSetVelocity(sound, v), S_OK);
    ASSERT_EQ(SoundGetVelocity(sound, back), S_OK);
    EXPECT_EQ(back[0], 1.0f);
    ASSERT_EQ(SoundSetVoicePosition(sound, 3, v), S_OK);
    // Read from the voice's own 3D buffer, because SoundSetVoicePosition places a single voice and
    // not the whole sound.
    D3DVECTOR at{};
    ASSERT_EQ(sound->voices3D[3]->GetPosition(&at), DS_OK);
    EXPECT_EQ(at.z, 3.0f);
    EXPECT_EQ(SoundSetVoicePosition(sound, 5, v), E_INVALIDARG);
    // Only a stream knows the rate to scale.
    EXPECT_EQ(SoundSetFrequencyScale(sound, 1.0f), E_INVALIDARG);
}

TEST(SoundLibraryLifetime, StartAndShutdown)
{
    // Closing a library that was never opened is not an error, while the working calls below fail
    // with E_FAIL.
    EXPECT_EQ(ShutdownSoundLibrary(), kSoundNothingToDo);
    Sound* sound = nullptr;
    EXPECT_EQ(SoundCreate(0, 0, "x.wav", &sound), E_FAIL);
    EXPECT_EQ(PauseSoundLibrary(), E_FAIL);
    EXPECT_EQ(UpdateStreams(), E_FAIL);
    EXPECT_EQ(ListenerSetRolloffFactor(1.0f), E_FAIL);
    IDirectSound8* device = nullptr;
    EXPECT_EQ(GetSoundDevice(&device), E_FAIL);

    SoundLibraryParams params;
    SoundLibrary* lib = nullptr;
    ASSERT_EQ(CreateSoundLibrary(&params, &lib), S_OK);
    // Creation takes one COM initialisation and shutdown gives it back, so the count returns to 0
    // at the end.
    EXPECT_EQ(win32::ComInitCount(), 1);
    EXPECT_EQ(lib->minDistance, 1.0f);
    EXPECT_EQ(lib->maxDistanceSq, 1000.0f);
    WAVEFORMATEX format{};
    ASSERT_EQ(lib->primary->GetFormat(&format, sizeof(format), nullptr), DS_OK);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(ShutdownSoundLibrary(), S_OK);
    // Starts as the old pointer, so the null checked below must have been written by
    // GetSoundLibrary.
    SoundLibrary* after = lib;
    ASSERT_EQ(GetSoundLibrary(&after), S_OK);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(win32::ComInitCount(), 0);
}
} // namespace
