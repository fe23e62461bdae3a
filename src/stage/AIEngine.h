// The navigation-mesh library: builds meshes of connected triangles from a
// triangle soup, writes them to a ".nav" text file, reads one back and
// estimates path costs over it. The stage's path finder does not use it yet;
// it is kept complete so that a real path finder can stand on it.
//
// ".nav" text: the number of meshes and a line feed, then one line per mesh.
// A face is written as its triangle index, a space, its neighbour count n
// (0 to 3), a space and the n neighbour triangle indices separated by
// spaces; faces are separated by one space and the last face of a mesh ends
// with a line feed. Triangle t is corners indices[3t], [3t + 1], [3t + 2].
#pragma once

#include "engine/core/rwtypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace aiengine
{
// The failure code of the library's operations.
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t kMaxNeighbours = 3;
// Work arrays larger than this are refused as if memory had run out.
constexpr std::int32_t kMaxWorkSize = 1 << 24;
// Files larger than this are refused before they are read.
constexpr std::size_t kMaxNavFileSize = 64u << 20;

struct NavFace
{
    std::int32_t triangle = 0;
    RwV3d centroid{0, 0, 0};
    std::int32_t neighbourCount = 0;
    std::int32_t neighbours[kMaxNeighbours] = {0, 0, 0};
};

struct NavMesh
{
    RwV3d normal{0, 0, 0}; // unit normal of its first triangle
    std::vector<NavFace> faces;
};

struct NavMeshList
{
    std::vector<NavMesh> meshes;
};

// A route: count points.
struct NavPath
{
    std::int32_t count = 0;
    RwV3d* points = nullptr;
};

// The triangle soup a mesh is built from or read against.
struct TriangleSoup
{
    const RwV3d* vertices = nullptr;
    std::int32_t vertexCount = 0;
    const std::int32_t* indices = nullptr;
    std::int32_t indexCount = 0; // a multiple of 3
};

// Allocates the five work arrays of size n. 0, or kFail with "Not enough
// memory?" on the standard error stream. Starting twice says so and goes on.
std::int32_t StartUp(std::int32_t n);
// 0, or kFail when the library was not started.
std::int32_t ShutDown();
bool IsStarted();

// The meshes of the soup: triangles that share an edge belong to one mesh;
// a face's neighbours are the triangles that share one of its edges (the
// first three found, edge by edge). Empty, with the reason, when an index
// names no vertex or the index count is not a multiple of 3.
bool BuildMeshes(const TriangleSoup& soup, NavMeshList& out, std::string* error);
// The ".nav" text of the list.
std::string FormatNav(const NavMeshList& list);
// Builds the meshes and writes "<baseName>.nav": the number of meshes, or
// -1 when the soup is refused or the file cannot be written.
std::int32_t BuildMesh(const TriangleSoup& soup, const char* baseName);

// Reads ".nav" text of exactly one mesh against the soup: every triangle
// index must name a triangle of the soup and every corner a vertex. Null,
// with the reason, for anything else.
NavMeshList* ParseNav(const char* text, std::size_t size, const TriangleSoup& soup,
                      std::string* error);
// Opens "<baseName>.nav" and reads it; refusals are written to the standard
// error stream ("I need ONLY ONE navigation mesh! Check your scene!" for a
// count other than 1).
NavMeshList* ReadMesh(const char* baseName, const TriangleSoup& soup);
void FreeMeshList(NavMeshList* list);

// Frees the path's points (when count > 0) and the path. kFail when the
// library was not started or the path is null.
std::int32_t FreePath(NavPath* path);

// Manhattan distance in X and Z of the centroids of faces a and b (found by
// triangle index in the first mesh), truncated, plus costTable[b]. -1 when a
// face is missing or b lies outside the cost table.
std::int32_t PathCost(const NavMeshList* list, std::int32_t a, std::int32_t b,
                      const std::int32_t* costTable, std::int32_t costCount);

// The value of the decimal digits in [begin, end): 0 for an empty range, -1
// when a character is not a digit or the value does not fit 31 bits.
std::int32_t DecimalValue(const char* begin, const char* end);

// The centroid the library gives a triangle: the corners' sum times
// 0.33333334.
RwV3d TriangleCentroid(const RwV3d& a, const RwV3d& b, const RwV3d& c);
} // namespace aiengine
