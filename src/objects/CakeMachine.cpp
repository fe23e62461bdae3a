#include "src/objects/CakeMachine.h"

#include "src/common/debugout.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"

namespace objects
{
namespace
{
constexpr RwInt32 kSoldSound = 27;
constexpr RwInt32 kRefusedSound = 26;

RwInt32 PlayerMoney()
{
    MainChar* player = KindPlayer();
    return player != nullptr ? player->GetMoney() : 0;
}
} // namespace

void CakeMachine::Init(std::intptr_t parameter)
{
    InitKind(parameter, 201, 15.0f, 19.05f);
    m_nFailEvent = static_cast<RwInt32>(parameter);
    m_Highlight = HeldEffect{};
    m_nEffect = 40501;
    m_nPrice = 5;
    m_nItem = ObjectType::CreamCake;
    m_bCakeOut = 0;
    // The idle clip runs on.
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->SetClip(1, 1, nullptr, nullptr);
}

void BerryCakeMachine::Init(std::intptr_t parameter)
{
    CakeMachine::Init(parameter);
    m_nType = 202;
    m_nEffect = 40502;
    m_nPrice = 10;
    m_nItem = ObjectType::BerryCake;
}

void CakeMachine::Release()
{
    m_Highlight.Stop();
    InteractiveObject::Release();
}

void CakeMachine::UpdateDistance()
{
    if (m_bCakeOut != 0 || StageFrozen() != 0)
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

void CakeMachine::SetTargeted(RwInt32 on)
{
    if (!m_Highlight.Owned()) m_Highlight = HeldEffect{};
    if (on != 0 && m_Highlight.handle == nullptr)
    {
        if (m_Highlight.Start(m_nEffect, WorldMatrix()))
            GetObjectOutlets().SetEffectLoop(m_Highlight.handle);
    }
    else if (on == 0 && m_Highlight.handle != nullptr)
        m_Highlight.Stop();
}

RwInt32 CakeMachine::CanShowPrompt()
{
    return PlayerMoney() >= m_nPrice ? 1 : 0;
}

RwInt32 CakeMachine::Interact()
{
    if (m_bCakeOut != 0) return 0;
    const RwV3d* at = GetPosition();
    if (PlayerMoney() < m_nPrice || at == nullptr)
    {
        RunStageEvent(m_nFailEvent);
        PlaySoundHere(kRefusedSound);
        return 0;
    }
    const RwV3d drop{at->x, at->y + 30.0f, at->z};
    const RwV3d ahead{0, 0, 1};
    ItemManager* items = GetItemManager();
    GameObject* cake = items != nullptr
                           ? items->SpawnItem(m_nItem, &drop, &ahead,
                                              reinterpret_cast<std::intptr_t>(
                                                  static_cast<InteractiveObject*>(this)))
                           : nullptr;
    // No cake, no sale: the player keeps its money and the machine is not
    // left waiting for a cake that does not exist.
    if (cake == nullptr)
    {
        DebugPrintf("cake machine: item %d could not be made; nothing sold\n",
                    static_cast<int>(m_nItem));
        PlaySoundHere(kRefusedSound);
        return 0;
    }
    PlaySoundHere(kSoldSound);
    m_bCakeOut = 1;
    return 1;
}

void CakeMachine::OnCakeTaken()
{
    if (m_bCakeOut != 1) return;
    m_bCakeOut = 0;
    SetState(0);
}

void Door::Init(std::intptr_t parameter)
{
    InteractiveObject::Init(parameter);
    const auto* price = reinterpret_cast<const RwInt32*>(parameter);
    m_nPrice = price != nullptr ? *price : 0;
    m_nType = 218;
    m_fSize = 15.0f;
    m_fReach = 15.0f;
}

void Door::Update(RwReal dt)
{
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    PointAtPosition();
}

RwInt32 Door::Interact()
{
    if (PlayerMoney() < m_nPrice)
    {
        PlaySoundHere(kRefusedSound);
        return 0;
    }
    PlaySoundHere(kSoldSound);
    SetState(2);
    PlayClipOnce(1, Opened);
    return 1;
}

void Door::Opened(RwInt32 clip, void* data)
{
    (void)clip;
    auto* door = Ending<Door>(data);
    door->SetState(0);
    if (door->m_pAnimCtrl != nullptr) door->m_pAnimCtrl->SetClip(-1, -1, nullptr, nullptr);
}

} // namespace objects
