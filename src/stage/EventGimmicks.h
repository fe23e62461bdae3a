// Event gimmicks: small stage machines the events command. An effect an
// event can turn (type 488) and an effect region that runs its event when
// the player walks in (type 492). The list belongs to the stage event
// manager, which updates it every frame.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

#include <memory>
#include <vector>

class SpecEffHandle;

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
    // type this list does not make (the gimmick needs a matrix: a null one
    // makes nothing either).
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
