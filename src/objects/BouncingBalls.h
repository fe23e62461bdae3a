// Balls and bombs that bounce off what they meet, losing speed at every
// bounce: the boss's bomb and the baseballs. The bomb and three of the
// baseballs become an object the player can pick up once they lie still;
// the baseball fight of a boss throws, skips and returns the others.
#pragma once

#include "src/objects/LobbedShells.h"

// What the bouncing classes share: the speeds the next arc starts with.
class BouncingAmmo : public LobbedAmmo
{
public:
    RwReal GetVerticalSpeed() const { return m_fVertical; }
    RwReal GetHorizontalSpeed() const { return m_fHorizontal; }

protected:
    // The arc begun again with these speeds.
    void Rebound(RwReal vertical, RwReal horizontal);
    // Hit back: the boss names the point the ball flies to (the return
    // target), hears of it, and the arc is started for it at 250 across;
    // the flight time (0 for a target straight above or below).
    RwReal StrikeBackToBoss(const RwV3d& from);

    RwReal m_fVertical = 0;
    RwReal m_fHorizontal = 0;
    RwV3d m_vReturnTarget{0, 0, 0};
};

class GBombShot : public BouncingAmmo
{
public:
    RwInt32 GetObjectType() override { return 617; }
    POMEL_AMMO_OPERATIONS;
    void Release() override;

private:
    RwReal m_fAge = 0;
};

class BaseballShot : public MatrixAmmo<BouncingAmmo>
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return 618; }
    POMEL_AMMO_OPERATIONS;
    void Release() override;

    RwReal GetLife() const { return m_fLife; }
    const RwV3d& GetReturnTarget() const { return m_vReturnTarget; }

private:
    void face(const RwV3d& direction);

    RwReal m_fLife = 0;
};

class RollingBaseball : public BouncingAmmo
{
public:
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return 629; }
    POMEL_AMMO_OPERATIONS;
    void Release() override;

    bool IsRolling() const { return !m_bArc; }

private:
    void face(const RwV3d& position, const RwV3d& direction);
    void resetPose();

    RwFrame* m_pBall = nullptr;
    RwReal m_fTimer = -1;
    AnimController* m_pClips = nullptr;
    bool m_bArc = false;
};

class BouncingBaseball : public BouncingAmmo
{
public:
    RwInt32 GetObjectType() override { return m_nType; }
    POMEL_AMMO_OPERATIONS;
    virtual RwInt32 InitBounce(RwInt32 handle, GameObject* owner, RwClump* clump,
                               const RwV3d* start, const RwV3d* target, RwInt32 type,
                               RwReal radius);
    // What the ball does once it has stopped bouncing: 0 ends it.
    virtual RwInt32 OnStopped() { return 0; }

private:
    RwReal m_fAge = 0;
    RwInt32 m_nType = 630;
    RwReal m_fLifetime = 0;
    RwReal m_fRadius = 7;
};

class ArcBaseball : public MatrixAmmo<LobbedAmmo>
{
public:
    RwInt32 GetObjectType() override { return 635; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

private:
    AmmoEffect m_effect;
};

class SkipBaseball : public MatrixAmmo<FramedAmmo>
{
public:
    RwInt32 GetObjectType() override { return 636; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

    RwInt32 GetContacts() const { return m_nContacts; }
    bool IsGlowing() const { return m_effect.handle != 0; }

private:
    RwInt32 skip(const RwV3d& asked, const RwV3d& allowed);

    RwInt32 m_nContacts = 0;
    AmmoEffect m_effect;
};

class ReturnBaseball : public MatrixAmmo<BouncingAmmo>
{
public:
    RwInt32 GetObjectType() override { return 637; }
    POMEL_AMMO_OPERATIONS;
    void Release() override;

    bool IsGlowing() const { return m_effect.handle != 0; }

private:
    AmmoEffect m_effect;
};
