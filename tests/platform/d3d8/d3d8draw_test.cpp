// The draw calls and the vertex pipeline: vertex formats and buffers, indexed
// draws, transform and clipping, lighting and texture-coordinate generation,
// checked against formulas written here.
#include "d3d8drawfixture.h"

#include <array>

namespace
{

D3DMATRIX identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// A perspective projection: x and y scaled by s, w = z, depth 0 at the near
// plane and 1 at the far plane.
D3DMATRIX perspective(float s, float n, float f)
{
    D3DMATRIX m{};
    const float q = f / (f - n);
    m._11 = s;
    m._22 = s;
    m._33 = q;
    m._34 = 1.0f;
    m._43 = -q * n;
    return m;
}

class Draw3D : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        const D3DMATRIX i = identity();
        dev->SetTransform(D3DTS_WORLD, &i);
        dev->SetTransform(D3DTS_VIEW, &i);
        dev->SetTransform(D3DTS_PROJECTION, &i);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }

    // Screen position of a clip-space point under an identity projection.
    static float sx(float x) { return 32.0f + x * 32.0f; }
    static float sy(float y) { return 24.0f - y * 24.0f; }
};

TEST_F(Draw3D, EveryVertexFormatTheEngineUses)
{
    IDirect3DTexture8* t =
        texture(1, 1, D3DFMT_A8R8G8B8, [](UINT, UINT, UINT) { return 0xff808080u; });
    IDirect3DTexture8* t2 =
        texture(1, 1, D3DFMT_A8R8G8B8, [](UINT, UINT, UINT) { return 0xff8040ffu; });
    const DWORD colour = 0xff40c0ffu;
    // A triangle around the centre pixel written into a record of floats and
    // dwords by format: position, normal, colour, texture sets.
    struct Format
    {
        DWORD fvf;
        bool normal, diffuse;
        int sets;
    };
    const Format formats[] = {{0x142, false, true, 1}, {0x042, false, true, 0},
                              {0x152, true, true, 1},  {0x252, true, true, 2},
                              {0x012, true, false, 0}, {0x002, false, false, 0},
                              {0x812, true, false, 8}};
    for (const Format& f : formats)
    {
        std::vector<DWORD> words;
        const float pos[3][2] = {{-0.5f, -0.5f}, {0.0f, 0.5f}, {0.5f, -0.5f}};
        for (const auto& p : pos)
        {
            for (float v : {p[0], p[1], 0.5f})
                words.push_back(std::bit_cast<DWORD>(v));
            if (f.normal)
                for (float v : {0.0f, 0.0f, -1.0f})
                    words.push_back(std::bit_cast<DWORD>(v));
            if (f.diffuse) words.push_back(colour);
            for (int s = 0; s < f.sets; ++s)
                for (float v : {0.5f, 0.5f})
                    words.push_back(std::bit_cast<DWORD>(v));
        }
        const UINT stride = static_cast<UINT>(words.size() / 3 * 4);
        ASSERT_EQ(stride, d3d8::fvfStride(f.fvf));
        dev->SetTexture(0, f.sets > 0 ? t : nullptr);
        dev->SetTexture(1, f.sets > 1 ? t2 : nullptr);
        dev->SetTextureStageState(0, D3DTSS_COLOROP,
                                  f.sets > 0 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, f.sets > 0 ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, f.sets > 1 ? D3DTOP_ADD : D3DTOP_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        clear(0);
        ASSERT_EQ(dev->SetVertexShader(f.fvf), D3D_OK);
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, words.data(), stride), D3D_OK);
        dev->EndScene();
        pixels_.clear();
        // No diffuse element reads opaque white.
        DWORD expected = f.diffuse ? colour : 0xffffffffu;
        // Modulated by the grey texture.
        if (f.sets > 0)
            expected = (DWORD(std::lround(0x40 * 128 / 255.0)) << 16) |
                       (DWORD(std::lround(0xc0 * 128 / 255.0)) << 8) |
                       DWORD(std::lround(0xff * 128 / 255.0));
        if (f.sets > 0 && !f.diffuse) expected = 0x808080u;
        if (f.sets > 1)
            expected = (DWORD(std::min(255u, ((expected >> 16) & 0xff) + 0x80)) << 16) |
                       (DWORD(std::min(255u, ((expected >> 8) & 0xff) + 0x40)) << 8) |
                       std::min(255u, (expected & 0xff) + 0xff);
        EXPECT_EQ(pixel(32, 24) & 0xffffff, expected & 0xffffff) << std::hex << "fvf " << f.fvf;
    }
}

TEST_F(Draw3D, VertexBufferWithAWiderStrideAndIndexedDraws)
{
    // Non-FVF buffer: 0x042 vertices padded to 20 bytes.
    struct Padded
    {
        float x, y, z;
        DWORD colour;
        DWORD pad;
    };
    std::array<Padded, 8> v{};
    // Vertices 4-7: a quad covering the left half; 0-3: junk.
    const float quad[4][2] = {{-1, 1}, {0, 1}, {-1, -1}, {0, -1}};
    for (int i = 0; i < 4; ++i)
    {
        v[i] = {9, 9, 9, 0xffff0000u, 0};
        v[4 + i] = {quad[i][0], quad[i][1], 0.5f, 0xff00ff00u, 0};
    }
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(sizeof v, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, v.data(), sizeof v);
    vb->Unlock();
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(24, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib),
              D3D_OK);
    // Indices from start index 2: (0, 1, 2), (1, 3, 2) and one with index 9
    // past the buffer's eight vertices.
    const std::uint16_t idx[12] = {7, 7, 0, 1, 2, 1, 3, 2, 0, 9, 2, 0};
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    ASSERT_EQ(dev->SetVertexShader(0x042), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(Padded)), D3D_OK);
    ASSERT_EQ(dev->SetIndices(ib, 4), D3D_OK);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 2, 3), D3D_OK);
    dev->EndScene();
    // The left half is green, the right half untouched, no junk drawn.
    EXPECT_EQ(countNot(0), 32 * 48);
    EXPECT_EQ(pixel(0, 0) & 0xffffff, 0x00ff00u);
    EXPECT_EQ(pixel(31, 47) & 0xffffff, 0x00ff00u);
    // Non-indexed from vertex 4 as a strip.
    clear(0);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    // Reading past the buffer is refused.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 5, 2), D3DERR_INVALIDCALL);
    dev->EndScene();
    EXPECT_EQ(countNot(0), 32 * 48);
    dev->SetStreamSource(0, nullptr, 0);
    dev->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

TEST_F(Draw3D, PerspectiveCorrectTexturingOfATiltedQuad)
{
    // A floor-like quad: x in [-1, 1], z from 2 to 10, at y = -1, seen
    // through a projection with scale 1. Texture u follows x, v follows z.
    const D3DMATRIX proj = perspective(1.0f, 1.0f, 100.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    // 64x64 texture: red = column * 4, green = row * 4.
    IDirect3DTexture8* t =
        texture(64, 64, D3DFMT_X8R8G8B8,
                [](UINT x, UINT y, UINT) { return 0xff000000u | (x * 4) << 16 | (y * 4) << 8; });
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    const Vertex3D q[4] = {{-1, -1, 2, 0, 1, 0, 0xffffffff, 0, 0},
                           {1, -1, 2, 0, 1, 0, 0xffffffff, 1, 0},
                           {-1, -1, 10, 0, 1, 0, 0xffffffff, 0, 1},
                           {1, -1, 10, 0, 1, 0, 0xffffffff, 1, 1}};
    draw(D3DPT_TRIANGLESTRIP, 2, q, 0x152);
    int checked = 0;
    for (UINT py = 0; py < kHeight; ++py)
        for (UINT px = 0; px < kWidth; ++px)
        {
            // The ray through the pixel centre meets y = -1 at depth z.
            const double ndcX = (px - 32.0) / 32.0, ndcY = (24.0 - py) / 24.0;
            if (ndcY >= 0) continue;
            const double z = -1.0 / ndcY, x = ndcX * z;
            // Keep a margin from the quad's edges and texel boundaries.
            if (z < 2.2 || z > 9.8 || std::fabs(x) > 0.95) continue;
            const double u = (x + 1) / 2, v = (z - 2) / 8;
            const double tu = u * 64, tv = v * 64;
            if (std::fabs(tu - std::round(tu)) < 0.1 || std::fabs(tv - std::round(tv)) < 0.1)
                continue;
            const DWORD c = pixel(px, py);
            EXPECT_EQ(red(c), static_cast<int>(std::floor(tu)) * 4) << px << "," << py;
            EXPECT_EQ(green(c), static_cast<int>(std::floor(tv)) * 4) << px << "," << py;
            ++checked;
        }
    EXPECT_GT(checked, 40);
}

TEST_F(Draw3D, NearPlaneClippingKeepsThePartInFront)
{
    // A triangle in the plane y = -1 reaching from behind the camera (z = -4)
    // to z = 12; near plane 1. Colour u varies with z through the clip.
    const D3DMATRIX proj = perspective(1.0f, 1.0f, 100.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    IDirect3DTexture8* t =
        texture(256, 1, D3DFMT_X8R8G8B8, [](UINT x, UINT, UINT) { return 0xff000000u | x << 16; });
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    // u = (z + 4) / 16, so the texel is floor(u * 256) = floor((z + 4) * 16).
    const Vertex3D tri[3] = {{-6, -1, -4, 0, 1, 0, 0xffffffff, 0, 0},
                             {6, -1, -4, 0, 1, 0, 0xffffffff, 0, 0},
                             {0, -1, 12, 0, 1, 0, 0xffffffff, 1, 0}};
    draw(D3DPT_TRIANGLELIST, 1, tri, 0x152);
    int inside = 0, outside = 0;
    for (UINT py = 0; py < kHeight; ++py)
        for (UINT px = 0; px < kWidth; ++px)
        {
            const double ndcX = (px - 32.0) / 32.0, ndcY = (24.0 - py) / 24.0;
            const DWORD c = pixel(px, py);
            if (ndcY >= -0.001)
            {
                EXPECT_EQ(c & 0xffffff, 0u) << px << "," << py;
                continue;
            }
            const double z = -1.0 / ndcY, x = ndcX * z;
            // Inside the triangle: |x| <= 6 (12 - z) / 16 and z >= 1.
            const double half = 6.0 * (12.0 - z) / 16.0;
            const double margin = 0.15 * z;
            if (z > 1.05 && z < 11.5 && std::fabs(x) < half - margin)
            {
                const double texel = (z + 4) * 16;
                if (std::fabs(texel - std::round(texel)) > 0.3)
                {
                    EXPECT_NEAR(red(c), std::floor(texel), 1.0) << px << "," << py;
                }
                EXPECT_NE(c & 0xffffff, 0u);
                ++inside;
            }
            else if (z < 0.95 || std::fabs(x) > half + margin)
            {
                EXPECT_EQ(c & 0xffffff, 0u) << px << "," << py;
                ++outside;
            }
        }
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 50);
}

// A second pass over the same geometry with an EQUAL depth test covers every
// pixel of the first, whatever stage set-up each pass uses.
TEST_F(Draw3D, SecondPassWithEqualDepthCoversTheFirst)
{
    const D3DMATRIX proj = perspective(1.3f, 1.0f, 50.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    IDirect3DTexture8* t =
        texture(8, 8, D3DFMT_A8R8G8B8,
                [](UINT x, UINT y, UINT) { return 0xff000000u | x << 20 | y << 12; });
    dev->SetTexture(0, t);
    const Vertex3D tri[3] = {{-3, -1, 2, 0, 0, -1, 0xff808080u, 0, 0},
                             {2, 1.5f, 9, 0, 0, -1, 0xff808080u, 1, 0},
                             {1, -2, 4, 0, 0, -1, 0xff808080u, 0, 1}};
    // Pass 1: texture times diffuse, bilinear; pass 2: a two-stage set-up.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    draw(D3DPT_TRIANGLELIST, 1, tri, 0x152);
    const int covered = countNot(0);
    ASSERT_GT(covered, 100);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xff7f7f7fu);
    draw(D3DPT_TRIANGLELIST, 1, tri, 0x152);
    EXPECT_EQ(countNot(0xffffff), kWidth * kHeight - covered);
}

TEST_F(Draw3D, LinesAndPointsAreClippedToTheVolume)
{
    // A line along y = -1 from behind the camera (z = -3) to z = 9: only
    // the part with z >= 1 shows, from the bottom edge up to the far end.
    const D3DMATRIX proj = perspective(1.0f, 1.0f, 100.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    const Vertex3D line[2] = {{0, -1, -3, 0, 0, -1, 0xffffffff, 0, 0},
                              {0, -1, 9, 0, 0, -1, 0xffffffff, 0, 0}};
    draw(D3DPT_LINELIST, 1, line, 0x152);
    // Screen y of depth z: 24 + 24 / z; the clipped start (z = 1) is y = 48,
    // outside the 48-row target, and the end (z = 9) is y = 26.67.
    int drawn = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            if (pixel(x, y) & 0xffffff)
            {
                EXPECT_EQ(x, 32u);
                EXPECT_GE(y, 27u);
                ++drawn;
            }
    EXPECT_EQ(drawn, 21); // rows 27 to 47
    // Points behind the camera or beyond the far plane are dropped.
    clear(0);
    const Vertex3D points[3] = {{0, 0, -2, 0, 0, -1, 0xffffffff, 0, 0},
                                {0, 0, 500, 0, 0, -1, 0xffffffff, 0, 0},
                                {0.5f, 0, 2, 0, 0, -1, 0xffffffff, 0, 0}};
    draw(D3DPT_POINTLIST, 3, points, 0x152);
    EXPECT_EQ(countNot(0), 1);
    EXPECT_NE(pixel(40, 24) & 0xffffff, 0u);
}

// Clipping makes the same new vertex on both sides of a shared edge: a quad
// cut by the near and side planes, drawn additively, covers no pixel twice.
TEST_F(Draw3D, ClippedNeighboursNeverTouchAPixelTwice)
{
    const D3DMATRIX proj = perspective(1.0f, 1.0f, 100.0f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const DWORD one = 0xff010101u;
    // Corners at y = -1 from z = -5 to z = 14, wider than the view, with the
    // shared diagonal crossing the near plane.
    const Vertex3D quad[6] = {{-7, -1, -5, 0, 0, -1, one, 0, 0}, {6, -1, -5, 0, 0, -1, one, 0, 0},
                              {-3, -1, 14, 0, 0, -1, one, 0, 0}, {6, -1, -5, 0, 0, -1, one, 0, 0},
                              {9, -1, 14, 0, 0, -1, one, 0, 0},  {-3, -1, 14, 0, 0, -1, one, 0, 0}};
    draw(D3DPT_TRIANGLELIST, 2, quad, 0x152);
    int covered = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
        {
            const DWORD p = pixel(x, y) & 0xffffff;
            EXPECT_TRUE(p == 0 || p == 0x010101u) << x << "," << y;
            covered += p != 0;
        }
    EXPECT_GT(covered, 300);
}

// Fog blends the fog colour in by 1 - f, with f from the fog formulas.
TEST_F(Draw3D, VertexAndTableFog)
{
    D3DMATRIX proj{};
    proj._43 = 0.5f;
    proj._44 = 1.0f;
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0x00204060u);
    const float start = 2.0f, end = 12.0f, density = 0.15f;
    dev->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(start));
    dev->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(end));
    dev->SetRenderState(D3DRS_FOGDENSITY, std::bit_cast<DWORD>(density));
    const DWORD colour = 0xffe0c0a0u;
    auto expected = [&](double f, int shift)
    {
        f = std::clamp(f, 0.0, 1.0);
        return ((colour >> shift) & 0xff) * f + ((0x00204060u >> shift) & 0xff) * (1 - f);
    };
    for (DWORD mode : {D3DFOG_LINEAR, D3DFOG_EXP, D3DFOG_EXP2})
        for (float z : {1.0f, 5.0f, 9.0f, 20.0f})
        {
            auto factor = [&](double d)
            {
                if (mode == D3DFOG_LINEAR) return (end - d) / (end - start);
                if (mode == D3DFOG_EXP) return std::exp(-d * density);
                return std::exp(-(d * density) * (d * density));
            };
            // Vertex fog from the camera-space depth of a point.
            dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
            dev->SetRenderState(D3DRS_FOGVERTEXMODE, mode);
            const Vertex3D v{0, 0, z, 0, 0, -1, colour, 0, 0};
            clear(0);
            draw(D3DPT_POINTLIST, 1, &v, 0x152);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR((pixel(32, 24) >> shift) & 0xff, expected(factor(z), shift), 1.0)
                    << "vertex mode " << mode << " z " << z;
            // Table fog from the pixel's w: a pre-transformed rectangle with
            // rhw = 1 / z.
            dev->SetRenderState(D3DRS_FOGTABLEMODE, mode);
            clear(0);
            const Vertex2D q[4] = {{0, 0, 0.5f, 1 / z, colour, 0, 0},
                                   {4, 0, 0.5f, 1 / z, colour, 0, 0},
                                   {0, 4, 0.5f, 1 / z, colour, 0, 0},
                                   {4, 4, 0.5f, 1 / z, colour, 0, 0}};
            draw2D(D3DPT_TRIANGLESTRIP, 2, q);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR((pixel(1, 1) >> shift) & 0xff, expected(factor(z), shift), 1.0)
                    << "table mode " << mode << " z " << z;
        }
}

// --- Lighting -----------------------------------------------------------------

class Lighting : public Draw3D
{
protected:
    void SetUp() override
    {
        Draw3D::SetUp();
        dev->SetRenderState(D3DRS_LIGHTING, TRUE);
        dev->SetRenderState(D3DRS_AMBIENT, 0);
        dev->SetRenderState(D3DRS_COLORVERTEX, FALSE);
        D3DMATERIAL8 m{};
        m.Diffuse = {1, 1, 1, 1};
        dev->SetMaterial(&m);
    }

    // The colour of one lit point at (x, y, z) with normal n, drawn at the
    // centre of the screen (the projection maps it there).
    DWORD litPoint(const float p[3], const float n[3], DWORD colour = 0xffffffff)
    {
        // World moves the point to the origin's pixel: project with a matrix
        // that sends every point to clip (0, 0, 0.5, 1).
        D3DMATRIX proj{};
        proj._43 = 0.5f;
        proj._44 = 1.0f;
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        const Vertex3D v{p[0], p[1], p[2], n[0], n[1], n[2], colour, 0, 0};
        clear(0);
        draw(D3DPT_POINTLIST, 1, &v, 0x152);
        return pixel(32, 24) & 0xffffff;
    }

    static D3DLIGHT8 light(D3DLIGHTTYPE type)
    {
        D3DLIGHT8 l{};
        l.Type = type;
        l.Diffuse = {1, 1, 1, 1};
        l.Range = 100;
        l.Attenuation0 = 1;
        l.Falloff = 1;
        return l;
    }
};

TEST_F(Lighting, DirectionalLightFollowsTheCosine)
{
    D3DLIGHT8 l = light(D3DLIGHT_DIRECTIONAL);
    l.Diffuse = {1.0f, 0.5f, 0.25f, 1};
    for (double angle : {0.0, 0.5, 1.0, 1.4, 2.0})
    {
        l.Direction = {static_cast<float>(std::sin(angle)), 0, static_cast<float>(std::cos(angle))};
        dev->SetLight(0, &l);
        dev->LightEnable(0, TRUE);
        const float p[3] = {0, 0, 0}, n[3] = {0, 0, -1};
        const DWORD c = litPoint(p, n);
        const double k = std::max(0.0, std::cos(angle)) * 255;
        EXPECT_NEAR(red(c), k * 1.0, 1.0) << angle;
        EXPECT_NEAR(green(c), k * 0.5, 1.0) << angle;
        EXPECT_NEAR(blue(c), k * 0.25, 1.0) << angle;
    }
}

// Facing away from a light adds nothing: with ambient light on, the back of a
// directional light's target keeps the ambient term alone instead of being
// darkened by a negative cosine.
TEST_F(Lighting, FacingAwayFromADirectionalLightLeavesTheAmbientAlone)
{
    D3DMATERIAL8 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    dev->SetMaterial(&m);
    dev->SetRenderState(D3DRS_AMBIENT, 0xff604020u);
    D3DLIGHT8 l = light(D3DLIGHT_DIRECTIONAL);
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    const float p[3] = {0, 0, 0}, n[3] = {0, 0, -1};
    for (double angle : {1.6, 2.5, 3.14159})
    {
        l.Direction = {static_cast<float>(std::sin(angle)), 0, static_cast<float>(std::cos(angle))};
        dev->SetLight(0, &l);
        const DWORD c = litPoint(p, n);
        EXPECT_EQ(red(c), 0x60u) << angle;
        EXPECT_EQ(green(c), 0x40u) << angle;
        EXPECT_EQ(blue(c), 0x20u) << angle;
    }
}

TEST_F(Lighting, PointLightAttenuationAndRange)
{
    D3DLIGHT8 l = light(D3DLIGHT_POINT);
    const float r = 10.0f;
    l.Position = {0, 0, -2};
    l.Range = r;
    l.Attenuation0 = 1;
    l.Attenuation1 = 0.1f;
    l.Attenuation2 = 5.0f / (r * r);
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    const float n[3] = {0, 0, -1};
    for (float x : {0.0f, 1.0f, 3.0f, 9.0f, 12.0f})
    {
        const float p[3] = {x, 0, 0};
        const double d = std::sqrt(x * x + 4.0);
        const double att = d > r ? 0.0 : 1.0 / (1 + 0.1 * d + 5.0 / (r * r) * d * d);
        const double ndotl = 2.0 / d;
        EXPECT_NEAR(red(litPoint(p, n)), std::min(1.0, att * ndotl) * 255, 1.0) << x;
    }
}

TEST_F(Lighting, SpotLightCone)
{
    D3DLIGHT8 l = light(D3DLIGHT_SPOT);
    l.Position = {0, 0, -10};
    l.Direction = {0, 0, 1};
    l.Theta = 0.4f;
    l.Phi = 0.8f;
    dev->SetLight(0, &l);
    dev->LightEnable(0, TRUE);
    const float n[3] = {0, 0, -1};
    for (float x : {0.0f, 1.0f, 2.5f, 3.5f, 5.0f})
    {
        const float p[3] = {x, 0, 0};
        const double d = std::sqrt(x * x + 100.0);
        const double rho = 10.0 / d; // cosine of the angle off the axis
        const double ct = std::cos(0.2), cp = std::cos(0.4);
        const double spot = rho >= ct ? 1.0 : (rho <= cp ? 0.0 : (rho - cp) / (ct - cp));
        EXPECT_NEAR(red(litPoint(p, n)), spot * rho * 255, 1.0) << x;
    }
}

TEST_F(Lighting, AmbientMaterialSourcesAndManyLights)
{
    D3DMATERIAL8 m{};
    m.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    m.Ambient = {0.2f, 0.4f, 0.0f, 1};
    m.Emissive = {0.0f, 0.0f, 0.1f, 1};
    dev->SetMaterial(&m);
    dev->SetRenderState(D3DRS_AMBIENT, 0xff808080u);
    const float p[3] = {0, 0, 0}, n[3] = {0, 0, -1};
    // Ambient and emissive only.
    DWORD c = litPoint(p, n);
    EXPECT_NEAR(red(c), 0.2 * 128, 1.0);
    EXPECT_NEAR(green(c), 0.4 * 128, 1.0);
    EXPECT_NEAR(blue(c), 0.1 * 255, 1.0);
    // Eight directional lights of 0.05 each, straight on.
    D3DLIGHT8 l = light(D3DLIGHT_DIRECTIONAL);
    l.Direction = {0, 0, 1};
    l.Diffuse = {0.05f, 0.05f, 0.05f, 1};
    for (DWORD i = 0; i < 8; ++i)
    {
        dev->SetLight(i, &l);
        dev->LightEnable(i, TRUE);
    }
    c = litPoint(p, n);
    EXPECT_NEAR(red(c), (0.2 * 128 / 255 + 0.5 * 0.4) * 255, 1.0);
    // The vertex colour as the diffuse material.
    dev->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    c = litPoint(p, n, 0xff00ff00u);
    EXPECT_NEAR(red(c), 0.2 * 128, 1.0);
    EXPECT_NEAR(green(c), (0.4 * 128 / 255 + 0.4) * 255, 1.0);
    // A scaled world shrinks the normal unless normals are normalised.
    for (DWORD i = 1; i < 8; ++i)
        dev->LightEnable(i, FALSE);
    l.Diffuse = {1, 1, 1, 1};
    dev->SetLight(0, &l);
    dev->SetRenderState(D3DRS_AMBIENT, 0);
    dev->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    m.Ambient = {0, 0, 0, 1};
    m.Emissive = {0, 0, 0, 1};
    dev->SetMaterial(&m);
    D3DMATRIX world = identity();
    world._11 = world._22 = world._33 = 4.0f;
    dev->SetTransform(D3DTS_WORLD, &world);
    c = litPoint(p, n);
    EXPECT_NEAR(red(c), 0.5 * 0.25 * 255, 1.0);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    c = litPoint(p, n);
    EXPECT_NEAR(red(c), 0.5 * 255, 1.0);
}

// --- Texture-coordinate generation --------------------------------------------

TEST_F(Draw3D, CameraSpaceNormalWithASphereMapTransform)
{
    // 16x16 texture: texel (x, y) has red 16x and green 16y.
    IDirect3DTexture8* t =
        texture(16, 16, D3DFMT_X8R8G8B8,
                [](UINT x, UINT y, UINT) { return 0xff000000u | (x * 16) << 16 | (y * 16) << 8; });
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX s{};
    s._11 = 0.5f;
    s._22 = -0.5f;
    s._33 = 1.0f;
    s._41 = 0.5f;
    s._42 = 0.5f;
    dev->SetTransform(D3DTS_TEXTURE0, &s);
    // The world turns normals by 0.3 radians about z.
    const double a = 0.3;
    D3DMATRIX world = identity();
    world._11 = static_cast<float>(std::cos(a));
    world._12 = static_cast<float>(std::sin(a));
    world._21 = static_cast<float>(-std::sin(a));
    world._22 = static_cast<float>(std::cos(a));
    dev->SetTransform(D3DTS_WORLD, &world);
    D3DMATRIX proj{};
    proj._43 = 0.5f;
    proj._44 = 1.0f;
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    const float normals[][3] = {{0.3f, 0.2f, -0.9f}, {-0.6f, 0.5f, -0.6f}, {0.1f, -0.7f, 0.7f}};
    for (const auto& n : normals)
    {
        const Vertex3D v{0, 0, 0, n[0], n[1], n[2], 0xffffffff, 0, 0};
        clear(0);
        draw(D3DPT_POINTLIST, 1, &v, 0x152);
        // Row vector times the world: (x cos - y sin, x sin + y cos, z).
        const double cx = n[0] * std::cos(a) - n[1] * std::sin(a);
        const double cy = n[0] * std::sin(a) + n[1] * std::cos(a);
        const double u = 0.5 * cx + 0.5, v2 = -0.5 * cy + 0.5;
        const DWORD c = pixel(32, 24);
        EXPECT_EQ(red(c), static_cast<int>(std::floor(u * 16)) * 16) << n[0];
        EXPECT_EQ(green(c), static_cast<int>(std::floor(v2 * 16)) * 16) << n[1];
    }
}

TEST_F(Draw3D, CameraSpaceReflectionVector)
{
    IDirect3DTexture8* t =
        texture(16, 16, D3DFMT_X8R8G8B8,
                [](UINT x, UINT y, UINT) { return 0xff000000u | (x * 16) << 16 | (y * 16) << 8; });
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX s{};
    s._11 = 0.5f;
    s._22 = -0.5f;
    s._33 = 1.0f;
    s._41 = 0.5f;
    s._42 = 0.5f;
    dev->SetTransform(D3DTS_TEXTURE0, &s);
    D3DMATRIX proj{};
    proj._43 = 0.5f;
    proj._44 = 1.0f;
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    const float p[3] = {1.0f, -2.0f, 6.0f};
    const double n[3] = {0.3, 0.25, -0.9};
    const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (BOOL local : {FALSE, TRUE})
    {
        dev->SetRenderState(D3DRS_LOCALVIEWER, local);
        // E: towards the eye, at the origin or infinitely far along -z.
        double e[3] = {0, 0, -1};
        if (local)
        {
            const double pl = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (int k = 0; k < 3; ++k)
                e[k] = -p[k] / pl;
        }
        double en = 0;
        for (int k = 0; k < 3; ++k)
            en += e[k] * n[k] / nl;
        const double rx = 2 * en * n[0] / nl - e[0], ry = 2 * en * n[1] / nl - e[1];
        const Vertex3D v{p[0], p[1], p[2], float(n[0]), float(n[1]), float(n[2]), 0xffffffff, 0, 0};
        clear(0);
        draw(D3DPT_POINTLIST, 1, &v, 0x152);
        const DWORD c = pixel(32, 24);
        EXPECT_EQ(red(c), static_cast<int>(std::floor((0.5 * rx + 0.5) * 16)) * 16) << local;
        EXPECT_EQ(green(c), static_cast<int>(std::floor((-0.5 * ry + 0.5) * 16)) * 16) << local;
    }
}

TEST_F(Draw3D, TextureTransformOfPassedThroughCoordinates)
{
    // (u, v) padded to (u, v, 1, 0): the third row is the translation.
    IDirect3DTexture8* t =
        texture(16, 16, D3DFMT_X8R8G8B8,
                [](UINT x, UINT y, UINT) { return 0xff000000u | (x * 16) << 16 | (y * 16) << 8; });
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX m{};
    m._11 = 0.5f;
    m._22 = 0.25f;
    m._31 = 0.125f;
    m._32 = 0.5f;
    dev->SetTransform(D3DTS_TEXTURE0, &m);
    D3DMATRIX proj{};
    proj._43 = 0.5f;
    proj._44 = 1.0f;
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    const Vertex3D v{0, 0, 0, 0, 0, -1, 0xffffffff, 0.8f, 0.6f};
    draw(D3DPT_POINTLIST, 1, &v, 0x152);
    const double u = 0.8 * 0.5 + 0.125, w = 0.6 * 0.25 + 0.5;
    EXPECT_EQ(red(pixel(32, 24)), static_cast<int>(u * 16) * 16);
    EXPECT_EQ(green(pixel(32, 24)), static_cast<int>(w * 16) * 16);
}

} // namespace
