// Projected and blob shadows on the software device: a box above a floor
// casts its shadow at the pixels the projection formula gives; the casters'
// ground tests, view and distance cuts, ordering and fade; the blob sizes.
#include "src/effects/ShadowManager.h"
#include "src/effects/SimpleShadow.h"

#include "src/services/linkedlist.h"
#include "tests/src/effects/visualsfixture.h"
#include "tests/support/collisionworld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
class Shadows : public VisualsTest, public CollisionStage<>
{
protected:
    void SetUp() override
    {
        VisualsTest::SetUp();
        // A floor at y = 0 from -100 to 100, and a ledge at y = 10 over
        // x in [60, 100].
        std::vector<worldbytes::Triangle> t;
        worldbytes::quad(t, {-100, 0, -100}, {0, 0, 200}, {160, 0, 0});
        worldbytes::quad(t, {60, 10, -100}, {0, 0, 200}, {40, 0, 0});
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(t, 2));
        CreateShadowReceiverList();
        // Opaque black inside the middle 8 x 8 texels, clear around.
        makeTexture(kShadowTextureName, 16, 16,
                    [](int x, int y)
                    { return x >= 4 && x < 12 && y >= 4 && y < 12 ? 0xff000000u : 0x00000000u; });
        placeCamera({0, 100, 0}, {0, -1, 0}, {0, 0, 1});
        lightWithAmbient();
    }

    // One frame in which the manager draws what it holds and then projects
    // the caster, as the stage does; the batch count tells which receivers
    // took the projection.
    void projectOnce(effects::ShadowManager& shadows, const ShadowCaster& caster)
    {
        frame({128, 128, 128, 255},
              [&]
              {
                  shadows.Render();
                  shadows.ProjectCaster(caster);
              });
    }

    void TearDown() override
    {
        DestroyShadowReceiverList();
        closeCollisionWorld();
        VisualsTest::TearDown();
    }
};
} // namespace

TEST_F(Shadows, ABoxAboveTheFloorCastsItsShadowWhereTheProjectionPutsIt)
{
    AddShadowReceiver(stage.world, 1, 0);
    RwV3d boxAt{-5, 30, 8};
    RwClump* box = makeBox(boxAt, 1.0f, {{250, 250, 250, 255}});
    effects::ShadowManager shadows;
    shadows.Load(camera_);
    shadows.AddCaster(&boxAt, 10.0f, 1, 0, nullptr);
    shadows.Update();
    ASSERT_EQ(shadows.GetVisible().size(), 1u);
    EXPECT_NEAR(shadows.GetCaster(0)->ground.y, 0.0f, 1e-3f);

    const d3d8::Frame& f = frame({128, 128, 128, 255},
                                 [&]
                                 {
                                     RwClumpRender(box);
                                     shadows.Render();
                                 });
    EXPECT_EQ(shadows.GetBatchCount(), 1);

    // The texture coordinate c of a world point is (p - ground) / size + 0.5,
    // divided by the fade: the blob is opaque where c lies in [0.3, 0.7] and
    // clear outside [0.2, 0.8].
    const RwReal size = 30.0f, fade = 1.0f - 30.0f / 300.0f;
    auto worldAt = [&](RwReal c) { return size * (c * fade - 0.5f); };
    const int shadowLevel = int(128 * (1.0f - RwReal(int(fade * 255.0f)) / 255.0f));
    // (The box hides the point at 0.5, 0.7.)
    const RwReal inside[][2] = {{0.3f, 0.3f}, {0.5f, 0.3f}, {0.7f, 0.3f}, {0.3f, 0.5f},
                                {0.7f, 0.5f}, {0.3f, 0.7f}, {0.7f, 0.7f}};
    for (const auto& [cu, cv] : inside)
    {
        const std::uint32_t p = at(f, project({boxAt.x + worldAt(cu), 0, boxAt.z + worldAt(cv)}));
        EXPECT_NEAR(green(p), shadowLevel, 4) << cu << "," << cv;
    }
    for (RwReal c : {0.15f, 0.85f})
    {
        EXPECT_EQ(at(f, project({boxAt.x + worldAt(c), 0, boxAt.z})), 0xff808080u) << c;
        EXPECT_EQ(at(f, project({boxAt.x, 0, boxAt.z + worldAt(c)})), 0xff808080u) << c;
    }
    // The box itself is drawn over its shadow.
    EXPECT_GT(green(at(f, project(boxAt))), 200);
    shadows.Release();
}

TEST_F(Shadows, GroundTestsViewCutsAndOrder)
{
    effects::ShadowManager shadows;
    shadows.Load(camera_);
    RwV3d near1{0, 5, 0}, near2{0, 20, 0}, far{3, 5, 3}, gap{0, 5, 150}, away{0, 5, -600},
        out{0, 5, 90};
    // The camera 100 above the origin sees 40 x 30 units at the floor.
    shadows.AddCaster(&far, 2, 0, 0, nullptr);
    shadows.AddCaster(&near1, 2, 1, 0, nullptr);
    shadows.AddCaster(&near2, 2, 0, 0, nullptr);
    shadows.AddCaster(&near2, 9, 0, 0, nullptr); // same position: ignored
    shadows.AddCaster(&gap, 2, 0, 0, nullptr);   // no ground below: not drawn
    shadows.AddCaster(&away, 2, 0, 1, nullptr);  // 500 or more away: cut
    shadows.AddCaster(&out, 2, 1, 0, nullptr);   // outside the view
    EXPECT_EQ(shadows.GetCasterCount(), 6);
    frame({0, 0, 0, 255}, [] {}); // the camera's view follows its frame
    shadows.Update();
    std::vector<const RwV3d*> order;
    for (const ShadowCaster* c : shadows.GetVisible())
        order.push_back(c->position);
    // Nearest first; equal distances in registration order.
    EXPECT_EQ(order, (std::vector<const RwV3d*>{&near1, &near2, &far}));
    EXPECT_NEAR(shadows.GetCaster(0)->distance, std::sqrt(18.0f), 1e-3f);

    // A view-tested caster over a gap keeps its last ground point; one
    // without the view test vanishes.
    near1 = {0, 5, 14};
    far = {3, 5, 160};
    shadows.Update();
    order.clear();
    for (const ShadowCaster* c : shadows.GetVisible())
        order.push_back(c->position);
    EXPECT_EQ(order, (std::vector<const RwV3d*>{&near2, &near1}));
    near1 = {0, 5, 102};
    shadows.Update();
    const ShadowCaster* kept = shadows.GetCaster(1);
    ASSERT_EQ(kept->position, &near1);
    EXPECT_NEAR(kept->ground.z, 14.0f, 1e-3f);

    // Removing moves the last caster into the gap.
    shadows.RemoveCaster(&far);
    EXPECT_EQ(shadows.GetCaster(0)->position, &out);
    EXPECT_EQ(shadows.GetCasterCount(), 5);

    // The 1001st caster is ignored.
    std::vector<RwV3d> many(1000, RwV3d{0, 5, 0});
    for (RwV3d& p : many)
        shadows.AddCaster(&p, 1, 0, 0, nullptr);
    EXPECT_EQ(shadows.GetCasterCount(), 1000);
}

// Casters that come and go between the update and the render (an enemy
// switched on or off in its frame) leave the other casters' shadows drawn.
TEST_F(Shadows, CastersComingAndGoingBeforeTheRenderKeepTheOthersDrawn)
{
    AddShadowReceiver(stage.world, 1, 0);
    effects::ShadowManager shadows;
    shadows.Load(camera_);
    RwV3d first{-5, 5, 0}, second{5, 5, 0}, third{0, 5, 5}, late{0, 5, -5};
    for (RwV3d* p : {&first, &second, &third})
        shadows.AddCaster(p, 2, 0, 0, nullptr);
    frame({0, 0, 0, 255}, [] {});
    shadows.Update();
    ASSERT_EQ(shadows.GetVisible().size(), 3u);

    shadows.AddCaster(&late, 2, 0, 0, nullptr);
    shadows.RemoveCaster(&first); // the last caster moves into its place
    std::vector<const RwV3d*> drawn;
    for (const ShadowCaster* c : shadows.GetVisible())
        drawn.push_back(c->position);
    std::sort(drawn.begin(), drawn.end());
    std::vector<const RwV3d*> expected{&second, &third};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected) << "the removed caster alone leaves; the new one waits";
    frame({128, 128, 128, 255}, [&] { shadows.Render(); });
    EXPECT_GT(shadows.GetBatchCount(), 0);
    shadows.Update();
    EXPECT_EQ(shadows.GetVisible().size(), 3u);
    shadows.Release();
}

TEST_F(Shadows, FadeZeroDrawsNothingAndExclusionKeepsClumpsClear)
{
    AddShadowReceiver(stage.world, 1, 0);
    RwClump* table = makeBox({0, 5, 0}, 5.0f, {{200, 200, 200, 255}});
    AddShadowReceiver(table, 0, 0);
    effects::ShadowManager shadows;
    shadows.Load(camera_);

    ShadowCaster high;
    RwV3d highAt{0, 330, 0};
    high.position = &highAt;
    high.ground = {0, 0, 0};
    high.radius = 10;
    // 300 or more above its ground: fully faded, so no coordinate divides by
    // a fade of 0 and no batch is drawn.
    projectOnce(shadows, high);
    EXPECT_EQ(shadows.GetBatchCount(), 0);

    ShadowCaster low = high;
    RwV3d lowAt{0, 40, 0};
    low.position = &lowAt;
    RwInt32 excluded = 0;
    low.exclusion = &excluded;
    projectOnce(shadows, low);
    EXPECT_EQ(shadows.GetBatchCount(), 2); // the world and the box's top
    excluded = 1;
    projectOnce(shadows, low);
    EXPECT_EQ(shadows.GetBatchCount(), 1); // the world only
    RemoveShadowReceiver(table);
}

TEST_F(Shadows, AScaledModelReceivesOnTheFacesThatTrulyFaceTheSky)
{
    // The same 10-unit table top drawn from a large model shrunk by its
    // frame, or mirrored: its top still faces the sky.
    const struct
    {
        const char* what;
        RwReal half;
        RwV3d scale;
    } cases[] = {
        {"unscaled", 5.0f, {1, 1, 1}},
        {"shrunk evenly", 100.0f, {0.05f, 0.05f, 0.05f}},
        {"mirrored", 5.0f, {-1, 1, 1}},
    };
    AddShadowReceiver(stage.world, 1, 0);
    effects::ShadowManager shadows;
    shadows.Load(camera_);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RwClump* table = makeBox({0, 0, 0}, c.half, {{200, 200, 200, 255}});
        RwFrame* root = RwClumpGetFrame(table);
        RwFrameScale(root, &c.scale, rwCOMBINEREPLACE);
        const RwV3d at{0, 5, 0};
        RwFrameTranslate(root, &at, rwCOMBINEPOSTCONCAT);
        RwFrameMarkDirty(root);
        AddShadowReceiver(table, 0, 0);
        ShadowCaster caster;
        RwV3d casterAt{0, 40, 0};
        caster.position = &casterAt;
        caster.ground = {0, 0, 0};
        caster.radius = 10;
        projectOnce(shadows, caster);
        EXPECT_EQ(shadows.GetBatchCount(), 2); // the world and the table's top
        RemoveShadowReceiver(table);
    }
    shadows.Release();
}

TEST_F(Shadows, BlobsShrinkWithHeightAndDrawAtTheGround)
{
    effects::SimpleShadow blobs;
    blobs.Load(stage.world, camera_);
    EXPECT_FLOAT_EQ(blobs.GetRayLength(), 10.0f + 0.0f);
    GameObject owners[12];
    RwV3d where[12];
    const RwReal heights[3] = {0.5f, 25.0f, 60.0f};
    for (int i = 0; i < 3; ++i)
    {
        where[i] = {RwReal(-25 + 25 * i), heights[i], 0};
        EXPECT_EQ(blobs.Register(&owners[i], &where[i], 30.0f / 2, 1), i + 1);
    }
    EXPECT_EQ(blobs.Register(&owners[0], &where[0], 1, 0), 0); // one slot per owner
    // The ray runs the collision world's height (10 here) down from twice
    // the radius above the position when raised.
    EXPECT_FLOAT_EQ(blobs.GetCaster(0)->rayStart, 30.0f);
    blobs.Update();
    // Only the first reaches the floor within its ray.
    EXPECT_EQ(blobs.GetCaster(0)->grounded, 0);

    // A world 200 high reaches all three.
    std::vector<worldbytes::Triangle> t;
    worldbytes::quad(t, {-100, 0, -100}, {0, 0, 200}, {200, 0, 0});
    worldbytes::quad(t, {-100, 200, -100}, {0, 0, 1}, {1, 0, 0});
    RwWorld* tall = worldbytes::readWorld(worldbytes::worldFile(t, 4));
    ASSERT_NE(tall, nullptr);
    blobs.Load(tall, camera_);
    EXPECT_EQ(blobs.GetCaster(0), nullptr); // Load empties the slots
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(blobs.Register(&owners[i], &where[i], 15.0f, 0), i + 1);
    blobs.Update();
    const RwReal expected[3] = {30.0f, (30.0f - 10.0f) * 0.5f + 10.0f, 10.0f};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(blobs.GetCaster(i)->grounded, 1) << i;
        EXPECT_NEAR(blobs.GetCaster(i)->scale.x, expected[i], 1e-4f) << i;
        EXPECT_NEAR(blobs.GetCaster(i)->ground.y, 0.1f, 1e-4f);
    }

    const d3d8::Frame& f = frame({128, 128, 128, 255}, [&] { blobs.Render(); });
    for (int i = 0; i < 3; ++i)
    {
        // Texture coordinates run 0.5 - x / s across the blob: dark in the
        // middle, clear at 0.4 s, nothing beyond 0.5 s.
        const RwReal s = expected[i];
        EXPECT_LT(green(at(f, project({where[i].x, 0.1f, 0}))), 10) << i;
        EXPECT_EQ(at(f, project({where[i].x + 0.42f * s, 0.1f, 0})), 0xff808080u) << i;
    }

    // The eleventh caster is refused with a word.
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(blobs.Register(&owners[i], &where[0], 1, 0), i + 1);
    debugText().clear();
    EXPECT_EQ(blobs.Register(&owners[10], &where[0], 1, 0), 0);
    EXPECT_EQ(debugText(), "Too Many Simple Shadow, Register Denied!\n");
    blobs.Unregister(&owners[11]); // holds no slot: nothing changes
    blobs.Unregister(&owners[4]);
    EXPECT_EQ(blobs.GetCaster(4), nullptr);
    EXPECT_EQ(blobs.Register(&owners[10], &where[0], 1, 0), 5);
    blobs.Release();
    RwWorldDestroy(tall);
}
