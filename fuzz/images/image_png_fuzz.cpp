// libFuzzer target: arbitrary bytes as a PNG file, read from a memory stream
// and from a stream over callbacks; then the same bytes with every chunk's
// CRC made right, so that mutations reach the chunk contents instead of
// stopping at the checksum. Built by the "fuzz" preset (clang).
#include "engine/core/rwimagereaders.h"
#include "fuzz/images/image_fuzz.h"

#include <vector>
#include <zlib.h>

namespace
{
RwUInt32 be32(const std::uint8_t* p)
{
    return (RwUInt32{p[0]} << 24) | (RwUInt32{p[1]} << 16) | (RwUInt32{p[2]} << 8) | p[3];
}

void repairChecksums(std::vector<std::uint8_t>& png)
{
    std::size_t at = 8;
    while (at + 12 <= png.size())
    {
        const RwUInt32 length = be32(&png[at]);
        if (length > png.size() - at - 12) return;
        const auto crc =
            static_cast<RwUInt32>(crc32(0, &png[at + 4], static_cast<uInt>(length + 4)));
        std::uint8_t* out = &png[at + 8 + length];
        out[0] = static_cast<std::uint8_t>(crc >> 24);
        out[1] = static_cast<std::uint8_t>(crc >> 16);
        out[2] = static_cast<std::uint8_t>(crc >> 8);
        out[3] = static_cast<std::uint8_t>(crc);
        at += 12 + length;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    imagefuzz::run(_rwImageReadPNGStream, data, size, true);
    std::vector<std::uint8_t> repaired(data, data + size);
    repairChecksums(repaired);
    return imagefuzz::run(_rwImageReadPNGStream, repaired.data(), repaired.size(), false);
}
