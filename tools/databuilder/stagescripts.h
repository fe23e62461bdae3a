#pragma once
// The scripted corners of five ordinary stages, off the way to the key and
// the goal (all but stage 14's singles behind the start):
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
//   goes still; and walking up to the two singles who stand behind the
//   pair of partners, the second gives the player its gift (a heart more)
//   and the first is counted among the stage's results;
// - stage 4's lookout, behind the start on the left: a kind-1 enemy on
//   watch, blind to the player until its scene. Walking up to it takes the
//   player: it walks to the lookout's foot and leaps toward it while the
//   view goes round (from on high at the player, onto the lookout's
//   ground, onto the lookout, back to the player, from the player's own
//   eyes, over the player's shoulder), then the view comes back and the
//   lookout takes notice. Beating it gives a spare key to the stage's door
//   and ticks its mission off; near it, the control line says how to jump;
// - stage 8's rider, by the turntable's deck behind the start on the
//   right: walking up to the deck turns its rider to the player (the talk
//   view); while the game's word asks it, the player is taken onto the
//   deck in the rider's place and rides it round through the rider's
//   motions, then is set down before the deck with a flourish before the
//   view comes back.

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/stageone.h"

namespace databuilder
{

inline constexpr int scriptPostStage = 2;
inline constexpr int scriptPlatesStage = 10;
inline constexpr int scriptYardStage = 14;
inline constexpr int scriptLookoutStage = 4;
inline constexpr int scriptRiderStage = 8;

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
constexpr RwInt32 singlesMet = 756;     // walking up to the pair's two singles:
constexpr RwInt32 singlesGift = 757;    // the second's gift,
constexpr RwInt32 singlesResult = 758;  // the first counted in the stage's result
// Stage 4.
constexpr RwInt32 lookSetup = 760; // at the start: the count box, the lookout blind
constexpr RwInt32 lookBlind = 761;
constexpr RwInt32 lookEnter = 762; // the switch box: the walk to the foot
constexpr RwInt32 lookFrom = 763;  // the view from on high at the player
constexpr RwInt32 lookLeap = 764;  // the leap toward the lookout
constexpr RwInt32 lookView = 765;  // the view over the lookout's ground
constexpr RwInt32 lookViewWait = 766;
constexpr RwInt32 lookAtHim = 767; // the view on the lookout, with a notice to it
constexpr RwInt32 lookNotice = 768;
constexpr RwInt32 lookAtWait = 769;
constexpr RwInt32 lookTurn = 770; // the view turns back to the player
constexpr RwInt32 lookTurnWait = 771;
constexpr RwInt32 lookEye = 772; // from the player's own eyes
constexpr RwInt32 lookEyeWait = 773;
constexpr RwInt32 lookOver = 774; // over the player's shoulder
constexpr RwInt32 lookOverWait = 775;
constexpr RwInt32 lookBack = 776;    // the view comes back, the freeze ends
constexpr RwInt32 lookWake = 777;    // the lookout takes notice
constexpr RwInt32 lookMission = 778; // its mission is the one shown
constexpr RwInt32 lookBeaten = 779;  // beaten: the spare key
constexpr RwInt32 lookDone = 780;    // its mission done,
constexpr RwInt32 lookNext = 781;    // the next open one shown
constexpr RwInt32 lookCondition = 782;
constexpr RwInt32 lookBeatenSound = 783;
constexpr RwInt32 lookNear = 784; // the lookout's ground: the jump line
constexpr RwInt32 lookAway = 785;
// Stage 8.
constexpr RwInt32 riderEnter = 790; // the switch box: the talk view on the rider
constexpr RwInt32 riderTalkWait = 791;
constexpr RwInt32 riderBranch = 792; // by the game's word: the ride or the view back
constexpr RwInt32 riderRide = 793;   // the player in the rider's place on the deck
constexpr RwInt32 riderRound = 794;
constexpr RwInt32 riderOff = 795;  // riding on to the end of a motion, then free
constexpr RwInt32 riderDown = 796; // set down before the deck
constexpr RwInt32 riderFlourish = 797;
constexpr RwInt32 riderBack = 798; // the view comes back, the freeze ends
constexpr RwInt32 riderHold = 799; // held in the rider's place a while
constexpr RwInt32 riderHoldWait = 800;
constexpr RwInt32 riderSit = 801; // a last motion there, then set down
constexpr RwInt32 last = 801;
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
// The box before the singles (who stand about z 280), and their types.
inline constexpr RwV3d singlesBoxCentre{-70, 30, 240};
inline constexpr RwV3d singlesBoxSize{120, 100, 40};
inline constexpr RwInt32 singlesResultType = 116;
inline constexpr RwInt32 singlesGiftType = 117;
// Stage 4's lookout: the box that takes the player, where it walks to and
// leaps to, where the lookout stands (facing the player's way in), the
// view's eye on high and the ground the jump line is asked for on.
inline constexpr RwV3d lookoutBoxCentre{-200, 30, -250};
inline constexpr RwV3d lookoutBoxSize{160, 100, 40};
inline constexpr RwV3d lookoutFoot{-200, 0, -320};
inline constexpr RwV3d lookoutLeapTo{-200, 0, -380};
inline constexpr RwV3d lookoutAt{-200, 0, -490};
inline constexpr RwV3d lookoutEye{-40, 150, -300};
inline constexpr RwV3d lookoutGroundCentre{-200, 0, -420};
inline constexpr RwV3d lookoutGroundSize{360, 200, 300};
inline constexpr RwInt32 lookoutMission = 2;     // the stage's second mission line
inline constexpr RwInt32 lookoutControlLine = jumpControlLine; // "Press #3 to jump"
// Stage 8's rider: the box before the turntable's deck, the rider's type
// and the stage word the ride waits for (below it: the ride).
inline constexpr RwV3d riderBoxCentre{300, 30, -190};
inline constexpr RwV3d riderBoxSize{100, 100, 40};
inline constexpr RwV3d riderStepDown{300, 0, -160};
inline constexpr RwInt32 riderType = 106;
inline constexpr RwInt32 riderWordBelow = 1;
inline constexpr RwInt32 riderRoundMs = 2500;

// The records of the stage's script appended to the stage data, and its
// events (reading the record numbers from the stage's whole data); the
// start event runs the script's setup. Nothing for other stages.
void AddStageScriptData(int stage, StageData& data);
void AddStageScriptEvents(int stage, const StageData& data, StageEventTable& events);
// The stage's key item (the spare key the lookout gives).
RwInt32 LookoutSpareKey();
// How many enemy records and switch boxes the script adds.
std::size_t StageScriptEnemyCount(int stage);
std::size_t StageScriptSwitchBoxCount(int stage);

} // namespace databuilder
