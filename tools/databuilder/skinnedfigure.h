#pragma once
// The data set's skinned model: the animated figure's five joints and
// hierarchy with one skinned body over them (hips and two legs as one mesh),
// so that the walk of the animated figure bends its hips and knees. Vertices
// at the hips, the hip joints and the knees blend two or three bones. An
// engine session with the animation and skin plugins must be running.

#include "engine/core/rwtypes.h"

#include <filesystem>
#include <string>

struct RwClump;

namespace databuilder
{

constexpr const char* skinnedFigureFile = "samples/skinwalker.dff";

// Rings of each leg from the hip joint down: their height below the joint and
// the weights of (hips, thigh, shin) at that height.
constexpr int skinnedLegRings = 5;
constexpr float skinnedLegRingHeight[skinnedLegRings] = {0.0f, -0.25f, -0.5f, -0.75f, -1.0f};
constexpr float skinnedLegRingWeights[skinnedLegRings][3] = {
    {0.5f, 0.5f, 0}, {0, 1, 0}, {0, 0.5f, 0.5f}, {0, 0.2f, 0.8f}, {0, 0, 1}};
constexpr float skinnedLegHalfWidth = 0.09f;
// The hips box in the hips joint's space; its lower corners also follow the
// thighs (0.2 each).
constexpr float skinnedHipsLow[3] = {-0.4f, -0.1f, -0.2f};
constexpr float skinnedHipsHigh[3] = {0.4f, 0.6f, 0.2f};

// The figure in its bind pose: the joints of the animated figure, one atomic
// on the root frame whose geometry has the skin; the hierarchy (on the root
// frame) writes the frames' modelling matrices. Play the animated figure's
// walk on it and give its atomic the hierarchy as its skin hierarchy.
RwClump* BuildSkinnedFigure();

bool WriteSkinnedFigure(const std::filesystem::path& out, std::string& error);

} // namespace databuilder
