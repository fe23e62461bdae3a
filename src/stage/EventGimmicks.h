// Event gimmicks: small stage machines the events command. An effect that
// bursts every few seconds with a sound near the player (type 452), a zone
// that pushes the player and the chosen partner along (454), a lift that an
// event moves up or down (474), an effect an event can turn (488) and an
// effect region that runs its event when the player walks in (492). The list
// belongs to the stage event manager, which updates it every frame.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"
#include "src/framework/audioplay.h"

#include <memory>
#include <vector>

class SpecEffHandle;
struct RwFrame;

namespace stage
{
class EventGimmick : public GameObject
{
public:
    virtual void Init(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix);
    virtual void Release() {}
    // Answers 0 when the gimmick has finished (it is then removed).
    virtual RwInt32 Update(RwReal dt);
    // The value events 492 and 704 hand the gimmick.
    virtual void SetValue(RwInt32 value) { (void)value; }

    RwInt32 type = 0;
    RwInt32 id = 0;
};

// Type 452: idle for up to 6 s, then effect 396 bursts and for 3 s sound
// 514 loops at the gimmick while the player is within 300 of it.
class PulsingEffectGimmick final : public EventGimmick
{
public:
    void Init(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix) override;
    void Release() override;
    RwInt32 Update(RwReal dt) override;
    RwV3d* GetPosition() override { return &matrix.pos; }

    RwMatrix matrix{};
    RwReal timer = 0;
    RwReal active = 0;
    SoundHandle sound;

private:
    void stopSound();
};

// Type 454: a box along the placement's at axis that pushes the player (and
// the chosen partner) along it, 20 a second: forward for sub-kind 1, back
// for the others (a larger box). Each frame the player is pushed by the
// first zone that holds it, and only the first zone tests the partner.
class PushZoneGimmick final : public EventGimmick
{
public:
    void Init(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix) override;
    RwInt32 Update(RwReal dt) override;
    // Clears the frame's shared flags (the list does it first every update).
    static void NewFrame();

    RwMatrix matrix{};
    RwMatrix inverse{};
    RwBBox zone{{0, 0, 0}, {0, 0, 0}};
    RwInt32 subKind = 0;

private:
    bool inside(const RwV3d& world) const;
    static bool playerPushed;
    static bool partnerTested;
};

// Type 474: a lift that an event moves 20 units up or down at 10 a second,
// with the frame it carries, and that queues the event when it is there.
class LiftGimmick final : public EventGimmick
{
public:
    static constexpr RwReal Travel = 20.0f;
    static constexpr RwReal Speed = 10.0f;

    void Init(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix) override;
    void Release() override;
    RwInt32 Update(RwReal dt) override;
    void SetFrame(RwFrame* lifted) { frame = lifted; }
    // A lift that is moving starts its whole travel again from where it
    // stands, and the earlier event is dropped.
    void Start(RwInt32 eventNumber, RwInt32 up);

    RwInt32 moving = 0;
    RwInt32 direction = 0;
    RwReal distanceLeft = 0;
    RwInt32 event = 0;
    SpecEffHandle* effect = nullptr;
    RwMatrix matrix{};
    RwFrame* frame = nullptr;
    SoundHandle sound;

private:
    void stopSound();
};

// Type 488: effect 533 looping at the placement; an event turns it.
class TurnableEffectGimmick final : public EventGimmick
{
public:
    void Init(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix) override;
    void Release() override;
    // Turns the placement by the angle (degrees) about the world Z axis
    // around its own position; the effect follows.
    void Turn(RwReal degrees);
    void SetValue(RwInt32 value) override { Turn(static_cast<RwReal>(value)); }

    SpecEffHandle* effect = nullptr;
    RwMatrix matrix{};
};

// Type 492: effect 530 looping at the placement; the player walking into
// the box around it (alive) runs the stored event once, and the gimmick ends.
class EffectTriggerGimmick final : public EventGimmick
{
public:
    void Init(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix) override;
    void Release() override;
    RwInt32 Update(RwReal dt) override;
    void SetValue(RwInt32 value) override { event = value; }

    SpecEffHandle* effect = nullptr;
    RwBBox box{{0, 0, 0}, {0, 0, 0}};
    RwInt32 event = 0;
};

class EventGimmickList
{
public:
    EventGimmickList() = default;
    ~EventGimmickList() { Clear(); }
    EventGimmickList(const EventGimmickList&) = delete;
    EventGimmickList& operator=(const EventGimmickList&) = delete;

    // Makes, initialises and appends the gimmick of the type; null for a
    // type this list does not make. Every type but the lift needs a
    // placement: without one it is not made.
    EventGimmick* Add(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix);
    // The first gimmick of the type with the id (any id when 0), or null.
    EventGimmick* Find(RwInt32 type, RwInt32 id);
    void Remove(RwInt32 type, RwInt32 id);
    // Updates every gimmick in order; the finished ones are released and
    // removed in the same update.
    void Update(RwReal dt);
    void Clear();
    RwInt32 GetCount() const { return static_cast<RwInt32>(list.size()); }

private:
    std::vector<std::unique_ptr<EventGimmick>> list;
};
} // namespace stage
