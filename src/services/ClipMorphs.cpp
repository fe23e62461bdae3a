/*
 * Turns a clip record's key targets and times into morph keys on the geometry of each atomic in a
 * clump. Setting a clip and blending out of it both rebuild the keys and put the atomic on key 0;
 * resetting keeps the keys and only moves the atomic. Keys belong to the geometry, the current key
 * and time to the atomic, so a rebuild has to update both.
 */
#include "src/services/ClipMorphs.h"

#include "engine/plugins/morphtargets.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "src/services/ClipTable.h"

namespace
{
// Carries both values through the single data pointer of the clump callback.
struct MorphRequest
{
    const ClipRecord* clip;
    ClipMorphEnd end;
};
} // namespace

bool ClipAtomicHasMorphKeys(RwAtomic* atomic)
{
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    return g != nullptr && RwGeometryGetNumMorphKeys(g) > 0;
}

bool ClipAtomicShowsMorphKey(RwAtomic* atomic)
{
    return ClipAtomicHasMorphKeys(atomic) && RwAtomicGetMorphKey(atomic) >= 0;
}

void SetClipMorphKeys(RwClump* clump, const ClipRecord& clip, ClipMorphEnd end)
{
    if (clump == nullptr) return;
    MorphRequest request{&clip, end};
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            RwGeometry* g = RwAtomicGetGeometry(atomic);
            // Returning the atomic, not null, lets RwClumpForAllAtomics go on to the next one.
            if (g == nullptr) return atomic;
            const auto* q = static_cast<const MorphRequest*>(data);
            const ClipRecord* r = q->clip;
            const RwInt32 k = r->keyCount;
            if (k > 1)
            {
                if (RwGeometryAllocMorphKeys(g, k - 1) == nullptr) return atomic;
                // k clip keys make k - 1 morph keys, each lasting the gap between two key times.
                // With targets 0, 2, 4 at 0, 0.5 and 1 seconds, stopAtLast gives 0 to 2 and 2 to
                // 4; loopToFirst gives 0 to 2 and 2 to 0, leaving target 4 unused.
                const RwInt32 ordinary = q->end == ClipMorphEnd::loopToFirst ? k - 2 : k - 1;
                for (RwInt32 i = 0; i < ordinary; ++i)
                    RwGeometrySetMorphKey(g, i, r->morphTarget[i], r->morphTarget[i + 1],
                                          r->keyTime[i + 1] - r->keyTime[i]);
                if (q->end == ClipMorphEnd::loopToFirst)
                    RwGeometrySetMorphKey(g, k - 2, r->morphTarget[k - 2], r->morphTarget[0],
                                          r->keyTime[k - 1] - r->keyTime[k - 2]);
            }
            else
            {
                const RwInt32 target = k == 1 ? r->morphTarget[0] : 0;
                if (RwGeometryAllocMorphKeys(g, 1) == nullptr) return atomic;
                RwGeometrySetMorphKey(g, 0, target, target, 1.0f);
            }
            RwAtomicSetMorphKey(atomic, 0);
            RwAtomicSetMorphTime(atomic, 0.0f);
            return atomic;
        },
        &request);
}

void BlendClipMorphKeys(RwClump* clump, const ClipRecord& clip)
{
    if (clump == nullptr) return;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            RwGeometry* g = RwAtomicGetGeometry(atomic);
            if (g == nullptr) return atomic;
            const auto* r = static_cast<const ClipRecord*>(data);
            if (r->keyCount > 0 && ClipAtomicShowsMorphKey(atomic))
            {
                const RwMorphKey* key =
                    RwAtomicGetMorphKeyRecord(atomic, RwAtomicGetMorphKey(atomic));
                // Both targets are copied out before the allocation below replaces the geometry's
                // keys.
                const RwInt32 s = key != nullptr ? key->startMorphTarget : 0;
                const RwInt32 e = key != nullptr ? key->endMorphTarget : 0;
                if (RwGeometryAllocMorphKeys(g, 2) == nullptr) return atomic;
                RwGeometrySetMorphKey(g, 0, s, e, 0.1f);
                RwGeometrySetMorphKey(g, 1, e, 0, 0.05f);
            }
            else
            {
                if (RwGeometryAllocMorphKeys(g, 1) == nullptr) return atomic;
                RwGeometrySetMorphKey(g, 0, 0, 0, 0.1f);
            }
            RwAtomicSetMorphKey(atomic, 0);
            // Half of the first key's 0.1 is skipped, so 0.05 remains there and 0.05 on the second
            // key: target 0 is reached after 0.1 of morph time.
            RwAtomicSetMorphTime(atomic, 0.05f);
            return atomic;
        },
        const_cast<ClipRecord*>(&clip));
}

void ResetClipMorphKeys(RwClump* clump, RwReal time)
{
    if (clump == nullptr) return;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            // Without keys there is no key 0 to select.
            if (!ClipAtomicHasMorphKeys(atomic)) return atomic;
            RwAtomicSetMorphKey(atomic, 0);
            RwAtomicSetMorphTime(atomic, *static_cast<RwReal*>(data));
            return atomic;
        },
        &time);
}
