// What the sound library's tests share: WAV bytes written from the RIFF
// WAVE layout, files in a folder of the test's own, and a started library on
// the manual silent output.
#pragma once

#include "platform/dsound8/dsound8diag.h"
#include "src/framework/SoundLibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace soundtest
{
using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF files store numbers: 44100 (0xAC44) becomes 44 AC 00 00.
inline void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void Put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Copies exactly four characters, so a shorter name must be padded with a space, as "fmt " is.
inline void PutId(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

// The claimed size is separate from the body, so a test can build a chunk whose header disagrees
// with its contents. No padding byte is added after a body of odd length.
inline Bytes Chunk(const char* id, const Bytes& body, std::uint32_t claimedSize)
{
    Bytes b;
    PutId(b, id);
    Put32(b, claimedSize);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes Chunk(const char* id, const Bytes& body)
{
    return Chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

inline Bytes Fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 std::uint16_t tag = 1)
{
    Bytes b;
    // Bytes per frame across all channels: 2 channels of 16 bits give 4, so at 44100 frames a
    // second the byte rate is 176400.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    return Chunk("fmt ", b);
}

// "RIFF", the size of what follows, "WAVE", then the chunks.
inline Bytes Riff(const std::vector<Bytes>& chunks)
{
    Bytes body;
    PutId(body, "WAVE");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, "RIFF");
    // Counts "WAVE" and the chunks but not the eight bytes before them. With a 16-byte format body
    // and 4 bytes of samples that is 4 + 24 + 12 = 40.
    Put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes Wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data)
{
    return Riff({Fmt(channels, rate, bits), Chunk("data", data)});
}

// 16-bit samples as bytes.
inline Bytes Samples16(const std::vector<std::int16_t>& samples)
{
    Bytes b;
    for (std::int16_t s : samples)
        Put16(b, static_cast<std::uint16_t>(s));
    return b;
}

// A folder of the test's own, removed afterwards.
class TempFolder
{
public:
    TempFolder()
    {
        // There is a current test only while one is running, so a TempFolder must be made inside a
        // test or as a member of its fixture.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("pomel_sound_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }

    // Returns the full path even if the file could not be opened. Empty input still creates an
    // empty file.
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        const std::string file = (path_ / name).string();
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f != nullptr)
        {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return file;
    }

private:
    std::filesystem::path path_;
};

// A started library on the manual silent output.
class SoundLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Chosen before the library is created, so that the device it opens is the one Render()
        // drives by hand.
        dsound8::UseManualOutput(true);
        SoundLibraryParams params;
        ASSERT_EQ(CreateSoundLibrary(&params, &lib), S_OK);
        ASSERT_EQ(GetSoundDevice(&device), S_OK);
    }
    void TearDown() override
    {
        // `lib` is still null if set-up stopped before the library was made, and then there is
        // nothing to shut down.
        if (lib != nullptr)
        {
            EXPECT_EQ(ShutdownSoundLibrary(), S_OK);
        }
        dsound8::UseManualOutput(false);
    }

    std::vector<std::int16_t> Render(std::size_t frames)
    {
        // Two samples per frame, left and right interleaved, so 100 frames return 200 values.
        std::vector<std::int16_t> out(frames * 2);
        EXPECT_TRUE(dsound8::Render(device, out.data(), frames));
        return out;
    }

    static DWORD State(Sound* sound, int voice, DWORD* progress = nullptr)
    {
        // Starts at a value other than 0, so a call that succeeds without writing a state is not
        // mistaken for state 0.
        DWORD state = 99;
        DWORD p = 0;
        EXPECT_EQ(SoundGetStatus(sound, voice, &state, &p), S_OK);
        if (progress != nullptr) *progress = p;
        return state;
    }

    // Asks the voice's DirectSound buffer itself, bypassing the library. The result is an offset
    // in bytes, not frames, and `voice` must be a valid index because it is not checked.
    static DWORD Cursor(Sound* sound, int voice)
    {
        DWORD play = 0;
        EXPECT_EQ(sound->voices[voice]->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }

    SoundLibrary* lib = nullptr;
    IDirectSound8* device = nullptr;
    TempFolder folder;
};
} // namespace soundtest
