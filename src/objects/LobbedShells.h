// Projectiles that fly a ballistic arc and do their work where the arc meets
// something: the cannon's pineapple shell, the pineapple and the bomb that
// enemies lob, the cake that becomes a berry cake item where it lands, the
// growing pudding partners throw, and the tornado that lands and sweeps the
// floor around it.
#pragma once

#include "src/objects/AmmoManager.h"
#include "src/services/utility.h"

// What the lobbed projectiles share: their own copy of the model, the frame
// that moves it and the arc it flies.
class LobbedAmmo : public FramedAmmo
{
public:
    const JumpArc* GetArc() const { return &m_arc; }

protected:
    // Takes the model copy and places it at from, facing direction, with a
    // fresh arc; false, with nothing set up, without a model.
    bool Launch(RwInt32 handle, GameObject* owner, RwClump* model, const RwV3d& from,
                const RwV3d& direction);
    // Launch from start facing the horizontal way towards target, which
    // becomes the direction of flight.
    bool LaunchToward(RwInt32 handle, GameObject* owner, RwClump* model, const RwV3d& start,
                      const RwV3d& target);
    // The frame's displacement along the arc, direction giving the way
    // forward.
    RwV3d StepArc(const RwV3d& direction, RwReal dt);

    JumpArc m_arc;
    RwV3d m_vDirection{0, 0, 1};
};

class PineappleShell : public LobbedAmmo
{
public:
    static constexpr const char* CentreFrameName = "st17-1 pineapple center";

    RwInt32 GetObjectType() override { return 626; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

private:
    RwV3d m_vLaunch{0, 0, 0};
    RwFrame* m_pCentre = nullptr;
    AmmoEffect m_effect;
};

class PineappleLob : public LobbedAmmo
{
public:
    RwInt32 GetObjectType() override { return m_nType; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    virtual RwInt32 InitLob(RwInt32 handle, GameObject* owner, RwClump* clump, const RwV3d* start,
                            const RwV3d* target, RwInt32 type, RwInt32 effect, RwReal moveRadius,
                            RwReal blastRadius);

protected:
    RwReal m_fAge = 0;
    RwInt32 m_nType = 627;
    RwReal m_fLifetime = 0;
    RwReal m_fMoveRadius = 5;
    RwReal m_fBlastRadius = 5;
    RwInt32 m_nEffect = 411;
};

class RBombShot : public LobbedAmmo
{
public:
    RwInt32 GetObjectType() override { return 638; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

private:
    RwReal m_fVerticalSpeed = 0;
    RwReal m_fHorizontalSpeed = 0;
};

// Answers the berry cake's item type, so that what it touches takes it for
// the item.
class CakeShot : public LobbedAmmo
{
public:
    RwInt32 GetObjectType() override { return 304; }
    POMEL_AMMO_OPERATIONS;
    void Release() override;
};

class PuddingShot : public MatrixAmmo<LobbedAmmo>
{
public:
    RwInt32 GetObjectType() override { return 607; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

    RwReal GetScale() const { return m_vScale.x; }

private:
    RwReal m_fAge = 0;
    RwV3d m_vScale{1, 1, 1};
    AmmoEffect m_effect;
};

class TornadoShot : public LobbedAmmo
{
public:
    // Nothing takes hold of a tornado.
    void OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
    RwInt32 GetObjectType() override { return 613; }
    POMEL_AMMO_OPERATIONS;
    void Render() override;

    bool HasLanded() const { return m_effect.handle != 0; }
    RwReal GetSweepRadius() const { return m_fSweepRadius; }

private:
    AmmoEffect m_effect;
    RwReal m_fSweepRadius = 0;
};
