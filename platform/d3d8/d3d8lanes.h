// The texture stage operations and the blend of the general pixel path,
// four pixels at a time: a pixel is four 16-bit lanes (b, g, r, a) holding
// 8-bit values, so that a product of two values fits a lane. Each function
// gives, lane by lane, exactly what the per-channel arithmetic of the pixel
// pipeline gives (the same rounding: a product x * y of 8-bit values is
// round(x * y / 255), ties up). Written with the compiler's vector types and
// always inlined, so that a caller compiled for wider vectors gets the same
// values.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <cstdint>
#include <cstring>

// The 256-bit vectors pass between always-inlined functions only, so the
// calling convention's change with AVX does not matter (the warning comes at
// the end of the including file, hence for all of it).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace d3d8::lanes
{

using V16 = std::uint16_t __attribute__((vector_size(32)));
using S16 = std::int16_t __attribute__((vector_size(32)));
using U8 = std::uint8_t __attribute__((vector_size(16)));
using V32 = std::uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline V16 load(const std::uint32_t* c)
{
    U8 bytes;
    std::memcpy(&bytes, c, 16);
    return __builtin_convertvector(bytes, V16);
}

// Lanes hold 0-255.
[[gnu::always_inline]] inline void store(std::uint32_t* c, V16 v)
{
    const U8 bytes = __builtin_convertvector(v, U8);
    std::memcpy(c, &bytes, 16);
}

[[gnu::always_inline]] inline V32 pack(V16 v)
{
    const U8 bytes = __builtin_convertvector(v, U8);
    V32 out;
    std::memcpy(&out, &bytes, 16);
    return out;
}

[[gnu::always_inline]] inline V16 unpack(V32 c)
{
    U8 bytes;
    std::memcpy(&bytes, &c, 16);
    return __builtin_convertvector(bytes, V16);
}

// a where m is set, else b (m lanes are all ones or zero).
[[gnu::always_inline]] inline V16 select(V16 m, V16 a, V16 b)
{
    return (a & m) | (b & ~m);
}

// Each pixel's alpha in all four of its lanes.
[[gnu::always_inline]] inline V16 alphas(V16 v)
{
    // By 64-bit shifts: a shuffle of 16-bit lanes is not one instruction
    // before AVX2 and compilers split it into lane moves.
    using V64 = std::uint64_t __attribute__((vector_size(32)));
    V64 x = (V64)v >> 48;
    x |= x << 16;
    x |= x << 32;
    return (V16)x;
}

// The alpha lanes set.
inline constexpr V16 kAlphaLanes = {0, 0, 0, 0xffff, 0, 0, 0, 0xffff,
                                    0, 0, 0, 0xffff, 0, 0, 0, 0xffff};

// round(n / 255) for 0 <= n <= 65025 (255 * 255).
[[gnu::always_inline]] inline V16 div255(V16 n)
{
    const V16 m = n + 128;
    return (m + (m >> 8)) >> 8;
}

// round(a * b / 255) for 8-bit a and b.
[[gnu::always_inline]] inline V16 mul8(V16 a, V16 b)
{
    return div255(a * b);
}

[[gnu::always_inline]] inline V16 min255(V16 v)
{
    return select((V16)(v < 255), v, V16{} + 255);
}

// Signed values limited to 0-255.
[[gnu::always_inline]] inline V16 clamp8(S16 v)
{
    v = v & (S16)(v > 0);
    return (V16)((v & (S16)(v < 255)) | ((S16{} + 255) & (S16)(v >= 255)));
}

// min(255, round(scale * p / 255)) for a product p of two 8-bit values and
// scale 2 or 4: the result reaches 255 from p = 32449 (scale 2) or 16225
// (scale 4), and below that scale * p < 65025.
template <int Scale> [[gnu::always_inline]] inline V16 scaledProduct(V16 p)
{
    constexpr std::uint16_t top = Scale == 2 ? 32449 : 16225;
    return select((V16)(p >= top), V16{} + 255, div255(p << (Scale == 2 ? 1 : 2)));
}

// A colour operation on every lane; al1 is argument 1's alpha in each lane,
// ba the alpha of the BLEND*ALPHA operations in each lane. DOTPRODUCT3 is not
// handled here.
[[gnu::always_inline]] inline V16 colourOp(DWORD op, V16 a0, V16 a1, V16 a2, V16 al1, V16 ba)
{
    switch (op)
    {
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return mul8(a1, a2);
        case D3DTOP_MODULATE2X:
            return scaledProduct<2>(a1 * a2);
        case D3DTOP_MODULATE4X:
            return scaledProduct<4>(a1 * a2);
        case D3DTOP_ADD:
            return min255(a1 + a2);
        case D3DTOP_ADDSIGNED:
            return clamp8((S16)(a1 + a2) - 127);
        case D3DTOP_ADDSIGNED2X:
            return clamp8((S16)(2 * (a1 + a2)) - 255);
        case D3DTOP_SUBTRACT:
            return (a1 - a2) & (V16)(a1 > a2);
        case D3DTOP_ADDSMOOTH:
            return a1 + mul8(a2, 255 - a1);
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA:
            return div255(a1 * ba + a2 * (255 - ba));
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return min255(a1 + mul8(a2, 255 - ba));
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return min255(a1 + mul8(al1, a2));
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return min255(mul8(a1, a2) + al1);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return min255(a1 + mul8(255 - al1, a2));
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return min255(mul8(255 - a1, a2) + al1);
        case D3DTOP_MULTIPLYADD:
            return min255(a0 + mul8(a1, a2));
        case D3DTOP_LERP:
            return div255(a0 * a1 + (255 - a0) * a2);
        default:
            // SELECTARG1; PREMODULATE and the bump operations act as it.
            return a1;
    }
}

// An alpha operation on every lane (the alpha lanes are the ones used).
[[gnu::always_inline]] inline V16 alphaOp(DWORD op, V16 a0, V16 a1, V16 a2, V16 ba)
{
    switch (op)
    {
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
        case D3DTOP_MODULATECOLOR_ADDALPHA:
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return a1; // colour-only operations
        default:
            return colourOp(op, a0, a1, a2, a1, ba);
    }
}

// An argument's modifiers (D3DTA_ALPHAREPLICATE, then D3DTA_COMPLEMENT).
[[gnu::always_inline]] inline V16 modify(V16 v, DWORD arg)
{
    if (arg & D3DTA_ALPHAREPLICATE) v = alphas(v);
    if (arg & D3DTA_COMPLEMENT) v = 255 - v;
    return v;
}

// A blend factor (BOTH* already resolved), lanes of 8-bit factors.
[[gnu::always_inline]] inline V16 blendFactor(DWORD f, V16 src, V16 dst)
{
    switch (f)
    {
        case D3DBLEND_ONE:
            return V16{} + 255;
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            return 255 - src;
        case D3DBLEND_SRCALPHA:
            return alphas(src);
        case D3DBLEND_INVSRCALPHA:
            return 255 - alphas(src);
        case D3DBLEND_DESTALPHA:
            return alphas(dst);
        case D3DBLEND_INVDESTALPHA:
            return 255 - alphas(dst);
        case D3DBLEND_DESTCOLOR:
            return dst;
        case D3DBLEND_INVDESTCOLOR:
            return 255 - dst;
        case D3DBLEND_SRCALPHASAT:
        {
            const V16 as = alphas(src), bd = 255 - alphas(dst);
            const V16 f8 = select((V16)(as < bd), as, bd);
            return select(kAlphaLanes, V16{} + 255, f8); // the alpha factor is one
        }
        default:
            return V16{};
    }
}

// The blend of source and destination with factors (BOTH* already
// resolved) and an operation.
[[gnu::always_inline]] inline V16 blend(DWORD srcBlend, DWORD dstBlend, DWORD op, V16 src,
                                        V16 dst)
{
    switch (op)
    {
        case D3DBLENDOP_MIN:
            return select((V16)(src < dst), src, dst);
        case D3DBLENDOP_MAX:
            return select((V16)(src > dst), src, dst);
        default:
            break;
    }
    const V16 s = mul8(src, blendFactor(srcBlend, src, dst));
    const V16 d = mul8(dst, blendFactor(dstBlend, src, dst));
    switch (op)
    {
        case D3DBLENDOP_SUBTRACT:
            return (s - d) & (V16)(s > d);
        case D3DBLENDOP_REVSUBTRACT:
            return (d - s) & (V16)(d > s);
        default:
            return min255(s + d);
    }
}

} // namespace d3d8::lanes
