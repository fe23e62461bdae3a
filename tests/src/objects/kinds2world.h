// The small stage of the second set of object kinds: the kinds' stage with a
// player that holds keys and can be frozen, a screen manager whose open
// screen the test sets, a small-enemy manager that counts awareness changes,
// the game-flow data, and models posed from a keyframe animation that a test
// object hands over (as a first object of a kind hands it to its clones).
#pragma once

#include "src/common/enemyservices.h"
#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/ui/UIManager.h"
#include "tests/src/objects/kindsworld.h"
#include "tests/support/servicedoubles.h"

#include <map>

namespace kinds2test
{
using namespace kindstest;

class KeyPlayer : public KindsPlayer
{
public:
    RwInt32 GetKeyCount(RwInt32 keyType) override { return keys[keyType]; }
    void SetFrozen(RwInt32 on) override { frozen.push_back(on); }
    std::map<RwInt32, RwInt32> keys;
    std::vector<RwInt32> frozen;
};

class AwareEnemies : public SmallEnemyManagerDouble
{
public:
    GameObject* GetUpdatingEnemy() override { return nullptr; }
    void DisableAllAwareness() override { ++disabled; }
    void EnableAllAwareness() override { ++enabled; }
    int disabled = 0;
    int enabled = 0;
};

// Records the trigger-volume removals of the stage's set pieces.
class VolumeRecorder : public SpecialObjectManagerDouble
{
public:
    void RemoveVolumesInBox(const RwV3d& centre, RwReal halfSize) override
    {
        removed.push_back({centre, halfSize});
    }
    struct Removal
    {
        RwV3d centre;
        RwReal halfSize;
    };
    std::vector<Removal> removed;
};

// An event manager with the set pieces (tests that need them install it).
class Kinds2Events : public TestEvents
{
public:
    SpecialObjectManager* GetSpecialObjectManager() override { return &volumes; }
    VolumeRecorder volumes;
};

class Kinds2Stage : public KindsStage
{
public:
    SmallEnemyManager* GetSmallEnemyManager() override { return enemies; }
    RwInt32 GetStageNumber() override { return stage; }
    bool IsBossPaused() override { return bossPaused; }
    void SetBossPaused(bool paused) override
    {
        bossPaused = paused;
        ++bossPauseChanges;
    }
    SmallEnemyManager* enemies = nullptr;
    bool bossPaused = false;
    int bossPauseChanges = 0;
};

// Hands its animation to the objects that clone it.
class AnimationSource : public objects::InteractiveObject
{
public:
    RwAnimation* GetAnimation() override { return animation; }
    RwAnimation* animation = nullptr;
};

class Kinds2World : public KindsWorld
{
protected:
    void SetUp() override
    {
        KindsWorld::SetUp();
        keyHero.clump = makeClump({0, 0, 0});
        keyHero.place({0, 0, 0});
        stage2.world = world;
        stage2.player = &keyHero;
        stage2.enemies = &enemies;
        SetStageWorld(&stage2);
        SetUIManager(&ui);
        SetGameFlowData(&flow);
        source.animation = walk;
    }

    void TearDown() override
    {
        SetGameFlowData(nullptr);
        SetUIManager(nullptr);
        if (keyHero.clump != nullptr) RwClumpDestroy(keyHero.clump);
        keyHero.clump = nullptr;
        // The kinds' world puts its own stage back and releases the objects.
        KindsWorld::TearDown();
    }

    // As make, with the figure model posed from the shared walk (its figure
    // frame stands at x = the time posed).
    template <class Kind>
    Testable<Kind>* posed(RwV3d at, std::intptr_t parameter = 0, RwV3d facing = {0, 0, 1})
    {
        auto* object = new Testable<Kind>;
        object->Reset();
        object->SetClump(animatedModel());
        object->SetPosition(&at, &facing, 0);
        object->CloneAnimation(&source);
        object->Init(parameter);
        object->Activate(1);
        made.push_back(object);
        return object;
    }

    // The time the figure below the object's root is posed at.
    static RwReal poseOf(objects::InteractiveObject* object)
    {
        RwFrame* root = RwClumpGetFrame(object->GetClump());
        RwFrame* figure = root->child;
        return RwFrameGetMatrix(figure)->pos.x;
    }

    void openScreen(bool open) { ui.SetScreen(open ? UIScreenId::MsgNPC : kNoScreen); }

    Kinds2Events events2;
    KeyPlayer keyHero;
    Kinds2Stage stage2;
    AwareEnemies enemies;
    UIManager ui;
    GameFlowData flow;
    AnimationSource source;
};

} // namespace kinds2test
