/*
 * Serialises a world description into one nested chunk stream and builds sample descriptions to
 * feed it. WriteWorld walks the node tree from node 0 through Writer, which turns split nodes into
 * plane chunks and leaves into sector chunks, then puts the header and material list in front.
 * Each chunk's payload is finished before it is wrapped, so children are complete before their
 * parent. A failure gives empty bytes and a message in the error string. The builders fill sectors
 * through addQuad and addTriangle or directly, and the node tree by hand or with SplitAlong.
 */
#include "tools/databuilder/worldfile.h"

#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpmaterial.h"
#include "tests/support/chunkbytes.h"
#include "tools/databuilder/enginesession.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace databuilder
{

using namespace chunkbytes;

namespace
{

constexpr RwUInt32 worldChunk = 0x0b;
constexpr RwUInt32 planeSectorChunk = 0x0a;
constexpr RwUInt32 atomicSectorChunk = 0x09;
constexpr RwUInt32 structChunk = 0x01;
constexpr RwUInt32 extensionChunk = 0x03;
constexpr RwUInt32 meshChunk = 0x50e;
constexpr RwUInt32 collisionPluginChunk = 0x11d;
constexpr RwUInt32 collisionTreeChunk = 0x2c;
constexpr RwUInt32 collisionTreeVersion = 0x37002;
constexpr std::size_t leafTreeMaxTriangles = 254;

// Scales a component to a signed byte and clamps it, because 1.0 gives 128, which would wrap to
// -128. So 1.0 becomes 127, 0.5 becomes 64 and -1.0 becomes -128.
RwInt8 packNormal(RwReal c)
{
    return static_cast<RwInt8>(std::clamp(std::lround(c * 128.0f), -128L, 127L));
}

// The material list through the engine's writer, with textures named only.
Bytes materialList(const std::vector<WorldMaterial>& materials, std::string& error)
{
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    bool ok = true;
    for (const WorldMaterial& m : materials)
    {
        RwMaterial* material = RwMaterialCreate();
        if (material == nullptr)
        {
            ok = false;
            break;
        }
        material->color = m.colour;
        if (!m.texture.empty())
        {
            RwTexture* texture = RwTextureCreate(nullptr);
            if (texture != nullptr)
            {
                RwTextureSetName(texture, m.texture.c_str());
                RwTextureSetFilterMode(texture, rwFILTERLINEAR);
                RwMaterialSetTexture(material, texture);
                // Gives up the reference from RwTextureCreate; the material holds its own from
                // RwMaterialSetTexture, so the name is still there when the list is written.
                RwTextureDestroy(texture);
            }
        }
        // A negative index means the append failed. The material is released either way, and the
        // loop then stops with ok false, which leaves the bytes empty.
        ok = RwMaterialListAppendMaterial(&list, material) >= 0;
        RwMaterialDestroy(material);
        if (!ok) break;
    }
    Bytes bytes;
    if (ok)
        bytes = WriteToMemory([&](RwStream* s)
                              { return RwMaterialListStreamWrite(&list, s) != nullptr; });
    RwMaterialListDeinitialize(&list);
    if (bytes.empty()) error = "cannot write the material list";
    return bytes;
}

// Sector meshes: one triangle-list mesh per material used, in material order.
Bytes meshes(const WorldSectorData& s)
{
    // The map keeps its keys sorted, which gives the ascending material order. Triangles with
    // materials 2, 0, 2 make a mesh of 3 indices for material 0 and one of 6 for material 2, with
    // a total of 9.
    std::map<RwUInt16, std::vector<RwUInt16>> byMaterial;
    for (const RwTriangle& t : s.triangles)
        for (RwUInt16 v : t.vertIndex)
            byMaterial[t.matIndex].push_back(v);
    Bytes b;
    RwUInt32 total = 0;
    for (const auto& [m, indices] : byMaterial)
        total += static_cast<RwUInt32>(indices.size());
    put32(b, 0); // triangle lists
    put32(b, static_cast<RwUInt32>(byMaterial.size()));
    put32(b, total);
    for (const auto& [m, indices] : byMaterial)
    {
        put32(b, static_cast<RwUInt32>(indices.size()));
        put32(b, m);
        for (RwUInt16 i : indices)
            put32(b, i);
    }
    return b;
}

// Starts from the first vertex and not from zero, so that a sector away from the origin does not
// get a box stretched to it. A sector without vertices gets a box of zeros.
RwBBox tightBox(const WorldSectorData& s)
{
    RwBBox box{{0, 0, 0}, {0, 0, 0}};
    for (std::size_t i = 0; i < s.vertices.size(); ++i)
    {
        const RwV3d& v = s.vertices[i];
        if (i == 0)
        {
            box = {v, v};
            continue;
        }
        box.inf = {std::min(box.inf.x, v.x), std::min(box.inf.y, v.y), std::min(box.inf.z, v.z)};
        box.sup = {std::max(box.sup.x, v.x), std::max(box.sup.y, v.y), std::max(box.sup.z, v.z)};
    }
    return box;
}

// Keeps references only, so the description and the error string must outlive it. Both methods
// append to out as their last step, so a failed call leaves out as it was.
struct Writer
{
    const WorldDescription& w;
    std::string& error;

    bool sector(const WorldSectorData& s, Bytes& out)
    {
        const std::size_t n = s.vertices.size();
        // Triangle indices are 16-bit, hence the limits. An array is compared with the vertex
        // count only when its flag is set; without the flag it is neither checked nor written.
        // Positions are written whatever the flags say.
        if (n > 0xffff || s.triangles.size() > 0xffff ||
            ((w.flags & rwGEOMETRYNORMALS) && s.normals.size() != n) ||
            ((w.flags & rwGEOMETRYPRELIT) && s.preLit.size() != n) ||
            ((w.flags & rwGEOMETRYTEXTURED) && s.texCoords.size() != n))
        {
            error = "a sector's arrays do not match its vertices";
            return false;
        }
        Bytes body;
        put32(body, 0); // material window base
        put32(body, static_cast<RwUInt32>(s.triangles.size()));
        put32(body, static_cast<RwUInt32>(n));
        const RwBBox tight = tightBox(s);
        // The lower corner goes first here, while the world header in WriteWorld puts the upper
        // corner first.
        putV3d(body, tight.inf);
        putV3d(body, tight.sup);
        put32(body, 0);
        put32(body, 0);
        for (const RwV3d& v : s.vertices)
            putV3d(body, v);
        if (w.flags & rwGEOMETRYNORMALS)
            for (const RwV3d& v : s.normals)
            {
                body.push_back(static_cast<RwUInt8>(packNormal(v.x)));
                body.push_back(static_cast<RwUInt8>(packNormal(v.y)));
                body.push_back(static_cast<RwUInt8>(packNormal(v.z)));
                // The fourth byte pads each normal to 4 bytes.
                body.push_back(0);
            }
        if (w.flags & rwGEOMETRYPRELIT)
            for (const RwColorRGBA& c : s.preLit)
                body.insert(body.end(), {c.red, c.green, c.blue, c.alpha});
        if (w.flags & rwGEOMETRYTEXTURED)
            for (const RwTexCoords& t : s.texCoords)
            {
                putReal(body, t.u);
                putReal(body, t.v);
            }
        for (const RwTriangle& t : s.triangles)
        {
            // Checked while writing, since a bad index would otherwise reach the file. With 4
            // vertices the highest valid index is 3. The triangle's material comes after its three
            // vertices, 8 bytes in all.
            if (t.vertIndex[0] >= n || t.vertIndex[1] >= n || t.vertIndex[2] >= n ||
                t.matIndex >= w.materials.size())
            {
                error = "a sector's triangle names a vertex or material that is not there";
                return false;
            }
            for (RwUInt16 v : t.vertIndex)
                put16(body, v);
            put16(body, t.matIndex);
        }
        Bytes ext;
        if (w.meshChunks) append(ext, chunk(meshChunk, meshes(s)));
        if (w.collisionTrees)
        {
            // The limit applies only when collision trees are asked for. A grid of 12 x 12
            // vertices has 242 triangles and passes; 13 x 13 has 288 and fails.
            if (s.triangles.size() > leafTreeMaxTriangles)
            {
                error = "a sector's collision tree of one leaf holds at most 254 triangles";
                return false;
            }
            // No nodes: one leaf of every triangle, without a map.
            Bytes tree;
            put32(tree, 0); // flags
            putV3d(tree, tight.inf);
            putV3d(tree, tight.sup);
            put32(tree, static_cast<RwUInt32>(s.triangles.size()));
            put32(tree, 0); // nodes
            Bytes plugin;
            put32(plugin, collisionTreeVersion);
            append(plugin, chunk(collisionTreeChunk, chunk(structChunk, tree)));
            append(ext, chunk(collisionPluginChunk, plugin));
        }
        Bytes payload = chunk(structChunk, body);
        // The extension chunk is written even when it holds neither meshes nor a collision tree.
        append(payload, chunk(extensionChunk, ext));
        append(out, chunk(atomicSectorChunk, payload));
        return true;
    }

    // Writes the subtree under one node, depth first, left before right. The depth limit ends a
    // tree that loops: a node naming itself as its child fails at depth 65 instead of recursing
    // without end. A child index of -1 on a split node fails the range check.
    bool node(int index, Bytes& out, int depth)
    {
        if (index < 0 || index >= static_cast<int>(w.nodes.size()) || depth > 64)
        {
            error = "the sector tree names a node that is not there";
            return false;
        }
        const WorldNode& n = w.nodes[static_cast<std::size_t>(index)];
        if (n.leaf)
        {
            if (n.sector < 0 || n.sector >= static_cast<int>(w.sectors.size()))
            {
                error = "the sector tree names a sector that is not there";
                return false;
            }
            return sector(w.sectors[static_cast<std::size_t>(n.sector)], out);
        }
        // Answers false for an index out of range; the recursion below then reports the error.
        auto isLeaf = [&](int i)
        {
            return i >= 0 && i < static_cast<int>(w.nodes.size()) &&
                   w.nodes[static_cast<std::size_t>(i)].leaf;
        };
        Bytes head;
        put32(head, static_cast<RwUInt32>(n.axis));
        putReal(head, n.value);
        // These two flags tell a reader whether a plane chunk or a sector chunk follows on each
        // side, so they must agree with what the recursion writes.
        put32(head, isLeaf(n.left) ? 1 : 0);
        put32(head, isLeaf(n.right) ? 1 : 0);
        // The limits of the left and right sides both equal the splitting value, so the two sides
        // are described as meeting at the plane without overlap.
        putReal(head, n.value);
        putReal(head, n.value);
        Bytes payload = chunk(structChunk, head);
        if (!node(n.left, payload, depth + 1) || !node(n.right, payload, depth + 1)) return false;
        append(out, chunk(planeSectorChunk, payload));
        return true;
    }
};

} // namespace

// Extends all four vertex arrays together and returns the index of the first new corner. uv needs
// one entry per corner, or the arrays drift apart and Writer::sector refuses the sector. Normals
// and colours are stored whatever the world's flags are.
RwUInt16 WorldSectorData::addCorners(std::initializer_list<RwV3d> corners,
                                     std::initializer_list<RwTexCoords> uv, RwV3d normal,
                                     RwColorRGBA colour)
{
    const auto base = static_cast<RwUInt16>(vertices.size());
    vertices.insert(vertices.end(), corners);
    normals.insert(normals.end(), corners.size(), normal);
    preLit.insert(preLit.end(), corners.size(), colour);
    texCoords.insert(texCoords.end(), uv);
    return base;
}

// The corners go round the quad: u runs from a to b, and v is full along a-b and 0 along c-d. The
// normal is stored as given and not derived from the corners, so the caller must keep the two in
// agreement.
void WorldSectorData::addQuad(RwV3d a, RwV3d b, RwV3d c, RwV3d d, RwV3d normal, RwUInt16 material,
                              RwColorRGBA colour, RwReal u, RwReal v)
{
    const RwUInt16 base = addCorners({a, b, c, d}, {{0, v}, {u, v}, {u, 0}, {0, 0}}, normal, colour);
    // Counter-clockwise seen from the front, as the engine's winding wants.
    triangles.push_back(
        {{base, static_cast<RwUInt16>(base + 1), static_cast<RwUInt16>(base + 2)}, material});
    // Both triangles share the diagonal from a to c. With base 4 they are 4, 5, 6 and 4, 6, 7.
    triangles.push_back(
        {{base, static_cast<RwUInt16>(base + 2), static_cast<RwUInt16>(base + 3)}, material});
}

// Corners a and b take the texture's bottom edge and c the middle of its top edge. The order a, b,
// c is kept, so it decides which side is the front.
void WorldSectorData::addTriangle(RwV3d a, RwV3d b, RwV3d c, RwV3d normal, RwUInt16 material,
                                  RwColorRGBA colour)
{
    const RwUInt16 base = addCorners({a, b, c}, {{0, 1}, {1, 1}, {0.5f, 0}}, normal, colour);
    triangles.push_back(
        {{base, static_cast<RwUInt16>(base + 1), static_cast<RwUInt16>(base + 2)}, material});
}

std::vector<std::uint8_t> WriteWorld(const WorldDescription& world, std::string& error)
{
    if (world.nodes.empty())
    {
        error = "the world has no sector tree";
        return {};
    }
    Writer writer{world, error};
    Bytes tree;
    // The tree is built first although it comes after the header and materials in the file, so a
    // bad index or array ends the work early.
    if (!writer.node(0, tree, 0)) return {};
    RwUInt32 triangles = 0, vertices = 0, planes = 0, atomics = 0;
    // Counts come from the whole vectors and not from the walk, so they match the tree only if
    // each node and sector is reached from node 0 exactly once.
    for (const WorldNode& n : world.nodes)
        (n.leaf ? atomics : planes) += 1;
    for (const WorldSectorData& s : world.sectors)
    {
        triangles += static_cast<RwUInt32>(s.triangles.size());
        vertices += static_cast<RwUInt32>(s.vertices.size());
    }
    Bytes head;
    put32(head, world.nodes[0].leaf ? 1 : 0);
    putV3d(head, {0, 0, 0}); // origin
    put32(head, triangles);
    put32(head, vertices);
    put32(head, planes);
    put32(head, atomics);
    put32(head, 0);
    put32(head, world.flags);
    putV3d(head, world.box.sup);
    putV3d(head, world.box.inf);
    const Bytes materials = materialList(world.materials, error);
    // An empty list means failure, and materialList has already set the error.
    if (materials.empty()) return {};
    Bytes payload = chunk(structChunk, head);
    append(payload, materials);
    append(payload, tree);
    append(payload, chunk(extensionChunk, {}));
    return chunk(worldChunk, payload);
}

// Makes a tree for a row of sectors from the borders between them, in ascending order: n values
// give n + 1 sectors and 2n + 1 nodes. Values {10, 20} split at 20 first, then at 10 on the left
// side, leaving sectors 0, 1 and 2 as leaves. No values give one leaf for sector 0.
std::vector<WorldNode> SplitAlong(RwInt32 axis, const std::vector<RwReal>& values)
{
    std::vector<WorldNode> nodes;
    // Balanced: the middle value splits sectors [first, last].
    auto build = [&](auto&& self, int first, int last) -> int
    {
        // The slot is taken before the children are built, so the root gets index 0, where
        // WriteWorld starts.
        const int index = static_cast<int>(nodes.size());
        nodes.emplace_back();
        if (first == last)
        {
            nodes[static_cast<std::size_t>(index)].sector = first;
            return index;
        }
        const int mid = (first + last) / 2; // sectors first..mid go left
        const int left = self(self, first, mid);
        const int right = self(self, mid + 1, last);
        // Taken only after both recursive calls, because they grow the vector and may move its
        // elements; an earlier reference would dangle.
        WorldNode& n = nodes[static_cast<std::size_t>(index)];
        n.leaf = false;
        n.axis = axis;
        n.value = values[static_cast<std::size_t>(mid)];
        n.left = left;
        n.right = right;
        return index;
    };
    build(build, 0, static_cast<int>(values.size()));
    return nodes;
}

// Builds a 40 x 40 floor cut into four quadrants, with walls at both x ends and a backdrop at z =
// 20 only. The flags leave out normals, so those passed to addQuad stay in the description and are
// not written.
WorldDescription SampleWorld()
{
    WorldDescription w;
    w.flags = rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT |
              rwGEOMETRYMODULATEMATERIALCOLOR;
    w.box = {{20, 12, 20}, {-20, -1, -20}};
    // The order must match the indices floor, wall and sky below.
    w.materials = {{{255, 255, 255, 255}, "floor"},
                   {{255, 255, 255, 255}, "wall"},
                   {{255, 255, 255, 255}, "sky"}};
    constexpr RwUInt16 floor = 0, wall = 1, sky = 2;
    const RwColorRGBA lit{255, 255, 255, 255};
    const RwColorRGBA shade{200, 200, 200, 255};
    // Quadrants: 0 (x < 0, z < 0), 1 (x < 0, z > 0), 2 (x > 0, z < 0), 3 (x > 0, z > 0).
    w.sectors.resize(4);
    for (int q = 0; q < 4; ++q)
    {
        WorldSectorData& s = w.sectors[static_cast<std::size_t>(q)];
        // The upper bit of q picks the x side and the lowest bit the z side. For q = 1, x runs
        // from -20 to 0 and z from 0 to 20.
        const RwReal x0 = q < 2 ? -20 : 0, x1 = x0 + 20;
        const RwReal z0 = (q & 1) ? 0 : -20, z1 = z0 + 20;
        // Floor, facing up; four texture repeats per quadrant.
        s.addQuad({x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {0, 1, 0}, floor, lit, 4, 4);
        // Side walls, facing in.
        if (q < 2)
            s.addQuad({-20, 0, z1}, {-20, 0, z0}, {-20, 8, z0}, {-20, 8, z1}, {1, 0, 0}, wall,
                      shade, 2, 1);
        else
            s.addQuad({20, 0, z0}, {20, 0, z1}, {20, 8, z1}, {20, 8, z0}, {-1, 0, 0}, wall, shade,
                      2, 1);
        // The backdrop at the far end, facing the floor's centre.
        if (q & 1)
            s.addQuad({x1, 0, 20}, {x0, 0, 20}, {x0, 12, 20}, {x1, 12, 20}, {0, 0, -1}, sky, lit, 1,
                      1);
    }
    // x splits first, then z on each side.
    w.nodes.resize(7);
    // The axis is the coordinate's byte offset in a vector: 0 for x, 8 for z. The lower side goes
    // left, so nodes 3 to 6 lead to quadrants 0 to 3 in order.
    w.nodes[0] = {false, 0, 0, 0, 1, 2};
    w.nodes[1] = {false, 0, 8, 0, 3, 4};
    w.nodes[2] = {false, 0, 8, 0, 5, 6};
    w.nodes[3] = {true, 0, 0, 0, -1, -1};
    w.nodes[4] = {true, 1, 0, 0, -1, -1};
    w.nodes[5] = {true, 2, 0, 0, -1, -1};
    w.nodes[6] = {true, 3, 0, 0, -1, -1};
    return w;
}

// Lays square sectors of 10 x 10 units in a row along x, each a wavy grid. At least one sector is
// needed: with 0 the tree still has a leaf naming sector 0, which WriteWorld refuses.
WorldDescription GridWorld(int sectors, int verticesPerSector, bool meshChunks)
{
    WorldDescription w;
    w.flags = rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT | rwGEOMETRYNORMALS;
    w.meshChunks = meshChunks;
    w.materials = {{{255, 255, 255, 255}, "floor"}};
    // The root is rounded down, so 1000 asked gives 31 x 31 = 961 vertices. The minimum of 2 keeps
    // the divisions by side - 1 from dividing by zero. A side of 256 would give 65536 vertices,
    // one more than a sector may hold.
    const int side =
        std::max(2, static_cast<int>(std::sqrt(static_cast<double>(verticesPerSector))));
    const RwReal size = 10;
    std::vector<RwReal> splits;
    for (int i = 0; i < sectors; ++i)
    {
        WorldSectorData s;
        const RwReal x0 = size * static_cast<RwReal>(i);
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
            {
                const RwReal fx = static_cast<RwReal>(x) / static_cast<RwReal>(side - 1);
                const RwReal fz = static_cast<RwReal>(z) / static_cast<RwReal>(side - 1);
                // The wave stays within 0.5 of zero, inside the world box's height of -1 to 1. The
                // normals ignore it and point straight up.
                s.vertices.push_back({x0 + fx * size, std::sin(fx * 6.0f) * 0.5f, fz * size});
                s.normals.push_back({0, 1, 0});
                s.preLit.push_back({static_cast<RwUInt8>(x), static_cast<RwUInt8>(z), 128, 255});
                s.texCoords.push_back({fx, fz});
            }
        for (int z = 0; z + 1 < side; ++z)
            for (int x = 0; x + 1 < side; ++x)
            {
                // With a side of 3, the cell at x = 1, z = 1 has v 4, right 5, up 7 and diagonal
                // 8, giving triangles 4, 7, 8 and 4, 8, 5. Both face up.
                const auto v = static_cast<RwUInt16>(z * side + x);
                const auto right = static_cast<RwUInt16>(v + 1);
                const auto up = static_cast<RwUInt16>(v + side);
                const auto diagonal = static_cast<RwUInt16>(up + 1);
                s.triangles.push_back({{v, up, diagonal}, 0});
                s.triangles.push_back({{v, diagonal, right}, 0});
            }
        w.sectors.push_back(std::move(s));
        // Only borders between two sectors are recorded, so three sectors give the splits 10 and
        // 20, one fewer than the sectors, as SplitAlong expects.
        if (i + 1 < sectors) splits.push_back(x0 + size);
    }
    w.box = {{size * static_cast<RwReal>(sectors), 1, size}, {0, -1, 0}};
    w.nodes = SplitAlong(0, splits);
    return w;
}

} // namespace databuilder
