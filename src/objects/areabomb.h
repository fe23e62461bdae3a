// The tub bomb (241): rises out of the ground where it is placed, shows the
// seconds of its 15-second fuse in two digits above it, ticks once a second
// and then bursts, hitting everything within 150. The player kicks it with
// the use button and it slides away, bouncing off what it meets; a boss part
// can pull it in, and it then hurts the boss without bursting.
#pragma once

#include "engine/core/rwim3d.h"
#include "src/objects/MovableObject.h"

namespace objects
{

class areabomb : public MovableObject
{
public:
    static constexpr RwReal FuseTime = 15.0f;

    // While active: 109 starts the pull flight, 10001 is the turn.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Init(std::intptr_t parameter) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    // The fuse digits facing the camera.
    void Render() override;
    // The grip for the kick; refused while rising.
    RwInt32 Interact() override;
    // Arms the kick.
    void LetGo() override;
    void ReturnToPool() override;

    RwReal GetFuseTime() const { return m_fFuse; }
    RwInt32 IsRising() const { return m_bRising; }
    RwInt32 IsSliding() const { return m_bSliding; }
    RwInt32 IsKickArmed() const { return m_bKickArmed; }
    RwInt32 IsPulled() const { return m_bPulled; }
    RwReal GetSpeed() const { return m_fSpeed; }
    const RwV3d& GetDirection() const { return m_vDirection; }
    const RwMatrix& GetGrip() const { return m_mGrip; }
    // The digit quads as the last Render built them (tens, then ones).
    const RwIm3DVertex* GetDigitQuad(RwInt32 i) const { return m_aDigits[i == 0 ? 0 : 1]; }

private:
    void Explode();
    void Slide(RwReal dt);

    RwReal m_fFuse = 0;
    RwMatrix m_mGrip{};
    RwIm3DVertex m_aDigits[2][4] = {};
    RwInt32 m_bPulled = 0;
    RwV3d m_vDirection{0, 0, 0};
    RwV3d m_vPullTarget{0, 0, 0};
    RwReal m_fSpeed = 0;
    RwReal m_fKickDelay = 0;
    RwInt32 m_bKickArmed = 0;
    RwInt32 m_bSliding = 0;
    RwInt32 m_bRising = 1;
    RwReal m_fRiseLeft = 20.0f;
};

} // namespace objects
