#pragma once
// World files written from a description: the header, the engine's material
// list, the sector tree and each sector's arrays, and (when asked) each
// sector's mesh chunk. Used by the data set, tests and benchmarks.

#include "engine/core/rwtypes.h"
#include "engine/world/rpgeometry.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace databuilder
{

struct WorldMaterial
{
    RwColorRGBA colour{255, 255, 255, 255};
    std::string texture; // empty: untextured
};

// One atomic sector's geometry; triangles index its own vertices and the
// world's materials.
struct WorldSectorData
{
    std::vector<RwV3d> vertices;
    std::vector<RwV3d> normals;         // with rwGEOMETRYNORMALS
    std::vector<RwColorRGBA> preLit;    // with rwGEOMETRYPRELIT
    std::vector<RwTexCoords> texCoords; // with rwGEOMETRYTEXTURED
    std::vector<RwTriangle> triangles;

    // Appends a quad (a, b, c, d counter-clockwise seen from its front) of one
    // material and colour with texture coordinates from (0, 0) to (u, v).
    void addQuad(RwV3d a, RwV3d b, RwV3d c, RwV3d d, RwV3d normal, RwUInt16 material,
                 RwColorRGBA colour, RwReal u = 1, RwReal v = 1);
    // Appends a triangle (a, b, c counter-clockwise seen from its front).
    void addTriangle(RwV3d a, RwV3d b, RwV3d c, RwV3d normal, RwUInt16 material,
                     RwColorRGBA colour);

private:
    // Appends the corners with one normal and colour; answers the first's index.
    RwUInt16 addCorners(std::initializer_list<RwV3d> corners,
                        std::initializer_list<RwTexCoords> uv, RwV3d normal, RwColorRGBA colour);
};

// A node of the sector tree: a plane (axis 0 x, 4 y, 8 z) splitting its left
// (below) and right (above) subtrees, or a leaf naming a sector.
struct WorldNode
{
    bool leaf = true;
    int sector = 0;
    RwInt32 axis = 0;
    RwReal value = 0;
    int left = -1, right = -1; // node indices
};

struct WorldDescription
{
    RwUInt32 flags = rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT;
    RwBBox box{}; // sup, inf
    std::vector<WorldMaterial> materials;
    std::vector<WorldSectorData> sectors;
    std::vector<WorldNode> nodes; // nodes[0] is the root
    bool meshChunks = true; // write each sector's meshes rather than let the reader build them
    // Give each sector a collision tree (one leaf of all its triangles, so at
    // most 254): a sector without one is invisible to the world's triangle
    // queries, such as the projected shadows' search for what receives them.
    bool collisionTrees = false;
};

// The whole world chunk 0x0b; empty when the description does not hold
// together (an engine must be running for the material list).
std::vector<std::uint8_t> WriteWorld(const WorldDescription& world, std::string& error);

// A tree that splits the sectors, in order, along one axis at the given
// values (values.size() == sector count - 1, ascending).
std::vector<WorldNode> SplitAlong(RwInt32 axis, const std::vector<RwReal>& values);

// The data set's world: a 40 x 40 floor at y = 0 in four sectors, walls on
// three sides and a sky-coloured backdrop behind, textured with the sample
// dictionary's "floor", "wall" and "sky", pre-lit.
WorldDescription SampleWorld();

// A world of `sectors` sectors, each a grid of about `verticesPerSector`
// vertices with normals, pre-lit colours and one texture set.
WorldDescription GridWorld(int sectors, int verticesPerSector, bool meshChunks);

} // namespace databuilder
