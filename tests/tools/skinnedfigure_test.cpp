// The builder's skinned figure read back from its file and drawn headless at
// a known pose of the walk: the vertices the frame draws are the ones worked
// out here from the figure's joints, keys, bind positions and weights.
#include "tools/databuilder/skinnedfigure.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwraster.h"
#include "engine/core/rwstream.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpclumpstream.h"
#include "engine/world/rpd3d8pipes.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enginesession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace skinnedfigure_test {

namespace
{
namespace fs = std::filesystem;
using namespace databuilder;

// Poses the figure twice, once through the engine and once with plain arithmetic in doubles, and
// compares the two vertex by vertex. The fixture writes the figure's file and reads it back into a
// clump; the test sets the walk's time, draws one frame and then locks the vertex buffer that the
// draw filled. The expected side uses the builder's joint tables with V3 and M, and takes only the
// bind vertices, weights and bone indices from the loaded geometry. The pose must be set before
// the draw, and the buffer and the screen read after it.
struct V3
{
    double x, y, z;
};

// Rows of a matrix as the engine keeps them: points are row vectors.
struct M
{
    V3 right, up, at, pos;
    // Turns a direction without moving it: the sum of the rows, each scaled by one component of v.
    V3 turn(V3 v) const
    {
        return {v.x * right.x + v.y * up.x + v.z * at.x, v.x * right.y + v.y * up.y + v.z * at.y,
                v.x * right.z + v.y * up.z + v.z * at.z};
    }
    // For points: the turn comes first, then the move, and toRootSpace undoes them in the opposite
    // order.
    V3 apply(V3 p) const
    {
        const V3 t = turn(p);
        return {t.x + pos.x, t.y + pos.y, t.z + pos.z};
    }
};

// The joints' world matrices at key k of the walk: each joint turned about x
// by its key's angle and moved by its offset, under its parent.
std::vector<M> jointsAtKey(int key)
{
    // Filled in joint order, and a child reads its parent's finished entry, so the table must list
    // each parent before its children.
    std::vector<M> world(figureJointCount);
    for (int j = 0; j < figureJointCount; ++j)
    {
        const double a = figureWalkAngles[j][key] * M_PI / 180.0;
        V3 offset = {figureJointOffsets[j][0], figureJointOffsets[j][1], figureJointOffsets[j][2]};
        if (j == 0) offset.y += figureWalkBob[key];
        // At 90 degrees the up row becomes +z and the at row -y.
        const M local = {
            {1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}, offset};
        const int parent = figureJointParents[j];
        if (parent < 0)
            world[j] = local;
        else
        {
            // The child's axes are only turned by the parent, but its offset is a point in the
            // parent's space, so that is moved as well.
            const M& p = world[parent];
            world[j] = {p.turn(local.right), p.turn(local.up), p.turn(local.at),
                        p.apply(local.pos)};
        }
    }
    return world;
}

// A point of the hips' space in the world, and back.
V3 toRootSpace(const M& root, V3 world)
{
    const V3 d = {world.x - root.pos.x, world.y - root.pos.y, world.z - root.pos.z};
    // The root's rows are orthonormal: its inverse turn is the transpose.
    return {d.x * root.right.x + d.y * root.right.y + d.z * root.right.z,
            d.x * root.up.x + d.y * root.up.y + d.z * root.up.z,
            d.x * root.at.x + d.y * root.at.y + d.z * root.at.z};
}

// The pointers stay null until their objects exist, so TearDown can clear up after a setup or a
// test that stopped halfway.
class SkinnedFigure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_NE(SharedEngine(error), nullptr) << error;
        dir_ = fs::temp_directory_path() / ("skinfigure_test_" + std::to_string(getpid()));
        ASSERT_TRUE(WriteSkinnedFigure(dir_, error)) << error;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(dir_ / skinnedFigureFile, bytes, error)) << error;
        // Only points at the bytes, so the vector must outlive the stream that reads through it.
        RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(s, nullptr);
        if (RwStreamFindChunk(s, rwID_CLUMP, nullptr, nullptr)) clump_ = RwClumpStreamRead(s);
        // Closed before the clump is checked, so a failed read does not leave the stream open.
        RwStreamClose(s, &memory);
        ASSERT_NE(clump_, nullptr);
    }

    void TearDown() override
    {
        if (clump_ != nullptr) RwClumpDestroy(clump_);
        if (walk_ != nullptr) RwAnimationDestroy(walk_);
        if (camera_ != nullptr)
        {
            // The rasters and the frame are reached through the camera, so the camera itself goes
            // last, after its frame has been taken off.
            RwRasterDestroy(RwCameraGetRaster(camera_));
            RwRasterDestroy(RwCameraGetZRaster(camera_));
            RwFrame* f = RwCameraGetFrame(camera_);
            RwCameraSetFrame(camera_, nullptr);
            RwFrameDestroy(f);
            RwCameraDestroy(camera_);
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    RwAtomic* firstAtomic()
    {
        RwAtomic* found = nullptr;
        RwClumpForAllAtomics(
            clump_,
            [](RwAtomic* a, void* data)
            {
                *static_cast<RwAtomic**>(data) = a;
                // Returning null stops the walk over the atomics, which keeps the first one found.
                // Without any atomic, found stays null.
                return static_cast<RwAtomic*>(nullptr);
            },
            &found);
        return found;
    }

    // A camera 6 units in front of the hips, looking at them along +z.
    void drawFrame(RwAtomic* atomic)
    {
        camera_ = RwCameraCreate();
        RwFrame* f = RwFrameCreate();
        const RwV3d at{figureJointOffsets[0][0], 0.5f, -6.0f};
        RwFrameTranslate(f, &at, rwCOMBINEREPLACE);
        RwCameraSetFrame(camera_, f);
        RwCameraSetRaster(camera_, RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA));
        RwCameraSetZRaster(camera_, RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER));
        // Has the 4:3 shape of the 640 by 480 raster, so the picture is not stretched. At 6 units
        // away it reaches 3 units to each side and 2.25 up and down.
        const RwV2d window{0.5f, 0.375f};
        RwCameraSetViewWindow(camera_, &window);
        RwCameraSetNearClip(camera_, 0.5f);
        RwCameraSetFarClip(camera_, 50.0f);
        RwColorRGBA clear{0, 0, 0, 255};
        // A fatal failure here leaves only this helper, which is why the test wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(RwCameraClear(camera_, &clear, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), nullptr);
        ASSERT_NE(RwCameraBeginUpdate(camera_), nullptr);
        EXPECT_NE(RwAtomicRender(atomic), nullptr);
        RwCameraEndUpdate(camera_);
    }

    fs::path dir_;
    RwClump* clump_ = nullptr;
    RwAnimation* walk_ = nullptr;
    RwCamera* camera_ = nullptr;
};

TEST_F(SkinnedFigure, FrameAtAKnownPoseDrawsTheWorkedOutVertices)
{
    RwAtomic* atomic = firstAtomic();
    ASSERT_NE(atomic, nullptr);
    const RwSkin* skin = RwGeometryGetSkin(atomic->geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, figureJointCount);
    EXPECT_EQ(skin->weightsPerVertex, 3);
    EXPECT_EQ(RwSkinAtomicGetType(atomic), rwSKINTYPEGENERIC);

    // The walk at half a second: exactly its third key.
    RwHierarchy* h = RwFrameGetHierarchy(RwClumpGetFrame(clump_));
    ASSERT_NE(h, nullptr);
    RwHierarchyAttachFrames(h);
    walk_ = BuildFigureWalk();
    ASSERT_NE(walk_, nullptr);
    ASSERT_TRUE(RwAnimationPlayerSetAnimation(h->currentAnim, walk_));
    // Landing exactly on a key keeps interpolation out of the comparison; the third key is index 2
    // in jointsAtKey below.
    RwAnimationPlayerSetTime(h->currentAnim, 0.5f);
    RwHierarchyUpdateMatrices(h);
    RwAtomicSetSkinHierarchy(atomic, h);
    ASSERT_NO_FATAL_FAILURE(drawFrame(atomic));

    // Each joint's bind position below the root, and its pose now in the
    // root's space.
    const std::vector<M> world = jointsAtKey(2);
    std::vector<V3> bind(figureJointCount);
    std::vector<M> pose(figureJointCount);
    for (int j = 0; j < figureJointCount; ++j)
    {
        const int parent = figureJointParents[j];
        // The bind pose has no turns, so a joint's place is the plain sum of the offsets down from
        // the root, which itself sits at zero.
        bind[j] = parent < 0 ? V3{0, 0, 0}
                             : V3{bind[parent].x + figureJointOffsets[j][0],
                                  bind[parent].y + figureJointOffsets[j][1],
                                  bind[parent].z + figureJointOffsets[j][2]};
        const V3 o = toRootSpace(world[0], world[j].pos);
        const V3 zero = toRootSpace(world[0], world[0].pos);
        // toRootSpace takes points, so a direction is converted as the difference between its tip
        // and the root's origin. For joint 0 this gives the identity, so the root's own turn and
        // bob drop out of the expected vertices.
        auto axis = [&](V3 v)
        {
            const V3 tip = toRootSpace(
                world[0], {world[0].pos.x + v.x, world[0].pos.y + v.y, world[0].pos.z + v.z});
            return V3{tip.x - zero.x, tip.y - zero.y, tip.z - zero.z};
        };
        pose[j] = {axis(world[j].right), axis(world[j].up), axis(world[j].at), o};
    }

    const RwResourceEntry* entry = atomic->geometry->instanceData;
    ASSERT_NE(entry, nullptr);
    auto* data = RwD3D8InstanceDataOf(const_cast<RwResourceEntry*>(entry));
    const RwD3D8InstanceRecord& r = RwD3D8InstanceDataGetRecords(data)[0];
    BYTE* drawn = nullptr;
    // The geometry's first vertex within the buffer: a base index of 130 with a lowest index of 30
    // would give 100.
    const RwUInt32 first = r.baseIndex - r.minVertexIndex;
    const auto count = static_cast<RwUInt32>(atomic->geometry->numVertices);
    // Offset and length are in bytes, and a result of 0 or more means the lock succeeded.
    ASSERT_GE(r.vertexBuffer->Lock(first * r.stride, count * r.stride, &drawn, 0), 0);
    const RwV3d* bindVerts = RwGeometryGetMorphTarget(atomic->geometry, 0)->verts;
    int blended = 0;
    for (RwUInt32 v = 0; v < count; ++v)
    {
        const RwReal w[4] = {skin->vertexWeights[v].w0, skin->vertexWeights[v].w1,
                             skin->vertexWeights[v].w2, skin->vertexWeights[v].w3};
        V3 want{0, 0, 0};
        int weights = 0;
        for (int k = 0; k < 4; ++k)
        {
            // An unused slot adds nothing, so its bone index is not looked up and it does not
            // count towards blending.
            if (w[k] == 0) continue;
            ++weights;
            const int b = static_cast<int>(RwSkinVertexBone(skin->vertexBoneIndices[v], k));
            // Taking away the bind position is enough to reach the joint's own space, again
            // because the bind pose is unturned.
            const V3 local = {bindVerts[v].x - bind[b].x, bindVerts[v].y - bind[b].y,
                              bindVerts[v].z - bind[b].z};
            const V3 p = pose[b].apply(local);
            // Weights of 0.75 and 0.25 on heights 1 and 2 give 1.25.
            want = {want.x + w[k] * p.x, want.y + w[k] * p.y, want.z + w[k] * p.z};
        }
        if (weights > 1) ++blended;
        RwV3d got;
        // The position is the first 12 bytes of each vertex, three floats, whatever else the
        // stride holds.
        std::memcpy(&got, drawn + v * r.stride, 12);
        EXPECT_NEAR(got.x, want.x, 1e-4) << "vertex " << v;
        EXPECT_NEAR(got.y, want.y, 1e-4) << "vertex " << v;
        EXPECT_NEAR(got.z, want.z, 1e-4) << "vertex " << v;
    }
    r.vertexBuffer->Unlock();
    // Guards the comparison itself: with one weight per vertex the loop could pass without testing
    // any blending.
    EXPECT_GT(blended, 20);

    // Something of the figure is on the screen.
    auto* pixels =
        reinterpret_cast<RwUInt32*>(RwRasterLock(RwCameraGetRaster(camera_), 0, rwRASTERLOCKREAD));
    ASSERT_NE(pixels, nullptr);
    int lit = 0;
    // The size must match the raster made in drawFrame. The mask drops the alpha, because the
    // clear colour has 255 there and black background pixels could otherwise count as lit.
    for (int i = 0; i < 640 * 480; ++i)
        if (pixels[i] & 0xffffffu) ++lit;
    RwRasterUnlock(RwCameraGetRaster(camera_));
    EXPECT_GT(lit, 1000);
}
} // namespace
}  // namespace skinnedfigure_test
