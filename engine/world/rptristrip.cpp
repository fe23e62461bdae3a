/*
 * Turns a build list of triangles into a mesh header with one triangle strip for each material.
 * The triangles are sorted, cut into runs of equal material and stripped run by run: an edge table
 * links triangles across shared edges, strips are grown greedily from triangles with few unused
 * neighbours, and the strips of a run are joined into one. The finished strips are then copied
 * into a single header block. Strip records come from a pool that lasts for one build and is held
 * in the mesh globals meanwhile.
 */
#include "engine/world/rptristrip.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"

#include <cstring>

namespace
{
constexpr RwUInt32 objectHint = rwMEMHINTDUR_OBJECT | rwID_MESHMODULE;
constexpr RwUInt32 scratchHint = rwMEMHINTDUR_TEMPORARY | rwID_MESHMODULE;

// What one run's stripping works on.
struct Run
{
    const RwMeshBuildTriangle* triangles; // m triangles of one material
    RwUInt32 m;
    RwMeshStripTriangle* nodes;
    RwMeshStripEdge* edgeStore; // room for 3m edges
    RwUInt32 numEdges;
    RwMeshStripEdge* edgeList; // newest first
    RwMeshStripEdge** hash;    // edges by direction, newest first in each chain
    RwUInt32 hashMask;
    // Indexed by degree, 0 to 3, and holding only unused triangles. A triangle must sit in the
    // bucket that matches its degree, as bucketRemove finds the list head through that value.
    RwMeshStripTriangle* buckets[4];
    RwFreeList* stripPool;
};

RwUInt32 hashOf(RwUInt16 a, RwUInt16 b, RwUInt32 mask)
{
    return ((static_cast<RwUInt32>(a) * 0x9e3779b1u) ^ (static_cast<RwUInt32>(b) * 0x85ebca77u)) &
           mask;
}

const RwUInt16* vertsOf(const Run& run, const RwMeshStripTriangle* t)
{
    return run.triangles[t->index].vertIndex;
}

// The most recently made edge from b to a that has no second triangle, or a
// new edge from a to b.
RwMeshStripEdge* findEdge(Run& run, RwMeshStripTriangle* t, RwUInt16 a, RwUInt16 b)
{
    // Looks under the reversed key, because two triangles of the same winding run along their
    // shared edge in opposite directions: after (0,1,2) has made 1->2, the triangle (2,1,3) asks
    // for 2->1 and finds it.
    for (RwMeshStripEdge* e = run.hash[hashOf(b, a, run.hashMask)]; e != nullptr; e = e->hashNext)
    {
        if (e->a == b && e->b == a && e->second == nullptr)
        {
            e->second = t;
            ++e->first->degree;
            ++t->degree;
            return e;
        }
    }
    // The store cannot run out: findEdge is called three times for a triangle and makes at most
    // one edge a call.
    RwMeshStripEdge* e = &run.edgeStore[run.numEdges++];
    *e = RwMeshStripEdge{a, b, t, nullptr, run.edgeList, nullptr};
    run.edgeList = e;
    RwMeshStripEdge*& chain = run.hash[hashOf(a, b, run.hashMask)];
    e->hashNext = chain;
    chain = e;
    return e;
}

void buildAdjacency(Run& run)
{
    for (RwUInt32 i = 0; i < run.m; ++i)
    {
        RwMeshStripTriangle* t = &run.nodes[i];
        *t = RwMeshStripTriangle{i, {nullptr, nullptr, nullptr}, nullptr, nullptr, 0, 0};
        const RwUInt16* v = run.triangles[i].vertIndex;
        t->edges[0] = findEdge(run, t, v[0], v[1]);
        t->edges[1] = findEdge(run, t, v[1], v[2]);
        t->edges[2] = findEdge(run, t, v[2], v[0]);
    }
}

void bucketPush(Run& run, RwMeshStripTriangle* t)
{
    RwMeshStripTriangle*& head = run.buckets[t->degree];
    t->prev = nullptr;
    t->next = head;
    if (head != nullptr) head->prev = t;
    head = t;
}

void bucketRemove(Run& run, RwMeshStripTriangle* t)
{
    // Without a prev the triangle is the head of its bucket. The degree must therefore change only
    // after the removal, or the wrong bucket's head would be replaced.
    if (t->prev != nullptr)
        t->prev->next = t->next;
    else
        run.buckets[t->degree] = t->next;
    if (t->next != nullptr) t->next->prev = t->prev;
    t->next = t->prev = nullptr;
}

// The unused triangle across an edge of t, if any.
RwMeshStripTriangle* neighbour(const RwMeshStripEdge* e, const RwMeshStripTriangle* t)
{
    // t itself is passed over because a triangle with a repeated corner can lie on both sides of
    // one edge: (4,4,7) makes 4->7 and then meets it again as 7->4.
    if (e->first != nullptr && e->first != t && !e->first->used) return e->first;
    if (e->second != nullptr && e->second != t && !e->second->used) return e->second;
    return nullptr;
}

void markUsed(Run& run, RwMeshStripTriangle* t)
{
    t->used = 1;
    bucketRemove(run, t);
    for (RwMeshStripEdge* e : t->edges)
    {
        RwMeshStripTriangle* n = neighbour(e, t);
        // The degree is an unsigned byte, so taking one from 0 would wrap to 255 and index outside
        // the four buckets.
        if (n == nullptr || n->degree == 0) continue;
        bucketRemove(run, n);
        --n->degree;
        bucketPush(run, n);
    }
}

// Does not check the capacity; callers size the strip for the worst case beforehand.
void append(RwMeshStrip* s, RwUInt16 index)
{
    s->indices[s->count++] = index;
}

bool joins(const RwMeshStripEdge* e, RwUInt16 x, RwUInt16 y)
{
    return (e->a == x && e->b == y) || (e->a == y && e->b == x);
}

// Grows the strip across e; the number of triangles it took.
RwUInt32 extend(Run& run, RwMeshStrip* s, RwMeshStripEdge* e)
{
    // The loop relies on the last two indices of s being the ends of e.
    RwUInt32 added = 0;
    for (;;)
    {
        RwMeshStripTriangle* n = nullptr;
        if (e->first != nullptr && !e->first->used)
            n = e->first;
        else if (e->second != nullptr && !e->second->used)
            n = e->second;
        if (n == nullptr) return added;
        ++added;
        markUsed(run, n);
        RwUInt32 i = 0;
        while (i < 2 && n->edges[i] != e)
            ++i;
        const RwMeshStripEdge* across = n->edges[(i + 1) % 3];
        // The corner of n that is not on e. For n = (5,6,7) entered through 5->6, the next edge is
        // 6->7 and w is 7; if another triangle made that edge it is stored as 7->6, so its a end
        // is taken.
        const RwUInt16 w = across->first == n ? across->b : across->a;
        const RwUInt16 last = s->indices[s->count - 1];
        RwMeshStripEdge* natural = nullptr;
        for (RwMeshStripEdge* ne : n->edges)
            if (joins(ne, last, w))
            {
                natural = ne;
                break;
            }
        // The plain step: a strip's next triangle uses its last two indices, so going on across
        // the edge from last to w costs one index.
        if (natural != nullptr && neighbour(natural, n) != nullptr)
        {
            append(s, w);
            e = natural;
            continue;
        }
        RwMeshStripEdge* alternative = nullptr;
        for (RwMeshStripEdge* ne : n->edges)
            if (ne != e && ne != natural)
            {
                alternative = ne;
                break;
            }
        // Turning the other way repeats an earlier index. A strip ending p, q becomes p, q, p, w:
        // (p,q,p) has no area, n follows one place later as q, p, w, which keeps its winding, and
        // the strip now ends on the edge p-w. This turn is taken at an even count only.
        if (alternative != nullptr && neighbour(alternative, n) != nullptr && s->count % 2 == 0)
        {
            append(s, s->indices[s->count - 2]);
            append(s, w);
            e = alternative;
            continue;
        }
        // A dead end, but n is already marked used and counted, so its last corner must still go
        // in.
        append(s, w);
        return added;
    }
}

RwMeshStrip* newStrip(RwFreeList* pool, RwUInt32 capacity)
{
    auto* s = static_cast<RwMeshStrip*>(RwFreeListAlloc(pool, scratchHint));
    if (s == nullptr) return nullptr;
    s->indices = static_cast<RwUInt16*>(
        RwMalloc(static_cast<std::size_t>(capacity) * sizeof(RwUInt16), objectHint));
    if (s->indices == nullptr)
    {
        RwFreeListFree(pool, s);
        return nullptr;
    }
    s->count = 0;
    s->capacity = capacity;
    s->next = nullptr;
    return s;
}

void freeStrip(RwFreeList* pool, RwMeshStrip* s)
{
    RwFree(s->indices);
    RwFreeListFree(pool, s);
}

void freeStrips(RwFreeList* pool, RwMeshStrip* list)
{
    while (list != nullptr)
    {
        RwMeshStrip* next = list->next;
        freeStrip(pool, list);
        list = next;
    }
}

// Strips one run; the strips newest first, or 0 when out of memory (ok false).
RwMeshStrip* stripRun(Run& run, bool& ok)
{
    ok = false;
    const RwUInt32 m = run.m;
    // Doubles from 16 to at least 4m slots, with a cap of 2^24, to keep the chains short: 10
    // triangles ask for 40 and get 64. A power of two is needed for hashMask to reach every slot.
    RwUInt32 hashSize = 16;
    while (hashSize < (1u << 24) && hashSize < 4ull * m)
        hashSize *= 2;
    run.nodes = static_cast<RwMeshStripTriangle*>(
        RwMalloc(static_cast<std::size_t>(m) * sizeof(RwMeshStripTriangle), scratchHint));
    run.edgeStore = static_cast<RwMeshStripEdge*>(
        RwMalloc(static_cast<std::size_t>(m) * 3 * sizeof(RwMeshStripEdge), scratchHint));
    run.hash =
        static_cast<RwMeshStripEdge**>(RwCalloc(hashSize, sizeof(RwMeshStripEdge*), scratchHint));
    run.hashMask = hashSize - 1;
    run.numEdges = 0;
    run.edgeList = nullptr;
    for (auto& b : run.buckets)
        b = nullptr;
    RwMeshStrip* strips = nullptr;
    RwMeshStrip* forward = nullptr;
    RwMeshStrip* backward = nullptr;
    // Leaves the strips made so far alone: they are the result, or are freed separately on
    // failure.
    auto release = [&]()
    {
        if (forward != nullptr) freeStrip(run.stripPool, forward);
        if (backward != nullptr) freeStrip(run.stripPool, backward);
        if (run.nodes != nullptr) RwFree(run.nodes);
        if (run.edgeStore != nullptr) RwFree(run.edgeStore);
        if (run.hash != nullptr) RwFree(run.hash);
    };
    if (run.nodes == nullptr || run.edgeStore == nullptr || run.hash == nullptr)
    {
        release();
        return nullptr;
    }
    // Must finish before the buckets are filled, since later triangles still raise the degree of
    // earlier ones.
    buildAdjacency(run);
    for (RwUInt32 i = 0; i < m; ++i)
        bucketPush(run, &run.nodes[i]);

    // Enough even if every step turns: forward takes 3 indices for the first triangle and 2 for
    // each other one, 2m + 1 in all. Backward takes 2 to start, 2 a triangle and 1 of padding,
    // again 2m + 1.
    forward = newStrip(run.stripPool, 2 * m + 2);
    backward = newStrip(run.stripPool, 2 * m + 2);
    if (forward == nullptr || backward == nullptr)
    {
        release();
        return nullptr;
    }

    RwUInt32 done = 0;
    while (done < m)
    {
        RwMeshStrip* made = nullptr;
        // Nothing unused lies next to a triangle of degree 0, so no neighbour's degree has to be
        // lowered and markUsed is not needed.
        if (RwMeshStripTriangle* t = run.buckets[0])
        {
            made = newStrip(run.stripPool, 3);
            if (made == nullptr) break;
            const RwUInt16* v = vertsOf(run, t);
            append(made, v[0]);
            append(made, v[1]);
            append(made, v[2]);
            t->used = 1;
            bucketRemove(run, t);
            ++done;
        }
        else
        {
            // Fewest neighbours first, so that triangles nearly cut off are used while a strip can
            // still reach them. One of these buckets is filled, because done < m leaves an unused
            // triangle and bucket 0 is empty.
            RwMeshStripTriangle* start = run.buckets[1] != nullptr   ? run.buckets[1]
                                         : run.buckets[2] != nullptr ? run.buckets[2]
                                                                     : run.buckets[3];
            const bool free0 = neighbour(start->edges[0], start) != nullptr;
            const bool free1 = neighbour(start->edges[1], start) != nullptr;
            const bool free2 = neighbour(start->edges[2], start) != nullptr;
            RwUInt32 u;
            // u rotates the corners so that the strip leaves across edge u + 1 and can later grow
            // backward across edge u. With edges 1 and 2 open, u = 1 turns (5,6,7) into 6, 7, 5,
            // going forward over 7-5 and back over 6-7. A single open edge is used for going
            // forward.
            if (free1 && free2)
                u = 1;
            else if (free0 && free2)
                u = 2;
            else if (free0 && free1)
                u = 0;
            else if (free0)
                u = 2;
            else if (free1)
                u = 0;
            else
                u = 1;
            const RwUInt16* v = vertsOf(run, start);
            forward->count = 0;
            append(forward, v[u]);
            append(forward, v[(u + 1) % 3]);
            append(forward, v[(u + 2) % 3]);
            markUsed(run, start);
            RwUInt32 added = 1 + extend(run, forward, start->edges[(u + 1) % 3]);
            RwMeshStripEdge* back = start->edges[u];
            // Asked only now, because the forward growth may have taken the triangle that lay
            // there.
            if (neighbour(back, start) != nullptr)
            {
                backward->count = 0;
                append(backward, forward->indices[1]);
                append(backward, forward->indices[0]);
                added += extend(run, backward, back);
                // What goes in front of forward must have an even length, or the forward triangles
                // would flip. For backward b, a, x the padding is a; with forward a, b, c the
                // result is a, x, a, b, c, and (a,b,c) starts at place 2.
                if (backward->count % 2 == 1)
                    append(backward, backward->indices[backward->count - 2]);
                made = newStrip(run.stripPool, backward->count - 2 + forward->count);
                if (made == nullptr) break;
                // Stops at 2 because forward already begins with the first two backward indices,
                // in the other order.
                for (RwUInt32 k = backward->count - 1; k >= 2; --k)
                    append(made, backward->indices[k]);
            }
            else
            {
                made = newStrip(run.stripPool, forward->count);
                if (made == nullptr) break;
            }
            std::memcpy(made->indices + made->count, forward->indices,
                        forward->count * sizeof(RwUInt16));
            made->count += forward->count;
            done += added;
        }
        made->next = strips;
        strips = made;
    }
    // A break leaves the loop before done counts the triangles just taken, so done < m here means
    // that a strip could not be allocated.
    if (done < m)
    {
        freeStrips(run.stripPool, strips);
        release();
        return nullptr;
    }
    release();
    ok = true;
    return strips;
}

RwMeshStrip* findStartingWith(RwMeshStrip* list, RwUInt16 index)
{
    for (RwMeshStrip* s = list; s != nullptr; s = s->next)
        if (s->indices[0] == index) return s;
    return nullptr;
}

// Joins the strips (newest first) into one; the list is consumed either way.
RwMeshStrip* joinStrips(RwFreeList* pool, RwMeshStrip* list)
{
    RwUInt64 room = 0;
    // A join adds at most 3 indices, so 6 for each strip is ample. The 64-bit sum lets the test
    // below see a total that is too large.
    for (RwMeshStrip* s = list; s != nullptr; s = s->next)
        room += s->count + 6;
    if (room > 0xffffffffu)
    {
        freeStrips(pool, list);
        return nullptr;
    }
    RwMeshStrip* out = newStrip(pool, static_cast<RwUInt32>(room));
    if (out == nullptr)
    {
        freeStrips(pool, list);
        return nullptr;
    }
    auto appendStrip = [&](const RwMeshStrip* s)
    {
        std::memcpy(out->indices + out->count, s->indices, s->count * sizeof(RwUInt16));
        out->count += s->count;
    };
    RwMeshStrip* first = list;
    list = list->next;
    appendStrip(first);
    freeStrip(pool, first);
    while (list != nullptr)
    {
        const RwUInt16 last = out->indices[out->count - 1];
        const RwUInt16 before = out->indices[out->count - 2];
        // A joined strip must begin at an even place, since every second triangle of a strip is
        // turned over. The three cases below get there by adding 0 or 1, 1 or 2, and 2 or 3
        // indices.
        const bool odd = out->count % 2 == 1;
        RwMeshStrip* s = findStartingWith(list, last);
        if (s != nullptr)
        {
            // With 5 indices ending in 9 and a strip 9, 4, 2, one more 9 makes 6 and the strip
            // starts at place 6. The triangles in between repeat a corner and have no area.
            if (odd) append(out, s->indices[0]);
        }
        else if ((s = findStartingWith(list, before)) != nullptr)
        {
            append(out, s->indices[0]);
            if (!odd) append(out, s->indices[0]);
        }
        else
        {
            s = list;
            append(out, last);
            append(out, s->indices[0]);
            if (odd) append(out, s->indices[0]);
        }
        appendStrip(s);
        RwMeshStrip** link = &list;
        while (*link != s)
            link = &(*link)->next;
        *link = s->next;
        freeStrip(pool, s);
    }
    return out;
}

struct RunMesh
{
    RwMeshStrip* strip;
    RwMaterial* material;
};
} // namespace

RwMeshHeader* RwMeshTriStripDefault(RwMeshBuildList* list, void* /*data*/)
{
    return RwMeshTriStripBuild(list);
}

RwMeshHeader* RwMeshTriStripBuild(RwMeshBuildList* list)
{
    const RwUInt32 n = list->count;
    RwMeshGlobals* globals = _rwMeshGetGlobals();
    if (n == 0 || globals == nullptr) return nullptr;
    RwMeshBuildTriangle** sorted = _rwMeshBuildListSort(list);
    if (sorted == nullptr) return nullptr;
    RwUInt32 numRuns = 0;
    for (RwUInt32 i = 0; i < n; ++i)
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) ++numRuns;
    if (numRuns > 0xffff)
    {
        RwFree(sorted);
        RwErrorRecord(rwWORLDERRORPLUGINID, rwERRWORLDBADDATA);
        return nullptr;
    }
    auto* runTriangles = static_cast<RwMeshBuildTriangle*>(
        RwMalloc(static_cast<std::size_t>(n) * sizeof(RwMeshBuildTriangle), scratchHint));
    auto* meshes = static_cast<RunMesh*>(RwCalloc(numRuns, sizeof(RunMesh), scratchHint));
    globals->stripPool = RwFreeListCreate(sizeof(RwMeshStrip), n / 10 + 5, 4,
                                          rwMEMHINTDUR_TEMPORARY | rwID_MESHMODULE);
    RwFreeList* pool = globals->stripPool;
    RwUInt32 built = 0;
    bool ok = runTriangles != nullptr && meshes != nullptr && pool != nullptr;
    for (RwUInt32 start = 0; ok && start < n;)
    {
        RwUInt32 end = start + 1;
        while (end < n && sorted[end]->material == sorted[start]->material)
            ++end;
        // sorted holds pointers, while stripRun needs the triangles of one run side by side and
        // numbered from 0.
        for (RwUInt32 i = start; i < end; ++i)
            runTriangles[i - start] = *sorted[i];
        Run run{};
        run.triangles = runTriangles;
        run.m = end - start;
        run.stripPool = pool;
        RwMeshStrip* strips = stripRun(run, ok);
        if (ok)
        {
            RwMeshStrip* joined = joinStrips(pool, strips);
            ok = joined != nullptr;
            meshes[built++] = RunMesh{joined, sorted[start]->material};
        }
        start = end;
    }

    RwMeshHeader* header = nullptr;
    RwUInt64 total = 0;
    // Added up in 64 bits, so that a total too large for the 32-bit totalIndices is noticed; it
    // ends as an out-of-memory error.
    for (RwUInt32 r = 0; ok && r < built; ++r)
        total += meshes[r].strip->count;
    if (ok && total <= 0xffffffffu)
        header = RwMeshHeaderAllocate(numRuns, static_cast<RwUInt32>(total));
    if (header != nullptr)
    {
        header->flags = rwMESHTRIANGLESTRIP;
        header->numMeshes = static_cast<RwUInt16>(numRuns);
        header->serialNum = _rwMeshNextSerialNum();
        header->totalIndices = static_cast<RwUInt32>(total);
        header->firstMeshOffset = 0;
        RwMesh* out = RwMeshHeaderGetMeshes(header);
        // The indices follow the mesh records in the same block, and each mesh's share starts
        // where the one before ends.
        auto* indices = reinterpret_cast<RwUInt16*>(out + numRuns);
        for (RwUInt32 r = 0; r < numRuns; ++r)
        {
            out[r].indices = indices;
            out[r].numIndices = meshes[r].strip->count;
            out[r].material = meshes[r].material;
            std::memcpy(indices, meshes[r].strip->indices,
                        meshes[r].strip->count * sizeof(RwUInt16));
            indices += meshes[r].strip->count;
        }
    }
    else
        RwErrorRecord(rwERRNOMEMORY);

    if (meshes != nullptr)
    {
        // Each index array is a heap block outside the pool, so the strips have to be freed one by
        // one before the pool goes.
        for (RwUInt32 r = 0; r < built; ++r)
            if (meshes[r].strip != nullptr) freeStrip(pool, meshes[r].strip);
        RwFree(meshes);
    }
    if (pool != nullptr) RwFreeListDestroy(pool);
    globals->stripPool = nullptr;
    if (runTriangles != nullptr) RwFree(runTriangles);
    RwFree(sorted);
    return header;
}
