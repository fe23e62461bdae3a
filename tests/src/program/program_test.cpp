// The built program starts headless on the data builder's files, reaches the
// logo state, and quits cleanly when asked to close (under the sanitizer
// build: with no leak reports, which would fail its exit status); without
// its data it says which file it missed and ends with an error. The fonts
// reload on a language change without leaking the old ones.
#include "src/program/program.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "platform/d3d8/d3d8diag.h"
#include "engine/core/rwfile.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/StateServices.h"
#include "src/framework/PadManager.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/framework.h"
#include "src/common/gameglobals.h"
#include "src/common/debugout.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/frontendservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/effects/SpecEffBase.h"
#include "src/enemies/smallenemyarray.h"
#include "src/objects/AmmoManager.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/objects/ItemManager.h"
#include "src/stage/UpgradeItems.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/support/buildpaths.h"
#include "tests/support/datasetcache.h"
#include "tests/support/servicedoubles.h"
#include "tests/support/testdriver.h"
#include "tools/databuilder/uifonts.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace program_test {

namespace
{
// A file that is missing or can't be opened gives an empty string, not an error, so callers may
// poll an output file before the child has created it.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path freshFolder(const std::string& name)
{
    // The process id in the name keeps test processes running at the same time apart. The folder
    // is emptied first because an id can come round again and leave old files under the same name.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("pomel_program_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Starts the program in the folder with its output into out.txt and err.txt.
pid_t startProgram(const std::filesystem::path& folder)
{
    // The child changes directory before it opens these two paths, so the folder has to be an
    // absolute path.
    const auto out = folder / "out.txt";
    const auto err = folder / "err.txt";
    const pid_t child = fork();
    // The child leaves only through exec or _exit. A plain exit would run the exit handlers and
    // flush the buffered output it inherited from the test process a second time. The codes 101,
    // 102 and 103 tell which step failed: the folder, the redirection or the exec.
    if (child == 0)
    {
        if (chdir(folder.c_str()) != 0) _exit(101);
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            _exit(102);
        // The dummy drivers let SDL run without a display or a sound device. They are set after
        // the fork, so the test process keeps its own environment, and the last argument makes
        // them replace values already set.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // execl returns only when it fails. The list needs a null pointer of type char* at its
        // end, since a variadic call does not convert a bare 0 or NULL reliably.
        execl(buildpaths::pomelBinary, buildpaths::pomelBinary, "nosound",
              static_cast<char*>(nullptr));
        _exit(103);
    }
    return child;
}

// Waits up to 30 s for the child to end; kills it when it does not.
bool waitEnd(pid_t child, int& status)
{
    for (int i = 0; i < 600; ++i)
    {
        // With WNOHANG waitpid gives 0 while the child still runs, so only a return equal to its
        // id means that it ended and that status is filled in. 600 rounds of 50 ms make the 30 s.
        if (waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGKILL);
    // This wait blocks until the killed child is reaped, so no zombie stays behind. The status
    // then tells of the signal, not of an exit code, so callers check the return value first.
    waitpid(child, &status, 0);
    return false;
}

TEST(Program, StartsHeadlessOnTheBuiltDataReachesTheLogoAndQuitsOnClose)
{
    const auto folder = freshFolder("run");
    const auto out = folder / "out.txt";
    const auto err = folder / "err.txt";
    std::string built;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(folder, built)) << built;
    // An old log is planted so that the check near the end, that no such file exists, shows the
    // program removing it and not merely never writing one.
    std::ofstream(folder / "rwdebug.log") << "old";

    const pid_t child = startProgram(folder);
    ASSERT_GE(child, 0);
    // Wait for the logo state, then close the window.
    bool logo = false;
    for (int i = 0; i < 600 && !logo; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The line break is part of the searched text, so that a state number such as 220 does not
        // pass for 22.
        logo = readAll(out).find("pomel: game state 22\n") != std::string::npos;
        int status = 0;
        // A child found here is already reaped. FAIL leaves the test at once, so waitEnd is not
        // called for an id that no longer belongs to it.
        if (waitpid(child, &status, WNOHANG) == child)
            FAIL() << "the program ended early: " << readAll(out) << readAll(err);
    }
    // This check does not stop the test when it fails, because the child is still running and has
    // to be closed and reaped below.
    EXPECT_TRUE(logo) << readAll(out) << readAll(err);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_TRUE(waitEnd(child, status)) << "the program did not close";
    // The signal has to be handled inside the program: a process that dies of SIGTERM itself did
    // not exit, and WIFEXITED would be false.
    EXPECT_TRUE(WIFEXITED(status)) << readAll(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readAll(err);
    const std::string errors = readAll(err);
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    // The sanitizers head their reports with this word, so the search also catches reports other
    // than leaks.
    EXPECT_EQ(errors.find("ERROR:"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(folder / "rwdebug.log"));
    // With an error code remove_all does not throw, so a folder that can't be deleted does not
    // fail the test. A fatal check that fails earlier leaves the folder and its output files on
    // the disk.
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
    // Status 1 is the program's own error end; the codes 101 to 103 of startProgram would mean
    // that it was never run.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string errors = readAll(folder / "err.txt");
    // The doubled backslash is C++ escaping: the message has one backslash between the folder and
    // the file name.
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
    // Builds the least the fonts need: font files in the current folder, a running engine on the
    // test driver, a file system to read through, and the installed game parts. The engine calls
    // go init, open, start, and TearDown undoes them backwards. If a check fails here, the test
    // body is skipped but TearDown still runs.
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
        // The member's address stands in for the display handle. It stays valid because the
        // fixture outlives the engine, which TearDown closes.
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
        // The fonts go first, while the engine still runs, because their glyphs are textures of
        // that engine. The test body may have freed them already, so FreeFonts has to bear a
        // second call.
        framework.FreeFonts();
        SetFramework(nullptr);
        RemoveGameParts();
        RwFileSystemManagerClose();
        RwEngineStop();
        RwEngineClose();
        RwEngineDeinit();
        // The process leaves the folder before deleting it, so that it does not end up with a
        // current directory that no longer exists.
        std::filesystem::current_path(saved);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    std::filesystem::path saved;
    int window = 0;
    // This member is destroyed with the fixture, after TearDown has shut the engine down, so
    // nothing that needs the engine may be left in it by then.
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
    // The count is copied now because large and small point to released fonts after the first
    // reload below.
    const std::uint32_t glyphs = large->GetGlyphCount();

    // Reloading (the language screen does it) hands out new fonts; the old
    // ones are gone (the sanitizer build reports any that leak).
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(framework.LoadFonts(0), 1);
        ASSERT_NE(GetFrameworkFont(0), nullptr);
        // The font is fetched anew in each round and compared by its glyph count. Comparing
        // addresses would prove nothing, since the allocator may hand out the same one again.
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
    // The create functions return bare pointers that the caller owns, so each one goes straight
    // into a unique_ptr.
    std::unique_ptr<AmmoManager> ammo(CreateAmmoManager());
    // dynamic_cast gives null for a null pointer as well as for an object of another class, so
    // this one check covers a missing maker and a wrong one.
    EXPECT_NE(dynamic_cast<StageAmmoManager*>(ammo.get()), nullptr);
    std::unique_ptr<ItemManager> items(CreateItemManager());
    EXPECT_NE(dynamic_cast<objects::ItemManager*>(items.get()), nullptr);
    std::unique_ptr<InteractiveObjectManager> objectManager(CreateInteractiveObjectManager());
    EXPECT_NE(dynamic_cast<objects::InteractiveObjectManager*>(objectManager.get()), nullptr);

    RemoveGameParts();
    EXPECT_EQ(GetModelEffectEngineMaker(), nullptr);
    EXPECT_EQ(GetArrayedEnemyMaker(), nullptr);
    // With the parts removed the create functions give null, so there is nothing to own or delete
    // here.
    EXPECT_EQ(CreateAmmoManager(), nullptr);
    EXPECT_EQ(CreateItemManager(), nullptr);
    EXPECT_EQ(CreateInteractiveObjectManager(), nullptr);
}

// Every seam a subsystem fills at start-up, named, so that an installer that
// stops early shows which seam it left to the do-nothing defaults.
TEST(Program, FillsEverySeamAtStartUpAndEmptiesItAgain)
{
    struct Seam
    {
        const char* name;
        // A lambda without captures converts to this plain function pointer. Each row reads its
        // slot when it is called, so the same table serves before and after the removal.
        bool (*installed)();
    };
    const Seam seams[] = {
        {"game object makers", [] { return GetGameObjectMakers().createUIManager != nullptr; }},
        {"display model maker", [] { return frontendservices_detail::makerSlot() != nullptr; }},
        {"model effect engine maker", [] { return GetModelEffectEngineMaker() != nullptr; }},
        {"small enemy maker", [] { return enemyservices_detail::makerSlot() != nullptr; }},
        {"arrayed enemy maker", [] { return GetArrayedEnemyMaker() != nullptr; }},
        {"stage object maker", [] { return objectservices_detail::makerSlot() != nullptr; }},
        {"object kinds (wood box 209)", [] { return objects::FindObjectMaker(209) != nullptr; }},
        {"stage state maker",
         [] { return stageservices_detail::stageStateMakerSlot() != nullptr; }},
        {"path finder maker",
         [] { return stageservices_detail::pathFinderMakerSlot() != nullptr; }},
        {"player maker", [] { return playerservices_detail::playerMakerSlot() != nullptr; }},
        {"partner maker", [] { return playerservices_detail::partnerMakerSlot() != nullptr; }},
        {"partner levels for upgrade items",
         [] { return stage::GetUpgradePartnerLevels() != nullptr; }},
        {"boss maker", [] { return bossservices_detail::makerSlot() != nullptr; }},
    };
    InstallGameParts(nullptr);
    // These checks do not stop at the first failure, so one run lists every seam that was left
    // empty.
    for (const Seam& seam : seams)
        EXPECT_TRUE(seam.installed()) << "start-up leaves the seam empty: " << seam.name;
    // What the makers make is the subsystems' own class, not a default.
    std::unique_ptr<InteractiveObjectManager> made(CreateInteractiveObjectManager());
    EXPECT_NE(dynamic_cast<objects::InteractiveObjectManager*>(made.get()), nullptr);
    RemoveGameParts();
    for (const Seam& seam : seams)
    {
        // These two rows are checked only for being filled; nothing is asked of them after the
        // removal. They are picked out by their text, so a row renamed in the table has to be
        // renamed here too.
        if (std::string(seam.name) != "object kinds (wood box 209)" &&
            std::string(seam.name) != "partner levels for upgrade items")
        {
            EXPECT_FALSE(seam.installed()) << "left installed after the game's end: " << seam.name;
        }
    }
}

namespace
{
// The pads as start-up leaves them.
struct PadStart
{
    // The defaults match no expected case: the list is empty and both numbers are -1, while the
    // cases expect nine roles and 0 or 1. A start that failed therefore can't look like a right
    // result.
    std::vector<int> roles;
    int vibrationOn = -1;
    int layoutOption = -1;
};

// A save file written word by word: the given words of the option block, then
// zeros up to size bytes.
std::vector<std::uint8_t> saveFile(const std::vector<std::uint32_t>& words, std::size_t size)
{
    // Each word is written lowest byte first, so 0x0068FABC becomes BC FA 68 00. The final resize
    // pads with zeros, or cuts when size is smaller than the words take.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
    bytes.resize(size, 0);
    return bytes;
}

// Starts the program in the data folder on that save file (none when empty)
// and ends it again.
PadStart startOnSave(const std::filesystem::path& data, const std::vector<std::uint8_t>& save)
{
    // The file of the previous case is removed first, so that an empty save really means no file.
    // Removing one that does not exist is no error.
    std::filesystem::remove(data / "VOSK-ZQ.vav");
    if (!save.empty())
        std::ofstream(data / "VOSK-ZQ.vav", std::ios::binary)
            .write(reinterpret_cast<const char*>(save.data()),
                   static_cast<std::streamsize>(save.size()));
    // The table as the program loads it, so that nothing of a previous start
    // can pass for this one's.
    const std::uint8_t initial[9] = {3, 1, 4, 2, 6, 8, 5, 1, 2};
    // These values differ from both layouts the test expects. Layout 1 has 2 where this table has
    // 8, at index 5, so even the default layout has to be written by the start itself.
    std::copy(std::begin(initial), std::end(initial), ButtonRoleTable);

    PadStart result;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(data);
    InstallGameParts(nullptr);
    bool started = false;
    Framework* framework = StartFramework("nosound", started);
    EXPECT_TRUE(started) << GetStartupError();
    if (started && framework->padManager != nullptr)
    {
        // The values are copied out here because the framework is ended before the function
        // returns.
        result.roles.assign(ButtonRoleTable, ButtonRoleTable + 9);
        result.vibrationOn = framework->padManager->vibrationOn;
        result.layoutOption = framework->options->buttonLayout;
        // Vibration that is off refuses every pattern through the pad seam;
        // on, a pattern of the built table runs and the tick drives both motors.
        PadService* pads = GetPadService();
        if (result.vibrationOn == 0)
        {
            // With vibration off the start is refused with -2, where an accepted pattern gives 0.
            EXPECT_EQ(pads->StartVibration(0, 3, -1), -2);
        }
        else if (framework->padManager->patternCount() > 0)
        {
            EXPECT_EQ(pads->StartVibration(0, 3, -1), 0);
            pads->VibrationTick(0.01f);
            EXPECT_GT(framework->padManager->levelA, 0.0f);
            pads->StopVibration(3, 0);
            // The stop is checked after a further tick, just as the start was: the test reads the
            // motor level only once a tick has followed the call.
            pads->VibrationTick(0.01f);
            EXPECT_EQ(framework->padManager->levelA, 0.0f);
        }
    }
    // All of the start is undone, in reverse order, because the next case starts the program again
    // in this same process. This also runs after a failed start, so EndFramework has to accept
    // what StartFramework returned then.
    EndFramework(framework);
    RemoveGameParts();
    win32::shutdownWindows();
    std::filesystem::current_path(saved);
    return result;
}
} // namespace

TEST(Program, StartsWithThePadOptionsOfTheSaveFile)
{
    // Set in the test process itself, since startOnSave runs the start here and not in a child.
    // The values stay set for the tests that follow.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto data = freshFolder("padoptions");
    std::string built;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(data, built)) << built;

    constexpr std::uint32_t tag = 0x0068FABC;
    // The two layouts differ at indices 0, 1 and 5: 1, 2, 3 here against 3, 1, 2 in layout 1.
    const std::vector<int> layout0 = {1, 2, 4, 2, 6, 3, 5, 1, 2};
    const std::vector<int> layout1 = {3, 1, 4, 2, 6, 2, 5, 1, 2};
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> save; // words: tag, BGM, SE, vibration, layout, ...
        std::vector<int> roles;
        int vibrationOn;
        int layoutOption;
    };
    // Vibration is the fourth word and layout the fifth. In the case with layout 2 the bad layout
    // is dropped while the vibration word 0 still counts, so the two are judged apart. The last
    // case is 16 bytes, just four words: its vibration word 0 is present, yet vibration stays 1,
    // so a block that is cut short is ignored as a whole.
    const Case cases[] = {
        {"no save file: the default layout 1", {}, layout1, 1, 1},
        {"layout 0, vibration off", saveFile({tag, 2, 2, 0, 0, 1}, 984), layout0, 0, 0},
        {"layout 1, vibration on", saveFile({tag, 4, 0, 1, 1, 1}, 984), layout1, 1, 1},
        {"layout 2 does not exist: layout 1 stays, vibration off",
         saveFile({tag, 2, 2, 0, 2, 1}, 984), layout1, 0, 1},
        {"a file cut inside the option block holds no choice", saveFile({tag, 2, 2, 0}, 16),
         layout1, 1, 1},
    };
    for (const Case& c : cases)
    {
        const PadStart got = startOnSave(data, c.save);
        EXPECT_EQ(got.roles, c.roles) << c.what;
        EXPECT_EQ(got.vibrationOn, c.vibrationOn) << c.what;
        EXPECT_EQ(got.layoutOption, c.layoutOption) << c.what;
    }
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}

namespace
{
// The debug hook is a plain function pointer that can't carry a string of its own, so the text is
// gathered here. It is appended because a message may come in several pieces, and the test clears
// it before use.
std::string debugText;
void keepDebugText(const char* text)
{
    debugText += text;
}
} // namespace

TEST(Program, ProjectilesVibrateThroughThePadSeamAndSayWhenItIsMissing)
{
    // Records the arguments of each vibration call in order, so that the test can see them arrive
    // unchanged.
    struct Pads : PadServiceDouble
    {
        int Poll(PadRecord&) override { return 0; }
        int StartVibration(int pattern, int motorMask, int channel) override
        {
            started.push_back({pattern, motorMask, channel});
            return 0;
        }
        std::vector<std::vector<int>> started;
    } pads;
    // The service is held by pointer to a local object, so it has to be taken out again before the
    // test ends; the null set below does that as well as making the missing case.
    SetPadService(&pads);
    GetAmmoOutlets().StartVibration(3, 3, -1);
    EXPECT_EQ(pads.started, (std::vector<std::vector<int>>{{3, 3, -1}}));

    SetPadService(nullptr);
    debugText.clear();
    SetDebugOutputHook(keepDebugText);
    GetAmmoOutlets().StartVibration(3, 3, -1);
    // The hook is taken out before the result is checked, so later output does not go on filling
    // the text.
    SetDebugOutputHook(nullptr);
    EXPECT_NE(debugText.find("no pad service"), std::string::npos) << debugText;
}

TEST(Program, AnswersHelpAndRefusesAnOptionItDoesNotKnow)
{
    struct Case
    {
        std::vector<std::string> words;
        int status;
        const char* out; // a piece of standard output
        const char* err; // a piece of the error line
    };
    // The second case shows help being answered after a valid option. The fourth shows that
    // nosound is also taken with a dash, as the error names the word after it. The last shows that
    // capitals matter.
    const Case cases[] = {
        {{"--help"}, 0, "usage: pomel", ""},
        {{"nosound", "-h"}, 0, "nosound", ""},
        {{"--info"}, 2, "", "pomel: unknown option \"--info\""},
        {{"-nosound", "--frames"}, 2, "", "unknown option \"--frames\""},
        {{"NOSOUND"}, 2, "", "unknown option \"NOSOUND\""},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> words = c.words;
        // The program name goes in before any pointer is taken, because an insertion may move the
        // strings. After that words must not change while argv is in use.
        words.insert(words.begin(), "pomel");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // RunProgram writes to the streams it is given, so its output can be read back without
        // redirecting that of the test process. A tmpfile is deleted when it is closed.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out != nullptr && err != nullptr);
        EXPECT_EQ(RunProgram(static_cast<int>(argv.size()), argv.data(), out, err), c.status)
            << words[1];
        std::string texts[2];
        std::FILE* files[2] = {out, err};
        for (int i = 0; i < 2; ++i)
        {
            // A stream open for both has to be repositioned between writing and reading; this also
            // takes it back to the start.
            std::rewind(files[i]);
            char buffer[512];
            // A line longer than 511 characters comes in several pieces, which the appending joins
            // again.
            while (std::fgets(buffer, sizeof buffer, files[i]) != nullptr)
                texts[i] += buffer;
            std::fclose(files[i]);
        }
        EXPECT_NE(texts[0].find(c.out), std::string::npos) << words[1] << ": " << texts[0];
        EXPECT_NE(texts[1].find(c.err), std::string::npos) << words[1] << ": " << texts[1];
        if (c.status == 2)
        {
            // A refusal is exactly one line on the error stream, while the help cases must leave
            // that stream empty.
            EXPECT_EQ(std::count(texts[1].begin(), texts[1].end(), '\n'), 1) << texts[1];
        }
        else
        {
            EXPECT_TRUE(texts[1].empty()) << texts[1];
        }
    }
    // The executable answers the same (and starts no game: there is no data here).
    const auto folder = freshFolder("args");
    const std::string command = "cd " + folder.string() + " && " + buildpaths::pomelBinary +
                                " --bogus 2> err.txt > out.txt";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it is taken apart with the same
    // macros as for a forked child.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << readAll(folder / "err.txt");
    EXPECT_EQ(readAll(folder / "out.txt"), "");
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

namespace
{
// One picture through the main camera: a clear and a line of text in the
// large font (its glyphs are textures of the engine); the presented pixels.
std::vector<std::uint32_t> drawTestFrame(Framework& framework)
{
    // Any failure on the way gives an empty list, which the caller notices by the pixel count.
    // Camera, font and device are looked up on each call, because RecreateDevice replaces what
    // they rest on.
    RwCamera* camera = framework.GetCamera();
    VoskBitmapFont* font = GetFrameworkFont(0);
    if (camera == nullptr || font == nullptr) return {};
    const RwColorRGBA clear = {16, 40, 24, 255};
    // Colour and depth are both cleared, so the picture does not depend on what was drawn before.
    // That is what lets two calls be compared pixel by pixel.
    RwCameraClear(camera, const_cast<RwColorRGBA*>(&clear), rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
    if (RwCameraBeginUpdate(camera) != nullptr)
    {
        font->BeginDraw();
        font->SetColor(255, 240, 200, 255);
        // Colour and pen position are kept in the font, so they are set for each picture; text
        // drawn elsewhere in between would otherwise shift it.
        font->m_penX = 60;
        font->m_penY = 200;
        font->DrawTextBox(u"Pomel 123", 520, font->GetMaxHeight() * 4.0f);
        RwCameraEndUpdate(camera);
    }
    HWND window = framework.GetWindow();
    if (RwCameraShowRaster(camera, &window, 0) == nullptr) return {};
    const d3d8::Frame* last = d3d8::lastFrame(RwD3D8ResetCacheGetD3DDevice());
    return last != nullptr ? last->pixels : std::vector<std::uint32_t>{};
}
} // namespace

TEST(Program, ANewDeviceDrawsTheSamePictureAndTheStateIsMadeAgain)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto data = freshFolder("device");
    std::string built;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(data, built)) << built;
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(data);
    InstallGameParts(nullptr);
    bool started = false;
    Framework* framework = StartFramework("nosound", started);
    ASSERT_TRUE(started) << GetStartupError();
    // The first frame makes the logo state, with its pictures on the engine.
    GetSceneSwitcher()->Frame(0.0f);
    ASSERT_EQ(GetSceneSwitcher()->currentStateId, 22);
    const std::vector<std::uint32_t> before = drawTestFrame(*framework);
    // An empty result means that drawing failed. The test has to stop here, as the next check
    // reads the first pixel.
    ASSERT_EQ(before.size(), 640u * 480u);
    // If all 307200 pixels equalled the first one, the picture would be the bare clear colour, so
    // one differing pixel is enough to show the text.
    EXPECT_NE(std::count(before.begin(), before.end(), before[0]),
              static_cast<std::ptrdiff_t>(before.size()))
        << "the text is drawn";

    ASSERT_EQ(framework->RecreateDevice(), 1) << GetStartupError();
    EXPECT_NE(framework->device, nullptr);
    // This has to be read before the next drawTestFrame, which presents a picture on the new
    // device.
    EXPECT_EQ(d3d8::presentedFrames(framework->device), 0u) << "a new device";
    EXPECT_NE(framework->world, nullptr);
    EXPECT_EQ(GetSceneSwitcher()->currentStateId, 1) << "the state went with the engine";
    // The lost state is kept as a request, which is how the next Frame call knows to make state 22
    // again.
    EXPECT_EQ(GetSceneSwitcher()->requestedStateId, 22);
    // Drawn while the logo state is still gone, so the picture rests on the camera and the
    // reloaded font alone.
    const std::vector<std::uint32_t> after = drawTestFrame(*framework);
    EXPECT_TRUE(after == before) << "the same picture on the new device";
    // The state is made again on the new engine, and the game goes on.
    GetSceneSwitcher()->Frame(0.0f);
    EXPECT_EQ(GetSceneSwitcher()->currentStateId, 22);
    // One more frame, now with time passing, shows that the remade state also runs on the new
    // engine.
    GetSceneSwitcher()->Frame(0.02f);

    // The framework ends before the parts and the windows, and the process leaves the data folder
    // before it is deleted.
    EndFramework(framework);
    RemoveGameParts();
    win32::shutdownWindows();
    std::filesystem::current_path(saved);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
}
}  // namespace program_test
