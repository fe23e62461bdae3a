#include "tools/databuilder/stagesix.h"

#include "tools/databuilder/stagedescription.h"

namespace databuilder
{

namespace
{

using K = StreamKind;
using O = StreamObject;

// The track boss's reads, in the order the boss makes its parts: each car
// model is the jointed figure with its one-second loop (the frames the boss
// looks for are missing, so the cars' cannons, doors and seat stand at
// their roots).
const StreamEntry bossReads[] = {
    {"models\\object\\me06\\BoxCar.dff", K::clump, O::enemyFigure, false},
    {"models\\object\\me06\\BoxCar.anm", K::animation, O::figureWalk, false},
    {"models\\object\\me06\\Doors.dff", K::clump, O::enemyFigure, false},
    {"models\\object\\me06\\Doors.anm", K::animation, O::figureWalk, false},
    {"models\\object\\me06\\Truck.dff", K::clump, O::enemyFigure, false},
    {"models\\object\\me06\\Truck.anm", K::animation, O::figureWalk, false},
    // The two copies of the truck read clips of their own.
    {"models\\object\\me06\\Truck.anm", K::animation, O::figureWalk, false},
    {"models\\object\\me06\\Truck.anm", K::animation, O::figureWalk, false},
    {"models\\object\\me06\\arrow.dff", K::clump, O::shoe, false},
    {"models\\object\\me06\\Train.dff", K::clump, O::enemyFigure, false},
    {"models\\object\\me06\\Train.anm", K::animation, O::figureWalk, false},
    {"models\\object\\me06\\Boss.dff", K::clump, O::enemyFigure, false},
    {"models\\object\\me06\\Boss.anm", K::animation, O::figureWalk, false},
};

} // namespace

std::vector<StageRead> StageSixReads(int character)
{
    std::vector<StageRead> boss;
    for (const StreamEntry& e : bossReads)
        boss.push_back({e, nullptr});
    // The track boss keeps no preloaded projectile model.
    return BossStageReads(character, nullptr, 0, boss);
}

std::vector<RwV3d> StageSixBossPoints()
{
    // Four tracks along z at x = -250, -100, 50 and 200, from z = -400
    // (their start ends) to z = 400; the crossovers lie between them.
    std::vector<RwV3d> p(22, RwV3d{0, 0, 0});
    const RwReal x[4] = {-250, -100, 50, 200};
    for (int r = 0; r < 4; ++r)
    {
        p[static_cast<std::size_t>(r)] = {x[r], 0, -400};
        p[static_cast<std::size_t>(r + 4)] = {x[r], 0, 400};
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
        {"models\\object\\me06\\Boss.anc", table(6, {0, 2, 3, 5})},
    };
    return AddStagePacks(StageSixReads, own, packs, error);
}

bool WriteStageSixLooseFiles(const std::filesystem::path& out, std::string& error)
{
    return WriteStageMusic(out, stageSix, error);
}

} // namespace databuilder
