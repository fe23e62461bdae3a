#pragma once
// Stage 8's set pieces, laid beside the ordinary stage's way (which runs
// forward from the start to the coin and the goal): a data door (model set
// 44, from the stage data) across the way back, which a timed event opens;
// beyond it the turntable (model set 8), whose deck turns from the start,
// a resident (ch06, made by an NPC line) riding its middle from the start;
// and countdown bomb 1 (model set 19) on the left, tied to the stage's
// watching enemy beyond it: the script arms it once the title card has
// gone, and unless the watcher is felled first it goes off 22 seconds
// later, taking the stage's enemies with it; felling the watcher defuses
// it. The ordinary stage's entry calls in here for each part of the stage:
// its reads, description, stage data, events, files and object stream.

#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "tools/databuilder/stagekit.h"

#include <cmath>

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int setPieceStage = 8;

// A model whose frame is a placement over a hierarchy: the root and, below
// it, a box hanging on a frame with the name; with `solid`, a frame named
// "collision" below that one carries the same box again as the piece's
// solid shape, which is never drawn (a box on "collision" alone would block
// unseen).
RwClump* PartModel(RwV3d lo, RwV3d hi, RwColorRGBA colour, const char* partName,
                   bool solid = false);

// The animation of such a model (`nodes` 2, or 3 with the solid shape):
// `keys` keys a step apart; at key k the root stands at `rootAt` and the
// part at `partAt(k)` turned by `partTurn(k)` degrees about the vertical;
// the solid shape keeps to its part.
template <class At, class Turn>
RwAnimation* PartAnimation(int keys, float duration, RwV3d rootAt, At partAt, Turn partTurn,
                           int nodes = 2)
{
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, nodes * keys, 0, duration);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    // Key k of every node, then key k + 1: each replaces the one a block
    // earlier.
    for (int key = 0; key < keys; ++key)
        for (int n = 0; n < nodes; ++n)
        {
            RwHierarchyKeyframe& f = k[key * nodes + n];
            f.time = duration * static_cast<float>(key) / static_cast<float>(keys - 1);
            const float half = n == 1 ? partTurn(key) * 3.14159265f / 360.0f : 0.0f;
            f.q = {0, std::sin(half), 0, std::cos(half)};
            f.t = n == 0 ? rootAt : n == 1 ? partAt(key) : RwV3d{0, 0, 0};
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * nodes + n];
        }
    return a;
}

// Two keys of such a model over `duration`: the part slides straight up from
// height `from` to `to` (down when `to` is lower), the root still: the doors,
// gates, lids, leaves and planks that lift or sink as they open.
RwAnimation* PartSlide(float duration, float from, float to, int nodes = 2);

// Where things stand on the floor (y = 0), the player starting at the
// origin facing +z: the door stands across the way back, 200 wide; the
// turntable's deck (160 across) lies beyond it to the right; the bomb to
// the left, before the stage's watching enemy.
inline constexpr RwV3d setPieceDoorAt{0, 0, -120};
inline constexpr float setPieceDoorHalfWidth = 100;
inline constexpr float setPieceDoorHalfDepth = 5;
inline constexpr RwV3d setPieceDeckCentre{300, 0, -300};
inline constexpr float setPieceDeckHalf = 80;
inline constexpr float setPieceDeckRise = 1.5f; // its top over the floor
inline constexpr RwV3d setPieceBombAt{-250, 0, 150};
// The enemy record the bomb is tied to: the ordinary stage's watcher, the
// stage data's first.
inline constexpr RwInt32 setPieceBombEnemyRecord = 1;
// The resident who rides the deck, on its seat 1 (the middle).
inline constexpr RwInt32 setPieceRiderType = 106;

// The turntable's model (model set 8), and its animation turning the deck
// once round about a centre on the floor, wherever the game stands the
// model.
RwClump* TurntableModel();
RwAnimation* DeckTurningAbout(RwV3d deckCentre);

// The set pieces' events, after the ordinary stage's: the title card's end
// begins them.
namespace SetPieceEvent
{
constexpr RwInt32 begin = 6;       // with the timer and the bomb's two
constexpr RwInt32 doorTimer = 7;   // five seconds, then
constexpr RwInt32 doorOpens = 8;   // the data door opens
constexpr RwInt32 bombWarning = 9; // the bomb counts down
constexpr RwInt32 bombArm = 10;    // armed at stage 2 with its countdown to run
constexpr RwInt32 exploded = 11;   // its last stage: the event flag goes to 0, then
constexpr RwInt32 blastTimer = 12; // the two seconds to the blast, then
constexpr RwInt32 blast = 13;      // every small enemy is defeated
constexpr RwInt32 bombTie = 14;    // at the start: the bomb's enemy
constexpr RwInt32 ride = 15;       // with the start: the resident onto the deck
} // namespace SetPieceEvent
inline constexpr float setPieceDoorOpensAfter = 5.0f;
// Armed, the bomb runs its countdown to its last stage, then bursts two
// seconds later.
inline constexpr float setPieceBombCountdown = 20.0f;
inline constexpr float setPieceBombArmedFor = setPieceBombCountdown + 2.0f;

// Stage 4's set piece, a layout of its own: the barrier gate (model set 10),
// which the game stands in the floor's far right corner behind the start, a
// cage over a coin worth 10 that holds a player off while it is down; the
// mail box's word lifts it (the mail box's use runs the gate's event with
// its hint), and the coin is the player's.
inline constexpr int gateStage = 4;
inline constexpr RwV3d gatePlace{478, 21, -245};
inline constexpr float gateHalf = 50;     // the cage's half width, as the gate blocks
inline constexpr float gateHeight = 80;   // over the floor
inline constexpr RwV3d gateCoinAt{478, 10, -245};
inline constexpr std::uint32_t gateColour = 0x50a0a0;
namespace GateEvent
{
constexpr RwInt32 opens = 16; // the gate lifts
} // namespace GateEvent

// The model sets' reads, put in after the worlds.
void AddSetPieceReads(std::vector<StageRead>& reads);
// Stage 4's gate: its reads after the worlds, its description line, its
// coin in the stage data and its event (empty for another stage).
void AddGateReads(int stage, std::vector<StageRead>& reads);
std::string GateDescriptionLines(int stage);
void AddGateStageData(int stage, StageData& data);
void AddGateEvents(int stage, StageEventTable& events);
// The description's model-set lines.
std::string SetPieceDescriptionLines();
// The data door's record.
void AddSetPieceStageData(StageData& data);
// The set pieces' events; `after` (an event that completes) begins them.
void AddSetPieceEvents(StageEventTable& events, RwInt32 after);
// The rider's clip table, by name.
void AddSetPieceFiles(std::vector<PackNamedFile>& files);

} // namespace databuilder
