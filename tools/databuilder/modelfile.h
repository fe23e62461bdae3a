#pragma once
// Model files (clumps) made through the engine's objects and written with the
// engine's clump writer. An engine session must be running.

#include "engine/core/rwtypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct RwClump;
struct RwFrame;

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

// A model of one box [lo, hi] on its root frame, of one material (textured
// when `texture` is given), pre-lit, with normals; each name of `children`
// becomes a child frame of the root at the box's top centre, named as
// modelling tools name frames.
RwClump* BuildBoxModel(RwV3d lo, RwV3d hi, RwColorRGBA colour, const char* texture,
                       const std::vector<const char*>& children = {});

// Adds a box [lo, hi] in the frame's space to the clump: one material
// (textured when `texture` is given), pre-lit, with normals; false when it
// cannot be made.
bool AddBox(RwClump* clump, RwFrame* frame, RwV3d lo, RwV3d hi, RwColorRGBA colour,
            const char* texture = nullptr);

// Names a frame as modelling tools do: a string user-data array whose first
// string is the name. Needs the user-data plugin.
bool NameFrame(RwFrame* frame, const char* name);

// A texture known by name only, filtered linearly: a model's reader finds it
// in the current dictionary. Null when it cannot be made.
RwTexture* NamedTexture(const char* name);

// Hangs a hierarchy of `count` nodes (their flags and ids, depth first) on
// the frame that roots them, updating the modelling matrices, and attaches
// the frames below it to their nodes; false when it cannot be made. Needs the
// animation plugins.
bool AttachHierarchy(RwFrame* root, RwInt32 count, const RwUInt32* flags, const RwInt32* ids);

// A named frame below a model's root, turned about the up axis by `turn`
// degrees and then moved to `at`.
struct PlacedFrame
{
    std::string name;
    RwV3d at;
    RwReal turn = 0.0f;
};
// Adds the frames below the clump's root; on failure destroys the clump and
// answers null, else answers the clump.
RwClump* AddPlacedFrames(RwClump* clump, const std::vector<PlacedFrame>& frames);

// The clump chunk 0x10 as the engine writes it; without `meshChunks` the
// geometries are written without their meshes, which the reader then builds.
// Empty (and `error` set) on failure. The clump is not destroyed.
std::vector<std::uint8_t> WriteModel(RwClump* clump, std::string& error, bool meshChunks = true);

} // namespace databuilder
