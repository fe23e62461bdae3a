/*
 * Updates and draws the particle emitters of an atomic, which form a ring held by its last entry.
 * An update runs the begin callbacks, the particle callbacks over the active blocks, emission and
 * then the end callbacks; the order matters because the begin step sets the clock and frame matrix
 * that the later steps read. Particle state lives in fixed-size records inside blocks, while the
 * values to be drawn live in the member arrays of a linked batch, in the same order. The batch
 * link carries the state both steps share: read and write pointers, strides and an entry count,
 * usable while the batch is locked. Rendering then draws the batch's own atomic.
 */
#include "engine/plugins/rpprtstdemitter.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwvector.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr RwUInt32 linkHint = rwMEMHINTDUR_OBJECT | rwID_PARTICLESYSTEMPLUGIN;
constexpr RwReal kPi = 3.1415927f;
constexpr RwReal kTwoPi = 6.2831855f;

// A negative offset means the emitter has no such property and gives null, so callers test the
// pointer instead of the offset.
template <class T> T* property(RwEmitter* emitter, RwInt32 offset)
{
    return offset >= 0 ? reinterpret_cast<T*>(reinterpret_cast<RwUInt8*>(emitter) + offset)
                       : nullptr;
}

// The same rule for a particle record: a property the particle class lacks comes back as null, and
// the step that needs it is skipped.
template <class T> T* field(RwUInt8* record, RwInt32 offset)
{
    return offset >= 0 ? reinterpret_cast<T*>(record + offset) : nullptr;
}

// A real truncated toward zero into a byte; values outside 0-255 are held at
// the ends rather than wrapped.
RwUInt8 toByte(RwReal v)
{
    // Written as a negated comparison so that NaN also ends here and becomes 0, since converting
    // NaN to an integer is undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<RwUInt8>(v);
}

// trunc(v) as an integer, held inside the 32-bit range.
std::int64_t truncInt(RwReal v)
{
    // NaN is the one value that differs from itself; it counts as zero.
    if (!(v == v)) return 0;
    // The float constant rounds to 2147483648, so this also catches values just past the largest
    // 32-bit integer.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int64_t>(v);
}

// The slot of a member in the link's arrays, or -1.
RwInt32 memberIndex(const RwEmitterBatchLink* link, RwUInt32 bit)
{
    if (!(link->members & bit)) return -1;
    // The arrays hold the present members in ascending bit order, so the slot is the number of
    // present bits below this one. With members 0x25, bit 0x20 has 0x5 below it, two bits, and
    // lands in slot 2. RwEmitterBatchLinkLock must fill the arrays in the same order.
    return std::popcount(link->members & (bit - 1));
}

// Gives base plus or minus up to the variation on each axis. It takes three draws in the order x,
// y, z; changing that order changes the sequence a given seed produces.
RwV3d vary(RwUInt32* seed, const RwV3d& base, const RwV3d& variation)
{
    RwV3d v;
    v.x = base.x + RwStdEmitterRandom(seed) * variation.x;
    v.y = base.y + RwStdEmitterRandom(seed) * variation.y;
    v.z = base.z + RwStdEmitterRandom(seed) * variation.z;
    return v;
}

// Recomputes the sphere when it is flagged dirty, and accepts a null atomic.
void refreshSphere(RwAtomic* atomic)
{
    if (atomic != nullptr && (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE))
        RwAtomicUpdateMorphBoundingSphere(atomic);
}

// Runs slot `Slot` of every particle callback block over one block.
template <RwParticleCallBack RwParticleCallBackBlock::*Slot>
bool particleCall(RwEmitter* emitter, RwParticleBlock* block, void* data)
{
    const RwParticleClass* pc = emitter->particleClass;
    // A missing particle class counts as success, so the block walk goes on.
    if (pc == nullptr) return true;
    for (RwInt32 i = 0; i < pc->numCallBackBlocks; ++i)
    {
        const RwParticleCallBack cb = pc->callBackBlocks[i].*Slot;
        // A callback reports success by returning the block it was given; anything else stops the
        // run, and the later callback blocks are not called.
        if (cb != nullptr && cb(emitter, block, data) != block) return false;
    }
    return true;
}

// The emitter counterpart of particleCall. Callbacks take the atomic first and must return the
// emitter to continue. The class is read without a test, so the emitter must have one.
template <RwEmitterCallBack RwEmitterCallBackBlock::*Slot>
bool emitterCall(RwEmitter* emitter, RwAtomic* atomic, void* data)
{
    const RwEmitterClass* c = emitter->emitterClass;
    for (RwInt32 i = 0; i < c->numCallBackBlocks; ++i)
    {
        const RwEmitterCallBack cb = c->callBackBlocks[i].*Slot;
        if (cb != nullptr && cb(atomic, emitter, data) != emitter) return false;
    }
    return true;
}

// Appends to a ring known by its last item, whose next is the first. Adding C to A, B (last is B)
// sets C's next to A and B's next to C, and C becomes last. The item's old next is overwritten, so
// a caller walking a list must read it beforehand.
template <class T> void appendLast(T*& last, T* item)
{
    if (last == nullptr)
        item->next = item;
    else
    {
        item->next = last->next;
        last->next = item;
    }
    last = item;
}

// Gives null when the link, its atomic or the batch is missing, so callers need a single test.
RwParticleBatch* linkedBatch(const RwEmitterBatchLink* link)
{
    return link != nullptr && link->atomic != nullptr ? RwParticleBatchGet(link->atomic) : nullptr;
}
} // namespace

// Advances a linear congruential generator modulo 2^32 and returns a value from -1 to 1. The
// caller's seed is the whole state, so equal seeds give equal particles.
RwReal RwStdEmitterRandom(RwUInt32* seed)
{
    *seed = *seed * 196314165u + 907633515u;
    // Scales the seed to 0..1, which the next line stretches to -1..1. Seed 1 steps to 1103947680,
    // which gives about 0.257 here and about -0.486 as the result.
    const RwReal u = static_cast<RwReal>(*seed) * (1.0f / 4294967296.0f);
    return 2.0f * u - 1.0f;
}

// Takes off or adds one turn at most, so the result lies within -pi..pi for inputs up to three pi
// either way. 4.0 becomes about -2.283.
RwReal RwStdEmitterWrapAngle(RwReal angle)
{
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    return angle;
}

// Updating -------------------------------------------------------------------------

RwAtomic* RwAtomicUpdateEmitters(RwAtomic* atomic, RwReal* timeStep)
{
    // The atomic holds the last emitter of the ring; its next is the first, where the walk starts.
    RwEmitter* last = RwAtomicGetEmitter(atomic);
    if (last == nullptr || timeStep == nullptr) return nullptr;
    // A pending recompute has to happen before the radius is zeroed, because from here on the
    // radius collects the largest of the emitters' radii.
    refreshSphere(atomic);
    atomic->boundingSphere.radius = 0.0f;
    bool ok = true;
    RwEmitter* e = last->next;
    for (;;)
    {
        // The next emitter and the end test are read before the update, so the walk does not
        // depend on what callbacks do to e.
        RwEmitter* next = e->next;
        const bool end = e == last;
        if (RwEmitterUpdate(atomic, e, timeStep) == nullptr)
        {
            // A failure ends the walk, but the sphere gathered so far is still stored below before
            // null is returned.
            ok = false;
            break;
        }
        if (end) break;
        e = next;
    }
    // The gathered sphere is copied to the first morph target and the world bound is marked dirty,
    // so that culling can follow the moving particles.
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry != nullptr && geometry->numMorphTargets > 0)
        geometry->morphTargets[0].boundingSphere = atomic->boundingSphere;
    atomic->object.object.privateFlags |= rwATOMICPRIVATEWORLDBOUNDDIRTY;
    return ok ? atomic : nullptr;
}

RwEmitter* RwEmitterUpdate(RwAtomic* atomic, RwEmitter* e, void* timeStep)
{
    // An inactive emitter counts as success and stays untouched: its particles do not age and its
    // radius is not merged into the atomic's.
    if (!(e->flags & rwEMITTERFLAGACTIVE)) return e;
    const RwEmitterOffsets* eo = RwEmitterCacheOffsets(e);
    auto* link = property<RwEmitterBatchLink>(e, eo->batchLink);
    // The batch is made on the first update that needs it, once the emitter's properties are
    // filled in. Later updates find the atomic set and skip this.
    if ((e->flags & rwEMITTERFLAGPARTICLEBATCH) && link != nullptr && link->atomic == nullptr)
    {
        if (RwEmitterCreateParticleBatch(e) == nullptr || link->atomic == nullptr) return nullptr;
    }
    // Has to precede the particle and emission steps: the standard callback advances the clock and
    // fetches the frame matrix here.
    if ((e->flags & rwEMITTERFLAGUPDATE) &&
        !emitterCall<&RwEmitterCallBackBlock::beginUpdate>(e, atomic, timeStep))
        return nullptr;
    refreshSphere(atomic);
    // Until the square root near the end, this field holds a squared distance.
    e->radius = 0.0f;

    const bool linked = link != nullptr && link->atomic != nullptr;
    bool locked = false;
    bool failed = false;
    if (e->activeBlocks != nullptr && (e->flags & rwEMITTERFLAGPARTICLEUPDATE))
    {
        if (linked)
        {
            // The lock points the read and write pointers at the first batch entry. The count
            // restarts at zero because the particle callbacks add the survivors back block by
            // block.
            RwEmitterBatchLinkLock(link);
            link->count = 0;
            locked = true;
        }
        // The ring is taken off the emitter and cut open, then its blocks are put back one at a
        // time on the active or the spare ring.
        RwParticleBlock* list = e->activeBlocks;
        e->activeBlocks = nullptr;
        RwInt32 total = 0;
        RwParticleBlock* b = list->next;
        list->next = nullptr; // the walk ends at the old last block
        while (b != nullptr)
        {
            RwParticleBlock* next = b->next;
            // No particle in this block is new in this frame until emission says otherwise.
            b->firstNew = -1;
            // After a failed callback the remaining blocks are still put back on the active ring
            // unprocessed, so none is lost.
            if (failed)
            {
                appendLast(e->activeBlocks, b);
            }
            else if (b->count < 1)
            {
                // The count is tested before the update, so a block whose last particle dies in
                // this frame stays active and moves to the spare ring on the next update.
                failed = !particleCall<&RwParticleCallBackBlock::empty>(e, b, timeStep);
                appendLast(e->spareBlocks, b);
            }
            else
            {
                // The callback may lower the block's count, so the total is taken after it and
                // counts survivors.
                failed = !particleCall<&RwParticleCallBackBlock::update>(e, b, timeStep);
                appendLast(e->activeBlocks, b);
                total += b->count;
            }
            b = next;
        }
        e->numParticles = total;
    }
    if (failed) return nullptr;
    // When the particle pass was skipped, the batch still holds the earlier entries, and emission
    // has to append behind them. The pointers move past count entries: with a stride of 12 and 50
    // entries, by 600 bytes.
    if (linked && !locked)
    {
        RwEmitterBatchLinkLock(link);
        locked = true;
        const RwInt32 members = std::popcount(link->members);
        for (RwInt32 i = 0; i < members; ++i)
        {
            const std::size_t advance = std::size_t(link->strides[i]) * std::size_t(link->count);
            link->readPointers[i] += advance;
            link->writePointers[i] += advance;
        }
    }
    // Emission follows the particle pass, so new particles start at age zero and are not moved in
    // the frame they appear.
    if ((e->flags & rwEMITTERFLAGEMIT) &&
        !emitterCall<&RwEmitterCallBackBlock::emit>(e, atomic, timeStep))
        return nullptr;
    if (locked)
    {
        // Hands the number of valid entries to the batch and flags the change, so that the batch
        // learns that its active range is different.
        if (RwParticleBatch* batch = linkedBatch(link))
        {
            batch->changedFlags |= rwPRTHIDEINACTIVE;
            batch->activeParticles = link->count;
        }
        RwParticleBatchUnlock(link->atomic);
    }
    if ((e->flags & rwEMITTERFLAGUPDATE) &&
        !emitterCall<&RwEmitterCallBackBlock::endUpdate>(e, atomic, timeStep))
        return nullptr;
    // The callbacks compare squared distances, so one root per emitter is enough.
    if (e->radius > 0.0f) e->radius = RwMathSqrt(e->radius);
    if (atomic != nullptr) atomic->boundingSphere.radius = std::max(atomic->boundingSphere.radius, e->radius);
    return e;
}

// Rendering ------------------------------------------------------------------------

RwAtomic* RwAtomicRenderEmitters(RwAtomic* atomic)
{
    // An atomic without emitters is a success here, whereas RwAtomicUpdateEmitters returns null
    // for it.
    RwEmitter* last = RwAtomicGetEmitter(atomic);
    if (last == nullptr) return atomic;
    RwEmitter* e = last->next;
    for (;;)
    {
        RwEmitter* next = e->next;
        // The end test is taken before the call and acted on after it, so the last emitter is
        // drawn too and a ring of one is drawn once.
        const bool end = e == last;
        if (RwEmitterRender(atomic, e, nullptr) == nullptr) return nullptr;
        if (end) break;
        e = next;
    }
    return atomic;
}

RwEmitter* RwEmitterRender(RwAtomic* atomic, RwEmitter* e, void* data)
{
    if (!(e->flags & rwEMITTERFLAGACTIVE)) return e;
    RwEmitterCacheOffsets(e);
    if ((e->flags & rwEMITTERFLAGRENDER) &&
        !emitterCall<&RwEmitterCallBackBlock::render>(e, atomic, data))
        return nullptr;
    // Walks from the first block to the last. The particle callbacks get null data here, while the
    // emitter callbacks before and after get the caller's pointer.
    if (e->activeBlocks != nullptr && (e->flags & rwEMITTERFLAGPARTICLERENDER))
    {
        RwParticleBlock* b = e->activeBlocks->next;
        for (;;)
        {
            RwParticleBlock* next = b->next;
            const bool end = b == e->activeBlocks;
            if (!particleCall<&RwParticleCallBackBlock::render>(e, b, nullptr)) return nullptr;
            if (end) break;
            b = next;
        }
    }
    // Runs after the blocks are drawn and hangs on the same flag as the render callbacks, so the
    // two are switched together.
    if ((e->flags & rwEMITTERFLAGRENDER) &&
        !emitterCall<&RwEmitterCallBackBlock::postRender>(e, atomic, data))
        return nullptr;
    return e;
}

// Standard callbacks ---------------------------------------------------------------

RwEmitter* RwStdEmitterBeginUpdate(RwAtomic* atomic, RwEmitter* e, void* timeStep)
{
    const RwEmitterOffsets* eo = RwEmitterCacheOffsets(e);
    auto* std = property<RwStdEmitter>(e, eo->standard);
    // An emitter without the standard property is left alone and counts as success;
    // RwStdEmitterEmit returns null in that case.
    if (std == nullptr) return e;
    const RwReal dt = *static_cast<RwReal*>(timeStep);
    RwFrame* frame = atomic != nullptr ? RwAtomicGetFrame(atomic) : nullptr;
    // Fetched again on every update and kept for the emission and particle steps that follow. Null
    // means that particles are placed without a frame.
    std->frameMatrix = frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
    std->clock += dt;
    auto* link = property<RwEmitterBatchLink>(e, eo->batchLink);
    // One angle shared by the whole batch turns at the spin rate. RwEmitterCreateParticleBatch
    // sets this bit when particles have no rotation of their own and the spin is not close to
    // zero.
    if (link != nullptr && (link->updateMembers & rwPRTCONSTROTATION))
        if (RwParticleBatch* batch = linkedBatch(link))
        {
            batch->properties.rotation =
                RwStdEmitterWrapAngle(batch->properties.rotation + dt * std->spin);
            // The property is written directly, so the batch has to be told that its constant
            // rotation changed.
            batch->changedFlags |= rwPRTCONSTROTATION;
        }
    return e;
}

RwEmitter* RwStdEmitterEndUpdate(RwAtomic*, RwEmitter* e, void*)
{
    auto* std = property<RwStdEmitter>(e, RwEmitterCacheOffsets(e)->standard);
    if (std == nullptr) return e;
    // Runs after emission, which compares the same two times; rescheduling earlier would suppress
    // the burst that is due.
    if (std->clock >= std->nextEmission)
    {
        std->lastEmission = std->clock;
        // The next time counts from the current clock, not from the time that was due, so a long
        // frame gives one burst instead of a backlog. With an interval of 0.5, no variation, a due
        // time of 1.0 and a clock of 1.2, the next is due at 1.7.
        std->nextEmission =
            std->clock + std->interval + RwStdEmitterRandom(&std->seed) * std->intervalVariation;
    }
    return e;
}

RwEmitter* RwStdEmitterEmit(RwAtomic*, RwEmitter* e, void*)
{
    const RwEmitterOffsets eo = *RwEmitterCacheOffsets(e);
    auto* std = property<RwStdEmitter>(e, eo.standard);
    if (std == nullptr) return nullptr;
    // Nothing is due yet. RwStdEmitterEndUpdate moves the due time on after a burst.
    if (std->clock < std->nextEmission) return e;
    // Draws advance a local copy that is stored at the end, so an early return leaves the
    // emitter's seed as it was.
    RwUInt32 seed = std->seed;
    // The random part is truncated toward zero: 10 per emission with a variation of 4 and a draw
    // of 0.6 gives 10 + 2 = 12. The 64-bit sum cannot overflow.
    std::int64_t n = std::int64_t(std->perEmission) +
                     truncInt(RwStdEmitterRandom(&seed) * static_cast<RwReal>(std->perEmissionVariation));
    auto* link = property<RwEmitterBatchLink>(e, eo.batchLink);
    if (link != nullptr && link->atomic == nullptr) link = nullptr;
    // Keeps the burst within the batch's free room: with a capacity of 100 and 95 alive, a burst
    // of 12 shrinks to 5. A full batch gives zero or less and ends below.
    if (link != nullptr) n = std::min<std::int64_t>(n, std::int64_t(link->maxParticles) - e->numParticles);
    if (n < 1) return e;

    RwParticleBlock* block = e->activeBlocks;
    // A burst is not split over blocks. If 60 of 64 records are used and 12 are due, another block
    // is taken; a burst larger than a whole block is cut to the block's capacity.
    if (block == nullptr || std::int64_t(block->count) + n > block->capacity)
    {
        block = RwEmitterNewBlock(e);
        if (block == nullptr) return nullptr;
        n = std::min<std::int64_t>(n, block->capacity);
    }
    if (n < 1) return e;
    const RwInt32 count = static_cast<RwInt32>(n);
    const RwParticleOffsets po = *RwParticleCacheOffsets(e->particleClass);
    auto* colorRange = property<RwEmitterColorRange>(e, eo.color);
    auto* texRange = property<RwEmitterTexCoordRange>(e, eo.texCoords);
    auto* rotRange = property<RwEmitterRotationRange>(e, eo.rotation);
    auto* sizeRange = property<RwEmitterSizeRange>(e, eo.size);
    auto* setup = property<RwEmitterMatrixSetup>(e, eo.matrix);
    const RwMatrix* frame = std->frameMatrix;
    const RwInt32 recordSize = e->particleClass->instanceSize;

    // Write pointers of the members present; only those emission writes are
    // filled, and none past the batch's capacity.
    RwUInt32 written = 0;
    // Indexed by the bit number of the member flag, so 3 is the matrix and 7 the texture
    // rectangle; this is not the RwParticleMemberSlot order. An entry of -1 marks an absent
    // member.
    RwInt32 slot[9];
    for (RwInt32& s : slot)
        s = -1;
    if (link != nullptr)
    {
        // A member is filled when the batch has it and the link's emission mask allows it.
        written = link->members & link->emitMembers;
        static constexpr RwUInt32 bits[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
        for (RwInt32 i = 0; i < 9; ++i)
            slot[i] = memberIndex(link, bits[i]);
    }
    const RwInt32 presentMembers = link != nullptr ? std::popcount(link->members) : 0;

    for (RwInt32 k = 0; k < count; ++k)
    {
        // New records go behind the existing ones. The block's count is raised after the loop, so
        // k is added here.
        RwUInt8* record =
            RwParticleBlockGetData(block) + std::size_t(block->count + k) * std::size_t(recordSize);
        if (auto* h = field<RwParticleHeader>(record, po.offset[0]))
        {
            h->age = 0.0f;
            // With a lifetime of zero or less the age test of the next update fails at once and
            // the particle is dropped.
            h->lifetime = std->lifetime + RwStdEmitterRandom(&seed) * std->lifetimeVariation;
            // Stored so that the update gets the fraction of life passed with a multiplication.
            h->recipLifetime = 1.0f / h->lifetime;
        }
        // Without a velocity the start point is the emitter's centre, placed
        // by the frame but not scattered, so the draws keep their order.
        RwV3d start = std->centre;
        if (frame != nullptr) RwV3dTransformPoint(&start, &std->centre, frame);
        if (auto* velocity = field<RwV3d>(record, po.offset[rwPARTICLEPROPVELOCITY]))
        {
            RwV3d dir = vary(&seed, std->direction, std->directionVariation);
            // The direction is made unit length after scattering, so the scatter changes the
            // heading and leaves the speed to its own draw.
            RwV3dNormalize(&dir, &dir);
            if (frame != nullptr) RwV3dTransformVector(&dir, &dir, frame);
            const RwReal speed = std->speed + RwStdEmitterRandom(&seed) * std->speedVariation;
            *velocity = RwV3d{dir.x * speed, dir.y * speed, dir.z * speed};
            RwV3d p;
            // Draws run from -1 to 1, so the box holds half extents: a centre of 5 with a box of 2
            // covers 3 to 7.
            p.x = std->centre.x + std->box.x * RwStdEmitterRandom(&seed);
            p.y = std->centre.y + std->box.y * RwStdEmitterRandom(&seed);
            p.z = std->centre.z + std->box.z * RwStdEmitterRandom(&seed);
            start = p;
            if (frame != nullptr) RwV3dTransformPoint(&start, &p, frame);
        }
        if (auto* position = field<RwV3d>(record, po.offset[rwPARTICLEPROPPOSITION]))
            *position = start;
        if (auto* m = field<RwMatrix>(record, po.offset[rwPARTICLEPROPMATRIX]))
            _rwMatrixSetIdentity(m);

        // The emitter's fixed size serves as the default, and a size range replaces it.
        RwV2d size = std->size;
        auto* psize = field<RwParticleSize>(record, po.offset[rwPARTICLEPROPSIZE]);
        if (sizeRange != nullptr)
        {
            size.x = sizeRange->start.x + RwStdEmitterRandom(&seed) * sizeRange->startVariation.x;
            size.y = sizeRange->start.y + RwStdEmitterRandom(&seed) * sizeRange->startVariation.y;
        }
        if (psize != nullptr)
        {
            psize->start = psize->current = size;
            // With a zero change, the update keeps the start size for the particle's whole life.
            psize->change = RwV2d{0.0f, 0.0f};
            if (sizeRange != nullptr)
            {
                // The end value is stored as a difference, so the update can compute start + t *
                // change. From 2 to 5 the change is 3, which gives 3.5 at half of the life.
                const RwReal w = sizeRange->end.x + RwStdEmitterRandom(&seed) * sizeRange->endVariation.x;
                const RwReal h = sizeRange->end.y + RwStdEmitterRandom(&seed) * sizeRange->endVariation.y;
                psize->change = RwV2d{w - size.x, h - size.y};
            }
        }

        RwReal colour[4] = {0, 0, 0, 0};
        if (colorRange != nullptr)
        {
            // Colours stay reals on a 0-255 scale and become bytes when written to the batch, so
            // slow fades do not lose their fractions.
            for (RwInt32 c = 0; c < 4; ++c)
                colour[c] = colorRange->start[c] + RwStdEmitterRandom(&seed) * colorRange->startVariation[c];
            if (auto* pc = field<RwParticleColor>(record, po.offset[rwPARTICLEPROPCOLOR]))
                for (RwInt32 c = 0; c < 4; ++c)
                {
                    pc->start[c] = colour[c];
                    pc->change[c] = colorRange->end[c] +
                                    RwStdEmitterRandom(&seed) * colorRange->endVariation[c] - colour[c];
                }
        }

        RwReal angle = 0.0f;
        if (rotRange != nullptr)
        {
            // The start angle is wrapped but the end angle is not, so a range may cover several
            // turns: from 0 to 12.57 the change is about two full turns.
            angle = RwStdEmitterWrapAngle(rotRange->start +
                                          RwStdEmitterRandom(&seed) * rotRange->startVariation);
            if (auto* pr = field<RwParticleRotation>(record, po.offset[rwPARTICLEPROPROTATION]))
            {
                pr->start = angle;
                pr->change =
                    rotRange->end + RwStdEmitterRandom(&seed) * rotRange->endVariation - angle;
            }
        }

        RwReal uv[4] = {0, 0, 0, 0};
        if (texRange != nullptr)
        {
            // These tables put the two corners in the order u, v, u, v, the order of the batch's
            // texture rectangle, so that one loop handles all four values.
            const RwReal* starts[4] = {&texRange->start0[0], &texRange->start0[1],
                                       &texRange->start1[0], &texRange->start1[1]};
            const RwReal* startVars[4] = {&texRange->start0Variation[0], &texRange->start0Variation[1],
                                          &texRange->start1Variation[0], &texRange->start1Variation[1]};
            const RwReal* ends[4] = {&texRange->end0[0], &texRange->end0[1], &texRange->end1[0],
                                     &texRange->end1[1]};
            const RwReal* endVars[4] = {&texRange->end0Variation[0], &texRange->end0Variation[1],
                                        &texRange->end1Variation[0], &texRange->end1Variation[1]};
            for (RwInt32 c = 0; c < 4; ++c)
                uv[c] = *starts[c] + RwStdEmitterRandom(&seed) * *startVars[c];
            if (auto* pt = field<RwParticleTexCoords>(record, po.offset[rwPARTICLEPROPTEXCOORDS]))
                for (RwInt32 c = 0; c < 4; ++c)
                {
                    pt->start[c] = uv[c];
                    pt->change[c] = *ends[c] + RwStdEmitterRandom(&seed) * *endVars[c] - uv[c];
                }
        }

        // Entries past the batch's capacity are not written. The link's count is raised after the
        // loop, so k is added to find this particle's entry.
        if (link != nullptr && link->count + k < link->maxParticles)
        {
            // Usable once the slot is known to be non-negative, so each write below tests its slot
            // first. The bytes are copied, which assumes no alignment of the member data.
            auto at = [&](RwInt32 s) { return link->writePointers[slot[s]]; };
            if ((written & rwPRTMEMBERPOSITION) && slot[0] >= 0) std::memcpy(at(0), &start, 12);
            if ((written & rwPRTMEMBERMATRIX) && slot[3] >= 0 && setup != nullptr)
            {
                // Builds a frame from two scattered directions: a faces forward, right is a x b
                // and up is right x a. With a = (0,0,1) and b = (0,1,0), right is (-1,0,0) and up
                // is (0,1,0). If a and b are not perpendicular, both axes shorten by the sine of
                // the angle between them.
                RwV3d a = vary(&seed, setup->directionA, setup->directionAVariation);
                RwV3dNormalize(&a, &a);
                RwV3d b = vary(&seed, setup->directionB, setup->directionBVariation);
                RwV3dNormalize(&b, &b);
                RwMatrix m;
                _rwMatrixSetIdentity(&m);
                m.at = a;
                RwV3dCrossProduct(&m.right, &a, &b);
                RwV3dCrossProduct(&m.up, &m.right, &a);
                // The size is built into the axes, which is why a matrix batch gets no separate
                // size member from RwEmitterCreateParticleBatch.
                m.right = RwV3d{m.right.x * size.x, m.right.y * size.x, m.right.z * size.x};
                m.up = RwV3d{m.up.x * size.y, m.up.y * size.y, m.up.z * size.y};
                m.pos = start;
                // The axes were written directly, so the matrix's flags have to be worked out
                // again.
                RwMatrixUpdateFlags(&m, nullptr);
                std::memcpy(at(3), &m, sizeof(m));
            }
            if ((written & rwPRTMEMBERSIZE) && slot[2] >= 0) std::memcpy(at(2), &size, 8);
            if ((written & rwPRTMEMBERCOLOR) && slot[1] >= 0)
            {
                // Start plus variation can leave 0-255; toByte holds it at the ends so that it
                // does not wrap.
                const RwUInt8 c[4] = {toByte(colour[0]), toByte(colour[1]), toByte(colour[2]),
                                      toByte(colour[3])};
                std::memcpy(at(1), c, 4);
            }
            if ((written & rwPRTMEMBERTEXRECT) && slot[7] >= 0) std::memcpy(at(7), uv, 16);
            if ((written & rwPRTMEMBERROTATION) && slot[5] >= 0) std::memcpy(at(5), &angle, 4);
            // All present members move on together, including those the mask kept from being
            // written; otherwise the arrays would fall out of step.
            for (RwInt32 i = 0; i < presentMembers; ++i)
                link->writePointers[i] += link->strides[i];
        }
    }
    if (link != nullptr)
        link->count = std::min(link->count + count, link->maxParticles);
    // Records the index of the first new particle and so must run before the count is raised: 20
    // old and 5 new give 20 here and a count of 25.
    block->firstNew = block->count;
    block->count += count;
    e->numParticles += count;
    std->seed = seed;
    return e;
}

// Ages and moves the particles of a block and closes the gaps left by dead ones, in the records
// and in the batch alike. Survivors keep their order, which is what ties a record to its batch
// entry.
RwParticleBlock* RwStdParticleUpdate(RwEmitter* e, RwParticleBlock* block, void* timeStep)
{
    const RwReal dt = *static_cast<RwReal*>(timeStep);
    const RwEmitterOffsets eo = *RwEmitterCacheOffsets(e);
    const RwParticleOffsets po = *RwParticleCacheOffsets(e->particleClass);
    auto* std = property<RwStdEmitter>(e, eo.standard);
    auto* setup = property<RwEmitterMatrixSetup>(e, eo.matrix);
    auto* link = property<RwEmitterBatchLink>(e, eo.batchLink);
    if (link != nullptr && link->atomic == nullptr) link = nullptr;
    const RwV3d force = std != nullptr ? std->force : RwV3d{0, 0, 0};
    // Distances for the bounding radius are measured from the frame's position, or from the origin
    // when there is no frame.
    const RwV3d centre =
        std != nullptr && std->frameMatrix != nullptr ? std->frameMatrix->pos : RwV3d{0, 0, 0};
    const RwInt32 recordSize = e->particleClass->instanceSize;

    RwUInt32 kept = 0;
    RwInt32 slot[9];
    for (RwInt32& s : slot)
        s = -1;
    RwInt32 presentMembers = 0;
    if (link != nullptr)
    {
        // Members outside this set are not rewritten, although their pointers still advance with
        // the rest.
        kept = link->members & link->updateMembers;
        static constexpr RwUInt32 bits[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
        for (RwInt32 i = 0; i < 9; ++i)
            slot[i] = memberIndex(link, bits[i]);
        presentMembers = std::popcount(link->members);
    }
    // Batch entries already walked by earlier blocks in this update.
    const RwInt32 readBase = link != nullptr ? link->count : 0;
    // Counts the old entries passed in this block, dead ones included, while batchWritten counts
    // the survivors. The link's count stays fixed during the loop and is raised once at the end.
    RwInt32 batchRead = 0;
    RwInt32 batchWritten = 0;

    RwUInt8* data = RwParticleBlockGetData(block);
    // Serves both as the survivor count and as the index of the next free record.
    RwInt32 alive = 0;
    RwReal farthest = 0.0f;
    for (RwInt32 i = 0; i < block->count; ++i)
    {
        RwUInt8* read = data + std::size_t(i) * std::size_t(recordSize);
        auto* h = field<RwParticleHeader>(read, po.offset[0]);
        // Age is tested before the time step is added, so a particle that reaches its lifetime in
        // this frame is kept once more. With a lifetime of 1, an age of 0.98 and a step of 0.033,
        // it is kept at age 1.013 and dropped on the next update.
        const bool live = h != nullptr && h->age < h->lifetime;
        // The batch holds the entries of last frame in the same order; an
        // entry exists for this particle only inside the batch's capacity.
        const bool inBatch = link != nullptr && readBase + batchRead < link->maxParticles &&
                             link->count + batchWritten < link->maxParticles;
        if (live)
        {
            h->age += dt;
            // Held at 1 so that the last frame shows the end values and does not run past them.
            const RwReal t = std::min(h->age * h->recipLifetime, 1.0f);
            auto* velocity = field<RwV3d>(read, po.offset[rwPARTICLEPROPVELOCITY]);
            if (velocity != nullptr)
            {
                // Velocity is advanced first and the new velocity moves the position. At speed 10
                // with a force of -9.8 and a step of 0.1, the speed becomes 9.02 and the position
                // moves by 0.902.
                velocity->x += dt * force.x;
                velocity->y += dt * force.y;
                velocity->z += dt * force.z;
                if (auto* p = field<RwV3d>(read, po.offset[rwPARTICLEPROPPOSITION]))
                    *p = RwV3d{p->x + dt * velocity->x, p->y + dt * velocity->y,
                               p->z + dt * velocity->z};
            }
            auto* psize = field<RwParticleSize>(read, po.offset[rwPARTICLEPROPSIZE]);
            RwV2d oldSize{0, 0};
            if (psize != nullptr)
            {
                // The previous size is kept because the batch matrix already contains it and has
                // to be rescaled by the ratio of new to old.
                oldSize = psize->current;
                psize->current = RwV2d{psize->start.x + t * psize->change.x,
                                       psize->start.y + t * psize->change.y};
            }
            RwUInt8* write = data + std::size_t(alive) * std::size_t(recordSize);
            // The updated record slides down over dead ones. The pointers still refer to the old
            // place, so those used below are taken again from the new one.
            if (write != read)
            {
                std::memmove(write, read, static_cast<std::size_t>(recordSize));
                velocity = field<RwV3d>(write, po.offset[rwPARTICLEPROPVELOCITY]);
                psize = field<RwParticleSize>(write, po.offset[rwPARTICLEPROPSIZE]);
            }
            if (inBatch)
            {
                auto rd = [&](RwInt32 s) { return link->readPointers[slot[s]]; };
                auto wr = [&](RwInt32 s) { return link->writePointers[slot[s]]; };
                // Without a velocity property the motion is zero and the batch entry stays in
                // place.
                const RwV3d v = velocity != nullptr ? *velocity : RwV3d{0, 0, 0};
                if ((kept & rwPRTMEMBERPOSITION) && slot[0] >= 0)
                {
                    // The batch entry is advanced from its own old value by the same step as the
                    // record, so no position property is needed in the record.
                    RwV3d p;
                    std::memcpy(&p, rd(0), 12);
                    if (velocity != nullptr) p = RwV3d{p.x + dt * v.x, p.y + dt * v.y, p.z + dt * v.z};
                    std::memcpy(wr(0), &p, 12);
                    // The squared distance avoids a root per particle; RwEmitterUpdate takes it
                    // once for the largest value.
                    const RwReal d2 = (p.x - centre.x) * (p.x - centre.x) +
                                      (p.y - centre.y) * (p.y - centre.y) +
                                      (p.z - centre.z) * (p.z - centre.z);
                    farthest = std::max(farthest, d2);
                }
                if ((kept & rwPRTMEMBERMATRIX) && slot[3] >= 0)
                {
                    RwMatrix m;
                    std::memcpy(&m, rd(3), sizeof(m));
                    // The axes already hold the old size, so growing from 2 to 3 multiplies them
                    // by 1.5. An old size of zero keeps the factor at 1 and avoids a division by
                    // zero.
                    RwReal rw = 1.0f, rh = 1.0f;
                    if (psize != nullptr)
                    {
                        if (oldSize.x != 0.0f) rw = psize->current.x / oldSize.x;
                        if (oldSize.y != 0.0f) rh = psize->current.y / oldSize.y;
                    }
                    m.right = RwV3d{m.right.x * rw, m.right.y * rw, m.right.z * rw};
                    m.up = RwV3d{m.up.x * rh, m.up.y * rh, m.up.z * rh};
                    RwUInt8* wrec = data + std::size_t(alive) * std::size_t(recordSize);
                    auto* pm = field<RwMatrix>(wrec, po.offset[rwPARTICLEPROPMATRIX]);
                    // A matrix in the particle's record takes precedence; the emitter's shared
                    // matrix is used when the record has none and perUpdate is set.
                    if (pm != nullptr || (setup != nullptr && setup->perUpdate))
                    {
                        // The position is taken out before the multiplication and added back
                        // afterwards, so the matrix turns the particle about its own centre and
                        // not about the origin. A translation in the applied matrix still shifts
                        // it.
                        const RwV3d kept3 = m.pos;
                        m.pos = RwV3d{0, 0, 0};
                        RwMatrix product;
                        RwMatrixMultiply(&product, &m, pm != nullptr ? pm : &setup->matrix);
                        m = product;
                        m.pos = RwV3d{m.pos.x + kept3.x + dt * v.x, m.pos.y + kept3.y + dt * v.y,
                                      m.pos.z + kept3.z + dt * v.z};
                    }
                    else
                    {
                        m.pos = RwV3d{m.pos.x + dt * v.x, m.pos.y + dt * v.y, m.pos.z + dt * v.z};
                    }
                    // Axes and position were changed by hand, so the flags must be brought up to
                    // date before the matrix is stored.
                    RwMatrixUpdateFlags(&m, nullptr);
                    std::memcpy(wr(3), &m, sizeof(m));
                    const RwReal d2 = (m.pos.x - centre.x) * (m.pos.x - centre.x) +
                                      (m.pos.y - centre.y) * (m.pos.y - centre.y) +
                                      (m.pos.z - centre.z) * (m.pos.z - centre.z);
                    farthest = std::max(farthest, d2);
                }
                if ((kept & rwPRTMEMBERSIZE) && slot[2] >= 0)
                {
                    // With a size in the record the value is computed for the new age; otherwise
                    // the old entry is carried down to its new place. The colour, rectangle and
                    // rotation members below follow the same rule.
                    if (psize != nullptr)
                    {
                        const RwV2d s{psize->start.x + t * psize->change.x,
                                      psize->start.y + t * psize->change.y};
                        std::memcpy(wr(2), &s, 8);
                    }
                    else
                        std::memmove(wr(2), rd(2), 8);
                }
                if ((kept & rwPRTMEMBERCOLOR) && slot[1] >= 0)
                {
                    RwUInt8* wrec = data + std::size_t(alive) * std::size_t(recordSize);
                    // Read from the record's new place, since the move above may have overwritten
                    // the old one.
                    if (auto* pc = field<RwParticleColor>(wrec, po.offset[rwPARTICLEPROPCOLOR]))
                    {
                        RwUInt8 c[4];
                        for (RwInt32 k = 0; k < 4; ++k)
                            c[k] = toByte(pc->start[k] + t * pc->change[k]);
                        std::memcpy(wr(1), c, 4);
                    }
                    else
                        std::memmove(wr(1), rd(1), 4);
                }
                if ((kept & rwPRTMEMBERTEXRECT) && slot[7] >= 0)
                {
                    RwUInt8* wrec = data + std::size_t(alive) * std::size_t(recordSize);
                    if (auto* pt = field<RwParticleTexCoords>(wrec, po.offset[rwPARTICLEPROPTEXCOORDS]))
                    {
                        RwReal uv[4];
                        for (RwInt32 k = 0; k < 4; ++k)
                            uv[k] = pt->start[k] + t * pt->change[k];
                        std::memcpy(wr(7), uv, 16);
                    }
                    else
                        std::memmove(wr(7), rd(7), 16);
                }
                if ((kept & rwPRTMEMBERROTATION) && slot[5] >= 0)
                {
                    RwUInt8* wrec = data + std::size_t(alive) * std::size_t(recordSize);
                    if (auto* pr = field<RwParticleRotation>(wrec, po.offset[rwPARTICLEPROPROTATION]))
                    {
                        // Not wrapped, because the change may cover more than one turn.
                        const RwReal a = pr->start + t * pr->change;
                        std::memcpy(wr(5), &a, 4);
                    }
                    else
                        std::memmove(wr(5), rd(5), 4);
                }
                // Write pointers advance for survivors, while the read pointers below also advance
                // for dead particles. If the second of three dies, entries 0 and 2 are read into
                // places 0 and 1.
                for (RwInt32 m = 0; m < presentMembers; ++m)
                    link->writePointers[m] += link->strides[m];
                ++batchWritten;
            }
            ++alive;
        }
        // Also runs for a dead particle, whose old batch entry has to be skipped to keep the next
        // particle matched with its own.
        if (link != nullptr && readBase + batchRead < link->maxParticles)
        {
            for (RwInt32 m = 0; m < presentMembers; ++m)
                link->readPointers[m] += link->strides[m];
            ++batchRead;
        }
    }
    // May reach zero; the next update then moves the block to the spare ring.
    block->count = alive;
    if (link != nullptr) link->count += batchWritten;
    // Still a squared distance, shared by the blocks of this emitter.
    e->radius = std::max(e->radius, farthest);
    return block;
}

RwEmitter* RwStdEmitterRender(RwAtomic*, RwEmitter* e, void*)
{
    if (e->numParticles == 0) return e;
    auto* link = property<RwEmitterBatchLink>(e, RwEmitterCacheOffsets(e)->batchLink);
    // Particles without a batch link cannot be drawn by this callback, so that is a failure, while
    // an empty or absent batch is a success with nothing to draw.
    if (link == nullptr) return nullptr;
    if (link->count == 0 || link->atomic == nullptr) return e;
    // The batch atomic goes through the ordinary atomic render call, so its own render callback
    // does the drawing.
    return RwAtomicRender(link->atomic) != nullptr ? e : nullptr;
}

RwEmitter* RwStdEmitterCreate(RwAtomic*, RwEmitter* e, void*)
{
    auto* std = property<RwStdEmitter>(e, RwEmitterCacheOffsets(e)->standard);
    if (std == nullptr) return e;
    e->flags |= 0x7f;
    *std = RwStdEmitter{};
    // Starts the random sequence at a fixed point, so emitters set up alike behave alike until the
    // seed is changed.
    std->seed = 1;
    std->size = RwV2d{1.0f, 1.0f};
    std->color = RwColorRGBA{255, 255, 255, 255};
    std->texCoords[2] = std->texCoords[3] = 1.0f;
    return e;
}

RwEmitter* RwStdEmitterDestroy(RwAtomic*, RwEmitter* e, void*)
{
    auto* std = property<RwStdEmitter>(e, RwEmitterCacheOffsets(e)->standard);
    if (std == nullptr) return e;
    // Only a texture that is actually held is released.
    if ((e->flags & rwEMITTERFLAGOWNSTEXTURE) && std->texture != nullptr)
        RwTextureDestroy(std->texture);
    // Cleared even when the texture was not released here, so a second call has nothing left to
    // release.
    std->texture = nullptr;
    return e;
}

// Copies settings from the source to the target passed in data. A property is copied when both
// emitters have it, so their classes may differ.
RwEmitter* RwStdEmitterClone(RwAtomic*, RwEmitter* source, void* data)
{
    auto* target = static_cast<RwEmitter*>(data);
    // The two emitters may have different tables: look both up directly.
    auto copy = [&](RwInt32 id, std::size_t bytes)
    {
        void* from = RwEmitterGetProperty(source, id);
        void* to = RwEmitterGetProperty(target, id);
        if (from != nullptr && to != nullptr) std::memcpy(to, from, bytes);
    };
    auto* from = static_cast<RwStdEmitter*>(RwEmitterGetProperty(source, rwEMITTERPROPSTANDARD));
    auto* to = static_cast<RwStdEmitter*>(RwEmitterGetProperty(target, rwEMITTERPROPSTANDARD));
    if (from != nullptr && to != nullptr)
    {
        *to = *from;
        // The pointer belongs to the frame of the source's atomic; the target gets its own at its
        // next begin step.
        to->frameMatrix = nullptr;
        // Both emitters now refer to the same texture, so one more reference is taken.
        if (to->texture != nullptr) RwTextureAddRef(to->texture);
    }
    copy(rwEMITTERPROPCOLOR, sizeof(RwEmitterColorRange));
    copy(rwEMITTERPROPTEXCOORDS, sizeof(RwEmitterTexCoordRange));
    copy(rwEMITTERPROPMATRIX, sizeof(RwEmitterMatrixSetup));
    copy(rwEMITTERPROPSIZE, sizeof(RwEmitterSizeRange));
    copy(rwEMITTERPROPROTATION, sizeof(RwEmitterRotationRange));
    auto* linkFrom = static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(source, rwEMITTERPROPBATCHLINK));
    auto* linkTo = static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(target, rwEMITTERPROPBATCHLINK));
    // Copies the link's settings but not its atomic or arrays, so a target without a batch makes
    // its own on its first update.
    if (linkFrom != nullptr && linkTo != nullptr) RwEmitterBatchLinkCopy(linkTo, linkFrom);
    // The caches name the source's table; the target's may differ.
    RwEmitterCacheOffsets(source);
    return source;
}

RwEmitterClass* RwEmitterClassSetStdCallbacks(RwEmitterClass* c)
{
    // The slots are filled by position, so this list has to follow the order of the struct's
    // fields. A null slot is skipped when the callbacks run.
    const RwEmitterCallBackBlock block = {
        RwStdEmitterEmit,       RwStdEmitterBeginUpdate, RwStdEmitterEndUpdate,
        RwStdEmitterRender,     nullptr,                 RwStdEmitterCreate,
        RwStdEmitterDestroy,    RwStdEmitterStreamRead,  RwStdEmitterStreamWrite,
        RwStdEmitterStreamGetSize, RwStdEmitterClone};
    return RwEmitterClassSetCallbacks(c, 1, &block);
}

RwParticleClass* RwParticleClassSetStdCallbacks(RwParticleClass* c)
{
    // The update is the one particle callback needed, because drawing happens for the whole batch
    // in RwStdEmitterRender.
    const RwParticleCallBackBlock block = {RwStdParticleUpdate, nullptr, nullptr, nullptr,
                                           {nullptr, nullptr, nullptr}};
    return RwParticleClassSetCallbacks(c, 1, &block);
}

// The particle-batch link ----------------------------------------------------------

void RwEmitterBatchLinkInit(RwEmitterBatchLink* link)
{
    *link = RwEmitterBatchLink{};
    // With all bits set, whichever members the batch turns out to have are filled on emission and
    // on update.
    link->updateMembers = 0xffffffffu;
    link->emitMembers = 0xffffffffu;
    link->srcBlend = 2;
    link->destBlend = 2;
    link->vertexAlpha = 1;
}

RwEmitterBatchLink* RwEmitterBatchLinkAllocArrays(RwEmitterBatchLink* link)
{
    // The read pointers are the start of the one allocation that holds all three arrays, so this
    // frees the write pointers and strides too.
    if (link->readPointers != nullptr) RwFree(link->readPointers);
    // Cleared before allocating, so a failed allocation leaves nulls, which RwEmitterBatchLinkLock
    // checks for.
    link->readPointers = link->writePointers = nullptr;
    link->strides = nullptr;
    const RwParticleBatch* batch = linkedBatch(link);
    const RwInt32 count = batch != nullptr ? batch->properties.memberCount : 0;
    // At least one entry, so a link without a batch still gets a block and null keeps meaning out
    // of memory.
    const std::size_t n = static_cast<std::size_t>(std::max(count, 1));
    auto* block = static_cast<RwUInt8*>(
        RwCalloc(1, n * (2 * sizeof(RwUInt8*) + sizeof(RwInt32)), linkHint));
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Both pointer arrays come before the 32-bit strides, which keeps everything aligned. With
    // three members and 8-byte pointers that is 24 + 24 + 12 = 60 bytes.
    link->readPointers = reinterpret_cast<RwUInt8**>(block);
    link->writePointers = link->readPointers + n;
    link->strides = reinterpret_cast<RwInt32*>(link->writePointers + n);
    return link;
}

RwEmitter* RwEmitterAttachParticleBatch(RwEmitter* e, RwAtomic* batchAtomic)
{
    auto* link = static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(e, rwEMITTERPROPBATCHLINK));
    RwParticleBatch* batch = RwParticleBatchGet(batchAtomic);
    // A link that already has an atomic is refused; its batch must be released first, or it would
    // be lost.
    if (link == nullptr || batch == nullptr || link->atomic != nullptr) return nullptr;
    link->atomic = batchAtomic;
    link->maxParticles = batch->maxParticles;
    link->members = batch->properties.memberFlags;
    const RwUInt32 saved = link->batchFlags;
    link->batchFlags = 0;
    link->count = 0;
    // The batch starts out empty, whatever it held before it was attached.
    batch->changedFlags |= rwPRTHIDEINACTIVE;
    batch->activeParticles = 0;
    RwEmitterBatchLink* ok = RwEmitterBatchLinkAllocArrays(link);
    link->batchFlags = saved;
    // If the arrays could not be allocated, the atomic stays linked and RwEmitterBatchLinkRelease
    // will destroy it.
    return ok != nullptr ? e : nullptr;
}

RwEmitter* RwEmitterCreateParticleBatch(RwEmitter* e)
{
    const RwEmitterOffsets eo = *RwEmitterCacheOffsets(e);
    auto* link = property<RwEmitterBatchLink>(e, eo.batchLink);
    if (link == nullptr) return nullptr;
    // The batch already exists, so just the pointer arrays are made anew.
    if (link->atomic != nullptr) return RwEmitterBatchLinkAllocArrays(link) != nullptr ? e : nullptr;
    auto* std = property<RwStdEmitter>(e, eo.standard);
    if (std == nullptr) return nullptr;
    // The emitter's properties choose the form: oriented particles with a matrix each, or
    // billboards with a position each. The matrix carries position, size and orientation, so those
    // members are left out with it.
    const bool matrix = eo.matrix >= 0;
    RwUInt32 members = matrix ? rwPRTMEMBERMATRIX : rwPRTMEMBERPOSITION;
    if (eo.color >= 0) members |= rwPRTMEMBERCOLOR;
    // With a texture, the rectangle is per particle if the emitter has a coordinate range, and
    // otherwise one constant for the batch.
    if (std->texture != nullptr) members |= eo.texCoords >= 0 ? rwPRTMEMBERTEXRECT : rwPRTCONSTTEXRECT;
    if (eo.size >= 0 && !matrix) members |= rwPRTMEMBERSIZE;
    // Cleared first, so that the spin in RwStdEmitterBeginUpdate runs just when the branch below
    // sets it again.
    link->updateMembers &= ~rwPRTCONSTROTATION;
    if (!matrix)
    {
        if (eo.rotation >= 0)
            members |= rwPRTMEMBERROTATION;
        else if (std->spin > 0.00001f || std->spin < -0.00001f)
        {
            members |= rwPRTCONSTROTATION;
            link->updateMembers |= rwPRTCONSTROTATION;
        }
    }
    RwAtomic* atomic = RwParticleBatchCreate(std->maxParticles, members, link->batchFlags);
    if (atomic == nullptr) return nullptr;
    RwFrame* frame = RwFrameCreate();
    if (frame == nullptr)
    {
        RwAtomicDestroy(atomic);
        return nullptr;
    }
    // The frame is made for this atomic alone and is destroyed with it in
    // RwEmitterBatchLinkRelease.
    RwAtomicSetFrame(atomic, frame);
    RwParticleBatch* batch = RwParticleBatchGet(atomic);
    RwParticleBatchProperties& p = batch->properties;
    p.pivot = RwV2d{0.0f, 0.0f};
    batch->changedFlags |= rwPRTPIVOT;
    RwMaterial* material = RwMaterialListGetMaterial(&RwAtomicGetGeometry(atomic)->matList, 0);
    // Values without a per-particle member are constants of the batch, taken from the emitter once
    // here. Later changes to the emitter's colour, rectangle or size do not reach the batch
    // through this code.
    if (!(p.memberFlags & rwPRTMEMBERCOLOR))
    {
        p.color = std->color;
        RwMaterialSetColor(material, &std->color);
        batch->changedFlags |= rwPRTCONSTCOLOR;
    }
    if (p.memberFlags & rwPRTCONSTTEXRECT)
    {
        std::memcpy(p.texCoords, std->texCoords, sizeof(std->texCoords));
        batch->changedFlags |= rwPRTCONSTTEXRECT;
    }
    if (!(p.memberFlags & rwPRTMEMBERSIZE))
    {
        p.size = std->size;
        batch->changedFlags |= rwPRTCONSTSIZE;
    }
    if (std->texture != nullptr) RwMaterialSetTexture(material, std->texture);
    if (RwEmitterAttachParticleBatch(e, atomic) == nullptr)
    {
        // Attaching can fail before or after the link takes the atomic. If it was not taken,
        // nothing else refers to it and it is destroyed here; if it was, the link owns it and
        // destroying it here would leave a dangling pointer.
        if (link->atomic != atomic)
        {
            RwAtomicSetFrame(atomic, nullptr);
            RwFrameDestroy(frame);
            RwAtomicDestroy(atomic);
        }
        return nullptr;
    }
    p.srcBlend = link->srcBlend;
    p.destBlend = link->destBlend;
    p.vertexAlpha = link->vertexAlpha;
    batch->changedFlags |= rwPRTSEPARATEARRAYS;
    return e;
}

RwEmitter* RwEmitterDestroyParticleBatch(RwEmitter* e)
{
    auto* link = static_cast<RwEmitterBatchLink*>(RwEmitterGetProperty(e, rwEMITTERPROPBATCHLINK));
    if (link == nullptr) return nullptr;
    RwEmitterBatchLinkRelease(link);
    return e;
}

void RwEmitterBatchLinkLock(RwEmitterBatchLink* link)
{
    // The set is rebuilt from the members that really lock. Without a batch or arrays it stays
    // empty, and the update and emission steps then write nothing.
    link->members = 0;
    const RwParticleBatch* batch = linkedBatch(link);
    if (batch == nullptr || link->readPointers == nullptr) return;
    const RwInt32 count = batch->properties.memberCount;
    RwInt32 found = 0;
    // Going from the lowest bit up gives the slot order that memberIndex counts on. Stopping at
    // the batch's member count keeps the index inside the arrays allocated for that many.
    for (RwUInt32 bit = 1; bit <= 0x100 && found < count; bit <<= 1)
    {
        RwParticleMemberLock lock;
        if (!RwParticleBatchLockMember(link->atomic, &lock, bit, rwPRTLOCKWRITE)) continue;
        link->members |= bit;
        // Both pointers start at the first entry; they part when the update meets a dead particle.
        link->readPointers[found] = link->writePointers[found] = static_cast<RwUInt8*>(lock.data);
        link->strides[found] = lock.stride;
        ++found;
    }
}

// Copies settings only. The target's atomic, arrays and entry count stay as they are, so the two
// links do not share a batch.
void RwEmitterBatchLinkCopy(RwEmitterBatchLink* d, const RwEmitterBatchLink* s)
{
    d->members = s->members;
    d->batchFlags = s->batchFlags;
    d->maxParticles = s->maxParticles;
    d->updateMembers = s->updateMembers;
    d->emitMembers = s->emitMembers;
    d->srcBlend = s->srcBlend;
    d->destBlend = s->destBlend;
    d->vertexAlpha = s->vertexAlpha;
}

void RwEmitterBatchLinkRelease(RwEmitterBatchLink* link)
{
    if (link->atomic != nullptr)
    {
        // The frame is fetched before it is detached, as the atomic no longer leads to it
        // afterwards, and it is detached before either one is destroyed.
        RwFrame* frame = RwAtomicGetFrame(link->atomic);
        RwAtomicSetFrame(link->atomic, nullptr);
        if (frame != nullptr) RwFrameDestroy(frame);
        RwAtomicDestroy(link->atomic);
    }
    if (link->readPointers != nullptr) RwFree(link->readPointers);
    link->atomic = nullptr;
    // All three arrays were freed as one block, so the pointers are cleared together; a second
    // release then does nothing.
    link->readPointers = link->writePointers = nullptr;
    link->strides = nullptr;
    link->maxParticles = 0;
}
