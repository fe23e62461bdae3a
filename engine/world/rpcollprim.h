// Tests of one triangle against a line, a sphere and a box, as the collision
// queries make them for every candidate triangle. A triangle is p0, p1, p2 in
// its own order; its normal is (p1 - p0) x (p2 - p0).
#pragma once

#include "engine/core/rwtypes.h"

using RwSphere = RwBoundingSphere; // centre and radius

// One-sided: only a line running against the normal hits. On a hit, distance
// is the fraction along the line (start 0, start + delta 1), within a small
// tolerance of [0, 1]. 1 for a hit.
RwInt32 RwCollisionLineTriangleTest(const RwV3d* start, const RwV3d* delta, const RwV3d* p0,
                                    const RwV3d* p1, const RwV3d* p2, RwReal* distance);

// normal receives the triangle's unit normal as soon as the triangle is known
// not to be degenerate, hit or not; distance receives the signed distance of
// the centre from the triangle's plane, positive on the normal's side, as soon
// as that lies within the radius. Needs the engine's vector module (the normal
// is scaled with RwMathInvSqrt). 1 for a hit.
RwInt32 RwCollisionSphereTriangleTest(const RwSphere* sphere, const RwV3d* p0, const RwV3d* p1,
                                      const RwV3d* p2, RwV3d* normal, RwReal* distance);

// 1 when the triangle and the box overlap; a point on a face of the box is in
// the box.
RwInt32 RwCollisionBoxTriangleTest(const RwBBox* box, const RwV3d* p0, const RwV3d* p1,
                                   const RwV3d* p2);
