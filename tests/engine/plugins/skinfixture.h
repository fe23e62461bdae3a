// What the skin suites share: the skin extension written byte by byte from
// its format, in the current and the old form, and small geometries to read
// it onto.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpgeometry.h"
#include "tests/support/chunkbytes.h"

#include <array>
#include <vector>

namespace skintest
{
using chunkbytes::Bytes;
using chunkbytes::put32;
using chunkbytes::putReal;

struct Vertex
{
    std::array<RwUInt8, 4> bones;
    std::array<RwReal, 4> weights;
};

// A bone's inverse matrix: a translation by (x, 0, 0) with a flags word.
struct Bone
{
    RwReal x;
    RwUInt32 flags = 0;
};

inline void putMatrix(Bytes& b, const Bone& bone)
{
    const RwReal rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {bone.x, 0, 0}};
    for (int r = 0; r < 4; ++r)
    {
        for (int k = 0; k < 3; ++k)
            putReal(b, rows[r][k]);
        put32(b, r == 0 ? bone.flags : 0);
    }
}

// The current form: counts, used bones, indices, weights, matrices, split.
struct SkinData
{
    RwUInt8 numBones = 0;
    RwUInt8 weightsPerVertex = 1;
    std::vector<RwUInt8> used;
    std::vector<Vertex> vertices;
    std::vector<Bone> bones; // numBones of them
    RwInt32 boneLimit = 0;
    RwInt32 numMeshes = 0;
    RwInt32 numRuns = 0;
    Bytes split; // written when numMeshes != 0
    int numUsedOverride = -1;
};

inline Bytes currentForm(const SkinData& d)
{
    Bytes b;
    b.push_back(d.numBones);
    b.push_back(static_cast<RwUInt8>(d.numUsedOverride >= 0 ? d.numUsedOverride : d.used.size()));
    b.push_back(d.weightsPerVertex);
    b.push_back(0);
    b.insert(b.end(), d.used.begin(), d.used.end());
    for (const Vertex& v : d.vertices)
        b.insert(b.end(), v.bones.begin(), v.bones.end());
    for (const Vertex& v : d.vertices)
        for (RwReal w : v.weights)
            putReal(b, w);
    for (const Bone& bone : d.bones)
        putMatrix(b, bone);
    put32(b, static_cast<RwUInt32>(d.boneLimit));
    put32(b, static_cast<RwUInt32>(d.numMeshes));
    put32(b, static_cast<RwUInt32>(d.numRuns));
    if (d.numMeshes != 0) b.insert(b.end(), d.split.begin(), d.split.end());
    return b;
}

// The old form, kept in the atomic's extension: a 32-bit bone count, a
// skipped word, indices, weights and per bone 12 skipped bytes and a matrix.
inline Bytes oldForm(RwUInt32 numBones, const std::vector<Vertex>& vertices,
                     const std::vector<Bone>& bones)
{
    Bytes b;
    put32(b, numBones);
    put32(b, 0xdeadbeef);
    for (const Vertex& v : vertices)
        b.insert(b.end(), v.bones.begin(), v.bones.end());
    for (const Vertex& v : vertices)
        for (RwReal w : v.weights)
            putReal(b, w);
    for (const Bone& bone : bones)
    {
        for (int i = 0; i < 3; ++i)
            put32(b, 0xabababab);
        putMatrix(b, bone);
    }
    return b;
}

// An extension chunk holding the skin plugin's sub-chunk.
inline Bytes skinExtension(const Bytes& data)
{
    return chunkbytes::chunk(rwID_EXTENSION, chunkbytes::chunk(rwID_SKINPLUGIN, data));
}

inline RwUInt32 packed(std::array<RwUInt8, 4> b)
{
    return static_cast<RwUInt32>(b[0]) | static_cast<RwUInt32>(b[1]) << 8 |
           static_cast<RwUInt32>(b[2]) << 16 | static_cast<RwUInt32>(b[3]) << 24;
}
} // namespace skintest
