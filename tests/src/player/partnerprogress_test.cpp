// Partner progress: the friend levels and steps in the running game's data,
// the selection and upgrade lists, the index tables, each follower's level
// table, and the round trip of the values through the save record.
#include "src/common/partnerslots.h"
#include "tests/src/player/partnerworld.h"

namespace partnertest
{
namespace
{
// Checks how a follower's friend level and step are stored, raised, listed and turned into stamina
// and other values. The level and step functions work on the fixture's flow data, while unlocks
// come from the progress record, so a test sets up one or both before it asks for a list. Some
// tests call the player functions directly; others install the partner maker and go through the
// global functions, and must remove the maker again. The last tests create real followers and
// change them through messages and frames.
class PartnerProgressTest : public PartnerWorld
{
protected:
    // Writes the flag at the type's unlock index, not at the type itself. Index 0 belongs to 111
    // but is also what types outside 109 to 115 return, so unlocking 111 sets a flag they share.
    void unlock(std::initializer_list<RwInt32> types)
    {
        for (RwInt32 type : types)
            record.stageClearFlags[player::GetPartnerUnlockIndex(type)] = 1;
    }
    static std::vector<RwInt32> selectable(RwInt32 stage)
    {
        // The count starts at -1, a value no real list has, so a call that leaves it unwritten
        // cannot pass for an empty list.
        RwInt32 count = -1;
        const RwInt32* list = player::ListSelectablePartners(stage, &count);
        return std::vector<RwInt32>(list, list + count);
    }
    static std::vector<RwInt32> upgradable()
    {
        RwInt32 count = -1;
        const RwInt32* list = player::ListUpgradablePartners(1, &count);
        return std::vector<RwInt32>(list, list + count);
    }
};

TEST_F(PartnerProgressTest, LevelTablesByFriendLevel)
{
    const struct
    {
        RwInt32 type;
        RwInt32 level;
        RwInt32 stamina, p1, p2, p3;
    } cases[] = {
        {109, 1, 6, 3, 3, 0},  {109, 2, 9, 3, 4, 0},  {109, 3, 12, 3, 5, 0}, {110, 1, 7, 4, 3, 3},
        {110, 2, 9, 5, 3, 4},  {110, 3, 11, 6, 3, 5}, {111, 1, 4, 4, 5, 1},  {111, 2, 6, 4, 6, 3},
        {111, 3, 8, 4, 7, 5},  {112, 1, 3, 3, 7, 0},  {112, 2, 4, 4, 9, 0},  {112, 3, 5, 5, 11, 0},
        {113, 1, 5, 3, 7, 0},  {113, 2, 6, 4, 8, 0},  {113, 3, 7, 5, 9, 0},  {114, 1, 5, 3, 6, 3},
        {114, 2, 7, 3, 6, 3},  {114, 3, 9, 3, 6, 4},  {115, 1, 4, 2, 1, 2},  {115, 2, 9, 3, 1, 4},
        {115, 3, 13, 4, 1, 6},
    };
    for (const auto& c : cases)
    {
        // The member is built straight from its class entry, without a stage or a pack, so the
        // level is set by hand and nothing counts until ApplyLevel has run.
        player::FollowerMember partner(*player::FindFollowerClass(c.type));
        partner.level = c.level;
        partner.ApplyLevel();
        EXPECT_EQ(partner.stamina, c.stamina) << c.type << " level " << c.level;
        // Applying a level fills stamina to the new maximum as well as raising it: 109 at level 2
        // has 9 of 9.
        EXPECT_EQ(partner.staminaMax, c.stamina) << c.type << " level " << c.level;
        EXPECT_EQ(partner.GetLevelParam1(), c.p1) << c.type << " level " << c.level;
        EXPECT_EQ(partner.GetLevelParam2(), c.p2) << c.type << " level " << c.level;
        EXPECT_EQ(partner.GetLevelParam3(), c.p3) << c.type << " level " << c.level;
    }
    // Levels outside the table change nothing; ch02 keeps its own values.
    player::FollowerMember ch11(*player::FindFollowerClass(111));
    // Level 4 is one past the table, so stamina keeps the 0 it had before the call.
    ch11.level = 4;
    ch11.ApplyLevel();
    EXPECT_EQ(ch11.stamina, 0);
    player::FollowerMember ch02(*player::FindFollowerClass(124));
    ch02.level = 2;
    ch02.ApplyLevel();
    EXPECT_EQ(ch02.stamina, 0);
    EXPECT_EQ(ch02.GetLevelParam3(), 2);
}

TEST_F(PartnerProgressTest, RechargeIntervalsOfTheLevelTables)
{
    const struct
    {
        RwInt32 type;
        RwReal intervals[3];
    } cases[] = {{110, {10, 9, 8}}, {111, {10, 8, 6}}, {113, {20, 18, 16}}};
    for (const auto& c : cases)
        for (RwInt32 level = 1; level <= 3; ++level)
        {
            player::FollowerMember partner(*player::FindFollowerClass(c.type));
            partner.level = level;
            partner.ApplyLevel();
            // Levels count from 1 and the array from 0, so 111 at level 2 is compared with
            // intervals[1], which is 8.
            EXPECT_FLOAT_EQ(partner.rechargeInterval, c.intervals[level - 1]) << c.type;
        }
}

TEST_F(PartnerProgressTest, UpgradePickupsMakeALevelEveryThird)
{
    // Step 2 is the last before a level: 1/2 becomes 2/0. At level 3 a pickup changes nothing, so
    // 3/2 keeps its step instead of wrapping to 0.
    const struct
    {
        RwInt32 level, step, wantLevel, wantStep;
    } cases[] = {{1, 0, 1, 1}, {1, 1, 1, 2}, {1, 2, 2, 0},
                 {2, 2, 3, 0}, {3, 0, 3, 0}, {3, 2, 3, 2}};
    for (const auto& c : cases)
    {
        player::SetPartnerLevel(109, c.level);
        player::SetPartnerStep(109, c.step);
        player::AdvancePartnerLevel(109);
        EXPECT_EQ(player::GetPartnerLevel(109), c.wantLevel) << c.level << "/" << c.step;
        EXPECT_EQ(player::GetPartnerStep(109), c.wantStep) << c.level << "/" << c.step;
    }
}

TEST_F(PartnerProgressTest, SettersRefuseWhatIsOutOfRange)
{
    player::SetPartnerLevel(109, 2);
    player::SetPartnerStep(109, 1);
    // The stored 2 and 1 must survive each refused value; a setter that clamped would turn 4 into
    // 3.
    for (RwInt32 bad : {4, -1, 255})
    {
        player::SetPartnerLevel(109, bad);
        player::SetPartnerStep(109, bad);
    }
    // 3 is a valid level but not a valid step, because steps run from 0 to 2.
    player::SetPartnerStep(109, 3);
    EXPECT_EQ(player::GetPartnerLevel(109), 2);
    EXPECT_EQ(player::GetPartnerStep(109), 1);
    // Not a follower: nothing stored, 0 read; the type counts modulo 256.
    player::SetPartnerLevel(103, 2);
    EXPECT_EQ(player::GetPartnerLevel(103), 0);
    // 365 modulo 256 is 109, so this reads the level stored above.
    EXPECT_EQ(player::GetPartnerLevel(109 + 256), 2);
    player::SetPartnerLevel(124, 3);
    // 124 does not follow 115 in number but takes the next slot, 7, after the seven types 109 to
    // 115.
    EXPECT_EQ(flow.partnerLevels[7], 3);
    EXPECT_EQ(player::IsPartnerMaxLevel(124), 1);
    player::RaisePartnerLevel(124);
    EXPECT_EQ(player::GetPartnerLevel(124), 3);
}

TEST_F(PartnerProgressTest, SelectionListsByUnlockAndStage)
{
    RwInt32 count = -1;
    EXPECT_TRUE(selectable(1).empty());
    unlock({111, 109, 114, 113, 110, 112, 115});
    // The list runs in order of unlock index, 0 for 111 up to 6 for 115, not in order of type.
    EXPECT_EQ(selectable(1), (std::vector<RwInt32>{111, 109, 114, 113, 110, 112, 115}));
    // With everyone unlocked, the stage alone decides who is missing: 111 on stage 2, 115 on stage
    // 13 and 109 on stage 4.
    EXPECT_EQ(selectable(2), (std::vector<RwInt32>{109, 114, 113, 110, 112, 115}));
    EXPECT_EQ(selectable(13), (std::vector<RwInt32>{111, 109, 114, 113, 110, 112}));
    for (RwInt32 stage : {3, 6, 9, 12, 15, 16})
    {
        // These stages offer nobody even though all seven are unlocked. The count must be written
        // as 0, since it is all the caller has to go by.
        player::ListSelectablePartners(stage, &count);
        EXPECT_EQ(count, 0) << stage;
    }
    // Through the partner maker, as the selection screen asks.
    player::InstallPartnerMaker();
    const RwInt32* list = ::ListSelectablePartners(4, &count);
    EXPECT_EQ(std::vector<RwInt32>(list, list + count),
              (std::vector<RwInt32>{111, 114, 113, 110, 112, 115}));
    player::RemovePartnerMaker();
}

TEST_F(PartnerProgressTest, UpgradeListSkipsTheHighestLevelAndCh11)
{
    unlock({111, 115});
    player::SetPartnerLevel(111, 1);
    player::SetPartnerLevel(115, 1);
    // Both are unlocked at level 1, so 111 is left out for its type and not for its level.
    EXPECT_EQ(upgradable(), std::vector<RwInt32>{115});
    // The pickups reach both through the partner maker.
    player::InstallPartnerMaker();
    RwInt32 count = 0;
    EXPECT_EQ(::ListUpgradablePartners(1, &count)[0], 115);
    EXPECT_EQ(count, 1);
    // Three pickups make a level, so six take 115 from level 1 to 3.
    for (int pickup = 0; pickup < 6; ++pickup)
        ::AdvancePartnerLevel(115);
    player::RemovePartnerMaker();
    EXPECT_EQ(player::GetPartnerLevel(115), 3);
    // 115 now drops out for being at the highest level, and 111 is still skipped, which leaves
    // nothing.
    EXPECT_TRUE(upgradable().empty());
}

TEST_F(PartnerProgressTest, IndexTables)
{
    // -1 means the type has no result slot or gift. The slots and the gifts that do exist each run
    // from 0 to 5 without a gap or a duplicate, so a new entry must not reuse a number.
    const struct
    {
        RwInt32 type, unlock, flag, slot, gift;
    } cases[] = {
        {104, 0, 1, -1, -1}, {106, 0, 0, -1, -1}, {107, 0, 0, -1, -1}, {108, 0, 2, -1, -1},
        {109, 1, 0, -1, -1}, {110, 4, 0, -1, -1}, {111, 0, 0, -1, 0},  {112, 5, 0, 4, 4},
        {113, 3, 0, -1, 2},  {114, 2, 0, -1, -1}, {115, 6, 0, 5, -1},  {116, 0, 0, 0, -1},
        {117, 0, 0, -1, 1},  {118, 0, 0, 1, -1},  {119, 0, 0, 3, 5},   {120, 0, 0, 2, 3},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(player::GetPartnerUnlockIndex(c.type), c.unlock) << c.type;
        EXPECT_EQ(GetPartnerFlagIndex(c.type), c.flag) << c.type;
        EXPECT_EQ(PartnerResultSlot(c.type), c.slot) << c.type;
        EXPECT_EQ(player::PartnerGiftIndex(c.type), c.gift) << c.type;
    }
}

TEST_F(PartnerProgressTest, LevelsRoundTripThroughTheSaveRecordAndTheFlowData)
{
    // The saved record keeps the levels at bytes 56 to 63 and the steps at
    // 64 to 71, in the order 109 to 115, 124; the unlock words at 272.
    std::uint8_t bytes[kProgressRecordBytes] = {};
    ProgressRecord blank;
    // Encoding a blank record first gives the bytes outside the levels, steps and unlocks the
    // values of a default record before Decode reads them.
    blank.Encode(bytes);
    const std::uint8_t levels[8] = {1, 2, 3, 0, 1, 2, 3, 1};
    const std::uint8_t steps[8] = {0, 1, 2, 0, 2, 1, 0, 2};
    for (int i = 0; i < 8; ++i)
    {
        bytes[56 + i] = levels[i];
        bytes[64 + i] = steps[i];
    }
    // 6 is the unlock index of 115 and each word has four bytes, so this sets the low byte of the
    // word at 296.
    bytes[272 + 4 * 6] = 1; // 115 unlocked
    ProgressRecord loaded;
    loaded.Decode(bytes);
    SetProgressRecord(&loaded);
    SetProgressLink(LiveProgressLink());
    // The record and the link must be in place before this call, which brings the loaded levels
    // and steps into the flow data.
    flow.BeginStage();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(player::GetPartnerLevel(player::kFollowerTypes[i]), levels[i]) << i;
        EXPECT_EQ(player::GetPartnerStep(player::kFollowerTypes[i]), steps[i]) << i;
    }
    // 111 was loaded at level 3 but stays out of the list: a level without its unlock word does
    // not make a partner selectable.
    EXPECT_EQ(selectable(1), std::vector<RwInt32>{115});

    // A pickup in the stage changes the flow data; the save takes it back.
    player::AdvancePartnerLevel(109); // level 1 step 0 -> step 1
    // The test copies the values back by hand, in the same order of eight, before encoding.
    for (int i = 0; i < 8; ++i)
    {
        loaded.friendLevels[i] = flow.partnerLevels[i];
        loaded.partnerSteps[i] = flow.partnerSteps[i];
    }
    std::uint8_t saved[kProgressRecordBytes] = {};
    loaded.Encode(saved);
    EXPECT_EQ(saved[56], 1);
    EXPECT_EQ(saved[64], 1);
    // Only the step of 109 changed; the other seven followers must come back exactly as they were
    // loaded, including level 0 for 112.
    for (int i = 1; i < 8; ++i)
    {
        EXPECT_EQ(saved[56 + i], levels[i]) << i;
        EXPECT_EQ(saved[64 + i], steps[i]) << i;
    }
    SetProgressLink(nullptr);
    // The record set above is local to this test, so the global pointer must go back to the
    // fixture's record before it goes out of scope.
    SetProgressRecord(&record);
}

TEST_F(PartnerProgressTest, FactoryMeetsANewFollowerAtLevelOne)
{
    // Level 0 is the state before the first meeting. Without this check, a level already at 1
    // would make the test pass without the factory doing anything.
    ASSERT_EQ(player::GetPartnerLevel(112), 0);
    player::FollowerPartner* partner = makeFollower(112, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(player::GetPartnerLevel(112), 1);
    EXPECT_EQ(partner->GetLevel(), 1);
    // 3 is the level 1 stamina of 112, so the new level was also applied to the object and not
    // just stored.
    EXPECT_EQ(partner->stamina, 3);
}

TEST_F(PartnerProgressTest, PickupMessagesRaiseTheFollowersOwnLevel)
{
    flow.partnerLevels[player::FollowerIndex(111)] = 1;
    player::FollowerPartner* partner = makeFollower(111, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    // The level starts at 1, and three messages bring it to 2 with no steps left over. Stamina
    // then follows the table of 111, from 4 to 6.
    for (int i = 0; i < 3; ++i)
        partner->OnMessage(Message::PartnerLevel, 0, nullptr, 0);
    EXPECT_EQ(partner->GetLevel(), 2);
    EXPECT_EQ(partner->GetStep(), 0);
    EXPECT_EQ(partner->stamina, 6);
    // 2106 takes one step back and borrows from the level when there is none: 2/0 becomes 1/2.
    partner->OnMessage(2106, 0, nullptr, 0);
    EXPECT_EQ(partner->GetLevel(), 1);
    EXPECT_EQ(partner->GetStep(), 2);
    // Level 1 is the floor: more level-downs only empty the steps.
    for (int i = 0; i < 5; ++i)
        partner->OnMessage(2106, 0, nullptr, 0);
    EXPECT_EQ(partner->GetLevel(), 1);
    EXPECT_EQ(partner->GetStep(), 0);
    EXPECT_EQ(partner->stamina, 4);
}

TEST_F(PartnerProgressTest, AFollowerRechargesUpToItsMaximumAndNoFurther)
{
    flow.partnerLevels[player::FollowerIndex(114)] = 1;
    walker.position = {0, 0, 20};
    player::FollowerPartner* partner = makeFollower(114, {0, 0, 0});
    ASSERT_NE(partner, nullptr);
    ASSERT_GT(partner->rechargeInterval, 0.0f);
    // One below the maximum, at level 1 that is 4 of 5, so a second recharge would overshoot.
    partner->stamina = partner->staminaMax - 1;
    partner->rechargeCountdown = -0.1f; // due
    // ch14 keeps an interval from its placement. Three intervals' time: one recharge fills it, and
    // it stays full.
    const int frames = static_cast<int>(3 * partner->rechargeInterval * 60) + 60;
    for (int i = 0; i < frames && partnerStage.actor == partner; ++i)
    {
        partner->Update(1.0f / 60.0f);
        // Checked on each frame, so stamina that rises above the maximum and is cut back later
        // still fails.
        ASSERT_LE(partner->stamina, partner->staminaMax) << "frame " << i;
    }
    EXPECT_EQ(partner->stamina, partner->staminaMax);
    // A countdown of exactly 0 shows that no further recharge is being timed once stamina is full.
    EXPECT_EQ(partner->rechargeCountdown, 0.0f);
}
} // namespace
} // namespace partnertest
