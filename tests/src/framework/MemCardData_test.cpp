// The save file against bytes written from its layout, the first start, saving
// and loading slots, files of any length, failed writes, and the progress
// record's reset and unlocks.
#include "savefiletestsupport.h"
#include "src/framework/MemCardData.h"

#include "platform/dsound8/dsound8diag.h"
#include "src/common/filereplace.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace memcarddata_test {

namespace
{
using chunkbytes::put32;
using savetest::Bytes;

// Appends `count` consecutive byte values from `first`. Each array in a slot starts at a value of
// its own, so a field read from the wrong offset shows at once: friend level 7 must be 0x10 + 7 =
// 0x17.
void putBytes(Bytes& b, int count, int first)
{
    for (int i = 0; i < count; ++i)
        b.push_back(static_cast<std::uint8_t>(first + i));
}

// The option block, word by word.
Bytes optionBytes()
{
    // Nine words make 36 bytes, so the first slot starts at offset 36. The first four values after
    // the tag, 3, 1, 0 and 0, differ from the defaults 2, 2, 1 and 1, so defaults left in place
    // cannot pass for values that were read.
    Bytes b;
    for (std::uint32_t w : {0x0068FABCu, 3u, 1u, 0u, 0u, 1u, 1u, 0u, 1u})
        put32(b, w);
    return b;
}

// One slot, field by field from offset 0 to 315; s makes every slot differ.
Bytes slotBytes(int s)
{
    // The stage reached and the minute are the two fields that depend on `s`: slot 2 holds 9 and
    // 44. The bytes marked as not used get values too, so losing them in a round trip would be
    // noticed.
    Bytes b;
    put32(b, 0x0068FAC0u); // 0 tag
    put32(b, 1);           // 4 used
    put32(b, 7 + s);       // 8 stage reached
    put32(b, 2026);        // 12 year
    put32(b, 12);          // 16 month
    put32(b, 14);          // 20 day
    put32(b, 15);          // 24 hour
    put32(b, 42 + s);      // 28 minute
    put32(b, 1234);        // 32 money
    put32(b, 9);           // 36 stages opened
    put32(b, 1);           // 40 weapon
    put32(b, 13);          // 44 cloth worn
    put32(b, 5);           // 48 item number
    put32(b, 77);          // 52 carried value
    putBytes(b, 8, 0x10);  // 56 friend levels
    putBytes(b, 8, 0x20);  // 64 partner steps
    putBytes(b, 4, 0x30);  // 72 item flags
    putBytes(b, 2, 0xE0);  // 76 not used
    putBytes(b, 21, 0x40); // 78 partner flags
    putBytes(b, 32, 0x60); // 99 unused flag array
    putBytes(b, 2, 0xE2);  // 131 not used
    putBytes(b, 16, 0x90); // 133 movie flags
    putBytes(b, 9, 0xA0);  // 149 music flags
    putBytes(b, 2, 0xE4);  // 158 not used
    for (int i = 0; i < 22; ++i)
        put32(b, 100 + i); // 160 clothes owned
    put32(b, 0x11111111u); // 248 clothes screen flags
    put32(b, 0x22222222u);
    put32(b, 6);           // 256 word
    put32(b, 0x42F70000u); // 260 float 123.5
    putBytes(b, 4, 0xB0);  // 264 counters
    put32(b, 102);         // 268 character kind
    for (int i = 0; i < 7; ++i)
        put32(b, 0x700 + i); // 272 stage-clear flags
    for (int i = 0; i < 3; ++i)
        put32(b, 0x800 + i); // 300 partner-type flags
    put32(b, 0x900);         // 312 special flag
    return b;
}

// The options and three slots come to 36 + 3 * 316 = 984 bytes, the full length of a save file.
Bytes fixture()
{
    Bytes b = optionBytes();
    for (int s = 0; s < 3; ++s)
    {
        const Bytes slot = slotBytes(s);
        b.insert(b.end(), slot.begin(), slot.end());
    }
    return b;
}

// Fixture for the save file tests. It works on the file's raw bytes and compares records in their
// encoded form, so a test does not depend on how a record lies in memory.
class SaveFile : public savetest::SaveFolderTest
{
protected:
    // The `savetest::` in front is needed: inside the class the plain name finds this wrapper,
    // which would call itself without end. The same holds for `readSave`.
    static void writeSave(const Bytes& bytes) { savetest::writeSave(bytes); }
    static Bytes readSave() { return savetest::readSave(); }

    // Encoding gives a record's 316 file bytes, so one comparison covers its fields and its spare
    // bytes together.
    static Bytes encoded(const ProgressRecord& record)
    {
        Bytes b(kProgressRecordBytes);
        record.Encode(b.data());
        return b;
    }

    // Slots start at 36, 352 and 668. The length is not checked here, so `file` must reach to the
    // end of the slot asked for.
    static Bytes slotOf(const Bytes& file, int slot)
    {
        const auto at = file.begin() + 36 + 316 * slot;
        return Bytes(at, at + 316);
    }
};

// The expected numbers follow from `slotBytes`: for slot 2 the stage is 7 + 2 = 9, the last cloth
// 100 + 21 = 121 and the last partner flag 0x40 + 20 = 0x54.
TEST_F(SaveFile, ReadsAndWritesTheLayoutByteForByte)
{
    const Bytes bytes = fixture();
    ASSERT_EQ(bytes.size(), 984u);
    writeSave(bytes);

    ProgressRecord* slots = nullptr;
    // `LoadSlot` takes no slot number. It reads the whole file and hands out the array of slots,
    // and it refreshes the summaries on the way, as the two checks on `card.summaries` show.
    ASSERT_EQ(card.LoadSlot(&slots), kMemCardOk);
    const ProgressRecord& r = slots[2];
    EXPECT_EQ(r.tag, 0x0068FAC0u);
    EXPECT_EQ(r.stageReached, 9);
    EXPECT_EQ(r.year, 2026);
    EXPECT_EQ(r.minute, 44);
    EXPECT_EQ(r.money, 1234);
    EXPECT_EQ(r.weapon, 1);
    EXPECT_EQ(r.clothesWorn, 13);
    EXPECT_EQ(r.carriedValue, 77);
    EXPECT_EQ(r.friendLevels[7], 0x17);
    EXPECT_EQ(r.partnerSteps[0], 0x20);
    EXPECT_EQ(r.partnerFlags[20], 0x54);
    EXPECT_EQ(r.flagsB[31], 0x7F);
    EXPECT_EQ(r.movieFlags[15], 0x9F);
    EXPECT_EQ(r.musicFlags[8], 0xA8);
    EXPECT_EQ(r.spare158[1], 0xE5);
    EXPECT_EQ(r.clothesOwned[21], 121u);
    EXPECT_EQ(r.clothesScreenFlags[1], 0x22222222u);
    EXPECT_EQ(r.word256, 6u);
    EXPECT_EQ(r.totalSeconds, 123.5f);
    EXPECT_EQ(r.counters[3], 0xB3);
    EXPECT_EQ(r.characterKind, 102);
    EXPECT_EQ(r.stageClearFlags[6], 0x706u);
    EXPECT_EQ(r.partnerTypeFlags[2], 0x802u);
    EXPECT_EQ(r.specialFlag, 0x900u);
    EXPECT_EQ(card.summaries[2].minute, 44);
    EXPECT_EQ(card.summaries[2].characterKind, 102);

    OptionBlock* read = nullptr;
    ASSERT_EQ(card.ReadOptions(&read), kMemCardOk);
    EXPECT_EQ(read->tag, 0x0068FABCu);
    EXPECT_EQ(read->bgmLevel, 3);
    EXPECT_EQ(read->controlSetting, 1);
    EXPECT_EQ(read->clearedCharacter2, 1);

    // Writing back: the options and the untouched slots keep every byte.
    live = slots[0];
    ASSERT_EQ(card.SaveSlot(1), kMemCardOk);
    const Bytes written = readSave();
    ASSERT_EQ(written.size(), 984u);
    // The first 352 bytes are the options and slot 0. Slot 1 is left out of the comparison because
    // it now holds the live record with a new time stamp.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 36 + 316, written.begin()));
    EXPECT_EQ(slotOf(written, 2), slotOf(bytes, 2));
}

TEST_F(SaveFile, FirstStartMakesAnEmptyFileThenTheOptionsFillIt)
{
    // These values are set away from the defaults so that the checks below prove that a first
    // start resets them.
    options.bgmLevel = 4;
    options.seLevel = 0;
    options.clearedCharacter1 = options.specialEnding = options.clearedCharacter2 = 1;
    OptionBlock* read = nullptr;
    ASSERT_EQ(card.ReadOptions(&read), kMemCardCreated);
    EXPECT_EQ(options.bgmLevel, 2);
    EXPECT_EQ(options.seLevel, 2);
    EXPECT_EQ(options.vibration, 1);
    EXPECT_EQ(options.buttonLayout, 1);
    EXPECT_EQ(options.clearedCharacter1 + options.specialEnding + options.clearedCharacter2, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->bgmLevel, 2);
    EXPECT_TRUE(std::filesystem::exists(kSaveFileName));
    // The first start leaves a file of zero bytes. It is `WriteOptions` that brings it to its full
    // 984.
    EXPECT_EQ(std::filesystem::file_size(kSaveFileName), 0u);

    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    const Bytes file = readSave();
    ASSERT_EQ(file.size(), 984u);
    Bytes expectedOptions;
    for (std::uint32_t w : {0x0068FABCu, 2u, 2u, 1u, 1u, 0u, 0u, 0u, 0u})
        put32(expectedOptions, w);
    EXPECT_TRUE(std::equal(expectedOptions.begin(), expectedOptions.end(), file.begin()));
    // The slots are plain zeros here, down to their tags. `Format` differs: it writes new-game
    // records into them.
    EXPECT_TRUE(std::all_of(file.begin() + 36, file.end(), [](std::uint8_t c) { return c == 0; }));

    SlotSummary* summaries = nullptr;
    ASSERT_EQ(card.ReadSlots(&summaries), kMemCardOk);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(summaries[s].used, 0u);
    // The summaries handed out again are the ones the read refreshed.
    SlotSummary* again = nullptr;
    EXPECT_EQ(card.GetSlotSummaries(&again), kMemCardOk);
    EXPECT_EQ(again, summaries);
}

TEST_F(SaveFile, SavingAfterAnUnusedSlotKeepsItUnusedAndStampsTheTime)
{
    ASSERT_EQ(card.ReadOptions(nullptr), kMemCardCreated);
    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    live.money = 321;
    live.characterKind = 102;

    ASSERT_EQ(card.SaveSlot(1), kMemCardOk);
    // `SaveSlot` stamps the time into the live record itself, not just into the slot. The expected
    // date is a constant, so the test depends on a clock held still by the fixture.
    EXPECT_EQ(live.year, 2027);
    EXPECT_EQ(live.month, 3);
    EXPECT_EQ(live.day, 9);
    EXPECT_EQ(live.hour, 21);
    EXPECT_EQ(live.minute, 5);
    EXPECT_EQ(live.used, 0u); // the live record is not the slot
    // The summaries show the slots as they were before this save.
    EXPECT_EQ(card.summaries[1].used, 0u);

    SlotSummary* summaries = nullptr;
    ASSERT_EQ(card.ReadSlots(&summaries), kMemCardOk);
    // None of these fields can be negative in an empty slot, so one sum of zero covers them
    // together.
    const SlotSummary& unused = summaries[0];
    EXPECT_EQ(unused.used + unused.stagesOpened + unused.year + unused.month + unused.day +
                  unused.hour + unused.minute + unused.characterKind,
              0u);
    EXPECT_EQ(summaries[1].used, 1u);
    EXPECT_EQ(summaries[1].year, 2027);
    EXPECT_EQ(summaries[1].minute, 5);
    EXPECT_EQ(summaries[1].characterKind, 102);

    // The copy is taken after the save and so carries the stamped time. The used word is the one
    // difference between the live record and the slot in the file.
    ProgressRecord expected = live;
    expected.used = 1;
    EXPECT_EQ(slotOf(readSave(), 1), encoded(expected));
}

TEST_F(SaveFile, OnlyAUsedWordOfOneShowsASlotButTheOptionWriterKeepsOthers)
{
    Bytes bytes = fixture();
    // The used word is the second in the slot and its low byte comes first, so changing one byte
    // turns 1 into 7.
    bytes[36 + 4] = 7; // slot 0 used = 7
    writeSave(bytes);
    SlotSummary* summaries = nullptr;
    ASSERT_EQ(card.ReadSlots(&summaries), kMemCardOk);
    EXPECT_EQ(summaries[0].used, 0u);
    // A slot whose used word is not 1 is blanked in memory as well as in the summaries.
    EXPECT_EQ(card.slots[0].year, 0);
    EXPECT_EQ(summaries[1].used, 1u);

    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    // The file still has the slot with its 7, so `WriteOptions` does not write back the blanked
    // copy that `ReadSlots` left in memory.
    EXPECT_EQ(slotOf(readSave(), 0), slotOf(bytes, 0));
}

TEST_F(SaveFile, WithoutAFileSlotOperationsAnswerFiveAndMakeNothing)
{
    SlotSummary* summaries = nullptr;
    // A stale summary is planted here to show that a failed read clears the summaries and does not
    // leave old ones to be shown.
    card.summaries[0].used = 1;
    EXPECT_EQ(card.ReadSlots(&summaries), kMemCardNoFile);
    EXPECT_EQ(summaries[0].used, 0u);
    ProgressRecord* slots = nullptr;
    EXPECT_EQ(card.LoadSlot(&slots), kMemCardNoFile);
    EXPECT_EQ(card.SaveSlot(0), kMemCardNoFile);
    EXPECT_FALSE(std::filesystem::exists(kSaveFileName));
    // There is no file at this point, yet the answer is not `kMemCardNoFile`: slot 3 is out of
    // range, and that outranks the missing file.
    EXPECT_EQ(card.SaveSlot(3), kMemCardWriteFailed);
}

// A file of any length reads as far as it goes, then as zeros.
TEST_F(SaveFile, FilesOfAnyLengthReadAsFarAsTheyGo)
{
    const Bytes full = fixture();
    // The sizes sit on both sides of the boundaries: 35 to 37 around the end of the options, 351
    // one byte short of slot 0's end, and 983 to 985 around the full length.
    for (std::size_t size : {0u, 1u, 35u, 36u, 37u, 351u, 983u, 984u, 985u, 5000u})
    {
        SCOPED_TRACE(size);
        Bytes bytes(full.begin(), full.begin() + std::min<std::size_t>(size, 984));
        // For sizes up to 984 this changes nothing. Beyond that it adds 0xFF bytes, which would
        // show up if the reader took in more than the layout holds.
        bytes.resize(size, 0xFF);
        writeSave(bytes);
        Bytes expected(full.begin(), full.begin() + std::min<std::size_t>(size, 984));
        // At size 37, for instance, the options are complete, slot 0 has the first byte of its
        // tag, and the rest is zero.
        expected.resize(984, 0);

        ProgressRecord* slots = nullptr;
        ASSERT_EQ(card.LoadSlot(&slots), kMemCardOk);
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(encoded(slots[s]), slotOf(expected, s));
        Bytes optionImage(36);
        card.optionCopy.Encode(optionImage.data());
        EXPECT_TRUE(std::equal(optionImage.begin(), optionImage.end(), expected.begin()));
    }
}

TEST_F(SaveFile, AFailedWriteIsReportedAndKeepsTheEarlierSave)
{
    ASSERT_EQ(card.ReadOptions(nullptr), kMemCardCreated);
    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    live.money = 500;
    ASSERT_EQ(card.SaveSlot(0), kMemCardOk);
    const Bytes before = readSave();
    ASSERT_EQ(before.size(), 984u);

    // A save goes through opening, writing, flushing and renaming, and the fault is placed at one
    // of these in turn. It stays set for the five operations in the loop body until it is changed.
    for (FileReplaceStep step : {FileReplaceStep::open, FileReplaceStep::write,
                                 FileReplaceStep::flush, FileReplaceStep::rename})
    {
        SCOPED_TRACE(static_cast<int>(step));
        SetFileReplaceFault(step);
        // The values in memory are changed first, so a write that got through would alter the file
        // and fail the comparison with `before`.
        live.money = 999;
        options.bgmLevel = 4;
        EXPECT_EQ(card.SaveSlot(1), kMemCardWriteFailed);
        EXPECT_EQ(card.SaveSlot(0), kMemCardWriteFailed);
        EXPECT_EQ(card.WriteOptions(), kMemCardWriteFailed);
        EXPECT_EQ(card.Format(), kMemCardWriteFailed);
        EXPECT_EQ(card.WriteClearFlags(), kMemCardWriteFailed);
        EXPECT_EQ(readSave(), before);
        // The folder is listed to catch a partly written file left beside the save. With one name
        // expected, the order of the listing does not matter.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{kSaveFileName});
    }
    SetFileReplaceFault(FileReplaceStep::none);
    // The next save works as soon as the fault is gone, so the failures leave nothing behind that
    // blocks it.
    EXPECT_EQ(card.SaveSlot(1), kMemCardOk);
    const Bytes after = readSave();
    EXPECT_EQ(slotOf(after, 0), slotOf(before, 0));
    EXPECT_NE(slotOf(after, 1), slotOf(before, 1));
}

TEST_F(SaveFile, FormatWritesDefaultsAndClearsTheLiveSaveTime)
{
    writeSave(fixture());
    live.year = live.month = live.day = live.hour = live.minute = 9;
    ASSERT_EQ(card.Format(), kMemCardOk);
    EXPECT_EQ(live.year + live.month + live.day + live.hour + live.minute, 0);
    SaveImage image;
    const Bytes file = readSave();
    ASSERT_EQ(file.size(), 984u);
    DecodeSaveFile(file.data(), file.size(), image);
    EXPECT_EQ(image.options.bgmLevel, 2);
    EXPECT_EQ(image.options.vibration, 1);
    // A default record is a new game and not zeros: its stage reached is 1, for example. Its used
    // word is 0, so the slots still count as empty.
    for (const ProgressRecord& r : image.slots)
        EXPECT_EQ(encoded(r), encoded(ProgressRecord{}));
}

TEST_F(SaveFile, ClearFlagsFollowTheSelectedCharacter)
{
    ASSERT_EQ(card.ReadOptions(nullptr), kMemCardCreated);
    ASSERT_EQ(card.WriteOptions(), kMemCardOk);
    // The selected character decides which flag is set: 2 sets `clearedCharacter2` and leaves the
    // other at 0. The special ending is not derived from it but taken over from the options.
    flow.selectedCharacter = 2;
    options.specialEnding = 1;
    ASSERT_EQ(card.WriteClearFlags(), kMemCardOk);
    OptionBlock* read = nullptr;
    ASSERT_EQ(card.ReadOptions(&read), kMemCardOk);
    EXPECT_EQ(read->clearedCharacter1, 0);
    EXPECT_EQ(read->clearedCharacter2, 1);
    EXPECT_EQ(read->specialEnding, 1);
}

TEST_F(SaveFile, ASlotSavedWithTheClothFirstLoadsWithItsWeaponAndCloth)
{
    // Saves of the earlier order kept the cloth at offset 40 and the weapon
    // at 44; a word at 40 that names no weapon shows that order.
    const struct
    {
        // In these cases 0 to 2 name a weapon. The pair 13, 1 is swapped because 13 names none and
        // 1 does. The pair 2, 0 is read as it stands because 2 already names one, and 3, 7 because
        // swapping would not help.
        std::uint32_t at40, at44;
        std::int32_t weapon, cloth;
    } cases[] = {
        {1, 13, 1, 13},               // today's order
        {13, 1, 1, 13},               // the earlier order
        {21, 0, 0, 21}, {3, 2, 2, 3}, // the earlier order at its bounds
        {2, 0, 2, 0},                 // the earlier new game reads as today's new game
        {3, 7, 3, 7},                 // neither order names a weapon: kept for the player to refuse
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.at40) + " " + std::to_string(c.at44));
        Bytes bytes = fixture();
        for (int s = 0; s < 3; ++s)
        {
            // The options come first, then the slots before this one, then 40 bytes into the slot:
            // 76, 392 and 708. The two words replace the 8 bytes found there.
            const std::size_t at = 36 + 316 * s + 40;
            Bytes words;
            put32(words, c.at40);
            put32(words, c.at44);
            std::copy(words.begin(), words.end(), bytes.begin() + at);
        }
        writeSave(bytes);
        ProgressRecord* slots = nullptr;
        ASSERT_EQ(card.LoadSlot(&slots), kMemCardOk);
        EXPECT_EQ(slots[1].weapon, c.weapon);
        EXPECT_EQ(slots[1].clothesWorn, c.cloth);
        // Saved again, the slot is in today's order.
        live = slots[1];
        // The swap happens in reading, so the record is already in the right order and saving it
        // writes the weapon at 40 and the cloth at 44.
        ASSERT_EQ(card.SaveSlot(0), kMemCardOk);
        const Bytes slot = slotOf(readSave(), 0);
        Bytes expected;
        put32(expected, static_cast<std::uint32_t>(c.weapon));
        put32(expected, static_cast<std::uint32_t>(c.cloth));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), slot.begin() + 40));
    }
}

TEST(ProgressRecord, ResetGivesANewGameAndKeepsTagMinuteAndSpareBytes)
{
    ProgressRecord r;
    // The record is filled with a running byte pattern, so fields that `Reset` has to set start
    // out with other values and those it has to keep can be recognised.
    Bytes junk(316);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<std::uint8_t>(0x5A + i);
    r.Decode(junk.data());
    const std::uint32_t tag = r.tag;
    const std::int32_t minute = r.minute;
    ASSERT_EQ(r.Reset(), 1);

    // The expected record is a default one with the tag, the minute and the two spare bytes copied
    // over. Adding a field that `Reset` keeps means adding it here and to the byte ranges below.
    ProgressRecord expected;
    expected.tag = tag;
    expected.minute = minute;
    expected.spare158[0] = junk[158];
    expected.spare158[1] = junk[159];
    EXPECT_EQ(r.used, 0u);
    EXPECT_EQ(r.stageReached, 1);
    // Weapon 2 is always owned; cloth 0 is grid position 4, owned.
    EXPECT_EQ(r.weapon, 2);
    EXPECT_EQ(r.clothesWorn, 0);
    EXPECT_EQ(r.clothesOwned[4], 1u);
    EXPECT_EQ(r.word256, 1u);
    EXPECT_EQ(r.characterKind, 101);
    // Both records are compared as file bytes, so a field not checked by name above still counts.
    Bytes a(316), b(316);
    r.Encode(a.data());
    expected.Encode(b.data());
    EXPECT_EQ(a, b);
    // Only the kept fields differ from a fresh record.
    Bytes fresh(316);
    ProgressRecord{}.Encode(fresh.data());
    for (std::size_t i = 0; i < 316; ++i)
    {
        // Bytes 0 to 3 are the tag, 28 to 31 the minute, and 158 and 159 the spare bytes. These
        // are skipped because they hold the pattern and not the fresh values.
        const bool kept = i < 4 || (i >= 28 && i < 32) || i == 158 || i == 159;
        if (!kept)
        {
            EXPECT_EQ(a[i], fresh[i]) << "byte " << i;
        }
    }
}

// Flags go from 0 to 1 when unlocked and to 2 when marked. A second unlock answers 0, and so does
// an index outside the array: movie 16 is one past the last, and music -1 lies before the first.
TEST(ProgressRecord, UnlocksAnswerOneOnlyForANewFlag)
{
    ProgressRecord r;
    EXPECT_EQ(r.UnlockMovie(3), 1);
    EXPECT_EQ(r.UnlockMovie(3), 0);
    EXPECT_EQ(r.UnlockMovie(16), 0);
    EXPECT_EQ(r.UnlockMusic(-1), 0);
    EXPECT_EQ(r.UnlockMusic(8), 1);
    EXPECT_EQ(r.UnlockPartner(20), 1);
    EXPECT_EQ(r.UnlockFlagB(31), 1);
    r.MarkMovie(3);
    r.MarkMusic(0);
    // A value that is neither 0 nor 1 is planted to show that marking leaves it as it is.
    r.movieFlags[4] = 5;
    r.MarkMovie(4);
    r.MarkPartner(21);
    EXPECT_EQ(r.movieFlags[3], 2);
    EXPECT_EQ(r.musicFlags[0], 2);
    EXPECT_EQ(r.movieFlags[4], 5);
}

TEST(ProgressRecord, ALoadedRecordSelectsItsCharacterAndCountsNewUnlocks)
{
    ProgressRecord live;
    OptionBlock options;
    GameFlowData flow;
    // `ApplyToGame` takes no arguments; it finds the options and the game flow through these
    // registrations, so they have to be made before it is called.
    SetProgressRecord(&live);
    SetOptionBlock(&options);
    SetGameFlowData(&flow);

    live.characterKind = 102;
    live.partnerTypeFlags[kPartnerType108] = 1;
    live.partnerTypeFlags[kPartnerType106] = 1;
    options.clearedCharacter1 = 1;
    options.clearedCharacter2 = 1;
    // A leftover count is planted to show that the counters start again at 0 in each call and do
    // not add up over several loads.
    flow.unlockCounters[0] = 9;
    live.ApplyToGame();
    // The character kind decides the selection: 102 selects 2, and 101, further down, selects 1.
    EXPECT_EQ(flow.selectedCharacter, 2);
    EXPECT_EQ(flow.unlockCounters[0], 0u);
    // The counters tell how many flags this call turned on: two for music and one for movies.
    EXPECT_EQ(flow.unlockCounters[kUnlockCounterMusic], 2u);
    EXPECT_EQ(flow.unlockCounters[kUnlockCounterMovies], 1u);
    EXPECT_EQ(live.musicFlags[8] + live.musicFlags[0], 2);
    EXPECT_EQ(live.movieFlags[15], 1);
    EXPECT_EQ(live.movieFlags[13], 0);

    // The flags are already set by now, so unlocking them again answers 0 and nothing is counted.
    live.ApplyToGame(); // nothing new the second time
    EXPECT_EQ(flow.unlockCounters[kUnlockCounterMusic], 0u);
    EXPECT_EQ(flow.unlockCounters[kUnlockCounterMovies], 0u);

    live.characterKind = 101;
    options.clearedCharacter1 = 0;
    live.ApplyToGame();
    EXPECT_EQ(flow.selectedCharacter, 1);
    EXPECT_EQ(live.movieFlags[13], 0);

    // The running game's link reads and writes the live record.
    live.friendLevels[7] = 4;
    std::uint8_t levels[8] = {};
    std::uint8_t steps[8] = {};
    // The link works on the record registered above, so a change made directly to `live` shows
    // through it, and a change made through it lands in `live`.
    LiveProgressLink()->GetPartnerValues(levels, steps);
    EXPECT_EQ(levels[7], 4);
    LiveProgressLink()->SetCharacterKind(102);
    EXPECT_EQ(live.characterKind, 102);

    // The three objects are locals of this test. Without clearing the registrations, the pointers
    // would outlive them and later tests would reach into dead stack memory.
    SetProgressRecord(nullptr);
    SetOptionBlock(nullptr);
    SetGameFlowData(nullptr);
}
// Records the last vibration setting it was given. It starts at -1, so 0 means that vibration was
// switched off and not that the call was missing.
struct Pads : PadServiceDouble
{
    int Poll(PadRecord&) override { return 1; }
    void EnableVibration(bool on) override { vibration = on ? 1 : 0; }
    int vibration = -1;
};

TEST(OptionBlock, ApplyHandsTheOptionsToPadsAndSound)
{
    // `Apply` rewrites this global table, so its 9 bytes are kept here and put back at the end.
    // Otherwise later tests in the same process would run with the changed roles.
    std::uint8_t roles[9];
    std::memcpy(roles, ButtonRoleTable, sizeof roles);
    // Manual output is switched on before the audio player is constructed.
    dsound8::UseManualOutput(true);
    AudioPlayer audio;
    Pads pads;
    SetAudioPlayer(&audio);
    SetPadService(&pads);
    OptionBlock options;
    options.bgmLevel = 0;
    options.seLevel = 3;
    options.vibration = 0;
    options.buttonLayout = 0;
    // Apply passes the options on to what is registered at that moment, so the player and the pads
    // have to be set first.
    EXPECT_EQ(options.Apply(), 1);
    // Volumes are in DirectSound's hundredths of a decibel, where -10000 is silence. Level 0 gives
    // -10000, level 3 gives -500, and the default level 2 gives -1000.
    EXPECT_EQ(audio.bgmVolume, -10000);
    EXPECT_EQ(audio.seVolume, -500);
    EXPECT_EQ(pads.vibration, 0);
    // Button layout 0 puts 1 in the first entry, and the default layout 1 puts 3 there. Checking
    // both shows that the table is rewritten each time.
    EXPECT_EQ(ButtonRoleTable[0], 1);
    options.SetDefaults();
    options.Apply();
    EXPECT_EQ(pads.vibration, 1);
    EXPECT_EQ(ButtonRoleTable[0], 3);
    EXPECT_EQ(audio.bgmVolume, -1000);
    SetAudioPlayer(nullptr);
    SetPadService(nullptr);
    dsound8::UseManualOutput(false);
    std::memcpy(ButtonRoleTable, roles, sizeof roles);
}
} // namespace
}  // namespace memcarddata_test
