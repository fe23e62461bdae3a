#include "tools/databuilder/stagesixteen.h"
#include "tools/databuilder/explanationpages.h"
#include "tools/databuilder/figurecast.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace databuilder
{

namespace
{

RwColorRGBA colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r, g, b, 255};
}

RwClump* turret()
{
    return BuildBoxModel({-20, 80, -20}, {20, 100, 20}, colour(100, 100, 160), nullptr,
                         {"BodyNeck"});
}

// The upper body: eight guns, two eyes, the cockpit window and the seat.
RwClump* body()
{
    return BuildBoxModel({-30, 100, -25}, {30, 150, 25}, colour(170, 170, 190), nullptr,
                         {"Gun_L01", "Gun_R01", "Gun_L02", "Gun_R02", "Gun_L03", "Gun_R03",
                          "Gun_L04", "Gun_R04", "Eye_L", "Eye_R", "Window Parent", "BossChair"});
}

RwClump* window()
{
    return BuildBoxModel({-10, 130, 20}, {10, 145, 26}, colour(120, 200, 230), nullptr);
}

constexpr const char* cannonModel = "models\\object\\inter\\watermelon\\watermelon.dff";
constexpr const char* cannonClips = "models\\object\\inter\\watermelon\\watermelon.anm";
constexpr const char* cannonClipTable = "models\\object\\inter\\watermelon\\watermelon.anc";

// Where the houses stand along the walk; each model is built in place.
constexpr RwV3d houseAt[11] = {
    {60, 0, -300}, {260, 0, -300}, {260, 0, -100}, {-60, 0, 0},    {-200, 0, -60}, {-260, 0, 200},
    {200, 0, 80},  {260, 0, 460},  {300, 0, 500},  {-200, 0, 460}, {0, 0, 460},
};

RwClump* house(int number, bool standing)
{
    const RwV3d c = houseAt[number - 1];
    const float h = standing ? 50.0f : 20.0f;
    const std::uint8_t shade = static_cast<std::uint8_t>(120 + 10 * number);
    if (number <= 6)
        return BuildBoxModel({c.x - 25, 0, c.z - 25}, {c.x + 25, h, c.z + 25},
                             colour(shade, 90, 70), nullptr, {"house"});
    return BuildBoxModel({c.x - 30, 0, c.z - 30}, {c.x + 30, h, c.z + 30}, colour(90, shade, 70),
                         nullptr);
}

// The houses that play a collapse are jointed (the data set's figure), so
// that their clip runs on its hierarchy.
template <int N> RwClump* houseModel()
{
    if (N == 8 || N == 9 || N <= 6) return BuildAnimatedFigure();
    return house(N, N < 10);
}

template <int N> RwClump* standingHouse()
{
    return house(N, true);
}

// The model names the houses read, kept for the reads' lifetime.
const char* houseName(int number, const char* suffix)
{
    static std::set<std::string> names;
    char name[96];
    std::snprintf(name, sizeof name, "models\\object\\me16\\house%02d%s", number, suffix);
    return names.insert(name).first->c_str();
}

// The path of the walk, by boss point number.
constexpr RwV3d pathPoint[26] = {
    {0, 0, -500},    {0, 0, -300},   {200, 0, -300},  {200, 0, -100}, {0, 0, 0},
    {-200, 0, 0},    {-200, 0, 200}, {-400, 0, 200},  {-400, 0, 400}, {-200, 0, 400},
    {0, 0, 400},     {200, 0, 400},  {400, 0, 400},   {400, 0, 200},  {400, 0, 0},
    {400, 0, -200},  {400, 0, -400}, {200, 0, -450},  {0, 0, -450},   {-200, 0, -450},
    {-400, 0, -450}, {200, 0, 0},    {-450, 0, -200}, {-450, 0, 0},   {-450, 0, 200},
    {-450, 0, 400},
};

// The legs' hierarchy: the hips, then the left foot (a leaf with a sibling
// after it) and the right foot (the last leaf).
constexpr int kLegNodes = 3;
constexpr RwUInt32 kLegFlags[kLegNodes] = {0, 3, 1};
constexpr RwInt32 kLegIds[kLegNodes] = {0, 1, 2};
constexpr RwV3d kHips{0, 50, 0};
constexpr float kFootSide = 15.0f;
constexpr float kFootLift = 12.0f;
// A swing reaches the middle of its way at the top of its lift and comes
// down for its last frames on the spot where it lands.
constexpr int kSwingTop = 35;
constexpr int kSetDown = 6;

// Half the way a planted foot slides back in its half cycle.
constexpr float HalfStride()
{
    return robotWalkSpeed * (robotWalkCycle / 2) / 60.0f / 2.0f;
}

// A foot's place below the hips (ground level at y = 0) at a frame of the
// walk, the foot landing at `lands` (and every cycle before and after).
RwV3d FootAt(float frame, int lands, float side)
{
    const float half = robotWalkCycle / 2.0f;
    const float s = HalfStride();
    float phase = std::fmod(frame - static_cast<float>(lands), static_cast<float>(robotWalkCycle));
    if (phase < 0) phase += robotWalkCycle;
    float z = 0, y = 0;
    if (phase <= half)
        z = s - 2.0f * s * phase / half; // planted, sliding back
    else
    {
        const float swing = phase - half;
        if (swing <= kSwingTop)
        {
            z = -s + s * swing / kSwingTop;
            y = kFootLift * swing / kSwingTop;
        }
        else if (swing <= half - kSetDown)
        {
            const float u = (swing - kSwingTop) / (half - kSetDown - kSwingTop);
            z = s * u;
            y = kFootLift * (1.0f - 0.5f * u);
        }
        else
        {
            z = s;
            y = 0.5f * kFootLift * (half - swing) / kSetDown;
        }
    }
    return {side, y - kHips.y, z};
}

} // namespace

RwClump* BuildRobotLegs()
{
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* hips = RwFrameCreate();
    RwFrame* feet[2] = {RwFrameCreate(), RwFrameCreate()};
    RwFrame* seat = RwFrameCreate();
    if (clump == nullptr || root == nullptr || hips == nullptr || feet[0] == nullptr ||
        feet[1] == nullptr || seat == nullptr)
    {
        for (RwFrame* f : {root, hips, feet[0], feet[1], seat})
            if (f != nullptr) RwFrameDestroy(f);
        if (clump != nullptr) RwClumpDestroy(clump);
        return nullptr;
    }
    RwClumpSetFrame(clump, root);
    RwFrameAddChild(root, seat);
    RwFrameAddChild(root, hips);
    RwFrameTranslate(hips, &kHips, rwCOMBINEREPLACE);
    RwFrameSetNodeId(hips, kLegIds[0]);
    const RwV3d seatAt{0, 80, 0};
    RwFrameTranslate(seat, &seatAt, rwCOMBINEREPLACE);
    for (int i = 0; i < 2; ++i)
    {
        const RwV3d standing{i == 0 ? -kFootSide : kFootSide, -kHips.y, 0};
        RwFrameTranslate(feet[i], &standing, rwCOMBINEREPLACE);
        RwFrameSetNodeId(feet[i], kLegIds[i + 1]);
        RwFrameAddChild(hips, feet[i]);
    }
    const bool ok = NameFrame(seat, "rotateparent") && NameFrame(feet[0], "Left_Foot") &&
                    NameFrame(feet[1], "Right_Foot") &&
                    AddBox(clump, hips, {-25, -10, -20}, {25, 30, 20}, colour(120, 120, 140)) &&
                    AddBox(clump, feet[0], {-7, 0, -10}, {7, 44, 10}, colour(90, 90, 110)) &&
                    AddBox(clump, feet[1], {-7, 0, -10}, {7, 44, 10}, colour(90, 90, 110)) &&
                    AttachHierarchy(hips, kLegNodes, kLegFlags, kLegIds);
    if (!ok)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

RwClump* BuildStageSixteenCannon()
{
    return AddPlacedFrames(BuildBoxModel({-10, 0, -10}, {10, 16, 10}, colour(60, 160, 70), nullptr),
                           {{"Pomel", stageSixteenCannonSeat},
                            {"Dummy_GunMuzzle", {-4, 12, 10}},
                            {"Dummy_GunMuzzle", {4, 12, 10}}});
}

RwAnimation* BuildRobotWalk()
{
    // Keys where a foot lands, lifts, tops its swing or sets down, so that
    // each node moves in straight lines between them, and at the ends of the
    // stand and of the walk.
    const float left = robotLeftLands, right = robotRightLands;
    const float half = robotWalkCycle / 2.0f;
    const std::vector<float> walk = {static_cast<float>(robotWalkFirst),
                                     left - half + kSwingTop,
                                     left - kSetDown,
                                     left,
                                     left + kSwingTop,
                                     right - kSetDown,
                                     right,
                                     static_cast<float>(robotWalkFirst + robotWalkCycle)};
    std::vector<float> keys = {0.0f, static_cast<float>(robotStandFrames)};
    keys.insert(keys.end(), walk.begin(), walk.end());
    const int count = static_cast<int>(keys.size());
    RwAnimation* a =
        RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, kLegNodes * count, 0, keys.back() / 60.0f);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    for (int key = 0; key < count; ++key)
    {
        const bool standing = key < 2;
        for (int j = 0; j < kLegNodes; ++j)
        {
            RwHierarchyKeyframe& f = k[key * kLegNodes + j];
            f.time = keys[static_cast<std::size_t>(key)] / 60.0f;
            f.q = {0, 0, 0, 1};
            const float side = j == 1 ? -kFootSide : kFootSide;
            if (j == 0)
                f.t = kHips;
            else if (standing)
                f.t = {side, -kHips.y, 0};
            else
                f.t = FootAt(keys[static_cast<std::size_t>(key)],
                             j == 1 ? robotLeftLands : robotRightLands, side);
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * kLegNodes + j];
        }
    }
    return a;
}

std::string RobotClipTable(int count)
{
    std::string t = std::to_string(count) + "\n2 " + std::to_string(robotWalkFirst) + " " +
                    std::to_string(robotWalkFirst + robotWalkCycle) + " 1 2 R " +
                    std::to_string(robotLeftLands) + " " + std::to_string(robotRightLands) + "\n";
    for (int clip = 1; clip < count; ++clip)
        t += "2 0 " + std::to_string(robotStandFrames) + " 0 0\n";
    return t;
}

std::vector<StageRead> StageSixteenReads(int character)
{
    // The robot reads its legs, turret, pilot, body and window, each model
    // followed by its clips; then the houses in their order.
    std::vector<StageRead> boss = {
        OwnModel("models\\object\\me16\\robot.dff", BuildRobotLegs),
        OwnAnimation("models\\object\\me16\\robot.anm", BuildRobotWalk),
        OwnModel("models\\object\\me16\\Rotate.dff", turret),
        OwnClips("models\\object\\me16\\Rotate.anm"),
        FigureRead("models\\object\\me16\\boss.dff"),
        OwnClips("models\\object\\me16\\boss.anm"),
        OwnModel("models\\object\\me16\\body.dff", body),
        OwnClips("models\\object\\me16\\body.anm"),
        OwnModel("models\\object\\me16\\window.dff", window),
    };
    RwClump* (*const models[11])() = {houseModel<1>, houseModel<2>,  houseModel<3>, houseModel<4>,
                                      houseModel<5>, houseModel<6>,  houseModel<7>, houseModel<8>,
                                      houseModel<9>, houseModel<10>, houseModel<11>};
    RwClump* (*const standing[2])() = {standingHouse<10>, standingHouse<11>};
    for (int n = 1; n <= 11; ++n)
    {
        boss.push_back(OwnModel(houseName(n, ".dff"), models[n - 1]));
        if (n <= 9)
            boss.push_back(OwnClips(houseName(n, ".anm")));
        else
            boss.push_back(OwnModel(houseName(n, "_L.dff"), standing[n - 10]));
    }
    // The robot keeps no projectile model: the name given for it is one
    // the stage-1 reads do not hold.
    std::vector<StageRead> reads =
        BossStageReads(character, "models\\object\\me16\\robot.dff", 0, boss);
    // With the first character the standby character is read before the
    // pickup items.
    if (character == 1)
        InsertReadsBefore(reads, "models\\object\\items\\Battery\\it05.dff",
                          {FigureRead("models\\object\\ch00\\ch00.dff"),
                           OwnClips("models\\object\\ch00\\ch00.anm")});
    // The cannon with the stage data's objects, the last of the load.
    reads.push_back(OwnModel(cannonModel, BuildStageSixteenCannon));
    reads.push_back(OwnClips(cannonClips));
    return reads;
}

StageData StageSixteenData()
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {stageSixteenPlayerStart, {0, 0, 1}};
    d.hasGoal = true;
    d.goalPose = {{-300, 0, -350}, {0, 0, 1}};
    d.cameras.push_back({{{0, 300, -700}, {0, 20, 0}, {0, 80, 160}}});
    d.objects243.push_back({stageSixteenCannonAt, stageSixteenCannonFacing});
    d.hasBoss = true;
    d.boss.words[6] = 512;
    for (const RwV3d& p : pathPoint)
        d.bossPoints.push_back({p, {0, 0, 1}});
    return d;
}

StageEventTable StageSixteenEvents()
{
    using namespace BossStageEvent;
    StageEventTable events = BossStageEvents();
    // The start event's watch becomes the energy bar's event: when the bar
    // is full, the ending.
    StageEvent e;
    e.type = 490;
    e.p[1] = beaten;
    events.Set(watch, e);
    AddExplanationPageEvents(events, title);
    return events;
}

bool AddStageSixteenPacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageSixteen;
    own.description = SampleStageDescription(stageSixteen);
    own.stageData = StageSixteenData().Write();
    own.events = StageSixteenEvents().Write();
    // The robot's walk (clip 0) repeats; every other clip ends and drives the
    // robot's sequences.
    const std::string parts = StageClipTable(25, 15, {0});
    for (const char* name : {"Rotate", "body"})
        own.files.push_back({std::string("models\\object\\me16\\") + name + ".anc",
                             Bytes(parts.begin(), parts.end())});
    const std::string legs = RobotClipTable();
    own.files.push_back({"models\\object\\me16\\robot.anc", Bytes(legs.begin(), legs.end())});
    own.files.push_back(
        {"models\\object\\me16\\boss.anc", TextBytes(PilotClipTable(stageSixteen))});
    own.files.push_back(
        {"models\\object\\ch00\\ch00.anc", TextBytes(StandbyClipTable())});
    // The houses' collapse: one clip of a second in the controller's layout.
    const std::string collapse = "1\n1 0 60 0\n";
    for (const char* name : {"house", "house07", "house08", "house09"})
        own.files.push_back({std::string("models\\object\\me16\\") + name + ".anc",
                             Bytes(collapse.begin(), collapse.end())});
    // The cannon's spray, in the controller's layout: one clip of half a
    // second that the cannon plays again after each end, each end striking
    // once more.
    const std::string spray = "1\n1 0 30 0\n";
    own.files.push_back({cannonClipTable, Bytes(spray.begin(), spray.end())});
    const std::size_t first = packs.size();
    if (!AddStagePacks(StageSixteenReads, own, packs, error)) return false;
    AddExplanationPagePictures(packs, first);
    return true;
}

bool WriteStageSixteenLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageSixteen, error);
}

} // namespace databuilder
