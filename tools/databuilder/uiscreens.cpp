#include "tools/databuilder/uiscreens.h"

#include "tools/databuilder/enginesession.h"

namespace databuilder
{
namespace
{
constexpr ScreenPicture kPause[] = {
    {"PauseBG", 64, 64, 0x203060},   {"PCPauseFrm", 64, 32, 0x808080},
    {"PauseWord", 64, 32, 0xC0C040}, {"PauseWordHi", 64, 32, 0xFF8000},
    {"PauseMark", 32, 32, 0x40C040}, {"AskSure", 64, 16, 0x101010},
    {"YesNo", 64, 16, 0xF0F0F0},
};
} // namespace

std::span<const ScreenPicture> PauseScreenPictures()
{
    return kPause;
}

std::uint32_t ScreenPictureColour(const std::string& name)
{
    for (const ScreenPicture& p : kPause)
        if (name == p.name) return p.colour;
    return 0;
}

std::vector<std::uint8_t> WriteScreenPictureTga(const ScreenPicture& picture)
{
    std::vector<std::uint8_t> b(18, 0);
    b[2] = 2; // uncompressed true colour
    b[12] = static_cast<std::uint8_t>(picture.width);
    b[13] = static_cast<std::uint8_t>(picture.width >> 8);
    b[14] = static_cast<std::uint8_t>(picture.height);
    b[15] = static_cast<std::uint8_t>(picture.height >> 8);
    b[16] = 32;
    b[17] = 0x28; // top to bottom, 8 alpha bits
    for (int i = 0; i < picture.width * picture.height; ++i)
    {
        b.push_back(static_cast<std::uint8_t>(picture.colour));
        b.push_back(static_cast<std::uint8_t>(picture.colour >> 8));
        b.push_back(static_cast<std::uint8_t>(picture.colour >> 16));
        b.push_back(255);
    }
    return b;
}

std::vector<MutiRecordSpec> PauseScreenRows()
{
    std::vector<MutiRecordSpec> rows(349);
    auto label = [&rows](int row, const char* name, int x, int y, int w, int h)
    { rows[static_cast<std::size_t>(row)] = {name, 0, x, y, w, h, 0, 0, w, h, 512, 256, 0}; };
    label(0, "AskSure", 170, 180, 300, 40);
    label(156, "PauseMark", 126, 92, 40, 40);
    label(181, "PauseBG", 150, 118, 340, 236);
    label(288, "YesNo", 220, 260, 80, 30);
    label(289, "YesNo", 340, 260, 80, 30);
    for (int row : {322, 325, 328, 331, 345, 347, 336, 342})
    {
        label(row, "PauseWord", 0, 0, 160, 22);
        label(row + 1, "PauseWordHi", 0, 0, 160, 22);
    }
    return rows;
}

bool WritePauseScreenPictures(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(out / "IF_ENG", ec);
    for (const ScreenPicture& p : kPause)
        if (!WriteFileBytes(out / "IF_ENG" / (std::string(p.name) + ".tga"),
                            WriteScreenPictureTga(p), error))
            return false;
    return true;
}

} // namespace databuilder
