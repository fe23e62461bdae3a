// Stage 16 of the data set: the golden pack trace is what the stage's reads
// print; the reads are stage 1's with the standby character (first
// character only) and the robot's and houses' models in the order the robot
// makes them; the pack holds the walk's twenty-six boss points, the clip
// tables of the robot and the houses, and a script whose ending waits for
// the energy bar instead of the boss's life.
#include "src/services/ClipTable.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stagesixteen.h"
#include "tests/tools/stagepackchecks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using databuilder::PackContents;
using databuilder::StageRead;

TEST(StageSixteenPacks, GoldenTraceIsTheStagesReads)
{
    stagepacks::expectGoldenTraceIsTheReads(databuilder::StageSixteenReads(1),
                                            "stage16_pack_trace.txt", "16");
}

TEST(StageSixteenPacks, ReadsPutTheStandbyAndTheRobotInTheirTurns)
{
    std::vector<std::string> robot;
    for (const char* part : {"robot.dff", "robot.anm", "Rotate.dff", "Rotate.anm", "boss.dff",
                             "boss.anm", "body.dff", "body.anm", "window.dff"})
        robot.push_back(std::string("models\\object\\me16\\") + part);
    for (int n = 1; n <= 11; ++n)
    {
        const std::string base =
            std::string("models\\object\\me16\\house") + (n < 10 ? "0" : "") + std::to_string(n);
        robot.push_back(base + ".dff");
        robot.push_back(base + (n <= 9 ? ".anm" : "_L.dff"));
    }
    for (int character = 1; character <= 2; ++character)
    {
        SCOPED_TRACE(character);
        const std::vector<StageRead> reads = databuilder::StageSixteenReads(character);
        std::vector<std::string> names;
        for (const StageRead& r : reads)
            names.emplace_back(r.entry.name);
        const auto first = std::find(names.begin(), names.end(), robot.front());
        ASSERT_NE(first, names.end());
        const std::vector<std::string> own(first, first + static_cast<long>(robot.size()));
        EXPECT_EQ(own, robot);
        EXPECT_EQ(*(first + static_cast<long>(robot.size())), "models\\camera\\camera.dff");
        const auto standby =
            std::find(names.begin(), names.end(), "models\\object\\ch00\\ch00.dff");
        EXPECT_EQ(standby != names.end(), character == 1);
        if (standby != names.end())
        {
            EXPECT_EQ(*(standby + 1), "models\\object\\ch00\\ch00.anm");
            EXPECT_EQ(*(standby + 2), "models\\object\\items\\Battery\\it05.dff");
        }
        for (const StageRead& r : reads)
        {
            if (std::find(robot.begin(), robot.end(), r.entry.name) != robot.end())
            {
                EXPECT_NE(r.entry.object, databuilder::StreamObject::placeholder) << r.entry.name;
            }
        }
        // The robot stands on its walking legs.
        const auto legs =
            std::find_if(reads.begin(), reads.end(),
                         [&](const StageRead& r) { return r.entry.name == robot.front(); });
        ASSERT_NE(legs, reads.end());
        EXPECT_EQ(legs->model, &databuilder::BuildRobotLegs);
        EXPECT_EQ((legs + 1)->animation, &databuilder::BuildRobotWalk);
        // The water cannon is made with the stage data's objects, the last
        // of the load: its model, then its clips.
        ASSERT_GE(reads.size(), 2u);
        const StageRead& cannon = reads[reads.size() - 2];
        EXPECT_STREQ(cannon.entry.name, "models\\object\\inter\\watermelon\\watermelon.dff");
        EXPECT_EQ(cannon.model, &databuilder::BuildStageSixteenCannon);
        EXPECT_STREQ(reads.back().entry.name, "models\\object\\inter\\watermelon\\watermelon.anm");
    }
}

// What the robot's legs read of their clip table: a clip for each of the
// robot's actions, the walk (clip 0) looping on footsteps from the right
// foot, with the frames that sound its steps and raise its dust inside it.
TEST(StageSixteenPacks, TheRobotsWalkClipHasItsFootstepsAndItsStepFrames)
{
    const std::string text = databuilder::RobotClipTable();
    ClipTable* table = ParseClipTableText(text.data(), text.size(), ClipLayout::model, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->clipCount, 25);
    EXPECT_EQ(table->footsteps, 1);
    const ClipRecord& walk = table->clips[0];
    EXPECT_EQ(walk.loop, 1);
    EXPECT_EQ(walk.startFoot, 1);
    ASSERT_EQ(walk.footstepCount, 2);
    EXPECT_FLOAT_EQ(walk.footstepTime[0], databuilder::robotLeftLands / 60.0f);
    EXPECT_FLOAT_EQ(walk.footstepTime[1], databuilder::robotRightLands / 60.0f);
    EXPECT_FLOAT_EQ(walk.duration, databuilder::robotWalkCycle / 60.0f);
    for (int frame : {301, 338, 382, 415})
    {
        EXPECT_GT(frame / 60.0f, walk.startTime) << frame;
        EXPECT_LT(frame / 60.0f, walk.endTime) << frame;
    }
    for (int clip = 1; clip < table->clipCount; ++clip)
    {
        EXPECT_EQ(table->clips[clip].loop, 0) << clip;
        EXPECT_EQ(table->clips[clip].footstepCount, 0) << clip;
    }
    ClipTable::Release(table);
}

TEST(StageSixteenPacks, PacksHoldTheWalkTheClipsAndAnEndingOnTheEnergyBar)
{
    std::string error;
    ASSERT_NE(databuilder::SharedEngine(error), nullptr) << error;
    std::vector<PackContents> packs;
    ASSERT_TRUE(databuilder::AddStageSixteenPacks(packs, error)) << error;
    ASSERT_EQ(packs.size(), 2u);
    for (int character = 1; character <= 2; ++character)
    {
        SCOPED_TRACE(character);
        const PackContents& pack = packs[static_cast<std::size_t>(character - 1)];
        EXPECT_EQ(pack.key, databuilder::StagePackKey(16, character));
        auto file = [&](const std::string& name) { return stagepacks::packFile(pack, name); };
        for (const char* clips :
             {"robot", "Rotate", "body", "boss", "house", "house07", "house08", "house09"})
            EXPECT_FALSE(file(std::string("models\\object\\me16\\") + clips + ".anc").empty())
                << clips;
        EXPECT_FALSE(file("models\\object\\ch00\\ch00.anc").empty());
        // The robot's legs walk by their footsteps.
        const databuilder::Bytes legs = file("models\\object\\me16\\robot.anc");
        EXPECT_EQ(std::string(legs.begin(), legs.end()), databuilder::RobotClipTable());
        // The houses' collapse: one clip of a second over the skeleton.
        const databuilder::Bytes house = file("models\\object\\me16\\house.anc");
        EXPECT_EQ(std::string(house.begin(), house.end()), "1\n1 0 60 0\n");

        const std::string level = stagepacks::levelFolder(character);
        const databuilder::Bytes stg = file(level + "s16.stg");
        StageData data;
        ASSERT_TRUE(data.Parse(stg.data(), stg.size(), &error)) << error;
        EXPECT_EQ(data.boss.words[6], 512);
        ASSERT_EQ(data.bossPoints.size(), 26u);
        EXPECT_EQ(data.bossPoints[0].position.z, -500.0f);
        // One water cannon, looking along the robot's first stretch.
        ASSERT_EQ(data.objects243.size(), 1u);
        EXPECT_EQ(data.objects243[0].position.x, databuilder::stageSixteenCannonAt.x);
        EXPECT_EQ(data.objects243[0].position.z, databuilder::stageSixteenCannonAt.z);
        EXPECT_EQ(data.objects243[0].direction.x, databuilder::stageSixteenCannonFacing.x);
        // Its spray: one clip, which the cannon plays again itself.
        const databuilder::Bytes spray = file("models\\object\\inter\\watermelon\\watermelon.anc");
        ClipTable* sprayClips = ParseClipTableText(reinterpret_cast<const char*>(spray.data()),
                                                   spray.size(), ClipLayout::controller, nullptr);
        ASSERT_NE(sprayClips, nullptr);
        EXPECT_EQ(sprayClips->clipCount, 1);
        ClipTable::Release(sprayClips);

        const databuilder::Bytes evt = file(level + "s16.evt");
        StageEventTable events;
        ASSERT_TRUE(events.Parse(evt.data(), evt.size(), &error)) << error;
        namespace E = databuilder::BossStageEvent;
        const StageEvent* start = events.Find(E::start);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->simultaneous, E::watch);
        const StageEvent* bar = events.Find(E::watch);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->type, 490);
        EXPECT_EQ(bar->p[1], E::beaten);
        EXPECT_EQ(events.Find(E::fight)->type, 476);
    }
    databuilder::StopSharedEngine();
}

} // namespace
