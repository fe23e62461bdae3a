#pragma once
// The data set's material-effects model: three cubes standing in a row on the
// floor, one environment-mapped, one bump-mapped and one dual-textured, on one
// atomic drawn through the material-effects pipeline. The textures are named
// from the sample dictionary (samples.h). An engine session with the
// material-effects plugin must be running.

#include <filesystem>
#include <string>

struct RwClump;

namespace databuilder
{

constexpr const char* effectsModelFile = "samples/effects.dff";

// The cubes' edge and their centres on x, in the order environment map, bump
// map, dual texture; the row stands on y = 0 at z = 0, beside the sample
// model.
constexpr float effectsCubeSize = 0.8f;
constexpr float effectsCubeX[3] = {2.0f, 3.0f, 4.0f};

// The effects' textures: the environment, the height map of the bump map
// (over the "wall" texture) and the second texture, multiplied into the
// "stripes" texture.
constexpr const char* effectsEnvTexture = "shine";
constexpr const char* effectsHeightTexture = "bumps";
constexpr const char* effectsDualTexture = "grime";

RwClump* BuildEffectsModel();

bool WriteEffectsModel(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
