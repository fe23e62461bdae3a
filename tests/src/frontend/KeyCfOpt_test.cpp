// The key configuration screen on the real input library with scripted
// devices: the cursor, the captures and what they bind, the keys it refuses,
// restoring defaults, and buttons.pref written (whole, or not at all) when
// the screen is left after a change.
#include "tests/src/frontend/menutestsupport.h"

#include "platform/dinput8/dinput8script.h"
#include "src/common/filereplace.h"
#include "src/framework/ButtonConfig.h"
#include "src/framework/InputDevices.h"
#include "src/frontend/KeyCfOpt.h"
#include "src/ui/PauseScreen.h"
#include "tests/support/quietwindow.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
namespace fs = std::filesystem;

// Key numbers are DirectInput scan codes, the same numbers the script presses, the bindings hold
// and the prefs file stores in decimal.
constexpr int kKeyA = 30, kKeyX = 45, kKeyS = 31, kKeyTab = 15, kKeyStar = 55, kKeyNumpad7 = 71;
constexpr int kKeyRightCtrl = 157, kKeyEsc = 1;

// Binary mode keeps line ends as written, so searches for "\n" and whole-file comparisons are
// exact. A file that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a fresh script and screen, calls start() before touching the screen, and releases
// the screen itself at its end. Scripted state reaches the screen through the real input library,
// while menu presses go through frame().
class KeyConfig : public MenuScreenTest
{
protected:
    // The window has to exist before start(), which hands it to the input library. The pause flag
    // is a global, so it is cleared here and again in TearDown to keep one test's return path out
    // of the next.
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        window = testsupport::openQuietWindow("PomelKeyConfigTest");
        ASSERT_NE(window, nullptr);
        g_keyConfigFromPause = 0;
    }

    // The write fault is global too and must not outlive the test. The devices are shut down while
    // their window still exists, and the base fixture goes last because it was set up first.
    void TearDown() override
    {
        SetFileReplaceFault(FileReplaceStep::none);
        ShutdownInputDevices();
        testsupport::closeQuietWindows("PomelKeyConfigTest");
        g_keyConfigFromPause = 0;
        MenuScreenTest::TearDown();
    }

    void start(bool withPad)
    {
        // The pad is added before the library starts, so that it is already present when devices
        // are looked for.
        if (withPad) script.addPad();
        ASSERT_EQ(InitInputDevices(window, std::malloc, std::free), S_OK);
        provideMenuTextures({"OptBGPC", "PcCtrlWd"});
        options.controlSetting = 1; // as the title leaves it: the keyboard column
        screen.Init();
    }

    // Holds exactly these keys for one frame of the screen.
    void holdKeys(std::initializer_list<int> keys)
    {
        // Clearing all 256 keys first means that a key left down earlier cannot be captured
        // instead. The keys go up again after the update, so the next frame starts with none held.
        for (int k = 0; k < 256; ++k)
            script.setKey(k, false);
        for (int k : keys)
            script.setKey(k, true);
        screen.Update(0.016f);
        for (int k : keys)
            script.setKey(k, false);
    }

    // Moves by pressing down, so a lower row is reached by wrapping past row 9. The row must be
    // one the current column stops on, and no capture may be waiting, since directions are ignored
    // then; otherwise the loop does not end.
    void moveTo(int row)
    {
        while (screen.GetRow() != row)
            frame(screen, {&MenuHost::down});
    }

    HWND window = nullptr;
    dinput8::ScriptedInput script;
    KeyCfOpt screen;
};

TEST_F(KeyConfig, ReboundKeySwapsWithItsOldRowIsWrittenOnLeavingAndHoldsAtTheNextStart)
{
    start(false);
    ASSERT_EQ(screen.GetShownKey(1), kKeyX);
    moveTo(1);
    // Drops the sounds of the cursor moves, so that the list compared below holds just the one for
    // starting a capture.
    sound.played.clear();
    EXPECT_EQ(frame(screen, {&MenuHost::enter}), -1);
    EXPECT_TRUE(screen.IsCapturing());
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10002});
    holdKeys({kKeyA});
    EXPECT_FALSE(screen.IsCapturing());
    // Row 1 takes A, row 0 takes row 1's old X; both marked and both live.
    EXPECT_EQ(screen.GetShownKey(1), kKeyA);
    EXPECT_EQ(screen.GetShownKey(0), kKeyX);
    EXPECT_EQ(screen.GetKeyMark(0), KeyCfOpt::kChanged);
    EXPECT_EQ(screen.GetKeyMark(1), KeyCfOpt::kChanged);
    EXPECT_EQ(screen.GetKeyMark(2), KeyCfOpt::kAsLaidOut);
    EXPECT_EQ(GetKeyboardButtonKey(1), kKeyA);
    EXPECT_EQ(GetKeyboardButtonKey(0), kKeyX);

    // With the earlier file gone, the text read below can only come from leaving the screen.
    fs::remove(kButtonPrefsName);
    EXPECT_EQ(frame(screen, {&MenuHost::pause}), -1);
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{FrontEndScreen::OptionMenuScreen});
    EXPECT_EQ(options.controlSetting, 1);
    const std::string written = readText(kButtonPrefsName);
    // Row 1 is stored as btn_cross and row 0 as btn_rect: 30 is A, the new key of row 1, and 45 is
    // X, handed to row 0 by the swap.
    EXPECT_NE(written.find("btn_cross = 30\n"), std::string::npos) << written;
    EXPECT_NE(written.find("btn_rect = 45\n"), std::string::npos) << written;

    // A new start of the library reads the file.
    ShutdownInputDevices();
    ASSERT_EQ(InitInputDevices(window, std::malloc, std::free), S_OK);
    EXPECT_EQ(GetKeyboardButtonKey(1), kKeyA);
    EXPECT_EQ(GetKeyboardButtonKey(0), kKeyX);
    screen.Release();
}

TEST_F(KeyConfig, RefusedKeysKeepTheWaitAndOnlyThePauseInputGivesItUp)
{
    start(false);
    frame(screen, {&MenuHost::enter});
    // Keys outside the accepted list change nothing.
    for (auto keys : {std::initializer_list<int>{kKeyTab},
                      {kKeyStar},
                      {kKeyNumpad7},
                      {kKeyEsc},
                      {kKeyStar, kKeyNumpad7}})
    {
        // The same capture stays open through the whole loop, so a refused key must neither end it
        // nor touch row 0, which still holds A.
        holdKeys(keys);
        EXPECT_TRUE(screen.IsCapturing());
        EXPECT_EQ(GetKeyboardButtonKey(0), kKeyA);
        EXPECT_FALSE(screen.IsChanged());
    }
    // Enter keeps the wait; directions are ignored.
    frame(screen, {&MenuHost::enter});
    frame(screen, {&MenuHost::down});
    EXPECT_TRUE(screen.IsCapturing());
    EXPECT_EQ(screen.GetRow(), 0);
    sound.played.clear();
    // While a capture waits, pause ends just the capture: no screen is requested, and the cursor
    // screen stays open for the next try.
    EXPECT_EQ(frame(screen, {&MenuHost::pause}), 0);
    EXPECT_FALSE(screen.IsCapturing());
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10003});
    EXPECT_TRUE(menuHost.screens.empty());

    // The right control key is accepted.
    frame(screen, {&MenuHost::enter});
    holdKeys({kKeyRightCtrl});
    EXPECT_EQ(GetKeyboardButtonKey(0), kKeyRightCtrl);
    EXPECT_EQ(std::u16string(KeyCfOpt::KeyName(screen.GetShownKey(0))), u"R.CTRL");
    screen.Release();
}

TEST_F(KeyConfig, CursorWrapsAndThePadColumnSkipsItsUnboundRows)
{
    start(true);
    // Each step gives one press and the position expected after it. In the pad column, up goes
    // from 8 to 5 and down from 5 to 8, passing 6 and 7. Changing column keeps the row, so right
    // from keyboard row 7 does land on pad row 7, and down then leads to 8.
    const struct
    {
        bool MenuHost::*key;
        std::int16_t row, device;
    } steps[] = {
        {&MenuHost::up, 9, 0},    {&MenuHost::down, 0, 0},  {&MenuHost::right, 0, 1},
        {&MenuHost::right, 0, 1}, {&MenuHost::up, 9, 1},    {&MenuHost::up, 8, 1},
        {&MenuHost::up, 5, 1},    {&MenuHost::down, 8, 1},  {&MenuHost::left, 8, 0},
        {&MenuHost::up, 7, 0},    {&MenuHost::right, 7, 1}, {&MenuHost::down, 8, 1},
    };
    for (const auto& s : steps)
    {
        frame(screen, {s.key});
        EXPECT_EQ(screen.GetRow(), s.row);
        EXPECT_EQ(screen.GetDevice(), s.device);
    }
    screen.Release();
}

TEST_F(KeyConfig, WithoutAPadRightKeepsTheKeyboardButStillSounds)
{
    start(false);
    sound.played.clear();
    frame(screen, {&MenuHost::right});
    EXPECT_EQ(screen.GetDevice(), KeyCfOpt::kKeyboard);
    // 10007 is the sound of a cursor move; it plays although the column stays the same.
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{10007});
    screen.Release();
}

TEST_F(KeyConfig, PadButtonSwapsAmongTheBoundRowsAndRowSixWaitsForever)
{
    start(true);
    frame(screen, {&MenuHost::right});
    // The swap needs two known defaults: row 0 on button 2 and row 4 on button 5. Pressing 5 for
    // row 0 must therefore hand 2 to row 4.
    ASSERT_EQ(screen.GetShownPadButton(0), 2);
    ASSERT_EQ(screen.GetShownPadButton(4), 5);
    frame(screen, {&MenuHost::enter});
    script.setButton(0, 5, true);
    screen.Update(0.016f);
    script.setButton(0, 5, false);
    EXPECT_FALSE(screen.IsCapturing());
    EXPECT_EQ(screen.GetShownPadButton(0), 5);
    EXPECT_EQ(screen.GetShownPadButton(4), 2);
    EXPECT_EQ(screen.GetPadMark(4), KeyCfOpt::kChanged);
    EXPECT_EQ(GetPadButtonIndex(0), 5);
    EXPECT_EQ(GetPadButtonIndex(4), 2);

    moveTo(5);
    frame(screen, {&MenuHost::left}); // rows 6 and 7 are reached in the keyboard column
    moveTo(6);
    frame(screen, {&MenuHost::right});
    frame(screen, {&MenuHost::enter});
    // Button 1 is pressed on a row that has no pad binding, so the capture goes on waiting and
    // pause has to end it.
    script.setButton(0, 1, true);
    screen.Update(0.016f);
    script.setButton(0, 1, false);
    EXPECT_TRUE(screen.IsCapturing());
    frame(screen, {&MenuHost::pause});
    EXPECT_FALSE(screen.IsCapturing());
    screen.Release();
}

TEST_F(KeyConfig, RestoreRowPutsTheColumnDefaultsBackAtOnce)
{
    start(false);
    frame(screen, {&MenuHost::enter});
    holdKeys({kKeyS}); // row 0 takes S, row 2 takes A
    ASSERT_EQ(screen.GetShownKey(2), kKeyA);
    moveTo(9);
    // Enter on row 9 opens a wait like any other row, but the next update ends it without input.
    frame(screen, {&MenuHost::enter});
    // No key is needed: the next frame restores.
    screen.Update(0.016f);
    EXPECT_FALSE(screen.IsCapturing());
    EXPECT_EQ(screen.GetShownKey(9), KeyCfOpt::kKeyboardRestored);
    // The live bindings are back at once, while the shown copy of rows 0 to 8 follows at the next
    // Render, so the two are checked on either side of it.
    EXPECT_EQ(GetKeyboardButtonKey(0), kKeyA);
    EXPECT_EQ(GetKeyboardButtonKey(2), kKeyS);
    for (int r = 0; r < 9; ++r)
        EXPECT_EQ(screen.GetKeyMark(r), KeyCfOpt::kRestored);
    // The shown copy takes the defaults when it is next drawn.
    screen.Render();
    EXPECT_EQ(screen.GetShownKey(0), kKeyA);
    EXPECT_EQ(screen.GetShownKey(2), kKeyS);
    // Restoring counts as a change even though the bindings equal the defaults again.
    EXPECT_TRUE(screen.IsChanged());
    screen.Release();
}

TEST_F(KeyConfig, LeavingWithoutAChangeWritesNothingAndReturnsWhereItCameFrom)
{
    start(true);
    fs::remove(kButtonPrefsName);
    frame(screen, {&MenuHost::right});
    // The flag works once: the first pause requests screen 1 and clears it, so the second pause
    // goes to the option menu.
    g_keyConfigFromPause = 1;
    frame(screen, {&MenuHost::pause});
    EXPECT_FALSE(fs::exists(kButtonPrefsName));
    EXPECT_EQ(menuHost.screens, std::vector<std::int32_t>{1});
    EXPECT_EQ(g_keyConfigFromPause, 0);
    // The stored setting runs opposite to the device number: 0 means the pad column and 1 the
    // keyboard, whereas GetDevice gives 1 and 0.
    EXPECT_EQ(options.controlSetting, 0);
    frame(screen, {&MenuHost::pause});
    EXPECT_EQ(menuHost.screens, (std::vector<std::int32_t>{1, FrontEndScreen::OptionMenuScreen}));
    // Reset puts the cursor back on row 0 in the stored column.
    screen.Reset();
    EXPECT_EQ(screen.GetDevice(), KeyCfOpt::kPad);
    options.controlSetting = 1;
    screen.Reset();
    EXPECT_EQ(screen.GetDevice(), KeyCfOpt::kKeyboard);
    screen.Release();
}

TEST_F(KeyConfig, AFileThatCannotBeReplacedKeepsTheOldOneWholeAndTheBindingLive)
{
    start(false);
    // Start-up has left a prefs file here. The check that it is not empty matters, because a
    // missing file would also read as an empty string and make the later comparisons meaningless.
    const std::string before = readText(kButtonPrefsName);
    ASSERT_FALSE(before.empty());
    frame(screen, {&MenuHost::enter});
    holdKeys({kKeyS});
    for (FileReplaceStep step : {FileReplaceStep::open, FileReplaceStep::write,
                                 FileReplaceStep::flush, FileReplaceStep::rename})
    {
        // Each round fails the replacement at a different step. Whichever it is, the old file must
        // match byte for byte while row 0 keeps S in the running game.
        SetFileReplaceFault(step);
        frame(screen, {&MenuHost::pause});
        EXPECT_EQ(readText(kButtonPrefsName), before);
        EXPECT_EQ(GetKeyboardButtonKey(0), kKeyS);
        // Binding A and then S again makes a new change for the next round to write, and ends with
        // row 0 on S as that round expects.
        frame(screen, {&MenuHost::enter});
        holdKeys({kKeyA});
        frame(screen, {&MenuHost::enter});
        holdKeys({kKeyS});
    }
    screen.Release();
}

TEST_F(KeyConfig, WaitingMarkBlinksOnlyWhileWaiting)
{
    start(false);
    // Counts the draws whose first corner is at (325, 135), where the waiting mark of row 0 sits.
    // Old draws are cleared first, so one render is counted.
    const auto marks = [&]
    {
        rec().draws.clear();
        screen.Render();
        int n = 0;
        for (const RecordedDraw& d : rec().draws)
            if (d.vertices[0].x == 325.0f && d.vertices[0].y == 135.0f) ++n;
        return n;
    };
    // The blink clock runs without a capture too, but the mark is not drawn. The 0.1 s spent here
    // is part of the 0.116 below.
    screen.Update(0.1f);
    EXPECT_EQ(marks(), 0);
    frame(screen, {&MenuHost::enter}); // clock 0.116
    EXPECT_EQ(marks(), 1);
    screen.Update(0.2f); // 0.316
    EXPECT_EQ(marks(), 0);
    screen.Update(0.3f); // 0.616: reset after the draw
    EXPECT_EQ(marks(), 0);
    // The previous draw put the clock back, so it stands near 0.1 again and the mark shows as it
    // did at 0.116.
    screen.Update(0.1f);
    EXPECT_EQ(marks(), 1);
    screen.Release();
}

TEST(KeyCfOptNames, KeyAndPadNames)
{
    // Codes without a name, including 255 and the out-of-range -1, must give an empty string and
    // not null, since a string is built from the pointer.
    const struct
    {
        int code;
        const char16_t* name;
    } keys[] = {{1, u"ESC"}, {14, u"BACK"},    {43, u"\\"},  {83, u"."},
                {84, u""},   {86, u""},        {88, u"F12"}, {157, u"R.CTRL"},
                {181, u"/"}, {211, u"DELETE"}, {255, u""},   {-1, u""}};
    for (const auto& k : keys)
        EXPECT_EQ(std::u16string(KeyCfOpt::KeyName(k.code)), k.name) << k.code;
    // Pad buttons are counted from 0 but named from 1, so index 9 is the last with a name.
    EXPECT_EQ(std::u16string(KeyCfOpt::PadButtonName(9)), u"Button 10");
    EXPECT_EQ(std::u16string(KeyCfOpt::PadButtonName(10)), u"");
    // A name does not make a key bindable: 1 and 181 are named above yet refused. The two lists
    // also test both sides of single refused codes, such as 14 and 16 around 15, or 27 and 29
    // around 28.
    for (int code : {1, 15, 28, 55, 59, 71, 181})
        EXPECT_FALSE(KeyCfOpt::IsAcceptedKey(code)) << code;
    for (int code : {2, 14, 16, 27, 29, 54, 56, 58, 157})
        EXPECT_TRUE(KeyCfOpt::IsAcceptedKey(code)) << code;
}
} // namespace
