/*
 * Checks the triangle collision routines for a line, a sphere and a box against tables of small
 * cases. Each test hands a routine one query shape and three corners, then compares the returned 1
 * or 0 and, for the line and sphere, what came back through the output pointers. Those outputs are
 * preloaded with values that no case expects, -99 and -9, so a write that should not happen shows
 * up. Only the sphere tests run on the engine fixture; the others call their routines directly.
 */
#include "engine/world/rpcollprim.h"

#include "tests/support/enginefixture.h"

#include <gtest/gtest.h>

#include <array>

namespace rpcollprim_test {

namespace
{
using Triangle = std::array<RwV3d, 3>;

// The unit right triangle in the z = 0 plane, normal +z.
const Triangle unit = {RwV3d{0, 0, 0}, RwV3d{1, 0, 0}, RwV3d{0, 1, 0}};

// delta is the whole displacement from start, not a direction, and distance is the fraction of it
// used up at the hit: from z = 1 with delta z = -2, reaching z = 0 gives 0.5. Cases that miss
// ignore distance.
struct LineCase
{
    const char* what;
    RwV3d start;
    RwV3d delta;
    bool hit;
    float distance;
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of LineCase; without it a failure would show raw bytes instead of the case's
// name.
std::ostream& operator<<(std::ostream& out, const LineCase& c)
{
    return out << c.what;
}

class LineTriangle : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LineTriangle, DecidesAsTheToleranceSays)
{
    const LineCase& c = GetParam();
    float distance = -99.0f;
    const RwInt32 hit =
        RwCollisionLineTriangleTest(&c.start, &c.delta, &unit[0], &unit[1], &unit[2], &distance);
    EXPECT_EQ(hit, c.hit ? 1 : 0);
    if (c.hit)
        EXPECT_FLOAT_EQ(distance, c.distance);
    else
        EXPECT_EQ(distance, -99.0f); // untouched on a miss
}

// Only lines running against the normal hit, so the upward one misses although it crosses the
// triangle. Both ends of the line count, giving 0 and 1, while a reach of 0.9 from z = 1 stops
// short. A point slightly off an edge still hits: 0.000004 out is accepted and 0.0001 is not, nor
// on the long edge, where x + y = 1.0001.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineTriangle,
    ::testing::Values(
        LineCase{"down through the middle", {0.25f, 0.25f, 1}, {0, 0, -2}, true, 0.5f},
        LineCase{"up through the back", {0.25f, 0.25f, -1}, {0, 0, 2}, false, 0},
        LineCase{"parallel to the plane", {-1, 0.25f, 0}, {3, 0, 0}, false, 0},
        // det = -delta.z here: exactly 1e-8 is not enough, 2e-8 is.
        LineCase{"determinant 1e-8", {0.25f, 0.25f, 0.5e-8f}, {0, 0, -1e-8f}, false, 0},
        LineCase{"determinant 2e-8", {0.25f, 0.25f, 1e-8f}, {0, 0, -2e-8f}, true, 0.5f},
        LineCase{"through a corner", {0, 0, 1}, {0, 0, -2}, true, 0.5f},
        LineCase{"through the far corner", {1, 0, 1}, {0, 0, -2}, true, 0.5f},
        LineCase{"through the long edge", {0.5f, 0.5f, 1}, {0, 0, -2}, true, 0.5f},
        LineCase{"within the edge tolerance", {-0.000004f, 0.5f, 1}, {0, 0, -2}, true, 0.5f},
        LineCase{"beyond the edge tolerance", {-0.0001f, 0.5f, 1}, {0, 0, -2}, false, 0},
        LineCase{"beyond the long edge", {0.5f, 0.5001f, 1}, {0, 0, -2}, false, 0},
        LineCase{"ending on the triangle", {0.25f, 0.25f, 1}, {0, 0, -1}, true, 1.0f},
        LineCase{"starting on the triangle", {0.25f, 0.25f, 0}, {0, 0, -1}, true, 0.0f},
        LineCase{"ending short of it", {0.25f, 0.25f, 1}, {0, 0, -0.9f}, false, 0},
        LineCase{"starting past it", {0.25f, 0.25f, -0.01f}, {0, 0, -1}, false, 0},
        LineCase{"slanted", {0, 0, 1}, {0.5f, 0.5f, -2}, true, 0.5f}));

// Sphere ------------------------------------------------------------------------------

class SphereTriangle : public StartedEngine // the normal needs the vector module's tables
{
protected:
    // Resets both outputs first, so a member still at its preset afterwards was not written by
    // this call. Check normal and distance before calling again, since the next call overwrites
    // them.
    RwInt32 test(const Triangle& t, RwV3d centre, float radius)
    {
        const RwSphere sphere = {centre, radius};
        normal = {-9, -9, -9};
        distance = -99.0f;
        return RwCollisionSphereTriangleTest(&sphere, &t[0], &t[1], &t[2], &normal, &distance);
    }

    RwV3d normal;
    float distance;
};

// Distance is measured along the normal, so a centre behind the plane gives a negative value and
// still hits while its size is below the radius: z = -0.5 hits, z = -1.5 does not.
TEST_F(SphereTriangle, GivesTheSignedDistanceAndUnitNormal)
{
    const struct
    {
        RwV3d centre;
        bool hit;
        float distance;
    } cases[] = {{{0.25f, 0.25f, 0.5f}, true, 0.5f},
                 {{0.25f, 0.25f, -0.5f}, true, -0.5f},
                 {{0.25f, 0.25f, 0.99f}, true, 0.99f},
                 {{0.25f, 0.25f, 1.5f}, false, 0},
                 {{0.25f, 0.25f, -1.5f}, false, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(test(unit, c.centre, 1.0f), c.hit ? 1 : 0) << c.centre.z;
        if (!c.hit) continue;
        EXPECT_NEAR(distance, c.distance, 1e-3f) << c.centre.z;
        // Zero components stay zero however the normal is scaled, so they get a tight tolerance;
        // the scaled z is allowed 1e-3.
        EXPECT_NEAR(normal.x, 0.0f, 1e-6f);
        EXPECT_NEAR(normal.y, 0.0f, 1e-6f);
        EXPECT_NEAR(normal.z, 1.0f, 1e-3f);
    }

    // A slanted triangle: its normal is unit length whatever its size.
    const Triangle slanted = {RwV3d{0, 0, 0}, RwV3d{4, 0, 4}, RwV3d{0, 4, 0}};
    // The edges (4, 0, 4) and (0, 4, 0) have the cross product (-16, 0, 16), which scales to
    // (-0.7071, 0, 0.7071). The centre (1, 1, 1) lies in the plane, hence the distance of 0.
    ASSERT_EQ(test(slanted, {1, 1, 1}, 1.0f), 1);
    EXPECT_NEAR(normal.x, -0.70710678f, 1e-3f);
    EXPECT_NEAR(normal.y, 0.0f, 1e-6f);
    EXPECT_NEAR(normal.z, 0.70710678f, 1e-3f);
    EXPECT_NEAR(distance, 0.0f, 1e-5f);

    // Two radii off its plane, inside the span of its corners on every axis:
    // a miss, but the normal has been given.
    EXPECT_EQ(test(slanted, {1 - 1.41421356f, 1, 1 + 1.41421356f}, 1.0f), 0);
    EXPECT_NEAR(normal.x, -0.70710678f, 1e-3f);
    EXPECT_NEAR(normal.z, 0.70710678f, 1e-3f);
    // The centre is 0.7071 * 0.4142 + 0.7071 * 2.4142 = 2 from the plane, beyond the radius of 1.
    // Unlike the normal, distance is written only on a hit.
    EXPECT_EQ(distance, -99.0f);
}

TEST_F(SphereTriangle, DegenerateTrianglesNeverHit)
{
    // The sphere's centre lies on both shapes, so nearness cannot explain the miss; the corners
    // simply span no plane.
    const Triangle line = {RwV3d{0, 0, 0}, RwV3d{1, 1, 1}, RwV3d{2, 2, 2}};
    const Triangle point = {RwV3d{0.5f, 0.5f, 0.5f}, RwV3d{0.5f, 0.5f, 0.5f},
                            RwV3d{0.5f, 0.5f, 0.5f}};
    for (const Triangle& t : {line, point})
    {
        EXPECT_EQ(test(t, {0.5f, 0.5f, 0.5f}, 1.0f), 0);
        EXPECT_EQ(normal.x, -9.0f); // no plane, no normal
        EXPECT_EQ(distance, -99.0f);
    }
}

// Outside the triangle, the nearest edge or corner decides. By the slanted edge x + y = 100, the
// centre (50.6, 50.6) is 1.2 / 1.4142 = 0.85 away and hits, while (51, 51) is 1.41 away and
// misses. At (-0.8, -0.8) each axis is within the radius, but the corner is 1.13 away, so a check
// axis by axis would not be enough.
TEST_F(SphereTriangle, CornersEdgesAndRegionsBeyondThem)
{
    const Triangle big = {RwV3d{0, 0, 0}, RwV3d{100, 0, 0}, RwV3d{0, 100, 0}};
    const struct
    {
        const char* what;
        RwV3d centre;
        bool hit;
    } cases[] = {
        {"holds only a corner", {-0.5f, -0.5f, 0.1f}, true},
        {"beside an edge, off the corners", {50, -0.5f, 0.1f}, true},
        {"beside the slanted edge", {50.6f, 50.6f, 0.1f}, true},
        {"clear of an edge", {50, -1.5f, 0.1f}, false},
        {"clear of the slanted edge", {51, 51, 0.1f}, false},
        {"in a corner's region", {-0.8f, -0.8f, 0}, false},
        {"far along one axis", {300, 50, 0}, false},
        {"far below on one axis", {-300, 50, 0}, false},
        {"inside, touching the plane only", {10, 10, 0.999f}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test(big, c.centre, 1.0f), c.hit ? 1 : 0) << c.what;
}

// Box ---------------------------------------------------------------------------------

TEST(BoxTriangle, OverlapByCornersEdgesAndTheDiagonal)
{
    const RwBBox box = {RwV3d{1, 1, 1}, RwV3d{0, 0, 0}}; // sup, inf
    // Contact with the box's surface counts only for a corner: one at x = 1 overlaps, but an edge
    // running along a border or a triangle lying over the whole top face does not. The large
    // triangle at z = 0.5 has its corners and edges clear of the box, so it is found only where
    // the box's diagonal pierces it at (0.5, 0.5, 0.5).
    const struct
    {
        const char* what;
        Triangle t;
        bool overlap;
    } cases[] = {
        {"a corner inside", {{{0.5f, 0.5f, 0.5f}, {5, 5, 5}, {5, 6, 5}}}, true},
        {"last corner inside", {{{5, 5, 5}, {5, 6, 5}, {0.5f, 0.5f, 0.5f}}}, true},
        {"a corner on a face", {{{1, 0.5f, 0.5f}, {5, 5, 5}, {6, 5, 5}}}, true},
        {"all above sup.z", {{{-5, -5, 2}, {5, -5, 2}, {0, 5, 1.5f}}}, false},
        {"all left of inf.x", {{{-1, -5, -5}, {-2, 5, 5}, {-0.5f, 5, -5}}}, false},
        {"in the top face's plane, corners outside its rectangle",
         {{{-1, -1, 1}, {3, -1, 1}, {-1, 3, 1}}},
         false},
        {"an edge through the middle",
         {{{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {0.5f, 5, 0.5f}}},
         true},
        {"an edge grazing a face's border",
         {{{-1, 1, 0.5f}, {2, 1, 0.5f}, {0.5f, 5, 0.5f}}},
         false},
        {"across the middle, through the diagonal",
         {{{-5, -5, 0.5f}, {5, -5, 0.5f}, {0, 5, 0.5f}}},
         true},
        {"the same, wound the other way", {{{-5, -5, 0.5f}, {0, 5, 0.5f}, {5, -5, 0.5f}}}, true},
        // The plane x = y holds the diagonal from inf to sup; only the
        // diagonal chosen by the normal's signs crosses it.
        {"in a plane holding one diagonal", {{{-10, -10, -10}, {10, 10, -10}, {0, 0, 20}}}, true},
        {"plane through the box, triangle beside it",
         {{{1.5f, -5, 0.5f}, {-5, 5, 0.5f}, {-5, -5, 0.5f}}},
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RwCollisionBoxTriangleTest(&box, &c.t[0], &c.t[1], &c.t[2]), c.overlap ? 1 : 0)
            << c.what;
}

TEST(BoxTriangle, EdgeCrossingsInEveryDirection)
{
    // A thin sliver whose long edge runs through the box along each axis in
    // each direction, its other corners far outside: only the edge test can
    // find it (the diagonal misses a sliver off the box's middle).
    const RwBBox box = {RwV3d{3, 5, 7}, RwV3d{2, 4, 6}};
    // This point sits 0.2, 0.3 and 0.4 of the way from inf to sup on the three axes. The unequal
    // fractions keep it off the box's diagonals.
    const RwV3d centre = {2.2f, 4.3f, 6.4f};
    for (int axis = 0; axis < 3; ++axis)
        for (float direction : {1.0f, -1.0f})
        {
            // All three corners start at the centre and are then pushed 10 along the chosen axis,
            // a one way, b and c the other, so none is left inside the box. The pointers pick the
            // member to change, and a direction of -1 swaps the ends.
            RwV3d a = centre, b = centre, c = centre;
            float* pa = axis == 0 ? &a.x : axis == 1 ? &a.y : &a.z;
            float* pb = axis == 0 ? &b.x : axis == 1 ? &b.y : &b.z;
            float* pc = axis == 0 ? &c.x : axis == 1 ? &c.y : &c.z;
            *pa -= 10 * direction;
            *pb += 10 * direction;
            *pc += 10 * direction;
            // Offset c off the line, away from the box on another axis.
            float* side = axis == 0 ? &c.y : &c.x;
            *side += 0.001f;
            EXPECT_EQ(RwCollisionBoxTriangleTest(&box, &a, &b, &c), 1)
                << "axis " << axis << " direction " << direction;
            // Moved just outside the box on a third axis, it misses.
            const float shift = 0.7f;
            // The third axis is neither the sliver's own nor the one c was offset on. All three
            // corners move together, so the shape is unchanged: for a sliver along x, z goes from
            // 6.4 to 7.1, past sup.z = 7.
            float* third = axis == 2 ? &a.y : &a.z;
            float* thirdB = axis == 2 ? &b.y : &b.z;
            float* thirdC = axis == 2 ? &c.y : &c.z;
            *third += shift;
            *thirdB += shift;
            *thirdC += shift;
            EXPECT_EQ(RwCollisionBoxTriangleTest(&box, &a, &b, &c), 0)
                << "axis " << axis << " direction " << direction;
        }
}
} // namespace
}  // namespace rpcollprim_test
