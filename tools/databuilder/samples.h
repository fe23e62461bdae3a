#pragma once
// The engine samples of the data set, below OUT/samples: a texture
// dictionary, a model and a world that uses the dictionary's textures.

#include <filesystem>
#include <string>

struct RwTexDictionary;

namespace databuilder
{

constexpr const char* sampleTexturesFile = "samples/textures.txd";
constexpr const char* sampleModelFile = "samples/figure.dff";
constexpr const char* sampleWorldFile = "samples/room.wld";

// The dictionary of "floor", "wall", "sky" and "stripes", and the effects'
// "shine", "bumps" and "grime" (64 x 64, 8888), made on the running device.
RwTexDictionary* BuildSampleTextures();

// The floor texture's two checker colours, 0xRRGGBB.
constexpr unsigned sampleFloorColours[2] = {0x4c8a4c, 0x5c9e5c};

bool WriteSampleTextures(const std::filesystem::path& out, std::string& error);
bool WriteSampleModel(const std::filesystem::path& out, std::string& error);
bool WriteSampleWorld(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
