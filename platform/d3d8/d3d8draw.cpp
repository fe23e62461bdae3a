// The draw calls end here after the device has checked their arguments:
// vertex fetch and processing (transform, lighting, texture coordinates),
// primitive assembly, clipping, culling and rasterisation.
#include "platform/d3d8/d3d8device.h"
#include "platform/d3d8/d3d8lighting.h"
#include "platform/d3d8/d3d8pixel.h"
#include "platform/d3d8/d3d8raster.h"
#include "platform/d3d8/d3d8texgen.h"
#include "platform/d3d8/d3d8transform.h"
#include "platform/d3d8/d3d8vertex.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace d3d8
{

namespace
{

// A processed vertex: clip space and screen space with its clip code.
struct ProcessedVertex
{
    ClipVertex clip;
    ScreenVertex screen;
    unsigned code;
    float pointSize; // in pixels, for point lists only
};

// How the points of a point list are drawn: their size in pixels and whether
// texture coordinates span each point (point sprites).
struct PointSetup
{
    bool active = false; // a point list on a device that can draw points larger than a pixel
    bool sprite = false;
    bool scale = false;
    float size = 1.0f;
    float minSize = 1.0f;
    float maxSize = 1.0f;
    float a = 1.0f, b = 0.0f, c = 0.0f;
    float viewportHeight = 0.0f;

    static PointSetup from(const DrawState& state, const D3DCAPS8& caps, D3DPRIMITIVETYPE type)
    {
        PointSetup p;
        // Without the capability every point stays one pixel.
        if (type != D3DPT_POINTLIST || !(caps.MaxPointSize >= 1.0f)) return p;
        p.active = true;
        p.sprite = state.renderState[D3DRS_POINTSPRITEENABLE] != 0;
        p.scale = state.renderState[D3DRS_POINTSCALEENABLE] != 0;
        p.size = state.renderStateFloat(D3DRS_POINTSIZE);
        p.minSize = state.renderStateFloat(D3DRS_POINTSIZE_MIN);
        p.maxSize = std::min(state.renderStateFloat(D3DRS_POINTSIZE_MAX), caps.MaxPointSize);
        p.a = state.renderStateFloat(D3DRS_POINTSCALE_A);
        p.b = state.renderStateFloat(D3DRS_POINTSCALE_B);
        p.c = state.renderStateFloat(D3DRS_POINTSCALE_C);
        p.viewportHeight = static_cast<float>(state.viewport.Height);
        return p;
    }

    // The size in pixels of a point of the given size at eye distance d
    // (scaling applies to untransformed vertices only).
    float pixels(float given, float d, bool scaled) const
    {
        float s = given;
        if (scale && scaled)
        {
            const float q = a + b * d + c * d * d;
            s = q > 0.0f ? viewportHeight * given * std::sqrt(1.0f / q) : maxSize;
        }
        if (!std::isfinite(s)) s = maxSize;
        return std::clamp(s, std::min(minSize, maxSize), maxSize);
    }
};

// The 16-byte blocks of a screen vertex a TriangleStore keeps: every block
// of its position, depth, 1/w and attrCount attributes (the attributes past
// attrCount that come along are never read) or, for a draw whose pixels read
// only the diffuse colour and the first stage's coordinates (the one-pass
// paths), only the blocks that hold those: a quarter less to write and read
// back on another thread. The blocks left behind read back as zeros.
struct KeptBlocks
{
    int blocks = 0;         // of the vertex
    unsigned kept = 0;      // bit b: block b is kept
    std::size_t floats = 0; // kept per vertex

    static KeptBlocks of(int attrCount, bool onePass)
    {
        KeptBlocks k;
        k.blocks = (4 + attrCount + 3) / 4;
        // Blocks: 0 position, 1 diffuse, 2 specular and fog, 3 the first
        // two stages' coordinates.
        for (int b = 0; b < k.blocks; ++b)
            if (!onePass || b == 0 || b == 1 || b == 3) k.kept |= 1u << b;
        k.floats = 4 * std::size_t(std::popcount(k.kept));
        return k;
    }
};

// Triangles kept for drawing later: their screen vertices (the kept blocks
// of each) and flat colours, one after another, copied in whole 16-byte
// blocks.
struct TriangleStore
{
    struct Entry
    {
        std::uint32_t offset;
        int y0, y1;
        bool flip, flat;
        // The floats are another store's (see ChunkTriangles).
        bool elsewhere;
    };
    std::vector<Entry> triangles;

    void clear()
    {
        triangles.clear();
        used_ = 0;
    }

    std::size_t heldBytes() const
    {
        return capacity_ * sizeof(float) + triangles.capacity() * sizeof(Entry);
    }

    void add(const KeptBlocks& keep, const ScreenVertex& a, const ScreenVertex& b,
             const ScreenVertex& c, bool flip, const float* flatColour, int y0, int y1)
    {
        const std::size_t stride = keep.floats;
        const std::size_t need = 3 * stride + (flatColour != nullptr ? 8 : 0);
        if (used_ + need > capacity_) grow(used_ + need);
        Entry e;
        e.offset = static_cast<std::uint32_t>(used_);
        e.y0 = y0;
        e.y1 = y1;
        e.flip = flip;
        e.flat = flatColour != nullptr;
        e.elsewhere = false;
        float* f = floats_.get() + used_;
        for (const ScreenVertex* v : {&a, &b, &c})
        {
            const float* from = &v->x;
            for (int block = 0; block < keep.blocks; ++block)
                if (keep.kept >> block & 1u)
                {
                    copy(f, from + 4 * block, 4);
                    f += 4;
                }
        }
        if (e.flat) std::memcpy(f, flatColour, sizeof(float) * 7);
        used_ += need;
        triangles.push_back(e);
    }

    // A triangle another store holds (its entry there), drawn in this one's
    // order.
    void refer(const Entry& e)
    {
        triangles.push_back(e);
        triangles.back().elsewhere = true;
    }

    void replay(Rasteriser& raster, const Entry& e, const KeptBlocks& keep, Cull cull) const
    {
        ScreenVertex v[3];
        const float* f = floats_.get() + e.offset;
        for (ScreenVertex& sv : v)
        {
            float* to = &sv.x;
            for (int block = 0; block < keep.blocks; ++block)
                if (keep.kept >> block & 1u)
                {
                    copy(to + 4 * block, f, 4);
                    f += 4;
                }
                else
                {
                    std::memset(to + 4 * block, 0, 16);
                }
        }
        raster.triangle(v[0], v[1], v[2], cull, e.flip, e.flat ? f : nullptr);
    }

private:
    // Copies n floats (a multiple of four) as 16-byte blocks.
    static void copy(void* to, const void* from, std::size_t n)
    {
        auto* t = static_cast<unsigned char*>(to);
        const auto* f = static_cast<const unsigned char*>(from);
        for (std::size_t i = 0; i < n * sizeof(float); i += 16)
            std::memcpy(t + i, f + i, 16);
    }

    void grow(std::size_t need)
    {
        const std::size_t capacity = std::max(need, 2 * capacity_ + 256);
        std::unique_ptr<float[]> floats = std::make_unique_for_overwrite<float[]>(capacity);
        if (used_ > 0) std::memcpy(floats.get(), floats_.get(), sizeof(float) * used_);
        floats_ = std::move(floats);
        capacity_ = capacity;
    }

    std::unique_ptr<float[]> floats_;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};
static_assert(sizeof(ScreenVertex) == sizeof(float) * (4 + kMaxAttributes) &&
                  kMaxAttributes % 4 == 0,
              "a vertex's blocks stay within a screen vertex");

// The rows of the scissor cut into bands for the worker threads: about four
// per thread, so that threads finishing early take more.
struct Bands
{
    int top = 0, bottom = 0, height = 1, count = 0;

    Bands() = default;
    Bands(const PixelPipeline& pipe, int threads) : Bands(pipe.scissorY0, pipe.scissorY1, threads)
    {
    }
    Bands(int top, int bottom, int threads) : top(top), bottom(bottom)
    {
        const int rows = bottom - top;
        height = std::max(1, (rows + 4 * threads - 1) / (4 * threads));
        count = (rows + height - 1) / height;
    }
    int lo(int band) const { return top + band * height; }
    int hi(int band) const { return std::min(lo(band) + height, bottom); }
};

// Triangles of a draw collected for the worker threads. Each thread draws
// the rows of the bands it takes, every triangle that reaches them in draw
// order, so a pixel sees the triangles in the same order as on one thread
// and its arithmetic does not depend on the band: the pixels are the same.
class ParallelTriangles final : public TriangleRecorder
{
public:
    using Store = TriangleStore;

    ParallelTriangles(PixelPipeline& pipe, int attrCount, Cull cull, int threads,
                      std::uint64_t minPixels, Store& store)
        : pipe_(pipe), attrCount_(attrCount),
          keep_(KeptBlocks::of(attrCount, pipe.readsDiffuseAndFirstStageOnly())), cull_(cull),
          threads_(threads), minPixels_(minPixels), store_(store)
    {
        store_.clear();
    }

    void record(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, bool flip,
                const float* flatColour, int y0, int y1, std::uint64_t pixels) override
    {
        store_.add(keep_, a, b, c, flip, flatColour, y0, y1);
        pixels_ += pixels;
        if (store_.triangles.size() >= kChunk) flush(true);
    }

    // Draws what is collected; more may follow when more is set.
    void flush(bool more)
    {
        if (store_.triangles.empty()) return;
        const bool small = !more && !flushed_ && pixels_ < minPixels_;
        flushed_ = true;
        if (threads_ <= 1 || small)
        {
            Rasteriser raster(pipe_, attrCount_);
            for (const TriangleStore::Entry& e : store_.triangles)
                store_.replay(raster, e, keep_, cull_);
        }
        else
        {
            const Bands bands(pipe_, threads_);
            std::atomic<int> next{0};
            WorkerPool::instance().run(std::min(threads_, bands.count),
                                       [&](int)
                                       {
                                           Rasteriser raster(pipe_, attrCount_);
                                           for (int b; (b = next.fetch_add(1)) < bands.count;)
                                           {
                                               const int lo = bands.lo(b), hi = bands.hi(b);
                                               raster.limitRows(lo, hi);
                                               for (const TriangleStore::Entry& e :
                                                    store_.triangles)
                                                   if (e.y1 >= lo && e.y0 < hi)
                                                       store_.replay(raster, e, keep_, cull_);
                                           }
                                       });
        }
        store_.clear();
        pixels_ = 0;
    }

private:
    static constexpr std::size_t kChunk = 32768;

    PixelPipeline& pipe_;
    int attrCount_;
    KeptBlocks keep_;
    Cull cull_;
    int threads_;
    std::uint64_t minPixels_;
    Store& store_;
    std::uint64_t pixels_ = 0;
    bool flushed_ = false;
};

// The triangles of one run of a draw's primitives, assembled on a worker
// thread, kept by the bands each reaches. A band's thread then reads its own
// triangles one after another rather than picking them out of the whole
// run's: small triangles at random places would otherwise cost it a cache
// miss each. A triangle reaching more than two bands is stored once, in
// `tall_`, and the bands refer to it (its pixels outweigh the reading). Runs
// next to each other are written by different threads at once: each has
// cache lines of its own.
class alignas(128) ChunkTriangles final : public TriangleRecorder
{
public:
    void reset(const KeptBlocks& keep, const Bands& bands, const int* bandOfRow)
    {
        keep_ = keep;
        bandTop_ = bands.top;
        bandOfRow_ = bandOfRow;
        tall_.clear();
        if (static_cast<int>(bands_.size()) < bands.count) bands_.resize(std::size_t(bands.count));
        for (int band = 0; band < bands.count; ++band)
            bands_[std::size_t(band)].clear();
        pixels = 0;
        recorded = 0;
    }

    void record(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, bool flip,
                const float* flatColour, int y0, int y1, std::uint64_t covered) override
    {
        // y0..y1 lie within the scissor, so within the bands.
        const int b0 = bandOfRow_[y0 - bandTop_], b1 = bandOfRow_[y1 - bandTop_];
        pixels += covered;
        ++recorded;
        if (b1 - b0 < 2)
        {
            for (int band = b0; band <= b1; ++band)
                bands_[std::size_t(band)].add(keep_, a, b, c, flip, flatColour, y0, y1);
            return;
        }
        tall_.add(keep_, a, b, c, flip, flatColour, y0, y1);
        for (int band = b0; band <= b1; ++band)
            bands_[std::size_t(band)].refer(tall_.triangles.back());
    }

    // Draws the run's triangles that reach a band, in draw order.
    void replay(Rasteriser& raster, int band, Cull cull) const
    {
        const TriangleStore& own = bands_[std::size_t(band)];
        for (const TriangleStore::Entry& e : own.triangles)
            (e.elsewhere ? tall_ : own).replay(raster, e, keep_, cull);
    }

    std::size_t heldBytes() const
    {
        std::size_t bytes = tall_.heldBytes() + bands_.capacity() * sizeof(TriangleStore);
        for (const TriangleStore& band : bands_)
            bytes += band.heldBytes();
        return bytes;
    }

    std::uint64_t pixels = 0;
    std::uint64_t recorded = 0;

private:
    TriangleStore tall_;
    std::vector<TriangleStore> bands_;
    KeptBlocks keep_;
    int bandTop_ = 0;
    const int* bandOfRow_ = nullptr;
};

// Everything a draw needs that is worth keeping between draws.
struct DrawScratch
{
    PixelPipeline pipe;
    LightingSetup lighting;
    std::vector<ProcessedVertex> cache;
    std::vector<std::uint32_t> stamp;
    std::uint32_t generation = 0;
    ParallelTriangles::Store triangles;
    // Runs of primitives of a draw assembled on several threads, and the
    // band of each row of the scissor from its top.
    std::vector<ChunkTriangles> chunks;
    std::vector<int> bandOfRow;
};

DrawScratch& scratch()
{
    thread_local DrawScratch s;
    return s;
}

class VertexProcessor
{
public:
    VertexProcessor(const DrawState& state, const VertexLayout& layout, const PixelPipeline& pipe,
                    LightingSetup& lighting, const PointSetup& points)
        : layout_(layout), lighting_(lighting), points_(points)
    {
        texStages_ = pipe.texStages;
        for (int s = 0; s < texStages_; ++s)
        {
            sampled_[s] = pipe.stageSamples[s];
            if (sampled_[s]) coords_[s] = setupStageCoordinates(state, s, layout);
            if (coords_[s].generate != D3DTSS_TCI_PASSTHRU) needCamera_ = true;
        }
        attrCount_ = kAttrTex + 2 * texStages_;
        viewport_ = ViewportMap::from(state.viewport);
        vertexFog_ = pipe.fog == 1;
        fogMode_ = pipe.fogVertexMode;
        fogStart_ = pipe.fogStart;
        fogEnd_ = pipe.fogEnd;
        fogDensity_ = pipe.fogDensity;
        rangeFog_ = pipe.rangeFog;
        needCamera_ = needCamera_ || vertexFog_ || (points_.active && points_.scale);
        screenOnly_ = layout.pretransformed && !points_.active;
        if (screenOnly_) planScreen();
        if (layout.pretransformed) return;
        const Mat4 world = Mat4::from(state.transform[D3DTS_WORLD]);
        const Mat4 view = Mat4::from(state.transform[D3DTS_VIEW]);
        const Mat4 proj = Mat4::from(state.transform[D3DTS_PROJECTION]);
        worldView_ = world * view;
        wvp_ = worldView_ * proj;
        normals_ = normalMatrix(worldView_);
        lit_ = state.renderState[D3DRS_LIGHTING] != 0;
        normalize_ = state.renderState[D3DRS_NORMALIZENORMALS] != 0;
        if (lit_) setupLighting(state, view, layout.diffuse >= 0, layout.specular >= 0, lighting_);
        needCamera_ = needCamera_ || lit_;
        // Most of the game's geometry only carries its position to clip
        // space and its colours and coordinates as they stand: those are
        // read by the screen plan's steps, the position by one product.
        plainTransform_ = !needCamera_ && !points_.active;
        for (int s = 0; s < texStages_; ++s)
            if (sampled_[s] && coords_[s].transform) plainTransform_ = false;
        if (plainTransform_)
        {
            planScreen();
            for (int r = 0; r < 4; ++r)
                rows_[r] = _mm_loadu_ps(wvp_.m[r]);
        }
    }

    int attrCount() const { return attrCount_; }
    int texStages() const { return texStages_; }
    bool screenOnly() const { return screenOnly_; }
    bool plainTransform() const { return plainTransform_; }

    void process(const BYTE* p, ProcessedVertex& out) const
    {
        if (screenOnly_)
        {
            processScreen(p, out);
            return;
        }
        if (plainTransform_)
        {
            processPlain(p, out);
            return;
        }
        InputVertex in;
        fetchVertex(layout_, p, in);
        float* attr = out.clip.attr;
        float cameraPos[4] = {0, 0, 0, 1};
        float cameraNormal[3] = {0, 0, 0};
        if (layout_.pretransformed)
        {
            colours(in.diffuse, in.specular, attr);
        }
        else
        {
            transformPoint(wvp_, in.position, out.clip.pos);
            if (needCamera_)
            {
                transformPoint(worldView_, in.position, cameraPos);
                transformVector(normals_, in.normal, cameraNormal);
                if (normalize_)
                {
                    const float l2 = cameraNormal[0] * cameraNormal[0] +
                                     cameraNormal[1] * cameraNormal[1] +
                                     cameraNormal[2] * cameraNormal[2];
                    if (l2 > 0.0f)
                    {
                        const float s = 1.0f / std::sqrt(l2);
                        for (float& c : cameraNormal)
                            c *= s;
                    }
                }
            }
            if (lit_)
            {
                float lit[4];
                lightVertex(lighting_, cameraPos, cameraNormal, in.diffuse, in.specular, lit);
                attr[kAttrDiffuse + 0] = lit[0] * 255.0f;
                attr[kAttrDiffuse + 1] = lit[1] * 255.0f;
                attr[kAttrDiffuse + 2] = lit[2] * 255.0f;
                attr[kAttrDiffuse + 3] = lit[3] * 255.0f;
                // No specular lighting: the specular colour is black.
                attr[kAttrSpecular + 0] = attr[kAttrSpecular + 1] = attr[kAttrSpecular + 2] = 0.0f;
            }
            else
            {
                colours(in.diffuse, in.specular, attr);
            }
        }
        // Vertex fog from the camera-space depth (or distance); a
        // pre-transformed vertex carries its factor in the specular alpha.
        attr[kAttrFog] = 1.0f;
        if (vertexFog_)
        {
            if (layout_.pretransformed)
            {
                attr[kAttrFog] = static_cast<float>(in.specular >> 24) / 255.0f;
            }
            else
            {
                const float d =
                    rangeFog_ ? std::sqrt(cameraPos[0] * cameraPos[0] +
                                          cameraPos[1] * cameraPos[1] + cameraPos[2] * cameraPos[2])
                              : std::fabs(cameraPos[2]);
                attr[kAttrFog] = fogFactor(fogMode_, d, fogStart_, fogEnd_, fogDensity_);
            }
        }
        for (int s = 0; s < texStages_; ++s)
        {
            float uv[2] = {0.0f, 0.0f};
            if (sampled_[s])
            {
                if (layout_.pretransformed)
                {
                    // Transformed and lit vertices are left as they are:
                    // their coordinates are neither generated nor
                    // transformed.
                    const StageCoordinates& c = coords_[s];
                    if (c.generate == D3DTSS_TCI_PASSTHRU && c.setDims > 0)
                    {
                        uv[0] = in.tex[c.set][0];
                        uv[1] = in.tex[c.set][1];
                    }
                }
                else
                {
                    stageCoordinates(coords_[s], in, cameraPos, cameraNormal, uv);
                }
            }
            attr[kAttrTex + 2 * s] = uv[0];
            attr[kAttrTex + 2 * s + 1] = uv[1];
        }
        if (points_.active)
        {
            const float given = layout_.pointSize >= 0 ? in.pointSize : points_.size;
            const float d = std::sqrt(cameraPos[0] * cameraPos[0] + cameraPos[1] * cameraPos[1] +
                                      cameraPos[2] * cameraPos[2]);
            out.pointSize = points_.pixels(given, d, !layout_.pretransformed);
        }
        if (layout_.pretransformed)
        {
            // Screen position as given; w = 1 / rhw for the interpolation.
            ScreenVertex& sv = out.screen;
            sv.x = in.position[0];
            sv.y = in.position[1];
            sv.z = in.position[2];
            const float rhw = in.position[3];
            sv.rhw = std::isfinite(rhw) && rhw > 0.0f ? rhw : 1.0f;
            std::copy(attr, attr + attrCount_, sv.attr);
            out.code = 0;
            return;
        }
        out.code = clipCode(out.clip);
        if (out.code == 0) project(out.clip, viewport_, attrCount_, out.screen);
    }

    const ViewportMap& viewport() const { return viewport_; }

    // How a pre-transformed vertex of a screenOnly draw is read, planned when
    // the draw begins: byte offsets of its elements, the colour channels of
    // a colour the format lacks, and per stage where its (u, v) comes from.
    struct ScreenPlan
    {
        int position = 0;
        int diffuse = -1, specular = -1; // -1: the constant channels below
        bool fog = false;
        int stages = 0;
        __m128 diffuseChannels{}, specularChannels{};
        int tex[kMaxStages] = {}; // -1: (0, 0)
        bool texV[kMaxStages] = {};
    };

    const ScreenPlan& screenPlan() const { return screen_; }

    // The screen vertex of a pre-transformed vertex (screenOnly draws only):
    // the values process gives. Stages is the draw's stage count when known
    // here (-1: read from the plan).
    template <int Stages = -1>
    static void screenVertex(const ScreenPlan& plan, const BYTE* p, ScreenVertex& sv)
    {
        // x, y, z and rhw as they stand, then rhw mended where it is not a
        // finite positive value.
        static_assert(offsetof(ScreenVertex, x) == 0 &&
                      offsetof(ScreenVertex, rhw) == 3 * sizeof(float));
        std::memcpy(static_cast<void*>(&sv), p + plan.position, 4 * sizeof(float));
        const float rhw = sv.rhw;
        if (!(std::isfinite(rhw) && rhw > 0.0f)) sv.rhw = 1.0f;
        attributes<Stages>(plan, p, sv.attr);
    }

    // The colours, fog factor and stage coordinates of a vertex as the plan
    // reads them (what process gives a vertex that is not lit and has no
    // generated or transformed coordinates).
    template <int Stages = -1>
    static void attributes(const ScreenPlan& plan, const BYTE* p, float* attr)
    {
        _mm_storeu_ps(attr + kAttrDiffuse, plan.diffuse >= 0 ? channels(readDword(p + plan.diffuse))
                                                             : plan.diffuseChannels);
        _mm_storeu_ps(attr + kAttrSpecular,
                      plan.specular >= 0
                          ? specularFog(channels(readDword(p + plan.specular)), plan.fog)
                          : plan.specularChannels);
        const int stages = Stages >= 0 ? Stages : plan.stages;
        for (int st = 0; st < stages; ++st)
        {
            float* uv = attr + kAttrTex + 2 * st;
            const int at = plan.tex[st];
            if (at < 0)
            {
                uv[0] = uv[1] = 0.0f;
                continue;
            }
            uv[0] = readFloat(p + at);
            // A one-component set reads 0 as its second component.
            uv[1] = plan.texV[st] ? readFloat(p + at + 4) : 0.0f;
        }
    }

    // The screen vertex process gives an untransformed vertex of a
    // plainTransform draw, where the vertex lies inside the clip volume;
    // false (sv left unset) where it does not.
    template <int Stages = -1> bool plainScreen(const BYTE* p, ScreenVertex& sv) const
    {
        alignas(16) float pos[4];
        plainPosition(p, pos);
        if (clipCode(pos) != 0) return false;
        projectPosition(pos, viewport_, sv);
        attributes<Stages>(screen_, p, sv.attr);
        return true;
    }

private:
    // A pre-transformed vertex of a draw without points: what process makes
    // of it, read straight into the screen vertex (the clip vertex is left
    // unset: such a vertex is never clipped, see flatColours).
    void processScreen(const BYTE* p, ProcessedVertex& out) const
    {
        screenVertex(screen_, p, out.screen);
        out.code = 0;
    }

    // An untransformed vertex of a plainTransform_ draw. The product is
    // summed in the order transformPoint sums it, so the positions (and
    // pixels) are those of the general path.
    void processPlain(const BYTE* p, ProcessedVertex& out) const
    {
        // A vertex inside the clip volume keeps its attributes in its screen
        // vertex only (see clipVertex).
        plainPosition(p, out.clip.pos);
        out.code = clipCode(out.clip.pos);
        if (out.code != 0)
        {
            attributes(screen_, p, out.clip.attr);
            return;
        }
        projectPosition(out.clip.pos, viewport_, out.screen);
        attributes(screen_, p, out.screen.attr);
    }

    // The clip-space position of an untransformed vertex (plainTransform_
    // draws): the product summed in the order transformPoint sums it.
    void plainPosition(const BYTE* p, float* pos) const
    {
        const BYTE* q = p + screen_.position;
        const __m128 x = _mm_mul_ps(_mm_set1_ps(readFloat(q)), rows_[0]);
        const __m128 y = _mm_mul_ps(_mm_set1_ps(readFloat(q + 4)), rows_[1]);
        const __m128 z = _mm_mul_ps(_mm_set1_ps(readFloat(q + 8)), rows_[2]);
        _mm_storeu_ps(pos, _mm_add_ps(_mm_add_ps(_mm_add_ps(x, y), z), rows_[3]));
    }

    // Colour channels of a packed colour (blue in the low byte) as floats in
    // the order red, green, blue, alpha; every value converts exactly.
    static __m128 channels(D3DCOLOR colour)
    {
        const __m128i zero = _mm_setzero_si128();
        __m128i c = _mm_cvtsi32_si128(static_cast<int>(colour));
        c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(c, zero), zero);
        return _mm_cvtepi32_ps(_mm_shuffle_epi32(c, _MM_SHUFFLE(3, 0, 1, 2)));
    }

    // The specular channels with the fog factor in the last: alpha / 255
    // under vertex fog (red, green and blue are divided by 1, which leaves
    // them as they are), else 1.
    static __m128 specularFog(__m128 c, bool fog)
    {
        if (fog) return _mm_div_ps(c, _mm_setr_ps(1.0f, 1.0f, 1.0f, 255.0f));
        const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        return _mm_or_ps(_mm_and_ps(c, rgb), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
    }

    void planScreen()
    {
        ScreenPlan& plan = screen_;
        plan.position = layout_.position;
        plan.diffuse = layout_.diffuse;
        plan.specular = layout_.specular;
        plan.fog = vertexFog_;
        plan.stages = texStages_;
        // A missing diffuse colour reads opaque white, a missing specular one
        // black.
        plan.diffuseChannels = channels(0xffffffffu);
        plan.specularChannels = specularFog(channels(0u), vertexFog_);
        for (int st = 0; st < texStages_; ++st)
        {
            const StageCoordinates& c = coords_[st];
            const bool read = sampled_[st] && c.generate == D3DTSS_TCI_PASSTHRU && c.setDims > 0;
            plan.tex[st] = read ? layout_.texOffset[c.set] : -1;
            plan.texV[st] = read && c.setDims > 1;
        }
    }

    static void colours(D3DCOLOR diffuse, D3DCOLOR specular, float* attr)
    {
        attr[kAttrDiffuse + 0] = static_cast<float>((diffuse >> 16) & 0xff);
        attr[kAttrDiffuse + 1] = static_cast<float>((diffuse >> 8) & 0xff);
        attr[kAttrDiffuse + 2] = static_cast<float>(diffuse & 0xff);
        attr[kAttrDiffuse + 3] = static_cast<float>(diffuse >> 24);
        attr[kAttrSpecular + 0] = static_cast<float>((specular >> 16) & 0xff);
        attr[kAttrSpecular + 1] = static_cast<float>((specular >> 8) & 0xff);
        attr[kAttrSpecular + 2] = static_cast<float>(specular & 0xff);
    }

    const VertexLayout& layout_;
    LightingSetup& lighting_;
    const PointSetup& points_;
    int texStages_ = 0;
    int attrCount_ = kAttrTex;
    bool sampled_[kMaxStages] = {};
    StageCoordinates coords_[kMaxStages];
    Mat4 worldView_ = Mat4::identity();
    Mat4 wvp_ = Mat4::identity();
    Mat4 normals_ = Mat4::identity();
    ViewportMap viewport_{};
    bool lit_ = false;
    bool normalize_ = false;
    bool needCamera_ = false;
    bool screenOnly_ = false;
    bool plainTransform_ = false;
    __m128 rows_[4] = {};
    ScreenPlan screen_;
    bool vertexFog_ = false;
    bool rangeFog_ = false;
    DWORD fogMode_ = D3DFOG_NONE;
    float fogStart_ = 0.0f, fogEnd_ = 1.0f, fogDensity_ = 1.0f;
};

class Assembler
{
public:
    Assembler(const DrawCall& call, const VertexLayout& layout, const VertexProcessor& processor,
              Rasteriser& raster, DrawScratch& scratch, Cull cull, bool lastPixel,
              const PointSetup& points)
        : call_(call), layout_(layout), proc_(processor), raster_(raster), s_(scratch), cull_(cull),
          lastPixel_(lastPixel), points_(points)
    {
    }

    // Sets up the vertex cache for draw indices 0..count-1.
    void prepare(UINT count)
    {
        lo_ = 0xffffffffu;
        hi_ = 0;
        if (call_.indices == nullptr)
        {
            lo_ = call_.startVertex;
            hi_ = call_.startVertex + (count > 0 ? count - 1 : 0);
        }
        else
        {
            for (UINT k = 0; k < count; ++k)
            {
                const std::uint64_t v = vertexIndex(k);
                lo_ = std::min<std::uint64_t>(lo_, v);
                hi_ = std::max<std::uint64_t>(hi_, v);
            }
        }
        if (hi_ < lo_) hi_ = lo_;
        prepareCache();
    }

    // The vertex range of draw indices k0 .. k1 - 1 (and index 0 too when
    // withFirst is set: a fan's centre), for assembling only the primitives
    // that use those.
    void prepareSlice(UINT k0, UINT k1, bool withFirst)
    {
        lo_ = 0xffffffffu;
        hi_ = 0;
        auto take = [&](UINT k)
        {
            const std::uint64_t v = vertexIndex(k);
            lo_ = std::min<std::uint64_t>(lo_, v);
            hi_ = std::max<std::uint64_t>(hi_, v);
        };
        if (call_.indices == nullptr)
        {
            take(k0);
            if (k1 > k0) take(k1 - 1);
        }
        else
        {
            for (UINT k = k0; k < k1; ++k)
                take(k);
        }
        if (withFirst) take(0);
        if (hi_ < lo_) hi_ = lo_;
        prepareCache();
    }

    // The same vertex range as another assembler of the draw, with a cache
    // of this one's own.
    void prepareLike(const Assembler& other)
    {
        lo_ = other.lo_;
        hi_ = other.hi_;
        prepareCache();
    }

    void prepareCache()
    {
        // A direct list keeps nothing.
        cached_ = false;
        if (directList()) return;
        const std::uint64_t span = hi_ - lo_ + 1;
        // Up to 64K vertices are kept (every 16-bit index range fits); wider
        // ranges are processed per use rather than holding a large cache.
        cached_ = span <= (std::uint64_t(1) << 16);
        if (cached_)
        {
            if (s_.cache.size() < span)
            {
                s_.cache.resize(span);
                s_.stamp.resize(span, 0);
            }
            if (++s_.generation == 0)
            {
                std::fill(s_.stamp.begin(), s_.stamp.end(), 0);
                s_.generation = 1;
            }
        }
    }

    // The processed vertex for draw index k, or null when it lies outside the
    // vertex data.
    const ProcessedVertex* vertex(UINT k)
    {
        const std::uint64_t v = vertexIndex(k);
        const std::uint64_t offset = v * call_.stride;
        if (offset + layout_.size > call_.vertexBytes) return nullptr;
        if (!cached_)
        {
            ProcessedVertex& slot = single_[next_++ % 4];
            proc_.process(call_.vertices + offset, slot);
            return &slot;
        }
        const std::size_t slot = static_cast<std::size_t>(v - lo_);
        if (s_.stamp[slot] != s_.generation)
        {
            proc_.process(call_.vertices + offset, s_.cache[slot]);
            s_.stamp[slot] = s_.generation;
        }
        return &s_.cache[slot];
    }

    // Whether the triangles of a list go straight from the vertex data to
    // the rasteriser: a draw without indices, each vertex used by one
    // triangle only, so nothing is kept for reuse, of pre-transformed
    // vertices (never clipped) or of untransformed ones that take the plain
    // transform (a triangle that needs clipping takes the general way).
    bool directList() const
    {
        return call_.type == D3DPT_TRIANGLELIST && call_.indices == nullptr &&
               (proc_.screenOnly() || proc_.plainTransform());
    }

    // Triangles first .. last - 1 of a list (directList draws only), as
    // triangle draws them.
    void directTriangles(UINT first, UINT last)
    {
        // The common stage counts read their coordinates unrolled.
        switch (proc_.texStages())
        {
            case 0:
                return directTriangles<0>(first, last);
            case 1:
                return directTriangles<1>(first, last);
            case 2:
                return directTriangles<2>(first, last);
            default:
                return directTriangles<-1>(first, last);
        }
    }

    template <int Stages> void directTriangles(UINT first, UINT last)
    {
        // A triangle is drawn when its last vertex lies within the vertex
        // data; the ones after a triangle that does not are out as well.
        if (call_.vertexBytes < layout_.size) return;
        const std::uint64_t stride = call_.stride;
        const std::uint64_t vertices = (call_.vertexBytes - layout_.size) / stride + 1;
        const std::uint64_t start = call_.startVertex;
        if (vertices < start + 3) return;
        last = static_cast<UINT>(std::min<std::uint64_t>(last, (vertices - start) / 3));
        if (first >= last) return;
        const BYTE* p = call_.vertices + (start + 3 * std::uint64_t(first)) * stride;
        ScreenVertex v[3];
        if (proc_.plainTransform())
        {
            for (UINT i = first; i < last; ++i, p += 3 * stride)
            {
                if (proc_.plainScreen<Stages>(p, v[0]) &&
                    proc_.plainScreen<Stages>(p + stride, v[1]) &&
                    proc_.plainScreen<Stages>(p + 2 * stride, v[2]))
                    raster_.triangle(v[0], v[1], v[2], cull_, false, v[0].attr);
                else
                    triangle(3 * i, 3 * i + 1, 3 * i + 2, false);
            }
            return;
        }
        const VertexProcessor::ScreenPlan plan = proc_.screenPlan();
        for (UINT i = first; i < last; ++i, p += 3 * stride)
        {
            VertexProcessor::screenVertex<Stages>(plan, p, v[0]);
            VertexProcessor::screenVertex<Stages>(plan, p + stride, v[1]);
            VertexProcessor::screenVertex<Stages>(plan, p + 2 * stride, v[2]);
            raster_.triangle(v[0], v[1], v[2], cull_, false, v[0].attr);
        }
    }

    void triangle(UINT i0, UINT i1, UINT i2, bool flip)
    {
        const ProcessedVertex* a = vertex(i0);
        const ProcessedVertex* b = vertex(i1);
        const ProcessedVertex* c = vertex(i2);
        if (a == nullptr || b == nullptr || c == nullptr) return;
        const float* flat = flatColours(*a);
        if ((a->code | b->code | c->code) == 0)
        {
            raster_.triangle(a->screen, b->screen, c->screen, cull_, flip, flat);
            return;
        }
        if (a->code & b->code & c->code) return;
        const ClipVertex in[3] = {clipVertex(*a), clipVertex(*b), clipVertex(*c)};
        ClipVertex out[kMaxClipVertices];
        const int n = clipPolygon(in, 3, a->code | b->code | c->code, proc_.attrCount(), out);
        ScreenVertex sv[kMaxClipVertices];
        for (int i = 0; i < n; ++i)
        {
            if (!(out[i].pos[3] > 0.0f)) return;
            project(out[i], proc_.viewport(), proc_.attrCount(), sv[i]);
        }
        for (int i = 1; i + 1 < n; ++i)
            raster_.triangle(sv[0], sv[i], sv[i + 1], cull_, flip, flat);
    }

    void line(UINT i0, UINT i1)
    {
        const ProcessedVertex* a = vertex(i0);
        const ProcessedVertex* b = vertex(i1);
        if (a == nullptr || b == nullptr) return;
        const float* flat = flatColours(*a);
        if ((a->code | b->code) == 0)
        {
            raster_.line(a->screen, b->screen, lastPixel_, flat);
            return;
        }
        if (a->code & b->code) return;
        ClipVertex ca = clipVertex(*a), cb = clipVertex(*b);
        if (!clipLine(ca, cb, a->code | b->code, proc_.attrCount())) return;
        if (!(ca.pos[3] > 0.0f) || !(cb.pos[3] > 0.0f)) return;
        ScreenVertex sa, sb;
        project(ca, proc_.viewport(), proc_.attrCount(), sa);
        project(cb, proc_.viewport(), proc_.attrCount(), sb);
        raster_.line(sa, sb, lastPixel_, flat);
    }

    void point(UINT i)
    {
        const ProcessedVertex* a = vertex(i);
        // A point whose centre lies outside the clip volume is not drawn, at
        // any size.
        if (a == nullptr || a->code != 0) return;
        if (!points_.active || (!points_.sprite && a->pointSize <= 1.0f))
        {
            raster_.point(a->screen);
            return;
        }
        // A screen-aligned square around the centre, drawn as two triangles so
        // that the fill rule decides its pixels; a sprite's texture
        // coordinates run from (0, 0) at its top left to (1, 1) at its bottom
        // right in every stage.
        const float h = 0.5f * a->pointSize;
        static constexpr float kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        ScreenVertex corner[4];
        for (int k = 0; k < 4; ++k)
        {
            corner[k] = a->screen;
            corner[k].x += kCorner[k][0] * h;
            corner[k].y += kCorner[k][1] * h;
            if (points_.sprite)
                for (int t = kAttrTex; t + 1 < proc_.attrCount(); t += 2)
                {
                    corner[k].attr[t] = kCorner[k][0] > 0 ? 1.0f : 0.0f;
                    corner[k].attr[t + 1] = kCorner[k][1] > 0 ? 1.0f : 0.0f;
                }
        }
        const float* flat = flatColours(*a);
        raster_.triangle(corner[0], corner[1], corner[2], Cull::None, false, flat);
        raster_.triangle(corner[0], corner[2], corner[3], Cull::None, false, flat);
    }

private:
    // The colours flat shading takes from a primitive's first vertex: its
    // attributes, in the screen vertex when it is inside the clip volume (a
    // copy of the clip vertex's, or the only ones of a pre-transformed
    // vertex).
    static const float* flatColours(const ProcessedVertex& v)
    {
        return v.code == 0 ? v.screen.attr : v.clip.attr;
    }

    // The clip vertex of a processed vertex: the attributes of one inside
    // the clip volume are those of its screen vertex (the plain transform
    // writes them there alone).
    ClipVertex clipVertex(const ProcessedVertex& v) const
    {
        if (v.code != 0) return v.clip;
        ClipVertex c;
        std::memcpy(c.pos, v.clip.pos, sizeof c.pos);
        std::memcpy(c.attr, v.screen.attr, sizeof(float) * std::size_t(proc_.attrCount()));
        return c;
    }

    std::uint64_t vertexIndex(UINT k) const
    {
        if (call_.indices == nullptr) return std::uint64_t(call_.startVertex) + k;
        std::uint32_t index;
        if (call_.indexSize == 4)
        {
            std::memcpy(&index, call_.indices + std::size_t(k) * 4, 4);
        }
        else
        {
            std::uint16_t i16;
            std::memcpy(&i16, call_.indices + std::size_t(k) * 2, 2);
            index = i16;
        }
        return std::uint64_t(call_.baseVertex) + index;
    }

    const DrawCall& call_;
    const VertexLayout& layout_;
    const VertexProcessor& proc_;
    Rasteriser& raster_;
    DrawScratch& s_;
    Cull cull_;
    bool lastPixel_;
    const PointSetup& points_;
    std::uint64_t lo_ = 0, hi_ = 0;
    bool cached_ = false;
    ProcessedVertex single_[4];
    unsigned next_ = 0;
};

UINT indicesOf(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type)
    {
        case D3DPT_POINTLIST:
            return primitives;
        case D3DPT_LINELIST:
            return primitives * 2;
        case D3DPT_LINESTRIP:
            return primitives + 1;
        case D3DPT_TRIANGLELIST:
            return primitives * 3;
        default:
            return primitives + 2;
    }
}

// Primitives first .. last - 1 of the draw.
bool assemble(Assembler& assembler, D3DPRIMITIVETYPE type, UINT first, UINT last)
{
    switch (type)
    {
        case D3DPT_POINTLIST:
            for (UINT i = first; i < last; ++i)
                assembler.point(i);
            break;
        case D3DPT_LINELIST:
            for (UINT i = first; i < last; ++i)
                assembler.line(2 * i, 2 * i + 1);
            break;
        case D3DPT_LINESTRIP:
            for (UINT i = first; i < last; ++i)
                assembler.line(i, i + 1);
            break;
        case D3DPT_TRIANGLELIST:
            if (assembler.directList())
            {
                assembler.directTriangles(first, last);
                break;
            }
            for (UINT i = first; i < last; ++i)
                assembler.triangle(3 * i, 3 * i + 1, 3 * i + 2, false);
            break;
        case D3DPT_TRIANGLESTRIP:
            for (UINT i = first; i < last; ++i)
                assembler.triangle(i, i + 1, i + 2, (i & 1) != 0);
            break;
        case D3DPT_TRIANGLEFAN:
            // Triangle i is (i + 1, i + 2, 0): its first vertex, which flat
            // shading takes the colour from, is vertex i + 1.
            for (UINT i = first; i < last; ++i)
                assembler.triangle(i + 1, i + 2, 0, false);
            break;
        default:
            return false;
    }
    return true;
}

// Runs per round (Device::parallelRunPrimitives primitives each): a round is
// assembled on every thread, then drawn band by band on every thread. Fewer
// rounds wait less for the slowest thread; a round keeps its triangles.
constexpr UINT kRoundRuns = 128;

// Kept triangles after which the kept draws are drawn without waiting for
// their pixels to be needed (about 100 MB of set-up triangles at most).
constexpr std::uint64_t kMaxKeptTriangles = 1u << 19;
// And kept passes (a draw's or a clear's; about 30 MB of pixel states): a
// device that clears and draws a little each frame but cannot present (a
// lost one) does not keep them for good.
constexpr std::size_t kMaxKeptPasses = 2048;

// A triangle draw with enough primitives to share out the vertex processing
// and set-up as well: runs of primitives are assembled on the worker threads
// (each with its own vertex cache; a vertex two runs share is processed by
// both, to the same result), then every band draws the runs' triangles in
// draw order.
void drawParallel(Device& device, int threads, const DrawCall& call, const VertexLayout& layout,
                  const VertexProcessor& processor, const Assembler& prepared, DrawScratch& s,
                  Cull cull, bool lastPixel, const PointSetup& points)
{
    const int attrCount = processor.attrCount();
    const Bands bands(s.pipe, threads);
    const KeptBlocks keep = KeptBlocks::of(attrCount, s.pipe.readsDiffuseAndFirstStageOnly());
    const UINT run = std::max<UINT>(1, device.parallelRunPrimitives);
    const UINT runs = (call.primitiveCount - 1) / run + 1;
    if (s.chunks.size() < std::min(runs, kRoundRuns)) s.chunks.resize(std::min(runs, kRoundRuns));
    s.bandOfRow.resize(std::size_t(std::max(0, bands.bottom - bands.top)));
    for (std::size_t row = 0; row < s.bandOfRow.size(); ++row)
        s.bandOfRow[row] = static_cast<int>(row) / bands.height;
    WorkerPool& pool = WorkerPool::instance();
    for (UINT first = 0; first < runs; first += kRoundRuns)
    {
        const UINT last = std::min(runs, first + kRoundRuns);
        std::atomic<UINT> nextRun{first};
        pool.run(threads,
                 [&](int participant)
                 {
                     Rasteriser raster(s.pipe, attrCount);
                     Assembler assembler(call, layout, processor, raster, scratch(), cull,
                                         lastPixel, points);
                     assembler.prepareLike(prepared);
                     // The caller draws the runs it takes before any other
                     // thread takes one straight to the target: nothing
                     // before them is left to draw, and the runs after them
                     // are drawn by band afterwards. Where the helpers are
                     // slow to come (a busy machine, fewer processors than
                     // threads), it so does all the work one thread would.
                     UINT straight = participant == 0 ? first : last;
                     for (UINT r; (r = nextRun.fetch_add(1)) < last;)
                     {
                         ChunkTriangles& chunk = s.chunks[r - first];
                         chunk.reset(keep, bands, s.bandOfRow.data());
                         if (r == straight)
                         {
                             ++straight;
                             raster.recordTo(nullptr);
                         }
                         else
                         {
                             raster.recordTo(&chunk);
                         }
                         const UINT begin = r * run;
                         assemble(assembler, call.type, begin,
                                  begin + std::min(run, call.primitiveCount - begin));
                     }
                 });
        std::uint64_t pixels = 0;
        for (UINT r = first; r < last; ++r)
            pixels += s.chunks[r - first].pixels;
        // A draw too small to be worth the threads stays on this one.
        const bool small = first == 0 && last == runs && pixels < device.parallelMinPixels;
        std::atomic<int> nextBand{0};
        pool.run(small ? 1 : std::min(threads, bands.count),
                 [&](int)
                 {
                     Rasteriser raster(s.pipe, attrCount);
                     for (int b; (b = nextBand.fetch_add(1)) < bands.count;)
                     {
                         raster.limitRows(bands.lo(b), bands.hi(b));
                         for (UINT r = first; r < last; ++r)
                             s.chunks[r - first].replay(raster, b, cull);
                     }
                 });
    }
}

} // namespace

// A device's triangle draws kept to be drawn together: each draw's pixel
// state and its set-up triangles, by band of the render target's rows. The
// threads then take bands, each drawing its band through every draw in
// order, so a pixel sees the draws and their triangles in the order they
// were made. The render target does not change while draws are kept (a
// change draws them first): a band is the same rows of it in every draw.
class DeferredDraws
{
public:
    ~DeferredDraws();
    bool empty() const { return passes_ == 0; }
    // Whether what is kept is enough to draw now rather than keep more.
    bool full() const { return triangles_ >= kMaxKeptTriangles || passes_ >= kMaxKeptPasses; }

    // Readies the bands for a target of these rows on these threads,
    // drawing what is kept first if they differ.
    void prepare(int rows, int threads)
    {
        if (rows == rows_ && threads == threads_) return;
        finish();
        rows_ = rows;
        threads_ = threads;
        bands_ = Bands(0, rows, threads);
        bandOfRow_.resize(std::size_t(rows));
        for (int row = 0; row < rows; ++row)
            bandOfRow_[std::size_t(row)] = row / bands_.height;
    }

    // Starts keeping a draw with a copy of its pixel state.
    void begin(const PixelPipeline* pipe, int attrCount, Cull cull)
    {
        if (passes_ == passList_.size())
        {
            passList_.emplace_back();
            passList_.back().pipe = std::make_unique<PixelPipeline>();
        }
        Pass& p = passList_[passes_++];
        p.rows = nullptr;
        if (pipe != nullptr)
        {
            p.pipe->copyFrom(*pipe);
            p.keep = KeptBlocks::of(attrCount, pipe->readsDiffuseAndFirstStageOnly());
        }
        p.attrCount = attrCount;
        p.cull = cull;
        p.firstChunk = p.endChunk = chunks_;
    }

    // Work on whole rows kept with the draws (clears, copies): op(lo, hi)
    // for the rows lo <= y < hi of each band.
    void addRows(std::function<void(int lo, int hi)> op)
    {
        begin(nullptr, 0, Cull::None);
        passList_[passes_ - 1].rows = std::move(op);
    }

    // Chunks at the end of the draw begun last, emptied for its triangles;
    // the first of them (they stay where they are until finish).
    ChunkTriangles* addChunks(std::size_t n)
    {
        Pass& p = passList_[passes_ - 1];
        while (chunkList_.size() < chunks_ + n)
            chunkList_.push_back(std::make_unique<ChunkTriangles>());
        for (std::size_t k = chunks_; k < chunks_ + n; ++k)
            chunkList_[k]->reset(p.keep, bands_, bandOfRow_.data());
        chunks_ += n;
        p.endChunk = chunks_;
        return chunkList_[chunks_ - n].get();
    }
    ChunkTriangles& chunk(std::size_t k) { return *chunkList_[k]; }
    std::size_t chunkCount() const { return chunks_; }

    // Ends the draw begun last, which recorded this many triangles; one
    // that recorded none is dropped.
    void end(std::uint64_t recorded)
    {
        triangles_ += recorded;
        if (recorded == 0)
        {
            chunks_ = passList_[passes_ - 1].firstChunk;
            --passes_;
        }
    }

    // Keeps the assembly of a large triangle draw (its vertex processing,
    // clipping and set-up) with the draw begun last, for the threads to do
    // run by run when the draws are drawn. Vertices and indices in user
    // memory are copied; those of buffers are read there then (a lock of
    // one of those draws the kept draws first).
    void keepAssembly(const DrawState& state, const VertexLayout& layout, const DrawCall& call,
                      const PointSetup& points, Cull cull, bool lastPixel, UINT run);

    // Whether a kept assembly reads the buffer storage source.
    bool reads(const void* source) const
    {
        for (std::size_t i = 0; i < assemblies_; ++i)
            if (assemblyList_[i]->call.vertexSource == source ||
                assemblyList_[i]->call.indexSource == source)
                return true;
        return false;
    }

    void finish();

    // The passes, chunks and assemblies kept for their storage.
    std::size_t held() const
    {
        return passList_.size() + chunkList_.size() + assemblyList_.size();
    }
    // About the heap bytes they hold.
    std::size_t heldBytes() const;

private:
    // What one finish drew: the measures of the storage it needed.
    struct Use
    {
        std::uint64_t triangles = 0;
        std::size_t passes = 0, chunks = 0;
    };
    // Gives the storage back after a run of finishes that needed far less
    // than it was grown for.
    void trimAfter(const Use& now);

    struct Assembly
    {
        DrawCall call;
        VertexLayout layout;
        PointSetup points;
        LightingSetup lighting;
        std::optional<VertexProcessor> processor;
        std::vector<BYTE> vertexCopy, indexCopy;
        Cull cull = Cull::None;
        bool lastPixel = false;
        UINT run = 1, runs = 0;
        std::size_t pass = 0, firstChunk = 0;
    };
    // The kept assemblies' runs, done on the threads into their chunks.
    void assembleKept();
    // Every kept pass, band by band on the threads.
    void drawBands();

    std::vector<std::unique_ptr<Assembly>> assemblyList_;
    std::size_t assemblies_ = 0;

    struct Pass
    {
        std::unique_ptr<PixelPipeline> pipe;
        int attrCount = 0;
        Cull cull = Cull::None;
        KeptBlocks keep;
        std::size_t firstChunk = 0, endChunk = 0;
        std::function<void(int lo, int hi)> rows; // set: a pass of row work
    };
    // Kept between frames for their storage; the first passes_ and chunks_
    // are in use.
    std::vector<Pass> passList_;
    std::vector<std::unique_ptr<ChunkTriangles>> chunkList_;
    std::size_t passes_ = 0;
    std::size_t chunks_ = 0;
    std::uint64_t triangles_ = 0;
    int rows_ = -1;
    int threads_ = 0;
    Bands bands_;
    std::vector<int> bandOfRow_;
    Use held_; // the most one finish needed since the storage was last given back
    int smallFinishes_ = 0;
};

DeferredDraws::~DeferredDraws() = default;

// Storage kept between frames saves allocations while frames stay alike, but
// a large scene's (a stage's floor: some 20 MB) would otherwise stay for the
// life of the device after the game moved on to small screens. A run of
// kTrimFinishes finishes that each needed under a quarter of one measure
// the storage was grown for gives it all back; small storage is kept.
constexpr int kTrimFinishes = 8;
constexpr std::uint64_t kTrimFloorTriangles = 16384;
constexpr std::size_t kTrimFloorCount = 64;

std::size_t DeferredDraws::heldBytes() const
{
    std::size_t bytes = passList_.capacity() * sizeof(Pass) +
                        passList_.size() * sizeof(PixelPipeline) +
                        chunkList_.capacity() * sizeof(chunkList_[0]) +
                        assemblyList_.capacity() * sizeof(assemblyList_[0]);
    for (const auto& chunk : chunkList_)
        bytes += sizeof(ChunkTriangles) + chunk->heldBytes();
    for (const auto& a : assemblyList_)
        bytes += sizeof(Assembly) + a->vertexCopy.capacity() + a->indexCopy.capacity();
    return bytes;
}

void DeferredDraws::trimAfter(const Use& now)
{
    held_.triangles = std::max(held_.triangles, now.triangles);
    held_.passes = std::max(held_.passes, now.passes);
    held_.chunks = std::max(held_.chunks, now.chunks);
    const bool oversized =
        (held_.triangles >= kTrimFloorTriangles && 4 * now.triangles <= held_.triangles) ||
        (held_.passes >= kTrimFloorCount && 4 * now.passes <= held_.passes) ||
        (held_.chunks >= kTrimFloorCount && 4 * now.chunks <= held_.chunks);
    smallFinishes_ = oversized ? smallFinishes_ + 1 : 0;
    if (smallFinishes_ < kTrimFinishes) return;
    passList_.clear();
    chunkList_.clear();
    assemblyList_.clear();
    held_ = now;
    smallFinishes_ = 0;
}

void DeferredDraws::keepAssembly(const DrawState& state, const VertexLayout& layout,
                                 const DrawCall& call, const PointSetup& points, Cull cull,
                                 bool lastPixel, UINT run)
{
    if (assemblies_ == assemblyList_.size()) assemblyList_.push_back(std::make_unique<Assembly>());
    Assembly& a = *assemblyList_[assemblies_++];
    a.call = call;
    a.layout = layout;
    a.points = points;
    a.cull = cull;
    a.lastPixel = lastPixel;
    a.run = run;
    a.runs = (call.primitiveCount - 1) / run + 1;
    a.pass = passes_ - 1;
    if (call.vertexSource == nullptr)
    {
        a.vertexCopy.assign(call.vertices, call.vertices + call.vertexBytes);
        a.call.vertices = a.vertexCopy.data();
    }
    if (call.indices != nullptr && call.indexSource == nullptr)
    {
        const std::size_t bytes =
            std::size_t(indicesOf(call.type, call.primitiveCount)) * call.indexSize;
        a.indexCopy.assign(call.indices, call.indices + bytes);
        a.call.indices = a.indexCopy.data();
    }
    const Pass& pass = passList_[a.pass];
    a.processor.emplace(state, a.layout, *pass.pipe, a.lighting, a.points);
    a.firstChunk = chunks_;
    addChunks(a.runs);
}

void DeferredDraws::assembleKept()
{
    if (assemblies_ == 0) return;
    std::size_t total = 0;
    for (std::size_t i = 0; i < assemblies_; ++i)
        total += assemblyList_[i]->runs;
    std::atomic<std::size_t> next{0};
    WorkerPool::instance().run(
        threads_,
        [&](int)
        {
            // A participant keeps its assembler (and vertex cache) from one
            // run of a draw to the next it takes of the same draw.
            std::size_t current = assemblies_, base = 0, at = 0, atBase = 0;
            std::optional<Rasteriser> raster;
            std::optional<Assembler> assembler;
            for (std::size_t k; (k = next.fetch_add(1)) < total;)
            {
                // Runs are taken in order: the draw of run k is at or after
                // the last one's.
                while (k >= atBase + assemblyList_[at]->runs)
                    atBase += assemblyList_[at++]->runs;
                Assembly& a = *assemblyList_[at];
                const Pass& pass = passList_[a.pass];
                if (current != at)
                {
                    current = at;
                    base = atBase;
                    assembler.reset();
                    raster.reset();
                    raster.emplace(*pass.pipe, pass.attrCount);
                    assembler.emplace(a.call, a.layout, *a.processor, *raster, scratch(), a.cull,
                                      a.lastPixel, a.points);
                }
                const UINT r = static_cast<UINT>(k - base);
                const UINT first = r * a.run;
                const UINT last = first + std::min(a.run, a.call.primitiveCount - first);
                // The draw indices the run's primitives use.
                UINT k0 = first, k1 = last + 2;
                bool withFirst = false;
                if (a.call.type == D3DPT_TRIANGLELIST)
                {
                    k0 = 3 * first;
                    k1 = 3 * last;
                }
                else if (a.call.type == D3DPT_TRIANGLEFAN)
                {
                    k0 = first + 1;
                    withFirst = true;
                }
                assembler->prepareSlice(k0, k1, withFirst);
                raster->recordTo(chunkList_[a.firstChunk + r].get());
                assemble(*assembler, a.call.type, first, last);
            }
        });
    assemblies_ = 0;
}

void DeferredDraws::drawBands()
{
    std::atomic<int> nextBand{0};
    WorkerPool::instance().run(std::min(threads_, bands_.count),
                               [&](int)
                               {
                                   for (int b; (b = nextBand.fetch_add(1)) < bands_.count;)
                                       for (std::size_t i = 0; i < passes_; ++i)
                                       {
                                           const Pass& p = passList_[i];
                                           if (p.rows)
                                           {
                                               p.rows(bands_.lo(b), bands_.hi(b));
                                               continue;
                                           }
                                           Rasteriser raster(*p.pipe, p.attrCount);
                                           raster.limitRows(bands_.lo(b), bands_.hi(b));
                                           for (std::size_t c = p.firstChunk; c < p.endChunk; ++c)
                                               chunkList_[c]->replay(raster, b, p.cull);
                                       }
                               });
}

void DeferredDraws::finish()
{
    if (passes_ == 0) return;
    assembleKept();
    drawBands();
    const Use now{triangles_, passes_, chunks_};
    passes_ = 0;
    chunks_ = 0;
    triangles_ = 0;
    trimAfter(now);
}

void DeferredDrawsDeleter::operator()(DeferredDraws* draws) const
{
    delete draws;
}

void finishDraws(DeferredDraws& draws)
{
    draws.finish();
}

bool keptDrawsRead(const DeferredDraws& draws, const void* source)
{
    return draws.reads(source);
}

std::size_t keptDrawsHeld(const DeferredDraws& draws)
{
    return draws.held();
}

std::size_t keptDrawsHeldBytes(const DeferredDraws& draws)
{
    return draws.heldBytes();
}

// The threads a draw splits its work for: those of the device that can take
// part now.
int drawThreads(const Device& device)
{
    return device.workerThreads <= 1 ? 1 : WorkerPool::instance().participants(device.workerThreads);
}

bool keepRowWork(Device& device, int rows, std::function<void(int lo, int hi)> op)
{
    const int threads = drawThreads(device);
    if (threads <= 1 || !device.deferDraws)
    {
        device.finishDrawing();
        return false;
    }
    if (!device.deferred) device.deferred.reset(new DeferredDraws);
    device.deferred->prepare(rows, threads);
    device.deferred->addRows(std::move(op));
    if (device.deferred->full()) device.deferred->finish();
    return true;
}

HRESULT rasterise(Device& device, const DrawCall& call)
{
    const DrawState& state = device.drawState();
    const VertexLayout layout = decodeVertexFormat(state.fvf);
    if (!layout.valid || call.stride < layout.size) return D3DERR_INVALIDCALL;
    if (call.primitiveCount == 0) return D3D_OK;

    DrawScratch& s = scratch();
    if (!s.pipe.setup(state)) return D3D_OK;

    Cull cull = Cull::None;
    if (state.renderState[D3DRS_CULLMODE] == D3DCULL_CW) cull = Cull::Clockwise;
    if (state.renderState[D3DRS_CULLMODE] == D3DCULL_CCW) cull = Cull::CounterClockwise;

    const PointSetup points = PointSetup::from(state, device.profile().caps, call.type);
    VertexProcessor processor(state, layout, s.pipe, s.lighting, points);
    Rasteriser raster(s.pipe, processor.attrCount());
    const bool lastPixel = state.renderState[D3DRS_LASTPIXEL] != 0;
    Assembler assembler(call, layout, processor, raster, s, cull, lastPixel, points);
    const UINT count = indicesOf(call.type, call.primitiveCount);

    // Triangles go over the worker threads; lines and points (and point
    // sprites) stay on the calling thread.
    const bool triangles = call.type == D3DPT_TRIANGLELIST || call.type == D3DPT_TRIANGLESTRIP ||
                           call.type == D3DPT_TRIANGLEFAN;
    const UINT run = std::max<UINT>(1, device.parallelRunPrimitives);
    const bool large = call.primitiveCount / 2 >= run;
    const int threads = triangles ? drawThreads(device) : 1;
    if (threads > 1 && device.deferDraws)
    {
        if (!device.deferred) device.deferred.reset(new DeferredDraws);
        DeferredDraws& kept = *device.deferred;
        kept.prepare(static_cast<int>(state.renderTarget->height), threads);
        kept.begin(&s.pipe, processor.attrCount(), cull);
        if (large)
        {
            // Assembled on the threads with the other kept work.
            kept.keepAssembly(state, layout, call, points, cull, lastPixel, run);
            kept.end(call.primitiveCount);
        }
        else
        {
            assembler.prepare(count);
            const std::size_t from = kept.chunkCount();
            raster.recordTo(kept.addChunks(1));
            if (!assemble(assembler, call.type, 0, call.primitiveCount))
            {
                kept.end(0);
                return D3DERR_INVALIDCALL;
            }
            raster.recordTo(nullptr);
            kept.end(kept.chunk(from).recorded);
        }
        // A long run of draws without a Present is drawn now and then, so
        // that what is kept stays within a few frames' worth.
        if (kept.full()) kept.finish();
        return D3D_OK;
    }
    // Points and lines (and every draw on one thread) are drawn here at
    // once, after what is kept.
    device.finishDrawing();
    assembler.prepare(count);
    if (threads > 1 && large)
    {
        drawParallel(device, threads, call, layout, processor, assembler, s, cull, lastPixel,
                     points);
        return D3D_OK;
    }
    std::optional<ParallelTriangles> parallel;
    if (threads > 1)
    {
        parallel.emplace(s.pipe, processor.attrCount(), cull, threads,
                         device.parallelMinPixels, s.triangles);
        raster.recordTo(&*parallel);
    }

    if (!assemble(assembler, call.type, 0, call.primitiveCount)) return D3DERR_INVALIDCALL;
    if (parallel) parallel->flush(false);
    return D3D_OK;
}

} // namespace d3d8
