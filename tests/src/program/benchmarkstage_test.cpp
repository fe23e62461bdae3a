// The benchmark stage (`databuilder --bench-stage`): the data set with a
// heavier stage 1, entered as the stage select enters it and played for a few
// seconds headless, as bench/stage_bench plays it. Nothing it asks for may be
// missing: its 30 enemies, boxes, coins and endless effects load with the
// projectile preload's models, the effect table and the sounds of stage 1.
#include "src/framework/GameStates.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageone.h"

namespace
{
using namespace stagetest;

class BenchmarkStageRun : public StageProgram
{
};

TEST_F(BenchmarkStageRun, LoadsAndPlaysWithNothingItAsksForMissing)
{
    std::string error;
    ASSERT_TRUE(databuilder::WriteBenchmarkStage(folder_, error)) << error;
    databuilder::StopSharedEngine();
    start();
    goTo(StateId::Stage, 1);
    ASSERT_TRUE(framesUntilStageRuns()) << debugText();
    ASSERT_FALSE(stageState()->IsBroken()) << stageState()->GetMissing();
    frames(60 * 3);
    EXPECT_EQ(GetCurrentStateId(), StateId::Stage);
    stagetest::expectNothingAskedForIsMissing(debugText());
}

} // namespace
