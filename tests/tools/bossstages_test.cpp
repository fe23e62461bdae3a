// The data set's boss stages, 3, 6 and 12: each golden pack trace is what the
// stage's reads print (so that a changed read is a changed fixture, on
// purpose), the reads are stage 1's with the boss's put in and nothing of
// stage 1's own left, and each pack holds the stage's own files under the
// stage's names, none of stage 1's, with the boss and its points in the
// stage data and the boss stages' script in the events. A stage's own
// interactive objects (stage 6's cannon) end the load, read with the stage
// data's objects.
#include "src/framework/VPKlib.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stagesix.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"
#include "tests/tools/stagepackchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{
using databuilder::PackContents;
using databuilder::StageRead;
using stagepacks::twoDigits;

struct BossStage
{
    int stage;
    const char* fixture;
    std::vector<StageRead> (*reads)(int character);
    bool (*addPacks)(std::vector<PackContents>&, std::string&);
    RwInt32 bossType;
    std::size_t bossPoints;
    // The boss's own files besides its models.
    std::vector<std::string> clipTables;
    // The stage's own interactive objects, read last.
    std::vector<StageRead> (*objects)() = nullptr;
};

const BossStage bossStages[] = {
    {3,
     "stage03_pack_trace.txt",
     databuilder::StageThreeReads,
     databuilder::AddStageThreePacks,
     501,
     10,
     {"BossBox", "seat", "LaserTop", "LaserBot", "bedding"}},
    {6,
     "stage06_pack_trace.txt",
     databuilder::StageSixReads,
     databuilder::AddStageSixPacks,
     502,
     22,
     {"BoxCar", "Doors", "Truck", "Train", "Boss"},
     databuilder::StageSixObjectReads},
    {12,
     "stage12_pack_trace.txt",
     databuilder::StageTwelveReads,
     databuilder::AddStageTwelvePacks,
     507,
     0,
     {"ufo", "Boss"}},
};

TEST(BossStagePacks, GoldenTracesAreTheStagesReads)
{
    for (const BossStage& b : bossStages)
        stagepacks::expectGoldenTraceIsTheReads(b.reads(1), b.fixture, std::to_string(b.stage));
}

TEST(BossStagePacks, ReadsAreStageOnesWithTheBossInItsTurn)
{
    for (const BossStage& b : bossStages)
        for (int character = 1; character <= 2; ++character)
        {
            SCOPED_TRACE("stage " + std::to_string(b.stage) + ", character " +
                         std::to_string(character));
            std::vector<StageRead> reads = b.reads(character);
            // The stage's own objects end the load; the rest is stage 1's.
            if (b.objects != nullptr)
            {
                const std::vector<StageRead> objects = b.objects();
                ASSERT_GE(reads.size(), objects.size());
                for (std::size_t i = 0; i < objects.size(); ++i)
                {
                    const StageRead& r = reads[reads.size() - objects.size() + i];
                    EXPECT_STREQ(r.entry.name, objects[i].entry.name);
                    EXPECT_NE(r.entry.object, databuilder::StreamObject::placeholder);
                }
                reads.resize(reads.size() - objects.size());
            }
            const std::string folder = "models\\object\\me" + twoDigits(b.stage) + "\\";
            std::vector<std::string> stageOne, bossReads, rest;
            for (const databuilder::StreamEntry& e : databuilder::StageOneManifest(character))
                stageOne.push_back(e.name);
            for (const StageRead& r : reads)
                (std::string(r.entry.name).rfind(folder, 0) == 0 ? bossReads : rest)
                    .push_back(r.entry.name);
            // Stage 1's reads in their order, less its enemies and the box.
            std::erase_if(stageOne,
                          [](const std::string& n) {
                              return n.find("en01") != n.npos || n.find("en02") != n.npos ||
                                     n.find("WoodBox") != n.npos;
                          });
            EXPECT_EQ(rest, stageOne);
            // The boss's reads: a model, and its clips where it has them,
            // all real, right before the stage-clear camera.
            ASSERT_FALSE(bossReads.empty());
            const auto camera =
                std::find_if(reads.begin(), reads.end(),
                             [](const StageRead& r)
                             { return std::string(r.entry.name) == "models\\camera\\camera.dff"; });
            ASSERT_NE(camera, reads.end());
            EXPECT_EQ(std::string((camera - 1)->entry.name).rfind(folder, 0), 0u);
            for (const StageRead& r : reads)
            {
                if (std::string(r.entry.name).rfind(folder, 0) == 0)
                {
                    EXPECT_NE(r.entry.object, databuilder::StreamObject::placeholder)
                        << r.entry.name;
                }
            }
        }
}

TEST(BossStagePacks, PacksHoldTheStagesOwnFilesTheBossAndItsScript)
{
    std::string error;
    ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
    for (const BossStage& b : bossStages)
    {
        std::vector<PackContents> packs;
        ASSERT_TRUE(b.addPacks(packs, error)) << error;
        ASSERT_EQ(packs.size(), 2u);
        for (int character = 1; character <= 2; ++character)
        {
            const PackContents& pack = packs[static_cast<std::size_t>(character - 1)];
            SCOPED_TRACE("stage " + std::to_string(b.stage) + ", character " +
                         std::to_string(character));
            const std::string nn = twoDigits(b.stage);
            const std::string level = stagepacks::levelFolder(character);
            // Each has its own input recording besides.
            const std::set<std::string> names = stagepacks::expectStagesOwnFiles(
                pack, b.stage, character,
                {std::string(PackLanguageFolder(0)) + "\\inp" + (character == 2 ? "2" : "") +
                 "\\s" + nn + ".inp"});
            for (const std::string& clips : b.clipTables)
                EXPECT_EQ(names.count("models\\object\\me" + nn + "\\" + clips + ".anc"), 1u)
                    << clips;

            auto file = [&](const std::string& name) { return stagepacks::packFile(pack, name); };
            // Stage 15's sound list names the laser's hum (534), which its
            // pack holds: the laser asks for it as it starts.
            if (b.stage == 15)
            {
                const databuilder::Bytes list = file("SD_PC\\AUDIO15.TXT");
                const std::string text(list.begin(), list.end());
                EXPECT_NE(text.find(" 534"), std::string::npos) << text;
                EXPECT_FALSE(file("SD_PC\\VSE00534.WAV").empty());
            }
            const databuilder::Bytes stg = file(level + "s" + nn + ".stg");
            StageData data;
            ASSERT_TRUE(data.Parse(stg.data(), stg.size(), &error)) << error;
            EXPECT_TRUE(data.hasBoss);
            EXPECT_EQ(data.boss.words[6], b.bossType);
            EXPECT_EQ(data.bossPoints.size(), b.bossPoints);
            EXPECT_TRUE(data.hasPlayerStart);
            EXPECT_TRUE(data.enemies.empty());

            const databuilder::Bytes evt = file(level + "s" + nn + ".evt");
            StageEventTable events;
            ASSERT_TRUE(events.Parse(evt.data(), evt.size(), &error)) << error;
            namespace E = databuilder::BossStageEvent;
            const StageEvent* start = events.Find(E::start);
            ASSERT_NE(start, nullptr);
            EXPECT_EQ(start->keyA, 410);
            // With the player comes the title card, as in the ordinary
            // stages; no event leaves the HUD as the open screen, which
            // would keep the pause menu and the pad from the game.
            const StageEvent* title = events.Find(E::title);
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->type * 100 + title->p[0], 46027);
            EXPECT_NE(std::find(std::begin(start->moreSimultaneous),
                                std::end(start->moreSimultaneous), E::title),
                      std::end(start->moreSimultaneous));
            for (const auto& [number, e] : events.GetRecords())
                EXPECT_FALSE(e.type == 460 && e.p[0] == 3) << "event " << number;
            const StageEvent* watch = events.Find(E::watch);
            ASSERT_NE(watch, nullptr);
            EXPECT_EQ(watch->type, 422);
            EXPECT_EQ(watch->p[1], 1); // the boss's life
            EXPECT_EQ(watch->p[2], 0); // at most 0
            EXPECT_EQ(watch->p[3], E::beaten);
            // The chain after the defeat ends on the stage-clear screen.
            std::vector<RwInt32> chain;
            for (const StageEvent* e = events.Find(E::beaten); e != nullptr && chain.size() < 8;
                 e = e->followUp > 0 ? events.Find(e->followUp) : nullptr)
                chain.push_back(e->type * 100 + e->p[0]);
            EXPECT_EQ(chain, (std::vector<RwInt32>{41300, 48900, 46034}));
        }
    }
    databuilder::StopSharedEngine();
}

} // namespace
