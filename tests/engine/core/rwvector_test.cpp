/*
 * Tests the engine's vector math: square roots from tables, normalizing, matrix transforms,
 * bounding boxes and the lifetime of the tables. Roots are held to a relative error of 1.3e-4,
 * with exact results expected at chosen points. Transforms go through replaceable function
 * pointers, and the tuned batch versions are measured against the portable ones. Most tests need a
 * started engine because opening it builds the tables; the last one runs that cycle itself.
 */
#include "engine/core/rwvector.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using VectorMath = StartedEngine;

// An empty error record reads as plugin 0 with rwERRNOERROR, so both fields are checked.
void expectNoError()
{
    const RwError e = takeError();
    EXPECT_EQ(e.pluginID, 0);
    EXPECT_EQ(static_cast<RwUInt32>(e.errorCode), rwERRNOERROR);
}

// The rows are neither of unit length nor at right angles, so a transform that assumes a pure
// rotation would give wrong numbers here.
RwMatrix sampleMatrix()
{
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    m.right = RwV3d{0.5f, 2.0f, -1.0f};
    m.up = RwV3d{1.5f, -0.25f, 3.0f};
    m.at = RwV3d{-2.0f, 0.75f, 1.25f};
    m.pos = RwV3d{10.0f, -20.0f, 30.0f};
    // The rows were written directly, after the matrix had been set up as identity. This call
    // tells the engine that what it noted about the identity no longer holds.
    RwMatrixMarkChanged(&m);
    return m;
}

TEST_F(VectorMath, TableRootsAreExactAtSamplePoints)
{
    struct Case
    {
        RwReal x, sqrt, invSqrt;
    };
    // Zero gives zero for both roots, so the inverse root of zero is a finite, defined value.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f},  {4.0f, 2.0f, 0.5f},
        {25.0f, 5.0f, 0.2f}, {16.0f, 4.0f, 0.25f},
        {0.25f, 0.5f, 2.0f}, {2.25f, 1.5f, 1.0f / 1.5f},
        {0.0f, 0.0f, 0.0f},  {1048576.0f, 1024.0f, 1.0f / 1024.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(RwMathSqrt(c.x), c.sqrt);
        // 1/5 and 1/1.5 have no exact binary form, so they get the table's tolerance. The other
        // expected inverses are powers of two or zero and must match exactly.
        if (c.x == 25.0f || c.x == 2.25f)
            EXPECT_NEAR(RwMathInvSqrt(c.x), c.invSqrt, c.invSqrt * 1.3e-4f);
        else
            EXPECT_EQ(RwMathInvSqrt(c.x), c.invSqrt);
    }
}

TEST_F(VectorMath, TableRootsStayWithinTheirRelativeErrorEverywhere)
{
    double worstSqrt = 0.0;
    double worstInv = 0.0;
    for (int i = 0; i <= 20000; ++i)
    {
        // Spaces the samples by a constant factor from 0.001 to 1000, so that small and large
        // values are covered equally: i = 10000 gives 0.001 * 1000 = 1.
        const RwReal x = static_cast<RwReal>(1e-3 * std::pow(1e6, i / 20000.0));
        const double s = std::sqrt(static_cast<double>(x));
        worstSqrt = std::max(worstSqrt, std::fabs(RwMathSqrt(x) - s) / s);
        // The relative error divides by the true value 1/s, which is the same as multiplying by s.
        worstInv = std::max(worstInv, std::fabs(RwMathInvSqrt(x) - 1.0 / s) * s);
    }
    EXPECT_LE(worstSqrt, 1.3e-4);
    EXPECT_LE(worstInv, 1.3e-4);
}

TEST_F(VectorMath, NormalizeReturnsTheLengthAndScalesToUnit)
{
    const RwV3d in{3.0f, 4.0f, 0.0f};
    RwV3d out;
    EXPECT_EQ(RwV3dNormalize(&out, &in), 5.0f);
    // The length of 5 is exact, but the scaled components carry the relative error of the table.
    EXPECT_NEAR(out.x, 0.6f, 0.6f * 1.3e-4f);
    EXPECT_NEAR(out.y, 0.8f, 0.8f * 1.3e-4f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(RwV3dLength(&in), 5.0f);
    expectNoError();

    // In place.
    RwV3d v{0.0f, 0.0f, -2.0f};
    // Input and output may be the same vector.
    EXPECT_EQ(RwV3dNormalize(&v, &v), 2.0f);
    EXPECT_EQ(v.z, -1.0f);
}

TEST_F(VectorMath, NormalizingZeroRecordsTheErrorAndGivesZero)
{
    const RwV3d zero{0.0f, 0.0f, 0.0f};
    // Starts from values other than zero, so the zeros below must have been written by the call.
    RwV3d out{7.0f, 7.0f, 7.0f};
    EXPECT_EQ(RwV3dNormalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    RwError e = takeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, 25);

    const RwV2d zero2{0.0f, 0.0f};
    RwV2d out2{1.0f, 1.0f};
    EXPECT_EQ(RwV2dNormalize(&out2, &zero2), 0.0f);
    EXPECT_EQ(out2.x, 0.0f);
    e = takeError();
    EXPECT_EQ(e.pluginID, 1);
    EXPECT_EQ(e.errorCode, 25);

    // The quick form is silent.
    out = RwV3d{1.0f, 1.0f, 1.0f};
    EXPECT_EQ(RwV3dNormalizeQuick(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    // Relies on takeError above having removed the error of the two-dimensional case.
    expectNoError();
}

TEST_F(VectorMath, QuickNormalizeReturnsTheReciprocalLength)
{
    const RwV3d in{0.0f, 0.0f, 4.0f};
    RwV3d out;
    // The quick form returns 1/length, here 1/4, where RwV3dNormalize returns the length itself.
    EXPECT_EQ(RwV3dNormalizeQuick(&out, &in), 0.25f);
    EXPECT_EQ(out.z, 1.0f);

    const RwV2d in2{3.0f, 4.0f};
    RwV2d out2;
    EXPECT_EQ(RwV2dNormalize(&out2, &in2), 5.0f);
    EXPECT_NEAR(out2.y, 0.8f, 1e-4f);
}

TEST_F(VectorMath, TransformsApplyRowsAndPosition)
{
    const RwMatrix m = sampleMatrix();
    const RwV3d p{1.0f, 2.0f, 3.0f};
    // x right + y up + z at (+ pos)
    const RwV3d expectedVector{0.5f + 3.0f - 6.0f, 2.0f - 0.5f + 2.25f, -1.0f + 6.0f + 3.75f};
    RwV3d out;
    RwV3dTransformVector(&out, &p, &m);
    EXPECT_FLOAT_EQ(out.x, expectedVector.x);
    EXPECT_FLOAT_EQ(out.y, expectedVector.y);
    EXPECT_FLOAT_EQ(out.z, expectedVector.z);
    // The vector result is (-2.5, 3.75, 8.75). A point also gets the position added, which makes
    // it (7.5, -16.25, 38.75).
    RwV3dTransformPoint(&out, &p, &m);
    EXPECT_FLOAT_EQ(out.x, expectedVector.x + 10.0f);
    EXPECT_FLOAT_EQ(out.y, expectedVector.y - 20.0f);
    EXPECT_FLOAT_EQ(out.z, expectedVector.z + 30.0f);

    // Batches, in place.
    RwV3d batch[3] = {p, p, {0.0f, 0.0f, 0.0f}};
    // With the same array as input and output, a transform must read all three components of an
    // element before it writes any of them.
    RwV3dTransformPoints(batch, batch, 3, &m);
    EXPECT_FLOAT_EQ(batch[1].y, expectedVector.y - 20.0f);
    EXPECT_EQ(batch[2].x, 10.0f);
    RwV3d vectors[2] = {p, p};
    RwV3dTransformVectors(vectors, vectors, 2, &m);
    EXPECT_FLOAT_EQ(vectors[1].z, expectedVector.z);

    // A count of zero writes nothing.
    RwV3d untouched{9.0f, 9.0f, 9.0f};
    RwV3dTransformPoints(&untouched, &p, 0, &m);
    EXPECT_EQ(untouched.x, 9.0f);
}

int installedCalls = 0;
// Forwards to the portable function, so the results stay right while the calls are counted.
RwV3d* countingPoints(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    ++installedCalls;
    return _rwV3dTransformPointsPortable(out, in, count, m);
}

TEST_F(VectorMath, InstalledTransformsAreCalledAndNullRestoresPortable)
{
    installedCalls = 0;
    ASSERT_TRUE(RwV3dSetTransformFunctions(nullptr, countingPoints, nullptr, nullptr));
    const RwMatrix m = sampleMatrix();
    RwV3d v{1.0f, 1.0f, 1.0f};
    RwV3dTransformPoints(&v, &v, 1, &m);
    // Single points have a pointer of their own, which was passed as null and so stays portable.
    // The counter must not move.
    RwV3dTransformPoint(&v, &v, &m);
    EXPECT_EQ(installedCalls, 1);
    EXPECT_EQ(_rwVectorGlobals()->transformPoint, _rwV3dTransformPointPortable);

    RwV3dSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(_rwVectorGlobals()->transformPoints, _rwV3dTransformPointsPortable);
}

TEST_F(VectorMath, TunedBatchTransformsAgreeWithThePortableOnes)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    RwMatrix m = sampleMatrix();
    m.flags = 0xffffffffu;                  // whatever the spare words hold must not matter
    m.pad1 = m.pad2 = m.pad3 = 0x7f800001u; // a NaN pattern
    // 257 is one more than a multiple of 2, 4, 8 or 16, so a routine that works in blocks has a
    // remainder to handle.
    std::vector<RwV3d> in(257);
    for (RwV3d& v : in)
        v = RwV3d{d(rng), d(rng), d(rng)};
    std::vector<RwV3d> a(in.size()), b(in.size());
    const RwInt32 n = static_cast<RwInt32>(in.size());
    // The vectors come first and the points second. The in-place check after the loop depends on
    // this order, as it compares with the points left in the portable result.
    for (int withPos = 0; withPos < 2; ++withPos)
    {
        if (withPos)
        {
            _rwV3dTransformPointsPortable(a.data(), in.data(), n, &m);
            RwV3dTransformPointsX87(b.data(), in.data(), n, &m);
        }
        else
        {
            _rwV3dTransformVectorsPortable(a.data(), in.data(), n, &m);
            RwV3dTransformVectorsX87(b.data(), in.data(), n, &m);
        }
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            // The tolerance grows with the result but has a floor: even a result of zero is
            // allowed 1e-6 * 401. Large terms can cancel to a small sum while their rounding
            // errors remain.
            const RwReal scale =
                1e-6f * (1.0f + std::fabs(a[i].x) + std::fabs(a[i].y) + std::fabs(a[i].z) + 400.0f);
            EXPECT_NEAR(a[i].x, b[i].x, scale);
            EXPECT_NEAR(a[i].y, b[i].y, scale);
            EXPECT_NEAR(a[i].z, b[i].z, scale);
        }
    }
    // In place, the last element untouched beyond its own three reals.
    std::vector<RwV3d> same = in;
    // A guard element beyond the count of 257. It must keep its values when the batch is
    // transformed in place.
    same.push_back(RwV3d{1.0f, 2.0f, 3.0f});
    RwV3dTransformPointsX87(same.data(), same.data(), n, &m);
    EXPECT_NEAR(same[5].x, a[5].x, 1e-3f);
    EXPECT_EQ(same.back().x, 1.0f);
}

TEST_F(VectorMath, BoxesHoldTheirPointsWithBoundsIncluded)
{
    // The extremes are spread over the three points, so no single point supplies a whole corner of
    // the box.
    const RwV3d points[] = {{1.0f, -2.0f, 3.0f}, {-4.0f, 5.0f, 0.0f}, {2.0f, 1.0f, -6.0f}};
    RwBBox box;
    ASSERT_EQ(RwBBoxCalculate(&box, points, 3), &box);
    EXPECT_EQ(box.sup.x, 2.0f);
    EXPECT_EQ(box.sup.y, 5.0f);
    EXPECT_EQ(box.sup.z, 3.0f);
    EXPECT_EQ(box.inf.x, -4.0f);
    EXPECT_EQ(box.inf.y, -2.0f);
    EXPECT_EQ(box.inf.z, -6.0f);

    struct Case
    {
        RwV3d p;
        RwBool inside;
    };
    // The bounds belong to the box: x = 2 and the lowest corner are inside, x = 2.001 is not.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 1},   {{2.0f, 0.0f, 0.0f}, 1}, {{-4.0f, -2.0f, -6.0f}, 1},
        {{2.001f, 0.0f, 0.0f}, 0}, {{0.0f, 5.5f, 0.0f}, 0}, {{0.0f, 0.0f, -6.5f}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RwBBoxContainsPoint(&box, &c.p), c.inside) << c.p.x << c.p.y << c.p.z;

    // Shrinks the box to one point, so both corners are equal.
    RwBBoxInitialize(&box, &points[0]);
    EXPECT_EQ(box.sup.x, 1.0f);
    EXPECT_EQ(box.inf.x, 1.0f);
    const RwV3d far{10.0f, -10.0f, 3.0f};
    RwBBoxAddPoint(&box, &far);
    EXPECT_EQ(box.sup.x, 10.0f);
    EXPECT_EQ(box.inf.y, -10.0f);
    // Both points have z = 3, so the box stays flat along that axis.
    EXPECT_EQ(box.inf.z, 3.0f);
}

// A plain TEST, because the body has to start and stop the engine itself.
TEST(VectorModule, TablesAreFreedWhenTheEngineStops)
{
    // Started and stopped twice: the open builds fresh tables each time and
    // the close gives them back (the sanitizer build checks for leaks).
    for (int round = 0; round < 2; ++round)
    {
        testdriver::reset();
        RwEngineSetDriver(testdriver::entry());
        int window = 0;
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 4096));
        ASSERT_TRUE(RwEngineOpen(&window));
        ASSERT_TRUE(RwEngineStart());
        // In the second round this would fail if the tables freed by the first close had not been
        // rebuilt.
        EXPECT_EQ(RwMathSqrt(4.0f), 2.0f);
        RwEngineStop();
        RwEngineClose();
        RwEngineDeinit();
    }
}
} // namespace
