// The stage-12 boss on a fake clock: the saucer's program from its start,
// the hits the boss takes and refuses, the life its crashes cost, and the
// saucer standing still once the boss has no life left.
#include "src/bosses/UfoBoss.h"
#include "src/stage/StageWatches.h"
#include "tests/src/bosses/bossarena.h"
#include "tools/databuilder/modelfile.h"

#include <cmath>

namespace ufoboss_test {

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

// The arena wall as the data set builds it: a box about the middle turned
// inside out, its mesh taken from the frame named "collision".
class ArenaWall : public Bystander
{
public:
    explicit ArenaWall(RwReal half) : Bystander(bosses::UfoWall::Type, {0, 0, 0})
    {
        clump = databuilder::BuildBoxModel({half, -100, -half}, {-half, 200, half},
                                           {255, 255, 255, 255}, nullptr);
        if (clump != nullptr) databuilder::NameFrame(RwClumpGetFrame(clump), "collision");
    }
    ~ArenaWall() override
    {
        if (clump != nullptr) RwClumpDestroy(clump);
    }
    RwClump* GetClump() override { return clump; }
    RwClump* clump = nullptr;
};

// The player keeping a copy of the contact push it was sent (the record
// lives only for the call).
class ShovedPlayer : public ArenaPlayer
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        ArenaPlayer::OnMessage(message, senderType, sender, param);
        if (message != Message::ContactPush || param == 0) return;
        const auto* record = reinterpret_cast<const PushRecord*>(param);
        direction = *record->direction;
        motion = *record->motion;
        word = record->word;
    }
    RwV3d direction{0, 0, 0};
    RwV3d motion{0, 0, 0};
    RwInt32 word = -1;
};

RwReal flatDistance(const RwV3d& a, const RwV3d& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The charge from the middle of a walled arena, aimed by a player standing
// out along `aim` (state 19), then let go (state 20) until the first blocked
// move.
TEST_F(UfoBossTest, ChargeBouncesOffTheWallByTheAngleItMeetsIt)
{
    struct Case
    {
        const char* name;
        RwV3d aim;
        RwV3d after; // the facing after the first bounce
    };
    // The wall stands 100 out; a step is 10 units. Head-on the slide leaves
    // no move: the saucer turns right round. At 37 degrees from the wall's
    // normal it slides 6 a step, more than half a step, and reflects.
    const Case cases[] = {
        {"head-on", {0, 0, 1}, {0, 0, -1}},
        {"at an angle", {0.6f, 0, 0.8f}, {0.6f, 0, -0.8f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ArenaWall wall(100);
        ASSERT_NE(wall.clump, nullptr);
        registry.Register(&wall, bosses::UfoWall::Type);
        ASSERT_NE(start(), nullptr);
        player.position = {c.aim.x * 60, 0, c.aim.z * 60};
        ufo->SetState(19);
        for (int i = 0; i < 20; ++i)
            boss->Update(kStep);
        ASSERT_NEAR(ufo->World()->at.x, c.aim.x, 1e-3f);
        ASSERT_NEAR(ufo->World()->at.z, c.aim.z, 1e-3f);
        ufo->SetState(20);
        int frames = 0;
        for (; frames < 40 && ufo->GetBounces() == 0; ++frames)
            boss->Update(kStep);
        ASSERT_EQ(ufo->GetBounces(), 1);
        EXPECT_NEAR(ufo->World()->at.x, c.after.x, 1e-3f);
        EXPECT_NEAR(ufo->World()->at.z, c.after.z, 1e-3f);
        EXPECT_NEAR(ufo->World()->at.y, 0.0f, 1e-3f);
        // On it bounces about the arena, never through the wall, until more
        // than five blocked moves end the charge.
        for (frames = 0; frames < 400 && ufo->GetState() == 20; ++frames)
        {
            boss->Update(kStep);
            EXPECT_LT(std::fabs(ufo->World()->pos.x), 100.0f);
            EXPECT_LT(std::fabs(ufo->World()->pos.z), 100.0f);
        }
        EXPECT_EQ(ufo->GetState(), 21);
        EXPECT_EQ(ufo->GetBounces(), 6);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        registry.Unregister(&wall, bosses::UfoWall::Type);
    }
}

TEST_F(UfoBossTest, ChargeShovesThePlayerItRunsIntoWithItsFacingAndMotion)
{
    ShovedPlayer shoved;
    shoved.position = {0, 0, 100};
    stage.player = &shoved;
    registry.Register(&shoved);
    ASSERT_NE(start(), nullptr);
    ufo->SetState(19);
    boss->Update(kStep);
    ufo->SetState(20);
    for (int i = 0; i < 20 && shoved.count(Message::ContactPush) == 0; ++i)
        boss->Update(kStep);
    ASSERT_EQ(shoved.count(Message::ContactPush), 1);
    EXPECT_EQ(shoved.received.back().senderType, UfoBoss::Type);
    EXPECT_EQ(shoved.received.back().sender, boss);
    EXPECT_NEAR(shoved.direction.z, 1.0f, 1e-3f);
    EXPECT_NEAR(shoved.motion.z, 200.0f * kStep, 1e-3f);
    EXPECT_EQ(shoved.word, 1);
    // Within 40 of it, before the player holds the saucer up.
    EXPECT_EQ(ufo->GetBounces(), 0);
    EXPECT_LE(flatDistance(*boss->GetPosition(), shoved.position), 40.0f + 7.0f);
    EXPECT_EQ(boss->GetLife(), 6);
    registry.Unregister(&shoved);
    stage.player = &player;
}

} // namespace
}  // namespace ufoboss_test
