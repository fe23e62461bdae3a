// What the screens, the HUD and the cameras read of the player and of the
// partner that goes with it. The player subsystem derives the concrete
// classes; tests install doubles through the stage world (GetPlayer).
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

struct RwAnimation;
struct RwFrame;
class AnimController;
class EnemyProperties; // src/enemies

class MainChar : public GameObject
{
public:
    // 32-bit; the HUD draws the low 16 bits.
    virtual RwInt32 GetHitPoints() { return 0; }
    virtual RwInt32 GetMaxHitPoints() { return 0; }
    // 0 to 20.
    virtual RwInt32 GetPowerLevel() { return 0; }
    // 0 to 9999.
    virtual RwInt32 GetMoney() { return 0; }
    // The counters of the key items (ObjectType::KeyRed, KeyYellow, KeyBlue);
    // other types answer 0.
    virtual RwInt32 GetKeyCount(RwInt32 keyType)
    {
        (void)keyType;
        return 0;
    }
    virtual RwInt32 GetBatteryCount() { return 0; }
    virtual RwInt32 GetPowerStars() { return 0; }
    // The player keeps its position and, right after it, the vector the
    // cameras follow with it; GetPosition answers the first of the two and
    // the camera manager keeps that address.
    // The frame whose world matrix's at vector is the facing the following
    // camera predicts with (may be null).
    virtual RwFrame* GetFacingFrame() { return nullptr; }
    // The player's state number (the camera manager tests 122).
    virtual RwInt32 GetStateNumber() { return 0; }
    // 0 when standing.
    virtual RwReal GetMoveSpeed() { return 0.0f; }
    // Nonzero: no camera reset, and it releases the recentre camera.
    virtual RwInt32 GetBlockingFlag() { return 0; }
    // Nonzero: no camera reset; in stage 9 the red master camera films.
    virtual RwInt32 GetSpecialMode() { return 0; }
    // Changes the stage-9 camera heights.
    virtual RwInt32 GetSecondMode() { return 0; }
    // 1: no control (control mode 10); 0: control mode 0 again.
    virtual void SetFrozen(RwInt32 on) { (void)on; }
    // The clothes and weapons the menu models show: puts on cloth n; takes
    // weapon n and answers its clip controller; the current weapon's
    // controller (null for none).
    virtual void ChangeCloth(RwInt32 cloth) { (void)cloth; }
    virtual AnimController* ChangeWeapon(RwInt32 weapon)
    {
        (void)weapon;
        return nullptr;
    }
    virtual AnimController* GetWeapon() { return nullptr; }
    // The keyframe animation the player's model plays (the menu model of the
    // stage plays its own clips of it); null for none.
    virtual RwAnimation* GetLoadedAnimation() { return nullptr; }

    // The block the enemies read as their target record, kept up to date
    // every frame (null for none).
    virtual EnemyProperties* GetProperties() { return nullptr; }
};

// The partner that goes with the player on a stage.
class StagePartner : public GameObject
{
public:
    // Drawn by the HUD as apples of five units each.
    virtual RwInt32 GetLife() { return 0; }

    // What a small enemy struck by the partner (message 2100) reads: the
    // value it multiplies by ten for the damage, and a value of the attack
    // (the freeze strength of the partners that freeze).
    virtual RwInt32 GetLevelParam3() { return 0; }
    virtual RwInt32 GetAttackValue() { return 0; }
};

// The index of a partner in the three-flag records.
inline RwInt32 GetPartnerFlagIndex(RwInt32 partnerType)
{
    if (partnerType == 104) return 1;
    if (partnerType == 108) return 2;
    return 0;
}
