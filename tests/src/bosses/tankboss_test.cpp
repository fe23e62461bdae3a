// The stage-9 tank boss on a fake clock: where it starts and drives, the
// stuck detector that sends it boarding and jumping with the stage's four
// small enemies, its attacks (tornado bombs, the cannon volley, missiles),
// the barrage and bomb rain after every hit, the hits it takes and refuses
// through its pilot, and the factory's refusal of a stage it cannot fight on.
#include "src/bosses/Stage9Boss.h"
#include "src/services/vec3.h"
#include "tests/src/bosses/bossarena.h"
#include "tests/support/servicedoubles.h"

#include <cmath>
#include <memory>

namespace tankboss_test {

namespace
{
using namespace bosstest;
using bosses::BossTank;
using bosses::TankBoss;
using bosses::TankPilot;

constexpr RwReal kStep = 0.05f;

// A small enemy that keeps a frame and records what the boss tells it.
class Rider : public SmallEnemyDouble
{
public:
    Rider() : frame(RwFrameCreate()) {}
    ~Rider() override { RwFrameDestroy(frame); }
    Rider(const Rider&) = delete;
    Rider& operator=(const Rider&) = delete;
    RwFrame* GetFrame() override { return frame; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        received.push_back({message, senderType, sender, param});
    }
    int count(RwInt32 message) const
    {
        int n = 0;
        for (const Received& r : received)
            n += r.message == message ? 1 : 0;
        return n;
    }
    RwFrame* frame;
    std::vector<Received> received;
};

class Riders : public SmallEnemyManagerDouble
{
public:
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    SmallEnemy* NextEnemy(RwInt32 restart) override
    {
        if (restart != 0) next = 0;
        return next < enemies.size() ? enemies[next++].get() : nullptr;
    }
    void resize(std::size_t n)
    {
        enemies.clear();
        for (std::size_t i = 0; i < n; ++i)
            enemies.push_back(std::make_unique<Rider>());
    }
    std::vector<std::unique_ptr<Rider>> enemies;
    std::size_t next = 0;
};

class TankStage : public ArenaStage
{
public:
    SmallEnemyManager* GetSmallEnemyManager() override { return &riders; }
    Riders riders;
};

// Projectiles without a direction are kept with a zero one.
class TankAmmo : public AmmoManagerDouble
{
public:
    struct Shot
    {
        RwInt32 type;
        RwV3d from;
        RwV3d aim;
        bool hasAim;
        std::intptr_t owner;
    };
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim,
                      std::intptr_t owner) override
    {
        const auto* a = static_cast<const RwV3d*>(aim);
        shots.push_back({type, *from, a != nullptr ? *a : RwV3d{0, 0, 0}, a != nullptr, owner});
        return static_cast<RwInt32>(shots.size());
    }
    void KillAll() override {}
    int count(RwInt32 type) const
    {
        int n = 0;
        for (const Shot& s : shots)
            n += s.type == type ? 1 : 0;
        return n;
    }
    std::vector<Shot> shots;
};

// Reads the push record while it lives: it is the sender's.
class ShovedPlayer : public ArenaPlayer
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override
    {
        if (message != Message::ContactPush || senderType != 508 || sender == nullptr) return;
        const auto* record = reinterpret_cast<const PushRecord*>(param);
        words.push_back(record->word);
        // The player is moved by the record's motion.
        if (record->motion != nullptr) moves.push_back(*record->motion);
    }
    std::vector<RwInt32> words;
    std::vector<RwV3d> moves;
};

class TankBossTest : public BossArena
{
protected:
    void SetUp() override
    {
        BossArena::SetUp();
        TankBoss::ResetStuckDetector();
        // A floor at height 0 all over the arena, one that landings stand on.
        std::vector<worldbytes::Triangle> floor;
        worldbytes::quad(floor, {-1000, 0, -1000}, {0, 0, 2000}, {2000, 0, 0});
        floorWorld = worldbytes::readWorld(worldbytes::worldFile(floor, 4, 1));
        ASSERT_NE(floorWorld, nullptr);
        tankStage.world = floorWorld;
        tankStage.player = &player;
        tankStage.stage = 9;
        tankStage.riders.resize(4);
        SetStageWorld(&tankStage);
        registry.Init();
        SetAmmoManager(&tankAmmo);
        // Boss points 5 and 7 keep their height and depth.
        events.points = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4},
                         {5, 5, 5}, {6, 0, 0}, {7, 7, 7}, {8, 0, 0}};
        player.position = {0, 0, -200};
    }

    void TearDown() override
    {
        if (stage.boss != nullptr)
        {
            bosses::DestroyBoss(stage.boss);
            stage.boss = nullptr;
        }
        registry.Release();
        tankStage.riders.enemies.clear(); // their frames go before the engine
        SetStageWorld(&stage);
        if (floorWorld != nullptr) RwWorldDestroy(floorWorld);
        BossArena::TearDown();
    }

    TankBoss* start(RwInt32 playerType = 101)
    {
        player.type = playerType;
        boss = dynamic_cast<TankBoss*>(enter(TankBoss::Type));
        tank = boss != nullptr ? boss->GetTank() : nullptr;
        pilot = boss != nullptr ? boss->GetPilot() : nullptr;
        return boss;
    }

    void wait(RwReal seconds)
    {
        for (RwReal t = 0; t < seconds - 1e-4f; t += kStep)
            boss->Update(kStep);
    }

    // Updates until the jump has landed (a few seconds at most).
    void land()
    {
        for (int i = 0; i < 200 && boss->IsJumping(); ++i)
            boss->Update(kStep);
        EXPECT_FALSE(boss->IsJumping());
    }

    // From boarding to the chase after the unloading: the riders take their
    // seats and answer, the tank's clips run out one after another, the
    // jump lands and the riders get off.
    void rideToTarget()
    {
        for (int i = 0; i < 8 && boss->GetSeatsFree() > 0; ++i)
            boss->Update(kStep);
        ASSERT_EQ(boss->GetSeatsFree(), 0);
        for (int i = 0; i < 4; ++i)
            boss->OnMessage(Message::PullToward, 40, &rider(i), 0);
        ASSERT_NO_FATAL_FAILURE(takeOffAndLand());
        ASSERT_EQ(boss->GetState(), TankBoss::Chase);
    }

    // Everyone aboard has answered: the tank takes off, lands and plays its
    // landing clips through.
    void takeOffAndLand()
    {
        boss->Update(kStep);
        ASSERT_EQ(tank->GetClip(), 27);
        for (RwInt32 clip : {27, 28, 2})
            tank->OnClipEnd(clip);
        ASSERT_TRUE(boss->IsJumping());
        land();
        for (RwInt32 clip : {4, 29, 26, 27})
            tank->OnClipEnd(clip);
    }

    // The lid's opening clip ends: the pilot is out.
    void exposePilot()
    {
        ASSERT_EQ(pilot->GetLid()->GetClip(), 0);
        pilot->OnLidOpened();
        ASSERT_EQ(pilot->IsExposed(), 1);
    }

    // The player strikes the pilot with an attack move.
    void strikePilot(RwInt32 move = 1) { pilot->OnMessage(move, 101, &player, 0); }

    Rider& rider(int i) { return *tankStage.riders.enemies[static_cast<std::size_t>(i)]; }

    RwWorld* floorWorld = nullptr;
    TankStage tankStage;
    TankAmmo tankAmmo;
    TankBoss* boss = nullptr;
    BossTank* tank = nullptr;
    TankPilot* pilot = nullptr;
};

void ExpectNear(const RwV3d& got, const RwV3d& want, RwReal tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(TankBossTest, FactoryRefusesAStageWithoutEightPointsWhateverItsRiders)
{
    struct Case
    {
        int points;
        std::size_t riders;
        bool made;
        const char* said; // null: nothing said
    };
    const Case cases[] = {
        {8, 4, true, nullptr},
        {9, 4, true, nullptr},
        {7, 4, false, "needs 8 boss points"},
        {0, 4, false, "needs 8 boss points"},
        // The deck seats what there is, up to four.
        {8, 3, true, nullptr},
        {8, 5, true, nullptr},
        {8, 0, true, nullptr},
        {7, 0, false, "needs 8 boss points"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.points << " points, " << c.riders << " riders");
        debugLines().clear();
        events.points.assign(static_cast<std::size_t>(c.points), RwV3d{0, 0, 0});
        tankStage.riders.resize(c.riders);
        BossObject* made = enter(TankBoss::Type);
        EXPECT_EQ(made != nullptr, c.made);
        if (c.said != nullptr)
        {
            EXPECT_TRUE(logged(c.said));
        }
        if (!c.made)
        {
            // Nothing of a refused boss stays in the registry.
            EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(TankPilot::Type)].count, 0);
            EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(TankBoss::Type)].count, 0);
        }
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(TankBossTest, FewerThanFourRidersBoardJumpAndGetOffAndTheChaseGoesOn)
{
    for (std::size_t riders : {0u, 1u, 3u})
    {
        SCOPED_TRACE(riders);
        tankStage.riders.resize(riders);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        wait(5.05f);
        ASSERT_EQ(boss->GetState(), TankBoss::Boarding);
        for (int i = 0; i < 8; ++i)
            boss->Update(kStep);
        EXPECT_EQ(boss->GetSeatsFree(), static_cast<RwInt32>(TankBoss::Seats - riders));
        for (std::size_t i = 0; i < riders; ++i)
        {
            EXPECT_EQ(rider(static_cast<int>(i)).count(Message::BossOrder2002), 1);
            boss->OnMessage(Message::PullToward, 40, &rider(static_cast<int>(i)), 0);
        }
        // Everyone aboard has answered: the tank takes off.
        ASSERT_NO_FATAL_FAILURE(takeOffAndLand());
        EXPECT_EQ(boss->GetState(), TankBoss::Chase);
        for (std::size_t i = 0; i < riders; ++i)
            EXPECT_EQ(rider(static_cast<int>(i)).count(Message::Notice110), 1);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        TankBoss::ResetStuckDetector();
    }
}

TEST_F(TankBossTest, StartFillsTheWaypointsSettlesAndOpensTheLid)
{
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(boss->GetObjectType(), 508);
    const RwV3d want[8] = {{0, 30, -270}, {-300, 30, 0}, {0, 30, 270}, {300, 30, 0},
                           {0, 0, -90},   {-120, 0, 0},  {0, 0, 90},   {120, 0, 0}};
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(boss->GetWaypoint(i), want[i], 0.0f);
    }
    // On waypoint 0, sunk by the settling probe (nothing below within 10).
    ExpectNear(boss->matrix.pos, {0, 20, -270}, 1e-3f);
    EXPECT_EQ(boss->GetTarget(), &boss->GetWaypoint(0));
    EXPECT_EQ(boss->GetState(), TankBoss::Waiting);
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(boss->IsLeftSide(), 1);
    EXPECT_EQ(tank->GetClip(), 25);
    EXPECT_EQ(pilot->GetLid()->GetClip(), 0); // the lid opens for the first time
    EXPECT_EQ(pilot->IsExposed(), 0);
    EXPECT_EQ(boss->GetLockOnPosition(), pilot->GetPosition());
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(TankPilot::Type)].count, 1);

    // The seats lie 20 from the centre on the diagonals, facing outward.
    const RwReal d = 20.0f / std::sqrt(2.0f);
    const RwV3d seats[4] = {{d, 0, d}, {d, 0, -d}, {-d, 0, -d}, {-d, 0, d}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        ExpectNear(boss->GetSeat(i).pos, seats[i], 1e-3f);
        ExpectNear(boss->GetSeat(i).at, vec3::scale(seats[i], 1.0f / 20.0f), 1e-3f);
    }
}

TEST_F(TankBossTest, LifeAndFinalPhaseByPlayer)
{
    struct Case
    {
        RwInt32 playerType;
        RwInt32 life;
        RwInt32 areaLoss;
    };
    const Case cases[] = {{101, 6, 3}, {102, 8, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.playerType);
        ASSERT_NE(start(c.playerType), nullptr);
        EXPECT_EQ(boss->GetLife(), c.life);
        player.position = boss->matrix.pos;
        boss->OnMessage(Message::HeavyAreaAttack, c.playerType, &player, 0);
        EXPECT_EQ(boss->GetLife(), c.life - c.areaLoss);
        EXPECT_EQ(boss->GetLife(), boss->GetFinalPhaseLife()); // the final phase
        EXPECT_EQ(outlets.countEffect(11601), 1);
        EXPECT_EQ(outlets.countEffect(11602), 1);
        EXPECT_TRUE(outlets.slot(tank->GetHeavySmoke().handle).loop);
        wait(1.0f);
        boss->OnMessage(Message::HeavyAreaAttack, c.playerType, &player, 0);
        EXPECT_EQ(boss->GetLife(), c.life - 2 * c.areaLoss);
        EXPECT_EQ(outlets.countEffect(11601), 1); // the smokes start once
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        outlets.effects.clear();
    }
}

TEST_F(TankBossTest, ChasesThePlayerAndStopsShortOfIt)
{
    ASSERT_NE(start(), nullptr);
    player.position = {0, 0, 100};
    wait(1.0f);
    EXPECT_EQ(boss->matrix.pos.z, -270.0f); // waits until activated
    boss->Activate();
    EXPECT_EQ(boss->GetState(), TankBoss::Chase);
    EXPECT_EQ(tank->GetClip(), 0);
    EXPECT_EQ(pilot->GetState(), 7); // the pilot goes in
    wait(1.0f);
    EXPECT_NEAR(boss->matrix.pos.z, -250.0f, 0.5f); // 20 a second
    EXPECT_NEAR(boss->matrix.pos.x, 0.0f, 1e-3f);
    EXPECT_TRUE(tank->IsMoving());
    // The body keeps its place under the boss.
    ExpectNear(tank->World()->pos, boss->matrix.pos, 1e-3f);

    // The player steps aside: the tank turns (500 degrees a second) and
    // drives at it.
    player.position = {300, 0, -250};
    wait(0.5f);
    EXPECT_NEAR(boss->matrix.at.x, 1.0f, 1e-3f);
    const RwReal x = boss->matrix.pos.x;
    wait(1.0f);
    EXPECT_NEAR(boss->matrix.pos.x - x, 20.0f, 0.5f);

    // Nearer than 100 it stands.
    player.position = {boss->matrix.pos.x + 90, 0, boss->matrix.pos.z};
    const RwV3d here = boss->matrix.pos;
    wait(1.0f);
    EXPECT_NEAR(boss->matrix.pos.x, here.x, 1e-3f);
    EXPECT_NEAR(boss->matrix.pos.z, here.z, 1e-3f);
    EXPECT_FALSE(tank->IsMoving());
}

TEST_F(TankBossTest, WaypointsSettleNearestFirstOverAFewUpdates)
{
    ASSERT_NE(start(), nullptr);
    player.position = {290, 0, 10}; // by waypoint 3, then 7
    wait(0.5f);
    const RwV3d* order[8];
    for (int i = 0; i < 8; ++i)
        order[i] = boss->GetOrder(i);
    EXPECT_EQ(order[0], &boss->GetWaypoint(3));
    EXPECT_EQ(order[1], &boss->GetWaypoint(7));
    for (int i = 1; i < 8; ++i)
        EXPECT_LE(vec3::length(vec3::sub(*order[i - 1], player.position)),
                  vec3::length(vec3::sub(*order[i], player.position)));
    // One pass an update: the far end reaches the front one step at a time.
    player.position = {-290, 0, 10};
    boss->Update(kStep);
    EXPECT_NE(boss->GetOrder(0), &boss->GetWaypoint(1));
    wait(0.5f);
    EXPECT_EQ(boss->GetOrder(0), &boss->GetWaypoint(1));
}

TEST_F(TankBossTest, StuckFiveSecondsItBoardsJumpsAndUnloads)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // The player stands 70 in front: the tank does not drive and makes no
    // progress.
    wait(4.9f);
    EXPECT_EQ(boss->GetState(), TankBoss::Chase);
    for (int i = 0; i < 3 && boss->GetState() == TankBoss::Chase; ++i)
        boss->Update(kStep);
    ASSERT_EQ(boss->GetState(), TankBoss::Boarding);
    // The nearest waypoint farther than 100 from the player.
    EXPECT_EQ(boss->GetTarget(), &boss->GetWaypoint(4));
    EXPECT_EQ(tank->GetClip(), 26);
    EXPECT_EQ(boss->GetSeatsFree(), 4);
    EXPECT_EQ(boss->GetRiderCount(), 4);

    // One seat an update, from the last rider down.
    for (int n = 3; n >= 0; --n)
    {
        boss->Update(kStep);
        ASSERT_EQ(rider(n).count(Message::BossOrder2002), 1);
        const Received& r = rider(n).received.back();
        EXPECT_EQ(r.senderType, 508);
        EXPECT_EQ(r.param, reinterpret_cast<GameMessageParam>(&boss->GetRiderMatrix(n)));
    }
    EXPECT_EQ(boss->GetSeatsFree(), 0);
    boss->Update(kStep);
    EXPECT_EQ(tank->GetClip(), 26); // waits for every rider's answer
    for (int i = 0; i < 4; ++i)
        boss->OnMessage(Message::PullToward, 40, &rider(i), 0);
    boss->Update(kStep);
    EXPECT_EQ(tank->GetClip(), 27);

    tank->OnClipEnd(27);
    EXPECT_EQ(tank->GetClip(), 28);
    tank->OnClipEnd(28);
    EXPECT_EQ(boss->GetState(), TankBoss::Jump);
    EXPECT_EQ(tank->GetClip(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rider(i).count(Message::BossNotice), 1);
    EXPECT_FALSE(boss->IsJumping());
    tank->OnClipEnd(2);
    ASSERT_TRUE(boss->IsJumping());
    EXPECT_EQ(tank->GetClip(), 3);
    EXPECT_EQ(outlets.countSound(628), 1);
    EXPECT_NEAR(boss->matrix.at.z, 1.0f, 1e-3f); // facing the landing place

    // The arc lands on waypoint 4 in 1.6 seconds.
    RwReal flown = 0.0f;
    while (boss->IsJumping() && flown < 3.0f)
    {
        boss->Update(kStep);
        flown += kStep;
    }
    EXPECT_FALSE(boss->IsJumping());
    EXPECT_NEAR(flown, 1.6f, 2 * kStep);
    // The floor stops the fall a little before the arc's end.
    ExpectNear(boss->matrix.pos, boss->GetWaypoint(4), 8.0f);
    EXPECT_EQ(outlets.countSound(629), 1);
    EXPECT_EQ(outlets.countEffect(139), 2);
    EXPECT_EQ(tank->GetClip(), 4);
    // The riders rode their seats.
    for (int i = 0; i < 4; ++i)
        ExpectNear(RwFrameGetMatrix(rider(i).frame)->pos,
                   vec3::add(boss->matrix.pos, boss->GetSeat(i).pos), 1e-2f);

    tank->OnClipEnd(4);
    EXPECT_EQ(boss->GetState(), TankBoss::Unloading);
    EXPECT_EQ(tank->GetClip(), 29);
    tank->OnClipEnd(29);
    EXPECT_EQ(tank->GetClip(), 26);
    tank->OnClipEnd(26);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rider(i).count(Message::Notice110), 1);
    EXPECT_EQ(tank->GetClip(), 27);
    tank->OnClipEnd(27);
    EXPECT_EQ(boss->GetState(), TankBoss::Chase);
    EXPECT_EQ(tank->GetClip(), 0);
}

// The stuck detector belongs to the program, not to one fight: a tank made
// after another stood still starts from the time that one left and boards
// the sooner.
TEST_F(TankBossTest, TheStuckClockRunsOnFromOneFightToTheNext)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // The player stands 70 in front: the tank makes no progress.
    wait(3.0f);
    EXPECT_EQ(boss->GetState(), TankBoss::Chase);
    EXPECT_NEAR(TankBoss::GetStuckClock(), 3.0f, kStep / 2);
    DeleteBoss(stage.boss);
    stage.boss = nullptr;

    ASSERT_NE(start(), nullptr);
    EXPECT_NEAR(TankBoss::GetStuckClock(), 3.0f, kStep / 2); // Start leaves it
    boss->Activate();
    wait(1.9f);
    EXPECT_EQ(boss->GetState(), TankBoss::Chase);
    for (int i = 0; i < 3 && boss->GetState() == TankBoss::Chase; ++i)
        boss->Update(kStep);
    EXPECT_EQ(boss->GetState(), TankBoss::Boarding);
    EXPECT_EQ(TankBoss::GetStuckClock(), 0.0f);
}

TEST_F(TankBossTest, EachJumpTakesTheNearestPlaceFartherThan100ButTheOneItLeft)
{
    // A little aside of the line through waypoints 0 and 4, so that the
    // tank, landed on 4 and facing away, turns back toward the player.
    player.position = {5, 0, -200};
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // The player stands 70 in front of waypoint 0: the tank stands, and
    // after five seconds it boards for waypoint 4, 110 from the player.
    wait(5.05f);
    ASSERT_EQ(boss->GetState(), TankBoss::Boarding);
    ASSERT_EQ(boss->GetTarget(), &boss->GetWaypoint(4));
    rideToTarget();
    if (HasFatalFailure()) return;
    ExpectNear(boss->matrix.pos, boss->GetWaypoint(4), 8.0f);
    // From there it drives up to 100 from the player and is stuck again.
    // Waypoint 4 is the one it left and waypoint 0 lies 76 from the
    // player; the nearest beyond is waypoint 7 (231), then 5 (236).
    for (int i = 0; i < 400 && boss->GetState() == TankBoss::Chase; ++i)
        boss->Update(kStep);
    ASSERT_EQ(boss->GetState(), TankBoss::Boarding);
    EXPECT_EQ(boss->GetTarget(), &boss->GetWaypoint(7));
    rideToTarget();
    if (HasFatalFailure()) return;
    ExpectNear(boss->matrix.pos, boss->GetWaypoint(7), 8.0f);
    EXPECT_EQ(outlets.countSound(628), 2);
    EXPECT_EQ(outlets.countSound(629), 2);
}

TEST_F(TankBossTest, InTheFinalPhaseThePilotStillComesOutAndTakesTheLastBlows)
{
    ASSERT_NE(start(), nullptr); // life 6, the final phase at 3
    boss->Activate();
    boss->OnMessage(Message::JumpAtBoss, 101, &player, 0); // it stays where it is
    player.position = vec3::add(boss->matrix.pos, RwV3d{100, 0, 0});
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    ASSERT_EQ(boss->GetLife(), boss->GetFinalPhaseLife());
    EXPECT_EQ(outlets.countEffect(11602), 1);
    for (RwInt32 life = 2; life >= 1; --life)
    {
        SCOPED_TRACE(life);
        // Ten seconds after the pilot went in the lid opens; until its clip
        // ends the pilot is not out and a blow goes by.
        wait(10.05f);
        ASSERT_EQ(pilot->GetLid()->GetClip(), 0);
        strikePilot();
        EXPECT_EQ(boss->GetLife(), life + 1);
        pilot->OnLidOpened();
        strikePilot();
        EXPECT_EQ(boss->GetLife(), life);
        EXPECT_EQ(pilot->IsHurt(), 1);
        EXPECT_EQ(boss->GetState(), TankBoss::Hurt);
        EXPECT_EQ(outlets.countEffect(6703), 3 - life);
        // Hurt, the pilot takes nothing more; its hurt clip over, the
        // barrage begins and the pilot goes in, closing the lid.
        wait(1.0f);
        strikePilot();
        EXPECT_EQ(boss->GetLife(), life);
        pilot->OnClipEnd(1);
        boss->Update(kStep);
        EXPECT_EQ(boss->GetState(), TankBoss::Attack);
        EXPECT_EQ(tank->GetClip(), 16);
        pilot->OnClipEnd(7);
        EXPECT_EQ(pilot->IsExposed(), 0);
        EXPECT_EQ(pilot->GetLid()->GetClip(), 1);
    }
    wait(10.05f);
    pilot->OnLidOpened();
    strikePilot();
    EXPECT_EQ(boss->GetLife(), 0);
    EXPECT_EQ(outlets.countEffect(6703), 3);
    EXPECT_EQ(outlets.countEffect(11601), 1);
    EXPECT_EQ(outlets.countEffect(11602), 1);
}

// Beaten, the tank stands where the last blow found it: no barrage, no bomb
// rain, no driving, nothing fired, and nothing more counts against it, so a
// player with no health to spare lives to the stage clear. The last hit
// still blinks out its second.
TEST_F(TankBossTest, BeatenItStandsAndFiresNothingMore)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    player.position = vec3::add(boss->matrix.pos, RwV3d{100, 0, 0});
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    wait(1.0f);
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    ASSERT_EQ(boss->GetLife(), 0);
    ASSERT_EQ(boss->GetState(), TankBoss::Hurt);
    // Far off, where a live tank drives at the player and sends missiles.
    player.position = vec3::add(boss->matrix.pos, RwV3d{0, 0, 400});
    const RwV3d at = boss->matrix.pos;
    pilot->OnClipEnd(1); // the hurt clip is over: a live tank starts its barrage
    tankAmmo.shots.clear();
    wait(10.0f);
    EXPECT_EQ(boss->GetState(), TankBoss::Hurt);
    EXPECT_EQ(tank->GetClip(), 23);
    ExpectNear(boss->matrix.pos, at, 0.0f);
    EXPECT_TRUE(tankAmmo.shots.empty());
    EXPECT_EQ(boss->GetHitTimer(), 0.0f);
    player.position = vec3::add(boss->matrix.pos, RwV3d{100, 0, 0});
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    boss->OnMessage(Message::Hit, 612, nullptr, 0);
    EXPECT_EQ(boss->GetLife(), 0);
    EXPECT_EQ(boss->GetHitTimer(), 0.0f);
}

TEST_F(TankBossTest, LandingPushesAPlayerUnderItUntilThePlayerJumpsAtIt)
{
    for (bool jumpedAt : {false, true})
    {
        SCOPED_TRACE(jumpedAt);
        ShovedPlayer shoved;
        shoved.position = player.position;
        tankStage.player = &shoved;
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        wait(5.05f);
        ASSERT_EQ(boss->GetState(), TankBoss::Boarding);
        tank->OnClipEnd(27);
        tank->OnClipEnd(28);
        tank->OnClipEnd(2);
        // The player walks under the landing place.
        shoved.position = {0, 0, -110};
        const RwV3d target = *boss->GetTarget();
        if (jumpedAt) boss->OnMessage(Message::JumpAtBoss, 101, &shoved, 0);
        land();
        const std::size_t pushes = shoved.moves.size();
        if (jumpedAt)
            EXPECT_EQ(pushes, 0u);
        else
            EXPECT_GT(pushes, 3u); // every falling update
        // Each moves the player 500 a second away from the landing place.
        RwV3d away = vec3::sub(shoved.position, target);
        away.y = 0.0f;
        for (const RwV3d& move : shoved.moves)
            ExpectNear(move, vec3::scale(away, 500.0f * kStep / vec3::length(away)), 1e-3f);
        tankStage.player = &player;
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        TankBoss::ResetStuckDetector();
        player.position = {0, 0, -200};
    }
}

TEST_F(TankBossTest, AfterThePlayerJumpsAtItItNoLongerDrivesNorBoards)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    player.position = {0, 0, 100};
    boss->OnMessage(Message::JumpAtBoss, 101, &player, 0);
    EXPECT_EQ(boss->IsStopped(), 1);
    const RwV3d here = boss->matrix.pos;
    wait(10.0f);
    EXPECT_EQ(boss->matrix.pos.z, here.z);
    EXPECT_EQ(boss->GetState(), TankBoss::Chase);
    // It still turns and attacks.
    player.position = {150, 0, here.z};
    wait(0.5f);
    EXPECT_NEAR(boss->matrix.at.x, 1.0f, 1e-3f);
    tank->OnClipEnd(0);
    EXPECT_EQ(boss->GetState(), TankBoss::Attack);
}

TEST_F(TankBossTest, AttackChoiceByDistance)
{
    struct Case
    {
        RwReal dx;
        RwReal dz;
        bool warning;
        RwInt32 clip; // -1: nothing chosen
        RwInt32 sound;
    };
    // Squared distances: 10000 chooses the volley, 30000 the missiles.
    const Case cases[] = {
        {60, 0, false, 11, 0},    // nearer than 100, on the right: the left bay
        {-60, 0, false, 13, 0},   // on the left: the right bay
        {0, 99.9f, false, 13, 0}, // straight ahead counts as the left
        {0, 100, false, 6, 610},  {0, 173, false, 6, 610}, {0, std::sqrt(30000.0f), false, 7, 401},
        {0, 250, false, 7, 401},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dz);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        outlets.sounds.clear();
        player.position = {boss->matrix.pos.x + c.dx, 0, boss->matrix.pos.z + c.dz};
        tank->OnClipEnd(0);
        EXPECT_EQ(boss->GetState(), TankBoss::Attack);
        EXPECT_EQ(tank->GetClip(), c.clip);
        if (c.sound != 0)
        {
            EXPECT_EQ(outlets.countSound(c.sound), 1);
        }
        EXPECT_TRUE(tank->IsBusy());
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(TankBossTest, MissilesAlternateBaysAndTheAttackEndsWhenTheTankIsFree)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    player.position = {0, 0, 300};
    for (RwInt32 clip : {7, 9, 7})
    {
        SCOPED_TRACE(clip);
        tank->OnClipEnd(0);
        ASSERT_EQ(tank->GetClip(), clip);
        const std::size_t before = tankAmmo.shots.size();
        tank->OnClipEnd(clip);
        EXPECT_EQ(tank->GetClip(), clip + 1);
        ASSERT_EQ(tankAmmo.shots.size(), before + 1);
        const TankAmmo::Shot& s = tankAmmo.shots.back();
        EXPECT_EQ(s.type, 612);
        EXPECT_FALSE(s.hasAim);
        EXPECT_EQ(s.owner, reinterpret_cast<std::intptr_t>(static_cast<GameObject*>(tank)));
        ExpectNear(s.from, (clip == 7 ? tank->BayLeft() : tank->BayRight())->pos, 0.0f);
        boss->Update(kStep);
        EXPECT_EQ(boss->GetState(), TankBoss::Attack);
        tank->OnClipEnd(clip + 1);
        EXPECT_EQ(tank->GetClip(), 0);
        boss->Update(kStep);
        EXPECT_EQ(boss->GetState(), TankBoss::Chase);
    }
    EXPECT_EQ(outlets.countSound(401), 3);
}

TEST_F(TankBossTest, TornadoBombFliesAtThePlayer)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    player.position = {boss->matrix.pos.x + 50, 0, boss->matrix.pos.z + 20};
    tank->OnClipEnd(0);
    ASSERT_EQ(tank->GetClip(), 11);
    tank->OnClipEnd(11);
    ASSERT_EQ(tankAmmo.count(613), 1);
    const TankAmmo::Shot& s = tankAmmo.shots.back();
    ExpectNear(s.from, tank->BayLeft()->pos, 0.0f);
    ExpectNear(s.aim, player.position, 0.0f);
    EXPECT_EQ(s.owner, 0);
    EXPECT_EQ(outlets.countSound(601), 1);
    EXPECT_EQ(outlets.countEffect(133), 1);
    EXPECT_EQ(tank->GetClip(), 12);
    tank->OnClipEnd(12);
    EXPECT_EQ(tank->GetClip(), 15);
    tank->OnClipEnd(15);
    EXPECT_EQ(tank->GetClip(), 0);
}

TEST_F(TankBossTest, BumpingIntoTheTankMakesItThrowAtThePlayersSide)
{
    ASSERT_NE(start(), nullptr);
    registry.Register(&player);
    boss->Activate();
    player.position = vec3::add(boss->matrix.pos, RwV3d{-4, 0, 2});
    boss->Update(kStep);
    EXPECT_EQ(boss->GetState(), TankBoss::Attack);
    EXPECT_EQ(tank->GetClip(), 13); // the player is on the left
    registry.Unregister(&player);
}

TEST_F(TankBossTest, VolleyFiresTheEightCannonsOneAfterAnother)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    player.position = {0, 0, boss->matrix.pos.z + 150};
    tank->OnClipEnd(0);
    ASSERT_EQ(tank->GetClip(), 6);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        // Cannon i is firing, the later ones wait.
        EXPECT_EQ(tank->GetCannon(i)->GetState(), 2);
        if (i < 7)
        {
            EXPECT_EQ(tank->GetCannon(i + 1)->GetState(), 0);
        }
        tank->GetCannon(i)->OnClipEnd(2);
        EXPECT_EQ(tank->GetCannon(i)->GetState(), 3);
        ASSERT_EQ(tankAmmo.count(606), i + 1);
        const TankAmmo::Shot& s = tankAmmo.shots.back();
        ExpectNear(s.from, tank->GetCannon(i)->GetMuzzle()->pos, 0.0f);
        // Along the barrel (the cannon's own frame stands in for its muzzle).
        ASSERT_TRUE(s.hasAim);
        ExpectNear(s.aim, tank->GetCannon(i)->GetMuzzle()->at, 1e-6f);
        EXPECT_EQ(s.owner, reinterpret_cast<std::intptr_t>(tank->GetCannon(i)));
        tank->OnClipEnd(6);
    }
    EXPECT_EQ(tank->GetClip(), 0);
    EXPECT_EQ(tank->GetCannonIndex(), 0);
    EXPECT_EQ(outlets.countEffect(133), 8);
    boss->Update(kStep);
    EXPECT_EQ(boss->GetState(), TankBoss::Chase);
}

TEST_F(TankBossTest, HitsThroughThePilotAreasAndMissiles)
{
    struct Case
    {
        const char* what;
        bool exposed;
        RwInt32 health;
        RwInt32 lifeLoss;
        RwInt32 tankClip;
    };
    const Case cases[] = {
        {"pilot move 1", true, 10, 1, 1},         {"pilot move 17", true, 10, 1, 1},
        {"pilot hidden", false, 10, 0, 0},        {"pilot, player down", true, 0, 0, 0},
        {"move on the boss", true, 10, 0, 0},     {"move on the body", true, 10, 0, 0},
        {"missile on the body", true, 10, 1, 23}, {"missile on the pilot", false, 10, 1, 23},
        {"missile, player down", true, 0, 0, 0},  {"cannon ball on the body", true, 10, 0, 0},
        {"area near", false, 10, 3, 23},          {"area far", false, 10, 0, 0},
        // The boss's own filter: of the hits sent to it only its missile's.
        {"missile on the boss", false, 10, 1, 23},
        {"cannon ball on the boss", true, 10, 0, 0}, {"bomb on the boss", true, 10, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        tank->SetState(0);
        if (c.exposed) exposePilot();
        player.health = c.health;
        player.received.clear();
        const std::string what = c.what;
        if (what.rfind("pilot", 0) == 0)
            strikePilot(what == "pilot move 17" ? 17 : 1);
        else if (what == "move on the boss")
            boss->OnMessage(1, 101, &player, 0);
        else if (what == "move on the body")
            tank->OnMessage(1, 101, &player, 0);
        else if (what == "missile on the body" || what == "missile, player down")
            tank->OnMessage(Message::Hit, 612, nullptr, 0);
        else if (what == "missile on the pilot")
            pilot->OnMessage(Message::Hit, 612, nullptr, 0);
        else if (what == "cannon ball on the body")
            tank->OnMessage(Message::Hit, 606, nullptr, 0);
        else if (what.find("on the boss") != std::string::npos)
            boss->OnMessage(Message::Hit,
                            what == "missile on the boss" ? 612 : what == "bomb on the boss" ? 239 : 606,
                            nullptr, 0);
        else
        {
            player.position =
                vec3::add(boss->matrix.pos, RwV3d{what == "area near" ? 150.0f : 151.0f, 0, 0});
            boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
        }
        EXPECT_EQ(boss->GetLife(), 6 - c.lifeLoss);
        EXPECT_EQ(tank->GetClip(), c.tankClip);
        if (c.lifeLoss != 0)
        {
            EXPECT_EQ(boss->GetState(), TankBoss::Hurt);
            EXPECT_EQ(boss->GetHitTimer(), 1.0f);
            EXPECT_EQ(pilot->IsHurt(), c.exposed ? 1 : 0);
            EXPECT_EQ(outlets.countEffect(11601), 1);
            // The heavy smoke waits for the final phase (life 3).
            EXPECT_EQ(outlets.countEffect(11602), boss->GetLife() <= 3 ? 1 : 0);
        }
        else
        {
            EXPECT_EQ(boss->GetState(), TankBoss::Chase);
            EXPECT_EQ(outlets.countEffect(11601), 0);
        }
        // The attacker hears back from the pilot it struck.
        const bool forwarded = what.rfind("pilot", 0) == 0 && c.exposed;
        EXPECT_EQ(player.count(Message::BossOrder2005), forwarded ? 1 : 0);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        outlets.effects.clear();
    }
}

TEST_F(TankBossTest, OneHitASecondAndTheBossBlinksForIt)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    exposePilot();
    strikePilot();
    EXPECT_EQ(boss->GetLife(), 5);
    pilot->OnClipEnd(1); // the hurt clip is over
    strikePilot();
    EXPECT_EQ(boss->GetLife(), 5);
    int hidden = 0;
    int frames = 0;
    while (boss->GetHitTimer() > 0.0f)
    {
        hidden += boss->IsHidden() ? 1 : 0;
        ++frames;
        boss->Update(0.01f);
    }
    EXPECT_NEAR(frames, 100, 1);
    EXPECT_NEAR(hidden, 30, 2); // the last 0.3 of every seventh of a second
    EXPECT_FALSE(boss->IsHidden());
    pilot->OnClipEnd(1);
    // The hurt reaction sent the pilot in; it comes out again later.
    EXPECT_EQ(pilot->GetState(), 7);
}

TEST_F(TankBossTest, PilotComesOutEveryTenSecondsAndDucksAfterTwenty)
{
    ASSERT_NE(start(), nullptr);
    exposePilot();
    EXPECT_EQ(outlets.countSound(634), 1);
    EXPECT_EQ(pilot->GetState(), 5);
    pilot->OnClipEnd(5);
    EXPECT_EQ(pilot->GetState(), 6);
    pilot->SetState(0); // ignored while out
    EXPECT_EQ(pilot->GetState(), 6);
    boss->Activate(); // sends it in
    EXPECT_EQ(pilot->GetState(), 7);
    pilot->OnClipEnd(7);
    EXPECT_EQ(pilot->IsExposed(), 0);
    EXPECT_EQ(pilot->GetLid()->GetClip(), 1);
    strikePilot();
    EXPECT_EQ(boss->GetLife(), 6); // hidden: no hit

    boss->OnMessage(Message::JumpAtBoss, 101, &player, 0); // keep it in place
    wait(9.9f);
    EXPECT_EQ(pilot->GetLid()->GetClip(), 1);
    wait(0.15f);
    EXPECT_EQ(pilot->GetLid()->GetClip(), 0); // the lid opens
    pilot->OnLidOpened();
    wait(19.9f);
    EXPECT_EQ(pilot->GetState(), 5);
    wait(0.15f);
    EXPECT_EQ(pilot->GetState(), 7); // ducks
}

TEST_F(TankBossTest, HitInTheAirHurtsAtTheLanding)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    wait(5.05f);
    ASSERT_EQ(boss->GetState(), TankBoss::Boarding);
    tank->OnClipEnd(27);
    tank->OnClipEnd(28);
    tank->OnClipEnd(2);
    ASSERT_TRUE(boss->IsJumping());
    exposePilot();
    strikePilot();
    EXPECT_EQ(boss->GetLife(), 5);
    EXPECT_EQ(boss->GetState(), TankBoss::Jump); // stays in its jump
    EXPECT_EQ(boss->GetHitInJump(), 1);
    EXPECT_EQ(tank->GetClip(), 1);
    EXPECT_EQ(pilot->IsHurt(), 1);
    land();
    EXPECT_EQ(boss->GetState(), TankBoss::Hurt);
    EXPECT_EQ(tank->GetClip(), 23); // instead of the landing clip
    EXPECT_EQ(boss->GetHitInJump(), 0);
}

TEST_F(TankBossTest, BarrageAsksRandomCannonsTwentyFourTimesThenBombsRain)
{
    for (bool cannonsReload : {true, false})
    {
        SCOPED_TRACE(cannonsReload);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        exposePilot();
        strikePilot();
        ASSERT_EQ(boss->GetState(), TankBoss::Hurt);
        pilot->OnClipEnd(1);
        boss->Update(kStep);
        ASSERT_EQ(boss->GetState(), TankBoss::Attack);
        EXPECT_EQ(pilot->GetState(), 7);
        ASSERT_EQ(tank->GetClip(), 16);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(tank->GetCannon(i)->GetState(), 4);

        tank->OnClipEnd(16);
        int requests = 1;
        while (tank->GetClip() == 17)
        {
            if (cannonsReload)
                for (int i = 0; i < 8; ++i)
                    if (tank->GetCannon(i)->GetState() == 5) tank->GetCannon(i)->OnClipEnd(5);
            tank->OnClipEnd(17);
            ++requests;
        }
        EXPECT_EQ(requests, 25); // 24 shots asked, then the end
        const int bombs = tankAmmo.count(631);
        if (cannonsReload)
        {
            EXPECT_EQ(bombs, 24);
            // Each from a muzzle along its barrel, owned by its cannon.
            for (const TankAmmo::Shot& shot : tankAmmo.shots)
            {
                const bosses::TankCannon* from = nullptr;
                for (int i = 0; i < 8; ++i)
                    if (shot.owner == reinterpret_cast<std::intptr_t>(tank->GetCannon(i)))
                        from = tank->GetCannon(i);
                ASSERT_NE(from, nullptr);
                ExpectNear(shot.from, from->GetMuzzle()->pos, 0.0f);
                ASSERT_TRUE(shot.hasAim);
                ExpectNear(shot.aim, from->GetMuzzle()->at, 1e-6f);
            }
        }
        else
            EXPECT_EQ(bombs, 0); // no cannon clip ended: each fires at most once, later
        EXPECT_EQ(tank->GetClip(), 19);
        EXPECT_EQ(outlets.countSound(633), 1);
        EXPECT_EQ(boss->GetState(), TankBoss::BombRain);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(tank->GetCannon(i)->GetState(), 7);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        tankAmmo.shots.clear();
        outlets.sounds.clear();
    }
}

TEST_F(TankBossTest, BombRainTenASecondAroundThePlayerForFourSeconds)
{
    struct Case
    {
        RwInt32 seatsFree;
        RwInt32 stateAfter;
        RwInt32 clipAfter;
    };
    for (const Case& c : {Case{0, TankBoss::Chase, 0}, Case{1, TankBoss::Unloading, 29}})
    {
        SCOPED_TRACE(c.seatsFree);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        player.position = {200, 10, 40};
        boss->OnMessage(Message::JumpAtBoss, 101, &player, 0); // no driving
        for (int i = 0; i < c.seatsFree; ++i)
            boss->OnMessage(Message::PullToward, 40, &rider(0), 0);
        tank->OnClipEnd(19);
        boss->OnMessage(Message::BossOrder2003, BossTank::Type, tank, 17);
        ASSERT_EQ(boss->GetState(), TankBoss::BombRain);
        RandomSeed(777u);
        int updates = 0;
        while (boss->GetState() == TankBoss::BombRain)
        {
            boss->Update(kStep);
            ++updates;
            ASSERT_LT(updates, 200);
        }
        EXPECT_EQ(updates, 81); // the clock passes 4.0 in the 81st update
        EXPECT_EQ(boss->GetState(), c.stateAfter);
        EXPECT_EQ(tank->GetClip(), c.clipAfter);
        ASSERT_EQ(tankAmmo.count(631), 39);

        // Each bomb falls from 100 above a point within 100 of the player,
        // pulled toward the arena's middle by a fifth.
        RandomSeed(777u);
        for (const TankAmmo::Shot& s : tankAmmo.shots)
        {
            RwReal u[5];
            for (RwReal& v : u)
                v = static_cast<RwReal>(RandomNext()) / 2147483648.0f;
            RwV3d o{u[0] - 0.5f, 0, u[1] - 0.5f};
            const RwReal len = std::sqrt(o.x * o.x + o.z * o.z);
            const RwV3d target{player.position.x + o.x / len * 100 * u[2], player.position.y,
                               player.position.z + o.z / len * 100 * u[4]};
            ExpectNear(s.from, {0.8f * target.x, target.y + 100, 0.8f * target.z}, 1e-3f);
            ExpectNear(s.aim, {0, -1, 0}, 0.0f);
            EXPECT_EQ(s.owner, 0);
        }
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        tankAmmo.shots.clear();
    }
}

TEST_F(TankBossTest, MuzzlesShoveWhatTouchesThem)
{
    ASSERT_NE(start(), nullptr);
    ShovedPlayer shoved;
    shoved.type = 102;
    shoved.position = tank->GetCannon(0)->GetMuzzle()->pos;
    registry.Register(&shoved);
    boss->Update(kStep);
    ASSERT_FALSE(shoved.words.empty());
    EXPECT_EQ(shoved.words.back(), 1);
    // A step along the muzzle, as the player moves by it.
    ASSERT_EQ(shoved.moves.size(), shoved.words.size());
    ExpectNear(shoved.moves.back(), tank->GetCannon(0)->GetMuzzle()->at, 1e-5f);
    // While the pilot is hurt the cannons shove with the word cleared.
    exposePilot();
    strikePilot();
    ASSERT_EQ(pilot->IsHurt(), 1);
    shoved.words.clear();
    boss->Update(kStep);
    ASSERT_FALSE(shoved.words.empty());
    EXPECT_EQ(shoved.words.back(), 0);
    registry.Unregister(&shoved);
}

TEST_F(TankBossTest, TiresCopyTheirMountsWhileABayIsOpenAndStaySoundOtherwise)
{
    ASSERT_NE(start(), nullptr);
    const RwMatrix* mount = tank->World(); // the tires' frames stand in on the body
    struct Case
    {
        RwInt32 clip;
        bool copies;
    };
    const Case cases[] = {{8, true},  {10, true}, {12, true},  {14, true}, {15, true},
                          {7, false}, {9, false}, {11, false}, {0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clip);
        // Tip the tires over, then let one update of the clip place them.
        for (int k = 0; k < BossTank::TireCount; ++k)
        {
            RwMatrix tipped = bosses::IdentityMatrix();
            const RwV3d x{1, 0, 0};
            RwMatrixRotate(&tipped, &x, 30.0f, rwCOMBINEREPLACE);
            bosses::PlaceFrame(tank->GetTire(k)->GetFrame(), &tipped);
        }
        tank->SetState(c.clip);
        tank->Update(kStep, 0);
        for (int k = 0; k < BossTank::TireCount; ++k)
        {
            const RwMatrix* m = RwFrameGetMatrix(tank->GetTire(k)->GetFrame());
            ExpectNear(m->pos, mount->pos, 1e-4f);
            if (c.copies)
            {
                ExpectNear(m->up, mount->up, 1e-4f);
                ExpectNear(m->at, mount->at, 1e-4f);
            }
            // Whatever the target, the matrix keeps unit axes.
            for (const RwV3d& axis : {m->right, m->up, m->at})
                EXPECT_NEAR(vec3::length(axis), 1.0f, 1e-3f);
        }
    }
}

TEST_F(TankBossTest, MoreEnemiesAtBoardingThanSeatsSeatsFour)
{
    ASSERT_NE(start(), nullptr);
    // Two more small enemies came after the boss was made.
    tankStage.riders.enemies.push_back(std::make_unique<Rider>());
    tankStage.riders.enemies.push_back(std::make_unique<Rider>());
    boss->Activate();
    for (int i = 0; i < 120 && boss->GetState() != TankBoss::Boarding; ++i)
        boss->Update(kStep);
    ASSERT_EQ(boss->GetState(), TankBoss::Boarding);
    EXPECT_EQ(boss->GetRiderCount(), 4);
    for (int i = 0; i < 8; ++i)
        boss->Update(kStep);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rider(i).count(Message::BossOrder2002), 1);
    for (int i = 4; i < 6; ++i)
        EXPECT_EQ(rider(i).count(Message::BossOrder2002), 0);
    EXPECT_EQ(boss->GetSeatsFree(), 0);
}

} // namespace
}  // namespace tankboss_test
