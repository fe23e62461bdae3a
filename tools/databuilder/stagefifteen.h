#pragma once
// Stage 15 of the data set (packs 041501 and 041502): the ship's arena. The
// floor is stage 1's; the power unit (read three times, the boss copies the
// other three), the laser, the ship, its glass mask and the pilot figure
// are the stage's own models, read where the boss is made (after the
// pickup items, before the stage-clear camera). Seven boss points: the
// ship in the middle and the six units on a circle about it, none on the
// line to the player's start. The stage holds no small enemy
// and no wood box. Its events are the boss stages' script, a watch on
// the boss's second phase (when the sixth unit has fallen and the boss
// stands still, the watch starts the fight again) and a respawner of tub
// bombs, which the ship's reinforcements bring back and its pull drags in:
// the second phase's damage. The tub bomb's model is the last read.

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageFifteen = 15;
// The laser's hum, which the stage's sound list adds to stage 1's.
inline constexpr int stageFifteenLaserSound = 534;
// The units stand this far from the ship.
inline constexpr float stageFifteenUnitRing = 150.0f;
// The tub bombs lie this far from the ship, on its +x side: two, far
// enough apart that the second arrives after the first one's protection.
inline constexpr float stageFifteenBombRings[] = {30.0f, 135.0f};
// The player's start, where the beams pass.
inline constexpr RwV3d stageFifteenPlayerStart{0, 0, -250};

// The script's events beyond the boss stages' own.
namespace StageFifteenEvent
{
constexpr RwInt32 phaseWatch = 8;  // a watch on the boss's second phase
constexpr RwInt32 secondFight = 9; // the boss begins its second phase
constexpr RwInt32 bombRespawner = 10; // the tub bombs' respawner
} // namespace StageFifteenEvent

std::vector<StageRead> StageFifteenReads(int character);
StageData StageFifteenData();
StageEventTable StageFifteenEvents();

bool AddStageFifteenPacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageFifteenLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
