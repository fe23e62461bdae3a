#pragma once
// Each stage's own missions, as the pause menu's MISSIONS lists them: one
// entry per stage 0 to 16, each a list of missions of one or more lines (at
// most eight lines in all, the mission list's rows). The packs hold them as
// "mission\misNN.txt" for the first character and "mission2\misNN.txt" for
// the second, in every language folder.

#include "tools/databuilder/packwriter.h"

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageMissionStages = 17;

// The stage's missions; empty outside 0 to 16.
std::vector<std::vector<std::u16string>> StageMissions(int stage);

// The mission file of the stage.
Bytes StageMissionFile(int stage);

// The name of the stage's mission file in a language folder ("ENG\" and the
// like, with its backslash) for character 1 or 2.
std::string StageMissionFileName(const std::string& languageFolder, int stage, int character);

// When the file is a mission file of a pack ("...\mission\misNN.txt" or
// "...\mission2\misNN.txt"), its contents become the stage's missions.
void UseStageMissions(int stage, PackNamedFile& file);

} // namespace databuilder
