#pragma once
// What the ordinary stages hold for the player to use on the way, beside
// the key door of their layouts:
// - stage 4, a cream-cake machine to the right of the start, and a coin
//   worth 5 to the left, enough for one cake;
// - stage 10, a berry-cake machine to the left of the start, a coin worth 10
//   to the right; and a chair behind the start, which the player lifts and throws
//   (a respawner puts it at its point and puts a new one there once a
//   thrown one is gone);
// - stage 11, a switch to the right of the start, whose "on" opens the
//   stage's key door (its key still lies in the nook).
// - stage 5, a trash can aside of the way, which drops the helmet it holds
//   when the player strikes it;
// - stage 8, an apple tree aside of the way, whose three apples fall one at
//   a blow, each beside the trunk, where the player eats it by walking up to
//   it;
// - lying far aside of the way, off every route to the goal: a glove in
//   stage 7, a battery in stage 13, a helmet in stage 14.
// Each is made through the stage's data and events, as the load makes them.

#include "tools/databuilder/stagekit.h"

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int cakeStage = 4;
inline constexpr int berryCakeStage = 10;
inline constexpr int chairStage = 10;
inline constexpr int switchStage = 11;

inline constexpr RwV3d cakeMachineAt{90, 0, 40};
inline constexpr RwV3d cakeCoinAt{-60, 10, 30};
inline constexpr RwV3d berryCakeMachineAt{-90, 0, 40};
inline constexpr RwV3d berryCoinAt{60, 10, 30};
// Behind the start camera, out of its view, where the respawner makes it.
inline constexpr RwV3d chairAt{120, 0, -200};
inline constexpr RwV3d switchAt{90, 0, 30};
inline constexpr int trashCanStage = 5;
inline constexpr RwV3d trashCanAt{-120, 0, 60};
inline constexpr int appleTreeStage = 8;
inline constexpr RwV3d appleTreeAt{-120, 0, 80};
// Where the apples hang in the tree's own space, under the crown's rim and
// above the head of a player who stands beneath them: far enough out from
// the trunk that the player, held off by the tree's body, still reaches the
// spot below each, yet a step aside from where it strikes the trunk.
inline constexpr RwV3d applesAt[3] = {{24, 40, 0}, {-24, 40, 0}, {0, 40, 24}};

// The items lying aside: the stage, the item and where.
struct AsideItem
{
    int stage;
    RwInt32 item;
    RwV3d at;
};
inline constexpr AsideItem asideItems[] = {
    {7, 308, {-350, 10, -100}}, {13, 305, {350, 10, -100}}, {14, 306, {-350, 10, -100}}};

namespace OrdinaryObjectEvent
{
constexpr RwInt32 chairRespawner = 20; // stage 10: the chair's respawner
constexpr RwInt32 switchOn = 21;       // stage 11: the switch opens the key door
} // namespace OrdinaryObjectEvent

void AddOrdinaryObjectReads(int stage, std::vector<StageRead>& reads);
void AddOrdinaryObjectData(int stage, StageData& data);
void AddOrdinaryObjectEvents(int stage, StageEventTable& events);
void AddOrdinaryObjectFiles(int stage, std::vector<PackNamedFile>& files);

} // namespace databuilder
