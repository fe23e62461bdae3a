// The viewer plays the data set's special effect headless: particles are
// drawn over the cleared camera, and a link file that cannot be read fails
// with one line.
#include "tests/support/buildpaths.h"
#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Appends to out without clearing it, so callers empty it between runs. Returns the exit code, or
// -1 if the command could not start or did not exit normally.
int runQuiet(const std::string& command, std::string& out)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pixels of the picture brighter than the clear colour (black).
int litPixels(const fs::path& path)
{
    // An unreadable picture gives -1, which also fails a check for a minimum count.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return -1;
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) return -1;
    int lit = 0;
    // The sum of the three colours must pass 60: (20, 20, 20) is not counted, (21, 20, 20) is.
    // Alpha plays no part.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] + rgba[i + 1] + rgba[i + 2] > 60) ++lit;
    return lit;
}
} // namespace

TEST(ViewerEffect, PlaysTheSampleEffectAndRefusesABadFile)
{
    const fs::path dir = fs::temp_directory_path() / ("viewer_effect_" + std::to_string(getpid()));
    std::string out;
    ASSERT_TRUE(testsupport::WriteCachedDataSet(dir, out)) << out;
    const std::string env = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ";
    const fs::path png = dir / "effect.png";
    // The string held the data set's error text until here and now collects the viewer's output.
    out.clear();
    ASSERT_EQ(runQuiet(env + buildpaths::viewer + " --quiet --frames 30 --clear 000000 --png " +
                           png.string() + " --effect " +
                           (dir / "samples/effects/fx100.sev").string(),
                       out),
              0)
        << out;
    // The clear colour was set to black above, so lit pixels must come from what was drawn over
    // it.
    EXPECT_GT(litPixels(png), 200);

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // viewer runs. The other name, missing.sev, is never created.
    std::ofstream(dir / "empty.sev") << "; nothing here\n";
    for (const char* bad : {"empty.sev", "missing.sev"})
    {
        out.clear();
        EXPECT_NE(runQuiet(env + buildpaths::viewer + " --quiet --frames 2 --effect " +
                               (dir / bad).string(),
                           out),
                  0)
            << bad;
        // A nonzero status alone could also mean that the viewer never started; finding the name
        // shows that it got as far as this file.
        EXPECT_NE(out.find(bad), std::string::npos) << out;
    }
    fs::remove_all(dir);
}
