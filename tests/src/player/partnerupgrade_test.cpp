// The upgrade items of a stage stand for the partners whose friend level can
// still rise, and collecting one steps that partner's level in the running
// game's data, once the partner maker is installed.
#include "src/stage/StageData.h"
#include "src/stage/UpgradeItems.h"
#include "tests/src/player/partnerworld.h"

namespace partnertest
{
namespace
{
class PartnerUpgradeTest : public PartnerWorld
{
protected:
    void TearDown() override
    {
        player::RemovePartnerMaker();
        PartnerWorld::TearDown();
    }
    void unlock(std::initializer_list<RwInt32> types)
    {
        for (RwInt32 type : types)
            record.stageClearFlags[player::GetPartnerUnlockIndex(type)] = 1;
    }
    // Walks the player onto the item's spot and lets the pickup run.
    static void collect(stage::UpgradeItems& items, WalkingPlayer& player)
    {
        const RwInt32 before = items.GetItemCount();
        player.position = *items.GetItem(0).spot;
        for (int frame = 0; frame < 3 && items.GetItemCount() == before; ++frame)
            items.Update(1.0f / 60.0f);
    }
};

TEST_F(PartnerUpgradeTest, ItemsStandForUpgradablePartnersAndStepTheirLevels)
{
    unlock({113, 109});
    player::SetPartnerLevel(113, 1);
    player::SetPartnerLevel(109, 3); // at the top: no item stands for it
    StageData data;
    for (RwReal x : {100.0f, -100.0f, 0.0f, 50.0f})
        data.upgradeItems.push_back({{x, 0, 200}});
    walker.position = {0, 0, -400};

    // Without the partner maker the stage has nobody to ask: no item.
    stage::UpgradeItems none;
    none.InitWithModels(data, 10, {});
    EXPECT_EQ(none.GetItemCount(), 0);

    player::InstallPartnerMaker();
    ASSERT_NE(stage::GetUpgradePartnerLevels(), nullptr);
    stage::UpgradeItems items;
    items.InitWithModels(data, 10, {});
    ASSERT_EQ(items.GetItemCount(), 2);
    for (RwInt32 i = 0; i < items.GetItemCount(); ++i)
        EXPECT_EQ(items.GetItem(i).type, stage::UpgradeTypeForPartner(113));

    // Three pickups make a level.
    collect(items, walker);
    EXPECT_EQ(items.GetItemCount(), 1);
    EXPECT_EQ(player::GetPartnerStep(113), 1);
    EXPECT_EQ(player::GetPartnerLevel(113), 1);
    collect(items, walker);
    EXPECT_EQ(player::GetPartnerStep(113), 2);
    stage::UpgradeItems more;
    more.InitWithModels(data, 10, {});
    collect(more, walker);
    EXPECT_EQ(player::GetPartnerLevel(113), 2);
    EXPECT_EQ(player::GetPartnerStep(113), 0);
    EXPECT_EQ(player::GetPartnerLevel(109), 3);

    // Taking the maker out takes the levels out with it, but not one that
    // another part installed since.
    player::RemovePartnerMaker();
    EXPECT_EQ(stage::GetUpgradePartnerLevels(), nullptr);
    const stage::UpgradePartnerLevels other{nullptr, nullptr};
    player::InstallPartnerMaker();
    stage::SetUpgradePartnerLevels(&other);
    player::RemovePartnerMaker();
    EXPECT_EQ(stage::GetUpgradePartnerLevels(), &other);
    stage::SetUpgradePartnerLevels(nullptr);
}
} // namespace
} // namespace partnertest
