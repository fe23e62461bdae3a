// The switches: the switch (215) toggles between on and off, each direction
// running its own stage event (a direction without an event is locked); the
// lever (246) is pulled once, blocking the player's input while its clip
// plays, and runs its event when the pull is over.
#pragma once

#include "src/objects/ObjectKinds.h"

#include <cstdint>

namespace objects
{

class Switch : public ObjectKind
{
public:
    void OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
    // The parameter points to a SwitchParam.
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    // 1 whether it switched or not.
    RwInt32 Interact() override;

    RwInt32 IsOn() const { return m_bOn; }
    RwInt32 IsBusy() const { return m_bBusy; }

private:
    static void Switched(RwInt32 clip, void* data);

    RwInt32 m_bBusy = 0;
    std::uint16_t m_nOnEvent = 0;
    std::uint16_t m_nOffEvent = 0;
    RwInt32 m_bOn = 0;
};

class switchbar : public ObjectKind
{
public:
    void Release() override;
    // The parameter is the event number.
    void Init(std::intptr_t parameter) override;
    // Offered only until it is pulled.
    void UpdateDistance() override;
    RwInt32 Interact() override;

    RwInt32 IsDone() const { return m_bDone; }
    RwInt32 IsEnabled() const { return m_bEnabled; }

private:
    static void Pulled(RwInt32 clip, void* data);

    RwInt32 m_bDone = 0;
    RwInt32 m_bEnabled = 1;
    RwInt32 m_nEvent = 0;
    HeldEffect m_Marker;
};

} // namespace objects
