/*
 * Turns triangles with materials into mesh headers, with the meshes in drawing order, and reads
 * and writes such headers. Triangles collected in a build list pass through RwMeshHeaderBuild,
 * which calls the strip method or sorts them into one triangle-list mesh per material;
 * _rwMeshHeaderBuildFromTriangles does the same grouping straight from a triangle array. Finished
 * triangle lists are then reordered so that triangles sharing vertices are spread apart. A header,
 * its meshes and their indices share one allocation, and the meshes point to materials without
 * holding references. The module must be open first, as it owns the build list pool and the serial
 * numbers.
 */
#include "engine/world/rpmesh.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpbulkdecode.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rptristrip.h"
#include "engine/world/rpworldplugin.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace
{
constexpr RwUInt32 headerHint = rwMEMHINTDUR_OBJECT | rwID_MESHMODULE;
constexpr RwUInt32 buildArrayHint = rwMEMHINTFLAG_RESIZABLE | rwMEMHINTDUR_OBJECT | rwID_MESHMODULE;
constexpr RwUInt32 scratchHint = rwMEMHINTDUR_TEMPORARY | rwID_MESHMODULE;
constexpr RwUInt32 poolHint = rwMEMHINTDUR_ENGINE | rwID_MESHMODULE;
// Indices converted per stream call; as 32-bit words they fill a stack buffer of 1024 bytes.
constexpr RwUInt32 stagingIndices = 256;

// Shared by everyone whose build list was empty. It is static, so it must never be freed or filled
// in.
RwMeshHeader emptyHeader = {0, 0, 0, 0, 0};
RwFreeList buildListPoolRecord;
RwFreeList* buildListPool = nullptr;
RwInt32 meshModuleOffset = -1;
RwInt32 meshModuleOpens = 0;

RwMeshGlobals* globals()
{
    return rwEnginePluginData<RwMeshGlobals>(meshModuleOffset);
}

void fail(RwInt32 code)
{
    RwErrorRecord(rwWORLDERRORPLUGINID, code);
}

// Alpha-blended materials draw after every opaque one.
RwUInt32 alphaClass(const RwMaterial* material)
{
    // A missing material counts as opaque, so build list triangles may carry a null one.
    if (material == nullptr) return 0;
    if (material->color.alpha < 255) return 1;
    if (material->texture != nullptr && material->texture->raster != nullptr)
    {
        // The mask strips the raster format's other flag bits. The choice rests on the format
        // alone: an 8888 raster counts as blended even if all its texels are opaque.
        const RwInt32 format =
            RwRasterGetFormat(material->texture->raster) & rwRASTERFORMATPIXELFORMATMASK;
        if (format == rwRASTERFORMAT1555 || format == rwRASTERFORMAT4444 ||
            format == rwRASTERFORMAT8888)
            return 1;
    }
    return 0;
}

// Writes the low byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void putWord(RwUInt8* b, RwUInt32 bits)
{
    b[0] = static_cast<RwUInt8>(bits);
    b[1] = static_cast<RwUInt8>(bits >> 8);
    b[2] = static_cast<RwUInt8>(bits >> 16);
    b[3] = static_cast<RwUInt8>(bits >> 24);
}

RwUInt32 getWord(const RwUInt8* b)
{
    // The top byte is made unsigned before the shift; as an int, a value of 0x80 or more would run
    // into the sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<RwUInt32>(b[3]) << 24);
}

bool readWords(RwStream* stream, RwUInt32* words, RwUInt32 count)
{
    // Room for four words, so count must not exceed 4.
    RwUInt8 bytes[16];
    if (RwStreamRead(stream, bytes, 4 * count) != 4 * count) return false;
    for (RwUInt32 i = 0; i < count; ++i)
        words[i] = getWord(bytes + 4 * i);
    return true;
}

// A sort key that holds for every triangle of one material, so that the order
// is a strict weak ordering even when a material stands at several entries of
// the owner's list, and the material's triangles stay one run.
struct SortEntry
{
    // Packed so that one integer comparison checks all three keys in turn: class 1, raster key 2
    // and pipeline key 3 give 0x100020003.
    RwUInt64 high; // alpha class, rasterKey, pipelineKey
    RwUInt64 low;  // textureKey, lowest matIndex of the material
    // The material's address, which settles the order when two materials have equal keys.
    std::uintptr_t material;
    RwMeshBuildTriangle* triangle;
};

// A stable merge sort through a scratch array of the same length, so that the
// sort's memory comes from the engine like every other allocation.
template <typename Less> void mergeSort(SortEntry* data, SortEntry* scratch, RwUInt32 n, Less less)
{
    // Bottom-up: each pass merges neighbouring runs of 1, 2, 4 and so on entries from one array
    // into the other, and then the two swap roles. The width is 64 bits, so doubling it cannot
    // wrap for any 32-bit n.
    SortEntry* from = data;
    SortEntry* to = scratch;
    for (RwUInt64 width = 1; width < n; width *= 2)
    {
        for (RwUInt64 lo = 0; lo < n; lo += 2 * width)
        {
            // Both bounds are clipped to n, so a last run that is short or has no partner is
            // simply copied across.
            const RwUInt64 mid = std::min<RwUInt64>(lo + width, n);
            const RwUInt64 hi = std::min<RwUInt64>(lo + 2 * width, n);
            RwUInt64 i = lo, j = mid, k = lo;
            // The right run gives way on a tie, and that is what makes the sort stable.
            while (i < mid && j < hi)
                to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid)
                to[k++] = from[i++];
            while (j < hi)
                to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in the scratch array. Five entries need widths
    // 1, 2 and 4, which is three passes, so they are copied back here.
    if (from != data) std::memcpy(data, from, static_cast<std::size_t>(n) * sizeof(SortEntry));
}
} // namespace

// The method RwMeshHeaderBuild uses when strips are asked for, with the data handed to it. With a
// null method, plain sorted triangle lists are built instead.
RwMeshStripMethodRecord RwMeshStripMethod = {RwMeshTriStripDefault, nullptr};

RwMeshHeader* RwMeshHeaderGetEmpty()
{
    return &emptyHeader;
}

// Numbers start at 1 when the module opens and wrap after 65535, so 0 can turn up later. It is
// also the answer while the module is closed, and so proves nothing about a header.
RwUInt16 _rwMeshNextSerialNum()
{
    if (meshModuleOpens == 0) return 0;
    return globals()->nextSerialNum++;
}

RwMeshGlobals* _rwMeshGetGlobals()
{
    return meshModuleOpens != 0 ? globals() : nullptr;
}

RwInt32 _rwMeshGetPrimitiveType(const RwMeshHeader* header)
{
    const RwUInt32 kind = header->flags & rwMESHKINDMASK;
    // Keeps the lookup inside the 32-entry table. A kind the module did not enter also gives 0,
    // since the table is cleared first.
    if (kind >= 32 || meshModuleOpens == 0) return 0;
    return globals()->kindToPrimitive[kind];
}

// Build lists ------------------------------------------------------------------------

RwMeshBuildList* RwMeshBuildListCreate(RwUInt32 capacity)
{
    if (buildListPool == nullptr)
    {
        RwErrorRecord(rwERRNOTSTARTED);
        return nullptr;
    }
    auto* list = static_cast<RwMeshBuildList*>(RwFreeListAlloc(buildListPool, poolHint));
    if (list == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Set to an empty list first, so that a capacity of 0 needs no array; the first added triangle
    // then allocates one.
    list->count = 0;
    list->capacity = 0;
    list->triangles = nullptr;
    if (capacity > 0)
    {
        list->triangles = static_cast<RwMeshBuildTriangle*>(RwMalloc(
            static_cast<std::size_t>(capacity) * sizeof(RwMeshBuildTriangle), buildArrayHint));
        if (list->triangles == nullptr)
        {
            RwFreeListFree(buildListPool, list);
            RwErrorRecord(rwERRNOMEMORY);
            return nullptr;
        }
        list->capacity = capacity;
    }
    return list;
}

// Stores the material pointer without taking a reference, so the material has to outlive the list.
// An addition may move the array, which makes earlier pointers to its triangles invalid.
RwMeshBuildList* RwMeshBuildListAddTriangle(RwMeshBuildList* list, RwMaterial* material,
                                            RwUInt16 v0, RwUInt16 v1, RwUInt16 v2,
                                            RwUInt16 matIndex, RwUInt16 textureKey,
                                            RwUInt16 rasterKey, RwUInt16 pipelineKey)
{
    // A full list grows by a single triangle, so each addition beyond the capacity reallocates.
    // Passing the expected number to RwMeshBuildListCreate avoids that.
    if (list->count >= list->capacity)
    {
        const std::size_t bytes =
            (static_cast<std::size_t>(list->count) + 1) * sizeof(RwMeshBuildTriangle);
        auto* grown = static_cast<RwMeshBuildTriangle*>(
            list->count == 0 || list->triangles == nullptr
                ? RwMalloc(bytes, buildArrayHint)
                : RwRealloc(list->triangles, bytes, buildArrayHint));
        // The list is still as it was: a failed reallocation leaves the old block in place.
        if (grown == nullptr)
        {
            RwErrorRecord(rwERRNOMEMORY);
            return nullptr;
        }
        // With no triangles to carry over, a fresh block was allocated instead of resizing, so the
        // old one is released here, after the new one is certain.
        if (list->count == 0 && list->triangles != nullptr) RwFree(list->triangles);
        list->triangles = grown;
        list->capacity = list->count + 1;
    }
    RwMeshBuildTriangle& t = list->triangles[list->count++];
    t.vertIndex[0] = v0;
    t.vertIndex[1] = v1;
    t.vertIndex[2] = v2;
    t.material = material;
    t.matIndex = matIndex;
    t.textureKey = textureKey;
    t.rasterKey = rasterKey;
    t.pipelineKey = pipelineKey;
    return list;
}

// Frees the triangles and returns the record to the pool, so it has to happen before the module
// closes. The materials are left alone.
RwBool RwMeshBuildListDestroy(RwMeshBuildList* list)
{
    if (list->triangles != nullptr) RwFree(list->triangles);
    RwFreeListFree(buildListPool, list);
    return 1;
}

// Negative, zero or positive in the order of the packed sort keys: alpha class, raster, pipeline,
// texture, material index. Triangles of one material compare equal even at different indices. Two
// materials with equal keys also give 0, where the sorts in this file go on to compare addresses.
RwInt32 RwMeshBuildTriangleCompare(const RwMeshBuildTriangle* a, const RwMeshBuildTriangle* b)
{
    if (a->material == b->material) return 0;
    // The classes are made signed before subtracting, so that 0 against 1 gives -1 and not a huge
    // unsigned value.
    const RwInt32 alpha = static_cast<RwInt32>(alphaClass(a->material)) -
                          static_cast<RwInt32>(alphaClass(b->material));
    if (alpha != 0) return alpha;
    if (a->rasterKey != b->rasterKey) return a->rasterKey < b->rasterKey ? -1 : 1;
    if (a->pipelineKey != b->pipelineKey) return a->pipelineKey < b->pipelineKey ? -1 : 1;
    if (a->textureKey != b->textureKey) return a->textureKey < b->textureKey ? -1 : 1;
    if (a->matIndex != b->matIndex) return a->matIndex < b->matIndex ? -1 : 1;
    return 0;
}

namespace
{
// One material of a build list: its triangles' count and where they go.
struct MaterialGroup
{
    // Laid out like the keys of SortEntry. The low key starts as just the lowest list index; the
    // texture key is added above it later.
    RwUInt64 high;
    RwUInt64 low;
    std::uintptr_t material;
    RwUInt32 first; // the material's first triangle in the list
    RwUInt32 count;
    RwUInt32 next; // the group's next place in the sorted order
};

// Sorts the list indices in use by material, then index, and gathers them
// into one group per material, keyed by its lowest index; counts[k] becomes
// the group of index k. Returns the number of groups.
RwUInt32 gatherGroups(RwUInt32* order, RwUInt32 used, const std::uintptr_t* materials,
                      const RwUInt32* firsts, RwUInt32* counts, MaterialGroup* groups)
{
    // Sorting by address puts the indices of one material side by side, the lowest first. With
    // materials A, B, A, counts 4, 3, 2 and A at the lower address, the order is 0, 2, 1. The
    // groups are then A with 6 triangles and B with 3, and counts becomes 0, 1, 0.
    std::sort(order, order + used,
              [&](RwUInt32 a, RwUInt32 b)
              { return materials[a] != materials[b] ? materials[a] < materials[b] : a < b; });
    RwUInt32 numGroups = 0;
    for (RwUInt32 j = 0; j < used; ++j)
    {
        const RwUInt32 k = order[j];
        if (j == 0 || materials[k] != materials[order[j - 1]])
            groups[numGroups++] = MaterialGroup{0, k, materials[k], firsts[k], 0, 0};
        MaterialGroup& g = groups[numGroups - 1];
        // A higher list index may have been used by an earlier triangle, so the minimum has to be
        // taken over all of them.
        g.first = std::min(g.first, firsts[k]);
        g.count += counts[k];
        // Overwritten only after the count was added above; from here on the slot names a group.
        counts[k] = numGroups - 1;
    }
    return numGroups;
}

// The groups' places in drawing order, by their keys. Groups differ in their
// material, so the keys order them fully.
void orderGroups(RwUInt32* order, const MaterialGroup* groups, RwUInt32 numGroups)
{
    // Positions are sorted, not the groups themselves, because counts refers to the groups by
    // position and moving them would break that link.
    for (RwUInt32 j = 0; j < numGroups; ++j)
        order[j] = j;
    std::sort(order, order + numGroups,
              [&](RwUInt32 a, RwUInt32 b)
              {
                  const MaterialGroup& x = groups[a];
                  const MaterialGroup& y = groups[b];
                  if (x.high != y.high) return x.high < y.high;
                  if (x.low != y.low) return x.low < y.low;
                  return x.material < y.material;
              });
}

// The order of the merge sorts below, reached with one counting sort when
// every list index names one material (as the lists of geometries and
// sectors do): each material's triangles keep their order and the materials
// follow the same keys. Sets *done to false, with nothing to free, when the
// list's indices do not name one material each; sets it to true with null
// when memory runs out.
RwMeshBuildTriangle** countingSort(RwMeshBuildList* list, bool* done)
{
    *done = false;
    const RwUInt32 n = list->count;
    const RwMeshBuildTriangle* tri = list->triangles;
    RwUInt32 top = 0;
    for (RwUInt32 i = 0; i < n; ++i)
        top = std::max<RwUInt32>(top, tri[i].matIndex);
    // One slot for each index up to the highest: a top index of 6 needs 7. Unused slots in between
    // keep a count of 0.
    const std::size_t slots = static_cast<std::size_t>(top) + 1;
    // Per list index: its triangle count, then its group; its material; its
    // first triangle; and the groups and their order. One scratch block and
    // the result, allocated as the merge sorts allocate theirs.
    const std::size_t scratchBytes =
        slots * (3 * sizeof(RwUInt32) + sizeof(std::uintptr_t) + sizeof(MaterialGroup));
    auto* scratch = static_cast<RwUInt8*>(RwMalloc(scratchBytes, scratchHint));
    auto* sorted = static_cast<RwMeshBuildTriangle**>(
        RwMalloc(static_cast<std::size_t>(n) * sizeof(RwMeshBuildTriangle*), scratchHint));
    // Reported as done with a null result, so the caller gives up instead of trying the merge
    // sorts, which need memory too.
    if (scratch == nullptr || sorted == nullptr)
    {
        if (scratch != nullptr) RwFree(scratch);
        if (sorted != nullptr) RwFree(sorted);
        RwErrorRecord(rwERRNOMEMORY);
        *done = true;
        return nullptr;
    }
    // The arrays follow one another from the widest alignment to the narrowest, so each starts
    // aligned without padding.
    auto* groups = reinterpret_cast<MaterialGroup*>(scratch);
    auto* materials = reinterpret_cast<std::uintptr_t*>(groups + slots);
    auto* counts = reinterpret_cast<RwUInt32*>(materials + slots);
    RwUInt32* firsts = counts + slots;
    RwUInt32* order = firsts + slots;
    auto release = [&]
    {
        RwFree(scratch);
        RwFree(sorted);
    };
    // Only the counts need clearing: a slot's material and first triangle are written when its
    // count leaves 0, and unused slots are not read.
    std::memset(counts, 0, slots * sizeof(RwUInt32));
    for (RwUInt32 i = 0; i < n; ++i)
    {
        const RwUInt16 k = tri[i].matIndex;
        const auto material = reinterpret_cast<std::uintptr_t>(tri[i].material);
        // The first triangle of an index fixes the material for that index, and each later one has
        // to match it.
        if (counts[k]++ == 0)
        {
            materials[k] = material;
            firsts[k] = i;
        }
        else if (materials[k] != material)
        {
            // Two materials under one index cannot be told apart by slot. The flag is still false,
            // so the caller falls back to the merge sorts.
            release();
            return nullptr;
        }
    }
    // The indices in use, by material and then index: a material standing at
    // several indices becomes one group, keyed by its lowest index and the
    // keys of its first triangle.
    RwUInt32 used = 0;
    for (RwUInt32 k = 0; k < slots; ++k)
        if (counts[k] != 0) order[used++] = k;
    const RwUInt32 numGroups = gatherGroups(order, used, materials, firsts, counts, groups);
    for (RwUInt32 j = 0; j < numGroups; ++j)
    {
        MaterialGroup& g = groups[j];
        const RwMeshBuildTriangle& first = tri[g.first];
        g.high = (static_cast<RwUInt64>(alphaClass(first.material)) << 32) |
                 (static_cast<RwUInt64>(first.rasterKey) << 16) | first.pipelineKey;
        // The low key holds a 16-bit index so far, so the texture key fits above it without
        // overlap.
        g.low |= static_cast<RwUInt64>(first.textureKey) << 16;
    }
    orderGroups(order, groups, numGroups);
    // Turns the sizes into starting places: groups of 3, 5 and 2 triangles in drawing order start
    // at 0, 3 and 8.
    RwUInt32 at = 0;
    for (RwUInt32 j = 0; j < numGroups; ++j)
    {
        groups[order[j]].next = at;
        at += groups[order[j]].count;
    }
    // Walking the list in its own order and advancing each group's place keeps the triangles of a
    // material in the order they were added.
    for (RwUInt32 i = 0; i < n; ++i)
        sorted[groups[counts[tri[i].matIndex]].next++] = &list->triangles[i];
    RwFree(scratch);
    *done = true;
    return sorted;
}
} // namespace

// Returns an array of pointers into the list's own triangles, or null when memory runs out. The
// caller frees the array with RwFree and must not add to or destroy the list while using it. The
// list itself is not reordered.
RwMeshBuildTriangle** _rwMeshBuildListSort(RwMeshBuildList* list)
{
    const RwUInt32 n = list->count;
    if (n > 0)
    {
        bool done = false;
        RwMeshBuildTriangle** sorted = countingSort(list, &done);
        if (done) return sorted;
    }
    // Twice the length: the second half is the scratch array for both sorts.
    auto* entries = static_cast<SortEntry*>(
        RwMalloc(static_cast<std::size_t>(n) * 2 * sizeof(SortEntry), scratchHint));
    auto* sorted = static_cast<RwMeshBuildTriangle**>(
        RwMalloc(static_cast<std::size_t>(n) * sizeof(RwMeshBuildTriangle*), scratchHint));
    if (entries == nullptr || sorted == nullptr)
    {
        if (entries != nullptr) RwFree(entries);
        if (sorted != nullptr) RwFree(sorted);
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    for (RwUInt32 i = 0; i < n; ++i)
        entries[i] = SortEntry{0, 0, reinterpret_cast<std::uintptr_t>(list->triangles[i].material),
                               &list->triangles[i]};
    // Group by material first: the keys of a material's first triangle and its
    // lowest list index then stand for all of its triangles.
    SortEntry* scratch = entries + n;
    mergeSort(entries, scratch, n,
              [](const SortEntry& a, const SortEntry& b) { return a.material < b.material; });
    // Each round handles one run of equal material: it finds the run's end and lowest index, then
    // stamps the same keys on all its entries, so the second sort cannot split the run.
    for (RwUInt32 start = 0; start < n;)
    {
        RwUInt32 end = start;
        RwUInt16 lowest = 0xffff;
        while (end < n && entries[end].material == entries[start].material)
            lowest = std::min(lowest, entries[end++].triangle->matIndex);
        // The sort above is stable, so the head of the run is the material's earliest triangle in
        // the list.
        const RwMeshBuildTriangle* first = entries[start].triangle;
        const RwUInt64 high = (static_cast<RwUInt64>(alphaClass(first->material)) << 32) |
                              (static_cast<RwUInt64>(first->rasterKey) << 16) | first->pipelineKey;
        const RwUInt64 low = (static_cast<RwUInt64>(first->textureKey) << 16) | lowest;
        for (RwUInt32 i = start; i < end; ++i)
        {
            entries[i].high = high;
            entries[i].low = low;
        }
        start = end;
    }
    // Stable, so that a material's triangles keep the order they were given in.
    mergeSort(entries, scratch, n,
              [](const SortEntry& a, const SortEntry& b)
              {
                  if (a.high != b.high) return a.high < b.high;
                  if (a.low != b.low) return a.low < b.low;
                  return a.material < b.material;
              });
    for (RwUInt32 i = 0; i < n; ++i)
        sorted[i] = entries[i].triangle;
    RwFree(entries);
    return sorted;
}

// Headers --------------------------------------------------------------------------------

RwMeshHeader* RwMeshHeaderAllocate(RwUInt32 numMeshes, RwUInt32 numIndices)
{
    // One block holds the header, then the meshes, then the 16-bit indices. Two meshes with 12
    // indices need 24 bytes beyond the header and the mesh records. Only the header is
    // initialised, so the caller has to fill in the rest.
    const std::size_t bytes = sizeof(RwMeshHeader) +
                              static_cast<std::size_t>(numMeshes) * sizeof(RwMesh) +
                              static_cast<std::size_t>(numIndices) * sizeof(RwUInt16);
    auto* header = static_cast<RwMeshHeader*>(RwMalloc(bytes, headerHint));
    if (header == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    *header = RwMeshHeader{0, 0, 0, 0, 0};
    return header;
}

// Visits the meshes in drawing order until the callback returns null. The header comes back either
// way, so the caller cannot tell an early stop.
RwMeshHeader* RwMeshHeaderForAllMeshes(RwMeshHeader* header, RwMeshCallBack callBack, void* data)
{
    RwMesh* mesh = RwMeshHeaderGetMeshes(header);
    for (RwUInt32 i = 0; i < header->numMeshes; ++i)
        if (callBack(&mesh[i], header, data) == nullptr) break;
    return header;
}

RwBool RwMeshHeaderDestroy(RwMeshHeader* header)
{
    // The shared empty header is known by its address: a header made with no
    // meshes at a wrapped serial number of 0 is still an allocation of its own.
    if (header != &emptyHeader) RwFree(header);
    return 1;
}

namespace
{
// The passes below in one: a triangle goes to the first pass that none of the
// earlier triangles sharing one of its vertices went to, which is where the
// passes emit it; the triangles are then laid out pass by pass, each pass in
// the mesh's order. False, with the mesh unchanged, when a triangle would need
// a pass past the 64 a vertex's mask records, or memory runs out.
bool spreadInOnePass(RwMesh* mesh, RwUInt32 numTriangles, RwUInt32 highest)
{
    const std::size_t vertices = static_cast<std::size_t>(highest) + 1;
    const std::size_t n = numTriangles;
    // Eight bytes per vertex for its mask, then six per triangle for the copied indices and one
    // for its pass. The masks come first because they need the strictest alignment.
    auto* scratch =
        static_cast<RwUInt8*>(RwMalloc(vertices * sizeof(RwUInt64) + n * (1 + 6), scratchHint));
    if (scratch == nullptr) return false;
    auto* taken = reinterpret_cast<RwUInt64*>(scratch);         // passes met at each vertex
    auto* copy = reinterpret_cast<RwUInt16*>(taken + vertices); // the triangles as they were
    RwUInt8* passOf = scratch + vertices * sizeof(RwUInt64) + n * 6;
    std::memset(taken, 0, vertices * sizeof(RwUInt64));
    RwUInt32 perPass[64] = {};
    const RwUInt16* in = mesh->indices;
    for (std::size_t t = 0; t < n; ++t)
    {
        const RwUInt16 a = in[3 * t], b = in[3 * t + 1], c = in[3 * t + 2];
        const RwUInt64 ta = taken[a], tb = taken[b], tc = taken[c];
        // A set bit is a pass in which none of the three vertices has been used yet. For (0,1,2),
        // (2,1,3), (4,5,6) the passes are 0, 1, 0, so the triangles come out as first, third,
        // second.
        const RwUInt64 open = ~(ta | tb | tc);
        // The three vertices have used up all 64 passes between them. Nothing has been written to
        // the mesh yet, so the caller can start over with the bitmap method.
        if (open == 0)
        {
            RwFree(scratch);
            return false;
        }
        // The next triangle often waits on these stores: the lowest open bit
        // is taken without the detour through its index, and a vertex named
        // twice gets the same value twice.
        const RwUInt64 bit = open & (0 - open);
        taken[a] = ta | bit;
        taken[b] = tb | bit;
        taken[c] = tc | bit;
        const int pass = std::countr_zero(bit);
        passOf[t] = static_cast<RwUInt8>(pass);
        ++perPass[pass];
    }
    // The output goes over the mesh's own indices, so they have to be read from a copy.
    std::memcpy(copy, in, n * 6);
    RwUInt32 start[64];
    RwUInt32 at = 0;
    // Each pass starts where the ones before it end: with two triangles in pass 0 and one in pass
    // 1, pass 1 starts at triangle 2.
    for (int p = 0; p < 64; ++p)
    {
        start[p] = at;
        at += perPass[p];
    }
    RwUInt16* out = mesh->indices;
    for (std::size_t t = 0; t < n; ++t)
    {
        RwUInt16* to = out + 3 * static_cast<std::size_t>(start[passOf[t]]++);
        to[0] = copy[3 * t];
        to[1] = copy[3 * t + 1];
        to[2] = copy[3 * t + 2];
    }
    RwFree(scratch);
    return true;
}
} // namespace

// Reorders the triangles of a mesh so that, within each pass, no two share a vertex. The vertex
// order inside a triangle is kept, and so is its winding. It has the form of a mesh callback and
// returns the mesh on every path, so a walk over all meshes carries on.
RwMesh* RwMeshSpreadTriangles(RwMesh* mesh, RwMeshHeader* /*header*/, void* /*data*/)
{
    const RwUInt32 numTriangles = mesh->numIndices / 3;
    if (numTriangles < 2) return mesh;
    // The bitwise or is at least as large as the highest index and stays within 16 bits, which is
    // enough to size the tables: indices 5 and 2 give 7.
    RwUInt32 highest = 0;
    for (RwUInt32 i = 0; i < numTriangles * 3; ++i)
        highest |= mesh->indices[i];
    if (spreadInOnePass(mesh, numTriangles, highest)) return mesh;
    // One bit per vertex: a bound of 70 needs three words, and vertex 70 is bit 6 of word 2.
    const RwUInt32 words = highest / 32 + 1;
    auto* bitmap =
        static_cast<RwUInt32*>(RwMalloc(static_cast<std::size_t>(words) * 4, scratchHint));
    // The copy keeps the triangles still to be emitted, compacted after each
    // pass, so that the passes shrink with the work left.
    auto* pending = static_cast<RwUInt16*>(
        RwMalloc(static_cast<std::size_t>(numTriangles) * 3 * sizeof(RwUInt16), scratchHint));
    // No error is recorded, since the mesh is valid in its present order as well.
    if (bitmap == nullptr || pending == nullptr)
    {
        if (bitmap != nullptr) RwFree(bitmap);
        if (pending != nullptr) RwFree(pending);
        return mesh;
    }
    std::memcpy(pending, mesh->indices, static_cast<std::size_t>(numTriangles) * 6);
    RwUInt32 left = numTriangles;
    RwUInt16* out = mesh->indices;
    auto marked = [&](RwUInt16 v) { return (bitmap[v >> 5] >> (v & 31)) & 1u; };
    auto mark = [&](RwUInt16 v) { bitmap[v >> 5] |= 1u << (v & 31); };
    // Each pass starts with a clear bitmap, so its first triangle is emitted whatever its vertices
    // are. The work therefore shrinks every time and the loop ends.
    while (left > 0)
    {
        std::memset(bitmap, 0, static_cast<std::size_t>(words) * 4);
        RwUInt32 kept = 0;
        for (RwUInt32 t = 0; t < left; ++t)
        {
            const RwUInt16* tri = pending + 3 * t;
            // All three vertices are tested before any is marked, so a triangle that names a
            // vertex twice does not block itself.
            if (!marked(tri[0]) && !marked(tri[1]) && !marked(tri[2]))
            {
                mark(tri[0]);
                mark(tri[1]);
                mark(tri[2]);
                *out++ = tri[0];
                *out++ = tri[1];
                *out++ = tri[2];
            }
            else
            {
                // Kept triangles move to the front of the array being read. The write place never
                // passes the read place, and the locals protect a triangle that is written onto
                // itself.
                RwUInt16* keep = pending + 3 * kept++;
                const RwUInt16 a = tri[0], b = tri[1], c = tri[2];
                keep[0] = a;
                keep[1] = b;
                keep[2] = c;
            }
        }
        left = kept;
    }
    RwFree(pending);
    RwFree(bitmap);
    return mesh;
}

namespace
{
// A numbered triangle-list header with room for its meshes and indices; more
// meshes than its 16-bit count holds are bad data.
RwMeshHeader* newTriangleListHeader(RwUInt32 numMeshes, RwUInt32 numIndices)
{
    // Refused here because the narrowing below would otherwise drop the upper bits of the count.
    if (numMeshes > 0xffff)
    {
        fail(rwERRWORLDBADDATA);
        return nullptr;
    }
    RwMeshHeader* header = RwMeshHeaderAllocate(numMeshes, numIndices);
    if (header == nullptr) return nullptr;
    header->flags = rwMESHTRIANGLES;
    header->numMeshes = static_cast<RwUInt16>(numMeshes);
    // Taken only after the allocation succeeded, so a failure uses up no number.
    header->serialNum = _rwMeshNextSerialNum();
    header->totalIndices = numIndices;
    header->firstMeshOffset = 0;
    return header;
}
} // namespace

// Builds one triangle-list mesh per material and leaves the build list to the caller. It takes the
// same arguments as a strip method, with the second one unused.
RwMeshHeader* RwMeshHeaderBuildSorted(RwMeshBuildList* list, void* /*data*/)
{
    const RwUInt32 count = list->count;
    // Keeps 3 * count within 32 bits; the largest count let through is 1431655765.
    if (count > 0xffffffffu / 3)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    RwMeshBuildTriangle** sorted = _rwMeshBuildListSort(list);
    if (sorted == nullptr) return nullptr;
    // The sort leaves each material as a single run, so the changes of material give the number of
    // meshes.
    RwUInt32 numMeshes = 0;
    for (RwUInt32 i = 0; i < count; ++i)
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) ++numMeshes;
    RwMeshHeader* header = newTriangleListHeader(numMeshes, 3 * count);
    if (header == nullptr)
    {
        RwFree(sorted);
        return nullptr;
    }

    RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    auto* indices = reinterpret_cast<RwUInt16*>(meshes + numMeshes);
    // The first triangle opens a mesh and steps this to meshes[0] before anything is written
    // through it.
    RwMesh* mesh = meshes - 1;
    for (RwUInt32 i = 0; i < count; ++i)
    {
        const RwMeshBuildTriangle* t = sorted[i];
        if (i == 0 || t->material != sorted[i - 1]->material)
        {
            ++mesh;
            mesh->indices = indices;
            mesh->numIndices = 0;
            mesh->material = t->material;
        }
        *indices++ = t->vertIndex[0];
        *indices++ = t->vertIndex[1];
        *indices++ = t->vertIndex[2];
        mesh->numIndices += 3;
    }
    // Runs once every mesh has its final start and length, because it rewrites the indices in
    // place.
    RwMeshHeaderForAllMeshes(header, RwMeshSpreadTriangles, nullptr);
    RwFree(sorted);
    return header;
}

// Groups and orders as the build list path does, but with scratch memory that grows with the
// material indices, not with the triangles. The base is added to each triangle's index, so base 10
// and index 2 mean list entry 12. Those entries must exist and hold materials, as neither is
// checked. No triangles gives null without an error.
RwMeshHeader* _rwMeshHeaderBuildFromTriangles(const RwTriangle* triangles, RwUInt32 numTriangles,
                                              const RwMaterialList* list, RwInt32 base)
{
    const RwUInt32 n = numTriangles;
    if (n == 0 || n > 0xffffffffu / 3) return nullptr;
    const RwTriangleMaxima most = _rwTriangleMaxima(triangles, n);
    const std::size_t slots = static_cast<std::size_t>(most.material) + 1;
    // Per triangle index: its count, then its group; its first triangle; the
    // keys of its entry; and the groups with their order.
    const std::size_t scratchBytes =
        slots * (sizeof(MaterialGroup) + sizeof(std::uintptr_t) + 3 * sizeof(RwUInt32) +
                 4 * sizeof(RwUInt16) + sizeof(const void*) * 3);
    auto* scratch = static_cast<RwUInt8*>(RwMalloc(scratchBytes, scratchHint));
    if (scratch == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Carved from one block in order of falling alignment, from the groups down to the 16-bit
    // keys.
    auto* groups = reinterpret_cast<MaterialGroup*>(scratch);
    auto* materials = reinterpret_cast<std::uintptr_t*>(groups + slots);
    auto** tables = reinterpret_cast<const void**>(materials + slots); // 3 x slots
    auto* counts = reinterpret_cast<RwUInt32*>(tables + 3 * slots);
    RwUInt32* firsts = counts + slots;
    RwUInt32* order = firsts + slots;
    auto* keys = reinterpret_cast<RwUInt16*>(order + slots); // 4 x slots

    std::memset(counts, 0, slots * sizeof(RwUInt32));
    for (RwUInt32 i = 0; i < n; ++i)
        if (counts[triangles[i].matIndex]++ == 0) firsts[triangles[i].matIndex] = i;

    // The indices in use in the order first met: the order in which keys are
    // numbered.
    RwUInt32 used = 0;
    for (RwUInt32 k = 0; k < slots; ++k)
        if (counts[k] != 0) order[used++] = k;
    // No two indices share a first triangle, so this order is unambiguous. It decides the key
    // numbers and, through them, the order of the meshes.
    std::sort(order, order + used, [&](RwUInt32 a, RwUInt32 b) { return firsts[a] < firsts[b]; });
    const void** textures = tables;
    const void** rasters = tables + slots;
    const void** pipelines = tables + 2 * slots;
    RwInt32 numTextures = 0, numRasters = 0, numPipelines = 0;
    // Numbers distinct pointers in the order they are met: T, null, T gives 0, 1, 0. Null gets a
    // number like any other value. At most one value is added per index in use, so a table of that
    // many slots cannot overflow.
    auto keyOf = [](const void** table, RwInt32& count, const void* value)
    {
        for (RwInt32 i = 0; i < count; ++i)
            if (table[i] == value) return static_cast<RwUInt16>(i);
        table[count] = value;
        return static_cast<RwUInt16>(count++);
    };
    for (RwUInt32 j = 0; j < used; ++j)
    {
        const RwUInt32 k = order[j];
        RwMaterial* material = RwMaterialListGetMaterial(list, base + static_cast<RwInt32>(k));
        materials[k] = reinterpret_cast<std::uintptr_t>(material);
        const RwTexture* texture = material->texture;
        keys[4 * k] = keyOf(textures, numTextures, texture);
        // An untextured material shares its raster key with one whose texture has no raster.
        keys[4 * k + 1] =
            keyOf(rasters, numRasters, texture != nullptr ? texture->raster : nullptr);
        keys[4 * k + 2] = keyOf(pipelines, numPipelines, material->pipeline);
    }

    // Groups by material, as the build list's sort makes them.
    const RwUInt32 numGroups = gatherGroups(order, used, materials, firsts, counts, groups);
    for (RwUInt32 j = 0; j < numGroups; ++j)
    {
        MaterialGroup& g = groups[j];
        // The index used by the group's first triangle supplies the keys; it need not be the
        // group's lowest index.
        const RwUInt32 k = triangles[g.first].matIndex;
        const auto* material = reinterpret_cast<const RwMaterial*>(g.material);
        g.high = (static_cast<RwUInt64>(alphaClass(material)) << 32) |
                 (static_cast<RwUInt64>(keys[4 * k + 1]) << 16) | keys[4 * k + 2];
        g.low |= static_cast<RwUInt64>(keys[4 * k]) << 16;
    }
    orderGroups(order, groups, numGroups);

    RwMeshHeader* header = newTriangleListHeader(numGroups, 3 * n);
    if (header == nullptr)
    {
        RwFree(scratch);
        return nullptr;
    }
    RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    auto* indices = reinterpret_cast<RwUInt16*>(meshes + numGroups);
    RwUInt32 at = 0;
    // Lays the meshes out in drawing order, each starting where the one before it ends. After a
    // group of 3 triangles, the next mesh starts at index 9.
    for (RwUInt32 j = 0; j < numGroups; ++j)
    {
        MaterialGroup& g = groups[order[j]];
        meshes[j].indices = indices + 3 * static_cast<std::size_t>(at);
        meshes[j].numIndices = 3 * g.count;
        meshes[j].material = reinterpret_cast<RwMaterial*>(g.material);
        g.next = at;
        at += g.count;
    }
    // Going through the triangles in their given order keeps that order within each mesh until the
    // spreading below.
    for (RwUInt32 i = 0; i < n; ++i)
    {
        const RwTriangle& t = triangles[i];
        RwUInt16* to = indices + 3 * static_cast<std::size_t>(groups[counts[t.matIndex]].next++);
        to[0] = t.vertIndex[0];
        to[1] = t.vertIndex[1];
        to[2] = t.vertIndex[2];
    }
    RwFree(scratch);
    RwMeshHeaderForAllMeshes(header, RwMeshSpreadTriangles, nullptr);
    return header;
}

// Takes over the build list on success, also when it was empty. After a failure the list still
// belongs to the caller, who has to destroy it or may try again.
RwMeshHeader* RwMeshHeaderBuild(RwMeshBuildList* list, RwBool strip)
{
    if (list == nullptr) return nullptr;
    if (list->count == 0)
    {
        RwMeshBuildListDestroy(list);
        // Callers get the shared header here, which must be treated as read-only.
        return &emptyHeader;
    }
    RwMeshHeader* header = strip && RwMeshStripMethod.method != nullptr
                               ? RwMeshStripMethod.method(list, RwMeshStripMethod.data)
                               : RwMeshHeaderBuildSorted(list, nullptr);
    if (header == nullptr) return nullptr;
    RwMeshBuildListDestroy(list);
    return header;
}

// Streams -----------------------------------------------------------------------------------

RwInt32 RwMeshHeaderStreamGetSize(const RwMeshHeader* header, RwBool native)
{
    // Counted in 64 bits and refused with -1 when the sum exceeds a signed 32-bit size. Two meshes
    // with 12 indices take 12 + 16 + 48 = 76 bytes, or 28 when native, where no indices are
    // stored.
    RwInt64 size = 12 + 8 * static_cast<RwInt64>(header->numMeshes);
    if (!native) size += 4 * static_cast<RwInt64>(header->totalIndices);
    return size > 0x7fffffff ? -1 : static_cast<RwInt32>(size);
}

RwStream* RwMeshHeaderStreamWrite(const RwMeshHeader* header, RwBool native, RwStream* stream,
                                  const RwMaterialList* matList)
{
    RwUInt8 staging[4 * stagingIndices];
    putWord(staging, header->flags);
    putWord(staging + 4, header->numMeshes);
    putWord(staging + 8, header->totalIndices);
    if (RwStreamWrite(stream, staging, 12) == nullptr) return nullptr;
    const RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    for (RwUInt32 m = 0; m < header->numMeshes; ++m)
    {
        const RwMesh& mesh = meshes[m];
        // If the material stands at several entries, this is the highest of them. One that is not
        // in the list is written as entry 0, so it reads back as that entry's material.
        const RwInt32 index = RwMaterialListFindMaterialIndex(matList, mesh.material);
        putWord(staging, mesh.numIndices);
        putWord(staging + 4, index < 0 ? 0 : static_cast<RwUInt32>(index));
        if (RwStreamWrite(stream, staging, 8) == nullptr) return nullptr;
        if (native) continue;
        for (RwUInt32 done = 0; done < mesh.numIndices;)
        {
            // A mesh of 600 indices goes out in batches of 256, 256 and 88, each index widened to
            // 32 bits.
            const RwUInt32 batch = std::min(stagingIndices, mesh.numIndices - done);
            for (RwUInt32 i = 0; i < batch; ++i)
                putWord(staging + 4 * i, mesh.indices[done + i]);
            if (RwStreamWrite(stream, staging, 4 * batch) == nullptr) return nullptr;
            done += batch;
        }
    }
    return stream;
}

RwMeshHeader* RwMeshHeaderStreamRead(RwStream* stream, RwUInt32 length, RwBool native,
                                     RwInt32 numVertices, const RwMaterialList* matList)
{
    // The length must cover the three leading words.
    if (length < 12)
    {
        RwErrorRecord(rwERRSTREAMEND);
        return nullptr;
    }
    RwUInt32 head[3];
    if (!readWords(stream, head, 3)) return nullptr;
    const RwUInt32 flags = head[0], numMeshes = head[1], totalIndices = head[2];
    // The kind picks an entry of a 32-entry table; the counts size the header
    // and must fit in the payload.
    const RwUInt32 kind = flags & rwMESHKINDMASK;
    // Compared as whole values, so a combination of kind bits is refused along with unknown ones.
    const bool knownKind = kind == rwMESHTRIANGLES || kind == rwMESHTRIANGLESTRIP ||
                           kind == rwMESHTRIANGLEFAN || kind == rwMESHLINES ||
                           kind == rwMESHLINESTRIP || kind == rwMESHPOINTS;
    const RwUInt64 needed = 12 + 8 * static_cast<RwUInt64>(numMeshes) +
                            (native ? 0 : 4 * static_cast<RwUInt64>(totalIndices));
    // The sub-chunk's length is only a claim: the bytes the stream still holds
    // bound the header too, so a few bytes cannot ask for a large allocation.
    RwUInt64 left = 0;
    // The 12 leading bytes have been read already, so only the remainder is compared with what the
    // stream has left. If the stream cannot tell, the check is passed over.
    const bool beyondData = _rwStreamBytesLeft(stream, &left) && needed - 12 > left;
    if (!knownKind || numMeshes > 0xffff || needed > length || beyondData)
    {
        fail(rwERRWORLDBADDATA);
        return nullptr;
    }
    // Native meshes keep their index totals but have no indices in this chunk, so no room is set
    // aside for any.
    const RwUInt32 storedIndices = native ? 0 : totalIndices;
    RwMeshHeader* header = RwMeshHeaderAllocate(numMeshes, storedIndices);
    if (header == nullptr) return nullptr;
    header->flags = flags;
    header->numMeshes = static_cast<RwUInt16>(numMeshes);
    header->totalIndices = totalIndices;
    header->firstMeshOffset = 0;

    RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    RwUInt16* const indexStart = reinterpret_cast<RwUInt16*>(meshes + numMeshes);
    RwUInt16* end = indexStart;
    // 64 bits wide, so that large counts cannot wrap round to a total that looks right.
    RwUInt64 sum = 0;
    auto refuse = [&]() -> RwMeshHeader*
    {
        fail(rwERRWORLDBADDATA);
        RwMeshHeaderDestroy(header);
        return nullptr;
    };
    for (RwUInt32 m = 0; m < numMeshes; ++m)
    {
        RwUInt32 record[2];
        if (!readWords(stream, record, 2))
        {
            RwMeshHeaderDestroy(header);
            return nullptr;
        }
        const RwUInt32 count = record[0], matIndex = record[1];
        sum += count;
        // Tested before any index of this mesh is stored, which keeps the writes below inside the
        // room allocated for totalIndices.
        if (sum > totalIndices || matIndex >= static_cast<RwUInt32>(matList->numMaterials))
            return refuse();
        RwMesh& mesh = meshes[m];
        mesh.numIndices = count;
        // No reference is taken: the mesh relies on the material list to keep the material alive.
        mesh.material = RwMaterialListGetMaterial(matList, static_cast<RwInt32>(matIndex));
        // Native meshes all point to the end of the mesh array, where no indices are stored, so
        // they must not be read through this pointer.
        mesh.indices = native ? indexStart : end;
        if (native) continue;
        // Indices past the 16 bits a mesh keeps are refused with the rest.
        const RwUInt32 limit = numVertices >= 0 ? static_cast<RwUInt32>(numVertices) : 0x10000u;
        // When the stream can lend its bytes directly, the indices are decoded without a copy;
        // otherwise the loop below reads them in batches. Both ways refuse the same indices, and a
        // negative numVertices leaves just the 16-bit limit.
        if (const RwUInt8* bytes = _rwStreamBorrow(stream, 4 * count))
        {
            if (!_rwDecodeIndices(bytes, end, count, limit)) return refuse();
            end += count;
            continue;
        }
        RwUInt8 staging[4 * stagingIndices];
        for (RwUInt32 done = 0; done < count;)
        {
            const RwUInt32 batch = std::min(stagingIndices, count - done);
            if (RwStreamRead(stream, staging, 4 * batch) != 4 * batch)
            {
                RwMeshHeaderDestroy(header);
                return nullptr;
            }
            for (RwUInt32 i = 0; i < batch; ++i)
            {
                const RwUInt32 index = getWord(staging + 4 * i);
                if (index > 0xffff ||
                    (numVertices >= 0 && index >= static_cast<RwUInt32>(numVertices)))
                    return refuse();
                *end++ = static_cast<RwUInt16>(index);
            }
            done += batch;
        }
    }
    // The loop refused totals that were too high; this catches one too low, such as 9 indices in
    // the meshes against 12 announced.
    if (sum != totalIndices) return refuse();
    header->serialNum = _rwMeshNextSerialNum();
    return header;
}

RwStream* _rwGeometryMeshStreamRead(RwStream* stream, RwInt32 length, void* object,
                                    RwInt32 /*offset*/, RwInt32 /*size*/)
{
    auto* geometry = static_cast<RwGeometry*>(object);
    RwMeshHeader* header =
        RwMeshHeaderStreamRead(stream, static_cast<RwUInt32>(length), RwGeometryIsNative(geometry),
                               geometry->numVertices, &geometry->matList);
    if (header == nullptr) return nullptr;
    // The old header goes only after the new one was read in full, so a failed read leaves the
    // geometry as it was.
    if (geometry->meshHeader != nullptr) RwMeshHeaderDestroy(geometry->meshHeader);
    geometry->meshHeader = header;
    return stream;
}

RwStream* _rwGeometryMeshStreamWrite(RwStream* stream, RwInt32 /*length*/, const void* object,
                                     RwInt32 /*offset*/, RwInt32 /*size*/)
{
    const auto* geometry = static_cast<const RwGeometry*>(object);
    // The mesh header is used without a test, so this must be called only for a geometry that has
    // one; the size callback below returns 0 for one that has none.
    return RwMeshHeaderStreamWrite(geometry->meshHeader, RwGeometryIsNative(geometry), stream,
                                   &geometry->matList);
}

RwInt32 _rwGeometryMeshStreamGetSize(const void* object, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    const auto* geometry = static_cast<const RwGeometry*>(object);
    if (geometry->meshHeader == nullptr) return 0;
    return RwMeshHeaderStreamGetSize(geometry->meshHeader, RwGeometryIsNative(geometry));
}

// Module -------------------------------------------------------------------------------------

void* RwMeshModuleOpen(void* instance, RwInt32 offset, RwInt32 /*size*/)
{
    // The pool is made by the first open and shared by nested ones. The tables and the serial
    // number further down are set up again on every open.
    if (meshModuleOpens == 0)
    {
        buildListPool = RwFreeListCreateAndPreallocate(sizeof(RwMeshBuildList), 50, 4, 1,
                                                       &buildListPoolRecord, poolHint);
        if (buildListPool == nullptr) return nullptr;
    }
    meshModuleOffset = offset;
    ++meshModuleOpens;
    RwMeshGlobals* g = globals();
    // Starts at 1 because 0 is what _rwMeshNextSerialNum gives while the module is closed.
    g->nextSerialNum = 1;
    g->stripPool = nullptr;
    std::memset(g->kindToPrimitive, 0, sizeof(g->kindToPrimitive));
    g->kindToPrimitive[rwMESHTRIANGLES] = rwPRIMTYPETRILIST;
    g->kindToPrimitive[rwMESHTRIANGLESTRIP] = rwPRIMTYPETRISTRIP;
    g->kindToPrimitive[rwMESHTRIANGLEFAN] = rwPRIMTYPETRIFAN;
    g->kindToPrimitive[rwMESHLINES] = rwPRIMTYPELINELIST;
    g->kindToPrimitive[rwMESHLINESTRIP] = rwPRIMTYPEPOLYLINE;
    g->kindToPrimitive[rwMESHPOINTS] = rwPRIMTYPEPOINTLIST;
    const RwUInt8 kinds[6] = {rwMESHLINES,         rwMESHLINESTRIP,   rwMESHTRIANGLES,
                              rwMESHTRIANGLESTRIP, rwMESHTRIANGLEFAN, rwMESHPOINTS};
    std::memcpy(g->primitiveToKind, kinds, sizeof(kinds));
    return instance;
}

void* RwMeshModuleClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/)
{
    // Only the close that matches the first open releases the pool, and a surplus close changes
    // nothing. The null pool then makes RwMeshBuildListCreate report that the module is not
    // started.
    if (meshModuleOpens > 0 && --meshModuleOpens == 0)
    {
        if (buildListPool != nullptr) RwFreeListDestroy(buildListPool);
        buildListPool = nullptr;
    }
    return instance;
}

RwBool RwMeshPluginAttach()
{
    return 1;
}
