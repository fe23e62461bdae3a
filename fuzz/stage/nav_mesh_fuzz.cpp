// libFuzzer target: arbitrary bytes as a ".nav" file read against a fixed
// grid of triangles, and the same bytes as a triangle soup that is built
// into meshes. A mesh read must write text that reads back the same; built
// meshes must cover every triangle once and, when there is one, read back
// from their own text.
#include "fuzz/fuzz_options.h"
#include "src/stage/AIEngine.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace aiengine;

namespace
{
// A 4 x 4 grid of vertices, two triangles per square: 18 triangles.
struct Grid
{
    Grid()
    {
        for (int z = 0; z < 4; ++z)
            for (int x = 0; x < 4; ++x)
                vertices.push_back({static_cast<RwReal>(x) * 10, 0, static_cast<RwReal>(z) * 10});
        for (int z = 0; z < 3; ++z)
            for (int x = 0; x < 3; ++x)
            {
                const std::int32_t a = z * 4 + x;
                for (std::int32_t i : {a, a + 1, a + 5, a, a + 5, a + 4})
                    indices.push_back(i);
            }
    }
    TriangleSoup soup() const
    {
        return {vertices.data(), static_cast<std::int32_t>(vertices.size()), indices.data(),
                static_cast<std::int32_t>(indices.size())};
    }
    std::vector<RwV3d> vertices;
    std::vector<std::int32_t> indices;
};

bool sameFaces(const NavMesh& a, const NavMesh& b)
{
    if (a.faces.size() != b.faces.size()) return false;
    for (std::size_t i = 0; i < a.faces.size(); ++i)
    {
        const NavFace& fa = a.faces[i];
        const NavFace& fb = b.faces[i];
        if (fa.triangle != fb.triangle || fa.neighbourCount != fb.neighbourCount ||
            std::memcmp(&fa.centroid, &fb.centroid, sizeof fa.centroid) != 0)
            return false;
        for (std::int32_t k = 0; k < fa.neighbourCount; ++k)
            if (fa.neighbours[k] != fb.neighbours[k]) return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Grid grid;
    const TriangleSoup soup = grid.soup();
    NavMeshList* list = ParseNav(reinterpret_cast<const char*>(data), size, soup, nullptr);
    if (list != nullptr)
    {
        if (list->meshes.size() != 1 || list->meshes[0].faces.empty()) std::abort();
        for (const NavFace& face : list->meshes[0].faces)
            if (face.triangle < 0 || face.triangle >= 18 || face.neighbourCount < 0 ||
                face.neighbourCount > kMaxNeighbours)
                std::abort();
        const std::string text = FormatNav(*list);
        NavMeshList* again = ParseNav(text.data(), text.size(), soup, nullptr);
        if (again == nullptr || !sameFaces(list->meshes[0], again->meshes[0])) std::abort();
        const std::int32_t costs[18] = {};
        PathCost(list, data[0] % 20, size % 20, costs, 18);
        FreeMeshList(again);
        FreeMeshList(list);
    }

    // The bytes as corners of the grid's vertices (one byte each).
    std::vector<std::int32_t> indices;
    for (std::size_t i = 0; i + 2 < size && indices.size() < 300; i += 3)
        for (std::size_t k = 0; k < 3; ++k)
            indices.push_back(data[i + k] % 16);
    const TriangleSoup built{grid.vertices.data(), 16, indices.data(),
                             static_cast<std::int32_t>(indices.size())};
    NavMeshList meshes;
    if (!BuildMeshes(built, meshes, nullptr)) std::abort();
    std::vector<int> seen(indices.size() / 3, 0);
    for (const NavMesh& mesh : meshes.meshes)
        for (const NavFace& face : mesh.faces)
            ++seen[static_cast<std::size_t>(face.triangle)];
    for (int n : seen)
        if (n != 1) std::abort();
    if (meshes.meshes.size() == 1)
    {
        const std::string text = FormatNav(meshes);
        NavMeshList* back = ParseNav(text.data(), text.size(), built, nullptr);
        if (back == nullptr || !sameFaces(meshes.meshes[0], back->meshes[0])) std::abort();
        FreeMeshList(back);
    }
    return 0;
}
