/*
 * Draws particles by turning per-particle arrays into quads or point sprites each time an atomic
 * renders. Creation normalises the member flags, lays out the arrays, builds a geometry and picks
 * one function per stage. The atomic's render callback then clamps the active count, runs begin,
 * positions, texture coordinates, colours, normals and end, and draws. The dynamic form passes its
 * locked vertex buffer from instancing to drawing through one engine-wide record, so a batch has
 * to be drawn before the next one is instanced. The geometry form fills the atomic's own arrays
 * and leaves drawing to the earlier render callback.
 */
#include "engine/plugins/rpprtbatch.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8device.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpd3d8lights.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr RwUInt32 batchHint = rwMEMHINTDUR_OBJECT | rwID_PARTICLEBATCHPLUGIN;

// Shared by every batch: the device's point limits, the quad index buffer
// and the vertex buffer locked for the batch being drawn.
struct BatchGlobals
{
    // Copied from the device caps when the engine opens. RwParticleBatchSetupGeometry needs at
    // least 1.0 here before it chooses point sprites.
    RwReal maxPointSize;
    RwBool vertexPointSize;
    IDirect3DIndexBuffer8* indexBuffer;
    RwUInt32 indexParticles; // quads the index buffer holds
    // Set by lockVertices, unlocked but kept by endStage, then taken and cleared by
    // RwParticleBatchRenderD3D8. Null means there is nothing to draw.
    IDirect3DVertexBuffer8* lockedBuffer;
    // First vertex of the batch within the shared dynamic buffer. Draw calls add it to their own
    // start, because the lock may hand out a range in the middle of the buffer.
    RwUInt32 baseIndex;
    RwUInt32 lockedVertices;
};

// Negative until registration succeeds. The accessors test for this before they do any pointer
// arithmetic with an offset.
RwInt32 engineOffset = -1;
RwInt32 atomicOffset = -1;

BatchGlobals* globals()
{
    // Null unless the engine is started, so callers must handle null. The open and close hooks
    // address the record from the offset they are given instead of coming through here.
    if (engineOffset < 0 || RwEngineInstancePtr == nullptr ||
        RwEngineGetState() != rwENGINESTATUSSTARTED)
        return nullptr;
    return rwEnginePluginData<BatchGlobals>(engineOffset);
}

// Reaches the batch pointer stored inside the atomic itself. It makes no checks, so the caller
// must have a non-null atomic and a registered offset. The reference lets creation assign the
// slot.
RwParticleBatch*& slotOf(RwAtomic* atomic)
{
    return *reinterpret_cast<RwParticleBatch**>(reinterpret_cast<RwUInt8*>(atomic) + atomicOffset);
}

// Indexed by slot in parallel with kSlotSizes, and the order is also the memory order that
// standardLayout produces. A new member must take the same position in both tables.
constexpr RwUInt32 kSlotBits[rwPRTMEMBERCOUNT] = {
    rwPRTMEMBERPOSITION,     rwPRTMEMBERMATRIX,   rwPRTMEMBERNORMAL,
    rwPRTMEMBERSIZE,         rwPRTMEMBERCOLOR,    rwPRTMEMBERCORNERCOLORS,
    rwPRTMEMBERROTATION,     rwPRTMEMBERTEXRECT,  rwPRTMEMBERCORNERTEXCOORDS};
// Bytes per particle for each slot: 64 for a matrix, 16 for four corner colours, 32 for four u, v
// pairs.
constexpr RwInt32 kSlotSizes[rwPRTMEMBERCOUNT] = {12, 64, 12, 8, 4, 16, 4, 16, 32};

// Quads the 16-bit indices can address: 65532 vertices.
constexpr RwUInt32 kMaxIndexedQuads = rwPRTQUADCHUNK / 4;

void* engineOpen(void* instance, RwInt32 offset, RwInt32)
{
    auto* g = reinterpret_cast<BatchGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    *g = BatchGlobals{};
    const D3DCAPS8* caps = RwD3D8GetCaps();
    g->maxPointSize = caps->MaxPointSize;
    g->vertexPointSize = (caps->FVFCaps & D3DFVFCAPS_PSIZE) != 0;
    return instance;
}

void* engineClose(void* instance, RwInt32 offset, RwInt32)
{
    auto* g = reinterpret_cast<BatchGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    // The index buffer is the one resource owned here. The dynamic vertex buffer is only borrowed
    // between lock and draw, so it is not released.
    if (g->indexBuffer != nullptr) g->indexBuffer->Release();
    *g = BatchGlobals{};
    return instance;
}

void* atomicConstruct(void* object, RwInt32 offset, RwInt32)
{
    *reinterpret_cast<RwParticleBatch**>(static_cast<RwUInt8*>(object) + offset) = nullptr;
    return object;
}

// Frees the batch along with its atomic, which is also how a failed creation cleans up. It copes
// with a half-built batch: the geometry may be absent, and memberData is still null from the
// zeroed allocation if the layout failed.
void* atomicDestruct(void* object, RwInt32 offset, RwInt32)
{
    auto*& batch = *reinterpret_cast<RwParticleBatch**>(static_cast<RwUInt8*>(object) + offset);
    // The slot exists in ordinary atomics too, where it stays null.
    if (batch == nullptr) return object;
    auto* atomic = static_cast<RwAtomic*>(object);
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry != nullptr && RwMaterialListGetNumMaterials(&geometry->matList) > 0)
        RwMaterialSetTexture(RwMaterialListGetMaterial(&geometry->matList, 0), nullptr);
    if (batch->memberData != nullptr) RwFree(batch->memberData);
    RwFree(batch);
    batch = nullptr;
    return object;
}

// The standard member layout: separate arrays in slot order, or one record
// per particle holding the present members in that order.
RwBool standardLayout(RwParticleBatch* batch)
{
    RwParticleBatchProperties& p = batch->properties;
    RwInt32 record = 0;
    p.memberCount = 0;
    for (RwInt32 s = 0; s < rwPRTMEMBERCOUNT; ++s)
        if (p.memberFlags & kSlotBits[s])
        {
            record += kSlotSizes[s];
            ++p.memberCount;
        }
    // Computed in 64 bits so that a large particle count cannot wrap before the limit test. For
    // example, 100 million particles of 64 bytes give 6.4 billion, which is refused, where 32 bits
    // would have wrapped to a smaller number.
    const std::uint64_t total = std::uint64_t(batch->maxParticles) * std::uint64_t(record);
    if (total > 0x7fffffffu)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return 0;
    }
    // The 16 spare bytes leave room to move the start up to a 16-byte boundary, which takes at
    // most 15.
    auto* raw = static_cast<RwUInt8*>(RwMalloc(static_cast<std::size_t>(total) + 16, batchHint));
    if (raw == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return 0;
    }
    // The pointer as allocated is kept for RwFree. The members point into the aligned block, whose
    // start may differ.
    batch->memberData = raw;
    // An address ending in hex 4 moves up by 12. One that is already aligned gives 16 & 15 = 0 and
    // stays put, which is why the mask is applied a second time.
    RwUInt8* base = raw + ((16 - (reinterpret_cast<std::uintptr_t>(raw) & 15)) & 15);
    const bool interleaved = (p.memberFlags & rwPRTINTERLEAVED) != 0;
    p.recordStride = interleaved ? record : 0;
    std::size_t offset = 0;
    // With 1000 particles holding a position and a colour, separate arrays put positions at 0 with
    // stride 12 and colours at 12000 with stride 4. Interleaved, positions start at 0 and colours
    // at 12, both with stride 16. Absent members get null and stride 0.
    for (RwInt32 s = 0; s < rwPRTMEMBERCOUNT; ++s)
    {
        batch->members[s] = RwParticleMemberLock{nullptr, 0};
        if (!(p.memberFlags & kSlotBits[s])) continue;
        batch->members[s].data = base + offset;
        batch->members[s].stride = interleaved ? record : kSlotSizes[s];
        offset += interleaved ? std::size_t(kSlotSizes[s])
                              : std::size_t(kSlotSizes[s]) * std::size_t(batch->maxParticles);
    }
    return 1;
}

// Leaves memberFlags alone, so creation can set them first. The layout and geometry steps run
// afterwards and may override these values.
void setDefaults(RwParticleBatchProperties& p)
{
    p.pivot = RwV2d{0.0f, 0.0f};
    p.size = RwV2d{1.0f, 1.0f};
    p.rotation = 0.0f;
    p.color = RwColorRGBA{0, 0, 0, 255};
    for (RwColorRGBA& c : p.cornerColors)
        c = RwColorRGBA{0, 0, 0, 255};
    // Read as u, v pairs by constCornerTex, these are (0,0), (0,1), (1,1), (1,0), the same corners
    // a full geometry starts with.
    const RwReal tex[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    std::memcpy(p.texCoords, tex, sizeof(tex));
    _rwMatrixSetIdentity(&p.matrix);
}

// The fallback stands when there is no engine or no getter, so a batch can be created before a
// device is open.
RwUInt32 engineRenderState(RwInt32 state, RwUInt32 fallback)
{
    RwUInt32 value = fallback;
    if (RwEngineInstancePtr != nullptr && RwEngineInstancePtr->dOpenDevice.renderStateGet != nullptr)
        RwEngineInstancePtr->dOpenDevice.renderStateGet(state, &value);
    return value;
}

inline D3DCOLOR argb(RwColorRGBA c)
{
    // Red 255, green 128, blue 0, alpha 64 becomes 0x40FF8000. geometryEnd undoes this packing
    // with the matching shifts, so the two must change together.
    return (D3DCOLOR(c.alpha) << 24) | (D3DCOLOR(c.red) << 16) | (D3DCOLOR(c.green) << 8) |
           D3DCOLOR(c.blue);
}

inline RwUInt8* vertexAt(const RwParticleInstance* in, RwInt32 particle, RwInt32 corner)
{
    // Vertices of one particle are adjacent. With four per particle and a stride of 24, corner 1
    // of particle 2 lies at (2 * 4 + 1) * 24 = 216 bytes.
    return in->vertices +
           (std::size_t(particle) * std::size_t(in->perParticle) + std::size_t(corner)) *
               in->vertexStride;
}

inline const RwUInt8* memberAt(const RwParticleBatch* b, RwInt32 slot, RwInt32 particle)
{
    // The per-slot stride hides whether the arrays are separate or interleaved, so the stages need
    // no case for either. The slot must be present, since an absent one has a null base.
    return static_cast<const RwUInt8*>(b->members[slot].data) +
           std::size_t(particle) * std::size_t(b->members[slot].stride);
}

template <class T> inline T load(const RwUInt8* p)
{
    T v;
    // Copying bytes makes no assumption about the alignment of p, which matters for members packed
    // into records and for vertex data.
    std::memcpy(&v, p, sizeof(T));
    return v;
}

inline void storeV3d(RwUInt8* p, const RwV3d& v)
{
    std::memcpy(p, &v, sizeof(v));
}

inline RwV3d axpy(const RwV3d& p, RwReal a, const RwV3d& x)
{
    return RwV3d{p.x + a * x.x, p.y + a * x.y, p.z + a * x.z};
}

// The four corners around centre c with half-axes r and u, in the order
// c - r - u, c + r - u, c + r + u, c - r + u.
void writeCorners(const RwParticleInstance* in, RwInt32 i, const RwV3d& c, const RwV3d& r,
                  const RwV3d& u)
{
    static constexpr RwReal kSign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (RwInt32 k = 0; k < 4; ++k)
        storeV3d(vertexAt(in, i, k), axpy(axpy(c, kSign[k][0], r), kSign[k][1], u));
}

// Quad positions from each particle's matrix.
template <bool Pivot> void quadMatrix(RwParticleInstance* in)
{
    const RwParticleBatch* b = in->batch;
    const RwV2d pivot = b->properties.pivot;
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        const RwMatrix m = load<RwMatrix>(memberAt(b, rwPRTSLOTMATRIX, i));
        RwV3d c = m.pos;
        // The matrix axes carry the particle's scale, so the pivot is measured in quad widths and
        // heights here: a pivot x of 0.5 moves the centre by half the right axis.
        if (Pivot) c = axpy(axpy(c, pivot.x, m.right), pivot.y, m.up);
        // P + R/2 - U/2, P - R/2 - U/2, P - R/2 + U/2, P + R/2 + U/2.
        static constexpr RwReal kSign[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
        // With an identity matrix the corners are (0.5,-0.5), (-0.5,-0.5), (-0.5,0.5), (0.5,0.5).
        // The billboard path gives the same order for its default axes, where right is (-1,0,0),
        // so both wind the same way and can share the indices.
        for (RwInt32 k = 0; k < 4; ++k)
            storeV3d(vertexAt(in, i, k),
                     axpy(axpy(c, 0.5f * kSign[k][0], m.right), 0.5f * kSign[k][1], m.up));
    }
}

// Quad positions along the billboard axes, turned by each particle's
// rotation when Rotate, sized by each particle's size when Sized.
template <bool Rotate, bool Sized, bool Pivot> void quadBillboard(RwParticleInstance* in)
{
    const RwParticleBatch* b = in->batch;
    const RwV2d pivot = b->properties.pivot;
    // Without per-particle sizes this constant serves the whole loop. With them it is overwritten
    // for each particle.
    RwV2d size = b->properties.size;
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        const RwV3d p = load<RwV3d>(memberAt(b, rwPRTSLOTPOSITION, i));
        RwV3d r = in->right, u = in->up;
        if (Rotate)
        {
            const RwReal a = load<RwReal>(memberAt(b, rwPRTSLOTROTATION, i));
            const RwReal ca = std::cos(a), sa = std::sin(a);
            // Both axes are turned together within the billboard plane, so they keep their lengths
            // and right angle. At a quarter turn, right becomes -up and up becomes the old right.
            r = RwV3d{ca * in->right.x - sa * in->up.x, ca * in->right.y - sa * in->up.y,
                      ca * in->right.z - sa * in->up.z};
            u = RwV3d{sa * in->right.x + ca * in->up.x, sa * in->right.y + ca * in->up.y,
                      sa * in->right.z + ca * in->up.z};
        }
        if (Sized) size = load<RwV2d>(memberAt(b, rwPRTSLOTSIZE, i));
        RwV3d c = p;
        // The pivot uses the turned axes before the size is applied. The quad therefore swings
        // around the particle's position, and the offset does not grow with the particle.
        if (Pivot) c = axpy(axpy(c, pivot.x, r), pivot.y, u);
        // The axes are halved because writeCorners goes one full axis to each side: a width of 2
        // gives a half-axis of length 1 and a quad 2 across.
        const RwV3d hr{0.5f * size.x * r.x, 0.5f * size.x * r.y, 0.5f * size.x * r.z};
        const RwV3d hu{0.5f * size.y * u.x, 0.5f * size.y * u.y, 0.5f * size.y * u.z};
        writeCorners(in, i, c, hr, hu);
    }
}

// Point-sprite positions, with the point size from each particle's width
// when the vertex carries one.
template <bool Pivot> void spritePositions(RwParticleInstance* in)
{
    const RwParticleBatch* b = in->batch;
    const RwV2d pivot = b->properties.pivot;
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        RwV3d p = load<RwV3d>(memberAt(b, rwPRTSLOTPOSITION, i));
        // Sprites have no billboard axes, so the pivot is added straight to the x and y of the
        // position.
        if (Pivot)
        {
            p.x += pivot.x;
            p.y += pivot.y;
        }
        RwUInt8* v = vertexAt(in, i, 0);
        storeV3d(v, p);
        // The offset is set only for a format with a point size, which the setup grants only when
        // the size member is present, so the read below has data. Just the width is used, as a
        // sprite is square.
        if (in->sizeOffset >= 0)
        {
            const RwReal w = load<RwReal>(memberAt(b, rwPRTSLOTSIZE, i));
            std::memcpy(v + in->sizeOffset, &w, 4);
        }
    }
}

inline void writeUV(const RwParticleInstance* in, RwInt32 i, RwInt32 k, RwReal u, RwReal v)
{
    RwUInt8* p = vertexAt(in, i, k) + in->texOffset;
    std::memcpy(p, &u, 4);
    std::memcpy(p + 4, &v, 4);
}

// A rectangle {left u, top v, right u, bottom v} on the corners (l, b),
// (r, b), (r, t), (l, t).
inline void writeRect(const RwParticleInstance* in, RwInt32 i, const RwReal* r)
{
    // The vertical pair is swapped because the first two corners are the bottom ones. The
    // rectangle {0.25, 0.5, 0.5, 0.75} gives corner 0 (0.25, 0.75) and corner 2 (0.5, 0.5).
    writeUV(in, i, 0, r[0], r[3]);
    writeUV(in, i, 1, r[2], r[3]);
    writeUV(in, i, 2, r[2], r[1]);
    writeUV(in, i, 3, r[0], r[1]);
}

void texRectMember(RwParticleInstance* in)
{
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        const auto* r = reinterpret_cast<const RwUInt8*>(memberAt(in->batch, rwPRTSLOTTEXRECT, i));
        RwReal rect[4];
        std::memcpy(rect, r, sizeof(rect));
        writeRect(in, i, rect);
    }
}

void cornerTexMember(RwParticleInstance* in)
{
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        RwReal uv[8];
        std::memcpy(uv, memberAt(in->batch, rwPRTSLOTCORNERTEXCOORDS, i), sizeof(uv));
        for (RwInt32 k = 0; k < 4; ++k)
            writeUV(in, i, k, uv[2 * k], uv[2 * k + 1]);
    }
}

void constTexRect(RwParticleInstance* in)
{
    for (RwInt32 i = 0; i < in->count; ++i)
        writeRect(in, i, in->batch->properties.texCoords);
}

void constCornerTex(RwParticleInstance* in)
{
    const RwReal* uv = in->batch->properties.texCoords;
    for (RwInt32 i = 0; i < in->count; ++i)
        for (RwInt32 k = 0; k < 4; ++k)
            writeUV(in, i, k, uv[2 * k], uv[2 * k + 1]);
}

// Textured quads with no coordinates of any kind sample the texture's corner.
void zeroTex(RwParticleInstance* in)
{
    // Quads carry a coordinate pair in their format even when the batch supplies none, and the
    // fresh vertex memory holds no usable values, so something has to be written.
    for (RwInt32 i = 0; i < in->count; ++i)
        for (RwInt32 k = 0; k < 4; ++k)
            writeUV(in, i, k, 0.0f, 0.0f);
}

inline void writeColor(const RwParticleInstance* in, RwInt32 i, RwInt32 k, D3DCOLOR c)
{
    std::memcpy(vertexAt(in, i, k) + in->colorOffset, &c, 4);
}

void colorMember(RwParticleInstance* in)
{
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        const D3DCOLOR c = argb(load<RwColorRGBA>(memberAt(in->batch, rwPRTSLOTCOLOR, i)));
        // Looping over perParticle lets the same stage fill the single vertex of a sprite and the
        // four of a quad.
        for (RwInt32 k = 0; k < in->perParticle; ++k)
            writeColor(in, i, k, c);
    }
}

void cornerColorMember(RwParticleInstance* in)
{
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        const RwUInt8* p = memberAt(in->batch, rwPRTSLOTCORNERCOLORS, i);
        // Indexing four colours by k is in range because corner colours rule out point sprites,
        // and a quad has exactly four vertices.
        for (RwInt32 k = 0; k < in->perParticle; ++k)
            writeColor(in, i, k, argb(load<RwColorRGBA>(p + 4 * k)));
    }
}

void constCornerColors(RwParticleInstance* in)
{
    for (RwInt32 i = 0; i < in->count; ++i)
        for (RwInt32 k = 0; k < in->perParticle; ++k)
            writeColor(in, i, k, argb(in->batch->properties.cornerColors[k]));
}

void constColor(RwParticleInstance* in)
{
    const D3DCOLOR c = argb(in->batch->properties.color);
    for (RwInt32 i = 0; i < in->count; ++i)
        for (RwInt32 k = 0; k < in->perParticle; ++k)
            writeColor(in, i, k, c);
}

void normalMember(RwParticleInstance* in)
{
    for (RwInt32 i = 0; i < in->count; ++i)
    {
        const RwV3d n = load<RwV3d>(memberAt(in->batch, rwPRTSLOTNORMAL, i));
        for (RwInt32 k = 0; k < in->perParticle; ++k)
            storeV3d(vertexAt(in, i, k) + in->normalOffset, n);
    }
}

// The vertex layout of a batch; the begin stages lock for it.
void vertexLayout(const RwParticleBatch* b, RwParticleInstance* in)
{
    // Offsets follow the order Direct3D fixes for a vertex format: position, normal, point size,
    // diffuse, coordinates. With normals, colour and coordinates they are 12, 24 and 28, and the
    // stride is 36. An offset of -1 tells the instancing code to skip that stage.
    const RwUInt32 f = b->properties.memberFlags;
    RwUInt32 offset = 12;
    in->normalOffset = in->sizeOffset = in->colorOffset = in->texOffset = -1;
    // Normals go by the member flag, not the format. The geometry form names a normal in its
    // format even without the member; its scratch vertices then omit it and the geometry keeps its
    // starting normals.
    if (f & rwPRTMEMBERNORMAL)
    {
        in->normalOffset = static_cast<RwInt32>(offset);
        offset += 12;
    }
    if ((b->vertexFormat & D3DFVF_PSIZE) != 0)
    {
        in->sizeOffset = static_cast<RwInt32>(offset);
        offset += 4;
    }
    if ((b->vertexFormat & D3DFVF_DIFFUSE) != 0)
    {
        in->colorOffset = static_cast<RwInt32>(offset);
        offset += 4;
    }
    if ((b->vertexFormat & D3DFVF_TEX1) != 0)
    {
        in->texOffset = static_cast<RwInt32>(offset);
        offset += 8;
    }
    in->vertexStride = offset;
}

void lockVertices(RwParticleInstance* in)
{
    // Null is the failure signal: RwParticleBatchInstance then skips the writing stages.
    in->vertices = nullptr;
    BatchGlobals* g = globals();
    if (g == nullptr) return;
    // Cleared before the attempt, so that after a failed lock the draw finds nothing instead of
    // the range of an earlier batch.
    g->lockedBuffer = nullptr;
    g->lockedVertices = 0;
    const RwUInt32 n = static_cast<RwUInt32>(in->count) * static_cast<RwUInt32>(in->perParticle);
    IDirect3DVertexBuffer8* vb = nullptr;
    void* data = nullptr;
    RwUInt32 base = 0;
    if (!RwD3D8DynamicVertexBufferLock(in->vertexStride, n, &vb, &data, &base)) return;
    g->lockedBuffer = vb;
    g->baseIndex = base;
    g->lockedVertices = n;
    in->vertices = static_cast<RwUInt8*>(data);
}

// The billboard axes of quads: the camera's, turned by the constant
// rotation, or the constant matrix's.
void billboardAxes(RwParticleInstance* in)
{
    // Stages apply in rising priority: fixed axes when there is no camera, the camera's axes, the
    // constant rotation on top of them, and last the constant matrix, which replaces the lot.
    const RwParticleBatch* b = in->batch;
    in->right = RwV3d{-1.0f, 0.0f, 0.0f};
    in->up = RwV3d{0.0f, 1.0f, 0.0f};
    RwCamera* camera = RwEngineInstancePtr->curCamera;
    if (camera != nullptr && RwCameraGetFrame(camera) != nullptr)
    {
        const RwMatrix* m = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
        // Right is negated to suit the corner order in writeCorners. An unrotated camera gives
        // (-1,0,0), the same as the fallback above.
        in->right = RwV3d{-m->right.x, -m->right.y, -m->right.z};
        in->up = m->up;
    }
    const RwParticleBatchProperties& p = b->properties;
    if (p.memberFlags & rwPRTCONSTROTATION)
    {
        const RwReal ca = std::cos(p.rotation), sa = std::sin(p.rotation);
        // Copies are needed because both results depend on both old axes; writing right in place
        // would spoil the sum for up.
        const RwV3d r = in->right, u = in->up;
        in->right = RwV3d{ca * r.x - sa * u.x, ca * r.y - sa * u.y, ca * r.z - sa * u.z};
        in->up = RwV3d{sa * r.x + ca * u.x, sa * r.y + ca * u.y, sa * r.z + ca * u.z};
    }
    if (p.memberFlags & rwPRTCONSTMATRIX)
    {
        in->right = p.matrix.right;
        in->up = p.matrix.up;
    }
}

void quadBegin(RwParticleInstance* in)
{
    in->perParticle = 4;
    // The order matters: the lock size is the count times perParticle, and its stride comes from
    // vertexLayout.
    vertexLayout(in->batch, in);
    billboardAxes(in);
    lockVertices(in);
}

void spriteBegin(RwParticleInstance* in)
{
    in->perParticle = 1;
    vertexLayout(in->batch, in);
    lockVertices(in);
}

void endStage(RwParticleInstance* in)
{
    BatchGlobals* g = globals();
    // The buffer stays recorded after unlocking, because the draw still needs it. Only the write
    // pointer is dropped.
    if (g != nullptr && g->lockedBuffer != nullptr) RwD3D8DynamicVertexBufferUnlock(g->lockedBuffer);
    in->vertices = nullptr;
}

// The geometry form: the stages write the quads' vertices into a scratch run
// in the dynamic-buffer layout, which the end stage spreads over the
// geometry's arrays, so that one set of stages serves both forms.
constexpr RwInt32 kGeometryLock = rwGEOMETRYLOCKVERTICES | rwGEOMETRYLOCKNORMALS |
                                  rwGEOMETRYLOCKPRELIGHT | rwGEOMETRYLOCKTEXCOORDS1;

void geometryBegin(RwParticleInstance* in)
{
    in->perParticle = 4;
    vertexLayout(in->batch, in);
    billboardAxes(in);
    in->vertices = nullptr;
    RwGeometry* geometry = in->atomic != nullptr ? RwAtomicGetGeometry(in->atomic) : nullptr;
    if (geometry == nullptr || geometry->morphTargets == nullptr ||
        RwGeometryLock(geometry, kGeometryLock) == nullptr)
        return;
    // Callers cap the active count at the maximum, which the geometry holds.
    const RwInt32 used = std::min(4 * in->count, geometry->numVertices);
    if (in->batch->properties.memberFlags & rwPRTHIDEINACTIVE)
    {
        // Written straight into the geometry, since the scratch run covers active particles only.
        // Otherwise particles that were active in an earlier frame would stay visible.
        RwV3d* verts = geometry->morphTargets[0].verts;
        for (RwInt32 v = used; v < geometry->numVertices; ++v)
            verts[v] = RwV3d{rwPRTHIDDENPOSITION, rwPRTHIDDENPOSITION, rwPRTHIDDENPOSITION};
    }
    // Later stages and geometryEnd loop on this count, so it must match the size of the scratch
    // run allocated next. If that allocation fails, the writers are skipped and geometryEnd still
    // unlocks.
    in->count = used / 4;
    in->vertices = static_cast<RwUInt8*>(RwMalloc(std::size_t(used) * in->vertexStride,
                                                  rwMEMHINTDUR_TEMPORARY | rwID_PARTICLEBATCHPLUGIN));
}

void geometryEnd(RwParticleInstance* in)
{
    RwGeometry* geometry = in->atomic != nullptr ? RwAtomicGetGeometry(in->atomic) : nullptr;
    if (geometry == nullptr || geometry->morphTargets == nullptr) return;
    if (in->vertices != nullptr)
    {
        const RwUInt32 f = in->batch->properties.memberFlags;
        const bool textured = (f & (rwPRTMEMBERTEXRECT | rwPRTMEMBERCORNERTEXCOORDS |
                                    rwPRTCONSTTEXRECT | rwPRTCONSTCORNERTEXCOORDS)) != 0;
        RwMorphTarget& target = geometry->morphTargets[0];
        for (RwInt32 v = 0; v < 4 * in->count; ++v)
        {
            // The scratch vertices are interleaved while the geometry keeps one array per
            // attribute, so each vertex is split up here. Attributes the batch did not write keep
            // the values set at creation.
            const RwUInt8* from = in->vertices + std::size_t(v) * in->vertexStride;
            std::memcpy(&target.verts[v], from, sizeof(RwV3d));
            if (in->normalOffset >= 0 && target.normals != nullptr)
                std::memcpy(&target.normals[v], from + in->normalOffset, sizeof(RwV3d));
            if (in->colorOffset >= 0 && geometry->preLitColors != nullptr)
            {
                // Unpacks what argb packed: 0x40FF8000 gives red 255, green 128, blue 0 and alpha
                // 64 again.
                const D3DCOLOR c = load<D3DCOLOR>(from + in->colorOffset);
                geometry->preLitColors[v] =
                    RwColorRGBA{RwUInt8(c >> 16), RwUInt8(c >> 8), RwUInt8(c), RwUInt8(c >> 24)};
            }
            // Without coordinates of any kind each quad keeps its full square.
            if (textured && in->texOffset >= 0 && geometry->texCoords[0] != nullptr)
                std::memcpy(&geometry->texCoords[0][v], from + in->texOffset, sizeof(RwTexCoords));
        }
        RwFree(in->vertices);
        in->vertices = nullptr;
    }
    // The sphere is worked out after the new positions are in place, and the flag then marks the
    // world-space bound as out of date. Without both, culling would go by where the particles used
    // to be.
    RwMorphTargetCalcBoundingSphere(&geometry->morphTargets[0],
                                    &geometry->morphTargets[0].boundingSphere);
    RwAtomicUpdateMorphBoundingSphere(in->atomic);
    in->atomic->object.object.privateFlags |= rwATOMICPRIVATEWORLDBOUNDDIRTY;
    RwGeometryUnlock(geometry);
}

// Turns the flags into function pointers once, so that the per-frame loops carry no flag tests.
// The vertex format, pointSprites and geometryForm must be set beforehand. Per-particle data wins
// over constants when both are present.
void chooseStages(RwParticleBatch* b)
{
    const RwUInt32 f = b->properties.memberFlags;
    const bool pivot = (f & rwPRTPIVOT) != 0;
    b->normals = (f & rwPRTMEMBERNORMAL) ? normalMember : nullptr;
    b->end = endStage;
    if (b->vertexFormat & D3DFVF_DIFFUSE)
    {
        if (f & rwPRTMEMBERCOLOR) b->colors = colorMember;
        else if (f & rwPRTMEMBERCORNERCOLORS) b->colors = cornerColorMember;
        else if (f & rwPRTCONSTCORNERCOLORS) b->colors = constCornerColors;
        else b->colors = constColor;
    }
    else
        b->colors = nullptr;
    if (b->pointSprites)
    {
        b->begin = spriteBegin;
        b->positions = pivot ? spritePositions<true> : spritePositions<false>;
        // The device generates coordinates across a point sprite, and its vertices have no room
        // for any.
        b->texCoords = nullptr;
        return;
    }
    b->begin = quadBegin;
    if (b->geometryForm)
    {
        b->begin = geometryBegin;
        b->end = geometryEnd;
    }
    if (f & rwPRTMEMBERTEXRECT) b->texCoords = texRectMember;
    else if (f & rwPRTMEMBERCORNERTEXCOORDS) b->texCoords = cornerTexMember;
    else if (f & rwPRTCONSTTEXRECT) b->texCoords = constTexRect;
    else if (f & rwPRTCONSTCORNERTEXCOORDS) b->texCoords = constCornerTex;
    else b->texCoords = zeroTex;

    const bool rotation = (f & rwPRTMEMBERROTATION) != 0;
    const bool size = (f & rwPRTMEMBERSIZE) != 0;
    if (f & rwPRTMEMBERMATRIX)
        b->positions = pivot ? quadMatrix<true> : quadMatrix<false>;
    else if (f & rwPRTCONSTMATRIX)
        b->positions = pivot ? quadBillboard<false, false, true> : quadBillboard<false, false, false>;
    else if (rotation && size)
        b->positions = pivot ? quadBillboard<true, true, true> : quadBillboard<true, true, false>;
    else if (rotation)
        b->positions = pivot ? quadBillboard<true, false, true> : quadBillboard<true, false, false>;
    else if (size)
        b->positions = pivot ? quadBillboard<false, true, true> : quadBillboard<false, true, false>;
    else
        b->positions = pivot ? quadBillboard<false, false, true> : quadBillboard<false, false, false>;
}

// The shared index buffer holds the two triangles of every quad a chunk can
// draw.
RwBool ensureIndices(RwUInt32 quads)
{
    BatchGlobals* g = globals();
    if (g == nullptr) return 0;
    quads = std::min(quads, kMaxIndexedQuads);
    // The buffer only grows. A bigger batch replaces it, and smaller ones use its first part,
    // since the pattern for a quad does not depend on the total.
    if (g->indexBuffer != nullptr && g->indexParticles >= quads) return 1;
    IDirect3DIndexBuffer8* buffer = nullptr;
    if (!RwD3D8CreateIndexBuffer(quads * 6, &buffer)) return 0;
    BYTE* data = nullptr;
    if (buffer->Lock(0, 0, &data, 0) != D3D_OK || data == nullptr)
    {
        buffer->Release();
        return 0;
    }
    for (RwUInt32 i = 0; i < quads; ++i)
    {
        // Two triangles share the diagonal from corner 0 to corner 2. Quad 1 gives 4, 5, 6 and 4,
        // 6, 7; the last possible quad, 16382, ends at vertex 65531, which still fits 16 bits.
        const RwUInt16 q[6] = {
            static_cast<RwUInt16>(4 * i),     static_cast<RwUInt16>(4 * i + 1),
            static_cast<RwUInt16>(4 * i + 2), static_cast<RwUInt16>(4 * i),
            static_cast<RwUInt16>(4 * i + 2), static_cast<RwUInt16>(4 * i + 3)};
        std::memcpy(data + 12 * std::size_t(i), q, sizeof(q));
    }
    buffer->Unlock();
    // The old buffer goes only once the new one is filled, so a failure on the way leaves the
    // working buffer in place.
    if (g->indexBuffer != nullptr) g->indexBuffer->Release();
    g->indexBuffer = buffer;
    g->indexParticles = quads;
    return 1;
}

DWORD floatBits(RwReal f)
{
    // Direct3D 8 passes float render states as raw bits in a DWORD: 0.5 travels as 0x3F000000,
    // where a numeric conversion would give 0.
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// The null first entry makes creation use standardLayout for the member arrays.
constexpr RwParticleBatchCallbacks standardCallbacks = {
    nullptr, RwParticleBatchSetupGeometry, RwParticleBatchInstance, RwParticleBatchRenderD3D8};
constexpr RwParticleBatchCallbacks geometryCallbacks = {
    nullptr, RwParticleBatchSetupFullGeometry, RwParticleBatchInstance,
    RwParticleBatchRenderGeometry};

// The batch geometry's one material, as both forms make it.
RwBool attachMaterial(RwGeometry* geometry)
{
    RwMaterial* material = RwMaterialCreate();
    if (material == nullptr || RwMaterialListAppendMaterial(&geometry->matList, material) < 0)
    {
        // On failure only the material is dropped here; the geometry stays with the caller, which
        // must destroy it.
        if (material != nullptr) RwMaterialDestroy(material);
        return 0;
    }
    const RwSurfaceProperties surface = {0.3f, 1.0f, 1.0f};
    RwMaterialSetSurfaceProperties(material, &surface);
    RwMaterialDestroy(material); // the list holds it
    return 1;
}
} // namespace

RwUInt32 RwParticleMemberBit(RwInt32 slot)
{
    return slot >= 0 && slot < rwPRTMEMBERCOUNT ? kSlotBits[slot] : 0;
}

RwInt32 RwParticleMemberSize(RwInt32 slot)
{
    return slot >= 0 && slot < rwPRTMEMBERCOUNT ? kSlotSizes[slot] : 0;
}

RwBool RwParticleBatchPluginRegister()
{
    // Both offsets must be reserved before the engine is opened and before atomics are created, as
    // plugin data lives inside those objects.
    engineOffset = RwEngineAddPlugin(sizeof(BatchGlobals), rwID_PARTICLEBATCHPLUGIN, engineOpen,
                                     engineClose);
    atomicOffset = RwAtomicAddPlugin(sizeof(RwParticleBatch*), rwID_PARTICLEBATCHPLUGIN,
                                     atomicConstruct, atomicDestruct, nullptr);
    return engineOffset >= 0 && atomicOffset >= 0 ? 1 : 0;
}

RwReal RwParticleBatchMaxPointSize()
{
    const BatchGlobals* g = globals();
    // Zero while the engine is not started, so a batch set up that early is built from quads even
    // when sprites are asked for.
    return g != nullptr ? g->maxPointSize : 0.0f;
}

RwBool RwParticleBatchVertexPointSize()
{
    const BatchGlobals* g = globals();
    return g != nullptr ? g->vertexPointSize : 0;
}

RwUInt32 RwParticleBatchNormaliseFlags(RwUInt32 f)
{
    // Each pair is the per-particle flag and its constant twin. When both are given the constant
    // is dropped.
    static constexpr RwUInt32 pairs[][2] = {{rwPRTMEMBERMATRIX, rwPRTCONSTMATRIX},
                                            {rwPRTMEMBERROTATION, rwPRTCONSTROTATION},
                                            {rwPRTMEMBERCORNERCOLORS, rwPRTCONSTCORNERCOLORS},
                                            {rwPRTMEMBERTEXRECT, rwPRTCONSTTEXRECT},
                                            {rwPRTMEMBERCORNERTEXCOORDS, rwPRTCONSTCORNERTEXCOORDS}};
    for (const auto& p : pairs)
        if ((f & p[0]) && (f & p[1])) f &= ~p[1];
    // A matrix already holds place, size and turn, so those members would only take memory. Matrix
    // with size and constant matrix, for example, comes out as matrix plus separate arrays.
    if (f & rwPRTMEMBERMATRIX) f &= ~(rwPRTMEMBERPOSITION | rwPRTMEMBERSIZE | rwPRTMEMBERROTATION);
    // One source of position is required by the position stages, so no flags at all becomes
    // positions in separate arrays.
    if (!(f & (rwPRTMEMBERMATRIX | rwPRTMEMBERPOSITION))) f |= rwPRTMEMBERPOSITION;
    if (!(f & (rwPRTSEPARATEARRAYS | rwPRTINTERLEAVED))) f |= rwPRTSEPARATEARRAYS;
    return f;
}

RwParticleBatch* RwParticleBatchGet(const RwAtomic* atomic)
{
    // Null also for an atomic without a batch, which lets the public functions accept an ordinary
    // atomic and fail quietly.
    if (atomic == nullptr || atomicOffset < 0) return nullptr;
    return slotOf(const_cast<RwAtomic*>(atomic));
}

RwAtomic* RwParticleBatchCreate(RwInt32 maxParticles, RwUInt32 memberFlags, RwUInt32 flags)
{
    return RwParticleBatchCreateWithCallbacks(maxParticles, memberFlags, flags,
                                              &standardCallbacks);
}

RwAtomic* RwParticleBatchCreateWithCallbacks(RwInt32 maxParticles, RwUInt32 memberFlags,
                                             RwUInt32 flags,
                                             const RwParticleBatchCallbacks* callbacks)
{
    // Zero particles is accepted at this point, and such a batch draws nothing. Of the callbacks
    // only setupGeometry is required; the others are tested for null where they are used.
    if (atomicOffset < 0 || maxParticles < 0 || callbacks == nullptr ||
        callbacks->setupGeometry == nullptr)
        return nullptr;
    const RwUInt32 members = RwParticleBatchNormaliseFlags(memberFlags);
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return nullptr;
    // Zeroed memory matters: the teardown relies on a null memberData, and pointSprites and
    // geometryForm start out off.
    auto* batch = static_cast<RwParticleBatch*>(RwCalloc(1, sizeof(RwParticleBatch), batchHint));
    if (batch == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        RwAtomicDestroy(atomic);
        return nullptr;
    }
    // From here on the atomic owns the batch, so the failure path below needs just
    // RwAtomicDestroy.
    slotOf(atomic) = batch;
    batch->maxParticles = maxParticles;
    batch->activeParticles = 0;
    batch->creationFlags = flags;
    // All bits set reports everything as changed to the first instance callback.
    batch->changedFlags = 0xffffffffu;
    batch->callbacks = *callbacks;
    // Saved before it is replaced, because the geometry form, and draw callbacks that return 1,
    // still draw through it.
    batch->previousRender = RwAtomicGetRenderCallBack(atomic);
    RwAtomicSetRenderCallBack(atomic, RwParticleBatchRender);
    batch->properties.memberFlags = members;
    setDefaults(batch->properties);
    const RwBool laidOut = batch->callbacks.allocMembers != nullptr
                               ? batch->callbacks.allocMembers(batch)
                               : standardLayout(batch);
    if (!laidOut || !batch->callbacks.setupGeometry(atomic, batch))
    {
        RwAtomicDestroy(atomic);
        return nullptr;
    }
    // Blend settings are taken from the engine as they are at creation. Later changes to the
    // engine's state do not reach the batch; callers alter its properties instead.
    batch->properties.srcBlend = engineRenderState(rwRENDERSTATESRCBLEND, D3DBLEND_SRCALPHA);
    batch->properties.destBlend = engineRenderState(rwRENDERSTATEDESTBLEND, D3DBLEND_INVSRCALPHA);
    batch->properties.vertexAlpha = engineRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0) ? 1 : 0;
    // setupGeometry has to have attached a geometry with a material by now, because its material
    // list is used here.
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    RwMaterialSetTexture(RwMaterialListGetMaterial(&geometry->matList, 0), nullptr);
    return atomic;
}

RwBool RwParticleBatchSetupGeometry(RwAtomic* atomic, RwParticleBatch* batch)
{
    const RwUInt32 f = batch->properties.memberFlags;
    // The geometry is empty on purpose: it carries the format flags and the material, while the
    // vertices go to the dynamic buffer at each render.
    RwGeometry* geometry = RwGeometryCreateEmpty(0.0f);
    if (geometry == nullptr) return 0;
    RwUInt32 format = rwGEOMETRYPOSITIONS;
    if (f & rwPRTMEMBERNORMAL)
        format |= rwGEOMETRYNORMALS | rwGEOMETRYLIGHT | rwGEOMETRYMODULATEMATERIALCOLOR;
    if (f & (rwPRTMEMBERCOLOR | rwPRTMEMBERCORNERCOLORS | rwPRTCONSTCORNERCOLORS))
        format |= rwGEOMETRYPRELIT;
    // Flags one sprite vertex can honour. Anything else, such as a per-particle rotation or corner
    // colours, leaves a bit outside this set and turns the batch to quads, even though sprites
    // were requested.
    RwUInt32 allowed = rwPRTMEMBERPOSITION | rwPRTMEMBERCOLOR | rwPRTMEMBERNORMAL |
                       rwPRTCONSTTEXRECT | rwPRTPIVOT | rwPRTSEPARATEARRAYS | rwPRTINTERLEAVED;
    if (RwParticleBatchVertexPointSize()) allowed |= rwPRTMEMBERSIZE;
    batch->pointSprites = (batch->creationFlags & rwPRTBATCHPOINTSPRITES) != 0 &&
                                  RwParticleBatchMaxPointSize() >= 1.0f && (f & ~allowed) == 0
                              ? 1
                              : 0;
    if (!batch->pointSprites) format |= rwGEOMETRYTEXTURED;
    geometry->flags = (geometry->flags & rwGEOMETRYNATIVEFLAGSMASK) | format;

    if (!attachMaterial(geometry))
    {
        RwGeometryDestroy(geometry);
        return 0;
    }
    RwAtomicSetGeometry(atomic, geometry, 0);
    RwGeometryDestroy(geometry); // the atomic holds it

    RwUInt32 fvf = D3DFVF_XYZ;
    if (format & rwGEOMETRYNORMALS) fvf |= D3DFVF_NORMAL;
    // Without this bit a sprite batch takes one size for all, from the properties, at draw time.
    if (batch->pointSprites && (f & rwPRTMEMBERSIZE)) fvf |= D3DFVF_PSIZE;
    if (format & rwGEOMETRYPRELIT) fvf |= D3DFVF_DIFFUSE;
    if (format & rwGEOMETRYTEXTURED) fvf |= D3DFVF_TEX1;
    batch->vertexFormat = fvf;
    // Builds the indices early to spare the first draw. The result is not needed, since the draw
    // asks again, and that also covers batches made before a device exists.
    if (!batch->pointSprites && globals() != nullptr && RwD3D8Device.device != nullptr)
        ensureIndices(static_cast<RwUInt32>(batch->maxParticles));
    batch->properties.color = RwColorRGBA{0, 0, 0, 255};
    chooseStages(batch);
    return 1;
}

RwBool RwParticleBatchSetupFullGeometry(RwAtomic* atomic, RwParticleBatch* batch)
{
    if (batch->maxParticles < 1 || batch->maxParticles > rwPRTMAXGEOMETRYPARTICLES) return 0;
    const RwUInt32 f = batch->properties.memberFlags;
    RwUInt32 format = rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT |
                      rwGEOMETRYNORMALS;
    if (f & rwPRTMEMBERNORMAL) format |= rwGEOMETRYLIGHT | rwGEOMETRYMODULATEMATERIALCOLOR;
    const RwInt32 n = batch->maxParticles;
    // Each particle takes four vertices and two triangles, so 100 particles need 400 and 200. The
    // new geometry arrives locked, which is why its arrays are filled at once and then unlocked.
    RwGeometry* geometry = RwGeometryCreate(4 * n, 2 * n, format);
    if (geometry == nullptr) return 0;
    if (!attachMaterial(geometry))
    {
        RwGeometryDestroy(geometry);
        return 0;
    }
    static constexpr RwTexCoords kCorners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    RwMorphTarget& target = geometry->morphTargets[0];
    for (RwInt32 v = 0; v < 4 * n; ++v)
    {
        // Quads not yet written have all corners at one point, so they have no area and draw
        // nothing.
        target.verts[v] = RwV3d{0, 0, 0};
        target.normals[v] = RwV3d{1, 0, 0};
        geometry->preLitColors[v] = RwColorRGBA{0, 0, 0, 255};
        geometry->texCoords[0][v] = kCorners[v % 4];
    }
    for (RwInt32 i = 0; i < n; ++i)
    {
        // Vertex numbers are cut to 16 bits, so the particle limit tested above must keep 4 * i +
        // 3 within 65535.
        const auto q = static_cast<RwUInt16>(4 * i);
        RwTriangle* t = &geometry->triangles[2 * i];
        // Wound as the quads of the dynamic form: the other way round, a quad
        // that faces the camera would be culled.
        RwGeometrySetTriangleVertices(geometry, t, q, RwUInt16(q + 1), RwUInt16(q + 2));
        RwGeometrySetTriangleVertices(geometry, t + 1, q, RwUInt16(q + 2), RwUInt16(q + 3));
        t[0].matIndex = t[1].matIndex = 0;
    }
    if (RwGeometryUnlock(geometry) == nullptr)
    {
        RwGeometryDestroy(geometry);
        return 0;
    }
    RwAtomicSetGeometry(atomic, geometry, 0);
    RwGeometryDestroy(geometry); // the atomic holds it

    // The stages write a quad's every part; the end stage keeps what applies.
    batch->vertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    batch->pointSprites = 0;
    batch->geometryForm = 1;
    batch->properties.color = RwColorRGBA{0, 0, 0, 255};
    chooseStages(batch);
    return 1;
}

RwBool RwParticleBatchRenderGeometry(RwAtomic* atomic, RwParticleBatch* batch)
{
    // Returning 1 asks RwParticleBatchRender to call the previous callback with the engine's blend
    // state untouched.
    if (!batch->properties.vertexAlpha) return 1;
    RwUInt32 oldSrc = 0, oldDest = 0;
    RwD3D8GetEngineRenderState(rwRENDERSTATESRCBLEND, &oldSrc);
    RwD3D8GetEngineRenderState(rwRENDERSTATEDESTBLEND, &oldDest);
    RwD3D8SetSrcBlend(batch->properties.srcBlend);
    RwD3D8SetDestBlend(batch->properties.destBlend);
    if (batch->previousRender != nullptr) batch->previousRender(atomic);
    RwD3D8SetSrcBlend(oldSrc);
    RwD3D8SetDestBlend(oldDest);
    // Zero says the drawing is done. Returning 1 here would draw the atomic a second time.
    return 0;
}

const RwParticleBatchCallbacks* RwParticleBatchGeometryCallbacks()
{
    return &geometryCallbacks;
}

RwBool RwParticleBatchLockMember(RwAtomic* atomic, RwParticleMemberLock* out, RwUInt32 member,
                                 RwUInt32 lockMode)
{
    RwParticleBatch* batch = RwParticleBatchGet(atomic);
    if (out == nullptr) return 0;
    *out = RwParticleMemberLock{nullptr, 0};
    // The member must be present in the batch and be exactly one flag. Two flags at once pass this
    // test but match no slot below, so the call still fails with a null lock.
    if (batch == nullptr || !(batch->properties.memberFlags & member & rwPRTMEMBERMASK)) return 0;
    for (RwInt32 s = 0; s < rwPRTMEMBERCOUNT; ++s)
        if (kSlotBits[s] == member)
        {
            *out = batch->members[s];
            // Only a write lock is noted for RwParticleBatchUnlock; reading leaves the change
            // flags as they were.
            if ((lockMode & rwPRTLOCKWRITE) && out->data != nullptr)
                batch->lockedFlags |= member | lockMode;
            return 1;
        }
    return 0;
}

RwAtomic* RwParticleBatchUnlock(RwAtomic* atomic)
{
    RwParticleBatch* batch = RwParticleBatchGet(atomic);
    if (batch == nullptr) return nullptr;
    // Changes gather over several lock and unlock pairs until the next render hands them to the
    // instance callback and clears them.
    batch->changedFlags |= batch->lockedFlags;
    batch->lockedFlags = 0;
    return atomic;
}

RwParticleBatchProperties* RwParticleBatchGetProperties(RwAtomic* atomic)
{
    RwParticleBatch* batch = RwParticleBatchGet(atomic);
    // Points into the batch, so it is valid only as long as the atomic. Values such as size and
    // colour take effect at the next render, but memberFlags should be left alone: arrays, format
    // and stages were chosen from them at creation.
    return batch != nullptr ? &batch->properties : nullptr;
}

RwBool RwParticleBatchDestroy(RwAtomic* atomic)
{
    return atomic != nullptr ? RwAtomicDestroy(atomic) : 0;
}

RwBool RwParticleBatchAtomicHasBatch(const RwAtomic* atomic)
{
    return RwParticleBatchGet(atomic) != nullptr ? 1 : 0;
}

RwAtomic* RwParticleBatchSetMaterial(RwAtomic* atomic, RwMaterial* material)
{
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (RwParticleBatchGet(atomic) == nullptr || geometry == nullptr || material == nullptr ||
        RwMaterialListGetNumMaterials(&geometry->matList) < 1)
        return nullptr;
    RwMaterial*& slot = geometry->matList.materials[0];
    if (slot == material) return atomic;
    // The list owns one reference to its material, so one is taken for the new and one given up
    // for the old. The caller keeps its own. Setting the same material again returns early and
    // leaves the count unchanged.
    RwMaterialAddRef(material);
    RwMaterialDestroy(slot);
    slot = material;
    return atomic;
}

RwBool RwParticleBatchInstance(RwAtomic* atomic, RwParticleBatch* batch, RwInt32 count,
                               RwUInt32)
{
    RwParticleInstance in{};
    in.atomic = atomic;
    in.batch = batch;
    in.count = count;
    // Begin decides the rest: it sets the offsets and the vertex pointer, and the geometry form
    // may lower the count.
    batch->begin(&in);
    if (in.vertices != nullptr)
    {
        // The change flags are not consulted, so each call writes the vertices afresh. The dynamic
        // buffer is shared, and quads turn with the camera even when no member changed.
        if (batch->positions) batch->positions(&in);
        if (batch->texCoords && in.texOffset >= 0) batch->texCoords(&in);
        if (batch->colors && in.colorOffset >= 0) batch->colors(&in);
        if (batch->normals && in.normalOffset >= 0) batch->normals(&in);
    }
    // Runs even if nothing was written, because the geometry form releases its lock here.
    batch->end(&in);
    return 1;
}

RwBool RwParticleBatchRenderD3D8(RwAtomic* atomic, RwParticleBatch* batch)
{
    BatchGlobals* g = globals();
    // Nothing was written when the lock failed: nothing is drawn.
    if (g == nullptr || g->lockedBuffer == nullptr || g->lockedVertices == 0) return 0;
    IDirect3DVertexBuffer8* vb = g->lockedBuffer;
    const RwUInt32 vertices = g->lockedVertices;
    const RwUInt32 base = g->baseIndex;
    // The range is taken over and cleared, so it is drawn once. A later draw without a new lock
    // stops at the test above.
    g->lockedBuffer = nullptr;
    g->lockedVertices = 0;

    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    RwMaterial* material = RwMaterialListGetMaterial(&geometry->matList, 0);
    RwTexture* texture = material != nullptr ? RwMaterialGetTexture(material) : nullptr;
    const RwParticleBatchProperties& p = batch->properties;
    const bool prelit = (geometry->flags & rwGEOMETRYPRELIT) != 0;

    RwD3D8AtomicSetupLights(atomic);
    // The atomic's frame matrix is not passed on. Particle positions are used as they stand,
    // around axes taken from the camera's world matrix.
    RwD3D8SetTransformWorld(nullptr);
    RwD3D8SetVertexShader(batch->vertexFormat);
    RwD3D8SetRenderState(D3DRS_NORMALIZENORMALS, 0);

    // These are read before the batch sets its own values and are put back at the end, so that the
    // next object does not inherit its shading, blending and texture stage setup.
    RwUInt32 shade = 0, colorOp = 0, colorArg2 = 0, alphaOp = 0, alphaArg2 = 0, lighting = 0;
    RwD3D8GetRenderState(D3DRS_SHADEMODE, &shade);
    RwD3D8GetTextureStageState(0, D3DTSS_COLOROP, &colorOp);
    RwD3D8GetTextureStageState(0, D3DTSS_COLORARG2, &colorArg2);
    RwD3D8GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
    RwD3D8GetTextureStageState(0, D3DTSS_ALPHAARG2, &alphaArg2);
    // Read after RwD3D8AtomicSetupLights, so the choice below follows the lighting that is in
    // force for this atomic.
    RwD3D8GetRenderState(D3DRS_LIGHTING, &lighting);
    const RwBool oldVertexAlpha = RwD3D8GetVertexAlphaEnable();
    RwUInt32 oldSrc = 0, oldDest = 0;
    RwD3D8GetEngineRenderState(rwRENDERSTATESRCBLEND, &oldSrc);
    RwD3D8GetEngineRenderState(rwRENDERSTATEDESTBLEND, &oldDest);

    bool textureFactor = false;
    if (!lighting)
    {
        if (!prelit)
        {
            // The vertices hold no colour in this case, so the constant one goes in as the texture
            // factor. It is multiplied with the texture, or used alone when there is none.
            RwD3D8SetRenderState(D3DRS_TEXTUREFACTOR, argb(p.color));
            RwD3D8SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
            RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            RwD3D8SetTextureStageState(0, D3DTSS_COLOROP,
                                       texture != nullptr ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
            textureFactor = true;
        }
        else if (!(p.memberFlags & (rwPRTMEMBERCORNERCOLORS | rwPRTCONSTCORNERCOLORS)))
        {
            // All corners of a particle share one colour, so there is nothing to blend across it.
            // Corner colours are excluded because flat shading would show just one of them.
            RwD3D8SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        }
    }
    else
    {
        RwD3D8SetRenderState(D3DRS_COLORVERTEX, prelit ? 1 : 0);
        // When lit, a particle's own colour is added as emitted light, and the diffuse part comes
        // from the material either way.
        RwD3D8SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
        RwD3D8SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        if (material != nullptr)
            RwD3D8SetSurfaceProperties(RwMaterialGetColor(material),
                                       RwMaterialGetSurfaceProperties(material),
                                       (geometry->flags & rwGEOMETRYMODULATEMATERIALCOLOR) != 0);
    }
    RwD3D8SetRenderState(D3DRS_CLIPPING, 1);
    RwD3D8SetTexture(texture, 0);

    if (p.vertexAlpha)
    {
        RwD3D8SetSrcBlend(p.srcBlend);
        RwD3D8SetDestBlend(p.destBlend);
        RwD3D8SetVertexAlphaEnable(1);
        // Alpha follows the colour's route: with no vertex colour, the constant's alpha has to
        // come from the texture factor too.
        if (textureFactor)
        {
            RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
            RwD3D8SetTextureStageState(0, D3DTSS_ALPHAOP,
                                       texture != nullptr ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
        }
    }
    else
    {
        RwD3D8SetVertexAlphaEnable(0);
    }

    RwParticleInstance layout{};
    layout.batch = batch;
    // Worked out again only for the stride, which must equal the one the buffer was locked with.
    // Both come from the same batch fields.
    vertexLayout(batch, &layout);
    RwD3D8SetStreamSource(0, vb, layout.vertexStride);
    if (batch->pointSprites)
    {
        RwD3D8SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
        RwD3D8SetRenderState(D3DRS_POINTSCALEENABLE, 1);
        // Used for vertices without a size of their own. A size in the vertex takes precedence.
        RwD3D8SetRenderState(D3DRS_POINTSIZE, floatBits(p.size.x));
        RwD3D8SetRenderState(D3DRS_POINTSIZE_MIN, floatBits(0.0f));
        RwD3D8SetRenderState(D3DRS_POINTSIZE_MAX, floatBits(g->maxPointSize));
        RwD3D8SetRenderState(D3DRS_POINTSCALE_A, floatBits(0.0f));
        RwD3D8SetRenderState(D3DRS_POINTSCALE_B, floatBits(0.0f));
        // With the first two factors at zero, only the squared-distance term is left, so a sprite
        // twice as far away is drawn half as large.
        RwD3D8SetRenderState(D3DRS_POINTSCALE_C, floatBits(0.5f));
        for (RwUInt32 first = 0; first < vertices; first += rwPRTPOINTCHUNK)
            RwD3D8DrawPrimitive(D3DPT_POINTLIST, base + first,
                                std::min(rwPRTPOINTCHUNK, vertices - first));
        RwD3D8SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
        RwD3D8SetRenderState(D3DRS_POINTSCALEENABLE, 0);
    }
    else if (ensureIndices(vertices / 4))
    {
        for (RwUInt32 first = 0; first < vertices; first += rwPRTQUADCHUNK)
        {
            const RwUInt32 n = std::min(rwPRTQUADCHUNK, vertices - first);
            // Moving the base vertex lets every chunk reuse indices from 0. For 20000 quads, 80000
            // vertices, the first chunk covers 65532 and the second 14468, or 3617 quads and 21702
            // indices.
            RwD3D8SetIndices(g->indexBuffer, base + first);
            RwD3D8DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, n, 0, n / 4 * 6);
        }
    }

    RwD3D8SetRenderState(D3DRS_SHADEMODE, shade);
    RwD3D8SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
    RwD3D8SetTextureStageState(0, D3DTSS_COLORARG2, colorArg2);
    RwD3D8SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    RwD3D8SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
    RwD3D8SetVertexAlphaEnable(oldVertexAlpha);
    RwD3D8SetSrcBlend(oldSrc);
    RwD3D8SetDestBlend(oldDest);
    // Zero keeps the previous callback from drawing the atomic again.
    return 0;
}

RwAtomic* RwParticleBatchRender(RwAtomic* atomic)
{
    RwParticleBatch* batch = RwParticleBatchGet(atomic);
    if (batch == nullptr) return atomic;
    // Callers write the active count directly: never instance past the arrays.
    batch->activeParticles = std::clamp(batch->activeParticles, 0, batch->maxParticles);
    // Leaving here keeps the change flags, so edits made while no particle is active are still
    // reported later.
    if (batch->activeParticles == 0) return atomic;
    if (batch->callbacks.instance != nullptr)
    {
        // Instancing has to come directly before the draw, which picks up the vertices just
        // locked.
        batch->callbacks.instance(atomic, batch, batch->activeParticles, batch->changedFlags);
        batch->changedFlags = 0;
    }
    // The previous callback runs only if the draw returns 1 or there is no draw callback. Any
    // other result means the atomic has been dealt with.
    if (batch->callbacks.draw != nullptr && batch->callbacks.draw(atomic, batch) != 1)
        return atomic;
    return batch->previousRender != nullptr ? batch->previousRender(atomic) : atomic;
}
