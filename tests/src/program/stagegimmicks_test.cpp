// The moving set pieces of the ordinary stages, met on the keys alone in the
// program's frame loop on the data set (each stage entered as the stage
// select enters it, once its title card has gone): in stage 5 the player
// walks back into the switch box before the event gate, the gate lifts its
// leaf and, once it is up, the bridge beyond it comes down onto the floor;
// in stage 7 the box before the hanging block drops it onto its spot and
// breaks the wall beyond, which is gone once broken, and the box beside the
// turning turntable halts it at its next station; in stage 11 the
// turnstile turns and the beam posts pace by themselves, and the box on the
// right drops the debris crate, which lands, opens and lets out the two
// enemies it carries beside it, and the player standing between the posts
// is crossed by their beam, which makes the turret fire; in stage 13 the carousel spins with its
// seats, and the box beside the boulder's road sets the boulder rolling down
// it and turns the beacon the start lit. Stage 7's vent and stage 11's
// stream stand from the load.
#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/common/enemyservices.h"
#include "src/stage/EventGimmicks.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"
#include "tests/src/program/keyedprogram.h"
#include "tools/databuilder/stagegimmicks.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace
{
using stagetest::debugText;
namespace db = databuilder;

class StageGimmickKeys : public stagetest::KeyedStageProgram
{
protected:
    void enterStage(int stage)
    {
        ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(stage));
        char fixture[64];
        std::snprintf(fixture, sizeof fixture, "stage%02d_pack_trace.txt", stage);
        expectGoldenTrace(fixture);
        ASSERT_TRUE(untilScreen(kNoScreen, 900)) << "the title card stays";
        auto* events = dynamic_cast<stage::StageEventManager*>(GetStageEventManager());
        ASSERT_NE(events, nullptr);
        specials_ = events->GetSpecialObjectManager();
        ASSERT_NE(specials_, nullptr);
        gimmicks_ = &events->GetGimmicks();
    }

    // The arrows walk the player into the box; false when that takes more
    // than `limit` frames.
    bool walkInto(const db::GimmickBox& box, int limit = 600)
    {
        int n = 0;
        auto inside = [&]
        {
            const RwV3d at = playerAt();
            return std::abs(at.x - box.centre.x) < box.size.x / 2 - 5 &&
                   std::abs(at.z - box.centre.z) < box.size.z / 2 - 5;
        };
        for (; n < limit && !inside(); ++n)
        {
            steerToward(box.centre);
            frame();
        }
        releaseArrows();
        return n < limit;
    }

    // The world height of the clump's frame named `name` (its own frame for
    // none).
    static RwReal heightOf(RwClump* clump, const char* name = nullptr)
    {
        RwFrame* frame =
            name != nullptr ? stage::specials::FindNamedFrame(clump, name) : RwClumpGetFrame(clump);
        return frame != nullptr ? RwFrameGetWorldMatrix(frame)->pos.y : -1000.0f;
    }

    static RwV3d placeOf(RwClump* clump)
    {
        RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
        return frame != nullptr ? RwFrameGetWorldMatrix(frame)->pos : RwV3d{0, 0, -1e6f};
    }
    static RwReal apart(const RwV3d& a, const RwV3d& b) { return std::hypot(a.x - b.x, a.z - b.z); }

    stage::SpecialObjectManager* specials_ = nullptr;
    stage::EventGimmickList* gimmicks_ = nullptr;
};

TEST_F(StageGimmickKeys, StageFivesBoxLiftsTheGateAndTheBridgeComesDownOnceItIsUp)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(db::gateBridgeStage));
    stage::EventGate* gate = specials_->FindEventGate(1);
    stage::Bridge* bridge = specials_->FindBridge();
    ASSERT_NE(gate, nullptr) << debugText();
    ASSERT_NE(bridge, nullptr) << debugText();
    EXPECT_NEAR(heightOf(gate->clump, "leaf"), 0.0f, 0.5f);
    EXPECT_NEAR(heightOf(bridge->clump, "plank"), db::gimmickBridgeRaised, 0.5f);
    EXPECT_EQ(bridge->lowered, 0);

    ASSERT_TRUE(walkInto(db::gimmickGateSwitch)) << "the player never reached the box";
    int n = 0, liftedAt = -1;
    for (; n < 60 * 4 && bridge->lowered == 0; ++n)
    {
        frame();
        if (liftedAt < 0 && gate->time >= 0.6666f) liftedAt = n;
    }
    ASSERT_GE(liftedAt, 0) << "the gate never lifted";
    ASSERT_EQ(bridge->lowered, 1) << "the bridge never came down";
    // The bridge follows the lifted gate, over its two seconds.
    EXPECT_GE(n - liftedAt, 60 * 2 - 3);
    EXPECT_NEAR(heightOf(gate->clump, "leaf"), db::gimmickGateLift, 0.5f);
    EXPECT_NEAR(heightOf(bridge->clump, "plank"), 0.0f, 0.5f);
    stagetest::expectNothingAskedForIsMissing(debugText());
}

TEST_F(StageGimmickKeys, StageSevensBoxDropsTheBlockAndBreaksTheWall)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(db::dropWallStage));
    auto* block = dynamic_cast<stage::DroppingBlock*>(specials_->FindObject(30, 1));
    ASSERT_NE(block, nullptr) << debugText();
    ASSERT_NE(specials_->FindObject(44, 1), nullptr) << debugText();
    EXPECT_NEAR(heightOf(block->clump), 100.0f, 0.5f) << "the block hangs over its spot";
    EXPECT_NE(dynamic_cast<stage::PulsingEffectGimmick*>(gimmicks_->Find(452, 0)), nullptr)
        << "the vent";

    ASSERT_TRUE(walkInto(db::gimmickDropSwitch)) << "the player never reached the box";
    run(2);
    EXPECT_EQ(block->falling, 1);
    run(60 * 2);
    EXPECT_EQ(block->falling, 0);
    EXPECT_NEAR(heightOf(block->clump), db::gimmickBlockAt.y, 0.5f) << "landed on its spot";
    EXPECT_EQ(specials_->FindObject(44, 1), nullptr) << "the broken wall is gone";

    // The turntable has turned all along; the box beside it halts it at its
    // next station, a sixth of its cycle on at most.
    auto* turntable = dynamic_cast<stage::Turntable*>(specials_->FindObject(11, 0));
    ASSERT_NE(turntable, nullptr) << debugText();
    EXPECT_EQ(turntable->running, 1);
    ASSERT_TRUE(walkInto(db::gimmickDeckSwitch)) << "the player never reached the box";
    run(2);
    EXPECT_EQ(turntable->continuous, 0);
    for (int n = 0; n < 90 && turntable->running != 0; ++n)
        frame();
    ASSERT_EQ(turntable->running, 0) << "the turntable never halted";
    const RwReal station = 8.3333f / 6.0f;
    const RwReal off = std::fmod(turntable->time + 0.01f, station);
    EXPECT_LT(off, 0.1f) << "halted off its stations at " << turntable->time;
    const RwReal haltedAt = turntable->time;
    run(30);
    EXPECT_EQ(turntable->time, haltedAt);
    stagetest::expectNothingAskedForIsMissing(debugText());
}

TEST_F(StageGimmickKeys, StageElevensTurnstileAndPostsMoveAndTheCrateLetsOutItsEnemies)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(db::turnstileStage));
    auto* turnstile = dynamic_cast<stage::Turnstile*>(specials_->FindObject(31, 1));
    auto* posts = dynamic_cast<stage::BeamPosts*>(specials_->FindObject(35, 1));
    ASSERT_NE(turnstile, nullptr) << debugText();
    ASSERT_NE(posts, nullptr) << debugText();
    ASSERT_NE(turnstile->armFrame, nullptr) << "the arm's frame";
    EXPECT_EQ(specials_->FindDebris(1), nullptr) << "the crate comes with the box's event";
    EXPECT_NE(dynamic_cast<stage::PushZoneGimmick*>(gimmicks_->Find(454, 0)), nullptr)
        << "the stream";
    const RwV3d armBefore = RwFrameGetWorldMatrix(turnstile->armFrame)->at;
    const RwV3d postBefore = placeOf(posts->clump);

    ASSERT_TRUE(walkInto(db::gimmickDebrisSwitch)) << "the player never reached the box";
    stage::FallingDebris* crate = specials_->FindDebris(1);
    ASSERT_NE(crate, nullptr) << "the box's event made no crate";
    const std::array<SmallEnemy*, 2> riders = crate->riders;
    EXPECT_EQ(crate->riderCount, 2);
    ASSERT_NE(riders[0], nullptr) << "the crate carries no enemy";
    int n = 0;
    for (; n < 60 * 4 && crate->opened == 0; ++n)
        frame();
    ASSERT_EQ(crate->opened, 1) << "the crate never opened";
    EXPECT_NEAR(placeOf(crate->clump).y, db::gimmickDebrisAt.y, 0.5f) << "landed on its spot";
    // The first enemy is let out beside the crate.
    const RwV3d* out = riders[0]->GetPosition();
    ASSERT_NE(out, nullptr);
    EXPECT_LT(apart(*out, db::gimmickDebrisAt), 100.0f);

    // Meanwhile the arm has turned and the posts have moved along their paths.
    const RwV3d armAfter = RwFrameGetWorldMatrix(turnstile->armFrame)->at;
    EXPECT_GT(std::abs(armAfter.x - armBefore.x) + std::abs(armAfter.z - armBefore.z), 0.05f);
    EXPECT_GT(apart(placeOf(posts->clump), postBefore), 5.0f);

    // Standing between the posts, the player is crossed by their beam: the
    // nearest turret fires at it (the posts then wait their second).
    bool fired = false;
    for (int i = 0; i < 60 * 6 && !fired; ++i)
    {
        const RwV3d a = placeOf(posts->clump), b = placeOf(posts->postB);
        const RwV3d between{(a.x + b.x) / 2, 0, (a.z + b.z) / 2};
        if (apart(playerAt(), between) > 8)
            steerToward(between);
        else
            releaseArrows();
        const RwReal before = posts->cooldown;
        frame();
        fired = posts->cooldown > before;
    }
    releaseArrows();
    EXPECT_TRUE(fired) << "the beam never made the turret fire";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

TEST_F(StageGimmickKeys, StageThirteensCarouselSpinsAndTheBoxRollsTheBoulder)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(db::carouselStage));
    auto* carousel = dynamic_cast<stage::Carousel*>(specials_->FindObject(6, 0));
    auto* boulder = dynamic_cast<stage::RollingBoulder*>(specials_->FindObject(42, 1));
    ASSERT_NE(carousel, nullptr) << debugText();
    ASSERT_NE(boulder, nullptr) << debugText();
    ASSERT_NE(carousel->seats[0], nullptr);
    EXPECT_EQ(boulder->pointCount, 4);
    EXPECT_LT(apart(placeOf(boulder->clump), db::gimmickBoulderRoad[0]), 0.5f)
        << "placed at the head of its road";
    EXPECT_EQ(boulder->moving, 0);
    auto* beacon = dynamic_cast<stage::TurnableEffectGimmick*>(gimmicks_->Find(488, 1));
    ASSERT_NE(beacon, nullptr) << "the start lit no beacon";
    const RwV3d beaconFacing = beacon->matrix.right;
    const RwReal yawBefore = carousel->yaw;
    const RwV3d seatBefore = placeOf(carousel->seats[0]->clump);

    ASSERT_TRUE(walkInto(db::gimmickBoulderSwitch)) << "the player never reached the box";
    run(2);
    EXPECT_EQ(boulder->moving, 1);
    run(60 * 3);
    // Gathering speed down its road, toward its second point.
    const RwV3d rolled = placeOf(boulder->clump);
    EXPECT_NEAR(rolled.x, db::gimmickBoulderRoad[0].x, 0.5f);
    EXPECT_LT(rolled.z, db::gimmickBoulderRoad[0].z - 20);
    EXPECT_NE(carousel->yaw, yawBefore);
    // The box turned the beacon a quarter round.
    EXPECT_NEAR(beacon->matrix.right.x * beaconFacing.x + beacon->matrix.right.y * beaconFacing.y +
                    beacon->matrix.right.z * beaconFacing.z,
                0.0f, 0.01f);
    EXPECT_GT(apart(placeOf(carousel->seats[0]->clump), seatBefore), 5.0f) << "the seats orbit";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

} // namespace
