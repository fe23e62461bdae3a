// Stage 5's landing pad, as the stage's load makes it from the data set: it
// has its model and its rest and pressed clips from the pack, and stands in
// the drawn world where the stage data puts it; played on keys, the player
// jumps onto it and it plays its pressed clip, then rests again.
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/objectservices.h"
#include "src/objects/InteractiveObject.h"
#include "src/services/AnimController.h"
#include "src/stage/StageWorld.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageordinarypieces.h"

#include <cmath>

namespace landingpad_test {

namespace
{
class LandingPadStage : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
    }
};

TEST_F(LandingPadStage, ThePadHasItsModelAndClipsInTheDrawnWorld)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::landingPadStage));
    InteractiveObjectManager* objects = GetInteractiveObjectManager();
    ASSERT_NE(objects, nullptr);
    RwInt32 count = 0;
    ::InteractiveObject** live = objects->GetLiveObjects(210, &count);
    ASSERT_EQ(count, 1);
    auto* pad = dynamic_cast<objects::InteractiveObject*>(live[0]);
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(pad->GetClump(), nullptr) << "the pad has no model";
    EXPECT_NE(RwClumpGetWorld(pad->GetClump()), nullptr) << "the pad is not drawn";
    ASSERT_NE(pad->GetAnimController(), nullptr);
    EXPECT_GE(pad->GetAnimController()->GetClipCount(), 2);
    const RwV3d at = *pad->GetPosition();
    EXPECT_NEAR(at.x, databuilder::landingPadAt.x, 0.01f);
    EXPECT_NEAR(at.z, databuilder::landingPadAt.z, 0.01f);
}

} // namespace

namespace
{
// Stage 5 played on keys: the player walks toward the pad, jumps and comes
// down on it.
class LandingPadByKeys : public stagetest::KeyedStageProgram
{
protected:
    void SetUp() override
    {
        KeyedStageProgram::SetUp();
        writeDataSet();
    }

    objects::InteractiveObject* pad()
    {
        RwInt32 count = 0;
        ::InteractiveObject** live = GetInteractiveObjectManager()->GetLiveObjects(210, &count);
        return count == 1 ? dynamic_cast<objects::InteractiveObject*>(live[0]) : nullptr;
    }
    player::MainChar* body() { return dynamic_cast<player::MainChar*>(player()); }
};

// The jump role's button (the cross) on the keyboard.
const int kJumpKey = testkeys::defaultKey(kMapCross);

TEST_F(LandingPadByKeys, ThePlayerJumpsOntoThePadAndPressesIt)
{
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(databuilder::landingPadStage));
    objects::InteractiveObject* landingPad = pad();
    ASSERT_NE(landingPad, nullptr);
    ASSERT_NE(body(), nullptr);
    const RwV3d target = databuilder::landingPadAt;
    auto away = [&]
    {
        const RwV3d at = playerAt();
        return std::hypot(at.x - target.x, at.z - target.z);
    };

    // Toward the pad until a jump's length from it, then up and on toward
    // it; a jump that comes down beside it is tried again from where it
    // landed.
    bool landed = false;
    for (int frame = 0; frame < 60 * 30 && !landed; ++frame)
    {
        steerToward(target);
        const bool onGround = body()->airborne == 0;
        input_->setKey(kJumpKey, onGround && away() < 30);
        run(1);
        landed = body()->state == 61;
    }
    releaseArrows();
    input_->setKey(kJumpKey, false);
    ASSERT_TRUE(landed) << "the player never came down on the pad; it is at " << playerAt().x
                        << ", " << playerAt().z << "\n"
                        << stagetest::debugText();
    // The landing pressed the pad: its pressed clip plays.
    EXPECT_EQ(landingPad->GetState(), 2);
    ASSERT_NE(landingPad->GetAnimController(), nullptr);
    EXPECT_EQ(landingPad->GetAnimController()->GetClip(), 1);
    EXPECT_LT(away(), 7.0f + 10.0f);
    // The player's landing clip ends in the air state (the pad gives it no
    // speed of its own), and the pad's pressed clip ends: it rests again.
    bool leftTheLanding = false, padRested = false;
    for (int frame = 0; frame < 60 * 2 && !(leftTheLanding && padRested); ++frame)
    {
        run(1);
        leftTheLanding = leftTheLanding || body()->state == 44;
        padRested = padRested || (landingPad->GetState() == 0 &&
                                  landingPad->GetAnimController()->GetClip() == 0);
    }
    EXPECT_TRUE(leftTheLanding);
    EXPECT_TRUE(padRested);
}

} // namespace
}  // namespace landingpad_test
