#pragma once
// The clothes screen's pictures drawn for the data set: the panel with the
// figure's backdrop, the frame's bars, the icon sheets (the three weapons,
// the 22 clothes in their colours, the frames, arrows, pressed ring, lock and
// shade at the regions the screen reads), and the title and the names of the
// clothes and weapons on a words' sheet placed by rows of the picture table.

#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/vbfwriter.h"

#include <string>
#include <utility>
#include <vector>

namespace databuilder
{

inline constexpr const char* clothesWordsSheet = "ClothWds";

// Row 2 the title; rows 3 to 24 the clothes by grid position ("CLOTH n",
// n the cloth number + 1, as the cloth texture "ch01_nn" is named); rows 25
// to 27 the weapons by weapon position ("WEAPON n", n the weapon number + 1).
std::vector<std::pair<int, MutiRecordSpec>> ClothesScreenRows();
std::string ClothesScreenRowWords(int row);
// Where every label stands on the screen (x, y, w, h), under the front icon.
inline constexpr int clothesLabel[4] = {318, 336, 156, 24};

// "ClothBG", "ClothFrm", "Clothes" and "Clothes2" drawn; false for others.
bool ClothesScreenPicture(const std::string& name, DictionaryTexture& out);
// The words' sheet: the stage packs' language dictionaries hold it, as the
// table's rows are looked up there while the overlay's pack is open.
DictionaryTexture ClothesWordsPicture();

// Colours (0xRRGGBB): the panel, the words, the weapon icons' ground, the
// lock.
inline constexpr std::uint32_t clothesPanel = 0xf0b4c8, clothesInk = 0xffffff,
                               clothesWeapon = 0x2050c0, clothesLock = 0x303030;
// The icon colour of a cloth number (0 to 21): the cloth's own colour.
std::uint32_t ClothesIconColour(int clothNumber);

} // namespace databuilder
