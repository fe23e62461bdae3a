#pragma once
// The partner selection's pack (game state 6) holds, beside the screen's
// sheets and texts (menupacks.h), every follower the screen may stand in its
// row: each one's body, clips and carried models in the order the screen
// takes the kinds (the unlock order 111, 109, 114, 113, 110, 112, 115), which
// is the order its reads ask for them whichever are offered; the ones not
// offered are read and dropped. With them go the followers' clip tables.
// Loose: the screen's music.

#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stageone.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr const char* partnerSelectionMusicFile = "SD_PC/B400000.WAV";

// The pack's stream reads, in order (stage 1's follower reads, reordered).
std::vector<StreamEntry> PartnerSelectionManifest();

// The packs step's maker: fills the partner selection's pack, which the
// home-stage menus' step made, with the followers.
bool AddPartnerSelectionModels(std::vector<PackContents>& packs, std::string& error);

// The step: the loose files.
bool WritePartnerSelectionLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
