#pragma once
// Stage 9 of the data set (packs 040901 and 040902): the tank's arena. The
// floor is stage 1's. Four small enemies of kind 40 wait on the floor to
// ride the tank: they hop onto the seats it hands them, ride its jumps and
// get off after the landing. While they wait they are springboards: a
// player who jumps onto one is launched at the tank's pilot, the only way
// the player's own blows reach it. The tank's pieces (pilot, body, cannon, tire,
// lid) are the stage's own models, read after the riders where the boss is
// made; the body carries the frames its cannons, tires, bomb bays, lid and
// pilot hang on; the lid, whose clip controller ends clips only on a jointed
// model, is the data set's figure. The missile the tank drops is the
// projectile preload's real model; its other projectiles (cannonballs, the
// tornado bomb, the barrage's colour balls) are small boxes of their own
// colours. Eight boss points, the tank's landing places; the events are the
// boss stages' script, with the fight begun once the title card closes.

#include "src/stage/PathMesh.h"
#include "tools/databuilder/stagekit.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageNine = 9;
inline constexpr RwInt32 stageNineRiderKind = 40;
inline constexpr int stageNineRiders = 4;
// The player's start, 330 from the tank's first landing place and facing
// it: the tank's first chase ends with it still driving, well inside its
// cannons' reach, so that its first attack is a volley.
inline constexpr RwV3d stageNinePlayerStart{0, 0, 60};
inline constexpr RwV3d stageNinePlayerFacing{0, 0, -1};

// How long one chase of the tank lasts (its clip 0), in sixtieths of a
// second: long enough for a tank held up by a player within its keep-away
// distance to give up after its five seconds and fetch its riders before
// it attacks.
inline constexpr int stageNineChaseFrames = 540;

// How long the tank's bays take to open before a missile or a tornado
// leaves them, in sixtieths of a second.
inline constexpr int stageNineBayFrames = 120;

std::vector<StageRead> StageNineReads(int character);
// The boss stages' events, with the fight begun when the title card closes.
StageEventTable StageNineEvents();
// The tank's clips: the chase (0) runs `stageNineChaseFrames`, the bays'
// opening clips (7, 9, 11, 13) `stageNineBayFrames`, the others a quarter
// of a second.
std::string StageNineTankClipTable();
StageData StageNineData();
// How near the player must stand, when the tank hands a rider its seat, for
// the rider to hop straight at it rather than leap along the floor's course.
inline constexpr RwReal stageNineRiderHopReach = 60.0f;
// The riders' behaviour: wait as a springboard; leap along the floor's
// course (or, with the player near, hop straight) to the seat the tank hands
// over (message 2002) and tell it so; sit; ride the jump (115); get off
// (110), moving outward clear of the tank.
std::string StageNineRiderFsmText();

// The arena's walkable floor: the walled floor kept clear of its walls by
// `stageNineFloorMargin`, in squares of two triangles, and its ".nav" text
// (one mesh of neighbours).
inline constexpr RwReal stageNineFloorMargin = 20.0f;
inline constexpr int stageNineFloorSquares = 8;
stage::PathMeshSoup StageNineNavFloor();
std::string StageNineNavText();

bool AddStageNinePacks(std::vector<PackContents>& packs, std::string& error);
bool WriteStageNineLooseFiles(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
