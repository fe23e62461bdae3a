#pragma once
// Stage 12 of the data set (packs 041201 and 041202): the saucer's arena.
// The floor is stage 1's; the saucer, its pilot and the invisible arena
// wall are the stage's own models, read where the boss is made (after the
// pickup items, before the stage-clear camera). The stage holds no small
// enemy and no wood box. Its events make the player appear, start the
// fight and show the HUD; once the boss has no life left they stop the
// music, show the "rank clear" banner and then the stage-clear screen,
// which hands over to the ranking.

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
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

// The event numbers of the stage's script.
namespace StageTwelveEvent
{
constexpr RwInt32 start = 1;      // the player appears (with watch, fight and hud)
constexpr RwInt32 watch = 2;      // a boss-life watch: life 0 runs `beaten`
constexpr RwInt32 fight = 3;      // the boss begins its fight
constexpr RwInt32 beaten = 4;     // the music stops, then
constexpr RwInt32 rankClear = 5;  // the "rank clear" banner, then
constexpr RwInt32 stageClear = 6; // the stage-clear screen, which ends the stage
constexpr RwInt32 hud = 7;        // the HUD is shown
} // namespace StageTwelveEvent

std::vector<StageRead> StageTwelveReads(int character);
StageData StageTwelveData();
StageEventTable StageTwelveEvents();

bool AddStageTwelvePacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageTwelveLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
