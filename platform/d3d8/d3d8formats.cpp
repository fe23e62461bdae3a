/*
 * Describes how each D3DFORMAT is stored and converts single colours and depth values to and from
 * that storage. formatInfo is the table the rest builds on: pitch, rows and surface size come from
 * its byte counts, and the depth functions derive their shifts and masks from its bit counts. A
 * pixel goes from memory through loadPixel to an unpack function, and back through a pack function
 * and storePixel. No state is kept, so the functions can be called in any order.
 */
#include "platform/d3d8/d3d8formats.h"

#include <cmath>
#include <cstring>

namespace d3d8
{

FormatInfo formatInfo(D3DFORMAT format)
{
    // A format without a case keeps the member defaults: kind Unknown and zero sizes, so its pitch
    // and surface size come out as 0.
    FormatInfo f;
    switch (format)
    {
        case D3DFMT_A8R8G8B8:
            f = {FormatKind::Colour, 4, 0, 0, 0, true};
            break;
        case D3DFMT_X8R8G8B8:
            f = {FormatKind::Colour, 4, 0, 0, 0, false};
            break;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
            f = {FormatKind::Colour, 2, 0, 0, 0, false};
            break;
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
            f = {FormatKind::Colour, 2, 0, 0, 0, true};
            break;
        case D3DFMT_L8:
            f = {FormatKind::Colour, 1, 0, 0, 0, false};
            break;
        case D3DFMT_P8:
            f = {FormatKind::Palette, 1, 0, 0, 0, false};
            break;
        case D3DFMT_DXT1:
            f = {FormatKind::Block, 0, 8, 0, 0, true};
            break;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            f = {FormatKind::Block, 0, 16, 0, 0, true};
            break;
        case D3DFMT_D32:
            f = {FormatKind::Depth, 4, 0, 32, 0, false};
            break;
        case D3DFMT_D24S8:
            f = {FormatKind::Depth, 4, 0, 24, 8, false};
            break;
        case D3DFMT_D24X8:
            f = {FormatKind::Depth, 4, 0, 24, 0, false};
            break;
        case D3DFMT_D24X4S4:
            f = {FormatKind::Depth, 4, 0, 24, 4, false};
            break;
        case D3DFMT_D16:
            f = {FormatKind::Depth, 2, 0, 16, 0, false};
            break;
        case D3DFMT_D15S1:
            f = {FormatKind::Depth, 2, 0, 15, 1, false};
            break;
        case D3DFMT_INDEX16:
            f = {FormatKind::Index, 2, 0, 0, 0, false};
            break;
        case D3DFMT_INDEX32:
            f = {FormatKind::Index, 4, 0, 0, 0, false};
            break;
        default:
            break;
    }
    return f;
}

UINT formatPitch(D3DFORMAT format, UINT width)
{
    const FormatInfo f = formatInfo(format);
    // Rounds up to whole blocks: a DXT1 row 5 pixels wide takes (5 + 3) / 4 = 2 blocks, so 16
    // bytes.
    if (f.kind == FormatKind::Block) return ((width + 3) / 4) * f.blockBytes;
    return width * f.bytesPerPixel;
}

UINT formatRows(D3DFORMAT format, UINT height)
{
    // A height of 1 or 2, as in the smallest mip levels, still takes one row of blocks.
    if (formatInfo(format).kind == FormatKind::Block) return (height + 3) / 4;
    return height;
}

std::size_t formatSurfaceBytes(D3DFORMAT format, UINT width, UINT height)
{
    // The cast comes first so that the product is formed in size_t and not in UINT.
    return static_cast<std::size_t>(formatPitch(format, width)) * formatRows(format, height);
}

DWORD packColour(D3DFORMAT format, Rgba8 c)
{
    const DWORD r = c.r, g = c.g, b = c.b, a = c.a;
    switch (format)
    {
        case D3DFMT_R5G6B5:
            // Each channel keeps its top bits and is moved to its field: pure red gives 0xf8 << 8
            // = 0xf800.
            return ((r & 0xf8) << 8) | ((g & 0xfc) << 3) | (b >> 3);
        case D3DFMT_A1R5G5B5:
            // One bit of alpha is left: 128 and above is stored as set, 127 and below as clear.
            return ((a & 0x80) << 8) | ((r & 0xf8) << 7) | ((g & 0xf8) << 2) | (b >> 3);
        case D3DFMT_X1R5G5B5:
            return ((r & 0xf8) << 7) | ((g & 0xf8) << 2) | (b >> 3);
        case D3DFMT_A4R4G4B4:
            return ((a & 0xf0) << 8) | ((r & 0xf0) << 4) | (g & 0xf0) | (b >> 4);
        case D3DFMT_A8R8G8B8:
            return (a << 24) | (r << 16) | (g << 8) | b;
        case D3DFMT_X8R8G8B8:
            return 0xff000000u | (r << 16) | (g << 8) | b;
        case D3DFMT_L8:
            // The weights add up to 100, so white gives 255. There is no alpha field, so the grey
            // is scaled by alpha instead: white with alpha 128 is stored as 128.
            return ((30 * r + 59 * g + 11 * b) / 100) * a / 255;
        default:
            return 0;
    }
}

Rgba8 unpackColour(D3DFORMAT format, DWORD p)
{
    auto rgba = [](DWORD r, DWORD g, DWORD b, DWORD a)
    {
        return Rgba8{static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b),
                     static_cast<BYTE>(a)};
    };
    switch (format)
    {
        case D3DFMT_R5G6B5:
            // The fields land in the high bits of their bytes, so a full 5-bit red of 31 reads
            // back as 248, not 255.
            return rgba((p >> 8) & 0xf8, (p >> 3) & 0xfc, (p & 0x1f) << 3, 0xff);
        case D3DFMT_A1R5G5B5:
            return rgba((p >> 7) & 0xf8, (p >> 2) & 0xf8, (p & 0x1f) << 3, (p & 0x8000) ? 0xff : 0);
        case D3DFMT_X1R5G5B5:
            return rgba((p >> 7) & 0xf8, (p >> 2) & 0xf8, (p & 0x1f) << 3, 0xff);
        case D3DFMT_A4R4G4B4:
            // Alpha 15 is widened to 255 so that opaque texels stay opaque; the others become
            // multiples of 16, so 14 gives 224.
            return rgba((p >> 4) & 0xf0, p & 0xf0, (p & 0xf) << 4,
                        ((p & 0xf000) == 0xf000) ? 0xff : (p >> 8) & 0xf0);
        case D3DFMT_L8:
            return rgba(p & 0xff, p & 0xff, p & 0xff, 0xff);
        case D3DFMT_A8R8G8B8:
            return rgba((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24);
        case D3DFMT_X8R8G8B8:
            return rgba((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, 0xff);
        default:
            return rgba(0, 0, 0, 0);
    }
}

DWORD loadPixel(const BYTE* p, UINT bytesPerPixel)
{
    switch (bytesPerPixel)
    {
        case 1:
            return p[0];
        case 2:
        {
            std::uint16_t v;
            // memcpy because p need not be aligned for a 16-bit read.
            std::memcpy(&v, p, 2);
            return v;
        }
        case 4:
        {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default:
            return 0;
    }
}

void storePixel(BYTE* p, UINT bytesPerPixel, DWORD value)
{
    switch (bytesPerPixel)
    {
        case 1:
            p[0] = static_cast<BYTE>(value);
            break;
        case 2:
        {
            const std::uint16_t v = static_cast<std::uint16_t>(value);
            std::memcpy(p, &v, 2);
            break;
        }
        case 4:
            std::memcpy(p, &value, 4);
            break;
        default:
            break;
    }
}

namespace
{
DWORD depthMax(UINT bits)
{
    // A shift by 32 would be undefined, hence the separate case for D32. Zero bits give a mask of
    // 0, which is what formats without stencil need.
    return bits >= 32 ? 0xffffffffu : (1u << bits) - 1u;
}
} // namespace

DWORD packDepthStencil(D3DFORMAT format, float depth, DWORD stencil)
{
    const FormatInfo f = formatInfo(format);
    if (f.kind != FormatKind::Depth) return 0;
    const double d = depth < 0.0f ? 0.0 : (depth > 1.0f ? 1.0 : static_cast<double>(depth));
    const DWORD dmax = depthMax(f.depthBits);
    // Done in double because a float cannot hold 32 bits of depth. For D16, depth 0.5 gives
    // floor(32767.5 + 0.5) = 32768.
    const DWORD dv = static_cast<DWORD>(std::floor(d * static_cast<double>(dmax) + 0.5));
    const UINT storageBits = f.bytesPerPixel * 8;
    // Depth sits above the stencil bits: the shift is 32 - 24 = 8 for D24S8, 16 - 15 = 1 for D15S1
    // and 0 for D16 and D32.
    const UINT shift = storageBits - f.depthBits;
    return (shift >= 32 ? 0 : (dv << shift)) | (stencil & depthMax(f.stencilBits));
}

float unpackDepth(D3DFORMAT format, DWORD value)
{
    const FormatInfo f = formatInfo(format);
    if (f.kind != FormatKind::Depth) return 0.0f;
    const UINT shift = f.bytesPerPixel * 8 - f.depthBits;
    const DWORD dv = shift >= 32 ? 0 : (value >> shift) & depthMax(f.depthBits);
    // Each depth format in formatInfo has at least 15 depth bits, so the divisor is not zero.
    return static_cast<float>(static_cast<double>(dv) / static_cast<double>(depthMax(f.depthBits)));
}

DWORD unpackStencil(D3DFORMAT format, DWORD value)
{
    return value & stencilMask(format);
}

DWORD depthMask(D3DFORMAT format)
{
    const FormatInfo f = formatInfo(format);
    if (f.kind != FormatKind::Depth) return 0;
    const UINT shift = f.bytesPerPixel * 8 - f.depthBits;
    // For D24S8 this is 0xffffff << 8 = 0xffffff00. The low byte of D24X8 belongs to neither this
    // mask nor the stencil mask.
    return depthMax(f.depthBits) << shift;
}

DWORD stencilMask(D3DFORMAT format)
{
    const FormatInfo f = formatInfo(format);
    if (f.kind != FormatKind::Depth) return 0;
    return depthMax(f.stencilBits);
}

} // namespace d3d8
