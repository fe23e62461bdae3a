#pragma once
// The data set's colour animations: the list "MA\FILELIST.TXT" and its key
// files, written with the effects' own writer, for the stage packs. The
// list's order is the index the game starts them by: 0 a red pulse, 1 a
// blink between opaque and half clear (an enemy action's), 2 a fade to clear
// and 3 a fade in (the follower partners' vanish and appear), 4 to 7 the
// small enemies' hit flashes by kind, 8 an item's blink before it goes.

#include "tools/databuilder/packwriter.h"

#include <vector>

namespace databuilder
{

// Index of the first hit flash; its colour at the flash's start.
inline constexpr int firstHitFlashAnimation = 4;
inline constexpr unsigned char hitFlashStart[3] = {255, 48, 48};

// The list and every file it names, as the packs hold them ("MA\...").
std::vector<PackNamedFile> MaterialAnimFiles();

} // namespace databuilder
