// Lighting of world sectors and atomics on the device: before an object is
// drawn, the engine lights that reach it become device lights. Ambient lights
// are summed into the driver's ambient colour, directional lights become
// directional device lights, point and spot lights become point and spot
// device lights with a range and attenuation. Every engine light keeps one
// device light index for its whole life; each draw enables exactly the lights
// it set up, within the device's limit of active lights.
#pragma once

#include "engine/core/rwtypes.h"
#include "engine/world/rpclump.h"
#include "engine/world/rplight.h"
#include "engine/world/rpworld.h"

// The device's part of every light (light plugin 0x505).
constexpr RwUInt32 rwID_D3D8LIGHTEXTENSION = 0x505;
struct RwD3D8LightExtension
{
    RwInt32 index;         // device light index; -1 until the light is first set up
    RwReal attenuation[3]; // constant, linear and quadratic, before scaling by the radius
};

// Attaches the extension to lights; 1 on success.
RwInt32 RwD3D8LightPluginAttach();
// The extension of a light, or null when it is not attached.
RwD3D8LightExtension* RwD3D8LightGetExtension(RwLight* light);

// The lighting state, from the atomic pipeline's creation to its destruction.
RwBool RwD3D8LightingOpen();
void RwD3D8LightingClose();

// The lighting callbacks of the world-sector and atomic pipelines.
void RwD3D8WorldSectorSetupLights(RwWorldSector* sector);
void RwD3D8AtomicSetupLights(RwAtomic* atomic);

// Steps of the callbacks. Global lights of the current world whose flags share
// a bit with the mask: directional ones become device lights, the others are
// summed into the ambient colour; nonzero when any light was found.
RwInt32 RwD3D8SetGlobalLights(RwUInt8 lightFlagMask);
RwBool RwD3D8SetDirectionalLight(RwLight* light);
// 1 when the light was set on the device and listed for enabling; 0 for a
// radius of 0 or a type that is not local.
RwInt32 RwD3D8SetLocalLight(RwLight* light);
// Enables the lights set up since the last call (at most the device's limit)
// and disables the others that call enabled; with any 0, lighting goes off.
void RwD3D8EnableLights(RwInt32 any);

// One local light reaching a sector or an atomic, as the tie walks find them;
// nonzero when it was set up. The sector takes every light that lights world
// sectors. The atomic takes each light that lights atomics once per callback,
// when it comes within reach of the atomic's world bounding sphere.
RwInt32 _rwD3D8WorldSectorTakeLocalLight(RwLight* light);
RwInt32 _rwD3D8AtomicTakeLocalLight(RwLight* light, const RwBoundingSphere* worldSphere);

// The walks over the world-object ties that find the local lights: the lights
// tied to a sector, and the sectors tied to an atomic. The ties' own walks
// unless replaced (tests make up ties this way).
struct RwD3D8LightTieFunctions
{
    // Every light tied to the sector; a callback returning null stops the walk.
    RwWorldSector* (*forAllLightsInSector)(RwWorldSector* sector, RwLightCallBack callBack,
                                           void* data);
    // Every sector tied to the atomic; a callback returning null stops the walk.
    RwAtomic* (*forAllSectorsOfAtomic)(RwAtomic* atomic, RwWorldSectorCallBack callBack,
                                       void* data);
};
// Copies the functions; 0 goes back to the ties' walks.
void _rwD3D8LightingSetTieFunctions(const RwD3D8LightTieFunctions* functions);

// Inspection, for tests: the device's limit of active lights as read at open,
// the next never-used index, the indices given back, and the indices the last
// enabling step enabled.
RwUInt32 _rwD3D8LightingMaxActiveLights();
RwInt32 _rwD3D8LightingNextIndex();
RwInt32 _rwD3D8LightingFreeIndexCount();
RwInt32 _rwD3D8LightingEnabledCount();
const RwInt32* _rwD3D8LightingEnabled();
