// The data set's ground and fights for the player's moves: the rough ground
// of stages 4 and 8 has no face a player can stand on, leaves the way and
// everything the stage places clear, and lies on the floor; every enemy
// machine the kinds table writes takes the player's blows beyond the swing
// (a reeling enemy would miss the blast's last blow, so the blast's stun is
// not taken); a stage's cast lets a player fill the special gauge from the
// stars its felled members drop.
#include "src/stage/StageData.h"
#include "tools/databuilder/enemykinds.h"
#include "tools/databuilder/stagecast.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stageordinarylayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// The player's collision sphere and the steepest face it stands on (the
// registry's floor test).
constexpr float kPlayerRadius = 10;
constexpr float kFloorNormalY = 0.8f;

float distanceToStrip(const databuilder::RoughGround& g, float x, float z)
{
    const float dx = std::max({g.x0 - x, 0.0f, x - g.x1});
    const float dz = std::max({g.z0 - z, 0.0f, z - g.z1});
    return std::hypot(dx, dz);
}

// The shortest distance from the strip to the segment a-b (sampled finely
// enough for the margins here).
float segmentToStrip(const databuilder::RoughGround& g, RwV3d a, RwV3d b)
{
    float best = 1e9f;
    for (int i = 0; i <= 100; ++i)
    {
        const float t = i / 100.0f;
        best = std::min(best, distanceToStrip(g, a.x + t * (b.x - a.x), a.z + t * (b.z - a.z)));
    }
    return best;
}

TEST(RoughGroundLayout, HasNoFaceToStandOnAndStandsClearOfTheWayAndThePlacements)
{
    // Its slopes are too steep for a floor, and its crests close enough that
    // the sphere rests on them, never down on the floor between.
    const float half = databuilder::roughRidgePitch / 2;
    EXPECT_LT(half / std::hypot(half, databuilder::roughRidgeHeight), kFloorNormalY);
    const float sag = kPlayerRadius - std::sqrt(kPlayerRadius * kPlayerRadius - half * half);
    EXPECT_LT(sag, databuilder::roughRidgeHeight);

    int strips = 0;
    for (const databuilder::OrdinaryStage& s : databuilder::OrdinaryStages())
    {
        const databuilder::RoughGround* g = databuilder::FindRoughGround(s.stage);
        if (g == nullptr) continue;
        ++strips;
        SCOPED_TRACE(s.stage);
        const databuilder::OrdinaryLayout* l = databuilder::FindOrdinaryLayout(s.stage);
        ASSERT_NE(l, nullptr);
        // Whole ridges, inside one quarter of the floor, before the wall.
        EXPECT_LT(g->x0, g->x1);
        EXPECT_TRUE(g->x1 <= 0 || g->x0 >= 0);
        EXPECT_GT(g->z0, 0);
        EXPECT_LT(g->z1 + 40, l->wallZ);
        EXPECT_NEAR(std::fmod(g->z1 - g->z0, databuilder::roughRidgePitch), 0, 0.01f);

        // Off the way: the start, the coin, the door, the key's nook and
        // the walks between them.
        const RwV3d start{0, 0, 0}, coin{s.coin[0], 0, s.coin[1]};
        const RwV3d door = databuilder::LayoutBeforeDoor(*l);
        const RwV3d mouth = databuilder::LayoutNookMouth(*l);
        const RwV3d walks[][2] = {{start, coin}, {coin, door}, {door, mouth}};
        for (const auto& w : walks)
            EXPECT_GT(segmentToStrip(*g, w[0], w[1]), 40) << w[1].x << ", " << w[1].z;
        const float nookHalf = databuilder::layoutNookHalf + databuilder::layoutWallThickness;
        EXPECT_TRUE(g->x1 < l->nookX - nookHalf - 30 || g->x0 > l->nookX + nookHalf + 30);

        // Off everything the stage places, and the walks out to its cast.
        const StageData data = databuilder::OrdinaryStageData(s);
        std::vector<RwV3d> placed;
        for (const StagePickup& p : data.pickups)
            placed.push_back(p.position);
        for (const StageEnemyRecord& e : data.enemies)
            placed.push_back(e.pose.position);
        for (const StagePose& p : data.partnerPoses)
            placed.push_back(p.position);
        for (const RwV3d& p : placed)
            EXPECT_GT(distanceToStrip(*g, p.x, p.z), 30) << p.x << ", " << p.z;
        for (const databuilder::CastMember& m : databuilder::StageCast(s.stage))
            EXPECT_GT(segmentToStrip(*g, start, {m.at[0], 0, m.at[1]}), 30) << m.kind;
    }
    EXPECT_GE(strips, 2);
}

TEST(EnemyMachines, TakeThePlayersBlowsBeyondTheSwing)
{
    for (const databuilder::EnemyKind& kind : databuilder::EnemyKinds())
    {
        if (kind.kind == 3 || kind.kind == 24 || kind.kind == 99) continue; // machines of their own
        SCOPED_TRACE(kind.kind);
        const std::string text = databuilder::EnemyKindFsmText(kind);
        const std::string struck =
            " to " + std::to_string(100 * kind.kind + databuilder::EnemyKindState::struck) + " 0\n";
        // The air attack, the dive's landing, the spin's two and the blast's
        // last blow; the heavy swing within reach, as a swing.
        for (const int hit : {9, 11, 12, 13, 14})
            EXPECT_NE(text.find("3 hit " + std::to_string(hit) + struck), std::string::npos) << hit;
        EXPECT_NE(text.find("3 hit 2" + struck + "11 near 5"), std::string::npos);
        EXPECT_EQ(text.find("3 hit 15 "), std::string::npos) << "the blast's stun";
    }
}

TEST(EnemyMachines, AStagesBandLetsAPlayerFillTheGaugeFromItsStars)
{
    // A felled enemy of these kinds drops six stars, each a point of the
    // gauge; ten start the spin. A band's member drops back in, so a player
    // can fell it as often as the gauge needs.
    int bands = 0;
    for (const databuilder::OrdinaryStage& s : databuilder::OrdinaryStages())
        for (const databuilder::CastMember& m : databuilder::StageCast(s.stage))
            bands += m.group != 0 && (m.kind == 7 || m.kind == 16 || m.kind == 25) ? 1 : 0;
    EXPECT_GE(bands, 1);
}

} // namespace
