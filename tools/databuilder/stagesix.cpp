#include "tools/databuilder/stagesix.h"

#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/stagedescription.h"

#include <cstring>
#include <map>

namespace databuilder
{

namespace
{

using K = StreamKind;
using O = StreamObject;

// The track boss's reads: each car model is the jointed figure with its
// one-second loop (the frames the boss looks for are missing, so the cars'
// cannons, doors and seat stand at their roots).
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

constexpr const char* cameraModel = "models\\camera\\camera.dff";

// Stage 1's names and the stage-6 names they become.
const std::map<std::string, std::string>& renamed()
{
    static const std::map<std::string, std::string> names = {
        {"LevelData\\s01.stg", "LevelData\\s06.stg"},
        {"LevelData\\s01.evt", "LevelData\\s06.evt"},
        {"LevelData\\stage01.txt", "LevelData\\stage06.txt"},
        {"LevelData2\\s01.stg", "LevelData2\\s06.stg"},
        {"LevelData2\\s01.evt", "LevelData2\\s06.evt"},
        {"LevelData2\\stage01.txt", "LevelData2\\stage06.txt"},
        {"SpecEff\\s01.txt", "SpecEff\\s06.txt"},
        {"SD_PC\\AUDIO01.TXT", "SD_PC\\AUDIO06.TXT"},
    };
    return names;
}

// The language folders' stage texts end in the stage number.
std::string stageSixName(const std::string& name)
{
    const auto it = renamed().find(name);
    if (it != renamed().end()) return it->second;
    for (const char* tail : {"s01.inp", "mis01.txt"})
    {
        const std::size_t n = std::strlen(tail);
        if (name.size() >= n && name.compare(name.size() - n, n, tail) == 0)
        {
            std::string out = name;
            out[out.size() - n + (tail[0] == 's' ? 2 : 4)] = '6';
            return out;
        }
    }
    return name;
}

// A clip table of the animated-model layout over the one-second loop:
// clips that loop, and clips that play once so that their end moves the
// part on.
Bytes clipTable(int count, std::initializer_list<int> once)
{
    std::string t = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
    {
        bool plays = false;
        for (int c : once)
            plays = plays || c == i;
        t += plays ? "2 0 30 0 0\n" : "2 0 60 1 0\n";
    }
    return Bytes(t.begin(), t.end());
}

std::vector<PackNamedFile> bossClipTables()
{
    return {
        // The cannon cycle runs on clip ends: every box-car clip plays once.
        {"models\\object\\me06\\BoxCar.anc", clipTable(10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"models\\object\\me06\\Doors.anc", clipTable(5, {3, 4})},
        {"models\\object\\me06\\Truck.anc", clipTable(2, {1})},
        {"models\\object\\me06\\Train.anc", clipTable(2, {1})},
        {"models\\object\\me06\\Boss.anc", clipTable(6, {1, 4})},
    };
}

} // namespace

std::span<const StreamEntry> StageSixBossReads()
{
    return bossReads;
}

std::span<const StreamEntry> StageSixManifest(int character)
{
    static const auto joined = [](int c)
    {
        std::vector<StreamEntry> all;
        for (StreamEntry e : StageOneManifest(c))
        {
            if (!AsLaterStageRead(e)) continue;
            if (std::strcmp(e.name, cameraModel) == 0)
                all.insert(all.end(), std::begin(bossReads), std::end(bossReads));
            all.push_back(e);
        }
        return all;
    };
    static const std::vector<StreamEntry> first = joined(1);
    static const std::vector<StreamEntry> second = joined(2);
    return character == 2 ? std::span<const StreamEntry>(second)
                          : std::span<const StreamEntry>(first);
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
    // Stage 1's placements moved off the tracks: the player to the left of
    // them facing +x, the enemy, the box and the coin behind it.
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {{-500, 0, 0}, {1, 0, 0}};
    d.cameras.push_back({{{-660, 80, 0}, {-500, 20, 0}, {-340, 80, 0}}});
    StageEnemyRecord enemy{};
    enemy.pose = {{-550, 0, 450}, {0, 0, -1}};
    enemy.kind = 1;
    d.enemies.push_back(enemy);
    d.objects211.push_back({{{-550, 0, -450}, {0, 0, 1}}, 309});
    d.pickups.push_back({{-550, 10, 200}, 309});
    d.hasBoss = true;
    d.boss = StageBossRecord{};
    d.boss.words[6] = stageSixBossType;
    for (const RwV3d& at : StageSixBossPoints())
        d.bossPoints.push_back({at, {0, 0, 1}});
    return d;
}

StageEventTable StageSixEvents()
{
    StageEventTable events;
    events.Resize(stageSixEndEvent);
    StageEvent start;
    start.keyA = 410; // the start event: the player appears
    start.type = 101;
    start.p[1] = 5;
    start.followUp = 2;
    events.Set(1, start);
    StageEvent fight;
    fight.type = 476; // the boss starts
    fight.followUp = 3;
    events.Set(2, fight);
    StageEvent watch;
    watch.type = 422; // kind 1: the boss's life at most 0 runs the end event
    watch.p[1] = 1;
    watch.p[2] = 0;
    watch.p[3] = stageSixEndEvent;
    events.Set(3, watch);
    StageEvent end;
    end.type = 485; // the decide sound, and the stage ends
    end.p[0] = 10002;
    end.followUp = -1;
    events.Set(stageSixEndEvent, end);
    return events;
}

bool AddStageSixPacks(std::vector<PackContents>& packs, std::string& error)
{
    // Stage 1's packs give the dictionaries and the region files.
    std::vector<PackContents> stageOne;
    if (!AddStageOnePacks(stageOne, error)) return false;
    for (std::size_t i = 0; i < stageOne.size(); ++i)
    {
        const int character = static_cast<int>(i) + 1;
        PackContents pack = std::move(stageOne[i]);
        pack.key = StageSixPackKey(character);
        pack.objectStream.clear();
        if (!ManifestObjectStream(StageSixManifest(character), pack.objectStream, error))
            return false;
        for (PackNamedFile& file : pack.files)
        {
            file.name = stageSixName(file.name);
            const std::string level = character == 2 ? "LevelData2\\" : "LevelData\\";
            if (file.name == level + "stage06.txt")
            {
                const std::string text = SampleStageDescription(6);
                file.data = Bytes(text.begin(), text.end());
            }
            else if (file.name == level + "s06.stg")
                file.data = StageSixData().Write();
            else if (file.name == level + "s06.evt")
                file.data = StageSixEvents().Write();
        }
        for (PackNamedFile& table : bossClipTables())
            pack.files.push_back(std::move(table));
        packs.push_back(std::move(pack));
    }
    return true;
}

} // namespace databuilder
