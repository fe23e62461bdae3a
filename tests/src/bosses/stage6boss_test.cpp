// The stage-6 bosses on a fake clock: the train's sweep over the four tracks,
// the trucks and spare box cars that take the other tracks, the damage the
// train takes and refuses, its phases and its defeat (with the stage's
// condition watch), the trucks' blasts, the box cars' cannons and reactions,
// and the scripted train of the train-only boss.
#include "src/bosses/Stage6Boss.h"
#include "src/services/vec3.h"
#include "src/stage/StageWatches.h"
#include "tests/src/bosses/bossarena.h"
#include "tests/support/servicedoubles.h"

#include <cmath>
#include <utility>

namespace stage6boss_test {

namespace
{
using namespace bosstest;
using bosses::BombTruck;
using bosses::BoxCar;
using bosses::TrackBoss;
using bosses::TrackCar;
using bosses::TrackNode;
using bosses::Train;
using bosses::TrainPilot;
using bosses::TrainTrack;

constexpr RwReal kStep = 0.1f;

// Four tracks along +z at x = 0, 150, 300 and 450, from z = 0 to z = 500;
// the crossover nodes lie between them.
std::vector<RwV3d> trackPoints()
{
    std::vector<RwV3d> p(22, RwV3d{0, 0, 0});
    for (int r = 0; r < 4; ++r)
    {
        p[static_cast<std::size_t>(r)] = {150.0f * static_cast<RwReal>(r), 0, 0};
        p[static_cast<std::size_t>(r + 4)] = {150.0f * static_cast<RwReal>(r), 0, 500};
    }
    p[10] = {0, 0, 100};
    p[9] = {0, 0, 250};
    p[8] = {0, 0, 400};
    p[13] = {150, 0, 150};
    p[14] = {150, 0, 350};
    p[17] = {300, 0, 150};
    p[18] = {300, 0, 350};
    p[21] = {450, 0, 250};
    p[11] = {50, 0, 120};
    p[12] = {100, 0, 140};
    p[15] = {200, 0, 250};
    p[16] = {250, 0, 300};
    p[19] = {350, 0, 300};
    p[20] = {400, 0, 280};
    return p;
}

class Stage6Events : public ArenaEvents
{
public:
    void SetSpecialObjectState(RwInt32 n, RwInt32 state) override
    {
        objects.emplace_back(n, state);
    }
    RwInt32 GetEnemyGroupId(RwInt32 index) override { return index == 0 ? 31 : -1; }
    std::vector<std::pair<RwInt32, RwInt32>> objects;
};

class Stage6Enemies : public SmallEnemyManagerDouble
{
public:
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    RwInt32 CountDefeated() override { return defeated; }
    void LaunchFromGroup(RwInt32 groupId, const RwMatrix*) override { launched.push_back(groupId); }
    RwInt32 defeated = 0;
    std::vector<RwInt32> launched;
};

class Stage6World : public ArenaStage
{
public:
    SmallEnemyManager* GetSmallEnemyManager() override { return enemies; }
    SmallEnemyManager* enemies = nullptr;
};

class Stage6Test : public BossArena
{
protected:
    void SetUp() override
    {
        BossArena::SetUp();
        events6.points = trackPoints();
        SetStageEventManager(&events6);
        world6.world = stage.world;
        world6.player = &player;
        world6.stage = 6;
        world6.enemies = &enemies;
        SetStageWorld(&world6);
        player.position = {-300, 0, 250};
    }

    void TearDown() override
    {
        // The arena deletes the boss it finds in its own stage field.
        stage.boss = world6.boss;
        world6.boss = nullptr;
        BossArena::TearDown();
    }

    BossObject* enter6(RwInt32 type)
    {
        world6.boss = CreateBoss(type);
        if (world6.boss != nullptr)
        {
            world6.boss->Start();
            registry.Register(world6.boss);
        }
        return world6.boss;
    }

    TrackBoss* start(RwInt32 playerType = 101)
    {
        player.type = playerType;
        boss = dynamic_cast<TrackBoss*>(enter6(TrackBoss::Type));
        return boss;
    }

    void run(RwReal seconds)
    {
        for (RwReal t = 0; t < seconds - 1e-4f; t += kStep)
            boss->Update(kStep);
    }

    int nodeIndex(const TrackNode* node)
    {
        for (int i = 0; i < 22; ++i)
            if (boss->GetNode(i) == node) return i;
        return -1;
    }

    // The car leaves its track as at the end of its run, and the track
    // reports to the boss.
    void finishRun(int track)
    {
        TrainTrack* t = boss->GetTrack(track);
        t->m_pCar->RemoveFromTrack();
        t->m_pCar = nullptr;
        boss->OnMessage(Message::BossOrder2003, 502, t, 0);
    }

    void moveCar(TrackCar* car, RwV3d to)
    {
        RwFrameGetMatrix(car->GetFrame())->pos = to;
        RwMatrixMarkChanged(RwFrameGetMatrix(car->GetFrame()));
        RwFrameMarkDirty(car->GetFrame());
    }

    Stage6Events events6;
    Stage6Enemies enemies;
    Stage6World world6;
    TrackBoss* boss = nullptr;
};

TEST_F(Stage6Test, IdlesUntilActivatedThenFillsEveryTrack)
{
    ASSERT_NE(start(), nullptr);
    run(2.0f);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(boss->GetTrack(r)->m_pCar, nullptr);
    EXPECT_EQ(boss->GetArrow()->IsVisible(), 0);
    // Every car waits 100 units below its model origin.
    EXPECT_FLOAT_EQ(boss->GetTrain()->GetPosition()->y, -100.0f);
    EXPECT_FLOAT_EQ(boss->GetTruck(2)->GetPosition()->y, -100.0f);
    EXPECT_EQ(boss->GetLife(), 6);

    boss->Activate();
    EXPECT_EQ(boss->active, 1);
    // Track 0 takes the train from its far end toward its start.
    EXPECT_EQ(boss->GetTrack(0)->m_pCar, boss->GetTrain());
    EXPECT_EQ(nodeIndex(boss->GetTrain()->m_pFromNode), 4);
    EXPECT_EQ(nodeIndex(boss->GetTrain()->m_pToNode), 8);
    EXPECT_EQ(boss->GetTrain()->m_nMode, 1);
    EXPECT_EQ(boss->GetNextTrack(), boss->GetTrack(1));
    EXPECT_EQ(boss->GetArrow()->GetTarget(), boss->GetTrain());
    // The others take the three trucks, one each.
    std::vector<TrackCar*> trucks;
    for (int r = 1; r < 4; ++r)
    {
        TrackCar* car = boss->GetTrack(r)->m_pCar;
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->GetObjectType(), BombTruck::Type);
        for (TrackCar* other : trucks)
            EXPECT_NE(other, car);
        trucks.push_back(car);
    }
    EXPECT_FALSE(logged("Free BombTruck"));
    // The train entered by the end object of track 0 (index 4), which
    // opens while the one at the other end (index 0) closes.
    const std::pair<RwInt32, RwInt32> closeStart{0, 0}, openEnd{4, 1};
    ASSERT_GE(events6.objects.size(), 2u);
    EXPECT_EQ(events6.objects[events6.objects.size() - 2], closeStart);
    EXPECT_EQ(events6.objects.back(), openEnd);
    // Its pulled cars stand 80, 145 and 210 units behind it.
    Train* train = boss->GetTrain();
    ASSERT_EQ(train->GetCarCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(train->GetCar(i)->GetPosition()->z, 500.0f + 80.0f + 65.0f * i, 1e-3f);
    EXPECT_EQ(outlets.countEffect(126), 1);
    EXPECT_TRUE(train->RollSoundPlaying());
}

TEST_F(Stage6Test, TheCameraAndTheLockOnFollowTheTrainNotTheArenasOrigin)
{
    // The boss's own transform never leaves the origin; what the player
    // aims at and the camera keeps in frame is the train on its tracks.
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    run(1.0f);
    const RwV3d* train = boss->GetTrain()->GetPosition();
    ASSERT_GT(std::fabs(train->x) + std::fabs(train->z), 1.0f);
    EXPECT_EQ(boss->GetAimPosition(), train);
    EXPECT_EQ(boss->GetLockOnPosition(), train);
}

TEST_F(Stage6Test, TrainSweepsTheTracksBackAndForth)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    struct Run
    {
        int track;
        int from;
        int to;
    };
    // Even tracks from the far end, odd ones from the start.
    const Run expected[] = {{0, 4, 8},  {1, 1, 13}, {2, 6, 18}, {3, 3, 21},
                            {2, 6, 18}, {1, 1, 13}, {0, 4, 8},  {1, 1, 13}};
    std::vector<Run> seen;
    const TrainTrack* on = nullptr;
    Train* train = boss->GetTrain();
    for (int frame = 0; frame < 20000 && seen.size() < std::size(expected); ++frame)
    {
        if (train->m_pTrack != on && train->m_pTrack != nullptr)
            seen.push_back({boss->TrackIndex(train->m_pTrack), nodeIndex(train->m_pFromNode),
                            nodeIndex(train->m_pToNode)});
        on = train->m_pTrack;
        boss->Update(kStep);
        // No track ever carries two cars, and the train never shares one.
        for (int r = 0; r < 4; ++r)
            if (r != boss->TrackIndex(train->m_pTrack))
            {
                EXPECT_NE(boss->GetTrack(r)->m_pCar, static_cast<TrackCar*>(train));
            }
    }
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].track, expected[i].track);
        EXPECT_EQ(seen[i].from, expected[i].from);
        EXPECT_EQ(seen[i].to, expected[i].to);
    }
}

TEST_F(Stage6Test, TrainRunsItsNodePathAndLandsOnEachNode)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    Train* train = boss->GetTrain();
    // Track 0 from node 4: 8, 9, 10, 0. Each arrival puts the train exactly
    // over the node it reached.
    int reached = 0;
    const TrackNode* to = train->m_pToNode;
    for (int frame = 0; frame < 200 && train->m_pTrack == boss->GetTrack(0); ++frame)
    {
        boss->Update(kStep);
        if (train->m_pToNode != to && train->m_pTrack != nullptr)
        {
            EXPECT_NEAR(train->GetPosition()->x, to->m_vPos.x, 1e-3f);
            EXPECT_NEAR(train->GetPosition()->z, to->m_vPos.z, 1e-3f);
            ++reached;
            to = train->m_pToNode;
        }
    }
    EXPECT_EQ(reached, 3);
    // The run ended at node 0: the train left the track and dropped out of
    // sight, its rolling sound and run effect stopped.
    EXPECT_NE(train->m_pTrack, boss->GetTrack(0));
    EXPECT_GE(outlets.effectStops, 1);
}

TEST_F(Stage6Test, TheTrackTheTrainTakesNextIsKeptEmptyAfterSixSeconds)
{
    struct Case
    {
        RwReal trainTime;
        bool keptEmpty;
    };
    const Case cases[] = {{5.9f, false}, {6.0f, true}, {0.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.trainTime);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        boss->GetTrack(0)->m_fTime = c.trainTime;
        finishRun(1);
        EXPECT_EQ(boss->GetTrack(1)->m_pCar == nullptr, c.keptEmpty);
        // A track that is not the next one always gets a truck again.
        finishRun(3);
        ASSERT_NE(boss->GetTrack(3)->m_pCar, nullptr);
        EXPECT_EQ(boss->GetTrack(3)->m_pCar->GetObjectType(), BombTruck::Type);
        bosses::DestroyBoss(world6.boss);
        world6.boss = nullptr;
    }
}

TEST_F(Stage6Test, TrainWaitsOffTheTracksUntilItsNextTrackIsFree)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    Train* train = boss->GetTrain();
    finishRun(0);
    // Track 1 still carries its truck: the train waits, and the track it
    // left takes a car. Every truck is busy, so a spare box car goes.
    EXPECT_EQ(boss->GetTrackNumber(), 1);
    EXPECT_EQ(boss->IsTrainPlaced(), 0);
    EXPECT_EQ(train->m_pTrack, nullptr);
    ASSERT_NE(boss->GetTrack(0)->m_pCar, nullptr);
    EXPECT_EQ(boss->GetTrack(0)->m_pCar->GetObjectType(), BoxCar::Type);
    EXPECT_TRUE(logged("Free BombTruck not found in PutOnTrack()!!"));

    // The truck on track 1 finishes: the train starts there at once.
    finishRun(1);
    EXPECT_EQ(boss->GetTrack(1)->m_pCar, train);
    EXPECT_EQ(nodeIndex(train->m_pFromNode), 1);
    EXPECT_EQ(nodeIndex(train->m_pToNode), 13);
    EXPECT_EQ(boss->IsTrainPlaced(), 1);
    EXPECT_EQ(boss->GetNextTrack(), boss->GetTrack(2));
}

TEST_F(Stage6Test, TheTrackTheTrainLeftTakesTheFreeTruck)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    Train* train = boss->GetTrain();
    // The truck on the train's next track ends its run late in the train's:
    // the track is kept, and that truck is the free one.
    boss->GetTrack(0)->m_fTime = 7.0f;
    TrackCar* freed = boss->GetTrack(1)->m_pCar;
    finishRun(1);
    ASSERT_EQ(boss->GetTrack(1)->m_pCar, nullptr);
    ASSERT_EQ(freed->IsOnTrack(), 0);
    // The train's run ends: it moves one track over at once, and the track
    // it left takes the free truck, not a spare box car.
    finishRun(0);
    EXPECT_EQ(boss->GetTrack(1)->m_pCar, train);
    EXPECT_EQ(boss->GetTrack(0)->m_pCar, freed);
    EXPECT_FALSE(logged("Free BombTruck"));
    for (int r = 2; r < 4; ++r)
    {
        ASSERT_NE(boss->GetTrack(r)->m_pCar, nullptr);
        EXPECT_EQ(boss->GetTrack(r)->m_pCar->GetObjectType(), BombTruck::Type);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(boss->GetSpareBoxCar(i)->IsOnTrack(), 0);
}

TEST_F(Stage6Test, EveryCarBusyLeavesTheTrackEmptyAndTheFightGoesOn)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // Take every truck and spare box car.
    for (int i = 0; i < 3; ++i)
    {
        boss->GetSpareBoxCar(i)->m_pTrack = boss->GetTrack(1);
        if (boss->GetTruck(i)->IsOnTrack() == 0) boss->GetTruck(i)->m_pTrack = boss->GetTrack(1);
    }
    TrainTrack extra;
    boss->PutOnTrack(&extra);
    EXPECT_EQ(extra.m_pCar, nullptr);
    EXPECT_TRUE(logged("Free BombTruck not found"));
    for (int i = 0; i < 3; ++i)
        boss->GetSpareBoxCar(i)->m_pTrack = nullptr;
}

TEST_F(Stage6Test, TrucksKeepTakingTheFreeTracks)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    int truckRuns = 0;
    RwReal lastTime[4] = {};
    for (int frame = 0; frame < 600; ++frame)
    {
        boss->Update(kStep);
        for (int r = 0; r < 4; ++r)
        {
            TrackCar* car = boss->GetTrack(r)->m_pCar;
            // A new run starts the track's clock again.
            const RwReal time = boss->GetTrack(r)->m_fTime;
            if (car != nullptr && time < lastTime[r] && car->GetObjectType() == BombTruck::Type)
                ++truckRuns;
            lastTime[r] = time;
            // A track stands empty only while it is kept for the train.
            if (car == nullptr)
            {
                EXPECT_TRUE(boss->GetTrack(r) == boss->GetNextTrack() || boss->IsTrainPlaced() == 0)
                    << "track " << r << " at frame " << frame;
            }
        }
    }
    // 60 s of trucks at 150 units a second over 500-unit tracks.
    EXPECT_GT(truckRuns, 25);
}

TEST_F(Stage6Test, StunningAttackFreezesTheBossForOneUpdateEachTime)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    run(0.5f);
    const RwV3d before = *boss->GetPosition();
    for (int i = 0; i < 10; ++i)
    {
        boss->OnMessage(Message::StunAreaAttack, 101, &player, 0);
        boss->Update(kStep);
    }
    EXPECT_FLOAT_EQ(boss->GetPosition()->z, before.z);
    boss->Update(kStep);
    EXPECT_LT(boss->GetPosition()->z, before.z);
}

TEST_F(Stage6Test, TrainTakesDamageOnlyInItsWindow)
{
    struct Case
    {
        const char* name;
        RwInt32 message;
        RwInt32 senderType;
        bool fromTrain; // the message came through one of its pulled cars
        RwV3d at;
        RwInt32 health;
        RwReal blink;
        bool reacting;
        RwInt32 lifeAfter; // from 6
        bool damaged;
    };
    const RwV3d inside{100, 0, 300};
    const Case cases[] = {
        {"shot of type 626", Message::Hit, 626, false, inside, 10, 0, false, 5, true},
        {"other shot", Message::Hit, 606, false, inside, 10, 0, false, 6, false},
        {"blast", Message::Hit4, 506, false, inside, 10, 0, false, 5, true},
        {"heavy attack of 101 at x 700",
         Message::HeavyAreaAttack,
         101,
         false,
         {700, 0, 600},
         10,
         0,
         false,
         3,
         true},
        {"heavy attack of 102 at x -500",
         Message::HeavyAreaAttack,
         102,
         false,
         {-500, 0, 0},
         10,
         0,
         false,
         2,
         true},
        {"heavy attack at x 701",
         Message::HeavyAreaAttack,
         101,
         false,
         {701, 0, 0},
         10,
         0,
         false,
         6,
         false},
        {"heavy attack at z 601",
         Message::HeavyAreaAttack,
         101,
         false,
         {0, 0, 601},
         10,
         0,
         false,
         6,
         false},
        {"heavy attack while blinking", Message::HeavyAreaAttack, 101, false, inside, 10, 1.0f,
         false, 6, false},
        {"blast while blinking", Message::Hit4, 506, false, inside, 10, 1.0f, false, 6, false},
        {"blast in the hit reaction", Message::Hit4, 506, false, inside, 10, 0, true, 6, false},
        {"heavy attack in the hit reaction", Message::HeavyAreaAttack, 101, false, inside, 10, 0,
         true, 4, false},
        {"blast on a beaten player", Message::Hit4, 506, false, inside, 0, 0, false, 6, false},
        {"heavy attack on a beaten player", Message::HeavyAreaAttack, 101, false, inside, 0, 0,
         false, 4, false},
        {"blast through a pulled car", Message::Hit4, 506, true, inside, 10, 0, false, 6, false},
        {"heavy attack through a pulled car", Message::HeavyAreaAttack, 101, true, inside, 10, 0,
         false, 4, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        Train* train = boss->GetTrain();
        moveCar(train, c.at);
        player.health = c.health;
        train->m_fBlinkTime = c.blink;
        if (c.reacting) train->m_nState = 1;
        const int damageSounds = outlets.countSound(636);
        if (c.fromTrain)
            train->GetCar(1)->OnMessage(c.message, c.senderType, &player, 0);
        else
            train->OnMessage(c.message, c.senderType, &player, 0);
        EXPECT_EQ(train->m_nLife, c.lifeAfter);
        EXPECT_EQ(outlets.countSound(636) - damageSounds, c.damaged ? 1 : 0);
        EXPECT_EQ(train->m_fBoostTime, c.damaged ? 4.0f : -1.0f);
        if (c.damaged)
        {
            EXPECT_EQ(train->m_nState, 1);
            EXPECT_EQ(train->GetPilot()->GetClip(), TrainPilot::Hurt);
            EXPECT_FLOAT_EQ(train->m_fSpeed, 200.0f);
            EXPECT_FLOAT_EQ(train->m_fTurnRate, 800.0f);
            // The pulled cars react; the last opens its doors; all copy the
            // doubled speeds.
            EXPECT_EQ(train->GetCar(0)->Model().GetClip(), 1);
            EXPECT_EQ(train->GetCar(1)->Model().GetClip(), 1);
            EXPECT_EQ(train->GetCar(2)->Model().GetClip(), 2);
            for (int i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(train->GetCar(i)->m_fSpeed, 200.0f);
        }
        player.health = 10;
        bosses::DestroyBoss(world6.boss);
        world6.boss = nullptr;
    }
}

TEST_F(Stage6Test, SecondDamageInOneFrameFindsTheReactionRunning)
{
    ASSERT_NE(start(), nullptr);
    Train* train = boss->GetTrain();
    moveCar(train, {0, 0, 100});
    train->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    train->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    train->OnMessage(Message::Hit4, 506, nullptr, 0);
    // 2 + 1 for the first, 2 for the second, nothing for the blast.
    EXPECT_EQ(train->m_nLife, 1);
    EXPECT_EQ(outlets.countSound(636), 1);
}

// The reaction's clip 1 does not loop: the model reports its end in every
// update until another clip plays. The protection runs from its first end,
// and the next reaction's end starts it afresh.
TEST_F(Stage6Test, ProtectionRunsFromTheReactionClipsFirstEnd)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    Train* train = boss->GetTrain();
    run(0.5f);
    train->OnMessage(Message::Hit4, 506, nullptr, 0);
    ASSERT_EQ(train->m_nLife, 5);
    Train::OnClipEnd(1, train);
    ASSERT_FLOAT_EQ(train->m_fBlinkTime, 5.5f);
    for (int i = 0; i < 5; ++i)
    {
        train->Update(kStep);
        Train::OnClipEnd(1, train);
    }
    EXPECT_NEAR(train->m_fBlinkTime, 5.0f, 1e-4f);
    // The pilot's hurt clip ends: the train runs on; a push starts a new
    // reaction, whose end protects from its own end.
    TrainPilot::OnClipEnd(TrainPilot::Hurt, train->GetPilot());
    boss->Update(kStep);
    ASSERT_EQ(train->m_nState, 0);
    RwV3d push{0, 0, 1};
    train->OnMessage(Message::ContactPush, 505, nullptr, reinterpret_cast<GameMessageParam>(&push));
    ASSERT_EQ(train->m_nState, 1);
    Train::OnClipEnd(1, train);
    EXPECT_FLOAT_EQ(train->m_fBlinkTime, 5.5f);
}

TEST_F(Stage6Test, HitReactionBlinkAndBoostRunOnTheClock)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    Train* train = boss->GetTrain();
    run(0.5f);
    train->OnMessage(Message::Hit4, 506, nullptr, 0);
    ASSERT_EQ(train->m_nLife, 5);
    // While the reaction runs the train stands.
    const RwV3d stood = *train->GetPosition();
    run(1.0f);
    EXPECT_FLOAT_EQ(train->GetPosition()->z, stood.z);
    // The pilot's hurt clip and the train's clip 1 end: the train runs on
    // and its cars are told the reaction is over.
    TrainPilot::OnClipEnd(TrainPilot::Hurt, train->GetPilot());
    Train::OnClipEnd(1, train);
    EXPECT_FLOAT_EQ(train->m_fBlinkTime, 5.5f);
    boss->Update(kStep);
    EXPECT_EQ(train->m_nState, 0);
    EXPECT_EQ(train->GetCar(0)->Model().GetClip(), 0);
    EXPECT_EQ(train->GetCar(0)->m_nState, 0);
    // It travels again from the next frame on.
    EXPECT_FLOAT_EQ(train->GetPosition()->z, stood.z);
    boss->Update(kStep);
    EXPECT_LT(train->GetPosition()->z, stood.z);
    // Protected: refused while blinking.
    train->OnMessage(Message::Hit4, 506, nullptr, 0);
    EXPECT_EQ(train->m_nLife, 5);

    // Twice the speed until the boost runs out 4.0 s after the damage (the
    // train's own update counts it, on the track or at its end).
    EXPECT_FLOAT_EQ(train->m_fSpeed, 200.0f);
    for (int i = 0; i < 27; ++i)
        train->Update(kStep);
    EXPECT_FLOAT_EQ(train->m_fSpeed, 200.0f);
    for (int i = 0; i < 3; ++i)
        train->Update(kStep);
    EXPECT_FLOAT_EQ(train->m_fSpeed, 100.0f);
    EXPECT_FLOAT_EQ(train->m_fTurnSpeed, 100.0f);
    EXPECT_FLOAT_EQ(train->m_fTurnRate, 400.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(train->GetCar(i)->m_fSpeed, 100.0f);

    // The blink: hidden in the frames where the fraction of 7 t is above
    // 0.7; damage is accepted once the protection has run out.
    struct Blink
    {
        RwReal t;
        bool hidden;
    };
    for (const Blink& b : {Blink{1.0f, false}, Blink{0.25f, true}, Blink{0.11f, true},
                           Blink{0.05f, false}, Blink{0.0f, false}})
    {
        train->m_fBlinkTime = b.t;
        EXPECT_EQ(train->IsHidden(), b.hidden) << b.t;
    }
    train->m_fBlinkTime = 0.05f;
    train->Update(kStep);
    EXPECT_EQ(train->m_fBlinkTime, 0.0f);
    train->OnMessage(Message::Hit4, 506, nullptr, 0);
    EXPECT_EQ(train->m_nLife, 4);
}

TEST_F(Stage6Test, ChangesPhaseAndIsDefeatedAtTheLivesGiven)
{
    struct Case
    {
        RwInt32 playerType;
        RwInt32 life;
        RwInt32 finalLife;
    };
    // Tracks 30 times as long: the train stays on track 0 for the whole
    // fight, and the clock runs the protection out between the hits.
    for (RwV3d& p : events6.points)
        p.z *= 30.0f;
    for (const Case& c : {Case{101, 6, 3}, Case{102, 8, 4}})
    {
        SCOPED_TRACE(c.playerType);
        outlets.effects.clear();
        ASSERT_NE(start(c.playerType), nullptr);
        boss->Activate();
        Train* train = boss->GetTrain();
        EXPECT_EQ(boss->GetLife(), c.life);
        ConditionWatchList watches(events6);
        watches.Add(1, 0, 77);
        int hits = 0;
        while (boss->GetLife() > 0 && hits < 20)
        {
            train->OnMessage(Message::Hit4, 506, nullptr, 0);
            ++hits;
            EXPECT_EQ(boss->GetLife(), c.life - hits);
            // The damage effect from the first hit; the heavy one replaces
            // it at the final-phase life, and the next hit adds it again.
            EXPECT_TRUE(train->DamageEffect().Owned() || train->HeavyDamageEffect().Owned());
            EXPECT_EQ(train->HeavyDamageEffect().Held(), boss->GetLife() <= c.finalLife);
            // The reaction ends with the pilot's hurt clip; the protection
            // runs 5.5 s from the end of the train's clip 1.
            TrainPilot::OnClipEnd(TrainPilot::Hurt, train->GetPilot());
            Train::OnClipEnd(1, train);
            if (boss->GetLife() > 0)
            {
                run(5.4f);
                train->OnMessage(Message::Hit4, 506, nullptr, 0);
                EXPECT_EQ(boss->GetLife(), c.life - hits);
                run(0.2f);
                EXPECT_FLOAT_EQ(train->m_fSpeed, 100.0f);
            }
            ASSERT_EQ(train->m_pTrack, boss->GetTrack(0));
            watches.Update();
            EXPECT_EQ(events6.run.empty(), boss->GetLife() > 0);
        }
        EXPECT_EQ(hits, c.life);
        EXPECT_EQ(outlets.countEffect(11801), 2);
        EXPECT_EQ(outlets.countEffect(11802), 1);
        // Beaten: nothing of the boss moves any more and no track reports.
        const RwV3d stood = *boss->GetPosition();
        run(5.0f);
        EXPECT_FLOAT_EQ(boss->GetPosition()->z, stood.z);
        EXPECT_EQ(boss->GetTrack(0)->m_pCar, train);
        EXPECT_EQ(boss->finalPhase, 0);
        events6.run.clear();
        bosses::DestroyBoss(world6.boss);
        world6.boss = nullptr;
    }
}

TEST_F(Stage6Test, PilotClipsFollowTheirRules)
{
    ASSERT_NE(start(), nullptr);
    Train* train = boss->GetTrain();
    TrainPilot* pilot = train->GetPilot();
    // The player was hit: the pilot taunts, unless the train reacts.
    boss->OnMessage(Message::HitReachedPlayer, 101, &player, 0);
    EXPECT_EQ(pilot->GetClip(), TrainPilot::Taunt);
    struct Case
    {
        RwInt32 clip;
        RwInt32 result;
    };
    for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{5, 1}, Case{1, 1}})
    {
        pilot->SetClip(TrainPilot::Taunt);
        EXPECT_EQ(pilot->SetClip(c.clip), c.result) << c.clip;
        EXPECT_EQ(pilot->GetClip(), c.result != 0 ? c.clip : TrainPilot::Taunt);
    }
    // The taunt's end plays the hurt clip without the hurt flag.
    TrainPilot::OnClipEnd(TrainPilot::Hurt, pilot);
    pilot->SetClip(TrainPilot::Taunt);
    TrainPilot::OnClipEnd(TrainPilot::Taunt, pilot);
    EXPECT_EQ(pilot->GetClip(), TrainPilot::Normal);
    EXPECT_EQ(pilot->Model().GetClip(), TrainPilot::Hurt);
    EXPECT_EQ(pilot->IsHurt(), 0);
    train->m_nState = 1;
    boss->OnMessage(Message::HitReachedPlayer, 101, &player, 0);
    EXPECT_EQ(pilot->GetClip(), TrainPilot::Normal);
}

TEST_F(Stage6Test, HeavyAttackReachesEveryTrackCar)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    // The player stands by the truck of track 1.
    TrackCar* near = boss->GetTrack(1)->m_pCar;
    player.position = *near->GetPosition();
    player.position.x += 149.0f;
    boss->OnMessage(Message::HeavyAreaAttack, 101, &player, 0);
    EXPECT_EQ(near->m_nState, 1);
    EXPECT_EQ(boss->GetTrack(3)->m_pCar->m_nState, 0);
    // The train stands at z 500 (inside the arena): 2 + 1.
    EXPECT_EQ(boss->GetLife(), 3);
}

TEST_F(Stage6Test, TrucksExplodeByTheirRules)
{
    struct Case
    {
        const char* name;
        RwInt32 message;
        RwInt32 senderType;
        RwReal playerDistance;
        bool explodes;
    };
    const Case cases[] = {
        {"blast", Message::Hit4, 506, 1000, true},
        {"shove", Message::ContactPush, 504, 1000, true},
        {"shot of type 626", Message::Hit, 626, 1000, true},
        {"other shot", Message::Hit, 606, 1000, false},
        {"heavy attack at 150", Message::HeavyAreaAttack, 101, 150, true},
        {"heavy attack beyond 150", Message::HeavyAreaAttack, 101, 150.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        boss->Activate();
        TrackCar* truck = boss->GetTrack(2)->m_pCar;
        player.position = *truck->GetPosition();
        player.position.x += c.playerDistance;
        const RwReal y = truck->GetPosition()->y;
        truck->OnMessage(c.message, c.senderType, &player, 0);
        EXPECT_EQ(truck->m_nState, c.explodes ? 1 : 0);
        EXPECT_EQ(outlets.countEffect(418), c.explodes ? 1 : 0);
        EXPECT_EQ(outlets.countSound(528), c.explodes ? 1 : 0);
        boss->Update(0.0f);
        EXPECT_FLOAT_EQ(truck->GetPosition()->y, c.explodes ? y - 100.0f : y);
        outlets.effects.clear();
        outlets.sounds.clear();
        bosses::DestroyBoss(world6.boss);
        world6.boss = nullptr;
    }
}

TEST_F(Stage6Test, TruckBlastGrowsReachesNeighboursAndEnds)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    auto* truck = dynamic_cast<BombTruck*>(boss->GetTrack(2)->m_pCar);
    ASSERT_NE(truck, nullptr);
    const RwV3d at = *truck->GetPosition();
    // One neighbour level with it on track 1, the other at the far end of
    // track 3.
    TrackCar* near = boss->GetTrack(1)->m_pCar;
    TrackCar* far = boss->GetTrack(3)->m_pCar;
    moveCar(near, {150, 0, at.z});
    moveCar(far, {450, 0, at.z < 250 ? 500.0f : 0.0f});
    near->GetPosition();
    far->GetPosition();
    Bystander crate(211, {at.x, 0, at.z + 60});
    registry.Register(&crate);
    truck->OnMessage(Message::Hit4, 506, nullptr, 0);
    // Hit again while exploding: no second blast.
    truck->OnMessage(Message::Hit4, 506, nullptr, 0);
    EXPECT_EQ(outlets.countEffect(418), 1);
    truck->Update(0.05f);
    EXPECT_FLOAT_EQ(truck->m_fRadius, 60.0f);
    ASSERT_FALSE(crate.received.empty());
    EXPECT_EQ(crate.received.back().message, Message::Hit4);
    EXPECT_EQ(crate.received.back().senderType, BombTruck::Type);
    // The neighbour 150 units away explodes once the sphere reaches it;
    // the one beyond 200 does not.
    truck->Update(0.05f);
    EXPECT_EQ(near->m_nState, 0);
    for (int i = 0; i < 4; ++i)
        truck->Update(0.05f);
    EXPECT_FLOAT_EQ(truck->m_fRadius, 200.0f);
    EXPECT_EQ(near->m_nState, 1);
    EXPECT_EQ(far->m_nState, 0);
    EXPECT_EQ(outlets.countEffect(418), 2);
    // The train on track 0 (x 0, z 500) is out of reach.
    EXPECT_EQ(boss->GetLife(), 6);
    registry.Unregister(&crate);

    // The blast effect ends: the truck resets and leaves its track, which
    // gets a truck again.
    outlets.StopEffect(const_cast<SpecEffHandle*>(truck->Blast().handle));
    boss->Update(kStep);
    EXPECT_EQ(truck->m_nState, 0);
    EXPECT_FLOAT_EQ(truck->m_fRadius, 20.0f);
    EXPECT_EQ(truck->IsOnTrack() != 0, boss->GetTrack(2)->m_pCar == truck);
    EXPECT_NE(boss->GetTrack(2)->m_pCar, nullptr);
}

TEST_F(Stage6Test, CarsTurnBackOnContact)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    Train* train = boss->GetTrain();
    BoxCar* spare = boss->GetSpareBoxCar(0);
    // A spare box car heading for the train turns back and shoves it.
    boss->GetTrack(1)->PutCar(1, spare);
    for (int i = 0; i < 5; ++i)
        spare->Update(kStep);
    const TrackNode* from = spare->m_pFromNode;
    const TrackNode* to = spare->m_pToNode;
    RwV3d v{0, 0, 1};
    spare->OnCollide(Message::ContactPush, train, &v, 0);
    EXPECT_LT(spare->m_fSpeed, 0.0f);
    EXPECT_LT(spare->m_fTurnSpeed, 0.0f);
    EXPECT_EQ(spare->m_pFromNode, to);
    EXPECT_EQ(spare->m_pToNode, from);
    EXPECT_EQ(spare->m_nMode, 1);
    EXPECT_EQ(spare->m_nState, 1);
    EXPECT_EQ(spare->Model().GetClip(), 1);
    EXPECT_EQ(train->m_nState, 1);
    // Its hit clip ends: it runs back toward node 1 with its back to it.
    BoxCar::OnClipEnd(1, spare);
    EXPECT_EQ(spare->m_nState, 0);
    const RwReal z = spare->GetPosition()->z;
    spare->Update(kStep);
    EXPECT_NEAR(spare->GetPosition()->z, z - 12.0f, 1e-3f);
    EXPECT_GT(spare->World()->at.z, 0.99f);

    // A truck that runs into a car turns back and leaves its track.
    auto* truck = dynamic_cast<BombTruck*>(boss->GetTrack(3)->m_pCar);
    ASSERT_NE(truck, nullptr);
    truck->OnCollide(Message::ContactPush, spare, &v, 0);
    EXPECT_EQ(truck->m_nState, 1);
    EXPECT_EQ(truck->Update(kStep), 0);
    // Anything else it shoves with a push record of word 0.
    Bystander crate(211, {0, 0, 0});
    truck->OnCollide(Message::ContactPush, &crate, &v, 0);
    ASSERT_EQ(crate.received.size(), 1u);
    EXPECT_EQ(crate.received[0].message, Message::ContactPush);
    EXPECT_EQ(crate.received[0].senderType, BombTruck::Type);
}

TEST_F(Stage6Test, PulledCarsPassOutsideMessagesToTheirTrain)
{
    ASSERT_NE(start(), nullptr);
    Train* train = boss->GetTrain();
    BoxCar* car = train->GetCar(0);
    EXPECT_EQ(car->GetOwnerTrain(), train);
    // A shot of type 626 on a pulled car reaches the train with the train
    // as sender: no damage.
    car->OnMessage(Message::Hit, 626, &player, 0);
    EXPECT_EQ(train->m_nLife, 6);
    EXPECT_EQ(outlets.countSound(636), 0);
    // A shove from outside starts the train's hit reaction, which the cars
    // share.
    Bystander pusher(211, {0, 0, 0});
    car->OnMessage(Message::ContactPush, 211, &pusher, 0);
    EXPECT_EQ(train->m_nState, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(train->GetCar(i)->m_nState, 1);
    // A pulled car's own hit clip ending does not end its reaction.
    BoxCar::OnClipEnd(1, car);
    EXPECT_EQ(car->m_nState, 1);
}

TEST_F(Stage6Test, CannonsFireAtAPlayerBesideThem)
{
    struct Case
    {
        const char* name;
        RwV3d offset; // player from the cannon
        RwV3d carAt;
        bool fires;
    };
    const Case cases[] = {
        {"99 by 299 on its side", {99, 0, 299}, {0, 0, 0}, true},
        {"100 in x", {100, 0, 0}, {0, 0, 0}, false},
        {"300 in z", {50, 0, 300}, {0, 0, 0}, false},
        {"on the other side", {-50, 0, 0}, {0, 0, 0}, false},
        {"car outside the arena", {50, 0, 0}, {700, 0, 0}, false},
        {"car at z 600", {50, 0, 0}, {0, 0, 600}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(start(), nullptr);
        BoxCar* car = boss->GetSpareBoxCar(1);
        // Without a model the cannons are the car's own frame: right row +x.
        moveCar(car, c.carAt);
        player.position = vec3::add(c.carAt, c.offset);
        ammo.shots.clear();
        BoxCar::OnClipEnd(0, car);
        EXPECT_EQ(ammo.count(BoxCar::CannonShot), c.fires ? 1 : 0);
        EXPECT_EQ(car->Model().GetClip(), 5);
        bosses::DestroyBoss(world6.boss);
        world6.boss = nullptr;
    }
}

TEST_F(Stage6Test, CannonCycleAndDoors)
{
    ASSERT_NE(start(), nullptr);
    BoxCar* car = boss->GetSpareBoxCar(0);
    player.position = {50, 0, 0};
    // 0 -> 5 -> 6 -> 7 -> 8 -> 9 -> 0, cannon 3 and 4 both at the end of 8.
    const RwInt32 cycle[] = {0, 5, 6, 7, 8, 9};
    const int shots[] = {1, 1, 1, 1, 2, 0};
    for (std::size_t i = 0; i < std::size(cycle); ++i)
    {
        ammo.shots.clear();
        BoxCar::OnClipEnd(cycle[i], car);
        EXPECT_EQ(car->Model().GetClip(), cycle[(i + 1) % std::size(cycle)]);
        EXPECT_EQ(ammo.count(BoxCar::CannonShot), shots[i]);
    }
    // A blast on a spare: the doors' signal, then the doors open and close;
    // with fewer than two defeated enemies nobody comes out.
    for (RwInt32 defeated : {1, 2})
    {
        SCOPED_TRACE(defeated);
        enemies.defeated = defeated;
        enemies.launched.clear();
        car->OnMessage(Message::Hit4, 506, nullptr, 0);
        EXPECT_EQ(car->m_nState, 1);
        EXPECT_EQ(car->Model().GetClip(), 2);
        BoxCar::OnClipEnd(2, car);
        EXPECT_EQ(car->Doors().GetClip(), 3);
        EXPECT_EQ(enemies.launched.size(), defeated >= 2 ? 1u : 0u);
        if (!enemies.launched.empty())
        {
            EXPECT_EQ(enemies.launched[0], 31);
        }
        BoxCar::OnClipEnd(3, car);
        EXPECT_EQ(car->Doors().GetClip(), 4);
        BoxCar::OnClipEnd(4, car);
        EXPECT_EQ(car->Doors().GetClip(), 0);
        EXPECT_EQ(car->m_nState, 0);
        EXPECT_EQ(car->Model().GetClip(), 0);
    }
}

TEST_F(Stage6Test, BoxCarsTakeTheirColoursInTurn)
{
    ASSERT_NE(start(), nullptr);
    const RwInt32 first = boss->GetSpareBoxCar(0)->GetColour();
    EXPECT_EQ(boss->GetSpareBoxCar(1)->GetColour(), first + 1);
    EXPECT_EQ(boss->GetSpareBoxCar(2)->GetColour(), first + 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(boss->GetTrain()->GetCar(i)->GetColour(), first + 3 + i);
    struct Case
    {
        RwInt32 colour;
        RwColorRGBA rgb;
    };
    const Case cases[] = {{0, {50, 128, 205, 255}},
                          {1, {213, 0, 0, 255}},
                          {2, {52, 218, 172, 255}},
                          {3, {50, 128, 205, 255}},
                          {-1, {50, 128, 205, 255}}};
    for (const Case& c : cases)
    {
        const RwColorRGBA got = BoxCar::ColourOf(c.colour);
        EXPECT_EQ(got.red, c.rgb.red) << c.colour;
        EXPECT_EQ(got.green, c.rgb.green) << c.colour;
        EXPECT_EQ(got.blue, c.rgb.blue) << c.colour;
    }
}

TEST_F(Stage6Test, CrossoversRewireAndRestoreTheLinks)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    struct Case
    {
        RwInt32 k;
        int endFrom, endThrown, endStraight, startFrom, startThrown, startStraight;
    };
    const Case cases[] = {
        {0, 21, 20, 7, 18, 19, 17}, {1, 14, 15, 5, 17, 16, 2}, {2, 13, 12, 14, 10, 11, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.k);
        boss->OnMessage(1070, 0, nullptr, static_cast<GameMessageParam>(c.k));
        EXPECT_EQ(nodeIndex(boss->GetNode(c.endFrom)->m_pToEnd), c.endThrown);
        EXPECT_EQ(nodeIndex(boss->GetNode(c.startFrom)->m_pToStart), c.startThrown);
        boss->OnMessage(1071, 0, nullptr, static_cast<GameMessageParam>(c.k));
        EXPECT_EQ(nodeIndex(boss->GetNode(c.endFrom)->m_pToEnd), c.endStraight);
        EXPECT_EQ(nodeIndex(boss->GetNode(c.startFrom)->m_pToStart), c.startStraight);
    }
    // Crossovers beyond 2 do not exist.
    boss->OnMessage(1070, 0, nullptr, 3);
    boss->OnMessage(1070, 0, nullptr, static_cast<GameMessageParam>(-1));
    // The arrow loses its target when the crossover behind the train's
    // track is thrown: on track 1, crossover 0.
    finishRun(0);
    finishRun(1);
    ASSERT_EQ(boss->GetTrackNumber(), 1);
    EXPECT_EQ(boss->GetArrow()->IsVisible(), 1);
    boss->OnMessage(1070, 0, nullptr, 1);
    EXPECT_EQ(boss->GetArrow()->IsVisible(), 1);
    boss->OnMessage(1070, 0, nullptr, 0);
    EXPECT_EQ(boss->GetArrow()->IsVisible(), 0);
}

TEST_F(Stage6Test, ArrowPointsFromThePlayerTowardTheTrain)
{
    ASSERT_NE(start(), nullptr);
    boss->Activate();
    moveCar(boss->GetTrain(), {-300, 0, 500});
    player.position = {-300, 0, 250};
    boss->Render();
    // Along +z, tipped 30 degrees about x, scaled by 0.3.
    const RwMatrix& m = boss->GetArrow()->GetMatrix();
    EXPECT_NEAR(m.at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(m.at.z, 0.3f * std::cos(30.0f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_NEAR(std::fabs(m.at.y), 0.15f, 1e-4f);
    // The player right under the train: the arrow keeps a heading.
    player.position = {-300, 50, 500};
    boss->Render();
    EXPECT_FALSE(std::isnan(boss->GetArrow()->GetMatrix().at.x));
}

TEST_F(Stage6Test, FactoryRefusesShortTrackData)
{
    struct Case
    {
        RwInt32 type;
        int points;
        bool made;
    };
    const Case cases[] = {{502, 22, true}, {502, 23, true}, {502, 21, false}, {502, 0, false},
                          {503, 6, true},  {503, 5, false}, {504, 22, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " with " << c.points);
        debugLines().clear();
        events6.points.assign(static_cast<std::size_t>(c.points), RwV3d{0, 0, 0});
        BossObject* made = enter6(c.type);
        EXPECT_EQ(made != nullptr, c.made);
        EXPECT_EQ(logged("boss points"), !c.made && c.type != 504);
        // A refused boss leaves nothing registered.
        if (!c.made)
        {
            for (RwInt32 type : {504, 505, 506})
                EXPECT_EQ(registry.lists[CollisionRegistry::ListForType(type)].count, 0);
        }
        DeleteBoss(world6.boss);
        world6.boss = nullptr;
    }
}

TEST_F(Stage6Test, ScriptedTrainRunsItsCourseOnce)
{
    std::vector<RwV3d> course;
    for (int k = 0; k < 6; ++k)
        course.push_back({0, 0, 100.0f * static_cast<RwReal>(k)});
    events6.points = course;
    auto* scripted = dynamic_cast<bosses::TrainBoss*>(enter6(503));
    ASSERT_NE(scripted, nullptr);
    Train* train = scripted->GetTrain();
    EXPECT_EQ(scripted->IsRunning(), 1);
    EXPECT_EQ(train->m_pFromNode, scripted->GetNode(5));
    EXPECT_EQ(train->m_pToNode, scripted->GetNode(4));
    EXPECT_TRUE(events6.objects.empty());
    EXPECT_EQ(scripted->GetLife(), 0);
    scripted->Activate();
    int frames = 0;
    while (train->IsOnTrack() != 0 && frames < 200)
    {
        scripted->Update(kStep);
        ++frames;
    }
    // 500 units at 100 a second, and each of the five arrivals ends its
    // frame on the node; then it is off the track, its sound off.
    EXPECT_EQ(frames, 55);
    EXPECT_FALSE(train->RollSoundPlaying());
    EXPECT_EQ(scripted->GetTrack()->m_pCar, nullptr);
    EXPECT_NEAR(train->GetPosition()->z, 0.0f, 1e-3f);
    scripted->Update(kStep);
}

TEST_F(Stage6Test, RemovingTheScriptedTrainQueuesTheEvent)
{
    events6.points.assign(6, RwV3d{0, 0, 0});
    for (int k = 0; k < 6; ++k)
        events6.points[static_cast<std::size_t>(k)].z = 100.0f * static_cast<RwReal>(k);
    auto* scripted = dynamic_cast<::TrainBoss*>(enter6(503));
    ASSERT_NE(scripted, nullptr);
    scripted->Update(kStep);
    scripted->RemoveTrain(42);
    auto* train = dynamic_cast<bosses::TrainBoss*>(scripted)->GetTrain();
    EXPECT_EQ(train->IsOnTrack(), 0);
    EXPECT_LT(train->GetPosition()->y, -99.0f);
    ASSERT_EQ(events6.queued.size(), 1u);
    EXPECT_EQ(events6.queued[0], 42);
    const RwV3d stood = *train->GetPosition();
    scripted->Update(kStep);
    EXPECT_FLOAT_EQ(train->GetPosition()->z, stood.z);
}

TEST_F(Stage6Test, NodesOnOneSpotEndTheRunWithoutLosingTheCar)
{
    // Boss points that coincide give no direction between them: the train
    // arrives at each at once and keeps a finite transform.
    struct Case
    {
        const char* name;
        std::vector<RwV3d> points;
    };
    const Case cases[] = {
        {"all on one spot", std::vector<RwV3d>(6, RwV3d{10, 0, 10})},
        {"two on one spot",
         {{0, 0, 0}, {0, 0, 100}, {0, 0, 100}, {0, 0, 200}, {0, 0, 300}, {0, 0, 300}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        events6.points = c.points;
        auto* scripted = dynamic_cast<bosses::TrainBoss*>(enter6(503));
        ASSERT_NE(scripted, nullptr);
        Train* train = scripted->GetTrain();
        for (int frame = 0; frame < 100 && train->IsOnTrack() != 0; ++frame)
            scripted->Update(kStep);
        EXPECT_EQ(train->IsOnTrack(), 0);
        const RwMatrix* m = train->World();
        for (RwReal v : {m->pos.x, m->pos.z, m->at.x, m->at.z, m->right.x})
            EXPECT_FALSE(std::isnan(v));
        EXPECT_NEAR(m->pos.x, c.points[0].x, 1e-3f);
        EXPECT_NEAR(m->pos.z, c.points[0].z, 1e-3f);
        bosses::DestroyBoss(world6.boss);
        world6.boss = nullptr;
    }
}

} // namespace

TEST_F(Stage6Test, TheTrackQueriesNameTheCarsOnTheTracksAndAtTheCrossovers)
{
    ASSERT_NE(start(), nullptr);
    TrackCar* cars[TrackBoss::TrackCount];
    boss->GetTrackCars(cars);
    for (TrackCar* car : cars)
        EXPECT_EQ(car, nullptr);
    for (RwInt32 crossover : {0, 1, 2})
        EXPECT_EQ(boss->IsSpecialObjectUsed(crossover), 0) << crossover;

    boss->Activate();
    boss->GetTrackCars(cars);
    for (int r = 0; r < TrackBoss::TrackCount; ++r)
        EXPECT_EQ(cars[r], boss->GetTrack(r)->m_pCar) << r;
    EXPECT_EQ(cars[0], boss->GetTrain());

    // The train heading for a node of crossover 2 stands at it; off its
    // track it stands nowhere.
    ASSERT_EQ(boss->IsSpecialObjectUsed(2), 0);
    Train* train = boss->GetTrain();
    train->m_pToNode = boss->GetNode(11);
    EXPECT_EQ(boss->IsSpecialObjectUsed(2), 1);
    EXPECT_EQ(boss->IsSpecialObjectUsed(1), 0);
    train->RemoveFromTrack();
    boss->GetTrack(0)->m_pCar = nullptr;
    EXPECT_EQ(boss->IsSpecialObjectUsed(2), 0);
    boss->GetTrackCars(cars);
    EXPECT_EQ(cars[0], nullptr);
}
}  // namespace stage6boss_test
