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

// The loading clock's picture ("Clock", read from the global folder while a
// state loads and turned about its centre): a 64 x 64 clock face, gold with
// a dark rim, twelve marks and two hands, clear outside the face. It is the
// data set's BMP (bmpfile.h), which has no alpha: the face sits on a black
// plate.
constexpr const char* clockPictureFile = "global/Clock.bmp";
constexpr int clockPictureSize = 64;
constexpr std::uint32_t clockFaceColour = 0xf0c040;
constexpr std::uint32_t clockRimColour = 0x402010;
// Its pixels as 0xAARRGGBB, row by row from the top.
std::vector<std::uint32_t> ClockPicturePixels();
// An uncompressed 32-bit top-to-bottom TGA of pixels given as 0xAARRGGBB.
std::vector<std::uint8_t> WriteTga(int width, int height, const std::vector<std::uint32_t>& pixels);

// The data set's step: OUT/IF_ENG/<name>.tga for every sheet, and the clock.
bool WriteHudPictures(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
