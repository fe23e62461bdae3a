// Compressed (DXT1 to DXT5) texture blocks decoded to A8R8G8B8 texels, as
// the published block formats define them: two 5:6:5 end colours with two
// colours between them (or one and transparent black in DXT1's 1-bit alpha
// case), explicit 4-bit alpha (DXT2, DXT3) or two end alphas with six or
// four between them (DXT4, DXT5). Colours between end points are the exact
// weighted means, rounded down.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <cstdint>
#include <vector>

namespace d3d8
{

// One 4x4 block at `block` to 16 ARGB texels, row by row.
void decodeDxtBlock(D3DFORMAT format, const BYTE* block, std::uint32_t texels[16]);

// A whole level of `width` x `height` texels stored as rows of blocks of
// `pitch` bytes; out holds width x height ARGB texels, row by row.
void decodeDxtLevel(D3DFORMAT format, const BYTE* bits, UINT pitch, UINT width, UINT height,
                    std::vector<std::uint32_t>& out);

} // namespace d3d8
