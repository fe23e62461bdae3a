#pragma once
// The options overlay's pictures drawn for the data set: the panel sheet with
// the sliders' parts at the regions the sound options read them from, the
// frame's four bars, and the words of the option menu and the sound options
// on a sheet of their own, placed by rows of the picture table.

#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/vbfwriter.h"

#include <string>
#include <utility>
#include <vector>

namespace databuilder
{

// The words' sheet the rows below name.
inline constexpr const char* optionWordsSheet = "OptWords";

// The picture table's rows: the title (294), the menu's two items plain and
// highlighted (295 to 298), the sound options' heading (99) and its labels
// (304, 305, 307, 308, 292, 293).
std::vector<std::pair<int, MutiRecordSpec>> OptionScreenRows();
// The words a row of OptionScreenRows shows ("" for none).
std::string OptionScreenRowWords(int row);

// "OptBG", "OptFrame" and the words' sheet drawn; false for other names.
bool OptionScreenPicture(const std::string& name, DictionaryTexture& out);

// The words' sheet alone: the stage packs' language dictionaries hold it,
// since the table's rows are looked up in the running stage's dictionary
// while the overlay's own pack is open.
DictionaryTexture OptionWordsPicture();

// The colours they are drawn in (0xRRGGBB): the words plain and highlighted,
// the panel, the frame's bars, the slider's knob and its fill.
inline constexpr std::uint32_t optionInk = 0xffffff, optionHighlight = 0xffd250,
                               optionPanel = 0x304080, optionBar = 0xc08020,
                               optionKnob = 0xe04040, optionFill = 0x40d060;

} // namespace databuilder
