/*
 * Turns engine lights into Direct3D 8 device lights for whatever is drawn next, a world sector or
 * an atomic. A setup call first gathers the world's global lights, then the local lights found
 * through ties, and writes each usable one to the device under an index kept in the light's
 * extension. Those indices collect in one shared list, which the final enabling step compares with
 * the lights already on, so that step has to end every setup. Ambient lights take no index and are
 * summed into one colour. The lighting state has to be opened after the extension is registered.
 */
#include "engine/world/rpd3d8lights.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwmemory.h"
#include "engine/d3d8/rwd3d8cache.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpties.h"

#include <cstddef>
#include <cstring>

namespace
{
constexpr RwUInt32 lightingHint = 0x103050D;
constexpr RwInt32 freeIndexGrowth = 256;
constexpr RwInt32 setListGrowth = 8;
constexpr RwReal pi = 3.1415927f;
constexpr RwReal wideSpotMargin = 0.001f;

// A growable array of light indices.
struct IndexList
{
    RwInt32* entries = nullptr;
    RwInt32 count = 0;
    RwInt32 capacity = 0;
};

// Byte offset of the extension inside a light. While it is negative no light can get an index, so
// takeIndex returns -1 and both light setters give up.
RwInt32 extensionOffset = -1;
bool lightingOpen = false;
RwInt32 nextIndex = 0;
IndexList freeIndices;
// setList gathers the indices for the setup in progress; enabledList holds those the last enabling
// step left on. RwD3D8EnableLights swaps the two, so neither owns a fixed buffer.
IndexList setList;
IndexList enabledList;
RwUInt32 maxActiveLights = 0xFFFFFFFFu;
// Scratch lights refilled for each call. Fields a setter does not write keep their last value,
// which is why the point case below clears the direction and angles a spot light may have left.
D3DLIGHT8 localTemplate;
D3DLIGHT8 directionalTemplate;

// The sectors an atomic touches, from its ties.
RwAtomic* forAllSectorsOfAtomic(RwAtomic* atomic, RwWorldSectorCallBack callBack, void* data)
{
    RwLLLink* const end = rwLinkListGetTerminator(&atomic->sectorTies);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&atomic->sectorTies); link != end;)
    {
        // Read before the callback runs, so the callback may unlink this tie without breaking the
        // walk.
        RwLLLink* const next = link->next;
        const RwSectorTie* tie = rwLLLinkGetData(link, RwSectorTie, objectLink);
        if (tie->sector != nullptr && callBack(tie->sector, data) == nullptr) break;
        link = next;
    }
    return atomic;
}

constexpr RwD3D8LightTieFunctions defaultTieFunctions = {RwWorldSectorForAllLights,
                                                         forAllSectorsOfAtomic};
// Every walk over ties goes through this table, so replacing it redirects both sector and atomic
// setup.
RwD3D8LightTieFunctions tieFunctions = defaultTieFunctions;

RwD3D8LightExtension* extensionOf(RwLight* light)
{
    return reinterpret_cast<RwD3D8LightExtension*>(reinterpret_cast<char*>(light) +
                                                   extensionOffset);
}

void freeList(IndexList& list)
{
    if (list.entries != nullptr) RwFree(list.entries);
    // Back to null, 0 and 0, so the list can be freed again or appended to straight away.
    list = IndexList{};
}

// Adds `growth` entries of room, zero-filled; false when the memory is not
// there (the list stays as it was).
bool grow(IndexList& list, RwInt32 growth)
{
    const auto capacity = static_cast<std::size_t>(list.capacity + growth);
    const std::size_t bytes = capacity * sizeof(RwInt32);
    auto* entries = static_cast<RwInt32*>(list.entries == nullptr
                                              ? RwMalloc(bytes, lightingHint)
                                              : RwRealloc(list.entries, bytes, lightingHint));
    // A failed reallocation leaves the old block valid, and the list is not touched until after
    // this check.
    if (entries == nullptr) return false;
    std::memset(entries + list.capacity, 0, static_cast<std::size_t>(growth) * sizeof(RwInt32));
    list.entries = entries;
    list.capacity = static_cast<RwInt32>(capacity);
    return true;
}

bool append(IndexList& list, RwInt32 value, RwInt32 growth)
{
    // Room is added only when the list is full: with a growth of 8, the 1st and 9th entries
    // allocate and those between do not.
    if (list.count == list.capacity && !grow(list, growth)) return false;
    list.entries[list.count++] = value;
    return true;
}

bool contains(const IndexList& list, RwInt32 value)
{
    for (RwInt32 i = 0; i < list.count; ++i)
        if (list.entries[i] == value) return true;
    return false;
}

void* extensionConstruct(void* object, RwInt32 offset, RwInt32 /*size*/)
{
    auto* ext = reinterpret_cast<RwD3D8LightExtension*>(static_cast<char*>(object) + offset);
    // -1 means no device index yet; takeIndex gives one on first use, so a light that is never set
    // up uses none.
    ext->index = -1;
    ext->attenuation[0] = 1.0f;
    ext->attenuation[1] = 0.0f;
    // The quadratic term is divided by the squared radius later. With these defaults and a radius
    // of 10 it becomes 0.05, so at distance 10 the divisor is 1 + 0.05 * 100 = 6 and a sixth of
    // the light is left.
    ext->attenuation[2] = 5.0f;
    return object;
}

void* extensionDestruct(void* object, RwInt32 offset, RwInt32 /*size*/)
{
    const auto* ext =
        reinterpret_cast<const RwD3D8LightExtension*>(static_cast<char*>(object) + offset);
    // The device light stays as it is; its index goes to the next light that
    // needs one. Indices mean nothing once the lighting state has closed, and
    // an index that cannot be kept is simply never used again.
    if (ext->index >= 0 && lightingOpen) append(freeIndices, ext->index, freeIndexGrowth);
    return object;
}

void* extensionCopy(void* dst, const void* src, RwInt32 offset, RwInt32 /*size*/)
{
    // A copy is a new light: it takes its own index when first set up.
    const auto* from =
        reinterpret_cast<const RwD3D8LightExtension*>(static_cast<const char*>(src) + offset);
    auto* to = reinterpret_cast<RwD3D8LightExtension*>(static_cast<char*>(dst) + offset);
    to->index = -1;
    std::memcpy(to->attenuation, from->attenuation, sizeof to->attenuation);
    return dst;
}

// The light's index, taken on its first set-up; -1 without the extension.
RwInt32 takeIndex(RwLight* light)
{
    if (extensionOffset < 0) return -1;
    RwD3D8LightExtension* ext = extensionOf(light);
    if (ext->index < 0)
    {
        // Returned indices are reused, last one first, before the counter moves. With 0, 1 and 2
        // handed out and 1 returned, the next light gets 1 and nextIndex stays at 3.
        if (freeIndices.count > 0)
            ext->index = freeIndices.entries[--freeIndices.count];
        else
            ext->index = nextIndex++;
    }
    return ext->index;
}

// Lists an index for the next enabling step; a light that cannot be listed
// stays unlit this time.
bool listIndex(RwInt32 index)
{
    return append(setList, index, setListGrowth);
}

void resetAmbient()
{
    RwD3D8AmbientLight = {0.0f, 0.0f, 0.0f, 1.0f};
}

void addAmbient(const RwLight* light)
{
    RwD3D8AmbientLight.red += light->color.red;
    RwD3D8AmbientLight.green += light->color.green;
    RwD3D8AmbientLight.blue += light->color.blue;
}

void setAmbientState(RwInt32 any)
{
    // The device state only switches ambient between full white and black; the summed colour
    // itself stays in RwD3D8AmbientLight.
    RwD3D8SetRenderState(D3DRS_AMBIENT, any ? 0xFFFFFFFFu : 0u);
}

void initTemplate(D3DLIGHT8& light)
{
    std::memset(&light, 0, sizeof light);
    light.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
    light.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
    light.Ambient = {0.0f, 0.0f, 0.0f, 1.0f};
}

RwLight* sectorLightCallBack(RwLight* light, void* data)
{
    *static_cast<RwInt32*>(data) |= _rwD3D8WorldSectorTakeLocalLight(light);
    return light;
}

// State carried through both nested walks, sectors and then their lights. any starts with the
// result of the global lights and is only ever or-ed into.
struct AtomicLightWalk
{
    RwBoundingSphere sphere;
    RwInt32 any;
};

RwLight* atomicLightCallBack(RwLight* light, void* data)
{
    auto* walk = static_cast<AtomicLightWalk*>(data);
    walk->any |= _rwD3D8AtomicTakeLocalLight(light, &walk->sphere);
    return light;
}

RwWorldSector* atomicSectorCallBack(RwWorldSector* sector, void* data)
{
    // The same data pointer goes on to the light callback, which expects an AtomicLightWalk.
    // Returning the sector keeps the outer walk going, since a null would end it.
    tieFunctions.forAllLightsInSector(sector, atomicLightCallBack, data);
    return sector;
}
} // namespace

RwInt32 RwD3D8LightPluginAttach()
{
    extensionOffset = RwLightAddPlugin(sizeof(RwD3D8LightExtension), rwID_D3D8LIGHTEXTENSION,
                                       extensionConstruct, extensionDestruct, extensionCopy);
    return extensionOffset >= 0 ? 1 : 0;
}

RwD3D8LightExtension* RwD3D8LightGetExtension(RwLight* light)
{
    if (light == nullptr || extensionOffset < 0) return nullptr;
    return extensionOf(light);
}

RwBool RwD3D8LightingOpen()
{
    freeList(freeIndices);
    freeList(setList);
    freeList(enabledList);
    // The extension's place in lights is fixed for this engine by now.
    extensionOffset = RwLightGetPluginOffset(rwID_D3D8LIGHTEXTENSION);
    nextIndex = 0;
    const D3DCAPS8* caps = RwD3D8GetCaps();
    // A missing caps structure or a reported limit of 0 is taken as no limit, stored as the
    // largest unsigned value so that the comparison in RwD3D8EnableLights never cuts the list.
    maxActiveLights =
        caps != nullptr && caps->MaxActiveLights != 0 ? caps->MaxActiveLights : 0xFFFFFFFFu;
    resetAmbient();
    initTemplate(localTemplate);
    initTemplate(directionalTemplate);
    directionalTemplate.Type = D3DLIGHT_DIRECTIONAL;
    localTemplate.Falloff = 1.0f;
    lightingOpen = true;
    return 1;
}

void RwD3D8LightingClose()
{
    freeList(freeIndices);
    freeList(setList);
    freeList(enabledList);
    lightingOpen = false;
}

RwBool RwD3D8SetDirectionalLight(RwLight* light)
{
    // The index is taken before the frame is checked, so a light without a frame still keeps the
    // one it gets here.
    const RwInt32 index = takeIndex(light);
    RwFrame* frame = RwLightGetFrame(light);
    if (index < 0 || frame == nullptr) return 0;
    const RwMatrix* m = RwFrameGetWorldMatrix(frame);
    directionalTemplate.Diffuse.r = light->color.red;
    directionalTemplate.Diffuse.g = light->color.green;
    directionalTemplate.Diffuse.b = light->color.blue;
    directionalTemplate.Direction = {m->at.x, m->at.y, m->at.z};
    RwD3D8SetLight(index, &directionalTemplate);
    listIndex(index);
    return 1;
}

RwInt32 RwD3D8SetLocalLight(RwLight* light)
{
    const RwInt32 index = takeIndex(light);
    RwFrame* frame = RwLightGetFrame(light);
    if (index < 0 || frame == nullptr) return 0;
    const RwMatrix* m = RwFrameGetWorldMatrix(frame);
    const RwReal radius = light->radius;
    localTemplate.Diffuse.r = light->color.red;
    localTemplate.Diffuse.g = light->color.green;
    localTemplate.Diffuse.b = light->color.blue;
    localTemplate.Position = {m->pos.x, m->pos.y, m->pos.z};
    localTemplate.Range = radius;
    // Has to come before the attenuation terms, which divide by the radius. A light of radius 0 is
    // neither written to the device nor listed.
    if (radius == 0.0f) return 0;
    const RwD3D8LightExtension* ext = extensionOf(light);
    localTemplate.Attenuation0 = ext->attenuation[0];
    localTemplate.Attenuation1 = ext->attenuation[1] / radius;
    localTemplate.Attenuation2 = ext->attenuation[2] / (radius * radius);
    // The engine's cone angle runs from the axis to the edge, while the device's Theta and Phi
    // span the whole cone: 45 degrees here becomes 90.
    const RwReal cone = 2.0f * RwLightGetConeAngle(light);
    switch (RwLightGetType(light))
    {
        case rwLIGHTPOINT:
            localTemplate.Type = D3DLIGHT_POINT;
            localTemplate.Direction = {0.0f, 0.0f, 0.0f};
            localTemplate.Theta = 0.0f;
            localTemplate.Phi = 0.0f;
            break;
        case rwLIGHTSPOT:
            localTemplate.Type = D3DLIGHT_SPOT;
            localTemplate.Direction = {m->at.x, m->at.y, m->at.z};
            localTemplate.Phi = cone;
            // The device wants the inner cone strictly inside the outer one
            // when the cone is a half space or wider.
            localTemplate.Theta = cone >= pi ? cone - wideSpotMargin : cone;
            break;
        case rwLIGHTSPOTSOFT:
            localTemplate.Type = D3DLIGHT_SPOT;
            localTemplate.Direction = {m->at.x, m->at.y, m->at.z};
            localTemplate.Theta = 0.0f;
            localTemplate.Phi = cone;
            break;
        default:
            // Types that are not local leave the device and the list untouched.
            return 0;
    }
    RwD3D8SetLight(index, &localTemplate);
    // Reports 1 only when the light was listed, so callers do not count a light that will not be
    // switched on.
    return listIndex(index) ? 1 : 0;
}

RwInt32 RwD3D8SetGlobalLights(RwUInt8 lightFlagMask)
{
    resetAmbient();
    RwInt32 any = 0;
    RwWorld* world = RwEngineInstancePtr->curWorld;
    if (world != nullptr)
    {
        RwLLLink* const end = rwLinkListGetTerminator(&world->globalLights);
        for (RwLLLink* link = rwLinkListGetFirstLLLink(&world->globalLights); link != end;
             link = link->next)
        {
            RwLight* light = rwLLLinkGetData(link, RwLight, inWorldLink);
            if (!(RwLightGetFlags(light) & lightFlagMask)) continue;
            if (RwLightGetType(light) == rwLIGHTDIRECTIONAL)
                RwD3D8SetDirectionalLight(light);
            else
                addAmbient(light);
            any = 1;
        }
    }
    setAmbientState(any);
    return any;
}

RwInt32 _rwD3D8WorldSectorTakeLocalLight(RwLight* light)
{
    if (light == nullptr || !(RwLightGetFlags(light) & rwLIGHTLIGHTWORLD)) return 0;
    return RwD3D8SetLocalLight(light);
}

RwInt32 _rwD3D8AtomicTakeLocalLight(RwLight* light, const RwBoundingSphere* worldSphere)
{
    const RwUInt16 counter = RwEngineInstancePtr->lightFrame;
    // A light whose stamp equals the current counter was already seen in this walk. The caller
    // therefore has to advance the counter before each walk, or lights seen for the previous
    // atomic would be skipped.
    if (light == nullptr || light->lightFrame == counter ||
        !(RwLightGetFlags(light) & rwLIGHTLIGHTATOMICS))
        return 0;
    // Looked at once per callback, however many of the atomic's sectors it reaches.
    light->lightFrame = counter;
    RwFrame* frame = RwLightGetFrame(light);
    if (frame == nullptr) return 0;
    const RwV3d& p = RwFrameGetWorldMatrix(frame)->pos;
    const RwV3d& c = worldSphere->center;
    const RwReal dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
    const RwReal reach = light->radius + worldSphere->radius;
    // Compares squares to avoid a root, and spheres that merely touch do not count. With radii 5
    // and 2, a distance of 6 passes (36 < 49) and a distance of 7 does not (49 < 49).
    if (dx * dx + dy * dy + dz * dz < reach * reach) return RwD3D8SetLocalLight(light);
    return 0;
}

void RwD3D8WorldSectorSetupLights(RwWorldSector* sector)
{
    const RwWorld* world = RwEngineInstancePtr->curWorld;
    if (world == nullptr || !(world->flags & rwGEOMETRYLIGHT))
    {
        RwD3D8EnableLights(0);
        return;
    }
    // This also resets the ambient sum, so nothing carries over from the object set up before.
    RwInt32 any = RwD3D8SetGlobalLights(rwLIGHTLIGHTWORLD);
    ++RwEngineInstancePtr->lightFrame;
    // Every light tied to the sector reaches it: no range test.
    tieFunctions.forAllLightsInSector(sector, sectorLightCallBack, &any);
    RwD3D8EnableLights(any);
}

void RwD3D8AtomicSetupLights(RwAtomic* atomic)
{
    const RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    RwWorld* world = RwEngineInstancePtr->curWorld;
    if (geometry == nullptr || !(geometry->flags & rwGEOMETRYLIGHT) || world == nullptr)
    {
        RwD3D8EnableLights(0);
        return;
    }
    // Without normals only ambient lights can count: directional ones are skipped in the loop and
    // the walk over local lights is not made at all.
    const bool normals = (geometry->flags & rwGEOMETRYNORMALS) != 0;
    resetAmbient();
    RwInt32 any = 0;
    RwLLLink* const end = rwLinkListGetTerminator(&world->globalLights);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&world->globalLights); link != end;
         link = link->next)
    {
        RwLight* light = rwLLLinkGetData(link, RwLight, inWorldLink);
        if (!(RwLightGetFlags(light) & rwLIGHTLIGHTATOMICS)) continue;
        if (RwLightGetType(light) == rwLIGHTDIRECTIONAL)
        {
            // Directional light needs normals to shade anything.
            if (!normals) continue;
            RwD3D8SetDirectionalLight(light);
        }
        else
        {
            addAmbient(light);
        }
        any = 1;
    }
    setAmbientState(any);
    if (normals)
    {
        ++RwEngineInstancePtr->lightFrame;
        // The walk holds its own copy of the bounding sphere, so each light is tested against the
        // same one.
        AtomicLightWalk walk{*RwAtomicGetWorldBoundingSphere(atomic), any};
        tieFunctions.forAllSectorsOfAtomic(atomic, atomicSectorCallBack, &walk);
        any = walk.any;
    }
    RwD3D8EnableLights(any);
}

void RwD3D8EnableLights(RwInt32 any)
{
    if (any == 0)
    {
        // The list is emptied here too, or its indices would leak into the next setup. enabledList
        // stays as it is because the device lights are still on, merely unused while lighting is
        // off; the next enabling step compares against them.
        setList.count = 0;
        RwD3D8SetRenderState(D3DRS_LIGHTING, 0);
        return;
    }
    // Keeps the first entries, in the order they were listed: with a limit of 8 and 11 lights, the
    // last 3 are dropped. The cast back to signed cannot overflow, as the limit is below count
    // here.
    if (static_cast<RwUInt32>(setList.count) > maxActiveLights)
        setList.count = static_cast<RwInt32>(maxActiveLights);
    // Lights no longer wanted go off before new ones come on, so the number enabled does not pass
    // the device limit on the way.
    for (RwInt32 i = 0; i < enabledList.count; ++i)
        if (!contains(setList, enabledList.entries[i]))
            RwD3D8EnableLight(enabledList.entries[i], 0);
    // Reached when only ambient light applies: every device light has just been switched off, yet
    // lighting itself is still turned on below.
    if (setList.count == 0)
    {
        enabledList.count = 0;
    }
    else
    {
        for (RwInt32 i = 0; i < setList.count; ++i)
            RwD3D8EnableLight(setList.entries[i], 1);
        // Swapping the buffers records what is now on without copying entries or allocating. The
        // old enabled buffer becomes the next gathering list, and its stale count is cleared
        // below.
        const IndexList enabled = setList;
        setList = enabledList;
        enabledList = enabled;
    }
    setList.count = 0;
    RwD3D8SetRenderState(D3DRS_LIGHTING, 1);
}

void _rwD3D8LightingSetTieFunctions(const RwD3D8LightTieFunctions* functions)
{
    // The table is copied, so the caller need not keep its own; null brings the default walks
    // back.
    tieFunctions = functions != nullptr ? *functions : defaultTieFunctions;
}

RwUInt32 _rwD3D8LightingMaxActiveLights()
{
    return maxActiveLights;
}

RwInt32 _rwD3D8LightingNextIndex()
{
    return nextIndex;
}

RwInt32 _rwD3D8LightingFreeIndexCount()
{
    return freeIndices.count;
}

RwInt32 _rwD3D8LightingEnabledCount()
{
    return enabledList.count;
}

const RwInt32* _rwD3D8LightingEnabled()
{
    // Points into the live buffer, which the next enabling step may swap away and a later setup
    // overwrite. It is null while nothing has been allocated for the list.
    return enabledList.entries;
}
