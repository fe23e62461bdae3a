#pragma once
// The scripted corners of three ordinary stages, all behind the start, off
// the way to the key and the goal:
// - stage 2's watch post: walking up to it cuts to the post, two sentries
//   wake and turn to the player, the ground shakes and the view comes back;
//   once both sentries are beaten a light burns over the post;
// - stage 10's plates: a wall shuts off the back of the stage, an alarm
//   sounds every few seconds, and stepping on both plates takes the wall
//   away (the view on it for a moment) and stills the alarm; the room
//   beyond lights up for whoever walks in;
// - stage 14's yard: a pair of guards held in their spot comes into play
//   when a player first walks onto the yard, one leaping out into its
//   middle; a group brings them back when felled in the yard, they stand
//   idle while the player is away and take notice again on the return; a
//   watch on the money plays the music again, and a downed player's pad
//   goes still.

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"

namespace databuilder
{

inline constexpr int scriptPostStage = 2;
inline constexpr int scriptPlatesStage = 10;
inline constexpr int scriptYardStage = 14;

// The events each stage's script is numbered from (none of the stages'
// other scripts use these numbers).
namespace StageScriptEvent
{
// Stage 2.
constexpr RwInt32 postEnter = 700;  // the switch box: the view cuts to the post
constexpr RwInt32 postWake = 701;   // the sentries come into play (with a call)
constexpr RwInt32 postWakeBox = 702;
constexpr RwInt32 postLook = 703;   // the view on the first sentry
constexpr RwInt32 postTurn = 704;   // both turn to face the player
constexpr RwInt32 postTurnB = 705;
constexpr RwInt32 postRumble = 706; // the ground shakes, the pad rumbles
constexpr RwInt32 postRumblePad = 707;
constexpr RwInt32 postWait = 708;
constexpr RwInt32 postBack = 709;   // the view comes back, the freeze ends
constexpr RwInt32 postGuard = 710;  // the count box over the sentries
constexpr RwInt32 postBeaten = 711; // both beaten: a light burns over the post
constexpr RwInt32 postBeatenSound = 712;
// Stage 10.
constexpr RwInt32 platesSetup = 720; // at the start: the wall, the group, the alarm
constexpr RwInt32 platesGroup = 721;
constexpr RwInt32 platesAlarm = 722;      // repeating
constexpr RwInt32 platesAlarmSound = 723; // what each period runs
constexpr RwInt32 platesLeft = 724;       // the first plate: it arms the second
constexpr RwInt32 platesRight = 725;
constexpr RwInt32 platesArmRight = 726;
constexpr RwInt32 platesDisarmRight = 727;
constexpr RwInt32 platesOpen = 728;  // both pressed: the wall goes
constexpr RwInt32 platesQuiet = 729; // the alarm stops for good
constexpr RwInt32 platesShake = 730;
constexpr RwInt32 platesRoom = 731;     // entering the room: a light
constexpr RwInt32 platesRoomLeft = 732; // leaving it: the light goes
constexpr RwInt32 platesRoomSound = 733;
constexpr RwInt32 platesView = 734;   // the view on the wall as it goes
constexpr RwInt32 platesWatch = 735;
constexpr RwInt32 platesBehind = 736; // the view back behind the player
// Stage 14.
constexpr RwInt32 yardSetup = 740; // at the start: the watch, the count box, the group
constexpr RwInt32 yardCount = 741;
constexpr RwInt32 yardGroup = 742;
constexpr RwInt32 yardRichWatch = 743;
constexpr RwInt32 yardDownSet = 744;
constexpr RwInt32 yardEnter = 745;    // the area: first time or again
constexpr RwInt32 yardFirst = 746;    // the guards into play, the view on them
constexpr RwInt32 yardWake = 747;
constexpr RwInt32 yardOnce = 748;     // the branch flag: from now on "again"
constexpr RwInt32 yardStep = 749;     // the guard leaps into the yard's middle
constexpr RwInt32 yardBack = 750;
constexpr RwInt32 yardAgain = 751;    // later entries: the guards take notice again
constexpr RwInt32 yardLeave = 752;    // leaving the yard: the guards stand idle
constexpr RwInt32 yardRich = 753;     // the money watch: the music again, a fanfare
constexpr RwInt32 yardRichSound = 754;
constexpr RwInt32 yardPlayerDown = 755; // the player down: the pad's rumble ends
constexpr RwInt32 last = 755;
} // namespace StageScriptEvent

// Stage 2's post and its switch box; the sentries' places.
inline constexpr RwV3d postAt{0, 0, -400};
inline constexpr RwV3d postBoxCentre{0, 0, -240};
inline constexpr RwV3d postBoxSize{240, 100, 40};
inline constexpr RwV3d postSentries[2] = {{-70, 0, -420}, {70, 0, -420}};
inline constexpr RwInt32 postLightEffect = 59;
// Stage 10's plates, wall and room.
inline constexpr RwV3d platesAt[2] = {{-150, 0, -300}, {150, 0, -300}};
inline constexpr RwV3d platesWallCentre{0, 30, -420};
inline constexpr RwV3d platesWallSize{1200, 60, 20}; // across the floor
inline constexpr RwV3d platesRoomCentre{0, 0, -500};
inline constexpr RwInt32 platesAlarmMs = 3000;
// Stage 14's yard and its guards.
inline constexpr RwV3d yardCentre{0, 0, -420};
inline constexpr RwV3d yardGuards[2] = {{-60, 0, -460}, {60, 0, -460}};
inline constexpr RwInt32 yardRichMoney = 3;

// The records of the stage's script appended to the stage data, and its
// events (reading the record numbers from the stage's whole data); the
// start event runs the script's setup. Nothing for other stages.
void AddStageScriptData(int stage, StageData& data);
void AddStageScriptEvents(int stage, const StageData& data, StageEventTable& events);
// How many enemy records and switch boxes the script adds.
std::size_t StageScriptEnemyCount(int stage);
std::size_t StageScriptSwitchBoxCount(int stage);

} // namespace databuilder
