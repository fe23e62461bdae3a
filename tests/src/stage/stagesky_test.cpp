// The sky (three models that follow the camera and turn) and the river (a
// looping animated model), read from the pack stream in their order.
#include "engine/core/rwcamera.h"
#include "engine/core/rwimage.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/plugins/rpskin.h"
#include "src/framework/VPKlib.h"
#include "src/stage/StageRiver.h"
#include "src/stage/StageSky.h"
#include "stagemodelsfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace stagesky_test {

using namespace stagemodels;

namespace
{
// Checks StageSky and StageRiver against a pack that each test lays out itself. A test appends
// model, animation or placeholder chunks, calls beginPack, then constructs the sky or river, which
// reads its objects from that stream in order. So the chunk order decides which model lands where.
// The sky follows the fixture's camera, which starts at (10, 20, 30). Results are read back from
// the clumps' frame matrices, the pose and the recorded render states.
class SkyTest : public StageModelEngine
{
protected:
    // The base goes first: the camera and frame can only be created once the engine runs.
    void SetUp() override
    {
        StageModelEngine::SetUp();
        camera = RwCameraCreate();
        RwFrame* eye = RwFrameCreate();
        RwCameraSetFrame(camera, eye);
        // Three different coordinates, so a model that follows the wrong axis shows up.
        const RwV3d at{10, 20, 30};
        RwFrameTranslate(eye, &at, rwCOMBINEREPLACE);
    }
    void TearDown() override
    {
        // The frame is fetched before the camera lets go of it, because destroying a camera does
        // not destroy its frame. The base comes last, since these calls still need the engine.
        RwFrame* eye = RwCameraGetFrame(camera);
        RwCameraSetFrame(camera, nullptr);
        RwFrameDestroy(eye);
        RwCameraDestroy(camera);
        StageModelEngine::TearDown();
    }

    // Has the form RwClumpForAllAtomics expects: n points to an int counter, and returning the
    // atomic keeps the walk going, where null would end it.
    static RwAtomic* countHooked(RwAtomic* atomic, void* n)
    {
        if (RwAtomicGetRenderCallBack(atomic) == StageSky::RenderAtomic) ++*static_cast<int*>(n);
        return atomic;
    }

    RwCamera* camera = nullptr;
};

// The trace callback captures nothing, so it reaches its list through this function. The list
// outlives a test and has to be cleared before use.
std::vector<std::string>& traced()
{
    static std::vector<std::string> names;
    return names;
}
} // namespace

TEST_F(SkyTest, ModelsInStreamOrderFollowTheCameraAndTurn)
{
    Bytes objects = figureChunk();
    chunkbytes::append(objects, placeholder()); // this stage has no clouds
    chunkbytes::append(objects, figureChunk());
    chunkbytes::append(objects, figureChunk()); // the next reader's model
    beginPack(objects);
    // Reads the render callback of a throwaway figure that no sky has touched. It is the value
    // GetSavedRender must hold after the sky has put its own callback on the atomics.
    const RwAtomicCallBackRender engineDefault = []
    {
        RwClump* c = animfigure::buildFigure(false);
        RwAtomicCallBackRender r = nullptr;
        RwClumpForAllAtomics(
            c,
            [](RwAtomic* a, void* out) -> RwAtomic*
            {
                *static_cast<RwAtomicCallBackRender*>(out) = RwAtomicGetRenderCallBack(a);
                return a;
            },
            &r);
        RwClumpDestroy(c);
        return r;
    }();

    StageSky sky(camera, 4);
    // The stage number is written with two digits: 4 gives s04.
    EXPECT_STREQ(RwImageGetSearchPath(), "models\\world\\s04\\");
    ASSERT_NE(sky.GetSky(), nullptr);
    EXPECT_EQ(sky.GetCloud(), nullptr);
    ASSERT_NE(sky.GetSun(), nullptr);
    EXPECT_EQ(sky.GetSavedRender(), engineDefault);
    int hooked = 0;
    RwClumpForAllAtomics(sky.GetSky(), countHooked, &hooked);
    RwClumpForAllAtomics(sky.GetSun(), countHooked, &hooked);
    // One atomic in the sky figure and one in the sun figure; the empty cloud place adds none.
    EXPECT_EQ(hooked, 2);
    // The stream moved on by exactly three objects.
    RwClump* next = VpkReader::Instance().ReadClump("next");
    // Only the fourth figure is left. Had the sky skipped the placeholder without consuming it, or
    // read one object too many, this read would not find it.
    EXPECT_NE(next, nullptr);
    if (next != nullptr) RwClumpDestroy(next);

    // 360 s in steps: the dome has turned 180 degrees about its own Z axis
    // and stands 100 below the camera; the sun has not turned.
    for (int i = 0; i < 3600; ++i)
        sky.Update(0.1f);
    // The pointer is kept and read again after the second run of updates, so it shows the frame's
    // current matrix.
    const RwMatrix* dome = RwFrameGetMatrix(RwClumpGetFrame(sky.GetSky()));
    // 3600 steps of 0.1 s turn the dome by 180 degrees, so half a degree a second. About Z that
    // flips right and up and leaves at alone. The tolerance leaves room for the rounding of 3600
    // small steps.
    EXPECT_NEAR(dome->right.x, -1, 1e-3);
    EXPECT_NEAR(dome->up.y, -1, 1e-3);
    EXPECT_NEAR(dome->at.z, 1, 1e-3);
    EXPECT_NEAR(dome->pos.x, 10, 1e-3);
    EXPECT_NEAR(dome->pos.y, 20 - StageSky::drop, 1e-3);
    EXPECT_NEAR(dome->pos.z, 30, 1e-3);
    const RwMatrix* sun = RwFrameGetMatrix(RwClumpGetFrame(sky.GetSun()));
    EXPECT_NEAR(sun->right.x, 1, 1e-6);
    // The sun gets the same drop as the dome: 20 - 100 = -80.
    EXPECT_NEAR(sun->pos.y, -80, 1e-4);
    // Another 360 s: once round. The camera moved meanwhile: the models follow.
    const RwV3d step{5, 0, 0};
    // POSTCONCAT adds to the position already there, so x goes from 10 to 15; REPLACE would have
    // thrown the old position away.
    RwFrameTranslate(RwCameraGetFrame(camera), &step, rwCOMBINEPOSTCONCAT);
    for (int i = 0; i < 3600; ++i)
        sky.Update(0.1f);
    EXPECT_NEAR(dome->right.x, 1, 1e-3);
    // Near a full turn right.x barely changes: 2.5 degrees off would still pass within 1e-3.
    // right.y grows with the angle itself and pins it to about 0.06 degrees.
    EXPECT_NEAR(dome->right.y, 0, 1e-3);
    EXPECT_NEAR(dome->pos.x, 15, 1e-3);
    sky.Release();
    EXPECT_EQ(sky.GetSky(), nullptr);
    EXPECT_EQ(sky.GetSun(), nullptr);
}

TEST_F(SkyTest, CloudsTurnTwiceAsFastAndAtomicsDrawWithoutDepth)
{
    // The stream order is sky, cloud, sun, so a figure between two placeholders becomes the cloud
    // alone.
    Bytes objects = placeholder();
    chunkbytes::append(objects, figureChunk());
    chunkbytes::append(objects, placeholder());
    beginPack(objects);
    StageSky sky(camera, 12);
    ASSERT_NE(sky.GetCloud(), nullptr);
    for (int i = 0; i < 1800; ++i)
        sky.Update(0.1f); // 180 s: half a turn
    const RwMatrix* cloud = RwFrameGetMatrix(RwClumpGetFrame(sky.GetCloud()));
    // Half a turn in 180 s is one degree a second, against half a degree for the dome.
    EXPECT_NEAR(cloud->right.x, -1, 1e-3);

    // Each atomic: depth write and test off around the engine's drawing,
    // then on again.
    renderStates().clear();
    // Calls the hook on each atomic directly, without drawing the clump.
    RwClumpForAllAtomics(
        sky.GetCloud(), [](RwAtomic* a, void*) { return StageSky::RenderAtomic(a); }, nullptr);
    const std::vector<std::pair<RwInt32, RwInt32>> expected = {{rwRENDERSTATEZWRITEENABLE, 0},
                                                               {rwRENDERSTATEZTESTENABLE, 0},
                                                               {rwRENDERSTATEZTESTENABLE, 1},
                                                               {rwRENDERSTATEZWRITEENABLE, 1}};
    // Filtered to the two depth states, so other states set by the engine's drawing do not matter.
    // The order does: the test is switched back on before the write.
    EXPECT_EQ(statesOf({rwRENDERSTATEZWRITEENABLE, rwRENDERSTATEZTESTENABLE}), expected);
    sky.Release();
}

TEST_F(SkyTest, RiverLoopsKeepingTheOvershoot)
{
    // The river reads its model first and its animation second, so the chunks follow that order.
    Bytes objects = figureChunk();
    chunkbytes::append(objects, walkChunk());
    beginPack(objects);
    traced().clear();
    // Tracing is on only while the river is constructed, so the list holds just the names it asked
    // the pack for.
    SetPackTrace([](const PackTraceEntry& e, void*) { traced().push_back(e.name); }, nullptr);
    StageRiver river(nullptr, 16);
    SetPackTrace(nullptr, nullptr);
    EXPECT_EQ(traced(),
              (std::vector<std::string>{"models\\river\\river2.dff", "models\\river\\river2.anm"}));
    EXPECT_STREQ(RwImageGetSearchPath(), "models\\river\\");
    const LoopedAnimation& model = river.GetModel();
    ASSERT_TRUE(model.IsAnimated());
    EXPECT_FLOAT_EQ(model.GetDuration(), animfigure::walkDuration);
    RwClump* clump = model.GetClump();
    river.Update(1.8f);
    EXPECT_NEAR(model.GetTime(), 1.8f, 1e-5);
    // Read from the pose itself, which shows that the animation was applied to the clump and not
    // only that the clock moved.
    EXPECT_NEAR(animfigure::poseTime(clump), 1.8f, 1e-4);
    river.Update(0.5f);
    // 1.8 + 0.5 = 2.3 s runs past the end of the two-second walk. The clock keeps the 0.3 s left
    // over instead of restarting at 0.
    EXPECT_NEAR(model.GetTime(), 0.3f, 1e-5);
    EXPECT_NEAR(animfigure::poseTime(clump), 0.3f, 1e-4);
    // Every atomic is skinned by the hierarchy.
    RwHierarchy* skin = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* out) -> RwAtomic*
        {
            *static_cast<RwHierarchy**>(out) = RwAtomicGetSkinHierarchy(a);
            return a;
        },
        &skin);
    EXPECT_EQ(skin, model.GetHierarchy());

    // Drops whatever was recorded before, so only the states set by Render are compared.
    renderStates().clear();
    river.Render();
    const std::vector<std::pair<RwInt32, RwInt32>> expected = {{rwRENDERSTATEVERTEXALPHAENABLE, 1},
                                                               {rwRENDERSTATEZWRITEENABLE, 0},
                                                               {rwRENDERSTATEVERTEXALPHAENABLE, 0},
                                                               {rwRENDERSTATEZWRITEENABLE, 1}};
    // Blending goes on and depth writing off for the drawing; afterwards both are put back in the
    // same order, not in reverse.
    EXPECT_EQ(statesOf({rwRENDERSTATEVERTEXALPHAENABLE, rwRENDERSTATEZWRITEENABLE}), expected);
    river.Release();
    EXPECT_EQ(river.GetModel().GetClump(), nullptr);
}

TEST_F(SkyTest, RiverOfStageThirteenStandsAtTheFrameAndWithoutAnimationStandsStill)
{
    // No hierarchy on this model and no animation in the pack.
    Bytes objects = clumpChunk(
        []
        {
            // The clump belongs to clumpChunk, which destroys it once its bytes are written.
            RwClump* c = RwClumpCreate();
            RwFrame* root = RwFrameCreate();
            RwClumpSetFrame(c, root);
            animfigure::addAtomic(c, root);
            return c;
        }());
    // Takes the animation's place in the stream, which leaves the river with a model only.
    chunkbytes::append(objects, placeholder());
    beginPack(objects);
    RwMatrix at{};
    _rwMatrixSetIdentity(&at);
    at.pos = {7, 8, 9};
    // Stage 13 places the river at the matrix passed in; the test above passes null for stage 16.
    StageRiver river(&at, 13);
    ASSERT_NE(river.GetModel().GetClump(), nullptr);
    EXPECT_FALSE(river.GetModel().IsAnimated());
    const RwMatrix* m = RwFrameGetMatrix(RwClumpGetFrame(river.GetModel().GetClump()));
    EXPECT_EQ(m->pos.x, 7);
    EXPECT_EQ(m->pos.z, 9);
    // With no animation to advance, an update leaves both the clock and the position as they were.
    river.Update(0.5f);
    EXPECT_EQ(river.GetModel().GetTime(), 0.0f);
    EXPECT_EQ(m->pos.y, 8);
    river.Release();

    // Elsewhere the river stays where its model puts it.
    EXPECT_STREQ(StageRiver::ModelName(1), "models\\river\\river");
    // The stage picks the model: 1 gives the plain name, 13 gives river3, and 16 gave river2
    // above.
    EXPECT_STREQ(StageRiver::ModelName(13), "models\\river\\river3");
}
}  // namespace stagesky_test
