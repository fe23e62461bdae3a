/*
 * Runs a pad that sinks to the ground and plays a clip when something rests on it, and an
 * invisible spot that fires stage events. The pad's clip callback brings it back to state 0. The
 * spot is placed by SetPosition, shifted by Init and measured against the player in
 * UpdateDistance. After Interact it stays in use until a short timer has run out and no screen is
 * open, or until it stops being the target.
 */
#include "src/objects/EventSpot.h"

#include "engine/core/rwvector.h"
#include "src/common/objectservices.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"

namespace objects
{

// --- LandingPad ----------------------------------------------------------------

void LandingPad::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    m_nType = 210;
    m_fSize = 7.0f;
    m_fReach = 7.0f;
}

void LandingPad::Update(RwReal dt)
{
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    const RwV3d* at = GetPosition();
    // Taken before the move below, so the point trails a settling pad by one frame.
    if (at != nullptr) m_vInteractPoint = Add(*at, {0, 2.0f, 0});
    CollisionRegistry* registry = GetCollisionRegistry();
    if (m_bGrounded != 0 || registry == nullptr || at == nullptr) return;
    // One unit a frame, whatever the frame time.
    RwV3d allowed{0, -1.0f, 0};
    const RwV3d from = *at;
    registry->MoveAndSlide(this, &from, &allowed, 8.3f, CollisionMask::AllButCameraAndCharacters, 0,
                           1, nullptr);
    TranslateFrame(allowed);
    m_bPointDirty = 1;
    // Only a stop without sideways motion counts as ground: when the sweep slides the pad along a
    // slope, x or z is not zero and it goes on sinking next frame.
    if (allowed.x == 0 && allowed.z == 0 && allowed.y != -1.0f) m_bGrounded = 1;
}

void LandingPad::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                           GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    if (message != Message::RestingOn || m_pAnimCtrl == nullptr) return;
    SetState(2);
    m_pAnimCtrl->SetClip(1, 0, Pressed, static_cast<ObjectKind*>(this));
}

void LandingPad::Pressed(RwInt32 clip, void* data)
{
    (void)clip;
    auto* pad = Ending<LandingPad>(data);
    pad->SetState(0);
    if (pad->m_pAnimCtrl != nullptr) pad->m_pAnimCtrl->SetClip(0, -1, nullptr, nullptr);
}

// --- EventSpot -----------------------------------------------------------------

void EventSpot::SetPosition(const RwV3d* position, const RwV3d* facing, RwInt32 word)
{
    (void)word;
    m_vSpotPosition = position != nullptr ? *position : RwV3d{0, 0, 0};
    m_vSpotFacing = facing != nullptr ? *facing : RwV3d{0, 0, 0};
}

void EventSpot::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    const auto* record = reinterpret_cast<const EventSpotParam*>(parameter);
    const EventSpotParam words = record != nullptr ? *record : EventSpotParam{};
    m_nUseEvent = words.useEvent;
    m_nTargetEvent = words.targetEvent;
    m_nUntargetEvent = words.untargetEvent;
    // The offsets add to the position already stored, so SetPosition has to come before Init, and
    // a second Init without it would shift the spot twice.
    if (words.forwardOffset != 0)
        m_vSpotPosition = Add(m_vSpotPosition, Scale(m_vSpotFacing, words.forwardOffset));
    // The side axis is the facing turned a quarter in the ground plane: facing (0, 0, 1) gives (1,
    // 0, 0), so a side offset of 3 adds 3 to x.
    if (words.sideOffset != 0)
        m_vSpotPosition =
            Add(m_vSpotPosition, Scale({m_vSpotFacing.z, 0, -m_vSpotFacing.x}, words.sideOffset));
    m_nType = 249;
    m_fReach = 10.0f;
    m_fBodyRadius = 5.0f;
    SetState(0);
    m_bInUse = 0;
    m_fMinUseTime = 0;
}

void EventSpot::UpdateDistance()
{
    // A spot in use reports no distance and a perfect facing, wherever the player stands.
    if (m_bInUse != 0)
    {
        m_fDistance = 0;
        m_fFacing = 1.0f;
        return;
    }
    GameObject* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwMatrix* facing = StagePlayerMatrix();
    if (at == nullptr || facing == nullptr)
    {
        Unselectable(2000.0f);
        return;
    }
    const RwV3d toSpot = Sub(m_vSpotPosition, *at);
    m_fDistance = RwV3dLength(&toSpot);
    const RwV3d flat = FlatUnit(toSpot);
    // 1 when the player looks straight at the spot, 0 when it is to the side, -1 when it is
    // behind; height counts in the distance but not here.
    m_fFacing = Dot(facing->at, flat);
}

void EventSpot::Update(RwReal dt)
{
    if (m_bInUse == 0) return;
    // The open screen is not looked at until the half second set by Interact has passed, so an
    // event whose screen opens a little late does not end the use early.
    if (m_fMinUseTime > 0)
        m_fMinUseTime -= dt;
    else if (ScreenOpen() == 0)
        m_bInUse = 0;
}

RwInt32 EventSpot::Interact()
{
    if (ScreenOpen() != 0) return 0;
    RunStageEvent(m_nUseEvent);
    m_fMinUseTime = 0.5f;
    m_bInUse = 1;
    return 1;
}

void EventSpot::SetTargeted(RwInt32 on)
{
    if (on != 0)
        RunStageEvent(m_nTargetEvent);
    else
    {
        RunStageEvent(m_nUntargetEvent);
        m_bInUse = 0;
    }
}

} // namespace objects
