// Rasterisation: triangles, lines and points in screen space, handed to the
// pixel pipeline as horizontal spans.
//
// Pixel centres lie at integer coordinates. Vertices are snapped to 1/256 of
// a pixel and coverage is decided exactly on the snapped positions with the
// top-left rule: a pixel centre on an edge belongs to the triangle only when
// the edge is a top edge (horizontal, with the triangle below it) or a left
// edge. Triangles are culled by their winding on the screen (y down).
#pragma once

#include "platform/d3d8/d3d8pixel.h"
#include "platform/d3d8/d3d8transform.h"

#include <cstdint>

namespace d3d8
{

// Which screen winding is dropped.
enum class Cull
{
    None,
    Clockwise,
    CounterClockwise,
};

// Triangles kept for drawing later, on worker threads (see d3d8draw.cpp).
class TriangleRecorder
{
public:
    // A triangle that covers rows y0 to y1 (inclusive) of the scissor.
    virtual void record(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                        bool flip, const float* flatColour, int y0, int y1,
                        std::uint64_t pixels) = 0;

protected:
    ~TriangleRecorder() = default;
};

class Rasteriser
{
public:
    Rasteriser(PixelPipeline& pipeline, int attrCount)
        : pipe_(pipeline), attrCount_(attrCount), avx2_(simdLevel() == SimdLevel::Avx2)
    {
    }

    // Draws a triangle unless cull drops it; flip reverses the winding first
    // (odd triangles of a strip). flatColour gives the colours of the
    // primitive's first vertex for flat shading (diffuse rgba, specular rgb).
    void triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, Cull cull,
                  bool flip, const float* flatColour);

    // A line: pixels along the major axis from round(start) up to, but not
    // including, round(end) (plus the end pixel when lastPixel is set); the
    // minor coordinate is rounded at each pixel centre (ties up).
    void line(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel,
              const float* flatColour);

    // A point: the single pixel whose centre is nearest (ties up and left).
    void point(const ScreenVertex& v);

    // Draws the small triangles kept for a batch.
    ~Rasteriser() { flushBatch(); }
    Rasteriser(const Rasteriser&) = delete;
    Rasteriser& operator=(const Rasteriser&) = delete;

    // Limits triangles to rows y0 <= y < y1 (the rest of the scissor is
    // another thread's).
    void limitRows(int y0, int y1)
    {
        flushBatch();
        rowLo_ = y0;
        rowHi_ = y1;
    }
    // Triangles that survive culling and the scissor go to the recorder
    // instead of being drawn (null: drawn at once). What was drawn before
    // is drawn first.
    void recordTo(TriangleRecorder* recorder)
    {
        flushBatch();
        recorder_ = recorder;
    }

private:
    // A triangle within eight columns and under 64 pixels in extent, drawn
    // with AVX2 from snapping to coverage; false (nothing done) for others.
    [[gnu::target("avx2")]] bool smallTriangle(const ScreenVertex& a, const ScreenVertex& b,
                                               const ScreenVertex& c, Cull cull, bool flip,
                                               const float* flatColour);
    // setupPlanes of only the attributes the one-pass paths read, four
    // planes at a time.
    [[gnu::target("avx2")]] void setupPlanesOnePass(PrimitivePlanes& P,
                                                    const ScreenVertex* const v[3], const int X[3],
                                                    const int Y[3], int area,
                                                    const float* flatColour) const;
    // Keeps a small triangle's pixels (columns x0..x1, rows y0..y1, at most
    // eight columns) and planes for a batch, drawing the batch first where it
    // cannot take them.
    [[gnu::target("avx2"), gnu::always_inline]] inline void
    batchSmall(const ScreenVertex* const v[3], const int X[3], const int Y[3], int area, int x0,
               int x1, int y0, int y1);
    // Draws the kept small triangles, if any. Everything else drawn calls it
    // first, so pixels keep the order of the triangles.
    void flushBatch();
    void setupPlanes(PrimitivePlanes& P, const ScreenVertex* const v[3], const std::int64_t X[3],
                     const std::int64_t Y[3], std::int64_t area, const float* flatColour) const;
    void pixel(int x, int y, const ScreenVertex& v, bool perspective, const float* flatColour);

    PixelPipeline& pipe_;
    int attrCount_;
    bool avx2_;
    int rowLo_ = -0x7fffffff;
    int rowHi_ = 0x7fffffff;
    TriangleRecorder* recorder_ = nullptr;
    SmallBatch batch_;
};

} // namespace d3d8
