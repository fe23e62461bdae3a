/*
 * Draws one flat textured quad on the ground beneath each registered caster. Load comes first: it
 * supplies the texture and the ray length and empties the slots, so earlier registrations are
 * lost. Registration then fills a free slot, and each frame Update casts a vertical ray per caster
 * and stores the hit point, the scale and the grounded flag that Render reads. Casters keep a
 * pointer to a position and not a copy, so that position must stay valid until the owner
 * unregisters or the slots are emptied.
 */
#include "src/effects/SimpleShadow.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworld.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/effects/BlendModePairs.h"
#include "src/effects/ShadowManager.h"
#include "src/framework/framework.h"
#include "src/services/collisionregistry.h"
#include "src/services/collisionshape.h"

#include <algorithm>

namespace effects
{

SimpleShadow::SimpleShadow()
{
    buildQuad();
}

SimpleShadow::~SimpleShadow()
{
    Release();
}

void SimpleShadow::buildQuad()
{
    // The square is one unit wide and centred on the origin, so the scale computed in Update is
    // directly the blob's width in world units.
    const RwV3d corners[4] = {
        {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {-0.5f, 0, -0.5f}};
    const RwReal uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i)
        // Opaque white: the texture alone shades the blob.
        quad_[i] = RwIm3DVertex{corners[i], {0, 1, 0}, 0xffffffffu, uv[i][0], uv[i][1]};
    // The two triangles share the edge between corners 1 and 2, so four vertices are enough.
    const RwImVertexIndex order[6] = {0, 1, 2, 2, 1, 3};
    std::copy(std::begin(order), std::end(order), indices_);
}

void SimpleShadow::Load(RwWorld* collisionWorld, RwCamera* camera)
{
    for (auto& c : casters_)
        c.reset();
    if (texture_ != nullptr) RwTextureDestroy(texture_);
    texture_ = ReadShadowTexture();
    raster_ = texture_ != nullptr ? RwTextureGetRaster(texture_) : nullptr;
    camera_ = camera;
    const RwBBox* box = collisionWorld != nullptr ? RwWorldGetBBox(collisionWorld) : nullptr;
    // Without a collision world the length is 0 and the ground ray shrinks to a point.
    rayLength_ = box != nullptr ? box->sup.y - box->inf.y : 0.0f;
    buildQuad();
}

// Answers the slot number plus one, so that 0 can mean refused. One owner can hold one slot only,
// and a null owner counts as an owner like any other.
RwInt32 SimpleShadow::add(std::unique_ptr<SimpleShadowCaster> caster)
{
    RwInt32 free = -1;
    for (RwInt32 i = 0; i < SlotCount; ++i)
    {
        // The scan goes on after a free slot is found, because the same owner may sit in a later
        // one.
        if (casters_[i] != nullptr && casters_[i]->owner == caster->owner) return 0;
        if (casters_[i] == nullptr && free < 0) free = i;
    }
    if (free < 0)
    {
        DebugPrintf("Too Many Simple Shadow, Register Denied!\n");
        return 0;
    }
    casters_[free] = std::move(caster);
    return free + 1;
}

RwInt32 SimpleShadow::RegisterModel(GameObject* owner, RwClump* clump)
{
    RwFrame* frame = clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
    if (frame == nullptr) return 0;
    auto c = std::make_unique<SimpleShadowCaster>();
    c->owner = owner;
    // This points into the frame's own world matrix, so the caster follows the model without
    // further calls; the frame must outlive the registration.
    c->position = &RwFrameGetWorldMatrix(frame)->pos;
    RwBBox box{{0, 0, 0}, {0, 0, 0}};
    RwClumpForAllAtomics(clump, AddAtomicSphereToBox, &box);
    // The blob is square, so the wider of the two horizontal extents sets it: 20 by 35 gives 35.
    c->size = std::max(box.sup.x - box.inf.x, box.sup.z - box.inf.z);
    c->rayStart = box.sup.y;
    return add(std::move(c));
}

RwInt32 SimpleShadow::Register(GameObject* owner, const RwV3d* position, RwReal radius,
                               RwInt32 raise)
{
    if (position == nullptr) return 0;
    auto c = std::make_unique<SimpleShadowCaster>();
    c->owner = owner;
    c->position = position;
    c->size = 2.0f * radius;
    // With radius 20 the blob is 40 wide and the ray starts 20 above the position, or 40 above it
    // when raise is set.
    c->rayStart = raise != 0 ? 2.0f * radius : radius;
    return add(std::move(c));
}

void SimpleShadow::Unregister(GameObject* owner)
{
    for (auto& c : casters_)
        if (c != nullptr && c->owner == owner) c.reset();
}

void SimpleShadow::Update()
{
    RwCamera* camera = camera_;
    if (camera == nullptr)
        if (Framework* fw = GetFramework()) camera = fw->GetCamera();
    CollisionRegistry* registry = GetCollisionRegistry();
    for (auto& slot : casters_)
    {
        if (slot == nullptr) continue;
        SimpleShadowCaster& c = *slot;
        const RwV3d at = *c.position;
        const RwV3d from{at.x, at.y + c.rayStart, at.z};
        // The length counts from the raised start: position height 100, start 20 and length 300
        // test from 120 down to -180.
        const RwV3d to{at.x, at.y + c.rayStart - rayLength_, at.z};
        if (registry == nullptr ||
            registry->LineTest(c.owner, &from, &to, CollisionMask::World | 0x40, nullptr) == 0)
        {
            c.grounded = 0;
            continue;
        }
        // The registry keeps the hit point as a member, so it is copied right after the test that
        // set it.
        const RwV3d hit = registry->hitPoint;
        const RwBoundingSphere sphere{hit, c.size / 2.0f};
        if (camera == nullptr || RwCameraTestSphere(camera, &sphere) == rwSPHEREOUTSIDE)
        {
            c.grounded = 0;
            continue;
        }
        c.grounded = 1;
        c.ground = hit;
        // Up to height 1 the blob has its full size, above 50 it is 10 wide, and between them the
        // width runs linearly. For size 40 at height 25 that is 30 * 25 * 0.02 + 10 = 25.
        const RwReal h = at.y - c.ground.y;
        RwReal s = c.size;
        if (h > 50.0f)
            s = 10.0f;
        else if (h >= 1.0f)
            s = (c.size - 10.0f) * (50.0f - h) * 0.02f + 10.0f;
        c.scale = {s, 1.0f, s};
        // The lift keeps the quad from lying in the same plane as the ground and flickering
        // against it. It comes after the height is measured, so it does not affect the scale.
        c.ground.y += 0.1f;
    }
}

void SimpleShadow::Render()
{
    SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetEffectRenderState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<std::intptr_t>(raster_));
    for (auto& slot : casters_)
    {
        if (slot == nullptr || slot->grounded == 0) continue;
        RwMatrix m;
        _rwMatrixSetIdentity(&m);
        RwMatrixTranslate(&m, &slot->ground, rwCOMBINEREPLACE);
        // Preconcat makes the scale act on the quad before the translation; the other way round
        // the ground position would be scaled too.
        RwMatrixScale(&m, &slot->scale, rwCOMBINEPRECONCAT);
        // RwIm3DEnd belongs only to a transform that succeeded, so both calls stay inside this
        // test.
        if (RwIm3DTransform(quad_, 4, &m, rwIM3D_VERTEXUV | rwIM3D_VERTEXXYZ) != nullptr)
        {
            RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices_, 6);
            RwIm3DEnd();
        }
    }
    SetEffectRenderState(rwRENDERSTATETEXTURERASTER, 0);
    SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}

void SimpleShadow::Release()
{
    if (texture_ != nullptr) RwTextureDestroy(texture_);
    texture_ = nullptr;
    raster_ = nullptr;
    for (auto& c : casters_)
        c.reset();
}

} // namespace effects
