/*
 * Sums voices as floats and turns the result into 16-bit stereo. Render walks the playing voices;
 * MixVoice works out each one's step and gains, then picks the MixFrames instance for its sample
 * format or, when there is nothing to hear, moves the cursor with Advance. Both paths use the same
 * 32.32 position arithmetic, so a voice wraps or ends at the same point whether or not it is
 * heard. Lock brings a clocked silent output up to date through Render before the caller sees any
 * cursor.
 */
#include "platform/dsound8/dsound8mixer.h"

#include <algorithm>
#include <cmath>

namespace dsound8
{
namespace
{
// How much of a voice's level reaches the far ear when it stands fully to
// one side of the listener.
constexpr float kFarSide = 0.3f;
// A clocked silent output never mixes more than this in one catch-up, so a
// long idle spell costs little.
constexpr std::uint64_t kMaxCatchUpFrames = 10 * kOutputRate;
constexpr std::size_t kChunkFrames = 4096;

float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// 8-bit samples are unsigned with silence at 128, so 0 becomes -1.0 and 255 about 0.992. 16-bit
// ones are joined from two little-endian bytes, which needs no alignment; the cast to int16
// restores the sign, so bytes 00 80 give -1.0.
template <int Bits> float SampleAt(const BYTE* p)
{
    if constexpr (Bits == 8)
        return (static_cast<float>(p[0]) - 128.0f) * (1.0f / 128.0f);
    else
        return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) *
               (1.0f / 32768.0f);
}

// Mixes frames of one voice into mix (stereo floats) with linear
// interpolation, advancing its position; false when a one-shot voice ended.
template <int Channels, int Bits>
bool MixFrames(Voice& v, float* mix, std::size_t frames, float gl, float gr, std::uint64_t step)
{
    constexpr int kBytes = Channels * Bits / 8;
    const BYTE* data = v.samples->data();
    const std::uint64_t total = v.frames;
    // The end in the same 32.32 format as the position. The frame count is a DWORD, so the shift
    // cannot overflow 64 bits.
    const std::uint64_t end = total << 32;
    std::uint64_t pos = v.position;
    for (std::size_t i = 0; i < frames; ++i)
    {
        const std::uint64_t index = pos >> 32;
        const float frac = static_cast<float>(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        std::uint64_t next = index + 1;
        // A looping voice blends its last frame into frame 0, which keeps the seam smooth; a
        // one-shot blends it with itself, so nothing past the buffer is read.
        if (next >= total) next = v.looping ? 0 : index;
        const BYTE* a = data + index * kBytes;
        const BYTE* b = data + next * kBytes;
        const float l0 = SampleAt<Bits>(a);
        const float l1 = SampleAt<Bits>(b);
        const float left = l0 + (l1 - l0) * frac;
        float right = left;
        if constexpr (Channels == 2)
        {
            const float r0 = SampleAt<Bits>(a + Bits / 8);
            const float r1 = SampleAt<Bits>(b + Bits / 8);
            right = r0 + (r1 - r0) * frac;
        }
        mix[2 * i] += left * gl;
        mix[2 * i + 1] += right * gr;
        pos += step;
        if (pos >= end)
        {
            if (!v.looping)
            {
                // Rewound as it ends; the remaining output frames keep what other voices put
                // there.
                v.position = 0;
                return false;
            }
            // Modulo, not one subtraction, because a step can be longer than a short loop: in a
            // 2-frame loop, position 5 becomes 1.
            pos %= end;
        }
    }
    v.position = pos;
    return true;
}

// Advances a voice without mixing it (it is inaudible).
bool Advance(Voice& v, std::size_t frames, std::uint64_t step)
{
    const std::uint64_t end = static_cast<std::uint64_t>(v.frames) << 32;
    // The whole block in one multiplication, equal to adding step once per frame as MixFrames
    // does.
    const std::uint64_t pos = v.position + step * frames;
    if (pos >= end)
    {
        if (!v.looping)
        {
            v.position = 0;
            return false;
        }
        v.position = pos % end;
        return true;
    }
    v.position = pos;
    return true;
}
} // namespace

float GainOf(LONG hundredthsOfDb)
{
    // Amplitude falls tenfold for each 20 dB, which is 2000 hundredths: -2000 gives 0.1, -600
    // about 0.5 and 0 gives 1.
    return std::pow(10.0f, static_cast<float>(hundredthsOfDb) / 2000.0f);
}

Mixer::Mixer(OutputKind outputKind)
    : kind(outputKind), clockStart_(std::chrono::steady_clock::now())
{
}

std::unique_lock<std::mutex> Mixer::Lock()
{
    // The mutex comes first because CatchUp changes the voices and the frame clock; the caller
    // receives it still locked.
    std::unique_lock<std::mutex> lock(mutex);
    if (kind == OutputKind::SilentClock) CatchUp();
    return lock;
}

void Mixer::CatchUp()
{
    const auto elapsed = std::chrono::steady_clock::now() - clockStart_;
    // Counted from the fixed start, not from the last call, so rounding never accumulates: 1.5
    // seconds are 66150 frames.
    const std::uint64_t due = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * kOutputRate /
        1000000);
    if (due <= clockFrames_) return;
    std::uint64_t frames = std::min(due - clockFrames_, kMaxCatchUpFrames);
    // The clock takes the full amount even when the mix is capped, so the surplus is dropped, not
    // owed. After 60 idle seconds 441000 frames are rendered out of 2646000.
    clockFrames_ = due;
    while (frames > 0)
    {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(frames, kChunkFrames));
        Render(nullptr, n);
        frames -= n;
    }
}

void Mixer::VoiceGains(const Voice& v, float& left, float& right) const
{
    const float gain = GainOf(v.volume);
    left = gain;
    right = gain;
    if ((v.flags & DSBCAPS_CTRL3D) != 0 && v.mode3D != DS3DMODE_DISABLE)
    {
        Vec3 rel = v.position3D;
        // Used as it stands for head-relative voices, whose position already is an offset from the
        // listener.
        Vec3 side{1.0f, 0.0f, 0.0f};
        if (v.mode3D == DS3DMODE_NORMAL)
        {
            rel = {rel.x - listener.position.x, rel.y - listener.position.y,
                   rel.z - listener.position.z};
            // Left-handed: right is top x front.
            const Vec3 r = Cross(listener.top, listener.front);
            const float len = std::sqrt(Dot(r, r));
            // If top and front are parallel or zero the cross product has no length, and the x
            // axis stays as the side.
            if (len > 0.0f) side = {r.x / len, r.y / len, r.z / len};
        }
        const float d = std::sqrt(Dot(rel, rel));
        const float dmin = v.minDistance;
        // Beyond the maximum distance the voice gets no quieter.
        const float dist = std::min(d, v.maxDistance);
        float att = 1.0f;
        if (dist > dmin)
        {
            // With a minimum of 1 and a rolloff of 1, distance 4 gives 1/4; a rolloff of 0 cancels
            // the distance term.
            const float denom = dmin + listener.rolloff * (dist - dmin);
            att = denom > 0.0f ? dmin / denom : 1.0f;
        }
        // 1 is fully right, -1 fully left; a voice at the listener's own position counts as
        // centred.
        const float s = d > 0.0f ? std::clamp(Dot(rel, side) / d, -1.0f, 1.0f) : 0.0f;
        // Only the far ear is lowered: at s = 1 the left gain is scaled by 0.3 and the right one
        // is not.
        left *= att * (s > 0.0f ? 1.0f - (1.0f - kFarSide) * s : 1.0f);
        right *= att * (s < 0.0f ? 1.0f + (1.0f - kFarSide) * s : 1.0f);
    }
    else if (v.pan > 0)
        left *= GainOf(-v.pan);
    else if (v.pan < 0)
        right *= GainOf(v.pan);
}

void Mixer::MixVoice(Voice& v, float* mix, std::size_t frames)
{
    if (v.frames == 0 || !v.samples)
    {
        v.playing = false;
        return;
    }
    // Source frames per output frame; shifting before dividing keeps the fraction, so 22050 Hz
    // gives 0x80000000, half a frame.
    const std::uint64_t step = (static_cast<std::uint64_t>(v.frequency) << 32) / kOutputRate;
    float gl = 0.0f;
    float gr = 0.0f;
    VoiceGains(v, gl, gr);
    bool going;
    if (mix == nullptr || (gl <= 0.0f && gr <= 0.0f))
        going = Advance(v, frames, step);
    else if (v.format.nChannels == 1)
        going = v.format.wBitsPerSample == 8 ? MixFrames<1, 8>(v, mix, frames, gl, gr, step)
                                             : MixFrames<1, 16>(v, mix, frames, gl, gr, step);
    else
        going = v.format.wBitsPerSample == 8 ? MixFrames<2, 8>(v, mix, frames, gl, gr, step)
                                             : MixFrames<2, 16>(v, mix, frames, gl, gr, step);
    if (!going) v.playing = false;
}

void Mixer::Render(std::int16_t* out, std::size_t frames)
{
    if (out == nullptr)
    {
        for (Voice* v : voices)
            if (v->playing) MixVoice(*v, nullptr, frames);
        return;
    }
    // Clears the previous mix but keeps the vector's capacity, so equal block sizes do not
    // allocate again.
    mix_.assign(frames * 2, 0.0f);
    for (Voice* v : voices)
        if (v->playing) MixVoice(*v, mix_.data(), frames);
    float gl = GainOf(masterVolume);
    float gr = gl;
    if (masterPan > 0)
        gl *= GainOf(-masterPan);
    else if (masterPan < 0)
        gr *= GainOf(masterPan);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // Clamped only after summing, since several loud voices together can pass full scale; the
        // bounds also make the int16 cast fit.
        const float l = std::clamp(mix_[2 * i] * gl * 32767.0f, -32768.0f, 32767.0f);
        const float r = std::clamp(mix_[2 * i + 1] * gr * 32767.0f, -32768.0f, 32767.0f);
        out[2 * i] = static_cast<std::int16_t>(std::lrint(l));
        out[2 * i + 1] = static_cast<std::int16_t>(std::lrint(r));
    }
}
} // namespace dsound8
