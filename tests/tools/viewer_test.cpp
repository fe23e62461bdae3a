// The data builder and the viewer as a newcomer runs them: the builder writes
// the samples, the viewer reads and draws them headless.
#include "tests/support/buildpaths.h"
#include "tests/support/datasetcache.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace viewer_test {

namespace
{
namespace fs = std::filesystem;

struct Result
{
    int status = -1;
    std::string out; // stdout and stderr together
};

Result run(const std::string& command)
{
    Result r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct Image
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<int, 3> at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

bool readPng(const fs::path& path, Image& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
}

class Samples : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("viewer_test_" + std::to_string(getpid()));
        std::string error;
        built_.status = testsupport::WriteCachedDataSet(dir_, error) ? 0 : 1;
        built_.out = error;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string samples()
    {
        return (dir_ / "samples/textures.txd").string() + " " +
               (dir_ / "samples/figure.dff").string() + " " + (dir_ / "samples/room.wld").string();
    }

    static fs::path dir_;
    static Result built_;
};
fs::path Samples::dir_;
Result Samples::built_;

TEST_F(Samples, TheBuilderWritesTheSamples)
{
    ASSERT_EQ(built_.status, 0) << built_.out;
    for (const char* f : {"samples/textures.txd", "samples/figure.dff", "samples/room.wld"})
        EXPECT_GT(fs::file_size(dir_ / f), 100u) << f;
}

TEST_F(Samples, InfoTellsWhatTheFilesHold)
{
    ASSERT_EQ(built_.status, 0) << built_.out;
    const Result r = run(std::string(buildpaths::viewer) + " --info " + samples());
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line :
         {"texture floor: 64x64, depth 32", "frames 2", "atomics 2", "geometries 2", "vertices 48",
          "triangles 24", "materials 3", "textures 1 (stripes)", "sectors 4", "vertices 40",
          "textures 3 (floor, sky, wall)"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// Seen from the front at eye height: floor below, the figure in the middle,
// the sky backdrop above.
TEST_F(Samples, TheWorldAndModelAreDrawn)
{
    ASSERT_EQ(built_.status, 0) << built_.out;
    const fs::path png = dir_ / "frame.png";
    const Result r =
        run(std::string(buildpaths::viewer) + " --quiet --frames 2 --yaw 0 --pitch 10 --png " +
            png.string() + " " + samples());
    ASSERT_EQ(r.status, 0) << r.out;
    Image image;
    ASSERT_TRUE(readPng(png, image));
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    // The floor under the camera: one of the two checker greens.
    for (int x : {40, 320, 600})
    {
        const auto c = image.at(x, 470);
        EXPECT_TRUE(c[0] >= 0x4a && c[0] <= 0x5e && c[1] >= 0x88 && c[1] <= 0xa0 && c[2] >= 0x4a &&
                    c[2] <= 0x5e)
            << x << ": " << c[0] << "," << c[1] << "," << c[2];
    }
    // The figure's red front in the middle (red material under grey pre-light).
    const auto body = image.at(320, 300);
    EXPECT_GT(body[0], 150);
    EXPECT_LT(body[1], 60);
    EXPECT_LT(body[2], 60);
    // Its yellow head above the body.
    const auto head = image.at(320, 150);
    EXPECT_GT(head[0], 180);
    EXPECT_GT(head[1], 150);
    EXPECT_LT(head[2], 80);
    // The sky above: light blue, not the clear colour (30 50 a0).
    const auto sky = image.at(320, 20);
    EXPECT_GE(sky[2], 0xe0);
    EXPECT_GE(sky[0], 0x50);
}

// The first frame after the switch to the game's mode is the one drawn, not
// a black one: with the samples and without files.
TEST_F(Samples, TheFirstFrameShownIsTheOneDrawn)
{
    ASSERT_EQ(built_.status, 0) << built_.out;
    const fs::path png = dir_ / "first.png";
    Result r =
        run(std::string(buildpaths::viewer) + " --quiet --frames 1 --yaw 0 --pitch 10 --png " +
            png.string() + " " + samples());
    ASSERT_EQ(r.status, 0) << r.out;
    Image image;
    ASSERT_TRUE(readPng(png, image));
    const auto floor = image.at(320, 470);
    EXPECT_GE(floor[1], 0x88) << floor[0] << "," << floor[1] << "," << floor[2];
    EXPECT_GE(image.at(320, 20)[2], 0xe0);

    r = run(std::string(buildpaths::viewer) + " --quiet --frames 1 --clear 102030 --png " +
            png.string());
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(readPng(png, image));
    EXPECT_EQ(image.at(2, 2), (std::array<int, 3>{0x10, 0x20, 0x30}));
}

// What the other samples hold beyond geometry: the walking figure's
// hierarchy and animation, the effects and the emitter.
TEST_F(Samples, InfoListsAnimationsEffectsAndEmitters)
{
    ASSERT_EQ(built_.status, 0) << built_.out;
    const Result r =
        run(std::string(buildpaths::viewer) + " --info --anim " +
            (dir_ / "samples/walker.anm").string() + " " + (dir_ / "samples/walker.dff").string() +
            " " + (dir_ / "samples/effects.dff").string() + " " +
            (dir_ / "samples/sparks.dff").string());
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* line :
         {"walker.anm: animation\n  scheme 1\n  keyframes 25\n  duration 1.000 s\n",
          "walker.dff: model\n", "  hierarchy 5 nodes\n",
          "  material effects 3 (bump map, dual texture, environment map)\n",
          "  emitters 1 (400 particles at most)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Models without them say nothing of them.
    const Result plain =
        run(std::string(buildpaths::viewer) + " --info " + (dir_ / "samples/figure.dff").string());
    ASSERT_EQ(plain.status, 0) << plain.out;
    for (const char* word : {"hierarchy", "effects", "emitters"})
        EXPECT_EQ(plain.out.find(word), std::string::npos) << word << "\n" << plain.out;
}

// A bad file gives one line naming it and a failing exit, never a crash.
TEST(ViewerErrors, BadFilesAreRefusedWithOneLine)
{
    const fs::path dir = fs::temp_directory_path() / ("viewer_bad_" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto chunk = [](std::uint32_t type, std::uint32_t length, std::vector<std::uint8_t> body)
    {
        std::vector<std::uint8_t> b;
        for (std::uint32_t v : {type, length, 0x1c020065u})
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty.dff", {}},
        {"short.dff", {0x10, 0, 0}},
        {"notachunk.dff", chunk(0x42, 0, {})},
        {"truncated.dff", chunk(0x10, 100, {1, 0, 0, 0})},
        {"badworld.wld", chunk(0x0b, 12, chunk(0x01, 64, {1, 2, 3}))},
        {"baddict.txd", chunk(0x16, 16, chunk(0x01, 4, {1, 0, 1, 0}))},
        {"badimages.txd", chunk(0x23, 8, {1, 0, 1, 0, 1, 0, 0, 0})},
    };
    for (const auto& c : cases)
    {
        const fs::path path = dir / c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        const Result r = run(std::string(buildpaths::viewer) + " --info " + path.string());
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find(std::string("viewer: ") + path.string() + ": "), std::string::npos)
            << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    const Result missing =
        run(std::string(buildpaths::viewer) + " --info " + (dir / "none.dff").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("none.dff: cannot open"), std::string::npos) << missing.out;
    fs::remove_all(dir);
}

// Animation files that cannot be played are refused the same way, and so is
// an animation with no model to play it on.
TEST(ViewerErrors, BadAnimationFilesAreRefusedWithOneLine)
{
    const fs::path dir = fs::temp_directory_path() / ("viewer_anim_" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto le = [](std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Chunk 0x1b: version, scheme, keyframe count, flags, duration, then
    // keyframes of 36 bytes (time, quaternion, translation, previous offset).
    auto animation = [&](std::uint32_t scheme, std::uint32_t count, float duration,
                         std::uint32_t prevOffset, std::size_t cut)
    {
        std::vector<std::uint8_t> body;
        le(body, 0x100);
        le(body, scheme);
        le(body, count);
        le(body, 0);
        std::uint32_t bits;
        std::memcpy(&bits, &duration, 4);
        le(body, bits);
        for (std::uint32_t k = 0; k < count; ++k)
        {
            const float time = k < count / 2 ? 0.0f : duration;
            std::memcpy(&bits, &time, 4);
            le(body, bits);
            for (std::uint32_t v : {0u, 0u, 0u, 0x3f800000u, 0u, 0u, 0u})
                le(body, v);
            le(body, k < count / 2 ? 0 : prevOffset);
        }
        std::vector<std::uint8_t> b;
        le(b, 0x1b);
        le(b, static_cast<std::uint32_t>(body.size()));
        le(b, 0x1c020065u);
        b.insert(b.end(), body.begin(), body.end() - static_cast<std::ptrdiff_t>(cut));
        return b;
    };
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"truncated.anm", animation(1, 2, 1.0f, 0, 10)},
        {"zeroduration.anm", animation(1, 2, 0.0f, 0, 0)},
        {"nan.anm", animation(1, 2, std::numeric_limits<float>::quiet_NaN(), 0, 0)},
        {"badprevious.anm", animation(1, 2, 1.0f, 36 * 9, 0)},
        {"noscheme.anm", animation(7, 2, 1.0f, 0, 0)},
    };
    for (const auto& c : cases)
    {
        const fs::path path = dir / c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        const Result r = run(std::string(buildpaths::viewer) + " --info --anim " + path.string());
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
        EXPECT_NE(r.out.find(std::string("viewer: ") + path.string() + ": "), std::string::npos)
            << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // A sound animation without a model: nothing to play it on.
    const fs::path good = dir / "good.anm";
    const std::vector<std::uint8_t> bytes = animation(1, 2, 1.0f, 0, 0);
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const Result none = run("SDL_VIDEODRIVER=offscreen " + std::string(buildpaths::viewer) +
                            " --quiet --frames 1 --anim " + good.string());
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_NE(none.out.find("no model with a hierarchy"), std::string::npos) << none.out;
    fs::remove_all(dir);
}

// An image that cannot be shown is one line naming the file and why (a
// missing file, a file of no reader, the engine's error for data the reader
// refuses), and nothing after it: not the scene it stopped.
TEST(ViewerErrors, ImageFailuresSayWhyOnce)
{
    const fs::path dir = fs::temp_directory_path() / ("viewer_image_" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto be = [](std::vector<std::uint8_t>& b, std::uint32_t v)
    {
        for (int i = 3; i >= 0; --i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // A PNG signature and a header chunk of 1 x 1 pixels at bit depth 7,
    // which no colour type allows (the chunk's check value is right, so
    // the depth is what the reader refuses).
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header = {'I', 'H', 'D', 'R'};
    be(header, 1);
    be(header, 1);
    for (std::uint8_t v : {7, 2, 0, 0, 0})
        header.push_back(v);
    std::uint32_t crc = 0xffffffffu;
    for (std::uint8_t byte : header)
    {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    be(png, 13);
    png.insert(png.end(), header.begin(), header.end());
    be(png, ~crc);
    const fs::path refused = dir / "depth7.png";
    std::ofstream(refused, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const fs::path unknown = dir / "picture.gif";
    std::ofstream(unknown) << "GIF89a";

    const struct
    {
        fs::path path;
        const char* why;
    } cases[] = {
        {dir / "none.png", ": cannot read the image: no such file"},
        {dir, ": cannot read the image: not a file"},
        {unknown, ": cannot read the image: the readers take .png, .bmp and .tga files"},
        {refused, ": the image reader refused it: "},
    };
    for (const auto& c : cases)
    {
        const Result r =
            run("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                std::string(buildpaths::viewer) + " --quiet --frames 1 --image " + c.path.string());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("viewer: " + c.path.string() + c.why), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    }
    // Without --quiet the steps before the failure are listed, the failure
    // is the last line and the engine still stops cleanly.
    const Result r =
        run("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(buildpaths::viewer) +
            " --frames 1 --image " + refused.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("engine start"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("create scene"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    fs::remove_all(dir);
}

} // namespace
}  // namespace viewer_test
