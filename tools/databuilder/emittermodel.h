#pragma once
// The data set's particle model: a fountain of sparks, an emitter of the
// standard classes on an atomic above a small pedestal, written with the
// particle-system stream. An engine session with the particle plugins must be
// running.

#include "engine/core/rwtypes.h"

#include <filesystem>
#include <string>

struct RwClump;

namespace databuilder
{

constexpr const char* emitterModelFile = "samples/sparks.dff";

// Where the pedestal stands (its base's centre) and how tall it is; the
// sparks rise from the middle of its top.
constexpr float emitterModelPosition[3] = {-5.0f, 0.0f, 1.5f};
constexpr float emitterPedestalHeight = 0.6f;

// The classes: emitter flag word 51 (standard record, colour range, size
// range, particle-batch link) and particle flag word 101 (velocity, colour,
// size), the ones the game's emitters use.
constexpr RwUInt32 emitterModelEmitterClass = 51;
constexpr RwUInt32 emitterModelParticleClass = 101;
// The generator's seed in the file: every run shows the same sparks.
constexpr RwUInt32 emitterModelSeed = 1;

RwClump* BuildEmitterModel();

bool WriteEmitterModel(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
