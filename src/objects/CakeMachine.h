// The objects that sell to the player for its money: the cake machines hand
// out a cream cake (201) or a berry cake (202) and sell nothing more until it
// is eaten; the pay door (218) opens for the price the stage data gives. The
// object checks the price; the player pays it after Interact answered 1.
#pragma once

#include "src/objects/ObjectKinds.h"

namespace objects
{

class CakeMachine : public ObjectKind
{
public:
    // The parameter is the failure event itself (not a pointer).
    void Init(std::intptr_t parameter) override;
    void Release() override;
    // Not offered while its cake lies uneaten or the stage is frozen.
    void UpdateDistance() override;
    RwInt32 Interact() override;
    void SetTargeted(RwInt32 on) override;
    // Only when the player can pay.
    RwInt32 CanShowPrompt() override;
    RwInt32 GetPrice() override { return m_nPrice; }
    // The cake it handed out was eaten: it sells again.
    void OnCakeTaken() override;

    RwInt32 IsCakeOut() const { return m_bCakeOut; }

protected:
    RwInt32 m_bCakeOut = 0;
    RwInt32 m_nFailEvent = 0;
    HeldEffect m_Highlight;
    RwInt32 m_nEffect = 40501;
    RwInt32 m_nPrice = 5;
    RwInt32 m_nItem = ObjectType::CreamCake;
};

class BerryCakeMachine : public CakeMachine
{
public:
    void Init(std::intptr_t parameter) override;
};

class Door : public ObjectKind
{
public:
    // The parameter points to the 32-bit price (none: free).
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;
    RwInt32 Interact() override;
    RwInt32 GetPrice() override { return m_nPrice; }

private:
    static void Opened(RwInt32 clip, void* data);

    RwInt32 m_nPrice = 0;
};

} // namespace objects
