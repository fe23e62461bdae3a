// The one-pass pixel path on AVX2: eight pixels per step, everything in
// vector registers, texels fetched with gathers. It draws the same pixels as
// the four-pixel path in d3d8pixel.cpp (the same float operations per lane,
// the same 16-bit rounding), for the cases it takes: no texture, or a 32-bit
// texture whose levels have power-of-two sizes and wrap in both directions.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <cstdint>

namespace d3d8
{

struct PrimitivePlanes;
struct RowSpan;
struct Sampler;

// What the kernel reads of a draw's state; set once per draw.
struct FastSpanSetup
{
    const Sampler* sampler = nullptr;
    BYTE* target = nullptr;
    int targetPitch = 0;
    BYTE* depth = nullptr;
    int depthPitch = 0;
    double depthScale = 0.0;
    int depthShift = 0;
    std::uint32_t depthMax = 0;
    DWORD depthFunc = D3DCMP_LESSEQUAL;
    bool depthWrite = false;
    // 0 texture times diffuse, 1 texture, 2 diffuse.
    int colourMode = 0;
    int alphaMode = 0;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    std::uint32_t alphaRef = 0;
    std::uint32_t writeMask = 0xffffffffu;
    // 0xff000000 for an X8R8G8B8 target.
    std::uint32_t xMask = 0;
};

using FastKernel = void (*)(const FastSpanSetup&, const PrimitivePlanes&, const RowSpan*, int);

// Small triangles kept to be drawn together, so that a group of eight pixels
// takes pixels of several: the planes the one-pass paths read, per triangle,
// and the covered pixels in order, each with its column, row (from yBase),
// distance from its row's first pixel and triangle. The triangles share
// perspective on or off, none is flat shaded, and every row lies within
// kRowReach rows of yBase. Eight entries past the last pixel repeat it.
struct SmallBatch
{
    static constexpr int kTriangles = 8;
    static constexpr int kPixels = 512;
    static constexpr int kRowReach = 64;
    // A triangle's planes: values at its reference point, changes per pixel
    // in x and in y, each for depth, 1/w, red, green, blue, alpha, u and v;
    // then the reference point (x, y).
    enum Block
    {
        kValue,
        kDx,
        kDy,
        kReference,
    };
    int triangles = 0;
    int pixels = 0;
    bool perspective = false;
    int yBase = 0;
    alignas(32) float plane[kTriangles][4][8];
    alignas(32) int x[kPixels + 8], y[kPixels + 8], j[kPixels + 8], triangle[kPixels + 8];
};

using FastBatchKernel = void (*)(const FastSpanSetup&, const SmallBatch&);

// Whether the kernel takes a draw with this sampler (nullptr: no texture)
// and filter (0 point, 1 bilinear, 2 bilinear with mip levels, 3 no texture).
bool fastKernelTakes(const Sampler* sampler, int filter);

// The kernel for perspective, filter, texture kind (0 A8R8G8B8,
// 1 X8R8G8B8), depth test and blend (0 off, 1 source alpha over). Call only
// where the processor has AVX2.
FastKernel fastKernelAvx2(bool persp, int filter, int kind, bool depth, int blend);

// The same for batches of small triangles; none for trilinear (nullptr),
// which chooses its levels per primitive.
FastBatchKernel fastBatchKernelAvx2(bool persp, int filter, int kind, bool depth, int blend);

} // namespace d3d8
