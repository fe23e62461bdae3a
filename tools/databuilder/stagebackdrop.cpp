/*
 * Encloses a four-sector world in coloured walls and a roof. Each sector gets the two outer walls
 * of its own quarter, stacked from the colour bands, and one quarter of the roof, which makes nine
 * quads a sector. All of them share one appended white material, so the vertex colours alone give
 * the look.
 */
#include "tools/databuilder/stagebackdrop.h"

#include <algorithm>

namespace databuilder
{

namespace
{

// Each cast keeps the low eight bits: 0x5a7850 becomes 90, 120, 80, fully opaque.
RwColorRGBA rgba(std::uint32_t rgb)
{
    return {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
            static_cast<RwUInt8>(rgb), 255};
}

struct Band
{
    RwReal lo, hi;
    std::uint32_t colour;
};

// From the land up through the haze to the sky's deeper blue.
constexpr Band bands[] = {{backdropLow, backdropHorizon, backdropLandColour},
                          {backdropHorizon, 150, backdropHazeColour},
                          {150, 350, 0xa0c8f0},
                          {350, backdropRoof, 0x84b8ec}};

} // namespace

void AddStageBackdrop(WorldDescription& world)
{
    // Any other sector count leaves the world untouched, its materials and box included.
    if (world.sectors.size() != 4) return;
    // Taken before the push, so it is the index the new material will have.
    const auto material = static_cast<RwUInt16>(world.materials.size());
    world.materials.push_back({{255, 255, 255, 255}, ""});
    const RwReal b = backdropHalf;
    for (int q = 0; q < 4; ++q)
    {
        WorldSectorData& s = world.sectors[static_cast<std::size_t>(q)];
        // Sector 1, for example, spans x from -800 to 0 and z from 0 to 800, so its outer walls
        // stand at z = 800 and x = -800.
        const RwReal x0 = q < 2 ? -b : 0, x1 = x0 + b;
        const RwReal z0 = (q & 1) ? 0 : -b, z1 = z0 + b;
        for (const Band& band : bands)
        {
            const RwReal lo = band.lo, hi = band.hi;
            const RwColorRGBA c = rgba(band.colour);
            // Each wall faces inward.
            if (q & 1)
                s.addQuad({x1, lo, b}, {x0, lo, b}, {x0, hi, b}, {x1, hi, b}, {0, 0, -1}, material,
                          c);
            else
                s.addQuad({x0, lo, -b}, {x1, lo, -b}, {x1, hi, -b}, {x0, hi, -b}, {0, 0, 1},
                          material, c);
            if (q < 2)
                s.addQuad({-b, lo, z1}, {-b, lo, z0}, {-b, hi, z0}, {-b, hi, z1}, {1, 0, 0},
                          material, c);
            else
                s.addQuad({b, lo, z0}, {b, lo, z1}, {b, hi, z1}, {b, hi, z0}, {-1, 0, 0}, material,
                          c);
        }
        s.addQuad({x0, backdropRoof, z0}, {x1, backdropRoof, z0}, {x1, backdropRoof, z1},
                  {x0, backdropRoof, z1}, {0, -1, 0}, material, rgba(backdropRoofColour));
    }
    world.box.sup = {std::max(world.box.sup.x, b), std::max(world.box.sup.y, backdropRoof),
                     std::max(world.box.sup.z, b)};
    world.box.inf = {std::min(world.box.inf.x, -b), std::min(world.box.inf.y, backdropLow),
                     std::min(world.box.inf.z, -b)};
}

} // namespace databuilder
