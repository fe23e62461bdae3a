/*
 * Checks how WAV data is parsed and read back, using one hand-written image and many small files
 * built from chunks. The same bytes go through Open, which reads from disk, and ParseMemory, which
 * works on a buffer, and both must give the same result. Damaged input is either refused with an
 * error or has its data size cut down to what is present. The last test opens a file without
 * loading its samples, then changes the file on disk between calls to ReadAt.
 */
#include "soundtestsupport.h"

#include "src/framework/WavReader.h"

#include <cstring>

using namespace soundtest;

namespace
{
// A mono 16-bit 22050 Hz file with a LIST chunk before the samples, written
// byte by byte from the layout: "RIFF", size, "WAVE", "LIST" (4 bytes),
// "fmt " (16 bytes), "data" (6 bytes).
const std::uint8_t kFixture[] = {
    'R',  'I',  'F',  'F',  0x3A, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E', // 0
    'L',  'I',  'S',  'T',  0x04, 0x00, 0x00, 0x00, 'a',  'b',  'c',  'd', // 12
    'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00,                        // 24
    0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, // 32: tag, channels, rate
    0x44, 0xAC, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00, // 40: bytes/s, align, bits
    'd',  'a',  't',  'a',  0x06, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, // 48
};

// Shared by the four ways of reading the fixture. The data header starts at 48 and takes 8 bytes,
// so the samples begin at 56. A 16 byte format chunk carries no cbSize, which therefore has to
// come out as 0.
void ExpectFixture(const WavReader& r)
{
    EXPECT_EQ(r.format.wFormatTag, 1);
    EXPECT_EQ(r.format.nChannels, 1);
    EXPECT_EQ(r.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(r.format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(r.format.nBlockAlign, 2);
    EXPECT_EQ(r.format.wBitsPerSample, 16);
    EXPECT_EQ(r.format.cbSize, 0);
    EXPECT_EQ(r.dataOffset, 56u);
    EXPECT_EQ(r.dataSize, 6u);
}

class WavReaderTest : public ::testing::Test
{
protected:
    TempFolder folder;
};

TEST_F(WavReaderTest, ReadsTheLayoutFromFilesAndImages)
{
    const Bytes bytes(std::begin(kFixture), std::end(kFixture));
    const std::string path = folder.Write("fixture.wav", bytes);
    const std::uint8_t samples[] = {1, 2, 3, 4, 5, 6};

    WavReader file;
    // The second argument decides whether the samples are loaded. With false, as below, the
    // offsets and the format are filled in but data stays null.
    ASSERT_EQ(file.Open(path.c_str(), true), S_OK);
    ExpectFixture(file);
    ASSERT_NE(file.data, nullptr);
    EXPECT_EQ(std::memcmp(file.data, samples, 6), 0);
    EXPECT_EQ(file.name, path);

    WavReader header;
    ASSERT_EQ(header.Open(path.c_str(), false), S_OK);
    ExpectFixture(header);
    EXPECT_EQ(header.data, nullptr);

    WavReader image;
    // The reader points into the caller's buffer here, so that buffer has to outlive it.
    // ParseMemoryCopy below makes its own copy and has no such condition.
    ASSERT_EQ(image.ParseMemory("fixture", kFixture, sizeof kFixture), S_OK);
    ExpectFixture(image);
    EXPECT_EQ(image.data, kFixture + 56); // borrowed
    WavReader copy;
    ASSERT_EQ(copy.ParseMemoryCopy("fixture", kFixture, sizeof kFixture), S_OK);
    EXPECT_NE(copy.data, kFixture + 56);
    EXPECT_EQ(std::memcmp(copy.data, samples, 6), 0);
}

TEST_F(WavReaderTest, RefusesOrClampsBadFiles)
{
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes zeroAlign = Fmt(1, 22050, 16);
    // Fmt returns the chunk with its 8 byte header, so field offsets are counted from 8: the block
    // align is at 12 and the rate at 4.
    zeroAlign[8 + 12] = 0;
    Bytes zeroRate = Fmt(1, 22050, 16);
    std::memset(&zeroRate[8 + 4], 0, 4);
    // Two bytes short of the 16 that the basic format fields take.
    Bytes shortFmt = Chunk("fmt ", Bytes(14, 1));
    Bytes notWave = Wav(1, 22050, 16, data);
    notWave[8] = 'A';
    Bytes fmtPastEnd = Riff({Chunk("data", data), Fmt(1, 22050, 16)});
    // The format chunk comes last, so dropping 4 bytes leaves it claiming 16 bytes with only 12
    // present.
    fmtPastEnd.resize(fmtPastEnd.size() - 4);
    struct Case
    {
        const char* what;
        Bytes bytes;
        HRESULT expected;
        DWORD dataSize; // when accepted
    };
    // A bad format chunk is fatal, while an oversized data chunk is clamped to the 8 bytes
    // present. Sizes near 4 GB would wrap if simply added to a 32-bit offset. Trouble after the
    // data chunk does no harm, and a file with no data chunk is accepted with size 0.
    const Case cases[] = {
        {"empty", {}, E_FAIL, 0},
        {"eleven bytes", Bytes(kFixture, kFixture + 11), E_FAIL, 0},
        {"not WAVE", notWave, E_FAIL, 0},
        {"format tag 3", Riff({Fmt(1, 22050, 32, 3), Chunk("data", data)}), kSoundNotPcm, 0},
        {"no fmt chunk", Riff({Chunk("data", data)}), E_FAIL, 0},
        {"zero channels", Riff({Fmt(0, 22050, 16), Chunk("data", data)}), E_FAIL, 0},
        {"zero block align", Riff({zeroAlign, Chunk("data", data)}), E_FAIL, 0},
        {"zero rate", Riff({zeroRate, Chunk("data", data)}), E_FAIL, 0},
        {"fmt shorter than 16", Riff({shortFmt, Chunk("data", data)}), E_FAIL, 0},
        {"fmt running past the end", fmtPastEnd, E_FAIL, 0},
        {"data claiming more than present",
         Riff({Fmt(1, 22050, 16), Chunk("data", data, 0x7FFFFFF0)}), S_OK, 8},
        {"data claiming 4 GB", Riff({Fmt(1, 22050, 16), Chunk("data", data, 0xFFFFFFFF)}), S_OK, 8},
        {"chunk past the end after data",
         Riff({Fmt(1, 22050, 16), Chunk("data", data), Chunk("junk", {1}, 0xFFFFFFF0)}), S_OK, 8},
        {"half a chunk header at the end",
         [&]
         {
             Bytes b = Wav(1, 22050, 16, data);
             // Three bytes cannot form the 8 byte header of a chunk, so the walk over the chunks
             // has to end here without an error.
             b.insert(b.end(), {'j', 'u', 'n'});
             return b;
         }(),
         S_OK, 8},
        {"fmt after data", Riff({Chunk("data", data), Fmt(1, 22050, 16)}), S_OK, 8},
        {"no data chunk", Riff({Fmt(1, 22050, 16)}), S_OK, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WavReader image;
        EXPECT_EQ(image.ParseMemory("image", c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  c.expected);
        WavReader file;
        const std::string path = folder.Write("case.wav", c.bytes);
        EXPECT_EQ(file.Open(path.c_str(), true), c.expected);
        // After a refusal only the error code is checked, not the fields of the reader.
        if (c.expected != S_OK) continue;
        EXPECT_EQ(image.dataSize, c.dataSize);
        EXPECT_EQ(file.dataSize, c.dataSize);
        // With no data chunk there are no samples to compare, so the pointers are left alone.
        if (c.dataSize > 0)
        {
            EXPECT_EQ(std::memcmp(image.data, data.data(), c.dataSize), 0);
            EXPECT_EQ(std::memcmp(file.data, data.data(), c.dataSize), 0);
        }
    }
    WavReader missing;
    // Write creates x.wav, but the name with the suffix added does not exist.
    EXPECT_EQ(missing.Open((folder.Write("x.wav", {}) + "-missing").c_str(), false), E_FAIL);
}

TEST_F(WavReaderTest, ReadAtIsCircularAndEndsWhenTheFileDoes)
{
    const Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Mono with 8 bits makes one sample one byte, so positions and lengths can be read straight
    // off the digits.
    const std::string path = folder.Write("circle.wav", Wav(1, 8000, 8, data));
    WavReader reader;
    ASSERT_EQ(reader.Open(path.c_str(), false), S_OK);
    struct Case
    {
        DWORD position;
        std::string expected;
    };
    // Positions wrap at the 10 data bytes. Position 25 becomes 5 and gives "567", and 13 bytes
    // from position 9 pass the end twice. A length of zero succeeds and delivers nothing.
    const Case cases[] = {
        {0, "0123"}, {7, "78901234"}, {25, "567"}, {9, "9012345678901"}, {3, ""},
    };
    for (const Case& c : cases)
    {
        std::string out(c.expected.size(), '?');
        // Starts at a value no case expects, so ReadAt has to write the count even when it is 0.
        DWORD delivered = 99;
        EXPECT_EQ(reader.ReadAt(c.position, static_cast<DWORD>(out.size()), out.data(), &delivered),
                  S_OK);
        EXPECT_EQ(out, c.expected) << c.position;
        EXPECT_EQ(delivered, c.expected.size());
    }
    // The file loses its last four samples: the read delivers what is
    // there, fills silence and fails rather than waiting.
    Bytes shorter = Wav(1, 8000, 8, data);
    // The reader still holds the size of 10 from Open, but only bytes 0 to 5 remain on disk.
    // Reading 8 from position 2 therefore finds 4.
    shorter.resize(shorter.size() - 4);
    folder.Write("circle.wav", shorter);
    std::string out(8, '?');
    DWORD delivered = 0;
    EXPECT_EQ(reader.ReadAt(2, 8, out.data(), &delivered), E_FAIL);
    EXPECT_EQ(delivered, 4u);
    EXPECT_EQ(out, std::string("2345") + std::string(4, '\0'));
    std::filesystem::remove(path);
    // This can fail only if the file is opened by name for the read. A handle kept since Open
    // would still reach the removed file.
    EXPECT_EQ(reader.ReadAt(0, 8, out.data(), &delivered), E_FAIL);
    EXPECT_EQ(delivered, 0u);
}
} // namespace
