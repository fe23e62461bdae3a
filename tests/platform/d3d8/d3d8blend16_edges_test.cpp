// Additive blending into a 16-bit render target: each channel of the sum
// saturates at full scale instead of wrapping round to dark, as on 32-bit
// targets. 16-bit targets take their own per-pixel path.
#include "d3d8drawfixture.h"

#include <algorithm>

namespace
{
// Makes an 8x8 R5G6B5 texture the render target and sets the pipeline so that a drawn pixel
// becomes its diffuse colour plus what the target holds. Stage 0 passes diffuse through unchanged,
// and both blend factors are one.
class SixteenBitBlend : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R5G6B5, D3DPOOL_DEFAULT,
                                     &target_),
                  D3D_OK);
        ASSERT_EQ(target_->GetSurfaceLevel(0, &surface_), D3D_OK);
        ASSERT_EQ(dev->SetRenderTarget(surface_, nullptr), D3D_OK);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT ended SetUp early, so either pointer may
        // still be null. Both are released before the base class tears down.
        if (surface_) surface_->Release();
        if (target_) target_->Release();
        DrawTest::TearDown();
    }

    IDirect3DTexture8* target_ = nullptr;
    IDirect3DSurface8* surface_ = nullptr;
};

TEST_F(SixteenBitBlend, AdditiveSumsSaturateEachChannel)
{
    struct Case
    {
        const char* what;
        D3DCOLOR destination;
        D3DCOLOR source;
    };
    // The first case gives 0x80 + 0x90 = 0x110, which would wrap to a dark 0x10 but must stay at
    // full. The single-channel cases overflow one field while its neighbours stay in range, so a
    // carry into the next field would show up; the last case must not clamp at all.
    const Case cases[] = {
        {"every channel past full", 0xff808080u, 0xff909090u},
        {"white plus a little", 0xffffffffu, 0xff080808u},
        {"red only past full", 0xfff00000u, 0xff204060u},
        {"green only past full", 0xff00f000u, 0xff402060u},
        {"blue only past full", 0xff0000f0u, 0xff604020u},
        {"nothing past full", 0xff203040u, 0xff102030u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clearing replaces the previous case's sum, so cases do not build on each other.
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, c.destination, 1.0f, 0), D3D_OK);
        // What the target holds once cleared, as the blend reads it back.
        const d3d8::Rgba8 dst = d3d8::unpackColour(
            D3DFMT_R5G6B5, d3d8::packColour(D3DFMT_R5G6B5, d3d8::fromArgb(c.destination)));
        const d3d8::Rgba8 src = d3d8::fromArgb(c.source);
        // The destination has already lost its low bits to 5-6-5 storage, while the source still
        // has eight bits per channel. The sum is clamped at 255 first and reduced to 16 bits only
        // once, when packed.
        const d3d8::Rgba8 sum{static_cast<BYTE>(std::min(255, dst.r + src.r)),
                              static_cast<BYTE>(std::min(255, dst.g + src.g)),
                              static_cast<BYTE>(std::min(255, dst.b + src.b)), 255};
        rect(0, 0, 8, 8, c.source);
        const std::vector<DWORD> pixels = readSurface(surface_);
        const DWORD expected = d3d8::packColour(D3DFMT_R5G6B5, sum);
        // On an 8x8 surface, entries 0 and 63 are the first and last pixels, so the rectangle must
        // have blended from corner to corner.
        EXPECT_EQ(pixels[0], expected);
        EXPECT_EQ(pixels[63], expected);
    }
}

} // namespace
