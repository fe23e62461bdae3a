// The builder's animated figure played by the viewer: the joint positions it
// reports at two times match the walk computed here from the figure's joints
// and keys.
#include "tests/support/buildpaths.h"
#include "tests/support/datasetcache.h"
#include "tools/databuilder/animatedfigure.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace animatedfigure_test {

namespace
{
namespace fs = std::filesystem;
using namespace databuilder;

struct Result
{
    int status = -1;
    std::string out;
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

struct V3
{
    double x, y, z;
};

// Rows of a matrix as the engine keeps them: points are row vectors.
struct M
{
    V3 right, up, at, pos;
    V3 apply(V3 p) const
    {
        return {p.x * right.x + p.y * up.x + p.z * at.x + pos.x,
                p.x * right.y + p.y * up.y + p.z * at.y + pos.y,
                p.x * right.z + p.y * up.z + p.z * at.z + pos.z};
    }
    V3 turn(V3 v) const
    {
        return {v.x * right.x + v.y * up.x + v.z * at.x, v.x * right.y + v.y * up.y + v.z * at.y,
                v.x * right.z + v.y * up.z + v.z * at.z};
    }
};

// The joints' world positions at time t: each joint turned about x by its
// angle between the two keys around t and moved by its offset, under its
// parent; rotations about one axis interpolate linearly in the angle.
std::vector<V3> expectedJoints(double t)
{
    const double step = figureWalkDuration / (figureWalkKeys - 1);
    int key = static_cast<int>(std::floor(t / step));
    if (key >= figureWalkKeys - 1) key = figureWalkKeys - 2;
    const double u = (t - key * step) / step;
    std::vector<M> world(figureJointCount);
    std::vector<V3> joints;
    for (int j = 0; j < figureJointCount; ++j)
    {
        const double a0 = figureWalkAngles[j][key], a1 = figureWalkAngles[j][key + 1];
        const double a = (a0 + (a1 - a0) * u) * M_PI / 180.0;
        V3 offset = {figureJointOffsets[j][0], figureJointOffsets[j][1], figureJointOffsets[j][2]};
        if (j == 0)
            offset.y += figureWalkBob[key] + (figureWalkBob[key + 1] - figureWalkBob[key]) * u;
        const M local = {
            {1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}, offset};
        const int parent = figureJointParents[j];
        if (parent < 0)
            world[j] = local;
        else
        {
            const M& p = world[parent];
            world[j] = {p.turn(local.right), p.turn(local.up), p.turn(local.at),
                        p.apply(local.pos)};
        }
        joints.push_back(world[j].pos);
    }
    return joints;
}

// "joint N: x y z" lines of the viewer's report.
std::vector<V3> reportedJoints(const std::string& out)
{
    std::vector<V3> joints;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        int index;
        V3 p;
        if (std::sscanf(line.c_str(), " joint %d: %lf %lf %lf", &index, &p.x, &p.y, &p.z) == 4 &&
            index == static_cast<int>(joints.size()))
            joints.push_back(p);
    }
    return joints;
}

class AnimatedFigure : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = fs::temp_directory_path() / ("animfigure_test_" + std::to_string(getpid()));
        std::string error;
        built_.status = testsupport::WriteCachedDataSet(dir_, error) ? 0 : 1;
        built_.out = error;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static Result play(double time, int frames)
    {
        char t[32];
        std::snprintf(t, sizeof(t), "%.4f", time);
        return run("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                   std::string(buildpaths::viewer) + " --frames " + std::to_string(frames) +
                   " --quiet --joints --anim " + (dir_ / animatedFigureAnimationFile).string() +
                   " --anim-time " + t + " " + (dir_ / animatedFigureFile).string());
    }

    static inline fs::path dir_;
    static inline Result built_;
};

TEST_F(AnimatedFigure, JointsFollowTheWalkAtTwoTimes)
{
    ASSERT_EQ(built_.status, 0) << built_.out;
    // One frame at 0.3 s; then 0.6 s reached as 0.55 s plus three more frames
    // of a sixtieth of a second.
    const struct
    {
        double start;
        int frames;
        double shown;
    } cases[] = {{0.3, 1, 0.3}, {0.55, 4, 0.6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        const Result r = play(c.start, c.frames);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<V3> got = reportedJoints(r.out);
        const std::vector<V3> want = expectedJoints(c.shown);
        ASSERT_EQ(got.size(), want.size()) << r.out;
        for (std::size_t j = 0; j < want.size(); ++j)
        {
            EXPECT_NEAR(got[j].x, want[j].x, 2e-3) << "joint " << j;
            EXPECT_NEAR(got[j].y, want[j].y, 2e-3) << "joint " << j;
            EXPECT_NEAR(got[j].z, want[j].z, 2e-3) << "joint " << j;
        }
    }
}

TEST_F(AnimatedFigure, AnAnimationFileThatIsNotOneIsRefused)
{
    ASSERT_EQ(built_.status, 0) << built_.out;
    const Result r =
        run("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(buildpaths::viewer) +
            " --frames 1 --quiet --anim " + (dir_ / animatedFigureFile).string() + " " +
            (dir_ / animatedFigureFile).string());
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("walker.dff"), std::string::npos) << r.out;
}
} // namespace
}  // namespace animatedfigure_test
