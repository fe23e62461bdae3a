// Writers of little-endian stream bytes for test fixtures: fields and whole
// chunks, each written from the format's description rather than by the
// engine's own writers.
#pragma once

#include "engine/core/rwtypes.h"

#include <cstring>
#include <vector>

namespace chunkbytes
{
using Bytes = std::vector<RwUInt8>;

// The stamp of version 0x37002, build 101.
constexpr RwUInt32 currentStamp = 0x1c020065u;

inline void put32(Bytes& b, RwUInt32 v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<RwUInt8>(v >> (8 * i)));
}

inline void put16(Bytes& b, RwUInt16 v)
{
    b.push_back(static_cast<RwUInt8>(v));
    b.push_back(static_cast<RwUInt8>(v >> 8));
}

inline void putReal(Bytes& b, RwReal r)
{
    RwUInt32 v;
    std::memcpy(&v, &r, 4);
    put32(b, v);
}

inline void putV3d(Bytes& b, RwV3d v)
{
    putReal(b, v.x);
    putReal(b, v.y);
    putReal(b, v.z);
}

inline void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A chunk's 12-byte header alone: type, payload size (which a fixture may
// claim falsely) and stamp.
inline void putHeader(Bytes& b, RwUInt32 type, RwUInt32 size, RwUInt32 stamp = currentStamp)
{
    put32(b, type);
    put32(b, size);
    put32(b, stamp);
}

// A chunk: the 12-byte header, then the payload.
inline Bytes chunk(RwUInt32 type, const Bytes& payload, RwUInt32 stamp = currentStamp)
{
    Bytes b;
    putHeader(b, type, static_cast<RwUInt32>(payload.size()), stamp);
    append(b, payload);
    return b;
}
} // namespace chunkbytes
