// The stage-1 follower's data: the event records that bring it, word by word
// as the event file lays them out, its description line, its pose and its
// followers' clip tables.
#include "tools/databuilder/stageonefollower.h"

#include "src/services/ClipTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
std::vector<std::uint8_t> words(std::initializer_list<std::int32_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::int32_t v : values)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
    }
    return out;
}

// An event record: its number, then 24 words (simultaneous, follow-up,
// keys A and B, type, the seven parameters, freeze, camera release and ten
// more simultaneous).
std::vector<std::uint8_t> record(std::int32_t number, std::int32_t followUp, std::int32_t type,
                                 std::int32_t p0, std::int32_t p1, std::int32_t p2)
{
    std::vector<std::uint8_t> out =
        words({number, 0, followUp, 0, 0, type, p0, p1, p2, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<std::uint8_t> rest = words({0, 0, 0, 0, 0, 0, 0, 0, 0});
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(StageOneFollower, StartEventGoesOnToPlaceAndStopTheFollower)
{
    StageEventTable events;
    events.Resize(1);
    StageEvent start;
    start.keyA = 410;
    start.type = 101;
    start.p[1] = 5;
    events.Set(1, start);
    databuilder::AddStageOneFollowerEvents(events);

    std::vector<std::uint8_t> expected = words({3});
    for (const auto& part : {
             record(1, 2, 101, 0, 5, 0), record(2, 3, 438, 111, 5, 1), // partner 111 to pose 1
             record(3, 0, 438, 111, 0, 0), // partner 111 stops: it follows
         })
        expected.insert(expected.end(), part.begin(), part.end());
    // The start event's key word 410 sits at word 2 of its record.
    const std::vector<std::uint8_t> key = words({410});
    std::copy(key.begin(), key.end(), expected.begin() + 4 + 4 + 8);
    EXPECT_EQ(events.Write(), expected);

    // And the game reads it back as written.
    StageEventTable read;
    std::string error;
    ASSERT_TRUE(read.Parse(expected.data(), expected.size(), &error)) << error;
    ASSERT_NE(read.Find(2), nullptr);
    EXPECT_EQ(read.Find(2)->p[0], 111);
}

TEST(StageOneFollower, DescriptionLineAndPose)
{
    EXPECT_EQ(databuilder::StageOneFollowerLine(), "NPC 111\r\n");
    StageData data;
    databuilder::AddStageOneFollowerPose(data);
    ASSERT_EQ(data.poses.size(), 1u);
    // Beside the player's start at the origin, facing the way it does.
    EXPECT_FLOAT_EQ(data.poses[0].direction.z, 1.0f);
    EXPECT_LT(std::hypot(data.poses[0].position.x, data.poses[0].position.z), 40.0f);
}

TEST(StageOneFollower, EveryFollowerAndItsPropsHaveClipTables)
{
    std::vector<databuilder::PackNamedFile> files;
    databuilder::AddFollowerClipFiles(files);
    const auto find = [&](const std::string& name) -> std::string
    {
        for (const auto& f : files)
            if (f.name == name) return std::string(f.data.begin(), f.data.end());
        return {};
    };
    // The table the game's loader reads for every follower: standing and
    // running loop for a second, every other motion plays half a second; the
    // clips reach the banana thrower's motion 28.
    for (const char* follower : {"ch09", "ch10", "ch11", "ch12", "ch13", "ch14", "ch15"})
    {
        SCOPED_TRACE(follower);
        const std::string clips =
            find(std::string("models\\object\\") + follower + "\\" + follower + ".anc");
        ClipTable* table =
            ParseClipTableText(clips.data(), clips.size(), ClipLayout::model, nullptr);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->clipCount, 29);
        for (int m = 0; m < table->clipCount; ++m)
        {
            const bool loops = m == 0 || m == 12;
            EXPECT_EQ(table->clips[m].loop, loops ? 1 : 0) << m;
            EXPECT_NEAR(table->clips[m].duration, loops ? 1.0f : 0.5f, 1e-5f) << m;
        }
        ClipTable::Release(table);
    }
    // The props ch09 and ch13 carry: one clip of the controller's layout.
    for (const char* prop :
         {"models\\object\\ch09\\Pudding.anc", "models\\object\\ch13\\banana_p.anc",
          "models\\object\\ch13\\banana_b.anc"})
        EXPECT_EQ(find(prop), "1\n1 0 60 0\n") << prop;
}
} // namespace
