#pragma once
// The home-stage menus' pictures in the data set, below OUT/IF_ENG: every
// sheet the option, key configuration, save, stage select, partner
// selection and jukebox screens read by name, at the sheet size their
// texture rectangles assume, each an opaque single colour so that a drawn
// frame can be checked against the sprites' rectangles alone.

#include "tools/databuilder/hudpictures.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace databuilder
{

std::span<const HudPicture> MenuPictureSheets();
// The colour of a sheet by name; 0 when there is none.
std::uint32_t MenuPictureColour(const char* name);

// The data set's step: OUT/IF_ENG/<name>.tga for every sheet.
bool WriteMenuPictures(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
