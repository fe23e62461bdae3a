// Projectiles that steer toward the player while they fly: the boss's
// missile, the flying fist of an enemy's cover and the torpedo. The player
// can strike the missile and the fist back; the returned missile flies to
// the boss, the returned fist to where it was fired from.
#pragma once

#include "src/objects/AmmoManager.h"

class HomingMissile : public MatrixAmmo<FramedAmmo>
{
public:
    enum Phase : RwInt32
    {
        homing = 0,
        knockedBack = 1,
        returning = 2,
        finished = 3,
    };

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return 612; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

    RwInt32 GetPhase() const { return m_nPhase; }
    const RwV3d* GetTarget() const { return m_pTarget; }

private:
    void steer(const RwV3d& toward, RwReal dt);

    RwReal m_fAge = 0;
    const RwV3d* m_pTarget = nullptr;
    RwInt32 m_nPhase = homing;
    RwV3d m_vSpinAxis{0, 1, 0};
    AmmoEffect m_effect;
    AmmoSound m_flightSound;
    RwInt32 m_nHint = 0;
    // Where the missile flies when the stage has no boss to return to.
    RwV3d m_vFallbackTarget{0, 0, 0};
};

class PunchShot : public FramedAmmo
{
public:
    enum Phase : RwInt32
    {
        homing = 0,
        knockedBack = 1,
        flyingBack = 2,
    };

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return 614; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

    RwInt32 GetPhase() const { return m_nPhase; }
    const RwMatrix& GetMatrix() const { return m_mMatrix; }

private:
    RwMatrix m_mMatrix{};
    RwReal m_fAge = 0;
    const RwV3d* m_pTarget = nullptr;
    RwV3d m_vStart{0, 0, 0};
    RwFrame* m_pRoot = nullptr;
    RwV3d m_vHitPoint{0, 0, 0};
    RwV3d m_vSpinAxis{0, 1, 0};
    RwInt32 m_nPhase = homing;
    RwInt32 m_nOwnType = 614;
    RwReal m_fSpeed = 70;
    RwReal m_fTurnRate = 2;
    RwReal m_fLifetime = 3;
    AmmoSound m_flightSound;
    AmmoSound m_secondSound;
};

class Torpedo : public MatrixAmmo<FramedAmmo>
{
public:
    // Clip 2 runs this many times before the torpedo ends.
    static constexpr RwInt32 RunCount = 24;
    // The length of a run when the torpedo model came without its clips.
    static constexpr RwReal RunWithoutClips = 1.0f;

    RwInt32 GetObjectType() override { return 608; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

    RwInt32 GetRuns() const { return m_nRuns; }

private:
    static void OnClipEnd(RwInt32 clip, void* data);
    RwInt32 cruise(RwReal dt);

    AnimController* m_pClips = nullptr;
    RwInt32 m_nPhase = 2;
    RwInt32 m_nRuns = 0;
    AmmoSound m_flightSound;
    AmmoEffect m_effect;
    const RwV3d* m_pTarget = nullptr;
    RwReal m_fRunTime = 0;
    RwV3d m_vFallbackTarget{0, 0, 0};
};
