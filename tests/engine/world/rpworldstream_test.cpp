/*
 * Builds world files as bytes, reads them back through a memory stream, and checks both the worlds
 * that result and the errors for files that must be refused. The builders nest: sector chunks go
 * into plane chunks, and either kind becomes the root of a world chunk. Counts and versions can be
 * set apart from the arrays, so one valid two-sector world yields many broken variants. Plugins
 * registered by the fixture count constructions and destructions, and a refused file must leave
 * the two equal.
 */
#include "engine/world/rpworldstream.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpmesh.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "tests/support/enginefixture.h"

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "tests/support/chunkbytes.h"
#include "tests/support/engineerrors.h"

namespace rpworldstream_test {

namespace
{
using namespace chunkbytes;

// The minimal world of the format's description, byte by byte: the root is an
// atomic sector with one triangle (0, 1, 2) of the one white material over the
// vertices (0,0,0), (1,0,0), (0,1,0); world box (0,0,0)..(1,1,0).
const Bytes minimalWorld = {
    0x0b, 0x00, 0x00, 0x00, 0x34, 0x01, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // world (308)
    0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (64)
    0x01, 0x00, 0x00, 0x00,                                                 // root is atomic
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // inverse origin
    0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,                         // 1 triangle, 3 verts
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                         // 0 planes, 1 sector
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // reserved, format
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // sup (1, 1, 0)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // inf (0, 0, 0)
    0x08, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // material list (84)
    0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (8)
    0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,                         // 1 entry, new
    0x07, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // material (52)
    0x01, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (28)
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, // flags, white
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, // untextured
    0x00, 0x00, 0x80, 0x3f,                                                 // 1.0 x3
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // material ext (0)
    0x09, 0x00, 0x00, 0x00, 0x70, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // sector (112)
    0x01, 0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // struct (88)
    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, // base, 1 tri, 3 v
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // tight inf
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // tight sup
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // unused
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // (0, 0, 0)
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // (1, 0, 0)
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, // (0, 1, 0)
    0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,                         // triangle
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // sector ext (0)
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00, 0x02, 0x1c, // world ext (0)
};

// Writers of the format's pieces, for the variants.
Bytes extension(const Bytes& subChunks = {})
{
    // With nothing in it the extension is still written as a bare 12-byte header, since materials,
    // sectors and worlds here all end with one.
    return chunk(rwID_EXTENSIONCHUNK, subChunks);
}

Bytes subChunk(RwUInt32 id, const Bytes& payload)
{
    return chunk(id, payload);
}

// Writes `count` plain white, untextured materials. For one material that is 20 bytes of struct
// chunk and a 64-byte material chunk, the 84 bytes seen in the minimal world.
Bytes materialList(int count)
{
    Bytes s;
    put32(s, static_cast<RwUInt32>(count));
    // An entry of -1 means that the material itself follows, so each entry gets a material chunk
    // below.
    for (int i = 0; i < count; ++i)
        put32(s, 0xffffffffu);
    Bytes b = chunk(rwID_STRUCT, s);
    for (int i = 0; i < count; ++i)
    {
        Bytes m;
        put32(m, 0);
        put32(m, 0xffffffffu);
        put32(m, 0);
        put32(m, 0);
        for (int k = 0; k < 3; ++k)
            putReal(m, 1.0f);
        Bytes material = chunk(rwID_STRUCT, m);
        append(material, extension());
        append(b, chunk(rwID_MATERIAL, material));
    }
    return chunk(rwID_MATLIST, b);
}

// Describes a sector to be written. Nothing here is checked against anything else, which lets a
// test write contradictions on purpose.
struct Sector
{
    // Added to each triangle's material index to find the material in the world's list.
    RwInt32 windowBase = 0;
    std::vector<RwV3d> vertices;
    std::vector<std::array<RwUInt16, 4>> triangles; // v0, v1, v2, material
    RwV3d tightInf{0, 0, 0};
    RwV3d tightSup{1, 1, 0};
    RwUInt32 format = 0; // which arrays the sector carries
    // Written whatever `format` says, so a test has to keep it in step with the number of sets the
    // world's format declares.
    RwInt32 sets = 0;
    // Stamped on the sector's struct chunk; it also decides where a triangle's material index is
    // written.
    RwUInt32 version = 0x37002;
    Bytes ext;
    // Counts written in the head when they should differ from the arrays.
    RwInt32 numTriangles = -1;
    // For both counts -1 means the size of the array, so only zero or more overrides it.
    RwInt32 numVertices = -1;
};

// Writes a 44-byte head, then each array whole, one after the other. With three vertices and one
// triangle that makes 44 + 36 + 8 = 88 bytes, as in the minimal world.
Bytes sectorChunk(const Sector& s)
{
    Bytes d;
    const auto nt = static_cast<RwInt32>(s.triangles.size());
    const auto nv = static_cast<RwInt32>(s.vertices.size());
    put32(d, static_cast<RwUInt32>(s.windowBase));
    put32(d, static_cast<RwUInt32>(s.numTriangles >= 0 ? s.numTriangles : nt));
    put32(d, static_cast<RwUInt32>(s.numVertices >= 0 ? s.numVertices : nv));
    putV3d(d, s.tightInf);
    putV3d(d, s.tightSup);
    put32(d, 0);
    put32(d, 0);
    for (const RwV3d& v : s.vertices)
        putV3d(d, v);
    // Each normal is four bytes, lowest first: vertex 1 gives 0x00807f01, which reads as x = 1, y
    // = 127, z = -128 and a padding byte. The different values expose swapped or unsigned
    // components.
    if (s.format & rwGEOMETRYNORMALS)
        for (RwInt32 i = 0; i < nv; ++i)
            put32(d, 0x00807f00u + static_cast<RwUInt32>(i));
    // The lowest byte is red and the highest alpha, so vertex 2 has red 2 and alpha 255.
    if (s.format & rwGEOMETRYPRELIT)
        for (RwInt32 i = 0; i < nv; ++i)
            put32(d, 0xff000000u | static_cast<RwUInt32>(i));
    // The sets follow one another whole. A coordinate holds its set number in u and its vertex
    // number in v, so a misplaced one can be recognized.
    for (RwInt32 set = 0; set < s.sets; ++set)
        for (RwInt32 i = 0; i < nv; ++i)
        {
            putReal(d, static_cast<RwReal>(set));
            putReal(d, static_cast<RwReal>(i));
        }
    for (const auto& t : s.triangles)
    {
        // Before version 0x36002 the material index comes ahead of the three vertex indices, and
        // from then on after them.
        if (s.version < 0x36002) put16(d, t[3]);
        for (int k = 0; k < 3; ++k)
            put16(d, t[k]);
        if (s.version >= 0x36002) put16(d, t[3]);
    }
    // Only the struct chunk carries the sector's version; the sector chunk around it keeps the
    // default stamp.
    Bytes payload = chunk(rwID_STRUCT, d, _rwStreamMakeStamp(s.version, 101));
    append(payload, extension(s.ext));
    return chunk(rwID_ATOMICSECT, payload);
}

// Writes a plane and, behind its struct, the left and then the right subtree. Both must be
// finished chunks, because their first byte is looked at to tell the kind.
Bytes planeChunk(RwInt32 type, RwReal value, const Bytes& left, const Bytes& right,
                 RwReal leftValue, RwReal rightValue)
{
    Bytes s;
    put32(s, static_cast<RwUInt32>(type));
    putReal(s, value);
    // A chunk starts with its type, lowest byte first, and the sector type fits in that byte, so
    // the first byte is enough to tell a sector from a plane.
    put32(s, left[0] == rwID_ATOMICSECT ? 1 : 0);
    put32(s, right[0] == rwID_ATOMICSECT ? 1 : 0);
    putReal(s, leftValue);
    putReal(s, rightValue);
    Bytes payload = chunk(rwID_STRUCT, s);
    append(payload, left);
    append(payload, right);
    return chunk(rwID_PLANESECT, payload);
}

// Describes a world to be written. The totals are set by hand and not added up from the tree, so a
// test that changes a sector's counts has to change them too, unless the mismatch is what it
// tests.
struct World
{
    RwInt32 numTriangles = 0;
    RwInt32 numVertices = 0;
    RwInt32 numPlanes = 0;
    RwInt32 numSectors = 1;
    RwInt32 reserved = 0;
    RwUInt32 format = 0;
    RwV3d inf{0, 0, 0};
    RwV3d sup{2, 1, 0};
    RwV3d inverseOrigin{0, 0, 0};
    int materials = 1;
    // Has to be filled before worldChunk is called, which looks at its first byte.
    Bytes root;
    Bytes ext;
};

// Writes the 64-byte struct, the material list, the sector tree and the extension, in the order
// the reader expects them.
Bytes worldChunk(const World& w)
{
    Bytes s;
    put32(s, w.root[0] == rwID_ATOMICSECT ? 1 : 0);
    putV3d(s, w.inverseOrigin);
    put32(s, static_cast<RwUInt32>(w.numTriangles));
    put32(s, static_cast<RwUInt32>(w.numVertices));
    put32(s, static_cast<RwUInt32>(w.numPlanes));
    put32(s, static_cast<RwUInt32>(w.numSectors));
    put32(s, static_cast<RwUInt32>(w.reserved));
    put32(s, w.format);
    // The world's box is written upper corner first, while a sector's tight box has its lower
    // corner first.
    putV3d(s, w.sup);
    putV3d(s, w.inf);
    Bytes payload = chunk(rwID_STRUCT, s);
    append(payload, materialList(w.materials));
    append(payload, w.root);
    append(payload, extension(w.ext));
    return chunk(rwID_WORLD, payload);
}

Sector leftSector()
{
    Sector s;
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.triangles = {{0, 1, 2, 0}};
    return s;
}

Sector rightSector()
{
    Sector s;
    s.vertices = {{1, 0, 0}, {2, 0, 0}, {1, 1, 0}};
    s.triangles = {{0, 1, 2, 0}};
    s.tightInf = {1, 0, 0};
    s.tightSup = {2, 1, 0};
    return s;
}

// Two sectors split at x = 1.
World twoSectors(const Sector& left = leftSector(), const Sector& right = rightSector())
{
    World w;
    // The totals are the sums over both sectors: 1 + 1 triangles and 3 + 3 vertices. They hold for
    // the default sectors; a variant with other counts sets them again.
    w.numTriangles = 2;
    w.numVertices = 6;
    w.numPlanes = 1;
    w.numSectors = 2;
    w.root = planeChunk(rwSECTORPLANEX, 1, sectorChunk(left), sectorChunk(right), 1, 1);
    return w;
}

// A sector plugin that counts its objects and reads a 4-byte value, failing
// on request; and the rights to render of worlds and sectors as the ties
// would store them.
constexpr RwUInt32 valuePluginID = 0x7f2;
constexpr RwUInt32 rightsTakerID = 0x7f3;
// Worlds and sectors share these two counters, so a world with two sectors adds 3 to each.
int constructed = 0;
int destructed = 0;
int failValueReadAt = 0; // 1-based; 0 never
int valueReads = 0;
// The data and the object of each call, in the order in which the calls came.
std::vector<std::pair<RwUInt32, const void*>> rightsTaken;

void* construct(void* object, RwInt32, RwInt32)
{
    ++constructed;
    return object;
}
void* destruct(void* object, RwInt32, RwInt32)
{
    ++destructed;
    return object;
}
// Reads the value into the object's plugin data, found by its offset. Returning null makes the
// read of the whole world fail.
RwStream* readValue(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32)
{
    // The count goes up on every call, the failing one included, so the number names the n-th
    // value in file order.
    if (++valueReads == failValueReadAt || length != 4) return nullptr;
    return RwStreamReadInt32(stream,
                             reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset), 4);
}
// The tests only read worlds; this and sizeNothing fill the writing slots of the registration.
RwStream* writeNothing(RwStream* stream, RwInt32, const void*, RwInt32, RwInt32)
{
    return stream;
}
RwInt32 sizeNothing(const void*, RwInt32, RwInt32)
{
    return 0;
}

// Takes exactly two words, the plugin that has the rights and its data. They are only put aside
// here; the engine passes them on to that plugin's callback afterwards.
RwStream* readRights(RwStream* stream, RwInt32 length, RwWorldPendingRights* pending)
{
    RwInt32 words[2] = {0, 0};
    if (length != 8 || RwStreamReadInt32(stream, words, 8) == nullptr) return nullptr;
    *pending =
        RwWorldPendingRights{static_cast<RwUInt32>(words[0]), static_cast<RwUInt32>(words[1])};
    return stream;
}
// Worlds and sectors have separate places for pending rights, so each needs a reader of its own.
RwStream* readWorldRights(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32)
{
    return readRights(stream, length, _rwWorldGetPendingRights());
}
RwStream* readSectorRights(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32)
{
    return readRights(stream, length, _rwWorldSectorGetPendingRights());
}
RwBool takeRights(void* object, RwInt32, RwInt32, RwUInt32 data)
{
    rightsTaken.emplace_back(data, object);
    return 1;
}

// Fixture that attaches the world modules and every plugin the test files carry data for, and
// reads files from memory.
class WorldFiles : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        // The statics outlive a test, so they start afresh with each engine.
        constructed = destructed = valueReads = 0;
        failValueReadAt = 0;
        rightsTaken.clear();
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwMaterialGlobals), rwID_MATERIALMODULE,
                                    RwMaterialModuleOpen, RwMaterialModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwMeshGlobals), rwID_MESHMODULE, RwMeshModuleOpen,
                                    RwMeshModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(0, rwID_WORLDSECTORMODULE, RwWorldSectorModuleOpen,
                                    RwWorldSectorModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwWorldGlobals), rwID_WORLDMODULE, RwWorldModuleOpen,
                                    RwWorldModuleClose),
                  0);
        ASSERT_GE(RwEngineAddPlugin(0, rwID_BINWORLDMODULE, RwBinaryWorldModuleOpen,
                                    RwBinaryWorldModuleClose),
                  0);
        // Each plugin is added before stream functions or a rights callback are set for its ID,
        // because those attach to an existing plugin.
        ASSERT_GE(RwWorldSectorAddPlugin(4, valuePluginID, construct, destruct, nullptr), 0);
        ASSERT_GE(RwWorldSectorAddPluginStream(valuePluginID, readValue, writeNothing, sizeNothing),
                  0);
        ASSERT_GE(RwWorldAddPlugin(4, valuePluginID, construct, destruct, nullptr), 0);
        ASSERT_GE(RwWorldAddPluginStream(valuePluginID, readValue, writeNothing, sizeNothing), 0);
        // Takes no room in the sector: it is there only so that stored meshes are read into the
        // sector's own mesh header.
        ASSERT_GE(RwWorldSectorAddPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwWorldSectorAddPluginStream(rwID_BINMESHPLUGIN, _rwWorldSectorMeshStreamRead,
                                               _rwWorldSectorMeshStreamWrite,
                                               _rwWorldSectorMeshStreamGetSize),
                  0);
        ASSERT_GE(RwWorldAddPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(
            RwWorldAddPluginStream(rwID_RIGHTTORENDER, readWorldRights, writeNothing, sizeNothing),
            0);
        ASSERT_GE(RwWorldSectorAddPlugin(0, rwID_RIGHTTORENDER, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwWorldSectorAddPluginStream(rwID_RIGHTTORENDER, readSectorRights, writeNothing,
                                               sizeNothing),
                  0);
        ASSERT_GE(RwWorldAddPlugin(0, rightsTakerID, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwWorldSetStreamRightsCallBack(rightsTakerID, takeRights), 0);
        ASSERT_GE(RwWorldSectorAddPlugin(0, rightsTakerID, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RwWorldSectorSetStreamRightsCallBack(rightsTakerID, takeRights), 0);
    }

    // Reads a world chunk (its header included) from memory.
    static RwWorld* read(Bytes bytes)
    {
        // The bytes are taken by value because RwMemory wants a writable pointer. They stay alive
        // until the stream over them is closed.
        RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwWorld* world = nullptr;
        // A file without a readable world header gives null just like a failed read, so the
        // truncation test can use every length from zero.
        if (RwStreamFindChunk(stream, rwID_WORLD, nullptr, nullptr))
            world = RwWorldStreamRead(stream);
        RwStreamClose(stream, nullptr);
        return world;
    }

    static std::vector<RwWorldSector*> sectorsOf(RwWorld* world)
    {
        std::vector<RwWorldSector*> seen;
        RwWorldForAllSectors(
            world,
            [](RwWorldSector* sector, void* data) -> RwWorldSector*
            {
                static_cast<std::vector<RwWorldSector*>*>(data)->push_back(sector);
                return sector;
            },
            &seen);
        return seen;
    }

    // Compares bytes, so the corners have to match exactly and even the sign of a zero counts.
    static bool sameBox(const RwBBox& box, RwV3d inf, RwV3d sup)
    {
        return std::memcmp(&box.inf, &inf, sizeof inf) == 0 &&
               std::memcmp(&box.sup, &sup, sizeof sup) == 0;
    }
};

TEST_F(WorldFiles, MinimalWorldReadsAsOneSectorWithItsMesh)
{
    RwWorld* world = read(minimalWorld);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->object.type, rwOBJTYPEWORLD);
    // A world that was read carries this flag, whereas one made by RwWorldCreate has no private
    // flags.
    EXPECT_EQ(world->object.privateFlags, rwWORLDSINGLEMALLOC);
    EXPECT_EQ(world->renderOrder, rwRENDERORDERBACK2FRONT);
    EXPECT_EQ(world->matList.numMaterials, 1);
    EXPECT_TRUE(sameBox(world->boundingBox, {0, 0, 0}, {1, 1, 0}));
    ASSERT_NE(world->rootSector, nullptr);
    ASSERT_TRUE(rwSectorIsAtomic(world->rootSector));
    RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
    EXPECT_EQ(sectorsOf(world), std::vector<RwWorldSector*>{sector});
    // The sector's box is worked out from the world's, while the tight box below is stored in the
    // file. Here the two happen to agree.
    EXPECT_TRUE(sameBox(sector->boundingBox, {0, 0, 0}, {1, 1, 0}));
    EXPECT_TRUE(sameBox(sector->tightBoundingBox, {0, 0, 0}, {1, 1, 0}));
    ASSERT_EQ(sector->numVertices, 3);
    ASSERT_EQ(sector->numTriangles, 1);
    EXPECT_EQ(sector->vertices[1].x, 1.0f);
    EXPECT_EQ(sector->vertices[2].y, 1.0f);
    EXPECT_EQ(sector->normals, nullptr);
    EXPECT_EQ(sector->texCoords[0], nullptr);
    EXPECT_EQ(sector->triangles[0].vertIndex[2], 2);
    ASSERT_NE(sector->meshHeader, nullptr);
    ASSERT_EQ(sector->meshHeader->numMeshes, 1);
    const RwMesh* mesh = RwMeshHeaderGetMeshes(sector->meshHeader);
    // The file holds no mesh data, so this mesh was built from the triangle and its material.
    EXPECT_EQ(mesh->material, world->matList.materials[0]);
    EXPECT_EQ(std::vector<RwUInt16>(mesh->indices, mesh->indices + mesh->numIndices),
              (std::vector<RwUInt16>{0, 1, 2}));
    EXPECT_EQ(RwWorldSectorGetWorld(sector), world);
    // One world and one sector.
    EXPECT_EQ(constructed, 2);
    RwWorldDestroy(world);
    EXPECT_EQ(destructed, 2);
}

TEST_F(WorldFiles, TwoSectorsGetTheirSidesOfTheWorldBox)
{
    World w = twoSectors();
    w.inverseOrigin = {1, -2, 3};
    RwWorld* world = read(worldChunk(w));
    ASSERT_NE(world, nullptr);
    // The file stores the origin negated, so (1, -2, 3) has to come back with x = -1 and y = 2.
    EXPECT_EQ(world->origin.x, -1.0f);
    EXPECT_EQ(world->origin.y, 2.0f);
    const std::vector<RwWorldSector*> sectors = sectorsOf(world);
    ASSERT_EQ(sectors.size(), 2u);
    // The world's box from 0 to 2 is cut at x = 1, and each sector gets its own side.
    EXPECT_TRUE(sameBox(sectors[0]->boundingBox, {0, 0, 0}, {1, 1, 0}));
    EXPECT_TRUE(sameBox(sectors[1]->boundingBox, {1, 0, 0}, {2, 1, 0}));
    EXPECT_TRUE(sameBox(sectors[1]->tightBoundingBox, {1, 0, 0}, {2, 1, 0}));
    EXPECT_EQ(sectors[1]->vertices[1].x, 2.0f);
    EXPECT_EQ(RwWorldSectorGetWorld(sectors[0]), world);
    EXPECT_EQ(RwWorldSectorGetWorld(sectors[1]), world);
    EXPECT_EQ(constructed, 3);
    RwWorldDestroy(world);
    EXPECT_EQ(destructed, 3);
}

TEST_F(WorldFiles, PlaneBoundsAreTheFilesOnlyWithOverlappingSectors)
{
    struct Case
    {
        RwUInt32 format;
        RwReal left, right;
    };
    // The file holds the bounds 1.5 and 0.5 in both cases. Without the overlap flag they are
    // passed over and both sides end at the plane's value 1; with it they are kept, and the boxes
    // overlap between 0.5 and 1.5.
    for (const Case& c : {Case{0, 1, 1}, Case{rwWORLDSECTORSOVERLAP, 1.5f, 0.5f}})
    {
        World w = twoSectors();
        w.format = c.format;
        w.root = planeChunk(rwSECTORPLANEX, 1, sectorChunk(leftSector()),
                            sectorChunk(rightSector()), 1.5f, 0.5f);
        RwWorld* world = read(worldChunk(w));
        ASSERT_NE(world, nullptr);
        const RwPlaneSector* plane = rwSectorAsPlane(world->rootSector);
        EXPECT_EQ(plane->leftValue, c.left);
        EXPECT_EQ(plane->rightValue, c.right);
        const std::vector<RwWorldSector*> sectors = sectorsOf(world);
        EXPECT_EQ(sectors[0]->boundingBox.sup.x, c.left);
        EXPECT_EQ(sectors[1]->boundingBox.inf.x, c.right);
        RwWorldDestroy(world);
    }
}

TEST_F(WorldFiles, OldSectorsStoreTheMaterialIndexFirst)
{
    // The versions lie on both sides of 0x36002, where the layout changes.
    for (RwUInt32 version : {0x35000u, 0x36001u, 0x36002u, 0x37002u})
    {
        Sector s;
        s.vertices.resize(13);
        // All four numbers differ, so a wrong layout cannot go unseen: an old triangle read as a
        // new one would give vertices 2, 10, 11 and material 12. Thirteen vertices and three
        // materials make the right reading valid.
        s.triangles = {{10, 11, 12, 2}};
        s.version = version;
        World w;
        w.numTriangles = 1;
        w.numVertices = 13;
        w.materials = 3;
        w.root = sectorChunk(s);
        RwWorld* world = read(worldChunk(w));
        ASSERT_NE(world, nullptr) << std::hex << version;
        const RwTriangle& t = rwSectorAsAtomic(world->rootSector)->triangles[0];
        EXPECT_EQ(t.vertIndex[0], 10);
        EXPECT_EQ(t.vertIndex[1], 11);
        EXPECT_EQ(t.vertIndex[2], 12);
        EXPECT_EQ(t.matIndex, 2);
        RwWorldDestroy(world);
    }
}

TEST_F(WorldFiles, ArraysFollowTheFormat)
{
    struct Case
    {
        RwUInt32 format;
        RwInt32 sets;
    };
    // The number of sets follows from the textured flags, 1 or 2, unless bits 16 and up give a
    // count. That count wins over the flag in the third case and works without either flag in the
    // last.
    for (const Case& c : {Case{rwGEOMETRYTEXTURED, 1}, Case{rwGEOMETRYTEXTURED2, 2},
                          Case{rwGEOMETRYTEXTURED | (3u << 16), 3},
                          Case{rwGEOMETRYNORMALS | rwGEOMETRYPRELIT | (8u << 16), 8}})
    {
        Sector s = leftSector();
        s.format = c.format;
        s.sets = c.sets;
        World w;
        w.numTriangles = 1;
        w.numVertices = 3;
        w.format = c.format;
        w.root = sectorChunk(s);
        RwWorld* world = read(worldChunk(w));
        ASSERT_NE(world, nullptr) << c.format;
        EXPECT_EQ(world->numTexCoordSets, c.sets);
        EXPECT_EQ(world->flags, c.format);
        const RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
        for (RwInt32 set = 0; set < rwMAXTEXTURECOORDS; ++set)
        {
            // Sets the format does not declare stay null, so a null pointer is how a missing array
            // is told.
            ASSERT_EQ(sector->texCoords[set] != nullptr, set < c.sets);
            if (set < c.sets)
            {
                EXPECT_EQ(sector->texCoords[set][2].u, static_cast<RwReal>(set));
                EXPECT_EQ(sector->texCoords[set][2].v, 2.0f);
            }
        }
        EXPECT_EQ(sector->vertices[1].x, 1.0f);
        if (c.format & rwGEOMETRYNORMALS)
        {
            EXPECT_EQ(sector->normals[1].x, 1);
            EXPECT_EQ(sector->normals[1].y, 0x7f);
            // The stored byte is 0x80, which is -128 because normals are signed.
            EXPECT_EQ(sector->normals[1].z, -128);
            EXPECT_EQ(sector->preLitColors[2].red, 2);
            EXPECT_EQ(sector->preLitColors[2].alpha, 0xff);
        }
        RwWorldDestroy(world);
    }
}

TEST_F(WorldFiles, NativeWorldsCarryNoArrays)
{
    Sector s;
    // The head gives counts, but no arrays follow, and the world's totals stay 0. The read still
    // succeeds, so a native sector's counts are not held against the totals.
    s.numTriangles = 5;
    s.numVertices = 10;
    World w;
    w.format = rwGEOMETRYNATIVE;
    w.root = sectorChunk(s);
    RwWorld* world = read(worldChunk(w));
    ASSERT_NE(world, nullptr);
    const RwWorldSector* sector = rwSectorAsAtomic(world->rootSector);
    EXPECT_EQ(sector->numTriangles, 5);
    EXPECT_EQ(sector->numVertices, 10);
    EXPECT_EQ(sector->vertices, nullptr);
    EXPECT_EQ(sector->triangles, nullptr);
    ASSERT_NE(sector->meshHeader, nullptr);
    // The header is there even when no mesh could be built, so code may read it without asking
    // first.
    EXPECT_EQ(sector->meshHeader->numMeshes, 0);
    RwWorldDestroy(world);
}

TEST_F(WorldFiles, StoredMeshesAreKeptAndChecked)
{
    auto meshChunk = [](RwUInt32 lastIndex)
    {
        Bytes m;
        // The words are the flags, one mesh and three indices in all, then that mesh's own index
        // count 3 and material 0, and last its indices 2, 1 and lastIndex.
        for (RwUInt32 v : {0u, 1u, 3u, 3u, 0u, 2u, 1u, lastIndex})
            put32(m, v);
        return subChunk(rwID_BINMESHPLUGIN, m);
    };
    Sector s = leftSector();
    s.ext = meshChunk(0);
    World w;
    w.numTriangles = 1;
    w.numVertices = 3;
    w.root = sectorChunk(s);
    RwWorld* world = read(worldChunk(w));
    ASSERT_NE(world, nullptr);
    const RwMeshHeader* header = rwSectorAsAtomic(world->rootSector)->meshHeader;
    ASSERT_EQ(header->numMeshes, 1);
    const RwMesh* mesh = RwMeshHeaderGetMeshes(header);
    // The triangle says 0, 1, 2 but the stored mesh 2, 1, 0, so this order shows that the stored
    // mesh was kept and not built anew.
    EXPECT_EQ(std::vector<RwUInt16>(mesh->indices, mesh->indices + 3),
              (std::vector<RwUInt16>{2, 1, 0}));
    RwWorldDestroy(world);

    // The sector has vertices 0 to 2, so index 3 is the first one out of range.
    s.ext = meshChunk(3);
    w.root = sectorChunk(s);
    EXPECT_EQ(read(worldChunk(w)), nullptr);
    EXPECT_EQ(constructed, destructed);
}

TEST_F(WorldFiles, RightsToRenderReachTheirPlugin)
{
    Bytes rights;
    put32(rights, rightsTakerID);
    put32(rights, 0x1234);
    Sector s = leftSector();
    s.ext = subChunk(rwID_RIGHTTORENDER, rights);
    World w = twoSectors(s);
    w.ext = subChunk(rwID_RIGHTTORENDER, rights);
    RwWorld* world = read(worldChunk(w));
    ASSERT_NE(world, nullptr);
    const std::vector<RwWorldSector*> sectors = sectorsOf(world);
    ASSERT_EQ(rightsTaken.size(), 2u);
    // A sector's extension comes before the world's in the file, so its rights are passed on
    // first. The right sector has none and gets no call.
    EXPECT_EQ(rightsTaken[0], std::make_pair(0x1234u, static_cast<const void*>(sectors[0])));
    EXPECT_EQ(rightsTaken[1], std::make_pair(0x1234u, static_cast<const void*>(world)));
    // The pending place is emptied once the rights are handed over, so they cannot reach the next
    // world.
    EXPECT_EQ(_rwWorldGetPendingRights()->pluginID, 0u);
    RwWorldDestroy(world);
}

TEST_F(WorldFiles, PluginDataReachesSectorsAndAFailedReadReleasesAll)
{
    Bytes value;
    put32(value, 77);
    Sector left = leftSector();
    left.ext = subChunk(valuePluginID, value);
    Sector right = rightSector();
    right.ext = subChunk(valuePluginID, value);
    const Bytes file = worldChunk(twoSectors(left, right));
    RwWorld* world = read(file);
    ASSERT_NE(world, nullptr);
    const RwInt32 offset = RwWorldSectorGetPluginOffset(valuePluginID);
    for (RwWorldSector* sector : sectorsOf(world))
        EXPECT_EQ(*reinterpret_cast<RwInt32*>(reinterpret_cast<char*>(sector) + offset), 77);
    RwWorldDestroy(world);

    for (int failAt : {1, 2})
    {
        constructed = destructed = valueReads = 0;
        failValueReadAt = failAt;
        EXPECT_EQ(read(file), nullptr);
        // Failing at the first value leaves one object constructed and at the second two, which
        // are the sectors read so far. The world's own plugin data is not constructed before its
        // sectors are read.
        EXPECT_EQ(constructed, failAt);
        EXPECT_EQ(destructed, constructed);
    }
}

// Refused files ---------------------------------------------------------------------------

struct Refusal
{
    // Added to each failed check, since all cases run in a single test.
    const char* what;
    // Builds the file only when the case is run.
    std::function<Bytes()> file;
    // Zero for the engine's own errors, such as a bad version; the world's ID for bad data.
    RwInt32 pluginID;
    RwInt32 code;
};

constexpr RwInt32 badVersion = static_cast<RwInt32>(rwERRBADVERSION);

const std::vector<Refusal>& refusals()
{
    static const std::vector<Refusal> cases = {
        {"positive reserved field",
         []
         {
             World w = twoSectors();
             w.reserved = 1;
             return worldChunk(w);
         },
         0, badVersion},
        {"sector struct of an unknown version",
         []
         {
             Sector s = rightSector();
             // The other sector and the rest of the file keep a known version, so the refusal can
             // only come from this struct.
             s.version = 0x38000;
             return worldChunk(twoSectors(leftSector(), s));
         },
         0, badVersion},
        {"plane axis outside a vector",
         []
         {
             World w = twoSectors();
             w.root =
                 planeChunk(12, 1, sectorChunk(leftSector()), sectorChunk(rightSector()), 1, 1);
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"more sectors than declared",
         []
         {
             World w = twoSectors();
             w.numSectors = 1;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"more planes than declared",
         []
         {
             World w = twoSectors();
             w.numPlanes = 0;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"more vertices than declared",
         []
         {
             World w = twoSectors();
             // The sectors hold 3 + 3 = 6, so the first one fits and the second goes past the
             // total.
             w.numVertices = 5;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"more triangles than declared",
         []
         {
             World w = twoSectors();
             w.numTriangles = 1;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"negative totals",
         []
         {
             World w = twoSectors();
             w.numVertices = -6;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"totals the stream cannot hold",
         []
         {
             World w = twoSectors();
             // No file this small can hold such counts, and the vertices alone, at 12 bytes each,
             // would overflow a 32-bit size.
             w.numVertices = 0x7fffffff;
             w.numSectors = 0x10000000;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"vertex index past the sector's vertices",
         []
         {
             Sector s = rightSector();
             // Three vertices allow indices 0 to 2, so 3 is the first bad one.
             s.triangles = {{0, 1, 3, 0}};
             return worldChunk(twoSectors(leftSector(), s));
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"material index past the list",
         []
         {
             Sector s = rightSector();
             s.triangles = {{0, 1, 2, 1}};
             return worldChunk(twoSectors(leftSector(), s));
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"window base past the list",
         []
         {
             Sector s = rightSector();
             // The triangle's own index 0 is valid, but with the base it becomes 0 + 1 = 1 in a
             // list of one.
             s.windowBase = 1;
             return worldChunk(twoSectors(leftSector(), s));
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"vertex count beyond 16 bits",
         []
         {
             Sector s = rightSector();
             // Cut to 16 bits this would be 3, the true number of vertices, and look right. The
             // world's total is raised to 0x10003 + 3 = 0x10006, so that the totals agree and
             // cannot be the reason for the refusal.
             s.numVertices = 0x10003;
             World w = twoSectors(leftSector(), s);
             w.numVertices = 0x10006;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"arrays longer than the sector's struct",
         []
         {
             Sector s = rightSector();
             // One vertex more than is written, so the arrays need 12 bytes that the struct does
             // not have. The total of 7 = 3 + 4 agrees with the heads.
             s.numVertices = 4;
             World w = twoSectors(leftSector(), s);
             w.numVertices = 7;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"more than eight texture-coordinate sets",
         []
         {
             World w = twoSectors();
             w.format = 9u << 16;
             return worldChunk(w);
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
        {"world struct too short",
         []
         {
             Bytes file = worldChunk(twoSectors());
             // Shorten the struct to 60 bytes and the world chunk with it.
             file.erase(file.begin() + 12 + 12 + 60, file.begin() + 12 + 12 + 64);
             // Byte 16 is the low byte of the struct's length, behind the 12-byte world header and
             // the struct's 4-byte type. The old length 64 fits in it, so the upper bytes are
             // already zero.
             file[16] = 60;
             // The world's length leaves out its own header and is written back lowest byte first.
             const auto payload = static_cast<RwUInt32>(file.size() - 12);
             for (int i = 0; i < 4; ++i)
                 file[4 + i] = static_cast<RwUInt8>(payload >> (8 * i));
             return file;
         },
         rwWORLDERRORPLUGINID, rwERRWORLDBADDATA},
    };
    return cases;
}

TEST_F(WorldFiles, BadFilesAreRefusedWithNothingLeft)
{
    for (const Refusal& r : refusals())
    {
        constructed = destructed = 0;
        // Drops an error left by an earlier case, so that the one taken below belongs to this
        // file.
        takeError();
        EXPECT_EQ(read(r.file()), nullptr) << r.what;
        const RwError e = takeError();
        EXPECT_EQ(e.pluginID, r.pluginID) << r.what;
        EXPECT_EQ(e.errorCode, r.code) << r.what;
        EXPECT_EQ(constructed, destructed) << r.what;
    }
}

TEST_F(WorldFiles, EveryTruncationFailsCleanly)
{
    Bytes value;
    put32(value, 5);
    Sector left = leftSector();
    left.ext = subChunk(valuePluginID, value);
    World w = twoSectors(left);
    // The world's value is the last thing in the file, so even a cut of a single byte takes away
    // something the reader needs.
    w.ext = subChunk(valuePluginID, value);
    const Bytes file = worldChunk(w);
    // Tries every shorter length, from an empty file up to one missing its last byte.
    for (std::size_t size = 0; size < file.size(); ++size)
    {
        constructed = destructed = 0;
        EXPECT_EQ(read(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size))),
                  nullptr)
            << size;
        EXPECT_EQ(constructed, destructed) << size;
    }
    // The whole file is readable, so the failures above came from the cuts and not from the file.
    RwWorld* world = read(file);
    ASSERT_NE(world, nullptr);
    RwWorldDestroy(world);
}

TEST_F(WorldFiles, TreesDeeperThanTheWalkStacksAreRefused)
{
    // A chain of planes, each with a sector on its right.
    auto chain = [](int planes)
    {
        Sector empty;
        empty.tightSup = {0, 0, 0};
        Bytes tree = sectorChunk(empty);
        for (int i = 0; i < planes; ++i)
            tree = planeChunk(rwSECTORPLANEZ, 0, tree, sectorChunk(empty), 0, 0);
        World w;
        w.numPlanes = planes;
        w.numSectors = planes + 1;
        w.root = tree;
        return worldChunk(w);
    };
    // A tree exactly as deep as the walk's stack is still accepted, and every sector in it must be
    // reached; one plane more is refused.
    RwWorld* world = read(chain(rwSECTORSTACKDEPTH));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(sectorsOf(world).size(), static_cast<std::size_t>(rwSECTORSTACKDEPTH + 1));
    RwWorldDestroy(world);

    constructed = destructed = 0;
    EXPECT_EQ(read(chain(rwSECTORSTACKDEPTH + 1)), nullptr);
    const RwError e = takeError();
    EXPECT_EQ(e.errorCode, rwERRWORLDBADDATA);
    EXPECT_EQ(constructed, destructed);
}

TEST_F(WorldFiles, FilesChangedAtRandomFailCleanlyOrGiveSoundWorlds)
{
    Bytes value;
    put32(value, 5);
    Sector left = leftSector();
    left.ext = subChunk(valuePluginID, value);
    Sector right = rightSector();
    right.format = rwGEOMETRYNORMALS | rwGEOMETRYTEXTURED;
    right.sets = 1;
    // The format belongs to the world and applies to all its sectors, so both carry the same
    // arrays.
    left.format = right.format;
    left.sets = 1;
    World w = twoSectors(left, right);
    w.format = right.format;
    // The triangles use material 0 alone; the second entry leaves room for a changed index that is
    // still valid.
    w.materials = 2;
    const Bytes original = worldChunk(w);
    // The fixed seed gives the same files on every run, so the round printed with a failure is
    // enough to find its file again.
    std::mt19937 random(1234);
    int readable = 0;
    for (int round = 0; round < 1500; ++round)
    {
        Bytes file = original;
        // One to four bytes are written; a byte may be hit twice or get the value it already had.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c)
            file[random() % file.size()] = static_cast<RwUInt8>(random());
        constructed = destructed = 0;
        RwWorld* world = read(file);
        if (world != nullptr)
        {
            ++readable;
            for (RwWorldSector* sector : sectorsOf(world))
            {
                // Native worlds have a triangle count but no triangles, and a changed format can
                // turn this one into such a world.
                for (RwInt32 t = 0; sector->triangles != nullptr && t < sector->numTriangles; ++t)
                {
                    const RwTriangle& tri = sector->triangles[t];
                    for (RwUInt16 v : tri.vertIndex)
                        ASSERT_LT(v, sector->numVertices) << round;
                    // The sum is what picks the material, so the sum and not each part has to lie
                    // inside the list.
                    ASSERT_LT(sector->matListWindowBase + tri.matIndex, world->matList.numMaterials)
                        << round;
                }
                const RwMesh* meshes = RwMeshHeaderGetMeshes(sector->meshHeader);
                for (RwUInt16 m = 0; m < sector->meshHeader->numMeshes; ++m)
                {
                    // A negative index would mean a mesh whose material is not in the world's
                    // list.
                    ASSERT_GE(RwMaterialListFindMaterialIndex(&world->matList, meshes[m].material),
                              0)
                        << round;
                    for (RwUInt32 i = 0; i < meshes[m].numIndices; ++i)
                        ASSERT_LT(meshes[m].indices[i], sector->numVertices) << round;
                }
            }
            RwWorldDestroy(world);
        }
        // Checked in every round, for readable files after the world is destroyed and for refused
        // ones straight after the read.
        ASSERT_EQ(constructed, destructed) << round;
    }
    // Changes to arrays and boxes leave readable worlds.
    EXPECT_GT(readable, 0);
}

} // namespace
}  // namespace rpworldstream_test
