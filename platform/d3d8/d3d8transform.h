// Transform of the software device: matrices, the clip volume, clipping of
// polygons and lines, and the viewport mapping to screen space.
#pragma once

#include "platform/d3d8/d3d8.h"

namespace d3d8
{

// A 4x4 matrix applied to row vectors (v' = v * M), as the interface does.
struct Mat4
{
    float m[4][4];

    static Mat4 identity();
    static Mat4 from(const D3DMATRIX& d);
};

Mat4 operator*(const Mat4& a, const Mat4& b);
// The inverse of the upper 3x3 block, transposed: the matrix that carries
// normals when points are carried by m. A singular block gives zeros.
Mat4 normalMatrix(const Mat4& m);

// (x, y, z, 1) * m.
void transformPoint(const Mat4& m, const float in[3], float out[4]);
// (x, y, z, 0) * m, the first three components.
void transformVector(const Mat4& m, const float in[3], float out[3]);
// (x, y, z, w) * m.
void transformVec4(const Mat4& m, const float in[4], float out[4]);

// Attributes carried from vertices to pixels: diffuse red, green, blue and
// alpha in 0-255, specular red, green, blue, the vertex fog factor (0-1),
// then two texture coordinates per texture stage.
constexpr int kAttrDiffuse = 0;
constexpr int kAttrSpecular = 4;
constexpr int kAttrFog = 7;
constexpr int kAttrTex = 8;
constexpr int kMaxStages = 8;
constexpr int kMaxAttributes = kAttrTex + 2 * kMaxStages;

// A vertex in clip space (or, for pre-transformed vertices, in screen space
// with w = 1 / rhw) with its attributes.
struct ClipVertex
{
    float pos[4];
    float attr[kMaxAttributes];
};

// Bits of the clip planes a clip-space position (x, y, z, w) lies outside
// of: -w <= x <= w, -w <= y <= w, 0 <= z <= w.
inline unsigned clipCode(const float* pos)
{
    const float x = pos[0], y = pos[1], z = pos[2], w = pos[3];
    unsigned code = 0;
    // Written so that NaN lands outside every plane.
    if (!(x >= -w)) code |= 1;
    if (!(x <= w)) code |= 2;
    if (!(y >= -w)) code |= 4;
    if (!(y <= w)) code |= 8;
    if (!(z >= 0.0f)) code |= 16;
    if (!(z <= w)) code |= 32;
    return code;
}
inline unsigned clipCode(const ClipVertex& v)
{
    return clipCode(v.pos);
}

// Clips a convex polygon of n vertices (n <= 3 on entry) against every plane
// in planes (clip-code bits). out needs room for kMaxClipVertices. Answers the
// vertex count left (0 when nothing is inside). attrCount attributes are
// interpolated.
constexpr int kMaxClipVertices = 12;
int clipPolygon(const ClipVertex* in, int n, unsigned planes, int attrCount, ClipVertex* out);
// Clips a line; answers false when nothing is left.
bool clipLine(ClipVertex& a, ClipVertex& b, unsigned planes, int attrCount);

// A vertex in screen space: pixel position, depth, 1/w and attributes.
struct ScreenVertex
{
    float x;
    float y;
    float z;
    float rhw;
    float attr[kMaxAttributes];
};

// The viewport mapping from clip space to pixels: x to X + (1 + x/w) * W/2,
// y to Y + (1 - y/w) * H/2, z to MinZ + z/w * (MaxZ - MinZ). Pixel centres
// lie at integer coordinates.
struct ViewportMap
{
    float scaleX, offsetX, scaleY, offsetY, scaleZ, offsetZ;

    static ViewportMap from(const D3DVIEWPORT8& vp);
};

// The screen position, depth and 1/w of a clip-space position inside the
// clip volume.
inline void projectPosition(const float* pos, const ViewportMap& map, ScreenVertex& out)
{
    const float rhw = 1.0f / pos[3];
    out.x = map.offsetX + pos[0] * rhw * map.scaleX;
    out.y = map.offsetY + pos[1] * rhw * map.scaleY;
    out.z = map.offsetZ + pos[2] * rhw * map.scaleZ;
    out.rhw = rhw;
}

// projectPosition and the first attrCount attributes (and those after them
// up to a multiple of four: they are never read).
void project(const ClipVertex& in, const ViewportMap& map, int attrCount, ScreenVertex& out);

} // namespace d3d8
