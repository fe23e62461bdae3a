// 4x3 matrices with type flags, their module and their stream chunk.
#pragma once

#include "engine/core/rwtypes.h"

struct RwFreeList;

// Rows of four 32-bit words: each row's fourth word is spare except the
// first, which holds the flags. Points are row vectors: p' = p.x right +
// p.y up + p.z at + pos.
struct RwMatrix
{
    RwV3d right;
    RwUInt32 flags;
    RwV3d up;
    RwUInt32 pad1;
    RwV3d at;
    RwUInt32 pad2;
    RwV3d pos;
    RwUInt32 pad3;
};

static_assert(sizeof(RwMatrix) == 64, "a matrix is four rows of four words");
static_assert(offsetof(RwMatrix, up) == 16 && offsetof(RwMatrix, at) == 32 &&
                  offsetof(RwMatrix, pos) == 48,
              "each row starts on a 16-byte boundary of the matrix");

// Matrix type flags.
enum RwMatrixTypeFlag : RwUInt32
{
    rwMATRIXTYPENORMAL = 0x00000001,     // every row has length 1
    rwMATRIXTYPEORTHOGONAL = 0x00000002, // the rows are mutually orthogonal
    rwMATRIXTYPEORTHONORMAL = 0x00000003,
    rwMATRIXINTERNALIDENTITY = 0x00020000, // the matrix is the identity
    rwMATRIXTYPEMASK = 0x00020003,
};

// How a new transform joins a matrix.
enum RwOpCombineType : RwInt32
{
    rwCOMBINEREPLACE = 0,
    rwCOMBINEPRECONCAT = 1,  // the new transform applies first: M' = T x M
    rwCOMBINEPOSTCONCAT = 2, // it applies last: M' = M x T
};

// Tolerances of the flag tests, in this order.
enum RwMatrixToleranceIndex : RwInt32
{
    rwMATRIXTOLERANCENORMAL = 0,
    rwMATRIXTOLERANCEORTHOGONAL = 1,
    rwMATRIXTOLERANCEIDENTITY = 2,
};

using RwMatrixMultiplyFunction = void (*)(RwMatrix* out, const RwMatrix* a, const RwMatrix* b);

// Core module 0x402.
struct RwMatrixGlobals
{
    RwFreeList* matrixFreeList;
    RwUInt32 identityMask; // the identity short cuts test flags & mask
    RwMatrixMultiplyFunction multiply;
    RwReal tolerance[3];
};

RwMatrix* RwMatrixCreate();
RwBool RwMatrixDestroy(RwMatrix* matrix);

// out = a x b; out must be neither a nor b.
RwMatrix* RwMatrixMultiply(RwMatrix* out, const RwMatrix* a, const RwMatrix* b);
// out must not be in.
RwMatrix* RwMatrixInvert(RwMatrix* out, const RwMatrix* in);
// out may be in.
RwMatrix* RwMatrixOrthonormalize(RwMatrix* out, const RwMatrix* in);
RwMatrix* RwMatrixRotate(RwMatrix* matrix, const RwV3d* axis, RwReal angle, RwInt32 combine);
RwMatrix* RwMatrixScale(RwMatrix* matrix, const RwV3d* scale, RwInt32 combine);
RwMatrix* RwMatrixTranslate(RwMatrix* matrix, const RwV3d* translation, RwInt32 combine);
RwMatrix* RwMatrixTransform(RwMatrix* matrix, const RwMatrix* transform, RwInt32 combine);
RwMatrix* RwMatrixUpdateFlags(RwMatrix* matrix, const RwReal* tolerances);
RwMatrix* RwMatrixMarkChanged(RwMatrix* matrix);
RwBool RwMatrixGetTolerance(RwReal* out);
RwBool RwMatrixSetMultiplyFunction(RwMatrixMultiplyFunction function);
RwReal RwMatrixDeterminant(const RwMatrix* matrix);
RwReal RwMatrixOrthogonalError(const RwMatrix* matrix);
// Sum over the rows of (|row|^2 - 1)^2.
RwReal _rwMatrixNormalError(const RwMatrix* matrix);

// Identity with flags 0x20003; pads cleared.
void _rwMatrixSetIdentity(RwMatrix* matrix);

inline RwMatrix* RwMatrixCopy(RwMatrix* dst, const RwMatrix* src)
{
    *dst = *src;
    return dst;
}
inline RwUInt32 RwMatrixGetFlags(const RwMatrix* matrix)
{
    return matrix->flags;
}
inline RwV3d* RwMatrixGetRight(RwMatrix* matrix)
{
    return &matrix->right;
}
inline RwV3d* RwMatrixGetUp(RwMatrix* matrix)
{
    return &matrix->up;
}
inline RwV3d* RwMatrixGetAt(RwMatrix* matrix)
{
    return &matrix->at;
}
inline RwV3d* RwMatrixGetPos(RwMatrix* matrix)
{
    return &matrix->pos;
}

// The portable multiply, and the tuned one the driver installs at start
// (named after the processor unit its first version was written for; here it
// runs on SSE registers where the processor has them).
void _rwMatrixMultiplyPortable(RwMatrix* out, const RwMatrix* a, const RwMatrix* b);
void RwMatrixMultiplyX87(RwMatrix* out, const RwMatrix* a, const RwMatrix* b);

// Stream chunk 0x0d.
RwUInt32 RwMatrixStreamGetSize(const RwMatrix* matrix);
const RwMatrix* RwMatrixStreamWrite(const RwMatrix* matrix, RwStream* stream);
RwMatrix* RwMatrixStreamRead(RwStream* stream, RwMatrix* matrix);

// Floating-point unit: single precision with every exception masked from the
// device start to its stop. Float arithmetic of this build runs on SSE
// registers, which these do not touch; they govern x87 code only.
void RwFpuSetSinglePrecision();
void RwFpuRestoreControlWord();
void RwFpuForceSinglePrecision();

void* _rwMatrixOpen(void* instance, RwInt32 offset, RwInt32 size);
void* _rwMatrixClose(void* instance, RwInt32 offset, RwInt32 size);
RwMatrixGlobals* _rwMatrixGlobals();
