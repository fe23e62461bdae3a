/*
 * Exercises immediate-mode 3D drawing on the same kind of recording device, from buffer creation
 * to the pixels of a finished frame. A batch is opened with RwIm3DTransform(), drawn one or more
 * times with the render calls, and closed with RwIm3DEnd(). The tests follow each draw to the
 * device: vertices are uploaded in a shorter format chosen by the batch flags, and indices either
 * go to an index buffer or are used to expand the vertices. When a lock fails, the draw is made
 * from the caller's own memory instead.
 */
#include "engine/core/rwcamera.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwim3d.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8camera.h"
#include "engine/d3d8/rwd3d8im2d.h"
#include "engine/d3d8/rwd3d8im3d.h"
#include "driverfixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

namespace rwd3d8im3d_test {

namespace
{
// Owns the matrix, rasters and camera frame a test creates, so that they are released even if an
// ASSERT ends the test early.
class Im3D : public DriverTest
{
protected:
    void TearDown() override
    {
        if (matrix_ != nullptr) RwMatrixDestroy(matrix_);
        // Newest first, so that a raster made from another one would go before it.
        for (auto r = rasters_.rbegin(); r != rasters_.rend(); ++r)
            RwRasterDestroy(*r);
        rasters_.clear();
        if (camera_.object.object.parent != nullptr) RwFrameDestroy(RwCameraGetFrame(&camera_));
        DriverTest::TearDown();
    }

    void start(d3d8::DeviceProfile profile = d3d8::mainProfile())
    {
        useProfile(std::move(profile));
        open();
        ASSERT_TRUE(RwEngineStart());
    }

    // The driver's live state, read again on each call, so that a check made after a draw, stop or
    // reset sees the current values.
    static const RwD3D8Im3DState& state() { return *_rwD3D8Im3DGetState(); }

    // n vertices with distinct positions, colours and texture coordinates.
    static std::vector<RwIm3DVertex> vertices(std::size_t n)
    {
        std::vector<RwIm3DVertex> v(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto f = static_cast<RwReal>(i);
            // Position, normal, colour and two texture coordinates make nine 4-byte fields, or 36
            // bytes. The steps of 0.5, 0.25 and 0.125 are exact in binary, so vertices can be
            // compared bit for bit.
            v[i] = RwIm3DVertex{{f, f + 0.5f, 2.0f},
                                {0.0f, 0.0f, 1.0f},
                                0xff000000u | static_cast<RwUInt32>(i),
                                f * 0.25f,
                                1.0f - f * 0.125f};
        }
        return v;
    }

    std::vector<std::string> draws()
    {
        return calls(
            {"DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"});
    }

    // The vertices of the last upload as the device holds them.
    static std::vector<float> uploaded(RwUInt32 count, RwUInt32 stride)
    {
        BYTE* data = nullptr;
        // Four bytes to a float: 3 vertices at stride 24 make 18 floats.
        std::vector<float> out(count * stride / 4);
        // baseVertexIndex is where the last upload begins, counted in vertices, so this reads only
        // that upload and must run before another draw moves it. A failed lock gives an empty
        // vector, which sameBits() then rejects by its size.
        if (state().vertexBuffer->Lock(state().baseVertexIndex * stride, count * stride, &data,
                                       D3DLOCK_READONLY) != D3D_OK)
            return {};
        std::memcpy(out.data(), data, out.size() * 4);
        state().vertexBuffer->Unlock();
        return out;
    }

    // The batch vertices as the device should hold them.
    static std::vector<float> shrunk(const std::vector<RwIm3DVertex>& v,
                                     const std::vector<RwImVertexIndex>& order, bool textured)
    {
        // Leaves out the normal, which turns the caller's 36 bytes into 16, or 24 with texture
        // coordinates. The order argument repeats or skips vertices just as expanding by indices
        // would.
        std::vector<float> out;
        for (RwImVertexIndex i : order)
        {
            float colour = 0.0f;
            // Copies the colour's bits unchanged into a float so that it can share the array; a
            // conversion would change them.
            std::memcpy(&colour, &v[i].color, 4);
            out.insert(out.end(), {v[i].objVertex.x, v[i].objVertex.y, v[i].objVertex.z, colour});
            if (textured) out.insert(out.end(), {v[i].u, v[i].v});
        }
        return out;
    }

    static bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
    {
        // Compares bytes rather than floats, since colour bits read as a float may form a NaN,
        // which is never equal to itself.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
    }

    // The order 0, 1, 2 and so on, for uploads that keep the caller's vertex order. Indices are 16
    // bits wide, so n must not exceed 65536.
    static std::vector<RwImVertexIndex> sequence(std::size_t n)
    {
        std::vector<RwImVertexIndex> out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<RwImVertexIndex>(i);
        return out;
    }

    RwRaster* raster(RwInt32 w, RwInt32 h, RwInt32 flags)
    {
        RwRaster* r = RwRasterCreate(w, h, 0, flags);
        EXPECT_NE(r, nullptr);
        if (r != nullptr) rasters_.push_back(r);
        return r;
    }

    // A 640x480 perspective camera at the origin looking along +z.
    RwCamera* camera()
    {
        // Needs a started engine, because it creates a frame and two rasters. The rasters are
        // registered through raster(), while the frame is reached only through camera_, so call
        // this once per test.
        camera_ = RwCamera{};
        camera_.object.object.type = 4;
        camera_.object.object.parent = RwFrameCreate();
        camera_.projectionType = rwPERSPECTIVE;
        camera_.beginUpdate = RwCameraBeginUpdateDefault;
        camera_.endUpdate = RwCameraEndUpdateDefault;
        camera_.viewWindow = {0.5f, 0.375f};
        camera_.recipViewWindow = {2.0f, 1.0f / 0.375f};
        camera_.nearPlane = 0.05f;
        camera_.farPlane = 100.0f;
        camera_.frameBuffer = raster(640, 480, rwRASTERTYPECAMERA);
        // Unlike the 2D tests, these get a z buffer matching the frame buffer's size.
        camera_.zBuffer = raster(640, 480, rwRASTERTYPEZBUFFER);
        return &camera_;
    }

    RwCamera camera_ = {};
    // Stays null unless a test creates a matrix; TearDown() checks for that before destroying it.
    RwMatrix* matrix_ = nullptr;
    std::vector<RwRaster*> rasters_;
};

// The index buffer ------------------------------------------------------------------

struct PoolCase
{
    const char* name;
    bool hardwareTnL;
    // Expected last argument of the creation call; the type is wide enough to go into the argument
    // list beside the other numbers.
    unsigned long long pool;
};

class Im3DIndexBuffer : public Im3D, public ::testing::WithParamInterface<PoolCase>
{
};

// Looks for one creation call with the exact size and pool among all index buffers made at start,
// so the 2D module's buffer doesn't disturb the count.
TEST_P(Im3DIndexBuffer, MadeWhenTheModuleOpensInThePoolTheProcessingNeeds)
{
    start(GetParam().hardwareTnL ? d3d8::mainProfile() : d3d8::noHardwareTnLProfile());
    const std::vector<std::string> created = calls({"CreateIndexBuffer"});
    // 0x1fffe bytes are 131070 / 2 = 65535 16-bit indices, the limit behind the wrap test further
    // down.
    EXPECT_EQ(
        std::count(created.begin(), created.end(),
                   call("CreateIndexBuffer", {0x1fffe, 0x208, D3DFMT_INDEX16, GetParam().pool})),
        1);
    EXPECT_NE(state().indexBuffer, nullptr);
    // Stopping must also clear the pointer, so that nothing is left pointing at a buffer of the
    // old device.
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(state().indexBuffer, nullptr);
}

// Hardware processing expects the index buffer in the default pool, software processing in system
// memory.
INSTANTIATE_TEST_SUITE_P(Profiles, Im3DIndexBuffer,
                         ::testing::Values(PoolCase{"hardware", true, D3DPOOL_DEFAULT},
                                           PoolCase{"software", false, D3DPOOL_SYSTEMMEM}),
                         [](const auto& info) { return std::string(info.param.name); });

// Loses the device and lets the next camera update bring it back. Both modules must give up their
// default-pool index buffers before the reset and create them again after it.
TEST_F(Im3D, IndexBuffersComeBackAfterADeviceReset)
{
    start();
    RwCamera* c = camera();
    d3d8::injectDeviceLost(RwD3D8Device.device, 0);
    recorder()->clear();
    // The reset is refused while a default-pool buffer is alive.
    ASSERT_NE(RwCameraBeginUpdate(c), nullptr);
    // Exactly one reset: a second would mean that the first was refused.
    EXPECT_EQ(recorder()->count("Reset"), 1);
    const std::vector<std::string> created = calls({"CreateIndexBuffer"});
    // The whole list is compared, so the order counts too: the 2D module's buffer comes back
    // first, then the 3D one.
    EXPECT_EQ(created, (std::vector<std::string>{
                           call("CreateIndexBuffer", {20000, 0x228, D3DFMT_INDEX16, 0}),
                           call("CreateIndexBuffer", {0x1fffe, 0x208, D3DFMT_INDEX16, 0})}));
    ASSERT_NE(state().indexBuffer, nullptr);
    ASSERT_NE(_rwD3D8Im2DGetState()->indexBuffer, nullptr);

    // Six indices over four vertices go through the index buffer, so this draw shows that the
    // recreated buffer accepts data and not just that its pointer is set.
    std::vector<RwIm3DVertex> v = vertices(4);
    std::vector<RwImVertexIndex> six = {0, 1, 2, 2, 1, 3};
    ASSERT_NE(RwIm3DTransform(v.data(), 4, nullptr, 0), nullptr);
    recorder()->clear();
    EXPECT_TRUE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, six.data(), 6));
    EXPECT_EQ(draws(), std::vector<std::string>{
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2})});
    RwIm3DEnd();
    RwCameraEndUpdate(c);
}

// Batch flags ----------------------------------------------------------------------------

struct FlagsCase
{
    // What is passed to RwIm3DTransform(); the other fields are the results expected from it.
    // Across the cases, bit 0x01 goes with the 24-byte textured format, 0x02 turns vertex alpha
    // off and 0x04 turns clipping off.
    RwUInt32 flags;
    RwUInt32 fvf;
    RwUInt32 stride;
    RwBool vertexAlpha;
    DWORD clipping;
};

class Im3DFlags : public Im3D, public ::testing::WithParamInterface<FlagsCase>
{
};

TEST_P(Im3DFlags, ChooseTheUploadFormatVertexAlphaAndClipping)
{
    const FlagsCase& c = GetParam();
    start();
    std::vector<RwIm3DVertex> v = vertices(3);
    ASSERT_NE(RwIm3DTransform(v.data(), 3, nullptr, c.flags), nullptr);
    // Cleared after the transform, so the format and stream calls counted below have to come from
    // the render call itself.
    recorder()->clear();
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_EQ(draws(), std::vector<std::string>{call("DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 1})});
    EXPECT_EQ(calls({"SetVertexShader"}),
              std::vector<std::string>{call("SetVertexShader", {c.fvf})});
    const std::vector<std::string> streams = calls({"SetStreamSource"});
    ASSERT_EQ(streams.size(), 1u);
    // Matches only the stride at the end of the call, because the buffer's address isn't known in
    // advance.
    EXPECT_NE(streams[0].find(", " + std::to_string(c.stride) + ")"), std::string::npos)
        << streams[0];
    EXPECT_EQ(RwD3D8GetVertexAlphaEnable(), c.vertexAlpha);
    DWORD value = 0;
    RwD3D8GetRenderState(D3DRS_CLIPPING, &value);
    EXPECT_EQ(value, c.clipping);
    RwD3D8GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, 0u);
    // A stride of 24 means that texture coordinates were uploaded, so it also tells shrunk()
    // whether to expect them.
    EXPECT_TRUE(sameBits(uploaded(3, c.stride), shrunk(v, {0, 1, 2}, c.stride == 24)));
    RwIm3DEnd();
}

// The game's flags (the transform adds 0x18) and the opaque bit alone.
INSTANTIATE_TEST_SUITE_P(Flags, Im3DFlags,
                         ::testing::Values(FlagsCase{0x09, 0x142, 24, 1, 1},
                                           FlagsCase{0x18, 0x42, 16, 1, 1},
                                           FlagsCase{0x19, 0x142, 24, 1, 1},
                                           FlagsCase{0x1c, 0x42, 16, 1, 0},
                                           FlagsCase{0x02, 0x42, 16, 0, 1}));

TEST_F(Im3D, ABatchWithoutVerticesDrawsNothing)
{
    start();
    std::vector<RwIm3DVertex> v = vertices(1);
    // Passes a valid pointer with a count of zero, so only the count can make the batch empty.
    // Drawing it still answers true: an empty batch is not an error.
    ASSERT_NE(RwIm3DTransform(v.data(), 0, nullptr, 0), nullptr);
    recorder()->clear();
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_TRUE(draws().empty());
    RwIm3DEnd();
}

// 65536 is the most vertices a 16-bit index can reach, yet the count itself no longer fits in 16
// bits. A narrowed count would become zero and draw nothing.
TEST_F(Im3D, AFullBatchOf65536VerticesIsDrawnWhole)
{
    start();
    std::vector<RwIm3DVertex> v = vertices(65536);
    ASSERT_NE(RwIm3DTransform(v.data(), 65536, nullptr, 0), nullptr);
    recorder()->clear();
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    // Nine indices that include 65535, the highest one possible. The plain draw before it makes
    // 65536 / 3 = 21845 triangles and leaves one vertex over.
    std::vector<RwImVertexIndex> last = {65533, 65534, 65535, 0, 1, 2, 3, 4, 5};
    EXPECT_TRUE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, last.data(), 9));
    EXPECT_EQ(draws(), (std::vector<std::string>{
                           call("DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 21845}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 65536, 0, 3})}));
    RwIm3DEnd();
}

// Indexed draws ---------------------------------------------------------------------

struct IndexedCase
{
    const char* name;
    RwPrimitiveType type;
    std::size_t numVertices;
    std::vector<RwImVertexIndex> indices;
    std::string draw;
    RwUInt32 drawn; // indices the device was given: after rounding
    bool throughIndices;
};

class Im3DIndexed : public Im3D, public ::testing::WithParamInterface<IndexedCase>
{
};

// As in the 2D tests, the draw either stores indices or expands vertices, but here the uploaded
// format is shorter than the caller's, so the result is compared with shrunk().
TEST_P(Im3DIndexed, DrawThroughTheIndexBufferOrExpandTheVertices)
{
    const IndexedCase& c = GetParam();
    start();
    std::vector<RwIm3DVertex> v = vertices(c.numVertices);
    std::vector<RwImVertexIndex> indices = c.indices;
    ASSERT_NE(RwIm3DTransform(v.data(), static_cast<RwUInt32>(v.size()), nullptr, 0), nullptr);
    recorder()->clear();
    EXPECT_TRUE(
        RwIm3DRenderIndexedPrimitive(c.type, indices.data(), static_cast<RwInt32>(indices.size())));
    EXPECT_EQ(draws(), std::vector<std::string>{c.draw});
    if (c.throughIndices)
    {
        // Advances by the rounded count, unlike the 2D position: seven triangle indices leave it
        // at 6.
        EXPECT_EQ(state().indexPosition, c.drawn);
        // The complete batch is uploaded in its own order, whether or not every vertex is named by
        // an index.
        EXPECT_TRUE(sameBits(uploaded(static_cast<RwUInt32>(v.size()), 16),
                             shrunk(v, sequence(v.size()), false)));
        BYTE* data = nullptr;
        ASSERT_EQ(state().indexBuffer->Lock(0, c.drawn * 2, &data, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(data, indices.data(), c.drawn * 2), 0);
        state().indexBuffer->Unlock();
    }
    else
    {
        EXPECT_EQ(state().indexPosition, 0u);
        EXPECT_EQ(recorder()->count("SetIndices"), 0);
        // Cut to the rounded count, because leftover indices are dropped before expanding and
        // their vertices are never uploaded.
        const std::vector<RwImVertexIndex> order(indices.begin(), indices.begin() + c.drawn);
        EXPECT_TRUE(sameBits(uploaded(c.drawn, 16), shrunk(v, order, false)));
    }
    RwIm3DEnd();
}

// More indices than vertices use the index buffer, as with 6 over 4, while 7 over 9 is expanded.
// Nine over 12 still goes through the buffer, so here the number of indices matters as well as its
// relation to the vertices.
INSTANTIATE_TEST_SUITE_P(
    Cases, Im3DIndexed,
    ::testing::Values(
        IndexedCase{"sixOverFour",
                    rwPRIMTYPETRILIST,
                    4,
                    {0, 1, 2, 2, 1, 3},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}),
                    6,
                    true},
        IndexedCase{"threeOverFour",
                    rwPRIMTYPETRILIST,
                    4,
                    {3, 0, 2},
                    DriverTest::call("DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 1}),
                    3,
                    false},
        IndexedCase{"sevenTriangleIndicesExpandSix",
                    rwPRIMTYPETRILIST,
                    9,
                    {8, 7, 6, 5, 4, 3, 2},
                    DriverTest::call("DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 2}),
                    6,
                    false},
        IndexedCase{"sevenTriangleIndicesIndexSix",
                    rwPRIMTYPETRILIST,
                    4,
                    {0, 1, 2, 2, 1, 3, 0},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}),
                    6,
                    true},
        IndexedCase{"fiveLineIndicesExpandFour",
                    rwPRIMTYPELINELIST,
                    6,
                    {5, 0, 4, 1, 3},
                    DriverTest::call("DrawPrimitive", {D3DPT_LINELIST, 0, 2}),
                    4,
                    false},
        IndexedCase{"fiveLineIndicesIndexFour",
                    rwPRIMTYPELINELIST,
                    3,
                    {0, 1, 1, 2, 0},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_LINELIST, 0, 3, 0, 2}),
                    4,
                    true},
        IndexedCase{"nineIndicesUseTheBuffer",
                    rwPRIMTYPETRILIST,
                    12,
                    {0, 1, 2, 3, 4, 5, 6, 7, 8},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 12, 0, 3}),
                    9,
                    true},
        IndexedCase{"strip",
                    rwPRIMTYPETRISTRIP,
                    3,
                    {0, 1, 2, 0},
                    DriverTest::call("DrawIndexedPrimitive", {D3DPT_TRIANGLESTRIP, 0, 3, 0, 2}),
                    4,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Im3D, IndexPositionsAppendAndWrapWhenTheBufferIsFull)
{
    start();
    std::vector<RwIm3DVertex> v = vertices(4);
    std::vector<RwImVertexIndex> six = {0, 1, 2, 2, 1, 3};
    std::vector<RwImVertexIndex> other = {3, 2, 1, 0, 3, 2};
    // Fits in the 65535-index buffer only from the start, and divides by three: 65526 / 3 = 21842
    // triangles.
    std::vector<RwImVertexIndex> many(65526);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<RwImVertexIndex>(i % 4);
    // A single transform serves all five draws below, yet each draw uploads the four vertices
    // again, which is why the bases grow by 4.
    ASSERT_NE(RwIm3DTransform(v.data(), 4, nullptr, 0), nullptr);
    recorder()->clear();
    auto draw = [](std::vector<RwImVertexIndex>& x)
    {
        return RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, x.data(),
                                            static_cast<RwInt32>(x.size()));
    };
    ASSERT_TRUE(draw(six));
    ASSERT_TRUE(draw(six));
    ASSERT_TRUE(draw(many));  // 12 + 65526 do not fit
    ASSERT_TRUE(draw(six));   // 65526 + 6 do
    ASSERT_TRUE(draw(other)); // 65532 + 6 do not
    EXPECT_EQ(draws(), (std::vector<std::string>{
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 6, 2}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 21842}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 65526, 2}),
                           call("DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 4, 0, 2})}));
    // Each draw's 16-byte vertices follow the last in the dynamic buffer.
    const std::vector<std::string> bases = calls({"SetIndices"});
    ASSERT_EQ(bases.size(), 5u);
    for (std::size_t i = 0; i < bases.size(); ++i)
        EXPECT_NE(bases[i].find(", " + std::to_string(4 * i) + ")"), std::string::npos) << bases[i];
    BYTE* data = nullptr;
    // After the wrap the last six indices occupy the first 12 bytes. Their order differs from that
    // of the earlier draws, so old contents can't pass for them.
    ASSERT_EQ(state().indexBuffer->Lock(0, 12, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(data, other.data(), 12), 0);
    state().indexBuffer->Unlock();
    EXPECT_EQ(state().indexPosition, 6u);
    RwIm3DEnd();
}

// Drawing from the caller's memory ------------------------------------------------------

struct FallbackCase
{
    const char* name;
    std::vector<RwImVertexIndex> indices; // none: not indexed
    std::string prefix;                   // of the one draw expected
};

class Im3DFallback : public Im3D, public ::testing::WithParamInterface<FallbackCase>
{
};

// A lock failure must not lose the draw: the call still answers true and passes the caller's
// arrays straight to the device.
TEST_P(Im3DFallback, AFailedLockDrawsTheCallersVertices)
{
    start();
    std::vector<RwIm3DVertex> v = vertices(4);
    std::vector<RwImVertexIndex> indices = GetParam().indices;
    ASSERT_NE(RwIm3DTransform(v.data(), 4, nullptr, rwIM3D_VERTEXUV), nullptr);
    recorder()->clear();
    // Armed after the transform, so the failure hits the first lock made by the render call.
    d3d8::faultPlan().failLocks = 1;
    EXPECT_TRUE(indices.empty()
                    ? RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP)
                    : RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRISTRIP, indices.data(),
                                                   static_cast<RwInt32>(indices.size())));
    const std::vector<std::string> d = draws();
    ASSERT_EQ(d.size(), 1u);
    // Only the start of the call is compared with fixed text, since the arguments after it include
    // memory addresses.
    EXPECT_EQ(d[0].compare(0, GetParam().prefix.size(), GetParam().prefix), 0) << d[0];
    // The caller's own array, at its own stride.
    const std::string tail =
        ", " + std::to_string(reinterpret_cast<std::uintptr_t>(v.data())) + ", 36)";
    // The last two arguments must be the address of the test's own array and the full 36-byte
    // stride, which shows that no copy was drawn.
    EXPECT_EQ(d[0].substr(d[0].size() - tail.size()), tail) << d[0];
    // Vertices from the caller's memory still contain the normal, so the format must differ from
    // the one used for uploads. Only the last format call is checked, as it is the one in force
    // for the draw.
    EXPECT_EQ(calls({"SetVertexShader"}).back(), call("SetVertexShader", {0x152}));
    RwIm3DEnd();
}

// A strip of n points makes n - 2 triangles: 4 vertices give 2, 3 indices give 1 and 6 indices
// give 4. The short index list is not expanded here; it is drawn with its indices like the longer
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Im3DFallback,
    ::testing::Values(FallbackCase{"notIndexed", {}, "DrawPrimitiveUP(5, 2, "},
                      FallbackCase{"expanded", {3, 2, 1}, "DrawIndexedPrimitiveUP(5, 0, 4, 1, "},
                      FallbackCase{"throughTheIndexBuffer",
                                   {0, 1, 2, 3, 2, 1},
                                   "DrawIndexedPrimitiveUP(5, 0, 4, 4, "}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the pipeline nodes directly with a hand-made batch, so the range check is tested in the
// submit node itself and not in the render functions ahead of it.
TEST_F(Im3D, TheSubmitNodeRefusesIndicesOutsideTheBatch)
{
    start();
    std::vector<RwIm3DVertex> v = vertices(3);
    struct Case
    {
        std::vector<RwImVertexIndex> indices;
    };
    // With three vertices, index 3 is the first one out of range. The second case hides 65535 at
    // the very end of nine indices, so checking only the first few would miss it.
    const Case cases[] = {{{0, 1, 3}}, {{0, 1, 2, 2, 1, 0, 0, 1, 65535}}};
    for (const Case& c : cases)
    {
        std::vector<RwImVertexIndex> indices = c.indices;
        RwIm3DBatch batch = {};
        batch.numVertices = 3;
        batch.vertices = v.data();
        batch.stride = sizeof(RwIm3DVertex);
        batch.flags = 0x18;
        batch.primType = rwPRIMTYPETRILIST;
        batch.indices = indices.data();
        batch.numIndices = static_cast<RwUInt32>(indices.size());
        RwPipelineNodeParam param = {&batch, nullptr};
        RwError none = {};
        // Reads any error left from before, so that the code read after the submit belongs to this
        // case.
        RwErrorGet(&none);
        recorder()->clear();
        // Instancing must succeed first, so that the refusal is clearly the submit node's.
        ASSERT_EQ(RwD3D8Im3DInstanceNode(nullptr, &param), 1);
        EXPECT_EQ(RwD3D8Im3DSubmitNode(nullptr, &param), 0);
        EXPECT_TRUE(draws().empty());
        RwError error = {};
        RwErrorGet(&error);
        EXPECT_EQ(error.errorCode, rwERRIM3DBADINDEX);
        RwD3D8Im3DInstanceNode(nullptr, nullptr);
    }
}

// A whole frame ------------------------------------------------------------------------

// Where a world point lands on the screen under the current view and
// projection.
void project(const RwV3d& world, float* x, float* y)
{
    // Works from the matrices currently set on the device, so it has to be called between the
    // camera's begin and end of update.
    D3DMATRIX view = {};
    D3DMATRIX projection = {};
    RwD3D8GetTransform(D3DTS_VIEW, &view);
    RwD3D8GetTransform(D3DTS_PROJECTION, &projection);
    const float p[4] = {world.x, world.y, world.z, 1.0f};
    float eye[4] = {};
    float clip[4] = {};
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 4; ++r)
            eye[k] += p[r] * view.m[r][k];
    // Points are row vectors multiplied from the left, first by the view and then by the
    // projection. After the divide by clip[3], -1 to 1 spans the 640x480 screen, with y turned
    // over because screen rows count downwards: a y of 0.5 lands on row 120.
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 4; ++r)
            clip[k] += eye[r] * projection.m[r][k];
    *x = (1.0f + clip[0] / clip[3]) * 0.5f * 640.0f;
    *y = (1.0f - clip[1] / clip[3]) * 0.5f * 480.0f;
}

// Gives the expected result of source-alpha blending, one colour channel at a time, with an opaque
// alpha byte. Adding 127 rounds to nearest: 255 over 40 at alpha 128 gives (32640 + 5080 + 127) /
// 255 = 148.
std::uint32_t blend(std::uint32_t src, std::uint32_t dst, unsigned alpha)
{
    std::uint32_t out = 0xff000000u;
    for (int shift = 0; shift < 24; shift += 8)
    {
        const unsigned s = (src >> shift) & 0xff;
        const unsigned d = (dst >> shift) & 0xff;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

// Channels of two colours differ by at most one.
bool near(std::uint32_t a, std::uint32_t b)
{
    // Runs through all four bytes, alpha included. The tolerance of one absorbs different rounding
    // between blend() and the device.
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int x = static_cast<int>((a >> shift) & 0xff);
        const int y = static_cast<int>((b >> shift) & 0xff);
        if (std::abs(x - y) > 1) return false;
    }
    return true;
}

std::string hex(std::uint32_t c)
{
    // Eight hex digits and the terminator need 9 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%08x", c);
    return text;
}

// Draws a 2D sprite and a 3D triangle in the same camera update, so it also checks that the state
// one leaves behind doesn't spoil the other.
TEST_F(Im3D, AFrameOfAClearASpriteAndATriangle)
{
    start();
    RwCamera* c = camera();
    RwDevice& device = RwEngineInstancePtr->dOpenDevice;

    // A 2x2 texture: red, green above blue, yellow.
    const std::uint32_t texels[2][2] = {{0xffff0000u, 0xff00ff00u}, {0xff0000ffu, 0xffffff00u}};
    RwRaster* texture = raster(2, 2, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwUInt8* pixels = RwRasterLock(texture, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // Copied row by row, because the raster's stride may be larger than the 8 bytes of a two-texel
    // row.
    for (int y = 0; y < 2; ++y)
        std::memcpy(pixels + y * texture->stride, texels[y], 8);
    RwRasterUnlock(texture);

    // The same colour as clear below, written as the alpha, red, green, blue word that the frame
    // returns.
    const std::uint32_t background = 0xff283c50u;
    RwColorRGBA clear = {0x28, 0x3c, 0x50, 0xff};
    ASSERT_NE(RwCameraClear(c, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(c), nullptr);

    // The sprite: one textured strip over (100, 100)-(164, 164), half
    // transparent through its vertex alpha, point sampled.
    const unsigned alpha = 0x80;
    // White with alpha 0x80, so the vertex colour leaves the texel's colour alone and adds only
    // the transparency.
    const RwUInt32 colour = (alpha << 24) | 0xffffffu;
    RwIm2DVertex sprite[4] = {{100.0f, 100.0f, 0.0f, 1.0f, colour, 0.0f, 0.0f},
                              {100.0f, 164.0f, 0.0f, 1.0f, colour, 0.0f, 1.0f},
                              {164.0f, 100.0f, 0.0f, 1.0f, colour, 1.0f, 0.0f},
                              {164.0f, 164.0f, 0.0f, 1.0f, colour, 1.0f, 1.0f}};
    ASSERT_TRUE(device.renderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(1)));
    ASSERT_TRUE(device.renderStateSet(rwRENDERSTATETEXTURERASTER, texture));
    ASSERT_TRUE(device.renderStateSet(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void*>(1)));
    ASSERT_TRUE(device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, sprite, 4));

    // The triangle: opaque, one colour, in the plane z = 0 moved to z = 5.
    ASSERT_TRUE(device.renderStateSet(rwRENDERSTATETEXTURERASTER, nullptr));
    ASSERT_TRUE(device.renderStateSet(rwRENDERSTATECULLMODE, reinterpret_cast<void*>(1)));
    const RwUInt32 green = 0xff20c040u;
    RwIm3DVertex triangle[3] = {{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, green, 0.0f, 0.0f},
                                {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, green, 0.0f, 0.0f},
                                {{0.0f, -0.75f, 0.0f}, {0.0f, 0.0f, -1.0f}, green, 0.0f, 0.0f}};
    // Stored in the fixture at once, so that TearDown() frees it even if one of the assertions
    // below fails.
    matrix_ = RwMatrixCreate();
    const RwV3d offset = {0.0f, 0.0f, 5.0f};
    RwMatrixTranslate(matrix_, &offset, rwCOMBINEREPLACE);
    ASSERT_NE(RwIm3DTransform(triangle, 3, matrix_, rwIM3D_ALLOPAQUE), nullptr);
    ASSERT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    RwIm3DEnd();
    // Projected before RwCameraEndUpdate(), while this camera's view and projection are still set.
    // The z of 5 repeats the matrix's translation by hand, since project() expects world
    // positions.
    float corner[3][2] = {};
    for (int i = 0; i < 3; ++i)
    {
        const RwV3d p = {triangle[i].objVertex.x, triangle[i].objVertex.y, 5.0f};
        project(p, &corner[i][0], &corner[i][1]);
    }
    RwCameraEndUpdate(c);
    ASSERT_NE(RwCameraShowRaster(c, &window_, 0), nullptr);
    const d3d8::Frame* f = d3d8::lastFrame(RwD3D8Device.device);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->width, 640u);

    // The cleared frame around both.
    for (auto [x, y] :
         {std::pair{0u, 0u}, {639u, 479u}, {99u, 120u}, {164u, 120u}, {120u, 99u}, {120u, 164u}})
        EXPECT_EQ(f->at(x, y), background) << x << "," << y;
    // Each quarter of the sprite shows its texel, blended half over the clear
    // colour.
    for (auto [x, y, tx, ty] : {std::tuple{110u, 110u, 0, 0},
                                {150u, 110u, 1, 0},
                                {110u, 150u, 0, 1},
                                {150u, 150u, 1, 1},
                                {100u, 100u, 0, 0},
                                {163u, 163u, 1, 1}})
    {
        // The sprite is 64 pixels wide over two texels, so pixels 100 to 131 show the first and
        // 132 to 163 the second. Points 100 and 163 are its outermost pixels, while 99 and 164
        // were checked as background above.
        const std::uint32_t expected = blend(texels[ty][tx], background, alpha);
        EXPECT_TRUE(near(f->at(x, y), expected))
            << x << "," << y << ": " << hex(f->at(x, y)) << " for " << hex(expected);
    }
    // The triangle covers points inside its projected corners, and not
    // points just outside them.
    ASSERT_LT(std::fabs(corner[0][0] - 320.0f), 1.0f); // it is on screen at all
    // a, b and 1 - a - b weight the three corners. With all three positive the point lies inside:
    // 0.6 and 0.2 leave 0.2 for the last corner. The colour must match exactly, as nothing is
    // blended.
    for (auto [a, b] : {std::pair{0.6f, 0.2f}, {0.2f, 0.6f}, {0.2f, 0.2f}, {0.34f, 0.33f}})
    {
        const float x = a * corner[0][0] + b * corner[1][0] + (1 - a - b) * corner[2][0];
        const float y = a * corner[0][1] + b * corner[1][1] + (1 - a - b) * corner[2][1];
        EXPECT_EQ(f->at(static_cast<UINT>(x), static_cast<UINT>(y)), green) << x << "," << y;
    }
    // Each pair makes two of the weights -0.05 and the third 1.1, which puts the point just beyond
    // one corner, so all three corners are tested from outside.
    for (auto [a, b] : {std::pair{1.1f, -0.05f}, {-0.05f, 1.1f}, {-0.05f, -0.05f}})
    {
        const float x = a * corner[0][0] + b * corner[1][0] + (1 - a - b) * corner[2][0];
        const float y = a * corner[0][1] + b * corner[1][1] + (1 - a - b) * corner[2][1];
        EXPECT_EQ(f->at(static_cast<UINT>(x), static_cast<UINT>(y)), background) << x << "," << y;
    }
}
} // namespace
}  // namespace rwd3d8im3d_test
