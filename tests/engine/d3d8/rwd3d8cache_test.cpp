/*
 * Tests the Direct3D 8 driver's cache by looking at which calls reach a recording device. State
 * setters should pass on only what changed, pooled vertex buffers should be reused, dynamic locks
 * should append to a ring of slots, and draws should send queued states first. The fixture starts
 * the game's mode and then empties the log, so the counts cover just what the test does. Planned
 * creation failures check that the pool and the slots stay usable afterwards. The frustum tests at
 * the end need no engine and work on a camera built by hand.
 */
#include "driverfixture.h"

#include <cstring>

namespace
{
class Cache : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        startGameMode();
        // Starting the engine makes device calls of its own; without this they would be included
        // in the counts.
        recorder()->clear();
    }

    int count(const char* method) { return recorder()->count(method); }

    // Holder locations of pooled buffers: device stop writes null into them,
    // so they live as long as the engine.
    IDirect3DVertexBuffer8* a = nullptr;
    IDirect3DVertexBuffer8* b = nullptr;
    IDirect3DVertexBuffer8* c = nullptr;
};

// A complete light that the tests copy and then change field by field. Phi, the outer cone angle,
// is kept above the inner angle Theta, as Direct3D requires.
D3DLIGHT8 spotLight()
{
    D3DLIGHT8 l = {};
    l.Type = D3DLIGHT_SPOT;
    l.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    l.Position = {1.0f, 2.0f, 3.0f};
    l.Direction = {0.0f, 0.0f, 1.0f};
    l.Range = 10.0f;
    l.Falloff = 1.0f;
    l.Attenuation0 = 1.0f;
    l.Theta = 0.5f;
    l.Phi = 1.0f;
    return l;
}
} // namespace

TEST_F(Cache, RepeatingAValueMakesOneDeviceCall)
{
    IDirect3DVertexBuffer8* vb = _rwD3D8DynamicSlot(0)->buffer;
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 2.0f;
    const RwColorRGBA colour = {10, 20, 30, 40};
    const RwSurfaceProperties props = {0.5f, 0.0f, 0.75f};
    const D3DLIGHT8 light = spotLight();

    struct Case
    {
        const char* method;
        // A plain function pointer, so the lambdas below can't capture anything.
        RwBool (*set)();
    };
    // Statics can be used in a lambda without being captured. They are assigned separately because
    // a static initializer would run only the first time the test does.
    static IDirect3DVertexBuffer8* buffer;
    static D3DMATRIX matrix;
    static RwColorRGBA colourArg;
    static RwSurfaceProperties propsArg;
    static D3DLIGHT8 lightArg;
    buffer = vb;
    matrix = m;
    colourArg = colour;
    propsArg = props;
    lightArg = light;
    // The order of the last two rows matters: enabling a light that was never set does nothing, so
    // light 2 is set first.
    const Case cases[] = {
        {"SetVertexShader", [] { return RwD3D8SetVertexShader(0x142); }},
        {"SetPixelShader", [] { return RwD3D8SetPixelShader(0); }},
        {"SetStreamSource", [] { return RwD3D8SetStreamSource(0, buffer, 24); }},
        {"SetIndices", [] { return RwD3D8SetIndices(nullptr, 0); }},
        {"SetTransform", [] { return RwD3D8SetTransform(D3DTS_VIEW, &matrix); }},
        {"SetMaterial", [] { return RwD3D8SetSurfaceProperties(&colourArg, &propsArg, 1); }},
        {"SetLight", [] { return RwD3D8SetLight(2, &lightArg); }},
        {"LightEnable", [] { return RwD3D8EnableLight(2, 1); }},
    };
    // Both calls must report success, though only the first one reaches the device.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.set(), 1) << c.method;
        EXPECT_EQ(c.set(), 1) << c.method;
        EXPECT_EQ(count(c.method), 1) << c.method;
    }
    // A new stride is a new stream setting.
    EXPECT_EQ(RwD3D8SetStreamSource(0, vb, 28), 1);
    // The buffer is the same and the stride went from 24 to 28, which is enough for a second call.
    EXPECT_EQ(count("SetStreamSource"), 2);
}

TEST_F(Cache, TransformsCompareWordsAndEmptySlotsReadAsIdentity)
{
    D3DMATRIX out = {};
    // A value that identity doesn't have, so the getter must overwrite it.
    out._11 = 5.0f;
    RwD3D8GetTransform(D3DTS_TEXTURE0, &out);
    EXPECT_EQ(out._11, 1.0f);
    EXPECT_EQ(out._44, 1.0f);
    EXPECT_EQ(out._12, 0.0f);

    EXPECT_EQ(RwD3D8SetTransform(D3DTS_TEXTURE1, nullptr), 1);
    EXPECT_EQ(RwD3D8SetTransform(D3DTS_TEXTURE1, nullptr), 1);
    // Null means identity. The empty slot already reads as identity, yet the first set is still
    // sent, because the device hasn't been given a value; the second is dropped.
    EXPECT_EQ(count("SetTransform"), 1);
    // Minus zero differs from zero bit for bit.
    D3DMATRIX negZero = {};
    negZero._11 = negZero._22 = negZero._33 = negZero._44 = 1.0f;
    // As floats, -0.0 and 0.0 compare equal, so only a comparison of the raw words sees this
    // change.
    negZero._12 = -0.0f;
    EXPECT_EQ(RwD3D8SetTransform(D3DTS_TEXTURE1, &negZero), 1);
    EXPECT_EQ(count("SetTransform"), 2);
    // The slot count itself is one past the last valid index and is refused.
    EXPECT_EQ(RwD3D8SetTransform(rwD3D8TRANSFORMSLOTS, &negZero), 0);
}

TEST_F(Cache, WorldTransformTakesTheIdentityPathOnce)
{
    RwMatrix identity = {};
    _rwMatrixSetIdentity(&identity);
    EXPECT_EQ(RwD3D8SetTransformWorld(&identity), 1);
    EXPECT_EQ(RwD3D8SetTransformWorld(nullptr), 1);
    // A matrix flagged as identity and a null pointer lead to the same state, so together they
    // cost one call.
    EXPECT_EQ(count("SetTransform"), 1);

    RwMatrix moved = identity;
    // The copy brought the identity flag along. With it still set, the matrix would be taken for
    // identity and its position ignored.
    moved.flags = 0;
    moved.pos = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(RwD3D8SetTransformWorld(&moved), 1);
    EXPECT_EQ(RwD3D8SetTransformWorld(&moved), 1);
    EXPECT_EQ(count("SetTransform"), 2);
    D3DMATRIX world = {};
    RwD3D8GetTransform(D3DTS_WORLD, &world);
    // The position lands in the fourth row, and the fourth column is filled with 0, 0, 0, 1
    // instead of the spare words of RwMatrix.
    EXPECT_EQ(world._41, 1.0f);
    EXPECT_EQ(world._43, 3.0f);
    EXPECT_EQ(world._44, 1.0f);
    EXPECT_EQ(world._14, 0.0f);

    // An identity without the flag is an ordinary matrix: it reaches the device.
    RwMatrix plainIdentity = identity;
    plainIdentity.flags = 0;
    EXPECT_EQ(RwD3D8SetTransformWorld(&plainIdentity), 1);
    EXPECT_EQ(count("SetTransform"), 3);
    // The cache now holds the unflagged matrix, so going back to the identity path has to reach
    // the device again.
    EXPECT_EQ(RwD3D8SetTransformWorld(&identity), 1);
    EXPECT_EQ(count("SetTransform"), 4);
}

TEST_F(Cache, MaterialOfOpaqueWhiteIsTheUnmodulatedOne)
{
    RwD3D8AmbientLight = {0.5f, 0.25f, 1.0f, 0.0f};
    const RwColorRGBA white = {255, 255, 255, 255};
    const RwSurfaceProperties props = {1.0f, 0.3f, 0.8f};
    EXPECT_EQ(RwD3D8SetSurfaceProperties(&white, &props, 0), 1);
    // Multiplying by opaque white changes nothing, so the modulated material equals the one before
    // and isn't sent.
    EXPECT_EQ(RwD3D8SetSurfaceProperties(&white, &props, 1), 1);
    EXPECT_EQ(count("SetMaterial"), 1);
    // A reference into the device's state, so the checks after the second material see the new
    // values without fetching it again.
    const D3DMATERIAL8& m = d3d8::drawState(RwD3D8Device.device)->material;
    EXPECT_EQ(m.Diffuse.r, 0.8f);
    EXPECT_EQ(m.Diffuse.a, 1.0f);
    // The ambient colour is the global ambient light times the first surface property: 0.25 * 1.0
    // for green.
    EXPECT_EQ(m.Ambient.g, 0.25f);
    EXPECT_EQ(m.Specular.a, 1.0f);
    EXPECT_EQ(m.Emissive.a, 1.0f);

    const RwColorRGBA red = {255, 0, 0, 128};
    EXPECT_EQ(RwD3D8SetSurfaceProperties(&red, &props, 1), 1);
    EXPECT_EQ(count("SetMaterial"), 2);
    // Red at full strength keeps the 0.8 of the third surface property, green drops to zero, and
    // alpha becomes 128/255.
    EXPECT_FLOAT_EQ(m.Diffuse.r, 0.8f);
    EXPECT_EQ(m.Diffuse.g, 0.0f);
    EXPECT_FLOAT_EQ(m.Diffuse.a, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.5f);
    // The ambient light is a global and would otherwise leak into later tests.
    RwD3D8AmbientLight = {0.0f, 0.0f, 0.0f, 0.0f};
}

TEST_F(Cache, LightsCompareOnlyWhatTheirTypeUses)
{
    EXPECT_EQ(RwD3D8EnableLight(0, 1), 1); // never set: nothing happens
    EXPECT_EQ(count("LightEnable"), 0);

    D3DLIGHT8 light = spotLight();
    EXPECT_EQ(RwD3D8SetLight(1, &light), 1);
    // The count is the highest index set plus one, so light 1 alone gives 2.
    EXPECT_EQ(_rwD3D8LightCount(), 2);
    light.Falloff = 2.0f;
    light.Attenuation1 = 0.5f;
    light.Diffuse.a = 0.0f;
    EXPECT_EQ(RwD3D8SetLight(1, &light), 1);
    // None of the three changed fields takes part in the comparison for a spot light, so the
    // second set is dropped. Phi below does take part.
    EXPECT_EQ(count("SetLight"), 1);
    light.Phi = 1.5f;
    EXPECT_EQ(RwD3D8SetLight(1, &light), 1);
    EXPECT_EQ(count("SetLight"), 2);

    D3DLIGHT8 directional = {};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Direction = {0.0f, -1.0f, 0.0f};
    EXPECT_EQ(RwD3D8SetLight(0, &directional), 1);
    directional.Position = {5.0f, 5.0f, 5.0f}; // not used by a directional light
    EXPECT_EQ(RwD3D8SetLight(0, &directional), 1);
    // Two calls came from the spot light and one from the directional light; the new position
    // added none.
    EXPECT_EQ(count("SetLight"), 3);
}

TEST_F(Cache, PooledBuffersAreReusedByFormatAndSize)
{
    ASSERT_EQ(RwD3D8CreateVertexBuffer(0x142, 4096, &a), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(recorder()->log().back(),
              call("CreateVertexBuffer",
                   {4096, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0x142, D3DPOOL_DEFAULT}));
    // Releases the buffer to the pool, not to the device. The pointer keeps its value, so it can
    // be compared with the next buffer handed out.
    RwD3D8DestroyVertexBuffer(a);
    ASSERT_EQ(RwD3D8CreateVertexBuffer(0x142, 4096, &b), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(count("CreateVertexBuffer"), 1);

    // Another size takes the largest released record's place.
    RwD3D8DestroyVertexBuffer(b);
    ASSERT_EQ(RwD3D8CreateVertexBuffer(0x142, 2048, &c), 1);
    EXPECT_EQ(count("CreateVertexBuffer"), 2);
    // Four records exist from the start, as the failure test below also shows. The fifth is the
    // one whose place the smaller buffer took over.
    EXPECT_EQ(_rwD3D8PooledBufferCount(), 5u);
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(c, nullptr); // stop clears the holder of a held buffer
}

TEST_F(Cache, FailedPoolCreationLeavesNoEmptyRecord)
{
    // Makes just the next creation fail; the same request succeeds further down.
    d3d8::faultPlan().failCreations = 1;
    // Starts as a non-null value, so that the null below must have been written by the failed
    // call.
    a = reinterpret_cast<IDirect3DVertexBuffer8*>(8);
    EXPECT_EQ(RwD3D8CreateVertexBuffer(0x42, 1024, &a), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(_rwD3D8PooledBufferCount(), 4u);
    ASSERT_EQ(RwD3D8CreateVertexBuffer(0x42, 1024, &a), 1);
    EXPECT_NE(a, nullptr);
}

TEST_F(Cache, DynamicLocksAppendRoundedToWholeVertices)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    void* data = nullptr;
    RwUInt32 base = 99;
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(24, 100, &vb, &data, &base), 1);
    EXPECT_EQ(base, 0u);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(vb, _rwD3D8DynamicSlot(0)->buffer);
    ASSERT_EQ(RwD3D8DynamicVertexBufferUnlock(vb), 1);
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(24, 100, &vb, &data, &base), 1);
    // The base counts vertices, not bytes: the second lock begins at byte 2400, which is vertex
    // 100 at a stride of 24.
    EXPECT_EQ(base, 100u);
    ASSERT_EQ(RwD3D8DynamicVertexBufferUnlock(vb), 1);
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(28, 10, &vb, &data, &base), 1);
    // 4800 bytes used; the next 28-byte vertex starts at 4816.
    EXPECT_EQ(base, 172u);
    // The rounded start plus ten vertices of 28 bytes. The 16 bytes skipped for alignment count as
    // used.
    EXPECT_EQ(_rwD3D8DynamicSlot(0)->used, 4816u + 280u);
    ASSERT_EQ(RwD3D8DynamicVertexBufferUnlock(vb), 1);
    // All three locks fit into the slot's existing buffer.
    EXPECT_EQ(count("CreateVertexBuffer"), 0);
}

TEST_F(Cache, ALockAfterOneOfAnotherStrideStartsAtTheNextWholeVertex)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    void* data = nullptr;
    RwUInt32 base = 0;
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(24, 100, &vb, &data, &base), 1);
    RwD3D8DynamicVertexBufferUnlock(vb);
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(28, 100, &vb, &data, &base), 1);
    // 2400 / 28 is about 85.7, which rounds up to 86, and 86 * 28 = 2408.
    EXPECT_EQ(base, 86u); // byte 2408
    RwD3D8DynamicVertexBufferUnlock(vb);
}

TEST_F(Cache, FullSlotsMoveOnAndLargeLocksGrowTheSlot)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    void* data = nullptr;
    RwUInt32 base = 0;
    // Three quarters of a slot twice: the second goes to the next slot.
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(16, 0x3000, &vb, &data, &base), 1);
    RwD3D8DynamicVertexBufferUnlock(vb);
    // 0x3000 vertices of 16 bytes take 0x30000 bytes, three quarters of a slot. The quarter that
    // is left can't hold as much again, so the lock starts at the beginning of the next slot.
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(16, 0x3000, &vb, &data, &base), 1);
    RwD3D8DynamicVertexBufferUnlock(vb);
    EXPECT_EQ(_rwD3D8DynamicCurrentSlot(), 1u);
    EXPECT_EQ(vb, _rwD3D8DynamicSlot(1)->buffer);
    EXPECT_EQ(base, 0u);

    // Larger than a slot: the current slot gets a buffer of that size.
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(16, 0x5000, &vb, &data, &base), 1);
    RwD3D8DynamicVertexBufferUnlock(vb);
    // 0x5000 vertices of 16 bytes are 0x50000 bytes, and the new buffer has exactly that size.
    EXPECT_EQ(recorder()->log().back(),
              call("CreateVertexBuffer",
                   {0x50000, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT}));
    const RwD3D8DynamicSlot* slot = _rwD3D8DynamicSlot(_rwD3D8DynamicCurrentSlot());
    EXPECT_EQ(slot->capacity, 0x50000u);
    EXPECT_EQ(slot->buffer, vb);
}

TEST_F(Cache, FailedGrowthFailsTheLockCleanly)
{
    IDirect3DVertexBuffer8* vb = nullptr;
    void* data = reinterpret_cast<void*>(8);
    RwUInt32 base = 0;
    d3d8::faultPlan().failCreations = 1;
    EXPECT_EQ(RwD3D8DynamicVertexBufferLock(16, 0x5000, &vb, &data, &base), 0);
    const RwD3D8DynamicSlot* slot = _rwD3D8DynamicSlot(_rwD3D8DynamicCurrentSlot());
    EXPECT_EQ(slot->buffer, nullptr);
    // A failed creation must leave the slot visibly empty. With the old capacity still noted, a
    // later lock would think there was room in a buffer that is gone.
    EXPECT_EQ(slot->capacity, 0u);
    // The next lock makes the slot a buffer again.
    ASSERT_EQ(RwD3D8DynamicVertexBufferLock(16, 100, &vb, &data, &base), 1);
    EXPECT_NE(vb, nullptr);
    RwD3D8DynamicVertexBufferUnlock(vb);
}

TEST_F(Cache, DrawsFlushQueuedStatesAndCountPrimitives)
{
    // Only queued here. It reaches the device with the first draw, which is why it comes first in
    // the expected list.
    RwD3D8SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RwD3D8DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 7);
    RwD3D8DrawPrimitive(D3DPT_TRIANGLESTRIP, 2, 6);
    RwD3D8DrawPrimitive(D3DPT_POINTLIST, 0, 5);
    RwD3D8DrawIndexedPrimitive(D3DPT_POINTLIST, 0, 5, 0, 5);
    RwD3D8DrawPrimitive(D3DPT_LINESTRIP, 0, 0);
    // Vertex counts become primitive counts: 7 indices make 2 whole triangles, a strip of 6 makes
    // 6 - 2 = 4, and 5 points stay 5. Indexed points give 0, and an empty line strip gives 0
    // rather than -1.
    const std::vector<std::string> expected = {
        rs(D3DRS_CULLMODE, D3DCULL_NONE),
        call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 3, 0, 2}),
        call("DrawPrimitive", {D3DPT_TRIANGLESTRIP, 2, 4}),
        call("DrawPrimitive", {D3DPT_POINTLIST, 0, 5}),
        call("DrawIndexedPrimitive", {D3DPT_POINTLIST, 0, 5, 0, 0}),
        call("DrawPrimitive", {D3DPT_LINESTRIP, 0, 0}),
    };
    EXPECT_EQ(calls({"SetRenderState", "DrawPrimitive", "DrawIndexedPrimitive"}), expected);
}

TEST_F(Cache, PixelShadersAreDeletedAtStop)
{
    d3d8::DeviceProfile p = d3d8::shadersProfile();
    // The profile is read when the engine opens, so it has to be closed and opened again for the
    // new one to take effect.
    RwEngineStop();
    RwEngineClose();
    useProfile(p);
    startGameMode();
    // The smallest token stream: a version followed by the end token.
    static const RwUInt32 tokens[] = {D3DPS_VERSION(1, 0), D3DPS_END()};
    RwUInt32 handle = 0;
    if (!RwD3D8CreatePixelShader(tokens, &handle))
        GTEST_SKIP() << "the device makes no pixel shaders yet";
    EXPECT_NE(handle, 0u);
    ASSERT_TRUE(RwEngineStop());
    // The stop writes zero through the address given at creation, so the variable must still exist
    // at that point.
    EXPECT_EQ(handle, 0u);
}

TEST_F(Cache, ResetMakesEveryCachedValueUnknown)
{
    RwD3D8SetVertexShader(0x142);
    D3DLIGHT8 light = spotLight();
    RwD3D8SetLight(0, &light);
    EXPECT_EQ(RwD3D8ResetCacheGetD3DDevice(), RwD3D8Device.device);
    EXPECT_EQ(_rwD3D8LightCount(), 0);
    // The same values as before, yet both must be sent again, because after the reset the cache
    // can't assume what the device holds.
    RwD3D8SetVertexShader(0x142);
    RwD3D8SetLight(0, &light);
    EXPECT_EQ(count("SetVertexShader"), 2);
    EXPECT_EQ(count("SetLight"), 2);
}

TEST_F(Cache, FormatChecksAskTheAdapter)
{
    EXPECT_TRUE(RwD3D8CheckTextureFormat(D3DFMT_A8R8G8B8));
    EXPECT_FALSE(RwD3D8CheckTextureFormat(D3DFMT_P8));
    EXPECT_TRUE(RwD3D8CheckDepthStencilFormat(D3DFMT_D24S8));
    EXPECT_FALSE(RwD3D8CheckDepthStencilFormat(D3DFMT_D32));
    EXPECT_TRUE(RwD3D8CheckRenderTargetFormat(D3DFMT_A8R8G8B8));
    EXPECT_FALSE(RwD3D8CheckRenderTargetFormat(D3DFMT_A4R4G4B4));
    // The same format passes as an ordinary texture above, so the answer depends on the use as
    // well as on the format.
    EXPECT_FALSE(RwD3D8CheckCubeTextureFormat(D3DFMT_A8R8G8B8));
    EXPECT_EQ(RwD3D8GetCaps()->MaxTextureWidth, 2048u);
}

namespace
{
// The frustum of the cube [-1, 1]^3.
RwCamera cubeCamera()
{
    RwCamera camera;
    std::memset(&camera, 0, sizeof(camera));
    const RwV3d normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
    {
        RwFrustumPlane& p = camera.frustumPlanes[i];
        // The normals point outwards, so a point is inside a plane when its dot product with the
        // normal is at most the distance of 1.
        p.normal = normals[i];
        p.distance = 1.0f;
        // The three flags record the sign of the normal's components; zero counts as positive.
        p.closestX = p.normal.x >= 0.0f;
        p.closestY = p.normal.y >= 0.0f;
        p.closestZ = p.normal.z >= 0.0f;
    }
    return camera;
}
} // namespace

TEST(FrustumTests, VolumesTouchingAPlaneFromInsideAreInside)
{
    const RwCamera camera = cubeCamera();
    struct SphereCase
    {
        RwBoundingSphere sphere;
        RwBool inside;
    };
    // A sphere is inside when centre distance plus radius is at most 1 for all six planes. At x =
    // 0.5 a radius of 0.6 reaches 1.1 and fails, while at z = -0.5 a radius of 0.5 just touches
    // and passes.
    const SphereCase spheres[] = {
        {{{0, 0, 0}, 1.0f}, 1},     {{{0, 0, 0}, 0.5f}, 1},    {{{0.5f, 0, 0}, 0.6f}, 0},
        {{{0, 0, -0.5f}, 0.5f}, 1}, {{{0, 3.0f, 0}, 0.1f}, 0},
    };
    for (const SphereCase& c : spheres)
        EXPECT_EQ(RwD3D8CameraIsSphereFullyInsideFrustum(&camera, &c.sphere), c.inside)
            << c.sphere.center.x << " " << c.sphere.center.y << " " << c.sphere.center.z << " "
            << c.sphere.radius;

    struct BoxCase
    {
        RwBBox box;
        RwBool inside;
    };
    // The upper corner comes first. The last box fails on its lower corner alone: y = -1.5 lies
    // beyond the plane at -1 although the upper corner is inside.
    const BoxCase boxes[] = {
        {{{1, 1, 1}, {-1, -1, -1}}, 1},
        {{{1, 0.5f, 0.5f}, {0, 0, 0}}, 1},
        {{{1.01f, 0.5f, 0.5f}, {0, 0, 0}}, 0},
        {{{0.5f, 0.5f, 0.5f}, {0, -1.5f, 0}}, 0},
    };
    for (const BoxCase& c : boxes)
        EXPECT_EQ(RwD3D8CameraIsBBoxFullyInsideFrustum(&camera, &c.box), c.inside);
}
