// The stages' own mission lists: one for every stage 0 to 16 that fits the
// mission list's eight rows, the file the packs hold written byte by byte
// from the message file's layout, and the pack files that take them.
#include "tools/databuilder/stagemissions.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using databuilder::PackNamedFile;

TEST(StageMissions, EveryStageHasItsOwnThatFitTheList)
{
    std::set<std::u16string> firsts;
    for (int stage = 0; stage < databuilder::stageMissionStages; ++stage)
    {
        SCOPED_TRACE(stage);
        const auto missions = databuilder::StageMissions(stage);
        ASSERT_FALSE(missions.empty());
        std::size_t lines = 0;
        for (const auto& m : missions)
        {
            ASSERT_FALSE(m.empty());
            lines += m.size();
            for (const auto& line : m)
                EXPECT_FALSE(line.empty());
        }
        EXPECT_LE(lines, 8u) << "more lines than the list has rows";
        firsts.insert(missions.front().front());
    }
    EXPECT_TRUE(databuilder::StageMissions(17).empty());
    EXPECT_TRUE(databuilder::StageMissions(-1).empty());
    // Stage 1's is not everyone's.
    EXPECT_GT(firsts.size(), 5u);
}

TEST(StageMissions, TheFileHoldsTheStagesMissions)
{
    // Stage 1's one mission: the byte-order mark, the count, the message's
    // id and line count, its line; UTF-16LE, each line CR LF ended.
    std::u16string text = u"#1\r\n1,1\r\nFind the coin and break the box.\r\n";
    text[0] = 0xfeff;
    databuilder::Bytes expected;
    for (char16_t c : text)
    {
        expected.push_back(static_cast<std::uint8_t>(c & 0xff));
        expected.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    EXPECT_EQ(databuilder::StageMissionFile(1), expected);
}

TEST(StageMissions, PackMissionFilesTakeTheStagesOwn)
{
    const databuilder::Bytes other{1, 2, 3};
    struct Case
    {
        std::string name;
        bool taken;
    };
    const Case cases[] = {
        {databuilder::StageMissionFileName("IF_ENG\\", 3, 1), true},
        {databuilder::StageMissionFileName("IF_ENG\\", 3, 2), true},
        {"IF_ENG\\mission\\mis03.txt", true},
        {"IF_ENG\\mission2\\mis03.txt", true},
        {"IF_ENG\\inp\\s03.inp", false},
        {"IF_ENG\\missions\\mis03.txt", false},
        {"IF_ENG\\mission\\mis3.txt", false},
        {"mis03.txt", false},
    };
    EXPECT_EQ(databuilder::StageMissionFileName("IF_ENG\\", 3, 1), "IF_ENG\\mission\\mis03.txt");
    EXPECT_EQ(databuilder::StageMissionFileName("IF_ENG\\", 12, 2), "IF_ENG\\mission2\\mis12.txt");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PackNamedFile file{c.name, other};
        databuilder::UseStageMissions(3, file);
        EXPECT_EQ(file.data, c.taken ? databuilder::StageMissionFile(3) : other);
    }
}

} // namespace
