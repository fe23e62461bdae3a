// Three simple objects: the button (221) the player presses once to run a
// stage event (stage events switch it on and off), the cage (225) holding a
// partner that the player opens from the front, and the passive object (203),
// which only keeps its interaction point at its position.
#pragma once

#include "src/objects/ObjectKinds.h"

#include <cstdint>

namespace objects
{

class Button : public ObjectKind
{
public:
    // Ignores every message (no turn).
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    // The parameter points to the 16-bit event number.
    void Init(std::intptr_t parameter) override;
    void Release() override;
    // Not offered while disabled.
    void UpdateDistance() override;
    RwInt32 Interact() override;
    void SetEnabled(RwInt32 on) override { m_bEnabled = on; }

    RwInt32 IsEnabled() const { return m_bEnabled; }
    RwInt32 IsPressed() const { return m_bPressed; }

private:
    static void Pressed(RwInt32 clip, void* data);

    std::uint16_t m_nEvent = 0;
    RwInt32 m_bPressed = 0;
    RwInt32 m_bEnabled = 1;
    HeldEffect m_Marker;
};

// The creation record of a cage.
struct CageParam
{
    RwInt32 event = 0;
    RwInt32 partnerType = 0; // 0 or less: nobody inside
};

class cage : public ObjectKind
{
public:
    // The parameter points to a CageParam.
    void Init(std::intptr_t parameter) override;
    // Only from the front and from about the same height.
    void UpdateDistance() override;
    RwInt32 Interact() override;
    // Acts only when the flag changes.
    void Activate(RwInt32 on) override;

    RwInt32 IsOpened() const { return m_bOpened; }

private:
    RwInt32 m_nEvent = 0;
    RwInt32 m_nPartnerType = 0;
    RwInt32 m_bOpened = 0;
};

class PassiveObject : public ObjectKind
{
public:
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
};

} // namespace objects
