#pragma once
// Stage 3 of the data set (packs 040301 and 040302): the arena of the box
// boss. The floor is stage 1's, with a kerb round the course; the box body,
// the seat, the two laser towers and the bedding are the stage's own
// models, read where the boss is made (after the pickup items, before the
// stage-clear camera), and the hand bomb the body throws is the projectile
// preload's real model. Ten boss points make the course: the entry and a
// grid of three by three. The stage holds no small enemy and no wood box;
// its events are the boss stages' script and a hint.

#include "tools/databuilder/stagehints.h"
#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageThree = 3;
// The course: the grid's spacing, and the entry this far beyond its far row
// (within the far kerb, the bedding with it). The grid keeps to the middle
// of the arena, so that a person has room to stand off from the boss: with
// its nodes 80 apart the boss, heading for the node nearest the player,
// came to within a few steps of a player anywhere along the kerb, and 60
// apart it still came up beside a player who had stepped back to the kerb
// to lift a bomb; 45 apart it stays some 150 short of the kerb's middle.
inline constexpr float stageThreeGridStep = 45.0f;
// The kerb round the arena, just beyond the bounds the player is held
// within in this stage (x within 240, z within 190): x within the half
// width, z from the near side to the far one.
inline constexpr float stageThreeArenaHalfWidth = 248.0f;
inline constexpr float stageThreeArenaNear = -198.0f;
inline constexpr float stageThreeArenaFar = 198.0f;

// The berry cakes (x at either sign): two at the far corners and two by the
// side kerbs a little toward the near side, where a person circling the
// boss away from its bombs comes by.
inline constexpr float stageThreeCakeX = 200.0f;
inline constexpr float stageThreeCakeZ = 150.0f;
inline constexpr float stageThreeSideCakeX = 220.0f;
inline constexpr float stageThreeSideCakeZ = -60.0f;

// Once the title card is gone, a hint says what hurts the boss and names
// the key that lifts and throws ("#1", the action button's slot), and that
// the throw goes where the player faces: the stage's own hint table in place
// of stage 1's, its line shown by an event.
inline constexpr int stageThreeBombHint = 1;
inline constexpr const char* stageThreeBombHintText = "Lift a bomb with #1, face the box, #1 throws it";
inline constexpr int stageThreeBombHintMs = HintReadingMs(stageThreeBombHintText);
inline constexpr int stageThreeBombHintEvent = 351;

std::vector<StageRead> StageThreeReads(int character);
StageData StageThreeData();

bool AddStageThreePacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageThreeLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
