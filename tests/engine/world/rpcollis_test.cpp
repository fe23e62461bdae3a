// Collision trees: sub-chunk 0x11d in both forms, the checks of read trees,
// and the world and atomic queries against hits computed here triangle by
// triangle.
#include "engine/world/rpcollis.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpcollprim.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "engine/world/rpworldstream.h"
#include "tests/support/enginefixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "tests/support/chunkbytes.h"
#include "tests/support/engineerrors.h"

namespace rpcollis_test {

namespace
{
using namespace chunkbytes;

// A sector's or geometry's plugin data for a tree of one x split at 0.5 over
// two triangles, the left leaf naming triangle 1 and the right triangle 0
// through the map; byte by byte.
const Bytes splitTreePayload = {
    0x02, 0x70, 0x03, 0x00,                         // version word 0x37002
    0x2c, 0x00, 0x00, 0x00, 0x44, 0x00, 0x00, 0x00, // chunk 0x2c of 68 bytes
    0x65, 0x00, 0x02, 0x1c,                         // version 0x37002, build 101
    0x01, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, // struct of 56 bytes
    0x65, 0x00, 0x02, 0x1c,                         //
    0x01, 0x00, 0x00, 0x00,                         // flags: a map
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // inf (0, 0,
    0x00, 0x00, 0x00, 0x00,                         //      0)
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, // sup (1, 1,
    0x00, 0x00, 0x00, 0x00,                         //      0)
    0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // 2 triangles, 1 node
    0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, // x; leaf of 1 from 0; left 0.5
    0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3f, // leaf of 1 from 1; right 0.5
    0x01, 0x00, 0x00, 0x00,                         // map 1, 0
};

struct Half
{
    RwUInt8 type, count;
    RwUInt16 index;
    RwReal value;
};
struct Node
{
    Half left, right;
};

// The current form's plugin data.
Bytes treePayload(RwUInt32 flags, RwBBox box, RwUInt32 numTriangles, const std::vector<Node>& nodes,
                  const std::vector<RwUInt16>& map, RwInt64 numNodes = -1)
{
    Bytes s;
    put32(s, flags);
    putV3d(s, box.inf);
    putV3d(s, box.sup);
    put32(s, numTriangles);
    put32(s, numNodes >= 0 ? static_cast<RwUInt32>(numNodes) : static_cast<RwUInt32>(nodes.size()));
    for (const Node& n : nodes)
        for (const Half& h : {n.left, n.right})
        {
            s.push_back(h.type);
            s.push_back(h.count);
            put16(s, h.index);
            putReal(s, h.value);
        }
    for (RwUInt16 m : map)
        put16(s, m);
    Bytes b;
    put32(b, 0x37002);
    append(b, chunk(rwID_COLLTREE, chunk(rwID_STRUCT, s)));
    return b;
}

// The old form: leaf count, triangles, nodes {a, b, l, r}, leaf words, map.
Bytes oldPayload(RwUInt32 leaves, RwUInt32 numTriangles,
                 const std::vector<std::array<RwUInt32, 4>>& nodes,
                 const std::vector<RwUInt32>& leafWords, const std::vector<RwUInt32>& map)
{
    Bytes b;
    put32(b, leaves);
    put32(b, numTriangles);
    for (const auto& n : nodes)
    {
        put32(b, n[0]);
        put32(b, n[1]);
        put32(b, n[2]);
        put32(b, n[3]);
    }
    for (RwUInt32 w : leafWords)
        put32(b, w);
    for (RwUInt32 m : map)
        put32(b, m);
    return b;
}
RwUInt32 bits(RwReal r)
{
    RwUInt32 v;
    std::memcpy(&v, &r, 4);
    return v;
}

template <typename Run> auto overBytes(Bytes bytes, Run run)
{
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    auto result = run(stream);
    RwStreamClose(stream, &memory);
    return result;
}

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

// A world sector chunk with its vertices, triangles and extension.
Bytes sectorChunk(const std::vector<RwV3d>& vertices,
                  const std::vector<std::array<RwUInt16, 3>>& triangles, RwBBox tight,
                  const Bytes& collision)
{
    Bytes d;
    put32(d, 0);
    put32(d, static_cast<RwUInt32>(triangles.size()));
    put32(d, static_cast<RwUInt32>(vertices.size()));
    putV3d(d, tight.inf);
    putV3d(d, tight.sup);
    put32(d, 0);
    put32(d, 0);
    for (const RwV3d& v : vertices)
        putV3d(d, v);
    for (const auto& t : triangles)
    {
        put16(d, t[0]);
        put16(d, t[1]);
        put16(d, t[2]);
        put16(d, 0);
    }
    Bytes payload = chunk(rwID_STRUCT, d);
    append(payload, chunk(rwID_EXTENSION,
                          collision.empty() ? Bytes{} : chunk(rwID_COLLISPLUGIN, collision)));
    return chunk(rwID_ATOMICSECT, payload);
}

Bytes materialList()
{
    Bytes s;
    put32(s, 1);
    put32(s, 0xffffffffu);
    Bytes b = chunk(rwID_STRUCT, s);
    Bytes m;
    put32(m, 0);
    put32(m, 0xffffffffu);
    put32(m, 0);
    put32(m, 0);
    for (int k = 0; k < 3; ++k)
        putReal(m, 1.0f);
    Bytes material = chunk(rwID_STRUCT, m);
    append(material, chunk(rwID_EXTENSION, {}));
    append(b, chunk(rwID_MATERIAL, material));
    return chunk(rwID_MATLIST, b);
}

// The test world: split at x = 1. The left sector holds two triangles facing
// +z in z = 0, its triangle 0 over x in [0.5, 1] and triangle 1 over [0, 0.5],
// under the split tree above. The right sector holds two triangles over x in
// [1, 2], at z = 0 and z = 1, under a tree of no nodes and no map, or none.
Bytes testWorld(bool rightTree, const Bytes& leftTree = splitTreePayload)
{
    const Bytes left = sectorChunk({{0.5f, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0, 0, 0}, {0, 1, 0}},
                                   {{{0, 1, 2}}, {{3, 0, 4}}}, {{1, 1, 0}, {0, 0, 0}}, leftTree);
    const RwBBox rightBox{{2, 1, 1}, {1, 0, 0}};
    const Bytes right =
        sectorChunk({{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 1}},
                    {{{0, 1, 2}}, {{3, 4, 5}}}, rightBox,
                    rightTree ? treePayload(0, rightBox, 2, {}, {}) : Bytes{});
    Bytes plane;
    put32(plane, 0);
    putReal(plane, 1);
    put32(plane, 1);
    put32(plane, 1);
    putReal(plane, 1);
    putReal(plane, 1);
    Bytes planePayload = chunk(rwID_STRUCT, plane);
    append(planePayload, left);
    append(planePayload, right);

    Bytes s;
    put32(s, 0);
    putV3d(s, {0, 0, 0});
    put32(s, 4);  // triangles
    put32(s, 11); // vertices
    put32(s, 1);  // planes
    put32(s, 2);  // sectors
    put32(s, 0);
    put32(s, 0);
    putV3d(s, {2, 1, 1});
    putV3d(s, {0, 0, 0});
    Bytes payload = chunk(rwID_STRUCT, s);
    append(payload, materialList());
    append(payload, chunk(rwID_PLANESECT, planePayload));
    append(payload, chunk(rwID_EXTENSION, {}));
    return chunk(rwID_WORLD, payload);
}

// A hit as a query reports it, or as the test computes it.
struct Hit
{
    int sector;
    RwInt32 index;
    RwReal distance;
    RwV3d normal;

    bool operator<(const Hit& o) const
    {
        return std::tie(sector, index) < std::tie(o.sector, o.index);
    }
};

void expectSameHits(std::vector<Hit> got, std::vector<Hit> want)
{
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].sector, want[i].sector) << i;
        EXPECT_EQ(got[i].index, want[i].index) << i;
        EXPECT_NEAR(got[i].distance, want[i].distance, 1e-5f) << i;
        EXPECT_NEAR(got[i].normal.z, want[i].normal.z, 1e-3f) << i;
    }
}

struct Gathered
{
    std::vector<RwWorldSector*> sectors;
    std::vector<Hit> hits;
    int stopAfter = 0; // 0: never stop
};

RwCollisionTriangle* gatherWorld(RwIntersection*, RwWorldSector* sector,
                                 RwCollisionTriangle* triangle, RwReal distance, void* data)
{
    auto* g = static_cast<Gathered*>(data);
    const auto at = std::find(g->sectors.begin(), g->sectors.end(), sector);
    const RwTriangle& t = sector->triangles[triangle->index];
    // The record names the sector's own corners.
    EXPECT_EQ(triangle->vertices[0], &sector->vertices[t.vertIndex[0]]);
    EXPECT_EQ(triangle->vertices[2], &sector->vertices[t.vertIndex[2]]);
    g->hits.push_back(
        {static_cast<int>(at - g->sectors.begin()), triangle->index, distance, triangle->normal});
    if (g->stopAfter != 0 && static_cast<int>(g->hits.size()) >= g->stopAfter) return nullptr;
    return triangle;
}

RwCollisionTriangle* gatherAtomic(RwIntersection*, RwCollisionTriangle* triangle, RwReal distance,
                                  void* data)
{
    auto* g = static_cast<Gathered*>(data);
    g->hits.push_back({0, triangle->index, distance, triangle->normal});
    if (g->stopAfter != 0 && static_cast<int>(g->hits.size()) >= g->stopAfter) return nullptr;
    return triangle;
}

RwV3d unitNormal(const RwV3d& a, const RwV3d& b, const RwV3d& c)
{
    const RwV3d e1{b.x - a.x, b.y - a.y, b.z - a.z};
    const RwV3d e2{c.x - a.x, c.y - a.y, c.z - a.z};
    RwV3d n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const RwReal l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / l, n.y / l, n.z / l};
}

// What a query must report against triangles given as corner triples, tested
// one by one with the primitive tests.
std::vector<Hit> expectedHits(const RwIntersection& q, int sector,
                              const std::vector<std::array<RwV3d, 3>>& triangles)
{
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < triangles.size(); ++i)
    {
        const auto& p = triangles[i];
        RwReal distance = 0;
        bool hit = false;
        if (q.type == rwINTERSECTLINE)
        {
            const RwV3d d{q.t.line.end.x - q.t.line.start.x, q.t.line.end.y - q.t.line.start.y,
                          q.t.line.end.z - q.t.line.start.z};
            hit = RwCollisionLineTriangleTest(&q.t.line.start, &d, &p[0], &p[1], &p[2],
                                              &distance) != 0;
        }
        else if (q.type == rwINTERSECTSPHERE)
        {
            RwV3d n;
            hit =
                RwCollisionSphereTriangleTest(&q.t.sphere, &p[0], &p[1], &p[2], &n, &distance) != 0;
            distance /= q.t.sphere.radius;
        }
        else if (q.type == rwINTERSECTBOX)
            hit = RwCollisionBoxTriangleTest(&q.t.box, &p[0], &p[1], &p[2]) != 0;
        if (hit)
            hits.push_back(
                {sector, static_cast<RwInt32>(i), distance, unitNormal(p[0], p[1], p[2])});
    }
    return hits;
}

RwIntersection line(RwV3d a, RwV3d b)
{
    RwIntersection q{};
    q.t.line = {a, b};
    q.type = rwINTERSECTLINE;
    return q;
}
RwIntersection sphere(RwV3d c, RwReal r)
{
    RwIntersection q{};
    q.t.sphere = {c, r};
    q.type = rwINTERSECTSPHERE;
    return q;
}
RwIntersection box(RwV3d inf, RwV3d sup)
{
    RwIntersection q{};
    q.t.box = {sup, inf};
    q.type = rwINTERSECTBOX;
    return q;
}

class Collision : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_EQ(RwCollisionPluginRegister(), 1);
    }

    static RwWorld* readWorld(const Bytes& bytes)
    {
        return overBytes(bytes,
                         [](RwStream* s) -> RwWorld*
                         {
                             if (!RwStreamFindChunk(s, rwID_WORLD, nullptr, nullptr))
                                 return nullptr;
                             return RwWorldStreamRead(s);
                         });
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

    static std::vector<std::array<RwV3d, 3>> cornersOf(const RwWorldSector* s)
    {
        std::vector<std::array<RwV3d, 3>> out;
        for (int i = 0; i < s->numTriangles; ++i)
        {
            const RwTriangle& t = s->triangles[i];
            out.push_back({s->vertices[t.vertIndex[0]], s->vertices[t.vertIndex[1]],
                           s->vertices[t.vertIndex[2]]});
        }
        return out;
    }

    // The payload read into a fresh geometry of `triangles` triangles: the
    // read's result and the geometry's tree.
    static std::pair<bool, RwGeometry*> readIntoGeometry(const Bytes& payload, RwInt32 triangles)
    {
        RwGeometry* g = RwGeometryCreate(3, triangles, 0);
        EXPECT_NE(g, nullptr);
        g->morphTargets[0].boundingSphere = {{1, 2, 3}, 0.5f};
        const bool read = overBytes(payload,
                                    [&](RwStream* s)
                                    {
                                        return _rwCollisionGeometryStreamRead(
                                                   s, static_cast<RwInt32>(payload.size()), g,
                                                   RwGeometryGetPluginOffset(rwID_COLLISPLUGIN),
                                                   sizeof(RwCollisionTree*)) != nullptr;
                                    });
        return {read, g};
    }
};

// Registration and the tree record ------------------------------------------------------------

TEST_F(Collision, RegistersEveryExtensionAndOpensWithTheEngine)
{
    EXPECT_EQ(_rwCollisionEngineOpenCount(), 1);
    EXPECT_GT(RwAtomicGetPluginOffset(rwID_COLLISPLUGIN), 0);
    EXPECT_GE(RwWorldSectorGetPluginOffset(rwID_COLLISPLUGIN), 0);
    EXPECT_GE(RwGeometryGetPluginOffset(rwID_COLLISPLUGIN), 0);
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    EXPECT_EQ(RwGeometryGetCollisionTree(g), nullptr);
    RwGeometryDestroy(g);
}

TEST_F(Collision, ATreeLiesInOneBlockWithAlignedNodes)
{
    const RwBBox b{{1, 1, 1}, {0, 0, 0}};
    RwCollisionTree* tree = RwCollisionTreeCreate(5, 3, &b, rwCOLLTREEMAP);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tree->nodes) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<RwUInt8*>(tree->map), reinterpret_cast<RwUInt8*>(tree->nodes) + 48);
    EXPECT_EQ(tree->numTriangles, 5);
    EXPECT_EQ(tree->numNodes, 3);
    RwCollisionTreeDestroy(tree);
    tree = RwCollisionTreeCreate(2, 0, &b, 0);
    EXPECT_EQ(tree->nodes, nullptr);
    EXPECT_EQ(tree->map, nullptr);
    RwCollisionTreeDestroy(tree);
}

// The sub-chunk -------------------------------------------------------------------------------

TEST_F(Collision, FixtureReadsAsItsTreeAndWritesBackTheSameBytes)
{
    auto [read, g] = readIntoGeometry(splitTreePayload, 2);
    ASSERT_TRUE(read);
    const RwCollisionTree* tree = RwGeometryGetCollisionTree(g);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->flags, 1u);
    EXPECT_EQ(tree->boundingBox.inf.x, 0.0f);
    EXPECT_EQ(tree->boundingBox.sup.x, 1.0f); // stored inf first
    EXPECT_EQ(tree->boundingBox.sup.z, 0.0f);
    ASSERT_EQ(tree->numNodes, 1);
    EXPECT_EQ(tree->nodes[0].left.type, 0);
    EXPECT_EQ(tree->nodes[0].left.count, 1);
    EXPECT_EQ(tree->nodes[0].left.index, 0);
    EXPECT_EQ(tree->nodes[0].left.value, 0.5f);
    EXPECT_EQ(tree->nodes[0].right.index, 1);
    EXPECT_EQ(tree->map[0], 1);
    EXPECT_EQ(tree->map[1], 0);

    const RwInt32 offset = RwGeometryGetPluginOffset(rwID_COLLISPLUGIN);
    EXPECT_EQ(_rwCollisionStreamGetSize(g, offset, 8),
              static_cast<RwInt32>(splitTreePayload.size()));
    const Bytes out = written([&, g = g](RwStream* s)
                              { return _rwCollisionStreamWrite(s, 0, g, offset, 8) != nullptr; });
    EXPECT_EQ(out, splitTreePayload);
    RwGeometryDestroy(g);
}

TEST_F(Collision, WithoutATreeNothingIsWritten)
{
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    const RwInt32 offset = RwGeometryGetPluginOffset(rwID_COLLISPLUGIN);
    EXPECT_EQ(_rwCollisionStreamGetSize(g, offset, 8), 0);
    EXPECT_TRUE(
        written([&](RwStream* s) { return _rwCollisionStreamWrite(s, 0, g, offset, 8) != nullptr; })
            .empty());
    RwGeometryDestroy(g);
}

TEST_F(Collision, OldFormWithOneLeafHasNoNodesAndTheOwnersBox)
{
    auto [read, g] = readIntoGeometry(oldPayload(1, 3, {}, {0x00030000}, {2, 0, 1}), 3);
    ASSERT_TRUE(read);
    const RwCollisionTree* tree = RwGeometryGetCollisionTree(g);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->numNodes, 0);
    EXPECT_EQ(tree->numTriangles, 3);
    EXPECT_EQ(tree->flags, 1u);
    EXPECT_EQ(tree->map[0], 2);
    EXPECT_EQ(tree->map[2], 1);
    EXPECT_EQ(tree->boundingBox.sup.y, 2.5f); // centre 2 + radius 0.5
    EXPECT_EQ(tree->boundingBox.inf.z, 2.5f);
    RwGeometryDestroy(g);
}

TEST_F(Collision, OldFormNodesAndLeavesFollowTheWalkOrder)
{
    // Node 0 splits y: left is node 1 (x split), right a leaf. Leaves in walk
    // order: node 1 left, node 1 right, node 0 right.
    const std::vector<std::array<RwUInt32, 4>> nodes = {
        {0x00040200, 0x00010000, bits(2), bits(1)},
        {0x00000000, 0x00000000, bits(3), bits(4)},
    };
    auto [read, g] = readIntoGeometry(
        oldPayload(3, 4, nodes, {0x00010000, 0x00010001, 0x00020002}, {3, 2, 1, 0}), 4);
    ASSERT_TRUE(read);
    const RwCollisionTree* tree = RwGeometryGetCollisionTree(g);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->numNodes, 2);
    const RwCollisionTreeNode& n0 = tree->nodes[0];
    EXPECT_EQ(n0.left.type, 5);
    EXPECT_EQ(n0.right.type, 4);
    EXPECT_EQ(n0.left.count, rwCOLLTREECHILDNODE);
    EXPECT_EQ(n0.left.index, 1);
    EXPECT_EQ(n0.left.value, 2.0f);
    EXPECT_EQ(n0.right.count, 2);
    EXPECT_EQ(n0.right.index, 2);
    EXPECT_EQ(tree->nodes[1].left.count, 1);
    EXPECT_EQ(tree->nodes[1].left.index, 0);
    EXPECT_EQ(tree->nodes[1].right.index, 1);
    EXPECT_EQ(tree->map[0], 3);
    RwGeometryDestroy(g);
}

TEST_F(Collision, OldFormLeafAboveTheLimitLeavesNoTreeButReads)
{
    takeError();
    auto [read, g] = readIntoGeometry(oldPayload(1, 0, {}, {0}, {}), 0);
    ASSERT_TRUE(read);
    ASSERT_NE(RwGeometryGetCollisionTree(g), nullptr);
    EXPECT_EQ(RwGeometryGetCollisionTree(g)->numTriangles, 0);
    RwGeometryDestroy(g);

    const std::vector<std::array<RwUInt32, 4>> nodes = {{0, 0, bits(1), bits(1)}};
    std::tie(read, g) = readIntoGeometry(
        oldPayload(2, 240, nodes, {0x00F00000, 0}, std::vector<RwUInt32>(240, 0)), 240);
    EXPECT_TRUE(read);
    EXPECT_EQ(RwGeometryGetCollisionTree(g), nullptr);
    const RwError e = takeError();
    EXPECT_EQ(e.pluginID, static_cast<RwInt32>(rwID_COLLISPLUGIN));
    EXPECT_EQ(e.errorCode, rwERRCOLLISLEAFTOOBIG);
    RwGeometryDestroy(g);
}

// Refused trees, each in a geometry of two triangles.
struct Refusal
{
    const char* what;
    Bytes payload;
};

std::vector<Refusal> refusals()
{
    const RwBBox b{{1, 1, 1}, {0, 0, 0}};
    const Half leaf0{0, 1, 0, 0.5f};
    const Half leaf1{0, 1, 1, 0.5f};
    auto nodeTo = [](RwUInt16 index) { return Half{0, rwCOLLTREECHILDNODE, index, 0.5f}; };
    return {
        {"triangle count above 16 bits", treePayload(0, b, 0x10000, {}, {})},
        {"node count above 16 bits", treePayload(0, b, 2, {}, {}, 0x10000)},
        {"nodes beyond the chunk", treePayload(0, b, 2, {{leaf0, leaf1}}, {}, 2)},
        {"axis 12", treePayload(0, b, 2, {{{12, 1, 0, 0.5f}, leaf1}}, {})},
        {"child node beyond the array", treePayload(0, b, 2, {{nodeTo(1), leaf1}}, {})},
        {"child node before its parent",
         treePayload(0, b, 2, {{nodeTo(1), leaf1}, {nodeTo(0), leaf0}}, {})},
        {"child node of itself", treePayload(0, b, 2, {{leaf0, nodeTo(0)}}, {})},
        {"node with two parents",
         treePayload(0, b, 2, {{nodeTo(1), nodeTo(1)}, {leaf0, leaf1}}, {})},
        {"leaf beyond the entries", treePayload(0, b, 2, {{leaf0, {0, 2, 1, 0.5f}}}, {})},
        {"more entries than triangles", treePayload(0, b, 3, {}, {})},
        {"map naming a missing triangle", treePayload(1, b, 2, {{leaf0, leaf1}}, {0, 2})},
        {"old form without leaves", oldPayload(0, 0, {}, {}, {})},
        {"old form with a bad axis",
         oldPayload(2, 2, {{0x000C0000, 0, 0, 0}}, {0x10000, 0x10001}, {0, 1})},
        {"old form leaf beyond the map",
         oldPayload(2, 2, {{0, 0, 0, 0}}, {0x10000, 0x10002}, {0, 1})},
        {"old form map naming a missing triangle",
         oldPayload(2, 2, {{0, 0, 0, 0}}, {0x10000, 0x10001}, {0, 5})},
        {"old form node child before its parent",
         oldPayload(3, 2, {{0x0200, 0x0001, 0, 0}, {0x0200, 0x0000, 0, 0}}, {}, {0, 1})},
    };
}

TEST_F(Collision, UnsoundTreesAreRefusedWithNothingKept)
{
    for (const Refusal& r : refusals())
    {
        takeError();
        auto [read, g] = readIntoGeometry(r.payload, 2);
        EXPECT_FALSE(read) << r.what;
        EXPECT_EQ(RwGeometryGetCollisionTree(g), nullptr) << r.what;
        EXPECT_NE(takeError().errorCode, static_cast<RwInt32>(rwERRNOERROR)) << r.what;
        RwGeometryDestroy(g);
    }
}

TEST_F(Collision, EveryTruncationFails)
{
    const Bytes old =
        oldPayload(2, 2, {{0, 0, bits(0.5f), bits(0.5f)}}, {0x10000, 0x10001}, {1, 0});
    for (const Bytes* payload : {&splitTreePayload, &old})
    {
        auto [whole, full] = readIntoGeometry(*payload, 2);
        EXPECT_TRUE(whole);
        EXPECT_NE(RwGeometryGetCollisionTree(full), nullptr);
        RwGeometryDestroy(full);
        for (std::size_t n = 0; n < payload->size(); ++n)
        {
            const Bytes cut(payload->begin(), payload->begin() + static_cast<std::ptrdiff_t>(n));
            auto [read, g] = readIntoGeometry(cut, 2);
            EXPECT_FALSE(read) << n;
            EXPECT_EQ(RwGeometryGetCollisionTree(g), nullptr) << n;
            RwGeometryDestroy(g);
        }
    }
    takeError();
}

TEST_F(Collision, TreesDeeperThanTheWalksAreRefused)
{
    // A chain of nodes, each with a leaf on the right and the next node on
    // the left.
    auto chain = [](int depth)
    {
        std::vector<Node> nodes;
        for (int i = 0; i < depth; ++i)
        {
            const Half next = i + 1 < depth
                                  ? Half{0, rwCOLLTREECHILDNODE, static_cast<RwUInt16>(i + 1), 1}
                                  : Half{0, 1, 0, 1};
            nodes.push_back({next, {0, 1, 1, 1}});
        }
        return treePayload(0, {{1, 1, 1}, {0, 0, 0}}, 2, nodes, {});
    };
    auto [read, g] = readIntoGeometry(chain(rwCOLLTREESTACKDEPTH), 2);
    EXPECT_TRUE(read);
    RwGeometryDestroy(g);
    std::tie(read, g) = readIntoGeometry(chain(rwCOLLTREESTACKDEPTH + 1), 2);
    EXPECT_FALSE(read);
    RwGeometryDestroy(g);
    std::tie(read, g) = readIntoGeometry(chain(65535), 2);
    EXPECT_FALSE(read);
    RwGeometryDestroy(g);
    takeError();
}

TEST_F(Collision, WorldFilesCarryTheirSectorsTrees)
{
    RwWorld* world = readWorld(testWorld(true));
    ASSERT_NE(world, nullptr);
    const auto sectors = sectorsOf(world);
    ASSERT_EQ(sectors.size(), 2u);
    ASSERT_NE(RwWorldSectorGetCollisionTree(sectors[0]), nullptr);
    EXPECT_EQ(RwWorldSectorGetCollisionTree(sectors[0])->numNodes, 1);
    ASSERT_NE(RwWorldSectorGetCollisionTree(sectors[1]), nullptr);
    EXPECT_EQ(RwWorldSectorGetCollisionTree(sectors[1])->map, nullptr);
    RwWorldDestroy(world);
}

TEST_F(Collision, GeometryChunksCarryTheirTreeBothWays)
{
    RwGeometry* g = RwGeometryCreate(3, 2, 0);
    ASSERT_NE(g, nullptr);
    RwMaterial* m = RwMaterialCreate();
    for (int i = 0; i < 2; ++i)
    {
        RwGeometrySetTriangleVertices(g, &g->triangles[i], 0, 1, 2);
        RwGeometrySetTriangleMaterial(g, &g->triangles[i], m);
    }
    RwMaterialDestroy(m);
    ASSERT_NE(RwGeometryUnlock(g), nullptr);
    const RwBBox b{{1, 2, 3}, {-1, -2, -3}};
    RwCollisionTree* tree = RwCollisionTreeCreate(2, 1, &b, rwCOLLTREEMAP);
    tree->nodes[0] = {{8, 1, 0, 0.25f}, {0, 1, 1, -0.25f}};
    tree->map[0] = 1;
    tree->map[1] = 0;
    RwGeometrySetCollisionTree(g, tree);

    const Bytes bytes =
        written([g](RwStream* s) { return RwGeometryStreamWrite(g, s) != nullptr; });
    RwGeometryDestroy(g);
    RwGeometry* back = overBytes(bytes,
                                 [](RwStream* s) -> RwGeometry*
                                 {
                                     if (!RwStreamFindChunk(s, rwID_GEOMETRY, nullptr, nullptr))
                                         return nullptr;
                                     return RwGeometryStreamRead(s);
                                 });
    ASSERT_NE(back, nullptr);
    const RwCollisionTree* read = RwGeometryGetCollisionTree(back);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flags, 1u);
    EXPECT_EQ(std::memcmp(&read->boundingBox, &b, sizeof b), 0);
    ASSERT_EQ(read->numNodes, 1);
    EXPECT_EQ(read->nodes[0].left.type, 8);
    EXPECT_EQ(read->nodes[0].left.value, 0.25f);
    EXPECT_EQ(read->nodes[0].right.index, 1);
    EXPECT_EQ(read->nodes[0].right.value, -0.25f);
    EXPECT_EQ(read->map[0], 1);
    EXPECT_EQ(read->map[1], 0);
    RwGeometryDestroy(back);
}

TEST_F(Collision, AWorldWithABadTreeIsRefusedWhole)
{
    Bytes bad = splitTreePayload;
    bad[bad.size() - 4] = 2; // the map names triangle 2 of two
    EXPECT_EQ(readWorld(testWorld(true, bad)), nullptr);
    EXPECT_EQ(takeError().errorCode, rwERRWORLDBADDATA);
    bad = Bytes(splitTreePayload.begin(), splitTreePayload.end() - 2);
    EXPECT_EQ(readWorld(testWorld(true, bad)), nullptr);
    takeError();
}

// World queries -------------------------------------------------------------------------------

class WorldQueries : public Collision
{
protected:
    void SetUp() override
    {
        Collision::SetUp();
        world = readWorld(testWorld(true));
        ASSERT_NE(world, nullptr);
        gathered.sectors = sectorsOf(world);
        ASSERT_EQ(gathered.sectors.size(), 2u);
    }
    void TearDown() override
    {
        if (world != nullptr) RwWorldDestroy(world);
        Collision::TearDown();
    }

    std::vector<Hit> query(RwIntersection q)
    {
        gathered.hits.clear();
        EXPECT_EQ(RwWorldForAllTriangleHits(world, &q, gatherWorld, &gathered), world);
        return gathered.hits;
    }

    std::vector<Hit> expected(const RwIntersection& q)
    {
        std::vector<Hit> all;
        for (int s = 0; s < 2; ++s)
            for (const Hit& h :
                 expectedHits(q, s, cornersOf(gathered.sectors[static_cast<std::size_t>(s)])))
                all.push_back(h);
        return all;
    }

    RwWorld* world = nullptr;
    Gathered gathered;
};

TEST_F(WorldQueries, EveryPrimitiveReportsTheTrianglesItTouches)
{
    const std::vector<RwIntersection> queries = {
        line({0.25f, 0.5f, 1}, {0.25f, 0.5f, -1}),        // the left leaf's triangle
        line({0.6f, 0.2f, 1}, {0.6f, 0.2f, -1}),          // the right leaf's
        line({0.25f, 0.5f, -1}, {0.25f, 0.5f, 1}),        // from behind: nothing
        line({1.2f, 0.2f, 2}, {1.2f, 0.2f, -1}),          // both right triangles, in order
        line({0.2f, 0.1f, 1}, {1.8f, 0.1f, -1}),          // across the split
        line({1.8f, 0.1f, 0.5f}, {0.2f, 0.1f, -0.5f}),    // across the split, backwards
        line({0.25f, 0.5f, 1}, {0.25f, 0.5f, 0}),         // ends on the triangle
        line({0.25f, 0.5f, 1}, {0.25f, 0.5f, 0.000005f}), // stops just short
        line({0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}),          // on the inner split
        sphere({0.25f, 0.25f, 0.1f}, 0.2f),
        sphere({1.5f, 0.2f, 0.5f}, 0.6f),
        sphere({1, 0.5f, 0.5f}, 5), // holds every tree
        sphere({0.75f, 0.3f, -0.1f}, 0.3f),
        sphere({5, 5, 5}, 1),
        box({0.1f, 0.1f, -0.1f}, {0.2f, 0.2f, 0.1f}),
        box({0.9f, 0.1f, -0.1f}, {1.1f, 0.2f, 1.1f}),
        box({-1, -1, -1}, {3, 3, 3}),
        box({0.1f, 0.1f, 0.2f}, {0.2f, 0.2f, 0.3f}),
    };
    for (std::size_t i = 0; i < queries.size(); ++i)
    {
        SCOPED_TRACE(i);
        expectSameHits(query(queries[i]), expected(queries[i]));
    }
}

TEST_F(WorldQueries, DistancesAreTheFractionAlongTheLine)
{
    auto hits = query(line({0.25f, 0.5f, 1}, {0.25f, 0.5f, -1}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].sector, 0);
    EXPECT_EQ(hits[0].index, 1);
    EXPECT_FLOAT_EQ(hits[0].distance, 0.5f);
    EXPECT_FLOAT_EQ(hits[0].normal.z, 1.0f);
    EXPECT_TRUE(query(line({0.25f, 0.5f, -1}, {0.25f, 0.5f, 1})).empty());
    hits = query(line({0.25f, 0.5f, 1}, {0.25f, 0.5f, 0}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FLOAT_EQ(hits[0].distance, 1.0f);
    hits = query(line({0.25f, 0.5f, 1}, {0.25f, 0.5f, 0.000005f}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_GT(hits[0].distance, 1.0f);
    // Nearest first through the sectors' trees.
    hits = query(line({1.2f, 0.2f, 2}, {1.2f, 0.2f, -1}));
    ASSERT_EQ(hits.size(), 2u);
}

TEST_F(WorldQueries, LinesMeetSectorsNearestFirst)
{
    // Down and towards -x: the right sector's upper triangle at 0.25, then
    // the left sector's triangle 0 at 0.75.
    const auto hits = query(line({1.8f, 0.1f, 1.5f}, {0.2f, 0.1f, -0.5f}));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].sector, 1);
    EXPECT_EQ(hits[0].index, 1);
    EXPECT_NEAR(hits[0].distance, 0.25f, 1e-6f);
    EXPECT_EQ(hits[1].sector, 0);
    EXPECT_EQ(hits[1].index, 0);
    EXPECT_NEAR(hits[1].distance, 0.75f, 1e-6f);
}

TEST_F(WorldQueries, ASphereHoldingATreeReportsItUntested)
{
    const RwV3d c{1, 0.5f, 0.5f};
    const auto hits = query(sphere(c, 5));
    ASSERT_EQ(hits.size(), 4u);
    for (const Hit& h : hits)
    {
        const RwWorldSector* s = gathered.sectors[static_cast<std::size_t>(h.sector)];
        const RwV3d& p0 = s->vertices[s->triangles[h.index].vertIndex[0]];
        EXPECT_NEAR(h.distance, (c.z - p0.z) / 5, 1e-5f);
    }
}

TEST_F(WorldQueries, BoxesReportWithDistanceZero)
{
    const auto hits = query(box({0.55f, 0.05f, -0.1f}, {0.6f, 0.1f, 0.1f}));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].index, 0);
    EXPECT_EQ(hits[0].distance, 0.0f);
}

TEST_F(WorldQueries, AtomicsAreTestedAsTheirWorldSpheres)
{
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    g->morphTargets[0].boundingSphere = {{0, 0, 0}, 0.3f};
    RwAtomic* a = RwAtomicCreate();
    RwFrame* f = RwFrameCreate();
    RwAtomicSetGeometry(a, g, 0);
    RwGeometryDestroy(g);
    RwAtomicSetFrame(a, f);
    const RwV3d at{0.75f, 0.3f, -0.1f};
    RwFrameTranslate(f, &at, rwCOMBINEREPLACE);

    RwIntersection q{};
    q.t.object = a;
    q.type = rwINTERSECTATOMIC;
    expectSameHits(query(q), expected(sphere(at, 0.3f)));
    EXPECT_FALSE(gathered.hits.empty());
    RwAtomicDestroy(a);
    RwFrameDestroy(f);
}

TEST_F(WorldQueries, OtherTypesReportNothing)
{
    RwIntersection q = sphere({1, 0.5f, 0.5f}, 5);
    q.type = 2;
    EXPECT_TRUE(query(q).empty());
}

TEST_F(WorldQueries, ANullCallbackResultEndsTheQuery)
{
    gathered.stopAfter = 1;
    EXPECT_EQ(query(sphere({1, 0.5f, 0.5f}, 5)).size(), 1u);
    EXPECT_EQ(query(line({1.2f, 0.2f, 2}, {1.2f, 0.2f, -1})).size(), 1u);
}

TEST_F(Collision, SectorsWithoutATreeAreNotTested)
{
    RwWorld* world = readWorld(testWorld(false));
    ASSERT_NE(world, nullptr);
    Gathered gathered;
    gathered.sectors = sectorsOf(world);
    RwIntersection q = line({1.2f, 0.2f, 2}, {1.2f, 0.2f, -1});
    RwWorldForAllTriangleHits(world, &q, gatherWorld, &gathered);
    EXPECT_TRUE(gathered.hits.empty());
    q = line({0.25f, 0.5f, 1}, {0.25f, 0.5f, -1});
    RwWorldForAllTriangleHits(world, &q, gatherWorld, &gathered);
    EXPECT_EQ(gathered.hits.size(), 1u);
    RwWorldDestroy(world);
}

// Atomic queries ------------------------------------------------------------------------------

class AtomicQueries : public Collision
{
protected:
    // Four triangles facing +z at z = 0 over x in [0, 4], one per unit from
    // the right: triangle i over [3 - i, 4 - i].
    void SetUp() override
    {
        Collision::SetUp();
        geometry = RwGeometryCreate(12, 4, 0);
        ASSERT_NE(geometry, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            const auto x = static_cast<RwReal>(3 - i);
            RwV3d* v = geometry->morphTargets[0].verts + 3 * i;
            v[0] = {x, 0, 0};
            v[1] = {x + 1, 0, 0};
            v[2] = {x, 1, 0};
            for (int k = 0; k < 3; ++k)
                geometry->triangles[i].vertIndex[k] = static_cast<RwUInt16>(3 * i + k);
            geometry->triangles[i].matIndex = 0;
        }
        geometry->morphTargets[0].boundingSphere = {{2, 0.5f, 0}, 3};
        atomic = RwAtomicCreate();
        frame = RwFrameCreate();
        RwAtomicSetGeometry(atomic, geometry, 0);
        RwAtomicSetFrame(atomic, frame);
        const RwV3d offset{10, 0, 0};
        RwFrameTranslate(frame, &offset, rwCOMBINEREPLACE);
    }
    void TearDown() override
    {
        RwAtomicDestroy(atomic);
        RwFrameDestroy(frame);
        RwGeometryDestroy(geometry);
        Collision::TearDown();
    }

    // A tree splitting x at 2 and each side again, with leaves of one entry
    // from the left, the map naming the triangles there.
    void giveTree()
    {
        const RwBBox b{{4, 1, 0}, {0, 0, 0}};
        RwCollisionTree* tree = RwCollisionTreeCreate(4, 3, &b, rwCOLLTREEMAP);
        tree->nodes[0] = {{0, rwCOLLTREECHILDNODE, 1, 2}, {0, rwCOLLTREECHILDNODE, 2, 2}};
        tree->nodes[1] = {{0, 1, 0, 1}, {0, 1, 1, 1}};
        tree->nodes[2] = {{0, 1, 2, 3}, {0, 1, 3, 3}};
        for (RwUInt16 i = 0; i < 4; ++i)
            tree->map[i] = static_cast<RwUInt16>(3 - i);
        ASSERT_TRUE(_rwCollisionTreeIsSound(tree, 4));
        RwGeometrySetCollisionTree(geometry, tree);
    }

    std::vector<std::array<RwV3d, 3>> corners(RwReal dz = 0) const
    {
        std::vector<std::array<RwV3d, 3>> out;
        for (int i = 0; i < 4; ++i)
        {
            const RwV3d* v = geometry->morphTargets[0].verts + 3 * i;
            out.push_back({RwV3d{v[0].x, v[0].y, v[0].z + dz}, RwV3d{v[1].x, v[1].y, v[1].z + dz},
                           RwV3d{v[2].x, v[2].y, v[2].z + dz}});
        }
        return out;
    }

    std::vector<Hit> query(RwIntersection q)
    {
        gathered.hits.clear();
        EXPECT_EQ(RwAtomicForAllTriangleHits(atomic, &q, gatherAtomic, &gathered), atomic);
        return gathered.hits;
    }

    RwGeometry* geometry = nullptr;
    RwAtomic* atomic = nullptr;
    RwFrame* frame = nullptr;
    Gathered gathered;
};

// Queries in world space and what they are in the atomic's space (moved by 10
// along x).
struct AtomicCase
{
    RwIntersection world;
    RwIntersection local;
};

std::vector<AtomicCase> atomicCases()
{
    std::vector<AtomicCase> cases;
    auto both = [&](auto make, RwV3d a, auto b) {
        cases.push_back({make({a.x + 10, a.y, a.z}, b), make(a, b)});
    };
    auto lineTo = [](RwV3d a, RwV3d b) { return line(a, {b.x + 10, b.y, b.z}); };
    cases.push_back({lineTo({0.25f + 10, 0.25f, 1}, {0.25f, 0.25f, -1}),
                     line({0.25f, 0.25f, 1}, {0.25f, 0.25f, -1})});
    cases.push_back(
        {lineTo({2.2f + 10, 0.3f, 1}, {2.2f, 0.3f, -1}), line({2.2f, 0.3f, 1}, {2.2f, 0.3f, -1})});
    cases.push_back(
        {lineTo({0.2f + 10, 0.1f, 1}, {3.8f, 0.1f, -1}), line({0.2f, 0.1f, 1}, {3.8f, 0.1f, -1})});
    cases.push_back(
        {lineTo({3.8f + 10, 0.1f, 1}, {0.2f, 0.1f, -1}), line({3.8f, 0.1f, 1}, {0.2f, 0.1f, -1})});
    cases.push_back(
        {lineTo({1.5f + 10, 0.2f, -1}, {1.5f, 0.2f, 1}), line({1.5f, 0.2f, -1}, {1.5f, 0.2f, 1})});
    cases.push_back({lineTo({1.5f + 10, 5, 1}, {1.5f, 5, -1}), line({1.5f, 5, 1}, {1.5f, 5, -1})});
    both(sphere, {1.25f, 0.25f, 0.1f}, 0.3f);
    both(sphere, {2, 0.3f, 0}, 0.6f);
    both(sphere, {2, 0.5f, 0}, 4);
    both(sphere, {2, 0.5f, 3}, 1);
    return cases;
}

TEST_F(AtomicQueries, WithAndWithoutATreeTheHitsAreThoseOfTheLocalPrimitive)
{
    for (bool tree : {false, true})
    {
        if (tree) giveTree();
        const auto cases = atomicCases();
        for (std::size_t i = 0; i < cases.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << (tree ? "tree " : "no tree ") << i);
            expectSameHits(query(cases[i].world), expectedHits(cases[i].local, 0, corners()));
        }
    }
}

TEST_F(AtomicQueries, TheRecordIsInTheAtomicsSpace)
{
    giveTree();
    RwCollisionTriangle seen{};
    auto keep = [](RwIntersection*, RwCollisionTriangle* t, RwReal, void* data)
    {
        *static_cast<RwCollisionTriangle*>(data) = *t;
        return t;
    };
    RwIntersection q = line({12.25f, 0.25f, 1}, {12.25f, 0.25f, -1});
    RwAtomicForAllTriangleHits(atomic, &q, keep, &seen);
    EXPECT_EQ(seen.index, 1);
    EXPECT_EQ(seen.point.x, 2.0f);
    EXPECT_EQ(seen.vertices[0], geometry->morphTargets[0].verts + 3);
    EXPECT_FLOAT_EQ(seen.normal.z, 1.0f);
}

TEST_F(AtomicQueries, BoxesAndOtherTypesReportNothing)
{
    giveTree();
    EXPECT_TRUE(query(box({-100, -100, -100}, {100, 100, 100})).empty());
    RwIntersection q = sphere({12, 0.5f, 0}, 4);
    q.type = 2;
    EXPECT_TRUE(query(q).empty());
}

TEST_F(AtomicQueries, ANullCallbackResultEndsTheQuery)
{
    gathered.stopAfter = 1;
    EXPECT_EQ(query(sphere({12, 0.5f, 0}, 4)).size(), 1u);
    giveTree();
    EXPECT_EQ(query(sphere({12, 0.5f, 0}, 4)).size(), 1u);
    EXPECT_EQ(query(line({10.2f, 0.1f, 1}, {13.8f, 0.1f, -1})).size(), 1u);
}

TEST_F(AtomicQueries, OtherAtomicsAreTestedAsTheirWorldSpheres)
{
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    g->morphTargets[0].boundingSphere = {{0, 0, 0}, 0.6f};
    RwAtomic* other = RwAtomicCreate();
    RwFrame* f = RwFrameCreate();
    RwAtomicSetGeometry(other, g, 0);
    RwGeometryDestroy(g);
    RwAtomicSetFrame(other, f);
    const RwV3d at{12, 0.3f, 0};
    RwFrameTranslate(f, &at, rwCOMBINEREPLACE);
    RwIntersection q{};
    q.t.object = other;
    q.type = rwINTERSECTATOMIC;
    expectSameHits(query(q), expectedHits(sphere({2, 0.3f, 0}, 0.6f), 0, corners()));
    EXPECT_FALSE(gathered.hits.empty());
    RwAtomicDestroy(other);
    RwFrameDestroy(f);
}

TEST_F(AtomicQueries, MorphTargetsAreInterpolatedAndOutOfRangeTargetsTakenAsTheFirst)
{
    ASSERT_EQ(RwGeometryAddMorphTargets(geometry, 1), 1);
    for (int i = 0; i < 12; ++i)
    {
        const RwV3d& v = geometry->morphTargets[0].verts[i];
        geometry->morphTargets[1].verts[i] = {v.x, v.y, v.z + 2};
    }
    giveTree(); // not used with several targets
    atomic->interpolator.startMorphTarget = 0;
    atomic->interpolator.endMorphTarget = 1;
    atomic->interpolator.recipTime = 1;
    atomic->interpolator.position = 0.5f;
    RwIntersection q = line({10.2f, 0.1f, 2}, {13.8f, 0.1f, -2});
    expectSameHits(query(q), expectedHits(line({0.2f, 0.1f, 2}, {3.8f, 0.1f, -2}), 0, corners(1)));
    EXPECT_FALSE(gathered.hits.empty());
    const RwIntersection s = sphere({11.5f, 0.2f, 1}, 0.3f);
    expectSameHits(query(s), expectedHits(sphere({1.5f, 0.2f, 1}, 0.3f), 0, corners(1)));
    EXPECT_EQ(gathered.hits.size(), 1u);

    atomic->interpolator.startMorphTarget = 7;
    atomic->interpolator.endMorphTarget = -3;
    expectSameHits(query(q), expectedHits(line({0.2f, 0.1f, 2}, {3.8f, 0.1f, -2}), 0, corners(0)));
}

TEST_F(AtomicQueries, HandMadeTreesDeeperThanTheStacksStopWithoutOverflow)
{
    // A chain of 200 nodes whose near side is always a node: every split
    // leaves the far side pending.
    const int depth = 200;
    const RwBBox b{{4, 1, 0}, {0, 0, 0}};
    RwCollisionTree* tree = RwCollisionTreeCreate(4, depth, &b, 0);
    for (int i = 0; i < depth; ++i)
    {
        const Half next = i + 1 < depth
                              ? Half{0, rwCOLLTREECHILDNODE, static_cast<RwUInt16>(i + 1), 4}
                              : Half{0, 4, 0, 4};
        tree->nodes[i] = {{next.type, next.count, next.index, next.value}, {0, 4, 0, 0}};
    }
    EXPECT_FALSE(_rwCollisionTreeIsSound(tree, 4));
    RwGeometrySetCollisionTree(geometry, tree);
    query(line({10.2f, 0.1f, 1}, {13.8f, 0.1f, -1}));
    query(sphere({12, 0.5f, 0}, 0.9f));
    EXPECT_FALSE(gathered.hits.empty());
}
} // namespace
}  // namespace rpcollis_test
