/*
 * Writes a small set of special effects to disk: particle files, a link that places and times
 * them, and a table that names the link. Each particle system and the link are built in memory,
 * saved and then released. Particles come first, then the link, then the table; the first failed
 * write ends the run with a message and leaves the earlier files in place.
 */
#include "tools/databuilder/specialeffects.h"

#include "engine/core/rwmatrix.h"
#include "src/effects/ParticleSystem.h"
#include "src/effects/SpecEffLink.h"
#include "src/effects/SpecEffMan.h"

#include <cstdio>
#include <cstring>

namespace databuilder
{

bool WriteParticlePlume(const std::filesystem::path& path, const ParticlePlume& p)
{
    ParticleSystem s;
    s.SetDefaults();
    s.particleLife = p.life;
    s.particleLifeVariation = p.life * 0.25f;
    s.perEmission = p.perEmission;
    // Whole-number division: 6 per emission varies by 2, but 2 per emission gives 0, so such a
    // plume has no variation in its count.
    s.perEmissionVariation = p.perEmission / 3;
    s.savedEmission[0] = s.perEmission;
    s.savedEmission[1] = s.perEmissionVariation;
    s.interval = p.interval;
    s.speed = p.speed;
    s.speedVariation = p.speed * 0.3f;
    s.gravity = RwV3d{0, p.gravity, 0};
    s.emitterSize = RwV3d{0.1f, 0.0f, 0.1f};
    s.direction = RwV3d{0, 1, 0};
    s.directionVariation = RwV3d{p.spread, 0.1f, p.spread};
    for (int i = 0; i < 3; ++i)
    {
        // The start colour fills entries 0 to 2 and the end colour 8 to 10. Entries 3 and 11, set
        // below, take the opacity from 255 to 0.
        s.colourBlock[i] = p.start[i];
        s.colourBlock[8 + i] = p.end[i];
    }
    s.colourBlock[3] = 255.0f;
    s.colourBlock[11] = 0.0f;
    s.sizeBlock[0] = s.sizeBlock[1] = p.size;
    s.sizeBlock[4] = s.sizeBlock[5] = p.endSize;
    _rwMatrixSetIdentity(&s.emitterMatrix);
    s.emitterLife = p.emitterLife;
    if (p.texture != nullptr)
    {
        // The length counts the closing zero, so the copy is a complete C string.
        const std::size_t n = std::strlen(p.texture) + 1;
        s.textureName = new char[n];
        std::memcpy(s.textureName, p.texture, n);
    }
    const bool written = SaveCps(&s, path.c_str());
    s.Release();
    return written;
}

void AddLinkItem(SpecEffLink& link, const char* effectName, RwV3d offset, float startTime)
{
    RwMatrix at;
    _rwMatrixSetIdentity(&at);
    at.pos = offset;
    SpecEffLinkItem item;
    item.linkType = 0;
    item.offset = &at;
    // A name too long for the array is cut short but still ends in a zero.
    std::snprintf(item.effectName, sizeof(item.effectName), "%s", effectName);
    item.startTime = startTime;
    link.AddItem(item);
}

bool WriteSpecialEffects(const std::filesystem::path& out, std::string& error)
{
    const std::filesystem::path folder = out / specialEffectsFolder;
    std::error_code ec;
    // Passing an error code keeps a failure from throwing; it is not read, so only the writes
    // below can report trouble.
    std::filesystem::create_directories(folder, ec);
    const ParticlePlume sparks = {"sparks.cps", 0.8f,  0.05f, 4.0f, 0.5f,
                                  -5.0f,        0.12f, 0.04f, 6,    {255, 230, 120},
                                  {255, 60, 0}, 1.0f};
    const ParticlePlume smoke = {"smoke.cps",   1.5f, 0.1f, 1.0f, 0.2f,
                                 0.5f,          0.3f, 0.9f, 2,    {200, 200, 210},
                                 {90, 90, 100}, 1.5f};
    for (const ParticlePlume& p : {sparks, smoke})
        if (!WriteParticlePlume(folder / p.name, p))
        {
            error = std::string("cannot write ") + (folder / p.name).string();
            return false;
        }

    SpecEffLink link;
    link.Init();
    AddLinkItem(link, "sparks.cps", {0, 0, 0}, 0.0f);
    // Starts a third of a second after the sparks, half a unit higher.
    AddLinkItem(link, "smoke.cps", {0, 0.5f, 0}, 20.0f / 60.0f);
    const bool written = SaveSev(&link, (out / specialEffectLink).c_str());
    // Released before the result is tested, so the failure path gives it up too.
    link.Release();
    if (!written)
    {
        error = std::string("cannot write ") + (out / specialEffectLink).string();
        return false;
    }
    // The table names the link as the game's paths do, below the working folder.
    const std::vector<SpecEffTableEntry> entries = {
        {{-1}, "samples\\effects\\fx100.sev", specialEffectNumber, 3}};
    if (!WriteSpecEffTable((out / specialEffectsTable).c_str(), entries))
    {
        error = std::string("cannot write ") + (out / specialEffectsTable).string();
        return false;
    }
    return true;
}

} // namespace databuilder
