/*
 * Draws any number of light cones with just one model per kind, by rewriting that model's frame
 * matrix and material colour before each draw. Add stores only a pointer to the owner's matrix and
 * Render reads it afresh, so the matrix must stay alive until Remove or Release. Render changes
 * shared render state and puts it back after each cone. The manager owns the cone models,
 * including those passed in, and Release destroys them.
 */
#include "src/stage/SpotlightManager.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/effects/BlendModePairs.h"
#include "src/effects/StageLightSet.h"
#include "src/framework/VPKlib.h"

#include <algorithm>
#include <cstdio>

namespace stage
{
namespace
{
void setLightMode(std::int32_t mode)
{
    if (StageLightSet* set = GetStageLightSet()) set->SetMode(mode);
}

constexpr RwColorRGBA kGlow{150, 150, 120, 120};
// The shade pass multiplies the source colour by zero, so only the alpha matters: at 50 of 255
// about 80 percent of the background remains, before any texture alpha.
constexpr RwColorRGBA kShade{50, 50, 200, 50};
constexpr std::intptr_t kCullBack = 2;  // the engine's default
constexpr std::intptr_t kCullFront = 3; // inner faces drawn
} // namespace

// Returning the atomic keeps the walk going. Without a geometry or material the output is left as
// it was, so it must start as null.
RwAtomic* SpotlightManager::FindMaterial(RwAtomic* atomic, void* material)
{
    const RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry != nullptr && geometry->matList.numMaterials > 0)
        *static_cast<RwMaterial**>(material) = RwMaterialListGetMaterial(&geometry->matList, 0);
    return atomic;
}

SpotlightManager::SpotlightManager(RwCamera* mainCamera) : camera(mainCamera)
{
    for (RwInt32 kind = 0; kind < kindCount; ++kind)
    {
        char name[64];
        std::snprintf(name, sizeof name, "models\\object\\spotlight\\%02d.dff",
                      static_cast<int>(kind));
        cones[kind] = VpkReader::Instance().ReadClump(name);
    }
    findMaterials();
}

SpotlightManager::SpotlightManager(RwCamera* mainCamera, RwClump* cone0, RwClump* cone1)
    : camera(mainCamera), cones{cone0, cone1}
{
    findMaterials();
}

void SpotlightManager::findMaterials()
{
    for (RwInt32 kind = 0; kind < kindCount; ++kind)
        if (cones[kind] != nullptr)
            RwClumpForAllAtomics(cones[kind], FindMaterial, &materials[kind]);
}

SpotlightManager::~SpotlightManager()
{
    Release();
}

// Duplicates are kept: a matrix added twice is drawn twice and needs two calls of Remove.
void SpotlightManager::Add(const RwMatrix* target, RwInt32 kind)
{
    if (kind < 0 || kind >= kindCount) return;
    entries.push_back({target, kind});
}

void SpotlightManager::Remove(const RwMatrix* target)
{
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.matrix == target; });
    if (found != entries.end()) entries.erase(found);
}

void SpotlightManager::Update(RwReal dt)
{
    (void)dt;
}

void SpotlightManager::Render()
{
    for (const Entry& entry : entries)
    {
        RwClump* cone = cones[entry.kind];
        RwMaterial* material = materials[entry.kind];
        RwFrame* frame = cone != nullptr ? RwClumpGetFrame(cone) : nullptr;
        if (frame == nullptr || material == nullptr || entry.matrix == nullptr) continue;
        const RwReal d = coneLength[entry.kind];
        const RwMatrix& m = *entry.matrix;
        // The sphere's centre lies d along the axis with radius d, so it starts at the light
        // itself: for kind 1 it spans 0 to 86.
        const RwBoundingSphere sphere{
            {m.pos.x + d * m.at.x, m.pos.y + d * m.at.y, m.pos.z + d * m.at.z}, d};
        if (camera == nullptr || RwCameraTestSphere(camera, &sphere) == rwSPHEREOUTSIDE) continue;
        RwMatrix* coneMatrix = RwFrameGetMatrix(frame);
        *coneMatrix = m;
        // The copied type bits describe the owner's matrix; clearing them makes the engine treat
        // this one as general.
        coneMatrix->flags &= ~rwMATRIXTYPEMASK;
        RwFrameMarkDirty(frame);

        RwMaterialSetColor(material, &kGlow);
        setLightMode(1);
        // Without depth writes the glow cannot hide the shade pass or later geometry.
        SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 0);
        SetEffectRenderState(rwRENDERSTATEDESTBLEND, kBlendOne);
        SetEffectRenderState(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
        RwClumpRender(cone);

        RwMaterialSetColor(material, &kShade);
        SetEffectRenderState(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
        SetEffectRenderState(rwRENDERSTATESRCBLEND, kBlendZero);
        SetEffectRenderState(rwRENDERSTATECULLMODE, kCullFront);
        RwClumpRender(cone);

        SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 1);
        // The glow pass does not set the cull mode itself, so the next cone relies on this reset.
        SetEffectRenderState(rwRENDERSTATECULLMODE, kCullBack);
        SetDefaultBlendMode();
        setLightMode(0);
    }
}

void SpotlightManager::Release()
{
    entries.clear();
    for (RwInt32 kind = 0; kind < kindCount; ++kind)
    {
        if (cones[kind] != nullptr) RwClumpDestroy(cones[kind]);
        cones[kind] = nullptr;
        // Materials belong to the cones' geometry and are only forgotten here. With both pointers
        // null, Render skips later entries.
        materials[kind] = nullptr;
    }
}
} // namespace stage
