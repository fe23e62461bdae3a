#include "platform/d3d8/d3d8raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

namespace d3d8
{

namespace
{

using i64 = std::int64_t;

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

struct Edge
{
    i64 a;    // change of the edge value per pixel step in x (times 256)
    i64 b;    // change per pixel step in y (times 256)
    i64 c;    // value at pixel (0, row)
    i64 bias; // 0 on top and left edges, -1 elsewhere
};

Edge makeEdge(i64 xa, i64 ya, i64 xb, i64 yb, i64 firstRow)
{
    // E(P) = (xb - xa) (Py - ya) - (yb - ya) (Px - xa); inside when E >= 0 for
    // a clockwise (positive area) triangle.
    const i64 A = ya - yb;
    const i64 B = xb - xa;
    Edge e;
    e.a = A * 256;
    e.b = B * 256;
    e.c = B * (firstRow * 256 - ya) - A * xa;
    const bool topLeft = A > 0 || (A == 0 && B > 0);
    e.bias = topLeft ? 0 : -1;
    return e;
}

} // namespace

void Rasteriser::triangle(const ScreenVertex& va, const ScreenVertex& vb, const ScreenVertex& vc,
                          Cull cull, bool flip, const float* flatColour)
{
    if (!finite(va) || !finite(vb) || !finite(vc)) return;
    i64 X[3] = {snap(va.x), snap(vb.x), snap(vc.x)};
    i64 Y[3] = {snap(va.y), snap(vb.y), snap(vc.y)};
    i64 area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    const bool clockwise = (area > 0) != flip;
    if (cull == Cull::Clockwise && clockwise) return;
    if (cull == Cull::CounterClockwise && !clockwise) return;

    const ScreenVertex* v[3] = {&va, &vb, &vc};
    if (area < 0)
    {
        std::swap(v[1], v[2]);
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        area = -area;
    }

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

    // Attribute planes from the snapped positions, relative to vertex 0.
    PrimitivePlanes P;
    const float fx0 = static_cast<float>(X[0]) / kSubPixels,
                fy0 = static_cast<float>(Y[0]) / kSubPixels;
    const double dx1 = static_cast<double>(X[1] - X[0]) / 256.0;
    const double dy1 = static_cast<double>(Y[1] - Y[0]) / 256.0;
    const double dx2 = static_cast<double>(X[2] - X[0]) / 256.0;
    const double dy2 = static_cast<double>(Y[2] - Y[0]) / 256.0;
    const double inv = 65536.0 / static_cast<double>(area);
    auto plane = [&](float f0, float f1, float f2, float& value, float& ddx, float& ddy)
    {
        const double d1 = static_cast<double>(f1) - f0, d2 = static_cast<double>(f2) - f0;
        value = f0;
        ddx = static_cast<float>((d1 * dy2 - d2 * dy1) * inv);
        ddy = static_cast<float>((d2 * dx1 - d1 * dx2) * inv);
    };
    P.refX = fx0;
    P.refY = fy0;
    plane(v[0]->z, v[1]->z, v[2]->z, P.z, P.dzdx, P.dzdy);
    P.perspective = !(v[0]->rhw == v[1]->rhw && v[1]->rhw == v[2]->rhw);
    if (P.perspective)
    {
        plane(v[0]->rhw, v[1]->rhw, v[2]->rhw, P.q, P.dqdx, P.dqdy);
        for (int k = 0; k < attrCount_; ++k)
            plane(v[0]->attr[k] * v[0]->rhw, v[1]->attr[k] * v[1]->rhw, v[2]->attr[k] * v[2]->rhw,
                  P.a[k], P.dadx[k], P.dady[k]);
    }
    else
    {
        // Constant 1/w (table fog reads it).
        P.q = v[0]->rhw;
        for (int k = 0; k < attrCount_; ++k)
            plane(v[0]->attr[k], v[1]->attr[k], v[2]->attr[k], P.a[k], P.dadx[k], P.dady[k]);
    }
    if (pipe_.flatShading && flatColour != nullptr)
    {
        P.flat = true;
        std::copy(flatColour, flatColour + 7, P.flatColour);
    }

    // Each edge bounds the span on one side: the bound is a floor division
    // of a value that changes by a constant per row, stepped exactly as a
    // quotient and remainder (one division per edge per triangle).
    struct Bound
    {
        int kind; // 0 left bound, 1 right bound, 2 horizontal edge
        i64 q, r, d, sq, sr;
        i64 c, b, bias; // horizontal edges: c + bias >= 0 covers the row
    };
    Bound bounds[3];
    const Edge e[3] = {makeEdge(X[0], Y[0], X[1], Y[1], y0), makeEdge(X[1], Y[1], X[2], Y[2], y0),
                       makeEdge(X[2], Y[2], X[0], Y[0], y0)};
    for (int k = 0; k < 3; ++k)
    {
        const Edge& ed = e[k];
        Bound& bd = bounds[k];
        bd.c = ed.c;
        bd.b = ed.b;
        bd.bias = ed.bias;
        if (ed.a == 0)
        {
            bd.kind = 2;
            continue;
        }
        // Left bound: x >= ceil((-bias - c) / a) = floor((-bias - c + a - 1) / a),
        // the numerator falling by b per row. Right bound: x <=
        // floor((c + bias) / -a), the numerator rising by b per row.
        i64 m, step;
        if (ed.a > 0)
        {
            bd.kind = 0;
            bd.d = ed.a;
            m = -ed.bias - ed.c + ed.a - 1;
            step = -ed.b;
        }
        else
        {
            bd.kind = 1;
            bd.d = -ed.a;
            m = ed.c + ed.bias;
            step = ed.b;
        }
        bd.q = floorDiv(m, bd.d);
        bd.r = m - bd.q * bd.d;
        bd.sq = floorDiv(step, bd.d);
        bd.sr = step - bd.sq * bd.d;
    }
    // Rows go to the pixel pipeline a few at a time, which shares the
    // primitive's set-up among them.
    constexpr int kRows = 32;
    RowSpan rows[kRows];
    int count = 0;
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
        if (lo <= hi)
        {
            rows[count++] = {static_cast<int>(y), static_cast<int>(lo), static_cast<int>(hi + 1)};
            if (count == kRows)
            {
                pipe_.shadeSpans(P, rows, count);
                count = 0;
            }
        }
    }
    if (count > 0) pipe_.shadeSpans(P, rows, count);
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
    if (!finite(v)) return;
    const float x = std::clamp(v.x, -kMaxCoordinate, kMaxCoordinate);
    const float y = std::clamp(v.y, -kMaxCoordinate, kMaxCoordinate);
    pixel(static_cast<int>(std::floor(x + 0.5f)), static_cast<int>(std::floor(y + 0.5f)), v, false,
          nullptr);
}

} // namespace d3d8
