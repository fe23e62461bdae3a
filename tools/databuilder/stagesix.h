#pragma once
// Stage 6 of the data set for both characters (pack keys 040601 and
// 040602): the track boss's arena. It is stage 1's floor, player, enemy, box
// and coin with the track boss on four tracks laid out from 22 boss points
// beside the player's start. Its events make the player appear, start the
// fight, watch the boss's life and end the stage when the life is gone.
//
// The stream is stage 1's with the boss's reads where the stage makes the
// boss (after the enemies, before the stage-clear camera): the box car and
// its doors, the bomb truck and the clips of its two copies, the arrow, the
// train and the pilot.

#include "engine/core/rwtypes.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stageone.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"

namespace databuilder
{

constexpr std::uint32_t StageSixPackKey(int character)
{
    return 40600 + static_cast<std::uint32_t>(character);
}
inline constexpr int stageSixBossType = 502;
// The event the watch on the boss's life runs; it ends the stage.
inline constexpr int stageSixEndEvent = 4;

// The stage-6 load's stream reads, in order, for character 1 or 2.
std::span<const StreamEntry> StageSixManifest(int character = 1);
// The boss's reads alone, in the order the boss makes its parts.
std::span<const StreamEntry> StageSixBossReads();
// The 22 boss points of the arena, track by track as the boss lays them.
std::vector<RwV3d> StageSixBossPoints();
StageData StageSixData();
StageEventTable StageSixEvents();

// The packs step's maker: the stage-6 packs of both characters.
bool AddStageSixPacks(std::vector<PackContents>& packs, std::string& error);

} // namespace databuilder
