// The stage's boss as the rest of the game sees it: the operations every boss
// class has, in the order the boss classes keep them, with the defaults the
// base class gives. Reached through the stage world (GetBoss), null on stages
// without one. The boss subsystem derives the classes and installs its maker.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"

class BossObject : public GameObject
{
public:
    // The boss keeps its transform; GetPosition answers its position row.
    RwV3d* GetPosition() override { return &matrix.pos; }

    virtual RwInt32 Init() = 0;
    virtual RwInt32 Release() = 0;
    // The point the stage camera keeps in frame beside the player.
    virtual RwV3d* GetAimPosition() { return GetPosition(); }
    // Every boss's Start runs this one first: the identity transform, the
    // fight not begun, and the final phase at life 4 against the second
    // playable character (3 otherwise).
    virtual RwInt32 Start()
    {
        matrix.right = {1.0f, 0.0f, 0.0f};
        matrix.up = {0.0f, 1.0f, 0.0f};
        matrix.at = {0.0f, 0.0f, 1.0f};
        matrix.pos = {0.0f, 0.0f, 0.0f};
        matrix.flags |= rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
        active = 0;
        finalPhase = 0;
        skipUpdate = 0;
        reserved = 0;
        StageWorld* world = GetStageWorld();
        MainChar* player = world != nullptr ? world->GetPlayer() : nullptr;
        finalPhaseLife = player != nullptr && player->GetObjectType() == ObjectType::Character2 ? 4 : 3;
        return 1;
    }
    virtual RwInt32 Update(RwReal dt) = 0;
    virtual RwInt32 Render() = 0;
    virtual RwMatrix* GetMatrix() { return &matrix; }
    // The remaining life units (the HUD draws at most 10 as apples; the
    // condition watches compare it).
    virtual RwInt32 GetLife() { return 0; }
    virtual RwInt32 GetFinalPhaseLife() { return finalPhaseLife; }
    // Writes the point thrown objects aim at; the base leaves out unchanged.
    virtual void GetThrowTarget(RwV3d* out) { (void)out; }
    // Where the player turns and throws, and homing projectiles fly (they
    // keep the pointer).
    virtual RwV3d* GetLockOnPosition() { return GetPosition(); }
    // Nonzero while the boss pulls a launched player toward that point (the
    // player's air attack then never overshoots it).
    virtual RwInt32 IsPullingPlayer() { return 0; }
    // Stage event type 476.
    virtual void Activate() { active = 1; }

    RwMatrix matrix{};
    RwInt32 active = 0;
    RwInt32 finalPhaseLife = 0;
    // Set by the boss when its life falls to its final-phase life.
    RwInt32 finalPhase = 0;
    // Set when the player's stunning area attack reaches the boss: the next
    // Update does nothing but clear it.
    RwInt32 skipUpdate = 0;
    RwInt32 reserved = 0;
};

// The boss of stage 6 that rides the track as a train (object type 503).
class TrainBoss : public BossObject
{
public:
    // Takes the train off the track and queues the event (stage event type
    // 448 passes its own number).
    virtual void RemoveTrain(RwInt32 eventNumber) = 0;
};

// The boss of stage 16 (object type 512), which the stage-16 HUD bars read.
class RobotBoss : public BossObject
{
public:
    // 3 while the boss is in its state 3, 5 in state 6 or 7, else 1.
    virtual RwInt32 GetHudPhase() = 0;
    // The bar is full when this reaches 1 / 0.00011752207.
    RwReal progress = 0.0f;
};

// Boss type ids 501, 502, 503, 507, 508, 511 and 512 make a boss with Init
// already run; others answer null. DeleteBoss runs Release, deletes and
// answers 0.
struct BossMaker
{
    BossObject* (*createBoss)(RwInt32 type);
    void (*deleteBoss)(BossObject* boss);
};

namespace bossservices_detail
{
inline const BossMaker*& makerSlot()
{
    static const BossMaker* maker = nullptr;
    return maker;
}
} // namespace bossservices_detail

// The boss subsystem installs its maker at start-up; tests install doubles.
inline void SetBossMaker(const BossMaker* maker)
{
    bossservices_detail::makerSlot() = maker;
}
inline BossObject* CreateBoss(RwInt32 type)
{
    const BossMaker* maker = bossservices_detail::makerSlot();
    return maker != nullptr && maker->createBoss != nullptr ? maker->createBoss(type) : nullptr;
}
inline RwInt32 DeleteBoss(BossObject* boss)
{
    if (boss == nullptr) return 0;
    const BossMaker* maker = bossservices_detail::makerSlot();
    if (maker != nullptr && maker->deleteBoss != nullptr)
    {
        maker->deleteBoss(boss);
        return 0;
    }
    boss->Release();
    delete boss;
    return 0;
}
