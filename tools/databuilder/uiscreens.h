#pragma once
// The in-game screens' share of the data set: the pause menu's pictures
// (opaque single-colour sheets below OUT/IF_ENG, so that a drawn frame can be
// checked against the sprites' rectangles alone) and the rows of the picture
// table that place its labels.

#include "tools/databuilder/vbfwriter.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace databuilder
{

struct ScreenPicture
{
    const char* name;
    int width;
    int height;
    std::uint32_t colour; // 0xRRGGBB
};

std::span<const ScreenPicture> PauseScreenPictures();
// The colour of a picture by name; 0 when there is none.
std::uint32_t ScreenPictureColour(const std::string& name);
// An uncompressed 32-bit top-to-bottom TGA of one picture.
std::vector<std::uint8_t> WriteScreenPictureTga(const ScreenPicture& picture);
// Rows 0 to 348 of the picture table with the pause menu's rows filled
// (question 0, mark 156, background 181, answers 288 and 289, the entries
// 322 to 348); the others are empty.
std::vector<MutiRecordSpec> PauseScreenRows();

// OUT/IF_ENG/<name>.tga for every pause picture.
bool WritePauseScreenPictures(const std::filesystem::path& out, std::string& error);

} // namespace databuilder

#include "tools/databuilder/packwriter.h"

#include <utility>

namespace databuilder
{

// Every picture the stage's screens read (the HUD's sheets, the pause menu,
// the title card, the mission list, the message windows, the stage-clear
// and stage-failed screens, the yes/no question), drawn with their words in
// the small font's letters. A stage pack holds them in its common dictionary
// (the screens read most of them while the pack is open, where only that
// dictionary is searched) and in its language dictionary (the table's rows).
std::vector<DictionaryTexture> StageScreenPictures();
// The one of that name; an empty (1 x 1) texture when there is none.
DictionaryTexture StageScreenPicture(const std::string& name);
// The picture table's rows those screens place their sprites by.
std::vector<std::pair<int, MutiRecordSpec>> StageScreenRows();
// The words a row of StageScreenRows shows ("" for a row without words).
std::string StageScreenRowWords(int row);

} // namespace databuilder
