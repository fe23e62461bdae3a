/*
 * Makes another object usable by standing in for it: position, frame and movement are read from or
 * applied to the attached object, whose pointer Init takes from its parameter. UpdateDistance
 * rates how the player stands to it, then Interact either sends a talker its message at once or
 * sets up a grip in state 2. MoveWithCollision and turn messages shift the attached object as far
 * as the collision registry allows. Detach ends the link, after a talk, an end-push message, a
 * release, or 0.45 of update time after LetGo. From then on GetPosition returns null, so its
 * callers check for that.
 */
#include "src/objects/TalkPoint.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "src/common/playerservices.h"
#include "src/services/collisionregistry.h"

namespace objects
{
namespace
{
constexpr RwInt32 kGripped = 2;
constexpr RwInt32 kLetGo = 5;
constexpr RwReal kAttachedRadius = 8.3f;
// The gripped object tells the talk point that the push is over.
constexpr RwInt32 kEndPush = 10109;

// Both ends of the range count: 103 and 199 match, 102 and 200 do not. A match makes Interact send
// the message at once instead of gripping.
bool IsTalker(RwInt32 type)
{
    return (type >= 103 && type <= 199) || type == 237;
}
} // namespace

void TalkPoint::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    m_nType = ObjectType::TalkPoint;
    m_fSize = 12.0f;
    m_fReach = 12.0f;
    m_bActive = 1;
    m_pAttached = reinterpret_cast<GameObject*>(parameter);
    m_fLetGoTimer = 0;
}

RwV3d* TalkPoint::GetPosition()
{
    return m_pAttached != nullptr ? m_pAttached->GetPosition() : nullptr;
}

void TalkPoint::Detach()
{
    SetState(FreeState);
    m_pAttached = nullptr;
}

// The base runs first, while GetPosition can still answer; Detach then drops the pointer without
// destroying the object.
void TalkPoint::Release()
{
    InteractiveObject::Release();
    Detach();
}

void TalkPoint::ReturnToPool()
{
    Detach();
}

RwFrame* TalkPoint::AttachedFrame() const
{
    RwClump* clump = m_pAttached != nullptr ? m_pAttached->GetClump() : nullptr;
    return clump != nullptr ? RwClumpGetFrame(clump) : nullptr;
}

void TalkPoint::UpdateDistance()
{
    MainChar* player = KindPlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    if (own == nullptr || at == nullptr)
    {
        Unselectable(2000.0f);
        return;
    }
    const RwV3d toObject = Sub(*own, *at);
    m_fDistance = RwV3dLength(&toObject);
    m_fFacing = 0;
    // Out of range, the facing stays 0 while the distance is already stored.
    if (m_fDistance >= 100.0f) return;
    // m_pAttached needs no test here: GetPosition returned non-null above, which it does only when
    // something is attached.
    const RwInt32 type = m_pAttached->GetObjectType();
    // These two types count as fully faced from whatever side the player stands.
    if (type == 120 || type == 117)
    {
        m_fFacing = 1.0f;
        return;
    }
    const RwMatrix* playerFacing = StagePlayerMatrix();
    auto* partner = dynamic_cast<StagePartner*>(m_pAttached);
    const RwMatrix* objectFacing = partner != nullptr ? partner->GetMatrix() : nullptr;
    if (objectFacing == nullptr)
    {
        RwFrame* frame = AttachedFrame();
        objectFacing = frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
    }
    if (playerFacing == nullptr || objectFacing == nullptr) return;
    // For unit vectors, -1 means that the two face each other head on, and -0.3 is an angle of
    // about 107 degrees. Beyond that angle the facing becomes how directly the player looks
    // towards the object; otherwise it stays 0.
    if (Dot(objectFacing->at, playerFacing->at) < -0.3f)
        m_fFacing = Dot(playerFacing->at, FlatUnit(toObject));
}

void TalkPoint::Update(RwReal dt)
{
    if (m_pAttached == nullptr) return;
    // The interact point is not refreshed during this wait.
    if (m_nState == kLetGo)
    {
        m_fLetGoTimer += dt;
        if (m_fLetGoTimer < 0.45f) return;
        // Detach clears m_pAttached, so the pointer is kept for the message that follows it.
        GameObject* attached = m_pAttached;
        Detach();
        attached->OnMessage(Message::TalkPointReached, ObjectType::TalkPoint, this,
                            reinterpret_cast<GameMessageParam>(attached));
        return;
    }
    if (const RwV3d* at = GetPosition()) m_vInteractPoint = {at->x, at->y + 1.0f, at->z};
}

RwInt32 TalkPoint::Interact()
{
    if (m_pAttached == nullptr) return 0;
    GameObject* attached = m_pAttached;
    if (IsTalker(attached->GetObjectType()))
    {
        // The talk point leaves before the partner runs its event, which may
        // hand out talk points again.
        Detach();
        attached->OnMessage(Message::TalkPointReached, ObjectType::TalkPoint, this,
                            reinterpret_cast<GameMessageParam>(attached));
        return 0;
    }
    MainChar* player = KindPlayer();
    const RwV3d* p = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    if (p == nullptr || own == nullptr) return 0;
    // The player is given the address of m_mGrip, so the matrix has to be a member and not a
    // local.
    m_mGrip = GripMatrix(*own, *p, m_fSize);
    player->SetTarget(this, &m_mGrip);
    attached->OnMessage(Message::ObjectNotice10115, ObjectType::TalkPoint, this, 0);
    SetState(kGripped);
    return 1;
}

RwInt32 TalkPoint::MoveWithCollision(const RwV3d* displacement)
{
    RwFrame* frame = AttachedFrame();
    const RwV3d* own = GetPosition();
    CollisionRegistry* registry = GetCollisionRegistry();
    if (m_pAttached == nullptr || displacement == nullptr) return 0;
    if (frame == nullptr || own == nullptr || registry == nullptr) return 0;
    RwV3d allowed = *displacement;
    const RwV3d from = *own;
    // MoveAndSlide changes allowed to the movement that is possible, and the frame moves by that
    // instead of the request. The result is 1 even if nothing of the movement is left.
    registry->MoveAndSlide(m_pAttached, &from, &allowed, kAttachedRadius,
                           CollisionMask::AllButCamera, 0, 1, nullptr);
    RwFrameTranslate(frame, &allowed, rwCOMBINEPOSTCONCAT);
    RwFrameMarkDirty(frame);
    m_bGrounded = 0;
    return 1;
}

// The object stays attached here; Update runs the timer, then detaches and notifies it. An
// end-push message during the wait detaches at once, and the delayed notice is then not sent.
void TalkPoint::LetGo()
{
    SetState(kLetGo);
    m_fLetGoTimer = 0;
}

void TalkPoint::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    if (message == kEndPush)
    {
        // A talker's point is never gripped, so this ends no push of it: the
        // point belongs to its partner, which alone gives it back.
        if (m_nState != kGripped && m_pAttached != nullptr &&
            IsTalker(m_pAttached->GetObjectType()))
            return;
        // The player is told before Detach, while this point still has a position and a target.
        if (m_nState == kGripped)
            if (MainChar* player = KindPlayer())
                player->OnMessage(Message::InteractionEnded, ObjectType::TalkPoint, this, 0);
        Detach();
        return;
    }
    // The parameter is a pointer to the angle, because TurnAttached writes back the turn it really
    // made.
    if (message == Message::TurnOrReturn && param != 0)
        TurnAttached(reinterpret_cast<RwReal*>(param));
}

// Swings the attached object round the player by the first angle that is free, trying one degree
// less each time. A request of 2.5 tries 2.5, 1.5 and 0.5, and comes back as 0 if all three are
// blocked.
void TalkPoint::TurnAttached(RwReal* angle)
{
    MainChar* player = KindPlayer();
    const RwV3d* centre = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    RwFrame* frame = AttachedFrame();
    CollisionRegistry* registry = GetCollisionRegistry();
    if (*angle == 0) return;
    if (centre == nullptr || own == nullptr || frame == nullptr || registry == nullptr)
    {
        *angle = 0;
        return;
    }
    const RwV3d pivot = *centre;
    const RwV3d from = *own;
    const RwV3d d = Sub(from, pivot);
    const RwV3d up{0, 1, 0};
    const RwReal step = *angle > 0 ? 1.0f : -1.0f;
    for (RwReal turn = *angle; step > 0 ? turn > 0 : turn < 0; turn -= step)
    {
        RwMatrix rotation{};
        RwMatrixRotate(&rotation, &up, turn, rwCOMBINEREPLACE);
        RwV3d rotated;
        RwV3dTransformVector(&rotated, &d, &rotation);
        // The offset from the player is rotated, and delta is the straight line from the old place
        // to the new one. With the player at the origin and the object at (10, 0, 0), a turn of
        // 180 gives (-20, 0, 0).
        const RwV3d delta = Sub(Add(pivot, rotated), from);
        if (registry->QuerySphere(m_pAttached, &from, &delta, kAttachedRadius,
                                  CollisionMask::AllButCameraAndCharacters, 1, nullptr) != 0)
            continue;
        // Rotated in place about the world up axis, then moved round.
        RwMatrix* m = RwFrameGetMatrix(frame);
        // With the position taken out, the rotation changes the orientation alone. Left in, it
        // would also be swung about the origin, and delta would then be added on top.
        const RwV3d place = m->pos;
        m->pos = {0, 0, 0};
        RwMatrixRotate(m, &up, turn, rwCOMBINEPOSTCONCAT);
        m->pos = Add(place, delta);
        RwMatrixMarkChanged(m);
        RwFrameMarkDirty(frame);
        *angle = turn;
        m_bPointDirty = 1;
        return;
    }
    *angle = 0;
}

} // namespace objects
