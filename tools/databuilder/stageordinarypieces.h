#pragma once
// What two of the ordinary stages hold beside the way to the goal, made by
// the real loading sequence from the stage's description and stage data:
// - stage 7, the ice cage (interactive object 225, whose model is
//   "ice_cage\ice_cage.dff" in that stage) holding the resident ch05 (type
//   105, named by an NPC line): the cage puts the partner in its place and
//   pose; opening it runs its event, which lets the partner go (it stops its
//   pose and stands idle);
// - stage 13, a searchlight (special object 24, model set 15) hung on its
//   centre (41, model set 16) beside the start, sweeping a patrol across the
//   player's start; the start event gives it its event, and when its beam
//   meets the player that event runs (the event flag goes to 0) and the
//   light goes dark;
// - stage 5, a landing pad (interactive object 210, "LandingPad\in10.dff"
//   with its clips) aside of the way, which the player lands on;
// - stage 2, a round bomb (interactive object 250, "rbomb\rbomb.dff") to
//   the right of the start, which the player lifts, carries and throws, and
//   a trolley (interactive object 242, "Trolley\st07trolley.dff") behind to
//   the left, which the player takes by its handle and pushes: a respawner
//   (event type 451, run with the start event) places it at its point,
//   which the camera at the start does not see, facing the world X axis.

#include "tools/databuilder/stagekit.h"

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int iceCageStage = 7;
inline constexpr int searchlightStage = 13;
inline constexpr int landingPadStage = 5;

inline constexpr RwInt32 iceCagePartner = 105;
// Aside of the way, facing it.
inline constexpr RwV3d iceCageAt{-80, 0, 60};
inline constexpr RwV3d iceCageFacing{1, 0, 0};

// The searchlight's centre stands behind the start to the right; the light
// hangs at its top. The patrol runs across the player's start from the left,
// at 50 units a second, so the beam passes the start two seconds in, while
// the title card still holds the player there.
inline constexpr RwV3d searchlightCentreAt{80, 0, -40};
inline constexpr float searchlightHeight = 120;
inline constexpr RwV3d searchlightPatrol[2] = {{-100, 0, 0}, {100, 0, 0}};

// To the right of the start, off the way to the coin.
inline constexpr RwV3d landingPadAt{50, 0, 20};

inline constexpr int objectHandlingStage = 2;
inline constexpr RwV3d roundBombAt{60, 0, -30};
// The trolley's point: level with the start camera, far to its left. Its
// handle stands on its top centre; the player takes it 20 behind that, on
// the -x side.
inline constexpr RwV3d trolleyAt{-150, 0, -160};

namespace OrdinaryPieceEvent
{
constexpr RwInt32 cageOpened = 6;        // stage 7: the caged partner goes free
constexpr RwInt32 searchlightWatch = 7;  // stage 13: the searchlight's event is set, to
constexpr RwInt32 searchlightCaught = 8; // the event flag to 0
constexpr RwInt32 trolleyRespawner = 9;  // stage 2: the trolley's respawner
} // namespace OrdinaryPieceEvent

// The stage's reads with the pieces' put in where the load makes them.
void AddOrdinaryPieceReads(int stage, std::vector<StageRead>& reads);
// The description lines that make them (CR LF ended; empty for none).
std::string OrdinaryPieceDescriptionLines(int stage);
void AddOrdinaryPieceData(int stage, StageData& data);
// Their events; the start event (1) is in the table already.
void AddOrdinaryPieceEvents(int stage, StageEventTable& events);
// The files they read by name.
void AddOrdinaryPieceFiles(int stage, std::vector<PackNamedFile>& files);

} // namespace databuilder
