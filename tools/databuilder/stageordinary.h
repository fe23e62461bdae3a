#pragma once
// The data set's ordinary stages 2, 4, 5, 7, 8, 10, 11, 13 and 14 (packs
// 04SS01 and 04SS02): stage 1's reads with one watching enemy of kind 1, no
// fighter and no wood box, on grounds of their own (stageordinarylayout.h):
// the goal lies beyond a key door whose key is to be found on the way. The
// player appears at the start, a coin lies on the way, and a switch box
// just before the goal runs
// the end every ordinary stage has: the player's stage-clear walk to the
// goal pose, the stage-clear camera, then the stage-clear screen, which
// hands over to the ranking. One table says what differs between them:
// where the coin and the goal lie, and what a stage's load reads beside
// stage 1's (stage 13's scene plants carry the river its lift moves; in
// stage 14 the first character brings the standby character along; stage
// 13 reads its spotlight cones too).

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace databuilder
{

struct OrdinaryStage
{
    int stage;
    // Ground positions (x, z): the coin on the way, and the goal pose beyond
    // the layout's key door; the switch box lies across the way before it.
    float coin[2];
    float goal[2];
};

std::span<const OrdinaryStage> OrdinaryStages();
// The stage's table row, or null when it is no ordinary stage.
const OrdinaryStage* FindOrdinaryStage(int stage);

// The script's events.
namespace OrdinaryStageEvent
{
constexpr RwInt32 start = 1;      // the player appears (with the title card)
constexpr RwInt32 goal = 2;       // the switch box's: the stage-clear walk, then
constexpr RwInt32 camera = 3;     // the stage-clear camera, then
constexpr RwInt32 stageClear = 4; // the stage-clear screen, which ends the stage
constexpr RwInt32 title = 5;      // the title card, then the HUD
} // namespace OrdinaryStageEvent

// The half size of the switch box before the goal.
inline constexpr float ordinaryGoalBoxHalf = 30.0f;
// Where the kind-1 enemy watches from, well aside of every stage's way.
inline constexpr float ordinaryWatcherAt[2] = {-250, 250};

// The stage's reads for the character (empty for no ordinary stage).
std::vector<StageRead> OrdinaryStageReads(int stage, int character);
StageData OrdinaryStageData(const OrdinaryStage& stage);
// The script's events; the stage's pieces add theirs (stageordinarypieces.h).
StageEventTable OrdinaryStageEvents(int stage = 0);
std::string OrdinaryStageDescription(int stage, int character = 1);

// The packs step's maker: both characters' packs of every ordinary stage.
bool AddOrdinaryStagePacks(std::vector<PackContents>& packs, std::string& error);
// The loose files' step: every ordinary stage's music.
bool WriteOrdinaryStageLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
