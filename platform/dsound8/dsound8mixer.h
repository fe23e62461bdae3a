// The software mixer behind a sound device: every secondary buffer's voice,
// the listener and the primary buffer's volume and pan, mixed into 44100 Hz
// 16-bit stereo. Every field is guarded by the mutex, which the output's
// thread takes for each mix.
#pragma once

#include "platform/dsound8/dsound.h"
#include "platform/dsound8/dsound8diag.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace dsound8
{
constexpr DWORD kOutputRate = 44100;

struct Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct ListenerState
{
    Vec3 position;
    Vec3 velocity;
    Vec3 front{0.0f, 0.0f, 1.0f};
    Vec3 top{0.0f, 1.0f, 0.0f};
    float rolloff = DS3D_DEFAULTROLLOFFFACTOR;
    float doppler = DS3D_DEFAULTDOPPLERFACTOR;
    float distanceFactor = DS3D_DEFAULTDISTANCEFACTOR;
};

// What the mixer needs of one secondary buffer.
struct Voice
{
    std::shared_ptr<std::vector<BYTE>> samples; // shared with duplicates
    WAVEFORMATEX format{};
    DWORD flags = 0;
    DWORD frames = 0; // whole frames in the buffer
    bool playing = false;
    bool looping = false;
    std::uint64_t position = 0; // in frames, 32.32 fixed point
    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency = 0;
    Vec3 position3D;
    Vec3 velocity3D;
    float minDistance = DS3D_DEFAULTMINDISTANCE;
    float maxDistance = DS3D_DEFAULTMAXDISTANCE;
    DWORD mode3D = DS3DMODE_NORMAL;
};

class Mixer
{
public:
    explicit Mixer(OutputKind kind);

    // Takes the mutex; a silent clocked output first catches up with the
    // wall clock, so cursors read under the lock are current.
    std::unique_lock<std::mutex> Lock();

    // Mixes and advances every playing voice; the mutex must be held.
    void Render(std::int16_t* out, std::size_t frames);

    // The left and right gains of a voice; the mutex must be held.
    void VoiceGains(const Voice& voice, float& left, float& right) const;

    std::mutex mutex;
    std::vector<Voice*> voices;
    ListenerState listener;
    LONG masterVolume = 0;
    LONG masterPan = 0;
    OutputKind kind;
    void* primary = nullptr; // the primary buffer object while it exists

private:
    void CatchUp();
    void MixVoice(Voice& voice, float* mix, std::size_t frames);

    std::vector<float> mix_;
    std::chrono::steady_clock::time_point clockStart_;
    std::uint64_t clockFrames_ = 0;
};

// Gain of a volume or attenuation in hundredths of a decibel.
float GainOf(LONG hundredthsOfDb);
} // namespace dsound8
