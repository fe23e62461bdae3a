#pragma once
// Stage 6 of the data set (packs 040601 and 040602): the track boss's arena.
// The floor is stage 1's; four tracks are laid out from 22 boss points
// beside the player's start. The boss's reads come where the stage makes the
// boss (after the pickup items, before the stage-clear camera): the box car
// and its doors, the bomb truck and the clips of its two copies, the arrow,
// the train and the pilot; each car model is the jointed figure with its
// one-second loop. The stage holds no small enemy and no wood box; its
// events are the boss stages' script.

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageSix = 6;
inline constexpr int stageSixBossType = 502;

std::vector<StageRead> StageSixReads(int character);
// The 22 boss points of the arena, track by track as the boss lays them.
std::vector<RwV3d> StageSixBossPoints();
StageData StageSixData();

bool AddStageSixPacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageSixLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
