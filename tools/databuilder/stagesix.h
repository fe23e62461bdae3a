#pragma once
// Stage 6 of the data set (packs 040601 and 040602): the track boss's arena.
// The floor is stage 1's; four tracks are laid out from 22 boss points
// beside the player's start. The boss's reads come where the stage makes the
// boss (after the pickup items, before the stage-clear camera): the box car
// and its doors, the bomb truck and the clips of its two copies, the arrow,
// the train and the pilot; each car model is the jointed figure with its
// one-second loop. The box car carries six cannons, three a side, its doors'
// mount and the place its soldiers come out at; the train carries the
// pilot's seat. The cannon the player mans stands west of the tracks, read
// with the stage's objects at the end of the load: its shells are what hurt
// the train. The stage holds no small enemy and no wood box; its events are
// the boss stages' script.

#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageSix = 6;
inline constexpr int stageSixBossType = 502;

// Where the box car's frames stand on its root (the car runs along z, its
// right side at +x).
inline constexpr RwReal stageSixCarHalfWidth = 15.0f;
inline constexpr RwV3d stageSixDoorMount{-stageSixCarHalfWidth, 0, 0};
inline constexpr RwV3d stageSixSoldierExit{-stageSixCarHalfWidth - 15.0f, 0, 0};
// The colour of the box car's body that marks the material each box car
// paints its own colour.
inline constexpr RwColorRGBA stageSixMarkedRed{213, 0, 0, 255};
// The pilot's seat on the train's root.
inline constexpr RwV3d stageSixSeat{0, 20, 0};

// The cannon west of the tracks, looking east across them: its stand 20
// behind it, its gun 30 up, its barrel's muzzle 25 ahead of the gun, clear
// of the body its own shells would hit on leaving. From the stand the box
// cars' cannons never see the player (more than 100 units across from the
// nearest track's); its shells reach the two nearest tracks.
inline constexpr RwV3d stageSixCannonAt{-380, 0, 0};
inline constexpr RwV3d stageSixCannonFacing{1, 0, 0};
inline constexpr RwV3d stageSixCannonStand{0, 0, -20};
inline constexpr RwV3d stageSixCannonGun{0, 30, 0};
inline constexpr RwV3d stageSixCannonMuzzle{0, 0, 25};

// A cannon of the box car: where it stands, and the side (-1 left, 1 right)
// its shots fly out to.
struct StageSixCannon
{
    RwV3d at;
    int side;
};
// Cannons 1 to 6 in order.
std::vector<StageSixCannon> StageSixCannons();

std::vector<StageRead> StageSixReads(int character);
// The reads of the stage's own interactive objects (the cannon), which end
// the load.
std::vector<StageRead> StageSixObjectReads();
// Where the tracks' start and end nodes lie along z.
inline constexpr RwReal stageSixTrackStartZ = -700.0f;
inline constexpr RwReal stageSixTrackEndZ = 1200.0f;
// The 22 boss points of the arena, track by track as the boss lays them.
std::vector<RwV3d> StageSixBossPoints();
StageData StageSixData();

bool AddStageSixPacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageSixLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
