// The load-game screen over the real save manager in a scratch folder, with
// save files written byte by byte: the cursor stops only on used slots, a
// used slot becomes the live progress and the home stage follows 2 s later,
// an empty slot is refused with its sound, cancel goes back to the title,
// and a file gone since the list was read loads nothing.
#include "tests/src/frontend/memcardtestsupport.h"

#include "src/frontend/MemCardLoad.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/src/ui/headlessframe.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/menupictures.h"

#include <cstring>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;
using namespace memcardtest;

// A save file of 984 bytes: the 36-byte option block, then three 316-byte
// slots; each slot named in `used` holds a save of the second character
// (word 67 = 102) with money 100 x (slot + 1) (byte 32) and stage progress
// slot + 3 (word 9), saved on 3 July 2005.
Bytes saveFile(std::initializer_list<int> used)
{
    Bytes b = emptySaveFile();
    for (int slot : used)
    {
        const std::size_t at = useSlot(b, slot);
        putWord(b, at + 32, 100 * static_cast<std::uint32_t>(slot + 1));
        putWord(b, at + 36, static_cast<std::uint32_t>(slot + 3));
    }
    return b;
}

// The screen's text file holds "M1" to "M11".
class LoadScreen : public CardScreenTest<MemCardLoad>
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        writeScreenText("IF_ENG/INP/MCLOADPC.txt", 'M', 11);
        provideMenuTextures({"MemCard"});
    }
};

TEST_F(LoadScreen, CursorStartsOnTheFirstUsedSlotAndStopsOnlyOnUsedOnes)
{
    const struct
    {
        std::initializer_list<int> used;
        std::int32_t first;
        std::vector<std::pair<bool MenuHost::*, std::int32_t>> steps;
    } cases[] = {
        {{0, 2}, 0, {{&MenuHost::down, 2}, {&MenuHost::down, 2}, {&MenuHost::up, 0}}},
        {{1}, 1, {{&MenuHost::down, 1}, {&MenuHost::up, 1}}},
        {{2}, 2, {{&MenuHost::up, 2}}},
        {{}, 0, {{&MenuHost::down, 0}, {&MenuHost::up, 0}}},
    };
    for (const auto& c : cases)
    {
        writeBytes(kSaveFileName, saveFile(c.used));
        openOnTheList();
        EXPECT_EQ(screen.GetSlotCursor(), c.first);
        for (const auto& [key, slot] : c.steps)
        {
            sound.played.clear();
            frame(screen, {key});
            EXPECT_EQ(screen.GetSlotCursor(), slot);
            EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
        }
        screen.Release();
    }
}

TEST_F(LoadScreen, UsedSlotBecomesTheLiveProgressAndTheHomeStageFollowsTwoSecondsLater)
{
    writeBytes(kSaveFileName, saveFile({0, 2}));
    flow->selectedCharacter = 1;
    flow->stageNumber = 7;
    openOnTheList();
    frame(screen, {&MenuHost::down});
    sound.played.clear();
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10002});
    EXPECT_EQ(screen.GetState(), MemCardLoad::kLoaded);
    EXPECT_EQ(message(), u"M9");
    EXPECT_EQ(record.money, 300);
    EXPECT_EQ(record.stagesOpened, 5);
    // The record's character is the game's from now on.
    EXPECT_EQ(flow->selectedCharacter, 2);
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);

    // 2.0 s in steps of 0.1: the twenty-first step reaches it.
    EXPECT_EQ(runUntilStateChanges(0.1f), 21);
    EXPECT_EQ(switcher.requestedStateId, MemCardLoad::kHomeStageState);
    EXPECT_EQ(flow->stageNumber, 0);
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{-1});
    EXPECT_EQ(screen.Update(0.1f), -1);
    screen.Release();
}

TEST_F(LoadScreen, EmptySlotIsRefusedWithItsSound)
{
    // No save file: all three slots show empty.
    openOnTheList();
    const ProgressRecord before = record;
    sound.played.clear();
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{MemCardLoad::kSoundEmptySlot});
    EXPECT_EQ(screen.GetState(), MemCardLoad::kSlotList);
    EXPECT_EQ(record.money, before.money);
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    screen.Release();
}

TEST_F(LoadScreen, CancelClosesTheOverlayForTheTitleScreen)
{
    for (bool MenuHost::*key : {&MenuHost::cancel, &MenuHost::pause})
    {
        writeBytes(kSaveFileName, saveFile({1}));
        switcher.requestedSubStateId = 0;
        menuHost.screens.clear();
        openOnTheList();
        frame(screen, {key});
        EXPECT_EQ(screen.GetState(), MemCardLoad::kLeaving);
        EXPECT_EQ(switcher.requestedSubStateId, 1);
        EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{9});
        EXPECT_EQ(switcher.requestedStateId, kNoRequest);
        EXPECT_EQ(screen.Update(0.016f), -1);
        screen.Release();
    }
}

TEST_F(LoadScreen, FileGoneSinceTheListLoadsNothingAndChecksAgain)
{
    writeBytes(kSaveFileName, saveFile({0}));
    record.money = 42;
    openOnTheList();
    fs::remove(kSaveFileName);
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardLoad::kLoadFailed);
    EXPECT_EQ(message(), u"M10");
    EXPECT_EQ(record.money, 42);
    EXPECT_EQ(runUntilStateChanges(0.1f), 21);
    EXPECT_EQ(screen.GetState(), MemCardLoad::kChecking);
    EXPECT_EQ(message(), u"M3");
    EXPECT_EQ(switcher.requestedStateId, kNoRequest);
    screen.Release();
}

// A whole frame on the software device with the data set's pictures and
// fonts: the list shows a date line in the used slot's row only.
TEST(LoadScreenFrame, ListShowsTheDateOfTheUsedSlotInItsRow)
{
    HeadlessFrame headless{"loadframe"};
    std::string error;
    for (const databuilder::BuildStep& step : databuilder::DataSetSteps())
        for (const char* wanted : {"fonts and texts", "front-end road files", "menu pictures"})
            if (std::strcmp(step.name, wanted) == 0)
            {
                ASSERT_TRUE(step.run(headless.folder(), error)) << wanted << ": " << error;
            }
    ASSERT_TRUE(headless.start(error)) << error;
    writeBytes(kSaveFileName, saveFile({1}));
    ProgressRecord record;
    SetProgressRecord(&record);
    MemCardData card;
    card.Init();
    card.SetProgress(&record);
    SetMemCardData(&card);
    VoskBitmapFont large;
    ASSERT_EQ(large.LoadFontFile("FONT_EUR\\ALL.VBF"), 1);
    SetFrameworkFonts(&large, nullptr);

    MemCardLoad screen;
    screen.Init();
    for (int i = 0; i < 11 && screen.GetState() != MemCardLoad::kSlotList; ++i)
        screen.Update(0.1f);
    ASSERT_EQ(screen.GetState(), MemCardLoad::kSlotList);
    screen.Update(0.016f);
    const d3d8::Frame* shot = headless.draw([&] { screen.Render(); }, "POMEL_LOAD_FRAME_PNG");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->at(10, 10) & 0xFFFFFF, databuilder::MenuPictureColour("MemCard"));
    // The date's light copy: x from 202, y = 206 + 93 i - 5 + 2 for slot i.
    const auto lightIn = [&](int top)
    {
        int light = 0;
        for (int y = top; y < top + 20; ++y)
            for (int x = 200; x < 500; ++x)
                if ((shot->at(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xFFFFFF) == 0xFAFAFA)
                    ++light;
        return light;
    };
    EXPECT_EQ(lightIn(203), 0) << "slot 0 is empty";
    EXPECT_GT(lightIn(296), 10) << "slot 1's date";
    EXPECT_EQ(lightIn(389), 0) << "slot 2 is empty";
    screen.Release();
    SetFrameworkFonts(nullptr, nullptr);
    SetMemCardData(nullptr);
    SetProgressRecord(nullptr);
    large.ClearGlyphCache();
}
} // namespace
