#include "tools/databuilder/stageobjectkinds.h"

#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stageprops.h"
#include "tools/databuilder/stagesix.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "tools/databuilder/stagedescription.h"

#include <cmath>

#include <algorithm>
#include <string>
#include <string_view>

namespace databuilder
{

namespace
{

constexpr const char* inter = "models\\object\\inter\\";

// The order the load makes the stage's objects in: the stage data's kinds
// one list after another, then what the respawners of the event table keep
// (made at the load, unplaced, in the events' order). A read's place in it
// goes by its folder.
constexpr std::string_view madeInOrder[] = {
    "CakeMachine", "BerryCakeMachine", "AppleTree", "WoodBox",  "IronBox",
    "LandingPad",  "Switch",           "Door",      "Button",   "cage",
    "ice_cage",    "cannon",           "KeyDoorR",  "KeyDoorY", "KeyDoorB",
    "mailBox",     "mysteryBox",       "WaterTank", "trashcan", "watermelon",
    "rbomb",       "MechArm",          "switchbar",
};
constexpr int keptByRespawners = 100;

int madeAt(std::string_view name)
{
    if (!name.starts_with(inter)) return -1;
    name.remove_prefix(std::string_view(inter).size());
    const std::string_view folder = name.substr(0, name.find('\\'));
    // The scene plants' kinds are made early, with the plants.
    if (folder == "DryTree") return -1;
    const auto at = std::find(std::begin(madeInOrder), std::end(madeInOrder), folder);
    return at != std::end(madeInOrder) ? static_cast<int>(at - std::begin(madeInOrder))
                                       : keptByRespawners;
}

// Puts a stage-data object's reads before the first object read made after
// its kind.
void insertMade(std::vector<StageRead>& reads, const std::vector<StageRead>& made)
{
    const int rank = madeAt(made.front().entry.name);
    auto at = std::find_if(reads.begin(), reads.end(),
                           [rank](const StageRead& r) { return madeAt(r.entry.name) > rank; });
    reads.insert(at, made.begin(), made.end());
}

RwColorRGBA rgba(std::uint32_t rgb)
{
    return {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
            static_cast<RwUInt8>(rgb), 255};
}

// A plain door panel in a frame.
RwClump* payDoor()
{
    return BuildBoxModel({-3, 0, -16}, {3, 40, 16}, rgba(0xd2a03c), nullptr);
}
// The breakable box, drawn as large as a swing finds it.
RwClump* woodBox()
{
    return BuildBoxModel({-woodBoxHalfWidth, 0, -woodBoxHalfWidth},
                         {woodBoxHalfWidth, woodBoxHeight, woodBoxHalfWidth}, rgba(0xffffff),
                         "wood");
}
// A red post box on its foot.
RwClump* mailBox()
{
    return BuildBoxModel({-6, 0, -6}, {6, 26, 6}, rgba(0xc81e1e), nullptr);
}
// A purple chest.
RwClump* mysteryBox()
{
    return BuildBoxModel({-10, 0, -10}, {10, 16, 10}, rgba(0x8c3cb4), nullptr);
}
// A stout red hydrant.
RwClump* hydrant()
{
    return BuildBoxModel({-5, 0, -5}, {5, 14, 5}, rgba(0xdc3c28), nullptr);
}
// A flowerpot held over the head by the frame below it, which the pot's
// lifter takes by its name.
RwClump* flowerpot()
{
    return AddPlacedFrames(BuildBoxModel({-5, 0, -5}, {5, 10, 5}, rgba(0xb4643c), nullptr),
                           {{"pick", {0, -12, 0}}});
}
// The big ball, as wide as the ball rolls.
RwClump* rollingBall()
{
    return BuildBoxModel({-10, 0, -10}, {10, 20, 10}, rgba(0x3c78dc), nullptr);
}
// A lever on its post.
RwClump* lever()
{
    return BuildBoxModel({-3, 0, -3}, {3, 28, 3}, rgba(0xe6c828), nullptr);
}
// A grey iron block.
RwClump* ironBox()
{
    return BuildBoxModel({-10, 0, -10}, {10, 20, 10}, rgba(0x828c96), nullptr);
}
// A tall pale-blue tank.
RwClump* waterTank()
{
    return BuildBoxModel({-12, 0, -12}, {12, 40, 12}, rgba(0x8cc8f0), nullptr);
}
// A grey dead trunk with two bare branches high over a player's head.
RwClump* dryTree()
{
    RwClump* clump = BuildBoxModel({-4, 0, -4}, {4, 70, 4}, rgba(0x786450), nullptr);
    RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    if (frame != nullptr && (!AddBox(clump, frame, {-20, 54, -2}, {20, 58, 2}, rgba(0x786450)) ||
                             !AddBox(clump, frame, {-2, 62, -16}, {2, 65, 16}, rgba(0x786450))))
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}
// The windmill: a tall white tower (node 0) on a frame that places it, and
// its red sails (node 1) on a frame at the tower's top, which the clips turn
// about the way the tower faces.
constexpr int windmillNodes = 2;

RwClump* windmill()
{
    RwClump* clump = BuildBoxModel({-8, 0, -8}, {8, decorationHeight, 8}, rgba(0xf0f0e6), nullptr);
    if (clump == nullptr) return nullptr;
    RwFrame* tower = RwClumpGetFrame(clump);
    RwFrame* placement = RwFrameCreate();
    RwFrame* sails = RwFrameCreate();
    bool ok = placement != nullptr && sails != nullptr;
    if (ok)
    {
        RwFrameAddChild(placement, tower);
        RwClumpSetFrame(clump, placement);
        RwFrameTranslate(placement, &decorationAt, rwCOMBINEREPLACE);
        RwFrameAddChild(tower, sails);
        const RwV3d top{0, decorationHeight, -10};
        RwFrameTranslate(sails, &top, rwCOMBINEREPLACE);
        ok = AddBox(clump, sails, {-40, -4, -2}, {40, 4, 2}, rgba(0xb42828)) &&
             AddBox(clump, sails, {-4, -40, -2}, {4, 40, 2}, rgba(0xb42828));
    }
    else if (sails != nullptr)
        RwFrameDestroy(sails);
    if (ok)
    {
        RwFrameSetNodeId(tower, 0);
        RwFrameSetNodeId(sails, 1);
        const RwUInt32 flags[windmillNodes] = {0, rwHIERARCHYPOPPARENTMATRIX};
        const RwInt32 ids[windmillNodes] = {0, 1};
        ok = AttachHierarchy(tower, windmillNodes, flags, ids);
    }
    if (!ok)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

// One turn of the sails in four seconds, in quarter turns.
RwAnimation* sailsTurning()
{
    constexpr int keys = 5;
    constexpr float turn = 4.0f;
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, windmillNodes * keys, 0, turn);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    const float pi = std::acos(-1.0f);
    for (int key = 0; key < keys; ++key)
        for (int n = 0; n < windmillNodes; ++n)
        {
            RwHierarchyKeyframe& f = k[key * windmillNodes + n];
            f.time = turn * static_cast<float>(key) / (keys - 1);
            const float half = n == 1 ? pi * static_cast<float>(key) / (keys - 1) : 0.0f;
            f.q = {0, 0, std::sin(half), std::cos(half)};
            f.t = n == 1 ? RwV3d{0, decorationHeight, -10} : RwV3d{0, 0, 0};
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * windmillNodes + n];
        }
    return a;
}

// The bridge's arm: a long grey-green beam.
RwClump* keyBridge()
{
    return BuildBoxModel({-30, 0, -4}, {30, 8, 4}, rgba(0x5a7864), nullptr);
}
// The upgrade items, small boxes each of its own colour, in type order,
// large enough to catch the eye across the floor.
template <int index> RwClump* upgradeItem()
{
    return BuildBoxModel({-6, 0, -6}, {6, 12, 6}, rgba(upgradeItemColours[index]), nullptr);
}
// A flat muddy patch on the ground.
RwClump* dirtPatch()
{
    return BuildBoxModel({-14, 0, -14}, {14, 1, 14}, rgba(0x5a4628), nullptr);
}
// A squat orange post.
RwClump* turretMarker()
{
    return BuildBoxModel({-5, 0, -5}, {5, 18, 5}, rgba(0xe6781e), nullptr);
}
// A low round push button. It is lit by the stage's lights (its own
// pre-lit colours black): when its press sets the alarm off, the lights'
// red throb shows on it.
RwClump* button()
{
    RwClump* clump = BuildBoxModel({-6, 0, -6}, {6, 8, 6}, rgba(buttonColour), nullptr);
    if (clump != nullptr)
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* atomic, void*) -> RwAtomic*
            {
                RwGeometry* g = RwAtomicGetGeometry(atomic);
                if (g == nullptr) return atomic;
                g->flags |= rwGEOMETRYLIGHT;
                for (RwInt32 i = 0; g->preLitColors != nullptr && i < g->numVertices; ++i)
                    g->preLitColors[i] = {0, 0, 0, 255};
                return atomic;
            },
            nullptr);
    return clump;
}
// A squat orange tub, as wide as it slides.
RwClump* tubBomb()
{
    return BuildBoxModel({-9, 0, -9}, {9, 12, 9}, rgba(0xe0641e), nullptr);
}
// A black ball bomb, as wide as it rolls.
RwClump* ballBomb()
{
    return BuildBoxModel({-5.5f, 0, -5.5f}, {5.5f, 11, 5.5f}, rgba(0x282832), nullptr);
}

std::string path(const char* folderAndFile)
{
    return std::string(inter) + folderAndFile;
}

// What a respawner keeps: the stage, the kind, its model (null: none of
// its own) and where.
struct Kept
{
    int stage;
    RwInt32 type;
    const char* model;
    RwClump* (*make)();
    RwV3d at;
    RwInt32 event; // the event that starts its respawner
};
constexpr Kept kept[] = {
    {passiveStage, 203, nullptr, nullptr, passiveAt, ObjectKindEvent::keeper},
    {rollingBallStage, 245, "models\\object\\inter\\rollingball\\st05ball.dff", rollingBall,
     rollingBallAt, ObjectKindEvent::keeper},
    {hydrantStage, 209, "models\\object\\inter\\FireHydrant\\in09.dff", hydrant, hydrantAt,
     ObjectKindEvent::keeper},
    {flowerpotStage, 220, "models\\object\\inter\\Flowerpot\\it11.dff", flowerpot, flowerpotAt,
     ObjectKindEvent::keeper},
    {buttonStage, 239, "models\\object\\inter\\ballbomb\\ballbomb.dff", ballBomb, ballBombAt,
     ObjectKindEvent::bombKeeper},
    {tubBombStage, 241, "models\\object\\inter\\areabomb\\tubbomb.dff", tubBomb, tubBombAt,
     ObjectKindEvent::keeper},
};

// The 1-based stage-data point of the spot, 0 when it is not there.
RwInt32 pointOf(int stage, const RwV3d& at)
{
    const OrdinaryStage* s = FindOrdinaryStage(stage);
    if (s == nullptr) return 0;
    const StageData data = OrdinaryStageData(*s);
    for (std::size_t i = 0; i < data.points.size(); ++i)
    {
        const RwV3d& p = data.points[i].position;
        if (p.x == at.x && p.y == at.y && p.z == at.z) return static_cast<RwInt32>(i + 1);
    }
    return 0;
}

void runWithStart(StageEventTable& events, RwInt32 number)
{
    if (StageEvent* start = events.Find(1))
        for (RwInt32& more : start->moreSimultaneous)
            if (more == 0)
            {
                more = number;
                break;
            }
}

} // namespace

std::vector<StageRead> DryTreeReads()
{
    return {OwnModel("models\\object\\inter\\DryTree\\in06.dff", dryTree),
            OwnClips("models\\object\\inter\\DryTree\\in06.anm")};
}

std::string ObjectKindDescriptionLines(int stage)
{
    if (stage == decorationStage)
        return StageDescriptionLineText(StageKeyword::decoration, {}) + "\r\n";
    // The turret markers' model set.
    if (stage == markerStage)
        return StageDescriptionLineText(StageKeyword::eventObject, {"34"}) + "\r\n" +
               PropDescriptionLines(stage);
    // The dirt patches' model set.
    if (stage == dryTreeStage)
        return StageDescriptionLineText(StageKeyword::eventObject, {"28"}) + "\r\n";
    return {};
}

void AddObjectKindReads(int stage, std::vector<StageRead>& reads)
{
    // The decoration's model and clips, its line just before the sky's.
    if (stage == decorationStage)
        InsertReadsBefore(reads, "models\\world\\s04_sky.dff",
                          {OwnModel("models\\world\\s04_decoration.dff", windmill),
                           OwnAnimation("models\\world\\s04_decoration.anm", sailsTurning)});
    if (stage == payDoorStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\Door\\in18.dff", payDoor),
                           OwnClips("models\\object\\inter\\Door\\in18.anm")});
    if (stage == woodBoxStage || stage == crateStackStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\WoodBox\\int11.dff", woodBox)});
    if (stage == mailBoxStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\mailBox\\mailBox.dff", mailBox),
                           OwnClips("models\\object\\inter\\mailBox\\mailBox.anm")});
    if (stage == mysteryBoxStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\mysteryBox\\in08.dff", mysteryBox),
                           OwnClips("models\\object\\inter\\mysteryBox\\in08.anm")});
    if (stage == leverStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\switchbar\\switch.dff", lever),
                           OwnClips("models\\object\\inter\\switchbar\\switch.anm")});
    if (stage == ironBoxStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\IronBox\\int12.dff", ironBox)});
    // Stage 6's cannon, its barrel read right after it.
    if (stage == cannonStage) insertMade(reads, StageSixObjectReads());
    if (stage == waterTankStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\WaterTank\\WaterTank.dff", waterTank),
                           OwnClips("models\\object\\inter\\WaterTank\\WaterTank.anm")});
    if (stage == keyBridgeStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\MechArm\\keybridge.dff", keyBridge),
                           OwnClips("models\\object\\inter\\MechArm\\keybridge.anm")});
    if (stage == buttonStage)
        insertMade(reads, {OwnModel("models\\object\\inter\\Button\\in21.dff", button),
                           OwnClips("models\\object\\inter\\Button\\in21.anm")});
    if (stage == dryTreeStage)
        InsertReadsBefore(reads, "models\\world\\s13_sky.dff",
                          {OwnModel("models\\object\\special\\28\\28.dff", dirtPatch)});
    if (stage == markerStage)
        InsertReadsBefore(reads, "models\\world\\s11_sky.dff",
                          {OwnModel("models\\object\\special\\34\\34.dff", turretMarker)});
    AddPropReads(stage, reads);
    // The upgrade items' models with the special objects, after the stage
    // data's objects and before what the respawners keep.
    if (stage == upgradeStage)
    {
        const std::vector<StageRead> upgrades = {
            OwnModel("models\\object\\upgrade\\radio\\radio.dff", upgradeItem<0>),
            OwnModel("models\\object\\upgrade\\pudding\\pudding.dff", upgradeItem<1>),
            OwnModel("models\\object\\upgrade\\speaker\\speaker.dff", upgradeItem<2>),
            OwnModel("models\\object\\upgrade\\banana\\banana.dff", upgradeItem<3>),
            OwnModel("models\\object\\upgrade\\petrol\\petrol.dff", upgradeItem<4>),
            OwnModel("models\\object\\upgrade\\cookie\\cookie.dff", upgradeItem<5>),
            OwnModel("models\\object\\upgrade\\cape\\cape.dff", upgradeItem<6>)};
        const auto at = std::find_if(reads.begin(), reads.end(),
                                     [](const StageRead& r)
                                     { return madeAt(r.entry.name) >= keptByRespawners; });
        reads.insert(at, upgrades.begin(), upgrades.end());
    }
    // The respawners' kinds last, made unplaced at the load.
    for (const Kept& k : kept)
        if (k.stage == stage && k.model != nullptr) reads.push_back(OwnModel(k.model, k.make));
}

void AddObjectKindData(int stage, StageData& data)
{
    using namespace ObjectKindEvent;
    if (stage == payDoorStage)
    {
        data.doors.push_back({payDoorPrice, payDoorFacing, payDoorAt});
        data.pickups.push_back({payCoinAt, 312});
    }
    if (stage == woodBoxStage)
    {
        data.objects211.push_back({{woodBoxAt, {0, 0, -1}}, woodBoxHolds});
        // Facing the start, as stage 1's does.
        StageEnemyRecord kindOne{};
        kindOne.pose = {kindOneAt, {0, 0, -1}};
        kindOne.kind = 1;
        data.enemies.push_back(kindOne);
    }
    if (stage == crateStackStage)
        for (int i = 0; i < 3; ++i)
            data.objects211.push_back({{{crateStackAt.x, static_cast<float>(i) * (woodBoxHeight + 1),
                                         crateStackAt.z},
                                        {1, 0, 0}},
                                       crateStackHolds[i]});
    if (stage == mailBoxStage) data.objects247.push_back({{mailBoxAt, {-1, 0, 0}}, hint});
    if (stage == mysteryBoxStage)
        data.mysteryBoxes.push_back({{mysteryBoxAt, {1, 0, 0}}, boxShown});
    if (stage == leverStage) data.objects246.push_back({{leverAt, {1, 0, 0}}, hint});
    if (stage == keyBridgeStage)
    {
        data.objects244.push_back({keyBridgeAt, keyBridgeFacing});
        data.pickups.push_back({spareKeyAt, 235});
    }
    if (stage == ironBoxStage) data.objects212.push_back({ironBoxAt, {-1, 0, 0}});
    if (stage == cannonStage) data.objects226.push_back({cannonAt, cannonFacing});
    if (stage == waterTankStage) data.objects237.push_back({waterTankAt, {-1, 0, 0}});
    if (stage == buttonStage)
    {
        StageButton b{};
        b.a = bombKeeper;
        b.position = buttonAt;
        b.direction = buttonFacing;
        data.buttons.push_back(b);
    }
    for (const Kept& k : kept)
        if (k.stage == stage) data.points.push_back({k.at});
    if (stage == markerStage) data.special36.push_back({{markerAt, {1, 0, 0}}, {0, 0, 0}});
    if (stage == upgradeStage)
        for (const RwV3d& spot : upgradeSpots)
            data.upgradeItems.push_back({spot});
    for (const EmitterAt& e : emittersAt)
        if (e.stage == stage) data.emitters.push_back({e.at, e.kind});
    AddPropData(stage, data);
}

void AddObjectKindEvents(int stage, StageEventTable& events)
{
    using namespace ObjectKindEvent;
    if (stage == mailBoxStage || stage == leverStage || stage == mysteryBoxStage ||
        stage == dryTreeStage)
    {
        StageEvent e;
        e.type = 499; // the stage's hint line
        e.p[0] = 1;
        e.p[1] = stageOneCoinHintMs;
        events.Set(stage == mysteryBoxStage ? boxShown
                   : stage == dryTreeStage  ? treeFell
                                            : hint,
                   e);
    }
    // The lever's pull also brings the props' drop down.
    if (stage == leverStage) AddPropEvents(stage, hint, events);
    if (stage == mysteryBoxStage)
    {
        events.Find(boxShown)->simultaneous = boxClose;
        StageEvent close;
        close.type = 248; // the first mystery box closes
        close.p[0] = 1;
        close.freezeMode = 2; // and the stage's freeze ends
        events.Set(boxClose, close);
    }
    if (stage == buttonStage)
    {
        StageEvent pulse;
        pulse.type = 437; // the lights throb red
        pulse.p[1] = 1;
        events.Set(alarm, pulse);
    }
    for (const Kept& k : kept)
    {
        if (k.stage != stage) continue;
        StageEvent respawner;
        respawner.type = 451; // objects of a type kept at the points
        respawner.p[1] = k.type;
        respawner.p[2] = pointOf(stage, k.at);
        if (k.event == bombKeeper) respawner.simultaneous = alarm;
        events.Set(k.event, respawner);
        if (k.event == keeper) runWithStart(events, keeper);
    }
}

void AddObjectKindFiles(int stage, std::vector<PackNamedFile>& files)
{
    auto add = [&files](const char* name, const std::string& table) {
        files.push_back({path(name), Bytes(table.begin(), table.end())});
    };
    // The door opens on clip 1; the button is pressed on clip 1; the lever
    // is pulled on clip 1; each played once.
    if (stage == payDoorStage) add("Door\\in18.anc", ObjectClipTable(2, 30));
    if (stage == buttonStage) add("Button\\in21.anc", ObjectClipTable(2, 30));
    if (stage == leverStage) add("switchbar\\switch.anc", ObjectClipTable(2, 30));
    // The mystery box opens on clip 1, stands open on 2, closes on 3 and
    // stands closed on 4; the box itself plays each again as it ends.
    if (stage == mysteryBoxStage) add("mysteryBox\\in08.anc", ObjectClipTable(5, 30));
    // The dry tree shakes on clips 0 and 1 and falls on 2.
    if (stage == dryTreeStage) add("DryTree\\in06.anc", ObjectClipTable(3, 30));
}

} // namespace databuilder
