/*
 * Turns little-endian byte streams of vertex indices and 8-byte triangles into the engine's 16-bit
 * arrays, and gathers what a caller needs for range checks in the same pass. Indices are tested
 * here against a limit, while the triangle routines only return the largest vertex and material
 * index and leave the comparison to the caller. With SSE2 on a little-endian host the work goes
 * through vector loops with a scalar tail; otherwise plain loops assemble each value byte by byte.
 * No state is kept between calls.
 */
#include "engine/world/rpbulkdecode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The vector decoders use the input bytes as they lie in memory, which gives the right values only
// when the host shares the stream's byte order.
constexpr bool littleEndian = std::endian::native == std::endian::little;

RwUInt32 loadLE32(const RwUInt8* b)
{
    // The top byte is widened to unsigned first, because shifting a promoted int by 24 could reach
    // its sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<RwUInt32>(b[3]) << 24);
}

RwUInt16 loadLE16(const RwUInt8* b)
{
    return static_cast<RwUInt16>(b[0] | (b[1] << 8));
}

void fold(RwTriangleMaxima& m, const RwTriangle& t)
{
    m.vertex = std::max({m.vertex, t.vertIndex[0], t.vertIndex[1], t.vertIndex[2]});
    m.material = std::max(m.material, t.matIndex);
}

#if defined(__SSE2__)
// Unsigned 16-bit maxima through the signed instruction: every lane is kept
// with its top bit flipped.
const __m128i flip16 = _mm_set1_epi16(static_cast<short>(0x8000));

RwTriangleMaxima reduce(__m128i flippedMax)
{
    alignas(16) RwUInt16 lanes[8];
    // The second flip undoes the first, so the lanes hold true unsigned values again; an
    // accumulator that saw no triangle reads as 0.
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(flippedMax, flip16));
    // Two triangles per vector: lanes 0-2 and 4-6 are vertices, 3 and 7
    // materials.
    return RwTriangleMaxima{std::max({lanes[0], lanes[1], lanes[2], lanes[4], lanes[5], lanes[6]}),
                            std::max(lanes[3], lanes[7])};
}

// Copies `count` triangles of 8 bytes, swapping the 16-bit halves of every
// 32-bit word when `swapHalves`, and returns the maxima.
template <bool swapHalves, bool store = true>
RwTriangleMaxima copyTriangles(const RwUInt8* in, RwTriangle* out, RwUInt32 count)
{
    // Flipped zero is the lowest signed value, so the first real lane always replaces or equals
    // it.
    __m128i acc0 = _mm_xor_si128(_mm_setzero_si128(), flip16);
    __m128i acc1 = acc0;
    // Only measured: the stores are never made, so `dst` need not be real.
    auto* dst = store ? reinterpret_cast<RwUInt8*>(out) : const_cast<RwUInt8*>(in);
    RwUInt32 t = 0;
    auto one = [&](const RwUInt8* from, RwUInt8* to, __m128i& acc)
    {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if constexpr (swapHalves) x = _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
        if constexpr (store) _mm_storeu_si128(reinterpret_cast<__m128i*>(to), x);
        acc = _mm_max_epi16(acc, _mm_xor_si128(x, flip16));
    };
    for (; t + 4 <= count; t += 4)
    {
        one(in + 8 * t, dst + 8 * t, acc0);
        one(in + 8 * t + 16, dst + 8 * t + 16, acc1);
    }
    // At most three triangles remain here, so one pair step is enough. With a count of 7 the loop
    // takes four, this step two and the scalar tail one.
    if (t + 2 <= count)
    {
        one(in + 8 * t, dst + 8 * t, acc0);
        t += 2;
    }
    RwTriangleMaxima m = reduce(_mm_max_epi16(acc0, acc1));
    for (; t < count; ++t)
    {
        RwTriangle local;
        // Only the chosen operand is evaluated, so a null output is not indexed when measuring.
        RwTriangle& tri = store ? out[t] : local;
        if constexpr (swapHalves)
        {
            // The first index of each pair sits in the high half of its word: words 0x00010002 and
            // 0x00030004 give vertices 1, 2, 3 and material 4.
            const RwUInt32 first = loadLE32(in + 8 * t), second = loadLE32(in + 8 * t + 4);
            tri = RwTriangle{{static_cast<RwUInt16>(first >> 16), static_cast<RwUInt16>(first),
                              static_cast<RwUInt16>(second >> 16)},
                             static_cast<RwUInt16>(second)};
        }
        else
            std::memcpy(&tri, in + 8 * t, 8);
        fold(m, tri);
    }
    return m;
}
#endif
} // namespace

// Returns true only if every index is below the limit; no indices pass even with a limit of 0.
// Output is written before the verdict is known, so after false its contents must not be used.
// Stored values keep only the low 16 bits, so they equal the input only for indices up to 65535.
bool _rwDecodeIndices(const RwUInt8* in, RwUInt16* out, RwUInt32 count, RwUInt32 limit)
{
    if (count == 0) return true;
    // Must come before the vector loop, where limit - 1 would wrap to 0xFFFFFFFF and let every
    // index through.
    if (limit == 0) return false;
    RwUInt32 i = 0;
#if defined(__SSE2__)
    if constexpr (littleEndian)
    {
        // Unsigned comparison through the signed one, both sides biased.
        const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
        // For a limit of 100 this holds 0x80000063: index 99 biases to the same value and passes,
        // while 0xFFFFFFFF biases to 0x7FFFFFFF, compares greater and is caught.
        const __m128i highest = _mm_set1_epi32(static_cast<int>((limit - 1) ^ 0x80000000u));
        __m128i bad = _mm_setzero_si128();
        for (; i + 8 <= count; i += 8)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i + 16));
            bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_xor_si128(a, bias), highest));
            bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_xor_si128(b, bias), highest));
            // Low halves sign-extended, so that the saturating pack keeps them.
            const __m128i la = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            const __m128i lb = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(la, lb));
        }
        // Failures from the vector loop are tested here, since the tail below tracks only its own
        // indices.
        if (_mm_movemask_epi8(bad) != 0) return false;
    }
#endif
    RwUInt32 highest = 0;
    for (; i < count; ++i)
    {
        const RwUInt32 index = loadLE32(in + 4 * i);
        highest = std::max(highest, index);
        out[i] = static_cast<RwUInt16>(index);
    }
    return highest < limit;
}

// An empty run returns maxima of 0, the same as triangles that use only index 0, so a caller must
// look at the count to tell them apart.
RwTriangleMaxima _rwDecodeGeometryTriangles(const RwUInt8* in, RwTriangle* out, RwUInt32 count)
{
#if defined(__SSE2__)
    if constexpr (littleEndian) return copyTriangles<true>(in, out, count);
#endif
    RwTriangleMaxima m{0, 0};
    for (RwUInt32 t = 0; t < count; ++t)
    {
        const RwUInt32 first = loadLE32(in + 8 * t), second = loadLE32(in + 8 * t + 4);
        out[t] = RwTriangle{{static_cast<RwUInt16>(first >> 16), static_cast<RwUInt16>(first),
                             static_cast<RwUInt16>(second >> 16)},
                            static_cast<RwUInt16>(second)};
        fold(m, out[t]);
    }
    return m;
}

RwTriangleMaxima _rwDecodeSectorTriangles(const RwUInt8* in, RwTriangle* out, RwUInt32 count)
{
#if defined(__SSE2__)
    // Here the stream's field order already matches the triangle's, so no halves are swapped.
    if constexpr (littleEndian) return copyTriangles<false>(in, out, count);
#endif
    RwTriangleMaxima m{0, 0};
    for (RwUInt32 t = 0; t < count; ++t)
    {
        const RwUInt8* b = in + 8 * t;
        out[t] = RwTriangle{{loadLE16(b), loadLE16(b + 2), loadLE16(b + 4)}, loadLE16(b + 6)};
        fold(m, out[t]);
    }
    return m;
}

RwTriangleMaxima _rwTriangleMaxima(const RwTriangle* triangles, RwUInt32 count)
{
#if defined(__SSE2__)
    // The triangles are already in host order, so this path needs no byte-order test.
    return copyTriangles<false, false>(reinterpret_cast<const RwUInt8*>(triangles), nullptr, count);
#endif
    RwTriangleMaxima m{0, 0};
    for (RwUInt32 t = 0; t < count; ++t)
        fold(m, triangles[t]);
    return m;
}
