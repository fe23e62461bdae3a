// Stage 15 of the data set beyond its boss: the ship's reinforcements. Its
// pack names the loaders' model set in the description and reads it right
// after the worlds, holds the cast waiting out of play in the stage data
// with the kinds' reads before the boss's, and gives the cast machines that
// walk a released rider off its lift and fly a pulled kind-13 enemy up into
// the ship, where it vanishes.
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/FsmCondition.h"
#include "src/stage/StageData.h"
#include "tests/tools/stagepackchecks.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/stagefifteen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace databuilder;

std::string text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

TEST(StageFifteenPack, HoldsTheLoadersAndTheCastWaitingInThem)
{
    std::string error;
    ASSERT_NE(SharedEngine(error), nullptr) << error;
    std::vector<PackContents> packs;
    ASSERT_TRUE(AddStageFifteenPacks(packs, error)) << error;
    ASSERT_EQ(packs.size(), 2u);
    for (int character = 1; character <= 2; ++character)
    {
        SCOPED_TRACE("character " + std::to_string(character));
        const PackContents& pack = packs[static_cast<std::size_t>(character - 1)];
        const std::string level = stagepacks::levelFolder(character);
        EXPECT_NE(text(stagepacks::packFile(pack, level + "stage15.txt")).find("EVENTOBJECT 36"),
                  std::string::npos);

        // The loaders' lift, gate and its opening come right after the
        // worlds; the kinds' models and clips right before the boss's.
        const std::vector<StageRead> reads = StageFifteenReads(character);
        std::vector<std::string> names;
        for (const StageRead& r : reads)
            names.push_back(r.entry.name);
        const auto lastWorld =
            std::find_if(reads.rbegin(), reads.rend(),
                         [](const StageRead& r) { return r.entry.kind == StreamKind::world; });
        ASSERT_NE(lastWorld, reads.rend());
        const std::size_t at = static_cast<std::size_t>(reads.rend() - lastWorld);
        ASSERT_LE(at + 3, names.size());
        EXPECT_EQ(std::vector<std::string>(names.begin() + at, names.begin() + at + 3),
                  (std::vector<std::string>{"models\\object\\special\\36\\36.dff",
                                            "models\\object\\special\\36\\3601.dff",
                                            "models\\object\\special\\36\\3601.anm"}));
        const auto unit =
            std::find(names.begin(), names.end(), "models\\object\\me15\\power_r.dff");
        ASSERT_GE(unit - names.begin(), 4);
        EXPECT_EQ(std::vector<std::string>(unit - 4, unit),
                  (std::vector<std::string>{
                      "models\\object\\en13\\en13.dff", "models\\object\\en13\\en13.anm",
                      "models\\object\\en16\\en16.dff", "models\\object\\en16\\en16.anm"}));

        // Two of kind 13 (loaders 1 and 3 take other kinds than 16) and one
        // of 16 (loader 2's), all out of play until let out.
        const Bytes stg = stagepacks::packFile(pack, level + "s15.stg");
        StageData data;
        ASSERT_TRUE(data.Parse(stg.data(), stg.size(), &error)) << error;
        ASSERT_EQ(data.enemies.size(), std::size(stageFifteenCast));
        for (std::size_t i = 0; i < data.enemies.size(); ++i)
        {
            EXPECT_EQ(data.enemies[i].kind, stageFifteenCast[i]);
            EXPECT_EQ(data.enemies[i].spawnWord, 6);
        }

        // The machines: each kind's release state walks (a parameter of 0
        // would leave the rider on its lift for good) and a released rider
        // lands in state 99; kind 13's state 39 flies it up (93), then it
        // vanishes (103) and lies out of play.
        for (const RwInt32 kind : {13, 16})
        {
            SCOPED_TRACE("kind " + std::to_string(kind));
            const std::string stem =
                "models\\object\\en" + std::to_string(kind) + "\\en" + std::to_string(kind);
            EXPECT_FALSE(stagepacks::packFile(pack, stem + ".pro").empty());
            EXPECT_FALSE(stagepacks::packFile(pack, stem + ".anc").empty());
            EnemyFsm fsm;
            ASSERT_TRUE(ReadFsmText(text(stagepacks::packFile(pack, stem + ".fsm")), fsm, &error))
                << error;
            const RwInt32 base = 100 * kind;
            EXPECT_EQ(fsm.GetActionParam(base + (kind == 16 ? 3 : 4)), stageFifteenReleaseSpeed);
            EXPECT_NE(fsm.FindState(base + 99), nullptr);
            if (kind != 13) continue;
            const FsmState* pulled = fsm.FindState(base + stageFifteenPulledState);
            const FsmState* swallowed = fsm.FindState(base + stageFifteenSwallowedState);
            ASSERT_NE(pulled, nullptr);
            ASSERT_NE(swallowed, nullptr);
            EXPECT_EQ(pulled->GetAction(), 93);
            EXPECT_EQ(swallowed->GetAction(), 103);
            ASSERT_EQ(pulled->GetConditionCount(), 1);
            EXPECT_EQ(pulled->GetCondition(0)->GetTransition()->GetTarget(0),
                      base + stageFifteenSwallowedState);
            ASSERT_EQ(swallowed->GetConditionCount(), 1);
            EXPECT_EQ(swallowed->GetCondition(0)->GetTransition()->GetTarget(0), base + 7);
        }
    }
}

} // namespace
