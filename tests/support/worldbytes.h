// World files for collision fixtures, written field by field from the world
// format's description: triangles given by their corners are split into
// sectors at the middle of the wider horizontal axis until a sector holds at
// most a given number, each sector carrying a collision tree of one leaf.
// Also reads the bytes into a world and gives its sectors surface attributes.
#pragma once

#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldstream.h"
#include "tests/support/chunkbytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace worldbytes
{
using namespace chunkbytes;

using Triangle = std::array<RwV3d, 3>;

// A quad o, o + e1, o + e1 + e2, o + e2 as two triangles facing e1 x e2.
inline void quad(std::vector<Triangle>& out, RwV3d o, RwV3d e1, RwV3d e2)
{
    const RwV3d b{o.x + e1.x, o.y + e1.y, o.z + e1.z};
    const RwV3d c{b.x + e2.x, b.y + e2.y, b.z + e2.z};
    const RwV3d d{o.x + e2.x, o.y + e2.y, o.z + e2.z};
    out.push_back({o, b, c});
    out.push_back({o, c, d});
}

inline RwReal axisOf(const RwV3d& v, int a)
{
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

inline RwBBox boundsOf(const std::vector<Triangle>& tris)
{
    RwBBox b{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    for (const Triangle& t : tris)
        for (const RwV3d& p : t)
        {
            b.sup = {std::max(b.sup.x, p.x), std::max(b.sup.y, p.y), std::max(b.sup.z, p.z)};
            b.inf = {std::min(b.inf.x, p.x), std::min(b.inf.y, p.y), std::min(b.inf.z, p.z)};
        }
    if (tris.empty()) b = {{0, 0, 0}, {0, 0, 0}};
    return b;
}

// A collision tree of no nodes: one leaf of every triangle, without a map.
inline Bytes leafTree(const RwBBox& box, RwUInt32 numTriangles)
{
    Bytes s;
    put32(s, 0); // flags
    putV3d(s, box.inf);
    putV3d(s, box.sup);
    put32(s, numTriangles);
    put32(s, 0); // nodes
    Bytes b;
    put32(b, 0x37002);
    append(b, chunk(0x2c, chunk(rwID_STRUCT, s)));
    return b;
}

// The user-data sub-chunk of a sector: one integer array "attribute" with
// floorAttribute for each triangle facing up and 0 for the others.
inline Bytes floorAttributes(const std::vector<Triangle>& tris, RwInt32 floorAttribute)
{
    Bytes d;
    put32(d, 1); // arrays
    const char name[] = "attribute";
    put32(d, sizeof name);
    d.insert(d.end(), name, name + sizeof name);
    put32(d, rwUSERDATAINT);
    put32(d, static_cast<RwUInt32>(tris.size()));
    for (const Triangle& t : tris)
    {
        const RwReal ny =
            (t[1].z - t[0].z) * (t[2].x - t[0].x) - (t[1].x - t[0].x) * (t[2].z - t[0].z);
        put32(d, static_cast<RwUInt32>(ny > 0 ? floorAttribute : 0));
    }
    return chunk(rwID_USERDATAPLUGINMODULE, d);
}

// With a floor attribute other than 0 the sector's triangles carry their
// surface attributes (the collision registry stands characters only on
// floors that have one).
inline Bytes sectorChunk(const std::vector<Triangle>& tris, RwInt32 floorAttribute = 0)
{
    const RwBBox tight = boundsOf(tris);
    Bytes d;
    put32(d, 0); // material window base
    put32(d, static_cast<RwUInt32>(tris.size()));
    put32(d, static_cast<RwUInt32>(tris.size() * 3));
    putV3d(d, tight.inf);
    putV3d(d, tight.sup);
    put32(d, 0);
    put32(d, 0);
    for (const Triangle& t : tris)
        for (const RwV3d& p : t)
            putV3d(d, p);
    for (std::size_t i = 0; i < tris.size(); ++i)
    {
        for (RwUInt32 k = 0; k < 3; ++k)
            put16(d, static_cast<RwUInt16>(3 * i + k));
        put16(d, 0); // material
    }
    Bytes payload = chunk(rwID_STRUCT, d);
    Bytes extension = chunk(rwID_COLLISPLUGIN, leafTree(tight, static_cast<RwUInt32>(tris.size())));
    if (floorAttribute != 0) append(extension, floorAttributes(tris, floorAttribute));
    append(payload, chunk(rwID_EXTENSION, extension));
    return chunk(rwID_ATOMICSECT, payload);
}

struct Built
{
    Bytes bytes;
    int planes = 0;
    int sectors = 0;
    RwInt32 floorAttribute = 0;
};

// One subtree: a sector, or a plane over two subtrees.
inline Bytes subtree(const std::vector<Triangle>& tris, std::size_t leafMax, Built& built, int depth)
{
    const RwBBox b = boundsOf(tris);
    const int a = (b.sup.x - b.inf.x) >= (b.sup.z - b.inf.z) ? 0 : 2;
    if (tris.size() <= leafMax || depth >= 20 || axisOf(b.sup, a) <= axisOf(b.inf, a))
    {
        ++built.sectors;
        return sectorChunk(tris, built.floorAttribute);
    }
    const RwReal split = (axisOf(b.sup, a) + axisOf(b.inf, a)) / 2;
    std::vector<Triangle> left, right;
    for (const Triangle& t : tris)
    {
        const RwReal c = (axisOf(t[0], a) + axisOf(t[1], a) + axisOf(t[2], a)) / 3;
        (c <= split ? left : right).push_back(t);
    }
    if (left.empty() || right.empty())
    {
        ++built.sectors;
        return sectorChunk(tris, built.floorAttribute);
    }
    ++built.planes;
    RwReal leftHigh = split, rightLow = split;
    for (const Triangle& t : left)
        for (const RwV3d& p : t)
            leftHigh = std::max(leftHigh, axisOf(p, a));
    for (const Triangle& t : right)
        for (const RwV3d& p : t)
            rightLow = std::min(rightLow, axisOf(p, a));
    Bytes plane;
    put32(plane, static_cast<RwUInt32>(4 * a));
    putReal(plane, split);
    put32(plane, 0); // filled below
    put32(plane, 0);
    putReal(plane, leftHigh);
    putReal(plane, rightLow);
    Bytes l = subtree(left, leafMax, built, depth + 1);
    Bytes r = subtree(right, leafMax, built, depth + 1);
    const bool leftAtomic = l[0] == rwID_ATOMICSECT;
    const bool rightAtomic = r[0] == rwID_ATOMICSECT;
    plane[8] = leftAtomic ? 1 : 0;
    plane[12] = rightAtomic ? 1 : 0;
    Bytes payload = chunk(rwID_STRUCT, plane);
    append(payload, l);
    append(payload, r);
    return chunk(rwID_PLANESECT, payload);
}

inline Bytes materialList()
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

// The world file of the triangles, sectors of at most leafMax triangles;
// with a floor attribute the triangles facing up carry it.
inline Bytes worldFile(const std::vector<Triangle>& tris, std::size_t leafMax,
                       RwInt32 floorAttribute = 0)
{
    Built built;
    built.floorAttribute = floorAttribute;
    const Bytes root = subtree(tris, leafMax, built, 0);
    const RwBBox box = boundsOf(tris);
    Bytes s;
    put32(s, built.planes == 0 ? 1 : 0); // the root is a sector
    putV3d(s, {0, 0, 0});
    put32(s, static_cast<RwUInt32>(tris.size()));
    put32(s, static_cast<RwUInt32>(tris.size() * 3));
    put32(s, static_cast<RwUInt32>(built.planes));
    put32(s, static_cast<RwUInt32>(built.sectors));
    put32(s, 0);
    put32(s, rwWORLDSECTORSOVERLAP);
    putV3d(s, box.sup);
    putV3d(s, box.inf);
    Bytes payload = chunk(rwID_STRUCT, s);
    append(payload, materialList());
    append(payload, root);
    append(payload, chunk(rwID_EXTENSION, {}));
    return chunk(rwID_WORLD, payload);
}

// Needs the world and collision plugins registered and the engine started.
inline RwWorld* readWorld(const Bytes& bytes)
{
    RwMemory memory{const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (stream == nullptr) return nullptr;
    RwWorld* world = nullptr;
    if (RwStreamFindChunk(stream, rwID_WORLD, nullptr, nullptr)) world = RwWorldStreamRead(stream);
    RwStreamClose(stream, &memory);
    return world;
}

// Gives every sector an integer user-data array holding attribute(p0, p1,
// p2) for each of its triangles, in user-data memory so that the sector's
// destructor frees it. Needs the user-data plugin registered.
inline void setSurfaceAttributes(RwWorld* world,
                                 std::function<RwInt32(const RwV3d&, const RwV3d&, const RwV3d&)> attribute)
{
    struct Data
    {
        std::function<RwInt32(const RwV3d&, const RwV3d&, const RwV3d&)>* f;
    } data{&attribute};
    RwWorldForAllSectors(
        world,
        [](RwWorldSector* sector, void* p) -> RwWorldSector*
        {
            auto& f = *static_cast<Data*>(p)->f;
            constexpr RwUInt32 hint = 0x3011f;
            auto* ext = reinterpret_cast<RwUserDataExtension*>(
                reinterpret_cast<RwUInt8*>(sector) +
                RwWorldSectorGetPluginOffset(rwID_USERDATAPLUGINMODULE));
            auto* values = static_cast<RwInt32*>(RwCalloc(sector->numTriangles + 1u, 4, hint));
            for (int i = 0; i < sector->numTriangles; ++i)
            {
                const RwTriangle& t = sector->triangles[i];
                values[i] = f(sector->vertices[t.vertIndex[0]], sector->vertices[t.vertIndex[1]],
                              sector->vertices[t.vertIndex[2]]);
            }
            auto* table = static_cast<RwUserDataArray*>(RwMalloc(sizeof(RwUserDataArray), hint));
            const char name[] = "attribute";
            auto* copy = static_cast<RwChar*>(RwMalloc(sizeof(name), hint));
            std::memcpy(copy, name, sizeof(name));
            *table = {copy, rwUSERDATAINT, sector->numTriangles, values};
            ext->numArrays = 1;
            ext->arrays = table;
            return sector;
        },
        &data);
}
} // namespace worldbytes
