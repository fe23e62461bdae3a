// The sound player as a user runs it on files written byte by byte: a file the
// sound library cannot play is refused with what it holds, nothing plays and
// the status says so; a file it takes plays to its end.
#include "tests/support/buildpaths.h"
#include "tests/tools/toolrun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Builds small WAV files in memory, writes them to a directory of the test's own and runs the
// player's program on them. le16 and le32 append numbers low byte first, and wav uses them to put
// together a whole file whose sizes agree with its contents. The fixture's file gives a path and
// play turns it into a command line, so the tests judge only the exit status and the printed text.
// A refused file ends with status 1, bad options with 2, and success with 0.
void le16(std::vector<std::uint8_t>& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first, so 44100 (0xac44) becomes the bytes 44 ac 00 00.
void le32(std::vector<std::uint8_t>& b, unsigned v)
{
    le16(b, v & 0xffffu);
    le16(b, v >> 16);
}

// A RIFF WAVE file: "fmt " of 16 bytes (or 40 for the extensible form, with
// the valid bits, channel mask and the PCM sub-format's identifier), then
// "data" with `frames` frames of silence.
std::vector<std::uint8_t> wav(unsigned tag, unsigned channels, unsigned rate, unsigned bits,
                              unsigned frames)
{
    // Bytes in one frame over all channels: 2 channels of 24 bits give 6. Bits must be a multiple
    // of 8 for this to be exact.
    const unsigned align = channels * bits / 8;
    std::vector<std::uint8_t> fmt;
    le16(fmt, tag);
    le16(fmt, channels);
    le32(fmt, rate);
    le32(fmt, rate * align);
    le16(fmt, align);
    le16(fmt, bits);
    if (tag == 0xfffe)
    {
        // Counts the bytes that follow it: 2 of valid bits, 4 of mask and 16 of identifier. With
        // the 16 before and these 2, that makes 40.
        le16(fmt, 22);
        le16(fmt, bits);
        le32(fmt, channels == 2 ? 3 : 4);
        for (std::uint8_t v : {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71})
            fmt.push_back(v);
    }
    std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F'};
    // The size leaves out the "RIFF" tag and itself. 64 frames of 24-bit stereo give 4 + 8 + 16 +
    // 8 + 384 = 420, in a file of 428 bytes.
    le32(b, static_cast<unsigned>(4 + 8 + fmt.size() + 8 + frames * align));
    for (char c : std::string("WAVEfmt "))
        b.push_back(static_cast<std::uint8_t>(c));
    le32(b, static_cast<unsigned>(fmt.size()));
    b.insert(b.end(), fmt.begin(), fmt.end());
    for (char c : std::string("data"))
        b.push_back(static_cast<std::uint8_t>(c));
    le32(b, frames * align);
    // 8-bit samples are unsigned, so their silence is the middle value 0x80; wider ones are signed
    // and rest at 0.
    b.insert(b.end(), static_cast<std::size_t>(frames) * align, bits == 8 ? 0x80 : 0);
    return b;
}

class PlayWav : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(dir_); }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before a player is started on the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    static toolrun::Result play(const std::string& arguments)
    {
        // SDL's dummy driver needs no sound device. The arguments are appended as they are, so
        // options after a path bring their own leading space.
        return toolrun::run("SDL_AUDIODRIVER=dummy " + std::string(buildpaths::playwav) + " " +
                            arguments);
    }

    fs::path dir_ = fs::temp_directory_path() / ("playwav_" + std::to_string(getpid()));
};

TEST_F(PlayWav, FilesTheLibraryCannotPlayAreRefusedWithWhatTheyHold)
{
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Searched for as a part of the output, so it may stop early, as the float case does
        // before its channels.
        const char* holds;
    } cases[] = {
        {"pcm24.wav", wav(1, 2, 48000, 24, 64), "holds 24-bit PCM, 2 channels at 48000 Hz"},
        {"pcm32.wav", wav(1, 1, 44100, 32, 64), "holds 32-bit PCM, 1 channel at 44100 Hz"},
        {"extensible24.wav", wav(0xfffe, 2, 44100, 24, 64),
         "holds 24-bit samples in the extensible format, 2 channels at 44100 Hz"},
        {"extensible16.wav", wav(0xfffe, 2, 44100, 16, 64),
         "holds 16-bit samples in the extensible format, 2 channels at 44100 Hz"},
        {"float32.wav", wav(3, 2, 44100, 32, 64), "holds 32-bit floating-point samples"},
        {"six.wav", wav(1, 6, 44100, 16, 64), "holds 16-bit PCM, 6 channels at 44100 Hz"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.bytes);
        for (const char* how : {"", " --stream --seconds 0.1"})
        {
            const toolrun::Result r = play(path + how);
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(r.out.find("playwav: " + path + " " + c.holds), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("the sound library plays 8- or 16-bit PCM"), std::string::npos)
                << r.out;
            // The output also holds the path, so neither the directory nor a case's name may
            // contain this word.
            EXPECT_EQ(r.out.find("playing"), std::string::npos) << r.out;
        }
    }
}

TEST_F(PlayWav, FilesThatAreNotThereOrNotWavAreRefused)
{
    const std::string missing = (dir_ / "none.wav").string();
    toolrun::Result r = play(missing);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("playwav: cannot open " + missing + ": no such file"), std::string::npos)
        << r.out;
    const std::string text = file("text.wav", {'h', 'e', 'l', 'l', 'o'});
    r = play(text);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(text + " is not a WAV file"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("playing"), std::string::npos) << r.out;
    // Options it does not know, and a length that is no length.
    EXPECT_EQ(play("--loud").status, 2);
    // The same file gave status 1 above; 2 here shows that the bad length decides the result.
    EXPECT_EQ(play(text + " --stream --seconds soon").status, 2);
    EXPECT_EQ(play("--help").status, 0);
}

TEST_F(PlayWav, EightAndSixteenBitPcmPlay)
{
    for (unsigned bits : {8u, 16u})
    {
        SCOPED_TRACE(bits);
        // 2205 frames at 22050 Hz last a tenth of a second, so the streamed run below asks for
        // twice the file's length.
        const std::string path = file("short.wav", wav(1, 2, 22050, bits, 2205));
        toolrun::Result r = play(path);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("playing " + path + " through"), std::string::npos) << r.out;
        r = play(path + " --stream --seconds 0.2");
        EXPECT_EQ(r.status, 0) << r.out;
    }
}
} // namespace
