// The input device library on scripted devices: start, pads and their inputs,
// the keyboard, device records, lost devices.
#include "src/framework/InputDevices.h"

#include "src/framework/ButtonConfig.h"

#include "inputtestsupport.h"

#include <vector>

namespace
{

using inputtest::InputTest;
using inputtest::writeText;

// Test fixture for the input device library: `InputTest` supplies the window and the scripted
// devices, and this class adds starting, stopping and reading the poll buffer. Scripted pads are
// added before `start()`, because the pads are counted and set up there. The poll buffer is laid
// out after that, when its size is known.
class InputDevices : public InputTest
{
protected:
    // Shuts the library down before `InputTest` tears down the window and script it was started
    // with. A started library answers S_OK to a second start whatever its arguments, so one left
    // running would carry its devices into the next test.
    void TearDown() override
    {
        ShutdownInputDevices();
        InputTest::TearDown();
    }

    // A failed ASSERT returns from this helper alone, so the calling test carries on after it. The
    // macro also requires the helper to return void.
    void start() { ASSERT_EQ(InitInputDevices(window, std::malloc, std::free), S_OK); }

    // Builds a poll buffer for the pads found at start, so it has to run after `start()`. The
    // headers inside hold pointers to their inputs. Returning the vector keeps its heap block and
    // so the addresses, while a copy would still point into the original.
    std::vector<std::uint8_t> layout()
    {
        std::uint32_t size = 0;
        GetPollBufferSize(&size);
        std::vector<std::uint8_t> buffer(size);
        LayoutPollBuffer(buffer.data());
        return buffer;
    }

    // The headers stand side by side at the front of the buffer, one per pad, so the pad number
    // indexes them directly and the header leads on to that pad's inputs.
    static const PollInput* inputsOf(const std::vector<std::uint8_t>& buffer, int pad)
    {
        return reinterpret_cast<const PollHeader*>(buffer.data())[pad].inputs;
    }

    // One state byte per DIK code: 1 while held, 2 in the single read after letting go, then 0.
    std::uint8_t keys[256] = {};
};

// The refused starts leave the library unstarted, which is why the plain `start()` near the end
// still has to succeed.
TEST_F(InputDevices, StartRefusesMissingArgumentsAndAFailingInputObject)
{
    EXPECT_EQ(InitInputDevices(nullptr, std::malloc, std::free), E_FAIL);
    EXPECT_EQ(InitInputDevices(window, nullptr, std::free), E_FAIL);
    EXPECT_EQ(InitInputDevices(window, std::malloc, nullptr), E_FAIL);
    // A handle that was real and is then destroyed is not null, so it shows that the start looks
    // at the window itself and not just for a null pointer.
    HWND gone = CreateWindowExA(0, "PomelInputTest", "gone", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                nullptr, nullptr);
    DestroyWindow(gone);
    EXPECT_EQ(InitInputDevices(gone, std::malloc, std::free), E_FAIL);
    script.setCreateFails(true);
    EXPECT_EQ(InitInputDevices(window, std::malloc, std::free), E_FAIL);
    script.setCreateFails(false);
    start();
    // Three null arguments would be refused on a first start. S_OK here shows that the check for a
    // running library comes before the argument checks.
    EXPECT_EQ(InitInputDevices(nullptr, nullptr, nullptr), S_OK) << "already started";
}

TEST_F(InputDevices, WithoutPadsTheKeyboardAloneAnswers)
{
    start();
    EXPECT_EQ(GetInputDeviceCount(), 0u);
    // The outputs start at values other than zero, so a zero afterwards proves that the call wrote
    // it.
    std::uint32_t pads = 9;
    EXPECT_EQ(QueryPadCount(&pads), S_OK);
    EXPECT_EQ(pads, 0u);
    std::uint32_t size = 1, count = 1;
    GetPollBufferSize(&size);
    EXPECT_EQ(size, 0u);
    GetPadInputCount(0, &count);
    EXPECT_EQ(count, 0u);
    DeviceRecord none[1] = {{{7}}};
    // With a buffer size of 0 there is no poll buffer to pass, so the address of `size` merely
    // gives the call a non-null pointer.
    EXPECT_EQ(MapPadRecords(&size, none), S_OK);
    EXPECT_EQ(none[0].word[0], 7) << "no pads, nothing written";
    script.setKey(DIK_X, true);
    ASSERT_EQ(ReadKeyboard(keys), S_OK);
    DeviceRecord k{};
    ASSERT_EQ(MapKeyboardRecord(keys, &k), S_OK);
    EXPECT_EQ(k.word[kDeviceValid], 1);
    EXPECT_EQ(k.word[kDeviceCross], 1);
}

// Inputs are numbered in one run: buttons 0 to 9, axes 10 and 11, then the hat's up, right, down
// and left as 12 to 15. That makes 10 + 2 + 4 = 16, so 16 is the first number refused.
TEST_F(InputDevices, PadInputsNumberButtonsAxesThenFourDirectionsPerHat)
{
    const int pad = script.addPad({.buttons = 10, .axes = 2, .hats = 1});
    start();
    ASSERT_EQ(GetInputDeviceCount(), 1u);
    std::uint32_t count = 0, size = 0;
    GetPadInputCount(0, &count);
    EXPECT_EQ(count, 16u);
    GetPollBufferSize(&size);
    EXPECT_EQ(size, sizeof(PollHeader) + 16 * sizeof(PollInput));
    std::uint8_t kind = 9;
    EXPECT_EQ(GetPadInputKind(0, 10, &kind), S_OK);
    EXPECT_EQ(kind, 2) << "an axis";
    EXPECT_EQ(GetPadInputKind(0, 12, &kind), S_OK);
    EXPECT_EQ(kind, 0) << "a hat direction";
    EXPECT_EQ(GetPadInputKind(0, 16, &kind), E_INVALIDARG);
    // The kinds come in entries of 6 bytes per input with the kind in the first byte, so input 11
    // is found at byte 66. The filling of 9 shows which bytes were written.
    std::vector<std::uint8_t> kinds(6 * 16, 9);
    EXPECT_EQ(GetPadInputKinds(0, kinds.data()), S_OK);
    EXPECT_EQ(kinds[6 * 11], 2);
    EXPECT_EQ(kinds[6 * 11 + 1], 0);

    auto buffer = layout();
    const PollInput* in = inputsOf(buffer, 0);
    struct Step
    {
        DWORD hat;
        std::uint16_t up, right, down, left;
    };
    // Diagonals set no direction; a direction let go reads 2 once.
    const Step steps[] = {
        {0, 1, 0, 0, 0},     {9000, 2, 1, 0, 0},  {4500, 0, 2, 0, 0},
        {18000, 0, 0, 1, 0}, {27000, 0, 0, 2, 1}, {0xFFFFFFFFu, 0, 0, 0, 2},
    };
    // The steps share one buffer and must run in order, since a direction's state follows from the
    // poll before. Up reads 1 at hat 0, 2 when the hat moves to 9000, and 0 at 4500, where right
    // in turn reads 2.
    for (const Step& s : steps)
    {
        script.setHat(pad, 0, s.hat);
        // Axis 1 is input 11, after ten buttons and axis 0. Its lowest raw value -32768 is scaled
        // to -1000, while the untouched axis 0 stays at 0.
        script.setAxis(pad, 1, -32768);
        script.setButton(pad, 9, true);
        ASSERT_EQ(PollPads(buffer.data()), S_OK);
        EXPECT_EQ(reinterpret_cast<const PollHeader*>(buffer.data())->valid, 1u);
        EXPECT_EQ(in[12].state, s.up) << s.hat;
        EXPECT_EQ(in[13].state, s.right) << s.hat;
        EXPECT_EQ(in[14].state, s.down) << s.hat;
        EXPECT_EQ(in[15].state, s.left) << s.hat;
        EXPECT_EQ(in[11].value, -1000);
        EXPECT_EQ(in[10].value, 0);
        // A button held through the polls keeps reading 1; a new press has no state of its own.
        EXPECT_EQ(in[9].state, 1);
    }
}

TEST_F(InputDevices, KeyStatesAndTheKeyboardRecord)
{
    start();
    // The key is down for reads 0 to 2 and up from read 3 on, which gives three times 1, a single
    // 2, then 0.
    const std::uint8_t held[] = {1, 1, 1, 2, 0};
    for (int read = 0; read < 5; ++read)
    {
        script.setKey(DIK_RETURN, read < 3);
        ASSERT_EQ(ReadKeyboard(keys), S_OK);
        EXPECT_EQ(keys[DIK_RETURN], held[read]) << read;
    }

    // Both keys of a stick direction: the positive one wins.
    struct Case
    {
        std::initializer_list<int> keys;
        int word;
        std::int32_t value;
    };
    const Case cases[] = {
        {{DIK_RIGHT, DIK_LEFT}, kDeviceLeftX, 1000},
        {{DIK_LEFT}, kDeviceLeftX, -1000},
        {{DIK_UP}, kDeviceLeftY, -1000},
        {{DIK_DOWN}, kDeviceLeftY, 1000},
        {{DIK_Q}, kDeviceRightX, -1000},
        {{DIK_E}, kDeviceRightX, 1000},
        {{DIK_ADD}, kDeviceRightY, 0},
        {{DIK_RETURN}, kDeviceStart, 1},
        {{DIK_ESCAPE}, kDeviceSelect, 1},
        {{DIK_W}, kDeviceL1, 1},
        {{DIK_C}, kDeviceR1, 1},
        {{DIK_Z}, kDeviceR2, 1},
        {{DIK_S}, kDeviceTriangle, 1},
        {{DIK_D}, kDeviceCircle, 1},
        {{DIK_A}, kDeviceSquare, 1},
        // Bound but not applied: L2, L3, R3 and the directions.
        {{DIK_NUMPAD7}, kDeviceL2, 0},
        {{DIK_NUMPAD0}, kDeviceL3, 0},
        {{DIK_INSERT}, kDeviceLeft, 0},
        {{DIK_SCROLL}, kDeviceUp, 0},
    };
    for (const Case& c : cases)
    {
        // Releasing the keys and reading once uses up the 2 that the previous case's key leaves
        // behind. Without this extra read that key could still show as just let go in the present
        // case.
        for (int k = 0; k < 256; ++k)
            script.setKey(k, false);
        ReadKeyboard(keys);
        for (int k : c.keys)
            script.setKey(k, true);
        ReadKeyboard(keys);
        DeviceRecord r{};
        ASSERT_EQ(MapKeyboardRecord(keys, &r), S_OK);
        EXPECT_EQ(r.word[c.word], c.value) << c.word;
    }
}

// A missing keyboard does not stop the library from starting; the keyboard calls fail one by one
// instead.
TEST_F(InputDevices, WithoutKeyboardItsOperationsFail)
{
    script.setKeyboardPresent(false);
    start();
    DeviceRecord r{};
    EXPECT_EQ(ReadKeyboard(keys), E_FAIL);
    EXPECT_EQ(MapKeyboardRecord(keys, &r), E_FAIL);
}

TEST_F(InputDevices, ALostKeyboardReadsAsReleasedAndComesBack)
{
    start();
    script.setKey(DIK_X, true);
    ReadKeyboard(keys);
    EXPECT_EQ(keys[DIK_X], 1);
    script.setKeyboardAttached(false);
    // The failed read still updates the key array. The held X goes through 2 and then 0, as if it
    // had been let go by hand, so a caller that ignores the error code sees no stuck key.
    EXPECT_EQ(ReadKeyboard(keys), DIERR_INPUTLOST);
    EXPECT_EQ(keys[DIK_X], 2);
    EXPECT_NE(ReadKeyboard(keys), S_OK);
    EXPECT_EQ(keys[DIK_X], 0);
    script.setKeyboardAttached(true);
    // One read is enough to get the keyboard back, and X, still down in the script, reads 1 again
    // at once.
    EXPECT_EQ(ReadKeyboard(keys), S_OK);
    EXPECT_EQ(keys[DIK_X], 1);
}

TEST_F(InputDevices, ALostPadReadsAsLetGoAndIsAcquiredAgainWhenBack)
{
    const int pad = script.addPad();
    start();
    auto buffer = layout();
    DeviceRecord rec[1] = {};
    script.setButton(pad, 0, true);
    script.setAxis(pad, 3, 32767);
    script.setHat(pad, 0, 0);
    PollPads(buffer.data());
    MapPadRecords(buffer.data(), rec);
    EXPECT_EQ(rec[0].word[kDeviceCross], 1);
    EXPECT_EQ(rec[0].word[kDeviceLeftX], 1000);
    EXPECT_EQ(rec[0].word[kDeviceUp], 1);

    script.setAttached(pad, false);
    // Buttons and directions pass through 2 once after the loss and then rest at 0. The axis drops
    // to 0 on the first poll, and the record stays valid the whole time.
    const std::int32_t released[] = {2, 0, 0};
    for (std::int32_t expected : released)
    {
        PollPads(buffer.data());
        MapPadRecords(buffer.data(), rec);
        EXPECT_EQ(rec[0].word[kDeviceValid], 1);
        EXPECT_EQ(rec[0].word[kDeviceCross], expected);
        EXPECT_EQ(rec[0].word[kDeviceUp], expected);
        EXPECT_EQ(rec[0].word[kDeviceLeftX], 0);
    }
    script.setAttached(pad, true);
    PollPads(buffer.data());
    MapPadRecords(buffer.data(), rec);
    EXPECT_EQ(rec[0].word[kDeviceCross], 1);
    EXPECT_EQ(rec[0].word[kDeviceLeftX], 1000);
}

// The file has one section, for pad 1. The second pad numbers its inputs as buttons 0 to 3, axis 4
// and hat directions 5 to 8, so `lax = 4` is its axis and `btn_down = 7` its third direction.
TEST_F(InputDevices, PadRecordsFollowEachPadsMapAndOnlyPadsWithASection)
{
    writeText("buttons.pref",
              "GamePad = 1\nbtn_cross = 2\nlax = 4\nbtn_down = 7\nbtn_start = 16\n");
    const int first = script.addPad();
    const int second = script.addPad({.buttons = 4, .axes = 1, .hats = 1});
    start();
    auto buffer = layout();
    // Pressing a button on the first pad makes sure that its record stays invalid for lack of a
    // section and not for lack of input.
    script.setButton(first, 0, true);
    script.setButton(second, 2, true);
    script.setAxis(second, 0, -32768);
    script.setHat(second, 0, 18000);
    std::vector<DeviceRecord> rec(2);
    PollPads(buffer.data());
    MapPadRecords(buffer.data(), rec.data());
    EXPECT_EQ(rec[0].word[kDeviceValid], 0) << "pad 0 has no section";
    EXPECT_EQ(rec[1].word[kDeviceValid], 1);
    EXPECT_EQ(rec[1].word[kDeviceCross], 1);
    EXPECT_EQ(rec[1].word[kDeviceLeftX], -1000);
    EXPECT_EQ(rec[1].word[kDeviceDown], 1) << "the hat's third direction";
    EXPECT_EQ(rec[1].word[kDeviceStart], 0) << "16 is past the pad's 9 inputs: input 0";
    EXPECT_EQ(InputCurrentPadMap(), InputPadMap(1));
}

TEST_F(InputDevices, PadsThatCannotBeSetUpAreLeftOut)
{
    script.addPad({.buttons = 0, .axes = 0, .hats = 0, .name = "empty"});
    const int kept = script.addPad({.buttons = 2, .axes = 0, .hats = 0, .name = "kept"});
    // Allocation fails for a pad's arrays: only the pad array itself succeeds.
    static int allocations;
    // The counter is static because a lambda that captures nothing is needed to convert to a plain
    // function pointer. It is set to 0 here so that a repeated run in the same process starts
    // afresh.
    allocations = 0;
    const InputAllocate failing = [](std::size_t size) -> void*
    { return ++allocations == 1 ? std::malloc(size) : nullptr; };
    // The start still succeeds when no pad could be set up; the pads are simply not counted.
    ASSERT_EQ(InitInputDevices(window, failing, std::free), S_OK);
    EXPECT_EQ(GetInputDeviceCount(), 0u);
    ShutdownInputDevices();
    start();
    // The pad without inputs is skipped and the next one moves up, so device 0 is now the pad with
    // two buttons.
    ASSERT_EQ(GetInputDeviceCount(), 1u);
    std::uint32_t count = 0;
    GetPadInputCount(0, &count);
    EXPECT_EQ(count, 2u);
    (void)kept;
}

TEST_F(InputDevices, ForceFeedbackPadsGetAConstantForce)
{
    const int plain = script.addPad();
    const int fine = script.addPad({.forceAxes = 2, .forceResolution = 5});
    const int coarse = script.addPad({.forceAxes = 1});
    start();
    EXPECT_EQ(PadHasEffect(plain), 0);
    EXPECT_EQ(PadHasEffect(fine), 1);
    EXPECT_EQ(PadHasFineForce(fine), 1);
    EXPECT_EQ(PadHasFineForce(coarse), 0);
    // Setting up the effect leaves the force at 0 until a level is set.
    EXPECT_EQ(script.force(fine), 0u);
    const struct
    {
        int level;
        DWORD force;
    } levels[] = {{1, 39}, {128, 5000}, {255, 9960}, {300, 9960}, {-4, 0}};
    // The level is held to 0 to 255 and scaled as level * 10000 / 256, rounded down. Level 128
    // gives 5000, 255 gives 9960, 300 counts as 255, and -4 counts as 0.
    for (const auto& l : levels)
    {
        EXPECT_EQ(SetPadForce(fine, l.level), S_OK);
        EXPECT_EQ(script.force(fine), l.force) << l.level;
    }
    // A pad that exists but has no effect answers E_FAIL, while a number past the last pad answers
    // E_INVALIDARG.
    EXPECT_EQ(SetPadForce(plain, 10), E_FAIL);
    EXPECT_EQ(SetPadForce(7, 10), E_INVALIDARG);
}

TEST_F(InputDevices, OfferedExtrasResetTheMapsAndRefuseTheMouse)
{
    script.addPad();
    start();
    EXPECT_EQ(ResetInputDefaults(), S_OK);
    EXPECT_EQ(InputKeyboardMap().word[kMapCross], DIK_NUMPAD2);
    EXPECT_EQ(InputKeyboardMap().word[kMapStart], DIK_NUMPADENTER);
    EXPECT_EQ(InputKeyboardMap().word[kMapRightXNegative], DIK_DIVIDE);
    // The reset also marks the pad's map as not present, although the pad itself is still
    // connected.
    EXPECT_EQ(InputPadMap(0)->word[kMapPresent], 0);
    char state[16];
    // The mouse is refused even with a good buffer, and the null check comes first, since null
    // gets a different answer.
    EXPECT_EQ(GetMouseState(state), E_FAIL);
    EXPECT_EQ(GetMouseState(nullptr), E_INVALIDARG);
}

} // namespace
