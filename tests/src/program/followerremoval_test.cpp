// A follower that leaves the stage while the player could talk to it: the
// talk point its talk event took from the objects' pool goes back with it,
// and the stage runs on without anything reading the follower after it is
// gone (the ASan build runs this too); once as the stage's last blow would
// leave it, once worn down by the stage's fighter on keys alone.
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/player/Partner.h"
#include "src/stage/StageWorld.h"
#include "tests/src/program/keyedprogram.h"
#include "tests/src/program/stagetestsupport.h"
#include "tools/databuilder/stageonefollower.h"

#include <algorithm>
#include <cmath>

namespace
{
class FollowerRemoval : public stagetest::StageProgram
{
protected:
    void SetUp() override
    {
        StageProgram::SetUp();
        writeDataSet();
    }

    static RwInt32 liveTalkPoints()
    {
        InteractiveObjectManager* objects = GetInteractiveObjectManager();
        RwInt32 count = 0;
        if (objects != nullptr) objects->GetLiveObjects(ObjectType::TalkPoint, &count);
        return count;
    }
};

TEST_F(FollowerRemoval, OutOfStaminaGivesBackItsTalkPoint)
{
    const RwInt32 type = databuilder::stageOneFollowerType;
    // Stage 1's follower, taken along as the partner selection leaves it.
    ASSERT_NO_FATAL_FAILURE(
        enterFromTheFlowData(1, [&] { GetGameFlowData()->mapEntryChoice = type; }));
    StageWorld* world = GetStageWorld();
    ASSERT_NE(world, nullptr);
    auto* partner = dynamic_cast<player::StagePartner*>(world->FindPartner(type));
    ASSERT_NE(partner, nullptr) << stagetest::debugText();
    // The start events place it and let it go.
    for (int frame = 0; frame < 60 * 12 && partner->commandState != player::CommandIdle; ++frame)
        frames();
    ASSERT_EQ(partner->commandState, player::CommandIdle);

    // What a partner event of the stage does: the follower can be talked to.
    const RwInt32 before = liveTalkPoints();
    partner->SetTalkEvent(1);
    ASSERT_NE(partner->talkPoint, nullptr);
    EXPECT_EQ(liveTalkPoints(), before + 1);
    frames(10);

    // The last hit's work: the follower's own update takes it off the stage.
    partner->stamina = 0;
    frames(1);
    EXPECT_EQ(world->FindPartner(type), nullptr) << "the follower did not leave";
    // The objects' update runs on (the talk point would read the follower).
    frames(60);
    EXPECT_EQ(liveTalkPoints(), before);
}

// The same on keys alone: the player draws the stage's fighter, then keeps
// the follower between itself and the fighter. The fighter walks faster than
// the player runs, so keeping away from it does not work; standing behind the
// follower makes the follower the nearer target every time the fighter comes
// on. Its blows wear the follower's stamina down until it leaves, and the
// player lives through it.
class FollowerRemovalByPlay : public stagetest::KeyedStageProgram
{
protected:
    void SetUp() override
    {
        KeyedStageProgram::SetUp();
        writeDataSet();
    }

    static SmallEnemy* fighter()
    {
        SmallEnemyManager* enemies = GetStageWorld()->GetSmallEnemyManager();
        if (enemies == nullptr) return nullptr;
        for (SmallEnemy* e = enemies->NextEnemy(1); e != nullptr; e = enemies->NextEnemy(0))
            if (e->GetObjectType() == 2) return e;
        return nullptr;
    }
};

TEST_F(FollowerRemovalByPlay, WornDownByTheFighterItLeavesWithItsTalkPoint)
{
    const RwInt32 type = databuilder::stageOneFollowerType;
    ASSERT_NO_FATAL_FAILURE(
        enterFromTheFlowData(1, [&] { GetGameFlowData()->mapEntryChoice = type; }));
    auto* partner = dynamic_cast<player::StagePartner*>(GetStageWorld()->FindPartner(type));
    ASSERT_NE(partner, nullptr) << stagetest::debugText();
    for (int frame = 0; frame < 60 * 12 && partner->commandState != player::CommandIdle; ++frame)
        run(1);
    ASSERT_EQ(partner->commandState, player::CommandIdle);
    RwInt32 count = 0;
    GetInteractiveObjectManager()->GetLiveObjects(ObjectType::TalkPoint, &count);
    const RwInt32 before = count;
    partner->SetTalkEvent(1);
    GetInteractiveObjectManager()->GetLiveObjects(ObjectType::TalkPoint, &count);
    ASSERT_EQ(count, before + 1);

    RwInt32 stamina = partner->stamina;
    const RwInt32 full = stamina;
    bool gone = false;
    bool drawn = false;
    // Near enough behind it that the follower does not run back to the
    // player and leave the line; the fighter's tackle run past the follower
    // still falls short of the player.
    constexpr RwReal behind = 40;
    for (int frame = 0; frame < 60 * 120 && !gone; ++frame)
    {
        SmallEnemy* enemy = fighter();
        ASSERT_NE(enemy, nullptr);
        const RwV3d them = *enemy->GetPosition();
        const RwV3d at = playerAt();
        const RwV3d follower = *partner->GetPosition();
        if (!drawn)
        {
            // Close enough that it wakes and comes for whoever is nearer.
            drawn = std::hypot(at.x - them.x, at.z - them.z) < 140;
            steerToward(them);
        }
        else
        {
            // A spot on the far side of the follower from the fighter, so that
            // the follower stays the nearer target, with room for the tackle's
            // run past it.
            const RwReal apart = std::hypot(follower.x - them.x, follower.z - them.z);
            const RwReal k = behind / std::max<RwReal>(apart, 1);
            const RwV3d spot{follower.x + (follower.x - them.x) * k, 0,
                             follower.z + (follower.z - them.z) * k};
            if (std::hypot(spot.x - at.x, spot.z - at.z) > 8)
                steerToward(spot);
            else
                releaseArrows();
        }
        run(1);
        StageWorld* world = GetStageWorld();
        ASSERT_NE(world, nullptr) << "the stage ended at frame " << frame << ", stamina " << stamina;
        ASSERT_GT(world->GetPlayer()->GetHitPoints(), 0) << "the player fell at frame " << frame;
        gone = world->FindPartner(type) == nullptr;
        if (!gone) stamina = partner->stamina;
    }
    ASSERT_TRUE(gone) << "stamina " << stamina << " of " << full << "\n" << stagetest::debugText();
    run(60);
    GetInteractiveObjectManager()->GetLiveObjects(ObjectType::TalkPoint, &count);
    EXPECT_EQ(count, before);
}
} // namespace
