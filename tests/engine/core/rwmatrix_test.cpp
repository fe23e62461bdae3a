/*
 * Exercises the engine's matrix operations against independent references: hand-worked numbers,
 * byte comparisons and a product computed in double. Small builders supply an identity or a
 * deliberately irregular matrix, the call under test changes it, and rows and flags are then
 * checked separately because the near-comparison ignores flags. The flags steer much of the
 * behaviour, since they select short cuts and inversion paths, so tests set them by hand before a
 * call. The stream tests assemble chunk bytes themselves, compare them with what the writer emits
 * and feed them to the reader, including damaged ones. Engine state such as the installed multiply
 * function is shared between calls, so a test that replaces it puts it back.
 */
#include "engine/core/rwmatrix.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwvector.h"
#include "platform/cpu/fpucontrol.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace rwmatrix_test {

namespace
{
using Matrices = StartedEngine;

RwMatrix identity()
{
    RwMatrix m;
    _rwMatrixSetIdentity(&m);
    return m;
}

// The rows are neither unit length nor orthogonal: right has squared length 5.25 and right dot up
// is 1. The determinant is 4.1875, so the matrix can still be inverted. Flags of 0 claim nothing
// about it, which keeps the identity and orthonormal paths out of play.
RwMatrix general()
{
    RwMatrix m = identity();
    m.right = RwV3d{2.0f, 0.5f, -1.0f};
    m.up = RwV3d{0.25f, 3.0f, 1.0f};
    m.at = RwV3d{-1.0f, 0.5f, 1.5f};
    m.pos = RwV3d{4.0f, -5.0f, 6.0f};
    m.flags = 0;
    return m;
}

// A tolerance of 0 demands equal values, though 0 and -0 still match. A NaN fails at every
// tolerance.
void expectV3dNear(const RwV3d& a, const RwV3d& b, RwReal tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares the four rows only. Flags and spare words are left out, so a test that cares about them
// must check them itself.
void expectMatrixNear(const RwMatrix& a, const RwMatrix& b, RwReal tolerance)
{
    expectV3dNear(a.right, b.right, tolerance);
    expectV3dNear(a.up, b.up, tolerance);
    expectV3dNear(a.at, b.at, tolerance);
    expectV3dNear(a.pos, b.pos, tolerance);
}

// The address of a temporary, for calls that take vectors by pointer.
const RwV3d* ptr(const RwV3d& v)
{
    // The temporary lives until the end of the full expression holding the call, so the pointer
    // may be used during that call but not kept.
    return &v;
}

// Stricter than the near-comparison: flags and spare words count, and 0 differs from -0. It
// therefore tells a straight copy from a recomputed product.
bool sameBytes(const RwMatrix& a, const RwMatrix& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Reference product in double: a applied first, then b.
RwMatrix referenceProduct(const RwMatrix& a, const RwMatrix& b)
{
    // Vectors are rows multiplied from the left, so x weighs b.right, y weighs b.up and z weighs
    // b.at. Only a position picks up b.pos; directions must not be translated. Rounding to RwReal
    // happens once, at the final cast.
    auto row = [&](const RwV3d& r, bool withPos)
    {
        const double x = r.x, y = r.y, z = r.z;
        return RwV3d{static_cast<RwReal>(x * b.right.x + y * b.up.x + z * b.at.x +
                                         (withPos ? b.pos.x : 0.0)),
                     static_cast<RwReal>(x * b.right.y + y * b.up.y + z * b.at.y +
                                         (withPos ? b.pos.y : 0.0)),
                     static_cast<RwReal>(x * b.right.z + y * b.up.z + z * b.at.z +
                                         (withPos ? b.pos.z : 0.0))};
    };
    // The flags stay those of an identity and do not describe the product, so the result serves
    // for comparing rows only.
    RwMatrix out = identity();
    out.right = row(a.right, false);
    out.up = row(a.up, false);
    out.at = row(a.at, false);
    out.pos = row(a.pos, true);
    return out;
}

TEST_F(Matrices, CreatedMatricesAreAlignedIdentities)
{
    RwMatrix* kept[3];
    // All three are held at once, so the alignment check sees three different addresses rather
    // than one block handed out again.
    for (RwMatrix*& m : kept)
    {
        m = RwMatrixCreate();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m) % 16, 0u);
        // The low two bits (3) mark the matrix as orthonormal and 0x20000 marks it as an identity.
        EXPECT_EQ(m->flags, 0x20003u);
        expectMatrixNear(*m, identity(), 0.0f);
    }
    for (RwMatrix* m : kept)
        EXPECT_TRUE(RwMatrixDestroy(m));
    RwReal tolerance[3];
    EXPECT_TRUE(RwMatrixGetTolerance(tolerance));
    EXPECT_EQ(tolerance[0], 0.01f);
    EXPECT_EQ(tolerance[1], 0.01f);
    EXPECT_EQ(tolerance[2], 0.01f);
}

TEST_F(Matrices, MultiplyTakesIdentityShortCutsWithFlags)
{
    const RwMatrix id = identity();
    RwMatrix g = general();
    g.flags = 0x40; // another bit rides along in a copy
    RwMatrix out;
    // The flags reveal the path taken: a copy keeps 0x40, whereas the product path combines the
    // flags with AND and would give 0x20003 & 0x40 = 0.
    RwMatrixMultiply(&out, &id, &g);
    EXPECT_TRUE(sameBytes(out, g));
    RwMatrixMultiply(&out, &g, &id);
    EXPECT_TRUE(sameBytes(out, g));

    // Without the identity bit the same values go through the product.
    RwMatrix plain = id;
    plain.flags = rwMATRIXTYPEORTHONORMAL;
    RwMatrixMultiply(&out, &plain, &g);
    expectMatrixNear(out, g, 0.0f);
    EXPECT_EQ(out.flags, rwMATRIXTYPEORTHONORMAL & 0x40u);
}

TEST_F(Matrices, MultiplyAppliesTheFirstOperandFirst)
{
    RwMatrix a = general();
    RwMatrix b = identity();
    // Replace discards what b held, and the translation joined afterwards acts after the rotation,
    // so b.pos ends as (1, 2, 3) unrotated.
    RwMatrixRotate(&b, ptr(RwV3d{0.0f, 1.0f, 0.0f}), 30.0f, rwCOMBINEREPLACE);
    RwMatrixTranslate(&b, ptr(RwV3d{1.0f, 2.0f, 3.0f}), rwCOMBINEPOSTCONCAT);
    // Gives the AND something to keep: 2 & 3 = 2. With the 0 from general() the flag check could
    // not tell AND from clearing.
    a.flags = 0x2;
    RwMatrix out;
    RwMatrixMultiply(&out, &a, &b);
    expectMatrixNear(out, referenceProduct(a, b), 1e-5f);
    EXPECT_EQ(out.flags, a.flags & b.flags);

    // A point through the product equals the point through a, then b.
    const RwV3d p{0.5f, -1.5f, 2.0f};
    RwV3d viaProduct, viaA, viaBoth;
    RwV3dTransformPoint(&viaProduct, &p, &out);
    RwV3dTransformPoint(&viaA, &p, &a);
    RwV3dTransformPoint(&viaBoth, &viaA, &b);
    expectV3dNear(viaProduct, viaBoth, 1e-4f);
}

TEST_F(Matrices, TunedMultiplyAgreesWithThePortableOne)
{
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    for (int i = 0; i < 100; ++i)
    {
        RwMatrix a, b;
        for (RwMatrix* m : {&a, &b})
        {
            m->right = RwV3d{d(rng), d(rng), d(rng)};
            m->up = RwV3d{d(rng), d(rng), d(rng)};
            m->at = RwV3d{d(rng), d(rng), d(rng)};
            m->pos = RwV3d{d(rng), d(rng), d(rng)};
            m->flags = 0x20003; // spare words that would be a denormal or NaN as reals
            m->pad1 = 1;
            // If a multiply took these words into its sums, NaN would spread into the rows and the
            // near-comparison would fail.
            m->pad2 = 0x7fc00000u;
            m->pad3 = 0xffffffffu;
        }
        RwMatrix portable, tuned;
        // Both routines are called directly, not through RwMatrixMultiply. Entries can reach 3 *
        // 100 + 10 = 310, where neighbouring floats lie about 3e-5 apart, so 1e-4 allows roughly
        // three steps of rounding difference.
        _rwMatrixMultiplyPortable(&portable, &a, &b);
        RwMatrixMultiplyX87(&tuned, &a, &b);
        expectMatrixNear(portable, tuned, 1e-4f);
    }

    // Installed, it serves RwMatrixMultiply; null puts the portable one back.
    ASSERT_TRUE(RwMatrixSetMultiplyFunction(RwMatrixMultiplyX87));
    EXPECT_EQ(_rwMatrixGlobals()->multiply, RwMatrixMultiplyX87);
    // Flags of 0 on both operands keep the identity short cut away, so the call has to reach the
    // installed function.
    RwMatrix a = general(), b = general(), out;
    RwMatrixMultiply(&out, &a, &b);
    expectMatrixNear(out, referenceProduct(a, b), 1e-4f);
    RwMatrixSetMultiplyFunction(nullptr);
    EXPECT_EQ(_rwMatrixGlobals()->multiply, _rwMatrixMultiplyPortable);
}

TEST_F(Matrices, RotateNinetyDegreesAboutZ)
{
    RwMatrix m = general();
    const RwV3d z{0.0f, 0.0f, 1.0f};
    // Starting from general() shows that replace drops the old rows and position. With row vectors
    // a positive quarter turn about z carries x to y and y to -x.
    ASSERT_EQ(RwMatrixRotate(&m, &z, 90.0f, rwCOMBINEREPLACE), &m);
    expectV3dNear(m.right, RwV3d{0.0f, 1.0f, 0.0f}, 1e-6f);
    expectV3dNear(m.up, RwV3d{-1.0f, 0.0f, 0.0f}, 1e-6f);
    expectV3dNear(m.at, RwV3d{0.0f, 0.0f, 1.0f}, 1e-6f);
    expectV3dNear(m.pos, RwV3d{0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(m.flags, 3u);

    // An axis of any length gives the same rotation.
    RwMatrix n = identity();
    RwMatrixRotate(&n, ptr(RwV3d{0.0f, 0.0f, 5.0f}), 90.0f, rwCOMBINEREPLACE);
    expectMatrixNear(n, m, 1e-5f);
}

TEST_F(Matrices, RotateConcatenatesOnEitherSideAndKeepsOrthonormalBits)
{
    const RwV3d axis{1.0f, 2.0f, -0.5f};
    RwMatrix r = identity();
    RwMatrixRotate(&r, &axis, 37.0f, rwCOMBINEREPLACE);

    RwMatrix base = general();
    // The flag value is 0x41. Concatenation ANDs it with the rotation's 3, leaving 1: the normal
    // bit survives and 0x40 is lost. The rows are not really unit length; the flag is taken as
    // given.
    base.flags = 0x40 | rwMATRIXTYPENORMAL;
    RwMatrix pre = base, post = base;
    RwMatrixRotate(&pre, &axis, 37.0f, rwCOMBINEPRECONCAT);
    RwMatrixRotate(&post, &axis, 37.0f, rwCOMBINEPOSTCONCAT);
    // Pre-concatenation applies the rotation before base, post-concatenation after it, hence the
    // swapped operands in the two references.
    expectMatrixNear(pre, referenceProduct(r, base), 1e-5f);
    expectMatrixNear(post, referenceProduct(base, r), 1e-5f);
    EXPECT_EQ(pre.flags, static_cast<RwUInt32>(rwMATRIXTYPENORMAL));
    EXPECT_EQ(post.flags, static_cast<RwUInt32>(rwMATRIXTYPENORMAL));

    // On an identity matrix either side is the rotation itself.
    RwMatrix id = identity();
    RwMatrixRotate(&id, &axis, 37.0f, rwCOMBINEPOSTCONCAT);
    EXPECT_TRUE(sameBytes(id, r));
}

TEST_F(Matrices, TranslateFlagsAndPosition)
{
    const RwV3d t{1.0f, 2.0f, 3.0f};
    RwMatrix m = identity();
    RwMatrixTranslate(&m, &t, rwCOMBINEREPLACE);
    // Moving the position ends the identity but leaves the rows orthonormal, so only 0x20000 is
    // dropped.
    EXPECT_EQ(m.flags, 3u);
    expectV3dNear(m.pos, t, 0.0f);

    // Replace forgets the old rows.
    m = general();
    RwMatrixTranslate(&m, &t, rwCOMBINEREPLACE);
    expectV3dNear(m.right, RwV3d{1.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(m.flags, 3u);

    // Pre-concatenation moves along the matrix's own rows.
    m = general();
    // Claims an identity that the rows contradict. The translation must still use the real rows,
    // and must drop the identity bit while keeping the type bit.
    m.flags = 0x20001;
    RwMatrixTranslate(&m, &t, rwCOMBINEPRECONCAT);
    const RwMatrix g = general();
    // Works out to (3.5, 3, 11.5). Adding t directly, as post-concatenation does, would give (5,
    // -3, 9).
    expectV3dNear(m.pos,
                  RwV3d{4.0f + 1 * g.right.x + 2 * g.up.x + 3 * g.at.x,
                        -5.0f + 1 * g.right.y + 2 * g.up.y + 3 * g.at.y,
                        6.0f + 1 * g.right.z + 2 * g.up.z + 3 * g.at.z},
                  1e-5f);
    EXPECT_EQ(m.flags, 1u);

    m = identity();
    RwMatrixTranslate(&m, &t, rwCOMBINEPOSTCONCAT);
    RwMatrixTranslate(&m, &t, rwCOMBINEPOSTCONCAT);
    expectV3dNear(m.pos, RwV3d{2.0f, 4.0f, 6.0f}, 0.0f);
    EXPECT_EQ(m.flags, 3u);
}

TEST_F(Matrices, ScaleOnEachSideClearsTheTypeFlags)
{
    const RwV3d s{2.0f, 3.0f, 4.0f};
    RwMatrix m = general();
    // Unlike a product, scaling clears only the type and identity bits, so 0x40 remains.
    m.flags = 0x40 | 0x20003;
    RwMatrixScale(&m, &s, rwCOMBINEREPLACE);
    expectV3dNear(m.right, RwV3d{2.0f, 0.0f, 0.0f}, 0.0f);
    expectV3dNear(m.up, RwV3d{0.0f, 3.0f, 0.0f}, 0.0f);
    expectV3dNear(m.at, RwV3d{0.0f, 0.0f, 4.0f}, 0.0f);
    expectV3dNear(m.pos, RwV3d{0.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(m.flags, 0x40u);

    const RwMatrix g = general();
    m = g;
    m.flags = 3;
    // Pre-scaling multiplies whole rows: up becomes three times itself, (0.75, 9, 3), and the
    // position is untouched.
    RwMatrixScale(&m, &s, rwCOMBINEPRECONCAT);
    expectV3dNear(m.up, RwV3d{g.up.x * 3, g.up.y * 3, g.up.z * 3}, 0.0f);
    expectV3dNear(m.pos, g.pos, 0.0f);
    EXPECT_EQ(m.flags, 0u);

    m = g;
    // Post-scaling multiplies by column, position included: at becomes (-2, 1.5, 6) and pos
    // becomes (8, -15, 24).
    RwMatrixScale(&m, &s, rwCOMBINEPOSTCONCAT);
    expectV3dNear(m.at, RwV3d{g.at.x * 2, g.at.y * 3, g.at.z * 4}, 0.0f);
    expectV3dNear(m.pos, RwV3d{g.pos.x * 2, g.pos.y * 3, g.pos.z * 4}, 0.0f);
}

TEST_F(Matrices, TransformCombinesWithShortCuts)
{
    const RwMatrix id = identity();
    RwMatrix g = general();
    RwMatrix h = general();
    // The extra rotation makes h differ from g, so that swapping the operands below changes the
    // product.
    RwMatrixRotate(&h, ptr(RwV3d{1.0f, 0.0f, 0.0f}), 45.0f, rwCOMBINEPOSTCONCAT);

    RwMatrix m = id;
    RwMatrixTransform(&m, &g, rwCOMBINEREPLACE);
    EXPECT_TRUE(sameBytes(m, g));
    m = id;
    RwMatrixTransform(&m, &g, rwCOMBINEPRECONCAT);
    EXPECT_TRUE(sameBytes(m, g));
    m = g;
    RwMatrixTransform(&m, &id, rwCOMBINEPOSTCONCAT);
    EXPECT_TRUE(sameBytes(m, g));

    m = g;
    RwMatrixTransform(&m, &h, rwCOMBINEPRECONCAT);
    expectMatrixNear(m, referenceProduct(h, g), 1e-4f);
    m = g;
    RwMatrixTransform(&m, &h, rwCOMBINEPOSTCONCAT);
    expectMatrixNear(m, referenceProduct(g, h), 1e-4f);
    EXPECT_EQ(m.flags, g.flags & h.flags);
}

TEST_F(Matrices, AnInvalidCombineFailsAndLeavesTheMatrix)
{
    const RwV3d v{1.0f, 2.0f, 3.0f};
    const RwMatrix other = general();
    // Covers the value just past the three valid modes, a negative one and one far outside.
    for (RwInt32 combine : {3, -1, 100})
    {
        SCOPED_TRACE(combine);
        RwMatrix m = general();
        const RwMatrix before = m;
        EXPECT_EQ(RwMatrixRotate(&m, &v, 10.0f, combine), nullptr);
        EXPECT_EQ(RwMatrixScale(&m, &v, combine), nullptr);
        EXPECT_EQ(RwMatrixTranslate(&m, &v, combine), nullptr);
        EXPECT_EQ(RwMatrixTransform(&m, &other, combine), nullptr);
        // A rejected mode must be noticed before anything is written; even the spare words have to
        // be unchanged after four failed calls.
        EXPECT_TRUE(sameBytes(m, before));
        const RwError e = takeError();
        EXPECT_EQ(e.pluginID, 0);
        EXPECT_EQ(static_cast<RwUInt32>(e.errorCode), 0x80000003u);
    }
}

TEST_F(Matrices, InvertByKind)
{
    // Translation only, orthonormal: the position is negated.
    RwMatrix t = identity();
    RwMatrixTranslate(&t, ptr(RwV3d{1.0f, -2.0f, 3.0f}), rwCOMBINEREPLACE);
    RwMatrix inv;
    RwMatrixInvert(&inv, &t);
    expectV3dNear(inv.pos, RwV3d{-1.0f, 2.0f, -3.0f}, 0.0f);
    EXPECT_EQ(inv.flags, 3u);

    // Identity is copied.
    const RwMatrix id = identity();
    RwMatrixInvert(&inv, &id);
    EXPECT_TRUE(sameBytes(inv, id));

    // Rotation and translation: the transpose path undoes the transform.
    RwMatrix rt = identity();
    RwMatrixRotate(&rt, ptr(RwV3d{1.0f, 1.0f, 0.0f}), 63.0f, rwCOMBINEREPLACE);
    RwMatrixTranslate(&rt, ptr(RwV3d{5.0f, 6.0f, 7.0f}), rwCOMBINEPOSTCONCAT);
    // The flags are 3 here, which is what allows the transpose in place of a full inversion; rows
    // that did not match the flag would give a wrong inverse.
    RwMatrixInvert(&inv, &rt);
    expectMatrixNear(referenceProduct(rt, inv), id, 1e-5f);

    // General matrix: adjugate over the determinant; flags 0.
    const RwMatrix g = general();
    RwMatrixInvert(&inv, &g);
    EXPECT_EQ(inv.flags, 0u);
    expectMatrixNear(referenceProduct(g, inv), id, 1e-5f);
    expectMatrixNear(referenceProduct(inv, g), id, 1e-5f);
}

TEST_F(Matrices, InvertOfASingularMatrixStaysFinite)
{
    for (RwReal zero : {0.0f, -0.0f})
    {
        // up is twice right, so the determinant vanishes: 1 * -6 + 2 * 0 + 3 * 2 = 0. Dividing by
        // it would fill the inverse with infinities or NaN.
        RwMatrix s = identity();
        s.right = RwV3d{1.0f, 2.0f, 3.0f};
        s.up = RwV3d{2.0f, 4.0f, 6.0f};
        s.at = RwV3d{0.0f, 1.0f, zero};
        s.flags = 0;
        ASSERT_EQ(std::fabs(RwMatrixDeterminant(&s)), 0.0f);
        RwMatrix inv;
        RwMatrixInvert(&inv, &s);
        for (RwReal v : {inv.right.x, inv.right.y, inv.right.z, inv.up.x, inv.up.y, inv.up.z,
                         inv.at.x, inv.at.y, inv.at.z})
            EXPECT_TRUE(std::isfinite(v));
        // The adjugate, undivided: first column is up x at.
        EXPECT_EQ(inv.right.x, 4.0f * zero - 6.0f * 1.0f);
    }
}

TEST_F(Matrices, OrthonormalizeKeepsTheBestRowAndSetsTheFlags)
{
    // The rows lean only slightly off the axes but have lengths near 2, 3 and 0.5, so both
    // normalising and straightening are needed.
    RwMatrix m = identity();
    m.right = RwV3d{2.0f, 0.1f, 0.0f};
    m.up = RwV3d{0.2f, 3.0f, 0.1f};
    m.at = RwV3d{0.0f, -0.1f, 0.5f};
    m.pos = RwV3d{1.0f, 2.0f, 3.0f};
    m.flags = 0x40;
    // Source and destination are the same matrix, so the call must not read rows it has already
    // overwritten.
    RwMatrixOrthonormalize(&m, &m);
    EXPECT_EQ(m.flags, 0x40u | 3u);
    EXPECT_LE(_rwMatrixNormalError(&m), 1e-6f);
    EXPECT_LE(RwMatrixOrthogonalError(&m), 1e-6f);
    // A value near +1 rather than -1 shows that the handedness was kept.
    EXPECT_NEAR(RwMatrixDeterminant(&m), 1.0f, 1e-3f);
    expectV3dNear(m.pos, RwV3d{1.0f, 2.0f, 3.0f}, 0.0f);

    // A zero row is rebuilt from the others.
    RwMatrix z = identity();
    z.right = RwV3d{0.0f, 0.0f, 0.0f};
    z.flags = 0;
    RwMatrix out;
    // Fills the reals with NaN and sets every flag bit, so a field left unwritten shows up. The
    // final flags of 3 must come from z, not from old contents of out.
    std::memset(&out, 0xff, sizeof(out));
    RwMatrixOrthonormalize(&out, &z);
    // up x at = (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
    expectV3dNear(out.right, RwV3d{1.0f, 0.0f, 0.0f}, 1e-4f);
    EXPECT_EQ(out.flags, 3u);

    // An identity-flagged matrix loses only the identity bit.
    RwMatrix id = identity();
    RwMatrixOrthonormalize(&id, &id);
    EXPECT_EQ(id.flags, 3u);
}

TEST_F(Matrices, UpdateFlagsMeasuresTheMatrix)
{
    struct Case
    {
        const char* name;
        RwMatrix m;
        RwUInt32 expected;
    };
    RwMatrix nearId = identity();
    // Still passes as an identity because the error is measured squared: 0.05 squared is 0.0025,
    // below 0.01, although 0.05 itself is not.
    nearId.pos = RwV3d{0.05f, 0.0f, 0.0f};
    RwMatrix moved = identity();
    moved.pos = RwV3d{1.0f, 0.0f, 0.0f};
    RwMatrix scaled = identity();
    scaled.right.x = 2.0f;
    RwMatrix sheared = identity();
    // The row has unit length, since 0.36 + 0.64 = 1, but its dot product with right is 0.6, so
    // only the normal bit is earned.
    sheared.up = RwV3d{0.6f, 0.8f, 0.0f};
    RwMatrix both = general();
    const Case cases[] = {
        {"identity within tolerance", nearId, 0x20003u},
        {"translated", moved, 3u},
        {"scaled", scaled, 2u},
        {"sheared unit rows", sheared, 1u},
        {"general", both, 0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RwMatrix m = c.m;
        m.flags = 0x40 | 0x20003; // stale bits go; other bits stay
        RwMatrixUpdateFlags(&m, nullptr);
        EXPECT_EQ(m.flags, 0x40u | c.expected);
    }
    // Own tolerances.
    RwMatrix m = scaled;
    // The slots are the normal, orthogonal and identity tolerances in that order. A limit of 10
    // accepts the right row of length 2, while 0 for identity refuses it, which gives 3.
    const RwReal loose[3] = {10.0f, 0.01f, 0.0f};
    RwMatrixUpdateFlags(&m, loose);
    EXPECT_EQ(m.flags, 3u);

    RwMatrixMarkChanged(&m);
    EXPECT_EQ(m.flags, 0u);
}

TEST_F(Matrices, DeterminantAndOrthogonalError)
{
    RwMatrix m = identity();
    m.right = RwV3d{2.0f, 0.0f, 0.0f};
    m.up = RwV3d{1.0f, 3.0f, 0.0f};
    m.at = RwV3d{0.0f, 1.0f, 4.0f};
    // The rows form a triangular matrix, so the determinant is the diagonal product 2 * 3 * 4 =
    // 24.
    EXPECT_FLOAT_EQ(RwMatrixDeterminant(&m), 24.0f);
    // (at.up)^2 + (at.right)^2 + (up.right)^2 = 9 + 0 + 4
    EXPECT_FLOAT_EQ(RwMatrixOrthogonalError(&m), 13.0f);
}

// Streams -----------------------------------------------------------------------------

std::vector<RwUInt8> bytesOf(const RwMemory& memory)
{
    // Takes over the block that closing the stream handed out: the bytes are copied before it is
    // freed, and memory.start must not be used afterwards.
    std::vector<RwUInt8> out(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return out;
}

using chunkbytes::put32;
using chunkbytes::putReal;

// A chunk 0x0d as the format describes it, with a struct of `structSize`
// bytes of which the first 52 are the matrix and the rest filler.
std::vector<RwUInt8> matrixChunk(const RwReal (&values)[12], RwUInt32 flags,
                                 RwUInt32 structSize = 52,
                                 RwUInt32 structStamp = chunkbytes::currentStamp)
{
    std::vector<RwUInt8> out;
    // The outer length counts the inner header as well: 12 + 52 = 64, and with its own 12 bytes
    // the chunk takes 76.
    chunkbytes::putHeader(out, 0x0d, 12 + structSize);
    chunkbytes::putHeader(out, 0x01, structSize, structStamp);
    std::vector<RwUInt8> body;
    for (RwReal v : values)
        putReal(body, v);
    put32(body, flags);
    // Cuts as well as pads. A size of 48 drops the flags word, and 60 appends eight filler bytes.
    body.resize(structSize, 0xee);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The bytes come in by value, so the buffer outlives the stream that reads from it.
// RwMatrixStreamRead expects to start at the struct header, hence the skip of the outer 12 bytes.
// With a null target the reader creates a matrix, which the caller must destroy.
RwMatrix* readMatrix(std::vector<RwUInt8> bytes, RwMatrix* into, std::size_t skipHeader = 12)
{
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a pointer.
    EXPECT_NE(s, nullptr);
    RwStreamSkip(s, static_cast<RwUInt32>(skipHeader));
    RwMatrix* result = RwMatrixStreamRead(s, into);
    RwStreamClose(s, nullptr);
    return result;
}

TEST_F(Matrices, IdentityChunkIsSeventySixBytesWithFlagsThree)
{
    const RwMatrix id = identity();
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(s, nullptr);
    // The reported size leaves out the outer header, so it is 64 although 76 bytes are written.
    EXPECT_EQ(RwMatrixStreamGetSize(&id), 64u);
    ASSERT_EQ(RwMatrixStreamWrite(&id, s), &id);
    RwMemory memory{nullptr, 0};
    RwStreamClose(s, &memory);
    const std::vector<RwUInt8> written = bytesOf(memory);
    const RwReal values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // The in-memory flags are 0x20003, but the identity bit does not go into the chunk.
    const std::vector<RwUInt8> expected = matrixChunk(values, 3);
    ASSERT_EQ(written.size(), 76u);
    EXPECT_EQ(written, expected);
}

TEST_F(Matrices, ChunkRoundTripsAndOrthonormalisesOnBothSides)
{
    RwMatrix m = identity();
    RwMatrixRotate(&m, ptr(RwV3d{0.3f, 1.0f, 0.2f}), 71.0f, rwCOMBINEREPLACE);
    RwMatrixTranslate(&m, ptr(RwV3d{10.0f, 20.0f, 30.0f}), rwCOMBINEPOSTCONCAT);
    m.flags |= 0x40;
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(RwMatrixStreamWrite(&m, s), nullptr);
    RwMemory memory{nullptr, 0};
    RwStreamClose(s, &memory);
    const std::vector<RwUInt8> bytes = bytesOf(memory);
    // Two headers of 12 bytes and twelve reals of 4 put the flags at 12 + 12 + 48 = 72, low byte
    // first. In memory they are 0x43, and masking leaves 3.
    EXPECT_EQ(bytes[72], 3); // flags & 3 only

    RwMatrix* read = readMatrix(bytes, nullptr);
    ASSERT_NE(read, nullptr);
    // Orthonormalised through the tables on the way out and in again.
    expectMatrixNear(*read, m, 1e-3f);
    expectV3dNear(read->pos, m.pos, 0.0f);
    EXPECT_EQ(read->flags, 3u);
    RwMatrixDestroy(read);
}

TEST_F(Matrices, ChunkReadTakesValuesAsStoredForOtherFlags)
{
    // up and at have a dot product of 3, although the stored flags claim orthogonal rows. The
    // reader neither measures nor corrects them, and it drops the identity bit.
    const RwReal values[12] = {2, 0, 0, 0, 1, 1, 0, 0, 3, 7, 8, 9};
    RwMatrix into = identity();
    ASSERT_EQ(readMatrix(matrixChunk(values, 0x20000 | 2), &into), &into);
    EXPECT_EQ(into.flags, 2u);
    expectV3dNear(into.up, RwV3d{0.0f, 1.0f, 1.0f}, 0.0f);
    expectV3dNear(into.pos, RwV3d{7.0f, 8.0f, 9.0f}, 0.0f);
}

TEST_F(Matrices, ChunkReadKeepsAMirrorStoredWithTheOrthonormalFlag)
{
    // Right-handed axes with one flipped: orthonormal, determinant -1.
    const RwReal values[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
    RwMatrix into = identity();
    ASSERT_EQ(readMatrix(matrixChunk(values, 3), &into), &into);
    expectV3dNear(into.right, RwV3d{-1.0f, 0.0f, 0.0f}, 0.0f);
    expectV3dNear(into.up, RwV3d{0.0f, 1.0f, 0.0f}, 0.0f);
    expectV3dNear(into.at, RwV3d{0.0f, 0.0f, 1.0f}, 0.0f);
    EXPECT_LT(RwMatrixDeterminant(&into), 0.0f);
    // Compares against the full mask: one of the two type bits may remain, but not both together.
    EXPECT_NE(into.flags & rwMATRIXTYPEORTHONORMAL, static_cast<RwUInt32>(rwMATRIXTYPEORTHONORMAL))
        << "a mirror is read as a general matrix, as frame lists read one";
}

TEST_F(Matrices, ChunkReadRefusesShortStructsAndBadVersions)
{
    const RwReal values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    RwMatrix into = identity();

    // A struct that cannot hold the record.
    EXPECT_EQ(readMatrix(matrixChunk(values, 3, 48), &into), nullptr);
    EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode), 0x8000001au);

    // A version outside the accepted range.
    EXPECT_EQ(readMatrix(matrixChunk(values, 3, 52, 0x00000310), &into), nullptr);
    EXPECT_EQ(static_cast<RwUInt32>(takeError().errorCode), 0x80000004u);

    // Truncated inside the record.
    std::vector<RwUInt8> cut = matrixChunk(values, 3);
    // Leaves 66 of 76 bytes: the headers are intact and still promise 52 bytes, but only 42
    // follow.
    cut.resize(cut.size() - 10);
    EXPECT_EQ(readMatrix(cut, &into), nullptr);
    EXPECT_NE(static_cast<RwUInt32>(takeError().errorCode), 0x80000000u);

    // Nothing at all.
    EXPECT_EQ(readMatrix({}, &into, 0), nullptr);
    EXPECT_NE(static_cast<RwUInt32>(takeError().errorCode), 0x80000000u);
}

TEST_F(Matrices, ChunkReadSkipsTheTailOfALargerStruct)
{
    const RwReal values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
    std::vector<RwUInt8> bytes = matrixChunk(values, 0, 60);
    // A following chunk must be found right after.
    const std::vector<RwUInt8> second = matrixChunk(values, 0);
    // Only the outer header of the second chunk is appended. If the eight filler bytes were not
    // skipped, the header read below would start among them and not yield type 0x0d.
    bytes.insert(bytes.end(), second.begin(), second.begin() + 12);
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwStreamSkip(s, 12);
    RwMatrix into;
    ASSERT_NE(RwMatrixStreamRead(s, &into), nullptr);
    expectV3dNear(into.pos, RwV3d{4.0f, 5.0f, 6.0f}, 0.0f);
    RwUInt32 type = 0, length = 0;
    ASSERT_TRUE(RwStreamReadChunkHeader(s, &type, &length, nullptr, nullptr));
    EXPECT_EQ(type, 0x0du);
    RwStreamClose(s, nullptr);
}

#if POMEL_CPU_X86
TEST_F(Matrices, SinglePrecisionIsSetAndTheControlWordRestored)
{
    const std::uint16_t before = cpu::rawReadX87ControlWord();
    RwFpuSetSinglePrecision();
    const std::uint16_t during = cpu::rawReadX87ControlWord();
    // Bits 8 and 9 select the x87 precision, and 0 means single. The low six bits, checked next,
    // mask the floating-point exceptions.
    EXPECT_EQ(during & 0x0300, 0);
    EXPECT_EQ(during & 0x003f, 0x003f);
    // Undoes the change behind the engine's back, so the next call has to set the word itself
    // instead of finding it already in place.
    cpu::rawWriteX87ControlWord(before);
    RwFpuForceSinglePrecision();
    EXPECT_EQ(cpu::rawReadX87ControlWord(), during);
    // Must bring back the word from before the first call, not the single-precision one, so that
    // later code computes with its usual precision.
    RwFpuRestoreControlWord();
    EXPECT_EQ(cpu::rawReadX87ControlWord(), before);
}
#endif
} // namespace
}  // namespace rwmatrix_test
