/*
 * Implements the callbacks of one keyframe scheme and gathers them in a constant record that
 * RwHierarchyKeyframeScheme hands out. Two keyframes and a time become a pose, poses can be
 * blended or composed, and a pose finally becomes a matrix; MulInverse instead rewrites a keyframe
 * relative to a reference pose. The stream functions move keyframes as fixed 36-byte records in
 * which the previous-frame pointer becomes a byte offset. Interpolation and blending share slerp,
 * which may flip the sign of its second input in place, so those inputs must be writable.
 */
#include "engine/plugins/hierarchykeyframes.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwvector.h"

#include <cstring>

namespace
{
// Copies the bytes instead of casting a pointer, which would break the aliasing rules. It relies
// on RwReal being 4 bytes wide.
RwUInt32 bitsOf(RwReal x)
{
    RwUInt32 bits;
    std::memcpy(&bits, &x, 4);
    return bits;
}

RwReal realOf(RwUInt32 bits)
{
    RwReal x;
    std::memcpy(&x, &bits, 4);
    return x;
}

// Rational approximation of the arc cosine near the ends of its range.
RwReal acosRatio(RwReal z)
{
    // Callers keep z between 0 and 0.25: they pass x * x when |x| is below 0.5 and (1 - |x|) / 2
    // otherwise.
    constexpr RwReal pS0 = 1.6666667163e-01f, pS1 = -3.2556581497e-01f, pS2 = 2.0121252537e-01f,
                     pS3 = -4.0055535734e-02f, pS4 = 7.9153501429e-04f, pS5 = 3.4793309169e-05f;
    constexpr RwReal qS1 = -2.4033949375e+00f, qS2 = 2.0209457874e+00f, qS3 = -6.8828397989e-01f,
                     qS4 = 7.7038154006e-02f;
    const RwReal p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
    const RwReal q = 1.0f + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
    return p / q;
}

// Blends two rotations with the weights of parameter u. The second rotation is
// negated in place when the two lie more than half a turn apart, so that the
// blend takes the short way.
void slerp(RwHierarchyQuat* out, const RwHierarchyQuat* a, RwHierarchyQuat* b, RwReal u)
{
    // For unit quaternions this dot product is the cosine of half the angle between the two
    // rotations.
    RwReal c = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
    if (c < 0.0f)
    {
        // All four components change sign together, which leaves the rotation itself the same. The
        // change stays in the caller's keyframe or pose.
        b->x = -b->x;
        b->y = -b->y;
        b->z = -b->z;
        b->w = -b->w;
        c = -c;
    }
    RwReal w1;
    RwReal w2;
    // Nearly equal rotations get linear weights, because sin(theta) in the other branch would
    // approach zero as a divisor. This also catches a c that rounding pushed just above 1, which
    // the arc cosine would turn into a NaN.
    if (c >= 0.999f)
    {
        w1 = 1.0f - u;
        w2 = u;
    }
    else
    {
        // Here c lies between 0 and 0.999, so theta is at most a quarter turn. With c = 0 and u =
        // 0.5, theta is pi/2 and both weights are about 0.707.
        const RwReal theta = _rwHierarchyACos(c);
        const RwReal recip = 1.0f / _rwHierarchySin(theta);
        w1 = _rwHierarchySin((1.0f - u) * theta) * recip;
        w2 = _rwHierarchySin(u * theta) * recip;
    }
    out->x = w1 * a->x + w2 * b->x;
    out->y = w1 * a->y + w2 * b->y;
    out->z = w1 * a->z + w2 * b->z;
    out->w = w1 * a->w + w2 * b->w;
}

void lerp(RwV3d* out, const RwV3d* a, const RwV3d* b, RwReal u)
{
    out->x = a->x + (b->x - a->x) * u;
    out->y = a->y + (b->y - a->y) * u;
    out->z = a->z + (b->z - a->z) * u;
}

// a ⊗ b, a on the left.
RwHierarchyQuat multiply(const RwHierarchyQuat& a, const RwHierarchyQuat& b)
{
    // The order matters: as a rotation, the product applies b first and then a.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// The entries are matched to the record's fields by position, so their order must follow
// RwInterpolationScheme.
const RwInterpolationScheme scheme1 = {
    rwHIERARCHYKEYFRAMETYPEID,
    static_cast<RwInt32>(sizeof(RwHierarchyInterpFrame)),
    static_cast<RwInt32>(sizeof(RwHierarchyKeyframe)),
    RwHierarchyKeyframeApply,
    RwHierarchyKeyframeBlend,
    RwHierarchyKeyframeInterpolate,
    RwHierarchyKeyframeAdd,
    RwHierarchyKeyframeMulInverse,
    RwHierarchyKeyframeStreamRead,
    RwHierarchyKeyframeStreamWrite,
    RwHierarchyKeyframeStreamGetSize,
    0,
};
} // namespace

const RwInterpolationScheme* RwHierarchyKeyframeScheme()
{
    return &scheme1;
}

// Splits the range at |x| = 0.5 so that acosRatio gets a small argument, and picks the branch by
// comparing the bits of x as integers.
RwReal _rwHierarchyACos(RwReal x)
{
    constexpr RwReal pi = 3.1415925026e+00f;
    constexpr RwReal pio2Hi = 1.5707962513e+00f;
    // pi/2 is held as a high and a low part; the low part restores digits that a single float
    // cannot hold.
    constexpr RwReal pio2Lo = 7.5497894159e-08f;
    const RwUInt32 hx = bitsOf(x);
    // Without the sign bit, the integer order of the bits is the order of |x|: 0x3f800000 is 1.0
    // and 0x3f000000 is 0.5.
    const RwUInt32 ix = hx & 0x7fffffffu;
    if (ix == 0x3f800000u) return (hx & 0x80000000u) == 0 ? 0.0f : pi + 2.0f * pio2Lo;
    if (ix > 0x3f800000u) return (x - x) / (x - x); // |x| > 1, or not a number
    if (ix < 0x3f000000u)
    {
        // An x this small cannot change pi/2 in float precision.
        if (ix <= 0x23000000u) return pio2Hi + pio2Lo;
        const RwReal r = acosRatio(x * x);
        return pio2Hi - (x - (pio2Lo - x * r));
    }
    if (hx & 0x80000000u)
    {
        // Uses acos(x) = pi - 2 asin(sqrt((1 + x) / 2)). For x = -0.5, z is 0.25, s is 0.5 and the
        // result is about 2.094.
        const RwReal z = (1.0f + x) * 0.5f;
        const RwReal s = RwMathSqrt(z);
        const RwReal w = acosRatio(z) * s - pio2Lo;
        return pi - 2.0f * (s + w);
    }
    const RwReal z = (1.0f - x) * 0.5f;
    const RwReal s = RwMathSqrt(z);
    // Clearing the low 12 bits of s makes df * df exact in a float, so c can recover the part of
    // the root that df lost.
    const RwReal df = realOf(bitsOf(s) & 0xfffff000u);
    const RwReal c = (z - df * df) / (s + df);
    const RwReal w = acosRatio(z) * s + c;
    return 2.0f * (df + w);
}

// An odd polynomial with no reduction of the angle, so accuracy falls as |x| grows. For u from 0
// to 1, slerp passes at most pi/2.
RwReal _rwHierarchySin(RwReal x)
{
    constexpr RwReal S1 = -1.6666667163e-01f, S2 = 8.3333337680e-03f, S3 = -1.9841270114e-04f,
                     S4 = 2.7557314297e-06f, S5 = -2.5050759689e-08f, S6 = 1.5896910177e-10f;
    const RwReal z = x * x;
    const RwReal v = z * x;
    const RwReal r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return x + v * (S1 + z * r);
}

// Expects a unit quaternion, since nothing is normalised here. A quarter turn about z, q = (0, 0,
// 0.707, 0.707), gives right = (0, 1, 0) and up = (-1, 0, 0).
void _rwHierarchyQuatToMatrix(RwMatrix* m, const RwHierarchyQuat* q, const RwV3d* t)
{
    const RwReal x = q->x, y = q->y, z = q->z, w = q->w;
    m->right = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
    m->up = {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
    m->at = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
    m->pos = *t;
    m->flags = rwMATRIXTYPEORTHONORMAL;
    m->pad1 = m->pad2 = m->pad3 = 0;
}

void RwHierarchyKeyframeApply(RwMatrix* matrix, void* interpFrame)
{
    const auto* f = static_cast<const RwHierarchyInterpFrame*>(interpFrame);
    _rwHierarchyQuatToMatrix(matrix, &f->q, &f->t);
}

void RwHierarchyKeyframeInterpolate(void* out, void* keyFrame1, void* keyFrame2, RwReal time, void*)
{
    auto* o = static_cast<RwHierarchyInterpFrame*>(out);
    auto* k1 = static_cast<RwHierarchyKeyframe*>(keyFrame1);
    auto* k2 = static_cast<RwHierarchyKeyframe*>(keyFrame2);
    // Two keyframes at one time: the pose is the second one's.
    const RwReal span = k2->time - k1->time;
    // With keyframes at 1.0 and 3.0, time 1.5 gives u = 0.25. u is not clamped, so a time outside
    // the span extrapolates.
    const RwReal u = span != 0.0f ? (time - k1->time) / span : 1.0f;
    lerp(&o->t, &k1->t, &k2->t, u);
    slerp(&o->q, &k1->q, &k2->q, u);
}

// Writes only the rotation and translation of out; its keyframe pointers stay as they were.
void RwHierarchyKeyframeBlend(void* out, void* in1, void* in2, RwReal alpha)
{
    auto* o = static_cast<RwHierarchyInterpFrame*>(out);
    auto* a = static_cast<RwHierarchyInterpFrame*>(in1);
    auto* b = static_cast<RwHierarchyInterpFrame*>(in2);
    lerp(&o->t, &a->t, &b->t, alpha);
    slerp(&o->q, &a->q, &b->q, alpha);
}

// The rotations multiply with in1 on the left, while the translations are simply summed. Both
// results are complete before the first store, so out may be one of the inputs.
void RwHierarchyKeyframeAdd(void* out, void* in1, void* in2)
{
    auto* o = static_cast<RwHierarchyInterpFrame*>(out);
    const auto* a = static_cast<const RwHierarchyInterpFrame*>(in1);
    const auto* b = static_cast<const RwHierarchyInterpFrame*>(in2);
    const RwHierarchyQuat q = multiply(a->q, b->q);
    const RwV3d t = {a->t.x + b->t.x, a->t.y + b->t.y, a->t.z + b->t.z};
    o->q = q;
    o->t = t;
}

// Undoes RwHierarchyKeyframeAdd: adding the result to the reference, with the reference as in1,
// gives the old rotation and translation back. The two arguments have different struct types.
void RwHierarchyKeyframeMulInverse(void* keyFrame, void* reference)
{
    auto* k = static_cast<RwHierarchyKeyframe*>(keyFrame);
    const auto* r = static_cast<const RwHierarchyInterpFrame*>(reference);
    const RwReal n = r->q.x * r->q.x + r->q.y * r->q.y + r->q.z * r->q.z + r->q.w * r->q.w;
    // A reference without a rotation has no inverse: the rotation stays.
    if (n != 0.0f)
    {
        // Dividing the conjugate by the squared length gives a true inverse even when the
        // reference is not of unit length.
        const RwHierarchyQuat inverse = {-r->q.x / n, -r->q.y / n, -r->q.z / n, r->q.w / n};
        k->q = multiply(inverse, k->q);
    }
    k->t.x -= r->t.x;
    k->t.y -= r->t.y;
    k->t.z -= r->t.z;
}

// Fills an array that must already hold numFrames keyframes. On failure, the frames read so far
// stay written.
RwAnimation* RwHierarchyKeyframeStreamRead(RwStream* stream, RwAnimation* animation)
{
    auto* frames = static_cast<RwHierarchyKeyframe*>(animation->pFrames);
    const auto count = static_cast<RwUInt32>(animation->numFrames);
    for (RwUInt32 k = 0; k < count; ++k)
    {
        // Fields are taken from a byte buffer at fixed offsets, so the stream form does not depend
        // on struct padding or pointer size.
        RwUInt8 record[rwHIERARCHYKEYFRAMESTREAMSIZE];
        if (RwStreamRead(stream, record, sizeof(record)) != sizeof(record)) return nullptr;
        RwHierarchyKeyframe& f = frames[k];
        f.time = rwReadLEReal(record);
        f.q = {rwReadLEReal(record + 4), rwReadLEReal(record + 8), rwReadLEReal(record + 12),
               rwReadLEReal(record + 16)};
        f.t = {rwReadLEReal(record + 20), rwReadLEReal(record + 24), rwReadLEReal(record + 28)};
        // Turns the stored byte offset into an index: 72 / 36 is frame 2.
        const RwUInt32 index = rwReadLE32(record + 32) / rwHIERARCHYKEYFRAMESTREAMSIZE;
        if (index >= count) // a previous keyframe outside the array
        {
            RwErrorRecord(static_cast<RwInt32>(rwID_ANIMATIONTOOLKIT), rwANIMERRBADANIMATION);
            return nullptr;
        }
        f.prevFrame = &frames[index];
    }
    return animation;
}

RwBool RwHierarchyKeyframeStreamWrite(const RwAnimation* animation, RwStream* stream)
{
    const auto* frames = static_cast<const RwHierarchyKeyframe*>(animation->pFrames);
    for (RwInt32 k = 0; k < animation->numFrames; ++k)
    {
        const RwHierarchyKeyframe& f = frames[k];
        RwUInt8 record[rwHIERARCHYKEYFRAMESTREAMSIZE];
        rwWriteLEReal(record, f.time);
        rwWriteLEReal(record + 4, f.q.x);
        rwWriteLEReal(record + 8, f.q.y);
        rwWriteLEReal(record + 12, f.q.z);
        rwWriteLEReal(record + 16, f.q.w);
        rwWriteLEReal(record + 20, f.t.x);
        rwWriteLEReal(record + 24, f.t.y);
        rwWriteLEReal(record + 28, f.t.z);
        // A keyframe without a predecessor is stored with offset 0, which reads back as a link to
        // frame 0.
        const RwUInt32 index =
            f.prevFrame != nullptr ? static_cast<RwUInt32>(f.prevFrame - frames) : 0;
        rwWriteLE32(record + 32, index * rwHIERARCHYKEYFRAMESTREAMSIZE);
        if (RwStreamWrite(stream, record, sizeof(record)) == nullptr) return 0;
    }
    return 1;
}

RwInt32 RwHierarchyKeyframeStreamGetSize(const RwAnimation* animation)
{
    // Must agree with the records that the write function emits: 10 keyframes take 360 bytes.
    return animation->numFrames * rwHIERARCHYKEYFRAMESTREAMSIZE;
}
