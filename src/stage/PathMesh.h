// The walkable floor of a stage as the path finder reads it: the triangle
// soup of "PathMesh\MeshEx_NN.txt", whose faces and neighbours the ".nav"
// file of "PathMesh\NaviEx_NN" lists.
//
// Mesh text, lines ending in LF (a CR before it is dropped):
//   "<vertex count> <triangle count>"
//   one line "x y z" per vertex (decimal reals, '.' as the point)
//   one line "a b c" per triangle (vertex numbers from 0)
// Lines starting with ';' are remarks and blank lines are skipped anywhere.
// Nothing else may follow the last triangle.
#pragma once

#include "src/stage/AIEngine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stage
{
// More vertices or triangles than this are refused before anything is kept.
constexpr std::int32_t kMaxPathMeshVertices = 1 << 16;
constexpr std::int32_t kMaxPathMeshTriangles = 1 << 16;
// Coordinates beyond this are refused: a floor this large is a broken file.
constexpr float kMaxPathMeshCoordinate = 1.0e6f;

struct PathMeshSoup
{
    std::vector<RwV3d> vertices;
    std::vector<std::int32_t> indices; // three per triangle

    std::int32_t TriangleCount() const { return static_cast<std::int32_t>(indices.size() / 3); }
    aiengine::TriangleSoup Soup() const
    {
        return {vertices.data(), static_cast<std::int32_t>(vertices.size()), indices.data(),
                static_cast<std::int32_t>(indices.size())};
    }
};

// Reads mesh text into out. False, with the reason and out emptied, for
// anything the format above does not allow.
bool ReadPathMeshText(std::string_view text, PathMeshSoup& out, std::string* error);
// The mesh text of the soup, reals in the shortest form that reads back
// the same.
std::string FormatPathMeshText(const PathMeshSoup& soup);
} // namespace stage
