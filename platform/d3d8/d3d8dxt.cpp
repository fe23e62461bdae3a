/*
 * Decodes compressed texture data into one 32-bit ARGB word per texel. decodeDxtLevel walks a
 * level block by block, decodeDxtBlock chooses the alpha layout by format, and colours builds a
 * four-entry palette and looks up each texel's 2-bit index in it. In the 16-byte formats the alpha
 * half comes first and is unpacked before colours merges it in. No state is kept between calls.
 */
#include "platform/d3d8/d3d8dxt.h"

#include <algorithm>

namespace d3d8
{

namespace
{
struct Rgb
{
    std::uint32_t r, g, b;
};

Rgb expand565(std::uint32_t c)
{
    const std::uint32_t r = (c >> 11) & 0x1f, g = (c >> 5) & 0x3f, b = c & 0x1f;
    // Repeating the top bits in the freed low bits reaches the full range: a 5-bit 31 becomes 248
    // | 7 = 255, and 0 stays 0.
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

std::uint32_t argb(std::uint32_t a, Rgb c)
{
    return (a << 24) | (c.r << 16) | (c.g << 8) | c.b;
}

Rgb mix(Rgb x, std::uint32_t wx, Rgb y, std::uint32_t wy)
{
    const std::uint32_t sum = wx + wy;
    return {(x.r * wx + y.r * wy) / sum, (x.g * wx + y.g * wy) / sum, (x.b * wx + y.b * wy) / sum};
}

// The colour half of a block; DXT1 alone has the three-colour case.
void colours(const BYTE* b, bool dxt1, std::uint32_t alpha[16], std::uint32_t out[16])
{
    const std::uint32_t c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
    const Rgb e0 = expand565(c0), e1 = expand565(c1);
    std::uint32_t palette[4];
    palette[0] = argb(0xff, e0);
    palette[1] = argb(0xff, e1);
    // In DXT1 the order of the raw end colours selects the mode, and equal ones take the
    // three-colour case. The other formats carry their own alpha, so order is ignored.
    if (!dxt1 || c0 > c1)
    {
        palette[2] = argb(0xff, mix(e0, 2, e1, 1));
        palette[3] = argb(0xff, mix(e0, 1, e1, 2));
    }
    else
    {
        palette[2] = argb(0xff, mix(e0, 1, e1, 1));
        palette[3] = 0; // transparent black
    }
    const std::uint32_t indices = b[4] | (b[5] << 8) | (b[6] << 16) | (std::uint32_t{b[7]} << 24);
    for (int i = 0; i < 16; ++i)
    {
        const std::uint32_t c = palette[(indices >> (2 * i)) & 3];
        out[i] = alpha != nullptr ? (c & 0x00ffffffu) | (alpha[i] << 24) : c;
    }
}
} // namespace

void decodeDxtBlock(D3DFORMAT format, const BYTE* block, std::uint32_t texels[16])
{
    switch (format)
    {
        case D3DFMT_DXT1:
            colours(block, true, nullptr, texels);
            return;
        // DXT2 differs from DXT3 in having premultiplied colour, which is passed on as stored.
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        {
            std::uint32_t alpha[16];
            for (int i = 0; i < 16; ++i)
            {
                // The low nibble comes first: texel 0 takes bits 0-3 of byte 0, texel 1 bits 4-7.
                const std::uint32_t nibble = (block[i / 2] >> (4 * (i & 1))) & 0x0f;
                alpha[i] = nibble * 17;
            }
            colours(block + 8, false, alpha, texels);
            return;
        }
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        {
            const std::uint32_t a0 = block[0], a1 = block[1];
            std::uint32_t table[8] = {a0, a1};
            // With a0 = 255 and a1 = 0, table[2] is 6 * 255 / 7 = 218.
            if (a0 > a1)
                for (std::uint32_t i = 1; i < 7; ++i)
                    table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
            else
            {
                for (std::uint32_t i = 1; i < 5; ++i)
                    table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
                table[6] = 0;
                table[7] = 255;
            }
            // The 3-bit codes can straddle bytes (texel 2 uses bits 6-8), so all 48 bits are
            // joined first.
            std::uint64_t bits = 0;
            for (int i = 0; i < 6; ++i)
                bits |= std::uint64_t{block[2 + i]} << (8 * i);
            std::uint32_t alpha[16];
            for (int i = 0; i < 16; ++i)
                alpha[i] = table[(bits >> (3 * i)) & 7];
            colours(block + 8, false, alpha, texels);
            return;
        }
        default:
            std::fill(texels, texels + 16, 0u);
            return;
    }
}

void decodeDxtLevel(D3DFORMAT format, const BYTE* bits, UINT pitch, UINT width, UINT height,
                    std::vector<std::uint32_t>& out)
{
    out.assign(std::size_t(width) * height, 0u);
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    std::uint32_t texels[16];
    for (UINT by = 0; by < (height + 3) / 4; ++by)
        for (UINT bx = 0; bx < (width + 3) / 4; ++bx)
        {
            decodeDxtBlock(format, bits + std::size_t(by) * pitch + std::size_t(bx) * blockBytes,
                           texels);
            // Blocks at the right and bottom edges may overhang the level: at width 5 the second
            // block supplies one column.
            for (UINT y = 0; y < 4 && by * 4 + y < height; ++y)
                for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x)
                    out[std::size_t(by * 4 + y) * width + bx * 4 + x] = texels[y * 4 + x];
        }
}

} // namespace d3d8
