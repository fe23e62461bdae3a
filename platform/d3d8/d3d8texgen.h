// Texture coordinates per stage: pass-through of a vertex's set, or camera-space
// normal, position or reflection vector, then the stage's texture transform.
#pragma once

#include "platform/d3d8/d3d8state.h"
#include "platform/d3d8/d3d8transform.h"
#include "platform/d3d8/d3d8vertex.h"

namespace d3d8
{

struct StageCoordinates
{
    DWORD generate = D3DTSS_TCI_PASSTHRU; // high bits of TEXCOORDINDEX
    int set = 0;                          // low bits: the vertex's set
    int setDims = 2;                      // components of that set (0: missing)
    bool transform = false;
    bool localViewer = true; // reflection: eye at the origin, else along -z
    Mat4 matrix{};
};

// The coordinate set-up of one stage.
StageCoordinates setupStageCoordinates(const DrawState& state, int stage,
                                       const VertexLayout& layout);

// The (u, v) a stage samples with. cameraPosition and cameraNormal are only
// read when the stage generates coordinates.
//
// A texture transform multiplies a 4-component vector: a coordinate of n < 4
// components is padded with 1 as component n + 1 and 0 after it, so (u, v)
// becomes (u, v, 1, 0) and a normal (x, y, z, 1). The first two components of
// the product are the result, whatever the count (2D textures only read two);
// no divide takes place.
void stageCoordinates(const StageCoordinates& setup, const InputVertex& vertex,
                      const float cameraPosition[3], const float cameraNormal[3], float out[2]);

} // namespace d3d8
