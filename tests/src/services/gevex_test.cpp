// The GevEx id-group file of a stage read through the pack layer: the same
// groups from the begun pack's files and from a loose file, the file of the
// current stage, and clean refusals that keep nothing.
#include "src/services/directions.h"

#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/VPKlib.h"
#include "tests/src/framework/packtestfixture.h"
#include "tools/databuilder/packwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Groups = std::vector<std::vector<RwInt32>>;

// Written from the format: the group count, then per group its id count and
// ids; carriage returns before the line feeds, a tab among the separators,
// a group without ids and a last line without an ending.
const std::string kStageSeven = "3\r\n"
                                "2 5 -7\r\n"
                                "0\r\n"
                                "4\t1 2 3 4";
const Groups kStageSevenGroups = {{5, -7}, {}, {1, 2, 3, 4}};

Groups groupsOf(const GevExList& list)
{
    Groups groups;
    for (RwInt32 g = 0; g < list.GetGroupCount(); ++g)
        groups.push_back(list.GetGroup(g));
    return groups;
}

// A group line padded with spaces to the given length, then the tail.
std::string paddedLine(std::size_t length, const std::string& head = "3 10 20 30",
                       const std::string& tail = "")
{
    std::string line = head;
    line.resize(length, ' ');
    return line + tail;
}

class GevExFiles : public PackFolder
{
protected:
    void SetUp() override
    {
        PackFolder::SetUp();
        SetGameFlowData(&flow);
        SetDebugOutputHook([](const char* text) { said() += text; });
        said().clear();
    }
    void TearDown() override
    {
        SetDebugOutputHook(nullptr);
        SetGameFlowData(nullptr);
        PackFolder::TearDown();
    }

    static std::string& said()
    {
        static std::string text;
        return text;
    }

    // The files as the stage's pack holds them, the pack begun.
    void beginPackWith(const std::vector<std::pair<std::string, std::string>>& files)
    {
        databuilder::PackContents pack;
        pack.key = 40700;
        pack.packNumber = 1;
        for (const auto& [name, text] : files)
            pack.files.push_back({name, databuilder::Bytes(text.begin(), text.end())});
        std::string error;
        ASSERT_TRUE(databuilder::WritePackSet(".", {pack}, error)) << error;
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(40700);
        ASSERT_NE(record, kPackRecordNotFound);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        ASSERT_NE(BeginPack(record), nullptr);
    }

    void endPack()
    {
        EndPack();
        ClosePackFiles();
    }

    GameFlowData flow;
};

TEST_F(GevExFiles, TheCurrentStagesFileGivesTheSameGroupsFromItsPackAndLoose)
{
    char name[48];
    ASSERT_TRUE(GevExFileName(7, name, sizeof(name)));
    EXPECT_STREQ(name, "LevelData\\GevEx_07.gev");
    ASSERT_TRUE(GevExFileName(12, name, sizeof(name)));
    EXPECT_STREQ(name, "LevelData\\GevEx_12.gev");

    flow.stageNumber = 7;
    GevExList list;
    // Loose.
    writeText("LevelData/GevEx_07.gev", kStageSeven);
    writeText("LevelData/GevEx_06.gev", "1\n1 66\n"); // another stage's file
    ASSERT_EQ(list.Load(), 1) << said();
    EXPECT_EQ(list.stageNumber, 7);
    EXPECT_EQ(groupsOf(list), kStageSevenGroups);

    // From the pack, which holds another text under the same name: the pack
    // is read while it is begun.
    beginPackWith(
        {{"LevelData\\GevEx_07.gev", "1\n2 8 9\n"}, {"LevelData\\GevEx_05.gev", kStageSeven}});
    ASSERT_EQ(list.Load(), 1) << said();
    EXPECT_EQ(groupsOf(list), (Groups{{8, 9}}));
    ASSERT_EQ(list.Load(5), 1) << said();
    EXPECT_EQ(list.stageNumber, 5);
    EXPECT_EQ(groupsOf(list), kStageSevenGroups);
    EXPECT_EQ(list.ApplyGroup(2), 1);
    EXPECT_EQ(list.ApplyGroup(3), 0);

    // A stage without a file: 0, and the groups loaded before are gone.
    EXPECT_EQ(list.Load(6), 0);
    EXPECT_EQ(list.GetGroupCount(), 0);
    EXPECT_NE(said().find("LevelData\\GevEx_06.gev cannot be opened"), std::string::npos) << said();
    endPack();
}

// Lines of up to 1024 characters are read whole in both modes; a longer one
// would be cut into two lines and read as other groups, so the file is
// refused. Text that does not hold what it announces is refused too.
TEST_F(GevExFiles, OverlongLinesAndShortTextsAreRefusedInBothModes)
{
    struct Case
    {
        const char* what;
        std::string text;
        Groups groups; // empty with ok false: refused
        bool ok;
    };
    const Case cases[] = {
        {"a line of 1024 characters, CR LF",
         "1\r\n" + paddedLine(1024) + "\r\n",
         {{10, 20, 30}},
         true},
        {"a line of 1024 characters, LF", "1\n" + paddedLine(1024) + "\n", {{10, 20, 30}}, true},
        {"a last line of 1024 characters", "1\n" + paddedLine(1024), {{10, 20, 30}}, true},
        {"a line of 1025 characters", "1\n" + paddedLine(1025) + "\n", {}, false},
        // Cut after 1023 or 1025 characters this would read as the groups
        // {7} and {99}.
        {"a long line that a cut would make two groups",
         "2\n" + paddedLine(1030, "1 7", "1 99\n"),
         {},
         false},
        {"fewer group lines than announced", "3\n1 5\n1 6\n", {}, false},
        {"an empty file", "", {}, false},
    };
    for (const bool packed : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (packed ? " (pack)" : " (loose)"));
            said().clear();
            GevExList list;
            writeText("LevelData/GevEx_01.gev", "1\n1 42\n");
            ASSERT_EQ(list.Load(1), 1);
            if (packed)
                beginPackWith({{"LevelData\\GevEx_02.gev", c.text}});
            else
                writeText("LevelData/GevEx_02.gev", c.text);
            EXPECT_EQ(list.Load(2), c.ok ? 1 : 0) << said();
            EXPECT_EQ(groupsOf(list), c.groups);
            if (!c.ok)
            {
                EXPECT_NE(said().find("GevEx_02.gev"), std::string::npos) << said();
            }
            if (packed) endPack();
        }
}
} // namespace
