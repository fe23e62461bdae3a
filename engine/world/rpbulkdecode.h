// Bulk decoders of the readers' largest arrays (mesh indices, triangles),
// working in vector-sized blocks straight from a stream's bytes. Each one
// keeps the running maxima its checks need, so that a whole array is
// validated with one comparison at its end.
#pragma once

#include "engine/core/rwtypes.h"
#include "engine/world/rpgeometry.h"

// The largest vertex index and material index met in a run of triangles.
struct RwTriangleMaxima
{
    RwUInt16 vertex;
    RwUInt16 material;
};

// 32-bit little-endian indices to 16 bits: false when any is `limit` or more
// (limit at most 0x10000); the output is then partly written.
bool _rwDecodeIndices(const RwUInt8* in, RwUInt16* out, RwUInt32 count, RwUInt32 limit);

// A geometry's stored triangles: two little-endian words each, (v0 << 16) | v1
// and (v2 << 16) | material.
RwTriangleMaxima _rwDecodeGeometryTriangles(const RwUInt8* in, RwTriangle* out, RwUInt32 count);

// A world sector's stored triangles: four little-endian 16-bit fields each, in
// the record's order.
RwTriangleMaxima _rwDecodeSectorTriangles(const RwUInt8* in, RwTriangle* out, RwUInt32 count);

// The maxima of triangles already in memory.
RwTriangleMaxima _rwTriangleMaxima(const RwTriangle* triangles, RwUInt32 count);
