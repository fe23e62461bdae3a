#pragma once
// The remaining object kinds, each standing where a player meets it aside of
// the way to the stage's door, away from the casts at the floor's sides:
// - stage 2, a pay door (218) asking 10, and a coin worth 10 found on the
//   way there; and a wood box (211) just aside of the way on from the coin,
//   holding a coin worth 5, which the first swing that reaches it breaks;
//   and a kind-1 enemy (stage 1's watcher's kind, which staggers back at
//   each blow and falls to the second) before the pay door, after the
//   stage's cast;
// - stage 4, a mail box (247), whose lid lifts and shows a hint each use;
//   and a tub bomb (241) kept by a respawner behind the start on the right,
//   which rises, burns its fuse and bursts, and is made again once its place
//   is out of view; the use button kicks it away. And a cannon (226) further
//   back on the same side, looking across the floor, which a player mans,
//   aims and fires, and which a bomb kicked its way bursts beside: the burst
//   puts it out of action while it cools; and a stack of three wood boxes
//   (211) on the left, whose bottom one struck lets the two above fall, each
//   letting out its coin;
// - stage 5, a plain post (203, an object of no behaviour and no model of its
//   own) kept by a respawner behind the start;
//   and a key bridge (244) aside of the way, which swings into place for a
//   spare blue key lying before it (the door's own key still lies in the
//   nook);
// - stage 7, the rolling ball (245), kept by a respawner behind the start,
//   which the player grabs and pushes;
// - stage 8, a mystery box (248), which freezes everyone while it opens,
//   shows a hint and closes again; and a fire hydrant (209), kept by a
//   respawner behind the start, which spouts when struck;
// - stage 10, a flowerpot (220), kept by a respawner behind the start, which
//   the player lifts and throws like the chair;
// - stage 11, a lever (246) aside of the way, whose pull shows a hint and
//   brings down the props' drop (stageprops.h);
// - stage 13, an iron box (212) and a water tank (237) aside of the way: the
//   box takes blows without breaking, the tank bursts;
// - stage 13, also a dry tree (206), placed by the stage's scene plants,
//   which falls after enough blows and then shows a hint; and a dirt patch
//   the scene plants lay beside the water tank, which the tank's burst
//   washes away;
// - stage 11, also a turret marker, a post a beam turret may fire from,
//   aside of the way;
// - stage 14, a button (221) whose press starts a respawner that keeps a
//   ball bomb (239) behind the start, out of the start's view: each bomb
//   burns its fuse and bursts, and the next is made once its place is out
//   of view again; the press sets the stage's lights throbbing red, an
//   alarm that lasts the stage.
// Stage 7 has two upgrade spots, where one of the partners' upgrade items
// (the seven read with the stage's special objects) spins for a player who
// has such a partner to raise.
// Stage 4's description names a decoration: a windmill before the wall, across
// the way from the key's nook, whose sails turn for as long as the stage runs.
// And ambient emitters, which keep their time while in view: in stage 8 two
// beyond the apple tree and across the way, in stage 5 one beside the
// landing pad.
// Each is made through the stage's data and events as the load makes them.

#include "tools/databuilder/stagekit.h"

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int payDoorStage = 2;
inline constexpr RwV3d payDoorAt{-200, 0, 150};
inline constexpr RwV3d payDoorFacing{1, 0, 0};
inline constexpr RwInt32 payDoorPrice = 10;
inline constexpr RwV3d payCoinAt{-150, 10, 60};

// Just left of the way on from the coin, in view from the start: a player
// turns aside to it (the way to the door and the nook runs right of it).
inline constexpr int woodBoxStage = 2;
inline constexpr RwV3d woodBoxAt{-40, 0, 110};
inline constexpr RwInt32 woodBoxHolds = 311;
inline constexpr RwV3d kindOneAt{-70, 0, 200};

inline constexpr int mailBoxStage = 4;
inline constexpr RwV3d mailBoxAt{200, 0, 150};

// A stack of three crates aside of the way on the left, short of the
// lookout's ground: the bottom one empty, the middle one holding a coin worth
// 5, the top one a coin worth 10. Each stands a little over the one below
// and settles onto it.
inline constexpr int crateStackStage = 4;
inline constexpr RwV3d crateStackAt{-250, 0, -60};
inline constexpr RwInt32 crateStackHolds[3] = {0, 311, 312};

inline constexpr int passiveStage = 5;
inline constexpr RwV3d passiveAt{-200, 0, -200};

// Behind the start on the left, away from the stage's cast (which stands
// between the start and the far wall), so that the way to it is a walk.
inline constexpr int keyBridgeStage = 5;
inline constexpr RwV3d keyBridgeAt{-260, 0, -220};
inline constexpr RwV3d keyBridgeFacing{0, 0, 1};
inline constexpr RwV3d spareKeyAt{-120, 10, -260};

inline constexpr int rollingBallStage = 7;
inline constexpr RwV3d rollingBallAt{150, 0, -200};

inline constexpr int mysteryBoxStage = 8;
inline constexpr RwV3d mysteryBoxAt{-250, 0, 200};
inline constexpr int hydrantStage = 8;
inline constexpr RwV3d hydrantAt{200, 0, -200};

inline constexpr int flowerpotStage = 10;
inline constexpr RwV3d flowerpotAt{-120, 0, -200};

inline constexpr int leverStage = 11;
inline constexpr RwV3d leverAt{-250, 0, 150};

inline constexpr int markerStage = 11;
inline constexpr RwV3d markerAt{-250, 0, 60};

inline constexpr int ironBoxStage = 13;
inline constexpr RwV3d ironBoxAt{200, 0, 60};
inline constexpr int waterTankStage = 13;
inline constexpr RwV3d waterTankAt{260, 0, 180};

inline constexpr int dryTreeStage = 13;
inline constexpr RwV3d dryTreeAt{-250, 0, 60};
// The scene plants' label that places it, with the event it runs as it falls.
inline constexpr const char* dryTreeLabel = "deadtree 0 40";
inline constexpr RwV3d dirtAt{240, 0, 150};
inline constexpr const char* dirtLabel = "st05dirty 1 1"; // the first dirt model

// Each more than a blast (150) away from the stage's other objects, its cast
// and the lookout's ground on the left, and the bomb's place from the
// cannon: only a bomb kicked its way (a slide of at most 160) bursts within
// reach of it. The cannon's shells come down short of the gate's corner.
inline constexpr int tubBombStage = 4;
inline constexpr RwV3d tubBombAt{150, 0, -180};
inline constexpr int cannonStage = 4;
inline constexpr RwV3d cannonAt{150, 0, -430};
inline constexpr RwV3d cannonFacing{1, 0, 0};

inline constexpr int buttonStage = 14;
inline constexpr RwV3d buttonAt{200, 0, 100};
inline constexpr RwV3d buttonFacing{-1, 0, 0};
// A pale button, lit by the stage's lights, so that the alarm it starts
// shows red on it.
inline constexpr std::uint32_t buttonColour = 0xe6e6dc;
inline constexpr RwV3d ballBombAt{250, 0, -200};

inline constexpr int upgradeStage = 7;
inline constexpr RwV3d upgradeSpots[] = {{-200, 10, 200}, {160, 10, 120}};
// The upgrade items' colours (0xRRGGBB), in type order from 351; 0 for
// another type.
inline constexpr std::uint32_t upgradeItemColours[] = {0x505a64, 0xf0c850, 0x323232, 0xf5e132,
                                                       0xc82828, 0xb4823c, 0x6432a0};
constexpr std::uint32_t UpgradeItemColour(RwInt32 type)
{
    return type >= 351 && type <= 357 ? upgradeItemColours[type - 351] : 0;
}

inline constexpr int decorationStage = 4;
inline constexpr RwV3d decorationAt{150, 0, 230};
inline constexpr float decorationHeight = 90;

struct EmitterAt
{
    int stage;
    RwV3d at;
    RwInt32 kind; // 0 idles, 1 plays its effect
};
// Idling ones; stage 11 has one that puffs (stageprops.h).
inline constexpr EmitterAt emittersAt[] = {
    {8, {-150, 20, 250}, 0}, {8, {150, 20, 250}, 0}, {5, {80, 10, 20}, 0}};

namespace ObjectKindEvent
{
constexpr RwInt32 hint = 30;       // a hint line shows
constexpr RwInt32 boxShown = 31;   // the mystery box's: a hint, then
constexpr RwInt32 boxClose = 32;   // it closes and lets everyone go
constexpr RwInt32 keeper = 33;     // the respawner run with the start event
constexpr RwInt32 bombKeeper = 34; // stage 14: the button starts the bombs' respawner
constexpr RwInt32 alarm = 35;      // stage 14: with the button, the light pulse
constexpr RwInt32 treeFell = 40;   // stage 13: the dry tree has fallen (a hint)
} // namespace ObjectKindEvent

// The dry tree's model and clips, read where the scene plants place it.
std::vector<StageRead> DryTreeReads();

// The description lines they need (CR LF ended; empty for none).
std::string ObjectKindDescriptionLines(int stage);
// After the sky's reads, which the decoration's come before.
void AddObjectKindReads(int stage, std::vector<StageRead>& reads);
void AddObjectKindData(int stage, StageData& data);
void AddObjectKindEvents(int stage, StageEventTable& events);
void AddObjectKindFiles(int stage, std::vector<PackNamedFile>& files);

} // namespace databuilder
