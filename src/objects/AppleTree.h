// The objects that react to the player's blows rather than the use button:
// the apple tree (204) drops one of its three apples per blow and the player
// eats a fallen apple by walking up to it; the dry tree (206) falls after
// enough blows and runs a stage event; the fire hydrant (209) spouts water
// from attack 4 on and pushes the small enemies near it.
#pragma once

#include "src/objects/ObjectKinds.h"

#include <cstdint>

struct RwFrame;

namespace objects
{

class AppleTree : public ObjectKind
{
public:
    // Attack moves and hits drop the next apple; nothing else (no turn).
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Init(std::intptr_t parameter) override;
    void UpdateDistance() override;
    void Update(RwReal dt) override;
    RwInt32 CanShowPrompt() override;

    RwInt32 GetDroppedCount() const { return m_nDropped; }
    RwInt32 GetFallingApple() const { return m_nFalling; }
    RwInt32 IsBusy() const { return m_bBusy; }
    RwFrame* GetAppleFrame(RwInt32 i) const { return i >= 0 && i < 3 ? m_apApples[i] : nullptr; }

private:
    static void AppleFell(RwInt32 clip, void* data);
    bool CanDrop() const;
    // The world position of the apple's frame; the tree's own for an apple
    // the model lacks.
    const RwV3d* ApplePosition(RwInt32 apple);

    RwInt32 m_bBusy = 0;
    RwFrame* m_apApples[3] = {};
    RwInt32 m_nFalling = -1;
    RwInt32 m_nDropped = 0;
    RwReal m_fLandingTimer = 0;
};

class DryTree : public ObjectKind
{
public:
    // Blows take hit points; ignored while the tree reacts (state 6).
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    // The parameter points to the 16-bit fall event, or is null.
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;

    RwInt32 GetHitPoints() const { return m_nHitPoints; }
    RwInt32 GetShortId() override { return m_nFallEvent; }
    void SetShortValue(RwInt32 value) override { m_nHitPoints = static_cast<std::int16_t>(value); }

private:
    static void ClipEnded(RwInt32 clip, void* data);

    std::int16_t m_nHitPoints = 5;
    std::uint16_t m_nFallEvent = 0;
    RwReal m_fFallTimer = 0;
};

class FireHydrant : public ObjectKind
{
public:
    // Message 4 starts the spout; nothing else (no turn).
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    void Init(std::intptr_t parameter) override;
    void Update(RwReal dt) override;

private:
    RwReal m_fSpoutTimer = 0;
};

} // namespace objects
