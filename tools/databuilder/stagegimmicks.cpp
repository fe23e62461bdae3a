#include "tools/databuilder/stagegimmicks.h"

#include "engine/world/rpclump.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stagesetpieces.h"

#include <algorithm>
#include <iterator>

namespace databuilder
{

namespace
{

constexpr GimmickPiece pieces[] = {
    {gateBridgeStage, 22, 13, false}, {gateBridgeStage, 26, 18, true},
    {dropWallStage, 30, 27, false},   {dropWallStage, 44, 42, true},
    {dropWallStage, 11, 8, false},    {turnstileStage, 31, 24, true},
    {turnstileStage, 35, 33, false},  {turnstileStage, 21, 12, false},
    {carouselStage, 6, 3, false},     {carouselStage, 42, 38, false},
};

constexpr GimmickPlace places[] = {
    {dropWallStage, 452, "airout 1 1", {-350, 0, -150}},
    {turnstileStage, 454, "built 2 1", {250, 0, -300}},
    {carouselStage, 488, nullptr, {200, 0, -300}},
};

// The first read after the description's lines (the followers' preload),
// and the first after the scene plants (the enemies').
constexpr const char* afterDescription = "models\\object\\ch09\\ch09.dff";
constexpr const char* afterScenePlants = "models\\object\\en01\\en01.dff";

RwColorRGBA rgba(std::uint32_t colour)
{
    return {static_cast<RwUInt8>(colour >> 16), static_cast<RwUInt8>(colour >> 8),
            static_cast<RwUInt8>(colour), 255};
}

// Stage 5: the gate's leaf across its opening, which lifts in two thirds of
// a second, and the bridge's plank, which comes down over two.
RwClump* eventGate()
{
    return PartModel({-40, 0, -4}, {40, 60, 4}, rgba(gimmickGateColour), "leaf", true);
}
RwAnimation* gateLifting()
{
    return PartSlide(0.6666f, 0.0f, gimmickGateLift, 3);
}
RwClump* bridge()
{
    return PartModel({-30, 0, -40}, {30, 3, 40}, rgba(gimmickBridgeColour), "plank");
}
RwAnimation* bridgeLowering()
{
    return PartSlide(2.0f, gimmickBridgeRaised, 0.0f);
}

// Stage 7: the block, and the wall, which sinks into the floor as it breaks.
RwClump* droppingBlock()
{
    return BuildBoxModel({-15, 0, -15}, {15, 30, 15}, rgba(gimmickBlockColour), nullptr);
}
RwClump* breakableWall()
{
    return PartModel({-40, 0, -5}, {40, 60, 5}, rgba(gimmickWallColour), "slab");
}
RwAnimation* wallBreaking()
{
    return PartSlide(0.666f, 0.0f, -60.0f);
}

// Stage 7's turntable deck, about its own centre.
RwAnimation* stageSevenDeck()
{
    return DeckTurningAbout(gimmickDeckCentre);
}

// Stage 11: the turnstile's arm on the frame it pushes from, once round in
// its cycle; and a beam post.
RwClump* turnstile()
{
    return PartModel({-40, 10, -3}, {40, 40, 3}, rgba(gimmickTurnstileColour), "moveto");
}
RwAnimation* turnstileTurning()
{
    constexpr int keys = 7;
    return PartAnimation(
        keys, 1.666f, {0, 0, 0},
        [](int) {
            return RwV3d{0, 0, 0};
        },
        [](int key) { return 360.0f * static_cast<float>(key) / (keys - 1); });
}
RwClump* beamPost()
{
    return BuildBoxModel({-4, -gimmickBeamHeight, -4}, {4, 40 - gimmickBeamHeight, 4},
                         rgba(gimmickPostColour), nullptr);
}

// The crate of debris, whose lid lifts as it opens.
RwClump* debris()
{
    return PartModel({-20, 0, -20}, {20, 30, 20}, rgba(gimmickDebrisColour), "lid");
}
RwAnimation* debrisOpening()
{
    return PartSlide(0.766f, 0.0f, 40.0f);
}

// Stage 13: the carousel's platform, a thin disc on the floor under the
// place the game stands it (27 over the floor); a seat, and a door leaf that
// lifts in 1.33 seconds.
RwClump* carousel()
{
    return BuildBoxModel({-140, -27, -140}, {140, -25, 140}, rgba(gimmickCarouselColour), nullptr);
}
RwClump* carouselSeat()
{
    return BuildBoxModel({-12, -27, -12}, {12, 8, 12}, rgba(gimmickSeatColour), nullptr);
}
RwClump* carouselDoor()
{
    return PartModel({-40, -36, -4}, {40, 24, 4}, rgba(gimmickSeatColour), "leaf", true);
}
RwAnimation* carouselDoorOpening()
{
    return PartSlide(1.33f, 0.0f, 60.0f, 3);
}
RwClump* boulder()
{
    const float h = gimmickBoulderHalf;
    return BuildBoxModel({-h, -h, -h}, {h, h, h}, rgba(gimmickBoulderColour), nullptr);
}

// The stage's scene plants: a marker whose labelled frames place the pieces.
RwClump* scenePlants(std::vector<PlacedFrame> frames)
{
    return AddPlacedFrames(BuildBoxModel({-4, 0, -4}, {4, 4, 4}, {90, 90, 90, 255}, nullptr),
                           frames);
}
// The stage's scene-plant pieces and gimmicks.
std::vector<PlacedFrame> withGimmicks(int stage, std::vector<PlacedFrame> frames)
{
    for (const GimmickPlace& g : places)
        if (g.stage == stage && g.label != nullptr) frames.push_back({g.label, g.at});
    return frames;
}
RwClump* stageFivePlants()
{
    return scenePlants(withGimmicks(gateBridgeStage, {{"st13bridge 1 1", gimmickBridgeAt}}));
}
RwClump* stageSevenPlants()
{
    return scenePlants(withGimmicks(dropWallStage, {{"s10wall 1 1", gimmickWallAt}}));
}
RwClump* stageElevenPlants()
{
    return scenePlants(withGimmicks(turnstileStage, {{"st11turnstile 1 1", gimmickTurnstileAt}}));
}

const char* scenePlantName(int stage)
{
    switch (stage)
    {
        case gateBridgeStage:
            return "models\\world\\s05_sceneplant.dff";
        case dropWallStage:
            return "models\\world\\s07_sceneplant.dff";
        case turnstileStage:
            return "models\\world\\s11_sceneplant.dff";
        default:
            return nullptr;
    }
}

bool hasPieces(int stage)
{
    return std::any_of(std::begin(pieces), std::end(pieces),
                       [stage](const GimmickPiece& p) { return p.stage == stage; });
}

// A model set's reads in the order the manager reads them.
std::vector<StageRead> setReads(RwInt32 set)
{
    switch (set)
    {
        case 13:
            return {OwnModel("models\\object\\special\\13\\13.dff", eventGate),
                    OwnAnimation("models\\object\\special\\13\\13.anm", gateLifting)};
        case 18:
            return {OwnModel("models\\object\\special\\18\\18.dff", bridge),
                    OwnAnimation("models\\object\\special\\18\\18.anm", bridgeLowering)};
        case 27:
            return {OwnModel("models\\object\\special\\27\\27.dff", droppingBlock)};
        case 42:
            return {OwnModel("models\\object\\special\\42\\42.dff", breakableWall),
                    OwnAnimation("models\\object\\special\\42\\42.anm", wallBreaking)};
        case 8:
            return {OwnModel("models\\object\\special\\08\\08.dff", TurntableModel),
                    OwnAnimation("models\\object\\special\\08\\08.anm", stageSevenDeck)};
        case 24:
            return {OwnModel("models\\object\\special\\24\\24.dff", turnstile),
                    OwnAnimation("models\\object\\special\\24\\24.anm", turnstileTurning)};
        case 33:
            return {OwnModel("models\\object\\special\\33\\33.dff", beamPost)};
        case 12:
            return {OwnModel("models\\object\\special\\12\\12.dff", debris),
                    OwnAnimation("models\\object\\special\\12\\12.anm", debrisOpening)};
        case 3:
            return {OwnModel("models\\object\\special\\03\\03.dff", carousel),
                    OwnModel("models\\object\\special\\03\\0301.dff", carouselSeat),
                    OwnModel("models\\object\\special\\03\\0302.dff", carouselDoor),
                    OwnAnimation("models\\object\\special\\03\\0302.anm", carouselDoorOpening)};
        case 38:
            return {OwnModel("models\\object\\special\\38\\38.dff", boulder)};
        default:
            return {};
    }
}

// Adds `more` to the first free slot of the event's further simultaneous
// events.
void alsoRun(StageEventTable& events, RwInt32 number, RwInt32 more)
{
    StageEvent* e = events.Find(number);
    if (e == nullptr) return;
    for (RwInt32& slot : e->moreSimultaneous)
        if (slot == 0)
        {
            slot = more;
            return;
        }
}

// The number of the pose at the place among the poses (0 for none).
RwInt32 poseOf(const std::vector<StagePose>& poses, const RwV3d& at)
{
    for (std::size_t i = 0; i < poses.size(); ++i)
        if (poses[i].position.x == at.x && poses[i].position.z == at.z)
            return static_cast<RwInt32>(i + 1);
    return 0;
}

StageSwitchBox switchBox(const GimmickBox& box, RwInt32 event)
{
    return {box.centre, box.size, event, 0};
}

} // namespace

std::span<const GimmickPiece> GimmickPieces()
{
    return pieces;
}

std::span<const GimmickPlace> GimmickPlaces()
{
    return places;
}

void AddGimmickReads(int stage, std::vector<StageRead>& reads)
{
    if (!hasPieces(stage)) return;
    std::vector<StageRead> sets;
    for (const GimmickPiece& p : pieces)
        if (p.stage == stage)
            for (StageRead& r : setReads(p.modelSet))
                sets.push_back(std::move(r));
    InsertReadsBefore(reads, afterDescription, sets);
    if (const char* plants = scenePlantName(stage))
    {
        RwClump* (*model)() = stage == gateBridgeStage ? stageFivePlants
                              : stage == dropWallStage ? stageSevenPlants
                                                       : stageElevenPlants;
        InsertReadsBefore(reads, afterScenePlants, {OwnModel(plants, model)});
    }
}

std::string GimmickDescriptionLines(int stage)
{
    std::string lines;
    for (const GimmickPiece& p : pieces)
        if (p.stage == stage)
            lines +=
                StageDescriptionLineText(StageKeyword::eventObject, {std::to_string(p.modelSet)}) +
                "\r\n";
    if (scenePlantName(stage) != nullptr)
        lines += StageDescriptionLineText(StageKeyword::scenePlant, {}) + "\r\n";
    return lines;
}

void AddGimmickData(int stage, StageData& data)
{
    using namespace GimmickEvent;
    if (stage == gateBridgeStage)
    {
        data.special22.push_back({gimmickGateAt, {0, 0, 1}});
        data.switchBoxes.push_back(switchBox(gimmickGateSwitch, gateLifts));
    }
    if (stage == dropWallStage)
    {
        data.special30.push_back({gimmickBlockAt});
        data.switchBoxes.push_back(switchBox(gimmickDropSwitch, dropAndBreak));
        data.switchBoxes.push_back(switchBox(gimmickDeckSwitch, deckHalts));
    }
    if (stage == turnstileStage)
    {
        StagePointPairs posts;
        posts.first.assign(std::begin(gimmickPostsA), std::end(gimmickPostsA));
        posts.second.assign(std::begin(gimmickPostsB), std::end(gimmickPostsB));
        data.special35.push_back(std::move(posts));
        data.specialPoses.push_back({gimmickDebrisAt, {0, 0, 1}});
        data.switchBoxes.push_back(switchBox(gimmickDebrisSwitch, debrisFalls));
    }
    if (stage == carouselStage)
    {
        for (const RwV3d& at : gimmickBoulderRoad)
            data.points.push_back({at});
        data.poses.push_back({places[2].at, {0, 0, 1}});
        data.switchBoxes.push_back(switchBox(gimmickBoulderSwitch, boulderRolls));
    }
}

void AddGimmickEvents(int stage, const StageData& data, StageEventTable& events)
{
    using namespace GimmickEvent;
    StageEvent e;
    if (stage == gateBridgeStage)
    {
        e.type = 434; // event gate 1 lifts, and queues the next once it is up
        e.p[0] = 1;
        e.p[1] = 1;
        e.followUp = bridgeLowers;
        events.Set(gateLifts, e);
        e = StageEvent{};
        e.type = 436; // the bridge comes down
        events.Set(bridgeLowers, e);
    }
    if (stage == dropWallStage)
    {
        e.type = 456; // block 1 drops
        e.p[0] = 1;
        e.simultaneous = wallBreaks;
        events.Set(dropAndBreak, e);
        e = StageEvent{};
        e.type = 471; // wall 1 breaks
        e.p[0] = 1;
        events.Set(wallBreaks, e);
        e = StageEvent{};
        e.type = 419; // the turntable drives on to its next station and stops there
        e.p[1] = 0;
        events.Set(deckHalts, e);
    }
    if (stage == turnstileStage)
    {
        const RwInt32 pose = poseOf(data.specialPoses, gimmickDebrisAt);
        e.type = 439; // debris 1 made at its pose
        e.p[0] = 1;
        e.p[1] = 1;
        e.p[2] = pose;
        e.simultaneous = debrisRiders;
        events.Set(debrisFalls, e);
        e = StageEvent{};
        e.type = 439; // the enemies it carries
        e.p[0] = 1;
        e.p[1] = 2;
        e.p[2] = gimmickDebrisRiders[0];
        e.p[4] = gimmickDebrisRiders[1];
        events.Set(debrisRiders, e);
    }
    if (stage == carouselStage)
    {
        // The road's points follow the ones the stage data held before them.
        const auto first =
            static_cast<RwInt32>(data.points.size() - std::size(gimmickBoulderRoad)) + 1;
        e.type = 467; // boulder 1 made
        e.p[0] = 1;
        e.p[1] = 0;
        e.simultaneous = boulderRoad;
        events.Set(boulderMade, e);
        e = StageEvent{};
        e.type = 466; // its road
        e.p[0] = 1;
        for (int i = 0; i < static_cast<int>(std::size(gimmickBoulderRoad)); ++i)
            e.p[1 + i] = first + i;
        e.simultaneous = boulderPlaced;
        events.Set(boulderRoad, e);
        e = StageEvent{};
        e.type = 467; // put at its head
        e.p[0] = 1;
        e.p[1] = 1;
        events.Set(boulderPlaced, e);
        e = StageEvent{};
        e.type = 467; // set rolling, to stay where it stops
        e.p[0] = 1;
        e.p[1] = 2;
        e.p[2] = 0;
        e.simultaneous = beaconTurns;
        events.Set(boulderRolls, e);
        alsoRun(events, 1, boulderMade);

        e = StageEvent{};
        e.type = 488; // beacon 1 lit at its pose
        e.p[0] = 1;
        e.p[1] = poseOf(data.poses, places[2].at);
        e.p[2] = 1;
        events.Set(beaconLit, e);
        alsoRun(events, 1, beaconLit);
        e = StageEvent{};
        e.type = 704; // and turned
        e.p[0] = 1;
        e.p[1] = gimmickBeaconTurn;
        events.Set(beaconTurns, e);
    }
}

} // namespace databuilder
