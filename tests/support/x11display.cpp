/*
 * Finds programs on PATH, runs a private X server, and turns a window's picture into plain
 * 0xffRRGGBB pixels for tests. The server reports its display number through a pipe, and that
 * number, with a colon in front, is what dumpWindow hands to the dump program. The dump goes
 * through a temporary file, which readDump checks and decodes. Failures come back as false or an
 * empty optional. The scope classes undo their change in their destructors.
 */
#include "tests/support/x11display.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The leak checker's switches, present only in sanitizer builds.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace x11test
{
std::optional<std::string> findProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With start equal to the size, as after a trailing colon, substr still yields an empty
    // string, which is skipped.
    while (start <= dirs.size())
    {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

bool Xvfb::start(const std::string& program)
{
    int fds[2];
    if (::pipe(fds) != 0) return false;
    // The child inherits the pipe's write end under the same number, so the number can go on its
    // command line.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {program, "-displayfd", fd,          "-screen",
                                     "0",     "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
    ::close(fds[1]);
    if (spawned != 0)
    {
        // Keeps the destructor from signalling or waiting for a process that never started.
        pid_ = -1;
        ::close(fds[0]);
        return false;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The ten seconds apply to each byte, not to the whole number. A server that exits early
    // closes the pipe, and the read of 0 bytes ends the loop.
    while (::poll(&p, 1, 10000) > 0)
    {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // pid_ stays set here, so the destructor still stops a server that gave no number.
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
}

Xvfb::~Xvfb()
{
    // The guard matters because kill with -1 would signal every process the user may signal.
    if (pid_ > 0)
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<Dump> readDump(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // Counts in 32-bit words: be32(4) reads bytes 16 to 19. It checks no bounds, so it may run
    // only after the size test below.
    auto be32 = [&](std::size_t i) -> std::uint32_t
    {
        return std::uint32_t(b[i * 4]) << 24 | std::uint32_t(b[i * 4 + 1]) << 16 |
               std::uint32_t(b[i * 4 + 2]) << 8 | b[i * 4 + 3];
    };
    if (b.size() < 100) return std::nullopt;
    const std::uint32_t headerSize = be32(0), width = be32(4), height = be32(5),
                        byteOrder = be32(7), bitsPerPixel = be32(11), bytesPerLine = be32(12),
                        redMask = be32(14), greenMask = be32(15), blueMask = be32(16),
                        colours = be32(19);
    // Pixels follow the header and 12 bytes for each colour: a 107-byte header with 256 colours
    // puts them at 3179.
    const std::size_t data = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (bitsPerPixel != 32 || data + std::size_t(bytesPerLine) * height > b.size() ||
        bytesPerLine < width * 4)
        return std::nullopt;
    auto channel = [](std::uint32_t v, std::uint32_t mask)
    {
        // A zero mask has no set bit, so the loop below would never find one.
        if (mask == 0) return 0u;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        // For example, 0x123456 under mask 0x00ff00 shifts by 8 and gives 0x34.
        return (v & mask) >> shift;
    };
    Dump d;
    d.width = width;
    d.height = height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
        {
            // Rows advance by bytesPerLine, since they may carry padding beyond width * 4.
            const unsigned char* p = &b[data + std::size_t(y) * bytesPerLine + x * 4];
            const std::uint32_t v = byteOrder == 0
                                        ? (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                                           std::uint32_t(p[1]) << 8 | p[0])
                                        : (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                                           std::uint32_t(p[2]) << 8 | p[3]);
            d.pixels.push_back(0xff000000u | channel(v, redMask) << 16 |
                               channel(v, greenMask) << 8 | channel(v, blueMask));
        }
    return d;
}

std::optional<Dump> dumpWindow(const std::string& xwd, const std::string& display,
                               const std::string& title)
{
    const std::string out = (std::filesystem::temp_directory_path() / (title + ".xwd")).string();
    // The title comes from the test itself; it is still passed as one
    // argument rather than through a shell.
    pid_t pid = -1;
    const std::string displayArg = display;
    std::vector<std::string> args = {xwd,     "-silent", "-display", displayArg,
                                     "-name", title,     "-out",     out};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, xwd.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::optional<Dump> dump = readDump(out);
    // The dump is already in memory, so the file can go even if decoding failed.
    std::filesystem::remove(out);
    return dump;
}

LeakCheckPause::LeakCheckPause()
{
    // A weak function that was not linked in has a null address.
    if (__lsan_disable) __lsan_disable();
}

LeakCheckPause::~LeakCheckPause()
{
    if (__lsan_enable) __lsan_enable();
}

// Only the pointer is kept, so name must outlive the scope.
EnvScope::EnvScope(const char* name, const std::string& value) : name_(name)
{
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
}

EnvScope::~EnvScope()
{
    // A variable that was set but empty is restored as empty; only one that was absent is unset.
    if (old_)
        ::setenv(name_, old_->c_str(), 1);
    else
        ::unsetenv(name_);
}
} // namespace x11test
