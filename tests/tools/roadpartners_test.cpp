// The partners met in stage 14: ch02 as a follower, whose clip table plays a
// follower's motions over the player ch02's clip set, on the first
// character's road only; the duo ch16 and ch17 on both.
#include "tools/databuilder/roadpartners.h"

#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagescripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string_view>

namespace
{
using namespace databuilder;

struct Row
{
    int start = -1, end = -1, loops = -1;
};

// The rows of a clip table ("count", then "2 start end loops 0" each).
std::vector<Row> rowsOf(const std::string& table)
{
    std::istringstream in(table);
    int count = 0;
    in >> count;
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
    {
        int kind = 0, last = 0;
        Row r;
        if (!(in >> kind >> r.start >> r.end >> r.loops >> last)) break;
        rows.push_back(r);
    }
    return rows;
}

TEST(RoadPartners, ClipTablePlaysTheFollowersMotionsOnThePlayersClips)
{
    const std::vector<Row> npc = rowsOf(PanFollowerClipTable());
    const std::vector<Row> player = rowsOf(PlayerClipTable());
    ASSERT_EQ(npc.size(), 29u) << "motions 0 to 28";
    ASSERT_EQ(player.size(), 127u);
    // Standing and the chase loop; the swing, the strike and the recovery
    // play once, on the player's own wind-up, blow and follow-through.
    EXPECT_EQ(npc[0].loops, 1);
    EXPECT_EQ(npc[5].loops, 1);
    const int same[][2] = {{0, 0}, {5, 5}, {13, 28}, {15, 29}, {16, 30}, {12, 5}};
    for (const auto& s : same)
    {
        SCOPED_TRACE("motion " + std::to_string(s[0]));
        EXPECT_EQ(npc[static_cast<std::size_t>(s[0])].start,
                  player[static_cast<std::size_t>(s[1])].start);
        EXPECT_EQ(npc[static_cast<std::size_t>(s[0])].end,
                  player[static_cast<std::size_t>(s[1])].end);
    }
    for (int m : {13, 15, 16})
        EXPECT_EQ(npc[static_cast<std::size_t>(m)].loops, 0);
    // A walk the player plays only as a loop still walks, not stands.
    EXPECT_NE(npc[9].start, npc[0].start);

    // The duo's scene clips end (their ends move the scene on), the rise
    // for two seconds; the walk they come down by loops.
    const std::vector<Row> duo = rowsOf(DuoClipTable());
    ASSERT_EQ(duo.size(), 29u);
    for (int clip : {12, 14, 15})
        EXPECT_EQ(duo[static_cast<std::size_t>(clip)].loops, 0) << clip;
    EXPECT_EQ(duo[15].end - duo[15].start, 120);
    EXPECT_EQ(duo[16].loops, 1);
}

TEST(RoadPartners, Ch02OnTheFirstRoadTheDuoOnBoth)
{
    auto names = [](int stage, int character)
    {
        std::vector<std::string_view> out;
        for (const StageRead& r : OrdinaryStageReads(stage, character))
            out.push_back(r.entry.name != nullptr ? r.entry.name : "");
        return out;
    };
    const std::vector<std::string_view> first = names(panFollowerStage, 1);
    const auto body = std::find(first.begin(), first.end(), "models\\object\\ch02\\ch02.dff");
    ASSERT_NE(body, first.end());
    // Body, clips, pan and the pan's clips, as the NPC line reads them,
    // then the duo's, before the sky's line and the followers' preload.
    ASSERT_LT(body + 4, first.end());
    EXPECT_EQ(body[1], "models\\object\\ch02\\ch02.anm");
    EXPECT_EQ(body[2], "models\\object\\ch02\\it01\\it01.dff");
    EXPECT_EQ(body[3], "models\\object\\ch02\\it01\\it01.anm");
    EXPECT_EQ(body[4], "models\\object\\ch16\\ch16.dff");
    EXPECT_NE(RoadPartnerDescriptionLines(panFollowerStage, 1).find("NPC 124\r\n"),
              std::string::npos);

    for (const auto& [stage, character] : {std::pair{panFollowerStage, 2}, std::pair{8, 1}})
    {
        const std::vector<std::string_view> other = names(stage, character);
        EXPECT_EQ(std::find(other.begin(), other.end(), "models\\object\\ch02\\ch02.dff"),
                  other.end())
            << "stage " << stage << ", character " << character;
        EXPECT_EQ(RoadPartnerDescriptionLines(stage, character).find("NPC 124"), std::string::npos);
    }
    // The second road meets the duo all the same.
    const std::vector<std::string_view> second = names(duoStage, 2);
    const auto duo = std::find(second.begin(), second.end(), "models\\object\\ch16\\ch16.dff");
    ASSERT_NE(duo, second.end());
    // The pair, then ch16 alone and ch17 alone, each reading its own.
    ASSERT_LT(duo + 7, second.end());
    EXPECT_EQ(duo[2], "models\\object\\ch17\\ch17.dff");
    EXPECT_EQ(duo[4], "models\\object\\ch16\\ch16.dff");
    EXPECT_EQ(duo[6], "models\\object\\ch17\\ch17.dff");
    EXPECT_EQ(RoadPartnerDescriptionLines(duoStage, 2), "NPC 121\r\nNPC 116\r\nNPC 117\r\n");
    EXPECT_TRUE(RoadPartnerDescriptionLines(8, 1).empty());

    // ch02's enemy comes last but for the stage script's, of a kind the
    // stage's cast has read.
    const StageData data = OrdinaryStageData(*FindOrdinaryStage(panFollowerStage));
    const std::size_t script = StageScriptEnemyCount(panFollowerStage);
    ASSERT_GT(data.enemies.size(), script);
    const StageEnemyRecord& target = data.enemies[data.enemies.size() - 1 - script];
    EXPECT_EQ(target.kind, panTargetKind);
    EXPECT_EQ(target.pose.position.x, panTargetAt.x);
    const auto cast = StageCast(panFollowerStage);
    EXPECT_TRUE(std::any_of(cast.begin(), cast.end(),
                            [](const CastMember& m) { return m.kind == panTargetKind; }));
}

} // namespace
