#include "engine/world/rpcollprim.h"

#include "engine/core/rwvector.h"

#include <cmath>

namespace
{
// The arithmetic stays in single precision throughout, operation by operation,
// so that grazing contacts are decided the same way on every build.
RwV3d sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
RwV3d scale(const RwV3d& a, RwReal s)
{
    return {a.x * s, a.y * s, a.z * s};
}
RwReal dot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

RwReal component(const RwV3d& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Sphere ---------------------------------------------------------------------------------

// All three points beyond the sphere on one side of one axis: the coordinates
// and the coordinates less (or plus) the radius all share one sign.
bool beyondOnAxis(RwReal a, RwReal b, RwReal c, RwReal r)
{
    using std::signbit;
    if (!signbit(a) && !signbit(b) && !signbit(c) && !signbit(a - r) && !signbit(b - r) &&
        !signbit(c - r))
        return true;
    return signbit(a) && signbit(b) && signbit(c) && signbit(a + r) && signbit(b + r) &&
           signbit(c + r);
}

// The edge P-Q, seen from the centre at the origin, separates the sphere from
// the triangle (whose third corner is O) when the point of the edge's line
// nearest the centre lies outside the sphere and O lies beyond the plane
// through that point square to it.
bool edgeSeparates(const RwV3d& p, const RwV3d& q, const RwV3d& o, RwReal rr)
{
    const RwV3d e = sub(q, p);
    const RwReal s = dot(e, p) / dot(e, e);
    const RwV3d x = sub(p, scale(e, s));
    const RwReal xx = dot(x, x);
    return xx > rr && dot(x, o) > xx;
}

// Box ------------------------------------------------------------------------------------

RwUInt32 outcode(const RwBBox& box, const RwV3d& p)
{
    RwUInt32 code = 0;
    if (p.x > box.sup.x) code |= 0x01;
    if (p.x < box.inf.x) code |= 0x02;
    if (p.y > box.sup.y) code |= 0x04;
    if (p.y < box.inf.y) code |= 0x08;
    if (p.z > box.sup.z) code |= 0x10;
    if (p.z < box.inf.z) code |= 0x20;
    return code;
}

// Where the line through p along d (d's component on the face's axis not 0)
// meets the plane of face `face`, both other coordinates lie strictly inside
// the box. Multiplied through by that component instead of divided by it.
bool crossesFace(const RwBBox& box, const RwV3d& p, const RwV3d& d, int face)
{
    const int axis = face / 2;
    const RwReal da = component(d, axis);
    if (da == 0.0f) return false;
    const RwReal plane = (face & 1) == 0 ? component(box.sup, axis) : component(box.inf, axis);
    const RwReal toPlane = plane - component(p, axis);
    for (int other = 0; other < 3; ++other)
    {
        if (other == axis) continue;
        const RwReal at = component(p, other) * da + toPlane * component(d, other);
        const RwReal low = component(box.inf, other) * da;
        const RwReal high = component(box.sup, other) * da;
        if (da > 0.0f ? !(low < at && at < high) : !(high < at && at < low)) return false;
    }
    return true;
}

bool edgeCrossesBox(const RwBBox& box, const RwV3d& p, RwUInt32 codeP, const RwV3d& q,
                    RwUInt32 codeQ)
{
    if ((codeP & codeQ) != 0) return false;
    const RwUInt32 faces = codeP ^ codeQ;
    const RwV3d d = sub(q, p);
    for (int face = 0; face < 6; ++face)
        if ((faces & (1u << face)) != 0 && crossesFace(box, p, d, face)) return true;
    return false;
}

// The segment from a to b crosses the triangle's plane strictly between its
// ends at a point strictly inside the triangle, from either side.
bool segmentCrossesTriangle(const RwV3d& a, const RwV3d& b, const RwV3d& p0, const RwV3d& p1,
                            const RwV3d& p2)
{
    const RwV3d d = sub(b, a);
    const RwV3d e1 = sub(p1, p0);
    const RwV3d e2 = sub(p2, p0);
    const RwV3d q = cross(d, e2);
    const RwReal det = dot(e1, q);
    if (det == 0.0f) return false;
    const RwV3d w = sub(a, p0);
    const RwV3d k = cross(w, e1);
    const RwReal u = dot(w, q);
    const RwReal v = dot(d, k);
    const RwReal t = dot(e2, k);
    if (det > 0.0f) return u > 0.0f && v > 0.0f && u + v < det && t > 0.0f && t < det;
    return u < 0.0f && v < 0.0f && u + v > det && t < 0.0f && t > det;
}
} // namespace

RwInt32 RwCollisionLineTriangleTest(const RwV3d* start, const RwV3d* delta, const RwV3d* p0,
                                    const RwV3d* p1, const RwV3d* p2, RwReal* distance)
{
    const RwV3d e1 = sub(*p1, *p0);
    const RwV3d e2 = sub(*p2, *p0);
    const RwV3d q = cross(*delta, e2);
    const RwReal det = dot(e1, q);
    // Only a line running against the normal gives a positive determinant.
    if (!(det > 1e-8f)) return 0;
    // Barycentric coordinates and the crossing are allowed a hundred-thousandth
    // of the triangle beyond its edges and of the line beyond its ends.
    const RwReal lo = det * -0.00001f;
    const RwReal hi = det - lo;
    const RwV3d w = sub(*start, *p0);
    const RwReal u = dot(w, q);
    if (u < lo || u > hi) return 0;
    const RwV3d k = cross(w, e1);
    const RwReal v = dot(*delta, k);
    if (!(v >= lo && u + v <= hi)) return 0;
    const RwReal t = dot(e2, k);
    if (!(lo <= t && t <= hi)) return 0;
    *distance = t / det;
    return 1;
}

RwInt32 RwCollisionSphereTriangleTest(const RwSphere* sphere, const RwV3d* p0, const RwV3d* p1,
                                      const RwV3d* p2, RwV3d* normal, RwReal* distance)
{
    const RwReal r = sphere->radius;
    // Corners relative to the centre.
    const RwV3d a = sub(*p0, sphere->center);
    const RwV3d b = sub(*p1, sphere->center);
    const RwV3d c = sub(*p2, sphere->center);
    if (beyondOnAxis(a.x, b.x, c.x, r) || beyondOnAxis(a.y, b.y, c.y, r) ||
        beyondOnAxis(a.z, b.z, c.z, r))
        return 0;

    RwV3d n = cross(sub(*p1, *p0), sub(*p2, *p0));
    const RwReal nn = dot(n, n);
    if (!(nn > 0.0f)) return 0; // degenerate: no plane to touch
    n = scale(n, RwMathInvSqrt(nn));
    *normal = n;

    const RwReal dist = dot(n, a);
    if (dist < -r || dist > r) return 0;
    *distance = -dist;

    // A corner inside the sphere.
    const RwReal rr = r * r;
    const RwReal aa = dot(a, a);
    const RwReal bb = dot(b, b);
    const RwReal cc = dot(c, c);
    if (aa < rr || bb < rr || cc < rr) return 1;

    // The nearest corner separates when the whole triangle lies beyond the
    // plane through it square to the direction from the centre.
    const RwV3d *v, *u, *w;
    RwReal vv;
    if (bb <= aa)
    {
        if (bb <= cc)
            v = &b, u = &a, w = &c, vv = bb;
        else
            v = &c, u = &a, w = &b, vv = cc;
    }
    else if (cc < aa)
        v = &c, u = &a, w = &b, vv = cc;
    else
        v = &a, u = &b, w = &c, vv = aa;
    if (dot(*u, *v) > vv && dot(*w, *v) > vv) return 0;

    if (edgeSeparates(a, b, c, rr) || edgeSeparates(b, c, a, rr) || edgeSeparates(c, a, b, rr))
        return 0;
    return 1;
}

RwInt32 RwCollisionBoxTriangleTest(const RwBBox* box, const RwV3d* p0, const RwV3d* p1,
                                   const RwV3d* p2)
{
    const RwUInt32 c0 = outcode(*box, *p0);
    if (c0 == 0) return 1;
    const RwUInt32 c1 = outcode(*box, *p1);
    if (c1 == 0) return 1;
    const RwUInt32 c2 = outcode(*box, *p2);
    if (c2 == 0) return 1;
    if ((c0 & c1 & c2) != 0) return 0; // all beyond the same face

    if (edgeCrossesBox(*box, *p0, c0, *p1, c1) || edgeCrossesBox(*box, *p0, c0, *p2, c2) ||
        edgeCrossesBox(*box, *p1, c1, *p2, c2))
        return 1;

    // No corner inside and no edge through a face: the triangle can still cut
    // through the box's middle. Then it cuts the diagonal that runs most
    // nearly along its normal.
    const RwV3d n = cross(sub(*p1, *p0), sub(*p2, *p0));
    const bool flipY = std::signbit(n.y) != std::signbit(n.x);
    const bool flipZ = std::signbit(n.z) != std::signbit(n.x);
    const RwV3d from = {box->inf.x, flipY ? box->sup.y : box->inf.y,
                        flipZ ? box->sup.z : box->inf.z};
    const RwV3d to = {box->sup.x, flipY ? box->inf.y : box->sup.y, flipZ ? box->inf.z : box->sup.z};
    return segmentCrossesTriangle(from, to, *p0, *p1, *p2) ? 1 : 0;
}
