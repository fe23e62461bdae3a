// The built program starts headless, runs its warm-up frames, and quits
// cleanly when asked to close (under the sanitizer build: with no leak
// reports, which would fail its exit status).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

TEST(Program, StartsHeadlessRunsItsWarmUpAndQuitsOnClose)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("pomel_program_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto out = folder / "out.txt";
    const auto err = folder / "err.txt";
    std::ofstream(folder / "rwdebug.log") << "old";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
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

    // Wait for the report of the warm-up, then close the window.
    bool warmedUp = false;
    for (int i = 0; i < 600 && !warmedUp; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        warmedUp = readAll(out).find("warm-up done") != std::string::npos;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            FAIL() << "the program ended early: " << readAll(out) << readAll(err);
    }
    EXPECT_TRUE(warmedUp) << readAll(out) << readAll(err);
    kill(child, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !ended; ++i)
    {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the program did not close";
    EXPECT_TRUE(WIFEXITED(status)) << readAll(err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readAll(err);
    const std::string errors = readAll(err);
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("ERROR:"), std::string::npos) << errors;
    EXPECT_NE(readAll(out).find("game states are not built yet"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "rwdebug.log"));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
} // namespace
