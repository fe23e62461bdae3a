// The stage-3 boss on a fake clock: its course over the ten boss points, its
// turns, the damage it takes and refuses, its phases, its defeat (with the
// stage's condition watch that ends the fight) and the parts that follow it.
#include "src/bosses/Stage3Boss.h"
#include "src/bosses/Stage3Parts.h"
#include "src/effects/MaterialAnimManager.h"
#include "src/stage/StageWatches.h"
#include "src/services/vec3.h"
#include "tests/src/bosses/bossarena.h"

#include <cmath>

namespace stage3boss_test {

namespace
{
using namespace bosstest;
using bosses::CourseNode;
using bosses::Stage3Boss;

constexpr RwReal kStep = 0.1f;

// P0 is the entry above P2; the grid P1..P9 runs in rows of x = 0, 100, 200
// from z = 0 (the upper row) to z = 200.
std::vector<RwV3d> gridPoints()
{
    std::vector<RwV3d> p{{100, 0, -100}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            p.push_back(
                {100.0f * static_cast<RwReal>(col), 0.0f, 100.0f * static_cast<RwReal>(row)});
    return p;
}

class Stage3BossTest : public BossArena
{
protected:
    void SetUp() override
    {
        BossArena::SetUp();
        events.points = gridPoints();
    }

    Stage3Boss* start(RwInt32 playerType = 101)
    {
        player.type = playerType;
        boss = dynamic_cast<Stage3Boss*>(enter(Stage3Boss::Type));
        return boss;
    }

    int nodeIndex(const CourseNode* node) const
    {
        for (int i = 0; i < Stage3Boss::CoursePoints; ++i)
            if (boss->GetNode(i) == node) return i;
        return -1;
    }

    // Runs frames until the boss heads for another node; the frames taken.
    int untilNextTarget(int limit = 2000)
    {
        const CourseNode* from = boss->GetTarget();
        for (int frame = 1; frame <= limit; ++frame)
        {
            boss->Update(kStep);
            if (boss->GetTarget() != from) return frame;
        }
        return -1;
    }

    void wait(RwReal seconds)
    {
        for (RwReal t = 0; t < seconds - 1e-4f; t += kStep)
            boss->Update(kStep);
    }

    void hitBody() { boss->GetBody()->OnMessage(Message::Hit, 606, nullptr, 0); }
    // The body's hurt clip ends (it takes no hits while in it).
    void recover()
    {
        bosses::BoxBody* body = boss->GetBody();
        if (body->GetState() == 2 || body->GetState() == 9) body->OnClipEnd(body->GetState());
    }
    void hitAndRecover()
    {
        hitBody();
        recover();
    }

    Stage3Boss* boss = nullptr;
};

TEST_F(Stage3BossTest, FollowsItsCourseNodeByNodeTowardThePlayer)
{
    ASSERT_NE(start(), nullptr);
    player.position = {200, 0, 200}; // on P9
    boss->Activate();
    EXPECT_EQ(boss->GetState(), Stage3Boss::Moving);
    // Arrival, the node chosen next, and the turn it needs: P2 is straight
    // on from the entry; from P5 the right neighbour P6 wins the tie with
    // the lower P8; P6 to P9 turns left, P9 to P8 (the tie of left and up)
    // turns left again.
    struct Leg
    {
        int arrivedAt;
        int next;
        RwReal turn;
        RwV3d facingAfter;
    };
    const Leg legs[] = {
        {0, 2, 0.0f, {0, 0, 1}},   {2, 5, 0.0f, {0, 0, 1}},    {5, 6, 90.0f, {1, 0, 0}},
        {6, 9, -90.0f, {0, 0, 1}}, {9, 8, -90.0f, {-1, 0, 0}},
    };
    for (const Leg& leg : legs)
    {
        SCOPED_TRACE(leg.arrivedAt);
        ASSERT_GT(untilNextTarget(), 0);
        EXPECT_NEAR(boss->GetPosition()->x, events.points[leg.arrivedAt].x, 1e-3f);
        EXPECT_NEAR(boss->GetPosition()->z, events.points[leg.arrivedAt].z, 1e-3f);
        EXPECT_EQ(nodeIndex(boss->GetTarget()), leg.next);
        EXPECT_FLOAT_EQ(boss->GetTurnLeft(), leg.turn);
        // 25 degrees a second: the turn is over before the boss moves on.
        while (boss->GetTurnLeft() != 0.0f)
            boss->Update(kStep);
        EXPECT_EQ(boss->GetState(), Stage3Boss::Moving);
        EXPECT_NEAR(boss->matrix.at.x, leg.facingAfter.x, 1e-3f);
        EXPECT_NEAR(boss->matrix.at.z, leg.facingAfter.z, 1e-3f);
    }
}

TEST_F(Stage3BossTest, TurnsByTheSideTheNextNodeLiesOn)
{
    // From the entry the next node lies along +z; the boss's facing before
    // its first arrival decides the turn.
    struct Case
    {
        RwV3d facing;
        RwInt32 state;
        RwReal turn;
    };
    const Case cases[] = {
        {{0, 0, 1}, Stage3Boss::Moving, 0.0f},
        {{0.99f, 0, 0.141f}, Stage3Boss::Moving, 0.0f},
        // A dot product just under 0.1 counts as a side.
        {{0.995f, 0, 0.0998f}, Stage3Boss::TurningLeft, -90.0f},
        {{-0.995f, 0, 0.0998f}, Stage3Boss::TurningRight, 90.0f},
        {{-1, 0, 0}, Stage3Boss::TurningRight, 90.0f},
        {{1, 0, 0}, Stage3Boss::TurningLeft, -90.0f},
        {{0, 0, -1}, Stage3Boss::TurningRight, 180.0f},
        {{0.7071f, 0, -0.7071f}, Stage3Boss::TurningRight, 180.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.facing.x << "," << c.facing.z);
        ASSERT_NE(start(), nullptr);
        boss->matrix.at = c.facing;
        boss->matrix.right = {c.facing.z, 0, -c.facing.x};
        boss->Activate();
        boss->Update(kStep);
        EXPECT_EQ(nodeIndex(boss->GetTarget()), 2);
        EXPECT_EQ(boss->GetState(), c.state);
        EXPECT_FLOAT_EQ(boss->GetTurnLeft(), c.turn);
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(Stage3BossTest, StandsStillAndPushesBeforeTheFight)
{
    ASSERT_NE(start(), nullptr);
    Bystander crate(211, {100, 0, -90});
    registry.Register(&crate);
    wait(2.0f);
    EXPECT_NEAR(boss->GetPosition()->z, -100.0f, 1e-4f);
    EXPECT_EQ(boss->GetState(), Stage3Boss::Waiting);
    ASSERT_FALSE(crate.received.empty());
    EXPECT_EQ(crate.received.back().message, Message::ContactPush);
    EXPECT_EQ(crate.received.back().senderType, Stage3Boss::Type);
    const auto* push = reinterpret_cast<const PushRecord*>(crate.received.back().param);
    (void)push; // lives only for the call
    registry.Unregister(&crate);
}

TEST_F(Stage3BossTest, TakesDamageOnlyByItsRules)
{
    struct Case
    {
        const char* name;
        RwInt32 message;
        bool fromBody;
        RwV3d playerAt;
        RwInt32 health;
        RwInt32 lifeAfter;
    };
    // The boss stands at P0 (100, 0, -100); life 6 against player type 101.
    const Case cases[] = {
        {"hit through the body", Message::Hit, true, {100, 0, 0}, 10, 5},
        {"ball contact through the body", Message::ObjectContact, true, {100, 0, 0}, 10, 5},
        {"hit from elsewhere", Message::Hit, false, {100, 0, 0}, 10, 6},
        {"hit on a beaten player", Message::Hit, true, {100, 0, 0}, 0, 6},
        {"heavy attack at 150", Message::HeavyAreaAttack, false, {100, 0, 50}, 10, 3},
        {"heavy attack beyond 150", Message::HeavyAreaAttack, false, {100, 0, 50.5f}, 10, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        outlets.sounds.clear();
        outlets.effects.clear();
        player.position = c.playerAt;
        player.health = c.health;
        if (c.fromBody)
            boss->GetBody()->OnMessage(c.message, 606, nullptr, 0);
        else
            boss->OnMessage(c.message, 101, nullptr, 0);
        EXPECT_EQ(boss->GetLife(), c.lifeAfter);
        const bool accepted = c.lifeAfter != 6;
        EXPECT_EQ(boss->GetState(), accepted ? Stage3Boss::Hurt : Stage3Boss::Waiting);
        EXPECT_EQ(outlets.countSound(625), accepted ? 1 : 0);
        EXPECT_EQ(outlets.countSound(616), accepted ? 1 : 0);
        EXPECT_EQ(outlets.countEffect(11701), accepted ? 1 : 0);
        bosses::DestroyBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(Stage3BossTest, IgnoresHitsForOneSecondAfterAHit)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    hitAndRecover();
    EXPECT_EQ(boss->GetLife(), 5);
    wait(0.9f);
    hitAndRecover();
    EXPECT_EQ(boss->GetLife(), 5);
    wait(0.2f);
    EXPECT_EQ(boss->GetHitTimer(), 0.0f);
    hitAndRecover();
    EXPECT_EQ(boss->GetLife(), 4);
}

TEST_F(Stage3BossTest, BlinksSevenTimesASecondWhileProtected)
{
    ASSERT_NE(start(), nullptr);
    EXPECT_FALSE(boss->IsHidden());
    hitBody();
    // Hidden where the fractional part of 7 t is above 0.7.
    struct Case
    {
        RwReal after;
        bool hidden;
    };
    const Case cases[] = {{0.0f, false}, {0.02f, true}, {0.05f, false}, {0.1f, false},
                          {0.16f, true}, {0.2f, false}, {1.0f, false}};
    RwReal elapsed = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.after);
        boss->Update(c.after - elapsed);
        elapsed = c.after;
        EXPECT_EQ(boss->IsHidden(), c.hidden);
    }
}

// A blow shows on the body: its colours flash (the fifth colour animation,
// red back to white in a fifth of a second) again and again for a little
// over half a second, and the next blow starts the flash anew.
TEST_F(Stage3BossTest, ABlowFlashesTheBodyInPulsesAndTheNextBlowAnew)
{
    effects::MaterialAnimManager colours;
    for (int i = 0; i < 5; ++i)
    {
        MaterialAnim a;
        a.keys = {{0, {255, 48, 48, 255}}, {12, {255, 255, 255, 255}}};
        a.maxFrame = 12;
        colours.AddAnimation(a);
    }
    SetMaterialAnimManager(&colours);
    RwClump* body = RwClumpCreate();
    RwClumpSetFrame(body, RwFrameCreate());
    bosses::FlashBoxBody(body);
    const MaterialAnimPlayer* flash = colours.FindPlayer(body);
    ASSERT_NE(flash, nullptr) << "the blow did not flash the body";
    EXPECT_EQ(flash->animation, colours.GetAnimation(4));
    // Frame 27 of the 12-frame pulse: red again on its way back to white.
    colours.UpdateAll(0.45f);
    flash = colours.FindPlayer(body);
    ASSERT_NE(flash, nullptr) << "the flash ended within half a second";
    EXPECT_LT(flash->colour.green, 200) << "one pulse only";
    bosses::FlashBoxBody(body);
    flash = colours.FindPlayer(body);
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->time, 0.0f) << "the next blow did not start it anew";
    colours.UpdateAll(bosses::BoxBodyFlashTime + 0.05f);
    EXPECT_EQ(colours.FindPlayer(body), nullptr) << "the flash never ended";
    colours.Release();
    SetMaterialAnimManager(nullptr);
    RwClumpDestroy(body);
}

TEST_F(Stage3BossTest, FirstCharacterEntersTheFinalPhaseAtThreeAndIsBeatenByTwoHeavyAttacks)
{
    ASSERT_NE(start(101), nullptr);
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(boss->GetFinalPhaseLife(), 3);
    boss->Activate();
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    EXPECT_EQ(boss->GetLife(), 3);
    EXPECT_EQ(boss->finalPhase, 1);
    EXPECT_EQ(outlets.countEffect(11702), 1);
    EXPECT_EQ(outlets.countEffect(11703), 2);
    wait(1.1f);

    // The stage's watch on the boss's life ends the fight.
    ConditionWatchList watches(events);
    watches.Add(1, 0, 77);
    watches.Update();
    EXPECT_TRUE(events.run.empty());

    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    EXPECT_EQ(stage.boss, nullptr);
    EXPECT_EQ(player.frozen, 1);
    EXPECT_EQ(ammo.kills, 1);
    EXPECT_EQ(bosses::RetiredBossCount(), 1);
    // Released: out of the registry, its effects stopped.
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(Stage3Boss::Type)].count, 0);
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(510)].count, 0);
    EXPECT_FALSE(boss->GetAura().Held());
    watches.Update();
    EXPECT_EQ(events.run, std::vector<RwInt32>{77});
}

TEST_F(Stage3BossTest, SecondCharacterEntersTheFinalPhaseOnTheFourthHit)
{
    ASSERT_NE(start(102), nullptr);
    EXPECT_EQ(boss->GetLife(), 8);
    EXPECT_EQ(boss->GetFinalPhaseLife(), 4);
    boss->Activate();
    for (int hit = 1; hit <= 4; ++hit)
    {
        SCOPED_TRACE(hit);
        hitAndRecover();
        EXPECT_EQ(boss->GetLife(), 8 - hit);
        EXPECT_EQ(boss->finalPhase, hit == 4 ? 1 : 0);
        wait(1.1f);
    }
    EXPECT_EQ(outlets.countEffect(11702), 1);
    // The towers' next charge and beams use the final-phase effects.
    boss->Update(kStep);
    EXPECT_EQ(boss->GetState(), Stage3Boss::Moving);
    EXPECT_EQ(boss->GetLasers()->Top().chargeEffect, 17601);
}

TEST_F(Stage3BossTest, BeatenThroughItsBodyItIsFreedOnlyAfterwards)
{
    // The last hit comes through the body, whose message is still running
    // when the boss is beaten: both must stay readable until the next boss.
    ASSERT_NE(start(101), nullptr);
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    wait(1.1f);
    for (int hit = 0; hit < 3; ++hit)
    {
        hitBody();
        if (stage.boss == nullptr) break;
        recover();
        wait(1.1f);
    }
    EXPECT_EQ(stage.boss, nullptr);
    EXPECT_EQ(boss->GetLife(), 0);
    // A sender that gathered the body before the defeat may still send.
    hitBody();
    boss->GetBody()->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    EXPECT_EQ(boss->GetLife(), 0);
    EXPECT_EQ(bosses::RetiredBossCount(), 1);
    bosses::FreeRetiredBosses();
    EXPECT_EQ(bosses::RetiredBossCount(), 0);
}

TEST_F(Stage3BossTest, SkippedFrameMovesNothingAndPushesNothing)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    wait(1.0f);
    hitBody();
    boss->GetBody()->OnClipEnd(2);
    boss->Update(kStep);
    const RwV3d before = *boss->GetPosition();
    const RwReal timer = boss->GetHitTimer();
    Bystander crate(211, before);
    registry.Register(&crate);
    player.position = {100, 0, 99}; // within 200 of the boss
    boss->OnMessage(Message::StunAreaAttack, 101, &player, 0);
    boss->Update(kStep);
    EXPECT_EQ(boss->skipUpdate, 0);
    EXPECT_EQ(boss->GetPosition()->z, before.z);
    EXPECT_EQ(boss->GetHitTimer(), timer);
    EXPECT_TRUE(crate.received.empty());
    boss->Update(kStep);
    EXPECT_GT(boss->GetPosition()->z, before.z);
    EXPECT_FALSE(crate.received.empty());
    registry.Unregister(&crate);

    player.position = {100, 0, 200}; // too far for the stun
    boss->OnMessage(Message::StunAreaAttack, 101, &player, 0);
    EXPECT_EQ(boss->skipUpdate, 0);
}

TEST_F(Stage3BossTest, ReactsToAHitOnThePlayerUntilTheBodyRecovers)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    EXPECT_TRUE(boss->MoveSoundPlaying());
    boss->OnMessage(Message::HitReachedPlayer, 101, &player, 625);
    EXPECT_EQ(boss->GetState(), Stage3Boss::Reacting);
    EXPECT_EQ(outlets.countSound(617), 1);
    EXPECT_FALSE(boss->MoveSoundPlaying());
    EXPECT_EQ(boss->GetLasers()->GetState(), 5);
    EXPECT_EQ(boss->GetBody()->GetStunFlag(), 1);
    // A second report changes nothing.
    boss->OnMessage(Message::HitReachedPlayer, 101, &player, 0);
    EXPECT_EQ(outlets.countSound(617), 1);
    boss->Update(kStep);
    EXPECT_EQ(boss->GetState(), Stage3Boss::Reacting);
    boss->GetBody()->OnClipEnd(8); // the stun clip ends
    boss->Update(kStep);
    EXPECT_EQ(boss->GetState(), Stage3Boss::Moving);
    EXPECT_TRUE(boss->MoveSoundPlaying());
}

TEST_F(Stage3BossTest, BodyThrowsHalfItsBudgetOfBombsPerCycle)
{
    ASSERT_NE(start(), nullptr);
    bosses::BoxBody* body = boss->GetBody();
    player.position = {300, 0, 300};
    struct Case
    {
        int hitsOnBody;
        int bombs;
    };
    // Hits the body takes outside its hurt state raise the budget by one.
    const Case cases[] = {{0, 1}, {2, 2}, {4, 3}};
    int hitsSoFar = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hitsOnBody);
        for (; hitsSoFar < c.hitsOnBody; ++hitsSoFar)
        {
            body->OnMessage(Message::Hit, 606, nullptr, 0);
            body->OnClipEnd(2); // leaves the hurt state: state 5, reaching
            wait(1.1f);
        }
        EXPECT_EQ(body->GetThrowBudget(), 2 + c.hitsOnBody);
        body->SetState(1); // the lasers are not firing: a throw cycle starts
        ASSERT_EQ(body->GetState(), 5);
        const int before = ammo.count(617);
        // The clips end one after another until the body plays anything
        // but its reach, raise and throw clips.
        for (int guard = 0; guard < 10 && body->GetClip() >= 5 && body->GetClip() <= 7; ++guard)
            body->OnClipEnd(body->GetClip());
        EXPECT_EQ(ammo.count(617) - before, c.bombs);
        EXPECT_EQ(body->GetThrowsDone(), 0);
    }
}

TEST_F(Stage3BossTest, BombsScatterAroundThePlayerOnItsGroundButNeverNearTheBody)
{
    ASSERT_NE(start(), nullptr);
    bosses::BoxBody* body = boss->GetBody();
    const RwV3d bodyAt = *body->GetPosition();
    player.position = {bodyAt.x + 300, 0, bodyAt.z};
    for (int i = 0; i < 20; ++i)
        body->Throw();
    for (const ArenaAmmo::Shot& s : ammo.shots)
    {
        const RwReal dx = std::fabs(s.to.x - player.position.x);
        const RwReal dz = std::fabs(s.to.z - player.position.z);
        EXPECT_TRUE(dx >= 10 && dx < 20 && dz >= 10 && dz < 20);
    }
    // At the edge of the ground the player keeps to, every bomb lands on
    // it, still 10 to 20 units away, so that the player can reach it.
    for (const RwV3d corner : {RwV3d{kStageThreeReachX, 0, kStageThreeReachZ},
                               RwV3d{-kStageThreeReachX + 5, 0, -kStageThreeReachZ + 5}})
    {
        ammo.shots.clear();
        player.position = corner;
        for (int i = 0; i < 20; ++i)
            body->Throw();
        ASSERT_EQ(ammo.shots.size(), 20u);
        for (const ArenaAmmo::Shot& s : ammo.shots)
        {
            EXPECT_LE(std::fabs(s.to.x), kStageThreeReachX);
            EXPECT_LE(std::fabs(s.to.z), kStageThreeReachZ);
            const RwReal dx = std::fabs(s.to.x - corner.x);
            const RwReal dz = std::fabs(s.to.z - corner.z);
            EXPECT_TRUE(dx >= 10 && dx < 20 && dz >= 10 && dz < 20);
        }
    }
    ammo.shots.clear();
    player.position = bodyAt;
    body->Throw();
    ASSERT_EQ(ammo.shots.size(), 1u);
    EXPECT_EQ(ammo.shots[0].to.x, player.position.x);
    EXPECT_EQ(ammo.shots[0].to.z, player.position.z);
}

TEST_F(Stage3BossTest, RaisedBombFallsBehindTheSeatWhenHit)
{
    ASSERT_NE(start(), nullptr);
    bosses::BoxBody* body = boss->GetBody();
    body->SetState(1);
    body->OnClipEnd(5); // the bomb is raised
    ASSERT_EQ(body->GetState(), 6);
    body->OnMessage(Message::Hit, 606, nullptr, 0);
    ASSERT_EQ(ammo.count(617), 1);
    RwV3d seat{};
    boss->GetThrowTarget(&seat);
    const RwMatrix* seatMatrix = bosses::FrameWorld(boss->GetSeat()->FindFrame("Boss"));
    EXPECT_NEAR(ammo.shots[0].to.x, seat.x - 50 * seatMatrix->at.x, 1e-3f);
    EXPECT_NEAR(ammo.shots[0].to.y, seat.y - 50 * seatMatrix->at.y - 50, 1e-3f);
    EXPECT_NEAR(ammo.shots[0].to.z, seat.z - 50 * seatMatrix->at.z, 1e-3f);
    EXPECT_EQ(body->GetHurtFlag(), 1);
}

TEST_F(Stage3BossTest, LasersChargeFireAndCoolInATwentyOneSecondCycle)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    bosses::LaserTowers* lasers = boss->GetLasers();
    // Sampled by the towers' timer: charge above 17, fire above 7, then
    // cool-down; the beams grow by 150 units a second from 17.
    bool sawCharge = false, sawFire = false, sawCool = false;
    for (int frame = 0; frame < 200; ++frame)
    {
        boss->Update(kStep);
        const RwReal t = lasers->GetTimer();
        if (t > 17.0f)
        {
            sawCharge = true;
            EXPECT_FALSE(lasers->IsFiring());
        }
        else if (t > 7.0f)
        {
            sawFire = true;
            EXPECT_TRUE(lasers->IsFiring());
            EXPECT_NEAR(lasers->Top().GetBeam(0).GetLength(), (17.0f - t) * 150.0f, 0.5f);
        }
        else
        {
            sawCool = true;
            EXPECT_FALSE(lasers->IsFiring());
            EXPECT_TRUE(lasers->CoolDownSoundPlaying());
        }
    }
    EXPECT_TRUE(sawCharge && sawFire && sawCool);
    EXPECT_EQ(outlets.countSound(614), 2); // each gun once
    EXPECT_EQ(outlets.countEffect(17701), 4);
    // A hit holds the cycle at its start.
    wait(1.0f);
    hitBody();
    boss->Update(kStep);
    EXPECT_EQ(lasers->GetTimer(), 21.0f);
    EXPECT_FALSE(lasers->IsFiring());
}

// Something the beams reach: it records the hit while the record lives, and
// may beat the boss with the player's heavy attack on the first one.
class LaserTarget : public Bystander
{
public:
    using Bystander::Bystander;
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        Bystander::OnMessage(message, senderType, sender, param);
        if (message == Message::Hit2 && param != 0)
            beamUp = *reinterpret_cast<const PushRecord*>(param)->motion;
        const bool reached = message == (beatOn == 0 ? Message::Hit2 : beatOn);
        if (reached && beat != nullptr && beat->GetLife() > 0)
            beat->OnMessage(Message::HeavyAreaAttack, 101, nullptr, 0);
    }
    Stage3Boss* beat = nullptr;
    RwInt32 beatOn = 0; // the message that beats it (0: a laser hit)
    RwV3d beamUp{0, 0, 0};
};

TEST_F(Stage3BossTest, ABeamStopsAtWhatItHitsAndSparksThere)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    bosses::LaserTowers* lasers = boss->GetLasers();
    const bosses::LaserBeam& beam = lasers->Top().GetBeam(0);
    for (int i = 0; i < 100 && !(lasers->IsFiring() && beam.GetLength() > 100.0f); ++i)
        boss->Update(kStep);
    ASSERT_GT(beam.GetLength(), 100.0f);
    const RwMatrix aim = beam.GetMatrix();
    // Something stands 60 along the beam.
    LaserTarget target(211, vec3::add(aim.pos, vec3::scale(aim.up, 60.0f)));
    registry.Register(&target);
    const int sparks = outlets.countEffect(17501);
    boss->Update(kStep);
    ASSERT_FALSE(target.received.empty());
    EXPECT_EQ(target.received.back().message, Message::Hit2);
    EXPECT_EQ(target.received.back().senderType, bosses::BoxBody::Type);
    EXPECT_EQ(target.received.back().sender, boss);
    EXPECT_NEAR(vec3::dot(target.beamUp, aim.up), 1.0f, 1e-3f);
    EXPECT_LT(beam.GetLength(), 60.0f);
    EXPECT_GT(beam.GetLength(), 30.0f);
    EXPECT_GT(outlets.countEffect(17501), sparks); // the beams of the arena cross there
    EXPECT_TRUE(beam.GetSpark().Held());
    // Out of the way, the beam runs its full length and the spark goes.
    registry.Unregister(&target);
    boss->Update(kStep);
    EXPECT_NEAR(beam.GetLength(), (17.0f - lasers->GetTimer()) * 150.0f, 0.5f);
    EXPECT_FALSE(beam.GetSpark().Held());
}

TEST_F(Stage3BossTest, BeatenInsideItsOwnUpdateItReadsNoPartAfterwards)
{
    // What the boss's push or a beam reaches beats it in the middle of the
    // update: the rest of that update must leave the released parts alone.
    for (RwInt32 beatOn : {Message::ContactPush, Message::Hit2})
    {
        SCOPED_TRACE(beatOn);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
        recover();
        wait(1.1f);
        bosses::LaserTowers* lasers = boss->GetLasers();
        const bosses::LaserBeam& beam = lasers->Bottom().GetBeam(0);
        for (int i = 0; i < 100 && beatOn == Message::Hit2 &&
                        !(lasers->IsFiring() && beam.GetLength() > 100.0f);
             ++i)
            boss->Update(kStep);
        ASSERT_TRUE(beatOn != Message::Hit2 || lasers->IsFiring());
        const RwMatrix aim = beam.GetMatrix();
        const RwV3d at = beatOn == Message::Hit2 ? vec3::add(aim.pos, vec3::scale(aim.up, 40.0f))
                                                 : *boss->GetPosition();
        LaserTarget target(211, at);
        target.beat = boss;
        target.beatOn = beatOn;
        registry.Register(&target);
        const std::size_t effects = outlets.effects.size();
        const std::size_t sounds = outlets.sounds.size();
        boss->Update(kStep);
        EXPECT_EQ(boss->GetLife(), 0);
        EXPECT_EQ(stage.boss, nullptr);
        // Nothing was started for a boss already gone.
        EXPECT_EQ(outlets.effects.size(), effects);
        EXPECT_EQ(outlets.sounds.size(), sounds);
        registry.Unregister(&target);
        bosses::FreeRetiredBosses();
        boss = nullptr;
    }
}

TEST_F(Stage3BossTest, ThrowTargetIsTheBodyOnTheSeat)
{
    ASSERT_NE(start(), nullptr);
    RwV3d target{-1, -1, -1};
    boss->GetThrowTarget(&target);
    const RwV3d* body = boss->GetBody()->GetPosition();
    EXPECT_EQ(target.x, body->x);
    EXPECT_EQ(target.y, body->y);
    EXPECT_EQ(target.z, body->z);
    EXPECT_EQ(boss->GetLockOnPosition(), boss->GetPosition());
    EXPECT_EQ(boss->GetAimPosition(), boss->GetPosition());
}

} // namespace
}  // namespace stage3boss_test
