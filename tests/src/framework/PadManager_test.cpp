// The pad record: device choice, conversion, edges; vibration patterns, their
// table and the channels.
#include "src/framework/PadManager.h"

#include "inputtestsupport.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "tests/support/testdriver.h"

#include <SDL.h>

#include <cmath>
#include <memory>

namespace padmanager_test {

namespace
{

using inputtest::InputTest;
using inputtest::writeText;

// Runs a PadManager against scripted keyboard and pads. Configuration files and pads have to be in
// place before make(), since the manager takes them in while it is built and reset; key and axis
// changes afterwards count from the next Poll.
class Pads : public InputTest
{
protected:
    // The vibration table is read through the engine's file systems, as at
    // start-up.
    void SetUp() override
    {
        InputTest::SetUp();
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 64 * 1024));
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* fs = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(fs));
        RwFileSystemManagerSetDefault(fs);
    }

    void TearDown() override
    {
        // The manager goes before the file systems and the engine it used, the reverse of SetUp.
        // The state check matters because TearDown also runs when an assertion in SetUp failed,
        // possibly before the engine was started.
        manager.reset();
        RwFileSystemManagerClose();
        if (RwEngineGetState() == rwENGINESTATUSINITED) RwEngineDeinit();
        InputTest::TearDown();
    }

    // Builds a new manager and resets it, replacing any earlier one. The reference is good until
    // TearDown or the next call.
    PadManager& make()
    {
        manager = std::make_unique<PadManager>(window);
        manager->Reset();
        return *manager;
    }

    std::unique_ptr<PadManager> manager;
    // Passed to every Poll of a test without being cleared in between, so a poll that writes
    // nothing leaves the earlier words visible.
    PadRecord record = {};
};

TEST_F(Pads, KeyboardButtonsHoldReleaseAndEdgeOnce)
{
    PadManager& pm = make();
    // A button word is 1 while held, 2 for the single poll in which it is let go, then 0. The edge
    // is set only in the first poll of the hold.
    const std::int32_t words[] = {1, 1, 1, 2, 0};
    const std::uint32_t edges[] = {1, 0, 0, 0, 0};
    for (int poll = 0; poll < 5; ++poll)
    {
        script.setKey(DIK_X, poll < 3);
        EXPECT_EQ(pm.Poll(record), 1);
        EXPECT_EQ(record.words[kPadValid], 1);
        EXPECT_EQ(record.words[kPadCross], words[poll]) << poll;
        EXPECT_EQ(pm.edges[kPadCross], edges[poll]) << poll;
    }
    // An edge read and cleared is gone at once.
    script.setKey(DIK_D, true);
    pm.Poll(record);
    EXPECT_EQ(pm.GetAndClearEdge(kPadCircle), 1u);
    EXPECT_EQ(pm.GetAndClearEdge(kPadCircle), 0u);
    // A word number outside the record reads as no edge.
    EXPECT_EQ(pm.GetAndClearEdge(99), 0u);
}

TEST_F(Pads, AKeyPressedAgainOnePollAfterItsReleaseIsASecondPress)
{
    PadManager& pm = make();
    // Down, up for one poll (word 2), down again at once: two presses, two
    // edges; a hold and a release between them give none.
    const struct
    {
        bool down;
        std::int32_t word;
        std::uint32_t edge;
    } polls[] = {{true, 1, 1},  {false, 2, 0}, {true, 1, 1}, {true, 1, 0},
                 {false, 2, 0}, {false, 0, 0}, {true, 1, 1}};
    for (std::size_t i = 0; i < std::size(polls); ++i)
    {
        script.setKey(DIK_X, polls[i].down);
        pm.Poll(record);
        EXPECT_EQ(record.words[kPadCross], polls[i].word) << i;
        EXPECT_EQ(pm.edges[kPadCross], polls[i].edge) << i;
    }
}

TEST_F(Pads, AButtonReleasedUntilUpStaysIdleUntilPressedAgain)
{
    PadManager& pm = make();
    // Held, held back while held and at its release, then a fresh press.
    const struct
    {
        bool down;
        std::int32_t word;
        std::uint32_t edge;
    } polls[] = {{true, 1, 1},  {true, 0, 0}, {true, 0, 0}, {false, 0, 0},
                 {false, 0, 0}, {true, 1, 1}, {true, 1, 0}};
    for (std::size_t i = 0; i < std::size(polls); ++i)
    {
        script.setKey(DIK_X, polls[i].down);
        pm.Poll(record);
        EXPECT_EQ(record.words[kPadCross], polls[i].word) << i;
        EXPECT_EQ(pm.edges[kPadCross], polls[i].edge) << i;
        // Called once, after the first poll. From then on the held key reads 0, and its release
        // gives 0 instead of the usual 2, so nothing sees a release either. The key must be seen
        // up before a press counts again.
        if (i == 0) pm.ReleaseUntilUp(kPadCross);
    }
}

TEST_F(Pads, StickWordsAreUpAndRightPositiveWithEdgesCrossingHalfWay)
{
    const int pad = script.addPad();
    PadManager& pm = make();
    // The pad takes over once its stick is pushed.
    script.setAxis(pad, 3, 32767);
    pm.Poll(record);
    ASSERT_EQ(PadIsActive(), 1);
    // Raw positions through the quarter dead zone to -1000..1000.
    struct Step
    {
        LONG rawX, rawY;
        std::int32_t x, y;
        std::uint32_t edgeX, edgeY;
    };
    // A quarter of 32768, 8192, is dead and the remaining 24576 are spread over 0 to 1000: 19251
    // gives 11059 / 24576, or 450. Y changes sign, so a raw -19251 is +450. An edge needs the size
    // of the value to pass 500 from below: 450 to 520 gives one, while 900 to -1000 gives none
    // because both are beyond it. Only after a return to 0 does the next push count.
    const Step steps[] = {
        {0, 0, 0, 0, 0, 0},
        {19251, -19251, 450, 450, 0, 0},  // below half way
        {20971, -32768, 520, 1000, 1, 1}, // crossing
        {30309, -32768, 900, 1000, 0, 0}, // already past
        {-32768, 0, -1000, 0, 0, 0},      // magnitude, not direction
        {0, 0, 0, 0, 0, 0},
        {-32768, 32767, -1000, -1000, 1, 1},
    };
    for (const Step& s : steps)
    {
        script.setAxis(pad, 3, s.rawX);
        script.setAxis(pad, 2, s.rawY);
        pm.Poll(record);
        // One unit of tolerance, since the scaling does not land on whole numbers: 20971 gives
        // 519.98.
        EXPECT_NEAR(record.words[kPadLeftStickX], s.x, 1) << s.rawX;
        EXPECT_NEAR(record.words[kPadLeftStickY], s.y, 1) << s.rawY;
        EXPECT_EQ(pm.edges[kPadLeftStickX], s.edgeX) << s.rawX;
        EXPECT_EQ(pm.edges[kPadLeftStickY], s.edgeY) << s.rawY;
    }
    // The right stick too: down on the device is down in the record.
    script.setAxis(pad, 0, 32767);
    pm.Poll(record);
    EXPECT_EQ(record.words[kPadRightStickY], -1000);
}

TEST_F(Pads, KeyboardStickEdgesAndNegatedY)
{
    PadManager& pm = make();
    script.setKey(DIK_UP, true);
    pm.Poll(record);
    // A key has no travel, so it stands for full deflection, with up positive as on a pad's stick.
    EXPECT_EQ(record.words[kPadLeftStickY], 1000);
    EXPECT_EQ(pm.edges[kPadLeftStickY], 1u);
    pm.Poll(record);
    EXPECT_EQ(pm.edges[kPadLeftStickY], 0u);
}

TEST_F(Pads, DeviceChoiceFollowsTheLastDeviceUsed)
{
    const int pad = script.addPad();
    PadManager& pm = make();
    pm.Poll(record);
    EXPECT_EQ(PadIsActive(), 0);
    // 400 is not enough, 600 is.
    script.setAxis(pad, 3, 18022); // 400 after the dead zone
    pm.Poll(record);
    EXPECT_EQ(PadIsActive(), 0);
    // The pad's 400 is below what is needed to take over, so it is not passed on at all; the word
    // stays 0 until the pad becomes the active device.
    EXPECT_EQ(record.words[kPadLeftStickX], 0) << "the keyboard still drives the record";
    script.setAxis(pad, 3, 22938); // 600
    pm.Poll(record);
    EXPECT_EQ(PadIsActive(), 1);
    EXPECT_NEAR(record.words[kPadLeftStickX], 600, 1);

    // Back to the keyboard in the poll Enter is pressed, start already 1.
    script.setAxis(pad, 3, 0);
    script.setKey(DIK_RETURN, true);
    // The switch and the reading happen in the same poll. If the record were still taken from the
    // pad in this one, the press that caused the switch would be lost.
    pm.Poll(record);
    EXPECT_EQ(PadIsActive(), 0);
    EXPECT_EQ(record.words[kPadStart], 1);
    EXPECT_EQ(pm.edges[kPadStart], 1u);
    script.setKey(DIK_RETURN, false);

    // Any held input among pad 0's first twenty makes the pad active.
    script.setButton(pad, 8, true);
    pm.Poll(record);
    EXPECT_EQ(PadIsActive(), 1);
    EXPECT_EQ(record.words[kPadL3], 1);
}

TEST_F(Pads, AnActivePadStartsAndPausesTheGame)
{
    const int pad = script.addPad();
    PadManager& pm = make();
    // The cross button is pressed only to make the pad the active device, and let go before start
    // and select are tried.
    script.setButton(pad, 0, true);
    pm.Poll(record);
    ASSERT_EQ(PadIsActive(), 1);
    script.setButton(pad, 0, false);
    // The pad's own start and select reach the record while it is active.
    script.setButton(pad, 11, true);
    pm.Poll(record);
    EXPECT_EQ(record.words[kPadStart], 1);
    EXPECT_EQ(pm.GetAndClearEdge(kPadStart), 1u);
    script.setButton(pad, 11, false);
    script.setButton(pad, 10, true);
    pm.Poll(record);
    EXPECT_EQ(record.words[kPadStart], 2);
    EXPECT_EQ(record.words[kPadSelect], 1);
    EXPECT_EQ(pm.edges[kPadSelect], 1u);
}

TEST_F(Pads, AnInvalidDeviceRecordLeavesThePadRecordAsItWas)
{
    // Without a pad section the pad can still become active, but its device record is not valid.
    writeText("buttons.pref", "KeyBoard = 1\n"); // no pad section
    const int pad = script.addPad();
    PadManager& pm = make();
    script.setKey(DIK_X, true);
    pm.Poll(record);
    ASSERT_EQ(record.words[kPadCross], 1);
    script.setKey(DIK_X, false);
    script.setButton(pad, 3, true);
    pm.Poll(record);
    ASSERT_EQ(PadIsActive(), 1);
    // The key is already up, yet cross still reads 1, and the pad's pressed button does not show:
    // the poll left the caller's record alone instead of clearing it.
    EXPECT_EQ(record.words[kPadCross], 1);
    EXPECT_EQ(record.words[kPadTriangle], 0);
}

TEST_F(Pads, RestartAndClearEdgesForgetThePreviousRecord)
{
    PadManager& pm = make();
    script.setKey(DIK_X, true);
    pm.Poll(record);
    pm.Poll(record);
    EXPECT_EQ(pm.edges[kPadCross], 0u);
    // Edges come from comparing with the previous record. With that emptied, a key that was down
    // all along looks newly pressed.
    pm.Restart();
    EXPECT_EQ(PreviousPadRecord().words[kPadCross], 0);
    pm.Poll(record);
    EXPECT_EQ(pm.edges[kPadCross], 1u) << "held across a restart counts as new";
    // -1 stands for automatic selection. Locking copies the active pad's number over it, so later
    // polls stay with that pad.
    pm.padIndex = -1;
    pm.activePad = 3;
    pm.LockActivePad();
    EXPECT_EQ(pm.padIndex, 3);
}

TEST_F(Pads, AutomaticSelectionWalksAtMostFourPads)
{
    // Six pads are configured and attached, more than the four the selection looks at, so the
    // limit itself is tested and not a lack of pads.
    std::string file;
    for (int p = 0; p < 6; ++p)
        file += "GamePad = " + std::to_string(p) + "\nbtn_start = 11\nbtn_cross = 0\n\n";
    writeText("buttons.pref", file);
    int pads[6];
    for (int& p : pads)
        p = script.addPad();
    PadManager& pm = make();
    ASSERT_EQ(pm.padCount, 6u);
    pm.padIndex = -1;
    script.setButton(pads[0], 0, true);
    pm.Poll(record);
    ASSERT_EQ(PadIsActive(), 1);
    // Start on pad 2 selects it; pad 5's start is never looked at.
    script.setButton(pads[0], 0, false);
    // Pad 2 presses start and cross in the same poll while pad 0 has let go of its cross. A cross
    // of 1 in the record can then only have come from pad 2.
    script.setButton(pads[2], 11, true);
    script.setButton(pads[5], 11, true);
    script.setButton(pads[2], 0, true);
    pm.Poll(record);
    EXPECT_EQ(pm.activePad, 2);
    EXPECT_EQ(record.words[kPadCross], 1) << "the selected pad's record is the one left";
    EXPECT_EQ(pm.lastStart[2], 1);
    pm.LockActivePad();
    EXPECT_EQ(pm.padIndex, 2);
}

// Vibration.

std::vector<VibPattern> parse(const std::vector<std::string>& lines)
{
    // Hands the parser one line for each call and returns false when they run out, as at the end
    // of a file. The position is captured by reference so that it advances from call to call.
    std::size_t next = 0;
    return ParseVibTable(
        [&](std::string& line)
        {
            if (next >= lines.size()) return false;
            line = lines[next++];
            return true;
        });
}

TEST(VibTable, LinesAreReadWholeAndEveryValueChecked)
{
    // Twenty keys make a line of 185 characters with its line end.
    const std::string longLine = "20" +
                                 []
    {
        std::string s;
        for (int k = 0; k < 20; ++k)
            s += " 100 0.25";
        return s;
    }() + " 1\n";
    const auto patterns =
        parse({"9\n", "1 255 0.5 0\n", longLine, "2 10 1\n", "1 256 0.5 0\n", "1 10 -1 0\n",
               "1 10 nan 0\n", "0 1\n", "\n", "1\t200\t2.5\t1x\r\n", "ignored past N\n"});
    ASSERT_EQ(patterns.size(), 9u);
    EXPECT_EQ(patterns[0].keyCount, 1);
    EXPECT_EQ(patterns[0].loop, 0);
    // One key without a loop falls from its level to 0 in its own time: -255 / 0.5 = -510 a
    // second.
    EXPECT_FLOAT_EQ(patterns[0].slopes[0], -510.0f);
    EXPECT_EQ(patterns[1].keyCount, 20) << "a line of more than 63 characters";
    EXPECT_EQ(patterns[1].loop, 1);
    // A refused line keeps its place as a pattern without keys. Dropping it would shift the
    // numbers of all patterns after it, and callers start patterns by number.
    for (int bad = 2; bad <= 7; ++bad)
        EXPECT_EQ(patterns[bad].keyCount, 0) << bad;
    EXPECT_EQ(patterns[8].keyCount, 1);
    EXPECT_EQ(patterns[8].loop, 1);
    EXPECT_FLOAT_EQ(patterns[8].durations[0], 2.5f);

    // Counts that are no use give no patterns; a table cut short is shorter.
    EXPECT_TRUE(parse({}).empty());
    EXPECT_TRUE(parse({"x\n"}).empty());
    EXPECT_TRUE(parse({"-3\n", "1 1 1 0\n"}).empty());
    // The count is an upper limit only. The table's size follows the lines really read, so a huge
    // count must not decide how much is set aside.
    EXPECT_EQ(parse({"2000000000\n", "1 1 1 0\n"}).size(), 1u);
    EXPECT_EQ(parse({"3\n", "1 1 1 0\n"}).size(), 1u);
}

TEST(VibTable, SlopesLeadToTheNextLevelThenFadeOrLoop)
{
    VibPattern p;
    p.keyCount = 3;
    p.levels = {100, 200, 50};
    // The key of no length has to give slope 0, as its level difference cannot be divided by 0.
    // The others are (200 - 100) / 0.5 = 200 and, for the last, (0 - 50) / 2 = -25; with a loop
    // the last one heads back to the first level, (100 - 50) / 2 = 25.
    p.durations = {0.5f, 0, 2};
    p.loop = 0;
    DeriveVibSlopes(p);
    EXPECT_FLOAT_EQ(p.slopes[0], 200.0f);
    EXPECT_FLOAT_EQ(p.slopes[1], 0.0f);
    EXPECT_FLOAT_EQ(p.slopes[2], -25.0f);
    p.loop = 1;
    DeriveVibSlopes(p);
    EXPECT_FLOAT_EQ(p.slopes[2], 25.0f);
}

TEST(VibChannel, FadesHoldsAndLoops)
{
    const auto patterns = parse({"3\n", "1 255 0.5 0\n", "1 255 0.5 1\n", "2 0 0.5 100 1 0\n"});
    VibChannel c;
    EXPECT_EQ(c.Update(0.1f), 0.0f) << "idle";
    c.Start(&patterns[0]);
    EXPECT_FLOAT_EQ(c.level, 255.0f);
    // Each step of 0.1 s takes 51 off 255. The fifth reaches 0 and leaves the channel idle.
    const float fade[] = {204, 153, 102, 51};
    for (float expected : fade)
        EXPECT_NEAR(c.Update(0.1f), expected, 0.01f);
    EXPECT_EQ(c.Update(0.1f), 0.0f);
    EXPECT_TRUE(c.Idle());

    c.Start(&patterns[1]);
    // A single looping key leads back to its own level, so its slope is 0 and the level holds for
    // as long as the channel runs.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(c.Update(0.1f), 255.0f);
    EXPECT_FALSE(c.Idle());

    // A pattern starting at 0 fades from where the channel was.
    VibChannel a, b;
    a.level = 200;
    b.level = 100;
    a.Start(&patterns[2]);
    b.Start(&patterns[2]);
    // The opening key lasts 0.5 s and the fade runs to 0 within it, not to the next key's 100:
    // half way, 200 has become 100 and the other channel's 100 has become 50. Both share one
    // pattern, so the fade's slope must be kept in the channel and not written into the pattern.
    EXPECT_NEAR(a.Update(0.25f), 100.0f, 0.01f);
    EXPECT_NEAR(b.Update(0.25f), 50.0f, 0.01f) << "each channel keeps its own fade";
    // The time is now 0.55 s, past the first key. The 0.05 s too much is not carried over, or the
    // level would already be 95.
    EXPECT_NEAR(a.Update(0.3f), 100.0f, 0.01f) << "second key starts at its level";
    // From rest the opening key still runs its time.
    VibChannel still;
    still.Start(&patterns[2]);
    EXPECT_EQ(still.Update(0.3f), 0.0f);
    EXPECT_EQ(still.Update(0.3f), 100.0f);
}

TEST_F(Pads, VibrationTableFromTheWorkingFolder)
{
    // Written byte by byte: count, then one pattern per line.
    writeText("Global/VibTable.TXT", "3\r\n1 255 0.5 0\r\n2 100 0.2 50 0.4 1\r\n1 255 0.5 1");
    PadManager& pm = make();
    ASSERT_EQ(pm.patternCount(), 3);
    EXPECT_EQ(pm.patterns[1].keyCount, 2);
    EXPECT_FLOAT_EQ(pm.patterns[1].slopes[0], -250.0f);
    EXPECT_FLOAT_EQ(pm.patterns[1].slopes[1], 125.0f);
    EXPECT_EQ(pm.patterns[2].loop, 1) << "the last line needs no line end";
}

TEST_F(Pads, VibrationTableLinesLongerThanTheReadBufferStayWhole)
{
    // If each full buffer were taken for a line, the rest of this one would count as the second
    // pattern and push the real second one out of the table.
    const std::string padded = "2 100 0.2 50" + std::string(700, ' ') + "0.4 1";
    writeText("global/vibtable.txt", "2\n" + padded + "\n1 255 0.5 1\n");
    PadManager& pm = make();
    ASSERT_EQ(pm.patternCount(), 2);
    EXPECT_EQ(pm.patterns[0].keyCount, 2);
    EXPECT_EQ(pm.patterns[0].loop, 1);
    EXPECT_EQ(pm.patterns[1].keyCount, 1);
}

TEST_F(Pads, MissingVibrationTableRefusesEveryStart)
{
    PadManager& pm = make();
    EXPECT_EQ(pm.patternCount(), 0);
    EXPECT_EQ(pm.StartVibration(0, 3, -1), -2);
}

TEST_F(Pads, StartingStoppingAndTickingChannels)
{
    writeText("global/vibtable.txt", "4\n1 255 0.5 0\n1 100 0.5 1\nbroken\n1 255 0.5 1\n");
    PadManager& pm = make();
    // StartVibration returns the channel it used, -1 when no channel fits the request, and -2 when
    // the pattern cannot be played.
    EXPECT_EQ(pm.StartVibration(-1, 3, -1), -2);
    EXPECT_EQ(pm.StartVibration(4, 3, -1), -2);
    EXPECT_EQ(pm.StartVibration(2, 3, -1), -2) << "a refused line";

    // Mask 3 on any channel needs both motors' channel i idle.
    EXPECT_EQ(pm.StartVibration(1, kVibMotorB, 0), 0);
    // Channel 0 of motor B is busy, so the request for both motors is refused. The next two calls
    // show that it left nothing behind: motor B alone gets channel 1 and motor A alone still gets
    // channel 0.
    EXPECT_EQ(pm.StartVibration(1, 3, -1), -1);
    EXPECT_EQ(pm.StartVibration(1, kVibMotorB, -1), 1);
    EXPECT_EQ(pm.StartVibration(1, kVibMotorA, -1), 0);
    EXPECT_EQ(pm.StartVibration(1, 4, -1), -1);
    EXPECT_EQ(pm.StartVibration(1, 3, 7), -1);
    pm.StopAllVibration();
    EXPECT_EQ(pm.StartVibration(0, 3, -1), 0);
    pm.VibrationTick(0.1f);
    EXPECT_FLOAT_EQ(pm.levelA, 204.0f);
    EXPECT_FLOAT_EQ(pm.levelB, 204.0f);

    // The strongest channel of a motor wins; at 255 the later ones wait.
    EXPECT_EQ(pm.StartVibration(1, kVibMotorB, 0), 0);
    EXPECT_EQ(pm.StartVibration(3, kVibMotorB, 2), 2);
    EXPECT_EQ(pm.StartVibration(0, kVibMotorB, 4), 4);
    // Motor B meets 100 on channel 0, then 255 on channel 2. Nothing can be stronger, so the walk
    // ends there and channel 4 keeps its time of 0. Motor A goes on fading, from 204 to 153.
    pm.VibrationTick(0.1f);
    EXPECT_FLOAT_EQ(pm.levelB, 255.0f);
    EXPECT_NEAR(pm.levelA, 153.0f, 0.01f);
    EXPECT_FLOAT_EQ(pm.channelsB[4].level, 255.0f);
    EXPECT_EQ(pm.channelsB[4].time, 0.0f) << "channel 4 not advanced";

    pm.StopVibration(kVibMotorB, 2);
    pm.StopVibration(kVibMotorB, -1);
    pm.StopVibration(kVibMotorB, 9);
    EXPECT_TRUE(pm.channelsB[2].Idle());

    // Paused: nothing advances.
    pm.PauseVibration();
    const float before = pm.channelsA[0].level;
    pm.VibrationTick(0.1f);
    EXPECT_EQ(pm.channelsA[0].level, before);
    pm.ResumeVibration();
    pm.VibrationTick(0.1f);
    EXPECT_LT(pm.channelsA[0].level, before);

    // Switching off empties the channels and makes each start answer -2. A pause asked for in that
    // state is not remembered, so vibration is not stuck in a pause once it is switched on again.
    pm.EnableVibration(false);
    EXPECT_TRUE(pm.channelsA[0].Idle());
    EXPECT_EQ(pm.StartVibration(0, 3, -1), -2);
    pm.PauseVibration();
    EXPECT_EQ(pm.vibrationPaused, 0) << "pausing needs vibration on";
    pm.EnableVibration(true);
    EXPECT_EQ(pm.StartVibration(0, 3, -1), 0);
    pm.SetMark(5);
    EXPECT_EQ(pm.markValue, 5);
}

// A standard controller through SDL's own mapping database and the default
// configuration: the south button is cross, the left stick its words.
TEST(StandardController, SouthButtonIsCrossAndTheLeftStickMovesTheRecord)
{
    // A folder of its own, named after the process, holds no configuration file, so the default
    // buttons apply. The working folder belongs to the whole process and is put back at the end.
    const auto folder =
        std::filesystem::temp_directory_path() / ("pomel-input-sdl-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    HWND window = testsupport::openQuietWindow("PomelPadTest");
    ASSERT_NE(window, nullptr);

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    // SDL numbers its buttons from 0 up to the right direction button, 14, so there are 15 and the
    // mask is 0x7fff; the six axes give 0x3f.
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = "Standard pad";
    // The virtual pad is attached before the manager is built, as the manager has to find it and
    // count one pad.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0);
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    {
        // The inner block ends the manager's life before the joystick is closed and detached
        // below.
        PadManager pm(window);
        pm.Reset();
        ASSERT_EQ(pm.padCount, 1u);
        PadRecord record{};
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
        // This poll lets the pad take over from the keyboard; the words are checked after the next
        // one.
        pm.Poll(record);
        EXPECT_EQ(PadIsActive(), 1);
        pm.Poll(record);
        EXPECT_EQ(record.words[kPadCross], 1);
        EXPECT_EQ(record.words[kPadCircle], 0);
        EXPECT_EQ(record.words[kPadLeftStickX], 1000);
        EXPECT_EQ(record.words[kPadLeftStickY], 1000) << "stick pushed up";
        // Cross is let go in the same poll in which the other buttons go down, so its 2 stands
        // beside their 1. The left trigger is an axis in SDL but a button word in the record, 1
        // when fully pulled.
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 1);
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_START, 1);
        SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
        pm.Poll(record);
        EXPECT_EQ(record.words[kPadCross], 2);
        EXPECT_EQ(record.words[kPadCircle], 1);
        EXPECT_EQ(record.words[kPadStart], 1);
        EXPECT_EQ(record.words[kPadLeft], 1);
        EXPECT_EQ(record.words[kPadL2], 1);
    }
    SDL_JoystickClose(stick);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    testsupport::closeQuietWindows("PomelPadTest");
    // The old working folder is restored first, so that the folder being removed is no longer the
    // current one.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(folder);
}

} // namespace
}  // namespace padmanager_test
