// Version 1.0 pixel shaders on the shader profile: the engine's combinations
// of textures, the diffuse colour and a constant, against formulas written
// here (within one step of 8-bit rounding).
#include "d3d8drawfixture.h"

namespace
{

// Tokens in the published layout.
constexpr DWORD R = 0, V = 1, C = 2, T = 3;
// The opcode alone tells how many operand tokens follow it (kMov one source, kMad three, kDef four
// raw floats), and run() checks none of this, so a dropped operand shifts everything after it.
constexpr DWORD kMov = 1, kAdd = 2, kMad = 4, kMul = 5, kTex = 66, kDef = 81;
constexpr DWORD kRgb = 0x7, kAlpha = 0x8, kAll = 0xf;

// Bit 31 marks an operand token. The type sits from bit 28 and the write mask from bit 16: dst(R,
// 0, kRgb) is 0x80070000.
constexpr DWORD dst(DWORD type, DWORD n, DWORD mask = kAll)
{
    return 0x80000000u | type << 28 | n | mask << 16;
}
// The swizzle holds two bits per component, lowest first: 0xe4 keeps x, y, z, w in place and 0xff
// picks w four times. The modifier must stay below 16 or it runs into the type bits.
constexpr DWORD src(DWORD type, DWORD n, DWORD swizzle = 0xe4, DWORD modifier = 0)
{
    return 0x80000000u | type << 28 | n | swizzle << 16 | modifier << 24;
}
constexpr DWORD kAlphaReplicate = 0xff, kComplement = 6;

class Shader : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        open(d3d8::shadersProfile());
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        clear(0);
    }

    // Expects creation and binding to succeed even for a malformed program, whose failure may show
    // only in the pixels. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    DWORD run(const std::vector<DWORD>& body, DWORD diffuse)
    {
        std::vector<DWORD> tokens{D3DPS_VERSION(1, 0)};
        tokens.insert(tokens.end(), body.begin(), body.end());
        tokens.push_back(D3DPS_END());
        DWORD handle = 0;
        EXPECT_EQ(dev->CreatePixelShader(tokens.data(), &handle), D3D_OK);
        EXPECT_EQ(dev->SetPixelShader(handle), D3D_OK);
        // A draw that writes nothing must read back as 0, not as an earlier pixel.
        clear(0);
        rect(0, 0, 2, 2, diffuse);
        dev->SetPixelShader(0);
        dev->DeletePixelShader(handle);
        return pixel(0, 0);
    }

    // With a single texel, the sampled colour does not depend on the coordinates.
    IDirect3DTexture8* solid(DWORD colour)
    {
        return texture(1, 1, D3DFMT_A8R8G8B8, [colour](UINT, UINT, UINT) { return colour; });
    }
};

// Shifts 0, 8, 16 and 24 give blue, green, red and alpha as fractions: 0x80 becomes 128/255, not
// one half.
double at(DWORD c, int shift)
{
    return ((c >> shift) & 0xff) / 255.0;
}

TEST_F(Shader, ModulateTextureByDiffuse)
{
    const DWORD t = 0xff80c040u, d = 0xff40ff80u;
    dev->SetTexture(0, solid(t));
    const DWORD got = run({kTex, dst(T, 0), kMul, dst(R, 0), src(T, 0), src(V, 0)}, d);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(at(got, shift) * 255, at(t, shift) * at(d, shift) * 255, 1.0) << shift;
}

TEST_F(Shader, EnvironmentMapAloneWithAConstant)
{
    // rgb = t0 * t0.a * c0 + v0; alpha = v0.a (the engine's env-only shader).
    const DWORD t = 0x80c08040u, d = 0x60201008u;
    const float k = 0.75f;
    dev->SetTexture(0, solid(t));
    const float c0[4] = {k, k, k, k};
    ASSERT_EQ(dev->SetPixelShaderConstant(0, c0, 1), D3D_OK);
    // The alpha shows in an A8R8G8B8 target.
    IDirect3DTexture8* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                 D3DPOOL_DEFAULT, &rt),
              D3D_OK);
    IDirect3DSurface8* surface = nullptr;
    rt->GetSurfaceLevel(0, &surface);
    ASSERT_EQ(dev->SetRenderTarget(surface, nullptr), D3D_OK);
    // The two masked writes together fill r0. For red, 192 * 128/255 * 0.75 + 32 is about 104.3.
    // What run() returns is ignored, since the result is read from the texture's surface.
    run({kTex, dst(T, 0), kMul, dst(R, 1), src(T, 0), src(T, 0, kAlphaReplicate), kMad,
         dst(R, 0, kRgb), src(R, 1), src(C, 0), src(V, 0), kMov, dst(R, 0, kAlpha), src(V, 0)},
        d);
    const DWORD got = readSurface(surface)[0];
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(at(got, shift) * 255,
                    std::min(1.0, at(t, shift) * at(t, 24) * k + at(d, shift)) * 255, 1.0)
            << shift;
    EXPECT_EQ(got >> 24, d >> 24);
    surface->Release();
    rt->Release();
}

TEST_F(Shader, BumpBlendOfTwoTexturesWithComplementAndDef)
{
    // r0 = (t0 * (1 - t0.a) + t1 * t1.a) * v0, with v0 from a def'd c1 here.
    const DWORD t0 = 0x40ff8000u, t1 = 0xc00080ffu, d = 0xffffffffu;
    dev->SetTexture(0, solid(t0));
    dev->SetTexture(1, solid(t1));
    const float half = 0.5f;
    // A def token carries the float's bits, here 0x3f000000, not a converted integer.
    const DWORD h = std::bit_cast<DWORD>(half);
    // Red comes to (255 * 191/255 + 0) * 0.5 = 95.5. The program reads c1 in place of v0, so d has
    // no effect.
    const DWORD got = run({kDef,      dst(C, 1),
                           h,         h,
                           h,         h,
                           kTex,      dst(T, 0),
                           kTex,      dst(T, 1),
                           kMul,      dst(R, 0),
                           src(T, 0), src(T, 0, kAlphaReplicate, kComplement),
                           kMul,      dst(R, 1),
                           src(T, 1), src(T, 1, kAlphaReplicate),
                           kAdd,      dst(R, 0),
                           src(R, 0), src(R, 1),
                           kMul,      dst(R, 0),
                           src(R, 0), src(C, 1)},
                          d);
    for (int shift : {0, 8, 16})
    {
        const double v = (at(t0, shift) * (1 - at(t0, 24)) + at(t1, shift) * at(t1, 24)) * 0.5;
        EXPECT_NEAR(at(got, shift) * 255, v * 255, 1.0) << shift;
    }
}

// The white diffuse would show at once if the draw fell back to plain vertex colour.
TEST_F(Shader, MalformedProgramsDrawNothing)
{
    // A write to a constant register is not a version 1.0 program.
    const DWORD got = run({kMov, dst(C, 0), src(V, 0)}, 0xffffffffu);
    EXPECT_EQ(got & 0xffffff, 0u);
}

} // namespace
