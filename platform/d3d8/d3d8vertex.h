// Vertex fetch: where each element of a flexible vertex format sits in a
// vertex, and the reading of one vertex into a plain record.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace d3d8
{

constexpr int kMaxTexCoordSets = 8;

// The elements of one vertex format. Offsets are in bytes from the start of
// the vertex; -1 marks an element the format does not have.
struct VertexLayout
{
    bool valid = false;
    bool pretransformed = false; // XYZRHW
    int position = 0;
    int blendWeights = 0; // count of beta values after the position (XYZBn)
    int normal = -1;
    int pointSize = -1;
    int diffuse = -1;
    int specular = -1;
    int texSets = 0;
    std::array<int, kMaxTexCoordSets> texOffset{};
    std::array<int, kMaxTexCoordSets> texDims{}; // 1-4 floats per set
    UINT size = 0;                               // bytes the format reads
};

// Decodes a vertex format code. A code without a position gives an invalid
// layout; the draw then draws nothing.
VertexLayout decodeVertexFormat(DWORD fvf);

// One vertex as read from memory.
struct InputVertex
{
    float position[4]; // x, y, z and rhw (1 when the format has no rhw)
    float normal[3];
    D3DCOLOR diffuse;  // opaque white when the format has none
    D3DCOLOR specular; // black when the format has none
    float pointSize;   // the vertex's own point size, 0 when the format has none
    float tex[kMaxTexCoordSets][4];
};

// A float or a 32-bit value of vertex data at p (any alignment).
inline float readFloat(const BYTE* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline DWORD readDword(const BYTE* p)
{
    DWORD d;
    std::memcpy(&d, p, 4);
    return d;
}

// Reads the vertex at p, which must hold layout.size readable bytes. Missing
// texture components read as 0 (the texture-transform padding is applied
// later, where the component count is known).
void fetchVertex(const VertexLayout& layout, const BYTE* p, InputVertex& out);

} // namespace d3d8
