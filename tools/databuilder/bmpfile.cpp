/*
 * Serialises a picture held as 32-bit pixels into one byte vector: a 54-byte header, then the
 * rows, with the multi-byte fields going through two helpers that store the low byte first.
 */
#include "tools/databuilder/bmpfile.h"

#include <cstddef>

namespace databuilder
{

namespace
{
void put16(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first, as BMP is little-endian: 0x12345678 is stored as 78 56 34 12.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
} // namespace

std::vector<std::uint8_t> WriteBmp(int width, int height, const std::vector<std::uint32_t>& pixels)
{
    // The upper limit keeps the 32-bit sizes below from wrapping: 0x4000 each way gives 49152 *
    // 16384 = 805306368 bytes of image.
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    constexpr std::uint32_t fileHeader = 14, infoHeader = 40;
    // Rounded up to a multiple of four: width 5 needs 15 bytes and takes 16, width 4 needs 12 and
    // stays at 12.
    const auto row = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t image = row * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> b;
    b.reserve(fileHeader + infoHeader + image);
    b.push_back('B');
    b.push_back('M');
    put32(b, fileHeader + infoHeader + image);
    put16(b, 0);
    put16(b, 0);
    put32(b, fileHeader + infoHeader); // where the pixels begin
    put32(b, infoHeader);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height)); // positive: bottom-up
    put16(b, 1);                                  // planes
    put16(b, 24);
    put32(b, 0); // uncompressed
    put32(b, image);
    put32(b, 2835); // 72 dots per inch, both ways
    put32(b, 2835);
    put32(b, 0); // no colour table
    put32(b, 0);
    for (int y = height - 1; y >= 0; --y)
    {
        const std::size_t start = b.size();
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            b.push_back(static_cast<std::uint8_t>(p));       // blue
            b.push_back(static_cast<std::uint8_t>(p >> 8));  // green
            b.push_back(static_cast<std::uint8_t>(p >> 16)); // red
        }
        // The padding is counted from the row's own start, because the 54 header bytes are not a
        // multiple of four.
        b.resize(start + row, 0);
    }
    return b;
}

} // namespace databuilder
