// Two kinds posed from their model's animation: the key bridge (244), which
// swings into place once for a player holding a blue key and is solid
// through its collision proxy, and the water tank (237), which bursts when
// attacked and removes the stage's trigger volumes around it.
#pragma once

#include "src/objects/KeyDoor.h"

namespace objects
{

class MechArm : public ProxiedKind
{
public:
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    // Swings once for a player with a blue key; 1 when the player is to
    // spend it.
    RwInt32 Interact() override;

    RwInt32 IsSwinging() const { return m_bPlaying; }
    RwInt32 IsUsed() const { return m_fUsed != 0 ? 1 : 0; }

private:
    RwReal m_fAnimTime = 0;
    RwInt32 m_bPlaying = 0;
    RwReal m_fUsed = 0;
};

class WaterTank : public PosedKind
{
public:
    // Only while active: attacks and hits burst it.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Init(std::intptr_t parameter) override;
    // Only for a player less than 100 away along x and z.
    void UpdateDistance() override;
    void Update(RwReal) override {}
    void ReturnToPool() override { Burst(); }

    // Sound and effects, the trigger volumes within 48 along each axis go,
    // and the tank leaves the world.
    void Burst();
};

} // namespace objects
