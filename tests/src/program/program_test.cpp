// The built program starts headless on the data builder's files, reaches the
// logo state, and quits cleanly when asked to close (under the sanitizer
// build: with no leak reports, which would fail its exit status); without
// its data it says which file it missed and ends with an error. The fonts
// reload on a language change without leaking the old ones.
#include "src/program/program.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwfile.h"
#include "src/framework/StateServices.h"
#include "src/framework/framework.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/effects/SpecEffBase.h"
#include "src/enemies/smallenemyarray.h"
#include "src/objects/AmmoManager.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/objects/ItemManager.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/support/testdriver.h"
#include "tools/databuilder/uifonts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path freshFolder(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("pomel_program_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Starts the program in the folder with its output into out.txt and err.txt.
pid_t startProgram(const std::filesystem::path& folder)
{
    const auto out = folder / "out.txt";
    const auto err = folder / "err.txt";
    const pid_t child = fork();
    if (child == 0)
    {
        if (chdir(folder.c_str()) != 0) _exit(101);
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            _exit(102);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(POMEL_BINARY, POMEL_BINARY, "nosound", static_cast<char*>(nullptr));
        _exit(103);
    }
    return child;
}

// Waits up to 30 s for the child to end; kills it when it does not.
bool waitEnd(pid_t child, int& status)
{
    for (int i = 0; i < 600; ++i)
    {
        if (waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

TEST(Program, StartsHeadlessOnTheBuiltDataReachesTheLogoAndQuitsOnClose)
{
    const auto folder = freshFolder("run");
    const auto out = folder / "out.txt";
    const auto err = folder / "err.txt";
    const std::string build = std::string(POMEL_DATABUILDER) + " " + folder.string() + " > " +
                              (folder / "build.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << readAll(folder / "build.txt");
    std::ofstream(folder / "rwdebug.log") << "old";

    const pid_t child = startProgram(folder);
    ASSERT_GE(child, 0);
    // Wait for the logo state, then close the window.
    bool logo = false;
    for (int i = 0; i < 600 && !logo; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logo = readAll(out).find("pomel: game state 22\n") != std::string::npos;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            FAIL() << "the program ended early: " << readAll(out) << readAll(err);
    }
    EXPECT_TRUE(logo) << readAll(out) << readAll(err);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_TRUE(waitEnd(child, status)) << "the program did not close";
    EXPECT_TRUE(WIFEXITED(status)) << readAll(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readAll(err);
    const std::string errors = readAll(err);
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR:"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "rwdebug.log"));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST(Program, WithoutItsDataItNamesTheMissingFileAndEndsWithAnError)
{
    const auto folder = freshFolder("empty");
    const pid_t child = startProgram(folder);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_TRUE(waitEnd(child, status)) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << readAll(folder / "err.txt");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string errors = readAll(folder / "err.txt");
    EXPECT_NE(errors.find("FONT_EUR\\ALL.VBF"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR:"), std::string::npos) << errors;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// The program's fonts on the data builder's files, in this process.
class Fonts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder("fonts");
        std::string error;
        ASSERT_TRUE(databuilder::WriteUiFonts(folder, error)) << error;
        saved = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 256 * 1024));
        ASSERT_TRUE(RwEngineOpen(&window));
        ASSERT_TRUE(RwEngineStart());
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        RwFileSystem* fs = RwWin32FileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerAdd(fs));
        RwFileSystemManagerSetDefault(fs);
        InstallGameParts(nullptr);
        SetFramework(&framework);
    }
    void TearDown() override
    {
        framework.FreeFonts();
        SetFramework(nullptr);
        RemoveGameParts();
        RwFileSystemManagerClose();
        RwEngineStop();
        RwEngineClose();
        RwEngineDeinit();
        std::filesystem::current_path(saved);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    std::filesystem::path saved;
    int window = 0;
    Framework framework;
};

TEST_F(Fonts, ALanguageChangeReloadsBothFontsAndReleasesTheOldOnes)
{
    ASSERT_EQ(framework.LoadFonts(0), 1) << GetStartupError();
    VoskBitmapFont* large = GetFrameworkFont(0);
    VoskBitmapFont* small = GetFrameworkFont(1);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_GT(large->GetGlyphCount(), 0u);
    EXPECT_NE(large, small);
    const std::uint32_t glyphs = large->GetGlyphCount();

    // Reloading (the language screen does it) hands out new fonts; the old
    // ones are gone (the sanitizer build reports any that leak).
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(framework.LoadFonts(0), 1);
        ASSERT_NE(GetFrameworkFont(0), nullptr);
        EXPECT_EQ(GetFrameworkFont(0)->GetGlyphCount(), glyphs);
    }
    framework.ClearGlyphCaches();
    framework.FreeFonts();
    EXPECT_EQ(GetFrameworkFont(0), nullptr);
    EXPECT_EQ(GetFrameworkFont(1), nullptr);
}
} // namespace

TEST(Program, InstallsWhatAStageMakesAndRemovesItAgain)
{
    InstallGameParts(nullptr);
    EXPECT_NE(GetModelEffectEngineMaker(), nullptr) << "the effect links' model effects";
    EXPECT_NE(GetArrayedEnemyMaker(), nullptr) << "the small enemies";
    std::unique_ptr<AmmoManager> ammo(CreateAmmoManager());
    EXPECT_NE(dynamic_cast<StageAmmoManager*>(ammo.get()), nullptr);
    std::unique_ptr<ItemManager> items(CreateItemManager());
    EXPECT_NE(dynamic_cast<objects::ItemManager*>(items.get()), nullptr);
    std::unique_ptr<InteractiveObjectManager> objectManager(CreateInteractiveObjectManager());
    EXPECT_NE(dynamic_cast<objects::InteractiveObjectManager*>(objectManager.get()), nullptr);

    RemoveGameParts();
    EXPECT_EQ(GetModelEffectEngineMaker(), nullptr);
    EXPECT_EQ(GetArrayedEnemyMaker(), nullptr);
    EXPECT_EQ(CreateAmmoManager(), nullptr);
    EXPECT_EQ(CreateItemManager(), nullptr);
    EXPECT_EQ(CreateInteractiveObjectManager(), nullptr);
}
