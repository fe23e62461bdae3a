#pragma once
// A small stage's data file and event file: the player's start, a switch
// box, an area and a trigger box, and a start event that chains through a
// timer to the switch.

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"

#include <filesystem>
#include <string>

namespace databuilder {

// The names below the data folder, as the stage asks for them.
inline constexpr const char* stageOneDataFile = "LevelData/s01.stg";
inline constexpr const char* stageOneEventFile = "LevelData/s01.evt";

StageData SampleStageData();
StageEventTable SampleStageEvents();

bool WriteStageFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
