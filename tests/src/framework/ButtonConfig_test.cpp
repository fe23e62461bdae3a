// The button configuration file and the rebinding of the key-configuration
// screen, on scripted devices in a temporary working folder.
#include "src/framework/ButtonConfig.h"

#include "inputtestsupport.h"

#include <cstring>

namespace
{

using inputtest::InputTest;
using inputtest::readText;
using inputtest::writeText;

// The file as first written, line by line from the layout: the pad section with
// the pad defaults, an empty line, the keyboard section.
const char kDefaultFile[] = "GamePad = 0\n"
                            "btn_cross = 0\n"
                            "btn_circle = 1\n"
                            "btn_rect = 2\n"
                            "btn_triangle = 3\n"
                            "btn_l1 = 4\n"
                            "btn_r1 = 5\n"
                            "btn_l2 = 6\n"
                            "btn_r2 = 7\n"
                            "btn_l3 = 8\n"
                            "btn_r3 = 9\n"
                            "btn_select = 10\n"
                            "btn_start = 11\n"
                            "btn_up = 16\n"
                            "btn_down = 18\n"
                            "btn_left = 19\n"
                            "btn_right = 17\n"
                            "lax = 15\n"
                            "lay = 14\n"
                            "rax = 13\n"
                            "ray = 12\n"
                            "\n"
                            "KeyBoard = 1\n"
                            "btn_cross = 45\n"
                            "btn_circle = 32\n"
                            "btn_rect = 30\n"
                            "btn_triangle = 31\n"
                            "btn_l1 = 17\n"
                            "btn_r1 = 46\n"
                            "btn_l2 = 71\n"
                            "btn_r2 = 44\n"
                            "btn_l3 = 82\n"
                            "btn_r3 = 76\n"
                            "btn_select = 1\n"
                            "btn_start = 28\n"
                            "btn_up = 70\n"
                            "btn_down = 207\n"
                            "btn_left = 210\n"
                            "btn_right = 201\n"
                            "lax = 205\n"
                            "lay = 208\n"
                            "rax = 18\n"
                            "ray = 78\n"
                            "laxnegative = 203\n"
                            "laynegative = 200\n"
                            "raxnegative = 16\n"
                            "raynegative = 74\n";

// Tests call start() themselves, so that each can first add pads or put its own buttons.pref in
// the working folder. What start() finds there decides whether the file is read or created.
class ButtonConfig : public InputTest
{
protected:
    // This also runs after tests that never call start(), such as FileTextIsReadSectionBySection,
    // so shutting the devices down has to work without a start before it.
    void TearDown() override
    {
        ShutdownInputDevices();
        InputTest::TearDown();
    }

    // An ASSERT in a helper leaves only the helper: when the start fails, the test is marked
    // failed but its body still goes on.
    void start() { ASSERT_EQ(InitInputDevices(window, std::malloc, std::free), S_OK); }

    // Holds exactly the given keys, then rebinds.
    int rebindWithKeys(int slot, std::initializer_list<int> keys)
    {
        // Scripted keys stay held until released, so all 256 are cleared first. Otherwise the
        // DIK_1 held for slot 0 would still be down at the next call, which expects -1 for keys
        // that cannot be taken.
        for (int k = 0; k < 256; ++k)
            script.setKey(k, false);
        for (int k : keys)
            script.setKey(k, true);
        return RebindKeyboardButton(slot);
    }
};

// Compares words 1 to words - 1 and leaves word 0 out; the present flag is checked on its own.
// With 25 that is the 24 keyboard entries of the file, with 21 the 20 pad entries.
bool sameMap(const ButtonMap& a, const ButtonMap& b, int words)
{
    return std::memcmp(a.word + 1, b.word + 1, sizeof(std::int32_t) * (words - 1)) == 0;
}

TEST_F(ButtonConfig, MissingFileIsCreatedWithTheDefaultLayoutAndOnlyTheKeyboardReadWithoutPads)
{
    start();
    EXPECT_EQ(readText("buttons.pref"), kDefaultFile);
    // Without a pad map the formatter still writes the GamePad section, filled with the pad
    // defaults. The file made on a machine without pads therefore equals the one made with them.
    EXPECT_EQ(FormatButtonPrefs(DefaultKeyboardMap(), nullptr), kDefaultFile);
    const KeyboardMap& k = InputKeyboardMap();
    EXPECT_EQ(k.word[kMapPresent], 1);
    EXPECT_TRUE(sameMap(k, DefaultKeyboardMap(), 25));
    // The file has a GamePad section, but with no pad attached there is no map to read it into.
    EXPECT_EQ(InputCurrentPadMap(), nullptr);
}

TEST_F(ButtonConfig, DefaultFileGivesPadZeroItsMapAndLeavesTheSecondPadWithout)
{
    script.addPad();
    script.addPad();
    start();
    ASSERT_EQ(GetInputDeviceCount(), 2u);
    EXPECT_EQ(InputPadMap(0)->word[kMapPresent], 1);
    EXPECT_TRUE(sameMap(*InputPadMap(0), DefaultPadMap(), 21));
    // The default file has a section for GamePad 0 alone, so the second pad's map stays marked as
    // not present.
    EXPECT_EQ(InputPadMap(1)->word[kMapPresent], 0);
    EXPECT_EQ(InputCurrentPadMap(), InputPadMap(0));
}

TEST_F(ButtonConfig, FileTextIsReadSectionBySection)
{
    // One text and what it must leave behind. The present fields tell whether a section header for
    // that device was accepted, the cross fields what a single binding holds in the end.
    struct Case
    {
        const char* name;
        const char* text;
        HRESULT result;
        int keyboardPresent;
        int pad0Present;
        int pad1Present;
        std::int32_t keyboardCross; // after validation
        std::int32_t pad0Cross;
        std::int32_t pad1Cross;
    };
    // In the first case GamePad = 1 sends 3 to pad 1, the empty line ends that section, and the
    // keyboard section then sets 44. Without the empty line a KeyBoard header counts as a foreign
    // key and stops the reading, as a later case shows.
    const Case cases[] = {
        {"any case", "gAMEpAD = 1\nBTN_CROSS = 3\n\nkeyboard = 1\nBtn_Cross = 44\n", S_OK, 1, 0, 1,
         44, 0, 3},
        {"no line end on the last line", "KeyBoard = 1\nbtn_cross = 31", S_OK, 1, 0, 0, 31, 0, 0},
        {"carriage returns", "KeyBoard = 1\r\nbtn_cross = 31\r\n", S_OK, 1, 0, 0, 31, 0, 0},
        {"foreign key stops, earlier values kept",
         "GamePad = 0\nbtn_cross = 2\nbtn_bogus = 1\nbtn_circle = 3\n", kButtonPrefsForeignKey, 0,
         1, 0, 45, 2, 0},
        {"keyboard-only key in a pad section", "GamePad = 0\nlaxnegative = 1\n",
         kButtonPrefsForeignKey, 0, 1, 0, 45, 0, 0},
        {"section header without a separating line",
         "GamePad = 0\nbtn_cross = 5\nKeyBoard = 1\nbtn_cross = 30\n", kButtonPrefsForeignKey, 0, 1,
         0, 45, 5, 0},
        {"a line of one token ends the section",
         "GamePad = 0\nbtn_cross = 5\nbtn_circle\nbtn_cross = 6\n", S_OK, 0, 1, 0, 45, 5, 0},
        {"pad numbers outside the pads are ignored, key lines after skipped",
         "GamePad = 2\nbtn_cross = 1\n\nGamePad = -1\nbtn_cross = 1\n", S_OK, 0, 0, 0, 45, 0, 0},
        {"pad values outside the pad's inputs become 0",
         "GamePad = 1\nbtn_cross = 17\nbtn_circle = -1\nlax = 16\n", S_OK, 0, 0, 1, 45, 0, 0},
        {"keyboard values that are no scan code take their default",
         "KeyBoard = 1\nbtn_cross = 256\nbtn_circle = -5\nlax = 0\nbtn_rect = 99999999999\n", S_OK,
         1, 0, 0, 45, 0, 0},
        {"a value that is no number reads as 0", "GamePad = 1\nbtn_cross = x\n", S_OK, 0, 0, 1, 45,
         0, 0},
        {"other lines and an empty file are skipped", "; comment\n=\n\n  \nhello world\n", S_OK, 0,
         0, 0, 45, 0, 0},
    };
    for (const Case& c : cases)
    {
        KeyboardMap keyboard{};
        // 45 is also the default of cross, so a case that reads no keyboard cross, or an invalid
        // one such as 256, ends at 45.
        keyboard.word[kMapCross] = 45;
        PadMap pad0{}, pad1{};
        PadMap* pads[] = {&pad0, &pad1};
        // The parser's answer is compared before validation, but the maps are used even when it is
        // an error: what was read ahead of the foreign key stays.
        EXPECT_EQ(ParseButtonPrefs(c.text, keyboard, pads, 2), c.result) << c.name;
        ValidateKeyboardMap(keyboard);
        // Pads are validated as having 16 inputs, 0 to 15, so a cross of 17 becomes 0 while 5 is
        // kept.
        ValidatePadMap(pad0, 16);
        ValidatePadMap(pad1, 16);
        EXPECT_EQ(keyboard.word[kMapPresent], c.keyboardPresent) << c.name;
        EXPECT_EQ(pad0.word[kMapPresent], c.pad0Present) << c.name;
        EXPECT_EQ(pad1.word[kMapPresent], c.pad1Present) << c.name;
        EXPECT_EQ(keyboard.word[kMapCross], c.keyboardCross) << c.name;
        EXPECT_EQ(pad0.word[kMapCross], c.pad0Cross) << c.name;
        EXPECT_EQ(pad1.word[kMapCross], c.pad1Cross) << c.name;
    }
    // Keyboard words left out of the file, or out of range, fall back one by one.
    KeyboardMap keyboard{};
    // No pads are passed at all, which is allowed with a count of 0. Circle's 300 lies beyond the
    // 256 scan codes and falls back to 32, lax keeps 57, and the unnamed raynegative gets its
    // default 74.
    ParseButtonPrefs("KeyBoard = 1\nbtn_circle = 300\nlax = 57\n", keyboard, nullptr, 0);
    ValidateKeyboardMap(keyboard);
    EXPECT_EQ(keyboard.word[kMapCircle], 32);
    EXPECT_EQ(keyboard.word[kMapLeftX], 57);
    EXPECT_EQ(keyboard.word[kMapRightYNegative], 74);
}

TEST_F(ButtonConfig, FileWithForeignKeyAnswersTheErrorAtStartAndKeepsEarlierBindings)
{
    script.addPad();
    // btn_cross2 begins like a known key but is foreign, so keys are matched whole. The KeyBoard
    // section after it is never reached.
    writeText("buttons.pref", "GamePad = 0\nbtn_cross = 3\nbtn_cross2 = 1\n\nKeyBoard = 1\n");
    start();
    // start() has already answered S_OK with this same file: a faulty file does not stop the
    // devices from starting. The error shows when the file is read again directly.
    EXPECT_EQ(ReadButtonPrefs(), kButtonPrefsForeignKey);
    EXPECT_EQ(InputPadMap(0)->word[kMapCross], 3);
    EXPECT_EQ(InputKeyboardMap().word[kMapPresent], 0);
    EXPECT_EQ(InputKeyboardMap().word[kMapCross], 45) << "unread keyboard words are defaults";
}

TEST_F(ButtonConfig, FileThatCannotBeCreatedLeavesTheDefaultsInMemory)
{
    // The working folder is gone: nothing can be created in it.
    std::filesystem::path doomed = folder / "gone";
    std::filesystem::create_directory(doomed);
    std::filesystem::current_path(doomed);
    std::filesystem::remove(doomed);
    script.addPad();
    start();
    EXPECT_EQ(InputKeyboardMap().word[kMapPresent], 1);
    EXPECT_TRUE(sameMap(InputKeyboardMap(), DefaultKeyboardMap(), 25));
    EXPECT_EQ(InputPadMap(0)->word[kMapPresent], 1);
    EXPECT_TRUE(sameMap(*InputPadMap(0), DefaultPadMap(), 21));
    EXPECT_EQ(WriteButtonPrefs(), E_FAIL);
    // The working folder belongs to the whole process, so it is set back to one that exists before
    // the test ends.
    std::filesystem::current_path(folder);
}

TEST_F(ButtonConfig, FileThatIsThereButUnreadableIsNotReplaced)
{
    // A folder of that name exists but cannot be read as a file, which tells an unreadable file
    // from a missing one. Only a missing one may be created anew.
    std::filesystem::create_directory("buttons.pref");
    start();
    EXPECT_TRUE(std::filesystem::is_directory("buttons.pref"));
    EXPECT_TRUE(sameMap(InputKeyboardMap(), DefaultKeyboardMap(), 25));
}

TEST_F(ButtonConfig, KeyboardRebindingSwapsAndRestores)
{
    start();
    // Cross to S while triangle has S: they swap.
    EXPECT_EQ(rebindWithKeys(1, {DIK_S}), DIK_S);
    EXPECT_EQ(GetKeyboardButtonKey(1), DIK_S);
    // Triangle gets X, the key cross had before, so no two slots share a key.
    EXPECT_EQ(GetKeyboardButtonKey(2), DIK_X);
    // The first listed key held wins: digits come before letters.
    EXPECT_EQ(rebindWithKeys(0, {DIK_Q, DIK_1}), DIK_1);
    // Keys that cannot be taken: Enter, Escape, arrows, function keys.
    EXPECT_EQ(rebindWithKeys(3, {DIK_RETURN, DIK_ESCAPE, DIK_UP, DIK_F1, DIK_TAB}), -1);
    EXPECT_EQ(GetKeyboardButtonKey(3), DIK_D);
    // The right stick's negative key swaps with its positive one.
    EXPECT_EQ(rebindWithKeys(7, {DIK_E}), DIK_E);
    // Slot 7 held Q and took E from slot 6, which receives Q in return.
    EXPECT_EQ(GetKeyboardButtonKey(6), DIK_Q);
    EXPECT_EQ(rebindWithKeys(10, {DIK_A}), -1);
    EXPECT_EQ(GetKeyboardButtonKey(9), -1);

    // Slot 9 is no binding but the command to restore the defaults. It needs no key held and
    // answers 300.
    EXPECT_EQ(rebindWithKeys(9, {}), 300);
    // By the default file the slots are rect, cross, triangle, circle, r1, r2, rax, raxnegative
    // and l1.
    const int defaults[9] = {30, 45, 31, 32, 46, 44, 18, 16, 17};
    for (int slot = 0; slot < 9; ++slot)
        EXPECT_EQ(GetKeyboardButtonKey(slot), defaults[slot]) << slot;

    // Written and read back.
    rebindWithKeys(8, {DIK_Z});
    ASSERT_EQ(WriteButtonPrefs(), S_OK);
    ShutdownInputDevices();
    start();
    // Slot 8 had W and took Z from slot 5, so both ends of the swap must come back from the file
    // after the restart.
    EXPECT_EQ(GetKeyboardButtonKey(8), DIK_Z);
    EXPECT_EQ(GetKeyboardButtonKey(5), DIK_W);
}

TEST_F(ButtonConfig, PadRebindingTakesTheFirstHeldButtonOfPadZero)
{
    const int pad = script.addPad();
    start();
    const auto rebind = [&](int slot, std::initializer_list<int> buttons)
    {
        // Released first for the same reason as the keys: button 1, still held from the first
        // call, would be taken in the call that expects -1 for 10 and 11.
        for (int b = 0; b < 12; ++b)
            script.setButton(pad, b, false);
        for (int b : buttons)
            script.setButton(pad, b, true);
        return RebindPadButton(slot);
    };
    // Cross to the button circle had: they swap.
    EXPECT_EQ(rebind(1, {1, 7}), 1);
    EXPECT_EQ(GetPadButtonIndex(1), 1);
    EXPECT_EQ(GetPadButtonIndex(3), 0);
    // Only buttons 0 to 9 are taken.
    EXPECT_EQ(rebind(4, {10, 11}), -1);
    // The right-stick slots have no pad binding.
    EXPECT_EQ(rebind(6, {2}), -1);
    EXPECT_EQ(GetPadButtonIndex(6), -1);
    EXPECT_EQ(GetPadButtonIndex(7), -1);
    // L2 swaps too, though no slot shows it.
    EXPECT_EQ(rebind(8, {6}), 6);
    // Slot 8 is L1 with default 4, and button 6 was L2's, so L2 now holds 4.
    EXPECT_EQ(InputPadMap(0)->word[kMapL2], 4);
    EXPECT_EQ(rebind(9, {}), 400);
    // The same slot order as for the keyboard, with -1 for the two right-stick slots.
    const int defaults[9] = {2, 0, 3, 1, 5, 7, -1, -1, 4};
    for (int slot = 0; slot < 9; ++slot)
        EXPECT_EQ(GetPadButtonIndex(slot), defaults[slot]) << slot;
    ASSERT_EQ(WriteButtonPrefs(), S_OK);
    // The whole text is compared, which also shows that L2, visible in no slot, went back to 6.
    EXPECT_EQ(readText("buttons.pref"), kDefaultFile);
}

TEST_F(ButtonConfig, PadRebindingWithoutPadsAnswersNothing)
{
    start();
    EXPECT_EQ(RebindPadButton(1), -1);
    // Without a pad even the restore command answers -1 instead of 400.
    EXPECT_EQ(RebindPadButton(9), -1);
    EXPECT_EQ(GetPadButtonIndex(1), -1);
}

} // namespace
