#pragma once
// The set-piece stage: a stage on stage 1's floor with three set pieces made
// from its description and stage data as the loading sequence makes them: a
// data door (model set 44, from the stage data) that a timed event opens, the
// turntable (model set 8) whose deck turns from the start, and countdown bomb
// 1 (model set 19), which the start event arms to explode three seconds on.
// It carries no stage number of its own: the packs are made for
// `setPieceStage` and stand in for that stage's where a test lays them in
// place of the data set's.

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int setPieceStage = 8;

// Where things stand on the floor (y = 0): the player starts on the door's
// near side facing it; the door stands across the way, 200 wide; the
// turntable's deck (160 across) lies beyond it to the right; the bomb to the
// left.
inline constexpr RwV3d setPiecePlayerStart{0, 0, -200};
inline constexpr RwV3d setPieceDoorAt{0, 0, 0};
inline constexpr float setPieceDoorHalfWidth = 100;
inline constexpr float setPieceDoorHalfDepth = 5;
inline constexpr RwV3d setPieceDeckCentre{300, 0, 200};
inline constexpr float setPieceDeckHalf = 80;
inline constexpr RwV3d setPieceBombAt{-300, 0, 100};

namespace SetPieceEvent
{
constexpr RwInt32 start = 1;       // the player appears (with the timer and the bomb's two)
constexpr RwInt32 doorTimer = 2;   // five seconds, then
constexpr RwInt32 doorOpens = 3;   // the data door opens
constexpr RwInt32 bombWarning = 4; // the bomb counts down
constexpr RwInt32 bombArm = 5;     // armed at stage 2 with a second left
constexpr RwInt32 exploded = 6;    // the bomb's explosion: the event flag goes to 0
} // namespace SetPieceEvent
inline constexpr float setPieceDoorOpensAfter = 5.0f;

std::vector<StageRead> SetPieceStageReads(int character);
StageData SetPieceStageData();
StageEventTable SetPieceStageEvents();

// The stage's packs of both characters, keyed for `setPieceStage`.
bool AddSetPieceStagePacks(std::vector<PackContents>& packs, std::string& error);
bool WriteSetPieceStageLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
