// The projectile manager: the models it reads from the stage pack and their
// order, the 50 slots and their handles, creations that cannot be made, and
// the frame's rules (freeze, the player's ending state, ends during an
// update).
#include "ammotestsupport.h"

#include "engine/core/rwframe.h"
#include "src/objects/MortarTarget.h"
#include "src/objects/StraightShots.h"
#include "tests/support/servicedoubles.h"

namespace ammomanager_test {

using namespace ammotest;

namespace
{
RwReal TagOf(RwClump* clump)
{
    return clump != nullptr ? RwFrameGetMatrix(RwClumpGetFrame(clump))->pos.x : -1.0f;
}

// The place (from 1) of a stream entry.
RwReal PlaceOf(const char* name)
{
    const auto& order = streamOrder();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (std::string(order[i].name) == name) return static_cast<RwReal>(i + 1);
    return -1.0f;
}
} // namespace

TEST_F(AmmoStage, PreloadReadsTheModelsInTheirOrderIntoTheirRecords)
{
    std::vector<std::string> lines;
    SetPackTrace(
        [](const PackTraceEntry& e, void* user)
        {
            if (e.kind == PackTraceKind::object)
                static_cast<std::vector<std::string>*>(user)->push_back(e.name);
        },
        &lines);
    preload();
    SetPackTrace(nullptr, nullptr);
    EXPECT_EQ(preloaded, 1);

    std::vector<std::string> expected;
    for (const StreamEntry& e : streamOrder())
        expected.push_back(e.name);
    EXPECT_EQ(lines, expected);

    // Each record holds the model of its row; shared records once.
    struct Row
    {
        RwInt32 record;
        const char* model;
        RwInt32 type;
    };
    const Row rows[] = {
        {1, "models\\object\\ammo\\bomb\\bomb.dff", 602},
        {2, "models\\object\\ammo\\dish.dff", 603},
        {5, "models\\object\\ammo\\Torpedo.dff", 608},
        {6, "models\\object\\ammo\\Bullet.dff", 609},
        {14, "models\\object\\ammo\\baseball.dff", 618},
        {15, "models\\object\\ammo\\GBomb.dff", 617},
        {19, "models\\object\\ammo\\ananas.dff", 626},
        {23, "models\\object\\ammo\\ball_y.dff", 631},
        {27, "models\\object\\ammo\\RBomb.dff", 638},
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(TagOf(manager.GetRecord(r.record).clump), PlaceOf(r.model)) << r.model;
        EXPECT_EQ(manager.GetRecord(r.record).type, r.type) << r.model;
    }
    for (RwInt32 empty : {7, 16, 17, 18, 26, 28})
        EXPECT_EQ(manager.GetRecord(empty).clump, nullptr) << empty;
    // The marker's textures are not in this pack: the array stays, empty.
    auto* textures = reinterpret_cast<RwTexture**>(manager.GetRecord(0).extra);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures[0], nullptr);

    // Clones for the hand: their own copy of the record's model.
    RwClump* ananas = manager.CloneModel(627);
    ASSERT_NE(ananas, nullptr);
    EXPECT_NE(ananas, manager.GetRecord(19).clump);
    EXPECT_EQ(TagOf(ananas), PlaceOf("models\\object\\ammo\\ananas.dff"));
    RwClumpDestroy(ananas);
    for (RwInt32 type : {601, 603, 624, 639, 600})
        EXPECT_EQ(manager.CloneModel(type), nullptr) << type;
}

TEST_F(AmmoStage, AMissingModelKeepsTheModelsAfterItInTheirPlaces)
{
    preload({"models\\object\\ammo\\Torpedo.dff", "models\\object\\ammo\\cannonball.dff"});
    EXPECT_EQ(preloaded, 0);
    EXPECT_EQ(manager.GetRecord(3).clump, nullptr);
    EXPECT_EQ(manager.GetRecord(5).clump, nullptr);
    EXPECT_EQ(TagOf(manager.GetRecord(6).clump), PlaceOf("models\\object\\ammo\\Bullet.dff"));
    EXPECT_EQ(TagOf(manager.GetRecord(27).clump), PlaceOf("models\\object\\ammo\\RBomb.dff"));
}

TEST_F(AmmoStage, CreationsThatCannotBeMadeFailWithATextAndLeaveNothing)
{
    preload({"models\\object\\ammo\\dish.dff", "models\\object\\me09\\Missle.dff"});
    const RwV3d start{0, 10, 0}, dir{1, 0, 0};
    struct Case
    {
        RwInt32 type;
        const char* text; // part of the debug text
    };
    const Case cases[] = {
        {603, "603"},               // its model is missing
        {600, "600"},               // outside the projectile ids
        {640, "640"}, {624, "624"}, // an id without a class
        {612, "612"},               // its model is missing: nothing is registered or heard
    };
    for (const Case& c : cases)
    {
        debugLines().clear();
        EXPECT_EQ(manager.SpawnAmmo(c.type, &start, &dir, nullptr), 0) << c.type;
        ASSERT_FALSE(debugLines().empty()) << c.type;
        EXPECT_NE(debugLines().back().find(c.text), std::string::npos) << debugLines().back();
        EXPECT_EQ(registeredObjects(), 0) << c.type;
        for (RwInt32 i = 0; i < StageAmmoManager::SlotCount; ++i)
            EXPECT_EQ(manager.GetSlot(i), nullptr) << c.type;
    }
    EXPECT_EQ(manager.GetSpawnCount(), 0);
    // The first creation that works gets handle 1 and serial 1.
    EXPECT_EQ(manager.SpawnAmmo(615, &start, &dir, nullptr), 1);
    EXPECT_EQ(manager.GetSlot(0)->GetSerial(), 1);
}

TEST_F(AmmoStage, FiftySlotsHandedOutLowestFirst)
{
    preload();
    const RwV3d start{0, 50, 0};
    for (RwInt32 i = 1; i <= StageAmmoManager::SlotCount; ++i)
        ASSERT_EQ(manager.SpawnAmmo(601, &start, nullptr, nullptr), i);
    EXPECT_EQ(manager.SpawnAmmo(601, &start, nullptr, nullptr), 0);
    manager.RemoveAmmo(17);
    manager.RemoveAmmo(9);
    EXPECT_EQ(manager.IsAlive(9), 0);
    EXPECT_EQ(manager.IsAlive(10), 1);
    EXPECT_EQ(manager.SpawnAmmo(601, &start, nullptr, nullptr), 9);
    EXPECT_EQ(manager.GetSlot(8)->GetSerial(), 51);
    for (RwInt32 handle : {0, 51, -3})
    {
        EXPECT_EQ(manager.IsAlive(handle), 0);
        manager.RemoveAmmo(handle); // ignored
    }
    // What still lives at a reset goes, without its ending (nothing leaks).
    const RwV3d dir{1, 0, 0};
    manager.RemoveAmmo(1);
    ASSERT_EQ(manager.SpawnAmmo(606, &start, &dir, nullptr), 1);
    manager.Reset();
    EXPECT_EQ(manager.GetSpawnCount(), 0);
    EXPECT_EQ(manager.IsAlive(1), 0);
    EXPECT_EQ(outlets.countSound(412), 0);
    EXPECT_EQ(outlets.stopped.size(), 1u);
}

TEST_F(AmmoStage, FreezeClearsWithoutEndingsThePlayersStateWithThem)
{
    preload();
    const RwV3d start{0, 10, 0}, dir{-1, 0, 0};
    Actor partner(110, {500, 0, 500});
    for (bool freeze : {true, false})
    {
        outlets.sounds.clear();
        const RwInt32 dish = manager.SpawnAmmo(603, &start, &dir, nullptr);
        const RwInt32 ball = manager.SpawnAmmo(606, &start, &dir, nullptr);
        manager.GetSlot(ball - 1)->OnMessage(Message::SetProjectileOwner, 110, &partner,
                                             PointerParam(&partner));
        events.freeze = freeze;
        player.state = freeze ? 0 : 122;
        manager.UpdateAll(kFrame);
        EXPECT_EQ(manager.IsAlive(dish) + manager.IsAlive(ball), 0);
        // The endings' sounds only when the player's state ends them.
        EXPECT_EQ(outlets.countSound(408), freeze ? 0 : 1);
        EXPECT_EQ(outlets.countSound(412), freeze ? 0 : 1);
        // Either way the holder hears that its ball went, and the ball's
        // looping effect stops.
        EXPECT_EQ(partner.count(Message::ProjectileEnded), freeze ? 1 : 2);
        EXPECT_EQ(outlets.stopped.size(), freeze ? 1u : 2u);
    }
}

TEST_F(AmmoStage, AProjectileEndedFromInsideItsOwnUpdateFinishesItFirst)
{
    preload();
    // An enemy that, struck, clears every projectile (as a boss does).
    Actor enemy(1, {30, 0, 0});
    enemy.onMessage = [](RwInt32, GameObject*) { GetAmmoManager()->KillAll(); };
    registry.Register(&enemy);
    const RwV3d start{0, 10, 0}, dir{1, 0, 0}, far{0, 10, 150}, away{0, 0, 1};
    const RwInt32 dish = manager.SpawnAmmo(603, &start, &dir, nullptr);
    const RwInt32 other = manager.SpawnAmmo(615, &far, &away, nullptr);
    runUntilGone(dish, 2.0f);
    EXPECT_EQ(manager.IsAlive(dish), 0);
    EXPECT_EQ(manager.IsAlive(other), 0);
    EXPECT_EQ(enemy.count(Message::Hit), 1);
    EXPECT_EQ(outlets.countSound(408), 1); // the dish ended once
    registry.Unregister(&enemy);
}

TEST(AmmoManagerMaker, TheObjectsMakerMakesTheStagesManager)
{
    const ObjectMaker maker{nullptr, nullptr, CreateStageAmmoManager};
    SetObjectMaker(&maker);
    AmmoManager* manager = CreateAmmoManager();
    ASSERT_NE(dynamic_cast<StageAmmoManager*>(manager), nullptr);
    EXPECT_EQ(manager->IsAlive(1), 0);
    delete manager;
    SetObjectMaker(nullptr);
}

namespace
{
class Items : public ItemManagerDouble
{
public:
    void SetAllVisible(const RwBBox&, RwInt32) override {}
    GameObject* SpawnItem(RwInt32 type, const RwV3d* position, const RwV3d*, std::intptr_t) override
    {
        spawned.push_back({type, *position});
        return nullptr;
    }
    std::vector<std::pair<RwInt32, RwV3d>> spawned;
};
} // namespace

TEST(AmmoOutletsDefaults, ReachTheStageServicesAndMakeNothingWithoutThem)
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    RwMatrix m{};
    // No effect table: no effect, and a token of none is never the caller's.
    EXPECT_EQ(outlets.PlayEffect(411, &m), 0);
    AmmoEffect effect;
    effect.Play(129, &m, true);
    EXPECT_FALSE(effect.IsOwn());
    effect.Follow(&m);
    effect.Stop();

    outlets.SetStageImpact(128, 1.0f);
    EXPECT_EQ(GetStageImpactLevel(), 128);
    SetStageImpact(0, 0);

    Items items;
    SetItemManager(&items);
    const RwV3d at{1, 2, 3}, facing{0, 0, 1};
    outlets.SpawnItem(ObjectType::BerryCake, &at, &facing, 0);
    SetItemManager(nullptr);
    outlets.SpawnItem(ObjectType::BerryCake, &at, &facing, 0); // nobody to take it
    ASSERT_EQ(items.spawned.size(), 1u);
    EXPECT_EQ(items.spawned[0].first, ObjectType::BerryCake);
    // Nothing to reach: no sound manager, camera, pad or HUD.
    outlets.PlaySound(22, &at);
    outlets.ShakeCamera(1, 1);
    outlets.StartVibration(3, 3, -1);
    outlets.StartWarningFlash();
}

TEST_F(AmmoStage, EveryProjectileTypeMakesItsClassAndAnswersItsType)
{
    preload();
    const RwV3d start{0, 20, 0}, aim{0, 0, 40};
    for (RwInt32 type = ObjectType::ProjectileFirst; type <= ObjectType::ProjectileLast; ++type)
    {
        if (type == 624) continue;
        RwInt32 answers = type;
        if (type >= 603 && type <= 605) answers = 603;
        if (type == 609) answers = 606;
        if (type == 628) answers = 304;
        const RwInt32 handle = manager.SpawnAmmo(type, &start, &aim, nullptr);
        ASSERT_NE(handle, 0) << type;
        EXPECT_EQ(manager.GetSlot(handle - 1)->GetObjectType(), answers) << type;
        // Each ends its first frame in one piece, and gives back what it took.
        manager.UpdateAll(kFrame);
        manager.ReleaseAll();
        EXPECT_EQ(outlets.loopsPlaying(), 0) << type;
        EXPECT_EQ(outlets.modelShadows, 0) << type;
        EXPECT_EQ(registeredObjects(), 0) << type;
    }
}
}  // namespace ammomanager_test
