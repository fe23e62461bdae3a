/*
 * Carries positions and normals through row-vector matrices, cuts polygons and lines in
 * homogeneous clip space and maps vertices to pixels. Both clippers measure with planeDistance and
 * make new vertices with lerpVertex. Clipping belongs before project: positions and attributes are
 * interpolated linearly there, which no longer holds once x, y and z are divided by w. Nothing is
 * kept between calls; results go to the caller's storage.
 */
#include "platform/d3d8/d3d8transform.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

namespace d3d8
{

Mat4 Mat4::identity()
{
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

Mat4 Mat4::from(const D3DMATRIX& d)
{
    Mat4 r;
    std::memcpy(r.m, d.m, sizeof r.m);
    return r;
}

// With row vectors v * (a * b) equals (v * a) * b, so the left matrix is applied first.
Mat4 operator*(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

// Lengths are not kept: a uniform scale by 2 has cofactors of 4 and a determinant of 8, so normals
// come out scaled by 0.5.
Mat4 normalMatrix(const Mat4& m)
{
    // Cofactors of the 3x3 block; the inverse transposed is cofactor / det.
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float c00 = e * i - f * h, c01 = f * g - d * i, c02 = d * h - e * g;
    const float c10 = c * h - b * i, c11 = a * i - c * g, c12 = b * g - a * h;
    const float c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
    const float det = a * c00 + b * c01 + c * c02;
    Mat4 r{};
    // NaN compares unequal to 0, so isfinite is what catches it along with infinity. The matrix
    // returned is still zero throughout, the last diagonal element included.
    if (det == 0.0f || !std::isfinite(det)) return r;
    const float s = 1.0f / det;
    // Row vectors: n' = n * N with N = (M^-1)^T, and (M^-1)^T = cofactor / det.
    r.m[0][0] = c00 * s;
    r.m[0][1] = c01 * s;
    r.m[0][2] = c02 * s;
    r.m[1][0] = c10 * s;
    r.m[1][1] = c11 * s;
    r.m[1][2] = c12 * s;
    r.m[2][0] = c20 * s;
    r.m[2][1] = c21 * s;
    r.m[2][2] = c22 * s;
    r.m[3][3] = 1.0f;
    return r;
}

// The input is read again for each output component, so in this and the next two functions v and o
// must not overlap.
void transformPoint(const Mat4& m, const float v[3], float o[4])
{
    for (int j = 0; j < 4; ++j)
        o[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + m.m[3][j];
}

void transformVector(const Mat4& m, const float v[3], float o[3])
{
    for (int j = 0; j < 3; ++j)
        o[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j];
}

void transformVec4(const Mat4& m, const float v[4], float o[4])
{
    for (int j = 0; j < 4; ++j)
        o[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

namespace
{
// Signed distance to a plane; inside is >= 0.
inline float planeDistance(const ClipVertex& v, int plane)
{
    // The plane number is the bit position in clipCode: 0 and 1 bound x, 2 and 3 bound y, 4 and 5
    // bound z. Each distance is linear in the position, which lets the clippers find a crossing by
    // a ratio of distances.
    const float w = v.pos[3];
    switch (plane)
    {
        case 0:
            return v.pos[0] + w;
        case 1:
            return w - v.pos[0];
        case 2:
            return v.pos[1] + w;
        case 3:
            return w - v.pos[1];
        case 4:
            return v.pos[2];
        default:
            return w - v.pos[2];
    }
}

inline void lerpVertex(const ClipVertex& a, const ClipVertex& b, float t, int attrCount,
                       ClipVertex& o)
{
    for (int k = 0; k < 4; ++k)
        o.pos[k] = a.pos[k] + (b.pos[k] - a.pos[k]) * t;
    for (int k = 0; k < attrCount; ++k)
        o.attr[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t;
}
} // namespace

// Cuts against one plane at a time, each pass reading the polygon the previous one left. A convex
// polygon gains at most one vertex per plane, so a triangle grows to at most 3 + 6 = 9, within
// kMaxClipVertices.
int clipPolygon(const ClipVertex* in, int n, unsigned planes, int attrCount, ClipVertex* out)
{
    ClipVertex bufA[kMaxClipVertices], bufB[kMaxClipVertices];
    for (int i = 0; i < n; ++i)
        bufA[i] = in[i];
    ClipVertex* src = bufA;
    ClipVertex* dst = bufB;
    for (int plane = 0; plane < 6 && n > 0; ++plane)
    {
        if (!(planes & (1u << plane))) continue;
        int m = 0;
        for (int i = 0; i < n; ++i)
        {
            const ClipVertex& a = src[i];
            // The modulo closes the polygon: the last edge runs back to vertex 0.
            const ClipVertex& b = src[(i + 1) % n];
            const float da = planeDistance(a, plane);
            const float db = planeDistance(b, plane);
            const bool ina = da >= 0.0f;
            const bool inb = db >= 0.0f;
            if (ina && m < kMaxClipVertices) dst[m++] = a;
            // An edge that changes sides adds its crossing point. With da = 1 and db = -3 the
            // point lies 1 / (1 + 3) = 0.25 of the way from a to b.
            if (ina != inb && m < kMaxClipVertices)
            {
                // Interpolate from the inside vertex so that shared edges of
                // neighbouring polygons produce the same new vertex.
                if (ina)
                    lerpVertex(a, b, da / (da - db), attrCount, dst[m++]);
                else
                    lerpVertex(b, a, db / (db - da), attrCount, dst[m++]);
            }
        }
        // After the swap src holds the newest polygon, which is why the copy to out reads src
        // however many planes were used.
        n = m;
        ClipVertex* t = src;
        src = dst;
        dst = t;
    }
    for (int i = 0; i < n; ++i)
        out[i] = src[i];
    // One or two vertices enclose no area and count as nothing left, though they have been copied
    // to out.
    return n < 3 ? 0 : n;
}

// Narrows the range t0 to t1 of the line that is inside and moves the ends once, after the last
// plane. An end already inside is left untouched.
bool clipLine(ClipVertex& a, ClipVertex& b, unsigned planes, int attrCount)
{
    float t0 = 0.0f, t1 = 1.0f;
    for (int plane = 0; plane < 6; ++plane)
    {
        if (!(planes & (1u << plane))) continue;
        const float da = planeDistance(a, plane);
        const float db = planeDistance(b, plane);
        if (!(da >= 0.0f) && !(db >= 0.0f)) return false;
        // With da = -1 and db = 3 the line enters at 0.25, which raises t0; with da = 3 and db =
        // -1 it leaves at 0.75, which lowers t1.
        if (da < 0.0f)
            t0 = std::fmax(t0, da / (da - db));
        else if (db < 0.0f)
            t1 = std::fmin(t1, da / (da - db));
    }
    // Each end may be inside some planes and the line still pass outside a corner; then it enters
    // one plane after leaving another.
    if (!(t0 <= t1)) return false;
    // Both new ends are measured on the original line, so a must not be overwritten before b is
    // computed.
    const ClipVertex oa = a, ob = b;
    if (t0 > 0.0f) lerpVertex(oa, ob, t0, attrCount, a);
    if (t1 < 1.0f) lerpVertex(oa, ob, t1, attrCount, b);
    return true;
}

ViewportMap ViewportMap::from(const D3DVIEWPORT8& vp)
{
    ViewportMap m;
    m.scaleX = static_cast<float>(vp.Width) * 0.5f;
    m.offsetX = static_cast<float>(vp.X) + m.scaleX;
    // Negative because clip-space y points up and screen y down. For a height of 480 at Y = 0,
    // scaleY is -240 and offsetY 240, so y/w = 1 lands on row 0.
    m.scaleY = -static_cast<float>(vp.Height) * 0.5f;
    m.offsetY = static_cast<float>(vp.Y) - m.scaleY;
    m.scaleZ = vp.MaxZ - vp.MinZ;
    m.offsetZ = vp.MinZ;
    return m;
}

void project(const ClipVertex& in, const ViewportMap& map, int attrCount, ScreenVertex& out)
{
    projectPosition(in.pos, map, out);
    // Whole 16-byte blocks rather than a call to copy a few floats.
    static_assert(kMaxAttributes % 4 == 0);
    // Rounds up to whole blocks: an attrCount of 10 copies 12 floats. The assertion keeps the last
    // block inside the array, and the unaligned forms are needed because the structs promise just
    // float alignment.
    for (int k = 0; k < attrCount; k += 4)
        _mm_storeu_ps(out.attr + k, _mm_loadu_ps(in.attr + k));
}

} // namespace d3d8
