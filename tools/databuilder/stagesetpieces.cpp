#include "tools/databuilder/stagesetpieces.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwvector.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stageobjectkinds.h"

#include <cmath>

namespace databuilder
{

namespace
{

constexpr const char* doorModel = "models\\object\\special\\44\\44.dff";
constexpr const char* doorAnimation = "models\\object\\special\\44\\44.anm";
constexpr const char* turntableModel = "models\\object\\special\\08\\08.dff";
constexpr const char* turntableAnimation = "models\\object\\special\\08\\08.anm";
constexpr const char* bombModel = "models\\object\\special\\19\\19.dff";
constexpr const char* riderModel = "models\\object\\ch06\\ch06.dff";
constexpr const char* riderClips = "models\\object\\ch06\\ch06.anm";
constexpr const char* riderClipTable = "models\\object\\ch06\\ch06.anc";

// The door lifts its leaf this high over its second of animation.
constexpr float doorLift = 200;
// The turntable's cycle: the deck turns once round in it, a key every sixth.
constexpr float turntableCycle = 8.3333f;
constexpr int turntableKeys = 7;
// Where the game stands the turntable's model, and how it turns it: a
// quarter turn of the matrix and a half turn of the frame about the
// vertical.
constexpr RwV3d turntablePlace{772.18f, 112.0f, 243.29f};

RwClump* door()
{
    // The leaf across the way, 60 high, and its solid shape.
    return PartModel({-setPieceDoorHalfWidth, 0, -setPieceDoorHalfDepth},
                     {setPieceDoorHalfWidth, 60, setPieceDoorHalfDepth}, {150, 110, 70, 255},
                     "leaf", true);
}

RwAnimation* doorLifting()
{
    return PartSlide(1.0f, 0.0f, doorLift, 3);
}

RwClump* turntable()
{
    return TurntableModel();
}

RwAnimation* deckTurning()
{
    return DeckTurningAbout(setPieceDeckCentre);
}

RwClump* bomb()
{
    RwClump* clump = BuildBoxModel({-8, 0, -8}, {8, 16, 8}, {200, 40, 40, 255}, nullptr);
    if (clump == nullptr) return nullptr;
    // The bomb stands where its model's frame puts it.
    RwFrame* frame = RwClumpGetFrame(clump);
    RwFrameTranslate(frame, &setPieceBombAt, rwCOMBINEREPLACE);
    return clump;
}

constexpr const char* gateModel = "models\\object\\special\\10\\10.dff";
constexpr const char* gateAnimation = "models\\object\\special\\10\\10.anm";
// The cage rises this far to let the player in.
constexpr float gateLift = 200;

RwColorRGBA gateRgba()
{
    return {static_cast<RwUInt8>(gateColour >> 16), static_cast<RwUInt8>(gateColour >> 8),
            static_cast<RwUInt8>(gateColour), 255};
}

RwClump* gate()
{
    // The game stands the model's frame 21 over the floor: the cage reaches
    // down to it.
    return PartModel({-gateHalf, -gatePlace.y, -gateHalf},
                     {gateHalf, gateHeight - gatePlace.y, gateHalf}, gateRgba(), "cage");
}

// Its first second closes it (the cage comes down), its second opens it.
RwAnimation* gateMoving()
{
    return PartAnimation(
        3, 2.0f, {0, 0, 0},
        [](int key) {
            return RwV3d{0, key == 1 ? 0.0f : gateLift, 0};
        },
        [](int) { return 0.0f; });
}

// The reads' place: right after the worlds.
void insertAfterWorlds(std::vector<StageRead>& reads, const std::vector<StageRead>& sets)
{
    std::size_t afterWorlds = 0;
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (reads[i].entry.kind == StreamKind::world) afterWorlds = i + 1;
    reads.insert(reads.begin() + static_cast<std::ptrdiff_t>(afterWorlds), sets.begin(),
                 sets.end());
}

} // namespace

RwClump* PartModel(RwV3d lo, RwV3d hi, RwColorRGBA colour, const char* partName, bool solid)
{
    RwClump* clump = BuildBoxModel(lo, hi, colour, nullptr);
    if (clump == nullptr) return nullptr;
    RwFrame* part = RwClumpGetFrame(clump);
    RwFrame* placement = RwFrameCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* body = solid ? RwFrameCreate() : nullptr;
    if (placement == nullptr || root == nullptr || (solid && body == nullptr) ||
        !NameFrame(part, partName) || !NameFrame(root, "body") ||
        (solid && !NameFrame(body, "collision")))
    {
        for (RwFrame* f : {placement, root, body})
            if (f != nullptr) RwFrameDestroy(f);
        RwClumpDestroy(clump);
        return nullptr;
    }
    RwFrameAddChild(placement, root);
    RwFrameAddChild(root, part);
    if (solid) RwFrameAddChild(part, body);
    RwClumpSetFrame(clump, placement);
    if (solid && !AddBox(clump, body, lo, hi, colour))
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    RwFrameSetNodeId(root, 0);
    RwFrameSetNodeId(part, 1);
    if (solid) RwFrameSetNodeId(body, 2);
    const RwUInt32 twoFlags[2] = {0, rwHIERARCHYPOPPARENTMATRIX};
    const RwUInt32 threeFlags[3] = {0, 0, rwHIERARCHYPOPPARENTMATRIX};
    const RwInt32 ids[3] = {0, 1, 2};
    if (!AttachHierarchy(root, solid ? 3 : 2, solid ? threeFlags : twoFlags, ids))
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

RwAnimation* PartSlide(float duration, float from, float to, int nodes)
{
    return PartAnimation(
        2, duration, {0, 0, 0}, [from, to](int key) { return RwV3d{0, key == 0 ? from : to, 0}; },
        [](int) { return 0.0f; }, nodes);
}

RwClump* TurntableModel()
{
    // The deck hangs on "npc center" and stands a little proud of the
    // floor: level with it, the floor hid it, and a player saw nothing turn.
    return PartModel({-setPieceDeckHalf, -2, -setPieceDeckHalf},
                     {setPieceDeckHalf, setPieceDeckRise, setPieceDeckHalf}, {90, 90, 170, 255},
                     "npc center");
}

RwAnimation* DeckTurningAbout(RwV3d deckCentre)
{
    // The deck's root in the model's own space: the game places the model
    // far off the floor, so the root carries the deck back to where it lies.
    const RwV3d up{0, 1, 0};
    RwMatrix placed;
    _rwMatrixSetIdentity(&placed);
    placed.pos = turntablePlace;
    RwMatrixMarkChanged(&placed);
    RwMatrixRotate(&placed, &up, 90.0f, rwCOMBINEPRECONCAT);
    RwMatrixRotate(&placed, &up, 180.0f, rwCOMBINEPRECONCAT);
    RwMatrix inverse;
    RwMatrixInvert(&inverse, &placed);
    RwV3d local;
    RwV3dTransformPoint(&local, &deckCentre, &inverse);
    return PartAnimation(
        turntableKeys, turntableCycle, local, [](int) { return RwV3d{0, 0, 0}; },
        [](int key) { return 360.0f * static_cast<float>(key) / (turntableKeys - 1); });
}

void AddGateReads(int stage, std::vector<StageRead>& reads)
{
    if (stage == gateStage)
        insertAfterWorlds(reads,
                          {OwnModel(gateModel, gate), OwnAnimation(gateAnimation, gateMoving)});
}

std::string GateDescriptionLines(int stage)
{
    return stage == gateStage ? StageDescriptionLineText(StageKeyword::eventObject, {"10"}) + "\r\n"
                              : std::string();
}

void AddGateStageData(int stage, StageData& data)
{
    if (stage == gateStage) data.pickups.push_back({gateCoinAt, 312});
}

void AddGateEvents(int stage, StageEventTable& events)
{
    if (stage != gateStage) return;
    StageEvent e;
    e.type = 421; // the barrier gate opens
    e.p[1] = 0;
    events.Set(GateEvent::opens, e);
    // The mail box's use: its hint, and with it the gate.
    if (StageEvent* mail = events.Find(ObjectKindEvent::hint)) mail->simultaneous = GateEvent::opens;
}

void AddSetPieceReads(std::vector<StageRead>& reads)
{
    // The description's EVENTOBJECT lines are read right after the worlds,
    // in the lines' order.
    std::size_t afterWorlds = 0;
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (reads[i].entry.kind == StreamKind::world) afterWorlds = i + 1;
    const std::vector<StageRead> sets{
        OwnModel(doorModel, door), OwnAnimation(doorAnimation, doorLifting),
        OwnModel(turntableModel, turntable), OwnAnimation(turntableAnimation, deckTurning),
        OwnModel(bombModel, bomb),
        // The rider's NPC line, after the model sets'.
        FigureRead(riderModel), OwnClips(riderClips)};
    reads.insert(reads.begin() + static_cast<std::ptrdiff_t>(afterWorlds), sets.begin(),
                 sets.end());
}

std::string SetPieceDescriptionLines()
{
    std::string lines;
    for (const char* set : {"44", "8", "19"})
        lines += StageDescriptionLineText(StageKeyword::eventObject, {set}) + "\r\n";
    return lines + StageDescriptionLineText(StageKeyword::npc,
                                            {std::to_string(setPieceRiderType)}) +
           "\r\n";
}

void AddSetPieceStageData(StageData& data)
{
    // The data door, across the way back.
    data.special45.push_back({setPieceDoorAt, {0, 0, 1}});
}

void AddSetPieceEvents(StageEventTable& events, RwInt32 after)
{
    using namespace SetPieceEvent;
    if (StageEvent* last = events.Find(after)) last->followUp = begin;

    StageEvent e;
    e.type = 415; // the manager's event flag stays 1: the set pieces begin
    e.p[1] = 1;
    e.simultaneous = doorTimer;
    e.moreSimultaneous[0] = bombWarning;
    e.moreSimultaneous[1] = bombArm;
    events.Set(begin, e);

    e = StageEvent{};
    e.type = 401; // once, after the time
    e.p[1] = 1;
    e.p[2] = static_cast<RwInt32>(setPieceDoorOpensAfter * 1000);
    e.followUp = doorOpens;
    events.Set(doorTimer, e);

    e = StageEvent{};
    e.type = 481; // data door 1 opens
    e.p[0] = 1;
    e.p[1] = 1;
    events.Set(doorOpens, e);

    e = StageEvent{};
    e.type = 446; // bomb 1 shows its warning and counts down
    e.p[0] = 1;
    e.p[1] = 2;
    e.p[2] = 1;
    events.Set(bombWarning, e);

    e = StageEvent{};
    e.type = 446; // bomb 1 armed: at stage 2, the countdown to the third, then two to the blast
    e.p[0] = 1;
    e.p[1] = 1;
    e.p[2] = 2;
    e.p[3] = static_cast<RwInt32>(setPieceBombCountdown * 1000);
    e.p[5] = exploded;
    events.Set(bombArm, e);

    e = StageEvent{};
    e.keyA = 433; // a state the stage starts in:
    e.type = 446; // bomb 1 tied to the watcher, whose fall defuses it
    e.p[0] = 1;
    e.p[1] = setPieceBombEnemyRecord;
    events.Set(bombTie, e);

    e = StageEvent{};
    e.type = 438; // the resident follows the turntable's middle, on its seat 1
    e.p[0] = setPieceRiderType;
    e.p[1] = 6;
    e.p[2] = 2;
    e.p[3] = 1;
    events.Set(ride, e);
    // Run with the start event, so that the resident stands on the deck as
    // the stage comes up.
    if (StageEvent* start = events.Find(1))
        for (RwInt32& more : start->moreSimultaneous)
            if (more == 0)
            {
                more = ride;
                break;
            }

    e = StageEvent{};
    e.type = 415; // the manager's event flag goes to 0
    e.p[1] = 0;
    e.followUp = blastTimer;
    events.Set(exploded, e);

    e = StageEvent{};
    e.type = 401; // once, when the bomb goes off
    e.p[1] = 1;
    e.p[2] = 2000;
    e.followUp = blast;
    events.Set(blastTimer, e);

    e = StageEvent{};
    e.type = 491; // the blast takes the stage's enemies with it
    events.Set(blast, e);
}

void AddSetPieceFiles(std::vector<PackNamedFile>& files)
{
    const std::string clips = ResidentClipTable();
    files.push_back({riderClipTable, Bytes(clips.begin(), clips.end())});
}

} // namespace databuilder
