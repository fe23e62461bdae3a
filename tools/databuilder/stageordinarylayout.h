#pragma once
// The ordinary stages' own grounds: stage 1's floor with a wall across the
// way and a key door in its one gap, so that the goal beyond is locked away
// until the player has found the door's key. The key lies on a raised ledge
// in a walled nook to one side, open only at its far end, where a ramp runs
// up to the ledge: the way goes out round the nook, up the ramp, back down
// and across to the door. The nook's walls have a colour of their own, and
// a post in the key's colour stands on them at the mouth, so that a player
// finds the nook among the grey walls. What differs from stage to stage is
// the side and depth of the nook, the height of its ledge, where the gap
// stands in the wall and the key's colour (red, yellow or blue, and the
// door to match).

#include "tools/databuilder/stagekit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{

struct OrdinaryLayout
{
    int stage;
    float wallZ; // the wall across the way, its near face
    float gapX;  // the middle of the door's gap in it
    float nookX; // the middle of the key's nook (its side gives the turn)
    float nookZ; // the nook's near wall
    float ledge; // the ledge's height (0: the key lies on the floor of the nook)
    RwInt32 key; // the key's item: 233 red, 234 yellow, 235 blue
};

// The stage's row, or null for no ordinary stage.
const OrdinaryLayout* FindOrdinaryLayout(int stage);

// The sizes every layout shares.
inline constexpr float layoutWallThickness = 10;
inline constexpr float layoutWallHeight = 120;
inline constexpr float layoutGapHalf = 30;  // the door's leaf fills it
inline constexpr float layoutNookHalf = 30; // inside, across
inline constexpr float layoutLedgeDepth = 50;
inline constexpr float layoutRampDepth = 50;
// The nook's walls' colour (0xRRGGBB): a lime that no figure of the cast
// wears, so that the walls neither hide nor pass for a partner standing by.
inline constexpr std::uint32_t layoutNookColour = 0x96d228;

// A strip of rough ground beside the way in some stages: low ridges side by
// side across it, running along x, their faces too steep to stand on, so that
// a player who walks onto it hops from crest to crest until it is across.
struct RoughGround
{
    int stage;
    float x0, x1; // its sides
    float z0, z1; // its near and far edges
};
inline constexpr float roughRidgeHeight = 5;
inline constexpr float roughRidgePitch = 6; // crest to crest

// The stage's strip, or null for none.
const RoughGround* FindRoughGround(int stage);

// The door's item (229, 230 or 231) for the key.
RwInt32 KeyDoorForKey(RwInt32 key);
// The door leaf's colour (0xRRGGBB) for the key.
std::uint32_t KeyDoorColour(RwInt32 key);
// Where the key lies (on the ledge); where the player stands before the
// nook's mouth; before the door, and beyond it.
RwV3d LayoutKeyAt(const OrdinaryLayout& l);
RwV3d LayoutNookMouth(const OrdinaryLayout& l);
RwV3d LayoutBeforeDoor(const OrdinaryLayout& l);
RwV3d LayoutBeyondDoor(const OrdinaryLayout& l);

// The stage's world and its collision world (what the two world reads of
// the load hold).
Bytes OrdinaryLayoutWorld(const OrdinaryLayout& l, std::string& error);
Bytes OrdinaryLayoutCollision(const OrdinaryLayout& l);

// The layout's pieces in the stage: its two worlds in place of stage 1's
// (empty for no ordinary stage), the door's model and clips after the
// objects made before it; its key and door in the stage data.
StageWorlds OrdinaryLayoutWorlds(int stage);
void AddOrdinaryLayoutReads(int stage, std::vector<StageRead>& reads);
void AddOrdinaryLayoutData(int stage, StageData& data);

} // namespace databuilder
