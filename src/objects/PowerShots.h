// Projectiles without a model of their own: a special effect that the code
// moves. The power shots of a boss and of a stage special object, the beam
// of a boss's ship, the flame wave, and the player's blast shot, which
// explodes and then strikes everything around it.
#pragma once

#include "src/objects/AmmoManager.h"

class PowerShot : public MatrixAmmo<Ammo>
{
public:
    RwInt32 GetObjectType() override { return m_nType; }
    POMEL_AMMO_OPERATIONS;
    void Render() override {}
    void Release() override;

    const RwV3d& GetDirection() const { return m_vDirection; }
    // The effect each type shows.
    static RwInt32 EffectFor(RwInt32 type) { return 397 + (type - 620); }

private:
    RwInt32 m_nType = 620;
    RwV3d m_vDirection{0, 0, 1};
    // Below 0 while it flies; it ends on the update after it turned 0.
    RwReal m_fAlive = -1;
    std::intptr_t m_effect = 0;
};

class ShipBeam : public Ammo
{
public:
    enum Phase : RwInt32
    {
        charging = 0,
        extending = 1,
        retracting = 2,
    };

    RwInt32 GetObjectType() override { return 625; }
    RwV3d* GetPosition() override { return &m_vTail; }
    POMEL_AMMO_OPERATIONS;
    void Render() override {}
    void Kill() override;
    void Release() override;

    RwInt32 GetPhase() const { return m_nPhase; }
    RwReal GetSpeed() const { return m_fSpeed; }
    const RwV3d& GetHead() const { return m_vHead; }
    const RwV3d& GetDirection() const { return m_vDirection; }

private:
    RwInt32 m_nPhase = charging;
    RwV3d m_vTail{0, 0, 0};
    RwV3d m_vHead{0, 0, 0};
    RwV3d m_vDirection{0, 0, 1};
    RwReal m_fAge = 0;
    RwReal m_fSpeed = 0;
    AmmoEffect m_effect;
    RwMatrix m_mMatrix{};
};

class FlameWave : public Ammo
{
public:
    RwInt32 GetObjectType() override { return 634; }
    RwV3d* GetPosition() override { return &m_vCentre; }
    POMEL_AMMO_OPERATIONS;
    void Render() override {}
    void Release() override;

private:
    RwMatrix m_mMatrix{};
    RwV3d m_vCentre{0, 0, 0};
    RwReal m_fAge = 0;
    AmmoEffect m_effect;
};

class BlastShot : public MatrixAmmo<Ammo>
{
public:
    RwInt32 GetObjectType() override { return 639; }
    POMEL_AMMO_OPERATIONS;
    void Render() override {}
    void Release() override;

    bool HasExploded() const { return m_bExploded; }

private:
    void explode();

    RwReal m_fAge = 0;
    AmmoEffect m_effect;
    AmmoSound m_flightSound;
    // Kept apart from the effect, so that a shot whose flight effect could
    // not start still flies instead of going off in the thrower's hand.
    bool m_bExploded = false;
};
