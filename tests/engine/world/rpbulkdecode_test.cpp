// The readers' bulk decoders and the counting sort of the mesh build, against
// plain scalar references kept here: whatever path a reader takes, the
// objects it reads are the same to the byte.
#include "engine/world/rpbulkdecode.h"

#include "engine/core/rwpipeline.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "engine/world/rpworldstream.h"
#include "tests/support/enginefixture.h"
#include "tests/support/chunkbytes.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/samples.h"
#include "tools/databuilder/worldfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<RwUInt8>;

using chunkbytes::put32;

// Counts that leave every remainder of the vector loops, and the values on
// either side of each limit.
const RwUInt32 counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 257};

// Checks the narrowing of 32-bit indices to 16 bits: the call succeeds when each value lies below
// the limit and fails when one does not. Values are drawn under the limit first, then one entry at
// a time is spoiled.
TEST(BulkDecode, IndicesMatchTheScalarConversionAndRefuseAnyIndexAtTheLimit)
{
    std::mt19937 random(7);
    // The limits 0x8000 and 0x8001 put the largest valid index at 0x7fff and 0x8000, on either
    // side of a 16-bit sign bit. With 0x10000 the largest is 0xffff, the last value the output can
    // hold.
    for (RwUInt32 limit : {1u, 2u, 300u, 0x8000u, 0x8001u, 0xffffu, 0x10000u})
        for (RwUInt32 count : counts)
        {
            SCOPED_TRACE(testing::Message() << "limit " << limit << ", count " << count);
            std::vector<RwUInt32> values(count);
            for (RwUInt32& v : values)
                v = random() % limit;
            // The largest valid index is planted because a random draw under a high limit would
            // seldom hit it. The test on count also keeps the modulo from dividing by zero.
            if (count > 0) values[random() % count] = limit - 1;
            Bytes in;
            for (RwUInt32 v : values)
                put32(in, v);
            // The extra element holds a marker that the decoder must leave alone, and it gives the
            // zero-count case a real buffer to point at.
            std::vector<RwUInt16> out(count + 1, 0xabcd);
            ASSERT_TRUE(_rwDecodeIndices(in.data(), out.data(), count, limit));
            for (RwUInt32 i = 0; i < count; ++i)
                ASSERT_EQ(out[i], values[i]) << i;
            EXPECT_EQ(out[count], 0xabcd); // nothing written past the end

            // One index too large, at every place and of every size that
            // would pass a signed, a 16-bit or an off-by-one comparison.
            for (RwUInt32 bad : {limit, limit + 1, 0x10000u, 0x10000u + limit - 1, 0x7fffffffu,
                                 0x80000000u, 0xffffffffu})
                for (RwUInt32 at = 0; at < count; ++at)
                {
                    // A fresh copy is spoiled on each turn, so exactly one index is out of range
                    // and a refusal can be blamed on that position alone.
                    Bytes wrong = in;
                    // The bad value is laid down low byte first over entry `at`. With limit 300,
                    // the value 0x10000 + 299 is 0x1012b; cut to 16 bits it would be 0x012b, which
                    // is 299 and valid, so the upper half has to be tested before it is dropped.
                    for (int k = 0; k < 4; ++k)
                        wrong[4 * at + k] = static_cast<RwUInt8>(bad >> (8 * k));
                    ASSERT_FALSE(_rwDecodeIndices(wrong.data(), out.data(), count, limit))
                        << "index " << bad << " at " << at;
                }
        }
    RwUInt16 out[2];
    const RwUInt8 zero[4] = {};
    // With a limit of 0 even index 0 is too large, so one entry is refused. With no entries there
    // is nothing to refuse, and the same limit succeeds.
    EXPECT_FALSE(_rwDecodeIndices(zero, out, 1, 0));
    EXPECT_TRUE(_rwDecodeIndices(zero, out, 0, 0));
}

// Checks the two triangle layouts against one expected array, along with the largest vertex and
// material index each decoder returns. Both layouts are packed from the same triangles, so a
// single reference serves for both.
TEST(BulkDecode, TrianglesMatchTheScalarUnpackingWithTheirLargestIndices)
{
    std::mt19937 random(11);
    for (RwUInt32 count : counts)
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE(testing::Message() << "count " << count << ", round " << round);
            Bytes geometryBytes, sectorBytes;
            std::vector<RwTriangle> expected(count);
            // The maxima start at zero, so for an empty array the decoders are expected to return
            // zero for both.
            RwTriangleMaxima most{0, 0};
            for (RwTriangle& t : expected)
            {
                // Values on both sides of the sign bit of a 16-bit lane.
                auto pick = [&] {
                    // Rounds 0 to 2 draw from the full 16-bit range and round 3 from 0xfffd to
                    // 0xffff. Read as signed numbers those last are -3 to -1, so a signed maximum
                    // that started from zero would miss them.
                    return static_cast<RwUInt16>(round == 3 ? 0xffff - random() % 3
                                                            : random() % 0x10000);
                };
                // Calls inside a braced list run from left to right, so the random draws fall on
                // the same members in each run with this seed.
                t = RwTriangle{{pick(), pick(), pick()}, pick()};
                most.vertex =
                    std::max({most.vertex, t.vertIndex[0], t.vertIndex[1], t.vertIndex[2]});
                most.material = std::max(most.material, t.matIndex);
                // A geometry stores the first vertex of each pair in the upper half. Vertices 1,
                // 2, 3 with material 4 become the words 0x00010002 and 0x00030004.
                put32(geometryBytes,
                      (static_cast<RwUInt32>(t.vertIndex[0]) << 16) | t.vertIndex[1]);
                put32(geometryBytes, (static_cast<RwUInt32>(t.vertIndex[2]) << 16) | t.matIndex);
                // A sector stores the pairs the other way round: the same triangle becomes
                // 0x00020001 and 0x00040003. Taken from the low half up, that is the member order
                // of RwTriangle.
                put32(sectorBytes, (static_cast<RwUInt32>(t.vertIndex[1]) << 16) | t.vertIndex[0]);
                put32(sectorBytes, (static_cast<RwUInt32>(t.matIndex) << 16) | t.vertIndex[2]);
            }
            for (int kind = 0; kind < 2; ++kind)
            {
                // One spare triangle follows the output. Its material index of 4 must survive,
                // which shows that the decoder stopped at count.
                std::vector<RwTriangle> out(count + 1, RwTriangle{{1, 2, 3}, 4});
                const RwTriangleMaxima got =
                    kind == 0 ? _rwDecodeGeometryTriangles(geometryBytes.data(), out.data(), count)
                              : _rwDecodeSectorTriangles(sectorBytes.data(), out.data(), count);
                // A byte comparison fits here because a triangle is four 16-bit values, with no
                // padding to differ.
                for (RwUInt32 i = 0; i < count; ++i)
                    ASSERT_EQ(std::memcmp(&out[i], &expected[i], sizeof(RwTriangle)), 0)
                        << (kind == 0 ? "geometry" : "sector") << " triangle " << i;
                EXPECT_EQ(out[count].matIndex, 4);
                EXPECT_EQ(got.vertex, most.vertex);
                EXPECT_EQ(got.material, most.material);
                // The separate scan over finished triangles must find the same maxima as the
                // decoders gather while they unpack.
                const RwTriangleMaxima again = _rwTriangleMaxima(expected.data(), count);
                EXPECT_EQ(again.vertex, most.vertex);
                EXPECT_EQ(again.material, most.material);
            }
        }
}

// The order of the mesh build as two stable sorts give it: the triangles
// grouped by material, the groups ordered by alpha class, raster, pipeline
// and texture keys of their first triangle, their lowest list index and the
// material's address; each group in the list's order.
std::vector<const RwMeshBuildTriangle*> referenceOrder(const RwMeshBuildList* list)
{
    // The sort keys are packed into two integers, so comparing `high` and then `low` compares five
    // criteria in order of weight.
    struct Entry
    {
        const RwMeshBuildTriangle* t;
        RwUInt64 high = 0, low = 0;
    };
    // Class 0 sorts before class 1. A material is class 1 when its own alpha is below 255 or its
    // raster's pixel format carries alpha. A null material, or an opaque one whose texture is
    // missing or has no raster, stays in class 0.
    auto alphaClass = [](const RwMaterial* m) -> RwUInt64
    {
        if (m == nullptr) return 0;
        if (m->color.alpha < 255) return 1;
        if (m->texture != nullptr && m->texture->raster != nullptr)
        {
            const RwInt32 f = RwRasterGetFormat(m->texture->raster) & rwRASTERFORMATPIXELFORMATMASK;
            if (f == rwRASTERFORMAT1555 || f == rwRASTERFORMAT4444 || f == rwRASTERFORMAT8888)
                return 1;
        }
        return 0;
    };
    auto address = [](const RwMeshBuildTriangle* t)
    { return reinterpret_cast<std::uintptr_t>(t->material); };
    std::vector<Entry> e;
    for (RwUInt32 i = 0; i < list->count; ++i)
        e.push_back(Entry{&list->triangles[i]});
    // Sorting by address brings the triangles of one material together. The sort must be stable:
    // the group's first entry then is its first triangle in the list, and the loop below takes the
    // group's keys from it.
    std::stable_sort(e.begin(), e.end(),
                     [&](const Entry& a, const Entry& b) { return address(a.t) < address(b.t); });
    for (std::size_t s = 0; s < e.size();)
    {
        std::size_t end = s;
        // Starts at the largest 16-bit value, so the first index in the group can only keep or
        // lower it.
        RwUInt16 lowest = 0xffff;
        while (end < e.size() && e[end].t->material == e[s].t->material)
            lowest = std::min(lowest, e[end++].t->matIndex);
        // Later triangles of the group may carry other keys. Those are ignored, because a group
        // moves as a whole and needs one position.
        const RwMeshBuildTriangle* f = e[s].t;
        for (std::size_t i = s; i < end; ++i)
        {
            // The alpha class sits above bit 32, the raster key in bits 16 to 31 and the pipeline
            // key in the low 16. Class 1, raster key 2 and pipeline key 1 give 0x100020001, so a
            // change of class outweighs any raster key.
            e[i].high = (alphaClass(f->material) << 32) |
                        (static_cast<RwUInt64>(f->rasterKey) << 16) | f->pipelineKey;
            // The texture key outweighs the lowest list index: texture key 2 with lowest index 5
            // gives 0x20005.
            e[i].low = (static_cast<RwUInt64>(f->textureKey) << 16) | lowest;
        }
        s = end;
    }
    // Triangles of one material now compare equal in all three tests, so stability keeps them in
    // list order. The address test at the end keeps two materials with equal keys from being mixed
    // together.
    std::stable_sort(e.begin(), e.end(),
                     [&](const Entry& a, const Entry& b)
                     {
                         if (a.high != b.high) return a.high < b.high;
                         if (a.low != b.low) return a.low < b.low;
                         return address(a.t) < address(b.t);
                     });
    std::vector<const RwMeshBuildTriangle*> order;
    for (const Entry& x : e)
        order.push_back(x.t);
    return order;
}

// Registers the world plugin through the engine fixture's hook. The tests on this fixture create
// their own materials, lists and meshes and release them before they end.
class MeshBuildOrder : public StartedEngine
{
protected:
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }
};

// Compares pointers and not contents, so two triangles with equal keys still have to come out in
// the right order.
TEST_F(MeshBuildOrder, CountingSortGivesTheOrderOfTheStableSorts)
{
    std::vector<RwMaterial*> materials;
    for (int i = 0; i < 6; ++i)
    {
        RwMaterial* m = RwMaterialCreate();
        ASSERT_NE(m, nullptr);
        // Materials 0 and 3 get alpha 128 and so class 1. The other four have alpha 255 and no
        // texture, which leaves them in class 0.
        m->color.alpha = i % 3 == 0 ? 128 : 255; // both alpha classes
        materials.push_back(m);
    }
    std::mt19937 random(3);
    struct Case
    {
        const char* name;
        // When true, the material follows from the list index. When false, it is drawn separately
        // for each triangle, so one index can occur under several materials while the keys still
        // go with the index.
        bool oneMaterialPerIndex; // as geometries' and sectors' lists are
        int indices;
    };
    // There are six materials, so 24 indices must repeat some of them. That is where a group's
    // lowest index and its first triangle's keys can come from different indices.
    const Case cases[] = {
        {"one index per material", true, 6},
        {"a material at several indices", true, 24},
        {"an index naming several materials", false, 4},
    };
    for (const Case& c : cases)
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            // Each list index stands for one material and keys of its own;
            // keys vary among a material's indices too.
            std::vector<RwMaterial*> materialOf(static_cast<std::size_t>(c.indices));
            // Three keys per index lie side by side, so index 2 uses elements 6, 7 and 8.
            std::vector<RwUInt16> keyOf(3 * materialOf.size());
            for (std::size_t k = 0; k < materialOf.size(); ++k)
            {
                materialOf[k] = materials[random() % materials.size()];
                // Keys of only 0, 1 or 2 make ties frequent, which pushes the decision down to the
                // later criteria.
                for (int j = 0; j < 3; ++j)
                    keyOf[3 * k + j] = static_cast<RwUInt16>(random() % 3);
            }
            const RwUInt32 n = 1 + random() % 300;
            RwMeshBuildList* list = RwMeshBuildListCreate(n);
            ASSERT_NE(list, nullptr);
            for (RwUInt32 i = 0; i < n; ++i)
            {
                const auto k = static_cast<RwUInt16>(random() % materialOf.size());
                RwMaterial* m =
                    c.oneMaterialPerIndex ? materialOf[k] : materials[random() % materials.size()];
                // The last three arguments are the texture, raster and pipeline keys, in that
                // order. The sort weighs them differently: raster first, then pipeline, then
                // texture.
                ASSERT_NE(RwMeshBuildListAddTriangle(list, m, static_cast<RwUInt16>(i), 0, 1, k,
                                                     keyOf[3 * k], keyOf[3 * k + 1],
                                                     keyOf[3 * k + 2]),
                          nullptr);
            }
            // The reference order holds pointers into the list's own triangles, so the list has to
            // live until the comparison is done.
            const std::vector<const RwMeshBuildTriangle*> expected = referenceOrder(list);
            // The result is a separate array of pointers, released with RwFree, while the
            // triangles it points at go with the list.
            RwMeshBuildTriangle** sorted = _rwMeshBuildListSort(list);
            ASSERT_NE(sorted, nullptr);
            for (RwUInt32 i = 0; i < n; ++i)
                ASSERT_EQ(sorted[i], expected[i]) << "place " << i;
            RwFree(sorted);
            RwMeshBuildListDestroy(list);
        }
    for (RwMaterial* m : materials)
        RwMaterialDestroy(m);
}

// What a read object holds, flattened: counts, arrays and meshes (each mesh's
// material by its list index).
void describeMeshes(const RwMeshHeader* h, const RwMaterialList* list, Bytes& out)
{
    // A missing header leaves a marker word, so an object without meshes cannot be described like
    // one whose header is empty.
    if (h == nullptr)
    {
        put32(out, 0xdeadbeef);
        return;
    }
    // The header's serial number is left out, so two headers built at different times can still
    // compare equal.
    put32(out, h->flags);
    put32(out, h->numMeshes);
    put32(out, h->totalIndices);
    const RwMesh* meshes = RwMeshHeaderGetMeshes(h);
    for (RwUInt32 m = 0; m < h->numMeshes; ++m)
    {
        put32(out, meshes[m].numIndices);
        // Two reads create different material objects, so the pointer itself cannot be compared.
        // The position in the object's own list can.
        put32(out,
              static_cast<RwUInt32>(RwMaterialListFindMaterialIndex(list, meshes[m].material)));
        for (RwUInt32 i = 0; i < meshes[m].numIndices; ++i)
            put32(out, meshes[m].indices[i]);
    }
}

// Appends raw bytes and adds nothing for a null pointer. An object that lacks an array therefore
// gets a shorter description than one whose array is full of zeros.
void append(Bytes& out, const void* data, std::size_t bytes)
{
    const auto* b = static_cast<const RwUInt8*>(data);
    if (data != nullptr) out.insert(out.end(), b, b + bytes);
}

// Materials enter by their number only, while vertex data and meshes enter in full. The counts
// come first, so a difference in size shows up ahead of the arrays.
void describeGeometry(const RwGeometry* g, Bytes& out)
{
    const auto nv = static_cast<std::size_t>(g->numVertices);
    put32(out, g->flags);
    put32(out, static_cast<RwUInt32>(g->numVertices));
    put32(out, static_cast<RwUInt32>(g->numTriangles));
    put32(out, static_cast<RwUInt32>(g->matList.numMaterials));
    // Sizes are fixed per element: 8 bytes for a triangle, 4 for a colour, 8 for a coordinate pair
    // and 12 for a position or normal.
    append(out, g->triangles, 8 * static_cast<std::size_t>(g->numTriangles));
    append(out, g->preLitColors, 4 * nv);
    for (RwInt32 s = 0; s < g->numTexCoordSets; ++s)
        append(out, g->texCoords[s], 8 * nv);
    for (RwInt32 m = 0; m < g->numMorphTargets; ++m)
    {
        append(out, &g->morphTargets[m].boundingSphere, sizeof(RwBoundingSphere));
        append(out, g->morphTargets[m].verts, 12 * nv);
        append(out, g->morphTargets[m].normals, 12 * nv);
    }
    describeMeshes(g->meshHeader, &g->matList, out);
}

// Carries two values through the single data pointer of the sector callback, which captures
// nothing and so can be passed as a plain function. The world is needed because the coordinate set
// count and the material list belong to it and not to a sector.
struct WorldWalk
{
    const RwWorld* world;
    Bytes* out;
};

void describeWorld(RwWorld* w, Bytes& out)
{
    put32(out, w->flags);
    put32(out, static_cast<RwUInt32>(w->matList.numMaterials));
    WorldWalk walk{w, &out};
    RwWorldForAllSectors(
        w,
        [](RwWorldSector* s, void* data) -> RwWorldSector*
        {
            auto* k = static_cast<WorldWalk*>(data);
            Bytes& o = *k->out;
            const std::size_t nv = s->numVertices;
            put32(o, s->numVertices);
            put32(o, s->numTriangles);
            // A sector's triangles count their materials from this base, so the same triangle
            // bytes mean other materials when the base differs.
            put32(o, s->matListWindowBase);
            append(o, s->triangles, 8 * static_cast<std::size_t>(s->numTriangles));
            append(o, s->vertices, 12 * nv);
            // Sector normals are packed into 4 bytes each, unlike the 12-byte normals of a
            // geometry.
            append(o, s->normals, 4 * nv);
            append(o, s->preLitColors, 4 * nv);
            for (RwInt32 t = 0; t < k->world->numTexCoordSets; ++t)
                append(o, s->texCoords[t], 8 * nv);
            // Meshes are looked up in the world's whole list and not in the sector's window, so
            // the described index is relative to entry 0.
            describeMeshes(s->meshHeader, &k->world->matList, o);
            return s;
        },
        &walk);
}

// A stream over callbacks knows neither where its bytes are nor how many are
// left: the readers take their staged, one-piece-at-a-time path on it.
struct Source
{
    const Bytes* bytes;
    // The position stays at or below the size, because both callbacks move it by no more than what
    // is left. The subtractions below rely on that to avoid wrapping round.
    std::size_t at;
};

// The caller supplies the records by reference because the callbacks reach `source` through a
// pointer while the stream is read. They must outlive the stream.
RwStream* openStream(const Bytes& bytes, bool memory, RwMemory& record, Source& source,
                     RwStreamCustom& custom)
{
    if (memory)
    {
        // The record takes a writable pointer, hence the cast. The stream is opened for reading.
        record = RwMemory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
        return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &record);
    }
    source = Source{&bytes, 0};
    custom = RwStreamCustom{[](void*) -> RwBool { return 1; },
                            [](void* data, void* buffer, RwUInt32 length) -> RwUInt32
                            {
                                auto* s = static_cast<Source*>(data);
                                // A read past the end is cut short: with 10 bytes left, a request
                                // for 16 copies 10 and returns 10.
                                const std::size_t n =
                                    std::min<std::size_t>(length, s->bytes->size() - s->at);
                                std::memcpy(buffer, s->bytes->data() + s->at, n);
                                s->at += n;
                                return static_cast<RwUInt32>(n);
                            },
                            nullptr,
                            [](void* data, RwUInt32 length) -> RwBool
                            {
                                auto* s = static_cast<Source*>(data);
                                // A skip is done in full or refused: with 10 bytes left, a skip of
                                // 16 returns 0 and leaves the position where it was.
                                if (length > s->bytes->size() - s->at) return 0;
                                s->at += length;
                                return 1;
                            },
                            &source};
    return RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
}

// Reads `bytes` with `read` from memory and from callbacks; the two objects,
// described, must agree, and neither may be missing.
template <class Read, class Describe>
Bytes readBothWays(const Bytes& bytes, Read read, Describe describe)
{
    // Element 0 holds the description read through callbacks and element 1 the one read from
    // memory.
    Bytes described[2];
    for (int memory = 0; memory < 2; ++memory)
    {
        RwMemory record{};
        Source source{};
        RwStreamCustom custom{};
        RwStream* stream = openStream(bytes, memory != 0, record, source, custom);
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) return {};
        const bool ok = read(stream, described[memory]);
        // Closing takes the record of the stream's own kind. The cast gives both arms of the
        // conditional the same pointer type.
        RwStreamClose(stream, memory != 0 ? static_cast<void*>(&record) : &custom);
        EXPECT_TRUE(ok) << (memory != 0 ? "from memory" : "through callbacks");
    }
    // Two failed reads would leave two empty descriptions that agree, so emptiness is ruled out
    // separately.
    EXPECT_FALSE(described[1].empty());
    // Comparing to a bool first keeps a failure from printing both byte arrays in full.
    EXPECT_TRUE(described[0] == described[1]) << "the two reads differ";
    (void)describe;
    return described[1];
}

class ReadersAgree : public StartedEngine
{
protected:
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }
    // Asks for an arena of 4 << 20 bytes, which is 4,194,304.
    RwUInt32 arenaSize() const override { return 4 << 20; }

    // The builder's models name the sample textures, found when read.
    void SetUp() override
    {
        // The engine has to be running before textures can be made, and the dictionary has to be
        // current before a model that names its textures is read.
        StartedEngine::SetUp();
        textures_ = databuilder::BuildSampleTextures();
        ASSERT_NE(textures_, nullptr);
        RwTexDictionarySetCurrent(textures_);
    }
    void TearDown() override
    {
        // The current dictionary is cleared before it is destroyed, so nothing can look up a name
        // in freed memory. The engine stops last. The null test matters because TearDown also runs
        // when SetUp has failed.
        RwTexDictionarySetCurrent(nullptr);
        if (textures_ != nullptr) RwTexDictionaryDestroy(textures_);
        StartedEngine::TearDown();
    }
    RwTexDictionary* textures_ = nullptr;

    // Describes the geometries in the order the clump lists its atomics, so a reader that reversed
    // that order would fail the comparison. Frames are not described.
    static void describeClump(RwClump* clump, Bytes& out)
    {
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* a, void* data) -> RwAtomic*
            {
                describeGeometry(RwAtomicGetGeometry(a), *static_cast<Bytes*>(data));
                return a;
            },
            &out);
    }

    // Finds the clump chunk first, because the read function expects the stream to stand at its
    // contents. The clump is destroyed once described, and only the bytes are carried over to the
    // comparison.
    static bool readClump(RwStream* s, Bytes& out)
    {
        if (!RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr)) return false;
        RwClump* clump = RwClumpStreamRead(s);
        if (clump == nullptr) return false;
        describeClump(clump, out);
        RwClumpDestroy(clump);
        return true;
    }

    static bool readWorld(RwStream* s, Bytes& out)
    {
        if (!RwStreamFindChunk(s, rwID_WORLD, nullptr, nullptr)) return false;
        RwWorld* world = RwWorldStreamRead(s);
        if (world == nullptr) return false;
        describeWorld(world, out);
        RwWorldDestroy(world);
        return true;
    }
};

TEST_F(ReadersAgree, BuildersModelsReadBackAsTheyWereWrittenWithOrWithoutTheirMeshes)
{
    RwClump* clump = databuilder::BuildGridModel(3, 3, 3000);
    ASSERT_NE(clump, nullptr);
    std::string error;
    const Bytes withMeshes = databuilder::WriteModel(clump, error, true);
    const Bytes withoutMeshes = databuilder::WriteModel(clump, error, false);
    Bytes original;
    // The description is taken before the clump is destroyed and includes its meshes. The file
    // written without meshes must lead the reader to build the same ones.
    describeClump(clump, original);
    RwClumpDestroy(clump);
    ASSERT_FALSE(withMeshes.empty()) << error;
    ASSERT_FALSE(withoutMeshes.empty()) << error;

    for (const Bytes* file : {&withMeshes, &withoutMeshes})
    {
        const Bytes read = readBothWays(
            *file, [&](RwStream* s, Bytes& out) { return readClump(s, out); }, nullptr);
        // The memory read and the callback read have already been compared with each other, so
        // comparing one of them with the original covers both.
        EXPECT_TRUE(read == original) << (file == &withMeshes ? "with" : "without") << " meshes";
    }
}

TEST_F(ReadersAgree, BuildersWorldsReadTheSameFromMemoryWithOrWithoutTheirMeshes)
{
    std::string error;
    Bytes described[2];
    for (int meshes = 0; meshes < 2; ++meshes)
    {
        const Bytes file =
            databuilder::WriteWorld(databuilder::GridWorld(4, 2000, meshes != 0), error);
        ASSERT_FALSE(file.empty()) << error;
        // The two ways of reading this one file are compared inside the call.
        described[meshes] = readBothWays(
            file, [](RwStream* s, Bytes& out) { return readWorld(s, out); }, nullptr);
    }
}

// Random valid models: geometries of random triangles over several materials
// (some standing at several list entries), written by the engine with and
// without their meshes.
TEST_F(ReadersAgree, RandomGeometriesReadTheSameFromMemory)
{
    std::mt19937 random(5);
    std::vector<RwMaterial*> materials;
    for (int i = 0; i < 4; ++i)
    {
        RwMaterial* m = RwMaterialCreate();
        ASSERT_NE(m, nullptr);
        // Material 2 alone has alpha below 255, so the meshes built from these lists can fall into
        // both alpha classes.
        m->color = RwColorRGBA{static_cast<RwUInt8>(40 * i), 90, 200,
                               i == 2 ? RwUInt8{100} : RwUInt8{255}};
        materials.push_back(m);
    }
    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const RwInt32 nv = 3 + static_cast<RwInt32>(random() % 900);
        // Zero triangles is a possible draw, so geometries without any triangles are covered too.
        const RwInt32 nt = static_cast<RwInt32>(random() % 700);
        // Odd rounds add colours and texture coordinates. Even rounds do not ask for them, which
        // is why the fill below tests those arrays for null.
        const RwUInt32 format = rwGEOMETRYPOSITIONS | rwGEOMETRYNORMALS |
                                (round % 2 ? rwGEOMETRYPRELIT | rwGEOMETRYTEXTURED : 0u);
        RwGeometry* g = RwGeometryCreate(nv, nt, format);
        ASSERT_NE(g, nullptr);
        // One to six entries are drawn from four materials, so five or six entries must repeat at
        // least one.
        const int entries = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < entries; ++e)
            ASSERT_GE(
                RwMaterialListAppendMaterial(&g->matList, materials[random() % materials.size()]),
                0);
        for (RwInt32 t = 0; t < nt; ++t)
        {
            RwTriangle& tri = g->triangles[t];
            for (RwUInt16& v : tri.vertIndex)
                v = static_cast<RwUInt16>(random() % static_cast<RwUInt32>(nv));
            // The extremes of both ranges appear.
            if (t == 0) tri.vertIndex[1] = static_cast<RwUInt16>(nv - 1);
            // Triangle 1 names the last entry, as triangle 0 names the last vertex. Both lie one
            // below the reader's limit and have to be accepted.
            tri.matIndex = static_cast<RwUInt16>(t == 1 ? entries - 1 : random() % entries);
        }
        RwMorphTarget& target = g->morphTargets[0];
        for (RwInt32 v = 0; v < nv; ++v)
        {
            target.verts[v] = RwV3d{float(random() % 100), float(random() % 100), float(v)};
            target.normals[v] = RwV3d{0, 1, 0};
            if (g->preLitColors != nullptr)
                g->preLitColors[v] = RwColorRGBA{RwUInt8(v), RwUInt8(v >> 8), 7, 255};
            if (g->texCoords[0] != nullptr) g->texCoords[0][v] = RwTexCoords{float(v), 0.5f};
        }
        // Unlocking builds the mesh header from the triangles, so it has to come after they are
        // filled and before anything is written.
        ASSERT_NE(RwGeometryUnlock(g), nullptr);
        Bytes files[2];
        for (int meshes = 0; meshes < 2; ++meshes)
        {
            // The header is taken off the geometry for the first write only and put back
            // afterwards. The description and the destruction further down both need it in place.
            RwMeshHeader* kept = g->meshHeader;
            if (meshes == 0) g->meshHeader = nullptr; // written without its meshes
            RwMemory memory{};
            // Opened without a record, the write stream grows its own buffer. Closing hands that
            // buffer over in `memory`, and after the copy it must be released with RwFree.
            RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
            ASSERT_NE(out, nullptr);
            ASSERT_NE(RwGeometryStreamWrite(g, out), nullptr);
            RwStreamClose(out, &memory);
            g->meshHeader = kept;
            files[meshes].assign(memory.start, memory.start + memory.length);
            RwFree(memory.start);
        }
        Bytes original;
        describeGeometry(g, original);
        RwGeometryDestroy(g);
        for (int meshes = 0; meshes < 2; ++meshes)
        {
            const Bytes read = readBothWays(
                files[meshes],
                [](RwStream* s, Bytes& o)
                {
                    if (!RwStreamFindChunk(s, rwID_GEOMETRY, nullptr, nullptr)) return false;
                    RwGeometry* r = RwGeometryStreamRead(s);
                    if (r == nullptr) return false;
                    describeGeometry(r, o);
                    RwGeometryDestroy(r);
                    return true;
                },
                nullptr);
            EXPECT_TRUE(read == original) << (meshes ? "with" : "without") << " meshes";
        }
    }
    for (RwMaterial* m : materials)
        RwMaterialDestroy(m);
}

// Random valid worlds: sectors of random triangles over the world's
// materials, each sector's window at a random base.
TEST_F(ReadersAgree, RandomWorldsReadTheSameFromMemory)
{
    std::mt19937 random(9);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        databuilder::WorldDescription d;
        d.flags = rwGEOMETRYPOSITIONS | rwGEOMETRYNORMALS | rwGEOMETRYPRELIT | rwGEOMETRYTEXTURED;
        // The upper corner comes first. The vertices reach at most 30.9 in x and 9 in y and z,
        // well inside the box.
        d.box = RwBBox{{100, 100, 100}, {-100, -100, -100}};
        const int numMaterials = 1 + static_cast<int>(random() % 5);
        for (int m = 0; m < numMaterials; ++m)
            d.materials.push_back(databuilder::WorldMaterial{
                RwColorRGBA{RwUInt8(50 * m), 20, 30, m == 1 ? RwUInt8{60} : RwUInt8{255}}, ""});
        const int sectors = 1 + static_cast<int>(random() % 4);
        std::vector<RwReal> splits;
        for (int s = 0; s < sectors; ++s)
        {
            databuilder::WorldSectorData sector;
            const int nv = 3 + static_cast<int>(random() % 500);
            for (int v = 0; v < nv; ++v)
            {
                // Sector s keeps its x values between 10s and 10s + 0.9, so neighbours do not
                // overlap and a split at 10s lies between them.
                sector.vertices.push_back(RwV3d{float(s * 10) + float(random() % 10) / 10.0f,
                                                float(random() % 10), float(random() % 10)});
                sector.normals.push_back(RwV3d{0, 0, 1});
                sector.preLit.push_back(RwColorRGBA{RwUInt8(v), 1, 2, 255});
                sector.texCoords.push_back(RwTexCoords{float(v), 1});
            }
            const int nt = static_cast<int>(random() % 400);
            // The first triangle names the last vertex and the last material, the largest values
            // the reader may accept. A sector may also draw no triangles at all.
            for (int t = 0; t < nt; ++t)
                sector.triangles.push_back(
                    RwTriangle{{RwUInt16(random() % nv), RwUInt16(t == 0 ? nv - 1 : random() % nv),
                                RwUInt16(random() % nv)},
                               RwUInt16(t == 0 ? numMaterials - 1 : random() % numMaterials)});
            d.sectors.push_back(sector);
            // There is one split fewer than there are sectors: three sectors give the splits 10
            // and 20.
            if (s > 0) splits.push_back(float(s * 10));
        }
        d.nodes = databuilder::SplitAlong(0, splits);
        Bytes described[2];
        for (int meshes = 0; meshes < 2; ++meshes)
        {
            // The description stays the same for both files and only the presence of mesh chunks
            // changes.
            d.meshChunks = meshes != 0;
            std::string error;
            const Bytes file = databuilder::WriteWorld(d, error);
            ASSERT_FALSE(file.empty()) << error;
            described[meshes] = readBothWays(
                file, [](RwStream* s, Bytes& out) { return readWorld(s, out); }, nullptr);
        }
    }
}
} // namespace

namespace
{
// Spreading as passes give it: each pass takes, in order, every triangle left
// that shares no vertex with one the pass took before it.
std::vector<RwUInt16> referenceSpread(std::vector<RwUInt16> indices)
{
    // For triangles (0,1,2), (1,2,3) and (4,5,6) the first pass takes the first and third, and the
    // second pass takes the one left over. Each pass starts with nothing marked and so takes at
    // least its first triangle, which means the loop ends.
    std::vector<RwUInt16> out;
    while (!indices.empty())
    {
        // One flag for each possible 16-bit index, cleared at the start of each pass.
        std::vector<bool> marked(0x10000, false);
        std::vector<RwUInt16> kept;
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            const RwUInt16* v = &indices[t];
            // The three corners are tested before any is marked, so a triangle that repeats a
            // vertex can still be taken. A triangle passed over marks nothing and does not block
            // later ones that share vertices only with it.
            if (!marked[v[0]] && !marked[v[1]] && !marked[v[2]])
            {
                for (int k = 0; k < 3; ++k)
                {
                    marked[v[k]] = true;
                    out.push_back(v[k]);
                }
            }
            else
                kept.insert(kept.end(), v, v + 3);
        }
        // The triangles left over keep their order, which decides who comes first in the next
        // pass.
        indices = kept;
    }
    return out;
}

TEST_F(MeshBuildOrder, SpreadTrianglesTakesThemPassByPass)
{
    std::mt19937 random(13);
    struct Case
    {
        const char* name;
        std::vector<RwUInt16> indices;
    };
    std::vector<Case> cases;
    // A grid, random soups over few and many vertices, and fans whose centre
    // needs more passes than a 64-pass mask records.
    Case grid{"grid", {}};
    for (RwUInt16 y = 0; y < 20; ++y)
        for (RwUInt16 x = 0; x < 20; ++x)
        {
            // A row of 20 cells has 21 vertices. Cell (0, 0) gives the triangles 0, 1, 21 and 1,
            // 22, 21, which share an edge and so cannot be taken in the same pass.
            const auto at = [](int cx, int cy) { return static_cast<RwUInt16>(cy * 21 + cx); };
            for (RwUInt16 v : {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1),
                               at(x, y + 1)})
                grid.indices.push_back(v);
        }
    cases.push_back(grid);
    // With 4 vertices nearly all triangles collide and many repeat a corner. With 60000 most are
    // disjoint, and many indices lie above 0x7fff.
    for (RwUInt32 vertices : {4u, 40u, 60000u})
    {
        Case soup{vertices == 4    ? "soup of 4 vertices"
                  : vertices == 40 ? "soup of 40"
                                   : "soup of 60000",
                  {}};
        for (int i = 0; i < 3 * 500; ++i)
            soup.indices.push_back(static_cast<RwUInt16>(random() % vertices));
        cases.push_back(soup);
    }
    for (int spokes : {63, 64, 65, 200})
    {
        // Each triangle of a fan uses vertex 0, so a pass takes just one and the order does not
        // change. A fan of 64 needs 64 passes, and one of 65 needs one more than the mask holds.
        Case fan{spokes <= 64 ? "fan within the mask" : "fan past the mask", {}};
        for (int i = 0; i < spokes; ++i)
            for (int v : {0, 1 + i, 2 + i})
                fan.indices.push_back(static_cast<RwUInt16>(v));
        cases.push_back(fan);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<RwUInt16> indices = c.indices;
        // The mesh points at a working copy, which is rearranged in place. The case keeps the
        // original order for the reference.
        RwMesh mesh{indices.data(), static_cast<RwUInt32>(indices.size()), nullptr};
        ASSERT_EQ(RwMeshSpreadTriangles(&mesh, nullptr, nullptr), &mesh);
        EXPECT_TRUE(indices == referenceSpread(c.indices));
    }
}
} // namespace

namespace
{
// Meshes made straight from triangles, against the build list the triangles
// make, keyed by entry in the order first met, as geometries and sectors
// built it: materials with and without textures, textures sharing rasters,
// rasters with and without alpha, pipelines, one material at several entries
// and a window into the list.
TEST_F(MeshBuildOrder, TrianglesBuildTheMeshesTheirBuildListGives)
{
    // The 8888 raster counts as having alpha, while 888 and 565 do not.
    RwRaster* rasters[3] = {RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888),
                            RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT888),
                            RwRasterCreate(4, 4, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT565)};
    for (RwRaster* r : rasters)
        ASSERT_NE(r, nullptr);
    // Textures 1 and 2 share a raster, so their raster keys are equal and only their texture keys
    // tell them apart.
    RwTexture* textures[4] = {RwTextureCreate(rasters[0]), RwTextureCreate(rasters[1]),
                              RwTextureCreate(rasters[1]), RwTextureCreate(rasters[2])};
    // These are not real pipelines, just two distinct addresses to build keys from. They must not
    // be run, and they are cleared before the materials are destroyed.
    RwPipeline* pipelines[2] = {reinterpret_cast<RwPipeline*>(&rasters[0]),
                                reinterpret_cast<RwPipeline*>(&rasters[1])};
    std::vector<RwMaterial*> materials;
    for (int i = 0; i < 7; ++i)
    {
        RwMaterial* m = RwMaterialCreate();
        ASSERT_NE(m, nullptr);
        if (i < 4) RwMaterialSetTexture(m, textures[i]);
        if (i == 5) m->color.alpha = 200;
        // Materials 4 and 6 have no texture and the same pipeline, so only their lowest list index
        // decides which comes first. Material 5 differs in both pipeline and alpha.
        if (i >= 4) m->pipeline = pipelines[i % 2]; // 1 and 2 differ only in texture
        materials.push_back(m);
    }
    std::mt19937 random(17);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        RwMaterialList list;
        RwMaterialListInitialize(&list);
        const int entries = 1 + static_cast<int>(random() % 10);
        for (int e = 0; e < entries; ++e)
            ASSERT_GE(RwMaterialListAppendMaterial(&list, materials[random() % materials.size()]), 0);
        // The base is always below the number of entries, so the window holds at least one. Ten
        // entries with base 7 leave a window of 3, and material indices 0 to 2 mean entries 7 to
        // 9.
        const int base = static_cast<int>(random() % static_cast<RwUInt32>(entries));
        const RwUInt32 window = static_cast<RwUInt32>(entries - base);
        std::vector<RwTriangle> triangles(1 + random() % 400);
        for (RwTriangle& t : triangles)
            t = RwTriangle{{RwUInt16(random() % 50), RwUInt16(random() % 50), RwUInt16(random() % 50)},
                           RwUInt16(random() % window)};

        // The build list, keyed as the builders keyed it.
        RwMeshBuildList* build = RwMeshBuildListCreate(static_cast<RwUInt32>(triangles.size()));
        ASSERT_NE(build, nullptr);
        std::vector<const void*> seen[3];
        // Four slots per entry hold the texture, raster and pipeline keys and a mark that they are
        // set. Entry 3 uses slots 12 to 15.
        std::vector<int> keys(4 * static_cast<std::size_t>(entries), -1);
        // A value's key is its place in the table, so the first one met gets 0. Null is looked up
        // like any other value and gets a key of its own.
        auto keyOf = [](std::vector<const void*>& table, const void* value)
        {
            const auto at = std::find(table.begin(), table.end(), value);
            if (at != table.end()) return static_cast<RwUInt16>(at - table.begin());
            table.push_back(value);
            return static_cast<RwUInt16>(table.size() - 1);
        };
        for (const RwTriangle& t : triangles)
        {
            const int entry = base + t.matIndex;
            RwMaterial* m = RwMaterialListGetMaterial(&list, entry);
            int* key = &keys[4 * static_cast<std::size_t>(entry)];
            // Keys are given when the first triangle of an entry turns up. Numbering the entries
            // in list order instead would give other keys and could change the order of the
            // meshes.
            if (key[3] < 0)
            {
                key[0] = keyOf(seen[0], m->texture);
                key[1] = keyOf(seen[1], m->texture != nullptr ? m->texture->raster : nullptr);
                key[2] = keyOf(seen[2], m->pipeline);
                key[3] = 1;
            }
            // The index stored with the triangle is the one relative to the window, although the
            // material was found through the base.
            ASSERT_NE(RwMeshBuildListAddTriangle(build, m, t.vertIndex[0], t.vertIndex[1],
                                                 t.vertIndex[2], t.matIndex,
                                                 static_cast<RwUInt16>(key[0]),
                                                 static_cast<RwUInt16>(key[1]),
                                                 static_cast<RwUInt16>(key[2])),
                      nullptr);
        }
        RwMeshHeader* expected = RwMeshHeaderBuild(build, 0);
        ASSERT_NE(expected, nullptr);
        // Takes the triangles, the whole list and the base, and has to work out the same keys
        // without a build list.
        RwMeshHeader* got = _rwMeshHeaderBuildFromTriangles(
            triangles.data(), static_cast<RwUInt32>(triangles.size()), &list, base);
        ASSERT_NE(got, nullptr);
        Bytes a, b;
        describeMeshes(expected, &list, a);
        describeMeshes(got, &list, b);
        EXPECT_TRUE(a == b);
        RwMeshHeaderDestroy(expected);
        RwMeshHeaderDestroy(got);
        // The list goes after both headers have been described, because the descriptions look up
        // materials in it.
        RwMaterialListDeinitialize(&list);
    }
    for (RwMaterial* m : materials)
    {
        // The made-up pipeline address is removed first, so destroying the material cannot follow
        // it.
        m->pipeline = nullptr;
        RwMaterialDestroy(m);
    }
    // A texture takes its raster with it: the shared one goes once.
    textures[2]->raster = nullptr;
    for (RwTexture* t : textures)
        RwTextureDestroy(t);
}
} // namespace
