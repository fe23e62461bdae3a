/*
 * Computes vector lengths, normalised vectors, matrix transforms and bounding boxes. Roots are
 * looked up rather than calculated: _rwVectorOpen fills two tables, and the length and normalise
 * functions read them through RwMathSqrt and RwMathInvSqrt. The public transforms call through
 * four function pointers stored beside the tables in the engine instance; they start as the
 * portable versions and RwV3dSetTransformFunctions can replace them. Whatever reads the tables or
 * pointers needs a successful _rwVectorOpen first, while the box functions and portable transforms
 * use no shared state.
 */
#include "engine/core/rwvector.h"

#include "engine/core/rwengine.h"

#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
// Byte offset of this module's globals inside the engine instance. It stays -1 until _rwVectorOpen
// stores the real one, so _rwVectorGlobals must not be used before that.
RwInt32 vectorModuleOffset = -1;

constexpr RwUInt32 tablesHint = rwMEMHINTDUR_ENGINE | rwID_VECTORMODULE;

// Copies the bits with memcpy because reading a float through an integer pointer would break the
// aliasing rules.
inline RwUInt32 realBits(RwReal x)
{
    RwUInt32 b;
    std::memcpy(&b, &x, sizeof(b));
    return b;
}

inline RwReal bitsReal(RwUInt32 b)
{
    RwReal x;
    std::memcpy(&x, &b, sizeof(x));
    return x;
}

// Two halves of 2048 samples each, 0x1000 apart in bit pattern: [2, 4) fills
// entries 0-2047 and [1, 2) entries 2048-4095, so that the index is the
// lowest exponent bit followed by the top 11 mantissa bits. The offsets
// subtracted are put back from the argument's exponent at lookup.
void buildTables(RwUInt32* sqrtTable, RwUInt32* invSqrtTable)
{
    // A step of 0x1000 changes the lowest of the top 11 mantissa bits, so 2048 steps cover exactly
    // one power of two.
    for (RwUInt32 i = 0; i < 2048; ++i)
    {
        const double low = bitsReal(0x3f800000u + i * 0x1000u);  // [1, 2)
        const double high = bitsReal(0x40000000u + i * 0x1000u); // [2, 4)
        // For 1.0 the entry is 0x3f800000 - 0x1fc00000 = 0x1fc00000, and RwMathSqrt adds
        // 0x1fc00000 back to give 1.0.
        sqrtTable[2048 + i] = realBits(static_cast<RwReal>(std::sqrt(low))) - 0x1fc00000u;
        sqrtTable[i] = realBits(static_cast<RwReal>(std::sqrt(high))) - 0x20000000u;
        // The two offsets swap places here because RwMathInvSqrt takes its exponent from the
        // complemented bits: for 1.0 it adds back 0x20000000.
        invSqrtTable[2048 + i] = realBits(static_cast<RwReal>(1.0 / std::sqrt(low))) - 0x20000000u;
        invSqrtTable[i] = realBits(static_cast<RwReal>(1.0 / std::sqrt(high))) - 0x1fc00000u;
    }
}

// Squared lengths are summed in double and rounded once.
inline RwReal squaredLength(const RwV3d* v)
{
    const double x = v->x, y = v->y, z = v->z;
    // Very short vectors can round to zero here: a component of 1e-30 squares to 1e-60, below the
    // range of a float, and the callers then see a zero vector.
    return static_cast<RwReal>(x * x + y * y + z * z);
}
} // namespace

RwVectorGlobals* _rwVectorGlobals()
{
    return rwEnginePluginData<RwVectorGlobals>(vectorModuleOffset);
}

// Scalars ----------------------------------------------------------------------

RwReal RwMathSqrt(RwReal x)
{
    const RwUInt32 b = realBits(x);
    // Zero is answered directly, as the exponent arithmetic below would turn it into a small
    // non-zero number.
    if (b == 0) return 0.0f;
    // Adds half a sample step so that the nearest sample is taken. A carry out of the mantissa
    // runs into the exponent, which moves the index to the other half of the table as it should.
    const RwUInt32 rounded = b + 0x800u;
    const RwUInt32 index = (rounded >> 12) & 0xfffu;
    // For 4.0 (0x40800000) the index is 2048, the entry is 0x1fc00000 and the exponent part is
    // 0x20400000; they add up to 0x40000000, which is 2.0.
    return bitsReal(_rwVectorGlobals()->sqrtTable[index] + ((rounded >> 1) & 0x3fc00000u));
}

RwReal RwMathInvSqrt(RwReal x)
{
    const RwUInt32 b = realBits(x);
    if (b == 0) return 0.0f;
    const RwUInt32 rounded = b + 0x800u;
    const RwUInt32 index = (rounded >> 12) & 0xfffu;
    // Complementing before the shift negates the halved exponent. For 4.0 the entry 0x1f800000
    // plus 0x1f800000 gives 0x3f000000, which is 0.5.
    return bitsReal(_rwVectorGlobals()->invSqrtTable[index] + ((~rounded >> 1) & 0x3fc00000u));
}

// Vectors ----------------------------------------------------------------------

RwReal RwV3dLength(const RwV3d* in)
{
    return RwMathSqrt(squaredLength(in));
}

// Takes the length and its reciprocal from the same squared length, so both are zero together. The
// result is built in full before it is stored, so out may be in.
RwReal RwV3dNormalize(RwV3d* out, const RwV3d* in)
{
    const RwReal s = squaredLength(in);
    const RwReal length = RwMathSqrt(s);
    const RwReal k = RwMathInvSqrt(s);
    if (length == 0.0f)
    {
        RwErrorRecordCore(rwERRZEROVECTOR);
        *out = RwV3d{0.0f, 0.0f, 0.0f};
        return 0.0f;
    }
    *out = RwV3d{in->x * k, in->y * k, in->z * k};
    return length;
}

// Skips the length lookup and the zero test: for a zero vector the factor is 0, so out becomes
// zero without a branch.
RwReal RwV3dNormalizeQuick(RwV3d* out, const RwV3d* in)
{
    const RwReal k = RwMathInvSqrt(squaredLength(in));
    *out = RwV3d{in->x * k, in->y * k, in->z * k};
    return k;
}

// Two-component counterpart of RwV3dNormalize, with the same error record and zero result for a
// zero vector.
RwReal RwV2dNormalize(RwV2d* out, const RwV2d* in)
{
    const double x = in->x, y = in->y;
    const RwReal s = static_cast<RwReal>(x * x + y * y);
    const RwReal length = RwMathSqrt(s);
    const RwReal k = RwMathInvSqrt(s);
    if (length == 0.0f)
    {
        RwErrorRecordCore(rwERRZEROVECTOR);
        *out = RwV2d{0.0f, 0.0f};
        return 0.0f;
    }
    *out = RwV2d{in->x * k, in->y * k};
    return length;
}

// Transforms -------------------------------------------------------------------

RwV3d* _rwV3dTransformPointPortable(RwV3d* out, const RwV3d* in, const RwMatrix* m)
{
    // The input is copied first because out may be in; otherwise the new x would feed into y and
    // z.
    const RwReal x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x + m->pos.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y + m->pos.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z + m->pos.z;
    return out;
}

// Leaves out the translation row, so directions turn and scale with the matrix but do not move.
RwV3d* _rwV3dTransformVectorPortable(RwV3d* out, const RwV3d* in, const RwMatrix* m)
{
    const RwReal x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z;
    return out;
}

// Each element is read before its own slot is written, so transforming an array in place works.
// Arrays that overlap with a shift would not.
RwV3d* _rwV3dTransformPointsPortable(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    for (RwInt32 i = 0; i < count; ++i)
        _rwV3dTransformPointPortable(&out[i], &in[i], m);
    return out;
}

RwV3d* _rwV3dTransformVectorsPortable(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    for (RwInt32 i = 0; i < count; ++i)
        _rwV3dTransformVectorPortable(&out[i], &in[i], m);
    return out;
}

#if defined(__SSE__)
namespace
{
// Rows are loaded as four lanes; the fourth (flags or spare word) is cleared
// so that it never feeds a denormal or NaN into the arithmetic. Each output
// lane is ((x right + y up) + z at) + pos, the portable order of operations.
inline __m128 loadRow(const RwV3d* row, __m128 keepXYZ)
{
    // Reads four floats from a three-float row, so a readable word must follow each row in
    // RwMatrix. The unaligned load puts no demand on the matrix address.
    return _mm_and_ps(_mm_loadu_ps(&row->x), keepXYZ);
}

inline __m128 keepXYZMask()
{
    // The arguments run from the highest lane down, so the leading 0 clears lane 3.
    return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
}

// Writes exactly 12 bytes, x and y together and then z. A full four-lane store would overwrite the
// x of the next vector, which in an in-place batch has not been read yet.
inline void storeV3d(RwV3d* out, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(&out->x), v);
    _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}

template <bool withPos>
RwV3d* transformBatchSse(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    const __m128 keep = keepXYZMask();
    const __m128 right = loadRow(&m->right, keep);
    const __m128 up = loadRow(&m->up, keep);
    const __m128 at = loadRow(&m->at, keep);
    const __m128 pos = loadRow(&m->pos, keep);
    for (RwInt32 i = 0; i < count; ++i)
    {
        const __m128 x = _mm_set1_ps(in[i].x);
        const __m128 y = _mm_set1_ps(in[i].y);
        const __m128 z = _mm_set1_ps(in[i].z);
        __m128 r =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, right), _mm_mul_ps(y, up)), _mm_mul_ps(z, at));
        // Chosen at compile time, so the loop for vectors carries no test and no addition.
        if constexpr (withPos) r = _mm_add_ps(r, pos);
        storeV3d(&out[i], r);
    }
    return out;
}
} // namespace

RwV3d* RwV3dTransformPointsX87(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    return transformBatchSse<true>(out, in, count, m);
}

RwV3d* RwV3dTransformVectorsX87(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    return transformBatchSse<false>(out, in, count, m);
}
#else
// Without SSE the same two names lead to the portable loops, so callers can install them on either
// build.
RwV3d* RwV3dTransformPointsX87(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    return _rwV3dTransformPointsPortable(out, in, count, m);
}

RwV3d* RwV3dTransformVectorsX87(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* m)
{
    return _rwV3dTransformVectorsPortable(out, in, count, m);
}
#endif

RwV3d* RwV3dTransformPoint(RwV3d* out, const RwV3d* in, const RwMatrix* matrix)
{
    return _rwVectorGlobals()->transformPoint(out, in, matrix);
}

RwV3d* RwV3dTransformPoints(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* matrix)
{
    // Empty and negative counts stop here, so an installed batch function is only called through
    // this path with at least one element.
    if (count <= 0) return out;
    return _rwVectorGlobals()->transformPoints(out, in, count, matrix);
}

RwV3d* RwV3dTransformVector(RwV3d* out, const RwV3d* in, const RwMatrix* matrix)
{
    return _rwVectorGlobals()->transformVector(out, in, matrix);
}

RwV3d* RwV3dTransformVectors(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* matrix)
{
    if (count <= 0) return out;
    return _rwVectorGlobals()->transformVectors(out, in, count, matrix);
}

// Replaces all four pointers at once: passing null for one of them puts the portable version back
// rather than keeping the current one.
RwBool RwV3dSetTransformFunctions(RwV3dTransformPointFunction point,
                                  RwV3dTransformPointsFunction points,
                                  RwV3dTransformPointFunction vector,
                                  RwV3dTransformPointsFunction vectors)
{
    RwVectorGlobals* g = _rwVectorGlobals();
    g->transformPoint = point != nullptr ? point : _rwV3dTransformPointPortable;
    g->transformPoints = points != nullptr ? points : _rwV3dTransformPointsPortable;
    g->transformVector = vector != nullptr ? vector : _rwV3dTransformVectorPortable;
    g->transformVectors = vectors != nullptr ? vectors : _rwV3dTransformVectorsPortable;
    return 1;
}

// Boxes ------------------------------------------------------------------------

RwBBox* RwBBoxInitialize(RwBBox* box, const RwV3d* point)
{
    box->sup = *point;
    box->inf = *point;
    return box;
}

// Only widens the box, so it must already hold a point from RwBBoxInitialize; the comparisons
// would otherwise run against whatever was in memory.
RwBBox* RwBBoxAddPoint(RwBBox* box, const RwV3d* point)
{
    if (point->x > box->sup.x) box->sup.x = point->x;
    if (point->y > box->sup.y) box->sup.y = point->y;
    if (point->z > box->sup.z) box->sup.z = point->z;
    if (point->x < box->inf.x) box->inf.x = point->x;
    if (point->y < box->inf.y) box->inf.y = point->y;
    if (point->z < box->inf.z) box->inf.z = point->z;
    return box;
}

// Starts from the first point instead of an artificial extreme. With no points it returns null and
// leaves box untouched.
RwBBox* RwBBoxCalculate(RwBBox* box, const RwV3d* points, RwInt32 count)
{
    if (count < 1) return nullptr;
    RwBBoxInitialize(box, &points[0]);
    for (RwInt32 i = 1; i < count; ++i)
        RwBBoxAddPoint(box, &points[i]);
    return box;
}

// The faces count as inside, so a box made from a single point contains that point.
RwBool RwBBoxContainsPoint(const RwBBox* box, const RwV3d* point)
{
    return point->x >= box->inf.x && point->x <= box->sup.x && point->y >= box->inf.y &&
                   point->y <= box->sup.y && point->z >= box->inf.z && point->z <= box->sup.z
               ? 1
               : 0;
}

// Module -----------------------------------------------------------------------

void* _rwVectorOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    vectorModuleOffset = offset;
    auto* g = reinterpret_cast<RwVectorGlobals*>(static_cast<char*>(instance) + offset);
    g->sqrtTable = static_cast<RwUInt32*>(RwMalloc(sizeof(RwUInt32) * rwSQRTTABLESIZE, tablesHint));
    g->invSqrtTable =
        static_cast<RwUInt32*>(RwMalloc(sizeof(RwUInt32) * rwSQRTTABLESIZE, tablesHint));
    // Either allocation may have failed alone, so whichever succeeded is freed before null reports
    // the failure.
    if (g->sqrtTable == nullptr || g->invSqrtTable == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        if (g->sqrtTable != nullptr) RwFree(g->sqrtTable);
        if (g->invSqrtTable != nullptr) RwFree(g->invSqrtTable);
        g->sqrtTable = nullptr;
        g->invSqrtTable = nullptr;
        return nullptr;
    }
    buildTables(g->sqrtTable, g->invSqrtTable);
    // The portable set makes the transforms usable at once; faster ones are put in later through
    // RwV3dSetTransformFunctions.
    g->transformPoint = _rwV3dTransformPointPortable;
    g->transformPoints = _rwV3dTransformPointsPortable;
    g->transformVector = _rwV3dTransformVectorPortable;
    g->transformVectors = _rwV3dTransformVectorsPortable;
    return instance;
}

// Clears the pointers after freeing, so a second close finds nothing to free.
void* _rwVectorClose(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    auto* g = reinterpret_cast<RwVectorGlobals*>(static_cast<char*>(instance) + offset);
    if (g->sqrtTable != nullptr) RwFree(g->sqrtTable);
    if (g->invSqrtTable != nullptr) RwFree(g->invSqrtTable);
    g->sqrtTable = nullptr;
    g->invSqrtTable = nullptr;
    return instance;
}
