/*
 * Builds, combines, inverts, measures and streams transforms held as three basis rows and a
 * position row. Points are row vectors, so a x b applies a first and b second. Flag bits record
 * what is known about a matrix and select short cuts: a product copies when one side is flagged
 * identity, and an inversion transposes when the rows are orthonormal, so code that edits elements
 * must keep the flags in step. The free list, tolerances and multiply routine live in engine
 * plugin data, which _rwMatrixOpen must fill before matrices are created or multiplied.
 */
#include "engine/core/rwmatrix.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwvector.h"
#include "platform/cpu/fpucontrol.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
// Byte offset of RwMatrixGlobals inside the engine instance; -1 until _rwMatrixOpen stores the
// real one, so _rwMatrixGlobals has no valid address to give before then.
RwInt32 matrixModuleOffset = -1;

constexpr RwUInt32 freeListHint = rwMEMHINTDUR_ENGINE | rwID_MATRIX;
constexpr RwUInt32 matrixHint = rwMEMHINTDUR_OBJECT | rwID_MATRIX;
constexpr RwUInt32 matrixAlignment = 16;
constexpr RwUInt32 matricesPerBlock = 256;

// Compared with sums of squares, not with lengths: 0.01 lets a single dot product stray from its
// ideal value by about 0.1.
constexpr RwReal defaultTolerance = 0.01f;
// pi / 180 as the 32-bit float the rotation has always used.
constexpr RwUInt32 degreesToRadiansBits = 0x3C8EFA35u;

// Bytes of the matrix struct in a stream: 12 reals and the flags.
constexpr RwUInt32 matrixStructSize = 52;

// One slot only: a second RwFpuSetSinglePrecision before the restore overwrites the word saved by
// the first.
std::uint16_t savedControlWord = 0;

inline RwReal realFromBits(RwUInt32 b)
{
    RwReal x;
    // Copying the bytes keeps the exact bit pattern; a cast between pointer types would break the
    // aliasing rules.
    std::memcpy(&x, &b, sizeof(x));
    return x;
}

// Looks at the flag and never at the elements, so a stale identity bit makes callers ignore the
// matrix's contents. A mask without the identity bit turns the short cuts off.
inline bool isIdentity(const RwMatrix* m, RwUInt32 mask)
{
    return (m->flags & mask & rwMATRIXINTERNALIDENTITY) != 0;
}

inline RwUInt32 identityMask()
{
    return _rwMatrixGlobals()->identityMask;
}

inline bool validCombine(RwInt32 combine)
{
    return combine == rwCOMBINEREPLACE || combine == rwCOMBINEPRECONCAT ||
           combine == rwCOMBINEPOSTCONCAT;
}

inline RwReal dot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return RwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline RwV3d scaled(const RwV3d& v, RwReal k)
{
    return RwV3d{v.x * k, v.y * k, v.z * k};
}

// Normalises through the inverse-square-root table; a zero vector stays zero.
inline RwV3d normalisedQuick(const RwV3d& v)
{
    RwV3d out;
    RwV3dNormalizeQuick(&out, &v);
    return out;
}

// p.x a + p.y b + p.z c
inline RwV3d combineRows(const RwV3d& p, const RwV3d& a, const RwV3d& b, const RwV3d& c)
{
    return RwV3d{p.x * a.x + p.y * b.x + p.z * c.x, p.x * a.y + p.y * b.y + p.z * c.y,
                 p.x * a.z + p.y * b.z + p.z * c.z};
}

// out = a x b with identity short cuts; out may alias a or b.
void multiplyInto(RwMatrix* out, const RwMatrix* a, const RwMatrix* b)
{
    // The result is built in a local because the portable routine writes rows of its output while
    // it still has to read both inputs.
    RwMatrix product;
    RwMatrixMultiply(&product, a, b);
    *out = product;
}

RwReal rowNormalError(const RwV3d& row)
{
    // Uses the squared length, which avoids a square root. A row of length 1.1 gives 1.21 - 1 =
    // 0.21, squared about 0.044, which is over the default tolerance.
    const RwReal e = dot(row, row) - 1.0f;
    return e * e;
}
} // namespace

RwMatrixGlobals* _rwMatrixGlobals()
{
    return rwEnginePluginData<RwMatrixGlobals>(matrixModuleOffset);
}

// Writes the values and the identity flag together, so that a fresh matrix takes the copying short
// cut in RwMatrixMultiply straight away.
void _rwMatrixSetIdentity(RwMatrix* m)
{
    *m = RwMatrix{{1.0f, 0.0f, 0.0f}, rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY,
                  {0.0f, 1.0f, 0.0f}, 0,
                  {0.0f, 0.0f, 1.0f}, 0,
                  {0.0f, 0.0f, 0.0f}, 0};
}

// Creation -------------------------------------------------------------------

RwMatrix* RwMatrixCreate()
{
    auto* m =
        static_cast<RwMatrix*>(RwFreeListAlloc(_rwMatrixGlobals()->matrixFreeList, matrixHint));
    if (m == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    _rwMatrixSetIdentity(m);
    return m;
}

// The matrix has to come from RwMatrixCreate, since it goes back to the same free list; a matrix
// on the stack or inside another struct must not be passed.
RwBool RwMatrixDestroy(RwMatrix* matrix)
{
    RwFreeListFree(_rwMatrixGlobals()->matrixFreeList, matrix);
    return 1;
}

// Multiplication ---------------------------------------------------------------

void _rwMatrixMultiplyPortable(RwMatrix* out, const RwMatrix* a, const RwMatrix* b)
{
    // out must be neither a nor b: this row is stored before the later rows are computed from
    // b->right. Flags and spare words are left for the caller.
    out->right = combineRows(a->right, b->right, b->up, b->at);
    out->up = combineRows(a->up, b->right, b->up, b->at);
    out->at = combineRows(a->at, b->right, b->up, b->at);
    // The position is a point, so it goes through b's rows like a direction and then also picks up
    // b's own position.
    const RwV3d p = combineRows(a->pos, b->right, b->up, b->at);
    out->pos = RwV3d{p.x + b->pos.x, p.y + b->pos.y, p.z + b->pos.z};
}

#if defined(__SSE__)
// Computes the four rows of the product in SSE registers, each as a sum of b's rows weighted by
// one row of a. Stores and loads are unaligned, so the matrices need no 16-byte alignment here.
void RwMatrixMultiplyX87(RwMatrix* out, const RwMatrix* a, const RwMatrix* b)
{
    // Lane 3 of b's rows (flags and spare words) is cleared so that it never
    // feeds a denormal into the products; out's spare words come out zero and
    // its flags are set by the caller.
    const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // Each load takes four words, the vector and the word behind it, so this relies on RwMatrix
    // keeping exactly one word after each of its rows.
    const __m128 br = _mm_and_ps(_mm_loadu_ps(&b->right.x), keep);
    const __m128 bu = _mm_and_ps(_mm_loadu_ps(&b->up.x), keep);
    const __m128 ba = _mm_and_ps(_mm_loadu_ps(&b->at.x), keep);
    const __m128 bp = _mm_and_ps(_mm_loadu_ps(&b->pos.x), keep);
    auto row = [&](const RwV3d& r)
    {
        return _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(r.x), br), _mm_mul_ps(_mm_set1_ps(r.y), bu)),
            _mm_mul_ps(_mm_set1_ps(r.z), ba));
    };
    const __m128 right = row(a->right);
    const __m128 up = row(a->up);
    const __m128 at = row(a->at);
    const __m128 pos = _mm_add_ps(row(a->pos), bp);
    // Storing starts only after all four rows are computed, so this version, unlike the portable
    // one, gives the right elements even when out is a or b.
    _mm_storeu_ps(&out->right.x, right);
    _mm_storeu_ps(&out->up.x, up);
    _mm_storeu_ps(&out->at.x, at);
    _mm_storeu_ps(&out->pos.x, pos);
}
#else
void RwMatrixMultiplyX87(RwMatrix* out, const RwMatrix* a, const RwMatrix* b)
{
    _rwMatrixMultiplyPortable(out, a, b);
}
#endif

// Copies the other operand whole, flags included, when one side is flagged identity; otherwise
// calls the installed routine. Callers that want the result in one of the operands go through
// multiplyInto.
RwMatrix* RwMatrixMultiply(RwMatrix* out, const RwMatrix* a, const RwMatrix* b)
{
    RwMatrixGlobals* g = _rwMatrixGlobals();
    if (isIdentity(a, g->identityMask))
        *out = *b;
    else if (isIdentity(b, g->identityMask))
        *out = *a;
    else
    {
        g->multiply(out, a, b);
        // A property survives only if both factors have it: orthonormal times orthonormal stays
        // orthonormal, while one general factor clears the bits. The operands' flags are read
        // after the multiply, another reason to keep out separate.
        out->flags = a->flags & b->flags;
    }
    return out;
}

// The function has to fill right, up, at and pos; RwMatrixMultiply sets the flags itself. Null
// puts the portable routine back.
RwBool RwMatrixSetMultiplyFunction(RwMatrixMultiplyFunction function)
{
    _rwMatrixGlobals()->multiply = function != nullptr ? function : _rwMatrixMultiplyPortable;
    return 1;
}

// Measures -----------------------------------------------------------------------

RwReal RwMatrixDeterminant(const RwMatrix* m)
{
    // Scalar triple product of the rows, which is negative when the basis is mirrored;
    // RwMatrixStreamRead depends on that sign.
    return dot(m->right, cross(m->up, m->at));
}

RwReal RwMatrixOrthogonalError(const RwMatrix* m)
{
    // Perpendicular rows have a zero dot product. Squaring keeps a negative error from cancelling
    // a positive one.
    const RwReal au = dot(m->at, m->up);
    const RwReal ar = dot(m->at, m->right);
    const RwReal ur = dot(m->up, m->right);
    return au * au + ar * ar + ur * ur;
}

RwReal _rwMatrixNormalError(const RwMatrix* m)
{
    return rowNormalError(m->right) + rowNormalError(m->up) + rowNormalError(m->at);
}

// Measures the elements and sets the type bits again from the result, leaving flag bits outside
// the type mask as they were. Null tolerances means the engine's own.
RwMatrix* RwMatrixUpdateFlags(RwMatrix* matrix, const RwReal* tolerances)
{
    if (tolerances == nullptr) tolerances = _rwMatrixGlobals()->tolerance;
    RwUInt32 flags = matrix->flags & ~static_cast<RwUInt32>(rwMATRIXTYPEMASK);
    if (_rwMatrixNormalError(matrix) <= tolerances[rwMATRIXTOLERANCENORMAL])
        flags |= rwMATRIXTYPENORMAL;
    if (RwMatrixOrthogonalError(matrix) <= tolerances[rwMATRIXTOLERANCEORTHOGONAL])
        flags |= rwMATRIXTYPEORTHOGONAL;
    if ((flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL)
    {
        auto sq = [](RwReal v) { return v * v; };
        const RwMatrix& m = *matrix;
        // Squared distance from the identity, position included, and tested only once the rows
        // have passed as orthonormal. At a tolerance of 0.01, unit axes with a position of 0.05
        // give 0.0025 and are flagged identity.
        const RwReal error = sq(m.right.x - 1.0f) + sq(m.right.y) + sq(m.right.z) + sq(m.up.x) +
                             sq(m.up.y - 1.0f) + sq(m.up.z) + sq(m.at.x) + sq(m.at.y) +
                             sq(m.at.z - 1.0f) + sq(m.pos.x) + sq(m.pos.y) + sq(m.pos.z);
        if (error <= tolerances[rwMATRIXTOLERANCEIDENTITY]) flags |= rwMATRIXINTERNALIDENTITY;
    }
    matrix->flags = flags;
    return matrix;
}

RwMatrix* RwMatrixMarkChanged(RwMatrix* matrix)
{
    // Drops the type bits without measuring anything; RwMatrixUpdateFlags can set them again from
    // the elements.
    matrix->flags &= ~static_cast<RwUInt32>(rwMATRIXTYPEMASK);
    return matrix;
}

// out must have room for three reals, in the order of the tolerance indices.
RwBool RwMatrixGetTolerance(RwReal* out)
{
    const RwMatrixGlobals* g = _rwMatrixGlobals();
    out[0] = g->tolerance[0];
    out[1] = g->tolerance[1];
    out[2] = g->tolerance[2];
    return 1;
}

// Inversion and orthonormalisation -----------------------------------------------

RwMatrix* RwMatrixInvert(RwMatrix* out, const RwMatrix* in)
{
    if (isIdentity(in, identityMask()))
    {
        *out = *in;
        return out;
    }
    const RwV3d& p = in->pos;
    if ((in->flags & rwMATRIXTYPEORTHONORMAL) != rwMATRIXTYPEORTHONORMAL)
    {
        // Adjugate over the determinant: the inverse's columns are the cross
        // products of pairs of rows. A singular matrix keeps the adjugate
        // undivided rather than turning into infinities.
        const RwV3d c0 = cross(in->up, in->at);
        const RwV3d c1 = cross(in->at, in->right);
        const RwV3d c2 = cross(in->right, in->up);
        // The same triple product as RwMatrixDeterminant, reusing c0. For a uniform scale of 2, c0
        // is (4, 0, 0), the determinant is 8 and out->right.x becomes 4 / 8 = 0.5.
        RwReal det = dot(in->right, c0);
        if (det == 0.0f) det = 1.0f;
        const RwReal k = 1.0f / det;
        out->right = RwV3d{c0.x * k, c1.x * k, c2.x * k};
        out->up = RwV3d{c0.y * k, c1.y * k, c2.y * k};
        out->at = RwV3d{c0.z * k, c1.z * k, c2.z * k};
        // The inverse has to take the old position back to the origin, so its own is the old one
        // through the inverted rows, negated. With scale 2 and position 6 that is -(6 * 0.5) = -3.
        // The new rows must be in place first.
        const RwV3d q = combineRows(p, out->right, out->up, out->at);
        out->pos = RwV3d{-q.x, -q.y, -q.z};
        out->flags = 0;
    }
    else
    {
        // For orthonormal rows the transpose is the inverse, so there is no division. A wrongly
        // set flag gives a wrong inverse here without any error.
        out->right = RwV3d{in->right.x, in->up.x, in->at.x};
        out->up = RwV3d{in->right.y, in->up.y, in->at.y};
        out->at = RwV3d{in->right.z, in->up.z, in->at.z};
        // Each dot product is one component of the position taken through the transposed rows,
        // negated as in the general branch.
        out->pos = RwV3d{-dot(p, in->right), -dot(p, in->up), -dot(p, in->at)};
        out->flags = rwMATRIXTYPEORTHONORMAL;
    }
    out->pad1 = out->pad2 = out->pad3 = 0;
    return out;
}

// Keeps one normalised row and rebuilds the other two with cross products, so the result is
// right-handed whatever the input was. The input is copied to locals first, so out may be in.
RwMatrix* RwMatrixOrthonormalize(RwMatrix* out, const RwMatrix* in)
{
    RwV3d r = normalisedQuick(in->right);
    RwV3d u = normalisedQuick(in->up);
    RwV3d a = normalisedQuick(in->at);
    const RwV3d pos = in->pos;
    const RwUInt32 flags = in->flags;

    const bool rZero = r.x == 0.0f && r.y == 0.0f && r.z == 0.0f;
    const bool uZero = u.x == 0.0f && u.y == 0.0f && u.z == 0.0f;
    const bool aZero = a.x == 0.0f && a.y == 0.0f && a.z == 0.0f;
    enum
    {
        keepRight, // case A
        keepAt,    // case B
        keepUp,    // case C
    } keep;
    // A row that normalised to zero has no direction, so it is rebuilt from the other two. That
    // fixes which row is kept: a zero right row means up and at supply the first cross product.
    if (rZero)
        keep = keepUp;
    else if (uZero)
        keep = keepAt;
    else if (aZero)
        keep = keepRight;
    else
    {
        // For unit rows these are the absolute cosines between pairs, so the smallest marks the
        // pair closest to perpendicular. With dAU 0.1, dAR 0.0 and dUR 0.2, at and right are that
        // pair, and keepAt builds up from them. A three-way tie keeps right.
        const RwReal dAU = std::fabs(dot(a, u));
        const RwReal dAR = std::fabs(dot(a, r));
        const RwReal dUR = std::fabs(dot(u, r));
        if (dAU < dAR && dAU < dUR)
            keep = keepUp;
        else if (dAU >= dAR && dAR < dUR)
            keep = keepAt;
        else
            keep = keepRight;
    }
    // The first product replaces the row outside the chosen pair; the second squares up the pair's
    // other row against the kept one. Operand order follows right x up = at and its rotations, and
    // swapping operands would mirror the basis.
    switch (keep)
    {
        case keepRight:
            a = normalisedQuick(cross(r, u));
            u = normalisedQuick(cross(a, r));
            break;
        case keepAt:
            u = normalisedQuick(cross(a, r));
            r = normalisedQuick(cross(u, a));
            break;
        case keepUp:
            r = normalisedQuick(cross(u, a));
            a = normalisedQuick(cross(r, u));
            break;
    }
    out->right = r;
    out->up = u;
    out->at = a;
    out->pos = pos;
    // The result's flags follow from the source's, so that an uninitialised
    // destination never leaks stray bits.
    out->flags =
        (flags & ~static_cast<RwUInt32>(rwMATRIXINTERNALIDENTITY)) | rwMATRIXTYPEORTHONORMAL;
    return out;
}

// Building transforms --------------------------------------------------------------

RwMatrix* RwMatrixRotate(RwMatrix* matrix, const RwV3d* axis, RwReal angle, RwInt32 combine)
{
    // Checked before anything is written, so a bad combine value leaves the matrix as it was.
    if (!validCombine(combine))
    {
        RwErrorRecord(rwERRBADTYPE);
        return nullptr;
    }
    // The formula below needs a unit axis, so the caller may pass one of any length except zero.
    const RwV3d n = normalisedQuick(*axis);
    // The angle comes in degrees. Sine and cosine are computed in double and rounded to float
    // afterwards.
    const RwReal t = angle * realFromBits(degreesToRadiansBits);
    const RwReal s = static_cast<RwReal>(std::sin(static_cast<double>(t)));
    const RwReal k = 1.0f - static_cast<RwReal>(std::cos(static_cast<double>(t)));
    const RwReal x = n.x, y = n.y, z = n.z;

    RwMatrix r;
    // Axis-angle rotation for row vectors, with k = 1 - cos. At 90 degrees about z, s and k are
    // both about 1, giving right (0, 1, 0), up (-1, 0, 0) and at (0, 0, 1): a counterclockwise
    // turn from x to y.
    r.right = RwV3d{1.0f - (1.0f - x * x) * k, x * y * k + z * s, z * x * k - y * s};
    r.up = RwV3d{x * y * k - z * s, 1.0f - (1.0f - y * y) * k, y * z * k + x * s};
    r.at = RwV3d{z * x * k + y * s, y * z * k - x * s, 1.0f - (1.0f - z * z) * k};
    r.pos = RwV3d{0.0f, 0.0f, 0.0f};
    r.flags = rwMATRIXTYPEORTHONORMAL;
    r.pad1 = r.pad2 = r.pad3 = 0;

    // Combining with an identity gives the rotation itself on either side, so no product is
    // needed.
    if (combine == rwCOMBINEREPLACE || isIdentity(matrix, identityMask()))
    {
        *matrix = r;
        return matrix;
    }
    // Saved now because multiplyInto overwrites the flags along with the elements.
    const RwUInt32 oldFlags = matrix->flags;
    // Preconcat applies the rotation before the matrix and leaves its position alone; postconcat
    // applies it afterwards and swings the position round the origin too.
    if (combine == rwCOMBINEPRECONCAT)
        multiplyInto(matrix, &r, matrix);
    else
        multiplyInto(matrix, matrix, &r);
    // A rotation keeps lengths and angles, so the old type bits still hold, while an identity bit
    // would not.
    matrix->flags = oldFlags & rwMATRIXTYPEORTHONORMAL;
    return matrix;
}

RwMatrix* RwMatrixScale(RwMatrix* matrix, const RwV3d* scale, RwInt32 combine)
{
    if (!validCombine(combine))
    {
        RwErrorRecord(rwERRBADTYPE);
        return nullptr;
    }
    // Read before the replace case resets the whole matrix, flags included.
    const RwUInt32 otherFlags = matrix->flags & ~static_cast<RwUInt32>(rwMATRIXTYPEMASK);
    switch (combine)
    {
        case rwCOMBINEREPLACE:
            _rwMatrixSetIdentity(matrix);
            matrix->right.x = scale->x;
            matrix->up.y = scale->y;
            matrix->at.z = scale->z;
            break;
        case rwCOMBINEPRECONCAT:
            // Scaling before the matrix stretches each basis row as a whole and leaves the
            // position where it is.
            matrix->right = scaled(matrix->right, scale->x);
            matrix->up = scaled(matrix->up, scale->y);
            matrix->at = scaled(matrix->at, scale->z);
            break;
        default:
            // Scaling after the matrix works on components, position included: with scale (2, 1,
            // 1), a position x of 3 becomes 6 here but stays 3 under preconcat.
            for (RwV3d* row : {&matrix->right, &matrix->up, &matrix->at, &matrix->pos})
            {
                row->x *= scale->x;
                row->y *= scale->y;
                row->z *= scale->z;
            }
            break;
    }
    // The type bits are dropped even for a scale of 1; RwMatrixUpdateFlags can set them again.
    matrix->flags = otherFlags;
    return matrix;
}

RwMatrix* RwMatrixTranslate(RwMatrix* matrix, const RwV3d* t, RwInt32 combine)
{
    if (!validCombine(combine))
    {
        RwErrorRecord(rwERRBADTYPE);
        return nullptr;
    }
    switch (combine)
    {
        case rwCOMBINEREPLACE:
        {
            const RwUInt32 otherFlags = matrix->flags & ~static_cast<RwUInt32>(rwMATRIXTYPEMASK);
            _rwMatrixSetIdentity(matrix);
            matrix->pos = *t;
            matrix->flags = otherFlags | rwMATRIXTYPEORTHONORMAL;
            return matrix;
        }
        case rwCOMBINEPRECONCAT:
        {
            // The offset is measured along the matrix's own axes. With right at (0, 1, 0), an
            // offset of (5, 0, 0) moves the position by (0, 5, 0).
            const RwV3d d = combineRows(*t, matrix->right, matrix->up, matrix->at);
            matrix->pos = RwV3d{matrix->pos.x + d.x, matrix->pos.y + d.y, matrix->pos.z + d.z};
            break;
        }
        default:
            matrix->pos = RwV3d{matrix->pos.x + t->x, matrix->pos.y + t->y, matrix->pos.z + t->z};
            break;
    }
    // Moving the position leaves the rows alone, so the orthonormal bits stay valid. The identity
    // bit has to go, or RwMatrixMultiply would skip the translation.
    matrix->flags &= ~static_cast<RwUInt32>(rwMATRIXINTERNALIDENTITY);
    return matrix;
}

// Preconcat applies transform before the matrix and postconcat after it. Replace takes over the
// transform's flags as well as its elements.
RwMatrix* RwMatrixTransform(RwMatrix* matrix, const RwMatrix* transform, RwInt32 combine)
{
    if (!validCombine(combine))
    {
        RwErrorRecord(rwERRBADTYPE);
        return nullptr;
    }
    switch (combine)
    {
        case rwCOMBINEREPLACE:
            *matrix = *transform;
            break;
        case rwCOMBINEPRECONCAT:
            multiplyInto(matrix, transform, matrix);
            break;
        default:
            multiplyInto(matrix, matrix, transform);
            break;
    }
    return matrix;
}

// Stream chunk 0x0d --------------------------------------------------------------

RwUInt32 RwMatrixStreamGetSize(const RwMatrix* /*matrix*/)
{
    // Counts the inner struct chunk's 12-byte header and its 52 bytes, 64 in all, but not the
    // outer matrix chunk's own header.
    return 12 + matrixStructSize;
}

const RwMatrix* RwMatrixStreamWrite(const RwMatrix* matrix, RwStream* stream)
{
    // Only this copy is orthonormalised, so the written rows agree with the written flag while the
    // caller's matrix stays unchanged.
    RwMatrix copy = *matrix;
    if ((matrix->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL)
        RwMatrixOrthonormalize(&copy, matrix);
    const RwReal values[12] = {copy.right.x, copy.right.y, copy.right.z, copy.up.x,
                               copy.up.y,    copy.up.z,    copy.at.x,    copy.at.y,
                               copy.at.z,    copy.pos.x,   copy.pos.y,   copy.pos.z};
    // Just the orthonormal bits reach the stream; identity and other bits are runtime state that
    // the reader would mask off anyway.
    const RwInt32 flags = static_cast<RwInt32>(matrix->flags & rwMATRIXTYPEORTHONORMAL);
    if (RwStreamWriteChunkHeaderCurrent(stream, rwID_MATRIX, RwMatrixStreamGetSize(matrix)) ==
            nullptr ||
        RwStreamWriteChunkHeaderCurrent(stream, rwID_STRUCT, matrixStructSize) == nullptr ||
        RwStreamWriteReal(stream, values, sizeof(values)) == nullptr ||
        RwStreamWriteInt32(stream, &flags, sizeof(flags)) == nullptr)
    {
        RwErrorRecord(rwERRSTREAMWRITE);
        return nullptr;
    }
    return matrix;
}

// Reads into the given matrix, or creates one for the caller to destroy if it is null. Nothing is
// created or changed until the record has been read in full, so a failed read leaves an existing
// matrix intact.
RwMatrix* RwMatrixStreamRead(RwStream* stream, RwMatrix* matrix)
{
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version))
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    if (!rwStreamVersionSupported(version))
    {
        RwErrorRecord(rwERRBADVERSION);
        return nullptr;
    }
    // A struct too short for the record would make the read run into the
    // next chunk.
    if (length < matrixStructSize)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    RwReal values[12];
    RwInt32 flags = 0;
    if (RwStreamReadReal(stream, values, sizeof(values)) == nullptr ||
        RwStreamReadInt32(stream, &flags, sizeof(flags)) == nullptr)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    // Steps over the surplus of a longer struct, so that the stream ends up at the next chunk: a
    // length of 60 skips 8 bytes.
    if (length > matrixStructSize && RwStreamSkip(stream, length - matrixStructSize) == nullptr)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    if (matrix == nullptr)
    {
        matrix = RwMatrixCreate();
        if (matrix == nullptr) return nullptr;
    }
    matrix->right = RwV3d{values[0], values[1], values[2]};
    matrix->up = RwV3d{values[3], values[4], values[5]};
    matrix->at = RwV3d{values[6], values[7], values[8]};
    matrix->pos = RwV3d{values[9], values[10], values[11]};
    matrix->flags = static_cast<RwUInt32>(flags) & rwMATRIXTYPEORTHONORMAL;
    // Orthonormalising rebuilds a right-handed basis, which would turn a
    // mirror stored with the flag into a rotation: such a matrix is kept as
    // stored and read as the general matrix it is.
    if (matrix->flags == rwMATRIXTYPEORTHONORMAL)
    {
        if (RwMatrixDeterminant(matrix) < 0.0f)
            matrix->flags = 0;
        else
            RwMatrixOrthonormalize(matrix, matrix);
    }
    return matrix;
}

// Floating-point control -----------------------------------------------------------

void RwFpuSetSinglePrecision()
{
    // Must come before the forcing call, or the restore would bring back the already changed word.
    savedControlWord = cpu::rawReadX87ControlWord();
    RwFpuForceSinglePrecision();
}

void RwFpuRestoreControlWord()
{
    cpu::rawWriteX87ControlWord(savedControlWord);
}

// Replaces the precision field and sets the exception mask bits, so x87 exceptions do not trap;
// other bits stay. It does not touch the saved word, so it may be called between a set and its
// restore.
void RwFpuForceSinglePrecision()
{
    const std::uint16_t word = cpu::rawReadX87ControlWord();
    cpu::rawWriteX87ControlWord(static_cast<std::uint16_t>(
        (word & ~cpu::x87PrecisionMask) | cpu::x87PrecisionSingle | cpu::x87ExceptionMask));
}

// Module ---------------------------------------------------------------------------

void* _rwMatrixOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // From here on _rwMatrixGlobals can find the block; this function itself works from the
    // instance pointer it was passed.
    matrixModuleOffset = offset;
    auto* g = reinterpret_cast<RwMatrixGlobals*>(static_cast<char*>(instance) + offset);
    g->matrixFreeList = RwFreeListCreateAndPreallocate(sizeof(RwMatrix), matricesPerBlock,
                                                       matrixAlignment, 1, nullptr, freeListHint);
    if (g->matrixFreeList == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    g->identityMask = rwMATRIXINTERNALIDENTITY;
    // The portable routine is the starting choice; any other has to be installed through
    // RwMatrixSetMultiplyFunction after this.
    g->multiply = _rwMatrixMultiplyPortable;
    g->tolerance[rwMATRIXTOLERANCENORMAL] = defaultTolerance;
    g->tolerance[rwMATRIXTOLERANCEORTHOGONAL] = defaultTolerance;
    g->tolerance[rwMATRIXTOLERANCEIDENTITY] = defaultTolerance;
    return instance;
}

void* _rwMatrixClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    auto* g = reinterpret_cast<RwMatrixGlobals*>(static_cast<char*>(instance) + offset);
    // The list is null when opening failed to create it or after an earlier close. Matrices taken
    // from it must not be used once it is destroyed.
    if (g->matrixFreeList != nullptr) RwFreeListDestroy(g->matrixFreeList);
    g->matrixFreeList = nullptr;
    return instance;
}
