#include "src/objects/Button.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"

#include "engine/core/rwvector.h"

#include <algorithm>
#include <cmath>

namespace objects
{

// --- Button ------------------------------------------------------------------

void Button::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                       GameMessageParam param)
{
    (void)message;
    (void)senderType;
    (void)sender;
    (void)param;
}

void Button::Init(std::intptr_t parameter)
{
    InitKind(parameter, 221, 15.0f, 10.66f);
    m_bPressed = 0;
    const auto* event = reinterpret_cast<const std::uint16_t*>(parameter);
    m_nEvent = event != nullptr ? *event : 0;
    m_bEnabled = 1;
    m_Marker = HeldEffect{};
    if (const RwMatrix* world = WorldMatrix())
    {
        RwMatrix above = *world;
        above.pos.y += 5.0f;
        if (m_Marker.Start(532, &above)) GetObjectOutlets().SetEffectLoop(m_Marker.handle);
    }
}

void Button::Release()
{
    m_Marker.Stop();
    InteractiveObject::Release();
}

void Button::UpdateDistance()
{
    if (m_bEnabled == 0)
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

RwInt32 Button::Interact()
{
    if (m_bEnabled == 0) return 0;
    SetState(5);
    if (m_bPressed == 0)
    {
        m_Marker.Stop();
        PlayClipOnce(1, Pressed);
    }
    m_bEnabled = 0;
    return 1;
}

void Button::Pressed(RwInt32 clip, void* data)
{
    (void)clip;
    auto* button = Ending<Button>(data);
    if (button->m_bPressed == 0)
    {
        button->m_bPressed = 1;
        if (button->m_nEvent != 0) RunStageEvent(button->m_nEvent);
    }
    button->SetState(0);
}

// --- cage --------------------------------------------------------------------

void cage::Init(std::intptr_t parameter)
{
    InitKind(parameter, 225, 24.0f, 29.72f);
    const auto* record = reinterpret_cast<const CageParam*>(parameter);
    m_nEvent = record != nullptr ? record->event : 0;
    m_nPartnerType = record != nullptr ? record->partnerType : 0;
    SetState(0);
    m_bOpened = 0;
    if (m_nPartnerType <= 0) return;
    StageWorld* stage = GetStageWorld();
    StagePartner* partner = stage != nullptr ? stage->FindPartner(m_nPartnerType) : nullptr;
    const RwMatrix* world = WorldMatrix();
    if (partner == nullptr || world == nullptr) return;
    partner->RunCommand(5, 0, reinterpret_cast<std::intptr_t>(world));
    partner->RunCommand(8, 0, 5);
}

void cage::UpdateDistance()
{
    MainChar* player = KindPlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    const RwMatrix* facing = StagePlayerMatrix();
    const RwMatrix* world = WorldMatrix();
    if (m_bOpened != 0 || at == nullptr || own == nullptr || facing == nullptr ||
        world == nullptr || !(std::abs(at->y - own->y) < 3.0f))
    {
        Unselectable(2000.0f);
        return;
    }
    const RwV3d toPlayer = Sub(*at, *own);
    m_fDistance = RwV3dLength(&toPlayer);
    const RwV3d p = FlatUnit(facing->at);
    const RwV3d d = FlatUnit(toPlayer);
    const RwV3d& a = world->at;
    m_fFacing = std::min(Dot(a, d), -Dot(p, a));
}

RwInt32 cage::Interact()
{
    m_bOpened = 1;
    PlaySoundHere(311);
    Activate(0);
    SetState(4);
    RunStageEvent(m_nEvent);
    PlaySoundHere(2202);
    return 1;
}

void cage::Activate(RwInt32 on)
{
    if (on == m_bActive) return;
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

// --- PassiveObject -------------------------------------------------------------

void PassiveObject::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    m_nType = 203;
    m_fSize = 15.0f;
    m_fReach = 15.0f;
}

void PassiveObject::Update(RwReal dt)
{
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    PointAtPosition();
}

} // namespace objects
