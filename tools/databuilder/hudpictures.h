#pragma once
// The in-game HUD's pictures in the data set, below OUT/IF_ENG: every sheet
// the HUD, its stage-16 gauges and its Warning and RnkClear objects read by
// name, at the sheet size the HUD's texture rectangles assume, each an opaque
// single colour so that a drawn frame can be checked against the sprites'
// rectangles alone.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace databuilder
{

struct HudPicture
{
    const char* name;
    int width;
    int height;
    std::uint32_t colour; // 0xRRGGBB
};

// The sheets, in no particular order.
std::span<const HudPicture> HudPictureSheets();
// The colour of a sheet by name; 0 when there is none.
std::uint32_t HudPictureColour(const char* name);
// An uncompressed 32-bit top-to-bottom TGA of one sheet.
std::vector<std::uint8_t> WriteHudPictureTga(const HudPicture& picture);

// The data set's step: OUT/IF_ENG/<name>.tga for every sheet.
bool WriteHudPictures(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
