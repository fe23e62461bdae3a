// The ball bomb (239): a ball with a 10-second fuse that pulses in size
// faster and faster. Attack move 5 sets it rolling away from the attacker,
// the use button kicks it on along its direction, walls and other balls turn
// it back; attacks 1 and 16 and the end of the fuse burst it. A boss part can
// pull it in: it then tells the boss and bursts.
#pragma once

#include "src/objects/ObjectKinds.h"

namespace objects
{

class ballbomb : public ObjectKind
{
public:
    // 5 sets it rolling, 1 and 16 burst it, 109 pulls it; nothing else.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    // A strong kick along its direction.
    RwInt32 Interact() override;
    // The burst.
    void ReturnToPool() override;

    RwReal GetFuse() const { return m_fFuse; }
    RwReal GetPulseScale() const { return m_fPulseScale; }
    RwReal GetPulseRate() const { return m_fPulseRate; }
    RwInt32 IsGrowing() const { return m_bGrowing; }
    RwReal GetSpeed() const { return m_fSpeed; }
    const RwV3d& GetDirection() const { return m_vDirection; }

private:
    void Roll(RwReal dt);

    RwV3d m_vDirection{0, 0, 0};
    RwV3d m_vRollAxis{0, 0, 0};
    RwReal m_fSpeed = 0;
    RwInt32 m_bPulled = 0;
    RwV3d m_vPullTarget{0, 0, 0};
    RwInt32 m_nFrameCount = 0;
    RwReal m_fFuse = 10.0f;
    RwReal m_fPulseScale = 1.0f;
    RwReal m_fPulseRate = 0.1f;
    RwInt32 m_bGrowing = 1;
};

} // namespace objects
