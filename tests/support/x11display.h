// Test support for the real display path: an X server of the test's own
// (Xvfb), window dumps read back with xwd, and scoped environment changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace x11test
{
// The full path of a program on PATH, if there is one.
std::optional<std::string> findProgram(const char* name);

// An X server of its own on a display number it chooses itself (so that
// parallel runs never collide), stopped at the end.
class Xvfb
{
public:
    bool start(const std::string& program);
    ~Xvfb();
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A window dump in the X window dump format.
struct Dump
{
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xffRRGGBB
};

std::optional<Dump> readDump(const std::string& path);

// Dumps the window titled `title` on `display` with xwd and reads it back.
std::optional<Dump> dumpWindow(const std::string& xwd, const std::string& display,
                               const std::string& title);

// The leak checker is paused while it lives: the X11 client libraries and the
// desktop bus that SDL loads for an X display keep allocations that they never
// free; they are not this program's leaks.
class LeakCheckPause
{
public:
    LeakCheckPause();
    ~LeakCheckPause();
};

// Sets an environment variable and restores it when the scope ends.
class EnvScope
{
public:
    EnvScope(const char* name, const std::string& value);
    ~EnvScope();

private:
    const char* name_;
    std::optional<std::string> old_;
};
} // namespace x11test
