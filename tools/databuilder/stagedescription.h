#pragma once
// The stage description file of a stage and a navigation mesh of its floor:
// the text the stage reads its worlds, lights and effects from, and a ".nav"
// file built from a small floor.

#include "src/stage/AIEngine.h"
#include "src/stage/StageDescription.h"

#include <filesystem>
#include <string>
#include <vector>

namespace databuilder
{

// One line: the keyword's name and its values, separated by spaces.
std::string StageDescriptionLineText(StageKeyword keyword, const std::vector<std::string>& values);

// The description of a stage with a main world, a collision world, an
// effect table, the five lights and a far clip distance (lines end in CR LF),
// naming the files after the stage number.
std::string SampleStageDescription(RwInt32 stageNumber);

// A floor of n x n squares of 10 units, two triangles each, in the X-Z plane.
struct NavFloor
{
    std::vector<RwV3d> vertices;
    std::vector<std::int32_t> indices;
    aiengine::TriangleSoup Soup() const;
};
NavFloor SampleNavFloor(int squares);
// Adds to a floor's corners and corner indices a grid of squares x squares
// on the ground from (from, from), step apart: two triangles a square,
// counter-clockwise seen from above.
template <class Floor> void AddGroundGrid(Floor& floor, int squares, RwReal from, RwReal step)
{
    const int side = squares + 1;
    const auto first = static_cast<std::int32_t>(floor.vertices.size());
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x)
            floor.vertices.push_back(
                {from + step * static_cast<RwReal>(x), 0, from + step * static_cast<RwReal>(z)});
    for (int z = 0; z < squares; ++z)
        for (int x = 0; x < squares; ++x)
        {
            const std::int32_t a = first + z * side + x;
            for (std::int32_t i : {a, a + side, a + 1, a + 1, a + side, a + side + 1})
                floor.indices.push_back(i);
        }
}
// The ".nav" text of the floor's one mesh.
std::string SampleNavText(const NavFloor& floor);

inline constexpr const char* stageOneDescriptionFile = "LevelData/stage01.txt";
inline constexpr const char* sampleNavFile = "PathMesh/sample.nav";

bool WriteStageDescriptionSamples(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
