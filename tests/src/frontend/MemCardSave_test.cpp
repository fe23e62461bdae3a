// The save-game screen over the real save manager in a scratch folder: the
// card check, the slot list, both questions, a save with its messages and
// the closing requests, a save that cannot be written, and what a slot shows
// of a save file written byte by byte.
#include "tests/src/frontend/memcardtestsupport.h"

#include "src/common/filereplace.h"
#include "src/frontend/MemCardSave.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
namespace fs = std::filesystem;
using namespace memcardtest;

Bytes readBytes(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A save file of 984 bytes: the 36-byte option block (levels 2 and 2), then
// three 316-byte slots; slot 1 used, second character, saved 3 July 2005
// at 9:05, with the given stage progress (word 9).
Bytes saveFile(std::uint32_t progress)
{
    Bytes b = emptySaveFile();
    const std::size_t slot1 = useSlot(b, 1);
    putWord(b, slot1 + 24, 9);
    putWord(b, slot1 + 28, 5);
    putWord(b, slot1 + 36, progress);
    return b;
}

SaveTime fixedTime()
{
    return {2006, 1, 2, 3, 4};
}

// The screen's text file holds "L1" to "L21".
class SaveScreen : public CardScreenTest<MemCardSave>
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        writeScreenText("IF_ENG/INP/MCSAVEPC.txt", 'L', 21);
        SetSaveClock(&fixedTime);
        provideMenuTextures({"MemCard"});
        // The save file start-up makes, its slots empty.
        writeBytes(kSaveFileName, emptySaveFile());
    }

    void TearDown() override
    {
        SetSaveReadFault(SaveReadStep::none);
        SetFileReplaceFault(FileReplaceStep::none);
        SetSaveClock(nullptr);
        MenuScreenTest::TearDown();
    }
};

TEST_F(SaveScreen, EmptySlotSavesAtOnceThenTheScreenAndTheSubStateClose)
{
    writeBytes(kSaveFileName, saveFile(4));
    record.money = 1234;
    record.stagesOpened = 6;
    openOnTheList();
    sound.played.clear();
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardSave::kSaving);
    EXPECT_EQ(message(), u"L11");
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10002});
    runUntilStateChanges(0.05f);
    ASSERT_EQ(screen.GetState(), MemCardSave::kSaved);

    // Slot 0 holds the live record now; slot 1 is kept.
    SaveImage image;
    const Bytes bytes = readBytes(kSaveFileName);
    ASSERT_EQ(bytes.size(), kSaveFileBytes);
    DecodeSaveFile(bytes.data(), bytes.size(), image);
    EXPECT_EQ(image.slots[0].used, 1u);
    EXPECT_EQ(image.slots[0].money, 1234);
    EXPECT_EQ(image.slots[0].year, 2006);
    EXPECT_EQ(image.slots[1].stagesOpened, 4);

    // Line 11 for 1.5 s, line 12 to 2.0 s, then the requests to close.
    std::vector<std::u16string> shown;
    int frames = 0;
    while (screen.GetState() == MemCardSave::kSaved && frames < 100)
    {
        screen.Update(0.1f);
        ++frames;
        if (shown.empty() || shown.back() != message()) shown.push_back(message());
    }
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"L11", u"L12"}));
    EXPECT_EQ(frames, 21);
    menuHost.pad.words[kPadCross] = 1;
    EXPECT_EQ(screen.Update(0.1f), -1);
    // The closing press is released in this frame's copy and in the pad
    // manager, whose next poll would bring it back.
    EXPECT_EQ(menuHost.pad.words[kPadCross], 2);
    EXPECT_EQ(pads.heldBack, std::vector<int>{kPadCross});
    EXPECT_EQ(switcher.requestedSubStateId, 1);
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{-1});
    screen.Release();
}

TEST_F(SaveScreen, OccupiedSlotAsksWithTheSecondAnswerFirstAndDecideReturnsToTheList)
{
    writeBytes(kSaveFileName, saveFile(4));
    const Bytes before = readBytes(kSaveFileName);
    openOnTheList();
    frame(screen, {&MenuHost::down});
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardSave::kOverwriteQuestion);
    EXPECT_EQ(screen.GetAnswerCursor(), 2);
    screen.Update(0.016f);
    EXPECT_TRUE(screen.IsAnswerShown(0));
    EXPECT_EQ(message(), u"L10");
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardSave::kSlotList);
    EXPECT_EQ(screen.GetAnswerCursor(), 1);
    EXPECT_EQ(readBytes(kSaveFileName), before);

    // Up, then decide in the same frame takes the answer highlighted when
    // the frame began (2); a following decide takes 1 and saves.
    frame(screen, {&MenuHost::decide});
    frame(screen, {&MenuHost::up, &MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardSave::kSlotList);
    frame(screen, {&MenuHost::decide});
    frame(screen, {&MenuHost::up});
    EXPECT_EQ(screen.GetAnswerCursor(), 1);
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardSave::kSaving);
    screen.Release();
}

TEST_F(SaveScreen, CancelThenDecideLeavesWithoutSaving)
{
    openOnTheList();
    sound.played.clear();
    frame(screen, {&MenuHost::cancel});
    EXPECT_EQ(screen.GetState(), MemCardSave::kQuitQuestion);
    EXPECT_TRUE(sound.played.empty());
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardSave::kLeaving);
    EXPECT_EQ(readBytes(kSaveFileName), emptySaveFile());
    EXPECT_EQ(screen.Update(0.016f), -1);
    EXPECT_EQ(switcher.requestedSubStateId, 1);
    screen.Release();
}

TEST_F(SaveScreen, SlotCursorStopsAtTheEndsButAlwaysSounds)
{
    openOnTheList();
    const struct
    {
        bool MenuHost::*key;
        std::int32_t slot;
    } steps[] = {{&MenuHost::up, 0},
                 {&MenuHost::down, 1},
                 {&MenuHost::down, 2},
                 {&MenuHost::down, 2},
                 {&MenuHost::up, 1}};
    for (const auto& s : steps)
    {
        sound.played.clear();
        frame(screen, {s.key});
        EXPECT_EQ(screen.GetSlotCursor(), s.slot);
        EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    }
    // The selected slot's panel is lit, the others dimmed.
    screen.Update(0.016f);
    EXPECT_EQ(screen.GetSlotPanel(1).GetAlpha(), 255);
    EXPECT_EQ(screen.GetSlotPanel(0).GetAlpha(), 90);
    screen.Release();
}

TEST_F(SaveScreen, SaveThatCannotBeWrittenShowsTheFailureAndKeepsTheEarlierFile)
{
    for (FileReplaceStep step : {FileReplaceStep::open, FileReplaceStep::write,
                                 FileReplaceStep::flush, FileReplaceStep::rename})
    {
        writeBytes(kSaveFileName, saveFile(4));
        const Bytes before = readBytes(kSaveFileName);
        MemCardSave& s = screen;
        openOnTheList();
        SetFileReplaceFault(step);
        frame(s, {&MenuHost::decide});
        runUntilStateChanges(0.05f);
        ASSERT_EQ(s.GetState(), MemCardSave::kSaveFailed);
        s.Update(0.016f);
        EXPECT_EQ(message(), u"L13");
        EXPECT_EQ(readBytes(kSaveFileName), before);
        SetFileReplaceFault(FileReplaceStep::none);
        // 2.0 s of the failure line (0.016 s are gone), then the check and
        // the list again.
        EXPECT_EQ(runUntilStateChanges(0.1f), 21);
        EXPECT_EQ(s.GetState(), MemCardSave::kChecking);
        EXPECT_EQ(message(), u"L3");
        runUntilStateChanges(0.1f);
        EXPECT_EQ(s.GetState(), MemCardSave::kSlotList);
        s.Release();
    }
}

TEST_F(SaveScreen, SlotShowsTheSavedDateAndAProgressHeldToTheSeventeenPictures)
{
    const struct
    {
        std::uint32_t progress;
        int shown;
    } cases[] = {{4, 4}, {16, 16}, {17, 16}, {40, 16}, {0xFFFFFFFDu, 0}};
    for (const auto& c : cases)
    {
        writeBytes(kSaveFileName, saveFile(c.progress));
        openOnTheList();
        EXPECT_EQ(screen.ShownProgress(1), c.shown) << c.progress;
        EXPECT_EQ(screen.ShownProgress(0), 0);
        rec().draws.clear();
        screen.Render();
        // Background, title, bars, panel; three panels and numbers; slot 1's
        // picture, number, label and icon.
        EXPECT_EQ(rec().draws.size(), 5u + 6u + 4u);
        screen.Release();
    }
    SlotSummary summary;
    summary.year = 2005;
    summary.month = 7;
    summary.day = 3;
    summary.hour = 9;
    summary.minute = 5;
    char16_t text[64];
    MemCardSave::FormatDate(summary, text, 64);
    EXPECT_EQ(std::u16string(text), u" 2005.7.3  9:05");
}

TEST_F(SaveScreen, StagePictureSitsAtSixTenthsAboutItsCentre)
{
    writeBytes(kSaveFileName, saveFile(4));
    openOnTheList();
    // Row 237's record is 40 x 16: at 0.6, 24 x 9.6 about (320, 285 - 5).
    const UISprite& picture = screen.GetStagePicture(1, 4);
    EXPECT_FLOAT_EQ(picture.GetWidth(), 24.0f);
    EXPECT_FLOAT_EQ(picture.GetX(), 320.0f - 12.0f);
    EXPECT_FLOAT_EQ(picture.GetY() + picture.GetHeight() / 2, 280.0f);
    screen.Release();
}
// A card that is not ready never shows a slot list to save into: each
// answer has its question, whose second answer leaves without saving.
TEST_F(SaveScreen, ACardThatIsNotReadyAsksWhyAndSavesNothing)
{
    const struct
    {
        const char* what;
        SaveReadStep fault;
        bool file;
        MemCardSave::State state;
        const char16_t* line;
    } cases[] = {
        {"no folder to write", SaveReadStep::folder, true, MemCardSave::kNoCardQuestion, u"L1"},
        {"a file that cannot be read", SaveReadStep::read, true, MemCardSave::kCardErrorQuestion,
         u"L2"},
        {"no save file", SaveReadStep::none, false, MemCardSave::kCreateQuestion, u"L18"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.file) fs::remove(kSaveFileName);
        SetSaveReadFault(c.fault);
        screen.Init();
        EXPECT_EQ(runUntilStateChanges(0.1f), 11);
        ASSERT_EQ(screen.GetState(), c.state);
        screen.Update(0.016f);
        EXPECT_EQ(message(), c.line);
        EXPECT_EQ(screen.GetAnswerCursor(), 1);
        frame(screen, {&MenuHost::down});
        frame(screen, {&MenuHost::decide});
        EXPECT_EQ(screen.GetState(), MemCardSave::kLeaving);
        EXPECT_EQ(screen.Update(0.016f), -1);
        EXPECT_EQ(fs::exists(kSaveFileName), c.file);
        if (c.file)
        {
            EXPECT_EQ(readBytes(kSaveFileName), emptySaveFile());
        }
        screen.Release();
        SetSaveReadFault(SaveReadStep::none);
        writeBytes(kSaveFileName, emptySaveFile());
    }
}

TEST_F(SaveScreen, CheckingAgainFindsTheFolderBackAndCreatingMakesTheSaveData)
{
    // The folder cannot be written: asked, checked again (1.0 s), asked
    // again; once it can, the check leads to the list.
    SetSaveReadFault(SaveReadStep::folder);
    screen.Init();
    runUntilStateChanges(0.1f);
    ASSERT_EQ(screen.GetState(), MemCardSave::kNoCardQuestion);
    frame(screen, {&MenuHost::decide});
    EXPECT_EQ(screen.GetState(), MemCardSave::kChecking);
    EXPECT_EQ(message(), u"L3");
    runUntilStateChanges(0.1f);
    ASSERT_EQ(screen.GetState(), MemCardSave::kNoCardQuestion);
    SetSaveReadFault(SaveReadStep::none);
    frame(screen, {&MenuHost::decide});
    runUntilStateChanges(0.1f);
    EXPECT_EQ(screen.GetState(), MemCardSave::kSlotList);
    screen.Release();

    // No save file: creating it (line 11 for 0.1 s) checks again at once and
    // lists three empty slots, and a save goes into the new file.
    fs::remove(kSaveFileName);
    screen.Init();
    runUntilStateChanges(0.1f);
    ASSERT_EQ(screen.GetState(), MemCardSave::kCreateQuestion);
    frame(screen, {&MenuHost::decide});
    ASSERT_EQ(screen.GetState(), MemCardSave::kCreating);
    screen.Update(0.016f);
    EXPECT_EQ(message(), u"L11");
    runUntilStateChanges(0.05f);
    ASSERT_EQ(screen.GetState(), MemCardSave::kChecking);
    EXPECT_EQ(readBytes(kSaveFileName).size(), kSaveFileBytes);
    EXPECT_EQ(runUntilStateChanges(0.016f), 1);
    ASSERT_EQ(screen.GetState(), MemCardSave::kSlotList);
    frame(screen, {&MenuHost::decide});
    runUntilStateChanges(0.05f);
    EXPECT_EQ(screen.GetState(), MemCardSave::kSaved);
    screen.Release();

    // A new file that cannot be written is a failed save.
    fs::remove(kSaveFileName);
    screen.Init();
    runUntilStateChanges(0.1f);
    frame(screen, {&MenuHost::decide});
    SetFileReplaceFault(FileReplaceStep::rename);
    runUntilStateChanges(0.05f);
    EXPECT_EQ(screen.GetState(), MemCardSave::kSaveFailed);
    EXPECT_FALSE(fs::exists(kSaveFileName));
    screen.Release();
}

TEST_F(SaveScreen, AFolderLostUnderTheListAsksInsteadOfSaving)
{
    openOnTheList();
    SetSaveReadFault(SaveReadStep::folder);
    frame(screen, {&MenuHost::decide});
    ASSERT_EQ(screen.GetState(), MemCardSave::kSaving);
    screen.Update(0.016f);
    EXPECT_EQ(screen.GetState(), MemCardSave::kNoCardQuestion);
    EXPECT_EQ(message(), u"L1");
    EXPECT_EQ(readBytes(kSaveFileName), emptySaveFile());
    screen.Release();
}
// A store that reads as unformatted until it is formatted: the format
// question, the format step and its two outcomes.
struct UnformattedCard : MemCardData
{
    int formatResult = kMemCardOk;
    bool formatted = false;
    int GetCardStatus() override
    {
        return formatted ? MemCardData::GetCardStatus() : kCardUnformatted;
    }
    int FormatCard() override
    {
        formatted = formatResult == kMemCardOk;
        return formatResult;
    }
};

TEST_F(SaveScreen, AnUnformattedCardIsFormattedThenGetsItsSaveData)
{
    for (int result : {kMemCardOk, kMemCardWriteFailed})
    {
        SCOPED_TRACE(result);
        fs::remove(kSaveFileName);
        UnformattedCard unformatted;
        unformatted.Init();
        unformatted.SetProgress(&record);
        unformatted.formatResult = result;
        SetMemCardData(&unformatted);
        screen.Init();
        runUntilStateChanges(0.1f);
        ASSERT_EQ(screen.GetState(), MemCardSave::kFormatQuestion);
        // The second answer first: decide at once leaves unformatted.
        EXPECT_EQ(screen.GetAnswerCursor(), 2);
        screen.Update(0.016f);
        EXPECT_EQ(message(), u"L4");
        frame(screen, {&MenuHost::up});
        frame(screen, {&MenuHost::decide});
        ASSERT_EQ(screen.GetState(), MemCardSave::kFormatting);
        screen.Update(0.016f);
        EXPECT_EQ(message(), u"L6");
        runUntilStateChanges(0.05f);
        if (result == kMemCardOk)
        {
            // Line 7 for 2.0 s, then the save data is made and the list shown.
            ASSERT_EQ(screen.GetState(), MemCardSave::kFormatted);
            screen.Update(0.016f);
            EXPECT_EQ(message(), u"L7");
            EXPECT_EQ(runUntilStateChanges(0.1f), 21);
            ASSERT_EQ(screen.GetState(), MemCardSave::kCreating);
            runUntilStateChanges(0.05f);
            runUntilStateChanges(0.016f);
            EXPECT_EQ(screen.GetState(), MemCardSave::kSlotList);
            EXPECT_EQ(readBytes(kSaveFileName).size(), kSaveFileBytes);
        }
        else
        {
            // Line 8 for 2.0 s, then the check again.
            ASSERT_EQ(screen.GetState(), MemCardSave::kFormatFailed);
            screen.Update(0.016f);
            EXPECT_EQ(message(), u"L8");
            runUntilStateChanges(0.1f);
            EXPECT_EQ(screen.GetState(), MemCardSave::kChecking);
            EXPECT_EQ(message(), u"L3");
            EXPECT_FALSE(fs::exists(kSaveFileName));
        }
        screen.Release();
        SetMemCardData(&card);
    }
}
} // namespace
