// The boxes the player opens to start a stage event: the mail box (247)
// lifts its lid and runs its event at every use (in stage 16 it also holds
// the boss still until the message is closed); the mystery box (248) turns
// to the player, opens, freezes the player and the small enemies, and runs
// its event once open, until a stage event closes it again.
#pragma once

#include "src/objects/KeyDoor.h"

#include <cstdint>

namespace objects
{

class mailBox : public PosedKind
{
public:
    void OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) override {}
    // The parameter is the event number.
    void Init(std::intptr_t parameter) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    // Refused while the lid moves.
    RwInt32 Interact() override;

    RwInt32 IsPlaying() const { return m_bPlaying; }
    RwInt32 IsHoldingBoss() const { return m_bBossHeld; }

private:
    RwReal m_fAnimTime = 0;
    RwInt32 m_bPlaying = 0;
    RwInt32 m_nEvent = 0;
    RwInt32 m_bBossHeld = 0;
};

class MysteryBox : public ObjectKind
{
public:
    // Raised by 10 while open.
    RwV3d* GetPosition() override;
    // The parameter is the event number.
    void Init(std::intptr_t parameter) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    RwInt32 Interact() override;
    // Plays the closing and lets the player and the enemies go.
    void Close() override;

    RwInt32 IsOpen() const { return m_bOpen; }

private:
    static void OnClipEnd(RwInt32 clip, void* data);
    // Plays the clip with the follow-up and the ending; false without it.
    bool Play(RwInt32 clip, RwInt32 followUp);

    RwInt32 m_bOpen = 0;
    RwInt32 m_nEvent = 0;
    RwV3d m_vRaisedPoint{0, 0, 0};
};

} // namespace objects
