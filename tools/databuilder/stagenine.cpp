#include "tools/databuilder/stagenine.h"
#include "tools/databuilder/figurecast.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/common/enemyproperties.h"
#include "src/common/stageservices.h"
#include "src/enemies/smallenemyarray.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"

#include <cmath>
#include <utility>

namespace databuilder
{

namespace
{

RwColorRGBA colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r, g, b, 255};
}

// A box with named frames below its root (their at vectors look outward).
RwClump* boxWithFrames(RwV3d lo, RwV3d hi, RwColorRGBA c, const std::vector<PlacedFrame>& frames)
{
    return AddPlacedFrames(BuildBoxModel(lo, hi, c, nullptr), frames);
}

// The body about the boss's position: the pilot's seat and the lid on top,
// eight cannon mounts round its top edge looking outward, a tire mount on
// each side below, and the two bomb bays on its flanks.
RwClump* body()
{
    std::vector<PlacedFrame> frames = {
        {"UFO Top", {0, 8, 0}},           {"Lid_of_Body", {0, 8, 0}},
        {"TiresTopL", {-24, -14, 0}},     {"TiresTopR", {24, -14, 0}},
        {"TiresTopB", {0, -14, -28}},     {"TiresTopF", {0, -14, 28}},
        {"BodyBombL", {-24, 0, 10}, 270}, {"BodyBombR", {24, 0, 10}, 90},
    };
    for (int i = 1; i <= 8; ++i)
    {
        const RwReal turn = 45.0f * static_cast<RwReal>(i - 1);
        const RwReal radians = turn * 3.14159265f / 180.0f;
        frames.push_back({"CannonTop" + std::to_string(i),
                          {20.0f * std::sin(radians), 8, 20.0f * std::cos(radians)},
                          turn});
    }
    return boxWithFrames({-24, -20, -28}, {24, 8, 28}, colour(90, 110, 60), frames);
}

// A barrel along its at vector with the muzzle at its end.
RwClump* cannon()
{
    return boxWithFrames({-2, -2, 0}, {2, 2, 12}, colour(60, 60, 60), {{"Cannon", {0, 0, 12}}});
}

// A wheel whose last frame is the point it touches the ground with.
RwClump* tire()
{
    return boxWithFrames({-3, -6, -6}, {3, 6, 6}, colour(30, 30, 30), {{"Ground", {0, 0, 0}}});
}

RwClump* riderEye()
{
    return BuildBoxModel({-1, -1, -1}, {1, 1, 1}, colour(255, 255, 255), nullptr);
}

void riderProperties(EnemyProperties& p)
{
    p.SetDefaults();
    p.Int(EnemyWord::MaxHP) = 30;
    p.Int(EnemyWord::HP) = 30;
    p.Int(EnemyWord::Str) = 10;
    p.Real(EnemyWord::BoundingSphere) = 10.0f;
    p.Real(EnemyWord::CheckAlertArea) = 0.0f;
    // A player this near when the seat is handed over meets a hop straight
    // at the seat rather than the leaps along the floor's course.
    p.Real(EnemyWord::CheckAttack3Area) = stageNineRiderHopReach;
}

} // namespace

std::vector<StageRead> StageNineReads(int character)
{
    // The riders come with the stage's small enemies, then the boss makes
    // its pilot and its tank: body, first cannon, first tire (the others are
    // copies) and lid, each model followed by its clips.
    std::vector<StageRead> reads = BossStageReads(
        character, "models\\object\\me09\\Missle.dff", 0xc0c0c0,
        {FigureRead("models\\object\\en40\\en40.dff"), OwnClips("models\\object\\en40\\en40.anm"),
         OwnModel("models\\object\\en40\\Helix_Eye.dff", riderEye),
         FigureRead("models\\object\\me09\\boss.dff"),
         OwnClips("models\\object\\me09\\boss.anm"),
         OwnModel("models\\object\\me09\\tank.dff", body),
         OwnClips("models\\object\\me09\\tank.anm"),
         OwnModel("models\\object\\me09\\cannon.dff", cannon),
         OwnClips("models\\object\\me09\\cannon.anm"),
         OwnModel("models\\object\\me09\\Tire.dff", tire),
         OwnClips("models\\object\\me09\\Tire.anm"),
         // The lid's clip controller ends its clips only on a jointed
         // model: the lid is the data set's figure.
         FigureRead("models\\object\\me09\\lid.dff"), OwnClips("models\\object\\me09\\lid.anm")});
    // What the tank fires besides the missile: cannonballs, the tornado bomb
    // and the barrage's colour balls, each a small box of its own colour.
    const std::pair<const char*, std::uint32_t> shots[] = {
        {"models\\object\\ammo\\cannonball.dff", 0x303030},
        {"models\\object\\me09\\Tornado.dff", 0x80c0ff},
        {"models\\object\\ammo\\ball_b.dff", 0x2040ff},
        {"models\\object\\ammo\\ball_r.dff", 0xff2020},
        {"models\\object\\ammo\\ball_y.dff", 0xffe020},
    };
    for (const auto& [name, colour] : shots)
        if (StageRead* shot = FindRead(reads, name))
        {
            shot->entry.object = StreamObject::pickupItem;
            shot->entry.colour = colour;
        }
    // The barrage's balls fly level until they meet something, and the
    // projectile manager holds 50: the arena is walled on every side, or the
    // balls that miss fly on for good and keep the tank from firing.
    for (StageRead& r : reads)
    {
        if (r.entry.object == StreamObject::stageWorld)
            r.entry.object = StreamObject::walledStageWorld;
        else if (r.entry.object == StreamObject::collisionWorld)
            r.entry.object = StreamObject::walledCollisionWorld;
    }
    return reads;
}

StageData StageNineData()
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {stageNinePlayerStart, stageNinePlayerFacing};
    d.hasGoal = true;
    d.goalPose = {{0, 0, 300}, {0, 0, 1}};
    d.cameras.push_back({{{0, 80, 160}, {0, 20, 0}, {0, 80, -160}}});
    d.hasBoss = true;
    d.boss.words[6] = 508;
    // The tank's landing places; it keeps the height and depth of points 5
    // and 7 and sets the rest itself.
    const RwV3d points[8] = {{0, 30, -270}, {-300, 30, 0}, {0, 30, 270}, {300, 30, 0},
                             {0, 0, -90},   {-120, 0, 0},  {0, 0, 90},   {120, 0, 0}};
    for (const RwV3d& p : points)
        d.bossPoints.push_back({p, {0, 0, 1}});
    // Two riders wait either side of the way from the player's start to
    // the tank, two at the arena's near corners; all face its middle.
    const RwV3d riders[stageNineRiders] = {
        {-70, 0, -140}, {70, 0, -140}, {-150, 0, -150}, {150, 0, -150}};
    for (const RwV3d& at : riders)
    {
        StageEnemyRecord rider{};
        const RwReal away = std::hypot(at.x, at.z);
        rider.pose = {at, {-at.x / away, 0, -at.z / away}};
        rider.kind = stageNineRiderKind;
        d.enemies.push_back(rider);
    }
    return d;
}

StageEventTable StageNineEvents()
{
    // The tank waits for the title card to close: it would otherwise drive
    // and throw at a player who cannot move yet.
    using namespace BossStageEvent;
    StageEventTable events = BossStageEvents();
    if (StageEvent* begin = events.Find(start))
        for (RwInt32& more : begin->moreSimultaneous)
            if (more == fight) more = 0;
    if (StageEvent* card = events.Find(title)) card->followUp = fight;
    return events;
}

std::string StageNineTankClipTable()
{
    // A chase long enough to give up in (stageNineChaseFrames), a quarter
    // of a second for the others, but the bays open slowly: a missile or a
    // tornado is seen coming two seconds ahead, and a player launched at
    // the pilot whose blow lands while a bay is still opening has stopped
    // the throw (the hurt clip takes the bay's place).
    std::string t = "30\n";
    for (int clip = 0; clip < 30; ++clip)
    {
        const bool bay = clip == 7 || clip == 9 || clip == 11 || clip == 13;
        const int frames = clip == 0 ? stageNineChaseFrames : bay ? stageNineBayFrames : 15;
        t += "2 0 " + std::to_string(frames) + " 0 0\n";
    }
    return t;
}

std::string StageNineRiderFsmText()
{
    // 4001 waits with its extra flag raised (94), so that a player who
    // comes down on it is launched at the tank's pilot; 4022 (the seat
    // handed over) looks a moment: with the player within reach (the
    // third attack range) it hops straight at the seat (121), its blows
    // ready on the way, otherwise it leaps along the floor's course onto it
    // (119); either way it tells the tank on arrival, and gives up after
    // 20 s. 4023 sits on the seat; 4024 (the tank takes off) rides as the
    // tank carries it; 4025 (the tank unloads) gets off, coasting along its
    // seat's outward facing for a second, clear of the cannons' muzzles,
    // and waits again.
    // A state with conditions goes to its next state as soon as none of
    // them holds, and one without any never ends: 4022, 4026 and 4027 name
    // themselves as the next and leave when their time runs out, which the
    // arrival brings about at once.
    return "; en40: wait as a springboard, leap or hop onto the tank's seat, sit, ride, get off\n"
           "S\n1.0 min 1.0 max 1.0 0.0 0.0 4001 4001 6 94\n"
           "S\n1.0 min 0.1 max 0.1 0.0 0.0 4022 4022 6 16\n"
           "T\n11 c 5 to 4027 0\n0 c 0 to 4026 0\n"
           "S\n1.0 min 20.0 max 20.0 0.0 0.0 4026 4026 6 119\n"
           "T\n0 c 0 to 4023 0\n"
           "S\n1.0 min 20.0 max 20.0 0.0 0.0 4027 4027 6 121\n"
           "T\n0 c 0 to 4023 0\n"
           "S\n1.0 min 1.0 max 1.0 0.0 0.0 4023 4023 6 34\n"
           "S\n1.0 min 1.0 max 1.0 0.0 0.0 4024 4024 6 16\n"
           "S\n1.0 min 1.0 max 1.0 140.0 0.0 4025 4025 6 8\n"
           "T\n0 c 0 to 4001 0\n";
}

stage::PathMeshSoup StageNineNavFloor()
{
    stage::PathMeshSoup floor;
    const RwReal from = -stageFloorHalf + stageNineFloorMargin;
    const RwReal step =
        2.0f * (stageFloorHalf - stageNineFloorMargin) / static_cast<RwReal>(stageNineFloorSquares);
    AddGroundGrid(floor, stageNineFloorSquares, from, step);
    return floor;
}

std::string StageNineNavText()
{
    const stage::PathMeshSoup floor = StageNineNavFloor();
    aiengine::NavMeshList list;
    if (!aiengine::BuildMeshes(floor.Soup(), list, nullptr)) return {};
    return aiengine::FormatNav(list);
}

bool AddStageNinePacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageNine;
    own.description = SampleStageDescription(stageNine);
    own.stageData = StageNineData().Write();
    own.events = StageNineEvents().Write();
    // Every clip of the body ends into the next step of an attack, so none
    // loops; the pilot idles (0) and waits outside (6), the cannons idle and
    // stand ready (0, 1, 4, 6) and the tires roll in loops.
    const std::string folder = "models\\object\\me09\\";
    own.files = {
        {folder + "tank.anc", TextBytes(StageNineTankClipTable())},
        {folder + "boss.anc", TextBytes(PilotClipTable(stageNine))},
        {folder + "cannon.anc", TextBytes(StageClipTable(8, 30, {0, 1, 4, 6}))},
        {folder + "Tire.anc", TextBytes(StageClipTable(2, 30, {0, 1}))},
        // The controller's layout: open (0) and close (1), half a second of
        // the figure's loop each.
        {folder + "lid.anc", TextBytes("2\n1 0 30 0\n1 30 60 0\n")},
    };
    EnemyProperties rider;
    riderProperties(rider);
    const std::string riders = "models\\object\\en40\\";
    own.files.push_back({riders + "en40.pro", TextBytes(WritePropertyText(rider))});
    own.files.push_back({riders + "en40.fsm", TextBytes(StageNineRiderFsmText())});
    own.files.push_back({riders + "MOSpecEffPlay.txt", TextBytes("0\n")});
    own.files.push_back(
        {riders + "en40.anc", TextBytes(StageClipTable(8, 60, {0, 1, 2, 3, 4, 5, 6, 7}))});
    // The floor the riders' course to their seats runs over.
    own.files.push_back({PathFinderStub::MeshFileName(stageNine),
                         TextBytes(stage::FormatPathMeshText(StageNineNavFloor()))});
    own.files.push_back(
        {PathFinderStub::NavigationFileName(stageNine) + ".nav", TextBytes(StageNineNavText())});
    return AddStagePacks(StageNineReads, own, packs, error);
}

bool WriteStageNineLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageNine, error);
}

} // namespace databuilder
