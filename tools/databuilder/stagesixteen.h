#pragma once
// Stage 16 of the data set (packs 041601 and 041602): the town the robot
// boss walks through. The floor is stage 1's; the robot, its turret, body,
// cockpit window and pilot, and the town's eleven houses are the stage's own
// models, read where the boss is made (after the pickup items, before the
// stage-clear camera). Twenty-six boss points lay out the robot's walk. The
// robot has no life to lose: the stage lasts until the energy bar is full,
// and then the boss stages' ending runs (the music stops, the "rank clear"
// banner, the stage-clear screen).

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageSixteen = 16;
inline constexpr RwV3d stageSixteenPlayerStart{-300, 0, -300};

std::vector<StageRead> StageSixteenReads(int character);
StageData StageSixteenData();
// The boss stages' script with the energy bar's event in place of the boss's
// life watch.
StageEventTable StageSixteenEvents();

bool AddStageSixteenPacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageSixteenLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
