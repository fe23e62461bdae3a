// The mortar: a marker on the ground that follows the player for a few
// seconds, blinking and beeping faster and faster, then calls down a bomb
// that falls onto the marked point and blasts everything around it.
#pragma once

#include "src/objects/AmmoManager.h"

class MortarTarget : public Ammo
{
public:
    static constexpr RwInt32 Type = 601;

    // Any message ends the marker on its next update.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override { return &m_vTracker; }
    POMEL_AMMO_OPERATIONS;
    void Render() override;

    RwInt32 GetPhase() const { return m_nPhase; }
    const RwV3d& GetGroundPoint() const { return m_vGround; }
    RwReal GetAlpha() const { return m_fAlpha; }
    RwReal GetAngle() const { return m_fAngle; }
    RwInt32 GetBombHandle() const { return m_nBomb; }

private:
    RwTexture** m_pTextures = nullptr;
    RwInt32 m_nPhase = 0;
    RwV3d m_vTracker{0, 0, 0};
    RwV3d m_vGround{0, 0, 0};
    RwReal m_fChaseSpeed = 0;
    RwReal m_fDropHeight = 0;
    RwReal m_fAngle = 0;
    RwReal m_fAlpha = 1;
    RwReal m_fPhaseTimer = 0;
    RwReal m_fBeepTimer = 0;
    RwReal m_fAngleSpeed = 90;
    RwReal m_fFadeSpeed = 2;
    RwInt32 m_nBeep = 0;
    RwInt32 m_nBomb = 0;
};

class MortarBomb : public Ammo
{
public:
    static constexpr RwInt32 Type = 602;

    RwInt32 GetObjectType() override { return Type; }
    RwV3d* GetPosition() override { return &m_vTarget; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

private:
    RwV3d m_vTarget{0, 0, 0};
    // The marker is messaged only while it is still the one that called.
    RwInt32 m_nOwnerHandle = 0;
    RwInt32 m_nOwnerSerial = 0;
};
