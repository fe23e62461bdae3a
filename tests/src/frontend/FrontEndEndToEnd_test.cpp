// The whole front-end road in this process, headless, on the data builder's
// data set: start-up, the logo (no movie: on at once), Enter on the language
// screen, the title (which writes a fresh save file), then its exit item
// through scripted keys. The frame clock's source serves as the script's
// frame hook: every read advances a fake clock by a sixtieth of a second.
#include "engine/core/rwengine.h"
#include "platform/dinput8/dinput8script.h"
#include "src/framework/MemCardData.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/framework.h"
#include "src/frontend/FrontEndScreens.h"
#include "src/program/program.h"
#include "src/ui/UIManager.h"
#include <cstdio>
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/enginesession.h"
#include "tests/support/datasetcache.h"
#include "tests/support/defaultkeys.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

using testkeys::kDownKey;
using testkeys::kEnterKey;

struct Script
{
    dinput8::ScriptedInput* input = nullptr;
    fs::path frames;
    DWORD now = 1000;
    std::vector<std::int32_t> states;
    DWORD enteredAt = 0;
    int step = 0;
    DWORD pressStart = 0;
    int screen = -1;
};
Script* script = nullptr;

// One key press at a time: down for 100 ms, then up for 400 ms.
bool press(int key)
{
    Script& s = *script;
    if (s.pressStart == 0) s.pressStart = s.now;
    const DWORD t = s.now - s.pressStart;
    s.input->setKey(key, t < 100);
    if (t < 500) return false;
    s.pressStart = 0;
    return true;
}

DWORD scriptClock()
{
    Script& s = *script;
    s.now += 16;
    const std::int32_t state = GetCurrentStateId();
    if (s.states.empty() || s.states.back() != state)
    {
        s.states.push_back(state);
        s.enteredAt = s.now;
    }
    // Time since the state's screen opened.
    UIManager* ui = GetUIManager();
    const int screen = ui != nullptr ? ui->GetCurrentScreenId() : -1;
    if (screen != s.screen)
    {
        s.screen = screen;
        s.enteredAt = s.now;
    }
    const DWORD inState = s.now - s.enteredAt;
    if (state == 9 && screen == 36 && inState > 300 && s.step == 0)
    {
        if (press(kEnterKey)) s.step = 1;
    }
    else if (state == 2 && screen == 9 && inState > 500)
    {
        // Dismiss the prompt, step down to the exit item, decide.
        if (s.step < 10)
        {
            s.step = 10;
            s.pressStart = 0;
        }
        if (s.step == 10 && press(kEnterKey)) s.step = 11;
        if (s.step == 11 && press(kDownKey)) s.step = 12;
        if (s.step == 12 && press(kEnterKey)) s.step = 13;
    }
    else if (state == 2 && s.step < 10)
    {
        // The language screen's press is let go as the title comes up: the
        // title waits for a fresh one.
        s.input->setKey(kEnterKey, false);
        s.pressStart = 0;
    }
    if (s.now > 120000)
        RequestCloseFromOutside(); // a minute of game time at most // a minute of game time at most
    return s.now;
}

// The distinct colours of a captured frame; 0 when it cannot be read.
std::size_t coloursOf(const fs::path& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, png.c_str())) return 0;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
        colours.insert(pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]);
    return colours.size();
}

TEST(FrontEndEndToEnd, StartupLogoLanguageTitleAndExit)
{
    const fs::path saved = fs::current_path();
    const fs::path folder = fs::temp_directory_path() / ("pomel_e2e_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "frames");
    fs::current_path(folder);
    std::string error;
    ASSERT_TRUE(testsupport::WriteCachedDataSetSteps(
        {"fonts and texts", "front-end road files", "packs"}, folder, error))
        << error;
    databuilder::StopSharedEngine();

    setenv("POMEL_D3D8_CAPTURE", (folder / "frames").c_str(), 1);
    dinput8::ScriptedInput input;
    Script s;
    s.input = &input;
    s.frames = folder / "frames";
    script = &s;
    SetFrameClockSource(&scriptClock);
    RegisterFrontEndScreens();
    char name[] = "pomel";
    char nosound[] = "nosound";
    char* argv[] = {name, nosound, nullptr};
    testing::internal::CaptureStdout();
    const int code = RunProgram(2, argv);
    const std::string report = testing::internal::GetCapturedStdout();
    UnregisterFrontEndScreens();
    SetFrameClockSource(nullptr);
    script = nullptr;
    unsetenv("POMEL_D3D8_CAPTURE");

    EXPECT_EQ(code, 0);
    // The logo, the language screen, the title and no other state; closed
    // from the title's exit item (which closes at once) well before the time
    // limit.
    EXPECT_EQ(report, "pomel: game state 22\npomel: game state 9\npomel: game state 2\n");
    std::vector<std::int32_t> road;
    for (std::int32_t state : s.states)
        if (state != kNoState) road.push_back(state);
    EXPECT_EQ(road, (std::vector<std::int32_t>{9, 2}));
    EXPECT_EQ(s.step, 12);
    EXPECT_LT(s.now, 120000u);
    ASSERT_TRUE(fs::exists(kSaveFileName));
    EXPECT_EQ(fs::file_size(kSaveFileName), kSaveFileBytes);

    // The last frame presented, the title's just before it closed: many
    // colours (the background's gradient, the rotor, the panel and its
    // words). Frame numbers start again with a new device, so the newest
    // file is the last frame.
    fs::path last;
    fs::file_time_type newest{};
    for (const auto& entry : fs::directory_iterator(folder / "frames"))
        if (last.empty() || entry.last_write_time() >= newest)
        {
            newest = entry.last_write_time();
            last = entry.path();
        }
    ASSERT_FALSE(last.empty());
    EXPECT_GT(coloursOf(last), 50u) << last;

    fs::current_path(saved);
    std::error_code ec;
    fs::remove_all(folder, ec);
}
} // namespace
