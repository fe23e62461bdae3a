// The pixel pipeline: texture-stage operations and arguments, blending,
// alpha test (pixel-exact against formulas written here) and texture
// filtering (within a tolerance of the filter formulas).
#include "d3d8drawfixture.h"

#include <algorithm>

namespace d3d8pixel_test {

namespace
{

using Pixel = DrawTest;

// round(x) with ties up, the device's rounding for 8-bit results.
int rnd(double x)
{
    // Floor rather than a plain cast, which would truncate towards zero and go wrong for negative
    // values; a tie such as -0.5 goes up to 0.
    return static_cast<int>(std::floor(x + 0.5));
}
int clamp8(double x)
{
    // Rounding comes first, so 255.4 and -0.3 end on the limits as whole numbers.
    return std::clamp(rnd(x), 0, 255);
}
int ch(DWORD c, int i) // 0 blue, 1 green, 2 red, 3 alpha
{
    // The shift works on an unsigned value, so alpha in the top byte comes out as 0 to 255 without
    // a sign.
    return (c >> (8 * i)) & 0xff;
}

// One channel of a stage operation, from the published definitions.
int reference(DWORD op, int a0, int a1, int a2, int alpha1, int blendAlpha)
{
    // Copies in floating point keep the fraction of every product until the one rounding at its
    // end. The integer parameters are still used where a channel is added unscaled.
    const double x0 = a0, x1 = a1, x2 = a2, A1 = alpha1, ba = blendAlpha;
    switch (op)
    {
        case D3DTOP_SELECTARG1:
            return a1;
        case D3DTOP_SELECTARG2:
            return a2;
        case D3DTOP_MODULATE:
            return clamp8(x1 * x2 / 255);
        case D3DTOP_MODULATE2X:
            return clamp8(2 * x1 * x2 / 255);
        case D3DTOP_MODULATE4X:
            return clamp8(4 * x1 * x2 / 255);
        case D3DTOP_ADD:
            return clamp8(x1 + x2);
        case D3DTOP_ADDSIGNED:
            return clamp8(x1 + x2 - 127.5);
        // The bias is half of 255, so each result is a tie before rounding: 128 + 128 - 127.5 =
        // 128.5 gives 129.
        case D3DTOP_ADDSIGNED2X:
            return clamp8(2 * (x1 + x2 - 127.5));
        case D3DTOP_SUBTRACT:
            return clamp8(x1 - x2);
        case D3DTOP_ADDSMOOTH:
            // Sum less product: 128 and 128 give 256 - 64.25 = 191.75, hence 192. The value cannot
            // pass 255, since the product takes away what would exceed it.
            return clamp8(x1 + x2 - x1 * x2 / 255);
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA:
            return clamp8((x1 * ba + x2 * (255 - ba)) / 255);
        case D3DTOP_BLENDTEXTUREALPHAPM:
            // Only the product is rounded; argument 1 is already whole and is added as it stands,
            // so the sum needs the upper limit.
            return std::min(255, a1 + rnd(x2 * (255 - ba) / 255));
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            return std::min(255, a1 + rnd(A1 * x2 / 255));
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return std::min(255, rnd(x1 * x2 / 255) + alpha1);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return std::min(255, a1 + rnd((255 - A1) * x2 / 255));
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return std::min(255, rnd((255 - x1) * x2 / 255) + alpha1);
        case D3DTOP_MULTIPLYADD:
            return std::min(255, a0 + rnd(x1 * x2 / 255));
        case D3DTOP_LERP:
            return clamp8((x0 * x1 + (255 - x0) * x2) / 255);
        default:
            // No channel can equal -1. Converted to DWORD it sets bits above the 24 that run()
            // returns, so an operation without a case fails its comparison.
            return -1;
    }
}

// Fixture for one result of the stage cascade at a time. A test sets texColour and the stage
// states, then calls run(), which writes the texel, closes the cascade after the given stage,
// draws, and returns the 24 colour bits of one pixel. The texture has a single texel, so
// coordinates and filtering have no influence on the value.
class Stages : public DrawTest
{
protected:
    void SetUp() override
    {
        // The base comes first, because the texture is made with the device it provides.
        DrawTest::SetUp();
        // The texel written here is only a first value: run() overwrites it with the texColour of
        // the moment.
        tex_ = texture(1, 1, D3DFMT_A8R8G8B8, [this](UINT, UINT, UINT) { return texColour; });
    }

    // Draws a rectangle with vertex colour d and reads the result of the
    // cascade; when readAlpha is set, a last stage replicates the alpha.
    DWORD run(DWORD d, bool readAlpha, int lastStage)
    {
        // Refill the 1x1 texture.
        D3DLOCKED_RECT lr{};
        // One A8R8G8B8 texel is four bytes laid out like the DWORD, so a plain copy is enough. The
        // lock has to be released before the texture is drawn with.
        tex_->LockRect(0, &lr, nullptr, 0);
        std::memcpy(lr.pBits, &texColour, 4);
        tex_->UnlockRect(0);
        if (readAlpha)
        {
            // The returned value has no alpha bits, so alpha is made visible as colour: an alpha
            // of 0x40 comes back as 0x404040. The extra stage sits right behind the one under test
            // and reads its result through CURRENT.
            dev->SetTextureStageState(lastStage + 1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            dev->SetTextureStageState(lastStage + 1, D3DTSS_COLORARG1,
                                      D3DTA_CURRENT | D3DTA_ALPHAREPLICATE);
        }
        else
        {
            // An earlier call with readAlpha may have left this stage switched on, so it is turned
            // off explicitly; otherwise its colour would replace the result.
            dev->SetTextureStageState(lastStage + 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        }
        clear(0);
        rect(0, 0, 2, 2, d);
        // The top byte is dropped, so callers compare against values of 24 bits.
        return pixel(0, 0) & 0xffffff;
    }

    // Has to be set before run(), which reads it on each call.
    DWORD texColour = 0;
    IDirect3DTexture8* tex_ = nullptr;
};

// The first three rows put channels at or near 0, 128 and 255, where rounding and limits matter;
// the last has irregular values. Its three alphas, 0xc8, 0x37 and 0x64, all differ, so a blend
// that takes its alpha from the wrong source gives another weight.
const DWORD kColours[][3] = {
    // diffuse, texture, factor
    {0x80008080u, 0xff80ff00u, 0x00ff8000u},
    {0xff80ff00u, 0x8000ff80u, 0x80808080u},
    {0x00ffffffu, 0x80808080u, 0xff0080ffu},
    {0xc825a0f0u, 0x3790e81bu, 0x64ff1040u},
};

TEST_F(Stages, EveryColourOperationOnEightBitInputs)
{
    const DWORD ops[] = {D3DTOP_SELECTARG1,
                         D3DTOP_SELECTARG2,
                         D3DTOP_MODULATE,
                         D3DTOP_MODULATE2X,
                         D3DTOP_MODULATE4X,
                         D3DTOP_ADD,
                         D3DTOP_ADDSIGNED,
                         D3DTOP_ADDSIGNED2X,
                         D3DTOP_SUBTRACT,
                         D3DTOP_ADDSMOOTH,
                         D3DTOP_BLENDDIFFUSEALPHA,
                         D3DTOP_BLENDTEXTUREALPHA,
                         D3DTOP_BLENDFACTORALPHA,
                         D3DTOP_BLENDTEXTUREALPHAPM,
                         D3DTOP_BLENDCURRENTALPHA,
                         D3DTOP_MODULATEALPHA_ADDCOLOR,
                         D3DTOP_MODULATECOLOR_ADDALPHA,
                         D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                         D3DTOP_MODULATEINVCOLOR_ADDALPHA,
                         D3DTOP_DOTPRODUCT3,
                         D3DTOP_MULTIPLYADD,
                         D3DTOP_LERP};
    // Bound once for all cases; run() changes the texel, not the texture object.
    dev->SetTexture(0, tex_);
    for (const auto& c : kColours)
        for (DWORD op : ops)
        {
            const DWORD d = c[0], t = c[1], f = c[2];
            texColour = t;
            dev->SetRenderState(D3DRS_TEXTUREFACTOR, f);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, op);
            // The third argument is the factor, argument 1 the texture and argument 2 the diffuse
            // colour. The calls of reference() below pass f, t and d in this same order, so the
            // two have to be changed together.
            dev->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            // Only the colour is read here, so the stage after stage 0 is switched off.
            const DWORD got = run(d, false, 0);
            DWORD expected = 0;
            if (op == D3DTOP_DOTPRODUCT3)
            {
                // The dot product takes in all three colour channels, so reference() cannot
                // express it. Each byte is stretched to -255..255, and the products are divided by
                // 255 and summed. In the third row the texture gives 1 and the diffuse colour 255
                // per channel, so the sum is 3 and the pixel 0x030303. A negative sum ends at 0.
                double s = 0;
                for (int i = 0; i < 3; ++i)
                    s += (2.0 * ch(t, i) - 255) * (2.0 * ch(d, i) - 255) / 255;
                expected = DWORD(clamp8(s)) * 0x010101u;
            }
            else
            {
                // Stage 0: CURRENT is the diffuse colour.
                int ba = ch(d, 3);
                // The diffuse alpha set above serves both the diffuse and the current blend, which
                // are the same at this stage. The texture and factor blends replace it.
                if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM)
                    ba = ch(t, 3);
                if (op == D3DTOP_BLENDFACTORALPHA) ba = ch(f, 3);
                // Alpha is left out, since run() returns none; the next test covers it.
                for (int i = 0; i < 3; ++i)
                    expected |= DWORD(reference(op, ch(f, i), ch(t, i), ch(d, i), ch(t, 3), ba))
                                << (8 * i);
            }
            EXPECT_EQ(got, expected)
                << "op " << op << std::hex << " d " << d << " t " << t << " f " << f;
        }
}

TEST_F(Stages, EveryAlphaOperationOnEightBitInputs)
{
    const DWORD ops[] = {D3DTOP_SELECTARG1,
                         D3DTOP_SELECTARG2,
                         D3DTOP_MODULATE,
                         D3DTOP_MODULATE2X,
                         D3DTOP_ADD,
                         D3DTOP_ADDSIGNED,
                         D3DTOP_SUBTRACT,
                         D3DTOP_ADDSMOOTH,
                         D3DTOP_BLENDDIFFUSEALPHA,
                         D3DTOP_BLENDTEXTUREALPHA,
                         D3DTOP_BLENDFACTORALPHA,
                         D3DTOP_MULTIPLYADD,
                         D3DTOP_LERP};
    dev->SetTexture(0, tex_);
    for (const auto& c : kColours)
        for (DWORD op : ops)
        {
            const DWORD d = c[0], t = c[1], f = c[2];
            texColour = t;
            dev->SetRenderState(D3DRS_TEXTUREFACTOR, f);
            // The colour operation has to be an enabled one even though only alpha is checked: a
            // disabled one would end the cascade here, and the following stage that shows the
            // alpha would not run.
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            dev->SetTextureStageState(0, D3DTSS_ALPHAOP, op);
            dev->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_TFACTOR);
            dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            int ba = ch(d, 3);
            // The blend alpha is chosen as for colour; here, though, it scales alpha itself. A
            // texture blend therefore weights the texture alpha by itself.
            if (op == D3DTOP_BLENDTEXTUREALPHA) ba = ch(t, 3);
            if (op == D3DTOP_BLENDFACTORALPHA) ba = ch(f, 3);
            // All inputs are channel 3 now, with the texture alpha serving both as argument 1 and
            // as its alpha.
            const int a = reference(op, ch(f, 3), ch(t, 3), ch(d, 3), ch(t, 3), ba);
            // The alpha comes back copied into the three colour channels, hence the multiplication
            // by 0x010101.
            EXPECT_EQ(run(d, true, 0), DWORD(a) * 0x010101u)
                << "op " << op << std::hex << " d " << d << " t " << t << " f " << f;
        }
}

TEST_F(Stages, EveryArgumentAndModifier)
{
    // The three alphas 0x40, 0x90 and 0xe0 differ, and so do the colours, so a wrong source cannot
    // give the expected value.
    const DWORD d = 0x40c08020u, t = 0x90103050u, f = 0xe0a0b0c0u;
    texColour = t;
    dev->SetTexture(0, tex_);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, f);
    struct Source
    {
        DWORD arg;
        DWORD value;
    };
    // At stage 1, CURRENT is the result of stage 0 (the texture, with the
    // diffuse alpha passed through because stage 0's alpha is disabled).
    const DWORD stage0 = (t & 0xffffff) | (d & 0xff000000u);
    // The CURRENT entry is 0x40103050, the colour of the texture under the alpha of the diffuse
    // colour; reading it at stage 1 tells it apart from both.
    const Source sources[] = {{D3DTA_DIFFUSE, d}, {D3DTA_CURRENT, stage0}, {D3DTA_TFACTOR, f}};
    const DWORD modifiers[] = {0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE,
                               D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE};
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Disabling alpha alone does not end the cascade, as the colour operation of this stage is
    // still on.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    for (const Source& s : sources)
        for (DWORD m : modifiers)
        {
            dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            dev->SetTextureStageState(1, D3DTSS_COLORARG1, s.arg | m);
            dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            // Replication would copy an alpha onto itself, so only the complement is passed on to
            // the alpha argument.
            dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, s.arg | (m & D3DTA_COMPLEMENT));
            DWORD v = s.value;
            // Replication is applied before the complement. For the diffuse colour with both, 0x40
            // becomes 0x40404040 and then 0xbfbfbfbf, so the colour read is 0xbfbfbf.
            if (m & D3DTA_ALPHAREPLICATE) v = (v >> 24) * 0x01010101u;
            if (m & D3DTA_COMPLEMENT) v = ~v;
            // The stage under test is 1, so run() switches off stage 2 here and uses it to show
            // the alpha in the second call.
            EXPECT_EQ(run(d, false, 1), v & 0xffffff) << "arg " << s.arg << " mod " << m;
            DWORD a = s.value >> 24;
            if (m & D3DTA_COMPLEMENT) a = 255 - a;
            EXPECT_EQ(run(d, true, 1), a * 0x010101u) << "alpha arg " << s.arg << " mod " << m;
        }
    // A stage without a texture reads the texture argument as opaque white.
    dev->SetTexture(1, nullptr);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The texture bound to stage 0 plays no part: stage 1 selects its own texture argument, and
    // that stage has none.
    EXPECT_EQ(run(d, false, 1), 0xffffffu);
    // Stage 0's alpha disabled passes the diffuse alpha on.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // run() sets up stage 1 to show the alpha that leaves stage 0. The expected 0x404040 comes
    // from the diffuse alpha 0x40; the texture alpha would give 0x909090.
    EXPECT_EQ(run(d, true, 0), (d >> 24) * 0x010101u);
    // The cascade ends at the first disabled colour operation.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Stage 1 is left enabled and would show the factor colour 0xa0b0c0, so reading the diffuse
    // colour proves that the stage was not reached.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    // Drawn directly, because run() would reprogram the stage after the last one and disturb the
    // setup.
    clear(0);
    rect(0, 0, 2, 2, d);
    EXPECT_EQ(pixel(0, 0) & 0xffffff, d & 0xffffff);
}

TEST_F(Stages, SpecularArgumentAndSpecularAdd)
{
    // The member order has to match the vertex format passed to draw(): position with rhw, then
    // the diffuse and then the specular colour.
    struct V
    {
        float x, y, z, rhw;
        DWORD diffuse, specular;
    };
    const DWORD d = 0xff402010u, s = 0x00f01020u;
    // A strip over 2 by 2 pixels. All four corners carry the same two colours, so interpolation
    // cannot alter the values.
    const V q[4] = {
        {0, 0, 0.5f, 1, d, s}, {2, 0, 0.5f, 1, d, s}, {0, 2, 0.5f, 1, d, s}, {2, 2, 0.5f, 1, d, s}};
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR);
    draw(D3DPT_TRIANGLESTRIP, 2, q, 0x0c4);
    EXPECT_EQ(pixel(0, 0) & 0xffffff, s & 0xffffff);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The specular colour is now added to the result of the stages, which is the diffuse colour.
    // Red is 0x40 + 0xf0 and stops at 0xff; green and blue are 0x30 each, which gives 0xff3030.
    dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    clear(0);
    draw(D3DPT_TRIANGLESTRIP, 2, q, 0x0c4);
    EXPECT_EQ(pixel(0, 0) & 0xffffff, 0xff3030u);
}

// Blending into an A8R8G8B8 target, so that destination alpha is real.
class Blend : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // The target is a texture, so the fixture holds two references, the texture and its level
        // 0 surface, and gives both back in TearDown(). No depth surface is bound with it.
        ASSERT_EQ(dev->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &target_),
                  D3D_OK);
        ASSERT_EQ(target_->GetSurfaceLevel(0, &surface_), D3D_OK);
        ASSERT_EQ(dev->SetRenderTarget(surface_, nullptr), D3D_OK);
        // Stage 0 hands the vertex colour through with its alpha, so the colour given to
        // drawOver() is exactly the source of the blend.
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    void TearDown() override
    {
        IDirect3DSurface8* bb = nullptr;
        if (dev && dev->GetDepthStencilSurface(&bb) == D3D_OK) bb->Release();
        // SetUp() stops at a failed assertion and can leave either pointer null. Both references
        // are given back before the base takes down the device.
        if (surface_) surface_->Release();
        if (target_) target_->Release();
        DrawTest::TearDown();
    }
    // Clear writes dst as it stands, without blending, so the rectangle meets a known destination.
    // The pixel is read from the surface itself with all 32 bits, alpha included.
    DWORD drawOver(DWORD dst, DWORD src)
    {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 1.0f, 0);
        rect(0, 0, 2, 2, src);
        return readSurface(surface_)[0];
    }
    IDirect3DTexture8* target_ = nullptr;
    IDirect3DSurface8* surface_ = nullptr;
};

// The factor of one channel (0 blue .. 3 alpha) from the blend definitions.
int factor(DWORD f, DWORD src, DWORD dst, int i)
{
    // Factors are on the scale 0 to 255 for 0 to 1, so the caller divides the product by 255.
    const int as = ch(src, 3), ad = ch(dst, 3);
    switch (f)
    {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 255;
        case D3DBLEND_SRCCOLOR:
            return ch(src, i);
        case D3DBLEND_INVSRCCOLOR:
            return 255 - ch(src, i);
        case D3DBLEND_SRCALPHA:
            return as;
        case D3DBLEND_INVSRCALPHA:
            return 255 - as;
        case D3DBLEND_DESTALPHA:
            return ad;
        case D3DBLEND_INVDESTALPHA:
            return 255 - ad;
        case D3DBLEND_DESTCOLOR:
            return ch(dst, i);
        case D3DBLEND_INVDESTCOLOR:
            return 255 - ch(dst, i);
        // The loops below stop at SRCALPHASAT, so no other value reaches this case.
        default: // SRCALPHASAT
            return i == 3 ? 255 : std::min(as, 255 - ad);
    }
}

TEST_F(Blend, EveryFactorPairOnColourAndAlpha)
{
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The two pairs take different sides of the saturated alpha: the first has min(128, 255 - 64)
    // = 128, the source alpha, the second min(255, 255 - 32) = 223, from the destination.
    const DWORD pairs[][2] = {{0x80c04020u, 0x40206080u}, {0xff10f080u, 0x20ff0040u}};
    for (const auto& p : pairs)
        for (DWORD sf = D3DBLEND_ZERO; sf <= D3DBLEND_SRCALPHASAT; ++sf)
            for (DWORD df = D3DBLEND_ZERO; df <= D3DBLEND_SRCALPHASAT; ++df)
            {
                const DWORD src = p[0], dst = p[1];
                dev->SetRenderState(D3DRS_SRCBLEND, sf);
                dev->SetRenderState(D3DRS_DESTBLEND, df);
                DWORD expected = 0;
                for (int i = 0; i < 4; ++i)
                {
                    // Both products are rounded separately and then added. For the first pair with
                    // SRCALPHA and INVSRCALPHA, red is 192 * 128 / 255 = 96.4 and 32 * 127 / 255 =
                    // 15.9, so 96 + 16 = 112.
                    const int v = rnd(ch(src, i) * factor(sf, src, dst, i) / 255.0) +
                                  rnd(ch(dst, i) * factor(df, src, dst, i) / 255.0);
                    // With two large factors the sum passes 255. It has to be limited before the
                    // shift, or the extra bit would spill into the next channel.
                    expected |= DWORD(std::min(v, 255)) << (8 * i);
                }
                // All four channels are compared, which is why this needs a target that stores
                // alpha.
                EXPECT_EQ(drawOver(dst, src), expected)
                    << "src " << sf << " dst " << df << std::hex << " " << src << " over " << dst;
            }
}

TEST_F(Blend, AlphaTestWithEveryFunctionAroundTheReference)
{
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // References of 99, 100 and 101 place the fixed alpha above, on and below the reference, which
    // is enough to tell all eight functions apart.
    const int a = 100;
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
        for (int ref : {a - 1, a, a + 1})
        {
            dev->SetRenderState(D3DRS_ALPHAFUNC, func);
            dev->SetRenderState(D3DRS_ALPHAREF, DWORD(ref));
            // NEVER keeps this value, and ALWAYS is the default case. In all the others the alpha
            // of the pixel is on the left and the reference on the right.
            bool pass = false;
            switch (func)
            {
                case D3DCMP_NEVER:
                    break;
                case D3DCMP_LESS:
                    pass = a < ref;
                    break;
                case D3DCMP_EQUAL:
                    pass = a == ref;
                    break;
                case D3DCMP_LESSEQUAL:
                    pass = a <= ref;
                    break;
                case D3DCMP_GREATER:
                    pass = a > ref;
                    break;
                case D3DCMP_NOTEQUAL:
                    pass = a != ref;
                    break;
                case D3DCMP_GREATEREQUAL:
                    pass = a >= ref;
                    break;
                default:
                    pass = true;
            }
            // The source is not zero, so it differs from the cleared target: a pixel that fails
            // leaves the 0, and one that passes stores the source whole, alpha included.
            const DWORD src = DWORD(a) << 24 | 0x123456u;
            EXPECT_EQ(drawOver(0, src), pass ? src : 0u) << "func " << func << " ref " << ref;
        }
}

TEST_F(Blend, SixteenBitTargetsStoreTheirFormat)
{
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(
        dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, &t),
        D3D_OK);
    IDirect3DSurface8* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    // Replaces the fixture's target for this test only.
    ASSERT_EQ(dev->SetRenderTarget(s, nullptr), D3D_OK);
    rect(0, 0, 8, 8, 0xff80c0ffu);
    // The raw stored value is compared with the packed colour, not a colour widened back to 32
    // bits, so the bit layout in the target is checked too.
    EXPECT_EQ(readSurface(s)[9], d3d8::packColour(D3DFMT_R5G6B5, d3d8::fromArgb(0xff80c0ffu)));
    // The fixture's surface is bound again before the references are given back, so the device no
    // longer draws to the small target and TearDown() finds the usual state.
    ASSERT_EQ(dev->SetRenderTarget(surface_, nullptr), D3D_OK);
    s->Release();
    t->Release();
}

// The game's screens: a textured sprite modulated by a vertex colour with
// alpha, blended over the frame and cut out by the alpha test.
TEST_F(Pixel, TexturedSpriteWithVertexAlphaBlendsAndAlphaTests)
{
    // Times the vertex alpha 0xc0 these texel alphas become 48, 145, 192 and 0. Against the
    // reference 0x60 = 96 the middle two pass the test and the outer two fail.
    const DWORD texels[4] = {0x40ff8020u, 0xc01080ffu, 0xff804010u, 0x00ffffffu};
    IDirect3DTexture8* t =
        texture(4, 1, D3DFMT_A8R8G8B8, [&](UINT x, UINT, UINT) { return texels[x]; });
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const DWORD background = 0xff306090u, vertex = 0xc0e0a040u;
    // The first pass draws without the alpha test and the second with it, over a fresh background
    // each time.
    for (BOOL alphaTest : {FALSE, TRUE})
    {
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
        clear(background);
        rect(0, 0, 4, 1, vertex);
        for (UINT x = 0; x < 4; ++x)
        {
            // Source: texel times vertex colour, alpha too.
            DWORD src = 0;
            // The stage result is rounded to bytes before it is blended, so the expected value
            // must be rounded here too and not carried on as a fraction.
            for (int i = 0; i < 4; ++i)
                src |= DWORD(rnd(ch(texels[x], i) * ch(vertex, i) / 255.0)) << (8 * i);
            const int a = ch(src, 3);
            DWORD expected = background & 0xffffff;
            // A rejected pixel keeps the background. The last texel has alpha 0 and ends on the
            // background in both passes; the first, with alpha 48, changes between them.
            if (!alphaTest || a > 0x60)
            {
                expected = 0;
                // Red of texel 1: 16 * 224 / 255 gives 14 from the stage, the blend takes 14 * 145
                // / 255 = 8 and 48 * 110 / 255 = 21, so the result is 29.
                for (int i = 0; i < 3; ++i)
                    expected |= DWORD(std::min(255, rnd(ch(src, i) * a / 255.0) +
                                                        rnd(ch(background, i) * (255 - a) / 255.0)))
                                << (8 * i);
            }
            EXPECT_EQ(pixel(x, 0) & 0xffffff, expected) << "texel " << x << " test " << alphaTest;
        }
    }
}

// --- Filtering --------------------------------------------------------------

using Filter = DrawTest;

TEST_F(Filter, BilinearMagnificationFollowsTheFilterFormula)
{
    // 4x4 texture of varied red and green; drawn on 32x32 pixels.
    auto fill = [](UINT x, UINT y, UINT)
    { return 0xff000000u | ((x * 80 + y * 5) << 16) | ((y * 70) << 8); };
    // The largest red is 3 * 80 + 3 * 5 = 255 and the largest green 210, so no value of the
    // pattern runs over into the next channel.
    IDirect3DTexture8* t = texture(4, 4, D3DFMT_A8R8G8B8, fill);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    // Only texels beyond the edge differ between the two modes, so the first and last pixels of
    // each row and column tell them apart.
    for (DWORD mode : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP})
    {
        dev->SetTextureStageState(0, D3DTSS_ADDRESSU, mode);
        dev->SetTextureStageState(0, D3DTSS_ADDRESSV, mode);
        clear(0);
        rect(0, 0, 32, 32, 0xffffffff);
        auto at = [&](int x, int y)
        {
            // Neighbours run from -1 to 4. Adding 4 first keeps the remainder from being negative,
            // so -1 wraps to 3 and 4 wraps to 0.
            auto fold = [&](int i)
            { return mode == D3DTADDRESS_CLAMP ? std::clamp(i, 0, 3) : (i + 4) % 4; };
            return fill(UINT(fold(x)), UINT(fold(y)), 0);
        };
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                // Pixel x samples at x / 32, and texel centres lie half a texel in, hence the 0.5.
                // Pixel 4 falls exactly on texel 0, and pixel 6 gives 0.25, three parts of texel 0
                // and one of texel 1. Pixel 0 gives -0.5, halfway to the texel outside the edge.
                const double tu = (x / 32.0) * 4 - 0.5, tv = (y / 32.0) * 4 - 0.5;
                // Floor is needed for the negative positions at the edge: a cast would turn -0.5
                // into 0 and make the weight negative.
                const int i = static_cast<int>(std::floor(tu)),
                          j = static_cast<int>(std::floor(tv));
                const double fu = tu - i, fv = tv - j;
                // Green and red only, since blue is 0 throughout.
                for (int c : {1, 2})
                {
                    const double v = (1 - fu) * (1 - fv) * ch(at(i, j), c) +
                                     fu * (1 - fv) * ch(at(i + 1, j), c) +
                                     (1 - fu) * fv * ch(at(i, j + 1), c) +
                                     fu * fv * ch(at(i + 1, j + 1), c);
                    // The tolerance leaves room for filter weights and results held at a limited
                    // precision.
                    EXPECT_NEAR(ch(pixel(UINT(x), UINT(y)), c), v, 2.0)
                        << x << "," << y << " c " << c;
                }
            }
    }
}

TEST_F(Filter, MipLevelsFromScreenSpaceDerivatives)
{
    // 32x32 with 6 levels; level l is a solid colour.
    const DWORD colours[6] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u,
                              0xffffff00u, 0xff00ffffu, 0xffff00ffu};
    IDirect3DTexture8* t = texture(
        32, 32, D3DFMT_X8R8G8B8, [&](UINT, UINT, UINT l) { return colours[l]; }, 0);
    // Sides of 32, 16, 8, 4, 2 and 1; the final 0 in the texture() call asks for the whole chain.
    ASSERT_EQ(t->GetLevelCount(), 6u);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    // Point selection takes one level, and each level is a single colour, so the pixel names the
    // level used whatever the filter does within it.
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    // A quad of s pixels shows 32/s texels per pixel: level log2(32/s).
    const int sizes[] = {32, 16, 8, 4, 2};
    // The index is also the expected level: 32 pixels give level 0, 16 give level 1, and 2 give
    // level 4.
    for (int i = 0; i < 5; ++i)
    {
        clear(0);
        const float s = static_cast<float>(sizes[i]);
        rect(0, 0, s, s, 0xffffffff);
        EXPECT_EQ(pixel(0, 0) & 0xffffff, colours[i] & 0xffffff) << "size " << s;
    }
    // Mip filter none: always level 0.
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    clear(0);
    // At this size the point filter chose level 3 above, so finding the colour of level 0 shows
    // that the chain is ignored.
    rect(0, 0, 4, 4, 0xffffffff);
    EXPECT_EQ(pixel(1, 1) & 0xffffff, colours[0] & 0xffffff);
    // Linear: between levels 1 and 2 at lambda 1.5 and 1.25.
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    // A fractional lambda gives a fractional size: 1.5 needs 32 / 2.83 = 11.3 pixels and 2.75
    // needs 4.8, still enough to cover the pixel at 1,1.
    for (double lambda : {1.5, 1.25, 2.75})
    {
        clear(0);
        const float s = static_cast<float>(32.0 / std::pow(2.0, lambda));
        rect(0, 0, s, s, 0xffffffff);
        const int l = static_cast<int>(std::floor(lambda));
        // The weight of the smaller level. At 1.25, green of level 1 counts three quarters and red
        // of level 2 one quarter, giving about 191 and 64.
        const double f = lambda - l;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ch(pixel(1, 1), c), (1 - f) * ch(colours[l], c) + f * ch(colours[l + 1], c),
                        2.0)
                << "lambda " << lambda << " channel " << c;
    }
}

TEST_F(Filter, SixteenBitAndLuminanceTexturesDecode)
{
    const D3DFORMAT formats[] = {D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                                 D3DFMT_A4R4G4B4, D3DFMT_L8,       D3DFMT_X8R8G8B8};
    const DWORD colour = 0xff88cc44u;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    for (D3DFORMAT f : formats)
    {
        // Narrow formats cannot hold this colour exactly, so the expected value is the packed
        // texel unpacked again and not the colour itself.
        const DWORD packed = d3d8::packColour(f, d3d8::fromArgb(colour));
        IDirect3DTexture8* t = texture(2, 2, f, [&](UINT, UINT, UINT) { return packed; });
        dev->SetTexture(0, t);
        clear(0);
        rect(0, 0, 2, 2, 0xffffffff);
        // Alpha is masked out because the formats differ in whether they store one. The test holds
        // the sampler to the same conversion as unpackColour().
        EXPECT_EQ(pixel(1, 1) & 0xffffff, d3d8::toArgb(d3d8::unpackColour(f, packed)) & 0xffffff)
            << "format " << f;
    }
}

TEST_F(Filter, PalettisedTexturesReadTheCurrentPalette)
{
    // The states are set after open(), since they belong to the device it prepares; the ones made
    // in the base's SetUp() are not relied on.
    open(d3d8::paletteProfile());
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // Texel x holds index x; palettes 0 and 3 map the indices differently.
    IDirect3DTexture8* t = texture(4, 1, D3DFMT_P8, [](UINT x, UINT, UINT) { return x; });
    PALETTEENTRY first[256]{}, second[256]{};
    for (int i = 0; i < 256; ++i)
    {
        // The casts wrap the products for high indices, which does no harm as only entries 0 to 3
        // are read by the texture.
        first[i] = {BYTE(i * 10), BYTE(255 - i), BYTE(7), BYTE(255)};
        second[i] = {BYTE(1), BYTE(i * 20), BYTE(i), BYTE(255)};
    }
    ASSERT_EQ(dev->SetPaletteEntries(0, first), D3D_OK);
    ASSERT_EQ(dev->SetPaletteEntries(3, second), D3D_OK);
    dev->SetTexture(0, t);
    // The texture stays bound and its indices are unchanged, so the different pixels of the second
    // pass can come only from the newly selected palette.
    for (UINT palette : {0u, 3u})
    {
        ASSERT_EQ(dev->SetCurrentTexturePalette(palette), D3D_OK);
        clear(0);
        rect(0, 0, 4, 1, 0xffffffff);
        for (UINT x = 0; x < 4; ++x)
        {
            const PALETTEENTRY& e = palette == 0 ? first[x] : second[x];
            // The entry lists red first, while the pixel has red in bits 16 to 23. Palette 3 at
            // texel 2 holds 1, 40 and 2, so the pixel is 0x012802.
            EXPECT_EQ(pixel(x, 0) & 0xffffff,
                      DWORD(e.peRed) << 16 | DWORD(e.peGreen) << 8 | e.peBlue)
                << "palette " << palette << " texel " << x;
        }
    }
}

} // namespace
}  // namespace d3d8pixel_test
