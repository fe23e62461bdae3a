// Projectiles that do their work on the ground: the banana peel a partner
// throws and the peel trap, which trip what steps on them; the boss's
// bounding ball, which hops along the floor and bursts on the player or a
// wall; and the shock ring, a widening band that hurts the player when its
// edge passes under the player.
#pragma once

#include "engine/core/rwim3d.h"
#include "src/objects/AmmoManager.h"
#include "src/services/utility.h"

class BananaPeel : public MatrixAmmo<FramedAmmo>
{
public:
    enum GroundState : RwInt32
    {
        waiting = 2,
        slipping = 3,
    };

    RwInt32 GetObjectType() override { return 616; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

    bool HasLanded() const { return m_bLanded; }
    RwInt32 GetGroundState() const { return m_nGroundState; }

private:
    static void OnClipEnd(RwInt32 clip, void* data);

    RwV3d m_vDirection{0, 0, 1};
    RwReal m_fAge = 0;
    JumpArc m_arc;
    bool m_bLanded = false;
    AnimController* m_pClips = nullptr;
    RwInt32 m_nGroundState = waiting;
    RwReal m_fSpin = 0;
    AmmoEffect m_effect;
};

// No model is preloaded for the trap: it draws the record's master when a
// stage pack brings one, and never owns it.
class PeelTrap : public MatrixAmmo<Ammo>
{
public:
    RwInt32 GetObjectType() override { return 610; }
    POMEL_AMMO_OPERATIONS;
    void Render() override;

    bool HasLanded() const { return m_bLanded; }

private:
    RwReal m_fAge = 0;
    JumpArc m_arc;
    bool m_bLanded = false;
};

class BoundingBall : public MatrixAmmo<FramedAmmo>
{
public:
    RwInt32 GetObjectType() override { return 633; }
    POMEL_AMMO_OPERATIONS;
    void Kill() override;
    void Release() override;

    RwInt32 GetBounces() const { return static_cast<RwInt32>(m_fBounces); }
    RwReal GetScale() const { return m_vScale.x; }
    const JumpArc& GetArc() const { return m_arc; }

private:
    RwReal m_fBounces = 0;
    JumpArc m_arc;
    RwReal m_fBounceSpeed = 120;
    RwV3d m_vScale{1, 1, 1};
};

class ShockRing : public MatrixAmmo<Ammo>
{
public:
    static constexpr RwInt32 VertexCount = 12;
    static constexpr RwInt32 IndexCount = 36;

    RwInt32 GetObjectType() override { return 619; }
    POMEL_AMMO_OPERATIONS;
    void Render() override;

    // The ring's radius: 10 at the start.
    RwReal GetRadius() const { return 10.0f * m_vScale.x; }
    const RwIm3DVertex* GetVertices() const { return m_aVertices; }
    const RwImVertexIndex* GetIndices() const { return m_aIndices; }

private:
    RwReal m_fAge = 0;
    RwV3d m_vScale{1, 1, 1};
    RwIm3DVertex m_aVertices[VertexCount]{};
    RwImVertexIndex m_aIndices[IndexCount]{};
};
