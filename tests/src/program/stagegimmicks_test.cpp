// The moving set pieces of the ordinary stages, met on the keys alone in the
// program's frame loop on the data set (each stage entered as the stage
// select enters it, once its title card has gone): in stage 5 the player
// walks back into the switch box before the event gate, the gate lifts its
// leaf and, once it is up, the bridge beyond it comes down onto the floor;
// in stage 7 the box before the hanging block drops it onto its spot and
// breaks the wall beyond, which is gone once broken.
#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"
#include "tests/src/program/keyedprogram.h"
#include "tools/databuilder/stagegimmicks.h"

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
        RwFrame* frame = name != nullptr ? stage::specials::FindNamedFrame(clump, name)
                                         : RwClumpGetFrame(clump);
        return frame != nullptr ? RwFrameGetWorldMatrix(frame)->pos.y : -1000.0f;
    }

    stage::SpecialObjectManager* specials_ = nullptr;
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
}

TEST_F(StageGimmickKeys, StageSevensBoxDropsTheBlockAndBreaksTheWall)
{
    ASSERT_NO_FATAL_FAILURE(enterStage(db::dropWallStage));
    auto* block = dynamic_cast<stage::DroppingBlock*>(specials_->FindObject(30, 1));
    ASSERT_NE(block, nullptr) << debugText();
    ASSERT_NE(specials_->FindObject(44, 1), nullptr) << debugText();
    EXPECT_NEAR(heightOf(block->clump), 100.0f, 0.5f) << "the block hangs over its spot";

    ASSERT_TRUE(walkInto(db::gimmickDropSwitch)) << "the player never reached the box";
    run(2);
    EXPECT_EQ(block->falling, 1);
    run(60 * 2);
    EXPECT_EQ(block->falling, 0);
    EXPECT_NEAR(heightOf(block->clump), db::gimmickBlockAt.y, 0.5f) << "landed on its spot";
    EXPECT_EQ(specials_->FindObject(44, 1), nullptr) << "the broken wall is gone";
}

} // namespace
