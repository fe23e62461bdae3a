// The interfaces of the stage, player, enemy, object and boss subsystems:
// the property block they share, the makers the providers install, and the
// default bodies callers rely on before a provider exists.
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(EnemyPropertiesBlock, FreshBlockHoldsTheStartingValues)
{
    const EnemyProperties p;
    const struct
    {
        int word;
        RwInt32 value;
    } ints[] = {{PropWord::Id, 0},           {PropWord::PreviousState, 1}, {PropWord::ObjectType, 2},
                {PropWord::MaxHP, 30},       {PropWord::HP, 30},           {8, 100},
                {9, 100},                    {PropWord::Defence, 10},      {PropWord::Str, 20},
                {PropWord::LinkedEnemyId, 100000}, {PropWord::PlayerMark, 9999}, {20, 20},
                {PropWord::StateCode, 100},  {PropWord::TargetIndex, -1},  {85, 1},
                {121, 1},                    {124, 1},                     {125, 0},
                {PropWord::Defeated, 0},     {144, 0}};
    for (const auto& c : ints) EXPECT_EQ(p.GetInt(c.word), c.value) << "word " << c.word;
    const struct
    {
        int word;
        RwReal value;
    } reals[] = {{PropWord::BoundingSphere, 25.0f},   {PropWord::QVCollisSphere, 10.0f},
                 {PropWord::CheckRunawayArea, 70.0f}, {PropWord::CheckWhistledArea, 250.0f},
                 {PropWord::CheckAlertArea, 120.0f},  {PropWord::CheckAttack23Area, 50.0f},
                 {PropWord::CheckFixArea, 120.0f},    {PropWord::RunAwayRange, 150.0f},
                 {PropWord::TargetDistance, 9999.0f}, {PropWord::PlayerPoint2Distance, 9999.0f},
                 {PropWord::Duration1, 1.0f},         {PropWord::Duration1Left, 0.0f}};
    for (const auto& c : reals) EXPECT_EQ(p.GetReal(c.word), c.value) << "word " << c.word;
    const RwV3d forward = p.GetV3d(PropWord::Forward);
    const RwV3d right = p.GetV3d(PropWord::Right);
    const RwV3d attack = p.GetV3d(PropWord::AttackDirection);
    EXPECT_EQ(forward.x, 1.0f);
    EXPECT_EQ(right.z, -1.0f);
    EXPECT_EQ(attack.x, 1.0f);
    EXPECT_EQ(p.followMatrix, nullptr);
    EXPECT_EQ(p.extraProc, nullptr);
}

TEST(EnemyPropertiesBlock, WordNumbersOutsideTheBlockAreHarmless)
{
    // Word numbers come from behaviour files: a bad one must not reach
    // memory outside the block.
    EnemyProperties p;
    const EnemyProperties before = p;
    for (int word : {-1, 145, 1000, -100000})
    {
        p.SetInt(word, 7);
        p.SetReal(word, 7.0f);
        EXPECT_EQ(p.GetInt(word), 0);
        EXPECT_EQ(p.GetReal(word), 0.0f);
    }
    // A vector that would run past the last word.
    p.SetV3d(143, {5.0f, 5.0f, 5.0f});
    EXPECT_EQ(p.GetV3d(143).x, 0.0f);
    EXPECT_EQ(std::memcmp(p.words.data(), before.words.data(), sizeof(p.words)), 0);
}

TEST(EnemyPropertiesBlock, CopiesCarryTheWordsAndTheFullPointers)
{
    EnemyProperties p;
    RwMatrix matrix{};
    int attachment = 0;
    p.SetInt(PropWord::State, 1203);
    p.SetReal(PropWord::TargetDistance, -2.5f);
    p.SetV3d(PropWord::Position, {1.0f, 2.0f, 3.0f});
    p.followMatrix = &matrix;
    p.extraProc = &attachment;
    const EnemyProperties copy = p;
    EXPECT_EQ(copy.GetInt(PropWord::State), 1203);
    EXPECT_EQ(copy.GetReal(PropWord::TargetDistance), -2.5f);
    EXPECT_EQ(copy.GetV3d(PropWord::Position).y, 2.0f);
    EXPECT_EQ(copy.followMatrix, &matrix);
    EXPECT_EQ(copy.extraProc, &attachment);
    // Integers and reals share a word: the bits of one are the other.
    p.SetInt(PropWord::HP, -1);
    EXPECT_EQ(p.words[PropWord::HP], 0xFFFFFFFFu);
}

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
struct CountingCache : FsmCache
{
};
SmallEnemyManager* makeEnemies()
{
    return new CountingEnemies;
}
FsmCache* makeCache()
{
    return new CountingCache;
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
    EXPECT_EQ(CreateInteractiveObjectManager(), nullptr);
    EXPECT_EQ(CreateItemManager(), nullptr);
    EXPECT_EQ(CreateAmmoManager(), nullptr);
    EXPECT_EQ(CreatePartner(109), nullptr);
    PreloadPartner(109);
    RwInt32 count = 5;
    EXPECT_EQ(ListSelectablePartners(1, &count), nullptr);
    EXPECT_EQ(count, 0);

    // A maker with gaps answers null for what it lacks.
    const EnemyMaker enemies{makeEnemies, makeCache};
    const ObjectMaker objects{makeObjects, nullptr, makeAmmo};
    const PartnerMaker partners{nullptr, nullptr, listFollowers};
    SetEnemyMaker(&enemies);
    SetObjectMaker(&objects);
    SetPartnerMaker(&partners);
    SmallEnemyManager* manager = CreateSmallEnemyManager();
    FsmCache* cache = CreateFsmCache();
    InteractiveObjectManager* objectManager = CreateInteractiveObjectManager();
    AmmoManager* ammo = CreateAmmoManager();
    EXPECT_NE(manager, nullptr);
    EXPECT_NE(cache, nullptr);
    EXPECT_NE(objectManager, nullptr);
    EXPECT_EQ(CreateItemManager(), nullptr);
    EXPECT_NE(ammo, nullptr);
    EXPECT_EQ(CreatePartner(109), nullptr);
    EXPECT_EQ(ListSelectablePartners(1, &count), followers);
    EXPECT_EQ(count, 2);
    delete manager;
    delete cache;
    delete objectManager;
    delete ammo;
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
