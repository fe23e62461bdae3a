#pragma once
// The 2D layer's part of the data set: the two bitmap fonts
// "FONT_EUR\ALL.VBF" (large) and "FONT_EUR\ALL_S.VBF" (small), drawn in code
// from a 5 x 7 design of the printable ASCII characters, the picture table
// "global\MutiLang.csv" and a sample mission file.

#include "tools/databuilder/vbfwriter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

constexpr const char* uiLargeFontFile = "FONT_EUR/ALL.VBF";
constexpr const char* uiSmallFontFile = "FONT_EUR/ALL_S.VBF";
constexpr const char* uiLanguageTableFile = "global/MutiLang.csv";
constexpr const char* uiMissionFile = "IF_ENG/mission/mis01.txt";

// Characters 0x20 to 0x7E: the design in 6 x 8 cells (plus a spacing column
// and row; the letters the pictures are drawn with), the large font 12 x 16
// (each pixel and the spacing doubled). The default character is '?'.
std::vector<VbfGlyphSpec> SmallFontGlyphs();
std::vector<VbfGlyphSpec> LargeFontGlyphs();
// The small font file's glyphs: each pixel doubled in 11 x 15 cells, so that
// the screens that draw with it (the key configuration, the galleries'
// descriptions) read at the game's 640 x 480.
std::vector<VbfGlyphSpec> SmallFontFileGlyphs();

bool WriteUiFonts(const std::filesystem::path& out, std::string& error);
bool WriteUiTexts(const std::filesystem::path& out, std::string& error);
// Both of the above: the data set's step.
bool WriteUiData(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
