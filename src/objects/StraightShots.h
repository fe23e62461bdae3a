// Projectiles that fly straight (or in a slow curve) from where they are
// fired, hit what they touch and end after a fixed time: dishes, the cannon
// ball and the bullet, the board, throwing stars, coloured balls and the
// growing cork.
#pragma once

#include "src/objects/AmmoManager.h"

// The shots that carry their own matrix, fired from a point along a direction,
// and count their age to end.
class AimedShot : public MatrixAmmo<FramedAmmo>
{
protected:
    // Takes the model copy and places it at from, facing direction, aged 0;
    // false, with nothing set up, without a model.
    bool Fire(RwInt32 handle, GameObject* owner, RwClump* model, const RwV3d& from,
              const RwV3d& direction);

    RwReal m_fAge = 0;
};

class DishShot : public AimedShot
{
public:
    RwInt32 GetObjectType() override { return 603; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;

    RwInt32 GetKind() const { return m_nType; }

private:
    RwInt32 m_nType = 603;
};

// The cannon ball (606) and the bullet (609) differ only in their model.
class CannonShot : public AimedShot
{
public:
    RwInt32 GetObjectType() override { return 606; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

private:
    AmmoEffect m_effect;
};

// Every board shares the manager's model: it is never cloned nor destroyed
// here.
class BoardShot : public Ammo
{
public:
    RwInt32 GetObjectType() override { return 611; }
    RwV3d* GetPosition() override { return &m_mMatrix.pos; }
    POMEL_AMMO_OPERATIONS;
    void Render() override;

private:
    RwMatrix m_mMatrix{};
    RwReal m_fAge = 0;
};

class StarShot : public AimedShot
{
public:
    RwInt32 GetObjectType() override { return 615; }
    POMEL_AMMO_OPERATIONS;
    void Render() override;

    bool IsStuck() const { return m_nStuck != 0; }

private:
    RwInt32 m_nStuck = 0;
};

class ColourBall : public FramedAmmo
{
public:
    RwInt32 GetObjectType() override { return 631; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

private:
    RwV3d m_vDirection{0, 0, 0};
};

class CorkShot : public FramedAmmo
{
public:
    RwInt32 GetObjectType() override { return 632; }
    POMEL_AMMO_OPERATIONS;

    RwReal GetScale() const { return m_vScale.x; }

private:
    RwReal m_fAge = 0;
    RwV3d m_vScale{1, 1, 1};
};
