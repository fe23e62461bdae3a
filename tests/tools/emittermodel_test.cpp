// The builder's particle model through the viewer: the sparks move on from
// frame to frame, from the seed in the file, so that a run repeats exactly.
#include "tools/databuilder/emittermodel.h"

#include "toolrun.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace emittermodel_test {

namespace
{
using namespace toolrun;

TEST(EmitterModel, SparksRiseFromThePedestalAndRepeatFromTheSeed)
{
    DataSet set("emitter_test");
    ASSERT_EQ(set.built().status, 0) << set.built().out;
    auto frame = [&](int frames, const char* name)
    {
        Image image;
        const fs::path png = set.dir() / name;
        const Result r = viewer("--quiet --frames " + std::to_string(frames) +
                                " --yaw 0 --pitch 10 --png " + png.string() + " " +
                                set.file(databuilder::emitterModelFile));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(readPng(png, image));
        return image;
    };
    // The first frame shows the emitter before any time has passed: no
    // sparks yet, only the pedestal.
    const Image first = frame(1, "first.png");
    const Image later = frame(30, "later.png");
    const Image again = frame(30, "again.png");
    const Image next = frame(31, "next.png");
    ASSERT_EQ(first.width, 640);
    ASSERT_EQ(later.width, 640);
    EXPECT_EQ(later.rgba, again.rgba) << "the same frames from the same seed";

    const Rgb clear = first.at(0, 0);
    int pedestalTop = first.height, pedestalBottom = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
            if (!(first.at(x, y) == clear))
            {
                pedestalTop = std::min(pedestalTop, y);
                pedestalBottom = std::max(pedestalBottom, y);
            }
    ASSERT_LT(pedestalTop, pedestalBottom);
    long above = 0, below = 0, moved = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
        {
            const bool changed = !(later.at(x, y) == first.at(x, y));
            above += changed && y < pedestalTop;
            below += changed && y > pedestalBottom;
            moved += !(next.at(x, y) == later.at(x, y));
        }
    EXPECT_GT(above, 100) << "sparks above the pedestal";
    EXPECT_EQ(below, 0) << "nothing under the pedestal";
    EXPECT_GT(moved, 50) << "one frame more moves the sparks";
}

} // namespace
}  // namespace emittermodel_test
