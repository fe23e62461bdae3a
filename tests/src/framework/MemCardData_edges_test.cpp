// A save file that is there but cannot be read (the disk fails while opening
// or reading it, as opposed to a missing file) is never replaced: not by the
// empty file of a first start, not by a save or an options write built on
// slots that were never read. Every operation says it failed.
#include "savefiletestsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using savetest::Bytes;
using savetest::readSave;

using UnreadableSave = savetest::SaveFolderTest;

TEST_F(UnreadableSave, IsNeverReplacedAndEveryOperationSaysSo)
{
    // A real save: options and slot 1 used.
    ASSERT_EQ(card.ReadOptions(nullptr), kMemCardCreated);
    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    live.money = 777;
    ASSERT_EQ(card.SaveSlot(1), kMemCardOk);
    const Bytes before = readSave();
    ASSERT_EQ(before.size(), kSaveFileBytes);

    struct Operation
    {
        const char* what;
        std::function<int()> run;
        int answer;
    };
    const Operation operations[] = {
        {"reading the options", [&] { return card.ReadOptions(nullptr); }, kMemCardCreated},
        {"writing the options", [&] { return card.WriteOptions(); }, kMemCardWriteFailed},
        {"saving slot 0", [&] { return card.SaveSlot(0); }, kMemCardWriteFailed},
        {"saving slot 1", [&] { return card.SaveSlot(1); }, kMemCardWriteFailed},
        {"recording the ending", [&] { return card.WriteClearFlags(); }, kMemCardWriteFailed},
        {"reading the slots", [&] { return card.ReadSlots(nullptr); }, kMemCardNoFile},
        {"loading the slots", [&] { return card.LoadSlot(nullptr); }, kMemCardNoFile},
    };
    for (SaveReadStep step : {SaveReadStep::open, SaveReadStep::read})
    {
        for (const Operation& o : operations)
        {
            SCOPED_TRACE(::testing::Message() << o.what << ", failing at "
                                              << (step == SaveReadStep::open ? "open" : "read"));
            SetSaveReadFault(step);
            live.money = 999;
            options.bgmLevel = 4;
            EXPECT_EQ(o.run(), o.answer);
            SetSaveReadFault(SaveReadStep::none);
            EXPECT_EQ(readSave(), before) << "the file is untouched";
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator("."))
                names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{kSaveFileName}) << "nothing left beside it";
        }
    }

    // Readable again, the earlier save is all there.
    ProgressRecord* slots = nullptr;
    ASSERT_EQ(card.LoadSlot(&slots), kMemCardOk);
    EXPECT_EQ(slots[1].money, 777);
    EXPECT_EQ(slots[1].used, 1u);
}

} // namespace
