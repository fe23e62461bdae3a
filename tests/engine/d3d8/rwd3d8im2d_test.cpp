/*
 * Exercises the driver's immediate-mode 2D drawing on a recording device and checks three things:
 * the device calls made, the bytes left in the vertex and index buffers, and the pixels of one
 * finished frame. A test usually picks a device profile through start(), clears the recorder so
 * that start-up calls don't count, draws, and then compares draws() and state() with what it
 * expects. The profile decides the path: without hardware vertex processing and with enough
 * texture memory the driver keeps a vertex buffer of its own, otherwise vertices go through shared
 * dynamic buffers. Write positions count vertices and indices, not bytes, and start at zero after
 * each engine start.
 */
#include "engine/core/rwcamera.h"
#include "engine/core/rwcolor.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8raster.h"
#include "driverfixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rwd3d8im2d_test {

namespace
{
// Expected usage argument of both the own vertex buffer and the index buffer. Creation calls are
// compared as whole strings, so a single changed bit makes the expected call count drop to zero.
constexpr unsigned long long usage2D = 0x228;

// Holds on to the rasters and the camera frame a test makes, so that TearDown() releases them even
// when an ASSERT leaves the test early.
class Im2D : public DriverTest
{
protected:
    void TearDown() override
    {
        // Sub-rasters before their parents.
        for (auto r = rasters_.rbegin(); r != rasters_.rend(); ++r)
            RwRasterDestroy(*r);
        rasters_.clear();
        // camera_ starts zeroed and only camera() sets the parent, so a null parent means that no
        // frame was made and there is nothing to destroy.
        if (camera_.object.object.parent != nullptr) RwFrameDestroy(RwCameraGetFrame(&camera_));
        DriverTest::TearDown();
    }

    // Sets the profile before opening and starting, because the start is where the buffers are
    // created according to it. A failed ASSERT in here returns from this helper only, not from the
    // test that called it.
    void start(d3d8::DeviceProfile profile = d3d8::mainProfile())
    {
        useProfile(std::move(profile));
        open();
        ASSERT_TRUE(RwEngineStart());
    }

    // The driver's installed function table. Some tests draw through it and others call the
    // RwD3D8Im2D functions directly, so both ways in are covered.
    static RwDevice& device() { return RwEngineInstancePtr->dOpenDevice; }
    static const RwD3D8Im2DState& state() { return *_rwD3D8Im2DGetState(); }

    // Builds a vertex of seven 4-byte fields, which gives the 28-byte stride that the byte offsets
    // in this fixture rely on.
    static RwIm2DVertex vertex(RwReal x, RwReal y, RwUInt32 colour = 0xffffffffu)
    {
        return RwIm2DVertex{x, y, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    }

    // n vertices along a line, each with its own colour so that copies can be
    // told apart.
    static std::vector<RwIm2DVertex> vertices(std::size_t n)
    {
        std::vector<RwIm2DVertex> v(n);
        // The index goes into both x and the low colour bits: vertex 2 is at (2, 1) with colour
        // 0xff000002. That stays clear of the alpha byte for any n up to 2^24.
        for (std::size_t i = 0; i < n; ++i)
            v[i] = vertex(static_cast<RwReal>(i), 1.0f, 0xff000000u | static_cast<RwUInt32>(i));
        return v;
    }

    // The draw calls recorded since the last clear.
    std::vector<std::string> draws()
    {
        // The two UP variants are listed so that a draw taken from user memory shows up as a
        // mismatch instead of going unnoticed.
        return calls(
            {"DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"});
    }

    // Vertices as the own vertex buffer holds them from a vertex index on.
    static std::vector<RwIm2DVertex> ownBufferAt(RwUInt32 first, RwUInt32 count)
    {
        BYTE* data = nullptr;
        std::vector<RwIm2DVertex> out(count);
        IDirect3DVertexBuffer8* buffer = state().vertexBuffer;
        // Lock() takes bytes, so both arguments are scaled by the 28-byte stride: first 9360 and
        // count 2 lock 56 bytes at offset 262080. A failed lock gives an empty vector, which is
        // why callers assert the size before they index into it.
        if (buffer->Lock(first * 28, count * 28, &data, D3DLOCK_READONLY) != D3D_OK) return {};
        std::memcpy(out.data(), data, count * 28);
        buffer->Unlock();
        return out;
    }

    static bool same(const RwIm2DVertex& a, const RwIm2DVertex& b)
    {
        // A bitwise comparison is exact here, since the vertex is made of 4-byte fields with no
        // padding between them.
        return std::memcmp(&a, &b, sizeof a) == 0;
    }

    RwRaster* raster(RwInt32 w, RwInt32 h, RwInt32 flags)
    {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. A null raster is reported but not registered, so TearDown() never sees
        // it.
        EXPECT_NE(r, nullptr);
        if (r != nullptr) rasters_.push_back(r);
        return r;
    }

    // A camera over a frame-buffer raster, with no z buffer.
    RwCamera* camera(RwRaster* frameBuffer)
    {
        // Filled in by hand instead of by a create call. The new frame is owned by the fixture
        // through this one camera, so call this once per test; a second call would overwrite the
        // pointer to the first frame.
        camera_ = RwCamera{};
        camera_.object.object.type = 4;
        camera_.object.object.parent = RwFrameCreate();
        camera_.projectionType = rwPERSPECTIVE;
        camera_.beginUpdate = RwCameraBeginUpdateDefault;
        camera_.endUpdate = RwCameraEndUpdateDefault;
        camera_.viewWindow = {0.5f, 0.375f};
        // Must stay the reciprocal of viewWindow: 1 / 0.5 = 2 and 1 / 0.375. The window's 0.5 to
        // 0.375 ratio is the 4:3 of a 640x480 raster.
        camera_.recipViewWindow = {2.0f, 1.0f / 0.375f};
        camera_.nearPlane = 0.05f;
        camera_.farPlane = 10.0f;
        camera_.frameBuffer = frameBuffer;
        return &camera_;
    }

    RwCamera camera_ = {};
    // Kept in creation order. A sub-raster has to be created after its parent for the reverse walk
    // in TearDown() to destroy it first.
    std::vector<RwRaster*> rasters_;
};

// Buffers made at device start ------------------------------------------------------

struct StartCase
{
    // Becomes the last part of the test's name, so it has to be unique within the suite and free
    // of spaces and punctuation.
    const char* name;
    bool hardwareTnL;
    // In bytes: the cases use 64 << 20 = 67108864 and 8 << 20 = 8388608.
    UINT textureMemory;
    // The expected outcome, not an input to the profile.
    bool ownBuffer;
};

class Im2DStart : public Im2D, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(Im2DStart, OwnVertexBufferOnlyWithoutHardwareProcessingAndWithRoomToSpare)
{
    d3d8::DeviceProfile profile =
        GetParam().hardwareTnL ? d3d8::mainProfile() : d3d8::noHardwareTnLProfile();
    profile.textureMemory = GetParam().textureMemory;
    start(profile);
    // 0x40000 bytes hold 262144 / 28 = 9362 whole vertices, the limit the Im2DFull cases are built
    // around.
    const std::string ownBuffer = call("CreateVertexBuffer", {0x40000, usage2D, 0x144, 0});
    const std::vector<std::string> created = calls({"CreateVertexBuffer", "CreateIndexBuffer"});
    EXPECT_EQ(std::count(created.begin(), created.end(), ownBuffer), GetParam().ownBuffer ? 1 : 0);
    // 20000 bytes are 10000 16-bit indices. Unlike the own vertex buffer, this one is expected
    // exactly once in every profile.
    EXPECT_EQ(std::count(created.begin(), created.end(),
                         call("CreateIndexBuffer", {20000, usage2D, D3DFMT_INDEX16, 0})),
              1);
    EXPECT_EQ(state().ownVertexBuffer, GetParam().ownBuffer ? 1u : 0u);
    EXPECT_EQ(state().vertexBuffer != nullptr, GetParam().ownBuffer);
    EXPECT_NE(state().indexBuffer, nullptr);
}

// The last two cases differ only in memory, which separates that condition from the one on
// hardware processing. They show that 8 MB is too little and 64 MB enough, without fixing where
// the limit lies in between.
INSTANTIATE_TEST_SUITE_P(Profiles, Im2DStart,
                         ::testing::Values(StartCase{"hardware", true, 64u << 20, false},
                                           StartCase{"software", false, 64u << 20, true},
                                           StartCase{"softwareWith8MB", false, 8u << 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Im2D, TheDeviceModuleCountsItsOpens)
{
    // Taken before the start and compared relatively, so the test doesn't depend on the count
    // being zero when it begins.
    const RwInt32 before = _rwColorModuleOpenCount();
    start();
    EXPECT_EQ(_rwColorModuleOpenCount(), before + 1);
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(_rwColorModuleOpenCount(), before);
}

// Runs two starts on one opened engine: the first must fail and clean up after itself, the second
// must then succeed with only the own vertex buffer missing.
TEST_F(Im2D, FailedIndexBufferFailsStartButAMissingOwnBufferDoesNot)
{
    useProfile(d3d8::noHardwareTnLProfile());
    open();
    // The own vertex buffer and the index buffer are the first creations.
    d3d8::faultPlan().failCreations = 2;
    // The first failure costs the own vertex buffer, which the start tolerates; the second costs
    // the index buffer, which it does not. The device and both buffer pointers must read null
    // afterwards.
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(RwD3D8Device.device, nullptr);
    EXPECT_EQ(state().vertexBuffer, nullptr);
    EXPECT_EQ(state().indexBuffer, nullptr);

    // Now only the own vertex buffer fails. This relies on the failed start having used up both
    // earlier failures.
    d3d8::faultPlan().failCreations = 1;
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(state().ownVertexBuffer, 0u);
    ASSERT_NE(state().indexBuffer, nullptr);
    // Draws one line to show that the driver falls back to the dynamic buffers rather than merely
    // starting.
    std::vector<RwIm2DVertex> v = vertices(2);
    EXPECT_TRUE(RwD3D8Im2DRenderLine(v.data(), 2, 0, 1));
}

// Appending and discarding -------------------------------------------------------------

TEST_F(Im2D, LinesAppendToTheOwnBuffer)
{
    start(d3d8::noHardwareTnLProfile());
    std::vector<RwIm2DVertex> v = vertices(3);
    recorder()->clear();
    // Writes v[0] and v[2] to places 0 and 1; the next line writes v[2] and v[1] to places 2 and
    // 3. The shared end point is stored twice, since nothing is reused between lines.
    EXPECT_TRUE(RwD3D8Im2DRenderLine(v.data(), 3, 0, 2));
    EXPECT_TRUE(RwD3D8Im2DRenderLine(v.data(), 3, 2, 1));
    EXPECT_EQ(draws(), (std::vector<std::string>{call("DrawPrimitive", {D3DPT_LINELIST, 0, 1}),
                                                 call("DrawPrimitive", {D3DPT_LINELIST, 2, 1})}));
    const std::vector<RwIm2DVertex> held = ownBufferAt(0, 4);
    ASSERT_EQ(held.size(), 4u);
    EXPECT_TRUE(same(held[0], v[0]));
    EXPECT_TRUE(same(held[1], v[2]));
    EXPECT_TRUE(same(held[2], v[2]));
    EXPECT_TRUE(same(held[3], v[1]));
    EXPECT_EQ(state().vertexPosition, 4u);
    // Checked after ownBufferAt() has locked and unlocked the buffer, so it also expects that
    // reading back leaves no later entry in the log.
    EXPECT_EQ(recorder()->log().back(), call("DrawPrimitive", {D3DPT_LINELIST, 2, 1}));
    // Two draws but one format call: the second draw finds the format already set and doesn't send
    // it again.
    EXPECT_EQ(calls({"SetVertexShader"}),
              std::vector<std::string>{call("SetVertexShader", {0x144})});
}

struct FullCase
{
    RwUInt32 filled;    // vertices drawn before the line
    RwUInt32 lineStart; // where the line lands
};

class Im2DFull : public Im2D, public ::testing::WithParamInterface<FullCase>
{
};

// Checks both sides of the buffer's end. A line needs two free places; if they aren't there, it is
// written from vertex 0 and the position becomes 2 instead of growing past the end.
TEST_P(Im2DFull, ALineThatDoesNotFitDiscardsAndStartsAtZero)
{
    start(d3d8::noHardwareTnLProfile());
    std::vector<RwIm2DVertex> v = vertices(GetParam().filled);
    // A polyline accepts an odd vertex count, so a single draw can bring the position to exactly
    // 9361.
    ASSERT_TRUE(
        RwD3D8Im2DRenderPrimitive(rwPRIMTYPEPOLYLINE, v.data(), static_cast<RwInt32>(v.size())));
    ASSERT_EQ(state().vertexPosition, GetParam().filled);
    RwIm2DVertex line[2] = {vertex(5.0f, 6.0f, 0xff123456u), vertex(7.0f, 8.0f, 0xff654321u)};
    recorder()->clear();
    EXPECT_TRUE(RwD3D8Im2DRenderLine(line, 2, 0, 1));
    EXPECT_EQ(draws(), std::vector<std::string>{
                           call("DrawPrimitive", {D3DPT_LINELIST, GetParam().lineStart, 1})});
    const std::vector<RwIm2DVertex> held = ownBufferAt(GetParam().lineStart, 2);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_TRUE(same(held[0], line[0]));
    EXPECT_TRUE(same(held[1], line[1]));
    EXPECT_EQ(state().vertexPosition, GetParam().lineStart + 2);
}

// With room for 9362 vertices, 9360 + 2 fits exactly, 9361 + 2 is one too many, and 9362 is
// already full.
INSTANTIATE_TEST_SUITE_P(Positions, Im2DFull,
                         ::testing::Values(FullCase{9360, 9360}, FullCase{9361, 0},
                                           FullCase{9362, 0}));

TEST_F(Im2D, WithoutOwnBufferDrawsGoThroughTheDynamicBuffers)
{
    start();
    ASSERT_EQ(state().ownVertexBuffer, 0u);
    std::vector<RwIm2DVertex> v = vertices(4);
    recorder()->clear();
    // Picks three of the four vertices, so the triangle takes places 0 to 2. The strip then starts
    // at 3 and its four vertices bring the position to 7.
    EXPECT_TRUE(RwD3D8Im2DRenderTriangle(v.data(), 4, 3, 1, 0));
    EXPECT_TRUE(RwD3D8Im2DRenderPrimitive(rwPRIMTYPETRISTRIP, v.data(), 4));
    // The dynamic buffer appends the second draw after the first.
    EXPECT_EQ(draws(),
              (std::vector<std::string>{call("DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 1}),
                                        call("DrawPrimitive", {D3DPT_TRIANGLESTRIP, 3, 2})}));
    EXPECT_EQ(state().vertexPosition, 7u);
    // One stream call serves both draws, because buffer and stride stay the same. The check looks
    // only at the closing stride argument, as the buffer's address differs from run to run.
    const std::vector<std::string> streams = calls({"SetStreamSource"});
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_NE(streams[0].find(", 28)"), std::string::npos) << streams[0];
    // Clipping and lighting are off for screen-space vertices.
    DWORD value = 1;
    RwD3D8GetRenderState(D3DRS_CLIPPING, &value);
    EXPECT_EQ(value, 0u);
    RwD3D8GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, 0u);
}

// Indexed primitives ----------------------------------------------------------------

struct IndexedCase
{
    const char* name;
    RwPrimitiveType type;
    RwInt32 numVertices;
    std::vector<RwImVertexIndex> indices;
    std::string draw;    // the one draw expected
    bool throughIndices; // through the index buffer
};

class Im2DIndexed : public Im2D, public ::testing::WithParamInterface<IndexedCase>
{
};

// Covers both ways an indexed draw can go. With an index buffer the vertices are stored once in
// their own order; when expanded they are copied in index order and drawn without indices.
TEST_P(Im2DIndexed, DrawsThroughTheIndexBufferOrExpandsTheVertices)
{
    const IndexedCase& c = GetParam();
    start();
    std::vector<RwIm2DVertex> v = vertices(static_cast<std::size_t>(c.numVertices));
    std::vector<RwImVertexIndex> indices = c.indices;
    recorder()->clear();
    EXPECT_TRUE(device().im2DRenderIndexedPrimitive(c.type, v.data(), c.numVertices, indices.data(),
                                                    static_cast<RwInt32>(indices.size())));
    EXPECT_EQ(draws(), std::vector<std::string>{c.draw});
    const RwUInt32 k = static_cast<RwUInt32>(indices.size());
    if (c.throughIndices)
    {
        // The position advances by the count passed in, not the count drawn: seven triangle
        // indices draw two triangles but leave it at 7.
        EXPECT_EQ(state().indexPosition, k);
        EXPECT_EQ(state().vertexPosition, static_cast<RwUInt32>(c.numVertices));
        EXPECT_EQ(recorder()->count("SetIndices"), 1);
    }
    else
    {
        // The named vertices were written in index order.
        EXPECT_EQ(state().indexPosition, 0u);
        EXPECT_EQ(state().vertexPosition, k);
        EXPECT_EQ(recorder()->count("SetIndices"), 0);
        BYTE* data = nullptr;
        // Offset 0 is right because this is the first draw after the start. All k vertices are
        // checked, including a leftover one that no primitive uses.
        ASSERT_EQ(state().vertexBuffer->Lock(0, k * 28, &data, D3DLOCK_READONLY), D3D_OK);
        for (RwUInt32 i = 0; i < k; ++i)
            EXPECT_TRUE(same(reinterpret_cast<RwIm2DVertex*>(data)[i], v[indices[i]])) << i;
        state().vertexBuffer->Unlock();
    }
}

// In these cases the index buffer is used when there are more indices than vertices, as with 6
// over 4, and the vertices are expanded otherwise, as with 7 over 8. Leftover indices are dropped
// from the primitive count: 7 / 3 gives 2 triangles and 5 / 2 gives 2 lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, Im2DIndexed,
    ::testing::Values(
        IndexedCase{"sixOverFour",
                    rwPRIMTYPETRILIST,
                    4,
                    {0, 1, 2, 2, 1, 3},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}),
                    true},
        IndexedCase{"threeOverFour",
                    rwPRIMTYPETRILIST,
                    4,
                    {3, 1, 2},
                    DriverTest::call("DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 1}),
                    false},
        IndexedCase{"sevenTriangleIndicesDrawSix",
                    rwPRIMTYPETRILIST,
                    4,
                    {0, 1, 2, 2, 1, 3, 0},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}),
                    true},
        IndexedCase{"sevenExpandedDrawSix",
                    rwPRIMTYPETRILIST,
                    8,
                    {7, 6, 5, 4, 3, 2, 1},
                    DriverTest::call("DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 2}),
                    false},
        IndexedCase{"fiveLineIndicesDrawFour",
                    rwPRIMTYPELINELIST,
                    3,
                    {0, 1, 1, 2, 0},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_LINELIST, 0, 3, 0, 2}),
                    true},
        IndexedCase{"fiveExpandedLineIndicesDrawFour",
                    rwPRIMTYPELINELIST,
                    6,
                    {5, 0, 4, 1, 3},
                    DriverTest::call("DrawPrimitive", {D3DPT_LINELIST, 0, 2}),
                    false},
        IndexedCase{"fan",
                    rwPRIMTYPETRIFAN,
                    3,
                    {0, 1, 2, 0},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_TRIANGLEFAN, 0, 3, 0, 2}),
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Im2D, IndexPositionsAppendAndWrapWhenTheBufferIsFull)
{
    start();
    std::vector<RwIm2DVertex> v = vertices(4);
    std::vector<RwImVertexIndex> six = {0, 1, 2, 2, 1, 3};
    // Sized against the buffer's 10000 indices so that it fits only from the start, and divisible
    // by three: 9990 / 3 = 3330 triangles.
    std::vector<RwImVertexIndex> many(9990);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<RwImVertexIndex>(i % 4);
    std::vector<RwImVertexIndex> other = {3, 2, 1, 0, 3, 2};
    recorder()->clear();
    auto draw = [&](std::vector<RwImVertexIndex>& indices)
    {
        return RwD3D8Im2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, v.data(), 4, indices.data(),
                                                static_cast<RwInt32>(indices.size()));
    };
    ASSERT_TRUE(draw(six));
    ASSERT_TRUE(draw(six));
    ASSERT_TRUE(draw(many));  // 12 + 9990 do not fit: back to 0
    ASSERT_TRUE(draw(six));   // 9990 + 6 fit
    ASSERT_TRUE(draw(other)); // 9996 + 6 do not
    EXPECT_EQ(draws(), (std::vector<std::string>{
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 6, 2}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 3330}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 9990, 2}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2})}));
    // Each draw's vertices sit at the next free vertex of the dynamic buffer,
    // which the indices are based on.
    const std::vector<std::string> bases = calls({"SetIndices"});
    // Each draw stores its four vertices again, giving bases 0, 4, 8, 12 and 16. Going back to
    // index 0 doesn't reset the vertex position.
    ASSERT_EQ(bases.size(), 5u);
    for (std::size_t i = 0; i < bases.size(); ++i)
        EXPECT_NE(bases[i].find(", " + std::to_string(4 * i) + ")"), std::string::npos) << bases[i];
    BYTE* data = nullptr;
    // The last draw wrapped to 0, so its 6 indices are the first 12 bytes. They differ from what
    // the earlier draws put there, so stale contents would be noticed.
    ASSERT_EQ(state().indexBuffer->Lock(0, 12, &data, D3DLOCK_READONLY), D3D_OK);
    const auto* held = reinterpret_cast<const RwImVertexIndex*>(data);
    EXPECT_EQ((std::vector<RwImVertexIndex>(held, held + 6)), other);
    state().indexBuffer->Unlock();
    EXPECT_EQ(state().indexPosition, 6u);
}

struct RefusedCase
{
    const char* name;
    RwPrimitiveType type;
    RwInt32 numVertices;
    std::vector<RwImVertexIndex> indices;
};

class Im2DRefused : public Im2D, public ::testing::WithParamInterface<RefusedCase>
{
};

// A refused draw must leave both positions at zero as well as draw nothing, so that the next draw
// isn't displaced by it.
TEST_P(Im2DRefused, AnswersZeroAndDrawsNothing)
{
    const RefusedCase& c = GetParam();
    start(d3d8::noHardwareTnLProfile());
    // At least one vertex keeps the pointer valid in the case with no vertices, so that the
    // refusal has to come from the count.
    std::vector<RwIm2DVertex> v = vertices(static_cast<std::size_t>(std::max(c.numVertices, 1)));
    std::vector<RwImVertexIndex> indices = c.indices;
    recorder()->clear();
    EXPECT_FALSE(RwD3D8Im2DRenderIndexedPrimitive(c.type, v.data(), c.numVertices, indices.data(),
                                                  static_cast<RwInt32>(indices.size())));
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(state().vertexPosition, 0u);
    EXPECT_EQ(state().indexPosition, 0u);
}

// 10001 is one index more than the buffer holds. The two bad-index cases use 3 and 6 indices over
// 4 vertices, so the check is tested both when expanding and when going through the index buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, Im2DRefused,
    ::testing::Values(
        RefusedCase{"tooManyIndices", rwPRIMTYPETRILIST, 4, std::vector<RwImVertexIndex>(10001, 1)},
        RefusedCase{"indexPastTheVerticesWhenExpanding", rwPRIMTYPETRILIST, 4, {0, 1, 4}},
        RefusedCase{
            "indexPastTheVerticesThroughTheBuffer", rwPRIMTYPETRILIST, 4, {0, 1, 2, 2, 1, 9}},
        RefusedCase{"noIndices", rwPRIMTYPETRILIST, 4, {}},
        RefusedCase{"noVertices", rwPRIMTYPETRILIST, 0, {0}},
        RefusedCase{"unknownType", static_cast<RwPrimitiveType>(7), 4, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Im2D, LinesAndTrianglesRefuseVerticesOutsideTheArray)
{
    start();
    std::vector<RwIm2DVertex> v = vertices(3);
    recorder()->clear();
    // One below the range, one just past it, and 65537, which would turn into the valid index 1 if
    // it were cut to 16 bits before the check.
    const RwInt32 bad[] = {-1, 3, 65536 + 1};
    for (RwInt32 b : bad)
    {
        EXPECT_FALSE(RwD3D8Im2DRenderLine(v.data(), 3, 0, b)) << b;
        EXPECT_FALSE(RwD3D8Im2DRenderLine(v.data(), 3, b, 0)) << b;
        EXPECT_FALSE(RwD3D8Im2DRenderTriangle(v.data(), 3, b, 1, 2)) << b;
        EXPECT_FALSE(RwD3D8Im2DRenderTriangle(v.data(), 3, 0, b, 2)) << b;
        EXPECT_FALSE(RwD3D8Im2DRenderTriangle(v.data(), 3, 0, 1, b)) << b;
    }
    EXPECT_TRUE(draws().empty());
}

// Only the first lock fails. The same draw is then repeated to show that the failure isn't
// remembered.
TEST_F(Im2D, FailedLockAnswersZero)
{
    start(d3d8::noHardwareTnLProfile());
    std::vector<RwIm2DVertex> v = vertices(4);
    recorder()->clear();
    d3d8::faultPlan().failLocks = 1;
    EXPECT_FALSE(RwD3D8Im2DRenderPrimitive(rwPRIMTYPETRISTRIP, v.data(), 4));
    EXPECT_TRUE(draws().empty());
    EXPECT_TRUE(RwD3D8Im2DRenderPrimitive(rwPRIMTYPETRISTRIP, v.data(), 4));
}

// Drawing into a camera -------------------------------------------------------------

TEST_F(Im2D, ACameraInASubRasterShiftsTheVerticesByItsOffset)
{
    start();
    RwRaster* parent = raster(640, 480, rwRASTERTYPECAMERA);
    RwCamera* c = camera(parent);
    RwColorRGBA blue = {0, 0, 255, 255};
    // Paints the whole parent blue while it is still the frame buffer, so that any pixel the quad
    // wrongly touches or misses stands out.
    ASSERT_NE(RwCameraClear(c, &blue, rwCAMERACLEARCOLOR), nullptr);

    // Created empty and without storage of its own; the offset and size are filled in by hand
    // before RwD3D8RasterSubRaster() ties it to the parent.
    RwRaster* sub = raster(0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    sub->parent = parent;
    sub->nOffsetX = 16;
    sub->nOffsetY = 8;
    sub->width = 32;
    sub->height = 32;
    RwD3D8RasterSubRaster(sub, parent, 0);
    c->frameBuffer = sub;

    // The camera has no z buffer to test against.
    device().renderStateSet(rwRENDERSTATEZTESTENABLE, nullptr);
    ASSERT_NE(RwCameraBeginUpdate(c), nullptr);
    // A 4x4 square at the sub-raster's origin, wound the way that is not
    // culled.
    RwIm2DVertex quad[4] = {vertex(0.0f, 0.0f), vertex(0.0f, 4.0f), vertex(4.0f, 0.0f),
                            vertex(4.0f, 4.0f)};
    // The quad is given relative to the sub-raster, so the (16, 8) offset should move it to x 16
    // to 19 and y 8 to 11 of the parent.
    EXPECT_TRUE(device().im2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4));
    RwCameraEndUpdate(c);
    ASSERT_NE(RwCameraShowRaster(c, &window_, 0), nullptr);
    const d3d8::Frame* f = d3d8::lastFrame(RwD3D8Device.device);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->width, 640u);
    // Scans a margin of two pixels on every side of the square, so a shift of one pixel in any
    // direction fails.
    for (UINT y = 6; y < 14; ++y)
        for (UINT x = 14; x < 22; ++x)
        {
            const bool inside = x >= 16 && x < 20 && y >= 8 && y < 12;
            EXPECT_EQ(f->at(x, y), inside ? 0xffffffffu : 0xff0000ffu) << x << "," << y;
        }
}
} // namespace
}  // namespace rwd3d8im2d_test
