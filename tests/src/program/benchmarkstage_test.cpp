// The benchmark stage (`databuilder --bench-stage`): the data set with a
// heavier stage 1, entered as the stage select enters it and played for a few
// seconds headless, as bench/stage_bench plays it, and then ch01 throws its
// item. Nothing asked for may be missing: the projectile preload's models,
// the effects of the 30 enemies, the boxes, the coins, the endless effects
// and the thrown item's flight and burst.
#include "src/framework/GameStates.h"
#include "src/objects/AmmoManager.h"
#include "src/player/mainchar.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageone.h"

namespace
{
using namespace stagetest;

int liveShots(RwInt32 type)
{
    int n = 0;
    if (auto* ammo = dynamic_cast<StageAmmoManager*>(GetAmmoManager()))
        for (RwInt32 i = 0; i < StageAmmoManager::SlotCount; ++i)
            if (Ammo* shot = ammo->GetSlot(i); shot != nullptr && shot->GetObjectType() == type)
                ++n;
    return n;
}

class BenchmarkStageRun : public StageProgram
{
};

TEST_F(BenchmarkStageRun, LoadsAndPlaysWithNothingItAsksForMissing)
{
    std::string error;
    ASSERT_TRUE(databuilder::WriteBenchmarkStage(folder_, error)) << error;
    databuilder::StopSharedEngine();
    ASSERT_NO_FATAL_FAILURE(enterFromTheFlowData(1));
    frames(60 * 3);
    EXPECT_EQ(GetCurrentStateId(), StateId::Stage);

    // ch01's item throw (state 116): its glow, then the thrown item (639),
    // which flies with its own effect and bursts with another.
    auto* player = dynamic_cast<player::MainChar*>(GetStageWorld()->GetPlayer());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->GetObjectType(), 101);
    player->ChangeState(116);
    bool flew = false, ended = false;
    for (int i = 0; i < 60 * 12 && !ended; ++i)
    {
        frames();
        const bool flying = liveShots(639) > 0;
        flew = flew || flying;
        ended = flew && !flying;
    }
    EXPECT_TRUE(flew) << "nothing was thrown";
    EXPECT_TRUE(ended) << "the thrown item never burst";
    stagetest::expectNothingAskedForIsMissing(debugText());
}

} // namespace
