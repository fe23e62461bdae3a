#include "tools/databuilder/stagethree.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/common/gameobject.h"
#include "src/framework/VPKlib.h"
#include "src/stage/StageEvent.h"
#include "tests/support/worldbytes.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stageone.h"

namespace databuilder
{

namespace
{

RwColorRGBA colour(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return {r, g, b, 255};
}

// The seat keeps its at axis upright while its up axis turns away from the
// player, and the body takes the seat's frame: both models stand along their
// z axis, with their named frames on top.
RwClump* upright(RwV3d lo, RwV3d hi, RwColorRGBA c, const std::vector<const char*>& names)
{
    RwClump* clump = BuildBoxModel(lo, hi, c, nullptr, names);
    if (clump == nullptr) return nullptr;
    RwV3d top{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, hi.z};
    RwFrameForAllChildren(
        RwClumpGetFrame(clump),
        [](RwFrame* child, void* data) -> RwFrame*
        {
            RwFrameTranslate(child, static_cast<const RwV3d*>(data), rwCOMBINEREPLACE);
            return child;
        },
        &top);
    return clump;
}

RwClump* boxBody()
{
    return upright({-15, -15, 0}, {15, 15, 30}, colour(200, 140, 60), {"handBomb"});
}

RwClump* seat()
{
    return upright({-17, -17, 0}, {17, 17, 12}, colour(60, 160, 60), {"Boss", "p02"});
}

RwClump* laserTop()
{
    return BuildBoxModel({-5, 0, -5}, {5, 40, 5}, colour(160, 160, 200), nullptr,
                         {"LaserTopGun1", "LaserTopGun2", "p04"});
}

RwClump* laserBottom()
{
    return BuildBoxModel({-5, 0, -5}, {5, 20, 5}, colour(120, 120, 170), nullptr,
                         {"LaserBotGun1", "LaserBotGun2", "p04"});
}

// The bedding is drawn no wider than the boss's collision box (20 about
// its position): the player is held outside that box and shoved back from 35
// by the boss's contact, so nothing of it is ever drawn over a player
// standing, struck or lying beside the boss. Drawn 40 about, it had a
// knocked-down player lie inside its slab, out of sight for seconds.
RwClump* bedding()
{
    return BuildBoxModel({-20, 0, -20}, {20, 10, 20}, colour(140, 100, 160), nullptr,
                         {"WormBot", "WormTop", "WormChair"});
}

// The body's clips in sixtieths of a second (clip numbers are the body's
// states: 1 idle, 2 and 9 hurt, 3 and 4 turning, 5 reach, 6 bomb raised,
// 7 after the throw, 8 stunned). Its throws come one per reach, raise,
// throw and idle (or turn) clip while the beams rest, and each bomb lies
// ten seconds counting down about the player: at a bomb every one and
// three quarter seconds the player stood caged by five or six of them
// against the boss, unable to step out, and their blasts took its health
// away within a quarter of a minute. Each blow that reaches the body adds
// half a throw to every reach, and in its final phase the body goes
// through its reach, raise and after-throw half as fast again: with three
// quarters of a second in each and four seconds at rest, a person who had
// struck the boss three or four times faced three bombs within some four
// seconds, and fell to the bombs still flying or bouncing on while lifting
// the last one, the boss down to one or two marks. A second and a half in
// the reach, a second with the bomb raised (it shows over the box before it
// flies) and a second and a half after the throw keep the bombs of one
// reach some two and a half seconds apart even in the final phase, time to
// step aside from the one in the air, and seven seconds at rest between
// reaches leave one or two lying about, enough to lift and throw back. A
// blow holds the boss for a second, as long as it blinks, and the player
// struck gets half a second before the boss moves on.
std::string boxBodyClips()
{
    constexpr int frames[10] = {15, 420, 60, 120, 120, 90, 60, 90, 30, 60};
    std::string t = "10\n";
    for (const int n : frames)
        t += "2 0 " + std::to_string(n) + " 0 0\n";
    return t;
}

// The arena: stage 1's floor and backdrop with a kerb round the bounds the
// player is held within in this stage, which nothing on the open floor
// showed: a person backing away from the boss stopped at an unseen line,
// running on the spot toward the camera. The kerb is only drawn: the
// bounds hold the player, and the boss camera's eye, which stands on
// whatever solid meets the line to it, stays free behind the player (walls
// there brought it up against the player's back, the player out of the
// picture).
constexpr float kerbHeight = 6;
constexpr float kerbWidth = 6;

void addKerb(WorldSectorData& s, RwV3d from, RwV3d inward, float length, RwColorRGBA colour)
{
    constexpr RwUInt16 wall = 1; // the floor's own wall material
    const RwV3d up{0, kerbHeight, 0};
    // Along the kerb with the inward side on the left, seen from inside.
    const RwV3d along{inward.z * length, 0, -inward.x * length};
    const RwV3d out{-inward.x * kerbWidth, 0, -inward.z * kerbWidth};
    const auto at = [](RwV3d a, RwV3d b, RwV3d c = {0, 0, 0}) {
        return RwV3d{a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
    };
    const RwV3d a = from, b = at(from, along);
    s.addQuad(a, b, at(b, up), at(a, up), inward, wall, colour, 4, 1);
    s.addQuad(at(b, out), at(a, out), at(a, out, up), at(b, out, up), {-inward.x, 0, -inward.z},
              wall, colour, 4, 1);
    s.addQuad(at(a, up), at(b, up), at(b, out, up), at(a, out, up), {0, 1, 0}, wall, colour, 4, 1);
}

WorldDescription arenaWorld()
{
    WorldDescription w = StageOneFloorWithBackdrop();
    const RwColorRGBA colour{240, 200, 60, 255};
    const float x = stageThreeArenaHalfWidth, n = stageThreeArenaNear, f = stageThreeArenaFar;
    // Each side in the floor's quarters (x below 0 in sectors 0 and 1, z
    // from 0 in sectors 1 and 3).
    for (int q = 0; q < 4; ++q)
    {
        WorldSectorData& s = w.sectors[static_cast<std::size_t>(q)];
        const float x0 = q < 2 ? -x : 0, x1 = q < 2 ? 0 : x;
        const float z0 = (q & 1) ? 0 : n, z1 = (q & 1) ? f : 0;
        if (q & 1)
            addKerb(s, {x1, 0, f}, {0, 0, -1}, x1 - x0, colour);
        else
            addKerb(s, {x0, 0, n}, {0, 0, 1}, x1 - x0, colour);
        if (q < 2)
            addKerb(s, {-x, 0, z1}, {1, 0, 0}, z1 - z0, colour);
        else
            addKerb(s, {x, 0, z0}, {-1, 0, 0}, z1 - z0, colour);
    }
    return w;
}

// The solid world stays stage 1's: the floor and its far wall.
Bytes arenaCollision()
{
    std::vector<worldbytes::Triangle> t;
    AddStageOneFloorTriangles(t, false);
    return StageOneCollisionWorld(t);
}

} // namespace

std::vector<StageRead> StageThreeReads(int character)
{
    // The box body keeps a copy of the hand bomb's preloaded model; the
    // boss makes its parts in this order, each model followed by its clips.
    std::vector<StageRead> reads =
        BossStageReads(character, "models\\object\\ammo\\GBomb.dff", 0x303030,
                       {OwnModel("models\\object\\me03\\BossBox.dff", boxBody),
                        OwnClips("models\\object\\me03\\BossBox.anm"),
                        OwnModel("models\\object\\me03\\seat.dff", seat),
                        OwnClips("models\\object\\me03\\seat.anm"),
                        OwnModel("models\\object\\me03\\LaserTop.dff", laserTop),
                        OwnClips("models\\object\\me03\\LaserTop.anm"),
                        OwnModel("models\\object\\me03\\LaserBot.dff", laserBottom),
                        OwnClips("models\\object\\me03\\LaserBot.anm"),
                        OwnModel("models\\object\\me03\\bedding.dff", bedding),
                        OwnClips("models\\object\\me03\\bedding.anm")});
    // The bombs lie about the arena counting down: the digit above each
    // must clear its model.
    if (StageRead* bomb = FindRead(reads, "models\\object\\ammo\\GBomb.dff"))
        bomb->entry.object = StreamObject::handBomb;
    return reads;
}

StageData StageThreeData()
{
    StageData d;
    d.hasPlayerStart = true;
    // The boss camera stands on the line from the boss through the player,
    // at most 500 from the boss, and from 350 apart looks at the player
    // alone: about 200 short of the boss's entry the opening picture holds
    // both; from 490 it looked down on the player with the boss above its
    // top edge.
    d.playerStart = {{0, 0, -80}, {0, 0, 1}};
    d.hasGoal = true;
    d.goalPose = {{0, 0, -300}, {0, 0, 1}};
    d.cameras.push_back({{{0, 80, -410}, {0, 20, 0}, {0, 80, 160}}});
    // A berry cake at each far corner, beyond the boss's course and in the
    // opening picture, and one by each side kerb: a person worn down by the
    // bombs can step out of the fight to win back a whole apple of health.
    // (At the near corners they lay behind the boss camera, unseen.)
    for (const float x : {-stageThreeCakeX, stageThreeCakeX})
        d.pickups.push_back({{x, 10, stageThreeCakeZ}, ObjectType::BerryCake});
    for (const float x : {-stageThreeSideCakeX, stageThreeSideCakeX})
        d.pickups.push_back({{x, 10, stageThreeSideCakeZ}, ObjectType::BerryCake});
    d.hasBoss = true;
    d.boss.words[6] = 501;
    // P0, the entry, beyond P2; P1 to P9 the grid row by row, the far row
    // first.
    const float s = stageThreeGridStep;
    d.bossPoints.push_back({{0, 0, 2 * s}, {0, 0, -1}});
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            d.bossPoints.push_back(
                {{s * static_cast<float>(col - 1), 0, s * static_cast<float>(1 - row)},
                 {0, 0, -1}});
    return d;
}

bool AddStageThreePacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageThree;
    own.description = SampleStageDescription(stageThree);
    own.stageData = StageThreeData().Write();
    own.worlds = [](bool collision, std::string& error)
    { return collision ? arenaCollision() : WriteWorld(arenaWorld(), error); };
    // The title card holds the player still and hides the arena, so the
    // fight begins once it is gone (the boss threw its bombs under it), and
    // the hint with it.
    StageEventTable events = BossStageEvents();
    StageEvent* start = events.Find(BossStageEvent::start);
    start->moreSimultaneous[0] = BossStageEvent::title;
    start->moreSimultaneous[1] = 0;
    events.Find(BossStageEvent::title)->followUp = BossStageEvent::fight;
    events.Find(BossStageEvent::fight)->followUp = stageThreeBombHintEvent;
    StageEvent hint;
    hint.type = 499;
    hint.p[0] = stageThreeBombHint;
    hint.p[1] = stageThreeBombHintMs;
    events.Set(stageThreeBombHintEvent, hint);
    own.events = events.Write();
    const Bytes hints = WideLines({"1", std::to_string(stageThreeBombHint) + ",0,1,0",
                                   std::string("40,60,") + stageThreeBombHintText});
    for (int language = 0; language < kPackLanguageCount; ++language)
        for (const char* inp : {"inp\\", "inp2\\"})
            own.files.push_back(
                {std::string(PackLanguageFolder(language)) + "\\" + inp + "stageHin.txt", hints});
    // Every part plays its state's clip: ten, all looping but the body's,
    // whose clip ends drive its throws and reactions.
    std::vector<int> all;
    for (int i = 0; i < 10; ++i)
        all.push_back(i);
    const std::string body = boxBodyClips();
    const std::string part = StageClipTable(10, 15, all);
    for (const char* name : {"seat", "LaserTop", "LaserBot", "bedding"})
        own.files.push_back({std::string("models\\object\\me03\\") + name + ".anc",
                             Bytes(part.begin(), part.end())});
    own.files.push_back({"models\\object\\me03\\BossBox.anc", Bytes(body.begin(), body.end())});
    return AddStagePacks(StageThreeReads, own, packs, error);
}

bool WriteStageThreeLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageThree, error);
}

} // namespace databuilder
