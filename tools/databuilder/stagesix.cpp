#include "tools/databuilder/stagesix.h"
#include "tools/databuilder/figurecast.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagedescription.h"

#include <string>

namespace databuilder
{

namespace
{

// The jointed figure (its clip controller ends clips only on a jointed
// model, and the box car's cannon cycle runs on clip ends) with the frames
// the boss looks for on its root, which no joint moves. The car runs along
// its at vector; its right vector points to its right side.
RwClump* figureWithFrames(const std::vector<PlacedFrame>& frames)
{
    return AddPlacedFrames(BuildRootedFigure(), frames);
}

} // namespace

std::vector<StageSixCannon> StageSixCannons()
{
    // Three a side, front to back on the left (turned about, their right
    // vectors, along which a shot flies, look out to the left) and back to
    // front on the right: the firing order 1, 6, 2, 5, 3 and 4 takes the
    // sides in turn from the front.
    std::vector<StageSixCannon> c;
    const RwReal z[3] = {20, 0, -20};
    for (int k = 0; k < 3; ++k)
        c.push_back({{-stageSixCarHalfWidth, 16, z[k]}, -1});
    for (int k = 2; k >= 0; --k)
        c.push_back({{stageSixCarHalfWidth, 16, z[k]}, 1});
    return c;
}

namespace
{

// The box car: the six cannons, the doors' mount on its left side and, just
// outside the doors and facing away from the car, the place the soldiers
// come out at; its body of the marked red, which each box car paints its
// own colour.
RwClump* boxCar()
{
    std::vector<PlacedFrame> frames;
    const std::vector<StageSixCannon> cannons = StageSixCannons();
    for (std::size_t k = 0; k < cannons.size(); ++k)
        frames.push_back({"Canon " + std::to_string(k + 1), cannons[k].at,
                          cannons[k].side < 0 ? 180.0f : 0.0f});
    frames.push_back({"Doors Train", stageSixDoorMount});
    frames.push_back({"Train Soldiers", stageSixSoldierExit, -90.0f});
    RwClump* car = figureWithFrames(frames);
    const RwReal w = stageSixCarHalfWidth;
    if (car != nullptr && !AddBox(car, RwClumpGetFrame(car), {-w, 0, -25}, {w, 14, 25}, stageSixMarkedRed))
    {
        RwClumpDestroy(car);
        return nullptr;
    }
    return car;
}

// The train: the boss's seat on its top.
RwClump* train()
{
    return figureWithFrames({{"Boss Chair", stageSixSeat}});
}

// The cannon: a post with the player's stand behind it and the gun on its
// top; the barrel, a block along its at vector with the muzzle at its end.
RwClump* cannon()
{
    return AddPlacedFrames(
        BuildBoxModel({-8, 0, -8}, {8, stageSixCannonGun.y, 8}, {90, 90, 100, 255}, nullptr),
        {{"stand", stageSixCannonStand}, {"gun", stageSixCannonGun}});
}

RwClump* cannonBarrel()
{
    return AddPlacedFrames(
        BuildBoxModel({-3, -3, 0}, {3, 3, stageSixCannonMuzzle.z}, {60, 60, 70, 255}, nullptr),
        {{"st17-1 pineapple center", stageSixCannonMuzzle}});
}

using K = StreamKind;
using O = StreamObject;

// The track boss's reads, in the order the boss makes its parts: each car
// model is the jointed figure with its one-second loop; the box car and the
// train carry the frames the boss hangs its cannons, doors, soldiers and
// pilot on.
const StageRead bossReads[] = {
    {{"models\\object\\me06\\BoxCar.dff", K::clump, O::enemyFigure, false}, boxCar},
    {{"models\\object\\me06\\BoxCar.anm", K::animation, O::figureWalk, false}},
    {{"models\\object\\me06\\Doors.dff", K::clump, O::enemyFigure, false}},
    {{"models\\object\\me06\\Doors.anm", K::animation, O::figureWalk, false}},
    {{"models\\object\\me06\\Truck.dff", K::clump, O::enemyFigure, false}},
    {{"models\\object\\me06\\Truck.anm", K::animation, O::figureWalk, false}},
    // The two copies of the truck read clips of their own.
    {{"models\\object\\me06\\Truck.anm", K::animation, O::figureWalk, false}},
    {{"models\\object\\me06\\Truck.anm", K::animation, O::figureWalk, false}},
    {{"models\\object\\me06\\arrow.dff", K::clump, O::shoe, false}},
    {{"models\\object\\me06\\Train.dff", K::clump, O::enemyFigure, false}, train},
    {{"models\\object\\me06\\Train.anm", K::animation, O::figureWalk, false}},
    {{"models\\object\\me06\\Boss.dff", K::clump, O::enemyFigure, false}},
    {{"models\\object\\me06\\Boss.anm", K::animation, O::figureWalk, false}},
};

} // namespace

std::vector<StageRead> StageSixReads(int character)
{
    const std::vector<StageRead> boss(std::begin(bossReads), std::end(bossReads));
    // The track boss keeps no preloaded projectile model.
    std::vector<StageRead> reads = BossStageReads(character, nullptr, 0, boss);
    // The cannon with the stage data's objects, the last of the load: its
    // model, then its barrel's.
    for (const StageRead& r : StageSixObjectReads())
        reads.push_back(r);
    return reads;
}

std::vector<StageRead> StageSixObjectReads()
{
    return {OwnModel("models\\object\\inter\\cannon\\cannon.dff", cannon),
            OwnModel("models\\object\\inter\\cannon\\barrel.dff", cannonBarrel)};
}

std::vector<RwV3d> StageSixBossPoints()
{
    // Four tracks along z at x = -250, -100, 50 and 200, from z = -700
    // (their start ends) to z = 1200; the crossovers lie between them. The
    // boss gives the track the train leaves the truck it keeps back from the
    // train's next track once the train has run 6 s there: a truck is left
    // to give only if the next track's truck ends a run in the train's run
    // after those 6 s, which holds for every run of an unhurt train (at 100
    // a second) when it lasts 6 s more than a truck's (at 150 a second):
    // tracks of 1800 and more. Beyond z = 600 the cars are out of the arena
    // and hold their fire.
    std::vector<RwV3d> p(22, RwV3d{0, 0, 0});
    const RwReal x[4] = {-250, -100, 50, 200};
    for (int r = 0; r < 4; ++r)
    {
        p[static_cast<std::size_t>(r)] = {x[r], 0, stageSixTrackStartZ};
        p[static_cast<std::size_t>(r + 4)] = {x[r], 0, stageSixTrackEndZ};
    }
    p[10] = {x[0], 0, -250};
    p[9] = {x[0], 0, 0};
    p[8] = {x[0], 0, 250};
    p[11] = {-200, 0, -220};
    p[12] = {-150, 0, -190};
    p[13] = {x[1], 0, -150};
    p[14] = {x[1], 0, 150};
    p[15] = {-50, 0, 180};
    p[16] = {0, 0, 210};
    p[17] = {x[2], 0, -150};
    p[18] = {x[2], 0, 150};
    p[19] = {100, 0, 180};
    p[20] = {150, 0, 210};
    p[21] = {x[3], 0, 0};
    return p;
}

StageData StageSixData()
{
    // The player to the left of the tracks, facing them.
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {{-500, 0, 0}, {1, 0, 0}};
    d.hasGoal = true;
    d.goalPose = {{-500, 0, -50}, {1, 0, 0}};
    d.cameras.push_back({{{-660, 80, 0}, {-500, 20, 0}, {-340, 80, 0}}});
    d.pickups.push_back({{-550, 10, 200}, 309});
    d.objects226.push_back({stageSixCannonAt, stageSixCannonFacing});
    d.hasBoss = true;
    d.boss.words[6] = stageSixBossType;
    for (const RwV3d& at : StageSixBossPoints())
        d.bossPoints.push_back({at, {0, 0, 1}});
    return d;
}

bool AddStageSixPacks(std::vector<PackContents>& packs, std::string& error)
{
    StageOwnData own;
    own.stage = stageSix;
    own.description = SampleStageDescription(stageSix);
    own.stageData = StageSixData().Write();
    own.events = BossStageEvents().Write();
    // Clips that end move the parts on; the others loop. The cannon cycle
    // runs on clip ends: every box-car clip plays once.
    const auto table = [](int count, const std::vector<int>& loops)
    {
        const std::string t = StageClipTable(count, 30, loops);
        return Bytes(t.begin(), t.end());
    };
    own.files = {
        {"models\\object\\me06\\BoxCar.anc", table(10, {})},
        {"models\\object\\me06\\Doors.anc", table(5, {0, 1, 2})},
        {"models\\object\\me06\\Truck.anc", table(2, {0})},
        {"models\\object\\me06\\Train.anc", table(2, {0})},
        {"models\\object\\me06\\Boss.anc", TextBytes(PilotClipTable(stageSix))},
    };
    return AddStagePacks(StageSixReads, own, packs, error);
}

bool WriteStageSixLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageSix, error);
}

} // namespace databuilder
