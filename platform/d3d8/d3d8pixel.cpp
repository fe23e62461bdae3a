/*
 * Turns the spans of a rasterised primitive into pixels: it interpolates the attributes, samples
 * textures, combines them in stages or a pixel shader, and then applies specular, fog, alpha test,
 * depth write and blend. PixelPipeline::setup has to succeed first; it caches raw pointers into
 * the target, depth surface and textures and picks the route for the draw. shadeSpans then hands
 * the rows to the one-stage fast path, to the lane path that takes four pixels through the stages
 * at once, or to shadeBlock, which works array by array on what the other two do not take. The
 * first two also have AVX2 variants, chosen by simdLevel.
 */
#include "platform/d3d8/d3d8pixel.h"

#include "platform/d3d8/d3d8dxt.h"
#include "platform/d3d8/d3d8lanes.h"
#include "platform/d3d8/d3d8shader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <emmintrin.h>

// The vector helpers below pass 256-bit vectors between always-inlined
// functions only, so the calling convention's change with AVX does not
// matter (the warning comes at the end of the file, hence for all of it).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace d3d8
{

namespace
{

using u32 = std::uint32_t;

// round(a * b / 255) for 8-bit a and b.
inline int mul8(int a, int b)
{
    // Rounds exactly without a division: 128 adds the half, and n + (n >> 8) makes up for dividing
    // by 256 instead of 255. For 128 * 128, n is 16512, plus 64 is 16576, and the shift gives 64,
    // as 16384 / 255 = 64.25 does.
    const int n = a * b + 128;
    return (n + (n >> 8)) >> 8;
}

// round(n / 255) for n >= 0.
inline int div255(int n)
{
    // 255 is odd, so no integer n lies exactly halfway and adding 127 is enough: 127 gives 254 /
    // 255 = 0 and 128 gives 255 / 255 = 1.
    return (n + 127) / 255;
}

inline int clamp8(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline int channel(u32 c, int shift)
{
    return static_cast<int>((c >> shift) & 0xff);
}

// The values have to be in 0-255 already: nothing is masked, so a larger one would spill into the
// channel above it.
inline u32 argb(int a, int r, int g, int b)
{
    return (u32(a) << 24) | (u32(r) << 16) | (u32(g) << 8) | u32(b);
}

// A colour value 0-255 (float) to 8 bits.
inline int toByte(float v)
{
    // max/min in this order also send NaN to 0.
    return static_cast<int>(std::min(std::max(0.0f, v), 255.0f) + 0.5f);
}

// --- Texture stages ---------------------------------------------------------

// One channel of a colour operation. al1 is the alpha of argument 1, ba the
// alpha of the BLEND*ALPHA operations.
template <DWORD Op> inline int stageChannel(int a0, int a1, int a2, int al1, int ba)
{
    // One branch is compiled per operation, so the pixel loops carry no switch. The scaled
    // products are rounded once, after scaling: MODULATE2X of 100 and 101 is div255(20200) = 79,
    // while doubling mul8's 40 would give 80.
    if constexpr (Op == D3DTOP_SELECTARG1)
        return a1;
    else if constexpr (Op == D3DTOP_SELECTARG2)
        return a2;
    else if constexpr (Op == D3DTOP_MODULATE)
        return mul8(a1, a2);
    else if constexpr (Op == D3DTOP_MODULATE2X)
        return std::min(255, div255(2 * a1 * a2));
    else if constexpr (Op == D3DTOP_MODULATE4X)
        return std::min(255, div255(4 * a1 * a2));
    else if constexpr (Op == D3DTOP_ADD)
        return std::min(255, a1 + a2);
    else if constexpr (Op == D3DTOP_ADDSIGNED)
        return clamp8(a1 + a2 - 127); // round(a1 + a2 - 127.5)
    else if constexpr (Op == D3DTOP_ADDSIGNED2X)
        return clamp8(2 * (a1 + a2) - 255);
    else if constexpr (Op == D3DTOP_SUBTRACT)
        return std::max(0, a1 - a2);
    else if constexpr (Op == D3DTOP_ADDSMOOTH)
        return a1 + mul8(a2, 255 - a1);
    else if constexpr (Op == D3DTOP_BLENDDIFFUSEALPHA || Op == D3DTOP_BLENDTEXTUREALPHA ||
                       Op == D3DTOP_BLENDFACTORALPHA || Op == D3DTOP_BLENDCURRENTALPHA)
        return div255(a1 * ba + a2 * (255 - ba));
    else if constexpr (Op == D3DTOP_BLENDTEXTUREALPHAPM)
        return std::min(255, a1 + mul8(a2, 255 - ba));
    else if constexpr (Op == D3DTOP_MODULATEALPHA_ADDCOLOR)
        return std::min(255, a1 + mul8(al1, a2));
    else if constexpr (Op == D3DTOP_MODULATECOLOR_ADDALPHA)
        return std::min(255, mul8(a1, a2) + al1);
    else if constexpr (Op == D3DTOP_MODULATEINVALPHA_ADDCOLOR)
        return std::min(255, a1 + mul8(255 - al1, a2));
    else if constexpr (Op == D3DTOP_MODULATEINVCOLOR_ADDALPHA)
        return std::min(255, mul8(255 - a1, a2) + al1);
    else if constexpr (Op == D3DTOP_MULTIPLYADD)
        return std::min(255, a0 + mul8(a1, a2));
    else if constexpr (Op == D3DTOP_LERP)
        return div255(a0 * a1 + (255 - a0) * a2);
    else
        return a1; // PREMODULATE and the bump operations act as SELECTARG1
}

// 4 * sum((x - 0.5) * (y - 0.5)) over red, green and blue, in 8 bits.
inline int dot3(u32 x, u32 y)
{
    // Each factor 2 * x - 255 is twice the distance from the middle, so a product carries the
    // factor 4, and dividing by 255 brings it back to 8 bits. Two equal colours with red 255 and
    // green and blue 128 give 65025 + 1 + 1 = 65027, which ends as 255.
    int s = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        s += (2 * channel(x, shift) - 255) * (2 * channel(y, shift) - 255);
    // Sums of zero or less are cut off first, because the rounding in the division holds for
    // positive values only.
    return s <= 0 ? 0 : std::min(255, (s + 127) / 255);
}

// The arrays may be one and the same: shadeBlock passes an argument without modifiers as a pointer
// to the stage's input, not as a copy. The loops read them up to n pixels.
struct StageArgs
{
    const u32* a0;
    const u32* a1;
    const u32* a2;
    const u32* blend; // alpha source of the BLEND*ALPHA operations
};

// Replaces red, green and blue in out and keeps the alpha byte that is there, so the alpha
// operation can fill it separately. DOTPRODUCT3 is the exception and sets alpha too.
template <DWORD Op> void colourLoop(int n, const StageArgs& A, u32* out)
{
    for (int i = 0; i < n; ++i)
    {
        const u32 x0 = A.a0[i], x1 = A.a1[i], x2 = A.a2[i];
        if constexpr (Op == D3DTOP_DOTPRODUCT3)
        {
            // The multiplication copies the byte into the four channels: 0x80 becomes 0x80808080.
            out[i] = u32(dot3(x1, x2)) * 0x01010101u;
        }
        else
        {
            const int al1 = channel(x1, 24);
            const int ba = channel(A.blend[i], 24);
            const int r =
                stageChannel<Op>(channel(x0, 16), channel(x1, 16), channel(x2, 16), al1, ba);
            const int g = stageChannel<Op>(channel(x0, 8), channel(x1, 8), channel(x2, 8), al1, ba);
            const int b = stageChannel<Op>(channel(x0, 0), channel(x1, 0), channel(x2, 0), al1, ba);
            out[i] = (out[i] & 0xff000000u) | (u32(r) << 16) | (u32(g) << 8) | u32(b);
        }
    }
}

// Replaces just the alpha byte, so the colour that colourLoop left in out survives. Argument 1's
// alpha also serves as al1, since there is no separate colour here.
template <DWORD Op> void alphaLoop(int n, const StageArgs& A, u32* out)
{
    for (int i = 0; i < n; ++i)
    {
        const int a0 = channel(A.a0[i], 24), a1 = channel(A.a1[i], 24), a2 = channel(A.a2[i], 24);
        int r;
        if constexpr (Op == D3DTOP_DOTPRODUCT3)
            r = clamp8(((2 * a1 - 255) * (2 * a2 - 255) + 127) / 255);
        else if constexpr (Op == D3DTOP_MODULATEALPHA_ADDCOLOR ||
                           Op == D3DTOP_MODULATECOLOR_ADDALPHA ||
                           Op == D3DTOP_MODULATEINVALPHA_ADDCOLOR ||
                           Op == D3DTOP_MODULATEINVCOLOR_ADDALPHA)
            r = a1; // colour-only operations
        else
            r = stageChannel<Op>(a0, a1, a2, a1, channel(A.blend[i], 24));
        out[i] = (out[i] & 0x00ffffffu) | (u32(r) << 24);
    }
}

using StageLoop = void (*)(int, const StageArgs&, u32*);

// Turns the run-time operation into a pointer to the loop compiled for it, so the switch runs once
// for a block and not for each pixel. Pick decides between colour and alpha loops. Operations
// without a case take the SELECTARG1 loop, which matches the last branch of stageChannel.
template <template <DWORD> class Pick> StageLoop pickLoop(DWORD op)
{
    switch (op)
    {
        case D3DTOP_SELECTARG1:
            return Pick<D3DTOP_SELECTARG1>::loop;
        case D3DTOP_SELECTARG2:
            return Pick<D3DTOP_SELECTARG2>::loop;
        case D3DTOP_MODULATE:
            return Pick<D3DTOP_MODULATE>::loop;
        case D3DTOP_MODULATE2X:
            return Pick<D3DTOP_MODULATE2X>::loop;
        case D3DTOP_MODULATE4X:
            return Pick<D3DTOP_MODULATE4X>::loop;
        case D3DTOP_ADD:
            return Pick<D3DTOP_ADD>::loop;
        case D3DTOP_ADDSIGNED:
            return Pick<D3DTOP_ADDSIGNED>::loop;
        case D3DTOP_ADDSIGNED2X:
            return Pick<D3DTOP_ADDSIGNED2X>::loop;
        case D3DTOP_SUBTRACT:
            return Pick<D3DTOP_SUBTRACT>::loop;
        case D3DTOP_ADDSMOOTH:
            return Pick<D3DTOP_ADDSMOOTH>::loop;
        case D3DTOP_BLENDDIFFUSEALPHA:
            return Pick<D3DTOP_BLENDDIFFUSEALPHA>::loop;
        case D3DTOP_BLENDTEXTUREALPHA:
            return Pick<D3DTOP_BLENDTEXTUREALPHA>::loop;
        case D3DTOP_BLENDFACTORALPHA:
            return Pick<D3DTOP_BLENDFACTORALPHA>::loop;
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return Pick<D3DTOP_BLENDTEXTUREALPHAPM>::loop;
        case D3DTOP_BLENDCURRENTALPHA:
            return Pick<D3DTOP_BLENDCURRENTALPHA>::loop;
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return Pick<D3DTOP_MODULATEALPHA_ADDCOLOR>::loop;
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return Pick<D3DTOP_MODULATECOLOR_ADDALPHA>::loop;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return Pick<D3DTOP_MODULATEINVALPHA_ADDCOLOR>::loop;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return Pick<D3DTOP_MODULATEINVCOLOR_ADDALPHA>::loop;
        case D3DTOP_DOTPRODUCT3:
            return Pick<D3DTOP_DOTPRODUCT3>::loop;
        case D3DTOP_MULTIPLYADD:
            return Pick<D3DTOP_MULTIPLYADD>::loop;
        case D3DTOP_LERP:
            return Pick<D3DTOP_LERP>::loop;
        default:
            return Pick<D3DTOP_SELECTARG1>::loop;
    }
}

// A function template cannot be a template argument, so the loop is wrapped in a class that
// pickLoop can take.
template <DWORD Op> struct ColourPick
{
    static void loop(int n, const StageArgs& A, u32* out) { colourLoop<Op>(n, A, out); }
};
template <DWORD Op> struct AlphaPick
{
    static void loop(int n, const StageArgs& A, u32* out) { alphaLoop<Op>(n, A, out); }
};

// --- Comparisons -----------------------------------------------------------

// The comparison Func of value with reference: a bool for numbers, a mask of
// all-ones or zero lanes for vectors. Unknown functions pass.
template <DWORD Func, class T> [[gnu::always_inline]] inline auto compareAs(T value, T reference)
{
    // Comparing value with itself gives a constant result in the type the other branches have: a
    // bool for numbers, a lane mask for vectors. This holds for the integer values passed here; a
    // floating-point NaN would differ from itself.
    if constexpr (Func == D3DCMP_NEVER)
        return value != value;
    else if constexpr (Func == D3DCMP_LESS)
        return value < reference;
    else if constexpr (Func == D3DCMP_EQUAL)
        return value == reference;
    else if constexpr (Func == D3DCMP_LESSEQUAL)
        return value <= reference;
    else if constexpr (Func == D3DCMP_GREATER)
        return value > reference;
    else if constexpr (Func == D3DCMP_NOTEQUAL)
        return value != reference;
    else if constexpr (Func == D3DCMP_GREATEREQUAL)
        return value >= reference;
    else
        return value == value;
}

// f called with the comparison function as a std::integral_constant, so that
// one switch serves the pixel, the block and the four-lane tests.
template <class F> [[gnu::always_inline]] inline auto withCompareFunc(DWORD func, F f)
{
    // f receives a different type in each case, so the comparison is a compile-time constant
    // inside it and a loop in f has no switch. The calls have to agree in their return type,
    // because the function's own return type is deduced from them.
    switch (func)
    {
        case D3DCMP_NEVER:
            return f(std::integral_constant<DWORD, D3DCMP_NEVER>{});
        case D3DCMP_LESS:
            return f(std::integral_constant<DWORD, D3DCMP_LESS>{});
        case D3DCMP_EQUAL:
            return f(std::integral_constant<DWORD, D3DCMP_EQUAL>{});
        case D3DCMP_LESSEQUAL:
            return f(std::integral_constant<DWORD, D3DCMP_LESSEQUAL>{});
        case D3DCMP_GREATER:
            return f(std::integral_constant<DWORD, D3DCMP_GREATER>{});
        case D3DCMP_NOTEQUAL:
            return f(std::integral_constant<DWORD, D3DCMP_NOTEQUAL>{});
        case D3DCMP_GREATEREQUAL:
            return f(std::integral_constant<DWORD, D3DCMP_GREATEREQUAL>{});
        default:
            return f(std::integral_constant<DWORD, D3DCMP_ALWAYS>{});
    }
}

inline bool compare(DWORD func, u32 value, u32 reference)
{
    return withCompareFunc(
        func, [&](auto f) __attribute__((always_inline))
        { return compareAs<decltype(f)::value>(value, reference); });
}

// Results are combined into mask with AND, so a pixel that failed an earlier test stays out.
// ALWAYS leaves the mask as it is and NEVER clears it. The entries have to stay 0 or 1, because
// shadeBlock adds them up to count the live pixels.
void compareBlock(DWORD func, int n, const u32* values, const u32* refs, std::uint8_t* mask)
{
    withCompareFunc(func,
                    [&](auto f)
                    {
                        constexpr DWORD Func = decltype(f)::value;
                        if constexpr (Func == D3DCMP_NEVER)
                            std::memset(mask, 0, std::size_t(n));
                        else if constexpr (Func != D3DCMP_ALWAYS)
                            for (int i = 0; i < n; ++i)
                                mask[i] &= compareAs<Func>(values[i], refs[i]) ? 1 : 0;
                    });
}

// --- Sampling ---------------------------------------------------------------

// A texel coordinate (integer) folded into 0..size-1 by an address mode;
// answers -1 for the border.
inline int address(int i, int size, DWORD mode)
{
    // One unsigned comparison checks both ends, since a negative i turns into a huge value.
    // Coordinates inside the level need no folding in any mode.
    if (static_cast<unsigned>(i) < static_cast<unsigned>(size)) return i;
    switch (mode)
    {
        case D3DTADDRESS_MIRROR:
        {
            // The pattern repeats every two sizes, with the second half reversed. For size 4 the
            // period is 8: i = 5 gives 7 - 5 = 2, and i = -1 becomes 7 and then 0.
            const int period = 2 * size;
            int m = i % period;
            if (m < 0) m += period;
            return m < size ? m : period - 1 - m;
        }
        case D3DTADDRESS_CLAMP:
            return i < 0 ? 0 : size - 1;
        case D3DTADDRESS_BORDER:
            return -1;
        case D3DTADDRESS_MIRRORONCE:
        {
            // -1 - i reflects about the edge between -1 and 0, so -1 reads texel 0. Past one
            // mirrored copy the last texel holds: for size 4, i = -6 gives 5, which is limited to
            // 3.
            const int m = i < 0 ? -1 - i : i;
            return m < size ? m : size - 1;
        }
        default: // wrap
        {
            // The remainder takes the sign of i, so a negative one is lifted by one size: for size
            // 4, i = -1 gives -1 and then 3.
            int m = i % size;
            return m < 0 ? m + size : m;
        }
    }
}

// How texels are decoded: 0 A8R8G8B8, 1 X8R8G8B8, 2 any other format.
template <int Kind> inline u32 decodeTexel(const Sampler& s, const BYTE* p)
{
    if constexpr (Kind == 0 || Kind == 1)
    {
        u32 v;
        std::memcpy(&v, p, 4);
        // The fourth byte of X8R8G8B8 can hold anything, so alpha is forced to 255 on reading.
        return Kind == 1 ? (v | 0xff000000u) : v;
    }
    else
    {
        switch (s.format)
        {
            case D3DFMT_A8R8G8B8:
            {
                u32 v;
                std::memcpy(&v, p, 4);
                return v;
            }
            case D3DFMT_X8R8G8B8:
            {
                u32 v;
                std::memcpy(&v, p, 4);
                return v | 0xff000000u;
            }
            case D3DFMT_P8:
                // setupSampler has expanded the palette to ARGB already, so an index costs one
                // lookup.
                return s.palette[p[0]];
            default:
                return toArgb(unpackColour(s.format, loadPixel(p, UINT(s.bytesPerPixel))));
        }
    }
}

template <int Kind> inline u32 texel(const Sampler& s, const SamplerLevel& L, int x, int y)
{
    const int ax = address(x, L.width, s.addressU);
    const int ay = address(y, L.height, s.addressV);
    // The OR of two ints is negative as soon as one of them is, so this catches a border on either
    // axis before an address is formed from -1.
    if ((ax | ay) < 0) return s.border;
    // The 32-bit kinds step by a constant 4 bytes; 0 means that the sampler's own size is used.
    constexpr int bpp = Kind == 2 ? 0 : 4;
    return decodeTexel<Kind>(s, L.bits + std::ptrdiff_t(ay) * L.pitch +
                                    std::ptrdiff_t(ax) * (bpp ? bpp : s.bytesPerPixel));
}

// Lerp of two ARGB colours by f/256, rounded.
inline u32 lerpColour(u32 a, u32 b, u32 f)
{
    // Two channels share one 32-bit word, with 8 free bits above each. The weights add up to 256,
    // so a channel reaches at most 255 * 256 + 128 = 65408 and does not carry into its neighbour.
    // f may be 0 to 256: 0 gives exactly a and 256 exactly b.
    const u32 g = 256 - f;
    const u32 rb = (((a & 0xff00ffu) * g + (b & 0xff00ffu) * f + 0x800080u) >> 8) & 0xff00ffu;
    // Alpha and green are shifted down before the products, which leave them 8 bits higher, in
    // their own places; so this sum is masked but not shifted back.
    const u32 ag =
        (((a >> 8) & 0xff00ffu) * g + ((b >> 8) & 0xff00ffu) * f + 0x800080u) & 0xff00ff00u;
    return rb | ag;
}

// floor(t) as an int, for t already limited to the int range.
inline int floorInt(float t)
{
    // The cast rounds towards 0, which is one too high for a negative fraction: -1.25 becomes -1,
    // the comparison holds, and 1 is subtracted to give -2.
    const int i = static_cast<int>(t);
    return i - (t < static_cast<float>(i));
}

// Keeps a texel coordinate (in 1/256 texels for the linear filter) in a range
// where int conversion is defined; NaN goes to the low end.
inline float limit(float t, float bound)
{
    return t > -bound ? (t < bound ? t : bound) : -bound;
}

template <int Kind>
inline u32 samplePoint(const Sampler& s, const SamplerLevel& L, float u, float v)
{
    // The bound is 2^30, inside the int range, so the conversion is defined even for a huge or
    // infinite u.
    const int x = floorInt(limit(u * static_cast<float>(L.width), 1073741824.0f));
    const int y = floorInt(limit(v * static_cast<float>(L.height), 1073741824.0f));
    return texel<Kind>(s, L, x, y);
}

// The linear filter's four texels around (x, y): (x, y), (x + 1, y),
// (x, y + 1), (x + 1, y + 1).
struct TexelQuad
{
    u32 t00, t10, t01, t11;
};

// In a power-of-two level that wraps: masking does the addressing.
template <int Kind>
[[gnu::always_inline]] inline TexelQuad wrappedQuad(const Sampler& s, const SamplerLevel& L, int x,
                                                    int y)
{
    // The masks are the size minus 1: in a level 8 wide, x = -1 gives 7 and x + 1 = 8 gives 0.
    // Callers must check that neither mask is -1, which would leave the coordinate unfolded, and
    // that texels have 4 bytes, since that is the step used here.
    const int x0 = x & L.wrapX, x1 = (x + 1) & L.wrapX;
    const BYTE* r0 = L.bits + std::ptrdiff_t(y & L.wrapY) * L.pitch;
    const BYTE* r1 = L.bits + std::ptrdiff_t((y + 1) & L.wrapY) * L.pitch;
    return {decodeTexel<Kind>(s, r0 + x0 * 4), decodeTexel<Kind>(s, r0 + x1 * 4),
            decodeTexel<Kind>(s, r1 + x0 * 4), decodeTexel<Kind>(s, r1 + x1 * 4)};
}

// Any level and address mode, texel by texel.
template <int Kind>
[[gnu::always_inline]] inline TexelQuad addressedQuad(const Sampler& s, const SamplerLevel& L,
                                                      int x, int y)
{
    return {texel<Kind>(s, L, x, y), texel<Kind>(s, L, x + 1, y), texel<Kind>(s, L, x, y + 1),
            texel<Kind>(s, L, x + 1, y + 1)};
}

// Declared ahead for sampleLinear; sampleBlock also calls it directly, with coordinates it has
// worked out four at a time.
template <int Kind> inline u32 linearAt(const Sampler& s, const SamplerLevel& L, int fu, int fv);

template <int Kind>
inline u32 sampleLinear(const Sampler& s, const SamplerLevel& L, float u, float v)
{
    // Texel centres sit at half-integers: 8 fractional bits of u * W - 0.5.
    const int fu = floorInt(limit(u * static_cast<float>(L.width * 256) - 128.0f, 2.0e9f));
    // In a level 4 high, v = 0.5 gives 0.5 * 1024 - 128 = 384, which is texel 1 plus 128/256:
    // halfway between the centres of texels 1 and 2. The bound lies below 2^31, so the int
    // conversion is defined.
    const int fv = floorInt(limit(v * static_cast<float>(L.height * 256) - 128.0f, 2.0e9f));
    return linearAt<Kind>(s, L, fu, fv);
}

// The linear filter at texel coordinates in 1/256 texel (half-texel shift
// applied).
template <int Kind> inline u32 linearAt(const Sampler& s, const SamplerLevel& L, int fu, int fv)
{
    // The shift rounds down and the mask gives the matching positive fraction, also below zero: fu
    // = -64 is texel -1 with weight 192.
    const int x = fu >> 8, y = fv >> 8;
    const u32 wu = static_cast<u32>(fu & 255), wv = static_cast<u32>(fv & 255);
    TexelQuad q;
    // Three ways to the same four texels, cheapest first. A mask is -1 when that side is not a
    // power of two, so the OR is negative if either axis cannot wrap by masking.
    if (Kind != 2 && (L.wrapX | L.wrapY) >= 0 && s.addressU == D3DTADDRESS_WRAP &&
        s.addressV == D3DTADDRESS_WRAP)
    {
        q = wrappedQuad<Kind>(s, L, x, y);
    }
    else if (Kind != 2 && static_cast<unsigned>(x) < static_cast<unsigned>(L.width - 1) &&
             static_cast<unsigned>(y) < static_cast<unsigned>(L.height - 1))
    {
        // All four texels inside: no addressing.
        const BYTE* p = L.bits + std::ptrdiff_t(y) * L.pitch + std::ptrdiff_t(x) * 4;
        q = {decodeTexel<Kind>(s, p), decodeTexel<Kind>(s, p + 4),
             decodeTexel<Kind>(s, p + L.pitch), decodeTexel<Kind>(s, p + L.pitch + 4)};
    }
    else
    {
        q = addressedQuad<Kind>(s, L, x, y);
    }
    // Blends across the columns first and then down the rows. bilinear16 and bilinear4 go the
    // other way round, so their rounding can differ slightly from this.
    return lerpColour(lerpColour(q.t00, q.t10, wu), lerpColour(q.t01, q.t11, wu), wv);
}

template <int Kind>
inline u32 sampleFiltered(const Sampler& s, const SamplerLevel& L, DWORD filter, float u, float v)
{
    // Filter values other than LINEAR are sampled as the point filter.
    return filter == D3DTEXF_LINEAR ? sampleLinear<Kind>(s, L, u, v)
                                    : samplePoint<Kind>(s, L, u, v);
}

// Samples with the level of detail lambda (log2 of texels per pixel).
template <int Kind> inline u32 sampleLod(const Sampler& s, float u, float v, float lambda)
{
    const int last = s.levels - 1;
    // Zero or less means that the texture is magnified: the base level and the magnification
    // filter apply. The negated comparison sends a NaN lambda here as well.
    if (!(lambda > 0.0f)) return sampleFiltered<Kind>(s, s.level[s.baseLevel], s.magFilter, u, v);
    // setupSampler keeps at most 16 levels, so 32 already lies past the last one; the limit keeps
    // an infinite lambda convertible to int.
    const float lc = std::min(lambda, 32.0f);
    switch (s.mipFilter)
    {
        case D3DTEXF_POINT:
        {
            // Rounds to the nearest level: lambda 1.5 becomes 2 levels below the base, unless the
            // chain ends sooner.
            const int l = std::min(last, s.baseLevel + floorInt(lc + 0.5f));
            return sampleFiltered<Kind>(s, s.level[l], s.minFilter, u, v);
        }
        case D3DTEXF_LINEAR:
        {
            const int fl = floorInt(lc);
            const int l0 = std::min(last, s.baseLevel + fl);
            const int l1 = std::min(last, l0 + 1);
            const u32 c0 = sampleFiltered<Kind>(s, s.level[l0], s.minFilter, u, v);
            // At the end of the chain both levels are the same one, so the second sample would
            // change nothing.
            if (l1 == l0) return c0;
            const u32 c1 = sampleFiltered<Kind>(s, s.level[l1], s.minFilter, u, v);
            // The fraction becomes a weight of 0 to 256, the range lerpColour takes: lambda 1.25
            // gives 64, a quarter of the smaller level.
            return lerpColour(c0, c1,
                              static_cast<u32>((lc - static_cast<float>(fl)) * 256.0f + 0.5f));
        }
        default:
            return sampleFiltered<Kind>(s, s.level[s.baseLevel], s.minFilter, u, v);
    }
}

// round(a * b / 255) on eight 16-bit lanes of 8-bit values.
inline __m128i mul8x8(__m128i a, __m128i b)
{
    // The same rounding as the scalar mul8. The largest sum is 65153 + 254 = 65407, which fits 16
    // unsigned bits; hence the logical shifts, as a signed shift would drag the top bit along.
    const __m128i n = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(n, _mm_srli_epi16(n, 8)), 8);
}

// A texel as four 16-bit lanes (b, g, r, a).
inline __m128i widen(u32 c)
{
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128());
}

// The pack saturates, so lanes a little above 255 come out as 255 without a clamp first. Lanes
// from 32768 on would count as negative and become 0. The low four lanes are the ones returned.
inline u32 narrow(__m128i v)
{
    return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
}

// The bilinear filter of one 32-bit texel position (texel coordinates in
// 1/256 texel, half-texel shift applied) as four 16-bit lanes.
template <int Kind>
[[gnu::always_inline]] inline __m128i bilinear16(const Sampler& s, const SamplerLevel& L,
                                                 bool wrapMask, int tu, int tv)
{
    const int ix = tu >> 8, iy = tv >> 8;
    // wrapMask may be true only if both of the level's masks are valid and both axes wrap, as
    // wrappedQuad checks nothing itself.
    const auto [t00, t10, t01, t11] =
        wrapMask ? wrappedQuad<Kind>(s, L, ix, iy) : addressedQuad<Kind>(s, L, ix, iy);
    const __m128i zi = _mm_setzero_si128();
    // The left texel goes to the low four lanes and the right one to the high four, so that one
    // multiplication weighs both columns.
    const __m128i rowTop =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t00)),
                                             _mm_cvtsi32_si128(static_cast<int>(t10))),
                          zi);
    const __m128i rowBottom =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t01)),
                                             _mm_cvtsi32_si128(static_cast<int>(t11))),
                          zi);
    const short wv = static_cast<short>(tv & 255);
    const short wu = static_cast<short>(tu & 255);
    // Blends the two rows. The weights add up to 256, so a lane holds at most 65408; the low half
    // of the product is right for such unsigned values although the intrinsic is a signed one.
    const __m128i col = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(rowTop, _mm_set1_epi16(short(256 - wv))),
                                    _mm_mullo_epi16(rowBottom, _mm_set1_epi16(wv))),
                      _mm_set1_epi16(128)),
        8);
    // The low half holds the left column's weight and the high half the right column's, matching
    // the order of the texels in the rows.
    const __m128i weights = _mm_unpacklo_epi64(_mm_set1_epi16(short(256 - wu)), _mm_set1_epi16(wu));
    const __m128i prod = _mm_mullo_epi16(col, weights);
    // Adds the right half onto the left one and rounds. The low four lanes are the colour; the
    // high four hold leftovers that narrow ignores.
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(prod, _mm_srli_si128(prod, 8)), _mm_set1_epi16(128)), 8);
}

// floor of four floats as ints, limited first so that NaN and huge values
// convert safely.
inline __m128i floorLanes(__m128 t)
{
    // With a NaN the SSE maximum returns its second operand, so t has to stand first: NaN then
    // becomes -1.0e9 and not an undefined integer.
    t = _mm_min_ps(_mm_max_ps(t, _mm_set1_ps(-1.0e9f)), _mm_set1_ps(1.0e9f));
    // The conversion rounds towards 0. The comparison gives -1 in lanes where t lies below the
    // converted value, so adding it takes one off negative fractions.
    const __m128i i = _mm_cvttps_epi32(t);
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(t, _mm_cvtepi32_ps(i))));
}

// The depth values of four pixels at px: the depth plane (zRow at refX, dz
// a pixel) limited to 0-1, scaled in double and rounded. Every path takes
// depth from here, so that passes over the same geometry compare equal.
[[gnu::always_inline]] inline __m128i depthLanes(__m128 zRow, __m128 dz, __m128 refX, __m128 px,
                                                 __m128d scale)
{
    // The distance runs from refX and not from the start of the span, so a pixel's depth does not
    // depend on where its span or block begins. The maximum has zero as its second operand, which
    // turns NaN into 0.
    const __m128 z =
        _mm_min_ps(_mm_max_ps(_mm_add_ps(zRow, _mm_mul_ps(dz, _mm_sub_ps(px, refX))),
                              _mm_setzero_ps()),
                   _mm_set1_ps(1.0f));
    // A float has 24 bits of precision, too few to scale to 0xffffff and add a half exactly, so
    // this is done in double, two pixels at a time. The conversion is to signed 32-bit integers,
    // which is why callers use this for depths of up to 24 bits.
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d lo = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z), scale), half);
    const __m128d hi = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), scale), half);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
}

// Four pixels at a time in the compiler's vector types: the same source is
// compiled for SSE2 and, in the AVX2 variants of the span functions, for
// AVX2 (always inlined into each), so that both give the same pixels. A
// colour is four 16-bit lanes (b, g, r, a) per pixel.
using lanes::U8;
using lanes::V16;
using lanes::V32;

// Each pixel's 8-bit value w in all four of its lanes.
[[gnu::always_inline]] inline V16 spread4(V32 w)
{
    // w has to be at most 255; the multiplication then copies it into four bytes without carries.
    return lanes::unpack(w * 0x01010101u);
}

// A vector comparison gives all ones or zero in each lane, so the result can be combined with a
// live mask by AND.
[[gnu::always_inline]] inline V32 compareLanes(DWORD func, V32 value, V32 reference)
{
    return withCompareFunc(
        func, [&](auto f) __attribute__((always_inline))
        { return (V32)compareAs<decltype(f)::value>(value, reference); });
}

// The first m (1-4) 32-bit pixels at p, the rest 0; lane by lane when fewer
// than four, so that no narrow store feeds a wide load.
[[gnu::always_inline]] inline V32 loadLanes(const BYTE* p, int m)
{
    // Reading no more than m pixels matters at the end of a row, where the bytes that follow may
    // lie outside the surface.
    V32 v{};
    if (m == 4)
    {
        std::memcpy(&v, p, 16);
        return v;
    }
    for (int j = 0; j < m; ++j)
    {
        u32 c;
        std::memcpy(&c, p + 4 * j, 4);
        v[j] = c;
    }
    return v;
}

// Writes m pixels and no more, so what lies to the right of the span stays as it is.
[[gnu::always_inline]] inline void storeLanes(BYTE* p, int m, V32 v)
{
    if (m == 4)
    {
        std::memcpy(p, &v, 16);
        return;
    }
    for (int j = 0; j < m; ++j)
    {
        const u32 c = v[j];
        std::memcpy(p + 4 * j, &c, 4);
    }
}

// The bilinear filter of four texel positions in a power-of-two level that
// wraps, as bilinear16 computes it for one.
template <int Kind>
[[gnu::always_inline]] inline V16 bilinear4(const SamplerLevel& L, const std::int32_t* tu,
                                               const std::int32_t* tv)
{
    // Sorted by corner and not by pixel: t[0] holds the upper left texels of the four pixels, t[1]
    // the upper right, t[2] and t[3] the lower ones. Each row then loads as one vector.
    alignas(16) u32 t[4][4];
    const BYTE* bits = L.bits;
    const int pitch = L.pitch, wrapX = L.wrapX, wrapY = L.wrapY;
    for (int j = 0; j < 4; ++j)
    {
        // The shift rounds down, so negative coordinates land in the texel to the left; the masks
        // then fold that into the level. Both masks have to be valid, which callers check
        // beforehand.
        const int ix = tu[j] >> 8, iy = tv[j] >> 8;
        const int xa = (ix & wrapX) * 4, xb = ((ix + 1) & wrapX) * 4;
        const BYTE* r0 = bits + std::ptrdiff_t(iy & wrapY) * pitch;
        const BYTE* r1 = bits + std::ptrdiff_t((iy + 1) & wrapY) * pitch;
        std::memcpy(&t[0][j], r0 + xa, 4);
        std::memcpy(&t[1][j], r0 + xb, 4);
        std::memcpy(&t[2][j], r1 + xa, 4);
        std::memcpy(&t[3][j], r1 + xb, 4);
    }
    V32 fu, fv;
    std::memcpy(&fu, tu, 16);
    std::memcpy(&fv, tv, 16);
    // The low 8 bits are the weights towards the right and lower texels, copied into the four
    // lanes of their pixel.
    const V16 wu = spread4(fu & 255u), wv = spread4(fv & 255u);
    V16 t00 = lanes::load(t[0]), t10 = lanes::load(t[1]), t01 = lanes::load(t[2]),
        t11 = lanes::load(t[3]);
    if constexpr (Kind == 1)
    {
        // X8R8G8B8: the alpha lanes read 255.
        const V16 alpha = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
        t00 |= alpha;
        t10 |= alpha;
        t01 |= alpha;
        t11 |= alpha;
    }
    // Rows first and then columns, rounding after each step in the order bilinear16 uses, so a
    // pixel gets the same colour whether it is filtered in a group or alone. A sum is at most
    // 65408, within an unsigned 16-bit lane.
    const V16 left = (t00 * (256 - wv) + t01 * wv + 128) >> 8;
    const V16 right = (t10 * (256 - wv) + t11 * wv + 128) >> 8;
    return (left * (256 - wu) + right * wu + 128) >> 8;
}

// The point filter of four texel positions in a power-of-two level that
// wraps.
template <int Kind>
[[gnu::always_inline]] inline V16 point4(const SamplerLevel& L, const std::int32_t* tu,
                                            const std::int32_t* tv)
{
    alignas(16) u32 t[4];
    // tu and tv are whole texels here and not 1/256 texels, so there is no fraction to take off
    // before masking.
    for (int j = 0; j < 4; ++j)
        std::memcpy(&t[j],
                    L.bits + std::ptrdiff_t(tv[j] & L.wrapY) * L.pitch + (tu[j] & L.wrapX) * 4, 4);
    if constexpr (Kind == 1)
        for (u32& c : t)
            c |= 0xff000000u;
    return lanes::load(t);
}

// Samples the pixels of a block whose mask is set; u and v are affine or
// (with w) divided per pixel. lambda is per pixel when perspective and the
// sampler needs a level of detail.
template <int Kind>
void sampleBlock(const Sampler& s, const PrimitivePlanes& P, int au, float fx, float fy, int n,
                 const float* w, const std::uint8_t* mask, u32* out)
{
    const int av = au + 1;
    // The plane values at the block's first pixel. In a perspective primitive these are u and v
    // multiplied by q, and each pixel multiplies by its w = 1/q to get the real coordinate.
    const float u0 = P.a[au] + P.dadx[au] * fx + P.dady[au] * fy;
    const float v0 = P.a[av] + P.dadx[av] * fx + P.dady[av] * fy;
    const float dudx = P.dadx[au], dvdx = P.dadx[av];
    const SamplerLevel& base = s.level[s.baseLevel];
    // Without a level of detail the two filters are equivalent and no mip levels are used, so
    // magFilter and the base level serve the whole block.
    if (!s.needsLod)
    {
        // Texel coordinates four pixels at a time (1/256 texel with the half
        // texel shift for the linear filter), then the fetches.
        const bool linear = s.magFilter == D3DTEXF_LINEAR;
        // Filled in whole groups of four, so up to three entries past n are written; kPixelBlock
        // has to be a multiple of 4 for that to fit.
        alignas(16) std::int32_t tu[kPixelBlock];
        alignas(16) std::int32_t tv[kPixelBlock];
        const __m128 su = _mm_set1_ps(static_cast<float>(linear ? base.width * 256 : base.width));
        const __m128 sv = _mm_set1_ps(static_cast<float>(linear ? base.height * 256 : base.height));
        const __m128 shift = _mm_set1_ps(linear ? 128.0f : 0.0f);
        const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 t = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lane);
            __m128 u = _mm_add_ps(_mm_set1_ps(u0), _mm_mul_ps(_mm_set1_ps(dudx), t));
            __m128 v = _mm_add_ps(_mm_set1_ps(v0), _mm_mul_ps(_mm_set1_ps(dvdx), t));
            if (P.perspective)
            {
                const __m128 wi = _mm_loadu_ps(w + i);
                u = _mm_mul_ps(u, wi);
                v = _mm_mul_ps(v, wi);
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(tu + i),
                            floorLanes(_mm_sub_ps(_mm_mul_ps(u, su), shift)));
            _mm_store_si128(reinterpret_cast<__m128i*>(tv + i),
                            floorLanes(_mm_sub_ps(_mm_mul_ps(v, sv), shift)));
        }
        // The condition wrappedQuad, bilinear4 and point4 depend on: both sizes are powers of two
        // and both axes wrap.
        const bool wrapMask = (base.wrapX | base.wrapY) >= 0 && s.addressU == D3DTADDRESS_WRAP &&
                              s.addressV == D3DTADDRESS_WRAP;
        if (Kind != 2 && wrapMask)
        {
            // Four at a time (the pixels the mask leaves out too: their texels
            // are inside the level and nothing reads their colour).
            for (int i = 0; i < n; i += 4)
            {
                const V16 t = linear ? bilinear4<Kind == 2 ? 0 : Kind>(base, tu + i, tv + i)
                                        : point4<Kind == 2 ? 0 : Kind>(base, tu + i, tv + i);
                const U8 bytes = __builtin_convertvector(t, U8);
                // Four texels are computed, but the copy ends at pixel n: with n = 6 the second
                // group copies 2 pixels.
                std::memcpy(out + i, &bytes, std::size_t(std::min(4, n - i)) * 4);
            }
            return;
        }
        // For levels and address modes that masking cannot serve. Pixels the mask leaves out are
        // skipped and their entries in out stay unset; later steps may compute with them, but the
        // mask keeps them from being written.
        for (int i = 0; i < n; ++i)
        {
            if (!mask[i]) continue;
            if (!linear)
                out[i] = texel<Kind>(s, base, tu[i], tv[i]);
            else if constexpr (Kind != 2)
                out[i] = narrow(bilinear16<Kind>(s, base, wrapMask, tu[i], tv[i]));
            else
                out[i] = linearAt<Kind>(s, base, tu[i], tv[i]);
        }
        return;
    }
    // The level of detail from the screen-space derivatives of (u, v).
    const float W = static_cast<float>(base.width), H = static_cast<float>(base.height);
    const float dudy = P.dady[au], dvdy = P.dady[av];
    float affineLambda = 0.0f;
    if (!P.perspective)
    {
        // rx and ry are the squared lengths, in texels, of a step of one pixel to the right and
        // one down. Halving the logarithm stands in for the square root: a step of 4 texels gives
        // 0.5 * log2(16) = 2. Without perspective the steps are constant, so one value serves the
        // block.
        const float rx = (dudx * W) * (dudx * W) + (dvdx * H) * (dvdx * H);
        const float ry = (dudy * W) * (dudy * W) + (dvdy * H) * (dvdy * H);
        affineLambda = 0.5f * std::log2(std::max(rx, ry)) + s.lodBias;
    }
    for (int i = 0; i < n; ++i)
    {
        if (!mask[i]) continue;
        float u = u0 + dudx * static_cast<float>(i);
        float v = v0 + dvdx * static_cast<float>(i);
        float lambda = affineLambda;
        if (P.perspective)
        {
            const float wi = w[i];
            u *= wi;
            v *= wi;
            // The quotient rule: with u = U / q, the derivative of u is (dU - u * dq) / q. It
            // needs the real u and v, so they have to be multiplied by wi before this.
            const float ux = (dudx - u * P.dqdx) * wi, vx = (dvdx - v * P.dqdx) * wi;
            const float uy = (dudy - u * P.dqdy) * wi, vy = (dvdy - v * P.dqdy) * wi;
            const float rx = (ux * W) * (ux * W) + (vx * H) * (vx * H);
            const float ry = (uy * W) * (uy * W) + (vy * H) * (vy * H);
            lambda = 0.5f * std::log2(std::max(rx, ry)) + s.lodBias;
        }
        out[i] = sampleLod<Kind>(s, u, v, lambda);
    }
}

// --- Blending ---------------------------------------------------------------

// The blend factor as an ARGB colour of 8-bit factors.
inline u32 blendFactor(DWORD f, u32 src, u32 dst)
{
    const u32 as = src >> 24, ad = dst >> 24;
    switch (f)
    {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 0xffffffffu;
        case D3DBLEND_SRCCOLOR:
            return src;
        case D3DBLEND_INVSRCCOLOR:
            // Inverting a byte's bits is the same as 255 minus the byte, so one operation gives
            // the four inverse factors.
            return ~src;
        case D3DBLEND_SRCALPHA:
            return as * 0x01010101u;
        case D3DBLEND_INVSRCALPHA:
            return (255 - as) * 0x01010101u;
        case D3DBLEND_DESTALPHA:
            return ad * 0x01010101u;
        case D3DBLEND_INVDESTALPHA:
            return (255 - ad) * 0x01010101u;
        case D3DBLEND_DESTCOLOR:
            return dst;
        case D3DBLEND_INVDESTCOLOR:
            return ~dst;
        case D3DBLEND_SRCALPHASAT:
        {
            // Source alpha 200 over destination alpha 100 gives min(200, 155) = 155 for the colour
            // channels; the factor for alpha itself is one.
            const u32 f8 = std::min(as, 255 - ad);
            return 0xff000000u | (f8 * 0x010101u);
        }
        default:
            return 0;
    }
}

// The BOTH* source factors set both factors.
inline void resolveBothBlend(DWORD& srcBlend, DWORD& dstBlend)
{
    // Has to run before blendFactor, which has no case for the BOTH values and would answer 0. The
    // destination factor that was set is replaced.
    if (srcBlend == D3DBLEND_BOTHSRCALPHA)
    {
        srcBlend = D3DBLEND_SRCALPHA;
        dstBlend = D3DBLEND_INVSRCALPHA;
    }
    else if (srcBlend == D3DBLEND_BOTHINVSRCALPHA)
    {
        srcBlend = D3DBLEND_INVSRCALPHA;
        dstBlend = D3DBLEND_SRCALPHA;
    }
}

// Blends one pixel for the targets that writeRow32 does not handle. The factors are parameters by
// value, so resolving the BOTH values changes just these copies. MIN and MAX compare the colours
// themselves and make no use of the factors.
inline u32 blendPixel(DWORD srcBlend, DWORD dstBlend, DWORD op, u32 src, u32 dst)
{
    resolveBothBlend(srcBlend, dstBlend);
    const u32 fs = blendFactor(srcBlend, src, dst);
    const u32 fd = blendFactor(dstBlend, src, dst);
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int s = mul8(channel(src, shift), channel(fs, shift));
        const int d = mul8(channel(dst, shift), channel(fd, shift));
        int r;
        switch (op)
        {
            case D3DBLENDOP_SUBTRACT:
                r = std::max(0, s - d);
                break;
            case D3DBLENDOP_REVSUBTRACT:
                r = std::max(0, d - s);
                break;
            case D3DBLENDOP_MIN:
                r = std::min(channel(src, shift), channel(dst, shift));
                break;
            case D3DBLENDOP_MAX:
                r = std::max(channel(src, shift), channel(dst, shift));
                break;
            default:
                r = std::min(255, s + d);
                break;
        }
        out |= u32(r) << shift;
    }
    return out;
}

// Sizes other than 4 are read as 16 bits, which fits the two smaller depth formats, D16 and D15S1.
inline u32 loadDepth(const BYTE* p, int bpp)
{
    if (bpp == 4)
    {
        u32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The counterpart of loadDepth; for 16-bit formats the upper half of value is dropped.
inline void storeDepth(BYTE* p, int bpp, u32 value)
{
    if (bpp == 4)
    {
        std::memcpy(p, &value, 4);
        return;
    }
    const std::uint16_t v = static_cast<std::uint16_t>(value);
    std::memcpy(p, &v, 2);
}

// Writes the block's colours to a 32-bit target row, four pixels at a time.
// Blend: 0 off, 1 source alpha over (SRCALPHA, INVSRCALPHA), 2 any factors
// (BOTH* resolved). The arrays hold whole groups of four.
template <int Blend>
void writeRow32(BYTE* row, int n, const std::uint8_t* mask, const u32* colour, u32 xMask,
                u32 writeMask, DWORD srcBlend, DWORD dstBlend, DWORD op)
{
    using namespace lanes;
    // Without blending or a write mask the destination is not read.
    const bool readDst = Blend != 0 || writeMask != 0xffffffffu;
    for (int i = 0; i < n; i += 4)
    {
        const int m = std::min(4, n - i);
        u32 bits = 0;
        // Reads four mask bytes as one word. In a last group of fewer than four the bytes past n
        // were not set by the caller, so they are cleared: m = 2 keeps the low 16 bits.
        std::memcpy(&bits, mask + i, 4);
        if (m < 4) bits &= (1u << (8 * m)) - 1u;
        if (bits == 0) continue;
        BYTE* p = row + i * 4;
        // Left at zero when the target is not read. In that case the write mask is full, so
        // nothing of dst reaches the result.
        V32 dst{};
        // xMask gives X8R8G8B8 pixels an alpha of 255, so factors that use the destination alpha
        // see an opaque target.
        if (readDst) dst = loadLanes(p, m) | xMask;
        V32 src;
        std::memcpy(&src, colour + i, 16);
        V32 out;
        if constexpr (Blend == 0)
        {
            out = src;
        }
        else if constexpr (Blend == 1)
        {
            // The source weighs a and the destination 255 - a: with alpha 128 a channel becomes
            // round(s * 128 / 255) + round(d * 127 / 255).
            const V16 s16 = unpack(src), a = alphas(s16);
            out = pack(min255(lanes::mul8(s16, a) + lanes::mul8(unpack(dst), 255 - a)));
        }
        else
        {
            out = pack(lanes::blend(srcBlend, dstBlend, op, unpack(src), unpack(dst)));
        }
        out = ((out & writeMask) | (dst & ~writeMask)) | xMask;
        // This value means four live pixels, so the group can go out in one store. Otherwise the
        // live pixels are written singly and their neighbours are not touched.
        if (bits == 0x01010101u)
            std::memcpy(p, &out, 16);
        else
            for (int j = 0; j < m; ++j)
                if (mask[i + j])
                {
                    const u32 c = out[j];
                    std::memcpy(p + 4 * j, &c, 4);
                }
    }
}

// The flags byte of a palette entry is taken as its alpha.
u32 paletteColour(const PALETTEENTRY& e)
{
    return argb(e.peFlags, e.peRed, e.peGreen, e.peBlue);
}

} // namespace

// --- Set-up -----------------------------------------------------------------

namespace
{

// -1: not decided yet; else a SimdLevel.
std::atomic<int> simdLimit{-1};

} // namespace

// Answers which instruction set to use. The limit is settled at the first call, from the
// environment unless setSimdLimit has set it before; just the exact text sse2 lowers it. The value
// stands alone and guards no other data, so relaxed order is enough.
SimdLevel simdLevel()
{
    int limit = simdLimit.load(std::memory_order_relaxed);
    if (limit < 0)
    {
        const char* text = std::getenv("POMEL_D3D8_SIMD");
        limit = text != nullptr && std::strcmp(text, "sse2") == 0 ? int(SimdLevel::Sse2)
                                                                 : int(SimdLevel::Avx2);
        simdLimit.store(limit, std::memory_order_relaxed);
    }
    // The processor is asked once. The limit can lower the level but not raise it above what the
    // processor has.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return limit == int(SimdLevel::Avx2) && hasAvx2 ? SimdLevel::Avx2 : SimdLevel::Sse2;
}

// Takes effect at the next setup: the level is read there to pick the functions, so a pipeline
// that is already set up keeps the ones it has.
void setSimdLimit(SimdLevel limit)
{
    simdLimit.store(int(limit), std::memory_order_relaxed);
}

float fogFactor(DWORD mode, float d, float start, float end, float density)
{
    // 1 means no fog and 0 nothing but fog; an unknown mode keeps 1.
    float f = 1.0f;
    switch (mode)
    {
        case D3DFOG_LINEAR:
            // From start 10 to end 20, a distance of 15 gives 0.5. With start equal to end the
            // slope would divide by zero, so the fog becomes a step at that distance.
            f = end != start ? (end - d) / (end - start) : (d < end ? 1.0f : 0.0f);
            break;
        case D3DFOG_EXP:
            f = std::exp(-d * density);
            break;
        case D3DFOG_EXP2:
            f = std::exp(-(d * density) * (d * density));
            break;
        default:
            break;
    }
    // max first sends NaN to 0.
    return std::min(std::max(0.0f, f), 1.0f);
}

// A plain assignment copies the address in fastSetup_.sampler, which still points into the other
// pipeline. The loop finds which of the other's samplers it was and points to the same one here;
// without it the kernels would read another object, whose contents can change with its next setup.
void PixelPipeline::copyFrom(const PixelPipeline& other)
{
    *this = other;
    for (std::size_t i = 0; i < samplers_.size(); ++i)
        if (other.fastSetup_.sampler == &other.samplers_[i]) fastSetup_.sampler = &samplers_[i];
}

// Fills samplers_[s] from texture stage s and answers whether it can be sampled. It fails without
// a texture, for formats that are not colour, palette or block formats, and when the first level
// holds no data. The caller then leaves the stage's sampler at -1, and reading its texture gives
// white.
bool PixelPipeline::setupSampler(const DrawState& state, int s, const Palette* palette)
{
    const auto& ss = state.stageState[s];
    const Texture* tex = state.texture[s];
    if (tex == nullptr || tex->levels.empty()) return false;
    Sampler& sm = samplers_[s];
    const FormatInfo fi = formatInfo(tex->format);
    const bool compressed = fi.kind == FormatKind::Block;
    if (fi.kind != FormatKind::Colour && fi.kind != FormatKind::Palette && !compressed)
        return false;
    // Compressed levels are sampled from their decoded A8R8G8B8 texels.
    sm.format = compressed ? D3DFMT_A8R8G8B8 : tex->format;
    sm.bytesPerPixel = compressed ? 4 : static_cast<int>(fi.bytesPerPixel);
    // Levels past the sixteenth are ignored.
    sm.levels = static_cast<int>(std::min<std::size_t>(tex->levels.size(), 16));
    for (int l = 0; l < sm.levels; ++l)
    {
        Surface& lv = *tex->levels[l];
        SamplerLevel& L = sm.level[l];
        L.bits = lv.bytes.data();
        L.pitch = static_cast<int>(lv.pitch);
        if (compressed && !lv.bytes.empty())
        {
            // The decoded texels are kept with the surface, so a level is decoded once and not for
            // each draw, as long as decodedValid stays set. Set-up therefore writes to the
            // texture's surface even though state is const.
            if (!lv.decodedValid)
            {
                decodeDxtLevel(tex->format, lv.bytes.data(), lv.pitch, std::max<UINT>(lv.width, 1),
                               std::max<UINT>(lv.height, 1), lv.decoded);
                lv.decodedValid = true;
            }
            L.bits = reinterpret_cast<const BYTE*>(lv.decoded.data());
            // Decoded levels are packed tightly, 4 bytes a texel, so the pitch follows from the
            // width and not from the compressed surface.
            L.pitch = static_cast<int>(std::max<UINT>(lv.width, 1) * 4);
        }
        L.width = static_cast<int>(std::max<UINT>(lv.width, 1));
        L.height = static_cast<int>(std::max<UINT>(lv.height, 1));
        // A power of two shares no bit with the number below it: 8 & 7 is 0 and gives the mask 7,
        // while 6 & 5 is 4 and gives -1. The samplers take -1 as a level that cannot wrap by
        // masking.
        L.wrapX = (L.width & (L.width - 1)) == 0 ? L.width - 1 : -1;
        L.wrapY = (L.height & (L.height - 1)) == 0 ? L.height - 1 : -1;
        // A level without data ends the chain, and the levels before it stay usable. If it is the
        // first one, nothing is left and the check below fails.
        if (lv.bytes.empty())
        {
            sm.levels = l;
            break;
        }
    }
    if (sm.levels == 0) return false;
    // The palette is expanded to ARGB once for a draw. Without a palette the entries become opaque
    // black.
    if (fi.kind == FormatKind::Palette)
        for (int e = 0; e < 256; ++e)
            sm.palette[e] = palette ? paletteColour((*palette)[e]) : 0xff000000u;
    sm.addressU = ss[D3DTSS_ADDRESSU];
    sm.addressV = ss[D3DTSS_ADDRESSV];
    sm.border = ss[D3DTSS_BORDERCOLOR];
    sm.magFilter = ss[D3DTSS_MAGFILTER];
    sm.minFilter = ss[D3DTSS_MINFILTER];
    // With one level there is nothing to choose between, and NONE spares the work of a level of
    // detail.
    sm.mipFilter = sm.levels > 1 ? ss[D3DTSS_MIPFILTER] : D3DTEXF_NONE;
    // The state holds the bits of a float in a DWORD, so they are reinterpreted and not converted.
    // An infinite or NaN bias would spoil the level of each pixel, hence 0 instead.
    sm.lodBias = std::bit_cast<float>(ss[D3DTSS_MIPMAPLODBIAS]);
    if (!std::isfinite(sm.lodBias)) sm.lodBias = 0.0f;
    // The base level is the largest one that is used; the state value is limited to the last level
    // there is. Without mip filtering it is level 0.
    sm.baseLevel =
        sm.mipFilter == D3DTEXF_NONE
            ? 0
            : static_cast<int>(std::min<DWORD>(ss[D3DTSS_MAXMIPLEVEL], DWORD(sm.levels - 1)));
    const bool sameFilter = (sm.magFilter == D3DTEXF_LINEAR) == (sm.minFilter == D3DTEXF_LINEAR);
    // If one filter is linear and the other is not, the level of detail is needed even without mip
    // levels, to tell which filter applies.
    sm.needsLod = sm.mipFilter != D3DTEXF_NONE || !sameFilter;
    return true;
}

// Caches what the shading functions need of one draw. False means that nothing can be drawn: no
// usable colour target, an empty drawing area, or a pixel shader that does not decode. The members
// may be half filled then, so no span may be shaded after a failure.
bool PixelPipeline::setup(const DrawState& state)
{
    const Surface* rt = state.renderTarget;
    if (rt == nullptr || rt->bytes.empty()) return false;
    // The state is const, but pixels are written through this pointer. It is valid as long as the
    // surface keeps its storage.
    target_ = const_cast<BYTE*>(rt->bytes.data());
    targetPitch_ = static_cast<int>(rt->pitch);
    targetFormat_ = rt->format;
    targetBpp_ = static_cast<int>(formatInfo(rt->format).bytesPerPixel);
    if (formatInfo(rt->format).kind != FormatKind::Colour) return false;

    const D3DVIEWPORT8& vp = state.viewport;
    // The drawing area is the viewport cut to the target: X = 700 on a target 640 wide gives 640
    // at both ends, which is empty. The right and lower edges are added in 64 bits, as two DWORDs
    // could wrap around.
    scissorX0 = static_cast<int>(std::min<DWORD>(vp.X, rt->width));
    scissorY0 = static_cast<int>(std::min<DWORD>(vp.Y, rt->height));
    scissorX1 =
        static_cast<int>(std::min<std::uint64_t>(std::uint64_t(vp.X) + vp.Width, rt->width));
    scissorY1 =
        static_cast<int>(std::min<std::uint64_t>(std::uint64_t(vp.Y) + vp.Height, rt->height));

    // Depth: only with a depth surface bound and the depth buffer enabled.
    const Surface* ds = state.depthStencil;
    const bool zOn = state.renderState[D3DRS_ZENABLE] != D3DZB_FALSE && ds != nullptr &&
                     ds->isDepth() && !ds->bytes.empty();
    // The depth write needs the depth buffer enabled as well: ZWRITEENABLE alone has no effect.
    depthTest_ = zOn;
    depthWrite_ = zOn && state.renderState[D3DRS_ZWRITEENABLE] != 0;
    depthFunc_ = state.renderState[D3DRS_ZFUNC];
    depth_ = nullptr;
    if (zOn)
    {
        const FormatInfo f = formatInfo(ds->format);
        depth_ = const_cast<BYTE*>(ds->bytes.data());
        depthPitch_ = static_cast<int>(ds->pitch);
        depthBpp_ = static_cast<int>(f.bytesPerPixel);
        // D24S8 gives a shift of 8 and a maximum of 0xffffff. D32 has its own case, because
        // shifting a 32-bit value by 32 is undefined.
        depthShift_ = static_cast<int>(f.bytesPerPixel * 8 - f.depthBits);
        depthMax_ = f.depthBits >= 32 ? 0xffffffffu : (1u << f.depthBits) - 1u;
        depthScale_ = static_cast<double>(depthMax_);
        // A depth surface smaller than the target narrows the drawing area, so that depth is not
        // read beyond its edge.
        scissorX1 = std::min(scissorX1, static_cast<int>(ds->width));
        scissorY1 = std::min(scissorY1, static_cast<int>(ds->height));
    }
    if (scissorX0 >= scissorX1 || scissorY0 >= scissorY1) return false;

    // Texture stages: the cascade ends at the first disabled colour op.
    tfactor_ = state.renderState[D3DRS_TEXTUREFACTOR];
    stageCount_ = 0;
    texStages = 0;
    stageSamples.fill(false);
    // A palette number out of range gives null, which setupSampler answers with opaque black
    // entries.
    const Palette* palette = state.currentPalette < state.palettes.size()
                                 ? &state.palettes[state.currentPalette]
                                 : nullptr;
    for (int s = 0; s < kMaxStages; ++s)
    {
        const auto& ss = state.stageState[s];
        // A colour operation of 0 ends the cascade just as DISABLE does; the stages after it are
        // not looked at.
        if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE || ss[D3DTSS_COLOROP] == 0) break;
        StageSetup& st = stages_[s];
        st.colorOp = ss[D3DTSS_COLOROP];
        st.colorArg0 = ss[D3DTSS_COLORARG0];
        st.colorArg1 = ss[D3DTSS_COLORARG1];
        st.colorArg2 = ss[D3DTSS_COLORARG2];
        st.alphaOp = ss[D3DTSS_ALPHAOP];
        st.alphaArg0 = ss[D3DTSS_ALPHAARG0];
        st.alphaArg1 = ss[D3DTSS_ALPHAARG1];
        st.alphaArg2 = ss[D3DTSS_ALPHAARG2];
        st.toTemp = (ss[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP;
        // Looks at the selector bits alone, so a texture argument with modifiers counts too.
        auto reads = [](DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
        const bool colourThree = st.colorOp == D3DTOP_MULTIPLYADD || st.colorOp == D3DTOP_LERP;
        const bool alphaThree = st.alphaOp == D3DTOP_MULTIPLYADD || st.alphaOp == D3DTOP_LERP;
        const bool alphaOn = st.alphaOp != D3DTOP_DISABLE;
        // Counts just the arguments that the operations use: argument 0 for the two operations
        // with three arguments, the alpha arguments while alpha is on. An unused argument left at
        // TEXTURE would otherwise have the stage sampled for nothing. The BLENDTEXTUREALPHA
        // operations read the texture without naming it as an argument.
        st.readsTexture =
            reads(st.colorArg1) || reads(st.colorArg2) || (colourThree && reads(st.colorArg0)) ||
            (alphaOn &&
             (reads(st.alphaArg1) || reads(st.alphaArg2) || (alphaThree && reads(st.alphaArg0)))) ||
            st.colorOp == D3DTOP_BLENDTEXTUREALPHA || st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
            (alphaOn &&
             (st.alphaOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM));
        st.sampler = -1;
        if (st.readsTexture && setupSampler(state, s, palette))
        {
            st.sampler = s;
            stageSamples[s] = true;
            // One past the last stage that samples, so gaps are included: sampling in stages 0 and
            // 2 gives 3.
            texStages = s + 1;
        }
        ++stageCount_;
    }

    // A pixel shader replaces the stages; its tex instructions sample the
    // stages' textures with their sampler and coordinate states.
    shader_ = false;
    if (state.pixelShader != 0)
    {
        // Shader handles start at 1, with 0 for none, hence the subtraction. An unknown handle or
        // a shader that does not decode rejects the draw.
        if (state.pixelShader > state.pixelShaders.size() ||
            !decodePixelShader(state.pixelShaders[state.pixelShader - 1], program_))
            return false;
        shader_ = true;
        // Discards what the stage loop above has found. The samplers are set up again below, for
        // the stages the shader samples and not for those the stage states would read.
        stageCount_ = 0;
        texStages = 0;
        stageSamples.fill(false);
        for (int s = 0; s < 4; ++s)
        {
            stages_[s].sampler = -1;
            if (program_.samples[s] && setupSampler(state, s, palette))
            {
                stages_[s].sampler = s;
                stageSamples[s] = true;
                texStages = s + 1;
            }
        }
        constants_ = state.pixelShaderConstant;
    }

    alphaTest_ = state.renderState[D3DRS_ALPHATESTENABLE] != 0;
    alphaFunc_ = state.renderState[D3DRS_ALPHAFUNC];
    alphaRef_ = static_cast<int>(state.renderState[D3DRS_ALPHAREF] & 0xff);
    blend_ = state.renderState[D3DRS_ALPHABLENDENABLE] != 0;
    srcBlend_ = state.renderState[D3DRS_SRCBLEND];
    dstBlend_ = state.renderState[D3DRS_DESTBLEND];
    blendOp_ = state.renderState[D3DRS_BLENDOP];
    const DWORD cw = state.renderState[D3DRS_COLORWRITEENABLE];
    // Spreads four bits to a byte mask in ARGB order: 1 is red, 2 green, 4 blue and 8 alpha, so a
    // value of 7 gives 0x00ffffff.
    writeMask_ = ((cw & 1) ? 0x00ff0000u : 0) | ((cw & 2) ? 0x0000ff00u : 0) |
                 ((cw & 4) ? 0x000000ffu : 0) | ((cw & 8) ? 0xff000000u : 0);
    specular = state.renderState[D3DRS_SPECULARENABLE] != 0;
    // The specular colour is interpolated if it is added at the end or a stage names it. Arguments
    // that the operation does not use count here too, which can cost some time but does not change
    // a pixel.
    needSpecular_ = specular;
    for (int s = 0; s < stageCount_; ++s)
    {
        const StageSetup& st = stages_[s];
        for (DWORD arg :
             {st.colorArg0, st.colorArg1, st.colorArg2, st.alphaArg0, st.alphaArg1, st.alphaArg2})
            needSpecular_ |= (arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
    }
    flatShading = state.renderState[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // Fog: table fog wins over vertex fog.
    fog = 0;
    fogTableMode_ = state.renderState[D3DRS_FOGTABLEMODE];
    fogVertexMode = state.renderState[D3DRS_FOGVERTEXMODE];
    // The three known modes have consecutive values, so a range test is enough.
    auto knownFog = [](DWORD m) { return m >= D3DFOG_EXP && m <= D3DFOG_LINEAR; };
    // fog is 2 for table fog, computed for each pixel from 1/q, 1 for vertex fog, interpolated
    // over the primitive, and 0 for none. It also stays 0 if fog is enabled without a known mode.
    if (state.renderState[D3DRS_FOGENABLE])
    {
        if (knownFog(fogTableMode_))
            fog = 2;
        else if (knownFog(fogVertexMode))
            fog = 1;
    }
    fogStart = state.renderStateFloat(D3DRS_FOGSTART);
    fogEnd = state.renderStateFloat(D3DRS_FOGEND);
    fogDensity = state.renderStateFloat(D3DRS_FOGDENSITY);
    rangeFog = state.renderState[D3DRS_RANGEFOGENABLE] != 0;
    fogColour_ = state.renderState[D3DRS_FOGCOLOR];
    setupGeneral();
    // chooseFastPath sets these on one of its routes only, so pointers from an earlier setup have
    // to be cleared first.
    batchAffine_ = batchPerspective_ = nullptr;
    fast_ = chooseFastPath();
    return true;
}

// --- The common case, in one pass ---------------------------------------------
//
// One stage that combines a 32-bit texture (no mip levels) with the diffuse
// colour, an optional 32-bit depth buffer, an opaque or source-alpha blend
// into a 32-bit target. Texture filtering and colour products use SSE2 on
// 16-bit lanes; the results equal the general path's arithmetic except that
// the bilinear filter interpolates rows first (within its tolerance).

namespace
{

// The values finishGroup needs that stay the same over a call. colourMode and alphaMode are
// numbered as in chooseFastPath: 0 texture times diffuse, 1 texture, 2 diffuse. dmask is depthMax
// moved to its place in a stored value.
struct GroupSetup
{
    int colourMode, alphaMode;
    bool needDiffuse;
    bool alphaTest;
    DWORD alphaFunc;
    u32 alphaRef;
    DWORD depthFunc;
    bool depthWrite;
    int depthShift;
    u32 depthMax, dmask;
    u32 writeMask;
    bool maskWrite;
    u32 xMask;
};

// Tests, combines, blends and writes four pixels (m of them inside the
// span). tex: the filtered texels; diffuse and depthNew: the interpolated
// values; trow and drow: the pixels' places in the target and depth rows.
template <bool Depth, int Blend>
[[gnu::always_inline]] inline void finishGroup(const GroupSetup& c, V16 tex, const u32* diffuse,
                                               const std::int32_t* depthNew, BYTE* trow,
                                               BYTE* drow, int m, V32 live, V32 stored)
{
    V16 result = tex;
    // When colour and alpha both come from the texture alone, the diffuse array was not filled and
    // must not be read.
    if (c.needDiffuse)
    {
        const V16 dif = lanes::load(diffuse);
        const V16 product = lanes::mul8(tex, dif);
        // Colour and alpha choose their source separately; the select below takes alpha lanes from
        // one and colour lanes from the other.
        const V16 rgbSel = c.colourMode == 0 ? product : (c.colourMode == 1 ? tex : dif);
        const V16 aSel = c.alphaMode == 0 ? product : (c.alphaMode == 1 ? tex : dif);
        result = lanes::select(lanes::kAlphaLanes, aSel, rgbSel);
    }
    const V32 src = lanes::pack(result);
    // The alpha test comes before the depth write, so a pixel it rejects changes neither depth nor
    // colour.
    if (c.alphaTest) live &= compareLanes(c.alphaFunc, src >> 24, V32{} + c.alphaRef);
    if ((live[0] | live[1] | live[2] | live[3]) == 0) return;
    if constexpr (Depth)
    {
        if (c.depthWrite)
        {
            V32 fresh;
            std::memcpy(&fresh, depthNew, 16);
            // Replaces the depth bits and keeps the others, such as stencil, from the value loaded
            // for the depth test.
            const V32 written = (stored & ~c.dmask) | (fresh << c.depthShift);
            const V32 out = (written & live) | (stored & ~live);
            storeLanes(drow, m, out);
        }
    }
    // Lanes are all ones or zero, so the AND is nonzero only when the four pixels are live.
    const bool whole = m == 4 && (live[0] & live[1] & live[2] & live[3]) != 0;
    if (Blend == 0 && whole && !c.maskWrite)
    {
        // Every pixel written, none read.
        const V32 out = src | c.xMask;
        std::memcpy(trow, &out, 16);
        return;
    }
    // The untouched value is kept beside dst, because pixels that are not live are written back:
    // they have to return bit for bit, without the alpha that xMask forces.
    const V32 original = loadLanes(trow, m);
    const V32 dst = original | c.xMask;
    V32 out = src;
    if constexpr (Blend == 1)
    {
        const V16 a = spread4(src >> 24);
        const V16 sum = lanes::mul8(result, a) + lanes::mul8(lanes::unpack(dst), 255 - a);
        out = lanes::pack(sum > 255 ? 255 : sum);
    }
    // The write mask picks channels, the live mask below picks pixels; xMask comes between them so
    // that it affects written pixels alone.
    if (c.maskWrite) out = (out & c.writeMask) | (dst & ~c.writeMask);
    out |= c.xMask;
    out = (out & live) | (original & ~live);
    storeLanes(trow, m, out);
}

} // namespace

// Decides whether the draw fits the one-stage path and, if so, stores the functions for its spans.
// A false answer is not an error: shadeSpans then uses the lane path or shadeBlock. It reads
// members that setup has filled, so it has to come after them.
bool PixelPipeline::chooseFastPath()
{
    if (shader_ || fog != 0) return false;
    if (stageCount_ != 1 || needSpecular_ || targetBpp_ != 4) return false;
    if (targetFormat_ != D3DFMT_A8R8G8B8 && targetFormat_ != D3DFMT_X8R8G8B8) return false;
    // Depth values must fit the 32-bit signed conversion.
    if (depthTest_ && (depthBpp_ != 4 || depthMax_ > 0xffffffu)) return false;
    // Two kinds of blend are compiled for this path: none, and source alpha over with ADD.
    if (blend_ && !(srcBlend_ == D3DBLEND_SRCALPHA && dstBlend_ == D3DBLEND_INVSRCALPHA &&
                    blendOp_ == D3DBLENDOP_ADD))
        return false;
    const StageSetup& st = stages_[0];
    if (st.toTemp) return false;
    // Without a texture the texture argument reads opaque white.
    const bool untextured = st.sampler < 0;
    const Sampler& s = samplers_[0];
    if (!untextured && s.format != D3DFMT_A8R8G8B8 && s.format != D3DFMT_X8R8G8B8) return false;
    // Mip levels only with linear filters on both sides of the level choice.
    const bool mipped = !untextured && s.mipFilter != D3DTEXF_NONE;
    if (!untextured && s.needsLod &&
        !(mipped && s.magFilter == D3DTEXF_LINEAR && s.minFilter == D3DTEXF_LINEAR))
        return false;
    // An argument: 0 texture, 1 diffuse (CURRENT is the diffuse colour at
    // stage 0), -1 anything else.
    auto source = [](DWORD arg)
    {
        // The whole argument is compared, so one with a COMPLEMENT or ALPHAREPLICATE modifier
        // gives -1 and rules the fast path out.
        if (arg == D3DTA_TEXTURE) return 0;
        if (arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT) return 1;
        return -1;
    };
    // Modes: 0 texture times diffuse, 1 texture, 2 diffuse.
    auto mode = [&](DWORD op, DWORD a1, DWORD a2) -> int
    {
        const int s1 = source(a1), s2 = source(a2);
        switch (op)
        {
            case D3DTOP_MODULATE:
                // One argument has to be the texture and the other the diffuse colour. Their order
                // does not matter in a product; the square of either has no mode.
                return s1 >= 0 && s2 >= 0 && s1 != s2 ? 0 : -1;
            case D3DTOP_SELECTARG1:
                // Source 0, the texture, becomes mode 1 and source 1, the diffuse colour, becomes
                // mode 2.
                return s1 < 0 ? -1 : 1 + s1;
            case D3DTOP_SELECTARG2:
                return s2 < 0 ? -1 : 1 + s2;
            default:
                return -1;
        }
    };
    fastColour_ = mode(st.colorOp, st.colorArg1, st.colorArg2);
    // With the alpha operation disabled the current alpha passes through, and at stage 0 that is
    // the diffuse alpha, mode 2.
    fastAlpha_ = st.alphaOp == D3DTOP_DISABLE ? 2 : mode(st.alphaOp, st.alphaArg1, st.alphaArg2);
    if (fastColour_ < 0 || fastAlpha_ < 0) return false;
    const bool linear = s.magFilter == D3DTEXF_LINEAR;
    const bool opaqueTex = s.format == D3DFMT_X8R8G8B8;
    const bool avx2 = simdLevel() == SimdLevel::Avx2;
    // Pick the instantiation: perspective, filter, texture kind, depth and
    // blend; perspective is chosen per span.
#define POMEL_FAST(P, L, K, D, B)                                                                  \
    (avx2 ? &PixelPipeline::fastSpanAvx2<P, L, K, D, B> : &PixelPipeline::fastSpan<P, L, K, D, B>)
// These macros turn run-time flags into template arguments one at a time, so that each combination
// gets its own function without tests in the pixel loop. The outer ones add the texture kind and
// the depth test, this one the blend.
#define POMEL_FAST_B(P, L, K, D) (blend_ ? POMEL_FAST(P, L, K, D, 1) : POMEL_FAST(P, L, K, D, 0))
#define POMEL_FAST_D(P, L, K)                                                                      \
    (depthTest_ ? POMEL_FAST_B(P, L, K, true) : POMEL_FAST_B(P, L, K, false))
#define POMEL_FAST_K(P, L) (opaqueTex ? POMEL_FAST_D(P, L, 1) : POMEL_FAST_D(P, L, 0))
    // The filter argument is 3 without a texture, 2 with mip levels, 1 for linear and 0 for point.
    // Affine and perspective functions are both stored, because perspective belongs to the
    // primitive and is not known at setup.
    if (untextured)
    {
        fastAffine_ = POMEL_FAST_D(false, 3, 0);
        fastPerspective_ = POMEL_FAST_D(true, 3, 0);
    }
    else if (mipped)
    {
        fastAffine_ = POMEL_FAST_K(false, 2);
        fastPerspective_ = POMEL_FAST_K(true, 2);
    }
    else
    {
        fastAffine_ = linear ? POMEL_FAST_K(false, 1) : POMEL_FAST_K(false, 0);
        fastPerspective_ = linear ? POMEL_FAST_K(true, 1) : POMEL_FAST_K(true, 0);
    }
#undef POMEL_FAST_K
#undef POMEL_FAST_D
#undef POMEL_FAST_B
#undef POMEL_FAST
    const int filter = untextured ? 3 : (mipped ? 2 : (linear ? 1 : 0));
    // The kernels replace the functions chosen above only with AVX2 and if they accept this
    // sampler and filter; otherwise the templates stay in use.
    if (avx2 && fastKernelTakes(untextured ? nullptr : &s, filter))
    {
        FastSpanSetup& k = fastSetup_;
        // Points into this object, which is why copyFrom has to correct it.
        k.sampler = &s;
        k.target = target_;
        k.targetPitch = targetPitch_;
        k.depth = depth_;
        k.depthPitch = depthPitch_;
        k.depthScale = depthScale_;
        k.depthShift = depthShift_;
        k.depthMax = depthMax_;
        k.depthFunc = depthFunc_;
        k.depthWrite = depthWrite_;
        k.colourMode = fastColour_;
        k.alphaMode = fastAlpha_;
        k.alphaTest = alphaTest_;
        k.alphaFunc = alphaFunc_;
        k.alphaRef = u32(alphaRef_);
        k.writeMask = writeMask_;
        k.xMask = targetFormat_ == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
        // Without a texture the format left in samplers_[0] means nothing, so the kind is fixed at
        // 0.
        const int kind = untextured ? 0 : (opaqueTex ? 1 : 0);
        kernelAffine_ = fastKernelAvx2(false, filter, kind, depthTest_, blend_ ? 1 : 0);
        kernelPerspective_ = fastKernelAvx2(true, filter, kind, depthTest_, blend_ ? 1 : 0);
        fastAffine_ = &PixelPipeline::kernelSpan<false>;
        fastPerspective_ = &PixelPipeline::kernelSpan<true>;
        // A batch's places are 32-bit offsets from its first row, within
        // SmallBatch::kRowReach rows of it.
        constexpr int kPitchLimit = (1 << 30) / SmallBatch::kRowReach;
        // With the pitch below this limit, kRowReach rows stay under 2^30 bytes, which a signed
        // 32-bit offset can hold. For larger pitches the batch pointers stay null.
        if (targetPitch_ < kPitchLimit && (!depthTest_ || depthPitch_ < kPitchLimit))
        {
            batchAffine_ = fastBatchKernelAvx2(false, filter, kind, depthTest_, blend_ ? 1 : 0);
            batchPerspective_ = fastBatchKernelAvx2(true, filter, kind, depthTest_, blend_ ? 1 : 0);
        }
    }
    return true;
}

// Gives the free kernels the form of a span function, so that shadeSpans can call them through the
// same member pointers. They get the pipeline's state through fastSetup_.
template <bool Persp>
void PixelPipeline::kernelSpan(const PrimitivePlanes& planes, const RowSpan* rows, int count)
{
    (Persp ? kernelPerspective_ : kernelAffine_)(fastSetup_, planes, rows, count);
}

// The body compiled for the base instruction set. It is always inlined, so fastSpanAvx2 gets its
// own copy, compiled for AVX2, from the same source.
template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
void PixelPipeline::fastSpan(const PrimitivePlanes& P, const RowSpan* rows, int count)
{
    fastSpanBody<Persp, Filter, Kind, Depth, Blend>(P, rows, count);
}

// To be called only if simdLevel answers Avx2, which chooseFastPath has checked before storing a
// pointer to it.
template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
[[gnu::target("avx2")]] void PixelPipeline::fastSpanAvx2(const PrimitivePlanes& P,
                                                         const RowSpan* rows, int count)
{
    fastSpanBody<Persp, Filter, Kind, Depth, Blend>(P, rows, count);
}

// Filter is 0 point, 1 linear, 2 linear with mip levels, 3 no texture; Kind 1 reads texture alpha
// as 255; Blend 1 is source alpha over. The rows are not clipped here, so they have to lie within
// the target and the depth surface.
template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
[[gnu::always_inline]] inline void PixelPipeline::fastSpanBody(const PrimitivePlanes& P,
                                                               const RowSpan* rows, int count)
{
    // Pixels go in chunks: first the interpolation, divide, texel
    // coordinates, depth and diffuse of four pixels at a time, then each
    // pixel's fetch, filter, tests and write.
    constexpr int kChunk = 16;
    alignas(16) std::int32_t tu[kChunk];
    alignas(16) std::int32_t tv[kChunk];
    alignas(16) std::int32_t depthNew[kChunk];
    alignas(16) std::uint32_t diffuse[kChunk];
    // Filter 2: levels and coordinates per group of four pixels.
    alignas(16) std::int32_t tu1[kChunk];
    alignas(16) std::int32_t tv1[kChunk];
    int level0[kChunk / 4], level1[kChunk / 4];
    u32 mipWeight[kChunk / 4];
    constexpr bool Linear = Filter != 0;

    const Sampler& s = samplers_[0];
    const SamplerLevel& L = s.level[s.baseLevel];
    constexpr int au = kAttrTex, av = kAttrTex + 1;
    const __m128 dq = _mm_set1_ps(P.dqdx);
    const __m128 du = _mm_set1_ps(P.dadx[au]), dv = _mm_set1_ps(P.dadx[av]);
    // Depth per pixel as the general path computes it: row value plus the x
    // step times the pixel's distance from the reference point.
    const __m128 dz = _mm_set1_ps(P.dzdx);
    const __m128 refX = _mm_set1_ps(P.refX);
    __m128 dc[4];
    for (int k = 0; k < 4; ++k)
        dc[k] = _mm_set1_ps(P.flat ? 0.0f : P.dadx[k]);
    // Flat colours have zero steps and are not divided by perspective, so the loop below serves
    // them unchanged.
    const bool perspColour = Persp && !P.flat;
    // Texel coordinates: 1/256 texel with the half-texel shift for the
    // linear filter, whole texels for the point filter.
    const float scaleU = Linear ? static_cast<float>(L.width * 256) : static_cast<float>(L.width);
    const float scaleV = Linear ? static_cast<float>(L.height * 256) : static_cast<float>(L.height);
    const __m128 su = _mm_set1_ps(scaleU), sv = _mm_set1_ps(scaleV);
    const __m128 shift = _mm_set1_ps(Linear ? 128.0f : 0.0f);
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128d dscale = _mm_set1_pd(depthScale_);

    // Filter 2: the level of detail in level-0 texels; constant over an
    // affine primitive.
    const float baseW = static_cast<float>(L.width), baseH = static_cast<float>(L.height);
    const int lastLevel = s.levels - 1;
    const bool wrapAddress = s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP;
    float spanLambda = 0.0f;
    if (Filter == 2 && !Persp)
    {
        const float ux = P.dadx[au] * baseW, vx = P.dadx[av] * baseH;
        const float uy = P.dady[au] * baseW, vy = P.dady[av] * baseH;
        spanLambda = 0.5f * std::log2(std::max(ux * ux + vx * vx, uy * uy + vy * vy)) + s.lodBias;
    }
    const int colourMode = fastColour_, alphaMode = fastAlpha_;
    // The diffuse colour is left out altogether when both modes take the texture alone.
    const bool needDiffuse = colourMode != 1 || alphaMode != 1;
    // The intrinsic lists the highest lane first, so the -1 is lane 3, the alpha of a pixel stored
    // as b, g, r, a.
    const __m128i alphaLane = _mm_set_epi16(0, 0, 0, 0, -1, 0, 0, 0);
    const bool wrapFast = (L.wrapX | L.wrapY) >= 0 && s.addressU == D3DTADDRESS_WRAP &&
                          s.addressV == D3DTADDRESS_WRAP;
    // Locals, so that the stores to the target and depth rows (which could
    // alias anything) do not reload them per pixel.
    const bool alphaTest = alphaTest_, depthWrite = depthWrite_;
    const DWORD depthFunc = depthFunc_, alphaFunc = alphaFunc_;
    const u32 alphaRef = u32(alphaRef_), writeMask = writeMask_;
    const bool maskWrite = writeMask != 0xffffffffu;
    const int depthShift = depthShift_;
    const u32 depthMax = depthMax_;
    const BYTE* const texBits = L.bits;
    const int texPitch = L.pitch, wrapX = L.wrapX, wrapY = L.wrapY;
    const u32 xMask = targetFormat_ == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
    const u32 dmask = depthMax << depthShift;
    GroupSetup group;
    group.colourMode = fastColour_;
    group.alphaMode = fastAlpha_;
    group.needDiffuse = needDiffuse;
    group.alphaTest = alphaTest;
    group.alphaFunc = alphaFunc;
    group.alphaRef = alphaRef;
    group.depthFunc = depthFunc;
    group.depthWrite = depthWrite;
    group.depthShift = depthShift;
    group.depthMax = depthMax;
    group.dmask = dmask;
    group.writeMask = writeMask;
    group.maskWrite = maskWrite;
    group.xMask = xMask;

    // Rows of one primitive: only the values at each row's start change.
  for (int row = 0; row < count; ++row)
  {
    const int y = rows[row].y, x0 = rows[row].x0, x1 = rows[row].x1;
    // The planes are given as values at the reference point, so a row's start is measured from
    // there.
    const float fx = static_cast<float>(x0) - P.refX, fy = static_cast<float>(y) - P.refY;
    // With perspective, the values taken at a row's start, apart from depth, are already
    // multiplied by q.
    const __m128 q0 = _mm_set1_ps(P.q + P.dqdx * fx + P.dqdy * fy);
    const __m128 u0 = _mm_set1_ps(P.a[au] + P.dadx[au] * fx + P.dady[au] * fy);
    const __m128 v0 = _mm_set1_ps(P.a[av] + P.dadx[av] * fx + P.dady[av] * fy);
    const __m128 zRow = _mm_set1_ps(P.z + P.dzdy * fy);
    __m128 c0[4];
    for (int k = 0; k < 4; ++k)
    {
        // A flat primitive takes its colour from flatColour and not from the planes.
        const float start = P.flat ? P.flatColour[k] : P.a[k] + P.dadx[k] * fx + P.dady[k] * fy;
        c0[k] = _mm_set1_ps(start);
    }
    BYTE* trow = target_ + std::ptrdiff_t(y) * targetPitch_;
    BYTE* drow = Depth ? depth_ + std::ptrdiff_t(y) * depthPitch_ : nullptr;

    // Long rows go through in pieces of 16 pixels, so the arrays above have a fixed size. The
    // attributes continue from the start of the row and not of the piece.
    for (int base = x0; base < x1; base += kChunk)
    {
        const int n = std::min(kChunk, x1 - base);
        const float offset = static_cast<float>(base - x0);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 t = _mm_add_ps(_mm_set1_ps(offset + static_cast<float>(i)), lane);
            // Depth uses the absolute pixel position, while the attributes use t, the distance
            // from the row's start. That keeps a pixel's depth the same in whichever span it
            // falls.
            const __m128 px = _mm_add_ps(_mm_set1_ps(static_cast<float>(base + i)), lane);
            __m128 w = one;
            // q is not tested for zero here: floorLanes and the limits on the colour cut off
            // whatever an infinite w produces.
            if constexpr (Persp) w = _mm_div_ps(one, _mm_add_ps(q0, _mm_mul_ps(dq, t)));
            const __m128 u = _mm_mul_ps(_mm_add_ps(u0, _mm_mul_ps(du, t)), w);
            const __m128 v = _mm_mul_ps(_mm_add_ps(v0, _mm_mul_ps(dv, t)), w);
            if constexpr (Filter == 2)
            {
                // The level of detail at the group's first pixel.
                float lambda = spanLambda;
                if constexpr (Persp)
                {
                    // One level of detail serves the four pixels, taken from the first of them;
                    // sampleBlock works it out for each pixel. The formula is the same quotient
                    // rule.
                    const float wi = _mm_cvtss_f32(w), ui = _mm_cvtss_f32(u);
                    const float vi = _mm_cvtss_f32(v);
                    const float ux = (P.dadx[au] - ui * P.dqdx) * wi * baseW;
                    const float vx = (P.dadx[av] - vi * P.dqdx) * wi * baseH;
                    const float uy = (P.dady[au] - ui * P.dqdy) * wi * baseW;
                    const float vy = (P.dady[av] - vi * P.dqdy) * wi * baseH;
                    lambda = 0.5f * std::log2(std::max(ux * ux + vx * vx, uy * uy + vy * vy)) +
                             s.lodBias;
                }
                // Stays like this for magnification and for a NaN lambda: the base level alone,
                // with weight 0.
                int l0 = s.baseLevel, l1 = s.baseLevel;
                u32 weight = 0;
                if (lambda > 0.0f)
                {
                    const float lc = std::min(lambda, 32.0f);
                    if (s.mipFilter == D3DTEXF_POINT)
                    {
                        l0 = l1 = std::min(lastLevel, s.baseLevel + floorInt(lc + 0.5f));
                    }
                    else
                    {
                        const int fl = floorInt(lc);
                        // Beyond the end of the chain both levels become the last one, and the
                        // weight then goes unused.
                        l0 = std::min(lastLevel, s.baseLevel + fl);
                        l1 = std::min(lastLevel, l0 + 1);
                        weight = static_cast<u32>((lc - static_cast<float>(fl)) * 256.0f + 0.5f);
                    }
                }
                level0[i >> 2] = l0;
                level1[i >> 2] = l1;
                mipWeight[i >> 2] = weight;
                // Each level has its own size, so the coordinates are scaled separately for the
                // two.
                const __m128 su0 = _mm_set1_ps(static_cast<float>(s.level[l0].width * 256));
                const __m128 sv0 = _mm_set1_ps(static_cast<float>(s.level[l0].height * 256));
                _mm_store_si128(reinterpret_cast<__m128i*>(tu + i),
                                floorLanes(_mm_sub_ps(_mm_mul_ps(u, su0), shift)));
                _mm_store_si128(reinterpret_cast<__m128i*>(tv + i),
                                floorLanes(_mm_sub_ps(_mm_mul_ps(v, sv0), shift)));
                // tu1 and tv1 are left unset when the levels are equal. The loops below test the
                // same condition before they read them.
                if (l1 != l0)
                {
                    const __m128 su1 = _mm_set1_ps(static_cast<float>(s.level[l1].width * 256));
                    const __m128 sv1 = _mm_set1_ps(static_cast<float>(s.level[l1].height * 256));
                    _mm_store_si128(reinterpret_cast<__m128i*>(tu1 + i),
                                    floorLanes(_mm_sub_ps(_mm_mul_ps(u, su1), shift)));
                    _mm_store_si128(reinterpret_cast<__m128i*>(tv1 + i),
                                    floorLanes(_mm_sub_ps(_mm_mul_ps(v, sv1), shift)));
                }
            }
            else if constexpr (Filter != 3)
            {
                _mm_store_si128(reinterpret_cast<__m128i*>(tu + i),
                                floorLanes(_mm_sub_ps(_mm_mul_ps(u, su), shift)));
                _mm_store_si128(reinterpret_cast<__m128i*>(tv + i),
                                floorLanes(_mm_sub_ps(_mm_mul_ps(v, sv), shift)));
            }
            if constexpr (Depth)
            {
                _mm_store_si128(reinterpret_cast<__m128i*>(depthNew + i),
                                depthLanes(zRow, dz, refX, px, dscale));
            }
            // Skips the rest of the step, which is just the diffuse colour. Work added after this
            // point would be left out for draws that use the texture alone.
            if (!needDiffuse) continue;
            __m128i ch[4];
            for (int k = 0; k < 4; ++k)
            {
                __m128 c = _mm_add_ps(c0[k], _mm_mul_ps(dc[k], t));
                if (perspColour) c = _mm_mul_ps(c, w);
                // The maximum comes first and has zero as its second operand, so NaN ends as 0 and
                // not as an undefined integer.
                c = _mm_min_ps(_mm_max_ps(c, zero), top);
                ch[k] = _mm_cvttps_epi32(_mm_add_ps(c, half));
            }
            // Attribute order r, g, b, a to ARGB.
            const __m128i packed =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(ch[3], 24), _mm_slli_epi32(ch[0], 16)),
                             _mm_or_si128(_mm_slli_epi32(ch[1], 8), ch[2]));
            _mm_store_si128(reinterpret_cast<__m128i*>(diffuse + i), packed);
        }

        int first = 0;
        {
            // Groups of four pixels, where the texels wrap by masking.
            bool groups = Filter == 3 || (Filter <= 1 && wrapFast);
            if constexpr (Filter == 2)
            {
                // One level that cannot wrap by masking sends the whole piece to the single-pixel
                // loop below.
                groups = wrapAddress;
                for (int g = 0; groups && g < (n + 3) / 4; ++g)
                    groups = (s.level[level0[g]].wrapX | s.level[level0[g]].wrapY |
                              s.level[level1[g]].wrapX | s.level[level1[g]].wrapY) >= 0;
            }
            // Whole groups only: a pixel or three left over (most of a small
            // triangle's rows) cost less one at a time.
            if (groups)
            {
                // For n = 7 this is 4: one group here and three pixels in the loop below.
                first = n & ~3;
                for (int i = 0; i < first; i += 4)
                {
                    const int m = 4;
                    const int x = base + i;
                    V32 live = {~0u, m > 1 ? ~0u : 0u, m > 2 ? ~0u : 0u, m > 3 ? ~0u : 0u};
                    V32 stored{};
                    if constexpr (Depth)
                    {
                        // The depth test runs before the texture is read, so a hidden group costs
                        // no sampling. stored is kept, as finishGroup needs its other bits for the
                        // depth write.
                        stored = loadLanes(drow + x * 4, m);
                        V32 fresh;
                        std::memcpy(&fresh, depthNew + i, 16);
                        live &= compareLanes(depthFunc, fresh, (stored >> depthShift) & depthMax);
                        if ((live[0] | live[1] | live[2] | live[3]) == 0) continue;
                    }
                    V16 tex;
                    if constexpr (Filter == 3)
                    {
                        tex = V16{} + 255;
                    }
                    else if constexpr (Filter == 1)
                    {
                        tex = bilinear4<Kind>(L, tu + i, tv + i);
                    }
                    else if constexpr (Filter == 0)
                    {
                        tex = point4<Kind>(L, tu + i, tv + i);
                    }
                    else
                    {
                        const int g = i >> 2;
                        tex = bilinear4<Kind>(s.level[level0[g]], tu + i, tv + i);
                        if (level1[g] != level0[g])
                        {
                            const V16 second =
                                bilinear4<Kind>(s.level[level1[g]], tu1 + i, tv1 + i);
                            // The weight goes up to 256, so the blended lanes stay at or below 255
                            // * 256 + 128 and do not overflow.
                            const V16 f = V16{} + static_cast<std::uint16_t>(mipWeight[g]);
                            tex = (tex * (256 - f) + second * f + 128) >> 8;
                        }
                    }
                    finishGroup<Depth, Blend>(group, tex, diffuse + i, depthNew + i, trow + x * 4,
                                              Depth ? drow + x * 4 : nullptr, m, live, stored);
                }
            }
        }
        // The same steps for one pixel: the leftovers of a row, and whole pieces whose texture
        // cannot wrap by masking. The order of depth test, fetch, combination, alpha test, depth
        // write and blend has to stay the one of the groups, or neighbouring pixels would differ.
        for (int i = first; i < n; ++i)
        {
            const int x = base + i;
            u32 stored = 0;
            if constexpr (Depth)
            {
                std::memcpy(&stored, drow + x * 4, 4);
                if (!compare(depthFunc, u32(depthNew[i]), (stored >> depthShift) & depthMax))
                    continue;
            }
            __m128i tex;
            if constexpr (Filter == 2)
            {
                const int g = i >> 2;
                const SamplerLevel& La = s.level[level0[g]];
                // The two levels are checked one by one, since one may be a power of two in size
                // and the other not.
                tex = bilinear16<Kind>(s, La, wrapAddress && (La.wrapX | La.wrapY) >= 0, tu[i],
                                       tv[i]);
                if (level1[g] != level0[g])
                {
                    // Linear between levels, by the weight of the group.
                    const SamplerLevel& Lb = s.level[level1[g]];
                    const __m128i second = bilinear16<Kind>(
                        s, Lb, wrapAddress && (Lb.wrapX | Lb.wrapY) >= 0, tu1[i], tv1[i]);
                    // At most 256, so it fits a short.
                    const short f = static_cast<short>(mipWeight[g]);
                    tex = _mm_srli_epi16(
                        _mm_add_epi16(
                            _mm_add_epi16(_mm_mullo_epi16(tex, _mm_set1_epi16(short(256 - f))),
                                          _mm_mullo_epi16(second, _mm_set1_epi16(f))),
                            _mm_set1_epi16(128)),
                        8);
                }
            }
            else if constexpr (Filter == 1)
            {
                tex = bilinear16<Kind>(s, L, wrapFast, tu[i], tv[i]);
            }
            else if constexpr (Filter == 3)
            {
                tex = widen(0xffffffffu);
            }
            else
            {
                // Masking if the level allows it, otherwise the full addressing with its border,
                // clamp and mirror modes.
                tex = widen(wrapFast ? decodeTexel<Kind>(
                                           s, texBits + std::ptrdiff_t(tv[i] & wrapY) * texPitch +
                                                  (tu[i] & wrapX) * 4)
                                     : texel<Kind>(s, L, tu[i], tv[i]));
            }
            __m128i result = tex;
            if (needDiffuse)
            {
                const __m128i dif = widen(diffuse[i]);
                const __m128i product = mul8x8(tex, dif);
                const __m128i rgbSel = colourMode == 0 ? product : (colourMode == 1 ? tex : dif);
                const __m128i aSel = alphaMode == 0 ? product : (alphaMode == 1 ? tex : dif);
                // andnot keeps the colour lanes of the first operand and the and keeps the alpha
                // lane of the second.
                result = _mm_or_si128(_mm_andnot_si128(alphaLane, rgbSel),
                                      _mm_and_si128(alphaLane, aSel));
            }
            const u32 src = narrow(result);
            // Leaves before the depth write, so a pixel that the alpha test rejects does not hide
            // what lies behind it.
            if (alphaTest && !compare(alphaFunc, src >> 24, alphaRef)) continue;
            if constexpr (Depth)
            {
                if (depthWrite)
                {
                    // stored still holds the value read for the depth test; its bits outside
                    // dmask, such as stencil, go back unchanged.
                    stored = (stored & ~dmask) | (u32(depthNew[i]) << depthShift);
                    std::memcpy(drow + x * 4, &stored, 4);
                }
            }
            BYTE* p = trow + x * 4;
            u32 dst;
            std::memcpy(&dst, p, 4);
            dst |= xMask;
            u32 out = src;
            if constexpr (Blend == 1)
            {
                // The shuffle copies lane 3, the alpha, into the four lanes of the pixel.
                const __m128i a = _mm_shufflelo_epi16(result, 0xff);
                const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
                out = narrow(_mm_adds_epu16(mul8x8(result, a), mul8x8(widen(dst), ia)));
            }
            if (maskWrite) out = (out & writeMask) | (dst & ~writeMask);
            out |= xMask;
            std::memcpy(p, &out, 4);
        }
    }
  }
}

// --- Shading ----------------------------------------------------------------

void PixelPipeline::shadeSpan(const PrimitivePlanes& planes, int y, int x0, int x1)
{
    const RowSpan row{y, x0, x1};
    shadeSpans(planes, &row, 1);
}

// Shades rows of one primitive by the route that setup chose: the fast path, then the lane path,
// then blocks. setup must have returned true, and the rows have to lie inside the scissor
// rectangle, as nothing below clips them.
void PixelPipeline::shadeSpans(const PrimitivePlanes& planes, const RowSpan* rows, int count)
{
    if (fast_)
    {
        (this->*(planes.perspective ? fastPerspective_ : fastAffine_))(planes, rows, count);
        return;
    }
    if (lanePath_)
    {
        if (laneAvx2_)
            shadeLanesAvx2(planes, rows, count);
        else
            shadeLanes(planes, rows, count);
        return;
    }
    // Cuts a row into blocks from its left end; the last one takes what is left over.
    for (int r = 0; r < count; ++r)
        for (int x = rows[r].x0; x < rows[r].x1; x += kPixelBlock)
            shadeBlock(planes, rows[r].y, x, std::min(kPixelBlock, rows[r].x1 - x));
}

// May be called only for a stage whose sampler was set up. A stage has two attributes, u and v, so
// stage 1 starts at kAttrTex + 2. The texture kind is chosen here, once for the block, and n is at
// most kPixelBlock.
void PixelPipeline::sampleStage(int stage, const PrimitivePlanes& P, int y, int x, int n,
                                const float* w, const std::uint8_t* mask, u32* out)
{
    const Sampler& s = samplers_[stage];
    const int au = kAttrTex + 2 * stage;
    const float fx = static_cast<float>(x) - P.refX, fy = static_cast<float>(y) - P.refY;
    if (s.format == D3DFMT_A8R8G8B8)
        sampleBlock<0>(s, P, au, fx, fy, n, w, mask, out);
    else if (s.format == D3DFMT_X8R8G8B8)
        sampleBlock<1>(s, P, au, fx, fy, n, w, mask, out);
    else
        sampleBlock<2>(s, P, au, fx, fy, n, w, mask, out);
}

namespace
{

// A texture stage on four pixels: in[k] the input an argument with selector
// k reads (in[1] the current colour); the result as lanes.
template <class Lanes>
[[gnu::always_inline]] inline lanes::V16 stageGroup(const StageSetup& st, const Lanes& L,
                                                   const lanes::V16* in)
{
    using namespace lanes;
    // (An index, not a vector: a lambda that is not inlined would pass the
    // vector between code compiled for different vector widths.)
    auto blendSource = [](DWORD op) -> int
    {
        // The selector returned here is also the index of that input in the array.
        switch (op)
        {
            case D3DTOP_BLENDDIFFUSEALPHA:
                return D3DTA_DIFFUSE;
            case D3DTOP_BLENDTEXTUREALPHA:
            case D3DTOP_BLENDTEXTUREALPHAPM:
                return D3DTA_TEXTURE;
            case D3DTOP_BLENDFACTORALPHA:
                return D3DTA_TFACTOR;
            default:
                return D3DTA_CURRENT;
        }
    };
    // The mask keeps the selector, 0 to 7, and drops the modifiers, which modify then applies.
    // Callers have to fill the entries that can be selected, 6 and 7 included.
    const V16 x1 = modify(in[st.colorArg1 & 7], st.colorArg1);
    // Arguments that the operation does not use stay zero, which spares the work on their
    // modifiers.
    const V16 x0 = L.colourArg0 ? modify(in[st.colorArg0 & 7], st.colorArg0) : V16{};
    const V16 x2 = L.colourArg2 ? modify(in[st.colorArg2 & 7], st.colorArg2) : V16{};
    const V16 cba = L.colourBlend ? alphas(in[blendSource(st.colorOp)]) : V16{};
    const V16 colour = colourOp(st.colorOp, x0, x1, x2, alphas(x1), cba);
    V16 alpha;
    if (!L.alphaOn)
    {
        // With alpha off the current alpha goes through to the result, also when the result goes
        // to temp.
        alpha = in[D3DTA_CURRENT];
    }
    else
    {
        const V16 y1 = modify(in[st.alphaArg1 & 7], st.alphaArg1);
        const V16 y0 = L.alphaArg0 ? modify(in[st.alphaArg0 & 7], st.alphaArg0) : V16{};
        const V16 y2 = L.alphaArg2 ? modify(in[st.alphaArg2 & 7], st.alphaArg2) : V16{};
        const V16 aba = L.alphaBlend ? alphas(in[blendSource(st.alphaOp)]) : V16{};
        alpha = alphaOp(st.alphaOp, y0, y1, y2, aba);
    }
    // Colour and alpha were both computed from the stage's inputs, so neither sees the other's new
    // value.
    return select(kAlphaLanes, alpha, colour);
}

} // namespace

// Works out in advance what shadeBlock and the lane path ask about each stage, and whether the
// lane path can take the draw. It reads the stages, samplers, blend and depth members, so setup
// has to fill those first.
void PixelPipeline::setupGeneral()
{
    auto three = [](DWORD op) { return op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP; };
    auto second = [](DWORD op)
    {
        // Depends on the numeric order of the operations: the ranges cover the ones that read
        // argument 2. DOTPRODUCT3 is left out although it reads it, because such a stage does not
        // run in lanes.
        return (op >= D3DTOP_SELECTARG2 && op <= D3DTOP_BLENDCURRENTALPHA) ||
               (op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA) ||
               op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP;
    };
    auto blends = [](DWORD op)
    { return op >= D3DTOP_BLENDDIFFUSEALPHA && op <= D3DTOP_BLENDCURRENTALPHA; };
    needTemp_ = false;
    needWhite_ = false;
    for (int s = 0; s < stageCount_; ++s)
    {
        const StageSetup& st = stages_[s];
        needTemp_ |= st.toTemp;
        // A stage that reads a texture but has none set up gets opaque white.
        needWhite_ |= st.readsTexture && st.sampler < 0;
        StageLanes& L = stageLanes_[s];
        L.alphaOn = !(st.alphaOp == D3DTOP_DISABLE || st.alphaOp == 0);
        // DOTPRODUCT3 puts one value into the four channels, which colourOp does not do, so these
        // stages go through the scalar loops. As an alpha operation it matters only while alpha is
        // on.
        L.lanes = st.colorOp != D3DTOP_DOTPRODUCT3 &&
                  !(L.alphaOn && st.alphaOp == D3DTOP_DOTPRODUCT3);
        L.colourArg0 = three(st.colorOp);
        L.colourArg2 = second(st.colorOp);
        L.colourBlend = blends(st.colorOp);
        const bool alphaColourOnly = st.alphaOp >= D3DTOP_MODULATEALPHA_ADDCOLOR &&
                                     st.alphaOp <= D3DTOP_MODULATEINVCOLOR_ADDALPHA;
        L.alphaArg0 = three(st.alphaOp);
        // For alpha these four operations just return argument 1, so argument 2 need not be
        // prepared.
        L.alphaArg2 = second(st.alphaOp) && !alphaColourOnly;
        L.alphaBlend = blends(st.alphaOp);
    }
    laneSrcBlend_ = srcBlend_;
    laneDstBlend_ = dstBlend_;
    // The lanes get factors that are already resolved. srcBlend_ and dstBlend_ keep the state's
    // values, and blendPixel resolves its own copies.
    resolveBothBlend(laneSrcBlend_, laneDstBlend_);
    // 0 writes without blending, 1 is source alpha over, which has shorter code of its own, and 2
    // stands for any other combination.
    laneBlend_ = !blend_ ? 0
                 : (srcBlend_ == D3DBLEND_SRCALPHA && dstBlend_ == D3DBLEND_INVSRCALPHA &&
                    blendOp_ == D3DBLENDOP_ADD)
                     ? 1
                     : 2;

    // The one-pass general path.
    laneAvx2_ = simdLevel() == SimdLevel::Avx2;
    // The lane path needs 32-bit pixels, and 32-bit depth storage with at most 24 bits of depth,
    // because depthLanes converts through signed integers.
    lanePath_ = !shader_ && targetBpp_ == 4 &&
                (targetFormat_ == D3DFMT_A8R8G8B8 || targetFormat_ == D3DFMT_X8R8G8B8) &&
                (!depthTest_ || (depthBpp_ == 4 && depthMax_ <= 0xffffffu));
    // A single stage that does not fit sends the whole draw to shadeBlock. Its texture has to be
    // 32-bit, without a level of detail, a power of two in both sizes and wrapping on both axes:
    // the case that bilinear4 and point4 can sample.
    for (int s = 0; s < stageCount_ && lanePath_; ++s)
    {
        if (!stageLanes_[s].lanes) lanePath_ = false;
        if (stages_[s].sampler < 0) continue;
        const Sampler& sm = samplers_[s];
        const SamplerLevel& base = sm.level[sm.baseLevel];
        if ((sm.format != D3DFMT_A8R8G8B8 && sm.format != D3DFMT_X8R8G8B8) || sm.needsLod ||
            (base.wrapX | base.wrapY) < 0 || sm.addressU != D3DTADDRESS_WRAP ||
            sm.addressV != D3DTADDRESS_WRAP)
            lanePath_ = false;
    }
}

// One texture stage over the block, four pixels at a time. inputs[k] is the
// array an argument with selector k reads (the texture argument: the
// stage's samples or white); the result goes to current or temp.
void PixelPipeline::runStageLanes(int stage, int n, const u32* const* inputs, u32* current,
                                  u32* temp)
{
    using namespace lanes;
    const StageSetup& st = stages_[stage];
    const StageLanes& L = stageLanes_[stage];
    u32* dest = st.toTemp ? temp : current;
    for (int i = 0; i < n; i += 4)
    {
        // The inputs of a group are loaded before its result is stored, so dest may be one of the
        // input arrays, as it is when the result goes to current.
        V16 in[8];
        for (int k = 0; k < 8; ++k)
            in[k] = load(inputs[k] + i);
        store(dest + i, stageGroup(st, L, in));
    }
}

// Answers the fog factor as a byte repeated in the four channels. w is taken by reference because
// shadeBlock fills it for perspective primitives only; a parameter by value would read an entry
// that was not set.
[[gnu::always_inline]] inline u32 PixelPipeline::fogFactorAt(const PrimitivePlanes& P, float f0,
                                                             float q0, float fi,
                                                             const float& w) const
{
    float f;
    if (fog == 1)
    {
        f = f0 + P.dadx[kAttrFog] * fi;
        if (P.perspective) f *= w;
    }
    else
    {
        // Table fog works from the distance 1/q of the pixel; a q of zero counts as distance 0.
        const float q = q0 + P.dqdx * fi;
        f = fogFactor(fogTableMode_, q != 0.0f ? 1.0f / q : 0.0f, fogStart, fogEnd, fogDensity);
    }
    return u32(toByte(f * 255.0f)) * 0x01010101u;
}

// Shades up to kPixelBlock pixels of one row, taking the whole block through each step before the
// next begins. mask says which pixels are still live; the tests clear entries and the writes obey
// them. The steps between may compute dead pixels as well.
void PixelPipeline::shadeBlock(const PrimitivePlanes& P, int y, int x, int n)
{
    alignas(32) std::uint8_t mask[kPixelBlock];
    alignas(32) u32 depthNew[kPixelBlock];
    alignas(32) u32 depthOld[kPixelBlock];
    alignas(32) float w[kPixelBlock];
    alignas(32) u32 diffuse[kPixelBlock];
    alignas(32) u32 spec[kPixelBlock];
    alignas(32) u32 current[kPixelBlock];
    alignas(32) u32 temp[kPixelBlock];
    alignas(32) u32 tfactor[kPixelBlock];
    alignas(32) u32 white[kPixelBlock];
    alignas(32) u32 tex[kMaxStages][kPixelBlock];
    alignas(32) u32 mod[3][kPixelBlock];
    alignas(32) u32 result[kPixelBlock];

    std::memset(mask, 1, std::size_t(n));
    // The arrays are filled in whole groups of four (the lanes read them so).
    const int n4 = (n + 3) & ~3;
    if (!depthTest_) std::memset(depthNew, 0, sizeof depthNew);
    const float fx = static_cast<float>(x) - P.refX, fy = static_cast<float>(y) - P.refY;

    // Depth test first (the write waits for the alpha test).
    BYTE* drow =
        depth_ ? depth_ + std::ptrdiff_t(y) * depthPitch_ + std::ptrdiff_t(x) * depthBpp_ : nullptr;
    if (depthTest_)
    {
        // Depth is a function of the pixel alone (both paths compute it
        // alike), so that passes over the same geometry compare equal.
        const float zRow = P.z + P.dzdy * fy;
        // Depths of up to 24 bits fit the signed conversion in depthLanes. The 32 bits of D32 do
        // not, so those go one by one through an unsigned conversion.
        if (depthMax_ <= 0xffffffu)
        {
            // Four at a time, the same arithmetic as the fast path.
            const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
            const __m128 zr = _mm_set1_ps(zRow), dz = _mm_set1_ps(P.dzdx);
            const __m128 refX = _mm_set1_ps(P.refX);
            const __m128d scale = _mm_set1_pd(depthScale_);
            for (int i = 0; i < n; i += 4)
            {
                const __m128 px = _mm_add_ps(_mm_set1_ps(static_cast<float>(x + i)), lane);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depthNew + i),
                                 depthLanes(zr, dz, refX, px, scale));
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                float z = zRow + P.dzdx * (static_cast<float>(x + i) - P.refX);
                // Comparing in this order sends NaN to 0.
                z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
                depthNew[i] = static_cast<u32>(static_cast<double>(z) * depthScale_ + 0.5);
            }
        }
        // (A memset the compiler can see: it cannot tell the loops below
        // fill the array.)
        std::memset(depthOld, 0, sizeof(u32) * std::size_t(n));
        if (depthBpp_ == 4)
            for (int i = 0; i < n; ++i)
            {
                u32 stored;
                std::memcpy(&stored, drow + i * 4, 4);
                depthOld[i] = (stored >> depthShift_) & depthMax_;
            }
        else
            for (int i = 0; i < n; ++i)
            {
                const u32 stored = loadDepth(drow + i * depthBpp_, depthBpp_);
                // Brings the stored depth to the scale of depthNew, without stencil bits, so that
                // the two can be compared as integers.
                depthOld[i] = (stored >> depthShift_) & depthMax_;
            }
        compareBlock(depthFunc_, n, depthNew, depthOld, mask);
        // The mask entries are 0 or 1, so their sum counts the live pixels. With none left, the
        // sampling and shading are spared.
        int live = 0;
        for (int i = 0; i < n; ++i)
            live += mask[i];
        if (live == 0) return;
    }

    // Perspective: w per pixel.
    if (P.perspective)
    {
        // Whole groups of four: the samplers read w four at a time.
        const float q0 = P.q + P.dqdx * fx + P.dqdy * fy;
        for (int i = 0; i < ((n + 3) & ~3); ++i)
        {
            const float q = q0 + P.dqdx * static_cast<float>(i);
            // A q of zero gives w = 0 instead of infinity; shadeLanesBody does the same with a
            // mask.
            w[i] = q != 0.0f ? 1.0f / q : 0.0f;
        }
    }

    // Vertex colours.
    if (P.flat)
    {
        // flatColour holds red, green, blue and alpha, followed by the specular red, green and
        // blue, while argb takes alpha first.
        const u32 c = argb(toByte(P.flatColour[3]), toByte(P.flatColour[0]),
                           toByte(P.flatColour[1]), toByte(P.flatColour[2]));
        const u32 sc =
            argb(0, toByte(P.flatColour[4]), toByte(P.flatColour[5]), toByte(P.flatColour[6]));
        for (int i = 0; i < n4; ++i)
        {
            diffuse[i] = c;
            spec[i] = sc;
        }
    }
    else
    {
        float c0[7];
        // Attributes 4 to 6 are the specular colour, left out if neither a stage nor the final sum
        // reads it.
        const int count = needSpecular_ ? 7 : 4;
        for (int k = 0; k < count; ++k)
            c0[k] = P.a[k] + P.dadx[k] * fx + P.dady[k] * fy;
        // Four pixels at a time: (value + step * i) * w, limited to 0-255
        // and rounded, as toByte does.
        const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
        const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        for (int i = 0; i < n; i += 4)
        {
            const __m128 t = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lane);
            const __m128 m = P.perspective ? _mm_loadu_ps(w + i) : _mm_set1_ps(1.0f);
            __m128i ch[4];
            for (int k = 0; k < 4; ++k)
            {
                __m128 c = _mm_mul_ps(
                    _mm_add_ps(_mm_set1_ps(c0[k]), _mm_mul_ps(_mm_set1_ps(P.dadx[k]), t)), m);
                // The maximum with zero comes first, so a NaN becomes 0 here as well.
                c = _mm_min_ps(_mm_max_ps(c, zero), top);
                ch[k] = _mm_cvttps_epi32(_mm_add_ps(c, half));
            }
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(diffuse + i),
                _mm_or_si128(_mm_or_si128(_mm_slli_epi32(ch[3], 24), _mm_slli_epi32(ch[0], 16)),
                             _mm_or_si128(_mm_slli_epi32(ch[1], 8), ch[2])));
        }
        if (needSpecular_)
            for (int i = 0; i < n4; ++i)
            {
                // The specular colour has no alpha of its own; its alpha byte is 0.
                const float fi = static_cast<float>(i);
                const float m = P.perspective ? w[i] : 1.0f;
                spec[i] = argb(0, toByte((c0[4] + P.dadx[4] * fi) * m),
                               toByte((c0[5] + P.dadx[5] * fi) * m),
                               toByte((c0[6] + P.dadx[6] * fi) * m));
            }
    }

    if (shader_)
    {
        // Samples of the stages the shader reads; a stage without a texture
        // reads opaque white.
        for (int s = 0; s < 4; ++s)
        {
            // A register that the shader does not sample stays zero, as the inputs are cleared
            // once before the loop.
            if (!program_.samples[s]) continue;
            if (stages_[s].sampler >= 0)
                sampleStage(s, P, y, x, n, w, mask, tex[s]);
            else
                for (int i = 0; i < n; ++i)
                    tex[s][i] = 0xffffffffu;
        }
        // Splits an ARGB value into floats from 0 to 1 in the order red, green, blue, alpha that
        // the shader inputs use.
        auto unpack = [](u32 c, float* f)
        {
            f[0] = static_cast<float>(channel(c, 16)) / 255.0f;
            f[1] = static_cast<float>(channel(c, 8)) / 255.0f;
            f[2] = static_cast<float>(channel(c, 0)) / 255.0f;
            f[3] = static_cast<float>(channel(c, 24)) / 255.0f;
        };
        ShaderInputs in{};
        in.c = &constants_;
        for (int i = 0; i < n; ++i)
        {
            // The shader runs for one pixel at a time, so dead ones are skipped; their entries in
            // current stay unset.
            if (!mask[i]) continue;
            unpack(diffuse[i], in.v[0]);
            // For smooth primitives spec is filled only if needSpecular_ is set, hence the zero.
            unpack(needSpecular_ ? spec[i] : 0u, in.v[1]);
            for (int s = 0; s < 4; ++s)
                if (program_.samples[s]) unpack(tex[s][i], in.t[s]);
            float out[4];
            runPixelShader(program_, in, out);
            // toByte limits results outside 0-1, which a shader can produce.
            current[i] = argb(toByte(out[3] * 255.0f), toByte(out[0] * 255.0f),
                              toByte(out[1] * 255.0f), toByte(out[2] * 255.0f));
        }
    }
    else
    {
        // Texture stages.
        std::memcpy(current, diffuse, sizeof(u32) * std::size_t(n4));
        // temp starts at zero and is cleared only if some stage writes to it; otherwise a TEMP
        // argument reads the current colour instead.
        const bool needTemp = needTemp_;
        if (needTemp) std::memset(temp, 0, sizeof(u32) * std::size_t(n4));
        for (int i = 0; i < n4; ++i)
            tfactor[i] = tfactor_;
        if (needWhite_)
            for (int i = 0; i < n4; ++i)
                white[i] = 0xffffffffu;

        for (int s = 0; s < stageCount_; ++s)
        {
            const StageSetup& st = stages_[s];
            // Stays in place for a stage without a usable texture. The array is filled if
            // needWhite_ is set, which setupGeneral does for the stages that would read it.
            const u32* texArr = white;
            if (st.sampler >= 0)
            {
                sampleStage(s, P, y, x, n, w, mask, tex[s]);
                texArr = tex[s];
            }
            if (stageLanes_[s].lanes)
            {
                // Listed in the order of the argument selectors: diffuse, current, texture,
                // texture factor, specular, temp. Selectors 6 and 7 have no meaning of their own
                // and read current, as the default case below does.
                const u32* inputs[8] = {diffuse, current, texArr, tfactor,
                                        spec,    needTemp ? temp : current, current, current};
                runStageLanes(s, n, inputs, current, temp);
                continue;
            }
            auto select = [&](DWORD arg) -> const u32*
            {
                switch (arg & D3DTA_SELECTMASK)
                {
                    case D3DTA_DIFFUSE:
                        return diffuse;
                    case D3DTA_CURRENT:
                        return current;
                    case D3DTA_TEXTURE:
                        return texArr;
                    case D3DTA_TFACTOR:
                        return tfactor;
                    case D3DTA_SPECULAR:
                        return spec;
                    case D3DTA_TEMP:
                        return needTemp ? temp : current;
                    default:
                        return current;
                }
            };
            // An operation has three arguments at most, so three scratch arrays are enough.
            int modUsed = 0;
            auto argument = [&](DWORD arg) -> const u32*
            {
                const u32* src = select(arg);
                // Without modifiers the input array itself is returned, so nothing is copied and
                // nothing may write through the pointer.
                if (!(arg & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE))) return src;
                u32* dst = mod[modUsed++];
                for (int i = 0; i < n; ++i)
                {
                    u32 v = src[i];
                    // Replication comes before the complement, so the two together give 255 minus
                    // alpha in each channel.
                    if (arg & D3DTA_ALPHAREPLICATE) v = (v >> 24) * 0x01010101u;
                    if (arg & D3DTA_COMPLEMENT) v = ~v;
                    dst[i] = v;
                }
                return dst;
            };
            auto blendSource = [&](DWORD op) -> const u32*
            {
                switch (op)
                {
                    case D3DTOP_BLENDDIFFUSEALPHA:
                        return diffuse;
                    case D3DTOP_BLENDTEXTUREALPHA:
                    case D3DTOP_BLENDTEXTUREALPHAPM:
                        return texArr;
                    case D3DTOP_BLENDFACTORALPHA:
                        return tfactor;
                    default:
                        return current;
                }
            };

            // The colour and the alpha both read the stage's inputs.
            StageArgs ca{};
            ca.a0 = argument(st.colorArg0);
            ca.a1 = argument(st.colorArg1);
            ca.a2 = argument(st.colorArg2);
            ca.blend = blendSource(st.colorOp);
            u32* dest = st.toTemp ? temp : current;
            // The result is collected apart from current, because the alpha operation below still
            // has to read the values from before this stage.
            std::memcpy(result, current, sizeof(u32) * std::size_t(n));
            pickLoop<ColourPick>(st.colorOp)(n, ca, result);
            // DOTPRODUCT3 has already written alpha with the colour, so the stage's alpha
            // operation is not run.
            if (st.colorOp != D3DTOP_DOTPRODUCT3)
            {
                if (st.alphaOp == D3DTOP_DISABLE || st.alphaOp == 0)
                {
                    // Alpha passes through: the current alpha stays.
                    for (int i = 0; i < n; ++i)
                        result[i] = (result[i] & 0x00ffffffu) | (current[i] & 0xff000000u);
                }
                else
                {
                    // The scratch arrays can be used again, since the colour loop has finished
                    // reading them.
                    modUsed = 0;
                    StageArgs aa{};
                    aa.a0 = argument(st.alphaArg0);
                    aa.a1 = argument(st.alphaArg1);
                    aa.a2 = argument(st.alphaArg2);
                    aa.blend = blendSource(st.alphaOp);
                    pickLoop<AlphaPick>(st.alphaOp)(n, aa, result);
                }
            }
            std::memcpy(dest, result, sizeof(u32) * std::size_t(n));
        }
    }

    if (specular)
        for (int i = 0; i < n; i += 4)
        {
            // The specular colour is added; alpha is kept.
            const lanes::V16 c = lanes::load(current + i);
            // The alpha lanes of the specular colour are cleared before the sum, and the select
            // then takes alpha from c unchanged.
            const lanes::V16 sum = lanes::min255(c + (lanes::load(spec + i) & ~lanes::kAlphaLanes));
            lanes::store(current + i, lanes::select(lanes::kAlphaLanes, c, sum));
        }

    if (fog != 0)
    {
        // The fog colour replaces the colour by 1 - f; alpha is kept.
        const float fx = static_cast<float>(x) - P.refX, fy = static_cast<float>(y) - P.refY;
        // f0 is the vertex fog value at the block's first pixel; fogFactorAt uses it for vertex
        // fog and q0 for table fog.
        const float f0 = P.a[kAttrFog] + P.dadx[kAttrFog] * fx + P.dady[kAttrFog] * fy;
        const float q0 = P.q + P.dqdx * fx + P.dqdy * fy;
        alignas(32) u32 factor[kPixelBlock];
        for (int i = 0; i < n; ++i)
        {
            // A call for each pixel and not for a group, because the table modes need exp. w[i] is
            // passed by reference and is read for perspective primitives alone.
            factor[i] = fogFactorAt(P, f0, q0, static_cast<float>(i), w[i]);
        }
        // Fills the tail of the last group, which the lanes below load whole.
        for (int i = n; i < n4; ++i)
            factor[i] = 0;
        const lanes::V16 fogLanes = lanes::unpack(lanes::V32{} + fogColour_);
        for (int i = 0; i < n; i += 4)
        {
            const lanes::V16 c = lanes::load(current + i), f8 = lanes::load(factor + i);
            // The factor weighs the pixel and 255 minus it the fog colour, so a lane is at most
            // 255 * 255, the range that div255 is exact for.
            const lanes::V16 mixed = lanes::div255(c * f8 + fogLanes * (255 - f8));
            lanes::store(current + i, lanes::select(lanes::kAlphaLanes, c, mixed));
        }
    }

    // Specular and fog leave alpha alone, so this tests the alpha that the stages or the shader
    // produced.
    if (alphaTest_)
    {
        alignas(32) u32 alpha[kPixelBlock];
        alignas(32) u32 ref[kPixelBlock];
        for (int i = 0; i < n; ++i)
        {
            alpha[i] = current[i] >> 24;
            ref[i] = u32(alphaRef_);
        }
        compareBlock(alphaFunc_, n, alpha, ref, mask);
    }

    // The depth test has passed already, but the write waits until here so that pixels rejected by
    // the alpha test do not enter the depth buffer.
    if (depthWrite_ && depthBpp_ == 4)
    {
        const u32 dmask = depthShift_ >= 32 ? 0 : (depthMax_ << depthShift_);
        for (int i = 0; i < n; ++i)
        {
            if (!mask[i]) continue;
            BYTE* p = drow + i * 4;
            u32 stored;
            std::memcpy(&stored, p, 4);
            // Only the depth field is replaced; the bits outside dmask, such as stencil, are
            // written back.
            stored = (stored & ~dmask) | (depthNew[i] << depthShift_);
            std::memcpy(p, &stored, 4);
        }
    }
    else if (depthWrite_)
        for (int i = 0; i < n; ++i)
        {
            if (!mask[i]) continue;
            BYTE* p = drow + i * depthBpp_;
            // Read again here, since depthOld holds just the depth field and the other bits have
            // to survive.
            const u32 stored = loadDepth(p, depthBpp_);
            const u32 dmask = depthShift_ >= 32 ? 0 : (depthMax_ << depthShift_);
            storeDepth(p, depthBpp_, (stored & ~dmask) | (depthNew[i] << depthShift_));
        }

    BYTE* row = target_ + std::ptrdiff_t(y) * targetPitch_ + std::ptrdiff_t(x) * targetBpp_;
    const bool fast32 = targetFormat_ == D3DFMT_A8R8G8B8 || targetFormat_ == D3DFMT_X8R8G8B8;
    const u32 xMask = targetFormat_ == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
    if (fast32)
    {
        // The kind of blend is chosen once for the block. writeRow32 gets the lane factors, in
        // which the BOTH values are already resolved.
        if (!blend_)
            writeRow32<0>(row, n, mask, current, xMask, writeMask_, laneSrcBlend_, laneDstBlend_, blendOp_);
        else if (srcBlend_ == D3DBLEND_SRCALPHA && dstBlend_ == D3DBLEND_INVSRCALPHA &&
                 blendOp_ == D3DBLENDOP_ADD)
            writeRow32<1>(row, n, mask, current, xMask, writeMask_, laneSrcBlend_, laneDstBlend_, blendOp_);
        else
            writeRow32<2>(row, n, mask, current, xMask, writeMask_, laneSrcBlend_, laneDstBlend_, blendOp_);
    }
    else
        for (int i = 0; i < n; ++i)
        {
            // Targets of other formats are converted to ARGB, blended in 8 bits a channel and
            // packed again, one pixel at a time.
            if (!mask[i]) continue;
            BYTE* p = row + i * targetBpp_;
            const u32 dst = toArgb(unpackColour(targetFormat_, loadPixel(p, UINT(targetBpp_))));
            u32 out =
                blend_ ? blendPixel(srcBlend_, dstBlend_, blendOp_, current[i], dst) : current[i];
            // The write mask is in ARGB order, so it has to be applied before the pixel is packed
            // into the target's own layout.
            out = (out & writeMask_) | (dst & ~writeMask_);
            storePixel(p, UINT(targetBpp_), packColour(targetFormat_, fromArgb(out)));
        }
}

// --- The general path in one pass ---------------------------------------------
//
// What shadeBlock does, group by group of four pixels, with the same
// arithmetic (the values of each step are the ones shadeBlock computes for
// the block starting at x), for the draws lanePath_ admits.

void PixelPipeline::shadeLanes(const PrimitivePlanes& P, const RowSpan* rows, int count)
{
    shadeLanesBody(P, rows, count);
}

// The same body compiled for AVX2. shadeSpans calls it only when laneAvx2_ says that the processor
// and the limit allow it.
[[gnu::target("avx2")]] void PixelPipeline::shadeLanesAvx2(const PrimitivePlanes& P,
                                                           const RowSpan* rows, int count)
{
    shadeLanesBody(P, rows, count);
}

[[gnu::always_inline]] inline void PixelPipeline::shadeLanesBody(const PrimitivePlanes& P,
                                                                 const RowSpan* rows, int count)
{
    using namespace lanes;
    const __m128 lane = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const V32 laneIndex = {0, 1, 2, 3};
    // What does not change over the primitive.
    struct Coords
    {
        float u0, v0, dudx, dvdx;
        __m128 su, sv, shift;
        const SamplerLevel* level;
        bool linear, opaque;
        int same;
    };
    // Entries of stages without a sampler stay unset, and the code below checks the sampler before
    // using one.
    Coords tc[kMaxStages];
    for (int s = 0; s < stageCount_; ++s)
    {
        if (stages_[s].sampler < 0) continue;
        const Sampler& sm = samplers_[s];
        const int au = kAttrTex + 2 * s, av = au + 1;
        Coords& c = tc[s];
        c.dudx = P.dadx[au];
        c.dvdx = P.dadx[av];
        c.level = &sm.level[sm.baseLevel];
        c.linear = sm.magFilter == D3DTEXF_LINEAR;
        c.opaque = sm.format == D3DFMT_X8R8G8B8;
        // The scale turns coordinates into 1/256 texels for the linear filter and whole texels for
        // the point filter, as sampleBlock does.
        c.su = _mm_set1_ps(static_cast<float>(c.linear ? c.level->width * 256 : c.level->width));
        c.sv = _mm_set1_ps(static_cast<float>(c.linear ? c.level->height * 256 : c.level->height));
        c.shift = _mm_set1_ps(c.linear ? 128.0f : 0.0f);
        // A stage that samples the same level with the same filter at the
        // same coordinates as an earlier one reads that one's samples.
        c.same = -1;
        // Compares the level, the filter, the alpha handling and the six plane values exactly, so
        // reuse cannot change a pixel. The earlier stage may itself be reusing another one, as
        // samples[] is filled either way.
        for (int e = 0; e < s && c.same < 0; ++e)
        {
            const int eu = kAttrTex + 2 * e, ev = eu + 1;
            if (stages_[e].sampler >= 0 && tc[e].level->bits == c.level->bits &&
                tc[e].level->pitch == c.level->pitch && tc[e].level->width == c.level->width &&
                tc[e].level->height == c.level->height && tc[e].linear == c.linear &&
                tc[e].opaque == c.opaque && P.a[eu] == P.a[au] && P.dadx[eu] == P.dadx[au] &&
                P.dady[eu] == P.dady[au] && P.a[ev] == P.a[av] && P.dadx[ev] == P.dadx[av] &&
                P.dady[ev] == P.dady[av])
                c.same = e;
        }
    }
    V32 flatDiffuse{}, flatSpecular{};
    // Flat colours are the same for the whole primitive, so they are packed once; adding the
    // scalar to a zero vector spreads it over the four pixels.
    if (P.flat)
    {
        flatDiffuse += argb(toByte(P.flatColour[3]), toByte(P.flatColour[0]),
                            toByte(P.flatColour[1]), toByte(P.flatColour[2]));
        flatSpecular +=
            argb(0, toByte(P.flatColour[4]), toByte(P.flatColour[5]), toByte(P.flatColour[6]));
    }
    const V16 fogLanes = unpack(V32{} + fogColour_);
    const V16 factorLanes = unpack(V32{} + tfactor_);
    const V16 whiteLanes = V16{} + 255;
    const u32 xMask = targetFormat_ == D3DFMT_X8R8G8B8 ? 0xff000000u : 0u;
    const u32 dmask = depthShift_ >= 32 ? 0 : (depthMax_ << depthShift_);

    // Rows are cut into blocks at the same places as for shadeBlock. The plane values are taken
    // anew at each block's start, so equal starts give equal rounding.
    for (int r = 0; r < count; ++r)
        for (int x = rows[r].x0; x < rows[r].x1; x += kPixelBlock)
        {
            const int y = rows[r].y;
            const int n = std::min(kPixelBlock, rows[r].x1 - x);
            // The values at the block's first pixel, as shadeBlock has them.
            const float fx = static_cast<float>(x) - P.refX, fy = static_cast<float>(y) - P.refY;
            BYTE* drow =
                depth_ ? depth_ + std::ptrdiff_t(y) * depthPitch_ + std::ptrdiff_t(x) * 4 : nullptr;
            BYTE* row = target_ + std::ptrdiff_t(y) * targetPitch_ + std::ptrdiff_t(x) * 4;
            const float zRow = P.z + P.dzdy * fy;
            const float q0 = P.q + P.dqdx * fx + P.dqdy * fy;
            float c0[7];
            if (!P.flat)
            {
                const int channels = needSpecular_ ? 7 : 4;
                // For a flat primitive c0 stays unset, because its colours do not come from the
                // planes.
                for (int k = 0; k < channels; ++k)
                    c0[k] = P.a[k] + P.dadx[k] * fx + P.dady[k] * fy;
            }
            for (int s = 0; s < stageCount_; ++s)
            {
                if (stages_[s].sampler < 0) continue;
                const int au = kAttrTex + 2 * s, av = au + 1;
                // As in sampleBlock, still multiplied by q when the primitive has perspective.
                tc[s].u0 = P.a[au] + P.dadx[au] * fx + P.dady[au] * fy;
                tc[s].v0 = P.a[av] + P.dadx[av] * fx + P.dady[av] * fy;
            }
            const float f0 =
                fog == 1 ? P.a[kAttrFog] + P.dadx[kAttrFog] * fx + P.dady[kAttrFog] * fy : 0.0f;
            for (int i = 0; i < n; i += 4)
            {
                const int m = std::min(4, n - i);
                // Lanes past the end of the span are dead from the start: with m = 3 the
                // comparison gives three lanes of ones and one of zero.
                V32 live = (V32)(laneIndex < u32(m));
                const __m128 t = _mm_add_ps(_mm_set1_ps(static_cast<float>(i)), lane);

                V32 depthNew{};
                if (depthTest_)
                {
                    const __m128 zr = _mm_set1_ps(zRow), dz = _mm_set1_ps(P.dzdx);
                    const __m128 px = _mm_add_ps(_mm_set1_ps(static_cast<float>(x + i)), lane);
                    const __m128i dn = depthLanes(zr, dz, _mm_set1_ps(P.refX), px,
                                                  _mm_set1_pd(depthScale_));
                    std::memcpy(&depthNew, &dn, 16);
                    // Only m pixels are loaded and the other lanes read 0; whatever they compare
                    // to, they are dead already.
                    const V32 stored = loadLanes(drow + 4 * i, m);
                    live &= compareLanes(depthFunc_, depthNew, (stored >> depthShift_) & depthMax_);
                    // The mask collects one bit for each of 16 bytes, so 0 means that no pixel is
                    // live and the sampling can be skipped.
                    if (_mm_movemask_epi8(reinterpret_cast<__m128i&>(live)) == 0) continue;
                }

                // w = 1/q per pixel.
                __m128 w = _mm_set1_ps(1.0f);
                if (P.perspective)
                {
                    const __m128 q =
                        _mm_add_ps(_mm_set1_ps(q0), _mm_mul_ps(_mm_set1_ps(P.dqdx), t));
                    // Where q is zero the comparison clears the infinite quotient, giving w = 0 as
                    // in shadeBlock.
                    w = _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), q),
                                   _mm_cmpneq_ps(q, _mm_setzero_ps()));
                }

                // Vertex colours: (value + step * i) * w, limited to 0-255 and
                // rounded, as toByte does.
                V16 in[8];
                if (P.flat)
                {
                    in[D3DTA_DIFFUSE] = unpack(flatDiffuse);
                    in[D3DTA_SPECULAR] = unpack(flatSpecular);
                }
                else
                {
                    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f),
                                 half = _mm_set1_ps(0.5f);
                    // One attribute for the four pixels: interpolated, multiplied by w, limited to
                    // 0-255 and rounded. w is 1 without perspective, so the same code serves both.
                    auto channelLanes = [&](int k)
                    {
                        __m128 c = _mm_mul_ps(
                            _mm_add_ps(_mm_set1_ps(c0[k]), _mm_mul_ps(_mm_set1_ps(P.dadx[k]), t)),
                            w);
                        c = _mm_min_ps(_mm_max_ps(c, zero), top);
                        return _mm_cvttps_epi32(_mm_add_ps(c, half));
                    };
                    const __m128i d = _mm_or_si128(
                        _mm_or_si128(_mm_slli_epi32(channelLanes(3), 24),
                                     _mm_slli_epi32(channelLanes(0), 16)),
                        _mm_or_si128(_mm_slli_epi32(channelLanes(1), 8), channelLanes(2)));
                    V32 dv;
                    std::memcpy(&dv, &d, 16);
                    in[D3DTA_DIFFUSE] = unpack(dv);
                    // Set even when nothing needs it, so that the input array holds no undefined
                    // vector.
                    in[D3DTA_SPECULAR] = V16{};
                    if (needSpecular_)
                    {
                        const __m128i sp = _mm_or_si128(
                            _mm_slli_epi32(channelLanes(4), 16),
                            _mm_or_si128(_mm_slli_epi32(channelLanes(5), 8), channelLanes(6)));
                        V32 sv;
                        std::memcpy(&sv, &sp, 16);
                        in[D3DTA_SPECULAR] = unpack(sv);
                    }
                }
                in[D3DTA_TFACTOR] = factorLanes;
                // The diffuse colour is what CURRENT reads in the first stage, and it is the
                // result if there are no stages.
                V16 current = in[D3DTA_DIFFUSE];
                V16 samples[kMaxStages];
                V16 temp{};

                // Texture stages.
                for (int s = 0; s < stageCount_; ++s)
                {
                    const StageSetup& st = stages_[s];
                    // White stays in place when the stage has no usable texture.
                    in[D3DTA_TEXTURE] = whiteLanes;
                    if (st.sampler >= 0 && tc[s].same >= 0)
                    {
                        in[D3DTA_TEXTURE] = samples[tc[s].same];
                    }
                    else if (st.sampler >= 0)
                    {
                        const Coords& c = tc[s];
                        __m128 u =
                            _mm_add_ps(_mm_set1_ps(c.u0), _mm_mul_ps(_mm_set1_ps(c.dudx), t));
                        __m128 v =
                            _mm_add_ps(_mm_set1_ps(c.v0), _mm_mul_ps(_mm_set1_ps(c.dvdx), t));
                        // Multiplying by w undoes the factor q, which makes the coordinates
                        // correct in perspective.
                        if (P.perspective)
                        {
                            u = _mm_mul_ps(u, w);
                            v = _mm_mul_ps(v, w);
                        }
                        alignas(16) std::int32_t tu[4], tv[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(tu),
                                        floorLanes(_mm_sub_ps(_mm_mul_ps(u, c.su), c.shift)));
                        _mm_store_si128(reinterpret_cast<__m128i*>(tv),
                                        floorLanes(_mm_sub_ps(_mm_mul_ps(v, c.sv), c.shift)));
                        if (c.linear)
                            in[D3DTA_TEXTURE] = c.opaque ? (V16)bilinear4<1>(*c.level, tu, tv)
                                                         : (V16)bilinear4<0>(*c.level, tu, tv);
                        else
                            in[D3DTA_TEXTURE] = c.opaque ? (V16)point4<1>(*c.level, tu, tv)
                                                         : (V16)point4<0>(*c.level, tu, tv);
                    }
                    // Stored whether sampled, reused or white, so that a later stage can refer to
                    // this one.
                    samples[s] = in[D3DTA_TEXTURE];
                    in[D3DTA_CURRENT] = current;
                    // The same rule as in shadeBlock: without a stage that writes temp, TEMP reads
                    // the current colour.
                    in[D3DTA_TEMP] = needTemp_ ? temp : current;
                    in[6] = in[7] = current;
                    const V16 result = stageGroup(st, stageLanes_[s], in);
                    // A result sent to temp leaves current as it was for the next stage.
                    if (st.toTemp)
                        temp = result;
                    else
                        current = result;
                }

                if (specular)
                    current = select(kAlphaLanes, current,
                                     min255(current + (in[D3DTA_SPECULAR] & ~kAlphaLanes)));

                if (fog != 0)
                {
                    // Lanes past the span keep the factor 0; they are dead and are not written.
                    V32 factor{};
                    alignas(16) float wl[4];
                    _mm_store_ps(wl, w);
                    for (int j = 0; j < m; ++j)
                        factor[j] = fogFactorAt(P, f0, q0, static_cast<float>(i + j), wl[j]);
                    const V16 f8 = unpack(factor);
                    current =
                        select(kAlphaLanes, current, div255(current * f8 + fogLanes * (255 - f8)));
                }

                const V32 colour = pack(current);
                if (alphaTest_)
                {
                    // Applied to live before the depth write below, so a rejected pixel leaves
                    // depth and colour as they were.
                    live &= compareLanes(alphaFunc_, colour >> 24, V32{} + u32(alphaRef_));
                    if (_mm_movemask_epi8(reinterpret_cast<__m128i&>(live)) == 0) continue;
                }

                if (depthWrite_)
                    for (int j = 0; j < m; ++j)
                    {
                        // Written pixel by pixel, so that the depth of dead pixels is not touched.
                        // The value is read again for its bits outside dmask.
                        if (!live[j]) continue;
                        BYTE* p = drow + 4 * (i + j);
                        u32 stored;
                        std::memcpy(&stored, p, 4);
                        stored = (stored & ~dmask) | (depthNew[j] << depthShift_);
                        std::memcpy(p, &stored, 4);
                    }

                // The write, as writeRow32.
                BYTE* p = row + 4 * i;
                V32 dst{};
                // The target is read only if something of it can reach the result: with a blend,
                // or with a write mask that keeps some channels.
                if (laneBlend_ != 0 || writeMask_ != 0xffffffffu) dst = loadLanes(p, m) | xMask;
                V32 out = colour;
                if (laneBlend_ == 1)
                {
                    // current still holds the colour as lanes, so the alpha can be taken from it
                    // without unpacking colour again.
                    const V16 a = alphas(current);
                    out = pack(min255(lanes::mul8(current, a) + lanes::mul8(unpack(dst), 255 - a)));
                }
                else if (laneBlend_ == 2)
                {
                    out = pack(
                        lanes::blend(laneSrcBlend_, laneDstBlend_, blendOp_, current, unpack(dst)));
                }
                out = ((out & writeMask_) | (dst & ~writeMask_)) | xMask;
                // 0xffff means that the 16 bytes of the mask are set, hence four live pixels and a
                // single store. Otherwise the live pixels are written singly and the others are
                // left alone.
                if (m == 4 && _mm_movemask_epi8(reinterpret_cast<__m128i&>(live)) == 0xffff)
                    std::memcpy(p, &out, 16);
                else
                    for (int j = 0; j < m; ++j)
                        if (live[j])
                        {
                            const u32 c = out[j];
                            std::memcpy(p + 4 * j, &c, 4);
                        }
            }
        }
}

} // namespace d3d8
