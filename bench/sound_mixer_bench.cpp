// The sound mixer: how many voices one core mixes in real time into 44100 Hz
// 16-bit stereo. Each iteration mixes one second of output from N looping
// voices; the counter voices_realtime is voice-seconds mixed per second of
// processor time (N x 44100 frames / time), i.e. the voices that fit on one
// core with nothing else to do.
#include "platform/dsound8/dsound.h"
#include "platform/dsound8/dsound8diag.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Times the mixer over a number of looping buffers of one format, plain or positional. MixVoices
// creates the device, fills and starts the voices, then pulls the output itself through Render, so
// no sound hardware sets the pace. The three benchmark functions differ only in the VoiceKind they
// pass.
struct VoiceKind
{
    WORD channels;
    DWORD rate;
    bool positional;
};

void MixVoices(benchmark::State& state, VoiceKind kind)
{
    // Set before the device is created, so that the output advances by the Render calls below.
    dsound8::UseManualOutput(true);
    IDirectSound8* device = nullptr;
    if (DirectSoundCreate8(nullptr, &device, nullptr) != DS_OK)
    {
        state.SkipWithError("no device");
        return;
    }
    const int voices = static_cast<int>(state.range(0));
    // Bytes per frame at 16 bits a sample. A mono voice at 22050 Hz has 2, so its buffer of one
    // second is 44,100 bytes.
    const WORD align = static_cast<WORD>(kind.channels * 2);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, kind.channels, kind.rate, kind.rate * align, align, 16, 0};
    // DirectSound does not allow pan control together with 3D control on one buffer, so a voice
    // gets one or the other.
    const DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                        (kind.positional ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                      flags,
                      kind.rate * align,
                      0,
                      &format,
                      kind.positional ? DS3DALG_HRTF_FULL : GUID_NULL};
    std::vector<IDirectSoundBuffer*> buffers;
    for (int v = 0; v < voices; ++v)
    {
        IDirectSoundBuffer* b = nullptr;
        if (device->CreateSoundBuffer(&desc, &b, nullptr) != DS_OK)
        {
            state.SkipWithError("no buffer");
            // Goes on to the release of the buffers made so far; after SkipWithError the timed
            // loop does not run.
            break;
        }
        void* p = nullptr;
        DWORD n = 0;
        b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
        auto* s = static_cast<std::int16_t*>(p);
        // n counts bytes, so there are n / 2 samples. The factor v + 1 gives each voice its own
        // pitch, and the voices are not copies of one another.
        for (DWORD i = 0; i < n / 2; ++i)
            s[i] = static_cast<std::int16_t>(3000.0 * std::sin(i * 0.05 * (v + 1)));
        b->Unlock(p, n, nullptr, 0);
        // The unit is a hundredth of a decibel, so this is 6 dB down, about half the amplitude.
        b->SetVolume(-600);
        if (kind.positional)
        {
            IDirectSound3DBuffer* b3d = nullptr;
            b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3d));
            // Spreads the voices over seven places from x = -3 to 3, so voice 7 shares the place
            // of voice 0.
            b3d->SetPosition(static_cast<float>(v % 7) - 3.0f, 0.0f, 5.0f, DS3D_IMMEDIATE);
            b3d->Release();
        }
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<std::int16_t> out(1024 * 2);
    for (auto _ : state)
    {
        // 44100 / 1024 is 43 in whole numbers, so 44 chunks make 45,056 frames, a little over a
        // second. The counter below works from that number of frames, not from 44,100.
        for (int chunk = 0; chunk < 44100 / 1024 + 1; ++chunk)
            dsound8::Render(device, out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    const double frames = static_cast<double>(44100 / 1024 + 1) * 1024;
    // kIsRate divides by the elapsed time. With 16 voices an iteration adds 16 x 45056 / 44100,
    // about 16.35 voice-seconds.
    state.counters["voices_realtime"] =
        benchmark::Counter(voices * frames / 44100.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    // The buffers are released before the device that made them.
    for (IDirectSoundBuffer* b : buffers)
        b->Release();
    device->Release();
}

void MonoResampled(benchmark::State& state)
{
    MixVoices(state, {1, 22050, false});
}
void StereoAtOutputRate(benchmark::State& state)
{
    MixVoices(state, {2, 44100, false});
}
void Positional(benchmark::State& state)
{
    MixVoices(state, {1, 22050, true});
}
} // namespace

BENCHMARK(MonoResampled)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(StereoAtOutputRate)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(Positional)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
