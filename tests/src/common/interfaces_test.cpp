// The interfaces of the stage, player, enemy, object and boss subsystems:
// the makers the providers install, the bodies the boss base gives, and the
// answers the tests' doubles give for what their test leaves alone.
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct FakePlayer : MainCharDouble
{
    RwInt32 type = 101;
    RwInt32 GetObjectType() override { return type; }
};
struct FakeStage : StageWorldDouble
{
    MainChar* player = nullptr;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return player; }
};
} // namespace

TEST(BossBase, StartResetsTheFightAndSetsTheFinalPhaseByThePlayer)
{
    FakePlayer player;
    FakeStage stage;
    stage.player = &player;
    const struct
    {
        bool withStage;
        RwInt32 playerType;
        RwInt32 finalPhaseLife;
    } cases[] = {{true, 101, 3}, {true, 102, 4}, {true, 100, 3}, {false, 102, 3}};
    for (const auto& c : cases)
    {
        SetStageWorld(c.withStage ? &stage : nullptr);
        player.type = c.playerType;
        BossObjectDouble boss;
        boss.matrix.pos = {5.0f, 6.0f, 7.0f};
        boss.matrix.right = {0.0f, 0.0f, 2.0f};
        boss.active = boss.finalPhase = boss.skipUpdate = boss.reserved = 1;
        EXPECT_EQ(boss.Start(), 1);
        EXPECT_EQ(boss.finalPhaseLife, c.finalPhaseLife) << c.playerType;
        EXPECT_EQ(boss.GetFinalPhaseLife(), c.finalPhaseLife);
        EXPECT_EQ(boss.active + boss.finalPhase + boss.skipUpdate + boss.reserved, 0);
        EXPECT_EQ(boss.matrix.pos.x, 0.0f);
        EXPECT_EQ(boss.matrix.right.x, 1.0f);
        EXPECT_EQ(boss.matrix.right.z, 0.0f);
        EXPECT_EQ(boss.matrix.at.z, 1.0f);
        EXPECT_EQ(boss.matrix.flags & 0x20003u, 0x20003u);
        boss.Activate();
        EXPECT_EQ(boss.active, 1);
    }
    SetStageWorld(nullptr);
    EXPECT_EQ(DeleteBoss(nullptr), 0);
    EXPECT_EQ(DeleteBoss(new BossObjectDouble), 0);
}

namespace
{
struct RecordingAmmo : AmmoManagerDouble
{
    std::intptr_t owner = 0;
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d*, const void*, std::intptr_t o) override
    {
        owner = o;
        return type == 639 ? 1 : 0;
    }
    using AmmoManager::SpawnAmmo;
};

// A player that counts its releases and tells when it is deleted.
struct LifePlayer : MainCharDouble
{
    int* releases;
    bool* deleted;
    LifePlayer(int* r, bool* d) : releases(r), deleted(d) {}
    ~LifePlayer() override { *deleted = true; }
    RwInt32 Release() override
    {
        ++*releases;
        return 1;
    }
};

int madeKind = 0;
int makerDeletes = 0;
MainChar* makePlayer(RwInt32 kind)
{
    madeKind = kind;
    return kind == 101 ? new MainCharDouble : nullptr;
}
void deletePlayer(MainChar* player)
{
    ++makerDeletes;
    delete player;
}
} // namespace

TEST(PlayerMaker, NoPlayerUntilAMakerIsInstalledAndDeletionAlwaysReleases)
{
    SetPlayerMaker(nullptr);
    EXPECT_EQ(CreateMainChar(101), nullptr);
    DeleteMainChar(nullptr);

    // Without a maker a player (a test's double, one left from a maker that
    // has gone) is still released before it is freed, never just leaked or
    // freed with its models held.
    int releases = 0;
    bool deleted = false;
    DeleteMainChar(new LifePlayer(&releases, &deleted));
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(deleted);

    // With a maker both ends go through it, and the kind reaches it as asked.
    const PlayerMaker maker{makePlayer, deletePlayer};
    SetPlayerMaker(&maker);
    MainChar* player = CreateMainChar(101);
    EXPECT_EQ(madeKind, 101);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(CreateMainChar(123), nullptr);
    EXPECT_EQ(madeKind, 123);
    DeleteMainChar(player);
    DeleteMainChar(nullptr);
    EXPECT_EQ(makerDeletes, 1);

    // A maker with only one end: the missing end answers as without one.
    const PlayerMaker half{nullptr, nullptr};
    SetPlayerMaker(&half);
    EXPECT_EQ(CreateMainChar(101), nullptr);
    releases = 0;
    deleted = false;
    DeleteMainChar(new LifePlayer(&releases, &deleted));
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(deleted);
    SetPlayerMaker(nullptr);
}

TEST(PlayerMaker, TheLifeCycleDefaultsReportSuccess)
{
    // The stage treats 0 from a life-cycle step as a failure; a player double
    // that does not override a step must not look as if it failed.
    MainCharDouble player;
    const RwMatrix start{};
    EXPECT_EQ(player.Init(), 1);
    EXPECT_EQ(player.Place(&start), 1);
    EXPECT_EQ(player.Place(nullptr), 1);
    EXPECT_EQ(player.Update(0.016f), 1);
    EXPECT_EQ(player.Render(), 1);
    EXPECT_EQ(player.Release(), 1);
    EXPECT_EQ(player.GetProperties(), nullptr);
}

TEST(GameMakers, ProjectileOwnersKeepTheirWholePointer)
{
    // The owner travels as a pointer-sized word: a pointer above 4 GB must
    // come through whole.
    RecordingAmmo ammo;
    FakePlayer player;
    const RwV3d from{0, 0, 0};
    EXPECT_EQ(ammo.SpawnAmmo(639, &from, &from, &player), 1);
    EXPECT_EQ(reinterpret_cast<GameObject*>(ammo.owner), &player);
    const std::intptr_t high = static_cast<std::intptr_t>(0x7FEDCBA987654320LL);
    ammo.SpawnAmmo(601, &from, nullptr, high);
    EXPECT_EQ(ammo.owner, high);
}

namespace
{
struct RunRecorder : StageEventManagerDouble
{
    std::vector<RwInt32> run;
    void QueueEvent(RwInt32, RwInt32) override {}
    void RunEvent(RwInt32 n) override { run.push_back(n); }
};
struct NoEnemies : SmallEnemyManagerDouble
{
    GameObject* GetUpdatingEnemy() override { return nullptr; }
};
} // namespace

TEST(StageInterfaces, AStageWithoutAProviderAnswersAsOneWithoutTheThing)
{
    // A double that only records RunEvent still sees the events that are
    // run through the result-returning form.
    RunRecorder events;
    EXPECT_EQ(events.RunEventResult(4), 0);
    EXPECT_EQ(events.run, std::vector<RwInt32>{4});
    // No player-down event is registered: the player's fall runs nothing.
    EXPECT_EQ(events.RunPlayerDownEvent(), 0);
    EXPECT_EQ(events.run.size(), 1u);
    // The event flag starts raised (a projectile waits while it is 0).
    EXPECT_EQ(events.GetEventFlag(), 1);
    // Indexes start at 0, so "none" must be -1.
    EXPECT_EQ(events.GetEnemyGroupId(0), -1);
    RwBBox box{{1, 1, 1}, {0, 0, 0}};
    RwInt32 on = 9;
    EXPECT_EQ(events.GetActivationBox(0, &box, &on), 0);
    EXPECT_EQ(on, 9);
    EXPECT_EQ(box.sup.x, 1.0f);

    // Enemy groups are refused with -1 (group ids start at 100000, so 0
    // would name nothing but read like success to a caller testing > 0).
    NoEnemies enemies;
    EXPECT_EQ(enemies.CreateGroup(1, {0, 0, 1}, {0, 0, 0}), -1);
    EnemySpawnRecord record;
    EXPECT_EQ(enemies.Spawn(record), 0);
    SmallEnemy* out[2] = {nullptr, nullptr};
    EXPECT_EQ(enemies.CollectInBox(out, 2, box), 0);

    // Without a stage, path queries answer as the stage's path finder does
    // and leave the caller's outputs as they were.
    RwV3d points[2] = {{1, 2, 3}, {4, 5, 6}};
    RwV3d* route = points;
    RwInt32 count = 2;
    EXPECT_EQ(StageFindPath(points[0], points[1], &route, &count), 1);
    EXPECT_EQ(route, points);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(points[1].z, 6.0f);
    RwV3d face[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_EQ(StageFindFace({1, 2, 3}, nullptr, face), 1);
    EXPECT_EQ(face[2].y, 7.0f);
    SetPathFinderMaker(nullptr);
    EXPECT_EQ(MakePathFinder(), nullptr);

    // Without a maker nothing is made, and a behaviour cache reads nothing.
    SetEnemyMaker(nullptr);
    SetObjectMaker(nullptr);
    SetPartnerMaker(nullptr);
    EXPECT_EQ(CreateSmallEnemyManager(), nullptr);
    EXPECT_EQ(GetFsmReader(), nullptr);
    EXPECT_EQ(CreateInteractiveObjectManager(), nullptr);
    EXPECT_EQ(CreateAmmoManager(), nullptr);
    EXPECT_EQ(CreatePartner(109), nullptr);
    count = 5;
    EXPECT_EQ(ListSelectablePartners(1, &count), nullptr);
    EXPECT_EQ(count, 0);
}
