#include "tools/databuilder/stagescripts.h"

#include "tools/databuilder/stageonescript.h"
#include "tools/databuilder/stageordinarylayout.h"

#include <algorithm>
#include <initializer_list>

namespace databuilder
{
using namespace StageScriptEvent;

namespace
{
// The event types the scripts use.
constexpr RwInt32 kTimer = 401;
constexpr RwInt32 kArmSwitch = 402;
constexpr RwInt32 kTriggerBox = 403;
constexpr RwInt32 kEventCamera = 408;
constexpr RwInt32 kCountBox = 411;
constexpr RwInt32 kMusic = 413;
constexpr RwInt32 kEnemyCommand = 414;
constexpr RwInt32 kWatch = 422;
constexpr RwInt32 kEnemyGroup = 424;
constexpr RwInt32 kBranchFlag = 425;
constexpr RwInt32 kBranch = 426;
constexpr RwInt32 kVibration = 441;
constexpr RwInt32 kShake = 442;
constexpr RwInt32 kStageEffect = 458;
constexpr RwInt32 kActivity = 477;
constexpr RwInt32 kAwarenessInBox = 484;
constexpr RwInt32 kSound = 485;
constexpr RwInt32 kEventGroup = 487;
constexpr RwInt32 kBlock = 498;
constexpr RwInt32 kPlayerDown = 702;
constexpr RwInt32 kPlayerCommand = 101;
constexpr RwInt32 kPartnerGift = 495;
constexpr RwInt32 kPartnerResult = 707;
constexpr RwInt32 kStageWordBranch = 472;
constexpr RwInt32 kMission = 480;
constexpr RwInt32 kSpecialCondition = 497;
constexpr RwInt32 kControlLine = 701;
constexpr RwInt32 kFirstOpenMission = 706;

// Player commands: scripted control (sub-type 2) by mode, and the key
// message (sub-type 4).
constexpr RwInt32 kScripted = 2;
constexpr RwInt32 kWalkToPoint = 1;
constexpr RwInt32 kLeapToPoint = 4;
constexpr RwInt32 kSitOut = 6;    // the actor's matrix through a motion
constexpr RwInt32 kHoldOn = 7;    // the actor's matrix in a motion that does not end
constexpr RwInt32 kRideOut = 8;   // the actor's matrix through a motion, then free
constexpr RwInt32 kTakeActor = 9; // the actor's matrix until the next command
constexpr RwInt32 kFlourish = 10; // a motion of the player's own, then free
constexpr RwInt32 kToPose = 5;    // set at a pose, free at once
constexpr RwInt32 kGiveKey = 4;
// Enemy commands without a reaction.
constexpr RwInt32 kAwareness = 1;
constexpr RwInt32 kNotice = 3;
// A mission line selected (the one shown), or marked done.
constexpr RwInt32 kMissionSelect = 0;
constexpr RwInt32 kMissionDone = 1;

// Camera sub-types.
constexpr RwInt32 kCameraReturn = 3;
constexpr RwInt32 kCameraView = 8;
constexpr RwInt32 kCameraBehindPlayer = 18;
constexpr RwInt32 kCameraOverPlayerOnPoint = 10;
constexpr RwInt32 kCameraOverPlayerOnEnemy = 11;
constexpr RwInt32 kCameraFromRecord = 1;
constexpr RwInt32 kCameraRecordOnEnemy = 2;
constexpr RwInt32 kCameraPlayersEyes = 6;
constexpr RwInt32 kCameraRetarget = 7;
constexpr RwInt32 kCameraOverPlayer = 9;
constexpr RwInt32 kCameraRecordOnPlayer = 14;
constexpr RwInt32 kCameraTalk = 17;
// Enemy commands: a reaction (sub-type 2) of mode 2 that turns the enemy
// to face the player (101), or of mode 7 that leaps from a pose to a pose
// in a state of the kind's machine (kind 1's first: the machine's walks
// have no speed to step with, a leap needs none).
constexpr RwInt32 kReaction = 2;
constexpr RwInt32 kReactionFace = 2;
constexpr RwInt32 kFacePlayer = 101;
constexpr RwInt32 kReactionLeap = 7;
constexpr RwInt32 kIdleState = 1;

constexpr RwInt32 kFreeze = 1;
constexpr RwInt32 kUnfreeze = 2;
constexpr RwInt32 kDropEventCamera = 2;

// Sounds of the stage's set: a call, a click, the alarm, a fanfare.
constexpr RwInt32 kCallSound = 10004;
constexpr RwInt32 kClickSound = 10002;
constexpr RwInt32 kAlarmSound = 10005;
constexpr RwInt32 kFanfareSound = 10008;

StageEvent with(StageEvent e, std::initializer_list<RwInt32> simultaneous)
{
    RwInt32 i = 0;
    for (RwInt32 n : simultaneous)
    {
        if (i == 0)
            e.simultaneous = n;
        else
            e.moreSimultaneous[i - 1] = n;
        ++i;
    }
    return e;
}

// The view back to the player's camera, the freeze ended and the event
// camera let go: how every scripted corner ends its scene.
StageEvent viewBack(RwInt32 followUp = 0)
{
    StageEvent back = ScriptEvent(kEventCamera, {0, kCameraReturn}, followUp);
    back.freezeMode = kUnfreeze;
    back.cameraRelease = kDropEventCamera;
    return back;
}

RwInt32 number(std::size_t size, std::size_t fromEnd)
{
    return static_cast<RwInt32>(size - fromEnd + 1);
}

// The script's records come last in the stage data: the record numbers
// are counted back from each list's end.
struct PostRecords
{
    RwInt32 post, sentryA, sentryB, activity, countBox, lightPose;
};
PostRecords postRecords(const StageData& d)
{
    return {number(d.points.size(), 1),        number(d.enemies.size(), 2),
            number(d.enemies.size(), 1),       number(d.activityBoxes.size(), 1),
            number(d.enemyCountBoxes.size(), 1), number(d.poses.size(), 1)};
}
struct PlatesRecords
{
    RwInt32 rightPlate, wall, lightPose, view;
};
PlatesRecords platesRecords(const StageData& d)
{
    return {number(d.switchBoxes.size(), 1), number(d.triggerBoxes.size(), 1),
            number(d.poses.size(), 1), number(d.cameras.size(), 1)};
}
struct YardRecords
{
    RwInt32 guardA, guardB, activity, countBox, leapFrom, leapTo;
};
YardRecords yardRecords(const StageData& d)
{
    return {number(d.enemies.size(), 2),        number(d.enemies.size(), 1),
            number(d.activityBoxes.size(), 1),  number(d.enemyCountBoxes.size(), 1),
            number(d.poses.size(), 2),          number(d.poses.size(), 1)};
}

StageEnemyRecord sentry(const RwV3d& at)
{
    StageEnemyRecord r{};
    // Facing across the post, toward each other.
    r.pose = {at, {at.x < 0 ? 1.0f : -1.0f, 0, 0}};
    r.kind = 1;
    return r;
}

// Held out of play until an event brings the box's enemies in.
StageActivityBox dormantBox(const RwV3d& centre, float halfX, float halfZ)
{
    return {{centre.x + halfX, 60, centre.z + halfZ}, {centre.x - halfX, -20, centre.z - halfZ}, 0};
}

// The start event's first free simultaneous slot runs the setup.
void runAtStart(StageEventTable& events, RwInt32 setup)
{
    StageEvent* start = events.Find(1);
    if (start == nullptr) return;
    auto slot = std::find(std::begin(start->moreSimultaneous), std::end(start->moreSimultaneous), 0);
    if (slot != std::end(start->moreSimultaneous)) *slot = setup;
}

void postData(StageData& d)
{
    d.points.push_back({postAt});
    d.enemies.push_back(sentry(postSentries[0]));
    d.enemies.push_back(sentry(postSentries[1]));
    d.activityBoxes.push_back(dormantBox({0, 0, postSentries[0].z}, 110, 40));
    StageEnemyCountBox box{};
    box.centre = {0, 0, -420};
    box.size = {320, 200, 220};
    box.oneShot = 1;
    box.event = postBeaten;
    d.enemyCountBoxes.push_back(box);
    d.poses.push_back({{postAt.x, 40, postAt.z}, {0, 0, -1}});
    d.switchBoxes.push_back({postBoxCentre, postBoxSize, postEnter, 0});
}

void postEvents(const StageData& d, StageEventTable& events)
{
    const PostRecords r = postRecords(d);
    StageEvent enter = ScriptEvent(kEventCamera, {0, kCameraOverPlayerOnPoint, r.post}, postWake);
    enter.freezeMode = kFreeze;
    events.Set(postEnter, enter);
    events.Set(postWake, with(ScriptEvent(kSound, {kCallSound}, postLook), {postWakeBox}));
    events.Set(postWakeBox, ScriptEvent(kActivity, {r.activity, 1}));
    events.Set(postLook, ScriptEvent(kEventCamera, {0, kCameraOverPlayerOnEnemy, r.sentryA, 10},
                                postTurn));
    events.Set(postTurn, with(ScriptEvent(kEnemyCommand, {r.sentryA, kReaction, kReactionFace,
                                                     kFacePlayer},
                                     postRumble),
                              {postTurnB}));
    events.Set(postTurnB,
               ScriptEvent(kEnemyCommand, {r.sentryB, kReaction, kReactionFace, kFacePlayer}));
    events.Set(postRumble, with(ScriptEvent(kShake, {0, 4, 700}, postWait), {postRumblePad}));
    events.Set(postRumblePad, ScriptEvent(kVibration, {0, 1}));
    events.Set(postWait, ScriptEvent(kTimer, {0, 1, 900}, postBack));
    events.Set(postBack, viewBack(postGuard));
    // Its box event runs once no sentry stands in the box.
    events.Set(postGuard, ScriptEvent(kCountBox, {r.countBox}));
    events.Set(postBeaten, with(ScriptEvent(kStageEffect, {postLightEffect, 1, r.lightPose, 1}),
                                {postBeatenSound}));
    events.Set(postBeatenSound, ScriptEvent(kSound, {kFanfareSound}));
}

void platesData(StageData& d)
{
    d.switchBoxes.push_back({platesAt[0], {60, 100, 60}, platesLeft, 0});
    d.switchBoxes.push_back({platesAt[1], {60, 100, 60}, platesRight, 0});
    d.triggerBoxes.push_back({platesWallCentre, platesWallSize});
    d.areas.push_back({platesRoom, platesRoomLeft, platesRoomCentre, {400, 200, 120}});
    d.poses.push_back({{platesRoomCentre.x, 30, platesRoomCentre.z}, {0, 0, 1}});
    // A view from high at the side onto the wall (eye, unused, look).
    d.cameras.push_back({{{320, 160, -250}, {0, 0, 0}, platesWallCentre}});
}

void platesEvents(const StageData& d, StageEventTable& events)
{
    const PlatesRecords r = platesRecords(d);
    events.Set(platesSetup, with(ScriptEvent(kTriggerBox, {r.wall, 1}),
                                 {platesGroup, platesDisarmRight, platesAlarm}));
    events.Set(platesGroup, ScriptEvent(kEventGroup, {platesOpen, platesLeft, platesRight}));
    // The second plate answers only once the first has been pressed.
    events.Set(platesDisarmRight, ScriptEvent(kArmSwitch, {r.rightPlate, 0}));
    events.Set(platesArmRight, ScriptEvent(kArmSwitch, {r.rightPlate, 1}));
    events.Set(platesAlarm, ScriptEvent(kTimer, {0, 2, platesAlarmMs}, platesAlarmSound));
    events.Set(platesAlarmSound, ScriptEvent(kSound, {kAlarmSound}));
    events.Set(platesLeft, with(ScriptEvent(kSound, {kClickSound}), {platesArmRight}));
    events.Set(platesRight, ScriptEvent(kSound, {kClickSound}));
    // The wall goes while the view is on it; then the view is put back
    // behind the player.
    StageEvent open = with(ScriptEvent(kTriggerBox, {r.wall, 0}, platesWatch),
                           {platesView, platesQuiet, platesShake});
    open.freezeMode = kFreeze;
    events.Set(platesOpen, open);
    events.Set(platesView, ScriptEvent(kEventCamera, {0, kCameraView, r.view}));
    events.Set(platesWatch, ScriptEvent(kTimer, {0, 1, 1200}, platesBehind));
    StageEvent behind = ScriptEvent(kEventCamera, {0, kCameraBehindPlayer});
    behind.freezeMode = kUnfreeze;
    behind.cameraRelease = kDropEventCamera;
    events.Set(platesBehind, behind);
    events.Set(platesQuiet, ScriptEvent(kBlock, {0, platesAlarmSound}));
    events.Set(platesShake, ScriptEvent(kShake, {0, 3, 500}));
    events.Set(platesRoom, with(ScriptEvent(kStageEffect, {postLightEffect, 1, r.lightPose, 1}),
                                {platesRoomSound}));
    events.Set(platesRoomSound, ScriptEvent(kSound, {kFanfareSound}));
    events.Set(platesRoomLeft, ScriptEvent(kStageEffect, {postLightEffect, 0}));
    runAtStart(events, platesSetup);
}

void yardData(StageData& d)
{
    d.enemies.push_back(sentry(yardGuards[0]));
    d.enemies.push_back(sentry(yardGuards[1]));
    d.activityBoxes.push_back(dormantBox({0, 0, yardGuards[0].z}, 100, 40));
    StageEnemyCountBox box{};
    box.centre = yardCentre;
    box.size = {360, 200, 240};
    box.event = 0; // the box gives the group its ground, and counts nothing
    box.wantedA = -1;
    d.enemyCountBoxes.push_back(box);
    // Where the first guard leaps from and to.
    d.poses.push_back({yardGuards[0], {1, 0, 0}});
    d.poses.push_back({yardCentre, {0, 0, 1}});
    d.areas.push_back({yardEnter, yardLeave, {yardCentre.x, 0, yardCentre.z + 60}, {300, 200, 140}});
    d.switchBoxes.push_back({singlesBoxCentre, singlesBoxSize, singlesMet, 0});
}

void yardEvents(const StageData& d, StageEventTable& events)
{
    const YardRecords r = yardRecords(d);
    events.Set(yardSetup, with(ScriptEvent(kCountBox, {r.countBox}),
                               {yardGroup, yardRichWatch, yardDownSet}));
    // Guards felled in the yard come back while the player stays about.
    events.Set(yardGroup, ScriptEvent(kEnemyGroup, {r.countBox, r.guardA, r.guardB}));
    events.Set(yardRichWatch, ScriptEvent(kWatch, {0, 3, yardRichMoney, yardRich}));
    events.Set(yardDownSet, ScriptEvent(kPlayerDown, {yardPlayerDown}));
    // The first entry wakes the guards; later ones only rouse them.
    events.Set(yardEnter, ScriptEvent(kBranch, {0, yardFirst, yardAgain}));
    // The guards come into play before the first leaps out into the yard's
    // middle; the view comes back once it has framed him.
    StageEvent first = ScriptEvent(kEventCamera, {0, kCameraOverPlayerOnEnemy, r.guardA, 10}, yardBack);
    first.freezeMode = kFreeze;
    events.Set(yardFirst, with(first, {yardWake, yardOnce, yardStep}));
    events.Set(yardWake, ScriptEvent(kActivity, {r.activity, 1}));
    events.Set(yardOnce, ScriptEvent(kBranchFlag, {0, 2}));
    events.Set(yardStep, ScriptEvent(kEnemyCommand, {r.guardA, kReaction, kReactionLeap, r.leapFrom,
                                                r.leapTo, kIdleState}));
    events.Set(yardBack, viewBack());
    events.Set(yardAgain, ScriptEvent(kAwarenessInBox, {r.countBox, 1}));
    events.Set(yardLeave, ScriptEvent(kAwarenessInBox, {r.countBox, 0}));
    events.Set(yardRich, with(ScriptEvent(kMusic, {0, 1}), {yardRichSound}));
    events.Set(yardRichSound, ScriptEvent(kSound, {kFanfareSound}));
    events.Set(yardPlayerDown, ScriptEvent(kVibration, {0, 0}));
    events.Set(singlesMet,
               with(ScriptEvent(kSound, {kFanfareSound}), {singlesGift, singlesResult}));
    events.Set(singlesGift, ScriptEvent(kPartnerGift, {0, singlesGiftType}));
    events.Set(singlesResult, ScriptEvent(kPartnerResult, {0, singlesResultType}));
    runAtStart(events, yardSetup);
}

struct LookoutRecords
{
    RwInt32 foot, leapTo, lookout, countBox, view;
};
LookoutRecords lookoutRecords(const StageData& d)
{
    return {number(d.points.size(), 2), number(d.points.size(), 1), number(d.enemies.size(), 1),
            number(d.enemyCountBoxes.size(), 1), number(d.cameras.size(), 1)};
}

void lookoutData(StageData& d)
{
    d.points.push_back({lookoutFoot});
    d.points.push_back({lookoutLeapTo});
    StageEnemyRecord r{};
    r.pose = {lookoutAt, {0, 0, 1}};
    r.kind = 1;
    d.enemies.push_back(r);
    StageEnemyCountBox box{};
    box.centre = {lookoutAt.x, 0, lookoutAt.z + 30};
    box.size = {300, 200, 240};
    box.oneShot = 1;
    box.event = lookBeaten;
    d.enemyCountBoxes.push_back(box);
    // Eye on high to the side, looking over the lookout's ground.
    d.cameras.push_back({{lookoutEye, {lookoutAt.x, 20, lookoutAt.z}, lookoutAt}});
    d.areas.push_back({lookNear, lookAway, lookoutGroundCentre, lookoutGroundSize});
    d.switchBoxes.push_back({lookoutBoxCentre, lookoutBoxSize, lookEnter, 0});
}

// Each view of the round holds for a moment before the next: a timer
// beside it moves the round on, whether or not the view has arrived.
StageEvent held(RwInt32 wait, StageEvent camera)
{
    return with(camera, {wait});
}

void lookoutEvents(const StageData& d, StageEventTable& events)
{
    const LookoutRecords r = lookoutRecords(d);
    events.Set(lookSetup, with(ScriptEvent(kCountBox, {r.countBox}), {lookBlind}));
    // Blind until its scene: a player walking by is not set upon.
    events.Set(lookBlind, ScriptEvent(kEnemyCommand, {r.lookout, kAwareness, 0}));
    StageEvent enter = with(
        ScriptEvent(kPlayerCommand, {0, kScripted, kWalkToPoint, r.foot}, lookLeap), {lookFrom});
    enter.freezeMode = kFreeze;
    events.Set(lookEnter, enter);
    events.Set(lookFrom, ScriptEvent(kEventCamera, {0, kCameraRecordOnPlayer, r.view}));
    events.Set(lookLeap,
               ScriptEvent(kPlayerCommand, {0, kScripted, kLeapToPoint, r.leapTo}, lookView));
    events.Set(lookView,
               held(lookViewWait, ScriptEvent(kEventCamera, {0, kCameraFromRecord, r.view})));
    events.Set(lookViewWait, ScriptEvent(kTimer, {0, 1, 1000}, lookAtHim));
    events.Set(lookAtHim,
               with(ScriptEvent(kEventCamera, {0, kCameraRecordOnEnemy, r.view, r.lookout}),
                    {lookNotice, lookAtWait}));
    events.Set(lookNotice, ScriptEvent(kEnemyCommand, {r.lookout, kNotice}));
    events.Set(lookAtWait, ScriptEvent(kTimer, {0, 1, 1000}, lookTurn));
    events.Set(lookTurn, held(lookTurnWait, ScriptEvent(kEventCamera, {0, kCameraRetarget, 0})));
    events.Set(lookTurnWait, ScriptEvent(kTimer, {0, 1, 700}, lookEye));
    events.Set(lookEye, held(lookEyeWait, ScriptEvent(kEventCamera, {0, kCameraPlayersEyes})));
    events.Set(lookEyeWait, ScriptEvent(kTimer, {0, 1, 700}, lookOver));
    events.Set(lookOver, held(lookOverWait, ScriptEvent(kEventCamera, {0, kCameraOverPlayer})));
    events.Set(lookOverWait, ScriptEvent(kTimer, {0, 1, 600}, lookBack));
    events.Set(lookBack, with(viewBack(), {lookWake, lookMission}));
    events.Set(lookWake, ScriptEvent(kEnemyCommand, {r.lookout, kAwareness, 1}));
    events.Set(lookMission, ScriptEvent(kMission, {lookoutMission, kMissionSelect}));
    // Marked done, the mission is no longer the one shown: the first open
    // one takes its place.
    events.Set(lookBeaten, with(ScriptEvent(kPlayerCommand, {0, kGiveKey, LookoutSpareKey()}),
                                {lookDone, lookNext, lookCondition, lookBeatenSound}));
    events.Set(lookDone, ScriptEvent(kMission, {lookoutMission, kMissionDone}));
    events.Set(lookNext, ScriptEvent(kFirstOpenMission, {}));
    events.Set(lookCondition, ScriptEvent(kSpecialCondition, {}));
    events.Set(lookBeatenSound, ScriptEvent(kSound, {kFanfareSound}));
    events.Set(lookNear, ScriptEvent(kControlLine, {lookoutControlLine, 1}));
    events.Set(lookAway, ScriptEvent(kControlLine, {lookoutControlLine, 0}));
    runAtStart(events, lookSetup);
}

void riderData(StageData& d)
{
    d.switchBoxes.push_back({riderBoxCentre, riderBoxSize, riderEnter, 0});
    // Where the player steps down: clear of the rider's body, facing back
    // the way in.
    d.poses.push_back({riderStepDown, {0, 0, 1}});
}

void riderEvents(const StageData& d, StageEventTable& events)
{
    const RwInt32 stepDown = number(d.poses.size(), 1);
    StageEvent enter =
        with(ScriptEvent(kEventCamera, {0, kCameraTalk, riderType}), {riderTalkWait});
    enter.freezeMode = kFreeze;
    events.Set(riderEnter, enter);
    events.Set(riderTalkWait, ScriptEvent(kTimer, {0, 1, 1500}, riderBranch));
    // Word 2 below the value: the ride; else only the view back.
    events.Set(riderBranch,
               ScriptEvent(kStageWordBranch, {0, 1, riderWordBelow, riderBack, riderRide}));
    // The rider's matrix carries the player round with the deck until the
    // next command takes the player over.
    events.Set(riderRide,
               ScriptEvent(kPlayerCommand, {0, kScripted, kTakeActor, riderType}, riderRound));
    events.Set(riderRound, ScriptEvent(kTimer, {0, 1, riderRoundMs}, riderOff));
    events.Set(riderOff,
               ScriptEvent(kPlayerCommand, {0, kScripted, kRideOut, riderType}, riderHold));
    // This motion has no end of its own: the timer beside it moves on.
    events.Set(riderHold, with(ScriptEvent(kPlayerCommand, {0, kScripted, kHoldOn, riderType}),
                               {riderHoldWait}));
    events.Set(riderHoldWait, ScriptEvent(kTimer, {0, 1, 1200}, riderSit));
    events.Set(riderSit,
               ScriptEvent(kPlayerCommand, {0, kScripted, kSitOut, riderType}, riderDown));
    // Left in the rider's place the player would stand in its body, held.
    events.Set(riderDown,
               ScriptEvent(kPlayerCommand, {0, kScripted, kToPose, stepDown}, riderFlourish));
    events.Set(riderFlourish, ScriptEvent(kPlayerCommand, {0, kScripted, kFlourish}, riderBack));
    events.Set(riderBack, viewBack());
}
} // namespace

RwInt32 LookoutSpareKey()
{
    const OrdinaryLayout* layout = FindOrdinaryLayout(scriptLookoutStage);
    return layout != nullptr ? layout->key : 0;
}

void AddStageScriptData(int stage, StageData& data)
{
    if (stage == scriptLookoutStage) lookoutData(data);
    if (stage == scriptRiderStage) riderData(data);
    if (stage == scriptPostStage) postData(data);
    if (stage == scriptPlatesStage) platesData(data);
    if (stage == scriptYardStage) yardData(data);
}

void AddStageScriptEvents(int stage, const StageData& data, StageEventTable& events)
{
    if (stage == scriptPostStage) postEvents(data, events);
    if (stage == scriptPlatesStage) platesEvents(data, events);
    if (stage == scriptYardStage) yardEvents(data, events);
    if (stage == scriptLookoutStage) lookoutEvents(data, events);
    if (stage == scriptRiderStage) riderEvents(data, events);
}

std::size_t StageScriptEnemyCount(int stage)
{
    return stage == scriptPostStage || stage == scriptYardStage ? 2
           : stage == scriptLookoutStage                        ? 1
                                                                : 0;
}

std::size_t StageScriptSwitchBoxCount(int stage)
{
    switch (stage)
    {
        case scriptPostStage:
        case scriptLookoutStage:
        case scriptRiderStage:
        case scriptYardStage:
            return 1;
        case scriptPlatesStage:
            return 2;
        default:
            return 0;
    }
}

} // namespace databuilder
