// The builder's material-effects model through the viewer, drawn with its
// effects and without them: each cube changes the way its effect should, and
// nothing around the cubes changes.
#include "tools/databuilder/effectsmodel.h"
#include "tools/databuilder/samples.h"

#include "toolrun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace effectsmodel_test {

namespace
{
using namespace toolrun;

struct Span
{
    long pixels = 0, changed = 0;
    double meanChange = 0; // per channel, with effects minus without
};

TEST(EffectsModel, EachEffectChangesItsOwnCubeOnly)
{
    DataSet set("effects_test");
    ASSERT_EQ(set.built().status, 0) << set.built().out;
    const std::string files =
        set.file(databuilder::sampleTexturesFile) + " " + set.file(databuilder::effectsModelFile);
    // Seen from above the row's front: the camera's light, which lights the
    // bump map, then falls on the faces at a slant.
    Image with, without;
    for (auto [image, extra] : {std::pair{&with, ""}, std::pair{&without, " --no-effects"}})
    {
        const fs::path png = set.dir() / (image == &with ? "with.png" : "without.png");
        const Result r = viewer("--quiet --frames 2 --yaw 0 --pitch 30" + std::string(extra) +
                                " --png " + png.string() + " " + files);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(readPng(png, *image));
    }
    ASSERT_EQ(with.width, without.width);

    // The cubes are the columns where the plain frame is not the clear colour.
    const Rgb clear = without.at(0, 0);
    std::vector<std::pair<int, int>> columns;
    for (int x = 0; x < without.width; ++x)
    {
        bool model = false;
        for (int y = 0; y < without.height && !model; ++y)
            model = !(without.at(x, y) == clear);
        if (model && (columns.empty() || columns.back().second != x))
            columns.push_back({x, x + 1});
        else if (model)
            columns.back().second = x + 1;
    }
    ASSERT_EQ(columns.size(), 3u) << "the cubes stand apart";

    long leaks = 0;
    std::vector<Span> spans(3);
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x)
        {
            const Rgb a = with.at(x, y), b = without.at(x, y);
            if (b == clear)
            {
                leaks += !(a == b);
                continue;
            }
            for (std::size_t s = 0; s < 3; ++s)
                if (x >= columns[s].first && x < columns[s].second)
                {
                    ++spans[s].pixels;
                    spans[s].changed += std::abs(a.sum() - b.sum()) > 9;
                    spans[s].meanChange += (a.sum() - b.sum()) / 3.0;
                }
        }
    EXPECT_EQ(leaks, 0) << "pixels changed around the cubes";
    for (Span& s : spans)
    {
        ASSERT_GT(s.pixels, 1000);
        s.meanChange /= static_cast<double>(s.pixels);
    }
    // Screen x grows toward world -x: from the left, the dual texture (a
    // multiply, darker), the bump map (light and shade along the bricks'
    // edges, no brighter or darker overall) and the environment map (added,
    // brighter).
    EXPECT_LT(spans[0].meanChange, -20.0);
    EXPECT_GT(spans[1].changed, spans[1].pixels / 8);
    EXPECT_LT(std::abs(spans[1].meanChange), 10.0);
    EXPECT_GT(spans[2].meanChange, 20.0);
    EXPECT_EQ(spans[2].changed, spans[2].pixels) << "every pixel of the cube reflects";
}

} // namespace
}  // namespace effectsmodel_test
