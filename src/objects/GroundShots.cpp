/*
 * Moves four kinds of shot that work on or near the ground: a peel thrown at a target, a peel
 * dropped as a trap, a bouncing ball and a widening ring. Init sets up the matrix and the motion,
 * and Update returns 1 while the shot lives and 0 when it is over. The first three take each
 * frame's displacement from a jump arc and let the collision registry shorten or deflect it, while
 * the ring has no arc and tests the player's distance itself. Where a shot has its own Kill, that
 * plays the closing effects and then calls Release.
 */
#include "src/objects/GroundShots.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "src/common/enemyproperties.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/services/random.h"
#include "src/ui/uidraw.h"

#include <cmath>

namespace
{
const RwV3d kXAxis{1, 0, 0};
const RwV3d kWorldUp{0, 1, 0};
constexpr RwInt32 kWorldContact = 2;
constexpr RwInt32 kRestingOnWorld = 3;
constexpr RwInt32 kPartnerPeel = 113;
constexpr RwInt32 kSlipperyEnemy = 25;
constexpr RwInt32 kBallBreaker = 211;
constexpr RwInt32 kBallEnemy = 13;

void AddTo(RwV3d& v, const RwV3d& d)
{
    v.x += d.x;
    v.y += d.y;
    v.z += d.z;
}

RwV3d Step(JumpArc& arc, const RwV3d& direction, RwReal dt)
{
    RwV3d out{0, 0, 0};
    arc.Step(&direction, &kWorldUp, dt, &out);
    return out;
}

// A peel comes to rest on the stage geometry: the registry says so, or it
// met the world with a slide that pushed it up (a floor, not a wall).
bool RestsOnWorld(RwInt32 contact, const RwV3d& asked, const RwV3d& allowed)
{
    if (contact == kRestingOnWorld) return true;
    // A normal with y above 0.7 belongs to a surface tilted less than about 45 degrees, so steeper
    // slopes do not stop a peel.
    return contact == kWorldContact && SlideNormal(asked, allowed).y > 0.7f;
}

// The enemy of kind 25 stays on a trap while it is in its states 2530 and
// 2531 (it dances on the peel rather than slipping off it).
bool KeepsTrap(GameObject* hit)
{
    if (hit->GetObjectType() != kSlipperyEnemy) return false;
    auto* enemy = dynamic_cast<SmallEnemy*>(hit);
    EnemyProperties* properties = enemy != nullptr ? enemy->GetProperties() : nullptr;
    // Without its properties the state cannot be read, and the trap is used up as with other
    // objects.
    if (properties == nullptr) return false;
    const RwInt32 state = properties->Int(EnemyWord::State);
    return state == 2530 || state == 2531;
}
} // namespace

// BananaPeel -------------------------------------------------------------------------------

RwInt32 BananaPeel::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                         std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)extra;
    m_vDirection = HorizontalDirection(*a, *b);
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    m_fAge = 0;
    m_bLanded = false;
    m_fSpin = 0;
    MatrixFacing(&m_mMatrix, *a, m_vDirection);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    m_pClips = nullptr;
    if (clips != nullptr)
    {
        // The peel gets a controller of its own on the shared clips, so its playback is separate;
        // Release has to delete it.
        m_pClips = new AnimController();
        m_pClips->LoadShared(clips, m_pClump);
        m_pClips->SetClip(1, 1, OnClipEnd, this);
    }
    m_nGroundState = waiting;
    const RwV3d above{b->x, b->y + 10.0f, b->z};
    // Aims 10 above the target point and takes 0.6 s to get there; if nothing is met on the way,
    // the arc simply goes on.
    m_arc.StartToPoint(a, &above, 0.6f);
    m_effect.Play(528, &m_mMatrix, true);
    return 1;
}

void BananaPeel::OnClipEnd(RwInt32 clip, void* data)
{
    auto* peel = static_cast<BananaPeel*>(data);
    // Only the end of clip 3, the slip, matters. Setting the age to the limit lets the next
    // Update, once it adds its time, return 0, so the peel is not released from inside its own
    // controller's callback.
    if (clip == 3) peel->m_fAge = 20.0f;
}

RwInt32 BananaPeel::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 20.0f) return 0;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (!m_bLanded)
    {
        // This is the whole angle and not a step, because the frame is rewritten from the unturned
        // matrix each time: 90 degrees after half a second, and a half turn from one second on.
        m_fSpin = std::fmin(m_fSpin + 180.0f * dt, 180.0f);
        RwV3d displacement = Step(m_arc, m_vDirection, dt);
        if (registry != nullptr)
        {
            const RwInt32 count =
                registry->QuerySphere(nullptr, &m_mMatrix.pos, &displacement, 7.0f,
                                      CollisionMask::AllButCamera, 1, nullptr);
            if (count > 0)
            {
                // The partner's own attack: the partner is the sender.
                SendToAll(TakeHits(*registry, count), Message::PartnerAction, kPartnerPeel,
                          m_pOwner, &m_mMatrix.pos);
                return 0;
            }
            // Kept because the sweep overwrites the displacement, and the slide normal is worked
            // out from the two together.
            const RwV3d asked = displacement;
            const RwInt32 contact = registry->MoveAndSlide(
                nullptr, &m_mMatrix.pos, &displacement, 7.0f, CollisionMask::World, 0, 0, nullptr);
            if (RestsOnWorld(contact, asked, displacement)) m_bLanded = true;
        }
        AddTo(m_mMatrix.pos, displacement);
        SetFrameMatrix(m_pFrame, &m_mMatrix);
        RwFrameRotate(m_pFrame, &kXAxis, m_fSpin, rwCOMBINEPRECONCAT);
        if (m_pClips != nullptr) m_pClips->Update(dt);
        m_effect.Follow(&m_mMatrix);
        return 1;
    }
    // While it waits, the peel's clips are not advanced and its frame keeps the tilt it landed
    // with; only the first enemy touched starts the slip.
    if (m_nGroundState == waiting)
    {
        if (registry != nullptr &&
            registry->QuerySphere(nullptr, &m_mMatrix.pos, nullptr, 7.0f,
                                  CollisionMask::GroundEnemies | CollisionMask::FlyingEnemies, 0,
                                  nullptr) > 0)
        {
            SendToFirstHit(*registry, Message::Hit3, kPartnerPeel, this, &m_mMatrix.pos);
            // Takes the flight's spin back out of the frame, so the slip clip plays on a level
            // model.
            SetFrameMatrix(m_pFrame, &m_mMatrix);
            m_nGroundState = slipping;
            // Without its clips the slip is over at once.
            if (m_pClips == nullptr || !m_pClips->SetClip(3, 3, OnClipEnd, this))
                OnClipEnd(3, this);
        }
        return 1;
    }
    if (m_pClips != nullptr) m_pClips->Update(2.0f * dt);
    return 1;
}

void BananaPeel::Kill()
{
    GetAmmoOutlets().PlayEffect(411, &m_mMatrix);
    GetAmmoOutlets().PlaySound(2201, &m_mMatrix.pos);
    Release();
}

// The controller is released before it is deleted, and the pointer is cleared so that a second
// call skips both. The base class comes last.
void BananaPeel::Release()
{
    m_effect.Stop();
    if (m_pClips != nullptr)
    {
        m_pClips->Release();
        delete m_pClips;
        m_pClips = nullptr;
    }
    FramedAmmo::Release();
}

// PeelTrap ---------------------------------------------------------------------------------

RwInt32 PeelTrap::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                       std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    // The clump is kept as given, without a frame of the trap's own; Render therefore places the
    // clump's frame anew before each draw.
    InitBase(handle, owner);
    m_pClump = clump;
    m_fAge = 0;
    m_bLanded = false;
    m_arc = JumpArc();
    MatrixFacing(&m_mMatrix, *a, {b->x, 0, b->z});
    // Here b is a direction and its height only picks the drop. From (0, 10, 0) with b (0, 0, 1)
    // the trap hops to (0, 5, 5) in 0.3 s; with a negative y it starts downwards at 10 and
    // forwards at 10.
    if (b->y >= 0.0f)
    {
        const RwV3d to{a->x + b->x * 5.0f, a->y - 5.0f, a->z + b->z * 5.0f};
        m_arc.StartToPoint(a, &to, 0.3f);
    }
    else
        m_arc.Start(-10.0f, 10.0f);
    return 1;
}

RwInt32 PeelTrap::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 20.0f) return 0;
    // Both the landing sweep and the touch test work from a point 2 below the trap's position.
    const RwV3d test{m_mMatrix.pos.x, m_mMatrix.pos.y - 2.0f, m_mMatrix.pos.z};
    CollisionRegistry* registry = GetCollisionRegistry();
    if (!m_bLanded)
    {
        RwV3d displacement = Step(m_arc, m_mMatrix.at, dt);
        const RwV3d asked = displacement;
        if (registry != nullptr &&
            RestsOnWorld(registry->MoveAndSlide(nullptr, &test, &displacement, 5.0f,
                                                CollisionMask::World, 0, 1, nullptr),
                         asked, displacement))
            m_bLanded = true;
        AddTo(m_mMatrix.pos, displacement);
        return 1;
    }
    if (registry == nullptr ||
        registry->QuerySphere(nullptr, &test, nullptr, 7.0f, 770, 0, nullptr) == 0)
        return 1;
    // One object is served per frame, the first in the hit list. If it keeps the trap, the message
    // goes out again on each later frame in which it is still the first hit.
    GameObject* first = registry->GetHit(0);
    first->OnMessage(Message::Hit3, 610, this, PointerParam(&m_mMatrix.pos));
    // Read after the message has been handled, so a state change made by the receiver already
    // counts.
    return KeepsTrap(first) ? 1 : 0;
}

void PeelTrap::Render()
{
    RwFrame* frame = ClumpFrame(m_pClump);
    if (frame == nullptr) return;
    SetFrameMatrix(frame, &m_mMatrix);
    RwClumpRender(m_pClump);
}

// BoundingBall -----------------------------------------------------------------------------

RwInt32 BoundingBall::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                           std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clips;
    (void)extra;
    if (!TakeFramedModel(handle, owner, clump)) return 0;
    m_fBounces = 0;
    // The upward speed of the bounces; the first arc below starts lower and faster, with 50 up and
    // 80 forward.
    m_fBounceSpeed = 120.0f;
    m_vScale = {1, 1, 1};
    MatrixFacing(&m_mMatrix, *a, *b);
    SetFrameMatrix(m_pFrame, &m_mMatrix);
    m_arc = JumpArc();
    m_arc.Start(50.0f, 80.0f);
    GetAmmoOutlets().RegisterModelShadow(this, m_pClump);
    GetAmmoOutlets().PlaySound(627, a);
    return 1;
}

RwInt32 BoundingBall::Update(RwReal dt)
{
    RwV3d displacement = Step(m_arc, m_mMatrix.at, dt);
    const RwV3d asked = displacement;
    CollisionRegistry* registry = GetCollisionRegistry();
    // The owner is left out of the sweep, so the ball cannot hit its thrower. On a frame with
    // contact the displacement is dropped: the ball stays where it is and only its arc and heading
    // change.
    if (registry == nullptr ||
        registry->MoveAndSlide(m_pOwner, &m_mMatrix.pos, &displacement, 2.0f,
                               CollisionMask::AllButCamera, 0, 0, nullptr) == 0)
        AddTo(m_mMatrix.pos, displacement);
    else
    {
        const RwReal before = m_fBounces;
        m_fBounces += 1.0f;
        // The count before this contact is tested, so four contacts can bounce (0, 1, 2, 3) and
        // the fifth ends the ball, before any hit message is sent.
        if (before > 3.0f) return 0;
        const RwV3d normal = SlideNormal(asked, displacement);
        GameObject* touched = registry->GetHit(0);
        const RwInt32 type = touched != nullptr ? touched->GetObjectType() : 0;
        if (IsPlayerCharacter(type) || type == kBallEnemy || type == kBallBreaker)
        {
            touched->OnMessage(Message::Hit, 633, this, PointerParam(&m_mMatrix.pos));
            return 0;
        }
        if (IsFollowingPartner(type))
        {
            touched->OnMessage(Message::Hit, 633, this, PointerParam(&m_mMatrix.pos));
            // A partner is hit as well, but while the ball has a holder it bounces off and goes
            // on.
            if (m_pHolder == nullptr) return 0;
        }
        else if (type == ObjectType::WorldHit && std::fabs(normal.y) < 0.2f)
            return 0; // a wall

        m_arc.Restart();
        m_arc.Start(m_fBounceSpeed > 0.0f ? m_fBounceSpeed : 0.0f, 40.0f);
        // The new heading is the old one mirrored at the surface; it must be set before the random
        // turn, which is applied on top of it.
        MatrixFacing(&m_mMatrix, m_mMatrix.pos,
                     ReflectHorizontal(m_mMatrix.at, asked, displacement));
        GetAmmoOutlets().PlaySound(637, &m_mMatrix.pos);
        const RwReal r = static_cast<RwReal>(RandomNext() & 0x7fffffffu) / 2147483648.0f;
        // The random number lies between 0 and 1, so the turn is at most 30 degrees either way;
        // 0.75 gives 15. Applied before the matrix, it turns the ball in place instead of swinging
        // its position around the world origin.
        RwMatrixRotate(&m_mMatrix, &kWorldUp, (r - 0.5f) * 60.0f, rwCOMBINEPRECONCAT);
    }
    if (m_mMatrix.pos.y < 0.0f) return 0;

    SpinFrameAt(m_pFrame, m_mMatrix.right, 1800.0f * dt, m_mMatrix.pos);
    if (m_vScale.x < 1.5f)
    {
        // The frame still carries the last scale, so it is brought back to unit axes first;
        // otherwise 1.15 and then 1.3 would multiply. The growth stops at the first value of 1.5
        // or more: at 0.03 s a frame it runs 1.15, 1.3, 1.45, 1.6.
        RwFrameOrthonormalize(m_pFrame);
        const RwReal s = m_vScale.x + 5.0f * dt;
        m_vScale = {s, s, s};
        RwFrameScale(m_pFrame, &m_vScale, rwCOMBINEPRECONCAT);
    }
    return 1;
}

void BoundingBall::Kill()
{
    AmmoOutlets& outlets = GetAmmoOutlets();
    outlets.PlayEffect(411, &m_mMatrix);
    outlets.PlaySound(405, &m_mMatrix.pos);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        const RwInt32 count =
            registry->QuerySphere(m_pOwner, &m_mMatrix.pos, nullptr, 15.0f, 16383, 0, nullptr);
        // The burst reaches 15 units but hurts only player characters and kind 211; other objects
        // in range are passed over.
        for (GameObject* hit : TakeHits(*registry, count))
        {
            const RwInt32 type = hit->GetObjectType();
            if (IsPlayerCharacter(type) || type == kBallBreaker)
                hit->OnMessage(Message::Hit, 633, this, PointerParam(&m_mMatrix.pos));
        }
    }
    Release();
}

void BoundingBall::Release()
{
    // The shadow is registered only once Init has taken the model, so the clump tells whether
    // there is one to remove. This has to come before the base release.
    if (m_pClump != nullptr) GetAmmoOutlets().UnregisterModelShadow(this);
    FramedAmmo::Release();
}

// ShockRing --------------------------------------------------------------------------------

RwInt32 ShockRing::Init(RwInt32 handle, GameObject* owner, RwClump* clump, AnimController* clips,
                        std::intptr_t extra, const RwV3d* a, const RwV3d* b)
{
    (void)clump;
    (void)clips;
    (void)extra;
    (void)b;
    InitBase(handle, owner);
    MatrixFacing(&m_mMatrix, *a, {0, 0, 1});
    m_vScale = {1, 1, 1};
    m_fAge = 0;
    // An open band of radius 10 and height 10 in six segments.
    constexpr RwReal kPi = 3.14159265358979f;
    constexpr RwUInt32 kTranslucentWhite = 0x80ffffffu;
    // Vertices 0 to 5 form the lower edge and 6 to 11 the upper one, at the same angles from 60 to
    // 360 degrees. Each segment is two triangles, and the modulo closes the band: segment 5 uses
    // 5, 11, 0 and 11, 6, 0.
    for (RwInt32 i = 0; i < 6; ++i)
    {
        const RwReal angle = static_cast<RwReal>(i + 1) * 60.0f * kPi / 180.0f;
        const RwReal x = std::cos(angle) * 10.0f;
        const RwReal z = std::sin(angle) * 10.0f;
        RwV3d normal{x, 0, z};
        RwV3dNormalize(&normal, &normal);
        m_aVertices[i] = {{x, 0, z}, normal, kTranslucentWhite, 0, 0};
        m_aVertices[i + 6] = {{x, 10, z}, normal, kTranslucentWhite, 0, 0};
        const RwInt32 j = (i + 1) % 6;
        const RwImVertexIndex segment[6] = {
            static_cast<RwImVertexIndex>(i),     static_cast<RwImVertexIndex>(i + 6),
            static_cast<RwImVertexIndex>(j),     static_cast<RwImVertexIndex>(i + 6),
            static_cast<RwImVertexIndex>(j + 6), static_cast<RwImVertexIndex>(j)};
        for (RwInt32 k = 0; k < 6; ++k)
            m_aIndices[i * 6 + k] = segment[k];
    }
    return 1;
}

RwInt32 ShockRing::Update(RwReal dt)
{
    m_fAge += dt;
    if (m_fAge > 5.0f) return 0;
    // The radius grows by 200 a second, because the band's own radius is 10; the height stays 10
    // since y is not scaled.
    m_vScale.x += 20.0f * dt;
    m_vScale.z += 20.0f * dt;
    MainChar* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    if (at == nullptr) return 1;
    const RwV3d d{at->x - m_mMatrix.pos.x, at->y - m_mMatrix.pos.y, at->z - m_mMatrix.pos.z};
    // A player 10 or more above the ring's base is clear of it. Otherwise the hit zone is 5 to
    // either side of the edge: after 0.5 s the scale is 11 and the edge 110, so a player 107 away
    // is hit. The message repeats on each frame spent in the zone.
    if (d.y < 10.0f * m_vScale.y)
    {
        const RwReal across = std::sqrt(d.x * d.x + d.z * d.z);
        const RwReal edge = 10.0f * m_vScale.x;
        if (across > edge - 5.0f && across < edge + 5.0f)
            player->OnMessage(Message::Hit, 619, this, PointerParam(&m_mMatrix.pos));
    }
    return 1;
}

void ShockRing::Render()
{
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    // Culling is off because the band is open and its inner side can be seen; the two calls at the
    // end set culling and alpha for what is drawn next.
    UISetRenderState(rwRENDERSTATECULLMODE, 1);
    // The scale goes on a copy, so the stored matrix keeps unit axes and the growth does not pile
    // up from frame to frame.
    RwMatrix m = m_mMatrix;
    RwMatrixScale(&m, &m_vScale, rwCOMBINEPRECONCAT);
    if (RwIm3DTransform(m_aVertices, VertexCount, &m, rwIM3D_VERTEXXYZ | rwIM3D_VERTEXRGBA) !=
        nullptr)
    {
        RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, m_aIndices, IndexCount);
        RwIm3DEnd();
    }
    UISetRenderState(rwRENDERSTATECULLMODE, 2);
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}
