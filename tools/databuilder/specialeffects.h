#pragma once
// The data set's special effects: a table of one effect, its effect-link
// file and its two particle files (a burst of sparks and a slower plume),
// written by the effects' own writers into one folder, as the viewer's
// --effect option and the effect tests read them.

#include <filesystem>
#include <string>

namespace databuilder
{

constexpr const char* specialEffectsFolder = "samples/effects";
constexpr const char* specialEffectsTable = "samples/effects/table.txt";
constexpr const char* specialEffectLink = "samples/effects/fx100.sev";
constexpr int specialEffectNumber = 100;

bool WriteSpecialEffects(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
