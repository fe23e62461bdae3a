// Beams, balls and the target marker on the software device, checked against
// where the camera shows the points the test gives them.
#include "src/effects/BeamRenderer.h"

#include "tests/src/effects/visualsfixture.h"

#include <gtest/gtest.h>

namespace
{
class Beams : public VisualsTest
{
protected:
    void SetUp() override
    {
        VisualsTest::SetUp();
        placeCamera({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        beams.Init();
    }
    BeamRenderer beams;
};

RwReal dot(const RwV3d& a, const RwV3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

TEST_F(Beams, MeshesAreTheClosedTubeAndTheBall)
{
    const RwIm3DVertex* prism = beams.GetPrism();
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_NEAR(prism[k].objVertex.z, 0.0f, 1e-6f);
        EXPECT_NEAR(prism[k + 6].objVertex.z, 1.0f, 1e-6f);
        EXPECT_NEAR(dot(prism[k].objVertex, prism[k].objVertex), 1.0f, 1e-5f);
        EXPECT_EQ(prism[k].color, 0xffffff00u); // opaque yellow
    }
    // Every ball triangle's vertices are distinct and every vertex is used.
    const RwImVertexIndex* idx = beams.GetBallIndices();
    std::vector<int> uses(BeamRenderer::BallVertices, 0);
    for (int t = 0; t < BeamRenderer::BallIndices / 3; ++t)
    {
        EXPECT_NE(idx[3 * t], idx[3 * t + 1]);
        EXPECT_NE(idx[3 * t + 1], idx[3 * t + 2]);
        EXPECT_NE(idx[3 * t], idx[3 * t + 2]);
        for (int i = 0; i < 3; ++i)
            ++uses[idx[3 * t + i]];
    }
    for (int u : uses)
        EXPECT_GT(u, 0);
    EXPECT_EQ(uses[0], 8);
    EXPECT_EQ(uses[25], 8);
}

TEST_F(Beams, ABeamRunsBetweenItsTwoPoints)
{
    const RwV3d a{-10, -2, 50}, b{10, 4, 50};
    const RwColorRGBA scarlet{255, 0, 0, 255};
    const d3d8::Frame& f =
        frame({0, 0, 0, 255}, [&] { beams.DrawBetween(&a, &b, 1.0f, &scarlet); });
    for (RwReal s : {0.05f, 0.3f, 0.5f, 0.7f, 0.95f})
    {
        const RwV3d p{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, 50};
        EXPECT_GT(red(at(f, project(p))), 200) << s;
        EXPECT_EQ(green(at(f, project(p))), 0) << s;
        // Two units beside the beam (its radius is 1): nothing.
        EXPECT_EQ(at(f, project({p.x, p.y + 2.5f, 50})), 0xff000000u) << s;
    }
    // Nothing beyond its ends.
    EXPECT_EQ(at(f, project({a.x - 2.0f, a.y - 0.6f, 50})), 0xff000000u);
    EXPECT_EQ(at(f, project({b.x + 2.0f, b.y + 0.6f, 50})), 0xff000000u);
    EXPECT_EQ(beams.GetBeamColour().green, 0);
}

TEST_F(Beams, VerticalAndZeroLengthBeams)
{
    RwMatrix m;
    // Straight up: the X axis is the reference and the cross-section stays
    // orthonormal (scaled by the width).
    ASSERT_TRUE(BeamRenderer::BeamBasis({0, 0, 0}, {0, 20, 0}, 2.0f, 1.0f, m));
    EXPECT_NEAR(dot(m.right, m.up), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(m.right, m.right), 4.0f, 1e-4f);
    EXPECT_NEAR(dot(m.up, m.up), 4.0f, 1e-4f);
    EXPECT_NEAR(m.at.y, 20.0f, 1e-5f);
    // No direction: no basis, and nothing is drawn.
    EXPECT_FALSE(BeamRenderer::BeamBasis({1, 2, 3}, {0, 0, 0}, 1.0f, 1.0f, m));
    const RwV3d p{0, 0, 40}, zero{0, 0, 0};
    const d3d8::Frame& f = frame({0, 0, 0, 255},
                                 [&]
                                 {
                                     beams.DrawBetween(&p, &p, 3.0f, nullptr);
                                     beams.DrawAlongDirection(&p, &zero, 10.0f, 3.0f, nullptr);
                                 });
    for (UINT y = 0; y < f.height; y += 7)
        for (UINT x = 0; x < f.width; x += 7)
            ASSERT_EQ(f.at(x, y), 0xff000000u) << x << "," << y;

    const RwV3d up{0, -10, 60}, top{0, 10, 60};
    const d3d8::Frame& g =
        frame({0, 0, 0, 255}, [&] { beams.DrawBetween(&up, &top, 1.0f, nullptr); });
    EXPECT_GT(red(at(g, project({0, 0, 60}))), 200);
    EXPECT_EQ(at(g, project({3, 0, 60})), 0xff000000u);
}

TEST_F(Beams, ColoursAreRewrittenOnlyWhenTheyChange)
{
    const RwColorRGBA navy{0, 0, 255, 255};
    const int before = beams.GetColourWrites();
    const RwV3d a{0, 0, 40}, b{0, 0, 60};
    beams.DrawAlongDirection(&a, &b, 5, 1, &navy);
    beams.DrawAlongDirection(&a, &b, 5, 1, &navy);
    beams.DrawAlongDirection(&a, &b, 5, 1, nullptr);
    EXPECT_EQ(beams.GetColourWrites(), before + 1);
    EXPECT_EQ(beams.GetPrism()[3].color, 0xff0000ffu);
    // The ball keeps its own colour.
    EXPECT_EQ(beams.GetBall()[3].color, 0xffffff00u);

    const RwV3d ball{4, 0, 40};
    const d3d8::Frame& f = frame({0, 0, 0, 255}, [&] { beams.DrawBall(&ball, 2.0f, nullptr, 1); });
    // Lifted by its radius: centred at y = 2.
    const std::uint32_t centre = at(f, project({4, 2, 38}));
    EXPECT_GT(red(centre), 200);
    EXPECT_GT(green(centre), 200);
    EXPECT_EQ(blue(centre), 0);
    EXPECT_EQ(at(f, project({4, -1.0f, 40})), 0xff000000u);
}

TEST_F(Beams, TargetMarkerLiesTurnedAndFadedOverItsTarget)
{
    placeCamera({0, 100, 0}, {0, -1, 0}, {0, 0, 1});
    RwTexture* white = makeTexture("ring", 8, 8, [](int, int) { return 0xffffffffu; });
    TargetMarker marker;
    marker.Init(nullptr);
    const RwV3d target{10, 0, -5};
    marker.SetPosition(&target);
    const d3d8::Frame& f = frame({0, 0, 0, 255}, [&] { marker.Render(white, 45.0f, 0.5f); });
    EXPECT_EQ(marker.GetQuad()[0].color, 0x7fffffffu);
    EXPECT_NEAR(marker.GetPosition().y, 0.1f, 1e-6f);
    // Half of white over black at the target; turned by 45 degrees, the
    // square reaches 12 sqrt(2) along the axes but not its old corners.
    EXPECT_NEAR(green(at(f, project({10, 0.1f, -5}))), 127, 2);
    EXPECT_NEAR(green(at(f, project({10 + 15, 0.1f, -5}))), 127, 2);
    EXPECT_NEAR(green(at(f, project({10, 0.1f, -5 - 15}))), 127, 2);
    EXPECT_EQ(at(f, project({10 + 11, 0.1f, -5 + 11})), 0xff000000u);

    // Further renders of the frame lie 0.1 higher each.
    frame({0, 0, 0, 255},
          [&]
          {
              marker.Render(white, 0.0f, 1.0f);
              marker.Render(white, 0.0f, 1.0f);
          });
    EXPECT_NEAR(marker.GetPosition().y, 0.3f, 1e-5f);
    marker.SetPosition(&target);
    EXPECT_EQ(marker.GetPosition().y, 0.0f);
    marker.Release();
}
