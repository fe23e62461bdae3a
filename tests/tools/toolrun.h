// Running the data builder and the viewer as a user does, and reading the
// frames the viewer writes.
#pragma once

#include "tests/support/buildpaths.h"
#include "tests/support/datasetcache.h"

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace toolrun
{
namespace fs = std::filesystem;

// A status of -1 means no exit code was obtained, so it differs from each code a command can
// return.
struct Result
{
    int status = -1;
    std::string out; // stdout and stderr together
};

// Runs through the shell and returns only once the command has closed its output and ended.
inline Result run(const std::string& command)
{
    Result r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    // Only a normal exit has a code. An end by signal, or a failed pclose, gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The viewer headless with these arguments.
inline Result viewer(const std::string& arguments)
{
    // The assignments apply to this one command. The arguments reach the shell as they stand, so
    // the caller quotes where needed.
    return run("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
               std::string(buildpaths::viewer) + " " + arguments);
}

struct Rgb
{
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
    int sum() const { return r + g + b; }
};

struct Image
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // Four bytes a pixel, rows from the top: in a 640 wide image (2, 1) starts at byte (640 + 2) *
    // 4 = 2568. Alpha is dropped and the range is not checked.
    Rgb at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

inline bool readPng(const fs::path& path, Image& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // The size depends on the format, so that is set first: 640 x 480 RGBA takes 1228800 bytes.
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
}

// The data set written once into a folder of its own, removed at the end.
class DataSet
{
public:
    // A failed write does not throw, so check built().status first. The process id keeps parallel
    // runs apart; within one process, live objects need different names.
    explicit DataSet(const std::string& name)
        : dir_(fs::temp_directory_path() / (name + "_" + std::to_string(getpid())))
    {
        std::string error;
        built_.status = testsupport::WriteCachedDataSet(dir_, error) ? 0 : 1;
        built_.out = error;
    }
    ~DataSet() { fs::remove_all(dir_); }
    // A copy's destructor would remove the folder under the original.
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    const Result& built() const { return built_; }
    std::string file(const char* name) const { return (dir_ / name).string(); }
    fs::path dir() const { return dir_; }

private:
    fs::path dir_;
    Result built_;
};

} // namespace toolrun
