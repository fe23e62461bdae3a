#pragma once
// The home-stage menus' pictures in the data set, below OUT/IF_ENG: every
// sheet the option, key configuration, save, stage select, partner
// selection and jukebox screens read by name, at the sheet size their
// texture rectangles assume, each an opaque single colour so that a drawn
// frame can be checked against the sprites' rectangles alone.

#include "tools/databuilder/hudpictures.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/vbfwriter.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace databuilder
{

std::span<const HudPicture> MenuPictureSheets();
// The colour of a sheet by name; 0 when there is none.
std::uint32_t MenuPictureColour(const char* name);

// The stage select's sheets as its pack holds them, drawn at the texture
// rectangles the screen takes from them: the map, the stage pictures open
// (numbered) and locked, the path pieces and the marker, the name frame,
// the stage names, the strip's icons and numbers, the arrows. Each keeps
// its sheet's colour (MenuPictureColour) as its ground where it has one.
std::vector<DictionaryTexture> StageSelectSheets();
// The language table's rows of the stage select: the name bar (251), the
// stage names (252-268 for stages 0 to 16) and its two dialogs' panels
// (217: a partner along?, 273: back home?).
std::vector<std::pair<int, MutiRecordSpec>> StageSelectRows();
// The words a row of StageSelectRows shows.
std::string StageSelectRowWords(int row);

// The key configuration's sheets as the options' pack holds them: the
// background with the title, the columns' heads and each row's action, and
// the marks (highlights, the other column's shade, the waiting mark).
std::vector<DictionaryTexture> KeyConfigSheets();
// Its rows of the language table: the row highlights (135-143, 146, 147)
// and the column highlights (144, 145).
std::vector<std::pair<int, MutiRecordSpec>> KeyConfigRows();

// The jukebox's sheets as its pack holds them: "Music" (the rows' frames
// plain and selected, the pressed overlay, the icons and the lock) and
// "BuyNum" (the digits, the money label and the price's coin).
std::vector<DictionaryTexture> JukeboxSheets();
// The save and load screens: their drawn "MemCard" sheet and the words'
// sheet of rows 75 (SAVE GAME) and 76 (LOAD GAME), 24 texels a letter, and
// of the save screen's progress label (row 160, "STAGE") and stage figures
// (rows 161 to 177 for 0 to 16), in white.
constexpr const char* memCardWordsSheet = "MemCardWds";
inline constexpr int memCardProgressRow = 160;
std::vector<DictionaryTexture> MemCardSheets();
std::vector<std::pair<int, MutiRecordSpec>> MemCardRows();
// Its row of the language table: the title (81).
std::vector<std::pair<int, MutiRecordSpec>> JukeboxRows();
// The colours of the jukebox's own drawing (0xRRGGBB): the selected row's
// frame, the lock, the digits and the title.
inline constexpr std::uint32_t jukeboxSelected = 0x9040c0, jukeboxLock = 0x8c8c9a,
                               jukeboxDigits = 0xffd250;

// The galleries' titles: the movie gallery's (row 1) and the partner
// gallery's heading (73) and line (74), on a words' sheet of their own that
// MenuRowPictures holds.
inline constexpr const char* galleryWordsSheet = "GalleryWds";
std::vector<std::pair<int, MutiRecordSpec>> GalleryRows();
std::string GalleryRowWords(int row);

// Partner selection's sheets as its pack holds them: "SelNPCBG" (the
// backdrop with the row bar's pieces and the three pips), its words' sheet,
// which its rows name: the caption (214), the panel's labels (226-230) and
// the second figure's (215); and "SelNPC": the partners' pictures (rows
// 218-224) with their frame (232), the level and second figures, and the
// question whether to go back (216).
std::vector<DictionaryTexture> PartnerSelectSheets();
std::vector<std::pair<int, MutiRecordSpec>> PartnerSelectRows();
// The words a row of PartnerSelectRows shows.
std::string PartnerSelectRowWords(int row);
// The ground of a partner's picture by the screen's fixed index (0-6).
std::uint32_t PartnerPictureColour(int fixedIndex);
// The words' sheet's name.
inline constexpr const char* partnerWordsSheet = "SelNpcWd";

// The key configuration's two sheets and the jukebox's title sheet, small:
// every stage pack's language dictionary holds them. The options and the
// jukebox open over the home stage, and a row's picture is looked up in the
// running stage's dictionary while the overlay's own pack is open; and a
// stage's pause menu opens the key configuration, which reads its sheets
// from the stage's pack.
std::vector<DictionaryTexture> MenuRowPictures();

// The data set's step: OUT/IF_ENG/<name>.tga for every sheet.
bool WriteMenuPictures(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
