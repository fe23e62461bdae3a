/*
 * Makes flat single-colour sheets and a drawn clock face in memory and writes them below the
 * output folder. One constant table supplies names, sizes and colours to the lookup and to the
 * file loop, so a sheet added there reaches both. The clock takes a separate path: its pixels are
 * computed from distances and angles and go through the BMP writer.
 */
#include "tools/databuilder/hudpictures.h"

#include "tools/databuilder/bmpfile.h"
#include "tools/databuilder/enginesession.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace databuilder
{

namespace
{
// The name doubles as the file name. No entry uses colour 0, which lets HudPictureColour return 0
// for an unknown name.
constexpr HudPicture kSheets[] = {
    {"InGame", 256, 128, 0x30c030},   {"ZQRadar", 256, 128, 0x2040e0},
    {"HP1", 512, 256, 0xe03030},      {"HP2", 256, 128, 0xe0a030},
    {"PopNPC", 256, 512, 0x30e0e0},   {"ZQPower", 128, 128, 0xe030e0},
    {"ZQPower2", 128, 128, 0x9030e0}, {"AppleHP", 256, 128, 0xf0f040},
    {"PUpStar1", 256, 256, 0xffffff}, {"PUpStar2", 256, 256, 0xf0f0d0},
    {"PUpStar3", 256, 256, 0xd0f0f0}, {"PUpStar4", 256, 256, 0xf0d0f0},
    {"Warning", 512, 128, 0xff8000},  {"RnkClear", 256, 128, 0x80ff00},
    {"EnrgyBar", 256, 256, 0x0080ff}, {"Enrgy80", 256, 128, 0x808000},
    {"Enrgy90", 256, 128, 0x008080},  {"Enrgy100", 256, 128, 0x800080},
    {"BossBar", 512, 32, 0x606060},   {"BossBarf", 128, 256, 0xa0a0a0},
};
} // namespace

std::span<const HudPicture> HudPictureSheets()
{
    return kSheets;
}

std::uint32_t HudPictureColour(const char* name)
{
    for (const HudPicture& p : kSheets)
        if (std::strcmp(p.name, name) == 0) return p.colour;
    return 0;
}

std::vector<std::uint8_t> WriteHudPictureTga(const HudPicture& picture)
{
    std::vector<std::uint8_t> bytes(18, 0);
    bytes[2] = 2; // uncompressed true colour
    // Sizes are stored low byte first in 16 bits: a width of 256 becomes 00 01.
    bytes[12] = static_cast<std::uint8_t>(picture.width);
    bytes[13] = static_cast<std::uint8_t>(picture.width >> 8);
    bytes[14] = static_cast<std::uint8_t>(picture.height);
    bytes[15] = static_cast<std::uint8_t>(picture.height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // top to bottom, eight alpha bits
    const std::uint8_t b = picture.colour & 0xFF, g = (picture.colour >> 8) & 0xFF,
                       r = (picture.colour >> 16) & 0xFF;
    bytes.reserve(bytes.size() + std::size_t(picture.width) * picture.height * 4);
    for (int i = 0; i < picture.width * picture.height; ++i)
    {
        // Pixels go out as blue, green, red, alpha. A 256 x 128 sheet comes to 131090 bytes: the
        // 18 of the header and 131072 of pixels.
        bytes.push_back(b);
        bytes.push_back(g);
        bytes.push_back(r);
        bytes.push_back(0xFF);
    }
    return bytes;
}

std::vector<std::uint32_t> ClockPicturePixels()
{
    constexpr int n = clockPictureSize;
    // With an even size the centre, 31.5, falls between pixels, which keeps the face symmetrical.
    constexpr float centre = (n - 1) / 2.0f;
    std::vector<std::uint32_t> pixels(std::size_t(n) * n, 0);
    const std::uint32_t face = 0xff000000u | clockFaceColour, rim = 0xff000000u | clockRimColour;
    // Distance of (x, y) from the segment from the centre along `angle`
    // (radians from twelve o'clock, clockwise) for `length`.
    const auto nearHand = [&](float x, float y, float angle, float length, float width) {
        const float dx = std::sin(angle), dy = -std::cos(angle);
        // Splits the offset from the centre into a part along the hand and a part across it. The
        // limit of -2 lets the hand reach slightly behind the centre.
        const float along = (x - centre) * dx + (y - centre) * dy;
        if (along < -2.0f || along > length) return false;
        const float across = std::abs((x - centre) * dy - (y - centre) * dx);
        return across <= width;
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const float d = std::hypot(x - centre, y - centre);
            std::uint32_t& p = pixels[std::size_t(y) * n + x];
            // Pixels beyond radius 31 keep the initial 0, which is the clear area outside the
            // face.
            if (d > 31.0f) continue;
            p = d > 27.0f ? rim : face;
            const float angle = std::atan2(x - centre, centre - y);
            const float twelfth = std::numbers::pi_v<float> / 6.0f;
            // The angle to the nearest of the twelve marks. Multiplied by the radius it becomes a
            // distance in pixels, so the marks keep an even width instead of widening outwards.
            const float offMark = std::abs(std::remainder(angle, twelfth));
            if (d > 21.0f && d <= 27.0f && offMark * d < 1.6f) p = rim;
            // The short, thick hand points to twelve; the long one is turned by four twelfths, 120
            // degrees, to four o'clock. Radius 3 adds the hub.
            if (nearHand(float(x), float(y), 0.0f, 16.0f, 2.0f) ||
                nearHand(float(x), float(y), 2.0f * twelfth * 2.0f, 22.0f, 1.5f) || d < 3.0f)
                p = rim;
        }
    return pixels;
}

std::vector<std::uint8_t> WriteTga(int width, int height, const std::vector<std::uint32_t>& pixels)
{
    // The header's size comes from the arguments, so the array has to hold width * height pixels.
    // Taking the low byte first turns 0xff402010 into 10 20 40 ff.
    std::vector<std::uint8_t> bytes(18, 0);
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = static_cast<std::uint8_t>(width);
    bytes[13] = static_cast<std::uint8_t>(width >> 8);
    bytes[14] = static_cast<std::uint8_t>(height);
    bytes[15] = static_cast<std::uint8_t>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28; // top to bottom, eight alpha bits
    bytes.reserve(bytes.size() + pixels.size() * 4);
    for (std::uint32_t p : pixels)
        for (int shift : {0, 8, 16, 24})
            bytes.push_back(static_cast<std::uint8_t>(p >> shift));
    return bytes;
}

bool WriteHudPictures(const std::filesystem::path& out, std::string& error)
{
    // Stops at the first failed write and returns false with the error passed on; files written
    // before that stay on disk.
    if (!WriteFileBytes(out / clockPictureFile,
                        WriteBmp(clockPictureSize, clockPictureSize, ClockPicturePixels()), error))
        return false;
    for (const HudPicture& p : kSheets)
        if (!WriteFileBytes(out / "IF_ENG" / (std::string(p.name) + ".tga"), WriteHudPictureTga(p),
                            error))
            return false;
    return true;
}

} // namespace databuilder
