#pragma once
// Partners met along the road in stage 14, each made by an NPC line of the
// description while the file is read (their bodies and clips come off the
// stream there) and shown by the start event:
// - ch02 (type 124), the second playable character as a follower, with the
//   pan the player ch02 swings, on the first character's road only (on the
//   second's it would meet itself): placed beside the player and stopped,
//   so that it follows the player and goes for the enemies it sees;
// - the duo ch16 and ch17 as one partner (type 121), on both roads: they
//   stand side by side aside of the way, facing the player's start, and
//   play their scene when the player comes to them; ch16 alone (116) and
//   ch17 alone (117) stand further on and cheer when it is over.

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
// An enemy of a kind of the stage's cast (the mortar) on the right, aside
// of the way to the key and the door: beyond its reach of a player on the
// way, but in ch02's sight once the player turns toward it, so that ch02
// runs at it and swings the pan.
inline constexpr RwInt32 panTargetKind = 23;
inline constexpr RwV3d panTargetAt{230, 0, 80};

inline constexpr int duoStage = 14;
inline constexpr RwInt32 duoType = 121;
// Where the pair's reference stands, and the way it faces: ch16 stands 13
// to the reference's left, ch17 13 to its right.
inline constexpr RwV3d duoAt{-70, 0, 110};
inline constexpr RwV3d duoFacing{0, 0, -1};
// A player coming within this of the pair's reference (a switch box about
// it) starts their scene, once: they cheer together, gather, rise two
// seconds into the air, come down walking to where they stood and stand
// there side by side again.
inline constexpr float duoSceneReach = 50;
// Their clip table ("ch16.anc", "ch17.anc").
std::string DuoClipTable();
// ch16 and ch17 alone (types 116 and 117) stand behind the pair, each 13
// to its side of one reference, and cheer in turn when the pair's scene
// is over.
inline constexpr RwInt32 duoSingleTypes[] = {116, 117};
inline constexpr RwV3d duoSinglesAt{-70, 0, 280};

// ch02's clip table ("ch02npc.anc"): a follower's motions over the player
// ch02's clip set, the one "ch02.anm" holds; the chase (5) loops.
std::string PanFollowerClipTable();

// The reads their NPC lines make, put in where the description is read.
void AddRoadPartnerReads(int stage, int character, std::vector<StageRead>& reads);
// The NPC lines (CR LF ended; empty for none).
std::string RoadPartnerDescriptionLines(int stage, int character);
// Their poses, after the stage's others; in ch02's stage, its enemy after
// the stage's others; in the duo's, the switch box of their scene and the
// point they come down to, after the stage's others.
void AddRoadPartnerData(int stage, StageData& data);
// Events 310 on, run with the start event: each to its pose (ch02 then
// stopped there, the singles after the pair); the duo's scene from 313. `data` is the stage data the
// poses were added to.
void AddRoadPartnerEvents(int stage, const StageData& data, StageEventTable& events);
// Their clip tables and the pan's, by name.
void AddRoadPartnerFiles(int stage, std::vector<PackNamedFile>& files);
} // namespace databuilder
