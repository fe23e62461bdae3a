// Points larger than a pixel and point sprites: sizes from the render state or
// the vertex, clamping, distance scaling, and texture coordinates across the
// sprite; a device without the capability keeps every point one pixel.
#include "d3d8drawfixture.h"

namespace
{

DWORD bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

struct ScreenPoint // FVF 0x44: XYZRHW | DIFFUSE
{
    float x, y, z, rhw;
    DWORD colour;
};

struct SizedPoint // FVF 0x64: XYZRHW | PSIZE | DIFFUSE
{
    float x, y, z, rhw;
    float size;
    DWORD colour;
};

class PointSprites : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        open(d3d8::pointSpritesProfile());
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        clear(0);
    }

    void point(float x, float y)
    {
        const ScreenPoint p = {x, y, 0.5f, 1.0f, 0xffffffff};
        draw(D3DPT_POINTLIST, 1, &p, 0x44);
    }

    // The lit pixels' bounding box and count.
    struct Box
    {
        int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1, count = 0;
    };
    Box lit()
    {
        Box b;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x)
                if (pixel(x, y) & 0xffffff)
                {
                    b.x0 = std::min<int>(b.x0, x);
                    b.y0 = std::min<int>(b.y0, y);
                    b.x1 = std::max<int>(b.x1, x);
                    b.y1 = std::max<int>(b.y1, y);
                    ++b.count;
                }
        return b;
    }
};

TEST(PointSpriteProfile, OnlyThePointSpriteProfileReportsThem)
{
    const d3d8::DeviceProfile sprites = d3d8::profileByName("pointsprites");
    EXPECT_EQ(sprites.name, "pointsprites");
    EXPECT_EQ(sprites.caps.MaxPointSize, 64.0f);
    EXPECT_NE(sprites.caps.FVFCaps & D3DFVFCAPS_PSIZE, 0u);
    EXPECT_EQ(sprites.caps.FVFCaps & D3DFVFCAPS_TEXCOORDCOUNTMASK, 8u);
    const d3d8::DeviceProfile main = d3d8::mainProfile();
    EXPECT_EQ(main.caps.MaxPointSize, 0.0f);
    EXPECT_EQ(main.caps.FVFCaps & D3DFVFCAPS_PSIZE, 0u);
}

// A square of side s around the centre covers the pixel centres in
// [c - s/2, c + s/2) on each axis.
TEST_F(PointSprites, SizeAndClampingGiveTheSquare)
{
    struct Case
    {
        float x, y, size, minSize, maxSize;
        BOOL sprite;
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {20, 20, 4, 1, 64, TRUE, 18, 18, 21, 21},  // even size on a pixel centre
        {20, 20, 3, 1, 64, TRUE, 19, 19, 21, 21},  // odd size: [18.5, 21.5)
        {20, 20, 4, 1, 64, FALSE, 18, 18, 21, 21}, // large points without sprites
        {20, 20, 40, 1, 6, TRUE, 17, 17, 22, 22},  // clamped to the maximum
        {20, 20, 0.5f, 3, 64, TRUE, 19, 19, 21, 21}, // raised to the minimum
        {1, 1, 8, 1, 64, TRUE, 0, 0, 4, 4},        // cut at the target's edge
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        clear(0);
        dev->SetRenderState(D3DRS_POINTSPRITEENABLE, c.sprite);
        dev->SetRenderState(D3DRS_POINTSIZE, bits(c.size));
        dev->SetRenderState(D3DRS_POINTSIZE_MIN, bits(c.minSize));
        dev->SetRenderState(D3DRS_POINTSIZE_MAX, bits(c.maxSize));
        point(c.x, c.y);
        const Box b = lit();
        EXPECT_EQ(b.x0, c.x0);
        EXPECT_EQ(b.y0, c.y0);
        EXPECT_EQ(b.x1, c.x1);
        EXPECT_EQ(b.y1, c.y1);
        EXPECT_EQ(b.count, (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1));
    }
}

TEST_F(PointSprites, VertexSizeWinsOverTheRenderStateAndTheCapLimitsIt)
{
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_POINTSIZE, bits(2.0f));
    dev->SetRenderState(D3DRS_POINTSIZE_MAX, bits(1000.0f));
    const SizedPoint p[2] = {{10, 10, 0.5f, 1, 6.0f, 0xffffffff},
                             {40, 24, 0.5f, 1, 500.0f, 0xffffffff}};
    draw(D3DPT_POINTLIST, 1, &p[0], 0x64);
    EXPECT_EQ(lit().count, 36);
    // 500 is cut to the device's 64: the square covers the whole 64x48 target.
    clear(0);
    draw(D3DPT_POINTLIST, 1, &p[1], 0x64);
    const Box b = lit();
    EXPECT_EQ(b.x0, 8);
    EXPECT_EQ(b.x1, 63);
    EXPECT_EQ(b.count, 56 * 48);
}

TEST_F(PointSprites, TextureCoordinatesSpanTheSprite)
{
    // Quadrants of a 2x2 texture: red, green / blue, white.
    const DWORD texels[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    IDirect3DTexture8* t =
        texture(2, 2, D3DFMT_A8R8G8B8, [&](UINT x, UINT y, UINT) { return texels[y * 2 + x]; });
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_POINTSIZE, bits(8.0f));
    point(20, 20); // pixels 16 to 23 on both axes
    EXPECT_EQ(pixel(16, 16) & 0xffffff, 0xff0000u);
    EXPECT_EQ(pixel(23, 16) & 0xffffff, 0x00ff00u);
    EXPECT_EQ(pixel(16, 23) & 0xffffff, 0x0000ffu);
    EXPECT_EQ(pixel(23, 23) & 0xffffff, 0xffffffu);
    EXPECT_EQ(pixel(19, 19) & 0xffffff, 0xff0000u);
    EXPECT_EQ(pixel(20, 20) & 0xffffff, 0xffffffu);
    EXPECT_EQ(lit().count, 64);
}

TEST_F(PointSprites, ScaledSizeFollowsTheEyeDistance)
{
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    dev->SetTransform(D3DTS_WORLD, &identity);
    dev->SetTransform(D3DTS_VIEW, &identity);
    dev->SetTransform(D3DTS_PROJECTION, &identity);
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    dev->SetRenderState(D3DRS_POINTSCALE_A, bits(0.0f));
    dev->SetRenderState(D3DRS_POINTSCALE_B, bits(0.0f));
    dev->SetRenderState(D3DRS_POINTSCALE_C, bits(1.0f));
    dev->SetRenderState(D3DRS_POINTSIZE, bits(0.0625f));
    // Viewport height 48 x 0.0625 / distance 0.5 = 6 pixels around (32, 24).
    const Vertex3D p = {0, 0, 0.5f, 0, 0, -1, 0xffffffff, 0, 0};
    draw(D3DPT_POINTLIST, 1, &p, 0x152);
    const Box b = lit();
    EXPECT_EQ(b.x0, 29);
    EXPECT_EQ(b.y0, 21);
    EXPECT_EQ(b.count, 36);
    // At distance 0.25 the size doubles.
    clear(0);
    const Vertex3D q = {0, 0, 0.25f, 0, 0, -1, 0xffffffff, 0, 0};
    draw(D3DPT_POINTLIST, 1, &q, 0x152);
    EXPECT_EQ(lit().count, 144);
    // A centre outside the volume drops the whole point.
    clear(0);
    const Vertex3D out = {1.05f, 0, 0.5f, 0, 0, -1, 0xffffffff, 0, 0};
    draw(D3DPT_POINTLIST, 1, &out, 0x152);
    EXPECT_EQ(lit().count, 0);
}

TEST_F(PointSprites, WithoutTheCapabilityPointsStayOnePixel)
{
    open(d3d8::mainProfile());
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    clear(0);
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_POINTSIZE, bits(8.0f));
    point(20, 20);
    EXPECT_EQ(lit().count, 1);
    EXPECT_NE(pixel(20, 20) & 0xffffff, 0u);
}

} // namespace
