// The depth-sorted drawing of translucent atomics: which atomics count as
// translucent, the queue's order, the group slots, and a frame in which a
// queued atomic is drawn only after the scene.
#include "src/effects/TranslucentSort.h"

#include "tests/src/effects/visualsfixture.h"

#include <gtest/gtest.h>

namespace
{
std::vector<RwAtomic*> drawn;
RwAtomic* recordDraw(RwAtomic* atomic)
{
    drawn.push_back(atomic);
    return RwAtomicDefaultRenderCallback(atomic);
}

class Translucents : public VisualsTest
{
protected:
    void SetUp() override
    {
        VisualsTest::SetUp();
        placeCamera({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        lightWithAmbient();
        sort.Init();
        drawn.clear();
    }
    void TearDown() override
    {
        FreeTranslucentRecords();
        sort.Release();
        VisualsTest::TearDown();
    }
    TranslucentSort sort;
};
} // namespace

TEST_F(Translucents, WhatCountsAsTranslucent)
{
    RwTexture* clear =
        makeTexture("clear", 4, 4, [](int x, int) { return x == 3 ? 0x80ffffffu : 0xffffffffu; });
    RwTexture* opaque = makeTexture("opaque", 4, 4, [](int, int) { return 0xffffffffu; });
    EXPECT_TRUE(TextureHasAlpha(clear));
    EXPECT_FALSE(TextureHasAlpha(opaque));
    // A format without alpha never counts, whatever its pixels.
    RwRaster* r565 = RwRasterCreate(4, 4, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT565);
    ASSERT_NE(r565, nullptr);
    RwTexture* plain = RwTextureCreate(r565);
    EXPECT_FALSE(TextureHasAlpha(plain));

    RwClump* solid = makeBox({0, 0, 20}, 1, {{200, 200, 200, 255}});
    RwClump* glass = makeBox({0, 0, 20}, 1, {{200, 200, 200, 255}, {200, 200, 200, 128}});
    RwClump* decal = makeBox({0, 0, 20}, 1, {{200, 200, 200, 255}});
    RwClump* wall = makeBox({0, 0, 20}, 1, {{200, 200, 200, 255}});
    RwMaterialSetTexture(firstAtomic(decal)->geometry->matList.materials[0], clear);
    RwMaterialSetTexture(firstAtomic(wall)->geometry->matList.materials[0], plain);
    for (RwClump* c : {solid, glass, decal, wall})
        sort.AddClump(c, 1, 6);
    EXPECT_EQ(CountTranslucentRecords(), 2);
    EXPECT_EQ(RwAtomicGetRenderCallBack(firstAtomic(solid)), &RwAtomicDefaultRenderCallback);
    EXPECT_EQ(RwAtomicGetRenderCallBack(firstAtomic(wall)), &RwAtomicDefaultRenderCallback);
    EXPECT_NE(RwAtomicGetRenderCallBack(firstAtomic(glass)), &RwAtomicDefaultRenderCallback);
    EXPECT_NE(RwAtomicGetRenderCallBack(firstAtomic(decal)), &RwAtomicDefaultRenderCallback);
    // Every clump took a slot, translucent or not.
    for (RwInt32 g = 0; g < 4; ++g)
        EXPECT_TRUE(sort.IsSlotUsed(g));
    RwTextureDestroy(plain);
}

TEST_F(Translucents, QueuedAtomicsAreDrawnFarthestFirstAfterTheScene)
{
    RwClump* near = makeBox({0, 0, 20}, 2, {{255, 0, 0, 128}});
    RwClump* far = makeBox({0, 0, 40}, 2, {{0, 0, 255, 128}});
    RwClump* twinA = makeBox({10, 0, 30}, 1, {{0, 255, 0, 128}});
    RwClump* twinB = makeBox({10, 0, 30}, 1, {{0, 255, 0, 128}});
    for (RwClump* c : {near, far, twinA, twinB})
        RwAtomicSetRenderCallBack(firstAtomic(c), recordDraw);
    const RwInt32 group = sort.AddClump(near, 0, 0);
    sort.AddClump(far, 0, 0);
    sort.AddClump(twinA, 0, 0);
    sort.AddClump(twinB, 0, 0);

    const d3d8::Frame& scene = frame({0, 0, 0, 255},
                                     [&]
                                     {
                                         for (RwClump* c : {near, twinA, twinB, far})
                                             RwClumpRender(c);
                                         EXPECT_TRUE(drawn.empty()); // only queued
                                         EXPECT_EQ(CountQueuedTranslucents(), 4);
                                         RenderSortedTranslucents();
                                     });
    EXPECT_EQ(CountQueuedTranslucents(), 0);
    // Farthest first; the twins at one distance in the reverse order of
    // their queuing.
    EXPECT_EQ(drawn, (std::vector<RwAtomic*>{firstAtomic(far), firstAtomic(twinB),
                                             firstAtomic(twinA), firstAtomic(near)}));
    // The near red box is blended over the far blue one.
    const std::uint32_t centre = at(scene, project({0, 0, 18}));
    EXPECT_GT(red(centre), 100);
    EXPECT_GT(blue(centre), 40);

    // Removing the group gives the atomic its own callback back.
    sort.RemoveGroup(group);
    EXPECT_EQ(RwAtomicGetRenderCallBack(firstAtomic(near)), &recordDraw);
    EXPECT_FALSE(sort.IsSlotUsed(group));

    // A deferred clump without registration is not drawn at all.
    DeferClumpRendering(near);
    drawn.clear();
    frame({0, 0, 0, 255},
          [&]
          {
              RwClumpRender(near);
              RenderSortedTranslucents();
          });
    EXPECT_TRUE(drawn.empty());
}

TEST_F(Translucents, TheThirtyFirstGroupGrowsTheSlots)
{
    EXPECT_EQ(sort.GetSlotCount(), 30);
    for (RwInt32 i = 0; i < 30; ++i)
        EXPECT_EQ(sort.AddClump(nullptr, 0, 0), i);
    sort.RemoveGroup(7);
    EXPECT_EQ(sort.AddClump(nullptr, 0, 0), 7);
    EXPECT_EQ(sort.AddClump(nullptr, 0, 0), 30);
    EXPECT_EQ(sort.GetSlotCount(), 60);
    for (RwInt32 i = 0; i <= 30; ++i)
        EXPECT_TRUE(sort.IsSlotUsed(i)) << i;
    EXPECT_FALSE(sort.IsSlotUsed(31));
}
