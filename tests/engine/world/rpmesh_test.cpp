// Mesh building, the mesh module and the mesh chunk.
#include "engine/world/rpmesh.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/measuringmemory.h"

#include <cstring>
#include <functional>
#include <vector>

namespace rpmesh_test {

namespace
{
using Bytes = std::vector<RwUInt8>;
using Indices = std::vector<RwUInt16>;

// Appends the value lowest byte first, so 0x10001 becomes the bytes 01 00 01 00.
void u32(Bytes& b, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<RwUInt8>(v >> (8 * i)));
}

Bytes words(std::initializer_list<RwUInt32> values)
{
    Bytes b;
    for (RwUInt32 v : values)
        u32(b, v);
    return b;
}

// Collects what a writer puts into a memory stream. The buffer is read only after the close and
// then released with RwFree, since it belongs to the caller.
Bytes written(const std::function<bool(RwStream*)>& write)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    EXPECT_TRUE(write(stream));
    RwStreamClose(stream, &memory);
    Bytes out(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return out;
}

// Copies the indices so that they can be compared with a literal list. Not for meshes of a native
// chunk, which carry counts without indices.
Indices indicesOf(const RwMesh& mesh)
{
    return Indices(mesh.indices, mesh.indices + mesh.numIndices);
}

// Fixture whose tests share one material list, list_. material() appends to it and read() resolves
// material numbers against it, so the order of material() calls decides which number in a chunk
// means which material.
class WorldMeshes : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        // Attaches the mesh chunk to geometries with no extra bytes per geometry; only the stream
        // functions matter, and they put the meshes into the geometry's extension.
        ASSERT_GE(RwGeometryAddPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwGeometryAddPluginStream(rwID_BINMESHPLUGIN, _rwGeometryMeshStreamRead,
                                            _rwGeometryMeshStreamWrite,
                                            _rwGeometryMeshStreamGetSize),
                  0);
        RwError ignored;
        RwErrorGet(&ignored);
    }

    void TearDown() override
    {
        // The materials must be released while the engine is still running, so this comes before
        // the base class's teardown.
        RwMaterialListDeinitialize(&list_);
        StartedEngine::TearDown();
    }

    // Makes a white material and leaves the list holding its only reference. The returned pointer
    // stays usable until TearDown empties the list, so tests do not destroy it.
    RwMaterial* material(RwUInt8 alpha = 255)
    {
        RwMaterial* m = RwMaterialCreate();
        const RwColorRGBA colour{255, 255, 255, alpha};
        RwMaterialSetColor(m, &colour);
        RwMaterialListAppendMaterial(&list_, m);
        RwMaterialDestroy(m);
        return m;
    }

    // One triangle and its sort keys. The material and its index are given separately, so a test
    // can name one material under several indices or under one that is not in the list.
    struct Tri
    {
        RwUInt16 v0, v1, v2;
        RwMaterial* material;
        RwUInt16 matIndex, textureKey, rasterKey, pipelineKey;
    };

    static RwMeshHeader* build(const std::vector<Tri>& tris, RwBool strip = 0)
    {
        RwMeshBuildList* list = RwMeshBuildListCreate(static_cast<RwUInt32>(tris.size()));
        for (const Tri& t : tris)
            RwMeshBuildListAddTriangle(list, t.material, t.v0, t.v1, t.v2, t.matIndex, t.textureKey,
                                       t.rasterKey, t.pipelineKey);
        // A successful build takes over the build list; after a null result it still belongs to
        // the caller, hence the destroy below.
        RwMeshHeader* header = RwMeshHeaderBuild(list, strip);
        if (header == nullptr) RwMeshBuildListDestroy(list);
        return header;
    }

    // claimed: the chunk length the header gives, 0 for the payload's size.
    RwMeshHeader* read(const Bytes& payload, RwBool native, RwInt32 numVertices,
                       RwUInt32 claimed = 0)
    {
        RwMemory memory{const_cast<RwUInt8*>(payload.data()),
                        static_cast<RwUInt32>(payload.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        // The length passed here is what the chunk header would claim. It can exceed what the
        // stream really holds, which is how a lying header is imitated.
        RwMeshHeader* header = RwMeshHeaderStreamRead(
            stream, claimed != 0 ? claimed : static_cast<RwUInt32>(payload.size()), native,
            numVertices, &list_);
        RwStreamClose(stream, &memory);
        return header;
    }

    RwMaterialList list_{nullptr, 0, 0};
};

TEST_F(WorldMeshes, TrianglesAreGroupedByMaterialInListOrder)
{
    RwMaterial* a = material();
    RwMaterial* b = material();
    RwMeshHeader* h = build({{0, 1, 2, a, 0, 0, 0, 0},
                             {3, 4, 5, b, 1, 0, 0, 0},
                             {6, 7, 8, a, 0, 0, 0, 0},
                             {9, 10, 11, b, 1, 0, 0, 0}});
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->flags, static_cast<RwUInt32>(rwMESHTRIANGLES));
    ASSERT_EQ(h->numMeshes, 2);
    EXPECT_EQ(h->totalIndices, 12u);
    EXPECT_EQ(h->firstMeshOffset, 0u);
    const RwMesh* m = RwMeshHeaderGetMeshes(h);
    EXPECT_EQ(m[0].material, a);
    // The first and third triangles name a, so their indices end up side by side, still in the
    // order they were added. Four triangles give 12 indices in all.
    EXPECT_EQ(indicesOf(m[0]), (Indices{0, 1, 2, 6, 7, 8}));
    EXPECT_EQ(m[1].material, b);
    EXPECT_EQ(indicesOf(m[1]), (Indices{3, 4, 5, 9, 10, 11}));
    EXPECT_EQ(_rwMeshGetPrimitiveType(h), rwPRIMTYPETRILIST);
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldMeshes, MaterialOrderPutsBlendedMaterialsLast)
{
    // Alpha 254, one below full, is already enough to count as blended.
    RwMaterial* blended = material(254);
    RwMaterial* opaque = material();
    // Every later key of the blended material is smaller, and it is listed first.
    RwMeshHeader* h = build({{0, 1, 2, blended, 0, 0, 0, 0}, {3, 4, 5, opaque, 1, 9, 9, 9}});
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->numMeshes, 2);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[0].material, opaque);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[1].material, blended);
    RwMeshHeaderDestroy(h);

    // Among opaque materials: raster, then pipeline, then texture, then index.
    RwMaterial* m[4] = {material(), material(), material(), material()};
    // Each of the first three has a single key set to 1: raster for m[0], pipeline for m[1],
    // texture for m[2]. m[3] has none and comes first. The material indices run the other way, 2
    // to 5, so an order by index would give the opposite result.
    h = build({{0, 1, 2, m[0], 2, 0, 1, 0},
               {0, 1, 2, m[1], 3, 0, 0, 1},
               {0, 1, 2, m[2], 4, 1, 0, 0},
               {0, 1, 2, m[3], 5, 0, 0, 0}});
    ASSERT_NE(h, nullptr);
    const RwMesh* meshes = RwMeshHeaderGetMeshes(h);
    EXPECT_EQ(meshes[0].material, m[3]);
    EXPECT_EQ(meshes[1].material, m[2]);
    EXPECT_EQ(meshes[2].material, m[1]);
    EXPECT_EQ(meshes[3].material, m[0]);
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldMeshes, MaterialAtSeveralEntriesMakesOneMesh)
{
    // A and B alternate in the list, A at entries 0 and 2: A's triangles must
    // come out as one mesh whatever index each names.
    RwMaterial* a = material();
    RwMaterial* b = material();
    // Puts a into the list a second time, at entry 2, after b at entry 1.
    RwMaterialListAppendMaterial(&list_, a);
    std::vector<Tri> tris;
    // Indices 0, 1, 2 repeat, so a gets 20 of the 30 triangles, half under index 0 and half under
    // 2, which gives the 60 indices checked below. Grouping by index would make three meshes
    // instead of two.
    for (RwUInt16 i = 0; i < 30; ++i)
        tris.push_back({static_cast<RwUInt16>(3 * i), static_cast<RwUInt16>(3 * i + 1),
                        static_cast<RwUInt16>(3 * i + 2), i % 3 == 1 ? b : a,
                        static_cast<RwUInt16>(i % 3), 0, 0, 0});
    RwMeshHeader* h = build(tris);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->numMeshes, 2);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[0].material, a);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[0].numIndices, 60u);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[1].material, b);
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldMeshes, SpreadingSeparatesTrianglesThatShareVertices)
{
    RwMaterial* a = material();
    RwMeshHeader* h =
        build({{0, 1, 2, a, 0, 0, 0, 0}, {2, 3, 4, a, 0, 0, 0, 0}, {5, 6, 7, a, 0, 0, 0, 0}});
    ASSERT_NE(h, nullptr);
    // The second triangle shares vertex 2 with the first, so it is put off and the third goes
    // ahead. The next pass then takes the one left over.
    EXPECT_EQ(indicesOf(RwMeshHeaderGetMeshes(h)[0]), (Indices{0, 1, 2, 5, 6, 7, 2, 3, 4}));
    RwMeshHeaderDestroy(h);

    // A fan around one vertex needs a pass per triangle and loses none.
    std::vector<Tri> fan;
    // All five triangles contain vertex 0, so no two fit into one pass. Each pass takes one, and
    // the original order survives.
    for (RwUInt16 i = 1; i <= 5; ++i)
        fan.push_back({0, i, static_cast<RwUInt16>(i + 1), a, 0, 0, 0, 0});
    h = build(fan);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(indicesOf(RwMeshHeaderGetMeshes(h)[0]),
              (Indices{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6}));
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldMeshes, NoTrianglesGiveTheSharedEmptyHeader)
{
    RwMeshHeader* h = build({});
    ASSERT_EQ(h, RwMeshHeaderGetEmpty());
    EXPECT_EQ(h->numMeshes, 0);
    // The empty header is shared by everything without triangles, so destroying it reports success
    // and leaves it in place.
    EXPECT_EQ(RwMeshHeaderDestroy(h), 1); // never freed: the sanitizer would see it
    EXPECT_EQ(written([h, this](RwStream* s)
                      { return RwMeshHeaderStreamWrite(h, 0, s, &list_) != nullptr; }),
              words({0, 0, 0}));
    // Even without meshes the three leading words are there: flags, mesh count and total index
    // count.
    EXPECT_EQ(RwMeshHeaderStreamGetSize(h, 0), 12);

    // A header read with no meshes is an allocation of its own and is freed.
    RwMeshHeader* readBack = read(words({0, 0, 0}), 0, 0);
    ASSERT_NE(readBack, nullptr);
    EXPECT_NE(readBack, RwMeshHeaderGetEmpty());
    RwMeshHeaderDestroy(readBack);
}

TEST_F(WorldMeshes, HeadersMadeOrReadTakeConsecutiveSerialNumbers)
{
    RwMaterial* a = material();
    RwMeshHeader* first = build({{0, 1, 2, a, 0, 0, 0, 0}});
    RwMeshHeader* second = build({{0, 1, 2, a, 0, 0, 0, 0}});
    // Flags 0, one mesh, three indices in total; then the mesh's own count 3, material 0 and the
    // indices 0, 1, 2.
    RwMeshHeader* third = read(words({0, 1, 3, 3, 0, 0, 1, 2}), 0, 3);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(second->serialNum, first->serialNum + 1);
    // Building and reading draw on the same counter, so a header that was read continues the
    // numbers of those that were built.
    EXPECT_EQ(third->serialNum, first->serialNum + 2);
    RwMeshHeaderDestroy(first);
    RwMeshHeaderDestroy(second);
    RwMeshHeaderDestroy(third);
}

TEST_F(WorldMeshes, ChunkPayloadHoldsEachMeshWithItsIndices)
{
    // Takes entry 0, so that b is number 1 and the material number in the chunk cannot be right by
    // being 0.
    material();
    RwMaterial* b = material();
    RwMeshHeader* h = build({{0, 1, 2, b, 1, 0, 0, 0}});
    ASSERT_NE(h, nullptr);
    const Bytes expected = words({0, 1, 3, 3, 1, 0, 1, 2});
    // Three words of 4 bytes for the head, two for the mesh, and a full word for each of its three
    // indices: 12 + 8 + 12 = 32. The native form below drops the last 12.
    EXPECT_EQ(RwMeshHeaderStreamGetSize(h, 0), 32);
    EXPECT_EQ(written([h, this](RwStream* s)
                      { return RwMeshHeaderStreamWrite(h, 0, s, &list_) != nullptr; }),
              expected);
    // A native owner stores no indices.
    EXPECT_EQ(RwMeshHeaderStreamGetSize(h, 1), 20);
    EXPECT_EQ(written([h, this](RwStream* s)
                      { return RwMeshHeaderStreamWrite(h, 1, s, &list_) != nullptr; }),
              words({0, 1, 3, 3, 1}));

    RwMeshHeader* back = read(expected, 0, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->numMeshes, 1);
    EXPECT_EQ(RwMeshHeaderGetMeshes(back)[0].material, b);
    EXPECT_EQ(indicesOf(RwMeshHeaderGetMeshes(back)[0]), (Indices{0, 1, 2}));
    RwMeshHeaderDestroy(back);
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldMeshes, MeshWhoseMaterialIsNotListedIsWrittenWithIndexZero)
{
    material();
    // Not added to list_, so the test holds this reference itself and gives it up at the end.
    RwMaterial* stranger = RwMaterialCreate();
    RwMeshHeader* h = build({{0, 1, 2, stranger, 7, 0, 0, 0}});
    ASSERT_NE(h, nullptr);
    const Bytes out = written([h, this](RwStream* s)
                              { return RwMeshHeaderStreamWrite(h, 1, s, &list_) != nullptr; });
    // The last word is 0: the writer looks the material up in the list and does not fall back on
    // the 7 given when the mesh was built.
    EXPECT_EQ(out, words({0, 1, 3, 3, 0}));
    RwMeshHeaderDestroy(h);
    RwMaterialDestroy(stranger);
}

TEST_F(WorldMeshes, NativeChunkKeepsCountsWithoutIndices)
{
    RwMaterial* a = material();
    // Flags 1 mark a strip, with two meshes and a total of 10. The pairs 4, 0 and 6, 0 are each
    // mesh's index count and material number. The counts add up to the total, and no indices
    // follow.
    RwMeshHeader* h = read(words({1, 2, 10, 4, 0, 6, 0}), 1, -1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->flags, 1u);
    EXPECT_EQ(h->totalIndices, 10u);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[0].numIndices, 4u);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[1].numIndices, 6u);
    EXPECT_EQ(RwMeshHeaderGetMeshes(h)[1].material, a);
    EXPECT_EQ(_rwMeshGetPrimitiveType(h), rwPRIMTYPETRISTRIP);
    RwMeshHeaderDestroy(h);
}

TEST_F(WorldMeshes, ChunksThatDoNotFitTheirOwnerAreRefused)
{
    material();
    struct Case
    {
        const char* what;
        Bytes payload;
        RwBool native;
    };
    // Most cases are the valid payload 0, 1, 3, 3, 0, 0, 1, 2 with one thing changed. 0x10001 cut
    // to 16 bits would be 1, a valid vertex, so the check has to come before the narrowing. Four
    // times 0x40000000 wraps to 0 in 32 bits. The case short of its total is padded to the 44
    // bytes that six indices would need, so its length alone does not give it away.
    const Case cases[] = {
        {"unknown kind", words({3, 1, 3, 3, 0, 0, 1, 2}), 0},
        {"kind beyond the table", words({0x40, 1, 3, 3, 0, 0, 1, 2}), 0},
        {"more meshes than a header holds", words({0, 0x10000, 0}), 1},
        {"indices beyond the total", words({0, 2, 3, 3, 0, 0, 1, 2, 3, 0, 0, 1, 2}), 0},
        {"indices short of the total", words({0, 1, 6, 3, 0, 0, 1, 2, 0, 0, 0}), 0},
        {"native counts beyond the total", words({0, 1, 2, 3, 0}), 1},
        {"material beyond the list", words({0, 1, 3, 3, 1, 0, 1, 2}), 0},
        {"index of a vertex that is not there", words({0, 1, 3, 3, 0, 0, 1, 3}), 0},
        {"index wider than 16 bits", words({0, 1, 3, 3, 0, 0, 1, 0x10001}), 0},
        {"total beyond the payload", words({0, 1, 0x40000000, 0x40000000, 0}), 0},
        {"head cut short", words({0, 1}), 0},
        {"record cut short", words({0, 1, 3, 3}), 0},
    };
    for (const Case& c : cases)
    {
        // With three vertices the valid indices are 0 to 2, so a 3 is already one too many.
        EXPECT_EQ(read(c.payload, c.native, 3), nullptr) << c.what;
    }
}

namespace
{
// Runs the mesh tests on memory functions that record the largest allocation.
class WorldMeshesMeasuringMemory : public WorldMeshes
{
protected:
    const RwMemoryFunctions* memoryFunctions() const override
    {
        return testsupport::measuringMemory();
    }
};
} // namespace

// A chunk whose header claims far more than the stream holds is refused
// before its claimed index count sizes anything.
TEST_F(WorldMeshesMeasuringMemory, ClaimedLengthBeyondTheDataAllocatesNothingLarge)
{
    material();
    // The claimed length of 12 + 8 + 4 * 0x01000000, or 67108884 bytes, agrees with the counts
    // inside the chunk. Only a comparison with the 32 bytes actually in the stream can refuse it.
    const RwUInt32 indices = 0x01000000;
    // Cleared here so that what the engine allocated while starting does not count.
    testsupport::largestAllocation = 0;
    EXPECT_EQ(read(words({0, 1, indices, indices, 0, 0, 1, 2}), 0, 3, 12 + 8 + 4 * indices),
              nullptr);
    EXPECT_LT(testsupport::largestAllocation, std::size_t{1} << 20);
}

TEST_F(WorldMeshes, KindAndPrimitiveTablesMatch)
{
    const RwMeshGlobals* g = _rwMeshGetGlobals();
    ASSERT_NE(g, nullptr);
    // Going from a primitive to its kind and back must give the same primitive. Primitives are
    // numbered from 1, hence the index prim - 1.
    for (RwInt32 prim = 1; prim <= 6; ++prim)
        EXPECT_EQ(g->kindToPrimitive[g->primitiveToKind[prim - 1]], prim);
    // Kind 3 lies inside the table but has no primitive; the test above expects a chunk with that
    // kind to be refused.
    EXPECT_EQ(g->kindToPrimitive[3], 0);
}

TEST_F(WorldMeshes, GeometryCarriesItsMeshesInItsExtension)
{
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    RwMaterial* a = material();
    // The vertices run backwards so that the check below also shows that their order is kept.
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 2, 1, 0);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], a);
    // The meshes are there only after the unlock, so the triangles must be set before it and the
    // geometry written after it.
    ASSERT_EQ(RwGeometryUnlock(g), g);
    const Bytes out = written([g](RwStream* s) { return RwGeometryStreamWrite(g, s) != nullptr; });
    // The extension closes the chunk: its header and then the mesh sub-chunk.
    Bytes tail;
    u32(tail, rwID_EXTENSION);
    // The mesh sub-chunk takes 12 bytes of header and 32 of payload, 44 together. The payload is
    // the head, one mesh record and three indices.
    u32(tail, 44);
    u32(tail, 0x1C020065);
    u32(tail, rwID_BINMESHPLUGIN);
    u32(tail, 32);
    u32(tail, 0x1C020065);
    for (RwUInt32 w : {0u, 1u, 3u, 3u, 0u, 2u, 1u, 0u})
        u32(tail, w);
    ASSERT_GE(out.size(), tail.size());
    // Compares only the end of the output, so the test does not depend on how the rest of the
    // geometry is laid out.
    EXPECT_EQ(Bytes(out.end() - static_cast<std::ptrdiff_t>(tail.size()), out.end()), tail);

    // Read back, the meshes come from the chunk and name the new list.
    const Bytes payload(out.begin() + 12, out.end());
    RwMemory memory{const_cast<RwUInt8*>(payload.data()), static_cast<RwUInt32>(payload.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwGeometry* back = RwGeometryStreamRead(stream);
    RwStreamClose(stream, &memory);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->meshHeader, nullptr);
    // Exactly one number further on: reading made a single header, so the meshes were not also
    // rebuilt from the triangles.
    EXPECT_EQ(back->meshHeader->serialNum, g->meshHeader->serialNum + 1);
    // The geometry reads its own material list, so the mesh must point at the new material there
    // and not at a.
    EXPECT_EQ(RwMeshHeaderGetMeshes(back->meshHeader)[0].material, back->matList.materials[0]);
    EXPECT_EQ(indicesOf(RwMeshHeaderGetMeshes(back->meshHeader)[0]), (Indices{2, 1, 0}));
    RwGeometryDestroy(back);
    RwGeometryDestroy(g);
}
} // namespace

namespace
{
TEST_F(WorldMeshes, CorruptGeometryChunksNeverReadOutOfBounds)
{
    // A geometry with every array, two materials and its mesh chunk, then
    // bytes of it changed at random: each read either fails cleanly or gives
    // a geometry whose meshes only name what it holds.
    RwGeometry* g = RwGeometryCreate(5, 3, rwGEOMETRYPRELIT | rwGEOMETRYNORMALS | 0x00010000);
    ASSERT_NE(g, nullptr);
    RwGeometryAddMorphTargets(g, 1);
    // The arrays are filled so that the written chunk has known contents. The sizes are for five
    // vertices: 4 bytes of colour, 8 of texture coordinates, and 12 each for position and normal.
    std::memset(g->preLitColors, 7, 20);
    std::memset(g->texCoords[0], 0, 40);
    for (int t = 0; t < 2; ++t)
    {
        std::memset(g->morphTargets[t].verts, 0, 60);
        std::memset(g->morphTargets[t].normals, 0, 60);
    }
    RwMaterial* a = material();
    RwMaterial* b = material();
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 2);
    RwGeometrySetTriangleVertices(g, &g->triangles[1], 2, 1, 3);
    RwGeometrySetTriangleVertices(g, &g->triangles[2], 3, 1, 4);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], a);
    RwGeometrySetTriangleMaterial(g, &g->triangles[1], b);
    RwGeometrySetTriangleMaterial(g, &g->triangles[2], a);
    ASSERT_EQ(RwGeometryUnlock(g), g);
    const Bytes out = written([g](RwStream* s) { return RwGeometryStreamWrite(g, s) != nullptr; });
    RwGeometryDestroy(g);
    // RwGeometryStreamRead expects the stream to be past the geometry's own header.
    const Bytes payload(out.begin() + 12, out.end());

    // A fixed seed gives the same damage on every run, so a round number in a failure message can
    // be reproduced.
    std::uint32_t seed = 12345;
    auto next = [&seed]()
    {
        // A linear congruential step; the unsigned arithmetic wraps at 32 bits. The low bits of
        // such a generator repeat after short periods, so the lowest eight are dropped.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int survived = 0;
    for (int round = 0; round < 3000; ++round)
    {
        Bytes bad = payload;
        // Changes one to four places per round.
        for (int k = 1 + static_cast<int>(next() % 4); k > 0; --k)
        {
            const std::size_t at = next() % bad.size();
            // About one change in three replaces the whole byte; the others flip a single bit,
            // which leaves a count or size close to plausible and so gets further into the reader.
            bad[at] =
                next() % 3 == 0 ? static_cast<RwUInt8>(next()) : bad[at] ^ (1u << (next() % 8));
        }
        RwMemory memory{bad.data(), static_cast<RwUInt32>(bad.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwGeometry* back = RwGeometryStreamRead(stream);
        RwStreamClose(stream, &memory);
        // Refusal is a valid outcome; the checks below concern only what the reader accepted.
        if (back == nullptr) continue;
        ++survived;
        const RwMeshHeader* h = back->meshHeader;
        ASSERT_NE(h, nullptr) << round;
        const RwMesh* meshes = RwMeshHeaderGetMeshes(h);
        for (RwUInt32 m = 0; m < h->numMeshes; ++m)
        {
            // Each mesh must name a material of the geometry's own list, whatever number the
            // damaged chunk gave.
            EXPECT_NE(RwMaterialListFindMaterialIndex(&back->matList, meshes[m].material), -1);
            // The damage may have turned the geometry into a native one, whose meshes have no
            // indices to look at.
            if (!RwGeometryIsNative(back))
            {
                for (RwUInt32 i = 0; i < meshes[m].numIndices; ++i)
                    ASSERT_LT(meshes[m].indices[i], back->numVertices) << round;
            }
        }
        RwGeometryDestroy(back);
    }
    // Most changes fall on values that any geometry may hold.
    EXPECT_GT(survived, 500);
    RwError ignored;
    // Takes the error that refused rounds left behind, so it does not stay pending after the test.
    RwErrorGet(&ignored);
}
} // namespace
}  // namespace rpmesh_test
