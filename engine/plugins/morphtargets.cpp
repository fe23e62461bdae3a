/*
 * Keeps its data in extension blocks inside geometries and atomics, reached through byte offsets
 * that RwMorphPluginRegister obtains, so registration has to come before the blocks are used. A
 * geometry owns one array of keys, either allocated and then filled key by key or read whole from
 * a stream, and the keys link to each other within it. An atomic holds a cursor into that array.
 * Choosing a key or changing the time ends in writeInterpolator, which copies the current key into
 * the atomic's interpolator. When added time runs past a key's end, the geometry's callback moves
 * the cursor on.
 */
#include "engine/plugins/morphtargets.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr RwUInt32 objectHint = rwMEMHINTDUR_OBJECT | rwID_MORPHPLUGIN;
constexpr RwInt32 keyStreamSize = 20;

// Both offsets stay at -1 until registration sets them, and a negative value after it means
// failure.
RwInt32 geometryOffset = -1;
RwInt32 atomicOffset = -1;
RwInt32 engineOpenCount = 0;

// Steps from the object's start in bytes to the extension block. It drops const so that one
// accessor serves both readers and writers.
RwMorphGeometryExtension* geometryExt(const RwGeometry* geometry)
{
    return reinterpret_cast<RwMorphGeometryExtension*>(
        reinterpret_cast<RwUInt8*>(const_cast<RwGeometry*>(geometry)) + geometryOffset);
}

RwMorphAtomicExtension* atomicExt(const RwAtomic* atomic)
{
    return reinterpret_cast<RwMorphAtomicExtension*>(
        reinterpret_cast<RwUInt8*>(const_cast<RwAtomic*>(atomic)) + atomicOffset);
}

// Also rejects NaN and infinity. The walk over the keys and the stored reciprocal both rely on
// durations above zero.
bool durationUsable(RwReal duration)
{
    return std::isfinite(duration) && duration > 0.0f;
}

// Only records the error; the caller still has to free what it holds and return its own failure
// value.
void refuseKey()
{
    RwErrorRecord(static_cast<RwInt32>(rwID_MORPHPLUGIN), rwMORPHERRBADKEY);
}

void noGeometry()
{
    RwErrorRecord(static_cast<RwInt32>(rwID_MORPHPLUGIN), rwMORPHERRNOGEOMETRY);
}

// Every write of the atomic's interpolation asks for a new instance and sphere
// and, unless the atomic says otherwise, tells its frame.
void writeInterpolator(RwAtomic* atomic, const RwMorphKey* key, RwReal position)
{
    RwInterpolator& in = atomic->interpolator;
    // The key's values are copied, so a later edit of the key reaches the atomic only at the next
    // write.
    in.startMorphTarget = static_cast<RwInt16>(key->startMorphTarget);
    in.endMorphTarget = static_cast<RwInt16>(key->endMorphTarget);
    in.time = key->duration;
    in.recipTime = key->recipDuration;
    in.position = position;
    in.flags |= rwINTERPOLATORDIRTYINSTANCE | rwINTERPOLATORDIRTYSPHERE;
    if (!(in.flags & rwINTERPOLATORNOFRAMEDIRTY))
        if (RwFrame* frame = RwAtomicGetFrame(atomic)) RwFrameMarkDirty(frame);
}

// The first step of both time operations: key 0 of the atomic's geometry when
// the atomic shows another geometry or has no key. False when there are no keys.
bool chooseKey(RwAtomic* atomic, RwMorphAtomicExtension* ext)
{
    // Callers have already checked that the atomic has a geometry.
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    // A key kept from another geometry points into that geometry's array, so it is replaced before
    // use. The position is left as it was.
    if (ext->geometry != geometry || ext->currentKey == nullptr)
    {
        const RwMorphGeometryExtension* g = geometryExt(geometry);
        ext->geometry = geometry;
        ext->currentKey = g->numKeys > 0 ? g->keys : nullptr;
    }
    return ext->currentKey != nullptr;
}

bool keyInArray(const RwMorphGeometryExtension* g, const RwMorphKey* key)
{
    // The range is half open, so a geometry with no keys contains none. This test comes before a
    // pointer is turned into an index by subtraction.
    return key != nullptr && g->keys != nullptr && key >= g->keys && key < g->keys + g->numKeys;
}

// Geometry extension ----------------------------------------------------------------------

void* geometryConstruct(void* object, RwInt32, RwInt32)
{
    // A new geometry has no keys and steps with the default callback.
    RwMorphGeometryExtension* g = geometryExt(static_cast<RwGeometry*>(object));
    g->numKeys = 0;
    g->keyEndCallBack = RwMorphKeyEndDefault;
    g->keys = nullptr;
    return object;
}

void* geometryDestruct(void* object, RwInt32, RwInt32)
{
    RwMorphGeometryExtension* g = geometryExt(static_cast<RwGeometry*>(object));
    RwFree(g->keys);
    g->keys = nullptr;
    g->numKeys = 0;
    return object;
}

// Gives the destination its own array of keys, since each geometry frees its own. A source without
// keys leaves the destination untouched.
void* geometryCopy(void* dstObject, const void* srcObject, RwInt32, RwInt32)
{
    const RwMorphGeometryExtension* src = geometryExt(static_cast<const RwGeometry*>(srcObject));
    RwMorphGeometryExtension* dst = geometryExt(static_cast<RwGeometry*>(dstObject));
    if (src->numKeys < 1) return dstObject;
    auto* keys = static_cast<RwMorphKey*>(
        RwMalloc(static_cast<std::size_t>(src->numKeys) * sizeof(RwMorphKey), objectHint));
    // The allocation comes before the old array is freed, so on failure the destination keeps the
    // keys it had.
    if (keys == nullptr) return dstObject;
    for (RwInt32 i = 0; i < src->numKeys; ++i)
    {
        keys[i] = src->keys[i];
        // The copied link still points into the source's array, so it is moved to the same index
        // in the new one. A link that is null or outside the source's array becomes a link to key
        // 0.
        keys[i].next =
            keyInArray(src, src->keys[i].next) ? keys + (src->keys[i].next - src->keys) : keys;
    }
    RwFree(dst->keys);
    dst->keys = keys;
    dst->numKeys = src->numKeys;
    // The source's callback is not carried over; the copy steps with the default one.
    dst->keyEndCallBack = RwMorphKeyEndDefault;
    return dstObject;
}

// With keys, this matches what the write function emits: 3 keys take 4 + 3 * 20 = 64 bytes.
RwInt32 geometryStreamSize(const void* object, RwInt32, RwInt32)
{
    const RwMorphGeometryExtension* g = geometryExt(static_cast<const RwGeometry*>(object));
    return g->numKeys > 0 ? 4 + keyStreamSize * g->numKeys : 0;
}

RwStream* geometryStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32)
{
    const RwMorphGeometryExtension* g = geometryExt(static_cast<const RwGeometry*>(object));
    if (RwStreamWriteInt32(stream, &g->numKeys, 4) == nullptr) return nullptr;
    for (RwInt32 i = 0; i < g->numKeys; ++i)
    {
        const RwMorphKey& k = g->keys[i];
        RwUInt8 record[keyStreamSize];
        rwWriteLE32(record, k.firstWord);
        // The 16-bit target is sign-extended to fill 32 bits, so 0xffff is written as 0xffffffff.
        // The reader keeps the low 16 bits and gets the same value back.
        rwWriteLE32(record + 4, static_cast<RwUInt32>(static_cast<RwInt32>(
                                    static_cast<RwInt16>(k.startMorphTarget))));
        rwWriteLE32(record + 8, static_cast<RwUInt32>(
                                    static_cast<RwInt32>(static_cast<RwInt16>(k.endMorphTarget))));
        rwWriteLEReal(record + 12, k.duration);
        // Links are stored as indices, because addresses mean nothing in a stream. A link outside
        // the array is stored as 0, the first key.
        rwWriteLE32(record + 16,
                    static_cast<RwUInt32>(keyInArray(g, k.next) ? k.next - g->keys : 0));
        if (RwStreamWrite(stream, record, sizeof(record)) == nullptr) return nullptr;
    }
    return stream;
}

// Builds and checks a complete new array before touching the geometry, so a failed read leaves the
// old keys in place.
RwStream* geometryStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32)
{
    auto* geometry = static_cast<RwGeometry*>(object);
    RwInt32 count;
    if (RwStreamReadInt32(stream, &count, 4) == nullptr) return nullptr;
    if (count < 1) return stream; // the keys the geometry has stay
    // Compares the count with the chunk length before allocating by it, in 64 bits so that the
    // product cannot overflow. A length of 64 admits 3 keys and refuses 4.
    if (static_cast<RwInt64>(count) * keyStreamSize > static_cast<RwInt64>(length) - 4)
    {
        refuseKey();
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * keyStreamSize;
    auto* records =
        static_cast<RwUInt8*>(RwMalloc(bytes, rwMEMHINTDUR_TEMPORARY | rwID_MORPHPLUGIN));
    auto* keys = static_cast<RwMorphKey*>(
        RwMalloc(static_cast<std::size_t>(count) * sizeof(RwMorphKey), objectHint));
    if (records == nullptr || keys == nullptr)
    {
        // One of the two allocations may have succeeded, so both are released.
        RwFree(records);
        RwFree(keys);
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // A short read makes ok false, which skips the loop and leads to the common cleanup below.
    bool ok = RwStreamRead(stream, records, static_cast<RwUInt32>(bytes)) == bytes;
    for (RwInt32 i = 0; ok && i < count; ++i)
    {
        const RwUInt8* r = records + static_cast<std::size_t>(i) * keyStreamSize;
        RwMorphKey& k = keys[i];
        k.firstWord = rwReadLE32(r);
        k.startMorphTarget = static_cast<RwUInt16>(rwReadLE32(r + 4));
        k.endMorphTarget = static_cast<RwUInt16>(rwReadLE32(r + 8));
        k.duration = rwReadLEReal(r + 12);
        const RwUInt32 next = rwReadLE32(r + 16);
        // Targets the geometry lacks, durations that cannot be walked and links
        // out of the array are refused.
        if (k.startMorphTarget >= geometry->numMorphTargets ||
            k.endMorphTarget >= geometry->numMorphTargets || !durationUsable(k.duration) ||
            next >= static_cast<RwUInt32>(count))
        {
            refuseKey();
            ok = false;
            break;
        }
        // The reciprocal is not in the stream, so it is derived here, after the duration has been
        // checked.
        k.recipDuration = 1.0f / k.duration;
        // The target may be a key that has not been read yet; only its address is needed.
        k.next = keys + next;
    }
    RwFree(records);
    if (!ok)
    {
        RwFree(keys);
        return nullptr;
    }
    RwMorphGeometryExtension* g = geometryExt(geometry);
    // The old array goes only now that the new one is complete. The geometry's callback is kept.
    RwFree(g->keys);
    g->keys = keys;
    g->numKeys = count;
    return stream;
}

// Atomic extension -----------------------------------------------------------------------

void* atomicConstruct(void* object, RwInt32, RwInt32)
{
    // Also serves as the destructor and as the reset in atomicCopy. That works because the block
    // owns no memory: the keys belong to the geometry.
    RwMorphAtomicExtension* a = atomicExt(static_cast<RwAtomic*>(object));
    a->currentKey = nullptr;
    a->position = 0.0f;
    a->geometry = nullptr;
    return object;
}

void* atomicCopy(void* dstObject, const void* srcObject, RwInt32, RwInt32)
{
    const auto* srcAtomic = static_cast<const RwAtomic*>(srcObject);
    auto* dstAtomic = static_cast<RwAtomic*>(dstObject);
    const RwMorphAtomicExtension* src = atomicExt(srcAtomic);
    RwMorphAtomicExtension* dst = atomicExt(dstAtomic);
    // The cursor is copied only when it belongs to the geometry the source shows now. Otherwise
    // the copy starts with an empty cursor.
    if (src->geometry != nullptr && src->geometry == RwAtomicGetGeometry(srcAtomic))
    {
        *dst = *src;
        // Goes through writeInterpolator so that the copy is also marked for a new instance and
        // sphere.
        if (dst->currentKey != nullptr)
            writeInterpolator(dstAtomic, dst->currentKey, dst->position);
    }
    else
        atomicConstruct(dstObject, 0, 0);
    return dstObject;
}

void* morphOpen(void* instance, RwInt32, RwInt32)
{
    ++engineOpenCount;
    return instance;
}

void* morphClose(void* instance, RwInt32, RwInt32)
{
    --engineOpenCount;
    return instance;
}
} // namespace

RwBool RwMorphPluginRegister()
{
    // Stops at the first step that returns a negative value; the steps before it are not undone.
    if (RwEngineAddPlugin(0, rwID_MORPHPLUGIN, morphOpen, morphClose) < 0) return 0;
    // atomicConstruct is passed twice, as constructor and as destructor.
    atomicOffset = RwAtomicAddPlugin(sizeof(RwMorphAtomicExtension), rwID_MORPHPLUGIN,
                                     atomicConstruct, atomicConstruct, atomicCopy);
    if (atomicOffset < 0) return 0;
    geometryOffset = RwGeometryAddPlugin(sizeof(RwMorphGeometryExtension), rwID_MORPHPLUGIN,
                                         geometryConstruct, geometryDestruct, geometryCopy);
    if (geometryOffset < 0) return 0;
    return RwGeometryAddPluginStream(rwID_MORPHPLUGIN, geometryStreamRead, geometryStreamWrite,
                                     geometryStreamSize) >= 0;
}

RwGeometry* RwGeometryAllocMorphKeys(RwGeometry* geometry, RwInt32 count)
{
    // A negative count is refused before the old keys are freed, while a count of 0 removes them
    // and succeeds.
    if (count < 0) return nullptr;
    RwMorphGeometryExtension* g = geometryExt(geometry);
    RwFree(g->keys);
    g->keys = nullptr;
    g->numKeys = 0;
    if (count == 0) return geometry;
    // The keys start zeroed, with duration 0 and no next link, until RwGeometrySetMorphKey fills
    // them in.
    g->keys = static_cast<RwMorphKey*>(
        RwCalloc(static_cast<std::size_t>(count), sizeof(RwMorphKey), objectHint));
    if (g->keys == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    g->numKeys = count;
    return geometry;
}

RwGeometry* RwGeometrySetMorphKey(RwGeometry* geometry, RwInt32 index, RwInt32 startTarget,
                                  RwInt32 endTarget, RwReal duration)
{
    RwMorphGeometryExtension* g = geometryExt(geometry);
    // The targets are checked as full integers before they are narrowed to 16 bits below.
    if (index < 0 || index >= g->numKeys || startTarget < 0 ||
        startTarget >= geometry->numMorphTargets || endTarget < 0 ||
        endTarget >= geometry->numMorphTargets || !durationUsable(duration))
    {
        refuseKey();
        return nullptr;
    }
    RwMorphKey& k = g->keys[index];
    k.firstWord = 0;
    k.startMorphTarget = static_cast<RwUInt16>(startTarget);
    k.endMorphTarget = static_cast<RwUInt16>(endTarget);
    k.duration = duration;
    k.recipDuration = 1.0f / duration;
    // Each key links to the one after it and the last links back to the first, so 3 keys run 0, 1,
    // 2, 0.
    k.next = index == g->numKeys - 1 ? g->keys : &g->keys[index + 1];
    return geometry;
}

// Returns a pointer into the geometry's own array, which stops being valid when the keys are
// allocated or read again. A bad index gives null without recording an error.
RwMorphKey* RwGeometryGetMorphKey(const RwGeometry* geometry, RwInt32 index)
{
    const RwMorphGeometryExtension* g = geometryExt(geometry);
    if (index < 0 || index >= g->numKeys) return nullptr;
    return &g->keys[index];
}

RwInt32 RwGeometryGetNumMorphKeys(const RwGeometry* geometry)
{
    return geometryExt(geometry)->numKeys;
}

RwGeometry* RwGeometrySetMorphKeyEndCallback(RwGeometry* geometry, RwMorphKeyEndCallBack callBack)
{
    // Null is accepted. RwAtomicAddMorphTime then calls the default step, but without its shortcut
    // for whole loops.
    geometryExt(geometry)->keyEndCallBack = callBack;
    return geometry;
}

RwMorphKeyEndCallBack RwGeometryGetMorphKeyEndCallback(const RwGeometry* geometry)
{
    return geometryExt(geometry)->keyEndCallBack;
}

RwAtomic* RwAtomicSetMorphKey(RwAtomic* atomic, RwInt32 index)
{
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry == nullptr)
    {
        noGeometry();
        return nullptr;
    }
    RwMorphKey* key = RwGeometryGetMorphKey(geometry, index);
    // A bad index leaves the atomic as it was.
    if (key == nullptr) return nullptr;
    RwMorphAtomicExtension* ext = atomicExt(atomic);
    // Storing the geometry along with the key keeps chooseKey from going back to key 0 at the next
    // time change.
    ext->geometry = geometry;
    ext->currentKey = key;
    writeInterpolator(atomic, key, 0.0f);
    return atomic;
}

RwInt32 RwAtomicGetMorphKey(const RwAtomic* atomic)
{
    const RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry == nullptr)
    {
        noGeometry();
        return -1;
    }
    const RwMorphGeometryExtension* g = geometryExt(geometry);
    const RwMorphKey* key = atomicExt(atomic)->currentKey;
    // Gives -1 both when there is no current key and when the key lies in another geometry's
    // array.
    if (!keyInArray(g, key)) return -1;
    return static_cast<RwInt32>(key - g->keys);
}

RwMorphKey* RwAtomicGetMorphKeyRecord(const RwAtomic* atomic, RwInt32 index)
{
    const RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry == nullptr)
    {
        noGeometry();
        return nullptr;
    }
    return RwGeometryGetMorphKey(geometry, index);
}

RwAtomic* RwAtomicSetMorphTime(RwAtomic* atomic, RwReal time)
{
    if (RwAtomicGetGeometry(atomic) == nullptr)
    {
        noGeometry();
        return nullptr;
    }
    RwMorphAtomicExtension* ext = atomicExt(atomic);
    // A geometry without keys is not an error: the atomic is returned and its interpolator stays
    // as it was.
    if (!chooseKey(atomic, ext)) return atomic;
    // The time is kept within the current key even if it exceeds the duration; the next
    // RwAtomicAddMorphTime walks the surplus off.
    ext->position = time;
    writeInterpolator(atomic, ext->currentKey, time);
    return atomic;
}

// Adds to the stored position and steps through keys until the rest fits in the current one. With
// durations 1.0 and 2.0, adding 1.0 at position 0.5 of key 0 gives 1.5, which becomes 0.5 in key
// 1. A negative delta does not step back to an earlier key.
RwAtomic* RwAtomicAddMorphTime(RwAtomic* atomic, RwReal delta)
{
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry == nullptr)
    {
        noGeometry();
        return nullptr;
    }
    RwMorphAtomicExtension* ext = atomicExt(atomic);
    if (!chooseKey(atomic, ext)) return atomic;
    // An infinite or NaN delta would spoil the stored position for good, so it is ignored.
    if (!std::isfinite(delta)) return atomic;
    const RwMorphGeometryExtension* g = geometryExt(geometry);
    RwReal position = ext->position + delta;
    RwInt32 steps = 0;
    RwInt32 idle = 0; // steps in a row that took no time off
    bool reduced = false;
    // A position equal to the duration stays on the key. A null key, reached through a null link
    // or set by a callback, ends the walk.
    while (ext->currentKey != nullptr && position > ext->currentKey->duration)
    {
        // Applies to the default callback only, because another callback may choose keys or use up
        // time in its own way.
        if (g->keyEndCallBack == RwMorphKeyEndDefault && !reduced && steps >= g->numKeys)
        {
            // After as many steps as there are keys the walk is inside a loop
            // of links: whole loops come off at once. Their sum is positive
            // because every key's duration is.
            reduced = true;
            RwReal loop = 0.0f;
            const RwMorphKey* k = ext->currentKey;
            RwInt32 n = 0;
            // Sums one round starting at the current key. The counter stops the sum if the links
            // circle without coming back to that key.
            do
            {
                loop += k->duration;
                k = k->next;
            } while (k != ext->currentKey && k != nullptr && ++n <= g->numKeys);
            // For a loop of 3.0, position 100.5 becomes 1.5 + 3.0 = 4.5. The loop added back keeps
            // the position at least as large as any duration in it, so the step below does not go
            // negative.
            if (k == ext->currentKey && loop > 0.0f && position >= loop)
                position = std::fmod(position, loop) + loop;
        }
        const RwReal before = position;
        // The callback gets the position including the overshoot, moves the current key itself and
        // returns the position in the new key.
        position = g->keyEndCallBack != nullptr ? g->keyEndCallBack(atomic, position)
                                                : RwMorphKeyEndDefault(atomic, position);
        ++steps;
        // A callback that never takes time off would hold the walk for ever:
        // a whole round of keys without progress ends it.
        idle = position < before ? 0 : idle + 1;
        // With 3 keys, the fourth idle step in a row ends the walk. This can happen with the
        // default step too: at a position of 1e9, taking off 0.5 changes nothing in a float.
        if (idle > g->numKeys) break;
    }
    ext->position = position;
    // If the walk ended without a key, the interpolator keeps the values from its last write.
    if (ext->currentKey != nullptr) writeInterpolator(atomic, ext->currentKey, position);
    return atomic;
}

RwReal RwAtomicGetMorphPosition(const RwAtomic* atomic)
{
    return atomicExt(atomic)->position;
}

// Needs a current key. The finished key's duration comes off before the cursor moves, so 2.5 at
// the end of a key lasting 1.0 leaves 1.5 for the next.
RwReal RwMorphKeyEndDefault(RwAtomic* atomic, RwReal position)
{
    RwMorphAtomicExtension* ext = atomicExt(atomic);
    const RwReal d = position - ext->currentKey->duration;
    ext->currentKey = ext->currentKey->next;
    // A call made before the key's end would give a negative rest, so the next key then starts at
    // 0.
    return d < 0.0f ? 0.0f : d;
}

RwInt32 _rwMorphEngineOpenCount()
{
    return engineOpenCount;
}
