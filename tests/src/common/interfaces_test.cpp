// The interfaces of the stage, player, enemy, object and boss subsystems:
// the makers the providers install and the default bodies callers rely on
// before a provider exists.
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct FakePlayer : MainChar
{
    RwInt32 type = 101;
    RwInt32 GetObjectType() override { return type; }
};
struct FakeStage : StageWorld
{
    MainChar* player = nullptr;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    void* GetPathFinderData() override { return nullptr; }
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
        BossObject boss;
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
    EXPECT_EQ(DeleteBoss(new BossObject), 0);
}

namespace
{
struct CountingEnemies : SmallEnemyManager
{
    GameObject* GetUpdatingEnemy() override { return nullptr; }
};
SmallEnemyManager* makeEnemies()
{
    return new CountingEnemies;
}
// The cache is the enemy subsystem's own class: the stage only holds it.
int cacheStorage = 0;
int cachesDestroyed = 0;
FsmCache* makeCache()
{
    return reinterpret_cast<FsmCache*>(&cacheStorage);
}
void destroyCache(FsmCache* cache)
{
    if (cache == reinterpret_cast<FsmCache*>(&cacheStorage)) ++cachesDestroyed;
}

struct NoObjects : InteractiveObjectManager
{
    InteractiveObject* CreateObject(RwInt32, const RwV3d*, const RwV3d*, RwInt32,
                                    std::intptr_t) override
    {
        return nullptr;
    }
};
InteractiveObjectManager* makeObjects()
{
    return new NoObjects;
}

struct RecordingAmmo : AmmoManager
{
    std::intptr_t owner = 0;
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d*, const void*, std::intptr_t o) override
    {
        owner = o;
        return type == 639 ? 1 : 0;
    }
    using AmmoManager::SpawnAmmo;
};
AmmoManager* makeAmmo()
{
    return new RecordingAmmo;
}

const RwInt32 followers[] = {111, 109};
const RwInt32* listFollowers(RwInt32 stage, RwInt32* count)
{
    *count = stage == 3 ? 0 : 2;
    return followers;
}
} // namespace

TEST(GameMakers, ManagersComeFromTheInstalledMakersOnly)
{
    // Nothing installed: a stage runs without enemies, objects, items,
    // projectiles and partners.
    SetEnemyMaker(nullptr);
    SetObjectMaker(nullptr);
    SetPartnerMaker(nullptr);
    EXPECT_EQ(CreateSmallEnemyManager(), nullptr);
    EXPECT_EQ(CreateFsmCache(), nullptr);
    DestroyFsmCache(nullptr);
    EXPECT_EQ(CreateInteractiveObjectManager(), nullptr);
    EXPECT_EQ(CreateItemManager(), nullptr);
    EXPECT_EQ(CreateAmmoManager(), nullptr);
    EXPECT_EQ(CreatePartner(109), nullptr);
    PreloadPartner(109);
    RwInt32 count = 5;
    EXPECT_EQ(ListSelectablePartners(1, &count), nullptr);
    EXPECT_EQ(count, 0);

    // A maker with gaps answers null for what it lacks.
    const EnemyMaker enemies{makeEnemies, makeCache, destroyCache};
    const ObjectMaker objects{makeObjects, nullptr, makeAmmo};
    const PartnerMaker partners{nullptr, nullptr, listFollowers};
    SetEnemyMaker(&enemies);
    SetObjectMaker(&objects);
    SetPartnerMaker(&partners);
    SmallEnemyManager* manager = CreateSmallEnemyManager();
    InteractiveObjectManager* objectManager = CreateInteractiveObjectManager();
    EXPECT_NE(manager, nullptr);
    EXPECT_NE(objectManager, nullptr);
    EXPECT_EQ(CreateItemManager(), nullptr);
    AmmoManager* ammo = CreateAmmoManager();
    EXPECT_NE(ammo, nullptr);
    delete ammo;
    EXPECT_EQ(CreatePartner(109), nullptr);
    EXPECT_EQ(ListSelectablePartners(1, &count), followers);
    EXPECT_EQ(count, 2);
    FsmCache* cache = CreateFsmCache();
    EXPECT_NE(cache, nullptr);
    DestroyFsmCache(cache);
    DestroyFsmCache(nullptr);
    EXPECT_EQ(cachesDestroyed, 1);
    delete manager;
    delete objectManager;
    SetEnemyMaker(nullptr);
    SetObjectMaker(nullptr);
    SetPartnerMaker(nullptr);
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
struct RunRecorder : StageEventManager
{
    std::vector<RwInt32> run;
    void QueueEvent(RwInt32, RwInt32) override {}
    void RunEvent(RwInt32 n) override { run.push_back(n); }
};
} // namespace

TEST(StageInterfaces, DefaultsAnswerAsAStageWithoutTheThing)
{
    // A double that only records RunEvent still sees the events that are
    // run through the result-returning form.
    RunRecorder events;
    EXPECT_EQ(events.RunEventResult(4), 0);
    ASSERT_EQ(events.run.size(), 1u);
    EXPECT_EQ(events.run[0], 4);
    EXPECT_EQ(events.GetEventFlag(), 1);
    EXPECT_EQ(events.GetEnemyGroupId(0), -1);
    EXPECT_EQ(events.GetActivationBoxCount(), 0);
    RwBBox box{{1, 1, 1}, {0, 0, 0}};
    RwInt32 on = 9;
    EXPECT_EQ(events.GetActivationBox(0, &box, &on), 0);
    EXPECT_EQ(on, 9);
    EXPECT_EQ(events.GetSpecialObjectManager(), nullptr);

    // Path queries leave the caller's buffer as it was.
    RwV3d points[2] = {{1, 2, 3}, {4, 5, 6}};
    RwInt32 count = 2;
    EXPECT_EQ(PathFinderStub::FindPath(&points[0], &points[1], points, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(points[1].z, 6.0f);

    SetStageImpact(128, 1.0f);
    EXPECT_EQ(GetStageImpactLevel(), 128);
    EXPECT_EQ(GetStageImpactDuration(), 1.0f);
    SetStageImpact(0, 0.0f);

    NoObjects objects;
    RwInt32 live = 3;
    EXPECT_EQ(objects.GetLiveObjects(215, &live), nullptr);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(objects.GetLiveObjects(215, nullptr), nullptr);
}
