// Which pixel centres a triangle covers, row by row, for the rasteriser.
//
// The triangle comes snapped to 1/256 of a pixel, wound clockwise on the
// screen (positive area). Edge k runs from vertex k to vertex k + 1; its value
// at pixel (x, y) is E = A (256 x - xa) + B (256 y - ya) with A = ya - yb and
// B = xb - xa, and a pixel centre is covered when E + bias >= 0 for the three
// edges, bias being 0 on top and left edges and -1 elsewhere (the top-left
// rule). Two ways to find the rows give the same pixels:
//   - walkRows: each edge bounds the row on one side, a floor division
//     stepped exactly per row. One division per edge per triangle, so it suits
//     triangles with long or many rows.
//   - laneRows: the edge values of up to 16 pixels of a row in vector lanes,
//     a mask of the covered ones per row. No division, but only for triangles
//     at most 16 pixels wide and under 64 pixels in extent, where the values
//     fit 32-bit lanes.
// Both emit a row (y, first covered x, last covered x + 1) for each row with a
// covered pixel, in order, limited to columns x0..x1 and rows y0..y1.
#pragma once

#include "platform/d3d8/d3d8pixel.h"

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

namespace d3d8
{
namespace coverage
{

using i64 = std::int64_t;

inline i64 floorDiv(i64 a, i64 b) // b > 0
{
    i64 q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

inline i64 ceilDiv(i64 a, i64 b) // b > 0
{
    return -floorDiv(-a, b);
}

inline bool topLeft(i64 A, i64 B)
{
    return A > 0 || (A == 0 && B > 0);
}

// The rows of the triangle (X, Y) within columns x0..x1 and rows y0..y1, each
// given to emit(y, lo, hi) with lo <= x <= hi covered.
template <class Emit>
void walkRows(const i64 X[3], const i64 Y[3], i64 x0, i64 x1, i64 y0, i64 y1, Emit&& emit)
{
    struct Bound
    {
        int kind; // 0 left bound, 1 right bound, 2 horizontal edge
        i64 q, r, d, sq, sr;
        i64 c, b, bias; // horizontal edges: c + bias >= 0 covers the row
    };
    Bound bounds[3];
    for (int k = 0; k < 3; ++k)
    {
        const int n = k == 2 ? 0 : k + 1;
        const i64 A = Y[k] - Y[n], B = X[n] - X[k];
        // The edge value at pixel (0, y0), and its change per pixel in x (a)
        // and per row (b).
        const i64 a = A * 256, b = B * 256;
        const i64 c = B * (y0 * 256 - Y[k]) - A * X[k];
        const i64 bias = topLeft(A, B) ? 0 : -1;
        Bound& bd = bounds[k];
        bd.c = c;
        bd.b = b;
        bd.bias = bias;
        if (a == 0)
        {
            bd.kind = 2;
            continue;
        }
        // Left bound: x >= ceil((-bias - c) / a) = floor((-bias - c + a - 1) / a),
        // the numerator falling by b per row. Right bound: x <=
        // floor((c + bias) / -a), the numerator rising by b per row.
        i64 m, step;
        if (a > 0)
        {
            bd.kind = 0;
            bd.d = a;
            m = -bias - c + a - 1;
            step = -b;
        }
        else
        {
            bd.kind = 1;
            bd.d = -a;
            m = c + bias;
            step = b;
        }
        bd.q = floorDiv(m, bd.d);
        bd.r = m - bd.q * bd.d;
        bd.sq = floorDiv(step, bd.d);
        bd.sr = step - bd.sq * bd.d;
    }
    for (i64 y = y0; y <= y1; ++y)
    {
        i64 lo = x0, hi = x1;
        for (Bound& bd : bounds)
        {
            if (bd.kind == 0)
                lo = std::max(lo, bd.q);
            else if (bd.kind == 1)
                hi = std::min(hi, bd.q);
            else if (bd.c + bd.bias < 0)
                hi = lo - 1;
            if (bd.kind == 2)
            {
                bd.c += bd.b;
            }
            else
            {
                bd.q += bd.sq;
                bd.r += bd.sr;
                if (bd.r >= bd.d)
                {
                    ++bd.q;
                    bd.r -= bd.d;
                }
            }
        }
        if (lo <= hi) emit(y, lo, hi);
    }
}

// Extents (in 1/256 pixel) below this keep every edge value of laneRows in 32
// bits: |A|, |B| < 2^14 and the pixel offsets within the window below
// 2^14 + 16 * 256, so |E| < 2^30.
constexpr i64 kLaneExtent = i64(1) << 14;
constexpr int kLaneWidth = 16;
// The most rows laneRows emits (the extent in y is below 64 pixels).
constexpr int kLaneRows = int(kLaneExtent / 256);

// Whether laneRows takes the triangle with the columns x0..x1.
inline bool lanesFit(const i64 X[3], const i64 Y[3], i64 x0, i64 x1)
{
    const i64 ex = std::max({X[0], X[1], X[2]}) - std::min({X[0], X[1], X[2]});
    const i64 ey = std::max({Y[0], Y[1], Y[2]}) - std::min({Y[0], Y[1], Y[2]});
    return ex < kLaneExtent && ey < kLaneExtent && x1 - x0 < kLaneWidth;
}

// laneRows with V vectors of four pixels per row (4 V >= x1 - x0 + 1); the
// columns x0..x1 and rows y0..y1 must lie within the triangle's bounding box.
template <int V, class Emit>
void laneRowsOf(const i64 X[3], const i64 Y[3], i64 x0, i64 x1, i64 y0, i64 y1, Emit&& emit)
{
    __m128i e[3][V];
    __m128i step[3];
    for (int k = 0; k < 3; ++k)
    {
        const int n = k == 2 ? 0 : k + 1;
        const i64 A = Y[k] - Y[n], B = X[n] - X[k];
        const i64 base =
            A * (x0 * 256 - X[k]) + B * (y0 * 256 - Y[k]) + (topLeft(A, B) ? 0 : -1);
        const int a = static_cast<int>(A * 256);
        for (int v = 0; v < V; ++v)
        {
            const int b0 = static_cast<int>(base) + a * (4 * v);
            e[k][v] = _mm_setr_epi32(b0, b0 + a, b0 + 2 * a, b0 + 3 * a);
        }
        step[k] = _mm_set1_epi32(static_cast<int>(B * 256));
    }
    const unsigned valid = (1u << (x1 - x0 + 1)) - 1;
    for (i64 y = y0; y <= y1; ++y)
    {
        // A lane is outside when any of its edge values is negative.
        unsigned outside = 0;
        for (int v = 0; v < V; ++v)
        {
            const __m128i m = _mm_or_si128(_mm_or_si128(e[0][v], e[1][v]), e[2][v]);
            outside |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(m))) << (4 * v);
            for (int k = 0; k < 3; ++k)
                e[k][v] = _mm_add_epi32(e[k][v], step[k]);
        }
        const unsigned in = ~outside & valid;
        // A row of a convex shape is one run of pixels.
        if (in != 0)
            emit(y, x0 + __builtin_ctz(in), x0 + (31 - __builtin_clz(in)));
    }
}

template <class Emit>
void laneRows(const i64 X[3], const i64 Y[3], i64 x0, i64 x1, i64 y0, i64 y1, Emit&& emit)
{
    const i64 width = x1 - x0 + 1;
    if (width <= 4)
        laneRowsOf<1>(X, Y, x0, x1, y0, y1, emit);
    else if (width <= 8)
        laneRowsOf<2>(X, Y, x0, x1, y0, y1, emit);
    else
        laneRowsOf<4>(X, Y, x0, x1, y0, y1, emit);
}

// laneRows for at most eight columns (x1 - x0 < 8), each edge's values in one
// AVX2 register; the coordinates as laneRows takes them (every extent below
// kLaneExtent), in 32 bits. Call only where the processor has AVX2.
template <class Emit>
[[gnu::target("avx2"), gnu::always_inline]] inline void laneRows8(const int X[3], const int Y[3],
                                                                   int x0, int x1, int y0, int y1,
                                                                   Emit&& emit)
{
    __m256i e[3], step[3];
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int k = 0; k < 3; ++k)
    {
        const int n = k == 2 ? 0 : k + 1;
        const int A = Y[k] - Y[n], B = X[n] - X[k];
        const int base = A * (x0 * 256 - X[k]) + B * (y0 * 256 - Y[k]) + (topLeft(A, B) ? 0 : -1);
        e[k] = _mm256_add_epi32(_mm256_set1_epi32(base),
                                _mm256_mullo_epi32(_mm256_set1_epi32(A * 256), lane));
        step[k] = _mm256_set1_epi32(B * 256);
    }
    const unsigned valid = (1u << (x1 - x0 + 1)) - 1;
    for (int y = y0; y <= y1; ++y)
    {
        const __m256i m = _mm256_or_si256(_mm256_or_si256(e[0], e[1]), e[2]);
        const unsigned in =
            ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m))) & valid;
        for (int k = 0; k < 3; ++k)
            e[k] = _mm256_add_epi32(e[k], step[k]);
        // A row of a convex shape is one run of pixels.
        if (in != 0) emit(y, x0 + __builtin_ctz(in), x0 + (31 - __builtin_clz(in)));
    }
}

} // namespace coverage
} // namespace d3d8
