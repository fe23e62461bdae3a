// Particle batches: member flags and layout, the instanced vertices of every
// position form, quads in chunks and point sprites on the software device,
// and an emitter drawn into a headless frame.
#include "prtfixture.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwraster.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "platform/d3d8/d3d8device.h"
#include "tests/engine/d3d8/driverfixture.h"
#include "tests/support/viewcamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace prt;

// Each input goes through the normaliser once. The pairs show the rules: position is added unless
// the matrix is there, the matrix drops position, size, rotation and its own constant bit, and a
// per-particle member beats its constant. A constant's bit is the member's bit shifted left by 12,
// so 0x20 pairs with 0x20000. The separate-array bit 0x10000000 is added only when the record bit
// 0x20000000 is not set.
TEST(ParticleBatchFlags, Normalisation)
{
    struct Case
    {
        RwUInt32 in, out;
    };
    const Case cases[] = {
        {0x2, 0x1 | 0x2 | 0x10000000},                       // position always, separate arrays
        {0x8 | 0x1 | 0x4, 0x8 | 0x10000000},                 // the matrix replaces them
        {0x20 | 0x20000 | 0x40 | 0x40000, 0x1 | 0x20 | 0x40 | 0x10000000},
        {0x80 | 0x80000 | 0x100 | 0x100000, 0x1 | 0x80 | 0x100 | 0x10000000},
        {0x8 | 0x8000 | 0x20, 0x8 | 0x10000000},
        {0x4000 | 0x20000000, 0x1 | 0x4000 | 0x20000000},   // records kept, constants kept
    };
    // The input is printed in hex on failure, so the failing row can be found from the message
    // alone.
    for (const Case& c : cases)
        EXPECT_EQ(RwParticleBatchNormaliseFlags(c.in), c.out) << std::hex << c.in;
}

class BatchLayout : public ParticleEngine
{
};

// The same four members are laid out both ways, and their addresses are compared relative to the
// position member, which comes first in both layouts.
TEST_F(BatchLayout, SeparateArraysAndRecords)
{
    RwAtomic* separate = RwParticleBatchCreate(10, 0x1 | 0x2 | 0x4 | 0x20, 0);
    RwAtomic* records = RwParticleBatchCreate(10, 0x1 | 0x2 | 0x4 | 0x20 | 0x20000000, 0);
    ASSERT_TRUE(separate && records);
    // Member order: position, size, colour, rotation.
    struct Expect
    {
        RwUInt32 bit;
        std::size_t separateOffset;
        RwInt32 separateStride;
        std::size_t recordOffset;
    };
    // With 10 particles the separate arrays follow each other without gaps: 10 x 12 = 120 for
    // size, 120 + 10 x 8 = 200 for colour, 200 + 10 x 4 = 240 for rotation. In a record the
    // offsets are the running sizes 12, 12 + 8 = 20 and 20 + 4 = 24, and the stride is 28 for
    // every member.
    const Expect expected[] = {{0x1, 0, 12, 0}, {0x4, 120, 8, 12}, {0x2, 200, 4, 20}, {0x20, 240, 4, 24}};
    RwParticleMemberLock base{}, rbase{};
    ASSERT_TRUE(RwParticleBatchLockMember(separate, &base, 0x1, 0));
    ASSERT_TRUE(RwParticleBatchLockMember(records, &rbase, 0x1, 0));
    // Only the start of the data is held to 16 bytes. The arrays after it are packed, so size at
    // offset 120 is aligned to no more than 8.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base.data) % 16, 0u);
    for (const Expect& e : expected)
    {
        RwParticleMemberLock s{}, r{};
        ASSERT_TRUE(RwParticleBatchLockMember(separate, &s, e.bit, 0));
        ASSERT_TRUE(RwParticleBatchLockMember(records, &r, e.bit, 0));
        EXPECT_EQ(static_cast<RwUInt8*>(s.data) - static_cast<RwUInt8*>(base.data),
                  static_cast<std::ptrdiff_t>(e.separateOffset));
        EXPECT_EQ(s.stride, e.separateStride);
        EXPECT_EQ(static_cast<RwUInt8*>(r.data) - static_cast<RwUInt8*>(rbase.data),
                  static_cast<std::ptrdiff_t>(e.recordOffset));
        EXPECT_EQ(r.stride, 28);
    }
    const RwParticleBatchProperties* p = RwParticleBatchGetProperties(records);
    EXPECT_EQ(p->memberCount, 4);
    EXPECT_EQ(p->recordStride, 28);
    // A record stride of 0 is how separate arrays are told from records, where it is 28.
    EXPECT_EQ(RwParticleBatchGetProperties(separate)->recordStride, 0);
    // A member the batch lacks: 0 and a null pointer.
    RwParticleMemberLock none{reinterpret_cast<void*>(1), 5};
    // The lock structure starts with a junk pointer and stride, so the null and the 0 checked
    // below must have been written by the refused lock.
    EXPECT_FALSE(RwParticleBatchLockMember(separate, &none, 0x8, rwPRTLOCKWRITE));
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.stride, 0);
    // Write locks join the changed flags at unlock.
    RwParticleBatch* batch = RwParticleBatchGet(separate);
    // Flags left from creation are cleared first, so that what is found after the unlock comes
    // from these locks alone.
    batch->changedFlags = 0;
    RwParticleMemberLock lock;
    RwParticleBatchLockMember(separate, &lock, 0x2, rwPRTLOCKWRITE);
    RwParticleBatchLockMember(separate, &lock, 0x4, 0);
    // The second lock asked for no write access, so its member 0x4 is not recorded. Locks add up
    // until one unlock closes them all.
    EXPECT_EQ(batch->lockedFlags, 0x2u | rwPRTLOCKWRITE);
    RwParticleBatchUnlock(separate);
    EXPECT_EQ(batch->changedFlags, 0x2u | rwPRTLOCKWRITE);
    EXPECT_EQ(batch->lockedFlags, 0u);
    // Defaults of the constants and the creation-time blends.
    EXPECT_EQ(p->size.x, 1.0f);
    EXPECT_EQ(p->color.alpha, 255);
    EXPECT_EQ(p->texCoords[3], 1.0f);
    EXPECT_TRUE(RwParticleBatchAtomicHasBatch(separate));
    // The properties pointer read above belongs to the records batch, so those checks have to come
    // before the two destroys.
    EXPECT_TRUE(RwParticleBatchDestroy(separate));
    EXPECT_TRUE(RwParticleBatchDestroy(records));
}

// The engine on the software device with the particle plugins and a camera
// at the origin looking along +z.
class BatchDevice : public DriverTest, public ViewCamera
{
protected:
    // The plugins are registered here, before any engine start, because they add data to engine
    // objects and that must be settled before the first one is created. The start itself is left
    // to each test, since the tests differ in device profile.
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwParticleBatchPluginRegister());
        ASSERT_TRUE(RwParticleSystemPluginRegister());
    }

    // The profile must be chosen before the game mode starts on it. A failed ASSERT leaves only
    // the function it stands in, so each step is wrapped here and callers wrap start in the same
    // way.
    void start(const d3d8::DeviceProfile& profile)
    {
        useProfile(profile);
        ASSERT_NO_FATAL_FAILURE(startGameMode());
        ASSERT_NO_FATAL_FAILURE(makeViewCamera(100.0f));
    }

    // The camera goes first, while the engine that made it is still running.
    void TearDown() override
    {
        destroyViewCamera();
        DriverTest::TearDown();
    }

    // Renders an atomic over a cleared camera.
    void render(RwAtomic* atomic)
    {
        RwColorRGBA black = {0, 0, 0, 255};
        // The recorder is emptied before each frame, so the call lists a test reads afterwards
        // belong to the latest render only.
        recorder()->clear();
        ASSERT_NE(RwCameraClear(camera_, &black, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
        ASSERT_NE(RwCameraBeginUpdate(camera_), nullptr);
        // The result is not checked here, because one test renders with failing vertex-buffer
        // locks and looks at the recorded calls instead.
        RwAtomicRender(atomic);
        RwCameraEndUpdate(camera_);
    }

    // Reads the camera's colour raster into a packed 640 x 480 array. Alpha is masked off, so
    // callers compare plain 0xRRGGBB values.
    std::vector<RwUInt32> pixels()
    {
        std::vector<RwUInt32> out(640 * 480);
        auto* p = reinterpret_cast<RwUInt32*>(RwRasterLock(colour_, 0, rwRASTERLOCKREAD));
        EXPECT_NE(p, nullptr);
        // A function that returns a value cannot use ASSERT. A failed lock is reported by the
        // EXPECT above and gives an all-black frame.
        if (p == nullptr) return out;
        // Rows are stepped by the raster's stride in 32-bit words, which may be more than 640,
        // while the output has no padding.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                out[y * 640 + x] = p[y * (colour_->stride / 4) + x] & 0xffffffu;
        RwRasterUnlock(colour_);
        return out;
    }
};

// What the instancing stages wrote, caught in the end stage.
std::vector<float> captured;
// The stage that captureEnd replaced. It sits at namespace scope, as does the capture, because a
// stage is handed nothing but the instance. It must be set before the hook is installed.
RwParticleStage originalEnd = nullptr;
void captureEnd(RwParticleInstance* in)
{
    // Each call replaces the last capture. If there are no vertices the array stays empty, and the
    // size check in the test then fails instead of reading old data.
    captured.clear();
    if (in->vertices != nullptr)
    {
        // The size is particles x vertices per particle x vertex stride. One quad of 24-byte
        // vertices gives 1 x 4 x 24 = 96 bytes, or 24 floats.
        const std::size_t bytes = std::size_t(in->count) * in->perParticle * in->vertexStride;
        captured.resize(bytes / 4);
        std::memcpy(captured.data(), in->vertices, bytes);
    }
    // The real end stage runs last, after the copy has been taken, so the frame is still finished
    // and drawn as usual.
    originalEnd(in);
}

// One particle at (1, 2, 3) is drawn for each position form, and its four vertices are compared
// with corners worked out by hand.
TEST_F(BatchDevice, QuadCornersOfEveryPositionForm)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::mainProfile()));
    struct Case
    {
        const char* what;
        RwUInt32 members;
        RwV2d pivot;
        // Corners run (-R, -U), (+R, -U), (+R, +U), (-R, +U) around the centre. For the 2 x 4 case
        // corner 0 is (1 + 1, 2 - 2, 3) = (2, 0, 3). Turned by pi/2, R becomes (0, -1, 0) and U
        // becomes (-1, 0, 0). The pivot moves the quad 0.5 along the turned R without scaling by
        // size, so its centre is (1, 1.5, 3).
        RwReal corners[4][3];
    };
    // Billboard axes from the camera: R = (-1, 0, 0), U = (0, 1, 0).
    const Case cases[] = {
        {"constant size 2 x 4", 0x1, {0, 0}, {{2, 0, 3}, {0, 0, 3}, {0, 4, 3}, {2, 4, 3}}},
        {"size 4 x 2, rotation pi/2, pivot (0.5, 0)", 0x1 | 0x4 | 0x20 | rwPRTPIVOT, {0.5f, 0},
         {{2, 3.5f, 3}, {2, -0.5f, 3}, {0, -0.5f, 3}, {0, 3.5f, 3}}},
        {"matrix right (2, 0, 0), up (0, 3, 0)", 0x8, {0, 0},
         {{2, 0.5f, 3}, {0, 0.5f, 3}, {0, 3.5f, 3}, {2, 3.5f, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Colour and a texture rectangle are added to every case, so all of them share one vertex
        // layout and the checks below can use fixed word offsets.
        RwAtomic* atomic = RwParticleBatchCreate(4, c.members | 0x2 | 0x80, 0);
        ASSERT_NE(atomic, nullptr);
        RwParticleBatch* batch = RwParticleBatchGet(atomic);
        // The constant size is set in every case but counts only in the first. The second has its
        // own size member, and the matrix form takes its extents from right and up alone: 2 wide
        // and 3 high.
        batch->properties.size = RwV2d{2, 4};
        batch->properties.pivot = c.pivot;
        RwParticleMemberLock m;
        const RwV3d p = {1, 2, 3};
        // The lock fails for a member the batch lacks, so these conditions pick the data each case
        // needs. The matrix case has no position member, and its point goes into the matrix
        // instead.
        if (RwParticleBatchLockMember(atomic, &m, 0x1, rwPRTLOCKWRITE)) std::memcpy(m.data, &p, 12);
        if (RwParticleBatchLockMember(atomic, &m, 0x4, rwPRTLOCKWRITE))
        {
            const RwReal size[2] = {4, 2};
            std::memcpy(m.data, size, 8);
        }
        if (RwParticleBatchLockMember(atomic, &m, 0x20, rwPRTLOCKWRITE))
        {
            const RwReal a = 1.5707964f;
            std::memcpy(m.data, &a, 4);
        }
        if (RwParticleBatchLockMember(atomic, &m, 0x8, rwPRTLOCKWRITE))
        {
            RwMatrix mx;
            // The identity fills the parts of the matrix that the lines below do not set.
            _rwMatrixSetIdentity(&mx);
            mx.right = RwV3d{2, 0, 0};
            mx.up = RwV3d{0, 3, 0};
            mx.pos = p;
            std::memcpy(m.data, &mx, sizeof(mx));
        }
        ASSERT_TRUE(RwParticleBatchLockMember(atomic, &m, 0x2, rwPRTLOCKWRITE));
        const RwUInt8 rgba[4] = {10, 20, 30, 40};
        std::memcpy(m.data, rgba, 4);
        ASSERT_TRUE(RwParticleBatchLockMember(atomic, &m, 0x80, rwPRTLOCKWRITE));
        const RwReal rect[4] = {0.1f, 0.2f, 0.3f, 0.4f}; // left, top, right, bottom
        std::memcpy(m.data, rect, 16);
        RwParticleBatchUnlock(atomic);
        // The caller states how many particles are live. Only 1 of the 4 allocated is, so the
        // capture must hold one quad.
        batch->activeParticles = 1;
        // The original stage is saved before the batch's pointer is overwritten, as captureEnd
        // calls on to it.
        originalEnd = batch->end;
        batch->end = captureEnd;
        render(atomic);
        // Position, colour, texture coordinates: 6 words a vertex.
        ASSERT_EQ(captured.size(), 24u);
        // Corner 0 takes left and bottom, corner 2 right and top, so the image stands upright
        // along U.
        const RwReal uv[4][2] = {{0.1f, 0.4f}, {0.3f, 0.4f}, {0.3f, 0.2f}, {0.1f, 0.2f}};
        for (int k = 0; k < 4; ++k)
        {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(captured[6 * k + i], c.corners[k][i], 1e-5f) << "corner " << k;
            RwUInt32 colour;
            // The colour is one packed word and is copied out by its bits. Bytes 10, 20, 30, 40
            // become alpha 0x28, red 0x0a, green 0x14, blue 0x1e.
            std::memcpy(&colour, &captured[6 * k + 3], 4);
            EXPECT_EQ(colour, 0x280a141eu);
            EXPECT_EQ(captured[6 * k + 4], uv[k][0]);
            EXPECT_EQ(captured[6 * k + 5], uv[k][1]);
        }
        RwAtomicDestroy(atomic);
    }
    // Two triangles a quad, from the shared index buffer: (4i, 4i+1, 4i+2),
    // (4i, 4i+2, 4i+3).
    const d3d8::DrawState* state = d3d8::drawState(RwD3D8Device.device);
    // The batches are gone by now but the index buffer is still bound. No draw used more than one
    // quad, yet the indices of the second are there too, so the buffer is filled ahead of need.
    ASSERT_NE(state->indices, nullptr);
    std::vector<RwUInt16> indices(12);
    std::memcpy(indices.data(), state->indices->storage.bytes.data(), 24);
    EXPECT_EQ(indices, (std::vector<RwUInt16>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

// 20000 quads need 80000 vertices, more than 16-bit indices can address. A chunk holds 16383
// quads, which is 65532 vertices and 32766 triangles. The 3617 left over make 14468 vertices and
// 7234 triangles.
TEST_F(BatchDevice, TwentyThousandQuadsDrawInTwoChunks)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::mainProfile()));
    RwAtomic* atomic = RwParticleBatchCreate(20000, 0x1, 0);
    ASSERT_NE(atomic, nullptr);
    RwParticleBatch* batch = RwParticleBatchGet(atomic);
    RwParticleMemberLock m;
    ASSERT_TRUE(RwParticleBatchLockMember(atomic, &m, 0x1, rwPRTLOCKWRITE));
    // All particles may share one point, because this test looks at the draw calls and not at the
    // picture.
    for (int i = 0; i < 20000; ++i)
    {
        const RwV3d p = {0, 0, 50};
        std::memcpy(static_cast<RwUInt8*>(m.data) + i * m.stride, &p, 12);
    }
    RwParticleBatchUnlock(atomic);
    // The caller's active count past the maximum is held at the maximum.
    batch->activeParticles = 25000;
    render(atomic);
    EXPECT_EQ(calls({"DrawIndexedPrimitive"}),
              (std::vector<std::string>{call("DrawIndexedPrimitive", {4, 0, 65532, 0, 32766}),
                                        call("DrawIndexedPrimitive", {4, 0, 14468, 0, 7234})}));
    // The limit is written back to the batch as well as applied to the draw.
    EXPECT_EQ(batch->activeParticles, 20000);
    // A failed vertex-buffer lock draws nothing.
    d3d8::faultPlan().failLocks = 100;
    render(atomic);
    // The fault is cleared straight after the render, so that later locks succeed again.
    d3d8::faultPlan().failLocks = 0;
    EXPECT_TRUE(calls({"DrawIndexedPrimitive"}).empty());
    RwAtomicDestroy(atomic);
}

// Sprites need three things together: a device profile that offers them, creation flag 1, and
// members a sprite can show. Per-particle rotation rules them out. Each refusal falls back to
// quads, which also shows in the vertex format.
TEST_F(BatchDevice, PointSpritesWhereTheDeviceAndTheMembersAllow)
{
    struct Case
    {
        const char* profile;
        RwUInt32 members;
        RwUInt32 flags;
        bool sprites;
        RwUInt32 fvf;
    };
    // A sprite vertex has no texture coordinates, and it carries a point size only when size is
    // per particle. Each quad format here ends in one texture coordinate set, even for a batch
    // without texture members.
    const Case cases[] = {
        {"pointsprites", 0x1 | 0x2, 1, true, D3DFVF_XYZ | D3DFVF_DIFFUSE},
        {"pointsprites", 0x1 | 0x2 | 0x4, 1, true, D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE},
        {"pointsprites", 0x1 | 0x80000, 1, true, D3DFVF_XYZ},
        {"pointsprites", 0x1 | 0x20, 1, false, D3DFVF_XYZ | D3DFVF_TEX1},
        {"pointsprites", 0x1 | 0x2, 0, false, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1},
        {"main", 0x1 | 0x2, 1, false, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.members));
        // The fixture has already run SetUp once, but the profile can change only before the
        // engine starts. Each case therefore takes the engine down and builds it again. The first
        // TearDown meets an engine that was never started, and the last case leaves one for the
        // fixture's own TearDown.
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(start(d3d8::profileByName(c.profile)));
        RwAtomic* atomic = RwParticleBatchCreate(3, c.members, c.flags);
        ASSERT_NE(atomic, nullptr);
        RwParticleBatch* batch = RwParticleBatchGet(atomic);
        // The choice between sprites and quads is made at creation, so it can be checked before
        // anything is drawn.
        EXPECT_EQ(batch->pointSprites != 0, c.sprites);
        EXPECT_EQ(batch->vertexFormat, c.fvf);
        RwParticleMemberLock m;
        ASSERT_TRUE(RwParticleBatchLockMember(atomic, &m, 0x1, rwPRTLOCKWRITE));
        for (int i = 0; i < 3; ++i)
        {
            const RwV3d p = {static_cast<RwReal>(i), 0, 20};
            std::memcpy(static_cast<RwUInt8*>(m.data) + i * m.stride, &p, 12);
        }
        // Colour and size are written only where the case has them. The constants set below serve
        // the other cases, with the same white and the same 3 x 3.
        if (RwParticleBatchLockMember(atomic, &m, 0x2, rwPRTLOCKWRITE))
            for (int i = 0; i < 3; ++i)
                std::memset(static_cast<RwUInt8*>(m.data) + i * m.stride, 255, 4);
        if (RwParticleBatchLockMember(atomic, &m, 0x4, rwPRTLOCKWRITE))
            for (int i = 0; i < 3; ++i)
            {
                const RwReal size[2] = {3, 3};
                std::memcpy(static_cast<RwUInt8*>(m.data) + i * m.stride, size, 8);
            }
        batch->properties.size = RwV2d{3, 3};
        batch->properties.color = RwColorRGBA{255, 255, 255, 255};
        batch->activeParticles = 3;
        render(atomic);
        if (c.sprites)
        {
            EXPECT_EQ(calls({"DrawPrimitive"}).size(), 1u);
            EXPECT_TRUE(calls({"DrawIndexedPrimitive"}).empty());
            const std::vector<std::string> states = calls({"SetRenderState"});
            // Looks for a state and value anywhere in the recorded list, so the order in which the
            // states are set is left free.
            auto has = [&](D3DRENDERSTATETYPE s, DWORD v)
            { return std::find(states.begin(), states.end(), rs(s, v)) != states.end(); };
            EXPECT_TRUE(has(D3DRS_POINTSPRITEENABLE, 1));
            EXPECT_TRUE(has(D3DRS_POINTSCALEENABLE, 1));
            // Direct3D takes float render states as the bits of the float in a DWORD, hence the
            // hex values.
            EXPECT_TRUE(has(D3DRS_POINTSIZE, 0x40400000)); // 3.0
            EXPECT_TRUE(has(D3DRS_POINTSIZE_MAX, 0x42800000)); // 64.0
            EXPECT_TRUE(has(D3DRS_POINTSCALE_C, 0x3f000000)); // 0.5
            // Switched off again for the next draw.
            RwUInt32 sprite = 1, scale = 1;
            // Both variables start at 1, so a 0 has to come from the query. If either state stayed
            // on, later draws of other things would inherit it.
            RwD3D8GetRenderState(D3DRS_POINTSPRITEENABLE, &sprite);
            RwD3D8GetRenderState(D3DRS_POINTSCALEENABLE, &scale);
            EXPECT_EQ(sprite, 0u);
            EXPECT_EQ(scale, 0u);
        }
        else
        {
            // Three quads fit one call: 3 x 4 = 12 vertices and 3 x 2 = 6 triangles.
            EXPECT_EQ(calls({"DrawIndexedPrimitive"}), (std::vector<std::string>{call(
                                                          "DrawIndexedPrimitive", {4, 0, 12, 0, 6})}));
        }
        // Something was drawn either way.
        int lit = 0;
        // Any pixel that is not black counts, because the clear colour is black and the particles
        // are white.
        for (RwUInt32 p : pixels())
            lit += p != 0;
        EXPECT_GT(lit, 0);
        RwAtomicDestroy(atomic);
    }
}

// An emitter from seed 1 after four updates, drawn into a headless frame,
// against the squares its particles' known positions give: every pixel well
// inside a square has the emitter's colour, every pixel well outside is
// black; pixels within a pixel of an edge are not judged.
TEST_F(BatchDevice, EmitterFrameMatchesTheParticlePositions)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::mainProfile()));
    // This emitter class has neither a colour nor a size range, so all particles share the one
    // colour and size set below. The pixel test depends on that.
    RwEmitterClass* ec = RwEmitterClassCreateStandard(0x01 | 0x20);
    RwParticleClass* pc = RwParticleClassCreateStandard(0x40);
    RwAtomic* atomic = RwAtomicCreateWithEmitter(ec, nullptr);
    // The class is dropped as soon as the emitter exists, and the emitter goes on using it, so it
    // needs a hold of its own. The particle class is treated the same way below.
    RwEmitterClassDestroy(ec);
    RwEmitter* e = RwAtomicGetEmitter(atomic);
    RwEmitterSetParticleClass(e, pc, 100);
    RwParticleClassDestroy(pc);
    RwFrame* emitterFrame = RwFrameCreate();
    RwAtomicSetFrame(atomic, emitterFrame);
    auto* std = prop<RwStdEmitter>(atomic, rwEMITTERPROPSTANDARD);
    std->maxParticles = 50;
    std->perEmission = 5;
    // With an interval of 0.5 and steps of 0.25, the four updates emit on the first and the third:
    // 2 x 5 = 10 particles.
    std->interval = 0.5f;
    std->lifetime = 10.0f;
    std->centre = RwV3d{0, 0, 10};
    // The box has no depth and the direction is straight up, so every particle stays at z = 10 and
    // each square is 640 x 0.5 / 10 = 32 pixels wide.
    std->box = RwV3d{2, 1.5f, 0};
    std->direction = RwV3d{0, 1, 0};
    std->speed = 1.0f;
    std->size = RwV2d{0.5f, 0.5f};
    std->color = RwColorRGBA{255, 128, 0, 255};
    auto* link = prop<RwEmitterBatchLink>(atomic, rwEMITTERPROPBATCHLINK);
    // One and zero make each quad replace what is beneath it, so overlapping squares still show
    // the exact colour. The blends are set before the first update, which is when the batch gets
    // made.
    link->srcBlend = D3DBLEND_ONE;
    link->destBlend = D3DBLEND_ZERO;
    for (int i = 0; i < 4; ++i)
    {
        RwReal dt = 0.25f;
        ASSERT_EQ(RwAtomicUpdateEmitters(atomic, &dt), atomic);
    }
    ASSERT_EQ(e->numParticles, 10);
    ASSERT_EQ(link->count, 10);
    render(atomic);
    const std::vector<RwUInt32> frame = pixels();

    // The squares: centre P, half-extent 0.25 along the billboard axes, seen
    // by a camera with view window 0.5 x 0.375 at 640 x 480 (screen x grows
    // toward world -x).
    RwParticleMemberLock m;
    // The positions come from the batch that was drawn, not from a second simulation, so this test
    // judges the drawing and not the random draws.
    ASSERT_TRUE(RwParticleBatchLockMember(link->atomic, &m, 0x1, 0));
    struct Square
    {
        float x0, y0, x1, y1;
    };
    std::vector<Square> squares;
    for (int i = 0; i < link->count; ++i)
    {
        RwV3d p;
        std::memcpy(&p, static_cast<RwUInt8*>(m.data) + i * m.stride, 12);
        // Half the view is 0.5 x z wide and 320 pixels across, which gives 640 / z pixels a unit.
        // At z = 10 a particle at x = 1 lands on 320 - 64 = 256. Vertically 240 / 0.375 gives the
        // same 640.
        auto sx = [&](float x) { return 320.0f - 640.0f * x / p.z; };
        auto sy = [&](float y) { return 240.0f - 640.0f * y / p.z; };
        // Both screen axes run against the world axes, so adding 0.25 gives the left and top
        // edges. A particle at (0, 0, 10) covers 304 to 336 across and 224 to 256 down.
        squares.push_back({sx(p.x + 0.25f), sy(p.y + 0.25f), sx(p.x - 0.25f), sy(p.y - 0.25f)});
    }
    int inside = 0, checked = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
        {
            bool in = false, near = false;
            for (const Square& s : squares)
            {
                // The one-pixel margin goes inwards for in and outwards for near, which leaves a
                // band along each edge unjudged. A pixel well inside one square counts as in even
                // on the edge of another, since both have the same colour.
                if (x > s.x0 + 1 && x < s.x1 - 1 && y > s.y0 + 1 && y < s.y1 - 1) in = true;
                if (x > s.x0 - 1 && x < s.x1 + 1 && y > s.y0 - 1 && y < s.y1 + 1) near = true;
            }
            if (in)
            {
                ++inside;
                // ASSERT stops at the first wrong pixel, where EXPECT could print a message for
                // each of thousands.
                ASSERT_EQ(frame[y * 640 + x], 0xff8000u) << x << "," << y;
            }
            else if (!near)
            {
                ++checked;
                ASSERT_EQ(frame[y * 640 + x], 0u) << x << "," << y;
            }
        }
    // These two floors keep the loop from passing with hardly anything compared, for instance if
    // the squares lay off the screen. Ten separate squares offer about 30 x 30 judged pixels each,
    // so 4000 leaves room for overlap.
    EXPECT_GT(inside, 10 * 20 * 20);
    EXPECT_GT(checked, 200000);
    destroyWithFrame(atomic);
}

// What the engine's source blend was while the atomic's own render ran.
std::vector<RwUInt32> blendsSeen;
// Stands in for the atomic's own render callback. It notes the blend in force at that moment and
// then draws as usual, because the state is put back before a test could read it from outside.
RwAtomic* recordBlendAndDraw(RwAtomic* atomic)
{
    RwUInt32 src = 0;
    RwD3D8GetEngineRenderState(rwRENDERSTATESRCBLEND, &src);
    blendsSeen.push_back(src);
    return RwAtomicDefaultRenderCallback(atomic);
}

// Covers the batch form that writes its quads into ordinary geometry and leaves the drawing to the
// atomic's own pipeline: the size limit, the vertices written, the hiding of inactive particles,
// and the blend around the draw.
TEST_F(BatchDevice, GeometryFormWritesTheQuadsIntoTheAtomicsGeometry)
{
    ASSERT_NO_FATAL_FAILURE(start(d3d8::mainProfile()));
    EXPECT_EQ(RwParticleBatchCreateWithCallbacks(rwPRTMAXGEOMETRYPARTICLES + 1, 0x1, 0,
                                                 RwParticleBatchGeometryCallbacks()),
              nullptr)
        << "more quads than 16-bit indices reach";

    RwAtomic* atomic = RwParticleBatchCreateWithCallbacks(
        3, rwPRTMEMBERPOSITION | rwPRTMEMBERCOLOR | rwPRTHIDEINACTIVE, 0,
        RwParticleBatchGeometryCallbacks());
    ASSERT_NE(atomic, nullptr);
    // The quads are drawn through the atomic's pipeline, which places geometry by the atomic's
    // frame. A new frame is the identity, so the vertices are already world positions.
    RwAtomicSetFrame(atomic, RwFrameCreate());
    RwParticleBatch* batch = RwParticleBatchGet(atomic);
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    // Geometry is sized for all three particles at creation, 3 x 4 vertices and 3 x 2 triangles,
    // whatever number is active later.
    ASSERT_EQ(geometry->numVertices, 12);
    ASSERT_EQ(geometry->numTriangles, 6);
    // Quad i: (4i, 4i+1, 4i+2) and (4i, 4i+2, 4i+3), facing the camera as the
    // quads of the dynamic form do.
    const RwTriangle& t4 = geometry->triangles[4];
    const RwTriangle& t5 = geometry->triangles[5];
    EXPECT_EQ((std::vector<int>{t4.vertIndex[0], t4.vertIndex[1], t4.vertIndex[2], t5.vertIndex[0],
                                t5.vertIndex[1], t5.vertIndex[2]}),
              (std::vector<int>{8, 9, 10, 8, 10, 11}));

    batch->properties.size = RwV2d{2, 4};
    RwParticleMemberLock m;
    ASSERT_TRUE(RwParticleBatchLockMember(atomic, &m, rwPRTMEMBERPOSITION, rwPRTLOCKWRITE));
    // The third particle gets an ordinary visible position, so the hidden values found later can
    // only come from its being inactive.
    const RwV3d positions[3] = {{1, 2, 3}, {-2, -2, 3}, {0, 0, 3}};
    for (int i = 0; i < 3; ++i)
        std::memcpy(static_cast<RwUInt8*>(m.data) + i * m.stride, &positions[i], 12);
    ASSERT_TRUE(RwParticleBatchLockMember(atomic, &m, rwPRTMEMBERCOLOR, rwPRTLOCKWRITE));
    const RwUInt8 rgba[4] = {200, 100, 50, 255};
    for (int i = 0; i < 3; ++i)
        std::memcpy(static_cast<RwUInt8*>(m.data) + i * m.stride, rgba, 4);
    RwParticleBatchUnlock(atomic);
    batch->activeParticles = 2;
    render(atomic);

    // Particle 0 at (1, 2, 3), 2 x 4 along R = (-1, 0, 0), U = (0, 1, 0);
    // the inactive third goes out of the way; texture coordinates keep the
    // full square when the batch has none.
    const RwMorphTarget& target = geometry->morphTargets[0];
    const RwReal corners[4][3] = {{2, 0, 3}, {0, 0, 3}, {0, 4, 3}, {2, 4, 3}};
    // Corner 0 has (0, 0) and corner 2 has (1, 1) here, unlike the dynamic form, where a texture
    // rectangle gives corner 0 its left and bottom.
    const RwTexCoords square[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(target.verts[k].x, corners[k][0], 1e-5f) << k;
        EXPECT_NEAR(target.verts[k].y, corners[k][1], 1e-5f) << k;
        EXPECT_NEAR(target.verts[k].z, corners[k][2], 1e-5f) << k;
        // Vertices 8 to 11 belong to particle 2, the first one past the active count of 2.
        EXPECT_EQ(target.verts[8 + k].x, rwPRTHIDDENPOSITION);
        EXPECT_EQ(target.verts[8 + k].z, rwPRTHIDDENPOSITION);
        EXPECT_EQ(target.normals[k].x, 1.0f);
        // Vertices 4 to 7 are particle 1, so the colours are checked on another quad than the
        // corners.
        const RwColorRGBA c = geometry->preLitColors[4 + k];
        EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue, c.alpha}),
                  (std::vector<int>{200, 100, 50, 255}));
        EXPECT_EQ(geometry->texCoords[0][k].u, square[k].u);
        EXPECT_EQ(geometry->texCoords[0][k].v, square[k].v);
    }
    // The atomic's own pipeline drew the two quads in their colour, under the
    // engine's usual culling.
    std::vector<RwUInt32> frame = pixels();
    // Particle 0 alone fills the top left quarter of the screen, so 1000 pixels is a low bar.
    // Quads wound the wrong way would be culled and give none.
    EXPECT_GT(std::count(frame.begin(), frame.end(), 0xc86432u), 1000);

    // One active: the second goes out of the way too.
    batch->activeParticles = 1;
    render(atomic);
    EXPECT_EQ(target.verts[4].y, rwPRTHIDDENPOSITION);

    // With the vertex-alpha switch the batch's blend holds while the atomic
    // draws, and the engine's comes back after.
    RwUInt32 before = 0;
    RwD3D8GetEngineRenderState(rwRENDERSTATESRCBLEND, &before);
    // The batch calls this callback for the draw itself, so replacing it shows the blend that the
    // geometry is really drawn with.
    batch->previousRender = recordBlendAndDraw;
    // The value is picked to differ from the engine's current one. If the two were equal, the test
    // could not tell a set blend from an untouched one.
    batch->properties.srcBlend = before == 2 ? 5 : 2;
    batch->properties.vertexAlpha = 1;
    blendsSeen.clear();
    render(atomic);
    // The second render runs with the switch off, and its entry in the list must be the engine's
    // own blend although the batch still names another.
    batch->properties.vertexAlpha = 0;
    render(atomic);
    EXPECT_EQ(blendsSeen, (std::vector<RwUInt32>{batch->properties.srcBlend, before}));
    RwUInt32 after = 0;
    RwD3D8GetEngineRenderState(rwRENDERSTATESRCBLEND, &after);
    EXPECT_EQ(after, before);
    destroyWithFrame(atomic);
}

} // namespace
