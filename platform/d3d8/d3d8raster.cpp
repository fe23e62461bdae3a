#include "platform/d3d8/d3d8raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <immintrin.h>

#include "platform/d3d8/d3d8coverage.h"

namespace d3d8
{

namespace
{

using i64 = std::int64_t;
using coverage::ceilDiv;
using coverage::floorDiv;

constexpr float kSubPixels = 256.0f;
// Screen coordinates are limited so that edge products fit in 64 bits.
constexpr float kMaxCoordinate = 1048576.0f;

inline bool finite(const ScreenVertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

inline i64 snap(float v)
{
    // Round to nearest (even on ties) without a library call.
    const float c = std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
    return static_cast<i64>(_mm_cvtss_si64(_mm_set_ss(c * kSubPixels)));
}

// False for a degenerate triangle or one the cull drops (flip reverses the
// winding first); else the triangle wound clockwise on the screen (positive
// area, vertices 1 and 2 swapped where needed).
template <class T>
bool orient(T X[3], T Y[3], const ScreenVertex* v[3], T& area, Cull cull, bool flip)
{
    area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return false;
    const bool clockwise = (area > 0) != flip;
    if (cull == Cull::Clockwise && clockwise) return false;
    if (cull == Cull::CounterClockwise && !clockwise) return false;
    if (area < 0)
    {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }
    return true;
}

} // namespace

bool Rasteriser::smallTriangle(const ScreenVertex& va, const ScreenVertex& vb,
                               const ScreenVertex& vc, Cull cull, bool flip,
                               const float* flatColour)
{
    // The same decisions as triangle below, in the same order, on the same
    // snapped values: every extent below 2^14 keeps them in 32 bits.
    const __m256 p = _mm256_setr_ps(va.x, va.y, vb.x, vb.y, vc.x, vc.y, 0.0f, 0.0f);
    const __m256 finiteLanes = _mm256_cmp_ps(_mm256_sub_ps(p, p), _mm256_setzero_ps(), _CMP_EQ_OQ);
    if (_mm256_movemask_ps(finiteLanes) != 0xff) return false;
    const __m256 c = _mm256_min_ps(_mm256_max_ps(p, _mm256_set1_ps(-kMaxCoordinate)),
                                   _mm256_set1_ps(kMaxCoordinate));
    const __m256i xy = _mm256_cvtps_epi32(_mm256_mul_ps(c, _mm256_set1_ps(kSubPixels)));
    alignas(32) int snapped[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(snapped), xy);
    int X[3] = {snapped[0], snapped[2], snapped[4]};
    int Y[3] = {snapped[1], snapped[3], snapped[5]};
    // The box without branches: each vertex against the other two.
    const __m256i next = _mm256_permutevar8x32_epi32(xy, _mm256_setr_epi32(2, 3, 4, 5, 0, 1, 6, 7));
    const __m256i last = _mm256_permutevar8x32_epi32(xy, _mm256_setr_epi32(4, 5, 0, 1, 2, 3, 6, 7));
    const __m128i low = _mm256_castsi256_si128(_mm256_min_epi32(xy, _mm256_min_epi32(next, last)));
    const __m128i high = _mm256_castsi256_si128(_mm256_max_epi32(xy, _mm256_max_epi32(next, last)));
    const int minX = _mm_cvtsi128_si32(low), minY = _mm_extract_epi32(low, 1);
    const int maxX = _mm_cvtsi128_si32(high), maxY = _mm_extract_epi32(high, 1);
    if (maxX - minX >= coverage::kLaneExtent || maxY - minY >= coverage::kLaneExtent) return false;
    const ScreenVertex* v[3] = {&va, &vb, &vc};
    int area;
    if (!orient(X, Y, v, area, cull, flip)) return true;
    // Floor division by 256 is an arithmetic shift.
    const int x0 = std::max(-((-minX) >> 8), pipe_.scissorX0);
    const int x1 = std::min(maxX >> 8, pipe_.scissorX1 - 1);
    int y0 = std::max(-((-minY) >> 8), pipe_.scissorY0);
    int y1 = std::min(maxY >> 8, pipe_.scissorY1 - 1);
    if (x0 > x1 || y0 > y1) return true;
    if (recorder_ != nullptr)
    {
        recorder_->record(va, vb, vc, flip, flatColour, y0, y1,
                          std::uint64_t(x1 - x0 + 1) * std::uint64_t(y1 - y0 + 1));
        return true;
    }
    if (x1 - x0 >= 8) return false;
    y0 = std::max(y0, rowLo_);
    y1 = std::min(y1, rowHi_ - 1);
    if (y0 > y1) return true;

    // Flat shading keeps one colour per primitive: drawn alone.
    const bool flat = pipe_.flatShading && flatColour != nullptr;
    if (!flat && pipe_.takesSmallBatches())
    {
        batchSmall(v, X, Y, area, x0, x1, y0, y1);
        return true;
    }
    RowSpan rows[coverage::kLaneRows];
    int count = 0;
    coverage::laneRows8(X, Y, x0, x1, y0, y1,
                        [&](int y, int lo, int hi) { rows[count++] = {y, lo, hi + 1}; });
    if (count == 0) return true;
    flushBatch();
    PrimitivePlanes P;
    if (pipe_.readsDiffuseAndFirstStageOnly())
    {
        setupPlanesOnePass(P, v, X, Y, area, flatColour);
    }
    else
    {
        const i64 X64[3] = {X[0], X[1], X[2]}, Y64[3] = {Y[0], Y[1], Y[2]};
        setupPlanes(P, v, X64, Y64, area, flatColour);
    }
    pipe_.shadeSpans(P, rows, count);
    return true;
}

void Rasteriser::triangle(const ScreenVertex& va, const ScreenVertex& vb, const ScreenVertex& vc,
                          Cull cull, bool flip, const float* flatColour)
{
    if (avx2_ && smallTriangle(va, vb, vc, cull, flip, flatColour)) return;
    flushBatch();
    if (!finite(va) || !finite(vb) || !finite(vc)) return;
    i64 X[3] = {snap(va.x), snap(vb.x), snap(vc.x)};
    i64 Y[3] = {snap(va.y), snap(vb.y), snap(vc.y)};
    const ScreenVertex* v[3] = {&va, &vb, &vc};
    i64 area;
    if (!orient(X, Y, v, area, cull, flip)) return;

    // Pixel rows and columns whose centres may be covered, within the scissor.
    const i64 minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    const i64 minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    const i64 x0 = std::max<i64>(ceilDiv(minX, 256), pipe_.scissorX0);
    const i64 x1 = std::min<i64>(floorDiv(maxX, 256), pipe_.scissorX1 - 1);
    i64 y0 = std::max<i64>(ceilDiv(minY, 256), pipe_.scissorY0);
    i64 y1 = std::min<i64>(floorDiv(maxY, 256), pipe_.scissorY1 - 1);
    if (x0 > x1 || y0 > y1) return;
    if (recorder_ != nullptr)
    {
        recorder_->record(va, vb, vc, flip, flatColour, static_cast<int>(y0), static_cast<int>(y1),
                          std::uint64_t(x1 - x0 + 1) * std::uint64_t(y1 - y0 + 1));
        return;
    }
    // Rows of another thread's band are left to it; the edges below start
    // at the first row drawn, exactly as they would at the triangle's top.
    y0 = std::max<i64>(y0, rowLo_);
    y1 = std::min<i64>(y1, i64(rowHi_) - 1);
    if (y0 > y1) return;

    // The covered rows first: a triangle that covers no pixel centre costs
    // no attribute set-up.
    if (coverage::lanesFit(X, Y, x0, x1))
    {
        // At most kLaneRows rows, kept whole: nothing is called while the
        // edge values are in registers.
        RowSpan rows[coverage::kLaneRows];
        int count = 0;
        coverage::laneRows(X, Y, x0, x1, y0, y1,
                           [&](i64 y, i64 lo, i64 hi)
                           {
                               rows[count++] = {static_cast<int>(y), static_cast<int>(lo),
                                                static_cast<int>(hi + 1)};
                           });
        if (count == 0) return;
        PrimitivePlanes P;
        setupPlanes(P, v, X, Y, area, flatColour);
        pipe_.shadeSpans(P, rows, count);
        return;
    }
    constexpr int kRows = 32;
    RowSpan rows[kRows];
    int count = 0;
    PrimitivePlanes P;
    bool planes = false;
    auto emit = [&](i64 y, i64 lo, i64 hi)
    {
        rows[count++] = {static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi + 1)};
        if (count == kRows)
        {
            if (!planes) setupPlanes(P, v, X, Y, area, flatColour);
            planes = true;
            pipe_.shadeSpans(P, rows, count);
            count = 0;
        }
    };
    coverage::walkRows(X, Y, x0, x1, y0, y1, emit);
    if (count > 0)
    {
        if (!planes) setupPlanes(P, v, X, Y, area, flatColour);
        pipe_.shadeSpans(P, rows, count);
    }
}

namespace
{

// The planes the one-pass paths read into out as a batch keeps them (see
// SmallBatch): setupPlanes' operations, four planes at a time, each lane those
// of one. Answers whether the triangle has perspective.
[[gnu::target("avx2"), gnu::always_inline]] inline bool onePassPlanes(
    const ScreenVertex* const v[3], const int X[3], const int Y[3], int area, bool textured,
    float (*out)[8])
{
    const double dx1 = static_cast<double>(X[1] - X[0]) / 256.0;
    const double dy1 = static_cast<double>(Y[1] - Y[0]) / 256.0;
    const double dx2 = static_cast<double>(X[2] - X[0]) / 256.0;
    const double dy2 = static_cast<double>(Y[2] - Y[0]) / 256.0;
    const __m256d vdx1 = _mm256_set1_pd(dx1), vdy1 = _mm256_set1_pd(dy1);
    const __m256d vdx2 = _mm256_set1_pd(dx2), vdy2 = _mm256_set1_pd(dy2);
    const __m256d vinv = _mm256_set1_pd(65536.0 / static_cast<double>(area));
    const bool perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    // Lanes (depth, 1/w, red, green) and (blue, alpha, u, v).
    __m128 f[2][3];
    for (int i = 0; i < 3; ++i)
    {
        const ScreenVertex& s = *v[i];
        f[0][i] = _mm_loadu_ps(&s.z);
        // Untextured draws have no coordinates (nor read them).
        f[1][i] = textured ? _mm_setr_ps(s.attr[2], s.attr[3], s.attr[kAttrTex], s.attr[kAttrTex + 1])
                           : _mm_setr_ps(s.attr[2], s.attr[3], 0.0f, 0.0f);
        if (perspective)
        {
            // Attributes are stored times 1/w; depth and 1/w are not.
            const __m128 rhw = _mm_set1_ps(s.rhw);
            f[0][i] = _mm_blend_ps(f[0][i], _mm_mul_ps(f[0][i], rhw), 0xc);
            f[1][i] = _mm_mul_ps(f[1][i], rhw);
        }
    }
    __m128 ddx[2], ddy[2];
    for (int k = 0; k < 2; ++k)
    {
        const __m256d f0 = _mm256_cvtps_pd(f[k][0]);
        const __m256d d1 = _mm256_sub_pd(_mm256_cvtps_pd(f[k][1]), f0);
        const __m256d d2 = _mm256_sub_pd(_mm256_cvtps_pd(f[k][2]), f0);
        ddx[k] = _mm256_cvtpd_ps(
            _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(d1, vdy2), _mm256_mul_pd(d2, vdy1)), vinv));
        ddy[k] = _mm256_cvtpd_ps(
            _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(d2, vdx1), _mm256_mul_pd(d1, vdx2)), vinv));
    }
    _mm256_store_ps(out[SmallBatch::kValue], _mm256_set_m128(f[1][0], f[0][0]));
    _mm256_store_ps(out[SmallBatch::kDx], _mm256_set_m128(ddx[1], ddx[0]));
    _mm256_store_ps(out[SmallBatch::kDy], _mm256_set_m128(ddy[1], ddy[0]));
    out[SmallBatch::kReference][0] = static_cast<float>(X[0]) / kSubPixels;
    out[SmallBatch::kReference][1] = static_cast<float>(Y[0]) / kSubPixels;
    return perspective;
}

// Where the planes' lanes go: attribute index, or -1 depth, -2 1/w.
constexpr int kOnePassAttribute[8] = {-1, -2, 0, 1, 2, 3, kAttrTex, kAttrTex + 1};

} // namespace

void Rasteriser::setupPlanesOnePass(PrimitivePlanes& P, const ScreenVertex* const v[3],
                                    const int X[3], const int Y[3], int area,
                                    const float* flatColour) const
{
    alignas(32) float o[4][8];
    const bool perspective = onePassPlanes(v, X, Y, area, attrCount_ > kAttrTex, o);
    P.refX = o[SmallBatch::kReference][0];
    P.refY = o[SmallBatch::kReference][1];
    P.perspective = perspective;
    P.z = o[SmallBatch::kValue][0];
    P.dzdx = o[SmallBatch::kDx][0];
    P.dzdy = o[SmallBatch::kDy][0];
    P.q = o[SmallBatch::kValue][1];
    if (perspective)
    {
        P.dqdx = o[SmallBatch::kDx][1];
        P.dqdy = o[SmallBatch::kDy][1];
    }
    for (int i = 2; i < 8; ++i)
    {
        const int at = kOnePassAttribute[i];
        P.a[at] = o[SmallBatch::kValue][i];
        P.dadx[at] = o[SmallBatch::kDx][i];
        P.dady[at] = o[SmallBatch::kDy][i];
    }
    if (pipe_.flatShading && flatColour != nullptr)
    {
        P.flat = true;
        std::copy(flatColour, flatColour + 7, P.flatColour);
    }
}

namespace
{

// Writes a batch's pixel records row by row: a row's eight lanes at once
// (rows are at most eight pixels; the next row overwrites the excess, and the
// arrays have eight spare entries).
struct BatchRows
{
    SmallBatch& b;
    int at;
    int triangle;

    [[gnu::target("avx2"), gnu::always_inline]] void operator()(int y, int lo, int hi)
    {
        const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.x + at),
                            _mm256_add_epi32(_mm256_set1_epi32(lo), step));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.y + at), _mm256_set1_epi32(y - b.yBase));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.j + at), step);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b.triangle + at),
                            _mm256_set1_epi32(triangle));
        at += hi - lo + 1;
    }
};

} // namespace

void Rasteriser::batchSmall(const ScreenVertex* const v[3], const int X[3], const int Y[3],
                            int area, int x0, int x1, int y0, int y1)
{
    SmallBatch& b = batch_;
    const bool perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    // Room for every pixel of the box.
    const int most = (x1 - x0 + 1) * (y1 - y0 + 1);
    if (b.triangles > 0 &&
        (b.triangles == SmallBatch::kTriangles || b.pixels + most > SmallBatch::kPixels ||
         perspective != b.perspective || y0 <= b.yBase - SmallBatch::kRowReach ||
         y1 >= b.yBase + SmallBatch::kRowReach))
        flushBatch();
    if (b.triangles == 0)
    {
        b.perspective = perspective;
        b.yBase = y0;
    }
    const int t = b.triangles;
    BatchRows rows{b, b.pixels, t};
    coverage::laneRows8(X, Y, x0, x1, y0, y1, rows);
    // A triangle that covers no pixel centre costs no attribute set-up.
    if (rows.at == b.pixels) return;
    b.pixels = rows.at;
    b.triangles = t + 1;
    onePassPlanes(v, X, Y, area, attrCount_ > kAttrTex, b.plane[t]);
}

void Rasteriser::flushBatch()
{
    SmallBatch& b = batch_;
    if (b.triangles == 0) return;
    const int last = b.pixels - 1;
    for (int i = b.pixels; i < b.pixels + 8; ++i)
    {
        b.x[i] = b.x[last];
        b.y[i] = b.y[last];
        b.j[i] = b.j[last];
        b.triangle[i] = b.triangle[last];
    }
    pipe_.shadeSmallBatch(b);
    b.triangles = 0;
    b.pixels = 0;
}

void Rasteriser::setupPlanes(PrimitivePlanes& P, const ScreenVertex* const v[3],
                             const std::int64_t X[3], const std::int64_t Y[3], std::int64_t area,
                             const float* flatColour) const
{
    // Attribute planes from the snapped positions, relative to vertex 0, in
    // double: value = f0, ddx = (d1 dy2 - d2 dy1) inv, ddy = (d2 dx1 - d1 dx2)
    // inv with d1 = f1 - f0, d2 = f2 - f0. Two planes at a time in vector
    // lanes, each lane the same operations in the same order as one alone.
    const float fx0 = static_cast<float>(X[0]) / kSubPixels,
                fy0 = static_cast<float>(Y[0]) / kSubPixels;
    const double dx1 = static_cast<double>(X[1] - X[0]) / 256.0;
    const double dy1 = static_cast<double>(Y[1] - Y[0]) / 256.0;
    const double dx2 = static_cast<double>(X[2] - X[0]) / 256.0;
    const double dy2 = static_cast<double>(Y[2] - Y[0]) / 256.0;
    const double inv = 65536.0 / static_cast<double>(area);
    const __m128d vdx1 = _mm_set1_pd(dx1), vdy1 = _mm_set1_pd(dy1);
    const __m128d vdx2 = _mm_set1_pd(dx2), vdy2 = _mm_set1_pd(dy2);
    const __m128d vinv = _mm_set1_pd(inv);
    // Planes of f0[i], f1[i], f2[i] for i = 0, 1 into ddx[0..1], ddy[0..1].
    auto pair = [&](const float* f0, const float* f1, const float* f2, float* ddx, float* ddy)
    {
        auto load = [](const float* f)
        { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)))); };
        const __m128d a0 = load(f0);
        const __m128d d1 = _mm_sub_pd(load(f1), a0), d2 = _mm_sub_pd(load(f2), a0);
        const __m128d x = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d1, vdy2), _mm_mul_pd(d2, vdy1)), vinv);
        const __m128d y = _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(d2, vdx1), _mm_mul_pd(d1, vdx2)), vinv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(ddx), _mm_castps_si128(_mm_cvtpd_ps(x)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(ddy), _mm_castps_si128(_mm_cvtpd_ps(y)));
    };
    P.refX = fx0;
    P.refY = fy0;
    P.perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    // Depth and 1/w as one pair (1/w is constant without perspective, its
    // plane unused).
    {
        const float f0[2] = {v[0]->z, v[0]->rhw}, f1[2] = {v[1]->z, v[1]->rhw},
                    f2[2] = {v[2]->z, v[2]->rhw};
        float ddx[2], ddy[2];
        pair(f0, f1, f2, ddx, ddy);
        P.z = v[0]->z;
        P.dzdx = ddx[0];
        P.dzdy = ddy[0];
        P.q = v[0]->rhw;
        if (P.perspective)
        {
            P.dqdx = ddx[1];
            P.dqdy = ddy[1];
        }
    }
    // The attribute count is even (two per texture stage after the eight
    // colour and fog values).
    if (P.perspective)
    {
        alignas(16) float f[3][kMaxAttributes];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < attrCount_; ++k)
                f[i][k] = v[i]->attr[k] * v[i]->rhw;
        for (int k = 0; k < attrCount_; k += 2)
        {
            P.a[k] = f[0][k];
            P.a[k + 1] = f[0][k + 1];
            pair(f[0] + k, f[1] + k, f[2] + k, P.dadx + k, P.dady + k);
        }
    }
    else
    {
        for (int k = 0; k < attrCount_; k += 2)
        {
            P.a[k] = v[0]->attr[k];
            P.a[k + 1] = v[0]->attr[k + 1];
            pair(v[0]->attr + k, v[1]->attr + k, v[2]->attr + k, P.dadx + k, P.dady + k);
        }
    }
    if (pipe_.flatShading && flatColour != nullptr)
    {
        P.flat = true;
        std::copy(flatColour, flatColour + 7, P.flatColour);
    }
}

void Rasteriser::pixel(int x, int y, const ScreenVertex& v, bool perspective,
                       const float* flatColour)
{
    if (x < pipe_.scissorX0 || x >= pipe_.scissorX1 || y < pipe_.scissorY0 || y >= pipe_.scissorY1)
        return;
    PrimitivePlanes P;
    P.refX = static_cast<float>(x);
    P.refY = static_cast<float>(y);
    P.z = v.z;
    P.perspective = perspective;
    P.q = v.rhw;
    for (int k = 0; k < attrCount_; ++k)
    {
        P.a[k] = perspective ? v.attr[k] * v.rhw : v.attr[k];
        P.dadx[k] = 0.0f;
        P.dady[k] = 0.0f;
    }
    if (pipe_.flatShading && flatColour != nullptr)
    {
        P.flat = true;
        std::copy(flatColour, flatColour + 7, P.flatColour);
    }
    pipe_.shadeSpan(P, y, x, x + 1);
}

void Rasteriser::line(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel,
                      const float* flatColour)
{
    flushBatch();
    if (!finite(a) || !finite(b)) return;
    const float ax = std::clamp(a.x, -kMaxCoordinate, kMaxCoordinate);
    const float ay = std::clamp(a.y, -kMaxCoordinate, kMaxCoordinate);
    const float bx = std::clamp(b.x, -kMaxCoordinate, kMaxCoordinate);
    const float by = std::clamp(b.y, -kMaxCoordinate, kMaxCoordinate);
    const float dx = bx - ax, dy = by - ay;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float s0 = xMajor ? ax : ay, s1 = xMajor ? bx : by;
    const float m0 = xMajor ? ay : ax, dm = xMajor ? dy : dx, ds = s1 - s0;
    const int start = static_cast<int>(std::floor(s0 + 0.5f));
    const int end = static_cast<int>(std::floor(s1 + 0.5f));
    const int step = end >= start ? 1 : -1;
    const int stop = lastPixel ? end + step : end;
    const bool perspective = a.rhw != b.rhw;
    // Limit the walk to the scissor along the major axis.
    const int lo = xMajor ? pipe_.scissorX0 : pipe_.scissorY0;
    const int hi = xMajor ? pipe_.scissorX1 - 1 : pipe_.scissorY1 - 1;
    for (int s = start; s != stop; s += step)
    {
        if ((step > 0 && s > hi) || (step < 0 && s < lo)) break;
        if (s < lo || s > hi) continue;
        const float t =
            ds != 0.0f ? std::clamp((static_cast<float>(s) - s0) / ds, 0.0f, 1.0f) : 0.0f;
        const int m = static_cast<int>(std::floor(m0 + dm * t + 0.5f));
        ScreenVertex p;
        p.z = a.z + (b.z - a.z) * t;
        p.rhw = a.rhw + (b.rhw - a.rhw) * t;
        for (int k = 0; k < attrCount_; ++k)
        {
            if (perspective)
                p.attr[k] =
                    (a.attr[k] * a.rhw + (b.attr[k] * b.rhw - a.attr[k] * a.rhw) * t) / p.rhw;
            else
                p.attr[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t;
        }
        pixel(xMajor ? s : m, xMajor ? m : s, p, false, flatColour);
    }
}

void Rasteriser::point(const ScreenVertex& v)
{
    flushBatch();
    if (!finite(v)) return;
    const float x = std::clamp(v.x, -kMaxCoordinate, kMaxCoordinate);
    const float y = std::clamp(v.y, -kMaxCoordinate, kMaxCoordinate);
    pixel(static_cast<int>(std::floor(x + 0.5f)), static_cast<int>(std::floor(y + 0.5f)), v, false,
          nullptr);
}

} // namespace d3d8
