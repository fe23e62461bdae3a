#include "platform/d3d8/d3d8fastspan.h"

#include "platform/d3d8/d3d8pixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace d3d8
{

namespace
{

using u32 = std::uint32_t;

// Every helper is compiled for AVX2 and inlined into the kernel, which only
// runs where the processor has it. No fused multiply-add: each lane must
// round as the four-pixel path does.
#define POMEL_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

POMEL_AVX2 __m256i lanes8()
{
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}

// floor of eight floats as ints, limited first so that NaN and huge values
// convert safely (as floorLanes).
POMEL_AVX2 __m256i floor8(__m256 t)
{
    t = _mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(-1.0e9f)), _mm256_set1_ps(1.0e9f));
    const __m256i i = _mm256_cvttps_epi32(t);
    return _mm256_add_epi32(
        i, _mm256_castps_si256(_mm256_cmp_ps(t, _mm256_cvtepi32_ps(i), _CMP_LT_OS)));
}

// The unsigned comparisons of the tests, for values below 2^31.
POMEL_AVX2 __m256i compare8(DWORD func, __m256i value, __m256i reference)
{
    switch (func)
    {
        case D3DCMP_NEVER:
            return _mm256_setzero_si256();
        case D3DCMP_LESS:
            return _mm256_cmpgt_epi32(reference, value);
        case D3DCMP_EQUAL:
            return _mm256_cmpeq_epi32(value, reference);
        case D3DCMP_LESSEQUAL:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(value, reference), _mm256_set1_epi32(-1));
        case D3DCMP_GREATER:
            return _mm256_cmpgt_epi32(value, reference);
        case D3DCMP_NOTEQUAL:
            return _mm256_xor_si256(_mm256_cmpeq_epi32(value, reference), _mm256_set1_epi32(-1));
        case D3DCMP_GREATEREQUAL:
            return _mm256_xor_si256(_mm256_cmpgt_epi32(reference, value), _mm256_set1_epi32(-1));
        default:
            return _mm256_set1_epi32(-1);
    }
}

// Eight 32-bit pixels as two registers of 16-bit lanes (b, g, r, a per
// pixel): "lo" holds pixels 0, 1, 4, 5 and "hi" pixels 2, 3, 6, 7, the order
// in which a saturating pack puts them back.
struct Wide
{
    __m256i lo, hi;
};

POMEL_AVX2 Wide widen8(__m256i c)
{
    const __m256i z = _mm256_setzero_si256();
    return {_mm256_unpacklo_epi8(c, z), _mm256_unpackhi_epi8(c, z)};
}

POMEL_AVX2 __m256i narrow8(Wide w)
{
    return _mm256_packus_epi16(w.lo, w.hi);
}

// Each pixel's 8-bit value in all four of its lanes.
POMEL_AVX2 Wide spread8(__m256i w)
{
    return widen8(_mm256_mullo_epi32(w, _mm256_set1_epi32(0x01010101)));
}

// round(a * b / 255) per lane, as mul8.
POMEL_AVX2 __m256i mul8x16(__m256i a, __m256i b)
{
    // (n + (n >> 8)) >> 8 equals (n * 257) >> 16 for n below 2^16.
    const __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(n, _mm256_set1_epi16(257));
}

// (a * (256 - f) + b * f + 128) >> 8 per lane: the rounding of the filter.
POMEL_AVX2 __m256i lerp16(__m256i a, __m256i b, __m256i f)
{
    const __m256i g = _mm256_sub_epi16(_mm256_set1_epi16(256), f);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, g), _mm256_mullo_epi16(b, f)),
                         _mm256_set1_epi16(128)),
        8);
}

// The same for f below 256, given as f << 7: a + ((b - a) * f + 128) >> 8
// equals it (a * 256 is a whole multiple of 256), and the rounding multiply
// computes ((b - a) * (f << 7) + 2^14) >> 15, the same value.
POMEL_AVX2 __m256i lerpShort16(__m256i a, __m256i b, __m256i f7)
{
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), f7));
}

POMEL_AVX2 Wide lerpShort(Wide a, Wide b, Wide f7)
{
    return {lerpShort16(a.lo, b.lo, f7.lo), lerpShort16(a.hi, b.hi, f7.hi)};
}

POMEL_AVX2 Wide lerpWide(Wide a, Wide b, Wide f)
{
    return {lerp16(a.lo, b.lo, f.lo), lerp16(a.hi, b.hi, f.hi)};
}

// A level as the lanes see it: pixels 0-3 and 4-7 may read different levels
// (trilinear chooses the level per four pixels). A level that wraps is
// addressed by masking (its sizes are powers of two); one that clamps, of any
// size, by limiting each texel coordinate to 0 .. size - 1 (maxX, maxY).
struct LevelLanes
{
    const BYTE* bitsLo;
    const BYTE* bitsHi;
    __m256i wrapX, wrapY, pitch;
    __m256i maxX, maxY;
    __m256 scaleU, scaleV;
    bool clamp;
};

POMEL_AVX2 LevelLanes levelLanes(const SamplerLevel& lo, const SamplerLevel& hi, bool linear,
                                 bool clamp = false)
{
    LevelLanes l;
    l.bitsLo = lo.bits;
    l.bitsHi = hi.bits;
    l.clamp = clamp;
    l.maxX = _mm256_set_m128i(_mm_set1_epi32(hi.width - 1), _mm_set1_epi32(lo.width - 1));
    l.maxY = _mm256_set_m128i(_mm_set1_epi32(hi.height - 1), _mm_set1_epi32(lo.height - 1));
    l.wrapX = _mm256_set_m128i(_mm_set1_epi32(hi.wrapX), _mm_set1_epi32(lo.wrapX));
    l.wrapY = _mm256_set_m128i(_mm_set1_epi32(hi.wrapY), _mm_set1_epi32(lo.wrapY));
    l.pitch = _mm256_set_m128i(_mm_set1_epi32(hi.pitch), _mm_set1_epi32(lo.pitch));
    // As the four-pixel path: the size times 256 in int, then to float.
    const float uLo = linear ? static_cast<float>(lo.width * 256) : static_cast<float>(lo.width);
    const float uHi = linear ? static_cast<float>(hi.width * 256) : static_cast<float>(hi.width);
    const float vLo = linear ? static_cast<float>(lo.height * 256) : static_cast<float>(lo.height);
    const float vHi = linear ? static_cast<float>(hi.height * 256) : static_cast<float>(hi.height);
    l.scaleU = _mm256_set_m128(_mm_set1_ps(uHi), _mm_set1_ps(uLo));
    l.scaleV = _mm256_set_m128(_mm_set1_ps(vHi), _mm_set1_ps(vLo));
    return l;
}

// Few: at most four pixels are wanted (the others are not fetched).
POMEL_AVX2 __m256i gather8(const LevelLanes& l, __m256i offset, bool few)
{
    if (few)
        return _mm256_castsi128_si256(_mm_i32gather_epi32(reinterpret_cast<const int*>(l.bitsLo),
                                                          _mm256_castsi256_si128(offset), 1));
    if (l.bitsLo == l.bitsHi)
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(l.bitsLo), offset, 1);
    return _mm256_set_m128i(_mm_i32gather_epi32(reinterpret_cast<const int*>(l.bitsHi),
                                                _mm256_extracti128_si256(offset, 1), 1),
                            _mm_i32gather_epi32(reinterpret_cast<const int*>(l.bitsLo),
                                                _mm256_castsi256_si128(offset), 1));
}

// The first m (1-4) pixels at p, one 32-bit load each, so that the narrow
// stores of a neighbouring row (small triangles share rows) forward to them;
// lanes m-1 to 3 read pixel m-1, lanes 4-7 are undefined.
POMEL_AVX2 __m256i loadFew(const BYTE* p, int m)
{
    const int last = m - 1;
    auto at = [p](int j)
    {
        int v;
        std::memcpy(&v, p + 4 * j, 4);
        return v;
    };
    __m128i v = _mm_cvtsi32_si128(at(0));
    v = _mm_insert_epi32(v, at(std::min(1, last)), 1);
    v = _mm_insert_epi32(v, at(std::min(2, last)), 2);
    v = _mm_insert_epi32(v, at(std::min(3, last)), 3);
    return _mm256_castsi128_si256(v);
}

// Stores lanes 0 to m-1 (1-4) at p: the lanes past the end go to pixel
// m-1 first and lane m-1 last, so no branch on m is needed.
POMEL_AVX2 void storeFew(BYTE* p, int m, __m256i v)
{
    const int last = m - 1;
    const __m128i x = _mm256_castsi256_si128(v);
    auto put = [p](int j, int value) { std::memcpy(p + 4 * j, &value, 4); };
    put(std::min(3, last), _mm_extract_epi32(x, 3));
    put(std::min(2, last), _mm_extract_epi32(x, 2));
    put(std::min(1, last), _mm_extract_epi32(x, 1));
    put(0, _mm_cvtsi128_si32(x));
}

// The first m (5-7) pixels at p: four in one load, the rest one by one
// (masked vector loads and stores are slow where they meet recent stores).
POMEL_AVX2 __m256i loadPart(const BYTE* p, int m)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_set_m128i(_mm256_castsi256_si128(loadFew(p + 16, m - 4)), lo);
}

POMEL_AVX2 void storePart(BYTE* p, int m, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    storeFew(p + 16, m - 4, _mm256_castsi128_si256(_mm256_extracti128_si256(v, 1)));
}

template <int Kind> POMEL_AVX2 __m256i opaque(__m256i t)
{
    if constexpr (Kind == 1) return _mm256_or_si256(t, _mm256_set1_epi32(int(0xff000000u)));
    return t;
}

// The four texels of each position, at byte offsets in the top row (r0)
// and bottom row (r1) of the left (xa) and right (xb) columns.
struct Quad
{
    __m256i t00, t10, t01, t11;
};

template <int Kind>
POMEL_AVX2 Quad fetchQuads(const LevelLanes& l, __m256i r0, __m256i r1, __m256i xa, __m256i xb,
                           bool few)
{
    return {opaque<Kind>(gather8(l, _mm256_add_epi32(r0, xa), few)),
            opaque<Kind>(gather8(l, _mm256_add_epi32(r0, xb), few)),
            opaque<Kind>(gather8(l, _mm256_add_epi32(r1, xa), few)),
            opaque<Kind>(gather8(l, _mm256_add_epi32(r1, xb), few))};
}

// Where no left column is the last (so the right one is the next texel in
// memory): each row's two texels in one 64-bit fetch.
template <int Kind>
POMEL_AVX2 Quad fetchPairs(const LevelLanes& l, __m256i r0, __m256i r1, __m256i xa, bool few)
{
    const auto* lo = reinterpret_cast<const long long*>(l.bitsLo);
    const auto* hi = reinterpret_cast<const long long*>(l.bitsHi);
    const __m256i o0 = _mm256_add_epi32(r0, xa), o1 = _mm256_add_epi32(r1, xa);
    // Pixels 0-3 and 4-7 of each row, a pair of texels per 64 bits.
    const __m256i top0 = _mm256_i32gather_epi64(lo, _mm256_castsi256_si128(o0), 1);
    const __m256i bottom0 = _mm256_i32gather_epi64(lo, _mm256_castsi256_si128(o1), 1);
    __m256i top1 = _mm256_setzero_si256(), bottom1 = _mm256_setzero_si256();
    if (!few)
    {
        top1 = _mm256_i32gather_epi64(hi, _mm256_extracti128_si256(o0, 1), 1);
        bottom1 = _mm256_i32gather_epi64(hi, _mm256_extracti128_si256(o1, 1), 1);
    }
    // Even 32-bit halves are the left texels, odd the right; the shuffle
    // leaves pixels in the order 0 1 4 5 2 3 6 7, the permute puts them back.
    const __m256 t0a = _mm256_castsi256_ps(top0), t0b = _mm256_castsi256_ps(top1);
    const __m256 b0a = _mm256_castsi256_ps(bottom0), b0b = _mm256_castsi256_ps(bottom1);
    return {opaque<Kind>(_mm256_permute4x64_epi64(
                _mm256_castps_si256(_mm256_shuffle_ps(t0a, t0b, 0x88)), 0xd8)),
            opaque<Kind>(_mm256_permute4x64_epi64(
                _mm256_castps_si256(_mm256_shuffle_ps(t0a, t0b, 0xdd)), 0xd8)),
            opaque<Kind>(_mm256_permute4x64_epi64(
                _mm256_castps_si256(_mm256_shuffle_ps(b0a, b0b, 0x88)), 0xd8)),
            opaque<Kind>(_mm256_permute4x64_epi64(
                _mm256_castps_si256(_mm256_shuffle_ps(b0a, b0b, 0xdd)), 0xd8))};
}

POMEL_AVX2 __m256i loadRow(const BYTE* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Texels p[step] for steps 0-15 (high: step above 7).
POMEL_AVX2 __m256i window16(const BYTE* p, __m256i step, __m256i high)
{
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(loadRow(p), step),
                              _mm256_permutevar8x32_epi32(loadRow(p + 32), step), high);
}

// The filter of the four texels of each position by its weights.
POMEL_AVX2 Wide filterQuads(const Quad& q, __m256i tu, __m256i tv)
{
    const Wide t00 = widen8(q.t00), t10 = widen8(q.t10), t01 = widen8(q.t01), t11 = widen8(q.t11);
    const __m256i byte = _mm256_set1_epi32(255);
    const Wide wu = spread8(_mm256_and_si256(tu, byte));
    const Wide wv = spread8(_mm256_and_si256(tv, byte));
    const Wide wu7 = {_mm256_slli_epi16(wu.lo, 7), _mm256_slli_epi16(wu.hi, 7)};
    const Wide wv7 = {_mm256_slli_epi16(wv.lo, 7), _mm256_slli_epi16(wv.hi, 7)};
    const Wide left = lerpShort(t00, t01, wv7);
    const Wide right = lerpShort(t10, t11, wv7);
    return lerpShort(left, right, wu7);
}

// The bilinear filter of eight texel positions (1/256 texel, half-texel
// shift applied) in levels that wrap by masking, as bilinear4 rounds it.
// Windows: try the loads and permutes first (not worth it where the lanes
// lie on several screen rows).
// A texel coordinate limited to 0 .. max (the clamp address mode).
POMEL_AVX2 __m256i clamp8(__m256i i, __m256i max)
{
    return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), max);
}

template <int Kind>
POMEL_AVX2 Wide bilinear8(const LevelLanes& l, __m256i tu, __m256i tv, bool few, bool windows)
{
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ix = _mm256_srai_epi32(tu, 8), iy = _mm256_srai_epi32(tv, 8);
    if (l.clamp)
    {
        // Each of the four texels on its own: at an edge the two columns (or
        // rows) are the same texel.
        const __m256i xa = _mm256_slli_epi32(clamp8(ix, l.maxX), 2);
        const __m256i xb = _mm256_slli_epi32(clamp8(_mm256_add_epi32(ix, one), l.maxX), 2);
        const __m256i r0 = _mm256_mullo_epi32(clamp8(iy, l.maxY), l.pitch);
        const __m256i r1 = _mm256_mullo_epi32(clamp8(_mm256_add_epi32(iy, one), l.maxY), l.pitch);
        return filterQuads(fetchQuads<Kind>(l, r0, r1, xa, xb, few), tu, tv);
    }
    const __m256i column = _mm256_and_si256(ix, l.wrapX);
    const __m256i xa = _mm256_slli_epi32(column, 2);
    const __m256i r0 = _mm256_mullo_epi32(_mm256_and_si256(iy, l.wrapY), l.pitch);
    const __m256i r1 =
        _mm256_mullo_epi32(_mm256_and_si256(_mm256_add_epi32(iy, one), l.wrapY), l.pitch);
    const __m256i lastColumn = _mm256_cmpeq_epi32(column, l.wrapX);
    const bool edge = few ? (_mm256_movemask_epi8(lastColumn) & 0xffff) != 0
                          : !_mm256_testz_si256(lastColumn, lastColumn);
    // Where the eight positions lie on one texel row within nine (or 17)
    // texels that do not wrap (a magnified, unscaled or slightly minified
    // span): two (four) loads per row and permutes in place of the gathers.
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi32(-1);
    const BYTE* top = l.bitsLo + _mm256_cvtsi256_si32(r0) + _mm256_cvtsi256_si32(xa);
    const BYTE* bottom = l.bitsLo + _mm256_cvtsi256_si32(r1) + _mm256_cvtsi256_si32(xa);
    Quad q;
    bool windowed = false;
    if (windows)
    {
        const __m256i first = _mm256_permutevar8x32_epi32(column, zero);
        const __m256i step = _mm256_sub_epi32(column, first);
        const __m256i seven = _mm256_set1_epi32(7), fifteen = _mm256_set1_epi32(15);
        const __m256i otherRow =
            _mm256_xor_si256(_mm256_cmpeq_epi32(r0, _mm256_permutevar8x32_epi32(r0, zero)), ones);
        const __m256i off8 = _mm256_or_si256(
            _mm256_or_si256(
                _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(step, seven), seven), ones),
                otherRow),
            _mm256_cmpgt_epi32(_mm256_add_epi32(first, _mm256_set1_epi32(8)), l.wrapX));
        const __m256i off16 = _mm256_or_si256(
            _mm256_or_si256(
                _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(step, fifteen), fifteen), ones),
                otherRow),
            _mm256_cmpgt_epi32(_mm256_add_epi32(first, _mm256_set1_epi32(16)), l.wrapX));
        const bool oneLevel = l.bitsLo == l.bitsHi;
        if (oneLevel && _mm256_testz_si256(off8, off8))
        {
            q = {opaque<Kind>(_mm256_permutevar8x32_epi32(loadRow(top), step)),
                 opaque<Kind>(_mm256_permutevar8x32_epi32(loadRow(top + 4), step)),
                 opaque<Kind>(_mm256_permutevar8x32_epi32(loadRow(bottom), step)),
                 opaque<Kind>(_mm256_permutevar8x32_epi32(loadRow(bottom + 4), step))};
            windowed = true;
        }
        else if (oneLevel && _mm256_testz_si256(off16, off16))
        {
            const __m256i high = _mm256_cmpgt_epi32(step, seven);
            q = {opaque<Kind>(window16(top, step, high)), opaque<Kind>(window16(top + 4, step, high)),
                 opaque<Kind>(window16(bottom, step, high)),
                 opaque<Kind>(window16(bottom + 4, step, high))};
            windowed = true;
        }
    }
    if (!windowed && edge)
    {
        const __m256i xb =
            _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(ix, one), l.wrapX), 2);
        q = fetchQuads<Kind>(l, r0, r1, xa, xb, few);
    }
    else if (!windowed)
    {
        q = fetchPairs<Kind>(l, r0, r1, xa, few);
    }
    return filterQuads(q, tu, tv);
}

template <int Kind> POMEL_AVX2 Wide point8(const LevelLanes& l, __m256i tu, __m256i tv, bool few)
{
    if (l.clamp)
    {
        const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(clamp8(tv, l.maxY), l.pitch),
                                                _mm256_slli_epi32(clamp8(tu, l.maxX), 2));
        return widen8(opaque<Kind>(gather8(l, offset, few)));
    }
    const __m256i offset =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(tv, l.wrapY), l.pitch),
                         _mm256_slli_epi32(_mm256_and_si256(tu, l.wrapX), 2));
    return widen8(opaque<Kind>(gather8(l, offset, few)));
}

// The levels for a level of detail, as the four-pixel path chooses them.
struct LevelChoice
{
    int l0, l1;
    u32 weight;

    bool operator==(const LevelChoice&) const = default;
};

inline LevelChoice chooseLevels(const Sampler& s, float lambda)
{
    LevelChoice c{s.baseLevel, s.baseLevel, 0};
    const int lastLevel = s.levels - 1;
    if (lambda > 0.0f)
    {
        const float lc = std::min(lambda, 32.0f);
        if (s.mipFilter == D3DTEXF_POINT)
        {
            const int i = static_cast<int>(lc + 0.5f);
            const int fl = i - (lc + 0.5f < static_cast<float>(i));
            c.l0 = c.l1 = std::min(lastLevel, s.baseLevel + fl);
        }
        else
        {
            const int i = static_cast<int>(lc);
            const int fl = i - (lc < static_cast<float>(i));
            c.l0 = std::min(lastLevel, s.baseLevel + fl);
            c.l1 = std::min(lastLevel, c.l0 + 1);
            c.weight = static_cast<u32>((lc - static_cast<float>(fl)) * 256.0f + 0.5f);
        }
    }
    return c;
}

// The levels of the two halves: a second set when either half filters
// between two levels.
POMEL_AVX2 void chooseLanes(const Sampler& s, const LevelChoice& lo, const LevelChoice& hi,
                            LevelLanes& level, LevelLanes& second, Wide& mipWeight, bool& twoLevels)
{
    level = levelLanes(s.level[lo.l0], s.level[hi.l0], true);
    // A weight of 0 takes the first level alone ((a * 256 + 128) >> 8 is
    // a): the second is read only where a half needs it.
    twoLevels = (lo.l1 != lo.l0 && lo.weight != 0) || (hi.l1 != hi.l0 && hi.weight != 0);
    if (!twoLevels) return;
    second = levelLanes(s.level[lo.l1], s.level[hi.l1], true);
    // A half on one level blends with itself by weight 0: exact.
    const u32 wLo = lo.l1 != lo.l0 ? lo.weight : 0u;
    const u32 wHi = hi.l1 != hi.l0 ? hi.weight : 0u;
    const __m256i f16 = _mm256_set_m128i(_mm_set1_epi16(static_cast<short>(wHi)),
                                         _mm_set1_epi16(static_cast<short>(wLo)));
    mipWeight = {f16, f16};
}

// What the choice of levels depends on, ordered as lambda: 0 at or below
// zero, else the whole levels above the base and the weight. Equal at two
// lambdas, it is equal at every lambda between them.
inline u32 lodKey(const Sampler& s, float lambda)
{
    if (!(lambda > 0.0f)) return 0;
    const float lc = std::min(lambda, 32.0f);
    if (s.mipFilter == D3DTEXF_POINT)
    {
        const int i = static_cast<int>(lc + 0.5f);
        return u32(i - (lc + 0.5f < static_cast<float>(i)) + 1) << 16;
    }
    const int i = static_cast<int>(lc);
    const int fl = i - (lc < static_cast<float>(i));
    return (u32(fl + 1) << 16) | static_cast<u32>((lc - static_cast<float>(fl)) * 256.0f + 0.5f);
}

// Ranges of the logarithm's argument known to give one choice: log2f does
// not decrease (checked over every float), nor does lambda with it, nor the
// key with lambda, so a key found at both ends of a range holds between
// them and the call (and the vector registers it clobbers) is saved there.
// Per thread, kept from draw to draw while the sampler's choice rules stay.
struct LodCache
{
    static constexpr int kEntries = 4;
    float lodBias = 0.0f;
    DWORD mipFilter = 0;
    int baseLevel = -1, levels = -1;
    int count = 0, next = 0;
    float low[kEntries] = {}, high[kEntries] = {};
    u32 key[kEntries] = {};
    LevelChoice choice[kEntries] = {};

    bool serves(const Sampler& s) const
    {
        u32 a, b;
        std::memcpy(&a, &lodBias, 4);
        std::memcpy(&b, &s.lodBias, 4);
        return a == b && mipFilter == s.mipFilter && baseLevel == s.baseLevel &&
               levels == s.levels;
    }

    void reset(const Sampler& s)
    {
        *this = LodCache{};
        lodBias = s.lodBias;
        mipFilter = s.mipFilter;
        baseLevel = s.baseLevel;
        levels = s.levels;
    }

    LevelChoice choose(const Sampler& s, float rho)
    {
        for (int i = 0; i < count; ++i)
            if (rho >= low[i] && rho <= high[i]) return choice[i];
        const float lambda = 0.5f * std::log2(rho) + s.lodBias;
        const LevelChoice c = chooseLevels(s, lambda);
        if (rho != rho) return c;
        const u32 k = lodKey(s, lambda);
        for (int i = 0; i < count; ++i)
            if (key[i] == k)
            {
                low[i] = std::min(low[i], rho);
                high[i] = std::max(high[i], rho);
                return c;
            }
        low[next] = high[next] = rho;
        key[next] = k;
        choice[next] = c;
        count = std::max(count, next + 1);
        next = (next + 1) % kEntries;
        return c;
    }
};

thread_local LodCache tlsLodCache;

// The argument of the level of detail's logarithm (perspective) in every
// lane, with the float operations the four-pixel path uses for one pixel:
// the lanes' products share the work, and only lanes 0 and 4 are read.
POMEL_AVX2 __m256 lodArgument8(const PrimitivePlanes& P, __m256 w, __m256 u, __m256 v,
                               __m256 baseW, __m256 baseH)
{
    constexpr int au = kAttrTex, av = kAttrTex + 1;
    const __m256 dqdx = _mm256_set1_ps(P.dqdx), dqdy = _mm256_set1_ps(P.dqdy);
    const __m256 ux = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(P.dadx[au]), _mm256_mul_ps(u, dqdx)), w), baseW);
    const __m256 vx = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(P.dadx[av]), _mm256_mul_ps(v, dqdx)), w), baseH);
    const __m256 uy = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(P.dady[au]), _mm256_mul_ps(u, dqdy)), w), baseW);
    const __m256 vy = _mm256_mul_ps(
        _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(P.dady[av]), _mm256_mul_ps(v, dqdy)), w), baseH);
    const __m256 rx = _mm256_add_ps(_mm256_mul_ps(ux, ux), _mm256_mul_ps(vx, vx));
    const __m256 ry = _mm256_add_ps(_mm256_mul_ps(uy, uy), _mm256_mul_ps(vy, vy));
    // std::max(rx, ry) is rx < ry ? ry : rx; max_ps(ry, rx) is ry > rx ? ry
    // : rx, the same also for NaN.
    return _mm256_max_ps(ry, rx);
}

// Which lanes (colour or alpha) take a source: 0 product, 1 texture,
// 2 diffuse.
POMEL_AVX2 __m256i pick(const FastSpanSetup& c, int wanted)
{
    const __m256i alphaLanes = _mm256_set1_epi64x(static_cast<long long>(0xffff000000000000ull));
    const __m256i rgb = c.colourMode == wanted ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
    const __m256i a = c.alphaMode == wanted ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
    return _mm256_or_si256(_mm256_andnot_si256(alphaLanes, rgb), _mm256_and_si256(alphaLanes, a));
}

POMEL_AVX2 __m256i combine(__m256i tx, __m256i df, __m256i takeProduct, __m256i takeTexture,
                           __m256i takeDiffuse)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(mul8x16(tx, df), takeProduct),
                                           _mm256_and_si256(tx, takeTexture)),
                           _mm256_and_si256(df, takeDiffuse));
}

// Source alpha over: round(s * a / 255) + round(d * (255 - a) / 255), a the
// pixel's source alpha.
POMEL_AVX2 __m256i over(__m256i sv, __m256i dv)
{
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sv, 0xff), 0xff);
    return _mm256_add_epi16(mul8x16(sv, a),
                            mul8x16(dv, _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
}

// A plane's value at per-lane offsets from its reference point, as the row
// set-up computes it for one row: a + dx * fx + dy * fy.
POMEL_AVX2 __m256 planeAt(float a, float dx, float dy, __m256 fx, __m256 fy)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(a), _mm256_mul_ps(_mm256_set1_ps(dx), fx)),
                         _mm256_mul_ps(_mm256_set1_ps(dy), fy));
}

// Eight 32-bit pixels at byte offsets o[0..7] from base, one 4-byte access
// each: neighbouring small triangles have just written some of them that
// way, and a gather waits longer for such stores.
POMEL_AVX2 __m256i loadAt(const BYTE* base, const int* o)
{
    int v[8];
    for (int i = 0; i < 8; ++i)
        std::memcpy(&v[i], base + o[i], 4);
    return _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

POMEL_AVX2 void storeAt(BYTE* base, const int* o, __m256i value)
{
    auto put = [base, o](int i, int v) { std::memcpy(base + o[i], &v, 4); };
    const __m128i lo = _mm256_castsi256_si128(value), hi = _mm256_extracti128_si256(value, 1);
    put(0, _mm_cvtsi128_si32(lo));
    put(1, _mm_extract_epi32(lo, 1));
    put(2, _mm_extract_epi32(lo, 2));
    put(3, _mm_extract_epi32(lo, 3));
    put(4, _mm_cvtsi128_si32(hi));
    put(5, _mm_extract_epi32(hi, 1));
    put(6, _mm_extract_epi32(hi, 2));
    put(7, _mm_extract_epi32(hi, 3));
}

// What a kernel call reads of the draw's state, in registers.
struct DrawLanes
{
    __m256i takeProduct, takeTexture, takeDiffuse;
    __m256i alphaRef, writeMask, xMask, depthMax, keepDepth;
    __m128i depthShift;
    bool needDiffuse, alphaTest, depthWrite, maskWrite;
    // Colour and alpha both texture times diffuse.
    bool modulate;
    DWORD depthFunc, alphaFunc;
};

POMEL_AVX2 DrawLanes drawLanes(const FastSpanSetup& c)
{
    DrawLanes d;
    // Which of product, texture and diffuse each lane takes.
    d.takeProduct = pick(c, 0);
    d.takeTexture = pick(c, 1);
    d.takeDiffuse = pick(c, 2);
    d.needDiffuse = c.colourMode != 1 || c.alphaMode != 1;
    d.modulate = c.colourMode == 0 && c.alphaMode == 0;
    d.alphaTest = c.alphaTest;
    d.depthWrite = c.depthWrite;
    d.depthFunc = c.depthFunc;
    d.alphaFunc = c.alphaFunc;
    d.alphaRef = _mm256_set1_epi32(static_cast<int>(c.alphaRef));
    d.maskWrite = c.writeMask != 0xffffffffu;
    d.writeMask = _mm256_set1_epi32(static_cast<int>(c.writeMask));
    d.xMask = _mm256_set1_epi32(static_cast<int>(c.xMask));
    d.depthShift = _mm_cvtsi32_si128(c.depthShift);
    d.depthMax = _mm256_set1_epi32(static_cast<int>(c.depthMax));
    d.keepDepth = _mm256_set1_epi32(static_cast<int>(~(c.depthMax << c.depthShift)));
    return d;
}

// The texture levels groups read: one level, or (trilinear, affine) the
// levels of the whole primitive; perspective trilinear chooses them per four
// pixels and keeps the last choice.
struct TextureLanes
{
    LevelLanes level{}, second{};
    Wide mipWeight{};
    bool twoLevels = false;
    LevelChoice chosenLo{-1, -1, 0}, chosenHi{-1, -1, 0};
    __m256 baseW8{}, baseH8{};
};

// A group's plane values at each lane's row start, and their changes per
// pixel along the row; the values at a pixel px (its column) or t pixels
// from its row's start.
struct GroupPlanes
{
    __m256 q0, u0, v0, zRow, c0[4];
    __m256 dq, du, dv, dz, dc[4], refX;

    POMEL_AVX2 __m256 depth(__m256 px) const
    {
        return _mm256_add_ps(zRow, _mm256_mul_ps(dz, _mm256_sub_ps(px, refX)));
    }
    POMEL_AVX2 __m256 q(__m256 t) const { return _mm256_add_ps(q0, _mm256_mul_ps(dq, t)); }
    POMEL_AVX2 __m256 u(__m256 t) const { return _mm256_add_ps(u0, _mm256_mul_ps(du, t)); }
    POMEL_AVX2 __m256 v(__m256 t) const { return _mm256_add_ps(v0, _mm256_mul_ps(dv, t)); }
    POMEL_AVX2 __m256 colour(int k, __m256 t) const
    {
        return _mm256_add_ps(c0[k], _mm256_mul_ps(dc[k], t));
    }
};

// Where a group's pixels are: m (1-8) of a row from tp and dp, or (packed)
// eight lanes at byte offsets from tp and dp.
struct GroupPlace
{
    BYTE* tp;
    BYTE* dp;
    int m;
    bool packed;
    const int* targetAt;
    const int* depthAt;
    // The packed lanes' offsets (target, then depth where its pitch differs).
    alignas(32) int offsets[16];

    // The byte offsets of columns x in rows y from a row at the given pitch.
    POMEL_AVX2 static __m256i at(int pitch, __m256i x, __m256i y)
    {
        return _mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(pitch)),
                                _mm256_slli_epi32(x, 2));
    }

    // Packed lanes at columns x of rows y from tp's and dp's rows, the target
    // offsets given (at(c.targetPitch, x, y)).
    POMEL_AVX2 void lanes(const FastSpanSetup& c, __m256i x, __m256i y, __m256i target)
    {
        packed = true;
        m = 8;
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), target);
        targetAt = depthAt = offsets;
        if (c.depth != nullptr && c.depthPitch != c.targetPitch)
        {
            _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 8), at(c.depthPitch, x, y));
            depthAt = offsets + 8;
        }
    }
};

// Shades one group of pixels; t is each lane's distance in pixels from its
// row start, px its column. P (perspective trilinear only) gives the
// derivatives for the level of detail.
template <bool Persp, int Filter, int Kind, bool Depth, int Blend, class Planes>
POMEL_AVX2 void shadeGroup(const FastSpanSetup& c, const DrawLanes& d, const PrimitivePlanes* P,
                           TextureLanes& tx, LodCache& lodCache, const Planes& g,
                           bool perspColour, const GroupPlace& at, __m256 t, __m256 px)
{
    constexpr bool Linear = Filter != 0;
    const __m256 shift = _mm256_set1_ps(Linear ? 128.0f : 0.0f);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 top = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const int m = at.m;
    const bool packed = at.packed, few = m <= 4;
    __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(m), lanes8());
    __m256i fresh{}, stored{};
    if constexpr (Depth)
    {
        const __m256d dscale = _mm256_set1_pd(c.depthScale), dhalf = _mm256_set1_pd(0.5);
        const __m256 z = _mm256_min_ps(
            _mm256_max_ps(g.depth(px), zero),
            one);
        const __m256d lo =
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(z)), dscale), dhalf);
        const __m256d hi =
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(z, 1)), dscale), dhalf);
        fresh = _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
        stored = packed   ? loadAt(at.dp, at.depthAt)
                 : m == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at.dp))
                 : few    ? loadFew(at.dp, m)
                          : loadPart(at.dp, m);
        const __m256i old = _mm256_and_si256(_mm256_srl_epi32(stored, d.depthShift), d.depthMax);
        live = _mm256_and_si256(live, compare8(d.depthFunc, fresh, old));
        if (_mm256_testz_si256(live, live)) return;
    }
    __m256 w = one;
    if constexpr (Persp) w = _mm256_div_ps(one, g.q(t));

    Wide tex;
    if constexpr (Filter == 3)
    {
        tex = {_mm256_set1_epi16(255), _mm256_set1_epi16(255)};
    }
    else
    {
        __m256 u = g.u(t);
        __m256 v = g.v(t);
        if constexpr (Persp)
        {
            u = _mm256_mul_ps(u, w);
            v = _mm256_mul_ps(v, w);
        }
        if constexpr (Filter == 2 && Persp)
        {
            // The level of detail at the first pixel of each four.
            const Sampler& s = *c.sampler;
            const __m256 rho = lodArgument8(*P, w, u, v, tx.baseW8, tx.baseH8);
            const LevelChoice lo = lodCache.choose(s, _mm256_cvtss_f32(rho));
            const LevelChoice hi =
                m > 4 ? lodCache.choose(s, _mm_cvtss_f32(_mm256_extractf128_ps(rho, 1))) : lo;
            // Neighbouring groups mostly choose as the last one did.
            if (!(lo == tx.chosenLo && hi == tx.chosenHi))
            {
                chooseLanes(s, lo, hi, tx.level, tx.second, tx.mipWeight, tx.twoLevels);
                tx.chosenLo = lo;
                tx.chosenHi = hi;
            }
        }
        const __m256i tu = floor8(_mm256_sub_ps(_mm256_mul_ps(u, tx.level.scaleU), shift));
        const __m256i tv = floor8(_mm256_sub_ps(_mm256_mul_ps(v, tx.level.scaleV), shift));
        if constexpr (Filter == 0)
            tex = point8<Kind>(tx.level, tu, tv, few);
        else
            tex = bilinear8<Kind>(tx.level, tu, tv, few, !packed);
        if constexpr (Filter == 2)
        {
            if (tx.twoLevels)
            {
                const __m256i tu1 = floor8(_mm256_sub_ps(_mm256_mul_ps(u, tx.second.scaleU), shift));
                const __m256i tv1 = floor8(_mm256_sub_ps(_mm256_mul_ps(v, tx.second.scaleV), shift));
                tex = lerpWide(tex, bilinear8<Kind>(tx.second, tu1, tv1, few, !packed),
                               tx.mipWeight);
            }
        }
    }

    Wide result = tex;
    if (d.needDiffuse)
    {
        __m256i ch[4];
        for (int k = 0; k < 4; ++k)
        {
            __m256 col = g.colour(k, t);
            if (perspColour) col = _mm256_mul_ps(col, w);
            col = _mm256_min_ps(_mm256_max_ps(col, zero), top);
            ch[k] = _mm256_cvttps_epi32(_mm256_add_ps(col, half));
        }
        // Attribute order r, g, b, a to ARGB.
        const __m256i argb = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(ch[3], 24), _mm256_slli_epi32(ch[0], 16)),
            _mm256_or_si256(_mm256_slli_epi32(ch[1], 8), ch[2]));
        const Wide dif = widen8(argb);
        if (d.modulate)
            result = {mul8x16(tex.lo, dif.lo), mul8x16(tex.hi, dif.hi)};
        else
            result = {combine(tex.lo, dif.lo, d.takeProduct, d.takeTexture, d.takeDiffuse),
                      combine(tex.hi, dif.hi, d.takeProduct, d.takeTexture, d.takeDiffuse)};
    }
    const __m256i src = narrow8(result);
    if (d.alphaTest)
    {
        live = _mm256_and_si256(live, compare8(d.alphaFunc, _mm256_srli_epi32(src, 24), d.alphaRef));
        if (_mm256_testz_si256(live, live)) return;
    }
    if constexpr (Depth)
    {
        if (d.depthWrite)
        {
            const __m256i written = _mm256_or_si256(_mm256_and_si256(stored, d.keepDepth),
                                                    _mm256_sll_epi32(fresh, d.depthShift));
            const __m256i value = _mm256_blendv_epi8(stored, written, live);
            if (packed)
                storeAt(at.dp, at.depthAt, value);
            else if (m == 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at.dp), value);
            else if (few)
                storeFew(at.dp, m, value);
            else
                storePart(at.dp, m, value);
        }
    }
    BYTE* tp = at.tp;
    const bool whole = m == 8 && _mm256_movemask_epi8(live) == -1;
    if (Blend == 0 && whole && !d.maskWrite && !packed)
    {
        // Every pixel written, none read.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tp), _mm256_or_si256(src, d.xMask));
        return;
    }
    const __m256i original = packed   ? loadAt(tp, at.targetAt)
                             : m == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tp))
                             : few    ? loadFew(tp, m)
                                      : loadPart(tp, m);
    const __m256i dst = _mm256_or_si256(original, d.xMask);
    __m256i out = src;
    if constexpr (Blend == 1)
    {
        const Wide dw = widen8(dst);
        out = narrow8({over(result.lo, dw.lo), over(result.hi, dw.hi)});
    }
    if (d.maskWrite)
        out = _mm256_or_si256(_mm256_and_si256(out, d.writeMask),
                              _mm256_andnot_si256(d.writeMask, dst));
    out = _mm256_or_si256(out, d.xMask);
    const __m256i value = _mm256_blendv_epi8(original, out, live);
    if (packed)
        storeAt(tp, at.targetAt, value);
    else if (m == 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tp), value);
    else if (few)
        storeFew(tp, m, value);
    else
        storePart(tp, m, value);
}

// The texture lanes of a draw whose level does not change per pixel.
template <int Filter> POMEL_AVX2 void baseLevel(const Sampler& s, TextureLanes& tx)
{
    const float baseW = Filter == 3 ? 0.0f : static_cast<float>(s.level[s.baseLevel].width);
    const float baseH = Filter == 3 ? 0.0f : static_cast<float>(s.level[s.baseLevel].height);
    tx.baseW8 = _mm256_set1_ps(baseW);
    tx.baseH8 = _mm256_set1_ps(baseH);
    if constexpr (Filter == 0 || Filter == 1)
        tx.level = levelLanes(s.level[s.baseLevel], s.level[s.baseLevel], Filter != 0,
                              s.addressU == D3DTADDRESS_CLAMP);
}

template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
[[gnu::target("avx2")]] void kernel(const FastSpanSetup& c, const PrimitivePlanes& P,
                                    const RowSpan* rows, int count)
{
    constexpr int au = kAttrTex, av = kAttrTex + 1;
    const Sampler& s = *c.sampler;
    const __m256i laneIndex = lanes8();
    const DrawLanes d = drawLanes(c);
    GroupPlanes g;
    g.dq = _mm256_set1_ps(P.dqdx);
    g.du = _mm256_set1_ps(P.dadx[au]);
    g.dv = _mm256_set1_ps(P.dadx[av]);
    g.dz = _mm256_set1_ps(P.dzdx);
    g.refX = _mm256_set1_ps(P.refX);
    for (int k = 0; k < 4; ++k)
        g.dc[k] = _mm256_set1_ps(P.flat ? 0.0f : P.dadx[k]);
    const bool perspColour = Persp && !P.flat;

    TextureLanes tx;
    baseLevel<Filter>(s, tx);
    LodCache lodCache;
    if constexpr (Filter == 2 && Persp)
    {
        lodCache = tlsLodCache;
        if (!lodCache.serves(s)) lodCache.reset(s);
    }
    else if constexpr (Filter == 2 && !Persp)
    {
        const float baseW = static_cast<float>(s.level[s.baseLevel].width);
        const float baseH = static_cast<float>(s.level[s.baseLevel].height);
        const float ux = P.dadx[au] * baseW, vx = P.dadx[av] * baseH;
        const float uy = P.dady[au] * baseW, vy = P.dady[av] * baseH;
        const float lambda =
            0.5f * std::log2(std::max(ux * ux + vx * vx, uy * uy + vy * vy)) + s.lodBias;
        const LevelChoice choice = chooseLevels(s, lambda);
        chooseLanes(s, choice, choice, tx.level, tx.second, tx.mipWeight, tx.twoLevels);
    }

    // Rows of one primitive: only the values at each row's start change.
    // Short rows (a small triangle's) go several to a group of eight lanes,
    // each lane with its own row's start values and place: built in
    // registers, the places as byte offsets from the group's first row.
    int row = 0;
    // A run of short rows drawn in full groups of eight, a row split between
    // two groups where it must be: the rows it ends before, its pixels, those
    // drawn, and the row holding the next one (with that row's first pixel's
    // index in the run).
    int runEnd = 0, runTotal = 0, runDone = 0, runRow = 0, runRowStart = 0;
    auto length = [rows](int r) { return std::max(0, rows[r].x1 - rows[r].x0); };
    while (row < count || runDone < runTotal)
    {
        bool packed = runDone < runTotal;
        if constexpr (Filter != 2)
        {
            // Trilinear chooses levels per four pixels of a row: not packed.
            if (!packed)
            {
                int end = row, total = 0;
                while (end < count && length(end) < 8)
                    total += length(end++);
                if (end - row >= 2 && total > 0)
                {
                    runEnd = end;
                    runTotal = total;
                    runDone = 0;
                    runRow = row;
                    runRowStart = 0;
                    row = end;
                    packed = true;
                }
            }
        }
        if (packed)
        {
            // Spare lanes repeat the last pixel: the same values to the same
            // place. A lane belongs to the last row that starts at or before it.
            const int first = runDone;
            const __m256i lane = _mm256_min_epi32(
                _mm256_add_epi32(_mm256_set1_epi32(first), laneIndex), _mm256_set1_epi32(runTotal - 1));
            while (runRowStart + length(runRow) <= first)
                runRowStart += length(runRow++);
            const int yFirst = rows[runRow].y;
            __m256i start = _mm256_set1_epi32(runRowStart);
            __m256i laneY = _mm256_setzero_si256();
            __m256i laneX0 = _mm256_set1_epi32(rows[runRow].x0);
            int at = runRowStart + length(runRow);
            for (int r = runRow + 1; r < runEnd && at < first + 8; ++r)
            {
                const __m256i in = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(at - 1));
                start = _mm256_blendv_epi8(start, _mm256_set1_epi32(at), in);
                laneY = _mm256_blendv_epi8(laneY, _mm256_set1_epi32(rows[r].y - yFirst), in);
                laneX0 = _mm256_blendv_epi8(laneX0, _mm256_set1_epi32(rows[r].x0), in);
                at += length(r);
            }
            runDone = std::min(first + 8, runTotal);
            const __m256i laneJ = _mm256_sub_epi32(lane, start);
            const __m256i laneX = _mm256_add_epi32(laneX0, laneJ);
            GroupPlace place;
            place.tp = c.target + std::ptrdiff_t(yFirst) * c.targetPitch;
            place.dp = Depth ? c.depth + std::ptrdiff_t(yFirst) * c.depthPitch : nullptr;
            place.lanes(c, laneX, laneY, GroupPlace::at(c.targetPitch, laneX, laneY));
            const __m256 fx = _mm256_sub_ps(_mm256_cvtepi32_ps(laneX0), g.refX);
            const __m256 fy = _mm256_sub_ps(
                _mm256_cvtepi32_ps(_mm256_add_epi32(laneY, _mm256_set1_epi32(yFirst))),
                _mm256_set1_ps(P.refY));
            g.q0 = planeAt(P.q, P.dqdx, P.dqdy, fx, fy);
            g.u0 = planeAt(P.a[au], P.dadx[au], P.dady[au], fx, fy);
            g.v0 = planeAt(P.a[av], P.dadx[av], P.dady[av], fx, fy);
            g.zRow = _mm256_add_ps(_mm256_set1_ps(P.z), _mm256_mul_ps(_mm256_set1_ps(P.dzdy), fy));
            for (int k = 0; k < 4; ++k)
                g.c0[k] = P.flat ? _mm256_set1_ps(P.flatColour[k])
                                 : planeAt(P.a[k], P.dadx[k], P.dady[k], fx, fy);
            shadeGroup<Persp, Filter, Kind, Depth, Blend>(c, d, &P, tx, lodCache, g, perspColour,
                                                          place, _mm256_cvtepi32_ps(laneJ),
                                                          _mm256_cvtepi32_ps(laneX));
            continue;
        }

        const int y = rows[row].y, x0 = rows[row].x0, x1 = rows[row].x1;
        ++row;
        const float fx = static_cast<float>(x0) - P.refX, fy = static_cast<float>(y) - P.refY;
        g.q0 = _mm256_set1_ps(P.q + P.dqdx * fx + P.dqdy * fy);
        g.u0 = _mm256_set1_ps(P.a[au] + P.dadx[au] * fx + P.dady[au] * fy);
        g.v0 = _mm256_set1_ps(P.a[av] + P.dadx[av] * fx + P.dady[av] * fy);
        g.zRow = _mm256_set1_ps(P.z + P.dzdy * fy);
        for (int k = 0; k < 4; ++k)
        {
            const float start = P.flat ? P.flatColour[k] : P.a[k] + P.dadx[k] * fx + P.dady[k] * fy;
            g.c0[k] = _mm256_set1_ps(start);
        }
        BYTE* trow = c.target + std::ptrdiff_t(y) * c.targetPitch;
        BYTE* drow = Depth ? c.depth + std::ptrdiff_t(y) * c.depthPitch : nullptr;
        for (int j = 0; j < x1 - x0; j += 8)
        {
            const int x = x0 + j;
            GroupPlace place;
            place.packed = false;
            place.m = std::min(8, x1 - x0 - j);
            place.tp = trow + std::ptrdiff_t(x) * 4;
            place.dp = Depth ? drow + std::ptrdiff_t(x) * 4 : nullptr;
            shadeGroup<Persp, Filter, Kind, Depth, Blend>(
                c, d, &P, tx, lodCache, g, perspColour, place,
                _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), laneIndex)),
                _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), laneIndex)));
        }
    }
    if constexpr (Filter == 2 && Persp) tlsLodCache = lodCache;
}

// Each lane's triangle's value of a batch plane.
POMEL_AVX2 __m256 laneValues(const float* plane, __m256i triangle)
{
    return _mm256_permutevar8x32_ps(_mm256_load_ps(plane), triangle);
}

// The 8 x 8 floats from rows stride floats apart, transposed into out.
POMEL_AVX2 void transpose8(const float* in, int stride, float (*out)[8])
{
    __m256 r[8], t[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_load_ps(in + i * stride);
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int h = 0; h < 8; h += 4)
    {
        r[h] = _mm256_shuffle_ps(t[h], t[h + 2], 0x44);
        r[h + 1] = _mm256_shuffle_ps(t[h], t[h + 2], 0xee);
        r[h + 2] = _mm256_shuffle_ps(t[h + 1], t[h + 3], 0x44);
        r[h + 3] = _mm256_shuffle_ps(t[h + 1], t[h + 3], 0xee);
    }
    for (int i = 0; i < 4; ++i)
    {
        _mm256_store_ps(out[i], _mm256_permute2f128_ps(r[i], r[i + 4], 0x20));
        _mm256_store_ps(out[i + 4], _mm256_permute2f128_ps(r[i], r[i + 4], 0x31));
    }
}

POMEL_AVX2 __m256i loadInts(const int* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// planeAt with a plane per lane.
POMEL_AVX2 __m256 planeAt8(__m256 a, __m256 dx, __m256 dy, __m256 fx, __m256 fy)
{
    return _mm256_add_ps(_mm256_add_ps(a, _mm256_mul_ps(dx, fx)), _mm256_mul_ps(dy, fy));
}

// A group's planes taken lane by lane from a batch's (each value with one
// lane per triangle) where they are used: the same values as GroupPlanes
// would hold for the lanes' triangles.
struct BatchPlanes
{
    const float (*planes)[8][8];
    __m256i triangle;
    __m256 refX, fx, fy;

    POMEL_AVX2 BatchPlanes(const float (*p)[8][8], __m256i tri, __m256i x0, __m256i y)
        : planes(p), triangle(tri)
    {
        refX = lane(SmallBatch::kReference, 0);
        fx = _mm256_sub_ps(_mm256_cvtepi32_ps(x0), refX);
        fy = _mm256_sub_ps(_mm256_cvtepi32_ps(y), lane(SmallBatch::kReference, 1));
    }
    POMEL_AVX2 __m256 lane(int block, int k) const { return laneValues(planes[block][k], triangle); }
    // Plane k at t pixels from the row's start.
    POMEL_AVX2 __m256 along(int k, __m256 t) const
    {
        const __m256 dx = lane(SmallBatch::kDx, k);
        const __m256 start = planeAt8(lane(SmallBatch::kValue, k), dx, lane(SmallBatch::kDy, k), fx, fy);
        return _mm256_add_ps(start, _mm256_mul_ps(dx, t));
    }
    POMEL_AVX2 __m256 depth(__m256 px) const
    {
        const __m256 zRow = _mm256_add_ps(lane(SmallBatch::kValue, 0),
                                          _mm256_mul_ps(lane(SmallBatch::kDy, 0), fy));
        return _mm256_add_ps(zRow, _mm256_mul_ps(lane(SmallBatch::kDx, 0), _mm256_sub_ps(px, refX)));
    }
    POMEL_AVX2 __m256 q(__m256 t) const { return along(1, t); }
    POMEL_AVX2 __m256 colour(int k, __m256 t) const { return along(2 + k, t); }
    POMEL_AVX2 __m256 u(__m256 t) const { return along(6, t); }
    POMEL_AVX2 __m256 v(__m256 t) const { return along(7, t); }
};

// A batch of small triangles: their pixels one after another in groups of
// eight lanes, each lane with its own triangle's planes, so that the groups
// are full. Within a group every lane must be another pixel (each reads the
// depth and colour before any writes): a group that would hold one pixel
// twice ends before the second.
template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
[[gnu::target("avx2")]] void batchKernel(const FastSpanSetup& c, const SmallBatch& b)
{
    static_assert(Filter != 2, "trilinear is drawn triangle by triangle");
    const __m256i laneIndex = lanes8();
    const DrawLanes d = drawLanes(c);
    TextureLanes tx;
    if constexpr (Filter != 3) baseLevel<Filter>(*c.sampler, tx);
    LodCache lodCache;
    // Each plane value with one lane per triangle.
    alignas(32) float planes[4][8][8];
    for (int block = 0; block < 4; ++block)
        transpose8(&b.plane[0][block][0], 4 * 8, planes[block]);
    BYTE* const trow = c.target + std::ptrdiff_t(b.yBase) * c.targetPitch;
    BYTE* const drow = Depth ? c.depth + std::ptrdiff_t(b.yBase) * c.depthPitch : nullptr;
    for (int done = 0; done < b.pixels;)
    {
        int n = std::min(8, b.pixels - done);
        __m256i laneX = loadInts(b.x + done), laneY = loadInts(b.y + done);
        __m256i laneJ = loadInts(b.j + done), laneTriangle = loadInts(b.triangle + done);
        __m256i targetAt = GroupPlace::at(c.targetPitch, laneX, laneY);
        if (b.triangle[done] != b.triangle[done + n - 1])
        {
            // Each lane against every earlier one (the spare lanes aside).
            __m256i clash = _mm256_setzero_si256();
            for (int r = 1; r < 8; ++r)
            {
                const __m256i earlier = _mm256_permutevar8x32_epi32(
                    targetAt, _mm256_and_si256(_mm256_sub_epi32(laneIndex, _mm256_set1_epi32(r)),
                                               _mm256_set1_epi32(7)));
                clash = _mm256_or_si256(
                    clash, _mm256_and_si256(_mm256_cmpeq_epi32(targetAt, earlier),
                                            _mm256_cmpgt_epi32(laneIndex, _mm256_set1_epi32(r - 1))));
            }
            clash = _mm256_and_si256(clash, _mm256_cmpgt_epi32(_mm256_set1_epi32(n), laneIndex));
            const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(clash));
            if (lanes != 0)
            {
                // Lane 0 has no earlier lane: the group keeps at least one
                // pixel; the lanes from the first clash on repeat the last kept.
                n = __builtin_ctz(static_cast<unsigned>(lanes));
                const __m256i keep = _mm256_min_epi32(laneIndex, _mm256_set1_epi32(n - 1));
                laneX = _mm256_permutevar8x32_epi32(laneX, keep);
                laneY = _mm256_permutevar8x32_epi32(laneY, keep);
                laneJ = _mm256_permutevar8x32_epi32(laneJ, keep);
                laneTriangle = _mm256_permutevar8x32_epi32(laneTriangle, keep);
                targetAt = _mm256_permutevar8x32_epi32(targetAt, keep);
            }
        }
        const __m256i laneX0 = _mm256_sub_epi32(laneX, laneJ);
        GroupPlace place;
        place.tp = trow;
        place.dp = drow;
        place.lanes(c, laneX, laneY, targetAt);
        const BatchPlanes g(planes, laneTriangle, laneX0, _mm256_add_epi32(laneY, _mm256_set1_epi32(b.yBase)));
        shadeGroup<Persp, Filter, Kind, Depth, Blend>(c, d, nullptr, tx, lodCache, g, Persp, place,
                                                      _mm256_cvtepi32_ps(laneJ),
                                                      _mm256_cvtepi32_ps(laneX));
        done += n;
    }
}

} // namespace

bool fastKernelTakes(const Sampler* s, int filter)
{
    if (filter == 3 || s == nullptr) return filter == 3;
    // Both coordinates wrap, or (one level, point or bilinear) both clamp:
    // the 2D draws and the projected shadows clamp.
    const bool wrap = s->addressU == D3DTADDRESS_WRAP && s->addressV == D3DTADDRESS_WRAP;
    const bool clamp = s->addressU == D3DTADDRESS_CLAMP && s->addressV == D3DTADDRESS_CLAMP &&
                       filter != 2;
    if (!wrap && !clamp) return false;
    if (s->format != D3DFMT_A8R8G8B8 && s->format != D3DFMT_X8R8G8B8) return false;
    const int last = filter == 2 ? s->levels - 1 : s->baseLevel;
    for (int l = s->baseLevel; l <= last; ++l)
    {
        const SamplerLevel& L = s->level[l];
        if ((wrap && (L.wrapX | L.wrapY) < 0) || L.bits == nullptr || L.width <= 0 ||
            L.height <= 0)
            return false;
        // Byte offsets of texels in 32-bit lanes.
        if (std::int64_t(L.pitch) * L.height > 0x7fffffffLL) return false;
    }
    return true;
}

namespace
{

// The instantiation pick<persp, filter, kind, depth, blend>() for a draw
// (an untextured draw has kind 0).
template <class Pick> auto instantiation(bool persp, int filter, int kind, bool depth, int blend, Pick pick)
{
    auto byBlend = [&]<bool P, int F, int K, bool D>()
    { return blend ? pick.template operator()<P, F, K, D, 1>() : pick.template operator()<P, F, K, D, 0>(); };
    auto byDepth = [&]<bool P, int F, int K>()
    {
        return depth ? byBlend.template operator()<P, F, K, true>()
                     : byBlend.template operator()<P, F, K, false>();
    };
    auto byKind = [&]<bool P, int F>()
    {
        return kind == 1 ? byDepth.template operator()<P, F, 1>() : byDepth.template operator()<P, F, 0>();
    };
    auto byFilter = [&]<bool P>()
    {
        return filter == 0   ? byKind.template operator()<P, 0>()
               : filter == 1 ? byKind.template operator()<P, 1>()
               : filter == 2 ? byKind.template operator()<P, 2>()
                             : byDepth.template operator()<P, 3, 0>();
    };
    return persp ? byFilter.template operator()<true>() : byFilter.template operator()<false>();
}

} // namespace

FastKernel fastKernelAvx2(bool persp, int filter, int kind, bool depth, int blend)
{
    return instantiation(persp, filter, kind, depth, blend,
                         []<bool P, int F, int K, bool D, int B>() -> FastKernel
                         { return &kernel<P, F, K, D, B>; });
}

FastBatchKernel fastBatchKernelAvx2(bool persp, int filter, int kind, bool depth, int blend)
{
    return instantiation(persp, filter, kind, depth, blend,
                         []<bool P, int F, int K, bool D, int B>() -> FastBatchKernel
                         {
                             if constexpr (F == 2)
                                 return nullptr;
                             else
                                 return &batchKernel<P, F, K, D, B>;
                         });
}

} // namespace d3d8
