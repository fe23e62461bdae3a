// The small world the enemy tests run on: a floor with a wall at x 50, the
// collision registry, and doubles of the player, the enemy manager, the
// stage, its events, the projectiles, the items and the enemies' companions,
// each recording what reached it. EnemyWorldBase sets the engine and the
// world up; ActionWorld adds what the behaviour actions reach and makes
// enemies from ".fsm" text, run frame by frame on a fake clock.
#pragma once

#include "src/common/bossservices.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/FsmActions.h"
#include "src/enemies/smallenemy.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "tests/support/collisionworld.h"
#include "tests/support/servicedoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace enemyworld
{

// The fake clock's step.
constexpr RwReal dt = 1.0f / 30.0f;

class Player : public MainCharDouble
{
public:
    RwInt32 GetObjectType() override { return type; }
    RwV3d* GetPosition() override { return &position; }
    RwInt32 GetAttackNumber() override { return attack; }
    EnemyProperties* GetProperties() override { return &block; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject*, GameMessageParam) override
    {
        received.push_back({message, senderType});
    }
    // Moves the player and its block together.
    void MoveTo(RwV3d at)
    {
        position = at;
        block.SetV3d(EnemyWord::Position, at);
    }
    RwInt32 type = 101;
    RwInt32 attack = 10105;
    RwV3d position{0, 0, 0};
    EnemyProperties block;
    std::vector<std::pair<RwInt32, RwInt32>> received;
};

// An enemy of the manager's lists that records the messages it receives.
class OtherEnemy : public SmallEnemyDouble
{
public:
    RwInt32 GetObjectType() override { return kind; }
    RwV3d* GetPosition() override { return &position; }
    EnemyProperties* GetProperties() override { return &props; }
    RwInt32 IsNotDefeated() override { return defeated ? 0 : 1; }
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject*, GameMessageParam) override
    {
        received.push_back({message, senderType});
    }
    RwInt32 kind = 10;
    RwInt32 id = 0;
    bool defeated = false;
    RwV3d position{0, 0, 0};
    EnemyProperties props;
    std::vector<std::pair<RwInt32, RwInt32>> received;
};

class Manager : public SmallEnemyManagerDouble
{
public:
    // The enemy the probes of the direction search skip.
    GameObject* GetUpdatingEnemy() override { return updating; }
    SmallEnemy* NextEnemy(RwInt32 restart) override
    {
        if (restart) cursor = 0;
        return cursor < others.size() ? others[cursor++].get() : nullptr;
    }
    SmallEnemy* FindEnemy(RwInt32 id) override
    {
        for (auto& e : others)
            if (e->id == id) return e.get();
        return nullptr;
    }
    EnemyRoute* FindRoute(RwInt32 id) override { return id == route.enemyId ? &route : nullptr; }
    RwInt32 CarryCommand(RwInt32 operation, RwInt32 id, RwInt32, void*) override
    {
        carry.push_back({operation, id});
        return 0;
    }
    OtherEnemy& Add(RwInt32 kind, RwInt32 id, RwV3d at = {0, 0, 0})
    {
        others.push_back(std::make_unique<OtherEnemy>());
        others.back()->kind = kind;
        others.back()->id = id;
        others.back()->position = at;
        return *others.back();
    }
    GameObject* updating = nullptr;
    std::vector<std::unique_ptr<OtherEnemy>> others;
    std::size_t cursor = 0;
    std::vector<RwV3d> routePoints;
    EnemyRoute route;
    std::vector<std::pair<RwInt32, RwInt32>> carry;
};

class Boss : public BossObjectDouble
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject*, GameMessageParam) override
    {
        received.push_back({message, senderType});
    }
    std::vector<std::pair<RwInt32, RwInt32>> received;
};

class Stage : public CollisionOnlyStage
{
public:
    Player player;
    Manager manager;
    // The manager the enemies see; null for a stage without one.
    SmallEnemyManager* enemyManager = &manager;
    BossObject* boss = nullptr;
    RwInt32 number = 0;
    std::vector<RwInt32> defeats;
    SmallEnemyManager* GetSmallEnemyManager() override { return enemyManager; }
    MainChar* GetPlayer() override { return &player; }
    RwWorld* GetRenderWorld() override { return world; }
    BossObject* GetBoss() override { return boss; }
    RwInt32 GetStageNumber() override { return number; }
    void AddEnemyDefeat(RwInt32 kind) override { defeats.push_back(kind); }
};

class Events : public StageEventManagerDouble
{
public:
    void QueueEvent(RwInt32, RwInt32) override {}
    void RunEvent(RwInt32 number) override { run.push_back(number); }
    std::vector<RwInt32> run;
};

struct Shot
{
    RwInt32 type;
    RwV3d from;
    RwV3d direction;
    std::intptr_t owner;
    RwReal time; // the fake clock when it was fired
};

class Ammo : public AmmoManagerDouble
{
public:
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim,
                      std::intptr_t owner) override
    {
        shots.push_back({type, *from, *static_cast<const RwV3d*>(aim), owner, *clock});
        return static_cast<RwInt32>(shots.size());
    }
    void RemoveAmmo(RwInt32 handle) override { removed.push_back(handle); }
    RwInt32 IsAlive(RwInt32 handle) override { return handle != 0 ? 1 : 0; }
    std::vector<Shot> shots;
    std::vector<RwInt32> removed;
    const RwReal* clock = nullptr;
};

struct DroppedItem
{
    RwInt32 id;
    RwV3d at;
};

class Items : public ItemManagerDouble
{
public:
    void SetAllVisible(const RwBBox&, RwInt32) override {}
    GameObject* SpawnItem(RwInt32 id, const RwV3d* at, const RwV3d*, std::intptr_t) override
    {
        spawned.push_back(id);
        if (at != nullptr) places.push_back({id, *at});
        return nullptr;
    }
    std::vector<RwInt32> spawned;
    std::vector<DroppedItem> places;
};

struct Companions : EnemyCompanions
{
    RwInt32 carried = 0;
    RwInt32 flashes = 0; // colour animations started
    RwInt32 shadows = 0;
    std::vector<RwInt32> reactions; // the request modes started
    std::vector<std::pair<RwInt32, RwReal>> slots;
    RwInt32 IsCarried(SmallEnemyObject&) override { return carried; }
    void StartMaterialAnim(RwClump*, RwInt32, RwInt32, RwReal) override { ++flashes; }
    void StartReaction(SmallEnemyObject&, const ReactionRequest& request) override
    {
        reactions.push_back(request.GetMode());
    }
    void StartEffectSlot(SmallEnemyObject&, RwInt32 mode, RwReal seconds) override
    {
        slots.push_back({mode, seconds});
    }
    // What the shadow manager reads of the last caster: the position it
    // follows, the radius and the flag it reads each frame.
    const RwV3d* casterPosition = nullptr;
    RwReal casterRadius = 0.0f;
    const RwInt32* casterExclusion = nullptr;
    void AddShadowCaster(SmallEnemyObject&, const RwV3d* position, RwReal radius,
                         const RwInt32* exclusion) override
    {
        ++shadows;
        casterPosition = position;
        casterRadius = radius;
        casterExclusion = exclusion;
    }
    void RemoveShadowCaster(SmallEnemyObject&) override { --shadows; }
};

// A floor from -half to +half facing up, and a wall at x 50 facing -x.
inline std::vector<worldbytes::Triangle> floorAndWall(RwReal half)
{
    std::vector<worldbytes::Triangle> t;
    worldbytes::quad(t, {-half, 0, -half}, {0, 0, 2 * half}, {2 * half, 0, 0});
    worldbytes::quad(t, {50, 0, -half}, {0, 0, 2 * half}, {0, 100, 0});
    return t;
}

inline RwReal groundDistance(const RwV3d& a, const RwV3d& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// The yaw of a facing in degrees, 0 along +x, 90 along +z.
inline RwReal yawOf(const RwV3d& at)
{
    return std::atan2(at.z, at.x) * 57.29578f;
}

// The engine with the world plugins, the world, the registry and the
// companions; enemies made by a test are released before the world goes.
class EnemyWorldBase : public CollisionEngine, public CollisionStage<Stage>
{
protected:
    // Half the floor's side.
    virtual RwReal floorHalf() const { return 200.0f; }
    void SetUp() override
    {
        CollisionEngine::SetUp();
        ASSERT_NO_FATAL_FAILURE(openCollisionWorld(floorAndWall(floorHalf()), 4));
        SetEnemyCompanions(&companions);
    }
    void TearDown() override
    {
        enemies.clear();
        SetEnemyCompanions(nullptr);
        closeCollisionWorld();
        CollisionEngine::TearDown();
    }

    // A clump with one frame and one atomic.
    static RwClump* model()
    {
        RwClump* clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        RwAtomic* atomic = RwAtomicCreate();
        RwAtomicSetFrame(atomic, RwClumpGetFrame(clump));
        RwAtomicSetFlags(atomic, 5);
        RwClumpAddAtomic(clump, atomic);
        return clump;
    }

    // One frame of the manager's passes at the step.
    static void pass(SmallEnemyObject& e, RwReal step)
    {
        e.UpdateFrameTime(step);
        e.MainUpdate();
        e.ClearFrameFlags();
        e.MoveUpdate();
        e.Render();
    }

    static RwV3d where(SmallEnemyObject& e)
    {
        return *RwMatrixGetPos(RwFrameGetMatrix(e.GetFrame()));
    }
    static RwV3d facing(SmallEnemyObject& e)
    {
        return *RwMatrixGetAt(RwFrameGetMatrix(e.GetFrame()));
    }

    RwInt32 registeredEnemies() const
    {
        RwInt32 n = 0;
        for (const CollisionList& l : registry.lists)
            for (RwInt32 i = 0; i < l.count; ++i)
                if (dynamic_cast<SmallEnemyObject*>(l.objects[i]) != nullptr) ++n;
        return n;
    }

    Companions companions;
    EnemyProperties kindBlock;
    std::vector<std::unique_ptr<SmallEnemyObject>> enemies;
};

// An action built on a live enemy's blocks, as the action tables run it.
struct Probe
{
    SmallEnemyObject* enemy = nullptr;
    EnemyActionContext context;
    RwV3d path[SmallEnemyObject::PathPointCount] = {};
    MotionRequest request; // the request of the last call
    std::unique_ptr<FsmAction> action;

    EnemyProperties& props() { return enemy->Props(); }
    RwReal& timer() { return enemy->Runner().StateTimer(); }
    EnemyMotion& motion() { return enemy->Motion(); }
    RwMatrix& matrix() { return *RwFrameGetMatrix(enemy->GetFrame()); }

    // The action of the id on the enemy (at (0, 10, 0) facing +x, its
    // state's time at 10, a frame of 1/30), initialised for state 101.
    void Build(SmallEnemyObject& e, RwInt32 id, RwReal param)
    {
        enemy = &e;
        e.UpdateFrameTime(dt);
        props().SetV3d(EnemyWord::Position, {0, 10, 0});
        props().SetV3d(EnemyWord::Forward, {1, 0, 0});
        timer() = 10.0f;
        context.pathPoints = path;
        context.props = &props();
        context.change = &e.Runner().Change();
        context.ownTarget = &e.OwnTarget();
        context.id = e.GetId();
        context.frame = e.GetFrame();
        context.enemy = &e;
        action.reset(CreateFsmAction(id));
        if (action != nullptr) action->Init(101, param, &context);
    }
};

// What the behaviour actions reach besides: the stage's events, the
// projectiles and the items, and enemies made from ".fsm" text.
class ActionWorld : public EnemyWorldBase
{
protected:
    RwReal floorHalf() const override { return 400.0f; }
    void SetUp() override
    {
        EnemyWorldBase::SetUp();
        SetStageEventManager(&events);
        ammo.clock = &clock;
        SetAmmoManager(&ammo);
        SetItemManager(&items);
        stage.player.MoveTo({-300, 0, 0});
        stage.player.block.Int(EnemyWord::ObjectType) = 1;
    }
    void TearDown() override
    {
        enemies.clear();
        definitions.clear();
        SetItemManager(nullptr);
        SetAmmoManager(nullptr);
        SetStageEventManager(nullptr);
        EnemyWorldBase::TearDown();
    }

    // An enemy of the kind whose machine is the text, placed at the point
    // facing +x, active; its first state is the first of the text.
    SmallEnemyObject& spawn(RwInt32 kind, const std::string& fsm, RwV3d at = {0, 10, 0})
    {
        definitions.push_back(std::make_unique<EnemyFsm>());
        std::string error;
        EXPECT_TRUE(ReadFsmText(fsm, *definitions.back(), &error)) << error;
        auto enemy = std::make_unique<SmallEnemyObject>();
        EXPECT_EQ(enemy->InitWithFsm(new AnimModel, model(), &kindBlock, definitions.back().get(),
                                     1, kind * 100000 + 1),
                  1);
        enemy->Place({1, 0, 0}, at);
        enemy->SetActive(1);
        enemies.push_back(std::move(enemy));
        return *enemies.back();
    }

    // A machine of kind 1 whose state 101 runs the action for the given
    // time with the parameter and then moves on to state 102, which idles.
    static std::string oneAction(RwInt32 action, RwReal param, RwReal seconds = 50.0f,
                                 RwInt32 fileCode = 6)
    {
        const std::string time = std::to_string(seconds);
        return "S\n1.0 min " + time + " max " + time + " " + std::to_string(param) +
               " 0.0 101 101 " + std::to_string(fileCode) + " " + std::to_string(action) +
               "\nT\n0 timer 0 next 102 0\nS\n1.0 min 50.0 max 50.0 0.0 0.0 102 102 6 16\n";
    }

    // One frame at the fake clock's step, and the clock moved on.
    void frame(SmallEnemyObject& e)
    {
        pass(e, dt);
        clock += dt;
    }
    void frames(SmallEnemyObject& e, int n)
    {
        for (int i = 0; i < n; ++i)
            frame(e);
    }

    Events events;
    Ammo ammo;
    Items items;
    RwReal clock = 0.0f;
    std::vector<std::unique_ptr<EnemyFsm>> definitions;
};

} // namespace enemyworld
