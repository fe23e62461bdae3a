// The objects the player grabs and moves by pushing and pulling: the trolley
// (242), a cart taken by its handle that rolls back a little, away from the
// player, after it is let go; and the rolling ball (245), which turns as it
// travels, bounces off what it runs into, hits every object it rolls into,
// and rolls on by itself for a while after it is let go.
#pragma once

#include "src/objects/MovableObject.h"

struct RwFrame;

namespace objects
{

class Trolley : public MovableObject
{
public:
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    void Throw(const RwV3d*, const RwV3d*, const RwV3d*) override { SetState(2); }
    // Hands the player the grip 20 behind the handle; refused without one.
    RwInt32 Interact() override;
    // Held 0.4 s more, then rolls back for a second.
    void LetGo() override;

    RwFrame* GetHandFrame() const { return m_pHandFrame; }
    const RwMatrix& GetGrip() const { return m_mGrip; }

private:
    RwFrame* m_pHandFrame = nullptr;
    RwMatrix m_mGrip{};
    RwReal m_fRecoilTime = 0;
    RwReal m_fLetGoDelay = 0;
    RwInt32 m_bLetGoPending = 0;
};

class rollingball : public ObjectKind
{
public:
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    void Throw(const RwV3d*, const RwV3d*, const RwV3d*) override { SetState(2); }
    // Hands the player the grip on its side of the ball, at its own height.
    RwInt32 Interact() override;
    // Hits what it touches, slides, bounces and turns; always 1.
    RwInt32 MoveWithCollision(const RwV3d* displacement) override;
    // Pulled back toward the player, or pushed away from it.
    RwInt32 Drag(RwV3d* displacement) override;
    RwInt32 Push(RwV3d* displacement) override;
    void LetGo() override;

    const RwMatrix& GetGrip() const { return m_mGrip; }
    const RwV3d& GetRollDirection() const { return m_vRollDir; }
    RwInt32 IsRollingAway() const { return m_bRollAway; }

private:
    // The unit horizontal vector from the player to the ball.
    RwV3d AwayFromPlayer();

    RwReal m_fRecoilTime = 0;
    RwMatrix m_mGrip{};
    RwInt32 m_bRollAway = 0;
    RwV3d m_vRollDir{0, 0, 0};
    RwInt32 m_bLetGoPending = 0;
    RwReal m_fLetGoDelay = 0;
};

} // namespace objects
