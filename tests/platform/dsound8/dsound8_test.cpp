/*
 * Drives the DirectSound 8 interfaces without a sound card and checks the exact samples, cursors
 * and error codes they give back. The fixture turns the manual output on before it creates a
 * device, so time passes for the voices only when a test asks for frames. A typical test makes a
 * buffer, fills it through Lock and Unlock, starts it with Play, renders a few frames and compares
 * the interleaved stereo result. Playback state lives in the device between renders, so each
 * render carries on where the last one ended. References collected along the way are released
 * before the device itself.
 */
#include "platform/dsound8/dsound.h"
#include "platform/dsound8/dsound8diag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Derives the two dependent fields so that they agree with the rest: Pcm(2, 44100, 16) gives a
// block of 2 * 16 / 8 = 4 bytes and 176400 bytes per second. Tests that need an inconsistent
// format change a field afterwards.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits)
{
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Gives each test its own device at priority level, plus helpers that record a failure and return
// null rather than stop the test. Callers therefore check the pointer before using it.
class Dsound8 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This has to come before the device is created, since the output kind asserted two lines
        // below is that of the finished device.
        dsound8::UseManualOutput(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
        ASSERT_EQ(dsound8::GetOutputKind(device), dsound8::OutputKind::SilentManual);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override
    {
        // Buffers and 3D interfaces go first, while the device that made them still exists.
        for (IUnknown* o : owned)
            o->Release();
        device->Release();
        // The switch takes no device and so outlives this one; it is put back for tests that
        // expect the ordinary output.
        dsound8::UseManualOutput(false);
    }

    // The helper returns a value, so it has to use EXPECT, as ASSERT only works in functions
    // returning void. Only a buffer that was really made is listed for release.
    IDirectSoundBuffer* Make(DWORD flags, WAVEFORMATEX format, DWORD bytes)
    {
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &format, GUID_NULL};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        if (buffer != nullptr) owned.push_back(buffer);
        return buffer;
    }

    // A 16-bit buffer holding the given samples.
    IDirectSoundBuffer* Make16(DWORD flags, WORD channels, DWORD rate,
                               const std::vector<std::int16_t>& samples)
    {
        // Lock and the buffer description count bytes, two for each 16-bit sample; with two
        // channels the samples are expected interleaved.
        const DWORD bytes = static_cast<DWORD>(samples.size() * 2);
        IDirectSoundBuffer* b = Make(flags, Pcm(channels, rate, 16), bytes);
        if (b == nullptr) return nullptr;
        void* p1 = nullptr;
        DWORD n1 = 0;
        // With DSBLOCK_ENTIREBUFFER the offset and size arguments are ignored, so zeros will do.
        // No second part is asked for, and the size check after it confirms that the first part
        // covers the whole buffer.
        EXPECT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        EXPECT_EQ(n1, bytes);
        std::memcpy(p1, samples.data(), bytes);
        EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
        return b;
    }

    // The 3D interface of a buffer made with CTRL3D.
    IDirectSound3DBuffer* Voice3D(IDirectSoundBuffer* b)
    {
        // QueryInterface hands out a reference of its own, so the voice is listed for release in
        // addition to the buffer it came from.
        IDirectSound3DBuffer* voice = nullptr;
        EXPECT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&voice)),
                  DS_OK);
        if (voice != nullptr) owned.push_back(voice);
        return voice;
    }

    // The listener of a primary buffer made with CTRL3D.
    IDirectSound3DListener* Listener()
    {
        // A primary buffer is described with no size and no format. Both it and the listener taken
        // from it are kept until TearDown.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0xD1, 0, 0, nullptr, GUID_NULL};
        IDirectSoundBuffer* primary = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
        if (primary == nullptr) return nullptr;
        owned.push_back(primary);
        IDirectSound3DListener* listener = nullptr;
        EXPECT_EQ(
            primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
            DS_OK);
        if (listener != nullptr) owned.push_back(listener);
        return listener;
    }

    // Pulls the given number of frames out of the device, which also moves every playing voice on
    // by that much time. Frame f has its left sample at out[2 * f] and its right one at out[2 * f
    // + 1].
    std::vector<std::int16_t> Render(std::size_t frames)
    {
        std::vector<std::int16_t> out(frames * 2);
        EXPECT_TRUE(dsound8::Render(device, out.data(), frames));
        return out;
    }

    // The play position is a byte offset, so tests multiply sample numbers by two. The starting
    // value is no valid offset and would show up if the call succeeded without writing.
    static DWORD Cursor(IDirectSoundBuffer* b)
    {
        DWORD play = 0xFFFFFFFF;
        EXPECT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }

    static DWORD Status(IDirectSoundBuffer* b)
    {
        DWORD status = 0xFFFFFFFF;
        EXPECT_EQ(b->GetStatus(&status), DS_OK);
        return status;
    }

    IDirectSound8* device = nullptr;
    // Holds one reference per entry. A test that releases an object itself must also take its
    // entry out, or TearDown would release it a second time.
    std::vector<IUnknown*> owned;
};

constexpr DWORD kFlat =
    DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
// Pan is left out on purpose: the description checks below show that a 3D buffer asking for it is
// refused.
constexpr DWORD k3D =
    DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRL3D;
// About half of full scale, so one voice stays clear of clipping, while a cut to one hundredth
// still leaves 160, well above the tolerance of 2 used in the comparisons.
constexpr std::int16_t kLevel = 16000;

TEST_F(Dsound8, VolumeAndPanScaleTheChannels)
{
    struct Case
    {
        LONG volume;
        LONG pan;
        double left;
        double right;
    };
    // Volume and pan add up on the side that pan cuts. In the last row the left gets -1000 - 1000
    // = -2000, a gain of 0.1, and the right only -1000, about 0.316.
    const Case cases[] = {
        {0, 0, 1.0, 1.0},
        {-2000, 0, 0.1, 0.1},
        {-600, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
        {0, 2000, 0.1, 1.0},   // pan right: the left side is cut by 20 dB
        {0, -4000, 1.0, 0.01}, // pan left: the right side by 40 dB
        {-1000, 1000, std::pow(10.0, -1.0), std::pow(10.0, -0.5)},
    };
    // Every sample is the same, so the result depends on the gain alone and not on where the
    // cursor stands when a case starts.
    IDirectSoundBuffer* b = Make16(kFlat, 1, 44100, std::vector<std::int16_t>(4410, kLevel));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        const auto out = Render(64);
        // Indexes 100 and 101 are the left and right samples of frame 50. The last case expects
        // 1600 and about 5060 there.
        EXPECT_NEAR(out[100], kLevel * c.left, 2.0);
        EXPECT_NEAR(out[101], kLevel * c.right, 2.0);
    }
}

// Each refused value lies just outside its range: volume runs from -10000 to 0, pan ends at 10000
// and the frequency runs from 100 to 100000.
TEST_F(Dsound8, RefusedSettingsChangeNothing)
{
    IDirectSoundBuffer* flat = Make16(kFlat, 1, 44100, std::vector<std::int16_t>(64, 0));
    IDirectSoundBuffer* positional = Make16(k3D, 1, 44100, std::vector<std::int16_t>(64, 0));
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(positional, nullptr);
    // A value other than the default of 0, so the read further down can tell a kept setting from a
    // reset one.
    ASSERT_EQ(flat->SetVolume(-300), DS_OK);
    EXPECT_EQ(flat->SetVolume(50), DSERR_INVALIDPARAM);
    EXPECT_EQ(flat->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(flat->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(flat->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(flat->SetFrequency(100001), DSERR_INVALIDPARAM);
    LONG volume = 0;
    ASSERT_EQ(flat->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -300);
    // Zero is a legal pan, so the error can only come from the control that this buffer was made
    // without.
    EXPECT_EQ(positional->SetPan(0), DSERR_CONTROLUNAVAIL);
    // The buffer holds 64 samples of two bytes, so offset 128 is the first one past its end.
    EXPECT_EQ(flat->SetCurrentPosition(128), DSERR_INVALIDPARAM);
    // The 3D interface exists only on buffers made with DSBCAPS_CTRL3D, which kFlat lacks.
    IDirectSound3DBuffer* b3d = nullptr;
    EXPECT_EQ(flat->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d)),
              E_NOINTERFACE);
    EXPECT_EQ(b3d, nullptr);
}

TEST_F(Dsound8, BufferDescriptionsAreChecked)
{
    struct Case
    {
        const char* what;
        DWORD flags;
        WAVEFORMATEX format;
        DWORD bytes;
        HRESULT expected;
    };
    WAVEFORMATEX badAlign = Pcm(2, 22050, 16);
    // The matching block for two 16-bit channels is 4 bytes; the other fields stay as they were,
    // so this one is the sole contradiction.
    badAlign.nBlockAlign = 2;
    WAVEFORMATEX notPcm = Pcm(1, 22050, 16);
    notPcm.wFormatTag = 3;
    // Each refused row breaks one rule and keeps the rest in order; 99 bytes, for example, is a
    // whole number of 3-byte frames. Format faults give DSERR_BADFORMAT, while a bad size or
    // combination of flags gives DSERR_INVALIDPARAM. The last row has one 4-byte frame and 2 bytes
    // over, which is accepted.
    const Case cases[] = {
        {"mono 8-bit", kFlat, Pcm(1, 8000, 8), 100, DS_OK},
        {"stereo 16-bit", kFlat, Pcm(2, 44100, 16), 100, DS_OK},
        {"3D mono", k3D, Pcm(1, 22050, 16), 100, DS_OK},
        {"3D stereo", k3D, Pcm(2, 22050, 16), 100, DSERR_INVALIDPARAM},
        {"3D with pan", k3D | DSBCAPS_CTRLPAN, Pcm(1, 22050, 16), 100, DSERR_INVALIDPARAM},
        {"24-bit", kFlat, Pcm(1, 22050, 24), 99, DSERR_BADFORMAT},
        {"three channels", kFlat, Pcm(3, 22050, 16), 96, DSERR_BADFORMAT},
        {"rate 99", kFlat, Pcm(1, 99, 16), 100, DSERR_BADFORMAT},
        {"rate 100001", kFlat, Pcm(1, 100001, 16), 100, DSERR_BADFORMAT},
        {"block align", kFlat, badAlign, 100, DSERR_BADFORMAT},
        {"not PCM", kFlat, notPcm, 100, DSERR_BADFORMAT},
        {"3 bytes", kFlat, Pcm(1, 22050, 8), 3, DSERR_INVALIDPARAM},
        {"part of a frame left over", kFlat, Pcm(2, 22050, 16), 6, DS_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The description takes a pointer to a format that is not const, so the constant case is
        // copied first.
        WAVEFORMATEX format = c.format;
        // The 3D algorithm is named for the flat buffers too, and the accepted rows show that it
        // does not cause a refusal there.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), c.flags, c.bytes, 0, &format, DS3DALG_HRTF_FULL};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected);
        // Both directions count: success must give a buffer, and a refusal must leave the pointer
        // null.
        EXPECT_EQ(buffer != nullptr, c.expected == DS_OK);
        if (buffer != nullptr) buffer->Release();
    }
}

TEST_F(Dsound8, LoopingBufferWrapsAndOneShotRewinds)
{
    // The values run from 100 to 10000, all different and none zero, so every output sample tells
    // which source sample it came from and cannot be taken for silence.
    std::vector<std::int16_t> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = static_cast<std::int16_t>(100 * (i + 1));
    IDirectSoundBuffer* looping = Make16(kFlat, 1, 44100, ramp);
    ASSERT_NE(looping, nullptr);
    ASSERT_EQ(looping->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Status(looping), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // The buffer has 100 samples, so frames 100 to 129 are samples 0 to 29 again and the cursor
    // ends at sample 30, byte 60. No gain or rate change applies, which is why the values are
    // compared exactly.
    auto out = Render(130);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(out[2 * (100 + i)], ramp[i]) << i;
    EXPECT_EQ(Cursor(looping), 30u * 2);
    // Voices are summed, so the looping one must be silent before the next render is compared.
    ASSERT_EQ(looping->Stop(), DS_OK);

    IDirectSoundBuffer* once = Make16(kFlat, 1, 44100, ramp);
    ASSERT_NE(once, nullptr);
    // Byte 80 is sample 40, which leaves 60 samples to play.
    ASSERT_EQ(once->SetCurrentPosition(40 * 2), DS_OK);
    ASSERT_EQ(once->Play(0, 0, 0), DS_OK);
    // Frames 0 to 59 carry samples 40 to 99 and the remaining frames are silent. Having run out,
    // the buffer is no longer marked as playing and its cursor is back at the start, not at byte
    // 80.
    out = Render(100);
    EXPECT_EQ(out[0], ramp[40]);
    EXPECT_EQ(out[2 * 59], ramp[99]);
    EXPECT_EQ(out[2 * 60], 0);
    EXPECT_EQ(Status(once), 0u);
    EXPECT_EQ(Cursor(once), 0u);
}

// A lock that runs past the end is split in two. In this 16-byte buffer, 8 bytes from offset 12
// give 4 bytes up to the end and 4 more from the start.
TEST_F(Dsound8, TwoPartLockAcrossTheWrapWritesBothEnds)
{
    IDirectSoundBuffer* b = Make16(kFlat, 1, 44100, std::vector<std::int16_t>(8, 0));
    ASSERT_NE(b, nullptr);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    ASSERT_EQ(n1, 4u);
    ASSERT_EQ(n2, 4u);
    // Samples 6, 7 then 0, 1: 1000, 2000, 3000, 4000, little-endian.
    const BYTE first[4] = {0xE8, 0x03, 0xD0, 0x07};
    const BYTE second[4] = {0xB8, 0x0B, 0xA0, 0x0F};
    std::memcpy(p1, first, 4);
    std::memcpy(p2, second, 4);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // Starting at sample 6 makes the render cross the same wrap, so the four values come out in
    // the order they were written.
    ASSERT_EQ(b->SetCurrentPosition(12), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto out = Render(5);
    // The fifth frame is sample 2, still zero, which shows that the second part ended where it
    // said.
    const std::int16_t expected[5] = {1000, 2000, 3000, 4000, 0};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(out[2 * i], expected[i]) << i;
        // A mono sample goes to both sides at the same level.
        EXPECT_EQ(out[2 * i + 1], expected[i]) << i;
    }
    // One part when the range fits; none past the end.
    ASSERT_EQ(b->Lock(4, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(n2, 0u);
    // The pointer still held the second part of the earlier lock, so the call must have cleared
    // it.
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // Offset 16 is already outside the buffer, and 17 bytes are more than it has even from offset
    // 0.
    EXPECT_EQ(b->Lock(16, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

TEST_F(Dsound8, FormatsAreConvertedAndResampled)
{
    // 8-bit stereo: left 0xC0 (+0.5), right 0x40 (-0.5).
    IDirectSoundBuffer* b8 = Make(kFlat, Pcm(2, 44100, 8), 64);
    ASSERT_NE(b8, nullptr);
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(b8->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // One frame is two bytes, left then right. 8-bit samples are unsigned around 128, so 0xC0 is
    // (192 - 128) / 128 = 0.5, which is 16384 in 16 bits.
    for (DWORD i = 0; i < n; i += 2)
    {
        static_cast<BYTE*>(p)[i] = 0xC0;
        static_cast<BYTE*>(p)[i + 1] = 0x40;
    }
    ASSERT_EQ(b8->Unlock(p, n, nullptr, 0), DS_OK);
    ASSERT_EQ(b8->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Render(10);
    EXPECT_NEAR(out[10], 16384, 1);
    EXPECT_NEAR(out[11], -16384, 1);
    // Otherwise this looping voice would be added to the next one and spoil the exact comparison.
    ASSERT_EQ(b8->Stop(), DS_OK);

    // 22050 Hz: half a source frame per output frame, interpolated.
    IDirectSoundBuffer* slow = Make16(kFlat, 1, 22050, {0, 1000, 2000, 3000, 4000, 5000});
    ASSERT_NE(slow, nullptr);
    ASSERT_EQ(slow->Play(0, 0, 0), DS_OK);
    out = Render(4);
    // Odd frames fall halfway between two source samples, so frame 1 is (0 + 1000) / 2 = 500.
    const std::int16_t expected[4] = {0, 500, 1000, 1500};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[2 * i], expected[i]) << i;
    // Four output frames at half a source frame each use up two samples, or 4 bytes.
    EXPECT_EQ(Cursor(slow), 2u * 2);
    // At 88200 Hz every output frame takes two source frames, so a single one moves the cursor
    // from sample 2 to sample 4. The voice keeps playing through the change.
    ASSERT_EQ(slow->SetFrequency(88200), DS_OK);
    Render(1);
    EXPECT_EQ(Cursor(slow), 4u * 2);
    // This value stands for the rate the buffer was created with, not for the last one set.
    ASSERT_EQ(slow->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    DWORD frequency = 0;
    ASSERT_EQ(slow->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
}

TEST_F(Dsound8, DuplicatesShareSamplesNotState)
{
    // The 50 silent frames are enough for both renders below, 20 frames in all, so the copy that
    // plays once does not run out.
    IDirectSoundBuffer* original = Make16(kFlat, 1, 44100, std::vector<std::int16_t>(50, 0));
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(original->SetVolume(-2000), DS_OK);
    IDirectSoundBuffer* copy = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(original, &copy), DS_OK);
    owned.push_back(copy);
    LONG volume = 0;
    ASSERT_EQ(copy->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, -2000);
    // The copy starts with the original's volume but can then be changed by itself; at 0 it should
    // give the samples at their full level.
    ASSERT_EQ(copy->SetVolume(0), DS_OK);
    // Samples written through the original are heard through the duplicate.
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(original->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    for (DWORD i = 0; i < n / 2; ++i)
        static_cast<std::int16_t*>(p)[i] = kLevel;
    ASSERT_EQ(original->Unlock(p, n, nullptr, 0), DS_OK);
    ASSERT_EQ(copy->Play(0, 0, 0), DS_OK);
    const auto out = Render(10);
    EXPECT_EQ(out[0], kLevel);
    // Ten mono frames moved the copy by 20 bytes, while the original neither moved nor started.
    EXPECT_EQ(Cursor(copy), 20u);
    EXPECT_EQ(Cursor(original), 0u);
    EXPECT_EQ(Status(original), 0u);
    // The duplicate outlives the original.
    original->Release();
    // The original was the first object listed, so its entry is the one to drop now that its
    // reference is gone.
    owned.erase(owned.begin());
    // The copy plays on from frame 10, so the shared samples must have survived the release of the
    // original.
    EXPECT_EQ(Render(10)[0], kLevel);
}

// Moves a voice and the listener about and checks both the side and the distance gain. The level
// on the nearer side is the minimum distance divided by the distance, with the default minimum of
// 1.
TEST_F(Dsound8, PositionalVoicesFollowTheListener)
{
    IDirectSoundBuffer* b = Make16(k3D, 1, 44100, std::vector<std::int16_t>(441, kLevel));
    ASSERT_NE(b, nullptr);
    IDirectSound3DBuffer* voice = Voice3D(b);
    IDirectSound3DListener* listener = Listener();
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    struct Case
    {
        const char* what;
        D3DVECTOR listenerAt;
        D3DVECTOR front;
        D3DVECTOR voiceAt;
        bool louderRight;
        double gain; // of the nearer side
    };
    // Right is up x front: facing (-1, 0, 0) with up (0, 1, 0) gives (0, 0, 1), hence the voice at
    // +z. In the last row the listener at 10 has the voice at 8, two units to its left, so the
    // gain is 1 / 2.
    const Case cases[] = {
        {"right of the listener", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, true, 1.0},
        {"left of the listener", {0, 0, 0}, {0, 0, 1}, {-1, 0, 0}, false, 1.0},
        {"facing -x, voice at +z is right", {0, 0, 0}, {-1, 0, 0}, {0, 0, 1}, true, 1.0},
        {"four units to the right", {0, 0, 0}, {0, 0, 1}, {4, 0, 0}, true, 0.25},
        {"listener moved past the voice", {10, 0, 0}, {0, 0, 1}, {8, 0, 0}, false, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(
            listener->SetPosition(c.listenerAt.x, c.listenerAt.y, c.listenerAt.z, DS3D_IMMEDIATE),
            DS_OK);
        ASSERT_EQ(
            listener->SetOrientation(c.front.x, c.front.y, c.front.z, 0, 1, 0, DS3D_IMMEDIATE),
            DS_OK);
        ASSERT_EQ(voice->SetPosition(c.voiceAt.x, c.voiceAt.y, c.voiceAt.z, DS3D_IMMEDIATE), DS_OK);
        const auto out = Render(8);
        // Samples 8 and 9 are the left and right of frame 4, and the case says which of them is
        // the nearer ear.
        const int near = c.louderRight ? out[9] : out[8];
        const int far = c.louderRight ? out[8] : out[9];
        // The far side must be less than half as loud, so a slight difference in level does not
        // pass for direction.
        EXPECT_GT(near, far * 2);
        EXPECT_NEAR(near, kLevel * c.gain, 2.0);
    }
    // Settings are immediate only; non-finite values are refused.
    EXPECT_EQ(voice->SetPosition(0, 0, 0, DS3D_DEFERRED), DSERR_INVALIDPARAM);
    EXPECT_EQ(voice->SetMinDistance(-1.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener->SetPosition(NAN, 0, 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener->SetRolloffFactor(11.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
}

TEST_F(Dsound8, PrimaryBufferHoldsFormatMasterVolumeAndListener)
{
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0xD1, 0, 0, nullptr, GUID_NULL};
    IDirectSoundBuffer* primary = nullptr;
    IDirectSoundBuffer* again = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &again, nullptr), DS_OK);
    owned.push_back(primary);
    owned.push_back(again);
    // Asking for the primary buffer again gives the same object. Each call adds a reference, so
    // both pointers are listed for release although they are equal.
    EXPECT_EQ(primary, again);
    const WAVEFORMATEX format = Pcm(2, 44100, 16);
    ASSERT_EQ(primary->SetFormat(&format), DS_OK);
    WAVEFORMATEX read{};
    ASSERT_EQ(primary->GetFormat(&read, sizeof(read), nullptr), DS_OK);
    EXPECT_EQ(read.nAvgBytesPerSec, 176400u);
    // The fixture asked for priority level, which let the first SetFormat through. At normal level
    // the same call with the same format is refused.
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(primary->SetFormat(&format), DSERR_PRIOLEVELNEEDED);

    IDirectSoundBuffer* b = Make16(kFlat, 1, 44100, std::vector<std::int16_t>(100, kLevel));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The voice itself stays at full level, so all the damping comes from the primary buffer: 0.1
    // on both sides, and another 0.1 on the right from the pan, giving 1600 and 160.
    ASSERT_EQ(primary->SetVolume(-2000), DS_OK);
    ASSERT_EQ(primary->SetPan(-2000), DS_OK);
    const auto out = Render(4);
    EXPECT_NEAR(out[0], kLevel * 0.1, 2.0);
    EXPECT_NEAR(out[1], kLevel * 0.01, 2.0);
}

// Every 3D setting of a voice and of the listener reads back what was set;
// reads refuse a null pointer, writes a deferred or out-of-range value, and
// a refused write keeps the old value.
TEST_F(Dsound8, ThreeDSettingsReadBackAndRefuseBadValues)
{
    IDirectSoundBuffer* b = Make16(k3D, 1, 22050, std::vector<std::int16_t>(64, 0));
    ASSERT_NE(b, nullptr);
    IDirectSound3DBuffer* voice = Voice3D(b);
    IDirectSound3DListener* listener = Listener();
    ASSERT_NE(voice, nullptr);
    ASSERT_NE(listener, nullptr);

    // Lets one loop test settings of both the voice and the listener: each function gets both
    // objects and uses the one it needs. The lambdas capture nothing, so they convert to plain
    // function pointers.
    struct FloatSetting
    {
        const char* what;
        HRESULT (*set)(IDirectSound3DBuffer*, IDirectSound3DListener*, FLOAT, DWORD);
        HRESULT (*get)(IDirectSound3DBuffer*, IDirectSound3DListener*, FLOAT*);
        float good, bad;
    };
    // The good values differ from the defaults, so reading one back proves that it was stored.
    // Rolloff uses 10, the top of its range, to show that the limit itself is allowed.
    const FloatSetting floats[] = {
        {"max distance", [](auto* v, auto*, FLOAT x, DWORD a) { return v->SetMaxDistance(x, a); },
         [](auto* v, auto*, FLOAT* x) { return v->GetMaxDistance(x); }, 50.0f, 0.0f},
        {"min distance", [](auto* v, auto*, FLOAT x, DWORD a) { return v->SetMinDistance(x, a); },
         [](auto* v, auto*, FLOAT* x) { return v->GetMinDistance(x); }, 2.0f, INFINITY},
        {"distance factor",
         [](auto*, auto* l, FLOAT x, DWORD a) { return l->SetDistanceFactor(x, a); },
         [](auto*, auto* l, FLOAT* x) { return l->GetDistanceFactor(x); }, 0.5f, 0.0f},
        {"doppler", [](auto*, auto* l, FLOAT x, DWORD a) { return l->SetDopplerFactor(x, a); },
         [](auto*, auto* l, FLOAT* x) { return l->GetDopplerFactor(x); }, 3.0f, NAN},
        {"rolloff", [](auto*, auto* l, FLOAT x, DWORD a) { return l->SetRolloffFactor(x, a); },
         [](auto*, auto* l, FLOAT* x) { return l->GetRolloffFactor(x); }, 10.0f, -0.5f},
    };
    for (const FloatSetting& c : floats)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.set(voice, listener, c.good, DS3D_IMMEDIATE), DS_OK);
        EXPECT_EQ(c.set(voice, listener, c.bad, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
        // Uses a value other than the good one, so a deferred write that took effect would show in
        // the read below.
        EXPECT_EQ(c.set(voice, listener, c.good + 1.0f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
        FLOAT read = 0.0f;
        ASSERT_EQ(c.get(voice, listener, &read), DS_OK);
        EXPECT_EQ(read, c.good);
        EXPECT_EQ(c.get(voice, listener, nullptr), DSERR_INVALIDPARAM);
    }

    ASSERT_EQ(voice->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE), DS_OK);
    // DS3DMODE_DISABLE is the last mode, so the next number is the first that is not valid.
    EXPECT_EQ(voice->SetMode(DS3DMODE_DISABLE + 1, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    DWORD mode = 0;
    ASSERT_EQ(voice->GetMode(&mode), DS_OK);
    EXPECT_EQ(mode, DS3DMODE_HEADRELATIVE);
    EXPECT_EQ(voice->GetMode(nullptr), DSERR_INVALIDPARAM);

    // The four vectors share no component, so a value stored in the wrong object, or a position
    // mixed up with a velocity, is noticed on reading.
    ASSERT_EQ(voice->SetPosition(1, 2, 3, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(voice->SetVelocity(4, 5, 6, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(listener->SetPosition(7, 8, 9, DS3D_IMMEDIATE), DS_OK);
    ASSERT_EQ(listener->SetVelocity(-1, -2, -3, DS3D_IMMEDIATE), DS_OK);
    // One bad component refuses the whole vector; the y of 5 read below shows that the earlier
    // velocity was kept.
    EXPECT_EQ(voice->SetVelocity(0, INFINITY, 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener->SetVelocity(0, 0, 0, DS3D_DEFERRED), DSERR_INVALIDPARAM);
    D3DVECTOR v{};
    ASSERT_EQ(voice->GetPosition(&v), DS_OK);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 3.0f);
    ASSERT_EQ(voice->GetVelocity(&v), DS_OK);
    EXPECT_EQ(v.y, 5.0f);
    ASSERT_EQ(listener->GetPosition(&v), DS_OK);
    EXPECT_EQ(v.x, 7.0f);
    ASSERT_EQ(listener->GetVelocity(&v), DS_OK);
    EXPECT_EQ(v.z, -3.0f);
    EXPECT_EQ(voice->GetPosition(nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(listener->GetVelocity(nullptr), DSERR_INVALIDPARAM);
}

// A control the buffer was made without is unavailable to reads and writes
// alike; with it, a null pointer is refused.
TEST_F(Dsound8, SettingsOutsideTheBuffersControlsAreUnavailable)
{
    IDirectSoundBuffer* bare =
        Make16(DSBCAPS_GLOBALFOCUS, 1, 22050, std::vector<std::int16_t>(64, 0));
    IDirectSoundBuffer* flat = Make16(kFlat, 1, 22050, std::vector<std::int16_t>(64, 0));
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(flat, nullptr);
    LONG level = 0;
    DWORD frequency = 0;
    EXPECT_EQ(bare->GetVolume(&level), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->GetPan(&level), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(bare->SetVolume(0), DSERR_CONTROLUNAVAIL);
    // This frequency is out of range as well, yet the missing control is what gets reported, so
    // that check comes first.
    EXPECT_EQ(bare->SetFrequency(DSBFREQUENCY_MIN - 1), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(flat->GetVolume(nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(flat->GetFrequency(nullptr), DSERR_INVALIDPARAM);
    ASSERT_EQ(flat->SetFrequency(11025), DS_OK);
    ASSERT_EQ(flat->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(flat->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
    ASSERT_EQ(flat->SetPan(DSBPAN_LEFT), DS_OK);
    ASSERT_EQ(flat->GetPan(&level), DS_OK);
    EXPECT_EQ(level, DSBPAN_LEFT);
    DWORD size = 0;
    // With no buffer but a place for the size, the call only tells how many bytes the format
    // needs. A buffer one byte too small, or neither pointer, is refused.
    ASSERT_EQ(flat->GetFormat(nullptr, 0, &size), DS_OK);
    EXPECT_EQ(size, sizeof(WAVEFORMATEX));
    WAVEFORMATEX format{};
    EXPECT_EQ(flat->GetFormat(&format, sizeof(format) - 1, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(flat->GetFormat(nullptr, 0, nullptr), DSERR_INVALIDPARAM);
}

// Does not use the fixture, because it needs a device made with the manual output off. Which
// output the device gets may depend on the machine, so only the manual kind is ruled out.
TEST(Dsound8Output, WithoutTheManualHookADeviceAlwaysStarts)
{
    dsound8::UseManualOutput(false);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    EXPECT_NE(dsound8::GetOutputKind(device), dsound8::OutputKind::SilentManual);
    device->Release();
    // An identifier that names no sound device serves to make the creation fail.
    const GUID other = DS3DALG_HRTF_FULL;
    EXPECT_EQ(DirectSoundCreate8(&other, &device, nullptr), DSERR_NODRIVER);
    // The variable still held the released device, so the failed call must have set it to null.
    EXPECT_EQ(device, nullptr);
}
} // namespace
