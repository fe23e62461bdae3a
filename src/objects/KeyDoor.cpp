/*
 * Gives stage objects an animation posed by time, a collision proxy and, for the key doors, a
 * timed opening and closing. PosedKind binds an owned or borrowed animation to the clump's
 * hierarchy, and Pose then sets a chosen moment of it. ProxiedKind keeps the clump's place in the
 * render world and its proxy in step with the active flag. KeyDoor moves m_fOpenFraction between 0
 * and 1 in Update and hands it to Pose as seconds; TryKey and SetOpen only start the movement.
 */
#include "src/objects/KeyDoor.h"

#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/playerservices.h"
#include "src/framework/VPKlib.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"

#include <cstring>

namespace objects
{

// --- CollisionProxy ------------------------------------------------------------

void CollisionProxy::Register()
{
    if (CollisionRegistry* registry = GetCollisionRegistry())
        registry->Register(this, ObjectType::CollisionProxy);
}

void CollisionProxy::Unregister()
{
    if (CollisionRegistry* registry = GetCollisionRegistry())
        registry->Unregister(this, ObjectType::CollisionProxy);
}

// --- PosedKind -----------------------------------------------------------------

void PosedKind::Release()
{
    InteractiveObject::Release();
    if (m_pAnimation != nullptr && m_bSharedAnimation == 0) RwAnimationDestroy(m_pAnimation);
    m_pAnimation = nullptr;
    m_pHierarchy = nullptr;
}

void PosedKind::LoadAnimation(const char* animationFile, const char* clipTableFile)
{
    (void)clipTableFile;
    m_pAnimCtrl = nullptr;
    m_bSharedAnimation = 0;
    m_pAnimation = animationFile != nullptr && std::strcmp(animationFile, "none") != 0
                       ? VpkReader::Instance().ReadAnimation(animationFile)
                       : nullptr;
    Bind();
}

// The source keeps ownership, so it must not release its animation while this object still poses
// with it.
void PosedKind::CloneAnimation(InteractiveObject* source)
{
    m_pAnimCtrl = nullptr;
    m_pAnimation = source != nullptr ? source->GetAnimation() : nullptr;
    m_bSharedAnimation = 1;
    Bind();
}

// Needs the clump in place first. Afterwards m_pAnimation and m_pHierarchy are either both set or
// both null; on failure an owned animation is destroyed at once and a borrowed one is left to its
// source.
void PosedKind::Bind()
{
    m_pHierarchy = m_pClump != nullptr ? GetClumpHierarchy(m_pClump) : nullptr;
    RwAnimationPlayer* player = m_pHierarchy != nullptr ? m_pHierarchy->currentAnim : nullptr;
    if (m_pHierarchy == nullptr || m_pAnimation == nullptr || player == nullptr)
    {
        if (m_pAnimation != nullptr && m_bSharedAnimation == 0) RwAnimationDestroy(m_pAnimation);
        m_pAnimation = nullptr;
        m_pHierarchy = nullptr;
        return;
    }
    // With this flag and the frames attached, updating the hierarchy writes the pose into the
    // clump's frames.
    m_pHierarchy->flags |= rwHIERARCHYUPDATEMODELLINGMATRICES;
    RwHierarchyAttachFrames(m_pHierarchy);
    RwAnimationPlayerSetAnimation(player, m_pAnimation);
}

void PosedKind::Pose(RwReal seconds)
{
    RwAnimationPlayer* player = m_pHierarchy != nullptr ? m_pHierarchy->currentAnim : nullptr;
    if (player == nullptr || m_pAnimation == nullptr) return;
    RwAnimationPlayerSetTime(player, seconds);
    RwHierarchyUpdateMatrices(m_pHierarchy);
}

// --- ProxiedKind ---------------------------------------------------------------

void ProxiedKind::Activate(RwInt32 on)
{
    if (m_bActive == on) return;
    m_bActive = on;
    if (m_pClump != nullptr)
    {
        RwWorld* in = RwClumpGetWorld(m_pClump);
        if (on == 1 && in == nullptr)
        {
            if (RwWorld* world = StageRenderWorld()) RwWorldAddClump(world, m_pClump);
        }
        else if (on != 1 && in != nullptr)
            RwWorldRemoveClump(in, m_pClump);
    }
    SetCollision(on == 1 ? 1 : 0);
}

void ProxiedKind::SetCollision(RwInt32 on)
{
    if (m_pProxy != nullptr)
    {
        // The old proxy goes first, so a repeated call leaves one proxy, and it is unregistered
        // before the delete so that the registry keeps no dangling pointer.
        m_pProxy->Unregister();
        delete m_pProxy;
        m_pProxy = nullptr;
    }
    if (on == 0 || m_pClump == nullptr) return;
    m_pProxy = new CollisionProxy(GetPosition(), m_pClump);
    m_pProxy->Register();
}

// --- KeyDoor -------------------------------------------------------------------

void KeyDoor::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    const auto* record = reinterpret_cast<const KeyDoorParam*>(parameter);
    // A parameter of 0 gives the defaults of KeyDoorParam. A door that starts open has fraction 1
    // and is not moving, so its done event waits for the next finished movement.
    const KeyDoorParam words = record != nullptr ? *record : KeyDoorParam{};
    m_nSerial = words.serial;
    m_nDoneEvent = words.doneEvent;
    m_bOpen = words.open;
    m_nLockedEvent = words.lockedEvent;
    m_bClosed = m_bOpen != 0 ? 0 : 1;
    m_fOpenFraction = m_bOpen != 0 ? 1.0f : 0.0f;
    m_bMoving = 0;
    m_fSize = 30.0f;
    m_fReach = 30.0f;
    m_fBodyRadius = 39.0f;
    Pose(m_fOpenFraction);
    m_bEnabled = 1;
}

void KeyDoorR::Init(std::intptr_t parameter)
{
    KeyDoor::Init(parameter);
    m_nType = 229;
}

void KeyDoorY::Init(std::intptr_t parameter)
{
    KeyDoor::Init(parameter);
    m_nType = 230;
}

void KeyDoorB::Init(std::intptr_t parameter)
{
    KeyDoor::Init(parameter);
    m_nType = 231;
}

void KeyDoor::UpdateDistance()
{
    if (m_bClosed == 0 || StageFrozen() != 0 || m_bEnabled == 0)
        Unselectable(2000.0f);
    else
        InteractiveObject::UpdateDistance();
}

void KeyDoor::Update(RwReal dt)
{
    if (const RwMatrix* world = WorldMatrix()) m_vInteractPoint = Add(world->pos, {0, 2.0f, 0});
    m_bPointDirty = 0;
    if (m_bMoving == 0) return;
    if (m_bOpen == 0)
    {
        // Closing from 1 in steps of 0.25 gives 0.75, 0.5, 0.25 and 0, so the fourth frame marks
        // the door closed. The done event is cleared when a movement ends, so it serves the first
        // finished one only.
        m_fOpenFraction -= dt;
        if (m_fOpenFraction <= 0)
        {
            m_bMoving = 0;
            m_fOpenFraction = 0;
            m_bClosed = 1;
            if (m_nDoneEvent > 0)
            {
                RunStageEvent(m_nDoneEvent);
                PlaySoundHere(308);
            }
            m_nDoneEvent = 0;
        }
    }
    else
    {
        m_fOpenFraction += dt;
        if (m_fOpenFraction >= 1.0f)
        {
            m_bMoving = 0;
            m_fOpenFraction = 1.0f;
            RunStageEvent(m_nDoneEvent);
            m_nDoneEvent = 0;
        }
    }
    Pose(m_fOpenFraction);
}

void KeyDoor::SetOpen(RwInt32 open)
{
    if (m_bOpen == open) return;
    m_bMoving = 1;
    m_bOpen = open;
    // A reversed door goes on from its present fraction: from 0.6 it needs 0.6 seconds to close.
    // When closing, m_bClosed stays 0 until Update reaches the end.
    if (open == 1) m_bClosed = 0;
}

RwInt32 KeyDoor::TryKey(RwInt32 keyType)
{
    if (m_bEnabled == 0) return 0;
    MainChar* player = KindPlayer();
    if (player != nullptr && player->GetKeyCount(keyType) == 1)
    {
        m_bMoving = 1;
        m_bOpen = 1;
        m_bClosed = 0;
        PlaySoundHere(308);
        return 1;
    }
    // Unlike the done event, the locked event is not cleared, so it runs on every refusal.
    RunStageEvent(m_nLockedEvent);
    PlaySoundHere(26);
    return 0;
}

} // namespace objects
