#pragma once
// Stage 16 of the data set (packs 041601 and 041602): the town the robot
// boss walks through. The floor is stage 1's; the robot, its turret, body,
// cockpit window and pilot, and the town's eleven houses are the stage's own
// models, read where the boss is made (after the pickup items, before the
// stage-clear camera). Twenty-six boss points lay out the robot's walk. The
// robot has no life to lose: the stage lasts until the energy bar is full,
// and then the boss stages' ending runs (the music stops, the "rank clear"
// banner, the stage-clear screen). A water cannon stands south-west of the
// robot's first stretch, facing it, so that the player can strike the robot
// from out of its gun flame's reach; its model, clips and clip table are the
// last of the load.

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageSixteen = 16;
inline constexpr RwV3d stageSixteenPlayerStart{-300, 0, -300};
// The water cannon (interactive object 243): south-west of the robot's first
// stretch and looking at it, between 350 and 500 away from it (within the
// spray's reach, beyond the gun flame's); the player mans it from the seat
// ("Pomel") behind it, outside its body.
inline constexpr RwV3d stageSixteenCannonAt{-150, 0, -420};
inline constexpr RwV3d stageSixteenCannonFacing{0.8f, 0, 0.6f};
inline constexpr RwV3d stageSixteenCannonSeat{0, 0, -20};

// The robot's legs (models\me16\robot.dff): a plain root frame, which the
// boss places, holding the turret's seat "rotateparent" and the hips; below
// the hips a foot on each side ("Left_Foot", "Right_Foot"), each carrying its
// leg up to the hips. Hips and feet are the three nodes of a hierarchy, so
// that the walk moves the feet and the boss is carried by the planted one.
RwClump* BuildRobotLegs();

// The legs' walk, a loop of robotWalkCycle frames (60 a second) from
// robotWalkFirst: each foot is planted for half the cycle, sliding back
// under the robot at robotWalkSpeed, and swings forward for the other half.
// The left foot lands at robotLeftLands, the right one at robotRightLands;
// a landing foot comes down where the swing has brought it, so that it is
// not dragged along the ground. Before the walk the robot stands with both
// feet under its hips (frames 0 to robotStandFrames), the stretch its other
// clips play.
inline constexpr int robotWalkFirst = 264;
inline constexpr int robotWalkCycle = 154;
inline constexpr int robotLeftLands = 338;
inline constexpr int robotRightLands = 415;
inline constexpr int robotStandFrames = 15;
inline constexpr float robotWalkSpeed = 50.0f;
RwAnimation* BuildRobotWalk();

// The robot's clip table (the animated model's layout) of `count` clips:
// clip 0 the walk, looping, with the right foot planted at its start and a
// footstep at each landing; the others the standing stretch, played once.
std::string RobotClipTable(int count = 25);

// The water cannon: a squat drum with the seat "Pomel" behind it and two
// "Dummy_GunMuzzle" frames at its front.
RwClump* BuildStageSixteenCannon();

std::vector<StageRead> StageSixteenReads(int character);
StageData StageSixteenData();
// The boss stages' script with the energy bar's event in place of the boss's
// life watch.
StageEventTable StageSixteenEvents();

bool AddStageSixteenPacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageSixteenLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
