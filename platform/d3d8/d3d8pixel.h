// The pixel pipeline of the software device: texture sampling, the texture
// stages, alpha test, depth test and write, blending and the write to the
// render target. It is set up once per draw from the drawing state and then
// shades horizontal spans for the rasteriser: in blocks of pixels, one step of
// the pipeline at a time over the block, or, for the common case of one
// texture stage over the diffuse colour with 32-bit target and depth, in one
// pass specialised per draw (SSE2).
//
// Colour arithmetic is on 8-bit values. A product of two 8-bit values x and y
// is round(x * y / 255) (ties up); the operations clamp to 0-255.
#pragma once

#include "platform/d3d8/d3d8device.h"
#include "platform/d3d8/d3d8fastspan.h"
#include "platform/d3d8/d3d8shader.h"
#include "platform/d3d8/d3d8transform.h"

#include <array>
#include <cstdint>

namespace d3d8
{

// Values of a primitive's attributes over the screen: the value at the
// reference point and the change per pixel in x and y. With perspective on,
// attributes are stored multiplied by q = 1/w and divided by q per pixel.
struct PrimitivePlanes
{
    float refX = 0.0f;
    float refY = 0.0f;
    bool perspective = false;
    float z = 0.0f, dzdx = 0.0f, dzdy = 0.0f;
    float q = 1.0f, dqdx = 0.0f, dqdy = 0.0f;
    // Only the first attrCount entries are set (see Rasteriser).
    float a[kMaxAttributes];
    float dadx[kMaxAttributes];
    float dady[kMaxAttributes];
    // Flat shading: the colours of the primitive's first vertex.
    bool flat = false;
    float flatColour[7];
};

struct SamplerLevel
{
    const BYTE* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    // width - 1 and height - 1 when they are powers of two (wrap by masking),
    // else -1.
    int wrapX = -1;
    int wrapY = -1;
};

struct Sampler
{
    std::array<SamplerLevel, 16> level{};
    int levels = 0;
    int baseLevel = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int bytesPerPixel = 4;
    std::array<std::uint32_t, 256> palette{}; // P8: ARGB of each entry
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
    std::uint32_t border = 0;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    float lodBias = 0.0f;
    bool needsLod = false; // min and mag differ, or mip levels are used
};

struct StageSetup
{
    DWORD colorOp, colorArg0, colorArg1, colorArg2;
    DWORD alphaOp, alphaArg0, alphaArg1, alphaArg2;
    bool toTemp;
    int sampler; // index into the samplers, -1 when the stage has no texture
    bool readsTexture;
};

constexpr int kPixelBlock = 64;

// Pixels x0 <= x < x1 of row y.
struct RowSpan
{
    int y, x0, x1;
};

// The fog factor (1 no fog, 0 all fog) at distance d for a fog mode.
float fogFactor(DWORD mode, float d, float start, float end, float density);

// The widest vector instructions the pixel paths use: AVX2 where the
// processor has them, unless POMEL_D3D8_SIMD=sse2 or setSimdLimit keeps them
// to SSE2. The pixels are the same either way; a draw reads the level when
// it starts.
enum class SimdLevel
{
    Sse2,
    Avx2,
};
SimdLevel simdLevel();
void setSimdLimit(SimdLevel limit);

class PixelPipeline
{
public:
    PixelPipeline() = default;
    // Becomes a copy that draws as other does, for drawing after other has
    // been set up for another draw.
    void copyFrom(const PixelPipeline& other);

    // Prepares a draw. Answers false when nothing can be drawn (no render
    // target, an empty scissor, a pixel shader that does not decode).
    bool setup(const DrawState& state);

    // Shades pixels x0 <= x < x1 of row y, which the caller has clipped to
    // the scissor rectangle.
    void shadeSpan(const PrimitivePlanes& planes, int y, int x0, int x1);
    // Several rows of one primitive, in order, as shadeSpan each; the
    // primitive's set-up is shared.
    void shadeSpans(const PrimitivePlanes& planes, const RowSpan* rows, int count);
    // Whether the draw's pixels read no attribute but depth, 1/w, diffuse and
    // the first stage's coordinates (the one-pass paths).
    bool readsDiffuseAndFirstStageOnly() const { return fast_; }
    // Whether the draw takes small triangles in batches (the AVX2 kernel's
    // draws but trilinear ones), and drawing a batch.
    bool takesSmallBatches() const { return batchAffine_ != nullptr; }
    void shadeSmallBatch(const SmallBatch& batch)
    {
        (batch.perspective ? batchPerspective_ : batchAffine_)(fastSetup_, batch);
    }

    // The pixel rectangle drawing is limited to: viewport, render target and
    // (when depth is used) depth surface.
    int scissorX0 = 0, scissorY0 = 0, scissorX1 = 0, scissorY1 = 0;
    // Number of stages whose coordinates the vertices must supply (stage s
    // reads attributes kAttrTex + 2s and + 2s + 1).
    int texStages = 0;
    std::array<bool, kMaxStages> stageSamples{};
    bool specular = false;
    bool flatShading = false;
    // Fog: 0 none, 1 per vertex (the vertices supply kAttrFog), 2 per pixel
    // from the depth w of the pixel (table fog).
    int fog = 0;
    DWORD fogVertexMode = D3DFOG_NONE;
    float fogStart = 0.0f, fogEnd = 1.0f, fogDensity = 1.0f;
    bool rangeFog = false;

private:
    // Copies only through copyFrom: the fast kernel's set-up points into
    // the pipeline's own samplers.
    PixelPipeline(const PixelPipeline&) = default;
    PixelPipeline& operator=(const PixelPipeline&) = default;

    void shadeBlock(const PrimitivePlanes& planes, int y, int x, int n);
    bool chooseFastPath();
    bool setupSampler(const DrawState& state, int stage, const Palette* palette);
    // Filter: 0 point, 1 bilinear, 2 bilinear with mip levels, 3 no texture
    // (the texture argument reads opaque white).
    template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
    void fastSpan(const PrimitivePlanes& planes, const RowSpan* rows, int count);
    template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
    [[gnu::target("avx2")]] void fastSpanAvx2(const PrimitivePlanes& planes, const RowSpan* rows,
                                              int count);
    template <bool Persp, int Filter, int Kind, bool Depth, int Blend>
    void fastSpanBody(const PrimitivePlanes& planes, const RowSpan* rows, int count);

    using SpanFunction = void (PixelPipeline::*)(const PrimitivePlanes&, const RowSpan*, int);
    bool fast_ = false;
    int fastColour_ = 0;
    int fastAlpha_ = 0;
    SpanFunction fastAffine_ = nullptr;
    SpanFunction fastPerspective_ = nullptr;
    // The AVX2 eight-pixel kernel (d3d8fastspan.cpp), where it takes the
    // draw: fastAffine_ and fastPerspective_ then call it through these.
    template <bool Persp>
    void kernelSpan(const PrimitivePlanes& planes, const RowSpan* rows, int count);
    FastSpanSetup fastSetup_;
    FastKernel kernelAffine_ = nullptr;
    FastKernel kernelPerspective_ = nullptr;
    FastBatchKernel batchAffine_ = nullptr;
    FastBatchKernel batchPerspective_ = nullptr;

    void sampleStage(int stage, const PrimitivePlanes& P, int y, int x, int n, const float* w,
                     const std::uint8_t* mask, std::uint32_t* out);
    // The fog factor (8 bits, in every byte) of the pixel fi pixels along a
    // row whose first pixel has vertex fog f0 and depth plane value q0; w is
    // read for perspective vertex fog only.
    std::uint32_t fogFactorAt(const PrimitivePlanes& P, float f0, float q0, float fi,
                              const float& w) const;

    // Render target
    BYTE* target_ = nullptr;
    int targetPitch_ = 0;
    D3DFORMAT targetFormat_ = D3DFMT_UNKNOWN;
    int targetBpp_ = 4;
    // Depth
    BYTE* depth_ = nullptr;
    int depthPitch_ = 0;
    int depthBpp_ = 4;
    int depthShift_ = 0;
    std::uint32_t depthMax_ = 0;
    double depthScale_ = 0.0;
    bool depthTest_ = false;
    bool depthWrite_ = false;
    DWORD depthFunc_ = D3DCMP_LESSEQUAL;
    // Stages
    int stageCount_ = 0;
    std::array<StageSetup, kMaxStages> stages_{};
    std::array<Sampler, kMaxStages> samplers_{};
    std::uint32_t tfactor_ = 0xffffffffu;
    // Alpha test and blending
    bool alphaTest_ = false;
    DWORD alphaFunc_ = D3DCMP_ALWAYS;
    int alphaRef_ = 0;
    bool blend_ = false;
    DWORD srcBlend_ = D3DBLEND_ONE, dstBlend_ = D3DBLEND_ZERO, blendOp_ = D3DBLENDOP_ADD;
    std::uint32_t writeMask_ = 0xffffffffu;
    bool needSpecular_ = false;
    DWORD fogTableMode_ = D3DFOG_NONE;
    std::uint32_t fogColour_ = 0;
    // Pixel shader
    bool shader_ = false;
    PixelShaderProgram program_;
    std::array<std::array<float, 4>, kPixelShaderConstantCount> constants_{};

    // --- The general path's per-draw choices (setupGeneral) ---
    // Which inputs each stage's operations read, and whether the stage runs
    // four pixels at a time (every operation but DOTPRODUCT3).
    struct StageLanes
    {
        bool lanes = false;
        bool colourArg0 = false, colourArg2 = false, colourBlend = false;
        bool alphaOn = false;
        bool alphaArg0 = false, alphaArg2 = false, alphaBlend = false;
    };
    void setupGeneral();
    void runStageLanes(int stage, int n, const std::uint32_t* const* inputs,
                       std::uint32_t* current, std::uint32_t* temp);
    std::array<StageLanes, kMaxStages> stageLanes_{};
    bool needTemp_ = false;
    bool needWhite_ = false;
    // The blend factors with BOTHSRCALPHA and BOTHINVSRCALPHA resolved.
    DWORD laneSrcBlend_ = D3DBLEND_ONE, laneDstBlend_ = D3DBLEND_ZERO;
    // The whole block in one pass, four pixels at a time, where every stage
    // runs in lanes, every texture is a 32-bit power-of-two wrap texture
    // without mip levels and target and depth are 32-bit.
    bool lanePath_ = false;
    bool laneAvx2_ = false;
    int laneBlend_ = 0; // 0 off, 1 source alpha over, 2 any factors
    void shadeLanes(const PrimitivePlanes& planes, const RowSpan* rows, int count);
    [[gnu::target("avx2")]] void shadeLanesAvx2(const PrimitivePlanes& planes, const RowSpan* rows,
                                                int count);
    void shadeLanesBody(const PrimitivePlanes& planes, const RowSpan* rows, int count);
};

} // namespace d3d8
