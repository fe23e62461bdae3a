#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/partnerroad.h"

#include "engine/world/rpclump.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stagesetpieces.h"
#include "tools/databuilder/stagegimmicks.h"
#include "tools/databuilder/stageordinarylayout.h"
#include "tools/databuilder/stageobjectkinds.h"
#include "tools/databuilder/stageordinaryobjects.h"
#include "tools/databuilder/stageordinarysky.h"
#include "tools/databuilder/modeleffects.h"
#include "tools/databuilder/stageordinarypieces.h"
#include "tools/databuilder/stagenotices.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/roadpartners.h"
#include "tools/databuilder/stagescripts.h"

#include <algorithm>

namespace databuilder
{

namespace
{

// The way to the goal runs forward from the start (+z, the camera behind);
// each stage puts its coin a little elsewhere, and its goal beyond the key
// door of its layout (stageordinarylayout.h).
constexpr OrdinaryStage stages[] = {
    {2, {0, 60}, {120, 440}},   {4, {20, 70}, {-140, 420}}, {5, {-20, 60}, {200, 460}},
    {7, {0, 80}, {-100, 440}},  {8, {30, 60}, {150, 450}},  {10, {-30, 60}, {60, 420}},
    {11, {0, 50}, {-180, 430}}, {13, {10, 70}, {-60, 460}}, {14, {-10, 70}, {100, 440}},
};

constexpr int liftStage = 13;
constexpr int standbyStage = 14;

// Stage 13's scene plants: a small marker whose child frame "river" places
// the river (the lift gimmick carries the river's root frame), and frames
// aside of the way that place the dry tree and a dirt patch.
RwClump* liftScenePlants()
{
    return AddPlacedFrames(
        BuildBoxModel({-4, 0, -4}, {4, 4, 4}, {90, 120, 200, 255}, nullptr, {"river"}),
        {{dryTreeLabel, dryTreeAt}, {dirtLabel, dirtAt}});
}

// Stage 13's light cones, kinds 0 and 1: a beam along the owner's at axis,
// as long as the manager draws each kind.
RwClump* longCone()
{
    return BuildBoxModel({-10, -10, 0}, {10, 10, 134}, {150, 150, 120, 120}, nullptr);
}

RwClump* shortCone()
{
    return BuildBoxModel({-4, -4, 0}, {4, 4, 43}, {150, 150, 120, 120}, nullptr);
}

} // namespace

std::span<const OrdinaryStage> OrdinaryStages()
{
    return stages;
}

const OrdinaryStage* FindOrdinaryStage(int stage)
{
    const auto at = std::find_if(std::begin(stages), std::end(stages),
                                 [stage](const OrdinaryStage& s) { return s.stage == stage; });
    return at != std::end(stages) ? at : nullptr;
}

std::vector<StageRead> OrdinaryStageReads(int stage, int character)
{
    if (FindOrdinaryStage(stage) == nullptr) return {};
    std::vector<StageRead> reads = StageOneReads(character);
    RemoveRead(reads, "models\\object\\inter\\WoodBox\\int11.dff");
    std::erase_if(reads, [](StageRead& r) { return !AsLaterStageRead(r.entry); });
    // The standby character is made right after the player.
    if (stage == standbyStage && character == 1)
        InsertReadsBefore(reads, "models\\object\\items\\Battery\\it05.dff",
                          {FigureRead("models\\object\\ch00\\ch00.dff"),
                           OwnClips("models\\object\\ch00\\ch00.anm")});
    // Stage 13's spotlight manager reads its cones before the projectiles.
    if (stage == liftStage)
        InsertReadsBefore(reads, "models\\object\\ammo\\bomb\\bomb.dff",
                          {OwnModel("models\\object\\spotlight\\00.dff", longCone),
                           OwnModel("models\\object\\spotlight\\01.dff", shortCone)});
    // The scene plants come after the items' preload, before the enemies;
    // the river label reads stage 13's river and its move.
    if (stage == liftStage)
        InsertReadsBefore(reads, "models\\object\\en01\\en01.dff",
                          {OwnModel("models\\world\\s13_sceneplant.dff", liftScenePlants),
                           FigureRead("models\\river\\river3.dff"),
                           OwnClips("models\\river\\river3.anm"), DryTreeReads()[0],
                           DryTreeReads()[1]});
    if (stage == setPieceStage) AddSetPieceReads(reads);
    AddGateReads(stage, reads);
    AddOrdinaryPieceReads(stage, reads);
    AddGimmickReads(stage, reads);
    AddStageCastReads(stage, reads);
    AddOrdinaryLayoutReads(stage, reads);
    AddOrdinaryObjectReads(stage, reads);
    AddRoadPartnerReads(stage, character, reads);
    AddOrdinarySkyReads(stage, reads);
    AddModelEffectReads(stage, reads);
    AddObjectKindReads(stage, reads);
    return reads;
}

StageData OrdinaryStageData(const OrdinaryStage& stage)
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {{0, 0, 0}, {0, 0, 1}};
    d.hasGoal = true;
    d.goalPose = {{stage.goal[0], 0, stage.goal[1]}, {0, 0, 1}};
    d.cameras.push_back({{{0, 80, -160}, {0, 20, 0}, {0, 80, 160}}});
    // Where the partner the player took along joins at the start event: to
    // the player's left, facing the way it does.
    d.partnerPoses.push_back({{-30, 0, -10}, {0, 0, 1}});
    StageEnemyRecord watcher{};
    watcher.pose = {{ordinaryWatcherAt[0], 0, ordinaryWatcherAt[1]}, {1, 0, 0}};
    watcher.kind = 1;
    d.enemies.push_back(watcher);
    d.pickups.push_back({{stage.coin[0], 10, stage.coin[1]}, 309});
    // The switch box lies across the way just before the goal.
    const float h = ordinaryGoalBoxHalf;
    d.switchBoxes.push_back({{stage.goal[0], 0, stage.goal[1] - h},
                             {4 * h, 2 * h, 2 * h},
                             OrdinaryStageEvent::goal,
                             0});
    if (stage.stage == setPieceStage) AddSetPieceStageData(d);
    AddOrdinaryPieceData(stage.stage, d);
    AddGimmickData(stage.stage, d);
    AddStageCastData(stage.stage, d);
    AddOrdinaryLayoutData(stage.stage, d);
    AddOrdinaryObjectData(stage.stage, d);
    AddObjectKindData(stage.stage, d);
    AddRoadPartnerData(stage.stage, d);
    AddGateStageData(stage.stage, d);
    AddStageScriptData(stage.stage, d);
    return d;
}

StageEventTable OrdinaryStageEvents(int stage)
{
    using namespace OrdinaryStageEvent;
    StageEventTable events;
    StageEvent e;
    e.keyA = 410; // the start event
    e.type = 101; // the partner call: the player appears
    e.p[1] = 5;
    e.simultaneous = title;
    events.Set(start, e);

    e = StageEvent{};
    e.type = 101; // the stage-clear walk to the goal pose
    e.p[1] = 1;
    e.followUp = camera;
    events.Set(goal, e);

    e = StageEvent{};
    e.type = 408; // the stage-clear camera (the music stops)
    e.p[1] = 5;
    e.followUp = stageClear;
    events.Set(camera, e);

    e = StageEvent{};
    e.type = 460; // the stage-clear screen, which hands over to the ranking
    e.p[0] = 34;
    events.Set(stageClear, e);

    e = StageEvent{};
    e.type = 460; // the stage's title card, and the HUD once it is gone
    e.p[0] = 27;
    events.Set(title, e);
    AddOrdinaryPieceEvents(stage, events);
    AddOrdinaryObjectEvents(stage, events);
    AddObjectKindEvents(stage, events);
    AddResidentNoticeEvents(stage, goal, events);
    AddPartnerUnlockEvents(stage, goal, events);
    return events;
}

std::string OrdinaryStageDescription(int stage, int character)
{
    std::string text = SampleStageDescription(stage);
    if (stage == liftStage)
        text += StageDescriptionLineText(StageKeyword::normal, {"474"}) + "\r\n" +
                StageDescriptionLineText(StageKeyword::scenePlant, {}) + "\r\n";
    if (stage == setPieceStage) text += SetPieceDescriptionLines();
    text += GateDescriptionLines(stage);
    text += OrdinaryPieceDescriptionLines(stage);
    text += GimmickDescriptionLines(stage);
    text += ObjectKindDescriptionLines(stage);
    text += RoadPartnerDescriptionLines(stage, character);
    text += StageCastDescriptionLines(stage);
    text += OrdinarySkyDescriptionLine(stage);
    return text;
}

bool AddOrdinaryStagePacks(std::vector<PackContents>& packs, std::string& error)
{
    const std::string standbyClips = StandbyClipTable();
    for (const OrdinaryStage& stage : stages)
    {
        StageOwnData own;
        own.stage = stage.stage;
        own.description = OrdinaryStageDescription(stage.stage);
        own.stageData = OrdinaryStageData(stage).Write();
        own.worlds = OrdinaryLayoutWorlds(stage.stage);
        StageEventTable events = OrdinaryStageEvents(stage.stage);
        AddStageCastEvents(stage.stage, OrdinaryStageData(stage), events);
        AddRoadPartnerEvents(stage.stage, OrdinaryStageData(stage), events);
        if (stage.stage == setPieceStage) AddSetPieceEvents(events, OrdinaryStageEvent::title);
        AddGateEvents(stage.stage, events);
        AddStageScriptEvents(stage.stage, OrdinaryStageData(stage), events);
        AddGimmickEvents(stage.stage, OrdinaryStageData(stage), events);
        own.events = events.Write();
        AddOrdinaryPieceFiles(stage.stage, own.files);
        if (stage.stage == setPieceStage) AddSetPieceFiles(own.files);
        AddStageCastFiles(stage.stage, own.files);
        AddOrdinaryObjectFiles(stage.stage, own.files);
        AddObjectKindFiles(stage.stage, own.files);
        AddRoadPartnerFiles(stage.stage, own.files);
        if (stage.stage == standbyStage)
            own.files.push_back({"models\\object\\ch00\\ch00.anc",
                                 Bytes(standbyClips.begin(), standbyClips.end())});
        for (int character = 1; character <= 2; ++character)
        {
            PackContents pack;
            const std::vector<StageRead> reads = OrdinaryStageReads(stage.stage, character);
            own.description = OrdinaryStageDescription(stage.stage, character);
            if (!StagePackFromStageOne(character, reads, own, pack, error))
            {
                error = "stage " + std::to_string(stage.stage) + ": " + error;
                return false;
            }
            packs.push_back(std::move(pack));
        }
    }
    return true;
}

bool WriteOrdinaryStageLooseFiles(const std::filesystem::path& out, std::string& error)
{
    for (const OrdinaryStage& stage : stages)
        if (!WriteStageMusic(out, stage.stage, error)) return false;
    return true;
}

} // namespace databuilder
