// Stage 5's landing pad, as the stage's load makes it from the data set: it
// has its model and its rest and pressed clips from the pack, and stands in
// the drawn world where the stage data puts it.
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/objectservices.h"
#include "src/objects/InteractiveObject.h"
#include "src/services/AnimController.h"
#include "src/stage/StageWorld.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageordinarypieces.h"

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
