/*
 * Attaches bone-blending skins to geometries and a bone hierarchy to atomics, through one plugin
 * slot on each object, and carries the skins through streams. Registration sets the two slot
 * offsets that the slot helpers rely on, and opening the free list must come before any skin is
 * made. A skin is built from caller arrays or a stream, checked so that weighted bone indices have
 * a matrix, then stored by RwGeometrySetSkin, which sorts its weights. From then on the geometry's
 * destructor frees it, while an atomic merely points at its hierarchy.
 */
#include "engine/plugins/rpskin.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpskind3d8.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Skin records come from a free list that lasts as long as the engine, while each data block lasts
// as long as its skin, hence the two duration hints.
constexpr RwUInt32 recordHint = rwMEMHINTDUR_ENGINE | rwID_SKINPLUGIN;
constexpr RwUInt32 dataHint = rwMEMHINTDUR_OBJECT | rwID_SKINPLUGIN;
constexpr RwUInt32 matfxPluginId = 0x120;
constexpr RwUInt32 toonPluginId = 0x12e;
constexpr RwUInt32 nativePlatform = 8;
// The stream form counts bones and used bones in one byte each.
constexpr RwInt32 streamMaxCount = 255;

// -1 means not registered. The public accessors test for it before they use a slot.
RwInt32 atomicOffset = -1;
RwInt32 geometryOffset = -1;
RwInt32 freeListEntries = 20;
RwInt32 freeListPrealloc = 1;
RwFreeList* freeList = nullptr;

void refuse()
{
    RwErrorRecord(static_cast<RwInt32>(rwID_SKINPLUGIN), rwSKINERRBADDATA);
}

// Answers a reference into the atomic's own memory, so it serves for reading and writing.
// atomicOffset must already be valid: with -1 it would address the byte before the object.
RwHierarchy*& hierarchySlot(const RwAtomic* atomic)
{
    return *reinterpret_cast<RwHierarchy**>(
        reinterpret_cast<RwUInt8*>(const_cast<RwAtomic*>(atomic)) + atomicOffset);
}

RwSkin*& skinSlot(const RwGeometry* geometry)
{
    return *reinterpret_cast<RwSkin**>(
        reinterpret_cast<RwUInt8*>(const_cast<RwGeometry*>(geometry)) + geometryOffset);
}

// A zeroed skin whose data block holds room for usedRoom used bones, the
// bones' matrices and the vertices' indices and weights.
RwSkin* allocateSkin(RwInt32 numVertices, RwInt32 numBones, RwInt32 usedRoom)
{
    // usedRoom may differ from numBones: a stream states its used count up front, other callers
    // reserve one byte per bone. These refusals record no error.
    if (freeList == nullptr || numVertices < 0 || numBones < 0 || usedRoom < 0) return nullptr;
    auto* skin = static_cast<RwSkin*>(RwFreeListAlloc(freeList, recordHint));
    if (skin == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    std::memset(static_cast<void*>(skin), 0, sizeof(*skin));
    // Each vertex takes 20 bytes: 4 for its packed indices and 16 for its four weights. The extra
    // 15 bytes pay for aligning the matrices.
    const std::size_t size = static_cast<std::size_t>(numBones) * sizeof(RwMatrix) +
                             static_cast<std::size_t>(numVertices) * 20 +
                             static_cast<std::size_t>(usedRoom) + 15;
    auto* block = static_cast<RwUInt8*>(RwMalloc(size, dataHint));
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        // The record goes back to the list, since no caller will see it and it would otherwise be
        // lost.
        RwFreeListFree(freeList, skin);
        return nullptr;
    }
    std::memset(block, 0, size);
    skin->dataBlock = block;
    skin->numBones = numBones;
    skin->numVertices = numVertices;
    skin->weightsPerVertex = 1;
    skin->usedBones = block;
    // The used bones sit at the start of the block and the matrices begin at the next multiple of
    // 16. With the block at 0x1000 and room for 5 used bones, 0x1005 + 15 = 0x1014, which masks
    // down to 0x1010. Indices and weights follow the matrices directly, so all four arrays share
    // one allocation.
    const auto aligned = (reinterpret_cast<std::uintptr_t>(block + usedRoom) + 15) &
                         ~static_cast<std::uintptr_t>(15);
    skin->inverseMatrices = reinterpret_cast<RwMatrix*>(aligned);
    skin->vertexBoneIndices = reinterpret_cast<RwUInt32*>(skin->inverseMatrices + numBones);
    skin->vertexWeights = reinterpret_cast<RwMatrixWeights*>(skin->vertexBoneIndices + numVertices);
    return skin;
}

RwReal weightOf(const RwMatrixWeights& w, RwInt32 k)
{
    switch (k)
    {
        case 0:
            return w.w0;
        case 1:
            return w.w1;
        case 2:
            return w.w2;
        default:
            return w.w3;
    }
}

// The used bones of the first weightsPerVertex weights, in order of first use;
// the caller has checked that the weighted indices lie below the room.
void collectUsedBones(RwSkin* skin, RwInt32 room)
{
    // Indexed by bone number, which is why weighted indices have to be checked first. An index
    // without weight is passed over before it is looked up.
    bool seen[rwSKINMAXBONES] = {};
    RwInt32 count = 0;
    for (RwInt32 v = 0; v < skin->numVertices; ++v)
        for (RwInt32 k = 0; k < skin->weightsPerVertex; ++k)
        {
            if (weightOf(skin->vertexWeights[v], k) == 0.0f) continue;
            const RwUInt32 bone = RwSkinVertexBone(skin->vertexBoneIndices[v], k);
            // The count test keeps the list inside the room reserved at the start of the data
            // block, because the matrices come after it.
            if (seen[bone] || count >= room) continue;
            seen[bone] = true;
            skin->usedBones[count++] = static_cast<RwUInt8>(bone);
        }
    skin->numUsedBones = count;
}

// Copies the bits of a float into an integer. For values that are not negative, integer order
// equals float order, and a negative value has its sign bit set, so it sorts below all of them.
RwInt32 bitsOf(RwReal r)
{
    RwInt32 i;
    std::memcpy(&i, &r, sizeof(i));
    return i;
}

// Weights in descending order with their bones, for every vertex whose first
// weight is below one; then the used bones in ascending order.
void attach(RwSkin* skin)
{
    // Works in place on the skin's arrays. A vertex whose first weight is one or more is left as
    // it is.
    if (skin->vertexWeights != nullptr && skin->vertexBoneIndices != nullptr)
        for (RwInt32 v = 0; v < skin->numVertices; ++v)
        {
            RwMatrixWeights& mw = skin->vertexWeights[v];
            if (!(mw.w0 < 1.0f)) continue;
            RwReal w[4] = {mw.w0, mw.w1, mw.w2, mw.w3};
            RwUInt32 b[4];
            for (RwInt32 k = 0; k < 4; ++k)
                b[k] = RwSkinVertexBone(skin->vertexBoneIndices[v], k);
            // A bubble sort over four entries that moves each bone along with its weight. Weights
            // 0.25, 0.75, 0, 0 on bones 3, 7, 0, 0 become 0.75, 0.25, 0, 0 on bones 7, 3, 0, 0.
            // Equal weights are not swapped, so the loop ends. Comparing integers gives even a NaN
            // a fixed place.
            for (bool swapped = true; swapped;)
            {
                swapped = false;
                for (RwInt32 k = 0; k < 3; ++k)
                    if (bitsOf(w[k]) < bitsOf(w[k + 1]))
                    {
                        std::swap(w[k], w[k + 1]);
                        std::swap(b[k], b[k + 1]);
                        swapped = true;
                    }
            }
            mw = {w[0], w[1], w[2], w[3]};
            // Packs the bones again with the heaviest in the low byte: bones 7, 3, 0, 0 give
            // 0x0307.
            skin->vertexBoneIndices[v] = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
        }
    std::sort(skin->usedBones, skin->usedBones + skin->numUsedBones);
}

// Little-endian words of a byte buffer.
RwUInt32 word(const RwUInt8* p)
{
    // Each byte is widened to unsigned before its shift, as a byte of 0x80 or more shifted by 24
    // would otherwise run into the sign bit of an int.
    return static_cast<RwUInt32>(p[0]) | static_cast<RwUInt32>(p[1]) << 8 |
           static_cast<RwUInt32>(p[2]) << 16 | static_cast<RwUInt32>(p[3]) << 24;
}

RwReal real(const RwUInt8* p)
{
    const RwUInt32 w = word(p);
    RwReal r;
    std::memcpy(&r, &w, sizeof(r));
    return r;
}

// Appends the low byte first, the reverse of word(): 0x12345678 goes out as 78 56 34 12.
void putWord(std::vector<RwUInt8>& out, RwUInt32 w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<RwUInt8>(w >> (8 * i)));
}

void putReal(std::vector<RwUInt8>& out, RwReal r)
{
    RwUInt32 w;
    std::memcpy(&w, &r, sizeof(w));
    putWord(out, w);
}

// A matrix as 16 words: right, flags, up, pad, at, pad, position, pad.
void decodeMatrix(const RwUInt8* p, RwMatrix* m)
{
    m->right = {real(p), real(p + 4), real(p + 8)};
    m->flags = word(p + 12);
    m->up = {real(p + 16), real(p + 20), real(p + 24)};
    m->pad1 = word(p + 28);
    m->at = {real(p + 32), real(p + 36), real(p + 40)};
    m->pad2 = word(p + 44);
    m->pos = {real(p + 48), real(p + 52), real(p + 56)};
    m->pad3 = word(p + 60);
}

// Mirrors decodeMatrix. The flags and pads fill every fourth word, so a matrix takes 64 bytes and
// survives a write and a read bit for bit.
void encodeMatrix(const RwMatrix& m, std::vector<RwUInt8>& out)
{
    const RwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
    const RwUInt32 fourth[4] = {m.flags, m.pad1, m.pad2, m.pad3};
    for (int r = 0; r < 4; ++r)
    {
        putReal(out, rows[r]->x);
        putReal(out, rows[r]->y);
        putReal(out, rows[r]->z);
        putWord(out, fourth[r]);
    }
}

// A size of zero succeeds without touching the stream, so empty vertex or matrix arrays need no
// special case. A short read counts as failure.
bool readBytes(RwStream* stream, void* buffer, std::size_t size)
{
    return size == 0 || RwStreamRead(stream, buffer, static_cast<RwUInt32>(size)) == size;
}

// Reads numVertices packed indices, then as many weight records.
bool readVertexData(RwStream* stream, RwSkin* skin)
{
    const auto count = static_cast<std::size_t>(skin->numVertices);
    // All indices come before all weights. With 100 vertices the weights start at byte 400, and
    // those of vertex 2 at 432.
    std::vector<RwUInt8> bytes(count * 20);
    if (!readBytes(stream, bytes.data(), bytes.size())) return false;
    for (std::size_t v = 0; v < count; ++v)
    {
        skin->vertexBoneIndices[v] = word(&bytes[4 * v]);
        const RwUInt8* w = &bytes[4 * count + 16 * v];
        skin->vertexWeights[v] = {real(w), real(w + 4), real(w + 8), real(w + 12)};
    }
    return true;
}

// The split counts and, when the skin is split, its block; refuses negative
// counts and a block larger than what is left of the extension.
bool readSplit(RwStream* stream, RwSkin* skin, RwInt64 left)
{
    RwUInt8 counts[12];
    if (!readBytes(stream, counts, sizeof(counts))) return false;
    // On entry left counts the bytes from the split counts on, so their own 12 come off before the
    // block is measured against it.
    left -= 12;
    const auto boneLimit = static_cast<RwInt32>(word(counts));
    const auto numMeshes = static_cast<RwInt32>(word(counts + 4));
    const auto numRuns = static_cast<RwInt32>(word(counts + 8));
    if (numMeshes < 0 || numRuns < 0)
    {
        refuse();
        return false;
    }
    // An unsplit skin has no block after the counts, and its split fields keep the zeros from
    // allocateSkin.
    if (numMeshes == 0) return true;
    // One byte per bone, then two per mesh and two per run: 30 bones, 2 meshes and 5 runs take 30
    // + 2 * 7 = 44 bytes. The sum is done in 64 bits so that large counts cannot wrap past the
    // check below.
    const RwInt64 size = static_cast<RwInt64>(skin->numBones) +
                         2 * (static_cast<RwInt64>(numMeshes) + static_cast<RwInt64>(numRuns));
    if (size > left)
    {
        refuse();
        return false;
    }
    if (RwSkinSetSplitData(skin, boneLimit, skin->numBones, numMeshes, numRuns) == nullptr)
        return false;
    // The remap table, mesh runs and bone runs lie in one block in stream order, so a single read
    // fills all three.
    if (readBytes(stream, skin->boneRemap, static_cast<std::size_t>(size))) return true;
    RwFree(skin->boneRemap);
    // The three pointers share the block just freed. Clearing them keeps RwSkinDestroy, which the
    // caller runs next, from freeing it again.
    skin->boneRemap = skin->meshBoneRuns = skin->boneRuns = nullptr;
    skin->boneLimit = skin->numMeshes = skin->numRuns = 0;
    return false;
}

// Gives the geometry a skin read from a stream; a skin it had before is
// freed, as the stream's owns the data now.
void replaceSkin(RwGeometry* geometry, RwSkin* skin)
{
    // The old skin is fetched before the slot changes and freed after, so the geometry never
    // points at freed memory. It is freed whatever RwGeometrySetSkin answers, so the new skin must
    // have either no vertices or exactly as many as the geometry.
    RwSkin* old = skinSlot(geometry);
    RwGeometrySetSkin(geometry, skin);
    if (old != nullptr && old != skin) RwSkinDestroy(old);
}

// Reads the form used by geometries flagged native: chunks are skipped until a struct turns up,
// which holds a platform word and a bone count. The resulting skin has zeroed matrices and no
// vertex data, and its vertex count of 0 lets RwGeometrySetSkin accept it for a geometry of any
// size.
RwStream* readNative(RwStream* stream, RwGeometry* geometry)
{
    RwChunkHeaderInfo info{};
    for (;;)
    {
        if (RwStreamReadChunkHeaderInfo(stream, &info) == nullptr) return nullptr;
        if (info.type == rwID_STRUCT) break;
        if (RwStreamSkip(stream, info.length) == nullptr) return nullptr;
    }
    if (!rwStreamVersionSupported(info.version))
    {
        RwErrorRecord(static_cast<RwInt32>(rwID_SKINPLUGIN), static_cast<RwInt32>(rwERRBADVERSION));
        return nullptr;
    }
    RwUInt8 body[8];
    if (!readBytes(stream, body, sizeof(body))) return nullptr;
    if (word(body) != nativePlatform) return nullptr;
    const auto numBones = static_cast<RwInt32>(word(body + 4));
    if (numBones < 0 || numBones > rwSKINMAXBONES)
    {
        refuse();
        return nullptr;
    }
    RwSkin* skin = allocateSkin(0, numBones, 0);
    if (skin == nullptr) return nullptr;
    replaceSkin(geometry, skin);
    return stream;
}

// Geometry extension ---------------------------------------------------------------------

void* geometryConstruct(void* object, RwInt32, RwInt32)
{
    skinSlot(static_cast<RwGeometry*>(object)) = nullptr;
    return object;
}

void* geometryDestruct(void* object, RwInt32, RwInt32)
{
    RwSkin*& skin = skinSlot(static_cast<RwGeometry*>(object));
    if (skin != nullptr) RwSkinDestroy(skin);
    skin = nullptr;
    return object;
}

// A copied geometry starts without a skin. Geometries free their skin on destruction, so two
// sharing a pointer would free it twice.
void* geometryCopy(void* dst, const void*, RwInt32, RwInt32)
{
    skinSlot(static_cast<RwGeometry*>(dst)) = nullptr;
    return dst;
}

// Atomic extension -------------------------------------------------------------------------

void* atomicConstruct(void* object, RwInt32, RwInt32)
{
    hierarchySlot(static_cast<RwAtomic*>(object)) = nullptr;
    return object;
}

// Drops the link only, as the atomic does not own the hierarchy.
void* atomicDestruct(void* object, RwInt32, RwInt32)
{
    hierarchySlot(static_cast<RwAtomic*>(object)) = nullptr;
    return object;
}

// Copies the pointer, so both atomics refer to the same hierarchy until one is given another.
void* atomicCopy(void* dst, const void* src, RwInt32, RwInt32)
{
    hierarchySlot(static_cast<RwAtomic*>(dst)) = hierarchySlot(static_cast<const RwAtomic*>(src));
    return dst;
}

// Atomics write no skin data, in step with the size of 0 below. The skin travels with the
// geometry, and RwSkinAtomicStreamRead exists just for streams that hold it on the atomic.
RwStream* atomicStreamWrite(RwStream* stream, RwInt32, const void*, RwInt32, RwInt32)
{
    return stream;
}

RwInt32 atomicStreamSize(const void*, RwInt32, RwInt32)
{
    return 0;
}

bool skinned(const RwAtomic* atomic)
{
    return atomic->geometry != nullptr && skinSlot(atomic->geometry) != nullptr;
}

// Picks a pipeline for a skinned atomic from its state, without needing a stored type. An atomic
// with no geometry or no skin keeps its pipeline and still counts as success.
RwBool atomicAlways(void* object, RwInt32, RwInt32)
{
    auto* atomic = static_cast<RwAtomic*>(object);
    if (!skinned(atomic)) return 1;
    // The plugin offset is tested first, so the effects query is made only when that plugin is
    // attached.
    const bool effects =
        RwEngineGetPluginOffset(matfxPluginId) >= 0 && RwAtomicGetMaterialEffectsEnabled(atomic);
    _rwSkinAtomicSetPipeline(atomic, effects ? rwSKINTYPEMATFX : rwSKINTYPEGENERIC);
    return 1;
}

// Here the stream names the type. It goes through RwSkinAtomicSetType, which replaces an unknown
// type, or one whose plugin is absent, with the generic one.
RwBool atomicRights(void* object, RwInt32, RwInt32, RwUInt32 extraData)
{
    auto* atomic = static_cast<RwAtomic*>(object);
    if (skinned(atomic)) RwSkinAtomicSetType(atomic, static_cast<RwInt32>(extraData));
    return 1;
}
} // namespace

// Plugin ---------------------------------------------------------------------------------------

RwBool RwSkinPluginRegister()
{
    // Both offsets are reset first, so after a failure an unregistered slot still reads as absent
    // to the accessors. The first step that fails ends the registration with 0, and steps already
    // done are not undone.
    atomicOffset = geometryOffset = -1;
    if (RwEngineAddPlugin(0, rwID_SKINPLUGIN, RwSkinPluginOpen, RwSkinPluginClose) < 0) return 0;
    atomicOffset = RwAtomicAddPlugin(sizeof(RwHierarchy*), rwID_SKINPLUGIN, atomicConstruct,
                                     atomicDestruct, atomicCopy);
    if (atomicOffset < 0 ||
        RwAtomicAddPluginStream(rwID_SKINPLUGIN, RwSkinAtomicStreamRead, atomicStreamWrite,
                                atomicStreamSize) < 0 ||
        RwAtomicSetPluginStreamAlways(rwID_SKINPLUGIN, atomicAlways) < 0 ||
        RwAtomicSetPluginStreamRights(rwID_SKINPLUGIN, atomicRights) < 0)
        return 0;
    geometryOffset = RwGeometryAddPlugin(sizeof(RwSkin*), rwID_SKINPLUGIN, geometryConstruct,
                                         geometryDestruct, geometryCopy);
    if (geometryOffset < 0) return 0;
    return RwGeometryAddPluginStream(rwID_SKINPLUGIN, RwSkinGeometryStreamRead,
                                     RwSkinGeometryStreamWrite, RwSkinGeometryStreamGetSize) >= 0;
}

// Takes effect at the next _rwSkinFreeListOpen; a list that is already open keeps its layout.
// Values out of range are stored as given and clamped there to at least 1 entry and 0 preallocated
// blocks.
void RwSkinSetFreeListCreateParams(RwInt32 entriesPerBlock, RwInt32 preallocateBlocks)
{
    freeListEntries = entriesPerBlock;
    freeListPrealloc = preallocateBlocks;
}

RwBool _rwSkinFreeListOpen()
{
    freeList = RwFreeListCreateAndPreallocate(
        sizeof(RwSkin), static_cast<RwUInt32>(std::max(freeListEntries, 1)), 16,
        static_cast<RwUInt32>(std::max(freeListPrealloc, 0)), nullptr, recordHint);
    return freeList != nullptr;
}

void _rwSkinFreeListClose()
{
    if (freeList != nullptr) RwFreeListDestroy(freeList);
    // With the pointer null, allocateSkin answers null and RwSkinDestroy no longer hands records
    // to the destroyed list.
    freeList = nullptr;
}

// Accessors ------------------------------------------------------------------------------------

RwAtomic* RwAtomicSetSkinHierarchy(RwAtomic* atomic, RwHierarchy* hierarchy)
{
    if (atomic == nullptr || atomicOffset < 0) return nullptr;
    hierarchySlot(atomic) = hierarchy;
    return atomic;
}

RwHierarchy* RwAtomicGetSkinHierarchy(const RwAtomic* atomic)
{
    if (atomic == nullptr || atomicOffset < 0) return nullptr;
    return hierarchySlot(atomic);
}

RwSkin* RwGeometryGetSkin(const RwGeometry* geometry)
{
    if (geometry == nullptr || geometryOffset < 0) return nullptr;
    return skinSlot(geometry);
}

// Stores the skin and sorts its weights and used bones. The skin that was in the slot is not
// freed: whoever replaces it must fetch and destroy it, as replaceSkin does. A null skin detaches.
// Answers null, with the slot unchanged, when the vertex counts disagree.
RwGeometry* RwGeometrySetSkin(RwGeometry* geometry, RwSkin* skin)
{
    if (geometry == nullptr || geometryOffset < 0) return nullptr;
    RwSkin*& slot = skinSlot(geometry);
    // Setting the same skin again changes nothing and does not repeat the sort.
    if (slot == skin) return geometry;
    // Per-vertex data must cover the geometry's vertices exactly.
    if (skin != nullptr && skin->numVertices != 0 && skin->numVertices != geometry->numVertices)
        return nullptr;
    slot = skin;
    if (skin != nullptr) attach(skin);
    return geometry;
}

// Answers how many weights per vertex the blending needs, from 1 to 4. The count found so far
// carries over, so each later vertex is only tested from there on. Vertices {1, 0, 0, 0} and {0.5,
// 0.3, 0.2, 0} give 1 after the first and 3 after the second.
RwInt32 _rwSkinWeightsPerVertex(const RwMatrixWeights* weights, RwInt32 numVertices)
{
    RwInt32 most = 1;
    if (weights == nullptr) return most;
    for (RwInt32 v = 0; v < numVertices && most < 4; ++v)
        while (most < 4 && weightOf(weights[v], most) != 0.0f)
            ++most;
    return most;
}

// Checks all four weights of every vertex, whatever weightsPerVertex says. Only weighted indices
// matter: with 30 bones, index 200 at weight 0 passes while index 30 at weight 0.1 fails. If
// either array is null there is nothing to check and the answer is 1.
RwBool _rwSkinIndicesUsable(const RwUInt32* indices, const RwMatrixWeights* weights,
                            RwInt32 numVertices, RwInt32 numBones)
{
    if (indices == nullptr || weights == nullptr) return 1;
    for (RwInt32 v = 0; v < numVertices; ++v)
        for (RwInt32 k = 0; k < 4; ++k)
            if (weightOf(weights[v], k) != 0.0f &&
                RwSkinVertexBone(indices[v], k) >= static_cast<RwUInt32>(numBones))
                return 0;
    return 1;
}

// Copies the caller's arrays, which stay the caller's. Any of them may be null and then reads as
// zeros, so weights given without indices all refer to bone 0. The skin belongs to the caller
// until a geometry takes it.
RwSkin* RwSkinCreate(RwInt32 numVertices, RwInt32 numBones, const RwMatrixWeights* vertexWeights,
                     const RwUInt32* vertexBoneIndices, const RwMatrix* inverseMatrices)
{
    if (numVertices < 0 || numBones < 0 || numBones > rwSKINMAXBONES ||
        (vertexWeights != nullptr && vertexBoneIndices != nullptr &&
         !_rwSkinIndicesUsable(vertexBoneIndices, vertexWeights, numVertices, numBones)))
    {
        refuse();
        return nullptr;
    }
    // A bone is listed once at most, so one byte per bone is enough room for the used bones.
    RwSkin* skin = allocateSkin(numVertices, numBones, numBones);
    if (skin == nullptr) return nullptr;
    const auto v = static_cast<std::size_t>(numVertices);
    if (vertexWeights != nullptr)
        std::memcpy(skin->vertexWeights, vertexWeights, v * sizeof(RwMatrixWeights));
    if (vertexBoneIndices != nullptr)
        std::memcpy(skin->vertexBoneIndices, vertexBoneIndices, v * sizeof(RwUInt32));
    if (inverseMatrices != nullptr)
        std::memcpy(static_cast<void*>(skin->inverseMatrices), inverseMatrices,
                    static_cast<std::size_t>(numBones) * sizeof(RwMatrix));
    // This has to come before collectUsedBones, which looks at just the first weightsPerVertex
    // weights of each vertex.
    skin->weightsPerVertex = _rwSkinWeightsPerVertex(skin->vertexWeights, numVertices);
    collectUsedBones(skin, numBones);
    return skin;
}

// Two frees cover every array, since the others point into the data block or the remap block. A
// geometry's slot is not cleared here, so a skin still attached must be detached first or the
// geometry will destroy it again.
RwBool RwSkinDestroy(RwSkin* skin)
{
    if (skin == nullptr) return 0;
    RwFree(skin->dataBlock);
    RwFree(skin->boneRemap);
    skin->dataBlock = nullptr;
    skin->boneRemap = nullptr;
    if (freeList != nullptr) RwFreeListFree(freeList, skin);
    return 1;
}

// The getters from here to RwSkinGetBoneRuns read the skin without a test, so it must not be null.
RwInt32 RwSkinGetNumBones(const RwSkin* skin)
{
    return skin->numBones;
}
// The array lives in the skin's data block and is gone after RwSkinDestroy. Attaching the skin to
// a geometry may reorder it in place, together with the indices.
const RwMatrixWeights* RwSkinGetVertexWeights(const RwSkin* skin)
{
    return skin->vertexWeights;
}
const RwUInt32* RwSkinGetVertexIndices(const RwSkin* skin)
{
    return skin->vertexBoneIndices;
}
const RwMatrix* RwSkinGetInverseMatrices(const RwSkin* skin)
{
    return skin->inverseMatrices;
}
RwBool RwSkinIsSplit(const RwSkin* skin)
{
    return skin->numMeshes > 0 ? 1 : 0;
}
// Null until split data is set. This pointer and the two run pointers below become invalid when
// RwSkinSetSplitData replaces the block.
const RwUInt8* RwSkinGetBoneRemap(const RwSkin* skin)
{
    return skin->boneRemap;
}
const RwUInt8* RwSkinGetMeshBoneRuns(const RwSkin* skin)
{
    return skin->meshBoneRuns;
}
const RwUInt8* RwSkinGetBoneRuns(const RwSkin* skin)
{
    return skin->boneRuns;
}

RwSkin* RwSkinSetSplitData(RwSkin* skin, RwInt32 boneLimit, RwInt32 numBones, RwInt32 numMeshes,
                           RwInt32 numRuns)
{
    // The remap table is streamed with one byte per bone of the skin: another
    // count would be written past the block or short of it.
    if (skin == nullptr || numBones != skin->numBones || numMeshes < 0 || numRuns < 0)
        return nullptr;
    const std::size_t size =
        static_cast<std::size_t>(numBones) + 2 * (static_cast<std::size_t>(numMeshes) + numRuns);
    // The new block is obtained before the old one is freed, so running out of memory leaves the
    // existing split data intact. At least one byte is requested even when all counts are zero.
    auto* block = static_cast<RwUInt8*>(RwMalloc(std::max<std::size_t>(size, 1), dataHint));
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // The tables start as zeros; filling them is up to the caller, as readSplit does from its
    // stream.
    std::memset(block, 0, std::max<std::size_t>(size, 1));
    RwFree(skin->boneRemap);
    skin->boneLimit = boneLimit;
    skin->numMeshes = numMeshes;
    skin->numRuns = numRuns;
    skin->boneRemap = block;
    // With 30 bones, 2 meshes and 5 runs, the mesh runs start at byte 30, the bone runs at 34, and
    // the block ends at 44.
    skin->meshBoneRuns = block + numBones;
    skin->boneRuns = skin->meshBoneRuns + 2 * static_cast<std::size_t>(numMeshes);
    return skin;
}

RwAtomic* RwSkinAtomicSetType(RwAtomic* atomic, RwInt32 type)
{
    if (atomic == nullptr) return nullptr;
    // The matfx and toon types hold only while their plugins are attached. The last branch turns
    // any unknown value into the generic type, so _rwSkinAtomicSetPipeline receives one of three
    // types.
    if (type == rwSKINTYPEMATFX && RwEngineGetPluginOffset(matfxPluginId) < 0)
        type = rwSKINTYPEGENERIC;
    else if (type == rwSKINTYPETOON && RwEngineGetPluginOffset(toonPluginId) < 0)
        type = rwSKINTYPEGENERIC;
    else if (type != rwSKINTYPEMATFX && type != rwSKINTYPETOON)
        type = rwSKINTYPEGENERIC;
    return _rwSkinAtomicSetPipeline(atomic, type);
}

// The type is not stored on the atomic but read from its pipeline. A pipeline with another
// plugin's id, or none at all, gives rwSKINTYPENA.
RwInt32 RwSkinAtomicGetType(const RwAtomic* atomic)
{
    const RwPipeline* p = atomic != nullptr ? atomic->pipeline : nullptr;
    if (p == nullptr || p->pluginId != rwID_SKINPLUGIN) return rwSKINTYPENA;
    return static_cast<RwInt32>(p->pluginData);
}

// Streams --------------------------------------------------------------------------------------

RwInt32 RwSkinGeometryStreamGetSize(const void* object, RwInt32, RwInt32)
{
    const auto* geometry = static_cast<const RwGeometry*>(object);
    const RwSkin* skin = skinSlot(geometry);
    if (skin == nullptr || (geometry->flags & rwGEOMETRYNATIVE)) return 0;
    // Must agree with what RwSkinGeometryStreamWrite puts out. With 100 vertices, 30 bones, 12
    // used bones and no split: 4 + 12 + 2000 + 1920 + 12 = 3948 bytes. A split of 2 meshes and 5
    // runs adds 44.
    RwInt64 size = 4 + skin->numUsedBones + 20 * static_cast<RwInt64>(skin->numVertices) +
                   64 * static_cast<RwInt64>(skin->numBones) + 12;
    if (skin->numMeshes != 0)
        size += skin->numBones + 2 * (static_cast<RwInt64>(skin->numMeshes) + skin->numRuns);
    // The sum is kept in 64 bits and capped, so a huge skin cannot come out as a negative size.
    return static_cast<RwInt32>(std::min<RwInt64>(size, 0x7fffffff));
}

RwStream* RwSkinGeometryStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32)
{
    const auto* geometry = static_cast<const RwGeometry*>(object);
    const RwSkin* skin = skinSlot(geometry);
    if (skin == nullptr || (geometry->flags & rwGEOMETRYNATIVE)) return stream;
    // Counts the stream cannot hold would be written wrapped.
    if (skin->numBones > streamMaxCount || skin->numUsedBones > streamMaxCount)
    {
        refuse();
        return nullptr;
    }
    // The record is put together in memory in the order the read function expects, then written in
    // one call.
    std::vector<RwUInt8> out;
    out.reserve(static_cast<std::size_t>(RwSkinGeometryStreamGetSize(object, 0, 0)));
    out.push_back(static_cast<RwUInt8>(skin->numBones));
    out.push_back(static_cast<RwUInt8>(skin->numUsedBones));
    out.push_back(static_cast<RwUInt8>(skin->weightsPerVertex));
    out.push_back(0);
    out.insert(out.end(), skin->usedBones, skin->usedBones + skin->numUsedBones);
    for (RwInt32 v = 0; v < skin->numVertices; ++v)
        putWord(out, skin->vertexBoneIndices[v]);
    for (RwInt32 v = 0; v < skin->numVertices; ++v)
    {
        const RwMatrixWeights& w = skin->vertexWeights[v];
        putReal(out, w.w0);
        putReal(out, w.w1);
        putReal(out, w.w2);
        putReal(out, w.w3);
    }
    for (RwInt32 b = 0; b < skin->numBones; ++b)
        encodeMatrix(skin->inverseMatrices[b], out);
    // The three split counts are written even for an unsplit skin, because readSplit reads them
    // every time.
    putWord(out, static_cast<RwUInt32>(skin->boneLimit));
    putWord(out, static_cast<RwUInt32>(skin->numMeshes));
    putWord(out, static_cast<RwUInt32>(skin->numRuns));
    if (skin->numMeshes != 0 && skin->boneRemap != nullptr)
        out.insert(out.end(), skin->boneRemap,
                   skin->boneRemap + skin->numBones + 2 * (skin->numMeshes + skin->numRuns));
    return RwStreamWrite(stream, out.data(), static_cast<RwUInt32>(out.size()));
}

RwStream* RwSkinGeometryStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32)
{
    auto* geometry = static_cast<RwGeometry*>(object);
    if (geometry->flags & rwGEOMETRYNATIVE) return readNative(stream, geometry);

    RwUInt8 head[4];
    if (!readBytes(stream, head, sizeof(head))) return nullptr;
    const RwInt32 numBones = head[0];
    const RwInt32 numUsed = head[1];
    const RwInt32 numVertices = std::max(geometry->numVertices, 0);
    RwSkin* skin = allocateSkin(numVertices, numBones, numUsed);
    if (skin == nullptr) return nullptr;
    // The used bones are taken from the stream instead of being collected again, so the room
    // allocated is exactly the stated count.
    skin->numUsedBones = numUsed;
    skin->weightsPerVertex = head[2];
    std::vector<RwUInt8> matrices(static_cast<std::size_t>(numBones) * 64);
    bool ok = readBytes(stream, skin->usedBones, static_cast<std::size_t>(numUsed)) &&
              readVertexData(stream, skin) && readBytes(stream, matrices.data(), matrices.size());
    if (ok)
    {
        for (RwInt32 b = 0; b < numBones; ++b)
            decodeMatrix(&matrices[64 * static_cast<std::size_t>(b)], &skin->inverseMatrices[b]);
        // The bytes consumed so far; the rest of the extension bounds the split block. For a
        // length of 3948 with 100 vertices, 30 bones and 12 used, 3936 are consumed and 12 are
        // left, just enough for the split counts.
        const RwInt64 used = 4 + numUsed + 20 * static_cast<RwInt64>(numVertices) +
                             64 * static_cast<RwInt64>(numBones);
        ok = readSplit(stream, skin, static_cast<RwInt64>(length) - used);
    }
    if (ok)
    {
        // Every bone the blending may index must have a matrix.
        for (RwInt32 i = 0; ok && i < numUsed; ++i)
            ok = skin->usedBones[i] < numBones;
        ok = ok && _rwSkinIndicesUsable(skin->vertexBoneIndices, skin->vertexWeights, numVertices,
                                        numBones);
        if (!ok) refuse();
    }
    if (!ok)
    {
        // The skin is not attached yet, so it is destroyed here and the geometry keeps whatever
        // skin it had.
        RwSkinDestroy(skin);
        return nullptr;
    }
    // A count outside 1 to 4 is not refused but worked out again from the weights, as the blending
    // loops index four weights at most.
    if (skin->weightsPerVertex < 1 || skin->weightsPerVertex > 4)
        skin->weightsPerVertex = _rwSkinWeightsPerVertex(skin->vertexWeights, numVertices);
    replaceSkin(geometry, skin);
    return stream;
}

RwStream* RwSkinAtomicStreamRead(RwStream* stream, RwInt32, void* object, RwInt32, RwInt32)
{
    auto* atomic = static_cast<RwAtomic*>(object);
    RwGeometry* geometry = atomic->geometry;
    // The geometry's own skin wins; the registry skips what is left.
    if (geometry == nullptr || skinSlot(geometry) != nullptr) return stream;
    RwUInt8 head[8];
    if (!readBytes(stream, head, sizeof(head))) return nullptr;
    // Compared as unsigned, so a word with its top bit set is refused instead of turning into a
    // negative count. The second word of the head is read past and not used.
    const RwUInt32 numBones = word(head);
    if (numBones > static_cast<RwUInt32>(rwSKINMAXBONES))
    {
        refuse();
        return nullptr;
    }
    const auto bones = static_cast<RwInt32>(numBones);
    const RwInt32 numVertices = std::max(geometry->numVertices, 0);
    RwSkin* skin = allocateSkin(numVertices, bones, bones);
    if (skin == nullptr) return nullptr;
    // Each bone record here takes 76 bytes: 12 that are skipped, then the 64-byte matrix. The
    // matrix of bone 2 starts at 2 * 76 + 12 = 164.
    std::vector<RwUInt8> matrices(static_cast<std::size_t>(bones) * 76);
    bool ok = readVertexData(stream, skin) && readBytes(stream, matrices.data(), matrices.size());
    if (ok)
    {
        for (RwInt32 b = 0; b < bones; ++b)
            decodeMatrix(&matrices[76 * static_cast<std::size_t>(b) + 12],
                         &skin->inverseMatrices[b]);
        // Bones are collected into room for the skin's bones: every weighted
        // index must be one of them.
        ok = _rwSkinIndicesUsable(skin->vertexBoneIndices, skin->vertexWeights, numVertices, bones);
        if (!ok) refuse();
    }
    if (!ok)
    {
        RwSkinDestroy(skin);
        return nullptr;
    }
    // This form stores neither the weight count nor the used bones, so both are derived, the count
    // first because the collecting depends on it.
    skin->weightsPerVertex = _rwSkinWeightsPerVertex(skin->vertexWeights, numVertices);
    collectUsedBones(skin, bones);
    // The slot was found empty on entry, so there is no old skin to free and replaceSkin is not
    // needed.
    RwGeometrySetSkin(geometry, skin);
    return stream;
}
