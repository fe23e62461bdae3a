// Vectors, boxes, table square roots and the installable batch transforms.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"

using RwV3dTransformPointFunction = RwV3d* (*)(RwV3d* out, const RwV3d* in, const RwMatrix* matrix);
using RwV3dTransformPointsFunction = RwV3d* (*)(RwV3d* out, const RwV3d* in, RwInt32 count,
                                                const RwMatrix* matrix);

// Core module 0x401.
struct RwVectorGlobals
{
    RwUInt32* sqrtTable;    // 4096 entries
    RwUInt32* invSqrtTable; // 4096 entries
    RwV3dTransformPointFunction transformPoint;
    RwV3dTransformPointsFunction transformPoints;
    RwV3dTransformPointFunction transformVector;
    RwV3dTransformPointsFunction transformVectors;
};

constexpr RwInt32 rwSQRTTABLESIZE = 4096;

// Table square roots: one table read and a few integer operations; a zero
// argument gives zero, negative arguments are meaningless.
RwReal RwMathSqrt(RwReal x);
RwReal RwMathInvSqrt(RwReal x);

RwReal RwV3dLength(const RwV3d* in);
// Returns the length; a zero vector records {1, 25} and gives zero.
RwReal RwV3dNormalize(RwV3d* out, const RwV3d* in);
// Returns the reciprocal of the length (0 for a zero vector); no error.
RwReal RwV3dNormalizeQuick(RwV3d* out, const RwV3d* in);
RwReal RwV2dNormalize(RwV2d* out, const RwV2d* in);

// out and in may be the same array.
RwV3d* RwV3dTransformPoint(RwV3d* out, const RwV3d* in, const RwMatrix* matrix);
RwV3d* RwV3dTransformPoints(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* matrix);
RwV3d* RwV3dTransformVector(RwV3d* out, const RwV3d* in, const RwMatrix* matrix);
RwV3d* RwV3dTransformVectors(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* matrix);
// A null argument installs the portable function.
RwBool RwV3dSetTransformFunctions(RwV3dTransformPointFunction point,
                                  RwV3dTransformPointsFunction points,
                                  RwV3dTransformPointFunction vector,
                                  RwV3dTransformPointsFunction vectors);

// The portable transforms, and the tuned batch transforms the driver
// installs at start.
RwV3d* _rwV3dTransformPointPortable(RwV3d* out, const RwV3d* in, const RwMatrix* matrix);
RwV3d* _rwV3dTransformPointsPortable(RwV3d* out, const RwV3d* in, RwInt32 count,
                                     const RwMatrix* matrix);
RwV3d* _rwV3dTransformVectorPortable(RwV3d* out, const RwV3d* in, const RwMatrix* matrix);
RwV3d* _rwV3dTransformVectorsPortable(RwV3d* out, const RwV3d* in, RwInt32 count,
                                      const RwMatrix* matrix);
RwV3d* RwV3dTransformPointsX87(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* matrix);
RwV3d* RwV3dTransformVectorsX87(RwV3d* out, const RwV3d* in, RwInt32 count, const RwMatrix* matrix);

// Small vector arithmetic.
inline RwReal RwV3dDotProduct(const RwV3d* a, const RwV3d* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline RwV3d* RwV3dCrossProduct(RwV3d* out, const RwV3d* a, const RwV3d* b)
{
    const RwV3d r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                     a->x * b->y - a->y * b->x};
    *out = r;
    return out;
}
inline RwV3d* RwV3dAdd(RwV3d* out, const RwV3d* a, const RwV3d* b)
{
    *out = RwV3d{a->x + b->x, a->y + b->y, a->z + b->z};
    return out;
}
inline RwV3d* RwV3dSub(RwV3d* out, const RwV3d* a, const RwV3d* b)
{
    *out = RwV3d{a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}
inline RwV3d* RwV3dScale(RwV3d* out, const RwV3d* in, RwReal k)
{
    *out = RwV3d{in->x * k, in->y * k, in->z * k};
    return out;
}
// out += b * k
inline RwV3d* RwV3dIncrementScaled(RwV3d* out, const RwV3d* b, RwReal k)
{
    *out = RwV3d{out->x + b->x * k, out->y + b->y * k, out->z + b->z * k};
    return out;
}
inline RwV3d* RwV3dNegate(RwV3d* out, const RwV3d* in)
{
    *out = RwV3d{-in->x, -in->y, -in->z};
    return out;
}

// Boxes.
RwBBox* RwBBoxCalculate(RwBBox* box, const RwV3d* points, RwInt32 count);
RwBBox* RwBBoxInitialize(RwBBox* box, const RwV3d* point);
RwBBox* RwBBoxAddPoint(RwBBox* box, const RwV3d* point);
RwBool RwBBoxContainsPoint(const RwBBox* box, const RwV3d* point);

void* _rwVectorOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwVectorClose(void* instance, RwInt32 offset, RwInt32 size);
RwVectorGlobals* _rwVectorGlobals();
