// A joystick that SDL knows no game-controller mapping for, on the real SDL
// path: the input library finds it, reads its raw buttons, axes and hat, and
// the default pad map turns them into the pad record.
#include "src/framework/ButtonConfig.h"
#include "src/framework/InputDevices.h"

#include "tests/platform/dinput8/dinput8testsupport.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// No scripted devices here: the input object is SDL's. Each test runs in a
// fresh working folder, where the button file is made.
class PlainJoystick : public dinput8test::Dinput8Test
{
protected:
    void SetUp() override
    {
        old = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("pomel-plainstick-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        Dinput8Test::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        sdlStarted = true;
    }

    void TearDown() override
    {
        ShutdownInputDevices();
        if (stick != nullptr) SDL_JoystickClose(stick);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        if (sdlStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        Dinput8Test::TearDown();
        std::filesystem::current_path(old);
        std::filesystem::remove_all(folder);
    }

    // A flight-stick-like joystick with the button, axis and hat counts of a
    // standard pad, so that every entry of the default map reaches an input.
    void attach()
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
        desc.nbuttons = 12;
        desc.naxes = 4;
        desc.nhats = 1;
        desc.name = "Plain stick";
        index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        ASSERT_FALSE(SDL_IsGameController(index)) << "the joystick must have no mapping";
        stick = SDL_JoystickOpen(index);
        ASSERT_NE(stick, nullptr) << SDL_GetError();
    }

    std::filesystem::path old;
    std::filesystem::path folder;
    bool sdlStarted = false;
    int index = -1;
    SDL_Joystick* stick = nullptr;
};

TEST_F(PlainJoystick, IsFoundAnnouncedOnceAndDrivesThePadRecordThroughTheDefaultMap)
{
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
    attach();

    ::testing::internal::CaptureStderr();
    ASSERT_EQ(InitInputDevices(window, std::malloc, std::free), S_OK);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(GetInputDeviceCount(), 1u) << said;
    const std::string line = "Input: pad 0 \"Plain stick\" has no game-controller mapping";
    const std::size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said once: " << said;
    EXPECT_NE(said.find("12 buttons, 4 axes, 1 hat"), std::string::npos) << said;

    std::uint32_t inputs = 0;
    GetPadInputCount(0, &inputs);
    ASSERT_EQ(inputs, 20u) << "12 buttons, 4 axes, 4 hat directions";
    ASSERT_EQ(InputPadMap(0)->word[kMapPresent], 1) << "the default file gives pad 0 its map";

    std::uint32_t size = 0;
    GetPollBufferSize(&size);
    std::vector<std::uint8_t> buffer(size);
    LayoutPollBuffer(buffer.data());

    // Raw order: buttons 0-11, then axes 0-3, then the hat; the default map
    // reads them as the fixed layout of a mapped pad.
    struct Step
    {
        const char* what;
        int button; // held, or -1
        int axis;   // pushed to 'value', or -1
        Sint16 value;
        Uint8 hat;
        int word; // the record word that answers
        std::int32_t expected;
    };
    const Step steps[] = {
        {"button 0 is cross", 0, -1, 0, SDL_HAT_CENTERED, kDeviceCross, 1},
        {"button 0 let go", -1, -1, 0, SDL_HAT_CENTERED, kDeviceCross, 2},
        {"button 1 is circle", 1, -1, 0, SDL_HAT_CENTERED, kDeviceCircle, 1},
        {"button 11 is start", 11, -1, 0, SDL_HAT_CENTERED, kDeviceStart, 1},
        {"axis 0 is right stick Y", -1, 0, 32767, SDL_HAT_CENTERED, kDeviceRightY, 1000},
        {"axis 1 is right stick X", -1, 1, -32768, SDL_HAT_CENTERED, kDeviceRightX, -1000},
        {"axis 2 is left stick Y", -1, 2, -32768, SDL_HAT_CENTERED, kDeviceLeftY, -1000},
        {"axis 3 is left stick X", -1, 3, 32767, SDL_HAT_CENTERED, kDeviceLeftX, 1000},
        {"inside the dead zone", -1, 3, 4000, SDL_HAT_CENTERED, kDeviceLeftX, 0},
        {"hat up", -1, -1, 0, SDL_HAT_UP, kDeviceUp, 1},
        {"hat right", -1, -1, 0, SDL_HAT_RIGHT, kDeviceRight, 1},
        {"hat down", -1, -1, 0, SDL_HAT_DOWN, kDeviceDown, 1},
        {"hat left", -1, -1, 0, SDL_HAT_LEFT, kDeviceLeft, 1},
        {"hat diagonal sets no direction", -1, -1, 0, SDL_HAT_LEFTUP, kDeviceLeft, 2},
    };
    for (const Step& s : steps)
    {
        for (int b = 0; b < 12; ++b)
            SDL_JoystickSetVirtualButton(stick, b, b == s.button);
        for (int a = 0; a < 4; ++a)
            SDL_JoystickSetVirtualAxis(stick, a, a == s.axis ? s.value : 0);
        SDL_JoystickSetVirtualHat(stick, 0, s.hat);
        ASSERT_EQ(PollPads(buffer.data()), S_OK);
        DeviceRecord record{};
        ASSERT_EQ(MapPadRecords(buffer.data(), &record), S_OK);
        EXPECT_EQ(record.word[kDeviceValid], 1) << s.what;
        EXPECT_EQ(record.word[s.word], s.expected) << s.what;
    }

    // Rebinding on the key-configuration screen: cross to the held button 5,
    // which R1 had; R1 takes cross's old button.
    for (int b = 0; b < 12; ++b)
        SDL_JoystickSetVirtualButton(stick, b, b == 5);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
    ASSERT_EQ(RebindPadButton(1), 5);
    ASSERT_EQ(PollPads(buffer.data()), S_OK);
    DeviceRecord record{};
    ASSERT_EQ(MapPadRecords(buffer.data(), &record), S_OK);
    EXPECT_EQ(record.word[kDeviceCross], 1);
    EXPECT_EQ(record.word[kDeviceR1], 0);
}

} // namespace
