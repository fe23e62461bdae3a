/*
 * Marks the ground below a point that chases the player, then drops a bomb on the mark. The marker
 * steps through phases 0 to 6, chasing in 1 to 5; on leaving phase 5 it spawns the bomb with
 * itself as owner and stays still. The bomb falls onto the point it was given, hits what is around
 * it and sends the marker a message, which makes the marker's next Update return 0.
 */
#include "src/objects/MortarTarget.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworld.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"

#include <cfloat>
#include <cmath>

namespace
{
constexpr RwReal kCloseDistance = 5.0f;
constexpr RwReal kCloseAfter = 0.2f;
constexpr RwReal kSpinLimit = 150.0f;
constexpr RwReal kSpinFactor = 3.0f;
constexpr RwReal kChaseFactor = 5.0f;
constexpr RwReal kChaseLimit = 70.0f;
constexpr RwInt32 kBeepSound = 22;
constexpr RwReal kBombHeight = 150.0f;
constexpr RwReal kBombFallSpeed = 150.0f;
constexpr RwReal kBombSpin = 500.0f;
constexpr RwReal kBlastRadius = 30.0f;

const RwV3d* PlayerPosition()
{
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    return player != nullptr ? player->GetPosition() : nullptr;
}
} // namespace

// Ends the marker on any message, whatever it says. FLT_MAX is already past the 2.2 seconds phase
// 6 waits, and adding dt does not change it.
void MortarTarget::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                             GameMessageParam param)
{
    (void)message;
    (void)senderType;
    (void)sender;
    (void)param;
    m_nPhase = 6;
    m_fPhaseTimer = FLT_MAX;
}

RwInt32 MortarTarget::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                           std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clump;
    (void)clips;
    (void)b;
    InitBase(handle, owner);
    // Render reads entries 0 to 3 of this array and accepts a null one.
    m_pTextures = reinterpret_cast<RwTexture**>(extra);

    RwV3d start{0, 0, 0};
    if (a != nullptr)
        start = *a;
    else if (const RwV3d* player = PlayerPosition())
        start = *player;
    m_vTracker = start;
    // Until the first line test finds the ground, the marker and its bomb
    // use the start point.
    m_vGround = start;
    m_fDropHeight = 0;
    StageWorld* stage = GetStageWorld();
    if (RwWorld* world = stage != nullptr ? stage->GetCollisionWorld() : nullptr)
    {
        // The tracker runs along the top of the world's bounding box, and the drop height lets the
        // line test reach its bottom. Without a world the height stays 0 and no line test is made.
        m_vTracker.y = world->boundingBox.sup.y;
        m_fDropHeight = world->boundingBox.sup.y - world->boundingBox.inf.y;
    }
    m_nPhase = 0;
    m_fAngle = 0;
    m_fPhaseTimer = 0;
    m_fBeepTimer = 0;
    m_nBeep = 0;
    m_fChaseSpeed = 0;
    m_fAlpha = 1.0f;
    m_fAngleSpeed = 90.0f;
    m_fFadeSpeed = 2.0f;
    m_nBomb = 0;
    return 1;
}

RwInt32 MortarTarget::Update(RwReal dt)
{
    RwV3d d{0, 0, 0};
    if (const RwV3d* player = PlayerPosition()) d = {player->x - m_vTracker.x, 0, player->z - m_vTracker.z};
    const RwReal distance = RwV3dLength(&d);
    if (distance > 0.0f) d = {d.x / distance, 0, d.z / distance};

    m_fPhaseTimer += dt;
    m_fBeepTimer += dt;

    // A marker on top of the player leaves each phase after just over 0.2 seconds, so phases 0 to
    // 5 take a little over 1.2 seconds instead of about 8.3. Without a player the distance is 0,
    // which counts as close too.
    const bool close = distance < kCloseDistance && m_fPhaseTimer > kCloseAfter;
    const RwReal beepInterval = m_nPhase <= 1 ? 0.5f : (m_nPhase <= 4 ? 0.3f : 0.1f);
    if (m_fBeepTimer >= beepInterval)
    {
        m_nBeep = 1;
        m_fBeepTimer = 0;
    }
    if (m_nPhase < 6)
    {
        // Turns at 270 a second, so a swing from 0 to 150 takes about 0.56 seconds.
        m_fAngle += dt * m_fAngleSpeed * kSpinFactor;
        if (m_fAngle < 0.0f || m_fAngle > kSpinLimit) m_fAngleSpeed = -m_fAngleSpeed;
    }
    // Fading from 1 to 0.2 at 2 per second makes these phases last 0.4 seconds.
    if (m_nPhase == 2 || m_nPhase == 4)
        m_fAlpha -= m_fFadeSpeed * dt;
    else
        m_fAlpha = 1.0f;

    bool next = false;
    switch (m_nPhase)
    {
        case 0: next = m_fPhaseTimer > 2.0f || close; break;
        case 1: next = m_fPhaseTimer > 1.5f || close; break;
        case 2:
        case 4: next = m_fAlpha <= 0.2f || close; break;
        case 3: next = m_fPhaseTimer > 3.0f || close; break;
        case 5: next = m_fPhaseTimer > 1.0f || close; break;
        default:
            // The bomb lands after about a second and its message ends the marker sooner; this
            // limit serves when no message comes.
            if (m_fPhaseTimer > 2.2f) return 0;
            break;
    }
    if (next)
    {
        if (m_nPhase == 5)
        {
            AmmoManager* manager = GetAmmoManager();
            // Phase 6 neither chases nor looks for ground, so the mark stays on the point given to
            // the bomb.
            if (manager != nullptr) m_nBomb = manager->SpawnAmmo(MortarBomb::Type, &m_vGround, nullptr, this);
        }
        m_fPhaseTimer = 0;
        ++m_nPhase;
    }

    StageEventManager* events = GetStageEventManager();
    const bool eventFlag = events == nullptr || events->GetEventFlag() != 0;
    if (eventFlag && m_nPhase >= 1 && m_nPhase <= 5 && distance > 0.0f)
    {
        // Slows down within 14 units: 10 away gives 50, while 40 away is held to 70.
        m_fChaseSpeed = std::fmin(distance * kChaseFactor, kChaseLimit);
        m_vTracker.x += d.x * m_fChaseSpeed * dt;
        m_vTracker.z += d.z * m_fChaseSpeed * dt;
    }

    CollisionRegistry* registry = GetCollisionRegistry();
    if (m_nPhase < 6 && registry != nullptr && m_fDropHeight > 0.0f)
    {
        const RwV3d below{m_vTracker.x, m_vTracker.y - m_fDropHeight, m_vTracker.z};
        if (registry->LineTest(m_pOwner, &m_vTracker, &below, CollisionMask::World, nullptr))
            m_vGround = registry->hitPoint;
    }

    if (m_nBeep)
    {
        GetAmmoOutlets().PlaySound(kBeepSound, &m_vGround);
        m_nBeep = 0;
    }
    return 1;
}

void MortarTarget::Render()
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.SetMarkerPosition(&m_vGround);
    auto texture = [this](int i) { return m_pTextures != nullptr ? m_pTextures[i] : nullptr; };
    auto quad = [&](int i, RwReal angle, RwReal alpha)
    {
        // A texture the stage pack lacks is left out rather than drawn blank.
        if (RwTexture* t = texture(i)) outlets.RenderMarker(t, angle, alpha);
    };
    quad(0, 0, 1.0f);
    // Phases 2 and 4 blend one texture into the next: at alpha 0.6 the old one gets 0.6 and the
    // new one 0.4.
    switch (m_nPhase)
    {
        case 0:
        case 1: quad(1, m_fAngle, m_fAlpha); break;
        case 2:
            quad(1, m_fAngle, m_fAlpha);
            quad(2, m_fAngle, 1 - m_fAlpha);
            break;
        case 3: quad(2, m_fAngle, m_fAlpha); break;
        case 4:
            quad(2, m_fAngle, m_fAlpha);
            quad(3, m_fAngle, 1 - m_fAlpha);
            break;
        default: quad(3, m_fAngle, m_fAlpha); break;
    }
}

RwInt32 MortarBomb::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                         std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    (void)b;
    if (clump == nullptr) return 0;
    RwClump* clone = RwClumpClone(clump);
    if (clone == nullptr) return 0;
    InitBase(handle, owner);
    m_pClump = clone;
    if (auto* marker = dynamic_cast<Ammo*>(owner))
    {
        // The pointer alone cannot tell whether the marker still exists when the bomb lands.
        m_nOwnerHandle = marker->GetHandle();
        m_nOwnerSerial = marker->GetSerial();
    }
    m_vTarget = *a;
    RwFrame* frame = ClumpFrame(m_pClump);
    const RwV3d top{a->x, a->y + kBombHeight, a->z};
    RwFrameTranslate(frame, &top, rwCOMBINEREPLACE);
    GetAmmoOutlets().PlaySound(502, FrameWorldPosition(frame));
    return 1;
}

RwInt32 MortarBomb::Update(RwReal dt)
{
    RwFrame* frame = ClumpFrame(m_pClump);
    // Writing the matrix directly bypasses the frame's own bookkeeping; unless it is marked dirty,
    // the world position read below would be stale.
    RwFrameGetMatrix(frame)->pos.y -= kBombFallSpeed * dt;
    RwFrameMarkDirty(frame);
    const RwV3d xAxis{1, 0, 0}, zAxis{0, 0, 1};
    // Rotating ahead of the existing matrix spins the bomb in place, 500 degrees a second about
    // each axis.
    RwFrameRotate(frame, &xAxis, kBombSpin * dt, rwCOMBINEPRECONCAT);
    RwFrameRotate(frame, &zAxis, kBombSpin * dt, rwCOMBINEPRECONCAT);
    if (!(FrameWorldPosition(frame)->y < m_vTarget.y)) return 1;

    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlaySound(405, &m_vTarget);
    outlets.ShakeCamera(1.0f, 1.0f);
    outlets.SetStageImpact(128, 1.0f);
    outlets.PlayEffect(322, RwFrameGetWorldMatrix(frame));
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwV3d down{0, -1, 0};
        const RwInt32 count = registry->QuerySphere(nullptr, &m_vTarget, &down, kBlastRadius,
                                                    CollisionMask::AllButCamera, 1, nullptr);
        SendToAll(TakeHits(*registry, count), Message::Hit, Type, this, &m_vTarget);
    }
    // The marker may have ended already (another message ends it at once);
    // it is told only while its slot still holds it.
    StageAmmoManager* manager = GetStageAmmoManager();
    // The owner pointer is only compared until Find confirms it, so one left from an ended marker
    // is not followed.
    if (manager != nullptr && m_pOwner != nullptr &&
        manager->Find(m_nOwnerHandle, m_nOwnerSerial) == m_pOwner)
        m_pOwner->OnMessage(Message::Hit, Type, this, PointerParam(&m_vTarget));
    return 0;
}

// Ends the bomb with a sound but no blast, and the marker is not told.
void MortarBomb::Kill()
{
    GetAmmoOutlets().PlaySound(405, GetPosition());
    Release();
}

void MortarBomb::Release()
{
    // The clone made in Init belongs to the bomb; with the pointer cleared, a second Release does
    // nothing.
    if (m_pClump != nullptr) RwClumpDestroy(m_pClump);
    m_pClump = nullptr;
}
