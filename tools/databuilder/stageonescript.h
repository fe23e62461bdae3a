#pragma once
// Stage 1's scripted sequences, in a corner behind the start on the left, away
// from the coin, the wood box and the fighter:
// - a cut-scene: a switch box freezes the player and the enemies, brings the
//   letterbox bars in, flies the event camera to the first point of camera
//   record 2 looking at its third, pans the view to its second, puts the
//   player at pose 2, returns the camera to the game's, releases everything
//   and goes on to its follow-up (the branch flag cleared);
// - a trigger: a second switch box sets an effect trigger (an event gimmick)
//   further on, which starts the timed chain when the player walks into it;
// - a timed chain: half a second on the event flag is cleared, a second
//   after that it is set again and the branch flag comes back.
// The placement data adds no reads of the pack stream: the stage's pack
// trace is unchanged.

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"

#include <initializer_list>

namespace databuilder
{
namespace stageonescript
{
// The records the sequences add to the stage data, 1-based as events name
// them (the follower's pose is pose 1).
inline constexpr RwInt32 cameraRecord = 2;
inline constexpr RwInt32 playerPose = 2;
inline constexpr RwInt32 triggerPoint = 1;
// The camera record's points: the eye's place, where the view pans to and
// where it looks first.
inline constexpr RwV3d cameraEye{-40, 60, -340};
inline constexpr RwV3d cameraPanTo{-320, 10, -400};
inline constexpr RwV3d cameraLookFirst{-150, 10, -400};
// The pose the cut-scene puts the player in, facing the trigger.
inline constexpr RwV3d playerAt{-240, 0, -400};
inline constexpr RwV3d playerFacing{-1, 0, 0};
// The two switch boxes (centre and full size) and the effect trigger's point.
inline constexpr RwV3d cutSceneBoxCentre{-150, 10, -400};
inline constexpr RwV3d cutSceneBoxSize{80, 40, 80};
inline constexpr RwV3d triggerBoxCentre{-330, 10, -400};
inline constexpr RwV3d triggerBoxSize{40, 40, 80};
inline constexpr RwV3d effectTriggerAt{-420, 0, -400};
// The event camera's flight speed, and the pan's: the pan's eye travels only
// the last few units onto the first point (the flight ends within its arrive
// distance of it), slowly enough for the view to have turned when it ends.
inline constexpr RwInt32 flightSpeed = 200;
inline constexpr RwInt32 panSpeed = 4;
// The timed chain's two delays.
inline constexpr RwInt32 firstDelayMs = 500;
inline constexpr RwInt32 secondDelayMs = 1000;

// The event numbers, after the start event and the follower's two.
enum Event : RwInt32
{
    cutSceneFly = 4,  // 408/4: freezes; the camera flies to the eye
    cutScenePan,      // 408/13: the view pans to the second point
    cutScenePose,     // 101/2 mode 5: the player to pose 2
    cutSceneReturn,   // 408/3: back to the game camera; releases all
    cutSceneFollowUp, // 425: the branch flag cleared
    triggerSet,       // 492: the effect trigger at the point
    chainFirstWait,   // 401: once, after the first delay
    chainFlagOff,     // 415: the event flag cleared
    chainSecondWait,  // 401: once, after the second delay
    chainFlagOn,      // 415: the event flag set
    chainEnd,         // 425: the branch flag set again
    lastEvent = chainEnd
};
} // namespace stageonescript

// The camera record, pose, switch boxes and point the sequences use.
void AddStageOneScriptPlaces(StageData& data);

// The sequences' events; the table grows to hold them.
void AddStageOneScriptEvents(StageEventTable& events);

// An event record of the scripts: its type, its first parameters in order and
// its follow-up.
StageEvent ScriptEvent(RwInt32 type, std::initializer_list<RwInt32> p, RwInt32 followUp = 0);
} // namespace databuilder
