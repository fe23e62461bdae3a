/*
 * Runs a rolling ball with a fuse and a pulsing size. OnMessage chooses the direction and mostly
 * the speed, Roll turns them into movement, bounce and spin, and Update then advances fuse and
 * pulse. The frame matrix holds spin and size together, so Roll and the pulse must agree on
 * m_fPulseScale. A pull replaces all of this with a straight flight. Blows, the spent fuse and a
 * finished pull all end in ReturnToPool, which plays the burst.
 */
#include "src/objects/ballbomb.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "src/common/playerservices.h"
#include "src/services/collisionregistry.h"

namespace objects
{

void ballbomb::Init(std::intptr_t parameter)
{
    InitKind(parameter, 239, 7.0f, 5.58f);
    m_vDirection = {0, 0, 0};
    m_vRollAxis = {0, 0, 0};
    m_fSpeed = 0;
    m_bPulled = 0;
    m_vPullTarget = {0, 0, 0};
    m_nFrameCount = 0;
    m_fFuse = 10.0f;
    m_fPulseScale = 1.0f;
    m_fPulseRate = 0.1f;
    m_bGrowing = 1;
}

void ballbomb::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                         GameMessageParam param)
{
    const RwV3d* at = GetPosition();
    // A burst ball waits in the pool: nothing reaches it.
    if (at == nullptr || m_nState == FreeState) return;
    if (message == 1 || message == 16)
    {
        ReturnToPool();
        return;
    }
    if (message == Message::PullToward)
    {
        if (param == 0) return;
        m_bPulled = 1;
        m_vPullTarget = *reinterpret_cast<const RwV3d*>(param);
        m_vDirection = Sub(m_vPullTarget, *at);
        RwV3dNormalize(&m_vDirection, &m_vDirection);
        m_fSpeed = 200.0f;
        return;
    }
    if (message != 5) return;
    const RwV3d* from = sender != nullptr ? sender->GetPosition() : nullptr;
    if (from == nullptr) return;
    // Only these two senders set the speed. Another one redirects the ball but leaves its speed
    // alone, so a resting ball stays where it is.
    if (senderType == ObjectType::Character1 || senderType == ObjectType::Character2)
        m_fSpeed = 65.0f;
    m_vDirection = FlatUnit(Sub(*at, *from));
    MainChar* player = KindPlayer();
    const RwV3d moving = player != nullptr ? player->GetMoveDirection() : RwV3d{0, 0, 0};
    // Unless the player moves against the course, it is bent halfway toward his movement: away (0,
    // 0, 1) and moving (1, 0, 0) give (0.707, 0, 0.707). A player standing still changes nothing,
    // as normalizing undoes the halving.
    if (Dot(moving, m_vDirection) >= 0)
    {
        m_vDirection = Add(m_vDirection, Scale(Sub(moving, m_vDirection), 0.5f));
        RwV3dNormalize(&m_vDirection, &m_vDirection);
    }
}

void ballbomb::Update(RwReal dt)
{
    PointAtPosition();
    if (m_bPulled != 0)
    {
        if (PullStep(m_vDirection, m_fSpeed, m_vPullTarget, dt)) ReturnToPool();
        return;
    }
    // Roll must run before the pulse changes: its periodic rebuild of the axes uses m_fPulseScale,
    // which has to match the size still on the frame.
    if (m_fSpeed > 0) Roll(dt);

    m_fFuse -= dt;
    // The rate itself rises, from 0.1 to about 3.1 a second over the full fuse, so the pulse
    // quickens.
    m_fPulseRate += 0.3f * dt;
    const RwReal change = m_fPulseRate * dt;
    const RwReal before = m_fPulseScale;
    if (m_bGrowing != 0)
    {
        m_fPulseScale += change;
        // The size swings between 0.9 and 1.2, and meeting either limit reverses it.
        if (m_fPulseScale > 1.2f)
        {
            m_fPulseScale = 1.2f;
            m_bGrowing = 0;
        }
    }
    else
    {
        m_fPulseScale -= change;
        if (m_fPulseScale < 0.9f)
        {
            m_fPulseScale = 0.9f;
            m_bGrowing = 1;
        }
    }
    if (m_fFuse <= 0)
    {
        ReturnToPool();
        return;
    }
    if (RwFrame* frame = Frame())
    {
        RwMatrix* m = RwFrameGetMatrix(frame);
        // The axes already carry the old size, so they are multiplied by new over old. Going 1.0,
        // 1.05, 1.1 uses 1.05 and then 1.048, which together make 1.1 and keep the rotation.
        const RwReal k = m_fPulseScale / before;
        m->right = Scale(m->right, k);
        m->up = Scale(m->up, k);
        m->at = Scale(m->at, k);
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame);
    }
}

void ballbomb::Roll(RwReal dt)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    RwFrame* frame = Frame();
    const RwV3d* at = GetPosition();
    if (registry == nullptr || frame == nullptr || at == nullptr) return;
    m_vDirection.y = 0;
    RwV3d step = Scale(m_vDirection, m_fSpeed * dt);
    step.y = 0;
    RwV3d allowed = step;
    const RwV3d from = *at;
    const RwInt32 hit =
        registry->MoveAndSlide(this, &from, &allowed, m_fBodyRadius,
                               CollisionMask::AllButCameraAndCharacters, 1, 0, nullptr);
    RwV3d n = Sub(allowed, step);
    // Bounces only if the obstacle removed part of the step and that part points against the
    // motion.
    if (hit != 0 && (n.x != 0 || n.y != 0 || n.z != 0) && Dot(n, step) < 0)
    {
        RwV3dNormalize(&n, &n);
        // Mirrors the course on the obstacle: (0.6, 0, 0.8) against n (-1, 0, 0) becomes (-0.6, 0,
        // 0.8). The bounce itself costs no speed.
        m_vDirection = Sub(m_vDirection, Scale(n, 2.0f * Dot(m_vDirection, n)));
        RwV3dNormalize(&m_vDirection, &m_vDirection);
    }
    else
    {
        // Otherwise the ball follows the move it was granted, and a zero move must not be
        // normalized.
        m_vDirection = allowed;
        if (m_vDirection.x != 0 || m_vDirection.y != 0 || m_vDirection.z != 0)
            RwV3dNormalize(&m_vDirection, &m_vDirection);
    }
    TranslateFrame(allowed);

    // The top of the ball moves forward: it turns about (0, 1, 0) x h,
    // through its centre.
    const RwV3d h = FlatUnit(allowed);
    if (h.x != 0 || h.z != 0)
    {
        m_vRollAxis = {h.z, 0, -h.x};
        RwMatrix* m = RwFrameGetMatrix(frame);
        const RwV3d centre = m->pos;
        // The rotation is applied after the matrix and would swing the position about the world
        // origin, so the position is taken out meanwhile.
        m->pos = {0, 0, 0};
        // 12 degrees for each unit travelled, so a full turn takes 30 units.
        RwMatrixRotate(m, &m_vRollAxis, 12.0f * RwV3dLength(&allowed), rwCOMBINEPOSTCONCAT);
        m->pos = centre;
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame);
    }
    if (++m_nFrameCount > 200)
    {
        // Rounding drift goes; the pulse's size stays (the pulse scales the
        // axes by ratios from here on).
        RwFrameOrthonormalize(frame);
        RwMatrix* m = RwFrameGetMatrix(frame);
        m->right = Scale(m->right, m_fPulseScale);
        m->up = Scale(m->up, m_fPulseScale);
        m->at = Scale(m->at, m_fPulseScale);
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame);
        m_nFrameCount = 0;
    }
    // At 60 frames a second about 40 percent of the speed is left after one second. As this never
    // reaches zero, the test below ends the roll.
    m_fSpeed *= 1.0f - 0.9f * dt;
    if (m_fSpeed <= 3.0f)
    {
        m_fSpeed = 0;
        m_vDirection = {0, 0, 0};
    }
}

RwInt32 ballbomb::Interact()
{
    // Sets the speed alone; the course is whatever the last blow or bounce left.
    m_fSpeed = 200.0f;
    return 1;
}

void ballbomb::ReturnToPool()
{
    // The effect is placed before the ball is deactivated, and without a world matrix it is left
    // out.
    if (const RwMatrix* world = WorldMatrix()) GetObjectOutlets().PlayEffect(411, world);
    SetState(FreeState);
    Activate(0);
}

} // namespace objects
