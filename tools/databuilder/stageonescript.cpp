#include "tools/databuilder/stageonescript.h"

namespace databuilder
{
using namespace stageonescript;

namespace
{
// Event types and sub-types the sequences use.
constexpr RwInt32 kPlayerCommand = 101;
constexpr RwInt32 kPlayerScripted = 2;
constexpr RwInt32 kScriptedToPose = 5;
constexpr RwInt32 kTimer = 401;
constexpr RwInt32 kTimerOnce = 1;
constexpr RwInt32 kEventCamera = 408;
constexpr RwInt32 kCameraFly = 4;
constexpr RwInt32 kCameraReturn = 3;
constexpr RwInt32 kCameraPan = 13;
constexpr RwInt32 kEventFlag = 415;
constexpr RwInt32 kBranchFlag = 425;
constexpr RwInt32 kEffectTrigger = 492;
// Freeze modes and the camera release.
constexpr RwInt32 kFreeze = 1;
constexpr RwInt32 kUnfreeze = 2;
constexpr RwInt32 kDropEventCamera = 2;

} // namespace

StageEvent ScriptEvent(RwInt32 type, std::initializer_list<RwInt32> p, RwInt32 followUp)
{
    StageEvent e;
    e.type = type;
    RwInt32 i = 0;
    for (RwInt32 value : p)
        e.p[i++] = value;
    e.followUp = followUp;
    return e;
}

void AddStageOneScriptPlaces(StageData& data)
{
    data.cameras.resize(cameraRecord - 1);
    data.cameras.push_back({{cameraEye, cameraPanTo, cameraLookFirst}});
    data.poses.resize(playerPose - 1);
    data.poses.push_back({playerAt, playerFacing});
    data.points.resize(triggerPoint - 1);
    data.points.push_back({effectTriggerAt});
    data.switchBoxes.push_back({cutSceneBoxCentre, cutSceneBoxSize, cutSceneFly, 0});
    data.switchBoxes.push_back({triggerBoxCentre, triggerBoxSize, triggerSet, 0});
}

void AddStageOneScriptEvents(StageEventTable& events)
{
    events.Resize(lastEvent);

    // The cut-scene. Each step waits for what it started: the camera's
    // flight and pan and the player's pose queue their event when done.
    StageEvent fly = ScriptEvent(kEventCamera, {0, kCameraFly, cameraRecord, flightSpeed}, cutScenePan);
    fly.freezeMode = kFreeze;
    events.Set(cutSceneFly, fly);
    events.Set(cutScenePan,
               ScriptEvent(kEventCamera, {0, kCameraPan, cameraRecord, panSpeed}, cutScenePose));
    events.Set(
        cutScenePose,
        ScriptEvent(kPlayerCommand, {0, kPlayerScripted, kScriptedToPose, playerPose}, cutSceneReturn));
    // Processed once the game camera is back: the freeze ends, the event
    // camera goes and the follow-up runs.
    StageEvent back = ScriptEvent(kEventCamera, {0, kCameraReturn}, cutSceneFollowUp);
    back.freezeMode = kUnfreeze;
    back.cameraRelease = kDropEventCamera;
    events.Set(cutSceneReturn, back);
    events.Set(cutSceneFollowUp, ScriptEvent(kBranchFlag, {0, 2}));

    // The trigger: the effect region runs the timed chain's first event.
    events.Set(triggerSet, ScriptEvent(kEffectTrigger, {triggerPoint, chainFirstWait}));

    // The timed chain.
    events.Set(chainFirstWait, ScriptEvent(kTimer, {0, kTimerOnce, firstDelayMs}, chainFlagOff));
    events.Set(chainFlagOff, ScriptEvent(kEventFlag, {0, 0}, chainSecondWait));
    events.Set(chainSecondWait, ScriptEvent(kTimer, {0, kTimerOnce, secondDelayMs}, chainFlagOn));
    events.Set(chainFlagOn, ScriptEvent(kEventFlag, {0, 1}, chainEnd));
    events.Set(chainEnd, ScriptEvent(kBranchFlag, {0, 1}));
}
} // namespace databuilder
