/*
 * Flies the projectiles that have a model: each moves along a direction, sweeps a sphere over the
 * coming step and strikes what it finds. DishShot, CannonShot and StarShot start through
 * AimedShot::Fire and, like BoardShot, steer by m_mMatrix and copy it to the frame; ColourBall and
 * CorkShot keep their position in the frame itself. Spins and model corrections are applied to the
 * frame only, so they never bend the flight. An Init that gets no usable model returns 0, and an
 * Update returns 0 when the shot is over.
 */
#include "src/objects/StraightShots.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/plugins/morphtargets.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <algorithm>

namespace
{
const RwV3d kXAxis{1, 0, 0};
const RwV3d kYAxis{0, 1, 0};
const RwV3d kZAxis{0, 0, 1};

RwV3d Scaled(const RwV3d& v, RwReal s)
{
    return {v.x * s, v.y * s, v.z * s};
}

void AddTo(RwV3d& v, const RwV3d& d)
{
    v.x += d.x;
    v.y += d.y;
    v.z += d.z;
}

// The device lost its buffers while the game was away: every atomic shows
// its first morph target again.
RwAtomic* ResetMorph(RwAtomic* atomic, void*)
{
    // Each path returns the atomic, because a null would end the walk over the clump and leave the
    // remaining atomics as they were.
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry == nullptr) return atomic;
    if (RwGeometryAllocMorphKeys(geometry, 1) == nullptr) return atomic;
    // The single key starts and ends on target 0, so the shape stays the same at any time within
    // it.
    RwGeometrySetMorphKey(geometry, 0, 0, 0, 1.0f);
    RwAtomicSetMorphKey(atomic, 0);
    RwAtomicSetMorphTime(atomic, 0);
    return atomic;
}

bool Resumed()
{
    Framework* framework = GetFramework();
    return framework != nullptr && framework->resumeFlag != 0;
}

void TurnFrameAboutWorldY(RwFrame* frame, RwReal angle)
{
    // Concatenated in front of the frame's matrix, the turn is about the frame's own up axis and
    // leaves its position alone.
    RwFrameRotate(frame, &kYAxis, angle, rwCOMBINEPRECONCAT);
}
} // namespace

// AimedShot --------------------------------------------------------------------------------

bool AimedShot::Fire(RwInt32 handle, GameObject* owner, RwClump* model, const RwV3d& from,
                     const RwV3d& direction)
{
    // Must succeed before anything else is set: the lines below write to the frame it takes.
    if (!TakeFramedModel(handle, owner, model)) return false;
    MatrixFacing(&m_mMatrix, from, direction);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    m_fAge = 0;
    return true;
}

// DishShot ---------------------------------------------------------------------------------

RwInt32 DishShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                       std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    if (!Fire(handle, owner, clump, *a, *b)) return 0;
    m_nType = static_cast<RwInt32>(extra);
    return 1;
}

RwInt32 DishShot::Update(RwReal dt)
{
    // The plugin is asked for first, since the reset uses morph calls that need it to be attached.
    if (Resumed() && RwGeometryGetPluginOffset(rwID_MORPHPLUGIN) >= 0)
        RwClumpForAllAtomics(m_pClump, ResetMorph, nullptr);
    m_fAge += dt;
    if (m_fAge > 10.0f) return 0;

    if (m_nType == 604 || m_nType == 605)
    {
        // The two types mirror each other: each second they roll and turn by 5 degrees and drift
        // 10 units sideways, 604 with side 1 and 605 with side -1. Other types only tilt about
        // their right axis, by one degree a second. These rotations change m_mMatrix, so the
        // heading used below bends with them.
        const RwReal side = m_nType == 604 ? 1.0f : -1.0f;
        RwMatrixRotate(&m_mMatrix, &kZAxis, -5.0f * dt * side, rwCOMBINEPRECONCAT);
        RwMatrixRotate(&m_mMatrix, &kYAxis, 5.0f * dt * side, rwCOMBINEPRECONCAT);
        AddTo(m_mMatrix.pos, Scaled(m_mMatrix.right, 10.0f * dt * side));
    }
    else
        RwMatrixRotate(&m_mMatrix, &kXAxis, dt, rwCOMBINEPRECONCAT);

    RwV3d displacement = Scaled(m_mMatrix.at, 150.0f * dt);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwInt32 count = registry->QuerySphere(m_pOwner, &m_mMatrix.pos, &displacement, 3.0f,
                                                    CollisionMask::AllButCamera, 0, nullptr);
        // HitAndSlide gets the displacement itself, and the step below is taken with whatever it
        // leaves there. False ends the shot.
        if (count > 0 && !HitAndSlide(*registry, count, 603, FrameWorldPosition(m_pFrame),
                                      &m_mMatrix.pos, &displacement, 3.0f))
            return 0;
    }
    AddTo(m_mMatrix.pos, displacement);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    // The spin is an absolute angle put on a freshly set frame: 250 degrees at 0.1 s, about seven
    // turns a second. On m_mMatrix it would swing the heading round.
    TurnFrameAboutWorldY(m_pFrame, m_fAge * 2500.0f);
    return 1;
}

void DishShot::Kill()
{
    GetAmmoOutlets().PlaySound(408, GetPosition());
    GetAmmoOutlets().PlayEffect(145, &m_mMatrix);
    Release();
}

// CannonShot -------------------------------------------------------------------------------

RwInt32 CannonShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                         std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!Fire(handle, owner, clump, *a, *b)) return 0;
    m_effect.Play(129, &m_mMatrix, true);
    GetAmmoOutlets().PlaySound(401, GetPosition());
    return 1;
}

RwInt32 CannonShot::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 5.0f) return 0;
    RwV3d displacement = Scaled(m_mMatrix.at, 100.0f * dt);
    RwInt32 count = 0;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        count = registry->QuerySphere(m_pOwner, &m_mMatrix.pos, &displacement, 4.0f,
                                      CollisionMask::AllButCamera, 0, nullptr);
        // Held: the slide is asked, and the ball stays where it is.
        RwV3d slide = displacement;
        if (count > 0 &&
            !HitAndSlide(*registry, count, 606, &m_mMatrix.pos, &m_mMatrix.pos, &slide, 4.0f))
            return 0;
    }
    // Any hit holds the ball for this update, even when HitAndSlide lets it live; it moves again
    // once a query finds nothing.
    if (count == 0) AddTo(m_mMatrix.pos, displacement);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    m_effect.Follow(&m_mMatrix);
    return 1;
}

// Sound and effect are placed while the ball still has its model, which Release drops.
void CannonShot::Kill()
{
    GetAmmoOutlets().PlaySound(412, GetPosition());
    GetAmmoOutlets().PlayEffect(411, &m_mMatrix);
    Release();
}

void CannonShot::Release()
{
    NotifyHolder();
    m_effect.Stop();
    DropModel();
}

// BoardShot --------------------------------------------------------------------------------

RwInt32 BoardShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    // Checked before InitBase, so a refused shot leaves the object untouched.
    if (clump == nullptr) return 0;
    InitBase(handle, owner);
    m_pClump = clump;
    m_fAge = 0;
    // The axes are built by hand: b = (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0). The at
    // axis keeps the length of b, which therefore scales the flight speed.
    m_mMatrix.at = *b;
    RwV3dCrossProduct(&m_mMatrix.right, &kYAxis, &m_mMatrix.at);
    RwV3d up;
    RwV3dCrossProduct(&up, &m_mMatrix.at, &m_mMatrix.right);
    if (RwV3dLength(&up) > 0.0f) RwV3dNormalize(&up, &up);
    m_mMatrix.up = up;
    m_mMatrix.pos = *a;
    // The axes were written directly, so the matrix has to be told that its stored flags no longer
    // hold.
    RwMatrixMarkChanged(&m_mMatrix);
    return 1;
}

RwInt32 BoardShot::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 5.0f) return 0;
    // The board hangs at its start for 0.4 s without testing for hits. The 5 seconds include this
    // wait, which leaves about 4.6 s of flight.
    if (m_fAge <= 0.4f) return 1;
    const RwV3d displacement = Scaled(m_mMatrix.at, 350.0f * dt);
    bool stop = false;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwInt32 count = registry->QuerySphere(nullptr, &m_mMatrix.pos, &displacement, 15.0f,
                                                    CollisionMask::AllButCameraAndCharacters, 1,
                                                    nullptr);
        // Taken into a list because it is read twice: once to look for stage geometry, once to
        // send the hit. Only geometry stops the board; it passes through everything else it
        // strikes, and the objects hit in the last step still get their message.
        const std::vector<GameObject*> hits = TakeHits(*registry, count);
        for (GameObject* hit : hits)
            if (hit->GetObjectType() == ObjectType::WorldHit) stop = true;
        SendToAll(hits, Message::Hit, 611, this, &m_mMatrix.pos);
    }
    AddTo(m_mMatrix.pos, displacement);
    return stop ? 0 : 1;
}

void BoardShot::Render()
{
    RwFrame* frame = ClumpFrame(m_pClump);
    if (frame == nullptr) return;
    // Set anew on each draw, so the two quarter turns do not add up. They fit the model to the
    // flight axes and their order matters, as rotations do not commute.
    SetFrameMatrix(frame, &m_mMatrix);
    RwFrameRotate(frame, &kXAxis, 90.0f, rwCOMBINEPRECONCAT);
    RwFrameRotate(frame, &kZAxis, -90.0f, rwCOMBINEPRECONCAT);
    RwClumpRender(m_pClump);
}

// StarShot ---------------------------------------------------------------------------------

RwInt32 StarShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                       std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!Fire(handle, owner, clump, *a, *b)) return 0;
    m_nStuck = 0;
    GetAmmoOutlets().PlaySound(400, GetPosition());
    return 1;
}

RwInt32 StarShot::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 10.0f) return 0;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (!m_nStuck)
    {
        const RwV3d displacement = Scaled(m_mMatrix.at, 150.0f * dt);
        if (registry != nullptr)
        {
            const RwInt32 count = registry->QuerySphere(nullptr, &m_mMatrix.pos, &displacement, 3.0f,
                                                        CollisionMask::AllButCamera, 0, nullptr);
            // Just thrown, it passes what stands at the thrower's hand.
            if (count > 0 && m_fAge > 0.2f)
            {
                SendToAll(TakeHits(*registry, count), Message::Hit, 615, this, &m_mMatrix.pos);
                // Setting the age to 9.5 leaves a stuck star half a second before the 10 second
                // limit, whether it struck at 1 s or at 9.9 s. The step below is still taken, so
                // it comes to rest a little further on.
                m_nStuck = 1;
                m_fAge = 9.5f;
            }
        }
        AddTo(m_mMatrix.pos, displacement);
    }
    else
        HitAllAround(nullptr, &m_mMatrix.pos, 3.0f, 16383, 615, &m_mMatrix.pos);
    return 1;
}

void StarShot::Render()
{
    if (m_pFrame == nullptr) return;
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    // Once stuck, the star is drawn in its plain flight attitude, without the spin.
    if (!m_nStuck) TurnFrameAboutWorldY(m_pFrame, m_fAge * 2500.0f);
    RwClumpRender(m_pClump);
}

// ColourBall -------------------------------------------------------------------------------

RwInt32 ColourBall::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                         std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    // Replaces whatever transform the model's frame still carried, so the ball starts exactly at
    // a.
    RwFrameTranslate(m_pFrame, a, rwCOMBINEREPLACE);
    m_vDirection = *b;
    // The caster is registered by the position pointer, and Release has to hand back the same one.
    GetAmmoOutlets().AddShadowCaster(GetPosition(), 3.0f, 0, 1, nullptr);
    return 1;
}

RwInt32 ColourBall::Update(RwReal dt)
{
    const RwV3d displacement = Scaled(m_vDirection, 200.0f * dt);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwInt32 count = registry->QuerySphere(nullptr, GetPosition(), &displacement, 3.0f,
                                                    CollisionMask::AllButCamera, 0, nullptr);
        if (count > 0)
        {
            // Only the first one is struck; a held ball flies on through.
            SendToAll(TakeHits(*registry, 1), Message::Hit, 631, this, GetPosition());
            if (m_pHolder == nullptr) return 0;
        }
    }
    // Concatenated after the frame's matrix, so the step is along the world axes, however the
    // model is turned.
    RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
    const RwReal height = GetPosition()->y;
    // The ball has no age limit: leaving the heights 0 to 300, both included, ends it when no hit
    // does.
    return height > 300.0f || height < 0.0f ? 0 : 1;
}

void ColourBall::Kill()
{
    // The matrix belongs to the frame, so it is used up before Release lets the model go.
    const RwMatrix* matrix = RwFrameGetWorldMatrix(m_pFrame);
    GetAmmoOutlets().PlayEffect(411, matrix);
    GetAmmoOutlets().PlayEffect(411, matrix);
    GetAmmoOutlets().PlaySound(412, GetPosition());
    Release();
}

void ColourBall::Release()
{
    NotifyHolder();
    if (m_pClump == nullptr) return;
    // Has to come before DropModel, while the position under which the caster was registered still
    // belongs to the ball.
    GetAmmoOutlets().RemoveShadowCaster(GetPosition());
    DropModel();
}

// CorkShot ---------------------------------------------------------------------------------

RwInt32 CorkShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                       std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    RwFrameTranslate(m_pFrame, a, rwCOMBINEREPLACE);
    // Tips the throw slightly down: b = (0, 0, 1) becomes about (0, -0.0995, 0.995). The length is
    // tested after the lowering, since that can itself cancel a short b.
    RwV3d direction{b->x, b->y - 0.1f, b->z};
    if (RwV3dLength(&direction) > 0.0f)
        RwV3dNormalize(&direction, &direction);
    else
        direction = kZAxis;
    SetFrameDirection(m_pFrame, &direction);
    m_vScale = {1, 1, 1};
    m_fAge = 0;
    return 1;
}

RwInt32 CorkShot::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 5.0f) return 0;
    const RwMatrix* world = RwFrameGetWorldMatrix(m_pFrame);
    // The at axis carries the cork's scale, so it flies faster as it grows
    // and its hit sphere runs further ahead of it.
    RwV3d displacement = Scaled(world->at, 150.0f * dt);
    RwV3d centre = world->pos;
    // The axis is as long as the scale and is multiplied by half the scale again, so the centre
    // lies 0.5 units ahead at scale 1 and 8 units ahead at scale 4.
    AddTo(centre, Scaled(world->at, m_vScale.x * 0.5f));
    RwInt32 count = 0;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry != nullptr)
        count = registry->QuerySphere(nullptr, &centre, &displacement, 4.0f,
                                      CollisionMask::AllButCamera, 0, nullptr);
    // During the first 0.1 s hits are ignored and the cork flies on, which lets it clear whatever
    // stands at its start. Later, a step that hits is left to HitAndSlide and the frame is not
    // translated here.
    if (count > 0 && m_fAge > 0.1f)
    {
        if (!HitAndSlide(*registry, count, 632, GetPosition(), GetPosition(), &displacement, 4.0f))
            return 0;
    }
    else
        RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);

    if (m_vScale.x < 4.0f)
    {
        // Grows by 40 a second and is capped at 4, so full size is reached after 0.075 s. At 60
        // updates a second the scale runs 1.67, 2.33, 3, 3.67, 4.
        const RwReal s = std::min(m_vScale.x + 40.0f * dt, 4.0f);
        m_vScale = {s, s, s};
    }
    // Takes the previous scale out of the axes before the new one goes in. Without it the scales
    // would multiply from update to update, and the speed, which is read from the at axis, would
    // run away with them.
    RwFrameOrthonormalize(m_pFrame);
    RwFrameScale(m_pFrame, &m_vScale, rwCOMBINEPRECONCAT);
    return 1;
}
