/*
 * Turns a vertex format code into byte offsets and uses them to unpack vertices from raw memory.
 * decodeVertexFormat runs once per format, and fetchVertex then reads a vertex with the resulting
 * layout, filling in defaults for absent components. Check the layout's valid flag before
 * fetching.
 */
#include "platform/d3d8/d3d8vertex.h"

#include <cstring>

namespace d3d8
{

// Walks the components in their fixed memory order while offset grows, so the order of the tests
// below matters. Position, normal and one two-float texture set give the normal at 12, the set at
// 24 and a size of 32.
VertexLayout decodeVertexFormat(DWORD fvf)
{
    VertexLayout l;
    int offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK)
    {
        case D3DFVF_XYZ:
            offset = 12;
            break;
        case D3DFVF_XYZRHW:
            l.pretransformed = true;
            offset = 16;
            break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5:
            l.blendWeights = static_cast<int>(((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2);
            offset = 12 + 4 * l.blendWeights;
            break;
        default:
            return l;
    }
    if (fvf & D3DFVF_NORMAL)
    {
        l.normal = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE)
    {
        l.pointSize = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_DIFFUSE)
    {
        l.diffuse = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
    {
        l.specular = offset;
        offset += 4;
    }
    const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // Leaves before texSets is stored, so the arrays are not indexed past their end.
    if (sets > kMaxTexCoordSets) return l;
    l.texSets = sets;
    for (int i = 0; i < sets; ++i)
    {
        // Two bits per set from bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static constexpr int kDims[4] = {2, 3, 4, 1};
        l.texDims[i] = kDims[(fvf >> (16 + 2 * i)) & 3];
        l.texOffset[i] = offset;
        offset += 4 * l.texDims[i];
    }
    // Reached just by formats that decode completely; the early returns leave size and valid at
    // their initial values.
    l.size = static_cast<UINT>(offset);
    l.valid = true;
    return l;
}

// A negative offset marks an absent component. The caller must provide a full vertex of readable
// bytes at p.
void fetchVertex(const VertexLayout& l, const BYTE* p, InputVertex& v)
{
    v.position[0] = readFloat(p + l.position);
    v.position[1] = readFloat(p + l.position + 4);
    v.position[2] = readFloat(p + l.position + 8);
    v.position[3] = l.pretransformed ? readFloat(p + l.position + 12) : 1.0f;
    if (l.normal >= 0)
    {
        v.normal[0] = readFloat(p + l.normal);
        v.normal[1] = readFloat(p + l.normal + 4);
        v.normal[2] = readFloat(p + l.normal + 8);
    }
    else
    {
        v.normal[0] = v.normal[1] = v.normal[2] = 0.0f;
    }
    v.pointSize = l.pointSize >= 0 ? readFloat(p + l.pointSize) : 0.0f;
    // Without colours in the vertex, diffuse is opaque white and specular is black with zero
    // alpha.
    v.diffuse = l.diffuse >= 0 ? readDword(p + l.diffuse) : 0xffffffffu;
    v.specular = l.specular >= 0 ? readDword(p + l.specular) : 0u;
    // Sets beyond texSets are not written and keep whatever v held before; missing components of a
    // present set become 0.
    for (int i = 0; i < l.texSets; ++i)
    {
        const BYTE* t = p + l.texOffset[i];
        for (int c = 0; c < 4; ++c)
            v.tex[i][c] = c < l.texDims[i] ? readFloat(t + 4 * c) : 0.0f;
    }
}

} // namespace d3d8
