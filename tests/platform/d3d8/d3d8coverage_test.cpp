// Triangle coverage: the rows found with edge values in vector lanes (four or
// eight columns to a register) and the rows found by stepping edge bounds are
// the same, and all are exactly the pixel centres that the edge functions
// with the top-left rule cover.
#include "platform/d3d8/d3d8coverage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

using d3d8::coverage::i64;

struct Row
{
    i64 y, lo, hi;
    bool operator==(const Row&) const = default;
};

struct Tri
{
    i64 X[3], Y[3]; // 1/256 pixel, any winding
};

// Clockwise on the screen (positive area), as the rasteriser hands them;
// false for a degenerate triangle.
bool orient(Tri& t)
{
    const i64 area = (t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (t.X[2] - t.X[0]) * (t.Y[1] - t.Y[0]);
    if (area == 0) return false;
    if (area < 0)
    {
        std::swap(t.X[1], t.X[2]);
        std::swap(t.Y[1], t.Y[2]);
    }
    return true;
}

// Every pixel centre tested on its own: inside edge a -> b when
// (xb - xa)(py - ya) - (yb - ya)(px - xa) > 0, or == 0 on a top edge
// (horizontal, pointing right) or a left edge (pointing up the screen).
std::vector<Row> bruteForce(const Tri& t, i64 x0, i64 x1, i64 y0, i64 y1)
{
    std::vector<Row> rows;
    for (i64 y = y0; y <= y1; ++y)
    {
        i64 lo = 0, hi = -1;
        for (i64 x = x0; x <= x1; ++x)
        {
            bool in = true;
            for (int k = 0; k < 3 && in; ++k)
            {
                const i64 xa = t.X[k], ya = t.Y[k], xb = t.X[(k + 1) % 3], yb = t.Y[(k + 1) % 3];
                const i64 e = (xb - xa) * (y * 256 - ya) - (yb - ya) * (x * 256 - xa);
                const bool top = ya == yb && xb > xa;
                const bool left = yb < ya;
                in = e > 0 || (e == 0 && (top || left));
            }
            if (in)
            {
                if (hi < lo) lo = x;
                hi = x;
            }
        }
        if (hi >= lo) rows.push_back({y, lo, hi});
    }
    return rows;
}

struct Window
{
    i64 x0, x1, y0, y1;
};

// The bounding box of the covered centres, cut to a limit.
Window box(const Tri& t, const Window& limit)
{
    using d3d8::coverage::ceilDiv;
    using d3d8::coverage::floorDiv;
    const i64 minX = std::min({t.X[0], t.X[1], t.X[2]}), maxX = std::max({t.X[0], t.X[1], t.X[2]});
    const i64 minY = std::min({t.Y[0], t.Y[1], t.Y[2]}), maxY = std::max({t.Y[0], t.Y[1], t.Y[2]});
    return {std::max(ceilDiv(minX, 256), limit.x0), std::min(floorDiv(maxX, 256), limit.x1),
            std::max(ceilDiv(minY, 256), limit.y0), std::min(floorDiv(maxY, 256), limit.y1)};
}

std::vector<Row> walk(const Tri& t, const Window& w)
{
    std::vector<Row> rows;
    d3d8::coverage::walkRows(t.X, t.Y, w.x0, w.x1, w.y0, w.y1,
                             [&](i64 y, i64 lo, i64 hi) { rows.push_back({y, lo, hi}); });
    return rows;
}

std::vector<Row> lanes(const Tri& t, const Window& w)
{
    std::vector<Row> rows;
    d3d8::coverage::laneRows(t.X, t.Y, w.x0, w.x1, w.y0, w.y1,
                             [&](i64 y, i64 lo, i64 hi) { rows.push_back({y, lo, hi}); });
    return rows;
}

[[gnu::target("avx2")]] void runLanes8(const int X[3], const int Y[3], const Window& w,
                                       std::vector<Row>& rows)
{
    d3d8::coverage::laneRows8(X, Y, int(w.x0), int(w.x1), int(w.y0), int(w.y1),
                              [&](int y, int lo, int hi) { rows.push_back({y, lo, hi}); });
}

// The eight-column lanes where the processor has them.
bool lanes8(const Tri& t, const Window& w, std::vector<Row>& rows)
{
    if (!__builtin_cpu_supports("avx2") || w.x1 - w.x0 >= 8) return false;
    const int X[3] = {int(t.X[0]), int(t.X[1]), int(t.X[2])};
    const int Y[3] = {int(t.Y[0]), int(t.Y[1]), int(t.Y[2])};
    runLanes8(X, Y, w, rows);
    return true;
}

constexpr Window kEverything{-(1 << 22), 1 << 22, -(1 << 22), 1 << 22};

// Both ways against the brute force, lanes only where they fit.
void check(Tri t, const Window& limit, const char* what)
{
    if (!orient(t)) return;
    const Window w = box(t, limit);
    if (w.x0 > w.x1 || w.y0 > w.y1) return;
    const std::vector<Row> expected = bruteForce(t, w.x0, w.x1, w.y0, w.y1);
    EXPECT_EQ(walk(t, w), expected) << what;
    if (d3d8::coverage::lanesFit(t.X, t.Y, w.x0, w.x1))
    {
        EXPECT_EQ(lanes(t, w), expected) << what;
        std::vector<Row> rows;
        if (lanes8(t, w, rows))
        {
            EXPECT_EQ(rows, expected) << what << " (eight columns)";
        }
    }
}

TEST(Coverage, RandomSmallTrianglesMatchEveryPixelTested)
{
    std::mt19937 random(11);
    // Positions on the 1/256 grid, on whole and half pixels often, so that
    // centres fall exactly on edges.
    std::uniform_int_distribution<int> cell(-40, 40), fraction(0, 255), pick(0, 3);
    std::uniform_int_distribution<int> size(1, 24 * 256);
    auto coordinate = [&](i64 base)
    {
        switch (pick(random))
        {
            case 0:
                return base;
            case 1:
                return base + 128;
            default:
                return base + fraction(random);
        }
    };
    for (int n = 0; n < 8000; ++n)
    {
        const i64 cx = i64(cell(random)) * 256, cy = i64(cell(random)) * 256;
        Tri t;
        for (int k = 0; k < 3; ++k)
        {
            t.X[k] = coordinate(cx + (size(random) / 256) * 256 * (k == 1));
            t.Y[k] = coordinate(cy + (size(random) / 256) * 256 * (k == 2));
            if (n % 3 == 0) t.X[k] = cx + size(random) - 12 * 256;
        }
        check(t, kEverything, "random");
        // Band and scissor limits cut rows and columns off.
        check(t, {cx / 256 - 2, cx / 256 + 3, cy / 256 + 1, cy / 256 + 4}, "limited");
    }
}

TEST(Coverage, TopLeftRuleOnSharedEdgesAndCentresOnEdges)
{
    // Axis-aligned and diagonal edges through pixel centres, both windings,
    // both triangles of each square: a pixel is covered once or not at all.
    for (i64 s : {256, 3 * 256, 4 * 256, 7 * 256 + 128, 16 * 256})
        for (i64 ox : {0, 128, 64})
        {
            const Tri a{{ox, ox + s, ox}, {0, 0, s}}, b{{ox + s, ox + s, ox}, {0, s, s}};
            const Tri c{{ox, ox + s, ox + s}, {0, 0, s}}, d{{ox, ox + s, ox}, {0, s, s}};
            for (const auto& pair : {std::pair{a, b}, std::pair{c, d}})
            {
                check(pair.first, kEverything, "first half");
                check(pair.second, kEverything, "second half");
                Tri p = pair.first, q = pair.second;
                ASSERT_TRUE(orient(p) && orient(q));
                // The union is the whole square's centres, each once.
                const Window w = box(p, kEverything), v = box(q, kEverything);
                std::vector<int> hits(64 * 64, 0);
                for (const auto& [t, win] : {std::pair{p, w}, std::pair{q, v}})
                    for (const Row& r : walk(t, win))
                        for (i64 x = r.lo; x <= r.hi; ++x)
                            ++hits[std::size_t(r.y * 64 + x)];
                const i64 first = (ox + 255) / 256, end = (ox + s + 255) / 256;
                for (i64 y = 0; y < 64; ++y)
                    for (i64 x = 0; x < 64; ++x)
                    {
                        const bool inside = x >= first && x < end && y >= 0 && y < s / 256 + (s % 256 != 0);
                        EXPECT_EQ(hits[std::size_t(y * 64 + x)], inside ? 1 : 0)
                            << "size " << s << " offset " << ox << " at " << x << "," << y;
                    }
            }
        }
}

TEST(Coverage, LanesTakeTrianglesUpToTheirLimitsExactly)
{
    using d3d8::coverage::kLaneExtent;
    // Widths of 16 columns fit, 17 do not; extents below 2^14 fit.
    const Tri narrow{{0, 15 * 256, 0}, {0, 0, 63 * 256}};
    EXPECT_TRUE(d3d8::coverage::lanesFit(narrow.X, narrow.Y, 0, 15));
    EXPECT_FALSE(d3d8::coverage::lanesFit(narrow.X, narrow.Y, 0, 16));
    const Tri tall{{0, 256, 0}, {0, 0, kLaneExtent}};
    EXPECT_FALSE(d3d8::coverage::lanesFit(tall.X, tall.Y, 0, 1));
    // The largest edge values lanes meet: a long thin sliver and a nearly
    // full 16-pixel-wide triangle of the largest extent, far from the origin,
    // cut to the columns lanes take.
    const i64 far = 1000000 * 256, m = kLaneExtent - 1;
    const Tri cases[] = {
        {{far, far + 15 * 256 + 255, far + 3}, {far, far + m, far + m}},
        {{far + 5, far + m, far + 7}, {far - m + 1, far, far + 1}},
        {{-far, -far + 4000, -far + 2 * 256}, {-far + m, -far, -far + 17}},
        {{far, far + 16 * 256 - 1, far + 16 * 256 - 1}, {far, far, far + m}},
    };
    for (const Tri& t : cases)
    {
        Tri o = t;
        ASSERT_TRUE(orient(o));
        Window w = box(o, kEverything);
        w.x1 = std::min(w.x1, w.x0 + 15);
        ASSERT_TRUE(d3d8::coverage::lanesFit(o.X, o.Y, w.x0, w.x1));
        const std::vector<Row> expected = bruteForce(o, w.x0, w.x1, w.y0, w.y1);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(lanes(o, w), expected);
        EXPECT_EQ(walk(o, w), expected);
        // The same at the eight-column limit.
        Window w8 = w;
        w8.x1 = std::min(w.x1, w.x0 + 7);
        std::vector<Row> rows;
        if (lanes8(o, w8, rows))
        {
            EXPECT_EQ(rows, bruteForce(o, w8.x0, w8.x1, w8.y0, w8.y1));
        }
    }
}

TEST(Coverage, HugeAndThinTrianglesWalkExactly)
{
    // Beyond the lanes' extent: a screen-sized triangle and needles, checked
    // against every centre of a window.
    const Tri cases[] = {
        {{-300000, 400000, -1000}, {-2000, 1000, 500000}},
        {{10, 200000, 11}, {10, 10, 257}},
        {{3 * 256, 3 * 256 + 1, 3 * 256 - 2}, {-100000, 100000, 100000}},
        {{-(i64(1) << 28), i64(1) << 28, 0}, {-(i64(1) << 28), -(i64(1) << 28), i64(1) << 28}},
    };
    for (const Tri& t : cases)
        check(t, {-20, 60, -20, 60}, "huge");
}

} // namespace
