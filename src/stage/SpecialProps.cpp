// The short-lived props the events make at a point, the dirt patches and the
// turret markers.
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/stage/SpecialObjects.h"

#include <algorithm>
#include <cmath>

namespace stage
{
using namespace specials;

// Sets up and runs props that mostly work on their own clone of the model they are given, made at
// set-up and destroyed in Release. Burst and Flash have no model and are only a timer around
// effects and a sound, while SetPieceAnimation drives the passed model itself. The falling, burst,
// flash and animation pieces return 1 from Update while they run and 0 once finished. The falling
// prop and the crater draw their clone in Render, whereas the patch and the marker hand theirs to
// the world.
void FallingProp::InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 objectId)
{
    clone = model != nullptr ? RwClumpClone(model) : nullptr;
    if (at != nullptr) position = *at;
    const RwV3d raised{position.x, position.y + 150.0f, position.z};
    PlaceClumpAt(clone, raised);
    id = objectId;
    kind = 1;
    subKind = 1;
    GetSpecialObjectOutlets().PlaySound(502, 0, &raised);
}

// Moves at 150 units per second from 150 above, so the fall takes about one second whatever the
// frame rate. Without a clone it ends at once.
RwInt32 FallingProp::Update(RwReal dt)
{
    if (clone == nullptr) return 0;
    RwFrame* frame = RwClumpGetFrame(clone);
    const RwV3d down{0, -150.0f * dt, 0};
    RwFrameTranslate(frame, &down, rwCOMBINEPOSTCONCAT);
    // `position` stays the landing point throughout; the moving height lives only in the clone's
    // frame. Landing exactly on the point still returns 1, and the next step below it ends the
    // prop.
    return RwFrameGetMatrix(frame)->pos.y >= position.y ? 1 : 0;
}

void FallingProp::Render()
{
    if (clone != nullptr) RwClumpRender(clone);
}

void FallingProp::Release()
{
    DestroyClump(clone);
    clone = nullptr;
}

void Burst::InitAt(RwClump*, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 objectId)
{
    // The effects and the sound all use this point, 4 units below the one requested.
    if (at != nullptr) position = {at->x, at->y - 4.0f, at->z};
    id = objectId;
    kind = 1;
    subKind = 2;
    timer = 1.5f;
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    const RwMatrix place = MatrixAt(position);
    out.PlayEffect(321, place);
    out.PlayEffect(322, place);
    out.PlaySound(508, 0, &position);
}

RwInt32 Burst::Update(RwReal dt)
{
    timer -= dt;
    return timer <= 0.0f ? 0 : 1;
}

void Crater::InitAt(RwClump* model, RwAnimation*, const RwV3d* at, RwInt32, RwInt32 objectId)
{
    clone = model != nullptr ? RwClumpClone(model) : nullptr;
    if (at != nullptr) PlaceClumpAt(clone, *at);
    id = objectId;
    kind = 1;
    subKind = 3;
    scale = 0.1f;
    growing = 1;
    GetSpecialObjectOutlets().Shake(1.0f, 1.0f);
}

RwInt32 Crater::Update(RwReal dt)
{
    if (growing == 0) return 1;
    if (scale < 1.0f)
    {
        // Grows by 2 per second and is capped at 1, so 0.1 to full size takes 0.45 s; with steps
        // of 0.1 s it goes 0.3, 0.5, 0.7, 0.9, 1.
        scale = std::fmin(scale + 2.0f * dt, 1.0f);
        if (clone != nullptr)
        {
            RwFrame* frame = RwClumpGetFrame(clone);
            RwMatrix* m = RwFrameGetMatrix(frame);
            // The rows still carry the last step's scale, so each is brought back to unit length
            // first; multiplying them directly would compound the scales.
            for (RwV3d* row : {&m->right, &m->up, &m->at})
            {
                RwV3d unit;
                RwV3dNormalize(&unit, row);
                *row = {unit.x * scale, unit.y * scale, unit.z * scale};
            }
            // The matrix was edited in place, so both it and its frame must be told of the change.
            RwMatrixMarkChanged(m);
            RwFrameMarkDirty(frame);
        }
    }
    if (scale >= 1.0f)
    {
        growing = 0;
        return 0;
    }
    return 1;
}

void Crater::Render()
{
    if (clone != nullptr) RwClumpRender(clone);
}

// Writes to the geometry and its materials, not to the atomic, so whatever shares them changes
// too. A factor of 0.5 gives 127.5, which rounds to alpha 128.
RwAtomic* Crater::SetAtomicAlpha(RwAtomic* atomic, RwReal factor)
{
    RwGeometry* geometry = atomic != nullptr ? RwAtomicGetGeometry(atomic) : nullptr;
    if (geometry == nullptr) return atomic;
    geometry->flags = 116;
    const RwReal f = std::clamp(factor, 0.0f, 1.0f);
    const auto alpha = static_cast<RwUInt8>(std::lround(f * 255.0f));
    for (RwInt32 i = 0; geometry->matList.materials != nullptr && i < geometry->matList.numMaterials;
         ++i)
        if (RwMaterial* m = geometry->matList.materials[i]) m->color.alpha = alpha;
    return atomic;
}

void Crater::Release()
{
    DestroyClump(clone);
    clone = nullptr;
}

void Flash::InitAt(RwClump*, RwAnimation*, const RwV3d*, RwInt32, RwInt32 objectId)
{
    id = objectId;
    timer = 2.65f;
    const RwV3d place{0, -20.0f, 0};
    GetSpecialObjectOutlets().PlayEffect(316, MatrixAt(place));
    GetSpecialObjectOutlets().PlaySound(508, 0, &place);
}

RwInt32 Flash::Update(RwReal dt)
{
    timer -= dt;
    return timer <= 0.0f ? 0 : 1;
}

void SetPieceAnimation::InitAt(RwClump* model, RwAnimation* animation, const RwV3d*, RwInt32,
                               RwInt32 objectId)
{
    timer = 1.0f;
    clump = model;
    hierarchy = StartAnimation(model, animation, false);
    id = objectId;
    const RwMatrix* world = ClumpWorldMatrix(model);
    GetSpecialObjectOutlets().PlaySound(19, 0, world != nullptr ? &world->pos : nullptr);
    GetSpecialObjectOutlets().Vibrate(1);
}

RwInt32 SetPieceAnimation::Update(RwReal dt)
{
    // The last step advances only by the time left, so the animation runs 1 s in total: with 0.01
    // s left and a step of 0.03 s it moves 0.01 s.
    if (timer - dt > 0.0f)
    {
        AdvanceAnimation(hierarchy, dt);
        timer -= dt;
        return 1;
    }
    AdvanceAnimation(hierarchy, timer);
    return 0;
}

void DirtPatch::InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix* matrix,
                           RwInt32, RwInt32)
{
    clone = model != nullptr ? RwClumpClone(model) : nullptr;
    // Without a matrix the clone is still added to the world, but `position` is not set here.
    if (matrix != nullptr)
    {
        PlaceClump(clone, *matrix);
        position = matrix->pos;
    }
    AddToWorld(clone);
    kind = 33;
}

void DirtPatch::Release()
{
    DestroyClump(clone);
    clone = nullptr;
}

void TurretMarker::InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix* matrix,
                              RwInt32 kindArgument, RwInt32 objectId)
{
    clone = model != nullptr ? RwClumpClone(model) : nullptr;
    AddToWorld(clone);
    if (matrix != nullptr) PlaceClump(clone, *matrix);
    kind = kindArgument;
    id = objectId;
    // Obtained from the clone, so it is valid only as long as the clone; Release clears both
    // together.
    placePointer = ClumpPositionRow(clone);
}

void TurretMarker::Release()
{
    DestroyClump(clone);
    clone = nullptr;
    placePointer = nullptr;
}
} // namespace stage
