/*
 * Lets the player grip a trolley or a ball, move it, and see it run on a little after release. In
 * both classes Interact builds the grip matrix and enters state 2, LetGo starts a 0.4 delay, and
 * Update then switches to state 5, where shrinking steps go through MoveWithCollision until the
 * state returns to 0. The trolley takes its direction from the player anew at each step. The ball
 * keeps m_vRollDir instead, which Drag, Push and the release set and which a collision can
 * reflect.
 */
#include "src/objects/Trolley.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "src/common/playerservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <cstdio>
#include <vector>

namespace objects
{
namespace
{
constexpr RwInt32 kHeld = 2;
constexpr RwInt32 kRecoiling = 5;
constexpr RwReal kBallRadius = 9.93f;
// Degrees per unit travelled: 360 over the circumference of the ball.
constexpr RwReal kBallTurn = 360.0f * 0.016027687f;

const RwV3d* PlayerPosition()
{
    GameObject* player = StagePlayer();
    return player != nullptr ? player->GetPosition() : nullptr;
}
} // namespace

// --- Trolley -----------------------------------------------------------------

void Trolley::Init(std::intptr_t parameter)
{
    MovableObject::Init(parameter);
    // Cleared first, so that an Init without a root frame keeps no pointer into an earlier model.
    m_pHandFrame = nullptr;
    if (RwFrame* root = Frame())
    {
        FrameSearch search;
        std::snprintf(search.name, sizeof search.name, "%s", "hand");
        FindFrameByName(root, &search);
        m_pHandFrame = search.found;
    }
    m_fRecoilTime = 0;
    m_fLetGoDelay = 0;
    m_bLetGoPending = 0;
    m_nType = 242;
    m_fSize = 10.0f;
    m_fReach = 10.0f;
    m_fBodyRadius = 11.21f;
}

RwInt32 Trolley::Interact()
{
    // Without a hand frame there is nothing to build the grip from, so the trolley cannot be
    // taken.
    if (m_pHandFrame == nullptr) return 0;
    m_mGrip = *RwFrameGetWorldMatrix(m_pHandFrame);
    // The grip lies 20 units behind the hand along the hand's own at axis. That axis is already in
    // world space, hence the translation is appended after the matrix.
    const RwV3d back = Scale(m_mGrip.at, -20.0f);
    RwMatrixTranslate(&m_mGrip, &back, rwCOMBINEPOSTCONCAT);
    if (MainChar* player = KindPlayer()) player->SetTarget(this, &m_mGrip);
    SetState(kHeld);
    return 1;
}

void Trolley::LetGo()
{
    m_bLetGoPending = 1;
    m_fLetGoDelay = 0.4f;
}

void Trolley::Update(RwReal dt)
{
    MovableObject::Update(dt);
    if (m_nState == kRecoiling)
    {
        m_fRecoilTime += dt;
        if (m_fRecoilTime > 1.0f)
        {
            SetState(0);
            return;
        }
        // The step shrinks in a straight line with time: 7.5 units at 0, 3.75 at 0.5 and nothing
        // at 1.
        const RwReal k = 7.5f - 7.5f * m_fRecoilTime;
        if (k <= 0)
        {
            m_fRecoilTime = 1.0f;
            return;
        }
        const RwV3d* player = PlayerPosition();
        const RwV3d* own = GetPosition();
        if (player == nullptr || own == nullptr) return;
        RwV3d away = Sub(*own, *player);
        // If both stand on the same spot there is no direction to move in; this step is skipped
        // while the time runs on.
        if (RwV3dNormalize(&away, &away) == 0) return;
        const RwV3d step = Scale(away, k);
        MoveWithCollision(&step);
        return;
    }
    if (m_bLetGoPending == 0) return;
    // The delay is tested before it is reduced, so the recoil starts one call after it runs out.
    // With a dt of 0.25 it goes 0.4, 0.15, -0.1, and the third call switches.
    if (m_fLetGoDelay <= 0)
    {
        m_bLetGoPending = 0;
        SetState(kRecoiling);
        m_fRecoilTime = 0;
    }
    else
        m_fLetGoDelay -= dt;
}

// --- rollingball ---------------------------------------------------------------

void rollingball::Init(std::intptr_t parameter)
{
    InitKind(parameter, 245, 15.0f, kBallRadius);
    m_bLetGoPending = 0;
    m_fLetGoDelay = 0;
}

// Without a player or a position the last roll direction is kept.
RwV3d rollingball::AwayFromPlayer()
{
    const RwV3d* player = PlayerPosition();
    const RwV3d* own = GetPosition();
    if (player == nullptr || own == nullptr) return m_vRollDir;
    return FlatUnit(Sub(*own, *player));
}

RwInt32 rollingball::Interact()
{
    const RwV3d* player = PlayerPosition();
    const RwV3d* own = GetPosition();
    if (player == nullptr || own == nullptr) return 0;
    // The grip lies on the player's side at the player's own height.
    m_mGrip = GripMatrix({own->x, player->y, own->z}, *player, m_fSize);
    if (MainChar* main = KindPlayer()) main->SetTarget(this, &m_mGrip);
    SetState(kHeld);
    return 1;
}

// The direction and the flag are set before the move, because MoveWithCollision reads both to
// choose the spin. Push differs only in the flag.
RwInt32 rollingball::Drag(RwV3d* displacement)
{
    m_vRollDir = AwayFromPlayer();
    m_bRollAway = 0;
    return MoveWithCollision(displacement);
}

RwInt32 rollingball::Push(RwV3d* displacement)
{
    m_vRollDir = AwayFromPlayer();
    m_bRollAway = 1;
    return MoveWithCollision(displacement);
}

void rollingball::LetGo()
{
    m_bLetGoPending = 1;
    m_fLetGoDelay = 0.4f;
}

// Hits what lies in the way, slides the ball as far as it can go and turns it to match the
// distance covered. The result is 1 even when something needed is null and the ball stays put.
RwInt32 rollingball::MoveWithCollision(const RwV3d* displacement)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    RwV3d* at = GetPosition();
    RwFrame* frame = Frame();
    if (registry == nullptr || at == nullptr || frame == nullptr || displacement == nullptr)
        return 1;
    const RwV3d d = *displacement;
    const RwV3d from = *at;

    // Everything the ball rolls into is hit (the receivers may query the
    // registry themselves).
    if (registry->QuerySphere(this, &from, &d, kBallRadius,
                              CollisionMask::AllButCameraAndCharacters, 1, nullptr) > 0)
    {
        // The list is copied because a query made by a receiver could change registry->hits during
        // the loop.
        const std::vector<GameObject*> touched = registry->hits;
        for (GameObject* other : touched)
            if (other != nullptr)
                other->OnMessage(Message::Hit, 245, this, reinterpret_cast<GameMessageParam>(at));
    }

    RwV3d allowed = d;
    const RwInt32 slid =
        registry->MoveAndSlide(this, &from, &allowed, kBallRadius,
                               CollisionMask::AllButCameraAndCharacters, 0, 0, nullptr);
    if (slid != 0)
    {
        // What the obstacle took away is its normal: the roll reflects off it.
        RwV3d n{allowed.x - d.x, -d.y, allowed.z - d.z};
        // Only a normal that points against the movement reflects it. With d (3, 0, 4) and allowed
        // (3, 0, 0), n is (0, 0, -4) and the new direction is (0.6, 0, -0.8).
        if (RwV3dLength(&n) > 0 && Dot(d, n) < 0)
        {
            RwV3dNormalize(&n, &n);
            RwV3d r = Sub(d, Scale(n, 2.0f * Dot(d, n)));
            if (RwV3dNormalize(&r, &r) != 0) m_vRollDir = r;
        }
    }

    // The spin follows the distance really moved: 10 units turn the ball by about 57.7 degrees,
    // and a blocked ball does not turn.
    const RwReal angle = RwV3dLength(&allowed) * kBallTurn;
    // A dragged ball comes towards the player, so it spins against the stored direction, which
    // points away.
    const RwV3d s = m_bRollAway != 0 ? m_vRollDir : Scale(m_vRollDir, -1.0f);
    // up x s
    const RwV3d axis{s.z, 0, -s.x};
    // The ball is brought to the origin, turned, put back and then moved. Rotating it where it
    // stands would swing it round the world origin.
    const RwV3d centre = from;
    const RwV3d back = Scale(centre, -1.0f);
    RwFrameTranslate(frame, &back, rwCOMBINEPOSTCONCAT);
    if (angle != 0 && (axis.x != 0 || axis.z != 0))
        RwFrameRotate(frame, &axis, angle, rwCOMBINEPOSTCONCAT);
    RwFrameTranslate(frame, &centre, rwCOMBINEPOSTCONCAT);
    RwFrameTranslate(frame, &allowed, rwCOMBINEPOSTCONCAT);
    RwFrameMarkDirty(frame);
    m_bPointDirty = 1;
    m_bMoved = 1;
    m_bGrounded = 0;
    return 1;
}

void rollingball::Update(RwReal dt)
{
    InteractiveObject::Update(dt);
    // The interact point is measured from the bottom of the ball, one radius below its centre.
    if (const RwV3d* at = GetPosition())
        m_vInteractPoint = Add({at->x, at->y - kBallRadius, at->z}, m_vInteractOffset);
    if (m_nState != kRecoiling)
    {
        if (m_bLetGoPending == 0) return;
        // Here the delay is reduced before the test, so the roll is set up in the same call in
        // which it runs out.
        m_fLetGoDelay -= dt;
        if (m_fLetGoDelay > 0) return;
        m_bLetGoPending = 0;
        // The direction is fixed at this moment, and the flag is set so that a ball that was being
        // dragged also spins forwards.
        m_vRollDir = AwayFromPlayer();
        m_bRollAway = 1;
        SetState(kRecoiling);
        m_fRecoilTime = 0;
        return;
    }
    m_fRecoilTime += dt;
    if (m_fRecoilTime > 1.5f)
    {
        SetState(0);
        m_fRecoilTime = 0;
        return;
    }
    // The step falls from 8 units to 5 at 0.2 and reaches zero at about 0.53. The time then jumps
    // to 1.5, so that the next call with a positive dt ends the roll.
    const RwReal k = 8.0f - 15.0f * m_fRecoilTime;
    if (k <= 0)
    {
        m_fRecoilTime = 1.5f;
        return;
    }
    const RwV3d step = Scale(m_vRollDir, k);
    // A bounce in here replaces m_vRollDir, so the next step already follows the reflected
    // direction.
    MoveWithCollision(&step);
}

} // namespace objects
