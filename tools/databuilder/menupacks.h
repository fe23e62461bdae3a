#pragma once
// The packs of the home stage's menus: stage select (state 5), partner
// selection (state 6, with "intro\selnpc.txt"), the options (overlay 13),
// the jukebox (overlay 15, with "intro\music.txt") and the save screen
// (overlay 19). Each holds its screens' sheets in the colours of the loose
// menu pictures (MenuPictureColour) and the dialog pictures the language
// table's rows name, in both dictionaries, and its texts in every language
// folder; the two game states' packs hold their sound lists ("SD_PC\SELSTAGE.TXT",
// "SD_PC\SELNPC.TXT") and the sounds these name.

#include "tools/databuilder/packwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{

struct MenuPack
{
    int stateId;
    std::uint32_t key;
    std::vector<std::string> pictures;
    std::vector<std::string> texts; // below each language folder
};
std::vector<MenuPack> MenuScreenPacks();

// The colour of a picture of these packs: its menu sheet's, else the
// dialog picture's; 0 when neither has it.
std::uint32_t MenuPackPictureColour(const std::string& name);

// The jukebox's track names (one message per track) and partner
// selection's texts (a name and a description per partner kind).
constexpr int menuMusicTracks = 10;
constexpr int menuPartnerKinds = 7;

bool AddMenuScreenPacks(std::vector<PackContents>& packs, std::string& error);

} // namespace databuilder
