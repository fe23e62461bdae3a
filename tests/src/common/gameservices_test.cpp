// The interfaces the game subsystems give one another: what callers get
// before the providing subsystem has installed itself.
#include "src/common/bossservices.h"
#include "src/common/frontendservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

TEST(GameServices, PartnerFlagIndexes)
{
    const struct
    {
        RwInt32 type, index;
    } cases[] = {{104, 1}, {108, 2}, {106, 0}, {109, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(GetPartnerFlagIndex(c.type), c.index) << c.type;
}

namespace
{
int released = 0;
struct CountingBoss : BossObjectDouble
{
    RwInt32 Release() override
    {
        ++released;
        return 1;
    }
};
BossObject* makeBoss(RwInt32 type)
{
    return type >= 501 && type <= 512 ? new CountingBoss : nullptr;
}
} // namespace

TEST(GameServices, BossesComeFromTheInstalledMaker)
{
    EXPECT_EQ(CreateBoss(501), nullptr); // nothing installed yet
    const BossMaker maker{makeBoss, nullptr};
    SetBossMaker(&maker);
    EXPECT_EQ(CreateBoss(500), nullptr);
    BossObject* boss = CreateBoss(512);
    ASSERT_NE(boss, nullptr);
    boss->matrix.pos = {1, 2, 3};
    // The base class aims and locks on at the boss's own position.
    EXPECT_EQ(boss->GetAimPosition(), &boss->matrix.pos);
    EXPECT_EQ(boss->GetLockOnPosition(), &boss->matrix.pos);
    RwV3d target{7, 8, 9};
    boss->GetThrowTarget(&target);
    EXPECT_EQ(target.x, 7);
    DeleteBoss(boss); // without a deleter: Release, then delete
    EXPECT_EQ(released, 1);
    SetBossMaker(nullptr);
}

TEST(GameServices, MissingFrontEndAnswersNoModel)
{
    SetDisplayModelMaker(nullptr);
    EXPECT_EQ(CreateDisplayModel(101, 0), nullptr);
    EXPECT_EQ(CreateMenuCharModel(126, 0), nullptr);
    DestroyDisplayModel(nullptr);
}
