#pragma once
// Pictures as BMP files: the loose pictures the game reads by name through
// the engine's image readers may come in this format as well as TGA or PNG.
// BMP has no alpha: what is clear in the picture is written as its colour
// (black where the pixels give none).

#include <cstdint>
#include <vector>

namespace databuilder
{

// An uncompressed 24-bit BMP (a 14-byte file header, a 40-byte info header,
// then the rows from the bottom up, each padded to four bytes) of pixels
// given as 0xAARRGGBB row by row from the top. Empty when the size does not
// match the pixels or is not positive.
std::vector<std::uint8_t> WriteBmp(int width, int height, const std::vector<std::uint32_t>& pixels);

} // namespace databuilder
