// Pixel formats of the software device: their storage (bytes per pixel or per
// 4x4 block, pitch, level size) and the packing and unpacking of one colour.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <cstddef>

namespace d3d8
{

enum class FormatKind
{
    Unknown,
    Colour,  // plain colour formats: 8888, 888, 565, 555, 1555, 4444, L8
    Palette, // P8: one palette index per pixel
    Block,   // DXT1 to DXT5: 4x4 blocks
    Depth,   // depth (and stencil) formats
    Index,   // index-buffer formats
};

struct FormatInfo
{
    FormatKind kind = FormatKind::Unknown;
    UINT bytesPerPixel = 0; // 0 for block formats
    UINT blockBytes = 0;    // bytes of one 4x4 block (8 for DXT1, 16 otherwise)
    UINT depthBits = 0;     // depth formats: bits of depth
    UINT stencilBits = 0;   // depth formats: bits of stencil
    bool hasAlpha = false;
};

FormatInfo formatInfo(D3DFORMAT format);

// Bytes from one row (of blocks, for block formats) to the next.
UINT formatPitch(D3DFORMAT format, UINT width);
// Rows of storage: the height, or the number of block rows.
UINT formatRows(D3DFORMAT format, UINT height);
// Bytes of a whole surface of that size.
std::size_t formatSurfaceBytes(D3DFORMAT format, UINT width, UINT height);

// One colour as bytes: red, green, blue, alpha.
struct Rgba8
{
    BYTE r;
    BYTE g;
    BYTE b;
    BYTE a;
};

inline bool operator==(const Rgba8& x, const Rgba8& y)
{
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}

// Pack and unpack one pixel value of a plain colour format (8888, 888, 565,
// 555, 1555, 4444, L8). The low bits are truncated on packing and never
// replicated on unpacking.
DWORD packColour(D3DFORMAT format, Rgba8 colour);
Rgba8 unpackColour(D3DFORMAT format, DWORD pixel);

inline Rgba8 fromArgb(D3DCOLOR colour)
{
    return Rgba8{static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8),
                 static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 24)};
}
inline D3DCOLOR toArgb(Rgba8 c)
{
    return D3DCOLOR_ARGB(c.a, c.r, c.g, c.b);
}

// Read or write one pixel value of bytesPerPixel 1, 2 or 4 at p.
DWORD loadPixel(const BYTE* p, UINT bytesPerPixel);
void storePixel(BYTE* p, UINT bytesPerPixel, DWORD value);

// Depth and stencil values as a depth format stores them: depth in the high
// bits, stencil in the low bits.
DWORD packDepthStencil(D3DFORMAT format, float depth, DWORD stencil);
float unpackDepth(D3DFORMAT format, DWORD value);
DWORD unpackStencil(D3DFORMAT format, DWORD value);
// The mask of the depth bits (for a depth-only write) and of the stencil bits.
DWORD depthMask(D3DFORMAT format);
DWORD stencilMask(D3DFORMAT format);

} // namespace d3d8
