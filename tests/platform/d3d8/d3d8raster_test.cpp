// Rasterisation: coverage and the fill rule, culling, depth, flat shading and
// point-sampled sprites, all pixel-exact.
#include "d3d8drawfixture.h"

#include <set>
#include <utility>

namespace
{

using Raster = DrawTest;

// D3D8 puts pixel centres on whole coordinates. A left or top edge owns a centre it passes
// through, a right or bottom edge does not, so a 4x4 rectangle covers 16 pixels wherever it lies.
// The count and the loop need each other: sixteen pixels lit in all, with these sixteen among
// them, leaves none lit outside the square.
TEST_F(Raster, QuadOfFourByFourCoversExactlySixteenPixels)
{
    // The last pair has no whole coordinates: [20.25, 24.25) holds centres 21 to 24 and [3.5, 7.5)
    // holds centres 4 to 7, still four each way.
    const float offsets[][2] = {{0, 0}, {10, 7}, {20.25f, 3.5f}};
    for (const auto& o : offsets)
    {
        clear(0);
        rect(o[0], o[1], o[0] + 4, o[1] + 4, 0xffffffff);
        EXPECT_EQ(countNot(0), 16) << o[0] << "," << o[1];
        // The covered pixels are those whose centres lie in [x0, x0 + 4).
        const UINT x0 = static_cast<UINT>(std::ceil(o[0])), y0 = static_cast<UINT>(std::ceil(o[1]));
        for (UINT y = y0; y < y0 + 4; ++y)
            for (UINT x = x0; x < x0 + 4; ++x)
                EXPECT_EQ(pixel(x, y) & 0xffffff, 0xffffffu) << x << "," << y;
    }
}

// Shapes cut into triangles that share edges, drawn additively: a pixel
// touched twice would read 2.
TEST_F(Raster, TrianglesSharingAnEdgeNeverTouchAPixelTwice)
{
    // ONE with ONE adds the source to what the target already holds, so 0x010101 drawn twice over
    // a cleared pixel reads 0x020202.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // The colour must come from the vertices alone, or a texture stage could change the amount
    // that is added.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    struct Case
    {
        float cx, cy, r; // a fan of triangles around a centre
        int pieces;
    };
    const Case cases[] = {
        {20, 20, 15, 4}, {31.5f, 23.5f, 14, 8}, {30.3f, 20.7f, 17.1f, 7}, {16, 16, 12, 12}};
    for (const Case& c : cases)
    {
        clear(0);
        std::vector<Vertex2D> fan;
        fan.push_back({c.cx, c.cy, 0.5f, 1, 0xff010101, 0, 0});
        for (int i = 0; i <= c.pieces; ++i)
        {
            // The index wraps so that the last rim vertex repeats the first one bit for bit.
            // Working it out from a full turn could give slightly different floats, and the
            // closing edge would no longer be shared. The added 0.1 tilts the spokes away from the
            // axes.
            const float a = 6.2831853f * static_cast<float>(i % c.pieces) / c.pieces + 0.1f;
            fan.push_back(
                {c.cx + c.r * std::cos(a), c.cy + c.r * std::sin(a), 0.5f, 1, 0xff010101, 0, 0});
        }
        draw2D(D3DPT_TRIANGLEFAN, c.pieces, fan.data());
        int covered = 0;
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x)
            {
                const DWORD p = pixel(x, y) & 0xffffff;
                EXPECT_TRUE(p == 0 || p == 0x010101) << x << "," << y << " " << std::hex << p;
                covered += p != 0;
            }
        // A fan that drew nothing would satisfy the per-pixel check above, so some coverage is
        // demanded as well.
        EXPECT_GT(covered, 0);
    }
    // A rectangle split along its diagonal, both ways round, with
    // non-integer corners.
    clear(0);
    // Both triangles use the same two corners, (40.6, 3.7) and (2.3, 30.2), for the diagonal but
    // run along it in opposite directions. A centre near it must go to exactly one of them.
    const Vertex2D tris[6] = {
        {2.3f, 3.7f, 0.5f, 1, 0xff010101, 0, 0},   {40.6f, 3.7f, 0.5f, 1, 0xff010101, 0, 0},
        {2.3f, 30.2f, 0.5f, 1, 0xff010101, 0, 0},  {40.6f, 3.7f, 0.5f, 1, 0xff010101, 0, 0},
        {40.6f, 30.2f, 0.5f, 1, 0xff010101, 0, 0}, {2.3f, 30.2f, 0.5f, 1, 0xff010101, 0, 0}};
    draw2D(D3DPT_TRIANGLELIST, 2, tris);
    // Centres x in [3, 40], y in [4, 30]: 38 x 27 pixels, each once.
    EXPECT_EQ(countNot(0), 38 * 27);
    for (UINT y = 4; y <= 30; ++y)
        for (UINT x = 3; x <= 40; ++x)
            EXPECT_EQ(pixel(x, y) & 0xffffff, 0x010101u);
}

// Lists, strips and fans are drawn in both windings under all three cull modes. Coverage is either
// nothing or the full shape, so a strip or fan that lost just one of its two triangles would fail
// as well.
TEST_F(Raster, CullingByScreenWindingForEveryModeAndPrimitiveType)
{
    // Screen-clockwise (y down) corner sets of a 10x10 square.
    const Vertex2D a{5, 5, 0.5f, 1, 0xffffffff, 0, 0}, b{15, 5, 0.5f, 1, 0xffffffff, 0, 0},
        c{5, 15, 0.5f, 1, 0xffffffff, 0, 0}, d{15, 15, 0.5f, 1, 0xffffffff, 0, 0};
    struct Case
    {
        D3DPRIMITIVETYPE type;
        std::vector<Vertex2D> v;
        UINT count;
        // Winding of the primitive's first triangle as seen on screen; the vertex orders are
        // chosen so that it holds for the second one too.
        bool clockwise;
    };
    const Case cases[] = {
        {D3DPT_TRIANGLELIST, {a, b, c}, 1, true},
        {D3DPT_TRIANGLELIST, {a, c, b}, 1, false},
        // A strip's odd triangle (b, c, d) is taken with its winding flipped,
        // so both triangles of a strip face the same way.
        {D3DPT_TRIANGLESTRIP, {a, b, c, d}, 2, true},
        {D3DPT_TRIANGLESTRIP, {b, a, d, c}, 2, false},
        {D3DPT_TRIANGLEFAN, {a, b, d, c}, 2, true},
        {D3DPT_TRIANGLEFAN, {a, c, d, b}, 2, false},
    };
    const DWORD modes[] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    for (const Case& k : cases)
        for (DWORD mode : modes)
        {
            clear(0);
            dev->SetRenderState(D3DRS_CULLMODE, mode);
            draw2D(k.type, k.count, k.v.data());
            // The cull mode names the winding that is thrown away, not the one that is kept;
            // D3DCULL_NONE matches neither half of the condition.
            const bool culled =
                (mode == D3DCULL_CW && k.clockwise) || (mode == D3DCULL_CCW && !k.clockwise);
            // A right triangle of legs 10 keeps its left and top edges: 55 pixels.
            const int expected = culled ? 0 : (k.count == 1 ? 55 : 100);
            // For the single triangle the rows hold 10, 9, 8 and so on down to 1 pixel, 55
            // together, because centres lying on the sloping edge are not owned. Two triangles
            // make the whole square, 10 x 10 = 100.
            EXPECT_EQ(countNot(0), expected)
                << "type " << k.type << " mode " << mode << " cw " << k.clockwise;
        }
}

// Lines and points have no winding, so their pixel counts must stay the same under all three cull
// modes.
TEST_F(Raster, LinesAndPointsAreNeverCulled)
{
    // Without the last pixel a line leaves out its end point. The first segment gives 10 pixels
    // and the second 7, and the corner (12, 2) belongs to the second alone, which makes the 17
    // expected of the strip.
    dev->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    const Vertex2D v[3] = {{2, 2, 0.5f, 1, 0xffffffff, 0, 0},
                           {12, 2, 0.5f, 1, 0xffffffff, 0, 0},
                           {12, 9, 0.5f, 1, 0xffffffff, 0, 0}};
    struct Case
    {
        D3DPRIMITIVETYPE type;
        UINT count;
        int pixels;
    };
    const Case cases[] = {
        {D3DPT_POINTLIST, 3, 3}, {D3DPT_LINELIST, 1, 10}, {D3DPT_LINESTRIP, 2, 17}};
    for (DWORD mode : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW})
        for (const Case& k : cases)
        {
            clear(0);
            dev->SetRenderState(D3DRS_CULLMODE, mode);
            draw2D(k.type, k.count, v);
            EXPECT_EQ(countNot(0), k.pixels) << "type " << k.type << " mode " << mode;
        }
}

// Each comparison function meets a nearer, an equal and a farther depth, with depth writes off and
// on. The first rectangle's colour shows whether the comparison passed, and a second rectangle
// then probes what was left in the depth buffer.
TEST_F(Raster, DepthCompareFunctionsAndWrite)
{
    // Stored depth 0.5; the new rectangle at 0.25, 0.5 or 0.75.
    struct Case
    {
        DWORD func;
        bool less, equal, greater;
    };
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
    };
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    for (const Case& k : cases)
    {
        const float zs[3] = {0.25f, 0.5f, 0.75f};
        const bool pass[3] = {k.less, k.equal, k.greater};
        for (int i = 0; i < 3; ++i)
            for (BOOL write : {FALSE, TRUE})
            {
                // The previous round may have changed both colour and depth, so both are put back
                // before the next one.
                clear(0, 0.5f);
                dev->SetRenderState(D3DRS_ZWRITEENABLE, write);
                dev->SetRenderState(D3DRS_ZFUNC, k.func);
                rect(8, 8, 16, 16, 0xffff0000, zs[i]);
                EXPECT_EQ(pixel(10, 10) & 0xffffff, pass[i] ? 0xff0000u : 0u)
                    << "func " << k.func << " z " << zs[i];
                // A second rectangle at 0.5 with LESS shows whether depth
                // was written: it passes only where the stored depth is
                // greater than 0.5.
                dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
                rect(8, 8, 16, 16, 0xff00ff00, 0.5f);
                // A depth is stored only when the test passes and writing is on. With GREATER and
                // 0.75 the stored value becomes 0.75 and the green rectangle at 0.5 shows. With
                // writing off it stays 0.5, 0.5 is not less than 0.5, and the red remains. A write
                // of 0.25 or 0.5 cannot be seen this way.
                const bool written = write && pass[i];
                const bool secondPasses = written && zs[i] > 0.5f;
                const DWORD expected = secondPasses ? 0x00ff00u : (pass[i] ? 0xff0000u : 0u);
                EXPECT_EQ(pixel(10, 10) & 0xffffff, expected)
                    << "func " << k.func << " z " << zs[i] << " write " << write;
            }
    }
}

// The same comparisons on a 16-bit depth buffer, where a depth has to be reduced to 16 bits before
// it is stored.
TEST_F(Raster, SixteenBitDepthComparesAndWrites)
{
    // Reopening starts again with a new depth format, so the states the test relies on are set
    // after this call.
    open(d3d8::mainProfile(), D3DFMT_D16);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    clear(0, 0.5f);
    rect(0, 0, 8, 8, 0xffff0000u, 0.4f);  // passes LESSEQUAL, writes 0.4
    rect(0, 0, 8, 8, 0xff00ff00u, 0.45f); // fails against 0.4
    EXPECT_EQ(pixel(3, 3) & 0xffffff, 0xff0000u);
    // EQUAL passes only if the incoming 0.4 is reduced to the same 16-bit value as the stored one.
    // Comparing an unrounded depth with the stored one could miss.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
    rect(0, 0, 8, 8, 0xff0000ffu, 0.4f); // equal depth passes
    EXPECT_EQ(pixel(3, 3) & 0xffffff, 0x0000ffu);
}

// With depth testing on and the function at NEVER, the rectangle can appear only because the
// device has no depth surface to test against.
TEST_F(Raster, NoDepthSurfaceMeansNoDepthTest)
{
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
    IDirect3DSurface8* bb = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&bb), D3D_OK);
    // The null second argument detaches the depth surface while the colour target stays the same.
    // GetRenderTarget handed out a reference, which is released at the end.
    ASSERT_EQ(dev->SetRenderTarget(bb, nullptr), D3D_OK);
    rect(0, 0, 4, 4, 0xff0000ff);
    EXPECT_EQ(countNot(0), 16);
    bb->Release();
}

TEST_F(Raster, ZEnableOffSkipsTestAndWrite)
{
    // NEVER would reject the rectangle if the test still ran, so the 16 pixels show that it was
    // skipped.
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
    rect(0, 0, 4, 4, 0xff0000ff, 0.1f);
    EXPECT_EQ(countNot(0), 16);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    rect(0, 0, 4, 4, 0xff00ff00, 0.9f); // the 0.1 was never written
    EXPECT_EQ(pixel(1, 1) & 0xffffff, 0x00ff00u);
}

// The three primitive types pick the colour-giving vertex differently, so the four corners have
// four different colours and the pixels are read well inside one triangle or the other.
TEST_F(Raster, FlatShadingTakesTheFirstVertexOfEachTriangle)
{
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    const DWORD c[4] = {0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0};
    const Vertex2D v[4] = {{4, 4, 0.5f, 1, c[0], 0, 0},
                           {24, 4, 0.5f, 1, c[1], 0, 0},
                           {4, 24, 0.5f, 1, c[2], 0, 0},
                           {24, 24, 0.5f, 1, c[3], 0, 0}};
    // List: one triangle, colour of vertex 0.
    draw2D(D3DPT_TRIANGLELIST, 1, v);
    EXPECT_EQ(pixel(6, 6) & 0xffffff, c[0] & 0xffffff);
    EXPECT_EQ(pixel(13, 8) & 0xffffff, c[0] & 0xffffff);
    // Strip: triangle 0 from vertex 0, triangle 1 from vertex 1.
    clear(0);
    draw2D(D3DPT_TRIANGLESTRIP, 2, v);
    EXPECT_EQ(pixel(6, 6) & 0xffffff, c[0] & 0xffffff);
    // In the strip (20, 20) lies beyond the diagonal from (24, 4) to (4, 24), in the triangle of
    // vertices 1, 2 and 3.
    EXPECT_EQ(pixel(20, 20) & 0xffffff, c[1] & 0xffffff);
    // Fan (0, 1, 3, 2): triangle i takes vertex i + 1.
    clear(0);
    const Vertex2D f[4] = {v[0], v[1], v[3], v[2]};
    draw2D(D3DPT_TRIANGLEFAN, 2, f);
    // The fan is split from (4, 4) to (24, 24): (20, 8) is in triangle 0, coloured by f[1], and
    // (8, 20) in triangle 1, coloured by f[2], which is v[3].
    EXPECT_EQ(pixel(20, 8) & 0xffffff, c[1] & 0xffffff);
    EXPECT_EQ(pixel(8, 20) & 0xffffff, c[3] & 0xffffff);
    // Gouraud interpolates.
    clear(0);
    dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    draw2D(D3DPT_TRIANGLELIST, 1, v);
    // The pixel is far enough from vertex 0 for the other two colours to show: red is about 16 +
    // 9/20 x 48 + 4/20 x 96 = 57 instead of 16.
    EXPECT_NE(pixel(13, 8) & 0xffffff, c[0] & 0xffffff);
}

// A 4x4 texture of distinct texels drawn as a sprite at 1x and 2x, with and
// without the half-texel offset: every pixel is its texel.
TEST_F(Raster, PointSampledSpriteIsTexelExact)
{
    // Red holds the column and green the row, at most 180 each, so a wrong texel shows which way
    // it is off. The constant blue keeps texel (0, 0) from being black, which countNot(0) would
    // miss.
    auto texelColour = [](UINT x, UINT y, UINT)
    { return 0xff000000u | (x * 60) << 16 | (y * 60) << 8 | 7u; };
    IDirect3DTexture8* t = texture(4, 4, D3DFMT_A8R8G8B8, texelColour);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    struct Case
    {
        float x, y, scale, offset;
    };
    const Case cases[] = {{0, 0, 1, 0},
                          {10, 6, 2, 0},
                          {20.0f - 0.5f, 20.0f - 0.5f, 1, 0.5f},
                          {30.0f - 0.5f, 10.0f - 0.5f, 3, 0.5f}};
    for (const Case& k : cases)
    {
        clear(0);
        const float size = 4 * k.scale;
        rect(k.x, k.y, k.x + size, k.y + size, 0xffffffff);
        const UINT x0 = static_cast<UINT>(std::ceil(k.x)), y0 = static_cast<UINT>(std::ceil(k.y));
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
            {
                // Each texel fills a square of scale by scale pixels. At scale 3 pixel 5 gives 5 /
                // 3 = 1.67, so texel 1.
                const UINT tx = static_cast<UINT>(x / k.scale), ty = static_cast<UINT>(y / k.scale);
                EXPECT_EQ(pixel(x0 + x, y0 + y) & 0xffffff, texelColour(tx, ty, 0) & 0xffffff)
                    << k.x << " " << x << "," << y;
            }
        EXPECT_EQ(countNot(0), static_cast<int>(size * size));
    }
}

// The expected texel is worked out here for each mode and compared along one row of pixels. The
// step of 0.25 in u is one texel of the four, so the 24 pixels visit texel indices -8 to 15, well
// past both ends.
TEST_F(Raster, EveryAddressModeWithPointSampling)
{
    // 4x1 texture with texel i red = 10 * (i + 1); a 24-pixel row with u
    // from -2 to 4 (a quarter texel per pixel), sampled at pixel centres.
    auto fill = [](UINT x, UINT, UINT) { return 0xff000000u | ((x + 1) * 10) << 16; };
    IDirect3DTexture8* t = texture(4, 1, D3DFMT_X8R8G8B8, fill);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The texels use red alone, so a blue pixel can only be the border colour.
    dev->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xff0000ff);
    const DWORD modes[] = {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP,
                           D3DTADDRESS_BORDER, D3DTADDRESS_MIRRORONCE};
    for (DWORD mode : modes)
    {
        clear(0);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, mode);
        rect(0, 0, 24, 1, 0xffffffff, 0.5f, -2, 0, 4, 1);
        for (int x = 0; x < 24; ++x)
        {
            const int i = static_cast<int>(std::floor((-2.0 + x * 0.25) * 4)); // texel index
            int m = 0;
            bool border = false;
            switch (mode)
            {
                case D3DTADDRESS_WRAP:
                    // The remainder of a negative number is negative in C++, hence the added 4:
                    // index -1 gives -1 + 4 = 3, the last texel.
                    m = ((i % 4) + 4) % 4;
                    break;
                case D3DTADDRESS_MIRROR:
                {
                    // The pattern repeats after 8 texels, the second four running backwards: index
                    // 5 gives 7 - 5 = 2, and index -1 gives p = 7 and so texel 0.
                    const int p = ((i % 8) + 8) % 8;
                    m = p < 4 ? p : 7 - p;
                    break;
                }
                case D3DTADDRESS_CLAMP:
                    m = std::clamp(i, 0, 3);
                    break;
                case D3DTADDRESS_BORDER:
                    // Outside 0 to 3 m is no valid texel, but the border colour is then chosen
                    // below without looking at it.
                    border = i < 0 || i > 3;
                    m = i;
                    break;
                default:
                    // D3DTADDRESS_MIRRORONCE mirrors about zero and clamps after that: index -3
                    // gives texel 2, index -8 gives 7 and is held at 3.
                    m = std::min(i < 0 ? -1 - i : i, 3);
                    break;
            }
            const DWORD expected = border ? 0x0000ffu : fill(UINT(m), 0, 0) & 0xffffff;
            EXPECT_EQ(pixel(UINT(x), 0) & 0xffffff, expected) << "mode " << mode << " x " << x;
        }
    }
}

TEST_F(Raster, ViewportLimitsDrawing)
{
    D3DVIEWPORT8 vp{10, 12, 8, 6, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    // The vertices are already in screen coordinates, so the viewport cuts the rectangle without
    // moving or scaling it. What is left is 8 x 6 = 48 pixels, columns 10 to 17 and rows 12 to 17.
    rect(-100, -100, 200, 200, 0xffffffff);
    EXPECT_EQ(countNot(0), 48);
    EXPECT_EQ(pixel(10, 12) & 0xffffff, 0xffffffu);
    EXPECT_EQ(pixel(17, 17) & 0xffffff, 0xffffffu);
    EXPECT_EQ(pixel(18, 17) & 0xffffff, 0u);
}

// A line takes one pixel per step along its longer axis and a point takes the pixel nearest to it.
TEST_F(Raster, LinesAndPointsFollowTheirRule)
{
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_LASTPIXEL, FALSE);
    // x-major line from (2, 3) to (12, 8): pixels x = 2..11, y rounded.
    const Vertex2D line[2] = {{2, 3, 0.5f, 1, 0xffffffff, 0, 0},
                              {12, 8, 0.5f, 1, 0xffffffff, 0, 0}};
    draw2D(D3DPT_LINELIST, 1, line);
    EXPECT_EQ(countNot(0), 10);
    for (int x = 2; x < 12; ++x)
    {
        // Halves round down the screen: at x = 3 the line is at 3.5, and floor(3.5 + 0.5) gives
        // row 4.
        const int y = static_cast<int>(std::floor(3 + (x - 2) * 0.5 + 0.5));
        EXPECT_EQ(pixel(UINT(x), UINT(y)) & 0xffffff, 0xffffffu) << x;
    }
    clear(0);
    // With the last pixel on, the end point (12, 8) is drawn too, 11 pixels instead of 10.
    dev->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    draw2D(D3DPT_LINELIST, 1, line);
    EXPECT_EQ(countNot(0), 11);
    clear(0);
    // (1.4, 1.6) rounds to pixel (1, 2). The point at x = 500 is off the target and must be
    // dropped, which leaves two.
    const Vertex2D points[3] = {{1.4f, 1.6f, 0.5f, 1, 0xffffffff, 0, 0},
                                {30, 20, 0.5f, 1, 0xffffffff, 0, 0},
                                {500, 20, 0.5f, 1, 0xffffffff, 0, 0}};
    draw2D(D3DPT_POINTLIST, 3, points);
    EXPECT_EQ(countNot(0), 2);
    EXPECT_EQ(pixel(1, 2) & 0xffffff, 0xffffffu);
    EXPECT_EQ(pixel(30, 20) & 0xffffff, 0xffffffu);
}

} // namespace
