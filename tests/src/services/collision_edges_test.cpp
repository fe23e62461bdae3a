// A moving sphere against a thin wall: a move longer than the radius that
// starts close to the wall ends with the sphere wholly behind it, where the
// end position alone touches nothing; the sweep must still stop it.
#include "src/services/collisionregistry.h"

#include "tests/support/collisionworld.h"

#include <vector>

namespace
{
// One face at x 50 facing -x, no thickness behind it.
constexpr RwReal kWall = 50.0f;
constexpr RwReal kRadius = 5.0f;

class ThinWall : public CollisionWorldTest
{
protected:
    void SetUp() override
    {
        CollisionWorldTest::SetUp();
        std::vector<worldbytes::Triangle> t;
        worldbytes::quad(t, {kWall, -100, -100}, {0, 0, 200}, {0, 200, 0});
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(t, 1));
    }
};

TEST_F(ThinWall, MovesOfOneToTwoRadiiStartingNearTheWallDoNotPassThrough)
{
    struct Case
    {
        RwReal startGap; // from the sphere's centre to the wall
        RwReal move;     // along +x, in radii
    };
    // Every end lies beyond the wall by at least the radius, so that the end
    // sphere alone does not touch it.
    const Case cases[] = {
        {0.0f, 1.0f}, {0.5f, 1.2f},  {1.0f, 1.5f},  {2.0f, 1.5f},
        {0.5f, 1.9f}, {3.0f, 1.99f}, {4.5f, 1.95f},
    };
    for (const Case& c : cases)
    {
        const RwReal move = c.move * kRadius;
        SCOPED_TRACE(::testing::Message() << "gap " << c.startGap << ", move " << move);
        ASSERT_GE(move - c.startGap, kRadius) << "the case must end clear of the wall";
        // Feet: the sweep raises the centre by the radius.
        const RwV3d feet{kWall - c.startGap, -kRadius, 0};
        const RwV3d displacement{move, 0, 0};
        EXPECT_EQ(registry.SweepSphere(nullptr, &feet, &displacement, kRadius, CollisionMask::World,
                                       1, nullptr),
                  2)
            << "the wall is hit";

        RwV3d allowed = displacement;
        registry.MoveAndSlide(nullptr, &feet, &allowed, kRadius, CollisionMask::World, 0, 1,
                              nullptr);
        EXPECT_LE(feet.x + allowed.x, kWall) << "the centre does not pass the wall";
    }
}

} // namespace
