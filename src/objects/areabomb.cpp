/*
 * Drives a timed bomb through phases that Update tests in a fixed order: rising, pulled, then
 * counting down with an optional kick and slide. The first two return early, so the fuse does not
 * run during them. Interact gives the player a grip, LetGo arms a delayed kick, and Update later
 * turns that into a slide that Slide moves, bounces and slows. The fuse keeps counting through the
 * kick and the slide and ends in Explode, while a finished pull goes straight to the pool. Render
 * derives the digits from the same fuse value.
 */
#include "src/objects/areabomb.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/framework/framework.h"
#include "src/objects/InteractiveObjectManager.h"
#include "src/services/collisionregistry.h"
#include "src/ui/uidraw.h"

#include <algorithm>
#include <cmath>

namespace objects
{
namespace
{
// 20 deep at 40 a second gives a rise of half a second.
constexpr RwReal kRiseDepth = 20.0f;
constexpr RwReal kRiseSpeed = 40.0f;
constexpr RwReal kBlastRadius = 150.0f;
// The share of the texture's width one digit takes: digit 7 spans u from 126/256 to 144/256.
constexpr RwReal kDigitWidth = 18.0f / 256.0f;

RwTexture* NumberTexture()
{
    // The cast yields null when there is no manager or it is of another class, and callers must
    // expect that.
    auto* manager = dynamic_cast<InteractiveObjectManager*>(GetInteractiveObjectManager());
    return manager != nullptr ? manager->GetNumberTexture() : nullptr;
}

const RwMatrix* CameraMatrix()
{
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    RwFrame* frame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}
} // namespace

void areabomb::Init(std::intptr_t parameter)
{
    MovableObject::Init(parameter);
    m_fFuse = 0;
    // These follow the base Init so that the bomb's own values are the ones that stand.
    m_nType = 241;
    m_fSize = 15.0f;
    m_fReach = 15.0f;
    m_fBodyRadius = 9.73f;
    // The parts of the quads that never change are filled here; Render writes just the positions
    // and u.
    for (auto& quad : m_aDigits)
        for (int i = 0; i < 4; ++i)
        {
            quad[i].objNormal = {0, 0, 1};
            quad[i].color = 0xFFFFFFFFu;
            quad[i].u = 0;
            // Top-left, bottom-left, top-right, bottom-right.
            quad[i].v = (i % 2 == 0) ? 0.0f : 1.0f;
        }
    m_bPulled = 0;
    m_bKickArmed = 0;
    m_bSliding = 0;
    m_vDirection = {0, 0, 0};
    m_vPullTarget = {0, 0, 0};
    m_fSpeed = 0;
    m_fKickDelay = 0;
    m_bRising = 1;
    m_fRiseLeft = kRiseDepth;
    // It starts buried.
    TranslateFrame({0, -kRiseDepth, 0});
}

void areabomb::UpdateDistance()
{
    if (m_bRising != 0)
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

void areabomb::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                         GameMessageParam param)
{
    // Only a turn or a pull has an effect. A Hit is ignored, so the blast of one such bomb does
    // not set off another.
    if (IsActive() == 0) return;
    if (message == Message::TurnOrReturn)
    {
        InteractiveObject::OnMessage(message, senderType, sender, param);
        return;
    }
    const RwV3d* at = GetPosition();
    if (message != Message::PullToward || param == 0 || at == nullptr) return;
    m_bPulled = 1;
    // The target is copied and the course fixed now; the flight does not follow a target that
    // moves afterwards. A new pull message replaces both.
    m_vPullTarget = *reinterpret_cast<const RwV3d*>(param);
    m_vDirection = Sub(m_vPullTarget, *at);
    RwV3dNormalize(&m_vDirection, &m_vDirection);
    m_fSpeed = 200.0f;
}

void areabomb::Update(RwReal dt)
{
    PointAtPosition();
    const RwV3d* at = GetPosition();
    // A pull that arrives during the rise is kept and starts once the bomb is up.
    if (m_bRising != 0)
    {
        MainChar* player = KindPlayer();
        const RwV3d* p = player != nullptr ? player->GetPosition() : nullptr;
        if (p != nullptr && at != nullptr)
        {
            RwV3d v = Sub(*p, *at);
            // The distance is measured to a point 5 below the player's position.
            v.y -= 5.0f;
            const RwReal l = RwV3dNormalize(&v, &v);
            if (l < 20.0f)
            {
                // Pushes the player out to a distance of 20: at 12 away the push is 8 long. The
                // vector is a local, so its address is good only during the call.
                RwV3d push = Scale(v, 20.0f - l);
                player->OnMessage(Message::TargetPoint, 241, this,
                                  reinterpret_cast<GameMessageParam>(&push));
            }
        }
        RwReal step = kRiseSpeed * dt;
        const RwReal before = m_fRiseLeft;
        m_fRiseLeft -= step;
        if (m_fRiseLeft < 0)
        {
            // It stops exactly where it was placed.
            m_bRising = 0;
            // The last step is cut to what is left: with 0.3 to go and a step of 0.67 the bomb
            // moves 0.3, making 20 in all.
            step = before;
        }
        TranslateFrame({0, step, 0});
        return;
    }
    if (m_bPulled != 0)
    {
        // Arrival skips Explode, so there is no blast.
        if (PullStep(m_vDirection, m_fSpeed, m_vPullTarget, dt)) ReturnToPool();
        return;
    }

    MovableObject::Update(dt);
    const RwReal whole = std::floor(m_fFuse);
    m_fFuse += dt;
    // Ticks when the fuse crosses a whole second, as from 2.99 to 3.01. A long frame that crosses
    // two seconds ticks once.
    if (std::floor(m_fFuse) > whole) PlaySoundHere(10530);
    if (m_fFuse >= FuseTime)
    {
        Explode();
        return;
    }
    if (m_bKickArmed != 0)
    {
        // The fuse has already advanced above, so waiting for the kick does not delay the burst.
        if (m_fKickDelay > 0)
        {
            m_fKickDelay -= dt;
            return;
        }
        MainChar* player = KindPlayer();
        const RwV3d* p = player != nullptr ? player->GetPosition() : nullptr;
        at = GetPosition();
        // The direction is taken when the delay ends, from where the player stands then, and not
        // when he let go.
        m_vDirection = p != nullptr && at != nullptr ? FlatUnit(Sub(*at, *p)) : RwV3d{0, 0, 0};
        // A player exactly above or below gives no horizontal direction, so +z stands in and the
        // slide can still start.
        if (m_vDirection.x == 0 && m_vDirection.z == 0) m_vDirection = {0, 0, 1};
        m_bSliding = 1;
        m_bKickArmed = 0;
        m_fSpeed = 80.0f;
    }
    if (m_bSliding != 0) Slide(dt);
}

void areabomb::Slide(RwReal dt)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwV3d* at = GetPosition();
    if (registry == nullptr || at == nullptr) return;
    const RwV3d step = Scale(m_vDirection, m_fSpeed * dt);
    RwV3d allowed = step;
    const RwV3d from = *at;
    // On a hit the bomb does not move this frame; it only changes direction.
    if (registry->MoveAndSlide(this, &from, &allowed, 12.0f, CollisionMask::AllButCamera, 0, 1,
                               nullptr) != 0)
    {
        // It bounces off: the part of the move the obstacle took away.
        const RwV3d turned = FlatUnit(Sub(allowed, step));
        // The removed part points away from the obstacle. A step of (1, 0, 1) reduced to (0, 0, 1)
        // by a wall gives (-1, 0, 0), so the bomb leaves straight off the wall instead of
        // mirroring its path. If nothing horizontal was removed there is no way to turn, and it
        // stops.
        if (turned.x == 0 && turned.z == 0)
        {
            m_bSliding = 0;
            m_fSpeed = 0;
            return;
        }
        m_vDirection = turned;
        m_fSpeed *= 0.5f;
    }
    else
        TranslateFrame(step);
    // From 80, without a bounce, the slide lasts 4 seconds and covers about 160.
    m_fSpeed -= 20.0f * dt;
    if (m_fSpeed <= 0)
    {
        m_bSliding = 0;
        m_fSpeed = 0;
    }
}

void areabomb::Explode()
{
    if (const RwMatrix* world = WorldMatrix()) GetObjectOutlets().PlayEffect(418, world);
    PlaySoundHere(528);
    if (const RwV3d* at = GetPosition())
    {
        // The blast goes out before the bomb is pooled, because the message carries a pointer to
        // the bomb's own position.
        const RwV3d centre = *at;
        MessageAllInSphere(centre, kBlastRadius, CollisionMask::AllButCamera, 0, this, Message::Hit,
                           reinterpret_cast<GameMessageParam>(at));
    }
    ReturnToPool();
}

RwInt32 areabomb::Interact()
{
    if (m_bRising != 0) return 0;
    MainChar* player = KindPlayer();
    const RwV3d* p = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* at = GetPosition();
    if (p == nullptr || at == nullptr) return 0;
    // The grip is kept in a member because the player is given its address.
    m_mGrip = GripMatrix(*at, *p, m_fSize);
    player->SetTarget(this, &m_mGrip);
    SetState(2);
    PlaySoundHere(2);
    Vibrate(1);
    return 1;
}

void areabomb::LetGo()
{
    // A repeated release neither restarts the delay nor disturbs a slide in progress.
    if (m_bRising != 0 || m_bKickArmed != 0 || m_bSliding != 0) return;
    MovableObject::LetGo();
    m_bKickArmed = 1;
    m_fKickDelay = 0.4f;
}

void areabomb::ReturnToPool()
{
    Activate(0);
    SetState(FreeState);
}

void areabomb::Render()
{
    if (m_nState == FreeState) return;
    const RwMatrix* camera = CameraMatrix();
    const RwV3d* at = GetPosition();
    if (camera == nullptr || at == nullptr) return;
    RwMatrix view = *camera;
    const RwV3d up{0, 1, 0};
    // Half a turn about the camera's own up axis makes the quads face the viewer; the position is
    // then replaced by a point above the bomb.
    RwMatrixRotate(&view, &up, 180.0f, rwCOMBINEPRECONCAT);
    view.pos = {at->x, at->y + 13.0f, at->z};
    RwMatrixMarkChanged(&view);

    // Truncated, so a fuse of 5.5 shows 9 and the last second shows 0. The lower limit covers a
    // fuse past its end.
    const RwInt32 left = std::max(0, static_cast<RwInt32>(FuseTime - m_fFuse));
    const RwInt32 tens = left / 10;
    const RwInt32 ones = left % 10;
    // Once one digit is enough, the digits swell by up to 1 during each second and then snap back.
    // The tens place still draws a 0.
    const RwReal grow = tens == 0 ? m_fFuse - std::floor(m_fFuse) : 0.0f;
    const RwInt32 digits[2] = {tens, ones};
    // The quads grow outward from their shared edge, and the bottom edge stays put.
    const RwReal xs[2][2] = {{-10.0f - grow, 0.0f}, {0.0f, 10.0f + grow}};
    for (int q = 0; q < 2; ++q)
    {
        RwIm3DVertex* quad = m_aDigits[q];
        const RwReal u0 = static_cast<RwReal>(digits[q]) * kDigitWidth;
        const RwReal u1 = static_cast<RwReal>(digits[q] + 1) * kDigitWidth;
        quad[0].objVertex = {xs[q][0], 10.0f + grow, 0};
        quad[1].objVertex = {xs[q][0], -10.0f, 0};
        quad[2].objVertex = {xs[q][1], 10.0f + grow, 0};
        quad[3].objVertex = {xs[q][1], -10.0f, 0};
        quad[0].u = quad[1].u = u0;
        quad[2].u = quad[3].u = u1;
    }

    // Without the number texture (a stage that does not load it) the fuse
    // shows nothing.
    RwTexture* numbers = NumberTexture();
    if (numbers == nullptr) return;
    UISetTextureRaster(RwTextureGetRaster(numbers));
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    // RwIm3DEnd may only follow a transform that succeeded, hence the test on each quad.
    for (auto& quad : m_aDigits)
        if (RwIm3DTransform(quad, 4, &view,
                            rwIM3D_VERTEXUV | rwIM3D_VERTEXXYZ | rwIM3D_VERTEXRGBA) != nullptr)
        {
            RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP);
            RwIm3DEnd();
        }
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}

} // namespace objects
