#pragma once
// Stage 12 of the data set (packs 041201 and 041202): the saucer's arena.
// The floor is stage 1's; the saucer, its pilot and the invisible arena
// wall are the stage's own models, read where the boss is made (after the
// pickup items, before the stage-clear camera). The stage holds no small
// enemy and no wood box. Its events are the boss stages' script.

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageTwelve = 12;
// The arena wall stands this far from the centre on every side.
inline constexpr float stageTwelveWallHalf = 280.0f;
// The player's start.
inline constexpr RwV3d stageTwelvePlayerStart{0, 0, -150};

std::vector<StageRead> StageTwelveReads(int character);
StageData StageTwelveData();

bool AddStageTwelvePacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageTwelveLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
