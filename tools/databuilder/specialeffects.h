#pragma once
// The data set's special effects: a table of one effect, its effect-link
// file and its two particle files (a burst of sparks and a slower plume),
// written by the effects' own writers into one folder, as the viewer's
// --effect option and the effect tests read them.

#include "engine/core/rwtypes.h"

#include <filesystem>
#include <string>

class SpecEffLink;

namespace databuilder
{

constexpr const char* specialEffectsFolder = "samples/effects";
constexpr const char* specialEffectsTable = "samples/effects/table.txt";
constexpr const char* specialEffectLink = "samples/effects/fx100.sev";
constexpr int specialEffectNumber = 100;

// A particle file's look: particles living `life` seconds, `perEmission`
// of them every `interval`, thrown up at `speed` within `spread`, pulled by
// `gravity`, growing from `size` to `endSize` and fading from the start
// colour to the end colour; the emitter lives `emitterLife` seconds. The
// texture, when named, is looked up as the effects' textures are.
struct ParticlePlume
{
    const char* name;
    float life, interval, speed, spread, gravity, size, endSize;
    int perEmission;
    float start[3], end[3];
    float emitterLife;
    const char* texture = nullptr;
};

// Writes the look as a ".cps" file with the particle system's own writer.
bool WriteParticlePlume(const std::filesystem::path& path, const ParticlePlume& plume);

// Adds an item to the link: the named effect at the owner's matrix moved by
// `offset`, from `startTime` seconds on.
void AddLinkItem(SpecEffLink& link, const char* effectName, RwV3d offset, float startTime);

bool WriteSpecialEffects(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
