#include "tools/databuilder/bmpfile.h"

#include "tools/databuilder/packwriter.h"

#include <cstddef>

namespace databuilder
{

std::vector<std::uint8_t> WriteBmp(int width, int height, const std::vector<std::uint32_t>& pixels)
{
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return {};
    constexpr std::uint32_t fileHeader = 14, infoHeader = 40;
    const auto row = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t image = row * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> b;
    b.reserve(fileHeader + infoHeader + image);
    b.push_back('B');
    b.push_back('M');
    PutLe32(b, fileHeader + infoHeader + image);
    PutLe16(b, 0);
    PutLe16(b, 0);
    PutLe32(b, fileHeader + infoHeader); // where the pixels begin
    PutLe32(b, infoHeader);
    PutLe32(b, static_cast<std::uint32_t>(width));
    PutLe32(b, static_cast<std::uint32_t>(height)); // positive: bottom-up
    PutLe16(b, 1);                                  // planes
    PutLe16(b, 24);
    PutLe32(b, 0); // uncompressed
    PutLe32(b, image);
    PutLe32(b, 2835); // 72 dots per inch, both ways
    PutLe32(b, 2835);
    PutLe32(b, 0); // no colour table
    PutLe32(b, 0);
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
        b.resize(start + row, 0);
    }
    return b;
}

} // namespace databuilder
