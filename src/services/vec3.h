// Small value helpers on 3D vectors, shared by the collision and camera code
// (the engine's own vector calls work through pointers).
#pragma once

#include "engine/core/rwtypes.h"

#include <cmath>

namespace vec3
{
inline RwV3d add(const RwV3d& a, const RwV3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline RwV3d sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline RwV3d scale(const RwV3d& a, RwReal k)
{
    return {a.x * k, a.y * k, a.z * k};
}
inline RwReal dot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline RwReal length(const RwV3d& a)
{
    return std::sqrt(dot(a, a));
}
inline bool isZero(const RwV3d& a)
{
    return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f;
}
// out = a / |a|; false (out untouched) when a has no length to divide by.
inline bool normalise(RwV3d& out, const RwV3d& a)
{
    const RwReal l = length(a);
    if (!(l > 0.0f) || !std::isfinite(l)) return false;
    out = scale(a, 1.0f / l);
    return true;
}
} // namespace vec3
