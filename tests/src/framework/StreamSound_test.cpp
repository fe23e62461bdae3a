/*
 * Checks how streamed music is kept filled from its file: when a refill happens, how much it
 * reads, how it wraps at the end of buffer and file, and what it does when the file falls short.
 * The music is a counting pattern, so each sample heard or found in the buffer names its place in
 * the file. Tests alternate Render, which plays a known number of frames, with an update call, and
 * then compare filePos, the place in the file, with fillPos, the place in the buffer. The last
 * test leaves the refilling to the library's own thread.
 */
#include "soundtestsupport.h"

#include "src/framework/StreamSound.h"

#include <chrono>
#include <cstring>
#include <thread>

using namespace soundtest;

namespace
{
// 44100 Hz 16-bit stereo whose frame f holds (f mod 16000, -(f mod 16000)),
// so any frame heard tells where in the file it came from.
Bytes CountingMusic(std::size_t frames)
{
    std::vector<std::int16_t> samples;
    samples.reserve(frames * 2);
    for (std::size_t f = 0; f < frames; ++f)
    {
        // The limit of 16000 keeps the count within 16 bits, and the opposite sign on the right
        // tells the channels apart. A frame takes 4 bytes.
        const auto v = static_cast<std::int16_t>(f % 16000);
        samples.push_back(v);
        samples.push_back(static_cast<std::int16_t>(-v));
    }
    return Wav(2, 44100, 16, Samples16(samples));
}

constexpr std::size_t kFrameOfGame = 735; // 1/60 s at 44100 Hz

using Streams = SoundLibraryTest;

TEST_F(Streams, AMusicFileThatFitsTheBufferIsNeverRefilled)
{
    // 100000 bytes of samples.
    const std::string path = folder.Write("small.wav", CountingMusic(25000));
    Sound* music = nullptr;
    ASSERT_EQ(SoundCreate(kSoundStreamed, 3, path.c_str(), &music), S_OK);
    // The buffer is only as large as the samples, 25000 frames of 4 bytes. The whole file is read
    // at creation, so filePos already stands at its end.
    EXPECT_EQ(music->bufferSize, 100000u);
    EXPECT_EQ(music->filePos, 100000u);
    EXPECT_EQ(music->fillPos, 0u);
    // A stream has a single voice, unlike an effect with its five.
    EXPECT_EQ(music->voices[1], nullptr);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    for (int frame = 0; frame < 180; ++frame) // 3 s: the buffer loops twice
    {
        const auto out = Render(kFrameOfGame);
        // The buffer repeats after 25000 frames. In game frame 35, for example, 35 * 735 = 25725,
        // so the first frame heard is 725.
        const std::size_t first = (frame * kFrameOfGame) % 25000;
        ASSERT_EQ(out[0], static_cast<std::int16_t>(first % 16000)) << frame;
        ASSERT_EQ(UpdateStreams(), S_OK);
        ASSERT_EQ(music->filePos, 100000u);
        ASSERT_EQ(music->fillPos, 0u);
    }
}

TEST_F(Streams, ALongLoopingStreamIsRefilledInLargePiecesAndPlaysInOrder)
{
    const std::size_t frames = 262144; // 1 MB
    const std::string path = folder.Write("long.wav", CountingMusic(frames));
    Sound* music = nullptr;
    ASSERT_EQ(SoundCreate(kSoundStreamed, 3, path.c_str(), &music), S_OK);
    EXPECT_EQ(music->bufferSize, kStreamLargestBuffer);
    EXPECT_EQ(music->filePos, kStreamLargestBuffer);
    DWORD state = 0;
    DWORD progress = 0;
    ASSERT_EQ(SoundGetStatus(music, 0, &state, &progress), S_OK);
    EXPECT_EQ(state, 2u);
    // The buffer holds 262144 of the file's 1048576 bytes, so 25 percent is reported before
    // anything has played. State 2 is also what a stream shows before its first start.
    EXPECT_EQ(progress, 25u);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    int refills = 0;
    int wrapped = 0;
    bool sawTwoParts = false;
    std::size_t heard = 0;
    for (int frame = 0; frame < 60 * 8; ++frame) // 8 s, past the end of the file
    {
        const auto out = Render(kFrameOfGame);
        for (std::size_t i = 0; i < kFrameOfGame; ++i, ++heard)
        {
            // Position in the file first, then the pattern. The samples heard must continue
            // without a gap across refills and across the end of the file.
            const auto expected = static_cast<std::int16_t>((heard % frames) % 16000);
            ASSERT_EQ(out[2 * i], expected) << "frame heard " << heard;
            ASSERT_EQ(out[2 * i + 1], -expected) << "frame heard " << heard;
        }
        const DWORD before = music->filePos;
        DWORD play = 0;
        ASSERT_EQ(music->voices[0]->GetCurrentPosition(&play, nullptr), DS_OK);
        // When the play cursor lies below fillPos, the space to fill runs over the end of the
        // buffer and has to be written in two parts.
        const bool behind = play < music->fillPos;
        ASSERT_EQ(UpdateStreams(), S_OK);
        if (music->filePos != before)
        {
            ++refills;
            // If the refill passed the end of the file, filePos has started again from 0, so the
            // file's 1 MB is added back to get the number of bytes read.
            const DWORD piece = music->filePos >= before ? music->filePos - before
                                                         : music->filePos + 0x100000 - before;
            EXPECT_GE(piece, kStreamRefillThreshold);
            if (music->filePos < before) ++wrapped;
            if (behind) sawTwoParts = true;
        }
        // At the end of the file the position goes back to 0 at once; it never rests on dataSize.
        ASSERT_LT(music->filePos, music->dataSize);
    }
    EXPECT_GE(refills, 8);
    // Eight seconds are 480 * 735 = 352800 frames, more than the 262144 in the file, so the file
    // must have wrapped at least once.
    EXPECT_GE(wrapped, 1);
    EXPECT_TRUE(sawTwoParts);
}

TEST_F(Streams, StopRewindsAndTheRefillStartsFromTheFileStart)
{
    const std::size_t frames = 200000;
    const std::string path = folder.Write("long.wav", CountingMusic(frames));
    Sound* music = nullptr;
    ASSERT_EQ(SoundCreate(kSoundStreamed, 3, path.c_str(), &music), S_OK);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    for (int frame = 0; frame < 60 * 2; ++frame)
    {
        Render(kFrameOfGame);
        ASSERT_EQ(UpdateStreams(), S_OK);
    }
    ASSERT_EQ(SoundStop(music, -1), S_OK);
    // Both start at 9, a value no check expects, so the zeros must have been written by the call.
    DWORD state = 9;
    DWORD progress = 9;
    ASSERT_EQ(SoundGetStatus(music, -1, &state, &progress), S_OK);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(progress, 0u);
    // Stopping moves the positions back but does not load the start of the file into the buffer
    // again.
    EXPECT_EQ(music->fillPos, 0u);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    // The buffer's old contents play first: what the last refill left at
    // the start of the buffer.
    std::vector<std::int16_t> old(4);
    void* p1 = nullptr;
    DWORD n1 = 0;
    // The lock is used only to read the first two stereo frames, 8 bytes, for comparison with what
    // is heard next.
    ASSERT_EQ(music->voices[0]->Lock(0, 8, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    std::memcpy(old.data(), p1, 8);
    music->voices[0]->Unlock(p1, n1, nullptr, 0);
    const auto out = Render(1);
    EXPECT_EQ(out[0], old[0]);
    EXPECT_NE(old[0], 0); // not the file's start: the refills overwrote it
    // Once half the buffer has played, the refill writes the file from its
    // start.
    for (int frame = 0; frame < 60; ++frame)
    {
        Render(kFrameOfGame);
        ASSERT_EQ(UpdateStreams(), S_OK);
    }
    EXPECT_GE(music->filePos, kStreamRefillThreshold);
    ASSERT_EQ(music->voices[0]->Lock(0, 8, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    // Index 0 is the left sample of file frame 0 and index 2 that of frame 1, so the values 0 and
    // 1 identify the file's start.
    EXPECT_EQ(static_cast<std::int16_t*>(p1)[0], 0);
    EXPECT_EQ(static_cast<std::int16_t*>(p1)[2], 1);
    music->voices[0]->Unlock(p1, n1, nullptr, 0);
}

TEST_F(Streams, EmptyOrShrunkenFilesEndTheRefillWithAnError)
{
    Sound* music = nullptr;
    const Bytes empty = Riff({Fmt(2, 44100, 16), Chunk("data", {})});
    EXPECT_EQ(SoundCreate(kSoundStreamed, 3, folder.Write("empty.wav", empty).c_str(), &music),
              E_FAIL);
    EXPECT_EQ(music, nullptr);
    // The failed creation must not leave an entry that later update passes would try to refill.
    EXPECT_TRUE(lib->streams.empty());

    const std::size_t frames = 262144;
    Bytes bytes = CountingMusic(frames);
    const std::string path = folder.Write("long.wav", bytes);
    ASSERT_EQ(SoundCreate(kSoundStreamed, 3, path.c_str(), &music), S_OK);
    // The file loses everything after its first 300000 bytes of samples.
    bytes.resize(44 + 300000);
    folder.Write("long.wav", bytes);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    HRESULT failed = S_OK;
    // Stops at the first failing pass; the limit of 3 seconds keeps the test finite if none fails.
    for (int frame = 0; frame < 60 * 3 && failed == S_OK; ++frame)
    {
        Render(kFrameOfGame);
        failed = UpdateStreams();
    }
    EXPECT_EQ(failed, E_FAIL);
    // What the file lacked is silence in the buffer.
    EXPECT_EQ(music->filePos, 300000u);
    // The buffer took 262144 bytes at creation, so the shortened file had 37856 left to give. From
    // fillPos on, the buffer must hold zeros and not old music.
    const DWORD silentFrom = music->fillPos;
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(music->voices[0]->Lock(silentFrom, 64, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(n1, 64u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(static_cast<std::int16_t*>(p1)[i], 0) << i;
    music->voices[0]->Unlock(p1, n1, nullptr, 0);
    // A missing file fails the same way, pass after pass.
    std::filesystem::remove(path);
    for (int frame = 0; frame < 20; ++frame)
        Render(kFrameOfGame);
    EXPECT_EQ(UpdateStreams(), E_FAIL);
}

TEST_F(Streams, SingleStreamFormsAndFrequency)
{
    Sound* music = nullptr;
    ASSERT_EQ(SoundCreate(kSoundStreamed, 3, folder.Write("m.wav", CountingMusic(100000)).c_str(),
                          &music),
              S_OK);
    DWORD size = 0;
    DWORD margin = 0;
    DWORD play = 9;
    DWORD write = 9;
    DWORD fill = 9;
    ASSERT_EQ(SoundGetStreamCursors(music, &size, &margin, &play, &write, &fill), S_OK);
    EXPECT_EQ(size, 262144u);
    EXPECT_EQ(margin, 1024u);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(fill, 0u);
    // Nothing has played yet, so there is no room to fill.
    EXPECT_EQ(SoundUpdateStream(music), kSoundNothingToDo);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    Render(1000); // 4000 bytes played
    const DWORD before = music->filePos;
    ASSERT_EQ(SoundUpdateStream(music), S_OK);
    // The refill stops 1024 bytes, the margin, short of the play position: 4000 - 1024 = 2976.
    // This form refills such a small piece at once, while UpdateStreams above moved at least
    // kStreamRefillThreshold each time.
    EXPECT_EQ(music->filePos - before, 4000u - 1024u);
    EXPECT_EQ(music->fillPos, 4000u - 1024u);

    ASSERT_EQ(SoundSetFrequencyScale(music, 0.5f), S_OK);
    DWORD frequency = 0;
    ASSERT_EQ(music->voices[0]->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
    // The scale applies to the file's rate: 0.5 gives 22050 Hz, while 3.0 would ask for 132300 Hz
    // and 0.002 for about 88 Hz. Both of these are refused.
    EXPECT_EQ(SoundSetFrequencyScale(music, 3.0f), E_INVALIDARG);
    EXPECT_EQ(SoundSetFrequencyScale(music, 0.002f), E_INVALIDARG);

    Sound* effect = nullptr;
    ASSERT_EQ(SoundCreate(0, 3, folder.Write("e.wav", CountingMusic(100)).c_str(), &effect), S_OK);
    EXPECT_EQ(SoundUpdateStream(effect), E_INVALIDARG);
    EXPECT_EQ(SoundRelease(music), S_OK);
    EXPECT_TRUE(lib->streams.empty());
}

// Builds its own library because the thread has to be asked for in the parameters at creation.
TEST(StreamThread, RefillsUntilShutdown)
{
    dsound8::UseManualOutput(true);
    TempFolder folder;
    SoundLibraryParams params;
    params.flags = kSoundLibraryStreamThread;
    SoundLibrary* lib = nullptr;
    ASSERT_EQ(CreateSoundLibrary(&params, &lib), S_OK);
    ASSERT_TRUE(lib->thread.joinable());
    Sound* music = nullptr;
    ASSERT_EQ(SoundCreate(kSoundStreamed, 3, folder.Write("m.wav", CountingMusic(200000)).c_str(),
                          &music),
              S_OK);
    ASSERT_EQ(SoundPlay(music, 1), S_OK);
    ASSERT_TRUE(dsound8::Render(lib->device, nullptr, 40000)); // 160000 bytes played
    DWORD filePos = 0x40000;
    // Waits for the thread by polling, with a limit on the number of tries. filePos is read under
    // the library's lock because the thread changes it.
    for (int i = 0; i < 10000 && filePos == 0x40000; ++i)
    {
        EnterCriticalSection(&lib->lock);
        filePos = music->filePos;
        LeaveCriticalSection(&lib->lock);
        if (filePos == 0x40000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EnterCriticalSection(&lib->lock);
    filePos = music->filePos;
    LeaveCriticalSection(&lib->lock);
    // The thread's refill covers all 160000 played bytes on top of the first 262144, without the
    // margin that SoundUpdateStream keeps.
    EXPECT_EQ(filePos, 0x40000u + 160000u);
    EXPECT_EQ(ShutdownSoundLibrary(), S_OK);
    // Manual output is switched on for the whole process, so it is turned off again once the
    // library is closed.
    dsound8::UseManualOutput(false);
}
} // namespace
