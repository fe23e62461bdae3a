#pragma once
// Model files (clumps) made through the engine's objects and written with the
// engine's clump writer. An engine session must be running.

#include "engine/core/rwtypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct RwClump;

namespace databuilder
{

// The data set's model: a figure about 2.8 units tall standing at the origin
// on y = 0, facing -z. A body box on the root frame (materials "stripes"
// textured white, and red on its front) and a yellow head box on a child
// frame; pre-lit, with normals.
RwClump* BuildSampleModel();

// A model of `frames` frames in a chain and `atomics` atomics (on the first
// frames), each a grid of about vertices / atomics vertices with normals,
// pre-lit colours and one texture set, of one textured material.
RwClump* BuildGridModel(int frames, int atomics, int vertices);

// The clump chunk 0x10 as the engine writes it; without `meshChunks` the
// geometries are written without their meshes, which the reader then builds.
// Empty (and `error` set) on failure. The clump is not destroyed.
std::vector<std::uint8_t> WriteModel(RwClump* clump, std::string& error, bool meshChunks = true);

} // namespace databuilder
