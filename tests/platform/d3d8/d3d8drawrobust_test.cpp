// Draws with hostile input: random vertex bytes (NaN, infinities, huge
// values), random states and out-of-range indices. The device must answer
// D3D_OK or D3DERR_INVALIDCALL and never read or write out of bounds (the
// sanitizer build checks the latter).
#include "d3d8drawfixture.h"

#include <bit>
#include <random>

namespace
{

using Robust = DrawTest;

// Draws 400 rounds from one seeded generator, each changing a few device states and then issuing
// the same random vertices twice, first unindexed and then through indices. States, textures and
// transforms carry over from round to round, so unusual combinations build up that no single round
// would set. Vertex and primitive counts stay consistent with the buffers, which leaves the float
// values, states and indices as the hostile part. The test passes on the return codes alone; no
// pixel is compared.
TEST_F(Robust, RandomVerticesStatesAndIndicesNeverCrash)
{
    // The fixed seed repeats the same sequence in each run of a build, so a failing round can be
    // reproduced.
    std::mt19937 rng(1234);
    auto pick = [&](std::uint32_t n) { return static_cast<DWORD>(rng() % n); };
    const float specials[] = {0.0f,
                              1.0f,
                              -1.0f,
                              0.5f,
                              1e30f,
                              -1e30f,
                              1e-30f,
                              3.0e38f,
                              -7.5f,
                              100.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    auto randomFloat = [&]
    {
        if (rng() % 3 == 0) return specials[rng() % (sizeof specials / sizeof specials[0])];
        return std::uniform_real_distribution<float>(-80.0f, 80.0f)(rng);
    };
    // A level count of 0 asks for the full mip chain: four levels for 8x8, three for 4x4. The 5x3
    // texture has one level and sides that are not powers of two. The fixture releases all three
    // in TearDown.
    IDirect3DTexture8* textures[3] = {
        texture(
            8, 8, D3DFMT_A8R8G8B8, [](UINT x, UINT y, UINT) { return x * 0x1234567u + y; }, 0),
        texture(5, 3, D3DFMT_R5G6B5, [](UINT x, UINT y, UINT) { return x * 977u + y; }),
        texture(
            4, 4, D3DFMT_L8, [](UINT x, UINT, UINT) { return x * 60u; }, 0)};
    const DWORD fvfs[] = {0x144, 0x142, 0x042, 0x152, 0x252, 0x012, 0x002, 0x812, 0x1c4, 0x104};
    // Each pair is a state and an exclusive upper bound for pick, set to reach invalid values too:
    // D3DRS_ZFUNC gets 0 to 9, while the defined comparisons are 1 to 8.
    const DWORD renderStates[][2] = {
        {D3DRS_CULLMODE, 4},         {D3DRS_ZFUNC, 10},          {D3DRS_SRCBLEND, 15},
        {D3DRS_DESTBLEND, 15},       {D3DRS_ALPHAFUNC, 10},      {D3DRS_SHADEMODE, 4},
        {D3DRS_ALPHABLENDENABLE, 2}, {D3DRS_ALPHATESTENABLE, 2}, {D3DRS_ZENABLE, 3},
        {D3DRS_LIGHTING, 2},         {D3DRS_SPECULARENABLE, 2},  {D3DRS_NORMALIZENORMALS, 2},
        {D3DRS_ALPHAREF, 300},       {D3DRS_BLENDOP, 7},         {D3DRS_COLORVERTEX, 2}};
    // The bound 0x40 for arguments covers the source selector together with the complement (0x10)
    // and alpha replicate (0x20) flags.
    const DWORD stageStates[][2] = {
        {D3DTSS_COLOROP, 30},     {D3DTSS_ALPHAOP, 30},      {D3DTSS_COLORARG1, 0x40},
        {D3DTSS_COLORARG2, 0x40}, {D3DTSS_ALPHAARG1, 0x40},  {D3DTSS_ADDRESSU, 7},
        {D3DTSS_ADDRESSV, 7},     {D3DTSS_MAGFILTER, 4},     {D3DTSS_MINFILTER, 4},
        {D3DTSS_MIPFILTER, 4},    {D3DTSS_TEXCOORDINDEX, 4}, {D3DTSS_TEXTURETRANSFORMFLAGS, 5},
        {D3DTSS_COLORARG0, 0x40}, {D3DTSS_MAXMIPLEVEL, 6}};
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {1, 1, 1, 1};
    light.Range = 50;
    light.Attenuation0 = 1;
    light.Theta = 0.5f;
    // Wider than pi, the largest outer cone angle; the direction also stays the zero vector.
    light.Phi = 9.0f;
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        for (int k = 0; k < 3; ++k)
        {
            const auto& rs = renderStates[pick(std::size(renderStates))];
            dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(rs[0]), pick(rs[1]));
            const auto& ts = stageStates[pick(std::size(stageStates))];
            // For D3DTSS_TEXCOORDINDEX the low word picks a coordinate set and the high word, 0 to
            // 3, a generation mode such as camera space position.
            dev->SetTextureStageState(pick(3), static_cast<D3DTEXTURESTAGESTATETYPE>(ts[0]),
                                      pick(ts[1]) |
                                          (ts[0] == D3DTSS_TEXCOORDINDEX ? pick(4) << 16 : 0));
        }
        dev->SetTexture(pick(3), rng() % 4 == 0 ? nullptr : textures[pick(3)]);
        if (rng() % 8 == 0)
        {
            D3DMATRIX m;
            for (auto& row : m.m)
                for (float& f : row)
                    f = randomFloat();
            const D3DTRANSFORMSTATETYPE which[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION,
                                                   D3DTS_TEXTURE0};
            dev->SetTransform(which[pick(4)], &m);
        }
        const DWORD fvf = fvfs[pick(std::size(fvfs))];
        const UINT stride = d3d8::fvfStride(fvf);
        const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(1 + pick(6));
        // At least 3, so every type gets a primitive and the unsigned vertexCount - 2 below can't
        // wrap.
        const UINT vertexCount = 3 + pick(12);
        std::vector<DWORD> words(vertexCount * stride / 4);
        for (DWORD& w : words)
            w = rng() % 4 == 0 ? rng() : std::bit_cast<DWORD>(randomFloat());
        UINT primitives = 0;
        // The most primitives the vertices can supply: 7 vertices give 7 points, 3 lines, 6 strip
        // lines, 2 listed triangles, or 5 in a strip or fan.
        switch (type)
        {
            case D3DPT_POINTLIST:
                primitives = vertexCount;
                break;
            case D3DPT_LINELIST:
                primitives = vertexCount / 2;
                break;
            case D3DPT_LINESTRIP:
                primitives = vertexCount - 1;
                break;
            case D3DPT_TRIANGLELIST:
                primitives = vertexCount / 3;
                break;
            default:
                primitives = vertexCount - 2;
                break;
        }
        ASSERT_EQ(dev->SetVertexShader(fvf), D3D_OK);
        dev->BeginScene();
        HRESULT r = dev->DrawPrimitiveUP(type, primitives, words.data(), stride);
        EXPECT_TRUE(r == D3D_OK || r == D3DERR_INVALIDCALL);
        // Indices, some beyond the vertices the call names.
        std::vector<std::uint16_t> indices(3 * primitives + 2);
        // With 3 * primitives + 2 entries the list is long enough for every type, so only the
        // index values can be out of range, up to 65535.
        for (auto& i : indices)
            i = static_cast<std::uint16_t>(rng() % 8 == 0 ? rng() : rng() % vertexCount);
        r = dev->DrawIndexedPrimitiveUP(type, 0, vertexCount, primitives, indices.data(),
                                        D3DFMT_INDEX16, words.data(), stride);
        EXPECT_TRUE(r == D3D_OK || r == D3DERR_INVALIDCALL);
        dev->EndScene();
    }
}

} // namespace
