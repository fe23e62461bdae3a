#pragma once
// Stage 15 of the data set (packs 041501 and 041502): the ship's arena. The
// floor is stage 1's; the power unit (read three times, the boss copies the
// other three), the laser, the ship, its glass mask and the pilot figure
// are the stage's own models, read where the boss is made (after the
// pickup items, before the stage-clear camera). Seven boss points: the
// ship in the middle and the six units on a circle about it, none on the
// line to the player's start. The stage holds no wood box. Its events are
// the boss stages' script, a watch on the boss's second phase (when the
// sixth unit has fallen and the boss stands still, the watch starts the
// fight again) and a respawner of tub bombs, which the ship's
// reinforcements bring back and its pull drags in: the second phase's
// damage. The tub bomb's model is the last read.
//
// The ship's reinforcements also come down its three enemy loaders (model
// set 36, read after the worlds): lifts high over the arena's +x side,
// behind a gate each, which the game stands in their places. The stage's
// small enemies wait out of play inside them, two of kind 13 (loaders 1
// and 3) and one of kind 16 (loader 2), until the ship calls them. Let
// out, kind 13 makes for the player across the arena and kind 16 keeps to
// the gates until a player comes near. A kind-13 enemy that strays into
// the ship's pull flies up into the ship (its state 39), which takes it
// back in and gains a life by it while low; the next call sends it down
// again.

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

// The enemies the loaders let out, in stage data order (loader 2 takes
// only kind 16, the others any other kind).
inline constexpr RwInt32 stageFifteenCast[] = {13, 16, 13};
// The loaders' lifts carry their rider on the frame "load", this high over
// the lift's origin: the lift stops with it on the floor.
inline constexpr float stageFifteenLoadHeight = 8.591f;
// How fast a rider walks off its lift onto the floor when the gate opens.
inline constexpr float stageFifteenReleaseSpeed = 80.0f;
// Kind 13's local states: the one the ship's pull puts it in, and the one
// where it then vanishes.
inline constexpr RwInt32 stageFifteenPulledState = 39;
inline constexpr RwInt32 stageFifteenSwallowedState = 38;

// The script's events beyond the boss stages' own.
namespace StageFifteenEvent
{
constexpr RwInt32 phaseWatch = 8;  // a watch on the boss's second phase
constexpr RwInt32 secondFight = 9; // the boss begins its second phase
constexpr RwInt32 bombRespawner = 10; // the tub bombs' respawner
} // namespace StageFifteenEvent

std::vector<StageRead> StageFifteenReads(int character);
// The cast's files read by name (properties, clip tables and the stage's
// own machines: the kinds' with their release and, for kind 13, the pull).
std::vector<PackNamedFile> StageFifteenCastFiles();
StageData StageFifteenData();
StageEventTable StageFifteenEvents();

bool AddStageFifteenPacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageFifteenLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
