// The stage-12 boss on a fake clock: the saucer's program from its start,
// the hits the boss takes and refuses, the life its crashes cost, and the
// saucer standing still once the boss has no life left.
#include "src/bosses/UfoBoss.h"
#include "src/stage/StageWatches.h"
#include "tests/src/bosses/bossarena.h"

#include <cmath>

namespace
{
using namespace bosstest;
using bosses::Ufo;
using bosses::UfoBoss;

constexpr RwReal kStep = 0.05f;

class UfoBossTest : public BossArena
{
protected:
    void SetUp() override
    {
        BossArena::SetUp();
        Ufo::ResetCounters();
        stage.stage = 12;
        player.position = {0, 0, 200};
    }

    UfoBoss* start(RwInt32 playerType = 101)
    {
        player.type = playerType;
        boss = dynamic_cast<UfoBoss*>(enter(UfoBoss::Type));
        ufo = boss != nullptr ? boss->GetUfo() : nullptr;
        return boss;
    }

    void wait(RwReal seconds)
    {
        for (RwReal t = 0; t < seconds - 1e-4f; t += kStep)
            boss->Update(kStep);
    }

    void hit() { boss->OnMessage(Message::Hit, 606, nullptr, 0); }

    UfoBoss* boss = nullptr;
    Ufo* ufo = nullptr;
};

TEST_F(UfoBossTest, StartPlacesTheSaucerAndThreeThrowableObjects)
{
    ammo.cloneType = 618;
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(boss->GetAimPosition()->y, 3.0f);
    ASSERT_EQ(objects.made.size(), 3u);
    const RwV3d places[3] = {{100, 10, 100}, {-100, 10, 100}, {100, 10, -100}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(objects.made[i].type, 223);
        EXPECT_EQ(objects.made[i].at.x, places[i].x);
        EXPECT_EQ(objects.made[i].at.y, places[i].y);
        EXPECT_EQ(objects.made[i].at.z, places[i].z);
    }
    EXPECT_EQ(outlets.countEffect(171), 3); // one per wheel
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(UfoBoss::Type)].count, 1);
    EXPECT_EQ(ufo->GetState(), 0);
    EXPECT_EQ(boss->GetPilotState(), 0);
}

TEST_F(UfoBossTest, IdlesFacingThePlayerUntilActivated)
{
    ASSERT_NE(start(), nullptr);
    player.position = {200, 0, 0};
    wait(1.0f);
    EXPECT_EQ(ufo->GetState(), 0);
    EXPECT_NEAR(ufo->World()->at.x, 1.0f, 1e-3f);
    EXPECT_NEAR(boss->matrix.at.x, 1.0f, 1e-3f); // the boss copies the saucer
    boss->Activate();
    EXPECT_EQ(ufo->GetState(), 3);
    EXPECT_EQ(boss->GetState(), 3);
    EXPECT_EQ(boss->GetPilotState(), 3);
    EXPECT_EQ(boss->GetPilot()->GetState(), 3);
    boss->Activate(); // once only
    EXPECT_EQ(ufo->GetState(), 3);
}

TEST_F(UfoBossTest, AHitBeforeTheFightStartsTheProgramFromTheHurtState)
{
    ASSERT_NE(start(), nullptr);
    hit();
    EXPECT_EQ(boss->GetLife(), 5);
    EXPECT_EQ(ufo->GetState(), 2);
    EXPECT_EQ(ufo->GetHurtFlag(), 1);
    EXPECT_EQ(boss->GetPilotState(), 2);
    EXPECT_EQ(outlets.countSound(600), 1);
    EXPECT_EQ(outlets.countSound(623), 1);
    EXPECT_TRUE(ufo->GetDizzyEffect().Held());
    ufo->OnClipEnd(2);
    EXPECT_EQ(ufo->GetHurtFlag(), 0);
    EXPECT_FALSE(ufo->GetDizzyEffect().Held());
    EXPECT_TRUE(ufo->GetState() == 19 || ufo->GetState() == 6);
    EXPECT_EQ(boss->GetPilotState(), ufo->GetState());
}

TEST_F(UfoBossTest, RefusesHitsByItsRules)
{
    struct Case
    {
        const char* name;
        RwInt32 saucerState; // reported to the boss first (-1: none)
        RwInt32 health;
        bool protectedNow;
        RwInt32 lifeAfter;
    };
    const Case cases[] = {
        {"idle", -1, 10, false, 5},         {"aiming the charge", 19, 10, false, 6},
        {"charging", 20, 10, false, 6},     {"airborne", 8, 10, false, 6},
        {"dashing", 11, 10, false, 5},      {"protected", -1, 10, true, 5},
        {"player beaten", -1, 0, false, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        player.health = c.health;
        if (c.saucerState >= 0) ufo->SetState(c.saucerState);
        if (c.protectedNow)
        {
            hit();
            ufo->OnClipEnd(2);
        }
        hit();
        EXPECT_EQ(boss->GetLife(), c.lifeAfter);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(UfoBossTest, HeavyAttacksTakeThreeFromTheFirstCharacterAndLeaveTheSaucerStill)
{
    ASSERT_NE(start(101), nullptr);
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    EXPECT_EQ(boss->GetLife(), 3);
    EXPECT_EQ(boss->finalPhase, 0); // this boss never sets it
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    EXPECT_EQ(boss->GetLife(), 3); // protected
    wait(1.0f);
    boss->Activate();
    player.position = {200, 0, 0};
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    EXPECT_EQ(boss->GetLife(), 0);
    const RwV3d at = ufo->World()->at;
    wait(1.0f);
    EXPECT_EQ(ufo->World()->at.x, at.x);
    EXPECT_EQ(ufo->World()->at.z, at.z);
    EXPECT_NE(stage.boss, nullptr); // it stays; the stage's watch ends the fight
    ConditionWatchList watches(events);
    watches.Add(1, 0, 12);
    watches.Update();
    EXPECT_EQ(events.run, std::vector<RwInt32>{12});
}

TEST_F(UfoBossTest, HeavyAttackFromFarBelowIsIgnored)
{
    ASSERT_NE(start(102), nullptr);
    player.position = {0, -147, 0}; // 150 below the saucer's centre at 3
    boss->OnMessage(Message::HeavyAreaAttack, 102, &player, 0);
    EXPECT_EQ(boss->GetLife(), 4);
    wait(1.0f);
    player.position = {0, -148, 0};
    boss->OnMessage(Message::HeavyAreaAttack, 102, &player, 0);
    EXPECT_EQ(boss->GetLife(), 4);
}

TEST_F(UfoBossTest, CrashIntoTheWallCostsALifeEvenWhileProtected)
{
    ASSERT_NE(start(), nullptr);
    hit();
    EXPECT_EQ(boss->GetLife(), 5);
    ufo->OnClipEnd(2);
    ufo->SetState(15); // the dash ended in the wall
    EXPECT_EQ(boss->GetPilotState(), 15);
    ufo->OnClipEnd(15);
    EXPECT_EQ(ufo->GetState(), 16);
    EXPECT_EQ(boss->GetLife(), 4);
    EXPECT_EQ(boss->GetPilotState(), 16);
    EXPECT_EQ(boss->GetHitTimer(), 1.0f);
    // Dizzy for five loops of its clip, then on.
    for (int loop = 1; loop < 5; ++loop)
    {
        ufo->OnClipEnd(16);
        EXPECT_EQ(ufo->GetState(), 16);
    }
    ufo->OnClipEnd(16);
    EXPECT_EQ(ufo->GetState(), 17);
}

TEST_F(UfoBossTest, PunchCountCarriesOverAHit)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    ufo->OnClipEnd(3);
    ASSERT_EQ(ufo->GetState(), 4);
    ufo->OnClipEnd(4);
    ufo->OnClipEnd(4);
    EXPECT_EQ(ufo->GetState(), 4);
    EXPECT_EQ(ammo.count(635), 2);
    hit();
    ufo->OnClipEnd(2);
    ufo->SetState(3);
    ufo->OnClipEnd(3);
    ufo->OnClipEnd(4);
    EXPECT_EQ(ammo.count(635), 3);
    EXPECT_EQ(ufo->GetState(), 5);
    ufo->OnClipEnd(5);
    EXPECT_EQ(ufo->GetState(), 0);
    EXPECT_EQ(boss->GetState(), 0);
}

TEST_F(UfoBossTest, FannedShotsThenRiseAndDropToTheAim)
{
    ASSERT_NE(start(), nullptr);
    ufo->SetState(6);
    EXPECT_EQ(boss->GetPilotState(), 6);
    ufo->OnClipEnd(6);
    ASSERT_EQ(ammo.count(636), 3);
    // Fanned at -45, 0 and +45 degrees about the saucer's facing (+z).
    const RwReal expectX[3] = {-14.142f, 0.0f, 14.142f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(ammo.shots[i].to.x - ammo.shots[i].from.x, expectX[i], 1e-2f);
        EXPECT_NEAR(ammo.shots[i].from.y, 18.0f, 1e-4f);
    }
    EXPECT_EQ(ufo->GetState(), 8);
    EXPECT_EQ(boss->GetState(), 5);
    hit();
    EXPECT_EQ(boss->GetLife(), 6); // airborne: refused
    wait(1.0f);
    EXPECT_NEAR(ufo->World()->pos.y, 103.0f, 1e-2f);
    ufo->OnClipEnd(8);
    ufo->OnClipEnd(9);
    EXPECT_EQ(ufo->GetState(), 10);
    wait(1.1f);
    EXPECT_EQ(ufo->World()->pos.y, 0.0f);
    EXPECT_EQ(ufo->GetState(), 11);
    EXPECT_EQ(boss->GetState(), 6);
}

TEST_F(UfoBossTest, DashEndsByWhereThePlayerStood)
{
    struct Case
    {
        const char* name;
        RwReal playerZ;
        bool registerPlayer;
        RwInt32 endState;
    };
    // The saucer dashes along +z from the origin with 400 units to go.
    const Case cases[] = {
        {"touches the player", 150, true, 13},
        {"passes with more than 80 left", 300, false, 23},
        {"runs out of dash", 390, false, 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        player.position = {0, 0, c.playerZ};
        if (c.registerPlayer) registry.Register(&player);
        ufo->SetState(11);
        boss->Update(kStep);
        EXPECT_EQ(ufo->GetDashLeft(), 400.0f);
        ufo->OnClipEnd(11);
        ASSERT_EQ(ufo->GetState(), 12);
        for (int frame = 0; frame < 200 && ufo->GetState() == 12; ++frame)
            boss->Update(kStep);
        if (ufo->GetState() == 22) boss->Update(kStep);
        EXPECT_EQ(ufo->GetState(), c.endState);
        if (c.registerPlayer)
        {
            EXPECT_EQ(player.count(Message::ContactPush), 1);
            EXPECT_EQ(player.received.back().senderType, UfoBoss::Type);
            registry.Unregister(&player);
        }
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        Ufo::ResetCounters();
    }
}

TEST_F(UfoBossTest, LockOnAndThrowTargetAreThePilotSeat)
{
    ASSERT_NE(start(), nullptr);
    RwV3d target{};
    boss->GetThrowTarget(&target);
    EXPECT_EQ(target.x, boss->GetLockOnPosition()->x);
    EXPECT_EQ(target.y, boss->GetLockOnPosition()->y);
    EXPECT_EQ(target.z, boss->GetLockOnPosition()->z);
    EXPECT_NE(boss->GetAimPosition(), boss->GetPosition());
}

} // namespace
