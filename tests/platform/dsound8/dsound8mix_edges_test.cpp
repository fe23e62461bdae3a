// Voices whose sum goes past full scale: the mix saturates each channel at
// the end of the 16-bit range, on the left and the right alike, instead of
// wrapping round to the other sign.
#include "platform/dsound8/dsound.h"
#include "platform/dsound8/dsound8diag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Keeps the voices of the current case playing together on one manually driven device, so that a
// render returns their sum.
class MixerSaturation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dsound8::UseManualOutput(true);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override
    {
        for (IDirectSoundBuffer* b : buffers)
            b->Release();
        device->Release();
        dsound8::UseManualOutput(false);
    }

    // A looping stereo 16-bit voice holding one frame value throughout.
    void play(std::int16_t left, std::int16_t right)
    {
        // Two 16-bit channels make a 4-byte frame, so the byte rate is 44100 * 4 and the buffer
        // below holds 4410 frames.
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                          DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME,
                          4410 * 4,
                          0,
                          &format,
                          GUID_NULL};
        IDirectSoundBuffer* b = nullptr;
        // A failed ASSERT leaves only this helper; the calling test carries on and then fails on
        // the rendered samples.
        ASSERT_EQ(device->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        buffers.push_back(b);
        void* p = nullptr;
        DWORD n = 0;
        ASSERT_EQ(b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        auto* samples = static_cast<std::int16_t*>(p);
        for (DWORD i = 0; i < n / 4; ++i)
        {
            samples[2 * i] = left;
            samples[2 * i + 1] = right;
        }
        ASSERT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }

    IDirectSound8* device = nullptr;
    std::vector<IDirectSoundBuffer*> buffers;
};

TEST_F(MixerSaturation, SumsPastFullScaleHoldAtTheEndOfTheRangeOnBothChannels)
{
    struct Voice
    {
        std::int16_t left, right;
    };
    struct Case
    {
        const char* what;
        std::vector<Voice> voices;
        int left, right; // the mixed frame, within one step
    };
    // Two voices at 30000 add up to 60000, far past 32767. Rows with mixed signs or with only one
    // loud side show that each channel is limited by itself: three voices at 1000 still give 3000
    // on the left while the right is held.
    const Case cases[] = {
        {"both past the top", {{30000, 30000}, {30000, 30000}}, 32767, 32767},
        {"both past the bottom", {{-30000, -30000}, {-30000, -30000}}, -32768, -32768},
        {"left up, right down", {{30000, -30000}, {20000, -20000}}, 32767, -32768},
        {"left down, right up", {{-30000, 30000}, {-20000, 20000}}, -32768, 32767},
        {"three voices, right only", {{1000, 20000}, {1000, 20000}, {1000, 20000}}, 3000, 32767},
        {"just inside", {{16000, -16000}, {16000, -16000}}, 32000, -32000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The voices of the previous case loop without end and would be added to this one. The
        // list is emptied as well, so that neither TearDown nor the next case releases them again.
        for (IDirectSoundBuffer* b : buffers)
            b->Release();
        buffers.clear();
        for (const Voice& v : c.voices)
            play(v.left, v.right);
        std::vector<std::int16_t> out(64 * 2);
        ASSERT_TRUE(dsound8::Render(device, out.data(), 64));
        // Every frame is checked, since all the voices hold constant values and the sum may not
        // vary.
        for (std::size_t f = 0; f < 64; ++f)
        {
            ASSERT_NEAR(out[2 * f], c.left, 1) << "frame " << f << " left";
            ASSERT_NEAR(out[2 * f + 1], c.right, 1) << "frame " << f << " right";
        }
    }
}

} // namespace
