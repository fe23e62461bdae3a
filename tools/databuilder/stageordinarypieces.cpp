#include "tools/databuilder/stageordinarypieces.h"

#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"

namespace databuilder
{

namespace
{

constexpr const char* cagedPartnerModel = "models\\object\\ch05\\ch05.dff";
constexpr const char* cagedPartnerClips = "models\\object\\ch05\\ch05.anm";
constexpr const char* cagedPartnerClipTable = "models\\object\\ch05\\ch05.anc";
constexpr const char* iceCageModel = "models\\object\\inter\\ice_cage\\ice_cage.dff";
constexpr const char* searchlightModel = "models\\object\\special\\15\\15.dff";
constexpr const char* searchlightClips = "models\\object\\special\\15\\15.anm";
constexpr const char* searchlightCentreModel = "models\\object\\special\\16\\16.dff";
constexpr const char* landingPadModel = "models\\object\\inter\\LandingPad\\in10.dff";
constexpr const char* landingPadClips = "models\\object\\inter\\LandingPad\\in10.anm";
constexpr const char* landingPadClipTable = "models\\object\\inter\\LandingPad\\in10.anc";
constexpr const char* roundBombModel = "models\\object\\inter\\rbomb\\rbomb.dff";
constexpr const char* trolleyModel = "models\\object\\inter\\Trolley\\st07trolley.dff";
// The first read after the description's lines: the followers' preload.
constexpr const char* afterDescription = "models\\object\\ch09\\ch09.dff";

// The partner command event and its sub-commands.
constexpr RwInt32 partnerCommand = 438;
constexpr RwInt32 stopCommand = 0;

// A resident's motions 0 to 17; standing, the pose and the idles loop.
constexpr int residentClips = 18;

RwClump* iceCage()
{
    return BuildBoxModel({-15, 0, -15}, {15, 40, 15}, {170, 220, 255, 200}, nullptr);
}

// The lamp: its beam leaves from the top.
RwClump* searchlight()
{
    return BuildBoxModel({-6, -6, -6}, {6, 6, 6}, {230, 230, 200, 255}, nullptr, {"st13light out"});
}

// The post the lamp hangs on, its top the light's place.
RwClump* searchlightCentre()
{
    return BuildBoxModel({-4, 0, -4}, {4, searchlightHeight, 4}, {110, 110, 120, 255}, nullptr,
                         {"st13light center"});
}

// A ball-sized block, held high over the hand that carries it: a bomb that
// leaves the hands touching the floor would go off at once.
RwClump* roundBomb()
{
    return AddPlacedFrames(BuildBoxModel({-5, 0, -5}, {5, 10, 5}, {60, 60, 70, 255}, nullptr),
                           {{"hand", {0, -14, 0}}});
}

// A cart whose handle is its top centre.
RwClump* trolley()
{
    return BuildBoxModel({-10, 0, -10}, {10, 16, 10}, {150, 110, 70, 255}, nullptr, {"hand"});
}

// A low plate the player lands on.
RwClump* landingPad()
{
    return BuildBoxModel({-10, 0, -10}, {10, 2, 10}, {200, 120, 60, 255}, nullptr);
}

} // namespace

void AddOrdinaryPieceReads(int stage, std::vector<StageRead>& reads)
{
    if (stage == iceCageStage)
    {
        // The NPC line makes the partner at once; the cage is made with the
        // stage's objects, after the stage-clear camera.
        InsertReadsBefore(reads, afterDescription,
                          {FigureRead(cagedPartnerModel), OwnClips(cagedPartnerClips)});
        reads.push_back(OwnModel(iceCageModel, iceCage));
    }
    if (stage == searchlightStage)
        // The EVENTOBJECT lines read their model sets at once, 15 with its
        // animation.
        InsertReadsBefore(reads, afterDescription,
                          {OwnModel(searchlightModel, searchlight), OwnClips(searchlightClips),
                           OwnModel(searchlightCentreModel, searchlightCentre)});
    // Made with the stage's objects, the last of the load.
    if (stage == landingPadStage)
    {
        reads.push_back(OwnModel(landingPadModel, landingPad));
        reads.push_back(OwnClips(landingPadClips));
    }
    // The bomb with the stage data's objects; then the start-up makes the
    // respawner's trolley, unplaced, for the respawner to place later.
    if (stage == objectHandlingStage)
    {
        reads.push_back(OwnModel(roundBombModel, roundBomb));
        reads.push_back(OwnModel(trolleyModel, trolley));
    }
}

std::string OrdinaryPieceDescriptionLines(int stage)
{
    if (stage == iceCageStage)
        return StageDescriptionLineText(StageKeyword::npc, {std::to_string(iceCagePartner)}) +
               "\r\n";
    if (stage == searchlightStage)
        return StageDescriptionLineText(StageKeyword::eventObject, {"15"}) + "\r\n" +
               StageDescriptionLineText(StageKeyword::eventObject, {"16"}) + "\r\n";
    return {};
}

void AddOrdinaryPieceData(int stage, StageData& data)
{
    if (stage == iceCageStage)
        data.objects225.push_back(
            {{iceCageAt, iceCageFacing}, iceCagePartner, OrdinaryPieceEvent::cageOpened});
    if (stage == searchlightStage)
    {
        data.special41.push_back({searchlightCentreAt});
        data.special24.push_back({1}); // on centre 1
        data.specialPaths[0].assign(std::begin(searchlightPatrol), std::end(searchlightPatrol));
    }
    if (stage == landingPadStage) data.objects210.push_back({landingPadAt});
    if (stage == objectHandlingStage)
    {
        data.objects250.push_back({roundBombAt, {0, 0, 1}});
        data.points.push_back({trolleyAt});
    }
}

void AddOrdinaryPieceEvents(int stage, StageEventTable& events)
{
    using namespace OrdinaryPieceEvent;
    if (stage == iceCageStage)
    {
        StageEvent release;
        release.type = partnerCommand;
        release.p[0] = iceCagePartner;
        release.p[1] = stopCommand;
        events.Set(cageOpened, release);
    }
    if (stage == objectHandlingStage)
    {
        if (StageEvent* start = events.Find(1)) start->moreSimultaneous[0] = trolleyRespawner;
        StageEvent respawner;
        respawner.type = 451; // objects of a type kept at the points
        respawner.p[1] = 242;
        respawner.p[2] = 1; // the stage data's first point
        events.Set(trolleyRespawner, respawner);
    }
    if (stage == searchlightStage)
    {
        if (StageEvent* start = events.Find(1)) start->moreSimultaneous[0] = searchlightWatch;
        StageEvent watch;
        watch.type = 464; // searchlight 1 runs the event when its beam meets someone
        watch.p[0] = 1;
        watch.p[1] = 1;
        watch.p[2] = searchlightCaught;
        events.Set(searchlightWatch, watch);
        StageEvent caught;
        caught.type = 415; // the manager's event flag goes to 0
        caught.p[1] = 0;
        events.Set(searchlightCaught, caught);
    }
}

void AddOrdinaryPieceFiles(int stage, std::vector<PackNamedFile>& files)
{
    if (stage == landingPadStage)
    {
        // The controller's layout: at rest, then pressed for half a second,
        // each over the frames of the one-second animation.
        const std::string clips = "2\n1 0 60 0\n1 0 30 0\n";
        files.push_back({landingPadClipTable, Bytes(clips.begin(), clips.end())});
    }
    if (stage != iceCageStage) return;
    const std::string clips = ResidentClipTable();
    files.push_back({cagedPartnerClipTable, Bytes(clips.begin(), clips.end())});
}

} // namespace databuilder
