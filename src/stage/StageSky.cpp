/*
 * Keeps up to three clumps placed under the camera and draws them as a backdrop. Both constructors
 * end in adopt, which replaces the render callback of the clumps' atomics, so a plain
 * RwClumpRender passes through RenderAtomic. Update copies the camera position it finds, so a
 * camera moved afterwards leaves the sky behind until the next call. The destructor frees nothing,
 * so the owner calls Release.
 */
#include "src/stage/StageSky.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "src/effects/BlendModePairs.h"
#include "src/effects/StageLightSet.h"
#include "src/framework/VPKlib.h"

#include <cstdio>

namespace
{
// The render callback the sky's atomics had before they were hooked: the
// engine's default. One sky exists at a time.
StageSky::AtomicRender g_defaultRender = nullptr;

void setLightMode(std::int32_t mode)
{
    if (StageLightSet* set = GetStageLightSet()) set->SetMode(mode);
}

RwClump* readModel(RwInt32 stageNumber, const char* part)
{
    char name[64];
    std::snprintf(name, sizeof name, "models\\world\\s%02d_%s.dff", static_cast<int>(stageNumber),
                  part);
    return VpkReader::Instance().ReadClump(name);
}
} // namespace

StageSky::StageSky(RwCamera* mainCamera, RwInt32 stageNumber)
{
    char path[64];
    std::snprintf(path, sizeof path, "models\\world\\s%02d\\", static_cast<int>(stageNumber));
    RwImageSetSearchPath(path);
    // One statement each: the three are the next objects of the stream, in
    // this order.
    RwClump* skyModel = readModel(stageNumber, "sky");
    RwClump* cloudModel = readModel(stageNumber, "cloud");
    RwClump* sunModel = readModel(stageNumber, "sun");
    adopt(mainCamera, skyModel, cloudModel, sunModel);
}

StageSky::StageSky(RwCamera* mainCamera, RwClump* skyModel, RwClump* cloudModel, RwClump* sunModel)
{
    adopt(mainCamera, skyModel, cloudModel, sunModel);
}

void StageSky::adopt(RwCamera* mainCamera, RwClump* skyModel, RwClump* cloudModel,
                     RwClump* sunModel)
{
    cameraFrame = mainCamera != nullptr ? RwCameraGetFrame(mainCamera) : nullptr;
    sky = skyModel;
    cloud = cloudModel;
    sun = sunModel;
    for (RwClump* clump : {sky, cloud, sun})
        if (clump != nullptr) RwClumpForAllAtomics(clump, hookAtomic, this);
}

RwAtomic* StageSky::hookAtomic(RwAtomic* atomic, void* data)
{
    auto* self = static_cast<StageSky*>(data);
    // The first hooked atomic's callback stands for those of all the others. It goes into a global
    // as well because the engine calls RenderAtomic with the atomic alone, which gives no way back
    // to the sky object.
    if (self->savedRender == nullptr)
    {
        self->savedRender = RwAtomicGetRenderCallBack(atomic);
        g_defaultRender = self->savedRender;
    }
    RwAtomicSetRenderCallBack(atomic, RenderAtomic);
    return atomic;
}

RwAtomic* StageSky::RenderAtomic(RwAtomic* atomic)
{
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    SetEffectRenderState(rwRENDERSTATEZTESTENABLE, 0);
    setLightMode(1);
    // The comparison stops endless recursion should the saved callback be RenderAtomic itself, as
    // when the first atomic was already hooked.
    if (g_defaultRender != nullptr && g_defaultRender != RenderAtomic) g_defaultRender(atomic);
    setLightMode(0);
    SetEffectRenderState(rwRENDERSTATEZTESTENABLE, 1);
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 1);
    return atomic;
}

void StageSky::follow(RwClump* clump, RwReal turn)
{
    if (clump == nullptr) return;
    RwFrame* frame = RwClumpGetFrame(clump);
    if (frame == nullptr) return;
    RwMatrix* matrix = RwFrameGetMatrix(frame);
    if (cameraFrame != nullptr) matrix->pos = RwFrameGetWorldMatrix(cameraFrame)->pos;
    // With a camera the position has just been set afresh, so the drop does not add up over the
    // frames: a camera at height 150 puts the model at 50.
    const RwV3d down{0.0f, -drop, 0.0f};
    RwFrameTranslate(frame, &down, rwCOMBINEPOSTCONCAT);
    if (turn != 0.0f)
    {
        const RwV3d zAxis{0.0f, 0.0f, 1.0f};
        // Combining before the present matrix turns the model about its own axis and leaves its
        // position alone. The turns pile up in the matrix, so it is orthonormalized to keep
        // rounding from skewing it.
        RwFrameRotate(frame, &zAxis, turn, rwCOMBINEPRECONCAT);
        RwFrameOrthonormalize(frame);
    }
    matrix->flags &= ~rwMATRIXTYPEMASK;
    RwFrameMarkDirty(frame);
}

void StageSky::Update(RwReal dt)
{
    follow(sky, dt * skyTurn);
    follow(cloud, dt * cloudTurn);
    follow(sun, 0.0f);
}

void StageSky::Render()
{
    // With the depth test off, draw order alone decides what covers what: the clouds over the
    // dome, the sun over both.
    for (RwClump* clump : {sky, cloud, sun})
        if (clump != nullptr) RwClumpRender(clump);
}

void StageSky::Release()
{
    for (RwClump** clump : {&sky, &cloud, &sun})
    {
        if (*clump != nullptr) RwClumpDestroy(*clump);
        *clump = nullptr;
    }
}
