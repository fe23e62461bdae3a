// What the stage, the player, the enemies and the bosses use of the
// interactive objects, the pickup items and the projectiles. The objects
// subsystem derives the concrete classes (in a namespace of its own, since
// these names are taken here) and installs its maker; the stage makes the
// managers through it and installs them while a stage runs. Outside the
// stages (and in tests without them) the accessors answer null.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

#include <cstdint>
#include <vector>

struct RwMatrix;

class InteractiveObject : public GameObject
{
public:
    // 4 is the free state: the object is in its manager's pool, unused.
    static constexpr RwInt32 FreeState = 4;
    virtual RwInt32 GetState() = 0;
    virtual void SetState(RwInt32 state) = 0;
    virtual void Activate(RwInt32 on) = 0;

    // The use-and-carry protocol with the player. A carried object follows
    // the matrix of the carrier's hand every frame.
    virtual void CarryAt(const RwMatrix* matrix) = 0;
    // The launch values of a throw: the vertical and horizontal speeds and
    // the direction (a thrown object reads them; an object that launches
    // the player hands its own over).
    virtual void Throw(const RwV3d* a, const RwV3d* b, const RwV3d* c) = 0;
    // The player drags or pushes the object; nonzero when it moved, and the
    // player then moves by the same displacement (which an object that slides
    // cuts down to the move it made).
    virtual RwInt32 Drag(RwV3d* displacement) = 0;
    virtual RwInt32 Push(RwV3d* displacement) = 0;
    // The player lets go of the object (or the object of the player).
    virtual void LetGo() = 0;
    // Back to the pool at once (the kinds that burst or break do so).
    virtual void ReturnToPool() = 0;
    // What the player pays to use it (cake machines, pay doors); 0 free.
    virtual RwInt32 GetPrice() { return 0; }

    // What the stage events command of particular kinds; other kinds ignore
    // them. Buttons and key doors:
    virtual void SetEnabled(RwInt32 on) { (void)on; }
    // Key doors:
    virtual void SetOpen(RwInt32 open) { (void)open; }
    virtual void SetLockedEvent(RwInt32 eventNumber) { (void)eventNumber; }
    virtual void SetDoneEvent(RwInt32 eventNumber) { (void)eventNumber; }
    // Mystery boxes: lets the player and the enemies go.
    virtual void Close() {}
    // Dry trees: the 16-bit id an event finds one by (its fall event) and
    // the 16-bit value the event gives it (its hit points).
    virtual RwInt32 GetShortId() { return 0; }
    virtual void SetShortValue(RwInt32 value) { (void)value; }
};

// Creation parameters the stage data hands over (through CreateObject's
// pointer-sized parameter).
struct KeyDoorParam
{
    RwInt32 open = 0; // 1 open at the start
    RwInt32 serial = 0;
    RwInt32 doneEvent = 0;
    RwInt32 lockedEvent = 0;
};
// An event spot: the events of its use, of becoming the interaction target
// and of losing it, and its offsets from the point it is placed at.
struct EventSpotParam
{
    RwInt32 useEvent = 0;
    RwInt32 targetEvent = 0;
    RwInt32 untargetEvent = 0;
    RwReal sideOffset = 0;
    RwReal forwardOffset = 0;
};
struct SwitchParam
{
    std::int16_t onEvent = 0;
    std::int16_t offEvent = 0;
    RwInt32 on = 0; // 1 on at the start
};

// The projectiles: at most 50 at a time, addressed by handle 1 to 50 (0 none).
class AmmoManager
{
public:
    static constexpr RwInt32 SlotCount = 50;
    virtual ~AmmoManager() = default;

    // Starts a projectile of type 601 to 639 flying from a toward aim (a
    // point, a direction or a world matrix, as the type reads it; both are
    // copied at once). owner is the firing object, or a flag for the types
    // that take one. Answers the handle, 0 when every slot is taken or the
    // type cannot be made.
    virtual RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim,
                              std::intptr_t owner) = 0;
    RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* from, const void* aim, GameObject* owner)
    {
        return SpawnAmmo(type, from, aim, reinterpret_cast<std::intptr_t>(owner));
    }
    // A copy of the preloaded model of the type, owned by the caller; null
    // for types without one.
    virtual RwClump* CloneModel(RwInt32 type) = 0;
    // Handles outside 1 to 50 are ignored (and are not alive).
    virtual void RemoveAmmo(RwInt32 handle) = 0;
    virtual RwInt32 IsAlive(RwInt32 handle) = 0;
    virtual void KillAll() = 0;

    // The stage's life cycle: Preload and Reset at entry, UpdateAll and
    // RenderAll every frame, ReleaseAll and Destroy at leave.
    virtual RwInt32 Preload() = 0;
    virtual void Reset() = 0;
    virtual void UpdateAll(RwReal dt) = 0;
    virtual void RenderAll() = 0;
    virtual void ReleaseAll() = 0;
    virtual void Destroy() = 0;
};

class InteractiveObjectManager
{
public:
    virtual ~InteractiveObjectManager() = default;
    // Creates or reuses an object of the type, placed at the position facing
    // the direction; null when the type cannot be made. parameter may carry
    // a pointer.
    virtual InteractiveObject* CreateObject(RwInt32 type, const RwV3d* position,
                                            const RwV3d* direction, RwInt32 value,
                                            std::intptr_t parameter) = 0;

    // The stage's life cycle: Load at entry, Update (which also picks the
    // player's interaction target), Render and RenderTargetRing every
    // frame, Release at leave.
    virtual void Load() = 0;
    virtual void Update(RwReal dt) = 0;
    virtual void Render() = 0;
    virtual void RenderTargetRing() = 0;
    virtual void Release() = 0;
    // A landing pad the falling player lands on: its state 2 and animation.
    virtual InteractiveObject* ActivateType210(InteractiveObject* object) = 0;

    // Makes or reuses an object of the type without placing it.
    virtual InteractiveObject* AcquireObject(RwInt32 type, std::intptr_t parameter, RwInt32 flag) = 0;

    // Objects subsystem additions.
    // An object around a clone of another actor's model (a carried bomb or
    // ball made from a projectile's or a boss's clump); null when refused.
    virtual InteractiveObject* CreateObjectFromModel(RwInt32 type, RwClump* clump) = 0;
    // The object the player may use now, or null.
    virtual InteractiveObject* GetInteractTarget() = 0;
    // The live objects of the type: an array owned by the manager until the
    // next call, with count set; null when no object of the type was made.
    virtual InteractiveObject** GetLiveObjects(RwInt32 type, RwInt32* count) = 0;
};

class ItemManager
{
public:
    virtual ~ItemManager() = default;

    // The stage's life cycle: Init after the manager is installed, Preload
    // where the item models stand in the pack, CheckPickups then Update
    // and Render every frame, Release at leave.
    virtual void Init() = 0;
    virtual void Preload() = 0;
    virtual void CheckPickups() = 0;
    virtual void Update(RwReal dt) = 0;
    virtual void Render() = 0;
    virtual void Release() = 0;

    // Shows or hides the pickup items inside the box.
    virtual void SetAllVisible(const RwBBox& box, RwInt32 visible) = 0;

    // Objects subsystem additions.
    // Drops an item of the id at the position; parameter is the item's own
    // (the machine that sold a cake, the actor that dropped a power star).
    // Null when the id is refused or no group is free: callers drop nothing.
    virtual GameObject* SpawnItem(RwInt32 id, const RwV3d* position, const RwV3d* facing,
                                  std::intptr_t parameter) = 0;
    // Takes every lying power star away; 1 when power stars were ever made.
    virtual RwInt32 RemovePowerStars() = 0;
    // Every item of every list, list by list (the set pieces that carry
    // what stands on them walk it); `out` is emptied first.
    virtual void CollectItems(std::vector<GameObject*>& out) = 0;
};

namespace objectservices_detail
{
inline InteractiveObjectManager*& objectSlot()
{
    static InteractiveObjectManager* manager = nullptr;
    return manager;
}
inline ItemManager*& itemSlot()
{
    static ItemManager* manager = nullptr;
    return manager;
}
inline AmmoManager*& ammoSlot()
{
    static AmmoManager* manager = nullptr;
    return manager;
}
} // namespace objectservices_detail

inline InteractiveObjectManager* GetInteractiveObjectManager()
{
    return objectservices_detail::objectSlot();
}
inline void SetInteractiveObjectManager(InteractiveObjectManager* manager)
{
    objectservices_detail::objectSlot() = manager;
}
inline ItemManager* GetItemManager()
{
    return objectservices_detail::itemSlot();
}
inline void SetItemManager(ItemManager* manager)
{
    objectservices_detail::itemSlot() = manager;
}
inline AmmoManager* GetAmmoManager()
{
    return objectservices_detail::ammoSlot();
}
inline void SetAmmoManager(AmmoManager* manager)
{
    objectservices_detail::ammoSlot() = manager;
}

// The objects subsystem installs its maker at start-up; until then (and in
// tests without one) a stage runs without objects, items and projectiles.
struct ObjectMaker
{
    InteractiveObjectManager* (*createObjectManager)();
    ItemManager* (*createItemManager)();
    AmmoManager* (*createAmmoManager)();
};

namespace objectservices_detail
{
inline const ObjectMaker*& makerSlot()
{
    static const ObjectMaker* maker = nullptr;
    return maker;
}
} // namespace objectservices_detail

inline void SetObjectMaker(const ObjectMaker* maker)
{
    objectservices_detail::makerSlot() = maker;
}
inline InteractiveObjectManager* CreateInteractiveObjectManager()
{
    const ObjectMaker* m = objectservices_detail::makerSlot();
    return m != nullptr && m->createObjectManager != nullptr ? m->createObjectManager() : nullptr;
}
inline ItemManager* CreateItemManager()
{
    const ObjectMaker* m = objectservices_detail::makerSlot();
    return m != nullptr && m->createItemManager != nullptr ? m->createItemManager() : nullptr;
}
inline AmmoManager* CreateAmmoManager()
{
    const ObjectMaker* m = objectservices_detail::makerSlot();
    return m != nullptr && m->createAmmoManager != nullptr ? m->createAmmoManager() : nullptr;
}
