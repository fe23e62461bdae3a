// The software device's drawing speed on one core: 640x480 frames filled with
// a grid of quads (two triangles each) of a chosen size, reported as
// triangles and pixels per second.
//   - Lit: transformed, lit (one directional light), bilinear-textured,
//     depth-tested triangles on a slightly tilted plane, so that every pixel
//     takes the perspective divide; with and without alpha blending.
//   - Sprites: the game's 2D path, pre-transformed textured quads with vertex
//     alpha, point-sampled and blended.
//   - Workload: what bench/reference draws through OpenGL for the side-by-side
//     comparison (scripts/device-vs-reference.sh): 40 full-screen quads per
//     frame, opaque or source-alpha blended, and 200,000 triangles of about 8
//     pixels in one draw; all bilinear from a 256x256 texture (wrap),
//     modulated by the vertex colour, depth-tested less-or-equal; and the
//     same small triangles scattered at random places and depths as
//     untransformed vertices through world, view and an orthographic
//     projection (the game's geometry), drawn up, indexed, and indexed lit.
// The device draws on its worker threads (POMEL_D3D8_THREADS, default every
// core); POMEL_D3D8_THREADS=1 gives the one-core figures.
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8diag.h"
#include "platform/d3d8/d3d8profile.h"

#include <benchmark/benchmark.h>

#include <bit>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;

struct Lit // FVF 0x152
{
    float x, y, z, nx, ny, nz;
    DWORD colour;
    float u, v;
};

struct Sprite // FVF 0x144
{
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};

class Device
{
public:
    Device()
    {
        d3d_ = d3d8::createDirect3D(d3d8::mainProfile());
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (d3d_ == nullptr ||
            d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                               &dev) != D3D_OK)
            std::abort();
        // A full mip chain; level l is the pattern at 1 / 2^l scale.
        if (dev->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_) !=
            D3D_OK)
            std::abort();
        for (UINT l = 0; l < texture_->GetLevelCount(); ++l)
        {
            D3DLOCKED_RECT lr{};
            texture_->LockRect(l, &lr, nullptr, 0);
            const UINT size = 256u >> l;
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                {
                    const UINT X = x << l, Y = y << l;
                    const DWORD c = 0xff000000u | (X << 16) | (Y << 8) | ((X ^ Y) & 0xff);
                    std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
                }
            texture_->UnlockRect(l);
        }
        dev->SetTexture(0, texture_);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff203040u, 1.0f, 0);
    }
    ~Device()
    {
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        dev->SetStreamSource(0, nullptr, 0);
        dev->SetIndices(nullptr, 0);
        if (buffer_) buffer_->Release();
        if (indices_) indices_->Release();
        texture_->Release();
        dev->Release();
        d3d_->Release();
    }

    template <class V> void upload(const std::vector<V>& vertices)
    {
        if (buffer_) buffer_->Release();
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(V));
        if (dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer_) !=
            D3D_OK)
            std::abort();
        BYTE* p = nullptr;
        buffer_->Lock(0, 0, &p, 0);
        std::memcpy(p, vertices.data(), bytes);
        buffer_->Unlock();
        dev->SetStreamSource(0, buffer_, sizeof(V));
    }

    void uploadIndices(const std::vector<std::uint16_t>& indices)
    {
        const UINT bytes = static_cast<UINT>(indices.size() * 2);
        if (dev->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                   &indices_) != D3D_OK)
            std::abort();
        BYTE* p = nullptr;
        indices_->Lock(0, 0, &p, 0);
        std::memcpy(p, indices.data(), bytes);
        indices_->Unlock();
        dev->SetIndices(indices_, 0);
    }

    // Frames redraw the same geometry over the last one without a clear:
    // every depth test passes (LESSEQUAL on equal depth), so the figures are
    // those of drawing alone.
    void indexedFrame(UINT vertices, UINT triangles)
    {
        dev->BeginScene();
        if (dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertices, 0, triangles) != D3D_OK)
            std::abort();
        dev->EndScene();
        d3d8::finishDrawing(dev); // a frame's draws are drawn within it
    }

    void frame(UINT triangles)
    {
        dev->BeginScene();
        if (dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles) != D3D_OK) std::abort();
        dev->EndScene();
        d3d8::finishDrawing(dev); // a frame's draws are drawn within it
    }

    IDirect3DTexture8* texture() const { return texture_; }
    IDirect3DIndexBuffer8* indexBuffer() const { return indices_; }

    IDirect3DDevice8* dev = nullptr;

private:
    IDirect3D8* d3d_ = nullptr;
    IDirect3DTexture8* texture_ = nullptr;
    IDirect3DVertexBuffer8* buffer_ = nullptr;
    IDirect3DIndexBuffer8* indices_ = nullptr;
};

// Grid corners (px, py) of quads of size s covering the frame, as triangle
// lists, through make(px, py, u, v).
template <class V, class Make> std::vector<V> grid(int s, Make make)
{
    std::vector<V> out;
    for (int y = 0; y + s <= int(kHeight); y += s)
        for (int x = 0; x + s <= int(kWidth); x += s)
        {
            const V a = make(x, y), b = make(x + s, y), c = make(x, y + s), d = make(x + s, y + s);
            for (const V& v : {a, b, c, b, d, c})
                out.push_back(v);
        }
    return out;
}

void report(benchmark::State& state, std::size_t vertices, int size)
{
    const double triangles = static_cast<double>(vertices / 3);
    const double pixels = triangles / 2 * size * size;
    state.counters["triangles/s"] =
        benchmark::Counter(triangles * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(pixels * state.iterations(), benchmark::Counter::kIsRate);
}

void litFrame(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const bool blend = state.range(1) != 0;
    const bool lit = state.range(2) != 0;
    const bool mips = state.range(3) != 0;
    const bool dual = state.range(4) != 0;
    Device d;
    IDirect3DDevice8* dev = d.dev;
    // Projection: x and y scaled by 1, w = z. A plane tilted so that depth
    // runs from 10 at the left to 12 at the right; every vertex is placed
    // back through the projection onto its pixel corner.
    D3DMATRIX proj{};
    const float n = 1.0f, f = 100.0f, q = f / (f - n);
    proj._11 = proj._22 = 1.0f;
    proj._33 = q;
    proj._34 = 1.0f;
    proj._43 = -q * n;
    D3DMATRIX id{};
    id._11 = id._22 = id._33 = id._44 = 1.0f;
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_LIGHTING, lit);
    dev->SetRenderState(D3DRS_AMBIENT, 0xff404040u);
    if (!lit)
    {
        // The texture alone.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }
    D3DMATERIAL8 m{};
    m.Diffuse = {1, 1, 1, blend ? 0.5f : 1.0f};
    m.Ambient = {1, 1, 1, 1};
    dev->SetMaterial(&m);
    D3DLIGHT8 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {0.8f, 0.8f, 0.8f, 1};
    l.Direction = {0.3f, -0.2f, 0.9f};
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, mips ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    dev->SetVertexShader(0x152);
    if (dual)
    {
        // A second stage: the same texture again, doubled over the first
        // (the general pixel path).
        dev->SetTexture(1, d.texture());
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    }
    // A mesh: grid vertices shared by the quads around them, indexed.
    const int cols = int(kWidth) / size, rows = int(kHeight) / size;
    std::vector<Lit> vertices;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i)
        {
            const float px = float(i * size), py = float(j * size);
            const float z = 10.0f + 2.0f * px / kWidth;
            const float x = (px - 320.0f) / 320.0f * z;
            const float y = (240.0f - py) / 240.0f * z;
            vertices.push_back(Lit{x, y, z, 0, 0, -1, 0xffffffff, px / 200.0f, py / 200.0f});
        }
    std::vector<std::uint16_t> indices;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
        {
            const auto a = std::uint16_t(j * (cols + 1) + i), b = std::uint16_t(a + 1);
            const auto c = std::uint16_t(a + cols + 1), d = std::uint16_t(c + 1);
            for (std::uint16_t k : {a, b, c, b, d, c})
                indices.push_back(k);
        }
    d.upload(vertices);
    d.uploadIndices(indices);
    for (auto _ : state)
        d.indexedFrame(static_cast<UINT>(vertices.size()), static_cast<UINT>(indices.size() / 3));
    report(state, indices.size(), size);
}

void spriteFrame(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Device d;
    IDirect3DDevice8* dev = d.dev;
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetVertexShader(0x144);
    const auto vertices = grid<Sprite>(
        size, [](int px, int py)
        { return Sprite{float(px), float(py), 0.5f, 1.0f, 0xc0ffffff, px / 256.0f, py / 256.0f}; });
    d.upload(vertices);
    for (auto _ : state)
        d.frame(static_cast<UINT>(vertices.size() / 3));
    report(state, vertices.size(), size);
}

// The general pixel path on one textured stage (bilinear, depth-tested)
// with what the one-pass path does not do, by case: 0 a second stage adding
// the texture factor, 1 table fog, 2 specular, 3 a blend of other factors
// (destination colour, zero).
struct SpecularSprite // FVF 0x1c4
{
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

void generalFrame(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int what = static_cast<int>(state.range(1));
    Device d;
    IDirect3DDevice8* dev = d.dev;
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    if (what == 0)
    {
        dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x00203040u);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    }
    if (what == 1)
    {
        const float start = 0.2f, end = 0.9f;
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xff808890u);
        dev->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
        dev->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    }
    dev->SetRenderState(D3DRS_SPECULARENABLE, what == 2);
    if (what == 3)
    {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    }
    dev->SetVertexShader(0x1c4);
    const auto vertices = grid<SpecularSprite>(
        size,
        [](int px, int py)
        {
            // rhw below one: perspective, and table fog over the frame.
            const float w = 1.0f + float(px) / float(kWidth);
            return SpecularSprite{float(px),   float(py),   0.5f,        1.0f / w,
                                  0xffe0d0c0u, 0x00302010u, px / 256.0f, py / 256.0f};
        });
    d.upload(vertices);
    for (auto _ : state)
        d.frame(static_cast<UINT>(vertices.size() / 3));
    report(state, vertices.size(), size);
}

// The game draws each sprite with its own call: a 4-vertex strip from user
// memory.
void spriteCalls(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Device d;
    IDirect3DDevice8* dev = d.dev;
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetVertexShader(0x144);
    std::vector<Sprite> quads;
    for (int y = 0; y + size <= int(kHeight); y += size)
        for (int x = 0; x + size <= int(kWidth); x += size)
            for (int k = 0; k < 4; ++k)
            {
                const float px = float(x + (k & 1) * size), py = float(y + (k >> 1) * size);
                quads.push_back(Sprite{px, py, 0.5f, 1.0f, 0xc0ffffff, px / 256.0f, py / 256.0f});
            }
    for (auto _ : state)
    {
        dev->BeginScene();
        for (std::size_t q = 0; q < quads.size(); q += 4)
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &quads[q], sizeof(Sprite));
        dev->EndScene();
        d3d8::finishDrawing(dev); // a frame's draws are drawn within it
    }
    report(state, quads.size() / 4 * 6, size);
}

// Frames the workload benchmarks draw before timing (the reference program
// draws one): the triangles kept for the threads grow to about 30 MB over the
// first frames, and on this virtual machine, busy, the first two frames cost
// ten times the next in allocations and page faults.
constexpr int kWarmUpFrames = 3;

// The comparison workload's state: bilinear, wrap, modulate colour and alpha,
// depth less-or-equal, pre-transformed vertices.
void workloadState(IDirect3DDevice8* dev, bool blend)
{
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetVertexShader(0x144);
}

// Vertex colours of the workload's corners (alpha 0.75 when blended).
DWORD workloadColour(int corner, bool blend)
{
    static constexpr DWORD kRgb[4] = {0xffffff, 0xff8040, 0x40ff80, 0x8040ff};
    return (blend ? 0xc0000000u : 0xff000000u) | kRgb[corner & 3];
}

void workloadFill(benchmark::State& state)
{
    const bool blend = state.range(0) != 0;
    constexpr int kQuads = 40;
    Device d;
    IDirect3DDevice8* dev = d.dev;
    workloadState(dev, blend);
    std::vector<Sprite> vertices;
    for (int q = 0; q < kQuads; ++q)
    {
        // Each quad a little shifted in the texture, at the same depth.
        const float s = float(q) / 64.0f;
        auto corner = [&](int k)
        {
            const float x = (k & 1) ? float(kWidth) : 0.0f, y = (k & 2) ? float(kHeight) : 0.0f;
            return Sprite{x, y, 0.5f, 1.0f, workloadColour(k, blend), x / 256.0f + s, y / 256.0f};
        };
        for (int k : {0, 1, 2, 1, 3, 2})
            vertices.push_back(corner(k));
    }
    d.upload(vertices);
    for (int warm = 0; warm < kWarmUpFrames; ++warm)
        d.frame(static_cast<UINT>(vertices.size() / 3));
    for (auto _ : state)
        d.frame(static_cast<UINT>(vertices.size() / 3));
    state.counters["pixels/s"] =
        benchmark::Counter(double(kQuads) * kWidth * kHeight * double(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void workloadSmall(benchmark::State& state)
{
    constexpr int kTriangles = 200000;
    Device d;
    IDirect3DDevice8* dev = d.dev;
    workloadState(dev, false);
    // Right triangles with legs of 4 pixels (8 pixels each), two per 4x4
    // cell, the grid shifted by a fraction of a pixel on each pass over the
    // screen.
    std::vector<Sprite> vertices;
    const int cols = int(kWidth) / 4, rows = int(kHeight) / 4;
    for (int t = 0; t < kTriangles; ++t)
    {
        const int cell = (t / 2) % (cols * rows), pass = (t / 2) / (cols * rows);
        const float x = float(cell % cols * 4) + 0.25f * float(pass % 4);
        const float y = float(cell / cols * 4) + 0.25f * float(pass / 4 % 4);
        const float cx[2][3] = {{0, 4, 0}, {4, 4, 0}}, cy[2][3] = {{0, 0, 4}, {0, 4, 4}};
        for (int k = 0; k < 3; ++k)
        {
            const float px = x + cx[t & 1][k], py = y + cy[t & 1][k];
            vertices.push_back(
                Sprite{px, py, 0.5f, 1.0f, workloadColour(k + t, false), px / 256.0f, py / 256.0f});
        }
    }
    d.upload(vertices);
    for (int warm = 0; warm < kWarmUpFrames; ++warm)
        d.frame(static_cast<UINT>(vertices.size() / 3));
    for (auto _ : state)
        d.frame(static_cast<UINT>(vertices.size() / 3));
    state.counters["triangles/s"] = benchmark::Counter(
        double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

struct Plain // FVF 0x142
{
    float x, y, z;
    DWORD colour;
    float u, v;
};

// The game's own kind of small triangle: untransformed vertices at random
// places and random depths, through a world translation, an identity view
// and an orthographic projection onto the frame's pixels (y down, depth
// 0..1), so that every vertex takes the transform, clip test and divide.
// Right triangles with legs of 4 pixels, as workloadSmall's, overlapping.
template <class V, class Make> std::vector<V> scatteredTriangles(int count, Make make)
{
    std::vector<V> out;
    std::uint32_t seed = 12345u;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const float cx[2][3] = {{0, 4, 0}, {4, 4, 0}}, cy[2][3] = {{0, 0, 4}, {0, 4, 4}};
    for (int t = 0; t < count; ++t)
    {
        const float x = next() * float(kWidth - 5), y = next() * float(kHeight - 5);
        const float z = 0.05f + 0.9f * next();
        for (int k = 0; k < 3; ++k)
        {
            const float px = x + cx[t & 1][k], py = y + cy[t & 1][k];
            out.push_back(make(px, py, z, workloadColour(k + t, false)));
        }
    }
    return out;
}

void transformState(IDirect3DDevice8* dev, bool lit)
{
    workloadState(dev, false);
    // The world moves the scene by a pixel, so the device cannot skip it.
    D3DMATRIX world{}, view{}, projection{};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 1.0f;
    world.m[3][0] = -1.0f;
    world.m[3][1] = 1.0f;
    view.m[0][0] = view.m[1][1] = view.m[2][2] = view.m[3][3] = 1.0f;
    projection.m[0][0] = 2.0f / float(kWidth);
    projection.m[1][1] = -2.0f / float(kHeight);
    projection.m[2][2] = 1.0f;
    projection.m[3][0] = -1.0f;
    projection.m[3][1] = 1.0f;
    projection.m[3][3] = 1.0f;
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    dev->SetRenderState(D3DRS_LIGHTING, lit);
    if (lit)
    {
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 0.9f, 0.8f, 1.0f};
        light.Direction = {0.3f, -0.4f, 0.87f};
        dev->SetLight(0, &light);
        dev->LightEnable(0, TRUE);
        dev->SetRenderState(D3DRS_AMBIENT, 0xff303030u);
        dev->SetRenderState(D3DRS_COLORVERTEX, TRUE);
        dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    }
}

// Mode 0: one DrawPrimitiveUP of untransformed vertices (the comparison
// figure); 1: indexed lists from a vertex buffer, 20,000 triangles a draw
// (16-bit indices, the base vertex moving on); 2: as 1, lit by one
// directional light.
void workloadTransformed(benchmark::State& state)
{
    constexpr int kTriangles = 200000;
    constexpr int kPerDraw = 20000;
    const int mode = static_cast<int>(state.range(0));
    Device d;
    IDirect3DDevice8* dev = d.dev;
    transformState(dev, mode == 2);
    std::vector<Plain> plain;
    if (mode == 2)
    {
        d.upload(scatteredTriangles<Lit>(kTriangles, [](float x, float y, float z, DWORD c)
                                         { return Lit{x, y, z, 0, 0, -1, c, x / 256, y / 256}; }));
        dev->SetVertexShader(0x152);
    }
    else
    {
        plain = scatteredTriangles<Plain>(kTriangles, [](float x, float y, float z, DWORD c)
                                          { return Plain{x, y, z, c, x / 256, y / 256}; });
        if (mode == 1) d.upload(plain);
        dev->SetVertexShader(0x142);
    }
    if (mode != 0)
    {
        std::vector<std::uint16_t> indices(std::size_t(kPerDraw) * 3);
        for (std::size_t i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<std::uint16_t>(i);
        d.uploadIndices(indices);
    }
    IDirect3DIndexBuffer8* indexBuffer = d.indexBuffer();
    auto frame = [&]
    {
        dev->BeginScene();
        if (mode == 0)
        {
            if (dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTriangles, plain.data(), sizeof(Plain)) !=
                D3D_OK)
                std::abort();
        }
        else
        {
            for (int first = 0; first < kTriangles; first += kPerDraw)
            {
                dev->SetIndices(indexBuffer, UINT(first) * 3);
                if (dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kPerDraw * 3, 0, kPerDraw) !=
                    D3D_OK)
                    std::abort();
            }
        }
        dev->EndScene();
        d3d8::finishDrawing(dev); // a frame's draws are drawn within it
    };
    for (int warm = 0; warm < kWarmUpFrames; ++warm)
        frame();
    for (auto _ : state)
        frame();
    state.counters["triangles/s"] = benchmark::Counter(
        double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// The comparison workload: fill opaque (0) or blended (1), small triangles.
// The CPU column is the whole process's (every drawing thread): on a busy
// machine its ratio to the real time shows how well a draw spreads.
BENCHMARK(workloadFill)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(workloadSmall)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// Small triangles through the transform: up (0), indexed (1), indexed and lit (2).
BENCHMARK(workloadTransformed)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Arguments: quad size in pixels, blending off (0) or on (1), the texture
// alone (0) or modulated by the lit colour (1), no mip levels (0) or linear
// filtering between mip levels (1), one texture stage (0) or two (1).
BENCHMARK(litFrame)
    ->ArgsProduct({{4, 16, 64, 160}, {0, 1}, {1}, {0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(litFrame)
    ->ArgsProduct({{4, 64}, {0}, {0}, {0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(litFrame)
    ->ArgsProduct({{16, 64}, {0}, {1}, {1}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(litFrame)
    ->ArgsProduct({{16, 64}, {0}, {1}, {0}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(generalFrame)
    ->ArgsProduct({{16}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(spriteFrame)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(spriteCalls)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
