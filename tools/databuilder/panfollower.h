#pragma once
// ch02 along the road: the second playable character comes as a follower
// (type 124) in stage 14 of the first character's road, with the pan the
// player ch02 swings. The description's NPC line makes it while the file is
// read (its body, its clips, the pan and the pan's clips come off the
// stream there), and the start event places it beside the player and stops
// it, so that it follows the player and goes for the enemies it sees.
// The second character's road has no such follower: it would meet itself.

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stagekit.h"

#include <string>
#include <vector>

namespace databuilder
{
inline constexpr int panFollowerStage = 14;
inline constexpr RwInt32 panFollowerType = 124;
// To the player's right, facing the way it does (the partner taken along
// joins on its left).
inline constexpr RwV3d panFollowerAt{30, 0, -10};

// Its clip table ("ch02npc.anc"): a follower's motions over the player
// ch02's clip set, the one "ch02.anm" holds; the chase (5) loops.
std::string PanFollowerClipTable();

// The reads its NPC line makes, put in where the description is read.
void AddPanFollowerReads(int stage, int character, std::vector<StageRead>& reads);
// The NPC line (CR LF ended; empty for none).
std::string PanFollowerDescriptionLines(int stage, int character);
// Its pose, after the stage's others.
void AddPanFollowerData(int stage, StageData& data);
// Events 310 on, run with the start event: to its pose, then stopped there.
// `data` is the stage data the pose was added to.
void AddPanFollowerEvents(int stage, const StageData& data, StageEventTable& events);
// Its clip table and the pan's, by name.
void AddPanFollowerFiles(int stage, std::vector<PackNamedFile>& files);
} // namespace databuilder
