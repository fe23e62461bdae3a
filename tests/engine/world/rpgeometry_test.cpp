// Geometry, morph targets and the geometry chunk 0x0f.
#include "engine/world/rpgeometry.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"
#include "tests/support/engineerrors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace rpgeometry_test {

namespace
{
using Bytes = std::vector<RwUInt8>;
// Third word of each header this file builds. The reader checks it:
// ChunksThatDoNotFitAreRefusedAndReleased overwrites it in the struct's header with 0x400 and
// expects a refusal.
constexpr RwUInt32 stamp = 0x1C020065;

// Appends the low byte first, whatever the host's byte order, so 0x1C020065 becomes 65 00 02 1C.
void u32(Bytes& b, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<RwUInt8>(v >> (8 * i)));
}
// Copies the bits of the float into an integer with memcpy, since reading them through a cast
// pointer would break the aliasing rules. The bytes then take the same low-first order as the
// integers, so 0.5f is stored as 00 00 00 3F.
void f32(Bytes& b, float f)
{
    RwUInt32 v;
    std::memcpy(&v, &f, 4);
    u32(b, v);
}
// Twelve bytes: type, size, stamp. The size counts the payload alone, not these twelve bytes, so a
// chunk has to be built before its header can be written.
void header(Bytes& b, RwUInt32 type, RwUInt32 size)
{
    u32(b, type);
    u32(b, size);
    u32(b, stamp);
}
// Reads a word stored low byte first. The top byte is cast before the shift because a value such
// as 0xff moved up by 24 bits does not fit in the int it would be promoted to. The caller must
// make sure that four bytes exist at that offset.
RwUInt32 wordAt(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<RwUInt32>(b[at + 3]) << 24);
}
// Overwrites four bytes in place, so the offsets and the total size stay as they were. The tests
// use it to spoil one field of an otherwise valid chunk.
void putWord(Bytes& b, std::size_t at, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<RwUInt8>(v >> (8 * i));
}

// The geometry of the smallest model: one white material, one triangle
// (0, 1, 2) over (0,0,0), (1,0,0), (0,1,0), one morph target. The payload of
// chunk 0x0f, written from the layout field by field.
Bytes m1Geometry(RwUInt32 extensionSize = 0, const Bytes& extension = {})
{
    // Built from the inside out, because each header needs the size of what follows it. This
    // struct comes to 84 bytes: 16 of head, 8 for the triangle, 16 for the sphere, 8 for the two
    // flags and 36 for three vertices.
    Bytes s;
    u32(s, 0);          // format
    u32(s, 1);          // triangles
    u32(s, 3);          // vertices
    u32(s, 1);          // morph targets
    u32(s, 0x00000001); // (v0 << 16) | v1
    u32(s, 0x00020000); // (v2 << 16) | material
    f32(s, 0.5f);
    f32(s, 0.5f);
    f32(s, 0.0f);
    // Radius of the sphere round the box from (0,0,0) to (1,1,0). Half its diagonal is sqrt(0.25 +
    // 0.25), about 0.7071, and the factor is the margin the library adds. Given as bits so that
    // the comparison of written bytes does not hang on how the test computes it.
    u32(s, 0x3f35334a); // sqrt(0.5) * 1.001
    u32(s, 1);          // has vertices
    u32(s, 0);          // has normals
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
        f32(s, v);

    Bytes material;
    header(material, rwID_STRUCT, 28);
    u32(material, 0);
    u32(material, 0xffffffff);
    u32(material, 0);
    u32(material, 0);
    f32(material, 1.f);
    f32(material, 1.f);
    f32(material, 1.f);
    header(material, rwID_EXTENSION, 0);

    Bytes list;
    header(list, rwID_STRUCT, 8);
    u32(list, 1);
    u32(list, 0xffffffff);
    header(list, rwID_MATERIAL, static_cast<RwUInt32>(material.size()));
    list.insert(list.end(), material.begin(), material.end());

    Bytes g;
    header(g, rwID_STRUCT, static_cast<RwUInt32>(s.size()));
    g.insert(g.end(), s.begin(), s.end());
    header(g, rwID_MATLIST, static_cast<RwUInt32>(list.size()));
    g.insert(g.end(), list.begin(), list.end());
    // The size is passed apart from the bytes, so a caller has to keep the two in step; the
    // default is an empty extension, which still has its header.
    header(g, rwID_EXTENSION, extensionSize);
    g.insert(g.end(), extension.begin(), extension.end());
    return g;
}
constexpr std::size_t m1StructAt = 12; // the struct's payload within m1Geometry

// Runs a write into a memory stream that starts without a buffer. Closing the stream fills in the
// start and length of what was written, so the bytes can be copied only after the close, and the
// buffer is then the caller's to free with RwFree.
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

// Expects the payload only, without the 12-byte header of the geometry chunk itself; tests that
// read back what they wrote therefore skip the first 12 bytes. Returns null when the chunk is
// refused, otherwise a geometry the caller must destroy.
RwGeometry* readGeometry(const Bytes& payload)
{
    // The const_cast is needed because RwMemory holds a non-const pointer. The stream is given the
    // vector's own bytes, so the payload has to live until the stream is closed.
    RwMemory memory{const_cast<RwUInt8*>(payload.data()), static_cast<RwUInt32>(payload.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwGeometry* g = RwGeometryStreamRead(stream);
    RwStreamClose(stream, &memory);
    return g;
}

// The same read through a stream of callbacks, whose bytes the reader cannot
// reach in place: it decodes them piece by piece instead.
RwGeometry* readGeometryPieceByPiece(const Bytes& payload)
{
    // Read position over the payload. The callback captures nothing, so that it can be a plain
    // function pointer, and gets this through the stream's data pointer; the struct must outlive
    // the stream.
    struct Source
    {
        const Bytes* bytes;
        std::size_t at;
    } source{&payload, 0};
    RwStreamCustom custom{nullptr,
                          [](void* data, void* buffer, RwUInt32 length) -> RwUInt32
                          {
                              auto* s = static_cast<Source*>(data);
                              // Never hands out more than is left. With 10 bytes remaining and 12
                              // asked for, it copies 10 and returns 10; at the end it returns 0,
                              // which is how the reader learns that the data ran out.
                              const std::size_t n =
                                  std::min<std::size_t>(length, s->bytes->size() - s->at);
                              std::memcpy(buffer, s->bytes->data() + s->at, n);
                              s->at += n;
                              return static_cast<RwUInt32>(n);
                          },
                          nullptr, nullptr, &source};
    RwStream* stream = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
    RwGeometry* g = RwGeometryStreamRead(stream);
    RwStreamClose(stream, &custom);
    return g;
}

Bytes writeGeometry(const RwGeometry* g)
{
    return written([g](RwStream* s) { return RwGeometryStreamWrite(g, s) != nullptr; });
}

// Registers the whole world plugin, since a geometry also needs materials and meshes. Its material
// count lets a test prove that a destroyed geometry, or a refused read, gave back the materials it
// took.
class WorldGeometry : public StartedEngine
{
protected:
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }

    // Counts by walking the entries in use of the material module's free list. The callback has no
    // captures, so the counter travels through the data pointer. It needs the module registered,
    // as its globals are found by plugin offset.
    static int liveMaterials()
    {
        const RwInt32 offset = RwEngineGetPluginOffset(rwID_MATERIALMODULE);
        int count = 0;
        RwFreeListForAllUsed(
            rwEnginePluginData<RwMaterialGlobals>(offset)->materialFreeList,
            [](void*, void* data) { ++*static_cast<int*>(data); }, &count);
        return count;
    }
};

TEST_F(WorldGeometry, FormatGivesTheTextureCoordinateSets)
{
    struct Case
    {
        RwUInt32 format;
        RwInt32 sets;
        RwUInt32 flags;
    };
    // Bits 16 to 23 give the number of sets and win when they are not zero; otherwise 0x80 means
    // two sets and 0x04 means one. The stored flags are then made to agree: 0x00010080 asks for
    // one set, so 0x80 is swapped for 0x04. The last row shows that bits 8 to 15 are dropped while
    // bits 24 to 27 are kept.
    const Case cases[] = {
        {0x00000000, 0, 0x00},       {0x00000004, 1, 0x04},
        {0x00000080, 2, 0x80},       {0x00020000, 2, 0x80},
        {0x00030004, 3, 0x80},       {0x00010080, 1, 0x04},
        {0x0100007f, 1, 0x0100007f}, {0x0f00ff00 | 0x00080000, 8, 0x0f000080},
    };
    for (const Case& c : cases)
    {
        RwGeometry* g = RwGeometryCreate(4, 2, c.format);
        ASSERT_NE(g, nullptr) << std::hex << c.format;
        EXPECT_EQ(g->numTexCoordSets, c.sets) << std::hex << c.format;
        EXPECT_EQ(g->flags, c.flags) << std::hex << c.format;
        EXPECT_EQ(g->numMorphTargets, 1);
        EXPECT_EQ(g->refCount, 1);
        EXPECT_EQ(g->lockFlags, 0);
        RwGeometryDestroy(g);
    }
    // Eight set pointers is all a geometry has.
    EXPECT_EQ(RwGeometryCreate(4, 2, 0x00090000), nullptr);
}

TEST_F(WorldGeometry, VertexCountIsLimitedToSixteenBits)
{
    // 65535 is the largest count accepted. A triangle stores its vertex indices in sixteen bits
    // each, as the packed words of the chunk show.
    RwGeometry* g = RwGeometryCreate(65535, 0, rwGEOMETRYNORMALS);
    ASSERT_NE(g, nullptr);
    RwGeometryDestroy(g);
    // Takes whatever error is pending, so that the one examined next comes from the refused 65536.
    takeError();
    EXPECT_EQ(RwGeometryCreate(65536, 0, 0), nullptr);
    const RwError error = takeError();
    EXPECT_EQ(error.pluginID, rwWORLDERRORPLUGINID);
    EXPECT_EQ(error.errorCode, rwERRWORLDTOOMANYVERTICES);
    EXPECT_EQ(RwGeometryCreate(-1, 0, 0), nullptr);
    EXPECT_EQ(RwGeometryCreate(3, -1, 0), nullptr);
}

TEST_F(WorldGeometry, BoundingSphereIsTheBoxCentreWithAMargin)
{
    RwGeometry* g = RwGeometryCreate(8, 0, 0);
    RwMorphTarget* t = RwGeometryGetMorphTarget(g, 0);
    // The bits of i choose the signs, which gives the eight corners of a cube: i = 5 is (1, -1,
    // 1). Half the box's diagonal is sqrt(1 + 1 + 1), hence the radius expected below.
    for (int i = 0; i < 8; ++i)
        t->verts[i] = RwV3d{(i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f};
    RwBoundingSphere sphere;
    EXPECT_EQ(RwMorphTargetCalcBoundingSphere(t, &sphere), t);
    EXPECT_FLOAT_EQ(sphere.center.x, 0.f);
    EXPECT_FLOAT_EQ(sphere.center.y, 0.f);
    EXPECT_FLOAT_EQ(sphere.center.z, 0.f);
    EXPECT_FLOAT_EQ(sphere.radius, std::sqrt(3.f) * 1.001f);
    RwGeometryDestroy(g);
}

TEST_F(WorldGeometry, AddedMorphTargetsKeepTheDataOfTheOldOnes)
{
    RwGeometry* g = RwGeometryCreate(3, 0, rwGEOMETRYNORMALS);
    for (int i = 0; i < 3; ++i)
    {
        g->morphTargets[0].verts[i] = RwV3d{float(i), 1.f, 2.f};
        g->morphTargets[0].normals[i] = RwV3d{0.f, float(i), 1.f};
    }
    g->morphTargets[0].boundingSphere.radius = 7.f;
    // Returns the index of the first new target: one existed, so the two new ones are 1 and 2. The
    // old arrays may have moved, so the checks below fetch them again through g.
    ASSERT_EQ(RwGeometryAddMorphTargets(g, 2), 1);
    ASSERT_EQ(g->numMorphTargets, 3);
    EXPECT_EQ(g->morphTargets[0].boundingSphere.radius, 7.f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(g->morphTargets[0].verts[i].x, float(i));
        EXPECT_EQ(g->morphTargets[0].normals[i].y, float(i));
    }
    for (int t = 1; t < 3; ++t)
    {
        EXPECT_EQ(g->morphTargets[t].parentGeometry, g);
        EXPECT_EQ(g->morphTargets[t].boundingSphere.radius, 0.f);
        // The arrays lie in one run, vertices then normals, target after target. With three
        // vertices, target 1 starts three elements after the start of target 0's normals. If the
        // pointers were not set again for the larger block, these two checks would fail.
        EXPECT_EQ(g->morphTargets[t].verts, g->morphTargets[t - 1].normals + 3);
        EXPECT_EQ(g->morphTargets[t].normals, g->morphTargets[t].verts + 3);
    }
    RwGeometryDestroy(g);
}

TEST_F(WorldGeometry, SmallestModelGeometryReadsAndWritesBack)
{
    const Bytes payload = m1Geometry();
    RwGeometry* g = readGeometry(payload);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->flags, 0u);
    EXPECT_EQ(g->numTriangles, 1);
    EXPECT_EQ(g->numVertices, 3);
    EXPECT_EQ(g->triangles[0].vertIndex[0], 0);
    EXPECT_EQ(g->triangles[0].vertIndex[1], 1);
    EXPECT_EQ(g->triangles[0].vertIndex[2], 2);
    EXPECT_EQ(g->triangles[0].matIndex, 0);
    EXPECT_EQ(g->morphTargets[0].verts[1].x, 1.f);
    EXPECT_EQ(g->morphTargets[0].normals, nullptr);
    RwBoundingSphere sphere;
    RwMorphTargetCalcBoundingSphere(&g->morphTargets[0], &sphere);
    // The radius stored in the chunk is the one the library computes from the same vertices, so
    // the constant in m1Geometry and the margin are checked against each other.
    EXPECT_FLOAT_EQ(sphere.radius, g->morphTargets[0].boundingSphere.radius);
    ASSERT_EQ(g->matList.numMaterials, 1);
    // The list holds the only reference, so destroying the geometry also frees the material, as
    // the count at the end of the test confirms.
    EXPECT_EQ(g->matList.materials[0]->refCount, 1);
    // No mesh chunk: the meshes were built when the read unlocked it.
    ASSERT_NE(g->meshHeader, nullptr);
    ASSERT_EQ(g->meshHeader->numMeshes, 1);
    const RwMesh& mesh = RwMeshHeaderGetMeshes(g->meshHeader)[0];
    EXPECT_EQ(mesh.numIndices, 3u);
    EXPECT_EQ(mesh.material, g->matList.materials[0]);

    const Bytes out = writeGeometry(g);
    // Guards the iterator arithmetic below, which would run past the end of a shorter output.
    ASSERT_GE(out.size(), 12 + payload.size());
    EXPECT_EQ(wordAt(out, 0), rwID_GEOMETRY);
    EXPECT_EQ(wordAt(out, 4), RwGeometryStreamGetSize(g));
    // The size computed in advance and the one in the header must both match the bytes really
    // written; the 12 bytes taken off are the geometry chunk's own header.
    EXPECT_EQ(wordAt(out, 4), out.size() - 12);
    // Everything before the extension, whose plugins may vary, is as read.
    const std::size_t beforeExtension = payload.size() - 12;
    EXPECT_EQ(
        Bytes(out.begin() + 12, out.begin() + 12 + static_cast<std::ptrdiff_t>(beforeExtension)),
        Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(beforeExtension)));
    RwGeometryDestroy(g);
    EXPECT_EQ(liveMaterials(), 0);
}

TEST_F(WorldGeometry, EveryArrayTravelsThroughTheChunk)
{
    // Asks for two coordinate sets through the count bits, along with colours and normals, so that
    // each optional array of the struct is present.
    RwGeometry* g =
        RwGeometryCreate(4, 2, rwGEOMETRYPRELIT | rwGEOMETRYNORMALS | rwGEOMETRYLIGHT | 0x00020000);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(RwGeometryAddMorphTargets(g, 1), 1);
    RwMaterial* a = RwMaterialCreate();
    RwMaterial* b = RwMaterialCreate();
    for (int i = 0; i < 4; ++i)
    {
        g->preLitColors[i] = RwColorRGBA{RwUInt8(i), RwUInt8(10 + i), RwUInt8(20 + i), 255};
        g->texCoords[0][i] = RwTexCoords{float(i), 0.5f};
        g->texCoords[1][i] = RwTexCoords{0.25f, float(-i)};
        for (int t = 0; t < 2; ++t)
        {
            g->morphTargets[t].verts[i] = RwV3d{float(i + t), float(i * t), 3.f};
            g->morphTargets[t].normals[i] = RwV3d{0.f, 0.f, t ? -1.f : 1.f};
        }
    }
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 1, 2, 3);
    RwGeometrySetTriangleVertices(g, &g->triangles[1], 3, 2, 0);
    // The material list grows as triangles are given materials, so b gets index 0 and a gets index
    // 1, although a was created first. The packed triangles checked below depend on this order.
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], b);
    RwGeometrySetTriangleMaterial(g, &g->triangles[1], a);
    // One reference from the creation and one from the list. The test drops its own two lines
    // down, which leaves the geometry as sole owner.
    EXPECT_EQ(b->refCount, 2);
    RwMaterialDestroy(a);
    RwMaterialDestroy(b);
    // Has to come after the vertices are filled in: the chunk stores the sphere as it stands in
    // the target.
    for (int t = 0; t < 2; ++t)
        RwMorphTargetCalcBoundingSphere(&g->morphTargets[t], &g->morphTargets[t].boundingSphere);
    ASSERT_EQ(RwGeometryUnlock(g), g);

    const Bytes out = writeGeometry(g);
    // The struct: head, colours, two sets, triangles, then the targets.
    const std::size_t s = 24;
    // The flags in memory no longer hold the set count, so the write has to put it back into bits
    // 16 to 23.
    EXPECT_EQ(wordAt(out, s), g->flags | 0x00020000);
    EXPECT_EQ(wordAt(out, s + 16), 0xff140a00u); // first colour: R G B A bytes
    // 24 bytes of headers, 16 of head, 4 colours of 4 bytes and 2 sets of 4 pairs of 8 bytes put
    // the first triangle at byte 120.
    const std::size_t triangles = s + 16 + 16 + 2 * 32;
    // Triangle (1, 2, 3) with material 0 is packed as (1 << 16) | 2 and (3 << 16) | 0.
    EXPECT_EQ(wordAt(out, triangles), 0x00010002u);
    EXPECT_EQ(wordAt(out, triangles + 4), 0x00030000u);
    EXPECT_EQ(wordAt(out, triangles + 8), 0x00030002u);
    EXPECT_EQ(wordAt(out, triangles + 12), 0x00000001u);
    // Past the two triangles (16 bytes) comes the first target's sphere (16 bytes), and then its
    // two presence words.
    EXPECT_EQ(wordAt(out, triangles + 16 + 16), 1u); // hasVertices
    EXPECT_EQ(wordAt(out, triangles + 16 + 20), 1u); // hasNormals

    RwGeometry* back = readGeometry(Bytes(out.begin() + 12, out.end()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->flags, g->flags);
    EXPECT_EQ(back->numMorphTargets, 2);
    EXPECT_EQ(std::memcmp(back->preLitColors, g->preLitColors, 16), 0);
    EXPECT_EQ(std::memcmp(back->texCoords[1], g->texCoords[1], 32), 0);
    EXPECT_EQ(std::memcmp(back->triangles, g->triangles, 16), 0);
    EXPECT_EQ(std::memcmp(back->morphTargets[1].normals, g->morphTargets[1].normals, 48), 0);
    EXPECT_EQ(back->morphTargets[1].boundingSphere.radius,
              g->morphTargets[1].boundingSphere.radius);
    EXPECT_EQ(back->matList.numMaterials, 2);
    // Writing the copy again must give the same bytes, which also covers the stored fields that
    // are not compared one by one above.
    EXPECT_EQ(writeGeometry(back), out);
    RwGeometryDestroy(back);
    RwGeometryDestroy(g);
    EXPECT_EQ(liveMaterials(), 0);
}

TEST_F(WorldGeometry, NativeGeometryStoresOnlyItsHeadAndOneTarget)
{
    RwGeometry* g = RwGeometryCreate(10, 4, rwGEOMETRYNATIVE | rwGEOMETRYPRELIT | 0x00010000);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->triangles, nullptr);
    EXPECT_EQ(g->preLitColors, nullptr);
    EXPECT_EQ(g->texCoords[0], nullptr);
    EXPECT_EQ(g->morphTargets[0].verts, nullptr);
    ASSERT_EQ(RwGeometryUnlock(g), g);
    EXPECT_EQ(g->meshHeader, RwMeshHeaderGetEmpty());
    const Bytes out = writeGeometry(g);
    // Size field of the struct: 16 bytes of head plus 24 for one target, made of its sphere and
    // two presence words. The colours and coordinates named in the format take no room.
    EXPECT_EQ(wordAt(out, 16), 40u);
    RwGeometry* back = readGeometry(Bytes(out.begin() + 12, out.end()));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(RwGeometryIsNative(back));
    EXPECT_EQ(back->numTriangles, 4);
    EXPECT_EQ(back->morphTargets[0].verts, nullptr);
    RwGeometryDestroy(back);

    // Its triangles are not stored, but a count no data after the struct could
    // back is refused all the same.
    Bytes huge = out;
    // Makes sure that byte 28, which is 24 bytes of headers plus 4, really is the triangle count
    // before it is spoilt.
    ASSERT_EQ(wordAt(huge, 28), 4u);
    putWord(huge, 28, 0x7fffffff);
    EXPECT_EQ(readGeometry(Bytes(huge.begin() + 12, huge.end())), nullptr);
    RwGeometryDestroy(g);
}

TEST_F(WorldGeometry, PolygonLockDropsTheMeshesAndUnlockRebuildsThem)
{
    RwGeometry* g = readGeometry(m1Geometry());
    ASSERT_NE(g, nullptr);
    RwMeshHeader* before = g->meshHeader;
    // Locking vertices alone leaves the meshes in place, since they hold indices and not
    // positions.
    RwGeometryLock(g, rwGEOMETRYLOCKVERTICES);
    EXPECT_EQ(g->meshHeader, before);
    RwGeometryLock(g, rwGEOMETRYLOCKPOLYGONS);
    EXPECT_EQ(g->meshHeader, nullptr);
    EXPECT_EQ(g->lockFlags, rwGEOMETRYLOCKVERTICES | rwGEOMETRYLOCKPOLYGONS);
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 2, 1, 0);
    ASSERT_EQ(RwGeometryUnlock(g), g);
    ASSERT_NE(g->meshHeader, nullptr);
    EXPECT_EQ(RwMeshHeaderGetMeshes(g->meshHeader)[0].indices[0], 2);
    // Unlocking does not clear the lock flags; they still tell which parts were changed.
    EXPECT_EQ(g->lockFlags, rwGEOMETRYLOCKVERTICES | rwGEOMETRYLOCKPOLYGONS);

    // Triangles without a material, or naming a vertex that is not there,
    // cannot be made into meshes.
    RwGeometryLock(g, rwGEOMETRYLOCKPOLYGONS);
    RwGeometrySetTriangleMaterial(g, &g->triangles[0], nullptr);
    EXPECT_EQ(RwGeometryUnlock(g), nullptr);
    // Writes the index directly to restore the material, so that the next failure can only come
    // from vertex 3 in a geometry whose vertices are 0 to 2.
    g->triangles[0].matIndex = 0;
    RwGeometrySetTriangleVertices(g, &g->triangles[0], 0, 1, 3);
    EXPECT_EQ(RwGeometryUnlock(g), nullptr);
    EXPECT_EQ(g->meshHeader, nullptr);
    RwGeometryDestroy(g);
}

TEST_F(WorldGeometry, StripFlagBuildsStripMeshes)
{
    Bytes payload = m1Geometry();
    // The format is the first word of the struct. The payload holds no mesh chunk, so the meshes
    // are built at load and follow this flag.
    putWord(payload, m1StructAt, rwGEOMETRYTRISTRIP);
    RwGeometry* g = readGeometry(payload);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->meshHeader->flags, static_cast<RwUInt32>(rwMESHTRIANGLESTRIP));
    RwGeometryDestroy(g);
}

TEST_F(WorldGeometry, ReferencesKeepTheGeometryAlive)
{
    RwGeometry* g = RwGeometryCreateEmpty(2.5f);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->meshHeader, RwMeshHeaderGetEmpty());
    EXPECT_EQ(g->morphTargets[0].boundingSphere.radius, 2.5f);
    EXPECT_EQ(RwGeometryAddRef(g), g);
    // Only drops the second reference, from 2 to 1, so g may still be read on the next line. The
    // last call frees it.
    EXPECT_EQ(RwGeometryDestroy(g), 1);
    EXPECT_EQ(g->refCount, 1);
    RwGeometryDestroy(g);
}

TEST_F(WorldGeometry, ForAllMaterialsStopsWhenAsked)
{
    RwGeometry* g = RwGeometryCreate(3, 3, 0);
    int calls = 0;
    // Returning null ends the walk. The second call does so, which leaves the third material
    // unvisited.
    auto count = [](RwMaterial* m, void* data) -> RwMaterial*
    { return ++*static_cast<int*>(data) < 2 ? m : nullptr; };
    RwGeometryForAllMaterials(g, count, &calls);
    EXPECT_EQ(calls, 0);
    for (int i = 0; i < 3; ++i)
    {
        // A new material for each triangle, so that the list has three entries. The test's own
        // reference goes at once, and the list keeps the material alive.
        RwMaterial* m = RwMaterialCreate();
        RwGeometrySetTriangleMaterial(g, &g->triangles[i], m);
        RwMaterialDestroy(m);
    }
    RwGeometryForAllMaterials(g, count, &calls);
    EXPECT_EQ(calls, 2);
    RwGeometryDestroy(g);
    EXPECT_EQ(liveMaterials(), 0);
}

TEST_F(WorldGeometry, ChunksThatDoNotFitAreRefusedAndReleased)
{
    struct Case
    {
        const char* what;
        std::size_t at; // byte of the payload to replace, as a word
        RwUInt32 value;
    };
    const std::size_t s = m1StructAt;
    // Each row spoils one word of a valid payload. For example, 0x00000003 at s + 16 makes the
    // triangle's second index 3 with only three vertices, and 0x00020001 at s + 20 names material
    // 1 in a list of one.
    const Case cases[] = {
        {"no morph target", s + 12, 0},
        {"more morph targets than the struct holds", s + 12, 0x10000},
        {"negative triangle count", s + 4, 0xffffffff},
        {"more triangles than the struct holds", s + 4, 0x1000000},
        {"vertex index beyond the vertices", s + 16, 0x00000003},
        {"material beyond the list", s + 20, 0x00020001},
        {"normals without the flag", s + 44, 1},
        {"nine texture-coordinate sets", s, 0x00090000},
        {"vertices of a native geometry", s, rwGEOMETRYNATIVE},
        {"65536 vertices", s + 8, 65536},
        {"struct of an old version", 8, 0x00000400},
    };
    for (const Case& c : cases)
    {
        Bytes payload = m1Geometry();
        putWord(payload, c.at, c.value);
        EXPECT_EQ(readGeometry(payload), nullptr) << c.what;
        EXPECT_EQ(liveMaterials(), 0) << c.what;
    }

    // A struct claiming more bytes than there are sizes nothing: here 167
    // million morph targets, gigabytes in memory.
    {
        Bytes payload = m1Geometry();
        putWord(payload, s + 12, 0x0a000000);
        // The declared size agrees with the false count, 16 + 24 * 0x0a000000, and still fits in
        // 32 bits. A check against the declared size alone would therefore pass; the bytes
        // actually present have to be what refuses it.
        putWord(payload, 4, 16 + 24u * 0x0a000000u);
        EXPECT_EQ(readGeometry(payload), nullptr);
        EXPECT_EQ(liveMaterials(), 0);
    }

    // Triangles with no vertices would never be read.
    Bytes payload = m1Geometry();
    putWord(payload, s + 8, 0);
    EXPECT_EQ(readGeometry(payload), nullptr);

    // Cut anywhere, the chunk fails and leaves nothing behind.
    const Bytes whole = m1Geometry();
    // The full length is left out of the loop, as that payload is valid. Cuts behind the material
    // list matter most for the count, since a material has been read by then.
    for (std::size_t len = 0; len < whole.size(); ++len)
    {
        EXPECT_EQ(
            readGeometry(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len))),
            nullptr)
            << len;
        EXPECT_EQ(liveMaterials(), 0) << len;
    }
}

// With its meshes in the file nothing rebuilds them at load, so the read of
// the triangles alone must refuse an index equal to the vertex count, in each
// of a triangle's three places: the pipelines and collision would read one
// vertex past the array.
TEST_F(WorldGeometry, TriangleNamingTheVertexCountIsRefusedWhenTheMeshesAreStored)
{
    Bytes meshes;
    // Eight words make 32 bytes, and with this header 44, the extension size passed to m1Geometry.
    // The words are flags, mesh count, total indices, then the mesh's index count, its material
    // and its three indices.
    header(meshes, 0x50E, 32);
    for (RwUInt32 v : {0u, 1u, 3u, 3u, 0u, 0u, 1u, 2u}) // list, one mesh of (0, 1, 2)
        u32(meshes, v);
    // The unspoilt payload has to load first; otherwise the refusals below could come from a badly
    // built mesh chunk.
    RwGeometry* valid = readGeometry(m1Geometry(44, meshes));
    ASSERT_NE(valid, nullptr);
    ASSERT_NE(valid->meshHeader, nullptr);
    RwGeometryDestroy(valid);

    struct Case
    {
        const char* what;
        RwUInt32 first, second; // (v0 << 16) | v1, (v2 << 16) | material
    };
    const Case cases[] = {
        {"first index at the count", 0x00030001, 0x00020000},
        {"second index at the count", 0x00000003, 0x00020000},
        {"third index at the count", 0x00000001, 0x00030000},
    };
    // Both ways of reading are tried, since they decode the triangles by different paths and each
    // needs its own check of the indices.
    for (const Case& c : cases)
        for (auto read : {readGeometry, readGeometryPieceByPiece})
        {
            SCOPED_TRACE(testing::Message()
                         << c.what << (read == readGeometry ? " from memory" : " piece by piece"));
            Bytes payload = m1Geometry(44, meshes);
            putWord(payload, m1StructAt + 16, c.first);
            putWord(payload, m1StructAt + 20, c.second);
            EXPECT_EQ(read(payload), nullptr);
            EXPECT_EQ(liveMaterials(), 0);
            takeError();
        }
}

TEST_F(WorldGeometry, UnknownExtensionDataIsSkipped)
{
    Bytes extension;
    // An odd length, so the reader has to step over exactly 5 bytes; rounding up would take it
    // past the end of the extension.
    header(extension, 0x7f02, 5);
    extension.insert(extension.end(), {1, 2, 3, 4, 5});
    RwGeometry* g = readGeometry(m1Geometry(static_cast<RwUInt32>(extension.size()), extension));
    ASSERT_NE(g, nullptr);
    RwGeometryDestroy(g);
}
} // namespace
}  // namespace rpgeometry_test
