// Image file readers: TGA, BMP and PNG from bytes written by hand from the
// formats' descriptions, and from files made by ImageMagick compared pixel by
// pixel with ImageMagick's own decode of them.
#include "engine/core/rwimagereaders.h"

#include "engine/core/rwfile.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwstream.h"
#include "tests/support/buildpaths.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/enginefixture.h"
#include "tests/support/measuringmemory.h"
#include "tests/support/engineerrors.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace rwimagereaders_test {

namespace
{
// The PNG library reports every damaged file on stderr through its own
// handlers; tests that feed it hundreds of them keep that quiet.
class QuietStderr
{
public:
    // Works on descriptor 2 itself, so it silences output written by C library code as well. The
    // flush comes first so that text already buffered still reaches the real stderr.
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // Descriptor 2 is now its own reference to /dev/null, so the first one can be closed.
        close(null);
    }
    ~QuietStderr()
    {
        // Flushing before the switch sends text still buffered to /dev/null; the other way round
        // it would appear on the restored stderr.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    // A duplicate of the original stderr, owned by this object until the destructor puts it back
    // and closes it.
    int saved_;
};

using Bytes = std::vector<RwUInt8>;

// Checks the plugin id too, so that a plugin's error with the same number does not pass for a core
// one.
bool errorIs(RwCoreErrorCode code)
{
    const RwError e = takeError();
    return e.pluginID == 0 && e.errorCode == static_cast<RwInt32>(code);
}

bool noError()
{
    return errorIs(rwERRNOERROR);
}

using chunkbytes::put16;
using chunkbytes::put32;

void append(Bytes& b, std::initializer_list<RwUInt8> bytes)
{
    b.insert(b.end(), bytes);
}

using Decoder = RwImage* (*)(RwStream*);

// Runs one reader over a byte array and hands the image to the caller, who destroys it. Many
// callers pass a temporary array, so the image must own its pixels and palette by the time this
// returns.
RwImage* decode(Decoder decoder, const Bytes& bytes)
{
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_NE(s, nullptr);
    RwImage* image = decoder(s);
    RwStreamClose(s, nullptr);
    return image;
}

// Pixel (x, y) of any image as red, green, blue, alpha.
RwColorRGBA pixel(const RwImage* image, int x, int y)
{
    // Works for the 4-bit images as well, because they also store one index per byte; only depth
    // 32 has four bytes a pixel.
    const RwUInt8* row = image->cpPixels + static_cast<std::size_t>(y) * image->stride;
    if (image->depth == 32)
        return RwColorRGBA{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    return image->palette[row[x]];
}

// Eight digits a pixel, so that a failed comparison prints readable colours and whole rows can be
// compared as joined strings.
std::string hex(RwColorRGBA c)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
    return text;
}

// Takes values from 0 to 255. The buffer holds two digits and the ending zero, so a larger number
// would be cut.
std::string hex(std::initializer_list<int> rgba)
{
    std::string out;
    for (int v : rgba)
    {
        char text[4];
        std::snprintf(text, sizeof(text), "%02x", v);
        out += text;
    }
    return out;
}

// Every prefix of a good file, and the file with each byte but the first few
// changed, reads as nothing or as an image; never out of bounds (ASan).
void survivesDamage(Decoder decoder, const Bytes& good)
{
    // Each proper prefix must give null, not just survive. A file passed in must therefore need
    // its last byte: trailing data the reader ignores would make the longest prefixes succeed and
    // fail the test.
    for (std::size_t n = 0; n < good.size(); ++n)
    {
        const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        RwImage* image = decode(decoder, part);
        EXPECT_EQ(image, nullptr) << "prefix of " << n << " bytes";
        if (image != nullptr) RwImageDestroy(image);
        takeError();
    }
    // Every position takes three values, so a 40-byte file is read 120 times here. A changed
    // colour byte still gives a valid picture, so either result is accepted and the pending error
    // is dropped before the next round.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (RwUInt8 value : {RwUInt8{0}, RwUInt8{0x7f}, RwUInt8{0xff}})
        {
            Bytes damaged = good;
            damaged[i] = value;
            if (RwImage* image = decode(decoder, damaged)) RwImageDestroy(image);
            takeError();
        }
}

class Readers : public StartedEngine
{
};

// TGA -------------------------------------------------------------------------

Bytes tgaHeader(RwUInt8 type, RwUInt16 w, RwUInt16 h, RwUInt8 depth, RwUInt8 descriptor,
                RwUInt8 idLength = 0, RwUInt8 mapType = 0, RwUInt16 mapLength = 0,
                RwUInt8 mapEntrySize = 0)
{
    // The 18 header bytes in file order: id length, map type, image type, map origin, map length,
    // map entry size, x and y origin, width, height, depth, descriptor.
    Bytes b{idLength, mapType, type};
    put16(b, 0);
    put16(b, mapLength);
    b.push_back(mapEntrySize);
    put16(b, 0);
    put16(b, 0);
    put16(b, w);
    put16(b, h);
    b.push_back(depth);
    b.push_back(descriptor);
    return b;
}

TEST_F(Readers, TgaRowsRunBottomUpUnlessTheDescriptorSaysOtherwise)
{
    for (RwUInt8 descriptor : {RwUInt8{0x00}, RwUInt8{0x20}})
    {
        Bytes file = tgaHeader(2, 2, 2, 24, descriptor);
        // The same twelve bytes serve both directions: two rows of two pixels, stored blue, green,
        // red without row padding. The first three bytes, 10 20 30, therefore read as red 0x30,
        // green 0x20, blue 0x10.
        append(file, {0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0x12, 0x22, 0x32, 0x13, 0x23, 0x33});
        RwImage* image = decode(_rwImageReadTGAStream, file);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->depth, 32);
        // With descriptor 0 the first stored row is the bottom one, y = 1 of this two-row image;
        // bit 0x20 makes it the top one.
        const int firstRow = descriptor == 0 ? 1 : 0;
        EXPECT_EQ(hex(pixel(image, 0, firstRow)), hex({0x30, 0x20, 0x10, 0xff}));
        EXPECT_EQ(hex(pixel(image, 1, firstRow)), hex({0x31, 0x21, 0x11, 0xff}));
        EXPECT_EQ(hex(pixel(image, 1, 1 - firstRow)), hex({0x33, 0x23, 0x13, 0xff}));
        RwImageDestroy(image);
    }
}

TEST_F(Readers, TgaThirtyTwoBitsKeepAlphaAndIdAndColourMapAreSkipped)
{
    // A 3-byte id and a map of two 24-bit entries put 3 + 2 * 3 = 9 bytes before the pixel.
    // Skipping one too few or too many would shift all four channels.
    Bytes file = tgaHeader(2, 1, 1, 32, 0x28, 3, 1, 2, 24);
    append(file, {'i', 'd', '!', 1, 2, 3, 4, 5, 6}); // id, then two 3-byte map entries
    append(file, {0x10, 0x20, 0x30, 0x40});
    RwImage* image = decode(_rwImageReadTGAStream, file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(hex(pixel(image, 0, 0)), hex({0x30, 0x20, 0x10, 0x40}));
    RwImageDestroy(image);
}

TEST_F(Readers, TgaRunLengthPackets)
{
    struct Case
    {
        const char* what;
        RwUInt16 w, h;
        Bytes packets;
        std::vector<std::string> rows; // image rows top to bottom
    };
    const std::string a = hex({3, 2, 1, 255}), b = hex({6, 5, 4, 255}), c = hex({9, 8, 7, 255}),
                      d = hex({12, 11, 10, 255}), e = hex({3, 2, 1, 255});
    // The top bit of a packet's first byte marks a run and the low seven bits hold the length
    // minus one, so 0x83 is a run of 4 and 0x03 is four raw pixels. In the third case the run
    // claims 4 pixels in a row of 2: the surplus is dropped and the next row starts with a new
    // packet.
    const Case cases[] = {
        {"run", 4, 1, {0x83, 1, 2, 3}, {a + a + a + a}},
        {"raw", 4, 1, {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {a + b + c + d}},
        {"run cut at the row's end", 2, 2, {0x83, 1, 2, 3, 0x81, 4, 5, 6}, {a + a, b + b}},
        // The raw packet claims three pixels; the third pixel's bytes are read
        // as the next row's packet: a run of 2 of the pixel 01 02 03.
        {"raw cut at the row's end", 2, 2, {0x02, 1, 2, 3, 4, 5, 6, 0x81, 1, 2, 3}, {a + b, e + e}},
    };
    for (const Case& t : cases)
    {
        // Type 10 is run-length true colour. The descriptor stores the top row first, so the
        // packets and the expected rows are listed in the same order.
        Bytes file = tgaHeader(10, t.w, t.h, 24, 0x20);
        file.insert(file.end(), t.packets.begin(), t.packets.end());
        RwImage* image = decode(_rwImageReadTGAStream, file);
        ASSERT_NE(image, nullptr) << t.what;
        for (int y = 0; y < t.h; ++y)
        {
            std::string row;
            for (int x = 0; x < t.w; ++x)
                row += hex(pixel(image, x, y));
            EXPECT_EQ(row, t.rows[y]) << t.what << " row " << y;
        }
        RwImageDestroy(image);
    }
}

TEST_F(Readers, TgaOtherKindsGiveNothingWithoutAnError)
{
    struct Case
    {
        RwUInt8 type, depth;
    };
    // Each pair is an image type and a depth outside the combinations the other tests read, which
    // are types 2 and 10 at 24 or 32 bits.
    const Case cases[] = {{2, 16}, {10, 16}, {2, 8},  {1, 8},  {3, 8},
                          {9, 8},  {1, 24},  {3, 24}, {9, 24}, {11, 32}};
    for (const Case& c : cases)
    {
        Bytes file = tgaHeader(c.type, 1, 1, c.depth, 0);
        // Enough zero bytes for a one-pixel image of any of these kinds, so the refusal comes from
        // the kind and not from missing data.
        file.resize(file.size() + 64, 0);
        EXPECT_EQ(decode(_rwImageReadTGAStream, file), nullptr)
            << int(c.type) << "/" << int(c.depth);
        EXPECT_TRUE(noError());
    }
    // A supported kind, refused because its width is zero.
    Bytes empty = tgaHeader(2, 0, 5, 24, 0);
    EXPECT_EQ(decode(_rwImageReadTGAStream, empty), nullptr);
}

TEST_F(Readers, TgaSurvivesTruncationAndDamage)
{
    Bytes file = tgaHeader(10, 3, 2, 32, 0, 2);
    // After the two id bytes, the first row is a run of 2 and one raw pixel, the second a raw
    // packet of 3. The file ends with the last pixel's last byte, so every shorter prefix lacks
    // something the reader needs.
    append(file, {'x', 'y', 0x81, 1, 2, 3, 4, 0x00, 5, 6,  7,  8, 0x02,
                  1,   2,   3,    4, 5, 6, 7, 8,    9, 10, 11, 12});
    RwImage* image = decode(_rwImageReadTGAStream, file);
    ASSERT_NE(image, nullptr);
    RwImageDestroy(image);
    survivesDamage(_rwImageReadTGAStream, file);
}

// BMP -------------------------------------------------------------------------

struct BmpSpec
{
    // The defaults describe a one-pixel, 24-bit, uncompressed picture with a 40-byte header; each
    // test changes just the fields it is about. Sides are signed so that a negative height can be
    // written.
    RwInt32 w = 1, h = 1;
    RwUInt16 bits = 24;
    RwUInt32 compression = 0;
    RwUInt32 colorsUsed = 0;
    // Selects the layout in bmp: 12 writes the core header with 16-bit sides, any other value the
    // 40-byte fields followed by zeros up to this size.
    RwUInt32 headerSize = 40;
    Bytes palette;
    Bytes pixels;
    // Moves the pixel offset stored in the file. A positive value also inserts that many zero
    // bytes, so the pixels stay where the offset says; a negative one makes the offset point back
    // into the headers.
    RwInt64 offsetAdjust = 0;
};

Bytes bmp(const BmpSpec& s)
{
    Bytes b{'B', 'M'};
    // The pixels follow the 14-byte file header, the info header and the colour table, so the
    // default picture has them at 14 + 40 = 54.
    const RwUInt32 offset =
        static_cast<RwUInt32>(14 + s.headerSize + s.palette.size() + s.offsetAdjust);
    put32(b, static_cast<RwUInt32>(offset + s.pixels.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, s.headerSize);
    if (s.headerSize == 12)
    {
        put16(b, static_cast<RwUInt32>(s.w));
        put16(b, static_cast<RwUInt32>(s.h));
        put16(b, 1);
        put16(b, s.bits);
    }
    else
    {
        put32(b, static_cast<RwUInt32>(s.w));
        put32(b, static_cast<RwUInt32>(s.h));
        put16(b, 1);
        put16(b, s.bits);
        put32(b, s.compression);
        put32(b, static_cast<RwUInt32>(s.pixels.size()));
        put32(b, 2835);
        put32(b, 2835);
        put32(b, s.colorsUsed);
        put32(b, 0);
        // The subtraction is unsigned, so headerSize has to be 12 or at least 40; a value between
        // them would wrap to a huge resize. BmpRefusals gets its size of 8 by changing a finished
        // file instead.
        b.resize(b.size() + (s.headerSize - 40), 0);
    }
    b.insert(b.end(), s.palette.begin(), s.palette.end());
    if (s.offsetAdjust > 0) b.resize(b.size() + static_cast<std::size_t>(s.offsetAdjust), 0);
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

TEST_F(Readers, BmpTrueColourPixels)
{
    struct Case
    {
        RwUInt16 bits;
        Bytes row; // one pixel, padded to 4 bytes
        std::string expected;
    };
    // Five-bit and six-bit channels are shifted up with zeros below: a full 5-bit channel gives 31
    // << 3 = 0xf8 and the 6-bit green 63 << 2 = 0xfc, never 0xff. At 32 bits the fourth byte is 0,
    // yet alpha is expected to be 255.
    const Case cases[] = {
        {16, {0x00, 0xf8, 0, 0}, hex({0xf8, 0, 0, 0xff})}, // 5-6-5 red
        {16, {0xe0, 0x07, 0, 0}, hex({0, 0xfc, 0, 0xff})}, // 5-6-5 green
        {16, {0x1f, 0x00, 0, 0}, hex({0, 0, 0xf8, 0xff})}, // 5-6-5 blue
        {15, {0x00, 0x7c, 0, 0}, hex({0xf8, 0, 0, 0xff})}, // 5-5-5 red
        {15, {0xe0, 0x03, 0, 0}, hex({0, 0xf8, 0, 0xff})}, // 5-5-5 green
        {24, {0x10, 0x20, 0x30, 0}, hex({0x30, 0x20, 0x10, 0xff})},
        {32, {0x10, 0x20, 0x30, 0x00}, hex({0x30, 0x20, 0x10, 0xff})},
    };
    for (const Case& c : cases)
    {
        BmpSpec s;
        s.bits = c.bits;
        s.pixels = c.row;
        RwImage* image = decode(_rwImageReadBMPStream, bmp(s));
        ASSERT_NE(image, nullptr) << c.bits;
        EXPECT_EQ(image->depth, 32);
        EXPECT_EQ(hex(pixel(image, 0, 0)), c.expected) << c.bits;
        RwImageDestroy(image);
    }
}

TEST_F(Readers, BmpFifteenBitRowsAreSixteenBitsAPixel)
{
    // 17 pixels of 15 bits take 34 bytes, 36 with padding (not 32, as 15
    // bits a pixel would give).
    BmpSpec s;
    s.w = 17;
    s.h = 2;
    s.bits = 15;
    // Two rows of 36 bytes.
    s.pixels.assign(72, 0);
    s.pixels[0] = 0x1f;       // bottom row, first pixel: blue
    // The top row is stored second, from byte 36. Pixel 16 takes its bytes 32 and 33, and 0x7c in
    // the high one makes the word 0x7c00, pure 5-5-5 red.
    s.pixels[36 + 33] = 0x7c; // top row, last pixel: red
    RwImage* image = decode(_rwImageReadBMPStream, bmp(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(hex(pixel(image, 0, 1)), hex({0, 0, 0xf8, 0xff}));
    EXPECT_EQ(hex(pixel(image, 16, 0)), hex({0xf8, 0, 0, 0xff}));
    EXPECT_EQ(hex(pixel(image, 0, 0)), hex({0, 0, 0, 0xff}));
    RwImageDestroy(image);
}

TEST_F(Readers, BmpPalettesAndIndexDepths)
{
    // 8 bits, 2 colours used: entries 0 and 1 from the file, the rest opaque
    // black; rows bottom-up, index bytes kept.
    BmpSpec s;
    s.w = 3;
    s.h = 2;
    s.bits = 8;
    s.colorsUsed = 2;
    s.palette = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
    // Each row is padded to four bytes, and the first four are the bottom row. Index 5 lies beyond
    // the two colours used and is still kept as it is.
    s.pixels = {1, 0, 1, 0, 0, 0, 5, 0};
    RwImage* image = decode(_rwImageReadBMPStream, bmp(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(hex(image->palette[0]), hex({0x30, 0x20, 0x10, 0xff}));
    EXPECT_EQ(hex(image->palette[1]), hex({0x60, 0x50, 0x40, 0xff}));
    for (int i = 2; i < 256; ++i)
        ASSERT_EQ(hex(image->palette[i]), hex({0, 0, 0, 0xff})) << i;
    const RwUInt8 top[] = {0, 0, 5};
    const RwUInt8 bottom[] = {1, 0, 1};
    EXPECT_EQ(std::memcmp(image->cpPixels, top, 3), 0);
    EXPECT_EQ(std::memcmp(image->cpPixels + image->stride, bottom, 3), 0);
    RwImageDestroy(image);

    // 1 and 4 bits become a 4-bit image with one index a byte.
    s = BmpSpec{};
    s.w = 10;
    s.bits = 1;
    s.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    // Bits are taken from the highest down: 0xa5 is 1 0 1 0 0 1 0 1 and 0x80 adds 1 0. The ten
    // pixels need two bytes, padded to four. With colorsUsed 0 the table has the full two entries
    // for this depth.
    s.pixels = {0xa5, 0x80, 0, 0};
    image = decode(_rwImageReadBMPStream, bmp(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    const RwUInt8 bits1[] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    EXPECT_EQ(std::memcmp(image->cpPixels, bits1, 10), 0);
    RwImageDestroy(image);

    s = BmpSpec{};
    s.w = 3;
    s.bits = 4;
    s.colorsUsed = 16;
    s.palette.assign(64, 0x22);
    // The high half of each byte comes first: 0x1f gives 1 and 15, 0xa0 gives 10. The remaining
    // half and the two zero bytes are padding.
    s.pixels = {0x1f, 0xa0, 0, 0};
    image = decode(_rwImageReadBMPStream, bmp(s));
    ASSERT_NE(image, nullptr);
    const RwUInt8 bits4[] = {1, 15, 10};
    EXPECT_EQ(std::memcmp(image->cpPixels, bits4, 3), 0);
    RwImageDestroy(image);

    // The 12-byte core header has 3-byte colour table entries.
    s = BmpSpec{};
    s.headerSize = 12;
    s.w = 2;
    s.bits = 1;
    s.palette = {1, 2, 3, 4, 5, 6};
    // 0x40 is 01 in its top two bits, so the first pixel uses entry 0 and the second entry 1.
    // Taking the table as 4-byte entries would give wrong colours for both.
    s.pixels = {0x40, 0, 0, 0};
    image = decode(_rwImageReadBMPStream, bmp(s));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(hex(pixel(image, 0, 0)), hex({3, 2, 1, 0xff}));
    EXPECT_EQ(hex(pixel(image, 1, 0)), hex({6, 5, 4, 0xff}));
    RwImageDestroy(image);
}

TEST_F(Readers, BmpRunLengthRows)
{
    struct Case
    {
        const char* what;
        RwInt32 w, h;
        Bytes data;
        bool reads;
        std::vector<Bytes> rows; // image rows top to bottom, as index bytes
    };
    // A pair is a count and a value; a count of 0 starts an escape: 0 ends the row, 1 ends the
    // bitmap, 2 is a delta, and 3 or more copies that many bytes, padded to an even number. Rows
    // are stored bottom first. At width 3 a run of 8 is taken and one of 9 refused, which fixes
    // the row buffer's limit, while the bytes beyond the width do not show in the image.
    const Case cases[] = {
        {"run and end of row", 3, 1, {3, 7, 0, 0}, true, {{7, 7, 7}}},
        {"absolute run with its pad byte", 3, 1, {0, 3, 4, 5, 6, 0, 0, 0}, true, {{4, 5, 6}}},
        {"end of bitmap leaves the rest zero", 2, 3, {2, 9, 0, 1}, true, {{0, 0}, {0, 0}, {9, 9}}},
        // Bytes a row does not write keep the row before.
        {"short row keeps the row before",
         3,
         2,
         {3, 4, 0, 0, 1, 5, 0, 0},
         true,
         {{5, 4, 4}, {4, 4, 4}}},
        {"run into the row buffer's padding", 3, 1, {8, 2, 0, 1}, true, {{2, 2, 2}}},
        {"delta escape", 3, 1, {0, 2, 1, 1, 0, 0}, false, {}},
        {"run past the row buffer", 3, 1, {9, 2, 0, 1}, false, {}},
        {"absolute run past the row buffer", 3, 1, {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, false, {}},
        {"data ends inside a row", 3, 2, {3, 4, 0, 0, 2}, false, {}},
    };
    for (const Case& c : cases)
    {
        BmpSpec s;
        s.w = c.w;
        s.h = c.h;
        s.bits = 8;
        s.compression = 1;
        s.colorsUsed = 16;
        s.palette.assign(64, 0);
        s.pixels = c.data;
        RwImage* image = decode(_rwImageReadBMPStream, bmp(s));
        // Stops the test if a case that should be refused is read, so the loop below sees an image
        // only where rows are given.
        ASSERT_EQ(image != nullptr, c.reads) << c.what;
        if (image == nullptr) continue;
        for (int y = 0; y < c.h; ++y)
            EXPECT_EQ(Bytes(image->cpPixels + y * image->stride,
                            image->cpPixels + y * image->stride + c.w),
                      c.rows[y])
                << c.what << " row " << y;
        RwImageDestroy(image);
    }
}

TEST_F(Readers, BmpRefusals)
{
    struct Case
    {
        const char* what;
        BmpSpec spec;
        RwCoreErrorCode error; // rwERRNOERROR: refused without an error
    };
    // Starts from a file that reads: 2 x 2 at 24 bits, each row 6 bytes padded to 8, 16 bytes of
    // pixels. Each case then changes what it names, so the refusal can be put down to that change.
    auto spec = [](auto change)
    {
        BmpSpec s;
        s.w = 2;
        s.h = 2;
        s.bits = 24;
        s.pixels.assign(16, 0);
        change(s);
        return s;
    };
    // Compression and colour-table layouts that are not handled report a depth error and an
    // unknown bit count reports an unsupported image, while impossible sizes, offsets and missing
    // pixels are refused silently. The offset case points to 52 although the headers end at 54. In
    // the last case just one byte is missing, and that byte is row padding.
    const Case cases[] = {
        {"compression 2", spec([](BmpSpec& s) { s.bits = 4, s.compression = 2; }), rwERRIMAGEDEPTH},
        {"bit fields at 16 bits", spec([](BmpSpec& s) { s.bits = 16, s.compression = 3; }),
         rwERRIMAGEDEPTH},
        {"2 bits per pixel", spec([](BmpSpec& s) { s.bits = 2; }), rwERRIMAGEUNSUPPORTED},
        {"colour table behind a 108-byte header",
         spec([](BmpSpec& s) { s.bits = 8, s.headerSize = 108, s.palette.assign(1024, 0); }),
         rwERRIMAGEDEPTH},
        {"header size 2000", spec([](BmpSpec& s) { s.headerSize = 2000; }), rwERRNOERROR},
        {"header size 1029", spec([](BmpSpec& s) { s.headerSize = 1029; }), rwERRNOERROR},
        {"negative height", spec([](BmpSpec& s) { s.h = -2; }), rwERRNOERROR},
        {"zero width", spec([](BmpSpec& s) { s.w = 0; }), rwERRNOERROR},
        {"huge", spec([](BmpSpec& s) { s.w = 100000, s.h = 100000; }), rwERRNOERROR},
        {"pixels before the headers", spec([](BmpSpec& s) { s.offsetAdjust = -2; }), rwERRNOERROR},
        {"pixels missing", spec([](BmpSpec& s) { s.pixels.resize(15); }), rwERRNOERROR},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(decode(_rwImageReadBMPStream, bmp(c.spec)), nullptr) << c.what;
        EXPECT_TRUE(errorIs(c.error)) << c.what;
    }
    // A header of 12 to 1028 bytes is taken; the largest fills the whole area.
    BmpSpec big = spec([](BmpSpec& s) { s.headerSize = 1028; });
    // Together with the 1029 case above this fixes the limit to the byte. The picture has 24 bits,
    // so no colour table has to be found behind the long header.
    RwImage* image = decode(_rwImageReadBMPStream, bmp(big));
    ASSERT_NE(image, nullptr);
    RwImageDestroy(image);
    // A header size below 12 is refused, whatever follows.
    Bytes small = bmp(spec([](BmpSpec&) {}));
    // Byte 14 is the low byte of the header size, the first field after the 14-byte file header.
    small[14] = 8;
    EXPECT_EQ(decode(_rwImageReadBMPStream, small), nullptr);
    // Breaks the signature and puts the header size back to 40, so the signature is the sole
    // reason for the second refusal.
    small[0] = 'M';
    small[14] = 40;
    EXPECT_EQ(decode(_rwImageReadBMPStream, small), nullptr);
    EXPECT_TRUE(noError());
}

TEST_F(Readers, BmpSurvivesTruncationAndDamage)
{
    BmpSpec s;
    s.w = 5;
    s.h = 3;
    s.bits = 8;
    s.compression = 1;
    s.colorsUsed = 4;
    s.palette.assign(16, 0x80);
    // The bottom row is a run of 3 and an absolute run of 3, six bytes for a width of 5, so it
    // also goes through the buffer's padding. A run of 5 fills the next row, and the end of bitmap
    // leaves the third unwritten. The final 0, 1 is needed, so no prefix reads.
    s.pixels = {3, 1, 0, 3, 2, 3, 0, 0, 0, 0, 5, 2, 0, 0, 0, 1};
    const Bytes file = bmp(s);
    RwImage* image = decode(_rwImageReadBMPStream, file);
    ASSERT_NE(image, nullptr);
    RwImageDestroy(image);
    survivesDamage(_rwImageReadBMPStream, file);
}

// PNG, written byte by byte: chunks with their CRCs, and image data in a zlib
// stream of one stored deflate block.
void pngChunk(Bytes& png, const char* type, const Bytes& data)
{
    // The type and data are gathered in one array because the CRC covers both, while the length
    // written in front counts the data alone.
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const auto size = static_cast<RwUInt32>(data.size());
    append(png, {static_cast<RwUInt8>(size >> 24), static_cast<RwUInt8>(size >> 16),
                 static_cast<RwUInt8>(size >> 8), static_cast<RwUInt8>(size)});
    png.insert(png.end(), body.begin(), body.end());
    const auto crc = static_cast<RwUInt32>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    append(png, {static_cast<RwUInt8>(crc >> 24), static_cast<RwUInt8>(crc >> 16),
                 static_cast<RwUInt8>(crc >> 8), static_cast<RwUInt8>(crc)});
}

// PNG stores its numbers with the high byte first, so put32, which writes the low byte first,
// cannot be used for them.
Bytes be32(RwUInt32 v)
{
    return {static_cast<RwUInt8>(v >> 24), static_cast<RwUInt8>(v >> 16),
            static_cast<RwUInt8>(v >> 8), static_cast<RwUInt8>(v)};
}

// rows: each row's bytes without the filter byte.
Bytes pngFile(RwUInt32 w, RwUInt32 h, RwUInt8 bitDepth, RwUInt8 colorType,
              const std::vector<Bytes>& rows, const Bytes& plte = {}, const Bytes& trns = {})
{
    Bytes png{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    Bytes ihdr = be32(w);
    const Bytes hb = be32(h);
    ihdr.insert(ihdr.end(), hb.begin(), hb.end());
    // The three zeros are the compression method, the filter method and no interlacing.
    append(ihdr, {bitDepth, colorType, 0, 0, 0});
    pngChunk(png, "IHDR", ihdr);
    // Empty tables are left out altogether. When present, the palette must come before the
    // transparency chunk and both before the image data, as the PNG format demands.
    if (!plte.empty()) pngChunk(png, "PLTE", plte);
    if (!trns.empty()) pngChunk(png, "tRNS", trns);

    Bytes raw;
    for (const Bytes& row : rows)
    {
        raw.push_back(0); // filter: none
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // Two bytes of zlib header, then 0x01 for a final block that is stored without compression.
    Bytes z{0x78, 0x01, 0x01};
    // A stored block has a 16-bit length, so all rows with their filter bytes must stay within
    // 65535 bytes. The largest picture here, 1 x 8193, takes 8193 * 2 = 16386.
    const auto len = static_cast<RwUInt16>(raw.size());
    // Unlike the numbers of PNG itself, the length and its complement are written low byte first.
    append(z, {static_cast<RwUInt8>(len), static_cast<RwUInt8>(len >> 8),
               static_cast<RwUInt8>(~len), static_cast<RwUInt8>(~len >> 8)});
    z.insert(z.end(), raw.begin(), raw.end());
    // The Adler-32 checksum that ends a zlib stream. It covers the raw rows, starts with a = 1 and
    // is written high byte first.
    RwUInt32 a = 1, b = 0;
    for (RwUInt8 v : raw)
    {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    const Bytes adler = be32((b << 16) | a);
    z.insert(z.end(), adler.begin(), adler.end());
    pngChunk(png, "IDAT", z);
    pngChunk(png, "IEND", {});
    return png;
}

Bytes palette(int entries)
{
    // Entry i is (200 - i, i, 3 * i), so each entry differs and a shifted or reordered table is
    // noticed; entry 15, for example, is 185, 15, 45.
    Bytes p;
    for (int i = 0; i < entries; ++i)
        append(p, {static_cast<RwUInt8>(200 - i), static_cast<RwUInt8>(i),
                   static_cast<RwUInt8>(3 * i)});
    return p;
}

TEST_F(Readers, PngFourBitPaletteWithTransparency)
{
    // Three pixels are packed high half first as 1, 15, 2 and an unused half. Three alpha values
    // cover entries 0 to 2; entry 15 lies beyond them and must be opaque.
    const Bytes file = pngFile(3, 1, 4, 3, {{0x1f, 0x20}}, palette(16), {10, 20, 30});
    RwImage* image = decode(_rwImageReadPNGStream, file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 4);
    const RwUInt8 indices[] = {1, 15, 2};
    EXPECT_EQ(std::memcmp(image->cpPixels, indices, 3), 0);
    EXPECT_EQ(hex(image->palette[0]), hex({200, 0, 0, 10}));
    EXPECT_EQ(hex(image->palette[2]), hex({198, 2, 6, 30}));
    EXPECT_EQ(hex(image->palette[15]), hex({185, 15, 45, 255}));
    EXPECT_TRUE(noError());
    RwImageDestroy(image);
}

TEST_F(Readers, PngPaletteOfTwentyEntriesLeavesTheGrayRampBeyond)
{
    const Bytes file = pngFile(2, 1, 8, 3, {{0, 19}}, palette(20));
    RwImage* image = decode(_rwImageReadPNGStream, file);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(hex(image->palette[i]), hex({200 - i, i, 3 * i, 255})) << i;
    // Entries the file does not supply stay a gray ramp here, while the BMP reader makes them
    // opaque black.
    for (int i = 20; i < 256; ++i)
        ASSERT_EQ(hex(image->palette[i]), hex({i, i, i, 255})) << i;
    RwImageDestroy(image);
}

TEST_F(Readers, PngTransparencyBeyondAFourBitPaletteIsNotCopied)
{
    // 20 colours and 20 alpha values for a 4-bit image of 16 entries. The
    // library may cut the tables or drop the alpha values; whatever it keeps,
    // only 16 entries are written (ASan watches the 64-byte palette).
    Bytes alpha(20);
    for (int i = 0; i < 20; ++i)
        alpha[i] = static_cast<RwUInt8>(i);
    const Bytes file = pngFile(2, 1, 4, 3, {{0x1f}}, palette(20), alpha);
    // Declared after the file is built and alive until the end of the test, because the library
    // may complain about the oversized tables while it reads.
    QuietStderr quiet;
    RwImage* image = decode(_rwImageReadPNGStream, file);
    if (image != nullptr)
    {
        EXPECT_EQ(image->depth, 4);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(image->palette[i].red, 200 - i);
            // Alpha is i if the library kept the transparency values and 255 if it dropped them.
            EXPECT_TRUE(image->palette[i].alpha == i || image->palette[i].alpha == 255) << i;
        }
        RwImageDestroy(image);
    }
    takeError();
}

TEST_F(Readers, PngTrueColourAndGray)
{
    struct Case
    {
        const char* what;
        RwUInt8 bitDepth, colorType;
        std::vector<Bytes> rows;
        RwInt32 width;
        RwInt32 depth;
        std::vector<std::string> pixels;
    };
    // Samples of 16 bits keep their high byte. Gray with alpha becomes 32-bit colour, while plain
    // gray stays an 8-bit image whose palette gives the shade. The 2-bit byte 0x1b holds 0, 1, 2,
    // 3, which spread to 0, 85, 170, 255 in steps of 85.
    const Case cases[] = {
        {"16-bit RGBA",
         16,
         6,
         {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}},
         1,
         32,
         {hex({0x12, 0x56, 0x9a, 0xde})}},
        {"RGB gets alpha 255",
         8,
         2,
         {{1, 2, 3, 4, 5, 6}},
         2,
         32,
         {hex({1, 2, 3, 255}), hex({4, 5, 6, 255})}},
        {"16-bit RGB", 16, 2, {{0xab, 0, 0xcd, 0, 0xef, 0}}, 1, 32, {hex({0xab, 0xcd, 0xef, 255})}},
        {"gray with alpha", 8, 4, {{0x40, 0x80}}, 1, 32, {hex({0x40, 0x40, 0x40, 0x80})}},
        {"16-bit gray with alpha",
         16,
         4,
         {{0x40, 1, 0x80, 2}},
         1,
         32,
         {hex({0x40, 0x40, 0x40, 0x80})}},
        {"2-bit gray",
         2,
         0,
         {{0x1b}},
         4,
         8,
         {hex({0, 0, 0, 255}), hex({85, 85, 85, 255}), hex({170, 170, 170, 255}),
          hex({255, 255, 255, 255})}},
        {"16-bit gray", 16, 0, {{0x7f, 0xff}}, 1, 8, {hex({0x7f, 0x7f, 0x7f, 255})}},
    };
    for (const Case& c : cases)
    {
        const Bytes file =
            pngFile(static_cast<RwUInt32>(c.width), 1, c.bitDepth, c.colorType, c.rows);
        RwImage* image = decode(_rwImageReadPNGStream, file);
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->depth, c.depth) << c.what;
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(hex(pixel(image, x, 0)), c.pixels[x]) << c.what << " pixel " << x;
        RwImageDestroy(image);
    }
    EXPECT_TRUE(noError());
}

class ReadersMeasuringMemory : public Readers
{
protected:
    // Replaces the engine's allocator with one that records the largest single request, which the
    // test below reads.
    const RwMemoryFunctions* memoryFunctions() const override
    {
        return testsupport::measuringMemory();
    }
};

// A chunk that claims gigabytes is refused without the reader allocating
// them: after the header, only the claim itself (eight bytes) is there. The
// chunks the reader does not use are skipped, so a real one of them before
// the image data leaves the picture readable.
TEST_F(ReadersMeasuringMemory, PngChunksClaimingGigabytesAreRefusedCheaply)
{
    const Bytes good = pngFile(2, 1, 8, 0, {{0x10, 0x20}});
    // The signature takes 8 bytes and the header chunk 25: length 4, type 4, data 13 and CRC 4.
    // The next chunk begins at byte 33.
    const std::size_t afterHeader = 8 + 25;
    // The lowercase first letter of each type marks the chunk as one a PNG decoder may pass over.
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "quIt"})
    {
        SCOPED_TRACE(type);
        Bytes file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(afterHeader));
        const Bytes claim = be32(0x57000000); // about 1.46 GB
        file.insert(file.end(), claim.begin(), claim.end());
        file.insert(file.end(), type, type + 4);
        ASSERT_EQ(file.size(), 41u);
        // Reset right before the read, so that the measurement leaves out whatever was allocated
        // earlier.
        testsupport::largestAllocation = 0;
        EXPECT_EQ(decode(_rwImageReadPNGStream, file), nullptr);
        EXPECT_LT(testsupport::largestAllocation, std::size_t{4} << 20);
        takeError();

        // The same chunk, small and whole, before the image data.
        Bytes withChunk(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(afterHeader));
        pngChunk(withChunk, type, {'k', 'e', 'y', 0, 0, 'v', 'a', 'l'});
        // Splices the rest of the good file behind the extra chunk, so the chunk sits between the
        // header and the image data. The check of the second pixel then shows that the reader
        // resumed at the right byte.
        withChunk.insert(withChunk.end(), good.begin() + static_cast<std::ptrdiff_t>(afterHeader),
                         good.end());
        RwImage* image = decode(_rwImageReadPNGStream, withChunk);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(pixel(image, 1, 0).red, 0x20);
        RwImageDestroy(image);
    }
}

// The reader takes sides of up to 8192 pixels: the library sizes its row
// buffers from the header before any data arrives.
TEST_F(Readers, PngSidesBeyondTheLimitAreRefused)
{
    struct Case
    {
        RwUInt32 w, h;
        bool read;
    };
    // One size at the limit and one just over it in each direction. The pixel data is complete in
    // all four files, so nothing but the limit can cause a refusal.
    for (const Case& c :
         {Case{8192, 1, true}, Case{8193, 1, false}, Case{1, 8192, true}, Case{1, 8193, false}})
    {
        std::vector<Bytes> rows(c.h, Bytes(c.w, 0x5a));
        RwImage* image = decode(_rwImageReadPNGStream, pngFile(c.w, c.h, 8, 0, rows));
        EXPECT_EQ(image != nullptr, c.read) << c.w << "x" << c.h;
        if (image != nullptr) RwImageDestroy(image);
        takeError();
    }
}

TEST_F(Readers, PngSurvivesTruncationAndDamage)
{
    // Row one holds indices 1, 2, 3 and row two 4, 5, 6, so seven colours are just enough. The two
    // alpha values add a transparency chunk to the bytes being damaged.
    const Bytes file = pngFile(3, 2, 4, 3, {{0x12, 0x30}, {0x45, 0x60}}, palette(7), {1, 2});
    RwImage* image = decode(_rwImageReadPNGStream, file);
    ASSERT_NE(image, nullptr);
    RwImageDestroy(image);
    QuietStderr quiet;
    survivesDamage(_rwImageReadPNGStream, file);
    // A null file name has to be refused with an error of its own, before any file is opened.
    EXPECT_EQ(RwImageReadPNG(nullptr), nullptr);
    EXPECT_TRUE(errorIs(rwERRNULLARG));
}

// Files made by other software -----------------------------------------------------

std::filesystem::path fixtures()
{
    return std::filesystem::path(buildpaths::coreFixtures) / "images";
}

// A file that cannot be opened gives an empty array, not an error, so callers have to check for
// it.
Bytes slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RealFile
{
    const char* name;
    Decoder decoder;
    RwInt32 depth;
    bool opaque; // the reader gives alpha 255 whatever the file holds
};

// The depths follow one rule across formats: indexed pictures of up to 4 bits become 4-bit images,
// 8-bit indices and plain gray become 8-bit ones, and true colour or gray with alpha becomes
// 32-bit.
const RealFile realFiles[] = {
    {"png_gray1.png", _rwImageReadPNGStream, 8, false},
    {"png_gray2.png", _rwImageReadPNGStream, 8, false},
    {"png_gray4.png", _rwImageReadPNGStream, 8, false},
    {"png_gray8.png", _rwImageReadPNGStream, 8, false},
    {"png_gray16.png", _rwImageReadPNGStream, 8, false},
    {"png_graya8.png", _rwImageReadPNGStream, 32, false},
    {"png_graya16.png", _rwImageReadPNGStream, 32, false},
    {"png_rgb8.png", _rwImageReadPNGStream, 32, false},
    {"png_rgb16.png", _rwImageReadPNGStream, 32, false},
    {"png_rgba8.png", _rwImageReadPNGStream, 32, false},
    {"png_rgba16.png", _rwImageReadPNGStream, 32, false},
    {"png_rgba8_adam7.png", _rwImageReadPNGStream, 32, false},
    {"png_pal1.png", _rwImageReadPNGStream, 4, false},
    {"png_pal2.png", _rwImageReadPNGStream, 4, false},
    {"png_pal4_trns.png", _rwImageReadPNGStream, 4, false},
    {"png_pal8_trns.png", _rwImageReadPNGStream, 8, false},
    {"bmp_1.bmp", _rwImageReadBMPStream, 4, false},
    {"bmp_4.bmp", _rwImageReadBMPStream, 4, false},
    {"bmp_8.bmp", _rwImageReadBMPStream, 8, false},
    {"bmp_8_rle.bmp", _rwImageReadBMPStream, 8, false},
    {"bmp_8_rle_runs.bmp", _rwImageReadBMPStream, 8, false},
    {"bmp_24.bmp", _rwImageReadBMPStream, 32, false},
    {"bmp_32.bmp", _rwImageReadBMPStream, 32, true},
    {"bmp_core1.bmp", _rwImageReadBMPStream, 4, false},
    {"tga_24.tga", _rwImageReadTGAStream, 32, false},
    {"tga_24_top.tga", _rwImageReadTGAStream, 32, false},
    {"tga_24_rle.tga", _rwImageReadTGAStream, 32, false},
    {"tga_32.tga", _rwImageReadTGAStream, 32, false},
    {"tga_32_rle.tga", _rwImageReadTGAStream, 32, false},
    {"tga_32_rle_runs.tga", _rwImageReadTGAStream, 32, false},
};

TEST_F(Readers, FilesMadeByOtherSoftwareMatchTheirIndependentDecode)
{
    for (const RealFile& f : realFiles)
    {
        const std::filesystem::path path = fixtures() / f.name;
        const Bytes file = slurp(path);
        const Bytes expected = slurp(std::filesystem::path(path).replace_extension(".rgba"));
        ASSERT_FALSE(file.empty()) << path;
        RwImage* image = decode(f.decoder, file);
        ASSERT_NE(image, nullptr) << f.name;
        EXPECT_EQ(image->depth, f.depth) << f.name;
        // The .rgba file holds four bytes a pixel with no row padding. Checking its size first
        // keeps the indexing below inside the array and also catches a missing file.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(image->width * image->height * 4))
            << f.name;
        int mismatches = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
            {
                // Indexed by the image's width, because the expected data has no stride of its
                // own.
                const RwUInt8* e = &expected[static_cast<std::size_t>((y * image->width + x) * 4)];
                const std::string want = hex({e[0], e[1], e[2], f.opaque ? 255 : e[3]});
                const std::string got = hex(pixel(image, x, y));
                // The counter rises on mismatches alone, so at most three are reported per file; a
                // wholly wrong decode does not flood the log.
                if (got != want && ++mismatches <= 3)
                    ADD_FAILURE() << f.name << " (" << x << ", " << y << "): " << got
                                  << " instead of " << want;
            }
        RwImageDestroy(image);
        EXPECT_TRUE(noError()) << f.name;
    }
}

TEST_F(Readers, FilesOfKindsTheReadersDoNotTake)
{
    EXPECT_EQ(decode(_rwImageReadBMPStream, slurp(fixtures() / "bmp_565_bitfields.bmp")), nullptr);
    // Checked straight after the BMP, so that the error is not mistaken for one from the TGA
    // files, which must leave none.
    EXPECT_TRUE(errorIs(rwERRIMAGEDEPTH));
    EXPECT_EQ(decode(_rwImageReadTGAStream, slurp(fixtures() / "tga_colormapped.tga")), nullptr);
    EXPECT_EQ(decode(_rwImageReadTGAStream, slurp(fixtures() / "tga_gray.tga")), nullptr);
    EXPECT_TRUE(noError());
}

// Reading by name: the readers registered as the game registers them, the
// fixture folder as the current folder.
class ReaderFiles : public Readers
{
protected:
    void SetUp() override
    {
        Readers::SetUp();
        // Saved before the first ASSERT, because TearDown still runs when SetUp stops early and
        // would otherwise have no folder to go back to.
        oldFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(fixtures());
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* c = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(c));
        // Makes this file system the one used for names without a drive, such as the plain file
        // names the test reads.
        RwFileSystemManagerSetDefault(c);
        // Ties an extension to its reader, which is what RwImageRead uses to choose one from a
        // name.
        ASSERT_TRUE(RwImageAddFileFormat("tga", RwImageReadTGA, nullptr));
        ASSERT_TRUE(RwImageAddFileFormat("bmp", RwImageReadBMP, nullptr));
        ASSERT_TRUE(RwImageAddFileFormat("png", RwImageReadPNG, nullptr));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the file systems are closed while the engine is still running,
        // and the base class stops it last.
        RwFileSystemManagerClose();
        std::filesystem::current_path(oldFolder_);
        Readers::TearDown();
    }
    // The current folder belongs to the whole process, so leaving it changed would affect tests
    // that run later.
    std::filesystem::path oldFolder_;
};

TEST_F(ReaderFiles, ReadByNameThroughTheRegisteredFormats)
{
    // The first folder on the path does not exist, so the search has to go on past it to find the
    // fixtures.
    RwImageSetSearchPath("missing\\;;");
    // The second name is in capitals although the fixture is bmp_8_rle.bmp, so both the choice of
    // reader and the opening of the file have to cope with a difference in case.
    for (const char* name : {"tga_32_rle.tga", "BMP_8_RLE.BMP", "png_pal4_trns.png"})
    {
        RwImage* image = RwImageRead(name);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->width, 7);
        EXPECT_EQ(image->height, 5);
        RwImageDestroy(image);
    }
    // The name has no extension: the search tries the registered ones and returns the match with
    // its dot.
    EXPECT_STREQ(RwImageFindFileType("tga_24"), ".tga");
    EXPECT_EQ(RwImageReadPNG("missing.png"), nullptr);
    takeError();
    // A file of the wrong kind under a registered extension reads as nothing.
    QuietStderr quiet;
    // Each call names its reader directly, so the extension plays no part and the contents alone
    // must lead to the refusal.
    EXPECT_EQ(RwImageReadPNG("bmp_24.bmp"), nullptr);
    EXPECT_EQ(RwImageReadTGA("png_rgb8.png"), nullptr);
    EXPECT_EQ(RwImageReadBMP("tga_24.tga"), nullptr);
    takeError();
}
} // namespace
}  // namespace rwimagereaders_test
