// What the player, the partners, the enemies, the objects and the bosses use
// of the stage-wide visuals: the projected shadows and the blob shadows they
// cast, and the material colour animations they play on their models. The
// stage makes the concrete managers (src/effects) and installs them while a
// stage runs; outside a stage the accessors (effectservices.h) answer null
// and callers go on without shadows or colour changes.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/effectservices.h"

struct RwClump;
struct MaterialAnimPlayer;
class GameObject;

// Shadows projected onto the stage's receivers, nearest to the camera first.
class ShadowManager
{
public:
    virtual ~ShadowManager() = default;
    // One caster per position pointer, which the caster keeps moving; a
    // second caster for the same pointer and casters beyond the capacity are
    // ignored. With viewTest the caster is tested against the view and keeps
    // its last ground point over gaps; with farCut it is not drawn 500 units
    // or more from the camera. While *exclusion (when given) is nonzero the
    // shadow falls on the world only.
    virtual void AddCaster(const RwV3d* position, RwReal radius, RwInt32 viewTest, RwInt32 farCut,
                           const RwInt32* exclusion) = 0;
    virtual void RemoveCaster(const RwV3d* position) = 0;
};

// Textured blobs under at most ten casters, shrinking with their height.
class SimpleShadow
{
public:
    virtual ~SimpleShadow() = default;
    // The slot number 1 to 10, or 0 when the owner already has one or every
    // slot is taken.
    virtual RwInt32 Register(GameObject* owner, const RwV3d* position, RwReal radius,
                             RwInt32 raise) = 0;
    // Sized by the clump's atomics, following the clump's frame.
    virtual RwInt32 RegisterModel(GameObject* owner, RwClump* clump) = 0;
    virtual void Unregister(GameObject* owner) = 0;
};

// Colour animations of the stage's "MA" list, played on any clump.
class MaterialAnimManager
{
public:
    virtual ~MaterialAnimManager() = default;
    // Plays animation `index` on the clump, repeating with loop, ending by
    // itself after stopTime seconds (0: no limit). Null when a player already
    // holds the clump or the index names no animation.
    virtual MaterialAnimPlayer* Start(RwClump* clump, RwUInt16 index, RwUInt8 loop,
                                      RwReal stopTime) = 0;
    // Ends every player of the clump; its model draws with its own colours.
    virtual void Stop(RwClump* clump) = 0;
};
