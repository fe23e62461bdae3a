// The real display path: a window on an X server (Xvfb), a device presenting
// a known frame into it, and the window's pixels read back with xwd.
#include "d3d8fixture.h"

#include "platform/win32/winuser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The leak checker's switches, present only in sanitizer builds. The X11
// client libraries and the desktop bus that SDL loads for an X display keep
// allocations that they never free; they are not this program's leaks.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace
{

std::optional<std::string> findProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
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

// An X server of its own on a display number it chooses itself (so that
// parallel runs never collide), stopped at the end.
class Xvfb
{
public:
    bool start(const std::string& program)
    {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {program, "-displayfd", fd,          "-screen",
                                         "0",     "320x240x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
        ::close(fds[1]);
        if (spawned != 0)
        {
            pid_ = -1;
            ::close(fds[0]);
            return false;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0)
        {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    ~Xvfb()
    {
        if (pid_ > 0)
        {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A window dump in the X window dump format: a big-endian header, a colour
// map, then the image rows in the server's byte order.
struct Dump
{
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xffRRGGBB
};

std::optional<Dump> readDump(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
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
    const std::size_t data = std::size_t(headerSize) + std::size_t(colours) * 12;
    if (bitsPerPixel != 32 || data + std::size_t(bytesPerLine) * height > b.size() ||
        bytesPerLine < width * 4)
        return std::nullopt;
    auto channel = [](std::uint32_t v, std::uint32_t mask)
    {
        if (mask == 0) return 0u;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        return (v & mask) >> shift;
    };
    Dump d;
    d.width = width;
    d.height = height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
        {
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

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// Restores an environment variable when the test ends.
class LeakCheckPause
{
public:
    LeakCheckPause()
    {
        if (__lsan_disable) __lsan_disable();
    }
    ~LeakCheckPause()
    {
        if (__lsan_enable) __lsan_enable();
    }
};

class EnvScope
{
public:
    EnvScope(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvScope()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(D3D8X11, PresentedFrameAppearsInTheWindow)
{
    const auto xvfb = findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
    const auto xwd = findProgram("xwd");
    ASSERT_TRUE(xwd) << "xwd (x11-apps) is needed to read the window back";
    Xvfb server;
    ASSERT_TRUE(server.start(*xvfb)) << "Xvfb did not start";

    win32::shutdownWindows();
    {
        LeakCheckPause pause;
        EnvScope display("DISPLAY", server.display());
        EnvScope driver("SDL_VIDEODRIVER", "x11");
        WNDCLASSA cls{};
        cls.lpfnWndProc = windowProc;
        cls.lpszClassName = "PomelX11Test";
        ASSERT_NE(RegisterClassA(&cls), 0);
        const std::string title = "pomel-x11-" + std::to_string(::getpid());
        constexpr int kW = 40, kH = 30;
        HWND window = CreateWindowExA(0, "PomelX11Test", title.c_str(), WS_POPUP | WS_VISIBLE, 10,
                                      20, kW, kH, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        MSG msg{};
        for (int i = 0; i < 20; ++i)
        {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            Sleep(5);
        }

        // A windowed device sized from the client area.
        IDirect3D8* d3d = d3d8::createDirect3D(d3d8::mainProfile());
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        p.hDeviceWindow = window;
        IDirect3DDevice8* dev = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &p, &dev),
                  D3D_OK);

        // A frame of four quadrants and a diagonal of single pixels.
        const D3DCOLOR quadrant[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff80};
        std::vector<std::uint32_t> expected(kW * kH);
        for (int q = 0; q < 4; ++q)
        {
            const D3DRECT r{(q % 2) * kW / 2, (q / 2) * kH / 2, (q % 2 + 1) * kW / 2,
                            (q / 2 + 1) * kH / 2};
            ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, quadrant[q], 1.0f, 0), D3D_OK);
            for (LONG y = r.y1; y < r.y2; ++y)
                for (LONG x = r.x1; x < r.x2; ++x)
                    expected[y * kW + x] = quadrant[q];
        }
        for (int i = 0; i < 25; ++i)
        {
            const D3DRECT dot{i + 5, i + 2, i + 6, i + 3};
            const D3DCOLOR c = 0xff000000u | (i * 10) << 16 | (255 - i * 10) << 8 | 0x33;
            ASSERT_EQ(dev->Clear(1, &dot, D3DCLEAR_TARGET, c, 1.0f, 0), D3D_OK);
            expected[(i + 2) * kW + i + 5] = c;
        }

        const std::string out =
            (std::filesystem::temp_directory_path() / (title + ".xwd")).string();
        std::optional<Dump> dump;
        bool same = false;
        for (int attempt = 0; attempt < 10 && !same; ++attempt)
        {
            ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            const std::string command = "DISPLAY=" + server.display() + " " + *xwd +
                                        " -silent -name " + title + " -out " + out;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            dump = readDump(out);
            ASSERT_TRUE(dump) << "unreadable window dump";
            same = dump->width == UINT(kW) && dump->height == UINT(kH) && dump->pixels == expected;
            if (!same) Sleep(50);
        }
        std::filesystem::remove(out);
        ASSERT_EQ(dump->width, UINT(kW));
        ASSERT_EQ(dump->height, UINT(kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(dump->pixels[y * kW + x], expected[y * kW + x]) << x << "," << y;

        dev->Release();
        d3d->Release();
        win32::shutdownWindows();
        UnregisterClassA("PomelX11Test", nullptr);
    }
}

} // namespace
