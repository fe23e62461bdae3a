#pragma once
// The moving set pieces of stages 5, 7, 11 and 13, each standing aside of
// the ordinary stage's way (which runs forward from the start, round the
// key's nook and through the wall's door to the goal), so that the road
// stays open whatever a piece does:
// - stage 5, behind the start on the right: a switch box before an event
//   gate (model set 13); walking in, the gate lifts its leaf, and once it is
//   up the bridge (model set 18, a scene plant) beyond it comes down onto
//   the floor;
// - stage 7, behind the start on the left: a switch box before a block
//   hanging over its spot (model set 27, from the stage data) and a wall
//   beyond it (model set 42, a scene plant); walking in drops the block and
//   breaks the wall; and a turntable (model set 8, as stage 8's) turning
//   behind the start, which a second box beside it halts at its next
//   station;
// - stage 11: a turnstile (model set 24, a scene plant) turning by itself
//   behind the start on the right, and a pair of beam posts (model set 33,
//   from the stage data) pacing behind it on the left, whose beam, crossed,
//   makes the stage's turret fire; and a switch box on the right whose
//   event drops a crate of debris beyond it, which lands, opens and lets
//   out two of the stage's enemies carried in it;
// - stage 13: the carousel (model set 3 with its seat and door leaf), whose
//   platform spins with its seats from the start, far behind on the left;
//   and on the right a boulder (model set 38) made and placed by the start
//   event at the head of its road, which a switch box beside that road sets
//   rolling down it, crushing whoever it meets.
// Beside them stand the event gimmicks: a vent in stage 7 that bursts every
// few seconds, sounding while the player is near (a scene plant); a stream
// in stage 11 that pushes whoever wades in back along it (a scene plant);
// and in stage 13 a beacon the start event lights at a pose, which
// the boulder's box turns a quarter round.

#include "tools/databuilder/stagekit.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int gateBridgeStage = 5;
inline constexpr int dropWallStage = 7;
inline constexpr int turnstileStage = 11;
inline constexpr int carouselStage = 13;

// Which stage holds which piece: its kind, the model set the description
// loads for it, and whether a scene plant places it.
struct GimmickPiece
{
    int stage;
    RwInt32 kind;
    RwInt32 modelSet;
    bool scenePlant;
};
std::span<const GimmickPiece> GimmickPieces();

// The event gimmicks: their type, the scene-plant label that places them
// (null for one an event places) and where they stand.
struct GimmickPlace
{
    int stage;
    RwInt32 type;
    const char* label;
    RwV3d at;
};
std::span<const GimmickPlace> GimmickPlaces();

// A switch box: its centre and full size.
struct GimmickBox
{
    RwV3d centre;
    RwV3d size;
};

// The pieces' colours (0xRRGGBB).
inline constexpr std::uint32_t gimmickGateColour = 0xc08030;
inline constexpr std::uint32_t gimmickBridgeColour = 0x8a5a2a;
inline constexpr std::uint32_t gimmickBlockColour = 0x707888;
inline constexpr std::uint32_t gimmickWallColour = 0xb06050;
inline constexpr std::uint32_t gimmickTurnstileColour = 0x30a060;
inline constexpr std::uint32_t gimmickPostColour = 0xd0d040;
inline constexpr std::uint32_t gimmickCarouselColour = 0x6060c0;
inline constexpr std::uint32_t gimmickSeatColour = 0xc060c0;
inline constexpr std::uint32_t gimmickBoulderColour = 0x806040;
inline constexpr std::uint32_t gimmickDebrisColour = 0x9a9a70;

// Stage 5.
inline constexpr GimmickBox gimmickGateSwitch{{200, 30, -80}, {60, 60, 60}};
inline constexpr RwV3d gimmickGateAt{200, 0, -170};
inline constexpr float gimmickGateLift = 80;
inline constexpr RwV3d gimmickBridgeAt{200, 0, -260};
inline constexpr float gimmickBridgeRaised = 100; // the plank's height before it comes down

// Stage 7.
inline constexpr GimmickBox gimmickDropSwitch{{-200, 30, -80}, {60, 60, 60}};
inline constexpr RwV3d gimmickBlockAt{-200, 0, -170};
inline constexpr RwV3d gimmickWallAt{-200, 0, -260};
inline constexpr RwV3d gimmickDeckCentre{0, 0, -250};
inline constexpr GimmickBox gimmickDeckSwitch{{-60, 30, -130}, {60, 60, 60}};

// Stage 11.
inline constexpr RwV3d gimmickTurnstileAt{150, 0, -150};
// The posts' paths, at the height their beam runs (through a player's body).
inline constexpr float gimmickBeamHeight = 10;
inline constexpr RwV3d gimmickPostsA[2] = {{-60, gimmickBeamHeight, -120},
                                           {-60, gimmickBeamHeight, -300}};
inline constexpr RwV3d gimmickPostsB[2] = {{-160, gimmickBeamHeight, -120},
                                           {-160, gimmickBeamHeight, -300}};
inline constexpr GimmickBox gimmickDebrisSwitch{{60, 30, -200}, {60, 60, 60}};
inline constexpr RwV3d gimmickDebrisAt{60, 0, -320};
// The stage data's enemy records the crate carries (the first two of the
// stage's cast, after the watcher).
inline constexpr RwInt32 gimmickDebrisRiders[2] = {2, 3};

// Stage 13: the boulder's road, from its head to where it stops (the last
// point only aims the one before it), and the box beside it.
inline constexpr RwV3d gimmickBoulderRoad[4] = {
    {350, 40, -60}, {350, 40, -250}, {350, 40, -450}, {350, 40, -550}};
inline constexpr GimmickBox gimmickBoulderSwitch{{290, 30, -110}, {60, 60, 60}};
inline constexpr float gimmickBoulderHalf = 40;

// The events, clear of the other builders' numbers.
namespace GimmickEvent
{
constexpr RwInt32 gateLifts = 60;     // stage 5's box: the gate lifts, then
constexpr RwInt32 bridgeLowers = 61;  // the bridge comes down
constexpr RwInt32 dropAndBreak = 62;  // stage 7's box: the block drops, with
constexpr RwInt32 wallBreaks = 63;    // the wall breaking
constexpr RwInt32 boulderMade = 64;   // stage 13's start: the boulder made, with
constexpr RwInt32 boulderRoad = 65;   // its road, and
constexpr RwInt32 boulderPlaced = 66; // put at its head
constexpr RwInt32 boulderRolls = 67;  // the box: it rolls
constexpr RwInt32 debrisFalls = 68;   // stage 11's box: the crate made, with
constexpr RwInt32 debrisRiders = 69;  // the enemies it carries
constexpr RwInt32 beaconLit = 70;     // stage 13's start: the beacon lit
constexpr RwInt32 beaconTurns = 71;   // with the boulder's box: turned
constexpr RwInt32 deckHalts = 72;     // stage 7's second box: the turntable halts
} // namespace GimmickEvent
inline constexpr RwInt32 gimmickBeaconTurn = 90; // degrees

// Reads (the model sets with the description's lines, the scene plants
// before the enemies), the description's lines, the stage data and the
// events of a stage (nothing for a stage without pieces).
void AddGimmickReads(int stage, std::vector<StageRead>& reads);
std::string GimmickDescriptionLines(int stage);
void AddGimmickData(int stage, StageData& data);
void AddGimmickEvents(int stage, const StageData& data, StageEventTable& events);

} // namespace databuilder
