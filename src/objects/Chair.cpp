/*
 * Carries, throws and retires the chair and the flowerpot. InitKind finds the hold frame and
 * stores the inverse of its matrix, which CarryAt needs to lay the model in the hand. Interact
 * takes the object out of the collision lists, Throw starts the arc, and Fly moves it frame by
 * frame until it strikes something or its time runs out. The state word decides whether Update
 * flies the object, and ReturnToPool frees it.
 */
#include "src/objects/Chair.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/services/collisionregistry.h"

#include <cstdio>
#include <vector>

namespace objects
{
namespace
{
constexpr RwInt32 kCarried = 2;
constexpr RwInt32 kFlying = 3;
} // namespace

void Chair::Reset()
{
    InteractiveObject::Reset();
    m_pArc = std::make_unique<JumpArc>();
}

void Chair::Release()
{
    InteractiveObject::Release();
    m_pArc.reset();
}

void Chair::InitKind(RwInt32 type, RwReal size, RwReal bodyRadius, const char* holdFrame)
{
    InteractiveObject::Init(0);
    // Cleared first, so a model without the named frame leaves null here and Interact refuses it.
    m_pHoldFrame = nullptr;
    if (RwFrame* root = Frame())
    {
        FrameSearch search;
        std::snprintf(search.name, sizeof search.name, "%s", holdFrame);
        FindFrameByName(root, &search);
        m_pHoldFrame = search.found;
        if (m_pHoldFrame != nullptr)
            RwMatrixInvert(&m_mInverseHold, RwFrameGetMatrix(m_pHoldFrame));
    }
    m_nType = type;
    m_fSize = size;
    m_fReach = size;
    m_fBodyRadius = bodyRadius;
    m_fFlightDelay = 0;
}

void Chair::Init(std::intptr_t parameter)
{
    (void)parameter;
    InitKind(217, 8.0f, 12.48f, "hand");
}

void Flowerpot::Init(std::intptr_t parameter)
{
    (void)parameter;
    InitKind(220, 12.0f, 11.36f, "pick");
}

RwInt32 Chair::Interact()
{
    if (m_pHoldFrame == nullptr) return 0;
    SetState(kCarried);
    SetCollision(0);
    m_bPointDirty = 1;
    return 1;
}

void Chair::CarryAt(const RwMatrix* matrix)
{
    RwFrame* frame = Frame();
    if (frame == nullptr || matrix == nullptr) return;
    RwMatrix placed{};
    // With the hold frame directly under the root, its world matrix becomes hold times inverse
    // hold times the given matrix, which is the given matrix itself.
    RwMatrixMultiply(&placed, &m_mInverseHold, matrix);
    RwFrameTransform(frame, &placed, rwCOMBINEREPLACE);
    RwMatrixMarkChanged(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

void Chair::Throw(const RwV3d* vertical, const RwV3d* horizontal, const RwV3d* direction)
{
    // The player hands speeds over through the vectors' first reals.
    SetState(kFlying);
    if (m_pArc == nullptr) m_pArc = std::make_unique<JumpArc>();
    m_pArc->Start(vertical != nullptr ? vertical->x : 0.0f,
                  horizontal != nullptr ? horizontal->x : 0.0f);
    m_vThrowDirection = direction != nullptr ? *direction : RwV3d{0, 0, 0};
    m_fFlightDelay = 0.1f;
    m_fFlightTime = 0;
}

bool Chair::Fly(RwReal dt)
{
    m_fFlightTime += dt;
    if (m_fFlightTime > kLongestFlight)
    {
        ReturnToPool();
        return false;
    }
    // At 0.04 s a frame the 0.1 s delay runs 0.06, 0.02, -0.02, so the object enters the collision
    // lists on the third frame. The sphere query below runs from the first frame all the same.
    if (m_fFlightDelay > 0)
    {
        m_fFlightDelay -= dt;
        // Out of the registry until then: it cannot block its thrower.
        if (m_fFlightDelay <= 0)
        {
            SetCollision(1);
            m_fFlightDelay = 0;
        }
    }
    RwV3d step{0, 0, 0};
    const RwV3d up{0, 1, 0};
    if (m_pArc != nullptr) m_pArc->Step(&m_vThrowDirection, &up, dt, &step);
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwV3d* at = GetPosition();
    if (registry != nullptr && at != nullptr)
    {
        const RwV3d from = *at;
        if (registry->QuerySphere(this, &from, &step, 7.0f,
                                  CollisionMask::AllButCameraAndCharacters, 1, nullptr) > 0)
        {
            // The message goes out before ReturnToPool because it carries this object as sender
            // and a pointer to its position.
            GameObject* struck = registry->GetHit(0);
            // The receiver learns where the object struck from.
            if (struck != nullptr)
                struck->OnMessage(Message::ObjectContact, m_nType, this,
                                  reinterpret_cast<GameMessageParam>(at));
            ReturnToPool();
            return false;
        }
    }
    TranslateFrame(step);
    m_bPointDirty = 1;
    return true;
}

void Chair::Update(RwReal dt)
{
    // After a finished flight the object is already back in the pool, so the base update is
    // skipped.
    if (m_nState == kFlying && !Fly(dt)) return;
    InteractiveObject::Update(dt);
}

void Flowerpot::Update(RwReal dt)
{
    // The flag is raised by the move further down, so the interaction point follows the pot one
    // frame late.
    if (m_bPointDirty != 0)
    {
        PointAtPosition();
        m_bPointDirty = 0;
    }
    if (m_nState == kFlying && !Fly(dt)) return;
    // Carried or flying, the hand and the arc move it.
    if (m_bGrounded != 0 || m_nState == kCarried || m_nState == kFlying) return;
    CollisionRegistry* registry = GetCollisionRegistry();
    const RwV3d* at = GetPosition();
    if (registry == nullptr || at == nullptr) return;
    const RwV3d wanted{0, -300.0f * dt, 0};
    RwV3d allowed = wanted;
    const RwV3d from = *at;
    registry->MoveAndSlide(this, &from, &allowed, 8.3f, CollisionMask::AllButCamera, 0, 1, nullptr);
    TranslateFrame(allowed);
    m_bPointDirty = 1;
    // An unhindered fall comes back unchanged, for example -6 at 0.02 s; any difference means the
    // sweep met something, and the falling stops.
    if (allowed.x != wanted.x || allowed.y != wanted.y || allowed.z != wanted.z) m_bGrounded = 1;
}

void Chair::ReturnToPool()
{
    SetState(FreeState);
    Activate(0);
}

} // namespace objects
