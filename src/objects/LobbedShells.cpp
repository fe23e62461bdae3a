/*
 * Flies projectiles along a ballistic arc and lets each act where the arc meets something. An Init
 * takes its model copy through Launch, which resets the arc, and only then starts the arc with its
 * speeds. Update turns the frame time into a displacement with StepArc, tests it against the
 * collision registry before moving the model, and returns 1 to go on or 0 when the flight is over.
 * A Kill plays the closing effects and ends in Release, which gives up the model, so whatever
 * needs the position comes first.
 */
#include "src/objects/LobbedShells.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
const RwV3d kWorldUp{0, 1, 0};

// A lob that lands on the target after one second when nothing is in the
// way.
void StartOneSecondLob(JumpArc& arc, const RwV3d& from, const RwV3d& to)
{
    // The 150 makes up for what the arc falls in that second: a target 20 higher and 80 away gives
    // 170 upward and 80 forward.
    arc.Start(to.y - from.y + 150.0f, HorizontalDistance(from, to));
}

// A lob that comes down just above the target in 0.6 seconds.
void StartDropOnto(JumpArc& arc, const RwV3d& from, const RwV3d& to)
{
    const RwV3d above{to.x, to.y + 10.0f, to.z};
    arc.StartToPoint(&from, &above, 0.6f);
}
} // namespace

// LobbedAmmo -------------------------------------------------------------------------------

bool LobbedAmmo::Launch(RwInt32 handle, GameObject* owner, RwClump* model, const RwV3d& from,
                        const RwV3d& direction)
{
    if (!TakeFramedModel(handle, owner, model)) return false;
    RwMatrix m{};
    MatrixFacing(&m, from, direction);
    SetFrameMatrix(m_pFrame, &m);
    // Callers start the arc after Launch returns; this reset would wipe speeds set earlier.
    m_arc = JumpArc();
    return true;
}

bool LobbedAmmo::LaunchToward(RwInt32 handle, GameObject* owner, RwClump* model,
                              const RwV3d& start, const RwV3d& target)
{
    m_vDirection = HorizontalDirection(start, target);
    return Launch(handle, owner, model, start, m_vDirection);
}

// Advances the arc by dt but does not move the frame, so an Update calls it once and applies the
// result after its collision test.
RwV3d LobbedAmmo::StepArc(const RwV3d& direction, RwReal dt)
{
    RwV3d displacement{0, 0, 0};
    m_arc.Step(&direction, &kWorldUp, dt, &displacement);
    return displacement;
}

// PineappleShell ---------------------------------------------------------------------------

RwInt32 PineappleShell::Init(RwInt32 handle, GameObject* owner, RwClump* clump,
                             AnimController* clips, std::intptr_t extra, const RwV3d* a,
                             const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!Launch(handle, owner, clump, *a, *b)) return 0;
    m_vLaunch = *a;
    const RwReal horizontal = std::sqrt(b->x * b->x + b->z * b->z);
    // Here b is a direction, not a target: (0.6, 0.8, 0) flies along (1, 0, 0) with 280 upward and
    // 210 forward. Straight up there is no horizontal part, so a fixed direction avoids dividing
    // by zero and the forward speed is 0.
    m_vDirection = horizontal > 0.0f ? RwV3d{b->x / horizontal, 0, b->z / horizontal} : RwV3d{0, 0, 1};
    m_arc.Start(b->y * 350.0f, horizontal * 350.0f);

    FrameSearch search;
    std::strncpy(search.name, CentreFrameName, sizeof search.name - 1);
    FindFrameByName(m_pFrame, &search);
    // A model without the named frame lets the effect follow the shell's own frame.
    m_pCentre = search.found != nullptr ? search.found : m_pFrame;
    m_effect.Play(519, RwFrameGetWorldMatrix(m_pCentre), false);
    GetAmmoOutlets().PlayEffect(522, RwFrameGetWorldMatrix(m_pFrame));
    return 1;
}

RwInt32 PineappleShell::Update(RwReal dt)
{
    RwV3d displacement = StepArc(m_vDirection, dt);
    if (GetPosition()->y < 0.0f) return 0;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwInt32 count = registry->QuerySphere(m_pOwner, GetPosition(), &displacement, 5.0f,
                                                    CollisionMask::AllButCameraAndCharacters, 0,
                                                    nullptr);
        // The hits carry where the shell was fired from.
        if (count > 0 &&
            !HitAndSlide(*registry, count, 626, &m_vLaunch, GetPosition(), &displacement, 5.0f))
            return 0;
    }
    // HitAndSlide is handed the displacement by pointer, so the translation has to wait for it.
    RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
    m_effect.Follow(RwFrameGetWorldMatrix(m_pCentre));
    return 1;
}

// Hits around the shell with radius 10, twice that of the flight test, and passes on the launch
// point. The sound is placed at the player when there is one, otherwise at the shell.
void PineappleShell::Kill()
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlayEffect(411, RwFrameGetWorldMatrix(m_pFrame));
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    outlets.PlaySound(526, player != nullptr ? player->GetPosition() : GetPosition());
    outlets.StartVibration(3, 3, -1);
    HitAllAround(m_pOwner, GetPosition(), 10.0f, CollisionMask::AllButCameraAndCharacters, 626,
                 &m_vLaunch);
    Release();
}

// m_pCentre points into the model's frames, so it is cleared along with the model.
void PineappleShell::Release()
{
    NotifyHolder();
    m_effect.Stop();
    DropModel();
    m_pCentre = nullptr;
}

// PineappleLob -----------------------------------------------------------------------------

RwInt32 PineappleLob::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                           std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    return InitLob(handle, owner, clump, a, b, 627, 411, 5.0f, 5.0f);
}

// The type, effect and radii are the caller's choice. With the lifetime at FLT_MAX, age does not
// end the lob unless something lowers it afterwards.
RwInt32 PineappleLob::InitLob(RwInt32 handle, GameObject* owner, RwClump* clump, const RwV3d* start,
                              const RwV3d* target, RwInt32 type, RwInt32 effect, RwReal moveRadius,
                              RwReal blastRadius)
{
    if (!LaunchToward(handle, owner, clump, *start, *target)) return 0;
    StartOneSecondLob(m_arc, *start, *target);
    m_nType = type;
    m_nEffect = effect;
    m_fMoveRadius = moveRadius;
    m_fBlastRadius = blastRadius;
    m_fAge = 0;
    m_fLifetime = FLT_MAX;
    return 1;
}

RwInt32 PineappleLob::Update(RwReal dt)
{
    RwV3d displacement = StepArc(m_vDirection, dt);
    m_fAge += dt;
    if (m_fAge > m_fLifetime) return 0;
    CollisionRegistry* registry = GetCollisionRegistry();
    // Just thrown, it does not catch on the thrower's own surroundings.
    if (m_fAge > 0.2f && registry != nullptr)
    {
        if (registry->MoveAndSlide(m_pOwner, GetPosition(), &displacement, m_fMoveRadius,
                                   CollisionMask::AllButCamera, 0, 0, nullptr) != 0)
        {
            // The hit is taken from the registry, so the message goes out before the second move
            // below runs another query.
            SendToFirstHit(*registry, Message::Hit, m_nType, this, GetPosition());
            // Without a holder the first contact ends the lob. With one it flies on, and the step
            // is tested again from the same position before it is applied.
            if (m_pHolder == nullptr) return 0;
            registry->MoveAndSlide(m_pOwner, GetPosition(), &displacement, m_fMoveRadius,
                                   CollisionMask::AllButCamera, 0, 0, nullptr);
        }
    }
    RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
    return 1;
}

void PineappleLob::Kill()
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlaySound(526, GetPosition());
    outlets.PlayEffect(m_nEffect, RwFrameGetWorldMatrix(m_pFrame));
    // Differing radii switch the area hit on: 5 and 5 gives none, 5 and 20 hits around the lob
    // with radius 20.
    if (m_fBlastRadius != m_fMoveRadius)
        HitAllAround(nullptr, GetPosition(), m_fBlastRadius, CollisionMask::AllButCamera, m_nType,
                     GetPosition());
    Release();
}

// RBombShot --------------------------------------------------------------------------------

RwInt32 RBombShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!LaunchToward(handle, owner, clump, *a, *b)) return 0;
    StartOneSecondLob(m_arc, *a, *b);
    m_fVerticalSpeed = m_arc.verticalSpeed;
    m_fHorizontalSpeed = m_arc.horizontalSpeed;
    GetAmmoOutlets().RegisterModelShadow(this, m_pClump);
    GetAmmoOutlets().PlaySound(601, GetPosition());
    return 1;
}

RwInt32 RBombShot::Update(RwReal dt)
{
    RwV3d displacement = StepArc(m_vDirection, dt);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        if (registry->MoveAndSlide(m_pOwner, GetPosition(), &displacement, 5.0f,
                                   CollisionMask::AllButCamera, 0, 0, nullptr) != 0)
        {
            SendToFirstHit(*registry, Message::Hit, 638, this, GetPosition());
            // Contact ends the bomb unless something holds it.
            if (m_pHolder == nullptr) return 0;
        }
    }
    RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
    return 1;
}

void RBombShot::Kill()
{
    GetAmmoOutlets().PlayEffect(411, RwFrameGetWorldMatrix(m_pFrame));
    GetAmmoOutlets().PlaySound(405, GetPosition());
    Release();
}

void RBombShot::Release()
{
    NotifyHolder();
    // The clump shows that a shadow was registered, so this comes before DropModel.
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    DropModel();
}

// CakeShot ---------------------------------------------------------------------------------

RwInt32 CakeShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                       std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!LaunchToward(handle, owner, clump, *a, *b)) return 0;
    StartDropOnto(m_arc, *a, *b);
    return 1;
}

// Tests characters first and everything else second, so a cake that reaches both in one step is
// caught and leaves no item. Without a contact, or without a registry, it moves on.
RwInt32 CakeShot::Update(RwReal dt)
{
    RwV3d displacement = StepArc(m_vDirection, dt);
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr)
    {
        RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
        return 1;
    }
    // A player in the way catches the cake.
    if (registry->QuerySphere(m_pOwner, GetPosition(), &displacement, 1.0f,
                              CollisionMask::Characters, 1, nullptr) > 0)
    {
        SendToFirstHit(*registry, Message::HealingTaken, ObjectType::BerryCake, this,
                       GetPosition());
        return 0;
    }
    if (registry->QuerySphere(m_pOwner, GetPosition(), &displacement, 1.0f,
                              CollisionMask::AllButCameraAndCharacters, 1, nullptr) == 0)
    {
        RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
        return 1;
    }
    // The cake is not moved in this step, so the item appears where it was before the contact. The
    // copies keep that place whatever the message does to the frame.
    const RwMatrix* world = RwFrameGetWorldMatrix(m_pFrame);
    const RwV3d where = world->pos;
    const RwV3d facing = world->at;
    SendToFirstHit(*registry, Message::HealingTaken, ObjectType::BerryCake, this, &where);
    GetAmmoOutlets().SpawnItem(ObjectType::BerryCake, &where, &facing, 0);
    return 0;
}

void CakeShot::Release()
{
    DropModel();
}

// PuddingShot ------------------------------------------------------------------------------

RwInt32 PuddingShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                          std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!Launch(handle, owner, clump, *a, HorizontalDirection(*a, *b))) return 0;
    // From here on this matrix holds the position and facing, and Update rebuilds the frame from
    // it. Its at axis is horizontal, as StepArc needs for the way forward.
    MatrixFacing(&m_mMatrix, *a, HorizontalDirection(*a, *b));
    StartDropOnto(m_arc, *a, *b);
    m_vScale = {1, 1, 1};
    m_fAge = 0;
    m_effect.Play(529, &m_mMatrix, true);
    return 1;
}

RwInt32 PuddingShot::Update(RwReal dt)
{
    const RwV3d displacement = StepArc(m_mMatrix.at, dt);
    m_fAge += dt;
    if (m_fAge > 2.0f) return 0;
    // The size is tested before it grows, so the last step can pass 3: with dt 0.15 it runs 1,
    // 2.5, 4 and then stays. The hit radius is five times the size, so 12.5 and then 20.
    if (m_vScale.x < 3.0f)
    {
        const RwReal s = m_vScale.x + 10.0f * dt;
        m_vScale = {s, s, s};
    }
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        if (registry->QuerySphere(m_pOwner, &m_mMatrix.pos, &displacement, m_vScale.x * 5.0f,
                                  CollisionMask::AllButCameraAndCharacters, 0, nullptr) > 0)
        {
            // The partner's own attack: the partner is the sender.
            SendToFirstHit(*registry, Message::PartnerAction, 109, m_pOwner, &m_mMatrix.pos);
            return 0;
        }
    }
    m_mMatrix.pos.x += displacement.x;
    m_mMatrix.pos.y += displacement.y;
    m_mMatrix.pos.z += displacement.z;
    // The matrix stays unscaled and replaces the frame's each time, so the growth does not
    // multiply up. Scaling ahead of it leaves the position alone.
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    RwFrameScale(m_pFrame, &m_vScale, rwCOMBINEPRECONCAT);
    m_effect.Follow(&m_mMatrix);
    return 1;
}

void PuddingShot::Kill()
{
    GetAmmoOutlets().PlayEffect(38, &m_mMatrix);
    GetAmmoOutlets().PlaySound(2201, &m_mMatrix.pos);
    Release();
}

void PuddingShot::Release()
{
    m_effect.Stop();
    DropModel();
}

// TornadoShot ------------------------------------------------------------------------------

RwInt32 TornadoShot::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                          std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!LaunchToward(handle, owner, clump, *a, *b)) return 0;
    // Half the distance per second: a target 120 away gives 60 forward.
    m_arc.Start(250.0f, HorizontalDistance(*a, *b) * 0.5f);
    // HasLanded reads the effect's handle, so the effect must be blank while the tornado flies.
    m_effect = AmmoEffect{};
    m_effect.serial = -1;
    m_fSweepRadius = 0;
    return 1;
}

// Runs in two stages told apart by HasLanded. In the air only the world stops the tornado, not
// characters; once landed it stays put and sweeps the characters around it.
RwInt32 TornadoShot::Update(RwReal dt)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (!HasLanded())
    {
        RwV3d displacement = StepArc(m_vDirection, dt);
        if (registry != nullptr &&
            registry->MoveAndSlide(nullptr, GetPosition(), &displacement, 5.0f, CollisionMask::World,
                                   0, 0, nullptr) != 0)
        {
            m_effect.Play(418, RwFrameGetWorldMatrix(m_pFrame), false);
            // The effect times the sweep, so if it did not start the tornado ends at once.
            // Otherwise the sweep begins with the next Update.
            if (!HasLanded()) return 0;
            GetAmmoOutlets().PlaySound(528, GetPosition());
        }
        RwFrameTranslate(m_pFrame, &displacement, rwCOMBINEPOSTCONCAT);
        GetAmmoOutlets().StartWarningFlash();
        return 1;
    }
    // The tornado lasts as long as its effect plays.
    if (!m_effect.IsOwn()) return 0;
    // Grows by 800 a second, so the full 200 is reached a quarter of a second after landing. The
    // hit goes out on each Update until the effect ends.
    m_fSweepRadius = std::min(m_fSweepRadius + 800.0f * dt, 200.0f);
    HitAllAround(nullptr, GetPosition(), m_fSweepRadius, CollisionMask::Characters, 613,
                 GetPosition());
    return 1;
}

void TornadoShot::Render()
{
    if (!HasLanded() && m_pClump != nullptr) RwClumpRender(m_pClump);
}
