// Particle batches (plugin 0x12F): an atomic that holds up to N particles in
// member arrays the caller fills, drawn in one call as camera-facing quads or,
// where the device allows, as point sprites.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "engine/world/rpclump.h"

constexpr RwUInt32 rwID_PARTICLEBATCHPLUGIN = 0x12F;

// Member flags: one bit per kind of per-particle data, the bit of its
// constant form, and the layout bits.
enum RwParticleBatchFlag : RwUInt32
{
    rwPRTMEMBERPOSITION = 0x1,           // 3 reals
    rwPRTMEMBERCOLOR = 0x2,              // 4 bytes R, G, B, A
    rwPRTMEMBERSIZE = 0x4,               // 2 reals: width, height
    rwPRTMEMBERMATRIX = 0x8,             // an RwMatrix
    rwPRTMEMBERNORMAL = 0x10,            // 3 reals
    rwPRTMEMBERROTATION = 0x20,          // 1 real, radians
    rwPRTMEMBERCORNERCOLORS = 0x40,      // 4 x 4 bytes
    rwPRTMEMBERTEXRECT = 0x80,           // left u, top v, right u, bottom v
    rwPRTMEMBERCORNERTEXCOORDS = 0x100,  // u, v of the four corners
    rwPRTCONSTCOLOR = 0x2000,
    rwPRTCONSTSIZE = 0x4000,
    rwPRTCONSTMATRIX = 0x8000,
    rwPRTCONSTROTATION = 0x20000,
    rwPRTCONSTCORNERCOLORS = 0x40000,
    rwPRTCONSTTEXRECT = 0x80000,
    rwPRTCONSTCORNERTEXCOORDS = 0x100000,
    rwPRTHIDEINACTIVE = 0x800000,
    rwPRTPIVOT = 0x1000000,
    rwPRTSEPARATEARRAYS = 0x10000000,
    rwPRTINTERLEAVED = 0x20000000,
};

constexpr RwUInt32 rwPRTMEMBERMASK = 0x1ff;
constexpr RwUInt32 rwPRTBATCHPOINTSPRITES = 0x1; // creation flag
constexpr RwUInt32 rwPRTLOCKWRITE = 0x40000000u;  // lock mode
constexpr RwInt32 rwPRTMEMBERCOUNT = 9;

// A member's data and the bytes from one particle's value to the next.
struct RwParticleMemberLock
{
    void* data;
    RwInt32 stride;
};

// Member slots, in the order the member block and the layout use.
enum RwParticleMemberSlot : RwInt32
{
    rwPRTSLOTPOSITION = 0,
    rwPRTSLOTMATRIX,
    rwPRTSLOTNORMAL,
    rwPRTSLOTSIZE,
    rwPRTSLOTCOLOR,
    rwPRTSLOTCORNERCOLORS,
    rwPRTSLOTROTATION,
    rwPRTSLOTTEXRECT,
    rwPRTSLOTCORNERTEXCOORDS,
};

// The member bit of a slot and its bytes per particle.
RwUInt32 RwParticleMemberBit(RwInt32 slot);
RwInt32 RwParticleMemberSize(RwInt32 slot);

// What the emitters set through the batch: member count, record stride and
// member flags, the blend settings and the constant values.
struct RwParticleBatchProperties
{
    RwInt32 memberCount;
    RwInt32 recordStride; // 0 for separate arrays
    RwUInt32 memberFlags;
    RwUInt32 srcBlend;
    RwUInt32 destBlend;
    RwBool vertexAlpha;
    RwV2d pivot;
    RwV2d size;
    RwReal rotation;
    RwColorRGBA color;
    RwColorRGBA cornerColors[4];
    RwReal texCoords[8];
    RwMatrix matrix;
};

struct RwParticleBatch;

// The instancing run of one render: where the stages write.
struct RwParticleInstance
{
    RwAtomic* atomic;
    RwParticleBatch* batch;
    RwInt32 count;         // active particles
    RwUInt8* vertices;     // null after a failed lock: no stage writes
    RwUInt32 vertexStride; // bytes
    RwInt32 normalOffset;  // -1 when absent
    RwInt32 sizeOffset;    // point size, -1 when absent
    RwInt32 colorOffset;   // -1 when absent
    RwInt32 texOffset;     // -1 when absent
    RwInt32 perParticle;   // vertices per particle: 4, or 1 for point sprites
    RwV3d right;           // billboard axes of quads
    RwV3d up;
};

using RwParticleStage = void (*)(RwParticleInstance* instance);

// The callback table of a batch.
struct RwParticleBatchCallbacks
{
    // Lays out the member data; null for the standard layout.
    RwBool (*allocMembers)(RwParticleBatch* batch);
    RwBool (*setupGeometry)(RwAtomic* atomic, RwParticleBatch* batch);
    RwBool (*instance)(RwAtomic* atomic, RwParticleBatch* batch, RwInt32 count,
                       RwUInt32 changed);
    // Answers 1 when the atomic's previous render callback should draw.
    RwBool (*draw)(RwAtomic* atomic, RwParticleBatch* batch);
};

struct RwParticleBatch
{
    RwInt32 maxParticles;
    RwInt32 activeParticles;
    void* memberData; // one allocation holding every member array
    RwAtomicCallBackRender previousRender;
    RwParticleBatchCallbacks callbacks;
    RwParticleStage begin, positions, texCoords, colors, normals, end;
    RwUInt32 lockedFlags;
    RwUInt32 changedFlags;
    RwUInt32 creationFlags;
    RwParticleMemberLock members[rwPRTMEMBERCOUNT];
    RwParticleBatchProperties properties;
    RwBool pointSprites; // drawn as point sprites
    RwBool geometryForm; // a full geometry written by the instancing
    RwUInt32 vertexFormat;
};

RwBool RwParticleBatchPluginRegister();
RwAtomic* RwParticleBatchCreate(RwInt32 maxParticles, RwUInt32 memberFlags, RwUInt32 flags);
// The same with another callback table (copied into the batch).
RwAtomic* RwParticleBatchCreateWithCallbacks(RwInt32 maxParticles, RwUInt32 memberFlags,
                                             RwUInt32 flags,
                                             const RwParticleBatchCallbacks* callbacks);
RwBool RwParticleBatchDestroy(RwAtomic* atomic);
RwBool RwParticleBatchAtomicHasBatch(const RwAtomic* atomic);
RwParticleBatch* RwParticleBatchGet(const RwAtomic* atomic);
RwBool RwParticleBatchLockMember(RwAtomic* atomic, RwParticleMemberLock* out, RwUInt32 member,
                                 RwUInt32 lockMode);
RwAtomic* RwParticleBatchUnlock(RwAtomic* atomic);
RwParticleBatchProperties* RwParticleBatchGetProperties(RwAtomic* atomic);
// Replaces the material of the batch geometry (one more reference taken).
RwAtomic* RwParticleBatchSetMaterial(RwAtomic* atomic, RwMaterial* material);

// The member flags RwParticleBatchCreate works with.
RwUInt32 RwParticleBatchNormaliseFlags(RwUInt32 memberFlags);

// The standard callbacks.
RwBool RwParticleBatchSetupGeometry(RwAtomic* atomic, RwParticleBatch* batch);
RwBool RwParticleBatchInstance(RwAtomic* atomic, RwParticleBatch* batch, RwInt32 count,
                               RwUInt32 changed);
RwBool RwParticleBatchRenderD3D8(RwAtomic* atomic, RwParticleBatch* batch);

// The geometry form, which the standard table does not use: a geometry of one
// quad per particle (vertices 4i..4i+3, triangles (4i, 4i+1, 4i+2) and
// (4i, 4i+2, 4i+3)) that the instancing writes into and the atomic's own
// render callback draws. At most 16,384 particles, as 16-bit indices reach.
RwBool RwParticleBatchSetupFullGeometry(RwAtomic* atomic, RwParticleBatch* batch);
// Draws through the atomic's previous render callback with the batch's blend
// when the vertex-alpha switch is set (answering 0); otherwise answers 1.
RwBool RwParticleBatchRenderGeometry(RwAtomic* atomic, RwParticleBatch* batch);
const RwParticleBatchCallbacks* RwParticleBatchGeometryCallbacks();
constexpr RwReal rwPRTHIDDENPOSITION = -666.0f; // where hidden quads go
constexpr RwInt32 rwPRTMAXGEOMETRYPARTICLES = 65536 / 4;
RwAtomic* RwParticleBatchRender(RwAtomic* atomic);

// The device's point limits read at engine start.
RwReal RwParticleBatchMaxPointSize();
RwBool RwParticleBatchVertexPointSize();

// Vertices per indexed quad draw and points per point draw.
constexpr RwUInt32 rwPRTQUADCHUNK = 65532;
constexpr RwUInt32 rwPRTPOINTCHUNK = 65535;
