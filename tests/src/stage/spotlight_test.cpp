// The searchlight cones: registration by matrix and kind, and the two passes
// each cone in view is drawn with (colours and render states as the cone's
// drawing sees them).
#include "engine/core/rwcamera.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpmaterial.h"
#include "src/stage/SpotlightManager.h"
#include "stagemodelsfixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace spotlight_test {

using namespace stagemodels;

namespace
{
// Holds copies, because the manager recolours one material between the passes and moves one cone
// from entry to entry; pointers would show only the last values.
struct Draw
{
    RwColorRGBA colour;
    RwV3d position;
};
// One list for the whole program, since a render callback is a plain function with no place for a
// context. It outlives a test, so SetUp empties it.
std::vector<Draw>& draws()
{
    static std::vector<Draw> list;
    return list;
}
// Set by record() to the material of one kind, so only one kind can be recorded at a time.
RwMaterial* g_material = nullptr;

// Takes the place of the atomic's own drawing and notes the colour and place at the moment of the
// call.
RwAtomic* recordDraw(RwAtomic* atomic)
{
    draws().push_back({*RwMaterialGetColor(g_material),
                       RwFrameGetMatrix(RwClumpGetFrame(RwAtomicGetClump(atomic)))->pos});
    return atomic;
}

class Spotlights : public StageModelEngine
{
protected:
    void SetUp() override
    {
        StageModelEngine::SetUp();
        camera = RwCameraCreate();
        eye = RwFrameCreate();
        RwCameraSetFrame(camera, eye);
        RwCameraSetNearClip(camera, 1.0f);
        RwCameraSetFarClip(camera, 1000.0f);
        // One empty update makes the camera work out its view volume, which the test for cones in
        // view depends on. The camera sits at the origin looking along +z, with clip planes at 1
        // and 1000.
        ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
        RwCameraEndUpdate(camera);
        draws().clear();
        // Two figures, one for each kind of cone. The pack must be open before a test builds its
        // manager, which has its cones as soon as it is constructed.
        Bytes objects = figureChunk(false);
        chunkbytes::append(objects, figureChunk(false));
        beginPack(objects);
    }
    void TearDown() override
    {
        // The frame is taken off the camera before it is destroyed, so the camera does not keep a
        // pointer to it.
        RwCameraSetFrame(camera, nullptr);
        RwFrameDestroy(eye);
        RwCameraDestroy(camera);
        StageModelEngine::TearDown();
    }
    // Draws of the kind's cone go to the recorder.
    static void record(stage::SpotlightManager& manager, RwInt32 kind)
    {
        g_material = manager.GetMaterial(kind);
        RwClumpForAllAtomics(
            manager.GetCone(kind),
            [](RwAtomic* a, void*) { return RwAtomicSetRenderCallBack(a, recordDraw); }, nullptr);
    }
    // atZ is 1 or -1. Right turns over together with at while up stays +y, so -1 is a half turn
    // about the vertical and not a mirror image.
    static RwMatrix looking(RwV3d position, RwReal atZ)
    {
        RwMatrix m{};
        _rwMatrixSetIdentity(&m);
        m.at = {0, 0, atZ};
        m.right = {atZ, 0, 0};
        m.pos = position;
        return m;
    }
    RwCamera* camera = nullptr;
    RwFrame* eye = nullptr;
};
} // namespace

TEST_F(Spotlights, TwoPassesForEachConeInView)
{
    stage::SpotlightManager manager(camera);
    ASSERT_NE(manager.GetCone(0), nullptr);
    ASSERT_NE(manager.GetCone(1), nullptr);
    ASSERT_NE(manager.GetMaterial(0), nullptr);
    record(manager, 0);
    // The cone's sphere is centred at z = 10 + 134 = 144 and spans 10 to 278, between the clip
    // planes. The manager keeps the matrix's address, so these locals must live as long as their
    // entries.
    const RwMatrix ahead = looking({0, 0, 10}, 1);
    // Behind the camera and pointing away: the sphere (centre 134 further
    // back, radius 134) is out of view.
    const RwMatrix behind = looking({0, 0, -20}, -1);
    // Its sphere is centred at z = -20 - 134 = -154, so its nearest point is at -20, still behind
    // the camera. Adding it first shows that a cone out of view does not stop the ones after it.
    manager.Add(&behind, 0);
    manager.Add(&ahead, 0);
    manager.Add(&ahead, 2); // no such kind
    EXPECT_EQ(manager.GetEntries().size(), 2u);

    renderStates().clear();
    manager.Render();
    // One cone in view times two passes; the entry behind the camera adds none.
    ASSERT_EQ(draws().size(), 2u);
    const RwColorRGBA glow = draws()[0].colour;
    const RwColorRGBA shade = draws()[1].colour;
    EXPECT_EQ(glow.red, 150);
    EXPECT_EQ(glow.blue, 120);
    EXPECT_EQ(glow.alpha, 120);
    EXPECT_EQ(shade.red, 50);
    EXPECT_EQ(shade.blue, 200);
    EXPECT_EQ(shade.alpha, 50);
    EXPECT_EQ(draws()[0].position.z, 10); // the cone follows the matrix
    // The order counts as well as the values: depth writing goes off before the first blend change
    // and comes on again after the second pair of blends. The last four entries are the states
    // left for whatever is drawn next.
    const std::vector<std::pair<RwInt32, RwInt32>> expected = {
        {rwRENDERSTATEZWRITEENABLE, 0}, {rwRENDERSTATEDESTBLEND, 2}, {rwRENDERSTATESRCBLEND, 5},
        {rwRENDERSTATEDESTBLEND, 6},    {rwRENDERSTATESRCBLEND, 1},  {rwRENDERSTATECULLMODE, 3},
        {rwRENDERSTATEZWRITEENABLE, 1}, {rwRENDERSTATECULLMODE, 2},  {rwRENDERSTATESRCBLEND, 5},
        {rwRENDERSTATEDESTBLEND, 6}};
    EXPECT_EQ(statesOf({rwRENDERSTATEZWRITEENABLE, rwRENDERSTATESRCBLEND, rwRENDERSTATEDESTBLEND,
                        rwRENDERSTATECULLMODE}),
              expected);

    // Only a cone out of view: nothing drawn, no state touched.
    manager.Remove(&ahead);
    renderStates().clear();
    draws().clear();
    manager.Render();
    EXPECT_TRUE(draws().empty());
    EXPECT_TRUE(renderStates().empty());
    manager.Release();
    EXPECT_EQ(manager.GetCone(0), nullptr);
    EXPECT_TRUE(manager.GetEntries().empty());
}

TEST_F(Spotlights, SameMatrixTwiceAndRemovingTheFirst)
{
    stage::SpotlightManager manager(camera);
    record(manager, 1);
    const RwMatrix a = looking({0, 0, 10}, 1);
    const RwMatrix b = looking({1, 0, 10}, 1);
    manager.Add(&a, 1);
    manager.Add(&b, 1);
    manager.Add(&a, 1);
    // Three entries, all in view, times two passes make six draws: the same matrix added twice is
    // drawn twice.
    manager.Render();
    EXPECT_EQ(draws().size(), 6u);
    // Entries are matched by address and one call takes out just the first match, keeping the
    // order: a, b, a becomes b, a.
    manager.Remove(&a);
    ASSERT_EQ(manager.GetEntries().size(), 2u);
    EXPECT_EQ(manager.GetEntries()[0].matrix, &b);
    EXPECT_EQ(manager.GetEntries()[1].matrix, &a);
    // An address that was not added, so removing it changes nothing.
    const RwMatrix none{};
    manager.Remove(&none);
    EXPECT_EQ(manager.GetEntries().size(), 2u);
    // The stage reaches the manager through its interface.
    ::SpotlightManager& asSeen = manager;
    // Kind -1 is refused like kind 2 in the other test, which covers both sides of the valid range
    // 0 to 1.
    asSeen.Add(&none, -1);
    EXPECT_EQ(manager.GetEntries().size(), 2u);
}
}  // namespace spotlight_test
