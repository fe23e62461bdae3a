// The stage-15 ship boss on a fake clock: its start on the seven boss
// points, the laser that sweeps the arena and reports the player once a
// second, the ship's return fire, the power units that fall to one hit
// each and whose last costs the boss a life and stops it, the pause until
// the stage starts the second phase, the ship's attack cycle (shock ring,
// shots, reinforcements, pull), the bombs that hurt and the small enemies
// that heal, the figure on the ship, and the laser's shared template.
#include "src/bosses/Stage15Boss.h"
#include "src/common/gameglobals.h"
#include "src/services/vec3.h"
#include "tests/src/bosses/bossarena.h"
#include "tests/support/servicedoubles.h"

#include <cmath>
#include <memory>

namespace shipboss_test {

namespace
{
using namespace bosstest;
using bosses::BossShip;
using bosses::LordLaser;
using bosses::PowerUnit;
using bosses::ShipPilot;
using bosses::Stage15Boss;

constexpr RwReal kStep = 0.05f;

class RecordingPads : public PadServiceDouble
{
public:
    int Poll(PadRecord&) override { return 0; }
    void StopAllVibration() override { ++stops; }
    int StartVibration(int pattern, int motorMask, int channel) override
    {
        started.push_back({pattern, motorMask, channel});
        return 0;
    }
    struct Start
    {
        int pattern, mask, channel;
    };
    std::vector<Start> started;
    int stops = 0;
};

class Launchers : public SpecialObjectManagerDouble
{
public:
    void FireEnemyLoader(RwInt32 id) override { fired.push_back(id); }
    std::vector<RwInt32> fired;
};

class ShipEvents : public ArenaEvents
{
public:
    void RespawnObjects(RwInt32 type) override { respawned.push_back(type); }
    SpecialObjectManager* GetSpecialObjectManager() override { return &launchers; }
    std::vector<RwInt32> respawned;
    Launchers launchers;
};

// The units stand 150 from the ship, one on each sixth of the circle.
RwV3d UnitPoint(int slot)
{
    const RwReal a = static_cast<RwReal>(slot) * 60.0f * 3.14159265f / 180.0f;
    return {150.0f * std::cos(a), 0.0f, 150.0f * std::sin(a)};
}

void ExpectNear(const RwV3d& got, const RwV3d& want, RwReal tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

class ShipBossTest : public BossArena
{
protected:
    void SetUp() override
    {
        BossArena::SetUp();
        stage.stage = 15;
        shipEvents.points = {{0, 0, 0}};
        for (int slot = 1; slot <= 6; ++slot)
            shipEvents.points.push_back(UnitPoint(slot));
        SetStageEventManager(&shipEvents);
        SetPadService(&pads);
        // Away from every beam until a test puts it somewhere.
        player.position = {0, 200, 0};
        registry.Register(&player);
    }

    void TearDown() override
    {
        if (stage.boss != nullptr)
        {
            bosses::DestroyBoss(stage.boss);
            stage.boss = nullptr;
        }
        SetPadService(nullptr);
        BossArena::TearDown();
    }

    Stage15Boss* start(RwInt32 playerType = 101)
    {
        player.type = playerType;
        boss = dynamic_cast<Stage15Boss*>(enter(Stage15Boss::Type));
        ship = boss != nullptr ? boss->GetShip() : nullptr;
        pilot = boss != nullptr ? boss->GetPilot() : nullptr;
        return boss;
    }

    void wait(RwReal seconds)
    {
        for (RwReal t = 0; t < seconds - 1e-4f; t += kStep)
            boss->Update(kStep);
    }

    // A projectile strikes every standing unit.
    void bringDownUnits(int count = 6)
    {
        for (int slot = 1; slot <= 6 && count > 0; ++slot)
            if (PowerUnit* unit = boss->GetUnit(slot))
            {
                unit->OnMessage(Message::Hit, 625, nullptr, 0);
                --count;
            }
    }

    // The effect the table played last ends by itself.
    void endEffect(const bosses::BossEffect& effect) { ++outlets.slot(effect.handle).serial; }

    // From the pause into the second phase with the ship's opening over:
    // the shock ring runs.
    void toShockRing()
    {
        bringDownUnits();
        boss->Activate();
        ASSERT_EQ(ship->GetState(), BossShip::Opening);
        ship->OnClipEnd(1);
        ASSERT_EQ(ship->GetState(), BossShip::ShockRing);
    }

    int laserReports() const
    {
        int n = 0;
        for (int i = 0; i < BossShip::RingSize; ++i)
            n += ship->GetShotType(i) != 0 ? 1 : 0;
        return n;
    }

    ShipEvents shipEvents;
    RecordingPads pads;
    Stage15Boss* boss = nullptr;
    BossShip* ship = nullptr;
    ShipPilot* pilot = nullptr;
};

TEST_F(ShipBossTest, FactoryNeedsSevenBossPoints)
{
    for (const int points : {0, 1, 6, 7, 9})
    {
        SCOPED_TRACE(points);
        debugLines().clear();
        shipEvents.points.assign(static_cast<std::size_t>(points), RwV3d{0, 0, 0});
        BossObject* made = enter(Stage15Boss::Type);
        EXPECT_EQ(made != nullptr, points >= 7);
        EXPECT_EQ(logged("boss 511 needs 7 boss points"), points < 7);
        if (made == nullptr)
        {
            // Nothing of a refused boss stays in the registry or sounds.
            for (RwInt32 type : {513, 514, 515, 519})
                EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(type)].count, 0) << type;
            EXPECT_EQ(outlets.stopped.size(), 0u); // the laser hums only after Start
        }
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        EXPECT_FALSE(LordLaser::HasTemplate());
        EXPECT_EQ(LordLaser::GetLaserClumps(), 0);
    }
}

TEST_F(ShipBossTest, StartPlacesShipUnitsAndLaserOnThePoints)
{
    ASSERT_NE(start(), nullptr);
    EXPECT_EQ(boss->GetObjectType(), 511);
    ExpectNear(boss->matrix.pos, {0, 0, 0}, 0.0f);
    EXPECT_EQ(boss->GetLockOnPosition(), &boss->matrix.pos);
    EXPECT_EQ(boss->GetAimPosition(), &boss->matrix.pos);
    ExpectNear(*ship->GetPosition(), {0, 0, 0}, 1e-4f);
    EXPECT_EQ(ship->GetState(), BossShip::Closed);
    EXPECT_EQ(ship->GetClip(), 0);
    EXPECT_EQ(pilot->GetState(), 0);
    EXPECT_EQ(boss->GetUnitsLeft(), 6);
    EXPECT_EQ(boss->active, 0);
    EXPECT_EQ(boss->finalPhase, 0);

    struct Unit
    {
        int slot;
        RwInt32 type;
        RwV3d at; // the unit's facing after its turn
    };
    const Unit units[] = {{1, 515, {1, 0, 0}},  {2, 514, {1, 0, 0}},  {3, 513, {0, 0, -1}},
                          {4, 515, {-1, 0, 0}}, {5, 514, {-1, 0, 0}}, {6, 513, {0, 0, 1}}};
    for (const Unit& u : units)
    {
        SCOPED_TRACE(u.slot);
        PowerUnit* unit = boss->GetUnit(u.slot);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->GetObjectType(), u.type);
        EXPECT_EQ(unit->GetHitsLeft(), 1);
        ExpectNear(*unit->GetPosition(), UnitPoint(u.slot), 1e-3f);
        ExpectNear(unit->World()->at, u.at, 1e-4f);
    }
    // Two units of each type, and the ship, stand in the registry.
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(513)].count, 2);
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(514)].count, 4); // 514 and 515
    EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(519)].count, 1);

    // The beams start 30 to either side, 10 above the ship, pointing away
    // from each other; the hum plays, looping, at the laser.
    LordLaser* laser = boss->GetLaser();
    ASSERT_NE(laser, nullptr);
    ExpectNear(laser->BeamA()->pos, {0, 10, 30}, 1e-4f);
    ExpectNear(laser->BeamA()->at, {0, 0, 1}, 1e-4f);
    ExpectNear(laser->BeamB()->pos, {0, 10, -30}, 1e-4f);
    ExpectNear(laser->BeamB()->at, {0, 0, -1}, 1e-4f);
    ASSERT_EQ(outlets.countSound(534), 1);
    EXPECT_EQ(outlets.sounds[0].loop, 1);
    ExpectNear(outlets.sounds[0].at, {0, 10, 0}, 1e-4f);
    EXPECT_TRUE(laser->SoundPlaying());
    EXPECT_EQ(LordLaser::GetLaserClumps(), 2);

    // Nothing moves before the fight begins.
    wait(1.0f);
    ExpectNear(laser->BeamA()->at, {0, 0, 1}, 1e-4f);
}

TEST_F(ShipBossTest, LifeByPlayer)
{
    struct Case
    {
        RwInt32 playerType;
        RwInt32 life, finalLife, afterUnits;
    };
    const Case cases[] = {{101, 7, 3, 6}, {102, 9, 4, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.playerType);
        ASSERT_NE(start(c.playerType), nullptr);
        EXPECT_EQ(boss->GetLife(), c.life);
        EXPECT_EQ(boss->GetFinalPhaseLife(), c.finalLife);
        boss->Activate();
        bringDownUnits();
        EXPECT_EQ(boss->GetLife(), c.afterUnits);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(ShipBossTest, LaserSweepsAndReportsThePlayerWhereABeamPasses)
{
    // Beam A turns from +z toward +x at 50 degrees a second, beam B
    // opposite it; each reaches 350 from the centre, 10 above it.
    struct Case
    {
        RwV3d player;
        RwReal firstHit; // seconds; < 0: never within a full turn
        const char* why;
    };
    const Case cases[] = {
        {{0, 0, 100}, 0.0f, "in beam A's path at once"},
        {{0, 0, -100}, 0.0f, "in beam B's path at once"},
        {{100, 0, 0}, 1.8f, "a quarter turn of beam A"},
        {{-100, 0, 0}, 1.8f, "a quarter turn of beam B"},
        // Out there the first step of the turn has already moved beam A
        // off; beam B comes round to it.
        {{0, 0, 340}, 3.55f, "near the end of a beam"},
        {{0, 0, 380}, -1.0f, "beyond the beam's reach"},
        {{0, 0, 20}, -1.0f, "inside the ring the beams leave free"},
        {{100, 40, 0}, -1.0f, "above the beams"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Without units in the way.
        shipEvents.points.resize(1);
        for (int slot = 1; slot <= 6; ++slot)
            shipEvents.points.push_back({1000, 500, static_cast<RwReal>(slot)});
        ASSERT_NE(start(), nullptr);
        player.position = c.player;
        boss->Activate();
        RwReal hitAt = -1.0f;
        for (int frame = 0; frame < 150 && hitAt < 0; ++frame)
        {
            boss->Update(kStep);
            if (laserReports() > 0) hitAt = static_cast<RwReal>(frame + 1) * kStep;
        }
        if (c.firstHit < 0)
        {
            EXPECT_LT(hitAt, 0.0f);
            EXPECT_EQ(ship->GetState(), BossShip::Closed);
        }
        else
        {
            // A beam 14 wide at 100 passes in a tenth of a second or so.
            EXPECT_NEAR(hitAt, c.firstHit + kStep, 0.15f);
            // The ship queues a return shot at the player and opens.
            EXPECT_EQ(ship->GetShotType(0), 623);
            ExpectNear(ship->GetShotTarget(0), c.player, 0.0f);
            EXPECT_EQ(ship->GetState(), BossShip::Opening);
            EXPECT_EQ(ship->IsOpen(), 1);
            EXPECT_EQ(pilot->GetState(), 3); // the figure rises
            EXPECT_EQ(boss->GetLaser()->GetGate(), -1.0f);
        }
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(ShipBossTest, BeamStopsAtWhatItHitsAndThePlayerBehindIsSafe)
{
    // A unit stands on beam A's line, nearer than the player.
    shipEvents.points[6] = {0, 0, 100};
    ASSERT_NE(start(), nullptr);
    player.position = {0, 0, 200};
    boss->Activate();
    boss->Update(kStep);
    EXPECT_EQ(laserReports(), 0);
    // The beam ends at the unit's near face (a box reaching 15 toward the
    // ship along z).
    EXPECT_NEAR(boss->GetLaser()->GetEndA().z, 85.0f, 1.0f);
    EXPECT_NEAR(boss->GetLaser()->GetEndB().z, -350.0f, 1.0f);
}

TEST_F(ShipBossTest, ThePlayerInABeamIsReportedOnceASecond)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    std::vector<RwReal> hits;
    for (int frame = 0; frame < 70; ++frame)
    {
        // The player keeps running 100 along beam A.
        const RwMatrix* a = boss->GetLaser()->BeamA();
        player.position = vec3::scale(a->at, 130.0f);
        player.position.y = 0;
        const int before = ship->GetRingWrite();
        boss->Update(kStep);
        if (ship->GetRingWrite() != before) hits.push_back(static_cast<RwReal>(frame) * kStep);
        // The ship stays shut so that every report is queued.
        if (ship->GetState() == BossShip::Opening) ship->SetState(BossShip::ReturnFire);
    }
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_NEAR(hits[0], 0.0f, 1e-4f);
    for (std::size_t i = 1; i < hits.size(); ++i)
        EXPECT_NEAR(hits[i] - hits[i - 1], 1.05f, 0.051f) << i;
}

TEST_F(ShipBossTest, BothBeamsMayTouchThePlayerInOneUpdate)
{
    ASSERT_NE(start(), nullptr);
    // A second player stands in beam B's path; the registry holds both.
    ArenaPlayer other;
    other.position = {0, 0, -100};
    registry.Register(&other);
    player.position = {0, 0, 100};
    boss->Activate();
    boss->Update(kStep);
    EXPECT_EQ(laserReports(), 2);
    ExpectNear(ship->GetShotTarget(0), {0, 0, 100}, 0.0f);
    ExpectNear(ship->GetShotTarget(1), {0, 0, -100}, 0.0f);
    registry.Unregister(&other);
}

TEST_F(ShipBossTest, ShipFiresBackAtEveryQueuedPlaceThenCloses)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    const RwV3d places[] = {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
    for (const RwV3d& p : places)
        boss->OnMessage(Message::BossOrder2006, 623, nullptr,
                        reinterpret_cast<GameMessageParam>(&p));
    EXPECT_EQ(ship->GetState(), BossShip::Opening);
    EXPECT_EQ(ship->GetMaskClip(), 1);
    EXPECT_EQ(ship->GetClip(), 1);
    ship->OnClipEnd(1);
    ASSERT_EQ(ship->GetState(), BossShip::ReturnFire);
    // A hit during the return fire is queued but does not reopen the ship.
    const RwV3d late{40, 0, 0};
    boss->OnMessage(Message::BossOrder2006, 623, nullptr,
                    reinterpret_cast<GameMessageParam>(&late));
    EXPECT_EQ(ship->GetState(), BossShip::ReturnFire);

    // The first shot at once, then one every half second (a shot once the
    // clock passes 0.5).
    boss->Update(kStep);
    ASSERT_EQ(ammo.shots.size(), 1u);
    wait(2.0f);
    ASSERT_EQ(ammo.shots.size(), 4u);
    const RwV3d want[] = {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(ammo.shots[i].type, 623);
        ExpectNear(ammo.shots[i].to, want[i], 0.0f);
        ExpectNear(ammo.shots[i].from, {0, 0, 0}, 1e-4f);
        EXPECT_EQ(ammo.shots[i].owner, reinterpret_cast<std::intptr_t>(ship));
    }
    // The ring empty, the ship closes; its clip's end lowers the figure.
    EXPECT_EQ(ship->GetState(), BossShip::Closing);
    EXPECT_EQ(ship->GetMaskClip(), 2);
    pilot->OnClipEnd(3); // the figure is up
    ASSERT_EQ(pilot->GetState(), 4);
    ship->OnClipEnd(9);
    EXPECT_EQ(ship->IsOpen(), 0);
    EXPECT_EQ(pilot->GetState(), 7);
    EXPECT_EQ(ship->GetState(), BossShip::Closed);
}

TEST_F(ShipBossTest, ReturnFireQueueHoldsFiveAndASixthOverwritesTheOldest)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    ship->SetState(BossShip::ReturnFire);
    for (int i = 1; i <= 6; ++i)
    {
        const RwV3d p{static_cast<RwReal>(i), 0, 0};
        boss->OnMessage(Message::BossOrder2006, 623, nullptr,
                        reinterpret_cast<GameMessageParam>(&p));
    }
    EXPECT_EQ(ship->GetShotTarget(0).x, 6.0f);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(ship->GetShotTarget(i).x, static_cast<RwReal>(i + 1));
    EXPECT_EQ(ship->GetRingWrite(), 1);
}

TEST_F(ShipBossTest, EachUnitFallsToTheFirstHitWhoeverFiredIt)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // Senders of every kind: the player, a projectile, nobody.
    GameObject* senders[] = {&player, ship, nullptr, &player, nullptr, ship};
    for (int slot = 1; slot <= 6; ++slot)
    {
        SCOPED_TRACE(slot);
        PowerUnit* unit = boss->GetUnit(slot);
        ASSERT_NE(unit, nullptr);
        const RwInt32 type = unit->GetObjectType();
        const RwInt32 listCount = registry.lists[CollisionRegistry::ListForType(type)].count;
        unit->OnMessage(Message::Hit, 101, senders[slot - 1], 0);
        EXPECT_EQ(boss->GetUnit(slot), nullptr);
        EXPECT_EQ(boss->GetUnitsLeft(), 6 - slot);
        EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(type)].count, listCount - 1);
        EXPECT_EQ(outlets.countEffect(420), slot);
        EXPECT_EQ(outlets.countSound(507), slot);
        ExpectNear(outlets.sounds.back().at, {0, 0, 0}, 0.0f);
        ASSERT_EQ(pads.started.size(), static_cast<std::size_t>(slot));
        EXPECT_EQ(pads.started.back().pattern, 2);
        EXPECT_EQ(pads.started.back().mask, 3);
        EXPECT_EQ(pads.started.back().channel, -1);
        // The unit stays whole until the boss's next update: whoever sent
        // the hit may still hold it, and a second hit changes nothing.
        EXPECT_EQ(unit->GetObjectType(), type);
        unit->OnMessage(Message::Hit, 101, nullptr, 0);
        EXPECT_EQ(boss->GetUnitsLeft(), 6 - slot);
        boss->Update(kStep);
    }
}

TEST_F(ShipBossTest, SixthUnitCostsALifeRemovesTheLaserAndStopsTheBoss)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // A stray report of a unit type from something that is no unit counts
    // for nothing.
    Bystander stray(513, {0, 0, 0});
    boss->OnMessage(Message::Hit, 513, &stray, 0);
    EXPECT_EQ(boss->GetUnitsLeft(), 6);
    bringDownUnits(5);
    EXPECT_EQ(boss->GetLife(), 7);
    ASSERT_NE(boss->GetLaser(), nullptr);
    EXPECT_EQ(boss->active, 1);
    bringDownUnits(1);
    EXPECT_EQ(boss->GetUnitsLeft(), 0);
    EXPECT_EQ(boss->GetLife(), 6);
    EXPECT_EQ(boss->GetLaser(), nullptr);
    EXPECT_EQ(boss->active, 0);
    EXPECT_EQ(boss->finalPhase, 1);
    // The hum stops with the laser, and the template goes with its beams.
    EXPECT_EQ(outlets.stopped.size(), 1u);
    EXPECT_FALSE(LordLaser::HasTemplate());

    // Stopped: the hit protection stands still, the ship stays shut and
    // the player may stand where the beams were.
    boss->OnMessage(Message::PullArrived, 239, nullptr, 0);
    EXPECT_EQ(boss->GetLife(), 5);
    player.position = {0, 0, 100};
    wait(3.0f);
    EXPECT_EQ(boss->GetHitTimer(), 1.0f);
    EXPECT_EQ(ship->GetState(), BossShip::Closed);
    EXPECT_EQ(ammo.shots.size(), 0u);

    // The stage starts the second phase: the ship opens, and at the end of
    // its opening the shock ring comes.
    boss->Activate();
    EXPECT_EQ(boss->active, 1);
    EXPECT_EQ(ship->GetState(), BossShip::Opening);
    EXPECT_EQ(pilot->GetState(), 3);
    ship->OnClipEnd(1);
    EXPECT_EQ(ship->GetState(), BossShip::ShockRing);
}

TEST_F(ShipBossTest, ActivateBeforeAnyUnitFallsLeavesTheShipShut)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    EXPECT_EQ(boss->active, 1);
    EXPECT_EQ(ship->GetState(), BossShip::Closed);
    EXPECT_EQ(ship->IsOpen(), 0);
}

TEST_F(ShipBossTest, AShipThatOpenedDuringThePauseStillStartsTheSecondPhase)
{
    // The sixth unit falls while the ship opens, and the opening ends
    // while the boss stands still.
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    const RwV3d p{10, 0, 0};
    boss->OnMessage(Message::BossOrder2006, 623, nullptr, reinterpret_cast<GameMessageParam>(&p));
    ASSERT_EQ(ship->GetState(), BossShip::Opening);
    bringDownUnits();
    ship->OnClipEnd(1);
    EXPECT_EQ(ship->GetState(), BossShip::Opening);
    boss->Activate();
    EXPECT_EQ(ship->GetState(), BossShip::ShockRing);
}

TEST_F(ShipBossTest, ShockRingStrikesWhatItsFrontPassesOnTheGround)
{
    ASSERT_NE(start(), nullptr);
    toShockRing();
    EXPECT_EQ(outlets.countEffect(41901), 1);
    EXPECT_EQ(outlets.countSound(644), 1);
    Bystander ground(13, {100, 0, 0});
    Bystander high(13, {0, 20, 100});
    registry.Register(&ground);
    registry.Register(&high);
    player.position = {0, 0, -150};
    wait(0.4f);
    EXPECT_EQ(ship->GetRadius(), 10.0f); // the ring waits half a second
    wait(2.0f);
    EXPECT_FALSE(ground.received.empty());
    for (const Received& r : ground.received)
    {
        EXPECT_EQ(r.message, Message::Hit);
        EXPECT_EQ(r.senderType, 624);
        EXPECT_EQ(r.sender, ship);
        ExpectNear(*reinterpret_cast<const RwV3d*>(r.param), {0, 0, 0}, 1e-4f);
    }
    EXPECT_TRUE(high.received.empty());
    EXPECT_GE(player.count(Message::Hit), 1);
    // Once the front has passed nothing more is struck.
    const std::size_t struck = ground.received.size();
    wait(0.4f);
    EXPECT_EQ(ground.received.size(), struck);
    wait(0.3f);
    EXPECT_EQ(ship->GetState(), BossShip::Shots);
    registry.Unregister(&ground);
    registry.Unregister(&high);
}

TEST_F(ShipBossTest, SecondPhaseCycleRunsShotsReinforcementsAndThePull)
{
    ASSERT_NE(start(), nullptr);
    toShockRing();
    wait(3.05f);
    ASSERT_EQ(ship->GetState(), BossShip::Shots);
    RwUInt8 alpha = 0;
    EXPECT_TRUE(ship->BallAlpha(alpha));
    // The charge holds the shots until it ends.
    player.position = {50, 0, 50};
    wait(1.0f);
    EXPECT_EQ(ammo.shots.size(), 0u);
    endEffect(ship->GetChargeEffect());
    wait(4.0f);
    ASSERT_EQ(ammo.shots.size(), 6u);
    for (const ArenaAmmo::Shot& s : ammo.shots)
    {
        EXPECT_EQ(s.type, 625);
        ExpectNear(s.to, {50, 0, 50}, 0.0f);
    }
    ASSERT_EQ(ship->GetState(), BossShip::Reinforcements);
    EXPECT_EQ(shipEvents.respawned, std::vector<RwInt32>{241});
    EXPECT_EQ(shipEvents.launchers.fired, (std::vector<RwInt32>{2, 1, 3}));

    // Five seconds on the pull opens and drags enemies and objects (ten at
    // most), never the player or other kinds.
    std::vector<std::unique_ptr<Bystander>> near;
    for (int i = 0; i < 11; ++i)
        near.push_back(std::make_unique<Bystander>(13, RwV3d{static_cast<RwReal>(i), 0, 40}));
    near.push_back(std::make_unique<Bystander>(241, RwV3d{0, 0, -40}));
    near.push_back(std::make_unique<Bystander>(5, RwV3d{40, 0, 0}));
    for (auto& b : near)
        registry.Register(b.get());
    wait(5.0f);
    ASSERT_EQ(ship->GetState(), BossShip::PullOpens);
    EXPECT_EQ(outlets.countEffect(42101), 1);
    EXPECT_EQ(outlets.countSound(642), 1);
    wait(0.5f);
    EXPECT_EQ(ship->GetCaptured(), 10);
    int pulled = 0;
    for (auto& b : near)
        for (const Received& r : b->received)
            if (r.message == Message::PullToward)
            {
                ++pulled;
                EXPECT_EQ(r.senderType, 624);
            }
    EXPECT_EQ(pulled, 10);
    EXPECT_EQ(near[12]->received.size(), 0u);
    EXPECT_EQ(player.count(Message::PullToward), 0);

    // The opening effect ends: the pull holds (looping) and waits for what
    // it took, however long.
    endEffect(ship->GetStageEffect());
    boss->Update(kStep);
    ASSERT_EQ(ship->GetState(), BossShip::PullHolds);
    EXPECT_TRUE(outlets.slot(ship->GetStageEffect().handle).loop);
    wait(4.0f);
    EXPECT_EQ(ship->GetState(), BossShip::PullHolds);
    // Arrivals free their slots and count down; the rest arrive too.
    for (auto& b : near)
        if (!b->received.empty()) boss->OnMessage(Message::PullArrived, 13, b.get(), 0);
    EXPECT_EQ(outlets.countEffect(394), 10);
    boss->Update(kStep);
    ASSERT_EQ(ship->GetState(), BossShip::PullCloses);
    EXPECT_EQ(outlets.countEffect(42103), 1);
    endEffect(ship->GetStageEffect());
    boss->Update(kStep);
    ASSERT_EQ(ship->GetState(), BossShip::Closing);
    EXPECT_EQ(ship->GetClip(), 9);
    // The closing clip's end lowers the figure; six seconds on the ship
    // opens again.
    pilot->OnClipEnd(3);
    ship->OnClipEnd(9);
    EXPECT_EQ(pilot->GetState(), 7);
    EXPECT_EQ(ship->GetState(), BossShip::Closing); // no units: no idle
    wait(6.05f);
    EXPECT_EQ(ship->GetState(), BossShip::Opening);
    for (auto& b : near)
        registry.Unregister(b.get());
}

TEST_F(ShipBossTest, UnpulledBombsNeverLeaveThePullWaitingForever)
{
    ASSERT_NE(start(), nullptr);
    toShockRing();
    ship->SetState(BossShip::PullOpens);
    endEffect(ship->GetStageEffect());
    boss->Update(kStep);
    ASSERT_EQ(ship->GetState(), BossShip::PullHolds);
    // Two bombs that were never pulled reach the ship.
    boss->OnMessage(Message::PullArrived, 239, nullptr, 0);
    wait(1.0f);
    boss->OnMessage(Message::PullArrived, 239, nullptr, 0);
    EXPECT_EQ(ship->GetCaptured(), 0);
    EXPECT_EQ(outlets.countEffect(395), 2);
    wait(2.5f);
    EXPECT_EQ(ship->GetState(), BossShip::PullCloses);
}

TEST_F(ShipBossTest, WhatArrivedIsNotPulledAgainUntilTheNextPull)
{
    ASSERT_NE(start(), nullptr);
    toShockRing();
    // An enemy that reaches the ship stays in the sphere a moment while it
    // vanishes: taken again, it would arrive (and heal) over and over.
    Bystander enemy(13, {0, 0, 10});
    registry.Register(&enemy);
    const auto pulls = [&]()
    {
        return std::count_if(enemy.received.begin(), enemy.received.end(), [](const Received& r)
                             { return r.message == Message::PullToward; });
    };
    for (int pull = 1; pull <= 2; ++pull)
    {
        ship->SetState(BossShip::PullCloses);
        ship->SetState(BossShip::PullOpens);
        wait(0.2f);
        ASSERT_EQ(pulls(), pull);
        boss->OnMessage(Message::PullArrived, 13, &enemy, 0);
        EXPECT_EQ(ship->GetCaptured(), 0);
        wait(1.0f);
        EXPECT_EQ(pulls(), pull);
        EXPECT_EQ(ship->GetCaptured(), 0);
    }
    registry.Unregister(&enemy);
}

TEST_F(ShipBossTest, BombsHurtSmallEnemiesHealAndNothingCountsWithoutHealth)
{
    struct Step
    {
        RwInt32 senderType;
        RwReal waitBefore;
        RwInt32 health;
        RwInt32 life; // after the message
        RwReal timer;
        int shipEffects; // effects 394 and 395 so far
    };
    // Type 101: life 7, less the units' 1.
    const Step steps[] = {
        {239, 0.0f, 10, 5, 1.0f, 1},  // a bomb: life - 1, a second's protection
        {239, 0.5f, 10, 5, 1.0f, 2},  // within it: renewed, no loss
        {239, 0.5f, 10, 5, 1.0f, 3},  // a steady stream costs only the first
        {13, 0.0f, 10, 5, 1.0f, 4},   // a small enemy at 5 heals nothing
        {239, 1.05f, 10, 4, 1.0f, 5}, // out of protection: hurt again
        {13, 0.0f, 10, 5, 1.0f, 6},   // below 5 a small enemy heals one
        {239, 1.05f, 0, 5, 0.0f, 6},  // the player down: nothing, not passed on
        {13, 0.0f, 0, 5, 0.0f, 6},
    };
    ASSERT_NE(start(), nullptr);
    toShockRing();
    ASSERT_EQ(boss->GetLife(), 6);
    for (std::size_t i = 0; i < std::size(steps); ++i)
    {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        wait(s.waitBefore);
        player.health = s.health;
        boss->OnMessage(Message::PullArrived, s.senderType, nullptr, 0);
        EXPECT_EQ(boss->GetLife(), s.life);
        EXPECT_NEAR(boss->GetHitTimer(), s.timer, 1e-4f);
        EXPECT_EQ(outlets.countEffect(394) + outlets.countEffect(395), s.shipEffects);
    }
}

TEST_F(ShipBossTest, SmallEnemiesHealOnlyBelowFive)
{
    struct Case
    {
        int bombs;   // bombs first, a second apart
        int enemies; // then small enemies
        RwInt32 life;
    };
    // Life 6 after the units (type 101).
    const Case cases[] = {{0, 1, 6}, {1, 1, 5}, {2, 1, 5}, {2, 3, 5}, {4, 2, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bombs << " bombs, " << c.enemies << " enemies");
        ASSERT_NE(start(), nullptr);
        toShockRing();
        for (int i = 0; i < c.bombs; ++i)
        {
            boss->OnMessage(Message::PullArrived, 239, nullptr, 0);
            wait(1.05f);
        }
        for (int i = 0; i < c.enemies; ++i)
            boss->OnMessage(Message::PullArrived, 13, nullptr, 0);
        EXPECT_EQ(boss->GetLife(), c.life);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(ShipBossTest, DamageSmokesStartOnceAndFollowTheShip)
{
    ASSERT_NE(start(), nullptr);
    toShockRing();
    boss->OnMessage(Message::PullArrived, 239, nullptr, 0); // 5
    EXPECT_EQ(outlets.countEffect(1201), 1);
    EXPECT_TRUE(outlets.slot(ship->GetSmoke().handle).loop);
    EXPECT_EQ(outlets.countEffect(1202), 0);
    for (int i = 0; i < 2; ++i)
    {
        wait(1.05f);
        boss->OnMessage(Message::PullArrived, 239, nullptr, 0);
    }
    EXPECT_EQ(boss->GetLife(), 3); // the final-phase life
    EXPECT_EQ(outlets.countEffect(1201), 1);
    EXPECT_EQ(outlets.countEffect(1202), 1);
    EXPECT_TRUE(outlets.slot(ship->GetHeavySmoke().handle).loop);
    // Defeat: the boss never leaves by itself; life reaches 0 and the
    // stage's watch takes over.
    for (int i = 0; i < 3; ++i)
    {
        wait(1.05f);
        boss->OnMessage(Message::PullArrived, 239, nullptr, 0);
    }
    EXPECT_EQ(boss->GetLife(), 0);
    EXPECT_EQ(stage.boss, boss);
    EXPECT_EQ(outlets.countEffect(1202), 1);
    const int stops = outlets.effectStops;
    DeleteBoss(stage.boss);
    stage.boss = nullptr;
    EXPECT_EQ(outlets.effectStops, stops + 2); // both smokes stop with the ship
    EXPECT_EQ(pads.stops, 1);
}

TEST_F(ShipBossTest, BlinksForASecondAfterABomb)
{
    ASSERT_NE(start(), nullptr);
    toShockRing();
    boss->OnMessage(Message::PullArrived, 239, nullptr, 0);
    // t = 7 x timer; hidden while its fraction is above 0.7.
    int hiddenFrames = 0;
    int frames = 0;
    while (boss->GetHitTimer() > 0.0f)
    {
        const RwReal t = 7.0f * boss->GetHitTimer();
        EXPECT_EQ(boss->IsHidden(), t - std::trunc(t) > 0.7f) << boss->GetHitTimer();
        hiddenFrames += boss->IsHidden() ? 1 : 0;
        ++frames;
        boss->Update(0.01f);
    }
    EXPECT_GT(hiddenFrames, 0);
    EXPECT_LT(hiddenFrames, frames / 2);
    EXPECT_FALSE(boss->IsHidden());
}

TEST_F(ShipBossTest, StunNearbySkipsOneUpdate)
{
    struct Case
    {
        RwV3d player;
        bool skips;
    };
    const Case cases[] = {{{0, 0, 150}, true}, {{0, 0, 199}, true}, {{0, 0, 250}, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.player.z);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        player.position = c.player;
        boss->OnMessage(Message::StunAreaAttack, 101, &player, 0);
        EXPECT_EQ(boss->skipUpdate, c.skips ? 1 : 0);
        const RwV3d before = boss->GetLaser()->BeamA()->at;
        boss->Update(kStep);
        EXPECT_EQ(boss->GetLaser()->BeamA()->at.x == before.x, c.skips);
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
    }
}

TEST_F(ShipBossTest, FigureRisesSinksAndReactsToThePlayer)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    struct Step
    {
        const char* what;
        RwInt32 message; // to the boss; 0: a clip ends instead
        RwInt32 clipEnd;
        RwInt32 state;
        RwInt32 hit;
    };
    const Step steps[] = {
        {"a strike while down does not sink it", 1, -1, 0, 1},
        {"the ship opens", 2004, -1, 3, 1},
        {"the rise ends", 0, 3, 4, 1},
        {"a hit on the player while units stand", 9, -1, 5, 1},
        {"back up", 0, 5, 4, 1},
        {"struck: it sinks", 1, -1, 7, 1},
        {"sunk after a strike: hurt", 0, 7, 2, 1},
        {"the hurt clip ends", 0, 2, 0, 0},
        {"the ship's order to sink while down", 2003, -1, 0, 0},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        if (s.message != 0)
            boss->OnMessage(s.message, BossShip::Type, ship, 0);
        else
            pilot->OnClipEnd(s.clipEnd);
        EXPECT_EQ(pilot->GetState(), s.state);
        EXPECT_EQ(pilot->GetClip(), s.state);
        EXPECT_EQ(pilot->IsHit(), s.hit);
    }
    // Message 9 after the units: clip 6.
    pilot->OnMessage(2004, 511, nullptr, 0);
    pilot->OnClipEnd(3);
    bringDownUnits();
    boss->OnMessage(Message::HitReachedPlayer, 101, &player, 0);
    EXPECT_EQ(pilot->GetState(), 6);
    // It follows the ship's open flag by itself: up and open, the closed
    // ship sinks it.
    pilot->OnClipEnd(6);
    ASSERT_EQ(pilot->GetState(), 4);
    boss->Update(kStep);
    EXPECT_EQ(pilot->GetState(), 7);
}

TEST_F(ShipBossTest, ShipBallFadesInWhileOpeningAndOutWhileCharging)
{
    ASSERT_NE(start(), nullptr);
    RwUInt8 alpha = 0;
    // Opening in the first phase: no ball.
    boss->Activate();
    const RwV3d p{10, 0, 0};
    boss->OnMessage(Message::BossOrder2006, 623, nullptr, reinterpret_cast<GameMessageParam>(&p));
    boss->Update(0.5f);
    EXPECT_FALSE(ship->BallAlpha(alpha));
    struct Case
    {
        RwInt32 state;
        RwReal clock;
        RwUInt8 alpha;
    };
    // Alpha is taken as a byte: it wraps past 3 seconds of opening.
    const Case cases[] = {{BossShip::Opening, 1.0f, 85},
                          {BossShip::Opening, 3.0f, 255},
                          {BossShip::Opening, 3.25f, 20},
                          {BossShip::Shots, 0.5f, 215},
                          {BossShip::ShockRing, 1.0f, 0}};
    bringDownUnits();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.state << " at " << c.clock);
        ship->SetState(BossShip::Closed);
        ship->SetState(c.state);
        if (c.state == BossShip::Shots) endEffect(ship->GetChargeEffect());
        // The ship's clock runs in its updates (quarter seconds add up
        // exactly); a shot comes only once the clock passes 0.5.
        for (RwReal t = 0; t < c.clock; t += 0.25f)
            ship->Update(0.25f);
        ASSERT_EQ(ship->GetState(), c.state);
        const bool drawn = ship->BallAlpha(alpha);
        EXPECT_EQ(drawn, c.state != BossShip::ShockRing);
        if (drawn)
        {
            EXPECT_EQ(alpha, c.alpha);
        }
    }
}

TEST_F(ShipBossTest, LaserTemplateOutlivesEveryLaserMadeFromIt)
{
    auto first = std::make_unique<LordLaser>();
    first->Load();
    EXPECT_TRUE(LordLaser::HasTemplate());
    EXPECT_EQ(LordLaser::GetLaserClumps(), 2);
    auto second = std::make_unique<LordLaser>();
    second->Load();
    EXPECT_EQ(LordLaser::GetLaserClumps(), 4);
    // The first laser goes before the second: the template stays for the
    // next laser, which copies it.
    first.reset();
    EXPECT_TRUE(LordLaser::HasTemplate());
    EXPECT_EQ(LordLaser::GetLaserClumps(), 2);
    auto third = std::make_unique<LordLaser>();
    third->Load();
    EXPECT_EQ(LordLaser::GetLaserClumps(), 4);
    ExpectNear(third->BeamB()->pos, {0, 0, -30}, 1e-4f);
    second.reset();
    third.reset();
    EXPECT_FALSE(LordLaser::HasTemplate());
    EXPECT_EQ(LordLaser::GetLaserClumps(), 0);
}

// A hum that gives no handle is reported when it is missing, not when the
// game only runs without sound.
TEST_F(ShipBossTest, MissingHumSoundIsReportedASwitchedOffOneIsNot)
{
    class Mute : public RecordingOutlets
    {
    public:
        SoundHandle PlaySound(RwInt32, const RwV3d*, RwInt32) override { return SoundHandle{}; }
        bool SoundSwitchedOff(RwInt32 id) override
        {
            asked.push_back(id);
            return switchedOff;
        }
        bool switchedOff = false;
        std::vector<RwInt32> asked;
    };
    for (const bool switchedOff : {false, true})
    {
        SCOPED_TRACE(switchedOff);
        Mute mute;
        mute.switchedOff = switchedOff;
        bosses::SetBossOutlets(&mute);
        debugLines().clear();
        ASSERT_NE(start(), nullptr);
        EXPECT_EQ(logged(" Can't get sound handle SOUND_STAGE15_LASER_B in LordLaser::Init()\n"),
                  !switchedOff);
        EXPECT_EQ(mute.asked, std::vector<RwInt32>{534});
        EXPECT_FALSE(boss->GetLaser()->SoundPlaying());
        DeleteBoss(stage.boss);
        stage.boss = nullptr;
        bosses::SetBossOutlets(&outlets);
    }
}

} // namespace
}  // namespace shipboss_test
