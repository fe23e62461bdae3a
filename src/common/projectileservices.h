// The stage's projectile manager as the rest of the game sees it: the stage
// makes it at stage entry (not in the home stage), preloads and resets it,
// drives it once a frame and releases it at stage leave; enemies, partners,
// objects, bosses and the player ask it for projectiles by object type id
// (601 to 639) and keep the small handle it answers (1 to 50, 0 for none).
// The objects subsystem derives the concrete manager and installs its maker.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/gameobject.h"

struct RwClump;

class AmmoManager
{
public:
    virtual ~AmmoManager() = default;

    // Stage entry, before Reset: reads the projectile models of the stage's
    // pack in their fixed order.
    virtual void Preload() = 0;
    // Empties the live slots (what still lives goes without its ending) and
    // zeroes the spawn count.
    virtual void Reset() = 0;
    // a and b are copied at once (positions or directions, by type); owner
    // is the object that fires (never messaged by most kinds, only left out
    // of their hit tests). The handle, or 0 when nothing was made.
    virtual RwInt32 SpawnAmmo(RwInt32 type, const RwV3d* a, const RwV3d* b, GameObject* owner) = 0;
    // The projectile ends with its visible ending; other handles are ignored.
    virtual void RemoveAmmo(RwInt32 handle) = 0;
    virtual void KillAll() = 0;
    // 1 while the handle's slot holds a projectile (which may be a later one
    // than the caller fired, once the first has ended).
    virtual RwInt32 IsAlive(RwInt32 handle) = 0;
    virtual void UpdateAll(RwReal dt) = 0;
    virtual void RenderAll() = 0;
    // Every projectile goes without its ending.
    virtual void ReleaseAll() = 0;
    // ReleaseAll, then the preloaded models go.
    virtual void Destroy() = 0;
    // A new copy of the model a thrower shows in its hand before it throws,
    // owned by the caller; null for kinds without one.
    virtual RwClump* CloneModel(RwInt32 type) = 0;
};

namespace projectileservices_detail
{
inline AmmoManager*& managerSlot()
{
    static AmmoManager* manager = nullptr;
    return manager;
}

struct AmmoManagerMaker
{
    AmmoManager* (*create)();
    void (*destroy)(AmmoManager* manager);
};

inline const AmmoManagerMaker*& makerSlot()
{
    static const AmmoManagerMaker* maker = nullptr;
    return maker;
}
} // namespace projectileservices_detail

using AmmoManagerMaker = projectileservices_detail::AmmoManagerMaker;

// Null outside the stages and in the home stage.
inline AmmoManager* GetAmmoManager()
{
    return projectileservices_detail::managerSlot();
}
inline void SetAmmoManager(AmmoManager* manager)
{
    projectileservices_detail::managerSlot() = manager;
}

// The objects subsystem installs its maker at start-up; tests install
// doubles. Without one, CreateAmmoManager answers null.
inline void SetAmmoManagerMaker(const AmmoManagerMaker* maker)
{
    projectileservices_detail::makerSlot() = maker;
}
inline AmmoManager* CreateAmmoManager()
{
    const AmmoManagerMaker* maker = projectileservices_detail::makerSlot();
    return maker != nullptr && maker->create != nullptr ? maker->create() : nullptr;
}
inline void DeleteAmmoManager(AmmoManager* manager)
{
    if (manager == nullptr) return;
    const AmmoManagerMaker* maker = projectileservices_detail::makerSlot();
    if (maker != nullptr && maker->destroy != nullptr)
        maker->destroy(manager);
    else
        delete manager;
}
