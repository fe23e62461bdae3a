// Two small kinds: the landing pad (210), pressed by the player landing on it
// and by whatever moves over it, which settles onto the ground after it is
// placed; and the event spot (249), a point without a model where the player
// presses the use button, running one stage event on use, one when it
// becomes the interaction target and one when it stops being it.
#pragma once

#include "src/objects/ObjectKinds.h"

namespace objects
{

class LandingPad : public ObjectKind
{
public:
    // Message 4 presses it (with clips only).
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    void Throw(const RwV3d*, const RwV3d*, const RwV3d*) override {}

private:
    static void Pressed(RwInt32 clip, void* data);
};

class EventSpot : public ObjectKind
{
public:
    RwV3d* GetPosition() override { return &m_vSpotPosition; }
    // No model, no clips, never in the world or the collision lists.
    void Reset() override {}
    void Release() override {}
    void LoadModel(const char*, const char*) override { m_pClump = nullptr; }
    void CloneModel(InteractiveObject*) override { m_pClump = nullptr; }
    void LoadAnimation(const char*, const char*) override { ForgetAnimation(); }
    void CloneAnimation(InteractiveObject*) override { ForgetAnimation(); }
    void SetClump(RwClump*) override {}
    void Activate(RwInt32) override {}
    // The parameter points to an EventSpotParam (or is 0: no events).
    void Init(std::intptr_t parameter) override;
    void SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    // Only while no screen is open.
    RwInt32 Interact() override;
    void SetTargeted(RwInt32 on) override;

    RwInt32 IsInUse() const { return m_bInUse; }

private:
    void ForgetAnimation()
    {
        m_pAnimCtrl = nullptr;
        m_pAnimation = nullptr;
    }

    RwV3d m_vSpotPosition{0, 0, 0};
    RwV3d m_vSpotFacing{0, 0, 0};
    RwInt32 m_nUseEvent = 0;
    RwInt32 m_nTargetEvent = 0;
    RwInt32 m_nUntargetEvent = 0;
    RwInt32 m_bInUse = 0;
    RwReal m_fMinUseTime = 0;
};

} // namespace objects
