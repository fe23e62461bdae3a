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

// Characters 0x20 to 0x7E: the small font 6 x 8 (the design plus a spacing
// column and row), the large one 12 x 16 (each pixel doubled). The default
// character is '?'.
std::vector<VbfGlyphSpec> SmallFontGlyphs();
std::vector<VbfGlyphSpec> LargeFontGlyphs();

bool WriteUiFonts(const std::filesystem::path& out, std::string& error);
bool WriteUiTexts(const std::filesystem::path& out, std::string& error);
// Both of the above: the data set's step.
bool WriteUiData(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
