// The standard emitter: its records, the per-frame update and rendering of
// emitters, emission with its random generator, the standard particle update,
// and the particle-batch link through which emitters draw.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/rpprtsys.h"

// Emitter property 1.
struct RwStdEmitter
{
    RwUInt32 seed;
    RwInt32 maxParticles; // capacity of the particle batch
    RwReal clock;
    RwUInt32 reserved;
    RwV3d force;
    RwV3d centre;
    RwV3d box;
    RwReal interval;
    RwReal intervalVariation;
    RwReal lastEmission;
    RwReal nextEmission;
    RwInt32 perEmission;
    RwInt32 perEmissionVariation;
    RwReal speed;
    RwReal speedVariation;
    RwReal lifetime;
    RwReal lifetimeVariation;
    RwV3d direction;
    RwV3d directionVariation;
    RwV2d size;
    RwColorRGBA color;
    RwReal spin; // radians per second of the batch's constant rotation
    RwReal texCoords[4];
    RwReal reserved2[4];
    RwTexture* texture;
    const RwMatrix* frameMatrix; // the emitter frame's world matrix, set by every begin update
};

// Emitter property 2: colour values on a 0 to 255 scale.
struct RwEmitterColorRange
{
    RwReal start[4];
    RwReal startVariation[4];
    RwReal end[4];
    RwReal endVariation[4];
};

// Emitter property 3: u, v of the first corner and of the opposite corner.
struct RwEmitterTexCoordRange
{
    RwReal start0[2], start0Variation[2], end0[2], end0Variation[2];
    RwReal start1[2], start1Variation[2], end1[2], end1Variation[2];
};

// Emitter property 4, radians.
struct RwEmitterRotationRange
{
    RwReal start, startVariation, end, endVariation;
};

// Emitter property 5.
struct RwEmitterSizeRange
{
    RwV2d start, startVariation, end, endVariation;
};

// Emitter property 8.
struct RwEmitterMatrixSetup
{
    RwMatrix matrix;
    RwV3d directionA, directionAVariation;
    RwV3d directionB, directionBVariation;
    RwInt32 perUpdate;
};
static_assert(sizeof(RwEmitterMatrixSetup) == 116, "the matrix setup has no padding");

// Emitter property 6: the particle-batch link.
struct RwEmitterBatchLink
{
    RwUInt32 members;       // members present in the linked batch
    RwUInt32 batchFlags;    // creation flags of the batch
    RwInt32 count;          // particles written into the batch this frame
    RwInt32 maxParticles;   // of the batch
    RwUInt32 updateMembers; // kept up to date by the particle update; 0x20000 spins
    RwUInt32 emitMembers;   // written at emission
    RwAtomic* atomic;       // the particle-batch atomic, or null
    RwUInt8** readPointers;  // one per member present, in increasing bit order
    RwUInt8** writePointers;
    RwInt32* strides;
    RwUInt32 srcBlend;
    RwUInt32 destBlend;
    RwBool vertexAlpha;
};

// Particle properties 2, 3, 4 and 5.
struct RwParticleColor
{
    RwReal start[4];
    RwReal change[4];
};
struct RwParticleTexCoords
{
    RwReal start[4];
    RwReal change[4];
};
struct RwParticleRotation
{
    RwReal start, change;
};
struct RwParticleSize
{
    RwV2d start, change, current;
    RwReal reserved[2];
};

// The generator: x := x * 196314165 + 907633515; answers 2 x / 2^32 - 1.
RwReal RwStdEmitterRandom(RwUInt32* seed);
// One correction into [-pi, pi].
RwReal RwStdEmitterWrapAngle(RwReal angle);

// Updating and rendering.
RwAtomic* RwAtomicUpdateEmitters(RwAtomic* atomic, RwReal* timeStep);
RwAtomic* RwAtomicRenderEmitters(RwAtomic* atomic);
RwEmitter* RwEmitterUpdate(RwAtomic* atomic, RwEmitter* emitter, void* timeStep);
RwEmitter* RwEmitterRender(RwAtomic* atomic, RwEmitter* emitter, void* data);

// The standard callbacks.
RwEmitter* RwStdEmitterEmit(RwAtomic* atomic, RwEmitter* emitter, void* timeStep);
RwEmitter* RwStdEmitterBeginUpdate(RwAtomic* atomic, RwEmitter* emitter, void* timeStep);
RwEmitter* RwStdEmitterEndUpdate(RwAtomic* atomic, RwEmitter* emitter, void* timeStep);
RwEmitter* RwStdEmitterRender(RwAtomic* atomic, RwEmitter* emitter, void* data);
RwEmitter* RwStdEmitterCreate(RwAtomic* atomic, RwEmitter* emitter, void* data);
RwEmitter* RwStdEmitterDestroy(RwAtomic* atomic, RwEmitter* emitter, void* data);
RwEmitter* RwStdEmitterClone(RwAtomic* atomic, RwEmitter* emitter, void* newEmitter);
RwParticleBlock* RwStdParticleUpdate(RwEmitter* emitter, RwParticleBlock* block, void* timeStep);
RwEmitterClass* RwEmitterClassSetStdCallbacks(RwEmitterClass* emitterClass);
RwParticleClass* RwParticleClassSetStdCallbacks(RwParticleClass* particleClass);

// The particle-batch link.
void RwEmitterBatchLinkInit(RwEmitterBatchLink* link);
RwEmitter* RwEmitterCreateParticleBatch(RwEmitter* emitter);
RwEmitter* RwEmitterAttachParticleBatch(RwEmitter* emitter, RwAtomic* batchAtomic);
RwEmitter* RwEmitterDestroyParticleBatch(RwEmitter* emitter);
void RwEmitterBatchLinkLock(RwEmitterBatchLink* link);
void RwEmitterBatchLinkCopy(RwEmitterBatchLink* destination, const RwEmitterBatchLink* source);
void RwEmitterBatchLinkRelease(RwEmitterBatchLink* link);
RwEmitterBatchLink* RwEmitterBatchLinkAllocArrays(RwEmitterBatchLink* link);
