#pragma once
// A backdrop round a floor that ends in the open: far-off land below the
// horizon, a sky that pales toward it, and a roof of deeper blue, all on
// the world's own sectors, so that wherever the camera turns it finds the
// world instead of the empty clear colour beyond the floor's edges.

#include "tools/databuilder/worldfile.h"

namespace databuilder
{

// How far out the backdrop stands: inside the main camera's reach (2000
// units) from anywhere near the floor but its opposite far corner.
inline constexpr RwReal backdropHalf = 800;
inline constexpr RwReal backdropLow = -300;
inline constexpr RwReal backdropRoof = 600;
// The land band's top and the colours (0xRRGGBB) of the land, the sky's
// band nearest the horizon and the roof.
inline constexpr RwReal backdropHorizon = 10;
inline constexpr std::uint32_t backdropLandColour = 0x5a7850;
inline constexpr std::uint32_t backdropHazeColour = 0xc8e0f0;
inline constexpr std::uint32_t backdropRoofColour = 0x6ca4e0;

// Adds the backdrop to a world of four quarter sectors about the origin
// (sector q covers x below 0 for q < 2, z above 0 for odd q), with an
// untextured material of its own, and widens the world's box round it.
void AddStageBackdrop(WorldDescription& world);

} // namespace databuilder
