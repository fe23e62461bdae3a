// What the stage uses of the interactive objects and the pickup items. The
// objects subsystem derives the concrete classes and installs its managers
// while a stage runs; outside the stages (and in tests without them) the
// accessors answer null.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

#include <cstdint>

class InteractiveObject : public GameObject
{
public:
    // 4 is the free state: the object is in its manager's pool, unused.
    static constexpr RwInt32 FreeState = 4;
    virtual RwInt32 GetState() { return 0; }
    virtual void SetState(RwInt32 state) { (void)state; }
    virtual void Activate(RwInt32 on) { (void)on; }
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
    // Makes or reuses an object of the type without placing it.
    virtual InteractiveObject* AcquireObject(RwInt32 type, std::intptr_t parameter, RwInt32 flag)
    {
        (void)type;
        (void)parameter;
        (void)flag;
        return nullptr;
    }

    // Objects subsystem additions.
    // An object around a clone of another actor's model (a carried bomb or
    // ball made from a projectile's or a boss's clump); null when refused.
    virtual InteractiveObject* CreateObjectFromModel(RwInt32 type, RwClump* clump)
    {
        (void)type;
        (void)clump;
        return nullptr;
    }
    // The object the player may use now, or null.
    virtual InteractiveObject* GetInteractTarget() { return nullptr; }
    // The live objects of the type: an array owned by the manager until the
    // next call, with count set; null when no object of the type was made.
    virtual InteractiveObject** GetLiveObjects(RwInt32 type, RwInt32* count)
    {
        (void)type;
        if (count != nullptr) *count = 0;
        return nullptr;
    }
};

class ItemManager
{
public:
    virtual ~ItemManager() = default;
    // Shows or hides the pickup items inside the box.
    virtual void SetAllVisible(const RwBBox& box, RwInt32 visible) = 0;

    // Objects subsystem additions.
    // Drops an item of the id at the position; parameter is the item's own
    // (the machine that sold a cake, the actor that dropped a power star).
    // Null when the id is refused or no group is free: callers drop nothing.
    virtual GameObject* SpawnItem(RwInt32 id, const RwV3d* position, const RwV3d* facing,
                                  std::intptr_t parameter)
    {
        (void)id;
        (void)position;
        (void)facing;
        (void)parameter;
        return nullptr;
    }
    // Takes every lying power star away; 1 when power stars were ever made.
    virtual RwInt32 RemovePowerStars() { return 0; }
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
